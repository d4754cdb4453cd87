// parslib.cpp: the parse library: node builders, signal naming, small
// expression rewrites, the OPTIONS check, growable texts and the name forms
// used when designs are written out.
//
// Every store failure inside a builder is a fatal report of module
// "PARSLIB"; the reporter then ends the run.
#include "ddb/parslib.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "ddb/nrmexp.h"
#include "ddb/reporter.h"
#include "support/args.h"
#include "support/msgdef.h"
#include "platform/ascii.h"

inline constexpr MsgDef MSG_PL_NO_NODE{-4350, "s"};
inline constexpr MsgDef MSG_PL_NO_NAME{-4356, "s"};
inline constexpr MsgDef MSG_PL_NO_SPEC{-4354, "s"};
inline constexpr MsgDef MSG_PL_NO_MEMORY{-4355, ""};
inline constexpr MsgDef MSG_PL_NEGATE_KIND{-4357, "s"};
inline constexpr MsgDef MSG_PL_NEGATE_CODE{-4358, "s"};
inline constexpr MsgDef MSG_PL_BAD_VALUE{-4405, "s"};
inline constexpr MsgDef MSG_PL_BAD_OPTION{-4406, "s"};

namespace {

constexpr const char *MODULE = "PARSLIB";
constexpr size_t GROW_BLOCK = 512;
constexpr size_t SIM_NAME_MAX = 512;

// Macro context; one per process.
struct ParslibState {
    bool inMacro = false;
    MacroLocalTable *table = nullptr;
    int instance = 0;
    bool hasPrefix = false;
    std::string prefix;
};

ParslibState pls;

struct OptionEntry {
    const char *name;
    int code;
};

const OptionEntry optionTable[] = {
    {"TURBO", OPT_TURBO},
    {"MISER", OPT_MISER},
    {"SECURITY", OPT_SECURITY},
    {"MINIMIZATION", OPT_MINIMIZATION},
    {"LEF", OPT_LEF},
    {"INVERSION", OPT_INVERSION},
    {"ERRORFILE", OPT_ERRORFILE},
};

const char *const optionValues[] = {"ON", "YES", "OFF", "NO"};

// Words of the simulation language that no signal may be called there.
const char *const simWords[] = {
    "proc",       "func",      "if",        "enable",     "disable",  "drive",     "else",     "while",
    "for",        "to",        "downto",    "return",     "simulate", "process",   "trace",    "interpose",
    "initialize", "begin",     "end",       "do",         "then",     "array",     "message",  "create",
    "write",      "close",     "query",     "load",       "exit",     "quit",      "unknown",  "race",
    "alpha",      "isunknown", "isenabled", "isdisabled", "isrising", "isfalling", "isdriven", "sqrt",
    "abs",        "log",       "log2",      "log10",      "rd_fflop", "fd_fflop",  "rt_fflop", "ft_fflop",
    "rjk_fflop",  "fjk_fflop", "rsr_fflop", "fsr_fflop",  "INP",      "RINP",      "LINP",     "CLKB",
    "LINB",       "OENB",      "LOLF",      "LONF",       "NOLF",     "RORF",      "ROLF",     "NORF",
    "ROCF",       "ROIF",      "RONF",      "TOTF",       "NOTF",     "TOCF",      "TOIF",     "TONF",
    "COCF",       "CORF",      "NOCF",      "COLF",       "COIF",     "CONF",      "JOJF",     "NOJF",
    "JONF",       "SOSF",      "NOSF",      "SONF",       "preload",
};

// Characters that may follow the first one of a simulator name.
bool isSimNameChar(unsigned char c)
{
    return is_word_char(c) || c == '.' || c == '#';
}

[[noreturn]] void fatal(MsgChecked<std::string> def, const std::string &arg)
{
    pl_report(def, PL_FATAL, MODULE, arg);
    std::abort(); // not reached: a fatal report does not return
}

// Makes the GrowString's block hold at least n more characters.
void growFor(GrowString &gs, size_t n)
{
    size_t len = gs.length;
    if (gs.block && (len % GROW_BLOCK) + n <= GROW_BLOCK - 1)
        return;
    size_t cap = ((len + n + 1) / GROW_BLOCK + 1) * GROW_BLOCK;
    char *block = static_cast<char *>(pl_alloc(cap));
    if (gs.block)
        std::memcpy(block, gs.block, len + 1);
    else
        block[0] = '\0';
    std::free(gs.block);
    gs.block = block;
    gs.cap = cap;
}

// A builder's object with a generated name.
DdbObject *newGenerated(DdbObject *parent, int kind)
{
    return pl_new_node(parent, pl_unique_name(), kind);
}

void checkSpec(int rc, DdbObject *obj)
{
    if (rc != 0)
        fatal(MSG_PL_NO_SPEC, obj->name);
}

// Replaces a signal operand of parent by its complement node.
DdbObject *complementUnder(DdbObject *parent, DdbObject *node)
{
    DdbObject *twin = pl_new_signal(parent, node->name, 1);
    ddbUnlink(node, parent);
    return twin;
}

} // namespace

