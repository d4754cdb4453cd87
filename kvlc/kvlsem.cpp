// kvlsem.cpp: the design checks of brisel.
//
// Runs after cnvsmsem, whether or not that succeeded: OPTIONS and the CHIP
// device, then each state machine, then the SIMULATION statements, then
// every signal and variable of the store. Every step runs; the result is
// false when any of them reported an error.
#include "kvlc/kvlsem.h"

#include <cstdlib>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "ddb/objquery.h"
#include "ddb/simfor.h"
#include "kvlc/cnvsem.h"
#include "kvlc/convert.h"
#include "kvlc/reduce.h"
#include "support/ctlpins.h"
#include "support/msgdef.h"
#include "support/partsdb.h"

inline constexpr MsgDef MSG_UNDECLARED_EXT{-4337, "ss"};
inline constexpr MsgDef MSG_UNDECLARED{-4338, "s"};
inline constexpr MsgDef MSG_TWO_PIN_DECLS{-4343, "s"};
inline constexpr MsgDef MSG_SEVERAL_DRIVERS{-4380, "s"};
inline constexpr MsgDef MSG_DEFAULTS_NO_OUTPUTS{-4466, ""};
inline constexpr MsgDef MSG_STATE_NO_TRANSITION{-4468, "s"};
inline constexpr MsgDef MSG_STATE_TRANSITIONS{-4469, "s"};
inline constexpr MsgDef MSG_BIT_AND_OUTPUT{-4470, "s"};
inline constexpr MsgDef MSG_MACHINE_SIGNAL_NO_PIN{-4475, "s"};
inline constexpr MsgDef MSG_SIM_UNDECLARED{-4447, "ss"};
inline constexpr MsgDef MSG_CONDITION_UNDEFINED{-4473, "s"};
inline constexpr MsgDef MSG_NOT_VECTOR_VAR{-4479, "ss"};
inline constexpr MsgDef MSG_VAR_FIRST_USE{-4489, "s"};
inline constexpr MsgDef MSG_SIM_SIGNAL{-4490, "ss"};
inline constexpr MsgDef MSG_PRELOAD_NOT_REG{-4491, "s"};
inline constexpr MsgDef MSG_SIM_BAD_OPERAND{-4492, "ss"};
inline constexpr MsgDef MSG_FOR_NO_VAR{-4493, "s"};
inline constexpr MsgDef MSG_FOR_NEGATIVE{-4494, "s"};
inline constexpr MsgDef MSG_FOR_BOUNDS{-4495, "s"};
inline constexpr MsgDef MSG_TRACE_OFF_ALONE{-4496, ""};
inline constexpr MsgDef MSG_TRACE_TWICE{-4497, "s"};
inline constexpr MsgDef MSG_VECTOR_SIZE{-4498, "ss"};
inline constexpr MsgDef MSG_VECTOR_LATE{-4499, "s"};
inline constexpr MsgDef MSG_SETF_TARGET{-4500, "s"};
inline constexpr MsgDef MSG_SETF_REGISTER{-4478, "s"};
inline constexpr MsgDef MSG_SETF_DRIVEN{-4477, "s"};
inline constexpr MsgDef MSG_OVERLAP{4307, "ssss"};
inline constexpr MsgDef MSG_TRACE_OPEN{4458, ""};

static const char *const MODULE = "KVLSEM";

// What one check run has seen.
struct KvlsemState {
    bool trace_on = false;     // a TRACE_ON was seen
    bool trace_off = false;    // a TRACE_OFF was seen
    bool past_vectors = false; // a statement other than VECTOR was seen
    bool ok = true;
    std::string device; // the CHIP line's device, whose test vectors the stimulus becomes; empty for none
    // Whether each signal node met in the statements is external: the
    // checks change nothing, and a design names its pins in thousands of
    // statements.
    std::unordered_map<const DdbObject *, bool> external;
    // Whether each output that a SETF sets is one the part always drives.
    std::unordered_map<const DdbObject *, bool> driven;
};

