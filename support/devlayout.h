// devlayout.h: the layouts of a device's files, one definition for their
// writers and their readers.
//
// A device's chip file (.chp) and its JEDEC defaults file (.jaf) are written
// by the builders in tools/ (mkchip, mkjaf) from one device description and
// read at run time by the chip-file reader, the fitter and the JEDEC
// assembler. A writer and a reader that spelled an offset, a limit or a
// check-list code each in its own words could disagree without a compiler
// noticing, and the result would be a wrong fuse map or a part refused at
// run time; so both sides, and the tests, take them from here. Every word of
// both files is 16 bits, little-endian.
//
// The chip file: a header of CHP_HEADER_BYTES, then its sections in the
// order chp_file_order gives: the pin map (names and decimal pin numbers,
// NUL-terminated), the allocation map, the check list, the pin-permission
// tables dit and mct (triples {pin, first, last} into ioa), ioa (device
// codes) and the device block of CHP_DEVICE_BLOCK_BYTES.
//
// The JEDEC defaults file: JAF_HEADER_WORDS header words (JafHeaderWord),
// then the sections whose sizes the header gives, in the order
// jaf_file_order gives (the assembler's reader and mkjaf both walk it).
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>

// ---- the chip file's header and sections -----------------------------------

inline constexpr int CHP_MAGIC = 206;
inline constexpr int CHP_HEADER_BYTES = 38;
inline constexpr int CHP_NAME_AT = 2;     // the device name, NUL-terminated
inline constexpr int CHP_NAME_BYTES = 20; // so at most 19 characters
inline constexpr int CHP_COUNTS_AT = 22;  // the seven count words, in ChipCounts' order
inline constexpr int CHP_COUNT_WORDS = 7;
inline constexpr int CHP_TOGGLE_FF_AT = 36; // flag byte: the device has toggle flip-flops
inline constexpr int CHP_SPARE_AT = 37;
static_assert(CHP_COUNTS_AT == CHP_NAME_AT + CHP_NAME_BYTES);
static_assert(CHP_TOGGLE_FF_AT == CHP_COUNTS_AT + 2 * CHP_COUNT_WORDS);
static_assert(CHP_HEADER_BYTES == CHP_SPARE_AT + 1);

// A section's size is a 16-bit count of its bytes (pin map) or words.
inline constexpr long CHP_MAX_SECTION = 32767;
// The assembler's room for the allocation map, in words.
inline constexpr long CHP_MAX_ALC_WORDS = 98;

// Section numbers, as the reader is asked for them (8: the header alone).
enum ChipSection : int {
    CHP_DEVICE_BLOCK = 1,
    CHP_IOA = 2,
    CHP_DIT = 3,
    CHP_MCT = 4,
    CHP_CHECKLIST = 5,
    CHP_PIN_MAP = 6,
    CHP_ALC_MAP = 7,
    CHP_HEADER = 8,
};

// The sections in the order they follow the header.
inline constexpr ChipSection chp_file_order[] = {CHP_PIN_MAP, CHP_ALC_MAP, CHP_CHECKLIST,   CHP_DIT,
                                                 CHP_MCT,     CHP_IOA,     CHP_DEVICE_BLOCK};

// ---- the device block (section 1) -----------------------------------------

inline constexpr int CHP_DEVICE_BLOCK_BYTES = 978;
// The per-pin tables hold pins 0 to DEV_MAX_PIN.
inline constexpr int DEV_MAX_PIN = 70;
inline constexpr int DEV_PIN_ENTRIES = DEV_MAX_PIN + 1;
// One word per control kind (CLOCK, CLEAR, PRESET, OE, ILE, SOP, FEEDBACK
// and one unused).
inline constexpr int DEV_CONTROL_WORDS = 8;
// The placement table: DEV_PLACE_CLASSES pairs {cell mask, pin mask}.
inline constexpr int DEV_PLACE_CLASSES = 14;
inline constexpr int DEV_PLACE_WORDS = 2 * DEV_PLACE_CLASSES;
// Quadrant records 0 (the global side) to DEV_MAX_QUADRANTS.
inline constexpr int DEV_MAX_QUADRANTS = 6;

