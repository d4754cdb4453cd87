// Tests of the design checks and the completion of state machines: one
// small source per error and warning, the result the phases give, and the
// default branches that cnvsmsem adds.
#include "kvlc/tests/backend_fixture.h"

#include <sstream>

#include "kvlc/cnvsmsem.h"
#include "kvlc/kvlsem.h"
#include "ddb/objquery.h"

namespace {

// A fixture over Backend: it runs both semantic phases on one source, and it empties the shared
// log between the cases of a table.
class Kvlsem : public Backend {
protected:
    // Parses and runs cnvsmsem and kvlsem; true when both passed.
    bool check(const std::string &src)
    {
        // parse comes from Backend. Both phases below work on the root it returns, so kvlsem sees
        // the tree as cnvsmsem left it.
        DdbObject *root = parse(src);
        // The result is kept rather than returned at once, so a failing cnvsmsem still lets kvlsem
        // run and print its own messages.
        bool ok = cnvsmsem(root);
        // kvlsem is written before the && so that it always runs. Written the other way round, a
        // cnvsmsem failure would skip kvlsem and its errors would be missing from the output.
        return kvlsem(root) && ok;
    }

    // A fresh run with an empty output, for the next case of a table.
    void fresh_case()
    {
        // fresh_run leaves the log stream open, so the lines of the previous case are still in it.
        fresh_run();
        // This log stream belongs to the message channels, and the truncation below acts on it
        // directly.
        std::FILE *log = msgchan_state().log;
        // The flush comes first. Without it, bytes still buffered from the last case would be
        // written after the truncation, at their old offset.
        std::fflush(log);
        (void)ftruncate(fileno(log), 0);
        // After the rewind the next write starts at offset 0. Without it the stream would keep its
        // old end position and leave a gap before the new text.
        std::rewind(log);
    }
};

// These are the pin lines every source gets. Q0 and Q1 carry REG, and machine() uses Q0 as its
// state bit.
const std::string PINS = "PIN 1 CLK\nPIN 2 A\nPIN 3 B\nPIN 12 X\nPIN 13 Q0 REG\nPIN 14 Q1 REG\n";

std::string with(const std::string &body)
{
    // The body follows the PIN lines directly, so a case can add more PIN lines before its first
    // section, as in "PIN 4 A" or "PIN 15 Y".
    return "Checks\nCHIP T KVT20\n" + PINS + body;
}

// Two states over one register, the machine wrapped around `transitions`.
std::string machine(const std::string &head, const std::string &transitions, const std::string &tail = "")
{
    // With an empty head the line reads "STATE " with a trailing space. tail comes after the
    // transitions, so it can open another section, such as EQUATIONS or CONDITIONS.
    return with("STATE " + head + "\nS0 = /Q0\nS1 = Q0\n" + transitions + tail);
}

// A design whose SIMULATION section declares a vector of n pins.
std::string wide_vector(int n)
{
    // For n = 3 this builds "PIN P0\nPIN P1\nPIN P2\n" and the member list "P0,P1,P2". The pins
    // take no pin numbers.
    std::string pins, members;
    for (int i = 0; i < n; ++i) {
        pins += "PIN P" + std::to_string(i) + "\n";
        // The comma is skipped when i is 0, so the list has no leading separator.
        members += (i ? "," : "") + std::string("P") + std::to_string(i);
    }
    // The pins stand before EQUATIONS, so every vector member is declared. The table calls this
    // with 24 and 25 to sit on either side of the E4498 limit.
    return pins + "EQUATIONS\nX = A\nSIMULATION\nVECTOR V := [" + members + "]\n";
}

// One row of the ErrorsAndWarnings table.
struct CheckCase {
    const char *what;
    std::string source;
    // This is the value check must return. Cases that only warn expect true.
    bool ok;
    // An empty string means no line may contain ERROR. Otherwise it is looked for as a substring
    // anywhere in the output, so a prefix like "ERROR E4466-KVLSEM:" checks only the code.
    const char *expect; // a line the checks print
};

// Each source gets a fresh run and an empty log, then both the return value and the printed text
// are checked.
TEST_F(Kvlsem, ErrorsAndWarnings)
{
    // Several rows pair up across a limit or a condition, such as 24 against 25 vector members, or
    // a combinatorial output against one whose enable is B. In each pair only one row fails.
    const CheckCase cases[] = {
        {"undeclared with extension", with("EQUATIONS\nY.D := A\n"), false,
         "ERROR E4337-KVLSEM:  Signal Y is not declared (Y.D)"},
        {"undeclared", with("EQUATIONS\nX = A * Z\n"), false,
         "ERROR E4338-KVLSEM:  Signal Z is not declared"},
        {"two pin declarations", with("PIN 4 A\nEQUATIONS\nX = A\n"), false,
         "ERROR E4343-KVLSEM:  Signal A has more than one pin declaration"},
        {"two drivers", with("EQUATIONS\nX = A\nX = B\n"), false,
         "ERROR E4380-KVLSEM:  Signal X has more than one driver"},
        {"unknown device", "Checks\nCHIP T NOSUCHPART\nPIN 2 A\nPIN 12 X\nEQUATIONS\nX = A\n", false,
         "ERROR E4404-KVLSEM:  Unknown device NOSUCHPART"},
        {"default outputs without outputs",
         machine("MOORE_MACHINE DEFAULT_OUTPUT X DEFAULT_BRANCH HOLD_STATE",
                 "S0 := A -> S1\nS1 := A -> S0\n"),
         false, "ERROR E4466-KVLSEM:"},
        {"state bit driven combinatorially",
         machine("", "S0 := A -> S1\nS1 := A -> S0\n", "EQUATIONS\nQ0.T := A\n"), false,
         "ERROR E4467-KVLSEM:  State bit Q0 is given flip-flop type D in state S0"},
        {"state without transition", machine("", "S0 := A -> S1\n"), false,
         "ERROR E4468-KVLSEM:  State S1 has no transition"},
        {"state with two transitions", machine("", "S0 := A -> S1\nS1 := A -> S0\nS0 := B -> S1\n"), false,
         "ERROR E4469-KVLSEM:  State S0 has more than one transition"},
        {"state bit as output", machine("", "S0 := A -> S1\nS1 := A -> S0\nS0.OUTF = Q0\n"), false,
         "ERROR E4470-KVLSEM:  Signal Q0 is both a state bit and a state-machine output"},
        {"state as output", machine("", "S0 := A -> S1\nS1 := A -> S0\nS0.OUTF = X * S1\n"), false,
         "ERROR E4475-KVLSEM:  Signal S1 has no pin: a state bit or state-machine output must be a pin"},
        {"state as default output", machine("DEFAULT_OUTPUT S1 DEFAULT_BRANCH HOLD_STATE",
                                            "S0 := A -> S1\nS1 := A -> S0\nS0.OUTF = X\n"),
         false, "ERROR E4475-KVLSEM:  Signal S1 has no pin"},
        {"condition as output",
         machine("", "S0 := GO -> S1\nS1 := A -> S0\nS0.OUTF = X * GO\n", "CONDITIONS\nGO = A\n"), false,
         "ERROR E4475-KVLSEM:  Signal GO has no pin"},
        {"state as state bit", with("STATE\nS0 = /Q0\nS1 = Q0 * S0\nS0 := A -> S1\nS1 := A -> S0\n"), false,
         "ERROR E4475-KVLSEM:  Signal S0 has no pin"},
        {"two default branches", machine("", "S0 := A -> S1 +-> S0 +-> S1\nS1 := A -> S0\n"), false,
         "ERROR E4472-KVLSEM:  State S0 has more than one default branch"},
        {"transition of an unassigned state", machine("", "S0 := A -> S1\nS1 := A -> S0\nS9 := A -> S0\n"),
         false, "ERROR E4474-KVLSEM:"},
        {"output of an unassigned state", machine("", "S0 := A -> S1\nS1 := A -> S0\nS0.OUTF = X\nS3.OUTF = X\n"),
         false,
         "ERROR E4474-KVLSEM:  State S3 has no assignment: \"=\" is missing after the name, or no state of that "
         "name is assigned."},
        {"overlapping conditions", machine("", "S0 := A -> S1 + B -> S0\nS1 := A -> S0\n"), true,
         "WARNING 4307-KVLSEM:  Overlapping transition conditions in state S0: A and B"},
        {"conditional output in a Moore machine",
         machine("MOORE_MACHINE", "S0 := A -> S1\nS1 := A -> S0\nS0.OUTF = A -> X\n"), true,
         "WARNING 4313-KVLSEM:  Conditional output in state S0 of a Moore machine"},
        {"vector of an unknown signal", with("EQUATIONS\nX = A\nSIMULATION\nVECTOR V := [A, Z]\n"), false,
         "ERROR E4490-KVLSEM:  VECTOR: signal must be an external pin or state name"},
        {"vector of 25 members", with(wide_vector(25)), false,
         "ERROR E4498-KVLSEM:  More than 24 members in vector V"},
        {"vector after another statement", with("EQUATIONS\nX = A\nSIMULATION\nSETF A\nVECTOR V := [A]\n"),
         false, "ERROR E4499-KVLSEM:  VECTOR V stands after other statements"},
        {"clock of an output", with("EQUATIONS\nX = A\nSIMULATION\nCLOCKF X\n"), false,
         "ERROR E4490-KVLSEM:  CLOCKF: signal must be an input"},
        {"check of an input", with("EQUATIONS\nX = A\nSIMULATION\nCHECK A\n"), false,
         "ERROR E4490-KVLSEM:  CHECK: signal must be an output"},
        {"loop bounds reversed", with("EQUATIONS\nX = A\nSIMULATION\nFOR I := 3 TO 1 DO BEGIN SETF A END\n"),
         false, "ERROR E4495-KVLSEM:  FOR: the start value of I is above the end value"},
        {"loops on one variable, the second from below the first one's start",
         with("EQUATIONS\nX = A\nSIMULATION\nFOR I := 1 TO 2 DO BEGIN SETF A END\n"
              "FOR I := 0 TO 0 DO BEGIN SETF A END\n"),
         true, ""},
        {"loops on one variable, the second reversed",
         with("EQUATIONS\nX = A\nSIMULATION\nFOR I := 0 TO 1 DO BEGIN SETF A END\n"
              "FOR I := 3 TO 2 DO BEGIN SETF A END\n"),
         false, "ERROR E4495-KVLSEM:  FOR: the start value of I is above the end value"},
        {"loop bound in hexadecimal counts 0",
         with("EQUATIONS\nX = A\nSIMULATION\nFOR I := 0X5 TO 0 DO BEGIN SETF A END\n"), true, ""},
        {"loop over a vector",
         with("EQUATIONS\nX = A\nSIMULATION\nVECTOR V := [A]\nFOR V := 0 TO 1 DO BEGIN SETF A END\n"), false,
         "ERROR E4492-KVLSEM:  FOR: V cannot be used here"},
        {"preload of a combinatorial output", with("EQUATIONS\nX = A\nSIMULATION\nPRLDF X\n"), false,
         "ERROR E4491-KVLSEM:  Preloaded signal X is not a registered output"},
        {"preload of an input", with("EQUATIONS\nX = A\nSIMULATION\nPRLDF A\n"), false,
         "ERROR E4490-KVLSEM:  PRELOAD: signal must be an output"},
        {"assignment to a signal", with("EQUATIONS\nX = A\nSIMULATION\nSETF A := 1\n"), false,
         "ERROR E4500-KVLSEM:  SETF: A is not a vector variable"},
        {"setf of a register of the device", with("EQUATIONS\nQ0 := A\nSIMULATION\nSETF A /Q0\n"), false,
         "ERROR E4478-KVLSEM:  SETF: Q0 is a register of the device"},
        {"setf of a vector holding a register",
         with("EQUATIONS\nQ0 := A\nSIMULATION\nVECTOR V := [A, Q0]\nSETF V := 1\n"), false,
         "ERROR E4478-KVLSEM:  SETF: Q0 is a register of the device"},
        {"setf of a vector of registers",
         with("EQUATIONS\nQ0 := A\nQ1 := B\nSIMULATION\nVECTOR V := [Q1, Q0]\nIF A THEN BEGIN SETF V END\n"),
         false, "ERROR E4478-KVLSEM:  SETF: Q1 is a register of the device"},
        {"setf of a register without a device",
         "Checks\nCHIP T\n" + PINS + "EQUATIONS\nQ0 := A\nSIMULATION\nVECTOR V := [Q0]\nSETF Q0 V := 0\n",
         true, ""},
        {"setf of a combinatorial output of the device", with("EQUATIONS\nX = A\nSIMULATION\nSETF A /X\n"),
         false, "ERROR E4477-KVLSEM:  SETF: X is an output whose enable is always on"},
        {"setf of a vector holding an output enabled by a constant",
         with("EQUATIONS\nX = A\nX.TRST = VCC\nSIMULATION\nVECTOR V := [B, X]\nSETF V := 1\n"), false,
         "ERROR E4477-KVLSEM:  SETF: X is an output whose enable is always on"},
        {"setf of a latched output of the device",
         with("PIN 15 L LAT\nEQUATIONS\nL *= A\nSIMULATION\nSETF L\n"), false,
         "ERROR E4477-KVLSEM:  SETF: L is an output whose enable is always on"},
        {"setf of a combinatorial output on a part with an enable pin",
         "Checks\nCHIP T KVT20E\n" + PINS + "EQUATIONS\nX = A\nSIMULATION\nSETF X\n", false,
         "ERROR E4477-KVLSEM:  SETF: X is an output whose enable is always on"},
        {"setf of a latch that the part's enable pin turns off",
         "Checks\nCHIP T KVT20E\n" + PINS + "PIN 15 L LAT\nEQUATIONS\nL *= A\nSIMULATION\nSETF L\n", true,
         ""},
        {"setf of a pin whose enable can turn it off",
         with("EQUATIONS\nX = A\nX.TRST = B\nSIMULATION\nSETF /B X\n"), true, ""},
        {"setf of an output without a device",
         "Checks\nCHIP T\n" + PINS + "EQUATIONS\nX = A\nSIMULATION\nVECTOR V := [X]\nSETF X V := 0\n", true,
         ""},
        {"trace off alone", with("EQUATIONS\nX = A\nSIMULATION\nTRACE_OFF\n"), false,
         "ERROR E4496-KVLSEM:  TRACE_OFF without TRACE_ON"},
        {"trace on twice", with("EQUATIONS\nX = A\nSIMULATION\nTRACE_ON A\nTRACE_ON X\nTRACE_OFF\n"), false,
         "ERROR E4497-KVLSEM:  TRACE_ON given twice"},
        {"trace not closed", with("EQUATIONS\nX = A\nSIMULATION\nTRACE_ON A X\n"), true,
         "WARNING 4458-KVLSEM:  TRACE_ON without TRACE_OFF"},
        {"a vector of 24 members", with(wide_vector(24)), true, ""},
        {"a good design",
         with("EQUATIONS\nX = A * /B\nQ0 := A\nQ1 := Q0.FB\nSIMULATION\n"
              "VECTOR V := [A, B]\nSETF V := 2\nCLOCKF CLK\nCHECK X Q0\n"),
         true, ""},
    };
    for (const CheckCase &c : cases) {
        // Without the truncation, the previous source's lines would still be in the log. They
        // could satisfy this case's expect, or trip its search for ERROR.
        fresh_case();
        // The whole output is attached, so a wrong result shows which messages were printed.
        EXPECT_EQ(check(c.source), c.ok) << c.what << "\n" << output();
        std::string out = output();
        // This tests the first character of expect, so an empty string takes the else branch.
        if (*c.expect)
            EXPECT_NE(out.find(c.expect), std::string::npos) << c.what << "\n" << out;
        else
            EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.what << "\n" << out;
    }
}

// The errors of each source, in order: a name of the SIMULATION section
// that nothing declares is told as such, once, at its first statement, by
// the name as written (a mistyped statement word is read as a name of the
// statement before it); a name that a VECTOR gives too late is still used
// before its VECTOR.
TEST_F(Kvlsem, UndeclaredSimulationNames)
{
    // X and Q0 are driven here, so a SIMULATION name that matches a pin is declared and only the
    // misspelt names are left undeclared.
    const std::string sim = "EQUATIONS\nX = A\nQ0 := A\nSIMULATION\n";
    // Each expected line is built as e + "STATEMENT: NAME" + tail, so the name appears exactly as
    // written in the source.
    const std::string e = "ERROR E4447-KVLSEM:  ";
    const std::string tail = " is not declared: it names no pin, state, VECTOR or FOR variable.\n";
    // errors holds the full ERROR text of a case, in order. An extra or repeated error therefore
    // fails the comparison, which is how "told once" is checked.
    const struct {
        const char *what;
        std::string source;
        std::string errors;
    } cases[] = {
        {"check of an undeclared name", with(sim + "CHECK X MRQ\n"), e + "CHECK: MRQ" + tail},
        {"a statement word mistyped", with(sim + "SETF /CLK A\nCLOCK CLK\n"), e + "SETF: CLOCK" + tail},
        {"an undeclared name written low", with(sim + "SETF /CLRX\n"), e + "SETF: CLRX" + tail},
        {"used in two statements, told once", with(sim + "SETF /ZZ\nCHECK ZZ X\n"), e + "SETF: ZZ" + tail},
        {"in a condition", with(sim + "WHILE /WW DO BEGIN CLOCKF CLK END\n"), e + "WHILE: WW" + tail},
        {"an assignment's target", with(sim + "SETF CNT := 3\n"), e + "SETF: CNT" + tail},
        {"a vector too late",
         with(sim + "CHECK V\nVECTOR V := [A]\n"),
         "ERROR E4499-KVLSEM:  VECTOR V stands after other statements.\n"
         "ERROR E4489-KVLSEM:  Variable V is used before its VECTOR or FOR statement.\n"},
    };
    for (const auto &c : cases) {
        fresh_case();
        // Every case has at least one error, so check must fail.
        EXPECT_FALSE(check(c.source)) << c.what;
        std::string errors;
        // Only lines starting with ERROR are kept, each ending in a newline. Warnings are ignored,
        // but the count and order of the errors must match exactly.
        std::istringstream lines(output());
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("ERROR"))
                errors += line + "\n";
        EXPECT_EQ(errors, c.errors) << c.what;
    }
}

