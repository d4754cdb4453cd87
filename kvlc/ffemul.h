// ffemul.h: names and equations of the J-K and S-R flip-flop emulation.
//
// A J-K or S-R register on a device without one is emulated with D and T
// inputs: two new equations named "d." or "t.", "JK.N" or "SR.N" and a
// generated name, fed back from the register's output. The NRM parser, the
// design database viewer and the two-level reduction recognise these names.
#pragma once
#include <string>
#include "ddb/ddb.h"

// The names of one emulated register.
struct FfEmulNames {
    std::string d, t, feedback;
};

// Makes the d, t and feedback names for a netlist of primitive type `type`
// (23, 24, 28 J-K; 31, 38, 39 S-R) with output parameters `lhs`, trying new
// generated names until neither the d nor the t name is taken. Returns false
// when no generated name is left.
bool make_ff_emul_names(DdbObject *lhs, int type, FfEmulNames &out);

// Creates under `equ` the equation `name` = a*b + c*e (signal names, "@!"
// for a complement) and adds a new input argument holding `name` at the end
// of `rhs`.
void add_ff_emul_equation(DdbObject *rhs, DdbObject *equ, const std::string &name, const std::string &a,
                          const std::string &b, const std::string &c, const std::string &e);

// True when `name`, after an optional "@!", begins "d." or "t." followed by
// "JK.N" or "SR.N" (case counts).
bool is_ff_emul_name(const std::string &name);
