// screen.cpp: the screen kit's core (see screen.h): the windows and their
// composition into the grid, the terminal and headless backends, keys and
// their hooks, the tick clock.
#include "platform/screen.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Defined before the include so that curses declares its wide-character calls (cchar_t, setcchar,
// mvadd_wch), which draw_cell uses when the locale is UTF-8.
#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include "platform/dos_keys.h"

namespace {

// One window's own cells, kept in row-major order with `cols` cells per row and sized rows * cols
// when it opens; compose copies them into the grid at (row, col).
struct Window {
    bool open = false;
    int row = 0, col = 0, rows = 0, cols = 0;
    std::vector<ScreenCell> cells;
    // Window-relative cursor position; a row of -1 hides the cursor, and terminal_show only uses
    // the cursor of the topmost window.
    int cur_row = -1, cur_col = 0;
};

// Keys a terminal sends that its description may not name: the modified
// cursor keys and shifted function keys of xterm-like terminals. Each gets
// a curses code of our own above KEY_MAX.
struct ExtraKey {
    const char *seq;
    // The DOS key code that dos_from_curses returns for this sequence, matched through the code at
    // the same index in Screen::extra_codes.
    int dos;
};
const ExtraKey kExtraKeys[] = {
    {"\033[1;5D", dos_key::ctrl_left}, {"\033[1;5C", dos_key::ctrl_right}, {"\033[1;5H", dos_key::ctrl_home},
    {"\033[1;5F", dos_key::ctrl_end},  {"\033[20;2~", dos_key::shift_f9},  {"\033[21;2~", dos_key::shift_f10},
    {"\033Od", dos_key::ctrl_left},    {"\033Oc", dos_key::ctrl_right},
};

// The kit's state, one per process.
struct Screen {
    // Set by scr_start and cleared by scr_end; scr_getkey and scr_poll_key throw ScreenInputEnd
    // while it is false.
    bool running = false;
    ScreenBackend backend = ScreenBackend::headless;
    // Slot 0 is the desk, a window the size of the whole grid that scr_start opens; win_close,
    // win_raise, win_move and win_interactive all refuse it, and win_open hands out slots from 1
    // up.
    Window windows[WIN_MAX];
    // The last entry is the top window, drawn last by compose and the one whose cursor
    // terminal_show places.
    std::vector<int> order; // z-order, bottom first
    // Rebuilt from nothing by every compose call, so it never holds anything the windows and the
    // status line do not.
    ScreenCell grid[SCR_ROWS][SCR_COLS];
    // Drawn over the bottom grid row when it is not empty, above every window.
    std::string status;
    KeyFilter filter = nullptr;
    KeySource source = nullptr;
    ScreenIdle idle = nullptr;
    HelpHook help = nullptr;
    // While set, curses is out of its mode: keys come from terminal_key_raw and scr_refresh
    // composes without drawing.
    bool suspended = false;
    // headless
    std::deque<int> keys;
    std::string dump_path;
    // The text last appended to the dump file, so that an unchanged screen is not written again.
    std::string last_dump;
    // terminal
    FILE *tty = nullptr;
    int tty_fd = -1;
    SCREEN *term = nullptr;
    termios saved_tty{};
    bool have_saved_tty = false;
    // Filled once by terminal_start, so scr_emergency_end can restore the terminal with a single
    // write and no curses call; snprintf keeps at most 127 bytes of it.
    char reset_seq[128] = {}; // what scr_emergency_end writes
    bool unicode = false;
    bool colours = false;
    // One curses code per kExtraKeys entry, at the same index.
    int extra_codes[sizeof kExtraKeys / sizeof kExtraKeys[0]] = {};
};

Screen g_scr;

// The Unicode code point of each code-page 437 byte, indexed by the byte; every entry is below
// 0x10000, which is why append_utf8 never needs more than three bytes.
const char32_t kCp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640,
    0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193,
    0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC,
    0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF,
    0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584,
    0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398,
    0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7,
    0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// UTF-8 in one to three bytes. For example, 0xE9 gives 0xC3 0xA9, and 0x2500 gives 0xE2 0x94 0x80.
void append_utf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool valid(int w)
{
    return w >= 0 && w < WIN_MAX && g_scr.windows[w].open;
}

// Null for a position outside the window, so writers drop the parts of their text that fall off
// its edges.
ScreenCell *cell_of(int w, int row, int col)
{
    Window &win = g_scr.windows[w];
    if (row < 0 || col < 0 || row >= win.rows || col >= win.cols)
        return nullptr;
    return &win.cells[static_cast<size_t>(row) * win.cols + col];
}

// The windows into the grid, bottom first, then the status line.
void compose()
{
    // Cells no window covers end up as a default ScreenCell.
    for (auto &row : g_scr.grid)
        for (auto &c : row)
            c = ScreenCell{};
    // Each later window overwrites the ones below it, so overlaps show the upper window.
    for (int w : g_scr.order) {
        const Window &win = g_scr.windows[w];
        for (int r = 0; r < win.rows; ++r) {
            int gr = win.row + r;
            // Rows and columns that lie off the grid are skipped one cell at a time, so a window
            // partly off the grid still shows its visible part.
            if (gr < 0 || gr >= SCR_ROWS)
                continue;
            for (int c = 0; c < win.cols; ++c) {
                int gc = win.col + c;
                if (gc >= 0 && gc < SCR_COLS)
                    g_scr.grid[gr][gc] = win.cells[static_cast<size_t>(r) * win.cols + c];
            }
        }
    }
    // The status text is cut at SCR_COLS characters, padded with spaces, and drawn black on light
    // grey whatever the windows hold on that row.
    if (!g_scr.status.empty()) {
        const uint8_t attr = scr_attr(BLACK, LIGHTGRAY);
        for (int c = 0; c < SCR_COLS; ++c) {
            uint8_t ch =
                c < static_cast<int>(g_scr.status.size()) ? static_cast<uint8_t>(g_scr.status[c]) : ' ';
            g_scr.grid[SCR_ROWS - 1][c] = ScreenCell{ch, attr};
        }
    }
}

// ---- terminal backend ----

// DOS colour number to the curses colour.
const short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Decodes a DOS attribute: bits 0-2 give the foreground, bits 4-6 the background, and bit 3 gives
// bold; bit 7 is ignored. Example: 0x1E has fg 6, bg 1 and bold, so pair = 1 + 8 + 6 = 15.
attr_t curses_attr(uint8_t a, short &pair)
{
    int fg = a & 7, bg = (a >> 4) & 7;
    attr_t extra = (a & 8) ? A_BOLD : A_NORMAL;
    pair = 0;
    // Without colour, any non-black background is shown as reverse video.
    if (!g_scr.colours) {
        if (bg != BLACK)
            extra |= A_REVERSE;
        return extra;
    }
    // Pair 0 is curses' fixed default pair, hence the +1; terminal_start initialises pairs with
    // the same formula, and a pair number at or above COLOR_PAIRS falls back to pair 0.
    int p = 1 + bg * 8 + fg;
    if (p < COLOR_PAIRS)
        pair = static_cast<short>(p);
    return extra;
}

// A code-page 437 character as curses draws it: Unicode when the locale
// can show it, else the line-drawing set or a plain stand-in.
void draw_cell(int r, int c, const ScreenCell &cell)
{
    short pair = 0;
    attr_t a = curses_attr(cell.attr, pair);
    if (g_scr.unicode) {
        wchar_t wc[2] = {static_cast<wchar_t>(kCp437[cell.ch]), 0};
        cchar_t cc;
        setcchar(&cc, wc, a, pair, nullptr);
        mvadd_wch(r, c, &cc);
        return;
    }
    // Only the box pieces that win_border and win_rule draw, plus the down arrow, have ACS forms;
    // any other byte outside printable ASCII is shown as '?'.
    chtype ch;
    switch (cell.ch) {
    case cp437::hline:
        ch = ACS_HLINE;
        break;
    case cp437::vline:
        ch = ACS_VLINE;
        break;
    case cp437::top_left:
        ch = ACS_ULCORNER;
        break;
    case cp437::top_right:
        ch = ACS_URCORNER;
        break;
    case cp437::bottom_left:
        ch = ACS_LLCORNER;
        break;
    case cp437::bottom_right:
        ch = ACS_LRCORNER;
        break;
    case cp437::tee_left:
        ch = ACS_LTEE;
        break;
    case cp437::tee_right:
        ch = ACS_RTEE;
        break;
    case cp437::arrow_down:
        ch = ACS_DARROW;
        break;
    default:
        ch = (cell.ch >= 32 && cell.ch < 127) ? cell.ch : '?';
        break;
    }
    mvaddch(r, c, ch | a | COLOR_PAIR(pair));
}

bool terminal_too_small()
{
    // LINES and COLS are curses' size of the current terminal, updated by curses on a resize.
    return LINES < SCR_ROWS || COLS < SCR_COLS;
}

// What a terminal too small for the grid is told, line by line, and the
// reason a wait for a key ends with when the user presses Esc.
std::string size_reason()
{
    // snprintf cuts the message at 127 characters rather than overflowing the buffer.
    char text[128];
    std::snprintf(text, sizeof text, "the terminal is %d by %d characters; at least %d by %d are needed",
                  COLS, LINES, SCR_COLS, SCR_ROWS);
    return text;
}

void show_size_notice()
{
    char first[128], second[64];
    std::snprintf(first, sizeof first, "%s needs a terminal of at least %d by %d characters;",
                  program_invocation_short_name, SCR_COLS, SCR_ROWS);
    std::snprintf(second, sizeof second, "this one is %d by %d.", COLS, LINES);
    const char *lines[] = {first, second, "Make it larger, or press Esc to end."};
    curs_set(0);
    attrset(A_NORMAL);
    erase();
    // Limited to LINES rows and COLS columns, so the notice is itself clipped on a very small
    // terminal.
    for (int i = 0; i < 3 && i < LINES; ++i)
        mvaddnstr(i, 0, lines[i], COLS);
    refresh();
}

// The grid on the terminal, or the size notice when the terminal is too
// small for it (a grid cut to the terminal would hide what the user must
// see, the status line and the help key first).
void terminal_show()
{
    if (terminal_too_small()) {
        show_size_notice();
        return;
    }
    int rows = std::min(SCR_ROWS, LINES), cols = std::min(SCR_COLS, COLS);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // The bottom right cell of a terminal scrolls it when written.
            if (r == LINES - 1 && c == COLS - 1)
                continue;
            draw_cell(r, c, g_scr.grid[r][c]);
        }
    // The cursor position is the top window's origin plus its cursor; a cur_row of -1 hides it.
    int top = g_scr.order.empty() ? -1 : g_scr.order.back();
    const Window *win = top >= 0 ? &g_scr.windows[top] : nullptr;
    if (win && win->cur_row >= 0) {
        move(win->row + win->cur_row, win->col + win->cur_col);
        curs_set(1);
    } else {
        curs_set(0);
    }
    refresh();
}