namespace {

template <class... A> void error(KvlsemState &st, MsgChecked<A...> def, const A &...args)
{
    pl_report(def, PL_ERROR, MODULE, args...);
    st.ok = false;
}

DdbObject *twin_of(DdbObject *obj)
{
    return ddbGetObj(pl_complement_name(obj->name));
}

// The true object of a node or variable: the plain twin of a complement name
// when it exists, else the object itself.
DdbObject *true_object(DdbObject *obj)
{
    if (!ddbIsComplementName(obj->name))
        return obj;
    DdbObject *t = ddbGetObj(obj->name.substr(2));
    return t ? t : obj;
}

bool is_constant(const std::string &name)
{
    return name == "VCC" || name == "GND";
}

// True when the base name of a signal has a pin declaration.
bool has_pin(const std::string &signal)
{
    DdbObject *base = ddbGetObj(kvl_base_name(signal));
    return base && (obj_has_parent(base, DDB_IONAME) || obj_has_parent(twin_of(base), DDB_IONAME));
}

// True when the signal names a state of a state machine.
bool is_state(const std::string &signal)
{
    DdbObject *base = ddbGetObj(kvl_base_name(signal));
    return base && (obj_has_parent(base, DDB_STATE_ASSIGNMENT) ||
                    obj_has_parent(twin_of(base), DDB_STATE_ASSIGNMENT));
}

bool is_external(KvlsemState &st, DdbObject *sig)
{
    auto [it, fresh] = st.external.try_emplace(sig, false);
    if (fresh)
        it->second = has_pin(sig->name) || is_state(sig->name);
    return it->second;
}
bool is_output(DdbObject *sig)
{
    return kvl_get_pin_attr(sig->name, "output") == "output";
}

int statement_kind(DdbObject *stmt)
{
    const DdbStatementSpec *s = ddbSpec<DdbStatementSpec>(stmt);
    return s ? s->kind : -1;
}

// The statement a parent of a variable stands for: the parent itself, or
// the loop for the assignment of a FOR's start, which holds the loop's
// variable.
DdbObject *user_statement(DdbObject *parent)
{
    if (parent->kind == DDB_VAR_ASSIGNMENT && !parent->parents.empty() &&
        statement_kind(parent->parents.front()) == SIM_FOR)
        return parent->parents.front();
    return parent;
}

// True when a variable (or its twin) is declared by a VECTOR statement.
// True when a VECTOR statement (or, with `loops`, a FOR statement too)
// gives the variable.
bool is_declared_variable(DdbObject *var, bool loops)
{
    for (DdbObject *v : {var, twin_of(var)}) {
        if (!v)
            continue;
        for (DdbObject *parent : v->parents) {
            DdbObject *p = user_statement(parent);
            int kind = p->kind == DDB_SIM_STATEMENT ? statement_kind(p) : -1;
            if (kind == SIM_VECTOR || (loops && kind == SIM_FOR))
                return true;
        }
    }
    return false;
}

bool is_vector_variable(DdbObject *var)
{
    return is_declared_variable(var, false);
}

// A variable that neither VECTOR nor FOR gives is a name the design never
// declared; the variable check reports it once (check_variable), so the
// statements leave it alone.
bool is_undeclared_variable(DdbObject *obj)
{
    return obj->kind == DDB_VARIABLE && !is_declared_variable(obj, true);
}

// ---- state machines ---------------------------------------------------------

// The state an action belongs to, by the base name of its first child.
std::string action_state_name(DdbObject *action)
{
    return action->children.empty() ? std::string() : kvl_base_name(action->children.front()->name);
}

std::vector<DdbObject *> actions_of(DdbObject *machine, int list_kind)
{
    std::vector<DdbObject *> out;
    for (DdbObject *list : obj_children_of_kind(machine, list_kind))
        for (DdbObject *a : obj_children_of_kind(list, DDB_TRANSITION_ACTION))
            out.push_back(a);
    return out;
}

void check_machine(KvlsemState &st, DdbObject *machine)
{
    bool default_outputs = false;
    for (DdbObject *def : obj_children_of_kind(machine, DDB_SM_GLOBAL)) {
        const DdbSmGlobalSpec *s = ddbSpec<DdbSmGlobalSpec>(def);
        if (s && (s->code == SM_DEFAULT_OUTPUT || s->code == SM_DONT_CARE_OUTPUT))
            default_outputs = true;
    }
    if (default_outputs && actions_of(machine, DDB_SM_OUTPUT_LIST).empty())
        error(st, MSG_DEFAULTS_NO_OUTPUTS);

    std::unordered_map<std::string, int> transitions; // by the state's name
    for (DdbObject *a : actions_of(machine, DDB_STATE_TRANSITION))
        ++transitions[action_state_name(a)];
    for (DdbObject *assign : obj_children_of_kind(machine, DDB_STATE_ASSIGNMENT))
        for (DdbObject *state : obj_children_of_kind(assign, DDB_NODE)) {
            auto found = transitions.find(state->name);
            int n = found == transitions.end() ? 0 : found->second;
            if (n == 0)
                error(st, MSG_STATE_NO_TRANSITION, state->name);
            else if (n > 1)
                error(st, MSG_STATE_TRANSITIONS, state->name);
        }
}

// ---- simulation statements ------------------------------------------------------

const char *statement_word(int kind)
{
    static const char *const words[] = {"VECTOR",  "SETF",     "CLOCKF",    "CHECK", "FOR", "WHILE",
                                        "PRELOAD", "TRACE_ON", "TRACE_OFF", "IF",    "ELSE"};
    return kind >= 0 && kind <= SIM_ELSE ? words[kind] : "?";
}

const char *const EXTERNAL = "external pin or state name";

// The operands of a statement: signals, variables and numbers, operators
// descended; variable assignments and inner statements are left out.
void operands(DdbObject *obj, std::vector<DdbObject *> &out)
{
    for (DdbObject *c : obj->children) {
        if (c->kind == DDB_OPERATOR)
            operands(c, out);
        else if (c->kind == DDB_NODE || c->kind == DDB_VARIABLE || c->kind == DDB_NUMBER)
            out.push_back(c);
    }
}

// Signals must be external; variables must be vector variables.
void check_plain_operands(KvlsemState &st, const char *word, const std::vector<DdbObject *> &ops)
{
    for (DdbObject *o : ops) {
        if (o->kind == DDB_NODE && !is_constant(o->name) && !is_external(st, o))
            error(st, MSG_SIM_SIGNAL, word, EXTERNAL);
        else if (o->kind == DDB_VARIABLE && !is_vector_variable(o) && !is_undeclared_variable(o))
            error(st, MSG_NOT_VECTOR_VAR, word, pl_display_name(o->name, PL_NAME_SLASH));
    }
}

long decimal_bound(DdbObject *number)
{
    if (!number)
        return 0;
    const std::string &t = number->name;
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i >= t.size())
        return 0;
    for (size_t j = i; j < t.size(); ++j)
        if (t[j] < '0' || t[j] > '9')
            return 0;
    return std::strtol(t.c_str(), nullptr, 10);
}