// The quadrant placement of architecture 2 is written for one shape of
// device, which the device builder holds every such device to: four
// quadrants of ARCH2_QUAD_PLACES macrocell pins each and ARCH2_GLOBAL_INPUTS
// pins of the global input group (the device block's quadrant limits A and
// B).
inline constexpr int ARCH2_QUADRANTS = 4;
inline constexpr int ARCH2_GLOBAL_INPUTS = 16;
inline constexpr int ARCH2_QUAD_PLACES = 12;
inline constexpr int ARCH2_MACROCELLS = ARCH2_QUADRANTS * ARCH2_QUAD_PLACES;
static_assert(ARCH2_QUADRANTS <= DEV_MAX_QUADRANTS);

// Byte offsets of the device block's fields: the scalar words, the two
// tables of a word per control kind, the per-pin tables and the placement
// table. The architecture code is the low byte of its word.
enum DeviceBlockOffset : int {
    DEV_ARCH = 0,
    DEV_CLOCK_CELLS = 2, // cells one clock pin serves
    DEV_CLOCK_PINS = 4,
    DEV_MACROCELLS = 6,
    DEV_OUTPUT_PINS = 8,
    DEV_CLOCKS_FROM_OUTPUTS = 10,
    DEV_MAX_PTERMS = 12,  // most product terms of one cell
    DEV_HIGHEST_PIN = 14, // package pins and buried nodes
    DEV_PACKAGE_PINS = 16,
    DEV_SETUP_WORD = 18,
    DEV_QUADRANTS = 20, // quadrant records in use
    DEV_QUAD_LIMIT_A = 22,
    DEV_QUAD_LIMIT_B = 24,
    DEV_REPORT_COLUMNS = 26, // column mask of the report's cell tables
    DEV_DRAWING = 28,        // pin-out drawing: 0 dual in-line, 2 pin grid, other four-sided
    DEV_GRID_COLUMNS = 30,
    DEV_GRID_ROWS = 32,
    DEV_INPUT_CTL_PTERMS = 34, // control terms of an input-side cell
    DEV_CTL_PTERMS = 36,       // control terms of any other cell
    DEV_CONTROL_SIGNALS = 38,  // distinct signals per control kind (<0 none, 0 unlimited)
    // Polarity code of each control kind's line: 0 high, 1 either, 2 low.
    DEV_CONTROL_POLARITY = DEV_CONTROL_SIGNALS + 2 * DEV_CONTROL_WORDS,
    // The per-pin tables: the PinCap bits, the macrocell (entry 0 a base
    // added to it), the product terms of the pin's sum, the quadrant
    // (negative: none), the input group, the product terms of a control
    // equation.
    DEV_CAPABILITY = DEV_CONTROL_POLARITY + 2 * DEV_CONTROL_WORDS,
    DEV_NODE = DEV_CAPABILITY + 2 * DEV_PIN_ENTRIES,
    DEV_SOP = DEV_NODE + 2 * DEV_PIN_ENTRIES,
    DEV_QUADRANT = DEV_SOP + 2 * DEV_PIN_ENTRIES,
    DEV_GROUP = DEV_QUADRANT + 2 * DEV_PIN_ENTRIES,
    DEV_CTL = DEV_GROUP + 2 * DEV_PIN_ENTRIES,
    DEV_PLACE = DEV_CTL + 2 * DEV_PIN_ENTRIES, // the placement table
};
static_assert(DEV_CONTROL_SIGNALS == DEV_CTL_PTERMS + 2);
static_assert(DEV_PLACE + 2 * DEV_PLACE_WORDS == CHP_DEVICE_BLOCK_BYTES);

// The byte offset of pin `pin`'s entry in the per-pin table at `table`.
constexpr int dev_pin_offset(int table, int pin)
{
    assert(pin >= 0 && pin <= DEV_MAX_PIN);
    return table + 2 * pin;
}

// Pin capability bits (DEV_CAPABILITY).
enum PinCap : uint16_t {
    CAP_MACROCELL = 0x0001, // served by a macrocell: can drive an output
    CAP_OUTPUT = 0x0002,
    CAP_INPUT = 0x0004,
    CAP_PAD = 0x0008,   // the pad is free
    CAP_CLOCK = 0x0010, // clock pin
    CAP_BURIED = 0x0020,
    CAP_INREQ = 0x0040,
    CAP_VCC = 0x0080,
    CAP_GND = 0x0100,
    CAP_NC = 0x0200,       // no connection
    CAP_INPATH = 0x0400,   // the pin's input path
    CAP_FITTED = 0x0800,   // tested by the after-fit resource check
    CAP_CONSTCLK = 0x1000, // an INP net here gets a constant clock
    CAP_ILE = 0x2000,      // latch-enable pin of its quadrant
    CAP_GLOBAL = 0x4000,   // with CLOCK and ILE: a global control pin
    CAP_ENABLE = 0x8000,   // the dedicated output-enable pin: it enables the
                           // macrocells without a control term (ctl 0) and is
                           // no input of the array
};

