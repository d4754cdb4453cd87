// End-to-end tests of programs that must stop: inputs that never end (a
// device such as /dev/zero, a pipe that is fed for ever, a line without an
// end), a break (Ctrl-C, SIGTERM, SIGHUP) while a program reads or works
// through a large design, and a compile flow cut short before its compiler
// has opened the error log, an equation whose reduction runs away. Each
// program must end by itself, with its interrupt status and its abort line
// (or the reduction's message for an equation too large to reduce), and
// leave no output behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

namespace {

// How long a program may take to end before it counts as running for ever.
constexpr int kDeadlineSeconds = 20;

// Waits until process `pid` has `target` open, or until it has none of it
// open when `open` is false; gives whether that came before the deadline.
bool wait_for_open_file(pid_t pid, const std::string &target, bool open = true)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int i = 0; i < kDeadlineSeconds * 200; ++i) {
        bool found = false;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(fds, ec)) {
            std::error_code err;
            found = found || fs::read_symlink(e.path(), err) == target;
        }
        if (ec)
            return !open;
        if (found == open)
            return true;
        usleep(5000);
    }
    return false;
}

// The names in `dir` that are not in `kept`.
std::set<std::string> left_behind(const std::string &dir, const std::set<std::string> &kept)
{
    std::set<std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (!kept.count(name))
            out.insert(name);
    }
    return out;
}

std::string text_of(const std::set<std::string> &names)
{
    std::string out;
    for (const std::string &n : names)
        out += n + " ";
    return out;
}

class Breaks : public ::testing::Test {
protected:
    ScratchDir dir{"breaks_"};

    void fresh()
    {
        fs::remove_all(dir.path);
        fs::create_directories(dir.path);
    }

    // Copies the files `names` of the example counter for the PAL16R8 (its
    // JEDEC file, pin list and history: tesmid's inputs) into the scratch
    // directory; the shipped compile flow makes them once.
    void copy_counter(const std::vector<std::string> &names)
    {
        static ScratchDir made("breaks_counter_");
        static int status = [] {
            made.write("counter.kvl", slurp(source_path("examples/pal16r8_counter.kvl")));
            return run_program(program_path("floran"), {"compile", "-b", "counter.kvl"},
                               {.dir = made.path, .timeout = 60})
                .status;
        }();
        ASSERT_EQ(status, 0);
        for (const std::string &name : names)
            dir.write(name, slurp(made.file(name)));
    }
};

// The status of a program that a break ends as the signal would: 128 + the
// signal.
constexpr int kSignalStatus = -1;

// The viewer headless, with a key script that holds no key.
const std::vector<std::pair<std::string, std::optional<std::string>>> kHeadless = {
    {"VARNEX_GFX_SCRIPT", "/dev/null"}};