int terminal_start(std::string &why)
{
    // The locale is set before newterm so curses can use wide characters; when the user's locale
    // is not UTF-8, C.UTF-8 is tried, and unicode stays false if that fails too.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
        std::setlocale(LC_CTYPE, "C.UTF-8");
    g_scr.unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // The controlling terminal is opened directly, so the screen works even when stdin and stdout
    // are redirected; O_CLOEXEC keeps started programs from inheriting the descriptor.
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("no terminal: /dev/tty: ") + std::strerror(errno);
        return -1;
    }
    if (!isatty(fd)) {
        close(fd);
        why = "no terminal: /dev/tty is not a terminal";
        return -1;
    }
    const char *term = getenv("TERM");
    // When scr_terminal_check returns non-zero, the start fails and the descriptor is closed.
    if (scr_terminal_check(term, fd, why) != 0) {
        close(fd);
        return -1;
    }
    // Saved before curses changes the modes, for scr_emergency_end to restore.
    g_scr.have_saved_tty = tcgetattr(fd, &g_scr.saved_tty) == 0;
    // From here the FILE owns fd, and closing goes through fclose (in the newterm failure path
    // below and in terminal_end).
    g_scr.tty = fdopen(fd, "r+");
    g_scr.tty_fd = fd;
    g_scr.term = newterm(term, g_scr.tty, g_scr.tty);
    if (!g_scr.term) {
        fclose(g_scr.tty);
        g_scr.tty = nullptr;
        g_scr.tty_fd = -1;
        why = std::string("unknown terminal type: ") + term;
        return -1;
    }
    set_term(g_scr.term);
    // raw() lets Ctrl-C arrive as key 3, which terminal_take handles; nodelay() makes getch return
    // ERR at once, so every wait goes through poll in terminal_key_curses.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    // A 40 ms Esc delay, the same gap terminal_key_raw allows between the bytes of a sequence.
    set_escdelay(40);
    if (has_colors()) {
        start_color();
        g_scr.colours = true;
        // One pair for each of the 64 fg/bg combinations that fits: a terminal with 64 pairs gets
        // pairs 1 to 63, and bg 7 with fg 7 (pair 64) stays at pair 0.
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg) {
                int p = 1 + bg * 8 + fg;
                if (p < COLOR_PAIRS)
                    init_pair(static_cast<short>(p), kCursesColour[fg], kCursesColour[bg]);
            }
    }
    std::string reset;
    for (const char *cap : {"sgr0", "cnorm", "rmcup"}) {
        char *seq = tigetstr(cap);
        // tigetstr gives null for an unknown capability and (char *)-1 for one that is not a
        // string; both are skipped.
        if (seq && seq != reinterpret_cast<char *>(-1))
            reset += seq;
    }
    reset += "\r\n";
    std::snprintf(g_scr.reset_seq, sizeof g_scr.reset_seq, "%s", reset.c_str());
    for (size_t i = 0; i < sizeof kExtraKeys / sizeof kExtraKeys[0]; ++i) {
        // key_defined gives the code already bound to the sequence, 0 when there is none, or -1 on
        // a prefix conflict; in both of the last cases a private code KEY_MAX + 1 + i is bound,
        // distinct for each entry.
        int code = key_defined(kExtraKeys[i].seq);
        if (code <= 0) {
            code = KEY_MAX + 1 + static_cast<int>(i);
            define_key(kExtraKeys[i].seq, code);
        }
        g_scr.extra_codes[i] = code;
    }
    return 0;
}

