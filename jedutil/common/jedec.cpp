// jedec.cpp: the JEDEC module (see jedec.h).
//
// The rewrite reads the whole file into memory at open; the parse walks it
// with one position. The fuse runs, the vectors and the file written at
// close are built in memory as well, and the new file replaces the old one through a
// uniquely named temporary in the same directory, so that no name of the
// user's (such as the listing tools' head file) is ever touched and a
// failed write leaves the old file as it was.
#include "jedutil/common/jedec.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include "platform/ascii.h"
#include "platform/files.h"
#include "support/args.h"
#include "support/breakh.h"
#include "support/searchpath.h"

namespace {

constexpr char STX = JED_STX;
constexpr char ETX = JED_ETX;

bool starts_nocase(const std::string &s, const char *prefix)
{
    return ncmp_nocase(s.c_str(), prefix, static_cast<int>(std::strlen(prefix))) == 0;
}

std::string lower_text(std::string s)
{
    return downcase(s);
}

std::string trim_blanks(const std::string &s)
{
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

void skip_white(JedecObject &j)
{
    while (j.pos < j.data.size() && is_space_tab_cr_lf(j.data[j.pos]))
        ++j.pos;
}

// The value of a field from the position after its identifier up to its
// "*": characters as skipped fields allow them, CR, LF and TAB as blanks.
// In the header CR is dropped, LF and TAB are kept and a second STX is out
// of order. Leaves the position after the "*".
int field_text(JedecObject &j, std::string &out, bool header = false)
{
    out.clear();
    for (;;) {
        if (j.pos >= j.data.size())
            return JED_EOF.number;
        char c = j.data[j.pos++];
        if (c == '*')
            return 0;
        if (header && c == STX)
            return JED_ORDER.number;
        if (c == ETX)
            return JED_ETX_IN_FIELD.number;
        if (header && c == '\r')
            continue;
        if (c == '\r' || c == '\n' || c == '\t') {
            if (!header)
                c = ' ';
        } else if (!is_ascii_printable(c)) {
            return JED_BAD_CHAR.number;
        }
        out.push_back(c);
    }
}

// A decimal field value of 0 .. 2^31-1.
int decimal_value(const std::string &text, int32_t &out)
{
    std::string t = trim_blanks(text);
    if (t.empty())
        return JED_BAD_CHAR.number;
    long long v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return JED_BAD_CHAR.number;
        v = v * 10 + (c - '0');
        if (v > 0x7FFFFFFF)
            return JED_BAD_CHAR.number;
    }
    out = static_cast<int32_t>(v);
    return 0;
}

int bit_value(const std::string &text, int &out)
{
    std::string t = trim_blanks(text);
    if (t != "0" && t != "1")
        return JED_BAD_CHAR.number;
    out = t[0] - '0';
    return 0;
}

// Four hexadecimal digits at `at`.
bool hex4(const std::string &s, std::size_t at, long &out)
{
    if (at + 4 > s.size())
        return false;
    long v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        int h = hex_digit_value(s[i]);
        if (h < 0)
            return false;
        v = v * 16 + h;
    }
    out = v;
    return true;
}

