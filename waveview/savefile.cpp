// savefile.cpp: the display rows as arranged, saved as a new history file.
//
// The file is named after the history file: its base cut to 5 characters
// and "-00.HST", "-01.HST" ... the first name no file has. It holds one
// position line per row that shows a signal, the name rows, the dashes line
// and one line per sample, in the layout the simulator writes: the blank
// column after ";" is the first display row when that row is blank, so a
// saved file reads back with the rows where they were. Names that are not
// plain words are written in double quotes, escaped as the simulator
// escapes them. The file is written whole under a temporary name and then
// linked to its own name, which never replaces a file that is there.
#include "waveview/trazel.h"
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/gfx.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name the readers take without quotes: a letter, then letters, digits,
// "_" and "#".
bool plain_name(const std::string &name)
{
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    for (unsigned char c : name) {
        if (!std::isalnum(c) && c != '_' && c != '#')
            return false;
    }
    return true;
}

std::string quoted(const std::string &name)
{
    std::string out = "\"";
    for (unsigned char c : name) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if ((c < 32 && c != '\n' && c != '\r' && c != '\t') || c == 127) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\0%o", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The display rows the file holds: all rows in use, the first one left to
// the blank column after ";" when it is blank.
int first_saved_row(const Viewer &v)
{
    return v.num_samples > 0 && v.indx[0] == 0 ? 1 : 0;
}

void put_position(FILE *out, int k, const Signal &s)
{
    std::string name = plain_name(s.name) ? s.name : quoted(s.name);
    int digits = k < 10 ? 1 : k < 100 ? 2 : 3;
    int pad = std::abs(6 - int(name.size()));
    std::fprintf(out, "; position %*s%d      %s %*s %c", 6 - digits, "", k, name.c_str(), pad, "",
                 s.group ? 'M' : 'S');
    if (s.group)
        std::fprintf(out, "       %d\n", s.digits);
    else
        std::fputs("\n", out);
}

void put_name_rows(const Viewer &v, FILE *out)
{
    size_t longest = 1;
    for (int r = first_saved_row(v); r < v.num_samples; ++r) {
        if (v.indx[r] > 0)
            longest = std::max(longest, v.signals[v.indx[r]].name.size());
    }
    for (size_t i = 0; i < longest; ++i) {
        std::string line = "; ";
        for (int r = first_saved_row(v); r < v.num_samples; ++r) {
            int sig = v.indx[r];
            if (sig == 0) {
                line += ' ';
                continue;
            }
            const Signal &s = v.signals[sig];
            unsigned char c = i < s.name.size() ? s.name[i] : ' ';
            line += c >= 32 && c != 127 ? char(c) : ' ';
            if (s.group)
                line.append(s.digits - 1, ' ');
        }
        std::fprintf(out, "%s \n", line.c_str());
    }
}

void put_samples(const Viewer &v, FILE *out)
{
    std::string line;
    for (long t = 0; t < v.sim_length; ++t) {
        line = "  ";
        for (int r = first_saved_row(v); r < v.num_samples; ++r) {
            int sig = v.indx[r];
            if (sig == 0) {
                line += ' ';
                continue;
            }
            std::string value = signal_sample(v, sig, t);
            if (!v.signals[sig].group && value[0] == ' ')
                value = "X";
            line += value;
        }
        line += " \n";
        std::fputs(line.c_str(), out);
    }
}

// "FILE  SAVED" and the file's name in a box for three seconds.
void show_saved(Viewer &v, const std::string &path)
{
    std::string name = upper_text(path.substr(last_component(path)));
    gfx_set_active_page(v.curr_page);
    gfx_set_viewport(265, 116, 424, 199, true);
    gfx_clear_viewport();
    gfx_set_colour(15);
    gfx_rectangle(0, 0, 159, 83);
    gfx_rectangle(3, 2, 156, 81);
    gfx_set_colour(62);
    gfx_text(40, 20, "FILE  SAVED");
    gfx_text(36, 54, name);
    gfx_set_viewport(0, 0, 639, 349, true);
    gfx_delay(3000);
    redraw(v);
}

// Gives the written temporary file the name `name` unless a file of that
// name exists; errno EEXIST when one does.
bool place_new(const std::string &temp, const std::string &name)
{
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    return link(temp.c_str(), name.c_str()) == 0;
}

} // namespace

// The file argument without its extension, the last component cut to 5
// characters.
std::string saved_name_base(const std::string &arg)
{
    std::string base = arg;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot >= last_component(base) && base.size() - dot <= 4) {
        bool word = true;
        for (size_t i = dot + 1; i < base.size(); ++i)
            word = word && std::isalnum(static_cast<unsigned char>(base[i]));
        if (word)
            base.resize(dot);
    }
    size_t start = last_component(base);
    if (base.size() - start > 5)
        base.resize(start + 5);
    return base;
}

void write_history(const Viewer &v, FILE *out)
{
    int k = 0;
    for (int r = first_saved_row(v); r < v.num_samples; ++r) {
        if (v.indx[r] > 0)
            put_position(out, ++k, v.signals[v.indx[r]]);
    }
    std::fputs(";\n", out);
    put_name_rows(v, out);
    std::fputs(";\n; ", out);
    std::fputs(std::string(64, '-').c_str(), out);
    std::fputs("\n", out);
    put_samples(v, out);
    std::fputs("\n", out);
}

// Shift-F9: writes the rows under the first free name; error 18 when no
// file can be made or written.
void save_file(Viewer &v)
{
    std::string base = saved_name_base(v.args[1]);
    std::string dir = base.substr(0, last_component(base));
    std::string temp = (dir.empty() ? std::string("./") : dir) + ".trazel-saveXXXXXX";
    int slot = -1;
    int fd = make_temp_file(temp, slot);
    if (fd < 0)
        throw ViewerExit{ERR_SAVE};
    TempFileNote note(slot);
    FILE *out = fdopen(fd, "w");
    if (!out) {
        close(fd);
        unlink(temp.c_str());
        throw ViewerExit{ERR_SAVE};
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    write_history(v, out);
    bool ok = std::fflush(out) == 0 && !std::ferror(out) && fsync(fd) == 0;
    ok = std::fclose(out) == 0 && ok;
    std::string path;
    for (int n = 0; ok && n < 1000 && path.empty(); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%02d.HST", n);
        std::string name = base + suffix;
        if (!find_existing(name).empty())
            continue;
        if (place_new(temp, name))
            path = name;
        else if (errno != EEXIST)
            ok = false;
    }
    unlink(temp.c_str());
    if (!ok || path.empty())
        throw ViewerExit{ERR_SAVE};
    show_saved(v, path);
}
