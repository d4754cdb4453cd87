// helpview.cpp: the help pages and the file browser, both shown in the
// trace area of the shown page.
//
// The help file "trazel.hlp" is looked for in the current directory, then
// beside the program, then in the product data directory of the
// installation (share/varnex beside the program's bin directory). Its
// pages end at a line that begins with a form feed.
//
// The browser shows the text files that share the history file's name
// (any extension), up to ten, 19 lines at a time.
#include "waveview/trazel.h"
#include "platform/ascii.h"
#include "platform/dos_keys.h"
#include "platform/files.h"
#include "platform/gfx.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int HELP_PAGES = 10;

// The directory of the running program, ending in "/", or "".
std::string program_dir()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "";
    std::string path(buf, size_t(n));
    return path.substr(0, last_component(path));
}

FILE *open_help()
{
    std::string dir = program_dir();
    // As given, then the shipped lower-case name: TRAZEL.HLP, then trazel.hlp.
    const std::string candidates[] = {"TRAZEL.HLP", dir + "trazel.hlp", dir + "../share/varnex/trazel.hlp"};
    for (const std::string &c : candidates) {
        std::string found = find_shipped(c);
        if (found.empty())
            continue;
        struct stat st;
        if (stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            if (FILE *fp = std::fopen(found.c_str(), "r"))
                return fp;
        }
    }
    return nullptr;
}

// Shows one page from the stream's position: up to 19 lines, each cut to
// 66 characters, up to a line that begins with a form feed. Returns the
// number of lines the page took.
int show_help_page(FILE *fp)
{
    std::string line;
    int shown = 0;
    gfx_set_colour(62);
    for (int i = 1; i <= 19; ++i) {
        if (!read_text_line(fp, line))
            break;
        if (!line.empty() && line[0] == '\f')
            return shown;
        ++shown;
        if (line.size() > 66)
            line.resize(66);
        gfx_text(15, 15 * i, line);
    }
    return shown;
}

void trace_area_viewport()
{
    gfx_set_viewport(80, 15, 630, 315, true);
}

// Expands tabs to stops of 8 (at most 70 characters) and cuts at 66.
std::string browse_line(const std::string &raw)
{
    std::string out;
    for (char c : raw) {
        if (out.size() >= 70)
            break;
        if (c == '\t')
            out.append(8 - out.size() % 8, ' ');
        else
            out += c;
    }
    if (out.size() > 66)
        out.resize(66);
    return out;
}

// The files named like the history file, any extension, in its directory,
// in name order.
void find_browse_files(Viewer &v)
{
    std::string arg = v.args[1];
    size_t start = last_component(arg);
    std::string dir = start == 0 ? std::string("./") : arg.substr(0, start);
    std::string base = arg.substr(start);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            size_t ndot = name.rfind('.');
            std::string stem = ndot == std::string::npos ? name : name.substr(0, ndot);
            if (cmp_nocase(stem.c_str(), base.c_str()) == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        if (v.files.size() == size_t(MAX_BROWSE_FILES))
            break;
        std::string path = (start == 0 ? std::string() : dir) + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (FILE *fp = std::fopen(path.c_str(), "r"))
            v.files.push_back({path, fp});
    }
    v.browse_found = true;
}

// Draws the current file from its top line.
void show_browse_page(BrowseFile &f)
{
    gfx_clear_viewport();
    gfx_set_colour(15);
    gfx_text(15, 6, f.path);
    std::rewind(f.fp);
    std::string line;
    for (long n = 0; n < f.top_line; ++n) {
        if (!read_text_line(f.fp, line)) {
            f.line_count = n;
            f.top_line = n;
            break;
        }
    }
    gfx_set_colour(62);
    for (int j = 1; j <= 19; ++j) {
        if (!read_text_line(f.fp, line)) {
            if (f.line_count < 0)
                f.line_count = f.top_line + j - 1;
            break;
        }
        gfx_text(15, 15 * j, browse_line(line));
    }
}

long known_lines(const BrowseFile &f)
{
    return f.line_count >= 0 ? f.line_count : 999;
}

} // namespace

// F1, "?": pages the help file; Esc ends, PgUp goes back a page.
void help_user(Viewer &v)
{
    gfx_set_active_page(v.curr_page);
    trace_area_viewport();
    gfx_clear_viewport();
    FILE *fp = open_help();
    if (!fp) {
        gfx_set_colour(62);
        gfx_text(150, 150, ">> File 'TRAZEL.HLP' not Found <<");
        gfx_get_key();
        redraw(v);
        return;
    }
    long pages[HELP_PAGES] = {};
    int page = 0;
    for (;;) {
        pages[std::min(page, HELP_PAGES - 1)] = std::ftell(fp);
        if (show_help_page(fp) == 0)
            break;
        int key = gfx_get_key();
        if (key == dos_key::esc || key == 0)
            break;
        gfx_clear_viewport();
        if (key == dos_key::pgup) {
            page = std::max(page - 1, 0);
            std::fseek(fp, pages[std::min(page, HELP_PAGES - 1)], SEEK_SET);
        } else {
            ++page;
        }
    }
    std::fclose(fp);
    redraw(v);
}

// Tab, Shift-F10: the file browser.
void file_browse(Viewer &v)
{
    if (!v.browse_found)
        find_browse_files(v);
    if (v.files.empty()) {
        gfx_beep();
        return;
    }
    gfx_set_active_page(v.curr_page);
    gfx_set_viewport(81, 15, 631, 315, true);
    bool done = false;
    while (!done) {
        BrowseFile &f = v.files[v.curr_file];
        show_browse_page(f);
        int key = gfx_get_key();
        switch (key) {
        case dos_key::f10:
            if (++v.curr_file >= int(v.files.size())) {
                v.curr_file = 0;
                done = true;
            }
            break;
        case dos_key::f9:
            v.curr_file = std::max(v.curr_file - 1, 0);
            break;
        case dos_key::pgup:
            f.top_line = std::max(f.top_line - 20, 0L);
            break;
        case dos_key::pgdn:
        case dos_key::enter:
            f.top_line = std::min(f.top_line + 20, known_lines(f));
            break;
        case dos_key::up:
            f.top_line = std::max(f.top_line - 1, 0L);
            break;
        case dos_key::down:
            f.top_line = std::min(f.top_line + 1, known_lines(f));
            break;
        case dos_key::home:
            f.top_line = 0;
            break;
        case dos_key::end:
            f.top_line = known_lines(f);
            break;
        case dos_key::tab:
        case dos_key::esc:
        case 0:
            done = true;
            break;
        default:
            gfx_beep();
            break;
        }
    }
    redraw(v);
}
