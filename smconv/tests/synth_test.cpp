// Tests of the synthesis: the flip-flop choice per bit, the text of the
// generated equations and primitives, and, for a table of machines and
// truth tables, the behaviour of the equations written: an independent
// reader of the NRM text and of the SMF source (smcheck.h) runs both from
// every state on every input, with D only, T only, the tie rule and on
// parts with and without toggle flip-flops.
#include "smconv/tests/fixture.h"
#include "smconv/tests/smcheck.h"

#include <algorithm>
#include <vector>

using namespace smtest;

namespace {

// An SMF design around one machine (or several) on part `part`.
std::string design(const std::string &part, const std::string &inputs, const std::string &outputs,
                   const std::string &body)
{
    // Lays out the sections in the order the converter reads them: a title line, PART, INPUTS and
    // OUTPUTS, then the body, then END$ on a line of its own. For example, design("REF16", "CLK",
    // "X1", kRing) gives "Test design\nPART: REF16\nINPUTS: CLK\nOUTPUTS: X1\n" followed by the
    // ring and "\nEND$\n".
    return "Test design\nPART: " + part + "\nINPUTS: " + inputs + "\nOUTPUTS: " + outputs + "\n" + body +
           "\nEND$\n";
}

// A three-state ring S0, S1, S2 over two state bits, with code 1 1 left unused; every transition
// is unconditional, so the cases that vary the flip-flop choice can reuse it unchanged.
const char *const kRing = "MACHINE: RING\nCLOCK: CLK\nSTATES: [Q1 Q0]\n"
                          "S0 [0 0]\nS1 [0 1]\nS2 [1 0]\n"
                          "S0: S1\nS1: S2\nS2: S0\n";

bool has(const std::string &text, const std::string &part)
{
    // A plain case-sensitive substring search, so the expected texts must match the spacing of the
    // generated NRM text exactly.
    return text.find(part) != std::string::npos;
}

MorlatOptions options(const char *which)
{
    // Each letter of `which` switches one option: d sets d_only, t sets t_only and q turns off
    // ties_to_t. Any other letter is ignored, and an empty string leaves the MorlatOptions
    // defaults, so "dq" sets D only and sends ties to D.
    MorlatOptions o;
    for (const char *c = which; *c; ++c) {
        if (*c == 'd')
            o.d_only = true;
        if (*c == 't')
            o.t_only = true;
        if (*c == 'q')
            o.ties_to_t = false;
    }
    return o;
}

// ---- the choice of flip-flops and the text of the equations ------------------------------------

// One conversion and what its NRM text and its log must hold.
struct TextCase {
    const char *name;
    std::string smf;
    const char *opts = ""; // options(): d, t, q
    // Expected exit status of the conversion; any nonzero value also requires that no NRM file was
    // written.
    int status = 0;
    // Texts that must each appear somewhere in the NRM output, checked as substrings.
    std::vector<std::string> nrm_has = {};
    // Texts that must not appear anywhere in the NRM output; an empty NRM text passes every such
    // check.
    std::vector<std::string> nrm_lacks = {};
    std::vector<std::string> log_has = {};
};

// kRing with `from` (at its first place) replaced by `to`.
std::string ring_with(const std::string &from, const std::string &to)
{
    std::string ring = kRing;
    // `from` must occur in kRing, and only its first occurrence is replaced; replacing at npos
    // would throw std::out_of_range.
    ring.replace(ring.find(from), from.size(), to);
    return ring;
}

std::vector<TextCase> text_cases()
{
    // Both codes keep Q1 at 1 while Q0 changes on every transition, so under D Q1.d is VCC, and
    // under T Q0.t is VCC and Q1.t is GND.
    const std::string flip = "MACHINE: M\nCLOCK: CLK\nSTATES: [Q1 Q0]\nA [1 0]\nB [1 1]\nA: B\nB: A\n";
    // S0 leaves only when A is 1; with no unconditional line S0 otherwise stays put, and S1 always
    // returns to S0.
    const std::string if_only = "MACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1 [1]\nS0: IF A THEN S1\nS1: S0\n";
    // Three IFs in one block: each later IF applies only when every earlier condition is false,
    // which is the chain the expected terms spell out with complemented A and B.
    const std::string chain = design("REF16", "CLK, A, B, C", "X1",
                                     "MACHINE: M\nCLOCK: CLK\nSTATES: [Q1 Q0]\n"
                                     "S0 [0 0]\nS1 [0 1]\nS2 [1 0]\nS3 [1 1]\n"
                                     "S0: IF A THEN S1\n IF B THEN S2\n IF C THEN S3\n"
                                     "S1: S0\nS2: S0\nS3: S0\n");
    // Each case uses designated initializers, which must follow the field order of TextCase;
    // omitted fields keep their defaults, status 0 and empty lists.
    return {
        // Each bit: to-1 1, to-0 2, toggle 2, hold 1: D and T cost 1 each.
        {.name = "ties go to toggle",
         .smf = design("KVT20", "CLK", "X1", kRing),
         .nrm_has = {"Q0 = NOTF(Q0.t, CLK, GND, GND)", "Q1 = NOTF(Q1.t, CLK, GND, GND)"}},
        {.name = "ties go to D with -q",
         .smf = design("KVT20", "CLK", "X1", kRing),
         .opts = "q",
         .nrm_has = {"Q0 = NORF(Q0.d, CLK, GND, GND)"}},
        {.name = "a device without toggle flip-flops gets D",
         .smf = design("REF16", "CLK", "X1", kRing),
         .nrm_has = {"Q0 = NORF(Q0.d, CLK, GND, GND)", "Q1 = NORF(Q1.d, CLK, GND, GND)"},
         .nrm_lacks = {".t"}},
        {.name = "an X in a code makes every bit D",
         .smf = design("KVT20", "CLK", "X1", ring_with("S2 [1 0]", "S2 [1 X]")),
         .nrm_lacks = {"NOTF"}},
        {.name = "STATEVARS: t with -d warns and uses D",
         .smf = design("REF16", "CLK", "X1", ring_with("CLOCK: CLK", "CLOCK: CLK\nSTATEVARS: t")),
         .opts = "d",
         .nrm_lacks = {"NOTF"},
         .log_has = {"WARN  MORLAT: RING variables are D-FFs rather than T-FFs (-d)"}},
        {.name = "STATEVARS: T on a part without toggle flip-flops",
         .smf = design("REF16", "CLK", "X1", ring_with("CLOCK: CLK", "CLOCK: CLK\nSTATEVARS: t")),
         .nrm_has = {"NOTF"}},
        {.name = "STATEVARS: D with -t warns",
         .smf = design("KVT20", "CLK", "X1", ring_with("CLOCK: CLK", "CLOCK: CLK\nSTATEVARS: D")),
         .opts = "t",
         .log_has = {"RING variables are T-FFs rather than D-FFs (-t)"}},
        {.name = "a bad STATEVARS: type is a warning",
         .smf = design("KVT20", "CLK", "X1",
                       "MACHINE: M\nCLOCK: CLK\nSTATEVARS: JK\nSTATES: [Q]\nA [0]\nB [1]\nA: B\nB: A\n"),
         .log_has = {"Bad STATEVARS: type JK for machine M "}},
        // Q1 is 1 in every destination; Q0 toggles on every transition.
        {.name = "a constant defining equation, D",
         .smf = design("KVT20", "CLK", "X1", flip),
         .opts = "q",
         .nrm_has = {"Q1.d = VCC;"}},
        {.name = "constant defining equations, T",
         .smf = design("KVT20", "CLK", "X1", flip),
         .opts = "t",
         .nrm_has = {"Q0.t = VCC;", "Q1.t = GND;"}},
        {.name = "a registered output when the state variable is an output",
         .smf = design("REF16", "CLK, RST, EN", "Q1@12",
                       "MACHINE: RING\nCLOCK: CLK\nCLEAR: RST\nOE: EN\nSTATES: [Q1 Q0]\n"
                       "S0 [0 0]\nS1 [0 1]\nS2 [1 0]\nS0: S1\nS1: S2\nS2: S0\n"),
         .nrm_has = {"Q1, Q1 = RORF(Q1.d, CLK, RST, GND, EN)", "Q0 = NORF(Q0.d, CLK, RST, GND)"}},
        // S0.n is used by no defining equation (its code is all 0): not written.
        {.name = "an IF without an unconditional holds the state",
         .smf = design("REF16", "CLK, A", "X1", if_only),
         .nrm_has = {"S1.n = (S0 * (A));", "Q.d = S1.n;"},
         .nrm_lacks = {"S0.n ="}},
        {.name = "an IF without an unconditional holds the state, T",
         .smf = design("REF16", "CLK, A", "X1", if_only),
         .opts = "t",
         .nrm_has = {"S0.n = (S1)\n     + (S0 * (A)');"}},
        {.name = "the chain of a block",
         .smf = chain,
         .nrm_has = {"S3.n = (S0 * (C) * (B)' * (A)');", "S2.n = (S0 * (B) * (A)');"}},
        // Every term after the first on a line of its own, "+" under the "=".
        {.name = "the layout of terms",
         .smf = chain,
         .opts = "t",
         .nrm_has = {"S0.n = (S3)\n     + (S2)\n     + (S1)\n     + (S0 * (C)' * (B)' * (A)');"}},
        {.name = "conditions are wrapped",
         .smf = design("REF16", "CLK, A, B, C", "X1",
                       "MACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1 [1]\n"
                       "S0: IF A * B + C THEN S1\nS1: IF A + (B) THEN S0\n"),
         .nrm_has = {"(S0 * ((A * B + C)))", "(S1 * (A + (B))')"}},
        {.name = "constants and their complements",
         .smf = design("REF16", "CLK, A", "X1",
                       "MACHINE: M\nCLOCK: CLK\nSTATES: [Q1 Q0]\n"
                       "S0 [!1 0]\nS1 [0 !0]\nS2 [0' 1']\n"
                       "S0: IF !0 * A THEN S1\nS1: IF 0 + !A THEN S2\nS2: IF !1 THEN S1\n S0\n"),
         .nrm_has = {"S0 = Q1'*Q0';", "S1 = Q1'*Q0;", "S2 = Q1*Q0';", "(S0 * (VCC * A))", "(S1 * ((GND + A')))",
                     "(S2 * (GND))"}},
        // S2 [Q1'] over Q0 and Q1: X0 (written last, so that the shorter
        // list is not the last declaration).
        {.name = "state codes from named values",
         .smf = design("REF16", "CLK", "X1",
                       "MACHINE: M\nCLOCK: CLK\nSTATES: [Q0 Q1]\n"
                       "S2 [Q1']\nS0 [1 1]\nS1 [0 1]\nS0: S1\nS1: S2\nS2: S0\n"),
         .nrm_has = {"S2 = Q1';"},
         .log_has = {"Item Q1 not 0,1,or X in State Table"}},
        // A row of X inputs holds always.
        {.name = "truth tables",
         .smf = design("REF16", "A, B, EN", "Y, Z, W",
                       "T_TAB: A B : Y Z W ;\n1 0 : 1 0 0 ;\n0 X : 1 EN 0 ;\n"
                       "!1 !0 : 0 !EN X ;\nX X : 0 0 1 ;\n"),
         .nrm_has = {"%\nBoolean Equation \"Truth Table\"\n%\n", "Y = (A')\n  + (A * B');",
                     "Z = (A' * B * EN')\n  + (A' * EN);", "W = (VCC);"}},
        {.name = "a truth table in which no row sets the output",
         .smf = design("REF16", "A", "Y", "T_TAB: A : Y ;\n1 : 0 ;\n0 : X ;\n"),
         .nrm_has = {"Y = GND;"}},
        // Only the unconditional term of Y.
        {.name = "state outputs that name pins",
         .smf = design("REF16", "CLK, A", "Y",
                       "MACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1 [1]\n"
                       "S0: S1\nASSERT: IF A THEN Y\nS1: S0\nASSERT: Y\n IF A THEN Q\n"),
         .nrm_has = {"Y = (S1);"},
         .log_has = {"WARN  MORLAT: State output Y conflicts with design output in M.",
                     "WARN  MORLAT: State output Q conflicts with state variable in M."}},
        // OUTPUTS: after a block's transitions is its ASSERT: label (with a
        // warning); after the block's outputs it is the pin section.
        {.name = "an OUTPUTS: label inside a machine",
         .smf = "PART: REF16\nINPUTS: CLK\nMACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1 [1]\n"
                "S0: S1\nOUTPUTS: Y0\nS1: S0\nASSERT: Y1\nOUTPUTS: Q@12\nEND$\n",
         .nrm_has = {"Y0 = (S0);", "Y1 = (S1);", "OUTPUTS:\nQ@12\n"},
         .log_has = {"WARN  MORLAT: OUTPUTS recognized for ASSERT: section"}},
        {.name = "CASE items are not labels",
         .smf = design("REF16", "CLK, A, B, CLOCK", "X1",
                       "MACHINE: M\nCLOCK: CLK\nSTATES: [Q1 Q0]\n"
                       "S0 [0 0]\nS1 [0 1]\nS2 [1 0]\n"
                       "S0: CASE A: S1\n B : S2\n CLOCK: S0 ENDCASE\nS1: S0\nS2: S0\n"),
         .opts = "t",
         .nrm_has = {"(S0 * (B) * (A)')", "(S0 * (CLOCK) * (B)' * (A)')"}},
        {.name = "an unreachable unconditional is a warning",
         .smf = design("REF16", "CLK, A", "X1",
                       "MACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1 [1]\nS0: S1\n S0\nS1: S0\n"),
         .log_has = {"WARN  MORLAT: Unreachable unconditional:  (S0) in M."}},
        {.name = "unreachable IF and CASE statements are errors",
         .smf = design("REF16", "CLK, A", "X1",
                       "MACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1 [1]\n"
                       "S0: S1\n IF A THEN S0\n CASE A: S1 ENDCASE\nS1: S0\n"),
         .status = 1,
         .log_has = {"ERROR MORLAT: Unreachable IF statement in M.",
                     "ERROR MORLAT: Unreachable CASE statement in M."}},
        // The name that would pass column 70 goes to the next line, under
        // the first column after " = ".
        {.name = "long equations wrap under their left side",
         .smf = design("REF16", "CLK, FIRST_LONG_INPUT, SECOND_LONG_INPUT, THIRD_LONG_INPUT", "X1",
                       "MACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nWAITING_FOR_INPUTS [0]\nGOT [1]\n"
                       "WAITING_FOR_INPUTS: IF FIRST_LONG_INPUT * SECOND_LONG_INPUT * "
                       "THIRD_LONG_INPUT THEN GOT\nGOT: WAITING_FOR_INPUTS\n"),
         .nrm_has = {"GOT.n = (WAITING_FOR_INPUTS * (FIRST_LONG_INPUT * SECOND_LONG_INPUT * \n"
                     "        THIRD_LONG_INPUT));"}},
    };
}

// Every case: its status, the texts its NRM text and its log hold and
// lack; a failed conversion leaves no NRM file; no line of the NRM text is
// longer than 80 characters.
TEST(Synthesis, TextOfTheConversions)
{
    // Each case converts its own SMF text, and EXPECT failures do not stop the loop, so one
    // failing case still lets the rest run.
    for (const TextCase &tc : text_cases()) {
        // Labels every failure reported inside this iteration with the case's name.
        SCOPED_TRACE(tc.name);
        Conversion c = convert_text(tc.smf, options(tc.opts));
        EXPECT_EQ(c.status, tc.status) << c.log;
        // A nonzero status must leave no NRM file behind; the text checks below still run against
        // whatever NRM text the conversion returned.
        if (tc.status != 0) {
            EXPECT_FALSE(c.nrm_exists);
        }
        for (const std::string &text : tc.nrm_has)
            EXPECT_TRUE(has(c.nrm, text)) << text << "\n" << c.nrm;
        for (const std::string &text : tc.nrm_lacks)
            EXPECT_FALSE(has(c.nrm, text)) << text << "\n" << c.nrm;
        for (const std::string &text : tc.log_has)
            EXPECT_TRUE(has(c.log, text)) << text << "\n" << c.log;
        // The 80-column limit is checked on every line, including the continuation lines of
        // wrapped equations and the text of failed conversions.
        std::istringstream in(c.nrm);
        for (std::string line; std::getline(in, line);)
            EXPECT_LE(line.size(), 80u) << line;
    }
}

// A table of many rows: every row's term, the newest first, each row taken
// once (the terms are gathered in one pass, not shifted at every row).
TEST(Synthesis, TruthTableOfManyRows)
{
    // Even rows give A=1,B=0 and odd rows A=0,B=1, so only two distinct terms recur, 10000 times
    // each.
    std::string rows;
    for (int r = 0; r < 20000; ++r)
        rows += r % 2 ? "0 1 : 1 ;\n" : "1 0 : 1 ;\n";
    Conversion c = convert_text(design("REF16", "A, B", "Y", "T_TAB: A B : Y ;\n" + rows));
    ASSERT_EQ(c.status, 0) << c.log;
    // Row 19999 is odd, so its term (A' * B) comes first and row 19998's (A * B') second, showing
    // that the newest row is written first.
    size_t y = c.nrm.find("Y = (A' * B)\n  + (A * B')\n");
    ASSERT_NE(y, std::string::npos) << c.nrm.substr(0, 2000);
    // The equation ends at its first semicolon; each term in between opens exactly one
    // parenthesis.
    size_t end = c.nrm.find(';', y);
    std::string eq = c.nrm.substr(y, end - y);
    // One opening parenthesis per term: 20000 means every row kept its own term, duplicates
    // included.
    EXPECT_EQ(std::count(eq.begin(), eq.end(), '('), 20000);
    // The last eight characters are the term of row 0, which is even and so gives (A * B').
    EXPECT_EQ(eq.substr(eq.size() - 8), "(A * B')");
}

// ---- behaviour ---------------------------------------------------------------------------------

struct Machine {
    // One design for the behaviour tests: a label for failure messages, the INPUTS and OUTPUTS
    // lists, and the SMF body passed to design().
    const char *name;
    const char *inputs;
    const char *outputs;
    const char *body;
};

// Each entry is converted on both parts with every option set. Together they cover IF chains with
// priority, CASE blocks, don't-care bits in codes, a state with no block, constants and negation
// forms, two machines with a truth table, and STATEVARS: T.
const Machine kMachines[] = {
    {"moore counter with enable and reset", "CLK, EN, RST", "Q1, Q0",
     "MACHINE: CNT\nCLOCK: CLK\nSTATES: [Q1 Q0]\n"
     "C0 [0 0]\nC1 [0 1]\nC2 [1 0]\nC3 [1 1]\n"
     "C0: IF RST THEN C0\n IF EN THEN C1\n"
     "C1: IF RST THEN C0\n IF EN THEN C2\n"
     "C2: IF RST THEN C0\n IF EN THEN C3\n"
     "C3: IF RST THEN C0\n IF EN THEN C0\nASSERT: C_I\n"},
    {"mealy detector of 1 0 1 with CASE", "CLK, D", "Z",
     "MACHINE: DET\nCLOCK: CLK\nSTATES: [B1 B0]\n"
     "IDLE [0 0]\nGOT1 [0 1]\nGOT10 [1 0]\n"
     "IDLE: CASE D: GOT1 ENDCASE\n"
     "GOT1: CASE D': GOT10\n D: GOT1 ENDCASE\n"
     "GOT10: CASE D: GOT1\n !D: IDLE ENDCASE\nASSERTS: IF D THEN Z_I\n"},
    {"don't-care codes, chains and held states", "CLK, A, B", "P",
     "MACHINE: DC\nCLOCK: CLK\nSTATES: [P Q]\n"
     "S0 [0 X]\nS1 [1 0]\nS2 [1 1]\n"
     "S0: IF A * B THEN S2\n IF A + B THEN S1\nASSERT: V_I\n"
     "S1: IF !A THEN S0\n"
     "S2: IF (A # B)' THEN S0\n S1\nASSERT: IF A THEN W_I\n IF B THEN V_I\n"},
    {"one-hot codes with don't-cares and a state without a block", "CLK, GO, STOP", "RUN",
     "MACHINE: HOT\nCLOCK: CLK\nSTATES: [H0 H1 H2]\n"
     "READY [1 X 0]\nBUSY [0 1 0]\nDONE [0 X 1]\nLOST [0 0 0]\n"
     "READY: IF GO THEN BUSY\n"
     "BUSY: IF STOP THEN DONE\n IF GO' THEN LOST\nASSERT: RUN_I\n"
     "DONE: READY\n"},
    {"constants, negations and postfix complements", "CLK, A, B", "R, S",
     "MACHINE: NEG\nCLOCK: CLK\nSTATES: [R S]\n"
     "T0 [!1 !1]\nT1 [!0 1']\nT2 [1 1]\nT3 [0 1]\n"
     "T0: IF /A & !(B) THEN T1\n IF 1 THEN T3\n"
     "T1: IF (A * B')' THEN T2\n IF !0 THEN T0\n"
     "T2: IF 0 THEN T1\n IF A' # B THEN T3\n"
     "T3: T0\nASSERT: IF !(A + B) THEN O_I\n"},
    {"two machines and a truth table", "CLK, XI, YI, SEL", "F, G",
     "MACHINE: FIRST\nCLOCK: CLK\nSTATES: [U]\nOFF [0]\nON [1]\n"
     "OFF: IF XI THEN ON\nON: IF YI THEN OFF\nASSERT: M1_I\n"
     "T_TAB: XI YI SEL : F G ;\n1 X 0 : 1 0 ;\nX 1 1 : 1 SEL ;\n0 0 X : 0 1 ;\n"
     "MACHINE: SECOND\nCLOCK: CLK\nSTATEVARS: T\nSTATES: [V1 V0]\n"
     "A [0 0]\nB [0 1]\nC [1 1]\n"
     "A: IF SEL THEN B\nB: IF XI * YI THEN C\n IF XI' THEN A\nC: CASE SEL: A\n XI: B ENDCASE\n"},
};

TEST(Behaviour, EveryMachineAgreesWithItsStateTable)
{
    // Empty runs with the defaults; d and t force D or T flip-flops, and q sends ties to D, alone
    // and combined with each.
    const char *const option_sets[] = {"", "d", "t", "q", "dq", "tq"};
    for (const Machine &mc : kMachines) {
        std::string body = mc.body;
        // The text cases expect NOTF on KVT20 and plain D on REF16, so toggle choices are tried
        // both where the part offers them and where it does not.
        for (const char *part : {"KVT20", "REF16"}) {
            for (const char *opts : option_sets) {
                std::string smf = design(part, mc.inputs, mc.outputs, body);
                Conversion c = convert_text(smf, options(opts));
                // A failed conversion stops the whole test, since there would be no NRM text to
                // run.
                ASSERT_EQ(c.status, 0) << mc.name << " -" << opts << "\n" << c.log;
                std::vector<std::string> faults = smcheck::check_design(smf, c.nrm);
                // An empty list means the equations agree with the state tables; the faults are
                // joined one per line for the failure message, together with the NRM text.
                std::string all;
                for (const std::string &f : faults)
                    all += f + "\n";
                EXPECT_TRUE(faults.empty()) << mc.name << " on " << part << " with -" << opts << ":\n"
                                            << all << c.nrm;
            }
        }
    }
}

// Guards against a checker that accepts everything: a known-good conversion passes, then one term
// is damaged and the same check must report a fault.
TEST(Behaviour, TheJudgeSeesAWrongEquation)
{
    std::string smf = design("REF16", kMachines[0].inputs, kMachines[0].outputs, kMachines[0].body);
    Conversion c = convert_text(smf);
    ASSERT_EQ(c.status, 0) << c.log;
    // The unedited text must pass first, so the later failure can only come from the edit.
    ASSERT_TRUE(smcheck::check_design(smf, c.nrm).empty());
    std::string broken = c.nrm;
    // The term that moves the counter from C1 to C2: C1 with EN set and RST clear, RST appearing
    // complemented because the RST IF comes earlier in the block.
    std::size_t at = broken.find("(C1 * (EN) * (RST)')");
    ASSERT_NE(at, std::string::npos) << c.nrm;
    // Both texts are 20 characters long, so padding with spaces keeps the line layout; dropping
    // (RST)' lets C1 move to C2 even when RST is 1, where the table sends it to C0.
    broken.replace(at, 20, "(C1 * (EN))         ");
    EXPECT_FALSE(smcheck::check_design(smf, broken).empty());
}

} // namespace
