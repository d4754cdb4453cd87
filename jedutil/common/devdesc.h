// devdesc.h: the device description file (<type>.dat) that harnol and
// kessad read.
//
// The file ships scrambled: every byte is combined with one fixed mask by
// exclusive or. Unscrambled it is text: free lines up to a line beginning
// with "#", the device's fuse count `num_bits`, the word-line count
// `wl_count` (columns of the listing, two fuses each), package blocks ("P"
// and the package name, the exception and feedback pin counts, then the
// exception, feedback and word-line pin texts), and after a line beginning
// with "$" the listing section: layout directives ($$H, $$H-, $$L<d>,
// $$P<d>) and listing directives of nine ";"-ended fields that say how many
// fuses each listing line shows and how it is labelled.
//
// It also holds what the two listing tools share beyond the file: their
// failure path (a message of the database on the standard output, then the
// program ends with its failing status) and the finding and reading of the
// description with its counts.
#pragma once
#include <cstdio>
#include <span>
#include <string>
#include <vector>
#include "support/msgchan.h"
#include "support/msgdef.h"

// The failures of the description that harnol and kessad tell alike.
inline constexpr MsgDef DAT_NOT_FOUND{-680, "ss"};   // file, configuration path
inline constexpr MsgDef DAT_NOT_READ{-681, "s"};     // path
inline constexpr MsgDef DAT_NO_NUM_BITS{-682, "s"};  // path
inline constexpr MsgDef DAT_NO_WL_COUNT{-683, "s"};  // path
inline constexpr MsgDef DAT_FORMAT{-684, "s"};       // path
inline constexpr MsgDef DAT_NO_SEMICOLON{-685, "s"}; // field
inline constexpr MsgDef DAT_NO_ENTRY{-686, "s"};     // field
inline constexpr MsgDef DAT_BAD_ENTRY{-687, "s"};    // field
inline constexpr MsgDef LISTING_DONE{680, ""};

// The mask of the scrambled files (the product data builder uses it too).
inline constexpr unsigned char DAT_MASK = 0xA7;

// Scrambles or unscrambles `bytes` in place (the operation is its own inverse).
inline void dat_scramble(std::string &bytes)
{
    for (char &c : bytes)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ DAT_MASK);
}

// Limits of the description's fields.
inline constexpr int DAT_PIN_TEXT_MAX = 9;
inline constexpr int DAT_HEAD_LINES = 20;    // lines searched for a count
inline constexpr int DAT_SEARCH_LINES = 500; // lines searched for a block or the listing
inline constexpr int DAT_PACKAGE_BLOCKS = 5; // blocks examined
inline constexpr std::size_t DAT_TEXT_MAX = 128;

// The unscrambled lines and a cursor over them.
struct DatFile {
    std::string path;
    std::vector<std::string> lines; // without their line ends
    std::size_t next = 0;
};

// Reads and unscrambles `path`. Returns 0, or -1 when it cannot be read.
int dat_load(const std::string &path, DatFile &d);

// The lines of a text without their line ends (LF or CR LF).
void split_lines(const std::string &text, std::vector<std::string> &lines);

// The counts of the head, each a decimal line found as the head's rules
// say. Return false when the value is not found within the lines allowed.
bool dat_num_bits(DatFile &d, long &num_bits);
bool dat_count(DatFile &d, long &value); // wl_count, except_num, fbk_num

// The package block named `type` (letter case ignored): leaves the cursor
// after its name line. False when no "P" line is found within the lines
// allowed or none of the first blocks has that name.
bool dat_find_package(DatFile &d, const std::string &type);

// The next `count` pin texts (words over the following lines). False when
// the file ends first or a text is longer than DAT_PIN_TEXT_MAX.
bool dat_pin_texts(DatFile &d, long count, std::vector<std::string> &out);

// Moves the cursor after the first line beginning with "$" (the listing
// section's marker). False when none is found within the lines allowed.
bool dat_find_listing(DatFile &d);

// The next line of the description, or false at its end.
bool dat_next_line(DatFile &d, std::string &line);

struct DatDirective {
    long read_bits = 0;
    std::string text1;
    int expand = 0;
    std::string text2;
    long start = 0;
    long stop = 0;
    int invert = 0;
    long index1 = 0;
    long index2 = 0;
};

enum DatParse : int {
    DAT_OK = 0,
    DAT_ENTRY = 1,  // an empty or invalid field: the message says which
    DAT_FIELD = -1, // a field too long or missing its ";"
};

// Parses a listing directive line (it begins with a single "$"). With
// `with_index` the fields index1 and index2 are read too. On a fault
// `message` holds the text to print (from the message database).
int dat_parse_directive(const std::string &line, bool with_index, DatDirective &out, std::string &message);

// The listing tools' failure: thrown once the failure is told, caught in
// main, which ends with the program's failing status.
struct ListingFailure {};

// Prints `text` on the standard output and throws ListingFailure.
[[noreturn]] void listing_fail_text(const std::string &text);

// Prints message `def` on the standard output and throws ListingFailure.
template <typename... A> [[noreturn]] void listing_fail(MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    listing_fail_text(msg_text_args(def.number, std::span<const MsgArg>(list, sizeof...(A))));
}

// Prints message `def` on the standard output.
template <typename... A> void listing_say(MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    std::fputs(msg_text_args(def.number, std::span<const MsgArg>(list, sizeof...(A))).c_str(), stdout);
}

// Finds <type>.dat with the key KELDPATH of configuration slot `slot` and
// loads it into `d` (its path in d.path); a failure is told and thrown.
void dat_open(const std::string &type, int slot, const std::string &cfg_path, DatFile &d);

// Reads num_bits and wl_count from the head; a missing one is told and thrown.
void dat_read_counts(DatFile &d, long &num_bits, long &wl_count);
