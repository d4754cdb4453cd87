// cnvsem.cpp: pins to primitive netlists.
//
// Every pin declaration becomes a netlist under "@NNET": an input buffer
// ("INP", "RINP", "LINP") for an input, a macrocell named by its output and
// feedback codes for an output. The equations are then prepared for the
// netlists: XOR expanded to two levels, references to active-low pins turned
// to the pin's level, and references to pins turned to the internal signal
// that carries them (".INT", ".FB" or the cell's own output).
#include "kvlc/cnvsem.h"

#include <algorithm>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/reporter.h"
#include "ddb/objquery.h"
#include "kvlc/kvlsim.h"
#include "platform/ascii.h"
#include "support/msgdef.h"
#include "support/breakh.h"

inline constexpr MsgDef MSG_DISABLED_PIN_FEEDBACK{4312, "ss"};
inline constexpr MsgDef MSG_DISABLED_UNREAD{4380, "s"};
inline constexpr MsgDef MSG_NO_MACROCELL{-4346, "ss"};

static const char *const MODULE = "KVLSEM";

// ---- helpers shared with the default step ---------------------------------------

DdbObject *cnv_add_argument(DdbObject *params, const std::string &signal)
{
    DdbObject *arg = pl_new_node(params, pl_unique_name(), DDB_ARGUMENT);
    pl_new_signal(arg, signal, 0);
    return arg;
}

DdbObject *cnv_new_netlist(const char *primitive, DdbObject *&lhs, DdbObject *&rhs)
{
    DdbObject *net = pl_new_node(ddbGetObj("@NNET"), pl_unique_name(), DDB_NETLIST);
    lhs = pl_new_node(net, pl_unique_name(), DDB_LHS_PARAMS);
    pl_new_primitive(net, primitive);
    rhs = pl_new_node(net, pl_unique_name(), DDB_RHS_PARAMS);
    return net;
}

DdbObject *cnv_equation(const std::string &name, bool &inverted)
{
    DdbObject *equ = ddbGetObj("@NEQU");
    if (!equ)
        return nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        DdbObject *o = ddbGetObj(pass ? pl_complement_name(name) : name);
        if (o && o->kind == DDB_NODE && ddbHasRelative(o, equ, DDB_PARENTS) && !o->children.empty()) {
            inverted = pass == 1;
            return o;
        }
    }
    return nullptr;
}

int cnv_constant_value(DdbObject *e)
{
    bool inv = false;
    while (e && e->kind == DDB_OPERATOR && e->children.size() == 1) {
        const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
        if (!s || (s->code != OP_AND && s->code != OP_OR))
            return -1;
        inv ^= s->invert != 0;
        e = e->children[0];
    }
    if (!e || e->kind != DDB_NODE)
        return -1;
    int v = e->name == "VCC" ? 1 : e->name == "GND" ? 0 : -1;
    return v < 0 ? v : (inv ? 1 - v : v);
}

bool cnv_has_pin(const std::string &base)
{
    DdbObject *b = ddbGetObj(base);
    if (!b)
        return false;
    for (DdbObject *o : {b, ddbGetObj(pl_complement_name(base))})
        if (o)
            for (DdbObject *p : o->parents)
                if (p->kind == DDB_IONAME)
                    return true;
    return false;
}

bool cnv_is_single_output_cell(const PrimitiveDef *def)
{
    return def && def->outputs == 1 && (def->outFlags[0] & PF_ARRAY) &&
           !(def->outFlags[0] & PF_CTRL_BUFFER) && !(def->inFlags[0] & PF_DEVICE_PIN);
}