// ---- the check list (section 5) -------------------------------------------

// A sequence of entries {code, count, count data words}, ended by the word
// CHECK_END or by the end of the section; CHECK_FILLER is a single word
// without a count. A code not named here is passed over by its count.
enum CheckCode : int {
    CHECK_END = -1,
    CHECK_ASYNC_INPUTS = 0,    // latched and registered inputs without a pin clock go asynchronous
    CHECK_RULE_FLAGS = 1,      // the rule flags F1..F6 (and a seventh word)
    CHECK_COMMON_SIGNALS = 2,  // the common-signal flags C1..C4 (and a fifth word)
    CHECK_KIND_LIST = 3,       // the cell kinds that the placement lists apart
    CHECK_CODE4 = 4,           // a flag for the placement, no data read
    CHECK_INPUT_REGISTERS = 5, // R1, R2: an input register takes no CLEAR, no PRESET
    CHECK_JEDEC_WORD = 7,      // the JEDEC device word, then as CHECK_PIN_LIST
    CHECK_FUSE_SETTINGS = 9,   // the assembler's fuse sense, inversion, row defaults, complement
    CHECK_PIN_LIST = 10,       // the pin list's word and the default options
    CHECK_MC_BITS = 11,        // a fuse per macrocell: slot, value, the fuses
    CHECK_PRELOAD = 12,        // the preload mode and the pin list's count
    CHECK_ENABLE_ROW = 13,     // terms a pin-enabled register takes from its enable row
    CHECK_FILLER = 99,
};

// The data words that the reader of a code takes, whatever the entry's
// count says (the count itself for a code that names no number).
int check_data_words(int code, int count);
// Whether an entry of `code` must have exactly check_data_words data words;
// the others may have more.
bool check_count_exact(int code);

// One entry of a check list as the walker hands it out: its code, the
// index of its code word, its count as stored, and the words its reader
// takes (check_data_words, all within the list).
struct CheckEntry {
    int code = 0;
    std::size_t at = 0;
    int count = -1; // -1: the list ends before the count word
    std::span<const int16_t> data;
};

// Calls fn for each entry of `list` in order, up to the end word or the end
// of the list, passing over the fillers. An entry whose count is missing or
// negative, or whose words run past the end of the list, ends the walk:
// fn is not called for it, it is given in *cut when cut is not null, and
// the walk returns false. True when the list is whole.
bool walk_check_list(std::span<const int16_t> list, const std::function<void(const CheckEntry &)> &fn,
                     CheckEntry *cut = nullptr);

// ---- the JEDEC defaults file ----------------------------------------------

// Header words, by index.
enum JafHeaderWord : int {
    JAF_ID = 0,            // JAF_ID_WORD
    JAF_REVISION = 1,      // JAF_REVISION_WORD
    JAF_LINE = 4,          // fuses per L line and per product row; MISER list bytes
    JAF_PINS = 5,          // entries of the pin table (pins 1..)
    JAF_INPUT_PINS = 6,    // pins of the input architecture table
    JAF_INPUT_CODES = 7,   // input codes 0..h7-1
    JAF_MACROCELLS = 8,    // macrocells 1..h8
    JAF_MC_CODES = 9,      // highest macrocell code offset (codes 100..100+h9)
    JAF_ROWS = 10,         // product rows per macrocell group
    JAF_CONTROL_ROWS = 11, // control rows 1..h11
    JAF_CONTROL_ENTRIES = 12,
    JAF_POOL_LAST = 13, // last word index of the fuse-list pool
    JAF_FUSES = 14,     // QF
    JAF_STEERING = 15,
    JAF_CONTROL_ZERO = 16, // > 0: the control tables' row 0 follows
    JAF_CLOCK_IN_OE = 17,  // 1: a CLOCK term uses the OE term's row
    JAF_RUNS = 18,
    JAF_TURBO = 19,
    JAF_MISER = 20, // MISER bits per input
    JAF_HEADER_WORDS = 21,
};
inline constexpr long JAF_ID_WORD = 206;
inline constexpr long JAF_REVISION_WORD = 1;

