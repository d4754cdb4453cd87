// nrmexp.cpp: queries and rewrites over expression trees and declarations:
// relatives by kind, the climb from an operator to its equation, copies with
// De Morgan's rule, pushing inversions down to the signals, the product-term
// estimate, and the checks of the CHIP part and the OPTIONS entries.
#include "ddb/nrmexp.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "support/args.h"
#include "support/msgdef.h"
#include "support/partsdb.h"
#include "platform/ascii.h"

// Queries and rewrites the design database's expression trees, where a node's expression is its
// newest child and each signal may have a complement twin named by pl_complement_name. Lookups
// find relatives by kind or position, and many of them try a name and then its twin. Walks climb
// from operators to their node and equation, and compare expressions by structure. Rewrites copy
// expressions under inversion, push inversions down to the signals and swap nodes for their twins,
// ending the run with a fatal report when a link or a twin cannot be made. Checks cover the part
// named by the declaration and repeated OPTIONS entries.
inline constexpr MsgDef MSG_NX_LINK_REFUSED{-4351, "ss"};
inline constexpr MsgDef MSG_NX_UNKNOWN_DEVICE{-4404, "s"};
inline constexpr MsgDef MSG_NX_OPTION_TWICE{-4407, "ss"};
inline constexpr MsgDef MSG_NX_NO_NODE{-4350, "s"};

namespace {

// The ceiling of a product-term count. Counts are kept in 64 bits and each step is clamped to
// this, so one product of two clamped values (at most about 2^62) cannot overflow.
constexpr int32_t PTERM_MAX = 0x7fffffff;

// The newest child, which is the expression that drives a node or the signal under a wrapper; null
// for a null object or one with no children.
DdbObject *newest(DdbObject *obj)
{
    return obj && !obj->children.empty() ? obj->children.back() : nullptr;
}

// Null for anything but an operator, so callers also use it as the test for being an operator.
DdbOperatorSpec *opSpec(DdbObject *obj)
{
    return obj && obj->kind == DDB_OPERATOR ? ddbSpec<DdbOperatorSpec>(obj) : nullptr;
}

// Two expressions of the same structure: the same object, or operators of
// the same code and invert flag whose operands pair off as equal
// expressions in some order.
bool sameExpr(DdbObject *x, DdbObject *y)
{
    if (x == y)
        return true;
    auto *sx = opSpec(x), *sy = opSpec(y);
    if (!sx || !sy || sx->code != sy->code || sx->invert != sy->invert)
        return false;
    if (x->children.size() != y->children.size())
        return false;
    // Each operand of x takes the first unused equal operand of y. For example, with x = AND(a,b)
    // and y = AND(b,a), a pairs with y's second operand and b with its first. Two different node
    // objects never compare equal, because only operators reach this loop.
    std::vector<bool> used(y->children.size(), false);
    for (DdbObject *cx : x->children) {
        bool matched = false;
        for (size_t j = 0; j < y->children.size() && !matched; j++)
            if (!used[j] && sameExpr(cx, y->children[j]))
                used[j] = matched = true;
        if (!matched)
            return false;
    }
    return true;
}

// Applied after every sum or product in the count, so the running value never exceeds PTERM_MAX.
int64_t clampPterms(int64_t v)
{
    return v > PTERM_MAX ? PTERM_MAX : v;
}

} // namespace

// Sets child to the oldest child of the given kind and returns 1; returns 0 with child null when
// there is none or obj is null.
int nrmexp_find_child(DdbObject *obj, DdbObject *&child, int kind)
{
    child = nullptr;
    if (!obj)
        return 0;
    for (DdbObject *c : obj->children)
        if (c->kind == kind) {
            child = c;
            return 1;
        }
    return 0;
}

int nrmexp_find_parent(DdbObject *obj, DdbObject *&parent, int kind)
{
    parent = nullptr;
    if (!obj)
        return 0;
    for (DdbObject *p : obj->parents)
        if (p->kind == kind) {
            parent = p;
            return 1;
        }
    return 0;
}