void check_vector(KvlsemState &st, DdbObject *stmt)
{
    DdbObject *var = obj_first_child(stmt, DDB_VARIABLE);
    std::string name = var ? var->name : std::string();
    if (st.past_vectors)
        error(st, MSG_VECTOR_LATE, name);
    int members = 0;
    for (DdbObject *c : stmt->children) {
        if (c == var)
            continue;
        ++members;
        if (c->kind != DDB_NODE)
            error(st, MSG_SIM_BAD_OPERAND, "VECTOR", c->name);
        else if (!is_external(st, c))
            error(st, MSG_SIM_SIGNAL, "VECTOR", EXTERNAL);
    }
    if (members > 24)
        error(st, MSG_VECTOR_SIZE, "24", name);
}

bool is_register_pin(DdbObject *sig)
{
    return is_output(sig) && kvl_get_pin_attr(sig->name, "io_type") == "REGISTERED";
}

// The members of a vector variable, from its VECTOR statement.
std::vector<DdbObject *> vector_members(DdbObject *var)
{
    for (DdbObject *v : {var, twin_of(var)})
        for (DdbObject *p : v ? v->parents : std::vector<DdbObject *>{})
            if (p->kind == DDB_SIM_STATEMENT && statement_kind(p) == SIM_VECTOR && !p->children.empty() &&
                p->children.front() == v)
                return {p->children.begin() + 1, p->children.end()};
    return {};
}

// The pin text of a signal's declaration, or "".
std::string pin_text(DdbObject *sig)
{
    DdbObject *base = ddbGetObj(kvl_base_name(sig->name));
    for (DdbObject *o : {base, base ? twin_of(base) : nullptr}) {
        const DdbIonameSpec *s = ddbSpec<DdbIonameSpec>(obj_first_parent(o, DDB_IONAME));
        if (s)
            return s->pin;
    }
    return "";
}