// ---- GrowString ----

GrowString::GrowString(GrowString &&o) noexcept : block(o.block), cap(o.cap), length(o.length)
{
    o.block = nullptr;
    o.cap = o.length = 0;
}

GrowString &GrowString::operator=(GrowString &&o) noexcept
{
    if (this != &o) {
        std::free(block);
        block = o.block;
        cap = o.cap;
        length = o.length;
        o.block = nullptr;
        o.cap = o.length = 0;
    }
    return *this;
}

GrowString::~GrowString()
{
    std::free(block);
}

void pl_str_append(GrowString &gs, std::string_view text)
{
    pl_str_append_n(gs, text.data(), text.size());
}

void pl_str_append_n(GrowString &gs, const char *text, size_t n)
{
    growFor(gs, n);
    if (n)
        std::memcpy(gs.block + gs.length, text, n);
    gs.length += n;
    gs.block[gs.length] = '\0';
}

void pl_str_append_char(GrowString &gs, char c)
{
    pl_str_append_n(gs, &c, 1);
}

// ---- Names and texts ----

std::string pl_to_text(uint32_t value, int base)
{
    if (base < 2 || base > 16)
        base = 16;
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789ABCDEF"[value % base]);
        value /= base;
    } while (value);
    return digits;
}

bool pl_is_sim_word(const std::string &name)
{
    for (const char *w : simWords)
        if (same_nocase(name, w))
            return true;
    return false;
}

// The object's name as the simulator can read it: a name that is a word of
// the simulation language, holds a character a simulator name cannot hold,
// starts with something other than a letter (or a digit, when allowed), or
// is too long becomes "n_." and the object's id in hexadecimal. The
// complement marker is dropped and the plain twin's id used.
std::string pl_sim_name(DdbObject *obj, int leadingDigit)
{
    std::string name = obj->name;
    DdbObject *idObj = obj;
    if (ddbIsComplementName(name)) {
        name = name.substr(2);
        if (DdbObject *twin = ddbGetObj(name))
            idObj = twin;
    }
    bool fits = !name.empty() && name.size() <= SIM_NAME_MAX && !pl_is_sim_word(name);
    for (size_t i = 0; fits && i < name.size(); i++)
        fits = isSimNameChar(static_cast<unsigned char>(name[i]));
    if (fits) {
        unsigned char c0 = static_cast<unsigned char>(name[0]);
        fits = is_ascii_letter(c0) || (is_ascii_digit(c0) && leadingDigit);
    }
    return fits ? name : "n_." + pl_to_text(idObj->id, 16);
}

std::string pl_toggle_marker(const std::string &name)
{
    return ddbIsComplementName(name) ? name.substr(2) : "@!" + name;
}

std::string pl_complement_name(const std::string &name)
{
    if (same_nocase(name, "VCC"))
        return "GND";
    if (same_nocase(name, "GND"))
        return "VCC";
    return pl_toggle_marker(name);
}

std::string pl_display_name(const std::string &name, PlNameForm form)
{
    if (!ddbIsComplementName(name))
        return name;
    std::string bare = name.substr(2);
    if (form == PL_NAME_SLASH)
        return "/" + bare;
    if (form == PL_NAME_PRIME)
        return bare + "'";
    return bare;
}

void *pl_alloc(size_t size)
{
    void *block = std::malloc(size ? size : 1);
    if (!block)
        pl_report(MSG_PL_NO_MEMORY, PL_FATAL, MODULE);
    return block;
}

