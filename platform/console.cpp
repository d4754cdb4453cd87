// console.cpp: raw key reading from the console (see console.h).
#include "platform/console.h"

#include <cerrno>
#include <poll.h>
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

// Waits for a byte with `wait_mask` in force (null: the mask as it is) and
// reads it.
static int wait_byte(const sigset_t *wait_mask)
{
    if (wait_mask) {
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        if (ppoll(&p, 1, nullptr, wait_mask) < 0)
            return errno == EINTR ? -2 : -1;
    }
    return read_byte();
}

// One key, read raw from a terminal.
static int get_key(const sigset_t *wait_mask)
{
    if (!console_is_tty())
        return wait_byte(wait_mask);
    struct termios saved, raw;
    if (tcgetattr(STDIN_FILENO, &saved) != 0)
        return wait_byte(wait_mask);
    raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    int c = wait_byte(wait_mask);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return c;
}

int console_getkey()
{
    return get_key(nullptr);
}

int console_getkey_masked(const sigset_t &wait_mask)
{
    return get_key(&wait_mask);
}
