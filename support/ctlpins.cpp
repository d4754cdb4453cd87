// ctlpins.cpp: the device's dedicated control pins, chosen by part code.
#include "support/ctlpins.h"

#include <cstdlib>
#include "platform/ascii.h"
#include "support/partsdb.h"

void ctlpins_reset()
{
    ctlpins_state() = CtlPinCache{};
}

CtlPinCache &ctlpins_state()
{
    static CtlPinCache state;
    return state;
}

namespace {

// The name the pin map gives pin number k: the number itself when the map
// is too small to name pins, "??k" when the map lacks it.
std::string pin_name_of(const std::vector<PinMapEntry> &map, int k)
{
    if (map.size() < 2)
        return std::to_string(k);
    for (const PinMapEntry &e : map)
        if (e.pin == k)
            return e.name;
    return "??" + std::to_string(k);
}

// The decimal value of a pin text; 0 when it is no number.
int decimal_value(const std::string &text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// The pin number of `pin_text`: from the pin map when it names the pin,
// else the text's decimal value; "??k" (a pin the map lacks) is pin k.
int pin_number_of(const std::vector<PinMapEntry> &map, const std::string &pin_text)
{
    for (const PinMapEntry &e : map)
        if (cmp_nocase(e.name.c_str(), pin_text.c_str()) == 0)
            return e.pin;
    if (pin_text.starts_with("??"))
        return decimal_value(pin_text.substr(2));
    return decimal_value(pin_text);
}

bool in(int n, int lo, int hi)
{
    return n >= lo && n <= hi;
}

// Reads the pin map of the device's chip file unless `code` was read last.
int load_pin_map(const std::string &device, int16_t code)
{
    CtlPinCache &st = ctlpins_state();
    if (st.have_code && st.code == code)
        return 0;
    st.have_code = false;
    st.pin_map.clear();
    const char *chip = mpf_chip_name(device);
    if (!chip)
        return -(CTL_CHIP_FAILURE_BASE + DEV_NO_CHP);
    std::vector<uint8_t> header;
    int rc = chp_read_section(chip, CHP_HEADER, header);
    if (rc != 0)
        return -(CTL_CHIP_FAILURE_BASE + rc);
    std::vector<PinMapEntry> map;
    if (!chp_read_pin_map(chip, map))
        return -(CTL_CHIP_FAILURE_BASE + DEV_BAD_CHP);
    st.pin_map = std::move(map);
    st.code = code;
    st.have_code = true;
    return 0;
}

} // namespace

void control_pins_for_code(int code, int n, const std::vector<PinMapEntry> &map, ControlPins &out)
{
    auto pin = [&](int k) { return pin_name_of(map, k); };
    switch (code) {
    case 0:
        out.clear = out.preset = pin(21);
        out.clock = pin(1);
        out.within_package = n <= 20;
        break;
    case 1:
    case 12:
    case 16:
    case 20:
        out.clock = pin(1);
        if (code == 12 || code == 16)
            out.output_enable = pin(11);
        out.within_package = n <= 20;
        break;
    case 7:
    case 13:
    case 17:
    case 21:
        out.clock = pin(1);
        if (code == 13 || code == 17)
            out.output_enable = pin(13);
        out.within_package = n <= 24;
        break;
    case 2:
    case 22:
        if (in(n, 3, 10))
            out.clock = pin(1);
        else if (in(n, 15, 22))
            out.clock = pin(13);
        out.within_package = n <= 24;
        break;
    case 3:
    case 23:
        if (in(n, 5, 16))
            out.clock = pin(1);
        else if (in(n, 25, 36))
            out.clock = pin(21);
        out.within_package = n <= 40;
        break;
    case 4:
    case 24:
        if (in(n, 2, 13))
            out.clock = pin(17);
        else if (in(n, 23, 34))
            out.clock = pin(19);
        else if (in(n, 36, 47))
            out.clock = pin(51);
        else if (in(n, 57, 68))
            out.clock = pin(53);
        out.within_package = n <= 68;
        break;
    case 5:
    case 25:
        if (in(n, 14, 23) || n == 2 || n == 11)
            out.clock = pin(1);
        else if (in(n, 3, 10))
            out.clock = pin(13);
        out.within_package = n <= 24;
        break;
    case 6:
    case 26:
        if (in(n, 3, 16) || in(n, 24, 37))
            out.clock = pin(1);
        else if (n != 1 && n != 21)
            out.clock = pin(21);
        out.within_package = n <= 40;
        break;
    case 8:
    case 9:
        out.clock = pin(15);
        out.within_package = n <= 28;
        break;
    case 11:
    case 14:
    case 15:
    case 18:
    case 19:
    case 27:
        out.clock = pin(1);
        out.clear = out.preset = pin(25);
        out.within_package = n <= 24;
        break;
    default: // 10, 28 and above: no dedicated pins, every pin in the package
        break;
    }
}

int device_control_pins(const std::string &device, const std::string &pin_text, ControlPins &out)
{
    out = ControlPins{};
    int16_t code = mpf_part_code(device);
    if (code == -1)
        return CTL_NO_PART_CODE;
    int rc = load_pin_map(device, code);
    if (rc != 0)
        return rc;
    const std::vector<PinMapEntry> &map = ctlpins_state().pin_map;
    control_pins_for_code(code, pin_number_of(map, pin_text), map, out);
    return 0;
}

bool is_virtual_pin(const std::string &device, const std::string &pin_text)
{
    ControlPins pins;
    if (device_control_pins(device, pin_text, pins) != 0)
        return false;
    return !pins.within_package;
}