// True when the part always drives a combinatorial or latched output's pin:
// its enable equation is constant true, or the design writes none and the
// part's default enable is always on. That default is on where the device
// has no dedicated enable pin for the cell; where it has one, a
// combinatorial cell still has an enable term of its own, which the device
// conversion leaves always on.
bool always_driven(KvlsemState &st, DdbObject *sig)
{
    auto [it, fresh] = st.driven.try_emplace(sig, false);
    if (!fresh)
        return it->second;
    std::string io = kvl_get_pin_attr(sig->name, "io_type");
    if (!is_output(sig) || (io != "COMBINATORIAL" && io != "LATCHED"))
        return false;
    bool inverted = false;
    if (DdbObject *enable = cnv_equation(kvl_base_name(sig->name) + ".TRST", inverted)) {
        int v = cnv_constant_value(obj_newest_child(enable));
        return it->second = v >= 0 && (v == 1) != inverted;
    }
    ControlPins pins;
    device_control_pins(st.device, pin_text(sig), pins);
    const char *conv = mpf_conv_flags(st.device);
    bool converted = io == "COMBINATORIAL" && conv && (std::strtol(conv, nullptr, 10) & CONV_OUTPUT_ENABLE);
    return it->second = pins.output_enable == "VCC" || converted;
}

// On a design for a device the stimulus becomes the part's test vectors.
// The part changes a register only at a clock, a reset, a preset or a
// preload, and drives an output whose enable is always on from its equation
// or its latch: a SETF that sets either, by name or as a member of a
// vector, would write vectors the programmed part fails. A pin whose enable
// can turn its driver off may be driven by the stimulus; without a device a
// SETF may set any output as the simulation's own stimulus.
void check_setf_outputs(KvlsemState &st, DdbObject *stmt)
{
    if (st.device.empty())
        return;
    std::vector<DdbObject *> set;
    for (DdbObject *c : stmt->children)
        if (c->kind == DDB_NODE || c->kind == DDB_VARIABLE)
            set.push_back(c);
        else if (c->kind == DDB_VAR_ASSIGNMENT && !c->children.empty())
            set.push_back(c->children.front());
    for (DdbObject *o : set) {
        std::vector<DdbObject *> sigs =
            o->kind == DDB_VARIABLE ? vector_members(o) : std::vector<DdbObject *>{o};
        for (DdbObject *sig : sigs) {
            if (sig->kind != DDB_NODE)
                continue;
            if (is_register_pin(sig)) {
                error(st, MSG_SETF_REGISTER, pl_display_name(sig->name, PL_NAME_BARE));
                break;
            }
            if (always_driven(st, sig)) {
                error(st, MSG_SETF_DRIVEN, pl_display_name(sig->name, PL_NAME_BARE));
                break;
            }
        }
    }
}

void check_setf(KvlsemState &st, DdbObject *stmt)
{
    std::vector<DdbObject *> ops;
    operands(stmt, ops);
    check_plain_operands(st, "SETF", ops);
    for (DdbObject *assign : obj_children_of_kind(stmt, DDB_VAR_ASSIGNMENT)) {
        if (assign->children.empty())
            continue;
        DdbObject *target = assign->children.front();
        if ((target->kind != DDB_VARIABLE || !is_vector_variable(target)) && !is_undeclared_variable(target))
            error(st, MSG_SETF_TARGET, pl_display_name(target->name, PL_NAME_SLASH));
        std::vector<DdbObject *> rhs;
        for (size_t i = 1; i < assign->children.size(); ++i) {
            DdbObject *c = assign->children[i];
            if (c->kind == DDB_OPERATOR)
                operands(c, rhs);
            else
                rhs.push_back(c);
        }
        check_plain_operands(st, "SETF", rhs);
    }
    check_setf_outputs(st, stmt);
}

