// ddb_to_kvl_test.cpp: the KVL text writer. Every example is compiled by
// brisel, written back as KVL and compiled again: the second design must
// hold the same netlists on the same pins, equations equal to the first's
// by evaluation over every assignment of their signals, and the same
// SIMULATION statements. Golden texts fix the layout; designs built in the
// store show the single rules (header comments, OPTIONS, active-low pins,
// registered sums, J-K macrocells, inverted sums, nested statements).
#include "ddb/ddb_to_kvl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/ddbfile.h"
#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "ddb/simfor.h"
#include "support/msgchan.h"
#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

namespace {

// ---- what a compiled design holds, read independently of the writer ---------------

std::pair<std::string, bool> var_of(const std::string &name)
{
    // Splits off the complement marker: "@!Y.C" gives {"Y.C", true}, "A.INT" gives {"A.INT",
    // false}.
    if (name.starts_with("@!"))
        return {name.substr(2), true};
    return {name, false};
}

// The last child, or null for a null or childless object: an equation target's expression, or the
// signal an argument holds.
DdbObject *newest(DdbObject *o)
{
    return o && !o->children.empty() ? o->children.back() : nullptr;
}

// Evaluates an expression tree: VCC and GND are constants, and any other node is a variable looked
// up by its plain name and inverted when it carries the marker. An AND starts true, while an OR or
// any other code (combined as XOR) starts false; then the operator's invert flag flips the result.
// An inverted OR over B=1, C=0 gives true, then false.
bool eval(DdbObject *e, const std::map<std::string, bool> &env)
{
    if (e->kind == DDB_NODE) {
        if (e->name == "VCC")
            return true;
        if (e->name == "GND")
            return false;
        auto [v, inv] = var_of(e->name);
        return env.at(v) != inv;
    }
    const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e);
    bool r = s->code == OP_AND;
    for (DdbObject *c : e->children) {
        bool x = eval(c, env);
        r = s->code == OP_AND ? r && x : s->code == OP_OR ? r || x : r != x;
    }
    return r != (s->invert != 0);
}

// Collects the plain names of the variables, so A and @!A count once; constants are left out.
void leaves(DdbObject *e, std::set<std::string> &out)
{
    if (e->kind == DDB_NODE) {
        if (e->name != "VCC" && e->name != "GND")
            out.insert(var_of(e->name).first);
        return;
    }
    for (DdbObject *c : e->children)
        leaves(c, out);
}

// One equation: its signal (without the complement marker), whether it is
// stored on the complement, and its truth table over its sorted leaves.
struct Equation {
    // The leaves in sorted order; bit i of a table row gives the value of vars[i].
    std::vector<std::string> vars;
    std::vector<bool> table; // of the plain signal
};

// True when a netlist takes the signal, or its complement twin, as an
// argument. The device conversion can tie a cell's input to a constant
// instead of the signal it had (the enable of a combinatorial cell from the
// dedicated enable pin); the signal's equation then drives nothing.
bool drives_a_netlist(DdbObject *t)
{
    // A node whose parent is an argument is held by a netlist; when the complement twin does not
    // exist, only the signal itself is checked.
    for (DdbObject *n : {t, ddbGetObj(pl_complement_name(t->name))})
        for (DdbObject *par : n ? n->parents : std::vector<DdbObject *>{})
            if (par->kind == DDB_ARGUMENT)
                return true;
    return false;
}

// The equations that drive the design's netlists.
std::map<std::string, Equation> equations()
{
    std::map<std::string, Equation> out;
    DdbObject *equ = ddbGetObj("@NEQU");
    if (!equ)
        return out;
    for (DdbObject *t : equ->children) {
        DdbObject *e = newest(t);
        // Non-node children, targets without an expression and equations no netlist reads are
        // skipped, so a cell tied to a constant does not make the two designs differ.
        if (t->kind != DDB_NODE || !e || !drives_a_netlist(t))
            continue;
        std::set<std::string> vs;
        leaves(e, vs);
        Equation q;
        q.vars.assign(vs.begin(), vs.end());
        auto [name, inv] = var_of(t->name);
        // 2^n rows for n leaves; twelve leaves give 4096.
        for (size_t row = 0; row < (size_t{1} << q.vars.size()); ++row) {
            std::map<std::string, bool> env;
            for (size_t i = 0; i < q.vars.size(); ++i)
                env[q.vars[i]] = (row >> i) & 1;
            // XOR with the marker stores the plain signal's table, so a design holding "@!Y.C" = A
            // and one holding "Y.C" = /A compare equal: vars {A.INT}, rows 0 and 1 give 0 and 1,
            // inverted to {true, false} under "Y.C".
            q.table.push_back(eval(e, env) != inv);
        }
        // Keyed by the plain name; with a target and its complement twin both present, only the
        // later one remains.
        out[name] = q;
    }
    return out;
}