// Undoes terminal_start; scr_suspend has already called endwin when suspended, so that step is
// skipped.
void terminal_end()
{
    if (!g_scr.term)
        return;
    if (!g_scr.suspended) {
        curs_set(1);
        // The cursor goes to the bottom line, so output after the kit ends starts there.
        move(LINES - 1, 0);
        refresh();
        endwin();
    }
    delscreen(g_scr.term);
    g_scr.term = nullptr;
    fclose(g_scr.tty);
    g_scr.tty = nullptr;
    g_scr.tty_fd = -1;
}

// Looks a modifier-key code up by its terminal capability name.
int capability_key(const char *name)
{
    // A missing capability gives 0, which matches no key read by getch.
    char *s = tigetstr(name);
    if (!s || s == reinterpret_cast<char *>(-1))
        return 0;
    return key_defined(s);
}

// A curses key as its DOS code; 0 for keys the kit does not know.
int dos_from_curses(int k)
{
    // Bytes pass through as they are, except 10 (becoming Enter) and 127 (becoming Backspace).
    if (k >= 1 && k <= 255) {
        if (k == 10)
            return dos_key::enter;
        if (k == 127)
            return dos_key::backspace;
        return k;
    }
    // The DOS codes descend from F1: KEY_F(3) gives dos_key::f1 - 2.
    if (k >= KEY_F(1) && k <= KEY_F(10))
        return dos_key::f1 - (k - KEY_F(1));
    if (k == KEY_F(11))
        return dos_key::f11;
    if (k == KEY_F(12))
        return dos_key::f12;
    if (k >= KEY_F(13) && k <= KEY_F(22)) // shifted F1..F10
        return dos_key::shift_f1 - (k - KEY_F(13));
    if (k >= KEY_F(25) && k <= KEY_F(34)) // with Ctrl
        return dos_key::ctrl_f1 - (k - KEY_F(25));
    switch (k) {
    case KEY_HOME:
        return dos_key::home;
    case KEY_UP:
        return dos_key::up;
    case KEY_PPAGE:
        return dos_key::pgup;
    case KEY_LEFT:
        return dos_key::left;
    case KEY_RIGHT:
        return dos_key::right;
    case KEY_END:
        return dos_key::end;
    case KEY_DOWN:
        return dos_key::down;
    case KEY_NPAGE:
        return dos_key::pgdn;
    case KEY_IC:
        return dos_key::ins;
    case KEY_DC:
        return dos_key::del;
    case KEY_BTAB:
        return dos_key::shift_tab;
    case KEY_BACKSPACE:
        return dos_key::backspace;
    case KEY_ENTER:
        return dos_key::enter;
    default:
        break;
    }
    // Checked after the fixed keys: the codes terminal_start found or assigned for the xterm
    // sequences.
    for (size_t i = 0; i < sizeof kExtraKeys / sizeof kExtraKeys[0]; ++i)
        if (k == g_scr.extra_codes[i])
            return kExtraKeys[i].dos;
    struct Named {
        const char *cap;
        int dos;
    };
    // Looked up again on each call, and only for codes nothing above matched; on terminals without
    // these capabilities the keys give 0.
    static const Named named[] = {{"kLFT5", dos_key::ctrl_left},
                                  {"kRIT5", dos_key::ctrl_right},
                                  {"kHOM5", dos_key::ctrl_home},
                                  {"kEND5", dos_key::ctrl_end}};
    for (const Named &n : named)
        if (k == capability_key(n.cap))
            return n.dos;
    return 0;
}

