// The J-K and S-R emulation judged by the simulator: the example of J-K and
// S-R flip-flops on a device with D registers alone is compiled by the
// built quelm, and simulated twice in the built dovrin with one stimulus:
// once with its J-K and S-R cells (the simulator's own models of them), once
// with every such cell replaced by the D register the emulation gives it
// (its D input the emulation's "d." equation). The histories must agree.
#include <gtest/gtest.h>

#include "ddb/ddb_to_sim.h"
#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "ddb/primtab.h"
#include "nrm_util.h"

namespace {

// A statement of the SIMULATION part with signals as its operands; a name
// beginning "!" stands for the signal's low level (its complement twin).
void statement(DdbObject *sim, int kind, const std::vector<const char *> &signals)
{
    DdbObject *st = pl_new_statement(sim, kind);
    for (const char *s : signals)
        pl_new_signal(st, s[0] == '!' ? s + 1 : s, s[0] == '!' ? 1 : 0);
}

// The stimulus: every combination of J and K (and of S and R, set and
// reset never at once), each with a clock.
void add_stimulus(DdbObject *root)
{
    DdbObject *sim = pl_new_node(root, "@NSIM", DDB_SIMULATION);
    statement(sim, SIM_TRACE_ON, {"CLK", "J", "K", "T", "S", "R", "QA", "QB", "QC", "QE"});
    statement(sim, SIM_SETF, {"!CLK", "!J", "!K", "!T", "!S", "!R"});
    statement(sim, SIM_PRELOAD, {"!QA", "!QB", "!QC", "!QE"});
    const std::vector<std::vector<const char *>> steps = {
        {"J", "!K", "T", "S", "!R"}, {"!J", "!K", "!T", "!S", "!R"}, {"!J", "K", "T", "!S", "R"},
        {"J", "K", "T", "S", "!R"},  {"J", "K", "!T", "!S", "!R"},   {"J", "!K", "T", "!S", "R"},
        {"!J", "K", "T", "S", "!R"}, {"J", "K", "T", "!S", "!R"},    {"!J", "!K", "!T", "!S", "R"},
    };
    for (const auto &step : steps) {
        statement(sim, SIM_SETF, step);
        statement(sim, SIM_CLOCKF, {"CLK"});
    }
    statement(sim, SIM_TRACE_OFF, {});
}

// Replaces every use of `from` (and of its complement twin) by `to`.
void rename_uses(const std::string &from, const std::string &to)
{
    for (int complement = 0; complement < 2; ++complement) {
        DdbObject *old = ddbGetObj(complement ? pl_complement_name(from) : from);
        if (!old)
            continue;
        DdbObject *repl = pl_new_node(nullptr, complement ? pl_complement_name(to) : to, DDB_NODE);
        for (DdbObject *p : std::vector<DdbObject *>(old->parents))
            ddbReplaceChild(p, old, repl);
    }
}

// The D form of one J-K or S-R cell: a D register of the same outputs whose
// D input is the emulation's "d." signal; its control inputs stay.
void to_d_register(DdbObject *netlist)
{
    const PrimitiveDef *def = obj_netlist_primitive(netlist);
    DdbObject *prim = obj_first_child(netlist, DDB_PRIMITIVE);
    DdbObject *lhs = obj_first_child(netlist, DDB_LHS_PARAMS);
    DdbObject *rhs = obj_first_child(netlist, DDB_RHS_PARAMS);
    std::vector<DdbObject *> args = obj_children_of_kind(rhs, DDB_ARGUMENT);
    ASSERT_EQ(args.size(), static_cast<size_t>(def->inputs + 2));
    std::string d = obj_newest_child(args[def->inputs])->name;
    ASSERT_TRUE(d.starts_with("d."));
    // A cell without a feedback output names its own state "fbk." ...
    if (lhs->childCount == 1)
        rename_uses("fbk." + d.substr(2), obj_newest_child(obj_first_child(lhs, DDB_ARGUMENT))->name);
    const char *type = def->outputs == 2 ? "RORF" : def->inFlags[5] ? "RONF" : "NORF";
    ddbSetPrimitiveSpec(prim, type);
    // D, clock, reset, set and (for the types with a pin) the output enable.
    std::vector<DdbObject *> keep = {args[0], args[1], args[3], args[4]};
    if (def->inFlags[5])
        keep.push_back(args[5]);
    ddbUnlink(obj_newest_child(args[0]), args[0]);
    pl_new_signal(args[0], d, 0);
    for (size_t i = 0; i < args.size(); ++i)
        if (std::find(keep.begin(), keep.end(), args[i]) == keep.end())
            ddbUnlink(args[i], rhs);
}

std::string simulate(const ScratchDir &dir, const std::string &base)
{
    RunResult r =
        run_program(program_path("dovrin"), {"-f", "-L", "simprim.lib", base + ".sim"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 0) << r.out;
    return slurp(dir.file(base + ".hst"));
}

// The values of the rows of a history file, one row a line, without the
// comment lines (which name the program file) and without the blanks that
// lay the columns out (the two programs have other columns for signals
// nothing traces).
std::string rows(const std::string &history)
{
    std::string out;
    size_t at = 0;
    while (at < history.size()) {
        size_t nl = history.find('\n', at);
        std::string line = history.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.starts_with(";")) {
            std::erase(line, ' ');
            out += line + "\n";
        }
        at = nl == std::string::npos ? history.size() : nl + 1;
    }
    return out;
}

TEST(EmulationInTheSimulator, BothFormsGiveOneHistory)
{
    ScratchDir dir{"emulsim_"};
    std::string src = source_path("examples/nrm_jkflops.nrm");
    write_bytes(dir.file("jk.nrm"), slurp(src));
    RunResult q = run_program(program_path("quelm"), {"-f", "jk.nrm"}, {.dir = dir.path});
    ASSERT_EQ(q.status, 0) << q.out;

    reset_nrm_world();
    ASSERT_EQ(ddbLoad(dir.file("jk.ddb").c_str()), 0);
    DdbObject *root = ddbGetObj("@NROOT");
    ASSERT_NE(root, nullptr);
    add_stimulus(root);
    ASSERT_EQ(ddb_to_sim(root, dir.file("jk_cells"), SIM_ALWAYS), SIM_IF_SECTION);
    int cells = 0;
    for (DdbObject *netlist : obj_children_of_kind(ddbGetObj("@NNET"), DDB_NETLIST)) {
        const PrimitiveDef *def = obj_netlist_primitive(netlist);
        if (def && (def->type == 23 || def->type == 24 || def->type == 28 || def->type == 31 ||
                    def->type == 38 || def->type == 39)) {
            to_d_register(netlist);
            ++cells;
        }
    }
    EXPECT_EQ(cells, 4);
    ASSERT_EQ(ddb_to_sim(root, dir.file("jk_dform"), SIM_ALWAYS), SIM_IF_SECTION);
    ddbResetStore();
    msgchan_reset();

    std::string with_cells = rows(simulate(dir, "jk_cells"));
    std::string d_form = rows(simulate(dir, "jk_dform"));
    EXPECT_GT(std::count(with_cells.begin(), with_cells.end(), '\n'), 10) << with_cells;
    EXPECT_EQ(with_cells, d_form);
    // The registers do move: the history is not one row repeated.
    EXPECT_NE(with_cells.find("1"), std::string::npos);
}

} // namespace
