// assembler.cpp: the JEDEC defaults file, the fuse array and the JEDEC text
// of the assembler.
#include "fitter/assembler.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/files.h"

namespace {

// Accepted ranges of the header words (inclusive upper bounds; every word
// is also at least 0). 0xFFFF: any value.
const long header_limit[JAF_HEADER_WORDS] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 159,    69,     69,
                                             23,     49,     66,     17,     13,     69,     1039,
                                             60000,  2,      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

// Steering factor: W = h10 x h15 row entries per macrocell with steering.
int row_entries(const uint16_t *h)
{
    return h[JAF_STEERING] > 0 ? h[JAF_ROWS] * h[JAF_STEERING] : h[JAF_ROWS];
}

// A reader of little-endian words that remembers a short read.
struct JafReader {
    FILE *fp;
    bool short_read = false;
    uint16_t u16()
    {
        uint16_t v = 0;
        if (!short_read && !read_u16le(fp, v))
            short_read = true;
        return v;
    }
    int16_t i16() { return int16_t(u16()); }
};

void read_words(JafReader &r, std::vector<int16_t> &out, size_t n, size_t first)
{
    out.assign(n + first, 0);
    for (size_t i = 0; i < n; i++)
        out[first + i] = r.i16();
}

// Rows 1..rows (rows numbered from 1; row 0 left for the control tables' row
// 0), entries 1..n, `words` words each.
void read_table(JafReader &r, JafTable &t, int rows, int n, int words, int first_entry)
{
    t.size(rows + 1, n + first_entry);
    for (int row = 1; row <= rows; row++)
        for (int e = first_entry; e < n + first_entry; e++) {
            JafEntry &x = t.at(row, e);
            x.a = r.u16();
            x.b = r.i16();
            if (words == 3)
                x.c = r.i16();
        }
}

void read_row_zero(JafReader &r, JafTable &t, int n)
{
    for (int e = 1; e <= n; e++) {
        t.at(0, e).a = r.u16();
        t.at(0, e).b = r.i16();
    }
}

// Items 2 to 17 of the file, after the header.
int read_tables(AsmState &as, JafReader &r)
{
    JedecDefaults &j = as.jaf;
    const uint16_t *h = j.h;
    int nmc = h[JAF_MACROCELLS], crows = h[JAF_CONTROL_ROWS], cents = h[JAF_CONTROL_ENTRIES];
    int w = row_entries(h);
    j.control_map.assign(size_t(crows + 1), {});
    for (int row = 1; row <= crows; row++)
        read_words(r, j.control_map[size_t(row)], size_t(nmc), 1);
    read_words(r, j.pin_table, h[JAF_PINS], 1);
    read_words(r, j.input_code_map, h[JAF_INPUT_CODES], 0);
    j.miser.clear();
    if (h[JAF_MISER] != 0)
        for (int k = 0; k < h[JAF_LINE] / 2; k++)
            j.miser.push_back(r.u16());
    read_words(r, j.pool, size_t(h[JAF_POOL_LAST]) + 1, 0);
    long at = 0;
    for (int k = 0; k < h[JAF_RUNS] && !r.short_read; k++) {
        long count = r.u16();
        int value = r.u16();
        if (r.short_read)
            break;
        if (at + count > as.qf)
            return JAF_RUN_PAST_END;
        fuse_set_run(as, at, count, value, "JEDEC defaults");
        at += count;
    }
    read_table(r, j.product_rows, nmc, w, 2, 1);
    read_table(r, j.control_rows, crows, cents, 2, 1);
    read_table(r, j.input_arch, h[JAF_INPUT_PINS], h[JAF_INPUT_CODES], 2, 0);
    read_table(r, j.pin_columns, nmc, w, 2, 1);
    read_table(r, j.pin_control_columns, crows, cents, 2, 1);
    read_table(r, j.mc_arch, nmc, h[JAF_MC_CODES] + 1, 3, 0);
    read_table(r, j.mc_columns, nmc, w, 2, 1);
    read_table(r, j.mc_control_columns, crows, cents, 2, 1);
    if (h[JAF_CONTROL_ZERO] > 0) {
        read_row_zero(r, j.control_rows, cents);
        read_row_zero(r, j.pin_control_columns, cents);
        read_row_zero(r, j.mc_control_columns, cents);
    }
    j.steers = h[JAF_STEERING] > 0;
    j.steering.clear();
    if (j.steers) {
        j.steering.assign(size_t(nmc + 1), std::vector<uint16_t>(4, 0));
        for (int m = 1; m <= nmc; m++)
            for (int s = 0; s < 4; s++)
                j.steering[size_t(m)][size_t(s)] = r.u16();
    }
    int terms = crows / 4;
    j.control_terms = terms == 0 ? 1 : terms;
    return r.short_read ? JAF_SHORT : JAF_OK;
}

// Texts of the design that go into the design-specification field: printable
// ASCII only, so that the field stays one field and the transmission sum is
// the standard's; "*" would end the field and becomes "%".
std::string field_text(std::string_view s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c == '*')
            out += '%';
        else if (c == '\n')
            out += "\r\n";
        else if (c == '\t')
            out += ' ';
        else if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else if (c >= 0x80)
            out += '?';
    }
    return out;
}

