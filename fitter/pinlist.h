// pinlist.h: the pin list (<design>.ddp).
//
// After every fit, successful or not, the fitter writes a small text file
// that tells the test-vector tool how the package pins are used: line 1
// the fuse-list line width for the JEDEC file that tool writes back (the
// device's pin-list word; 0 leaves the tool's own width), line 2 the
// number of package pins, line 3 how many preload rows of the simulation
// history become test vectors, then one line per package position: a
// design signal ("@C " before it on a clock pin), "@NCO" for an output
// without a signal or a buried cell, "GND", "VCC", or "@NCI" for an input
// without a signal.
#pragma once

struct FitterState;

// Writes the pin list on `vector`.
void write_pin_list(const FitterState &fs, int vector);
// The pin at package position `position`: the pin named by the position
// in decimal, or, on a pin-grid device (whose pins are named by their grid
// places), the pin of that number.
int pin_list_pin(const FitterState &fs, int position);
