// cnvsem.h: pins to primitive netlists.
//
// Turns the pin declarations and equations of a KVL design into netlists:
// one per pin, naming a primitive of the primitive table with its output and
// input arguments, the inputs tied to the design's equations. The second step
// gives every clock, clear, preset, latch enable and output enable left open
// the device's dedicated pin, buffers user clocks, removes what nothing reads
// and the state machines. Messages use the module word "KVLSEM".
#pragma once
#include <string>
#include "ddb/ddb.h"

// Pins to netlists and equations prepared for them: true when every pin
// found its macrocell.
bool cnvsem(DdbObject *root);

// The default control signals: true when every default could be found.
bool cnvsem_defaults(DdbObject *root);

// Helpers shared by the two steps of the phase (cnvsem.cpp, cnvdflt.cpp).
struct PrimitiveDef;
DdbObject *cnv_add_argument(DdbObject *params, const std::string &signal);
// A new netlist under "@NNET" with its LHS parameters, primitive and RHS
// parameters, in that order.
DdbObject *cnv_new_netlist(const char *primitive, DdbObject *&lhs, DdbObject *&rhs);
// The equation under "@NEQU" on `name` or on its complement twin
// (`inverted`), or null.
DdbObject *cnv_equation(const std::string &name, bool &inverted);
// 1 or 0 when expression `e` is the constant VCC or GND (through
// single-operand operators), else -1.
int cnv_constant_value(DdbObject *e);
// A cell with one output into the array that is neither a pin buffer nor a
// control buffer: references to it name its output directly.
bool cnv_is_single_output_cell(const PrimitiveDef *def);
// True when base name `base` (or its twin) has a pin declaration.
bool cnv_has_pin(const std::string &base);
