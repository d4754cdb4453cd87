// pchkp.h: the device setup and the device rule check.
//
// Everything the fitter knows about the target device comes from the part's
// chip file: the device block with the device's capacities and per-pin
// tables, the pin names, the allocation map, the check list of device rules
// and the pin-permission tables dit, mct and ioa. device_setup loads them
// once and copies what placement may change into working arrays on every
// pass; pchkp checks the design against the device rules once before
// placement, pchkp_fitted after each placement. The small equation
// predicates, kind conversions and pin-name lookups here are shared by the
// resource checker, the placers and the output phases.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/chipfile.h"
#include "support/msgdef.h"

struct FitterState;

// Whole capability words the resource check counts apart.
inline constexpr uint16_t CAP_DEDICATED_A = 0x042F;
inline constexpr uint16_t CAP_DEDICATED_B = 0x0823;
// The whole capability word of a pin that is a clock pin and nothing else:
// its signal reaches no column of the array, so it cannot become a
// product-term clock.
inline constexpr uint16_t CAP_CLOCK_ONLY = CAP_CLOCK | CAP_PAD;

// The device block (chip-file section 1), field by field; the fields'
// offsets and meanings are those of the layout (DeviceBlockOffset).
struct DeviceBlock {
    uint8_t arch = 0; // architecture code 0, 2, 3 or 4
    int16_t clock_cells = 0;
    int16_t clock_pins = 0;
    int16_t macrocells = 0;
    int16_t output_pins = 0;
    int16_t clocks_from_outputs = 0;
    int16_t max_pterms = 0;
    int16_t highest_pin = 0;
    int16_t package_pins = 0;
    int16_t setup_word = 0;
    int16_t quadrants = 0;
    int16_t quad_limit_a = 0;
    int16_t quad_limit_b = 0;
    int16_t report_columns = 0;
    int16_t drawing = 0;
    int16_t grid_columns = 0;
    int16_t grid_rows = 0;
    int16_t input_ctl_pterms = 0;
    int16_t ctl_pterms = 0;
    int16_t control_signals[DEV_CONTROL_WORDS] = {};
    int16_t control_polarity[DEV_CONTROL_WORDS] = {};
    uint16_t capability[DEV_PIN_ENTRIES] = {};
    int16_t node[DEV_PIN_ENTRIES] = {};
    int16_t sop[DEV_PIN_ENTRIES] = {};
    int16_t quadrant[DEV_PIN_ENTRIES] = {};
    int16_t group[DEV_PIN_ENTRIES] = {};
    int16_t ctl[DEV_PIN_ENTRIES] = {};
    int16_t place[DEV_PLACE_WORDS] = {}; // DEV_PLACE_CLASSES pairs {cell mask, pin mask}

    bool operator==(const DeviceBlock &) const = default;
};

// Decodes the bytes of a device block; false when `bytes` is short.
bool decode_device_block(const std::vector<uint8_t> &bytes, DeviceBlock &out);

// The common-signal rules C1..C4, by their index in DeviceRuleFlags::C: the
// registered cells share one signal of that control.
enum CommonRule : int {
    COMMON_CLOCK = 1,
    COMMON_CLEAR = 2,
    COMMON_PRESET = 3,
    COMMON_OE = 4,
};

// Device rule flags and the words the check list sets; reset only by the
// program's start.
struct DeviceRuleFlags {
    uint8_t F[7] = {}; // F1..F6 at 1..6, as the check list gives them
    uint8_t C[5] = {}; // C1..C4 at 1..4 (CommonRule)
    uint8_t R1 = 0, R2 = 0;
    uint8_t kind_list = 0; // the check list names kinds (code 3): placement lists them apart
    // Code 4: an input is not committed to a pin whose cell takes the pin's
    // input path.
    uint8_t code4 = 0;
    int16_t pin_list_word = 0;
    int16_t jedec_device_word = 0;
    int16_t preload_mode = 1;
    int16_t preload_count = 1;
    // Code 13: the product terms that a register enabled by the enable pin
    // takes from its macrocell's enable row, which only a combinatorial
    // cell of the macrocell uses (0: the device lends none).
    int16_t enable_row_terms = 0;

    // F1, F2: a register or latch takes no CLEAR, no PRESET.
    bool storage_no_clear() const { return F[1] != 0; }
    bool storage_no_preset() const { return F[2] != 0; }
    // F3: every output is always enabled.
    bool oe_always_on() const { return F[3] != 0; }
    // F4, the OE/clock rule: the clock and the output enable share the
    // product term, so an output with an enable takes only a pin clock, and
    // a product-term clock leaves the output always enabled.
    bool oe_clock_shared() const { return F[4] != 0; }
    // F5: a clock pin feeds only clocks.
    bool clock_pin_clock_only() const { return F[5] != 0; }
    // F6: an input on a clock pin becomes a clock input (CKR).
    bool clock_pin_input_ckr() const { return F[6] != 0; }
    // C1..C4: the registered cells share one signal of the control.
    bool common(CommonRule rule) const { return C[rule] != 0; }
    // R1, R2: an input register takes no CLEAR, no PRESET.
    bool input_reg_no_clear() const { return R1 != 0; }
    bool input_reg_no_preset() const { return R2 != 0; }
};

