// End-to-end tests of what comes from outside the programs: file names that
// hold blanks, quotes and other characters, full disks, signals and long
// paths. The real floran runs the shipped compile flow with the real brisel
// and dovrin on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

namespace {

// A design without a device, with a SIMULATION section: its compile flow
// runs brisel and then dovrin.
const std::string kDesign = "tests/e2e/compile/testdata/count4.kvl";

class Robust : public ::testing::Test {
protected:
    ScratchDir dir{"robust_"};

    // floran COMPILE in the scratch directory with `args` after the action.
    RunResult floran(const std::vector<std::string> &args, const RunOptions &extra = {})
    {
        std::vector<std::string> all = {"compile", "-b"};
        all.insert(all.end(), args.begin(), args.end());
        RunOptions o = extra;
        o.dir = dir.path;
        o.timeout = 60;
        return run_program(program_path("floran"), all, o);
    }

    // Every file below the directory with its contents.
    std::map<std::string, std::string> files() const
    {
        std::map<std::string, std::string> out;
        for (const auto &e : fs::recursive_directory_iterator(dir.path)) {
            if (e.is_regular_file())
                out[fs::relative(e.path(), dir.path).string()] = slurp(e.path().string());
        }
        return out;
    }
};

// A file name from the user is one argument wherever the flow puts it: the
// design compiles and simulates, and no file but the design's own is made,
// changed or removed, whatever blanks, quotes, ";", "$", "*" or leading
// "-" the name holds.
TEST_F(Robust, FileNamesStayWhole)
{
    struct Case {
        std::string source;              // the design's file
        std::vector<std::string> args;   // how floran is given it
        std::vector<std::string> decoys; // files a split name would touch
    } cases[] = {
        {"notes.txt design.kvl",
         {"notes.txt design.kvl"},
         {"notes.txt", "design", "design.kvl", "design.err", "design.sim", "design.hst", "design.trf"}},
        {"sub/report x.kvl",
         {"sub/report x.kvl"},
         {"sub/report", "x.err", "x.sim", "x.hst", "x.trf", "x.kvl"}},
        {"it's \"q\".kvl", {"it's \"q\".kvl"}, {"it's", "\"q\".sim"}},
        {"semi;colon.kvl", {"semi;colon.kvl"}, {"semi", "colon.sim"}},
        {"$3 dollar.kvl", {"$3 dollar.kvl"}, {"$3", "dollar.sim", "dollar.hst"}},
        {"star*.kvl", {"star*.kvl"}, {"star.sim", "starx.sim"}},
        {"-dash.kvl", {"-input", "-dash.kvl"}, {"-dash", "dash.sim"}},
        {"tab\there.kvl", {"tab\there.kvl"}, {"tab", "here.sim"}},
    };
    std::string design = slurp(source_path(kDesign));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        dir.write(c.source, design);
        for (const std::string &d : c.decoys)
            dir.write(d, "precious " + d + "\n");
        std::map<std::string, std::string> before = files();

        RunResult r = floran(c.args);
        EXPECT_EQ(r.status, 0) << r.out;

        std::string base = c.source.substr(0, c.source.size() - 4);
        std::map<std::string, std::string> after = files();
        for (const char *ext : {".ddb", ".sim", ".hst", ".trf", ".err"}) {
            EXPECT_EQ(after.count(base + ext), 1u) << base + ext << "\n" << r.out;
            after.erase(base + ext);
        }
        EXPECT_EQ(after, before) << r.out;
    }
}

// A design named by a long absolute path compiles and simulates: the flows
// hold paths as long as Linux allows, not as long as a DOS buffer did.
TEST_F(Robust, LongPathsCompile)
{
    std::string design = slurp(source_path(kDesign));
    for (size_t length : {48u, 1000u, 3000u}) {
        SCOPED_TRACE(length);
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        std::string folder = dir.path;
        while (folder.size() + 16 < length)
            folder += "/" + std::string(std::min<size_t>(200, length - folder.size() - 16), 'd');
        fs::create_directories(folder);
        std::string source = folder + "/count4.kvl";
        write_bytes(source, design);
        RunResult r = floran({source});
        EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
        for (const char *ext : {".ddb", ".sim", ".hst", ".trf"})
            EXPECT_TRUE(fs::exists(folder + "/count4" + ext)) << ext;
    }
}

