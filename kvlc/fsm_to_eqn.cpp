// fsm_to_eqn.cpp: state machines to equations.
#include "kvlc/fsm_to_eqn.h"

#include <algorithm>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/objquery.h"
#include "platform/ascii.h"

namespace {

// The bit signals of a state's encoding.
std::vector<DdbObject *> encoding_bits(DdbObject *state)
{
    std::vector<DdbObject *> out;
    for (DdbObject *c : state->children)
        expr_leaves(c, out);
    return out;
}

// The name of the equation that drives signal `sig` with flip-flop type
// `ff` when the machine asserts it. State machines name bits and outputs by
// their asserted value, as equations do: an active-low pin is asserted at
// its low level, so its equation goes on the complement twin, where an
// equation written for that pin goes too. A toggle equation is the same for
// either level.
std::string level_equation_name(const std::string &sig, const std::string &ff)
{
    std::string name = sig + "." + ff;
    if (cmp_nocase(ff.c_str(), "T") != 0 && !kvl_is_active_high(sig))
        return pl_complement_name(name);
    return name;
}

// The equation of that exact name under "@NEQU", made when missing, with an
// OR at its top to which new terms are added. Returns the OR.
DdbObject *equation_or(DdbObject *equ, const std::string &name)
{
    DdbObject *eqn = pl_new_node(equ, name, DDB_NODE);
    DdbObject *top = eqn->children.empty() ? nullptr : eqn->children.back();
    if (top && top->kind == DDB_OPERATOR) {
        const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(top);
        if (s && s->code == OP_OR && !s->invert)
            return top;
    }
    DdbObject *orop = pl_new_operator(eqn, OP_OR, 0);
    if (top) {
        nrmexp_link(top, orop);
        ddbUnlink(top, eqn);
    }
    return orop;
}

// Adds the term AND(a, b) under an OR; b may be null (a alone).
void add_and_term(DdbObject *orop, DdbObject *a, DdbObject *b)
{
    DdbObject *andop = pl_new_operator(orop, OP_AND, 0);
    nrmexp_link(a, andop);
    if (b)
        nrmexp_link(b, andop);
}

// The condition signal of a condition object (VCC when it has none).
DdbObject *condition_signal(DdbObject *cond)
{
    DdbObject *sig = obj_first_child(cond, DDB_NODE);
    return sig ? sig : pl_new_node(nullptr, "VCC", DDB_NODE);
}

// The source state of the transition that a next-state object belongs to.
DdbObject *source_state(DdbObject *next)
{
    DdbObject *cond = obj_first_parent(next, DDB_STATE_CONDITION);
    DdbObject *action = cond ? obj_first_parent(cond, DDB_TRANSITION_ACTION) : nullptr;
    return action && !action->children.empty() ? action->children.front() : nullptr;
}

// True when the encoding of `state` holds the complement twin of `bit`.
bool fsm_bit_is_zero_in(DdbObject *state, DdbObject *bit)
{
    const std::string twin = pl_complement_name(bit->name);
    for (DdbObject *b : encoding_bits(state))
        if (b->name == twin)
            return true;
    return false;
}

std::string next_state_name(DdbObject *state)
{
    return state->name + ".N";
}

DdbObject *next_state_of(DdbObject *equ, DdbObject *state)
{
    return fsm_next_state_signal(equ, state, next_state_name(state));
}

// The transitions of a machine: its transition actions, oldest first.
std::vector<DdbObject *> transition_actions(DdbObject *machine)
{
    std::vector<DdbObject *> out;
    for (DdbObject *t : obj_children_of_kind(machine, DDB_STATE_TRANSITION))
        for (DdbObject *a : obj_children_of_kind(t, DDB_TRANSITION_ACTION))
            out.push_back(a);
    return out;
}

// The toggle terms of bit `bit` for state `state`.
void toggle_terms(DdbObject *equ, DdbObject *machine, DdbObject *state, DdbObject *bit)
{
    DdbObject *orop = equation_or(equ, bit->name + ".T");
    std::vector<DdbObject *> into = state->parents;
    for (DdbObject *next : into) {
        if (next->kind != DDB_NEXT_STATE)
            continue;
        DdbObject *src = source_state(next);
        if (src && fsm_bit_is_zero_in(src, bit))
            add_and_term(orop, src, next_state_of(equ, state));
    }
    for (DdbObject *action : transition_actions(machine)) {
        if (action->children.empty() || action->children.front() != state)
            continue;
        for (DdbObject *cond : obj_children_of_kind(action, DDB_STATE_CONDITION)) {
            DdbObject *next = obj_first_child(cond, DDB_NEXT_STATE);
            DdbObject *target = next && !next->children.empty() ? next->children.back() : nullptr;
            if (target && fsm_bit_is_zero_in(target, bit))
                add_and_term(orop, state, next_state_of(equ, target));
        }
    }
}

// Register equations of the state bits, state by state.
void fsm_state_bits(DdbObject *equ, DdbObject *machine)
{
    DdbObject *assign = obj_first_child(machine, DDB_STATE_ASSIGNMENT);
    if (!assign)
        return;
    std::vector<DdbObject *> states = obj_children_of_kind(assign, DDB_NODE);
    for (DdbObject *state : states) {
        for (DdbObject *bit : encoding_bits(state)) {
            if (ddbIsComplementName(bit->name))
                continue;
            std::string ff = kvl_get_pin_attr(bit->name, "ff_type");
            if (cmp_nocase(ff.c_str(), "T") == 0) {
                toggle_terms(equ, machine, state, bit);
                continue;
            }
            DdbObject *orop = equation_or(equ, level_equation_name(bit->name, ff));
            nrmexp_link(next_state_of(equ, state), orop);
        }
    }
}

// Equations of the state-machine outputs: AND(state, condition) for each
// output written true in a condition's output list.
void fsm_outputs(DdbObject *equ, DdbObject *machine)
{
    for (DdbObject *list : obj_children_of_kind(machine, DDB_SM_OUTPUT_LIST)) {
        for (DdbObject *action : obj_children_of_kind(list, DDB_TRANSITION_ACTION)) {
            if (action->children.empty())
                continue;
            DdbObject *state = action->children.front();
            for (DdbObject *cond : obj_children_of_kind(action, DDB_STATE_CONDITION)) {
                DdbObject *outs = obj_first_child(cond, DDB_STATE_OUTPUT);
                if (!outs)
                    continue;
                std::vector<DdbObject *> sigs;
                expr_leaves(outs, sigs);
                for (DdbObject *o : sigs) {
                    if (ddbIsComplementName(o->name) || o->name == "VCC" || o->name == "GND")
                        continue;
                    std::string ff = kvl_get_pin_attr(o->name, "ff_type");
                    add_and_term(equation_or(equ, level_equation_name(o->name, ff)), state,
                                 condition_signal(cond));
                }
            }
        }
    }
}

// True when an equation of that name, or of its complement twin, stands
// under "@NEQU".
bool has_equation(DdbObject *equ, const std::string &name)
{
    for (const std::string &n : {name, pl_complement_name(name)}) {
        DdbObject *eqn = ddbGetObj(n);
        if (eqn && ddbHasRelative(eqn, equ, DDB_PARENTS) && !eqn->children.empty())
            return true;
    }
    return false;
}

// The signals the machine drives: its state bits and the outputs its output
// lists name, each by its true name.
std::vector<DdbObject *> driven_signals(DdbObject *machine)
{
    std::vector<DdbObject *> leaves;
    if (DdbObject *assign = obj_first_child(machine, DDB_STATE_ASSIGNMENT))
        for (DdbObject *state : obj_children_of_kind(assign, DDB_NODE))
            for (DdbObject *bit : encoding_bits(state))
                leaves.push_back(bit);
    for (DdbObject *list : obj_children_of_kind(machine, DDB_SM_OUTPUT_LIST))
        for (DdbObject *action : obj_children_of_kind(list, DDB_TRANSITION_ACTION))
            for (DdbObject *cond : obj_children_of_kind(action, DDB_STATE_CONDITION))
                if (DdbObject *outs = obj_first_child(cond, DDB_STATE_OUTPUT))
                    expr_leaves(outs, leaves);
    std::vector<DdbObject *> out;
    for (DdbObject *l : leaves) {
        if (l->name == "VCC" || l->name == "GND")
            continue;
        DdbObject *sig = ddbIsComplementName(l->name) ? ddbGetComplementObj(l) : l;
        if (sig && std::find(out.begin(), out.end(), sig) == out.end())
            out.push_back(sig);
    }
    return out;
}

// A bit or output that no state asserts is held at its deasserted level: its
// equation, named for the asserted level as the machine's terms are, is GND.
// Left to the pins' conversion, the missing equation would be GND on the
// pin's true name, which on an active-low pin is the asserted level.
void fsm_unasserted(DdbObject *equ, DdbObject *machine)
{
    for (DdbObject *sig : driven_signals(machine)) {
        std::string ff = kvl_get_pin_attr(sig->name, "ff_type");
        std::string name = level_equation_name(sig->name, ff);
        if (ff.empty() || has_equation(equ, name))
            continue;
        pl_new_signal(pl_new_node(equ, name, DDB_NODE), "GND", 0);
    }
}

} // namespace