namespace {

// ---- input and output pins ------------------------------------------------------

bool ff_is(const std::string &ff, const char *letters)
{
    for (const char *p = letters; *p; ++p)
        if (ff.size() == 1 && upper_ascii(ff[0]) == *p)
            return true;
    return false;
}

std::string attr(DdbObject *obj, const char *name)
{
    const char *v = ddbGetAttr(obj, name);
    return v ? v : "";
}

// The control argument of output X for extension `ext`: its equation (a
// constant is put in as the constant and its equation removed), else
// `dflt`.
std::string net_control_arg(const std::string &x, const std::string &ext, const char *dflt)
{
    std::string name = x + ext;
    bool inverted = false;
    DdbObject *eqn = cnv_equation(name, inverted);
    if (!eqn && (ext == ".CLKF" || ext == ".LE")) {
        name = x + (ext == ".CLKF" ? ".ACLK" : ".ALE");
        eqn = cnv_equation(name, inverted);
    }
    if (!eqn)
        return dflt;
    int v = cnv_constant_value(obj_newest_child(eqn));
    if (v >= 0) {
        ddbUnlink(eqn, ddbGetObj("@NEQU"));
        return (v ^ inverted) ? "VCC" : "GND";
    }
    return name;
}

// The logic argument number `i` (0 first) of output X with flip-flop type
// `ff`; an equation missing in both polarities becomes GND.
std::string net_logic_arg(int i, const std::string &x, const std::string &ff)
{
    std::string suffix = ff;
    if (ff_is(ff, "SR"))
        suffix = i == 0 ? "S" : "R";
    else if (ff_is(ff, "JK"))
        suffix = i == 0 ? "J" : "K";
    std::string name = x + "." + suffix;
    bool inverted = false;
    if (!cnv_equation(name, inverted)) {
        DdbObject *eqn = pl_new_node(ddbGetObj("@NEQU"), name, DDB_NODE);
        pl_new_signal(eqn, "GND", 0);
    }
    return name;
}

void net_input_pin(DdbObject *decl, const std::string &x)
{
    std::string io = attr(decl, "io_type");
    const char *prim = io == "REGISTERED" ? "RINP" : io == "LATCHED" ? "LINP" : "INP";
    DdbObject *lhs, *rhs;
    cnv_new_netlist(prim, lhs, rhs);
    cnv_add_argument(lhs, x + ".INT");
    cnv_add_argument(rhs, x);
    if (io == "REGISTERED") {
        cnv_add_argument(rhs, net_control_arg(x, ".CLKF", "@PRMDEF"));
        cnv_add_argument(rhs, net_control_arg(x, ".RSTF", "@PRMDEF"));
        cnv_add_argument(rhs, net_control_arg(x, ".SETF", "@PRMDEF"));
    } else if (io == "LATCHED") {
        cnv_add_argument(rhs, net_control_arg(x, ".LE", "VCC"));
    }
}

std::string output_code(const std::string &io, const std::string &ff)
{
    if (io == "LATCHED")
        return "LO";
    if (io != "REGISTERED")
        return "CO";
    if (ff_is(ff, "D"))
        return "RO";
    if (ff_is(ff, "T"))
        return "TO";
    if (ff_is(ff, "SR"))
        return "SO";
    return "JO";
}

std::string feedback_code(const std::string &fbk, const std::string &ff)
{
    if (fbk == "PINFBK")
        return "IF";
    if (fbk == "CMBFBK")
        return "CF";
    if (fbk == "LATFBK")
        return "LF";
    if (ff_is(ff, "DC"))
        return "RF";
    if (ff_is(ff, "T"))
        return "TF";
    if (ff_is(ff, "SR"))
        return "SF";
    return "JF";
}

// The argument of input `i` of a macrocell for output X.
std::string macrocell_input(uint16_t flags, int &logic_index, const std::string &x, const std::string &ff)
{
    if ((flags & PF_STORAGE_CTRL) && (flags & PF_EDGE))
        return net_control_arg(x, ".CLKF", "@PRMDEF");
    if (flags & PF_RESET)
        return net_control_arg(x, ".RSTF", "@PRMDEF");
    if (flags & PF_SET)
        return net_control_arg(x, ".SETF", "@PRMDEF");
    if (flags & PF_OUTPUT_ENABLE)
        return net_control_arg(x, ".TRST", "@PRMDEF");
    if ((flags & PF_STORAGE_CTRL) && (flags & PF_LEVEL))
        return net_control_arg(x, ".LE", "VCC");
    return net_logic_arg(logic_index++, x, ff);
}

// An output pin whose enable is tied to GND: a buried cell when it feeds
// back through its register or latch; a warning otherwise.
void disabled_output(DdbObject *lhs, DdbObject *rhs, DdbObject *prim_obj, const PrimitiveDef *def,
                     const std::string &x, const std::string &io, bool used, const std::string &fb)
{
    DdbObject *oe = nullptr;
    for (int i = 0; i < def->inputs && i < static_cast<int>(rhs->children.size()); ++i)
        if (def->inFlags[i] & PF_OUTPUT_ENABLE)
            oe = rhs->children[i];
    DdbObject *sig = obj_newest_child(oe);
    if (!sig || sig->name != "GND")
        return;
    if (!used) {
        pl_report(MSG_DISABLED_UNREAD, PL_WARNING, MODULE, x);
        return;
    }
    if (fb == "IF") {
        pl_report(MSG_DISABLED_PIN_FEEDBACK, PL_WARNING, MODULE, x, io);
        return;
    }
    ddbUnlink(oe, rhs);
    ddbSetPrimitiveSpec(prim_obj, "NO" + fb);
    if (lhs->children.size() > 1)
        ddbUnlink(lhs->children[1], lhs);
}

bool net_output_pin(DdbObject *decl, const std::string &x)
{
    std::string io = attr(decl, "io_type");
    std::string ff = attr(decl, "ff_type");
    std::string fbk = attr(decl, "fbk_type");
    if (fbk.empty())
        fbk = io == "REGISTERED" ? "REGFBK" : io == "LATCHED" ? "LATFBK" : "PINFBK";
    bool used = kvl_is_used(x) || kvl_is_used(x + ".FB");
    std::string fb = used ? feedback_code(fbk, ff) : "NF";
    std::string name = output_code(io, ff) + fb;
    const PrimitiveDef *def = find_primitive(name);
    if (!def) {
        pl_report(MSG_NO_MACROCELL, PL_ERROR, MODULE, x, name);
        return false;
    }
    DdbObject *lhs, *rhs;
    DdbObject *net = cnv_new_netlist(name.c_str(), lhs, rhs);
    cnv_add_argument(lhs, x);
    if (used)
        cnv_add_argument(lhs, x + ".FB");
    int logic_index = 0;
    for (int i = 0; i < def->inputs; ++i)
        cnv_add_argument(rhs, macrocell_input(def->inFlags[i], logic_index, x, ff));
    disabled_output(lhs, rhs, obj_first_child(net, DDB_PRIMITIVE), def, x, io, used, fb);
    return true;
}

// ---- references in the simulation statements ------------------------------------

// What the mapping of the references finds out once per signal node: a
// design reads the same pins in many product terms and statements. Nothing
// is reclaimed during the phase, so a node met again is the same node; a
// node found for it and deleted in the meantime is made again by its name.
struct RefMemo {
    std::unordered_map<const DdbObject *, DdbObject *> twin;     // null: the reference is active high
    std::unordered_map<const DdbObject *, DdbObject *> internal; // the signal that carries the reference
    std::unordered_map<const DdbObject *, DdbObject *> single;   // null: no single-output cell
    std::unordered_map<const DdbObject *, bool> state;           // the reference names a state
};

// The node remembered for `sig` in one of the memo's tables: made by `make`
// the first time, and again when the node made was deleted since; null
// when `make` found none to make.
template <class Make>
DdbObject *remembered(std::unordered_map<const DdbObject *, DdbObject *> &table, DdbObject *sig, Make make)
{
    auto [it, fresh] = table.try_emplace(sig, nullptr);
    if (fresh || (it->second && it->second->deleted))
        it->second = make();
    return it->second;
}

// The complement twin that stands for a reference to an active-low pin, or
// null for an active-high one.
DdbObject *active_low_twin(RefMemo &memo, DdbObject *sig)
{
    return remembered(memo.twin, sig, [sig]() -> DdbObject * {
        if (kvl_is_active_high(sig->name))
            return nullptr;
        return pl_new_node(nullptr, pl_complement_name(sig->name), DDB_NODE);
    });
}

// True when a reference names a state: the mapping changes only the
// statements, never the state assignments, and a state named by thousands
// of statements has thousands of parents to scan.
bool is_state_node(RefMemo &memo, DdbObject *sig)
{
    auto [it, fresh] = memo.state.try_emplace(sig, false);
    if (!fresh)
        return it->second;
    DdbObject *base = ddbGetObj(kvl_base_name(sig->name));
    if (!base)
        return false;
    for (DdbObject *p : base->parents)
        if (p->kind == DDB_STATE_ASSIGNMENT) {
            it->second = true;
            break;
        }
    return it->second;
}

// The base-name signal of a reference to the output of a single-output
// cell, with the reference's polarity; "" when it is no such reference.
std::string single_output_name(DdbObject *sig)
{
    std::string base = kvl_base_name(sig->name);
    DdbObject *net = kvl_find_netlist(ddbGetObj("@NNET"), base, 3);
    if (!cnv_is_single_output_cell(obj_netlist_primitive(net)))
        return "";
    return ddbIsComplementName(sig->name) ? "@!" + base : base;
}

// The node of a single-output cell's output that a reference names, or null.
DdbObject *single_output_signal(RefMemo &memo, DdbObject *sig)
{
    return remembered(memo.single, sig, [sig]() -> DdbObject * {
        std::string name = single_output_name(sig);
        return name.empty() ? nullptr : pl_new_node(nullptr, name, DDB_NODE);
    });
}

// The signal a plain reference stands for: an active-low pin's complement
// twin (its level), then a single-output cell's output for its feedback
// name.
DdbObject *ref_target(RefMemo &memo, DdbObject *sig)
{
    DdbObject *twin = active_low_twin(memo, sig);
    DdbObject *at = twin ? twin : sig;
    DdbObject *single = single_output_signal(memo, at);
    return single ? single : at;
}

// The references under one parent on their way to the signals they stand
// for. Each signal child of the parent is either one the walk has placed
// (done) or a reference still as written; the two must not be confused,
// since a reference and its complement twin (Y * /Y) stand for each other.
struct RefWalk {
    DdbObject *parent;
    RefMemo &memo;
    std::vector<const DdbObject *> done;

