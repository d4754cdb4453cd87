// history.cpp: the history file's header and rows, and the trace statement.
#include "sim/history.h"

#include <cctype>
#include <cstdio>

#include "sim/sim.h"
#include "support/msgchan.h"

namespace {

// Hexadecimal digits needed for 2^n - 1, at most 8.
int digit_count(int members)
{
    int d = (members + 3) / 4;
    return d > 8 ? 8 : d < 1 ? 1 : d;
}

bool plain_label(const std::string &label)
{
    if (label.empty() || !std::isalpha(static_cast<unsigned char>(label[0])))
        return false;
    for (unsigned char c : label)
        if (!std::isalnum(c) && c != '_' && c != '#')
            return false;
    return true;
}

std::string quoted_label(const std::string &label)
{
    std::string out = "\"";
    for (unsigned char c : label) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if ((c < 32 && c != '\n' && c != '\r' && c != '\t') || c == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\0%o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool printable(unsigned char c)
{
    return c >= 32 && c < 127;
}

bool follows_group(const HistState &h, int p)
{
    return p > 1 && h.slots[p - 1].signal && h.slots[p - 1].group;
}

const char hex_digits[] = "0123456789ABCDEF";

// Appends the value of a group column: d characters.
// Writes the value of a group column, d characters, at `out`; gives the
// position after it.
char *group_value(char *out, const SimSymbol *s, int d)
{
    bool all_disabled = s->is_group();
    for (const SimSymbol *m : s->members)
        if (m->enabled)
            all_disabled = false;
    if (!s->is_group() && !s->enabled)
        all_disabled = true;
    int32_t v = s->is_group() ? group_integer(s) : sim_int(s->value);
    if ((!s->driven && all_disabled) || v < 0) {
        *out++ = !s->driven && all_disabled ? 'Z' : 'X';
        for (int i = 1; i < d; i++)
            *out++ = ' ';
        return out;
    }
    uint32_t u = static_cast<uint32_t>(v);
    if (d < 8)
        u &= (1u << (4 * d)) - 1u; // a column never grows beyond its digits
    char digits[8];
    int n = 0;
    do {
        digits[n++] = hex_digits[u & 0xFu];
        u >>= 4;
    } while (u);
    for (int i = n - 1; i >= 0; i--)
        *out++ = digits[i];
    for (int i = n; i < d; i++)
        *out++ = ' ';
    return out;
}

// The signal a single-signal column shows: a group of one stands for its member.
const SimSymbol *column_signal(const TraceSlot &slot)
{
    const SimSymbol *s = slot.signal;
    return s->member_count() == 1 ? s->members[0] : s;
}

// The value of a single-signal column: one character. A preload row shows
// the level a signal holds even while its output is disabled: a preload
// loads a register through its pin whatever the pin's enable, so the row's
// levels are what a preload vector must give the pins. For the same reason a
// held column shows the level the program loaded, also where the cell then
// makes its pin unknown (an unknown output enable).
char single_value(const TraceSlot &slot, bool preload)
{
    const SimSymbol *s = column_signal(slot);
    bool disabled = !s->enabled;
    bool driven = s->driven;
    int32_t v = sim_int(s->value);
    if (slot.held) {
        disabled = !slot.held_enabled;
        driven = slot.held_driven;
        v = sim_int(slot.held_value);
    } else if (s->member_count() > 1) {
        disabled = true;
        for (const SimSymbol *m : s->members)
            if (m->enabled)
                disabled = false;
        v = group_integer(s);
    }
    if (!driven && disabled && !preload)
        return 'Z';
    if (v < 0)
        return 'X';
    if (driven)
        return hex_digits[static_cast<uint32_t>(v) & 0xFu];
    if (preload)
        return v ? '1' : '0';
    return v ? 'H' : 'L';
}

} // namespace

void hst_lay_out(HistState &h)
{
    h.layout_valid = false;
    for (int p = 1; p <= TRACE_SLOTS; p++) {
        TraceSlot &s = h.slots[p];
        if (!s.signal || s.laid_out)
            continue;
        s.laid_out = true;
        s.group = s.signal->member_count() > 1;
        s.digits = s.group ? digit_count(s.signal->member_count()) : 1;
    }
}

std::string hst_header(const HistState &h)
{
    std::string out;
    size_t rows = 0;
    int k = 0;
    for (int p = 1; p <= TRACE_SLOTS; p++) {
        const TraceSlot &s = h.slots[p];
        if (!s.signal)
            continue;
        char num[16];
        std::snprintf(num, sizeof num, "%2d", ++k);
        out += std::string("; position\t") + num;
        out += plain_label(s.label) ? "\t" + s.label : "\t" + quoted_label(s.label);
        out += s.group ? "\tM\t" + std::to_string(s.digits) : "\tS";
        out += "\n";
        if (s.label.size() > rows)
            rows = s.label.size();
    }
    out += "; \n";
    for (size_t r = 0; r < rows; r++) {
        out += "; ";
        for (int p = 1; p <= TRACE_SLOTS; p++) {
            const TraceSlot &s = h.slots[p];
            if (!s.signal) {
                out += ' ';
                continue;
            }
            if (s.group || follows_group(h, p))
                out += ' ';
            unsigned char c = r < s.label.size() ? static_cast<unsigned char>(s.label[r]) : ' ';
            out += printable(c) ? static_cast<char>(c) : ' ';
            if (s.group)
                out += std::string(s.digits - 1, ' ');
        }
        out += "\n";
    }
    out += "; \n";
    out += "; " + std::string(64, '-') + "\n";
    return out;
}

namespace {

// Makes the row's layout from the slots: the marker and its blank, then per
// position a blank (free) or the column, a group's with a separator before
// it and the column after a group's too.
void make_layout(const HistState &h)
{
    h.blank_row.assign(2, ' ');
    h.columns.clear();
    for (int p = 1; p <= TRACE_SLOTS; p++) {
        const TraceSlot &s = h.slots[p];
        if (!s.signal) {
            h.blank_row += ' ';
            continue;
        }
        if (s.group || follows_group(h, p))
            h.blank_row += ' ';
        h.columns.push_back({static_cast<int16_t>(p), static_cast<int16_t>(h.blank_row.size())});
        h.blank_row.append(s.group ? s.digits : 1, ' ');
    }
    h.blank_row += '\n';
    h.layout_valid = true;
}

} // namespace

void hst_row(const HistState &h, bool preload, std::string &out)
{
    if (!h.layout_valid)
        make_layout(h);
    out = h.blank_row;
    out[0] = preload ? 'P' : ' ';
    char *row = out.data();
    for (const HistState::Column &c : h.columns) {
        const TraceSlot &s = h.slots[c.slot];
        if (s.group)
            group_value(row + c.at, s.signal, s.digits);
        else
            row[c.at] = single_value(s, preload);
    }
}

std::string hst_row(const HistState &h, bool preload)
{
    std::string out;
    hst_row(h, preload, out);
    return out;
}

void hst_hold(HistState &h, uint32_t mark)
{
    for (int p = 1; p <= TRACE_SLOTS; p++) {
        TraceSlot &slot = h.slots[p];
        if (!slot.signal)
            continue;
        const SimSymbol *s = column_signal(slot);
        slot.held = s->set_mark == mark && !s->is_group();
        if (slot.held) {
            slot.held_value = s->value;
            slot.held_enabled = s->enabled;
            slot.held_driven = s->driven;
        }
    }
}

void hst_release(HistState &h)
{
    for (int p = 1; p <= TRACE_SLOTS; p++)
        h.slots[p].held = false;
}

int hst_write_row(Sim &sim, bool preload)
{
    HistState &h = sim.hist;
    uint16_t vec = history_channels(sim);
    if (h.header_due) {
        hst_lay_out(h);
        fmsg_text(vec, hst_header(h));
        h.header_due = false;
    }
    // (Slots traced after the header are laid out when traced.)
    hst_row(h, preload, h.row);
    fmsg_text(vec, h.row);
    h.rows++;
    if (h.rows % 10 == 0) {
        char line[80];
        std::snprintf(line, sizeof line, "INFO SIM: Vectors Generated       -> ( %ld )\n",
                      static_cast<long>(h.rows));
        fmsg_text(error_channels(sim) & ~SIM_CH_HISTORY, line);
    }
    return sim_check_outputs(sim);
}

int op_trace(Sim &sim)
{
    int n = static_cast<int>(next_operand(sim));
    for (int i = 0; i < n; i++) {
        float position;
        Word label;
        SimSymbol *signal = nullptr;
        if (int rc = pop_value(sim, position))
            return rc;
        if (int rc = pop_word(sim, label))
            return rc;
        if (int rc = pop_symbol(sim, signal, SIM_E_TRACE_NAME.number))
            return rc;
        if (sim.kernel.simulating)
            return SIM_E_TRACE_STEP.number;
        int32_t p = sim_int(position);
        if (p < 1 || p > TRACE_SLOTS) {
            sim_report(sim, SIM_E_TRACE_COLUMN, sym_name(signal));
            return SIM_E_TRACE_COLUMN.number;
        }
        TraceSlot &slot = sim.hist.slots[p];
        if (slot.signal)
            sim_report(sim, SIM_W_TRACE_REUSED, slot.label);
        slot = TraceSlot{};
        sim.hist.layout_valid = false;
        slot.label = label.tag == Word::TEXT && label.text ? label.text : sym_name(signal);
        slot.signal = signal;
        if (!sim.hist.header_due)
            hst_lay_out(sim.hist);
    }
    return 0;
}
