// viewer.cpp: the text and help viewer, error-log navigation, printing,
// the F1 help and the View and Help menus' lists (see viewer.h).
#include "shell/viewer.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos_keys.h"
#include "platform/printer.h"
#include "shell/dialogs.h"
#include "shell/files.h"
#include "shell/helpfile.h"
#include "shell/shell.h"
#include "shell/shellmsg.h"
#include "support/args.h"
#include "support/msgchan.h"

namespace {

inline constexpr const char *EMPTY_FILE = "     <EMPTY FILE>     ";
inline constexpr const char *NOT_AN_ERROR = "Line does not contain an error or warning";

// Deleter for the unique_ptr in viewer_load_file, so the stream is closed on every return path,
// including the break at the line limit.
struct FileCloser {
    void operator()(FILE *fp) const { std::fclose(fp); }
};

// Expands tabs to the next multiple of 4 columns.
void add_char(std::string &line, int c)
{
    // Pads with at least one blank, then on until the length is a multiple of 4: "a" and a tab
    // become "a" and three blanks (length 4), while "abcd" and a tab become eight characters.
    if (c == '\t') {
        do
            line += ' ';
        while (line.size() % 4 != 0);
    } else {
        line += static_cast<char>(c);
    }
}

// Rows of text inside the border, never below 1, so a page moves at least one line; with the
// default 21 rows a page is 19 lines.
int text_rows(const Viewer &v)
{
    return std::max(1, v.rows - 2);
}

// Columns inside the border, at least 1; viewer_move also uses this width to find the largest
// horizontal offset.
int text_cols(const Viewer &v)
{
    return std::max(1, v.cols - 2);
}

// A viewer's status line.
std::string viewer_status(const Viewer &v)
{
    std::string s = " ESC Cancels  F9 Prints ";
    // The F10 hint appears only on viewers with navigation, the error logs that navigate serves.
    if (v.navigation)
        s += " F10 More Information ";
    return s;
}

// F10 on an error log: the topic of the cursor line's message. A viewer
// runs from anywhere in the shell, so its keys find the shell's files
// through shell().
void navigate(const Viewer &v)
{
    // The cursor line, or an empty string for a viewer without lines, which then fails the prefix
    // test below.
    std::string line = v.lines.empty() ? "" : v.lines[static_cast<size_t>(v.cursor)];
    // The message id is cut at its first dash, so "ERROR E4154-FLORAN: ..." gives "ERROR E4154",
    // the topic's name; a line without a dash is taken whole.
    size_t dash = line.find('-');
    std::string cut = dash == std::string::npos ? line : line.substr(0, dash);
    // Only lines that start with "ERROR E" or "WARNING" have topics; an INFO line gets a message
    // box, and no viewer opens.
    if (!cut.starts_with("ERROR E") && !cut.starts_with("WARNING")) {
        message_box(NOT_AN_ERROR);
        return;
    }
    // Opens a nested viewer on the topic "*" + id of the error help file; it runs a session of its
    // own and returns here when it is closed.
    view_file(shell().error_help, "*" + cut, false);
}

// The window of one viewer of a session, and the session's keys. Returns
// when the last viewer is closed.
struct Session {
    // At most two viewers, switched with Tab; an empty slot is a closed view, and current indexes
    // the one that takes the keys.
    std::unique_ptr<Viewer> views[2];
    int current = 0;
};

void open_second(Session &s)
{
    // The name is asked for through resolve, starting from "*.*"; a cancel, an error or an
    // unchanged "*.*" opens nothing.
    std::string pattern = "*.*";
    if (resolve(pattern) < 0 || pattern == "*.*")
        return;
    auto v = std::make_unique<Viewer>();
    int rc = viewer_load_file(*v, pattern);
    if (rc == VIEW_NO_FILE) {
        error_box(SH_E_NO_FILE);
        return;
    }
    // Too many lines still opens the viewer on the lines held, after the message box.
    if (rc == VIEW_TOO_MANY)
        error_box(SH_E_TOO_MANY_LINES);
    v->title = pattern;
    // The second viewer inherits F10 navigation from the viewer Tab was pressed in.
    v->navigation = s.views[s.current]->navigation;
    // On a window failure v is destroyed at the return, and neither slot changes.
    if (viewer_open(*v) < 0) {
        error_box(SH_E_NO_WINDOW);
        return;
    }
    // The new viewer takes the free slot and becomes current.
    s.views[1 - s.current] = std::move(v);
    s.current = 1 - s.current;
}

void run_session(Session &s)
{
    // Each pass raises and redraws the current viewer with its cursor line highlighted, then reads
    // one key; moving keys are handled by viewer_move and loop back to the redraw.
    for (;;) {
        Viewer &v = *s.views[s.current];
        win_raise(v.win);
        viewer_draw(v, true);
        scr_status(viewer_status(v));
        scr_refresh();
        int k = scr_getkey();
        if (viewer_move(v, k))
            continue;
        switch (k) {
        case dos_key::f9:
            print_viewer(v, shell().settings.printer, true);
            break;
        case dos_key::f10:
            if (v.navigation)
                navigate(v);
            else
                scr_beep();
            break;
        case dos_key::f1:
            scr_help(HelpKind::viewer, "", v.win);
            break;
        case dos_key::f3:
            win_interactive(v.win);
            break;
        case dos_key::tab:
            // Tab switches to the second viewer when one exists, and otherwise asks for a file to
            // open as the second.
            if (s.views[1 - s.current])
                s.current = 1 - s.current;
            else
                open_second(s);
            break;
        case dos_key::esc:
            // Esc closes only the current viewer, its window and its object; the session ends only
            // when the other slot is empty as well, and otherwise the other viewer takes the keys.
            viewer_close(v);
            s.views[s.current].reset();
            if (!s.views[1 - s.current])
                return;
            s.current = 1 - s.current;
            break;
        default:
            scr_beep();
            break;
        }
    }
}

// Runs a session on one loaded viewer. Returns 0 or VIEW_NO_WINDOW.
int run_viewer(std::unique_ptr<Viewer> v)
{
    // The window is opened before the status line is touched, so a failure leaves the caller's
    // status as it was.
    if (viewer_open(*v) < 0) {
        error_box(SH_E_NO_WINDOW);
        return VIEW_NO_WINDOW;
    }
    // The caller's status line is saved here and restored after the session, because run_session
    // writes the viewer's own status on every pass.
    std::string old_status = scr_status("");
    Session s;
    s.views[0] = std::move(v);
    run_session(s);
    scr_status(old_status);
    scr_refresh();
    return 0;
}

void show_help_choice(int index, void *data)
{
    // data is the pair that index_list built: the help file and its index entries.
    auto *ctx = static_cast<std::pair<const std::string *, const std::vector<std::string> *> *>(data);
    std::string entry = (*ctx->second)[static_cast<size_t>(index)];
    // The chosen entry loses its leading blanks to become the topic name: "  FIRST" gives
    // "*FIRST".
    entry.erase(0, entry.find_first_not_of(' '));
    view_file(*ctx->first, "*" + entry, false);
}

// The index pick list of a help file, each choice shown until Esc.
void index_list(const std::string &file, const std::vector<std::string> &entries, int start)
{
    // ctx lives on this frame, so it stays valid for as long as pick_list runs.
    std::pair<const std::string *, const std::vector<std::string> *> ctx{&file, &entries};
    pick_list(-1, -1, entries, start, show_help_choice, &ctx, true);
}

} // namespace

