// Tests of the console layer without a terminal: keys come from the
// standard input as bytes and its end is reported, never waited on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include "platform/console.h"
#include "platform/signals.h"

namespace {

TEST(Console, KeysFromPipe)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p[1]);
        dup2(p[0], 0);
        if (console_is_tty())
            _exit(10);
        if (console_getkey() != 'y' || console_getkey() != 0 || console_getkey() != 0xE9)
            _exit(11);
        _exit(console_getkey() == -1 ? 0 : 12);
    }
    close(p[0]);
    ASSERT_EQ(write(p[1], "y\0\xe9", 3), 3);
    close(p[1]);
    int st;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

volatile sig_atomic_t got = 0;
void on_signal(int sig)
{
    got = sig;
}

TEST(Signals, InstallAndSafeWrite)
{
    pid_t pid = fork();
    if (pid == 0) {
        signal_install_list(break_signals, on_signal);
        raise(SIGHUP);
        if (got != SIGHUP)
            _exit(1);
        // An interrupted console read reports the interruption.
        int p[2];
        if (pipe(p) != 0)
            _exit(2);
        dup2(p[0], 0);
        alarm(1);
        signal_install(SIGALRM, on_signal);
        int key = console_getkey();
        if (key != -2)
            _exit(3);
        signal_safe_write(1, "");
        _exit(0);
    }
    int st;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(fatal_signals[0], SIGFPE);
}

// A signal that came while it was blocked, before the wait began, ends the
// wait as soon as the wait lets it through.
TEST(Console, MaskedWaitSeesASignalThatCameBefore)
{
    pid_t pid = fork();
    if (pid == 0) {
        int p[2];
        if (pipe(p) != 0)
            _exit(1);
        dup2(p[0], 0);
        signal_install(SIGUSR1, on_signal);
        sigset_t usr1, outside;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, &outside);
        raise(SIGUSR1);
        if (console_getkey_masked(outside) != -2 || got != SIGUSR1)
            _exit(2);
        if (write(p[1], "k", 1) != 1 || console_getkey_masked(outside) != 'k')
            _exit(3);
        _exit(0);
    }
    int st;
    waitpid(pid, &st, 0);
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

} // namespace
