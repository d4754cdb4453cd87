// nrmexp_test.cpp: the expression helpers against exhaustive truth tables
// (inverted copies, pushed inversions, XOR of every operand count), the
// product-term estimate against an expanded sum of products, the net
// comparison, and the checks of options and equations.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <vector>

#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddbfixture.h"

namespace {

// The four signals an expression may use; signal VARS[i] reads bit i of an assignment, so four
// signals give 16 assignments and a truth table of 16 bits.
const char *const VARS[] = {"A", "B", "C", "D"};
constexpr int NVARS = 4;

// Finds a signal by a linear search. An unknown name records a test failure and returns 0, so the
// evaluation still ends and reads A's bit in its place.
int varIndex(const std::string &name)
{
    for (int i = 0; i < NVARS; i++)
        if (name == VARS[i])
            return i;
    ADD_FAILURE() << "unknown signal " << name;
    return 0;
}

// The value of an expression for one assignment of A..D (bit i = VARS[i]).
bool eval(DdbObject *e, unsigned bits)
{
    // A node with children stands for the expression under it, read from its last child. A
    // complement name is read as the negation of the name without its first two characters, so
    // "@!A" is true where A is false.
    if (e->kind == DDB_NODE) {
        if (!e->children.empty())
            return eval(e->children.back(), bits);
        if (e->name == "VCC")
            return true;
        if (e->name == "GND")
            return false;
        if (ddbIsComplementName(e->name))
            return !((bits >> varIndex(e->name.substr(2))) & 1);
        return (bits >> varIndex(e->name)) & 1;
    }
    // AND starts from true and OR from false, and each operand is folded in. XOR folds with !=, so
    // its value is the parity of its operands.
    auto *spec = ddbSpec<DdbOperatorSpec>(e);
    bool v = spec->code == OP_AND;
    for (DdbObject *c : e->children) {
        bool x = eval(c, bits);
        if (spec->code == OP_AND)
            v = v && x;
        else if (spec->code == OP_OR)
            v = v || x;
        else
            v = v != x;
    }
    if (spec->code == OP_XOR && e->children.empty())
        v = false;
    // The operator's invert flag applies to the folded value, after every operand has been
    // combined.
    return spec->invert ? !v : v;
}

// Bit n of the table is set when the expression is true for assignment n. For the plain signal A,
// assignments 1, 3, 5 … 15 set their bits, which gives 0xAAAA.
unsigned truthTable(DdbObject *e)
{
    unsigned t = 0;
    for (unsigned bits = 0; bits < (1u << NVARS); bits++)
        if (eval(e, bits))
            t |= 1u << bits;
    return t;
}

// Mask of all 16 table bits (65535), so ~t & ALL is the table of the complement without the high
// bits that ~ also sets.
constexpr unsigned ALL = (1u << (1u << NVARS)) - 1;

// Random expression trees of AND, OR and (when allowed) XOR operators.
struct ExprGen {
    std::mt19937 rng;
    bool withXor;

    // Builds one operator under parent: AND, OR or XOR, a random invert flag, and one to four
    // operands. While depth remains, each operand has a one-in-three chance of being a nested
    // operator; otherwise it is a signal that may be complemented. A depth of 3 gives trees of up
    // to four operator levels.
    DdbObject *op(DdbObject *parent, int depth)
    {
        int codes = withXor ? 3 : 2;
        int pick = static_cast<int>(rng() % codes);
        int code = pick == 0 ? OP_AND : pick == 1 ? OP_OR : OP_XOR;
        DdbObject *o = pl_new_operator(parent, code, static_cast<int>(rng() % 2));
        int operands = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < operands; i++) {
            if (depth > 0 && rng() % 3 == 0)
                op(o, depth - 1);
            else
                pl_new_signal(o, VARS[rng() % NVARS], static_cast<int>(rng() % 2));
        }
        return o;
    }
};

