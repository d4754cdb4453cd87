// reduce.cpp: two-level reduction of the equations under "@NEQU".
//
// Runs after the state machines became equations and the pins became
// netlists: internal equations are substituted, each equation takes the
// De Morgan form with fewer product terms (the D input of a register with a
// reset or preset keeps the form of its pin), and every expression is
// brought to a sum of products. The sum-of-products expansion also serves the overlap
// check of state-machine conditions.
#include "kvlc/reduce.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/reporter.h"
#include "kvlc/ffemul.h"
#include "support/msgdef.h"
#include "support/breakh.h"

inline constexpr MsgDef MSG_PTERM_LIMIT{4456, "sd"};
inline constexpr MsgDef MSG_CYCLIC_EQUATION{-4347, "s"};
inline constexpr MsgDef MSG_TOO_LARGE_TO_SUBSTITUTE{-4448, "sd"};
inline constexpr MsgDef MSG_TOO_LARGE_TO_EXPAND{-4449, "sdd"};

namespace {

// The name a message gives an equation: the true name of a complement twin.
std::string true_name(const std::string &name)
{
    return ddbIsComplementName(name) ? name.substr(2) : name;
}

bool is_op(DdbObject *o)
{
    return o && o->kind == DDB_OPERATOR;
}
bool is_node(DdbObject *o)
{
    return o && o->kind == DDB_NODE;
}

int op_code(DdbObject *o)
{
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(o);
    return s ? s->code : -1;
}

bool op_inverted(DdbObject *o)
{
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(o);
    return s && s->invert;
}

bool is_plain(DdbObject *o, int code)
{
    return is_op(o) && op_code(o) == code && !op_inverted(o);
}
bool is_const(DdbObject *o, const char *name)
{
    return is_node(o) && o->name == name;
}

// The expression on an equation signal: its newest child.
DdbObject *expr_of(DdbObject *eqn)
{
    return eqn->children.empty() ? nullptr : eqn->children.back();
}

DdbObject *equations_object()
{
    return ddbGetObj("@NEQU");
}

// The equation under "@NEQU" that a signal names: the signal itself, or its
// complement twin; `inverted` tells which.
DdbObject *equation_of(DdbObject *sig, DdbObject *equ, bool &inverted)
{
    if (!equ || !is_node(sig))
        return nullptr;
    if (sig->name == "VCC" || sig->name == "GND")
        return nullptr;
    if (ddbHasRelative(sig, equ, DDB_PARENTS) && !sig->children.empty()) {
        inverted = false;
        return sig;
    }
    DdbObject *twin = ddbGetObj(pl_complement_name(sig->name));
    if (twin && ddbHasRelative(twin, equ, DDB_PARENTS) && !twin->children.empty()) {
        inverted = true;
        return twin;
    }
    return nullptr;
}

// True when the signal, or its complement twin, is an argument of a netlist.
bool is_netlist_argument(DdbObject *sig)
{
    auto has_arg = [](DdbObject *o) {
        if (!o)
            return false;
        for (DdbObject *p : o->parents)
            if (p->kind == DDB_ARGUMENT)
                return true;
        return false;
    };
    return has_arg(sig) || has_arg(ddbGetObj(pl_complement_name(sig->name)));
}

// Copies expression `e` (inverted when asked) and puts the copy in the place
// of `leaf` under `parent`. Returns the copy.
DdbObject *copy_in_place(DdbObject *parent, DdbObject *leaf, DdbObject *e, int invert)
{
    DdbObject *holder = pl_new_operator(nullptr, OP_AND, 0);
    DdbObject *copy = nrmexp_copy_expr(e, holder, invert);
    nrmexp_replace_operand(parent, leaf, copy);
    ddbUnlink(copy, holder);
    ddbDeleteObj(holder);
    return copy;
}

// The operators and signals of an expression.
size_t expr_size(DdbObject *e)
{
    size_t n = 1;
    if (is_op(e))
        for (DdbObject *k : e->children)
            n += expr_size(k);
    return n;
}

struct Substituter {
    DdbObject *equ;
    const char *module;
    std::vector<DdbObject *> active; // equations being substituted, outermost first
    size_t limit;                    // the most operators and signals the copies may add
    bool ok = true;
    bool too_large = false; // the copies would pass the limit
    size_t added = 0;       // operators and signals the copies added

