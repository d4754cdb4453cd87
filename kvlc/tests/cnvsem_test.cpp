// Tests of pins to primitive netlists: macrocells by output and feedback
// kind, equations prepared for the netlists, and the default control pins
// by part code (E4344, E4345).
#include "kvlc/tests/backend_fixture.h"

#include "kvlc/cnvsem.h"
#include "kvlc/cnvsmsem.h"
#include "support/ctlpins.h"
#include "kvlc/fsm_to_eqn.h"
#include "kvlc/kvlsem.h"

namespace {

// Adds to Backend helpers that run the compiler's phases up to the netlists and read back what
// cnvsem left under @NNET. Each helper looks objects up by name in the shared store, so it only
// sees the run that the last netlists call made.
class Cnvsem : public Backend {
protected:
    // Parses and runs the phases through cnvsem; gives cnvsem_defaults'
    // result (or false when cnvsem failed).
    bool netlists(const std::string &src)
    {
        // A parse failure is only recorded by EXPECT inside parse, so the phases below still run
        // on whatever root came back.
        DdbObject *root = parse(src);
        // The phases must run in this order, each on the tree the one before left. The results of
        // cnvsmsem and kvlsem are recorded, fsm_to_eqn's is ignored, and none of them stops the
        // run. Only cnvsem and cnvsem_defaults decide what netlists returns.
        EXPECT_TRUE(cnvsmsem(root));
        EXPECT_TRUE(kvlsem(root)) << output();
        fsm_to_eqn(root);
        if (!cnvsem(root))
            return false;
        return cnvsem_defaults(root);
    }

    // Finds the macrocell netlist that drives output `out`. It returns nullptr when cnvsem made
    // none, and the helpers below turn that into "(none)" or an empty list.
    static DdbObject *cell(const std::string &out) { return kvl_find_netlist(ddbGetObj("@NNET"), out, 3); }

    static std::string primitive(const std::string &out)
    {
        DdbObject *net = cell(out);
        // A missing cell becomes the text "(none)", so EXPECT_EQ on a primitive name reports it
        // readably instead of dereferencing null.
        return net ? nrmexp_primitive_name(net) : "(none)";
    }

    // Collects the signal names of one side of a cell, in child order. Each child of the given
    // kind holds parameters, and each parameter names its signal in its last child. With no cell,
    // the list is empty, so indexing it in a test is out of range.
    static std::vector<std::string> args(const std::string &out, int kind)
    {
        std::vector<std::string> names;
        DdbObject *net = cell(out);
        if (!net)
            return names;
        for (DdbObject *c : net->children)
            if (c->kind == kind)
                for (DdbObject *a : c->children)
                    names.push_back(a->children.back()->name);
        return names;
    }
    // Inputs of a cell. For a register the tests read index 1 as the clock, 2 and 3 as clear and
    // preset, and 4 as the output enable.
    static std::vector<std::string> ins(const std::string &out) { return args(out, DDB_RHS_PARAMS); }
    static std::vector<std::string> outs(const std::string &out) { return args(out, DDB_LHS_PARAMS); }

