// ddb_to_sim.cpp: the simulation program writer.
//
// The whole program is built in memory first, so that a design the writer
// must refuse (a fatal report) never leaves a half-written file, and is then
// written to a temporary file beside the target and renamed over it, so that
// a failed write never leaves a stale or broken program where the simulator
// would read it. It closes with a comment line of its own, by which a later
// run knows the program for the system's: a program of the designer's own
// under that name is never written over. The text follows the simulation
// language: every line the writer breaks ends in an operator, every name is
// a simulator name, every number is decimal and every quoted text is
// escaped.
#include "ddb/ddb_to_sim.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/objquery.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/reporter.h"
#include "ddb/simfor.h"
#include "platform/files.h"
#include "support/msgchan.h"
#include "support/partsdb.h"
#include "support/searchpath.h"
#include "support/textmark.h"

namespace {

const char *const MODULE = "PARSLIB";

// The state of one program being written: its text, the nesting level of
// the statement being translated, the trace file name and the conversion
// flags of the design's part.
struct SimWriter {
    std::string out;
    size_t topStart = 0; // where the top-level statement being written begins
    int level = 0;
    std::string traceFile;
    int partFlags = 0;
};

// Conversion flag of a part whose registers take their set (preset) at the
// clock edge, as the 22V10's do, instead of at once.
constexpr int CONV_EDGE_SET = 0x10;

// The mode constant of a macrocell's model: the sum of these.
constexpr int MODE_DATA_COMPLEMENTED = 1; // the equation drives the complement name
constexpr int MODE_OUTPUT_LOW = 2;        // a reset drives the output high
constexpr int MODE_EDGE_SET = 4;          // the set acts at the clock edge

// Module state: the trace counter, which runs on over every program the
// process writes. While a program is being written the design does not
// change, so the answers of the parent-list scans are kept for that run: a
// signal that thousands of statements name has thousands of parents.
struct SimWriterModule {
    int traceCounter = 0;
    bool writing = false;
    std::unordered_map<const DdbObject *, bool> isVector;
    std::unordered_map<const DdbObject *, DdbObject *> driver;
    std::unordered_map<const DdbObject *, uint32_t> flips;
};
SimWriterModule simModule;

// Keeps the scan answers for the length of one ddb_to_sim run.
struct WritingScope {
    WritingScope() { simModule.writing = true; }
    ~WritingScope()
    {
        simModule.writing = false;
        simModule.isVector.clear();
        simModule.driver.clear();
        simModule.flips.clear();
    }
};

// ------------------------------------------------------------ design shapes

bool hasChildren(DdbObject *obj)
{
    return obj && !obj->children.empty();
}

bool isComplement(DdbObject *obj)
{
    return ddbIsComplementName(obj->name);
}

// The complement twin of a signal node when it exists (never created here).
DdbObject *complementOf(DdbObject *node)
{
    if (!node)
        return nullptr;
    return ddbGetObj(pl_toggle_marker(node->name));
}

// The object itself, or for a complement name its plain twin when that exists.
DdbObject *plainOf(DdbObject *obj)
{
    if (obj && isComplement(obj))
        if (DdbObject *twin = ddbGetObj(obj->name.substr(2)))
            return twin;
    return obj;
}

// The signal an argument holds.
DdbObject *argumentSignal(DdbObject *arg)
{
    return arg->children.empty() ? nullptr : arg->children.front();
}

// The argument through which `node` is driven: its first argument parent that
// stands under the LHS parameters of a netlist. A signal is the output of at
// most one primitive, whatever other primitives read it.
DdbObject *drivingArgument(DdbObject *node)
{
    for (DdbObject *p : node->parents)
        if (p->kind == DDB_ARGUMENT && obj_has_parent(p, DDB_LHS_PARAMS))
            return p;
    return nullptr;
}

// The driving argument of `node`, or of its plain twin when it has none.
DdbObject *drivingArgumentOrTwin(DdbObject *node)
{
    if (simModule.writing)
        if (auto it = simModule.driver.find(node); it != simModule.driver.end())
            return it->second;
    DdbObject *arg = drivingArgument(node);
    if (!arg && isComplement(node))
        if (DdbObject *twin = plainOf(node); twin != node)
            arg = drivingArgument(twin);
    if (simModule.writing)
        simModule.driver[node] = arg;
    return arg;
}

const std::string *primitiveType(DdbObject *netlist)
{
    DdbObject *prim = obj_first_child(netlist, DDB_PRIMITIVE);
    auto *spec = ddbSpec<DdbPrimitiveSpec>(prim);
    return spec ? &spec->type : nullptr;
}

bool isPinFeedback(const std::string &type)
{
    return type == "COIF" || type == "ROIF" || type == "TOIF";
}

// ------------------------------------------------------------- names, texts

std::string simName(DdbObject *obj)
{
    return pl_sim_name(obj, 0);
}

std::string hexId(DdbObject *obj)
{
    return pl_to_text(obj->id, 16);
}

// The value of a KVL number ("#" with a base letter B, D, H or O, "0X" and
// hexadecimal digits, or decimal digits) in decimal, the simulator's reading
// of a number being different (a leading 0 is octal there).
std::string decimalNumber(const std::string &text)
{
    unsigned base = 10;
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '#') {
        switch (text[1] | 0x20) {
        case 'b':
            base = 2;
            break;
        case 'o':
            base = 8;
            break;
        case 'd':
            base = 10;
            break;
        case 'h':
            base = 16;
            break;
        default:
            return text;
        }
        i = 2;
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] | 0x20) == 'x') {
        base = 16;
        i = 2;
    }
    uint32_t value = 0;
    bool digits = false;
    for (; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            d = (c | 0x20) - 'a' + 10;
        else
            return text;
        value = value * base + d;
        digits = true;
    }
    return digits ? std::to_string(value) : text;
}