int pl_option_code(const std::string &name)
{
    for (const OptionEntry &e : optionTable)
        if (same_nocase(name, e.name))
            return e.code;
    return -1;
}

// True for a known option with one of the four values; else a counted
// error on the caller's module.
bool pl_check_option(const std::string &name, const std::string &value, const char *module)
{
    if (pl_option_code(name) < 0) {
        pl_report(MSG_PL_BAD_OPTION, PL_ERROR, module, name);
        return false;
    }
    for (const char *v : optionValues)
        if (same_nocase(value, v))
            return true;
    pl_report(MSG_PL_BAD_VALUE, PL_ERROR, module, value);
    return false;
}

// ---- Macro context ----

void pl_set_in_macro()
{
    pls.inMacro = true;
}

void pl_clear_in_macro()
{
    pls.inMacro = false;
}

bool pl_in_macro()
{
    return pls.inMacro;
}

void pl_set_macro_context(MacroLocalTable *table, int instance)
{
    pls.table = table;
    pls.instance = instance;
}

void pl_set_instance_prefix(const char *prefix)
{
    pls.hasPrefix = prefix != nullptr;
    pls.prefix = prefix ? prefix : "";
}

// The name with the instance prefix put before it (after a complement
// marker), unless it begins with the prefix already; "@PRMDEF" and
// "@MACDEF" keep their names, and so do VCC and GND, which a macro's
// DEFAULT gives an omitted argument: the supplies are one for the design.
std::string pl_prefixed_name(const std::string &name)
{
    if (!pls.hasPrefix || name == "@PRMDEF" || name == "@MACDEF" || name == "VCC" || name == "GND")
        return name;
    if (ddbIsComplementName(name)) {
        std::string rest = name.substr(2);
        return rest.starts_with(pls.prefix) ? name : "@!" + pls.prefix + rest;
    }
    return name.starts_with(pls.prefix) ? name : pls.prefix + name;
}

// The generated name of a formal name in a macro instance, made on first use.
std::string pl_macro_local_name(MacroLocalTable *table, int instance, const std::string &formal)
{
    if (!table)
        return formal;
    for (const MacroLocalName &rec : table->records) {
        if (rec.formal == formal)
            return rec.generated;
        if (rec.formalComplement == formal)
            return rec.generatedComplement;
    }
    // The record always pairs the plain formal with the plain generated
    // name, also when the complement is seen first, so that both forms of
    // the formal find their own form of the generated name later.
    bool complement = ddbIsComplementName(formal);
    std::string plain = complement ? formal.substr(2) : formal;
    MacroLocalName *rec = pl_new_local_record(table);
    rec->generated = pl_local_name(plain, instance);
    rec->generatedComplement = pl_complement_name(rec->generated);
    rec->formal = plain;
    rec->formalComplement = pl_complement_name(plain);
    return complement ? rec->generatedComplement : rec->generated;
}

std::string pl_local_name(const std::string &formal, int instance)
{
    std::string bare = ddbIsComplementName(formal) ? formal.substr(2) : formal;
    return pl_make_unique_name("M" + std::to_string(instance) + ".", "." + bare);
}

std::string pl_make_unique_name(const std::string &prefix, const std::string &suffix)
{
    for (;;) {
        std::string name = prefix + pl_unique_name() + suffix;
        if (!ddbGetObj(name))
            return name;
    }
}

MacroLocalName *pl_new_local_record(MacroLocalTable *table)
{
    table->records.emplace_back();
    return &table->records.back();
}

// ---- Builders ----

DdbObject *pl_new_node(DdbObject *parent, const std::string &name, int kind)
{
    DdbObject *obj;
    if (ddbCreateObj(name, kind, obj) != 0)
        fatal(MSG_PL_NO_NODE, name);
    if (parent)
        nrmexp_link(obj, parent);
    return obj;
}

std::string pl_unique_name()
{
    std::string name;
    if (ddbMakeUniqueName(name) != 0) {
        if (ddbStatus() == DDB_E_NO_UNIQUE_NAME)
            fatal(MSG_PL_NO_NAME, std::to_string(DDB_UNIQ_MAX));
        fatal(MSG_PL_NO_NODE, "@N");
    }
    return name;
}

