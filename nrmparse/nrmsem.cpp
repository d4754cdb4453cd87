// nrmsem.cpp: the design checks of the NRM semantics, the merge of output
// cells and the J-K and S-R emulation.
//
// The checks look at every primitive (its output and input counts, the
// attributes of a ROM) and at every signal together with its complement
// twin: how many drivers it has, where it is declared, where it is used.
// Each rule is reported on its own, so that one run shows every fault.
#include "nrmparse/nrmsem.h"

#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/reporter.h"
#include "kvlc/ffemul.h"
#include "platform/ascii.h"
#include "support/args.h"

namespace {

// Checks a parsed NRM design and rewrites parts of it. nrmsem runs the device and option checks,
// then check_pin_counts over every netlist (with check_rom for ROM attributes), then
// check_signals. check_signals gathers ConnectionFacts for each signal and its complement twin
// through add_parent_fact and judges them in check_connections; every check runs even after one
// fails. Only a design that passes every check goes on to compress_primitives, which folds a
// buried cell into the CONF output cell it feeds. emulate_jk_sr adds D and T equations for each
// J-K and S-R netlist.
inline constexpr const char *MODULE = "NRMSEM";

// MSG_UNREAD, the only positive number, is the only message reported as a warning below; the
// letters match the count of string arguments each report passes.
inline constexpr MsgDef MSG_SEVERAL_DRIVERS{-4380, "s"};
inline constexpr MsgDef MSG_UNREAD{4380, "s"};
inline constexpr MsgDef MSG_UNDRIVEN_USE{-4381, "s"};
inline constexpr MsgDef MSG_UNDRIVEN_LOGIC{-4382, "s"};
inline constexpr MsgDef MSG_INPUT_TO_LOGIC{-4383, "ss"};
inline constexpr MsgDef MSG_OUTPUT_COUNT{-4384, "s"};
inline constexpr MsgDef MSG_INPUT_COUNT{-4385, "s"};
inline constexpr MsgDef MSG_UNDECLARED_OUTPUT{-4386, "ss"};
inline constexpr MsgDef MSG_UNDECLARED_INPUT{-4387, "ss"};
inline constexpr MsgDef MSG_LOOP{-4388, "s"};
inline constexpr MsgDef MSG_INPUT_TWICE{-4389, "s"};
inline constexpr MsgDef MSG_OUTPUT_TWICE{-4390, "s"};
inline constexpr MsgDef MSG_EQUATION_OUTPUT{-4391, "s"};
inline constexpr MsgDef MSG_INPUT_UNBUFFERED{-4392, "s"};
inline constexpr MsgDef MSG_ROM_LOAD_WIDE{-4393, "ss"};
inline constexpr MsgDef MSG_ROM_LEN_SMALL{-4394, "ss"};
inline constexpr MsgDef MSG_ROM_WORD_SMALL{-4395, "ss"};
inline constexpr MsgDef MSG_ROM_LEN_NAN{-4396, "ss"};
inline constexpr MsgDef MSG_ROM_WORD_NAN{-4397, "ss"};
inline constexpr MsgDef MSG_ROM_NO_LEN{-4398, "s"};
inline constexpr MsgDef MSG_ROM_NO_WORD{-4399, "s"};
inline constexpr MsgDef MSG_ROM_LOAD_NAN{-4400, "ss"};
inline constexpr MsgDef MSG_ROM_LOAD_COUNT{-4401, "ss"};
inline constexpr MsgDef MSG_ILLEGAL_NAME{-4403, "ss"};
inline constexpr MsgDef MSG_STORE_REFUSED{-4354, "s"};

// Only this type gets check_rom's attribute checks, while any primitive flagged PF_ROM takes its
// pin counts from its attributes.
constexpr int TYPE_ROM = 46;
// Depth at which find_equation_loop gives up and reports a loop, which also bounds its recursion.
constexpr int LOOP_DEPTH = 100;

std::string plain(const std::string &name)
{
    return pl_display_name(name, PL_NAME_BARE);
}

std::vector<DdbObject *> netlists()
{
    // Without an @NNET object there are no netlists to check or rewrite.
    DdbObject *net = ddbGetObj("@NNET");
    return net ? obj_children_of_kind(net, DDB_NETLIST) : std::vector<DdbObject *>{};
}

size_t argument_count(DdbObject *netlist, int side)
{
    // side is DDB_LHS_PARAMS for outputs or DDB_RHS_PARAMS for inputs; a netlist lacking that list
    // counts zero arguments.
    DdbObject *params = obj_first_child(netlist, side);
    return params ? obj_children_of_kind(params, DDB_ARGUMENT).size() : 0;
}

// ---- pin counts and ROM attributes ---------------------------------------

// A number attribute read with its radix ("0x" hexadecimal, a leading 0
// octal). Gives false when it is not a number.
bool attr_number(const char *text, long &value)
{
    // num_syntax reports the radix it recognised and text_to_num uses it; a null text, as from an
    // absent attribute, is no number.
    int radix = 0;
    if (!text || !num_syntax(text, radix))
        return false;
    value = text_to_num(text, radix);
    return true;
}

// Each failure reports its own message: missing, not a number, or not positive. Only a value of at
// least 1 gives true.
bool rom_size_attr(DdbObject *prim, const char *type, const char *name, MsgChecked<const char *> missing,
                   MsgChecked<const char *, const char *> nan, MsgChecked<const char *, const char *> small,
                   long &value)
{
    const char *text = ddbGetAttr(prim, name);
    if (!text) {
        pl_report(missing, PL_ERROR, MODULE, type);
        return false;
    }
    if (!attr_number(text, value)) {
        pl_report(nan, PL_ERROR, MODULE, type, text);
        return false;
    }
    if (value <= 0) {
        pl_report(small, PL_ERROR, MODULE, type, text);
        return false;
    }
    return true;
}

// Number of binary digits: 5 gives 3, 8 gives 4, and zero or any negative value gives 0.
int bit_length(long value)
{
    int bits = 0;
    for (; value > 0; value >>= 1)
        ++bits;
    return bits;
}

bool check_rom(DdbObject *prim, const char *type)
{
    long word = 0, len = 0;
    // word is checked before len and the first failure ends the check, so one ROM yields at most
    // one size message.
    if (!rom_size_attr(prim, type, "word", MSG_ROM_NO_WORD, MSG_ROM_WORD_NAN, MSG_ROM_WORD_SMALL, word) ||
        !rom_size_attr(prim, type, "len", MSG_ROM_NO_LEN, MSG_ROM_LEN_NAN, MSG_ROM_LEN_SMALL, len))
        return false;
    const char *load = ddbGetAttr(prim, "load");
    // A ROM with no load attribute has no contents to check.
    if (!load)
        return true;
    std::string text = load, value;
    long count = 0;
    // Closes one load value. An empty token, from two separators in a row or a trailing one, is
    // skipped and not counted. With word 2, the value 3 has bit length 2 and passes, while 4 has 3
    // and is too wide.
    auto take = [&]() {
        if (value.empty())
            return true;
        long v = 0;
        if (!attr_number(value.c_str(), v)) {
            pl_report(MSG_ROM_LOAD_NAN, PL_ERROR, MODULE, type, value.c_str());
            return false;
        }
        if (v < 0 || bit_length(v) > word) {
            pl_report(MSG_ROM_LOAD_WIDE, PL_ERROR, MODULE, type, value.c_str());
            return false;
        }
        ++count;
        value.clear();
        return true;
    };
    // Commas and whitespace both separate values, so a load of 1,2 3 holds three values.
    for (char c : text) {
        if (c == ',' || is_space_tab_cr_lf(c)) {
            if (!take())
                return false;
        } else {
            value += c;
        }
    }
    // The last value has no separator after it and is closed here.
    if (!take())
        return false;
    // The count must equal len exactly: with len 3, a load of 1,2 fails even though every value
    // fits.
    if (count != len) {
        pl_report(MSG_ROM_LOAD_COUNT, PL_ERROR, MODULE, type, load);
        return false;
    }
    return true;
}

// The counts a netlist must have: a ROM by its attributes, a gate from 1 to
// the table's count, any other primitive exactly the table's.
bool check_pin_counts()
{
    bool ok = true;
    for (DdbObject *netlist : netlists()) {
        // A netlist whose primitive is not in the table, or which has no primitive object, is
        // skipped without a message.
        const PrimitiveDef *def = obj_netlist_primitive(netlist);
        DdbObject *prim = obj_first_child(netlist, DDB_PRIMITIVE);
        if (!def || !prim)
            continue;
        long outputs = def->outputs, inputs = def->inputs;
        // The range rule is taken from the first input's flags only and applies to outputs as well
        // as inputs.
        bool ranged = def->inFlags[0] & PF_GATE_INPUT;
        if (def->inFlags[0] & PF_ROM) {
            // A failed attribute check still lets the counts below be checked.
            if (def->type == TYPE_ROM && !check_rom(prim, def->name))
                ok = false;
            // An attribute that is absent or no number expects none.
            outputs = 0;
            // Outputs follow the word attribute and inputs the bit length of len, replacing the
            // table's counts.
            attr_number(ddbGetAttr(prim, "word"), outputs);
            long len = 0;
            attr_number(ddbGetAttr(prim, "len"), len);
            inputs = bit_length(len);
        }
        long n_out = static_cast<long>(argument_count(netlist, DDB_LHS_PARAMS));
        long n_in = static_cast<long>(argument_count(netlist, DDB_RHS_PARAMS));
        if (ranged ? (n_out < 1 || n_out > outputs) : n_out != outputs) {
            pl_report(MSG_OUTPUT_COUNT, PL_ERROR, MODULE, def->name);
            ok = false;
        }
        if (ranged ? (n_in < 1 || n_in > inputs) : n_in != inputs) {
            pl_report(MSG_INPUT_COUNT, PL_ERROR, MODULE, def->name);
            ok = false;
        }
    }
    return ok;
}

// ---- connections ---------------------------------------------------------

// What is known of one signal and its complement twin.
struct ConnectionFacts {
    // Equation targets add their child count; logic-side netlist outputs and buried-cell outputs
    // add one each.
    int drivers = 0;
    // Pin-side outputs are counted apart, so one pin driver plus one logic driver is not reported
    // as several drivers.
    int pin_drivers = 0;
    // IONAME entries of the signal and its twin together, in any declaration list.
    int declarations = 0;
    // Driven by a single-output logic primitive, even from a pin position.
    bool buried_output = false;
    bool logic_driver = false;
    bool feeds_pin_input = false;
    bool feeds_logic_input = false;
    bool used_in_equation = false;
    bool equation_target = false;
    bool declared_input = false;
    bool declared_output = false;
    // The primitive of the last argument seen, named in the input and output declaration messages.
    const PrimitiveDef *last_primitive = nullptr;
};

// The position (from 1) of every argument in its parameter list, indexed
// once per list, so that a primitive with a great many arguments is looked
// at in one pass rather than once per argument.
struct PositionIndex {
    // Parameter-list child to its position from 1.
    std::unordered_map<const DdbObject *, int> positions;
    std::set<const DdbObject *> indexed; // parameter lists already indexed
};

// Gives 0 when there is no list or arg is not in it. The first query on a list records every
// child's position, so later queries on it are single lookups.
int argument_position(PositionIndex &index, DdbObject *arg, DdbObject *params)
{
    if (!params)
        return 0;
    if (index.indexed.insert(params).second)
        for (size_t i = 0; i < params->children.size(); i++)
            index.positions.emplace(params->children[i], static_cast<int>(i) + 1);
    auto at = index.positions.find(arg);
    return at == index.positions.end() ? 0 : at->second;
}

const char *last_type(const ConnectionFacts &f)
{
    // Empty when no argument of the signal reached a known primitive.
    return f.last_primitive ? f.last_primitive->name : "";
}

// One parent of `obj` (the signal or its twin).
bool add_parent_fact(ConnectionFacts &f, PositionIndex &index, DdbObject *obj, DdbObject *parent)
{
    bool ok = true;
    switch (parent->kind) {
    case DDB_ARGUMENT: {
        // An argument under a LHS parameter list is an output; otherwise it is looked up under a
        // RHS list.
        DdbObject *params = obj_first_parent(parent, DDB_LHS_PARAMS);
        bool output = params != nullptr;
        if (!params)
            params = obj_first_parent(parent, DDB_RHS_PARAMS);
        DdbObject *netlist = params ? obj_first_parent(params, DDB_NETLIST) : nullptr;
        const PrimitiveDef *def = obj_netlist_primitive(netlist);
        // An argument whose netlist or primitive is not found adds no fact.
        if (!def)
            break;
        f.last_primitive = def;
        int pos = argument_position(index, parent, params);
        bool pin = nrm_pin_side(def, output, pos);
        // A buried cell's output counts as a logic driver, so its name must then pass the
        // logic-name test.
        if (output && nrm_single_output_logic(def)) {
            f.buried_output = true;
            ++f.drivers;
            pin = false;
        } else if (output && pin) {
            ++f.pin_drivers;
        } else if (output) {
            f.logic_driver = true;
            ++f.drivers;
        } else if (pin) {
            f.feeds_pin_input = true;
        } else {
            f.feeds_logic_input = true;
        }
        // Every logic-side connection needs a name nrm_logic_name accepts, and each offending
        // connection reports on its own.
        if (!pin && !nrm_logic_name(obj->name)) {
            pl_report(MSG_ILLEGAL_NAME, PL_ERROR, MODULE, plain(obj->name), def->name);
            ok = false;
        }
        break;
    }
    case DDB_EQUATION:
        // A target with two children counts two drivers and is reported as driven several times.
        f.drivers += obj->childCount;
        f.logic_driver = true;
        f.equation_target = true;
        break;
    case DDB_OPERATOR:
    case DDB_NODE: {
        // An operator is climbed to its equation root, and a use counts only when that root is a
        // node under an equation.
        DdbObject *top = parent->kind == DDB_OPERATOR ? nrmexp_equation_root(parent) : parent;
        if (top && top->kind == DDB_NODE && obj_has_parent(top, DDB_EQUATION))
            f.used_in_equation = true;
        break;
    }
    case DDB_IONAME: {
        ++f.declarations;
        // An entry in the list named @NINPUT is an input; any other list, or none, counts as an
        // output.
        DdbObject *list = obj_first_parent(parent, DDB_INPUT);
        if (list && list->name == "@NINPUT")
            f.declared_input = true;
        else
            f.declared_output = true;
        break;
    }
    default:
        break;
    }
    return ok;
}

bool collect_connections(DdbObject *sig, ConnectionFacts &f, PositionIndex &index)
{
    // VCC and GND count as driven once and gather no other facts, so no later rule fires for them.
    if (sig->name == "VCC" || sig->name == "GND") {
        f.drivers = 1;
        return true;
    }
    // @PRMDEF gathers no facts at all.
    if (sig->name == "@PRMDEF")
        return true;
    bool ok = true;
    // The twin's name has the complement marker toggled. Facts of both go into one record, so a
    // driver of one and a use of the other are seen together.
    DdbObject *twin = ddbGetObj(pl_toggle_marker(sig->name));
    for (DdbObject *obj : {sig, twin}) {
        if (!obj)
            continue;
        std::vector<DdbObject *> parents = obj->parents;
        for (DdbObject *p : parents)
            ok = add_parent_fact(f, index, obj, p) && ok;
    }
    return ok;
}

// True when target `t` stands, through any chain of equations, in its own
// expression. A search deeper than the limit counts as a loop.
bool find_equation_loop(DdbObject *t)
{
    // Reaching either t or its twin as a parent closes the loop.
    DdbObject *twin = ddbGetObj(pl_toggle_marker(t->name));
    std::set<DdbObject *> clear; // searched without reaching t
    // Walks upward through parents, following only nodes and operators; a node also contributes
    // its twin's parents.
    std::function<bool(DdbObject *, int)> search = [&](DdbObject *cur, int depth) {
        if (depth > LOOP_DEPTH)
            return true;
        std::vector<DdbObject *> from{cur};
        if (cur->kind == DDB_NODE)
            if (DdbObject *tw = ddbGetObj(pl_toggle_marker(cur->name)))
                from.push_back(tw);
        for (DdbObject *o : from) {
            for (DdbObject *p : o->parents) {
                if (p == t || p == twin)
                    return true;
                // clear records nodes and operators already searched without reaching t, so a
                // shared subexpression is searched only once.
                if ((p->kind == DDB_NODE || p->kind == DDB_OPERATOR) && !clear.count(p)) {
                    if (search(p, depth + 1))
                        return true;
                    clear.insert(p);
                }
            }
        }
        return false;
    };
    return search(t, 0);
}

bool check_connections(DdbObject *sig, PositionIndex &index)
{
    ConnectionFacts f;
    bool ok = collect_connections(sig, f, index);
    std::string name = plain(sig->name);
    std::string type = last_type(f);
    // Errors are counted before the rules, so the result can tell whether any rule raised one.
    int before = static_cast<int>(pl_error_count());
    // These three are exclusive. Several drivers come first, then an undriven signal read by an
    // equation, then an undriven one feeding logic that is not a declared input.
    if (f.drivers > 1 || f.pin_drivers > 1)
        pl_report(MSG_SEVERAL_DRIVERS, PL_ERROR, MODULE, name);
    else if (f.drivers == 0 && f.used_in_equation)
        pl_report(MSG_UNDRIVEN_USE, PL_ERROR, MODULE, name);
    else if (f.drivers == 0 && f.feeds_logic_input && !f.declared_input)
        pl_report(MSG_UNDRIVEN_LOGIC, PL_ERROR, MODULE, name);
    // Logic output that neither an equation nor a logic input reads.
    if (f.logic_driver && !f.used_in_equation && !f.feeds_logic_input)
        pl_report(MSG_UNREAD, PL_WARNING, MODULE, name);
    if (f.equation_target && find_equation_loop(sig))
        pl_report(MSG_LOOP, PL_ERROR, MODULE, name);
    // With two or more declarations, input-twice wins if any of them was an input.
    if (f.declarations > 1) {
        if (f.declared_input)
            pl_report(MSG_INPUT_TWICE, PL_ERROR, MODULE, name);
        else
            pl_report(MSG_OUTPUT_TWICE, PL_ERROR, MODULE, name);
    }
    // A declared input read by logic must also reach a pin-side input. When it feeds a logic input
    // directly, a second message names the primitive.
    if ((f.used_in_equation || f.feeds_logic_input) && f.declared_input && !f.feeds_pin_input) {
        pl_report(MSG_INPUT_UNBUFFERED, PL_ERROR, MODULE, name);
        if (f.feeds_logic_input)
            pl_report(MSG_INPUT_TO_LOGIC, PL_ERROR, MODULE, name, type);
    }
    // An equation may target a declared output only when a buried cell also drives it.
    if (f.equation_target && f.declared_output && !f.buried_output)
        pl_report(MSG_EQUATION_OUTPUT, PL_ERROR, MODULE, name);
    if (f.feeds_pin_input && !f.declared_input)
        pl_report(MSG_UNDECLARED_INPUT, PL_ERROR, MODULE, name, type);
    if (f.buried_output && !f.declared_output)
        pl_report(MSG_UNDECLARED_OUTPUT, PL_ERROR, MODULE, name, type);
    // False for an illegal name or for any error raised by the rules above.
    return ok && pl_error_count() == before;
}

bool check_signals()
{
    std::vector<DdbObject *> signals;
    ddbForEachObj([&](DdbObjectId, DdbObject *obj) {
        // A complement node whose plain name exists is left out, so each pair is checked once from
        // its plain name. A complement without a plain twin is checked by itself.
        if (obj->kind == DDB_NODE && !(ddbIsComplementName(obj->name) && ddbGetObj(obj->name.substr(2))))
            signals.push_back(obj);
        return 0;
    });
    bool ok = true;
    // One index serves every signal, so each parameter list is indexed once per run.
    PositionIndex index;
    for (DdbObject *sig : signals)
        ok = check_connections(sig, index) && ok;
    return ok;
}

// ---- merging output cells ------------------------------------------------

struct CellMerge {
    const char *buried;
    const char *merged;
};

// Maps a buried-cell type to the output-cell type it becomes when merged; a type not listed is
// never merged.
const CellMerge cell_merges[] = {
    {"NOCF", "COCF"}, {"NOJF", "JOJF"}, {"NORF", "RORF"}, {"NOSF", "SOSF"}, {"NOTF", "TOTF"},
};

const char *merged_type(const std::string &buried)
{
    for (const CellMerge &m : cell_merges)
        if (buried == m.buried)
            return m.merged;
    return nullptr;
}

DdbObject *new_argument(DdbObject *params, DdbObject *signal)
{
    DdbObject *arg = pl_new_node(params, pl_unique_name(), DDB_ARGUMENT);
    nrmexp_link(signal, arg);
    return arg;
}

// The buried cell `driver` takes the place of the output cell `conf`: its
// output moves to a new feedback output behind the pin output of the
// CONF, and the CONF's output enable becomes its last input.
void merge_output_cell(DdbObject *net, DdbObject *conf, DdbObject *driver, const char *type)
{
    DdbObject *prim = obj_first_child(driver, DDB_PRIMITIVE);
    // A refused type change is reported as fatal under PARSLIB.
    if (ddbSetPrimitiveSpec(prim, type) != 0)
        pl_report(MSG_STORE_REFUSED, PL_FATAL, "PARSLIB", prim->name);
    DdbObject *lhs = obj_first_child(driver, DDB_LHS_PARAMS);
    DdbObject *rhs = obj_first_child(driver, DDB_RHS_PARAMS);
    DdbObject *conf_lhs = obj_first_child(conf, DDB_LHS_PARAMS);
    DdbObject *conf_rhs = obj_first_child(conf, DDB_RHS_PARAMS);
    // first is the driver's first output argument and moved the signal it most recently linked;
    // pin is the CONF's first output and enable its second input.
    DdbObject *first = nrmexp_child_at(lhs, 1);
    DdbObject *moved = obj_newest_child(first);
    DdbObject *pin = nrmexp_operand(conf_lhs, 1);
    DdbObject *enable = nrmexp_operand(conf_rhs, 2);
    // The signal becomes a new last output argument, and the first argument takes the CONF's pin
    // signal instead.
    new_argument(lhs, moved);
    nrmexp_link(pin, first);
    ddbUnlink(moved, first);
    // Only IONAME entries of the moved signal under @NOUTPUT that have no pin are unlinked; other
    // entries stay.
    for (DdbObject *p : std::vector<DdbObject *>(moved->parents)) {
        auto *spec = ddbSpec<DdbIonameSpec>(p);
        DdbObject *list = p->kind == DDB_IONAME ? obj_first_parent(p, DDB_OUTPUT) : nullptr;
        if (list && list->name == "@NOUTPUT" && (!spec || spec->pin.empty()))
            ddbUnlink(p, list);
    }
    // Without an enable, the driver gets no extra input.
    if (enable)
        new_argument(rhs, enable);
    // Unlinking the CONF from @NNET takes it out of the network.
    ddbUnlink(conf, net);
}

void compress_primitives()
{
    DdbObject *net = ddbGetObj("@NNET");
    // netlists() is taken once before the loop, so unlinking a CONF while merging does not disturb
    // the iteration.
    for (DdbObject *conf : netlists()) {
        if (nrmexp_primitive_name(conf) != "CONF")
            continue;
        DdbObject *input = nrmexp_operand(obj_first_child(conf, DDB_RHS_PARAMS), 1);
        // A CONF lacking its first input or its first output is left alone.
        if (!input || !nrmexp_operand(obj_first_child(conf, DDB_LHS_PARAMS), 1))
            continue;
        // Looks among the parents of the CONF's input for a netlist that drives it as an output.
        for (DdbObject *arg : std::vector<DdbObject *>(input->parents)) {
            if (arg->kind != DDB_ARGUMENT)
                continue;
            DdbObject *lhs = obj_first_parent(arg, DDB_LHS_PARAMS);
            DdbObject *driver = lhs ? obj_first_parent(lhs, DDB_NETLIST) : nullptr;
            const PrimitiveDef *def = obj_netlist_primitive(driver);
            if (!nrm_single_output_logic(def))
                continue;
            // A buried cell without an output-cell form of its own (a latch,
            // a ROM) stays as it is, and so does its output cell.
            if (const char *type = merged_type(def->name))
                merge_output_cell(net, conf, driver, type);
            // Stops at the first single-output logic driver, whether or not it was merged.
            break;
        }
    }
}

bool is_jk_sr_type(int type)
{
    return type == 23 || type == 24 || type == 28 || type == 31 || type == 38 || type == 39;
}

} // namespace