// A name as a leaf of an expression: numbers in decimal, every other object
// by its simulator name (never with a leading digit, which the simulator
// would read as a number).
std::string leafName(DdbObject *obj)
{
    if (obj->kind == DDB_NUMBER)
        return decimalNumber(obj->name);
    return simName(obj);
}

// Quotes a text for the simulator's string syntax: a double quote and a
// backslash get a backslash, line ends and tabs their escapes; every other
// byte stands for itself, so the string reads back as the text.
std::string quoted(std::string_view text)
{
    std::string q = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            q += "\\\"";
            break;
        case '\\':
            q += "\\\\";
            break;
        case '\n':
            q += "\\n";
            break;
        case '\r':
            q += "\\r";
            break;
        case '\t':
            q += "\\t";
            break;
        default:
            q += c;
            break;
        }
    }
    return q + "\"";
}

// The name a trace shows: the object's name without the complement marker.
std::string displayName(DdbObject *obj)
{
    return isComplement(obj) ? obj->name.substr(2) : obj->name;
}

// ` "NAME" ` when the simulator name differs from the object's name.
std::string traceLabel(DdbObject *obj)
{
    if (simName(obj) == obj->name)
        return "";
    return quoted(displayName(obj)) + " ";
}

std::string indent(const SimWriter &w)
{
    return std::string(static_cast<size_t>(w.level), ' ');
}

void print(SimWriter &w, const std::string &line)
{
    w.out += line;
    w.out += '\n';
}

// ------------------------------------------------------------------ vectors

// The members of the vector `v`, as its VECTOR statement lists them.
std::vector<DdbObject *> vectorMembers(DdbObject *v)
{
    DdbObject *plain = plainOf(v);
    for (DdbObject *p : plain->parents)
        if (p->kind == DDB_SIM_STATEMENT && !p->children.empty() && p->children.front() == plain)
            if (auto *spec = ddbSpec<DdbStatementSpec>(p); spec && spec->kind == SIM_VECTOR)
                return {p->children.begin() + 1, p->children.end()};
    return {};
}

// The number of members of the vector `v`.
int vectorWidth(DdbObject *v)
{
    return static_cast<int>(vectorMembers(v).size());
}

// The bits of the vector `v` whose pins show the design's level
// complemented: its members declared active low. The simulator's group of
// the members' pins reads the last member as bit 0; its value and this mask
// joined by exclusive or give the value the design names, as a reference to
// an active-low pin outside a vector reads its pin complemented.
uint32_t vectorFlips(DdbObject *v)
{
    DdbObject *plain = plainOf(v);
    if (auto it = simModule.flips.find(plain); simModule.writing && it != simModule.flips.end())
        return it->second;
    std::vector<DdbObject *> members = vectorMembers(plain);
    uint32_t flips = 0;
    for (size_t i = 0; i < members.size() && i < 32; i++)
        if (!kvl_is_active_high(members[i]->name))
            flips |= uint32_t{1} << (members.size() - 1 - i);
    if (simModule.writing)
        simModule.flips[plain] = flips;
    return flips;
}

std::string hexWord(uint32_t value)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", value);
    return hex;
}

// How a statement reads the vector `v`: its group, with the bits of its
// active-low members turned to the design's levels.
std::string vectorValue(DdbObject *v)
{
    uint32_t flips = vectorFlips(v);
    std::string group = "@" + simName(v);
    return flips ? "(" + group + " :+: " + hexWord(flips) + ")" : group;
}

// The constant to write into the group of vector `v` for the design's
// value `value`, in the writer's six-digit form.
std::string vectorConstant(DdbObject *v, uint32_t value)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%06x", value ^ vectorFlips(v));
    return hex;
}

