// Tests of the converter's frame and its output: broken sources and their
// messages, the error limit, the files (no input ever touched, nothing left
// behind, the previous NRM file kept after a failure), the configuration's
// table sizes, the header, PART, pin-list and network copies, and the part
// lookup that decides on toggle flip-flops.
#include "smconv/tests/fixture.h"

#include <set>

#include "support/args.h"
#include "support/chipfile.h"

using namespace smtest;

namespace {

// Substring test used for every log and NRM check; with an empty part it is always true, because
// find of an empty string returns 0.
bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Counts overlapping matches too, since each search restarts one past the previous hit rather than
// past its end; for example "aaa" with part "aa" counts 2.
int count(const std::string &text, const std::string &part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A design on REF16 around a MACHINE: section body.
std::string machine(const std::string &body)
{
    // Puts the body between a fixed REF16 header (CLK, A, B in, Y out, MACHINE: M) and END$, so
    // the state-machine cases differ only in the machine text, and the messages that end in "in
    // M." name this machine.
    return "PART: REF16\nINPUTS: CLK, A, B\nOUTPUTS: Y\nMACHINE: M\n" + body + "\nEND$\n";
}

// A valid preamble: clock CLK, one state variable Q, and states S0 = [0] and S1 = [1]. Cases that
// append transitions to it get their error from the appended text alone.
const char *const kHead = "CLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1 [1]\n";

// Pairs a source text with a fragment that must appear somewhere in the log, not with the whole
// log.
struct BrokenCase {
    std::string smf;
    const char *message;
};

TEST(Conversion, BrokenSourcesFailWithTheirMessage)
{
    // Held as a std::string so that h + "..." concatenates; kHead on its own is a char pointer.
    const std::string h = kHead;
    // Each case breaks one rule. Cases that share a message reach it by different paths: a missing
    // PART: line versus a PART: cut off at end of file, or an undefined state as the source, the
    // destination, an IF target or a CASE target.
    const BrokenCase cases[] = {
        {"Just a header\n", "ERROR MORLAT: Missing PART: field"},
        {"Title\nPART:", "ERROR MORLAT: Missing PART: field"},
        {"PART: REF16\nINPUTS: A\nFOO: B\nEND$\n", "ERROR MORLAT: Unrecognized section\nLine 3: FOO: B"},
        {"PART: REF16\nINPUTS: A\n", "ERROR MORLAT: Unexpected end-of-file"},
        {"PART: REF16\nINPUTS: A\nNETWORK:\nA1 = INP(A)\n",
         "ERROR MORLAT: Unexpected EOF in NETWORK: section"},
        {"PART: REF16\nEQUATIONS:\nY = A;\n", "ERROR MORLAT: Unexpected EOF in EQUATIONS: section"},
        {"PART: REF16\nNETWORK:\n" + std::string(300, 'A') + "\nEND$\n",
         "ERROR MORLAT: Network fragment too long"},
        {"PART: REF16\nINPUTS: A\nNETWORK:\nB1 = INP(B)\nEND$\n", "ERROR MORLAT: Undeclared input: (B)"},
        {"PART: REF16\nINPUTS: CLK\nMACHINE: M\n" + h + "S0: S1\nS1: S0\n",
         "ERROR MORLAT: Unexpected EOF in TTSM"},
        {machine("CLOCK: CLK\nS0 [0]"), "ERROR MORLAT: Missing or illegal STATES: subsection"},
        {machine("CLOCK: CLK\nSTATES: Q"), "ERROR MORLAT: State variable definition must begin with '['"},
        {machine("CLOCK: CLK\nSTATES: [Q ("), "ERROR MORLAT: State variable definition must end with ']'"},
        {machine("CLOCK: CLK\nSTATES: [Q 1]"), "ERROR MORLAT: State variable definition must end with ']'"},
        {machine("CLOCK: CLK\nSTATES: []"), "ERROR MORLAT: Auto naming of state variables not supported"},
        {machine(
             "CLOCK: CLK\nSTATES: [V1 V2 V3 V4 V5 V6 V7 V8 V9 V10 V11 V12 V13 V14 V15 V16 V17 V18 V19 V20 "
             "V21 V22 V23 V24 V25 V26]"),
         "ERROR MORLAT: Too many state variables defined"},
        {machine("CLOCK: CLK\nSTATES: [Q Q]"), "ERROR MORLAT: Duplicate state variable name: (Q)"},
        {machine("CLOCK: CLK\nSTATES: [Q]\nS0 0"),
         "ERROR MORLAT: State variable definition must begin with '['"},
        {machine("CLOCK: CLK\nSTATES: [Q]\nS0 [0 1]"), "ERROR MORLAT: Too many/few state variable values"},
        {machine("CLOCK: CLK\nSTATES: [Q R]\nS0 [0 1]\nS1 [1]\nS0: S1"),
         "ERROR MORLAT: Auto state assignment not supported"},
        {machine("CLOCK: CLK\nSTATES: [Q]\nS0: S0"), "ERROR MORLAT: Auto state assignment not supported"},
        {machine("CLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1: [1]"),
         "ERROR MORLAT: State variable definition must begin with '['"},
        {machine("CLOCK: CLK\nSTATES: [Q]\nS0 [0]\n( [1]"),
         "ERROR MORLAT: State declaration section must end with ']': ("},
        {machine("CLOCK: CLK\nSTATES: [Q R]\nS0 [X X]\nS1 [1 1]\nS1: S1"),
         "ERROR MORLAT: State S0 has no state variable assignment (all X)"},
        {machine("CLOCK: CLK\nSTATES: [Q R]\nS0 [0 0]\nS0 [1 1]\nS0: S0"),
         "ERROR MORLAT: Duplicate state name: (S0)"},
        {machine("CLOCK: CLK\nSTATES: [Q R]\nS0 [0 0]\nQ [1 1]\nS0: S0"),
         "ERROR MORLAT: Duplicate state name: (Q)"},
        {machine("CLOCK: CLK\nSTATES: [Q R]\nS0 [0 1]\nS1 [0 1]\nS0: S1"),
         "ERROR MORLAT: Duplicate state variable assignment: (S1)"},
        {machine(h + "S9: S0"), "ERROR MORLAT: Undefined state:  (S9) in M."},
        {machine(h + "S0: S9"), "ERROR MORLAT: Undefined state:  (S9) in M."},
        {machine(h + "S0: IF A THEN S9"), "ERROR MORLAT: Undefined state:  (S9) in M."},
        {machine(h + "S0: CASE A: S9 ENDCASE"), "ERROR MORLAT: Undefined state:  (S9) in M."},
        {machine(h + "S0: S1\nASSERT: CASE A: Y ENDCASE"),
         "ERROR MORLAT: Illegal CASE in OUTPUT section of M."},
        {machine(h + "S0: (A)"), "ERROR MORLAT: Illegal transistion statement in M."},
        {machine(h + "S0: S1\nASSERT: (Y)"), "ERROR MORLAT: Illegal state output statement in M."},
        {machine(h + "S0: IF A THEN"), "ERROR MORLAT: Missing destination state in M."},
        {machine(h + "S0: IF A B THEN S1"), "ERROR MORLAT: Missing binary operator in M."},
        {machine(h + "S0: IF A * THEN S1"), "ERROR MORLAT: Missing identifier in M."},
        {machine(h + "S0: IF (A THEN S1"), "ERROR MORLAT: Mismatched () in M."},
        {machine(h + "S0: IF A) THEN S1"), "ERROR MORLAT: Mismatched () in M."},
        {machine(h + "S0: IF THEN S1"), "ERROR MORLAT: Missing expression in M."},
        {machine(h + "S0: IF S1 THEN S1"), "ERROR MORLAT: State name used in expression in M."},
        {machine(h + "S0: IF A @ B THEN S1"), "ERROR MORLAT: Illegal character @ detected in M."},
        {machine(h + "S0: IF A = B THEN S1"), "ERROR MORLAT: Illegal character = detected in M."},
        {machine(h + "S0: IF A"), "ERROR MORLAT: Unexpected EOF in M."},
        {machine(h + "S0: IF A\nS1: S0"), "ERROR MORLAT: Syntax error in M."},
        {machine(h), "ERROR MORLAT: No State Transitions defined for M"},
        {machine("STATES: [Q]\nS0 [0]\nS0: S0"), "ERROR MORLAT: Missing clock definition for machine M"},
        {machine("CLOCK: (\nSTATES: [Q]\nS0 [0]\nS0: S0"),
         "ERROR MORLAT: Illegal state machine CLOCK: name (()"},
        {"PART: REF16\nINPUTS: CLK\nMACHINE: [\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS0: S0\nEND$\n",
         "ERROR MORLAT: Illegal state machine name: ["},
        {"PART: REF16\nT_TAB: : Y ;\nEND$\n", "ERROR MORLAT: Truth table: Missing input declarations."},
        {"PART: REF16\nT_TAB: A 1 : Y ;\nEND$\n", "ERROR MORLAT: Truth table: Missing input declarations."},
        {"PART: REF16\nT_TAB: A : ;\nEND$\n", "ERROR MORLAT: Truth table: Missing output declarations."},
        {"PART: REF16\nT_TAB: A ! : Y ;\nEND$\n",
         "ERROR MORLAT: Illegal character ! detected in Truth Table."},
        {"PART: REF16\nT_TAB: A B : Y ;\n1 : 1 ;\nEND$\n",
         "ERROR MORLAT: Truth table: Mismatched input arguments."},
        {"PART: REF16\nT_TAB: A : Y ;\n1 : 1 0 ;\nEND$\n",
         "ERROR MORLAT: Truth table: Mismatched output arguments."},
        {"PART: REF16\nT_TAB: A : Y ;\nEND$\n", "ERROR MORLAT: Truth table: No statements, a DO-NOTHING!."},
        {"PART: REF16\nT_TAB: A : Y ;\n2 : 1 ;\nEND$\n", "ERROR MORLAT: Item in truth table not 0,1,X"},
        {"PART: REF16\nT_TAB: A : Y ;\n1 : 1 ;\n", "ERROR MORLAT: Unexpected EOF in TTSM"},
        {"PART: REF16\nT_TAB: A : Y ;\n1 : (1 ;\nEND$\n",
         "ERROR MORLAT: Illegal character ( detected in Truth Table."},
    };
    // Every case must end with status 1, carry its message and leave no NRM file. The source is
    // streamed into each failure so the failing case can be told apart.
    for (const BrokenCase &c : cases) {
        Conversion r = convert_text(c.smf);
        EXPECT_EQ(r.status, 1) << c.smf;
        EXPECT_TRUE(has(r.log, c.message)) << c.smf << "\n---\n" << r.log;
        EXPECT_FALSE(r.nrm_exists) << c.smf;
    }
}

// A section keyword the converter does not know stops the conversion with
// one message, also in a pin list: reading it again could only repeat it.
TEST(Conversion, UnknownSectionStopsAtOnce)
{
    // The second source hides the unknown keyword inside an INPUTS: list ("B:"), so the pin-list
    // reader is held to the same single message as the section reader.
    for (const char *smf :
         {"PART: REF16\nINPUTS: A\nFOO: B\nEND$\n", "PART: REF16\nINPUTS: A B: C\nEND$\n"}) {
        Conversion r = convert_text(smf);
        EXPECT_EQ(r.status, 1) << smf;
        // Exactly one ERROR line; a second one would show that reading resumed at the same keyword
        // and reported it again.
        EXPECT_EQ(count(r.log, "ERROR MORLAT:"), 1) << smf << "\n---\n" << r.log;
        EXPECT_EQ(count(r.log, "Unrecognized section"), 1) << smf << "\n---\n" << r.log;
        EXPECT_FALSE(r.nrm_exists) << smf;
    }
}

TEST(Conversion, StopsAtTheSeventhError)
{
    std::string blocks;
    // Nine transitions with no destination, one error each, which is more than the limit, so the
    // log must stop at MORLAT_ERROR_LIMIT messages.
    for (int i = 0; i < 9; ++i)
        blocks += "S0: IF A THEN\n";
    Conversion r = convert_text(machine(std::string(kHead) + blocks));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count(r.log, "ERROR MORLAT:"), MORLAT_ERROR_LIMIT) << r.log;
    // The converter's own error counter is checked apart from the log, so the two counts cannot
    // drift from each other unnoticed.
    EXPECT_EQ(r.errors, MORLAT_ERROR_LIMIT);
    EXPECT_FALSE(r.nrm_exists);
    // Six errors: the conversion runs to its end and still fails.
    blocks.clear();
    for (int i = 0; i < 6; ++i)
        blocks += "S0: IF A THEN\n";
    // Six bad transitions followed by a good one, S1: S0. All six are reported and the run reaches
    // its end, yet the status is still 1 and no NRM is written.
    Conversion six = convert_text(machine(std::string(kHead) + blocks + "S1: S0"));
    EXPECT_EQ(six.status, 1);
    EXPECT_EQ(count(six.log, "ERROR MORLAT:"), 6) << six.log;
    EXPECT_FALSE(six.nrm_exists);
}

// A NUL byte in a pin list would cut the name short wherever it is used:
// the source is refused, wherever the byte stands, and nothing is written.
TEST(Conversion, ANulByteInAPinListIsRefused)
{
    // A one-byte string holding NUL. std::string keeps its length, so concatenation puts the byte
    // into the source instead of ending it there.
    const std::string nul(1, '\0');
    // Only the first case checks the whole message, where the byte is echoed as backslash-zero.
    // The others check the numbered prefix, with the NUL at the start of a name and inside a pin
    // number after @.
    const BrokenCase cases[] = {
        {"PART: REF16\nINPUTS: EN" + nul + "X, B\nEND$\n",
         "ERROR E4601-MORLAT:  E4601\nLine 2: INPUTS: EN\\0X, B\n"},
        {"PART: REF16\nINPUTS: A\nOUTPUTS: " + nul + "Y\nEND$\n", "ERROR E4601-MORLAT:  "},
        {"PART: REF16\nINPUTS: A @ 1" + nul + "2\nEND$\n", "ERROR E4601-MORLAT:  "},
    };
    for (const BrokenCase &c : cases) {
        Conversion r = convert_text(c.smf);
        EXPECT_EQ(r.status, 1) << c.smf;
        EXPECT_TRUE(has(r.log, c.message)) << c.smf << "\n---\n" << r.log;
        // The log must not hold the raw byte, only its escaped form.
        EXPECT_EQ(r.log.find(nul), std::string::npos) << r.log;
        EXPECT_FALSE(r.nrm_exists) << c.smf;
    }
    // The program itself, with the message database.
    ScratchDir dir("smconv");
    dir.write("nul.smf", "PART: REF16\nINPUTS: EN" + nul + "X\nOUTPUTS: Y\nEQUATIONS:\nY = EN;\nEND$\n");
    RunResult run = run_program(program_path("morlat"), {"-f", "nul.smf"}, {.dir = dir.path});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(has(run.out, "ERROR E4601-MORLAT:  NUL character in a pin list, after \"EN\"\nLine 2: "))
        << run.out;
    // Only the source is left after the run: no NRM file and no temporary files.
    EXPECT_EQ(dir.listing(), "nul.smf\n");
}

TEST(Conversion, WarningsDoNotFailTheRun)
{
    // With no INPUTS: or OUTPUTS: section, each gap gives a WARN, the status stays 0, and the
    // equation is still copied with blank lines around it.
    Conversion r = convert_text("PART: REF16\nEQUATIONS:\nY = VCC;\nEND$\n");
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "WARN  MORLAT: Missing INPUTS: section")) << r.log;
    EXPECT_TRUE(has(r.log, "WARN  MORLAT: Missing OUTPUTS: section")) << r.log;
    EXPECT_TRUE(has(r.nrm, "\nEQUATIONS:\n\nY = VCC;\n\nEND$\n")) << r.nrm;
}

