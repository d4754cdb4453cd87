// End-to-end tests of morlat: the built program with the shipped product
// data on the example SMF designs and on broken sources. The NRM files it
// writes are compared with golden files and judged, state by state and
// input by input, against the SMF state tables by the independent reader
// of smcheck.h. The part question is answered on a pseudo-terminal, and a
// termination request while it waits must leave no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "smconv/tests/smcheck.h"
#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path &p)
{
    return slurp(p.string());
}

void write_text(const fs::path &p, const std::string &text)
{
    write_bytes(p.string(), text);
}

int wait_status(pid_t pid)
{
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Runs morlat without a terminal (standard input at its end) in `cwd`;
// VARNEX is the built configuration, or not set with `no_varnex`.
RunResult run(const std::vector<std::string> &args, const fs::path &cwd, bool no_varnex = false)
{
    RunOptions o;
    o.dir = cwd.string();
    if (no_varnex)
        o.env = varnex_env(std::nullopt);
    return run_program(program_path("morlat"), args, o);
}

class MorlatE2E : public ::testing::Test {
protected:
    ScratchDir scratch{"morlat-e2e"};
    fs::path dir{scratch.path};

    std::vector<std::string> files() const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<fs::path> examples()
{
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(EXAMPLES_DIR))
        if (e.path().extension() == ".smf")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string faults_text(const std::vector<std::string> &faults)
{
    std::string all;
    for (const std::string &f : faults)
        all += f + "\n";
    return all;
}

// ---- the command line --------------------------------------------------------------------------

TEST_F(MorlatE2E, UsageWithoutAFile)
{
    RunResult r = run({}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.out.rfind("morlat Release [ R20 ] SID [ 2.70 ]\nWARNING MODNAME: No input file specified.\n", 0),
        0u)
        << r.out;
    EXPECT_NE(r.out.find("usage: morlat [options] file\n"
                         "       -d       Force only D-FF's for ALL machines\n"
                         "       -t       Force only T-FF's for ALL machines\n"
                         "       -q       Use D-FF's as machine defaults. Part dependent.\n"
                         "       -e fname Append messages to file 'fname'\n"
                         "       file     .SMF file to convert\n"),
              std::string::npos)
        << r.out;
    RunResult forked = run({"-f"}, dir);
    EXPECT_EQ(forked.out.rfind("WARNING MODNAME", 0), 0u) << "no banner when forked\n" << forked.out;
}

TEST_F(MorlatE2E, UnknownOptionsWarnAndTheRunGoesOn)
{
    write_text(dir / "d.smf", "PART: REF16\nINPUTS: A\nOUTPUTS: Y\nEQUATIONS:\nY = A;\nEND$\n");
    RunResult r = run({"-x", "-F", "d", "+y"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("WARNING morlat: Unrecognized option: -x\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WARNING morlat: Unrecognized option: +y\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Release"), std::string::npos) << "-F is -f\n" << r.out;
    EXPECT_NE(r.out.find("INFO  MORLAT: Converting d.smf to d.nrm\n"), std::string::npos) << r.out;
    EXPECT_EQ(files(), (std::vector<std::string>{"d.nrm", "d.smf"}));
}

TEST_F(MorlatE2E, FailedStartUp)
{
    write_text(dir / "d.smf", "PART: REF16\nEND$\n");
    RunResult r = run({"-f", "d.smf"}, dir, true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR morlat: No 'VARNEX' Environment Variable set."), std::string::npos) << r.out;
    EXPECT_EQ(files(), std::vector<std::string>{"d.smf"});
}

TEST_F(MorlatE2E, ErrorLogOption)
{
    write_text(dir / "d.smf", "PART: REF16\nINPUTS: A\nFOO: B\nEND$\n");
    write_text(dir / "log.err", "earlier\n");
    RunResult r = run({"-f", "-e", "log", "d"}, dir);
    EXPECT_EQ(r.status, 1);
    std::string log = read_text(dir / "log.err");
    EXPECT_EQ(log.rfind("earlier\n", 0), 0u) << "appended";
    EXPECT_NE(log.find("ERROR MORLAT: Unrecognized section"), std::string::npos) << log;
    EXPECT_NE(r.out.find("ERROR MORLAT: Unrecognized section"), std::string::npos) << r.out;
    EXPECT_EQ(files(), (std::vector<std::string>{"d.smf", "log.err"}));
    // A log named like the input is refused: nothing is appended to it.
    const std::string smf = read_text(dir / "d.smf");
    RunResult same = run({"-f", "-e", "d.smf", "d.smf"}, dir);
    EXPECT_EQ(same.status, 1);
    EXPECT_NE(same.out.find("can't open error log"), std::string::npos) << same.out;
    EXPECT_EQ(read_text(dir / "d.smf"), smf);
}

// ---- the examples ------------------------------------------------------------------------------

TEST_F(MorlatE2E, ExamplesConvertAsTheGoldenFilesSay)
{
    std::vector<fs::path> list = examples();
    ASSERT_GE(list.size(), 3u);
    for (const fs::path &f : list) {
        std::string name = f.stem().string();
        std::string smf = read_text(f);
        write_text(dir / f.filename(), smf);
        RunResult r = run({"-f", name}, dir);
        ASSERT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("WARN"), std::string::npos) << r.out;
        EXPECT_EQ(files(), (std::vector<std::string>{name + ".nrm", name + ".smf"}))
            << "temporary files left";
        EXPECT_EQ(read_text(dir / f.filename()), smf);
        std::string nrm = read_text(dir / (name + ".nrm"));
        fs::path golden = fs::path(E2E_DIR) / "golden" / (name + ".nrm");
        if (std::getenv("MORLAT_UPDATE_GOLDEN"))
            write_text(golden, nrm);
        EXPECT_EQ(nrm, read_text(golden)) << name << ": differs from " << golden;
        fs::remove(dir / f.filename());
        fs::remove(dir / (name + ".nrm"));
    }
}

TEST_F(MorlatE2E, ExamplesAgreeWithTheirStateTablesWithEveryFlipFlopChoice)
{
    for (const fs::path &f : examples()) {
        std::string name = f.stem().string();
        std::string smf = read_text(f);
        write_text(dir / f.filename(), smf);
        for (std::vector<std::string> opts :
             {std::vector<std::string>{}, {"-d"}, {"-t"}, {"-q"}, {"-d", "-q"}, {"-t", "-q"}}) {
            std::vector<std::string> args = opts;
            args.insert(args.begin(), "-f");
            args.push_back(f.filename().string());
            RunResult r = run(args, dir);
            ASSERT_EQ(r.status, 0) << name << "\n" << r.out;
            std::vector<std::string> faults = smcheck::check_design(smf, read_text(dir / (name + ".nrm")));
            std::string label = name;
            for (const std::string &o : opts)
                label += " " + o;
            EXPECT_TRUE(faults.empty()) << label << ":\n" << faults_text(faults);
        }
    }
}

// Some machines must use both kinds of flip-flop: the traffic example, for a
// part without toggle flip-flops, shows D alone; the detector written for
// the test chip KVT20, which has them, shows each.
TEST_F(MorlatE2E, TheDeviceChoosesTheFlipFlops)
{
    std::string traffic = read_text(fs::path(E2E_DIR) / "golden" / "traffic_sm.nrm");
    EXPECT_EQ(traffic.find("TF("), std::string::npos) << "the 22V10 has no toggle flip-flops";
    EXPECT_NE(traffic.find("S1, S1 = RORF(S1.d, CLK, GND, GND, VCC)"), std::string::npos);
    write_text(dir / "detector_kvt20.smf", read_text(fs::path(E2E_DIR) / "testdata" / "detector_kvt20.smf"));
    RunResult r = run({"-f", "detector_kvt20"}, dir);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string detector = read_text(dir / "detector_kvt20.nrm");
    EXPECT_NE(detector.find("NOTF("), std::string::npos) << "KVT20 has toggle flip-flops";
    EXPECT_NE(detector.find("P1, P1 = TOTF(P1.t, CLK, GND, GND, VCC)"), std::string::npos);
    EXPECT_NE(detector.find("P0, P0 = RORF(P0.d, CLK, GND, GND, VCC)"), std::string::npos);
}

// A keyword is reserved only where it is read as one, followed by ":": a
// state named CLEAR that has no block of its own (it holds) converts.
TEST_F(MorlatE2E, KeywordStateWithoutABlockConverts)
{
    write_text(dir / "k.smf", "PART: REF16\nINPUTS: CLK A\nOUTPUTS: Q\nMACHINE: M\nCLOCK: CLK\nSTATES: [Q]\n"
                              "S0 [0]\nCLEAR [1]\nS0: IF A THEN CLEAR\nEND$\n");
    RunResult r = run({"-f", "k.smf"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(read_text(dir / "k.nrm").find("CLEAR = Q;"), std::string::npos) << read_text(dir / "k.nrm");
}

// ---- failures ----------------------------------------------------------------------------------

// A broken source fails with its message and leaves no NRM file: not one
// of its own, nor the one an earlier good run wrote.
TEST_F(MorlatE2E, BrokenSourcesFailAndLeaveNothing)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Header only\n", "ERROR MORLAT: Missing PART: field"},
        {"PART: REF16\nINPUTS: CLK\nMACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS0: S9\nEND$\n",
         "ERROR MORLAT: Undefined state:  (S9) in M."},
        {"PART: REF16\nINPUTS: CLK A\nMACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nS1 [1]\n"
         "S0: IF A + THEN S1\nS1: IF (A THEN S0\nEND$\n",
         "ERROR MORLAT: Mismatched () in M."},
        {"PART: REF16\nT_TAB: A : Y ;\n1 : 1 ;\n", "ERROR MORLAT: Unexpected EOF in TTSM"},
        // A state named with a control keyword: its label is read as the
        // keyword, in the first block or a later one.
        {"PART: REF16\nINPUTS: CLK A\nMACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\nCLEAR [1]\n"
         "S0: IF A THEN CLEAR\nCLEAR: IF A THEN S0\nEND$\n",
         "ERROR MORLAT: State name CLEAR is a reserved word: CLEAR: is read as a control of machine M, not as "
         "the state's label; rename the state\nLine 9: CLEAR: IF A THEN S0"},
        {"PART: REF16\nINPUTS: CLK A\nMACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nOE [0]\nS1 [1]\n"
         "OE: IF A THEN S1\nS1: OE\nEND$\n",
         "ERROR MORLAT: State name OE is a reserved word: OE: is read as a control of machine M"},
    };
    for (const auto &[smf, message] : cases) {
        // A good run first: its NRM file must not pass for the broken one's.
        write_text(dir / "b.smf", "PART: REF16\nINPUTS: A\nEND$\n");
        ASSERT_EQ(run({"-f", "b.smf"}, dir).status, 0);
        ASSERT_EQ(files(), (std::vector<std::string>{"b.nrm", "b.smf"}));
        write_text(dir / "b.smf", smf);
        RunResult r = run({"-f", "b.smf"}, dir);
        EXPECT_EQ(r.status, 1) << smf;
        EXPECT_NE(r.out.find(message), std::string::npos) << smf << "\n" << r.out;
        EXPECT_EQ(files(), std::vector<std::string>{"b.smf"}) << smf;
        EXPECT_EQ(read_text(dir / "b.smf"), smf);
    }
    // Nine errors: the run stops at the seventh.
    std::string blocks;
    for (int i = 0; i < 9; ++i)
        blocks += "S0: IF A THEN\n";
    write_text(dir / "b.smf", "PART: REF16\nINPUTS: CLK A\nMACHINE: M\nCLOCK: CLK\nSTATES: [Q]\nS0 [0]\n" +
                                  blocks + "END$\n");
    RunResult r = run({"-f", "b.smf"}, dir);
    EXPECT_EQ(r.status, 1);
    std::size_t errors = 0;
    for (std::size_t at = r.out.find("ERROR MORLAT:"); at != std::string::npos;
         at = r.out.find("ERROR MORLAT:", at + 1))
        ++errors;
    EXPECT_EQ(errors, 7u) << r.out;
    EXPECT_EQ(files(), std::vector<std::string>{"b.smf"});
}

TEST_F(MorlatE2E, AnInputNamedLikeItsOutputIsKept)
{
    const std::string smf = "PART: REF16\nINPUTS: A\nEND$\n";
    write_text(dir / "x.nrm", smf);
    RunResult r = run({"-f", "x.nrm"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR MORLAT: File names are the same!"), std::string::npos) << r.out;
    EXPECT_EQ(read_text(dir / "x.nrm"), smf);
    EXPECT_EQ(files(), std::vector<std::string>{"x.nrm"});
    // Through another name of the same file.
    fs::create_symlink("x.nrm", dir / "y.smf");
    fs::create_symlink("x.nrm", dir / "y.nrm");
    r = run({"-f", "y.smf"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_text(dir / "x.nrm"), smf);
    // An input whose name was once a temporary's: converted and kept.
    write_text(dir / "z.tm1", smf);
    r = run({"-f", "z.tm1"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_text(dir / "z.tm1"), smf);
}

// The part morlat writes for a design without one is in the parts
// database, and compiles like a design without a device.
TEST_F(MorlatE2E, TheAutoPartCompilesWithoutADevice)
{
    write_text(dir / "a.smf",
               "Two inputs\nPART:\nINPUTS: A, B\nOUTPUTS: Y\nEQUATIONS:\nY_I = A * B;\nEND$\n");
    RunResult r = run({"-f", "a"}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(read_text(dir / "a.nrm").find("PART: AUTO\n"), std::string::npos);
    EXPECT_EQ(r.out.find("not known"), std::string::npos) << r.out;
    write_text(dir / "a.kvl", "A design for AUTO\nCHIP A AUTO\nPIN 2 A\nPIN 3 B\nPIN 12 Y COMBINATORIAL\n"
                              "EQUATIONS\nY = A * B\n");
    RunOptions o;
    o.dir = dir.string();
    RunResult f = run_program(program_path("floran"), {"-b", "COMPILE", "a.kvl"}, o);
    EXPECT_EQ(f.status, 0) << f.out << f.err;
    EXPECT_TRUE(fs::exists(dir / "a.ddb")) << f.out;
}

// ---- the question, on a terminal ---------------------------------------------------------------

struct PtyRun {
    pid_t pid = -1;
    int fd = -1;
    std::string seen;

    // Reads until `text` has appeared (or 10 seconds passed).
    bool wait_for(const std::string &text)
    {
        for (int i = 0; i < 200 && seen.find(text) == std::string::npos; ++i) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[1024];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        return seen.find(text) != std::string::npos;
    }
    int finish()
    {
        wait_for("\x01never");
        close(fd);
        return wait_status(pid);
    }
};

// Starts morlat on a pseudo-terminal: its standard input is a terminal.
PtyRun start_on_pty(const std::vector<std::string> &args, const fs::path &cwd)
{
    std::string path = program_path("morlat");
    std::vector<char *> argv{path.data()};
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv("VARNEX", varnex_cfg().c_str(), 1);
    PtyRun p;
    p.pid = forkpty(&p.fd, nullptr, nullptr, nullptr);
    if (p.pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(120);
        execv(path.c_str(), argv.data());
        _exit(121);
    }
    return p;
}

const char *const kUnknownPart = "PART: NOSUCH9\nINPUTS: CLK\nMACHINE: RING\nCLOCK: CLK\nSTATES: [Q1 Q0]\n"
                                 "S0 [0 0]\nS1 [0 1]\nS2 [1 0]\nS0: S1\nS1: S2\nS2: S0\nEND$\n";

TEST_F(MorlatE2E, TheQuestionAnsweredOnATerminal)
{
    write_text(dir / "u.smf", kUnknownPart);
    PtyRun p = start_on_pty({"-f", "u"}, dir);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(p.wait_for("Assume part has Toggle FF's?   Y/N  [Y|y] ")) << p.seen;
    ASSERT_EQ(write(p.fd, "xn", 2), 2);
    EXPECT_EQ(p.finish(), 0) << p.seen;
    EXPECT_NE(p.seen.find("INFO  MORLAT: Assuming that NOSUCH9 does not have TFF's."), std::string::npos)
        << p.seen;
    std::string nrm = read_text(dir / "u.nrm");
    EXPECT_NE(nrm.find("Q0 = NORF(Q0.d"), std::string::npos) << nrm;
    EXPECT_EQ(nrm.find("TF("), std::string::npos) << nrm;

    // Without a terminal the default (yes) applies at once.
    RunResult r = run({"-f", "u"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Assuming that NOSUCH9 has TFF's."), std::string::npos) << r.out;
    EXPECT_NE(read_text(dir / "u.nrm").find("Q0 = NOTF(Q0.t"), std::string::npos);
}

TEST_F(MorlatE2E, TerminationWhileAskingLeavesNoFiles)
{
    write_text(dir / "u.smf", kUnknownPart);
    for (int sig : {SIGTERM, SIGINT}) {
        // An earlier run's NRM file goes with the broken run's.
        write_text(dir / "u.nrm", "the previous result\n\nmorlat Release 2.0, SID 2.70\nPART: X\nEND$\n");
        PtyRun p = start_on_pty({"-f", "u"}, dir);
        ASSERT_GT(p.pid, 0);
        ASSERT_TRUE(p.wait_for("Y/N  [Y|y] ")) << p.seen;
        // The partial NRM file exists while the question waits.
        EXPECT_EQ(files().size(), 3u);
        kill(p.pid, sig);
        EXPECT_EQ(p.finish(), 1) << p.seen;
        EXPECT_NE(p.seen.find("WARNING 401: Process aborted by user interrupt."), std::string::npos)
            << p.seen;
        EXPECT_EQ(files(), (std::vector<std::string>{"u.smf"}));
        EXPECT_EQ(read_text(dir / "u.smf"), kUnknownPart);
    }
}

// An internal exception (here a fault signal while the question waits)
// ends the run with 255 and removes the partial NRM file on the signal.
TEST_F(MorlatE2E, InternalExceptionLeavesNoPartialFile)
{
    write_text(dir / "u.smf", kUnknownPart);
    PtyRun p = start_on_pty({"-f", "u"}, dir);
    ASSERT_GT(p.pid, 0);
    ASSERT_TRUE(p.wait_for("Y/N  [Y|y] ")) << p.seen;
    EXPECT_EQ(files().size(), 2u) << "the source and the partial NRM file";
    kill(p.pid, SIGSEGV);
    EXPECT_EQ(p.finish(), 255) << p.seen;
    EXPECT_NE(p.seen.find("ERROR E365: Process aborted;  Internal exception occurred!"), std::string::npos)
        << p.seen;
    EXPECT_EQ(files(), std::vector<std::string>{"u.smf"});
}

} // namespace