// The name held by the index-th argument of the first child of `kind` that has that many;
// arguments count from zero within each parameter block, and the result is empty when none
// matches.
std::string arg_name(DdbObject *netlist, int kind, size_t index)
{
    for (DdbObject *c : netlist->children)
        if (c->kind == kind) {
            size_t k = 0;
            for (DdbObject *a : c->children)
                if (a->kind == DDB_ARGUMENT && k++ == index)
                    return newest(a) ? newest(a)->name : "";
        }
    return "";
}

// Every netlist by its output signal: its primitive and the pin text of
// that signal's pin declaration.
std::map<std::string, std::string> netlists()
{
    std::map<std::string, std::string> out;
    DdbObject *net = ddbGetObj("@NNET");
    for (DdbObject *n : net ? net->children : std::vector<DdbObject *>{}) {
        if (n->kind != DDB_NETLIST || n->children.size() < 2)
            continue;
        // A netlist's children are its left parameters, its primitive and its right parameters, so
        // the primitive is second from last; Built::netlist builds them in that order.
        const char *prim = ddbSpecText(n->children[n->children.size() - 2]);
        std::string p = prim ? prim : "";
        // An input buffer is keyed by its first input, the pin signal; any other netlist is keyed
        // by its first output.
        std::string sig = p == "INP" || p == "LINP" || p == "RINP" ? arg_name(n, DDB_RHS_PARAMS, 0)
                                                                   : arg_name(n, DDB_LHS_PARAMS, 0);
        std::string pin = "-";
        DdbObject *s = ddbGetObj(sig);
        // The last pin declaration holding the signal gives the pin text; "-" stays when there is
        // none, so an entry reads like "CONF on 19".
        for (DdbObject *par : s ? s->parents : std::vector<DdbObject *>{})
            if (par->kind == DDB_IONAME && ddbSpecText(par))
                pin = ddbSpecText(par);
        out[sig] = p + " on " + pin;
    }
    return out;
}

// Writes a statement tree as nested parentheses of kind numbers, adding the statement kind, the
// operator code and inversion, or the name. Variable assignments give no name, so the names
// pl_unique_name generates for them do not enter the comparison. Only statements, operators,
// assignments and variables are entered; their nodes and numbers appear as leaves.
void statement_text(DdbObject *o, std::string &out)
{
    out += "(" + std::to_string(o->kind);
    if (const DdbStatementSpec *s = ddbSpec<DdbStatementSpec>(o))
        out += " stmt " + std::to_string(s->kind);
    else if (const DdbOperatorSpec *op = ddbSpec<DdbOperatorSpec>(o))
        out += " op " + std::to_string(op->code) + (op->invert ? " inv" : "");
    else if (o->kind != DDB_VAR_ASSIGNMENT)
        out += " " + o->name;
    if (o->kind == DDB_SIM_STATEMENT || o->kind == DDB_OPERATOR || o->kind == DDB_VAR_ASSIGNMENT ||
        o->kind == DDB_VARIABLE)
        for (DdbObject *c : o->children)
            statement_text(c, out);
    out += ")";
}

std::string simulation()
{
    std::string out;
    if (DdbObject *sim = ddbGetObj("@NSIM"))
        for (DdbObject *st : sim->children)
            statement_text(st, out += "\n");
    return out;
}

struct Snapshot {
    std::map<std::string, Equation> eqs;
    std::map<std::string, std::string> nets;
    std::string sim;
};

// ---- running the compiler and the writer --------------------------------------------

class KvlWriterTest : public ::testing::Test {
protected:
    ScratchDir dir{"kvlwrite"};

    void SetUp() override
    {
        // Each test starts from an empty store, name table and channel set.
        ddbResetStore();
        kvl_reset_names();
        msgchan_reset();
    }
    void TearDown() override
    {
        ddbResetStore();
        msgchan_reset();
    }