TEST_F(Kvlsem, DisjointConditionsGiveNoWarning)
{
    // The conditions cannot both hold in either state: A with /A in S0, and A * B with /B in S1.
    // So check passes.
    EXPECT_TRUE(check(machine("", "S0 := A -> S1 + /A -> S0\nS1 := A * B -> S0 + /B -> S1\n"))) << output();
    // 4307 is the overlap warning from the table, and here it must not be printed at all.
    EXPECT_EQ(output().find("4307"), std::string::npos) << output();
}

// Conditions with an exclusive or are compared as what they are: A :+: B
// and A * B never hold together, A :+: B and A * /B do; the complement of
// an XOR holds when both are equal. The same for output conditions.
TEST_F(Kvlsem, OverlapOfExclusiveOrConditions)
{
    // overlap says whether "WARNING 4307" must appear.
    struct Case {
        const char *transitions;
        bool overlap;
    } cases[] = {
        {"S0 := A :+: B -> S1 + A * B -> S0\nS1 := A -> S0\n", false},
        {"S0 := A :+: B -> S1 + A * /B -> S0\nS1 := A -> S0\n", true},
        {"S0 := /(A :+: B) -> S1 + A * B -> S0\nS1 := A -> S0\n", true},
        {"S0 := /(A :+: B) -> S1 + /A * B -> S0\nS1 := A -> S0\n", false},
        {"S0 := A :+: B * C + D -> S1 + A * B * C * /D -> S0\nS1 := A -> S0\n", false},
        {"S0 := A :+: B :+: C -> S1 + /A * /B * /C -> S0\nS1 := A -> S0\n", false},
        {"S0 := A :+: B :+: C -> S1 + A * B * C -> S0\nS1 := A -> S0\n", true},
        {"S0 := A -> S1\nS1 := A -> S0\nS0.OUTF = A :+: B -> X + A * B -> Y\n", false},
        {"S0 := A -> S1\nS1 := A -> S0\nS0.OUTF = A :+: B -> X + B * /A -> Y\n", true},
    };
    for (const Case &c : cases) {
        fresh_run();
        // Pins C, D and Y are added on numbers that PINS leaves free, so the transitions can use
        // them.
        const std::string src = with("PIN 4 C\nPIN 5 D\nPIN 15 Y\nSTATE\nS0 = /Q0\nS1 = Q0\n" +
                                     std::string(c.transitions));
        // Overlap is only a warning, so check passes in every case.
        EXPECT_TRUE(check(src)) << c.transitions << output();
        // The presence of the warning is compared with overlap, so both a missing warning and an
        // unexpected one fail.
        EXPECT_EQ(output().find("WARNING 4307") != std::string::npos, c.overlap) << c.transitions << output();
    }
}