// --------------------------------------------------------------- expressions

struct ExprLine {
    SimWriter &w;
    std::string text; // the line being built
    std::string pad;  // where a continued line starts
};

// Appends a separator. After " || " the line always ends; after another one
// it ends when it has grown to 72 characters. Either way the break comes after
// the operator, where the simulator's grammar allows a newline.
void emitSeparator(ExprLine &e, const std::string &sep)
{
    if (sep.empty())
        return;
    bool full = e.text.size() + sep.size() >= 72;
    e.text += sep;
    if (sep == " || ") {
        print(e.w, e.text);
        e.text = e.pad;
    } else if (full) {
        print(e.w, e.text);
        e.text = std::string(12, ' ');
    }
}

void beforeOperand(ExprLine &e, const std::string &sep)
{
    if (!e.text.empty() && e.text.back() != ' ' && e.text.back() != '(')
        emitSeparator(e, sep);
}

const char *operatorText(int code)
{
    switch (code) {
    case OP_AND:
        return " && ";
    case OP_OR:
        return " || ";
    case OP_EQ:
        return " == ";
    case OP_XOR:
        return " :+: ";
    case OP_NEQ:
        return " != ";
    case OP_LT:
        return " < ";
    case OP_GE:
        return " >= ";
    case OP_LE:
        return " <= ";
    case OP_GT:
        return " > ";
    default:
        return " && ";
    }
}

void writeExpr(ExprLine &e, DdbObject *obj, const std::string &sep)
{
    beforeOperand(e, sep);
    if (obj->kind == DDB_OPERATOR) {
        auto *spec = ddbSpec<DdbOperatorSpec>(obj);
        if (spec && spec->invert)
            e.text += "!";
        e.text += "(";
        std::string opSep = operatorText(spec ? spec->code : static_cast<int16_t>(OP_AND));
        for (DdbObject *operand : obj->children)
            writeExpr(e, operand, opSep);
        e.text += ")";
        return;
    }
    if (isComplement(obj))
        e.text += "!";
    e.text += sim_is_vector(obj) ? vectorValue(obj) : leafName(obj);
}

// Writes `prefix` followed by the expression `expr` and `suffix`; continued
// lines start at `pad`.
void writeExprLine(SimWriter &w, const std::string &prefix, DdbObject *expr, const std::string &pad,
                   const std::string &suffix)
{
    ExprLine e{w, prefix, pad};
    if (expr)
        writeExpr(e, expr, "");
    e.text += suffix;
    print(w, e.text);
}

// ------------------------------------------------------------------ netlists

[[noreturn]] void fatal(MsgChecked<std::string> def, const std::string &arg)
{
    pl_report(def, PL_FATAL, MODULE, arg);
    pl_fatal_exit(MODULE); // the reporter has ended the run; never reached
}

// The leaves of an equation: every signal node reached through operators,
// each simulator name once (names compared with case, as the simulator
// compares them).
void collectLeaves(DdbObject *obj, std::vector<std::string> &leaves)
{
    if (obj->kind == DDB_OPERATOR) {
        for (DdbObject *operand : obj->children)
            collectLeaves(operand, leaves);
        return;
    }
    if (obj->kind != DDB_NODE)
        return;
    std::string name = simName(obj);
    for (const std::string &l : leaves)
        if (l == name)
            return;
    leaves.push_back(name);
}

std::string joinNames(const std::vector<std::string> &names)
{
    std::string s;
    for (const std::string &n : names) {
        if (!s.empty())
            s += ",";
        s += n;
    }
    return s;
}

struct NetlistParts {
    const PrimitiveDef *row = nullptr;
    DdbObject *out1 = nullptr;
    DdbObject *out2 = nullptr;
    std::vector<DdbObject *> inputs;
};

// Checks a netlist's shape and finds its primitive row, outputs and inputs.
NetlistParts netlistParts(DdbObject *netlist)
{
    NetlistParts np;
    DdbObject *lhs = obj_first_child(netlist, DDB_LHS_PARAMS);
    DdbObject *rhs = obj_first_child(netlist, DDB_RHS_PARAMS);
    const std::string *type = primitiveType(netlist);
    if (!lhs || !rhs || !type)
        fatal(MSG_SIM_BAD_NETLIST, netlist->name);
    np.row = find_primitive(*type);
    if (!np.row || np.row->type < 1 || np.row->type > 45 || (np.row->type >= 4 && np.row->type <= 17))
        fatal(MSG_SIM_BAD_PRIMITIVE, *type);
    std::vector<DdbObject *> outs = obj_children_of_kind(lhs, DDB_ARGUMENT);
    if (outs.size() < static_cast<size_t>(np.row->outputs))
        fatal(MSG_SIM_BAD_NETLIST, netlist->name);
    np.out1 = argumentSignal(outs[0]);
    if (np.row->outputs == 2)
        np.out2 = argumentSignal(outs[1]);
    if (!np.out1 || (np.row->outputs == 2 && !np.out2))
        fatal(MSG_SIM_BAD_NETLIST, netlist->name);
    std::vector<DdbObject *> ins = obj_children_of_kind(rhs, DDB_ARGUMENT);
    for (int i = 0; i < np.row->inputs; i++) {
        DdbObject *sig = i < static_cast<int>(ins.size()) ? argumentSignal(ins[i]) : nullptr;
        if (!sig || sig->name == "@PRMDEF")
            fatal(MSG_SIM_UNCONNECTED, simName(np.out1));
        np.inputs.push_back(sig);
    }
    return np;
}

