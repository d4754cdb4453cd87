// cnvsmsem.cpp: completion of the parsed state machines.
//
// For each machine, in the order of creation: the state bits and outputs get
// their flip-flop type, the action's state signal becomes the state itself,
// and each action gets its default branch with a default condition that is
// the complement of the OR of its other conditions. The default outputs of a
// state are the complements of the machine's outputs (no output asserted)
// plus what DEFAULT_OUTPUT names.
#include "kvlc/cnvsmsem.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "ddb/objquery.h"
#include "platform/ascii.h"
#include "support/msgdef.h"

inline constexpr MsgDef MSG_BIT_FF_CONFLICT{-4467, "sss"};
inline constexpr MsgDef MSG_OUTPUT_FF_CONFLICT{-4471, "sss"};
inline constexpr MsgDef MSG_TWO_DEFAULTS{-4472, "s"};
inline constexpr MsgDef MSG_NO_SUCH_STATE{-4474, "s"};
inline constexpr MsgDef MSG_MOORE_CONDITIONAL{4313, "s"};

static const char *const MODULE = "KVLSEM";

namespace {

int default_code(DdbObject *def)
{
    const DdbSmGlobalSpec *s = ddbSpec<DdbSmGlobalSpec>(def);
    return s ? s->code : -1;
}

// One machine being completed.
struct MachineWork {
    DdbObject *machine;
    DdbObject *equ;
    bool moore;
    std::vector<DdbObject *> states; // in the order of assignment
    std::unordered_map<DdbObject *, size_t> stateIndex{}; // a state's place in `states`
    // The signals every state's default output list gets (unless it or its
    // complement stands there), in the order they are added; the same for
    // all the machine's states, so gathered once.
    std::vector<std::string> defaultOutputs{};
    bool ok = true;
};

const char *io_type_for(const std::string &ext)
{
    if (cmp_nocase(ext.c_str(), "C") == 0)
        return "COMBINATORIAL";
    if (cmp_nocase(ext.c_str(), "L") == 0)
        return "LATCHED";
    return "REGISTERED";
}

// The signals under `e`, the constants left out.
std::vector<DdbObject *> signals_under(DdbObject *e)
{
    std::vector<DdbObject *> sigs;
    expr_leaves(e, sigs);
    std::erase_if(sigs, [](DdbObject *s) { return s->name == "VCC" || s->name == "GND"; });
    return sigs;
}

// Makes `sig` an output of flip-flop type `ext` unless it is one already;
// true when it was one.
bool sm_mark_output(DdbObject *sig, const std::string &ext)
{
    if (kvl_get_pin_attr(sig->name, "output") == "output")
        return true;
    kvl_set_pin_attr(sig->name, "ff_type", ext);
    kvl_set_pin_attr(sig->name, "output", "output");
    kvl_set_pin_attr(sig->name, "io_type", io_type_for(ext));
    return false;
}

// Gives every signal under `e` the flip-flop type `ext` unless it is driven
// already; another type already given is error `conflict`.
void sm_check_bits(MachineWork &w, DdbObject *e, const std::string &ext, const std::string &state,
                   MsgChecked<std::string, std::string, std::string> conflict)
{
    for (DdbObject *bit : signals_under(e)) {
        if (!sm_mark_output(bit, ext))
            continue;
        if (cmp_nocase(kvl_get_pin_attr(bit->name, "ff_type").c_str(), ext.c_str()) != 0) {
            pl_report(conflict, PL_ERROR, MODULE, pl_display_name(bit->name, PL_NAME_BARE), ext, state);
            w.ok = false;
        }
    }
}

// The state an action's signal names, or null when it names no assigned state.
DdbObject *state_of_action(DdbObject *action)
{
    if (action->children.empty())
        return nullptr;
    DdbObject *state = ddbGetObj(kvl_base_name(action->children.front()->name));
    return state && obj_has_parent(state, DDB_STATE_ASSIGNMENT) ? state : nullptr;
}

// The explicit default branch of an action (a condition with one child);
// a second one is E4472. Null when there is none.
DdbObject *explicit_default(MachineWork &w, DdbObject *action, DdbObject *state)
{
    DdbObject *found = nullptr;
    for (DdbObject *cond : obj_children_of_kind(action, DDB_STATE_CONDITION)) {
        if (cond->children.size() != 1)
            continue;
        if (found) {
            pl_report(MSG_TWO_DEFAULTS, PL_ERROR, MODULE, state->name);
            w.ok = false;
            continue;
        }
        found = cond;
    }
    return found;
}

// Where a state goes when no condition holds: the machine's default branch.
DdbObject *sm_default_next_state(MachineWork &w, DdbObject *state)
{
    for (DdbObject *def : obj_children_of_kind(w.machine, DDB_SM_GLOBAL)) {
        int code = default_code(def);
        if (code == SM_DEFAULT_TRANSITION && !def->children.empty())
            return def->children.back();
        if (code == SM_DEFAULT_HOLD_STATE)
            return state;
        if (code == SM_DEFAULT_NEXT_STATE) {
            auto at = w.stateIndex.find(state);
            return at == w.stateIndex.end() ? state : w.states[(at->second + 1) % w.states.size()];
        }
    }
    return state;
}

// Links under the default condition object a new condition signal, the
// complement of the OR of the action's other condition signals.
void sm_default_condition(MachineWork &w, DdbObject *action, DdbObject *def_cond)
{
    DdbObject *sig = pl_new_node(w.equ, pl_make_unique_name("DEFCND_", ""), DDB_NODE);
    pl_add_attr(sig, "note", "DEFCND_");
    DdbObject *orop = pl_new_operator(sig, OP_OR, 1);
    for (DdbObject *cond : obj_children_of_kind(action, DDB_STATE_CONDITION)) {
        if (cond == def_cond)
            continue;
        if (DdbObject *c = obj_first_child(cond, DDB_NODE))
            nrmexp_link(c, orop);
    }
    if (orop->children.empty())
        pl_new_signal(orop, "GND", 0);
    nrmexp_link(sig, def_cond);
}

// The AND operator of an explicit default's output list, made when the list
// is a single signal or another expression.
DdbObject *default_output_and(DdbObject *outs)
{
    DdbObject *top = outs->children.empty() ? nullptr : outs->children.back();
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(top);
    if (s && s->code == OP_AND && !s->invert)
        return top;
    if (s && s->code == OP_OR && !s->invert && top->children.size() == 1) {
        const DdbOperatorSpec *inner = ddbSpec<DdbOperatorSpec>(top->children[0]);
        if (inner && inner->code == OP_AND && !inner->invert)
            return top->children[0];
    }
    DdbObject *andop = pl_new_operator(outs, OP_AND, 0);
    if (top) {
        nrmexp_link(top, andop);
        ddbUnlink(top, outs);
    }
    return andop;
}

// The machine's default outputs: DEFAULT_OUTPUT's signals as written, its
// "%" signals complemented, then the complement of every output that the
// first condition of any output action names; a name seen before is left
// out, as a state's list would pass it over anyway. The list holds for every
// state of the machine: what a state's default branch adds to its own list
// names these signals again, in this order, so it stays the same once some
// states were completed.
std::vector<std::string> sm_gather_default_outputs(DdbObject *machine)
{
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string name) {
        if (seen.insert(name).second)
            names.push_back(std::move(name));
    };
    for (DdbObject *def : obj_children_of_kind(machine, DDB_SM_GLOBAL)) {
        int code = default_code(def);
        if (code != SM_DEFAULT_OUTPUT && code != SM_DONT_CARE_OUTPUT)
            continue;
        for (DdbObject *s : obj_children_of_kind(def, DDB_NODE))
            add(code == SM_DEFAULT_OUTPUT ? s->name : pl_complement_name(s->name));
    }
    for (DdbObject *list : obj_children_of_kind(machine, DDB_SM_OUTPUT_LIST))
        for (DdbObject *action : obj_children_of_kind(list, DDB_TRANSITION_ACTION)) {
            DdbObject *cond = obj_first_child(action, DDB_STATE_CONDITION);
            DdbObject *outs = cond ? obj_first_child(cond, DDB_STATE_OUTPUT) : nullptr;
            if (!outs)
                continue;
            std::vector<DdbObject *> sigs;
            expr_leaves(outs, sigs);
            for (DdbObject *o : sigs) {
                if (o->name == "VCC" || o->name == "GND")
                    continue;
                add(pl_complement_name(ddbIsComplementName(o->name) ? o->name.substr(2) : o->name));
            }
        }
    return names;
}