// ---- default branches ---------------------------------------------------------------------

// The default branches that cnvsmsem gave the actions of the machines'
// lists of `kind` (transitions or outputs), in order: the action's state
// and the branch's condition object, whose condition signal carries a note.
std::vector<std::pair<std::string, DdbObject *>> default_branches(int kind)
{
    // Order follows the tree: machine, then list, then action, then condition.
    std::vector<std::pair<std::string, DdbObject *>> out;
    // The children of @NFSM are walked as machines. Each machine's child lists are filtered by
    // their kind.
    for (DdbObject *m : ddbGetObj("@NFSM")->children)
        for (DdbObject *list : m->children) {
            if (list->kind != kind)
                continue;
            for (DdbObject *a : list->children)
                for (DdbObject *c : a->children) {
                    // Only state conditions are looked at. Their first DDB_NODE child is taken as
                    // the condition signal.
                    DdbObject *sig = c->kind == DDB_STATE_CONDITION ? obj_first_child(c, DDB_NODE) : nullptr;
                    // The "note" attribute on that signal is what marks a branch as one of the
                    // defaults.
                    if (sig && ddbGetAttr(sig, "note"))
                        out.emplace_back(a->children.front()->name, c);
                }
        }
    return out;
}

// The next state of the default branch of each state.
std::map<std::string, std::string> default_targets()
{
    // Conditions without a DDB_NEXT_STATE child are skipped. The last child of the next-state
    // object gives the target. If a state had two marked branches, the later one would overwrite
    // the first in the map.
    std::map<std::string, std::string> out;
    for (const auto &[state, cond] : default_branches(DDB_STATE_TRANSITION))
        if (DdbObject *next = obj_first_child(cond, DDB_NEXT_STATE))
            out[state] = next->children.back()->name;
    return out;
}