    bool placed(const DdbObject *sig) const { return std::find(done.begin(), done.end(), sig) != done.end(); }
    bool holds(DdbObject *sig) const { return ddbHasRelative(parent, sig, DDB_CHILDREN) != 0; }
    // True when `sig` stands under the parent as a reference not yet mapped.
    bool waiting(DdbObject *sig) const { return holds(sig) && !placed(sig); }
};

// Maps the reference `sig`, a child of the walk's parent, in its place. A
// reference still as written that stands where `sig` must go is mapped
// first, or, when the two stand for each other, they trade places. When
// the signal stands there placed already, `sig` was the same signal again
// and goes.
void map_ref(RefWalk &w, DdbObject *sig, size_t depth = 0)
{
    DdbObject *target = ref_target(w.memo, sig);
    if (target != sig && w.waiting(target) && depth < w.parent->children.size()) {
        if (ref_target(w.memo, target) == sig) {
            ddbSwapChildren(w.parent, sig, target);
            w.done.insert(w.done.end(), {sig, target});
            return;
        }
        map_ref(w, target, depth + 1);
    }
    if (target != sig && w.holds(target))
        ddbUnlink(sig, w.parent);
    else if (target != sig)
        ddbReplaceChild(w.parent, sig, target);
    w.done.push_back(target);
}

// Puts the signal a state's bit stands for before the state's reference
// `at`, unless it stands there placed already.
void place_bit(RefWalk &w, DdbObject *at, DdbObject *bit)
{
    DdbObject *target = ref_target(w.memo, bit);
    if (w.waiting(target))
        map_ref(w, target);
    if (!w.holds(target))
        ddbInsertChild(w.parent, at, target);
    w.done.push_back(target);
}

void map_sim_operands(DdbObject *obj, bool condition, RefMemo &memo);

// The literals of a state's encoding, in the order written.
std::vector<DdbObject *> state_literals(DdbObject *enc)
{
    std::vector<DdbObject *> bits;
    std::vector<DdbObject *> stack{enc};
    while (!stack.empty()) {
        DdbObject *e = stack.back();
        stack.pop_back();
        if (e->kind == DDB_NODE) {
            bits.push_back(e);
            continue;
        }
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it)
            stack.push_back(*it);
    }
    return bits;
}

