// viewer.h: the shell's text and help viewer.
//
// The viewer shows text files in a scrolling window: design sources, error
// logs, fit reports, waveform pages, history files and any file named, and
// the topics of the help files. From an error log the user moves with F10
// from an "ERROR" or "WARNING" line to that message's explanation in the
// error help file. F9 prints what the viewer shows on the PRINTER. Pick
// lists are viewers whose lines are the choices.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen.h"

inline constexpr int VIEW_MAX_LINES = 1999;
inline constexpr int VIEW_LINE_MAX = 255;
inline constexpr int VIEW_SHOWN_MAX = 128; // characters of a line shown from the offset

// Statuses of the viewer.
inline constexpr int VIEW_NO_FILE = -10;
inline constexpr int VIEW_NO_WINDOW = -12;
inline constexpr int VIEW_NO_TOPIC = -15;
inline constexpr int VIEW_TOO_MANY = -18;

struct Viewer {
    std::vector<std::string> lines;
    std::vector<char> marks; // one a line in a list with marks
    int widest = 0;
    int cursor = 0, top = 0, hoff = 0;
    bool navigation = false; // an error log: F10 explains the cursor line
    bool with_marks = false;
    std::string title;
    int row = 3, col = 0, rows = 21, cols = SCR_COLS;
    uint8_t attr = scr_attr(LIGHTGRAY, BLUE), cursor_attr = scr_attr(BLACK, CYAN);
    int win = -1;
};

// Adds a line (cut at 255 characters). Returns 0, or VIEW_TOO_MANY when
// 1999 lines are held already.
int viewer_add(Viewer &v, const std::string &line);
// Reads a file line by line (LF, CR, CR LF or LF CR end a line; a tab
// becomes blanks up to the next multiple of 4; Ctrl-Z ends the file).
// Returns 0, VIEW_NO_FILE or VIEW_TOO_MANY (the first 1999 lines held).
int viewer_load_file(Viewer &v, const std::string &path);
// Reads a help topic. Returns 0, VIEW_NO_FILE, VIEW_NO_TOPIC or VIEW_TOO_MANY.
int viewer_load_topic(Viewer &v, const std::string &help_path, const std::string &topic);
// Line `i` as the viewer shows it from its offset: a trailing CR dropped, a
// control character c as "^" and c + 64, the byte 255 as "^?".
std::string viewer_shown(const Viewer &v, int i);

// Views a file, or with a topic ("*NAME") a help topic of it. Every
// failure shows its message box. Returns 0 or the failing status: -18
// (more than 1999 lines: the first are shown), -15, -10, -12.
int view_file(const std::string &path, const std::string &topic, bool navigation);
// Views lines of the caller's in a window titled `title`.
int view_lines(const std::string &title, const std::vector<std::string> &lines);

// Shows the topic "*" + name of the F1 help file `f1_file`.
int show_topic(const std::string &f1_file, const std::string &name);
// The F1 key: the kit's help hook.
void f1_help(HelpKind kind, const std::string &topic, int window);
// A Help-menu item: the index of help file `file` in a pick list, each
// choice shown until Esc. `label` is the message that names the file.
void help_menu_item(const std::string &file, const std::string &file_name);

// Prints every line and a form feed on `printer` (the PRINTER setting),
// after the question when `ask`. Returns 0, or the failing message number
// (shown).
int print_viewer(const Viewer &v, const std::string &printer, bool ask);

// The View menu's lists: the files of the current directory matching the
// patterns, sorted, in a pick list; the choice is viewed.
void view_file_list(const std::vector<std::string> &patterns, bool navigation);
// The View menu's "any file" dialog.
void view_any_file();

// The keys and drawing of a viewer window, shared by pick lists.
void viewer_draw(Viewer &v, bool focus);
int viewer_open(Viewer &v);
void viewer_close(Viewer &v);
// Moves the cursor for a key of moving; false for another key.
bool viewer_move(Viewer &v, int key);
