// ddb_to_kvl.cpp: the KVL text writer.
//
// The writer walks the design's objects in insertion order and writes each
// by its kind. Equations come from the netlists: for every input of a
// macrocell primitive the node that drives it is looked up (its equation,
// or the netlist whose output it is), and the equation is written under
// the macrocell's output name with the extension and assignment operator
// of the primitive's kind. Signals are named by the pin or macrocell that
// drives them, made legal KVL names. Without the active-high flag every
// signal is written by its asserted value, as a designer writes it for an
// active-low pin; with the flag by its level.
#include "ddb/ddb_to_kvl.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/simfor.h"
#include "support/args.h"
#include "support/msgchan.h"

namespace {

// Lines are broken before a separator that would take them to this width.
constexpr size_t LINE_WIDTH = 72;
// A control signal is followed through at most this many clock or
// latch-enable buffers.
constexpr int BUFFER_CHAIN_LIMIT = 64;
// Objects nested deeper than this are not walked (the kind rule keeps the
// design a tree; the limit only guards the writer).
constexpr int WALK_DEPTH_LIMIT = 256;

// Module state of one ddb_to_kvl call: the channel, the flags, and the
// netlists by the signals on their outputs and inputs.
struct KvlWriter {
    int channel = 0;
    int comment_header = 0;
    int active_high = 0;
    bool options_written = false;
    bool paren_opened = false; // within the equation being written
    std::unordered_map<std::string, DdbObject *> output_of;
    std::unordered_map<std::string, DdbObject *> input_of;
    // The text of each signal leaf written so far (the design does not
    // change while it is written); empty: nothing drives it.
    std::unordered_map<const DdbObject *, std::string> leaf_text;
    // The widths of the pin texts and signal names of all PIN declarations.
    size_t pin_width = 0, name_width = 0;
};
KvlWriter kw;

std::string plain(const std::string &name)
{
    return ddbIsComplementName(name) ? name.substr(2) : name;
}

bool complemented(const DdbObject *node)
{
    return ddbIsComplementName(node->name);
}

void emit(const std::string &text)
{
    fmsg_text(kw.channel, text);
}

void print(std::string text)
{
    text += '\n';
    fmsg_text(kw.channel, text);
}

// The signal node of argument `index` (from 0) of the netlist's first
// parameter list of `kind`, or null.
DdbObject *argument(DdbObject *netlist, int kind, size_t index)
{
    DdbObject *list = netlist ? obj_first_child(netlist, kind) : nullptr;
    if (!list)
        return nullptr;
    for (DdbObject *c : list->children)
        if (c->kind == DDB_ARGUMENT && index-- == 0)
            return obj_newest_child(c);
    return nullptr;
}

// Indexes the netlists of the design by the signals they drive (their
// first and second outputs) and by the signals they read.
void index_netlists()
{
    kw.output_of.clear();
    kw.input_of.clear();
    DdbObject *net = ddbGetObj("@NNET");
    if (!net)
        return;
    for (DdbObject *n : net->children) {
        if (n->kind != DDB_NETLIST)
            continue;
        for (size_t i = 0; i < 2; ++i)
            if (DdbObject *s = argument(n, DDB_LHS_PARAMS, i))
                kw.output_of.emplace(plain(s->name), n);
        if (DdbObject *list = obj_first_child(n, DDB_RHS_PARAMS))
            for (DdbObject *a : list->children)
                if (DdbObject *s = a->kind == DDB_ARGUMENT ? obj_newest_child(a) : nullptr)
                    kw.input_of.emplace(plain(s->name), n);
    }
}

DdbObject *netlist_driving(const std::string &name)
{
    auto it = kw.output_of.find(plain(name));
    return it == kw.output_of.end() ? nullptr : it->second;
}

bool is_input_buffer(const PrimitiveDef *row)
{
    return row && row->type >= 1 && row->type <= 3;
}

bool is_supply(const std::string &name)
{
    return cmp_nocase(name.c_str(), "VCC") == 0 || cmp_nocase(name.c_str(), "GND") == 0;
}

// The signal that drives `name`: VCC and GND themselves, the pin of an
// input buffer, else the first output of the netlist that drives it; ""
// when no netlist does.
std::string driver_of(const std::string &name)
{
    if (is_supply(plain(name)))
        return plain(name);
    DdbObject *n = netlist_driving(name);
    if (!n)
        return "";
    const PrimitiveDef *row = obj_netlist_primitive(n);
    DdbObject *s = is_input_buffer(row) ? argument(n, DDB_RHS_PARAMS, 0) : argument(n, DDB_LHS_PARAMS, 0);
    return s ? s->name : "";
}

// The note comment of an object that has a "note" attribute.
void emit_note(DdbObject *obj)
{
    const char *note = obj ? ddbGetAttr(obj, "note") : nullptr;
    if (!note)
        return;
    std::string text = "\n; ";
    for (const char *p = note; *p; ++p) {
        text += *p;
        if (*p == '\n')
            text += "; ";
    }
    emit(text + "\n");
}

// ---- equations ----------------------------------------------------------------------

// Writes `sep` between two operands: a sum at the top of an equation puts
// each product on a line of its own; any other separator breaks the line
// only when it would grow too wide.
void put_separator(std::string &line, std::string_view sep, const std::string &pad)
{
    bool own_line = sep == " + " && !kw.paren_opened;
    if (!own_line && sep.size() + line.size() < LINE_WIDTH) {
        line += sep;
        return;
    }
    line += '\n';
    emit(line);
    line = pad;
    line += own_line ? " + " : "        ";
    if (!own_line)
        line += sep;
}

// The text of a signal leaf: the signal that drives it, with a slash
// when the leaf reads it complemented; "" when nothing drives it.
const std::string &leaf_text(DdbObject *leaf)
{
    auto [it, fresh] = kw.leaf_text.try_emplace(leaf);
    if (!fresh)
        return it->second;
    std::string drv = driver_of(leaf->name);
    if (!drv.empty()) {
        int c = complemented(leaf) ? 1 : 0;
        bool slash = kw.active_high ? c == 1 : c == kvl_is_active_high(drv);
        it->second = (slash ? "/" : "") + kvl_legal_name(drv);
    }
    return it->second;
}

// Appends a signal leaf by the signal that drives it; false (after a line
// on the standard output) when nothing drives it.
bool put_leaf(std::string &line, DdbObject *leaf)
{
    const std::string &text = leaf_text(leaf);
    if (text.empty()) {
        fputs("We really shouldn't be here...\n", stdout);
        return false;
    }
    line += text;
    return true;
}

const char *operator_separator(int code)
{
    switch (code) {
    case OP_AND:
        return " * ";
    case OP_OR:
        return " + ";
    case OP_XOR:
        return " :+: ";
    default:
        return "";
    }
}

void put_expression(std::string &line, DdbObject *e, int level, const std::string &pad)
{
    if (!e)
        return;
    if (e->kind == DDB_NODE) {
        put_leaf(line, e);
        return;
    }
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
    int code = s ? s->code : static_cast<int>(OP_AND);
    bool inverted = s && s->invert;
    bool paren = inverted || (code == OP_OR && level >= 1) || (code != OP_AND && code != OP_OR && level >= 2);
    if (paren) {
        line += inverted ? "/(" : "(";
        kw.paren_opened = true;
    }
    bool first = true;
    for (DdbObject *operand : e->children) {
        const std::string *leaf = operand->kind == DDB_NODE ? &leaf_text(operand) : nullptr;
        if (leaf && leaf->empty()) {
            fputs("We really shouldn't be here...\n", stdout);
            continue;
        }
        if (!first)
            put_separator(line, operator_separator(code), pad);
        first = false;
        if (leaf)
            line += *leaf;
        else
            put_expression(line, operand, level + 1, pad);
    }
    if (paren)
        line += ")";
}

// Writes `line` (the target and its operator) followed by the expression
// of the equation `t`, breaking lines under the right side.
void print_equation(std::string line, DdbObject *t)
{
    std::string pad(line.size() >= 3 ? line.size() - 3 : 0, ' ');
    put_expression(line, obj_newest_child(t), 0, pad);
    print(std::move(line));
}

// The extension and assignment operator of a macrocell's main equation
// for input `input` (from 1), or null for a primitive that is no
// macrocell.
const char *assignment_of(const std::string &prim, int input)
{
    struct Row {
        const char *prim;
        const char *first, *other;
    };
    static const Row rows[] = {
        {"JOJF", ".J := ", ".K := "}, {"JONF", ".J := ", ".K := "}, {"NOJF", ".J := ", ".K := "},
        {"LOLF", " *= ", " *= "},     {"LONF", " *= ", " *= "},     {"NOLF", " *= ", " *= "},
        {"NORF", ".D := ", ".D := "}, {"ROCF", ".D := ", ".D := "}, {"ROIF", ".D := ", ".D := "},
        {"ROLF", ".D := ", ".D := "}, {"RONF", ".D := ", ".D := "}, {"RORF", ".D := ", ".D := "},
        {"NOSF", ".S := ", ".R := "}, {"SONF", ".S := ", ".R := "}, {"SOSF", ".S := ", ".R := "},
        {"NOTF", ".T := ", ".T := "}, {"TOIF", ".T := ", ".T := "}, {"TONF", ".T := ", ".T := "},
        {"TOTF", ".T := ", ".T := "}, {"COCF", " = ", " = "},       {"COIF", " = ", " = "},
        {"COLF", " = ", " = "},       {"CONF", " = ", " = "},       {"CORF", " = ", " = "},
        {"NOCF", " = ", " = "},
    };
    for (const Row &r : rows)
        if (prim == r.prim)
            return input == 1 ? r.first : r.other;
    return nullptr;
}

// The main equation of input `input` of a macrocell whose output is `o`,
// driven by the node `d`.
void write_main_equation(const std::string &o, const PrimitiveDef *row, int input, DdbObject *d, int &printed)
{
    DdbObject *t = d ? nrmexp_equation_target(d->name) : nullptr;
    std::string line;
    if (t) {
        emit_note(t);
        int c = complemented(t) ? 1 : 0;
        if (kw.active_high ? c == 1 : c == kvl_is_active_high(t->name))
            line = "/";
    }
    const char *op = assignment_of(row->name, input);
    if (!op) {
        print(std::string(";    ") + row->name + " not currently supported in KVL");
        ++printed;
        return;
    }
    line += kvl_legal_name(o) + op;
    kw.paren_opened = false;
    if (t) {
        print_equation(std::move(line), t);
    } else {
        if (d)
            put_leaf(line, d);
        print(line);
    }
    ++printed;
}

// A control line with extension `suffix` of the macrocell whose output is
// `o`, for the signal `d` on the control input.
void write_control_line(const std::string &o, std::string suffix, DdbObject *d)
{
    std::string target = kvl_legal_name(o);
    if (is_supply(d->name)) {
        print(target + suffix + " = " + d->name);
        return;
    }
    DdbObject *cur = d;
    for (int step = 0; step < BUFFER_CHAIN_LIMIT && cur; ++step) {
        if (DdbObject *t = nrmexp_equation_target(cur->name)) {
            emit_note(t);
            kw.paren_opened = false;
            print_equation((complemented(t) ? "/" : "") + target + suffix + " = ", t);
            return;
        }
        DdbObject *n = netlist_driving(cur->name);
        if (!n && obj_has_parent(ddbGetObj(plain(cur->name)), DDB_IONAME)) {
            print(target + suffix + " = " + kvl_legal_name(plain(cur->name)));
            return;
        }
        if (!n)
            break;
        std::string prim = nrmexp_primitive_name(n);
        const PrimitiveDef *row = find_primitive(prim);
        if (prim == "CLKB" || prim == "LINB") {
            if (suffix == ".CLKF")
                suffix = ".ACLK";
            else if (suffix == ".LE")
                suffix = ".ALE";
            cur = argument(n, DDB_RHS_PARAMS, 0);
            continue;
        }
        DdbObject *s = is_input_buffer(row) ? argument(n, DDB_RHS_PARAMS, 0) : argument(n, DDB_LHS_PARAMS, 0);
        print(target + suffix + " = " + (s ? kvl_legal_name(s->name) : std::string()));
        return;
    }
    printf("Internal Error -- control signal %s not defined\n", d->name.c_str());
    print(target + suffix + " = ");
}

// The extension of a control input by its pin flags, or null for an
// input of the logic.
const char *control_suffix(uint16_t f)
{
    if ((f & PF_STORAGE_CTRL) && (f & PF_EDGE))
        return ".CLKF";
    if (f & PF_RESET)
        return ".RSTF";
    if (f & PF_SET)
        return ".SETF";
    if (f & PF_OUTPUT_ENABLE)
        return ".TRST";
    if ((f & PF_STORAGE_CTRL) && (f & PF_LEVEL))
        return ".LE";
    return nullptr;
}

void write_netlist(DdbObject *n)
{
    if (n->children.size() < 2)
        return;
    DdbObject *p = n->children[n->children.size() - 2];
    const PrimitiveDef *row = find_primitive(ddbSpecText(p) ? ddbSpecText(p) : "");
    emit_note(p);
    if (!row)
        return;
    bool buffer_in = (row->inFlags[0] & PF_DEVICE_PIN) != 0;
    DdbObject *o = buffer_in ? argument(n, DDB_RHS_PARAMS, 0) : argument(n, DDB_LHS_PARAMS, 0);
    std::string out = o ? o->name : "";
    std::string prim = row->name;
    int printed = 0;
    for (int i = 1; i <= row->inputs && i <= 6; ++i) {
        DdbObject *d = argument(n, DDB_RHS_PARAMS, static_cast<size_t>(i - 1));
        uint16_t f = row->inFlags[i - 1];
        if (const char *suffix = control_suffix(f)) {
            if (d) {
                write_control_line(out, suffix, d);
                ++printed;
            }
            continue;
        }
        if (prim == "CLKB" || prim == "LINB" || buffer_in)
            continue;
        write_main_equation(out, row, i, d, printed);
    }
    if (prim == "NOCF" || prim == "NORF" || prim == "NOLF" || prim == "NOTF" || prim == "NOJF" ||
        prim == "NOSF") {
        print(kvl_legal_name(out) + ".TRST = GND");
        ++printed;
    }
    if (printed)
        print("");
}

// ---- declarations -------------------------------------------------------------------

// The feedback type word of a pin signal, from the primitive of the
// netlist that drives it (else the one that reads it).
const char *type_word(const std::string &signal)
{
    DdbObject *n = netlist_driving(signal);
    if (!n) {
        auto it = kw.input_of.find(plain(signal));
        n = it == kw.input_of.end() ? nullptr : it->second;
    }
    std::string prim = n ? nrmexp_primitive_name(n) : "";
    struct Word {
        const char *prim, *word;
    };
    static const Word words[] = {
        {"LINP", "    LATCHED"}, {"RINP", "    REGISTERED"}, {"COCF", "    CMBFBK"}, {"NOCF", "    CMBFBK"},
        {"ROCF", "    CMBFBK"},  {"COLF", "    LATFBK"},     {"ROLF", "    LATFBK"}, {"CORF", "    REGFBK"},
        {"ROIF", "    PINFBK"},  {"TOIF", "    PINFBK"},
    };
    for (const Word &w : words)
        if (prim == w.prim)
            return w.word;
    return "";
}

std::vector<DdbObject *> ionames_of(const char *declaration)
{
    DdbObject *d = ddbGetObj(declaration);
    return d ? obj_children_of_kind(d, DDB_IONAME) : std::vector<DdbObject *>{};
}

// Measures the PIN declarations of both declaration objects, which are
// written aligned with each other.
void measure_pins()
{
    for (const char *name : {"@NINPUT", "@NOUTPUT"})
        for (DdbObject *io : ionames_of(name)) {
            const char *pin = ddbSpecText(io);
            kw.pin_width = std::max(kw.pin_width, std::string(pin ? pin : "").size());
            if (DdbObject *s = obj_newest_child(io))
                kw.name_width = std::max(kw.name_width, kvl_legal_name(s->name).size());
        }
}

// The PIN declarations of one declaration object.
void write_pin_block(DdbObject *decl)
{
    size_t w1 = kw.pin_width, w2 = kw.name_width;
    std::string block;
    for (DdbObject *io : obj_children_of_kind(decl, DDB_IONAME)) {
        DdbObject *s = obj_newest_child(io);
        if (!s)
            continue;
        const char *pin = ddbSpecText(io);
        std::string text = pin ? pin : "";
        std::string name = kvl_legal_name(s->name);
        bool low = !kw.active_high && kvl_is_active_high(s->name) == 0;
        block += "PIN    " + std::string(w1 - std::min(w1, text.size()), ' ') + text +
                 (low ? "   /" : "    ") + name + std::string(w2 - std::min(w2, name.size()), ' ') +
                 type_word(s->name) + "\n";
    }
    print(block);
}

void write_header(DdbObject *h)
{
    const char *text = ddbSpecText(h);
    std::string t = text ? text : "";
    std::string out;
    size_t start = 0;
    while (start < t.size()) {
        size_t nl = t.find('\n', start);
        size_t end = nl == std::string::npos ? t.size() : nl + 1;
        if (kw.comment_header)
            out += ";";
        out += t.substr(start, end - start);
        start = end;
    }
    if (out.empty() || out.back() != '\n')
        out += "\n";
    emit(out);
}

void write_options(DdbObject *decl)
{
    std::vector<DdbObject *> options = obj_children_of_kind(decl, DDB_OPTIONS);
    if (options.empty())
        return;
    print("OPTIONS");
    for (DdbObject *opt : options) {
        emit_note(opt);
        const DdbOptionSpec *s = ddbSpec<DdbOptionSpec>(opt);
        print("    " + (s ? s->name : std::string()) + " = " + (s ? s->value : std::string()));
    }
    kw.options_written = true;
}

void write_part(DdbObject *part)
{
    if (kw.options_written)
        print("");
    emit_note(part);
    const char *device = ddbSpecText(part);
    const char *name = ddbGetAttr(part, "name");
    std::string dev = device ? device : "";
    print("CHIP  " + std::string(name ? name : dev.c_str()) + " " + dev + "\n");
}

// ---- the SIMULATION section -------------------------------------------------------------

// A signal of a statement as written: "/" before a complement. Outside
// vectors the compiler reads a signal of an active-low pin by its asserted
// value, so without the active-high flag such a signal is written by that
// value too.
std::string disp(DdbObject *x, bool in_vector)
{
    if (x->kind == DDB_NODE && !in_vector && !kw.active_high && kvl_is_active_high(x->name) == 0)
        return complemented(x) ? plain(x->name) : "/" + x->name;
    return pl_display_name(x->name, PL_NAME_SLASH);
}

const char *relation_text(int code)
{
    switch (code) {
    case OP_AND:
        return " * ";
    case OP_OR:
        return " + ";
    case OP_EQ:
        return " = ";
    case OP_XOR:
        return " :+: ";
    case OP_NEQ:
        return " <> ";
    case OP_LT:
        return " < ";
    case OP_GE:
        return " >= ";
    case OP_LE:
        return " <= ";
    case OP_GT:
        return " > ";
    default:
        return " ";
    }
}

void put_sim_separator(std::string &line, const std::string &sep, const std::string &pad)
{
    if (sep.empty())
        return;
    if (sep.size() + line.size() >= LINE_WIDTH) {
        print(line);
        line = pad + "        ";
    }
    line += sep;
}

void put_sim_expression(std::string &line, DdbObject *e, const std::string &pad, const std::string &sep)
{
    if (!e)
        return;
    if (e->kind != DDB_OPERATOR) {
        line += disp(e, false);
        put_sim_separator(line, sep, pad);
        return;
    }
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
    line += s && s->invert ? "/(" : "(";
    for (size_t i = 0; i < e->children.size(); ++i) {
        bool last = i + 1 == e->children.size();
        put_sim_expression(line, e->children[i], pad,
                           last ? ")" : relation_text(s ? s->code : static_cast<int>(OP_AND)));
    }
    if (e->children.empty())
        line += ")";
    put_sim_separator(line, sep, pad);
}

void write_statement(DdbObject *st, int level);

void write_nested(DdbObject *st, size_t from, int level, const std::string &ind)
{
    print(ind + "    BEGIN");
    for (size_t i = from; i < st->children.size(); ++i)
        if (st->children[i]->kind == DDB_SIM_STATEMENT)
            write_statement(st->children[i], level + 1);
    print(ind + "    END");
}

std::string raw_name(DdbObject *obj)
{
    return obj ? obj->name : "";
}

void write_statement(DdbObject *st, int level)
{
    const DdbStatementSpec *s = ddbSpec<DdbStatementSpec>(st);
    int kind = s ? s->kind : -1;
    std::string ind(static_cast<size_t>(4 * level), ' ');
    std::string line = ind;
    switch (kind) {
    case SIM_VECTOR: {
        line += "VECTOR " + raw_name(st->children.empty() ? nullptr : st->children[0]) + " := [ ";
        for (size_t i = 1; i < st->children.size(); ++i)
            line += disp(st->children[i], true) + " ";
        print(line + "]");
        break;
    }
    case SIM_SETF:
        line += "SETF ";
        for (DdbObject *c : st->children) {
            if (c->kind == DDB_VAR_ASSIGNMENT && c->children.size() >= 2) {
                line += disp(c->children[0], false) + " := ";
                put_sim_expression(line, c->children[1], "", "");
                line += " ";
            } else if (c->kind != DDB_VAR_ASSIGNMENT) {
                line += disp(c, false) + " ";
            }
        }
        print(line);
        break;
    case SIM_CLOCKF:
    case SIM_CHECK:
    case SIM_PRELOAD:
    case SIM_TRACE_ON: {
        const char *word = kind == SIM_CLOCKF    ? "CLOCKF "
                           : kind == SIM_CHECK   ? "CHECK "
                           : kind == SIM_PRELOAD ? "PRLDF "
                                                 : "TRACE_ON ";
        line += word;
        for (DdbObject *c : st->children)
            line += disp(c, false) + " ";
        print(line);
        break;
    }
    case SIM_TRACE_OFF:
        print("    TRACE_OFF");
        break;
    case SIM_FOR: {
        SimForLoop loop = sim_for_loop(st);
        print(line + "FOR " + raw_name(loop.variable) + " := " + raw_name(loop.from) + " TO " +
              raw_name(loop.to) + " DO");
        write_nested(st, 2, level, ind);
        break;
    }
    case SIM_WHILE:
    case SIM_IF:
        line += kind == SIM_WHILE ? "WHILE " : "IF ";
        put_sim_expression(line, st->children.empty() ? nullptr : st->children[0], ind, "");
        print(line + (kind == SIM_WHILE ? " DO" : " THEN"));
        write_nested(st, 1, level, ind);
        break;
    case SIM_ELSE:
        print(line + "ELSE");
        write_nested(st, 0, level, ind);
        break;
    default:
        break;
    }
}

// ---- the walk -----------------------------------------------------------------------

void write_node(DdbObject *root, DdbObject *obj)
{
    switch (obj->kind) {
    case DDB_HEADER:
        write_header(obj);
        break;
    case DDB_DECLARATION:
        write_options(obj);
        break;
    case DDB_INPUT:
        emit_note(obj);
        write_pin_block(obj);
        break;
    case DDB_OUTPUT:
        emit_note(obj);
        write_pin_block(obj);
        for (DdbObject *c : root->children)
            if (c->kind == DDB_NETWORK || c->kind == DDB_EQUATION)
                emit_note(c);
        print("EQUATIONS\n");
        break;
    case DDB_PART:
        write_part(obj);
        break;
    case DDB_NETLIST:
        write_netlist(obj);
        break;
    case DDB_STATE:
        print("\n; STATE -- output not supported yet");
        break;
    case DDB_SIMULATION:
        print("SIMULATION\n");
        break;
    case DDB_SIM_STATEMENT:
        write_statement(obj, 1);
        break;
    case DDB_UNDEFINED:
        print("Undefined node");
        break;
    default:
        break;
    }
}

bool walked_below(int kind)
{
    return kind != DDB_NODE && kind != DDB_IONAME && kind != DDB_NETLIST && kind != DDB_INPUT &&
           kind != DDB_OUTPUT && kind != DDB_SIM_STATEMENT;
}

void walk(DdbObject *root, DdbObject *obj, int depth)
{
    if (depth > WALK_DEPTH_LIMIT)
        return;
    for (DdbObject *c : obj->children) {
        write_node(root, c);
        if (walked_below(c->kind))
            walk(root, c, depth + 1);
    }
}

} // namespace

void ddb_to_kvl(DdbObject *start, int channel, int comment_header, int active_high)
{
    if (!start)
        return;
    kw = KvlWriter{};
    kw.channel = channel;
    kw.comment_header = comment_header;
    kw.active_high = active_high;
    index_netlists();
    measure_pins();
    walk(start, start, 0);
    kw = KvlWriter{};
}