// Positions start at 1, so a = 1 is the oldest child; null when obj is null or a is out of range.
DdbObject *nrmexp_child_at(DdbObject *obj, int a)
{
    if (!obj || a < 1 || a > static_cast<int>(obj->children.size()))
        return nullptr;
    return obj->children[a - 1];
}

// The newest child of the child at position a, for example the signal held by that child; null
// when either is missing.
DdbObject *nrmexp_operand(DdbObject *obj, int a)
{
    return newest(nrmexp_child_at(obj, a));
}

// Matches by id rather than by pointer, and returns a 1-based position, or 0 when absent or either
// argument is null.
int nrmexp_child_index(DdbObject *child, DdbObject *obj)
{
    if (!obj || !child)
        return 0;
    for (size_t i = 0; i < obj->children.size(); i++)
        if (obj->children[i]->id == child->id)
            return static_cast<int>(i) + 1;
    return 0;
}

std::string nrmexp_primitive_name(DdbObject *netlist)
{
    DdbObject *prim;
    if (!nrmexp_find_child(netlist, prim, DDB_PRIMITIVE))
        return "";
    const char *type = ddbSpecText(prim);
    return type ? type : "";
}

DdbObject *nrmexp_find_signal(const std::string &name, int complement)
{
    return ddbGetObj(complement ? pl_complement_name(name) : name);
}

bool nrmexp_has_complement_relative(const std::string &name, DdbObject *obj, int which)
{
    DdbObject *twin = ddbGetObj(pl_complement_name(name));
    return twin && obj && ddbHasRelative(obj, twin, which) == 1;
}

bool nrmexp_is_child_or_complement(DdbObject *node, DdbObject *obj)
{
    if (!node || !obj)
        return false;
    if (ddbHasRelative(obj, node, DDB_CHILDREN) == 1)
        return true;
    return nrmexp_has_complement_relative(node->name, obj, DDB_CHILDREN);
}

// The name is tried before its complement, and the first object with a relative of that kind wins.
// A value of which other than DDB_CHILDREN searches parents.
int nrmexp_find_with_relative(const std::string &name, DdbObject *&relative, DdbObject *&obj, int kind,
                              int which)
{
    for (const std::string &n : {name, pl_complement_name(name)}) {
        DdbObject *o = ddbGetObj(n);
        DdbObject *rel = nullptr;
        int found =
            which == DDB_CHILDREN ? nrmexp_find_child(o, rel, kind) : nrmexp_find_parent(o, rel, kind);
        if (found) {
            relative = rel;
            obj = o;
            return 1;
        }
    }
    relative = obj = nullptr;
    return 0;
}

// ddbLink; 1 for a new link, 0 when it existed (ddbLink then leaves the
// parent's children as they were). A refusal ends the run.
int nrmexp_link(DdbObject *child, DdbObject *parent)
{
    // ddbLink's result does not tell a new link from an existing one, so the parent's child count
    // before and after decides the return value. A null parent gives 0.
    size_t links = parent ? parent->children.size() : 0;
    if (ddbLink(child, parent) != 0)
        pl_report(MSG_NX_LINK_REFUSED, PL_FATAL, "NRMEXP", child ? child->name : "",
                  parent ? parent->name : "");
    return parent && parent->children.size() > links ? 1 : 0;
}

// Climbs through operator parents to the top operator, then to its node.
DdbObject *nrmexp_equation_root(DdbObject *obj)
{
    // Follows the oldest operator parent at each level; the guard stops the climb after 100000
    // steps, so a cycle among operator parents cannot loop forever.
    DdbObject *top = obj;
    DdbObject *up;
    size_t guard = 0;
    while (nrmexp_find_parent(top, up, DDB_OPERATOR) && guard++ < 100000)
        top = up;
    if (nrmexp_find_parent(top, up, DDB_NODE))
        return up;
    return top;
}

