// Tests of the NRM token layer and parser: the objects that each section
// and statement becomes, shown as parse-tree listings, and the messages of
// the cases the language singles out.
#include <gtest/gtest.h>

#include "nrm_util.h"

namespace {

// Every test starts from a new run and clears the object store and message channels afterwards, so
// names like "@NNET" or "@NHDR" looked up by one test never find objects left by another.
class NrmParse : public ::testing::Test {
protected:
    void SetUp() override { reset_nrm_world(); }
    void TearDown() override
    {
        ddbResetStore();
        msgchan_reset();
    }
};

const std::string DECLS = "PART: P22V10\nINPUTS: A@2 B@3\nOUTPUTS: Y@23\n";

TEST_F(NrmParse, DeclarationsAndNetwork)
{
    // The source packs the cases the listing checks: a header line before OPTIONS, an attribute
    // between two options, a device name with a speed suffix, an input without a pin, a register
    // call with two empty arguments and a call to M1, which is not a primitive.
    NrmResult r = parse_nrm("Header line\n"
                            "OPTIONS: TURBO = ON, `note=\"first\" SECURITY = OFF\n"
                            "PART: `name=\"DESIGN\" P22V10-15\n"
                            "INPUTS: A@2, B@3 C\n"
                            "OUTPUTS: Y@23\n"
                            "NETWORK:\n"
                            "    A = INP(A)\n"
                            "    Y, Z = RORF (D, CLK, , , OE); `note=\"reg\"\n"
                            "    M1 (A, , B)\n"
                            "END$\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // macros is expected to be set because the network holds the call to M1.
    EXPECT_TRUE(r.macros);
    EXPECT_EQ(r.messages, "");
    // The attribute `note="first" ends up on the option after it (SECURITY), not on TURBO, and
    // input C, written without "@pin", is listed with ioname "(null)".
    EXPECT_EQ(tree_of("@NDEC"), "declaration -- \n"
                                "    options -- TURBO = ON\n"
                                "    options -- SECURITY = OFF note=\"first\"\n"
                                "    part -- P22V10-15 name=\"DESIGN\"\n"
                                "    input -- \n"
                                "        ioname -- 2\n"
                                "            node -- A\n"
                                "        ioname -- 3\n"
                                "            node -- B\n"
                                "        ioname -- (null)\n"
                                "            node -- C\n"
                                "    output -- \n"
                                "        ioname -- 23\n"
                                "            node -- Y\n");
    // The network listing is only searched with find, so its other statements and their order do
    // not affect the result.
    std::string net = tree_of("@NNET");
    // The two empty arguments of the primitive RORF hold the node "@PRMDEF", while the empty
    // argument of the macro call below holds "@MACDEF".
    EXPECT_NE(net.find("        primitive -- RORF note=\"reg\"\n"
                       "        RHS parameters -- \n"
                       "            argument -- \n"
                       "                node -- D\n"
                       "            argument -- \n"
                       "                node -- CLK\n"
                       "            argument -- \n"
                       "                node -- @PRMDEF\n"
                       "            argument -- \n"
                       "                node -- @PRMDEF\n"
                       "            argument -- \n"
                       "                node -- OE\n"),
              std::string::npos)
        << net;
    // The macro call keeps only its primitive (named after the macro) and
    // its arguments; the empty one holds "@MACDEF".
    EXPECT_NE(net.find("    netlist -- \n"
                       "        primitive -- M1\n"
                       "        RHS parameters -- \n"
                       "            argument -- \n"
                       "                node -- A\n"
                       "            argument -- \n"
                       "                node -- @MACDEF\n"
                       "            argument -- \n"
                       "                node -- B\n"),
              std::string::npos)
        << net;
}

TEST_F(NrmParse, HeaderText)
{
    // Each case is the text before PART and the header the parser must keep. Blank lines alone
    // give no @NHDR; in "A * B" the "*" is dropped with warning 4300, leaving "A  B" with two
    // spaces; an indented PART still ends the header; and a lower-case "part:" is kept as header
    // text.
    struct Case {
        std::string source;
        const char *header; // null: no header object
        const char *messages;
    } cases[] = {
        {"PART: X\n", nullptr, ""},
        {"  \n\t\n\nPART: X\n", nullptr, ""},
        {"A * B\nPART: X\n", "A  B\n", "WARNING 4300-NRMTODDB:  Line 1: \"*\" removed from the header.\n"},
        {"% note % about it\n  PART: X\n", "% note % about it\n", ""},
        {"part: lower case\nPART: X\n", "part: lower case\n", ""},
    };
    for (const Case &c : cases) {
        reset_nrm_world();
        // Every case gets the same minimal rest of a design, so only the header text differs
        // between them.
        NrmResult r = parse_nrm(c.source + "INPUTS: A\nOUTPUTS: Y\nNETWORK:\nEND$\n");
        EXPECT_TRUE(r.ok) << c.source << r.messages;
        EXPECT_EQ(r.messages, c.messages) << c.source;
        DdbObject *hdr = ddbGetObj("@NHDR");
        if (!c.header) {
            EXPECT_EQ(hdr, nullptr) << c.source;
        } else {
            ASSERT_NE(hdr, nullptr) << c.source;
            EXPECT_EQ(ddbSpec<DdbHeaderSpec>(hdr)->text, c.header) << c.source;
        }
    }
}

TEST_F(NrmParse, NamesDependOnTheSection)
{
    // In NETWORK "/OE" and "A-B" are read as whole names; in EQUATIONS "/" negates the name after
    // it and "-" is a token of its own, so the equation fails at "-".
    NrmResult r = parse_nrm(DECLS + "NETWORK:\n    /OE = INP(OE)\n    A-B = AND(A, /OE)\n"
                                    "% a comment, dropped %\n"
                                    "EQUATIONS:\n    Y = /OE * A - B;\nEND$\n");
    // In the equations "-" stands alone, so the equation fails at it.
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.messages.find("ERROR E4308-NRMTODDB:"), std::string::npos) << r.messages;
    // The network statements are still built although the equation after them failed.
    std::string net = tree_of("@NNET");
    EXPECT_NE(net.find("node -- /OE\n"), std::string::npos) << net;
    EXPECT_NE(net.find("node -- A-B\n"), std::string::npos) << net;
    reset_nrm_world();
    // Without the "-" the same "/OE" parses in an equation and is listed as the complemented node
    // OE'; the single product is still placed under an OR.
    r = parse_nrm(DECLS + "NETWORK:\nEQUATIONS:\n    Y = /OE * A;\nEND$\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(tree_of("@NEQU"), "equation -- \n"
                                "    node -- Y\n"
                                "        operator -- OR\n"
                                "            operator -- AND\n"
                                "                node -- OE'\n"
                                "                node -- A\n");
}

TEST_F(NrmParse, EquationForms)
{
    // The three equations use the negation forms ' after an operand or group and "!" before a
    // name, and "#" and "&" as OR and AND.
    NrmResult r = parse_nrm(DECLS + "NETWORK:\nEQUATIONS:\n"
                                    "    Y = A * (B + C)';\n"
                                    "    !Z = A # B & C;\n"
                                    "    W' = A';\nEND$\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // multilevel is expected for this text, which holds the complemented sum (B + C)' inside a
    // product. In Z = A # B & C the term A has one operand, so its AND is removed and A follows
    // the AND of B and C.
    EXPECT_TRUE(r.multilevel);
    // Operators of one operand are removed; the operand that takes the
    // place of one comes last among its new siblings.
    EXPECT_EQ(tree_of("@NEQU"), "equation -- \n"
                                "    node -- Y\n"
                                "        operator -- OR\n"
                                "            operator -- AND\n"
                                "                node -- A\n"
                                "                operator -- OR ~\n"
                                "                    node -- B\n"
                                "                    node -- C\n"
                                "    node -- Z'\n"
                                "        operator -- OR\n"
                                "            operator -- AND\n"
                                "                node -- B\n"
                                "                node -- C\n"
                                "            node -- A\n"
                                "    node -- W'\n"
                                "        operator -- OR\n"
                                "            node -- A'\n");
}

TEST_F(NrmParse, AProductMustEndOnce)
{
    // "Y = A B C;" is the sixth source line; after A the parser needs an operator or ";", finds B
    // and reports there.
    NrmResult r = parse_nrm(DECLS + "NETWORK:\nEQUATIONS:\n    Y = A B C;\n    Z = A;\nEND$\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, "ERROR E4308-NRMTODDB:  Expression missing or not ended on line 6 at \"B\".\n");
    // The next equation is read again after the failed one.
    EXPECT_NE(tree_of("@NEQU").find("node -- Z"), std::string::npos);
}

TEST_F(NrmParse, NestingHasALimit)
{
    std::string deep(100, '('), close(100, ')');
    NrmResult r = parse_nrm(DECLS + "NETWORK:\nEQUATIONS:\n    Y = " + deep + "A" + close +
                            ";\n    Z = " + deep + "(A" + close + ");\n    W = A;\nEND$\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages,
              "ERROR E4342-NRMTODDB:  Parentheses or blocks nested too deeply on line 7 at \"(\".\n");
    // W, after the failed Z, is still in the equations.
    EXPECT_NE(tree_of("@NEQU").find("node -- W"), std::string::npos);
}

TEST_F(NrmParse, TruthTables)
{
    // Rows where an output is 1 become products ORed together, and an x drops its input: rows "1
    // 1" and "0 x" give Y = A * B + A', Z' is never 1 and becomes GND, W = A' from the table
    // headed A', and V = VCC from the all-x row. The first table's note attribute goes to each of
    // its outputs.
    NrmResult r = parse_nrm(DECLS + "NETWORK:\n"
                                    "T_TAB: `note=\"table\"\n A B : Y Z' ;\n"
                                    " 1 1 : 1 0 ;\n 0 x : 1 0 ;\n"
                                    "T_TAB:\n A' : W ;\n 1 : 1 ;\n"
                                    "T_TAB:\n A : V ;\n x : 1 ;\n"
                                    "END$\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(tree_of("@NEQU"), "equation -- \n"
                                "    node -- Y note=\"table\"\n"
                                "        operator -- OR\n"
                                "            operator -- AND\n"
                                "                node -- A\n"
                                "                node -- B\n"
                                "            node -- A'\n"
                                "    node -- Z' note=\"table\"\n"
                                "        node -- GND\n"
                                "    node -- W\n"
                                "        node -- A'\n"
                                "    node -- V\n"
                                "        node -- VCC\n");
    // Only the equations in @NEQU remain of the tables; no object named "@t_tab_1" is in the
    // store.
    EXPECT_EQ(ddbGetObj("@t_tab_1"), nullptr);
}

TEST_F(NrmParse, TruthTableErrors)
{
    struct Case {
        const char *table;
        const char *message;
    } cases[] = {
        {" A B Y ;\n", "ERROR E4317-NRMTODDB:  \":\" missing in truth table on line 6 at \";\".\n"},
        {" A : ;\n",
         "ERROR E4319-NRMTODDB:  Output name missing in the truth table header on line 6 at \";\".\n"},
        {" A : Y\n 1 : 1 ;\n", "ERROR E4316-NRMTODDB:  \";\" missing on line 7 at \":\".\n"},
        {" A : Y ;\n 1 0 : 1 ;\n",
         "ERROR E4320-NRMTODDB:  Truth table row with the wrong number of values on line 7 at \";\".\n"},
        {" A : Y ;\n 2 : 1 ;\n",
         "ERROR E4321-NRMTODDB:  Truth table value must be 0, 1 or X on line 7 at \"2\".\n"},
        {" A : Y ;\n 1 1 ;\n", "ERROR E4317-NRMTODDB:  \":\" missing in truth table on line 7 at \";\".\n"},
    };
    for (const Case &c : cases) {
        reset_nrm_world();
        NrmResult r = parse_nrm(DECLS + "NETWORK:\nT_TAB:\n" + c.table + "END$\n");
        EXPECT_FALSE(r.ok) << c.table;
        // Only the first message line is compared, since a failed table may report more; with no
        // newline at all, find returns npos and npos + 1 wraps to 0, giving an empty string.
        EXPECT_EQ(r.messages.substr(0, r.messages.find('\n') + 1), c.message) << c.table;
    }
    // A row without its ";" fails the table, and says so.
    reset_nrm_world();
    NrmResult r = parse_nrm(DECLS + "NETWORK:\nT_TAB:\n A : Y ;\n 1 : 1\nEND$\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, "ERROR E4316-NRMTODDB:  \";\" missing on line 8 at \"END$\".\n");
}

TEST_F(NrmParse, TurboDefault)
{
    // The third argument sets TURBO when the source has none: "ON" adds nothing to the
    // declarations, even though an OPTIONS section exists, while "OFF" prints an INFO line and
    // adds "TURBO = OFF".
    NrmResult r = parse_nrm("OPTIONS: MISER = ON\n" + DECLS + "NETWORK:\nEND$\n", nullptr, "ON");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(tree_of("@NDEC").find("TURBO"), std::string::npos);
    reset_nrm_world();
    r = parse_nrm(DECLS + "NETWORK:\nEND$\n", nullptr, "OFF");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(r.messages, "INFO NRMTODDB:  TURBO option set to OFF from the command line.\n");
    EXPECT_NE(tree_of("@NDEC").find("options -- TURBO = OFF\n"), std::string::npos);
}

TEST_F(NrmParse, LineDirective)
{
    NrmResult r = parse_nrm(DECLS + "NETWORK:\n%LINE 120%\n    Y = ZZZ(A)\n    Z = AND(A B)\nEND$\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, "ERROR E4306-NRMTODDB:  Unknown primitive type on line 120 at \"ZZZ\".\n"
                          "ERROR E4318-NRMTODDB:  \",\" expected on line 120 at \"B\".\n");
}

TEST_F(NrmParse, SectionsOutOfOrder)
{
    NrmResult r = parse_nrm("NETWORK:\n    A = INP(A)\nPART: X\nINPUTS: A\nOUTPUTS: Y\nEND$\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages,
              "ERROR E4327-NRMTODDB:  PART section missing on line 1 at \"NETWORK\".\n"
              "ERROR E4324-NRMTODDB:  INPUTS section missing on line 1 at \"NETWORK\".\n"
              "ERROR E4325-NRMTODDB:  OUTPUTS section missing on line 1 at \"NETWORK\".\n"
              "ERROR E4312-NRMTODDB:  Section label after the last section on line 3 at \"PART\".\n"
              "ERROR E4312-NRMTODDB:  Section label after the last section on line 4 at \"INPUTS\".\n"
              "ERROR E4312-NRMTODDB:  Section label after the last section on line 5 at \"OUTPUTS\".\n");
}

TEST_F(NrmParse, EndOfTheDesign)
{
    // Here END$ follows a statement on its line, and the parse fails with E4310.
    NrmResult r = parse_nrm(DECLS + "NETWORK:\n    A = INP(A) END$\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.messages.find("ERROR E4310-NRMTODDB:  END$ missing"), std::string::npos) << r.messages;
    // Nothing after END$ is read.
    reset_nrm_world();
    // After END$ an open parenthesis and an unclosed quote do not affect the result.
    r = parse_nrm(DECLS + "NETWORK:\nEND$ and ( anything \"\n");
    EXPECT_TRUE(r.ok) << r.messages;
}

TEST_F(NrmParse, Attributes)
{
    // The note value uses \" escapes and a line break inside its quotes; `len=8 has an unquoted
    // value that is still stored as the text "8".
    NrmResult r =
        parse_nrm(DECLS + "NETWORK:\n    Y = INP(A) `note=\"a \\\"quoted\\\"\nline\" `len=8\nEND$\n");
    EXPECT_TRUE(r.ok) << r.messages;
    DdbObject *net = ddbGetObj("@NNET");
    DdbObject *prim = nullptr;
    // The primitive is looked for among the children of the first child of @NNET, the first
    // network statement.
    for (DdbObject *c : net->children.front()->children)
        if (c->kind == DDB_PRIMITIVE)
            prim = c;
    ASSERT_NE(prim, nullptr);
    EXPECT_STREQ(ddbGetAttr(prim, "note"), "a \"quoted\"\nline");
    EXPECT_STREQ(ddbGetAttr(prim, "len"), "8");
    // An attribute without "=" is not taken, and its section fails with
    // the message that says why.
    reset_nrm_world();
    // `bad has no "=" and the message names it on the fifth source line.
    r = parse_nrm(DECLS + "NETWORK:\n    Y = INP(A) `bad\nEND$\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, "ERROR E4323-NRMTODDB:  \"=\" missing on line 5 at \"bad\".\n");
}

TEST_F(NrmParse, FilesBuildIntoOneDesign)
{
    // The two parses run without a reset in between, so the second file joins the first design:
    // same root, two statements in @NNET and three inputs (A and B, then C).
    NrmResult r = parse_nrm(DECLS + "NETWORK:\n    A = INP(A)\nEND$\n");
    ASSERT_TRUE(r.ok) << r.messages;
    NrmResult r2 = parse_nrm("PART: P16L8\nINPUTS: C@4\nOUTPUTS: Z@22\nNETWORK:\n    C = INP(C)\nEND$\n");
    EXPECT_TRUE(r2.ok) << r2.messages;
    EXPECT_EQ(r2.messages,
              "WARNING 4302-NRMTODDB:  Device P16L8 differs from the device P22V10 of an earlier "
              "file; the earlier one is kept.\n");
    EXPECT_EQ(r.root, r2.root);
    EXPECT_EQ(ddbGetObj("@NNET")->childCount, 2);
    EXPECT_EQ(ddbGetObj("@NINPUT")->childCount, 3);
}

TEST_F(NrmParse, LegalNames)
{
    // Q.D_1 passes, 32 characters pass and 33 fail, as do "/OE" and the empty name.
    EXPECT_TRUE(nrm_legal_name("Q.D_1"));
    EXPECT_TRUE(nrm_legal_name(std::string(32, 'A')));
    EXPECT_FALSE(nrm_legal_name(std::string(33, 'A')));
    EXPECT_FALSE(nrm_legal_name("/OE"));
    EXPECT_FALSE(nrm_legal_name(""));
    // The local names the macro expander makes stand on logic connections
    // too, with or without a signal-name prefix.
    EXPECT_TRUE(nrm_logic_name("M1.@N12.COUNT"));
    EXPECT_TRUE(nrm_logic_name("U1.M12.@N3."));
    EXPECT_FALSE(nrm_logic_name("M1.@N12.@N3"));
    EXPECT_FALSE(nrm_logic_name("@!A"));
    EXPECT_FALSE(nrm_logic_name("X.@N12.A"));
}

} // namespace