    // False, once reported, when a copy of `e` would make the equation too large.
    bool room_for(DdbObject *e)
    {
        added += expr_size(e);
        if (added <= limit)
            return true;
        pl_report(MSG_TOO_LARGE_TO_SUBSTITUTE, PL_ERROR, module, true_name(active.front()->name),
                  static_cast<long>(limit));
        ok = false;
        too_large = true;
        return false;
    }

    // Substitutes the signal `leaf` standing under `parent`, and whatever its
    // replacement reads in turn.
    void leaf(DdbObject *parent, DdbObject *sig)
    {
        bool inverted = false;
        DdbObject *target = equation_of(sig, equ, inverted);
        if (!target || too_large)
            return;
        if (std::find(active.begin(), active.end(), target) != active.end()) {
            if (ok)
                pl_report(MSG_CYCLIC_EQUATION, PL_ERROR, module,
                          pl_display_name(target->name, PL_NAME_SLASH));
            ok = false;
            return;
        }
        break_poll();
        if (!room_for(expr_of(target)))
            return;
        DdbObject *copy = copy_in_place(parent, sig, expr_of(target), inverted ? 1 : 0);
        active.push_back(target);
        if (is_op(copy))
            walk(copy);
        else
            leaf(parent, copy);
        active.pop_back();
    }

    void walk(DdbObject *obj)
    {
        std::vector<DdbObject *> kids = obj->children;
        for (DdbObject *k : kids) {
            if (too_large)
                return;
            if (is_op(k))
                walk(k);
            else if (is_node(k))
                leaf(obj, k);
        }
    }
};

// ---- constants ------------------------------------------------------------

// Folds constants below `op` (an operator under `parent`), bottom-up.
// Returns the object now in its place.
DdbObject *fold_operator(DdbObject *parent, DdbObject *op)
{
    std::vector<DdbObject *> kids = op->children;
    for (DdbObject *k : kids)
        if (is_op(k))
            fold_operator(op, k);
    int code = op_code(op);
    if ((code != OP_AND && code != OP_OR) || op_inverted(op))
        return op;
    const char *absorb = code == OP_AND ? "GND" : "VCC";
    const char *neutral = code == OP_AND ? "VCC" : "GND";
    bool absorbed = false;
    for (DdbObject *k : op->children)
        if (is_const(k, absorb))
            absorbed = true;
    if (!absorbed && op->children.size() == 1 && is_const(op->children[0], neutral))
        absorbed = true, absorb = neutral;
    if (absorbed) {
        DdbObject *c = pl_new_node(nullptr, absorb, DDB_NODE);
        nrmexp_replace_operand(parent, op, c);
        return c;
    }
    kids = op->children;
    for (DdbObject *k : kids)
        if (is_const(k, neutral) && op->children.size() > 1)
            ddbUnlink(k, op);
    if (op->children.size() == 1) {
        DdbObject *only = op->children[0];
        nrmexp_replace_operand(parent, op, only);
        return only;
    }
    return op;
}

// ---- product terms --------------------------------------------------------

DdbObject *complement_of(DdbObject *sig)
{
    return ddbGetObj(pl_complement_name(sig->name));
}

// True when every operator at and below `e` is an AND or an OR, what a sum
// of products is made from: an XOR is brought to them before, and no other
// operator stands in an equation.
bool expandable(DdbObject *e)
{
    if (!is_op(e))
        return true;
    if (op_code(e) != OP_AND && op_code(e) != OP_OR)
        return false;
    return std::all_of(e->children.begin(), e->children.end(), expandable);
}

// The literals of the product terms of one OR, gathered once: each term's
// literal ids, sorted, in one array, with the 32-bit sum of its ids (an AND
// keeps that sum as its child-id sum; its children are distinct), so that
// two terms are compared by their sums first and by their literals only when
// the sums agree.
struct TermTable {
    struct Term {
        uint32_t sum;
        uint32_t first; // the term's ids from ids[first]
        uint32_t count;
    };
    std::vector<Term> terms;
    std::vector<DdbObjectId> ids;

    explicit TermTable(const std::vector<DdbObject *> &kids)
    {
        terms.reserve(kids.size());
        for (DdbObject *k : kids) {
            auto first = static_cast<uint32_t>(ids.size());
            if (is_node(k)) {
                ids.push_back(k->id);
                terms.push_back({k->id, first, 1});
                continue;
            }
            for (DdbObject *l : k->children)
                ids.push_back(l->id);
            std::sort(ids.begin() + first, ids.end());
            terms.push_back({k->childIdSum, first, static_cast<uint32_t>(ids.size()) - first});
        }
    }

