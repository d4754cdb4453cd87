// primtab.h: the primitive table: for each known primitive type name its type
// number, its output and input counts and a flag word per pin that says how
// the pin connects (device pin or logic array; clock, latch enable, reset,
// set, output enable).
#pragma once
#include <cstdint>
#include <span>
#include <string>

// Pin flag bits.
enum : uint16_t {
    PF_DEVICE_PIN = 0x01,
    PF_ARRAY = 0x02,
    PF_STORAGE_CTRL = 0x04, // with PF_EDGE a clock, with PF_LEVEL a latch enable
    PF_RESET = 0x08,
    PF_EDGE = 0x10,
    PF_LEVEL = 0x20,
    PF_ASYNC = 0x40,
    PF_SET = 0x80,
    PF_GATE_INPUT = 0x100,
    PF_ROM = 0x200,
    PF_OUTPUT_ENABLE = 0x800,
    PF_CTRL_BUFFER = 0x1000,
};

struct PrimitiveDef {
    const char *name;
    int16_t type;
    int16_t outputs;
    int16_t inputs;
    uint16_t outFlags[2];
    uint16_t inFlags[6];
};

// The row of that exact name (with case), or null.
const PrimitiveDef *find_primitive(const std::string &name);
// All 44 rows in table order.
std::span<const PrimitiveDef> primitive_table();