TEST(Conversion, NoInputIsEverReplacedOrRemoved)
{
    const std::string smf = "PART: REF16\nINPUTS: A\nOUTPUTS: Y\nEQUATIONS:\nY = A;\nEND$\n";
    // An input named like its own output: refused, and left as it was
    // (convert_text checks that the source is unchanged).
    Conversion same = convert_text(smf, {}, "x.nrm");
    EXPECT_EQ(same.status, 1);
    EXPECT_TRUE(has(same.log, "ERROR MORLAT: File names are the same!")) << same.log;
    EXPECT_TRUE(same.nrm_exists);
    EXPECT_EQ(same.nrm, smf);
    // Names that were once the temporary files, and one that differs from
    // the output only in case: converted, the input kept.
    for (const char *name : {"x.tm1", "x.tm2", "x.NRM", "x.smf"}) {
        Conversion r = convert_text(smf, {}, name);
        EXPECT_EQ(r.status, 0) << name << "\n" << r.log;
        EXPECT_TRUE(has(r.nrm, "Y = A;")) << name;
    }
}

// An earlier NRM file of the system's (morlat's release line marks it) is
// replaced by a good run and removed by a failed one, so that no NRM file
// is taken for the failed run's. One written by hand is never touched: the
// run refuses with its numbered message and converts nothing.
TEST(Conversion, AnEarlierNrmFileGoesWhenTheRunFailsAndAHandWrittenOneStays)
{
    // The release line in this text marks the file as one the system wrote earlier.
    const std::string earlier = "An earlier result.\n\nmorlat Release 2.0, SID 2.70\nPART: REF16\nEND$\n";
    const std::string bad_smf = "PART: REF16\nINPUTS: A\nFOO: B\nEND$\n";
    const std::string good_smf = "PART: REF16\nINPUTS: A\nEND$\n";
    // A failing run with the earlier file present must leave no NRM file at all.
    Conversion bad = convert_text(bad_smf, {}, "t.smf", -2, earlier);
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(bad.nrm_exists) << bad.nrm;
    // A good run replaces the earlier file: PART: is present and none of the old text is.
    Conversion good = convert_text(good_smf, {}, "t.smf", -2, earlier);
    EXPECT_EQ(good.status, 0) << good.log;
    EXPECT_TRUE(has(good.nrm, "PART: REF16")) << good.nrm;
    EXPECT_FALSE(has(good.nrm, "An earlier result.")) << good.nrm;

    // No release line, so this file counts as hand-written. Both the good and the bad source must
    // fail with E4603 and leave it byte for byte.
    const std::string own = "A design of my own.\nPART: REF16\nINPUTS: A\nEND$\n";
    for (const std::string &smf : {good_smf, bad_smf}) {
        Conversion kept = convert_text(smf, {}, "t.smf", -2, own);
        EXPECT_EQ(kept.status, 1);
        EXPECT_EQ(kept.nrm, own);
        EXPECT_TRUE(has(kept.log, "ERROR E4603-MORLAT:  ")) << kept.log;
    }
}

