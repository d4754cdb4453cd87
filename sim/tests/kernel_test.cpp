// The simulation kernel run through dovrin: processes that feed each other,
// delta iterations to the limit, the edge rule, interposed procedures,
// asynchronous mode, preload and initialize.
#include <algorithm>
#include <gtest/gtest.h>
#include <span>

#include "sim/tests/simtest.h"

namespace {

// The history rows (lines that are not comments) of `hst`.
std::vector<std::string> rows_of(const std::string &hst)
{
    std::vector<std::string> rows;
    std::istringstream in(hst);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != ';')
            rows.push_back(line);
    return rows;
}

std::string trimmed(const std::string &row)
{
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

// The history rows of `hst`, each without its trailing blanks.
std::vector<std::string> trimmed_rows(const std::string &hst)
{
    std::vector<std::string> rows;
    for (const std::string &row : rows_of(hst))
        rows.push_back(trimmed(row));
    return rows;
}

TEST(SimKernel, ProcessesFeedEachOther)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "process p (a) b := a\nprocess q (b) c := b\n"
                                       "trace &a 1, &b 2, &c 3\na := 0\nsimulate\na := 1\nsimulate\n"
                                       "message \"c=%ld\\n\", c\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("c=1\n"), std::string::npos) << r.out;
    auto rows = rows_of(slurp(dir.file("t.hst")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(trimmed(rows[0]), "  0LL");
    EXPECT_EQ(trimmed(rows[1]), "  1HH");
}

TEST(SimKernel, DeltaLimitAndItsWarning)
{
    const char *prog = "process t1 (x) y := !x\nprocess t2 (y) x := y\nx := 0\ny := 0\nsimulate\n"
                       "message \"done\\n\"\n";
    ScratchDir dir;
    RunResult r = run_sim_program(dir, prog);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("WARNING 5596-SIM: Delta-iteration limit reached after 32 iterations\ndone"),
              std::string::npos)
        << r.out;
    EXPECT_NE(slurp(dir.file("t.hst")).find("; WARNING 5596-SIM:"), std::string::npos);
    RunResult r5 = run_sim_program(dir, prog, "-f -r 5");
    EXPECT_NE(r5.out.find("limit reached after 5 iterations"), std::string::npos) << r5.out;
    EXPECT_EQ(rows_of(slurp(dir.file("t.hst"))).size(), 1u);
}

// A clock's edges, the clock watched by itself or through an alias, a
// group of it alone (a group whose members no process lists by themselves
// has no edge reference for each member: while a process watches the
// group, its edges are those of its own level). An edge test of a signal
// no process watches fails with its name, or with the name of a member of
// such a group.
TEST(SimKernel, RisingEdgeSeenOnce)
{
    struct Case {
        const char *alias;     // a statement before the process
        const char *clock;     // the name the process watches and tests
        const char *unwatched; // statements that make an edge test fail
        const char *missing;   // the name its error gives
    };
    const Case cases[] = {
        {"", "clk", "m := isrising(&other)\n", "other"},
        {"c2 := &clk\n", "c2", "h := [&u, &v]\nm := isrising(&h)\n", "v"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clock);
        const std::string clock = c.clock;
        ScratchDir dir;
        RunResult r =
            run_sim_program(dir, std::string(c.alias) + "process ff (&" + clock + ") { if isrising(&" +
                                     clock + ") then n := n + 1\n if isfalling(&" + clock +
                                     ") then f := f + 1 }\n"
                                     "n := 0\nf := 0\nclk := 0\nsimulate\nclk := 1\nsimulate\nsimulate\n"
                                     "message \"n=%ld f=%ld\\n\", n, f\nclk := 0\nsimulate\n"
                                     "message \"n=%ld f=%ld\\n\", n, f\n" +
                                     c.unwatched + "message \"next\\n\"\n");
        EXPECT_EQ(r.status, 0);
        // The first level a signal takes counts as an edge towards it: clk
        // going from unknown to 0 is falling.
        EXPECT_NE(r.out.find("n=1 f=1\nn=1 f=2\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string(
                                 "ERROR E5582-SIM: Edge test of a signal that no process is sensitive to: ") +
                             c.missing + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("next\n"), std::string::npos);
    }
}

TEST(SimKernel, InterposedProcedureInAsynchronousMode)
{
    const char *prog = "process p (a) b := a\nprocess q (b) c := b\nprocess r (c) x := c\n"
                       "proc show() message \"i%ld\\n\", $1\n"
                       "trace &a 1, &b 2, &c 3\na := 0\nsimulate\ninterpose &show\n"
                       "a := 1\nsimulate\n";
    ScratchDir dir;
    RunResult sync = run_sim_program(dir, prog);
    EXPECT_NE(program_output(sync.out).find("i0\n"), std::string::npos) << sync.out;
    EXPECT_EQ(program_output(sync.out).find("i1"), std::string::npos) << sync.out;
    RunResult async = run_sim_program(dir, prog, "-f -u");
    EXPECT_EQ(async.status, 0);
    std::string out = program_output(async.out);
    EXPECT_EQ(out.substr(out.find("i")), "i1\ni1\ni0\n") << out;
    auto rows = rows_of(slurp(dir.file("t.hst")));
    // Each step: one row per delta iteration that changed something, then
    // its own row. Levels that leave the unknown state wait for propagation
    // like any other.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(trimmed(rows[0]), "  0LX");
    EXPECT_EQ(trimmed(rows[1]), "  0LL");
    EXPECT_EQ(trimmed(rows[2]), "  0LL");
    EXPECT_EQ(trimmed(rows[3]), "  1HL");
    EXPECT_EQ(trimmed(rows[4]), "  1HH");
    EXPECT_EQ(trimmed(rows[5]), "  1HH");
}

// Two registers in a row leave the unknown state on one clock edge: the
// second takes the level the first had before the edge, whichever of the
// two processes runs first, with lazy and with full snapshots.
TEST(SimKernel, RegistersLeavingTheUnknownStateTakeTheLevelsBeforeTheEdge)
{
    struct Order {
        const char *first, *second;
    };
    const Order orders[] = {{"a", "b"}, {"b", "a"}};
    const std::string group_watched = "g := [&u1, &u0]\nprocess watchg (g) w := 1\n";
    for (const Order &o : orders)
        for (const std::string &prefix : {std::string(), group_watched}) {
            SCOPED_TRACE(std::string(o.first) + " before " + o.second + (prefix.empty() ? "" : ", full"));
            ScratchDir dir;
            std::string prog = prefix + "process " + o.first +
                               " (&clk, d) { if isrising(&clk) then q1 := d }\n" + "process " + o.second +
                               " (&clk, q1) { if isrising(&clk) then q2 := q1 }\n" +
                               "trace &clk 1, &d 2, &q1 3, &q2 4\nd := 1\nclk := 0\nsimulate\n" +
                               "clk := 1\nsimulate\nclk := 0\nsimulate\nclk := 1\nsimulate\n";
            ASSERT_EQ(run_sim_program(dir, prog).status, 0);
            auto rows = rows_of(slurp(dir.file("t.hst")));
            ASSERT_EQ(rows.size(), 4u);
            EXPECT_EQ(trimmed(rows[0]), "  01XX");
            EXPECT_EQ(trimmed(rows[1]), "  11HX");
            EXPECT_EQ(trimmed(rows[2]), "  01HX");
            EXPECT_EQ(trimmed(rows[3]), "  11HH");
        }
}

TEST(SimKernel, ExitInsideTheInterposedProcedureEndsTheStep)
{
    const char *prog = "process p (a) b := a\nprocess q (b) x := b\n"
                       "proc stop() { message \"s%ld\\n\", $1\n exit }\n"
                       "a := 0\nb := 0\nsimulate\ninterpose &stop\na := 1\nsimulate\n"
                       "message \"next\\n\"\nsimulate\n";
    ScratchDir dir;
    RunResult r = run_sim_program(dir, prog, "-f -u");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(program_output(r.out), "s1\nnext\ns0\n") << r.out;
    RunResult s = run_sim_program(dir, prog);
    EXPECT_EQ(program_output(s.out), "s0\nnext\ns0\n") << s.out;
    EXPECT_NE(s.out.find("Total Vectors Generated -> ( 3 )"), std::string::npos) << s.out;
}

// A step cut short by an exit (in the interposed procedure, in a process
// body) or by a body's run-time error still saves the levels it reached, so
// the next step sees the next stimulus change. With u := t and w := u the
// circuit ends at u=1 w=1 after t goes from 0 to 1, as it does in Icarus
// Verilog. What the interposed procedure wrote before its exit is a change
// for the next step, as after its call at the end of a step. The processes
// the cut walk did not reach run in the next step; a failing body's inputs
// count as seen, so it fails again only when they change again.
struct CutShortCase {
    const char *name;
    const char *options;
    const char *program; // pa and pb and the trace of t u w come before it
    const char *output;  // the program's own lines
    std::vector<std::string> rows;
};

const CutShortCase cut_short_cases[] = {
    {"exit in the interposed procedure, asynchronous", "-f -u",
     "proc ip() { exit }\ninterpose &ip\nt := 0\nsimulate\ninterpose 0\nt := 1\nsimulate\n",
     "u=1 w=1\n", {"  0LX", "  1HL", "  1HH"}},
    {"exit in the interposed procedure after the row", "-f",
     "proc ip() { exit }\ninterpose &ip\nt := 0\nsimulate\ninterpose 0\nt := 1\nsimulate\n",
     "u=1 w=1\n", {"  0LL", "  1HH"}},
    {"exit in a process body", "-f", "process px (&t) { if !t then exit }\nt := 0\nsimulate\nt := 1\nsimulate\n",
     "u=1 w=1\n", {"  1HH"}},
    {"exit in a process body, asynchronous", "-f -u",
     "process px (&t) { if !t then exit }\nt := 0\nsimulate\nt := 1\nsimulate\n", "u=1 w=1\n",
     {"  1HL", "  1HH"}},
    {"the interposed procedure's write before its exit", "-f -u",
     "proc ip() { t := 1\n exit }\ninterpose &ip\nt := 0\nsimulate\ninterpose 0\nsimulate\n",
     "u=1 w=1\n", {"  0LX", "  1HL", "  1HH"}},
    {"a run-time error in a body", "-f",
     "process pe (&t) { v := 1 / t }\nt := 0\nsimulate\nsimulate\nt := 1\nsimulate\n",
     "ERROR E5517-SIM: Division by zero near line 6\nu=1 w=1\n", {"  0LL", "  1HH"}},
    {"a run-time error in the first body of the walk", "-f",
     "process ap (&t) { v := 1 / t }\nt := 0\nsimulate\nsimulate\nt := 1\nsimulate\n",
     "ERROR E5517-SIM: Division by zero near line 6\nu=1 w=1\n", {"  0LL", "  1HH"}},
};

TEST(SimKernel, AStepCutShortSavesTheLevelsItReached)
{
    for (const CutShortCase &c : cut_short_cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        RunResult r = run_sim_program(dir,
                                      std::string("process pa (&t) { u := t }\nprocess pb (&u) { w := u }\n"
                                                  "trace &t 1, &u 2, &w 3\n") +
                                          c.program + "message \"u=%d w=%d\\n\", u, w\n",
                                      c.options);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(program_output(r.out), c.output) << r.out;
        EXPECT_EQ(trimmed_rows(slurp(dir.file("t.hst"))), c.rows);
    }
}

TEST(SimKernel, PreloadRowsAndDrivenFlags)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "process p (a) b := a\ntrace &a 1, &b 2\na := 1\npreload\n"
                                       "a := 0\nsimulate\n");
    EXPECT_EQ(r.status, 0);
    auto rows = rows_of(slurp(dir.file("t.hst")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(trimmed(rows[0]), "P 11");
    EXPECT_EQ(trimmed(rows[1]), "  0L");
}

// A preload step runs every process, also those whose inputs stay as they
// are, so that a cell shows its loaded storage through its own output
// enable: here an unknown enable makes the pin unknown again after the
// preload. The preload row shows the level the program loaded, whatever
// the cell made of the pin in the step.
TEST(SimKernel, PreloadRunsEveryProcessAndItsRowShowsTheLoadedLevels)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "process cell (d, oe) { if oe < 0 then q := -1 else q := st }\n"
                                       "process fb (st) y := st\ntrace &q 1, &y 2, &d 3\n"
                                       "oe := -1\nd := 0\nsimulate\nq := 1\nst := 1\npreload\nsimulate\n"
                                       "oe := 1\nsimulate\nq := 0\nst := 0\npreload\nsimulate\n");
    EXPECT_EQ(r.status, 0);
    auto rows = rows_of(slurp(dir.file("t.hst")));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(trimmed(rows[0]), "  XX0");
    EXPECT_EQ(trimmed(rows[1]), "P 110");
    EXPECT_EQ(trimmed(rows[2]), "  XH0");
    EXPECT_EQ(trimmed(rows[3]), "  HH0");
    EXPECT_EQ(trimmed(rows[4]), "P 000");
    EXPECT_EQ(trimmed(rows[5]), "  LL0");
}

