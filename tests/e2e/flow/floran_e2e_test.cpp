// End-to-end tests of floran: the built program, the built message
// database, the test parts database and the stub tool under the names of
// the test flows' programs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/process.h"
#include "tests/kit/testkit.h"

namespace {

// Starts floran with `args` in directory `cwd`, VARNEX set to `varnex`
// (removed when empty), and collects both output streams and the status.
RunResult run_floran(const std::vector<std::string> &args, const std::string &cwd, const std::string &varnex)
{
    // The empty-to-nullopt mapping is what lets StartupFailures run floran with VARNEX absent
    // rather than empty. split_err keeps stderr apart so the tests can require it to be empty. The
    // timeout bounds a run whose flow hangs.
    return run_program(program_path("floran"), args,
                       {.dir = cwd,
                        .env = varnex_env(varnex.empty() ? std::nullopt : std::optional<std::string>(varnex)),
                        .split_err = true,
                        .timeout = 20});
}

// Usage texts are compared whole, leading newline and tabs included, so any change to floran's
// wording must be copied here.
const char *const kGeneralUsage =
    "\nusage: floran <action> \n\taction is one of COMPILE, CONVERT, DISASSEMBLE, TRANSLATE\n\n"
    "\ttype 'floran <action>' for specific options\n";
const char *const kCompileUsage = "\nusage: floran COMPILE [options] file(s)\n"
                                  "\t  -b\tdo not display banner on startup\n"
                                  "\n\t+/-c\tdo/do not compile to a JEDEC\n"
                                  "\t+/-d\tdo/do not provide automatic DeMorganization\n"
                                  "\t+/-e\tdo/do not produce an error log\n"
                                  "\t+/-m\tdo/do not minimize boolean equations\n"
                                  "\t+/-r\tdo/do not generate a .RPT file\n"
                                  "\t+/-s\tdo/do not simulate\n"
                                  "\t+/-x\tdo/do not reduce equations to two-level logic\n"
                                  "\t  -f n\tFitting options  0:keep pins as assigned,\n"
                                  "\t\t  1:try different assignments, 2:ignore pin assignments\n"
                                  "\n\t+/-a\tdo/do not show async. simulation events\n"
                                  "\t  -t n\tasync. simulation event threshold (default 32)\n"
                                  "\n\tfile\t.KVL source file\n";
const char *const kConvertUsage =
    "\nusage: floran CONVERT <part> <package> {<compile_options>} file\n"
    "Examples:\n\tfloran CONVERT 16L8 DIP file.jed\n\tfloran CONV 20L8 PLCC file.jed\n";
const char *const kDisassembleUsage =
    "\nusage: floran DISASSEMBLE <part> <package> file\n"
    "Examples:\n\tfloran DIS 16L8 DIP file.jed\n\tfloran DIS 20L8 PLCC file.jed\n";
const char *const kTranslateUsage =
    "\nusage: floran TRANSLATE file\nExamples:\n\tfloran TRAN file.smf\n\tfloran TRAN file.nrm\n";
// UsageTexts expects this text for both "-z0" and a bare "-z".
const char *const kDebugUsage = "\nusage: floran <action> \n-Z1\tprint sub-module execution\n"
                                "-Z2\tprint sub-module calls, but don't execute\n"
                                "-Z3\tprint sub-module calls, but don't execute, internal\n"
                                "-Z4\tprint full flow calls, but don't execute\n"
                                "-Z9\tprint argv\n";

// Printed first by -z2 and -z3 compile runs of design.kvl. Field 8 carries the same 32 that ftsim
// then receives as -t.
const char *const kCompileVector =
    "vector 0=FTPART 1= 2= 3=design 4=design 5=0 6=0 7=0 8=32 9=1 10=0 11=0 12=0 13=0 14= 15= \n";
// Fields 2 and 4 come from the part name (ftpart, ftpart.jed), not from the input a.jed. Field 5
// is the value ftconv gets as -a.
const char *const kConvertVector = "vector 0=FTPART 1= 2=ftpart 3=a.jed 4=ftpart.jed 5=FT-DIP-ARG 6=0 7=0 8= "
                                   "9=1 10=1 11=0 12=0 13= 14= 15= \n";
// Unlike convert, the output name a.kvl here is derived from the input a.jed.
const char *const kDisassembleVector =
    "vector 0=FTPART 1= 2=a 3=a.jed 4=a.kvl 5=FT-DIP-ARG 6=0 7=0 8= 9=1 10=1 11=0 12=0 13= 14= 15= \n";

// Each test gets its own scratch directory holding bin/ of stub links, a configuration, two
// designs and a call log.
class FloranE2E : public ::testing::Test {
protected:
    // Declared before root because members are initialized in declaration order, and root's
    // initializer reads scratch.path.
    ScratchDir scratch{"floran"};
    // bin, cfg and log are filled in SetUp; root ends in "/" so the others are plain
    // concatenations.
    std::string root = scratch.path + "/", bin, cfg, log;