// Every operator below e, e included.
void operators(DdbObject *e, std::vector<DdbObject *> &out)
{
    // Descends only into operator children, so expressions that hang under signal nodes are not
    // collected.
    if (e->kind == DDB_OPERATOR)
        out.push_back(e);
    for (DdbObject *c : e->children)
        if (c->kind == DDB_OPERATOR)
            operators(c, out);
}

// The sum of products of an AND/OR expression, written out term by term
// (literals as +/-(index + 1)), without any simplification.
using Sop = std::vector<std::vector<int>>;
// inv asks for the complement of the subexpression. The flag passed down is inv combined with the
// operator's own invert flag, and by De Morgan an inverted OR expands as a product and an inverted
// AND as a sum. Only AND and OR are handled, so the callers build trees without XOR.
Sop expand(DdbObject *e, bool inv)
{
    if (e->kind == DDB_NODE) {
        if (!e->children.empty())
            return expand(e->children.back(), inv);
        // A literal is negative when exactly one of these holds: the name is a complement, or the
        // expansion is inverted.
        bool neg = ddbIsComplementName(e->name) != inv;
        int v = varIndex(ddbIsComplementName(e->name) ? e->name.substr(2) : e->name) + 1;
        return {{neg ? -v : v}};
    }
    auto *spec = ddbSpec<DdbOperatorSpec>(e);
    bool local = inv != (spec->invert != 0);
    bool product = (spec->code == OP_AND) != local;
    // A product starts from one empty term, which is true. A sum starts from no terms, which is
    // false.
    Sop result = product ? Sop{{}} : Sop{};
    for (DdbObject *c : e->children) {
        Sop part = expand(c, local);
        if (!product) {
            // The terms of a sum are concatenated, so the term counts add. Duplicates are kept,
            // and that raw count is what the estimate is compared against.
            result.insert(result.end(), part.begin(), part.end());
            continue;
        }
        // A product takes the cross product of its terms with the operand's terms, so the counts
        // multiply: (A+B)(C+D) gives 2 × 2 = 4 terms.
        Sop next;
        for (const auto &t : result)
            for (const auto &u : part) {
                auto w = t;
                w.insert(w.end(), u.begin(), u.end());
                next.push_back(w);
            }
        result = next;
    }
    return result;
}

// A term holds for an assignment when every literal agrees, with literal ±k reading bit k-1. The
// first term that holds sets the bit, so an empty term is always true and an empty sum gives 0.
unsigned sopTable(const Sop &sop)
{
    unsigned t = 0;
    for (unsigned bits = 0; bits < (1u << NVARS); bits++)
        for (const auto &term : sop) {
            bool on = true;
            for (int lit : term) {
                bool x = (bits >> (std::abs(lit) - 1)) & 1;
                on = on && (lit > 0 ? x : !x);
            }
            if (on) {
                t |= 1u << bits;
                break;
            }
        }
    return t;
}

} // namespace

// Each round uses fresh names, so the 400 trees never share objects. An inverted copy must give
// the complement table and a plain copy the same table.
TEST_F(DdbTest, InvertedCopyIsTheComplement)
{
    ExprGen gen{std::mt19937(11), true};
    for (int i = 0; i < 400; i++) {
        DdbObject *e = obj("E" + std::to_string(i), DDB_NODE);
        DdbObject *orig = gen.op(e, 3);
        unsigned t = truthTable(orig);
        DdbObject *inv = obj("I" + std::to_string(i), DDB_NODE);
        DdbObject *same = obj("S" + std::to_string(i), DDB_NODE);
        ASSERT_EQ(truthTable(nrmexp_copy_expr(orig, inv, 1)), ~t & ALL) << i;
        ASSERT_EQ(truthTable(nrmexp_copy_expr(orig, same, 0)), t) << i;
        EXPECT_EQ(truthTable(orig), t); // the original is untouched
    }
}

