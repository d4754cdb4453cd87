// Tests of the KVL parser's diagnostics: one malformed source per syntax
// error, with the exact first line the reporter prints; the warnings; the
// stop after the 26th error; STRING recursion.
#include <gtest/gtest.h>

#include <string>

#include "kvlparse_util.h"

namespace {

// Every test gets a freshly reset parser world from SetUp, and tests that parse several sources
// reset it again between parses. Without that reset, state such as the error count would carry
// from one source into the next.
class KvlErrors : public ::testing::Test {
protected:
    // Loop tests call reset_parser_world themselves before each case. This SetUp covers only the
    // first parse of a test.
    void SetUp() override { reset_parser_world(); }
    // Deleted objects live until the store is released.
    void TearDown() override
    {
        // The store is released first, so objects a test deleted are really gone before the next
        // test. Then the message channel is reset.
        ddbResetStore();
        msgchan_reset();
    }
};

// The first line of the reporter's output.
std::string first_line(const std::string &messages)
{
    // Returns the text up to and including the first newline, or the whole string when it has
    // none. For example, "E1\nE2\n" gives "E1\n", "E1" gives "E1" and an empty string gives an
    // empty string.
    std::size_t end = messages.find('\n');
    return messages.substr(0, end == std::string::npos ? messages.size() : end + 1);
}

// Pairs one malformed source with the exact line the reporter prints first for it. Later follow-on
// messages are not checked.
struct ErrorCase {
    const char *source;
    // Keeps the trailing newline, because first_line keeps it.
    const char *first; // the first line printed, exactly
};

const ErrorCase error_cases[] = {
    {"OPTIONS TURBO =\nCHIP X\n", "ERROR E4301-KVLTODDB:  Option value missing on line 2 at \"CHIP\".\n"},
    {"OPTIONS TURBO ON\nCHIP X\n",
     "ERROR E4302-KVLTODDB:  Option name or \"=\" missing on line 1 at \"ON\".\n"},
    {"CHIP X\nPIN 3\n", "ERROR E4303-KVLTODDB:  Pin name missing on line 2 at \"\".\n"},
    {"CHIP X\nEQUATIONS\n/ = A\n",
     "ERROR E4304-KVLTODDB:  Signal name or equation target missing on line 3 at \"=\".\n"},
    {"CHIP X\nEQUATIONS\nY = (A + B\n", "ERROR E4305-KVLTODDB:  Parenthesis missing on line 3 at \"\".\n"},
    {"CHIP X\nSIMULATION\nSETF /A := 1\n", "ERROR E4307-KVLTODDB:  Cannot assign to A (no target, or a "
                                           "complemented or feedback name) on line 3 at \"1\".\n"},
    {"CHIP X\nSTATE\nS0 = Q\nS0 := A -> S0\nCONDITIONS\nA =\n",
     "ERROR E4308-KVLTODDB:  Expression missing or not ended on line 6 at \"\".\n"},
    {"CHIP X\nSTRING A 'abc\n", "ERROR E4309-KVLTODDB:  Quoted text not closed on line 2 at \"\".\n"},
    {"CHIP X\nEQUATIONS\nY = A * )\n", "ERROR E4315-KVLTODDB:  Operand expected on line 3 at \")\".\n"},
    {"CHIP X\nT_TAB (A >> Y)\n1 1\n",
     "ERROR E4317-KVLTODDB:  \":\" missing in truth table on line 3 at \"1\".\n"},
    {"CHIP X\nT_TAB (A >> Y)\n2 : 1\n",
     "ERROR E4321-KVLTODDB:  Truth table value must be 0, 1 or X on line 3 at \"2\".\n"},
    // A last row that the end or the next section cuts short, or that has a
    // value too many.
    {"CHIP X\nT_TAB (A B >> Y Z)\n1 x : 1\n",
     "ERROR E4320-KVLTODDB:  Truth table row with the wrong number of values on line 3 at \"\".\n"},
    {"CHIP X\nT_TAB (A B >> Y Z)\n1 x : 1 0\n0 1\nSIMULATION\n",
     "ERROR E4320-KVLTODDB:  Truth table row with the wrong number of values on line 5 at \"SIMULATION\".\n"},
    {"CHIP X\nT_TAB (A B >> Y Z)\n1 x : 1 0 1\n",
     "ERROR E4320-KVLTODDB:  Truth table row with the wrong number of values on line 3 at \"\".\n"},
    {"CHIP X\nPIN 2 /\n", "ERROR E4322-KVLTODDB:  Signal name missing on line 2 at \"\".\n"},
    {"CHIP X\nEQUATIONS\nY = A\nPIN 3 B\n",
     "ERROR E4330-KVLTODDB:  Text after the last section on line 4 at \"PIN\".\n"},
    {"CHIP X\nEQUATIONS\nY.Q = A\n", "ERROR E4331-KVLTODDB:  Bad extension on line 3 at \"Q\".\n"},
    {"CHIP\n", "ERROR E4332-KVLTODDB:  Design name missing after CHIP on line 1 at \"\".\n"},
    {"only a header\n", "ERROR E4334-KVLTODDB:  CHIP line missing on line 1 at \"\".\n"},
    {"CHIP X\nPIN 2 A\nSIMULATION\nVECTOR A := [B]\n",
     "ERROR E4339-KVLTODDB:  Vector name A is already in use on line 4 at \":\".\n"},
    {"CHIP X\nEQUATIONS\nY A\n", "ERROR E4340-KVLTODDB:  Assignment operator missing on line 3 at \"A\".\n"},
    {"CHIP X\nSIGNATURE 5\n", "ERROR E4341-KVLTODDB:  Bad signature on line 2 at \"5\".\n"},
    {"CHIP X\nSTATE\nDEFAULT_BRANCH /\n", "ERROR E4460-KVLTODDB:  Bad default branch on line 3 at \"/\".\n"},
    {"CHIP X\nSTATE\nS0 = Q\n/S0 := A -> S0\n",
     "ERROR E4461-KVLTODDB:  Bad transition or output definition on line 4 at \"/\".\n"},
    {"CHIP X\nSTATE\nS0 = Q\nS0 := A -> S0 +->\n",
     "ERROR E4462-KVLTODDB:  State name or output list missing after \"+->\" on line 4 at \"\".\n"},
    {"CHIP X\nSTATE\nS0 = Q\nS0 := A S0\n",
     "ERROR E4463-KVLTODDB:  \"->\" or next state missing on line 4 at \"S0\".\n"},
    {"CHIP X\nSTATE\nS0 = Q\nS0.OUTF A\n",
     "ERROR E4464-KVLTODDB:  Bad output definition on line 4 at \"A\".\n"},
    // An output list is a product: an OR or an XOR names no outputs to assert.
    {"CHIP X\nSTATE\nS0 = Q\nS0.OUTF = X + Y\n",
     "ERROR E4464-KVLTODDB:  Bad output definition on line 4 at \"\".\n"},
    {"CHIP X\nSTATE\nS0 = Q\nS0.OUTF = X :+: Y\n",
     "ERROR E4464-KVLTODDB:  Bad output definition on line 4 at \"\".\n"},
    {"CHIP X\nSTATE\nS0 = Q\nS0.OUTF = X * (Y + Z)\n",
     "ERROR E4464-KVLTODDB:  Bad output definition on line 4 at \"\".\n"},
    {"CHIP X\nSTATE\nS0 = Q\nS0 := A -> S0\nCONDITIONS\n= B\n",
     "ERROR E4465-KVLTODDB:  Condition name missing on line 6 at \"=\".\n"},
    {"CHIP X\nSTATE\nS0 Q\n",
     "ERROR E4474-KVLTODDB:  State S0 has no assignment: \"=\" is missing after the name, or no state of that "
     "name is assigned on line 3 at \"Q\".\n"},
    {"CHIP X\nSIMULATION\nBEGIN\n",
     "ERROR E4480-KVLTODDB:  Simulation statement expected on line 3 at \"BEGIN\".\n"},
    {"CHIP X\nSIMULATION\nFOR I := 1 TO 2 DO BEGIN\n",
     "ERROR E4481-KVLTODDB:  END missing on line 3 at \"\".\n"},
    {"CHIP X\nSIMULATION\nWHILE A DO\nEND\n", "ERROR E4482-KVLTODDB:  BEGIN missing on line 4 at \"END\".\n"},
    {"CHIP X\nSIMULATION\nWHILE A\nBEGIN END\n",
     "ERROR E4483-KVLTODDB:  DO missing on line 4 at \"BEGIN\".\n"},
    {"CHIP X\nSIMULATION\nFOR I := X TO 3 DO BEGIN END\n",
     "ERROR E4484-KVLTODDB:  Bad number on line 3 at \"X\".\n"},
    {"CHIP X\nSIMULATION\nFOR I := 1 3 DO BEGIN END\n",
     "ERROR E4485-KVLTODDB:  TO missing on line 3 at \"3\".\n"},
    {"CHIP X\nSIMULATION\nFOR := 1\n",
     "ERROR E4486-KVLTODDB:  Name missing after VECTOR or FOR on line 3 at \":\".\n"},
    {"CHIP X\nSIMULATION\nIF A BEGIN END\n", "ERROR E4487-KVLTODDB:  THEN missing on line 3 at \"BEGIN\".\n"},
    {"CHIP X\nSIMULATION\nVECTOR V := A]\n",
     "ERROR E4488-KVLTODDB:  \"[\" or \"]\" missing on line 3 at \"A\".\n"},
    {"CHIP X\nSIMULATION\nVECTOR V := [A, B, A, C]\n",
     "ERROR E4476-KVLTODDB:  Signal A is named twice among the members of a vector on line 3 at \",\".\n"},
};

// Every case must fail without being fatal: a single syntax error does not end the run. Only the
// first printed line is compared.
TEST_F(KvlErrors, EachSyntaxErrorWithItsTextAndLine)
{
    for (const ErrorCase &c : error_cases) {
        // Without this reset, errors from earlier cases would add up toward the limit at which the
        // run stops, and later cases would turn fatal.
        reset_parser_world();
        ParseResult r = parse_kvl(c.source);
        // ok false with fatal false is the state that TwentyFiveErrorsGoOn also expects for up to
        // 25 errors.
        EXPECT_FALSE(r.ok) << c.source;
        EXPECT_FALSE(r.fatal) << c.source;
        EXPECT_EQ(first_line(r.messages), c.first) << c.source;
    }
}

// Sources that give only warnings parse, and each warning reads as given.
struct WarningCase {
    // A source that must parse with warnings only.
    const char *source;
    // The complete message output expected, which here is always exactly one warning line with its
    // newline.
    const char *line;
};

// Warnings print without the "E" before their number that errors carry. The 4304 case is reported
// under BRISEL rather than KVLTODDB.
const WarningCase warning_cases[] = {
    {"a header\nwith a * in it\nCHIP X\n",
     "WARNING 4300-KVLTODDB:  Line 2: \"*\" removed from the header.\n"},
    {"CHIP X\nPIN 12 Y COMB\nEQUATIONS\nY := A\n",
     "WARNING 4303-KVLTODDB:  Output Y is declared COMBINATORIAL; its REGISTERED assignment is taken as "
     "COMBINATORIAL.\n"},
    {"CHIP X\nPIN 12 Y REG\nEQUATIONS\nY *= A\n", "WARNING 4303-KVLTODDB:  Output Y is declared REGISTERED; "
                                                  "its LATCHED assignment is taken as REGISTERED.\n"},
    {"CHIP X\nSTATE\nS0 = Q\nS0 = A -> S0\n",
     "WARNING 4304-BRISEL:  State register S0 is not a registered output.\n"},
    {"CHIP X\nPIN 2 /A HIGH\n", "WARNING 4305-KVLTODDB:  Polarity of pin A given twice; HIGH is taken.\n"},
    {"CHIP X\nSIGNATURE = 12\n", "WARNING 4306-KVLTODDB:  SIGNATURE is not used.\n"},
    {"CHIP X\nPIN 2 A COMB REG\n",
     "WARNING 4310-KVLTODDB:  Pin A is already COMBINATORIAL; REGISTERED ignored, COMBINATORIAL kept.\n"},
    {"CHIP X\nEQUATIONS\nY.T = A\n", "WARNING 4311-KVLTODDB:  Output Y.T has the extension T; the "
                                     "COMBINATORIAL assignment follows the extension T.\n"},
};

// The whole message text is compared, not just its first line, so any extra warning or any error
// makes the case fail.
TEST_F(KvlErrors, Warnings)
{
    for (const WarningCase &c : warning_cases) {
        // Each case starts from a fresh world, so a warning from one source cannot appear in the
        // output of the next.
        reset_parser_world();
        ParseResult r = parse_kvl(c.source);
        EXPECT_TRUE(r.ok) << c.source << r.messages;
        EXPECT_EQ(r.messages, c.line) << c.source;
    }
}

// 25 errors are reported and parsing goes on; the 26th ends the run with
// the closing lines.
TEST_F(KvlErrors, StopAfterThe26thError)
{
    std::string source = "CHIP X\nEQUATIONS\n";
    for (int i = 0; i < 30; ++i)
        source += "Y.Q = A\n";
    ParseResult r = parse_kvl(source);
    EXPECT_TRUE(r.fatal);
    std::string expected;
    for (int line = 3; line <= 28; ++line)
        expected += "ERROR E4331-KVLTODDB:  Bad extension on line " + std::to_string(line) + " at \"Q\".\n";
    // The too-many line is set off by a blank line before and after it. The fatal line then closes
    // the output.
    expected += "\nERROR E4453-KVLTODDB:  Too many errors, processing stopped.\n\n";
    expected += "ERROR E4359-KVLTODDB:  Fatal error, processing stopped.\n";
    EXPECT_EQ(r.messages, expected);
}

TEST_F(KvlErrors, TwentyFiveErrorsGoOn)
{
    // At exactly 25 errors the run goes on. It is not fatal, it is still not ok, and the count
    // reads 25.
    std::string source = "CHIP X\nEQUATIONS\n";
    for (int i = 0; i < 25; ++i)
        source += "Y.Q = A\n";
    ParseResult r = parse_kvl(source);
    EXPECT_FALSE(r.fatal);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(pl_error_count(), 25);
}

// Definitions that name each other are reported, then the run ends.
TEST_F(KvlErrors, RecursiveStrings)
{
    // A names B and C, and B names A through "/A", so A and B form a cycle and each is reported. C
    // names only D and is not reported. A summary line and the fatal line follow.
    ParseResult r = parse_kvl("CHIP X\nSTRING A 'B + C'\nSTRING B '/A'\nSTRING C 'D'\n");
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.messages, "ERROR E4408-KVLTODDB:  STRING definition A refers to itself.\n"
                          "ERROR E4408-KVLTODDB:  STRING definition B refers to itself.\n"
                          "ERROR E4362-KVLTODDB:  Recursive STRING definitions.\n"
                          "ERROR E4359-KVLTODDB:  Fatal error, processing stopped.\n");
}