TEST(Conversion, PinTableSizesFromTheConfiguration)
{
    ScratchDir s("smconv");
    // The zero input size is replaced, and the log reports 80; the output size 3 is taken as
    // given.
    write_bytes(s.file("t.cfg"), "MORLATMAXINP 0\nMORLATMAXOUT 3\n");
    int slot = cfg_open(s.file("t.cfg"));
    ASSERT_GE(slot, 0);
    // Three inputs and two outputs fit the adjusted tables, so this run succeeds and logs both
    // adjustments.
    Conversion r = convert_text("PART: REF16\nINPUTS: A B C\nOUTPUTS: X Y\nEND$\n", {}, "t.smf", slot);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.log, "INFO  MORLAT: MAXINP adjusted to 80\n")) << r.log;
    EXPECT_TRUE(has(r.log, "INFO  MORLAT: MAXOUT adjusted to 3\n")) << r.log;
    // With MAXOUT 3, the third output, Z, is the one reported as overflowing, and the run fails.
    Conversion over = convert_text("PART: REF16\nOUTPUTS: X Y Z\nEND$\n", {}, "t.smf", slot);
    EXPECT_EQ(over.status, 1);
    EXPECT_TRUE(has(over.log, "ERROR MORLAT: Output table overflow on: Z")) << over.log;
    // Once the slot is closed, a default run must log no adjustment.
    cfg_close(slot);
    Conversion plain = convert_text("PART: REF16\nINPUTS: A\nEND$\n");
    EXPECT_FALSE(has(plain.log, "adjusted")) << plain.log;
}