// A key that curses read: its DOS code, or 0 when there is none to
// deliver. A resize shows the screen again; while the terminal is too small
// no key is delivered, and Esc or Ctrl-C ends the wait.
int terminal_take(int k)
{
    // clearok forces a full repaint at the new size, and the resize itself delivers no key.
    if (k == KEY_RESIZE) {
        clearok(curscr, TRUE);
        terminal_show();
        return 0;
    }
    if (terminal_too_small()) {
        // 3 is Ctrl-C as raw() delivers it.
        if (k == dos_key::esc || k == 3)
            throw ScreenInputEnd{false, size_reason()};
        return 0;
    }
    return dos_from_curses(k);
}

// A key of the terminal in curses mode, or 0 after `ms` without one. A
// terminal that hung up, failed, or is readable with nothing to read (its
// input at its end) can give no key any more: ScreenInputEnd.
int terminal_key_curses(int ms)
{
    for (;;) {
        // getch first drains keys curses has already buffered, which poll would not report.
        int k = getch();
        if (k != ERR) {
            if (int dos = terminal_take(k))
                return dos;
            continue;
        }
        // ms 0 only looks at the input and never waits.
        if (ms == 0)
            return 0;
        pollfd p{g_scr.tty_fd, POLLIN, 0};
        int rc = poll(&p, 1, ms);
        if (rc < 0 && errno != EINTR)
            throw ScreenInputEnd{true, ""};
        // A timeout, or a signal (EINTR), gives 0.
        if (rc <= 0)
            return 0;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            throw ScreenInputEnd{true, ""};
        k = getch();
        if (k != ERR) {
            if (int dos = terminal_take(k))
                return dos;
            continue;
        }
        // poll said readable but curses got nothing; if FIONREAD then finds no bytes waiting
        // either, the input is at its end.
        int waiting = 0;
        if (ioctl(g_scr.tty_fd, FIONREAD, &waiting) != 0 || waiting == 0)
            throw ScreenInputEnd{true, ""};
    }
}

