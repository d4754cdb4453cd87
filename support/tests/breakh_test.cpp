// Tests of the break-handler stack, the fatal handler and the exit status.
// Each case runs in a child process, since it changes signal handling or
// ends the process.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include "fixtures.h"
#include "platform/files.h"
#include "support/breakh.h"
#include "support/msgchan.h"

namespace {

// The order in which handlers ran, as digits, written on a pipe.
int trace_fd = -1;
void trace(char c)
{
    if (write(trace_fd, &c, 1) != 1)
        _exit(99);
}
int handler1()
{
    trace('1');
    return 0;
}
int handler2()
{
    trace('2');
    return 0;
}
int handler_abort()
{
    trace('a');
    return -2;
}
void hook()
{
    trace('h');
}
void fatal()
{
    trace('f');
}

// An exception that nothing catches: it leaves a function that may not
// throw, as one leaves main, and ends in std::terminate.
void thrower()
{
    throw std::runtime_error("uncaught");
}
void no_catch() noexcept
{
    thrower();
}

struct Child {
    int status;
    std::string trace, err;
};

// Runs `fn` in a child with a trace pipe and its standard error captured.
template <typename F> Child run(F fn)
{
    int tp[2], ep[2];
    if (pipe(tp) != 0 || pipe(ep) != 0)
        abort();
    int status = in_child([&] {
        close(tp[0]);
        close(ep[0]);
        trace_fd = tp[1];
        dup2(ep[1], 2);
        breakh_reset();
        fn();
    });
    close(tp[1]);
    close(ep[1]);
    auto drain = [](int fd) {
        std::string s;
        char buf[256];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            s.append(buf, static_cast<std::size_t>(n));
        close(fd);
        return s;
    };
    Child c{status, drain(tp[0]), ""};
    c.err = drain(ep[0]);
    return c;
}

TEST(BreakHandler, StackOrder)
{
    Child c = run([] {
        push_break_handler(handler1);
        push_break_handler(handler2);
        if (break_stack_count() != 3)
            _exit(3);
        raise(SIGINT);
        if (!break_pending())
            _exit(4);
        break_poll();
        trace('.');
        raise(SIGINT);
        break_poll();
        trace('.');
        // Nothing pushed any more: this break only restores the default.
        raise(SIGINT);
        break_poll();
        trace('.');
        raise(SIGINT);
        _exit(5);
    });
    EXPECT_EQ(c.trace, "2.1..");
    EXPECT_EQ(c.status, 128 + SIGINT);
}

TEST(BreakHandler, NegativeResultAborts)
{
    Child c = run([] {
        push_break_handler(handler_abort);
        raise(SIGINT);
        break_poll();
        _exit(0);
    });
    EXPECT_EQ(c.trace, "a");
    EXPECT_EQ(c.err, "SIGIO: Abrupt Return [ FFFE ]\n");
    EXPECT_EQ(c.status, 255);
}

TEST(BreakHandler, HookTerminationAndMessages)
{
    // SIGTERM and SIGHUP are breaks; a message call is a safe point.
    Child c = run([] {
        push_break_handler(handler1);
        push_break_handler(handler2);
        set_break_hook(hook);
        raise(SIGTERM);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        fmsg(CH_SCREEN, "text\n");
        raise(SIGHUP);
        break_poll();
        clear_break_hook();
        trace('.');
        // No handler left: a termination request ends the process at once.
        raise(SIGTERM);
        _exit(6);
    });
    EXPECT_EQ(c.trace, "h2h1.");
    EXPECT_EQ(c.status, 128 + SIGTERM);
}

// A handler learns which signal the break came by: Ctrl-C, a request to
// end, or a terminal that went away.
int handler_signal()
{
    int sig = break_signal();
    trace(sig == SIGINT ? 'i' : sig == SIGTERM ? 't' : sig == SIGHUP ? 'h' : '?');
    push_break_handler(handler_signal);
    return 0;
}

TEST(BreakHandler, HandlerKnowsTheSignal)
{
    Child c = run([] {
        if (break_signal() != 0)
            _exit(3);
        push_break_handler(handler_signal);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            raise(sig);
            break_poll();
        }
        _exit(7);
    });
    EXPECT_EQ(c.trace, "tih");
    EXPECT_EQ(c.status, 7);
}