    // Orders terms by sum, then count, then literals: equal terms are equal
    // under it and stand together once sorted.
    bool before(uint32_t a, uint32_t b) const
    {
        const Term &x = terms[a], &y = terms[b];
        if (x.sum != y.sum)
            return x.sum < y.sum;
        if (x.count != y.count)
            return x.count < y.count;
        return std::lexicographical_compare(ids.begin() + x.first, ids.begin() + x.first + x.count,
                                            ids.begin() + y.first, ids.begin() + y.first + y.count);
    }

    bool same(uint32_t a, uint32_t b) const { return !before(a, b) && !before(b, a); }
};

// True when an AND term holds a literal together with its complement. The
// names of the store are unique, so the complement is among the term's
// literals when its name is; a term has few literals.
bool contradictory(DdbObject *term)
{
    if (!is_plain(term, OP_AND))
        return false;
    for (DdbObject *k : term->children) {
        if (!is_node(k))
            continue;
        std::string twin = pl_complement_name(k->name);
        for (DdbObject *j : term->children)
            if (j->name == twin)
                return true;
    }
    return false;
}

// An OR under `eqn` left with one operand is replaced by it, with none by GND.
void collapse_or(DdbObject *eqn, DdbObject *orop)
{
    if (orop->children.size() == 1)
        nrmexp_replace_operand(eqn, orop, orop->children[0]);
    else if (orop->children.empty())
        nrmexp_replace_operand(eqn, orop, pl_new_node(nullptr, "GND", DDB_NODE));
}

} // namespace

// ---- the phase's steps ------------------------------------------------------

bool substitute_internal(DdbObject *eqn, const char *module, size_t limit)
{
    DdbObject *equ = equations_object();
    Substituter s{equ, module ? module : "BRISEL", {eqn}, limit};
    DdbObject *e = expr_of(eqn);
    if (is_op(e))
        s.walk(e);
    else if (is_node(e))
        s.leaf(eqn, e);
    return s.ok;
}

bool is_two_level(DdbObject *expr)
{
    auto is_and_of_signals = [](DdbObject *o) {
        if (!is_plain(o, OP_AND))
            return false;
        for (DdbObject *k : o->children)
            if (!is_node(k))
                return false;
        return true;
    };
    if (is_node(expr) || is_and_of_signals(expr))
        return true;
    if (!is_plain(expr, OP_OR))
        return false;
    for (DdbObject *k : expr->children)
        if (!is_node(k) && !is_and_of_signals(k))
            return false;
    return true;
}

void drop_contradictions(DdbObject *eqn)
{
    DdbObject *e = expr_of(eqn);
    if (contradictory(e)) {
        nrmexp_replace_operand(eqn, e, pl_new_node(nullptr, "GND", DDB_NODE));
        return;
    }
    if (!is_plain(e, OP_OR))
        return;
    std::vector<DdbObject *> kids = e->children;
    for (DdbObject *k : kids)
        if (contradictory(k))
            ddbUnlink(k, e);
    collapse_or(eqn, e);
}

void drop_duplicate_terms(DdbObject *eqn)
{
    DdbObject *e = expr_of(eqn);
    if (!is_plain(e, OP_OR))
        return;
    std::vector<DdbObject *> kids = e->children;
    TermTable table(kids);
    // Sorted with the position as the last key, each run of equal terms ends
    // with its last one, which stays; the others are each equal to a later one.
    std::vector<uint32_t> order(kids.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&table](uint32_t a, uint32_t b) {
        if (table.before(a, b))
            return true;
        return !table.before(b, a) && a < b;
    });
    std::vector<bool> drop(kids.size(), false);
    for (size_t r = 0; r + 1 < order.size(); ++r)
        if (table.same(order[r], order[r + 1]))
            drop[order[r]] = true;
    for (size_t i = 0; i < kids.size(); ++i)
        if (drop[i])
            ddbUnlink(kids[i], e);
    collapse_or(eqn, e);
}

void fold_constants(DdbObject *eqn)
{
    if (!ddbGetObj("VCC") && !ddbGetObj("GND"))
        return;
    DdbObject *e = expr_of(eqn);
    if (is_op(e))
        fold_operator(eqn, e);
}

// Adds one product of the expansion to the OR `orop`: an empty product makes
// the OR VCC, as does a literal whose complement twin is an operand already.
static void add_product(DdbObject *orop, std::span<DdbObject *const> lits, bool &has_vcc)
{
    if (lits.empty()) {
        has_vcc = true;
        return;
    }
    if (lits.size() == 1) {
        DdbObject *twin = complement_of(lits[0]);
        if (twin && ddbHasRelative(orop, twin, DDB_CHILDREN))
            has_vcc = true;
        else
            nrmexp_link(lits[0], orop);
        return;
    }
    DdbObject *andop = pl_new_operator(orop, OP_AND, 0);
    for (DdbObject *l : lits)
        nrmexp_link(l, andop);
}