// The pin-permission tables dit, mct and ioa: which device codes each pin
// may carry.
struct PinTables {
    int highest_pin = 0;
    std::vector<int16_t> dit, mct, ioa;
};

// The device as the fitter holds it: the loaded chip file and the working
// copies that placement changes.
struct DeviceState {
    bool loaded = false;
    std::string chip;
    ChipCounts counts{};
    DeviceBlock block;
    std::vector<PinMapEntry> pin_map;
    std::vector<int16_t> alc_map; // the section's words
    int alc_pairs = 0;
    uint16_t work_cap[DEV_PIN_ENTRIES] = {};
    int16_t work_sop[DEV_PIN_ENTRIES] = {};
    // The permission tables, kept from the rule check for placement; empty
    // tables let every pin carry every kind.
    PinTables kinds;
};

// Control usage bits and the line-code table, row k for control kind k.
struct ControlCodeDef {
    uint8_t pattern;
    uint8_t position;
    uint8_t usage;
};
extern const ControlCodeDef control_codes[7];

// Messages of the device setup and the rule check.
inline constexpr MsgDef MSG_FIT_SETUP{314, "sd"};         // part, stage
inline constexpr MsgDef MSG_FIT_NO_PART_CODE{-301, "s"};  // part name
inline constexpr MsgDef MSG_FIT_CHIP_READ{305, "s"};      // status text (also the generic line)
inline constexpr MsgDef MSG_FIT_CHECK_COUNT{-312, "d"};   // check-list code
inline constexpr MsgDef MSG_FIT_PIN_ABOVE{-302, "sss"};   // pin name, signal, part
inline constexpr MsgDef MSG_FIT_NO_CODE{-303, "ssss"};    // kind description, signal, kind, part
inline constexpr MsgDef MSG_FIT_NO_LATCHES{-413, "sss"};  // kind description, signal, part
inline constexpr MsgDef MSG_FIT_KIND_ON_PIN{-305, "sss"}; // kind description, signal, pin name
inline constexpr MsgDef MSG_FIT_CLOCK_PIN{-306, "sss"};   // part, signal, pin name
inline constexpr MsgDef MSG_FIT_NO_CLOCK{-307, "s"};      // signal
inline constexpr MsgDef MSG_FIT_OE_CLOCK{-308, "s"};      // signal
inline constexpr MsgDef MSG_FIT_OE_ALWAYS{-309, "sss"};   // control, kind description, signal
inline constexpr MsgDef MSG_FIT_NO_CLRPRE{-310, "sss"};   // control, kind description, signal
inline constexpr MsgDef MSG_FIT_COMMON{-324, "ssss"};     // control, signal, its signal, the first
inline constexpr MsgDef MSG_FIT_CONST_CLOCK{-341, "sss"}; // signal, its clock, control
inline constexpr MsgDef MSG_FIT_BAD_DEVICE{-304, "ssdd"}; // chip, table word, entry, value
inline constexpr MsgDef MSG_FIT_PIN_ENABLE{-411, "ssss"};  // kind description, signal, part, pin name
inline constexpr MsgDef MSG_FIT_ALWAYS_ON{-412, "sss"};    // kind description, signal, part
inline constexpr MsgDef MSG_FIT_HELD_INVERTED{-367, "ss"}; // kind description, signal
inline constexpr MsgDef MSG_FIT_REGISTER_ENABLE{-348, "ssss"}; // kind description, signal, part, pin name
// The assembler's option names and values, which check-list code 10 sets.
inline constexpr MsgDef MSG_OPT_TURBO{106, ""};
inline constexpr MsgDef MSG_OPT_SECURITY{115, ""};
inline constexpr MsgDef MSG_OPT_MISER{116, ""};
inline constexpr MsgDef MSG_OPT_ON{109, ""};
inline constexpr MsgDef MSG_OPT_OFF{110, ""};

// Loads the chip file of `part` on the first call and sets the working
// copies on every call. Does not return on failure (fit_fatal).
void device_setup(FitterState &fs, const std::string &part, int stage);

// Reads the chip file `chip` (counts, device block, pin map, allocation map)
// and refuses a device whose tables the fitter cannot index (fatal).
void load_chip(FitterState &fs, const std::string &chip);