TEST_F(Kvlsem, DefaultBranchesByMachineDefault)
{
    // Three states over Q0 and Q1, each with one transition, so that NEXT_STATE has a single
    // target to follow.
    const std::string three = "S0 = /Q0 * /Q1\nS1 = Q0 * /Q1\nS2 = Q0 * Q1\n"
                              "S0 := A -> S1\nS1 := A -> S2\nS2 := A -> S0\n";
    struct Case {
        const char *head;
        std::map<std::string, std::string> targets;
    } cases[] = {
        {"", {{"S0", "S0"}, {"S1", "S1"}, {"S2", "S2"}}},
        {"DEFAULT_BRANCH HOLD_STATE", {{"S0", "S0"}, {"S1", "S1"}, {"S2", "S2"}}},
        {"DEFAULT_BRANCH NEXT_STATE", {{"S0", "S1"}, {"S1", "S2"}, {"S2", "S0"}}},
        {"DEFAULT_BRANCH S1", {{"S0", "S1"}, {"S1", "S1"}, {"S2", "S1"}}},
    };
    for (const Case &c : cases) {
        fresh_run();
        // ASSERT stops at the first failing head. Otherwise default_targets would read a tree that
        // cnvsmsem may not have completed.
        ASSERT_TRUE(check(with(std::string("STATE ") + c.head + "\n" + three))) << output();
        // Comparing whole maps also requires that every state has a default and that no other
        // state appears.
        EXPECT_EQ(default_targets(), c.targets) << c.head;
    }
}