DdbObject *pl_new_option(DdbObject *parent, const char *name, const char *value)
{
    DdbObject *obj = newGenerated(parent, DDB_OPTIONS);
    if (name && value)
        checkSpec(ddbSetOptionSpec(obj, name, value), obj);
    return obj;
}

DdbObject *pl_new_ioname(DdbObject *parent, const std::string &pin)
{
    DdbObject *obj = newGenerated(parent, DDB_IONAME);
    if (!pin.empty())
        checkSpec(ddbSetIonameSpec(obj, pin, 0), obj);
    return obj;
}

DdbObject *pl_new_primitive(DdbObject *parent, const char *type)
{
    DdbObject *obj = newGenerated(parent, DDB_PRIMITIVE);
    if (type)
        checkSpec(ddbSetPrimitiveSpec(obj, type), obj);
    return obj;
}

DdbObject *pl_new_operator(DdbObject *parent, int code, int invert)
{
    DdbObject *obj = newGenerated(parent, DDB_OPERATOR);
    checkSpec(ddbSetOperatorSpec(obj, code, static_cast<int8_t>(invert)), obj);
    return obj;
}

// The node of a signal name under the parent, after VCC/GND, macro-local and
// instance-prefix naming and the complement flag.
DdbObject *pl_new_signal(DdbObject *parent, const std::string &name, int complement)
{
    std::string sig = name;
    if (same_nocase(sig, "VCC") || same_nocase(sig, "GND")) {
        sig = same_nocase(sig, "VCC") ? "VCC" : "GND";
    } else {
        if (pls.inMacro && sig != "@PRMDEF")
            sig = pl_macro_local_name(pls.table, pls.instance, sig);
        if (pls.hasPrefix)
            sig = pl_prefixed_name(sig);
    }
    if (complement == 1)
        sig = pl_complement_name(sig);
    return pl_new_node(parent, sig, DDB_NODE);
}

DdbObject *pl_new_variable(DdbObject *parent, const std::string &name, int complement)
{
    return pl_new_node(parent, complement == 1 ? pl_complement_name(name) : name, DDB_VARIABLE);
}

DdbObject *pl_new_sm_type(DdbObject *parent, int type)
{
    DdbObject *obj = newGenerated(parent, DDB_SM_TYPE);
    checkSpec(ddbSetSmTypeSpec(obj, type), obj);
    return obj;
}

DdbObject *pl_new_sm_global(DdbObject *parent, int code)
{
    DdbObject *obj = newGenerated(parent, DDB_SM_GLOBAL);
    checkSpec(ddbSetSmGlobalSpec(obj, code), obj);
    return obj;
}

DdbObject *pl_new_statement(DdbObject *parent, int kind)
{
    DdbObject *obj = newGenerated(parent, DDB_SIM_STATEMENT);
    checkSpec(ddbSetStatementSpec(obj, kind), obj);
    return obj;
}

DdbObject *pl_new_header(DdbObject *parent, const char *text)
{
    DdbObject *obj = pl_new_node(parent, "@NHDR", DDB_HEADER);
    if (text)
        checkSpec(ddbSetHeaderSpec(obj, text), obj);
    return obj;
}

DdbObject *pl_new_part(DdbObject *parent, const char *device)
{
    DdbObject *obj = pl_new_node(parent, "@NPART", DDB_PART);
    if (device)
        checkSpec(ddbSetPartSpec(obj, device), obj);
    return obj;
}

// Sets an attribute; an existing one of that name gets the text appended
// and moves to the end of the list.
void pl_add_attr(DdbObject *obj, const std::string &name, const std::string &value)
{
    std::string full = value;
    if (const char *old = ddbGetAttr(obj, name)) {
        full = std::string(old) + value;
        ddbDeleteAttr(obj, name);
    }
    checkSpec(ddbSetAttr(obj, name, full), obj);
}

// ---- Expression rewrites ----

DdbObject *pl_negate(DdbObject *parent, DdbObject *node)
{
    if (node->kind == DDB_NODE)
        return complementUnder(parent, node);
    if (node->kind != DDB_OPERATOR)
        fatal(MSG_PL_NEGATE_KIND, node->name);
    auto *spec = ddbSpec<DdbOperatorSpec>(node);
    if (spec->code != OP_AND && spec->code != OP_OR)
        fatal(MSG_PL_NEGATE_CODE, node->name);
    spec->invert = spec->invert ? 0 : 1;
    return node;
}