// ---- the NRM text ------------------------------------------------------------------------------

TEST(Output, HeaderReleaseLineAndPart)
{
    // Title lines are copied as they stand, indentation included, followed by a blank line and the
    // release line; the part name is upper-cased.
    Conversion plain = convert_text("A design\n  with two lines\nPART: p22\nINPUTS: A\nEND$\n");
    EXPECT_TRUE(has(plain.nrm, "A design\n  with two lines\n\nmorlat Release 2.0, SID 2.70\nPART: P22\n"))
        << plain.nrm;
    // no_release drops both the blank line and the release line, so the NRM starts with the title
    // and then PART:.
    Conversion quiet = convert_text("A design\nPART: kvt20\nINPUTS: A\nEND$\n", [] {
        MorlatOptions o;
        o.no_release = true;
        return o;
    }());
    EXPECT_EQ(quiet.nrm.rfind("A design\nPART: KVT20\n", 0), 0u) << quiet.nrm;
    // An OPTIONS: line given before PART: comes out after the release line and ahead of PART:.
    Conversion options = convert_text("Title\nOPTIONS: TURBO = ON\nPART: REF16\nINPUTS: A\nEND$\n");
    EXPECT_EQ(
        options.nrm.rfind("Title\n\nmorlat Release 2.0, SID 2.70\nOPTIONS: TURBO = ON\nPART: REF16\n", 0), 0u)
        << options.nrm;
    // An empty PART: becomes AUTO. AUTO is a known part, so no "not known" question is logged.
    Conversion empty = convert_text("PART:\nINPUTS: A\nEND$\n");
    EXPECT_TRUE(has(empty.nrm, "PART: AUTO\n")) << empty.nrm;
    EXPECT_FALSE(has(empty.log, "not known")) << "AUTO is known\n" << empty.log;
    // A second word after the part name moves to its own line.
    Conversion extra = convert_text("PART: REF16 DIP20\nINPUTS: A\nEND$\n");
    EXPECT_TRUE(has(extra.nrm, "PART: REF16\nDIP20\n")) << extra.nrm;
    // PART: must begin its line.
    Conversion indented = convert_text("  PART: REF16\nINPUTS: A\nEND$\n");
    EXPECT_TRUE(has(indented.log, "Missing PART: field")) << indented.log;
}

