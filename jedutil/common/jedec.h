// jedec.h: the JEDEC module: reading and writing JEDEC fuse-map text.
//
// Every program that writes or reads a JEDEC file goes through this module:
// the assembler (ferrod) writes its file with JedecWriter, tesmid rewrites a
// file with its test vectors through a JedecObject, harnol reads a file as
// the lines a user sees (JedecLines) and kessad rebuilds one from a saved
// head with JedecWriter and the field walk.
//
// The text in the published JEDEC format: fields between STX and ETX, each
// ended by "*"; the C field holds the fuse checksum, ETX is followed by the
// transmission checksum of every byte from STX through ETX.
//
// A JedecObject is bound to one existing fuse-map file <base>.jed. Opening
// it checks its field order and characters up to the first L field; the
// fuses are then streamed out in address order (gaps between L fields and
// the fuses after the last one take the default state F), and both
// checksums can be compared with the file's. The rewrite keeps the header,
// the part, the pin notes and the defaults, takes the fuses and test vectors
// the caller hands over, and writes the whole file again with both
// checksums, CR LF line ends, into a new file that replaces the old one
// only when it is complete.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "support/msgdef.h"

// Status codes; the texts are in the message database.
inline constexpr MsgDef JED_NOT_FOUND{-650, ""};
inline constexpr MsgDef JED_EOF{-651, ""};
inline constexpr MsgDef JED_ETX_IN_FIELD{-652, ""};
inline constexpr MsgDef JED_ORDER{-653, ""};
inline constexpr MsgDef JED_BAD_CHAR{-654, ""};
inline constexpr MsgDef JED_SEEK{-655, ""};
inline constexpr MsgDef JED_TEMP{-656, ""};
inline constexpr MsgDef JED_KIND{-657, ""};
inline constexpr MsgDef JED_WRITE{-658, ""};
inline constexpr MsgDef JED_FUSE_CHECKSUM{-659, ""};
inline constexpr MsgDef JED_CREATE_FAILED{-660, ""};
inline constexpr MsgDef JED_NO_OBJECT{-661, ""};
inline constexpr MsgDef JED_MODE{-662, ""};
inline constexpr MsgDef JED_MEMORY{-663, ""};
inline constexpr MsgDef JED_BACKWARDS{-664, ""};
inline constexpr MsgDef JED_ALIGN{-665, ""};
inline constexpr MsgDef JED_VECTOR{-666, ""};
inline constexpr MsgDef JED_NO_FUSES{-667, ""};
inline constexpr MsgDef JED_NEG_QP{-668, ""};
inline constexpr MsgDef JED_TRANSMISSION_CHECKSUM{-669, ""};
inline constexpr MsgDef JED_LINE_TOO_LONG{-678, ""};
inline constexpr MsgDef JED_TOO_MANY_FUSES{-679, ""};

inline constexpr int JED_LINE_WIDTH = 64;
// The most fuses a file may give (QF): far above the largest device known
// (some 60,000), low enough that the fuse map of any file fits in memory.
inline constexpr int32_t JED_FUSE_MAX = 1 << 24;
inline constexpr char JED_STX = 0x02;
inline constexpr char JED_ETX = 0x03;

// ---- the checksums and the writing of JEDEC text ---------------------------

// The fuse checksum, summed as the fuses go by in address order from 0:
// each group of 8 fuses is a byte, its first fuse the least significant
// bit; the C field holds the low 16 bits of the bytes' sum.
struct FuseChecksum {
    uint32_t sum = 0;
    uint32_t byte = 0; // the bits of the group being summed
    int32_t next = 0;  // the address the next fuse must have
    void add(int32_t address, bool blown);
    void flush(); // adds the last partial group
    uint16_t value() const { return static_cast<uint16_t>(sum); }
};

// The fuse checksum of fuse characters from address 0 ("1" counts as 1).
uint16_t jed_fuse_checksum(std::string_view fuses);

// The transmission checksum of `text` from STX through ETX: the low 16
// bits of the sum of its bytes.
uint16_t jed_transmission_checksum(std::string_view text);

// JEDEC text as it is written: every byte from STX on counts into the
// transmission checksum (what stands before STX, such as the blank lines
// a saved head may begin with, does not), which end() writes behind ETX.
struct JedecWriter {
    std::string text;
    uint32_t sum = 0;
    bool counting = false;

    void put(char c);
    void put(std::string_view s);
    // Fuse characters in rows of `width` (0: one row), CR LF between rows.
    void put_fuse_rows(std::string_view fuses, std::size_t width);
    // The C field of `checksum`: "C", four hexadecimal digits and "*".
    void put_fuse_checksum(uint16_t checksum);
    // ETX and the transmission checksum in four hexadecimal digits.
    void end();
};

