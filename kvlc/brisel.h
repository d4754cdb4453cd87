// brisel.h: the run of the KVL compiler brisel.
//
// brisel_main takes the options, starts up, parses every KVL source named on
// the command line into one design database, runs the phase chain once over
// it and writes the design database (and, on request, the simulation
// program). It starts every module of the run from its first state, so that
// two runs in one process (the tests) behave as two processes.
#pragma once

// One run of brisel with the program's arguments. Gives the result the
// program ends with: 0 success, 1 failure.
int brisel_main(int argc, char **argv);

// Every module state a KVL compiler run uses, back to its start: the front
// end's (front_reset_run), the simulation writer's and the device
// conversion's.
void kvlc_reset_run();
