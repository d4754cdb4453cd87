// Tests of the process layer: starting programs, exit statuses, signals,
// the break rule, command lines with quoted names and the program search.
#include "platform/process.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scratch directory named with its final "/", as search directories are.
struct TempDir {
    ScratchDir scratch{"proctest"};
    std::string path = scratch.path + "/";
};

void write_file(const std::string &path, const std::string &text, mode_t mode)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

int run_sh(const std::string &script, int &status)
{
    return proc_spawn("/bin/sh", {"sh", "-c", script}, status);
}

// True when the process `pid` has ended (gone, or a zombie no one reaped
// yet).
bool process_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

// How many of the processes listed in the file `pids` still run once each
// was given a bounded while to end; every one of them is killed after.
int still_running(const std::string &pids)
{
    std::istringstream list(slurp_or_empty(pids));
    int left = 0;
    for (pid_t pid; list >> pid;) {
        for (int tries = 0; tries < 1000 && !process_ended(pid); ++tries)
            usleep(10 * 1000);
        left += !process_ended(pid);
        kill(pid, SIGKILL);
    }
    return left;
}

// Runs `script` through sh with a SIGTERM handler of the test's own in
// place; the script sends the parent a SIGTERM. Returns the script's
// status, the handler having got the break.
int run_sh_breaking(const std::string &script)
{
    static volatile sig_atomic_t got = 0;
    struct sigaction rec {
    }, old{};
    rec.sa_handler = [](int sig) { got = sig; };
    sigemptyset(&rec.sa_mask);
    sigaction(SIGTERM, &rec, &old);
    got = 0;
    int status = -1;
    EXPECT_EQ(run_sh(script, status), 0);
    EXPECT_EQ(got, SIGTERM);
    sigaction(SIGTERM, &old, nullptr);
    return status;
}

} // namespace

TEST(ProcSpawn, ExitStatusAndSignals)
{
    struct Case {
        const char *script;
        int status;
    } cases[] = {
        {"exit 0", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"kill -TERM $$", 128 + SIGTERM},
        {"kill -KILL $$", 128 + SIGKILL},
    };
    for (const Case &c : cases) {
        int status = -7;
        ASSERT_EQ(run_sh(c.script, status), 0) << c.script;
        EXPECT_EQ(status, c.status) << c.script;
    }
}

