// assembler.cpp: the JEDEC defaults file, the fuse array and the JEDEC text
// of the assembler.
#include "fitter/assembler.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/ascii.h"
#include "platform/files.h"
#include "support/breakh.h"
#include "support/chipfile.h"
#include "support/partsdb.h"
#include "support/searchpath.h"

namespace {

// Steering factor: W = h10 x h15 row entries per macrocell with steering.
int row_entries(const uint16_t *h)
{
    return h[JAF_STEERING] > 0 ? h[JAF_ROWS] * h[JAF_STEERING] : h[JAF_ROWS];
}

// A reader of little-endian words from the bytes of the file, that
// remembers a short read.
struct JafReader {
    std::string bytes;
    size_t at = 0;
    bool short_read = false;
    uint16_t u16()
    {
        if (short_read || bytes.size() - at < 2) {
            short_read = true;
            return 0;
        }
        auto byte = [&](size_t i) { return uint16_t(static_cast<unsigned char>(bytes[i])); };
        uint16_t v = uint16_t(byte(at) | byte(at + 1) << 8);
        at += 2;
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

// The default runs: h18 pairs {count, value} that set the fuses from fuse
// 0 on; a run past the last fuse is refused.
int read_default_runs(AsmState &as, JafReader &r)
{
    long at = 0;
    for (int k = 0; k < as.jaf.h[JAF_RUNS] && !r.short_read; k++) {
        long count = r.u16();
        int value = r.u16();
        if (r.short_read)
            break;
        if (at + count > as.qf)
            return JAF_RUN_PAST_END;
        fuse_set_run(as, at, count, value, "JEDEC defaults");
        at += count;
    }
    return JAF_OK;
}

void read_steering(JedecDefaults &j, JafReader &r, int nmc)
{
    j.steers = j.h[JAF_STEERING] > 0;
    j.steering.clear();
    if (!j.steers)
        return;
    j.steering.assign(size_t(nmc + 1), std::vector<uint16_t>(4, 0));
    for (int m = 1; m <= nmc; m++)
        for (int s = 0; s < 4; s++)
            j.steering[size_t(m)][size_t(s)] = r.u16();
}

// The entries of a row of a row table, by what the header sizes them with.
enum RowEntries { PRODUCT_ENTRIES, CONTROL_ENTRIES, INPUT_CODE_ENTRIES, MC_CODE_ENTRIES };

int row_entry_count(const uint16_t *h, RowEntries e)
{
    switch (e) {
    case PRODUCT_ENTRIES:
        return row_entries(h);
    case CONTROL_ENTRIES:
        return h[JAF_CONTROL_ENTRIES];
    case INPUT_CODE_ENTRIES:
        return h[JAF_INPUT_CODES];
    case MC_CODE_ENTRIES:
        return h[JAF_MC_CODES] + 1;
    }
    return 0;
}

// The row tables of the file: where each is kept, the header word that
// counts its rows, its entries, the words of an entry and the first entry.
const struct RowTableLayout {
    JafSection section;
    JafTable JedecDefaults::*table;
    int rows;
    RowEntries entries;
    int words, first_entry;
} row_tables[] = {
    {JAF_PRODUCT_ROW_TABLE, &JedecDefaults::product_rows, JAF_MACROCELLS, PRODUCT_ENTRIES, 2, 1},
    {JAF_CONTROL_ROW_TABLE, &JedecDefaults::control_rows, JAF_CONTROL_ROWS, CONTROL_ENTRIES, 2, 1},
    {JAF_INPUT_ARCH_TABLE, &JedecDefaults::input_arch, JAF_INPUT_PINS, INPUT_CODE_ENTRIES, 2, 0},
    {JAF_PIN_COLUMN_TABLE, &JedecDefaults::pin_columns, JAF_MACROCELLS, PRODUCT_ENTRIES, 2, 1},
    {JAF_PIN_CONTROL_COLUMN_TABLE, &JedecDefaults::pin_control_columns, JAF_CONTROL_ROWS, CONTROL_ENTRIES, 2, 1},
    {JAF_MC_ARCH_TABLE, &JedecDefaults::mc_arch, JAF_MACROCELLS, MC_CODE_ENTRIES, 3, 0},
    {JAF_MC_COLUMN_TABLE, &JedecDefaults::mc_columns, JAF_MACROCELLS, PRODUCT_ENTRIES, 2, 1},
    {JAF_MC_CONTROL_COLUMN_TABLE, &JedecDefaults::mc_control_columns, JAF_CONTROL_ROWS, CONTROL_ENTRIES, 2, 1},
};

// One section of the file (devlayout.h gives what each holds).
int read_section(AsmState &as, JafReader &r, JafSection section)
{
    JedecDefaults &j = as.jaf;
    const uint16_t *h = j.h;
    for (const RowTableLayout &t : row_tables)
        if (t.section == section) {
            read_table(r, j.*t.table, h[t.rows], row_entry_count(h, t.entries), t.words, t.first_entry);
            return JAF_OK;
        }
    int nmc = h[JAF_MACROCELLS], crows = h[JAF_CONTROL_ROWS];
    switch (section) {
    case JAF_CONTROL_MAP:
        j.control_map.assign(size_t(crows + 1), {});
        for (int row = 1; row <= crows; row++)
            read_words(r, j.control_map[size_t(row)], size_t(nmc), 1);
        break;
    case JAF_PIN_TABLE:
        read_words(r, j.pin_table, h[JAF_PINS], 1);
        break;
    case JAF_INPUT_CODE_MAP:
        read_words(r, j.input_code_map, h[JAF_INPUT_CODES], 0);
        break;
    case JAF_MISER_LIST:
        j.miser.clear();
        if (h[JAF_MISER] != 0)
            for (int k = 0; k < h[JAF_LINE] / 2; k++)
                j.miser.push_back(r.u16());
        break;
    case JAF_POOL:
        read_words(r, j.pool, size_t(h[JAF_POOL_LAST]) + 1, 0);
        break;
    case JAF_DEFAULT_RUNS:
        return read_default_runs(as, r);
    case JAF_CONTROL_ROW_ZERO:
        if (h[JAF_CONTROL_ZERO] > 0)
            for (JafTable *t : {&j.control_rows, &j.pin_control_columns, &j.mc_control_columns})
                read_row_zero(r, *t, h[JAF_CONTROL_ENTRIES]);
        break;
    case JAF_STEERING_TABLE:
        read_steering(j, r, nmc);
        break;
    default: // a row table
        break;
    }
    return JAF_OK;
}

// The sections of the file after the header, in the file's order.
int read_tables(AsmState &as, JafReader &r)
{
    for (JafSection section : jaf_file_order) {
        int status = read_section(as, r, section);
        if (status != JAF_OK)
            return status;
    }
    int terms = as.jaf.h[JAF_CONTROL_ROWS] / 4;
    as.jaf.control_terms = terms == 0 ? 1 : terms;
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
    return !table.empty() && same_nocase(s.substr(0, table.size()), table);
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

} // namespace

void asm_message(int vector, MsgDef header, int number, std::span<const MsgArg> args)
{
    const MsgArg shown[] = {MsgArg(number < 0 ? -number : number)};
    fmsg_text(vector, msg_text_args(header.number, shown));
    fmsg_text(vector, msg_text_args(number, args));
}

void asm_fatal_args(AsmState &as, int number, std::span<const MsgArg> args)
{
    asm_message(as.error_vector | CH_ERRLOG, MSG_ASM_ERROR_HDR, number, args);
    throw AsmFatal(number);
}

int read_jedec_defaults(AsmState &as, const std::string &path, int &status)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp) {
        status = JAF_OPEN_FAILED;
        return 0;
    }
    JafReader r;
    read_rest(fp, r.bytes);
    for (int k = 0; k < JAF_HEADER_WORDS; k++)
        as.jaf.h[k] = r.u16();
    status = JAF_OK;
    if (r.short_read)
        status = JAF_SHORT;
    else if (jaf_header_fault(as.jaf.h) >= 0)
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
    assert(fuse >= 0 && fuse < as.qf);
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
    walk_check_list(w, [&](const CheckEntry &e) {
        if (e.code == CHECK_FUSE_SETTINGS) {
            s.fuse_sense = e.data[1];
            s.inversion = e.data[2] & 0xFF;
            s.row_default_m2 = e.data[3];
            s.row_default_m1 = e.data[4];
            s.complement = e.data[5];
        } else if (e.code == CHECK_JEDEC_WORD) {
            s.jedec_word = e.data[0];
        }
    });
}

void asm_write_header(AsmState &as, const std::string &header_text, std::span<const RdfOption> options,
                      const std::string &part, bool regression)
{
    as.jed = JedecWriter{};
    as.jed.put(JED_STX);
    for (int &s : as.option_state)
        s = 0;
    as.jed.put(field_text(header_text));
    for (size_t k = 0; k < options.size(); k++) {
        const RdfOption &o = options[k];
        if (k == 0)
            as.jed.put("OPTIONS: ");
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
        as.jed.put(field_text(o.name));
        if (!o.value.empty())
            as.jed.put(" = " + field_text(o.value));
        as.jed.put("\r\n");
    }
    asm_apply_header_options(as);
    if (!regression)
        as.jed.put(field_text(msg_text(MSG_ASM_TAG, "FRD", "2.0", "2.70")));
    as.jed.put("*\r\nN PART: " + field_text(part) + " *\r\n");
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
    as.jed.put("N@ " + field_text(name.substr(0, 16)) + " @" + field_text(where) + " *\r\n");
}

void asm_write_fuse_field(AsmState &as, int package_pins)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "QP%d* QF%ld*\r\n", package_pins, as.qf);
    as.jed.put(buf);
    as.jed.put(as.option_state[ASM_SECURITY] ? "F0*\r\nG1*\r\nL0" : "F0*\r\nG0*\r\nL0");
    // The fuses as transmitted: with the inversion setting a fuse of 1 is
    // sent, and counted in the C field, as "0".
    std::string fuses(size_t(as.qf), '0');
    uint8_t flip = as.settings.inversion ? 0xFF : 0x00;
    for (size_t n = 0; n < fuses.size(); n += 8) {
        unsigned byte = as.fuses[n / 8] ^ flip;
        size_t end = std::min(fuses.size(), n + 8);
        for (size_t k = n; k < end; k++, byte >>= 1)
            fuses[k] = char('0' + (byte & 1));
    }
    if (as.qf > 0)
        as.jed.put("\r\n");
    as.jed.put_fuse_rows(fuses, size_t(as.jaf.h[JAF_LINE]));
    as.jed.put("*\r\nN Fuse Checksum is:* ");
    as.jed.put_fuse_checksum(jed_fuse_checksum(fuses));
    as.jed.put("\r\n");
    as.jed.end();
}