// An input that never ends (a link to /dev/zero): each program reads on
// until a break, which ends it promptly with its interrupt status and abort
// line; nothing is written but what the program's Part keeps (the history
// file, which dovrin closes on a break). The pin list and the JEDEC file of
// tesmid hold no text before a line end or STX, and the viewer's history
// holds none before a line end: they are read on like a pipe that sends
// nothing.
TEST_F(Breaks, AnEndlessInputEndsOnABreak)
{
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *input;
        int status;
        const char *abort_line;
        std::set<std::string> kept;
        std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
    } cases[] = {
        {"dovrin",
         {"-L", "simprim.lib", "x.sim"},
         "x.sim",
         255,
         "ERROR E5537-SIM: Interrupted by the user\n",
         {"x.hst"}},
        {"ostrin",
         {"-p", "-o", "out", "x"},
         "x.ddb",
         1,
         "ERROR E4454-OSTRIN:  Process aborted by user interrupt.\n",
         {}},
        {"ferrod", {"x"}, "x.ddb", 1, "WARNING 401: Process aborted by user interrupt.\n", {}},
        {"floran",
         {"compile", "-b", "x"},
         "x.kvl",
         1,
         "WARNING 401: Process aborted by user interrupt.\n",
         {}},
        {"tesmid", {"-f", "x.hst"}, "x.ddp", 1, "ERROR E4454-TESMID:  Process aborted by user interrupt.\n", {}},
        {"tesmid", {"-f", "x.hst"}, "x.jed", 1, "ERROR E4454-TESMID:  Process aborted by user interrupt.\n", {}},
        {"trazel", {"x"}, "x.hst", kSignalStatus, "", {}, kHeadless},
    };
    for (const Case &c : cases) {
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(c.program) + " " + c.input + " " + std::to_string(sig));
            fresh();
            ASSERT_EQ(symlink("/dev/zero", dir.file(c.input).c_str()), 0);
            Background run = start_program(program_path(c.program), c.args, {.dir = dir.path, .env = c.env},
                                           dir.file("out.txt"));
            // The program reads its input once its handlers are set (the
            // viewer opens its file just before: a break that comes first
            // ends it by the signal's own action, with the same status).
            ASSERT_TRUE(wait_for_open_file(run.pid, "/dev/zero"));
            run.signal(sig);
            EXPECT_EQ(run.wait_at_most(kDeadlineSeconds), c.status == kSignalStatus ? 128 + sig : c.status);
            std::string out = slurp(dir.file("out.txt"));
            EXPECT_NE(out.find(c.abort_line), std::string::npos) << out;
            std::set<std::string> kept = c.kept;
            kept.insert({c.input, "out.txt"});
            EXPECT_EQ(text_of(left_behind(dir.path, kept)), "");
        }
    }
}

// A source whose line never ends (NUL bytes without a line end, or a line
// longer than any source holds) is refused with the reader's message for
// an over-long line, before the program runs out of memory or time; so are
// the JEDEC file of harnol and the listing and head file of kessad, with
// their fixed texts and their failing status (the other file kessad reads
// first is there).
TEST_F(Breaks, AnEndlessLineIsRefused)
{
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *input;
        const char *message;
        int status = 1;
        const char *other = nullptr;
    } cases[] = {
        {"brisel",
         {"-s", "x.kvl"},
         "x.kvl",
         "ERROR E4352-PARSLIB:  Line 2 is longer than 1048576 characters"},
        {"quelm", {"x.nrm"}, "x.nrm", "ERROR E4352-PARSLIB:  Line 2 is longer than 1048576 characters"},
        {"morlat", {"x.smf"}, "x.smf", "ERROR E4602-MORLAT:  Line 2 is longer than 1048576 characters"},
        {"harnol", {"x", "p16r8"}, "x.jed", "\n\nERROR: Line 2 of x.jed is longer than 1048576 characters...\n", 255},
        {"kessad", {"x", "p16r8"}, "x.hrn", "\n\nERROR: Line 2 of x.hrn is longer than 1048576 characters\n", 255},
        {"kessad",
         {"x", "p16r8"},
         "x.tmp",
         "\n\nERROR: Line 2 of x.tmp is longer than 1048576 characters\n",
         255,
         "x.hrn"},
    };
    for (const Case &c : cases) {
        for (bool device : {true, false}) {
            SCOPED_TRACE(std::string(c.program) + " " + c.input + (device ? " /dev/zero" : " long line"));
            fresh();
            std::string message = c.message;
            if (device) {
                ASSERT_EQ(symlink("/dev/zero", dir.file(c.input).c_str()), 0);
                message.replace(message.find("Line 2"), 6, "Line 1");
            } else {
                dir.write(c.input, "A title.\n" + std::string((1 << 20) + 10, 'A'));
            }
            std::set<std::string> kept = {c.input};
            if (c.other) {
                dir.write(c.other, "A listing.\n");
                kept.insert(c.other);
            }
            RunResult r = run_program(program_path(c.program), c.args, {.dir = dir.path, .timeout = 60});
            EXPECT_EQ(r.status, c.status) << r.out.substr(0, 2000);
            EXPECT_NE(r.out.find(message), std::string::npos) << r.out.substr(0, 2000);
            EXPECT_EQ(text_of(left_behind(dir.path, kept)), "");
        }
    }
}

