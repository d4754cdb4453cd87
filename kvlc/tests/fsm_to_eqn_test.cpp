// Tests of state machines to equations: register equations for D and T
// state bits, next-state equations, output equations.
#include "kvlc/tests/backend_fixture.h"

#include "kvlc/cnvsmsem.h"
#include "kvlc/fsm_to_eqn.h"
#include "kvlc/kvlsem.h"

namespace {

class FsmToEqn : public Backend {
protected:
    void equations(const std::string &machine)
    {
        DdbObject *root = parse("Machine\nCHIP M KVT20\nPIN 1 CLK\nPIN 2 A\nPIN 3 B\n"
                                "PIN 12 Q REG\nPIN 13 R REG\nPIN 14 X\nPIN 15 Y\n" +
                                machine);
        ASSERT_TRUE(cnvsmsem(root)) << output();
        ASSERT_TRUE(kvlsem(root)) << output();
        ASSERT_TRUE(fsm_to_eqn(root));
        // Every equation is named by a signal and its extension.
        for (DdbObject *q : ddbGetObj("@NEQU")->children)
            EXPECT_FALSE(q->name.ends_with(".")) << "equation " << q->name;
    }

    // The equation's value for every row of (A, B, Q, R), state names and
    // conditions evaluated through their own equations.
    static std::vector<bool> table(const std::string &name)
    {
        EXPECT_NE(ddbGetObj(name), nullptr) << name;
        return ddbGetObj(name) ? truth_table(ddbGetObj(name), {"A", "B", "Q", "R"}) : std::vector<bool>{};
    }

    static std::vector<bool> expected(const std::function<bool(bool, bool, bool, bool)> &f)
    {
        std::vector<bool> t;
        for (int row = 0; row < 16; ++row)
            t.push_back(f(row & 1, row & 2, row & 4, row & 8));
        return t;
    }

