// process.cpp: starting programs and command lines, and finding programs on
// the caller's search directories (see process.h).
#include "platform/process.h"
#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

// The environment of a child: the parent's with `changes` applied in order.
std::vector<std::string> child_environment(const SpawnSetup &setup)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto &[name, value] : setup.env) {
        std::string prefix = name + "=";
        std::erase_if(env, [&](const std::string &v) { return v.starts_with(prefix); });
        if (value)
            env.push_back(prefix + *value);
    }
    return env;
}

// Starts `path` with `argv` as `setup` says; the break signals in
// `defaults` start at their default dispositions. Returns the child's id,
// or -1 with errno.
pid_t start_child(const char *path, char *const argv[], const SpawnSetup &setup, const sigset_t &defaults)
{
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (setup.own_group) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!setup.dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, setup.dir.c_str());
    if (!setup.input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, setup.input.c_str(), O_RDONLY, 0);
    constexpr int out_flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (!setup.output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, setup.output.c_str(), out_flags, 0644);
    if (!setup.errors.empty() && setup.errors == setup.output)
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    else if (!setup.errors.empty())
        posix_spawn_file_actions_addopen(&actions, 2, setup.errors.c_str(), out_flags, 0644);

    std::vector<std::string> env = child_environment(setup);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, path, &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// Starts `path` with `argv` with the break signals ignored in the parent;
// the child gets them back as the parent had them before (default, unless
// they were already ignored when the parent started). Returns the child's
// status as wait_child, or -1 with errno when it cannot be started.
int spawn_and_wait(const char *path, char *const argv[], const SpawnSetup &setup = {})
{
    std::fflush(nullptr);
    BreakGuard guard;
    ignore_breaks(guard);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int i = 0; i < kBreakCount; ++i) {
        if (guard.saved[i].sa_handler != SIG_IGN)
            sigaddset(&defaults, kBreakSignals[i]);
    }
    pid_t pid = start_child(path, argv, setup, defaults);
    int status = -1;
    int saved_errno = errno;
    if (pid >= 0) {
        status = wait_child(pid);
        saved_errno = errno;
    }
    restore_breaks(guard);
    if (status < 0)
        errno = saved_errno;
    return status;
}

// The argument vector of a child: args[0] (or the path), then the
// arguments that are not empty. The pointers live as long as `args`.
std::vector<char *> child_argv(const std::string &path, const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(args.empty() ? path.c_str() : args[0].c_str()));
    for (size_t i = 1; i < args.size(); ++i) {
        if (!args[i].empty())
            argv.push_back(const_cast<char *>(args[i].c_str()));
    }
    argv.push_back(nullptr);
    return argv;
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
    return proc_spawn(path, args, exit_status, SpawnSetup{});
}

int proc_spawn(const std::string &path, const std::vector<std::string> &args, int &exit_status,
               const SpawnSetup &setup)
{
    std::vector<char *> argv = child_argv(path, args);
    int status = spawn_and_wait(path.c_str(), argv.data(), setup);
    if (status < 0)
        return -1;
    exit_status = status;
    return 0;
}

pid_t proc_start(const std::string &path, const std::vector<std::string> &args, const SpawnSetup &setup)
{
    std::fflush(nullptr);
    std::vector<char *> argv = child_argv(path, args);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kBreakSignals)
        sigaddset(&defaults, sig);
    return start_child(path.c_str(), argv.data(), setup, defaults);
}

int proc_wait(pid_t pid)
{
    return wait_child(pid);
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