// Replaces every operator below op that has a single operand by that
// operand (negated first when the operator was inverted).
bool pl_flatten(DdbObject *op)
{
    return pl_flatten_from(op, 0);
}

// An operand that was flattened is left so: it has no single-operand
// operator below it, and what comes after it cannot change that. So a
// signal that gets one expression after another (a repeated equation) has
// only its newest one looked at, not all of them again each time.
bool pl_flatten_from(DdbObject *op, size_t first)
{
    bool changed = false;
    size_t i = first;
    while (i < op->children.size()) {
        DdbObject *child = op->children[i];
        if (child->kind != DDB_OPERATOR) {
            i++;
            continue;
        }
        // An operand that the operator holds already stays in its one-operand
        // group: the store links a child once, so lifting it would drop a
        // repeated operand ("V = V", "A :+: A").
        bool repeated = op->kind == DDB_OPERATOR && child->children.size() == 1 &&
                        ddbHasRelative(child->children[0], op, DDB_PARENTS) == 1;
        if (child->children.size() == 1 && !repeated) {
            DdbObject *operand = child->children[0];
            auto *spec = ddbSpec<DdbOperatorSpec>(child);
            if (spec && spec->invert) {
                if (auto *ospec = ddbSpec<DdbOperatorSpec>(operand))
                    ospec->invert = ospec->invert ? 0 : 1;
                else if (operand->kind == DDB_NODE)
                    operand = complementUnder(child, operand);
                // The complement may be an operand that the operator holds
                // already ("A :+: /(/A)"): it stays in its group, which now
                // holds it as it is.
                if (op->kind == DDB_OPERATOR && operand->kind == DDB_NODE &&
                    ddbHasRelative(operand, op, DDB_PARENTS) == 1) {
                    spec->invert = 0;
                    i++;
                    continue;
                }
            }
            nrmexp_link(operand, op);
            ddbUnlink(child, op);
            changed = true;
            continue;
        }
        if (child->children.size() > 1 && pl_flatten(child)) {
            changed = true;
            continue;
        }
        i++;
    }
    return changed;
}

// a XOR b (flag 1) or its complement (flag 0) as an OR of two ANDs.
DdbObject *pl_expand_xor(DdbObject *parent, DdbObject *a, DdbObject *b, int flag)
{
    DdbObject *sum = pl_new_operator(parent, OP_OR, 0);
    DdbObject *first = pl_new_operator(sum, OP_AND, 0);
    DdbObject *second = pl_new_operator(sum, OP_AND, 0);
    int inv = flag == 1 ? 1 : 0;
    nrmexp_copy_expr(a, first, 0);
    nrmexp_copy_expr(b, first, inv);
    nrmexp_copy_expr(a, second, 1);
    nrmexp_copy_expr(b, second, 1 - inv);
    return sum;
}

// Replaces every XOR by its two-level form, innermost first. The XNOR of an
// inverted XOR is taken once, at the last pair, so that the parity of three
// or more operands comes out right. An XOR of one operand (a repeated one
// kept in its group) is that operand: an OR of it.
void pl_expand_xor_ops(DdbObject *parent, DdbObject *obj)
{
    std::vector<DdbObject *> kids = obj->children;
    for (DdbObject *c : kids)
        if (c->kind == DDB_OPERATOR)
            pl_expand_xor_ops(obj, c);
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(obj);
    if (!s || s->code != OP_XOR || obj->children.empty())
        return;
    if (obj->children.size() == 1) {
        ddbSetOperatorSpec(obj, OP_OR, s->invert);
        return;
    }
    bool inverted = s->invert != 0;
    while (obj->children.size() >= 2) {
        size_t n = obj->children.size();
        DdbObject *a = obj->children[n - 2];
        DdbObject *b = obj->children[n - 1];
        int flag = (n == 2 && inverted) ? 0 : 1;
        pl_expand_xor(obj, a, b, flag);
        ddbUnlink(a, obj);
        ddbUnlink(b, obj);
    }
    DdbObject *only = obj->children[0];
    if (ddbHasRelative(parent, only, DDB_CHILDREN))
        ddbUnlink(obj, parent);
    else
        ddbReplaceChild(parent, obj, only);
}

void pl_reset_parslib()
{
    pls = ParslibState();
}
