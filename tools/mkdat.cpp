// mkdat: builds a device description file (the listing layout of harnol and
// kessad) from a device description.
//
//   mkdat DEVICE.dev NAME OUTPUT.dat
//
// The description's section "listing NAME" gives the readable part of the
// listing: title lines, layout directives and one "rows" line per run of
// listing lines (its first fuse, fuses per line, line numbers, labels and
// the pin whose signal names it). Everything else comes from the rest of
// the description, so that the three files of a device cannot disagree:
// the fuse count and the row width from its jedec section, the word-line
// pin and the feedback of every column pair from the section's column and
// macrocell lines, the exception pins (pins and macrocells without a
// column) from the chip part, and every pin text as the fitter writes it
// into its pin notes. The
// builder checks that the rows cover every fuse once, in address order,
// that each full-width listing line is a row of the fuse map, and that the
// file keeps within what harnol and kessad read. The output is scrambled.
#include "jedutil/common/devdesc.h"
#include "tools/devsrc.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

const long MAX_NUMBER = 999999; // six digits
const long MAX_INDEX = 999;     // three digits
const int MAX_TITLE_LINES = DAT_HEAD_LINES - 1;

struct RowsLine {
    long fuse = 0, bits = 0, first = 0, last = 0, expand = 0, invert = 0;
    std::string text1, text2, pin;
    int line = 0;
};

struct DatBuild {
    DeviceSource dev;
    std::string name;
    std::string jedec; // the jedec section the listing belongs to
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, RowsLine>> body; // layout text or a rows line
    // from the jedec section
    long fuses = -1, line = -1;
    std::map<long, long> columns;  // pin -> true column
    std::map<long, long> fbcolumn; // macrocell -> feedback column
    std::set<long> row_starts;
    // derived
    std::vector<std::string> wl, fbk, except;
};

void derr(DatBuild &b, int line, const std::string &text)
{
    dev_error(b.dev, line, text);
}

// The pin text of a pin as the fitter's pin notes give it: "@" and the
// pin map's name of the pin (its number when the chip has no names).
std::string pin_text(const DatBuild &b, long pin)
{
    if (b.dev.pin_map.size() < 2)
        return "@" + std::to_string(pin);
    std::string name;
    for (const DevPinName &p : b.dev.pin_map)
        if (p.pin == pin)
            name = p.name;
    return name.empty() ? "" : "@" + name;
}

// The text of a macrocell's feedback note (and of a buried macrocell's
// pin note): "@MC" and its number past the node base.
std::string macrocell_text(const DatBuild &b, long m)
{
    return "@MC" + std::to_string(m + dev_pin_entry(b.dev, DEV_NODE, 0));
}

const DevSection *find_section(const DatBuild &b, const char *keyword, const std::string &name)
{
    for (const DevSection &s : b.dev.sections)
        if (s.head.words[0] == keyword && s.head.words.size() >= 2 && s.head.words[1] == name)
            return &s;
    return nullptr;
}

// A "key=FIRST[,COUNT]" value of a macrocell line.
void macrocell_rows(DatBuild &b, const SrcLine &l)
{
    for (std::size_t i = 2; i < l.words.size(); ++i) {
        const std::string &w = l.words[i];
        std::size_t eq = w.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        long first, count = 1;
        std::size_t comma = value.find(',');
        if (key != "terms" && key != "oe" && key != "clear" && key != "preset" && key != "clock")
            continue;
        if (!parse_number(value.substr(0, comma), 0, 65535, first) ||
            (comma != std::string::npos && !parse_number(value.substr(comma + 1), 0, 65535, count)))
            continue;
        for (long r = 0; r < count; ++r)
            b.row_starts.insert(first + r * std::max(b.line, 1L));
    }
}

