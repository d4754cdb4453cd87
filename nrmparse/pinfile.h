// pinfile.h: the pin-assignment file and the design statistics.
//
// A pin-assignment file lists every declared signal that has a pin: the
// inputs of "@NINPUT", then the outputs of "@NOUTPUT", each list oldest
// first, one line "name, pin, INPUTS;" or "name, pin, OUTPUTS;" each. quelm
// writes it for -z414, ostrin for -l (names as stored) and -j (KVL-legal
// names). The statistics are quelm's -z407 node counts and -z409 equation
// node statistics. No program of the suite reads a pin-assignment file.
#pragma once
#include <cstdint>

#include "ddb/ddb.h"
#include "support/msgchan.h"

// Writes the pin-assignment lines of the design on `channel`; with
// `kvl_names` each signal name is first made KVL-legal. A missing list is
// skipped.
void write_pin_assignments(DdbObject *root, SteeringVector channel, bool kvl_names);

// The objects of kind `kind` in the store, -2 for every object. A
// complement twin whose plain twin exists is not counted as a signal.
int32_t count_nodes(int kind);

// Prints the five -z407 lines of the node counts on `channel`.
void print_node_counts(SteeringVector channel);

// Prints the equation node statistics on `channel`: parent and child counts
// of the operators and of the signals (a signal counted with its twin).
void equation_statistics(SteeringVector channel);