// Adds to a state's default output list each of the machine's default
// outputs unless it or its complement stands there already.
void sm_default_outputs(const MachineWork &w, DdbObject *andop)
{
    std::unordered_set<std::string> present;
    for (DdbObject *c : andop->children)
        present.insert(c->name);
    for (const std::string &name : w.defaultOutputs) {
        if (present.contains(name) || present.contains(pl_complement_name(name)))
            continue;
        present.insert(pl_new_signal(andop, name, 0)->name);
    }
}

// Gives a transition action its default branch.
void add_transition_default(MachineWork &w, DdbObject *action, DdbObject *state)
{
    DdbObject *def = explicit_default(w, action, state);
    if (!def) {
        def = pl_new_node(action, pl_unique_name(), DDB_STATE_CONDITION);
        DdbObject *next = pl_new_node(def, pl_unique_name(), DDB_NEXT_STATE);
        nrmexp_link(sm_default_next_state(w, state), next);
    }
    sm_default_condition(w, action, def);
}

// Gives an output action its default branch and default outputs; returns
// the default output list.
DdbObject *add_output_default(MachineWork &w, DdbObject *action, DdbObject *state)
{
    DdbObject *def = explicit_default(w, action, state);
    DdbObject *andop;
    if (def) {
        DdbObject *outs = obj_first_child(def, DDB_STATE_OUTPUT);
        if (!outs)
            outs = pl_new_node(def, pl_unique_name(), DDB_STATE_OUTPUT);
        andop = default_output_and(outs);
    } else {
        def = pl_new_node(action, pl_unique_name(), DDB_STATE_CONDITION);
        DdbObject *outs = pl_new_node(def, pl_unique_name(), DDB_STATE_OUTPUT);
        andop = pl_new_operator(outs, OP_AND, 0);
    }
    sm_default_outputs(w, andop);
    if (andop->children.empty())
        pl_new_signal(andop, "VCC", 0);
    sm_default_condition(w, action, def);
    return andop;
}