// A key of the terminal while the kit is suspended: raw bytes, the usual
// escape sequences of the cursor keys, Enter as 13.
int terminal_key_raw(int ms)
{
    // Non-canonical input without echo, and ICRNL off so Enter arrives unchanged; the saved modes
    // are restored on every way out, the throw included.
    termios saved, raw_mode;
    bool have = tcgetattr(g_scr.tty_fd, &saved) == 0;
    if (have) {
        raw_mode = saved;
        raw_mode.c_lflag &= ~(ICANON | ECHO);
        raw_mode.c_iflag &= ~(ICRNL);
        raw_mode.c_cc[VMIN] = 1;
        raw_mode.c_cc[VTIME] = 0;
        tcsetattr(g_scr.tty_fd, TCSANOW, &raw_mode);
    }
    // -1 for a timeout or signal, -2 for an error or end of input, else the byte.
    auto read_byte = [](int wait) -> int {
        pollfd p{g_scr.tty_fd, POLLIN, 0};
        int rc = poll(&p, 1, wait);
        if (rc < 0 && errno != EINTR)
            return -2;
        if (rc <= 0)
            return -1;
        unsigned char b;
        ssize_t n = ::read(g_scr.tty_fd, &b, 1);
        if (n <= 0)
            return -2;
        return b;
    };
    int key = 0;
    int b = read_byte(ms);
    if (b == -2) {
        if (have)
            tcsetattr(g_scr.tty_fd, TCSANOW, &saved);
        throw ScreenInputEnd{true, ""};
    }
    // Esc followed within 40 ms by '[' or 'O' is read as a sequence; after Esc, any other byte is
    // read and dropped, and the key is Esc.
    if (b == 27) {
        int b2 = read_byte(40);
        if (b2 == '[' || b2 == 'O') {
            int b3 = read_byte(40);
            const char *letters = "ABCDHF";
            const int codes[] = {dos_key::up,   dos_key::down, dos_key::right,
                                 dos_key::left, dos_key::home, dos_key::end};
            const char *at = b3 > 0 ? std::strchr(letters, b3) : nullptr;
            key = at ? codes[at - letters] : 0;
            // The rest of the sequence is read up to its final byte (0x40-0x7E). "ESC [ 1 ; 5 D"
            // gives key 0: '1' is not one of the letters, and the loop reads on to 'D'.
            while (b3 > 0 && (b3 < 0x40 || b3 > 0x7e))
                b3 = read_byte(40);
        } else {
            key = 27;
        }
    } else if (b == 10 || b == 13) {
        key = dos_key::enter;
    } else if (b > 0) {
        // 127 is delivered as 8, the backspace code.
        key = b == 127 ? 8 : b;
    }
    if (have)
        tcsetattr(g_scr.tty_fd, TCSANOW, &saved);
    return key;
}

// ---- both backends ----

// A key of the keyboard within `ms`, or 0. `forever`: the caller waits
// for a key however long it takes, which a headless screen without keys
// and without a key source can never give.
int keyboard_key(int ms, bool forever = false)
{
    // Headless keys come only from the queue; the sleep makes a timed wait last about as long as
    // it would on a terminal.
    if (g_scr.backend == ScreenBackend::headless) {
        if (!g_scr.keys.empty()) {
            int k = g_scr.keys.front();
            g_scr.keys.pop_front();
            return k;
        }
        if (forever && !g_scr.source)
            throw ScreenInputEnd{};
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return 0;
    }
    if (g_scr.suspended)
        return terminal_key_raw(ms);
    return terminal_key_curses(ms);
}

// Appends the screen to the dump file when it changed.
void dump_screen()
{
    // Each changed screen is appended, followed by a form feed and a newline; the file is opened
    // for each dump, and a file that cannot be opened is skipped without notice.
    if (g_scr.dump_path.empty())
        return;
    std::string text = scr_text();
    if (text == g_scr.last_dump)
        return;
    g_scr.last_dump = text;
    if (FILE *fp = std::fopen(g_scr.dump_path.c_str(), "a")) {
        std::fputs(text.c_str(), fp);
        std::fputs("\f\n", fp);
        std::fclose(fp);
    }
}

