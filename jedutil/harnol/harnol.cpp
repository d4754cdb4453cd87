// harnol: an annotated listing of a JEDEC file.
//
//   harnol <name> <type>
//
// Lists the fuses of <name>.jed as rows of "+" (fuse 0) and "." (fuse 1)
// marks in <name>.hrn, laid out and labelled by the device description
// file <type>.dat, with the design's signal names (from the JEDEC pin
// notes) above the word-line columns. The JEDEC text up to the fuse list is
// saved as the head file <name>.tmp, which kessad puts in front of the
// file it rebuilds from an edited listing. Both files are written only
// when the whole listing succeeds.
//
// The JEDEC file is read through the JEDEC module as the lines a user sees
// in it, each within the limit of a text input, so that a line longer than
// any JEDEC file holds (or a device such as /dev/zero) is refused before
// it takes all memory. Every message goes to the standard output; those
// after the start-up come from the message database, the usage text and
// the failures before it (no JEDEC file, a line too long) stand here,
// since the database is not open yet. The texts of the listing, the head file and the messages are
// fixed, and so is the exit status: 0 after " INFO: Done", 255 for the
// usage text and on every failure, as the programmer software that runs
// harnol expects.
#include <cstdio>
#include <string>
#include <vector>

#include "jedutil/common/devdesc.h"
#include "jedutil/common/jedec.h"
#include "platform/files.h"
#include "support/args.h"
#include "support/config.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

const int kExitFail = 255;
const std::size_t kColumnNameMax = 39;
const std::size_t kExceptionNameMax = 19;

// Said before the start-up has opened the message database.
const char *const kUsage = "\nUsage: HARNOL [JEDEC file] [device/package type]\n\n";
const char *const kNoJedec = "\n\nERROR: Can't open %s for read...\n";
const char *const kLineTooLong = "\n\nERROR: Line %ld of %s is longer than %zu characters...\n";

inline constexpr MsgDef NO_PACKAGE{-690, "ss"};       // type, description
inline constexpr MsgDef NO_EXCEPT_NUM{-691, "s"};     // description
inline constexpr MsgDef NO_FBK_NUM{-692, "s"};        // description
inline constexpr MsgDef QF_FORM{-693, ""};
inline constexpr MsgDef QF_MISMATCH{-694, "sd"};      // QF digits, num_bits
inline constexpr MsgDef NO_FUSE_LIST{-695, ""};
inline constexpr MsgDef INVALID_PIN{-696, "ss"};      // signal, pin
inline constexpr MsgDef LAYOUT_FORMAT{-697, ""};
inline constexpr MsgDef ILLEGAL_FUSE{-698, "d"};      // the character
inline constexpr MsgDef CANNOT_WRITE{-699, "s"};      // file
inline constexpr MsgDef NO_FUSE_END{-700, "s"};       // JEDEC file
inline constexpr MsgDef CONVERTING{690, "ss"};        // JEDEC file, listing
inline constexpr MsgDef NAME_CUT{691, "ssd"};         // name, pin, length

// The device description's head and the chosen package block.
struct Device {
    long num_bits = 0;
    long wl_count = 0;
    long except_num = 0;
    long fbk_num = 0;
    std::vector<std::string> except_pins, fbk_pins, wl_pins;
};

// The JEDEC file: its lines, and where the fuse list begins.
struct Jedec {
    std::string path;
    JedecLines text;
    std::size_t l0_line = 0;
    std::size_t fuse_pos = 0; // the next fuse character to read
};

struct Harnol {
    std::string name, type;
    std::string cfg_path;
    DatFile dat;
    Device dev;
    Jedec jed;
    std::vector<std::string> column_names; // per word-line column
    std::vector<std::string> except_names; // per exception pin
    std::vector<std::string> name_rows;
    std::string listing;
};

