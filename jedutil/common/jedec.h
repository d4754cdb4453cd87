// jedec.h: the JEDEC file library.
//
// A JedecObject is bound to one fuse-map file <base>.jed in the published
// JEDEC format: fields between STX and ETX, each ended by "*". Opening an
// existing file checks its field order and characters up to the first L
// field; the fuses are then streamed out in address order (gaps between L
// fields and the fuses after the last one take the default state F), and
// both checksums can be compared with the file's. Writing keeps the header,
// the part, the pin notes and the defaults, takes the fuses and test
// vectors the caller hands over, and writes the whole file again with both
// checksums, CR LF line ends, into a new file that replaces the old one
// only when it is complete.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "support/msgdef.h"

// Opening modes.
enum JedecMode : int {
    JED_READ = 0,      // the file must exist; no setters
    JED_CREATE = 1,    // a new file; no getters
    JED_UPDATE = 2,    // read when it exists, else new
    JED_SCAN = 3,      // as JED_READ; no fuse checksum, an L field going back ends the fuses
    JED_SCAN_EDIT = 4, // as JED_UPDATE with the fuse reading of JED_SCAN
};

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

inline constexpr int JED_LINE_WIDTH = 64;

struct JedecObject {
    std::string base; // as opened; the file is <base>.jed
    std::string path;
    int mode = JED_READ;
    bool existing = false;

    // The file as read, and where the parse stands in it.
    std::string data;
    std::size_t pos = 0;
    std::size_t stx = 0;

    std::string header; // between STX and the first "*"; CR dropped
    std::string part;   // lower case
    std::vector<std::string> pin_notes;
    int16_t qv = 0;
    int16_t qp = 0;
    int32_t qf = 1;
    uint8_t default_state = 0;
    int16_t test_condition = 0;
    int16_t security = 0;

    // Checksums: computed over what was read, and the values in the file
    // (-1 when the file has none).
    uint32_t fuse_sum = 0;
    uint32_t transmission_sum = 0;
    long c_read = -1;
    long etx_read = -1;

    // Field flags of the parse.
    bool qf_read = false;
    bool fuses_begun = false;
    bool etx_seen = false;

    // The fuse reader: the next address to deliver, the L field being read
    // (-1 none) and the address of the next L field (-1 none known yet;
    // QF after the last one).
    int32_t read_addr = 0;
    bool in_field = false;
    int32_t next_field = -1;
    bool fuses_ended = false;
    uint32_t read_byte = 0; // bits of the fuse byte being summed

    // What will be written: the fuse list and the vectors, built in memory.
    bool output_begun = false;
    std::string fuse_text;
    std::string vector_text;
    bool vectors_begun = false;
    int32_t last_written = -1;
    int line_width = JED_LINE_WIDTH;
    int line_pos = 0;
    uint32_t write_sum = 0;
    uint32_t write_byte = 0;
};

using JedecHandle = std::unique_ptr<JedecObject>;

// Opens <base>.jed in `mode`. Returns the object, or null with `status`
// holding the code.
JedecHandle jed_open(const std::string &base, int mode, int &status);

// Getters (refused in JED_CREATE with -662). Each returns 0 or a code.
int jed_get_header(const JedecObject *j, std::string &out);
int jed_get_part(const JedecObject *j, std::string &out);
int jed_get_pin_notes(const JedecObject *j, std::vector<std::string> &out);
int jed_get_qf(const JedecObject *j, int32_t &out);
int jed_get_default(const JedecObject *j, int &out);
int jed_get_security(const JedecObject *j, int &out);
// The checksums computed over the whole file, with the values the file
// holds (-1 when none); both first read the rest of the file to its ETX.
int jed_get_fuse_checksum(JedecObject *j, unsigned &computed, long &read);
int jed_get_transmission_checksum(JedecObject *j, unsigned &computed, long &read);
// Reads the rest of the file and compares both checksums with the file's:
// 0, -659 (C field) or -669 (transmission checksum). A file without a C
// field, and the transmission checksum 0000, are accepted.
int jed_check_sums(JedecObject *j);

// Setters (refused in JED_READ and JED_SCAN with -662). Texts holding "*"
// or control characters are refused with -654.
int jed_set_header(JedecObject *j, const std::string &text);
int jed_set_part(JedecObject *j, const std::string &text);
int jed_set_pin_notes(JedecObject *j, const std::vector<std::string> &notes);
int jed_set_qf(JedecObject *j, int32_t qf);
int jed_set_vectors(JedecObject *j, int qv, int qp);
int jed_set_test_condition(JedecObject *j, int x);
int jed_set_default(JedecObject *j, int f);
int jed_set_security(JedecObject *j, int g);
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

// Writes the file out when `write` (modes 1, 2 and 4) and frees the object.
// Returns 0 or the code of the failed write; the old file is kept then.
int jed_close(JedecHandle &j, bool write);

// The fuse checksum step: adds the fuse at `address` with value `bit` to
// `sum`, `byte` collecting the bits of the current group of 8.
void jed_sum_fuse(uint32_t &sum, uint32_t &byte, int32_t address, int bit);
// Adds the last partial group.
void jed_sum_flush(uint32_t &sum, uint32_t &byte);
