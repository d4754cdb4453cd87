// rescheck.cpp: the resource checker: control lines, product terms,
// macrocells, output and clock pins, and after placement the pins, the
// input groups and the polarity of the control equations.
#include "fitter/rescheck.h"

#include <algorithm>

#include "ddb/nrmexp.h"
#include "fitter/fitter.h"
#include "fitter/placepin.h"

namespace {

// The tables of one resource_check call.
struct LineTables {
    // Per control kind, the highest line slot filled so far; slots are numbered from 1, so a count
    // of 0 means no line is taken yet.
    int count[CONTROL_KINDS] = {};
    // signal[g][s] is the signal that holds line slot s of kind g; slot 0 stays unused.
    std::vector<int> signal[CONTROL_KINDS];
    // uses[g][s] counts the cells that use the signal in slot s; pin_uses_sum turns these counts
    // into pins.
    std::vector<int> uses[CONTROL_KINDS];
    // Set once a kind runs out of lines, so its error is printed only once per call and later
    // cells of that kind skip the line lookup.
    bool reported[CONTROL_KINDS] = {};
};

// A check message: the info header and the text on the fitter vector.
template <class... A> void check_msg(FitterState &fs, int vector, MsgChecked<A...> def, const A &...args)
{
    // A vector of 0 makes every check silent, so the same checks can run quietly and still return
    // their result.
    if (!vector)
        return;
    // The numbered info header goes out first, so each check text follows the line that carries
    // its message number.
    fit_verbose_msg(fs, MSG_FIT_HDR_INFO, static_cast<int>(def.number));
    fit_verbose_msg(fs, def, args...);
}

// A report message on the report vector.
template <class... A> void report_msg(FitterState &fs, int vector, MsgChecked<A...> def, const A &...args)
{
    // Goes to fs.report_vector when one is set, else to the given vector; a vector of 0 still
    // prints nothing.
    if (vector)
        fmsg_def(fs.report_vector ? fs.report_vector : vector, def, args...);
}

// Like check_msg without the header: used for the follow-on lines of a message that already has
// one.
template <class... A> void plain_msg(FitterState &fs, int vector, MsgChecked<A...> def, const A &...args)
{
    if (vector)
        fit_verbose_msg(fs, def, args...);
}

// Line bits of distinct signal number s; signals past the sixth have none.
void line_code(int s, uint32_t &mask, uint32_t &other)
{
    // Both outputs are cleared first, so a caller that reaches the early return ORs in no bits.
    mask = other = 0;
    // Only slots 1 to 6 have a line code; a signal in a later slot gets no line bits at all.
    if (s < 1 || s > 6)
        return;
    const ControlCodeDef &d = control_codes[s];
    // Each line position owns a 4-bit nibble: mask is the pattern in that nibble, other the rest
    // of the nibble. Example: pattern 5 at position 2 gives mask 0x500 and other 0xA00.
    mask = static_cast<uint32_t>(d.pattern) << (4 * d.position);
    other = (15u << (4 * d.position)) & ~mask;
}

// Pins outside 1..DEV_MAX_PIN give -1, so callers can treat them like a pin in no quadrant.
int pin_q(const FitterState &fs, int p)
{
    return p > 0 && p <= DEV_MAX_PIN ? fs.dev.block.quadrant[p] : -1;
}

// One control kind g of cell i.
bool check_control(FitterState &fs, int vector, LineTables &t, int i, int g)
{
    // Checks the term count against its limit, finds the signal v, looks it up among the lines
    // already taken for kind g, and claims a new slot when there is room. It then ORs the line
    // bits into the cell and into the pin's quadrant record, and fails when they clash with bits
    // set by another signal.
    NetRecord &n = fs.nets[i];
    PinCell &c = fs.cells[i];
    const DeviceBlock &b = fs.dev.block;
    bool ok = true;
    // Inputs have no clock, non-inputs no ILE, and clock-buffer nets skip every kind.
    if ((g == CTL_CLOCK && c.input) || (g == CTL_ILE && !c.input) || n.kind == KIND_CLKB)
        return true;
    int slot = control_slot(g);
    // The SOP is held to max_pterms; the control terms are held to input_ctl_pterms for inputs and
    // to ctl_pterms for other cells.
    int limit = g == CTL_SOP ? b.max_pterms : c.input ? b.input_ctl_pterms : b.ctl_pterms;
    // A limit of 0 (the device has no such terms) is reported like any other.
    if (g != CTL_FEEDBACK && n.pterms[slot] > limit) {
        ok = false;
        check_msg(fs, vector, MSG_RC_CTL_TERMS, static_cast<int>(n.pterms[slot]), limit, control_name(g),
                  n.slot_name[slot]);
    }
    // Past here only the line assignment is left; an async ILE, an input net and the OE of an
    // input take no line, so only the term check counts for them.
    if ((g == CTL_ILE && (c.flags & CK_ASYNC)) || n.kind == KIND_INP || (g == CTL_OE && c.input))
        return ok;
    int v;
    if (g == CTL_SOP)
        v = c.sop_signal;
    else if (g == CTL_FEEDBACK)
        v = c.fbk_signal;
    else {
        // When equation_net gives 0, the raw equation word serves as the signal key, so cells with
        // the same sum share one line.
        v = equation_net(fs, n.equation[slot]);
        if (v == 0)
            v = n.equation[slot];
    }
    int cap = b.control_signals[g];
    // A negative cap means the device has no lines of this kind: any signal other than none or
    // EQ_FALSE fails.
    if (cap < 0) {
        if (v != 0 && v != EQ_FALSE) {
            check_msg(fs, vector, MSG_RC_NO_CONTROL, fs.part, control_name(g), c.name);
            return false;
        }
        return ok;
    }
    // Nothing to place when there is no signal, the device has no lines of this kind, or the kind
    // has already run out of lines.
    if (v == 0 || cap == 0 || t.reported[g])
        return ok;
    // Linear search of slots 1..count; a new v leaves s at count+1, the next free slot. Example:
    // count 2 with slots holding 7 and 9 gives s 2 for v 9 and s 3 for v 11.
    int s = 1;
    while (s <= t.count[g] && t.signal[g][s] != v)
        ++s;
    uint32_t mask = 0, other = 0;
    // Out of lines: a clock goes on without a line, an ILE turns the cell asynchronous when
    // make_async_cell allows it, and any other kind fails.
    if (s > cap) {
        if (g == CTL_CLOCK) {
            // an asynchronous clock without a line: no line, no failure
        } else if (g == CTL_ILE) {
            if (make_async_cell(fs, i))
                fit_warning(fs, MSG_FIT_MADE_ASYNC, n.name, c.name);
        } else {
            ok = false;
            if (vector)
                fit_error(fs, MSG_RC_OUT_OF_LINES, c.name, control_name(g));
            plain_msg(fs, vector, MSG_RC_LINES, cap);
            plain_msg(fs, vector, MSG_RC_LINES_END);
            t.reported[g] = true;
        }
    } else {
        // A signal numbered above fs.N is not a cell and takes no line. A clock or ILE must also
        // come from a pin with CAP_CLOCK whose pin cell is that same signal.
        bool usable = v <= fs.N;
        if (usable && (g == CTL_CLOCK || g == CTL_ILE)) {
            int p = v > 0 ? fs.cells[v].pin : 0;
            usable = p > 0 && p <= DEV_MAX_PIN && (b.capability[p] & CAP_CLOCK) && fs.pin_cell[p] == v;
        }
        if (usable) {
            // count only grows, so reusing an earlier slot leaves it unchanged.
            t.count[g] = std::max(t.count[g], s);
            t.signal[g][s] = v;
            t.uses[g][s] += 1;
            line_code(s, mask, other);
        }
    }
    // The cell keeps the union over all its kinds: line_mask holds the bits it needs,
    // line_conflict the bits that must stay clear.
    c.line_mask |= mask;
    c.line_conflict |= other;
    int p = c.pin, q = pin_q(fs, p);
    // An unplaced cell, or a pin in quadrant 0 or in none, has no quadrant record to check.
    if (p == 0 || q <= 0)
        return ok;
    QuadRecord &quad = fs.quad[q];
    // Package pins are checked against the io side of the quadrant, buried nodes against the
    // buried side.
    uint32_t &side = p <= b.package_pins ? quad.io_lines : quad.buried_lines;
    // A clash means another signal already set a bit of this nibble that this signal's pattern
    // leaves clear.
    if (side & other) {
        report_msg(fs, vector, MSG_RC_LINE_CLASH, control_name(g), c.name);
        // For kinds before CTL_SOP, the report also names both signals and the cell that took the
        // line first.
        if (g < CTL_SOP) {
            report_msg(fs, vector, MSG_RC_LINE_SIGNAL, control_name(g), n.slot_name[slot]);
            report_msg(fs, vector, MSG_RC_LINE_FIRST, quad.user_name[g]);
            report_msg(fs, vector, MSG_RC_LINE_SIGNAL, control_name(g), quad.signal_name[g]);
        }
        report_msg(fs, vector, MSG_RC_LINE, "\n");
        return false;
    }
    if (mask) {
        // Clear lines mark both sides; other kinds mark only the side of the pin. The names are
        // stored only together with the io side.
        if (p <= b.package_pins || g == CTL_CLEAR) {
            quad.io_lines |= mask;
            quad.user_name[g] = c.name;
            quad.signal_name[g] = g < CTL_SOP ? n.slot_name[slot] : cell_kind(n.kind).name;
        }
        if (p > b.package_pins || g == CTL_CLEAR)
            quad.buried_lines |= mask;
    }
    return ok;
}

// The label of cell i on pin p for the after-fit messages.
std::string cell_label(FitterState &fs, int i, int p)
{
    // The label is the pin name for package pins, the node number offset by b.node[0] for buried
    // pins that have one, and the bare cell name otherwise.
    const DeviceBlock &b = fs.dev.block;
    const std::string &name = fs.cells[i].name;
    if (p <= b.package_pins)
        return msg_text(MSG_RC_LABEL_PIN, name, pin_name(fs, p));
    if (p <= DEV_MAX_PIN && b.node[p] != 0)
        return msg_text(MSG_RC_LABEL_NODE, name, b.node[p] + b.node[0]);
    return msg_text(MSG_RC_LABEL_CELL, name);
}

// The form of the sum at e and what its inversion needs.
struct Inversion {
    const char *name = nullptr;
    // terms is the number of product terms the inverted sum needs; lit holds the literals to
    // negate, and literals says how many of them are used.
    int terms = 0;
    int lit[2] = {};
    bool two_products = false; // the new sum has two products
    int literals = 0;
};

bool inversion_of(const FitterState &fs, int e, Inversion &inv)
{
    // The sign of e is dropped here. As read below, ptab[a] starts a zero-ended list of product
    // indexes, and each of those starts a zero-ended list of literals.
    int a = e < 0 ? -e : e;
    if (e == 0 || a >= fs.ptab_length || fs.ptab[a] == 0)
        return false;
    std::vector<std::vector<int>> products;
    // Gathers the products; a third one stops with false, and the bounds checks stop at the end of
    // the table.
    for (int s = a; s < fs.ptab_length && fs.ptab[s] != 0; ++s) {
        std::vector<int> p;
        for (int l = fs.ptab[s]; l > 0 && l < fs.ptab_length && fs.ptab[l] != 0; ++l)
            p.push_back(fs.ptab[l]);
        products.push_back(p);
        if (products.size() > 2)
            return false;
    }
    // Three forms can be inverted. A single literal x becomes !x in one term; one product x&y
    // becomes !x|!y in two products; two one-literal products x|y become !x&!y in one product.
    if (products.size() == 1 && products[0].size() == 1) {
        inv = {"Inversion", 1, {products[0][0], 0}, false, 1};
    } else if (products.size() == 1 && products[0].size() == 2) {
        inv = {"DeMorgan's inversion", 2, {products[0][0], products[0][1]}, true, 2};
    } else if (products.size() == 2 && products[0].size() == 1 && products[1].size() == 1) {
        inv = {"DeMorganized inversion", 1, {products[0][0], products[1][0]}, false, 2};
    } else {
        return false;
    }
    return true;
}

// Appends the inverted sum to ptab; returns its index.
int append_inversion(FitterState &fs, const Inversion &inv)
{
    // Writes in the layout that inversion_of reads: the literal lists first, then the sum list
    // that points at them. It returns the index of the sum.
    std::vector<int16_t> &t = fs.ptab;
    int cap = static_cast<int>(t.size());
    int &len = fs.ptab_length;
    int first = len;
    // Two products take seven words. Example at len 100: -a,0 at 100, -b,0 at 102, and the sum
    // 100,102,0 at 104; the call returns 104.
    if (inv.two_products) {
        if (len + 7 > cap)
            fit_fatal(fs, MSG_FIT_PTAB_FULL, 7);
        t[len++] = static_cast<int16_t>(-inv.lit[0]);
        t[len++] = 0;
        t[len++] = static_cast<int16_t>(-inv.lit[1]);
        t[len++] = 0;
        int S = len;
        t[len++] = static_cast<int16_t>(first);
        t[len++] = static_cast<int16_t>(first + 2);
        t[len++] = 0;
        return S;
    }
    // One product takes the negated literals, a 0, then a one-entry sum pointing at first. Example
    // with one literal at len 100: -x,0,100,0, returning 102.
    for (int k = 0; k < inv.literals; ++k) {
        if (len >= cap)
            fit_fatal(fs, MSG_FIT_PTAB_FULL, 7);
        t[len++] = static_cast<int16_t>(-inv.lit[k]);
    }
    if (len + 3 > cap)
        fit_fatal(fs, MSG_FIT_PTAB_FULL, 7);
    t[len++] = 0;
    int S = len;
    t[len++] = static_cast<int16_t>(first);
    t[len++] = 0;
    return S;
}

} // namespace

