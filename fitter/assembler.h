// assembler.h: the JEDEC assembler, the second half of ferrod.
//
// After a successful fit the assembler turns the fitted nets and the
// product-term table into a fuse map and writes it as the design's JEDEC
// file (STX, the design's header text and options, notes, QP, QF, F, G, the
// L fields, the fuse checksum C, ETX and the transmission checksum).
// Everything device-specific comes from data: the part's JEDEC defaults
// file (.jaf, laid out as support/devlayout.h says) gives the fuse count, the line width and the fuse addresses of
// every architecture choice and every product-term row and column; the chip
// file gives the pin names, the device block and the assembler's settings
// of the check list.
//
// This module owns the defaults file's tables, the fuse array and the JEDEC
// text. The JEDEC file is built in memory and replaces the old one only when
// it is complete, so a failed or interrupted assembly leaves the previous
// file as it was and never a partial one.
#pragma once
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fitter/fitter.h"
#include "jedutil/common/jedec.h"
#include "support/devlayout.h"
#include "support/msgchan.h"
#include "support/msgdef.h"

// One entry of a row table ({defaulted, first fuse}), of a column table
// ({column base, column-list index}) or of an architecture table ({base,
// first list, second list}).
struct JafEntry {
    uint16_t a = 0;
    int16_t b = 0;
    int16_t c = 0;
};

// A table of entries by row and entry number, both counted from 0 so that
// rows numbered from 1 keep their numbers.
struct JafTable {
    int rows = 0, entries = 0;
    std::vector<JafEntry> e;
    void size(int r, int n)
    {
        rows = r;
        entries = n;
        e.assign(size_t(r) * size_t(n), JafEntry{});
    }
    JafEntry &at(int r, int n) { return e[size_t(r) * size_t(entries) + size_t(n)]; }
};

// The tables of a defaults file, as read.
struct JedecDefaults {
    uint16_t h[JAF_HEADER_WORDS] = {};
    std::vector<std::vector<int16_t>> control_map; // [kind 1..h11][macrocell 1..h8]
    std::vector<int16_t> pin_table;                // [pin 1..h5]
    std::vector<int16_t> input_code_map;           // [code 0..h7-1]
    std::vector<uint16_t> miser;                   // [k 0..h4/2-1]
    std::vector<int16_t> pool;                     // [0..h13]
    JafTable product_rows, control_rows;           // {defaulted, first fuse}
    JafTable input_arch;                           // [pin][code] {base, list}
    JafTable pin_columns, pin_control_columns;     // {column base, list}
    JafTable mc_arch;                              // [macrocell][code - 100] {base, first, second}
    JafTable mc_columns, mc_control_columns;
    std::vector<std::vector<uint16_t>> steering; // [macrocell][4]
    bool steers = false;
    int control_terms = 1; // control terms per control kind
};

// Status of read_jedec_defaults.
enum JafStatus : int {
    JAF_OK = 0,
    JAF_OPEN_FAILED = 1,
    JAF_SHORT = 2,
    JAF_CLOSE_FAILED = 3,
    JAF_RUN_PAST_END = 4,
    JAF_HEADER_RANGE = 5, // a header word outside its accepted range
};

// The assembler's options, rows of the option table.
enum AsmOptionRow : int { ASM_TURBO = 0, ASM_SECURITY = 1, ASM_MISER = 2, ASM_OPTION_ROWS = 3 };

// The check-list settings the assembler reads.
struct AsmSettings {
    int fuse_sense = 1;
    int inversion = 0;
    int row_default_m2 = 0; // fill of a row for input -2
    int row_default_m1 = 0; // fill of a row for input -1
    int complement = 0;     // complement-column offset
    int jedec_word = 0;
};

// The fatal return to the assembler's recovery point.
struct AsmFatal : std::exception {
    int code;
    explicit AsmFatal(int c) : code(c) {}
    const char *what() const noexcept override { return "assembler fatal error"; }
};

// The assembler's module state: one per assembly.
struct AsmState {
    int vector = CH_SCREEN;
    int error_vector = CH_SCREEN;
    JedecDefaults jaf;
    AsmSettings settings;
    long qf = 0;
    std::vector<uint8_t> fuses; // fuse n in bit n mod 8 of byte n div 8
    int option_state[ASM_OPTION_ROWS] = {};
    std::string option_name[ASM_OPTION_ROWS];
    std::string option_value[2]; // texts of state 0 and state 1
    JedecWriter jed;             // the JEDEC file as it is written
};