void check_clockf(KvlsemState &st, DdbObject *stmt)
{
    std::vector<DdbObject *> ops;
    operands(stmt, ops);
    for (DdbObject *o : ops) {
        if (o->kind == DDB_NODE && (!has_pin(o->name) || is_output(o) || is_state(o->name)))
            error(st, MSG_SIM_SIGNAL, "CLOCKF", "input");
        else if (o->kind == DDB_VARIABLE && is_vector_variable(o))
            error(st, MSG_SIM_BAD_OPERAND, "CLOCKF", o->name);
        else if (o->kind == DDB_VARIABLE && !is_undeclared_variable(o))
            error(st, MSG_NOT_VECTOR_VAR, "CLOCKF", pl_display_name(o->name, PL_NAME_SLASH));
    }
}

void check_check(KvlsemState &st, DdbObject *stmt)
{
    std::vector<DdbObject *> ops;
    operands(stmt, ops);
    for (DdbObject *o : ops) {
        if (o->kind == DDB_NODE && !is_external(st, o))
            error(st, MSG_SIM_SIGNAL, "CHECK", EXTERNAL);
        else if (o->kind == DDB_NODE && !is_output(o) && !is_state(o->name))
            error(st, MSG_SIM_SIGNAL, "CHECK", "output");
        else if (o->kind == DDB_VARIABLE && !is_vector_variable(o) && !is_undeclared_variable(o))
            error(st, MSG_NOT_VECTOR_VAR, "CHECK", pl_display_name(o->name, PL_NAME_SLASH));
    }
}

// Each loop's own start against its own end.
void check_for(KvlsemState &st, DdbObject *stmt)
{
    SimForLoop loop = sim_for_loop(stmt);
    DdbObject *var = loop.variable;
    if (!var) {
        error(st, MSG_FOR_NO_VAR, "FOR");
        return;
    }
    if (is_vector_variable(var))
        error(st, MSG_SIM_BAD_OPERAND, "FOR", var->name);
    long start = decimal_bound(loop.from);
    long end = decimal_bound(loop.to);
    if (start < 0)
        error(st, MSG_FOR_NEGATIVE, var->name);
    else if (start > end)
        error(st, MSG_FOR_BOUNDS, var->name);
}

void check_condition(KvlsemState &st, DdbObject *stmt)
{
    std::vector<DdbObject *> ops;
    operands(stmt, ops);
    for (DdbObject *o : ops)
        if (o->kind == DDB_NODE && !is_constant(o->name) && !is_external(st, o))
            error(st, MSG_SIM_SIGNAL, statement_word(statement_kind(stmt)), EXTERNAL);
}

void check_preload(KvlsemState &st, DdbObject *stmt)
{
    std::vector<DdbObject *> ops;
    operands(stmt, ops);
    for (DdbObject *o : ops) {
        if (o->kind == DDB_VARIABLE) {
            error(st, MSG_SIM_BAD_OPERAND, "PRELOAD", o->name);
            continue;
        }
        if (o->kind != DDB_NODE || is_state(o->name))
            continue;
        if (!is_external(st, o))
            error(st, MSG_SIM_SIGNAL, "PRELOAD", EXTERNAL);
        else if (!is_output(o))
            error(st, MSG_SIM_SIGNAL, "PRELOAD", "output");
        else if (!is_register_pin(o))
            error(st, MSG_PRELOAD_NOT_REG, pl_display_name(o->name, PL_NAME_SLASH));
    }
}

void check_trace_on(KvlsemState &st, DdbObject *stmt)
{
    std::vector<DdbObject *> ops;
    operands(stmt, ops);
    check_plain_operands(st, "TRACE_ON", ops);
    if (st.trace_on)
        error(st, MSG_TRACE_TWICE, "TRACE_ON");
    st.trace_on = true;
}

void check_trace_off(KvlsemState &st, DdbObject *)
{
    if (!st.trace_on)
        error(st, MSG_TRACE_OFF_ALONE);
    else if (st.trace_off)
        error(st, MSG_TRACE_TWICE, "TRACE_OFF");
    st.trace_off = true;
}

void check_nothing(KvlsemState &, DdbObject *) {}

// The check of each statement kind, by SimStatementKind.
using StatementCheck = void (*)(KvlsemState &, DdbObject *);
const StatementCheck statement_checks[] = {
    check_vector,  check_setf,     check_clockf,    check_check,     check_for,     check_condition,
    check_preload, check_trace_on, check_trace_off, check_condition, check_nothing,
};