TEST(Output, NetworkInputsAndComments)
{
    // B is used in the equation without a NETWORK: line, and the output gains a generated B =
    // INP(B) first. The two-line % comment that contains EQUATIONS: is copied as text rather than
    // read as a section, and RINP keeps its empty arguments.
    Conversion r = convert_text("PART: REF16\nINPUTS: A, B@3, C\nOUTPUTS: Y\nNETWORK:\nA1 = INP(A)\n"
                                "% the EQUATIONS: come\n later %\nC1 = RINP (C, A1, , )\n"
                                "EQUATIONS:\nY = A1 * B * C1;\nEND$\n");
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_TRUE(has(r.nrm, "\nINPUTS:\nA, B@3, C\n\nOUTPUTS:\nY\n\nNETWORK:\nB = INP(B)\n\nA1 = INP(A)\n"
                           "% the EQUATIONS: come\n later %\nC1 = RINP (C, A1, , )\n\nEQUATIONS:\n\n"
                           "Y = A1 * B * C1;\n\nEND$\n"))
        << r.nrm;
}

TEST(Output, LongPinListsAreBrokenIntoLines)
{
    // Twenty long names with pin numbers, enough that the list must wrap to more than three lines.
    std::string items;
    for (int i = 1; i <= 20; ++i)
        items += "INPUT_NUMBER_" + std::to_string(i) + "@" + std::to_string(i) + " ";
    Conversion r = convert_text("PART: REF16\nINPUTS: " + items + "\nEND$\n");
    ASSERT_EQ(r.status, 0) << r.log;
    // Skips the eight characters of "INPUTS:\n" and cuts at the first blank line, which ends the
    // section.
    std::string list = r.nrm.substr(r.nrm.find("INPUTS:\n") + 8);
    list = list.substr(0, list.find("\n\n"));
    std::istringstream in(list);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GT(lines.size(), 3u) << list;
    std::string joined;
    // Every line must stay below 64 characters, every line but the last must end in ", ", and
    // joining the lines must give the full list with comma separators.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LT(lines[i].size(), 64u) << lines[i];
        if (i + 1 < lines.size()) {
            EXPECT_EQ(lines[i].substr(lines[i].size() - 2), ", ") << lines[i];
        }
        joined += lines[i];
    }
    EXPECT_EQ(joined, [&] {
        std::string all;
        for (int i = 1; i <= 20; ++i)
            all += (i > 1 ? ", " : "") + std::string("INPUT_NUMBER_") + std::to_string(i) + "@" +
                   std::to_string(i);
        return all;
    }());
}