// Names as long as Linux allows: a design whose files' names have 254
// bytes goes through the device flow (every file that replaces another is
// written beside it under a temporary name first), an SMF file of such a
// name converts, and the JEDEC utilities write files whose paths have
// 4095 bytes.
TEST_F(Robust, LongestNamesAreWritten)
{
    const std::string base(250, 'n');
    dir.write(base + ".kvl", slurp(source_path("examples/pal16r8_counter.kvl")));
    RunResult flow = floran({base + ".kvl"});
    EXPECT_EQ(flow.status, 0) << flow.out.substr(0, 2000);
    for (const char *ext : {".ddb", ".jed", ".rpt", ".ddp", ".sim", ".hst"})
        EXPECT_TRUE(fs::exists(dir.file(base + ext))) << ext;
    EXPECT_NE(slurp(dir.file(base + ".jed")).find("\nV0001 "), std::string::npos);
    dir.write(base + ".smf", slurp(source_path("examples/traffic_sm.smf")));
    RunResult conv = run_program(program_path("morlat"), {"-f", base + ".smf"}, {.dir = dir.path});
    EXPECT_EQ(conv.status, 0) << conv.out;
    EXPECT_TRUE(fs::exists(dir.file(base + ".nrm")));

    std::string folder = dir.path;
    while (folder.size() < 3900)
        folder += "/" + std::string(200, 'd');
    fs::create_directories(folder);
    std::string deep = folder + "/" + std::string(4095 - folder.size() - 5, 'm');
    ASSERT_EQ(deep.size() + 4, 4095u);
    for (const char *ext : {".jed", ".hst", ".ddp"})
        write_bytes(deep + ext, slurp(dir.file(base + ext)));
    const std::vector<std::vector<std::string>> runs = {
        {"tesmid", "-f", deep + ".hst"},
        {"harnol", deep, "p16r8"},
        {"kessad", deep, "p16r8"},
        {"plotrin", "-f", deep + ".hst", deep + ".wav"},
    };
    for (const std::vector<std::string> &run : runs) {
        RunResult r = run_program(program_path(run[0]), {run.begin() + 1, run.end()}, {.dir = dir.path});
        EXPECT_EQ(r.status, 0) << run[0] << "\n" << r.out.substr(0, 1000);
    }
    for (const char *ext : {".hrn", ".tmp", ".rjd", ".wav"})
        EXPECT_TRUE(fs::exists(deep + ext)) << ext;
    for (const auto &e : fs::recursive_directory_iterator(dir.path))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path().filename().string().substr(0, 40);
}

// A design whose simulation runs long enough to be stopped while it runs.
const char kLongDesign[] = "A long simulation\n"
                           "CHIP LONGSIM\n"
                           "PIN 2 A\n"
                           "PIN 12 Y COMBINATORIAL\n"
                           "EQUATIONS\n"
                           "Y = A\n"
                           "SIMULATION\n"
                           "FOR I := 1 TO 300000 DO\n"
                           "BEGIN\n"
                           "SETF A\n"
                           "SETF /A\n"
                           "END\n";

