// ddb_to_nrm.cpp: the NRM writer.
//
// The walk visits the children of each object oldest first and writes each
// by its kind; it descends into every object but signals, ionames, netlists,
// pin lists, state machines and the simulation part, which their own forms
// write whole. Each line is built in the writer's line and written when
// complete; a line of the J-K and S-R emulation is written as a comment.
#include "nrmparse/ddb_to_nrm.h"

#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "kvlc/ffemul.h"

namespace {

// Lines reaching this column are wrapped.
constexpr size_t WRAP_COLUMN = 72;
const std::string CONTINUATION(12, ' ');

// Writes the line built so far, as a comment when it belongs to an
// emulation equation, and starts an empty one. The emulation flag holds
// for one line only; the wrapping steps carry it over themselves.
void write_line(NrmWriter &w, bool newline = true)
{
    if (w.emulation)
        fmsg(w.channel, newline ? "%%%s    %%\n" : "%%%s    %%", w.line);
    else
        fmsg(w.channel, newline ? "%s\n" : "%s", w.line);
    w.line.clear();
    w.emulation = false;
}

// Breaks the line before a piece of `length` characters when it would reach
// the wrap column; the new line is indented by twelve blanks.
void wrap(NrmWriter &w, size_t length)
{
    if (w.line.size() + length < WRAP_COLUMN)
        return;
    bool emulation = w.emulation;
    write_line(w);
    w.emulation = emulation;
    w.line = CONTINUATION;
}

// A blank, a backquote and name="value", with '"' and '\' escaped; nothing
// when the object has no such attribute.
void write_attr(NrmWriter &w, DdbObject *obj, const char *name)
{
    const char *value = ddbGetAttr(obj, name);
    if (!value)
        return;
    std::string text = value;
    wrap(w, text.size() + std::char_traits<char>::length(name) + 4);
    w.line += " `";
    w.line += name;
    w.line += "=\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            w.line += '\\';
        w.line += c;
    }
    w.line += '"';
}

// The display name of a signal in an equation: a complement twin is its
// plain name followed by "'".
std::string equation_name(NrmWriter &w, const std::string &name)
{
    if (ddbIsComplementName(name))
        return nrm_text_name(w, name.substr(2)) + "'";
    return nrm_text_name(w, name);
}

// The name an argument or list item shows: empty for an unconnected
// position.
std::string argument_name(NrmWriter &w, DdbObject *signal)
{
    if (!signal || signal->name == "@PRMDEF" || signal->name == "@MACDEF")
        return "";
    return nrm_text_name(w, signal->name);
}

void write_options(NrmWriter &w, DdbObject *dec)
{
    std::vector<DdbObject *> options = obj_children_of_kind(dec, DDB_OPTIONS);
    if (options.empty())
        return;
    w.line = "OPTIONS:  ";
    write_attr(w, options.front(), "note");
    write_line(w);
    for (DdbObject *o : options) {
        auto *spec = ddbSpec<DdbOptionSpec>(o);
        w.line = "    " + (spec ? spec->name : std::string()) + " = " + (spec ? spec->value : std::string());
        write_line(w);
    }
    w.no_options = false;
}

void write_part(NrmWriter &w, DdbObject *part)
{
    if (!w.no_options) {
        w.line.clear();
        write_line(w);
    }
    w.line = "PART:  ";
    write_attr(w, part, "name");
    write_attr(w, part, "note");
    write_line(w);
    auto *spec = ddbSpec<DdbPartSpec>(part);
    w.line = "    " + (spec ? spec->device : std::string());
    write_line(w);
}

// An empty line, the list's label and its items, name@pin or name each
// followed by a blank, on lines that begin with twelve blanks.
void write_io_list(NrmWriter &w, DdbObject *list)
{
    w.line.clear();
    write_line(w);
    w.line = list->kind == DDB_INPUT ? "INPUTS:  " : "OUTPUTS:  ";
    write_attr(w, list, "note");
    write_line(w);
    w.line = CONTINUATION;
    bool any = false;
    for (DdbObject *io : list->children) {
        if (io->kind != DDB_IONAME)
            continue;
        std::string name = argument_name(w, obj_newest_child(io));
        auto *spec = ddbSpec<DdbIonameSpec>(io);
        std::string pin = spec ? spec->pin : std::string();
        std::string item = pin.empty() ? name + " " : name + "@" + pin + " ";
        wrap(w, pin.empty() ? name.size() + 1 : name.size() + pin.size() + 2);
        w.line += item;
        any = true;
    }
    if (any)
        write_line(w);
    w.line.clear();
}

