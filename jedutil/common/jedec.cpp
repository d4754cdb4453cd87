// jedec.cpp: the JEDEC file library (see jedec.h).
//
// The whole file is read into memory at open; the parse walks it with one
// position. The fuse list, the vectors and the file written at close are
// built in memory as well, and the new file replaces the old one through a
// uniquely named temporary in the same directory, so that no name of the
// user's (such as the listing tools' head file) is ever touched and a
// failed write leaves the old file as it was.
#include "jedutil/common/jedec.h"

#include <cstdio>
#include <cstring>
#include "platform/files.h"
#include "support/args.h"
#include "support/searchpath.h"

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;

bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_printable(char c)
{
    return c >= 0x20 && c <= 0x7E;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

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

bool can_read(const JedecObject *j)
{
    return j->mode != JED_CREATE;
}

bool can_write(const JedecObject *j)
{
    return j->mode == JED_CREATE || j->mode == JED_UPDATE || j->mode == JED_SCAN_EDIT;
}

bool sums_fuses(const JedecObject *j)
{
    return j->mode == JED_READ || j->mode == JED_UPDATE;
}

void skip_white(JedecObject &j)
{
    while (j.pos < j.data.size() && is_white(j.data[j.pos]))
        ++j.pos;
}

// The value of a field from the position after its identifier up to its
// "*": characters as skipped fields allow them, CR, LF and TAB as blanks.
// Leaves the position after the "*".
int field_text(JedecObject &j, std::string &out)
{
    out.clear();
    for (;;) {
        if (j.pos >= j.data.size())
            return JED_EOF.number;
        char c = j.data[j.pos++];
        if (c == '*')
            return 0;
        if (c == ETX)
            return JED_ETX_IN_FIELD.number;
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
        else if (!is_printable(c))
            return JED_BAD_CHAR.number;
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
        int h = hex_value(s[i]);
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
    for (;;) {
        if (j.pos >= j.data.size())
            return JED_EOF.number;
        char c = j.data[j.pos++];
        if (c == '*')
            return 0;
        if (c == STX)
            return JED_ORDER.number;
        if (c == ETX)
            return JED_ETX_IN_FIELD.number;
        if (c == '\r')
            continue;
        if (c != '\n' && c != '\t' && !is_printable(c))
            return JED_BAD_CHAR.number;
        j.header.push_back(c);
    }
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
    uint32_t sum = 0;
    for (std::size_t i = j.stx; i <= etx; ++i)
        sum += static_cast<unsigned char>(j.data[i]);
    j.transmission_sum = sum;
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
    if (j.pos < j.data.size() && !is_white(j.data[j.pos]) && j.data[j.pos] != '*')
        return JED_BAD_CHAR.number;
    address = static_cast<int32_t>(v);
    return 0;
}

// Finds the address of the next L field (QF when there is none). An L
// field that goes back is refused, or in the scanning modes ends the fuses.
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
    std::size_t at = j.pos;
    int32_t address;
    if (int st = parse_l_address(j, address))
        return st;
    if (address < j.read_addr) {
        if (j.mode != JED_SCAN && j.mode != JED_SCAN_EDIT)
            return JED_BACKWARDS.number;
        j.pos = at;
        j.fuses_ended = true;
        return 0;
    }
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

// In the scanning modes, after an L field that went back: the rest of the
// fuse list is not read, only the transmission checksum at ETX.
int skip_to_etx(JedecObject &j)
{
    std::size_t etx = j.data.find(ETX, j.pos);
    if (etx == std::string::npos)
        return JED_EOF.number;
    j.pos = etx;
    return parse_etx(j);
}

// Reads to the end of the file: the fuses not yet delivered and the
// fields up to ETX, so that the computed checksums cover the whole file.
int finish_read(JedecObject &j)
{
    if (!j.existing)
        return 0;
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
    if (j.fuses_ended && !j.etx_seen)
        return skip_to_etx(j);
    while (!j.etx_seen) {
        if (int st = parse_fields(j))
            return st;
        if (j.etx_seen)
            break;
        // An L field after all QF fuses goes back (or lies beyond QF).
        int32_t address;
        if (int st = parse_l_address(j, address))
            return st;
        if (j.mode != JED_SCAN && j.mode != JED_SCAN_EDIT)
            return JED_BACKWARDS.number;
        return skip_to_etx(j);
    }
    return 0;
}

// A text the writer puts into a field: printable characters (and line
// feeds where `lines`), no "*".
bool field_safe(const std::string &text, bool lines)
{
    for (char c : text)
        if (c == '*' || (!is_printable(c) && !(c == '\t' || (lines && c == '\n'))))
            return false;
    return true;
}

void append_line(std::string &out, const std::string &text)
{
    out += text;
    out += "\r\n";
}

// Default fuses from `from` up to `to` (exclusive) into the write checksum.
void sum_default(JedecObject &j, int32_t from, int32_t to)
{
    for (int32_t a = from; a < to; ++a)
        jed_sum_fuse(j.write_sum, j.write_byte, a, j.default_state);
}

std::string number_field(const char *id, long value)
{
    return std::string(id) + std::to_string(value) + "*";
}

// The fuse list of an object that had no fuse data written: an L field at
// 0 with QF fuses of the default state.
void default_fuse_list(JedecObject &j)
{
    j.output_begun = true;
    if (j.qf == 0)
        return;
    j.fuse_text = "L0\r\n";
    std::string fuses(static_cast<std::size_t>(j.qf), static_cast<char>('0' + j.default_state));
    for (std::size_t i = 0; i < fuses.size(); i += static_cast<std::size_t>(j.line_width))
        append_line(j.fuse_text, fuses.substr(i, static_cast<std::size_t>(j.line_width)));
    j.fuse_text += "*\r\n";
    j.vectors_begun = true;
    sum_default(j, 0, j.qf);
    j.last_written = j.qf - 1;
}

// The whole file as it is written out.
std::string file_text(JedecObject &j)
{
    if (!j.output_begun)
        default_fuse_list(j);
    sum_default(j, j.last_written + 1, j.qf);
    jed_sum_flush(j.write_sum, j.write_byte);
    std::string out(1, STX);
    for (char c : j.header) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    append_line(out, "*");
    append_line(out, "N PART: " + j.part + " *");
    for (const std::string &note : j.pin_notes)
        append_line(out, "N@ " + note + " *");
    append_line(out, number_field("QF", j.qf));
    if (j.qp > 0)
        append_line(out, number_field("QP", j.qp));
    if (j.qv > 0) {
        append_line(out, number_field("QV", j.qv));
        append_line(out, number_field("X", j.test_condition));
    }
    append_line(out, number_field("F", j.default_state));
    append_line(out, number_field("G", j.security));
    if (j.qf > 0) {
        out += j.fuse_text;
        if (!j.vectors_begun)
            out += "*\r\n";
    }
    out += j.vector_text;
    char hex[16];
    std::snprintf(hex, sizeof hex, "C%04X*", static_cast<unsigned>(j.write_sum & 0xFFFF));
    append_line(out, hex);
    out += ETX;
    uint32_t sum = 0;
    for (char c : out)
        sum += static_cast<unsigned char>(c);
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(sum & 0xFFFF));
    out += hex;
    return out;
}

// The object may be read (getters) or changed (setters) in its mode.
int getter_check(const JedecObject *j)
{
    if (!j)
        return JED_NO_OBJECT.number;
    return can_read(j) ? 0 : JED_MODE.number;
}

int setter_check(const JedecObject *j)
{
    if (!j)
        return JED_NO_OBJECT.number;
    return can_write(j) ? 0 : JED_MODE.number;
}

} // namespace