// Messages of the assembler.
inline constexpr MsgDef MSG_ASM_INFO_HDR{101, "d"};
inline constexpr MsgDef MSG_ASM_ERROR_HDR{102, "d"};
inline constexpr MsgDef MSG_ASM_WARNING_HDR{4502, "d"};
inline constexpr MsgDef MSG_ASM_DONE{4505, ""};
inline constexpr MsgDef MSG_ASM_TAG{4510, "sss"};
inline constexpr MsgDef MSG_ASM_OPT_TURBO{106, ""};
inline constexpr MsgDef MSG_ASM_OPT_SECURITY{115, ""};
inline constexpr MsgDef MSG_ASM_OPT_MISER{116, ""};
inline constexpr MsgDef MSG_ASM_OPT_ON{109, ""};
inline constexpr MsgDef MSG_ASM_OPT_OFF{110, ""};
inline constexpr MsgDef MSG_ASM_NO_CONFIG{-128, "s"}; // context
inline constexpr MsgDef MSG_ASM_NO_MEMORY{-803, ""};
inline constexpr MsgDef MSG_ASM_NO_JAF_NAME{-108, "s"};   // part
inline constexpr MsgDef MSG_ASM_READ_FAILED{-127, "ss"};  // context, status text
inline constexpr MsgDef MSG_ASM_JAF_FAILED{-109, "sds"};  // path, reader status, configuration
inline constexpr MsgDef MSG_ASM_JAF_RANGE{-114, "s"};     // path
inline constexpr MsgDef MSG_ASM_ALC_LONG{-115, "s"};      // chip
inline constexpr MsgDef MSG_ASM_TABLE_MEMORY{-104, "d"};  // table
inline constexpr MsgDef MSG_ASM_CANNOT_CREATE{-111, "s"}; // path
inline constexpr MsgDef MSG_ASM_WRITE_ERROR{-107, "s"};   // path
inline constexpr MsgDef MSG_ASM_FUSE_RANGE{-116, "ds"};   // fuse, what
inline constexpr MsgDef MSG_ASM_NO_ARCH{-117, "dd"};      // code, net
inline constexpr MsgDef MSG_ASM_LITERAL{-118, "dddd"};    // net, literal, sum position, product
inline constexpr MsgDef MSG_ASM_LIST_RANGE{-119, "dd"};   // index, h13
inline constexpr MsgDef MSG_ASM_PIN_MC{-120, "ddd"};      // literal, macrocell, input
inline constexpr MsgDef MSG_ASM_COLUMN{-122, "dddd"};     // entry, list, count, input
inline constexpr MsgDef MSG_ASM_SLOT{-123, "d"};          // slot
inline constexpr MsgDef MSG_ASM_TOO_MANY{-124, "s"};      // what
inline constexpr MsgDef MSG_ASM_NO_STEERING{-125, ""};
inline constexpr MsgDef MSG_ASM_PTAB{-126, "ddd"};  // product, sum position, length
inline constexpr MsgDef MSG_ASM_REG_PIN{118, "s"};  // net
inline constexpr MsgDef MSG_ASM_REG_NODE{119, "s"}; // net
inline constexpr MsgDef MSG_ASM_NO_TURBO{-519, ""};

// Message operations: the header message with the code's number, then the
// code's text. asm_fatal returns to the recovery point (throws AsmFatal).
// The calls with a message take its MsgDef and are checked at compile time;
// asm_message and asm_fatal_args take the number and typed arguments.
void asm_message(int vector, MsgDef header, int number, std::span<const MsgArg> args);
[[noreturn]] void asm_fatal_args(AsmState &as, int number, std::span<const MsgArg> args);
template <class... A> [[noreturn]] void asm_fatal(AsmState &as, MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    asm_fatal_args(as, def.number, std::span<const MsgArg>(list, sizeof...(A)));
}
template <class... A> void asm_info(AsmState &as, MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    asm_message(as.vector, MSG_ASM_INFO_HDR, def.number, std::span<const MsgArg>(list, sizeof...(A)));
}
template <class... A> void asm_warning(AsmState &as, MsgChecked<A...> def, const A &...args)
{
    const MsgArg list[] = {MsgArg(args)..., MsgArg(0)};
    asm_message(as.vector, MSG_ASM_WARNING_HDR, def.number, std::span<const MsgArg>(list, sizeof...(A)));
}

// Reads a defaults file into as.jaf; the header's ranges are checked before
// any table is read and the default runs are applied as they are read.
// Returns 1 with status JAF_OK, or 0 with the failing JafStatus.
int read_jedec_defaults(AsmState &as, const std::string &path, int &status);

// Fuse n := value (nonzero = 1); a fuse outside 0..QF-1 is fatal (-116).
void fuse_set(AsmState &as, long fuse, int value, const char *what);
// Fuses first .. first+count-1 := value; a run outside the array is fatal.
void fuse_set_run(AsmState &as, long first, long count, int value, const char *what);
int fuse_get(const AsmState &as, long fuse);

// The option table from the message database (names 106, 115, 116; values
// 110 state 0, 109 state 1).
void asm_fill_options(AsmState &as);

// The state an option value gives (0 or 1), -1 when it names neither; the
// compilers' YES and NO count as the table's ON and OFF.
int asm_option_value(const AsmState &as, const std::string &value);

// Reads the assembler settings of a chip file's check list.
void asm_read_settings(AsmState &as, std::span<const int16_t> checklist);

// The JEDEC text, written through the JEDEC module's writer: header
// (design text, options, tag line, part note), a note line, the fuse field
// with C, ETX and the transmission checksum.
void asm_write_header(AsmState &as, const std::string &header_text, std::span<const RdfOption> options,
                      const std::string &part, bool regression);
void asm_apply_header_options(AsmState &as);
void asm_write_note(AsmState &as, const std::string &name, const std::string &where);
void asm_write_fuse_field(AsmState &as, int package_pins);

// Replaces `path` with the assembled text; false after a write error.
bool asm_commit(AsmState &as, const std::string &path);

// Assembles the fitted design of `fs` into <design>.jed. Returns 0 when the
// JEDEC file was written, 1 otherwise (the earlier file, if any, is kept).
int Assembler(FitterState &fs, int vector, int error_vector, const FitterOptions &options, int cfg_slot,
              const std::string &cfg_path, const std::string &design);