    void SetUp() override
    {
        bin = root + "bin/";
        mkdir(bin.c_str(), 0755);
        // All six names link to the one stub. Each logged call line starts with the name it was
        // run under, so the tests can tell which flow step ran.
        for (const char *name : {"ftcomp", "ftsim", "ftfit", "ftconv", "ftdis", "fttran"})
            EXPECT_EQ(symlink(test_program_path("flowstub").c_str(), (bin + name).c_str()), 0);
        cfg = root + "test.cfg";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any floran run reads it. KELDPATH names bin, which is where floran looks up the
        // flow's programs.
        std::ofstream(cfg) << "PLD_MSG \"" << share_file("varnex.msg") << "\"\n"
                           << "MPFFILE \"" << FLOW_TESTDB_DIR << "/parts\"\n"
                           << "KELDPATH \"" << bin << "\"\n";
        // The CHIP line is why "c design" picks FTPART without -p (vector field 0). nochip.kvl
        // lacks it, so tests compiling nochip pass -p.
        std::ofstream(root + "design.kvl") << "TITLE test\nCHIP d FTPART ; the device\n";
        std::ofstream(root + "nochip.kvl") << "TITLE test\n";
        log = root + "calls.log";
        // The stub's records reach the log only through this variable. It is set before every run
        // and cleared in TearDown so it does not carry into later tests in the process.
        setenv("FLOWSTUB_LOG", log.c_str(), 1);
    }

    void TearDown() override { unsetenv("FLOWSTUB_LOG"); }

    // words() splits the line into arguments; every run uses root as its directory and cfg as
    // VARNEX.
    RunResult floran(const std::string &line) { return run_floran(words(line), root, cfg); }

    // Replaces each "{bin}" with the real bin path, so expected texts need not know the scratch
    // location. For example, ": {bin}ftcomp" becomes ": " + root + "bin/ftcomp".
    std::string with_bin(std::string text)
    {
        // Searches again from the start after each replacement; 5 is the length of "{bin}".
        for (size_t at; (at = text.find("{bin}")) != std::string::npos;)
            text.replace(at, 5, bin);
        return text;
    }

    // Returns the stub's records since the last call, or an empty string when no program ran.
    std::string calls()
    {
        std::string text = slurp_or_empty(log);
        // Deleting the log makes the next check see only calls made after this one.
        std::remove(log.c_str());
        return text;
    }
};

} // namespace

// -z2 prints the exact program calls of every action without running any.
TEST_F(FloranE2E, DebugLevelTwoShowsEveryActionsCalls)
{
    struct Case {
        const char *line;
        std::string out;
    } cases[] = {
        {"-b c design -z2", std::string(kCompileVector) +
                                ": {bin}ftcomp design -o design.jed -e 0 -r 0 -m 0 -d 0 -f 0 -x 0 \n"
                                ": {bin}ftsim design -t 32 -a 1 \n"},
        {"-b con FTPART DIP a.jed -Z2",
         std::string(kConvertVector) + ": {bin}ftconv a.jed -p FTPART -a FT-DIP-ARG -o ftpart.jed -e 0 -r 0 "
                                       "-m 1 -d 1 -f 0 -x 0 \n"},
        {"-b dis FTPART DIP a.jed -z2",
         std::string(kDisassembleVector) + ": {bin}ftdis a.jed FT-DIP-ARG -o a.kvl \n"},
        {"-b tran x.NRM -p FTPART -z2",
         "vector 0=FTPART 1= 2=x 3=x.NRM 4=x.kvl 5=.nrm 6= 7= 8= 9= 10= 11= 12= 13= 14= 15= \n"
         ": {bin}fttran x.NRM -o x.kvl -x .nrm \n"},
        {"-b c design -c -z2", "vector 0=FTPART 1= 2= 3=design 4=design 5=0 6=0 7=2 8=32 9=1 10=0 11=0 12=0 "
                               "13=0 14= 15= \n: {bin}ftsim design -t 32 -a 1 \n"},
    };
    // -z2 must succeed, print only the vector and the program lines, and run nothing.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        RunResult r = floran(c.line);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, with_bin(c.out));
        EXPECT_EQ(r.err, "");
        // An empty log proves -z2 printed the calls without executing any program.
        EXPECT_EQ(calls(), "");
    }
}