// The fuse count, row width, columns and rows of a jedec section; a
// section made from another takes the other's lines but its own fuse count.
void read_jedec(DatBuild &b, const std::string &name, int depth)
{
    const DevSection *s = find_section(b, "jedec", name);
    if (!s || depth > 4) {
        derr(b, 0, "no jedec section " + name + " for the listing " + b.name);
        return;
    }
    long own_fuses = -1;
    for (const SrcLine &l : s->lines)
        if (l.words[0] == "fuses" && l.words.size() == 2)
            parse_number(l.words[1], 1, JAF_MAX_FUSES, own_fuses);
    if (s->head.words.size() == 4 && s->head.words[2] == "from")
        read_jedec(b, s->head.words[3], depth + 1);
    if (own_fuses > 0)
        b.fuses = own_fuses;
    for (const SrcLine &l : s->lines) {
        long a, v;
        const std::string &key = l.words[0];
        if (key == "line" && l.words.size() == 2 && parse_number(l.words[1], 1, JAF_MAX_LINE, v))
            b.line = v;
        else if ((key == "column" || key == "fbcolumn") && l.words.size() == 3 &&
                 parse_number(l.words[1], 0, DEV_MAX_PIN, a) && parse_number(l.words[2], 0, JAF_MAX_LINE, v))
            (key == "column" ? b.columns : b.fbcolumn)[a] = v;
    }
    for (const SrcLine &l : s->lines)
        if (l.words[0] == "macrocell")
            macrocell_rows(b, l);
}

// The word-line, feedback and exception pin texts. The fitter writes a
// note for every named net on its pin ("@" and the pin name, the supply
// pins included) or, buried, on its macrocell ("@MC" and its number), and a
// second note for the feedback of a registered macrocell (its "@MC" text):
// each must find its place in the listing.
void derive_pins(DatBuild &b)
{
    if (b.line < 2 || b.line % 2 != 0) {
        derr(b, 0, "the listing needs an even row width (jedec line) of two fuses per column");
        return;
    }
    const long count = b.line / 2;
    auto pair_of = [&](long col, const std::string &what) {
        if (col % 2 == 0 && col / 2 < count)
            return col / 2;
        derr(b, 0, "the column of " + what + " is not the true column of a pair in a row");
        return -1L;
    };
    std::vector<std::string> wl(static_cast<std::size_t>(count)), fbk(static_cast<std::size_t>(count));
    std::set<long> column_pins;
    for (auto [pin, col] : b.columns) {
        long k = pair_of(col, "pin " + std::to_string(pin));
        if (k >= 0) {
            wl[static_cast<std::size_t>(k)] = pin_text(b, pin);
            column_pins.insert(pin);
        }
    }
    std::set<long> fed_back;
    for (long m = 1; m <= dev_block_word(b.dev, DEV_MACROCELLS); ++m) {
        long pin = dev_pin_of_macrocell(b.dev, m);
        long col = b.fbcolumn.count(m) ? b.fbcolumn[m] : b.columns.count(pin) ? b.columns[pin] : -1;
        if (col < 0)
            continue;
        long k = pair_of(col, "macrocell " + std::to_string(m));
        if (k < 0)
            continue;
        fed_back.insert(m);
        std::string t = macrocell_text(b, m);
        if (wl[static_cast<std::size_t>(k)].empty())
            wl[static_cast<std::size_t>(k)] = t;
        else
            fbk[static_cast<std::size_t>(k)] = t;
    }
    long last_feedback = -1;
    for (long k = 0; k < count; ++k) {
        if (wl[static_cast<std::size_t>(k)].empty())
            derr(b, 0, "column pair " + std::to_string(k) + " of the rows has no pin");
        if (!fbk[static_cast<std::size_t>(k)].empty())
            last_feedback = k;
    }
    b.wl = wl;
    for (long k = 0; k <= last_feedback; ++k)
        b.fbk.push_back(fbk[static_cast<std::size_t>(k)].empty() ? "-" : fbk[static_cast<std::size_t>(k)]);
    // Every other package pin and every macrocell without a feedback column
    // is an exception pin: it labels rows but has no column.
    for (const DevPinName &p : b.dev.pin_map) {
        std::string t = pin_text(b, p.pin);
        if (!column_pins.count(p.pin) && p.pin <= dev_block_word(b.dev, DEV_PACKAGE_PINS) &&
            std::find(b.except.begin(), b.except.end(), t) == b.except.end())
            b.except.push_back(t);
    }
    for (long m = 1; m <= dev_block_word(b.dev, DEV_MACROCELLS); ++m)
        if (!fed_back.count(m))
            b.except.push_back(macrocell_text(b, m));
    for (const auto *list : {&b.wl, &b.fbk, &b.except})
        for (const std::string &t : *list)
            if (t.size() > DAT_PIN_TEXT_MAX)
                derr(b, 0,
                     "pin text " + t + " is longer than " + std::to_string(DAT_PIN_TEXT_MAX) + " characters");
}