bool isMacrocell(const PrimitiveDef *row)
{
    return row->type >= 18 && row->type <= 42;
}

// The registers and latches whose only output is their pin, each with the
// model of the same cell that keeps its state in a storage output of its
// own. The pin alone cannot hold the state: while the output enable is
// unknown the pin is unknown, yet the register keeps its level (a preload
// loads it, a later enable shows it). So these cells are simulated by the
// storage model, the storage in a signal the writer names.
struct StorageModel {
    const char *cell;
    const char *model;
};
constexpr StorageModel STORAGE_MODELS[] = {
    {"RONF", "RORF"}, {"LONF", "LOLF"}, {"JONF", "JOJF"}, {"SONF", "SOSF"}, {"TONF", "TOTF"},
};

// The storage model that simulates a cell of type `type`, or null when the
// cell's own model keeps its state.
const char *storageModel(std::string_view type)
{
    for (const StorageModel &m : STORAGE_MODELS)
        if (type == m.cell)
            return m.model;
    return nullptr;
}

// The signal that holds the state of a cell simulated by its storage model.
std::string storageSignal(DdbObject *netlist)
{
    return "st." + hexId(netlist);
}

// The conversion flags of the design's part (0 without a part, or for a
// part the parts database does not know).
int partConversionFlags()
{
    DdbObject *dec = ddbGetObj("@NDEC");
    const DdbPartSpec *spec = dec ? ddbSpec<DdbPartSpec>(obj_first_child(dec, DDB_PART)) : nullptr;
    const char *text = spec && !spec->device.empty() ? mpf_conv_flags(spec->device) : nullptr;
    return text ? std::atoi(text) : 0;
}

// The mode constant of a macrocell (see the model library): the data input's
// complement; for a register or latch with a reset or set, the level these
// give, as the signal is declared: a reset sets the signal to 0, so an output
// declared active low goes high; and a set that the part takes at the clock
// edge.
int macrocellMode(const SimWriter &w, const NetlistParts &np)
{
    int mode = 0;
    DdbObject *first = np.inputs[0];
    if (!hasChildren(first) && hasChildren(complementOf(first)))
        mode |= MODE_DATA_COMPLEMENTED;
    bool clocked = false, resetOrSet = false, set = false;
    for (size_t i = 0; i < np.inputs.size(); i++) {
        uint16_t flags = np.row->inFlags[i];
        bool used = np.inputs[i]->name != "GND";
        clocked = clocked || (flags & (PF_STORAGE_CTRL | PF_EDGE)) == (PF_STORAGE_CTRL | PF_EDGE);
        resetOrSet = resetOrSet || (used && (flags & (PF_RESET | PF_SET)));
        set = set || (used && (flags & PF_SET));
    }
    if (resetOrSet && !kvl_is_active_high(np.out1->name))
        mode |= MODE_OUTPUT_LOW;
    if (set && clocked && (w.partFlags & CONV_EDGE_SET))
        mode |= MODE_EDGE_SET;
    return mode;
}

// The process that calls the primitive's model. A macrocell always gets its
// mode constant first, written GND for 0 and VCC for 1, so that every call
// of a model has one arity.
void writePrimitiveProcess(SimWriter &w, DdbObject *netlist, const NetlistParts &np)
{
    std::vector<std::string> sens;
    for (DdbObject *in : np.inputs) {
        std::string n = simName(in);
        bool seen = false;
        for (const std::string &s : sens)
            seen = seen || s == n;
        if (!seen)
            sens.push_back(n);
    }
    const char *storage = storageModel(np.row->name);
    std::string t = ";\nprocess net." + hexId(netlist) + " ( " + joinNames(sens) + ") {\n";
    t += "   " + std::string(storage ? storage : np.row->name) + "(";
    if (isMacrocell(np.row)) {
        int mode = macrocellMode(w, np);
        t += mode == 0 ? "GND," : mode == 1 ? "VCC," : std::to_string(mode) + ",";
    }
    for (size_t i = 0; i < np.inputs.size(); i++) {
        if (np.row->inFlags[i] & PF_STORAGE_CTRL)
            t += "&";
        t += simName(np.inputs[i]) + ",";
    }
    t += "&" + simName(np.out1);
    if (isPinFeedback(np.row->name))
        t += ".int";
    if (np.out2)
        t += ",&" + simName(np.out2);
    if (storage)
        t += ",&" + storageSignal(netlist);
    t += ")\n}\n";
    print(w, t);
}

