// files.cpp: file picking, directory listings and changes (see files.h).
#include "shell/files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii.h"
#include "platform/dos_keys.h"
#include "shell/dialogs.h"
#include "shell/shell.h"
#include "shell/shellmsg.h"
#include "shell/viewer.h"
#include "support/msgchan.h"
#include "support/searchpath.h"

namespace {

// A pick list shows at most 15 entries at once; the window adds 2 rows for its border, so a list
// of 40 names gets a window of 17 rows.
inline constexpr int PICK_ROWS_MAX = 15;
// The longest text the pattern and directory fields of the Utilities dialogs take.
inline constexpr int FIELD_MAX = 128;
// A listing line: two blanks, the name column, then 29 columns of size or
// "<DIR>", date and time.
inline constexpr size_t LISTING_NAME_MIN = 14;
// Two leading blanks plus the 29 columns of size and time: "  %8ld" or "   <DIR>  " is 10 wide and
// listing_time gives 19. A listing 78 wide therefore leaves at most 47 columns for names.
inline constexpr int LISTING_OTHER_COLS = 31;

// Matches without regard to case by recursion on the rest of the pattern: "*" matches zero or more
// characters and "?" exactly one. For example "A*.TXT" against "abc.txt" lets the "*" take "bc"
// before ".TXT" matches ".txt".
bool match_here(const char *p, const char *n)
{
    for (; *p; ++p) {
        if (*p == '*') {
            while (p[1] == '*')
                ++p;
            if (!p[1])
                return true;
            for (const char *s = n; *s; ++s)
                if (match_here(p + 1, s))
                    return true;
            // The loop above stops before the terminator, so this tries the "*" swallowing
            // everything left; "AB*X" therefore fails on "ABC".
            return match_here(p + 1, n + std::char_traits<char>::length(n));
        }
        // The name ran out while pattern characters remain, so even "?" fails here; it needs one
        // character.
        if (!*n)
            return false;
        if (*p != '?' && upper_ascii(*p) != upper_ascii(*n))
            return false;
        ++n;
    }
    return *n == 0;
}

// The part after the last "/"; "docs/" gives "", which matching_names treats as naming nothing.
std::string last_part(const std::string &text)
{
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Deleter for unique_ptr, so the directory is closed on each return from matching_names.
struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};

// Closes the descriptor at scope end; a failed open leaves -1, which is skipped.
struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Used in error texts when a directory has no path (an empty directory part) or its name could not
// be read.
inline constexpr const char *CURRENT_DIR_NAME = "the current directory";

// The names of a directory that opendir refused with `err`. One that is
// not there holds none. One that may be searched but not read still has
// the file a name without wildcards gives; anything else is a critical
// error on the directory.
std::vector<std::string> unlisted_names(const std::string &dir, const std::string &want, bool dirs, int err)
{
    // A directory that is not there is not an error: it holds no names and nothing is recorded.
    if (err == ENOENT || err == ENOTDIR)
        return {};
    // Without read permission the directory may still be searchable, so a literal name is looked
    // up directly. With "secret/" searchable but not readable, "secret/report.txt" is still found.
    if (err == EACCES && !has_wildcard(want)) {
        struct stat st;
        // A directory found this way counts only when directories were asked for.
        if (stat((dir + want).c_str(), &st) == 0)
            return S_ISDIR(st.st_mode) && !dirs ? std::vector<std::string>{} : std::vector<std::string>{want};
        if (errno == ENOENT)
            return {};
        // Any other stat failure replaces the opendir error, so the message gives stat's reason.
        err = errno;
    }
    critical_error_record(disk_error_text(dir_named(dir), err));
    return {};
}

// Adds the names of the open directory `d` that match `want` to `out`.
// Returns 0, or the error number of a directory that cannot be read on, or
// may be read but not searched (nothing in it can be opened then). Names
// that cannot be looked at otherwise are gone since or lead nowhere.
int read_matches(DIR *d, const std::string &want, bool dirs, std::vector<std::string> &out)
{
    for (;;) {
        // Cleared because readdir returns null both at the end and on failure; only a failure sets
        // errno, so 0 is returned at the end.
        errno = 0;
        dirent *e = readdir(d);
        if (!e)
            return errno;
        std::string name = e->d_name;
        // The dot entries are always skipped; pattern_match also drops hidden names unless the
        // pattern begins with ".".
        if (name == "." || name == ".." || !pattern_match(want, name))
            continue;
        struct stat st;
        // Flag 0 follows symbolic links, so a link counts as what it points to.
        if (fstatat(dirfd(d), name.c_str(), &st, 0) != 0) {
            // EACCES here means the directory can be read but not searched, which ends the whole
            // listing; other failures, such as a name removed since readdir or a broken link, only
            // skip that name.
            if (errno == EACCES)
                return EACCES;
            continue;
        }
        // Directories only with `dirs`; every other kind of entry always.
        if (S_ISDIR(st.st_mode) ? dirs : true)
            out.push_back(name);
    }
}

// Changes to `path` and reads the new current directory, which is
// remembered. Returns 0, or the error number.
int change_and_read(const std::string &path)
{
    std::string now;
    errno = 0;
    // The new directory is remembered only when both the change and the read succeed.
    if (change_dir(path) == 0 && current_dir(now) == 0) {
        shell().known_dir = now;
        return 0;
    }
    return errno;
}

// The pick list's own keys besides moving: returns the index chosen,
// PICK_ESC, or -100 to go on.
int pick_key(Viewer &v, int key, bool headings)
{
    int n = static_cast<int>(v.lines.size());
    // Enter and F10 both choose, except in a marking list, where Enter toggles the mark and only
    // F10 finishes.
    if (key == dos_key::enter || key == dos_key::f10) {
        if (v.with_marks && key == dos_key::enter) {
            v.marks[v.cursor] = !v.marks[v.cursor];
            return -100;
        }
        const std::string &l = v.lines[v.cursor];
        // With headings on, a line ending in ":" cannot be chosen: a beep, and the list stays.
        if (headings && !l.empty() && l.back() == ':') {
            scr_beep();
            return -100;
        }
        return v.cursor;
    }
    // Space marks only in a marking list; otherwise it falls through to the beep at the end.
    if (key == ' ' && v.with_marks) {
        v.marks[v.cursor] = !v.marks[v.cursor];
        return -100;
    }
    if (key == dos_key::esc)
        return PICK_ESC;
    // The viewer handles its movement keys before the list's other keys.
    if (viewer_move(v, key))
        return -100;
    if (key == dos_key::f1) {
        scr_help(HelpKind::pick_list, "", v.win);
        return -100;
    }
    if (key == dos_key::f3) {
        win_interactive(v.win);
        return -100;
    }
    // The range check keeps isalnum to the values it accepts; extended keys outside it go to the
    // beep.
    if (key > 0 && key < 256 && std::isalnum(key)) {
        int want = std::toupper(key);
        for (int k = 1; k <= n; ++k) {
            int i = (v.cursor + k) % n;
            std::string line = v.lines[i];
            size_t first = line.find_first_not_of(' ');
            if (first != std::string::npos && std::toupper(static_cast<unsigned char>(line[first])) == want) {
                v.cursor = i;
                return -100;
            }
        }
    }
    // Any other key, and a letter no line starts with, beeps.
    scr_beep();
    return -100;
}

// "%2d-%02d-%2d  %2d:%02d" of a file time: month, day, the year as 80 plus
// the years since 1980 modulo 100, hour and minute.
std::string listing_time(time_t t)
{
    struct tm tmv;
    localtime_r(&t, &tmv);
    // For example 2024 gives (80 + 44) % 100 = 24 and 1999 gives 99, so it prints the last two
    // digits of years from 1980 on.
    int year = (80 + (tmv.tm_year + 1900 - 1980)) % 100;
    char buf[64];
    std::snprintf(buf, sizeof buf, "   %2d-%02d-%2d  %2d:%02d ", tmv.tm_mon + 1, tmv.tm_mday, year,
                  tmv.tm_hour, tmv.tm_min);
    return buf;
}

} // namespace