bool listing_text(DatBuild &b, const SrcLine &l, const std::string &t)
{
    if (t.size() > DAT_TEXT_MAX) {
        derr(b, l.number, "a label is longer than " + std::to_string(DAT_TEXT_MAX) + " characters");
        return false;
    }
    for (char c : t) {
        if (c == ';' || c < 0x20 || c > 0x7E) {
            derr(b, l.number, "a label holds \";\" or a character that is not printable");
            return false;
        }
    }
    return true;
}

void rows_line(DatBuild &b, const SrcLine &l)
{
    if (l.words.size() != 10) {
        derr(b, l.number, "rows takes FUSE BITS FIRST LAST TEXT1 EXPAND TEXT2 INVERT PIN");
        return;
    }
    RowsLine r;
    r.line = l.number;
    const std::string *w = l.words.data();
    bool ok = parse_number(w[1], 0, JAF_MAX_FUSES, r.fuse) && parse_number(w[2], 0, MAX_NUMBER, r.bits) &&
              parse_number(w[3], 0, MAX_NUMBER, r.first) && parse_number(w[4], r.first, MAX_NUMBER, r.last) &&
              parse_number(w[6], 0, 1, r.expand) && parse_number(w[8], 0, 1, r.invert);
    if (!ok) {
        derr(b, l.number,
             "rows: a number out of range (FIRST <= LAST, six digits; EXPAND and INVERT 0 or 1)");
        return;
    }
    r.text1 = w[5];
    r.text2 = w[7];
    r.pin = w[9];
    if (listing_text(b, l, r.text1) && listing_text(b, l, r.text2))
        b.body.emplace_back("", r);
}

void layout_line(DatBuild &b, const SrcLine &l)
{
    const std::string &d = l.words.size() == 2 ? l.words[1] : "";
    bool ok = d == "$$H" || d == "$$H-" ||
              (d.size() == 4 && (d.starts_with("$$L") || d.starts_with("$$P")) && d[3] >= '0' && d[3] <= '9');
    if (!ok)
        derr(b, l.number, "layout takes one of $$H, $$H-, $$L<digit>, $$P<digit>");
    else
        b.body.emplace_back(d, RowsLine{});
}

// The section's lines; "listing NAME from OTHER" takes OTHER's lines first.
void read_listing(DatBuild &b, const std::string &name, int depth)
{
    const DevSection *s = find_section(b, "listing", name);
    if (!s || depth > 4) {
        derr(b, 0, "no listing section " + name);
        return;
    }
    const auto &head = s->head.words;
    if (head.size() == 4 && head[2] == "from")
        read_listing(b, head[3], depth + 1);
    else if (head.size() != 2)
        derr(b, s->head.number, "listing takes NAME or NAME from OTHER");
    for (const SrcLine &l : s->lines) {
        const std::string &key = l.words[0];
        if (key == "jedec" && l.words.size() == 2)
            b.jedec = l.words[1];
        else if (key == "title" && l.words.size() == 2)
            b.titles.push_back(l.words[1]);
        else if (key == "layout")
            layout_line(b, l);
        else if (key == "rows")
            rows_line(b, l);
        else
            derr(b, l.number, "unknown line \"" + key + "\" in the listing section");
    }
}

