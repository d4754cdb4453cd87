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

inline constexpr int QUAD_RECORDS = 7;

struct QuadRecord {
    int cells = 0;        // head of the quadrant's cell list (net number, 0 = empty)
    int16_t capacity = 0; // free places (negative = over-full)
    int16_t spare = 0;
    int16_t G = 0, GI = 0, B = 0, L = 0, LI = 0;
    int16_t outside4 = 0, outside5 = 0;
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

// Clears quadrants 0..count: capacity is the first limit for quadrant 0,
// the second for the others.
void quad_reset(FitterState &fs);