int pin_uses_sum(FitterState &fs, int vector, int &sum, int divisor, int pins, int kind,
                 const std::vector<int> &uses)
{
    // A negative pin limit means the kind is not checked: it passes with a sum of 0.
    sum = 0;
    if (pins < 0)
        return 1;
    // Every line slot from 1 on holds a signal; each needs its pins.
    if (divisor != 0)
        for (size_t j = 1; j < uses.size(); ++j)
            sum += (uses[j] + divisor - 1) / divisor;
    // Each slot needs its uses divided by divisor, rounded up; for example 5 uses with a divisor
    // of 4 need 2 pins. A divisor of 0 leaves the sum at 0, and slot 0 is never counted.
    if (sum > pins) {
        check_msg(fs, vector, MSG_RC_PIN_SUM, control_name(kind));
        if (fs.verbose) {
            // The verbose dump shows the uses of slots 0 to 6, then the sum.
            for (int j = 0; j <= 6; ++j)
                fit_verbose(fs, "%2d ", j < static_cast<int>(uses.size()) ? uses[j] : 0);
            fit_verbose(fs, ": %d\n", sum);
        }
        return 0;
    }
    return 1;
}

int resource_check(FitterState &fs, int vector)
{
    // Counts the macrocells per cell and checks each cell's SOP terms and its control kinds
    // through check_control. It then checks the clock, ILE and OE pins, the macrocells and the
    // output and buried pins against the device block, and returns 1 only when every check passes.
    const DeviceBlock &b = fs.dev.block;
    LineTables t;
    for (int g = 0; g < CONTROL_KINDS; ++g) {
        int cap = std::max<int>(0, b.control_signals[g]);
        // Each table gets cap+2 entries: slots 1..cap are used, and a negative cap gives tables of
        // size 2.
        t.signal[g].assign(static_cast<size_t>(cap) + 2, 0);
        t.uses[g].assign(static_cast<size_t>(cap) + 2, 0);
    }
    int result = 1, macrocells = 0, outputs = 0, buried = 0;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        PinCell &c = fs.cells[i];
        // The masks are reset on every call because check_control only ORs into them.
        c.line_mask = c.line_conflict = 0;
        // Cells with none of the bits 0x284 count as macrocells, split into outputs and buried
        // cells by CK_OUTPUT.
        if (!(c.flags & 0x284)) {
            ++macrocells;
            (c.flags & CK_OUTPUT) ? ++outputs : ++buried;
        }
        if (c.sop_terms > b.max_pterms) {
            result = 0;
            check_msg(fs, vector, MSG_RC_TERMS, static_cast<int>(c.sop_terms), static_cast<int>(b.max_pterms),
                      c.name);
            if (c.flags & CK_JKSR)
                plain_msg(fs, vector, MSG_RC_JK_TERMS, c.name);
        }
        // Kind 0 is checked only for asynchronous cells; every other cell starts at kind 1.
        for (int g = (c.flags & CK_ASYNC) ? 0 : 1; g < CONTROL_KINDS; ++g)
            if (!check_control(fs, vector, t, i, g))
                result = 0;
    }
    if (t.reported[CTL_CLOCK] || t.reported[CTL_ILE])
        check_msg(fs, vector, MSG_RC_CLOCK_LINES);
    int clock_pins = 0, sum = 0;
    // clock_pins is kept for the output count below. The ILE and OE sums only pass or fail, so
    // they share the scratch sum, and their limits are their line counts.
    if (!pin_uses_sum(fs, vector, clock_pins, b.clock_cells, b.clock_pins, CTL_CLOCK, t.uses[CTL_CLOCK]))
        result = 0;
    if (!pin_uses_sum(fs, vector, sum, b.clock_cells, b.control_signals[CTL_ILE], CTL_ILE, t.uses[CTL_ILE]))
        result = 0;
    if (!pin_uses_sum(fs, vector, sum, b.clock_cells, b.control_signals[CTL_OE], CTL_OE, t.uses[CTL_OE]))
        result = 0;
    if (macrocells > b.macrocells) {
        result = 0;
        check_msg(fs, vector, MSG_RC_MACROCELLS);
    }
    const char *note = nullptr;
    // When clocks come from outputs, the clock pins count as outputs. More pins than distinct
    // clock signals means one clock spans several pins, which is noted with the failure.
    if (b.clocks_from_outputs && t.count[CTL_CLOCK] < clock_pins)
        note = "Clocks need to be tied to multiple pins.\n";
    int need = b.clocks_from_outputs ? outputs + clock_pins : outputs;
    if (need > b.output_pins) {
        if (note)
            fit_info(fs, MSG_FIT_CHIP_READ, note);
        result = 0;
        check_msg(fs, vector, MSG_RC_OUTPUTS, need, static_cast<int>(b.output_pins));
        check_msg(fs, vector, MSG_RC_OUTPUTS_END);
    } else {
        // Buried cells beyond the pins of a dedicated capability also take output pins. Example:
        // need 10, buried 5, dedicated 3 and 11 output pins give 10+2=12 > 11, which fails.
        int dedicated = 0;
        for (int p = 1; p <= b.highest_pin; ++p)
            if (b.capability[p] == CAP_DEDICATED_A || b.capability[p] == CAP_DEDICATED_B)
                ++dedicated;
        if (need + std::max(0, buried - dedicated) > b.output_pins) {
            if (note)
                fit_info(fs, MSG_FIT_CHIP_READ, note);
            result = 0;
            check_msg(fs, vector, MSG_RC_BURIED);
            check_msg(fs, vector, MSG_RC_BURIED_COUNT, outputs, buried, static_cast<int>(b.output_pins));
            report_msg(fs, vector, MSG_RC_BURIED_REPORT, buried, dedicated,
                       static_cast<int>(b.clocks_from_outputs), outputs + clock_pins, outputs,
                       static_cast<int>(b.output_pins));
        }
    }
    if (fs.verbose)
        fit_info(fs, MSG_RC_RESULT, result);
    return result;
}