// Index (from 1) of `text` in `list`, 0 when absent.
long index_of(const std::vector<std::string> &list, const std::string &text)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (upper_text(list[i]) == upper_text(text))
            return static_cast<long>(i) + 1;
    return 0;
}

// The rows in order: each starts where the one before ended, every
// full-width line is a row of the fuse map, and together they cover QF.
void check_rows(DatBuild &b)
{
    long at = 0;
    for (const auto &[layout, r] : b.body) {
        if (!layout.empty())
            continue;
        if (r.fuse != at) {
            derr(b, r.line,
                 "rows start at fuse " + std::to_string(r.fuse) + ", but the rows before end at " +
                     std::to_string(at));
            at = r.fuse;
        }
        long lines = r.last - r.first + 1;
        for (long k = 0; r.bits == b.line && k < lines; ++k)
            if (!b.row_starts.empty() && !b.row_starts.count(at + k * r.bits)) {
                derr(b, r.line,
                     "fuse " + std::to_string(at + k * r.bits) + " does not begin a row of the fuse map");
                break;
            }
        at += r.bits * lines;
        if (r.pin != "-" && !index_of(b.wl, r.pin) && !index_of(b.except, r.pin))
            derr(b, r.line, "pin " + r.pin + " is neither a word-line nor an exception pin of the listing");
        if (index_of(b.wl, r.pin) > MAX_INDEX || index_of(b.except, r.pin) > MAX_INDEX)
            derr(b, r.line, "pin " + r.pin + " lies beyond the three-digit index of a directive");
    }
    if (at != b.fuses)
        derr(b, 0,
             "the listing rows cover " + std::to_string(at) + " fuses, the fuse map has " +
                 std::to_string(b.fuses));
    if (b.titles.size() > static_cast<std::size_t>(MAX_TITLE_LINES))
        derr(b, 0, "more than " + std::to_string(MAX_TITLE_LINES) + " title lines");
    for (const std::string &t : b.titles)
        if (!t.empty() && t[0] == '#')
            derr(b, 0, "a title line begins with \"#\"");
}

std::string join(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string file_text(const DatBuild &b)
{
    std::string t;
    for (const std::string &title : b.titles)
        t += title + "\n";
    t += "#\n" + std::to_string(b.fuses) + "\n" + std::to_string(b.wl.size()) + "\n";
    t += "P\n" + upper_text(b.name) + "\n";
    t += std::to_string(b.except.size()) + "\n" + std::to_string(b.fbk.size()) + "\n";
    t += join(b.except) + "\n" + join(b.fbk) + "\n" + join(b.wl) + "\n";
    t += "$ listing\n";
    for (const auto &[layout, r] : b.body) {
        if (!layout.empty()) {
            t += layout + "\n";
            continue;
        }
        t += "$" + std::to_string(r.bits) + ";" + r.text1 + ";" + std::to_string(r.expand) + ";" + r.text2 +
             ";" + std::to_string(r.first) + ";" + std::to_string(r.last) + ";" + std::to_string(r.invert) +
             ";" + std::to_string(index_of(b.wl, r.pin)) + ";" + std::to_string(index_of(b.except, r.pin)) +
             ";\n";
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkdat DEVICE.dev NAME OUTPUT.dat\n");
        return 2;
    }
    DatBuild b;
    b.name = argv[2];
    if (!read_device_source(argv[1], b.dev))
        return 1;
    b.jedec = b.name;
    read_listing(b, b.name, 0);
    if (b.dev.errs.count == 0)
        read_jedec(b, b.jedec, 0);
    if (b.dev.errs.count == 0)
        derive_pins(b);
    if (b.dev.errs.count == 0)
        check_rows(b);
    if (b.dev.errs.count != 0)
        return 1;
    std::string text = file_text(b);
    dat_scramble(text);
    ByteImage img;
    put_bytes(img, text);
    return write_image(argv[3], img) ? 0 : 1;
}