// A second definition of a name that names itself used to be substituted
// for ever while the definitions were read.
TEST_F(KvlErrors, RedefinedSelfNamingStringStops)
{
    // A is defined twice but reported once. The run ends fatally even though the second
    // definition, 'B', does not name itself.
    ParseResult r = parse_kvl("CHIP X\nSTRING A 'A'\nSTRING A 'B'\nEQUATIONS\nY = A\n");
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.messages, "ERROR E4408-KVLTODDB:  STRING definition A refers to itself.\n"
                          "ERROR E4362-KVLTODDB:  Recursive STRING definitions.\n"
                          "ERROR E4359-KVLTODDB:  Fatal error, processing stopped.\n");
}

// A definition longer than the recursion check's identifiers that keeps
// naming itself ends with the same report instead of growing the line.
TEST_F(KvlErrors, SelfNamingLongStringStops)
{
    // Forty characters is past the 31-character limit that LongNamesAreNotNames shows for equation
    // names. Each substitution would put the name back twice, so only the presence of E4362 is
    // checked.
    std::string name(40, 'L');
    ParseResult r =
        parse_kvl("CHIP X\nSTRING " + name + " '" + name + " " + name + "'\nEQUATIONS\nY = " + name + "\n");
    EXPECT_TRUE(r.fatal);
    EXPECT_NE(r.messages.find("E4362-KVLTODDB"), std::string::npos) << r.messages;
}

