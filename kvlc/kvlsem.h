// kvlsem.h: the design checks of brisel.
//
// Checks the whole parsed design before it is converted: options and device,
// the state machines (one transition action per state, default outputs,
// overlapping conditions), the SIMULATION statements, and every signal and
// variable (declared, driven once, one pin declaration). Reports with module
// word "KVLSEM"; warnings do not fail.
#pragma once
#include "ddb/ddb.h"

// The phase: true when every check passed.
bool kvlsem(DdbObject *root);

// Warns (4307, with `module`) about two conditions of one state that can hold
// together, after expanding every state-machine condition to a sum of
// products. False when an equation does not hold exactly one expression or
// a condition is too large to expand (E4449).
bool transition_overlap(DdbObject *root, const char *module);
