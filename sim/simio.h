// simio.h: text output and input statements of the simulator.
//
// "message" prints on the simulator's error channels (screen, error log,
// history file), "create", "write" and "close" make text files through four
// file slots, and "query" reads a number from standard input. "write" formats
// integers itself; "message" hands each conversion to the typed message
// formatter, so no text of the program ever reaches printf.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct Sim;

inline constexpr int FILE_SLOTS = 4;

struct FileSlot {
    bool used = false;
    std::string name;
    FILE *stream = nullptr;
    bool failed = false; // a write failed (reported once)
    // What the program wrote and the stream has not yet taken: the writes
    // of a simulation are short, so they go to the stream a block at a time.
    std::string pending;
};

// Compiled inline with a message or write statement.
struct TextRecord {
    uint16_t channels = 0; // message: the error channels at compile time
    const char *text = nullptr;
    int16_t count = 0; // values taken from the stack
};

struct IoState {
    FileSlot slots[FILE_SLOTS];
    // Reused by every write statement, which formats straight into its
    // slot's pending text, so that a write allocates nothing.
    std::vector<int32_t> values;
};

// Formats `values` by the write statement's rules into `out`.
void write_format(std::string &out, const char *format, const std::vector<int32_t> &values);

// Formats `values` by the message statement's rules: each conversion ("%",
// an optional "l", one character) goes through the typed formatter, with the
// value's low 16 bits unless "l" was written.
std::string message_format(const char *format, const std::vector<int32_t> &values);

// Closes the four file slots. Returns 0, or -5550 (reported) when a file's
// last writes or its close failed.
int close_file_slots(Sim &sim);

// What a write statement's cells do once its loads gave the slot number
// `n` and (a formatted write) `values`: its text goes to the slot. False,
// with nothing written, where the cells must run to report what fails (no
// open slot n, a slot whose writes failed); else `rc` is what they return.
bool write_slot(Sim &sim, int32_t n, const TextRecord &rec, const std::vector<int32_t> *values, int &rc);

int op_message_result(Sim &); // [record]
int op_message_text(Sim &);   // [record]
int op_message_format(Sim &); // [record]
int op_create(Sim &);         // [name]
int op_close(Sim &);
int op_write_text(Sim &);   // [record]
int op_write_format(Sim &); // [record]
int op_query(Sim &);        // [variable]
