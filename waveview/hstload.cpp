// hstload.cpp: the viewer's own reader of history files.
//
// The header's position lines (";" and the word "position") declare the signals and groups in column
// order; the first name row after them fixes the layout, one display row
// per column (a group spans its digit columns in one row); the dashes line
// ends the header. Every later line is a sample, except the comment lines
// (";") the simulator writes between rows. Preload rows ("P") show their
// single signals' values as "+" and "-".
#include "waveview/trazel.h"
#include "platform/ascii.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Reads the next line; false at the end of the file, error 4 when the
// file cannot be read or holds a line longer than any history file (a
// line that never ends). A NUL byte ends a line's text, as it ended the
// original's strings; a file that never ends (a device, a pipe) is read
// until a break.
bool next_line(Viewer &v, std::string &line)
{
    LineRead got = read_bounded_line(v.in_file, line, TEXT_LINE_MAX, NulByte::ends_text, viewer_reads());
    if (got == LineRead::line)
        return true;
    if (got == LineRead::too_long || std::ferror(v.in_file))
        throw ViewerExit{ERR_READ};
    return false;
}

bool next_or_eof(Viewer &v, std::string &line)
{
    if (!next_line(v, line))
        throw ViewerExit{ERR_EOF};
    return true;
}

bool contains(const std::string &line, const char *word)
{
    return line.find(word) != std::string::npos;
}

// A position line: ";" and then the word "position" (any case) first. A
// comment line the simulator writes before the header may hold the word
// elsewhere, as the text of a message.
bool position_line(const std::string &line)
{
    if (line.empty() || line[0] != ';')
        return false;
    size_t at = line.find_first_not_of(" \t", 1);
    return at != std::string::npos && line.size() - at >= 8 &&
           ncmp_nocase(line.c_str() + at, "position", 8) == 0 &&
           (line.size() - at == 8 || line[at + 8] == ' ' || line[at + 8] == '\t');
}

// A cursor over a line with the few scanning steps of the header fields.
struct Scan {
    const std::string &s;
    size_t at = 0;

    void blanks()
    {
        while (at < s.size() && is_space_tab(s[at]))
            ++at;
    }
    std::string word()
    {
        blanks();
        size_t start = at;
        while (at < s.size() && !is_space_tab(s[at]))
            ++at;
        return s.substr(start, at - start);
    }
    bool number(int &out)
    {
        blanks();
        size_t start = at;
        if (at < s.size() && (s[at] == '-' || s[at] == '+'))
            ++at;
        long n = 0;
        size_t digits = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9' && n < 100000)
            n = n * 10 + (s[at++] - '0');
        if (at == digits)
            return false;
        out = int(start < s.size() && s[start] == '-' ? -n : n);
        return true;
    }
};

// The text of a quoted name from just after its opening quote to the
// closing one, with the simulator's escapes undone: a backslash before a
// quote or a backslash, and a backslash, "0" and octal digits for a
// control character.
std::string quoted_name(Scan &sc)
{
    std::string name;
    const std::string &s = sc.s;
    while (sc.at < s.size() && s[sc.at] != '"') {
        char c = s[sc.at++];
        if (c == '\\' && sc.at < s.size()) {
            char e = s[sc.at];
            if (e == '"' || e == '\\') {
                c = e;
                ++sc.at;
            } else if (e == '0') {
                int value = 0, n = 0;
                ++sc.at;
                while (n < 3 && sc.at < s.size() && s[sc.at] >= '0' && s[sc.at] <= '7') {
                    value = value * 8 + (s[sc.at++] - '0');
                    ++n;
                }
                c = char(value);
            }
        }
        name += c;
    }
    if (sc.at < s.size())
        ++sc.at;
    return name;
}

// Takes one position line: its running number, the name (cut to
// NAME_CHARS), the type and a group's digit count.
void take_position(Viewer &v, const std::string &line, int &digit_col)
{
    Scan sc{line};
    int number = -1;
    bool ok = !line.empty() && line[0] == ';';
    sc.at = 1;
    std::string name;
    std::string type;
    int digits = 0;
    bool have_digits = false;
    if (ok) {
        sc.word();
        ok = sc.number(number);
    }
    if (ok && contains(line, "\"")) {
        size_t open = line.find('"');
        sc.at = open + 1;
        name = quoted_name(sc);
    } else if (ok) {
        name = sc.word();
    }
    if (ok) {
        type = sc.word();
        have_digits = sc.number(digits);
    }
    int k = v.num_signals;
    if (!ok || number != k)
        throw ViewerExit{ERR_SYNC};
    if (k > MAX_POSITIONS)
        throw ViewerExit{ERR_SIGNALS};
    Signal &sig = v.signals[k];
    sig.name = name.substr(0, NAME_CHARS);
    sig.group = !type.empty() && type[0] == 'M';
    if (sig.group) {
        if (!have_digits || digits < 1)
            throw ViewerExit{ERR_NIBBLES};
        if (digit_col + digits > MAX_DIGIT_COLUMNS)
            throw ViewerExit{ERR_BUSSES};
        sig.digits = digits;
        sig.first_digit = digit_col;
        digit_col += digits;
    }
    ++v.num_signals;
}

