// history.h: the history file and the trace slots.
//
// The history file holds one text row per simulation step and one column per
// traced signal or group, under a header that names the columns. "trace"
// fills the 64 trace slots; sim_step writes the rows. The same channel also
// gets the simulator's errors, warnings and message output as comment lines
// (lines that begin with ";").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Sim;
struct SimSymbol;

inline constexpr int TRACE_SLOTS = 64;

struct TraceSlot {
    std::string label;
    SimSymbol *signal = nullptr; // null: position free
    // Column layout, fixed when the header is written (or at the trace, for
    // a column added later), so that every row keeps the header's columns.
    bool laid_out = false;
    bool group = false;
    int digits = 1;
    // In a preload step: the level the program set the signal to before the
    // step, which the step's rows show whatever the circuit makes of it.
    bool held = false;
    float held_value = 0.0f;
    int16_t held_enabled = 1;
    int16_t held_driven = 0;
};

struct HistState {
    TraceSlot slots[TRACE_SLOTS + 1]; // 1 .. 64
    bool header_due = true;
    int32_t rows = 0;
    std::string row; // the row being written, kept for the next one
    // The row's layout, made again when a trace or a layout changes the
    // columns: its blanks and separators, and where each column's value goes.
    struct Column {
        int16_t slot;
        int16_t at;
    };
    mutable std::string blank_row;
    mutable std::vector<Column> columns;
    mutable bool layout_valid = false;
};

// Fixes the column layout of every used slot that has none yet.
void hst_lay_out(HistState &h);

// The header text for the present trace slots (laid out).
std::string hst_header(const HistState &h);

// One row for the present values (preload marker when `preload`), into
// `out` or as the result.
void hst_row(const HistState &h, bool preload, std::string &out);
std::string hst_row(const HistState &h, bool preload);

// Before a preload step: every single-signal column whose signal the program
// set since the last step (set mark `mark`) holds the level it was set to for
// the step's rows: the levels the preload gives the pins. hst_release ends
// the hold after the step.
void hst_hold(HistState &h, uint32_t mark);
void hst_release(HistState &h);

// Writes the header when it is due, then one row; counts the row.
int hst_write_row(Sim &sim, bool preload);

int op_trace(Sim &); // [n]