bool asm_commit(AsmState &as, const std::string &path)
{
    // The temporary is noted while it is written: a break or an internal
    // exception removes it, and a short write is not committed (dropping
    // `out` removes it too).
    ReplaceFile out(path);
    if (!out.stream())
        asm_fatal(as, MSG_ASM_CANNOT_CREATE, path);
    const std::string &text = as.jed.text;
    return std::fwrite(text.data(), 1, text.size(), out.stream()) == text.size() && out.commit() == 0;
}

// ---- the fitted design into fuses ------------------------------------------

namespace {

// The assembly of one fitted design: the assembler's state and the fitter's
// tables it reads.
struct AsmRun {
    AsmState &as;
    FitterState &fs;
};

const NetRecord &net(const AsmRun &r, int i)
{
    return r.fs.nets[size_t(i)];
}

int kind_code(const NetRecord &n)
{
    return cell_kind(n.kind).code;
}

// The pin table's entry for a pin, 0 for a pin outside it.
int pin_entry(const AsmRun &r, int pin)
{
    const JedecDefaults &j = r.as.jaf;
    return pin >= 1 && pin <= j.h[JAF_PINS] ? j.pin_table[size_t(pin)] : 0;
}

// A list of the pool: its index must lie in the pool with all its words.
void check_list(AsmRun &r, int list, int words_per_entry)
{
    const JedecDefaults &j = r.as.jaf;
    int last = j.h[JAF_POOL_LAST];
    if (list < 0 || list > last)
        asm_fatal(r.as, MSG_ASM_LIST_RANGE, list, last);
    int n = j.pool[size_t(list)];
    if (list + words_per_entry * (n < 0 ? -n : n) > last)
        asm_fatal(r.as, MSG_ASM_LIST_RANGE, list, last);
}

// The macrocell architecture entry of macrocell m for code `code`, fatal
// (-117) when the table has none.
JafEntry &mc_arch_entry(AsmRun &r, int m, int code, int net_number)
{
    JedecDefaults &j = r.as.jaf;
    int offset = code - JAF_MC_CODE_BASE;
    if (m < 1 || m > j.h[JAF_MACROCELLS] || offset < 0 || offset > j.h[JAF_MC_CODES])
        asm_fatal(r.as, MSG_ASM_NO_ARCH, code, net_number);
    return j.mc_arch.at(m, offset);
}

bool sums_positive(const NetRecord &n)
{
    return n.equation[SLOT_SOP] >= 0 && n.equation[SLOT_SOP2] >= 0 && n.equation[SLOT_SOP3] >= 0 &&
           n.equation[SLOT_SOP4] >= 0;
}

// The pin notes of every named net (the cell kinds of dedicated buffers
// write none).
void write_pin_notes(AsmRun &r)
{
    int base = r.fs.dev.block.node[0];
    for (int i = 1; i <= r.fs.N; i++) {
        const NetRecord &n = net(r, i);
        uint16_t flags = cell_kind(n.kind).flags;
        if (n.name.empty() || (flags & CK_BUFFER))
            continue;
        std::string mc = "MC" + std::to_string(n.macrocell + base);
        asm_write_note(r.as, n.name, n.pin >= 1 ? pin_name(r.fs, n.pin) : mc);
        if ((flags & CK_OUTPUT) && (flags & CK_FEEDBACK) && n.has_slot_name[SLOT_FEEDBACK])
            asm_write_note(r.as, n.slot_name[SLOT_FEEDBACK], mc);
    }
}

// The registered-cell note of a register whose sum is complemented.
void registered_note(AsmRun &r, const NetRecord &n, int code)
{
    bool registered = code == 102 || code == 122 || (code >= 110 && code <= 114);
    if (n.equation[SLOT_SOP] < 0 && r.as.settings.jedec_word != 0 && registered &&
        !(n.equation[SLOT_CLEAR] == EQ_FALSE && n.equation[SLOT_PRESET] == EQ_FALSE)) {
        if (n.pin >= 1)
            asm_info(r.as, MSG_ASM_REG_PIN, n.name);
        else
            asm_info(r.as, MSG_ASM_REG_NODE, n.name);
    }
}

// The architecture fuses of every net, from its cell kind's device code.
void architecture_bits(AsmRun &r)
{
    JedecDefaults &j = r.as.jaf;
    for (int i = NET_FIRST; i <= r.fs.N; i++) {
        const NetRecord &n = net(r, i);
        int c = kind_code(n), p = n.pin;
        long base = 0;
        int list = 0;
        if (c >= 230 && c <= 232) {
            // dedicated buffers: nothing to set
        } else if (c >= JAF_MC_CODE_BASE) {
            registered_note(r, n, c);
            JafEntry &e = mc_arch_entry(r, n.macrocell, c, i);
            base = e.a;
            list = sums_positive(n) ? e.b : e.c;
        } else if (pin_entry(r, p) > 0) {
            int mc_code = c >= 0 && c < j.h[JAF_INPUT_CODES] ? j.input_code_map[size_t(c)] : 0;
            JafEntry &e = mc_arch_entry(r, pin_entry(r, p), mc_code, i);
            base = e.a;
            list = sums_positive(n) ? e.b : e.c;
        } else {
            if (p < 1 || p > j.h[JAF_INPUT_PINS] || c < 0 || c >= j.h[JAF_INPUT_CODES])
                asm_fatal(r.as, MSG_ASM_NO_ARCH, c, i);
            JafEntry &e = j.input_arch.at(p, c);
            base = e.a;
            list = e.b;
        }
        if (list < 0)
            asm_fatal(r.as, MSG_ASM_NO_ARCH, c, i);
        check_list(r, list, 2);
        int count = j.pool[size_t(list)];
        for (int k = 0; k < (count < 0 ? -count : count); k++) {
            long off = uint16_t(j.pool[size_t(list + 1 + 2 * k)]);
            fuse_set(r.as, base + off, j.pool[size_t(list + 2 + 2 * k)], "Arch. bits");
        }
    }
}

// One literal into a row: the row's default fill the first time, then the
// connection of input d's column (true or complement by the sign of U).
void place_literal(AsmRun &r, JafTable &columns, JafTable &rows, int row, int U, int d)
{
    AsmState &as = r.as;
    const JedecDefaults &j = as.jaf;
    int e = U < 0 ? -U : U;
    if (row < 0 || row >= rows.rows || e < 1 || e >= rows.entries)
        asm_fatal(as, MSG_ASM_COLUMN, e, -1, 0, d);
    int code = r.fs.part_code;
    if (d >= 0 || (d == -1 && U < 0) || (d == -2 && U > 0) || code == 8 || code == 9) {
        JafEntry &fuse_row = rows.at(row, e);
        if (!fuse_row.a) {
            fuse_row.a = 1;
            const AsmSettings &s = as.settings;
            int fill = d == -1 ? s.row_default_m1 : d == -2 ? s.row_default_m2 : s.fuse_sense;
            fuse_set_run(as, uint16_t(fuse_row.b), j.h[JAF_LINE], fill, "Pterm Default");
        }
    }
    if (d < 0)
        return;
    const JafEntry &col = columns.at(row, e);
    int list = col.b;
    int count = list >= 0 && list <= j.h[JAF_POOL_LAST] ? j.pool[size_t(list)] : 0;
    // Input 0 is no input: the word at the list's start is its count.
    if (list < 0 || list > j.h[JAF_POOL_LAST] || d == 0 || count < d || list + d > j.h[JAF_POOL_LAST])
        asm_fatal(as, MSG_ASM_COLUMN, e, list, count, d);
    long column = uint16_t(j.pool[size_t(list + d)]);
    if (j.h[JAF_MISER] != 0 && size_t(column / 2) < j.miser.size() && j.miser[size_t(column / 2)] != 0)
        fuse_set_run(as, j.miser[size_t(column / 2)], j.h[JAF_MISER], 1, "Miser bits");
    long fuse = column + col.a + (U < 0 ? as.settings.complement : 0);
    fuse_set(as, fuse, as.settings.fuse_sense == 0 ? 1 : 0, "Pterm set");
}

struct SlotPlan {
    int slot, j;
};
const SlotPlan slot_plan[] = {{SLOT_SOP, 8},   {SLOT_SOP2, 7}, {SLOT_SOP3, 6},   {SLOT_SOP4, 5},
                              {SLOT_CLOCK, 4}, {SLOT_OE, 3},   {SLOT_PRESET, 2}, {SLOT_CLEAR, 1}};

// A literal's input: the row sign (inverted by an architecture whose
// feedback is inverted), the input number and the column tables to use.
struct LiteralInput {
    int sign;
    int d;
    bool pin_side;
};

LiteralInput literal_input(AsmRun &r, int L)
{
    const JedecDefaults &j = r.as.jaf;
    int ln = L < 0 ? -L : L;
    const NetRecord &n = net(r, ln);
    LiteralInput in{L > 0 ? 1 : -1, 0, false};
    int code = kind_code(n);
    if (code >= JAF_MC_CODE_BASE) {
        JafEntry &e = mc_arch_entry(r, n.macrocell, code, ln);
        int list = n.equation[SLOT_SOP] >= 0 ? e.b : e.c;
        if (list < 0 || list > j.h[JAF_POOL_LAST])
            asm_fatal(r.as, MSG_ASM_LIST_RANGE, list, int(j.h[JAF_POOL_LAST]));
        if (j.pool[size_t(list)] < 0)
            in.sign = -in.sign;
    }
    int P = n.pin >= 1 ? pin_entry(r, n.pin) : n.macrocell;
    if (n.macrocell != 0 && n.macrocell != P)
        asm_fatal(r.as, MSG_ASM_PIN_MC, L, int(n.macrocell), P);
    in.pin_side = ln >= NET_FIRST && (cell_kind(n.kind).flags & (CK_INPUT | CK_PINFBK));
    in.d = in.pin_side ? n.pin : P;
    return in;
}

// The product rows a net's sum may take on an unsteered device: its pin's
// rows and those its macrocell lends it (the enable row of a register that
// the enable pin enables), so that no sum runs into a row of another use.
// A net without a pin is held to the table alone.
int pin_rows(const FitterState &fs, const NetRecord &n)
{
    int p = n.pin;
    if (p < 1 || p > DEV_MAX_PIN || fs.dev.block.sop[p] <= 0)
        return INT16_MAX;
    return fs.dev.block.sop[p] + enable_row_terms(fs, p, n.kind);
}

// The product groups (slots 2, 3, 8, 9): row owner A and row number U.
void place_group_literal(AsmRun &r, int i, int slot, int k, const LiteralInput &in)
{
    AsmState &as = r.as;
    JedecDefaults &j = as.jaf;
    const NetRecord &n = net(r, i);
    int E = n.macrocell;
    if (k > j.h[JAF_ROWS] || (!j.steers && k > pin_rows(r.fs, n))) {
        asm_info(as, MSG_ASM_TOO_MANY, n.name);
        asm_fatal(as, MSG_ASM_TOO_MANY, "I/O macrocell");
    }
    int A = E, U = k, steer_word = 2;
    const std::vector<int16_t> &alc = r.fs.dev.alc_map;
    auto alc_pair = [&](int word) {
        size_t at = size_t(2 * (E - 1) + word);
        if (E < 1 || at >= alc.size())
            asm_fatal(as, MSG_ASM_SLOT, slot);
        return int(alc[at]);
    };
    if (slot == SLOT_SOP2) {
        U = k + 4;
        steer_word = 3;
    } else if (slot == SLOT_SOP3) {
        A = alc_pair(0);
        steer_word = 0;
    } else if (slot == SLOT_SOP4) {
        A = alc_pair(1);
        U = k + 4;
        steer_word = 1;
    }
    if (j.steers) {
        if (E < 1 || E > j.h[JAF_MACROCELLS])
            asm_fatal(as, MSG_ASM_SLOT, slot);
        fuse_set(as, j.steering[size_t(E)][size_t(steer_word)], 0, "Allocation steering");
    }
    if (A < 1 || A > j.h[JAF_MACROCELLS])
        asm_fatal(as, MSG_ASM_SLOT, slot);
    JafTable &columns = in.pin_side ? j.pin_columns : j.mc_columns;
    place_literal(r, columns, j.product_rows, A, in.sign * U, in.d);
}

// The control slots (CLEAR, PRESET, OE, CLOCK).
void place_control_literal(AsmRun &r, int i, int jkind, int k, const LiteralInput &in)
{
    AsmState &as = r.as;
    JedecDefaults &j = as.jaf;
    const NetRecord &n = net(r, i);
    JafTable &columns = in.pin_side ? j.pin_control_columns : j.mc_control_columns;
    int pe = pin_entry(r, n.pin);
    if (jkind == 4 && pe < -100) {
        if (k > 1)
            asm_fatal(as, MSG_ASM_TOO_MANY, "input");
        place_literal(r, columns, j.control_rows, 0, in.sign * (-100 - pe), in.d);
        return;
    }
    if (k > j.control_terms)
        asm_fatal(as, MSG_ASM_TOO_MANY, "control");
    int E = n.macrocell;
    int U = E >= 1 && E <= j.h[JAF_MACROCELLS] && jkind <= j.h[JAF_CONTROL_ROWS]
                ? j.control_map[size_t(jkind)][size_t(E)]
                : 0;
    int X = j.h[JAF_CLOCK_IN_OE] == 1 && jkind == 4 ? 3 : jkind;
    place_literal(r, columns, j.control_rows, 4 * (k - 1) + X, in.sign * U, in.d);
}

// Whether slot (j) of net i is placed at all.
bool slot_placed(AsmRun &r, int i, int slot, int jkind)
{
    const JedecDefaults &j = r.as.jaf;
    const NetRecord &n = net(r, i);
    int pe = pin_entry(r, n.pin);
    if (slot == SLOT_CLOCK && !(cell_kind(n.kind).flags & CK_ASYNC) && pe >= 0)
        return false;
    // The enable pin enables such a register; its macrocell's enable row
    // is for the combinatorial cells.
    if (slot == SLOT_OE && register_enabled_by_pin(r.fs, i))
        return false;
    int E = n.macrocell;
    bool no_macrocell_pin = pe <= 0 && !(n.pin == 0 && E != 0);
    bool mapped = jkind <= j.h[JAF_CONTROL_ROWS] && E >= 1 && E <= j.h[JAF_MACROCELLS] &&
                  j.control_map[size_t(jkind)][size_t(E)] > 0;
    return no_macrocell_pin || jkind > 4 || mapped;
}

// The product terms of every net into their rows.
void product_terms(AsmRun &r)
{
    const std::vector<int16_t> &ptab = r.fs.ptab;
    int length = r.fs.ptab_length;
    for (int i = NET_FIRST; i <= r.fs.N; i++) {
        const NetRecord &n = net(r, i);
        if (cell_kind(n.kind).flags & CK_BUFFER)
            continue;
        for (const SlotPlan &sp : slot_plan) {
            int eq = n.equation[sp.slot];
            if (eq == 0 || !slot_placed(r, i, sp.slot, sp.j))
                continue;
            if (!r.as.jaf.steers && sp.j >= 5 && sp.j <= 7)
                asm_fatal(r.as, MSG_ASM_NO_STEERING);
            int sum = eq < 0 ? -eq : eq;
            for (int k = 1;; k++) {
                int at = sum + k - 1;
                if (at >= length)
                    asm_fatal(r.as, MSG_ASM_PTAB, 0, sum, length);
                int l = ptab[size_t(at)];
                if (l == 0)
                    break;
                if (l < 0 || l >= length)
                    asm_fatal(r.as, MSG_ASM_PTAB, l, sum, length);
                for (int q = l;; q++) {
                    if (q >= length)
                        asm_fatal(r.as, MSG_ASM_PTAB, l, sum, length);
                    int L = ptab[size_t(q)];
                    if (L == 0)
                        break;
                    if ((L < 0 ? -L : L) > r.fs.N)
                        asm_fatal(r.as, MSG_ASM_LITERAL, i, L, sum, l);
                    LiteralInput in = literal_input(r, L);
                    if (sp.j > 4)
                        place_group_literal(r, i, sp.slot, k, in);
                    else
                        place_control_literal(r, i, sp.j, k, in);
                }
            }
        }
    }
}

// Check-list code 11, the "MC bits": a fuse per macrocell whose slot's
// first literal has the sign opposite to its equation.
void mc_bits(AsmRun &r, std::span<const int16_t> w)
{
    const std::vector<int16_t> &ptab = r.fs.ptab;
    walk_check_list(w, [&](const CheckEntry &entry) {
        std::span<const int16_t> d = entry.data;
        if (entry.code != CHECK_MC_BITS)
            return;
        int s = d[0], v = d[1];
        for (int nn = NET_FIRST; nn <= r.fs.N && s >= 0 && s < NET_SLOTS; nn++) {
            const NetRecord &n = net(r, nn);
            int e = n.equation[s];
            int sum = e < 0 ? -e : e;
            if (e == 0 || sum >= r.fs.ptab_length || ptab[size_t(sum)] <= 0 ||
                ptab[size_t(sum)] >= r.fs.ptab_length)
                continue;
            int first = ptab[size_t(ptab[size_t(sum)])];
            int m = n.macrocell;
            // List word m (macrocells from 1) follows the slot and the value.
            if ((first < 0) == (e < 0) || m < 1 || size_t(m) + 1 >= d.size())
                continue;
            if (d[size_t(m) + 1] >= 0)
                fuse_set(r.as, d[size_t(m) + 1], v, "MC bits");
        }
    });
}

// Initialisation: the defaults file, the chip's settings and the MC bits.
void asm_start(AsmRun &r, int cfg_slot, const std::string &cfg_path)
{
    AsmState &as = r.as;
    const std::string &part = r.fs.part;
    const char *jaf = mpf_jaf_name(part);
    if (!jaf) {
        if (dev_file_status() == 0)
            asm_fatal(as, MSG_ASM_NO_JAF_NAME, part);
        asm_fatal(as, MSG_ASM_READ_FAILED, "ASM", dev_file_status_text());
    }
    std::string path = set_ext(jaf, "jaf"), found;
    if (!find_file(path, "JAF", cfg_slot, found))
        asm_fatal(as, MSG_ASM_JAF_FAILED, path, 0, cfg_path);
    int status = JAF_OK;
    if (!read_jedec_defaults(as, found, status)) {
        if (status == JAF_HEADER_RANGE)
            asm_fatal(as, MSG_ASM_JAF_RANGE, found);
        asm_fatal(as, MSG_ASM_JAF_FAILED, found, status, cfg_path);
    }
    const char *chip = mpf_chip_name(part);
    if (!chip)
        asm_fatal(as, MSG_ASM_READ_FAILED, "ASM", dev_file_status_text());
    if (long(r.fs.dev.alc_map.size()) > CHP_MAX_ALC_WORDS)
        asm_fatal(as, MSG_ASM_ALC_LONG, chip);
    std::vector<int16_t> checklist;
    if (!chp_read_checklist(chip, checklist))
        asm_fatal(as, MSG_ASM_READ_FAILED, "ASM", dev_file_status_text());
    asm_read_settings(as, checklist);
    mc_bits(r, checklist);
}

} // namespace