void read_device(Harnol &h)
{
    Device &d = h.dev;
    const std::string &p = h.dat.path;
    dat_read_counts(h.dat, d.num_bits, d.wl_count);
    if (!dat_find_package(h.dat, h.type))
        listing_fail(NO_PACKAGE, h.type, p);
    if (!dat_count(h.dat, d.except_num))
        listing_fail(NO_EXCEPT_NUM, p);
    if (!dat_count(h.dat, d.fbk_num))
        listing_fail(NO_FBK_NUM, p);
    if (!dat_pin_texts(h.dat, d.except_num, d.except_pins) || !dat_pin_texts(h.dat, d.fbk_num, d.fbk_pins) ||
        !dat_pin_texts(h.dat, d.wl_count, d.wl_pins))
        listing_fail(DAT_FORMAT, p);
    h.column_names.assign(static_cast<std::size_t>(d.wl_count), "");
    h.except_names.assign(static_cast<std::size_t>(d.except_num), "");
}

// The QF field of a line that begins with it: well formed and equal to
// the device's fuse count.
void check_qf(const Harnol &h, const std::string &line)
{
    std::size_t digit = line.find_first_of("0123456789");
    std::size_t end = digit == std::string::npos ? digit : line.find_first_not_of("0123456789", digit);
    if (end == std::string::npos)
        end = line.size();
    if (digit == std::string::npos || digit >= 8 || end >= 20)
        listing_fail(QF_FORM);
    std::string digits = line.substr(digit, end - digit);
    if (std::stol(digits) != h.dev.num_bits)
        listing_fail(QF_MISMATCH, digits, h.dev.num_bits);
}

// The head file: the JEDEC file's bytes through the line that holds "L0".
std::string head_text(Harnol &h)
{
    const JedecLines &text = h.jed.text;
    for (std::size_t i = 0; i < text.lines.size(); ++i) {
        const std::string &line = text.lines[i];
        if (jed_line_holds(line, "QF"))
            check_qf(h, line);
        if (jed_line_holds(line, "L0")) {
            h.jed.l0_line = i;
            h.jed.fuse_pos = text.ends[i];
            return text.bytes.substr(0, text.ends[i]);
        }
    }
    listing_fail(NO_FUSE_LIST);
}

// Appends `signal` to `name` after "/", within `max` characters; a name
// that does not fit is cut there, and the cut is reported.
void append_name(std::string &name, const std::string &signal, const std::string &pin, std::size_t max,
                 bool replace)
{
    std::string full = replace || name.empty() ? signal : name + "/" + signal;
    if (full.size() > max) {
        listing_say(NAME_CUT, full, pin, max);
        full.resize(max);
    }
    name = full;
}

int find_pin(const std::vector<std::string> &pins, const std::string &text)
{
    for (std::size_t k = 0; k < pins.size(); ++k)
        if (cmp_nocase(pins[k].c_str(), text.c_str()) == 0)
            return static_cast<int>(k);
    return -1;
}

// One "N@ signal pin" note: the signal's name goes to its pins' columns.
void take_pin_note(Harnol &h, const std::string &line)
{
    std::vector<std::string> w;
    std::size_t at = 0;
    while (w.size() < 3) {
        std::size_t b = line.find_first_not_of(" \t", at);
        if (b == std::string::npos)
            break;
        std::size_t e = line.find_first_of(" \t", b);
        w.push_back(line.substr(b, e == std::string::npos ? std::string::npos : e - b));
        at = e == std::string::npos ? line.size() : e;
    }
    const std::string signal = w.size() > 1 ? w[1] : "";
    const std::string pin = w.size() > 2 ? w[2] : "";
    bool matched = false;
    for (std::size_t k = 0; k < h.dev.except_pins.size(); ++k) {
        if (cmp_nocase(h.dev.except_pins[k].c_str(), pin.c_str()) == 0) {
            append_name(h.except_names[k], signal, pin, kExceptionNameMax, true);
            matched = true;
        }
    }
    if (matched)
        return;
    int wl = find_pin(h.dev.wl_pins, pin);
    if (wl >= 0)
        append_name(h.column_names[static_cast<std::size_t>(wl)], signal, pin, kColumnNameMax, false);
    int fb = find_pin(h.dev.fbk_pins, pin);
    if (fb >= 0 && fb < static_cast<int>(h.column_names.size()))
        append_name(h.column_names[static_cast<std::size_t>(fb)], signal, pin, kColumnNameMax, false);
    if (wl < 0 && fb < 0)
        listing_fail(INVALID_PIN, signal, pin);
}