void jed_sum_fuse(uint32_t &sum, uint32_t &byte, int32_t address, int bit)
{
    if (bit)
        byte |= 1u << (address % 8);
    if (address % 8 == 7) {
        sum += byte;
        byte = 0;
    }
}

void jed_sum_flush(uint32_t &sum, uint32_t &byte)
{
    sum += byte;
    byte = 0;
}

JedecHandle jed_open(const std::string &base, int mode, int &status)
{
    status = 0;
    if (mode < JED_READ || mode > JED_SCAN_EDIT) {
        status = JED_MODE.number;
        return nullptr;
    }
    auto j = std::make_unique<JedecObject>();
    j->base = base;
    j->mode = mode;
    j->path = base + ".jed"; // a base keeps its own dots: my.top is my.top.jed
    std::string found = mode == JED_CREATE ? std::string() : design_file(j->path);
    if (found.empty()) {
        if (mode == JED_READ || mode == JED_SCAN) {
            status = JED_NOT_FOUND.number;
            return nullptr;
        }
        return j;
    }
    j->path = found;
    if (read_file(found, j->data) != 0) {
        status = JED_NOT_FOUND.number;
        return nullptr;
    }
    j->existing = true;
    j->qf = 0; // a file without a QF field holds no fuses
    int st = parse_header(*j);
    if (st == 0)
        st = parse_fields(*j);
    if (st != 0) {
        status = st;
        return nullptr;
    }
    return j;
}

