// kessad: a JEDEC file rebuilt from an annotated listing.
//
//   kessad <name> <type>
//
// Reads the listing <name>.hrn that harnol wrote (and the user may have
// edited) and the head file <name>.tmp, and writes <name>.rjd: the head
// (without its test-vector fields: the rebuilt file has no vectors), then
// the listing's "+" and "." marks turned back into fuse characters by the
// listing directives of the device description file <type>.dat, then
// "*", ETX and the transmission checksum. The file is written only when
// every fuse of the device was read and the head can stand in front of
// them; a failure leaves no partial file.
#include <cctype>
#include <cstdio>
#include <string>

#include "jedutil/common/devdesc.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdef.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

const int kExitFail = 255;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;

// What makes a head file unfit to stand in front of the fuses.
inline constexpr MsgDef HEAD_EMPTY{-671, "s"};
inline constexpr MsgDef HEAD_NO_STX{-672, "s"};
inline constexpr MsgDef HEAD_ETX{-673, "s"};
inline constexpr MsgDef HEAD_NO_L{-674, "s"};
inline constexpr MsgDef HEAD_QF{-675, "ssd"};

struct Failure {};

[[noreturn]] void fail(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
    throw Failure{};
}

template <typename... A> [[noreturn]] void fail_numbered(MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    std::string text = msg_text_args(def.number, std::span<const MsgArg>(list, sizeof...(A)));
    std::printf("\n\nERROR E%d-KESSAD:  %s\n", -def.number, text.c_str());
    throw Failure{};
}

struct Kessad {
    std::string name, type;
    std::string hrn_path, tmp_path, rjd_path;
    std::string cfg_path, dat_path;
    std::vector<std::string> listing; // the listing's lines
    std::size_t listing_next = 0;
    DatFile dat;
    long num_bits = 0;
    long wl_count = 0;
    long fuses = 0;
    std::string out;
    bool counting = false; // the transmission checksum counts from STX on
    uint32_t checksum = 0;
};

void put(Kessad &k, char c)
{
    if (c == STX)
        k.counting = true;
    if (k.counting)
        k.checksum += static_cast<unsigned char>(c);
    k.out.push_back(c);
}

void put_line_end(Kessad &k)
{
    put(k, '\r');
    put(k, '\n');
}

// Asks whether an existing .rjd may be replaced. Without a terminal, and
// at the end of input, the answer is no.
bool may_overwrite(const Kessad &k)
{
    std::printf("\n%s exists already...overwrite? [n] ", k.rjd_path.c_str());
    std::fflush(stdout);
    if (!console_is_tty()) {
        std::fputs("\n", stdout);
        return false;
    }
    char buf[256];
    if (!std::fgets(buf, sizeof buf, stdin))
        return false;
    std::string answer = buf;
    std::size_t b = answer.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return false;
    std::size_t e = answer.find_first_of(" \t\r\n", b);
    answer = answer.substr(b, e == std::string::npos ? std::string::npos : e - b);
    return !(answer == "n" || answer == "N");
}

// The head, its line feeds written as CR LF again.
void copy_head(Kessad &k, const std::string &head)
{
    for (char c : head) {
        if (c == '\r')
            continue;
        if (c == '\n')
            put_line_end(k);
        else
            put(k, c);
    }
}

// The next listing line that ends in "*" (trailing blanks aside).
const std::string &next_mark_line(Kessad &k)
{
    for (;;) {
        if (k.listing_next >= k.listing.size()) {
            std::printf("\nUnexpected end of input (%s) file\n", k.hrn_path.c_str());
            fail("Program aborted...\n\n");
        }
        const std::string &line = k.listing[k.listing_next++];
        std::size_t last = line.find_last_not_of(" \t");
        if (last != std::string::npos && line[last] == '*')
            return line;
    }
}

