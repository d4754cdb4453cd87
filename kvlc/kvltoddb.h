// kvltoddb.h: the KVL parser, which turns a KVL source file into the design
// database.
//
// kvltoddb reads the header, the declarations (OPTIONS, CHIP, SIGNATURE, pins,
// STRING definitions), the state machines with their CONDITIONS, the
// EQUATIONS, the truth tables and the SIMULATION section, building objects
// under the design root "@NROOT". The readers, expressions and output kinds
// declared here are shared with the state-machine, truth-table and
// simulation readers (kvlstate.h, kvlttab.h, kvlsim.h).
#pragma once
#include <cstdio>
#include <string>
#include <unordered_map>

#include "ddb/ddb.h"
#include "kvlc/kvltoken.h"
#include "support/msgchan.h"
#include "support/msgdef.h"

// The parser's state for one source file: the token layer it reads and the
// objects of the design that the readers build under. kvltoddb makes one
// per file; every reader takes it.
struct KvlParser {
    KvlTokens tokens;
    DdbObject *root = nullptr;      // "@NROOT"
    DdbObject *decl = nullptr;      // "@NDEC"
    DdbObject *equations = nullptr; // "@NEQU"
    DdbObject *input = nullptr;     // "@NINPUT"
    int depth = 0;                  // open parentheses and blocks
    // How many of a signal's expressions were flattened once read, by the
    // id of a signal with more than one equation: a signal with one
    // equation after another (a repeated target) has only its new ones
    // looked at.
    std::unordered_map<DdbObjectId, size_t> flattened;
};

// Parentheses and BEGIN/END blocks may nest this deep.
inline constexpr int KVL_MAX_NESTING = 200;

// One level of nesting for as long as it lives.
struct KvlNesting {
    explicit KvlNesting(KvlParser &p);
    ~KvlNesting();
    KvlNesting(const KvlNesting &) = delete;
    KvlNesting &operator=(const KvlNesting &) = delete;
    bool too_deep() const;
    KvlParser &parser;
};

// Parses one source file into the design database. True when the whole file
// parsed; `root` receives the design root.
bool kvltoddb(std::FILE *source, SteeringVector channel, DdbObject *&root);

// Output kinds, as the assignment operators give them.
enum KvlIoType { KVL_COMBINATORIAL, KVL_REGISTERED, KVL_LATCHED };

// The long word of an output kind ("COMBINATORIAL", "REGISTERED", "LATCHED").
const char *kvl_io_word(int io_type);

// Fixes the extension of an output target for the operator's output kind and
// the pin's declared kind, and records the output on the pin declaration.
// `target` is the name with its extension, if any; gives the new name.
std::string kvl_set_output_kind(KvlParser &p, const std::string &target, int io_type);

// Readers; each consumes the token only when it fits.
bool kvl_read_name(KvlParser &p, std::string &out);       // at most 31, first a letter; or NC, GND, VCC
bool kvl_read_state_name(KvlParser &p, std::string &out); // a name token of at most 31 characters
bool kvl_read_pin_text(KvlParser &p, std::string &out);   // a name token of at most 7 characters
// An optional ".FB" (the pin's feedback) after a name: appends it to `name`
// and sets `fb`. Another extension is a syntax error (false).
bool kvl_read_feedback(KvlParser &p, std::string &name, bool &fb);

// Parses an expression (OR of XOR of AND of factors) under `parent`; the
// caller flattens it. With `relational` the factors of the SIMULATION
// section are read: numbers, variables and parenthesised relations.
bool kvl_parse_expression(KvlParser &p, DdbObject *parent, bool relational = false);

// Parses one factor (optional "/", a name with optional ".FB", or a
// parenthesised expression) under `parent`.
bool kvl_parse_factor(KvlParser &p, DdbObject *parent, bool relational = false);

// Reads the CONDITIONS section that may follow a state machine.
bool kvl_read_conditions(KvlParser &p);

// Reads an equation target: optional "/", a name and an optional extension
// (register extensions S R T D J K and, with `control`, the control
// extensions). Gives the name with "." and the extension; `slash` tells
// whether "/" was written, `is_control` whether the extension is a control
// extension. Reports E4304 or E4331 and gives false when it does not fit.
bool kvl_read_target(KvlParser &p, std::string &name, bool &slash, bool &is_control);

// Messages of the parser.
inline constexpr MsgDef MSG_KVL_HEADER_STAR{4300, "ss"};
inline constexpr MsgDef MSG_KVL_OPTION_VALUE{-4301, "s"};
inline constexpr MsgDef MSG_KVL_OPTION_EQUALS{-4302, "s"};
inline constexpr MsgDef MSG_KVL_DEVICE_DIFFERS{4302, "ss"};
inline constexpr MsgDef MSG_KVL_PIN_NAME{-4303, "s"};
inline constexpr MsgDef MSG_KVL_PIN_KIND{4303, "ssss"};
inline constexpr MsgDef MSG_KVL_TARGET{-4304, "s"};
inline constexpr MsgDef MSG_KVL_RPAREN{-4305, "s"};
inline constexpr MsgDef MSG_KVL_POLARITY_TWICE{4305, "ss"};
inline constexpr MsgDef MSG_KVL_SIGNATURE_IGNORED{4306, ""};
inline constexpr MsgDef MSG_KVL_CONDITION_EXPR{-4308, "s"};
inline constexpr MsgDef MSG_KVL_ATTR_TWICE{4310, "ssss"};
inline constexpr MsgDef MSG_KVL_OUTPUT_KIND{4311, "ssss"};
inline constexpr MsgDef MSG_KVL_OPERAND{-4315, "s"};
inline constexpr MsgDef MSG_KVL_NAME_AFTER_SLASH{-4322, "s"};
inline constexpr MsgDef MSG_KVL_TRAILING_TEXT{-4330, "s"};
inline constexpr MsgDef MSG_KVL_EXTENSION{-4331, "s"};
inline constexpr MsgDef MSG_KVL_DESIGN_NAME{-4332, "s"};
inline constexpr MsgDef MSG_KVL_NO_CHIP{-4334, "s"};
inline constexpr MsgDef MSG_KVL_ASSIGNMENT{-4340, "s"};
inline constexpr MsgDef MSG_KVL_SIGNATURE{-4341, "s"};
inline constexpr MsgDef MSG_KVL_TOO_DEEP{-4342, "s"};
inline constexpr MsgDef MSG_KVL_CONDITION_NAME{-4465, "s"};