// The inputs of tesmid and the viewer that hold a line longer than any such
// file holds are refused with their reader's message, before the program
// runs out of memory: tesmid's pin list, JEDEC file and history, the
// viewer's history.
TEST_F(Breaks, ALineLongerThanAnyInputHoldsIsRefused)
{
    const std::string line((1 << 20) + 10, '1');
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *input;
        std::string text;
        std::vector<std::string> from_counter;
        int status;
        const char *message;
        std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
    } cases[] = {
        {"tesmid",
         {"-f", "counter.hst"},
         "counter.ddp",
         line,
         {"counter.jed", "counter.hst"},
         1,
         "ERROR E677-TESMID\nLine 1 of the pin list counter.ddp is longer than 1048576 characters\n"},
        {"tesmid",
         {"-f", "counter.hst"},
         "counter.jed",
         "\x02" + line,
         {"counter.ddp", "counter.hst"},
         1,
         "ERROR E678-TESMID\nA line of the JEDEC file is longer than 1048576 characters"},
        {"tesmid",
         {"-f", "counter.hst"},
         "counter.hst",
         "",
         {"counter.ddp", "counter.jed", "counter.hst"},
         1,
         "ERROR E959-TESMID\nHistory file: a line longer than 1048576 characters\n"},
        {"trazel", {"x"}, "x.hst", line, {}, 4, "Error --- Reading Input File\n", kHeadless},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.input);
        fresh();
        copy_counter(c.from_counter);
        // The history: the counter's rows and then one that never ends.
        std::string text = c.text.empty() ? slurp(dir.file(c.input)) + line : c.text;
        dir.write(c.input, text);
        RunOptions o{.dir = dir.path, .env = c.env, .timeout = 60};
        RunResult r = run_program(program_path(c.program), c.args, o);
        EXPECT_EQ(r.status, c.status) << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 2000);
    }
}

// A source fed through a pipe that never ends: a break while the compiler
// reads it ends the compiler with its abort line and status 1, nothing
// written.
TEST_F(Breaks, ABreakWhileReadingAnEndlessPipe)
{
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *input;
        int status;
        const char *abort_line;
        std::vector<std::string> from_counter = {};
        std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
    } cases[] = {
        {"brisel", {"x.kvl"}, "x.kvl", 1, "ERROR E4454-BRISEL:  Process aborted by user interrupt.\n"},
        {"quelm", {"x.nrm"}, "x.nrm", 1, "ERROR E4454-QUELM:  Process aborted by user interrupt.\n"},
        {"morlat", {"x.smf"}, "x.smf", 1, "WARNING 401: Process aborted by user interrupt.\n"},
        {"tesmid",
         {"-f", "counter.hst"},
         "counter.hst",
         1,
         "ERROR E4454-TESMID:  Process aborted by user interrupt.\n",
         {"counter.jed", "counter.ddp"}},
        {"trazel", {"x"}, "x.hst", 128 + SIGTERM, "", {}, kHeadless},
    };
    const std::string lines(1 << 16, '\n');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        fresh();
        copy_counter(c.from_counter);
        std::string fifo = dir.file(c.input);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Background run = start_program(program_path(c.program), c.args, {.dir = dir.path, .env = c.env},
                                       dir.file("out.txt"));
        // Opening the pipe waits until the program opens it, after its
        // handlers are set.
        int w = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        ASSERT_EQ(fcntl(w, F_SETFL, O_NONBLOCK), 0);
        void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
        size_t fed = 0;
        bool signalled = false;
        int status = -2;
        // Lines go in as fast as the program takes them, before the break
        // and after it, until the program has ended: the input never ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDeadlineSeconds);
        while (status == -2 && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = write(w, lines.data(), lines.size());
            if (n > 0)
                fed += static_cast<size_t>(n);
            else
                usleep(1000);
            if (!signalled && fed >= (1u << 20)) {
                run.signal(SIGTERM);
                signalled = true;
            }
            status = run.status_if_ended();
        }
        if (status == -2)
            status = run.wait_at_most(0);
        close(w);
        std::signal(SIGPIPE, old);
        EXPECT_TRUE(signalled);
        EXPECT_EQ(status, c.status);
        std::string out = slurp(dir.file("out.txt"));
        ASSERT_GE(out.size(), std::string(c.abort_line).size()) << out;
        EXPECT_EQ(out.substr(out.size() - std::string(c.abort_line).size()), c.abort_line) << out;
        std::set<std::string> kept(c.from_counter.begin(), c.from_counter.end());
        kept.insert({c.input, "out.txt"});
        EXPECT_EQ(text_of(left_behind(dir.path, kept)), "");
    }
}