// The key loop of scr_getkey and scr_poll_key: source first, then the
// keyboard, each key through the filter; `ms` -1 waits for ever.
int next_key(int ms)
{
    // Headless, the screen is composed and dumped once per key wait, so the dump holds each screen
    // as the user would see it at a key.
    if (g_scr.backend == ScreenBackend::headless && !g_scr.suspended) {
        compose();
        dump_screen();
    }
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (g_scr.idle)
            g_scr.idle();
        // With ms 250 and no source, the passes wait 100, 100 and 50 ms, then make one last pass
        // with 0 (still looking once) before returning 0.
        int left = ms;
        if (ms >= 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
            left = static_cast<int>(std::max<long long>(0, ms - spent));
        }
        int k = g_scr.source ? g_scr.source() : 0;
        if (!k) {
            // With a source the keyboard wait is cut to 10 ms, so the source is asked again often.
            int step = g_scr.source ? 10 : 100;
            k = keyboard_key(left < 0 ? step : std::min(left, step), ms < 0);
        }
        // A filter that returns 0 swallows the key, and the loop goes on.
        if (k && g_scr.filter)
            k = g_scr.filter(k);
        if (k)
            return k;
        if (ms >= 0 && left == 0)
            return 0;
    }
}

} // namespace

// ---- public ----

int scr_start(ScreenBackend backend, std::string &why)
{
    // A second start while running changes nothing, not even the backend.
    if (g_scr.running)
        return 0;
    g_scr.backend = backend;
    if (backend == ScreenBackend::terminal && terminal_start(why) < 0)
        return -1;
    g_scr.running = true;
    g_scr.suspended = false;
    g_scr.order.clear();
    for (Window &w : g_scr.windows)
        w = Window{};
    // The desk fills the whole grid with default cells and is always first in the z-order.
    Window &desk = g_scr.windows[0];
    desk.open = true;
    desk.rows = SCR_ROWS;
    desk.cols = SCR_COLS;
    desk.cells.assign(SCR_ROWS * SCR_COLS, ScreenCell{});
    g_scr.order.push_back(0);
    g_scr.status.clear();
    g_scr.last_dump.clear();
    return 0;
}

// Key filter, source, idle and help hooks stay as they are across scr_start; only this clears
// them, together with the queued keys. The dump path is kept.
void scr_end()
{
    if (!g_scr.running)
        return;
    // Headless, a last dump records the final screen.
    if (g_scr.backend == ScreenBackend::headless) {
        compose();
        dump_screen();
    }
    terminal_end();
    g_scr.running = false;
    g_scr.suspended = false;
    for (Window &w : g_scr.windows)
        w = Window{};
    g_scr.order.clear();
    g_scr.keys.clear();
    g_scr.filter = nullptr;
    g_scr.source = nullptr;
    g_scr.idle = nullptr;
    g_scr.help = nullptr;
}

bool scr_running()
{
    return g_scr.running;
}

void scr_emergency_end()
{
    // Touches no curses or kit state: only tcsetattr and one write of the prepared reset text.
    if (g_scr.backend != ScreenBackend::terminal || g_scr.tty_fd < 0)
        return;
    if (g_scr.have_saved_tty)
        tcsetattr(g_scr.tty_fd, TCSANOW, &g_scr.saved_tty);
    ssize_t n = ::write(g_scr.tty_fd, g_scr.reset_seq, std::strlen(g_scr.reset_seq));
    (void)n;
}

ScreenBackend scr_backend()
{
    return g_scr.backend;
}

void scr_suspend()
{
    if (!g_scr.running || g_scr.suspended)
        return;
    if (g_scr.backend == ScreenBackend::terminal) {
        curs_set(1);
        // endwin hands the terminal back in its normal mode, for a child to use; curses keeps its
        // state for scr_resume.
        endwin();
    }
    g_scr.suspended = true;
}

void scr_resume()
{
    if (!g_scr.running || !g_scr.suspended)
        return;
    g_scr.suspended = false;
    if (g_scr.backend == ScreenBackend::terminal) {
        // The child's last line stays whole: the terminal's own screen,
        // which comes back when the kit ends, goes on below it.
        ssize_t n = ::write(g_scr.tty_fd, "\r\n", 2);
        (void)n;
        // reset_prog_mode restores curses' terminal modes, and clearok repaints everything the
        // child wrote over.
        reset_prog_mode();
        clearok(curscr, TRUE);
    }
    scr_refresh();
}

bool scr_suspended()
{
    return g_scr.suspended;
}

void scr_console_clear()
{
    if (g_scr.backend != ScreenBackend::terminal || !g_scr.suspended)
        return;
    // Buffered stdout is written first, so it cannot appear after the clear.
    std::fflush(stdout);
    char *clear_seq = tigetstr("clear");
    if (clear_seq && clear_seq != reinterpret_cast<char *>(-1)) {
        ssize_t n = ::write(g_scr.tty_fd, clear_seq, std::strlen(clear_seq));
        (void)n;
    }
}

void scr_push_keys(std::span<const int> keys)
{
    // Only the headless backend reads this queue.
    g_scr.keys.insert(g_scr.keys.end(), keys.begin(), keys.end());
}

void scr_set_dump(const std::string &path)
{
    g_scr.dump_path = path;
    // Cleared so the next screen is dumped even if it matches one written before.
    g_scr.last_dump.clear();
}