    // Terms of an equation's top OR.
    static size_t terms(const std::string &name)
    {
        DdbObject *e = ddbGetObj(name)->children.back();
        return ddbSpec<DdbOperatorSpec>(e) && ddbSpec<DdbOperatorSpec>(e)->code == OP_OR ? e->children.size()
                                                                                         : 1;
    }
};

// Q.D is the next-state equation of S1: the OR over the transitions into S1
// of the source state and its condition (S1 holds by default).
TEST_F(FsmToEqn, DRegisterFollowsTheNextStateEquation)
{
    equations("STATE\nS0 = /Q\nS1 = Q\nS0 := A -> S1\nS1 := B -> S0\n");
    EXPECT_EQ(table("Q.D"), expected([](bool a, bool b, bool q, bool) { return (!q && a) || (q && !b); }));
    EXPECT_EQ(table("S1.N"), table("Q.D"));
    EXPECT_EQ(ddbGetObj("S0.N"), nullptr) << "S0 holds no true bit: its equation is never used";
}

// Q toggles entering S1 from S0 and leaving S1 for S0.
TEST_F(FsmToEqn, TRegisterTogglesBetweenStates)
{
    equations("STATE\nS0 = /Q\nS1 = Q\nS0.T := A -> S1\nS1.T := B -> S0\n");
    EXPECT_EQ(table("Q.T"), expected([](bool a, bool b, bool q, bool) { return (!q && a) || (q && b); }));
    EXPECT_EQ(ddbGetObj("Q.D"), nullptr);
}

// Two bits, four states; a T bit that no state holds at 0 gets no term.
TEST_F(FsmToEqn, TwoBitsAndAStateWithoutTrueBits)
{
    equations("STATE\nS0 = /Q * /R\nS1 = Q * /R\nS2 = Q * R\n"
              "S0 := A -> S1\nS1 := A -> S2 + B -> S0\nS2 := VCC -> S0\n");
    // The next state of each bit: S1 or S2 next for Q, S2 next for R.
    auto s0 = [](bool q, bool r) { return !q && !r; };
    auto s1 = [](bool q, bool r) { return q && !r; };
    auto s2 = [](bool q, bool r) { return q && r; };
    EXPECT_EQ(table("Q.D"), expected([&](bool a, bool b, bool q, bool r) {
                  bool to_s1 = (s0(q, r) && a) || (s1(q, r) && !a && !b);
                  bool to_s2 = s1(q, r) && a;
                  return to_s1 || to_s2;
              }));
    EXPECT_EQ(table("R.D"), expected([&](bool a, bool, bool q, bool r) { return s1(q, r) && a; }));
    (void)s2;
}

TEST_F(FsmToEqn, OutputsOfTwoStatesAndComplementedOutputs)
{
    equations("STATE MOORE_MACHINE\nS0 = /Q\nS1 = Q\nS0 := A -> S1\nS1 := A -> S0\n"
              "S0.OUTF = X * /Y\nS1.OUTF = X * Y\n");
    EXPECT_EQ(terms("X.C"), 2u);
    EXPECT_EQ(terms("Y.C"), 1u) << "an output written with / adds no term";
    EXPECT_EQ(table("X.C"), expected([](bool, bool, bool, bool) { return true; }));
    EXPECT_EQ(table("Y.C"), expected([](bool, bool, bool q, bool) { return q; }));
}

TEST_F(FsmToEqn, MealyOutputsAndTheirDefaults)
{
    equations("STATE MEALY_MACHINE\nDEFAULT_OUTPUT Y\nDEFAULT_BRANCH HOLD_STATE\n"
              "S0 = /Q\nS1 = Q\nS0 := A -> S1\nS1 := B -> S0\n"
              "S0.OUTF = A -> X\nS1.OUTF = B -> X * Y\n");
    EXPECT_EQ(table("X.C"), expected([](bool a, bool b, bool q, bool) { return (!q && a) || (q && b); }));
    // Y: asserted with X in S1, and by default wherever no output condition holds.
    EXPECT_EQ(table("Y.C"),
              expected([](bool a, bool b, bool q, bool) { return (q && b) || (!q && !a) || (q && !b); }));
}

// A signal that only DEFAULT_OUTPUT names is an output of the machine like
// one an output action names: asserted wherever the default list holds.
TEST_F(FsmToEqn, DefaultOutputThatNoActionNames)
{
    equations("STATE MOORE_MACHINE\nDEFAULT_OUTPUT Y\nDEFAULT_BRANCH HOLD_STATE\n"
              "S0 = /Q * /R\nS1 = Q * /R\nS2 = Q * R\n"
              "S0 := A -> S1\nS1 := A -> S2\nS2 := A -> S0\n"
              "S0.OUTF = X\nS1.OUTF = /X\nS2.OUTF = A -> X +-> /X\n");
    EXPECT_EQ(table("Y.C"), expected([](bool a, bool, bool q, bool r) {
                  return (!q && !r) || (q && !r) || (q && r && !a);
              }));
    EXPECT_EQ(kvl_get_pin_attr("Y", "ff_type"), "C");
}

// The asserted value of a machine's signal (state bit or output), by its
// equation on either twin.
std::vector<bool> asserted(const std::string &name, bool low)
{
    DdbObject *eqn = ddbGetObj(low ? pl_complement_name(name) : name);
    EXPECT_TRUE(eqn && ddbHasRelative(eqn, ddbGetObj("@NEQU"), DDB_PARENTS)) << "no equation for " << name;
    return eqn ? truth_table(eqn, {"A", "B", "Q", "R"}) : std::vector<bool>{};
}

// A state bit or output that no state asserts gets the equation GND on the
// side the machine's terms go to, the complement twin of an active-low pin:
// its pin then stays at the deasserted level.
TEST_F(FsmToEqn, SignalsNoStateAsserts)
{
    const std::vector<bool> never(16, false);
    struct Case {
        const char *machine;
        const char *signal;
        bool low;
    } cases[] = {
        {"PIN 16 /Z\nSTATE MOORE_MACHINE\nS0 = /Q\nS1 = Q\nS0 := A -> S1\nS1 := A -> S0\n"
         "S0.OUTF = /Z * X\nS1.OUTF = /Z * /X\n",
         "Z.C", true},
        {"PIN 16 Z\nSTATE MOORE_MACHINE\nS0 = /Q\nS1 = Q\nS0 := A -> S1\nS1 := A -> S0\n"
         "S0.OUTF = /Z * X\nS1.OUTF = /Z * /X\n",
         "Z.C", false},
        {"PIN 16 /P REG\nSTATE\nS0 = /P * /Q\nS1 = /P * Q\nS0 := A -> S1\nS1 := A -> S0\n", "P.D", true},
        {"PIN 16 /P REG\nSTATE\nS0 = /P * /Q\nS1 = /P * Q\nS0.T := A -> S1\nS1.T := A -> S0\n", "P.T",
         false},
    };
    for (const Case &c : cases) {
        fresh_run();
        equations(c.machine);
        EXPECT_EQ(asserted(c.signal, c.low), never) << c.machine;
    }
}

TEST_F(FsmToEqn, NoStateMachineNoEquations)
{
    DdbObject *root = parse("Plain\nCHIP M KVT20\nPIN 2 A\nPIN 14 X\nEQUATIONS\nX = A\n");
    size_t before = ddbGetObj("@NEQU")->children.size();
    EXPECT_TRUE(fsm_to_eqn(root));
    EXPECT_EQ(ddbGetObj("@NEQU")->children.size(), before);
}

} // namespace
