// screen_terminfo.cpp: whether a terminal type can show the kit's screen
// (see screen.h). Apart from the kit's core because the terminfo header
// defines a macro for every capability name.
#include "platform/screen.h"

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

int scr_terminal_check(const char *term, int fd, std::string &why)
{
    if (!term || !*term) {
        why = "no terminal type: TERM is not set";
        return -1;
    }
    int err = 0;
    TERMINAL *old = cur_term;
    if (setupterm(term, fd, &err) != OK) {
        why = std::string("unknown terminal type: ") + term;
        set_curterm(old);
        return -1;
    }
    // The kit draws every cell where it belongs; a terminal that cannot
    // address the cursor would run its boxes together on one line.
    char *cup = tigetstr("cup");
    bool addressable = cup && cup != reinterpret_cast<char *>(-1);
    del_curterm(cur_term);
    set_curterm(old);
    if (!addressable) {
        why = std::string("the terminal type ") + term +
              " cannot place the cursor; a full-screen terminal (TERM=xterm, vt100, ...) is needed";
        return -1;
    }
    return 0;
}
