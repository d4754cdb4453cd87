// convert.h: device conversion of a KVL design.
//
// Replaces the CHIP device name by the part's canonical name from the parts
// database and then, as the part's conversion flags ask, emulates J-K and
// S-R registers with D and T inputs and converts output-enable wiring for
// the device. Returns a status that the driver reports as an error when it
// is negative (module word "BRISEL").
#pragma once
#include <cstdint>
#include <string>
#include "ddb/ddb.h"

// Conversion flag bits (text 7 of the part's master record).
enum : uint16_t {
    CONV_JK_EMULATION = 0x01,
    CONV_SR_EMULATION = 0x02,
    CONV_OUTPUT_ENABLE = 0x04,
    CONV_INFO = 0x08,
};

// Statuses of the phase.
enum {
    CONV_OK = 0,
    CONV_NO_DEVICE = -1100,
    CONV_NO_DECLARATIONS = -1101,
    CONV_PART_UNKNOWN = -1102,
    CONV_NO_FLAGS = -1103,
    CONV_SET_FAILED = -1104,
    CONV_NO_NETWORKS = -1105,
    CONV_NO_PRIMITIVE = -1106,
    CONV_NO_PARAMETERS = -1107,
    CONV_NO_EQUATIONS = -1109,
    CONV_NO_OUTPUT = -1110,
    CONV_ENABLE_NOT_PIN = -1111,
};

// The phase. `messages` 0 turns the conversion messages off. Returns 0 or a
// negative status.
int convert(int messages);

// Starts a compiler run for the phase: the note that messages are off is
// printed once a run.
void convert_reset();
