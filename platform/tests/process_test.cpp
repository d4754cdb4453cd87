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
// break the parent ignores is neither passed on nor handed back.
TEST(ProcSpawn, BreakWhileAChildRunsIsPassedOnAndThenTheParents)
{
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
        ASSERT_EQ(run_sh("kill -" + name + " $PPID; sleep 2; exit 5", status), 0);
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
TEST(ProcSpawn, ABreakReachesTheProgramsTheChildStarted)
{
    static volatile sig_atomic_t got = 0;
    struct sigaction rec {
    }, old{};
    rec.sa_handler = [](int sig) { got = sig; };
    sigemptyset(&rec.sa_mask);
    sigaction(SIGTERM, &rec, &old);
    TempDir dir;
    std::string late = dir.path + "late", away = dir.path + "away";
    // The inner shell and its sleep are not the shell's last command, so
    // neither replaces the shell the break reaches first.
    std::string script = "(sleep 1; touch '" + late + "') & setsid sh -c 'sleep 1; touch " + away +
                         "' & sleep 0.2; kill -TERM $PPID; wait; exit 5";
    int status = -1;
    ASSERT_EQ(run_sh(script, status), 0);
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(got, SIGTERM);
    usleep(1500 * 1000);
    EXPECT_NE(access(late.c_str(), F_OK), 0) << "a program below the child ran on";
    EXPECT_EQ(access(away.c_str(), F_OK), 0) << "a program of a group of its own was stopped";
    sigaction(SIGTERM, &old, nullptr);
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
