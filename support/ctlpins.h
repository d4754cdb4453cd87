// ctlpins.h: the device's dedicated control pins.
//
// Registers, latches and output enables that a design leaves open take the
// device's dedicated pin. Which pin that is follows from the part code in the
// parts database and the pin's own number, read through the chip file's pin
// map; a pin whose number lies outside the package is a virtual pin.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "support/chipfile.h"

// Status returned when the parts database has no code for the device.
inline constexpr int CTL_NO_PART_CODE = -4506;
// Base of the statuses -(4185 + chip reader code) for a chip-file failure.
inline constexpr int CTL_CHIP_FAILURE_BASE = 4185;

// The control pins that `device_control_pins` chose for one pin.
struct ControlPins {
    bool within_package = true;
    std::string clock = "GND";
    std::string clear = "GND";
    std::string preset = "GND";
    std::string output_enable = "VCC";
};

// Module state: the pin map of the last part code read (one chip file per
// device is read once per run).
struct CtlPinCache {
    bool have_code = false;
    int16_t code = -1;
    std::vector<PinMapEntry> pin_map;
};

CtlPinCache &ctlpins_state();

// Forgets the pin map read last.
void ctlpins_reset();

// Fills `out` for pin `pin_text` of `device`. Returns 0, CTL_NO_PART_CODE
// when the part has no code, -(4185 + code) when its chip file cannot be read,
// -1 when memory runs out; on failure `out` holds the fixed fallbacks.
int device_control_pins(const std::string &device, const std::string &pin_text, ControlPins &out);

// The defaults by part code once the pin's number is known; `map` names the
// pins (used by device_control_pins; exposed for the table's tests).
void control_pins_for_code(int code, int pin_number, const std::vector<PinMapEntry> &map, ControlPins &out);

// True when pin `pin_text` of `device` lies outside the package.
bool is_virtual_pin(const std::string &device, const std::string &pin_text);