bool pattern_match(const std::string &pattern, const std::string &name)
{
    // An empty name never matches; a hidden name (leading ".") matches only a pattern that also
    // starts with ".".
    if (name.empty() || (name[0] == '.' && !pattern.empty() && pattern[0] != '.'))
        return false;
    // Checked apart because match_here would require a dot, and "*.*" must also take names without
    // one.
    if (pattern == "*.*")
        return true;
    if (match_here(pattern.c_str(), name.c_str()))
        return true;
    // "NAME.*" also names NAME without an extension.
    if (pattern.ends_with(".*"))
        return match_here(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    return false;
}

bool has_wildcard(const std::string &text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// "a/b/c.txt" gives "a/b/", "c.txt" gives "" and "/x" gives "/"; the slash is kept so that dir +
// name rebuilds a path.
std::string dir_part(const std::string &text)
{
    size_t slash = text.rfind('/');
    return slash == std::string::npos ? "" : text.substr(0, slash + 1);
}

std::vector<std::string> matching_names(const std::string &pattern, bool dirs)
{
    std::vector<std::string> out;
    std::string dir = dir_part(pattern);
    std::string want = last_part(pattern);
    if (want.empty())
        return out;
    // An empty directory part opens "."; the names found stay relative, as the pattern was.
    std::unique_ptr<DIR, DirCloser> d(opendir(dir.empty() ? "." : dir.c_str()));
    if (!d)
        return unlisted_names(dir, want, dirs, errno);
    // A read that fails partway drops every name already collected.
    int fault = read_matches(d.get(), want, dirs, out);
    if (fault) {
        critical_error_record(disk_error_text(dir_named(dir), fault));
        return {};
    }
    // Default byte order, so upper-case names sort before lower-case ones.
    std::sort(out.begin(), out.end());
    return out;
}

int resolve(std::string &text)
{
    std::string dir = dir_part(text);
    std::vector<std::string> names = matching_names(text, false);
    // An empty list means either no match or an unreadable directory; the record tells them apart,
    // and showing it also clears it.
    if (names.empty())
        return critical_error_shown() ? RESOLVE_DISK_ERROR : RESOLVE_NONE;
    // One match: the text always takes the spelling found on disk; same_nocase chooses between
    // RESOLVE_SAME and RESOLVE_REPLACED.
    if (names.size() == 1) {
        std::string found = dir + names[0];
        bool same = same_nocase(found, text);
        text = found;
        return same ? RESOLVE_SAME : RESOLVE_REPLACED;
    }
    // Only files are offered (matching_names without directories), in a centred list starting on
    // the first name.
    int pick = pick_list(-1, -1, names, 0);
    if (pick == PICK_NO_WINDOW)
        return RESOLVE_NO_WINDOW;
    // Only Esc remains: names is not empty, so PICK_EMPTY cannot come back.
    if (pick < 0)
        return RESOLVE_CANCELLED;
    // A picked name is reported as RESOLVE_SAME, not RESOLVE_REPLACED.
    text = dir + names[static_cast<size_t>(pick)];
    return RESOLVE_SAME;
}

int pick_list(int row, int col, const std::vector<std::string> &entries, int start, PickAction action,
              void *data, bool headings)
{
    if (entries.empty())
        return PICK_EMPTY;
    Viewer v;
    for (const std::string &e : entries)
        viewer_add(v, e);
    // At least 12 columns of text plus 4 for border and margin, at most the screen width; entries
    // up to 20 characters give a window 24 wide.
    size_t longest = 12;
    for (const std::string &e : entries)
        longest = std::max(longest, e.size());
    v.rows = std::min(static_cast<int>(entries.size()), PICK_ROWS_MAX) + 2;
    v.cols = static_cast<int>(std::min<size_t>(longest + 4, SCR_COLS));
    // A negative row or column centres the window; any other is clamped so the whole window stays
    // on the screen.
    v.row = row < 0 ? (SCR_ROWS - v.rows) / 2 : std::clamp(row, 0, SCR_ROWS - v.rows);
    v.col = col < 0 ? (SCR_COLS - v.cols) / 2 : std::clamp(col, 0, SCR_COLS - v.cols);
    v.attr = scr_attr(BLACK, CYAN);
    v.cursor_attr = scr_attr(WHITE, BLACK);
    // An out-of-range start lands on the first or last entry.
    v.cursor = std::clamp(start, 0, static_cast<int>(entries.size()) - 1);
    if (viewer_open(v) < 0)
        return PICK_NO_WINDOW;
    // The previous status line is saved here and restored before the window closes.
    std::string old_status = scr_status(" ESC Cancels   ENTER Selects ");
    int result = PICK_ESC;
    for (;;) {
        viewer_draw(v, true);
        scr_refresh();
        int r = pick_key(v, scr_getkey(), headings);
        if (r == -100)
            continue;
        // With an action, each choice runs it and the list stays, so only Esc ends it and the
        // result is PICK_ESC.
        if (r >= 0 && action) {
            action(r, data);
            continue;
        }
        result = r;
        break;
    }
    scr_status(old_status);
    viewer_close(v);
    scr_refresh();
    return result;
}

std::vector<std::string> listing_lines(const std::string &pattern, int width)
{
    std::vector<std::string> lines;
    std::string dir = dir_part(pattern);
    std::vector<std::string> names = matching_names(pattern, true);
    // The name column: as wide as the longest name, at least 14, at most
    // what the line's other columns leave; a name cut to it ends in "...".
    size_t longest = LISTING_NAME_MIN;
    for (const std::string &name : names)
        longest = std::max(longest, name.size());
    // Names up to 14 long keep 14 columns; at width 78 no name column exceeds 47.
    size_t column = std::clamp<size_t>(longest, LISTING_NAME_MIN,
                                       static_cast<size_t>(std::max(width - LISTING_OTHER_COLS, 4)));
    for (const std::string &name : names) {
        struct stat st;
        // Names that vanished since the read, or cannot be looked at now, are left out without a
        // message.
        if (stat((dir + name).c_str(), &st) != 0)
            continue;
        // A cut name keeps column - 3 characters: with a column of 47, a 60-character name shows
        // 44 and "...".
        std::string shown = name.size() <= column ? name : name.substr(0, column - 3) + "...";
        shown.resize(column, ' ');
        char size[32];
        if (S_ISDIR(st.st_mode))
            std::snprintf(size, sizeof size, "   <DIR>  ");
        else
            std::snprintf(size, sizeof size, "  %8ld", static_cast<long>(st.st_size));
        lines.push_back("  " + shown + size + listing_time(st.st_mtime));
    }
    // Every line begins with the same two blanks, so the sort orders by the shown (possibly cut)
    // name.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void directory_dialog(ShellState &sh)
{
    // Starts from the last pattern used, else the all-files label text.
    std::string pattern = sh.dir_pattern.empty() ? sh_label(SH_ALL_FILES) : sh.dir_pattern;
    auto form = build_form(SH_T_DIRLIST, SH_H_DIRLIST, 7, 58,
                           {fe_text(0, 0, SH_L_PATTERN, 0, &pattern, FIELD_MAX), fe_accept_cancel(2)});
    if (!run_dialog(form))
        return;
    // Only leading blanks are dropped; the pattern is remembered even when the listing then fails
    // or is empty.
    pattern.erase(0, pattern.find_first_not_of(' '));
    sh.dir_pattern = pattern;
    std::vector<std::string> lines = listing_lines(pattern, SCR_COLS - 2);
    // An empty list gets exactly one message: the recorded error if there is one, otherwise the
    // no-match text.
    if (lines.empty()) {
        if (!critical_error_shown())
            message_box(msg_text(SH_NO_DIR_MATCH, pattern));
        return;
    }
    char count[32];
    // Added after the sort, so the count line stays last; it counts only the lines listed.
    std::snprintf(count, sizeof count, "    %4d File(s)", static_cast<int>(lines.size()));
    lines.push_back(count);
    if (view_lines("( Directory: " + pattern + " )", lines) == VIEW_NO_WINDOW)
        error_box(SH_E_DIALOG);
}

void change_dir_dialog()
{
    std::string dir = known_current_dir();
    for (;;) {
        auto form = build_form(SH_T_CHDIR, SH_H_CHDIR, 7, 58,
                               {fe_text(0, 0, SH_L_NAME, 0, &dir, FIELD_MAX), fe_accept_cancel(2)});
        if (!run_dialog(form))
            return;
        dir.erase(0, dir.find_first_not_of(' '));
        // change_dir_checked already showed why; the text stays as typed, so the user can correct
        // it on the next round.
        if (change_dir_checked(dir) == 0)
            return;
        // Yes is the default; Esc or No ends the dialog.
        if (ask_yes_no(sh_label(SH_ASK_CHDIR_AGAIN), true) != 1)
            return;
    }
}

int change_dir_checked(const std::string &path)
{
    std::string before;
    // The current directory may have been removed from outside; then its name is unknown (`lost`)
    // and the last remembered one is used below.
    bool lost = current_dir(before) != 0;
    if (!lost)
        shell().known_dir = before;
    // A handle on the directory left, to come back to it even when it has
    // no name any more.
    FdCloser back{open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)};
    int err = change_and_read(path);
    const std::string &known = shell().known_dir;
    // Only a relative path is retried, and only when the current directory was lost and one was
    // remembered.
    if (err != 0 && lost && !known.empty() && !path.empty() && path[0] != '/')
        err = change_and_read(known + path);
    if (err == 0)
        return 0;
    // Reported on the path as typed and shown at once, before the return attempt may record its
    // own error.
    critical_error_record(disk_error_text(path, err));
    critical_error_shown();
    int back_err = 0;
    // The change may have happened with only the read of the new name failing, so going back is
    // always tried; the descriptor works even when the left directory has no name. When it is lost
    // and there is no descriptor, nothing is tried.
    if (back.fd >= 0)
        back_err = fchdir(back.fd) == 0 ? 0 : errno;
    else if (!lost)
        back_err = ::chdir(before.c_str()) == 0 ? 0 : errno;
    if (back_err) {
        // Named by the directory left, or "the current directory" when its name was never known.
        critical_error_record(disk_error_text(lost ? CURRENT_DIR_NAME : before, back_err));
        critical_error_shown();
    }
    // 1 even when the return succeeded: the requested change did not.
    return 1;
}

int current_dir_checked(std::string &out)
{
    if (current_dir(out) == 0) {
        shell().known_dir = out;
        return 0;
    }
    // errno still holds current_dir's failure, because nothing is called in between.
    critical_error_record(disk_error_text(CURRENT_DIR_NAME, errno));
    critical_error_shown();
    return 1;
}

std::string known_current_dir()
{
    std::string dir;
    // Refreshed when the system can name the directory; otherwise the last remembered value, which
    // may be empty.
    if (current_dir(dir) == 0)
        shell().known_dir = dir;
    return shell().known_dir;
}

void critical_error_record(const std::string &text)
{
    // Replaces any record not yet checked, so only the last failure is kept.
    shell().critical = CriticalError{true, text};
}

int critical_error_check(std::string &text)
{
    CriticalError &c = shell().critical;
    if (!c.recorded)
        return 0;
    text = c.text;
    // Cleared once taken, so each error is shown at most once.
    c = CriticalError{};
    return 1;
}

bool critical_error_shown()
{
    std::string text;
    if (!critical_error_check(text))
        return false;
    message_box(text);
    return true;
}

std::string dir_named(const std::string &dir)
{
    if (dir.empty())
        return CURRENT_DIR_NAME;
    // "a/b/" gives "a/b", while "/" stays whole so the root keeps its name.
    return dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
}

std::string disk_error_text(const std::string &path, int err)
{
    // Error number 0 gives "<Unknown>" in place of a system text.
    return "Disk Error on " + path + ": " + (err ? std::strerror(err) : "<Unknown>");
}

std::string device_error_text(const std::string &reason)
{
    return "Device Error: " + (reason.empty() ? std::string("<Unknown>") : reason);
}
