// console.h: the console.
//
// Keys are read raw and without echo (termios) when the standard input is
// a terminal; otherwise bytes are read from the standard input as they
// come. No caller ever waits on a console that is not there: without a
// terminal a question reads what the input holds and sees its end.
#pragma once

// True when the standard input is a terminal.
bool console_is_tty();

// Reads one key without echo. Returns the character (1..255, 0 for a NUL
// byte), -1 at the end of input or on a read error, or -2 when a signal
// (a break) interrupted the wait.
int console_getkey();
