// pinout.h: the pin-out drawings of the fit report.
//
// When a fit succeeds the report draws the device as text with the name
// of the signal on each pin: a dual in-line package, a four-sided package
// (pins on all four sides) or a pin grid, as the device block's drawing
// word chooses. The rules here turn a pin into its label: supply and
// no-connection pins by their kind, a taken pin by its signal, a free pin
// as "Gnd" (an input to tie to ground) or "RESERVED" (to leave open).
#pragma once
#include <string>

#include "support/msgdef.h"

struct FitterState;

// Drawing words of the device block.
inline constexpr int DRAW_DUAL_IN_LINE = 0;
inline constexpr int DRAW_PIN_GRID = 2;

inline constexpr MsgDef MSG_PINOUT_GND{402, ""};
inline constexpr MsgDef MSG_PINOUT_RESERVED{403, ""};

// Writes the drawing of `style` on the report vector.
void write_pinout(const FitterState &fs, int style);
// The label of `pin`; with `by_position` the number is a package position.
std::string pin_label(const FitterState &fs, int pin, int by_position);
// 1 when the cell on `pin` drives it as an output.
int pin_drives_output(const FitterState &fs, int pin);
// The label of the grid position named `text`; "" when no pin has it.
std::string grid_label(const FitterState &fs, const std::string &text);