// The encoding of the state a reference names, or null.
DdbObject *state_encoding(DdbObject *sig)
{
    return obj_newest_child(ddbGetObj(kvl_base_name(sig->name)));
}

// A state named in a statement: its encoding in conditions, its bits
// elsewhere.
void map_sim_state(RefWalk &w, DdbObject *sig, bool condition)
{
    bool inverted = ddbIsComplementName(sig->name);
    DdbObject *enc = state_encoding(sig);
    if (!enc)
        return;
    if (condition) {
        DdbObject *holder = pl_new_operator(nullptr, OP_AND, 0);
        DdbObject *copy = nrmexp_copy_expr(enc, holder, inverted ? 1 : 0);
        ddbReplaceChild(w.parent, sig, copy);
        ddbUnlink(copy, holder);
        ddbDeleteObj(holder);
        // The encoding names the state's bits as the design sees them: the
        // condition tests the pins' levels, as a bit written there would.
        if (copy->kind == DDB_OPERATOR)
            map_sim_operands(copy, condition, w.memo);
        else
            map_ref(w, copy);
        return;
    }
    for (DdbObject *b : state_literals(enc)) {
        DdbObject *bit = pl_new_node(nullptr, inverted ? pl_complement_name(b->name) : b->name, DDB_NODE);
        place_bit(w, sig, bit);
        if (bit->parents.empty())
            ddbDeleteObj(bit);
    }
    ddbUnlink(sig, w.parent);
}

