// simfor_test.cpp: the FOR statement's variable, start and end, in the
// layout the parser builds and in the one of design databases written by an
// earlier build, with loops on one variable side by side and nested.
#include "ddb/simfor.h"

#include <string>
#include <vector>

#include "ddb/objquery.h"
#include "ddb/tests/ddbfixture.h"

namespace {

// One loop of a case: its variable, its start and end texts, and how many
// of the following loops it holds.
struct Loop {
    const char *var, *from, *to;
    int holds = 0;
};

class SimFor : public DdbTest {
protected:
    std::vector<DdbObject *> loops;

    // The loops of `list` from `at` on under `parent`, `count` of them (all
    // when negative), in the current layout or the earlier one.
    size_t build(DdbObject *parent, const std::vector<Loop> &list, size_t at, int count, bool earlier)
    {
        for (int n = 0; at < list.size() && (count < 0 || n < count); ++n) {
            const Loop &l = list[at++];
            DdbObject *stmt = pl_new_statement(parent, SIM_FOR);
            loops.push_back(stmt);
            DdbObject *holder = earlier ? pl_new_variable(stmt, l.var, 0) : sim_new_for_start(stmt, l.var);
            pl_new_node(holder, l.from, DDB_NUMBER);
            pl_new_node(stmt, l.to, DDB_NUMBER);
            at = build(stmt, list, at, l.holds, earlier);
        }
        return at;
    }
};

TEST_F(SimFor, EachLoopReadsItsOwnStartAndEnd)
{
    struct Case {
        const char *what;
        bool earlier;
        std::vector<Loop> loops;
        std::vector<std::string> starts; // as read back, in the order written
    } const cases[] = {
        {"loops on one variable", false,
         {{"I", "1", "2"}, {"I", "3", "3"}, {"I", "1", "1"}, {"J", "0", "0", 1}, {"I", "2", "4"}},
         {"1", "3", "1", "0", "2"}},
        {"an earlier file, a start each", true, {{"I", "1", "2"}, {"I", "3", "3"}}, {"1", "3"}},
        {"an earlier file, one start for all", true, {{"I", "1", "2"}, {"I", "1", "5"}}, {"1", "1"}},
        {"an earlier file, nested loops", true, {{"I", "1", "2"}, {"J", "5", "5", 1}, {"I", "3", "4"}},
         {"1", "5", "3"}},
        // Four loops left three numbers: which loop wrote which is lost, and
        // the first stands for all, as the earlier build read them.
        {"an earlier file, a start written again", true,
         {{"I", "1", "2"}, {"I", "3", "3"}, {"I", "1", "1"}, {"I", "2", "2"}},
         {"1", "1", "1", "1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.earlier ? " (earlier layout)" : ""));
        ddbResetStore();
        loops.clear();
        DdbObject *root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
        build(pl_new_node(root, "@NSIM", DDB_SIMULATION), c.loops, 0, -1, c.earlier);
        ASSERT_EQ(loops.size(), c.loops.size());
        for (size_t k = 0; k < loops.size(); ++k) {
            SimForLoop loop = sim_for_loop(loops[k]);
            ASSERT_TRUE(loop.variable && loop.from && loop.to) << k;
            EXPECT_EQ(loop.variable->name, c.loops[k].var) << k;
            EXPECT_EQ(loop.from->name, c.starts[k]) << k;
            EXPECT_EQ(loop.to->name, c.loops[k].to) << k;
        }
    }
}

// A statement cut short by a syntax error has no parts to give.
TEST_F(SimFor, MissingPartsAreNull)
{
    DdbObject *sim = pl_new_node(pl_new_node(nullptr, "@NROOT", DDB_NRM), "@NSIM", DDB_SIMULATION);
    SimForLoop none = sim_for_loop(pl_new_statement(sim, SIM_FOR));
    EXPECT_TRUE(!none.variable && !none.from && !none.to);
    DdbObject *stmt = pl_new_statement(sim, SIM_FOR);
    sim_new_for_start(stmt, "I");
    SimForLoop part = sim_for_loop(stmt);
    ASSERT_NE(part.variable, nullptr);
    EXPECT_EQ(part.variable->name, "I");
    EXPECT_TRUE(!part.from && !part.to);
    EXPECT_EQ(sim_for_loop(nullptr).variable, nullptr);
}

} // namespace
