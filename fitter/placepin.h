// placepin.h: pin placement.
//
// Placement puts every cell on a device pin whose capabilities fit it.
// placepin searches the pins for architectures 0, 2 and 4; place_arch04 is
// the placer of architectures 0 and 4 (most product terms first on 4).
// reset_placement clears a pass's state, mark_control_sources finds the net
// that drives each cell's clock, OE and latch enable, commit_placement turns
// a placement into pin usage and writes pins and macrocells into the nets,
// and pin_feedback_variants turns cells whose feedback must come through
// their pin into the pin-feedback kinds.
#pragma once
#include <cstdint>
#include <string>

#include "support/msgdef.h"

struct FitterState;

inline constexpr MsgDef MSG_FIT_ASSIGNED{307, "sd"}; // name, pin (verbose)
inline constexpr MsgDef MSG_FIT_PLACE_FIXED{363, ""};
inline constexpr MsgDef MSG_FIT_PLACE_CLOCKED{364, ""};
inline constexpr MsgDef MSG_FIT_PLACE_MACROCELLS{365, ""};
inline constexpr MsgDef MSG_FIT_PLACE_CLOCKS{366, ""};
inline constexpr MsgDef MSG_FIT_PLACE_LISTED{368, ""};
inline constexpr MsgDef MSG_FIT_KIND_CHANGE{-349, "sss"}; // net, old description, new description

inline constexpr MsgDef MSG_FIT_SPLIT_PRODUCT{308, "d"}; // product index (verbose)
inline constexpr MsgDef MSG_FIT_SPLIT_LEFT{-315, "s"};   // net

struct FitterOptions;

// The bits of a placement class's cell mask (the first word of each pair of
// the device block's placement table): which cells the class places. Its
// pin mask holds the capability bits the class's cells ask of a pin.
enum PlaceClassBit : uint16_t {
    CLASS_NOT_INPUT = 0x0001,
    CLASS_GLOBAL = 0x0002,
    CLASS_LOCAL = 0x0004, // a cell of its quadrant, not global
    CLASS_NOT_BURIED = 0x0008,
    CLASS_CLOCK = 0x0010, // a cell that drives a clock
    CLASS_BURIED = 0x0020,
    CLASS_INPUT = 0x0040,
    CLASS_VCC = 0x0080, // the whole mask: the VCC net alone
    CLASS_GND = 0x0100, // the whole mask: the GND net alone
    // Architecture 3 only:
    CLASS_STORAGE_INPUT = 0x1000, // an input register or latch
    CLASS_ILE = 0x2000,           // a cell that drives a latch enable
    CLASS_OE = 0x4000,            // a cell that drives an output enable
};

// The result of a pass of the architecture-3 placer (and of the allocator
// within it): the cells fit; no further pass can help, so the driver goes on
// with free placement; or this pass failed and another may fit.
enum PlaceResult : int {
    PLACE_FITTED = 0,
    PLACE_STOP = 3,
    PLACE_PASS_FAILED = 9,
};

int placepin(FitterState &fs, int net, uint16_t mask, int quadrant);
// The pin search of architecture 3; a nonzero pin is taken without search.
int plaF12pin(FitterState &fs, int net, uint16_t mask, int quadrant, int pin);
// The placer of architecture 3: a PlaceResult.
// The check list's kind list and code 4 come from fs.rules.
int place_arch3(FitterState &fs, int free, int &reason, int code, const FitterOptions &opt);
// Splits sum `eq` of a cell over the product-term groups it received,
// at most `groups` products a group.
void split_sop(FitterState &fs, int net, int eq, int groups, int &reason);
void set_input_clocks(FitterState &fs);
// The pins of architecture 2 after the quadrant steps.
void place_user_pins(FitterState &fs);
void reset_placement(FitterState &fs, int full);
int place_arch04(FitterState &fs, int term_passes);
void commit_placement(FitterState &fs, const std::string &part, int code, int reset);
void mark_control_sources(FitterState &fs, int kind);
void pin_feedback_variants(FitterState &fs, int vector);
// Whether cell `net` reaches the cells it feeds through its pin: a
// pin-feedback kind, or (with the check list's kind list, fs.rules) a
// global cell on its own pin that pin_feedback_variants turns into its
// pin-feedback variant. Only an output that is always enabled can: its pin
// then always carries its value.
bool feeds_back_by_pin(const FitterState &fs, int net);
int pin_of_macrocell(const FitterState &fs, int macrocell);
void trace_mask(const FitterState &fs, uint16_t mask);
void trace_cells(const FitterState &fs, int from, int to);