// The references among a statement's operands, operators and assignments
// descended.
void map_sim_operands(DdbObject *obj, bool condition, RefMemo &memo)
{
    std::vector<DdbObject *> kids = obj->children;
    RefWalk w{obj, memo, {}};
    for (DdbObject *c : kids) {
        if (c->kind == DDB_OPERATOR || c->kind == DDB_VAR_ASSIGNMENT)
            map_sim_operands(c, condition, memo);
        else if (c->kind == DDB_NODE && c->name != "VCC" && c->name != "GND" && !c->deleted && w.waiting(c)) {
            if (is_state_node(memo, c))
                map_sim_state(w, c, condition);
            else
                map_ref(w, c);
        }
    }
}

// The signals that stand for one member of a vector: a state's bit signals
// (each as itself, whatever the encoding's polarity: a member is a bit of
// the value, never a literal), a single-output cell's output for its
// feedback name, or the member itself.
std::vector<DdbObject *> vector_member_signals(DdbObject *member, RefMemo &memo)
{
    if (!is_state_node(memo, member)) {
        DdbObject *single = single_output_signal(memo, member);
        return {single ? single : member};
    }
    std::vector<DdbObject *> bits;
    if (DdbObject *enc = state_encoding(member))
        for (DdbObject *b : state_literals(enc))
            bits.push_back(pl_new_node(nullptr, ddbIsComplementName(b->name) ? pl_toggle_marker(b->name) : b->name,
                                       DDB_NODE));
    return bits;
}

// The members of a VECTOR statement, polarity as written (the writer turns
// an active-low member's pin back to the design's level). Every member is
// one bit of the vector's value: a signal that two members come to stand
// for (through a state's bits or a feedback name) is refused, since the
// vector would be narrower than the one written.
bool map_vector_members(DdbObject *stmt, RefMemo &memo)
{
    std::vector<DdbObject *> kids = stmt->children;
    bool ok = true;
    for (DdbObject *member : kids) {
        if (member->kind != DDB_NODE)
            continue;
        std::vector<DdbObject *> sigs = vector_member_signals(member, memo);
        if (sigs.size() == 1 && sigs[0] == member)
            continue;
        for (DdbObject *sig : sigs) {
            if (ddbHasRelative(stmt, sig, DDB_CHILDREN)) {
                pl_report(MSG_KVL_VECTOR_REPEATED, PL_ERROR, MODULE, sig->name);
                ok = false;
            } else {
                ddbInsertChild(stmt, member, sig);
            }
        }
        ddbUnlink(member, stmt);
    }
    return ok;
}

bool map_sim_refs(DdbObject *parent, RefMemo &memo)
{
    bool ok = true;
    std::vector<DdbObject *> kids = parent->children;
    for (DdbObject *stmt : kids) {
        if (stmt->kind != DDB_SIM_STATEMENT)
            continue;
        const DdbStatementSpec *s = ddbSpec<DdbStatementSpec>(stmt);
        int kind = s ? s->kind : -1;
        if (kind == SIM_VECTOR)
            ok = map_vector_members(stmt, memo) && ok;
        else
            map_sim_operands(stmt, kind == SIM_WHILE || kind == SIM_IF, memo);
        ok = map_sim_refs(stmt, memo) && ok;
    }
    return ok;
}

// ---- equations --------------------------------------------------------------------

// The expression's top operator with a single operand gives way to it.
void lift_single_operand(DdbObject *eqn)
{
    DdbObject *top = obj_newest_child(eqn);
    while (top && top->kind == DDB_OPERATOR && top->children.size() == 1) {
        const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(top);
        if (!s || (s->code != OP_AND && s->code != OP_OR))
            return;
        DdbObject *only = top->children[0];
        if (s->invert)
            only = pl_negate(top, only);
        ddbReplaceChild(eqn, top, only);
        top = only;
    }
}

void map_active_low_refs(DdbObject *obj, RefMemo &memo)
{
    std::vector<DdbObject *> kids = obj->children;
    for (DdbObject *c : kids) {
        if (c->kind == DDB_OPERATOR) {
            map_active_low_refs(c, memo);
            continue;
        }
        if (c->kind != DDB_NODE)
            continue;
        DdbObject *twin = active_low_twin(memo, c);
        if (twin && !ddbHasRelative(obj, twin, DDB_CHILDREN))
            ddbReplaceChild(obj, c, twin);
    }
}