void put_fuse(Kessad &k, char mark, bool invert)
{
    if (++k.fuses > k.num_bits) {
        std::printf("\n\nERROR: More than %ld bits read...\n", k.num_bits);
        throw Failure{};
    }
    char fuse;
    if (mark == '.')
        fuse = invert ? '0' : '1';
    else if (mark == '+')
        fuse = invert ? '1' : '0';
    else if (invert)
        fail("\nERROR: Invalid character found in " + k.hrn_path + "\n");
    else
        fail(std::string("\nERROR: Invalid character (") + mark + ") found in " + k.hrn_path + "\n");
    put(k, fuse);
    if (k.wl_count > 0 && k.fuses % (2 * k.wl_count) == 0 && k.fuses != k.num_bits)
        put_line_end(k);
}

void run_directive(Kessad &k, const DatDirective &d)
{
    if (d.read_bits <= 0)
        return;
    for (long n = d.start; n <= d.stop; ++n) {
        const std::string &line = next_mark_line(k);
        for (long b = 0; b < d.read_bits; ++b)
            put_fuse(k, b < static_cast<long>(line.size()) ? line[static_cast<std::size_t>(b)] : ' ',
                     d.invert == 1);
    }
}

void read_counts(Kessad &k)
{
    if (!dat_num_bits(k.dat, k.num_bits))
        fail("\n\nERROR: Can't find num_bits in " + k.dat_path + "\n");
    if (!dat_count(k.dat, k.wl_count))
        fail("\n\nERROR: Can't find wl_count in " + k.dat_path + "\n");
}

// The decimal digits at the front of `text`.
std::string leading_digits(const std::string &text)
{
    std::size_t n = 0;
    while (n < text.size() && std::isdigit(static_cast<unsigned char>(text[n])))
        ++n;
    return text.substr(0, n);
}

// The head harnol saved runs from STX through the start of the L field
// whose fuses the listing gives. A head without STX, with ETX, or ending
// elsewhere would make a file that no JEDEC reader takes as these fuses; a
// QF that is not the device's count contradicts the fuses written.
void check_head(const Kessad &k, const std::string &head)
{
    if (head.find_first_not_of(" \t\r\n") == std::string::npos)
        fail_numbered(HEAD_EMPTY, k.tmp_path);
    std::size_t stx = head.find(STX);
    if (stx == std::string::npos)
        fail_numbered(HEAD_NO_STX, k.tmp_path);
    if (head.find(ETX) != std::string::npos)
        fail_numbered(HEAD_ETX, k.tmp_path);
    std::size_t at = head.find('*', stx);
    if (at == std::string::npos)
        fail_numbered(HEAD_NO_L, k.tmp_path);
    while (at != std::string::npos) {
        std::size_t end = head.find('*', at + 1);
        std::size_t b = head.find_first_not_of(" \t\r\n", at + 1);
        std::string field = b < end && b != std::string::npos ? head.substr(b, end - b) : "";
        if (end == std::string::npos) {
            if (field.size() < 2 || field[0] != 'L' || !std::isdigit(static_cast<unsigned char>(field[1])))
                fail_numbered(HEAD_NO_L, k.tmp_path);
        } else if (field.compare(0, 2, "QF") == 0) {
            std::string digits = leading_digits(field.substr(2));
            if (digits.empty() || digits.size() > 9 || std::stol(digits) != k.num_bits)
                fail_numbered(HEAD_QF, k.tmp_path, field, k.num_bits);
        }
        at = end;
    }
}

// The head without the fields that announce test vectors (QV, the vector
// count, and X, their test condition): the rebuilt file carries none, and a
// programmer that reads QV would wait for vectors that never come. Each
// field dropped takes its closing "*" with it; the other bytes stay as
// they are.
std::string without_vector_fields(const std::string &head)
{
    std::size_t at = head.find('*', head.find(STX));
    if (at == std::string::npos)
        return head;
    std::string out = head.substr(0, at + 1);
    for (;;) {
        std::size_t end = head.find('*', at + 1);
        std::string field = head.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
        std::size_t b = field.find_first_not_of(" \t\r\n");
        bool vectors = b != std::string::npos && end != std::string::npos &&
                       (field.compare(b, 2, "QV") == 0 || field[b] == 'X');
        if (!vectors)
            out += field;
        if (end == std::string::npos)
            return out;
        at = end;
    }
}