int win_open(int row, int col, int rows, int cols, uint8_t attr)
{
    // The size must fit in the grid; the position is not checked here, and compose clips whatever
    // lies off the grid.
    if (!g_scr.running || rows <= 0 || cols <= 0 || rows > SCR_ROWS || cols > SCR_COLS)
        return -1;
    // The lowest free slot from 1 is taken; -1 when all WIN_MAX - 1 slots are open.
    for (int w = 1; w < WIN_MAX; ++w) {
        Window &win = g_scr.windows[w];
        if (win.open)
            continue;
        win.open = true;
        win.row = row;
        win.col = col;
        win.rows = rows;
        win.cols = cols;
        win.cells.assign(static_cast<size_t>(rows) * cols, ScreenCell{' ', attr});
        win.cur_row = -1;
        // A new window goes on top.
        g_scr.order.push_back(w);
        return w;
    }
    return -1;
}

void win_close(int w)
{
    if (w <= 0 || !valid(w))
        return;
    // The slot is emptied, so win_open can reuse it.
    g_scr.windows[w] = Window{};
    g_scr.order.erase(std::remove(g_scr.order.begin(), g_scr.order.end(), w), g_scr.order.end());
}

bool win_valid(int w)
{
    return valid(w);
}

void win_raise(int w)
{
    if (w <= 0 || !valid(w))
        return;
    g_scr.order.erase(std::remove(g_scr.order.begin(), g_scr.order.end(), w), g_scr.order.end());
    g_scr.order.push_back(w);
}

void win_move(int w, int row, int col)
{
    if (w <= 0 || !valid(w))
        return;
    Window &win = g_scr.windows[w];
    // The clamp keeps the whole window on the grid: a window 40 columns wide asked to move to
    // column 70 stops at SCR_COLS - 40. win_open keeps rows and cols within the grid, so the range
    // is never empty.
    win.row = std::clamp(row, 0, SCR_ROWS - win.rows);
    win.col = std::clamp(col, 0, SCR_COLS - win.cols);
}

int win_rows(int w)
{
    // 0 for a closed window, so drawing helpers built on these sizes do nothing on it.
    return valid(w) ? g_scr.windows[w].rows : 0;
}

int win_cols(int w)
{
    return valid(w) ? g_scr.windows[w].cols : 0;
}

int win_row(int w)
{
    return valid(w) ? g_scr.windows[w].row : 0;
}

int win_col(int w)
{
    return valid(w) ? g_scr.windows[w].col : 0;
}

void win_putc(int w, int row, int col, uint8_t ch, uint8_t attr)
{
    if (!valid(w))
        return;
    // The byte is a code-page 437 character and attr a DOS attribute; writes outside the window
    // are dropped.
    if (ScreenCell *c = cell_of(w, row, col))
        *c = ScreenCell{ch, attr};
}