// ---- the part lookup ---------------------------------------------------------------------------

struct LookupCase {
    // Part name, the expected toggle answer, and whether the "not known" question must appear.
    const char *part;
    bool toggle;
    bool asked;
};

TEST(PartLookup, ChipFileThenFamilyTableThenTheQuestion)
{
    // The lookup reads chip files and the parts database through the shipped configuration slot.
    ASSERT_GE(shipped_slot(), 0);
    const LookupCase cases[] = {
        {"KVT20", true, false},    // parts database and chip file
        {"KVT24X", true, false},   // the same through another record
        {"REF16", false, false},   // chip file without toggle flip-flops
        {"PAL16R8", false, false}, // the family table (or its chip file)
        {"KVT44C", true, false},   // the family table alone
        {"AUTO", false, false},    // the part of a design without one
        {"NOSUCH1", true, true},   // not known: asked, the default without a terminal
    };
    for (const LookupCase &c : cases) {
        // A fresh directory, log and status for each part, so a question logged for one part
        // cannot count for the next.
        ScratchDir s("smconv");
        Morlat m;
        m.slot = shipped_slot();
        msg_set_status(0);
        m.vector = open_msgchannel(CH_AUX1, s.file("log").c_str(), "w");
        // For NOSUCH1 the question is asked; with no terminal the default Y is taken, which gives
        // true.
        bool toggle = part_has_toggle_ff(m, c.part);
        close_msgchannel(CH_AUX1);
        std::string log = slurp(s.file("log"));
        EXPECT_EQ(toggle, c.toggle) << c.part;
        EXPECT_EQ(has(log, "not known"), c.asked) << c.part << "\n" << log;
        if (c.asked) {
            // The whole log is compared, pinning the question text, the default shown and the
            // assumption line.
            EXPECT_EQ(log, std::string("\nINFO  MORLAT: The part ") + c.part +
                               " is not known. \n   Assume part has Toggle FF's?   Y/N  [Y|y] \n"
                               "\nINFO  MORLAT: Assuming that " +
                               c.part + " has TFF's.");
        }
    }
}

