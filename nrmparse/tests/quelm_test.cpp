// Tests of the built quelm: its command line, the files it writes and what
// it refuses, and a table of broken sources, each with the number and line
// of its error and no DDB file left.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/kit/testkit.h"

namespace {

const std::string GOOD = "Two inputs, one gate.\n"
                         "PART: P22V10\nINPUTS: A@2 B@3\nOUTPUTS: Y@23\nNETWORK:\n"
                         "    A = INP(A)\n    B = INP(B)\n    Y = CONF(YI, VCC)\n    YI = AND(A, B)\nEND$\n";

const std::string MACROS = "PART: P22V10\nINPUTS: A@2 B@3 S@4\nOUTPUTS: Y@23\nNETWORK:\n"
                           "    A = INP(A)\n    B = INP(B)\n    S = INP(S)\n    MUX21 (A, B, S, YI)\n"
                           "    Y = CONF(YI, VCC)\nEND$\n";

// Runs the built quelm with its directory set to the scratch directory, so the relative file names
// in `args` and the files quelm writes land there; every other field of `extra`, such as `env`, is
// passed on unchanged.
RunResult quelm(const ScratchDir &dir, const std::vector<std::string> &args, const RunOptions &extra = {})
{
    // `extra` is a const reference, so it is copied before `dir` is set.
    RunOptions o = extra;
    o.dir = dir.path;
    return run_program(program_path("quelm"), args, o);
}

TEST(Quelm, UsageTexts)
{
    ScratchDir dir;
    // With no arguments quelm prints its banner and the usage line and exits with status 1.
    RunResult r = quelm(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("NRM Parser  Release [2.0] SID [2.70]\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nusage: quelm [-b] [-d] [-e <error file>] [-f] [-s <value>] \n"),
              std::string::npos);
    // A trailing -f with no file word fails at once; the first 17 characters are the whole line
    // "filename missing" with its newline.
    r = quelm(dir, {"-f"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 17), "filename missing\n") << r.out;
    // -z0 is no known debug switch: quelm prints the list of switches, checked here by its -z419
    // line, and exits 1. The file word x is never compiled, so no x.ddb appears.
    r = quelm(dir, {"-z0", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("    -z419 ==> stop after cnvsem (semantics conversion)\n"), std::string::npos)
        << r.out;
    EXPECT_FALSE(file_exists(dir.file("x.ddb")));
}

TEST(Quelm, FileNamesAndOutputs)
{
    ScratchDir dir;
    dir.write("x.nr0", GOOD);
    // The file word x has no extension, yet x.nr0 is the file compiled, as the INFO line shows.
    // The 9 of -z499 is reported as unrecognized and ignored, and the run still succeeds.
    RunResult r = quelm(dir, {"-z499", "x"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("unrecognized debug switch -9 --ignored\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("INFO QUELM:  Compiling x.nr0.\n"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(dir.file("x.ddb")));
    // This run has no -f and leaves no x.sdf, while the -f run below writes m.sdf.
    EXPECT_FALSE(file_exists(dir.file("x.sdf")));
    dir.write("m.nrm", MACROS);
    // The network of MACROS calls MUX21, so this run expands it before the SDF file is written.
    r = quelm(dir, {"-f", "m.nrm"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(file_exists(dir.file("m.ddb")));
    std::string sdf = slurp(dir.file("m.sdf"));
    // The expanded equation carries a note naming the expansion it came from, and the call line is
    // kept with its spaces removed and the same marker.
    EXPECT_NE(sdf.find("    YI = A * S'\n       + B * S; `note=\" <macro #1>\""), std::string::npos) << sdf;
    EXPECT_NE(sdf.find("    MUX21 (A,B,S,YI) <macro #1>"), std::string::npos) << sdf;
    // Terse: no notes.
    r = quelm(dir, {"-ft", "m.nrm"});
    // -ft joins -f and -t in one word; the rewritten m.sdf must lack every "<macro" marker.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(slurp(dir.file("m.sdf")).find("<macro"), std::string::npos);
}

TEST(Quelm, StopSwitches)
{
    ScratchDir dir;
    // The only logic is the multilevel equation YI = A * (A + B)', which the full run below
    // reduces.
    dir.write("m.nrm",
              "PART: P22V10\nINPUTS: A@2 B@3\nOUTPUTS: Y@23\nNETWORK:\n    A = INP(A)\n    B = INP(B)\n"
              "    Y = CONF(YI, VCC)\nEQUATIONS:\n    YI = A * (A + B)';\nEND$\n");
    // -z401: parsing only; the DDB holds the parse.
    RunResult r = quelm(dir, {"-f", "-z401", "-z404", "m.nrm"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Parsing alone must not reach the device conversion step.
    EXPECT_EQ(r.out.find("Device conversion complete"), std::string::npos) << r.out;
    // After parsing only, the equation is printed just as it was written.
    EXPECT_NE(r.out.find("    YI = A * (A + B)';"), std::string::npos) << r.out;
    // -z419 with -z402: conversion and checks, no reduction.
    r = quelm(dir, {"-f", "-z419", "-z402", "-z404", "m.nrm"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INFO QUELM:  Device conversion complete.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Logic reduction complete"), std::string::npos) << r.out;
    // Conversion and checks leave the parenthesised equation as it was written.
    EXPECT_NE(r.out.find("    YI = A * (A + B)';"), std::string::npos) << r.out;
    // The whole chain brings the equation to two levels.
    r = quelm(dir, {"-f", "-z404", "m.nrm"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INFO QUELM:  Logic reduction complete.\n"), std::string::npos) << r.out;
    // (A + B)' is A' * B', so YI = A * A' * B', and A * A' is 0, so YI reduces to GND.
    EXPECT_NE(r.out.find("    YI = GND;"), std::string::npos) << r.out;
}

// The design of several files is reduced once: parenthesised sums in any
// of them make the reduction expand, not only those of the last file.
TEST(Quelm, MultilevelEquationsOfAnEarlierFile)
{
    ScratchDir dir;
    // YI = A * (A' + B) expands to A * A' + A * B, which is A * B; b.nrm below has no
    // parenthesised sum.
    dir.write("a.nrm", "PART: P22V10\nINPUTS: A@2 B@3\nOUTPUTS: Y@23\nNETWORK:\n    A = INP(A)\n    B = INP(B)\n"
                       "    Y = CONF(YI, VCC)\nEQUATIONS:\n    YI = A * (A' + B);\nEND$\n");
    dir.write("b.nrm", "PART: P22V10\nINPUTS: C@4\nOUTPUTS: Z@22\nNETWORK:\n    C = INP(C)\n"
                       "    Z = CONF(C, VCC)\nEND$\n");
    // a.nrm is given before b.nrm, so a correct result shows that the reduction expands sums from
    // a file other than the last.
    RunResult r = quelm(dir, {"-f", "-z404", "a.nrm", "b.nrm"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("    YI = A * B;"), std::string::npos) << r.out;
}

TEST(Quelm, OptionWords)
{
    ScratchDir dir;
    dir.write("x.nrm", MACROS);
    // A word after -e that begins with "-" is an option word itself.
    RunResult r = quelm(dir, {"-fe", "-t", "x.nrm"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("illegal file name \"-t\"-- -e ignored\n"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(dir.file("x.sdf")).find("<macro"), std::string::npos);
    // The error log is used under the name given; -z411 logs to the last
    // file word.
    dir.write("bad.nrm", "PART: P22V10\n");
    // Nothing reaches standard output: errors go to "errs" under exactly that name, with no ".err"
    // added, and the INFO lines go to run.log, the last file word, named after -z411.
    r = quelm(dir, {"-f", "-e", "errs", "-z411", "bad.nrm", "run.log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(slurp(dir.file("errs")).find("ERROR E4324-NRMTODDB"), std::string::npos);
    EXPECT_NE(slurp(dir.file("run.log")).find("INFO QUELM:  Compiling bad.nrm.\n"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("errs.err")));
    // -s as the last word has no value; that one line is the whole output, and the status is 1.
    r = quelm(dir, {"-f", "-s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "TURBO value missing\n");
}

TEST(Quelm, TwoFilesOneFailing)
{
    ScratchDir dir;
    // a.nrm calls the unknown primitive ZZZ and fails; b.nrm is still compiled afterwards, since
    // its Compiling line follows a.nrm's error summary at once.
    dir.write("a.nrm", "PART: P22V10\nINPUTS: A@2\nOUTPUTS:\nNETWORK:\n    A = ZZZ(A)\nEND$\n");
    dir.write("b.nrm", GOOD);
    RunResult r = quelm(dir, {"-f", "a.nrm", "b.nrm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR E4451-QUELM:  Processing failed with 1 error(s).\n"
                         "INFO QUELM:  Compiling b.nrm.\n"),
              std::string::npos)
        << r.out;
    // No conversion step reports completion in this run, not even for the good b.nrm, and the run
    // as a whole exits 1.
    EXPECT_EQ(r.out.find("conversion complete"), std::string::npos) << r.out;
    EXPECT_FALSE(file_exists(dir.file("a.ddb")));
    r = quelm(dir, {"-f", "missing.nrm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR E4450-QUELM:  Cannot open input file missing.nrm.\n"), std::string::npos)
        << r.out;
}

TEST(Quelm, ListingsAndPinFile)
{
    ScratchDir dir;
    dir.write("x.nrm", GOOD);
    RunResult r =
        quelm(dir, {"-f", "-z407", "-z408", "-z409", "-z414", "x.pin", "-z412", "copy.ddb", "x.nrm"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("final size = "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("primary/signal name nodes = "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Equation node statistics:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" bytes left over after unloading ddb\n"), std::string::npos) << r.out;
    // The pin file holds one line per signal: name, pin number and the section it was declared in.
    EXPECT_EQ(slurp(dir.file("x.pin")), "A, 2, INPUTS;\nB, 3, INPUTS;\nY, 23, OUTPUTS;\n");
    // The copy named after -z412 matches the DDB file byte for byte.
    EXPECT_EQ(slurp(dir.file("copy.ddb")), slurp(dir.file("x.ddb")));
    // A pin file that cannot be written fails the run; the DDB is written.
    std::remove(dir.file("x.ddb").c_str());
    // No "nodir" directory exists in the scratch directory, so the pin file cannot be opened.
    r = quelm(dir, {"-f", "-z414", "nodir/x.pin", "x.nrm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unable to open pin assignment file nodir/x.pin\n"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(dir.file("x.ddb")));
}

TEST(Quelm, LoadsADdbFile)
{
    ScratchDir dir;
    dir.write("x.nrm", GOOD);
    // The first run builds x.ddb from the source; ASSERT stops the test if it failed.
    ASSERT_EQ(quelm(dir, {"-f", "x.nrm"}).status, 0);
    std::string before = slurp(dir.file("x.ddb"));
    // With -z418, x.ddb is loaded rather than compiled: no Compiling line appears, and the
    // equation already reduced to A * B is printed.
    RunResult r = quelm(dir, {"-f", "-z418", "-z404", "x.ddb"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("    YI = A * B;"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Compiling"), std::string::npos) << r.out;
    // The loaded file is not written over.
    EXPECT_EQ(slurp(dir.file("x.ddb")), before);
}

TEST(Quelm, MissingJkLimit)
{
    ScratchDir dir;
    std::string cfg = slurp(varnex_cfg());
    // `at` is the newline before the PARJKPTERM line.
    size_t at = cfg.find("\nPARJKPTERM");
    ASSERT_NE(at, std::string::npos);
    // The count runs from `at + 1` through the next newline, so the whole line and its line end
    // are removed; if the line were last with no newline, `find` returns npos and erase clamps the
    // count to the end of the text.
    cfg.erase(at + 1, cfg.find('\n', at + 1) - at);
    dir.write("v.cfg", cfg);
    dir.write("x.nrm", GOOD);
    // `varnex_env` points the run at the edited configuration instead of the usual one.
    RunResult r = quelm(dir, {"-f", "x.nrm"}, {.env = varnex_env(dir.file("v.cfg"))});
    EXPECT_EQ(r.status, 0) << r.out;
    // The missing limit is reported as the first output line, 51 characters with its newline, yet
    // the run still exits 0.
    EXPECT_EQ(r.out.substr(0, 51), "ERROR, can't find JK pterm limit, check PARJKPTERM\n") << r.out;
}

TEST(Quelm, PrefixAndMacros)
{
    ScratchDir dir;
    dir.write("m.nrm", MACROS);
    // -z415 takes "U1." as a prefix, which lands on every signal name, including the names written
    // by the MUX21 expansion.
    RunResult r = quelm(dir, {"-f", "-z415", "U1.", "-z404", "m.nrm"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("U1.Y = CONF (U1.YI,VCC)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    U1.YI = U1.A * U1.S'"), std::string::npos) << r.out;
}

// Broken sources: the error, the line, and no DDB file.
TEST(Quelm, SyntaxErrors)
{
    const std::string HEAD = "PART: P22V10\nINPUTS: A@2\nOUTPUTS: Y@23\nNETWORK:\n";
    // A broken source, the error number it must raise and the line that error must name. For HEAD
    // plus "Y = AND(A, B" the missing ")" is only found at END$, so the line is 6, not 5.
    struct Case {
        std::string source;
        int error;
        int line;
    } cases[] = {
        {"PART:\nINPUTS: A\nOUTPUTS: Y\nNETWORK:\nEND$\n", 4300, 2},
        {"OPTIONS: TURBO ON\n" + HEAD + "END$\n", 4301, 1},
        {"OPTIONS: = ON\n" + HEAD + "END$\n", 4302, 1},
        {"PART: X\nINPUTS: A@123456789\nOUTPUTS: Y\nNETWORK:\nEND$\n", 4303, 2},
        {"PART: X\nINPUTS: A, ,\nOUTPUTS: Y\nNETWORK:\nEND$\n", 4304, 2},
        {HEAD + "    Y = AND A, B)\nEND$\n", 4305, 5},
        {HEAD + "    Y = AND(A, B\nEND$\n", 4305, 6},
        {HEAD + "    Y = ZAP(A)\nEND$\n", 4306, 5},
        {HEAD + "EQUATIONS:\n    = A;\nEND$\n", 4307, 6},
        {HEAD + "EQUATIONS:\n    Y = A B;\nEND$\n", 4308, 6},
        {HEAD + "    Y = INP(A) `note=\"open\nEND$\n", 4309, 6},
        {HEAD + "END\n", 4310, 5},
        {HEAD + "% open comment\nEND$\n", 4313, 6},
        {"PART: X stray\nINPUTS: A\nOUTPUTS: Y\nNETWORK:\nEND$\n", 4314, 1},
        {HEAD + "EQUATIONS:\n    Y = A + *;\nEND$\n", 4315, 6},
        {HEAD + "EQUATIONS:\n    Y = A)\nEND$\n", 4316, 6},
        {HEAD + "T_TAB:\n A Y ;\nEND$\n", 4317, 6},
        {HEAD + "    Y Z = INP(A)\nEND$\n", 4318, 5},
        {HEAD + "T_TAB:\n A : ;\nEND$\n", 4319, 6},
        {HEAD + "T_TAB:\n A : Y ;\n 1 1 : 1 ;\nEND$\n", 4320, 7},
        {HEAD + "T_TAB:\n A : Y ;\n 5 : 1 ;\nEND$\n", 4321, 7},
        {HEAD + "    (A) = INP(A)\nEND$\n", 4322, 5},
        {HEAD + "    Y = \nEND$\n", 4306, 6},
        {HEAD + "    Y INP(A)\nEND$\n", 4318, 5},
        {HEAD + "EQUATIONS:\n    Y A;\nEND$\n", 4323, 6},
        {"PART: X\nOUTPUTS: Y\nNETWORK:\nEND$\n", 4324, 2},
        {"PART: X\nINPUTS: A\nNETWORK:\nEND$\n", 4325, 3},
        {"PART: X\nINPUTS: A\nOUTPUTS: Y\nEND$\n", 4326, 4},
        {"INPUTS: A\nOUTPUTS: Y\nNETWORK:\nEND$\n", 4327, 1},
    };
    // One scratch directory serves every case. bad.ddb is removed each pass, so a DDB left by an
    // earlier case can neither pass nor spoil the final check.
    ScratchDir dir;
    for (const Case &c : cases) {
        dir.write("bad.nrm", c.source);
        std::remove(dir.file("bad.ddb").c_str());
        RunResult r = quelm(dir, {"-f", "bad.nrm"});
        EXPECT_EQ(r.status, 1) << c.source;
        // For error 4305 the prefix searched for is "ERROR E4305-NRMTODDB:  ".
        std::string error = "ERROR E" + std::to_string(c.error) + "-NRMTODDB:  ";
        size_t at = r.out.find(error);
        // ASSERT ends the test at the first missing message, since `substr` below would throw when
        // `at` is npos.
        ASSERT_NE(at, std::string::npos) << c.source << r.out;
        // The message is cut at its own newline, so the line check below cannot match text from a
        // later message.
        std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find(" on line " + std::to_string(c.line) + " at \""), std::string::npos)
            << c.source << r.out;
        EXPECT_FALSE(file_exists(dir.file("bad.ddb"))) << c.source;
    }
}

} // namespace