TEST(SimKernel, ProcessRulesAndRefusals)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "process p (a) b := a\nprocess p (a) b := a\n"
                                       "process sneaky (a) { if a then { trace &a 1 } }\n"
                                       "proc pr() interpose 0\nprocess w (a) { if a then pr() }\n"
                                       "process n (a) { if a then simulate }\n"
                                       "a := 1\nsimulate\nmessage \"on\\n\"\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("ERROR E5579-SIM: Process defined twice: p\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR E5530-SIM: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("on\n"), std::string::npos) << r.out;
}

TEST(SimKernel, InitializeResetsAndRunsProcessesOnce)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "process p (a) { if alpha then runs := runs + 1 }\n"
                                       "x := 5\nvcc := 7\ninitialize\n"
                                       "message \"%ld %ld %ld %ld %ld\\n\", x, vcc, gnd, race, alpha\n");
    EXPECT_EQ(r.status, 0);
    // runs was unknown (-1) and the body ran once with alpha high: -1 + 1.
    EXPECT_NE(r.out.find("-1 1 0 -2 0\n"), std::string::npos) << r.out;
}

// A group whose member is disabled has the integer view -2. When a process
// enables it and writes it, the after-run check puts each member back to its
// own level: a process later in the same pass sees g1 as it was (0), never
// the group's marker or all ones, a value the circuit never had.
TEST(SimKernel, GroupPutBackRestoresEachMembersLevel)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "g := [&g1, &g0]\ng1 := 0\ng0 := 0\ndisable &g0\n"
                                       "process watch (g) w := 1\n"
                                       "process p (x) { enable &g0\n g0 := 1 }\n"
                                       "process r (x) { seen := g1 }\n"
                                       "x := 0\nsimulate\n"
                                       "message \"seen=%ld g=%ld\\n\", seen, @g\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("seen=0 g=1\n"), std::string::npos) << r.out;
}