// The default condition holds exactly when no other condition of the state
// does; the default outputs are the complements of the machine's outputs.
TEST_F(Kvlsem, DefaultConditionAndDefaultOutputs)
{
    // In S0, A and B overlap at A=B=1 but that is only a warning. S1's VCC condition always holds,
    // so S1's default never does.
    ASSERT_TRUE(check(with("PIN 15 Y\nSTATE MEALY_MACHINE\nS0 = /Q0\nS1 = Q0\n"
                           "S0 := A -> S1 + B -> S0\nS1 := VCC -> S0\n"
                           "S0.OUTF = A -> X + B -> Y\nS1.OUTF = A -> Y\n")))
        << output();
    int checked = 0;
    // The equations that carry a note are taken as the default conditions. Each must have a state
    // condition among its parents.
    for (DdbObject *q : obj("@NEQU")->children) {
        const char *note = ddbGetAttr(q, "note");
        if (!note)
            continue;
        DdbObject *cond = nullptr;
        for (DdbObject *p : q->parents)
            if (p->kind == DDB_STATE_CONDITION)
                cond = p;
        ASSERT_NE(cond, nullptr);
        // The condition's first parent is taken as the action, whose other conditions the default
        // must complement.
        DdbObject *action = cond->parents.front();
        std::vector<DdbObject *> others;
        // others gathers the condition signals of the action's other branches.
        for (DdbObject *c : action->children)
            if (c->kind == DDB_STATE_CONDITION && c != cond)
                for (DdbObject *k : c->children)
                    if (k->kind == DDB_NODE)
                        others.push_back(k);
        const std::vector<std::string> vars{"A", "B"};
        std::vector<bool> d = truth_table(q, vars);
        for (size_t row = 0; row < d.size(); ++row) {
            // Bit 0 of row is A and bit 1 is B, so row 2 means A=0, B=1. This assumes truth_table
            // orders its rows that way for vars {A, B}.
            std::map<std::string, bool> env{{"A", row & 1}, {"B", (row & 2) != 0}};
            bool any = false;
            for (DdbObject *o : others)
                any = any || Evaluator{}.top(o, env);
            // In S0, others are A and B, so the default holds only at row 0. In S1, others is VCC,
            // so every row is false.
            EXPECT_EQ(d[row], !any) << q->name << " row " << row;
        }
        for (DdbObject *c : cond->children)
            if (c->kind == DDB_STATE_OUTPUT) {
                std::set<std::string> outs;
                Evaluator ev;
                ev.resolve = false;
                ev.top_vars(c, outs);
                std::vector<std::string> names;
                // The last child of the state output holds the output list. Its names must be the
                // complements of X and Y, in that order.
                for (DdbObject *l : c->children.back()->children)
                    names.push_back(l->name);
                EXPECT_EQ(names, (std::vector<std::string>{"@!X", "@!Y"})) << q->name;
            }
        ++checked;
    }
    // Four comes from two states times one transition action and one output action each.
    EXPECT_EQ(checked, 4); // two transition and two output actions
}