// Case-blind comparison of the table's text with the start of `s`.
bool starts_with_text(std::string_view s, const std::string &table)
{
    if (table.empty() || s.size() < table.size())
        return false;
    for (size_t i = 0; i < table.size(); i++)
        if (std::toupper((unsigned char)s[i]) != std::toupper((unsigned char)table[i]))
            return false;
    return true;
}

// White space and %comments% before a design's option text.
std::string_view skip_blanks_and_comments(std::string_view s)
{
    for (;;) {
        while (!s.empty() && std::isspace((unsigned char)s.front()))
            s.remove_prefix(1);
        if (s.empty() || s.front() != '%')
            return s;
        size_t end = s.find('%', 1);
        if (end == std::string_view::npos)
            return s;
        s.remove_prefix(end + 1);
    }
}

char partial_path[4096];

} // namespace

void asm_message(int vector, MsgDef header, MsgDef def, std::span<const MsgArg> args)
{
    fmsg_def(vector, header, def.number < 0 ? -def.number : def.number);
    fmsg_text(vector, msg_text_args(def.number, args));
}

void asm_fatal_args(AsmState &as, MsgDef def, std::span<const MsgArg> args)
{
    asm_message(as.error_vector | CH_ERRLOG, MSG_ASM_ERROR_HDR, def, args);
    throw AsmFatal(def.number);
}

bool jaf_header_ok(const uint16_t h[JAF_HEADER_WORDS])
{
    for (int k = 4; k < JAF_HEADER_WORDS; k++) {
        long v = h[k];
        // Words compared signed: a value above 0x7FFF is negative there.
        bool is_signed = k != JAF_LINE && k != JAF_PINS && k != JAF_POOL_LAST && k != JAF_FUSES &&
                         header_limit[k] != 0xFFFF;
        if (is_signed && v > 0x7FFF)
            return false;
        if (v > header_limit[k])
            return false;
    }
    if (h[JAF_LINE] == 0 || h[JAF_FUSES] == 0)
        return false; // the line width divides the fuse field
    if (h[JAF_CONTROL_ZERO] > 0x7FFF || h[JAF_CONTROL_ZERO] > h[JAF_CONTROL_ENTRIES])
        return false;
    if (h[JAF_TURBO] > h[JAF_FUSES])
        return false; // TURBO bits are the last fuses
    return true;
}

int read_jedec_defaults(AsmState &as, const std::string &path, int &status)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) {
        status = JAF_OPEN_FAILED;
        return 0;
    }
    JafReader r{fp};
    for (int k = 0; k < JAF_HEADER_WORDS; k++)
        as.jaf.h[k] = r.u16();
    status = JAF_OK;
    if (r.short_read)
        status = JAF_SHORT;
    else if (!jaf_header_ok(as.jaf.h))
        status = JAF_HEADER_RANGE;
    if (status == JAF_OK) {
        as.qf = as.jaf.h[JAF_FUSES];
        as.fuses.assign(size_t((as.qf + 7) / 8), 0);
        status = read_tables(as, r);
    }
    if (std::fclose(fp) != 0 && status == JAF_OK)
        status = JAF_CLOSE_FAILED;
    return status == JAF_OK ? 1 : 0;
}

