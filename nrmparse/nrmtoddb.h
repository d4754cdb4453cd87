// nrmtoddb.h: the NRM parser, the phase nrmtoddb of quelm.
//
// NRM is the textual netlist form of a design: a free header text, the
// declarations (OPTIONS, PART, INPUTS, OUTPUTS), a NETWORK of primitive
// instances and macro calls, EQUATIONS and T_TAB truth tables, and END$.
// The parser reads one file into the design database through the parse
// library's builders; several files build into the one design of the run,
// since the root and the section objects are found again by name. The macro
// expander reads the statements and equations of macro definitions with the
// same parsers.
#pragma once
#include <cstdio>
#include <string>

#include "ddb/ddb.h"
#include "nrmparse/nrmtoken.h"

// The parser's state for one source: its tokens, the objects it builds
// under and the flags it hands back.
struct NrmParser {
    NrmTokens tokens;
    DdbObject *root = nullptr;
    DdbObject *dec = nullptr; // "@NDEC"
    DdbObject *net = nullptr; // "@NNET"
    DdbObject *equ = nullptr; // "@NEQU"
    bool multilevel = false;  // an equation holds a parenthesised sum
    bool macros_used = false; // a network statement is a macro call
    int tables = 0;           // T_TAB sections read so far in this file
    int depth = 0;            // parenthesised sums open in the current equation
    const char *turbo_default = nullptr;
};

// Parses the open NRM file into the design database. `prefix` (or null) is
// put before every signal name, `turbo` (or null) is the TURBO value of a
// file without options. True when the file parsed without error; root,
// multilevel and macros_used are handed back in any case.
bool nrmtoddb(std::FILE *source, SteeringVector channel, DdbObject *&root, bool &multilevel,
              const char *prefix, const char *turbo, bool &macros_used);

// One network statement (a primitive instance or a macro call) under
// p.net. A failed statement is reported and skipped; gives false then.
bool nrm_parse_statement(NrmParser &p);

// One equation under `equ`. With `notes` the target's "note" gets
// " <macro #n>" for macro instance `instance`. A failed equation is
// reported and skipped; gives false then.
bool nrm_parse_equation(NrmParser &p, DdbObject *equ, bool notes, int instance);

// Reads the attribute tokens at the current position onto `obj`; false
// when one has no "=" (it is not taken).
bool nrm_read_attributes(NrmTokens &t, DdbObject *obj);

// Parenthesised sums nest at most this deep in an equation.
inline constexpr int NRM_NESTING_MAX = 100;

// True when the current token is a name of a declaration or statement: a
// word or extended name of at most 32 characters.
bool nrm_is_name(const NrmTokens &t);
