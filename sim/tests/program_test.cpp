// The dovrin program: options, start-up, libraries and load, exit statuses,
// break and internal exception, and robustness on arbitrary input.
#include <gtest/gtest.h>

#include <signal.h>

#include <random>

#include "platform/files.h"
#include "sim/tests/simtest.h"

namespace {

TEST(SimProgram, BannerAndQuietOptions)
{
    ScratchDir dir;
    dir.write("t.sim", "trace &a 1\na := 1\nsimulate\n");
    RunResult plain = run_dovrin(dir, "t");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.rfind("DOVRIN Release [ 2.0 ] SID [ 2.70 ]\n", 0), 0u) << plain.out;
    EXPECT_EQ(plain.out.find("; position"), std::string::npos);
    RunResult echo = run_dovrin(dir, "-v t");
    EXPECT_NE(echo.out.find("; position\t 1\ta\tS\n"), std::string::npos) << echo.out;
    RunResult fv = run_dovrin(dir, "-fv t");
    EXPECT_EQ(fv.out.find("DOVRIN"), std::string::npos);
    EXPECT_EQ(fv.out.find("; position"), std::string::npos) << fv.out;
    EXPECT_EQ(fv.out.rfind("INFO SIM: Simulating file: t.sim.\n", 0), 0u) << fv.out;
}

TEST(SimProgram, ErrorLogAndLibraryInOneWord)
{
    ScratchDir dir;
    dir.write("lib", "; a library\nproc setq() q := 5\nprocess pq (a) b := a\n");
    dir.write("t.sim", "setq()\nmessage \"q=%ld\\n\", q\nx = 1\n");
    RunResult r = run_dovrin(dir, "-EL log lib t");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("INFO SIM: Library loaded: lib\n\nINFO SIM: Simulating file: t.sim.\nq=5\n"),
              std::string::npos)
        << r.out;
    std::string log = slurp(dir.file("log.err"));
    EXPECT_EQ(log.rfind("DOVRIN Release [ 2.0 ] SID [ 2.70 ]\n", 0), 0u) << log;
    EXPECT_NE(log.find("INFO SIM: Library loaded: lib\n"), std::string::npos) << log;
    EXPECT_NE(log.find("q=5\nERROR E5509-SIM: Syntax error near line 3\n"), std::string::npos) << log;
    // The log is appended to.
    run_dovrin(dir, "-e log.err -l lib t");
    EXPECT_GT(slurp(dir.file("log.err")).size(), log.size());
}

struct OptionCase {
    const char *args;
    const char *message;
};

TEST(SimProgram, BadCommandLinesFail)
{
    ScratchDir dir;
    dir.write("t.sim", "message \"ran\\n\"\n");
    const OptionCase cases[] = {
        {"-e a -e b t", "ERROR E5598-SIM: Option -E given twice\n"},
        {"t -e", "ERROR E5547-SIM: Option -E needs a file name\n"},
        {"-x t", "ERROR E5553-SIM: Unknown option letter X\n\nUsage: dovrin"},
        {"-r 0 t", "ERROR E5595-SIM: Delta-iteration limit must be above 0: 0\n"},
        {"t -r", "ERROR E5594-SIM: Option -R needs a number\n"},
        {"t -s", "ERROR E5552-SIM: Option -S needs a directory\n"},
        {"t -l", "ERROR E5588-SIM: Option -L needs a file name\n"},
        {"t t2", "ERROR E5545-SIM: Only one simulation file may be given: t2\n\nUsage:"},
        {"missing", "ERROR E5546-SIM: Cannot find or open missing.sim\n"},
        {"-l nolib t",
         "ERROR E5546-SIM: Cannot find or open nolib\nERROR E5589-SIM: Cannot load library nolib\n"},
        {"-e nodir/log t", "ERROR E5549-SIM: Cannot open nodir/log.err for writing\n"},
    };
    for (const OptionCase &c : cases) {
        RunResult r = run_dovrin(dir, std::string("-f ") + c.args);
        EXPECT_EQ(r.status, 255) << c.args;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(r.out.find("ran\n"), std::string::npos) << c.args;
    }
    std::string many;
    for (int i = 0; i < 17; i++)
        many += " -l lib" + std::to_string(i);
    RunResult r = run_dovrin(dir, "-f" + many + " t");
    EXPECT_NE(r.out.find("ERROR E5587-SIM: More than 16 library files: lib16\n"), std::string::npos) << r.out;
    std::string dirs;
    for (int i = 0; i < 17; i++)
        dirs += " -s d" + std::to_string(i) + "/";
    r = run_dovrin(dir, "-f" + dirs + " t");
    EXPECT_NE(r.out.find("ERROR E5551-SIM: More than 16 search directories: d16/\n"), std::string::npos)
        << r.out;
}

