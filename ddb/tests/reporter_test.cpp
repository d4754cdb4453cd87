// reporter_test.cpp: the numbered reporter's line formats, the warning cap,
// the stop after the 26th error and the fatal exit, each run in a real
// process (ddb_report_probe) whose output and exit status are checked.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include "ddb/reporter.h"
#include "ddbfixture.h"

namespace {

// Runs the probe with the built message database and the words of `args`.
RunResult runProbe(const std::string &args)
{
    // The message database built with the program comes first. The words of args follow as MODE
    // and, if given, COUNT.
    std::vector<std::string> argv = {share_file("varnex.msg")};
    for (const std::string &w : words(args))
        argv.push_back(w);
    return run_program(test_program_path("ddb_report_probe"), argv);
}

// A count of zero or less gives the empty text.
std::string repeat(const std::string &line, int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += line;
    return s;
}

// A warning shows its number with the sign, then "-", the module, two blanks and the text with its
// arguments filled in.
const std::string WARN =
    "WARNING -4407-NRMEXP:  Option TURBO given again with the value OFF; the first setting is used.\n";
// A negative error number is shown as "E" and its digits without the sign.
const std::string ERR = "ERROR E4406-KVLTODDB:  Unknown option FOO.\n";

} // namespace

// A syntax error adds the line and token from its first and third arguments and counts as an
// error. INFO has no number and counts as nothing. A fatal report, an unknown type or a missing
// message ends with the E4359 line and status 1, and the END line never prints. The module the
// report was made for appears on that line.
TEST(Reporter, LineFormats)
{
    struct Case {
        const char *args;
        std::string out;
        int status;
    } cases[] = {
        {"syntax",
         "ERROR E4406-BRISEL:  Unknown option FOO on line 12 at \"tok\".\nEND warnings=0 errors=1\n", 0},
        {"info", "INFO QUELM:  Unknown option FOO.\nEND warnings=0 errors=0\n", 0},
        {"warnings 1", WARN + "END warnings=1 errors=0\n", 0},
        {"positive",
         "WARNING 4454-NRMEXP:  Too many warnings, no further warnings are shown.\nEND warnings=1 errors=0\n",
         0},
        {"errors 1", ERR + "END warnings=0 errors=1\n", 0},
        {"fatal",
         "ERROR E4350-PARSLIB:  Could not create the design database object N1.\n"
         "ERROR E4359-PARSLIB:  Fatal error, processing stopped.\n",
         1},
        {"negate",
         "ERROR E4357-PARSLIB:  Cannot negate @NHDR: it is neither a signal nor an operator.\n"
         "ERROR E4359-PARSLIB:  Fatal error, processing stopped.\n",
         1},
        {"badtype",
         "ERROR ????, Invalid error type -- something is very wrong.\n"
         "ERROR E4359-PARSLIB:  Fatal error, processing stopped.\n",
         1},
        {"missing",
         "ERROR xxxx-PARSLIB:  Could not get message number 1234.\n"
         "ERROR E4359-KVLSEM:  Fatal error, processing stopped.\n",
         1},
    };
    for (const Case &c : cases) {
        RunResult r = runProbe(c.args);
        EXPECT_EQ(r.out, c.out) << c.args;
        EXPECT_EQ(r.status, c.status) << c.args;
    }
}

// Numbered lines get the macro part after the module. The unnumbered INFO line and the closing
// E4359 line do not.
TEST(Reporter, MacroPartInEveryNumberedLine)
{
    RunResult r = runProbe("macro");
    const std::string M = "(In macro definition -- MAC1) ";
    EXPECT_EQ(r.out, "ERROR E4406-NRMSEM:  " + M +
                         "Unknown option FOO.\n"
                         "WARNING -4407-NRMSEM:  " +
                         M +
                         "Option TURBO given again with the value OFF; the first setting is used.\n"
                         "ERROR E4406-NRMSEM:  " +
                         M +
                         "Unknown option FOO on line 3 at \"x\".\n"
                         "INFO NRMSEM:  Unknown option FOO.\n"
                         "ERROR E4350-PARSLIB:  " +
                         M +
                         "Could not create the design database object N1.\n"
                         "ERROR E4359-PARSLIB:  Fatal error, processing stopped.\n");
    EXPECT_EQ(r.status, 1);
}

