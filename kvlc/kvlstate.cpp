// kvlstate.cpp: the reader of KVL state machines.
//
// A STATE section is read in its fixed order: machine type, OUTPUT_HOLD,
// DEFAULT_OUTPUT, DEFAULT_BRANCH, the state assignments, then transitions
// and outputs up to the next keyword. The first state name that is already
// assigned ends the assignments and starts the first transition or output.
#include "kvlc/kvlstate.h"

#include <cstring>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "kvlc/kvltoddb.h"
#include "kvlc/kvltoken.h"

namespace {

// The objects of the machine being read.
struct MachineObjects {
    DdbObject *type = nullptr;
    DdbObject *assignments = nullptr;
    DdbObject *transitions = nullptr;
    DdbObject *outputs = nullptr;
};

DdbObject *new_unique(DdbObject *parent, int kind)
{
    return pl_new_node(parent, pl_unique_name(), kind);
}

// A new "DEFCND_" condition signal under `parent`, also an equation.
DdbObject *new_condition_signal(KvlParser &p, DdbObject *parent)
{
    std::string name = pl_make_unique_name("DEFCND_", "");
    DdbObject *signal = pl_new_signal(parent, name, 0);
    pl_new_signal(p.equations, name, 0);
    return signal;
}

// True when `name` is already a state of some assignment object.
bool is_assigned_state(const std::string &name)
{
    DdbObject *obj = ddbGetObj(name);
    if (obj == nullptr)
        return false;
    for (DdbObject *parent : obj->parents) {
        if (parent->kind == DDB_STATE_ASSIGNMENT)
            return true;
    }
    return false;
}

// Names, each with an optional "/", joined by "*", as an AND under `parent`.
bool read_signal_product(KvlParser &p, DdbObject *parent)
{
    DdbObject *product = pl_new_operator(parent, OP_AND, 0);
    do {
        bool slash = kvl_accept_char(p.tokens, '/');
        std::string name;
        if (!kvl_read_name(p, name)) {
            kvl_syntax_error(p.tokens, MSG_KVL_NAME_AFTER_SLASH);
            return false;
        }
        pl_new_signal(product, name, slash ? 1 : 0);
    } while (kvl_accept_op(p.tokens, "*"));
    return true;
}

void read_output_hold(KvlParser &p, DdbObject *machine)
{
    if (!kvl_accept_keyword(p.tokens, "OUTPUT_HOLD"))
        return;
    DdbObject *hold = pl_new_sm_global(machine, SM_DEFAULT_HOLD_OUTPUT);
    std::string name;
    while (kvl_read_name(p, name)) {
        pl_new_signal(hold, name, 0);
        kvl_accept_char(p.tokens, ',');
    }
}

// DEFAULT_OUTPUT: "/" name and plain names are default outputs, "%" name
// a don't-care default output.
bool read_default_output(KvlParser &p, DdbObject *machine)
{
    if (!kvl_accept_keyword(p.tokens, "DEFAULT_OUTPUT"))
        return true;
    DdbObject *plain = pl_new_sm_global(machine, SM_DEFAULT_OUTPUT);
    DdbObject *dont_care = pl_new_sm_global(machine, SM_DONT_CARE_OUTPUT);
    for (;;) {
        kvl_accept_char(p.tokens, ',');
        bool slash = kvl_accept_char(p.tokens, '/');
        bool percent = !slash && kvl_accept_char(p.tokens, '%');
        std::string name;
        if (!kvl_read_name(p, name)) {
            if (slash || percent) {
                kvl_syntax_error(p.tokens, MSG_KVL_NAME_AFTER_SLASH);
                return false;
            }
            return true;
        }
        pl_new_signal(percent ? dont_care : plain, name, slash ? 1 : 0);
    }
}

bool read_default_branch(KvlParser &p, DdbObject *machine)
{
    if (!kvl_accept_keyword(p.tokens, "DEFAULT_BRANCH"))
        return true;
    if (kvl_accept_keyword(p.tokens, "HOLD_STATE")) {
        pl_new_sm_global(machine, SM_DEFAULT_HOLD_STATE);
        return true;
    }
    if (kvl_accept_keyword(p.tokens, "NEXT_STATE")) {
        pl_new_sm_global(machine, SM_DEFAULT_NEXT_STATE);
        return true;
    }
    std::string name;
    if (!kvl_read_state_name(p, name)) {
        kvl_syntax_error(p.tokens, MSG_KVL_DEFAULT_BRANCH);
        return false;
    }
    DdbObject *branch = pl_new_sm_global(machine, SM_DEFAULT_TRANSITION);
    pl_new_signal(branch, name, 0);
    return true;
}

// State assignments: name = encoding. Gives in `carried` the assigned state
// name that ends them, if any.
bool read_assignments(KvlParser &p, MachineObjects &m, std::string &carried)
{
    bool ok = true;
    std::string name;
    while (kvl_read_state_name(p, name)) {
        if (is_assigned_state(name)) {
            carried = name;
            return ok;
        }
        if (!kvl_accept_op(p.tokens, "=")) {
            kvl_syntax_error(p.tokens, MSG_KVL_STATE_EQUALS, name);
            ok = false;
            continue;
        }
        DdbObject *state = pl_new_signal(m.assignments, name, 0);
        pl_new_signal(p.equations, name, 0);
        if (!read_signal_product(p, state))
            ok = false;
    }
    return ok;
}

// One condition of a transition: expression -> next state.
bool read_transition_condition(KvlParser &p, DdbObject *action)
{
    DdbObject *cond = new_unique(action, DDB_STATE_CONDITION);
    DdbObject *signal = new_condition_signal(p, cond);
    bool ok = kvl_parse_expression(p, signal);
    pl_flatten(signal);
    if (!ok)
        return false;
    std::string next;
    if (!kvl_accept_op(p.tokens, "->") || !kvl_read_state_name(p, next)) {
        kvl_syntax_error(p.tokens, MSG_KVL_NEXT_STATE);
        return false;
    }
    DdbObject *next_state = new_unique(cond, DDB_NEXT_STATE);
    pl_new_signal(next_state, next, 0);
    return true;
}

// A transition of state `target` (the name with its written extension):
// the assignment operator, then conditions joined by "+" and default
// branches written "+->".
bool read_transition(KvlParser &p, MachineObjects &m, const std::string &state, const std::string &target)
{
    const char *op = kvl_current_operator(p.tokens);
    int io_type = -1;
    if (op != nullptr && std::strcmp(op, "=") == 0)
        io_type = KVL_COMBINATORIAL;
    else if (op != nullptr && std::strcmp(op, ":=") == 0)
        io_type = KVL_REGISTERED;
    else if (op != nullptr && std::strcmp(op, "*=") == 0)
        io_type = KVL_LATCHED;
    if (io_type < 0) {
        kvl_syntax_error(p.tokens, MSG_KVL_ASSIGNMENT);
        return false;
    }
    kvl_accept_operator(p.tokens, op);
    std::string signal = kvl_set_output_kind(p, target, io_type);
    std::string ext = kvl_name_extension(signal);
    if (ext == "C" || ext == "L")
        pl_report(MSG_KVL_STATE_NOT_REGISTERED, PL_WARNING, "BRISEL", state);
    DdbObject *action = new_unique(m.transitions, DDB_TRANSITION_ACTION);
    pl_new_signal(action, signal, 0);
    if (!read_transition_condition(p, action))
        return false;
    for (;;) {
        if (kvl_accept_op(p.tokens, "+->")) {
            std::string next;
            if (!kvl_read_state_name(p, next)) {
                kvl_syntax_error(p.tokens, MSG_KVL_DEFAULT_MISSING);
                return false;
            }
            DdbObject *cond = new_unique(action, DDB_STATE_CONDITION);
            DdbObject *next_state = new_unique(cond, DDB_NEXT_STATE);
            pl_new_signal(next_state, next, 0);
        } else if (kvl_accept_op(p.tokens, "+")) {
            if (!read_transition_condition(p, action))
                return false;
        } else {
            return true;
        }
    }
}

// Moves the expression of a condition signal under `parent`.
void move_expression(DdbObject *signal, DdbObject *parent)
{
    std::vector<DdbObject *> children = signal->children;
    for (DdbObject *child : children) {
        ddbLink(child, parent);
        ddbUnlink(child, signal);
    }
}

// True when the expression on condition signal `signal` can stand as an
// output list: a signal, or an AND of signals, each written true or with
// "/". An OR or an XOR names no list of outputs to assert.
bool is_output_product(DdbObject *signal)
{
    if (signal->children.size() != 1)
        return false;
    DdbObject *e = signal->children.front();
    if (e->kind != DDB_OPERATOR)
        return true;
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
    if (!s || s->code != OP_AND || s->invert)
        return false;
    for (DdbObject *c : e->children)
        if (c->kind != DDB_NODE)
            return false;
    return true;
}

// One output item: an output list, an expression -> output list, or an
// expression that is itself the output list.
bool read_output_item(KvlParser &p, DdbObject *action)
{
    DdbObject *cond = new_unique(action, DDB_STATE_CONDITION);
    if (kvl_at_char(p.tokens, '/')) {
        DdbObject *out = new_unique(cond, DDB_STATE_OUTPUT);
        return read_signal_product(p, out);
    }
    DdbObject *signal = new_condition_signal(p, cond);
    bool ok = kvl_parse_expression(p, signal);
    pl_flatten(signal);
    if (!ok)
        return false;
    DdbObject *out = new_unique(cond, DDB_STATE_OUTPUT);
    if (kvl_accept_op(p.tokens, "->"))
        return read_signal_product(p, out);
    if (!is_output_product(signal))
        return false;
    move_expression(signal, out);
    ddbUnlink(signal, cond);
    return true;
}

// The outputs of a state: state.OUTF, an assignment operator and output
// items joined by "+", with default outputs written "+->".
bool read_output(KvlParser &p, MachineObjects &m, const std::string &state)
{
    const char *op = kvl_current_operator(p.tokens);
    const char *ext = nullptr;
    if (op != nullptr && std::strcmp(op, ":=") == 0)
        ext = "D";
    else if (op != nullptr && std::strcmp(op, "=") == 0)
        ext = "C";
    else if (op != nullptr && std::strcmp(op, "*=") == 0)
        ext = "L";
    if (ext == nullptr) {
        kvl_syntax_error(p.tokens, MSG_KVL_BAD_OUTPUT);
        return false;
    }
    kvl_accept_operator(p.tokens, op);
    DdbObject *action = new_unique(m.outputs, DDB_TRANSITION_ACTION);
    pl_new_signal(action, state + "." + ext, 0);
    if (!read_output_item(p, action)) {
        kvl_syntax_error(p.tokens, MSG_KVL_BAD_OUTPUT);
        return false;
    }
    for (;;) {
        if (kvl_accept_op(p.tokens, "+->")) {
            DdbObject *cond = new_unique(action, DDB_STATE_CONDITION);
            DdbObject *out = new_unique(cond, DDB_STATE_OUTPUT);
            if (!read_signal_product(p, out)) {
                kvl_syntax_error(p.tokens, MSG_KVL_DEFAULT_MISSING);
                return false;
            }
        } else if (kvl_accept_op(p.tokens, "+")) {
            if (!read_output_item(p, action)) {
                kvl_syntax_error(p.tokens, MSG_KVL_BAD_OUTPUT);
                return false;
            }
        } else {
            return true;
        }
    }
}

// Transitions and outputs up to the next keyword. A failed item is skipped
// up to the next keyword.
bool read_actions(KvlParser &p, MachineObjects &m, std::string carried)
{
    bool ok = true;
    while (kvl_kind(p.tokens) != KVL_KEYWORD && kvl_kind(p.tokens) != KVL_EOF) {
        std::string state = carried;
        carried.clear();
        bool item_ok = false;
        bool is_output = false;
        if (!state.empty() || kvl_read_state_name(p, state)) {
            if (!kvl_accept_char(p.tokens, '.')) {
                item_ok = read_transition(p, m, state, state);
            } else if (kvl_kind(p.tokens) == KVL_NAME && kvl_text(p.tokens) == "OUTF") {
                kvl_next_token(p.tokens);
                is_output = true;
                item_ok = read_output(p, m, state);
            } else if (kvl_kind(p.tokens) == KVL_NAME &&
                       (kvl_text(p.tokens) == "D" || kvl_text(p.tokens) == "T")) {
                std::string target = state + "." + kvl_text(p.tokens);
                kvl_next_token(p.tokens);
                item_ok = read_transition(p, m, state, target);
            } else {
                kvl_syntax_error(p.tokens, MSG_KVL_EXTENSION);
            }
        }
        if (!item_ok) {
            if (!is_output)
                kvl_syntax_error(p.tokens, MSG_KVL_BAD_ITEM);
            kvl_skip_to_keyword(p.tokens);
            ok = false;
        }
    }
    return ok;
}

} // namespace

bool kvl_read_state_machine(KvlParser &p)
{
    KvlParser &ps = p;
    kvl_accept_keyword(p.tokens, "STATE");
    DdbObject *fsm = pl_new_node(ps.root, "@NFSM", DDB_STATE);
    MachineObjects m;
    int type = SM_MEALY;
    if (kvl_accept_keyword(p.tokens, "MOORE_MACHINE"))
        type = SM_MOORE;
    else
        kvl_accept_keyword(p.tokens, "MEALY_MACHINE");
    m.type = pl_new_sm_type(fsm, type);
    read_output_hold(p, m.type);
    bool ok = read_default_output(p, m.type);
    ok = read_default_branch(p, m.type) && ok;
    m.assignments = new_unique(m.type, DDB_STATE_ASSIGNMENT);
    std::string carried;
    ok = read_assignments(p, m, carried) && ok;
    m.transitions = new_unique(m.type, DDB_STATE_TRANSITION);
    m.outputs = new_unique(m.type, DDB_SM_OUTPUT_LIST);
    ok = read_actions(p, m, carried) && ok;
    return ok;
}