int jed_get_header(const JedecObject *j, std::string &out)
{
    int st = getter_check(j);
    if (st == 0)
        out = j->header;
    return st;
}

int jed_get_part(const JedecObject *j, std::string &out)
{
    int st = getter_check(j);
    if (st == 0)
        out = j->part;
    return st;
}

int jed_get_pin_notes(const JedecObject *j, std::vector<std::string> &out)
{
    int st = getter_check(j);
    if (st == 0)
        out = j->pin_notes;
    return st;
}

int jed_get_qf(const JedecObject *j, int32_t &out)
{
    int st = getter_check(j);
    if (st == 0)
        out = j->qf;
    return st;
}

int jed_get_default(const JedecObject *j, int &out)
{
    int st = getter_check(j);
    if (st == 0)
        out = j->default_state;
    return st;
}

int jed_get_security(const JedecObject *j, int &out)
{
    int st = getter_check(j);
    if (st == 0)
        out = j->security;
    return st;
}

int jed_get_fuse_checksum(JedecObject *j, unsigned &computed, long &read)
{
    if (int st = getter_check(j))
        return st;
    if (int st = finish_read(*j))
        return st;
    computed = j->fuse_sum & 0xFFFF;
    read = j->c_read;
    return 0;
}

int jed_get_transmission_checksum(JedecObject *j, unsigned &computed, long &read)
{
    if (int st = getter_check(j))
        return st;
    if (int st = finish_read(*j))
        return st;
    computed = j->transmission_sum & 0xFFFF;
    read = j->etx_read;
    return 0;
}

int jed_check_sums(JedecObject *j)
{
    unsigned computed;
    long read;
    if (int st = jed_get_fuse_checksum(j, computed, read))
        return st;
    if (j->existing && sums_fuses(j) && read >= 0 && static_cast<long>(computed) != read)
        return JED_FUSE_CHECKSUM.number;
    if (int st = jed_get_transmission_checksum(j, computed, read))
        return st;
    if (j->existing && read > 0 && static_cast<long>(computed) != read)
        return JED_TRANSMISSION_CHECKSUM.number;
    return 0;
}

int jed_set_header(JedecObject *j, const std::string &text)
{
    if (int st = setter_check(j))
        return st;
    if (!field_safe(text, true))
        return JED_BAD_CHAR.number;
    j->header = text;
    return 0;
}

int jed_set_part(JedecObject *j, const std::string &text)
{
    if (int st = setter_check(j))
        return st;
    if (!field_safe(text, false))
        return JED_BAD_CHAR.number;
    j->part = text;
    return 0;
}

int jed_set_pin_notes(JedecObject *j, const std::vector<std::string> &notes)
{
    if (int st = setter_check(j))
        return st;
    for (const std::string &n : notes)
        if (!field_safe(n, false))
            return JED_BAD_CHAR.number;
    j->pin_notes = notes;
    return 0;
}

