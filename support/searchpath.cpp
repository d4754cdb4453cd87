// searchpath.cpp: the search path and file-name helpers (see searchpath.h).
#include "support/searchpath.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include "platform/ascii.h"
#include "platform/files.h"
#include "support/config.h"

namespace {

using Lookup = std::string (*)(const std::string &);

// Tries `dir` followed by `name`. Returns 1 with the path found.
int try_dir(const std::string &dir, const std::string &name, Lookup lookup, std::string &out)
{
    // Search directories already end in "/", so the name is appended without a separator; a
    // candidate longer than VX_PATH_MAX is skipped rather than cut, and the search moves on to the
    // next directory.
    std::string candidate = dir + name;
    if (candidate.size() > VX_PATH_MAX)
        return 0;
    // `lookup` is find_existing or find_shipped; an empty result means no file matched this
    // candidate.
    std::string found = lookup(candidate);
    if (found.empty())
        return 0;
    out = found;
    return 1;
}

// The search path with `lookup` matching each candidate.
int search(const std::string &name, const char *caller_key, int slot, Lookup lookup, std::string &out)
{
    // Cleared first so that every failing return leaves `out` empty, as the header promises.
    out.clear();
    if (name.empty() || name.size() > VX_PATH_MAX)
        return 0;
    // The name as given is tried before any directory. A relative hit is made absolute with the
    // current directory, e.g. "parts.mpf" in "/work/" gives "/work/parts.mpf". If that directory
    // cannot be read or the joined path is too long, the search ends with 0 and no configured
    // directory is tried.
    std::string found = lookup(name);
    if (!found.empty()) {
        if (found[0] == '/') {
            out = found;
        } else {
            std::string cwd;
            if (current_dir(cwd) == 0 && cwd.size() + found.size() <= VX_PATH_MAX)
                out = cwd + found;
        }
        return out.empty() ? 0 : 1;
    }
    // Slot -1 means no configuration is open, so only the name as given can be found.
    if (slot == -1)
        return 0;
    // The caller's key is searched before KELDPATH, and each key's directories are tried in their
    // listed order; a null or empty caller key is skipped.
    const char *keys[2] = {caller_key, "KELDPATH"};
    for (const char *key : keys) {
        if (!key || !*key)
            continue;
        for (const std::string &dir : cfg_get(slot, key))
            if (try_dir(dir, name, lookup, out))
                return 1;
    }
    out.clear();
    return 0;
}

} // namespace

// Finds existing files; this differs from find_shipped_file only in the lookup used for each
// candidate.
int find_file(const std::string &name, const char *caller_key, int slot, std::string &out)
{
    return search(name, caller_key, slot, find_existing, out);
}

int find_shipped_file(const std::string &name, const char *caller_key, int slot, std::string &out)
{
    return search(name, caller_key, slot, find_shipped, out);
}

// On failure `out` keeps the raw value, so a caller can tell an unset variable (empty) from one
// naming no file (not empty).
int env_file(const char *variable, std::string &out)
{
    out.clear();
    const char *value = getenv(variable);
    if (!value || !*value)
        return 0;
    out = value;
    // A name longer than any path the suite takes names no file of ours.
    if (out.size() > VX_PATH_MAX)
        return 0;
    std::string found = find_existing(out);
    if (found.empty())
        return 0;
    out = found;
    return 1;
}

// Looks back at most four characters and stops at the first non-alphanumeric one. For example,
// "chip.jed" loses ".jed" and then gets ".err"; "file.abcd" keeps its tail because no "." falls
// within the last four characters; and "a.b/c" is left whole because the "/" stops the scan.
std::string set_ext(std::string_view path, const char *extension)
{
    std::string out(path);
    std::size_t n = out.size();
    for (std::size_t i = 1; i <= 4 && i <= n; ++i) {
        char c = out[n - i];
        if (c == '.') {
            out.resize(n - i);
            break;
        }
        if (!is_ascii_alnum(c))
            break;
    }
    if (extension && *extension) {
        out += '.';
        out += extension;
    }
    return out;
}

// The scan is limited to the last component. For example, with "dir.x/abc" only "abc" is looked
// at, so the result is npos. Unlike set_ext, the characters after the "." are not checked.
std::size_t find_ext(std::string_view path)
{
    std::size_t start = last_component(path);
    std::size_t n = path.size();
    for (std::size_t i = 1; i <= 4 && i <= n - start; ++i)
        if (path[n - i] == '.')
            return n - i;
    return std::string_view::npos;
}

void split_path(std::string_view path, std::string &directory, std::string &name)
{
    std::size_t start = last_component(path);
    directory = std::string(path.substr(0, start));
    name = std::string(path.substr(start));
}

// getcwd with a null buffer allocates the string, which is freed here once it has been copied.
int current_dir(std::string &out)
{
    out.clear();
    char *cwd = getcwd(nullptr, 0);
    if (!cwd)
        return -1;
    out = cwd;
    free(cwd);
    // A trailing "/" is added so that names can be appended directly, as they are to search
    // directories.
    if (out.empty() || out.back() != '/')
        out += '/';
    return 0;
}

int change_dir(const std::string &path)
{
    // No system call is made for an empty or too-long path, so errno is set here to give the
    // caller a reason.
    if (path.empty() || path.size() > VX_PATH_MAX) {
        errno = path.empty() ? ENOENT : ENAMETOOLONG;
        return 1;
    }
    std::string dir = path;
    // Only one trailing "/" is dropped, and "/" by itself is kept whole.
    if (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (chdir(dir.c_str()) != 0)
        return 1;
    // opendir(".") checks that the new directory can be read. If it fails, the directory has
    // already been changed.
    DIR *d = opendir(".");
    if (!d)
        return 1;
    closedir(d);
    return 0;
}
