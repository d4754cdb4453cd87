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
//
// The rebuilt file is written with the JEDEC module's writer, which counts
// the transmission checksum from STX on; the head is checked and stripped
// field by field with its field walk. Every message goes to the standard
// output; those after the start-up come from the message database, the
// usage text and what is said before it (a listing or head that cannot be
// read or holds a line longer than any text input holds, the overwrite
// question, an output that cannot be made) stand here, since the database
// is not open yet. The texts are fixed, and so is the
// exit status: 255 after a failed start-up and when the device description
// cannot be found or read, as the programmer software that runs kessad
// expects; 0 after the usage text and when the overwrite is declined. Every
// other failure ends with 255 as well, so that no failure is taken for a
// rebuilt file.
#include <cctype>
#include <cstdio>
#include <string>

#include "jedutil/common/devdesc.h"
#include "jedutil/common/jedec.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdef.h"
#include "support/msgfmt.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

const int kExitFail = 255;

// Said before the start-up has opened the message database.
const char *const kUsage = "\nUsage: KESSAD [infile] [device/package type]\n\n";
const char *const kCannotRead = "\n\nERROR: Can't open %s for read\n";
const char *const kLineTooLong = "\n\nERROR: Line %ld of %s is longer than %zu characters\n";
const char *const kCannotCreate = "\n\nERROR: Can't open %s for write\n";
const char *const kOverwrite = "\n%s exists already...overwrite? [n] ";

// What makes a head file unfit to stand in front of the fuses.
inline constexpr MsgDef HEAD_EMPTY{-671, "s"};
inline constexpr MsgDef HEAD_NO_STX{-672, "s"};
inline constexpr MsgDef HEAD_ETX{-673, "s"};
inline constexpr MsgDef HEAD_NO_L{-674, "s"};
inline constexpr MsgDef HEAD_QF{-675, "ssd"};

inline constexpr MsgDef LISTING_ENDS{-710, "s"};      // listing
inline constexpr MsgDef TOO_MANY_BITS{-711, "d"};     // num_bits
inline constexpr MsgDef BAD_MARK{-712, "s"};          // listing (inverted marks)
inline constexpr MsgDef BAD_MARK_SHOWN{-713, "ds"};   // mark, listing
inline constexpr MsgDef TOO_FEW_BITS{-714, "dds"};    // fuses read, num_bits, listing
inline constexpr MsgDef CANNOT_WRITE{-715, "s"};      // output
inline constexpr MsgDef CONVERTING{710, "ss"};        // listing, output

// A head failure: its number and text behind the program's name.
template <typename... A> [[noreturn]] void fail_numbered(MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    std::string text = msg_text_args(def.number, std::span<const MsgArg>(list, sizeof...(A)));
    listing_fail_text(format_msg_args("\n\nERROR E%d-KESSAD:  %s\n", -def.number, text));
}

struct Kessad {
    std::string name, type;
    std::string hrn_path, tmp_path, rjd_path;
    std::string cfg_path;
    std::vector<std::string> listing; // the listing's lines
    std::size_t listing_next = 0;
    DatFile dat;
    long num_bits = 0;
    long wl_count = 0;
    std::string fuses; // the fuse characters of the listing's marks
    JedecWriter out;
};

// Asks whether an existing .rjd may be replaced. Without a terminal, and
// at the end of input, the answer is no.
bool may_overwrite(const Kessad &k)
{
    std::printf(kOverwrite, k.rjd_path.c_str());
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
            k.out.put("\r\n");
        else
            k.out.put(c);
    }
}

// The next listing line that ends in "*" (trailing blanks aside).
const std::string &next_mark_line(Kessad &k)
{
    for (;;) {
        if (k.listing_next >= k.listing.size())
            listing_fail(LISTING_ENDS, k.hrn_path);
        const std::string &line = k.listing[k.listing_next++];
        std::size_t last = line.find_last_not_of(" \t");
        if (last != std::string::npos && line[last] == '*')
            return line;
    }
}

void put_fuse(Kessad &k, char mark, bool invert)
{
    if (static_cast<long>(k.fuses.size()) >= k.num_bits)
        listing_fail(TOO_MANY_BITS, k.num_bits);
    char fuse;
    if (mark == '.')
        fuse = invert ? '0' : '1';
    else if (mark == '+')
        fuse = invert ? '1' : '0';
    else if (invert)
        listing_fail(BAD_MARK, k.hrn_path);
    else
        listing_fail(BAD_MARK_SHOWN, mark, k.hrn_path);
    k.fuses.push_back(fuse);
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
    if (head.find(JED_STX) == std::string::npos)
        fail_numbered(HEAD_NO_STX, k.tmp_path);
    if (head.find(JED_ETX) != std::string::npos)
        fail_numbered(HEAD_ETX, k.tmp_path);
    std::vector<JedecField> fields = jed_fields_after_header(head);
    if (fields.empty())
        fail_numbered(HEAD_NO_L, k.tmp_path);
    for (const JedecField &f : fields) {
        std::string field(f.text);
        if (!f.closed) {
            if (field.size() < 2 || field[0] != 'L' || !std::isdigit(static_cast<unsigned char>(field[1])))
                fail_numbered(HEAD_NO_L, k.tmp_path);
        } else if (field.compare(0, 2, "QF") == 0) {
            std::string digits = leading_digits(field.substr(2));
            if (digits.empty() || digits.size() > 9 || std::stol(digits) != k.num_bits)
                fail_numbered(HEAD_QF, k.tmp_path, field, k.num_bits);
        }
    }
}

