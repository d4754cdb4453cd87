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
