// smfenable.cpp: the output enable of the state registers of a machine
// whose MACHINE: names no OE:.
//
// Such registers are always enabled (VCC) on a part that gives each
// registered pin an enable of its own, as the 22V10 does. A part whose
// registered pins only its enable pin enables, held low (the GAL16V8 and
// GAL20V8 in registered mode, the PAL16R4 and its kind), cannot enable a
// register always: there the registers take that pin held low, as the
// part does, so that the design the machine becomes fits its part. The pin
// is the input that the SMF file declares on it, or an input OE that the
// NRM file declares there; the enable is a signal that is true while the
// pin is low, written as an equation after the machines'.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ascii.h"
#include "smconv/morlat.h"
#include "support/ctlpins.h"

namespace {

// The dedicated enable pin of the registered pin `pin_text` of the part,
// or "" when the part enables its registers otherwise (or cannot tell).
std::string dedicated_enable_pin(const Morlat &m, const std::string &pin_text)
{
    ControlPins pins;
    if (m.part.empty() || device_control_pins(m.part, pin_text, pins) != 0)
        return "";
    const std::string &oe = pins.output_enable;
    return oe.empty() || oe == "VCC" || oe == "GND" ? "" : oe;
}

// True when two pin texts name one pin: the same text without regard to
// case, or the same number.
bool same_pin(const std::string &a, const std::string &b)
{
    if (cmp_nocase(a.c_str(), b.c_str()) == 0)
        return true;
    char *ea = nullptr, *eb = nullptr;
    long na = std::strtol(a.c_str(), &ea, 10), nb = std::strtol(b.c_str(), &eb, 10);
    return !a.empty() && !b.empty() && *ea == '\0' && *eb == '\0' && na == nb;
}

// The entry of `table` on pin `pin`, or null.
const PinEntry *entry_on_pin(const Morlat &m, const std::vector<PinEntry> &table, const std::string &pin)
{
    for (const PinEntry &p : table) {
        const char *text = p.pin >= 0 ? smf_symbol_name(m.syms, p.pin) : nullptr;
        if (text && same_pin(text, pin))
            return &p;
    }
    return nullptr;
}

// A name that no symbol has yet: `base`, else `base` with a number.
std::string unused_name(const Morlat &m, const std::string &base)
{
    std::string name = base;
    for (int n = 1; smf_find_symbol(m.syms, name, SYM_PLAIN) >= 0; ++n)
        name = base + "_" + std::to_string(n);
    return name;
}

// A new symbol; a full table is fatal, as everywhere in the converter.
int make_symbol(Morlat &m, const std::string &name)
{
    int sym = smf_symbol(m.syms, name, SYM_PLAIN);
    if (sym < 0)
        morlat_report(m, RPT_FATAL, "Symbol table full at: %s", name);
    return sym;
}

// The input on the enable pin: the SMF file's own, else OE (or a name that
// is free) added to the input list on that pin.
int enable_input(Morlat &m, const std::string &pin)
{
    if (const PinEntry *in = entry_on_pin(m, m.inputs, pin))
        return in->name;
    std::string name = unused_name(m, "OE");
    if (static_cast<int>(m.inputs.size()) >= m.max_inp - 1)
        morlat_report(m, RPT_FATAL, "Input table overflow on: %s", name);
    int sym = make_symbol(m, name);
    m.inputs.push_back({sym, make_symbol(m, pin), false});
    return sym;
}

} // namespace

int register_enable(Morlat &m, Machine &mc, int pin)
{
    if (mc.oe >= 0)
        return mc.oe;
    const char *pin_text = pin >= 0 ? smf_symbol_name(m.syms, pin) : nullptr;
    std::string oe_pin = pin_text ? dedicated_enable_pin(m, pin_text) : "";
    // An output declared on the enable pin leaves the part nothing to
    // enable the registers with; the fitter says so.
    if (oe_pin.empty() || entry_on_pin(m, m.outputs, oe_pin))
        return SYM_VCC;
    auto known = std::find_if(m.enables.begin(), m.enables.end(),
                              [&](const RegisterEnable &e) { return same_pin(e.pin, oe_pin); });
    if (known == m.enables.end()) {
        RegisterEnable e{oe_pin, enable_input(m, oe_pin), -1};
        e.signal = make_symbol(m, unused_name(m, std::string(smf_symbol_name(m.syms, e.input)) + "_LOW"));
        m.enables.push_back(e);
        known = m.enables.end() - 1;
    }
    if (!mc.enable_noted) {
        mc.enable_noted = true;
        morlat_report(m, RPT_INFO, "The registers of %s are enabled by pin %s (%s) held low, as the %s enables them",
                      mc.name, oe_pin, smf_symbol_name(m.syms, known->input), m.part);
    }
    return known->signal;
}

void write_register_enables(Morlat &m)
{
    FILE *fp = m.eqf.fp;
    for (const RegisterEnable &e : m.enables) {
        morlat_put(m, fp, "%\nRegister enable: pin " + e.pin + " held low\n%\n", "I/O Error (W): equation");
        eq_begin(m, fp, {e.signal}, nullptr);
        eq_write_char(m, fp, '=');
        eq_write_name(m, fp, {e.input, true}, nullptr);
        eq_write_char(m, fp, ';');
    }
}