// The part named by the header's sixth line "EPLD: name ...", when the
// notes named none.
void part_from_header(JedecObject &j)
{
    std::size_t start = 0;
    for (int line = 0; line < 5; ++line) {
        start = j.header.find('\n', start);
        if (start == std::string::npos)
            return;
        ++start;
    }
    std::string line = j.header.substr(start, j.header.find('\n', start) - start);
    if (!starts_nocase(line, "EPLD:"))
        return;
    std::size_t b = line.find_first_not_of(" \t", 5);
    if (b == std::string::npos)
        return;
    std::size_t e = line.find_first_of(" \t", b);
    j.part = lower_text(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
}

// The text between STX and the first "*".
int parse_header(JedecObject &j)
{
    std::size_t stx = j.data.find(STX);
    if (stx == std::string::npos)
        return JED_EOF.number;
    j.stx = stx;
    j.pos = stx + 1;
    return field_text(j, j.header, true);
}

// One note before QF: its text after "N" and leading blanks.
void take_note(JedecObject &j, const std::string &text)
{
    std::string note = trim_blanks(text);
    if (starts_nocase(note, "PART:")) {
        j.part = lower_text(trim_blanks(note.substr(5)));
    } else if (!note.empty() && note[0] == '@') {
        j.pin_notes.push_back(trim_blanks(note.substr(1)));
    }
}

// The consecutive notes before QF; the position is at the first "N". The
// next field after them must be another note or a Q field.
int parse_notes(JedecObject &j)
{
    for (;;) {
        ++j.pos;
        std::string text;
        if (int st = field_text(j, text))
            return st;
        take_note(j, text);
        skip_white(j);
        if (j.pos >= j.data.size())
            return JED_EOF.number;
        char c = j.data[j.pos];
        if (c == 'Q')
            return 0;
        if (c != 'N')
            return JED_ORDER.number;
    }
}

int parse_q(JedecObject &j)
{
    if (j.fuses_begun)
        return JED_ORDER.number;
    ++j.pos;
    bool is_qf = j.pos < j.data.size() && j.data[j.pos] == 'F';
    std::string text;
    if (int st = field_text(j, text))
        return st;
    if (!is_qf)
        return 0;
    if (j.qf_read)
        return JED_ORDER.number;
    if (int st = decimal_value(text.substr(1), j.qf))
        return st;
    if (j.qf > JED_FUSE_MAX)
        return JED_TOO_MANY_FUSES.number;
    j.qf_read = true;
    if (j.part.empty())
        part_from_header(j);
    return 0;
}

// F or G: a "0" or "1".
int parse_bit_field(JedecObject &j, char id)
{
    if (j.fuses_begun || (id == 'F' && !j.qf_read))
        return JED_ORDER.number;
    ++j.pos;
    std::string text;
    if (int st = field_text(j, text))
        return st;
    int v;
    if (int st = bit_value(text, v))
        return st;
    if (id == 'F')
        j.default_state = static_cast<uint8_t>(v);
    else
        j.security = static_cast<int16_t>(v);
    return 0;
}

int parse_c(JedecObject &j)
{
    if (!j.fuses_begun || j.c_read >= 0)
        return JED_ORDER.number;
    ++j.pos;
    std::string text;
    if (int st = field_text(j, text))
        return st;
    std::string t = trim_blanks(text);
    long v;
    if (t.size() != 4 || !hex4(t, 0, v))
        return JED_BAD_CHAR.number;
    j.c_read = v;
    return 0;
}

// ETX and the transmission checksum behind it; the parse ends there.
int parse_etx(JedecObject &j)
{
    std::size_t etx = j.pos;
    long v;
    if (!hex4(j.data, etx + 1, v))
        return j.data.size() < etx + 5 ? JED_EOF.number : JED_BAD_CHAR.number;
    j.transmission_sum = jed_transmission_checksum(std::string_view(j.data).substr(j.stx, etx - j.stx + 1));
    j.etx_read = v;
    j.etx_seen = true;
    j.pos = etx + 5;
    return 0;
}

// Reads fields up to the next L field (the position left at its "L") or
// to ETX. Notes before QF are kept; every other field is checked and
// passed over.
int parse_fields(JedecObject &j)
{
    for (;;) {
        skip_white(j);
        if (j.pos >= j.data.size())
            return JED_EOF.number;
        char c = j.data[j.pos];
        int st = 0;
        if (c == ETX)
            return parse_etx(j);
        if (c == 'L') {
            if (!j.qf_read)
                return JED_ORDER.number;
            j.fuses_begun = true;
            return 0;
        }
        if (c == 'N' && !j.qf_read) {
            st = parse_notes(j);
        } else if (c == 'Q') {
            st = parse_q(j);
        } else if (c == 'F' || c == 'G') {
            st = parse_bit_field(j, c);
        } else if (c == 'C') {
            st = parse_c(j);
        } else if (c == STX) {
            st = JED_ORDER.number;
        } else if (c >= 'A' && c <= 'Z') {
            ++j.pos;
            std::string skipped;
            st = field_text(j, skipped);
        } else {
            st = JED_BAD_CHAR.number;
        }
        if (st)
            return st;
    }
}

// At an "L": its decimal address, which must be below QF. Leaves the
// position on the first character after the digits.
int parse_l_address(JedecObject &j, int32_t &address)
{
    ++j.pos;
    long long v = 0;
    std::size_t digits = 0;
    while (j.pos < j.data.size() && j.data[j.pos] >= '0' && j.data[j.pos] <= '9') {
        v = v * 10 + (j.data[j.pos++] - '0');
        if (v > 0x7FFFFFFF)
            return JED_BAD_CHAR.number;
        ++digits;
    }
    if (digits == 0 || v >= j.qf)
        return JED_BAD_CHAR.number;
    if (j.pos < j.data.size() && !is_space_tab_cr_lf(j.data[j.pos]) && j.data[j.pos] != '*')
        return JED_BAD_CHAR.number;
    address = static_cast<int32_t>(v);
    return 0;
}

// Finds the address of the next L field (QF when there is none). An L
// field that goes back is refused.
int find_next_field(JedecObject &j)
{
    if (!j.etx_seen) {
        if (int st = parse_fields(j))
            return st;
    }
    if (j.etx_seen) {
        j.next_field = j.qf;
        return 0;
    }
    int32_t address;
    if (int st = parse_l_address(j, address))
        return st;
    if (address < j.read_addr)
        return JED_BACKWARDS.number;
    j.next_field = address;
    return 0;
}

// The next fuse character of the current L field, or 0 at its "*".
int field_fuse(JedecObject &j, char &out)
{
    skip_white(j);
    if (j.pos >= j.data.size())
        return JED_EOF.number;
    char c = j.data[j.pos];
    if (c == '*') {
        ++j.pos;
        out = 0;
        return 0;
    }
    if (c == ETX)
        return JED_ETX_IN_FIELD.number;
    if ((c != '0' && c != '1') || j.read_addr >= j.qf)
        return JED_BAD_CHAR.number;
    ++j.pos;
    out = c;
    return 0;
}

// Reads to the end of the file: the fuses not yet delivered and the
// fields up to ETX, so that the computed checksums cover the whole file.
int finish_read(JedecObject &j)
{
    std::string scratch;
    int32_t start;
    int n;
    while ((n = jed_read_fuses(&j, scratch, 4096, start)) > 0) {
    }
    if (n < 0)
        return n;
    if (j.in_field) {
        char c;
        if (int st = field_fuse(j, c))
            return st;
        if (c != 0)
            return JED_BAD_CHAR.number;
        j.in_field = false;
    }
    if (j.etx_seen)
        return 0;
    if (int st = parse_fields(j))
        return st;
    if (j.etx_seen)
        return 0;
    // An L field after all QF fuses goes back (or lies beyond QF).
    int32_t address;
    if (int st = parse_l_address(j, address))
        return st;
    return JED_BACKWARDS.number;
}

// A text the writer puts into a field: printable characters and tabs,
// no "*".
bool field_safe(const std::string &text)
{
    for (char c : text)
        if (c == '*' || (!is_ascii_printable(c) && c != '\t'))
            return false;
    return true;
}

void put_line(JedecWriter &w, const std::string &text)
{
    w.put(text);
    w.put("\r\n");
}

std::string number_field(const char *id, long value)
{
    return std::string(id) + std::to_string(value) + "*";
}

// The fuses as they will be written: QF of the default state with the
// written runs over them.
std::string fuse_map(const JedecObject &j)
{
    std::string fuses(static_cast<std::size_t>(j.qf), static_cast<char>('0' + j.default_state));
    for (const JedecFuseRun &run : j.runs)
        fuses.replace(static_cast<std::size_t>(run.start), run.fuses.size(), run.fuses);
    return fuses;
}

// The fuse list: each run an L field, its fuses in rows of the line width
// (a full last row ended by a line end as well).
void put_fuse_list(JedecWriter &w, const JedecObject &j)
{
    std::size_t width = static_cast<std::size_t>(j.line_width);
    for (std::size_t r = 0; r < j.runs.size(); ++r) {
        const JedecFuseRun &run = j.runs[r];
        if (r > 0)
            w.put("*\r\n");
        put_line(w, "L" + std::to_string(run.start));
        w.put_fuse_rows(run.fuses, width);
        if (!run.fuses.empty() && run.fuses.size() % width == 0)
            w.put("\r\n");
    }
    w.put("*\r\n");
}

// The whole file as it is written out.
std::string file_text(JedecObject &j)
{
    // A file whose fuses were not handed over keeps them at the default.
    if (j.runs.empty())
        j.runs.push_back({0, fuse_map(j)});
    JedecWriter w;
    w.put(STX);
    for (char c : j.header) {
        if (c == '\n')
            w.put('\r');
        w.put(c);
    }
    put_line(w, "*");
    put_line(w, "N PART: " + j.part + " *");
    for (const std::string &note : j.pin_notes)
        put_line(w, "N@ " + note + " *");
    put_line(w, number_field("QF", j.qf));
    if (j.qp > 0)
        put_line(w, number_field("QP", j.qp));
    if (j.qv > 0) {
        put_line(w, number_field("QV", j.qv));
        put_line(w, number_field("X", j.test_condition));
    }
    put_line(w, number_field("F", j.default_state));
    put_line(w, number_field("G", j.security));
    // The fuse checksum follows the fuse list: a file without fuses has
    // neither (and no vectors, which need the fuses).
    if (j.qf > 0) {
        put_fuse_list(w, j);
        w.put(j.vector_text);
        w.put_fuse_checksum(jed_fuse_checksum(fuse_map(j)));
        w.put("\r\n");
    }
    w.end();
    return w.text;
}

} // namespace