// ---- reading JEDEC text ------------------------------------------------------

// One field after the header: from behind the "*" that ends the field
// before it through its own "*" (`closed`), or to the end of the text.
struct JedecField {
    std::size_t begin = 0;  // the first character after the "*" before it
    std::size_t end = 0;    // its own "*", or the text's size when open
    bool closed = false;
    std::string_view text;  // from `begin` up to its "*", leading white space left out
};

// The fields of `text` after the header that follows its first STX, in
// order; none when the text has no STX or no "*" after it.
std::vector<JedecField> jed_fields_after_header(std::string_view text);

// A JEDEC file as the listing tools read it: line by line, as the user's
// editor shows it.
struct JedecLines {
    std::string bytes;
    std::vector<std::string> lines; // without their line ends
    std::vector<std::size_t> ends;  // the offset after each line's line end
};

// Splits `bytes` into lines.
JedecLines jed_lines(std::string bytes);

// True when `line` holds the two characters of `field` in its first two
// columns or in columns 2 and 3 (a field behind a lone STX or blank).
bool jed_line_holds(const std::string &line, const char *field);

// The next fuse character at or after `at` in `bytes`, blanks, tabs and
// line ends passed over, with `at` moved behind it; 0 at the end.
char jed_next_fuse(const std::string &bytes, std::size_t &at);

// ---- the rewrite of a JEDEC file ------------------------------------------------

// One run of fuses written: the L field's address and its characters.
struct JedecFuseRun {
    int32_t start = 0;
    std::string fuses;
};

struct JedecObject {
    std::string base; // as opened; the file is <base>.jed
    std::string path;

    // The file as read, and where the parse stands in it.
    std::string data;
    std::size_t pos = 0;
    std::size_t stx = 0;

    std::string header; // between STX and the first "*"; CR dropped
    std::string part;   // lower case
    std::vector<std::string> pin_notes;
    int16_t qv = 0;
    int16_t qp = 0;
    int32_t qf = 0; // a file without a QF field holds no fuses
    uint8_t default_state = 0;
    int16_t test_condition = 0;
    int16_t security = 0;

    // Checksums: computed over what was read, and the values in the file
    // (-1 when the file has none).
    FuseChecksum fuse_sum;
    uint32_t transmission_sum = 0;
    long c_read = -1;
    long etx_read = -1;

    // Field flags of the parse.
    bool qf_read = false;
    bool fuses_begun = false;
    bool etx_seen = false;

    // The fuse reader: the next address to deliver, the L field being read
    // and the address of the next L field (-1 none known yet; QF after the
    // last one).
    int32_t read_addr = 0;
    bool in_field = false;
    int32_t next_field = -1;

    // What will be written: the fuse runs and the vectors, built in memory.
    std::vector<JedecFuseRun> runs;
    std::string vector_text;
    bool vectors_begun = false;
    int32_t last_written = -1;
    int line_width = JED_LINE_WIDTH;
};

using JedecHandle = std::unique_ptr<JedecObject>;

// Opens the existing file <base>.jed. Returns the object, or null with
// `status` holding the code (-650 when there is no such file).
JedecHandle jed_open(const std::string &base, int &status);

// Reads the rest of the file and compares both checksums with the file's:
// 0, -659 (C field) or -669 (transmission checksum). A file without a C
// field, and the transmission checksum 0000, are accepted.
int jed_check_sums(JedecObject *j);

// The settings of the rewrite. Each returns 0 or a code.
int jed_set_vectors(JedecObject *j, int qv, int qp);
int jed_set_test_condition(JedecObject *j, int x);
int jed_set_line_width(JedecObject *j, int width);

// Delivers up to `maximum` (cut to a multiple of 8) fuse characters in
// address order into `buffer`, with the first one's address in `start`.
// Returns the count, 0 at the end of the fuses, or a negative code.
int jed_read_fuses(JedecObject *j, std::string &buffer, int maximum, int32_t &start);

// Appends `count` fuse characters of `text` at fuse address `start`, which
// must be a multiple of 8 (-665) and lie after the last fuse written (-664).
int jed_write_fuses(JedecObject *j, const char *text, int count, int32_t start);

// Writes test vector `number` (1..QV) of exactly QP characters.
int jed_write_vector(JedecObject *j, int number, const std::string &text);

// Writes the file out when `write` and frees the object.
// Returns 0 or the code of the failed write; the old file is kept then.
int jed_close(JedecHandle &j, bool write);