// Ctrl-C, SIGTERM or SIGHUP while dovrin simulates, sent to floran's whole
// group or to floran alone: the simulation stops, the flow fails, and its
// clean-up part takes away the history and trace files cut short.
TEST_F(Robust, BreakDuringTheSimulationRunsTheCleanup)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool group : {true, false}) {
            SCOPED_TRACE(std::to_string(sig) + (group ? " to the group" : " to floran"));
            fs::remove_all(dir.path);
            fs::create_directories(dir.path);
            dir.write("long.kvl", kLongDesign);
            Background run = start_program(program_path("floran"), {"compile", "-b", "long"},
                                           {.dir = dir.path}, dir.file("out.txt"), group);
            ASSERT_TRUE(wait_for_file(dir.file("long.hst")));
            run.signal(sig);
            EXPECT_EQ(run.wait(), 1);
            std::string out = slurp(dir.file("out.txt"));
            EXPECT_NE(out.find("ERROR E4162-FLORAN:  Program ended with a nonzero exit status: "),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("WARNING 401: Process aborted by user interrupt.\n"), std::string::npos)
                << out;
            EXPECT_FALSE(fs::exists(dir.file("long.hst")));
            EXPECT_FALSE(fs::exists(dir.file("long.trf")));
            EXPECT_TRUE(fs::exists(dir.file("long.ddb")));
        }
    }
}

// Ctrl-C or SIGTERM while a compiler reads its design: the error log keeps
// what the compiler reported up to the break and ends with the abort line,
// as the screen shows them.
TEST_F(Robust, BreakInACompilerKeepsItsErrorLog)
{
    struct Case {
        const char *program, *module, *source, *log_option, *log, *head, *rest;
    } cases[] = {
        // brisel adds ".err" to the log's name; quelm takes it as given.
        {"brisel", "BRISEL", "slow.kvl", "x", "x.err", "CHIP SLOW KVT20\n", "PIN 2 A\nEQUATIONS\n"},
        {"quelm", "QUELM", "slow.nrm", "x.log", "x.log", "A title.\n", "PART: P22V10\n"},
    };
    for (const Case &c : cases) {
        for (int sig : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(c.program) + " " + std::to_string(sig));
            fs::remove_all(dir.path);
            fs::create_directories(dir.path);
            std::string fifo = dir.file(c.source);
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            Background run = start_program(program_path(c.program), {"-f", "-e", c.log_option, c.source},
                                           {.dir = dir.path}, dir.file("out.txt"));
            // The pipe opens once the compiler reads its design, after its
            // handlers are set.
            EXPECT_EQ(break_while_reading(run, fifo, c.head, c.rest, sig), 1);
            std::string out = slurp(dir.file("out.txt"));
            std::string abort_line =
                std::string("ERROR E4454-") + c.module + ":  Process aborted by user interrupt.\n";
            ASSERT_GE(out.size(), abort_line.size()) << out;
            EXPECT_EQ(out.substr(out.size() - abort_line.size()), abort_line) << out;
            EXPECT_EQ(slurp(dir.file(c.log)), out);
        }
    }
}

// The same through floran COMPILE with its error log: the design's .err,
// the file the shell's error-log view opens, keeps brisel's lines (the
// compiling line when the break came after it) and its abort line, and
// ends with floran's.
TEST_F(Robust, BreakDuringTheCompileKeepsTheDesignsErrorLog)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
        std::string fifo = dir.file("d.kvl");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Background run = start_program(program_path("floran"), {"compile", "-b", "+e", "d"},
                                       {.dir = dir.path}, dir.file("out.txt"), true);
        const std::string head = "A design.\nCHIP D PIN\n";
        // floran reads the CHIP line first, then brisel reads the design.
        int w = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        ASSERT_EQ(write(w, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        close(w);
        ASSERT_TRUE(wait_for_process(program_path("brisel"), dir.path));
        EXPECT_EQ(break_while_reading(run, fifo, head, "PIN 2 A\nPIN 12 Y\nEQUATIONS\nY = A\n", sig), 1);
        std::string out = slurp(dir.file("out.txt"));
        EXPECT_NE(out.find("WARNING 401: Process aborted by user interrupt.\n"), std::string::npos) << out;
        // brisel's lines among floran's, as the screen showed them.
        std::string shown;
        for (size_t at = 0, end; at < out.size(); at = end) {
            end = std::min(out.find('\n', at), out.size() - 1) + 1;
            std::string line = out.substr(at, end - at);
            if (line.find("BRISEL:") != std::string::npos)
                shown += line;
        }
        const std::string floran_line = "WARNING 401: Process aborted by user interrupt.\n";
        std::string log = slurp(dir.file("d.err"));
        EXPECT_EQ(log, shown + floran_line) << out;
        const std::string abort_line = "ERROR E4454-BRISEL:  Process aborted by user interrupt.\n";
        ASSERT_GE(shown.size(), abort_line.size()) << log;
        EXPECT_EQ(shown.substr(shown.size() - abort_line.size()), abort_line) << log;
    }
}

