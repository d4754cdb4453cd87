// console.cpp: raw key reading from the console (see console.h).
#include "platform/console.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

bool console_is_tty()
{
    return isatty(STDIN_FILENO) == 1;
}

// Reads one byte from the standard input.
// Returns the byte, -1 at the end or on an error, -2 when a signal
// interrupted the read.
static int read_byte()
{
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1)
        return c;
    if (n < 0 && errno == EINTR)
        return -2;
    return -1;
}

int console_getkey()
{
    if (!console_is_tty()) {
        return read_byte();
    }
    struct termios saved, raw;
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return read_byte();
    raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int c = read_byte();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return c;
}