// Putting a watched group back after a process run gives each member its
// own level back, and its pending level is made of its members' pending
// ones. Each case is a program and the rows it writes (the levels are those
// of the same circuit in Icarus Verilog).
struct RowsCase {
    const char *name;
    const char *program;
    std::vector<std::string> rows;
    const char *options = "-f";
};

// Runs each case's program and compares the rows it writes.
void expect_rows(const RowsCase *cases, size_t count)
{
    for (const RowsCase &c : std::span(cases, count)) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        RunResult r = run_sim_program(dir, c.program, c.options);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(trimmed_rows(slurp(dir.file("t.hst"))), c.rows);
    }
}

const RowsCase group_put_back_cases[] = {
    // N2 becomes unknown: A1, set once, and N3 := A1 stay 1, N0 stays 0.
    {"a member becomes unknown",
     "A1 := VCC\nprocess p0 ( A1,A0 ) {\n if ( A1 && !A1.prev ) N0 := A1\n}\n"
     "process p2 ( A1,N1,N0 ) {\n N2 := (N1 + N0)\n}\nprocess p3 ( A1,A0 ) {\n N3 := A1\n}\n"
     "G := [ &N2, &A1, &N3, &N0 ]\nprocess pg ( G ) {\n}\n"
     "trace &N0 1\ntrace &N1 2\ntrace &N2 3\ntrace &N3 4\ntrace &A1 5\ntrace &G 8\n"
     "simulate\nN0 := GND\nsimulate\n",
     {"  HXLH1   7", "  0XXH1   X"}},
    // Two runs write a and b, which only the group watches: both arrive.
    {"two runs write two members",
     "G := [ &a, &b ]\nprocess pa ( x ) { a := x }\nprocess pb ( x ) { b := x }\nprocess w ( G ) { }\n"
     "trace &x 1\ntrace &a 2\ntrace &b 3\ntrace &G 5\nx := GND\na := GND\nb := GND\nsimulate\n"
     "x := VCC\nsimulate\n",
     {"  0LL  0", "  1HH  3"}},
    // A disabled member enabled again by a process: the members the run did
    // not touch keep their levels for the processes after it in the pass.
    {"a disabled member enabled in a run",
     "A1 := VCC\nA0 := GND\nN0 := GND\nbad := 0\nG := [ &A1, &A0, &N0 ]\n"
     "process pn ( N0 ) { if isdisabled(&N0) then N0 := GND }\n"
     "process pr ( G ) { if (A1 != 1) || (A0 != 0) then bad := 1 }\n"
     "trace &N0 1\ntrace &A1 2\ntrace &A0 3\ntrace &bad 4\ntrace &G 5\n"
     "simulate\ndisable &N0\nsimulate\n",
     {"  0HLL 4", "  LHLL 4"}},
};