// The process that evaluates the equations on the primitive's inputs.
void writeEquationProcess(SimWriter &w, DdbObject *netlist, const NetlistParts &np)
{
    std::vector<std::string> leaves;
    bool any = false;
    for (DdbObject *in : np.inputs)
        for (DdbObject *node : {in, complementOf(in)})
            if (hasChildren(node)) {
                any = true;
                for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                    collectLeaves(*it, leaves);
            }
    if (!any)
        return;
    if (leaves.empty())
        leaves.push_back("VCC");
    print(w, ";\nprocess eq." + hexId(netlist) + " (" + joinNames(leaves) + ") {\n");
    for (size_t i = 0; i < np.inputs.size(); i++)
        for (DdbObject *node : {np.inputs[i], complementOf(np.inputs[i])}) {
            if (!hasChildren(node))
                continue;
            std::string prefix = "    " + simName(node) + " := ";
            if (i > 0 && isComplement(node))
                prefix += "!";
            writeExprLine(w, prefix, obj_newest_child(node), std::string(prefix.size(), ' '), "");
        }
    print(w, "}\n");
}

// The pin of a pin-feedback cell: the cell's side and the outside meet in
// the pin model, and the feedback reads the pin.
void writePinProcess(SimWriter &w, DdbObject *netlist, const NetlistParts &np)
{
    std::string q = simName(np.out1);
    std::string t = ";\nprocess io." + hexId(netlist) + " ( " + q + ".int," + q + ".ext ) {\n";
    t += "   INP.IO(&" + q + ".int,&" + q + ".ext,&" + q + ")\n";
    t += "   " + simName(np.out2) + " := " + q + "\n}\n";
    print(w, t);
}

void writeNetlist(SimWriter &w, DdbObject *netlist)
{
    if (netlist->children.size() == 2)
        fatal(MSG_SIM_BAD_NETLIST, netlist->name);
    NetlistParts np = netlistParts(netlist);
    writePrimitiveProcess(w, netlist, np);
    writeEquationProcess(w, netlist, np);
    if (isPinFeedback(np.row->name) && np.out2)
        writePinProcess(w, netlist, np);
}

// ---------------------------------------------------------------- pin traces

void writePinTraces(SimWriter &w, DdbObject *decl)
{
    std::vector<DdbObject *> ionames = obj_children_of_kind(decl, DDB_IONAME);
    print(w, "");
    int n = 0;
    for (DdbObject *io : ionames) {
        DdbObject *node = obj_first_child(io, DDB_NODE);
        n++;
        if (!node)
            continue;
        print(w, "trace &" + simName(node) + " " + traceLabel(node) +
                     std::to_string(simModule.traceCounter + n));
    }
    simModule.traceCounter += static_cast<int>(ionames.size()) + 1;
}

// ------------------------------------------------------------------ commands

void writeStatements(SimWriter &w, DdbObject *parent);

std::string vectorMark(DdbObject *obj)
{
    return sim_is_vector(obj) ? "@" : "";
}

// The operands of a statement: the children that are not nested statements.
std::vector<DdbObject *> operands(DdbObject *stmt)
{
    std::vector<DdbObject *> list;
    for (DdbObject *c : stmt->children)
        if (c->kind != DDB_SIM_STATEMENT)
            list.push_back(c);
    return list;
}

void nested(SimWriter &w, DdbObject *stmt)
{
    w.level++;
    writeStatements(w, stmt);
    w.level--;
}

void writeVector(SimWriter &w, DdbObject *stmt)
{
    std::vector<DdbObject *> ops = operands(stmt);
    if (ops.empty())
        return;
    DdbObject *v = ops[0];
    if (static_cast<int>(ops.size()) - 1 > SIM_VECTOR_MAX_MEMBERS) {
        pl_report(MSG_SIM_VECTOR_TOO_WIDE, PL_FATAL, MODULE, displayName(v), SIM_VECTOR_MAX_MEMBERS);
        pl_fatal_exit(MODULE);
    }
    std::string line = indent(w) + simName(v) + " := [ ";
    for (size_t i = 1; i < ops.size(); i++)
        line += (i > 1 ? ", &" : "&") + simName(ops[i]);
    print(w, line + " ]");
    print(w,
          indent(w) + "trace &" + simName(v) + " " + traceLabel(v) + std::to_string(sim_next_trace_number()));
}