// The default output list of each state's output action, by state: what
// stood in it, then DEFAULT_OUTPUT's signals and the complements of the
// machine's outputs, each unless it or its complement stands there. An
// output list alone ("X", "/X * Z") is the state's explicit default.
TEST_F(Kvlsem, DefaultOutputListsOfEveryState)
{
    // Three states, with DEFAULT_OUTPUT Z. S0 has only a default list, S1 has both a conditional
    // and a default list, and S2 has only a conditional output.
    ASSERT_TRUE(
        check(with("PIN 15 Y\nPIN 16 Z\nSTATE MEALY_MACHINE\nDEFAULT_OUTPUT Z\nDEFAULT_BRANCH HOLD_STATE\n"
                   "S0 = /Q0 * /Q1\nS1 = Q0 * /Q1\nS2 = Q0 * Q1\n"
                   "S0 := A -> S1\nS1 := A -> S2\nS2 := A -> S0\n"
                   "S0.OUTF = X\nS1.OUTF = A -> Y + /X * Z\nS2.OUTF = B -> Z * /Y\n")))
        << output();
    std::map<std::string, std::vector<std::string>> lists;
    // The lists come from the output branches that cnvsmsem marked, keyed by state.
    for (const auto &[state, cond] : default_branches(DDB_SM_OUTPUT_LIST))
        if (DdbObject *outs = obj_first_child(cond, DDB_STATE_OUTPUT))
            for (DdbObject *l : outs->children.back()->children)
                lists[state].push_back(l->name);
    using Names = std::vector<std::string>;
    // S0 keeps X, adds Z, and adds @!Y. @!X and @!Z are skipped because X and Z already stand.
    // S1's "/X * Z" gives @!X and Z, so only @!Y is added. S2's "B -> Z * /Y" is conditional and
    // gives nothing, so it gets Z, @!X and @!Y.
    EXPECT_EQ(lists, (std::map<std::string, Names>{{"S0", Names{"X", "Z", "@!Y"}},
                                                   {"S1", Names{"@!X", "Z", "@!Y"}},
                                                   {"S2", Names{"Z", "@!X", "@!Y"}}}));
}