void run_listing(Kessad &k)
{
    if (!dat_find_listing(k.dat))
        fail("\n\nERROR: Error in " + k.dat_path + " format...\n");
    std::string line;
    while (dat_next_line(k.dat, line)) {
        if (line.empty() || line[0] == '%' || line.compare(0, 2, "$$") == 0)
            continue;
        if (line[0] != '$')
            fail("\n\nERROR: Error in " + k.dat_path + " format...\n");
        DatDirective d;
        std::string message;
        if (dat_parse_directive(line, false, d, message) != DAT_OK)
            fail(message);
        run_directive(k, d);
    }
    if (k.fuses < k.num_bits) {
        std::printf("\n\nERROR: Only %ld of the %ld bits read from %s...\n", k.fuses, k.num_bits,
                    k.hrn_path.c_str());
        throw Failure{};
    }
}

// Returns the exit status.
int run(Kessad &k)
{
    k.hrn_path = k.name + ".hrn";
    k.tmp_path = k.name + ".tmp";
    k.rjd_path = k.name + ".rjd";
    std::string listing, head;
    std::string hrn = design_file(k.hrn_path), tmp = design_file(k.tmp_path);
    if (hrn.empty() || read_file(hrn, listing) != 0)
        fail("\n\nERROR: Can't open " + k.hrn_path + " for read\n");
    if (tmp.empty() || read_file(tmp, head) != 0)
        fail("\n\nERROR: Can't open " + k.tmp_path + " for read\n");
    split_lines(listing, k.listing);
    if (file_exists(k.rjd_path) && !may_overwrite(k))
        return 0;
    ReplaceFile rjd(k.rjd_path);
    if (!rjd.stream())
        fail("\n\nERROR: Can't open " + k.rjd_path + " for write\n");
    StartupResult start = tool_startup(
        {.tool = "jed2hrn", .msgfile = "PLD_MSG", .parts_db = false, .explain = StartupExplain::common});
    if (start.code != STARTUP_OK)
        throw Failure{};
    int slot = start.slot;
    k.cfg_path = start.cfg_path;
    std::string dat_name = k.type + ".dat";
    if (!find_file(dat_name, "KELDPATH", slot, k.dat_path))
        fail("\n\nERROR: Can't find " + dat_name + " - check KELDPATH in " + k.cfg_path + ".\n");
    if (dat_load(k.dat_path, k.dat) != 0)
        fail("\n\nERROR: Can't open " + k.dat_path + " for read.\n");
    cfg_close(slot);
    std::printf("\n INFO: Converting %s to %s...\n", k.hrn_path.c_str(), k.rjd_path.c_str());
    read_counts(k);
    check_head(k, head);
    copy_head(k, without_vector_fields(head));
    run_listing(k);
    put(k, '*');
    put(k, ETX);
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", static_cast<unsigned>(k.checksum & 0xFFFF));
    k.out += sum;
    if (std::fwrite(k.out.data(), 1, k.out.size(), rjd.stream()) != k.out.size() || rjd.commit() != 0)
        fail("\n\nERROR: Can't open " + k.rjd_path + " for write\n");
    std::fputs(" INFO: Done\n\n", stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::printf("\nKESSAD Release [ %s ] SID [ %s ]\n", "R20", "2.70");
        std::fputs("\nUsage: KESSAD [infile] [device/package type]\n\n", stdout);
        return 0;
    }
    Kessad k;
    k.name = argv[1];
    k.type = argv[2];
    int status;
    try {
        status = run(k);
    } catch (const Failure &) {
        status = kExitFail;
    }
    std::fflush(stdout);
    return status;
}
