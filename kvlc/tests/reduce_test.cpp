// Tests of the two-level reduction: every rewrite keeps the Boolean function
// (checked over all input combinations), the De Morgan choice, the
// product-term limit, the substitution of internal equations.
#include "kvlc/tests/backend_fixture.h"

#include <random>

#include "kvlc/cnvsem.h"
#include "kvlc/convert.h"
#include "kvlc/kvlsem.h"
#include "kvlc/reduce.h"

namespace {

using Reduce = Backend;

// Counts the products of a two-level expression.
size_t products(DdbObject *eqn)
{
    DdbObject *e = eqn->children.back();
    if (e->kind == DDB_NODE)
        return 1;
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
    return s->code == OP_OR ? e->children.size() : 1;
}

// No product holds a literal with its complement, and no two are equal.
void expect_clean_sop(DdbObject *eqn)
{
    DdbObject *e = eqn->children.back();
    ASSERT_TRUE(is_two_level(e));
    std::vector<std::set<std::string>> seen;
    bool sum = e->kind == DDB_OPERATOR && ddbSpec<DdbOperatorSpec>(e)->code == OP_OR;
    const std::vector<DdbObject *> terms = sum ? e->children : std::vector<DdbObject *>{e};
    for (DdbObject *t : terms) {
        std::set<std::string> lits;
        if (t->kind == DDB_NODE)
            lits.insert(t->name);
        else
            for (DdbObject *l : t->children)
                lits.insert(l->name);
        for (const std::string &l : lits)
            EXPECT_FALSE(lits.count(pl_complement_name(l)) && l != "VCC" && l != "GND")
                << "contradictory product in " << eqn->name;
        for (const auto &s : seen)
            EXPECT_NE(s, lits) << "repeated product in " << eqn->name;
        seen.push_back(lits);
    }
}

Ex random_expr(std::mt19937 &rng, int depth)
{
    static const char *const names[] = {"A",   "B",   "C",   "D",   "E",   "@!A",
                                        "@!B", "@!C", "@!D", "@!E", "VCC", "GND"};
    if (depth == 0 || rng() % 4 == 0)
        return Ex(names[rng() % (depth == 0 ? 10 : 12)]);
    std::vector<Ex> ops;
    int n = 1 + rng() % 3;
    for (int i = 0; i < n; ++i)
        ops.push_back(random_expr(rng, depth - 1));
    Ex e(rng() % 2 ? OP_AND : OP_OR, ops, rng() % 3 == 0);
    return e;
}

TEST_F(Reduce, ExpansionKeepsTheFunctionOfRandomExpressions)
{
    std::mt19937 rng(12345);
    design_root();
    const std::vector<std::string> vars{"A", "B", "C", "D", "E"};
    for (int i = 0; i < 300; ++i) {
        DdbObject *x = eq("X" + std::to_string(i), random_expr(rng, 4));
        std::vector<bool> before = truth_table(x, vars);
        nrmexp_push_inversions(x, 0);
        fold_constants(x);
        expand_to_sop(x, "BRISEL");
        EXPECT_EQ(truth_table(x, vars), before) << "expression " << i;
        expect_clean_sop(x);
    }
    EXPECT_EQ(ddbCheckLinks(), 0);
}

// Expressions with exclusive ors (and their complements) among ANDs and ORs:
// the expansion must read each XOR as one, not as any other operator.
Ex random_xor_expr(std::mt19937 &rng, int depth)
{
    static const char *const names[] = {"A", "B", "C", "D", "@!A", "@!B", "@!C", "@!D"};
    if (depth == 0 || rng() % 4 == 0)
        return Ex(names[rng() % 8]);
    std::vector<Ex> ops;
    int n = 2 + rng() % 2;
    for (int i = 0; i < n; ++i)
        ops.push_back(random_xor_expr(rng, depth - 1));
    static const int codes[] = {OP_AND, OP_OR, OP_XOR};
    return Ex(codes[rng() % 3], ops, rng() % 3 == 0);
}

TEST_F(Reduce, ExpansionKeepsTheFunctionOfExclusiveOrs)
{
    std::mt19937 rng(4242);
    design_root();
    const std::vector<std::string> vars{"A", "B", "C", "D"};
    const Ex fixed[] = {
        XOR({"A", "B"}),
        XOR({"A", "B"}, 1),
        XOR({"A", "B", "C"}),
        XOR({"A", "B", "C"}, 1),
        OR({XOR({"A", AND({"B", "C"})}), "D"}),
        AND({NOT(XOR({"A", "C"})), OR({"B", "D"})}),
        NOT(AND({XOR({"A", "B"}), "C"})),
    };
    int i = 0;
    auto check = [&](const Ex &e) {
        DdbObject *x = eq("X" + std::to_string(i), e);
        std::vector<bool> before = truth_table(x, vars);
        EXPECT_EQ(expand_to_sop(x, "BRISEL"), SopResult::done) << "expression " << i;
        EXPECT_EQ(truth_table(x, vars), before) << "expression " << i;
        expect_clean_sop(x);
        ++i;
    };
    for (const Ex &e : fixed)
        check(e);
    while (i < 200)
        check(random_xor_expr(rng, 3));
    EXPECT_EQ(ddbCheckLinks(), 0);
}

// An operator that is neither AND, OR nor XOR is not read as one of them:
// the expansion refuses it and leaves the expression.
TEST_F(Reduce, ExpansionRefusesAnUnknownOperator)
{
    design_root();
    DdbObject *x = eq("X", OR({Ex(OP_EQ, {"A", "B"}), "C"}));
    EXPECT_EQ(expand_to_sop(x, "BRISEL"), SopResult::foreign_operator);
    DdbObject *e = x->children.back();
    ASSERT_EQ(e->kind, DDB_OPERATOR);
    EXPECT_EQ(ddbSpec<DdbOperatorSpec>(e)->code, OP_OR);
    EXPECT_EQ(ddbSpec<DdbOperatorSpec>(e->children[0])->code, OP_EQ);
}

TEST_F(Reduce, ExpansionCases)
{
    design_root();
    DdbObject *x = eq("X", AND({OR({"A", "B"}), OR({"C", "D"})}));
    expand_to_sop(x, "BRISEL");
    EXPECT_EQ(products(x), 4u);

    DdbObject *t = eq("T", OR({"A", "@!A"}));
    expand_to_sop(t, "BRISEL");
    EXPECT_EQ(t->children.back()->name, "VCC");

    DdbObject *f = eq("F", AND({"A", "@!A"}));
    expand_to_sop(f, "BRISEL");
    EXPECT_EQ(f->children.back()->name, "GND");

    DdbObject *r = eq("R", AND({OR({"A", "B"}), OR({"A", "B"})}));
    expand_to_sop(r, "BRISEL");
    // A*A, A*B, B*A, B*B: A, A*B, B; the product A*B appears once.
    EXPECT_EQ(products(r), 3u);
    expect_clean_sop(r);
}

TEST_F(Reduce, FoldsConstants)
{
    design_root();
    DdbObject *x = eq("X", OR({AND({"A", "VCC"}), "GND"}));
    fold_constants(x);
    EXPECT_EQ(x->children.back()->name, "A");
    DdbObject *y = eq("Y", OR({AND({"A", "GND"}), "B"}));
    fold_constants(y);
    EXPECT_EQ(y->children.back()->name, "B");
    DdbObject *z = eq("Z", AND({OR({"A", "VCC"}), "B", "C"}));
    fold_constants(z);
    EXPECT_EQ(truth_table(z, {"B", "C"}), (std::vector<bool>{false, false, false, true}));
}

// The form with fewer products wins; on a tie the equation keeps its own.
TEST_F(Reduce, DeMorganChoiceByProductCount)
{
    DdbObject *root = design_root();
    eq("KEEP", OR({AND({"A", "B"}), AND({"A", "@!B", "C"})})); // 2 against 6
    eq("FLIP", OR({"A", "B", "C"}));                           // 3 against 1
    eq("TIE", AND({"A", OR({"B", "C"})}));                     // 2 against 2
    const std::vector<std::string> vars{"A", "B", "C"};
    std::map<std::string, std::vector<bool>> before;
    for (const char *n : {"KEEP", "FLIP", "TIE"})
        before[n] = truth_table(obj(n), vars);
    ASSERT_TRUE(reduce_two_level(root, {}, "BRISEL"));
    DdbObject *equ = obj("@NEQU");
    EXPECT_TRUE(ddbHasRelative(obj("KEEP"), equ, DDB_PARENTS));
    EXPECT_TRUE(ddbHasRelative(obj("TIE"), equ, DDB_PARENTS));
    EXPECT_TRUE(ddbHasRelative(obj("@!FLIP"), equ, DDB_PARENTS));
    EXPECT_FALSE(obj("FLIP") && ddbHasRelative(obj("FLIP"), equ, DDB_PARENTS));
    EXPECT_EQ(products(obj("@!FLIP")), 1u);
    for (const char *n : {"KEEP", "FLIP", "TIE"})
        EXPECT_EQ(truth_of(n, vars), before[n]) << n;
    EXPECT_EQ(output(), "");
}

// The complement of a sum of products is a product of sums: it is brought
// back to two levels also where the design asked for no expansion.
TEST_F(Reduce, DeMorganFormIsASumOfProducts)
{
    for (bool expand : {false, true}) {
        DdbObject *root = design_root();
        eq("T0", OR({"D", AND({"@!A", "@!B"}), "B"})); // 3 against 2
        const std::vector<std::string> vars{"A", "B", "D"};
        std::vector<bool> before = truth_table(obj("T0"), vars);
        ASSERT_TRUE(reduce_two_level(root, {.expand = expand}, "NRMEXP"));
        ASSERT_TRUE(obj("@!T0") && ddbHasRelative(obj("@!T0"), obj("@NEQU"), DDB_PARENTS)) << expand;
        expect_clean_sop(obj("@!T0"));
        EXPECT_EQ(products(obj("@!T0")), 1u) << expand;
        EXPECT_EQ(truth_of("T0", vars), before) << expand;
        EXPECT_EQ(ddbCheckLinks(), 0);
        ddbResetStore();
    }
}

TEST_F(Reduce, DeMorganNotAllowedKeepsEveryForm)
{
    DdbObject *root = design_root();
    eq("FLIP", OR({"A", "B", "C"}));
    ASSERT_TRUE(reduce_two_level(root, {.demorgan = false}, "BRISEL"));
    EXPECT_TRUE(ddbHasRelative(obj("FLIP"), obj("@NEQU"), DDB_PARENTS));
    EXPECT_EQ(products(obj("FLIP")), 3u);
}

TEST_F(Reduce, ProductTermLimitWarnsAndKeepsTheEquation)
{
    DdbObject *root = design_root();
    std::vector<Ex> terms;
    for (int i = 0; i < 1200; ++i)
        terms.push_back(AND({Ex("P" + std::to_string(i)), Ex("Q" + std::to_string(i))}));
    eq("BIG", OR(terms));
    ASSERT_TRUE(reduce_two_level(root, {.demorgan = false}, "BRISEL"));
    EXPECT_EQ(products(obj("BIG")), 1200u);
    EXPECT_NE(output().find("WARNING 4456-BRISEL:  Equation BIG has 1200 product terms"), std::string::npos)
        << output();
}

TEST_F(Reduce, EmulationInputAboveTheLimitIsDropped)
{
    DdbObject *root = design_root();
    eq("d.JK.N@N7", OR({AND({"A", "B"}), AND({"C", "D"})})); // 2 and 4 products
    eq("PLAIN", OR({AND({"A", "B"}), AND({"C", "D"})}));
    ASSERT_TRUE(reduce_two_level(root, {.limit = 1}, "BRISEL"));
    DdbObject *equ = obj("@NEQU");
    DdbObject *emul = obj("d.JK.N@N7");
    EXPECT_TRUE(!emul || !ddbHasRelative(emul, equ, DDB_PARENTS));
    EXPECT_TRUE(ddbHasRelative(obj("PLAIN"), equ, DDB_PARENTS));
    std::string out = output();
    EXPECT_NE(out.find("Equation PLAIN has 2 product terms"), std::string::npos) << out;
    EXPECT_EQ(out.find("d.JK.N@N7"), std::string::npos) << out;
}

TEST_F(Reduce, ChainsOfInternalEquationsAreSubstituted)
{
    DdbObject *root = design_root();
    eq("X", AND({"Y", "C"}));
    eq("Y", OR({"A", "B"}));
    eq("Z", OR({"X"}));
    eq("W", AND({"@!X", "D"}));
    const std::vector<std::string> vars{"A", "B", "C", "D"};
    std::vector<bool> z = truth_table(obj("Z"), vars);
    std::vector<bool> w = truth_table(obj("W"), vars);
    ASSERT_TRUE(reduce_two_level(root, {.demorgan = false}, "BRISEL"));
    DdbObject *equ = obj("@NEQU");
    EXPECT_FALSE(obj("X") && ddbHasRelative(obj("X"), equ, DDB_PARENTS));
    EXPECT_FALSE(obj("Y") && ddbHasRelative(obj("Y"), equ, DDB_PARENTS));
    Evaluator free_only;
    free_only.resolve = false;
    EXPECT_EQ(vars_of({obj("Z"), obj("W")}, free_only), vars);
    EXPECT_EQ(truth_table(obj("Z"), vars, free_only), z);
    EXPECT_EQ(truth_table(obj("W"), vars, free_only), w);
    EXPECT_EQ(products(obj("Z")), 2u); // A*C + B*C
    expect_clean_sop(obj("Z"));
    expect_clean_sop(obj("W"));
}

TEST_F(Reduce, UserMinimizedOnlySubstitutes)
{
    DdbObject *root = design_root();
    eq("X", OR({"A", "B"}));
    eq("Z", AND({"X", "D"}));
    eq("N", OR({"A", "B", "C"}));
    ASSERT_TRUE(reduce_two_level(root, {.user_minimized = true}, "BRISEL"));
    EXPECT_FALSE(ddbHasRelative(obj("X"), obj("@NEQU"), DDB_PARENTS));
    DdbObject *z = obj("Z")->children.back();
    EXPECT_FALSE(is_two_level(z));
    EXPECT_TRUE(ddbHasRelative(obj("N"), obj("@NEQU"), DDB_PARENTS)); // not complemented
}

// Internal equations that read each other are reported, not substituted
// without end.
TEST_F(Reduce, CyclicInternalEquationsAreReported)
{
    DdbObject *root = design_root();
    eq("X", AND({"Y", "A"}));
    eq("Y", OR({"X", "B"}));
    eq("Z", OR({"X", "C"}));
    EXPECT_FALSE(reduce_two_level(root, {}, "BRISEL"));
    EXPECT_NE(output().find("ERROR E4347-BRISEL:"), std::string::npos) << output();
}

TEST_F(Reduce, TwoLevelEquationsLoseContradictionsAndRepeats)
{
    DdbObject *root = design_root();
    eq("X", OR({AND({"A", "@!A"}), AND({"A", "B"}), AND({"B", "A"}), "C"}));
    eq("G", AND({"A", "B", "@!A"}));
    ASSERT_TRUE(reduce_two_level(root, {.expand = false, .demorgan = false}, "BRISEL"));
    EXPECT_EQ(products(obj("X")), 2u);
    expect_clean_sop(obj("X"));
    EXPECT_EQ(obj("G")->children.back()->name, "GND");
}

// The literal names of each product of a two-level OR, in order.
std::vector<std::vector<std::string>> product_names(DdbObject *eqn)
{
    std::vector<std::vector<std::string>> out;
    for (DdbObject *t : eqn->children.back()->children) {
        std::vector<std::string> names;
        if (t->kind == DDB_NODE)
            names.push_back(t->name);
        for (DdbObject *l : t->children)
            names.push_back(l->name);
        out.push_back(names);
    }
    return out;
}

// Terms are compared by the sum of their literal ids first: terms whose sums
// agree but whose literals differ all stay, and of equal terms the last one
// stays, each in its place.
TEST_F(Reduce, RepeatedTermsGoWhateverTheirSums)
{
    design_root();
    for (const char *n : {"A", "B", "C", "D"})
        pl_new_node(nullptr, n, DDB_NODE);
    DdbObject *x = eq("X", OR({AND({"A", "D"}), AND({"B", "C"}), AND({"D", "A"}), "C", AND({"C", "B"}),
                               AND({"A", "B", "C", "D"}), AND({"D", "C", "B", "A"})}));
    const std::vector<DdbObject *> terms = x->children.back()->children;
    ASSERT_EQ(terms[0]->childIdSum, terms[1]->childIdSum) << "A*D and B*C should share their id sum";
    drop_duplicate_terms(x);
    const std::vector<std::vector<std::string>> want{{"D", "A"}, {"C"}, {"C", "B"}, {"D", "C", "B", "A"}};
    EXPECT_EQ(product_names(x), want);
    EXPECT_EQ(ddbCheckLinks(), 0);

    // A term of one literal equals an AND of that literal alone.
    DdbObject *y = eq("Y", OR({AND({"B"}), "B", AND({"A", "C"})}));
    drop_duplicate_terms(y);
    const std::vector<std::vector<std::string>> want_y{{"B"}, {"A", "C"}};
    EXPECT_EQ(product_names(y), want_y);
}

// Many terms, each repeated: the ones left are the last copies in the
// order they stood, so the result does not depend on how terms are sorted.
TEST_F(Reduce, ManyRepeatedTermsKeepTheirLastCopies)
{
    design_root();
    const std::vector<std::string> vars{"A", "B", "C", "D", "E", "F"};
    std::vector<Ex> terms;
    std::vector<int> keys;
    for (int t = 0; t < 200; ++t) {
        int key = (t * 37) % 64;
        std::vector<Ex> lits;
        for (size_t i = 0; i < vars.size(); ++i)
            lits.push_back(Ex((key >> i) & 1 ? vars[i] : "@!" + vars[i]));
        if (t % 2)
            std::reverse(lits.begin(), lits.end());
        terms.push_back(AND(lits));
        keys.push_back(key);
    }
    DdbObject *x = eq("X", OR(terms));
    std::vector<bool> before = truth_table(x, vars);
    drop_duplicate_terms(x);
    std::vector<int> last;
    for (size_t t = 0; t < keys.size(); ++t)
        if (std::find(keys.begin() + static_cast<long>(t) + 1, keys.end(), keys[t]) == keys.end())
            last.push_back(static_cast<int>(t));
    ASSERT_EQ(products(x), last.size());
    const std::vector<DdbObject *> left = x->children.back()->children;
    for (size_t i = 0; i < left.size(); ++i) {
        size_t t = static_cast<size_t>(last[i]);
        EXPECT_EQ(left[i]->children.front()->name,
                  t % 2 ? (keys[t] & 32 ? "F" : "@!F") : (keys[t] & 1 ? "A" : "@!A"))
            << "term " << i;
    }
    EXPECT_EQ(truth_table(x, vars), before);
    expect_clean_sop(x);
}

// The D input of a register with a reset or preset keeps the form of its
// pin, whatever the product counts: the flip-flop, which the reset clears
// and the preset sets, must hold the signal as declared. A register without
// them takes the cheaper form; -d does not stop the held form.
TEST_F(Reduce, RegistersUnderResetKeepTheFormOfTheirPins)
{
    const char *src = "Registers under a reset and a preset.\n"
                      "CHIP HELD GAL22V10\n"
                      "PIN 1 CLK\nPIN 2 A\nPIN 3 B\nPIN 4 R\nPIN 5 S\n"
                      "PIN 23 /QA REGISTERED\nPIN 22 QB REGISTERED\nPIN 21 /QC REGISTERED\n"
                      "PIN 20 /QN REGISTERED\n"
                      "EQUATIONS\n"
                      "QA := A + B\nQA.CLKF = CLK\nQA.RSTF = R\n"
                      "/QB := A * B\nQB.CLKF = CLK\nQB.SETF = S\n"
                      "QC := A * B\nQC.CLKF = CLK\nQC.RSTF = R\n"
                      "QN := A + B\nQN.CLKF = CLK\n";
    for (bool demorgan : {true, false}) {
        fresh_run();
        DdbObject *root = parse(src);
        ASSERT_TRUE(kvlsem(root)) << output();
        ASSERT_TRUE(cnvsem(root) && cnvsem_defaults(root)) << output();
        ASSERT_EQ(convert(1), 0);
        ASSERT_TRUE(reduce_two_level(root, {.demorgan = demorgan}, "BRISEL"));
        DdbObject *equ = obj("@NEQU");
        auto on = [&](const std::string &name) {
            return obj(name) && ddbHasRelative(obj(name), equ, DDB_PARENTS);
        };
        // Active low: on the complement, two products though one would do.
        EXPECT_TRUE(on("@!QA.D") && !on("QA.D")) << demorgan;
        EXPECT_EQ(products(obj("@!QA.D")), 2u);
        // Written for the complement of an active-high pin: back on the signal.
        EXPECT_TRUE(on("QB.D") && !on("@!QB.D")) << demorgan;
        EXPECT_EQ(products(obj("QB.D")), 2u);
        EXPECT_TRUE(on("@!QC.D")) << demorgan;
        // Without reset or preset the cheaper form, where De Morgan is allowed.
        EXPECT_EQ(on("QN.D"), demorgan);
        ddbResetStore();
    }
}

// The products come in the order of the walk, an OR's alternatives one
// after another over the products so far; a repeated product keeps the
// place and the literal order of its first making.
TEST_F(Reduce, ExpansionKeepsTheWalkOrder)
{
    design_root();
    DdbObject *x = eq("X", AND({OR({"A", "B"}), OR({"C", "D"})}));
    ASSERT_EQ(expand_to_sop(x, "BRISEL"), SopResult::done);
    const std::vector<std::vector<std::string>> want_x{{"A", "C"}, {"B", "C"}, {"A", "D"}, {"B", "D"}};
    EXPECT_EQ(product_names(x), want_x);
    DdbObject *r = eq("R", AND({OR({"A", "B", "C"}), OR({"B", "A"})}));
    ASSERT_EQ(expand_to_sop(r, "BRISEL"), SopResult::done);
    const std::vector<std::vector<std::string>> want_r{{"A", "B"}, {"B"}, {"C", "B"}, {"A"}, {"C", "A"}};
    EXPECT_EQ(product_names(r), want_r);
}

// A product of `sums` sums of `width` signals of their own: width^sums
// products when multiplied out.
Ex product_of_sums(int sums, int width)
{
    std::vector<Ex> factors;
    for (int s = 0; s < sums; ++s) {
        std::vector<Ex> alternatives;
        for (int w = 0; w < width; ++w)
            alternatives.push_back(Ex("S" + std::to_string(s) + "_" + std::to_string(w)));
        factors.push_back(OR(alternatives));
    }
    return AND(factors);
}

// An expansion that would pass its bound of product terms or of memory is
// refused with the equation's name, the equation left as it stood and the
// store whole; under the bounds the same expansion goes through.
TEST_F(Reduce, AnExpansionPastItsBoundsIsRefused)
{
    const struct Case {
        SopLimits limits;
        bool fits;
        const char *message;
    } cases[] = {
        {{1000, size_t(64) << 20},
         false,
         "ERROR E4449-BRISEL:  Equation X is too large to reduce: its sum of products would pass 1000 "
         "product "
         "terms or 64 MB.\n"},
        {{size_t(1) << 24, size_t(1) << 20},
         false,
         "ERROR E4449-BRISEL:  Equation X is too large to reduce: its sum of products would pass 16777216 "
         "product terms or 1 MB.\n"},
        {{size_t(1) << 24, size_t(64) << 20}, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        fresh_run();
        design_root();
        DdbObject *x = eq("X", product_of_sums(8, 4)); // 65536 products of 8 literals
        ASSERT_EQ(expand_to_sop(x, "BRISEL", c.limits), c.fits ? SopResult::done : SopResult::too_large);
        EXPECT_EQ(output(), c.message);
        EXPECT_EQ(is_two_level(x->children.back()), c.fits);
        if (c.fits) {
            EXPECT_EQ(products(x), 65536u);
        } else {
            EXPECT_EQ(x->children.back()->children.size(), 8u);
            EXPECT_EQ(ddbCheckLinks(), 0);
        }
        ddbResetStore();
    }
}

// Without De Morgan the phase reports the equation too large to reduce,
// reduces the others and fails.
TEST_F(Reduce, TheReductionFailsOnAnEquationTooLarge)
{
    DdbObject *root = design_root();
    eq("BIG", product_of_sums(8, 4));
    eq("SMALL", product_of_sums(2, 2));
    ReduceOptions options{.demorgan = false};
    options.bounds.expansion = {1000, size_t(64) << 20};
    EXPECT_FALSE(reduce_two_level(root, options, "NRMEXP"));
    EXPECT_EQ(output(), "WARNING 4456-NRMEXP:  Equation BIG has 65536 product terms, above the limit.\n"
                        "ERROR E4449-NRMEXP:  Equation BIG is too large to reduce: its sum of products would "
                        "pass 1000 product terms or 64 MB.\n");
    EXPECT_EQ(products(obj("SMALL")), 4u);
}

// A chain of internal equations that each read the one before twice grows
// as a power of two when substituted: past the bound the substitution stops
// with the reading equation's name, and the phase fails.
TEST_F(Reduce, ASubstitutionPastItsBoundIsRefused)
{
    DdbObject *root = design_root();
    eq("X0", AND({"A", "B"}));
    for (int i = 1; i < 24; ++i) {
        std::string before = "X" + std::to_string(i - 1);
        eq("X" + std::to_string(i), OR({AND({Ex(before), "A"}), AND({Ex("@!" + before), "B"})}));
    }
    eq("Y", OR({"X23", "C"}));
    ReduceOptions options;
    options.bounds.substitution = 5000;
    EXPECT_FALSE(reduce_two_level(root, options, "NRMEXP"));
    EXPECT_EQ(output(),
              "ERROR E4448-NRMEXP:  Equation Y is too large to reduce: with the internal equations it "
              "reads it would pass 5000 operators and signals.\n");
    EXPECT_EQ(ddbCheckLinks(), 0);
}

TEST_F(Reduce, VerbosePrintsBothCounts)
{
    DdbObject *root = design_root();
    eq("X", OR({"A", "B", "C"}));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reduce_two_level(root, {.verbose = true, .demorgan = false}, "BRISEL"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "LHS = X,     pterms = 3,  DeMorgan pterms = 1\n");
}

} // namespace
