// process.cpp: starting programs and command lines, and finding programs on
// the caller's search directories (see process.h).
#include "platform/process.h"
#include "platform/ascii.h"
#include "platform/files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// While a child runs, the parent ignores Ctrl-\ and passes every break
// (Ctrl-C, SIGTERM, SIGHUP) on to the child. A break that the terminal sent
// reached the child already, with every process of the terminal's
// foreground group; one that a process sent may have been meant for the
// parent alone, and is sent to the child and the processes below it in its
// group too (a program that gets the same break twice, once from its
// parent, counts it once). The parent takes the breaks blocked, while it
// waits. When the child has ended, the parent gets the break itself, for
// its own handler to act on, so that the child is stopped before the parent
// acts and the parent's clean-up runs.
constexpr int kPassedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The Ctrl-\ disposition and the signal mask saved around one child, and
// the last break that came while it ran.
struct BreakGuard {
    struct sigaction quit;
    sigset_t mask;
    int seen = 0;
};

// The passed signals as a set.
sigset_t passed_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kPassedSignals)
        sigaddset(&set, sig);
    return set;
}

// Blocks the breaks and ignores Ctrl-\; `defaults` receives the signals
// the child starts at their default dispositions: those the parent did not
// ignore.
void take_breaks(BreakGuard &guard, sigset_t &defaults)
{
    sigset_t block = passed_set();
    sigprocmask(SIG_BLOCK, &block, &guard.mask);
    sigemptyset(&defaults);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGQUIT, &ign, &guard.quit);
    if (guard.quit.sa_handler != SIG_IGN)
        sigaddset(&defaults, SIGQUIT);
    for (int sig : kPassedSignals) {
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        if (now.sa_handler != SIG_IGN)
            sigaddset(&defaults, sig);
    }
    guard.seen = 0;
}

// Puts Ctrl-\ and the mask back, handing a break that came while the child
// ran to the parent's own disposition.
void give_breaks_back(const BreakGuard &guard)
{
    sigaction(SIGQUIT, &guard.quit, nullptr);
    if (guard.seen)
        raise(guard.seen);
    sigprocmask(SIG_SETMASK, &guard.mask, nullptr);
}

// A child's end as an exit status: the exit code, or 128 + the signal that
// ended it.
int exit_status_of(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return 128;
}

// The processes below `root` (its children, theirs, ...) that are in its
// process group, as /proc lists them: those a break from the terminal would
// reach with it.
std::vector<pid_t> group_below(pid_t root)
{
    std::vector<pid_t> found;
    pid_t group = getpgid(root);
    DIR *proc = group < 0 ? nullptr : opendir("/proc");
    if (!proc)
        return found;
    struct Entry {
        pid_t pid, parent, group;
    };
    std::vector<Entry> all;
    while (dirent *e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        std::string path = std::string("/proc/") + e->d_name + "/stat";
        FILE *fp = std::fopen(path.c_str(), "r");
        if (!fp)
            continue;
        char line[512];
        bool got = std::fgets(line, sizeof line, fp) != nullptr;
        std::fclose(fp);
        // pid (name) state parent group ...; the name may hold blanks and ")".
        const char *close = got ? std::strrchr(line, ')') : nullptr;
        char state;
        int parent, pgrp;
        if (close && std::sscanf(close + 1, " %c %d %d", &state, &parent, &pgrp) == 3)
            all.push_back(Entry{static_cast<pid_t>(std::atoi(e->d_name)), parent, pgrp});
    }
    closedir(proc);
    std::vector<pid_t> parents{root};
    for (size_t at = 0; at < parents.size(); ++at)
        for (const Entry &p : all)
            if (p.parent == parents[at] && p.pid != root) {
                parents.push_back(p.pid);
                if (p.group == group)
                    found.push_back(p.pid);
            }
    return found;
}

// Passes a break that a process sent to the parent on to the child and to
// the processes below it in its group, as a break from the terminal reaches
// all of them: a command line's shell that the break ends would otherwise
// leave the programs it started running on their own. Those below are found
// while the child still stands above them. The child gets the break first:
// a shell that saw a program of its own end by a break sent there first
// could carry on and exit before its own break came, as if it had none.
void pass_to_child(pid_t child, bool own_group, int sig)
{
    if (own_group) {
        kill(-child, sig);
        return;
    }
    std::vector<pid_t> below = group_below(child);
    kill(child, sig);
    for (pid_t p : below)
        kill(p, sig);
}