int resource_check_fitted(FitterState &fs, int vector, int apply)
{
    // Runs resource_check first, then checks each placed cell for its pin, quadrant, pin sharing,
    // SOP room, input groups and control polarity. With apply set, it also inverts the control
    // sums that need it.
    int result = resource_check(fs, vector);
    if (fs.verbose)
        fit_info(fs, MSG_RC_FITTED_RESULT, 1, result);
    const DeviceBlock &b = fs.dev.block;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        PinCell &c = fs.cells[i];
        NetRecord &n = fs.nets[i];
        int p = c.pin;
        // A cell without a pin fails unless it is CK_BUFFER; its user pin then stands in, so the
        // remaining checks still run.
        if (p <= 0 && !(c.flags & CK_BUFFER)) {
            report_msg(fs, vector, MSG_RC_NO_PIN, c.name);
            result = 0;
            if (c.user_pin)
                p = c.user_pin;
        }
        if (p <= 0 || p > b.highest_pin)
            continue;
        int q = b.quadrant[p];
        std::string label = cell_label(fs, i, p);
        int oi = fs.pin_cell[p];
        // When the pin is free or held by this cell, only a pin outside every quadrant fails.
        if (oi == 0 || oi == i) {
            if (q < 0) {
                result = 0;
                report_msg(fs, vector, MSG_RC_NO_QUAD, label);
                continue;
            }
        } else {
            PinCell &o = fs.cells[oi];
            // An input sharing a pin with a CK_CLKSEL_B cell is reported in either order but does
            // not fail.
            if (c.input && (o.flags & CK_CLKSEL_B)) {
                report_msg(fs, vector, MSG_RC_CLOCK_PIN);
                report_msg(fs, vector, MSG_RC_CLOCK_PIN_CELLS, pin_name(fs, p), c.name, o.name);
            } else if ((c.flags & CK_CLKSEL_B) && o.input) {
                report_msg(fs, vector, MSG_RC_CLOCK_PIN);
                report_msg(fs, vector, MSG_RC_CLOCK_PIN_CELLS, pin_name(fs, p), o.name, c.name);
            } else if (n.pin == p && !(fs.dev.work_cap[p] & CAP_FITTED)) {
                if (!c.input && !o.input) {
                    result = 0;
                    report_msg(fs, vector, MSG_RC_SHARED_PIN);
                    report_msg(fs, vector, MSG_RC_SHARED_PIN_CELLS, c.name, pin_name(fs, p), o.name);
                }
                if (c.input && c.user_pin != o.user_pin) {
                    result = 0;
                    report_msg(fs, vector, MSG_RC_SHARED_PIN);
                    report_msg(fs, vector, MSG_RC_SHARED_PIN_CELLS, c.name, pin_name(fs, p), o.name);
                }
            } else {
                report_msg(fs, vector, MSG_RC_PIN_TAKEN, c.name, pin_name(fs, p));
                report_msg(fs, vector, MSG_RC_PIN_TAKEN_BY, o.name);
                result = 0;
            }
        }
        // Too many terms fail either way; the message is printed only when the pin has some room.
        int avail = sop_room(fs, p, n.kind);
        if (c.sop_terms > avail) {
            result = 0;
            if (avail > 0)
                report_msg(fs, vector, MSG_RC_PIN_TERMS, label, static_cast<int>(c.sop_terms), avail);
        }
        // A cell fed back through its pin reaches every input group: the
        // pin is an input of the whole array.
        if (!(c.flags & CK_BUFFER) && !(c.flags & 0x84) && !feeds_back_by_pin(fs, i))
            for (int16_t mi : c.fbks) {
                // The first feedback cell on a pin of another group fails the cell and ends the
                // loop.
                int pm = fs.cells[mi].pin;
                if (pm > 0 && pm <= DEV_MAX_PIN && b.group[pm] != b.group[p]) {
                    result = 0;
                    report_msg(fs, vector, MSG_RC_GROUP, label, fs.cells[mi].name);
                    break;
                }
            }
        for (int j = 0; j < CONTROL_KINDS; ++j) {
            // The FEEDBACK slot holds the net's own number, not a sum.
            if ((j == CTL_CLOCK && c.input) || (j == CTL_ILE && !c.input) || j == CTL_FEEDBACK)
                continue;
            // The enable of a pin without a control term is the enable pin
            // itself (the rule check holds it to that pin's low level): no
            // term to invert.
            if (j == CTL_OE && enabled_by_pin(fs, p))
                continue;
            int slot = control_slot(j);
            int cls = classify_equation(fs, n.equation[slot]);
            int pol = b.control_polarity[j];
            // Polarity 2 rejects classes 3, 4 and 7, and polarity 0 rejects classes 5, 6 and 8;
            // any other polarity needs no inversion.
            bool invert = (pol == 2 && (cls == 3 || cls == 4 || cls == 7)) ||
                          (pol == 0 && (cls == 5 || cls == 6 || cls == 8));
            // A constant sum of the wrong sign is the other constant
            // complemented: a cell that offers one polarity only (no
            // architecture for the other) still takes VCC or GND.
            int e = n.equation[slot];
            if (j == CTL_SOP && (cls == 1 || cls == 2) && ((pol == 2 && e > 0) || (pol == 0 && e < 0)))
                invert = true;
            int oe = n.equation[SLOT_OE];
            // The conversion is possible only for the clock: when the rules share OE with the
            // clock and OE is true or absent, or when the architecture is 3.
            bool may_async =
                j == CTL_CLOCK && ((fs.rules.oe_clock_shared() && (oe == EQ_TRUE || oe == 0)) || fs.arch == 3);
            // Classes 4, 5, 7 and 8 convert whenever may_async holds; class 3 converts only when
            // it is also inverted; other classes never convert.
            bool convert = (cls == 4 || cls == 5 || cls == 7 || cls == 8) ? may_async
                           : cls == 3                                     ? invert && may_async
                                                                          : false;
            if (invert && !invert_control(fs, vector, apply, i, j)) {
                // The label line, then the reason once: the fitter vector
                // holds the report channel while the report is open. A
                // control line takes one polarity whatever the signal's
                // pin declares: what fails is the terms of its other form.
                check_msg(fs, vector, MSG_RC_LINE, label + "\n");
                if (j == CTL_SOP)
                    plain_msg(fs, vector, MSG_RC_INV_FAILED, control_name(j), n.slot_name[slot]);
                else
                    check_msg(fs, vector, MSG_RC_CTL_INV_TERMS, control_name(j), n.slot_name[slot],
                              static_cast<int>(b.ctl[p]), pin_name(fs, p), fs.part, control_name(j));
                result = 0;
                // A failed inversion also cancels the conversion to asynchronous.
                convert = false;
            }
            if (convert && make_async_cell(fs, i))
                fit_info(fs, MSG_FIT_MADE_ASYNC, n.slot_name[slot], c.name);
        }
    }
    if (fs.verbose)
        fit_verbose(fs, "aabort= %d\n", result);
    return result;
}

