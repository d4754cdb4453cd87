// devdesc.cpp: the device description file (see devdesc.h).
#include "jedutil/common/devdesc.h"

#include "platform/files.h"
#include "support/args.h"
#include "support/searchpath.h"

namespace {

// Empty lines and lines beginning with "%" are passed over by dat_count while it looks for a
// number.
bool skippable(const std::string &line)
{
    return line.empty() || line[0] == '%';
}

// A line holding one decimal number (blanks around it allowed).
bool decimal_line(const std::string &line, long &value)
{
    // Blanks count only at the ends, so " 42 " gives 42 but "4 2" and a blank line fail; the bound
    // checked before each digit allows at most nine significant digits.
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    std::size_t e = line.find_last_not_of(" \t");
    long v = 0;
    for (std::size_t i = b; i <= e; ++i) {
        if (line[i] < '0' || line[i] > '9' || v > 99999999)
            return false;
        v = v * 10 + (line[i] - '0');
    }
    value = v;
    return true;
}

std::string first_word(const std::string &line)
{
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    std::size_t e = line.find_first_of(" \t", b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// One ";"-ended field of a directive from `at`, at most `max` characters.
bool take_field(const std::string &line, std::size_t &at, std::size_t max, std::string &out)
{
    // The field runs from `at` to the next ";" and may be empty; on success `at` stands after the
    // ";". For example, "$12;ab;" with at 1 gives "12" and at 4.
    std::size_t semi = line.find(';', at);
    if (semi == std::string::npos || semi - at > max)
        return false;
    out = line.substr(at, semi - at);
    at = semi + 1;
    return true;
}

// One field of a listing directive: its name for the missing-";" message, its length limit, how
// its text is checked, and the field named by the empty or bad entry messages.
struct FieldRule {
    const char *name;     // in the "after (...)" text
    std::size_t max;      // characters
    char kind;            // 'n' number, 'f' flag, 't' text
    const char *no_entry; // "No entry for ..." (null for texts)
};

// The rules are in the order of the fields on the line and of DatDirective; without index1 and
// index2 only the first seven are used.
const FieldRule field_rules[] = {
    {"read_bits", 6, 'n', "read_bits"}, {"text1", DAT_TEXT_MAX, 't', nullptr},
    {"expand", 1, 'f', "expand flag"},  {"text2", DAT_TEXT_MAX, 't', nullptr},
    {"start", 6, 'n', "start value"},   {"stop", 6, 'n', "stop value"},
    {"invert", 1, 'f', "invert flag"},  {"index1", 3, 'n', "index1 value"},
    {"index2", 3, 'n', "index2 value"},
};

} // namespace

// The bytes are unscrambled before they are split, and the cursor goes back to the first line.
int dat_load(const std::string &path, DatFile &d)
{
    std::string bytes;
    if (read_file(path, bytes) != 0)
        return -1;
    dat_scramble(bytes);
    d.path = path;
    d.next = 0;
    split_lines(bytes, d.lines);
    return 0;
}

// A final newline gives no empty last line, and empty text gives no lines, but empty lines inside
// the text are kept. For example, "a\r\n\nb\n" gives "a", "" and "b".
void split_lines(const std::string &text, std::vector<std::string> &lines)
{
    lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
}

bool dat_next_line(DatFile &d, std::string &line)
{
    if (d.next >= d.lines.size())
        return false;
    line = d.lines[d.next++];
    return true;
}

// The number must be on the line right after the first "#" line. If that line is not a decimal
// line the search ends with false and goes no further.
bool dat_num_bits(DatFile &d, long &num_bits)
{
    std::string line;
    for (int i = 0; i < DAT_HEAD_LINES; ++i) {
        if (!dat_next_line(d, line))
            return false;
        if (!line.empty() && line[0] == '#')
            return dat_next_line(d, line) && decimal_line(line, num_bits);
    }
    return false;
}

// The shared cursor moves on, so calls in a row read the head's counts one after another.
bool dat_count(DatFile &d, long &value)
{
    std::string line;
    for (int i = 0; i < DAT_HEAD_LINES; ++i) {
        if (!dat_next_line(d, line))
            return false;
        if (!skippable(line))
            return decimal_line(line, value);
    }
    return false;
}

// In each block the "P" line is searched for, and only the first word of the line after it is
// compared. On a mismatch the search goes on after that name line.
bool dat_find_package(DatFile &d, const std::string &type)
{
    std::string line;
    for (int block = 0; block < DAT_PACKAGE_BLOCKS; ++block) {
        bool found = false;
        for (int i = 0; i < DAT_SEARCH_LINES && !found; ++i) {
            if (!dat_next_line(d, line))
                return false;
            found = !line.empty() && line[0] == 'P';
        }
        if (!found || !dat_next_line(d, line))
            return false;
        if (cmp_nocase(first_word(line).c_str(), type.c_str()) == 0)
            return true;
    }
    return false;
}

// Words are split at blanks and may span lines; empty lines and "%" lines give none. A line
// holding more words than are still wanted fails, and a count of 0 succeeds without reading.
bool dat_pin_texts(DatFile &d, long count, std::vector<std::string> &out)
{
    out.clear();
    std::string line;
    while (static_cast<long>(out.size()) < count) {
        if (!dat_next_line(d, line))
            return false;
        if (!line.empty() && line[0] == '%')
            continue;
        std::size_t at = 0;
        for (;;) {
            std::size_t b = line.find_first_not_of(" \t", at);
            if (b == std::string::npos)
                break;
            std::size_t e = line.find_first_of(" \t", b);
            std::string w = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
            if (w.size() > DAT_PIN_TEXT_MAX || static_cast<long>(out.size()) >= count)
                return false;
            out.push_back(w);
            if (e == std::string::npos)
                break;
            at = e;
        }
    }
    return true;
}

bool dat_find_listing(DatFile &d)
{
    std::string line;
    for (int i = 0; i < DAT_SEARCH_LINES; ++i) {
        if (!dat_next_line(d, line))
            return false;
        if (!line.empty() && line[0] == '$')
            return true;
    }
    return false;
}

// The scan starts at 1, past the leading "$", and stops at the first field that fails. Text fields
// are taken as they are, a flag must be exactly "0" or "1", and numbers may have blanks around
// them.
int dat_parse_directive(const std::string &line, bool with_index, DatDirective &out, std::string &message)
{
    std::string fields[9];
    long numbers[9] = {};
    std::size_t at = 1;
    const int count = with_index ? 9 : 7;
    for (int i = 0; i < count; ++i) {
        const FieldRule &r = field_rules[i];
        if (!take_field(line, at, r.max, fields[i])) {
            message = msg_text(DAT_NO_SEMICOLON, r.name);
            return DAT_FIELD;
        }
        if (r.kind == 't')
            continue;
        if (fields[i].empty()) {
            message = msg_text(DAT_NO_ENTRY, r.no_entry);
            return DAT_ENTRY;
        }
        bool ok =
            r.kind == 'f' ? (fields[i] == "0" || fields[i] == "1") : decimal_line(fields[i], numbers[i]);
        if (!ok) {
            message = msg_text(DAT_BAD_ENTRY, r.no_entry);
            return DAT_ENTRY;
        }
        if (r.kind == 'f')
            numbers[i] = fields[i][0] - '0';
    }
    // Without `with_index`, index1 and index2 stay 0 from the zeroed numbers.
    out.read_bits = numbers[0];
    out.text1 = fields[1];
    out.expand = static_cast<int>(numbers[2]);
    out.text2 = fields[3];
    out.start = numbers[4];
    out.stop = numbers[5];
    out.invert = static_cast<int>(numbers[6]);
    out.index1 = numbers[7];
    out.index2 = numbers[8];
    return DAT_OK;
}

void listing_fail_text(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    throw ListingFailure{};
}

// listing_fail throws, so a missing file never reaches dat_load.
void dat_open(const std::string &type, int slot, const std::string &cfg_path, DatFile &d)
{
    std::string name = type + ".dat", path;
    if (!find_file(name, "KELDPATH", slot, path))
        listing_fail(DAT_NOT_FOUND, name, cfg_path);
    if (dat_load(path, d) != 0)
        listing_fail(DAT_NOT_READ, path);
}

// num_bits must be read first, because wl_count is searched for after its line.
void dat_read_counts(DatFile &d, long &num_bits, long &wl_count)
{
    if (!dat_num_bits(d, num_bits))
        listing_fail(DAT_NO_NUM_BITS, d.path);
    if (!dat_count(d, wl_count))
        listing_fail(DAT_NO_WL_COUNT, d.path);
}