    // The signal operands of each simulation statement, nested ones after
    // their statement, operators descended, in their order.
    static std::vector<std::vector<std::string>> sim_operands()
    {
        // Lists are in statement pre-order: a statement's list comes right before those of the
        // statements nested in it. For example, WHILE S1 DO BEGIN CHECK ... END gives the WHILE's
        // list, then the CHECK's.
        std::vector<std::vector<std::string>> operands;
        // Gathers node names depth-first through operators and skips children of any other kind.
        // That way a nested statement's operands do not land in its parent's list.
        std::function<void(DdbObject *, std::vector<std::string> &)> leaves = [&](DdbObject *o,
                                                                                  std::vector<std::string> &ops) {
            for (DdbObject *c : o->children)
                if (c->kind == DDB_NODE)
                    ops.push_back(c->name);
                else if (c->kind == DDB_OPERATOR)
                    leaves(c, ops);
        };
        std::function<void(DdbObject *)> walk = [&](DdbObject *parent) {
            for (DdbObject *st : parent->children) {
                if (st->kind != DDB_SIM_STATEMENT)
                    continue;
                operands.emplace_back();
                // The reference to operands.back() is used only here, before walk recurses,
                // because a nested emplace_back may move the vectors.
                leaves(st, operands.back());
                walk(st);
            }
        };
        walk(ddbGetObj("@NSIM"));
        return operands;
    }
};

// Builds a minimal KVL source: a title line, the CHIP line naming part `chip`, then the pin lines
// and equations. Each pin line must end in a newline of its own.
std::string design(const std::string &chip, const std::string &pins, const std::string &eqs)
{
    return "Test design\nCHIP T " + chip + "\n" + pins + "EQUATIONS\n" + eqs;
}

TEST_F(Cnvsem, MacrocellsByOutputAndFeedback)
{
    ASSERT_TRUE(netlists(design("KVT20",
                                "PIN 1 CLK\nPIN 2 A\nPIN 3 B\n"
                                "PIN 12 X\nPIN 13 Y\nPIN 14 T REG\nPIN 15 U REG REGFBK\n"
                                "PIN 16 J REG\nPIN 17 L LAT\nPIN 18 W\n",
                                "X = A * B\nY = X + B\nT.T := A\nU.T := U\nJ.J := A\n"
                                "L *= A\nW = L.FB\n")))
        << output();
    // X is read by Y and Y by nothing, so the two get different primitives. Only X's cell has the
    // second output X.FB.
    EXPECT_EQ(primitive("X"), "COIF");
    EXPECT_EQ(outs("X"), (std::vector<std::string>{"X", "X.FB"}));
    EXPECT_EQ(primitive("Y"), "CONF");
    EXPECT_EQ(primitive("T"), "TONF");
    EXPECT_EQ(primitive("U"), "TOTF");
    EXPECT_EQ(primitive("J"), "JONF");
    EXPECT_EQ(primitive("L"), "LOLF");
    // The reader of X refers to its feedback output.
    DdbObject *y = obj("Y.C");
    ASSERT_NE(y, nullptr);
    std::set<std::string> leaves;
    // With resolve off, the leaves are the signals Y.C names directly rather than X's own inputs.
    // An input pin appears as its buffered name, B.INT.
    Evaluator ev;
    ev.resolve = false;
    ev.top_vars(y, leaves);
    EXPECT_EQ(leaves, (std::set<std::string>{"X.FB", "B.INT"}));
    // A J-K output with only a J equation gets K = GND.
    ASSERT_NE(obj("J.K"), nullptr);
    EXPECT_EQ(obj("J.K")->children.back()->name, "GND");
    // The added J.K equation is wired as the register's third input.
    EXPECT_EQ(ins("J")[2], "J.K");
    // Registers without a clock equation take pin 1 of a code-1 device.
    EXPECT_EQ(ins("T")[1], "CLK.INT");
}

TEST_F(Cnvsem, DisabledOutputs)
{
    ASSERT_TRUE(netlists(design("KVT20", "PIN 1 CLK\nPIN 2 A\nPIN 12 B REG\nPIN 13 N\nPIN 14 P\nPIN 15 Z\n",
                                "B := A + B\nB.TRST = GND\nN = A\nN.TRST = GND\n"
                                "P = A\nP.TRST = GND\nZ = P.FB\n")))
        << output();
    // B is disabled by TRST = GND and buried, so its cell has the single output B and four inputs.
    EXPECT_EQ(primitive("B"), "NORF");
    EXPECT_EQ(outs("B"), std::vector<std::string>{"B"});
    EXPECT_EQ(ins("B").size(), 4u);
    EXPECT_EQ(primitive("N"), "CONF");
    EXPECT_EQ(primitive("P"), "COIF");
    // N is disabled and unread, so it only warns; P is disabled but read through P.FB, which draws
    // warning 4312.
    std::string out = output();
    EXPECT_NE(out.find("WARNING 4380-KVLSEM:  Signal N is driven but nothing reads it"), std::string::npos)
        << out;
    EXPECT_NE(out.find("WARNING 4312-KVLSEM:  Output P (COMBINATORIAL)"), std::string::npos) << out;
    // The buried register reads its own output.
    std::set<std::string> leaves;
    Evaluator ev;
    ev.resolve = false;
    // A buried register's feedback term names the register's own output, B, and not B.FB.
    ev.top_vars(obj("B.D"), leaves);
    EXPECT_TRUE(leaves.count("B")) << dump("B.D");
}

TEST_F(Cnvsem, NoMacrocellForTheCombination)
{
    // A J-K register with pin feedback has no matching macrocell on this part. cnvsem fails, so
    // cnvsem_defaults never runs and no cell is left for J.
    EXPECT_FALSE(netlists(design("KVT20", "PIN 1 CLK\nPIN 2 A\nPIN 12 J REG PINFBK\nPIN 13 X\n",
                                 "J.J := A\nJ.K := A\nX = J\n")));
    EXPECT_NE(output().find("ERROR E4346-KVLSEM:  Output J has no macrocell JOIF"), std::string::npos)
        << output();
    EXPECT_EQ(cell("J"), nullptr);
}

// Three or more XOR operands, plain and inverted, come out as two-level
// forms with the same function.
TEST_F(Cnvsem, XorExpandsToTwoLevels)
{
    // The truth tables are taken right after parsing and compared after the phases, so any rewrite
    // of the XORs must keep the function.
    DdbObject *root =
        parse(design("KVT20", "PIN 2 A\nPIN 3 B\nPIN 4 C\nPIN 5 D\nPIN 12 X\nPIN 13 Y\n",
                     "X = A :+: B :+: C\nY = /(A :+: B :+: C :+: D) + A * B * /(B :+: C :+: D)\n"));
    // Maps a signal to the text before its first dot. For example, "@!A.INT" becomes ("A.INT",
    // true) and then ("A", true), so a signal's names before and after the phases meet in the same
    // variable.
    auto var = [](const std::string &s) {
        auto [n, c] = plain_var(s);
        return std::make_pair(n.substr(0, n.find('.')), c);
    };
    Evaluator ev;
    ev.var_of = var;
    const std::vector<std::string> vars{"A", "B", "C", "D"};
    std::vector<bool> x = truth_table(obj("X.C"), vars, ev);
    std::vector<bool> y = truth_table(obj("Y.C"), vars, ev);
    // Runs the phases directly and asserts them all, fsm_to_eqn included, instead of calling
    // netlists.
    ASSERT_TRUE(cnvsmsem(root) && kvlsem(root) && fsm_to_eqn(root) && cnvsem(root)) << output();
    EXPECT_EQ(truth_table(obj("X.C"), vars, ev), x);
    EXPECT_EQ(truth_table(obj("Y.C"), vars, ev), y);
    // Descends only through operator children; nodes are leaves and never hold an XOR.
    std::function<bool(DdbObject *)> has_xor = [&](DdbObject *e) {
        if (const DdbOperatorSpec *s = ddbSpec<DdbOperatorSpec>(e); s && s->code == OP_XOR)
            return true;
        for (DdbObject *c : e->children)
            if (c->kind == DDB_OPERATOR && has_xor(c))
                return true;
        return false;
    };
    EXPECT_FALSE(has_xor(obj("X.C")));
    EXPECT_FALSE(has_xor(obj("Y.C")));
}

TEST_F(Cnvsem, UnreadEquationsAreRemovedWithAWarning)
{
    ASSERT_TRUE(netlists(design("KVT20", "PIN 2 A\nPIN 3 B\nPIN 12 X\n", "X = A\nA.CLKF = B\n"))) << output();
    std::string out = output();
    EXPECT_NE(out.find("WARNING 4381-KVLSEM:  Equation A.CLKF is not used"), std::string::npos) << out;
    // Passes either when A.CLKF is gone from the store or when it is no longer a child of @NEQU.
    EXPECT_FALSE(obj("A.CLKF") && ddbHasRelative(obj("A.CLKF"), obj("@NEQU"), DDB_PARENTS));
    // The design has no STATE section, so no state-machine object may remain.
    EXPECT_EQ(obj("@NFSM"), nullptr);
}

// ---- default control pins by part code ------------------------------------------------

struct CodeCase {
    // Expected values for one part code and pin: the default clock, the clear (also expected for
    // preset), the enable, and whether the pin lies in the package.
    int code, pin;
    const char *clock, *clear, *oe;
    bool within;
};

TEST(ControlPins, TableByPartCode)
{
    // Expected pins are pin numbers as text, or GND and VCC, with an empty pin map. Several codes
    // are listed for pins below, inside and past a range, for example code 2 with pins 3, 11 and
    // 25.
    const CodeCase cases[] = {
        {0, 12, "1", "21", "VCC", true},      {0, 21, "1", "21", "VCC", false},
        {1, 12, "1", "GND", "VCC", true},     {12, 15, "1", "GND", "11", true},
        {16, 20, "1", "GND", "11", true},     {20, 21, "1", "GND", "VCC", false},
        {7, 24, "1", "GND", "VCC", true},     {13, 14, "1", "GND", "13", true},
        {17, 25, "1", "GND", "13", false},    {21, 14, "1", "GND", "VCC", true},
        {2, 3, "1", "GND", "VCC", true},      {2, 11, "GND", "GND", "VCC", true},
        {22, 15, "13", "GND", "VCC", true},   {2, 25, "GND", "GND", "VCC", false},
        {3, 5, "1", "GND", "VCC", true},      {23, 36, "21", "GND", "VCC", true},
        {3, 20, "GND", "GND", "VCC", true},   {3, 41, "GND", "GND", "VCC", false},
        {4, 2, "17", "GND", "VCC", true},     {4, 30, "19", "GND", "VCC", true},
        {24, 40, "51", "GND", "VCC", true},   {4, 60, "53", "GND", "VCC", true},
        {4, 14, "GND", "GND", "VCC", true},   {4, 69, "GND", "GND", "VCC", false},
        {5, 2, "1", "GND", "VCC", true},      {5, 11, "1", "GND", "VCC", true},
        {25, 20, "1", "GND", "VCC", true},    {5, 4, "13", "GND", "VCC", true},
        {5, 12, "GND", "GND", "VCC", true},   {6, 3, "1", "GND", "VCC", true},
        {26, 30, "1", "GND", "VCC", true},    {6, 1, "GND", "GND", "VCC", true},
        {6, 21, "GND", "GND", "VCC", true},   {6, 18, "21", "GND", "VCC", true},
        {6, 40, "21", "GND", "VCC", true},    {8, 10, "15", "GND", "VCC", true},
        {9, 29, "15", "GND", "VCC", false},   {10, 99, "GND", "GND", "VCC", true},
        {11, 14, "1", "25", "VCC", true},     {27, 25, "1", "25", "VCC", false},
        {14, 3, "1", "25", "VCC", true},      {28, 3, "GND", "GND", "VCC", true},
        {40, 200, "GND", "GND", "VCC", true},
    };
    // A fresh ControlPins for each row, so no field from an earlier row can satisfy a check.
    for (const CodeCase &c : cases) {
        ControlPins p;
        control_pins_for_code(c.code, c.pin, {}, p);
        EXPECT_EQ(p.clock, c.clock) << "code " << c.code << " pin " << c.pin;
        EXPECT_EQ(p.clear, c.clear) << "code " << c.code << " pin " << c.pin;
        // The preset column is the clear column; no row gives them apart.
        EXPECT_EQ(p.preset, c.clear) << "code " << c.code << " pin " << c.pin;
        EXPECT_EQ(p.output_enable, c.oe) << "code " << c.code << " pin " << c.pin;
        EXPECT_EQ(p.within_package, c.within) << "code " << c.code << " pin " << c.pin;
    }
    // Pins named by the pin map; "??" for a pin the map lacks.
    std::vector<PinMapEntry> map{{"CK", 1}, {"OE", 11}, {"IO12", 12}};
    ControlPins p;
    control_pins_for_code(12, 12, map, p);
    EXPECT_EQ(p.clock, "CK");
    EXPECT_EQ(p.output_enable, "OE");
    control_pins_for_code(0, 12, map, p);
    EXPECT_EQ(p.clear, "??21");
}

TEST_F(Cnvsem, DeviceControlPinsFromTheChipFile)
{
    ControlPins p;
    // A return of 0 means the part was found.
    EXPECT_EQ(device_control_pins("KVT24S", "15", p), 0);
    EXPECT_EQ(p.clock, "13");
    EXPECT_EQ(device_control_pins("KVT24X", "25", p), 0);
    EXPECT_FALSE(p.within_package);
    EXPECT_TRUE(is_virtual_pin("KVT24X", "25"));
    EXPECT_FALSE(is_virtual_pin("KVT24X", "14"));
    // A default pin the pin map lacks ("??21") lies outside the package.
    EXPECT_EQ(device_control_pins("REF16", "12", p), 0);
    EXPECT_EQ(p.clear, "??21");
    EXPECT_EQ(p.clock, "1"); // REF16 names its pins by their numbers
    EXPECT_TRUE(is_virtual_pin("REF16", "??21"));
    // The unknown part leaves GND and VCC in place of the "1" that REF16 put in p.clock just
    // before, so the failure path sets the fields itself.
    EXPECT_EQ(device_control_pins("NOSUCHPART", "1", p), CTL_NO_PART_CODE);
    EXPECT_EQ(p.clock, "GND");
    EXPECT_EQ(p.output_enable, "VCC");
}

// A register on each device: the clock (and enable, clear, preset) its pin
// number gives, or E4345 where the device has none for that pin.
TEST_F(Cnvsem, DefaultControlPinsFollowThePartCode)
{
    struct Case {
        const char *chip;
        const char *pin;
        bool ok;
        const char *clock, *clear, *oe;
    } cases[] = {
        {"KVT20", "12", true, "CK.INT", "GND", "VCC"},
        {"KVT20C", "12", true, "CK.INT", "GND", "VCC"},
        {"KVT20E", "12", true, "CK.INT", "GND", "OEDEF11.INT"},
        {"KVT24S", "15", true, "CLKDEF13.INT", "GND", "VCC"},
        {"KVT24S", "14", false, "", "", ""},
        {"KVT24X", "14", true, "CK.INT", "GND", "VCC"},
        {"KVT20N", "12", false, "", "", ""},
    };
    // Each chip gets a new run with a new log, so output() shows that chip's messages only.
    for (const Case &c : cases) {
        fresh_run();
        bool ok =
            netlists(design(c.chip, std::string("PIN 1 CK\nPIN 2 A\nPIN ") + c.pin + " Q REG\n", "Q := A\n"));
        EXPECT_EQ(ok, c.ok) << c.chip << " " << output();
        if (!c.ok) {
            EXPECT_NE(output().find("ERROR E4345-KVLSEM:  Register Q has no clock"), std::string::npos)
                << output();
            continue;
        }
        std::vector<std::string> in = ins("Q");
        // A register cell has five inputs. For example, KVT24S pin 15 takes its clock from
        // CLKDEF13.INT rather than CK.INT on pin 1.
        ASSERT_EQ(in.size(), 5u) << c.chip;
        EXPECT_EQ(in[1], c.clock) << c.chip;
        EXPECT_EQ(in[2], c.clear) << c.chip;
        EXPECT_EQ(in[3], c.clear) << c.chip;
        EXPECT_EQ(in[4], c.oe) << c.chip;
    }
}

TEST_F(Cnvsem, UnnumberedPinsWithoutADefaultAreE4344)
{
    // With no pin numbers there is no part-code default to find, so the clock input itself is
    // reported.
    EXPECT_FALSE(netlists(design("KVT20N", "PIN A\nPIN Q REG\n", "Q := A\n")));
    EXPECT_NE(output().find("ERROR E4344-KVLSEM:  No default for control input Q.CLKF"), std::string::npos)
        << output();
}

TEST_F(Cnvsem, ExpressionClocksGoThroughAClockBuffer)
{
    ASSERT_TRUE(netlists(design("KVT20", "PIN 1 CK\nPIN 2 A\nPIN 3 B\nPIN 12 Q REG\nPIN 13 R REG\n",
                                "Q := A\nQ.CLKF = A * B\nR := B\nR.CLKF = B\n")))
        << output();
    // A clock expression goes through its own buffer cell, named after the register's clock plus
    // CLKB. A single-signal clock, as on R, is wired straight to the register.
    EXPECT_EQ(ins("Q")[1], "Q.CLKB");
    EXPECT_EQ(primitive("Q.CLKB"), "CLKB");
    EXPECT_EQ(ins("R")[1], "R.CLKF");
}

// An active-low clock pin: the register's clock is a new equation, the
// complement of the pin's input signal.
TEST_F(Cnvsem, ActiveLowDedicatedClockPin)
{
    ASSERT_TRUE(netlists(design("KVT20", "PIN 1 /CK\nPIN 2 A\nPIN 12 Q REG\n", "Q := A\n"))) << output();
    EXPECT_EQ(ins("Q")[1], "Q.CLKF");
    DdbObject *clk = obj("Q.CLKF");
    ASSERT_NE(clk, nullptr);
    // Checked before back() is read, since back() on an empty list is undefined.
    ASSERT_FALSE(clk->children.empty());
    EXPECT_EQ(clk->children.back()->name, "@!CK.INT");
}

// Virtual input pins that nothing reads are dropped with their buffers;
// one that an equation reads stays.
TEST_F(Cnvsem, UnreadVirtualInputsAreDropped)
{
    ASSERT_TRUE(netlists(design("KVT20", "PIN 2 A\nPIN 30 V\nPIN 31 W\nPIN 12 X\n", "X = A * W\n")))
        << output();
    // V on pin 30 is read by nothing, so neither its buffer cell nor its @NINPUT declaration
    // remains. W is read by X, so it stays.
    EXPECT_EQ(cell("V.INT"), nullptr);
    EXPECT_NE(cell("W.INT"), nullptr);
    std::set<std::string> declared;
    for (DdbObject *d : obj("@NINPUT")->children)
        declared.insert(d->children.back()->name);
    EXPECT_EQ(declared, (std::set<std::string>{"A", "W"}));
}

// In the SIMULATION section a state name becomes its bits (its encoding in
// a condition), an active-low pin its level, a single-output cell's
// feedback name the cell's output.
TEST_F(Cnvsem, SimulationReferences)
{
    ASSERT_TRUE(netlists("Simulation\nCHIP T KVT20\n"
                         "PIN 1 CLK\nPIN 2 /A\nPIN 12 Q0 REG\nPIN 13 Q1 REG\nPIN 14 X\nPIN 15 B REG\n"
                         "STATE\nS0 = /Q0 * /Q1\nS1 = Q0 * Q1\nS0 := VCC -> S1\nS1 := VCC -> S0\n"
                         "EQUATIONS\nX = A\nB := A * B\nB.TRST = GND\n"
                         "SIMULATION\nVECTOR V := [A]\nSETF A\nPRLDF S1\n"
                         "WHILE S1 DO BEGIN CHECK B.FB X.FB END\n"))
        << output();
    std::vector<std::vector<std::string>> operands = sim_operands();
    // Five statements: VECTOR, SETF, PRLDF and WHILE, then the CHECK nested in the WHILE.
    ASSERT_EQ(operands.size(), 5u);
    EXPECT_EQ(operands[0], std::vector<std::string>{"A"}) << "VECTOR keeps the polarity";
    // SETF A on the active-low pin A refers to its level, "@!A", while VECTOR keeps "A".
    EXPECT_EQ(operands[1], std::vector<std::string>{"@!A"});
    EXPECT_EQ(operands[2], (std::vector<std::string>{"Q0", "Q1"}));
    EXPECT_EQ(operands[3], (std::vector<std::string>{"Q0", "Q1"}));
    EXPECT_EQ(operands[4], (std::vector<std::string>{"B", "X.FB"}))
        << "a buried register's feedback is its output";
}

// An active-low pin and its complement under one operator or statement
// each become the other in place: none is lost (A * /A stays false, A + /A
// true) and the order stands (A > /A, the trace file's columns). A state's
// bit (S1 = /Q0 on an active-low pin) is told apart from the signals mapped
// before it: the same signal again goes, its complement stays.
TEST_F(Cnvsem, SimulationReferencesToAPinAndItsComplement)
{
    using Ops = std::vector<std::string>;
    // Q0 sits on an active-low pin, and S1 is its complement, so each case mixes a pin and its
    // complement through a state.
    const std::string machine = "PIN 1 CLK\nPIN 12 /Q0 REG\nSTATE\nS0 = Q0\nS1 = /Q0\nS0 := B -> S1\n"
                                "S1 := B -> S0\n";
    struct Case {
        const char *statement;
        Ops operands;
    } const cases[] = {
        {"CHECK /Q0 S1", {"Q0"}},
        {"CHECK S1 /Q0", {"Q0"}},
        {"CHECK Q0 S1", {"@!Q0", "Q0"}},
        {"CHECK S1 Q0", {"Q0", "@!Q0"}},
        {"CHECK Q0 /Q0 S1", {"@!Q0", "Q0"}},
        {"TRACE_ON S0 X S1", {"@!Q0", "X", "Q0"}},
        {"IF A * /A THEN BEGIN SETF B END", {"@!A", "A"}},
        {"IF /A + A THEN BEGIN SETF B END", {"A", "@!A"}},
        {"WHILE A * X * /A DO BEGIN SETF B END", {"@!A", "X", "A"}},
        {"IF A > /A THEN BEGIN SETF B END", {"@!A", "A"}},
        {"IF /A :+: A THEN BEGIN SETF B END", {"A", "@!A"}},
        {"IF (A * /A) + /A THEN BEGIN SETF B END", {"A", "@!A", "A"}},
        {"TRACE_ON A X /A", {"@!A", "X", "A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        fresh_run();
        // Each statement is compiled in its own run, with Q0's clock given by an equation.
        ASSERT_TRUE(netlists(design("KVT20", "PIN 2 /A\nPIN 3 B\nPIN 14 X\n" + machine,
                                    std::string("Q0.CLKF = CLK\nX = A\nSIMULATION\n") + c.statement + "\n")))
            << output();
        std::vector<Ops> operands = sim_operands();
        ASSERT_FALSE(operands.empty());
        // Only the first statement is checked. For example, CHECK Q0 S1 maps Q0 to "@!Q0" and S1
        // to "Q0", the complement, so both stay. CHECK /Q0 S1 maps both to "Q0", so the second is
        // dropped.
        EXPECT_EQ(operands[0], c.operands);
    }
}

} // namespace