// The cell whose pin side (its first output) a signal is: its netlist and
// output arguments; no netlist when the signal is no cell's first output.
struct PinCell {
    DdbObject *netlist = nullptr;
    std::vector<DdbObject *> outputs;
};

PinCell pinCell(DdbObject *node)
{
    DdbObject *arg = drivingArgumentOrTwin(node);
    DdbObject *params = obj_first_parent(arg, DDB_LHS_PARAMS);
    if (!params)
        return {};
    std::vector<DdbObject *> outs = obj_children_of_kind(params, DDB_ARGUMENT);
    if (outs.empty() || outs[0] != arg)
        return {};
    return {obj_first_parent(params, DDB_NETLIST), outs};
}

// The storage signal of a cell that a storage model simulates, else "".
std::string storageOf(const PinCell &cell)
{
    const std::string *type = cell.netlist ? primitiveType(cell.netlist) : nullptr;
    return type && storageModel(*type) ? storageSignal(cell.netlist) : "";
}

// A SETF that writes the pin of a register or latch simulated by its storage
// model writes its state, as it does where the pin itself holds the state:
// the storage takes the level the pin was given.
void writeStorageCopies(SimWriter &w, DdbObject *target)
{
    std::vector<DdbObject *> pins = sim_is_vector(target) ? vectorMembers(target) : std::vector{target};
    for (DdbObject *pin : pins)
        if (std::string st = storageOf(pinCell(pin)); !st.empty())
            print(w, indent(w) + st + " := " + sim_target_name(pin, true));
}

void writeSetf(SimWriter &w, DdbObject *stmt)
{
    for (DdbObject *c : operands(stmt)) {
        if (c->kind == DDB_VAR_ASSIGNMENT) {
            if (c->children.empty())
                continue;
            DdbObject *t = c->children.front();
            // A variable given its own value ("V := V") is one link in the
            // database: the target is also the expression.
            DdbObject *e = c->children.size() > 1 ? c->children[1] : t;
            std::string prefix = indent(w) + vectorMark(t) + sim_target_name(t, true) + " := ";
            uint32_t flips = sim_is_vector(t) ? vectorFlips(t) : 0;
            if (flips)
                prefix += "(";
            writeExprLine(w, prefix, e, std::string(prefix.size(), ' '),
                          flips ? ") :+: " + hexWord(flips) : std::string());
            writeStorageCopies(w, t);
            continue;
        }
        bool vec = sim_is_vector(c);
        std::string value = vec ? vectorConstant(c, isComplement(c) ? 0 : 0xffffff)
                                : (isComplement(c) ? "GND" : "VCC");
        print(w, indent(w) + vectorMark(c) + sim_target_name(c, true) + " := " + value);
        writeStorageCopies(w, c);
    }
    print(w, indent(w) + "simulate");
}

void writeClockf(SimWriter &w, DdbObject *stmt)
{
    std::string line = indent(w);
    for (DdbObject *c : operands(stmt)) {
        std::string t = sim_target_name(c, true);
        line += vectorMark(c) + t + " := !" + vectorMark(c) + t + " ";
    }
    line += "simulate ";
    print(w, line);
    print(w, line);
}

// A check compares a vector with the all-ones value of its own width.
void writeCheck(SimWriter &w, DdbObject *stmt)
{
    for (DdbObject *c : operands(stmt)) {
        bool low = isComplement(c);
        std::string value;
        if (sim_is_vector(c)) {
            int width = vectorWidth(c);
            uint32_t ones = width >= 32 ? 0xffffffffu : (1u << width) - 1;
            uint32_t flips = vectorFlips(c);
            value = low ? (flips ? hexWord(flips) : "0x000000") : hexWord(ones ^ flips);
        } else {
            value = low ? "GND" : "VCC";
        }
        std::string name = simName(c);
        print(w, indent(w) + "if ( " + vectorMark(c) + name + " != " + value +
                     " ) { message \"INFO SIM: Warning " + name + " is not logic " + (low ? "0" : "1") +
                     "\\n\" simulate } ");
    }
}

void writeFor(SimWriter &w, DdbObject *stmt)
{
    SimForLoop loop = sim_for_loop(stmt);
    if (!loop.variable)
        return;
    std::string from = loop.from ? leafName(loop.from) : "0";
    std::string to = loop.to ? leafName(loop.to) : "0";
    print(w, indent(w) + "for " + simName(loop.variable) + " := " + from + " to " + to + " {");
    nested(w, stmt);
    print(w, "");
    print(w, indent(w) + "}");
}