// The first call resets the iterator and starts on node. Once node's parents are used up, the walk
// moves to the parents of its complement, and it ends when that list is done or the complement
// does not exist.
DdbObject *nrmexp_next_parent(DdbObject *node, NrmexpParentIter &it)
{
    if (!it.started) {
        it = NrmexpParentIter();
        it.started = true;
        it.current = node;
    }
    for (;;) {
        if (!it.current)
            return nullptr;
        if (it.next < static_cast<int>(it.current->parents.size()))
            return it.current->parents[it.next++];
        if (it.onComplement || !node || node->parents.empty())
            return it.current = nullptr;
        it.onComplement = true;
        it.next = 0;
        it.current = ddbGetObj(pl_complement_name(node->name));
    }
}

// True when the name or its twin has a node or operator parent that leads, directly or through its
// top operator, to a node with an equation parent.
bool nrmexp_is_equation_signal(const std::string &name)
{
    DdbObject *node = ddbGetObj(name);
    if (!node)
        node = ddbGetObj(pl_complement_name(name));
    if (!node)
        return false;
    NrmexpParentIter it;
    while (DdbObject *p = nrmexp_next_parent(node, it)) {
        if (p->kind != DDB_OPERATOR && p->kind != DDB_NODE)
            continue;
        DdbObject *root = p->kind == DDB_OPERATOR ? nrmexp_equation_root(p) : p;
        DdbObject *eq;
        if (root && root->kind == DDB_NODE && nrmexp_find_parent(root, eq, DDB_EQUATION))
            return true;
    }
    return false;
}

DdbObject *nrmexp_equation_target(const std::string &name)
{
    DdbObject *eq;
    DdbObject *node = ddbGetObj(name);
    if (node && nrmexp_find_parent(node, eq, DDB_EQUATION))
        return node;
    DdbObject *twin = ddbGetObj(pl_complement_name(name));
    if (twin && nrmexp_find_parent(twin, eq, DDB_EQUATION))
        return twin;
    return nullptr;
}

// The pin text of the first IONAME whose newest child is the signal or its twin, or "" when there
// is none.
std::string nrmexp_pin_text(DdbObject *declaration, const std::string &name)
{
    if (!declaration)
        return "";
    std::string twin = pl_complement_name(name);
    for (DdbObject *c : declaration->children) {
        if (c->kind != DDB_IONAME)
            continue;
        DdbObject *sig = newest(c);
        if (sig && (sig->name == name || sig->name == twin)) {
            const char *pin = ddbSpecText(c);
            return pin ? pin : "";
        }
    }
    return "";
}

DdbObject *nrmexp_child_by_spec_text(DdbObject *obj, const std::string &text)
{
    if (!obj)
        return nullptr;
    for (DdbObject *c : obj->children) {
        const char *t = ddbSpecText(c);
        if (t && text == t)
            return c;
    }
    return nullptr;
}

// The same object, or two nodes driven by expressions of the same structure.
bool nrmexp_same_net(const std::string &a, const std::string &b)
{
    DdbObject *x = ddbGetObj(a), *y = ddbGetObj(b);
    if (!x || !y)
        return false;
    if (x == y)
        return true;
    DdbObject *ex = newest(x), *ey = newest(y);
    return ex && ey && sameExpr(ex, ey);
}

// Product terms of the sum-of-products form, counted wide and clamped.
int32_t nrmexp_pterm_count(DdbObject *e, int invert)
{
    // A node counts as its expression, or as 1 when it is a bare signal. An operator's own invert
    // flag flips the inversion passed down, so AND with no net inversion multiplies its operands'
    // counts, OR under inversion multiplies too, and the other cases add. For example, AND(a,
    // OR(b,c)) gives 1*1*2 = 2, and inverting it gives 1 + 1 = 2.
    if (!e)
        return 0;
    if (e->kind == DDB_NODE) {
        DdbObject *child = newest(e);
        return child ? nrmexp_pterm_count(child, invert) : 1;
    }
    auto *spec = opSpec(e);
    if (!spec)
        return 0;
    bool inv = invert != 0;
    if (spec->invert)
        inv = !inv;
    bool product = (spec->code == OP_AND && !inv) || (spec->code == OP_OR && inv);
    int64_t result = product ? 1 : 0;
    for (DdbObject *operand : e->children) {
        int64_t n = nrmexp_pterm_count(operand, inv ? 1 : 0);
        result = clampPterms(product ? result * n : result + n);
        // After clamping, the value stays at the ceiling unless a later operand counts 0, so the
        // loop stops early.
        if (result == PTERM_MAX)
            break;
    }
    return static_cast<int32_t>(result);
}