// Chained 4-bit counters, nine equations a copy (as the benchmarks make
// their large designs).
std::string chained_counters(int copies)
{
    std::string out = "Chained copies of a 4-bit counter.\nCHIP CHAIN\n\nPIN 1 CLK\nPIN 2 CE\nPIN 3 CLR\n";
    int pin = 4;
    for (int k = 0; k < copies; ++k) {
        for (int b = 0; b < 4; ++b)
            out += "PIN " + std::to_string(pin++) + " Q" + std::to_string(b) + "_" + std::to_string(k) +
                   " REGISTERED\n";
        out += "PIN " + std::to_string(pin++) + " CARRY_" + std::to_string(k) + " COMBINATORIAL\n";
    }
    out += "\nEQUATIONS\n";
    for (int k = 0; k < copies; ++k) {
        std::string ce = k == 0 ? "CE" : "CARRY_" + std::to_string(k - 1);
        std::vector<std::string> q;
        for (int b = 0; b < 4; ++b)
            q.push_back("Q" + std::to_string(b) + "_" + std::to_string(k));
        for (int b = 0; b < 4; ++b) {
            std::string product = ce;
            for (int i = 0; i < b; ++i)
                product += " * " + q[i];
            out += q[b] + " := /CLR * (" + q[b] + " :+: " + product + ")\n";
        }
        out += "CARRY_" + std::to_string(k) + " = " + ce + " * " + q[0] + " * " + q[1] + " * " + q[2] +
               " * " + q[3] + "\n";
        for (int b = 0; b < 4; ++b)
            out += q[b] + ".CLKF = CLK\n";
    }
    return out;
}

// A break once a large design has been read, while the compiler works
// through its phases: the compiler ends by itself with its abort line and
// status 1, and writes no design database or simulation program.
TEST_F(Breaks, ABreakInTheLongPhasesOfALargeDesign)
{
    std::string source = dir.write("big.kvl", chained_counters(2000));
    Background run = start_program(program_path("brisel"), {"-f", "-i", "-s", "big.kvl"}, {.dir = dir.path},
                                   dir.file("out.txt"));
    ASSERT_TRUE(wait_for_open_file(run.pid, source));
    ASSERT_TRUE(wait_for_open_file(run.pid, source, false));
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_at_most(kDeadlineSeconds), 1);
    std::string out = slurp(dir.file("out.txt"));
    EXPECT_NE(out.find("ERROR E4454-BRISEL:  Process aborted by user interrupt.\n"), std::string::npos)
        << out;
    EXPECT_EQ(text_of(left_behind(dir.path, {"big.kvl", "out.txt"})), "");
}

// The sanitizers reserve far more address space than a memory limit allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// The program and arguments that run `program` with `args` under an address
// space of 2 GB (as a shell's ulimit -v sets it), or without the limit on a
// sanitizer build.
std::pair<std::string, std::vector<std::string>> limited(const char *program, std::vector<std::string> args)
{
    if (kSanitized)
        return {program_path(program), args};
    args.insert(args.begin(), {"-c", "ulimit -v 2000000 && exec \"$0\" \"$@\"", program_path(program)});
    return {"/bin/sh", args};
}