// While and if: the condition, then the nested statements as a block. The
// block's closing line is returned unprinted, so that an else can join it:
// the simulator takes an if's else only on the same line.
std::string writeConditional(SimWriter &w, DdbObject *stmt, const char *word)
{
    std::vector<DdbObject *> ops = operands(stmt);
    std::string prefix = indent(w) + word + " ( ";
    writeExprLine(w, prefix, ops.empty() ? nullptr : ops[0],
                  std::string(static_cast<size_t>(w.level) + 6, ' '), " ) {");
    nested(w, stmt);
    print(w, "");
    return indent(w) + "}";
}

// PRELOAD: the levels go into the outputs and the storage they show, then a
// preload step. An assignment enables its target, but a preload leaves the
// output enable to the cell, whose model does not run again when its inputs
// stay as they are: a disabled output is disabled again after it.
void writePreload(SimWriter &w, DdbObject *stmt)
{
    for (DdbObject *c : operands(stmt)) {
        const char *value = isComplement(c) ? "GND" : "VCC";
        std::string target = sim_target_name(c, false);
        std::string assign = target + " := " + value;
        print(w, indent(w) + "if (  isdisabled(  &" + target + " ) ) { " + assign + "  disable &" + target +
                     " } else " + assign);
        PinCell cell = pinCell(c);
        if (cell.outputs.size() >= 2) {
            if (DdbObject *f = argumentSignal(cell.outputs[1]))
                print(w, indent(w) + simName(f) + " := " + value);
        } else if (std::string st = storageOf(cell); !st.empty()) {
            print(w, indent(w) + st + " := " + value);
        }
    }
    print(w, indent(w) + "preload");
}

// TRACE_ON: opens the trace file, writes the column header (the signals'
// names downwards, one character a row) and defines the print procedure that
// the simulator calls after every step.
void writeTraceOn(SimWriter &w, DdbObject *stmt)
{
    std::vector<DdbObject *> sigs = operands(stmt);
    print(w, indent(w) + "create " + quoted(w.traceFile) + ", trf.fd");
    print(w, "");
    size_t longest = 0;
    for (DdbObject *s : sigs)
        longest = std::max(longest, s->name.size());
    for (size_t k = 0; k < longest; k++) {
        std::string row;
        for (DdbObject *s : sigs)
            row += k < s->name.size() ? s->name[k] : ' ';
        row += '\n';
        print(w, indent(w) + "write trf.fd, " + quoted(row) + " ");
    }
    print(w, "write trf.fd, " + quoted(std::string(sigs.size(), '-') + "\n"));
    // The procedure is a definition, which the simulator takes only at the
    // top level: inside a block it goes before the enclosing statement.
    SimWriter proc;
    print(proc, "");
    print(proc, indent(proc) + "proc print( ) { ");
    std::string in1 = indent(proc) + " ";
    for (DdbObject *s : sigs) {
        std::string n = simName(s);
        print(proc, in1 + "if (  isenabled(  &" + n + " ) ) " + "if (  isunknown(  &" + n +
                        " ) )  write trf.fd, \"X\" else write trf.fd, \"%x\", " +
                        (isComplement(s) ? "!" : "") + (sim_is_vector(s) ? vectorValue(s) : n) +
                        " else write trf.fd, \"Z\"");
    }
    print(proc, in1 + "write trf.fd, \"\\n\"");
    print(proc, indent(proc) + "}");
    if (w.level == 0) {
        w.out += proc.out;
    } else {
        w.out.insert(w.topStart, proc.out);
        w.topStart += proc.out.size();
    }
    print(w, "");
    print(w, indent(w) + "interpose &print");
}

int statementKind(DdbObject *stmt)
{
    auto *spec = ddbSpec<DdbStatementSpec>(stmt);
    return spec ? spec->kind : -1;
}

void writeStatements(SimWriter &w, DdbObject *parent)
{
    std::vector<DdbObject *> stmts = obj_children_of_kind(parent, DDB_SIM_STATEMENT);
    for (size_t i = 0; i < stmts.size(); i++) {
        DdbObject *s = stmts[i];
        if (w.level == 0)
            w.topStart = w.out.size();
        print(w, "");
        switch (statementKind(s)) {
        case SIM_VECTOR:
            writeVector(w, s);
            break;
        case SIM_SETF:
            writeSetf(w, s);
            break;
        case SIM_CLOCKF:
            writeClockf(w, s);
            break;
        case SIM_CHECK:
            writeCheck(w, s);
            break;
        case SIM_FOR:
            writeFor(w, s);
            break;
        case SIM_WHILE:
            print(w, writeConditional(w, s, "while "));
            break;
        case SIM_PRELOAD:
            writePreload(w, s);
            break;
        case SIM_TRACE_ON:
            writeTraceOn(w, s);
            break;
        case SIM_TRACE_OFF:
            print(w, indent(w) + "close trf.fd interpose 0");
            break;
        case SIM_IF: {
            std::string closing = writeConditional(w, s, "if ");
            if (i + 1 < stmts.size() && statementKind(stmts[i + 1]) == SIM_ELSE) {
                print(w, closing + " else { ");
                nested(w, stmts[++i]);
                print(w, "");
                closing = indent(w) + "}";
            }
            print(w, closing);
            break;
        }
        default:
            break; // an else without its if has nothing to join
        }
    }
}

