// screen.h: the screen kit of the interactive shell.
//
// The shell draws on an 80 by 25 grid of cells, each a code-page 437
// character and a DOS colour attribute (foreground in the low nibble,
// background in bits 4 to 6). Windows are rectangles of cells of their own,
// stacked in a z-order and composed into the grid on every refresh, so that
// closing or raising one never loses what lies under it. Two backends show
// the grid: a terminal, through ncursesw on /dev/tty (so that a redirected
// standard output never receives the screen), with the box and arrow
// characters of code page 437 drawn as their Unicode equivalents; and a
// headless one that keeps the grid in memory for tests to read.
//
// Keys are DOS key codes (platform/dos_keys.h): characters 1 to 255,
// extended keys as negative scan codes. Every key the kit reads passes a key
// filter, and a key source may feed keys in place of the keyboard: the
// shell's keyboard hook, its keystroke recording and its playback sit there.
// Around a child program the kit suspends itself (the terminal goes back to
// its normal mode) and resumes afterwards, redrawing the whole screen.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

inline constexpr int SCR_ROWS = 25;
inline constexpr int SCR_COLS = 80;

// A colour attribute from a foreground (0..15) and a background (0..7).
constexpr uint8_t scr_attr(int fg, int bg)
{
    return static_cast<uint8_t>((fg & 15) | ((bg & 7) << 4));
}

// The DOS colours.
enum ScreenColour : int {
    BLACK = 0,
    BLUE = 1,
    GREEN = 2,
    CYAN = 3,
    RED = 4,
    MAGENTA = 5,
    BROWN = 6,
    LIGHTGRAY = 7,
    DARKGRAY = 8,
    LIGHTBLUE = 9,
    LIGHTGREEN = 10,
    LIGHTCYAN = 11,
    LIGHTRED = 12,
    LIGHTMAGENTA = 13,
    YELLOW = 14,
    WHITE = 15,
};

struct ScreenCell {
    uint8_t ch = ' ';
    uint8_t attr = scr_attr(LIGHTGRAY, BLACK);
    bool operator==(const ScreenCell &) const = default;
};

enum class ScreenBackend { terminal, headless };

// Thrown by the key readers when no key can ever come: a headless screen
// whose keys are used up, a terminal that has gone away (hung up, its
// input at its end, or a read error), or a terminal smaller than the grid
// whose user pressed Esc rather than make it larger (`why` says so).
struct ScreenInputEnd {
    bool hangup = false; // the terminal went away
    std::string why;     // the user ended the wait for a larger terminal
};

// Starts the kit on `backend`. Returns 0, or -1 with the reason in `why`
// (no terminal device, a terminal type that cannot show the screen). A
// terminal smaller than 80 by 25 shows, in place of the grid, how large it
// is and what the kit needs, until it is made larger; Esc meanwhile ends
// the wait for a key (ScreenInputEnd with `why`), and no other key is
// delivered.
int scr_start(ScreenBackend backend, std::string &why);

// Whether the terminal type `term` (TERM) can show the screen: it must be
// set, described in the terminfo database and able to place the cursor
// anywhere. Returns 0, or -1 with the reason in `why`. `fd` is the
// terminal the description is for.
int scr_terminal_check(const char *term, int fd, std::string &why);

// Ends the kit: the terminal is left in its normal mode, the cursor on the
// last row. Every window is closed.
void scr_end();

bool scr_running();

// Gives the terminal back in its normal mode from a signal handler (only
// async-signal-safe calls): the terminal's settings as they were before the
// kit started, the cursor shown, the screen's alternate buffer left.
void scr_emergency_end();
ScreenBackend scr_backend();

// Hands the terminal to a child program and takes it back, redrawing the
// screen. While suspended, keys are still read through the kit (raw, from
// the terminal), and scr_console_clear clears the terminal and puts the
// cursor in its top left corner.
void scr_suspend();
void scr_resume();
bool scr_suspended();
void scr_console_clear();