int viewer_add(Viewer &v, const std::string &line)
{
    // Once 1999 lines are held, a line is refused and nothing changes; callers take the negative
    // return as the cutoff.
    if (static_cast<int>(v.lines.size()) >= VIEW_MAX_LINES)
        return VIEW_TOO_MANY;
    // Lines are cut to 255 characters, widest follows the longest kept line for horizontal
    // scrolling, and marks grows in step so that marks[i] belongs to lines[i].
    std::string l = line.substr(0, VIEW_LINE_MAX);
    v.widest = std::max(v.widest, static_cast<int>(l.size()));
    v.lines.push_back(std::move(l));
    v.marks.push_back(0);
    return 0;
}

// Opens a regular file for viewing: a named pipe or a device would hold
// the shell in its open or its reading, so it is no file to view.
static FILE *open_viewed_file(const std::string &path)
{
    // O_NONBLOCK keeps open itself from waiting on a FIFO that has no writer; once fstat shows a
    // regular file the flag is cleared so reading blocks normally, while pipes, devices such as
    // /dev/zero and directories fail the S_ISREG test.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *fp = fdopen(fd, "rb");
    // When fdopen fails, the descriptor is still ours to close; on success the FILE owns it.
    if (!fp)
        close(fd);
    return fp;
}

int viewer_load_file(Viewer &v, const std::string &path)
{
    std::unique_ptr<FILE, FileCloser> fp(open_viewed_file(path));
    if (!fp)
        return VIEW_NO_FILE;
    std::string line;
    // pending is set while characters follow the last line end, so a final line without an end is
    // still added, and a file that ends with a line end gets no empty last line.
    bool pending = false; // a line has begun
    int c;
    int status = 0;
    // 26 is Ctrl-Z; it and everything after it are ignored.
    while ((c = std::fgetc(fp.get())) != EOF && c != 26) {
        if (c == '\n' || c == '\r') {
            // A line end is CR or LF, optionally followed by the other one: "\r\n" and "\n\r" are
            // each one end, but "\n\n" is two ends with an empty line between them. A peeked byte
            // that is not the partner is pushed back.
            int other = c == '\n' ? '\r' : '\n';
            int next = std::fgetc(fp.get());
            if (next != other && next != EOF)
                std::ungetc(next, fp.get());
            // Reading stops at the first refused line; status becomes VIEW_TOO_MANY and the lines
            // already held are kept.
            if (viewer_add(v, line) < 0) {
                status = VIEW_TOO_MANY;
                break;
            }
            line.clear();
            pending = false;
            continue;
        }
        pending = true;
        // Characters past 255 are dropped while reading; a tab at the edge can pad past 255, and
        // viewer_add then cuts the line to 255.
        if (static_cast<int>(line.size()) < VIEW_LINE_MAX)
            add_char(line, c);
    }
    // Adds the last line when it had no line end, unless reading already stopped at the limit.
    if (status == 0 && pending && viewer_add(v, line) < 0)
        status = VIEW_TOO_MANY;
    // An empty file, or one whose first byte is Ctrl-Z, shows the placeholder line.
    if (v.lines.empty())
        viewer_add(v, EMPTY_FILE);
    return status;
}