// A condition signal with no expression of its own (built by hand: the
// parser always gives one) is E4473.
TEST_F(Kvlsem, ConditionWithoutDefinition)
{
    // The source is only parsed here, so the tree can be changed before the phases run.
    DdbObject *root = parse(machine("", "S0 := A -> S1\nS1 := A -> S0\n"));
    DdbObject *cond = nullptr;
    // The first state condition visited is taken. The lambda returns 0 on every object.
    ddbForEachObj([&](DdbObjectId, DdbObject *o) {
        if (o->kind == DDB_STATE_CONDITION && !cond)
            cond = o;
        return 0;
    });
    ASSERT_NE(cond, nullptr);
    // The loop walks a copy of the children, because ddbUnlink changes cond->children while they
    // are being walked.
    for (DdbObject *k : std::vector<DdbObject *>(cond->children))
        if (k->kind == DDB_NODE)
            ddbUnlink(k, cond);
    // NOWHERE replaces the condition signal, and no CONDITIONS equation defines it.
    pl_new_node(cond, "NOWHERE", DDB_NODE);
    // cnvsmsem still passes on the altered tree. The error belongs to kvlsem alone.
    ASSERT_TRUE(cnvsmsem(root));
    EXPECT_FALSE(kvlsem(root));
    EXPECT_NE(output().find("ERROR E4473-KVLSEM:  Condition NOWHERE is not defined"), std::string::npos)
        << output();
    // NOWHERE must be reported once, as an undefined condition, and not also as an undeclared
    // signal.
    EXPECT_EQ(output().find("E4338"), std::string::npos) << output();
}

} // namespace