// Returns 1 when control kind g of cell i can be inverted. With apply 0 it only checks; with apply
// 1 it appends the inverted sum to ptab, rewrites the equation of cell i and of matching cells,
// and mirrors the change in the database.
int invert_control(FitterState &fs, int vector, int apply, int i, int g)
{
    NetRecord &n = fs.nets[i];
    PinCell &c = fs.cells[i];
    int s = control_slot(g);
    int e = n.equation[s];
    int cls = classify_equation(fs, e);
    // The inverted sum would store the complement, which the reset and the
    // preset then set the wrong way.
    if (g == CTL_SOP && holds_reset_level(fs, i))
        return 0;
    // Constants need no new terms. Example: a positive class-1 word becomes -EQ_FALSE, and a
    // negative one becomes EQ_TRUE.
    if (cls == 1 || cls == 2) {
        // The same constant with the other sign: TRUE is FALSE complemented.
        bool truth = cls == 1;
        if (apply)
            n.equation[s] =
                static_cast<int16_t>(e > 0 ? -(truth ? EQ_FALSE : EQ_TRUE) : (truth ? EQ_TRUE : EQ_FALSE));
        return 1;
    }
    Inversion inv;
    if (!inversion_of(fs, e, inv))
        return 0;
    int p = c.pin;
    if (p == 0) {
        check_msg(fs, vector, MSG_RC_INV_NO_PIN, control_name(g), n.name);
        return 0;
    }
    // The SOP needs room at the pin for its net kind; a control kind needs the control terms of
    // the pin.
    int room = g == CTL_SOP ? sop_room(fs, p, n.kind) : fs.dev.block.ctl[p];
    if (room < inv.terms)
        return 0;
    if (!apply)
        return 1;
    int S = append_inversion(fs, inv);
    // The new word takes the sign opposite to e: a negative e gives +S, a positive e gives -S.
    int16_t word = static_cast<int16_t>(e < 0 ? S : -S);
    n.equation[s] = word;
    n.pterms[s] = static_cast<int16_t>(inv.terms);
    bool ddb_done = false;
    DdbObject *equ = ddbGetObj("@NEQU");
    DdbObject *sig = n.has_slot_name[s] ? ddbGetObj(n.slot_name[s]) : nullptr;
    if (equ && sig) {
        // A signal object without parents is swapped for its complement object, when one exists,
        // before it is looked up under @NEQU.
        if (sig->parentCount == 0)
            if (DdbObject *twin = ddbGetComplementObj(sig))
                sig = twin;
        if (ddbHasRelative(equ, sig, DDB_CHILDREN)) {
            nrmexp_replace_by_complement(equ, sig, 1);
            ddb_done = true;
        }
    }
    if (!ddb_done)
        check_msg(fs, vector, MSG_RC_NO_DDB_INV, inv.name, control_name(g), n.slot_name[s], n.name);
    // Other placed cells with the same equation word and the same input state get the same new
    // word when their pin has enough control terms, so the shared sum still matches one line.
    for (int m = NET_FIRST; m <= fs.N; ++m) {
        NetRecord &nm = fs.nets[m];
        const PinCell &cm = fs.cells[m];
        if (m == i || nm.equation[s] != e || cm.input != c.input || cm.pin == 0 ||
            fs.dev.block.ctl[cm.pin] < inv.terms)
            continue;
        nm.equation[s] = word;
        nm.pterms[s] = static_cast<int16_t>(inv.terms);
        if (!ddb_done)
            report_msg(fs, vector, MSG_RC_SHARED_INV, nm.slot_name[s], nm.name);
    }
    return 1;
}