SopResult expand_to_sop(DdbObject *eqn, const char *module, const SopLimits &limits)
{
    DdbObject *e = expr_of(eqn);
    if (!is_op(e))
        return SopResult::done;
    pl_expand_xor_ops(eqn, e);
    e = expr_of(eqn);
    if (!expandable(e))
        return SopResult::foreign_operator;
    nrmexp_push_inversions(eqn, 0);
    e = expr_of(eqn);
    DdbObject *orop = nullptr;
    bool has_vcc = false;
    bool done = sop_products(e, limits, [&](std::span<DdbObject *const> lits) {
        if (!orop)
            orop = pl_new_operator(eqn, OP_OR, 0);
        add_product(orop, lits, has_vcc);
    });
    if (!done) {
        pl_report(MSG_TOO_LARGE_TO_EXPAND, PL_ERROR, module, true_name(eqn->name),
                  static_cast<long>(limits.products), static_cast<long>(limits.bytes >> 20));
        return SopResult::too_large;
    }
    if (!orop)
        orop = pl_new_operator(eqn, OP_OR, 0);
    ddbUnlink(e, eqn);
    if (has_vcc)
        nrmexp_replace_operand(eqn, orop, pl_new_node(nullptr, "VCC", DDB_NODE));
    else
        collapse_or(eqn, orop);
    return SopResult::done;
}

// Substitutes the internal equations and removes those no netlist reads.
// Returns false after a cycle; `any` tells whether there were any.
static bool substitute_all(DdbObject *equ, const char *module, size_t limit, bool &any)
{
    std::vector<DdbObject *> eqns = equ->children;
    std::vector<bool> internal(eqns.size());
    any = false;
    for (size_t i = 0; i < eqns.size(); ++i) {
        internal[i] = is_node(eqns[i]) && nrmexp_is_equation_signal(eqns[i]->name);
        any = any || internal[i];
    }
    if (!any)
        return true;
    // The expressions that substitutions and removals leave behind are gone
    // for good: their records serve the steps still to come.
    bool ok = true;
    for (size_t i = 0; i < eqns.size(); ++i) {
        DdbObject *q = eqns[i];
        break_poll();
        if (q && is_node(q) && (!internal[i] || is_netlist_argument(q)))
            ok = substitute_internal(q, module, limit) && ok;
        ddbReclaimDeleted(eqns);
    }
    for (size_t i = 0; i < eqns.size(); ++i) {
        DdbObject *q = eqns[i];
        if (q && internal[i] && !is_netlist_argument(q))
            ddbUnlink(q, equ);
        ddbReclaimDeleted(std::span(eqns).subspan(i + 1));
    }
    return ok;
}

// Whether a storage primitive holds its D input: a D register or a latch,
// buried or not (its storage letter R or L; T, J-K and S-R cells hold
// something else).
static bool holds_d_input(const PrimitiveDef &prim)
{
    std::string type = prim.name;
    if (type.size() < 4)
        return false;
    char storage = type.starts_with("NO") || type.starts_with("CO") ? type[2] : type[0];
    return storage == 'R' || storage == 'L';
}

// The D emulation equation of a J-K or S-R cell ("d." names, not "t.").
static bool is_d_emulation(const std::string &name)
{
    std::string plain = ddbIsComplementName(name) ? name.substr(2) : name;
    return is_ff_emul_name(plain) && plain.starts_with("d.");
}