// The copy of the inverted OR of A and B is an inverted AND of the complement signals. It still
// computes A + B, now written through De Morgan.
TEST_F(DdbTest, CopyOfOrWithInversionIsAndOfComplements)
{
    DdbObject *e = obj("E", DDB_NODE);
    DdbObject *orOp = pl_new_operator(e, OP_OR, 1);
    pl_new_signal(orOp, "A", 0);
    pl_new_signal(orOp, "B", 0);
    DdbObject *copy = nrmexp_copy_expr(orOp, obj("P", DDB_NODE), 1);
    auto *spec = ddbSpec<DdbOperatorSpec>(copy);
    EXPECT_EQ(spec->code, OP_AND);
    EXPECT_EQ(spec->invert, 1);
    EXPECT_EQ(childNames(copy), "@!A,@!B");
}

// XOR is tested with one to four operands and both flags. After pushing with 1 the table is
// complemented, and pushing again with 0 must keep the complemented table.
TEST_F(DdbTest, XorOfEveryOperandCount)
{
    for (int n = 1; n <= 4; n++)
        for (int flag = 0; flag <= 1; flag++) {
            std::string tag = std::to_string(n) + "_" + std::to_string(flag);
            DdbObject *e = obj("X" + tag, DDB_NODE);
            DdbObject *x = pl_new_operator(e, OP_XOR, flag);
            for (int i = 0; i < n; i++)
                pl_new_signal(x, VARS[i], 0);
            unsigned t = truthTable(e);
            EXPECT_EQ(truthTable(nrmexp_copy_expr(x, obj("C" + tag, DDB_NODE), 1)), ~t & ALL) << tag;
            nrmexp_push_inversions(e, 1);
            EXPECT_EQ(truthTable(e), ~t & ALL) << tag;
            nrmexp_push_inversions(e, 0);
            EXPECT_EQ(truthTable(e), ~t & ALL) << tag;
        }
}

// Besides keeping the function, a push leaves no AND or OR operator with an invert flag. XOR
// operators are not checked.
TEST_F(DdbTest, PushedInversionsKeepTheFunction)
{
    ExprGen gen{std::mt19937(23), true};
    for (int i = 0; i < 400; i++) {
        DdbObject *e = obj("E" + std::to_string(i), DDB_NODE);
        gen.op(e, 3);
        unsigned t = truthTable(e);
        int inv = i % 2;
        nrmexp_push_inversions(e, inv);
        ASSERT_EQ(truthTable(e), inv ? ~t & ALL : t) << i;
        std::vector<DdbObject *> ops;
        operators(e->children.back(), ops);
        for (DdbObject *o : ops) {
            auto *s = ddbSpec<DdbOperatorSpec>(o);
            if (s->code == OP_AND || s->code == OP_OR) {
                EXPECT_EQ(s->invert, 0) << i;
            }
        }
    }
}

// The estimate must equal the term count of the raw expansion in both polarities. Asking on the
// signal node must give the same count as asking on its expression.
TEST_F(DdbTest, ProductTermsMatchTheExpandedSum)
{
    ExprGen gen{std::mt19937(5), false};
    for (int i = 0; i < 400; i++) {
        DdbObject *e = obj("E" + std::to_string(i), DDB_NODE);
        DdbObject *x = gen.op(e, 3);
        unsigned t = truthTable(x);
        for (int inv = 0; inv <= 1; inv++) {
            Sop sop = expand(x, inv);
            ASSERT_EQ(sopTable(sop), inv ? ~t & ALL : t) << i; // the expansion is right
            EXPECT_EQ(nrmexp_pterm_count(x, inv), static_cast<int32_t>(sop.size())) << i;
        }
        EXPECT_EQ(nrmexp_pterm_count(e, 0), nrmexp_pterm_count(x, 0));
    }
}

