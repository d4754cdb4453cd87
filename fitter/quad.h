// quad.h: the quadrant records of architecture 2.
//
// Devices of architecture 2 are divided into quadrants: quadrant 0 carries
// the global inputs, quadrants 1 up hold macrocells and local inputs and
// share one clock, one output enable and one latch enable each. The records
// are kept for every architecture: placement, the resource checker and the
// report read their control nets and line masks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/devlayout.h"
#include "support/msgdef.h"

// Quadrant records 0 (the global side) to the most a device block names.
inline constexpr int QUAD_RECORDS = DEV_MAX_QUADRANTS + 1;
// The global places of a quadrant: its cells that a cell of another
// quadrant reads, and its inputs from elsewhere.
inline constexpr int QUAD_GLOBAL_PLACES = 4;

// The cells of a quadrant by how they take its places: global cells need one
// of its global places, local cells stay inside, and a buried cell leaves
// its pin to an input.
struct QuadCounts {
    int16_t global = 0;        // G: global cells that are not inputs
    int16_t global_inputs = 0; // GI: global input cells
    int16_t buried = 0;        // B: buried local cells
    int16_t local = 0;         // L: local cells that are neither inputs nor buried
    int16_t local_inputs = 0;  // LI: local input cells

    // The count a cell of these kinds adds to.
    int16_t &of(bool is_global, bool input, bool is_buried)
    {
        if (is_global)
            return input ? global_inputs : global;
        return is_buried ? buried : input ? local_inputs : local;
    }
    int globals() const { return global + global_inputs; }
    int locals() const { return local + local_inputs + buried; }
};

struct QuadRecord {
    std::vector<int16_t> cells; // the quadrant's cells, head first
    int16_t capacity = 0;       // free places (negative = over-full)
    int16_t spare = 0;          // global places left to buried cells' pins
    QuadCounts count;
    // The outside inputs of the 4th and 5th cell of the sorted list: what a
    // cell weighs against the ones that keep the global places.
    int16_t outside_inputs_4th = 0, outside_inputs_5th = 0;
    int16_t input_group = 0;
    int16_t group_net = 0;     // the last cell that claimed a source
    int16_t source[7] = {};    // per control kind, the net that drives it (0 = none)
    uint32_t io_lines = 0;     // package-pin line usage
    uint32_t buried_lines = 0; // buried-node line usage
    int16_t marked = 0;        // a pin of the quadrant can carry an output
    std::string report_name[10];
    std::string user_name[10];
    std::string signal_name[10];

    // The clock, OE and ILE nets are the sources of those control kinds.
    int16_t &clock_net() { return source[0]; }
    int16_t &oe_net() { return source[3]; }
    int16_t &ile_net() { return source[4]; }
};

struct FitterState;

// The order in which the quadrant steps visit the cells (the cell list
// behind the supply nets), kept between the steps of one pass.
struct QuadPlacement {
    std::vector<int16_t> order;
};

// Messages of the quadrant placement.
inline constexpr MsgDef MSG_QUAD_TWO_SOURCES{-352, "sd"};   // control kind, quadrant
inline constexpr MsgDef MSG_QUAD_GLOBAL_CELL{397, "d"};     // pin
inline constexpr MsgDef MSG_QUAD_GLOBAL_INPUTS{-318, "dd"}; // first limit, needed

// Clears quadrants 0..count: capacity is the first limit for quadrant 0,
// the second for the others.
void quad_reset(FitterState &fs);

// The steps of architecture 2, in the driver's order.
void classify_globals(FitterState &fs);
void order_cells(FitterState &fs);
void choose_quads(FitterState &fs);
void quad_counts(FitterState &fs);
// 1 when the quadrants fit; `report` prints why not, `strict` also refuses
// more than four global cells in a quadrant.
int testit(FitterState &fs, int report, int strict);
// Up to `count` sweeps of moves between quadrants, each followed by a
// testit; the result of the first testit that passes, else 0.
int swap_improve(FitterState &fs, int count);

// Parts of the steps, for the tests.
void choose_quad(FitterState &fs, int cell);
void count_in_quad(FitterState &fs, int cell, int q, int delta);
void quad_stats(FitterState &fs, int q);
void move_cell_to_quad(FitterState &fs, int cell, int q);
int swap_cost(FitterState &fs, int cell, int q);
// The cells of the list in order (supply nets left out).
void chain_cells(FitterState &fs);