TEST(SimKernel, GroupPutBackGivesEachMemberItsOwnLevel)
{
    expect_rows(group_put_back_cases, std::size(group_put_back_cases));
}

// Random networks judged by Icarus Verilog, shrunk to the statements that
// show where the two differed; the rows are those of their Verilog twins.
const RowsCase judged_network_cases[] = {
    // b rises while a is high, a falls while b stays high: each an edge of
    // the group.
    {"a group's edges, each member counting",
     "G := [ &b, &a ]\nprocess pa ( a, b ) {\n}\nprocess pg ( G ) {\n"
     "    if ( isrising(&G) ) { r := VCC } else { r := GND }\n"
     "    if ( isfalling(&G) ) { f := VCC } else { f := GND }\n}\n"
     "trace &a 1, &b 2, &G 3, &r 4, &f 5\na := GND\nb := GND\nsimulate\na := VCC\nsimulate\n"
     "b := VCC\nsimulate\na := GND\nsimulate\n",
     {"  00 0 LH", "  10 1 HL", "  11 3 HL", "  01 2 LH"}},
    // The first edge of a signal named twice, from unknown to high.
    {"a signal named twice",
     "process p76 ( a1, a1 ) {\n    if ( isrising(&a1) ) { q2 := a0 }\n}\ntrace &a1 1, &q2 2\n"
     "a0 := VCC\nsimulate\na1 := VCC\nsimulate\n",
     {"  XX", "  1H"}},
    // In asynchronous mode the delta iteration in which a disabled member
    // of a watched group is written and enabled changes the group: a row.
    {"a disabled member of a watched group written",
     "G0 := [ &n0, &n2 ]\nprocess p36 ( G0 ) { w := a3 }\nprocess p56 ( &a3 ) { n2 := GND }\n"
     "trace &n0 1, &n2 2, &G0 3, &w 4\ndisable &n2\na3 := VCC\nsimulate\n",
     {"  XL X H", "  XL X H"},
     "-f -u"},
    // A disabled signal written by a run stays disabled until the
    // propagation, and a later run of the pass reads it as unknown, never
    // as the race level.
    {"a disabled signal written and read in one pass",
     "H0 := [ &n2, &n3 ]\nprocess p83 ( &a0 ) { q1 := a2 }\nprocess p86 ( q0 ) { @H0 := q0 }\n"
     "process p98 ( q1, &a0 ) { if ( isrising(&a0) ) { q0 := q1 } }\n"
     "trace &a0 1, &q1 2, &q0 3, &H0 4\ndisable &q1\nsimulate\na0 := VCC\nsimulate\n",
     {"  XZX X", "  1XX X"}},
};

TEST(SimKernel, NetworksJudgedByIcarusVerilogWriteItsRows)
{
    expect_rows(judged_network_cases, std::size(judged_network_cases));
}

// While no watched signal is a group the kernel takes its snapshots lazily;
// a group among the watched signals makes it take every snapshot of every
// signal. A circuit of registers, feedback, an output enable and an
// interposed procedure writes the same rows both ways, in steps and in
// asynchronous mode.
TEST(SimKernel, LazyAndFullSnapshotsWriteTheSameRows)
{
    const std::string circuit = "process clkbuf (clk) cb := clk\n"
                                "process ff0 (&cb, d0) { if isrising(&cb) then q0 := d0 }\n"
                                "process ff1 (&cb, d1) { if isrising(&cb) then q1 := d1 }\n"
                                "process nx (q0, q1) { d0 := !q1\n  d1 := q0 }\n"
                                "process out (q0, q1, en) { y := q0 :+: q1\n"
                                "  if en then enable &z else disable &z\n  z := q0 && en }\n"
                                "proc show() if $1 then n := n + 1\ninterpose &show\n"
                                "trace &clk 1, &q0 2, &q1 3, &y 4, &z 5, &d0 6\n"
                                "n := 0\nclk := 0\nen := 1\nq0 := 0\nq1 := 0\npreload\n"
                                "for i := 1 to 24 do {\n  clk := !clk\n  if i == 9 then en := 0\n"
                                "  if i == 15 then en := 1\n  simulate\n}\n";
    const std::string group_watched = "g := [&u1, &u0]\nprocess watchg (g) w := 1\n";
    for (const char *options : {"-f", "-f -u"}) {
        SCOPED_TRACE(options);
        ScratchDir dir;
        ASSERT_EQ(run_sim_program(dir, circuit, options).status, 0);
        auto lazy = rows_of(slurp(dir.file("t.hst")));
        ASSERT_EQ(run_sim_program(dir, group_watched + circuit, options).status, 0);
        auto full = rows_of(slurp(dir.file("t.hst")));
        EXPECT_GE(lazy.size(), 25u);
        EXPECT_EQ(lazy, full);
    }
}