// ---- full disks ------------------------------------------------------------

// Programs that fill a 64 KB disk: each must fail with a numbered message
// and a failing status, leave no history file of the failed run, and a flow
// must fail with them and take away what its clean-up part takes away.
struct DiskCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string program;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::vector<std::string> messages;
    std::vector<std::string> gone; // files the run must not leave
};

std::vector<DiskCase> disk_cases()
{
    std::string rows = "trace &a 1\ntrace &b 2\nfor i := 1 to 3000 { a := i % 2\nb := a\nsimulate }\n";
    std::string writes = "create \"out.txt\", f\nfor i := 1 to 20000 write f, \"row %d\\n\", i\nclose f\n";
    std::string messages = "for i := 1 to 20000 message \"line %ld\\n\", i\n";
    std::string design = std::string(kLongDesign);
    design.replace(design.find("300000"), 6, "3000");
    return {
        {"history",
         {{"h.sim", rows}},
         "dovrin",
         {"-f", "h"},
         "",
         255,
         {"ERROR E5550-SIM: Cannot write h.hst (No space left on device)"},
         {"h.hst"}},
        {"error log",
         {},
         "dovrin",
         {"-f", "-E", "log"},
         messages,
         255,
         {"ERROR E5550-SIM: Cannot write log.err (No space left on device)"},
         {}},
        {"created file",
         {{"c.sim", writes}},
         "dovrin",
         {"-f", "c"},
         "",
         255,
         {"ERROR E5550-SIM: Cannot write out.txt (No space left on device)"},
         {"c.hst"}},
        {"compile flow",
         {{"long.kvl", design}},
         "floran",
         {"compile", "-b", "long"},
         "",
         1,
         {"ERROR E5550-SIM: Cannot write long.hst",
          "ERROR E4162-FLORAN:  Program ended with a nonzero exit status: "},
         {"long.hst", "long.trf"}},
    };
}

// Runs every case in `where` (emptied before each), with `env` added.
void run_disk_cases(const std::string &where, const RunOptions &env)
{
    for (const DiskCase &c : disk_cases()) {
        SCOPED_TRACE(c.name);
        for (const auto &e : fs::directory_iterator(where))
            fs::remove_all(e.path());
        for (const auto &[name, text] : c.files)
            write_bytes(where + "/" + name, text);
        RunOptions o = env;
        o.dir = where;
        o.input = c.input;
        o.timeout = 60;
        RunResult r = run_program(program_path(c.program), c.args, o);
        EXPECT_EQ(r.status, c.status) << r.out.substr(0, 3000);
        for (const std::string &m : c.messages)
            EXPECT_NE(r.out.find(m), std::string::npos)
                << m << "\n"
                << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        for (const std::string &g : c.gone)
            EXPECT_FALSE(fs::exists(where + "/" + g)) << g;
    }
}

// The output layer's write-failure injection: the process may write 64 KB.
TEST_F(Robust, FullDiskByInjection)
{
    run_disk_cases(dir.mkdir("disk"), {.env = {{"VARNEX_TEST_DISK_BYTES", "65536"}}});
}

