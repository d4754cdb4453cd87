// Tests that a break which waits is handled inside the compiler's long
// phases, per declaration and equation and inside the reduction of one
// equation, and not only at the phase's next message: a large design, or a
// single equation whose reduction would take long, must stop soon after the
// break.
#include "kvlc/tests/backend_fixture.h"

#include <csignal>

#include "kvlc/cnvsem.h"
#include "kvlc/cnvsmsem.h"
#include "kvlc/fsm_to_eqn.h"
#include "kvlc/kvlsem.h"
#include "kvlc/reduce.h"
#include "support/breakh.h"

namespace {

// Two chained 4-bit counters, as the benchmark's large designs are made.
const char kChain[] = "Two chained counters.\n"
                      "CHIP CHAIN\n"
                      "PIN 1 CLK\nPIN 2 CE\nPIN 3 CLR\n"
                      "PIN 4 Q0_0 REGISTERED\nPIN 5 Q1_0 REGISTERED\nPIN 6 CARRY_0 COMBINATORIAL\n"
                      "PIN 7 Q0_1 REGISTERED\nPIN 8 Q1_1 REGISTERED\nPIN 9 CARRY_1 COMBINATORIAL\n"
                      "EQUATIONS\n"
                      "Q0_0 := /CLR * (Q0_0 :+: CE)\n"
                      "Q1_0 := /CLR * (Q1_0 :+: CE * Q0_0)\n"
                      "CARRY_0 = CE * Q0_0 * Q1_0\n"
                      "Q0_1 := /CLR * (Q0_1 :+: CARRY_0)\n"
                      "Q1_1 := /CLR * (Q1_1 :+: CARRY_0 * Q0_1)\n"
                      "CARRY_1 = CARRY_0 * Q0_1 * Q1_1\n"
                      "Q0_0.CLKF = CLK\nQ1_0.CLKF = CLK\nQ0_1.CLKF = CLK\nQ1_1.CLKF = CLK\n";

int breaks_handled = 0;

int count_break()
{
    ++breaks_handled;
    return 0;
}

class PhaseBreak : public Backend {
protected:
    void SetUp() override
    {
        Backend::SetUp();
        breakh_reset();
        breaks_handled = 0;
    }
    void TearDown() override
    {
        breakh_reset();
        Backend::TearDown();
    }

    // A break that arrives now and waits for the program to act on it.
    static void break_arrives()
    {
        push_break_handler(count_break);
        std::raise(SIGTERM);
        ASSERT_TRUE(break_pending());
    }
};

TEST_F(PhaseBreak, TheLongPhasesHandleAWaitingBreak)
{
    DdbObject *root = parse(kChain);
    ASSERT_TRUE(cnvsmsem(root));
    ASSERT_TRUE(kvlsem(root)) << output();
    ASSERT_TRUE(fsm_to_eqn(root));

    break_arrives();
    ASSERT_TRUE(cnvsem(root)) << output();
    EXPECT_EQ(breaks_handled, 1) << "semantics conversion";
    ASSERT_TRUE(cnvsem_defaults(root)) << output();

    break_arrives();
    ASSERT_TRUE(reduce_two_level(root, {}, "BRISEL")) << output();
    EXPECT_EQ(breaks_handled, 2) << "two-level reduction";
    EXPECT_FALSE(break_pending());
}

// One equation whose expansion makes 16384 products: a product of seven
// sums of four signals each.
DdbObject *wide_product(const std::string &name)
{
    std::vector<Ex> factors;
    for (int s = 0; s < 7; ++s) {
        std::vector<Ex> alternatives;
        for (int w = 0; w < 4; ++w)
            alternatives.push_back(Ex("S" + std::to_string(s) + "_" + std::to_string(w)));
        factors.push_back(OR(alternatives));
    }
    return eq(name, AND(factors));
}

// Within one equation: while its sums are multiplied out, and while the
// internal equations it reads are substituted.
TEST_F(PhaseBreak, OneEquationHandlesAWaitingBreak)
{
    design_root();
    DdbObject *x = wide_product("X");
    break_arrives();
    ASSERT_EQ(expand_to_sop(x, "BRISEL"), SopResult::done) << output();
    EXPECT_EQ(breaks_handled, 1) << "expansion";

    eq("Y", AND({"X", "A"}));
    DdbObject *z = eq("Z", OR({"Y", "B"}));
    break_arrives();
    ASSERT_TRUE(substitute_internal(z, "BRISEL")) << output();
    EXPECT_EQ(breaks_handled, 2) << "substitution";
    EXPECT_FALSE(break_pending());
}

} // namespace
