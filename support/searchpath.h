// searchpath.h: the search path and file-name helpers.
//
// Product files are found by one rule: the name as given (relative to the
// current directory), then each directory of a key of the caller's choice,
// then each directory of KELDPATH. Search directories end in "/" and the
// name is appended without a separator. Existing files are matched first by
// their exact name, then without regard to letter case in that directory.
// The helpers here also give a path its default extension (an extension is
// looked for only in the last path component), split a path into directory
// and name, read a file name from the environment and query or change the
// current directory.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The longest path the suite accepts (longer names are refused, never cut).
inline constexpr std::size_t VX_PATH_MAX = 4095;

// Finds `name`: as given, then behind each directory of `caller_key` (may be
// null or empty) and of KELDPATH in configuration slot `slot` (-1: none).
// Returns 1 with the full path in `out` (a relative name found as given is
// prefixed with the current directory), or 0 with `out` = "".
int find_file(const std::string &name, const char *caller_key, int slot, std::string &out);

// find_file for the help files: each candidate as given, then with its
// name in lower case (find_shipped), never another case.
int find_shipped_file(const std::string &name, const char *caller_key, int slot, std::string &out);

// Reads environment variable `variable` into `out` (when set and not empty,
// else ""). Returns 1 when it names an existing file. A value longer than
// VX_PATH_MAX is reported as naming no file.
int env_file(const char *variable, std::string &out);

// `path` with a trailing extension (a "." followed by up to three letters
// or digits in the last component) removed and "." and `extension` added
// unless `extension` is null or empty.
std::string set_ext(std::string_view path, const char *extension);

// Position of the "." of the extension (among the last four characters of
// the last path component), or std::string_view::npos.
std::size_t find_ext(std::string_view path);

// Splits `path` into a leading directory part and a trailing name made of
// letters, digits, "." and "_".
void split_path(std::string_view path, std::string &directory, std::string &name);

// The current directory ending in "/" into `out`. Returns 0, or -1 when it
// cannot be read (out = "").
int current_dir(std::string &out);

// Changes the current directory (one trailing "/" dropped) and checks that
// it can be searched. Returns 0 on success, nonzero on failure with errno
// saying why.
int change_dir(const std::string &path);