// Copies the expression under the parent; inverting applies De Morgan's
// rule to AND and OR and moves the inversion of any other operator into its
// invert flag, leaving its operands as they are.
DdbObject *nrmexp_copy_expr(DdbObject *e, DdbObject *parent, int invert)
{
    // An inverted AND or OR is copied as the other one with the same flag, and its operands are
    // copied inverted. For example, AND(a,b) with invert 1 becomes OR(a', b'). A node is copied as
    // a new signal under parent, complemented when invert is set.
    if (!e)
        return nullptr;
    if (e->kind == DDB_NODE)
        return pl_new_signal(parent, e->name, invert ? 1 : 0);
    auto *spec = opSpec(e);
    if (!spec)
        return nullptr;
    DdbObject *copy;
    int operandInvert = invert;
    if (spec->code == OP_AND || spec->code == OP_OR) {
        bool toOr = (spec->code == OP_OR) != (invert != 0);
        copy = pl_new_operator(parent, toOr ? OP_OR : OP_AND, spec->invert);
    } else {
        copy = pl_new_operator(parent, spec->code, (spec->invert != 0) != (invert != 0) ? 1 : 0);
        operandInvert = 0;
    }
    // The walk runs over a copy of the operand list rather than the live list.
    std::vector<DdbObject *> operands = e->children;
    for (DdbObject *operand : operands)
        nrmexp_copy_expr(operand, copy, operandInvert);
    return copy;
}

// Pushes the inversions of obj's operands down to the signals. AND and OR
// take De Morgan's rule; an inverted XOR passes its inversion to its first
// operand only; other operators keep their inversion in their flag.
void nrmexp_push_inversions(DdbObject *obj, int invert)
{
    if (!obj)
        return;
    // Each step reads children[i] afresh, since the replacements below rewrite this list in place.
    for (size_t i = 0; i < obj->children.size(); i++) {
        DdbObject *child = obj->children[i];
        if (auto *spec = opSpec(child)) {
            bool local = invert != 0;
            // The operator's own flag is cleared and folded into the inversion it receives, so
            // after this pass AND and OR carry no flag.
            if (spec->invert) {
                spec->invert = 0;
                local = !local;
            }
            if (spec->code == OP_AND || spec->code == OP_OR) {
                if (local)
                    spec->code = spec->code == OP_AND ? OP_OR : OP_AND;
                nrmexp_push_inversions(child, local ? 1 : 0);
            } else if (spec->code == OP_XOR) {
                // An inverted XOR moves its inversion onto its first operand: an operator's flag
                // is toggled, and a node is swapped for its twin. If the twin is already an
                // operand, the swap would repeat a link, so the XOR keeps the flag. Any other
                // first operand leaves the flag on the XOR.
                if (local && !child->children.empty()) {
                    // The first operand takes the inversion; the rest none.
                    DdbObject *first = child->children[0];
                    if (auto *fspec = opSpec(first)) {
                        fspec->invert = fspec->invert ? 0 : 1;
                    } else if (first->kind == DDB_NODE) {
                        DdbObject *twin;
                        if (ddbCreateObj(pl_complement_name(first->name), DDB_NODE, twin) != 0)
                            pl_report(MSG_NX_NO_NODE, PL_FATAL, "PARSLIB", first->name);
                        // With the twin already an operand the XOR keeps the inversion.
                        if (ddbHasRelative(child, twin, DDB_CHILDREN) == 1)
                            spec->invert = 1;
                        else
                            ddbReplaceChild(child, first, twin);
                    } else {
                        spec->invert = 1;
                    }
                } else if (local) {
                    spec->invert = 1;
                }
                nrmexp_push_inversions(child, 0);
            } else {
                // Other operators hold the inversion in their flag, and their operands are walked
                // with no inversion.
                spec->invert = local ? 1 : 0;
                nrmexp_push_inversions(child, 0);
            }
        } else if (child->kind == DDB_NODE && invert) {
            DdbObject *twin;
            if (ddbCreateObj(pl_complement_name(child->name), DDB_NODE, twin) != 0)
                pl_report(MSG_NX_NO_NODE, PL_FATAL, "PARSLIB", child->name);
            ddbReplaceChild(obj, child, twin);
        }
    }
}

