// ddb_to_sim_test.cpp: the simulation program writer on designs built in the
// store: the exact text of processes, traces and commands, the faults it
// must not make (stale files, lines the simulator cannot read, wrong vector
// checks, raw KVL numbers, unescaped file names, lost inputs, a varying model
// arity) and, when dovrin is built, that what it writes compiles there.
#include "ddb/ddb_to_sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "ddb/simfor.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/textmark.h"
#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

namespace {

// A design under construction, with the usual top objects.
struct Design {
    // root is the parent of decl and net from the constructor on; sim stays null until section()
    // is first called, so a design with no commands has no @NSIM section at all.
    DdbObject *root, *decl, *net;
    DdbObject *sim = nullptr;
    // Counts netlists so that each one gets the next name, NL1, NL2 and so on; tests look up the
    // first one with ddbGetObj("NL1") to learn its id.
    int nets = 0;

    Design()
    {
        root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
        decl = pl_new_node(root, "@NDEC", DDB_DECLARATION);
        net = pl_new_node(root, "@NNET", DDB_NETWORK);
    }
    // The node is made with no parent; equation() hangs an operator under it, and tests that need
    // it alone use it as it is.
    DdbObject *node(const std::string &name) { return pl_new_node(nullptr, name, DDB_NODE); }

    // A pin declaration block (kind 5 input or 4 output) of `names`.
    void pins(int kind, const std::vector<std::string> &names)
    {
        // Each call adds a new block with a unique name, so two calls give two separate
        // declaration blocks even with the same kind, which the trace numbering test depends on.
        DdbObject *block = pl_new_node(decl, pl_unique_name(), kind);
        for (const std::string &n : names) {
            // Every pin gets its own ioname with an empty string, and the signal node sits below
            // that ioname.
            DdbObject *io = pl_new_ioname(block, "");
            pl_new_node(io, n, DDB_NODE);
        }
    }
    // A netlist of primitive `type` with output and input signal names.
    DdbObject *netlist(const char *type, const std::vector<std::string> &outs,
                       const std::vector<std::string> &ins)
    {
        // Children are added in the order LHS, primitive, RHS; the "two children" refusal case
        // builds only the first two by hand to break this shape.
        DdbObject *nl = pl_new_node(net, "NL" + std::to_string(++nets), DDB_NETLIST);
        DdbObject *lhs = pl_new_node(nl, nl->name + ".L", DDB_LHS_PARAMS);
        pl_new_primitive(nl, type);
        DdbObject *rhs = pl_new_node(nl, nl->name + ".R", DDB_RHS_PARAMS);
        // Argument numbering runs on across outputs and inputs: a first netlist with one output
        // and two inputs gets NL1.a1 for the output and NL1.a2, NL1.a3 for the inputs.
        int a = 0;
        for (const std::string &o : outs)
            pl_new_node(pl_new_node(lhs, nl->name + ".a" + std::to_string(++a), DDB_ARGUMENT), o, DDB_NODE);
        for (const std::string &i : ins)
            pl_new_node(pl_new_node(rhs, nl->name + ".a" + std::to_string(++a), DDB_ARGUMENT), i, DDB_NODE);
        return nl;
    }
    // node := OR/AND of the operands.
    DdbObject *equation(const std::string &target, int code, const std::vector<std::string> &ops)
    {
        // The target node has no parent and the operator hangs under it; a target starting with
        // "@!" names the complement, as the macrocell tests use for "@!D3".
        DdbObject *op = pl_new_operator(node(target), code, 0);
        for (const std::string &o : ops)
            pl_new_node(op, o, DDB_NODE);
        return op;
    }
    DdbObject *section()
    {
        // Made once and then reused, so every top-level statement goes into the same simulation
        // section.
        if (!sim)
            sim = pl_new_node(root, "@NSIM", DDB_SIMULATION);
        return sim;
    }
    DdbObject *stmt(int kind, DdbObject *parent = nullptr)
    {
        // With no parent the statement goes into the top section; passing a FOR, IF, ELSE or WHILE
        // statement nests it there instead.
        return pl_new_statement(parent ? parent : section(), kind);
    }
    DdbObject *var(DdbObject *parent, const std::string &name)
    {
        return pl_new_node(parent, name, DDB_VARIABLE);
    }
    DdbObject *number(DdbObject *parent, const std::string &text)
    {
        return pl_new_node(parent, text, DDB_NUMBER);
    }
    // VECTOR name := [ members ]
    void vector(const std::string &name, const std::vector<std::string> &members)
    {
        // The first child is the vector's variable and the rest are its members in order; the
        // value tests treat the first member as the highest bit.
        DdbObject *s = stmt(SIM_VECTOR);
        var(s, name);
        for (const std::string &m : members)
            pl_new_node(s, m, DDB_NODE);
    }
};

class DdbToSim : public ::testing::Test {
protected:
    // Each test gets its own scratch directory, which holds both the report log and every program
    // written.
    ScratchDir scratch{"ddb_to_sim"};
    fs::path dir = scratch.path;
    fs::path log = dir / "report.log";