TEST(SimProgram, ExtensionRules)
{
    ScratchDir dir;
    dir.write("t.sim", "message \"ran\\n\"\n");
    RunResult r = run_dovrin(dir, "-f t.xyz");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Simulating file: t.sim."), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(dir.file("t.hst")));
}

// A run that cannot start, or whose program does not compile, fails with
// status 255 and leaves no history file: not an empty one for a simulation
// file that is a directory, nor the rows written before the error (nor an
// earlier run's). A run-time error is no failure: its history stays.
TEST(SimProgram, AFailedRunLeavesNoHistoryFile)
{
    ScratchDir dir;
    dir.mkdir("d.sim");
    dir.write("s.sim", "trace &a 1\na := 1\nsimulate\nx = 1\n");
    // A compiled design's program run without the model library.
    dir.write("m.sim", ";\nprocess net.1 ( a) {\n   INP(a,&b)\n}\n\ntrace &a 1\na := 1\nsimulate\n");
    const struct {
        const char *name;
        const char *message;
        bool earlier; // an earlier run's history stands there
    } cases[] = {
        {"d", "ERROR E5546-SIM: Cannot find or open d.sim\n", false},
        {"s", "ERROR E5509-SIM: Syntax error near line 4\n", true},
        {"m", "ERROR E5509-SIM: Syntax error near line 3\n", true},
    };
    for (const auto &c : cases) {
        std::string history = dir.file(std::string(c.name) + ".hst");
        if (c.earlier)
            write_bytes(history, "an earlier run's rows\n");
        RunResult r = run_dovrin(dir, std::string("-f ") + c.name);
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << "\n" << r.out;
        EXPECT_FALSE(file_exists(history)) << c.name;
    }
    dir.write("r.sim", "trace &a 1\na := 1\nsimulate\nx := 1 / 0\n");
    RunResult r = run_dovrin(dir, "-f r");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(slurp(dir.file("r.hst")).find("; position"), std::string::npos);
}