#if defined(IVERILOG_PATH) && defined(VVP_PATH)
// A circuit in both languages, run by dovrin and by Icarus Verilog: x is
// the stimulus, written before every step, and the named signals are
// printed after it by both. A first step settles the circuit from x = 0;
// the counters named in `restart` then start from 0 in both, so that the
// levels the signals first take (an edge in either language, at a moment
// Verilog leaves to its scheduler) are not counted.
struct TwinCase {
    const char *name;
    const char *circuit; // simulation language
    const char *twin;    // Verilog module items over integers x, y, z, w
    const char *shown;   // the signals printed after each step
    std::vector<int> steps;
    const char *restart = ""; // counters set to 0 after the first step
};

// A step that writes a group while a member of it (or another group over
// the same bits) is itself a process input settles to the values the same
// design has in Icarus Verilog.
const TwinCase group_cases[] = {
    {"group written, member and group watched",
     "b1 := GND\nb0 := GND\nbus := [ &b1, &b0 ]\nprocess q (x) { @bus := x }\n"
     "process r (bus) { y := @bus + 1 }\nprocess s (b0) { z := b0 * 10 }\n",
     "reg b1, b0;\nalways @(x) {b1, b0} = x;\nalways @({b1, b0}) y = {b1, b0} + 1;\n"
     "always @(b0) z = b0 * 10;\ninitial begin b1 = 0; b0 = 0; end\n",
     "b1 b0 y z",
     {3, 0, 2, 1, 3}},
    {"the group before its member in the tables",
     "b1 := GND\nb0 := GND\nabus := [ &b1, &b0 ]\nprocess q (x) { @abus := x }\n"
     "process r (abus) { y := @abus + 1 }\nprocess s (b0) { z := b0 * 10 }\n",
     "reg b1, b0;\nalways @(x) {b1, b0} = x;\nalways @({b1, b0}) y = {b1, b0} + 1;\n"
     "always @(b0) z = b0 * 10;\ninitial begin b1 = 0; b0 = 0; end\n",
     "b1 b0 y z",
     {3, 0, 2, 1, 3}},
    {"members written one by one",
     "b1 := GND\nb0 := GND\nbus := [ &b1, &b0 ]\nprocess q (x) { b0 := x & 1\n b1 := x >> 1 }\n"
     "process r (bus) { y := @bus + 1 }\nprocess s (b0) { z := b0 * 10 }\n",
     "reg b1, b0;\nalways @(x) begin b0 = x & 1; b1 = x >> 1; end\n"
     "always @({b1, b0}) y = {b1, b0} + 1;\nalways @(b0) z = b0 * 10;\ninitial begin b1 = 0; b0 = 0; end\n",
     "b1 b0 y z",
     {3, 0, 2, 1, 3}},
    {"two members watched, one reading the other",
     "b3 := GND\nb2 := GND\nb1 := GND\nb0 := GND\nnib := [ &b3, &b2, &b1, &b0 ]\n"
     "process q (x) { @nib := x }\nprocess r (nib) { y := @nib * 2 }\n"
     "process s0 (b0) { z := b0 + (b1 * 2) }\nprocess s3 (b3) { w := (b3 * 8) + b0 }\n",
     "reg b3, b2, b1, b0;\nalways @(x) {b3, b2, b1, b0} = x;\n"
     "always @({b3, b2, b1, b0}) y = {b3, b2, b1, b0} * 2;\nalways @(b0) z = b0 + b1 * 2;\n"
     "always @(b3) w = b3 * 8 + b0;\ninitial begin b3 = 0; b2 = 0; b1 = 0; b0 = 0; end\n",
     "b3 b2 b1 b0 y z w",
     {9, 15, 0, 8, 1, 6}},
    {"two groups over the same bits",
     "b3 := GND\nb2 := GND\nb1 := GND\nb0 := GND\nall := [ &b3, &b2, &b1, &b0 ]\nlo := [ &b1, &b0 ]\n"
     "process q (x) { @all := x }\nprocess r (lo) { y := @lo + 100 }\nprocess s (all) { z := @all + 200 }\n",
     "reg b3, b2, b1, b0;\nalways @(x) {b3, b2, b1, b0} = x;\nalways @({b1, b0}) y = {b1, b0} + 100;\n"
     "always @({b3, b2, b1, b0}) z = {b3, b2, b1, b0} + 200;\n"
     "initial begin b3 = 0; b2 = 0; b1 = 0; b0 = 0; end\n",
     "b3 b2 b1 b0 y z",
     {5, 7, 12, 12, 3}},
    {"a member's edges and a chain behind it",
     "b1 := GND\nb0 := GND\nc := GND\nbus := [ &b1, &b0 ]\nprocess q (x) { @bus := x }\n"
     "process s (b0) { if isrising(&b0) then w := w + 1\n c := !b0 }\n"
     "process t (c) { z := c + (b1 * 2) }\nprocess r (bus) { y := @bus + 1 }\n",
     "reg b1, b0, c;\nalways @(x) {b1, b0} = x;\nalways @(posedge b0) w = w + 1;\nalways @(b0) c = !b0;\n"
     "always @(c) z = c + b1 * 2;\nalways @({b1, b0}) y = {b1, b0} + 1;\n"
     "initial begin b1 = 0; b0 = 0; c = 0; end\n",
     "b1 b0 c y z w",
     {3, 0, 1, 3, 2, 1}},
    // Two runs of one pass write two members that only the group watches:
    // both writes arrive.
    {"two runs write two members of a watched group",
     "a := GND\nb := GND\nab := [ &a, &b ]\nprocess pa (x) { a := x }\nprocess pb (x) { b := x }\n"
     "process pw (ab) { y := @ab }\n",
     "reg a, b;\nalways @(x) a = x;\nalways @(x) b = x;\nalways @({a, b}) y = {a, b};\n"
     "initial begin a = 0; b = 0; end\n",
     "a b y",
     {1, 0, 1, 1, 0}},
    // A member that becomes unknown (n2, from the unknown n1) makes the
    // group's view unknown: the members put back and set again keep their
    // own levels, and a1, never written, stays 1. Levels are integers in
    // both, -1 unknown; a group's integer ORs each member shifted to its bit.
    {"a member of a watched group becomes unknown",
     "a1 := 1\nn1 := -1\nn0 := 0\nn2 := 0\nn3 := 0\ng4 := [ &n2, &a1, &n3, &n0 ]\n"
     "process p0 (x) { n0 := x }\nprocess p2 (n0) { n2 := n1 + n0 }\nprocess p3 (x) { n3 := a1 }\n"
     "process pg (g4) { y := @g4 }\n",
     "integer a1, n0, n1, n2, n3;\nalways @(x) n0 = x;\nalways @(n0) n2 = n1 + n0;\nalways @(x) n3 = a1;\n"
     "always @(n2 or a1 or n3 or n0) y = (n2 << 3) | (a1 << 2) | (n3 << 1) | n0;\n"
     "initial begin a1 = 1; n1 = -1; n0 = 0; n2 = 0; n3 = 0; end\n",
     "a1 n3 n0 n2 y",
     {1, 0, 1, 0, 1}},
};

