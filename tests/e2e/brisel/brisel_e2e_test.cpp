// End-to-end tests of brisel: the built program on real files with the
// built product data. Each test runs in a fresh directory of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

namespace {

std::string to_crlf(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

class Brisel : public ::testing::Test {
protected:
    ScratchDir scratch{"brisel_e2e_"};
    fs::path dir = scratch.path;
    std::string cfg = varnex_cfg();

    // Runs brisel in the test's directory with VARNEX set to `cfg` (removed
    // when empty); standard output and error are collected together.
    RunResult run(const std::vector<std::string> &args)
    {
        return run_program(
            program_path("brisel"), args,
            {.dir = dir, .env = varnex_env(cfg.empty() ? std::nullopt : std::optional<std::string>(cfg))});
    }

    void copy_source(const std::string &name)
    {
        fs::copy_file(fs::path(source_path("tests/e2e/brisel")) / "sources" / name, dir / name);
    }
    void copy_example(const std::string &name)
    {
        fs::copy_file(fs::path(source_path("examples")) / name, dir / name);
    }
    // A configuration like the shipped one, with extra lines.
    void write_cfg(const std::string &extra)
    {
        cfg = (dir / "test.cfg").string();
        write_bytes(cfg, slurp(varnex_cfg()) + extra);
    }
    // A configuration like the shipped one without the line of `key`.
    void write_cfg_without(const std::string &key)
    {
        std::string text = slurp(varnex_cfg()), kept;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(at, end - at);
            if (line.compare(0, key.size() + 1, key + " ") != 0)
                kept += line;
            at = end;
        }
        cfg = (dir / "test.cfg").string();
        write_bytes(cfg, kept);
    }
};

const char BANNER[] = "brisel Release [2.0] SID [2.70]\n"
                      "Varnex KVL compiler for programmable logic devices\n";

const char GENERAL_USAGE[] = "\nusage: brisel [-d] [-e <error file>] [-f] [-i] [-o <output file>] [-p <part>] [-s] [-u]\n"
                             "<file1> [<file2> ...]\n"
                             "\n"
                             "where:\n"
                             "        -d   ==> disallow equation inversion (DeMorgan)\n"
                             "        -e   ==> generate error log to <error file>\n"
                             "        -f   ==> main program has been forked\n"
                             "                 (don't display copyright banner)\n"
                             "        -i   ==> skip device specific conversion (independence)\n"
                             "        -o   ==> primary output to named file\n"
                             "        -p   ==> compile for <part>, not the CHIP line's device\n"
                             "        -s   ==> generate simulation file to <file1>.sim\n"
                             "        -u   ==> user minimized equations (don't touch)\n"
                             "\n";

const char DEBUG_USAGE[] = "\n"
                           "brisel [-z0] [-z501] [-z502] [-z503] [-z504] [-z505] [-z506]\n"
                           "       [-z507] [-z508] [-z509] [-z510] [-z511] [-z512] [-z513]\n"
                           "       [-z520] <file1> [<file2> ...]\n"
                           "\n"
                           "where:\n"
                           "    -z0   ==> display this message\n"
                           "    -z501 ==> last file name is output log file\n"
                           "    -z503 ==> turn off ddb unload -- parser output\n"
                           "    -z504 ==> show database parse tree\n"
                           "    -z505 ==> stop after kvltoddb (syntax)\n"
                           "    -z506 ==> stop after cnvsmsem (sm semantics conversion)\n"
                           "    -z507 ==> stop after kvlsem (semantics check)\n"
                           "    -z508 ==> stop after fsm_to_eqn (state machine conversion)\n"
                           "    -z509 ==> stop after cnvsem (KVL semantics conversion)\n"
                           "    -z510 ==> stop after convert (device conversion)\n"
                           "    -z511 ==> stop after nrmexp (two level logic reduction)\n"
                           "    -z512 ==> stop after ddb_to_sim (simulation conversion)\n"
                           "\n";

const char JK_NOTE[] = "ERROR, can't find JK pterm limit, check PARJKPTERM\n";

// ---- usage, options and exit statuses -----------------------------------

TEST_F(Brisel, UsageTexts)
{
    RunResult r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(BANNER) + GENERAL_USAGE);