TEST(ProcSpawn, CannotStartGivesMinusOneAndErrno)
{
    TempDir dir;
    int status = 42;
    errno = 0;
    EXPECT_EQ(proc_spawn(dir.path + "missing", {"missing"}, status), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(status, 42);

    write_file(dir.path + "plain", "#!/bin/sh\nexit 0\n", 0644);
    errno = 0;
    EXPECT_EQ(proc_spawn(dir.path + "plain", {"plain"}, status), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST(ProcSpawn, EmptyArgumentsAreDroppedOthersKeptWhole)
{
    TempDir dir;
    std::string out = dir.path + "args";
    int status = -1;
    ASSERT_EQ(proc_spawn("/bin/sh",
                         {"sh", "-c", "for a; do printf '[%s]' \"$a\"; done > \"$0\"", out, "", "a b", "",
                          "$HOME;x", ""},
                         status),
              0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(out), "[a b][$HOME;x]");
}

// The set-up of a child: its directory, environment changes and streams;
// without one the child shares the parent's.
TEST(ProcSpawn, SetupGivesDirectoryEnvironmentAndStreams)
{
    TempDir dir;
    write_file(dir.path + "in", "from the file\n", 0644);
    setenv("PROCTEST_GONE", "x", 1);
    SpawnSetup setup;
    setup.dir = dir.path;
    setup.env = {{"PROCTEST_SET", "a b"}, {"PROCTEST_GONE", std::nullopt}};
    setup.input = dir.path + "in";
    setup.output = dir.path + "out";
    setup.errors = dir.path + "err";
    int status = -1;
    ASSERT_EQ(
        proc_spawn(
            "/bin/sh",
            {"sh", "-c", "pwd; echo \"[$PROCTEST_SET][${PROCTEST_GONE-unset}]\"; cat; echo oops >&2; exit 4"},
            status, setup),
        0);
    EXPECT_EQ(status, 4);
    std::string real_dir = dir.path.substr(0, dir.path.size() - 1);
    EXPECT_EQ(slurp(dir.path + "out"), real_dir + "\n[a b][unset]\nfrom the file\n");
    EXPECT_EQ(slurp(dir.path + "err"), "oops\n");
    EXPECT_STREQ(getenv("PROCTEST_GONE"), "x");

    setup.errors = setup.output;
    ASSERT_EQ(proc_spawn("/bin/sh", {"sh", "-c", "echo one; echo two >&2; echo three"}, status, setup), 0);
    EXPECT_EQ(slurp(dir.path + "out"), "one\ntwo\nthree\n");
    unsetenv("PROCTEST_GONE");

    setup.dir = dir.path + "nothere";
    errno = 0;
    EXPECT_EQ(proc_spawn("/bin/sh", {"sh", "-c", "exit 0"}, status, setup), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A program started without waiting runs in its own group when asked, and
// its end is collected later.
TEST(ProcStart, RunsInTheBackgroundUntilWaitedFor)
{
    TempDir dir;
    SpawnSetup setup;
    setup.own_group = true;
    pid_t pid = proc_start("/bin/sh", {"sh", "-c", "sleep 30"}, setup);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(getpgid(pid), pid);
    kill(-pid, SIGTERM);
    EXPECT_EQ(proc_wait(pid), 128 + SIGTERM);
    errno = 0;
    EXPECT_EQ(proc_start(dir.path + "missing", {"missing"}, SpawnSetup{}), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A break (Ctrl-C, SIGTERM, SIGHUP) that reaches the parent while the child
// runs is passed on to the child; the parent gets it once the child has
// ended, from its own handler, which is in place again afterwards. A
// break the parent ignores is neither passed on nor handed back. The
// break is sent once the child's program runs (a shell that gets a Ctrl-C
// while it starts a program waits for that program's end, and one that
// has not started yet misses the break, as it would from the terminal);
// the program would run far longer than the test, so that only the break
// passed on ends it, however long a loaded machine takes to pass it.
TEST(ProcSpawn, BreakWhileAChildRunsIsPassedOnAndThenTheParents)
{
    TempDir dir;
    static volatile sig_atomic_t got = 0;
    struct sigaction rec {
    }, old[3]{};
    rec.sa_handler = [](int sig) { got = sig; };
    sigemptyset(&rec.sa_mask);
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; ++i)
        sigaction(sigs[i], &rec, &old[i]);

    for (int sig : sigs) {
        SCOPED_TRACE(sig);
        std::string name = sig == SIGINT ? "INT" : sig == SIGTERM ? "TERM" : "HUP";
        got = 0;
        int status = -1;
        std::string running = "r=" + shell_quote(dir.path + name) +
                              "; (until [ \"$(cat \"/proc/$(cat \"$r\" 2>/dev/null)/comm\" 2>/dev/null)\" = sleep ]; "
                              "do sleep 0.01; done; kill -" +
                              name + " $PPID) & sh -c 'echo $$ > \"$1\"; exec sleep 30' x \"$r\"; exit 5";
        ASSERT_EQ(run_sh(running, status), 0);
        EXPECT_EQ(status, 128 + sig);
        EXPECT_EQ(got, sig);
        // A child that ignores the break ends as it will; the parent still
        // gets the break.
        got = 0;
        ASSERT_EQ(run_sh("trap '' " + name + "; kill -" + name + " $PPID; sleep 0.2; exit 5", status), 0);
        EXPECT_EQ(status, 5);
        EXPECT_EQ(got, sig);
        struct sigaction now {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, rec.sa_handler);
    }

    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGINT, &ign, nullptr);
    got = 0;
    int status = -1;
    ASSERT_EQ(run_sh("kill -INT $PPID; sleep 0.2; exit 5", status), 0);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(got, 0);
    for (int i = 0; i < 3; ++i)
        sigaction(sigs[i], &old[i], nullptr);
}

// A break sent to the parent reaches what the child's command line
// started too, as one from the terminal would: the programs below a shell
// that the break ends do not run on after it. A program that puts itself
// into a group of its own is left alone, as the terminal would leave it.
// The shell sends the break once every program has written its id, and
// waits for programs that would run far longer than the test.
TEST(ProcSpawn, ABreakReachesTheProgramsTheChildStarted)
{
    TempDir dir;
    std::string below = dir.path + "below", away = dir.path + "away";
    // The inner shell and its sleep are not the shell's last command, so
    // neither replaces the shell the break reaches first.
    std::string script = "(sleep 30 & echo $! >> '" + below + "'; wait) & echo $! >> '" + below +
                         "'; setsid sh -c 'echo $$ > " + shell_quote(away) + "; exec sleep 30' & " +
                         "until [ -s '" + away + "' ] && [ $(wc -l < '" + below +
                         "') -ge 2 ]; do sleep 0.01; done; kill -TERM $PPID; wait; exit 5";
    EXPECT_EQ(run_sh_breaking(script), 128 + SIGTERM);
    EXPECT_EQ(still_running(below), 0) << "a program below the child ran on";
    pid_t alone = std::atoi(slurp_or_empty(away).c_str());
    ASSERT_GT(alone, 0);
    EXPECT_FALSE(process_ended(alone)) << "a program of a group of its own was stopped";
    kill(alone, SIGKILL);
}

// A break passed on reaches the child before the programs below it: a
// shell that waits for one of them must not see it end and then exit as
// if no break had come. Many programs stand below the shell, the one it
// waits for first among them, so that the others' breaks hold the shell's
// back long enough for it to act on its program's end; the case is run
// several times.
TEST(ProcSpawn, APassedBreakReachesTheChildBeforeThoseBelowIt)
{
    TempDir dir;
    std::string pids = dir.path + "pids";
    std::string script = "sleep 30 & first=$!; echo $first > '" + pids +
                         "'; i=0; while [ $i -lt 40 ]; do sleep 30 & echo $! >> '" + pids +
                         "'; i=$((i + 1)); done; kill -TERM $PPID; wait $first; exit 5";
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(run_sh_breaking(script), 128 + SIGTERM);
        EXPECT_EQ(still_running(pids), 0) << "programs below the child ran on";
    }
}

TEST(ProcSystem, StatusAndQuotedNames)
{
    EXPECT_EQ(proc_system("exit 7"), 7);
    EXPECT_EQ(proc_system("true"), 0);
    EXPECT_EQ(proc_system("kill -TERM $$"), 128 + SIGTERM);

    TempDir dir;
    const char *names[] = {"plain", "with blank", "it's",        "a;touch pwned", "$(touch pwned)",
                           "`x`",   "-n",         "back\\slash", "\"q\"",         "*"};
    for (const char *name : names) {
        std::string out = dir.path + "out";
        std::string line = "printf '%s' " + shell_quote(name) + " > " + shell_quote(out);
        ASSERT_EQ(proc_system(line), 0) << name;
        EXPECT_EQ(slurp(out), name);
    }
    EXPECT_NE(access((dir.path + "pwned").c_str(), F_OK), 0);
    EXPECT_NE(access("pwned", F_OK), 0);
}

TEST(FindProgram, SearchesOnlyTheGivenDirectories)
{
    TempDir a, b;
    write_file(a.path + "alpha", "", 0755);
    write_file(b.path + "alpha", "", 0755);
    write_file(b.path + "Beta", "", 0755);
    mkdir((a.path + "gamma").c_str(), 0755);
    write_file(b.path + "gamma", "", 0755);

    struct Case {
        const char *name;
        std::string want;
    } cases[] = {
        {"alpha", a.path + "alpha"},     // first directory wins
        {"alpha.exe", a.path + "alpha"}, // the ".exe" is dropped
        {"ALPHA.EXE", a.path + "alpha"}, // any case
        {"beta", b.path + "Beta"},       // case-insensitive match
        {"gamma", b.path + "gamma"},     // a directory is no program
        {"delta", ""},
        {".exe", ""},
    };
    for (const Case &c : cases) {
        std::string out = "junk";
        EXPECT_EQ(find_program({a.path, b.path}, c.name, out), !c.want.empty()) << c.name;
        EXPECT_EQ(out, c.want) << c.name;
    }
}

TEST(FindProgram, NeverLooksInTheCurrentDirectory)
{
    TempDir dir;
    write_file(dir.path + "tool", "", 0755);
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    std::string out;
    EXPECT_FALSE(find_program({}, "tool", out));
    EXPECT_FALSE(find_program({"/nonexistent/"}, "tool", out));
    EXPECT_TRUE(find_program({"/nonexistent/", dir.path}, "tool.exe", out));
    EXPECT_EQ(out, dir.path + "tool");
    EXPECT_TRUE(find_program({}, dir.path + "tool", out));
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(ProgramBaseName, DropsOnlyAFinalExe)
{
    EXPECT_EQ(program_base_name("brisel.exe"), "brisel");
    EXPECT_EQ(program_base_name("brisel.EXE"), "brisel");
    EXPECT_EQ(program_base_name("brisel"), "brisel");
    EXPECT_EQ(program_base_name("a.exe.x"), "a.exe.x");
    EXPECT_EQ(program_base_name("dir/.exe"), "dir/.exe");
}