// ---------------------------------------------------------------- the file

// Writes `text` to `path` through auxiliary channel 1, in place of the
// file there (see ReplaceFile: a device or a pipe is written as it stands).
int writeProgramFile(const std::string &path, const std::string &text)
{
    ReplaceFile out(path);
    if (!out.stream() || !attach_msgchannel(CH_AUX1, out.stream()))
        return -1;
    int rc = fmsg_text(CH_AUX1, text);
    bool failed = msgchan_write_failures(CH_AUX1) != 0;
    detach_msgchannel(CH_AUX1);
    return rc == 0 && !failed && out.commit() == 0 ? 0 : -1;
}

} // namespace

int sim_has_section()
{
    return ddbGetObj("@NSIM") ? 1 : 0;
}

bool sim_is_vector(DdbObject *node)
{
    if (!node)
        return false;
    DdbObject *plain = plainOf(node);
    if (simModule.writing)
        if (auto it = simModule.isVector.find(plain); it != simModule.isVector.end())
            return it->second;
    bool vector = false;
    for (DdbObject *p : plain->parents)
        if (p->kind == DDB_SIM_STATEMENT && statementKind(p) == SIM_VECTOR && !p->children.empty() &&
            p->children.front() == plain) {
            vector = true;
            break;
        }
    if (simModule.writing)
        simModule.isVector[plain] = vector;
    return vector;
}

std::string sim_target_name(DdbObject *node, bool drive)
{
    std::string name = simName(node);
    DdbObject *arg = drivingArgumentOrTwin(node);
    if (!arg)
        return name;
    DdbObject *params = obj_first_parent(arg, DDB_LHS_PARAMS);
    std::vector<DdbObject *> outs = obj_children_of_kind(params, DDB_ARGUMENT);
    if (outs.empty() || outs[0] != arg)
        return name; // only the pin side of a cell has the two drivers
    for (DdbObject *netlist : params->parents)
        if (netlist->kind == DDB_NETLIST)
            if (const std::string *type = primitiveType(netlist); type && isPinFeedback(*type))
                return name + (drive ? ".ext" : ".int");
    return name;
}

int sim_next_trace_number()
{
    return simModule.traceCounter++;
}

void ddb_to_sim_reset()
{
    simModule.traceCounter = 0;
}

int ddb_to_sim(DdbObject *root, const std::string &baseName, SimWrite when)
{
    if (!root)
        return 0;
    DdbObject *simSection = ddbGetObj("@NSIM");
    if (when == SIM_IF_SECTION && !simSection)
        return 0;
    std::string fileName = set_ext(baseName, "sim");

    WritingScope scope;
    SimWriter w;
    w.partFlags = partConversionFlags();
    for (DdbObject *network : obj_children_of_kind(root, DDB_NETWORK))
        for (DdbObject *netlist : obj_children_of_kind(network, DDB_NETLIST))
            writeNetlist(w, netlist);
    for (DdbObject *decl : obj_children_of_kind(root, DDB_DECLARATION))
        for (DdbObject *d : decl->children)
            if (d->kind == DDB_INPUT || d->kind == DDB_OUTPUT)
                writePinTraces(w, d);
    if (simSection) {
        w.traceFile = set_ext(baseName, "trf");
        writeStatements(w, simSection);
    }
    w.out += SIM_PROGRAM_TRAILER;

    if (is_input_file(fileName)) {
        pl_report(MSG_SIM_IS_INPUT, PL_ERROR, MODULE, fileName);
        return MSG_SIM_IS_INPUT.number;
    }
    if (!may_write_design_text(fileName)) {
        pl_report(MSG_SIM_NOT_OURS, PL_ERROR, MODULE, fileName);
        return MSG_SIM_NOT_OURS.number;
    }
    if (writeProgramFile(fileName, w.out) != 0) {
        pl_report(MSG_SIM_CANNOT_WRITE, PL_ERROR, MODULE, fileName);
        return MSG_SIM_CANNOT_WRITE.number;
    }
    pl_report(MSG_SIM_FILE, PL_INFO, MODULE, fileName);
    return 0;
}