// A(B+C) expands to AB + AC, which is 2 terms. Inverted, it becomes ~A + ~B~C, which is again 2
// terms. A header counts 0 terms and a lone signal counts 1.
TEST_F(DdbTest, ProductTermCountCases)
{
    DdbObject *e = obj("E", DDB_NODE);
    DdbObject *andOp = pl_new_operator(e, OP_AND, 0);
    pl_new_signal(andOp, "A", 0);
    DdbObject *orOp = pl_new_operator(andOp, OP_OR, 0);
    pl_new_signal(orOp, "B", 0);
    pl_new_signal(orOp, "C", 0);
    EXPECT_EQ(nrmexp_pterm_count(andOp, 0), 2);
    ddbSpec<DdbOperatorSpec>(andOp)->invert = 1;
    EXPECT_EQ(nrmexp_pterm_count(andOp, 0), 2);
    EXPECT_EQ(nrmexp_pterm_count(obj("H", DDB_HEADER), 0), 0);
    EXPECT_EQ(nrmexp_pterm_count(obj("Lone", DDB_NODE), 0), 1);
}

TEST_F(DdbTest, ProductTermCountClampsRealOverflows)
{
    // count(n): an AND of k two-term ORs gives 2^k, plus one signal more.
    std::function<DdbObject *(DdbObject *, int, bool)> power = [&](DdbObject *parent, int k, bool plusOne) {
        DdbObject *sum = pl_new_operator(parent, OP_OR, 0);
        DdbObject *prod = pl_new_operator(sum, OP_AND, 0);
        for (int i = 0; i < k; i++) {
            DdbObject *o = pl_new_operator(prod, OP_OR, 0);
            pl_new_signal(o, "A", 0);
            pl_new_signal(o, "B", 0);
        }
        if (plusOne)
            pl_new_signal(sum, "C", 0);
        return sum;
    };
    DdbObject *e = obj("E", DDB_NODE);
    DdbObject *top = pl_new_operator(e, OP_AND, 0);
    EXPECT_EQ(nrmexp_pterm_count(power(top, 16, true), 0), 65537);
    // A second factor of 65537 under the top AND makes the true product 4295098369. In 32 bits
    // this wraps to 131073.
    power(top, 16, true);
    // 65537 * 65537 wraps in 32 bits to a value above both factors.
    EXPECT_EQ(nrmexp_pterm_count(top, 0), 0x7fffffff);

    DdbObject *e2 = obj("E2", DDB_NODE);
    DdbObject *top2 = pl_new_operator(e2, OP_AND, 0);
    // 2^30 terms times the three terms of the next OR is 3221225472, above the 32-bit signed
    // maximum, so the count is clamped.
    power(top2, 30, false);
    DdbObject *three = pl_new_operator(top2, OP_OR, 0);
    for (const char *v : {"A", "B", "C"})
        pl_new_signal(three, v, 0);
    EXPECT_EQ(nrmexp_pterm_count(top2, 0), 0x7fffffff);

    DdbObject *e3 = obj("E3", DDB_NODE);
    DdbObject *sum = pl_new_operator(e3, OP_OR, 0);
    // Each of the two operands of the sum counts 2^31 terms, already one above the 32-bit signed
    // maximum, so the sum is clamped.
    power(sum, 31, false);
    power(sum, 31, false);
    EXPECT_EQ(nrmexp_pterm_count(sum, 0), 0x7fffffff);
    // Inverted, each operand is a product of 31 single terms: 31 * 31.
    ddbSpec<DdbOperatorSpec>(sum)->invert = 1;
    EXPECT_EQ(nrmexp_pterm_count(sum, 0), 961);
}