TEST_F(FloranE2E, DebugLevelsThreeAndFour)
{
    // No calls() check sits between the two runs, so the empty log at the end covers both -z3 and
    // -z4.
    RunResult r = floran("-b c design -z3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              with_bin("Calling printf(vector, 0=FTPART, 1=, 2=, 3=design, 4=design, 5=0, 6=0, 7=0, 8=32, "
                       "9=1, 10=0, 11=0, 12=0, 13=0, 14=, 15=, )\n" +
                       std::string(kCompileVector) +
                       "Calling strcpy(, design.jed, )\n"
                       "Calling strcmp(0, 2, )\n"
                       ": {bin}ftcomp design -o design.jed -e 0 -r 0 -m 0 -d 0 -f 0 -x 0 \n"
                       "Calling strcmp(0, 1, )\n"
                       ": {bin}ftsim design -t 32 -a 1 \n"
                       "Calling exist_remove(design.tmp, )\n"));
    // At level 4 no built-in runs: each strcmp counts as true, so both
    // negated conditions are false and no program statement is reached.
    r = floran("-b c design -z4");
    // -z4 still prints the strcpy and exist_remove calls around the IF blocks.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Calling printf(vector, 0=FTPART, 1=, 2=, 3=design, 4=design, 5=0, 6=0, 7=0, 8=32, "
                     "9=1, 10=0, 11=0, 12=0, 13=0, 14=, 15=, )\n"
                     "Calling strcpy(, design.jed, )\n"
                     "IF ! (\nCalling strcmp(0, 2, )\nTHEN\nENDIF\n"
                     "IF ! (\nCalling strcmp(0, 1, )\nTHEN\nENDIF\n"
                     "Calling exist_remove(design.tmp, )\n");
    // Neither level ran a program.
    EXPECT_EQ(calls(), "");
}

// Shows how options are routed: -f 2 reaches ftcomp and -t 5 reaches ftsim. Each logged call is
// one line of arguments joined by "|".
TEST_F(FloranE2E, RunsTheFlowsPrograms)
{
    RunResult r = floran("-b compile design -t 5 -f 2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(calls(), "ftcomp|design|-o|design.jed|-e|0|-r|0|-m|0|-d|0|-f|2|-x|0\n"
                       "ftsim|design|-t|5|-a|1\n");
}

// An option's value goes on as typed, also one that begins with "-" (the
// program judges it); only a file name of the user's that begins with "-"
// is given as "./-name", so that no program takes it for an option.
TEST_F(FloranE2E, OptionValuesGoOnAsTypedFileNamesStayFiles)
{
    // Negative values are passed on unchanged, not taken for options.
    RunResult r = floran("-b compile design -t -1 -f -2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(calls(), "ftcomp|design|-o|design.jed|-e|0|-r|0|-m|0|-d|0|-f|-2|-x|0\n"
                       "ftsim|design|-t|-1|-a|1\n");
    // The file must exist so the flow can run with a name that begins with "-".
    std::ofstream(root + "-dash.kvl") << "TITLE test\nCHIP d FTPART\n";
    // -input names the file, since a bare "-dash.kvl" would read as an option.
    r = floran("-b compile -t -1 -input -dash.kvl");
    EXPECT_EQ(r.status, 0) << r.out;
    // The "./" prefix also carries into the derived names: ./-dash.jed for ftcomp and ./-dash for
    // ftsim.
    EXPECT_EQ(calls(), "ftcomp|./-dash.kvl|-o|./-dash.jed|-e|0|-r|0|-m|0|-d|0|-f|0|-x|0\n"
                       "ftsim|./-dash|-t|-1|-a|1\n");
}