// Nesting beyond the bound is an error, not a stack overflow.
TEST_F(KvlErrors, DeepNesting)
{
    std::string source = "CHIP X\nEQUATIONS\nY = ";
    for (int i = 0; i < 5000; ++i)
        source += "(\n";
    ParseResult r = parse_kvl(source + "A\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(first_line(r.messages),
              "ERROR E4342-KVLTODDB:  Parentheses or blocks nested too deeply on line 204 at \"(\".\n");

    // Only the first 63 characters are compared, up to "deeply ", so the line and token where the
    // WHILE nesting trips are not fixed by this test.
    reset_parser_world();
    source = "CHIP X\nSIMULATION\n";
    for (int i = 0; i < 5000; ++i)
        source += "WHILE A DO BEGIN\n";
    r = parse_kvl(source);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(first_line(r.messages).substr(0, 63),
              "ERROR E4342-KVLTODDB:  Parentheses or blocks nested too deeply ");

    // 150 nested pairs on one line stay below the bound, which the first case puts at about 200,
    // and must parse without error.
    reset_parser_world();
    source = "CHIP X\nEQUATIONS\nY = ";
    for (int i = 0; i < 150; ++i)
        source += "(";
    source += "A";
    for (int i = 0; i < 150; ++i)
        source += ")";
    r = parse_kvl(source + "\n");
    EXPECT_TRUE(r.ok) << r.messages;
}

// Definitions that double at every level are stopped before the design
// outgrows memory and time.
TEST_F(KvlErrors, MultiplyingStringsStop)
{
    // Each S_i expands to two copies of S_(i+1). Fully substituting S0 would give 2^30 copies of
    // S30, which is what the substitution limit stops.
    std::string source = "CHIP X\n";
    for (int i = 0; i < 30; ++i)
        source += "STRING S" + std::to_string(i) + " 'S" + std::to_string(i + 1) + " + S" +
                  std::to_string(i + 1) + "'\n";
    // The tokens are skipped after an error, so that nothing is built
    // from them and the test stays quick.
    ParseResult r = parse_kvl(source + "STATE\n/ S0\n");
    EXPECT_TRUE(r.fatal);
    // The search includes the newline before the message, so E4333 must come after at least one
    // earlier line of output.
    EXPECT_NE(r.messages.find("\nERROR E4333-KVLTODDB:  Too many STRING substitutions at S"),
              std::string::npos)
        << r.messages;
}

} // namespace
