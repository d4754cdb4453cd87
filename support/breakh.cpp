// breakh.cpp: the break-handler stack, the fatal handler and the exit status
// (see breakh.h).
//
// A break signal only records that a break came: handlers run at the next
// safe point (break_poll), never inside the signal, so that they may print,
// close files and ask questions. A second break that arrives before the
// first was handled takes the signal's default action, so that a program
// busy far from any safe point can still be stopped. Fatal signals run the
// hook and the fatal handler on the signal and end the process with 255.
#include "support/breakh.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <unistd.h>
#include <vector>
#include "platform/files.h"
#include "platform/signals.h"
#include "support/msgchan.h"

namespace {

struct BreakState {
    std::vector<BreakHandler> stack; // pushed handlers; back() is the top
    bool armed = false;              // the head entry exists: signals caught
    BreakHook hook = nullptr;
    FatalHandler fatal = nullptr;
};

BreakState &state()
{
    static BreakState s;
    return s;
}

// Flags shared with the signal handlers.
volatile sig_atomic_t pending = 0;
volatile sig_atomic_t pushed = 0;  // handlers on the stack
volatile sig_atomic_t working = 0; // a handler or the hook is running
volatile sig_atomic_t fatal_running = 0;
volatile sig_atomic_t last_signal = 0; // the signal of the last break recorded

void break_signal_handler(int sig, siginfo_t *info, void *);

void arm_break_signals()
{
    signal_install_info_list(break_signals, break_signal_handler);
}

void disarm_break_signals()
{
    signal_install_list(break_signals, SIG_DFL);
}

// On a break signal: record it for break_poll. A parent passes a break on
// to the program it waits for, which may have had it already from the
// terminal or with its whole group: while a break waits, one from the
// parent is the same break, not a second one.
void break_signal_handler(int sig, siginfo_t *info, void *)
{
    if (working || (pending && signal_from_parent(info)))
        return;
    if (pushed == 0 || pending) {
        // Nothing left to handle it (or the first break is still waiting):
        // the default action applies from now on. A termination request is
        // acted on at once; an interrupt only from the next one on.
        disarm_break_signals();
        if (sig != SIGINT || pending) {
            temp_files_unlink();
            raise(sig);
        }
        return;
    }
    last_signal = sig;
    pending = 1;
}

// On an internal exception: hook, fatal handler, status 255.
void fatal_signal_handler(int)
{
    if (fatal_running)
        _exit(255);
    temp_files_unlink();
    fatal_running = 1;
    BreakState &s = state();
    if (s.hook && !working) {
        working = 1;
        s.hook();
    }
    if (s.fatal)
        s.fatal();
    _exit(255);
}

void fatal_terminate()
{
    fatal_signal_handler(0);
}

} // namespace

int push_break_handler(BreakHandler handler)
{
    BreakState &s = state();
    try {
        s.stack.push_back(handler);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    pushed = static_cast<sig_atomic_t>(s.stack.size());
    if (!s.armed) {
        s.armed = true;
        pending = 0;
    }
    arm_break_signals();
    return 0;
}

int pop_break_handler()
{
    BreakState &s = state();
    signal_install_list(break_signals, SIG_IGN);
    if (!s.stack.empty())
        s.stack.pop_back();
    pushed = static_cast<sig_atomic_t>(s.stack.size());
    if (s.stack.empty())
        disarm_break_signals();
    else
        arm_break_signals();
    return 0;
}

int set_break_hook(BreakHook hook)
{
    BreakState &s = state();
    if (!s.armed)
        push_break_handler(nullptr);
    s.hook = hook;
    return 0;
}

int clear_break_hook()
{
    state().hook = nullptr;
    return 0;
}

int set_fatal_handler(FatalHandler handler)
{
    state().fatal = handler;
    signal_install_list(fatal_signals, fatal_signal_handler);
    std::set_terminate(fatal_terminate);
    return 0;
}

int break_poll()
{
    if (!pending || working)
        return 0;
    BreakState &s = state();
    working = 1;
    pending = 0;
    if (s.hook)
        s.hook();
    BreakHandler handler = nullptr;
    if (!s.stack.empty()) {
        handler = s.stack.back();
        s.stack.pop_back();
        pushed = static_cast<sig_atomic_t>(s.stack.size());
    }
    int result = handler ? handler() : 0;
    working = 0;
    if (result < 0) {
        fflush(stdout);
        fprintf(stderr, "SIGIO: Abrupt Return [ %X ]\n", static_cast<unsigned>(result) & 0xFFFFu);
        exit_status(EXIT_ABORT);
    }
    return 1;
}

bool break_interrupted_read(std::FILE *fp)
{
    if (!std::ferror(fp) || errno != EINTR)
        return false;
    std::clearerr(fp);
    break_poll();
    return true;
}

const ReadBreaks &break_reads()
{
    static const ReadBreaks reads{break_interrupted_read, [] { break_poll(); }};
    return reads;
}

bool break_pending()
{
    return pending != 0;
}

int break_signal()
{
    return last_signal;
}

int break_stack_count()
{
    BreakState &s = state();
    return s.armed ? static_cast<int>(s.stack.size()) + 1 : 0;
}

int exit_status_of(int result)
{
    return result < 0 ? 255 : result == 0 ? 0 : 1;
}

// Noted temporaries go through the platform layer's exit-time removal.
void exit_status(int result)
{
    std::exit(exit_status_of(result));
}

void breakh_reset()
{
    BreakState &s = state();
    disarm_break_signals();
    s = BreakState{};
    pending = 0;
    pushed = 0;
    working = 0;
    last_signal = 0;
}

namespace {

// The texts of the abort lines, formatted when they are installed: the
// fatal handler runs on the signal and may only write them out.
char abort_module[32];
char exception_line[128];

// The abort line on the standard output and on the open logs of the run,
// which are then closed: a log keeps what was reported up to the break and
// says why it ends there.
int print_user_interrupt()
{
    char line[128];
    std::snprintf(line, sizeof line, "ERROR E%d-%s:  Process aborted by user interrupt.\n", 4454,
                  abort_module);
    std::fflush(stdout);
    std::fputs(line, stdout);
    std::fflush(stdout);
    const MsgChannelSet &set = msgchan_state();
    SteeringVector logs = static_cast<SteeringVector>((set.errlog ? CH_ERRLOG : 0) | (set.log ? CH_LOG : 0));
    if (logs) {
        fmsg_text(logs, line);
        close_msgchannel(logs);
    }
    temp_files_unlink();
    std::_Exit(1);
}

void print_internal_exception()
{
    ssize_t written = write(STDOUT_FILENO, exception_line, std::strlen(exception_line));
    (void)written;
    temp_files_unlink();
    _exit(1);
}

} // namespace

void push_abort_lines(const char *module)
{
    std::snprintf(abort_module, sizeof abort_module, "%s", module);
    std::snprintf(exception_line, sizeof exception_line,
                  "ERROR E%d-%s:  Process aborted -- internal exception occurred.\n", 4455, abort_module);
    push_break_handler(print_user_interrupt);
    set_fatal_handler(print_internal_exception);
}