// A KELDPATH whose values exceed what one key may hold cannot be read
// whole: a program not found then names the key, not a program.
TEST_F(FloranE2E, UnreadableKeldpathIsNamed)
{
    // Rewrites the whole configuration, truncating the SetUp version. The 600-character first
    // value alone exceeds the 512-byte value limit the error text states.
    std::ofstream(cfg) << "PLD_MSG \"" << share_file("varnex.msg") << "\"\n"
                       << "MPFFILE \"" << FLOW_TESTDB_DIR << "/parts\"\n"
                       << "KELDPATH \"/" << std::string(600, 'x') << "/\" \"" << bin << "\"\n";
    RunResult r = floran("-b compile design");
    // The vector is still printed before the lookup fails, and the run ends with status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              std::string(kCompileVector) +
                  "ERROR E802-FLORAN:  A configuration limit was exceeded (20 open files, a key longer "
                  "than 19 characters, more than 256 values or 512 bytes of values): KELDPATH\n");
    // A program that is not found is named with ".exe" (see FTMISSING below), so the absence of
    // ".exe" shows the key was named instead.
    EXPECT_EQ(r.out.find(".exe"), std::string::npos) << r.out;
    EXPECT_EQ(calls(), "");
}

// Failed flows print one numbered error naming the failing item.
TEST_F(FloranE2E, FailedFlows)
{
    // calls lists the stub's log after each run, so it shows how far a flow got before failing.
    struct Case {
        const char *line;
        const char *out;
        const char *calls;
    } cases[] = {
        {"-b c nochip -p NOPART", "ERROR E4150-FLORAN:  Part NOPART is not in the parts database\n", ""},
        {"-b con FTNOCONV DIP a.jed", "ERROR E4151-FLORAN:  Action not supported for part FTNOCONV\n", ""},
        {"-b c nochip -p FTFAIL",
         "ERROR E4162-FLORAN:  Program ended with a nonzero exit status: {bin}ftcomp\n",
         "ftcomp|nochip|exit=3\nftfit|cleanup\n"},
        {"-b c nochip -p FTMISSING", "ERROR E4154-FLORAN:  Program not found on KELDPATH: ftnothere.exe\n",
         ""},
        {"-b c nochip -p FTRANGE",
         "ERROR E4158-FLORAN:  Flow statement failed (argument number out of range, or a test that is "
         "false): "
         "{bin}ftcomp\n",
         ""},
    };
    // Every failure ends with status 1 and the error line on stdout.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        RunResult r = floran(c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, with_bin(c.out));
        EXPECT_EQ(calls(), c.calls);
    }
}

// A break (Ctrl-C, SIGTERM or SIGHUP), sent to floran's whole group or to
// floran alone, stops the running child (floran passes it on), fails the
// flow and runs its clean-up part; floran reports the flow's error, says it
// was interrupted and ends with status 1.
TEST_F(FloranE2E, BreakDuringAChildRunsTheCleanup)
{
    // Three signals times two targets give six runs, each needing a fresh start.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool group : {true, false}) {
            SCOPED_TRACE(std::to_string(sig) + (group ? " to the group" : " to floran"));
            std::string out = root + "out.txt";
            // Removing the previous run's pid file makes the wait below track this run's child.
            std::remove((root + "nochip.pid").c_str());
            Background run = start_program(program_path("floran"), words("-b c nochip -p FTINT"),
                                           {.dir = root, .env = varnex_env(cfg)}, out, group);
            // Waits until the stub child has started, so the signal arrives while a program is
            // running.
            ASSERT_TRUE(wait_for_file(root + "nochip.pid"));
            run.signal(sig);
            EXPECT_EQ(run.wait(), 1);
            EXPECT_EQ(slurp(out),
                      with_bin("ERROR E4162-FLORAN:  Program ended with a nonzero exit status: {bin}ftcomp\n"
                               "WARNING 401: Process aborted by user interrupt.\n"));
            // The log shows the interrupted ftcomp and then the ftfit clean-up.
            EXPECT_EQ(calls(), "ftcomp|waitint=nochip.pid\nftfit|cleanup\n");
        }
    }
}