void FuseChecksum::add(int32_t address, bool blown)
{
    // The groups of 8 are formed by address: a fuse out of order or left
    // out would shift every later group.
    assert(address == next);
    next = address + 1;
    if (blown)
        byte |= 1u << (address % 8);
    if (address % 8 == 7) {
        sum += byte;
        byte = 0;
    }
}

void FuseChecksum::flush()
{
    sum += byte;
    byte = 0;
}

uint16_t jed_fuse_checksum(std::string_view fuses)
{
    FuseChecksum c;
    for (std::size_t a = 0; a < fuses.size(); ++a)
        c.add(static_cast<int32_t>(a), fuses[a] == '1');
    c.flush();
    return c.value();
}

uint16_t jed_transmission_checksum(std::string_view text)
{
    uint32_t sum = 0;
    for (char c : text)
        sum += static_cast<unsigned char>(c);
    return static_cast<uint16_t>(sum);
}

void JedecWriter::put(char c)
{
    if (c == STX)
        counting = true;
    if (counting)
        sum += static_cast<unsigned char>(c);
    text.push_back(c);
}

void JedecWriter::put(std::string_view s)
{
    if (!counting) {
        std::size_t stx = s.find(STX);
        if (stx == std::string_view::npos) {
            text.append(s);
            return;
        }
        text.append(s.substr(0, stx));
        s.remove_prefix(stx);
        counting = true;
    }
    for (char c : s)
        sum += static_cast<unsigned char>(c);
    text.append(s);
}