void fuse_set_run(AsmState &as, long first, long count, int value, const char *what)
{
    if (first < 0 || count < 0 || first + count > as.qf)
        asm_fatal(as, MSG_ASM_FUSE_RANGE, first < 0 ? first : first + count, what);
    long n = first, end = first + count;
    uint8_t fill = value ? 0xFF : 0x00;
    while (n < end && n % 8 != 0)
        fuse_set(as, n++, value, what);
    for (; n + 8 <= end; n += 8)
        as.fuses[size_t(n / 8)] = fill;
    while (n < end)
        fuse_set(as, n++, value, what);
}

void fuse_set(AsmState &as, long fuse, int value, const char *what)
{
    if (fuse < 0 || fuse >= as.qf)
        asm_fatal(as, MSG_ASM_FUSE_RANGE, fuse, what);
    uint8_t bit = uint8_t(1u << (fuse % 8));
    if (value)
        as.fuses[size_t(fuse / 8)] |= bit;
    else
        as.fuses[size_t(fuse / 8)] &= uint8_t(~bit);
}

int fuse_get(const AsmState &as, long fuse)
{
    return (as.fuses[size_t(fuse / 8)] >> (fuse % 8)) & 1;
}

void asm_fill_options(AsmState &as)
{
    as.option_name[ASM_TURBO] = msg_text(MSG_ASM_OPT_TURBO);
    as.option_name[ASM_SECURITY] = msg_text(MSG_ASM_OPT_SECURITY);
    as.option_name[ASM_MISER] = msg_text(MSG_ASM_OPT_MISER);
    as.option_value[0] = msg_text(MSG_ASM_OPT_OFF);
    as.option_value[1] = msg_text(MSG_ASM_OPT_ON);
    for (int &s : as.option_state)
        s = 0;
}

int asm_option_value(const AsmState &as, const std::string &value)
{
    std::string_view v = skip_blanks_and_comments(value);
    // ON before OFF would not matter; YES and NO are the compilers' words too.
    if (starts_with_text(v, as.option_value[1]) || starts_with_text(v, "YES"))
        return 1;
    if (starts_with_text(v, as.option_value[0]) || starts_with_text(v, "NO"))
        return 0;
    return -1;
}

void asm_read_settings(AsmState &as, std::span<const int16_t> w)
{
    AsmSettings &s = as.settings;
    size_t i = 0;
    while (i < w.size() && w[i] != -1) {
        if (w[i] == 99) {
            i++;
            continue;
        }
        if (i + 1 >= w.size())
            break;
        int code = w[i];
        size_t count = size_t(uint16_t(w[i + 1]));
        auto data = [&](size_t k) { return i + 2 + k < w.size() ? w[i + 2 + k] : 0; };
        if (code == 9) {
            s.fuse_sense = data(1);
            s.inversion = data(2) & 0xFF;
            s.row_default_m2 = data(3);
            s.row_default_m1 = data(4);
            s.complement = data(5);
        } else if (code == 7) {
            s.jedec_word = data(0);
        }
        i += count + 2;
    }
}

void asm_put(AsmState &as, std::string_view text)
{
    for (unsigned char c : text)
        as.transmission = uint16_t(as.transmission + int8_t(c)); // the bytes are ASCII: signed = unsigned
    as.text.append(text);
}