    void SetUp() override
    {
        // The store, the parser library and the writer's state are reset before each test, so
        // names such as NL1 and anything the writer kept from an earlier run start fresh.
        ddbResetStore();
        pl_reset_parslib();
        ddb_to_sim_reset();
        // Fatal errors are turned into PlFatal exceptions instead of ending the run, which
        // RefusedDesignsLeaveNoFile relies on through EXPECT_THROW.
        pl_set_fatal_hook(pl_fatal_throw);
        ASSERT_EQ(open_msgdb(share_file("varnex.msg")), 0);
        // The log is opened with "w+", so each test starts with an empty report file.
        ASSERT_NE(open_msgchannel(CH_LOG, log.c_str(), "w+"), 0);
        pl_reset_reporter(CH_LOG, 1);
    }
    void TearDown() override
    {
        close_msgchannel(CH_LOG);
        close_msgdb();
        msgchan_reset();
        ddbResetStore();
    }
    // The writer takes a base path without the extension; program() reads the matching .sim file
    // from the same directory.
    std::string base(const std::string &name = "design") { return (dir / name).string(); }
    std::string program(const std::string &name = "design") { return slurp(dir / (name + ".sim")); }
    std::string reports()
    {
        // The channel is closed first so that everything reported so far is in the file, then
        // reopened with "a+" so that later reports are added rather than wiping it.
        close_msgchannel(CH_LOG);
        std::string text = slurp(log);
        open_msgchannel(CH_LOG, log.c_str(), "a+");
        return text;
    }
    // Every line of `text` that holds `part`.
    static std::vector<std::string> linesWith(const std::string &text, const std::string &part)
    {
        // Matches the part anywhere in the line, not only at its start.
        std::vector<std::string> found;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }
};

// ------------------------------------------------------------ files, status

TEST_F(DdbToSim, NoSectionWithoutForceWritesNothing)
{
    Design d;
    d.pins(DDB_INPUT, {"A"});
    // With SIM_IF_SECTION and a design that has no simulation section, the test expects 0 and no
    // .sim file; a null root with SIM_ALWAYS is expected to give SIM_IF_SECTION back.
    EXPECT_EQ(ddb_to_sim(d.root, base(), SIM_IF_SECTION), 0);
    EXPECT_FALSE(fs::exists(dir / "design.sim"));
    EXPECT_EQ(ddb_to_sim(nullptr, base(), SIM_ALWAYS), SIM_IF_SECTION);
}

TEST_F(DdbToSim, ForceWritesProcessesAndTracesOnly)
{
    Design d;
    d.pins(DDB_INPUT, {"A"});
    d.netlist("INP", {"A.I"}, {"A"});
    // A base with an extension: "design.kvl" is expected to become "design.sim", as both program()
    // and the report line check.
    ASSERT_EQ(ddb_to_sim(d.root, base("design.kvl"), SIM_ALWAYS), SIM_IF_SECTION);
    // The netlist process is named net. plus the netlist's id in hex; the output argument is
    // passed with & and the input plain, and the input pin A gets trace number 1.
    EXPECT_EQ(program(), ";\nprocess net." + pl_to_text(ddbGetObj("NL1")->id, 16) +
                             " ( A) {\n   INP(A,&A.I)\n}\n\n"
                             "\ntrace &A 1\n" +
                             SIM_PROGRAM_TRAILER);
    EXPECT_NE(reports().find("INFO PARSLIB:  Simulation file is " + base() + ".sim."), std::string::npos);
}

TEST_F(DdbToSim, UnwritableFileFailsAndLeavesTheOldProgram)
{
    Design d;
    d.pins(DDB_INPUT, {"A"});
    // The "missing" directory is never created, so the file cannot be opened and -4112 is expected
    // along with its report.
    EXPECT_EQ(ddb_to_sim(d.root, (dir / "missing" / "design").string(), SIM_ALWAYS), -4112);
    EXPECT_NE(reports().find("ERROR E4112-PARSLIB:  Cannot write simulation file"), std::string::npos);

    // A directory that cannot take the temporary file keeps its old program.
    fs::create_directories(dir / "ro");
    std::ofstream(dir / "ro" / "design.sim") << "old\n";
    // The directory stays readable and searchable but loses write permission, so the old program
    // can still be read back afterwards.
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    // The check runs only when the directory really is not writable; where the permission change
    // has no effect, as for a privileged user, the write would succeed.
    if (access((dir / "ro").c_str(), W_OK) != 0) {
        EXPECT_EQ(ddb_to_sim(d.root, (dir / "ro" / "design").string(), SIM_ALWAYS), -4112);
        EXPECT_EQ(slurp(dir / "ro" / "design.sim"), "old\n");
    }
    // Gives the owner full permissions on the directory again.
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

// A program under the design's name that the system did not write is the
// designer's own: it is kept and the writer fails with -4115. Its own
// earlier program (the closing line marks it), or an empty file, is
// written over.
TEST_F(DdbToSim, AProgramOfTheDesignersOwnIsKept)
{
    Design d;
    d.pins(DDB_INPUT, {"A"});
    const std::string own = "; my test bench\nproc bench( ) { simulate }\n";
    std::ofstream(dir / "design.sim") << own;
    EXPECT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), -4115);
    EXPECT_EQ(program(), own);
    EXPECT_NE(reports().find("ERROR E4115-PARSLIB:  Simulation file " + base() + ".sim"), std::string::npos);