void JedecWriter::put_fuse_rows(std::string_view fuses, std::size_t width)
{
    for (std::size_t at = 0; at < fuses.size(); at += width) {
        if (at > 0)
            put("\r\n");
        if (width == 0) {
            put(fuses);
            return;
        }
        put(fuses.substr(at, width));
    }
}

void JedecWriter::put_fuse_checksum(uint16_t checksum)
{
    char field[8];
    std::snprintf(field, sizeof field, "C%04X*", static_cast<unsigned>(checksum));
    put(field);
}

void JedecWriter::end()
{
    put(ETX);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(sum & 0xFFFF));
    text += digits;
}

std::vector<JedecField> jed_fields_after_header(std::string_view text)
{
    std::vector<JedecField> out;
    std::size_t stx = text.find(STX);
    if (stx == std::string_view::npos)
        return out;
    std::size_t at = text.find('*', stx);
    while (at != std::string_view::npos) {
        JedecField f;
        f.begin = at + 1;
        std::size_t star = text.find('*', f.begin);
        f.closed = star != std::string_view::npos;
        f.end = f.closed ? star : text.size();
        std::size_t b = text.find_first_not_of(" \t\r\n", f.begin);
        if (b < f.end)
            f.text = text.substr(b, f.end - b);
        out.push_back(f);
        at = star;
    }
    return out;
}

