// Tests of the KVL parser: the objects that declarations, equations,
// STRING substitution, state machines, truth tables and the SIMULATION
// section become, shown as parse-tree listings.
#include <gtest/gtest.h>

#include <string>

#include "ddb/ddbfile.h"
#include "ddb/kvlnames.h"
#include "kvlc/kvltoken.h"
#include "kvlparse_util.h"

namespace {

// Each test starts from SetUp's reset world. Tests that parse more than once call
// reset_parser_world again between parses, except the one that parses a second file into the same
// run on purpose.
class KvlParse : public ::testing::Test {
protected:
    // Parsing results are read from the world that this reset leaves, such as pin attributes,
    // STRING texts and objects by name.
    void SetUp() override { reset_parser_world(); }
    // Deleted objects live until the store is released.
    void TearDown() override
    {
        // Releasing the store here keeps one test's objects, which may have names generated by the
        // parser, out of the next test's lookups.
        ddbResetStore();
        msgchan_reset();
    }
};

// Several things are checked together here. Header lines are upper-cased with their leading spaces
// kept, and lower-case "options" is accepted. Each option becomes its own entry. The CHIP line
// gives a part object with the device as value and the design as name. NC pins, with or without a
// number, give no ioname, and a pin without a number lists "(null)".
TEST_F(KvlParse, HeaderAndDeclarations)
{
    ParseResult r = parse_kvl("Header line one\n"
                              "  second line\n"
                              "options TURBO = ON, SECURITY = OFF\n"
                              "CHIP DESIGN P22V10-15\n"
                              "SIGNATURE = #H12\n"
                              "PIN 1 CLK\n"
                              "PIN 2 /A INPUT\n"
                              "PIN 23 Q REG REGFBK I/O\n"
                              "PIN 22 R COMB HIGH\n"
                              "PIN NC\n"
                              "PIN 3 NC\n"
                              "PIN X LATCHED\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // The SIGNATURE line is the only one that produces a message.
    EXPECT_EQ(r.messages, "WARNING 4306-KVLTODDB:  SIGNATURE is not used.\n");
    // Each listing line shows a kind, "--", a value and any attributes, indented four spaces per
    // level. INPUT, I/O and HIGH leave no visible attribute, while "/" gives assert_low and REGFBK
    // gives fbk_type.
    EXPECT_EQ(r.listing, "nrm -- \n"
                         "    header -- \n"
                         "HEADER LINE ONE\n"
                         "  SECOND LINE\n"
                         "\n"
                         "    declaration -- \n"
                         "        options -- TURBO = ON\n"
                         "        options -- SECURITY = OFF\n"
                         "        part -- P22V10-15 name=\"DESIGN\"\n"
                         "        input -- \n"
                         "            ioname -- 1\n"
                         "                node -- CLK\n"
                         "            ioname -- 2 assert_low=\"\"\n"
                         "                node -- A\n"
                         "            ioname -- 23 io_type=\"REGISTERED\" fbk_type=\"REGFBK\"\n"
                         "                node -- Q\n"
                         "            ioname -- 22 io_type=\"COMBINATORIAL\"\n"
                         "                node -- R\n"
                         "            ioname -- (null) io_type=\"LATCHED\"\n"
                         "                node -- X\n"
                         "        output -- \n"
                         "    network -- \n"
                         "    equation -- \n");
}

// Without PIN, a line of names is a pin list numbered by position. NC takes number 3, so C becomes
// pin 4, and "/B" still marks B active low.
TEST_F(KvlParse, PinListNumbersItsItems)
{
    ParseResult r = parse_kvl("CHIP D DEV\nA, /B NC C\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // Only the input part of the listing is compared.
    EXPECT_EQ(listing_section(r.listing, "input --"), "        input -- \n"
                                                      "            ioname -- 1\n"
                                                      "                node -- A\n"
                                                      "            ioname -- 2 assert_low=\"\"\n"
                                                      "                node -- B\n"
                                                      "            ioname -- 4\n"
                                                      "                node -- C\n");
}

// A lower-case "chip" after leading spaces still ends the header, so the header holds only TITLE.
// With no device given, the part's value is empty and its name is TOP.
TEST_F(KvlParse, HeaderEndsAtLowerCaseChip)
{
    ParseResult r = parse_kvl("title\n  chip TOP\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_NE(r.listing.find("    header -- \nTITLE\n\n    declaration -- \n"), std::string::npos)
        << r.listing;
    EXPECT_NE(r.listing.find("part --  name=\"TOP\""), std::string::npos) << r.listing;
}

// The 45 characters compared are exactly "nrm -- \n" (8), the header line (15), the upper-cased
// text (21) and the blank line (1). The header is still listed although the parse fails.
TEST_F(KvlParse, HeaderOnlyFileHasNoChip)
{
    ParseResult r = parse_kvl("nothing but a header\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.listing.substr(0, 45), "nrm -- \n    header -- \nNOTHING BUT A HEADER\n\n");
}

// The output kind follows the operator, the written extension and the pin's
// declared kind; active-low pins store their equation on the complement.
TEST_F(KvlParse, EquationTargets)
{
    // Each target resolves as follows. ":=" gives Z.D. Z's written T extension wins on T.T. "=" on
    // a REG pin gives U.D. The active-low REG pin W gives W.D'. "/V" on the active-low pin V gives
    // V.C, so the two complements cancel. "/W.TRST" gives W.TRST'. A control extension such as
    // SETF or CLKF keeps its own name. "*=" gives L.L.
    ParseResult r = parse_kvl("CHIP D\n"
                              "PIN 1 CLK\n"
                              "PIN 2 A\n"
                              "PIN 14 /W REG\n"
                              "PIN 15 /V COMB\n"
                              "PIN 16 U REG\n"
                              "EQUATIONS\n"
                              "Z := A\n"
                              "T.T := A\n"
                              "U = A\n"
                              "W = A\n"
                              "/V = A\n"
                              "/W.TRST = A\n"
                              "U.SETF = /A\n"
                              "U.CLKF = CLK\n"
                              "L *= A :+: CLK\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // No messages at all are expected. "U = A" on a REG pin is taken as registered without the
    // warning 4303 that an assignment conflicting with the declared kind would give.
    EXPECT_EQ(r.messages, "");
    EXPECT_EQ(listing_section(r.listing, "    equation --"), "    equation -- \n"
                                                             "        node -- Z.D\n"
                                                             "            node -- A\n"
                                                             "        node -- T.T\n"
                                                             "            node -- A\n"
                                                             "        node -- U.D\n"
                                                             "            node -- A\n"
                                                             "        node -- W.D'\n"
                                                             "            node -- A\n"
                                                             "        node -- V.C\n"
                                                             "            node -- A\n"
                                                             "        node -- W.TRST'\n"
                                                             "            node -- A\n"
                                                             "        node -- U.SETF\n"
                                                             "            node -- A'\n"
                                                             "        node -- U.CLKF\n"
                                                             "            node -- CLK\n"
                                                             "        node -- L.L\n"
                                                             "            operator -- XOR\n"
                                                             "                node -- A\n"
                                                             "                node -- CLK\n");
    // The equations also set U's pin attributes: ff_type D from U.D, the REGISTERED io_type, and
    // the output mark.
    EXPECT_EQ(kvl_get_pin_attr("U", "ff_type"), "D");
    EXPECT_EQ(kvl_get_pin_attr("U", "io_type"), "REGISTERED");
    EXPECT_EQ(kvl_get_pin_attr("U", "output"), "output");
}

TEST_F(KvlParse, ExpressionsKeepPrecedenceAndInversion)
{
    // Precedence runs AND over XOR over OR. "/D" becomes the name D' and "/(E + F.FB)" becomes an
    // OR marked "~", not pushed into its operands. The child order in the listing is the order the
    // parser builds, which is not always the written order, so the expected text fixes it.
    ParseResult r = parse_kvl("CHIP D\nEQUATIONS\nY = A + B :+: C * /D + /(E + F.FB)\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(listing_section(r.listing, "node -- Y.C"), "        node -- Y.C\n"
                                                         "            operator -- OR\n"
                                                         "                operator -- XOR\n"
                                                         "                    operator -- AND\n"
                                                         "                        node -- C\n"
                                                         "                        node -- D'\n"
                                                         "                    node -- B\n"
                                                         "                node -- A\n"
                                                         "                operator -- OR ~\n"
                                                         "                    node -- E\n"
                                                         "                    node -- F.FB\n");
}

// A signal with several equations holds each expression, flattened once
// read; the later ones leave the earlier ones as they were.
TEST_F(KvlParse, RepeatedTargetKeepsEachExpression)
{
    // "/(E)" around a single name lists as E', the same as writing "/E".
    ParseResult r = parse_kvl("CHIP D\nEQUATIONS\nY = A + B\nY = /C\nY = A + B\nY = D * /(E)\nY = /C\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_EQ(listing_section(r.listing, "node -- Y.C"), "        node -- Y.C\n"
                                                         "            operator -- OR\n"
                                                         "                node -- A\n"
                                                         "                node -- B\n"
                                                         "            node -- C'\n"
                                                         "            operator -- OR\n"
                                                         "                node -- A\n"
                                                         "                node -- B\n"
                                                         "            operator -- AND\n"
                                                         "                node -- D\n"
                                                         "                node -- E'\n");
}

TEST_F(KvlParse, OperatorsNeedTheirCharactersTogether)
{
    // ": =" with a space is not the ":=" operator, so no assignment operator is found. The first
    // 50 characters cover the code and text but not the line and token.
    ParseResult r = parse_kvl("CHIP D\nEQUATIONS\nY : = A\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages.substr(0, 50), "ERROR E4340-KVLTODDB:  Assignment operator missing");
}

TEST_F(KvlParse, LongNamesAreNotNames)
{
    // A 32-character identifier is not taken as a name, so the target is reported missing. 31
    // characters is accepted.
    std::string name32(32, 'N');
    ParseResult r = parse_kvl("CHIP D\nEQUATIONS\n" + name32 + " = A\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages.substr(0, 45), "ERROR E4304-KVLTODDB:  Signal name or equatio");
    reset_parser_world();
    std::string name31(31, 'N');
    r = parse_kvl("CHIP D\nEQUATIONS\n" + name31 + " = A\n");
    EXPECT_TRUE(r.ok) << r.messages;
}

TEST_F(KvlParse, StringSubstitution)
{
    // Several STRING rules are checked here. A backslash keeps a quote inside the text and the
    // stored text is upper-cased, so 'a\'b' becomes A'B. Substitution splices text, not
    // expressions: C = S3 becomes "S2 * Z" and then "X + Y * Z". AND binds tighter, giving X + (Y
    // * Z) as listed. Pin 2, declared before S2 is defined, keeps the name S2.
    ParseResult r = parse_kvl("CHIP D\n"
                              "PIN 2 S2\n"
                              "STRING S1 'a\\'b'\n"
                              "STRING S2 'X + Y'\n"
                              "STRING S3 'S2 * Z'\n"
                              "EQUATIONS\n"
                              "C = S3\n");
    EXPECT_TRUE(r.ok) << r.messages;
    EXPECT_STREQ(kvl_string_lookup("S1"), "A'B");
    EXPECT_NE(r.listing.find("ioname -- 2\n                node -- S2\n"), std::string::npos) << r.listing;
    EXPECT_EQ(listing_section(r.listing, "node -- C.C"), "        node -- C.C\n"
                                                         "            operator -- OR\n"
                                                         "                operator -- AND\n"
                                                         "                    node -- Y\n"
                                                         "                    node -- Z\n"
                                                         "                node -- X\n");
}

TEST_F(KvlParse, CommentsAndHyphenatedNames)
{
    // ";" starts a comment that runs to the end of the line, after CHIP, EQUATIONS and an equation
    // alike.
    ParseResult r = parse_kvl("CHIP D ; the design\nEQUATIONS ; and its equations\nY = A ; one\n");
    EXPECT_TRUE(r.ok) << r.messages;
    reset_parser_world();
    // "-" can be part of a name, so "A->S0" reads the name "A-" followed by ">", and no operand is
    // found.
    r = parse_kvl("CHIP D\nSTATE\nS0 = Q\nS0 := A->S0\n");
    EXPECT_FALSE(r.ok);
    // The 59 characters are the whole first line, newline included.
    EXPECT_EQ(r.messages.substr(0, 59), "ERROR E4315-KVLTODDB:  Operand expected on line 4 at \"A-\".\n");
    reset_parser_world();
    // A space before "->" ends the name A, and "->S0" then reads as the arrow and next state
    // without a space.
    r = parse_kvl("CHIP D\nSTATE\nS0 = Q\nS0 := A ->S0\n");
    EXPECT_TRUE(r.ok) << r.messages;
}

// A second file of the same run keeps the first file's device.
TEST_F(KvlParse, SecondFileWithAnotherDevice)
{
    // The world is not reset between the two parses. The second file joins the same run, keeps the
    // first file's part, device DEV1 and name ONE, and still adds its own pin B.
    ParseResult first = parse_kvl("CHIP ONE DEV1\nPIN 2 A\n");
    ASSERT_TRUE(first.ok) << first.messages;
    ParseResult second = parse_kvl("CHIP TWO DEV2\nPIN 3 B\n");
    EXPECT_TRUE(second.ok) << second.messages;
    EXPECT_EQ(second.messages, "WARNING 4302-KVLTODDB:  Device DEV2 differs from the device DEV1 of an "
                               "earlier file; the earlier one is kept.\n");
    EXPECT_NE(second.listing.find("part -- DEV1 name=\"ONE\""), std::string::npos) << second.listing;
    EXPECT_NE(second.listing.find("node -- B"), std::string::npos);
}

TEST_F(KvlParse, CrLfSourceParsesLikeLf)
{
    // The STRING text spans a line break inside its quotes, so the CRLF form checks that a "\r"
    // inside quoted text is dropped too.
    std::string lf = "Title with words\n"
                     "CHIP D DEV\n"
                     "PIN 2 A\n"
                     "STRING S 'A +\nB'\n"
                     "EQUATIONS\n"
                     "Y = S\n";
    std::string crlf;
    // Putting "\r" before every "\n" turns each line ending, including the one inside the quotes,
    // into CRLF.
    for (char c : lf) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    ParseResult a = parse_kvl(lf);
    // The text is copied before the reset, because kvl_string_lookup reads the current world.
    std::string text_lf = kvl_string_lookup("S");
    reset_parser_world();
    ParseResult b = parse_kvl(crlf);
    EXPECT_TRUE(b.ok) << b.messages;
    EXPECT_EQ(a.listing, b.listing);
    EXPECT_EQ(text_lf, kvl_string_lookup("S"));
    // No "\r" may reach the listing, whether from the header, names or the STRING text.
    EXPECT_EQ(b.listing.find('\r'), std::string::npos);
}

TEST_F(KvlParse, StateMachines)
{
    // The three machines check how each part is recorded. DEFAULT_OUTPUT splits into plain
    // defaults, O1' and O3, and "%" don't-care defaults, O2. Non-name conditions become DEFCND_@N
    // placeholders. A "+->" branch has a next state or output but no condition node. ":=" lists as
    // a .D action and ".T :=" as a .T action. A STATE line with no machine type lists as MEALY.
    ParseResult r = parse_kvl("CHIP SM\n"
                              "STATE MEALY_MACHINE\n"
                              "OUTPUT_HOLD X1, X2\n"
                              "DEFAULT_OUTPUT /O1, %O2 O3\n"
                              "DEFAULT_BRANCH S0\n"
                              "S0 = /Q1 * /Q0\n"
                              "S1 = /Q1 * Q0\n"
                              "S2 = Q1\n"
                              "S0 := A -> S1 + /A -> S2 +-> S0\n"
                              "S1.T := B -> S2\n"
                              "S2 := VCC -> S0\n"
                              "S0.OUTF = A -> O1 * /O2 + B +-> /O3\n"
                              "S1.OUTF := O1\n"
                              "STATE MOORE_MACHINE\n"
                              "DEFAULT_BRANCH NEXT_STATE\n"
                              "T0 = R\n"
                              "T0 := GO -> T0\n"
                              "T0.OUTF = /DONE\n"
                              "CONDITIONS\n"
                              "GO = R * /DONE\n"
                              "STATE\n"
                              "DEFAULT_BRANCH HOLD_STATE\n"
                              "U0 = P\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // The DEFCND_@N numbers are generated by the parser, and this listing fixes their exact
    // values. So do the child orders.
    EXPECT_EQ(listing_section(r.listing, "    state --"),
              "    state -- \n"
              "        sm type -- MEALY\n"
              "            sm global -- default hold output\n"
              "                node -- X1\n"
              "                node -- X2\n"
              "            sm global -- default output\n"
              "                node -- O1'\n"
              "                node -- O3\n"
              "            sm global -- don't care default output\n"
              "                node -- O2\n"
              "            sm global -- default transition\n"
              "                node -- S0\n"
              "            state assignment -- \n"
              "                node -- S0\n"
              "                node -- S1\n"
              "                node -- S2\n"
              "            state transition -- \n"
              "                transition action -- \n"
              "                    node -- S0.D\n"
              "                    state condition -- \n"
              "                        node -- DEFCND_@N13\n"
              "                        next state -- \n"
              "                            node -- S1\n"
              "                    state condition -- \n"
              "                        node -- DEFCND_@N19\n"
              "                        next state -- \n"
              "                            node -- S2\n"
              "                    state condition -- \n"
              "                        next state -- \n"
              "                            node -- S0\n"
              "                transition action -- \n"
              "                    node -- S1.T\n"
              "                    state condition -- \n"
              "                        node -- DEFCND_@N28\n"
              "                        next state -- \n"
              "                            node -- S2\n"
              "                transition action -- \n"
              "                    node -- S2.D\n"
              "                    state condition -- \n"
              "                        node -- VCC\n"
              "                        next state -- \n"
              "                            node -- S0\n"
              "            sm output list -- \n"
              "                transition action -- \n"
              "                    node -- S0.C\n"
              "                    state condition -- \n"
              "                        node -- DEFCND_@N42\n"
              "                        state output -- \n"
              "                            operator -- AND\n"
              "                                node -- O1\n"
              "                                node -- O2'\n"
              "                    state condition -- \n"
              "                        state output -- \n"
              "                            node -- B\n"
              "                    state condition -- \n"
              "                        state output -- \n"
              "                            operator -- AND\n"
              "                                node -- O3'\n"
              "                transition action -- \n"
              "                    node -- S1.D\n"
              "                    state condition -- \n"
              "                        state output -- \n"
              "                            node -- O1\n"
              "        sm type -- MOORE\n"
              "            sm global -- default next state\n"
              "            state assignment -- \n"
              "                node -- T0\n"
              "            state transition -- \n"
              "                transition action -- \n"
              "                    node -- T0.D\n"
              "                    state condition -- \n"
              "                        node -- GO\n"
              "                        next state -- \n"
              "                            node -- T0\n"
              "            sm output list -- \n"
              "                transition action -- \n"
              "                    node -- T0.C\n"
              "                    state condition -- \n"
              "                        state output -- \n"
              "                            operator -- AND\n"
              "                                node -- DONE'\n"
              "        sm type -- MEALY\n"
              "            sm global -- default hold state\n"
              "            state assignment -- \n"
              "                node -- U0\n"
              "            state transition -- \n"
              "            sm output list -- \n");
    // The conditions that stayed placeholders are equations; resolved and
    // emptied ones are gone.
    EXPECT_NE(ddbGetObj("DEFCND_@N13"), nullptr);
    // The placeholder for the condition A is itself listed as an equation whose expression is A.
    EXPECT_NE(r.listing.find("        node -- DEFCND_@N13\n            node -- A\n"), std::string::npos);
    EXPECT_EQ(ddbGetObj("DEFCND_@N49"), nullptr);
    // GO, defined under CONDITIONS, is used by name in the transition and listed with its own AND
    // equation.
    EXPECT_NE(r.listing.find("        node -- GO\n            operator -- AND\n"), std::string::npos);
}

TEST_F(KvlParse, DefaultOutputListEndsAtASecondComma)
{
    // After "A," a second comma ends the list, so only A is kept, B is dropped and the parse
    // reports an error.
    ParseResult r = parse_kvl("CHIP SM\nSTATE\nDEFAULT_OUTPUT A,, B\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(listing_section(r.listing, "sm global -- default output"),
              "            sm global -- default output\n"
              "                node -- A\n");
}

TEST_F(KvlParse, TruthTables)
{
    // Each table row with a 1 under an output becomes one product, and x columns drop out. For N,
    // row 1 gives A * B, because 0 under /B means B, and row 3 gives A' * B' * C.FB. N is declared
    // active low, so its equation is N.C'. Y.T's only 1 is in the all-x row, giving VCC. ":>>"
    // gives .D, and Z, never 1, gives GND. "*>>" gives .L.
    ParseResult r = parse_kvl("CHIP TT\n"
                              "PIN 12 /N\n"
                              "T_TAB ( A, /B C.FB >> N Y.T )\n"
                              " 1 0 x : 1 0\n"
                              " x x X : 0 1\n"
                              " 0 1 1 : 1 0\n"
                              "T_TAB ( A :>> R Z )\n"
                              " 1 : 1 0\n"
                              "T_TAB ( A *>> L )\n"
                              " 0 : 1\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // Y.T triggers the same extension warning that an equation written "Y.T = A" gives.
    EXPECT_EQ(r.messages, "WARNING 4311-KVLTODDB:  Output Y.T has the extension T; the COMBINATORIAL "
                          "assignment follows the extension T.\n");
    EXPECT_EQ(listing_section(r.listing, "    equation --"), "    equation -- \n"
                                                             "        node -- N.C'\n"
                                                             "            operator -- OR\n"
                                                             "                operator -- AND\n"
                                                             "                    node -- A\n"
                                                             "                    node -- B\n"
                                                             "                operator -- AND\n"
                                                             "                    node -- A'\n"
                                                             "                    node -- B'\n"
                                                             "                    node -- C.FB\n"
                                                             "        node -- Y.T\n"
                                                             "            node -- VCC\n"
                                                             "        node -- R.D\n"
                                                             "            node -- A\n"
                                                             "        node -- Z.D\n"
                                                             "            node -- GND\n"
                                                             "        node -- L.L\n"
                                                             "            node -- A'\n");
}

TEST_F(KvlParse, SimulationStatements)
{
    // This source covers the statement forms. BEGIN and END leave no node, and a body's statements
    // are children of its FOR, WHILE or IF. ELSE lists as a sibling after its IF. Numbers keep
    // their written base in upper case, with any space removed, so "#O 17" becomes #O17. PRLDF and
    // PRELOAD both list as preload. V, once declared a VECTOR, lists as a variable in TRACE_ON.
    ParseResult r = parse_kvl("CHIP SIM\n"
                              "PIN 1 CLK\n"
                              "PIN 2 A\n"
                              "PIN 3 B\n"
                              "PIN 12 N\n"
                              "PIN 13 R\n"
                              "SIMULATION\n"
                              "VECTOR V := [A, B.FB]\n"
                              "SETF A, /B, K := 3 + #H1F, N.FB\n"
                              "CLOCKF CLK /A\n"
                              "CHECK /N\n"
                              "PRLDF R\n"
                              "PRELOAD /R\n"
                              "TRACE_ON A V\n"
                              "FOR I := 0 TO 0x0F DO BEGIN\n"
                              "  WHILE K <> #D10 DO BEGIN SETF K := K + 1 END\n"
                              "  IF (A * B) /= 1 THEN BEGIN TRACE_OFF END\n"
                              "  ELSE BEGIN CHECK A END\n"
                              "END\n"
                              "IF K >= 3 = /A THEN BEGIN END\n"
                              "IF K < 2 > #b101 THEN BEGIN END\n"
                              "IF K <= #O 17 THEN BEGIN END\n");
    EXPECT_TRUE(r.ok) << r.messages;
    // "+" between numbers lists as OR, and both "<>" and "/=" list as NEQ. For "/=" the number
    // comes first. "K >= 3 = /A" nests GE inside EQ. The child order is fixed by this expected
    // text.
    EXPECT_EQ(listing_section(r.listing, "    simulation --"), "    simulation -- \n"
                                                               "        sim statement -- vector\n"
                                                               "            variable -- V\n"
                                                               "            node -- A\n"
                                                               "            node -- B.FB\n"
                                                               "        sim statement -- setf\n"
                                                               "            node -- A\n"
                                                               "            node -- B'\n"
                                                               "            var assignment -- \n"
                                                               "                variable -- K\n"
                                                               "                operator -- OR\n"
                                                               "                    number -- 3\n"
                                                               "                    number -- #H1F\n"
                                                               "            node -- N.FB\n"
                                                               "        sim statement -- clockf\n"
                                                               "            node -- CLK\n"
                                                               "            node -- A'\n"
                                                               "        sim statement -- check\n"
                                                               "            node -- N'\n"
                                                               "        sim statement -- preload\n"
                                                               "            node -- R\n"
                                                               "        sim statement -- preload\n"
                                                               "            node -- R'\n"
                                                               "        sim statement -- trace on\n"
                                                               "            node -- A\n"
                                                               "            variable -- V\n"
                                                               "        sim statement -- for\n"
                                                               "            var assignment -- \n"
                                                               "                variable -- I\n"
                                                               "                number -- 0\n"
                                                               "            number -- 0X0F\n"
                                                               "            sim statement -- while\n"
                                                               "                operator -- NEQ\n"
                                                               "                    variable -- K\n"
                                                               "                    number -- #D10\n"
                                                               "                sim statement -- setf\n"
                                                               "                    var assignment -- \n"
                                                               "                        variable -- K\n"
                                                               "                        operator -- OR\n"
                                                               "                            variable -- K\n"
                                                               "                            number -- 1\n"
                                                               "            sim statement -- if\n"
                                                               "                operator -- NEQ\n"
                                                               "                    number -- 1\n"
                                                               "                    operator -- AND\n"
                                                               "                        node -- A\n"
                                                               "                        node -- B\n"
                                                               "                sim statement -- trace off\n"
                                                               "            sim statement -- else\n"
                                                               "                sim statement -- check\n"
                                                               "                    node -- A\n"
                                                               "        sim statement -- if\n"
                                                               "            operator -- EQ\n"
                                                               "                operator -- GE\n"
                                                               "                    variable -- K\n"
                                                               "                    number -- 3\n"
                                                               "                node -- A'\n"
                                                               "        sim statement -- if\n"
                                                               "            operator -- GT\n"
                                                               "                variable -- K\n"
                                                               "                number -- 2\n"
                                                               "                number -- #B101\n"
                                                               "        sim statement -- if\n"
                                                               "            operator -- LE\n"
                                                               "                variable -- K\n"
                                                               "                number -- #O17\n");
}

// A failing statement inside a block skips past the block's END; the
// statements after it are read.
TEST_F(KvlParse, FailedStatementSkipsItsBlock)
{
    // SETF needs at least one signal, so the error is found at END. Only that one error is
    // printed, and CHECK A on the next line is still listed.
    ParseResult r = parse_kvl("CHIP SIM\nPIN 2 A\nSIMULATION\n"
                              "WHILE A DO BEGIN SETF END\n"
                              "CHECK A\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages, "ERROR E4322-KVLTODDB:  Signal name missing on line 4 at \"END\".\n");
    std::string sim = listing_section(r.listing, "    simulation --");
    EXPECT_NE(sim.find("        sim statement -- check\n            node -- A\n"), std::string::npos) << sim;
}

TEST_F(KvlParse, ElseOnlyAfterIf)
{
    // An ELSE that follows no IF is not a statement.
    ParseResult r = parse_kvl("CHIP SIM\nSIMULATION\nELSE BEGIN END\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.messages.substr(0, 55), "ERROR E4480-KVLTODDB:  Simulation statement expected on");
}

// The golden DDB file of each example, read back by the design database's
// own reader, lists the same parse tree that the compiler printed.
TEST_F(KvlParse, GoldenDdbFilesHoldTheirParseTrees)
{
    // Each example is checked twice against the same tree. First its golden DDB file is loaded and
    // listed from the root, then its source is parsed. The reset before each step keeps loaded
    // objects and parsed objects apart.
    for (const char *name : {"decoder", "counter", "traffic", "priority", "shifter"}) {
        reset_parser_world();
        std::string golden = source_path("tests/e2e/brisel/golden/") + name;
        // ddbLoad returning 0 means the file loaded. Without that, the listing below would be of
        // an empty world, which ASSERT prevents.
        ASSERT_EQ(ddbLoad((golden + ".ddb").c_str()), 0) << name;
        std::string tree = slurp(golden + ".tree");
        // The tree file starts with the compiler's line naming the source.
        tree = tree.substr(tree.find('\n') + 1);
        EXPECT_EQ(listing_of("@NROOT"), tree) << name;
        reset_parser_world();
        ParseResult r = parse_kvl(slurp(source_path("examples/") + name + ".kvl"));
        EXPECT_TRUE(r.ok) << name << r.messages;
        // The parser's own listing must match the golden tree exactly, so any change in node
        // order, attributes or generated names breaks this test for that example.
        EXPECT_EQ(r.listing, tree) << name;
    }
}

} // namespace