// A real 64 KB file system, where the test may mount one.
TEST_F(Robust, FullDiskOnATmpfs)
{
    std::string disk = dir.mkdir("disk");
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                     << "; needs root): FullDiskByInjection covers the same cases";
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    run_disk_cases(disk, {});
}

// brisel's logs: a log that could not be written completely fails the run
// with a message on the screen.
TEST_F(Robust, FullDiskUnderTheCompilersLogs)
{
    std::string design = slurp(source_path(kDesign));
    dir.write("count4.kvl", design);
    RunResult full = run_program(program_path("brisel"), {"-f", "-i", "-s", "count4"}, {.dir = dir.path});
    ASSERT_EQ(full.status, 0) << full.out;
    // Room for the design database (and with -e the simulation program,
    // written before the error log is closed), not for the log as well.
    auto ddb = fs::file_size(dir.file("count4.ddb"));
    auto sim = fs::file_size(dir.file("count4.sim"));
    const struct {
        std::vector<std::string> args;
        std::uintmax_t room;
    } cases[] = {
        {{"-f", "-i", "-s", "-e", "log", "count4"}, ddb + sim + 10},
        {{"-f", "-i", "-s", "-z501", "count4", "log.err"}, ddb + 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[4]);
        fs::remove(dir.file("log.err"));
        RunResult r =
            run_program(program_path("brisel"), c.args,
                        {.dir = dir.path, .env = {{"VARNEX_TEST_DISK_BYTES", std::to_string(c.room)}}});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("ERROR E4443-BRISEL:  Cannot write the log file log.err."), std::string::npos)
            << r.out;
    }
}

// The error logs of ferrod, tesmid, plotrin and morlat: with room for the
// run's other files but not for its log, the run fails with a message on
// the screen instead of ending as if its log were whole.
TEST_F(Robust, FullDiskUnderTheUtilitiesLogs)
{
    dir.write("counter.kvl", slurp(source_path("examples/pal16r8_counter.kvl")));
    ASSERT_EQ(floran({"counter.kvl"}).status, 0);
    dir.write("traffic.smf", slurp(source_path("examples/traffic_sm.smf")));
    const std::string ddb = slurp(dir.file("counter.ddb"));
    auto size = [&](const std::vector<std::string> &names) {
        std::uintmax_t n = 0;
        for (const std::string &f : names)
            n += fs::file_size(dir.file(f));
        return n;
    };
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> outputs; // the files the run writes besides its log
        std::string message;
    };
    const Case cases[] = {
        {"ferrod",
         {"-f", "-try", "-e", "log", "counter"},
         {"counter.rpt", "counter.ddp", "counter.sim", "counter.ddb", "counter.jed"},
         "ERROR E327-FERROD:  log: writing the error log failed"},
        {"tesmid",
         {"-f", "-e", "log", "counter.hst"},
         {"counter.jed"},
         "ERROR E670-TESMID\nThe error log could not be written whole"},
        {"plotrin", {"-f", "-e", "log", "counter.hst"}, {}, "ERROR, Unable to write the error log log."},
        {"morlat",
         {"-f", "-e", "log", "traffic.smf"},
         {"traffic.nrm"},
         "ERROR MORLAT: I/O ERROR with error log log"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        // A run with room enough gives the sizes of its files.
        write_bytes(dir.file("counter.ddb"), ddb);
        RunResult whole = run_program(program_path(c.program), c.args, {.dir = dir.path});
        ASSERT_EQ(whole.status, 0) << whole.out;
        ASSERT_GT(fs::file_size(dir.file("log.err")), 10u);
        fs::remove(dir.file("log.err"));
        write_bytes(dir.file("counter.ddb"), ddb);
        std::string room = std::to_string(size(c.outputs) + 10);
        RunResult r = run_program(program_path(c.program), c.args,
                                  {.dir = dir.path, .env = {{"VARNEX_TEST_DISK_BYTES", room}}});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        fs::remove(dir.file("log.err"));
    }
}

} // namespace
