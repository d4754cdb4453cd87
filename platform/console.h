// console.h: the console.
//
// Keys are read raw and without echo (termios) when the standard input is
// a terminal; otherwise bytes are read from the standard input as they
// come. No caller ever waits on a console that is not there: without a
// terminal a question reads what the input holds and sees its end.
#pragma once
#include <csignal>

// True when the standard input is a terminal.
bool console_is_tty();

// Reads one key without echo. Returns the character (1..255, 0 for a NUL
// byte), -1 at the end of input or on a read error, or -2 when a signal
// (a break) interrupted the wait.
int console_getkey();

// As console_getkey, for a caller that keeps the break signals blocked
// while it looks whether a break is pending: the signal mask `wait_mask` is
// in force only while the key is awaited (set atomically with the wait), so
// that a break that comes after the caller's look interrupts the wait (-2)
// instead of going unseen until a key is pressed.
int console_getkey_masked(const sigset_t &wait_mask);