// The column-name rows: each name padded to the longest, one row per
// character position, two positions per column.
void build_name_rows(Harnol &h)
{
    std::size_t longest = 0;
    for (const std::string &n : h.column_names)
        longest = std::max(longest, n.size());
    h.name_rows.assign(longest, "");
    for (std::string n : h.column_names) {
        n.resize(longest, ' ');
        for (std::size_t r = 0; r < longest; ++r)
            h.name_rows[r] += std::string(2, n[r]);
    }
}

void layout_directive(Harnol &h, const std::string &line)
{
    char kind = line.size() > 2 ? line[2] : 0;
    std::string &out = h.listing;
    if (kind == 'H') {
        bool dash = line.size() > 3 && line[3] == '-';
        for (std::size_t k = 0; k < h.column_names.size(); ++k)
            out += dash ? " _" : "_ ";
        for (const std::string &row : h.name_rows)
            out += "\n" + row;
        out += "\n";
        for (std::size_t k = 0; k < h.column_names.size(); ++k)
            out += "--";
        out += "\n";
    } else if ((kind == 'L' || kind == 'P') && line.size() > 3 && line[3] >= '0' && line[3] <= '9') {
        out.append(static_cast<std::size_t>(line[3] - '0'), kind == 'L' ? '\n' : '\f');
    } else {
        listing_fail(LAYOUT_FORMAT);
    }
}

void listing_line(Harnol &h, const DatDirective &d, long n)
{
    std::string &out = h.listing;
    for (long b = 0; b < d.read_bits; ++b) {
        char c = jed_next_fuse(h.jed.text.bytes, h.jed.fuse_pos);
        if (c == 0)
            break;
        if (c != '0' && c != '1')
            listing_fail(ILLEGAL_FUSE, c);
        out += ((c == '0') != (d.invert == 1)) ? '+' : '.';
    }
    out += d.text1;
    if (d.expand) {
        char num[16];
        std::snprintf(num, sizeof num, "%2ld", n);
        out += num;
    }
    out += d.text2;
    std::size_t i1 = static_cast<std::size_t>(d.index1), i2 = static_cast<std::size_t>(d.index2);
    if (i1 >= 1 && i1 <= h.column_names.size() &&
        h.column_names[i1 - 1].find_first_not_of(' ') != std::string::npos)
        out += ",  Pin name: " + h.column_names[i1 - 1] + " (" + h.dev.wl_pins[i1 - 1] + ")";
    else if (i2 >= 1 && i2 <= h.except_names.size() && !h.except_names[i2 - 1].empty())
        out += ",  Pin name: " + h.except_names[i2 - 1] + " (" + h.dev.except_pins[i2 - 1] + ")";
    if (d.read_bits > 0)
        out += " *";
    out += "\n";
}

// The fuses listed must stand in a whole JEDEC file: one that ends before
// its ETX was cut off, and its listing would show the lost fuses as empty
// rows that kessad turns into a shorter fuse map.
void check_fuse_end(const Harnol &h)
{
    if (h.jed.text.bytes.find('\x03', h.jed.fuse_pos) == std::string::npos)
        listing_fail(NO_FUSE_END, h.jed.path);
}