    r = run({"-d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(BANNER) + GENERAL_USAGE);

    r = run({"-z0", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(BANNER) + DEBUG_USAGE);

    r = run({"-fz", "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, DEBUG_USAGE);
}

TEST_F(Brisel, OptionFailures)
{
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-f", "-o"}, "output file name missing\n"},
        {{"-f", "-e"}, "error file name missing\n"},
        {{"-f", "-z501", "log.txt"}, "filename missing\n" + std::string(GENERAL_USAGE)},
    };
    for (const Case &c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
}

TEST_F(Brisel, UnknownLettersAndDebugSwitchesAreIgnored)
{
    copy_source("good.kvl");
    RunResult r = run({"-fqz502", "good"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "unrecognized command switch -q -- ignored\n"
                     "bad debug switch -2 --ignored\n"
                     "INFO BRISEL:  Compiling good.kvl.\n"
                     "INFO BRISEL:  Device conversion complete.\n"
                     "INFO BRISEL:  Logic reduction complete.\n");
    EXPECT_TRUE(fs::exists(dir / "good.ddb"));
}

// Without the JK product-term limit in the configuration the run says so
// and goes on with the limit 1000.
TEST_F(Brisel, MissingJkLimitIsReportedAndTheRunGoesOn)
{
    copy_source("good.kvl");
    write_cfg_without("PARJKPTERM");
    RunResult r = run({"-f", "good"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, std::string(JK_NOTE).size()), JK_NOTE);
    EXPECT_TRUE(fs::exists(dir / "good.ddb"));
}

TEST_F(Brisel, RunByHandPrintsBannerAndSummary)
{
    copy_source("good.kvl");
    write_cfg("PARJKPTERM 500\n");
    RunResult r = run({"good.kvl"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, std::string(BANNER) + "INFO BRISEL:  Compiling good.kvl.\n"
                                           "INFO BRISEL:  Device conversion complete.\n"
                                           "INFO BRISEL:  Logic reduction complete.\n"
                                           "INFO BRISEL:  0 warning(s), 0 error(s).\n");
}

TEST_F(Brisel, ForkedOptionWordMeansForkedAndNoDeMorgan)
{
    copy_source("good.kvl");
    copy_source("bad.kvl");
    RunResult r = run({"-df", "good"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("brisel Release"), std::string::npos);
    EXPECT_EQ(r.out.find("warning(s)"), std::string::npos);
    r = run({"-df", "bad"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("INFO BRISEL:  0 warning(s), 1 error(s).\n"), std::string::npos) << r.out;
}

TEST_F(Brisel, OutputNames)
{
    copy_source("good.kvl");
    EXPECT_EQ(run({"-f", "-o", "design.out", "good"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "design.out"));
    EXPECT_FALSE(fs::exists(dir / "design.out.ddb"));
    EXPECT_EQ(run({"-f", "-o", "named", "good"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "named.ddb"));
    EXPECT_EQ(run({"-f", "good"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "good.ddb"));
}

// A bad -o names no file at all: the run fails, says so, and writes nothing.
TEST_F(Brisel, BadOutputNameFailsTheRun)
{
    copy_source("good.kvl");
    RunResult r = run({"-f", "-o", "-i", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR E4445-BRISEL:  -o takes the name of the design database file, but the word after "
                     "it is the option -i: nothing is compiled.\n");
    EXPECT_FALSE(fs::exists(dir / ".ddb"));
    EXPECT_FALSE(fs::exists(dir / "good.ddb"));
}

// -e followed by an option word: that word is an option itself.
TEST_F(Brisel, ErrorLogNameThatIsAnOption)
{
    copy_source("good.kvl");
    RunResult r = run({"-f", "-e", "-z503", "good"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, 39), "illegal file name \"-z503\"-- -e ignored\n");
    EXPECT_FALSE(fs::exists(dir / "good.ddb"));
}

TEST_F(Brisel, ErrorLogGetsTheReports)
{
    copy_source("bad.kvl");
    RunResult r = run({"-f", "-e", "errors", "bad"});
    EXPECT_EQ(r.status, 1);
    std::string log = slurp(dir / "errors.err");
    EXPECT_NE(log.find("ERROR E4315-KVLTODDB:  Operand expected on line 6 at \"\".\n"), std::string::npos)
        << log;
    EXPECT_EQ(r.out.find("brisel Release"), std::string::npos);
}

// An error is reported on the line of the file it stands on, however long
// the lines before it are: a header line, a comment, an equation.
TEST_F(Brisel, ErrorLineAfterLongLines)
{
    std::string terms;
    for (int i = 0; i < 300; ++i)
        terms += " + A";
    const std::string long_lines[] = {
        "A long header " + std::string(600, 'h') + "\n",
        "A header\nCHIP BAD KVT20 ; " + std::string(5000, 'c') + "\n",
        "A header\nCHIP BAD KVT20\nPIN 2 A\nPIN 12 Y COMBINATORIAL\nEQUATIONS\nY = A" + terms + "\n",
    };
    const std::string rest[] = {
        "CHIP BAD KVT20\nPIN 2 A\nPIN 12 Y COMBINATORIAL\nEQUATIONS\nY = A *\n",
        "PIN 2 A\nPIN 12 Y COMBINATORIAL\nEQUATIONS\nY = A *\n",
        "Y = A *\n",
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::string text = long_lines[i] + rest[i];
        int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        write_bytes(dir / "long.kvl", text);
        RunResult r = run({"-f", "long"});
        EXPECT_EQ(r.status, 1);
        std::string want = "Operand expected on line " + std::to_string(lines) + " at";
        EXPECT_NE(r.out.find(want), std::string::npos) << r.out.substr(0, 400);
    }
}

// No output is written over a source, whatever name leads to it (the
// same file is the same device and inode): the run fails with a message
// and the source is left as it was.
TEST_F(Brisel, OutputThatIsASourceIsRefused)
{
    struct Case {
        const char *source; // the file the good design is copied to
        const char *link;   // another name of the source, or null
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {"a.kvl",
         nullptr,
         {"-i", "-o", "a.kvl", "a.kvl"},
         "ERROR E4442-BRISEL:  Design database file a.kvl is an input file and is not written"},
        {"x.ddb",
         nullptr,
         {"-i", "x.ddb"},
         "ERROR E4442-BRISEL:  Design database file x.ddb is an input file and is not written"},
        {"x.sim",
         nullptr,
         {"-i", "-s", "-o", "y", "x.sim"},
         "ERROR E4114-PARSLIB:  Simulation file x.sim is an input file and is not written"},
        {"a.kvl",
         "a.ddb",
         {"-i", "a"},
         "ERROR E4442-BRISEL:  Design database file a.ddb is an input file and is not written"},
        {"a.kvl", nullptr, {"-i", "-e", "a.kvl", "a"}, "cannot write a.kvl: it is an input file\n"},
        {"a.kvl", "log.err", {"-i", "-e", "log", "a"}, "cannot write log.err: it is an input file\n"},
        {"a.kvl", nullptr, {"-i", "-z501", "a.kvl", "a.kvl"}, "cannot write a.kvl: it is an input file\n"},
    };
    std::string design = slurp(source_path("tests/e2e/brisel/sources/good.kvl"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back() + " " + c.message);
        fs::remove_all(dir);
        fs::create_directory(dir);
        write_bytes(dir / c.source, design);
        if (c.link)
            fs::create_symlink(c.source, dir / c.link);
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(slurp(dir / c.source), design);
    }
    // A hard link is the same file too.
    fs::remove_all(dir);
    fs::create_directory(dir);
    write_bytes(dir / "h.kvl", design);
    fs::create_hard_link(dir / "h.kvl", dir / "h.ddb");
    RunResult r = run({"-i", "h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(dir / "h.kvl"), design);
}

TEST_F(Brisel, LastFileIsTheOutputLog)
{
    copy_source("good.kvl");
    RunResult r = run({"-f", "-z501", (dir / "good.kvl").string(), "run.log"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::string log = slurp(dir / "run.log");
    EXPECT_EQ(log.substr(0, 34), "INFO BRISEL:  Compiling good.kvl.\n");
}

TEST_F(Brisel, StartupFailures)
{
    copy_source("good.kvl");
    cfg = "";
    RunResult r = run({"-f", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR, can't find system config file, check VARNEX\n");

    cfg = (dir / "empty.cfg").string();
    write_bytes(cfg, "KELDPATH /nowhere/\n");
    r = run({"-f", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR, can't find message data base, check PLD_MSG\n");

    write_bytes(dir / "not.msg", "this is no message database");
    write_bytes(cfg, "PLD_MSG " + (dir / "not.msg").string() + "\n");
    r = run({"-f", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "ERROR Initializing Message Library, check path to " + (dir / "not.msg").string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "good.ddb"));

    cfg = varnex_cfg();
    r = run({"-f", "-z501", "good", "nodir/run.log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "cannot open nodir/run.log\n");
    r = run({"-f", "-e", "nodir/errors", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Unable to open error log file nodir/errors.err\n");
    EXPECT_FALSE(fs::exists(dir / "good.ddb"));
}

TEST_F(Brisel, MissingSourceFile)
{
    RunResult r = run({"-f", "nothere"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR E4336-BRISEL:  Cannot open source file nothere.kvl.\n"), std::string::npos)
        << r.out;
}

// A run by hand always writes the simulation program; a forked run only for
// a design with a SIMULATION section.
TEST_F(Brisel, SimulationFile)
{
    copy_source("good.kvl");
    copy_source("stim.kvl");
    EXPECT_EQ(run({"-s", "good"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "good.sim"));
    fs::remove(dir / "good.sim");
    EXPECT_EQ(run({"-fs", "good"}).status, 0);
    EXPECT_FALSE(fs::exists(dir / "good.sim"));
    EXPECT_EQ(run({"-z512", "good"}).status, 0);
    EXPECT_TRUE(fs::exists(dir / "good.sim"));
    RunResult r = run({"-fs", "stim"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string sim = slurp(dir / "stim.sim");
    EXPECT_NE(sim.find("simulate"), std::string::npos) << sim;
}

// A simulation file that cannot be written fails the run, so that a flow
// never goes on to simulate an old program; nothing is left under the name.
TEST_F(Brisel, UnwritableSimulationFileFailsTheRun)
{
    copy_source("stim.kvl");
    fs::create_directory(dir / "stim.sim");
    RunResult r = run({"-fs", "stim"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("E4112"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_directory(dir / "stim.sim"));
}

// -e followed by -s: -e is ignored and -s takes effect.
TEST_F(Brisel, ErrorLogFollowedBySimulationSwitch)
{
    copy_source("good.kvl");
    RunResult r = run({"-e", "-s", "good"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, std::string(BANNER).size() + 36),
              std::string(BANNER) + "illegal file name \"-s\"-- -e ignored\n");
    EXPECT_TRUE(fs::exists(dir / "good.sim"));
}

// ---- phases ---------------------------------------------------------------

TEST_F(Brisel, StopSwitchesRunTheLatestPhaseAndThoseBefore)
{
    copy_example("traffic.kvl");
    EXPECT_EQ(run({"-f", "-z506", "-o", "cnv", "traffic"}).status, 0);
    EXPECT_EQ(run({"-f", "-z508", "-z506", "-o", "fsm", "traffic"}).status, 0);
    EXPECT_EQ(run({"-f", "-z509", "-o", "pins", "traffic"}).status, 0);
    std::string after_cnvsmsem = slurp(dir / "cnv.ddb");
    std::string after_fsm = slurp(dir / "fsm.ddb");
    std::string after_cnvsem = slurp(dir / "pins.ddb");
    // fsm_to_eqn changed the design; only cnvsem builds netlists.
    EXPECT_NE(after_cnvsmsem, after_fsm);
    EXPECT_EQ(after_fsm.find("(type 10)"), std::string::npos);
    EXPECT_NE(after_cnvsem.find("(type 10)"), std::string::npos);
}

// Several files make one design, and each phase runs once over it: every
// pin gets exactly one netlist.
TEST_F(Brisel, SeveralFilesMakeOneDesign)
{
    copy_source("good.kvl");
    copy_source("second.kvl");
    RunResult r = run({"-f", "-o", "both", "good", "second"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string ddb = slurp(dir / "both.ddb");
    int netlists = 0;
    for (std::size_t p = ddb.find("(type 10)"); p != std::string::npos; p = ddb.find("(type 10)", p + 1))
        ++netlists;
    EXPECT_EQ(netlists, 5);
}

TEST_F(Brisel, FirstFileFailsSecondIsParsedOnly)
{
    copy_source("bad.kvl");
    copy_source("good.kvl");
    RunResult r = run({"-f", "bad", "good"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("INFO BRISEL:  Compiling good.kvl.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Logic reduction complete"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "bad.ddb"));
}

// Which of the last phases ran, seen by their closing reports.
TEST_F(Brisel, LastPhasesBySwitch)
{
    copy_source("good.kvl");
    struct Case {
        const char *option;
        bool converted;
        bool reduced;
    } cases[] = {
        {"-z509", false, false}, {"-z510", true, false}, {"-z511", true, true},
        {"-z505", false, false}, {"-u", true, false},
    };
    for (const Case &c : cases) {
        RunResult r = run({"-f", c.option, "good"});
        EXPECT_EQ(r.status, 0) << c.option << r.out;
        EXPECT_EQ(r.out.find("Device conversion complete") != std::string::npos, c.converted) << c.option;
        EXPECT_EQ(r.out.find("Logic reduction complete") != std::string::npos, c.reduced) << c.option;
    }
}

// -p: the design is compiled for that part as if its CHIP line named it;
// the design database names the part's canonical name. A -p without a part
// fails the run and writes nothing.
TEST_F(Brisel, CompilesForTheNamedPart)
{
    write_bytes(dir / "g.kvl", "A design.\nCHIP G GAL16V8\n\nPIN 2 A\nPIN 3 B\nPIN 19 Y COMBINATORIAL\n\n"
                               "EQUATIONS\nY = A * B\n");
    const struct {
        std::vector<std::string> args;
        const char *part;
    } cases[] = {
        {{"-f", "g"}, "(str \"GAL16V8\")"},
        {{"-f", "-p", "gal16v8-c", "g"}, "(str \"GAL16V8-C\")"},
        {{"-fp", "ATF16V8B-S", "g"}, "(str \"GAL16V8-S\")"},
    };
    for (const auto &c : cases) {
        fs::remove(dir / "g.ddb");
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.out;
        std::string ddb = slurp(dir / "g.ddb");
        size_t at = ddb.find("(name \"@NPART\")");
        ASSERT_NE(at, std::string::npos) << ddb;
        EXPECT_NE(ddb.find(std::string("(spec part ") + c.part, at), std::string::npos) << c.part << "\n" << ddb;
    }
    fs::remove(dir / "g.ddb");
    RunResult r = run({"-f", "-p", "-i", "g"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR E4446-BRISEL:  -p takes a part name, but the word after it is the option -i: "
                     "nothing is compiled.\n");
    EXPECT_FALSE(fs::exists(dir / "g.ddb"));
    r = run({"-f", "-p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "part name missing\n");
}

TEST_F(Brisel, SkipDeviceConversion)
{
    copy_source("good.kvl");
    RunResult r = run({"-f", "-i", "good"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("INFO BRISEL:  Device conversion skipped.\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Device conversion complete"), std::string::npos);
}

// The 26th error ends the run with the closing lines and status 1.
TEST_F(Brisel, StopAfterThe26thError)
{
    std::string source = "CHIP X KVT20\nEQUATIONS\n";
    for (int i = 0; i < 30; ++i)
        source += "Y.Q = A\n";
    write_bytes(dir / "many.kvl", source);
    RunResult r = run({"-f", "many"});
    EXPECT_EQ(r.status, 1);
    std::string tail = "ERROR E4331-KVLTODDB:  Bad extension on line 28 at \"Q\".\n"
                       "\nERROR E4453-KVLTODDB:  Too many errors, processing stopped.\n\n"
                       "ERROR E4359-KVLTODDB:  Fatal error, processing stopped.\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_FALSE(fs::exists(dir / "many.ddb"));
}

TEST_F(Brisel, RecursiveStringEndsTheRun)
{
    write_bytes(dir / "loop.kvl", "CHIP X KVT20\nSTRING A 'A'\nSTRING A 'B'\n");
    RunResult r = run({"-f", "loop"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR E4408-KVLTODDB:  STRING definition A refers to itself.\n"
                         "ERROR E4362-KVLTODDB:  Recursive STRING definitions.\n"),
              std::string::npos)
        << r.out;
}

// Ctrl-C while brisel waits for its source: the abort line and status 1,
// and no design written from the part read so far.
TEST_F(Brisel, UserBreak)
{
    fs::path fifo = dir / "slow.kvl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::path out_path = dir / ".stdout";
    Background run =
        start_program(program_path("brisel"), {"-f", "slow"}, {.dir = dir, .env = varnex_env(cfg)}, out_path);
    // The pipe opens once brisel reads it, after its handlers are set.
    EXPECT_EQ(break_while_reading(run, fifo.string(), "CHIP SLOW KVT20\n",
                                  "PIN 2 A\nPIN 12 Y COMBINATORIAL\nEQUATIONS\nY = A\n", SIGINT),
              1);
    std::string out = slurp(out_path);
    EXPECT_NE(out.find("ERROR E4454-BRISEL:  Process aborted by user interrupt.\n"), std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(dir / "slow.ddb"));
}

// ---- malformed sources ------------------------------------------------------

// Sources found by fuzzing: each fails with its numbered errors and exit
// status 1, and leaves no simulation program behind.
TEST_F(Brisel, MalformedSourcesFailCleanly)
{
    struct Case {
        const char *source;
        std::vector<std::string> errors;
    } cases[] = {
        // A number beyond 32 bits would reach the simulator cut short.
        {"bignum",
         {"ERROR E4484-KVLTODDB:  Bad number on line 13 at \"SETF\".\n",
          "ERROR E4484-KVLTODDB:  Bad number on line 14 at \"FOR\".\n",
          "ERROR E4484-KVLTODDB:  Bad number on line 14 at \"DO\".\n",
          "ERROR E4484-KVLTODDB:  Bad number on line 18 at \"THEN\".\n"}},
    };
    for (const Case &c : cases) {
        copy_source(std::string(c.source) + ".kvl");
        RunResult r = run({"-f", "-s", c.source});
        EXPECT_EQ(r.status, 1) << c.source << r.out;
        for (const std::string &e : c.errors)
            EXPECT_NE(r.out.find(e), std::string::npos) << c.source << ": " << e << r.out;
        EXPECT_FALSE(fs::exists(dir / (std::string(c.source) + ".sim"))) << c.source;
    }
}

// "V := V" is a single link from the assignment to V in the database; the
// program must still assign V, not leave the right-hand side empty.
TEST_F(Brisel, VectorGivenItsOwnValue)
{
    copy_source("selfassign.kvl");
    RunResult r = run({"-s", "selfassign"});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string sim = slurp(dir / "selfassign.sim");
    for (const char *line : {"\n@V := @V\nsimulate\n@V := @W\nsimulate\n@V := !@V\nsimulate\n"
                             "@V := @V\nsimulate\n"}) {
        std::string squeezed;
        for (char c : sim)
            if (!(c == '\n' && !squeezed.empty() && squeezed.back() == '\n'))
                squeezed += c;
        EXPECT_NE(squeezed.find(line), std::string::npos) << sim;
    }
}

// ---- the examples -----------------------------------------------------------

const char *const examples[] = {"decoder", "counter", "traffic", "priority", "shifter"};

// Each example parses into the expected design database and parse tree;
// the same source with CR LF line ends gives the same files.
TEST_F(Brisel, ExamplesParseTreesAndDdbFiles)
{
    for (const char *name : examples) {
        std::string source = slurp(fs::path(source_path("examples")) / (std::string(name) + ".kvl"));
        for (bool crlf : {false, true}) {
            write_bytes(dir / (std::string(name) + ".kvl"), crlf ? to_crlf(source) : source);
            write_cfg("PARJKPTERM 1000\n");
            RunResult r = run({"-f", "-z505", "-z504", name});
            EXPECT_EQ(r.status, 0) << name << r.out;
            fs::path golden = fs::path(source_path("tests/e2e/brisel")) / "golden" / name;
            EXPECT_EQ(r.out, slurp(golden.string() + ".tree")) << name << (crlf ? " (CR LF)" : "");
            EXPECT_EQ(slurp(dir / (std::string(name) + ".ddb")), slurp(golden.string() + ".ddb"))
                << name << (crlf ? " (CR LF)" : "");
        }
    }
}

} // namespace