bool nrmsem(DdbObject *&root, bool compress)
{
    // Each check is called before &&, so a failing one does not stop the rest and one run shows
    // all their messages.
    bool ok = nrmexp_check_device(root, MODULE);
    ok = nrmexp_check_options(root, MODULE) && ok;
    ok = check_pin_counts() && ok;
    ok = check_signals() && ok;
    // The merge rewrites the network only for a design that passed every check.
    if (ok && compress)
        compress_primitives();
    if (!ok)
        root = nullptr;
    return ok;
}

void emulate_jk_sr(DdbObject *root)
{
    for (DdbObject *netlist : netlists()) {
        const PrimitiveDef *def = obj_netlist_primitive(netlist);
        if (!def || !is_jk_sr_type(def->type))
            continue;
        // A new equation object under root holds this flip-flop's emulation equations.
        DdbObject *equ = pl_new_node(root, "@NEQU", DDB_EQUATION);
        DdbObject *lhs = obj_first_child(netlist, DDB_LHS_PARAMS);
        DdbObject *rhs = obj_first_child(netlist, DDB_RHS_PARAMS);
        FfEmulNames names;
        // A flip-flop is skipped without both parameter lists or when make_ff_emul_names cannot
        // fill its names.
        if (!lhs || !rhs || !make_ff_emul_names(lhs, def->type, names))
            continue;
        // j is the first input and k the third; if either is missing, the flip-flop gets no
        // equations.
        DdbObject *j = nrmexp_operand(rhs, 1);
        DdbObject *k = nrmexp_operand(rhs, 3);
        if (!j || !k)
            continue;
        std::string fbk = names.feedback, nfbk = pl_complement_name(fbk);
        // The d equation takes the complement of k and the t equation k itself. Both use the
        // feedback name and its complement.
        add_ff_emul_equation(rhs, equ, names.d, j->name, nfbk, pl_complement_name(k->name), fbk);
        add_ff_emul_equation(rhs, equ, names.t, j->name, nfbk, k->name, fbk);
    }
}
