// Tests of the NRM writer, the pin-assignment file and the design
// statistics. The writer's text is read back by the parser: a design
// written and read again writes the same text.
#include <gtest/gtest.h>

#include "ddb/nrmexp.h"
#include "nrm_util.h"
#include "nrmparse/pinfile.h"

namespace {

// Parses NRM text, writes the design back with nrm_text and compares the written text, or one
// section of it picked by section_of, with the expected text; channel_text captures what the
// pin-assignment and statistics writers send to a channel. SetUp resets the NRM world before each
// test, and TearDown empties the object store and the message channels after it, so no test sees
// the signals or messages of another.
class NrmWriter : public ::testing::Test {
protected:
    void SetUp() override { reset_nrm_world(); }
    void TearDown() override
    {
        ddbResetStore();
        msgchan_reset();
    }
};

TEST_F(NrmWriter, Sections)
{
    // The input's spacing is loose on purpose: the written form removes the blanks between
    // arguments, keeps empty arguments as adjacent commas, and leaves the call of M1 as written,
    // because only the parser runs here and no expansion.
    NrmResult r = parse_nrm("Header\n"
                            "OPTIONS: TURBO = ON\n"
                            "PART: `name=\"DESIGN\" P22V10\n"
                            "INPUTS: A@2 B\n"
                            "OUTPUTS: `note=\"out \\\"list\\\"\" Y@P12\n"
                            "NETWORK:\n"
                            "    A = INP(A)\n"
                            "    Y, Z = RORF (D, CLK, , , OE) `note=\"reg\"\n"
                            "    M1 (A, , B)\n"
                            "EQUATIONS:\n"
                            "    Y' = A * B + A' * C + B * C';\n"
                            "    W = A * (B + C) + D + E;\n"
                            "END$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    // Each section header is followed by two blanks and its attribute, if any; input names are
    // indented twelve columns with a trailing blank. Y' puts one product on each line, while W,
    // whose sum holds a parenthesised term, stays on a single line.
    EXPECT_EQ(nrm_text(r.root), "Header\n"
                                "OPTIONS:  \n"
                                "    TURBO = ON\n"
                                "\n"
                                "PART:   `name=\"DESIGN\"\n"
                                "    P22V10\n"
                                "\n"
                                "INPUTS:  \n"
                                "            A@2 B \n"
                                "\n"
                                "OUTPUTS:   `note=\"out \\\"list\\\"\"\n"
                                "            Y@P12 \n"
                                "\n"
                                "NETWORK:  \n"
                                "    A = INP (A)\n"
                                "    Y,Z = RORF (D,CLK,,,OE) `note=\"reg\"\n"
                                "    M1 (A,,B)\n"
                                "\n"
                                "EQUATIONS:  \n"
                                "    Y' = A * B\n"
                                "       + A' * C\n"
                                "       + B * C';\n"
                                "    W = A * (B + C) + D + E;\n"
                                "\n"
                                "END$\n"
                                "\n");
}

TEST_F(NrmWriter, NoOptionsAndNoRoot)
{
    NrmResult r = parse_nrm("PART: X\nINPUTS: A\nOUTPUTS: Y\nNETWORK:\nEND$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    // Only the first 16 characters are checked: with no OPTIONS in the input, PART is the first
    // section written.
    EXPECT_EQ(nrm_text(r.root).substr(0, 16), "PART:  \n    X\n\nI");
    EXPECT_EQ(nrm_text(nullptr), "");
}

TEST_F(NrmWriter, StatementsTheTableDoesNotHold)
{
    // The netlists are built directly in the store, bypassing the parser, each with one output Y,
    // a primitive and its input arguments.
    DdbObject *root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
    DdbObject *net = pl_new_node(root, "@NNET", DDB_NETWORK);
    auto netlist = [&](const char *type, std::vector<const char *> args) {
        DdbObject *n = pl_new_node(net, pl_unique_name(), DDB_NETLIST);
        DdbObject *lhs = pl_new_node(n, pl_unique_name(), DDB_LHS_PARAMS);
        pl_new_signal(pl_new_node(lhs, pl_unique_name(), DDB_ARGUMENT), "Y", 0);
        pl_new_primitive(n, type);
        DdbObject *rhs = pl_new_node(n, pl_unique_name(), DDB_RHS_PARAMS);
        for (const char *a : args)
            pl_new_signal(pl_new_node(rhs, pl_unique_name(), DDB_ARGUMENT), a, 0);
    };
    netlist("XPRIM", {"A", "B"});
    netlist("AND", {});
    // As the expectation shows, XPRIM's arguments are followed by a trailing comma, and AND with
    // no arguments is written with empty parentheses.
    EXPECT_EQ(section_of(nrm_text(root), "NETWORK:"), "NETWORK:  \n"
                                                      "    Y = XPRIM (A,B,)\n"
                                                      "    Y = AND ()\n");
}

TEST_F(NrmWriter, WrapsLongLines)
{
    std::string names;
    // Each " SIGNAL_n" adds 9 characters for n below 10, so six names on the twelve-column indent
    // fill 66 characters before the writer starts the next line.
    for (int i = 0; i < 12; ++i)
        names += " SIGNAL_" + std::to_string(i);
    NrmResult r =
        parse_nrm("PART: X\nINPUTS:" + names +
                  "\nOUTPUTS: Y\nNETWORK:\nEQUATIONS:\n"
                  "    Y = AAAAAAAAAAAAAAAAAAAA * BBBBBBBBBBBBBBBBBBBB * CCCCCCCCCCCCCCCCCCCC * DDDDDDDD;\n"
                  "END$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    std::string text = nrm_text(r.root);
    EXPECT_EQ(section_of(text, "INPUTS:"),
              "INPUTS:  \n"
              "            SIGNAL_0 SIGNAL_1 SIGNAL_2 SIGNAL_3 SIGNAL_4 SIGNAL_5 \n"
              "            SIGNAL_6 SIGNAL_7 SIGNAL_8 SIGNAL_9 SIGNAL_10 SIGNAL_11 \n");
    // The first equation line is 74 characters long, so the last product moves to a continuation
    // line with a deeper indent.
    EXPECT_EQ(section_of(text, "EQUATIONS:"),
              "EQUATIONS:  \n"
              "    Y = AAAAAAAAAAAAAAAAAAAA * BBBBBBBBBBBBBBBBBBBB * CCCCCCCCCCCCCCCCCCCC\n"
              "             * DDDDDDDD;\n");
}

// What the expander makes, written and read back, writes the same text:
// the names that hold the "@" of generated names are written readable.
TEST_F(NrmWriter, ExpandedDesignReadsBack)
{
    ScratchDir dir{"nrmwriter_"};
    std::string lib = dir.file("t.lib");
    // mkmlib builds the library from this definition; its three DEFAULT entries are empty, and N
    // is neither formal nor argument, so N becomes local to each instance.
    std::string src =
        dir.write("t.mac", "CELL (D, CLK, Q)\nDEFAULT: (, , )\nNETWORK:\n    Q = NORF (N, CLK, , )\n"
                           "EQUATIONS:\n    N = D * Q' + D' * Q;\nENDEF\n");
    ASSERT_EQ(run_program(builder_path("mkmlib"), {lib, src}).status, 0);
    // The second call leaves Q empty, so the resolver gives it a fresh signal of that instance in
    // place of an argument.
    NrmResult r = parse_nrm("PART: P22V10\nINPUTS: A@2 CLK@1\nOUTPUTS: Y@23\nNETWORK:\n"
                            "    A = INP(A)\n    CLK = INP(CLK)\n    CELL (A, CLK, Q1)\n    CELL (A, CLK, )\n"
                            "    Y = CONF(Q1, VCC)\nEND$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    ASSERT_TRUE(expand_nrm(r, lib)) << r.messages;
    std::string first = nrm_text(r.root);
    // The generated local names contain "@", but none of it may show in the written network.
    EXPECT_EQ(first.find('@', first.find("NETWORK:")), std::string::npos) << first;
    // The text is reread from scratch, so nothing of the first design can satisfy the lookups.
    reset_nrm_world();
    NrmResult again = parse_nrm(first);
    ASSERT_TRUE(again.ok) << again.messages << first;
    // The reread text holds no macro call, only the expanded primitives and equations.
    EXPECT_FALSE(again.macros);
    EXPECT_EQ(nrm_text(again.root), first);
    EXPECT_TRUE(check_nrm(again)) << again.messages;
}

TEST_F(NrmWriter, WrittenNamesAreTakenByNothingElse)
{
    NrmResult r =
        parse_nrm("PART: X\nINPUTS: A\nOUTPUTS: Y\nNETWORK:\nEQUATIONS:\n    M1._N1.T = A;\nEND$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    // A second equation output is added by hand whose name differs from the parsed one only in
    // "@"; its child A makes it "= A".
    pl_new_signal(ddbGetObj("@NEQU"), "M1.@N1.T", 0);
    pl_new_signal(ddbGetObj("M1.@N1.T"), "A", 0);
    std::string eqs = section_of(nrm_text(r.root), "EQUATIONS:");
    // Written readable, it would collide with M1._N1.T, so it receives the suffix _1.
    EXPECT_EQ(eqs, "EQUATIONS:  \n"
                   "    M1._N1.T = A;\n"
                   "    M1._N1.T_1 = A;\n");
}

TEST_F(NrmWriter, PinAssignments)
{
    NrmResult r = parse_nrm("PART: X\nINPUTS: A@2 B\nOUTPUTS: Y@19 lower@18\nNETWORK:\nEND$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    // With the flag false, names are written as they are; B, which has no pin, is left out.
    EXPECT_EQ(channel_text([&](SteeringVector ch) { write_pin_assignments(r.root, ch, false); }),
              "A, 2, INPUTS;\nY, 19, OUTPUTS;\nlower, 18, OUTPUTS;\n");
    // With the flag true, the lower-case name is written in the changed form shown.
    EXPECT_EQ(channel_text([&](SteeringVector ch) { write_pin_assignments(r.root, ch, true); }),
              "A, 2, INPUTS;\nY, 19, OUTPUTS;\nQX_L_O_W_E_R, 18, OUTPUTS;\n");
}

TEST_F(NrmWriter, Statistics)
{
    NrmResult r =
        parse_nrm("PART: X\nINPUTS: A B\nOUTPUTS: Y\nNETWORK:\nEQUATIONS:\n    Y = A * B' + A' * B;\nEND$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    // A and A' count once among the signals, their parents together: A
    // and B have three (the ioname and one product each of A and A'), Y two.
    EXPECT_EQ(count_nodes(DDB_NODE), 3);
    // The two products and the sum make three operators, each with one parent and two children.
    EXPECT_EQ(count_nodes(DDB_OPERATOR), 3);
    // The average of 2.7 is (3 + 3 + 2) / 3; for children, one child among three signals gives
    // 0.3.
    EXPECT_EQ(channel_text([](SteeringVector ch) { equation_statistics(ch); }),
              "\n\nEquation node statistics:\n"
              "Operators (3)\n"
              "    max parents = 1\n"
              "    min parents = 1\n"
              "    average number of parents = 1.0\n"
              "\n"
              "    max children = 2\n"
              "    min children = 2\n"
              "    average number of children = 2.0\n"
              "\n"
              "Signal names (3)\n"
              "    max parents = 3\n"
              "    min parents = 2\n"
              "    average number of parents = 2.7\n"
              "\n"
              "    max children = 1\n"
              "    min children = 0\n"
              "    average number of children = 0.3\n"
              "\n");
}

} // namespace
