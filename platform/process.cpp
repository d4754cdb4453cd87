// process.cpp: starting programs and command lines, and finding programs on
// the caller's search directories (see process.h).
#include "platform/process.h"
#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// The keyboard signals the parent ignores while a child runs.
constexpr int kBreakSignals[] = {SIGINT, SIGQUIT};
constexpr int kBreakCount = sizeof kBreakSignals / sizeof kBreakSignals[0];

// Dispositions of the break signals saved around one child.
struct BreakGuard {
    struct sigaction saved[kBreakCount];
};

// Ignores the break signals, remembering what they were.
void ignore_breaks(BreakGuard &guard)
{
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    for (int i = 0; i < kBreakCount; ++i)
        sigaction(kBreakSignals[i], &ign, &guard.saved[i]);
}

// Puts the saved dispositions back.
void restore_breaks(const BreakGuard &guard)
{
    for (int i = 0; i < kBreakCount; ++i)
        sigaction(kBreakSignals[i], &guard.saved[i], nullptr);
}

// Waits for `pid` and turns its end into an exit status: the exit code, or
// 128 + the signal that ended it. -1 when the wait itself fails.
int wait_child(pid_t pid)
{
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return 128;
}

// Starts `path` with `argv` with the break signals ignored in the parent;
// the child gets them back as the parent had them before (default, unless
// they were already ignored when the parent started). Returns the child's
// status as wait_child, or -1 with errno when it cannot be started.
int spawn_and_wait(const char *path, char *const argv[])
{
    std::fflush(nullptr);
    BreakGuard guard;
    ignore_breaks(guard);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int i = 0; i < kBreakCount; ++i) {
        if (guard.saved[i].sa_handler != SIG_IGN)
            sigaddset(&defaults, kBreakSignals[i]);
    }
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, path, nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    int status = -1;
    int saved_errno = rc;
    if (rc == 0) {
        status = wait_child(pid);
        saved_errno = errno;
    }
    restore_breaks(guard);
    if (status < 0)
        errno = saved_errno;
    return status;
}

// True when `path` names an existing file that is not a directory.
bool is_program_file(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

// Builds the argument vector without its empty entries and starts the
// program (see process.h).
int proc_spawn(const std::string &path, const std::vector<std::string> &args, int &exit_status)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(args.empty() ? path.c_str() : args[0].c_str()));
    for (size_t i = 1; i < args.size(); ++i) {
        if (!args[i].empty())
            argv.push_back(const_cast<char *>(args[i].c_str()));
    }
    argv.push_back(nullptr);
    int status = spawn_and_wait(path.c_str(), argv.data());
    if (status < 0)
        return -1;
    exit_status = status;
    return 0;
}

// Runs a command line through the command processor (see process.h).
int proc_system(const std::string &command_line)
{
    char sh[] = "sh";
    char dash_c[] = "-c";
    char *argv[] = {sh, dash_c, const_cast<char *>(command_line.c_str()), nullptr};
    return spawn_and_wait("/bin/sh", argv);
}

// Single quotes around the text; each single quote inside becomes '\''.
std::string shell_quote(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += "'";
    return out;
}

// Drops a final ".exe" whatever its case.
std::string program_base_name(const std::string &name)
{
    size_t n = name.size();
    if (n > 4 && strcasecmp(name.c_str() + n - 4, ".exe") == 0 && name[n - 5] != '/')
        return name.substr(0, n - 4);
    return name;
}

// Tries each directory: exact name first, then any case (see process.h).
bool find_program(const std::vector<std::string> &dirs, const std::string &name, std::string &out)
{
    out.clear();
    std::string base = program_base_name(name);
    if (base.empty())
        return false;
    if (base[0] == '/') {
        if (!is_program_file(base))
            return false;
        out = base;
        return true;
    }
    for (const std::string &dir : dirs) {
        if (dir.empty())
            continue;
        std::string found = find_existing(dir + base);
        if (!found.empty() && is_program_file(found)) {
            out = found;
            return true;
        }
    }
    return false;
}