    // Compiles `base`.kvl in the scratch directory and loads the result.
    DdbObject *compile_and_load(const std::string &base)
    {
        // brisel runs in the scratch directory and writes `base`.ddb there; on failure the source
        // is shown with its output.
        RunResult r = run_program(program_path("brisel"), {"-f", base + ".kvl"}, {.dir = dir.path});
        EXPECT_EQ(r.status, 0) << base << ":\n" << r.out << slurp(dir.file(base + ".kvl"));
        // The store is emptied before the load, so that the snapshot reads only the compiled
        // design and no objects left from an earlier one.
        ddbResetStore();
        kvl_reset_names();
        EXPECT_EQ(ddbLoad(dir.file(base + ".ddb").c_str()), 0) << base;
        return ddbGetObj("@NROOT");
    }

    // The KVL text of the loaded design.
    std::string write_kvl(DdbObject *root, int comment_header, int active_high)
    {
        // The writer prints to a message channel, here a file, which is read back as the result.
        std::string path = dir.file("written.txt");
        EXPECT_NE(open_msgchannel(CH_AUX1, path.c_str(), "w+"), 0);
        ddb_to_kvl(root, CH_AUX1, comment_header, active_high);
        close_msgchannel(CH_AUX1);
        return slurp(path);
    }

    // The three views compared between the first and the second compile.
    static Snapshot snapshot() { return {equations(), netlists(), simulation()}; }
};

void expect_same(const Snapshot &a, const Snapshot &b, const std::string &what)
{
    EXPECT_EQ(a.nets, b.nets) << what;
    EXPECT_EQ(a.sim, b.sim) << what;
    // ASSERT here leaves only this helper, so after a mismatch in count or a missing equation the
    // caller's loop goes on.
    ASSERT_EQ(a.eqs.size(), b.eqs.size()) << what;
    for (const auto &[name, qa] : a.eqs) {
        auto it = b.eqs.find(name);
        ASSERT_NE(it, b.eqs.end()) << what << ": no equation " << name;
        const Equation &qb = it->second;
        // Equal leaves are checked first, since rows index the leaves and tables over different
        // leaves cannot be compared.
        EXPECT_EQ(qa.vars, qb.vars) << what << ": " << name;
        EXPECT_EQ(qa.table, qb.table) << what << ": " << name << " differs";
    }
}