TEST(PartLookup, FamilyTableAgreesWithTheChipFiles)
{
    ASSERT_GE(shipped_slot(), 0);
    std::set<std::string> names;
    int rows = 0;
    // The table ends at a row with a negative toggle, and each row's part list ends at a null
    // pointer.
    for (const ToggleFamily *f = builtin_families; f->toggle >= 0; ++f, ++rows) {
        EXPECT_TRUE(f->toggle == 0 || f->toggle == 1);
        for (const char *const *p = f->parts; *p; ++p) {
            std::string name = *p;
            // No part may appear in two rows, every name must already be upper case, and
            // builtin_toggle_family must return the row's flag for it.
            EXPECT_TRUE(names.insert(name).second) << name << " is listed twice";
            std::string upper = name;
            EXPECT_EQ(upcase(upper), name) << "PART: names are compared in upper case";
            EXPECT_EQ(builtin_toggle_family(name), f->toggle) << name;
            // Where the parts database names a chip file and that file states a toggle flag, the
            // flag must agree with the table row.
            const char *chip = mpf_chip_name(name);
            int flag = 0;
            if (chip && chp_has_toggle_ff(chip, flag)) {
                EXPECT_EQ(flag != 0, f->toggle != 0) << name << " (chip file " << chip << ")";
            }
        }
    }
    // Nine families: two without toggle flip-flops, seven with them, 61 part
    // numbers in all.
    EXPECT_EQ(rows, 9);
    // Summing the flags counts the toggle rows only because each flag was checked to be 0 or 1
    // above.
    int toggle_rows = 0;
    for (const ToggleFamily *f = builtin_families; f->toggle >= 0; ++f)
        toggle_rows += f->toggle;
    EXPECT_EQ(toggle_rows, 7);
    EXPECT_EQ(names.size(), 61u);
    // Answered by the family table alone.
    EXPECT_EQ(builtin_toggle_family("KVT84J"), 1) << "a family the parts database does not describe";
    // Lookup is case-sensitive, so a lower-case name is not found and gives -1.
    EXPECT_EQ(builtin_toggle_family("kvt20"), -1) << "exact comparison";
    EXPECT_EQ(builtin_toggle_family("NOSUCH1"), -1);
    // The parts database must hold AUTO under its own name, which keeps designs without a part
    // from being asked about.
    ASSERT_NE(mpf_part_name("AUTO"), nullptr) << "the parts database holds AUTO";
    EXPECT_STREQ(mpf_part_name("AUTO"), "AUTO");
}

