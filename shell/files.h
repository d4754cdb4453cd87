// files.h: file picking, directory listings and directory changes.
//
// File names typed into dialogs are resolved against the disk, with a
// pick list when a pattern matches several files; the Utilities menu lists
// directories and changes the current one. An operation on a file or a
// directory that fails records why in the critical-error record, and the
// shell explains it in a message box when it checks the record after the
// operation: a directory that cannot be read is never taken for an empty
// one. Patterns match names without regard to case, "*" any run of
// characters and "?" one; as on DOS, "*.*" matches every name and a
// pattern ending in ".*" also matches the name without an extension.
#pragma once
#include <string>
#include <vector>

// Results of resolve.
inline constexpr int RESOLVE_SAME = 32001;      // the text named one file, unchanged
inline constexpr int RESOLVE_REPLACED = 3;      // the text became the one file it names
inline constexpr int RESOLVE_CANCELLED = 32002; // Esc on the pick list
inline constexpr int RESOLVE_NONE = -10;        // no file matches
inline constexpr int RESOLVE_DISK_ERROR = -11;  // the directory cannot be read (the reason shown)
inline constexpr int RESOLVE_NO_WINDOW = -12;

// Pick-list results besides the chosen index.
inline constexpr int PICK_ESC = -1;
inline constexpr int PICK_EMPTY = -14;
inline constexpr int PICK_NO_WINDOW = -12;

// True when `name` matches `pattern` (the rules above).
bool pattern_match(const std::string &pattern, const std::string &name);
// True when the text holds "*" or "?".
bool has_wildcard(const std::string &text);

// The directory part of a file text: up to and including its last "/".
std::string dir_part(const std::string &text);

// The names of the files (and, with `dirs`, the directories) of the
// directory part of `pattern` that match its last component, sorted. A
// directory that is not there holds none; one that cannot be read or
// searched gives none and a critical error on it.
std::vector<std::string> matching_names(const std::string &pattern, bool dirs);

// Resolves a file text (the rules of the file fields): one match takes
// that file's name, several offer a sorted pick list; a directory that
// cannot be read is explained in a message box (RESOLVE_DISK_ERROR).
int resolve(std::string &text);

// A pick list at (row, col) of `entries` starting on `start`. With
// `action`, the action runs for every choice and the list stays until Esc
// (the result is then PICK_ESC). Entries ending in ":" are headings when
// `headings`: choosing one only beeps. Returns the chosen index, PICK_ESC,
// PICK_EMPTY or PICK_NO_WINDOW.
using PickAction = void (*)(int index, void *data);
int pick_list(int row, int col, const std::vector<std::string> &entries, int start,
              PickAction action = nullptr, void *data = nullptr, bool headings = false);

// The lines of a directory listing of `pattern` (without the count line),
// sorted, each at most `width` characters; empty when nothing matches or
// the directory cannot be read (a critical error then). The name column is
// as wide as the longest name (at least 14 characters) as far as the width
// allows; a name still too long ends in "...".
std::vector<std::string> listing_lines(const std::string &pattern, int width);
// The Utilities menu's directory listing and change of directory.
struct ShellState;
void directory_dialog(ShellState &sh);
void change_dir_dialog();

// Checked directory operations: 0 done, 1 failed (the current directory
// unchanged) after a message box with the reason. Each directory read is
// remembered, so that a current directory removed from outside does not
// stop the user from leaving it: a change to an absolute path works as
// ever, and a relative one that fails there is tried again from the
// remembered directory.
int change_dir_checked(const std::string &path);
int current_dir_checked(std::string &out);
// The current directory as the system gives it, else as last remembered
// (empty when it never was).
std::string known_current_dir();

// The critical-error record: the text of the last failure recorded on a
// file or a directory, until a check takes it.
struct CriticalError {
    bool recorded = false;
    std::string text;
};
void critical_error_record(const std::string &text);
// Nonzero with the text when an error was recorded since the last check;
// the record is cleared.
int critical_error_check(std::string &text);
// The check, with the text shown in a message box; true when there was one.
bool critical_error_shown();

// The texts that explain a failed operation in a message box: on a file or
// directory, "Disk Error on PATH: " and the system's text for the error
// number (`err`, "<Unknown>" for 0); on a printer, "Device Error: " and the
// reason. A directory part of a file text names its directory by
// dir_named: without the last "/", or "the current directory" when empty.
std::string disk_error_text(const std::string &path, int err);
std::string device_error_text(const std::string &reason);
std::string dir_named(const std::string &dir);
