// ddb2rdf.h: the fitter's tables of the design, and the cell-kind table.
//
// ddb2rdf turns the loaded design database into the fitter's design form:
// a table of nets (one per netlist of the design, after the two supply nets)
// and one product-term table `ptab` holding every equation as a two-level
// sum of products over net numbers. It also collects the part name, the
// header text and the design's options. The cell-kind table here is the
// fixed table of the 87 macrocell and input kinds every fitter phase reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "support/msgdef.h"

struct FitterState;

// Slots of a net's equations.
enum NetSlot : int {
    SLOT_PIN = 0,      // pin text only
    SLOT_FEEDBACK = 1, // the name equations refer to the net by
    SLOT_SOP = 2,      // first product-term group ("rin1")
    SLOT_SOP2 = 3,     // second group ("rin2")
    SLOT_CLOCK = 4,    // CLOCK, and ILE for input latches
    SLOT_CLEAR = 5,
    SLOT_PRESET = 6,
    SLOT_OE = 7,
    SLOT_SOP3 = 8, // third and fourth product-term groups
    SLOT_SOP4 = 9,
    NET_SLOTS = 10,
};

// Control kinds, in this order; control_slot() gives the slot of each.
enum ControlKind : int {
    CTL_CLOCK = 0,
    CTL_CLEAR = 1,
    CTL_PRESET = 2,
    CTL_OE = 3,
    CTL_ILE = 4,
    CTL_SOP = 5,
    CTL_FEEDBACK = 6,
    CONTROL_KINDS = 7,
};
int control_slot(int kind);
const char *control_name(int kind); // "CLOCK" ... "FEEDBACK"

// Equation words of the fixed sums.
inline constexpr int16_t EQ_NONE = 0;
inline constexpr int16_t EQ_TRUE = 3;
inline constexpr int16_t EQ_FALSE = 7;

// Net numbers of the supply nets, and the first of the design's own nets.
inline constexpr int NET_VCC = 1;
inline constexpr int NET_GND = 2;
inline constexpr int NET_FIRST = 3;

// One net. The net table is indexed by net number: 0 unused, 1 Vcc, 2 GND,
// NET_FIRST..N the design's nets.
struct NetRecord {
    int16_t pin = 0;                  // 0 = none; from the design, changed by placement
    int16_t macrocell = 0;            // 0 = none; set by placement
    int16_t kind = 0;                 // row of the cell-kind table
    std::string name;                 // the net's output signal name
    std::string feedback;             // the name equations refer to this net by ("" = none)
    int16_t equation[NET_SLOTS] = {}; // 0 none, 3 true, 7 false, else a ptab sum (negative: complemented)
    int16_t pterms[NET_SLOTS] = {};   // product-term count of each slot's sum
    std::string slot_name[NET_SLOTS]; // the signal each slot was built from; slot 0 the pin text
    bool has_slot_name[NET_SLOTS] = {};
};

// One design option, in design order.
struct RdfOption {
    std::string name;
    std::string value;
};

// Flag bits of a cell kind.
enum CellKindFlag : uint16_t {
    CK_FEEDBACK = 0x0001, // feeds back into the array
    CK_OUTPUT = 0x0002,   // drives an output pin
    CK_INPUT = 0x0004,    // inputs, buffers, VCC, GND
    CK_LATCH = 0x0008,
    CK_REGISTER = 0x0010,
    CK_TOGGLE = 0x0020,
    CK_JKSR = 0x0040,
    CK_CLOCKSEL = 0x0080, // clock-selection kind
    CK_SYNC = 0x0100,     // synchronous (global clock)
    CK_BUFFER = 0x0200,   // dedicated input buffer
    CK_PINFBK = 0x0800,   // pin feedback
    CK_CLKSEL_A = 0x1000,
    CK_CLKSEL_B = 0x2000,
    CK_ASYNC = 0x4000, // product-term clock
    CK_CORF = 0x8000,  // registered feedback of a combinatorial output
    // A flip-flop of any kind: D, toggle, J-K or S-R.
    CK_FLIP_FLOP = CK_REGISTER | CK_TOGGLE | CK_JKSR,
    // A cell that stores its value: a flip-flop or a latch.
    CK_STORAGE = CK_LATCH | CK_FLIP_FLOP,
};

// One row of the cell-kind table.
struct CellKindDef {
    const char *name;
    int16_t code; // device code (rule check, assembler)
    int16_t alt;  // pin-feedback variant, 0 = none
    uint16_t flags;
    int16_t heading; // message number of the report's heading
};

inline constexpr int CELL_KINDS = 87;
// Kind numbers the phases name.
enum : int16_t {
    KIND_INP = 0,
    KIND_CLKB = 1,
    KIND_OENB = 2,
    KIND_LINB = 3,
    KIND_LINP = 4,
    KIND_RINP = 6,
    KIND_VCC = 8,
    KIND_GND = 9,
    KIND_CKR = 12,
    KIND_NOCF = 38,
    KIND_NOSFAD = 50,
    KIND_NOLF = 85,
    KIND_NOLFA = 86,
};

const CellKindDef &cell_kind(int kind); // row 0 for a kind outside the table
int cell_kind_of(const std::string &name);
uint16_t cell_kind_flags(int kind);

// The product-term table's fixed head: words 0..8.
inline constexpr int PTAB_FIXED = 9;
// The largest ptab: indices are 16-bit words.
inline constexpr long PTAB_MAX_WORDS = 32767;

// Messages of the conversion.
inline constexpr MsgDef MSG_FIT_NO_ROOT{-4501, "s"};      // table word
inline constexpr MsgDef MSG_FIT_NO_TABLE{-4502, "s"};     // table word
inline constexpr MsgDef MSG_FIT_NO_NET_MEMORY{-205, "s"}; // table word
inline constexpr MsgDef MSG_FIT_NO_KIND{-328, "ss"};      // primitive, net
inline constexpr MsgDef MSG_FIT_NO_SOURCE{-329, "sss"};   // control kind, output, primitive
inline constexpr MsgDef MSG_FIT_JK_EMPTY{-201, "ss"};     // output, control
inline constexpr MsgDef MSG_FIT_JK_BOTH{-202, "ss"};      // both argument names
inline constexpr MsgDef MSG_FIT_BAD_EQUATION{-204, "s"};  // source node
inline constexpr MsgDef MSG_FIT_UNDEFINED{-206, "ss"};    // literal, equation node
inline constexpr MsgDef MSG_FIT_NOT_TWO_LEVEL{-211, "s"}; // source node

// Converts the design under `root` into the net table and ptab of `fs`,
// with `ptab_extra` spare words. Returns 0, or 1 when a net failed (every
// failure reported); fatal faults return through fit_fatal.
int ddb2rdf(FitterState &fs, DdbObject *root, int ptab_extra);

// Number of products of the sum at `eq` (0 for 0).
int count_products(const FitterState &fs, int eq);