JedecLines jed_lines(std::string bytes)
{
    JedecLines j;
    j.bytes = std::move(bytes);
    std::size_t start = 0;
    while (start < j.bytes.size()) {
        std::size_t nl = j.bytes.find('\n', start);
        std::size_t end = nl == std::string::npos ? j.bytes.size() : nl + 1;
        std::string line = j.bytes.substr(start, end - start);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        j.lines.push_back(line);
        j.ends.push_back(end);
        start = end;
    }
    return j;
}

bool jed_line_holds(const std::string &line, const char *field)
{
    std::string_view view(line);
    return view.starts_with(field) || (!view.empty() && view.substr(1).starts_with(field));
}

char jed_next_fuse(const std::string &bytes, std::size_t &at)
{
    while (at < bytes.size()) {
        char c = bytes[at++];
        if (!is_space_tab_cr_lf(c))
            return c;
    }
    return 0;
}

namespace {

// What read_jedec_text has seen of the text so far.
struct TextScan {
    bool begun = false;      // STX was read
    int after_etx = -1;      // checksum characters still to come after ETX
    std::size_t line = 0;    // characters of the line being read
};

// Keeps the characters of one block that belong to the JEDEC text. Returns
// 0, 1 once the text is complete, or JED_LINE_TOO_LONG.
int keep_text(TextScan &scan, const char *block, std::size_t n, std::string &out)
{
    for (std::size_t i = 0; i < n; ++i) {
        char c = block[i];
        if (!scan.begun && c != STX)
            continue;
        scan.begun = true;
        out.push_back(c);
        scan.line = c == '\n' ? 0 : scan.line + 1;
        if (scan.line > TEXT_LINE_MAX)
            return JED_LINE_TOO_LONG.number;
        if (scan.after_etx > 0 && --scan.after_etx == 0)
            return 1;
        if (c == ETX && scan.after_etx < 0)
            scan.after_etx = 4;
    }
    return 0;
}

// Reads the JEDEC text of `path` into `out`: from the first STX through
// ETX and the four digits of the transmission checksum behind it. What
// stands before and after is no part of the text and is read over without
// being kept (after the checksum the file is not read on), so that a
// device or a pipe that never sends STX takes no memory and is read until
// a break, which is handled between blocks and wherever a read waits.
// Returns 0, JED_NOT_FOUND when the file cannot be read, or
// JED_LINE_TOO_LONG.
int read_jedec_text(const std::string &path, std::string &out)
{
    out.clear();
    FILE *fp = open_input_file(path);
    if (!fp)
        return JED_NOT_FOUND.number;
    TextScan scan;
    char block[16384];
    int st = 0;
    while (st == 0) {
        break_poll();
        std::size_t n = std::fread(block, 1, sizeof block, fp);
        bool interrupted = n < sizeof block && break_interrupted_read(fp);
        if (n == 0 && !interrupted)
            break;
        st = keep_text(scan, block, n, out);
    }
    bool bad = st == 0 && std::ferror(fp);
    std::fclose(fp);
    if (bad)
        return JED_NOT_FOUND.number;
    return st < 0 ? st : 0;
}

} // namespace

JedecHandle jed_open(const std::string &base, int &status)
{
    status = 0;
    auto j = std::make_unique<JedecObject>();
    j->base = base;
    j->path = design_file(base + ".jed"); // a base keeps its own dots: my.top is my.top.jed
    int st = j->path.empty() ? JED_NOT_FOUND.number : read_jedec_text(j->path, j->data);
    if (st == 0)
        st = parse_header(*j);
    if (st == 0)
        st = parse_fields(*j);
    if (st != 0) {
        status = st;
        return nullptr;
    }
    return j;
}