int viewer_load_topic(Viewer &v, const std::string &help_path, const std::string &topic)
{
    std::vector<std::string> lines;
    // Statuses of help_topic other than a missing file, such as a missing topic or a bad file, all
    // become VIEW_NO_TOPIC.
    int n = help_topic(help_path, topic, lines);
    if (n == HELP_NO_FILE)
        return VIEW_NO_FILE;
    if (n < 0)
        return VIEW_NO_TOPIC;
    for (const std::string &l : lines) {
        std::string expanded;
        // Help lines get the same tab expansion as files; each byte goes in as unsigned, so bytes
        // above 127 are not negative ints.
        for (char c : l)
            add_char(expanded, static_cast<unsigned char>(c));
        if (viewer_add(v, expanded) < 0)
            return VIEW_TOO_MANY;
    }
    if (v.lines.empty())
        viewer_add(v, EMPTY_FILE);
    return 0;
}

std::string viewer_shown(const Viewer &v, int i)
{
    // Works on a copy: the stored line keeps its trailing CR, and only the shown text drops it.
    std::string line = v.lines[static_cast<size_t>(i)];
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string out;
    // Output starts at the horizontal offset and stops once 128 characters are out; a byte below
    // 32 shows as two characters, so a form feed (12) appears as "^L" because 12 + 64 is 'L'.
    for (size_t k = static_cast<size_t>(v.hoff); k < line.size() && out.size() < VIEW_SHOWN_MAX; ++k) {
        unsigned char c = static_cast<unsigned char>(line[k]);
        if (c < 32) {
            out += '^';
            out += static_cast<char>(c + 64);
        } else if (c == 255) {
            out += "^?";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.substr(0, VIEW_LINE_MAX);
}

int viewer_open(Viewer &v)
{
    // A viewer that already has a valid window keeps it, so opening twice is harmless.
    if (win_valid(v.win))
        return 0;
    v.win = win_open(v.row, v.col, v.rows, v.cols, v.attr);
    return v.win < 0 ? VIEW_NO_WINDOW : 0;
}

void viewer_close(Viewer &v)
{
    if (win_valid(v.win))
        win_close(v.win);
    // win is reset even when it was not valid, so the next viewer_open makes a new window.
    v.win = -1;
}

void viewer_draw(Viewer &v, bool focus)
{
    if (!win_valid(v.win))
        return;
    win_clear(v.win, v.attr);
    win_border(v.win, v.attr);
    if (!v.title.empty()) {
        std::string t = " " + v.title + " ";
        // A title wider than the window minus 4 keeps its end, so the end of a long path stays
        // visible; it is centred on the top border and never starts at column 0.
        if (static_cast<int>(t.size()) > v.cols - 4)
            t = t.substr(t.size() - static_cast<size_t>(v.cols - 4));
        win_put(v.win, 0, std::max(1, (v.cols - static_cast<int>(t.size())) / 2), t, v.attr);
    }
    int rows = text_rows(v), cols = text_cols(v);
    int n = static_cast<int>(v.lines.size());
    // Moves top just far enough to keep the cursor in view: with 19 text rows, top 0 and cursor
    // 25, top becomes 7, which puts the cursor on the last row.
    if (v.cursor < v.top)
        v.top = v.cursor;
    if (v.cursor >= v.top + rows)
        v.top = v.cursor - rows + 1;
    for (int r = 0; r < rows && v.top + r < n; ++r) {
        int i = v.top + r;
        std::string text = viewer_shown(v, i);
        if (v.with_marks)
            text = std::string(v.marks[static_cast<size_t>(i)] ? "+" : " ") + text;
        // Padding with blanks clears the rest of the row, so the highlight spans the full width.
        text.resize(static_cast<size_t>(cols), ' ');
        win_put(v.win, r + 1, 1, text, focus && i == v.cursor ? v.cursor_attr : v.attr);
    }
    win_cursor(v.win, -1, 0);
}

bool viewer_move(Viewer &v, int key)
{
    int n = static_cast<int>(v.lines.size());
    int rows = text_rows(v);
    // The largest horizontal offset is the part of the widest line that does not fit, and 0 when
    // every line fits; a widest line of 108 in 78 columns gives 30.
    int far_right = std::max(0, v.widest - text_cols(v));
    switch (key) {
    case dos_key::down:
    case dos_key::enter:
        // Enter moves down like the down arrow; at the last line the cursor stays put.
        v.cursor = std::min(n - 1, v.cursor + 1);
        return true;
    case dos_key::up:
        v.cursor = std::max(0, v.cursor - 1);
        return true;
    case dos_key::pgdn:
        // PgDn moves the cursor and top together by one page; top is held so that the last page
        // stays full, and viewer_draw then brings top back to the cursor if needed.
        v.cursor = std::min(n - 1, v.cursor + rows);
        v.top = std::min(std::max(0, n - rows), v.top + rows);
        return true;
    case dos_key::pgup:
        v.cursor = std::max(0, v.cursor - rows);
        v.top = std::max(0, v.top - rows);
        return true;
    case dos_key::home:
        // Home also resets the horizontal offset, while End leaves it.
        v.cursor = 0;
        v.hoff = 0;
        return true;
    case dos_key::end:
        v.cursor = std::max(0, n - 1);
        return true;
    case dos_key::right:
        v.hoff = std::min(far_right, v.hoff + 1);
        return true;
    case dos_key::left:
        v.hoff = std::max(0, v.hoff - 1);
        return true;
    case dos_key::ctrl_right:
        v.hoff = far_right;
        return true;
    case dos_key::ctrl_left:
        v.hoff = 0;
        return true;
    default:
        // Keys that do not move are left to the caller; this is how run_session receives F9, F10,
        // Tab and Esc.
        return false;
    }
}

int view_file(const std::string &path, const std::string &topic, bool navigation)
{
    auto v = std::make_unique<Viewer>();
    v->navigation = navigation;
    // A topic title drops its leading "*", so "*ERROR E4154" titles the window "ERROR E4154".
    v->title = topic.empty() ? path : topic.substr(1);
    int rc = topic.empty() ? viewer_load_file(*v, path) : viewer_load_topic(*v, path, topic);
    if (rc == VIEW_NO_FILE) {
        error_box(SH_E_NO_FILE);
        return rc;
    }
    if (rc == VIEW_NO_TOPIC) {
        error_box(SH_E_NO_TOPIC);
        return rc;
    }
    // Too many lines is reported but viewing goes on with the first 1999, and the caller still
    // gets VIEW_TOO_MANY.
    if (rc == VIEW_TOO_MANY)
        error_box(SH_E_TOO_MANY_LINES);
    int shown = run_viewer(std::move(v));
    // A window failure comes first; otherwise the load status is returned, 0 or VIEW_TOO_MANY.
    return shown < 0 ? shown : rc;
}

int view_lines(const std::string &title, const std::vector<std::string> &lines)
{
    auto v = std::make_unique<Viewer>();
    v->title = title;
    // Lines past 1999 are dropped without a message; only the window status is returned.
    for (const std::string &l : lines)
        if (viewer_add(*v, l) < 0)
            break;
    if (v->lines.empty())
        viewer_add(*v, EMPTY_FILE);
    return run_viewer(std::move(v));
}

int show_topic(const std::string &f1_file, const std::string &name)
{
    std::vector<std::string> lines;
    // The topic is read once here to choose between the box for a missing file and the box for a
    // missing topic; view_file then reads it again to show it.
    int n = help_topic(f1_file, "*" + name, lines);
    if (n == HELP_NO_FILE) {
        error_box(SH_E_HELP_MISSING);
        return VIEW_NO_FILE;
    }
    if (n < 0) {
        error_box(SH_E_TOPIC_MISSING);
        return VIEW_NO_TOPIC;
    }
    return view_file(f1_file, "*" + name, false);
}

void f1_help(HelpKind kind, const std::string &topic, int)
{
    std::string name = topic;
    // Every kind but form maps to a fixed topic label; form keeps the caller's topic, such as
    // "Compile Options".
    switch (kind) {
    case HelpKind::form:
        break;
    case HelpKind::message_box:
        name = sh_label(SH_HT_MESSAGE_BOX);
        break;
    case HelpKind::pick_list:
        name = sh_label(SH_HT_PICK_LIST);
        break;
    case HelpKind::viewer:
        name = sh_label(SH_HT_VIEWER);
        break;
    case HelpKind::question:
        name = sh_label(SH_HT_QUESTION);
        break;
    case HelpKind::menu:
        name = sh_label(SH_HT_MENUS);
        break;
    }
    // The kit's hook has no context: the shell's record is reached here.
    const std::string &file = shell().f1_help;
    std::vector<std::string> entries;
    int n = help_menu_index(file, entries);
    // An empty F1 file name counts as a missing file, whatever help_menu_index returned.
    if (n == HELP_NO_FILE || file.empty()) {
        error_box(SH_E_NO_F1_FILE);
        return;
    }
    // An index with no entries, or any other negative status, is reported as a dialog failure.
    if (n <= 0) {
        error_box(SH_E_DIALOG);
        return;
    }
    int found = -1;
    for (int i = 0; i < n; ++i) {
        std::string e = entries[static_cast<size_t>(i)];
        e.erase(0, e.find_first_not_of(' '));
        // Entries are matched without their leading blanks and without regard to case; an empty
        // name never matches, and then only the index list opens.
        if (!name.empty() && cmp_nocase(e.c_str(), name.c_str()) == 0) {
            found = i;
            break;
        }
    }
    if (found >= 0) {
        std::string e = entries[static_cast<size_t>(found)];
        e.erase(0, e.find_first_not_of(' '));
        std::vector<std::string> lines;
        // The topic is checked before view_file runs, so that the missing-file and missing-topic
        // boxes here are the ones shown.
        int rc = help_topic(file, "*" + e, lines);
        if (rc == HELP_NO_FILE)
            error_box(SH_E_HELP_MISSING);
        else if (rc < 0)
            error_box(SH_E_TOPIC_MISSING);
        else
            view_file(file, "*" + e, false);
    }
    // After the topic is closed, or at once when nothing matched, the index opens on the matched
    // entry or on the first one.
    index_list(file, entries, std::max(found, 0));
}

void help_menu_item(const std::string &file, const std::string &file_name)
{
    std::vector<std::string> entries;
    int n = help_menu_index(file, entries);
    if (n == HELP_NO_FILE || file.empty()) {
        message_box(msg_text(SH_E_HELP_FILE, file_name, SHELL_PRODUCT, SHELL_PRODUCT));
        return;
    }
    if (n <= 0) {
        error_box(SH_E_DIALOG);
        return;
    }
    // The list starts on the second entry when there is more than one, and on the first otherwise.
    index_list(file, entries, n > 1 ? 1 : 0);
}

namespace {

// The message of a failed print by the step that failed.
const MsgDef &print_error(PrinterStep step)
{
    switch (step) {
    case PrinterStep::open:
        return SH_E_PRN_OPEN;
    case PrinterStep::write:
        return SH_E_PRN_WRITE;
    case PrinterStep::close:
        return SH_E_PRN_CLOSE;
    case PrinterStep::command:
        return SH_E_PRN_REPORTED;
    default:
        return SH_E_PRN_OTHER;
    }
}

} // namespace

int print_viewer(const Viewer &v, const std::string &printer, bool ask)
{
    // Any answer other than 1 returns 0 with nothing printed.
    if (ask && ask_yes_no(sh_label(SH_ASK_PRINT), true) != 1)
        return 0;
    // The printing status is pushed only for the send and popped before any message box appears.
    status_push(sh_label(SH_PRINTING));
    std::string data;
    // Each line is sent with a newline, then one form feed follows: the lines "one" and "two" give
    // "one\ntwo\n\f".
    for (const std::string &l : v.lines)
        data += l + "\n";
    data += '\f';
    PrinterFault fault;
    int rc = printer_send(printer, data, &fault);
    status_pop();
    if (rc == 0)
        return 0;
    // The step that failed picks the message; that message's number, such as -6720 for an open
    // failure, is what the caller gets back.
    const MsgDef &error = print_error(fault.step);
    // The box joins the step's label, the device's reason for the fault and the advice to check
    // the PRINTER setting.
    message_box("ERROR : " + sh_label(error) + "@@-@@" + device_error_text(fault.reason) + "@@" +
                sh_label(SH_PRINT_CHECK));
    return error.number;
}

void view_file_list(const std::vector<std::string> &patterns, bool navigation)
{
    std::vector<std::string> names;
    for (const std::string &p : patterns)
        for (const std::string &n : matching_names(p, false))
            names.push_back(n);
    // A name matched by several patterns appears once, because the names are sorted and then made
    // unique.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // When a critical error box was already shown, an empty result gives no second message.
    bool failed = critical_error_shown();
    if (names.empty()) {
        if (!failed)
            message_box(sh_label(SH_NO_FILES));
        return;
    }
    int pick = pick_list(-1, -1, names, 0);
    if (pick == PICK_NO_WINDOW) {
        error_box(SH_E_DIALOG);
        return;
    }
    // A negative pick other than PICK_NO_WINDOW means no choice, and nothing is viewed.
    if (pick >= 0)
        view_file(names[static_cast<size_t>(pick)], "", navigation);
}

void view_any_file()
{
    std::string name = sh_label(SH_ALL_FILES);
    for (;;) {
        auto form = build_form(SH_T_VIEWFILE, SH_H_VIEWFILE, 7, 58,
                               {fe_text(0, 0, SH_L_NAME, 0, &name, 128), fe_accept_cancel(2)});
        if (!run_dialog(form))
            return;
        // Leading blanks are stripped before resolving; name keeps the entry, so the form reopens
        // with it after a failure.
        name.erase(0, name.find_first_not_of(' '));
        int r = resolve(name);
        // A cancel or a disk error reopens the form, no match shows a message and reopens it, and
        // only a window failure or a viewed file ends the loop.
        if (r == RESOLVE_CANCELLED || r == RESOLVE_DISK_ERROR)
            continue;
        if (r == RESOLVE_NONE) {
            message_box(msg_text(SH_NO_MATCH, name));
            continue;
        }
        if (r == RESOLVE_NO_WINDOW) {
            error_box(SH_E_DIALOG);
            return;
        }
        view_file(name, "", false);
        return;
    }
}
