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
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "jedutil/common/devdesc.h"
#include "platform/files.h"
#include "support/args.h"
#include "support/config.h"
#include "support/msgfmt.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

const int kExitFail = 255;
const std::size_t kColumnNameMax = 39;
const std::size_t kExceptionNameMax = 19;

struct Failure {};

// Prints `text` and ends the run with the failing status.
[[noreturn]] void fail(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    throw Failure{};
}

// The device description's head and the chosen package block.
struct Device {
    long num_bits = 0;
    long wl_count = 0;
    long except_num = 0;
    long fbk_num = 0;
    std::vector<std::string> except_pins, fbk_pins, wl_pins;
};

// The JEDEC file: its bytes, its lines, and where the fuse list begins.
struct Jedec {
    std::string path;
    std::string bytes;
    std::vector<std::string> lines; // without line ends
    std::vector<std::size_t> ends;  // offset after each line's line end
    std::size_t l0_line = 0;
    std::size_t fuse_pos = 0; // the next fuse character to read
};

struct Harnol {
    std::string name, type;
    std::string cfg_path;
    std::string dat_path;
    DatFile dat;
    Device dev;
    Jedec jed;
    std::vector<std::string> column_names; // per word-line column
    std::vector<std::string> except_names; // per exception pin
    std::vector<std::string> name_rows;
    std::string listing;
};

void load_jedec(Jedec &j)
{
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
}

bool holds_at(const std::string &line, const char *two)
{
    return line.starts_with(two) || (!line.empty() && std::string_view(line).substr(1).starts_with(two));
}

void read_device(Harnol &h)
{
    Device &d = h.dev;
    const std::string &p = h.dat_path;
    if (!dat_num_bits(h.dat, d.num_bits))
        fail(format_msg_args("\n\nERROR: Can't find num_bits in %s\n", p));
    if (!dat_count(h.dat, d.wl_count))
        fail(format_msg_args("\n\nERROR: Can't find wl_count in %s\n", p));
    if (!dat_find_package(h.dat, h.type))
        fail(format_msg_args("\n\nERROR: Can't find package type %s in %s\n", h.type, p));
    if (!dat_count(h.dat, d.except_num))
        fail(format_msg_args("\n\nERROR: Can't find except_num in %s\n", p));
    if (!dat_count(h.dat, d.fbk_num))
        fail(format_msg_args("\n\nERROR: Can't find fbk_num in %s\n", p));
    if (!dat_pin_texts(h.dat, d.except_num, d.except_pins) || !dat_pin_texts(h.dat, d.fbk_num, d.fbk_pins) ||
        !dat_pin_texts(h.dat, d.wl_count, d.wl_pins))
        fail(format_msg_args("\n\nERROR: Error in %s format...\n", p));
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
    if (digit == std::string::npos || digit >= 8 || end >= 20) {
        std::fputs("\nBadly formed QF field...\n", stdout);
        fail("Program aborted.\n");
    }
    std::string digits = line.substr(digit, end - digit);
    if (std::stol(digits) != h.dev.num_bits) {
        std::fputs("\nERROR: Mismatch between number of JEDEC bits in the\n", stdout);
        std::printf("       JEDEC file (%s) and the expected number (%ld)\n", digits.c_str(), h.dev.num_bits);
        throw Failure{};
    }
}

// The head file: the JEDEC file's bytes through the line that holds "L0".
std::string head_text(Harnol &h)
{
    for (std::size_t i = 0; i < h.jed.lines.size(); ++i) {
        const std::string &line = h.jed.lines[i];
        if (holds_at(line, "QF"))
            check_qf(h, line);
        if (holds_at(line, "L0")) {
            h.jed.l0_line = i;
            h.jed.fuse_pos = h.jed.ends[i];
            return h.jed.bytes.substr(0, h.jed.ends[i]);
        }
    }
    fail("\nERROR: Can't find beginning of JEDEC data\n");
}

// Appends `signal` to `name` after "/", within `max` characters; a name
// that does not fit is cut there, and the cut is reported.
void append_name(std::string &name, const std::string &signal, const std::string &pin, std::size_t max,
                 bool replace)
{
    std::string full = replace || name.empty() ? signal : name + "/" + signal;
    if (full.size() > max) {
        std::printf(" WARNING: Name %s of pin %s cut to %zu characters\n", full.c_str(), pin.c_str(), max);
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
        fail(format_msg_args("\nERROR: Signal %s is at an invalid pin (%s)\n", signal, pin));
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
        fail("\n\nERROR: Error in data file format...\n");
    }
}

