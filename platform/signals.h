// signals.h: signals on Linux.
//
// The break is SIGINT, SIGTERM or SIGHUP; an internal exception is SIGFPE,
// SIGSEGV, SIGBUS or SIGABRT. These calls install plain handlers with
// sigaction; the handlers themselves must only do async-signal-safe work
// or set a flag.
#pragma once

#include <csignal>

using SignalFunction = void (*)(int);
using SignalInfoFunction = void (*)(int, siginfo_t *, void *);

// The break signals and the internal-exception signals, ended by -1.
extern const int break_signals[];
extern const int fatal_signals[];

// Installs `fn` for `sig` (SIG_DFL and SIG_IGN allowed). Returns 0 or -1.
int signal_install(int sig, SignalFunction fn);

// Installs `fn` for every signal of `list`.
void signal_install_list(const int *list, SignalFunction fn);

// The same with a handler that is told who sent the signal.
void signal_install_info_list(const int *list, SignalInfoFunction fn);

// True when the signal of `info` was sent by this process's parent: a
// parent that passes a break on to the program it waits for.
bool signal_from_parent(const siginfo_t *info);

// Writes `text` on file descriptor `fd` with write(2); usable in a handler.
void signal_safe_write(int fd, const char *text);