// The head without the fields that announce test vectors (QV, the vector
// count, and X, their test condition): the rebuilt file carries none, and a
// programmer that reads QV would wait for vectors that never come. Each
// field dropped takes its closing "*" with it; the other bytes stay as
// they are.
std::string without_vector_fields(const std::string &head)
{
    std::vector<JedecField> fields = jed_fields_after_header(head);
    if (fields.empty())
        return head;
    std::string out = head.substr(0, fields.front().begin);
    for (const JedecField &f : fields) {
        bool vectors = f.closed && (f.text.starts_with("QV") || f.text.starts_with('X'));
        if (!vectors)
            out += head.substr(f.begin, f.closed ? f.end + 1 - f.begin : std::string::npos);
    }
    return out;
}

void run_listing(Kessad &k)
{
    if (!dat_find_listing(k.dat))
        listing_fail(DAT_FORMAT, k.dat.path);
    std::string line;
    while (dat_next_line(k.dat, line)) {
        if (line.empty() || line[0] == '%' || line.compare(0, 2, "$$") == 0)
            continue;
        if (line[0] != '$')
            listing_fail(DAT_FORMAT, k.dat.path);
        DatDirective d;
        std::string message;
        if (dat_parse_directive(line, false, d, message) != DAT_OK)
            listing_fail_text(message);
        run_directive(k, d);
    }
    long read = static_cast<long>(k.fuses.size());
    if (read < k.num_bits)
        listing_fail(TOO_FEW_BITS, read, k.num_bits, k.hrn_path);
}

// Reads the input `name`, found as `found`, into `text`, each line within
// the limit of a text input; a failure is told here (before the
// start-up).
void read_input(const std::string &found, const std::string &name, std::string &text)
{
    long read = found.empty() ? -1 : read_bounded_file(found, text);
    if (read < 0)
        std::printf(kCannotRead, name.c_str());
    else if (read > 0)
        std::printf(kLineTooLong, read, name.c_str(), TEXT_LINE_MAX);
    if (read != 0)
        throw ListingFailure{};
}

// Returns the exit status.
int run(Kessad &k)
{
    k.hrn_path = k.name + ".hrn";
    k.tmp_path = k.name + ".tmp";
    k.rjd_path = k.name + ".rjd";
    std::string listing, head;
    std::string hrn = design_file(k.hrn_path), tmp = design_file(k.tmp_path);
    read_input(hrn, k.hrn_path, listing);
    read_input(tmp, k.tmp_path, head);
    split_lines(listing, k.listing);
    if (file_exists(k.rjd_path) && !may_overwrite(k))
        return 0;
    ReplaceFile rjd(k.rjd_path);
    if (!rjd.stream()) {
        std::printf(kCannotCreate, k.rjd_path.c_str());
        throw ListingFailure{};
    }
    StartupResult start = tool_startup(
        {.tool = "jed2hrn", .msgfile = "PLD_MSG", .parts_db = false, .explain = StartupExplain::common});
    if (start.code != STARTUP_OK)
        throw ListingFailure{};
    int slot = start.slot;
    k.cfg_path = start.cfg_path;
    dat_open(k.type, slot, k.cfg_path, k.dat);
    cfg_close(slot);
    listing_say(CONVERTING, k.hrn_path, k.rjd_path);
    dat_read_counts(k.dat, k.num_bits, k.wl_count);
    check_head(k, head);
    copy_head(k, without_vector_fields(head));
    run_listing(k);
    // The fuses in rows of two fuses per word-line column.
    k.out.put_fuse_rows(k.fuses, k.wl_count > 0 ? std::size_t(2 * k.wl_count) : 0);
    k.out.put('*');
    k.out.end();
    const std::string &text = k.out.text;
    if (std::fwrite(text.data(), 1, text.size(), rjd.stream()) != text.size() || rjd.commit() != 0)
        listing_fail(CANNOT_WRITE, k.rjd_path);
    listing_say(LISTING_DONE);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::printf("\nKESSAD Release [ %s ] SID [ %s ]\n", "R20", "2.70");
        std::fputs(kUsage, stdout);
        return 0;
    }
    Kessad k;
    k.name = argv[1];
    k.type = argv[2];
    int status;
    try {
        status = run(k);
    } catch (const ListingFailure &) {
        status = kExitFail;
    }
    std::fflush(stdout);
    return status;
}
