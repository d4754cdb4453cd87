// breakh.h: the break-handler stack, the fatal handler and the exit status.
//
// A program that must clean up on a break (Ctrl-C, or SIGTERM / SIGHUP)
// pushes a handler. The signal itself only records the break; the top
// handler is popped and called at the next safe point: break_poll(), which
// message output, the yes/no question and long loops call. An internal
// exception (SIGFPE, SIGSEGV, SIGBUS, SIGABRT or an uncaught C++ exception)
// runs the fatal handler and ends the process with status 255. The fatal
// handler runs on the signal: it may only do async-signal-safe work
// (write, unlink, _exit).
#pragma once
#include <cstdint>
#include <cstdio>

// A break handler: a negative result asks for the program to be aborted.
using BreakHandler = int (*)();
using BreakHook = void (*)();
using FatalHandler = void (*)();

inline constexpr int EXIT_ABORT = -1; // exit_status turns it into 255

// Puts `handler` on top of the stack (the first push catches the break
// signals). Returns 0; out of memory leaves the stack unchanged.
int push_break_handler(BreakHandler handler);

// Removes the top handler without calling it. Returns 0.
int pop_break_handler();

// Sets or clears the hook called first on every break and fatal signal.
int set_break_hook(BreakHook hook);
int clear_break_hook();

// Stores the fatal handler and catches the internal-exception signals and
// uncaught C++ exceptions.
int set_fatal_handler(FatalHandler handler);

// Handles a pending break: pops the top handler and calls it. A negative
// result prints "SIGIO: Abrupt Return [ %X ]" on the standard error and
// ends the process with 255. Returns 1 when a break was handled, else 0.
int break_poll();

// For a reader whose read of `fp` gave EOF: true when the read did not
// end the input but was cut short by a signal. The stream's error is then
// cleared and a pending break handled, so that the reader reads on (or the
// program ends on the break) and never takes the input as ending early.
bool break_interrupted_read(std::FILE *fp);

// The break handling of a reader whose input may never end (a pipe, a
// device), for read_bounded_line: a break is handled where a read waits, as
// each line begins and within a line that never ends.
struct ReadBreaks;
const ReadBreaks &break_reads();

// True while a break has been received and not yet handled.
bool break_pending();

// The signal of the last break received (SIGINT, SIGTERM or SIGHUP), 0
// before the first: a handler tells a user's Ctrl-C from a request to end
// the program or a terminal that went away.
int break_signal();

// Entries on the stack, head included (0 before the first push).
int break_stack_count();

// The abort lines of the compilers and the design database viewer: pushes
// a break handler that prints "ERROR E4454-MODULE:  Process aborted by user
// interrupt." (on the standard output and on the open error log and log,
// which it closes) and installs a fatal handler that prints "ERROR
// E4455-MODULE:  Process aborted -- internal exception occurred." on the
// standard output; both end the process with status 1.
void push_abort_lines(const char *module);

// Ends the process: 255 for a negative result, 0 for 0, 1 for a positive one.
[[noreturn]] void exit_status(int result);

// The exit status exit_status would give.
int exit_status_of(int result);

// Returns the module to its first state (tests).
void breakh_reset();
