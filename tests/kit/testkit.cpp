// testkit.cpp: the shared test kit (see testkit.h).
#include "tests/kit/testkit.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

namespace fs = std::filesystem;

// Each location comes from a macro the build defines, and each helper below joins its name on with
// a single "/", so the macros must not end in one.
std::string bin_dir()
{
    return VARNEX_BIN_DIR;
}

std::string program_path(const std::string &name)
{
    return bin_dir() + "/" + name;
}

std::string share_dir()
{
    return VARNEX_SHARE_DIR;
}

std::string share_file(const std::string &name)
{
    return share_dir() + "/" + name;
}

std::string varnex_cfg()
{
    return VARNEX_CFG;
}

// The builders sit under the build directory's tools folder, not in bin_dir, and the test helpers
// under its tests folder.
std::string builder_path(const std::string &name)
{
    return std::string(VARNEX_BUILD_DIR) + "/tools/" + name;
}

std::string test_program_path(const std::string &name)
{
    return std::string(VARNEX_BUILD_DIR) + "/tests/" + name;
}

std::string source_path(const std::string &relative)
{
    return std::string(VARNEX_SOURCE_DIR) + "/" + relative;
}

ScratchDir::ScratchDir(const char *tag)
{
    // mkdtemp rewrites the six X's in place, so the template must be a writable buffer; a tag of
    // "wave" gives a directory such as /tmp/wave followed by six random characters.
    std::string tmpl = std::string("/tmp/") + tag + "XXXXXX";
    // With no scratch directory the test cannot run, so the whole test binary stops.
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    path = tmpl;
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps the destructor from throwing; a directory that cannot be
    // removed is left behind without a report.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string ScratchDir::file(const std::string &name) const
{
    return path + "/" + name;
}

std::string ScratchDir::write(const std::string &name, std::string_view bytes) const
{
    std::string p = file(name);
    // The parent of "sub/t.kvl" is made first so that names with folders work; for a plain name
    // the parent is the scratch directory itself, which already exists.
    fs::create_directories(fs::path(p).parent_path());
    write_bytes(p, bytes);
    return p;
}

std::string ScratchDir::mkdir(const std::string &name) const
{
    std::string p = file(name);
    fs::create_directories(p);
    return p;
}

std::string ScratchDir::listing() const
{
    std::vector<std::string> names;
    // directory_iterator skips "." and ".." and gives no set order, hence the sort.
    for (const auto &e : fs::directory_iterator(path))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string &n : names)
        out += n + "\n";
    return out;
}

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A sentinel rather than "", so that a missing file never equals an expected empty text.
    if (!in)
        return "<missing>";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string slurp_or_empty(const std::string &path)
{
    // There is no open check here: a stream that failed to open inserts no characters, so the
    // result is "", the same as for an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_bytes(const std::string &path, std::string_view bytes)
{
    // The single check after the write covers both a file that could not be opened and a write
    // that failed.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        std::abort();
}

std::vector<std::pair<std::string, std::optional<std::string>>> varnex_env(std::optional<std::string> cfg)
{
    // An empty optional means VARNEX is removed, following the RunOptions rule for environment
    // changes.
    return {{"VARNEX", std::move(cfg)}};
}

namespace {

// A private temporary file, removed at the end of the run.
struct TempFile {
    std::string path;
    // mkstemp creates the file with a unique name; the descriptor is closed at once because only
    // the path is handed to the spawn set-up, and the destructor deletes the file.
    TempFile()
    {
        char tmpl[] = "/tmp/varnex_runXXXXXX";
        int fd = mkstemp(tmpl);
        if (fd < 0)
            std::abort();
        close(fd);
        path = tmpl;
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// The spawn set-up of `options`; with a timeout the program runs under
// timeout(1), which `args` then starts with.
SpawnSetup setup_of(const RunOptions &options)
{
    // The built configuration goes first and the test's own changes follow it in the list, so that
    // a test can change or remove VARNEX.
    SpawnSetup setup;
    setup.dir = options.dir;
    setup.env = {{"VARNEX", varnex_cfg()}};
    setup.env.insert(setup.env.end(), options.env.begin(), options.env.end());
    return setup;
}

// The path and arguments that start `program`, under timeout(1) when asked.
std::vector<std::string> command(const std::string &program, const std::vector<std::string> &args,
                                 const RunOptions &options, std::string &path)
{
    std::vector<std::string> argv;
    // Under a timeout the command becomes, for example, "timeout 5 PROGRAM args...", started from
    // the fixed path /usr/bin/timeout.
    if (options.timeout > 0) {
        path = "/usr/bin/timeout";
        argv = {"timeout", std::to_string(options.timeout), program};
    } else {
        path = program;
        argv = {program};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

RunResult run_program(const std::string &program, const std::vector<std::string> &args,
                      const RunOptions &options)
{
    // All three files are made on every run, even though err is only read when split_err is set.
    TempFile in, out, err;
    write_bytes(in.path, options.input);
    SpawnSetup setup = setup_of(options);
    setup.input = in.path;
    setup.output = out.path;
    // Without split_err both streams go to one file and mix in the order they are written.
    setup.errors = options.split_err ? err.path : out.path;
    std::string path;
    std::vector<std::string> argv = command(program, args, options, path);
    RunResult r;
    int status = -1;
    // When proc_spawn returns nonzero, status stays -1, which RunResult defines as "could not
    // start"; the output file is still read and may then be empty.
    if (proc_spawn(path, argv, status, setup) == 0)
        r.status = status;
    r.out = slurp(out.path);
    if (options.split_err)
        r.err = slurp(err.path);
    return r;
}

std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string case_name(std::string_view words)
{
    std::string n;
    // A capital is due at the start and after every character that is not a letter or digit; other
    // characters are kept as given, so "a-b x2y" gives "ABX2y".
    bool up = true;
    for (char c : words) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            n += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            up = false;
        } else {
            up = true;
        }
    }
    return n;
}

void Background::signal(int sig) const
{
    // A pid of zero or less means the program never started or has already been reaped, so nothing
    // is sent; a negative pid makes kill reach the whole process group.
    if (pid > 0)
        kill(own_group ? -pid : pid, sig);
}

int Background::wait()
{
    if (pid <= 0)
        return -1;
    int status = proc_wait(pid);
    // Clearing pid makes a second wait return -1 and later signals do nothing, instead of acting
    // on a reaped and possibly reused pid.
    pid = -1;
    return status;
}

int Background::status_if_ended()
{
    if (pid <= 0)
        return -1;
    int raw = 0;
    // waitpid returns 0 while the child runs; any result other than the pid, an error included,
    // gives -2.
    if (waitpid(pid, &raw, WNOHANG) != pid)
        return -2;
    pid = -1;
    // This uses the same status convention as RunResult: the exit code, or 128 plus the signal
    // number.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

int Background::wait_at_most(int seconds)
{
    // The loop polls every 10 ms, so 3 seconds means 300 polls; a program that was never started
    // gives -1 on the first poll.
    for (int i = 0; i < seconds * 100; ++i) {
        int status = status_if_ended();
        if (status != -2)
            return status;
        usleep(10000);
    }
    // The kill and the wait that reaps it leave no zombie behind; the status of a killed program
    // is dropped and -1 returned.
    kill(own_group ? -pid : pid, SIGKILL);
    wait();
    return -1;
}

Background start_program(const std::string &program, const std::vector<std::string> &args,
                         const RunOptions &options, const std::string &output, bool own_group)
{
    SpawnSetup setup = setup_of(options);
    // A background program reads nothing and writes both of its streams into the one output file.
    setup.input = "/dev/null";
    setup.output = output;
    setup.errors = output;
    setup.own_group = own_group;
    std::string path;
    std::vector<std::string> argv = command(program, args, options, path);
    Background b;
    b.output = output;
    b.own_group = own_group;
    // proc_start's return becomes the pid, so a failed start leaves a pid that signal, wait and
    // status_if_ended treat as not running.
    b.pid = proc_start(path, argv, setup);
    return b;
}

int break_while_reading(Background &run, const std::string &fifo, std::string_view head,
                        std::string_view rest, int sig)
{
    // Opening the pipe waits until the program opens it to read.
    int w = open(fifo.c_str(), O_WRONLY);
    // If the pipe cannot be opened, nothing is written and only the program's end is awaited.
    if (w < 0)
        return run.wait();
    // A program that ended on the signal has closed the pipe: what cannot
    // be written any more is of no concern, and no reason to stop the test.
    void (*old)(int) = std::signal(SIGPIPE, SIG_IGN);
    // head goes in before the signal and rest after it, so the signal arrives while the program is
    // still reading the open pipe.
    ssize_t written = write(w, head.data(), head.size());
    run.signal(sig);
    written = write(w, rest.data(), rest.size());
    (void)written;
    close(w);
    // The earlier SIGPIPE handler is restored only after the pipe is closed.
    std::signal(SIGPIPE, old);
    return run.wait();
}

bool wait_for_process(const std::string &program, const std::string &dir)
{
    std::error_code ec;
    // Both paths are made canonical so they can equal the /proc symlink targets; on failure a path
    // is empty and no process matches.
    const std::filesystem::path exe = std::filesystem::canonical(program, ec);
    const std::filesystem::path cwd = std::filesystem::canonical(dir, ec);
    // 1000 rounds of 10 ms make the ten-second limit; /proc entries that are not processes fail
    // read_symlink into err and are skipped.
    for (int i = 0; i < 1000; ++i) {
        for (const auto &e : std::filesystem::directory_iterator("/proc", ec)) {
            std::error_code err;
            if (std::filesystem::read_symlink(e.path() / "exe", err) == exe &&
                std::filesystem::read_symlink(e.path() / "cwd", err) == cwd)
                return true;
        }
        usleep(10000);
    }
    return false;
}

bool wait_for_file(const std::string &path)
{
    // 200 waits of 50 ms make ten seconds; the final access call decides the result, so a file
    // that appears during the last sleep still counts.
    for (int i = 0; i < 200 && access(path.c_str(), F_OK) != 0; ++i)
        usleep(50000);
    return access(path.c_str(), F_OK) == 0;
}

bool wait_for_syscall(pid_t pid, long number)
{
    // The first word of the entry is the number of the call the process
    // sleeps in ("running" while it runs).
    const std::string entry = "/proc/" + std::to_string(pid) + "/syscall";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(entry);
        std::string first;
        // An entry that cannot be read means the process is gone or not visible, so the wait ends
        // at once with false.
        if (!(in >> first))
            return false;
        // The call number is compared as decimal text; "running" never matches any number.
        if (first == std::to_string(number))
            return true;
        usleep(10000);
    }
    return false;
}