DdbObject *fsm_next_state_signal(DdbObject *equ, DdbObject *state, const std::string &name)
{
    DdbObject *existing = ddbGetObj(name);
    if (existing && ddbHasRelative(existing, equ, DDB_PARENTS) && !existing->children.empty())
        return existing;
    DdbObject *eqn = pl_new_node(equ, name, DDB_NODE);
    DdbObject *orop = pl_new_operator(eqn, OP_OR, 0);
    std::vector<DdbObject *> into = state->parents;
    for (DdbObject *next : into) {
        if (next->kind != DDB_NEXT_STATE)
            continue;
        DdbObject *cond = obj_first_parent(next, DDB_STATE_CONDITION);
        DdbObject *src = source_state(next);
        if (cond && src)
            add_and_term(orop, src, condition_signal(cond));
    }
    if (orop->children.empty())
        pl_new_signal(orop, "GND", 0);
    pl_flatten(orop);
    return eqn;
}

bool fsm_to_eqn(DdbObject *root)
{
    DdbObject *fsm = ddbGetObj("@NFSM");
    DdbObject *equ = ddbGetObj("@NEQU");
    if (!fsm || !equ)
        return true;
    for (DdbObject *machine : obj_children_of_kind(fsm, DDB_SM_TYPE)) {
        fsm_state_bits(equ, machine);
        fsm_outputs(equ, machine);
        fsm_unasserted(equ, machine);
    }
    return true;
}