void drop_last(std::string &text, char c)
{
    if (!text.empty() && text.back() == c)
        text.pop_back();
}

// "    " name (arguments): a macro call.
void write_macro_call(NrmWriter &w, DdbObject *netlist)
{
    DdbObject *prim = nullptr, *rhs = nullptr;
    nrmexp_find_child(netlist, prim, DDB_PRIMITIVE);
    nrmexp_find_child(netlist, rhs, DDB_RHS_PARAMS);
    auto *spec = ddbSpec<DdbPrimitiveSpec>(prim);
    w.line = "    " + (spec ? spec->type : std::string()) + " (";
    if (rhs)
        for (DdbObject *arg : rhs->children)
            w.line += argument_name(w, obj_newest_child(arg)) + ",";
    drop_last(w.line, ',');
    w.line += ")";
    write_line(w);
}

// "    " outputs " = " type " (" arguments ")" and the primitive's
// attributes. Arguments beyond the type's fixed input count (the inputs
// the emulation adds) are written as a comment inside the parentheses.
void write_netlist(NrmWriter &w, DdbObject *netlist)
{
    DdbObject *lhs = nullptr, *prim = nullptr, *rhs = nullptr;
    nrmexp_find_child(netlist, lhs, DDB_LHS_PARAMS);
    nrmexp_find_child(netlist, prim, DDB_PRIMITIVE);
    nrmexp_find_child(netlist, rhs, DDB_RHS_PARAMS);
    auto *spec = ddbSpec<DdbPrimitiveSpec>(prim);
    std::string type = spec ? spec->type : std::string();
    w.line = "    ";
    if (lhs)
        for (DdbObject *arg : lhs->children)
            w.line += argument_name(w, obj_newest_child(arg)) + ",";
    drop_last(w.line, ',');
    w.line += " = " + type + " (";
    const PrimitiveDef *def = find_primitive(type);
    bool fixed = def && !(def->inFlags[0] & (PF_GATE_INPUT | PF_ROM));
    bool extra = false;
    int written = 0;
    if (rhs) {
        for (DdbObject *arg : rhs->children) {
            ++written;
            if (fixed && written == def->inputs + 1) {
                drop_last(w.line, ',');
                w.line += "  % ";
                extra = true;
            }
            w.line += argument_name(w, obj_newest_child(arg)) + ",";
        }
    }
    if (!def)
        w.line += " ";
    if (extra) {
        drop_last(w.line, ',');
        w.line += " %   ";
    }
    if (written > 0)
        w.line.pop_back();
    w.line += ")";
    for (const char *attr : {"word", "len", "load", "note"})
        write_attr(w, prim, attr);
    write_line(w);
}

// Appends an operator text. A top-level "+" (no parenthesis open in the
// equation) starts a new line at the continuation indent, so that every
// further product term begins under the "="; any other operator wraps.
void write_operator(NrmWriter &w, const std::string &op, const std::string &indent)
{
    if (op == " + " && !w.parenthesis) {
        bool emulation = w.emulation;
        write_line(w);
        w.emulation = emulation;
        w.line = indent;
    } else {
        wrap(w, op.size());
    }
    w.line += op;
}

bool at_operand_start(const std::string &line)
{
    return !line.empty() && (line.back() == ' ' || line.back() == '(');
}

// The text between the operands of an operator: NRM writes only AND and OR
// (a two-level design holds no other); any other code stands out as such.
const char *operator_text(int code)
{
    return code == OP_AND ? " * " : code == OP_OR ? " + " : " ? ";
}

void write_expr(NrmWriter &w, DdbObject *e, const std::string &op, int depth, const std::string &indent)
{
    ++depth;
    if (e->kind == DDB_NODE) {
        if (!at_operand_start(w.line))
            write_operator(w, op, indent);
        w.line += equation_name(w, e->name);
        if (is_ff_emul_name(e->name))
            w.emulation = true;
        return;
    }
    if (e->kind != DDB_OPERATOR)
        return;
    if (!at_operand_start(w.line))
        write_operator(w, op, indent);
    auto *spec = ddbSpec<DdbOperatorSpec>(e);
    int code = spec ? spec->code : int{OP_AND};
    bool inverted = spec && spec->invert;
    bool paren = inverted || (code == OP_OR && depth > 1) || (code != OP_AND && depth > 2);
    if (paren) {
        w.line += "(";
        w.parenthesis = true;
    }
    for (DdbObject *c : e->children)
        write_expr(w, c, operator_text(code), depth, indent);
    if (paren) {
        w.line += ")";
        if (inverted)
            w.line += "'";
    }
}

