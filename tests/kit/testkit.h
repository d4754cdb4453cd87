// testkit.h: what the tests of every module share (library varnex_testkit,
// linked into every varnex_test binary).
//
// - Where the build put things: the built programs, the ready data
//   directory with its configuration, the builders, the test probes and the
//   source tree, all from one place.
// - A scratch directory per test, removed with everything in it.
// - Whole-file reads and writes.
// - Runs of a built program through proc_spawn (never a shell string), with
//   a working directory, environment changes, a standard input text and
//   the output collected.
//
//     ScratchDir dir;
//     dir.write("t.kvl", source);
//     RunResult r = run_program(program_path("brisel"), {"-s", "t"}, {.dir = dir.path});
//     EXPECT_EQ(r.status, 0) << r.out;
//     EXPECT_EQ(slurp(dir.file("t.sim")), expected);
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

// The built programs' directory (no "/" at the end) and one program in it.
std::string bin_dir();
std::string program_path(const std::string &name);
// The ready data directory, one file in it, and its configuration file.
std::string share_dir();
std::string share_file(const std::string &name);
std::string varnex_cfg();
// The data builders (mkmsgdb, mkchip, ...), which land beside the programs'
// directory, and the helper programs of the tests (probes, stubs).
std::string builder_path(const std::string &name);
std::string test_program_path(const std::string &name);
// A file of the source tree, by its path from the top.
std::string source_path(const std::string &relative);

// A fresh directory under /tmp, removed with everything in it at the end.
struct ScratchDir {
    explicit ScratchDir(const char *tag = "varnex");
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    // A path in the directory (it need not exist).
    std::string file(const std::string &name) const;
    // Writes `bytes` to the file `name` (its folders made as needed);
    // gives its path.
    std::string write(const std::string &name, std::string_view bytes) const;
    // Makes the folder `name` (and its parents); gives its path.
    std::string mkdir(const std::string &name) const;
    // The names in the directory, sorted, one a line (like "ls -A").
    std::string listing() const;

    std::string path; // without a "/" at the end
};

// The whole file, byte for byte; "<missing>" when it cannot be read, so
// that a comparison with any expected text fails.
std::string slurp(const std::string &path);
// The whole file, or "" when there is none (for logs that only some runs
// leave).
std::string slurp_or_empty(const std::string &path);
// Writes `bytes` to `path`, replacing it; aborts the test binary when the
// file cannot be written (a fixture that is not there proves nothing).
void write_bytes(const std::string &path, std::string_view bytes);

// How run_program starts a program.
struct RunOptions {
    std::string dir{};   // working directory ("" the test's own)
    std::string input{}; // standard input ("" an empty one)
    // Environment changes: a variable set, or removed when it has no value.
    // VARNEX is the built configuration unless changed here.
    std::vector<std::pair<std::string, std::optional<std::string>>> env{};
    bool split_err = false; // standard error in `err` instead of mixed into `out`
    int timeout = 0;        // seconds before the program is killed; 0 none
};

// The change that sets VARNEX to `cfg`, or removes it when there is none.
std::vector<std::pair<std::string, std::optional<std::string>>> varnex_env(std::optional<std::string> cfg);

struct RunResult {
    int status = -1; // exit status, 128 + signal, or -1 when it could not start
    std::string out; // standard output (and standard error unless split_err)
    std::string err;
};

// Runs `program` with `args` (args[0] is not given: the program's path is
// its name; empty arguments are dropped, as proc_spawn does) and waits.
RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options = {});

// The words of `line`, split at blanks.
std::vector<std::string> words(const std::string &line);

// The name of a case of a parameterised suite, for its name generator: the
// words of its description joined, each begun with a capital, letters and
// digits only ("F1 forbids a clear" gives "F1ForbidsAClear"). The names of
// a suite's cases must differ.
std::string case_name(std::string_view words);

// A program started in the background, for tests that signal it while it
// runs. Its standard output and error go together to the file `output`.
struct Background {
    pid_t pid = -1;
    std::string output;
    // Sends `sig` to the program (to its whole group when it has one).
    void signal(int sig) const;
    // Waits for its end; gives the status as run_program.
    int wait();
    // Its status once it has ended, without waiting; -2 while it runs.
    int status_if_ended();
    // Waits for its end for at most `seconds`; a program still running
    // then is killed (with its group) and gives -1.
    int wait_at_most(int seconds);
    bool own_group = false;
};
Background start_program(const std::string &program, const std::vector<std::string> &args,
                         const RunOptions &options, const std::string &output, bool own_group = false);

// For a program that reads its input from the named pipe `fifo`: writes
// `head` once the program has opened the pipe, sends `sig` while the pipe
// is still open, writes `rest` and closes it, and waits for the program's
// end. Gives its status as run_program.
int break_while_reading(Background &run, const std::string &fifo, std::string_view head,
                        std::string_view rest, int sig);

// Waits until a process of `program` runs in directory `dir`, for at most
// ten seconds; gives whether one does.
bool wait_for_process(const std::string &program, const std::string &dir);

// Waits until `path` exists, for at most ten seconds; gives whether it does.
bool wait_for_file(const std::string &path);

// Waits until the process `pid` (a child of the test, or the test's own
// user's) sleeps in the system call `number` (SYS_write, SYS_openat, ...,
// as its /proc entry names it), for at most ten seconds; gives whether it
// does.
bool wait_for_syscall(pid_t pid, long number);