TEST(SimProgram, LibraryAndLoadSearch)
{
    ScratchDir dir;
    dir.write("libs/one.lib", "proc one() x := 1\n");
    dir.write("keld/two.lib", "proc two() y := 2\n");
    dir.write("bad.lib", "proc ok() z := 1\n\nsimulate\n");
    dir.write("varnex.cfg",
              "PLD_MSG \"" + share_file("varnex.msg") + "\"\nKELDPATH \"" + dir.file("keld/") + "\"\n");
    dir.write("t.sim", "load \"two.lib\"\none()\ntwo()\nmessage \"%ld %ld\\n\", x, y\n");
    std::string cfg = dir.file("varnex.cfg");
    RunResult r = run_dovrin(dir, "-f -s libs/ -l one.lib t", "", cfg.c_str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("1 2\n"), std::string::npos) << r.out;
    // Without the directory the library is not found.
    RunResult nf = run_dovrin(dir, "-f -l one.lib t", "", cfg.c_str());
    EXPECT_EQ(nf.status, 255);
    // A library may hold definitions only.
    RunResult bad = run_dovrin(dir, "-f -l bad.lib t", "", cfg.c_str());
    EXPECT_EQ(bad.status, 255);
    EXPECT_NE(bad.out.find("ERROR E5589-SIM: Cannot load library"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("ERROR E5533-SIM: Only procedure, function and process definitions may stand "
                           "in a library near line 3\n"),
              std::string::npos)
        << bad.out;
    // A failed load ends the run like a syntax error.
    dir.write("u.sim", "load \"bad.lib\"\nmessage \"after\\n\"\n");
    RunResult lb = run_dovrin(dir, "-f u", "", cfg.c_str());
    EXPECT_EQ(lb.status, 255);
    EXPECT_EQ(lb.out.find("after\n"), std::string::npos);
    // A "load" file not found is told by its name, then at the statement's
    // own line, and not as a failed library.
    dir.write("m.sim", "x := 1\nload \"nosuch.lib\"\n");
    RunResult nl = run_dovrin(dir, "-f m", "", cfg.c_str());
    EXPECT_EQ(nl.status, 255);
    EXPECT_NE(nl.out.find("ERROR E5546-SIM: Cannot find or open nosuch.lib\n"
                          "ERROR E5546-SIM: Cannot find or open near line 2\n"),
              std::string::npos)
        << nl.out;
    EXPECT_EQ(nl.out.find("E5589"), std::string::npos) << nl.out;
}

TEST(SimProgram, StartsWithoutConfiguration)
{
    ScratchDir dir;
    dir.write("t.sim", "message \"ran\\n\"\nx := 1 / 0\n");
    RunResult r = run_dovrin(dir, "-f t", "", nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("ERROR E5539-SIM: Unable to locate configuration file.\n"), std::string::npos);
    EXPECT_NE(r.out.find("ran\nERROR E5517-SIM: \n"), std::string::npos) << r.out;
    dir.write("empty.cfg", "KELDPATH \"/nowhere/\"\n");
    std::string cfg = dir.file("empty.cfg");
    RunResult m = run_dovrin(dir, "-f t", "", cfg.c_str());
    EXPECT_NE(m.out.find("ERROR E5541-SIM: Unable to locate message database.\n"), std::string::npos)
        << m.out;
}

// Starts dovrin on an endless loop, sends `sig` and returns the result.
RunResult stopped_by(int sig)
{
    ScratchDir dir;
    dir.write("t.sim", "trace &a 1\na := 1\nsimulate\ncreate \"ready\", r\nclose r\n"
                       "while 1 x := x + 1\n");
    Background run =
        start_program(program_path("dovrin"), {"-f", "t"}, {.dir = dir.path}, dir.file(".stdout"));
    wait_for_file(dir.file("ready"));
    run.signal(sig);
    RunResult r;
    r.status = run.wait();
    r.out = slurp(dir.file(".stdout")) + "\n--hst--\n" + slurp(dir.file("t.hst"));
    return r;
}

TEST(SimProgram, BreakEndsWithStatus255AndClosesTheFiles)
{
    RunResult r = stopped_by(SIGINT);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("ERROR E5537-SIM: Interrupted by the user\n"), std::string::npos) << r.out;
    // The history file was closed with its row and the break comment in it.
    EXPECT_NE(r.out.find("--hst--\n; position"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; ERROR E5537-SIM:"), std::string::npos) << r.out;
    EXPECT_EQ(stopped_by(SIGTERM).status, 255);
}

TEST(SimProgram, InternalExceptionEndsWithStatus255)
{
    RunResult r = stopped_by(SIGSEGV);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("ERROR E5538-SIM: Internal exception\n"), std::string::npos) << r.out;
}

// Nesting that emits no code is bounded: a syntax error, not a crash.
TEST(SimProgram, DeepNestingIsRefused)
{
    ScratchDir dir;
    RunResult p = run_sim_program(dir, "x := " + std::string(200000, '(') + "1\n");
    EXPECT_EQ(p.status, 255);
    EXPECT_NE(p.out.find("ERROR E5509-SIM: Syntax error near line 1\n"), std::string::npos)
        << p.out.substr(0, 300);
    RunResult b = run_sim_program(dir, std::string(200000, '{') + "\n");
    EXPECT_EQ(b.status, 255);
    RunResult ok = run_sim_program(dir, "x := " + std::string(2000, '(') + "7" + std::string(2000, ')') +
                                            "\nmessage \"%ld\\n\", x\n");
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("\n7\n"), std::string::npos);
}

// Arbitrary texts never crash or hang the program: it ends with 0 or 255.
TEST(SimProgram, SurvivesArbitraryInput)
{
    static const char *words[] = {
        "a",        "b",         "g",       "x",        ":=",      "=",          "(",           ")",
        "[",        "]",         "{",       "}",        ",",       "&",          "@",           "$1",
        "$2",       "+",         "-",       "*",        "/",       "%",          "**",          "&&",
        "||",       "!",         "~",       "<<",       ">>",      ":+:",        "<",           ">=",
        "==",       "0",         "1",       "0x1F",     "12a",     "\"s%d\\n\"", "\"%s%n%ld\"", "\n",
        "\n",       "if",        "then",    "else",     "proc",    "func",       "p",           "f",
        "return",   "process",   "trace",   "simulate", "preload", "initialize", "message",     "create",
        "write",    "close",     "query",   "array",    "enable",  "disable",    "drive",       "interpose",
        "isrising", "isunknown", "sqrt",    "log",      "do",      "to",         "for",         "load",
        "exit",     ";c",        "unknown", "race",     "alpha",   ".",
    };
    std::mt19937 rng(20261216);
    ScratchDir dir;
    std::string all;
    for (int round = 0; round < 16; round++) {
        std::string prog;
        int n = 20 + static_cast<int>(rng() % 80);
        for (int i = 0; i < n; i++) {
            prog += words[rng() % (sizeof words / sizeof *words)];
            prog += ' ';
        }
        if (round % 4 == 0)
            for (auto &c : prog)
                if (rng() % 10 == 0)
                    c = static_cast<char>(rng() % 256);
        dir.write("t.sim", prog);
        RunResult r = run_dovrin(dir, "-f t");
        EXPECT_TRUE(r.status == 0 || r.status == 255) << "status " << r.status << " for:\n" << prog;
        EXPECT_EQ(r.out.find("Sanitizer"), std::string::npos) << prog << r.out;
        EXPECT_EQ(r.out.find("runtime error"), std::string::npos) << prog << r.out;
    }
}