void run_directives(Harnol &h)
{
    if (!dat_find_listing(h.dat))
        listing_fail(DAT_FORMAT, h.dat.path);
    std::string line;
    while (dat_next_line(h.dat, line)) {
        if (line.empty() || line[0] == '%')
            continue;
        if (line.starts_with("$$")) {
            layout_directive(h, line);
            continue;
        }
        if (line[0] != '$')
            listing_fail(DAT_FORMAT, h.dat.path);
        DatDirective d;
        std::string message;
        int st = dat_parse_directive(line, true, d, message);
        if (st == DAT_FIELD)
            listing_fail_text(message);
        if (st == DAT_ENTRY) {
            std::fputs(message.c_str(), stdout);
            continue;
        }
        for (long n = d.start; n <= d.stop; ++n)
            listing_line(h, d, n);
    }
}

// Writes `text` to the temporary of `file`; false when a write failed.
bool written(ReplaceFile &file, const std::string &text)
{
    return file.stream() && std::fwrite(text.data(), 1, text.size(), file.stream()) == text.size() &&
           std::fflush(file.stream()) == 0;
}

// Writes the head file and the listing, each through a temporary that is
// renamed over its file only when both were written whole: kessad puts the
// one in front of the other, so a head of this run must never meet a
// listing of an earlier one (on a full disk both old files stay).
void write_outputs(const std::string &tmp, const std::string &head, const std::string &hrn,
                   const std::string &listing)
{
    ReplaceFile head_file(tmp), listing_file(hrn);
    if (!written(head_file, head))
        listing_fail(CANNOT_WRITE, tmp);
    if (!written(listing_file, listing))
        listing_fail(CANNOT_WRITE, hrn);
    if (head_file.commit() != 0)
        listing_fail(CANNOT_WRITE, tmp);
    if (listing_file.commit() != 0)
        listing_fail(CANNOT_WRITE, hrn);
}

void run(Harnol &h)
{
    std::string bytes;
    h.jed.path = design_file(h.name + ".jed");
    long read = h.jed.path.empty() ? -1 : read_bounded_file(h.jed.path, bytes);
    if (read < 0)
        std::printf(kNoJedec, (h.name + ".jed").c_str());
    else if (read > 0)
        std::printf(kLineTooLong, read, (h.name + ".jed").c_str(), TEXT_LINE_MAX);
    if (read != 0)
        throw ListingFailure{};
    h.jed.text = jed_lines(std::move(bytes));
    StartupResult start = tool_startup(
        {.tool = "HARNOL", .msgfile = "PLD_MSG", .parts_db = false, .explain = StartupExplain::common});
    if (start.code != STARTUP_OK)
        throw ListingFailure{};
    int slot = start.slot;
    h.cfg_path = start.cfg_path;
    dat_open(h.type, slot, h.cfg_path, h.dat);
    const std::string hrn = h.name + ".hrn";
    listing_say(CONVERTING, h.jed.path, hrn);
    read_device(h);
    std::string head = head_text(h);
    for (std::size_t i = 0; i < h.jed.l0_line; ++i)
        if (h.jed.text.lines[i].starts_with("N@"))
            take_pin_note(h, h.jed.text.lines[i]);
    build_name_rows(h);
    h.listing = "\nHARNOL Release [ R20 ] SID [ 2.70 ]\n";
    h.listing += "\nAnnotated JEDEC output for " + h.jed.path + " (" + h.type + ")\n\n\n";
    run_directives(h);
    check_fuse_end(h);
    write_outputs(h.name + ".tmp", head, hrn, h.listing);
    cfg_close(slot);
    listing_say(LISTING_DONE);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::printf("\nHARNOL Release [ %s ] SID [ %s ]\n", "R20", "2.70");
        std::fputs(kUsage, stdout);
        return kExitFail;
    }
    Harnol h;
    h.name = argv[1];
    h.type = argv[2];
    try {
        run(h);
    } catch (const ListingFailure &) {
        std::fflush(stdout);
        return kExitFail;
    }
    std::fflush(stdout);
    return 0;
}
