// Tests of the NRM semantics: the conversion of gates, buried outputs and
// empty control inputs, the design checks (one case per rule), the merge of
// output cells and the J-K and S-R emulation.
#include <gtest/gtest.h>

#include "nrm_util.h"

namespace {

// Same per-test reset as the parser fixture, plus run(), which keeps its result in r for the test
// to check.
class NrmSem : public ::testing::Test {
protected:
    void SetUp() override { reset_nrm_world(); }
    void TearDown() override
    {
        ddbResetStore();
        msgchan_reset();
    }
    // Parses a design of the given sections and runs the conversion and
    // the checks; gives the NRM text of the result (the converted design
    // also when a check failed).
    std::string run(const std::string &sections, bool compress = true)
    {
        // The design always declares inputs A, B, C, CLK and outputs Y and O on a P22V10; callers
        // give the sections in between.
        r = parse_nrm("PART: P22V10\nINPUTS: A@2 B@3 C@4 CLK@1\nOUTPUTS: Y@23 O@22\n" + sections + "END$\n");
        EXPECT_TRUE(r.ok) << r.messages;
        DdbObject *root = r.root;
        // with_log replaces r.ok with the checks' result and appends their messages to those of
        // the parse.
        with_log(r, [&](SteeringVector) {
            bool cnv = nrm_cnvsem(root);
            // nrmsem can clear the pointer it gets (see DeclarationRules), so it gets a copy and
            // root keeps pointing at the converted design for nrm_text.
            DdbObject *checked = root;
            bool sem = nrmsem(checked, compress);
            if (sem)
                emulate_jk_sr(root);
            // cnv is stored first, so nrmsem runs even when the conversion failed, and both must
            // pass.
            return cnv && sem;
        });
        return nrm_text(root);
    }
    NrmResult r;
};

// Every declared input passes through an INP buffer; tests add their statements after these.
const std::string INPUTS = "NETWORK:\n    A = INP(A)\n    B = INP(B)\n    C = INP(C)\n    CLK = INP(CLK)\n";

TEST_F(NrmSem, GatesBecomeEquations)
{
    // NAND(A, B) becomes A' + B', NOR becomes A' * B' and XOR(A, B) becomes A * B' + A' * B; each
    // further product is written on its own line starting with "+".
    std::string text = run(INPUTS + "    Y = CONF(G1, VCC)\n    O = CONF(G6, VCC)\n"
                                    "    G1 = AND(A, B, C)\n    G2 = NOT(A)\n    G3 = NAND(A, B)\n"
                                    "    G4 = NOR(A, B)\n    G5 = XOR(A, B)\n    G6 = OR(G2, G3, G4, G5)\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(section_of(text, "EQUATIONS:"), "EQUATIONS:  \n"
                                              "    G1 = A * B * C;\n"
                                              "    G2 = A';\n"
                                              "    G3 = A'\n"
                                              "       + B';\n"
                                              "    G4 = A' * B';\n"
                                              "    G5 = A * B'\n"
                                              "       + A' * B;\n"
                                              "    G6 = G2\n"
                                              "       + G3\n"
                                              "       + G4\n"
                                              "       + G5;\n");
    EXPECT_EQ(text.find("= AND"), std::string::npos) << text;
}

TEST_F(NrmSem, AGateThatDoesNotFitStopsTheConversion)
{
    // AND() has no operand, so conversion fails; G2 = NOT(A) after it also stays a primitive,
    // showing the conversion stops there.
    std::string text = run(INPUTS + "    Y = CONF(G1, VCC)\n    G1 = AND()\n    G2 = NOT(A)\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(text.find("G1 = AND ()"), std::string::npos) << text;
    EXPECT_NE(text.find("G2 = NOT (A)"), std::string::npos) << text;
}

TEST_F(NrmSem, BuriedOutputsAndControlDefaults)
{
    // Without compression Q stays its own cell; being driven but not declared, it gets a pinless
    // entry after Y@23 O@22.
    std::string text = run(INPUTS + "    Q = NORF(A, CLK, , )\n    Y = CONF(Q, )\n", false);
    EXPECT_TRUE(r.ok) << r.messages;
    // Q gets a pinless OUTPUTS entry; its empty reset and set are GND and
    // the CONF's empty output enable is VCC.
    EXPECT_EQ(section_of(text, "OUTPUTS:"), "OUTPUTS:  \n"
                                            "            Y@23 O@22 Q \n");
    EXPECT_NE(text.find("    Q = NORF (A,CLK,GND,GND)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Y = CONF (Q,VCC)\n"), std::string::npos) << text;
}

TEST_F(NrmSem, AClockHasNoDefault)
{
    // NORF with no clock fails with E4402, unlike the empty reset and set that default to GND.
    run(INPUTS + "    Q = NORF(A, , , )\n    Y = CONF(Q, VCC)\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.messages.find("ERROR E4402-NRMSEM:  Primitive NORF: an empty input has no default.\n"),
              std::string::npos)
        << r.messages;
}

TEST_F(NrmSem, OutputCellsMerge)
{
    // The register Q reads A on CLK and is read only by Y's CONF, whose enable is B.
    const std::string net = INPUTS + "    Q = NORF(A, CLK, , )\n    Y = CONF(Q, B)\n    O = CONF(C, VCC)\n";
    std::string text = run(net);
    EXPECT_TRUE(r.ok) << r.messages;
    // With compression the two cells become "Y,Q = RORF (A,CLK,GND,GND,B)": the CONF's enable B is
    // the fifth argument, no "CONF (Q" remains and Q loses its OUTPUTS entry.
    EXPECT_NE(text.find("    Y,Q = RORF (A,CLK,GND,GND,B)\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("CONF (Q"), std::string::npos) << text;
    EXPECT_EQ(section_of(text, "OUTPUTS:"), "OUTPUTS:  \n"
                                            "            Y@23 O@22 \n");
    // Without compression both stay.
    reset_nrm_world();
    text = run(net, false);
    EXPECT_NE(text.find("    Q = NORF (A,CLK,GND,GND)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    Y = CONF (Q,B)\n"), std::string::npos) << text;
}

TEST_F(NrmSem, EmulationOfJkAndSr)
{
    std::string text =
        run(INPUTS + "    Y, QF = JOJF(A, CLK, B, , , VCC)\n    O, SF = SOSF(B, CLK, C, , , VCC)\n");
    EXPECT_TRUE(r.ok) << r.messages;
    std::string eqs = section_of(text, "EQUATIONS:");
    // D = J * Q' + K' * Q and T = J * Q' + K * Q from the feedback output;
    // both written as comments, and as comments among the arguments.
    EXPECT_NE(eqs.find("%    d.JK.N_N"), std::string::npos) << eqs;
    EXPECT_NE(eqs.find(" = A * QF'    %\n%               + B' * QF;    %\n"), std::string::npos) << eqs;
    EXPECT_NE(eqs.find(" = A * QF'    %\n%               + B * QF;    %\n"), std::string::npos) << eqs;
    EXPECT_NE(eqs.find(" = B * SF'    %\n%               + C' * SF;    %\n"), std::string::npos) << eqs;
    // The primitive line keeps JOJF with its empty arguments filled with GND, and the comment of
    // the emulation follows the arguments.
    EXPECT_NE(text.find("    Y,QF = JOJF (A,CLK,B,GND,GND,VCC  % d.JK.N_N"), std::string::npos) << text;
}

TEST_F(NrmSem, Rom)
{
    // Each case gives the ROM's attributes, its input count, the expected ERROR lines (empty to
    // pass) and its output count. The word=4 cases use four outputs, while word=2 with one output
    // fails the output count. With word=4, load 15 is taken and 16 is wider than the word; "1 2"
    // is two values where len=3 needs three.
    struct Case {
        const char *attrs;
        int inputs;
        const char *message; // empty: passes
        int outputs = 1;
    } cases[] = {
        {"`word=1 `len=8", 4, ""},
        {"`word=1 `len=5", 3, ""},
        {"`word=1 `len=8", 3, "ERROR E4385-NRMSEM:  Primitive ROM has the wrong number of inputs.\n"},
        {"`word=2 `len=2", 2, "ERROR E4384-NRMSEM:  Primitive ROM has the wrong number of outputs.\n"},
        {"`word=4 `len=3 `load=1,15,16", 2,
         "ERROR E4393-NRMSEM:  ROM: load value 16 is negative or wider than the "
         "word.\n",
         4},
        {"`word=4 `len=3 `load=\"1 2\"", 2, "ERROR E4401-NRMSEM:  ROM: load 1 2 does not hold len values.\n",
         4},
        {"`word=4 `len=3 `load=1,x,3", 2, "ERROR E4400-NRMSEM:  ROM: load value x is not a number.\n", 4},
        // Without a usable word the ROM expects no output: its one output
        // is then one too many.
        {"`len=3", 2,
         "ERROR E4399-NRMSEM:  ROM: word attribute missing.\n"
         "ERROR E4384-NRMSEM:  Primitive ROM has the wrong number of outputs.\n"},
        {"`word=0x1 `len=0", 0, "ERROR E4394-NRMSEM:  ROM: len 0 must be above 0.\n"},
        {"`word=z `len=1", 1,
         "ERROR E4397-NRMSEM:  ROM: word z is not a number.\n"
         "ERROR E4384-NRMSEM:  Primitive ROM has the wrong number of outputs.\n"},
    };
    for (const Case &c : cases) {
        reset_nrm_world();
        // For 4 inputs args becomes "A,B,B,B"; for 0 it stays empty, giving "ROM()".
        std::string args = c.inputs ? "A" : "";
        for (int i = 1; i < c.inputs; ++i)
            args += ",B";
        // For 4 outputs the left side becomes "R,R1,R2,R3".
        std::string outs = "R";
        for (int i = 1; i < c.outputs; ++i)
            outs += ",R" + std::to_string(i);
        run(INPUTS + "    Y = CONF(R, VCC)\n    " + outs + " = ROM(" + args + ") " + c.attrs + "\n");
        std::string errors;
        // Only ERROR lines are collected, so warnings and INFO lines do not count; each pass
        // copies from "ERROR" through its newline and searches on from that newline.
        for (size_t at = 0; (at = r.messages.find("ERROR", at)) != std::string::npos;
             at = r.messages.find('\n', at))
            errors += r.messages.substr(at, r.messages.find('\n', at) + 1 - at);
        EXPECT_EQ(errors, c.message) << c.attrs << " " << c.inputs;
    }
}

// One design per rule of the checks, with the message it must give.
TEST_F(NrmSem, SignalRules)
{
    // A primitive with a great many arguments, all one signal: checked in
    // one pass over its argument list.
    std::string many = "    Z = NORF(A";
    // The NORF call gets 20001 arguments, all A, and must still yield one wrong-count message.
    for (int i = 0; i < 20000; ++i)
        many += ", A";
    many += ")\n";
    struct Case {
        const char *sections;
        const char *message;
    } cases[] = {
        {"EQUATIONS:\n    YI = A;\n    YI = B;\n",
         "ERROR E4380-NRMSEM:  Signal YI has more than one driver.\n"},
        {"EQUATIONS:\n    YI = A * U;\n",
         "ERROR E4381-NRMSEM:  Signal U is used in an equation but never driven.\n"},
        {"    Z = NORF(U, CLK, , )\n",
         "ERROR E4382-NRMSEM:  Signal U feeds logic but is neither driven nor declared as input.\n"},
        {"    Z = NORF(IN, CLK, , )\n",
         "ERROR E4392-NRMSEM:  Input IN is used by logic without an input buffer.\n"
         "ERROR E4383-NRMSEM:  Input IN feeds primitive NORF directly; it needs an input buffer.\n"},
        {"    Z = NORF(A, CLK, , , B)\n",
         "ERROR E4385-NRMSEM:  Primitive NORF has the wrong number of inputs.\n"},
        {many.c_str(), "ERROR E4385-NRMSEM:  Primitive NORF has the wrong number of inputs.\n"},
        {"    Z, W = NORF(A, CLK, , )\n",
         "ERROR E4384-NRMSEM:  Primitive NORF has the wrong number of outputs.\n"},
        {"    Z = INP(U)\n",
         "ERROR E4387-NRMSEM:  Signal U at the pin of primitive INP is not declared as input.\n"},
        {"EQUATIONS:\n    YI = A * YI;\n", "ERROR E4388-NRMSEM:  Equation YI uses itself.\n"},
        {"EQUATIONS:\n    YI = A * V;\n    V = B * YI';\n",
         "ERROR E4388-NRMSEM:  Equation YI uses itself.\nERROR E4388-NRMSEM:  Equation V uses itself.\n"},
        {"EQUATIONS:\n    YI = A;\n    O = A;\n",
         "ERROR E4391-NRMSEM:  Equation O is declared as output but is not the output of a primitive.\n"},
        {"    /OE = INP(OE)\n    Z = NORF(/OE, CLK, , )\n",
         "ERROR E4403-NRMSEM:  Signal name /OE is not a legal name at primitive INP.\n"
         "ERROR E4403-NRMSEM:  Signal name /OE is not a legal name at primitive NORF.\n"},
    };
    for (const Case &c : cases) {
        reset_nrm_world();
        // Y always reads YI; cases not starting with EQUATIONS: get "YI = A;" after them, so YI is
        // driven only once.
        std::string sections = INPUTS + "    Y = CONF(YI, VCC)\n" + c.sections;
        if (!std::string_view(c.sections).starts_with("EQUATIONS:"))
            sections += "EQUATIONS:\n    YI = A;\n";
        // IN and OE are declared but have no INP in INPUTS, for the cases that use them
        // unbuffered.
        r = parse_nrm("PART: P22V10\nINPUTS: A@2 B@3 C@4 CLK@1 IN@5 OE@6\nOUTPUTS: Y@23 O@22\n" + sections +
                      "END$\n");
        // Each design must parse, so the rule is found by the checks alone.
        ASSERT_TRUE(r.ok) << c.sections << r.messages;
        DdbObject *root = r.root;
        with_log(r, [&](SteeringVector) {
            // The conversion's result is not used; r.ok comes only from nrmsem.
            nrm_cnvsem(root);
            return nrmsem(root, true);
        });
        EXPECT_FALSE(r.ok) << c.sections;
        std::string errors;
        for (size_t at = 0; (at = r.messages.find("ERROR", at)) != std::string::npos;
             at = r.messages.find('\n', at))
            errors += r.messages.substr(at, r.messages.find('\n', at) + 1 - at);
        EXPECT_EQ(errors, c.message) << c.sections << r.messages;
    }
}

TEST_F(NrmSem, DeclarationRules)
{
    // Each case repeats one name in INPUTS or in OUTPUTS.
    struct Case {
        const char *declarations;
        const char *network;
        const char *message;
    } cases[] = {
        {"INPUTS: A@2 A@3\nOUTPUTS: Y@23\n", "    A = INP(A)\n",
         "ERROR E4389-NRMSEM:  Signal A is declared more than once, as input.\n"},
        {"INPUTS: A@2\nOUTPUTS: Y@23 Y@22\n", "    A = INP(A)\n",
         "ERROR E4390-NRMSEM:  Signal Y is declared more than once as output.\n"},
    };
    for (const Case &c : cases) {
        reset_nrm_world();
        r = parse_nrm(std::string("PART: P22V10\n") + c.declarations + "NETWORK:\n" + c.network +
                      "    Y = CONF(A, VCC)\nEND$\n");
        ASSERT_TRUE(r.ok) << r.messages;
        DdbObject *root = r.root;
        with_log(r, [&](SteeringVector) {
            nrm_cnvsem(root);
            return nrmsem(root, true);
        });
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.messages.find(c.message), std::string::npos) << r.messages;
        // After a declaration error nrmsem leaves the caller's root pointer null.
        EXPECT_EQ(root, nullptr);
    }
    // A device the parts database does not know, and bad options.
    reset_nrm_world();
    r = parse_nrm("OPTIONS: TURBO = MAYBE, COLOUR = RED\nPART: NOSUCHPART\nINPUTS: A@2\nOUTPUTS: Y@23\n"
                  "NETWORK:\n    A = INP(A)\n    Y = CONF(A, VCC)\nEND$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    DdbObject *root = r.root;
    // Only nrmsem runs here; it reports the unknown device first, then the bad TURBO value and the
    // unknown option in source order.
    with_log(r, [&](SteeringVector) { return nrmsem(root, true); });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(r.messages, "ERROR E4404-NRMSEM:  Unknown device NOSUCHPART.\n"
                          "ERROR E4405-NRMSEM:  Invalid option value MAYBE.\n"
                          "ERROR E4406-NRMSEM:  Unknown option COLOUR.\n");
}

TEST_F(NrmSem, UnreadLogicIsAWarning)
{
    // U is driven but never read, and CLK is buffered by INP but unused; both give warning 4380,
    // yet r.ok stays true.
    run(INPUTS + "    Y = CONF(YI, VCC)\nEQUATIONS:\n    YI = A * B * C;\n    U = A;\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_NE(r.messages.find("WARNING 4380-NRMSEM:  Signal U is driven but nothing reads it.\n"),
              std::string::npos)
        << r.messages;
    EXPECT_NE(r.messages.find("WARNING 4380-NRMSEM:  Signal CLK is driven but nothing reads it.\n"),
              std::string::npos)
        << r.messages;
}

} // namespace