// The forms that the D inputs of registers and latches with a reset or a
// preset must keep, by the plain name of the input's equation: true where the
// equation must stand on the complement twin. A reset clears the flip-flop
// and a preset sets it, so the flip-flop must hold the signal as its pin
// declares it: an active-high pin's D equation on the signal, an active-low
// pin's on its complement (a reset then makes the active-low pin read high).
// The De Morgan form of such an equation would store the complement, and the
// reset would bring the pin to the opposite level.
static std::map<std::string, bool> held_forms()
{
    std::map<std::string, bool> forms;
    DdbObject *nets = ddbGetObj("@NNET");
    if (!nets)
        return forms;
    for (DdbObject *netlist : nets->children) {
        const PrimitiveDef *prim = obj_netlist_primitive(netlist);
        if (!prim)
            continue;
        std::vector<DdbObject *> args =
            obj_children_of_kind(obj_first_child(netlist, DDB_RHS_PARAMS), DDB_ARGUMENT);
        bool controlled = false;
        for (size_t i = 0; i < args.size() && i < size_t(prim->inputs); ++i) {
            DdbObject *s = obj_first_child(args[i], DDB_NODE);
            if ((prim->inFlags[i] & (PF_RESET | PF_SET)) && s && s->name != "GND" && s->name != "@PRMDEF")
                controlled = true;
        }
        DdbObject *out = obj_first_child(
            obj_first_child(obj_first_child(netlist, DDB_LHS_PARAMS), DDB_ARGUMENT), DDB_NODE);
        if (!controlled || !out)
            continue;
        bool active_low = !kvl_is_active_high(out->name);
        for (size_t i = 0; i < args.size(); ++i) {
            DdbObject *s = obj_first_child(args[i], DDB_NODE);
            if (!s)
                continue;
            bool d_input = i < size_t(prim->inputs)
                               ? holds_d_input(*prim) && prim->inFlags[i] == (PF_ARRAY | PF_EDGE)
                               : is_d_emulation(s->name);
            // An argument on a complement twin reads its equation inverted.
            if (d_input)
                forms[ddbIsComplementName(s->name) ? s->name.substr(2) : s->name] =
                    active_low != ddbIsComplementName(s->name);
        }
    }
    return forms;
}

// Chooses the form of one equation, warns above the limit, and brings it to
// two levels. `held` is the form a register's D input must keep (true: on
// the complement twin), or null for a free choice. Returns false when the
// equation is too large to expand (reported).
static bool reduce_equation(DdbObject *equ, DdbObject *q, bool substituted, const ReduceOptions &options,
                            const char *module, const bool *held)
{
    nrmexp_push_inversions(q, 0);
    fold_constants(q);
    int32_t p = nrmexp_pterm_count(q, 0);
    int32_t d = nrmexp_pterm_count(q, 1);
    const int16_t limit = options.limit;
    bool complemented = false;
    if (options.verbose) {
        std::printf("LHS = %s,     pterms = %ld, ", q->name.c_str(), static_cast<long>(p));
        std::printf(" DeMorgan pterms = %ld\n", static_cast<long>(d));
    }
    if (options.demorgan && is_ff_emul_name(q->name) && p > limit && d > limit) {
        ddbUnlink(q, equ);
        return true;
    }
    // A held form is not a matter of product terms: the other form would
    // store the complement (so it is taken also without De Morgan, which
    // only saves terms).
    bool complement = held ? *held != ddbIsComplementName(q->name) : options.demorgan && d < p;
    if (complement) {
        nrmexp_replace_by_complement(equ, q, 1);
        p = d;
        complemented = true;
    }
    if (p > limit)
        pl_report(MSG_PTERM_LIMIT, PL_WARNING, module, true_name(q->name), static_cast<long>(p));
    // The De Morgan form of a sum of products is a product of sums: it is
    // expanded even where the design asked for no expansion.
    if (is_two_level(expr_of(q))) {
        drop_contradictions(q);
        drop_duplicate_terms(q);
    } else if (substituted || options.expand || complemented) {
        return expand_to_sop(q, module, options.bounds.expansion) != SopResult::too_large;
    }
    return true;
}

bool reduce_two_level(DdbObject *root, const ReduceOptions &options, const char *module)
{
    DdbObject *equ = equations_object();
    if (!equ)
        return true;
    bool substituted = false;
    // After a cycle the references left in place still lead round it: no
    // product term could be counted. An equation too large to substitute is
    // not reduced either.
    if (!substitute_all(equ, module, options.bounds.substitution, substituted))
        return false;
    if (options.user_minimized)
        return true;
    std::map<std::string, bool> held = held_forms();
    std::vector<DdbObject *> eqns = equ->children;
    bool ok = true;
    for (size_t i = 0; i < eqns.size(); ++i) {
        DdbObject *q = eqns[i];
        break_poll();
        if (q && is_node(q) && !q->children.empty() && ddbHasRelative(q, equ, DDB_PARENTS)) {
            auto it = held.find(ddbIsComplementName(q->name) ? q->name.substr(2) : q->name);
            ok = reduce_equation(equ, q, substituted, options, module,
                                 it == held.end() ? nullptr : &it->second) &&
                 ok;
        }
        ddbReclaimDeleted(std::span(eqns).subspan(i + 1));
    }
    return ok;
}