// The 25th warning prints the note framed by blank lines, and the note itself counts as a warning,
// giving 26. Later warnings are neither printed nor counted, and the run goes on with status 0.
TEST(Reporter, WarningCap)
{
    const std::string note = "\nWARNING 4454-NRMEXP:  Too many warnings, no further warnings are shown.\n\n";
    RunResult r = runProbe("warnings 24");
    EXPECT_EQ(r.out, repeat(WARN, 24) + "END warnings=24 errors=0\n");
    r = runProbe("warnings 25");
    EXPECT_EQ(r.out, repeat(WARN, 25) + note + "END warnings=26 errors=0\n");
    r = runProbe("warnings 40");
    EXPECT_EQ(r.out, repeat(WARN, 25) + note + "END warnings=26 errors=0\n");
    EXPECT_EQ(r.status, 0);
}

// Twenty-five errors pass. The 26th prints and is followed by the framed "too many errors" line,
// then the fatal line and status 1.
TEST(Reporter, StopAfterThe26thError)
{
    RunResult r = runProbe("errors 25");
    EXPECT_EQ(r.out, repeat(ERR, 25) + "END warnings=0 errors=25\n");
    EXPECT_EQ(r.status, 0);
    r = runProbe("errors 30");
    EXPECT_EQ(r.out, repeat(ERR, 26) + "\nERROR E4453-KVLTODDB:  Too many errors, processing stopped.\n\n"
                                       "ERROR E4359-KVLTODDB:  Fatal error, processing stopped.\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Reporter, OutOfMemoryEndsTheRun)
{
    // Only the fatal end and the missing END line are checked, not the message text.
    RunResult r = runProbe("nomem");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR E4359-PARSLIB:  Fatal error, processing stopped.\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("END"), std::string::npos);
}

// Under the sanitizers a leak report would fail every program that ends
// with its design loaded.
TEST(Reporter, ProgramsMayEndWithTheDesignLoaded)
{
    // Here the equation was unlinked from the root, which deletes it and its operands, while 50
    // unlinked signals stay.
    RunResult r = runProbe("loaded");
    EXPECT_EQ(r.out, "END warnings=0 errors=0\n");
    EXPECT_EQ(r.status, 0);
}

// Under the test fixture, a fatal report throws PlFatal instead of ending the process. The
// exception carries the module the report named.
TEST_F(DdbTest, FatalHookThrowsInTests)
{
    EXPECT_THROW(pl_report_args(-4350, PL_FATAL, "PARSLIB", std::array{MsgArg("X")}), PlFatal);
    try {
        pl_report_args(-4358, PL_FATAL, "NRMEXP", std::array{MsgArg("Y")});
    } catch (const PlFatal &f) {
        EXPECT_EQ(f.module, "NRMEXP");
    }
}

TEST_F(DdbTest, LineCounting)
{
    // After this reset the count starts at zero, and each pl_count_line adds one.
    pl_reset_reporter(0, 1);
    pl_count_line();
    pl_count_line();
    EXPECT_EQ(pl_line_text(), "2");
    pl_set_line_counting(0);
    pl_count_line();
    // With counting off, the count stays at 2. pl_set_line still sets it directly, and a reset
    // with 0 brings it back to 0.
    EXPECT_EQ(pl_line(), 2);
    pl_set_line(40000);
    EXPECT_EQ(pl_line_text(), "40000");
    pl_reset_reporter(0, 0);
    EXPECT_EQ(pl_line(), 0);
}