// An internal exception ends floran with its fixed line and status 255.
TEST_F(FloranE2E, InternalExceptionEndsWith255)
{
    std::string out = root + "out.txt";
    std::string pidfile = root + "nochip.pid";
    // No group flag is passed here, so SIGFPE goes to floran alone.
    Background run = start_program(program_path("floran"), words("-b c nochip -p FTINT"),
                                   {.dir = root, .env = varnex_env(cfg)}, out);
    ASSERT_TRUE(wait_for_file(pidfile));
    // SIGFPE leads to floran's internal-exception path, unlike the break signals above.
    run.signal(SIGFPE);
    int status = run.wait();
    // The child stub may outlive floran; its pid from the pid file is killed so it does not keep
    // running after the test.
    kill(std::atoi(slurp(pidfile).c_str()), SIGKILL);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(slurp(out), "ERROR E365: Process aborted;  Internal exception occurred!\n");
}

// Usage texts, and the argument errors that end with one.
TEST_F(FloranE2E, UsageTexts)
{
    // Each case is an argument error or a help request; all must end with status 1.
    struct Case {
        const char *line;
        std::string out;
    } cases[] = {
        {"-b", std::string("ERROR floran: No recognized action.\n") + kGeneralUsage},
        {"-b -help", kGeneralUsage},
        {"-b -h c design", kGeneralUsage},
        {"-b -z0", kDebugUsage},
        {"-b -z", kDebugUsage},
        {"-b frob x", std::string("ERROR floran: Unrecognized action: frob\n") + kGeneralUsage},
        {"-b -part X compile f", std::string("ERROR floran: Unrecognized action: -part\n") + kGeneralUsage},
        {"-b c", std::string("ERROR: missing input file name.\n") + kCompileUsage},
        {"-b con", std::string("ERROR: missing part option.\n") + kConvertUsage},
        {"-b CONVERT 16L8", std::string("ERROR: missing package designator.\n") + kConvertUsage},
        {"-b dis 16L8 DIP", std::string("ERROR: missing input file name.\n") + kDisassembleUsage},
        {"-b tran", std::string("ERROR: missing input file name.\n") + kTranslateUsage},
        {"-b t design",
         std::string("ERROR: no '.' extension on input file name: design\n") + kTranslateUsage},
        {"-b t d.abc",
         std::string("ERROR: Unrecognized extension '.abc' on input file name: d.abc\n") + kTranslateUsage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        RunResult r = floran(c.line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
    }
    // The log is checked once after all cases, so it covers every one of them.
    EXPECT_EQ(calls(), "");
}

TEST_F(FloranE2E, BannerAndArgv)
{
    // Without -b the banner comes first. Only the text before the vector line is compared.
    RunResult r = floran("c design -z2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("vector")),
              "floran Release [ 2.0 ] SID [ 2.70 ]\n"
              "Copyright (c) the Varnex developers. Design flows for programmable logic.\n\n");
    // -z9 prints the program path and the arguments on the first line; -b and -z9 do not appear
    // among them.
    r = floran("-b -z9 c design -z2");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), program_path("floran") + "   c design -z2 ");
}

// A start-up failure is explained, the arguments are still checked, no
// flow runs and the status is 1.
TEST_F(FloranE2E, StartupFailures)
{
    // An empty VARNEX value removes the variable, giving the "No 'VARNEX'" message.
    RunResult r = run_floran(words("-b c design"), root, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR floran: No 'VARNEX' Environment Variable set."), std::string::npos) << r.out;
    EXPECT_EQ(calls(), "");

    // With an unreadable configuration the missing file name is still reported, so argument
    // checking goes on after the start-up error.
    r = run_floran(words("-b c"), root, root + "nosuch.cfg");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR floran: 'VARNEX' is not set correctly."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: missing input file name.\n"), std::string::npos);

    // A configuration whose only key is KELDPATH fails for lacking PLD_MSG before any flow runs.
    std::ofstream(root + "bad.cfg") << "KELDPATH \"" << bin << "\"\n";
    r = run_floran(words("-b c design"), root, root + "bad.cfg");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("No 'PLD_MSG' key"), std::string::npos) << r.out;
    EXPECT_EQ(calls(), "");
}

// On the shipped parts database no part converts or disassembles.
TEST_F(FloranE2E, ShippedDatabaseDoesNotConvert)
{
    for (const char *line : {"-b con PLDFLOW DIP a.jed", "-b dis PLDFLOW DIP a.jed"}) {
        // varnex_cfg() supplies the configuration in place of cfg, so these runs use the shipped
        // parts database rather than the test one.
        RunResult r = run_floran(words(line), root, varnex_cfg());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "ERROR E4151-FLORAN:  Action not supported for part PLDFLOW\n");
    }
}