TEST_F(DdbTest, SameNetComparesStructure)
{
    // The four nodes are made in order, and the assertion checks the precondition that A and D
    // have the same id sum as B and C. The comparison must therefore look past id sums.
    DdbObject *a = obj("A", DDB_NODE), *b = obj("B", DDB_NODE);
    DdbObject *c = obj("C", DDB_NODE), *d = obj("D", DDB_NODE);
    ASSERT_EQ(a->id + d->id, b->id + c->id);
    DdbObject *x = obj("X", DDB_NODE), *y = obj("Y", DDB_NODE), *z = obj("Z", DDB_NODE);
    DdbObject *ax = pl_new_operator(x, OP_AND, 0);
    ddbLink(a, ax);
    ddbLink(d, ax);
    DdbObject *ay = pl_new_operator(y, OP_AND, 0);
    ddbLink(b, ay);
    ddbLink(c, ay);
    EXPECT_FALSE(nrmexp_same_net("X", "Y")); // equal id sums, different signals
    DdbObject *az = pl_new_operator(z, OP_AND, 0);
    ddbLink(d, az);
    ddbLink(a, az);
    // Operand order does not matter, but an invert flag does. Signals without expressions never
    // match each other, and an unknown name matches nothing.
    EXPECT_TRUE(nrmexp_same_net("X", "Z")); // same operands in another order
    ddbSpec<DdbOperatorSpec>(az)->invert = 1;
    EXPECT_FALSE(nrmexp_same_net("X", "Z"));
    EXPECT_TRUE(nrmexp_same_net("A", "A"));
    EXPECT_FALSE(nrmexp_same_net("A", "B")); // no expressions
    EXPECT_FALSE(nrmexp_same_net("X", "nothing"));
}

TEST_F(DdbTest, ReplaceByComplementMovesTheExpression)
{
    DdbObject *eq = obj("EQ", DDB_EQUATION);
    DdbObject *n = pl_new_signal(eq, "A", 0);
    DdbObject *andOp = pl_new_operator(n, OP_AND, 0);
    pl_new_signal(andOp, "B", 0);
    pl_new_signal(andOp, "C", 1);
    ddbSetAttr(n, "note", "kept");
    unsigned t = truthTable(andOp);
    DdbObject *node = n;
    // The node reference is reset to the new complement object "@!A". That object keeps the
    // attribute and takes the complemented expression: B·~C becomes ~B + C, an OR. The old node is
    // left without children.
    nrmexp_replace_by_complement(eq, node, 1);
    EXPECT_EQ(node->name, "@!A");
    EXPECT_EQ(childNames(eq), "@!A");
    EXPECT_STREQ(ddbGetAttr(node, "note"), "kept");
    EXPECT_EQ(n->childCount, 0);
    EXPECT_EQ(truthTable(node), ~t & ALL);
    EXPECT_EQ(ddbSpec<DdbOperatorSpec>(node->children.back())->code, OP_OR);
}

TEST_F(DdbTest, EquationQueries)
{
    DdbObject *eq = obj("EQ", DDB_EQUATION);
    DdbObject *y = pl_new_signal(eq, "Y", 0);
    DdbObject *orOp = pl_new_operator(y, OP_OR, 0);
    DdbObject *andOp = pl_new_operator(orOp, OP_AND, 0);
    pl_new_signal(andOp, "A", 0);
    pl_new_signal(orOp, "B", 1);
    obj("U", DDB_NODE);
    EXPECT_EQ(nrmexp_equation_root(andOp), y);
    EXPECT_TRUE(nrmexp_is_equation_signal("A"));
    EXPECT_TRUE(nrmexp_is_equation_signal("B")); // through its complement node
    EXPECT_FALSE(nrmexp_is_equation_signal("U"));
    EXPECT_EQ(nrmexp_equation_target("Y"), y);
    EXPECT_EQ(nrmexp_equation_target("@!Y"), y);
    EXPECT_EQ(nrmexp_equation_target("A"), nullptr);
    // Positions here count from 1, and 0 means the object is not a child: B reaches the OR through
    // its complement at position 2.
    EXPECT_EQ(nrmexp_child_at(andOp, 1)->name, "A");
    EXPECT_EQ(nrmexp_child_index(ddbGetObj("@!B"), orOp), 2);
    EXPECT_EQ(nrmexp_child_index(y, orOp), 0);
    EXPECT_EQ(nrmexp_operand(orOp, 1)->name, "A");
    DdbObject *found = nullptr;
    // The finders return how many relatives matched and set the out pointer to the match, or to
    // null when there is none.
    EXPECT_EQ(nrmexp_find_parent(ddbGetObj("@!B"), found, DDB_OPERATOR), 1);
    EXPECT_EQ(found, orOp);
    EXPECT_EQ(nrmexp_find_child(y, found, DDB_NODE), 0);
    EXPECT_EQ(found, nullptr);
    DdbObject *rel = nullptr, *o = nullptr;
    EXPECT_EQ(nrmexp_find_with_relative("B", rel, o, DDB_OPERATOR, DDB_PARENTS), 1);
    EXPECT_EQ(o->name, "@!B");
    EXPECT_TRUE(nrmexp_has_complement_relative("B", orOp, DDB_CHILDREN));
    EXPECT_TRUE(nrmexp_is_child_or_complement(obj("B", DDB_NODE), orOp));
    EXPECT_EQ(nrmexp_find_signal("B", 1)->name, "@!B");
    EXPECT_EQ(nrmexp_link(ddbGetObj("A"), andOp), 0);
    // Linking a header under an operator raises PlFatal instead of returning an error code.
    EXPECT_THROW(nrmexp_link(obj("H", DDB_HEADER), andOp), PlFatal);
}

