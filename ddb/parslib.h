// parslib.h: the parse library, through which the parsers and semantic phases
// build the design database.
//
// Node builders create an object and link it under its parent in one call;
// signal naming handles VCC and GND, complement names, macro-local names and
// instance prefixes; small expression rewrites; the check of an OPTIONS
// entry; growable texts; and the name forms used when designs are written out.
// A store failure inside a builder is fatal (module word "PARSLIB").
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "ddb/ddb.h"

// A growable heap text whose capacity is a multiple of 512 bytes, at least one
// more than the text. A default-constructed GrowString is the empty (null) one.
struct GrowString {
    GrowString() = default;
    GrowString(const GrowString &) = delete;
    GrowString &operator=(const GrowString &) = delete;
    GrowString(GrowString &&o) noexcept;
    GrowString &operator=(GrowString &&o) noexcept;
    ~GrowString();
    const char *c_str() const { return block ? block : ""; }
    size_t size() const { return length; }
    size_t capacity() const { return cap; }
    std::string str() const { return std::string(c_str(), length); }

    char *block = nullptr;
    size_t cap = 0;
    size_t length = 0;
};
void pl_str_append(GrowString &gs, std::string_view text);
void pl_str_append_n(GrowString &gs, const char *text, size_t n);
void pl_str_append_char(GrowString &gs, char c);

// One record of a macro-local name table.
struct MacroLocalName {
    std::string generated;
    std::string generatedComplement;
    std::string formal;
    std::string formalComplement;
};
// The table: records in the order appended; records are never removed.
struct MacroLocalTable {
    std::deque<MacroLocalName> records;
};

// Option codes of the OPTIONS table.
enum { OPT_TURBO = 1, OPT_MISER, OPT_SECURITY, OPT_MINIMIZATION, OPT_LEF, OPT_INVERSION, OPT_ERRORFILE };

// Names and texts.
std::string pl_to_text(uint32_t value, int base);
std::string pl_sim_name(DdbObject *obj, int leadingDigit);
std::string pl_toggle_marker(const std::string &name);
std::string pl_complement_name(const std::string &name);
// How a complement name ("@!X") is shown: "X", "/X" or "X'".
enum PlNameForm { PL_NAME_BARE = 0, PL_NAME_SLASH = 1, PL_NAME_PRIME = 2 };
std::string pl_display_name(const std::string &name, PlNameForm form);
void *pl_alloc(size_t size);
bool pl_check_option(const std::string &name, const std::string &value, const char *module);
int pl_option_code(const std::string &name);
bool pl_is_sim_word(const std::string &name);

// Macro context.
void pl_set_in_macro();
void pl_clear_in_macro();
bool pl_in_macro();
void pl_set_macro_context(MacroLocalTable *table, int instance);
void pl_set_instance_prefix(const char *prefix); // null: none
// A signal name as the instance prefix makes it (what pl_new_signal links).
std::string pl_prefixed_name(const std::string &name);
std::string pl_macro_local_name(MacroLocalTable *table, int instance, const std::string &formal);
std::string pl_local_name(const std::string &formal, int instance);
std::string pl_make_unique_name(const std::string &prefix, const std::string &suffix);
MacroLocalName *pl_new_local_record(MacroLocalTable *table);

// Builders; parent may be null for pl_new_node; each gives the object.
DdbObject *pl_new_node(DdbObject *parent, const std::string &name, int kind);
std::string pl_unique_name();
DdbObject *pl_new_option(DdbObject *parent, const char *name, const char *value);
DdbObject *pl_new_ioname(DdbObject *parent, const std::string &pin);
DdbObject *pl_new_primitive(DdbObject *parent, const char *type); // null: no type
DdbObject *pl_new_operator(DdbObject *parent, int code, int invert);
DdbObject *pl_new_signal(DdbObject *parent, const std::string &name, int complement);
DdbObject *pl_new_variable(DdbObject *parent, const std::string &name, int complement);
DdbObject *pl_new_sm_type(DdbObject *parent, int type);
DdbObject *pl_new_sm_global(DdbObject *parent, int code);
DdbObject *pl_new_statement(DdbObject *parent, int kind);
DdbObject *pl_new_header(DdbObject *parent, const char *text); // null: no text
DdbObject *pl_new_part(DdbObject *parent, const char *device); // null: no name
void pl_add_attr(DdbObject *obj, const std::string &name, const std::string &value);

// Expression rewrites.
DdbObject *pl_negate(DdbObject *parent, DdbObject *node); // the object now in its place
bool pl_flatten(DdbObject *op);
// pl_flatten over the operands from position `first` on; those before it
// were flattened already (an equation's earlier expressions).
bool pl_flatten_from(DdbObject *op, size_t first);
DdbObject *pl_expand_xor(DdbObject *parent, DdbObject *a, DdbObject *b, int flag); // the OR
// Replaces every XOR (an XNOR when inverted) at and below `obj`, an operand of
// `parent`, by its two-level form of ANDs and ORs.
void pl_expand_xor_ops(DdbObject *parent, DdbObject *obj);

// A fresh macro context as at process start; for tests.
void pl_reset_parslib();