// The first name row: one display row per column after the ";", trailing
// blanks cut; a group takes its digit columns as one row. A column that
// names more signals than the position lines declare is out of sync.
void take_layout(Viewer &v, const std::string &name_row)
{
    std::string cols = name_row.empty() ? std::string() : name_row.substr(1);
    while (!cols.empty() && (cols.back() == ' ' || cols.back() == '\t'))
        cols.pop_back();
    v.name_width = int(cols.size());
    int next_signal = 1;
    int rows = 0;
    for (size_t k = 0; k < cols.size();) {
        if (rows == MAX_ROWS)
            throw ViewerExit{ERR_SIGNALS};
        if (is_space_tab(cols[k])) {
            v.file_indx[rows++] = 0;
            ++k;
            continue;
        }
        if (next_signal >= v.num_signals)
            throw ViewerExit{ERR_SYNC};
        const Signal &sig = v.signals[next_signal];
        v.signal_column[next_signal] = int(k);
        v.file_indx[rows++] = next_signal++;
        k += sig.group ? sig.digits : 1;
    }
    v.file_rows = rows;
    v.num_samples_save = rows;
}

// One sample row: every display row's characters into its buffers. A
// character beyond the end of the line is a blank.
void take_sample(Viewer &v, std::string &line)
{
    if (line[0] == 'P' || line[0] == 'p') {
        for (int r = 0; r < v.file_rows; ++r) {
            int sig = v.file_indx[r];
            if (sig == 0 || v.signals[sig].group)
                continue;
            size_t at = v.signal_column[sig] + 1;
            if (at < line.size()) {
                char &c = line[at];
                if (c == '1' || c == 'H')
                    c = '+';
                else if (c == '0' || c == 'L')
                    c = '-';
            }
        }
    }
    for (int r = 0; r < v.file_rows; ++r) {
        int sig = v.file_indx[r];
        if (sig == 0)
            continue;
        const Signal &s = v.signals[sig];
        size_t at = v.signal_column[sig] + 1;
        if (!s.group) {
            v.trace_ptr[sig].push_back(at < line.size() ? line[at] : ' ');
            continue;
        }
        for (int d = 0; d < s.digits; ++d)
            v.bus_array[s.first_digit + d].push_back(at + d < line.size() ? line[at + d] : ' ');
    }
    ++v.sim_length;
}

} // namespace

// A file name without "." in its last component gets ".HST".
std::string history_name(const std::string &arg)
{
    if (arg.find('.', last_component(arg)) == std::string::npos)
        return arg + ".HST";
    return arg;
}

// Opens the file named by the first argument, exact name first, then in
// any letter case.
void open_history(Viewer &v)
{
    std::string name = history_name(v.args[1]);
    std::string found = find_existing(name);
    v.path = found.empty() ? name : found;
    v.in_file = found.empty() ? nullptr : std::fopen(found.c_str(), "r");
    if (!v.in_file)
        throw ViewerExit{ERR_NOT_FOUND};
    // The history file is the viewer's input: a printer that names it (by
    // any name of the file) gets no dump written over it.
    note_input_file(found);
}

// Reads the header and every sample row.
void load_history(Viewer &v)
{
    try {
        std::string line;
        do
            next_or_eof(v, line);
        while (!position_line(line));
        int digit_col = 0;
        while (position_line(line)) {
            take_position(v, line, digit_col);
            next_or_eof(v, line);
        }
        v.num_busses = digit_col;
        next_or_eof(v, line);
        take_layout(v, line);
        do
            next_or_eof(v, line);
        while (!contains(line, "------"));

        v.trace_ptr.assign(v.num_signals, std::string());
        v.bus_array.assign(v.num_busses, std::string());
        while (next_line(v, line)) {
            if (!line.empty() && line[0] == ';')
                continue;
            if (int(line.size()) - 1 < v.name_width || line.empty())
                break;
            take_sample(v, line);
        }
    } catch (const std::bad_alloc &) {
        throw ViewerExit{ERR_MEMORY};
    }
}