int jed_set_qf(JedecObject *j, int32_t qf)
{
    if (int st = setter_check(j))
        return st;
    if (qf < 0)
        return JED_BAD_CHAR.number;
    j->qf = qf;
    return 0;
}

int jed_set_vectors(JedecObject *j, int qv, int qp)
{
    if (int st = setter_check(j))
        return st;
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
    if (int st = setter_check(j))
        return st;
    j->test_condition = x ? 1 : 0;
    return 0;
}

int jed_set_default(JedecObject *j, int f)
{
    if (int st = setter_check(j))
        return st;
    j->default_state = f ? 1 : 0;
    return 0;
}

int jed_set_security(JedecObject *j, int g)
{
    if (int st = setter_check(j))
        return st;
    j->security = g ? 1 : 0;
    return 0;
}

int jed_set_line_width(JedecObject *j, int width)
{
    if (int st = setter_check(j))
        return st;
    if (width >= 1)
        j->line_width = width;
    return 0;
}

int jed_read_fuses(JedecObject *j, std::string &buffer, int maximum, int32_t &start)
{
    if (!j)
        return JED_NO_OBJECT.number;
    if (!j->existing)
        return JED_MODE.number;
    maximum -= maximum % 8;
    if (maximum <= 0)
        return JED_KIND.number;
    buffer.clear();
    start = j->read_addr;
    while (static_cast<int>(buffer.size()) < maximum && j->read_addr < j->qf && !j->fuses_ended) {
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
        if (sums_fuses(j))
            jed_sum_fuse(j->fuse_sum, j->read_byte, j->read_addr, c == '1');
        buffer.push_back(c);
        ++j->read_addr;
    }
    if (j->read_addr >= j->qf && j->read_byte != 0)
        jed_sum_flush(j->fuse_sum, j->read_byte);
    return static_cast<int>(buffer.size());
}

int jed_write_fuses(JedecObject *j, const char *text, int count, int32_t start)
{
    if (int st = setter_check(j))
        return st;
    if (start % 8 != 0)
        return JED_ALIGN.number;
    if (start <= j->last_written || j->vectors_begun || count < 0 ||
        static_cast<long long>(start) + count > j->qf)
        return JED_BACKWARDS.number;
    for (int i = 0; i < count; ++i)
        if (text[i] != '0' && text[i] != '1')
            return JED_BAD_CHAR.number;
    if (!j->output_begun || start != j->last_written + 1) {
        if (j->output_begun)
            j->fuse_text += "*\r\n";
        j->output_begun = true;
        j->fuse_text += "L" + std::to_string(start) + "\r\n";
        j->line_pos = 0;
        sum_default(*j, j->last_written + 1, start);
    }
    for (int i = 0; i < count; ++i) {
        jed_sum_fuse(j->write_sum, j->write_byte, start + i, text[i] == '1');
        j->fuse_text += text[i];
        if (++j->line_pos == j->line_width) {
            j->fuse_text += "\r\n";
            j->line_pos = 0;
        }
    }
    if (count > 0)
        j->last_written = start + count - 1;
    return 0;
}

int jed_write_vector(JedecObject *j, int number, const std::string &text)
{
    if (int st = setter_check(j))
        return st;
    if (number < 1 || number > j->qv || static_cast<int>(text.size()) != j->qp)
        return JED_VECTOR.number;
    if (!j->output_begun)
        return JED_NO_FUSES.number;
    if (!field_safe(text, false))
        return JED_BAD_CHAR.number;
    if (!j->vectors_begun) {
        j->fuse_text += "*\r\n";
        j->vectors_begun = true;
    }
    char head[16];
    std::snprintf(head, sizeof head, "V%04d ", number);
    append_line(j->vector_text, head + text + "*");
    return 0;
}

int jed_close(JedecHandle &j, bool write)
{
    if (!j)
        return JED_NO_OBJECT.number;
    int status = 0;
    if (write && can_write(j.get())) {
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