int Assembler(FitterState &fs, int vector, int error_vector, const FitterOptions &options, int cfg_slot,
              const std::string &cfg_path, const std::string &design)
{
    AsmState as;
    as.vector = vector;
    as.error_vector = error_vector;
    AsmRun r{as, fs};
    try {
        if (cfg_slot == -1)
            asm_fatal(as, MSG_ASM_NO_CONFIG, "ASM");
        asm_fill_options(as);
        asm_start(r, cfg_slot, cfg_path);
        asm_write_header(as, fs.header, fs.options_list, fs.part, options.regression != 0);
        write_pin_notes(r);
        architecture_bits(r);
        product_terms(r);
        asm_write_fuse_field(as, fs.dev.block.package_pins);
        // A break that came while the fuse map was made ends the run here,
        // before the earlier JEDEC file is replaced; one that comes during
        // the write is handled after it, when the new file is whole.
        break_poll();
        // The design name is a base: its dots belong to it ("my.top" writes
        // my.top.jed beside my.top.ddb and my.top.rpt).
        std::string path = design + ".jed";
        if (!asm_commit(as, path))
            asm_fatal(as, MSG_ASM_WRITE_ERROR, path);
    } catch (const AsmFatal &) {
        return 1;
    }
    asm_info(as, MSG_ASM_DONE);
    return 0;
}