// "    " target " = " expression ";" and the target's note.
void write_equation(NrmWriter &w, DdbObject *target)
{
    w.line = "    " + equation_name(w, target->name) + " = ";
    if (is_ff_emul_name(target->name))
        w.emulation = true;
    std::string indent(w.line.size() - 3, ' ');
    w.parenthesis = false;
    if (DdbObject *e = obj_newest_child(target))
        write_expr(w, e, "", 0, indent);
    w.line += ";";
    write_attr(w, target, "note");
    write_line(w);
}

void write_section(NrmWriter &w, const char *label, DdbObject *obj)
{
    w.line.clear();
    write_line(w);
    w.line = label;
    write_attr(w, obj, "note");
    write_line(w);
}

void write_comment_section(NrmWriter &w, const char *text)
{
    w.line.clear();
    write_line(w);
    w.line = text;
    write_line(w);
}

void write_node(NrmWriter &w, DdbObject *obj, DdbObject *parent)
{
    switch (obj->kind) {
    case DDB_HEADER: {
        auto *spec = ddbSpec<DdbHeaderSpec>(obj);
        std::string text = spec ? spec->text : std::string();
        if (text.empty() || text.back() != '\n')
            text += '\n';
        fmsg(w.channel, "%s", text);
        break;
    }
    case DDB_DECLARATION:
        write_options(w, obj);
        break;
    case DDB_PART:
        write_part(w, obj);
        break;
    case DDB_INPUT:
    case DDB_OUTPUT:
        write_io_list(w, obj);
        break;
    case DDB_NETWORK:
        write_section(w, "NETWORK:  ", obj);
        break;
    case DDB_NETLIST:
        if (obj->childCount == 2)
            write_macro_call(w, obj);
        else
            write_netlist(w, obj);
        break;
    case DDB_EQUATION:
        write_section(w, "EQUATIONS:  ", obj);
        break;
    case DDB_NODE:
        if (parent && parent->kind == DDB_EQUATION)
            write_equation(w, obj);
        break;
    case DDB_STATE:
        write_comment_section(w, "% STATE: -- not supported yet %");
        break;
    case DDB_SIMULATION:
        write_comment_section(w, "% SIMULATION: -- not supported yet %");
        break;
    case DDB_UNDEFINED:
        w.line = "Undefined node";
        write_line(w);
        break;
    default:
        break;
    }
}

bool writes_whole(int kind)
{
    switch (kind) {
    case DDB_NODE:
    case DDB_IONAME:
    case DDB_NETLIST:
    case DDB_INPUT:
    case DDB_OUTPUT:
    case DDB_STATE:
    case DDB_SIMULATION:
        return true;
    default:
        return false;
    }
}

void walk(NrmWriter &w, DdbObject *obj)
{
    // A copy: writing never changes the tree, but the list must not be
    // read through a reference that a store call could move.
    std::vector<DdbObject *> children = obj->children;
    for (DdbObject *c : children) {
        write_node(w, c, obj);
        if (!writes_whole(c->kind))
            walk(w, c);
    }
}

} // namespace

std::string nrm_text_name(NrmWriter &w, const std::string &name)
{
    if (name.find('@') == std::string::npos)
        return name;
    auto found = w.written.find(name);
    if (found != w.written.end())
        return found->second;
    std::string base = name;
    for (char &c : base)
        if (c == '@')
            c = '_';
    std::string candidate = base;
    for (int n = 1; ddbGetObj(candidate) || w.issued.count(candidate); ++n)
        candidate = base + "_" + std::to_string(n);
    w.issued.insert(candidate);
    w.written[name] = candidate;
    return candidate;
}

void ddb_to_nrm(DdbObject *root, SteeringVector channel)
{
    if (!root)
        return;
    NrmWriter w;
    w.channel = channel;
    walk(w, root);
    fmsg(channel, "%s", "\nEND$\n");
    fmsg(channel, "%s", "\n");
}