// The resident memory of process `pid` in kB (0 once it has gone).
long resident_kb(pid_t pid)
{
    std::string status = slurp("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
}

// Waits until process `pid` holds `kb` more memory than it did when the wait
// began; gives whether that came before the deadline.
bool wait_for_growth(pid_t pid, long kb)
{
    long start = resident_kb(pid);
    for (int i = 0; i < kDeadlineSeconds * 200; ++i) {
        long now = resident_kb(pid);
        if (now == 0 || now >= start + kb)
            return now != 0;
        usleep(5000);
    }
    return false;
}

// The product of `sums` sums of four of the inputs I0..I12, the third of
// each complemented as `not` writes it ("/I" or "I'"): multiplied out, a sum
// of 4^sums products, most of them not contradictory.
std::string product_of_sums(int sums, const std::function<std::string(const std::string &)> &not_)
{
    auto input = [](int i) { return "I" + std::to_string(i % 13); };
    std::string out;
    for (int k = 0; k < sums; ++k)
        out += std::string(k ? " * " : "") + "(" + input(k) + " + " + input(k + 5) + " + " +
               not_(input(k + 3)) + " + " + input(k + 7) + ")";
    return out;
}

// That product as the equation of the one output Y of a GAL22V10 with the
// inputs I0..I12: KVL for brisel, NRM for quelm.
std::string runaway_kvl(int sums)
{
    std::string out = "A product of sums that multiplies out without end.\nCHIP RUNAWAY GAL22V10\n";
    for (int i = 0; i < 13; ++i)
        out += "PIN " + std::to_string(30 + i) + " I" + std::to_string(i) + "\n";
    return out + "PIN 23 Y\nEQUATIONS\nY = " + product_of_sums(sums, [](auto &s) { return "/" + s; }) + "\n";
}

std::string runaway_nrm(int sums)
{
    std::string inputs, network;
    for (int i = 0; i < 13; ++i) {
        std::string name = "I" + std::to_string(i);
        inputs += " " + name + "@" + std::to_string(i + 2);
        network += "    " + name + " = INP(" + name + ")\n";
    }
    return "A product of sums that multiplies out without end.\nPART: G22V10\nINPUTS:" + inputs +
           "\nOUTPUTS: Y@23\nNETWORK:\n" + network + "    Y = CONF(YC, VCC)\nEQUATIONS:\n    YC = " +
           product_of_sums(sums, [](auto &s) { return s + "'"; }) + ";\nEND$\n";
}

// Internal equations that each read the one before twice: substituted, the
// output's equation doubles with each of them.
std::string doubling_chain_nrm(int length)
{
    std::string out = "A chain of internal equations that doubles.\nPART: PAL16L8\nINPUTS: A@1 B@2\n"
                      "OUTPUTS: Y@19\nNETWORK:\n    A = INP(A)\n    B = INP(B)\n    Y = CONF(YC, VCC)\n"
                      "EQUATIONS:\n    X0 = A * B;\n";
    for (int i = 1; i < length; ++i) {
        std::string before = "X" + std::to_string(i - 1);
        out += "    X" + std::to_string(i) + " = " + before + " * A + " + before + "' * B;\n";
    }
    return out + "    YC = X" + std::to_string(length - 1) + ";\nEND$\n";
}

// A break while a single equation is multiplied out, an expansion that would
// outgrow any memory: the compiler ends by itself with its abort line and
// status 1, without waiting for the end of the expansion.
TEST_F(Breaks, ABreakDuringARunawayReduction)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        fresh();
        dir.write("y.kvl", runaway_kvl(16));
        auto [program, args] = limited("brisel", {"-f", "-i", "-d", "y.kvl"});
        Background run = start_program(program, args, {.dir = dir.path}, dir.file("out.txt"));
        // The memory of the expansion shows it at work.
        ASSERT_TRUE(wait_for_growth(run.pid, 128 << 10));
        run.signal(sig);
        EXPECT_EQ(run.wait_at_most(kDeadlineSeconds), 1);
        std::string out = slurp(dir.file("out.txt"));
        EXPECT_NE(out.find("ERROR E4454-BRISEL:  Process aborted by user interrupt.\n"), std::string::npos)
            << out;
        EXPECT_EQ(out.find("E4455"), std::string::npos) << out;
        EXPECT_EQ(text_of(left_behind(dir.path, {"y.kvl", "out.txt"})), "");
    }
}