// When repl is already a child, old is only unlinked, because a second link to the same child
// would repeat it.
void nrmexp_replace_operand(DdbObject *parent, DdbObject *old, DdbObject *repl)
{
    if (old == repl)
        return;
    if (ddbHasRelative(parent, repl, DDB_CHILDREN))
        ddbUnlink(old, parent);
    else
        ddbReplaceChild(parent, old, repl);
}

// With invert set, the node's expression and its "note" attribute move to the twin, and the twin
// takes the node's place in parent, with node updated to it. In every case the inversions under
// node are then pushed down.
void nrmexp_replace_by_complement(DdbObject *parent, DdbObject *&node, int invert)
{
    if (invert) {
        DdbObject *twin = ddbGetComplementObj(node);
        if (!twin)
            pl_report(MSG_NX_NO_NODE, PL_FATAL, "PARSLIB", node->name);
        if (DdbObject *expr = newest(node)) {
            nrmexp_link(expr, twin);
            ddbUnlink(expr, node);
        }
        if (const char *note = ddbGetAttr(node, "note"))
            ddbSetAttr(twin, "note", std::string(note));
        ddbReplaceChild(parent, node, twin);
        node = twin;
    }
    nrmexp_push_inversions(node, invert);
}

// Passes when there is no declaration or part, when the device text is empty, or when the part
// code is known (0 or more); otherwise it reports an error and returns false.
bool nrmexp_check_device(DdbObject *root, const char *module)
{
    DdbObject *decl, *part;
    if (!nrmexp_find_child(root, decl, DDB_DECLARATION) || !nrmexp_find_child(decl, part, DDB_PART))
        return true;
    const char *device = ddbSpecText(part);
    if (!device || !*device || mpf_part_code(device) >= 0)
        return true;
    pl_report(MSG_NX_UNKNOWN_DEVICE, PL_ERROR, module, device);
    return false;
}

// The first of several entries of one option wins; the others are removed,
// with a warning when their value differs.
bool nrmexp_check_options(DdbObject *root, const char *module)
{
    DdbObject *decl;
    if (!nrmexp_find_child(root, decl, DDB_DECLARATION))
        return true;
    bool ok = true;
    for (size_t i = 0; i < decl->children.size(); i++) {
        DdbObject *entry = decl->children[i];
        auto *spec = entry->kind == DDB_OPTIONS ? ddbSpec<DdbOptionSpec>(entry) : nullptr;
        if (!spec)
            continue;
        // j is not advanced after an unlink, because the following entry moves into position j.
        // Names and values are compared case-insensitively, and only the surviving first entry is
        // checked by pl_check_option.
        for (size_t j = i + 1; j < decl->children.size();) {
            DdbObject *later = decl->children[j];
            auto *lspec = later->kind == DDB_OPTIONS ? ddbSpec<DdbOptionSpec>(later) : nullptr;
            if (!lspec || !same_nocase(lspec->name, spec->name)) {
                j++;
                continue;
            }
            if (!same_nocase(lspec->value, spec->value))
                pl_report(MSG_NX_OPTION_TWICE, PL_WARNING, module, lspec->name, lspec->value);
            ddbUnlink(later, decl);
        }
        if (!pl_check_option(spec->name, spec->value, module))
            ok = false;
    }
    return ok;
}