// A default output list and the flip-flop type of its action.
struct DefaultList {
    DdbObject *outputs;
    std::string ext;
};

// The signals that only the machine's defaults name (DEFAULT_OUTPUT names no
// output action writes) become outputs too, of the flip-flop type of the
// first action whose default list holds them. They are marked after every
// action's own lists, so that an output some action names keeps that
// action's type.
void mark_default_outputs(const std::vector<DefaultList> &lists)
{
    for (const DefaultList &list : lists)
        for (DdbObject *sig : signals_under(list.outputs))
            sm_mark_output(sig, list.ext);
}

void complete_transitions(MachineWork &w)
{
    for (DdbObject *list : obj_children_of_kind(w.machine, DDB_STATE_TRANSITION))
        for (DdbObject *action : obj_children_of_kind(list, DDB_TRANSITION_ACTION)) {
            if (action->children.empty())
                continue;
            DdbObject *sig = action->children.front();
            DdbObject *state = state_of_action(action);
            if (!state) {
                pl_report(MSG_NO_SUCH_STATE, PL_ERROR, MODULE, kvl_base_name(sig->name));
                w.ok = false;
                continue;
            }
            std::string ext = kvl_name_extension(sig->name);
            for (DdbObject *enc : state->children)
                sm_check_bits(w, enc, ext, state->name, MSG_BIT_FF_CONFLICT);
            if (sig != state)
                ddbReplaceChild(action, sig, state);
            add_transition_default(w, action, state);
        }
}

void complete_outputs(MachineWork &w)
{
    w.defaultOutputs = sm_gather_default_outputs(w.machine);
    std::vector<DefaultList> defaults;
    for (DdbObject *list : obj_children_of_kind(w.machine, DDB_SM_OUTPUT_LIST))
        for (DdbObject *action : obj_children_of_kind(list, DDB_TRANSITION_ACTION)) {
            if (action->children.empty())
                continue;
            DdbObject *sig = action->children.front();
            std::string base = kvl_base_name(sig->name);
            std::string ext = kvl_name_extension(sig->name);
            for (DdbObject *cond : obj_children_of_kind(action, DDB_STATE_CONDITION)) {
                if (w.moore && cond->children.size() > 1)
                    pl_report(MSG_MOORE_CONDITIONAL, PL_WARNING, MODULE, base);
                for (DdbObject *outs : obj_children_of_kind(cond, DDB_STATE_OUTPUT))
                    sm_check_bits(w, outs, ext, base, MSG_OUTPUT_FF_CONFLICT);
            }
            DdbObject *state = state_of_action(action);
            if (!state) {
                pl_report(MSG_NO_SUCH_STATE, PL_ERROR, MODULE, base);
                w.ok = false;
                continue;
            }
            if (sig != state)
                ddbReplaceChild(action, sig, state);
            defaults.push_back({add_output_default(w, action, state), ext});
        }
    mark_default_outputs(defaults);
}

} // namespace

bool cnvsmsem(DdbObject *root)
{
    DdbObject *fsm = ddbGetObj("@NFSM");
    if (!fsm)
        return true;
    DdbObject *equ = pl_new_node(root, "@NEQU", DDB_EQUATION);
    bool ok = true;
    for (DdbObject *machine : obj_children_of_kind(fsm, DDB_SM_TYPE)) {
        const DdbSmTypeSpec *t = ddbSpec<DdbSmTypeSpec>(machine);
        MachineWork w{machine, equ, t && t->type == SM_MOORE, {}};
        if (DdbObject *assign = obj_first_child(machine, DDB_STATE_ASSIGNMENT))
            w.states = obj_children_of_kind(assign, DDB_NODE);
        for (size_t i = 0; i < w.states.size(); ++i)
            w.stateIndex.emplace(w.states[i], i);
        complete_transitions(w);
        complete_outputs(w);
        ok = ok && w.ok;
    }
    return ok;
}