// An equation whose reduction would outgrow any memory, in 2 GB: the
// compilers stop with the message that the equation is too large to reduce
// and status 1, never an internal exception, and write no design database.
TEST_F(Breaks, AnEquationTooLargeToReduceIsRefused)
{
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' shadow memory takes gigabytes on such a run";
    const struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *input;
        std::string source;
        const char *message;
    } cases[] = {
        {"brisel",
         {"-f", "-i", "-d", "y.kvl"},
         "y.kvl",
         runaway_kvl(16),
         "ERROR E4449-BRISEL:  Equation Y.C is too large to reduce: its sum of products would pass 16777216 "
         "product terms or 768 MB.\n"},
        {"quelm",
         {"-f", "-d", "y.nrm"},
         "y.nrm",
         runaway_nrm(16),
         "ERROR E4449-NRMEXP:  Equation YC is too large to reduce: its sum of products would pass 16777216 "
         "product terms or 768 MB.\n"},
        {"quelm",
         {"-f", "y.nrm"},
         "y.nrm",
         doubling_chain_nrm(30),
         "ERROR E4448-NRMEXP:  Equation YC is too large to reduce: with the internal equations it reads it "
         "would pass 2097152 operators and signals.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        fresh();
        dir.write(c.input, c.source);
        auto [program, args] = limited(c.program, c.args);
        RunResult r = run_program(program, args, {.dir = dir.path, .timeout = 120});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("E4455"), std::string::npos) << r.out;
        EXPECT_EQ(text_of(left_behind(dir.path, {c.input})), "");
    }
}

// floran COMPILE cut short after the flow has removed the design's old
// error log and before the compiler has opened it anew (the compiler here
// is a stand-in that waits for the break): the log is there again and ends
// with floran's abort line.
TEST_F(Breaks, ACompileCutShortLeavesTheAbortLineInItsLog)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        fresh();
        std::string bin = dir.mkdir("bin") + "/";
        ASSERT_EQ(symlink(test_program_path("flowstub").c_str(), (bin + "brisel").c_str()), 0);
        std::string cfg = dir.write("test.cfg", "PLD_MSG \"" + share_file("varnex.msg") + "\"\nMPFFILE \"" +
                                                    share_file("parts") + "\"\nKELDPATH \"" + bin + "\" \"" +
                                                    share_dir() + "/\"\n");
        dir.write("d.kvl", "A design.\nCHIP D\nPIN 2 A\nPIN 12 Y\nEQUATIONS\nY = A\n");
        dir.write("d.err", "The log of an earlier run.\n");
        std::string pid_file = dir.file("brisel.pid");
        Background run =
            start_program(program_path("floran"), {"compile", "-b", "d"},
                          {.dir = dir.path, .env = {{"VARNEX", cfg}, {"FLOWSTUB_WAIT", pid_file}}},
                          dir.file("out.txt"), true);
        ASSERT_TRUE(wait_for_file(pid_file));
        EXPECT_FALSE(fs::exists(dir.file("d.err")));
        run.signal(sig);
        EXPECT_EQ(run.wait_at_most(kDeadlineSeconds), 1);
        EXPECT_EQ(slurp(dir.file("d.err")), "WARNING 401: Process aborted by user interrupt.\n");
        std::string out = slurp(dir.file("out.txt"));
        EXPECT_NE(out.find("WARNING 401: Process aborted by user interrupt.\n"), std::string::npos) << out;
    }
}

} // namespace
