// nrmsem.h: the NRM semantics, run on the whole design after parsing and
// macro expansion and before the two-level reduction.
//
// nrm_cnvsem converts the network for the later phases: gate primitives
// become equations, the outputs of buried cells get pinless OUTPUTS
// entries, empty control inputs get their defaults. nrmsem checks the
// design (device, options, pin counts of every primitive, ROM attributes,
// and the drivers, declarations and uses of every signal) and merges a
// buried cell with the output cell it feeds. emulate_jk_sr adds the D and T
// equations of every J-K and S-R flip-flop, for devices without them.
// Messages use the module word "NRMSEM".
#pragma once
#include <string>

#include "ddb/ddb.h"

struct PrimitiveDef;

// The three steps of the conversion; true when the first and the third
// succeeded.
bool nrm_cnvsem(DdbObject *root);

// The checks, then (when they passed and `compress` is set) the merge of
// output cells. On failure the caller's root becomes null.
bool nrmsem(DdbObject *&root, bool compress);

// The emulation equations of every J-K and S-R flip-flop primitive.
void emulate_jk_sr(DdbObject *root);

// What the phases ask of a primitive: a single-output logic primitive (the
// gates, the buried cells and ROM) has one output into the array and no pin
// input.
bool nrm_single_output_logic(const PrimitiveDef *def);
// True when position `pos` (from 1) of the outputs (`output`) or inputs of
// primitive `def` connects to a device pin.
bool nrm_pin_side(const PrimitiveDef *def, bool output, int pos);

// True when `name` may stand on a logic-side connection: a legal NRM name,
// or a name the macro expander made for a signal local to a macro instance
// ("M", the instance, ".", a generated name, "." and a legal name).
bool nrm_logic_name(const std::string &name);