void check_statements(KvlsemState &st, DdbObject *parent)
{
    for (DdbObject *stmt : obj_children_of_kind(parent, DDB_SIM_STATEMENT)) {
        int kind = statement_kind(stmt);
        if (kind >= 0 && kind <= SIM_ELSE)
            statement_checks[kind](st, stmt);
        if (kind != SIM_VECTOR)
            st.past_vectors = true;
        check_statements(st, stmt);
    }
}

// ---- signals and variables --------------------------------------------------------

// The signals that state encodings use and those that state machines drive
// as outputs, each by its true object.
struct MachineSignals {
    std::set<DdbObject *> bits;
    std::set<DdbObject *> outputs;
};

void collect_true(DdbObject *e, std::set<DdbObject *> &into)
{
    std::vector<DdbObject *> sigs;
    expr_leaves(e, sigs);
    for (DdbObject *s : sigs)
        into.insert(true_object(s));
}

void collect_outputs(DdbObject *obj, std::set<DdbObject *> &into)
{
    for (DdbObject *c : obj->children) {
        if (c->kind == DDB_STATE_OUTPUT)
            collect_true(c, into);
        else if (c->kind == DDB_SM_OUTPUT_LIST || c->kind == DDB_TRANSITION_ACTION ||
                 c->kind == DDB_STATE_CONDITION)
            collect_outputs(c, into);
    }
}

MachineSignals machine_signals()
{
    MachineSignals ms;
    DdbObject *fsm = ddbGetObj("@NFSM");
    if (!fsm)
        return ms;
    for (DdbObject *machine : obj_children_of_kind(fsm, DDB_SM_TYPE)) {
        for (DdbObject *assign : obj_children_of_kind(machine, DDB_STATE_ASSIGNMENT))
            for (DdbObject *state : obj_children_of_kind(assign, DDB_NODE))
                for (DdbObject *enc : state->children)
                    collect_true(enc, ms.bits);
        for (DdbObject *def : obj_children_of_kind(machine, DDB_SM_GLOBAL)) {
            const DdbSmGlobalSpec *s = ddbSpec<DdbSmGlobalSpec>(def);
            if (s && s->code >= SM_DEFAULT_OUTPUT && s->code <= SM_DEFAULT_HOLD_OUTPUT)
                collect_true(def, ms.outputs);
        }
        collect_outputs(machine, ms.outputs);
    }
    return ms;
}

int count_parents(DdbObject *obj, int kind)
{
    int n = 0;
    if (obj)
        for (DdbObject *p : obj->parents)
            n += p->kind == kind;
    return n;
}

int count_drivers(DdbObject *obj)
{
    int n = 0;
    if (obj)
        for (DdbObject *c : obj->children)
            n += c->kind == DDB_NODE || c->kind == DDB_OPERATOR;
    return n;
}

// True when the node is declared: a pin, a signal with an extension whose
// base exists, a state, or a condition (of a state machine, or defined in a
// CONDITIONS section).
bool is_declared(DdbObject *t, DdbObject *c)
{
    const std::string ext = kvl_name_extension(t->name);
    if (has_pin(t->name))
        return true;
    if (!ext.empty() && ddbGetObj(kvl_base_name(t->name)))
        return true;
    for (DdbObject *o : {t, c})
        if (obj_has_parent(o, DDB_STATE_ASSIGNMENT) || obj_has_parent(o, DDB_STATE_CONDITION) ||
            (ext.empty() && obj_has_parent(o, DDB_EQUATION) && count_drivers(o) > 0))
            return true;
    return false;
}