// The device rule check before placement: applies the chip's check list to
// fs.rules and checks the design against the device; 1 when it keeps every
// rule.
int pchkp(FitterState &fs, const std::string &chip);
int pchkp_fitted(FitterState &fs, const std::string &part);
// Refuses an input on the part's dedicated enable pin (pin 11 of a PAL16R8,
// which reaches no column of the array) when it feeds the array; returns ok.
int check_off_array_inputs(FitterState &fs);
// Whether net i is a register on a pin whose macrocell has an enable term
// (ctl above 0) for its combinatorial cells, on a part whose dedicated
// enable pin drives the registers (the GAL16V8 and GAL20V8 in registered
// mode): the pin enables it, and no row of the array does.
bool register_enabled_by_pin(const FitterState &fs, int i);
// The same for a cell of kind `kind` on pin `pin`.
bool register_enabled_on_pin(const FitterState &fs, int pin, int kind);
// The product terms that a cell of kind `kind` on pin `pin` takes into its
// sum beyond the pin's SOP capacity: the rows of its macrocell's enable
// term, which the device lends (check-list code 13) to a register that the
// enable pin enables (the GAL16V8 and GAL20V8 in registered mode give such
// a register all eight rows). 0 for every other cell.
int enable_row_terms(const FitterState &fs, int pin, int kind);
// The working SOP capacity of pin `pin` for a cell of kind `kind`.
int sop_room(const FitterState &fs, int pin, int kind);
// Refuses such a register whose enable is not the complement of the input
// on the enable pin; returns ok.
int check_register_enables(FitterState &fs);
// The rules of the flags F1..F4, C1..C4, R1, R2 over every net (after the
// check list and the pin kinds); 1 when every net keeps them.
int check_device_rules(FitterState &fs);
// True when net i is a register or latch that holds its sum (a D cell, or a
// J-K or S-R cell in its D form) and uses its reset or preset: its stored
// level is then what the reset and preset set, so the sum must keep the
// polarity of the net's pin.
bool holds_reset_level(const FitterState &fs, int i);
// Refuses a register of holds_reset_level whose sum stands in the other
// polarity than its pin declares (the flip-flop would hold the complement,
// and the reset would bring the pin to the opposite level); returns ok.
int check_held_polarity(FitterState &fs);
// Applies the check list `words` to fs.rules (and the listed kinds to the
// cells). An entry of a fixed count with another count is reported and
// passed over; a list cut short is fatal.
void apply_checklist(FitterState &fs, const std::vector<int16_t> &words);
void load_pin_tables(FitterState &fs, const std::string &chip, PinTables &t);
int check_pin_kinds(FitterState &fs, const PinTables &t);
// Whether the permission tables let pin `pin` carry a cell of kind `kind`:
// the pin's dit run (or its mct run) holds the kind's device code, or the
// device gives the pin no run. Placement asks it, so that a free placement
// never chooses a pin that the rule check would refuse.
bool pin_carries(const FitterState &fs, int pin, int kind);
// A macrocell pin without a control term (ctl 0): its output is enabled by
// the device's enable pin (CAP_ENABLE), or always when the device has none.
bool enabled_by_pin(const FitterState &fs, int pin);
// The device's dedicated enable pin, 0 when it has none.
int device_enable_pin(const FitterState &fs);
// The pin that enables the part's registers (pin 11 of a PAL16R4 or of a
// GAL16V8 in registered mode), 0 when it has none. It follows from the part
// code, as the compiler's default enable does: the device data mark only the
// registered PALs' pin (CAP_ENABLE, which enables the pins without a control
// term), not the GAL chips' in registered mode, whose pins all have an
// enable term for their combinatorial cells; marked, that pin would be kept
// from every free placement, the enable's input among them. Where the device
// data mark a pin, it is this one.
int register_enable_pin(const FitterState &fs);
// The registered PALs enable their registers only by the enable pin held
// low: every output cell on a pin without a control term (or, before
// placement, of a kind that only such pins carry) must have that enable,
// the complement of the enable pin's input. `fitted`: the cells are placed,
// and the enable's input must sit on the enable pin. Returns ok.
int check_pin_enables(FitterState &fs, bool fitted);
void make_async_inputs(FitterState &fs);

// Equation predicates.
int equation_kind(const FitterState &fs, int eq);
int equation_net(const FitterState &fs, int eq);
int is_single_literal(const FitterState &fs, int eq, int net);
int classify_equation(const FitterState &fs, int eq);

// Kind conversions.
int make_async_cell(FitterState &fs, int net);
void mark_control_users(FitterState &fs, int eq, int kind);

// Names.
const char *kind_description(uint16_t flags);
std::string pin_name(const FitterState &fs, int pin);
int package_pin(const FitterState &fs, int position);
int pin_of_name(const FitterState &fs, const std::string &text);
int pin_of_text(const FitterState &fs, const std::string &text);