// The lines of `text` that hold a "=".
std::string value_lines(const std::string &text)
{
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find('=') != std::string::npos)
            out += line + "\n";
    return out;
}

// Runs the circuit of `c` in both languages and compares what they print.
void expect_as_in_icarus(const TwinCase &c)
{
    const std::string iverilog = IVERILOG_PATH, vvp = VVP_PATH;
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown = words(c.shown);
    std::string format, args;
    for (const std::string &s : shown) {
        format += (format.empty() ? "" : " ") + s + "=%d";
        args += ", " + s;
    }
    std::string prog = std::string("x := 0\ny := 0\nz := 0\nw := 0\n") + c.circuit + "simulate\n";
    std::string twin = std::string("module t;\ninteger x, y, z, w;\n") + c.twin +
                       "initial begin\nx = 0; y = 0; z = 0; w = 0;\n";
    for (const std::string &counter : words(c.restart)) {
        prog += counter + " := 0\n";
        twin += "#1 " + counter + " = 0;\n";
    }
    std::string verilog_format = format;
    for (size_t at = 0; (at = verilog_format.find("%d", at)) != std::string::npos; at += 3)
        verilog_format.replace(at, 2, "%0d");
    for (int x : c.steps) {
        prog += "x := " + std::to_string(x) + "\nsimulate\nmessage \"" + format + "\\n\"" + args + "\n";
        twin += "#1 x = " + std::to_string(x) + "; #1 $display(\"" + verilog_format + "\"" + args + ");\n";
    }
    twin += "end\nendmodule\n";
    ScratchDir dir;
    dir.write("t.v", twin);
    RunResult compiled = run_program(iverilog, {"-o", "t.vvp", "t.v"}, {.dir = dir.path, .timeout = 60});
    ASSERT_EQ(compiled.status, 0) << compiled.out;
    RunResult icarus = run_program(vvp, {"-n", "t.vvp"}, {.dir = dir.path, .timeout = 60});
    ASSERT_EQ(icarus.status, 0) << icarus.out;
    RunResult r = run_sim_program(dir, prog);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("WARNING 5596"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_EQ(value_lines(program_output(r.out)), value_lines(icarus.out));
    EXPECT_EQ(std::count(icarus.out.begin(), icarus.out.end(), '\n'), static_cast<long>(c.steps.size()))
        << icarus.out;
}

TEST(SimKernel, GroupAndMemberSettleAsInIcarusVerilog)
{
    for (const TwinCase &c : group_cases)
        expect_as_in_icarus(c);
}

// The edges that isrising and isfalling see, against Verilog's posedge and
// negedge: of a group, any member's edge counts (one member rising while
// another stays high, falling while another stays high, rising while
// another is unknown); a signal named twice in a sensitivity list, in
// either order of its two entries and beside other processes on it, is
// seen changing as a signal named once.
const TwinCase edge_cases[] = {
    {"a group's edges, each member counting",
     "a := GND\nb := GND\ng := [ &b, &a ]\nprocess pa (a, b) { }\n"
     "process pg (&g) { if isrising(&g) then z := z + 1\n if isfalling(&g) then w := w + 1 }\n"
     "process q (x) { @g := x }\n",
     "reg a, b;\nalways @(x) {b, a} = x;\nalways @(posedge a or posedge b) z = z + 1;\n"
     "always @(negedge a or negedge b) w = w + 1;\ninitial begin a = 0; b = 0; end\n",
     "a b z w",
     {1, 3, 2, 0, 2, 3, 1, 2, 0},
     "z w"},
    // (The view of a group with an unknown member stays unknown: b wakes pg.)
    {"a member rising while another is unknown",
     "b := GND\ng := [ &b, &a ]\nprocess pa (a, b) { }\n"
     "process pg (&g, b) { if isrising(&g) then z := z + 1\n if isfalling(&g) then w := w + 1 }\n"
     "process q (x) { b := x }\n",
     "reg a, b;\nalways @(x) b = x;\nalways @(posedge a or posedge b) z = z + 1;\n"
     "always @(negedge a or negedge b) w = w + 1;\ninitial b = 0;\n",
     "b z w",
     {1, 0, 1, 1, 0},
     "z w"},
    {"a signal named twice",
     "c := GND\nprocess q (x) { c := x }\nprocess r (c, &c) { if isrising(&c) then z := z + 1 }\n"
     "process s (&c, c) { if isfalling(&c) then w := w + 1 }\nprocess t (c) { y := c }\n",
     "reg c;\nalways @(x) c = x;\nalways @(posedge c) z = z + 1;\nalways @(negedge c) w = w + 1;\n"
     "always @(c) y = c;\ninitial c = 0;\n",
     "c y z w",
     {1, 0, 1, 1, 0, 1},
     "z w"},
    {"the stimulus named twice, alone on it",
     "process r (&x, x) { if isrising(&x) then z := z + 1\n if isfalling(&x) then w := w + 1 }\n",
     "always @(posedge x[0]) z = z + 1;\nalways @(negedge x[0]) w = w + 1;\n",
     "z w",
     {1, 0, 1, 1, 0, 1},
     "z w"},
};

TEST(SimKernel, EdgesAsInIcarusVerilog)
{
    for (const TwinCase &c : edge_cases)
        expect_as_in_icarus(c);
}

#endif

// Two processes of one pass that write the same bit, one through a group
// and one through the member: the bit has one pending level, the last one
// a run changed (q's write of b0 leaves it as it was), so the step settles
// without the iteration limit, and the group and its member agree. Icarus
// Verilog gives the same levels with the two written in this order.
TEST(SimKernel, ConflictingGroupAndMemberWritesSettle)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "b1 := GND\nb0 := GND\nbus := [ &b1, &b0 ]\nx := 0\n"
                                       "process p (x) { b0 := x }\nprocess q (x) { @bus := 2 * x }\n"
                                       "process r (bus) { y := @bus }\nprocess s (b0) { z := b0 }\n"
                                       "simulate\nx := 1\nsimulate\n"
                                       "message \"b1=%d b0=%d y=%d z=%d\\n\", b1, b0, y, z\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("WARNING 5596"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("b1=1 b0=1 y=3 z=1\n"), std::string::npos) << r.out;
}