void check_signal(KvlsemState &st, DdbObject *node, const MachineSignals &ms)
{
    if (is_constant(node->name))
        return;
    if (ddbIsComplementName(node->name) && ddbGetObj(node->name.substr(2)))
        return;
    DdbObject *t = node;
    DdbObject *c = twin_of(node);
    const std::string base = kvl_base_name(t->name);
    if (count_parents(t, DDB_IONAME) + count_parents(c, DDB_IONAME) > 1)
        error(st, MSG_TWO_PIN_DECLS, pl_display_name(t->name, PL_NAME_BARE));
    int drivers = count_drivers(t) + count_drivers(c);
    if (drivers > 1)
        error(st, MSG_SEVERAL_DRIVERS, base);
    else if (drivers == 0 &&
             (obj_has_parent(t, DDB_STATE_CONDITION) || obj_has_parent(c, DDB_STATE_CONDITION)))
        error(st, MSG_CONDITION_UNDEFINED, pl_display_name(t->name, PL_NAME_BARE));
    DdbObject *tt = true_object(t);
    if (!is_declared(t, c)) {
        const std::string ext = kvl_name_extension(t->name);
        if (!ext.empty() && ext != "L" && ext != "C")
            error(st, MSG_UNDECLARED_EXT, base, pl_display_name(t->name, PL_NAME_SLASH));
        else
            error(st, MSG_UNDECLARED, base);
    } else if ((ms.bits.count(tt) || ms.outputs.count(tt)) && !has_pin(tt->name)) {
        // A state or a condition named as a bit or an output: the machine
        // could give it no flip-flop type and no equation.
        error(st, MSG_MACHINE_SIGNAL_NO_PIN, pl_display_name(tt->name, PL_NAME_BARE));
    }
    if (ms.bits.count(tt) && ms.outputs.count(tt))
        error(st, MSG_BIT_AND_OUTPUT, pl_display_name(tt->name, PL_NAME_BARE));
}

// The statement that holds an object: its first parent, or that parent's
// statement (an operand of an expression, an assignment's value).
DdbObject *holding_statement(DdbObject *obj)
{
    for (int depth = 0; obj && depth < 64; ++depth) {
        DdbObject *p = obj->parents.empty() ? nullptr : obj->parents.front();
        if (!p || p->kind == DDB_SIM_STATEMENT)
            return p;
        obj = p;
    }
    return nullptr;
}

// A name of the SIMULATION section that no pin, state, VECTOR or FOR gives:
// reported once, at its first statement, by the name as written.
void report_undeclared(KvlsemState &st, DdbObject *var)
{
    if (true_object(var) != var)
        return; // the plain twin reports it
    // The earlier of the two twins' statements: statements are made, and
    // numbered, in the order of the text.
    DdbObject *first = nullptr;
    for (DdbObject *v : {var, twin_of(var)})
        if (DdbObject *stmt = v ? holding_statement(v) : nullptr; stmt && (!first || stmt->id < first->id))
            first = stmt;
    const char *word = first ? statement_word(statement_kind(first)) : "SIMULATION";
    error(st, MSG_SIM_UNDECLARED, word, pl_display_name(var->name, PL_NAME_BARE));
}

// A variable's first user must be a VECTOR or FOR statement.
void check_variable(KvlsemState &st, DdbObject *var)
{
    if (!is_declared_variable(var, true)) {
        if (!var->parents.empty() || (twin_of(var) && !twin_of(var)->parents.empty()))
            report_undeclared(st, var);
        return;
    }
    for (DdbObject *v : {var, twin_of(var)}) {
        if (!v || v->parents.empty())
            continue;
        DdbObject *first = user_statement(v->parents.front());
        int kind = statement_kind(first);
        if (first->kind == DDB_SIM_STATEMENT && (kind == SIM_VECTOR || kind == SIM_FOR))
            return;
    }
    error(st, MSG_VAR_FIRST_USE, pl_display_name(var->name, PL_NAME_SLASH));
}

void check_objects(KvlsemState &st)
{
    std::vector<DdbObject *> all;
    ddbForEachObj([&](DdbObjectId, DdbObject *o) {
        all.push_back(o);
        return 0;
    });
    MachineSignals ms = machine_signals();
    for (DdbObject *o : all) {
        if (o->kind == DDB_NODE)
            check_signal(st, o, ms);
        else if (o->kind == DDB_VARIABLE)
            check_variable(st, o);
    }
}

// ---- overlapping conditions -------------------------------------------------------

// A condition as products of literals; `always` for VCC.
struct Products {
    bool always = false;
    std::vector<std::vector<DdbObject *>> terms;
};

Products products_of(DdbObject *sig)
{
    Products p;
    DdbObject *e = sig->children.empty() ? sig : sig->children.back();
    auto term_of = [](DdbObject *t) {
        std::vector<DdbObject *> lits;
        expr_leaves(t, lits);
        return lits;
    };
    if (e->kind == DDB_NODE) {
        if (e->name == "VCC")
            p.always = true;
        else if (e->name != "GND")
            p.terms.push_back({e});
        return p;
    }
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
    if (s && s->code == OP_OR) {
        for (DdbObject *c : e->children) {
            if (c->kind == DDB_NODE && c->name == "VCC")
                p.always = true;
            else if (!(c->kind == DDB_NODE && c->name == "GND"))
                p.terms.push_back(term_of(c));
        }
    } else {
        p.terms.push_back(term_of(e));
    }
    return p;
}