// Milliseconds since `since` on the monotonic clock.
long elapsed_ms(const struct timespec &since)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// Kills a child that is still running `grace_ms` after the first break
// (`broke`), once; -1 never.
void kill_after_grace(pid_t pid, bool own_group, int grace_ms, const struct timespec &broke, bool &killed)
{
    if (grace_ms < 0 || killed || elapsed_ms(broke) < grace_ms)
        return;
    pass_to_child(pid, own_group, SIGKILL);
    killed = true;
}

// Waits for `pid` with the breaks in `breaks` blocked, taking them as they
// come: each is the break seen, and one that a process sent (not the
// terminal, which reached the child already) is passed on. With a grace
// of `grace_ms` the child is killed when it runs on that long after the
// first break.
int wait_passing_breaks(pid_t pid, bool own_group, const sigset_t &breaks, int &seen, int grace_ms)
{
    struct timespec broke = {0, 0};
    bool killed = false;
    sigset_t wait_for = breaks;
    sigaddset(&wait_for, SIGCHLD);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &wait_for, &before);
    int raw = 0;
    int status = -2;
    while (status == -2) {
        pid_t r = waitpid(pid, &raw, WNOHANG);
        if (r == pid) {
            status = exit_status_of(raw);
            break;
        }
        if (r < 0 && errno != EINTR) {
            status = -1;
            break;
        }
        // The end of the child comes as SIGCHLD; the timeout covers a
        // parent that lets its children go unwaited for.
        siginfo_t info;
        struct timespec tick = {0, 200 * 1000 * 1000};
        int sig = sigtimedwait(&wait_for, &info, &tick);
        if (sig > 0 && sig != SIGCHLD) {
            if (!seen)
                clock_gettime(CLOCK_MONOTONIC, &broke);
            seen = sig;
            if (info.si_code != SI_KERNEL)
                pass_to_child(pid, own_group, sig);
        }
        if (seen)
            kill_after_grace(pid, own_group, grace_ms, broke, killed);
    }
    int saved = errno;
    if (!sigismember(&before, SIGCHLD)) {
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        sigprocmask(SIG_UNBLOCK, &chld, nullptr);
    }
    errno = saved;
    return status;
}

// Waits for `pid` and turns its end into an exit status (exit_status_of).
// -1 when the wait itself fails.
int wait_child(pid_t pid)
{
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return exit_status_of(raw);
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
pid_t start_child(const char *path, char *const argv[], const SpawnSetup &setup, const sigset_t &defaults,
                  const sigset_t *mask = nullptr)
{
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (mask) {
        posix_spawnattr_setsigmask(&attr, mask);
        flags |= POSIX_SPAWN_SETSIGMASK;
    }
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

// Starts `path` with `argv` and waits, passing breaks on as above; the
// child starts with the break signals at their defaults (unless the parent
// ignored them when it started) and with the parent's signal mask.
// Returns the child's status as wait_child, or -1 with errno when it
// cannot be started.
int spawn_and_wait(const char *path, char *const argv[], const SpawnSetup &setup = {})
{
    std::fflush(nullptr);
    BreakGuard guard;
    sigset_t defaults;
    take_breaks(guard, defaults);
    pid_t pid = start_child(path, argv, setup, defaults, &guard.mask);
    int status = -1;
    int saved_errno = errno;
    if (pid >= 0) {
        // The breaks the parent catches and did not block are taken while
        // it waits; the others stay as they were.
        sigset_t breaks;
        sigemptyset(&breaks);
        for (int sig : kPassedSignals)
            if (sigismember(&defaults, sig) && !sigismember(&guard.mask, sig))
                sigaddset(&breaks, sig);
        status = wait_passing_breaks(pid, setup.own_group, breaks, guard.seen, setup.break_grace_ms);
        saved_errno = errno;
    }
    give_breaks_back(guard);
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
    sigset_t defaults = passed_set();
    sigaddset(&defaults, SIGQUIT);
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
    if (n > 4 && cmp_nocase(name.c_str() + n - 4, ".exe") == 0 && name[n - 5] != '/')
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