void asm_write_header(AsmState &as, const std::string &header_text, std::span<const AsmOption> options,
                      const std::string &part, bool regression)
{
    as.text.clear();
    as.transmission = 0;
    asm_put(as, "\x02");
    for (int &s : as.option_state)
        s = 0;
    asm_put(as, field_text(header_text));
    for (size_t k = 0; k < options.size(); k++) {
        const AsmOption &o = options[k];
        if (k == 0)
            asm_put(as, "OPTIONS: ");
        std::string_view name = skip_blanks_and_comments(o.name);
        for (int row = 0; row < ASM_OPTION_ROWS; row++) {
            if (!starts_with_text(name, as.option_name[row]))
                continue;
            if (o.value.empty()) {
                as.option_state[row] = 1;
            } else {
                int v = asm_option_value(as, o.value);
                if (v >= 0)
                    as.option_state[row] = v;
            }
        }
        asm_put(as, field_text(o.name));
        if (!o.value.empty())
            asm_put(as, " = " + field_text(o.value));
        asm_put(as, "\r\n");
    }
    asm_apply_header_options(as);
    if (!regression)
        asm_put(as, field_text(msg_text(MSG_ASM_TAG, "FRD", "2.0", "2.70")));
    asm_put(as, "*\r\nN PART: " + field_text(part) + " *\r\n");
}

void asm_apply_header_options(AsmState &as)
{
    const JedecDefaults &j = as.jaf;
    if (as.option_state[ASM_TURBO]) {
        if (j.h[JAF_TURBO] == 0)
            asm_warning(as, MSG_ASM_NO_TURBO);
        for (long f = as.qf - 1; f >= as.qf - long(j.h[JAF_TURBO]); f--)
            fuse_set(as, f, 1, "TURBO bits");
    }
    if (as.option_state[ASM_MISER] && j.h[JAF_MISER] != 0)
        for (long k = long(j.miser.size()) - 1; k >= 1; k--)
            if (j.miser[size_t(k)] != 0)
                fuse_set_run(as, j.miser[size_t(k)], j.h[JAF_MISER], 1, "MISER=ON");
}

void asm_write_note(AsmState &as, const std::string &name, const std::string &where)
{
    asm_put(as, "N@ " + field_text(name.substr(0, 16)) + " @" + field_text(where) + " *\r\n");
}

uint16_t asm_fuse_checksum(const AsmState &as)
{
    uint16_t sum = 0;
    for (size_t b = 0; b < as.fuses.size(); b++) {
        uint8_t byte = as.fuses[b];
        if (as.settings.inversion)
            byte = uint8_t(~byte);
        long valid = as.qf - long(b) * 8; // a last partial byte counts its fuses only
        if (valid < 8)
            byte &= uint8_t((1u << valid) - 1);
        sum = uint16_t(sum + byte);
    }
    return sum;
}

void asm_write_fuse_field(AsmState &as, int package_pins)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "QP%d* QF%ld*\r\n", package_pins, as.qf);
    asm_put(as, buf);
    asm_put(as, as.option_state[ASM_SECURITY] ? "F0*\r\nG1*\r\nL0" : "F0*\r\nG0*\r\nL0");
    long line = as.jaf.h[JAF_LINE];
    std::string field;
    field.reserve(size_t(as.qf + 2 * (as.qf / line + 1)));
    for (long n = 0; n < as.qf; n++) {
        if (n % line == 0)
            field += "\r\n";
        int bit = fuse_get(as, n);
        field += char(as.settings.inversion ? '1' - bit : '0' + bit);
    }
    asm_put(as, field);
    std::snprintf(buf, sizeof buf, "*\r\nN Fuse Checksum is:* C%04X*\r\n\x03",
                  unsigned(asm_fuse_checksum(as)));
    asm_put(as, buf);
    std::snprintf(buf, sizeof buf, "%04X", unsigned(as.transmission));
    as.text += buf;
}

bool asm_commit(AsmState &as, const std::string &path)
{
    ReplaceFile out(path);
    if (!out.stream())
        asm_fatal(as, MSG_ASM_CANNOT_CREATE, path);
    std::snprintf(partial_path, sizeof partial_path, "%s", out.temp_path().c_str());
    // A short write is not committed: dropping `out` removes the temporary.
    bool ok =
        std::fwrite(as.text.data(), 1, as.text.size(), out.stream()) == as.text.size() && out.commit() == 0;
    partial_path[0] = '\0';
    return ok;
}

const char *asm_partial_path()
{
    return partial_path;
}