    // Two files that must be written over: an empty one, and an earlier program whose last line is
    // the trailer, here with CRLF endings written in binary mode so the \r is kept.
    for (const std::string &earlier :
         {std::string(), "stale\r\n" + std::string(SIM_PROGRAM_TRAILER) + "\r\n"}) {
        std::ofstream(dir / "design.sim", std::ios::binary) << earlier;
        // The writer's state is reset between cases so that each write depends only on the file on
        // disk.
        ddb_to_sim_reset();
        EXPECT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), 0) << earlier;
        EXPECT_EQ(program(), "\ntrace &A 1\n" + std::string(SIM_PROGRAM_TRAILER));
    }
}

TEST_F(DdbToSim, RefusedDesignsLeaveNoFile)
{
    // Each case names the refusal, its expected negative code and a builder; the report must hold
    // the code as "E" plus its positive value, so -4109 gives "E4109-PARSLIB".
    struct Case {
        const char *what;
        int number;
        void (*build)(Design &);
    };
    const Case cases[] = {
        {"gate primitive", -4109,
         [](Design &d) {
             d.netlist("AND", {"X"}, {"A", "B"});
         }},
        {"unknown primitive", -4109, [](Design &d) { d.netlist("rorf", {"X"}, {"A"}); }},
        {"unconnected input", -4110,
         [](Design &d) {
             // An input named @PRMDEF is expected to be refused with -4110, the same code as an
             // input left out altogether.
             d.netlist("CONF", {"X"}, {"D", "@PRMDEF"});
         }},
        {"missing input", -4110, [](Design &d) { d.netlist("CONF", {"X"}, {"D"}); }},
        {"two children", -4111,
         [](Design &d) {
             // Built by hand with only the LHS and the primitive, so this netlist has no RHS
             // child.
             DdbObject *nl = pl_new_node(d.net, "NLX", DDB_NETLIST);
             pl_new_node(nl, "NLX.L", DDB_LHS_PARAMS);
             pl_new_primitive(nl, "INP");
         }},
        {"wide vector", -4113,
         [](Design &d) {
             std::vector<std::string> m;
             // Twenty-four members, B0 to B23, are expected to be refused with -4113.
             for (int i = 0; i < 24; i++)
                 m.push_back("B" + std::to_string(i));
             d.vector("V", m);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The store is reset for every case, so each design starts empty and its netlist naming
        // restarts at NL1.
        ddbResetStore();
        Design d;
        c.build(d);
        // The refusal comes as a fatal error thrown through the hook set in SetUp, and no program
        // file may exist afterwards.
        EXPECT_THROW(ddb_to_sim(d.root, base(), SIM_ALWAYS), PlFatal);
        EXPECT_FALSE(fs::exists(dir / "design.sim"));
        EXPECT_NE(reports().find("E" + std::to_string(-c.number) + "-PARSLIB"), std::string::npos);
    }
}

// ------------------------------------------------------------------ netlists

TEST_F(DdbToSim, MacrocellCallAlwaysHasItsPolarityConstant)
{
    Design d;
    // The three registers share clock, reset, set and enable; only their data inputs and outputs
    // differ.
    d.netlist("RORF", {"Q", "QF"}, {"D", "CLK", "R", "S", "OE"});
    d.netlist("RORF", {"Q2", "QF2"}, {"D2", "CLK", "R", "S", "OE"});
    d.netlist("RORF", {"Q3", "QF3"}, {"D3", "CLK", "R", "S", "OE"});
    // D has a plain equation, D3 only one aimed at its complement, and D2 none at all.
    d.equation("D", OP_AND, {"A", "B"});
    d.equation("@!D3", OP_AND, {"A", "B"});
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program();
    // The data polarity constant is GND for D and also for D2, which has no equation, and VCC for
    // D3, whose equation targets @!D3.
    EXPECT_NE(p.find("   RORF(GND,D,&CLK,R,S,OE,&Q,&QF)\n"), std::string::npos);
    EXPECT_NE(p.find("   RORF(GND,D2,&CLK,R,S,OE,&Q2,&QF2)\n"), std::string::npos);
    EXPECT_NE(p.find("   RORF(VCC,D3,&CLK,R,S,OE,&Q3,&QF3)\n"), std::string::npos);
    // The complement's equation is written to the plain name, as it is.
    EXPECT_NE(p.find("    D3 := (A && B)\n"), std::string::npos);
    // The equation process lists its operands A and B as its inputs; its expected name uses the
    // hex id of NL1.
    EXPECT_NE(p.find("process eq." + pl_to_text(ddbGetObj("NL1")->id, 16) + " (A,B) {\n"), std::string::npos);
}

// The mode constant beyond the data polarity: 2 for a register or latch
// whose output is declared active low and which has a reset or set (the
// reset, which sets the signal to 0, then drives the pin high), 4 for a
// register with a set on a part that takes its preset at the clock edge.
// Cells without reset and set keep GND and VCC, so that their programs read
// as before.
TEST_F(DdbToSim, MacrocellModeGivesTheResetLevelAndTheEdgeSet)
{
    // Opens the configuration and the parts file so that pl_new_part can name real parts; the slot
    // is closed at the end of the test.
    int slot = cfg_open(varnex_cfg());
    ASSERT_GE(slot, 0);
    ASSERT_EQ(mpf_init(slot), 1);
    struct Case {
        const char *part; // null: a design without a part
        const char *prim;
        bool low, complemented;
        const char *reset, *set, *mode;
    };
    // The expected modes add up from the data polarity (1 when the equation targets @!D), 2 and 4:
    // GAL22V10 RORF, active low and complemented with R and S, gives 1+2+4 = 7, NORF active low
    // with a set gives 2+4 = 6, and a total of 0 or 1 is written GND or VCC.
    const Case cases[] = {
        {"GAL22V10", "RORF", true, false, "R", "GND", "2"},
        {"GAL22V10", "RORF", false, false, "GND", "S", "4"},
        {"GAL22V10", "RORF", true, true, "R", "S", "7"},
        {"GAL22V10", "RORF", true, false, "GND", "GND", "GND"},
        {"GAL22V10", "RONF", false, true, "R", "GND", "VCC"},
        {"GAL22V10", "NORF", true, false, "GND", "S", "6"},
        {"GAL22V10", "LOLF", true, false, "GND", "S", "2"},
        {"GAL22V10", "LOLF", false, false, "GND", "S", "GND"},
        {"PAL16R8", "RORF", false, false, "GND", "S", "GND"},
        {nullptr, "RORF", true, false, "R", "S", "2"},
        {nullptr, "RORF", false, true, "GND", "S", "VCC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.part ? c.part : "no part") + " " + c.prim + " " + c.mode);
        ddbResetStore();
        Design d;
        if (c.part)
            pl_new_part(d.decl, c.part);
        // The output block holds pin 22 carrying Q; assert_low on its ioname declares Q active
        // low.
        DdbObject *io = pl_new_ioname(pl_new_node(d.decl, "@NOUTPUT", DDB_OUTPUT), "22");
        pl_new_node(io, "Q", DDB_NODE);
        if (c.low)
            pl_add_attr(io, "assert_low", "");
        std::string prim = c.prim;
        std::string call;
        // RORF has outputs Q and QF, while RONF has only Q, so its expected call uses the RORF
        // model with st.<id> as the storage output in place of QF.
        if (prim == "RORF" || prim == "RONF") {
            DdbObject *nl =
                d.netlist(c.prim, prim == "RORF" ? std::vector<std::string>{"Q", "QF"} : std::vector<std::string>{"Q"},
                          {"D", "CLK", c.reset, c.set, "OE"});
            // A register without feedback is simulated by the model with
            // the storage output, its state in a signal of its own.
            call = std::string("RORF(") + c.mode + ",D,&CLK," + c.reset + "," + c.set + ",OE,&Q" +
                   (prim == "RORF" ? ",&QF)" : ",&st." + pl_to_text(nl->id, 16) + ")");
        } else if (prim == "NORF") {
            // NORF takes no output enable and has a single output.
            d.netlist(c.prim, {"Q"}, {"D", "CLK", c.reset, c.set});
            call = std::string(c.prim) + "(" + c.mode + ",D,&CLK," + c.reset + "," + c.set + ",&Q)";
        } else {
            // The latch cases use LE in place of CLK as their second input.
            d.netlist(c.prim, {"Q", "QF"}, {"D", "LE", c.reset, c.set, "OE"});
            call = std::string(c.prim) + "(" + c.mode + ",D,&LE," + c.reset + "," + c.set + ",OE,&Q,&QF)";
        }
        d.equation(c.complemented ? "@!D" : "D", OP_AND, {"A", "B"});
        ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), 0);
        std::string p = program();
        // The call must appear as a whole line with its three-space indent.
        EXPECT_NE(p.find("   " + call + "\n"), std::string::npos) << p;
    }
    cfg_close(slot);
}

// A register or latch whose only output is its pin is simulated by the
// model of the same cell with a storage output, the state in a signal of
// its own: an unknown output enable makes the pin unknown but keeps the
// state. A PRELOAD loads that storage, and a SETF of the pin sets it too.
TEST_F(DdbToSim, CellsWithoutFeedbackKeepTheirStateInAStorage)
{
    struct Case {
        const char *cell, *model;
        std::vector<std::string> ins;
    };
    // Each cell without feedback maps to the model named beside it; the inputs are listed in call
    // order.
    const Case cases[] = {
        {"RONF", "RORF", {"D", "CLK", "R", "S", "OE"}},
        {"LONF", "LOLF", {"D", "LE", "R", "S", "OE"}},
        {"JONF", "JOJF", {"J", "CLK", "K", "R", "S", "OE"}},
        {"SONF", "SOSF", {"S1", "CLK", "R1", "AR", "AS", "OE"}},
        {"TONF", "TOTF", {"T", "CLK", "R", "S", "OE"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cell);
        ddbResetStore();
        Design d;
        DdbObject *nl = d.netlist(c.cell, {"Q"}, c.ins);
        std::string st = "st." + pl_to_text(nl->id, 16);
        // A PRELOAD of the complement and a SETF of the plain pin, so both commands touch the
        // storage.
        pl_new_node(d.stmt(SIM_PRELOAD), "@!Q", DDB_NODE);
        pl_new_node(d.stmt(SIM_SETF), "Q", DDB_NODE);
        ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
        std::string p = program();
        std::string args;
        for (size_t i = 0; i < c.ins.size(); i++)
            args += (i == 1 ? "&" : "") + c.ins[i] + ",";
        EXPECT_NE(p.find(std::string("   ") + c.model + "(GND," + args + "&Q,&" + st + ")\n"), std::string::npos)
            << p;
        // The PRELOAD of @!Q sets both the pin and its storage to GND before preload.
        EXPECT_NE(p.find("else Q := GND\n" + st + " := GND\npreload\n"), std::string::npos) << p;
        // The SETF of Q drives the pin to VCC and then copies the pin into the storage before
        // simulate.
        EXPECT_NE(p.find("\nQ := VCC\n" + st + " := Q\nsimulate\n"), std::string::npos) << p;
        // The cell's own name must not appear anywhere, since only its model is called.
        EXPECT_EQ(p.find(c.cell), std::string::npos) << p;
    }
}

TEST_F(DdbToSim, InputsDifferingInCaseAreBothWatched)
{
    Design d;
    d.netlist("CORF", {"Q", "QF"}, {"D", "clk", "CLK", "S", "OE"});
    d.equation("D", OP_OR, {"a", "A"});
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program();
    // Both clk and CLK appear in the input list, as do a and A, so names differing only in case
    // are not merged.
    EXPECT_NE(p.find(" ( D,clk,CLK,S,OE) {"), std::string::npos);
    EXPECT_NE(p.find(" (a,A) {"), std::string::npos);
}

TEST_F(DdbToSim, ComplementedLaterInputIsNegated)
{
    Design d;
    d.netlist("CONF", {"Q"}, {"D", "@!OE"});
    // The equation aimed at @!OE is expected on the plain OE with the whole expression negated.
    d.equation("@!OE", OP_AND, {"X", "Y"});
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    EXPECT_NE(program().find("    OE := !(X && Y)\n"), std::string::npos);
}

TEST_F(DdbToSim, PinFeedbackCellGetsItsPinProcess)
{
    Design d;
    // A cell with pin feedback; its hex id names the separate io process checked below.
    DdbObject *nl = d.netlist("COIF", {"Q", "QF"}, {"D", "OE"});
    std::string hex = pl_to_text(nl->id, 16);
    DdbObject *s = d.stmt(SIM_SETF);
    pl_new_node(s, "Q", DDB_NODE);
    pl_new_node(s, "QF", DDB_NODE);
    DdbObject *pre = d.stmt(SIM_PRELOAD);
    pl_new_node(pre, "Q", DDB_NODE);
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program();
    // The cell writes its output to Q.int instead of Q.
    EXPECT_NE(p.find("   COIF(GND,D,OE,&Q.int,&QF)\n"), std::string::npos);
    // The io process watches Q.int and Q.ext, INP.IO joins them to Q, and QF then follows Q.
    EXPECT_NE(p.find(";\nprocess io." + hex +
                     " ( Q.int,Q.ext ) {\n   INP.IO(&Q.int,&Q.ext,&Q)\n"
                     "   QF := Q\n}\n\n"),
              std::string::npos);
    // A SETF of Q drives the outside side Q.ext, while QF is set directly.
    EXPECT_NE(p.find("\nQ.ext := VCC\n"), std::string::npos);
    EXPECT_NE(p.find("\nQF := VCC\nsimulate\n"), std::string::npos);
    // A preload leaves the cell side's enable as the cell had it.
    EXPECT_NE(p.find("\nif (  isdisabled(  &Q.int ) ) { Q.int := VCC  disable &Q.int } else Q.int := VCC\n"
                     "QF := VCC\npreload\n"),
              std::string::npos)
        << p;
}

// ------------------------------------------------------------ expressions

TEST_F(DdbToSim, OrContinuesUnderItsFirstOperand)
{
    Design d;
    d.netlist("CONF", {"Q"}, {"A", "OE"});
    d.equation("A", OP_OR, {"B", "C", "D"});
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    // Each operand after the first goes on its own line after the operator, indented by nine
    // spaces.
    EXPECT_NE(program().find("    A := (B || \n         C || \n         D)\n"), std::string::npos);
}

TEST_F(DdbToSim, LongLinesBreakAfterAnOperator)
{
    Design d;
    d.netlist("CONF", {"Q"}, {"A", "OE"});
    std::vector<std::string> ops;
    // Thirty long operands push the expression past the line limit several times.
    for (int i = 0; i < 30; i++)
        ops.push_back("SIGNAL_NUMBER_" + std::to_string(i));
    d.equation("A", OP_AND, ops);
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::vector<std::string> lines;
    // Keeps the first expression line and the lines indented by 12 spaces, dropping other lines
    // that also name these signals, such as traces.
    for (const std::string &l : linesWith(program(), "SIGNAL_NUMBER_"))
        if (l.find("A := (") != std::string::npos || l.substr(0, 12) == std::string(12, ' '))
            lines.push_back(l);
    ASSERT_GT(lines.size(), 3u);
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        SCOPED_TRACE(lines[i]);
        // Each line but the last ends in " && ", stays within 92 characters (72 + 16 + 4), and the
        // next line starts with exactly 12 spaces before its operand.
        EXPECT_EQ(lines[i].substr(lines[i].size() - 4), " && ");
        EXPECT_LE(lines[i].size(), 72u + 16u + 4u);
        EXPECT_EQ(lines[i + 1].substr(0, 12), std::string(12, ' '));
        EXPECT_NE(lines[i + 1][12], ' ');
    }
    EXPECT_EQ(lines.back().back(), ')');
}

// ---------------------------------------------------------------- traces

TEST_F(DdbToSim, TraceNumbersSkipOneBetweenBlocks)
{
    Design d;
    // Inputs take numbers 1 to 3, one number is skipped before the outputs at 5 and 6, and the
    // vector follows at 7.
    d.pins(DDB_INPUT, {"A", "B", "C"});
    d.pins(DDB_OUTPUT, {"X", "begin"});
    d.vector("V", {"A", "B"});
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    // A, B, C and X are traced under their names, while begin is traced as n_. plus its hex id
    // with the name kept in quotes.
    std::string beginId = pl_to_text(ddbGetObj("begin")->id, 16);
    EXPECT_EQ(program(), "\ntrace &A 1\ntrace &B 2\ntrace &C 3\n"
                         "\ntrace &X 5\ntrace &n_." +
                             beginId +
                             " \"begin\" 6\n"
                             "\nV := [ &A, &B ]\ntrace &V 7\n" +
                             SIM_PROGRAM_TRAILER);
}

TEST_F(DdbToSim, TraceFileNameIsEscaped)
{
    Design d;
    d.pins(DDB_INPUT, {"A"});
    DdbObject *on = d.stmt(SIM_TRACE_ON);
    pl_new_node(on, "A", DDB_NODE);
    d.stmt(SIM_TRACE_OFF);
    // A file name holding a double quote and a backslash.
    std::string name = "we\"ird\\name";
    ASSERT_EQ(ddb_to_sim(d.root, base(name), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program(name);
    // In the create line the quote and the backslash are escaped as \" and \\, and the trace file
    // takes the .trf extension.
    EXPECT_NE(p.find("create \"" + dir.string() + "/we\\\"ird\\\\name.trf\", trf.fd\n"), std::string::npos);
    // The header line lists the traced signals and then "-", before the print procedure is
    // defined.
    EXPECT_NE(p.find("\nwrite trf.fd, \"A\\n\" \nwrite trf.fd, \"-\\n\"\n\nproc print( ) { \n"),
              std::string::npos);
    // Each traced signal is printed as X when unknown, in hex when enabled and known, and as Z
    // when disabled.
    EXPECT_NE(p.find(" if (  isenabled(  &A ) ) if (  isunknown(  &A ) )  write trf.fd, \"X\" "
                     "else write trf.fd, \"%x\", A else write trf.fd, \"Z\"\n"
                     " write trf.fd, \"\\n\"\n}\n\ninterpose &print\n"),
              std::string::npos);
    // TRACE OFF closes the trace file and removes the interposed procedure.
    EXPECT_NE(p.find("\nclose trf.fd interpose 0\n"), std::string::npos);
}

// ---------------------------------------------------------------- commands

TEST_F(DdbToSim, ClockfTogglesTwice)
{
    Design d;
    DdbObject *s = d.stmt(SIM_CLOCKF);
    pl_new_node(s, "CLK", DDB_NODE);
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    // Each CLOCKF inverts the clock and simulates, twice, so the clock returns to its starting
    // level.
    EXPECT_EQ(program(),
              "\nCLK := !CLK simulate \nCLK := !CLK simulate \n" + std::string(SIM_PROGRAM_TRAILER));
}

TEST_F(DdbToSim, CheckComparesAVectorWithItsOwnWidth)
{
    Design d;
    // V has 8 members and W has 3, so their all-ones values are 0xff and 0x7.
    d.vector("V", {"A", "B", "C", "D", "E", "F", "G", "H"});
    d.vector("W", {"A", "B", "C"});
    DdbObject *setf = d.stmt(SIM_SETF);
    d.var(setf, "V");
    DdbObject *check = d.stmt(SIM_CHECK);
    d.var(check, "V");
    d.var(check, "W");
    d.var(check, "@!W");
    pl_new_node(check, "Q", DDB_NODE);
    pl_new_node(check, "@!R", DDB_NODE);
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program();
    // The SETF of V is written as 0xffffff although V has only 8 members.
    EXPECT_NE(p.find("\n@V := 0xffffff\nsimulate\n"), std::string::npos);
    // The check compares with V's own width: 2^8 - 1 = 0xff.
    EXPECT_NE(p.find("\nif ( @V != 0xff ) { message \"INFO SIM: Warning V is not logic 1\\n\" "
                     "simulate } \n"),
              std::string::npos);
    EXPECT_NE(p.find("\nif ( @W != 0x7 ) { "), std::string::npos);
    // The logic 0 check for @!W compares with 0x000000.
    EXPECT_NE(p.find("\nif ( @W != 0x000000 ) { message \"INFO SIM: Warning W is not logic 0"),
              std::string::npos);
    // A single node compares with VCC, and @!R compares R with GND.
    EXPECT_NE(p.find("\nif ( Q != VCC ) { message \"INFO SIM: Warning Q is not logic 1"), std::string::npos);
    EXPECT_NE(p.find("\nif ( R != GND ) { message \"INFO SIM: Warning R is not logic 0"), std::string::npos);
}

TEST_F(DdbToSim, KvlNumbersAreWrittenInDecimal)
{
    struct Case {
        const char *kvl, *sim;
    } const cases[] = {{"#H1F", "31"}, {"#h1f", "31"}, {"#B101", "5"}, {"#O17", "15"},
                       {"#D12", "12"}, {"0X1F", "31"}, {"010", "10"},  {"7", "7"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kvl);
        ddbResetStore();
        Design d;
        DdbObject *f = d.stmt(SIM_FOR);
        // The number is used three times: the loop start below variable I, the loop end below the
        // FOR, and the value given to N.
        d.number(d.var(f, "I"), c.kvl);
        d.number(f, c.kvl);
        DdbObject *setf = d.stmt(SIM_SETF, f);
        // A variable assignment inside the SETF: the variable first, then its number.
        DdbObject *va = pl_new_node(setf, pl_unique_name(), DDB_VAR_ASSIGNMENT);
        d.var(va, "N");
        d.number(va, c.kvl);
        ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
        std::string p = program();
        std::string n = c.sim;
        // All three places must show the same decimal, with the loop body indented by one space.
        EXPECT_NE(p.find("\nfor I := " + n + " to " + n + " {\n\n N := " + n + "\n simulate\n\n}\n"),
                  std::string::npos)
            << p;
    }
}

// Two loops on one variable, each holding its start with the variable: the
// second runs from its own start, not the first one's.
TEST_F(DdbToSim, LoopsOnOneVariableRunFromTheirOwnStarts)
{
    Design d;
    for (auto [from, to] : {std::pair{"1", "2"}, {"3", "3"}, {"1", "1"}}) {
        DdbObject *f = d.stmt(SIM_FOR);
        // sim_new_for_start keeps this loop's start under its own variable node.
        d.number(sim_new_for_start(f, "I"), from);
        d.number(f, to);
    }
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program();
    EXPECT_NE(p.find("\nfor I := 1 to 2 {\n\n}\n\nfor I := 3 to 3 {\n\n}\n\nfor I := 1 to 1 {\n"), std::string::npos)
        << p;
}

TEST_F(DdbToSim, WhileIfElseAndNesting)
{
    Design d;
    DdbObject *w = d.stmt(SIM_WHILE);
    // The loop condition N < #H0A is expected to be written as N < 10.
    DdbObject *cond = pl_new_operator(w, OP_LT, 0);
    d.var(cond, "N");
    d.number(cond, "#H0A");
    // The IF and the ELSE are both children of the WHILE, with the ELSE following the IF.
    DdbObject *iff = d.stmt(SIM_IF, w);
    DdbObject *eq = pl_new_operator(iff, OP_EQ, 0);
    d.var(eq, "N");
    d.number(eq, "3");
    pl_new_node(d.stmt(SIM_SETF, iff), "A", DDB_NODE);
    DdbObject *els = d.stmt(SIM_ELSE, w);
    pl_new_node(d.stmt(SIM_SETF, els), "@!A", DDB_NODE);
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program();
    // Each level of nesting adds one space of indent.
    EXPECT_NE(p.find("\nwhile  ( (N < 10) ) {\n\n if  ( (N == 3) ) {\n"), std::string::npos) << p;
    EXPECT_NE(p.find("\n  A := VCC\n  simulate\n\n } else { \n\n  A := GND\n  simulate\n\n }\n\n}\n"),
              std::string::npos)
        << p;
}

// Runs dovrin on `sim` with the model library; its exit status and output.
int runDovrin(const fs::path &sim, std::string &output)
{
    // Runs dovrin on the program with the simprim.lib model library and returns its exit status,
    // handing its output back through output.
    RunResult r = run_program(program_path("dovrin"), {"-f", "-L", share_file("simprim.lib"), sim.string()});
    output = r.out;
    return r.status;
}

TEST_F(DdbToSim, NestedTraceOnDefinesItsProcedureAtTheTop)
{
    Design d;
    d.pins(DDB_INPUT, {"A"});
    // The SETF before the loop must still come ahead of the print procedure.
    pl_new_node(d.stmt(SIM_SETF), "A", DDB_NODE);
    DdbObject *f = d.stmt(SIM_FOR);
    d.number(d.var(f, "I"), "1");
    d.number(f, "2");
    pl_new_node(d.stmt(SIM_TRACE_ON, f), "A", DDB_NODE);
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program();
    // The print procedure is lifted to the top level ahead of the loop, while create and interpose
    // stay inside the loop, indented by one space.
    size_t proc = p.find("\nproc print( ) { \n if (  isenabled(  &A ) )");
    size_t loop = p.find("\nfor I := 1 to 2 {\n");
    size_t create = p.find("\n create \"");
    ASSERT_NE(proc, std::string::npos) << p;
    EXPECT_LT(p.find("\nA := VCC\nsimulate\n"), proc) << p;
    EXPECT_LT(proc, loop) << p;
    EXPECT_LT(loop, create) << p;
    EXPECT_NE(p.find("\n interpose &print\n"), std::string::npos) << p;
    std::string out;
    // The program must run in dovrin with exit status 0 and no ERROR in its output.
    EXPECT_EQ(runDovrin(dir / "design.sim", out), 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out << p;
}

// ------------------------------------------------------- run in dovrin

TEST_F(DdbToSim, WhatItWritesCompilesInDovrin)
{
    Design d;
    d.pins(DDB_INPUT, {"CLK", "A", "B"});
    d.pins(DDB_OUTPUT, {"Q", "P"});
    d.netlist("INP", {"A.I"}, {"A"});
    d.netlist("CLKB", {"CLK.I"}, {"CLK"});
    // A register with reset and set tied to GND and its enable to VCC.
    d.netlist("RORF", {"Q", "QF"}, {"D", "CLK.I", "GND", "GND", "VCC"});
    d.netlist("COIF", {"P", "PF"}, {"E", "VCC"});
    std::vector<std::string> ops;
    // Twelve operands alternating QF and A make an AND long enough to break across lines.
    for (int i = 0; i < 12; i++)
        ops.push_back(i % 2 ? "A" : "QF");
    d.equation("D", OP_AND, ops);
    d.equation("E", OP_OR, {"A", "B", "QF"});
    d.vector("V", {"Q", "P"});
    DdbObject *setf = d.stmt(SIM_SETF);
    pl_new_node(setf, "@!CLK", DDB_NODE);
    pl_new_node(setf, "A", DDB_NODE);
    pl_new_node(setf, "P", DDB_NODE);
    DdbObject *on = d.stmt(SIM_TRACE_ON);
    pl_new_node(on, "Q", DDB_NODE);
    d.var(on, "V");
    DdbObject *f = d.stmt(SIM_FOR);
    // The loop runs from #H1 to #B11, which is 1 to 3; at I == 2 it checks Q, otherwise it checks
    // V.
    d.number(d.var(f, "I"), "#H1");
    d.number(f, "#B11");
    pl_new_node(d.stmt(SIM_CLOCKF, f), "CLK", DDB_NODE);
    DdbObject *iff = d.stmt(SIM_IF, f);
    DdbObject *eq = pl_new_operator(iff, OP_EQ, 0);
    d.var(eq, "I");
    d.number(eq, "2");
    pl_new_node(d.stmt(SIM_CHECK, iff), "Q", DDB_NODE);
    d.var(d.stmt(SIM_CHECK, d.stmt(SIM_ELSE, f)), "V");
    pl_new_node(d.stmt(SIM_PRELOAD), "Q", DDB_NODE);
    d.stmt(SIM_TRACE_OFF);
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string out;
    EXPECT_EQ(runDovrin(dir / "design.sim", out), 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out << program();
    // After the run, a history file .hst and a trace file .trf sit next to the program.
    EXPECT_TRUE(fs::exists(dir / "design.hst"));
    EXPECT_TRUE(fs::exists(dir / "design.trf"));
}

// A vector's value is its members' levels as the design names them: the
// pin of a member declared active low shows its bit complemented, so every
// statement turns those bits back, as a member named alone reads its pin
// complemented. The first member is the highest bit.
TEST_F(DdbToSim, ActiveLowVectorMembersReadAtTheDesignsLevel)
{
    Design d;
    // A and C are declared active low and B is not.
    DdbObject *in = pl_new_node(d.decl, "@NINPUT", DDB_INPUT);
    for (const char *pin : {"A", "B", "C"}) {
        DdbObject *io = pl_new_ioname(in, "");
        pl_new_node(io, pin, DDB_NODE);
        if (std::string(pin) != "B")
            pl_add_attr(io, "assert_low", "");
    }
    // V is A,B,C with A as the highest bit, so its active-low mask is 0b101 = 0x5; W holds only B,
    // so it has no such bits.
    d.vector("V", {"A", "B", "C"});
    d.vector("W", {"B"});
    DdbObject *setf = d.stmt(SIM_SETF);
    d.var(setf, "V");
    d.var(setf, "@!V");
    DdbObject *assign = pl_new_node(setf, pl_unique_name(), DDB_VAR_ASSIGNMENT);
    d.var(assign, "V");
    d.number(assign, "5");
    DdbObject *check = d.stmt(SIM_CHECK);
    d.var(check, "V");
    d.var(check, "@!V");
    d.var(check, "W");
    DdbObject *iff = d.stmt(SIM_IF);
    DdbObject *eq = pl_new_operator(iff, OP_EQ, 0);
    d.var(eq, "V");
    d.number(eq, "2");
    d.var(d.stmt(SIM_TRACE_ON), "V");
    ASSERT_EQ(ddb_to_sim(d.root, base(), SIM_ALWAYS), SIM_IF_SECTION);
    std::string p = program();
    // The SETF of V gives 0xffffff with 0x5 turned back, 0xfffffa; @!V gives 0x000005; and the
    // assignment of 5 is written as (5) :+: 0x5.
    EXPECT_NE(p.find("\n@V := 0xfffffa\n@V := 0x000005\n@V := (5) :+: 0x5\nsimulate\n"), std::string::npos) << p;
    // Logic 1 for V is 0x7 with 0x5 turned back, 0x2; logic 0 is 0x5, and W's logic 1 stays 0x1.
    EXPECT_NE(p.find("\nif ( @V != 0x2 ) { message \"INFO SIM: Warning V is not logic 1"), std::string::npos) << p;
    EXPECT_NE(p.find("\nif ( @V != 0x5 ) { message \"INFO SIM: Warning V is not logic 0"), std::string::npos) << p;
    EXPECT_NE(p.find("\nif ( @W != 0x1 ) { "), std::string::npos) << p;
    // The IF and the trace read V through :+: 0x5, so they compare and print at the design's
    // level.
    EXPECT_NE(p.find("\nif  ( ((@V :+: 0x5) == 2) ) {"), std::string::npos) << p;
    EXPECT_NE(p.find("write trf.fd, \"%x\", (@V :+: 0x5) else"), std::string::npos) << p;
    std::string out;
    EXPECT_EQ(runDovrin(dir / "design.sim", out), 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out << p;
}

} // namespace