// The next fuse character after the L0 line, blanks and line ends skipped;
// 0 at the end of the file.
char next_fuse(Jedec &j)
{
    while (j.fuse_pos < j.bytes.size()) {
        char c = j.bytes[j.fuse_pos++];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c;
    }
    return 0;
}

void listing_line(Harnol &h, const DatDirective &d, long n)
{
    std::string &out = h.listing;
    for (long b = 0; b < d.read_bits; ++b) {
        char c = next_fuse(h.jed);
        if (c == 0)
            break;
        if (c != '0' && c != '1') {
            std::fputs("\a", stdout);
            fail(std::string("\nERROR: Illegal character (") + c + ") encountered...\n");
        }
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

void run_directives(Harnol &h)
{
    if (!dat_find_listing(h.dat))
        fail(format_msg_args("\n\nERROR: Error in %s format...\n", h.dat_path));
    std::string line;
    while (dat_next_line(h.dat, line)) {
        if (line.empty() || line[0] == '%')
            continue;
        if (line.starts_with("$$")) {
            layout_directive(h, line);
            continue;
        }
        if (line[0] != '$')
            fail(format_msg_args("\n\nERROR: Error in %s format...\n", h.dat_path));
        DatDirective d;
        std::string message;
        int st = dat_parse_directive(line, true, d, message);
        if (st == DAT_FIELD)
            fail(message);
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
        fail(format_msg_args("\n\nERROR: Can't open %s for write...\n", tmp));
    if (!written(listing_file, listing))
        fail(format_msg_args("\n\nERROR: Can't open %s for write...\n", hrn));
    if (head_file.commit() != 0)
        fail(format_msg_args("\n\nERROR: Can't open %s for write...\n", tmp));
    if (listing_file.commit() != 0)
        fail(format_msg_args("\n\nERROR: Can't open %s for write...\n", hrn));
}

void run(Harnol &h)
{
    h.jed.path = design_file(h.name + ".jed");
    if (h.jed.path.empty() || read_file(h.jed.path, h.jed.bytes) != 0)
        fail(format_msg_args("\n\nERROR: Can't open %s for read...\n", h.name + ".jed"));
    StartupResult start = tool_startup(
        {.tool = "HARNOL", .msgfile = "PLD_MSG", .parts_db = false, .explain = StartupExplain::common});
    if (start.code != STARTUP_OK)
        throw Failure{};
    int slot = start.slot;
    h.cfg_path = start.cfg_path;
    std::string dat_name = h.type + ".dat";
    if (!find_file(dat_name, "KELDPATH", slot, h.dat_path))
        fail(format_msg_args("\n\nERROR: Can't find %s - check KELDPATH in %s.\n", dat_name, h.cfg_path));
    if (dat_load(h.dat_path, h.dat) != 0)
        fail(format_msg_args("\n\nERROR: Can't open %s for read.\n", h.dat_path));
    const std::string hrn = h.name + ".hrn";
    std::printf("\n\n INFO: Converting %s to %s...\n", h.jed.path.c_str(), hrn.c_str());
    read_device(h);
    load_jedec(h.jed);
    std::string head = head_text(h);
    for (std::size_t i = 0; i < h.jed.l0_line; ++i)
        if (h.jed.lines[i].starts_with("N@"))
            take_pin_note(h, h.jed.lines[i]);
    build_name_rows(h);
    h.listing = "\nHARNOL Release [ R20 ] SID [ 2.70 ]\n";
    h.listing += "\nAnnotated JEDEC output for " + h.jed.path + " (" + h.type + ")\n\n\n";
    run_directives(h);
    write_outputs(h.name + ".tmp", head, hrn, h.listing);
    cfg_close(slot);
    std::fputs(" INFO: Done\n\n", stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::printf("\nHARNOL Release [ %s ] SID [ %s ]\n", "R20", "2.70");
        std::fputs("\nUsage: HARNOL [JEDEC file] [device/package type]\n\n", stdout);
        return kExitFail;
    }
    Harnol h;
    h.name = argv[1];
    h.type = argv[2];
    try {
        run(h);
    } catch (const Failure &) {
        std::fflush(stdout);
        return kExitFail;
    }
    std::fflush(stdout);
    return 0;
}