std::vector<std::string> example_bases()
{
    std::vector<std::string> out;
    // Sorted because a directory's order is not fixed, which keeps the runs and their failures in
    // a stable order.
    for (const auto &e : fs::directory_iterator(source_path("examples")))
        if (e.path().extension() == ".kvl")
            out.push_back(e.path().stem().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every example, written both ways (asserted values, and levels with the
// header commented out), compiles again into the same design.
TEST_F(KvlWriterTest, EveryExampleCompilesAgainToTheSameDesign)
{
    std::vector<std::string> bases = example_bases();
    ASSERT_GE(bases.size(), 5u);
    for (const std::string &base : bases) {
        // Bit 0 of flags chooses the commented header and bit 1 writing by level; 0 and 3 cover
        // both settings of each.
        for (int flags : {0, 3}) {
            SCOPED_TRACE(base + " flags " + std::to_string(flags));
            // The source is copied in on each pass, since compile_and_load compiles from the
            // scratch directory.
            dir.write(base + ".kvl", slurp(source_path("examples/" + base + ".kvl")));
            DdbObject *root = compile_and_load(base);
            ASSERT_NE(root, nullptr);
            Snapshot first = snapshot();
            std::string text = write_kvl(root, flags & 1, flags >> 1);
            // A design without equations would leave the comparison empty.
            ASSERT_FALSE(first.eqs.empty());
            dir.write("again.kvl", text);
            ASSERT_NE(compile_and_load("again"), nullptr) << text;
            Snapshot second = snapshot();
            expect_same(first, second, base + "\n" + text);
        }
    }
}

// The layout of the text, fixed for five examples: a product-term clock
// through its buffer (.ACLK), a buried register with its disabled output.
TEST_F(KvlWriterTest, GoldenTexts)
{
    struct Case {
        const char *example;
        int comment_header, active_high;
        const char *golden;
    };
    const Case cases[] = {
        {"pal16r8_counter", 0, 0, "kvl_pal16r8_counter.kvl"}, {"shifter", 0, 0, "kvl_shifter.kvl"},
        {"pal16l8_mux", 1, 1, "kvl_pal16l8_mux_high.kvl"},    {"ref68_quads", 0, 0, "kvl_ref68_quads.kvl"},
        {"ref28_parity", 0, 0, "kvl_ref28_parity.kvl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.example);
        dir.write(std::string(c.example) + ".kvl",
                  slurp(source_path(std::string("examples/") + c.example + ".kvl")));
        DdbObject *root = compile_and_load(c.example);
        ASSERT_NE(root, nullptr);
        std::string text = write_kvl(root, c.comment_header, c.active_high);
        std::string golden = source_path(std::string("ddb/tests/testdata/") + c.golden);
        // With the update variable set, the golden file is first rewritten from the current text,
        // so the comparison then always holds.
        if (getenv("VARNEX_UPDATE_GOLDEN"))
            write_bytes(golden, text);
        EXPECT_EQ(text, slurp(golden)) << text;
    }
}

// ---- single rules on designs built in the store ------------------------------------------

struct Built {
    // The object of each section the writer reads; count numbers the netlists NL1, NL2 and so on.
    DdbObject *root, *decl, *in, *out, *net, *equ;
    int count = 0;
    // A design in the order a compiled one has: header, declarations
    // (options, part, pins), networks, equations.
    explicit Built(const char *header = nullptr, const char *option = nullptr, const char *part = nullptr)
    {
        root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
        if (header)
            pl_new_header(root, header);
        decl = pl_new_node(root, "@NDEC", DDB_DECLARATION);
        if (option)
            pl_new_option(decl, option, "ON");
        // The part holds the device name from `part` and the chip name DEMO, as "CHIP  DEMO REF16"
        // shows.
        if (part)
            pl_add_attr(pl_new_part(decl, part), "name", "DEMO");
        in = pl_new_node(decl, "@NINPUT", DDB_INPUT);
        out = pl_new_node(decl, "@NOUTPUT", DDB_OUTPUT);
        net = pl_new_node(root, "@NNET", DDB_NETWORK);
        equ = pl_new_node(root, "@NEQU", DDB_EQUATION);
    }
    DdbObject *pin(const std::string &text, const std::string &name, bool low = false)
    {
        // The signal node lies under its pin declaration; netlists() reads the pin text from that
        // parent, and assert_low marks the pin active-low.
        DdbObject *io = pl_new_ioname(in, text);
        if (low)
            pl_add_attr(io, "assert_low", "");
        return pl_new_node(io, name, DDB_NODE);
    }
    DdbObject *netlist(const char *type, const std::vector<std::string> &outs,
                       const std::vector<std::string> &ins)
    {
        std::string n = "NL" + std::to_string(++count);
        DdbObject *nl = pl_new_node(net, n, DDB_NETLIST);
        // Left parameters, primitive, right parameters is the order netlists() relies on. Argument
        // names share one counter across outputs and inputs, so they stay distinct: NL1.o0,
        // NL1.i1.
        DdbObject *lhs = pl_new_node(nl, n + ".L", DDB_LHS_PARAMS);
        pl_new_primitive(nl, type);
        DdbObject *rhs = pl_new_node(nl, n + ".R", DDB_RHS_PARAMS);
        int k = 0;
        for (const std::string &s : outs)
            pl_new_node(pl_new_node(lhs, n + ".o" + std::to_string(k++), DDB_ARGUMENT), s, DDB_NODE);
        for (const std::string &s : ins)
            pl_new_node(pl_new_node(rhs, n + ".i" + std::to_string(k++), DDB_ARGUMENT), s, DDB_NODE);
        return nl;
    }
    // An input pin with its buffer: pin `name`, buffer output name.INT.
    void input(const std::string &text, const std::string &name, bool low = false)
    {
        // Equations name the buffer output, A.INT, which the writer shows as the pin name A.
        pin(text, name, low);
        netlist("INP", {name + ".INT"}, {name});
    }
    DdbObject *eq(const std::string &target) { return pl_new_node(equ, target, DDB_NODE); }
};

// An operator under `parent` with one plain node per name; `invert` sets its inversion.
DdbObject *op(DdbObject *parent, int code, std::vector<std::string> names, int invert = 0)
{
    DdbObject *o = pl_new_operator(parent, code, invert);
    for (const std::string &n : names)
        pl_new_node(o, n, DDB_NODE);
    return o;
}

TEST_F(KvlWriterTest, HeaderOptionsAndPins)
{
    Built d("FIRST LINE\nSECOND LINE", "TURBO", "REF16");
    d.input("2", "A");
    d.pin("19", "Y", true);
    // CONF takes the sum Y.C and the enable VCC, which is written as Y.TRST = VCC.
    d.netlist("CONF", {"Y"}, {"Y.C", "VCC"});
    // The equation is stored on the complement of the active-low Y's sum: with asserted values it
    // is written Y = A, by level /Y = A.
    op(d.eq("@!Y.C"), OP_AND, {"A.INT"});

    // Commented header lines each start with a semicolon, and the active-low pin is written /Y.
    std::string low = write_kvl(d.root, 1, 0);
    EXPECT_EQ(low, ";FIRST LINE\n;SECOND LINE\n"
                   "OPTIONS\n    TURBO = ON\n\n"
                   "CHIP  DEMO REF16\n\n"
                   "PIN     2    A\nPIN    19   /Y\n\n"
                   "\nEQUATIONS\n\n"
                   "Y = A\nY.TRST = VCC\n\n");
    std::string high = write_kvl(d.root, 0, 1);
    EXPECT_NE(high.find("FIRST LINE\nSECOND LINE\n"), std::string::npos) << high;
    EXPECT_NE(high.find("PIN    19    Y\n"), std::string::npos) << high;
    EXPECT_NE(high.find("/Y = A\n"), std::string::npos) << high;
}

TEST_F(KvlWriterTest, RegisteredSumAndControls)
{
    Built d;
    d.input("1", "CLK");
    d.input("2", "A");
    d.input("3", "B");
    d.input("4", "C");
    d.pin("14", "Q");
    // The RORF inputs are the sum, clock, reset, set and enable; the two GND inputs are written as
    // Q.RSTF and Q.SETF, and the sum is written with := as a registered one.
    d.netlist("RORF", {"Q", "Q.FB"}, {"Q.D", "Q.CLKF", "GND", "GND", "Q.TRST"});
    DdbObject *sum = pl_new_operator(d.eq("Q.D"), OP_OR, 0);
    op(sum, OP_AND, {"A.INT", "B.INT"});
    op(sum, OP_AND, {"C.INT"});
    pl_new_node(d.eq("Q.CLKF"), "CLK.INT", DDB_NODE);
    pl_new_node(d.eq("Q.TRST"), "VCC", DDB_NODE);
    std::string text = write_kvl(d.root, 0, 0);
    EXPECT_NE(text.find("Q.D := A * B\n"
                        "     + C\n"
                        "Q.CLKF = CLK\n"
                        "Q.RSTF = GND\n"
                        "Q.SETF = GND\n"
                        "Q.TRST = VCC\n\n"),
              std::string::npos)
        << text;
}

TEST_F(KvlWriterTest, JkMacrocellAndInvertedSum)
{
    Built d;
    d.input("1", "CLK");
    d.input("2", "A");
    d.input("3", "B");
    d.input("4", "C");
    d.pin("15", "Q");
    // J, clock, K, reset, set and enable; the last input, VCC, gives Q.TRST = VCC though no
    // equation for it exists.
    d.netlist("JOJF", {"Q", "Q.FB"}, {"Q.J", "Q.CLKF", "Q.K", "GND", "GND", "VCC"});
    DdbObject *j = pl_new_operator(d.eq("Q.J"), OP_AND, 0);
    pl_new_node(j, "A.INT", DDB_NODE);
    // An inverted OR is written as /(B + C) inside the product.
    op(j, OP_OR, {"B.INT", "C.INT"}, 1);
    // A complemented leaf is written with a slash: Q.K := /A.
    op(d.eq("Q.K"), OP_AND, {"@!A.INT"});
    pl_new_node(d.eq("Q.CLKF"), "CLK.INT", DDB_NODE);
    std::string text = write_kvl(d.root, 0, 0);
    EXPECT_NE(text.find("Q.J := A * /(B + C)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Q.K := /A\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Q.TRST = VCC\n"), std::string::npos) << text;
}

TEST_F(KvlWriterTest, LongProductsBreakUnderTheRightSide)
{
    Built d;
    std::vector<std::string> ins;
    // Twelve long names make one product far wider than a line.
    for (int i = 1; i <= 12; ++i) {
        std::string n = "INPUT_SIGNAL_" + std::to_string(i);
        d.input(std::to_string(i), n);
        ins.push_back(n + ".INT");
    }
    d.pin("19", "Y");
    d.netlist("CONF", {"Y"}, {"Y.C", "VCC"});
    op(d.eq("Y.C"), OP_AND, ins);
    std::string text = write_kvl(d.root, 0, 0);
    size_t at = text.find("Y = ");
    ASSERT_NE(at, std::string::npos) << text;
    // The text of the equation, from "Y = " up to the enable line.
    std::string eq = text.substr(at, text.find("\nY.TRST") - at);
    std::vector<std::string> lines;
    // Splits on newlines; the last piece has none.
    for (size_t pos = 0; pos <= eq.size();) {
        size_t nl = std::min(eq.find('\n', pos), eq.size());
        lines.push_back(eq.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // More than two lines shows the product was broken.
    ASSERT_GT(lines.size(), 2u) << eq;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Each line stays under 72 columns plus 16.
        EXPECT_LT(lines[i].size(), 72u + 16u) << lines[i];
        if (i > 0) {
            // The pad (the target's width less three) and eight blanks, then
            // the separator.
            EXPECT_EQ(lines[i].rfind(std::string(1 + 8, ' ') + " * ", 0), 0u) << lines[i];
        }
    }
}

TEST_F(KvlWriterTest, SimulationStatementsNestUnderTheirBlocks)
{
    Built d;
    d.input("1", "CLK");
    d.input("2", "EN", true);
    DdbObject *sim = pl_new_node(d.root, "@NSIM", DDB_SIMULATION);
    DdbObject *setf = pl_new_statement(sim, SIM_SETF);
    pl_new_node(setf, "@!CLK", DDB_NODE);
    pl_new_node(setf, "@!EN", DDB_NODE); // EN asserted: its level is low
    DdbObject *loop = pl_new_statement(sim, SIM_FOR);
    // The earlier layout: the start number lies under the variable itself, and with a single start
    // sim_for_loop takes it for the loop.
    DdbObject *var = pl_new_variable(loop, "I", 0);
    pl_new_node(var, "1", DDB_NUMBER);
    pl_new_node(loop, "3", DDB_NUMBER);
    DdbObject *clk = pl_new_statement(loop, SIM_CLOCKF);
    pl_new_node(clk, "CLK", DDB_NODE);
    pl_new_statement(sim, SIM_TRACE_OFF);
    std::string text = write_kvl(d.root, 0, 0);
    // EN is active-low, so its stored complement means asserted and is written plainly as EN,
    // while CLK, not active-low, keeps its slash.
    EXPECT_NE(text.find("SIMULATION\n\n"
                        "    SETF /CLK EN \n"
                        "    FOR I := 1 TO 3 DO\n"
                        "        BEGIN\n"
                        "        CLOCKF CLK \n"
                        "        END\n"
                        "    TRACE_OFF\n"),
              std::string::npos)
        << text;
    // By level, the enable is written as it is stored.
    EXPECT_NE(write_kvl(d.root, 0, 1).find("    SETF /CLK /EN \n"), std::string::npos);
}

// Loops on one variable are written back each from its own start.
TEST_F(KvlWriterTest, LoopsOnOneVariableKeepTheirOwnStarts)
{
    Built d;
    d.input("1", "CLK");
    DdbObject *sim = pl_new_node(d.root, "@NSIM", DDB_SIMULATION);
    // Three loops on one variable with starts 1, 3 and 1; each start sits in the loop's own
    // assignment from sim_new_for_start, so the repeated 1 is not shared.
    for (auto [from, to] : {std::pair{"1", "2"}, {"3", "3"}, {"1", "1"}}) {
        DdbObject *loop = pl_new_statement(sim, SIM_FOR);
        pl_new_node(sim_new_for_start(loop, "I"), from, DDB_NUMBER);
        pl_new_node(loop, to, DDB_NUMBER);
        pl_new_node(pl_new_statement(loop, SIM_CLOCKF), "CLK", DDB_NODE);
    }
    std::string text = write_kvl(d.root, 0, 0);
    size_t at = 0;
    // Each search begins where the last match was found, so the three lines must appear in this
    // order.
    for (const char *line : {"    FOR I := 1 TO 2 DO\n", "    FOR I := 3 TO 3 DO\n", "    FOR I := 1 TO 1 DO\n"}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << text;
    }
}

TEST_F(KvlWriterTest, NothingForANullStart)
{
    std::string path = dir.file("empty.txt");
    ASSERT_NE(open_msgchannel(CH_AUX1, path.c_str(), "w+"), 0);
    // A null root writes nothing at all to the channel.
    ddb_to_kvl(nullptr, CH_AUX1, 0, 0);
    close_msgchannel(CH_AUX1);
    EXPECT_EQ(slurp(path), "");
}

} // namespace