TEST_F(DdbTest, PinTextAndSpecText)
{
    DdbObject *decl = obj("DECL", DDB_DECLARATION);
    DdbObject *out = pl_new_node(decl, "OUT", DDB_OUTPUT);
    DdbObject *io = pl_new_ioname(out, "P3");
    ddbLink(obj("SIG", DDB_NODE), io);
    // The pin is found through the IO name that the signal is linked to. The complement name maps
    // to the same pin, and an unlinked signal gives empty text.
    EXPECT_EQ(nrmexp_pin_text(out, "SIG"), "P3");
    EXPECT_EQ(nrmexp_pin_text(out, "@!SIG"), "P3");
    EXPECT_EQ(nrmexp_pin_text(out, "OTHER"), "");
    DdbObject *netlist = obj("NL", DDB_NETLIST);
    pl_new_primitive(netlist, "RORF");
    EXPECT_EQ(nrmexp_primitive_name(netlist), "RORF");
    EXPECT_EQ(nrmexp_child_by_spec_text(netlist, "RORF")->kind, DDB_PRIMITIVE);
    EXPECT_EQ(nrmexp_child_by_spec_text(netlist, "ROIF"), nullptr);
}

TEST_F(DdbTest, CheckOptionsFirstEntryWins)
{
    DdbObject *root = obj("@NROOT", DDB_NRM);
    DdbObject *decl = pl_new_node(root, "@NDECL", DDB_DECLARATION);
    pl_new_option(decl, "TURBO", "ON");
    pl_new_option(decl, "turbo", "OFF");
    pl_new_option(decl, "MISER", "on");
    pl_new_option(decl, "MISER", "ON");
    pl_new_option(decl, "BOGUS", "YES");
    pl_new_option(decl, "LEF", "maybe");
    // Option names are compared case-insensitively and the first entry wins. The later TURBO and
    // MISER entries are removed, four entries stay, and the check fails with one warning and two
    // errors.
    EXPECT_FALSE(nrmexp_check_options(root, "KVLTODDB"));
    EXPECT_EQ(pl_warning_count(), 1);
    EXPECT_EQ(pl_error_count(), 2);
    std::string left;
    for (DdbObject *c : decl->children)
        left += ddbSpec<DdbOptionSpec>(c)->name + "=" + ddbSpec<DdbOptionSpec>(c)->value + " ";
    EXPECT_EQ(left, "TURBO=ON MISER=on BOGUS=YES LEF=maybe ");
}

TEST_F(DdbTest, CheckDevice)
{
    DdbObject *root = obj("@NROOT", DDB_NRM);
    DdbObject *decl = pl_new_node(root, "@NDECL", DDB_DECLARATION);
    DdbObject *part = pl_new_part(decl, "");
    // An empty part spec passes the device check. An unknown device fails it and counts one error.
    EXPECT_TRUE(nrmexp_check_device(root, "KVLSEM"));
    ddbSetPartSpec(part, "NO-SUCH-DEVICE");
    EXPECT_FALSE(nrmexp_check_device(root, "KVLSEM"));
    EXPECT_EQ(pl_error_count(), 1);
}