void win_put(int w, int row, int col, std::string_view text, uint8_t attr)
{
    // One cell per byte with no wrapping; bytes past the right edge are dropped.
    for (size_t i = 0; i < text.size(); ++i)
        win_putc(w, row, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
}

void win_fill(int w, int row, int col, int rows, int cols, uint8_t ch, uint8_t attr)
{
    // The rectangle is in window coordinates and clipped cell by cell; rows or cols of 0 or less
    // draw nothing.
    for (int r = row; r < row + rows; ++r)
        for (int c = col; c < col + cols; ++c)
            win_putc(w, r, c, ch, attr);
}

void win_clear(int w, uint8_t attr)
{
    win_fill(w, 0, 0, win_rows(w), win_cols(w), ' ', attr);
}

void win_border(int w, uint8_t attr)
{
    int rows = win_rows(w), cols = win_cols(w);
    // Windows below 2 by 2 get no border.
    if (rows < 2 || cols < 2)
        return;
    for (int c = 1; c < cols - 1; ++c) {
        win_putc(w, 0, c, cp437::hline, attr);
        win_putc(w, rows - 1, c, cp437::hline, attr);
    }
    for (int r = 1; r < rows - 1; ++r) {
        win_putc(w, r, 0, cp437::vline, attr);
        win_putc(w, r, cols - 1, cp437::vline, attr);
    }
    // The corners are drawn last, over the ends of the lines.
    win_putc(w, 0, 0, cp437::top_left, attr);
    win_putc(w, 0, cols - 1, cp437::top_right, attr);
    win_putc(w, rows - 1, 0, cp437::bottom_left, attr);
    win_putc(w, rows - 1, cols - 1, cp437::bottom_right, attr);
}

void win_rule(int w, int row, uint8_t attr)
{
    int cols = win_cols(w);
    for (int c = 1; c < cols - 1; ++c)
        win_putc(w, row, c, cp437::hline, attr);
    // Tees at both ends join the rule to the border's side lines.
    win_putc(w, row, 0, cp437::tee_left, attr);
    win_putc(w, row, cols - 1, cp437::tee_right, attr);
}

void win_cursor(int w, int row, int col)
{
    if (!valid(w))
        return;
    // Not checked against the window size; a row of -1 hides the cursor.
    g_scr.windows[w].cur_row = row;
    g_scr.windows[w].cur_col = col;
}

// Lets the user move a window with the cursor keys until Enter, Esc or F3; other keys beep, and
// moves past an edge are held there by win_move's clamp. ScreenInputEnd from scr_getkey passes
// through to the caller.
void win_interactive(int w)
{
    if (w <= 0 || !valid(w))
        return;
    for (;;) {
        scr_refresh();
        int k = scr_getkey();
        int row = win_row(w), col = win_col(w);
        if (k == dos_key::up)
            --row;
        else if (k == dos_key::down)
            ++row;
        else if (k == dos_key::left)
            --col;
        else if (k == dos_key::right)
            ++col;
        else if (k == dos_key::enter || k == dos_key::esc || k == dos_key::f3)
            return;
        else
            scr_beep();
        win_move(w, row, col);
    }
}

std::string scr_status(const std::string &text)
{
    // The old text is returned for the caller to put back; the new one shows at the next compose.
    std::string old = g_scr.status;
    g_scr.status = text;
    return old;
}

void scr_refresh()
{
    if (!g_scr.running)
        return;
    compose();
    // Headless, the grid is only composed; scr_text and the dump read it.
    if (g_scr.backend == ScreenBackend::terminal && !g_scr.suspended)
        terminal_show();
}

ScreenCell scr_cell(int row, int col)
{
    if (row < 0 || col < 0 || row >= SCR_ROWS || col >= SCR_COLS)
        return ScreenCell{};
    // Composed on each call, so a read reflects the windows as they are now, refreshed or not.
    compose();
    return g_scr.grid[row][col];
}

std::string scr_row_text(int row)
{
    if (row < 0 || row >= SCR_ROWS)
        return "";
    compose();
    int last = SCR_COLS - 1;
    // Trailing spaces are trimmed; a row of spaces gives "".
    while (last >= 0 && g_scr.grid[row][last].ch == ' ')
        --last;
    std::string out;
    for (int c = 0; c <= last; ++c)
        append_utf8(out, kCp437[g_scr.grid[row][c].ch]);
    return out;
}

std::string scr_text()
{
    std::string out;
    for (int r = 0; r < SCR_ROWS; ++r) {
        // Each row composes the grid again, so this composes SCR_ROWS times; every row ends in
        // '\n'.
        out += scr_row_text(r);
        out += '\n';
    }
    return out;
}

KeyFilter scr_set_key_filter(KeyFilter filter)
{
    // Each of these setters returns the previous hook so the caller can restore it; nullptr
    // removes the hook.
    KeyFilter old = g_scr.filter;
    g_scr.filter = filter;
    return old;
}

KeySource scr_set_key_source(KeySource source)
{
    KeySource old = g_scr.source;
    g_scr.source = source;
    return old;
}

ScreenIdle scr_set_idle(ScreenIdle idle)
{
    ScreenIdle old = g_scr.idle;
    g_scr.idle = idle;
    return old;
}

HelpHook scr_set_help_hook(HelpHook hook)
{
    HelpHook old = g_scr.help;
    g_scr.help = hook;
    return old;
}

void scr_help(HelpKind kind, const std::string &topic, int window)
{
    // With no hook installed, asking for help only beeps.
    if (g_scr.help)
        g_scr.help(kind, topic, window);
    else
        scr_beep();
}

int scr_getkey()
{
    if (!g_scr.running)
        throw ScreenInputEnd{};
    // -1 waits for ever; headless with no queued key and no source this throws ScreenInputEnd
    // instead of waiting.
    return next_key(-1);
}

int scr_poll_key(int ms)
{
    if (!g_scr.running)
        throw ScreenInputEnd{};
    // A negative ms is taken as 0: one look, no wait.
    return next_key(std::max(0, ms));
}

int scr_keyboard_key()
{
    if (!g_scr.running)
        return 0;
    // The keyboard alone, bypassing source, filter and idle hook, without waiting.
    return keyboard_key(0);
}

void scr_beep()
{
    if (g_scr.running && g_scr.backend == ScreenBackend::terminal && !g_scr.suspended)
        beep();
}

uint32_t scr_ticks()
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // About 18.2 ticks a second from the monotonic clock: 1000 ms gives 18 ticks, and 10000 ms
    // gives 182. The count wraps when cast to 32 bits, and it works whether the kit is running or
    // not.
    return static_cast<uint32_t>(ms * 182 / 10000);
}

char32_t cp437_unicode(uint8_t ch)
{
    return kCp437[ch];
}

std::string cp437_to_utf8(std::string_view text)
{
    std::string out;
    // Each byte is converted on its own, as a code-page 437 character.
    for (char c : text)
        append_utf8(out, kCp437[static_cast<uint8_t>(c)]);
    return out;
}
