// pincell.h: the cell table, the fan-in matrix, pin validation and the
// back-annotation of the fitted pins.
//
// Beside the net table the fitter keeps one placement record per net, the
// pincell table, refilled from the nets before every placement pass. The
// fan-in matrix CLD says which nets feed which control and SOP equations;
// on architecture 2 it also gives every cell its lists of inputs and of the
// cells it feeds. Pin validation checks the user's pin assignments against
// the device before each pass; after the fit annotate_outputs writes the
// fitted pins into the design database ("@NOUTPUT").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "support/msgdef.h"

struct FitterState;
struct FitterOptions;

inline constexpr int CELL_QUADS = 7;

// One placement record; the table is indexed by net number 0..N.
struct PinCell {
    int next = -1, prev = -1; // list of the cells that are not dedicated buffers; cell 0 heads it
    int16_t net = 0;
    int16_t donor = 0; // the net whose input group the cell took
    int16_t pin = 0;   // current pin, 0 = none
    int16_t macrocell = 0;
    int16_t user_pin = 0; // as the design assigned it (0 with free placement)
    int16_t quadrant = -1;
    int16_t group = -1; // the pin's input group
    int16_t sop_terms = 0;
    int16_t up_borrow = 0, low_borrow = 0; // terms borrowed by the steering allocator
    int16_t group_flags = 0;               // the allocator's groups ("alloc" attribute)
    int16_t home_quadrant = -1;
    int16_t tentative_quadrant = -1;
    std::string name;
    int16_t sop_signal = 0; // pseudo-signal of the SOP control
    int16_t fbk_signal = 0; // pseudo-signal of the FEEDBACK control
    int16_t key = 0;        // scratch count and sort key
    uint16_t flags = 0;     // the kind's flags, changed by kind conversions
    uint16_t placed = 0;    // capability bits taken on the pin; 0 = not placed
    uint32_t line_mask = 0, line_conflict = 0;
    uint8_t input = 0; // input-side: the kind has any of 0x84
    uint16_t mark = 0;
    uint8_t global = 0;
    uint8_t local = 0;
    uint8_t buried = 0;
    uint8_t listed = 0;          // set by the check list's kind list; kept on refill
    std::vector<int16_t> inputs; // cells that feed this one (architecture 2)
    std::vector<int16_t> fbks;   // cells this one feeds (architecture 2)
    int16_t source[7] = {};      // per control kind, the net that drives it
    uint8_t drives[7] = {};      // per control kind, 1 when this net drives it somewhere
    int16_t fin[CELL_QUADS] = {}, fout[CELL_QUADS] = {};
    uint16_t usage = 0; // control usage bits of the nets it feeds; kept on refill
};

// The fan-in matrix: one byte per pair (h, i) of nets 0..N, 1 when net h is
// a literal of one of net i's control or SOP equations.
struct FanInMatrix {
    int nets = 0; // N
    std::vector<uint8_t> cell;
    uint8_t &at(int h, int i) { return cell[static_cast<size_t>(h) * (nets + 1) + i]; }
    uint8_t at(int h, int i) const { return cell[static_cast<size_t>(h) * (nets + 1) + i]; }
};
using CLD = FanInMatrix;

// Messages of the cell table and pin validation.
inline constexpr MsgDef MSG_FIT_BAD_PIN_TEXT{-326, "ss"};  // signal, pin text
inline constexpr MsgDef MSG_FIT_POOL_FBKS{-330, "ds"};     // entries needed, "fbks"
inline constexpr MsgDef MSG_FIT_POOL_INPUTS{-331, "ds"};   // entries needed, "inputs"
inline constexpr MsgDef MSG_FIT_PIN_DROPPED{-333, "ss"};   // signal, pin name
inline constexpr MsgDef MSG_FIT_PIN_TERMS{-334, "ssdd"};   // signal, pin name, terms, capacity
inline constexpr MsgDef MSG_FIT_NO_OUTPUT_PIN{-335, "ss"}; // pin name, signal
inline constexpr MsgDef MSG_FIT_QUAD_CTL{-336, "ss"};      // control, signal
inline constexpr MsgDef MSG_FIT_GROUP_OTHER{-337, "ssd"};  // signal, pin name, group
inline constexpr MsgDef MSG_FIT_GROUP{-338, "ssd"};        // signal, pin name, group
inline constexpr MsgDef MSG_FIT_GROUP_DONOR{-339, "s"};    // donor net
inline constexpr MsgDef MSG_FIT_QUAD_CLASH{-340, "sd"};    // control, quadrant
inline constexpr MsgDef MSG_FIT_CTL_USER{-341, "sss"};     // cell, source, control
inline constexpr MsgDef MSG_FIT_CTL_HELD{-342, "ss"};      // control, holder
inline constexpr MsgDef MSG_FIT_QUAD_CTL2{-343, "s"};      // control
inline constexpr MsgDef MSG_FIT_QUAD_CTL3{-344, "s"};      // control
inline constexpr MsgDef MSG_FIT_CTL_CELL{-345, "s"};       // cell
inline constexpr MsgDef MSG_FIT_OE_COND{-320, "s"};        // OE slot name
inline constexpr MsgDef MSG_FIT_MADE_ASYNC{-325, "ss"};    // slot name, cell
inline constexpr MsgDef MSG_FIT_ANNOTATE{338, "ss"};       // text, net name
inline constexpr MsgDef MSG_FIT_ANNOTATE_FAIL{350, "s"};   // net name
inline constexpr MsgDef MSG_FIT_ANNOTATE_FATAL{-350, ""};
inline constexpr MsgDef MSG_FIT_QUAD_SOURCE{357, "sdds"}; // control, source, quadrant, cell
inline constexpr MsgDef MSG_FIT_FBK_LISTS{379, ""};
inline constexpr MsgDef MSG_FIT_INPUT_LISTS{380, ""};

int prepare_nets(FitterState &fs, int keep);
void mark_fan_in(FitterState &fs);
void fill_cell_table(FitterState &fs, int free);
int validate_pins(FitterState &fs, int vector, const FitterOptions &opt);
int assign_quad_clock(FitterState &fs, int vector, int cell, int quadrant);
int assign_quad_control(FitterState &fs, int cell, int quadrant, int kind);
void annotate_outputs(FitterState &fs, int vector, DdbObject *root);
void add_default_option(FitterState &fs, const std::string &name, const std::string &value);