// Headless screens: the keys the keyboard will give, in order, and a file
// to which the screen is appended (25 lines and a line "\f") every time the
// kit waits for a key and the screen has changed since the last time.
void scr_push_keys(std::span<const int> keys);
void scr_set_dump(const std::string &path);

// Windows. Window 0 is the desktop, the whole screen, always at the bottom.
// A new window goes on top; -1 when the kit cannot make it (too many
// windows, or a rectangle that is not on the screen).
inline constexpr int WIN_MAX = 48;
int win_open(int row, int col, int rows, int cols, uint8_t attr);
void win_close(int w);
bool win_valid(int w);
void win_raise(int w);
void win_move(int w, int row, int col);
int win_rows(int w);
int win_cols(int w);
int win_row(int w);
int win_col(int w);

// Drawing inside window `w`, in its own coordinates, clipped to it.
void win_put(int w, int row, int col, std::string_view text, uint8_t attr);
void win_putc(int w, int row, int col, uint8_t ch, uint8_t attr);
void win_fill(int w, int row, int col, int rows, int cols, uint8_t ch, uint8_t attr);
void win_clear(int w, uint8_t attr);
// A single-line frame on the window's edge, and a rule across row `row`
// that joins it.
void win_border(int w, uint8_t attr);
void win_rule(int w, int row, uint8_t attr);
// The cursor of the window (shown when the window is on top); row -1 hides it.
void win_cursor(int w, int row, int col);

// Moves window `w` with the arrow keys until Enter, Esc or F3 (the
// interactive window handling of the F3 key).
void win_interactive(int w);

// The status line, the screen's last row, drawn above every window.
// Returns the text it had.
std::string scr_status(const std::string &text);

// Help on F1: every part of the kit that has the focus hands the help hook
// its kind and its help topic ("" when it has none of its own).
enum class HelpKind { menu, form, message_box, pick_list, viewer, question };
using HelpHook = void (*)(HelpKind kind, const std::string &topic, int window);
HelpHook scr_set_help_hook(HelpHook hook);
void scr_help(HelpKind kind, const std::string &topic, int window);

// Composes the windows into the grid and shows it.
void scr_refresh();

// The composed screen: one cell, one row as UTF-8 text without its
// trailing blanks, the whole screen as 25 such lines.
ScreenCell scr_cell(int row, int col);
std::string scr_row_text(int row);
std::string scr_text();

// Keys. The filter sees every key and returns the key to deliver (0 drops
// it); the source is asked first each time a key is wanted and returns a
// key or 0; the idle function runs while the kit waits. Each setter returns
// the function it replaces.
using KeyFilter = int (*)(int key);
using KeySource = int (*)();
using ScreenIdle = void (*)();
KeyFilter scr_set_key_filter(KeyFilter filter);
KeySource scr_set_key_source(KeySource source);
ScreenIdle scr_set_idle(ScreenIdle idle);

// Waits for a key and returns it (filtered). Throws ScreenInputEnd.
int scr_getkey();
// Waits at most `ms` milliseconds; 0 when no key came.
int scr_poll_key(int ms);
// Reads one key of the keyboard if one is waiting, without the filter,
// the source or any wait; 0 when none.
int scr_keyboard_key();

void scr_beep();

// The tick count: a monotonic clock at 18.2 ticks a second.
uint32_t scr_ticks();

// Code page 437 in Unicode.
char32_t cp437_unicode(uint8_t ch);
std::string cp437_to_utf8(std::string_view text);

// Box and arrow characters of code page 437 that the kit draws.
namespace cp437 {
inline constexpr uint8_t hline = 196, vline = 179, top_left = 218, top_right = 191, bottom_left = 192,
                         bottom_right = 217, tee_left = 195, tee_right = 180, arrow_down = 25,
                         arrow_both = 29, block = 219, shade = 177;
}