// A pass looks only at the processes that an input change or an edge
// reference concerns, unless a group is watched. Unknown levels, references
// never set, edges of signals that a process writes and another one reads,
// and processes that many passes leave alone write the same rows both ways,
// and so do the counts of the runs that see an edge.
TEST(SimKernel, PassesOverTheActiveProcessesWriteTheRowsOfFullPasses)
{
    const std::string circuit =
        "process clkbuf (clk) cb := clk\n"
        "process ff0 (&cb, d0) { if isrising(&cb) then q0 := d0 }\n"
        "process ff1 (&cb, q0) { if isfalling(&cb) then q1 := q0 }\n"
        "process mix (q0, q1, u) { d0 := !(q0 :+: u)\n  y := q1 && u }\n"
        "process cnt (&y) { if isrising(&y) then n := n + 1\n"
        "  if isfalling(&y) then f := f + 1 }\n"
        "process wr (u, cb) { x := u && cb }\n"
        "process rd (&x) { if isrising(&x) then m := m + 1\n  v := x }\n"
        "process idle (k) j := k\n"
        "trace &clk 1, &q0 2, &q1 3, &y 4, &x 5, &v 6, &d0 7\n"
        "n := 0\nf := 0\nm := 0\nk := 0\nclk := 0\nq0 := 0\nq1 := 0\nu := 0\n"
        "for i := 1 to 40 do {\n  clk := !clk\n  if i == 3 then u := 1\n"
        "  if i == 11 then u := 0\n  if i == 17 then u := -1\n  if i == 23 then u := 1\n"
        "  if i == 29 then q0 := -1\n  simulate\n"
        "  message \"%ld %ld %ld\\n\", n, f, m\n}\n";
    const std::string group_watched = "g := [&u1, &u0]\nprocess watchg (g) w := 1\n";
    for (const char *options : {"-f", "-f -u", "-f -r 3"}) {
        SCOPED_TRACE(options);
        ScratchDir dir;
        RunResult active = run_sim_program(dir, circuit, options);
        ASSERT_EQ(active.status, 0);
        auto active_rows = rows_of(slurp(dir.file("t.hst")));
        RunResult every = run_sim_program(dir, group_watched + circuit, options);
        ASSERT_EQ(every.status, 0);
        auto every_rows = rows_of(slurp(dir.file("t.hst")));
        EXPECT_GE(active_rows.size(), 40u);
        EXPECT_EQ(active_rows, every_rows);
        EXPECT_EQ(program_output(active.out), program_output(every.out));
    }
}

TEST(SimKernel, SpreadOfAMarkerLeavesEnableFlags)
{
    Sim sim;
    ASSERT_EQ(sim_init(sim), 0);
    SimSymbol *g = sym_new(sim.symbols, SK_VAR, -1.0f);
    SimSymbol *m0 = sym_new(sim.symbols, SK_VAR, 0.0f), *m1 = sym_new(sim.symbols, SK_VAR, 0.0f);
    g->members = {m0, m1};
    m1->enabled = 0;
    spread_value(g, -2.0f, true);
    EXPECT_EQ(m0->value, -2.0f);
    EXPECT_EQ(m1->value, -2.0f);
    EXPECT_EQ(m1->enabled, 0);
    spread_value(g, 2.0f, true);
    EXPECT_EQ(m0->value, 0.0f);
    EXPECT_EQ(m1->value, 1.0f);
    EXPECT_EQ(m1->enabled, 1);
}