// The internal signal that carries a reference, with its polarity.
std::string internal_name(DdbObject *sig)
{
    if (const char *cached = ddbGetAttr(sig, "int_name"))
        return cached;
    bool inverted = ddbIsComplementName(sig->name);
    std::string base = kvl_base_name(sig->name);
    std::string name;
    DdbObject *net = kvl_find_netlist(ddbGetObj("@NNET"), base, 3);
    DdbObject *lhs = net ? obj_first_child(net, DDB_LHS_PARAMS) : nullptr;
    if (lhs && lhs->children.size() >= 2) {
        DdbObject *fb = obj_newest_child(lhs->children[1]);
        name = fb ? fb->name : "";
    } else if (net && cnv_is_single_output_cell(obj_netlist_primitive(net))) {
        name = base;
    } else if (!net && cnv_has_pin(base)) {
        name = base + ".INT";
    }
    if (name.empty())
        return sig->name;
    if (inverted)
        name = "@!" + name;
    pl_add_attr(sig, "int_name", name);
    return name;
}

// The node of the internal signal that carries a reference.
DdbObject *internal_signal(RefMemo &memo, DdbObject *sig)
{
    return remembered(memo.internal, sig, [sig] { return pl_new_node(nullptr, internal_name(sig), DDB_NODE); });
}

void map_internal_refs(DdbObject *obj, RefMemo &memo)
{
    std::vector<DdbObject *> kids = obj->children;
    for (DdbObject *c : kids) {
        if (c->kind == DDB_OPERATOR)
            map_internal_refs(c, memo);
        else if (c->kind == DDB_NODE && c->name != "VCC" && c->name != "GND")
            nrmexp_replace_operand(obj, c, internal_signal(memo, c));
    }
}

void prepare_equation(DdbObject *eqn, RefMemo &memo)
{
    if (DdbObject *top = obj_newest_child(eqn); top && top->kind == DDB_OPERATOR) {
        pl_expand_xor_ops(eqn, top);
        if (DdbObject *t = obj_newest_child(eqn); t && t->kind == DDB_OPERATOR)
            pl_flatten(t);
    }
    lift_single_operand(eqn);
    map_active_low_refs(eqn, memo);
    map_internal_refs(eqn, memo);
}

} // namespace

bool cnvsem(DdbObject *root)
{
    bool ok = true;
    DdbObject *inputs = ddbGetObj("@NINPUT");
    DdbObject *outputs = ddbGetObj("@NOUTPUT");
    DdbObject *dec = ddbGetObj("@NDEC");
    if (!ddbGetObj("@NNET") && root)
        pl_new_node(root, "@NNET", DDB_NETWORK);
    if (!ddbGetObj("@NEQU") && root)
        pl_new_node(root, "@NEQU", DDB_EQUATION);
    if (inputs && !outputs && dec)
        outputs = pl_new_node(dec, "@NOUTPUT", DDB_OUTPUT);
    if (inputs) {
        std::vector<DdbObject *> decls = inputs->children;
        for (DdbObject *decl : decls) {
            break_poll();
            if (decl->kind != DDB_IONAME)
                continue;
            DdbObject *sig = obj_newest_child(decl);
            if (!sig)
                continue;
            if (sig->name == "VCC" || sig->name == "GND") {
                ddbUnlink(decl, inputs);
                continue;
            }
            if (attr(decl, "output") != "output") {
                net_input_pin(decl, sig->name);
                continue;
            }
            if (!net_output_pin(decl, sig->name))
                ok = false;
            nrmexp_link(decl, outputs);
            ddbUnlink(decl, inputs);
        }
    }
    if (DdbObject *sim = ddbGetObj("@NSIM")) {
        RefMemo memo;
        ok = map_sim_refs(sim, memo) && ok;
    }
    if (DdbObject *equ = ddbGetObj("@NEQU")) {
        std::vector<DdbObject *> eqns = equ->children;
        RefMemo memo;
        for (DdbObject *q : eqns) {
            break_poll();
            if (q->kind == DDB_NODE)
                prepare_equation(q, memo);
        }
    }
    for (DdbObject *list : {inputs, outputs}) {
        if (!list)
            continue;
        for (DdbObject *decl : list->children)
            for (const char *a : {"output", "fbk_type", "ff_type", "io_type"})
                ddbDeleteAttr(decl, a);
    }
    return ok;
}