// The largest value of each header word that the assembler takes.
inline constexpr long JAF_MAX_LINE = 159;
inline constexpr long JAF_MAX_PINS = 69;
inline constexpr long JAF_MAX_INPUT_CODES = 23;
inline constexpr long JAF_MAX_MACROCELLS = 49;
inline constexpr long JAF_MAX_MC_CODES = 66;
inline constexpr long JAF_MAX_ROWS = 17;
inline constexpr long JAF_MAX_CONTROL_ROWS = 13;
inline constexpr long JAF_MAX_CONTROL_ENTRIES = 69;
inline constexpr long JAF_MAX_POOL_LAST = 1039;
inline constexpr long JAF_MAX_FUSES = 60000;
inline constexpr long JAF_MAX_STEERING = 2;

// The index of the first header word outside the range the assembler
// takes (each word at least 0 and at most its limit, the line width and
// the fuse count at least 1, control row 0 not longer than the control
// rows, the TURBO bits within the fuses); -1 when every word is in range.
int jaf_header_fault(const uint16_t h[JAF_HEADER_WORDS]);

// The sections of the file after the header. Sizes in header words (hN is
// header word N); a row table holds, per row, entries of two words (three
// for the macrocell architecture table).
enum JafSection : int {
    JAF_CONTROL_MAP,              // h11 rows of h8 words: each macrocell's entry of each control row
    JAF_PIN_TABLE,                // h5 words: each pin's macrocell (-2 VCC, -1 GND, 0 none)
    JAF_INPUT_CODE_MAP,           // h7 words
    JAF_MISER_LIST,               // h4 / 2 words, only when h20 is not 0
    JAF_POOL,                     // h13 + 1 words: the fuse and column lists
    JAF_DEFAULT_RUNS,             // h18 pairs {count, value}: the fuses' defaults from fuse 0 on
    JAF_PRODUCT_ROW_TABLE,        // h8 rows of W entries {defaulted, first fuse}
    JAF_CONTROL_ROW_TABLE,        // h11 rows of h12 entries {defaulted, first fuse}
    JAF_INPUT_ARCH_TABLE,         // h6 rows of h7 entries {base, list}
    JAF_PIN_COLUMN_TABLE,         // h8 rows of W entries {column base, list}
    JAF_PIN_CONTROL_COLUMN_TABLE, // h11 rows of h12 entries {column base, list}
    JAF_MC_ARCH_TABLE,            // h8 rows of h9 + 1 entries {base, first list, second list}
    JAF_MC_COLUMN_TABLE,          // h8 rows of W entries {column base, list}
    JAF_MC_CONTROL_COLUMN_TABLE,  // h11 rows of h12 entries {column base, list}
    // Only when h16 is above 0: row 0 of the control-row table, of the pin
    // and of the macrocell control-column tables, h12 entries each.
    JAF_CONTROL_ROW_ZERO,
    JAF_STEERING_TABLE, // only when h15 is above 0: h8 rows of 4 words
};
// W, the entries of a product-row row, is h10, or h10 x h15 with steering.

// The sections in the order they follow the header.
inline constexpr JafSection jaf_file_order[] = {
    JAF_CONTROL_MAP,       JAF_PIN_TABLE,         JAF_INPUT_CODE_MAP,   JAF_MISER_LIST,
    JAF_POOL,              JAF_DEFAULT_RUNS,      JAF_PRODUCT_ROW_TABLE, JAF_CONTROL_ROW_TABLE,
    JAF_INPUT_ARCH_TABLE,  JAF_PIN_COLUMN_TABLE,  JAF_PIN_CONTROL_COLUMN_TABLE,
    JAF_MC_ARCH_TABLE,     JAF_MC_COLUMN_TABLE,   JAF_MC_CONTROL_COLUMN_TABLE,
    JAF_CONTROL_ROW_ZERO,  JAF_STEERING_TABLE,
};
static_assert(std::size(jaf_file_order) == JAF_STEERING_TABLE + 1);

// A row, column or fuse that does not exist: an out-of-range fuse for
// whoever uses it, never a fuse of another row.
inline constexpr long JAF_NO_FUSE = 0xFFFF;
// Macrocell codes count from JAF_MC_CODE_BASE in the architecture table;
// JAF_MC_INPUT_CODE is a macrocell's setting when its pin is an input.
inline constexpr int JAF_MC_CODE_BASE = 100;
inline constexpr int JAF_MC_INPUT_CODE = 120;
// The control kinds of the control tables, rows 1 to JAF_CONTROL_KINDS.
enum JafControlKind : int { JAF_CLEAR = 1, JAF_PRESET = 2, JAF_OE = 3, JAF_CLOCK = 4 };
inline constexpr int JAF_CONTROL_KINDS = JAF_CLOCK;
