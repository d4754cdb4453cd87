// kernelcheck.h: the kernel's rules, asserted at the end of every pass and
// every step where assertions are compiled in (the sanitizer build, which
// runs every test so); in a Release build the checks are empty and cost
// nothing.
#pragma once

#include "sim/kernel.h"

#ifdef NDEBUG
inline void check_pass_rules(const KernelState &) {}
inline void check_step_rules(const KernelState &) {}
#else
// After a pass and its propagation: every watched signal and every member
// of a watched group shows its pending level, no put back waits, the lazy
// caches and lists hold what they stand for, and the marks and active bits
// of the processes agree.
void check_pass_rules(const KernelState &k);
// After a step's save: every edge reference, snapshot and pending level is
// the signal's level, and the tables link each process and signal state
// both ways.
void check_step_rules(const KernelState &k);
#endif