// A byte from 0x80 up is no character of the language: in a program, a
// library or on standard input it is a syntax error on its own line, never
// taken for a keyword, an operator or a symbol kind (0x93 to 0x97 are the
// codes of variables, constants, procedures, functions and built-ins).
TEST(SimProgram, HighBytesAreSyntaxErrorsWithTheirLine)
{
    ScratchDir dir;
    dir.write("lib", "proc p() x := 1\n\nproc q() y := \x94\n");
    for (int byte : {0x80, 0x93, 0x94, 0x95, 0x96, 0x97, 0xA0, 0xFF}) {
        SCOPED_TRACE(byte);
        std::string b(1, static_cast<char>(byte));
        for (const std::string &prog :
             {"x := 1\n\n" + b + "\n", "x := 1\n\nx := 2 + " + b + "\n", "x := 1\n\n" + b + "(1)\n"}) {
            RunResult r = run_sim_program(dir, prog);
            EXPECT_EQ(r.status, 255) << r.out;
            EXPECT_NE(r.out.find("ERROR E5509-SIM: Syntax error near line 3\n"), std::string::npos) << r.out;
        }
    }
    RunResult lib = run_sim_program(dir, "x := 1\n", "-f -l lib");
    EXPECT_EQ(lib.status, 255);
    EXPECT_NE(lib.out.find("ERROR E5589-SIM: Cannot load library"), std::string::npos) << lib.out;
    EXPECT_NE(lib.out.find("ERROR E5509-SIM: Syntax error near line 3\n"), std::string::npos) << lib.out;
    RunResult in = run_dovrin(dir, "-f", "x := 1\n\x96\n");
    EXPECT_EQ(in.status, 255);
    EXPECT_NE(in.out.find("ERROR E5509-SIM: Syntax error near line 2\n"), std::string::npos) << in.out;
    // Inside a string or a comment such a byte is an ordinary character.
    RunResult ok = run_sim_program(dir, "; \x94 in a comment\nmessage \"\x95\\n\"\n");
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("\x95\n"), std::string::npos) << ok.out;
}

// No output of a run is written over one of its inputs (the simulation
// file, a library, a loaded file), whatever name leads to it: the run ends
// with status 255 and the input is left as it was.
TEST(SimProgram, OutputThatIsAnInputIsRefused)
{
    const std::string program = "trace &a 1\na := 1\nsimulate\n";
    const std::string library = "proc p() x := 1\n";
    struct Case {
        const char *args;
        const char *link; // "t.hst" made another name of `target`
        const char *target;
        const char *create; // a create statement's file, or null
        const char *message;
    } cases[] = {
        {"-f -E t.sim t", nullptr, nullptr, nullptr, "ERROR E5548-SIM: t.sim is an input file"},
        {"-f t -E t.sim", nullptr, nullptr, nullptr, "ERROR E5548-SIM: t.sim is an input file"},
        {"-f -E lib.lib -l lib.lib t", nullptr, nullptr, nullptr,
         "ERROR E5548-SIM: lib.lib is an input file"},
        {"-f t", "t.hst", "t.sim", nullptr, "ERROR E5548-SIM: t.hst is an input file"},
        {"-f -l lib.lib t", "t.hst", "lib.lib", nullptr, "ERROR E5548-SIM: t.hst is an input file"},
        {"-f t", nullptr, nullptr, "t.sim", "ERROR E5548-SIM: t.sim is an input file"},
        {"-f -l lib.lib t", nullptr, nullptr, "lib.lib", "ERROR E5548-SIM: lib.lib is an input file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir dir;
        std::string prog = program;
        if (c.create)
            prog += std::string("create \"") + c.create + "\", f\nwrite f, \"x\"\nclose f\n";
        dir.write("t.sim", prog);
        dir.write("lib.lib", library);
        if (c.link) {
            ASSERT_EQ(symlink(c.target, dir.file(c.link).c_str()), 0);
        }
        RunResult r = run_dovrin(dir, c.args);
        EXPECT_EQ(r.status, c.create ? 0 : 255) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(slurp(dir.file("t.sim")), prog);
        EXPECT_EQ(slurp(dir.file("lib.lib")), library);
    }
}

} // namespace