TEST(BreakHandler, SecondBreakBeforeSafePointStops)
{
    Child c = run([] {
        push_break_handler(handler1);
        raise(SIGINT);
        raise(SIGINT);
        _exit(7);
    });
    EXPECT_EQ(c.trace, "");
    EXPECT_EQ(c.status, 128 + SIGINT);
}

// A parent passes a break on to the program it waits for, which may have
// had it already: while that break waits, the one from the parent is the
// same break, not a second one that stops the program.
TEST(BreakHandler, BreakPassedOnByTheParentCountsOnce)
{
    Child c = run([] {
        // `ready`: the child has its break; `sent`: the parent's break is
        // on its way, and has come by the time the child reads the byte.
        int ready[2], sent[2];
        if (pipe(ready) != 0 || pipe(sent) != 0)
            _exit(98);
        pid_t pid = fork();
        if (pid == 0) {
            push_break_handler(handler1);
            raise(SIGINT);
            char x = 'r';
            if (write(ready[1], &x, 1) != 1)
                _exit(97);
            ssize_t n;
            while ((n = read(sent[0], &x, 1)) < 0 && errno == EINTR) {
            }
            if (n != 1)
                _exit(95);
            break_poll();
            _exit(7);
        }
        char x = 0;
        if (read(ready[0], &x, 1) != 1)
            _exit(96);
        kill(pid, SIGINT);
        if (write(sent[1], &x, 1) != 1)
            _exit(94);
        int raw = 0;
        waitpid(pid, &raw, 0);
        _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
    });
    EXPECT_EQ(c.trace, "1");
    EXPECT_EQ(c.status, 7);
}

TEST(BreakHandler, PopAndHookWithoutPush)
{
    Child c = run([] {
        push_break_handler(handler1);
        push_break_handler(handler2);
        pop_break_handler();
        raise(SIGINT);
        break_poll();
        trace('.');
        breakh_reset();
        set_break_hook(hook); // catches the break with an empty handler
        raise(SIGINT);
        break_poll();
        _exit(8);
    });
    EXPECT_EQ(c.trace, "1.h");
    EXPECT_EQ(c.status, 8);
}

TEST(FatalHandler, SignalsAndExceptions)
{
    for (int sig : {SIGFPE, SIGSEGV, SIGBUS, SIGABRT}) {
        Child c = run([sig] {
            set_fatal_handler(fatal);
            set_break_hook(hook);
            raise(sig);
            _exit(9);
        });
        EXPECT_EQ(c.trace, "hf") << sig;
        EXPECT_EQ(c.status, 255) << sig;
    }
    Child c = run([] {
        set_fatal_handler(fatal);
        no_catch();
    });
    EXPECT_EQ(c.trace, "f");
    EXPECT_EQ(c.status, 255);
}

// The abort lines end the run at once; the outputs being written leave no
// temporary behind, and the files they were to replace stay as they were.
TEST(AbortLines, DropTheOutputsBeingWritten)
{
    ScratchDir dir;
    std::string kept = dir.write("kept.txt", "old\n");
    for (int sig : {SIGINT, SIGSEGV}) {
        Child c = run([&] {
            push_abort_lines("TEST");
            ReplaceFile out(kept);
            ReplaceFile other(dir.file("new.txt"));
            std::fputs("half of it", out.stream());
            std::fputs("half of it", other.stream());
            raise(sig);
            break_poll();
            _exit(9);
        });
        EXPECT_EQ(c.status, 1) << sig;
        EXPECT_EQ(dir.listing(), "kept.txt\n") << sig;
        EXPECT_EQ(slurp(kept), "old\n") << sig;
    }
}

TEST(ExitStatus, Mapping)
{
    EXPECT_EQ(exit_status_of(-5), 255);
    EXPECT_EQ(exit_status_of(7), 1);
    EXPECT_EQ(exit_status_of(0), 0);
    EXPECT_EQ(in_child([] { exit_status(-1); }), 255);
    EXPECT_EQ(in_child([] { exit_status(3); }), 1);
    EXPECT_EQ(in_child([] { exit_status(0); }), 0);
}

} // namespace