TEST(PartLookup, TheDeviceDecidesTheFlipFlops)
{
    // A three-state ring S0 to S1 to S2 and back to S0 on two state variables; the same body is
    // converted under three parts.
    const std::string body = "INPUTS: CLK\nOUTPUTS: Q1\nMACHINE: RING\nCLOCK: CLK\nSTATES: [Q1 Q0]\n"
                             "S0 [0 0]\nS1 [0 1]\nS2 [1 0]\nS0: S1\nS1: S2\nS2: S0\nEND$\n";
    Conversion t = convert_text("PART: KVT20\n" + body);
    // KVT20 has toggle flip-flops, so the machine comes out with TOTF and NOTF.
    EXPECT_TRUE(has(t.nrm, "TOTF") && has(t.nrm, "NOTF")) << t.nrm;
    Conversion d = convert_text("PART: REF16\n" + body);
    // REF16 has none: RORF and NORF appear, and no TF( appears anywhere.
    EXPECT_TRUE(has(d.nrm, "RORF") && has(d.nrm, "NORF") && !has(d.nrm, "TF(")) << d.nrm;
    Conversion unknown = convert_text("PART: NOSUCH1\n" + body);
    // An unknown part is assumed to have toggle flip-flops, so it gets the same TOTF output as
    // KVT20.
    EXPECT_TRUE(has(unknown.log, "Assuming that NOSUCH1 has TFF's.")) << unknown.log;
    EXPECT_TRUE(has(unknown.nrm, "TOTF")) << unknown.nrm;
}

} // namespace