bool terms_disjoint(const std::vector<DdbObject *> &a, const std::vector<DdbObject *> &b)
{
    for (DdbObject *x : a) {
        const std::string twin = pl_complement_name(x->name);
        for (DdbObject *y : b)
            if (y->name == twin)
                return true;
    }
    return false;
}

bool disjoint(const Products &a, const Products &b)
{
    if ((!a.always && a.terms.empty()) || (!b.always && b.terms.empty()))
        return true;
    if (a.always || b.always)
        return false;
    for (const auto &x : a.terms)
        for (const auto &y : b.terms)
            if (!terms_disjoint(x, y))
                return false;
    return true;
}

bool is_default_condition(DdbObject *sig)
{
    const char *note = ddbGetAttr(sig, "note");
    return note && std::string(note) == "DEFCND_";
}

std::string condition_text(DdbObject *sig)
{
    GrowString gs;
    kvl_expression_text(gs, sig);
    return gs.str();
}

void overlap_in_action(DdbObject *action, const char *what, const char *module)
{
    std::vector<DdbObject *> sigs;
    for (DdbObject *cond : obj_children_of_kind(action, DDB_STATE_CONDITION)) {
        DdbObject *s = obj_first_child(cond, DDB_NODE);
        if (s && !is_default_condition(s))
            sigs.push_back(s);
    }
    std::vector<Products> prods;
    for (DdbObject *s : sigs)
        prods.push_back(products_of(s));
    for (size_t i = 0; i < sigs.size(); ++i)
        for (size_t j = i + 1; j < sigs.size(); ++j)
            if (!disjoint(prods[i], prods[j]))
                pl_report(MSG_OVERLAP, PL_WARNING, module, what, action_state_name(action),
                          condition_text(sigs[i]), condition_text(sigs[j]));
}

} // namespace

bool transition_overlap(DdbObject *root, const char *module)
{
    DdbObject *fsm = ddbGetObj("@NFSM");
    DdbObject *equ = ddbGetObj("@NEQU");
    if (!fsm)
        return true;
    if (equ) {
        std::vector<DdbObject *> eqns = equ->children;
        for (DdbObject *q : eqns)
            if (q->children.size() != 1)
                return false;
        for (DdbObject *q : eqns)
            if (obj_has_parent(q, DDB_STATE_CONDITION) && !is_default_condition(q) &&
                expand_to_sop(q, module) == SopResult::too_large)
                return false;
    }
    for (DdbObject *machine : obj_children_of_kind(fsm, DDB_SM_TYPE)) {
        for (DdbObject *a : actions_of(machine, DDB_STATE_TRANSITION))
            overlap_in_action(a, "transition", module);
        for (DdbObject *a : actions_of(machine, DDB_SM_OUTPUT_LIST))
            overlap_in_action(a, "output", module);
    }
    return true;
}

bool kvlsem(DdbObject *root)
{
    KvlsemState st;
    DdbObject *part = obj_first_child(ddbGetObj("@NDEC"), DDB_PART);
    const DdbPartSpec *spec = part ? ddbSpec<DdbPartSpec>(part) : nullptr;
    if (spec)
        st.device = spec->device;
    if (!nrmexp_check_options(root, MODULE))
        st.ok = false;
    if (!nrmexp_check_device(root, MODULE))
        st.ok = false;
    if (DdbObject *fsm = ddbGetObj("@NFSM")) {
        for (DdbObject *machine : obj_children_of_kind(fsm, DDB_SM_TYPE))
            check_machine(st, machine);
        if (!transition_overlap(root, MODULE))
            st.ok = false;
    }
    if (DdbObject *sim = ddbGetObj("@NSIM")) {
        check_statements(st, sim);
        if (st.trace_on && !st.trace_off)
            pl_report(MSG_TRACE_OPEN, PL_WARNING, MODULE);
    }
    check_objects(st);
    return st.ok;
}
