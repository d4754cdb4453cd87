// history.cpp: the history-file reader (see history.h).
//
// A carriage return counts as a blank everywhere, so CR LF and LF line ends
// read alike.
#include "jedutil/common/history.h"

#include "platform/ascii.h"
#include "platform/files.h"
#include "support/args.h"
#include "support/breakh.h"
#include "support/msgchan.h"

namespace {

// The next character of the history file. A history may come through a
// pipe that never ends: a read that a signal cut short is read again once
// the break is handled, and a break is handled at every line end.
int next_char(FILE *in)
{
    for (;;) {
        int c = getc(in);
        if (c == '\n')
            break_poll();
        if (c != EOF || !break_interrupted_read(in))
            return c;
    }
}

// Reads one token of a header line into `out`: blanks skipped, then a
// quoted text (its quotes left off; an escaped quote does not end it) or
// the characters up to the next white space, at most HST_TOKEN_MAX kept.
// Returns the character that ended it (consumed): a blank, '\n' or EOF. A
// line end before any character gives an empty token and '\n'.
int read_token(FILE *in, std::string &out)
{
    out.clear();
    int c = next_char(in);
    while (is_c_space_but_lf(c))
        c = next_char(in);
    if (c == '\n' || c == EOF)
        return c;
    auto keep = [&](int ch) {
        if (out.size() < HST_TOKEN_MAX)
            out.push_back(static_cast<char>(ch));
    };
    if (c == '"') {
        int prev = 0;
        while ((c = next_char(in)) != EOF && c != '\n' && !(c == '"' && prev != '\\')) {
            keep(c);
            prev = (prev == '\\') ? 0 : c;
        }
        if (c == '"')
            c = next_char(in);
        return c;
    }
    while (c != EOF && !is_c_space(c)) {
        keep(c);
        c = next_char(in);
    }
    return c;
}

void skip_line(FILE *in)
{
    int c;
    while ((c = next_char(in)) != EOF && c != '\n') {
    }
}

// A decimal number of 1 .. 9999, or -1.
int small_number(const std::string &t)
{
    if (t.empty() || t.size() > 4)
        return -1;
    int v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The fields of one position line after the word "position".
int read_position(FILE *in, HistoryHeader &h, int end)
{
    std::string number, name, type, width;
    ++h.signal_count;
    if (end != '\n' && end != EOF)
        end = read_token(in, number);
    if (small_number(number) != h.signal_count)
        return HST_SEQUENCE.number;
    if (end != '\n' && end != EOF)
        end = read_token(in, name);
    if (end != '\n' && end != EOF)
        end = read_token(in, type);
    if (name.empty() || type.empty())
        return HST_SEQUENCE.number;
    HistorySignal s;
    s.name = name;
    s.name_length = static_cast<int>(name.size());
    s.type = type[0];
    if (s.type == 'M') {
        if (end != '\n' && end != EOF)
            end = read_token(in, width);
        s.width = small_number(width);
        if (s.width < 1)
            return HST_SEQUENCE.number;
    }
    if (end != '\n' && end != EOF)
        skip_line(in);
    h.declared.push_back(s);
    h.total_width += s.width;
    if (s.name_length > h.longest_name)
        h.longest_name = s.name_length;
    return 0;
}

// A value character as the simulator writes it: a hexadecimal digit, a
// level (H, L), unknown (X) or disabled (Z).
bool is_signal_value(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'H' || c == 'L' || c == 'X' || c == 'Z';
}

// A row is complete: the counter names the next one.
int complete(HistoryHeader &h)
{
    ++h.row_counter;
    return 1;
}

} // namespace

int hst_read_header(FILE *in, HistoryHeader &h)
{
    for (;;) {
        int c = next_char(in);
        while (is_c_space(c))
            c = next_char(in);
        if (c == EOF)
            return 0;
        if (c != ';') {
            ungetc(c, in);
            return 0;
        }
        std::string word;
        int end = read_token(in, word);
        if (word.empty() && (end == '\n' || end == EOF))
            continue;
        if (cmp_nocase(word.c_str(), "position") != 0) {
            if (end != '\n' && end != EOF)
                skip_line(in);
            continue;
        }
        if (int st = read_position(in, h, end))
            return st;
    }
}

int hst_index(HistoryHeader &h)
{
    if (h.signal_count == 0)
        return HST_NO_SIGNALS.number;
    h.signals = h.declared;
    h.indexed = true;
    return 0;
}

int hst_read_row(FILE *in, HistoryHeader &h, HistoryRow &row)
{
    row.preload = false;
    row.values.clear();
    const int count = static_cast<int>(h.signals.size());
    int read = 0;
    auto partial = [&] { return read > 0 && read < count; };
    for (;;) {
        int c = next_char(in);
        if (c == EOF || c == '\n') {
            if (partial() || (row.preload && read == 0))
                return HST_TOO_FEW.number;
            if (read == count && count > 0)
                return complete(h);
            if (c == EOF)
                return 0;
            continue;
        }
        if (is_c_space_but_lf(c))
            continue;
        if ((c == 'P' || c == 'p') && read == 0 && !row.preload) {
            row.preload = true;
            continue;
        }
        if (c == ';' || c == 'P' || c == 'p') {
            if (partial() || (c == ';' && row.preload && read == 0))
                return HST_TOO_FEW.number;
            if (c == ';') {
                skip_line(in);
                if (read == count && count > 0)
                    return complete(h);
                continue;
            }
        }
        if (read == count)
            return HST_TOO_MANY.number;
        const HistorySignal &s = h.signals[static_cast<std::size_t>(read)];
        std::string value(1, static_cast<char>(c));
        while (static_cast<int>(value.size()) < s.width) {
            int d = next_char(in);
            if (d == EOF || is_c_space(d) || d == ';') {
                if (d != EOF)
                    ungetc(d, in);
                break;
            }
            value.push_back(static_cast<char>(d));
        }
        value.resize(static_cast<std::size_t>(s.width), ' ');
        row.values += value;
        ++read;
    }
}

int hst_read_vector_row(FILE *in, HistoryHeader &h, HistoryRow &row)
{
    std::string line;
    std::size_t at = 0;
    auto skip_blanks = [&] {
        while (at < line.size() && is_c_space_but_lf(static_cast<unsigned char>(line[at])))
            ++at;
    };
    for (;;) {
        LineRead got = read_bounded_line(in, line, TEXT_LINE_MAX, NulByte::kept, break_reads());
        if (got == LineRead::too_long)
            return HST_LINE_TOO_LONG.number;
        if (got == LineRead::end)
            return 0;
        at = 0;
        skip_blanks();
        if (at < line.size() && line[at] != ';')
            break;
    }
    row.preload = line[at] == 'P' || line[at] == 'p';
    row.values.clear();
    row.fields = 0;
    if (row.preload)
        ++at;
    for (const HistorySignal &s : h.signals) {
        skip_blanks();
        if (at == line.size() || line[at] == ';')
            break;
        std::string value;
        while (static_cast<int>(value.size()) < s.width && at < line.size() &&
               !is_c_space_but_lf(static_cast<unsigned char>(line[at])) && line[at] != ';') {
            if (!is_signal_value(static_cast<unsigned char>(line[at])))
                return HST_NOT_VALUE.number;
            value.push_back(line[at++]);
        }
        value.resize(static_cast<std::size_t>(s.width), ' ');
        row.values += value;
        ++row.fields;
    }
    return complete(h);
}

int hst_copy_rows(FILE *in, FILE *out, HistoryHeader &h)
{
    HistoryRow row;
    int st;
    while ((st = hst_read_row(in, h, row)) == 1) {
        if (row.preload)
            fputc('P', out);
        fwrite(row.values.data(), 1, row.values.size(), out);
    }
    fflush(out);
    return st;
}