int jed_check_sums(JedecObject *j)
{
    if (!j)
        return JED_NO_OBJECT.number;
    if (int st = finish_read(*j))
        return st;
    if (j->c_read >= 0 && static_cast<long>(j->fuse_sum.value()) != j->c_read)
        return JED_FUSE_CHECKSUM.number;
    if (j->etx_read > 0 && static_cast<long>(j->transmission_sum & 0xFFFF) != j->etx_read)
        return JED_TRANSMISSION_CHECKSUM.number;
    return 0;
}

int jed_set_vectors(JedecObject *j, int qv, int qp)
{
    if (!j)
        return JED_NO_OBJECT.number;
    if (qv < 0 || qv > INT16_MAX)
        return JED_VECTOR.number;
    if (qp < 0 || qp > INT16_MAX)
        return JED_NEG_QP.number;
    j->qv = static_cast<int16_t>(qv);
    j->qp = static_cast<int16_t>(qp);
    return 0;
}

int jed_set_test_condition(JedecObject *j, int x)
{
    if (!j)
        return JED_NO_OBJECT.number;
    j->test_condition = x ? 1 : 0;
    return 0;
}

int jed_set_line_width(JedecObject *j, int width)
{
    if (!j)
        return JED_NO_OBJECT.number;
    if (width >= 1)
        j->line_width = width;
    return 0;
}

int jed_read_fuses(JedecObject *j, std::string &buffer, int maximum, int32_t &start)
{
    if (!j)
        return JED_NO_OBJECT.number;
    maximum -= maximum % 8;
    if (maximum <= 0)
        return JED_KIND.number;
    buffer.clear();
    start = j->read_addr;
    while (static_cast<int>(buffer.size()) < maximum && j->read_addr < j->qf) {
        char c;
        if (j->in_field) {
            if (int st = field_fuse(*j, c))
                return st;
            if (c == 0) {
                j->in_field = false;
                j->next_field = -1;
                continue;
            }
        } else {
            if (j->next_field < 0) {
                if (int st = find_next_field(*j))
                    return st;
                continue;
            }
            if (j->read_addr == j->next_field) {
                j->in_field = true;
                continue;
            }
            c = static_cast<char>('0' + j->default_state);
        }
        j->fuse_sum.add(j->read_addr, c == '1');
        buffer.push_back(c);
        ++j->read_addr;
    }
    if (j->read_addr >= j->qf)
        j->fuse_sum.flush();
    return static_cast<int>(buffer.size());
}

int jed_write_fuses(JedecObject *j, const char *text, int count, int32_t start)
{
    if (!j)
        return JED_NO_OBJECT.number;
    if (start % 8 != 0)
        return JED_ALIGN.number;
    if (start <= j->last_written || j->vectors_begun || count < 0 ||
        static_cast<long long>(start) + count > j->qf)
        return JED_BACKWARDS.number;
    for (int i = 0; i < count; ++i)
        if (text[i] != '0' && text[i] != '1')
            return JED_BAD_CHAR.number;
    if (j->runs.empty() || start != j->last_written + 1)
        j->runs.push_back({start, ""});
    j->runs.back().fuses.append(text, static_cast<std::size_t>(count));
    if (count > 0)
        j->last_written = start + count - 1;
    return 0;
}

int jed_write_vector(JedecObject *j, int number, const std::string &text)
{
    if (!j)
        return JED_NO_OBJECT.number;
    if (number < 1 || number > j->qv || static_cast<int>(text.size()) != j->qp)
        return JED_VECTOR.number;
    if (j->runs.empty())
        return JED_NO_FUSES.number;
    if (!field_safe(text))
        return JED_BAD_CHAR.number;
    j->vectors_begun = true;
    char head[16];
    std::snprintf(head, sizeof head, "V%04d ", number);
    j->vector_text += head + text + "*\r\n";
    return 0;
}

int jed_close(JedecHandle &j, bool write)
{
    if (!j)
        return JED_NO_OBJECT.number;
    int status = 0;
    if (write) {
        std::string text = file_text(*j);
        ReplaceFile out(j->path);
        if (!out.stream())
            status = JED_CREATE_FAILED.number;
        else if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size() || out.commit() != 0)
            status = JED_WRITE.number;
    }
    j.reset();
    return status;
}