// A process runs its body's statements as the same statements run at the top
// level: returns at every depth, calls nested past the depth a process body
// keeps its own frames for, recursion, assignments through reference
// arguments, enable and disable of arguments and groups, writes of text and
// formats. The procedures take their arguments as variables, constants and
// references, as the models of the library do.
TEST(SimKernel, AProcessBodyDoesWhatItsStatementsDoAtTheTopLevel)
{
    std::string defs = "create \"w.txt\", fd\nk := 0\nj := 0\nzero := 0\none := 1\ntwo := 2\nthree := 3\n"
                       "twelve := 12\nx := 1\ny := 0\ng := [ &x, &y ]\n"
                       "proc inner() {\n  @$2 := $1 * 10 + 1\n  if $1 > 2 then {\n    write fd, \"big %d\\n\", k\n"
                       "    return\n  } else if $1 == 2 then return\n  write fd, \"small %d\\n\", k\n}\n"
                       "proc outer() {\n  inner(zero, &k)\n  inner(two, &k)\n  if $1 > 0 then {\n"
                       "    inner(three, &k)\n    return\n  }\n  write fd, \"after %d\\n\", k\n}\n"
                       "proc count() {\n  if $1 > 0 then {\n    @$2 := $1 - 1\n    write fd, \"%d\\n\", j\n"
                       "    count(j, &j)\n  }\n}\n"
                       "proc d10() { write fd, \"d10\\n\" }\n";
    for (int i = 9; i >= 1; i--)
        defs += "proc d" + std::to_string(i) + "() {\n  d" + std::to_string(i + 1) + "(zero)\n  write fd, \"d" +
                std::to_string(i) + "\\n\"\n}\n";
    defs += "proc off() { disable &$1 }\nproc on() { enable &$1 }\n"
            "proc pick() {\n  if $1 > 1 then @$2 := $1 + 1 else @$2 := $1 - 1\n  write fd, \"pick %d\\n\", k\n}\n";
    const char *bodies[] = {
        "outer(zero)\nouter(one)",
        "j := twelve\ncount(j, &j)",
        "d1(zero)\nd5(zero)",
        "off(&g)\non(&y)\nwrite fd, \"%d %d\\n\", x, y",
        "pick(three, &k)\npick(one, &k)\nj := three\npick(j, &k)",
        "pick(three, &k)",
        "write fd, \"%d %d\\n\", @g, k\noff(&y)\nwrite fd, \"%d\\n\", @g",
        "if one > 0 then {\n  j := zero\n  while j < three do j := j + 1\n}\nwrite fd, \"%d\\n\", j\npick(j, &k)",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        const std::string show = "message \"%ld %ld %ld %ld\\n\", k, j, isenabled(&x), isenabled(&y)\n";
        ScratchDir top, in_process;
        RunResult direct = run_sim_program(top, defs + body + "\n" + show);
        // The first step runs every process once.
        RunResult processed =
            run_sim_program(in_process, defs + "process p (go) {\n" + body + "\n}\ngo := 0\nsimulate\n" + show);
        EXPECT_EQ(direct.status, 0);
        EXPECT_EQ(processed.status, 0);
        EXPECT_EQ(direct.out.find("ERROR"), std::string::npos) << direct.out;
        EXPECT_EQ(program_output(processed.out), program_output(direct.out));
        EXPECT_NE(slurp(top.file("w.txt")), "");
        EXPECT_EQ(slurp(in_process.file("w.txt")), slurp(top.file("w.txt")));
    }
}

// An exit that runs as the cells of a branch ends the process body and the
// step there (without its row); a later change runs the body from the top
// again.
TEST(SimKernel, AnExitInAProcessBranchEndsTheStepThere)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "create \"w.txt\", fd\nthree := 3\nn := 0\n"
                                       "process p (go, other) {\n  j := 0\n  n := n + 1\n  if go > 0 then {\n"
                                       "    while j < three do j := j + 1\n    write fd, \"back %d\\n\", j\n"
                                       "    exit\n  }\n  write fd, \"on %d\\n\", n\n}\n"
                                       "go := 0\nsimulate\ngo := 1\nsimulate\ngo := 0\nother := 1\nsimulate\n"
                                       "message \"%ld %ld\\n\", j, n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0 3\n"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(dir.file("w.txt")), "on 1\nback 3\non 3\n");
}

// A process body takes one call frame, whether its statements run as cells
// or not: calls nested in it meet the frame limit one call earlier than at
// the top level.
TEST(SimKernel, AProcessBodyTakesOneCallFrame)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "d := 0\nproc deep() {\n  d := d + 1\n  deep()\n}\n"
                                       "process p (go) {\n  if go == 0 then deep()\n}\ngo := 0\nsimulate\n"
                                       "message \"in %ld\\n\", d\nd := 0\ndeep()\nmessage \"top %ld\\n\", d\n");
    EXPECT_NE(r.out.find("in 4095\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("top 4096\n"), std::string::npos) << r.out;
}

// A statement that fails in a process body ends the body there, whether it
// runs as cells (a write in a called procedure to a bad slot) or in the
// body's plan (a write of "@" of a signal that is no group); the program
// goes on.
TEST(SimKernel, AFailedStatementEndsTheProcessBody)
{
    struct Case {
        const char *program; // after the file and before the step
        const char *error;
        const char *written;
    };
    const Case cases[] = {
        {"bad := 3\nproc put() {\n  f := $1\n  write f, \"in\\n\"\n}\n"
         "process p (go) {\n  write fd, \"first\\n\"\n  put(bad)\n  write fd, \"never\\n\"\n}\n",
         "ERROR E5559-SIM: Bad or closed file slot: 3\n", "first\n"},
        {"x := 1\nprocess p (go) {\n  write fd, \"%d\\n\", @x\n  write fd, \"after\\n\"\n}\n",
         "ERROR E5564-SIM: Not a group: x\n", ""},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        RunResult r = run_sim_program(dir, std::string("create \"w.txt\", fd\n") + c.program +
                                               "go := 0\nsimulate\nmessage \"end\\n\"\n");
        EXPECT_EQ(r.status, 0) << c.program;
        EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("end\n"), std::string::npos) << r.out;
        EXPECT_EQ(slurp(dir.file("w.txt")), c.written) << c.program;
    }
}

} // namespace
