// placepin.cpp: the pin search, the placer of architectures 0 and 4, the
// reset and commit of a placement, the control sources and the pin-feedback
// variants.
#include "fitter/placepin.h"

#include "fitter/doalloc.h"
#include "fitter/fitter.h"

namespace {

// Gives the quadrant of `pin` from the device block, or -1 when `pin` lies outside 1..DEV_MAX_PIN,
// so callers can pass an unplaced or out-of-range pin without indexing past the table.
int pin_quadrant(const FitterState &fs, int pin)
{
    return pin > 0 && pin <= DEV_MAX_PIN ? fs.dev.block.quadrant[pin] : -1;
}

// A cell counts as a clock driver once mark_control_sources has set its drives[CTL_CLOCK] flag for
// some cell it clocks.
bool is_clock_driver(const PinCell &c)
{
    return c.drives[CTL_CLOCK] != 0;
}

// Whether pin i can carry cell c as the device data say: its kind is one
// the pin's permission run allows, and the dedicated enable pin is given
// only to the signal that asks for it by mask.
bool carries(const FitterState &fs, const PinCell &c, int i, uint16_t mask)
{
    // A pin with CAP_ENABLE in its device capability is refused unless the request's mask carries
    // CAP_ENABLE too, as place_enable_inputs does; any other pin goes on to the kind test.
    if ((fs.dev.block.capability[i] & CAP_ENABLE) && !(mask & CAP_ENABLE))
        return false;
    return pin_carries(fs, i, fs.nets[c.net].kind);
}

// True when pin i passes the tests of placepin for cell c.
bool pin_fits(const FitterState &fs, const PinCell &c, int i, uint16_t mask, int q)
{
    const DeviceBlock &b = fs.dev.block;
    // Every bit of the request must still be free in the working capability; take_pin and
    // commit_cell clear the bits they use.
    if ((fs.dev.work_cap[i] & mask) != mask)
        return false;
    // With a quadrant given, a clock request is matched against the pin's quadrant and any other
    // request against its group. For example, q = 1 with CAP_CLOCK in the mask passes only pins
    // whose quadrant is 1.
    if (q >= 0) {
        if (q != ((mask & CAP_CLOCK) ? b.quadrant[i] : b.group[i]))
            return false;
    } else {
        // Without a quadrant, the pin must lie in one, and the cell's clock source must not differ
        // from the clock already recorded for that quadrant.
        int g = b.quadrant[i];
        if (g < 0)
            return false;
        int s = c.source[CTL_CLOCK];
        if (s && fs.quad[g].source[CTL_CLOCK] && fs.quad[g].source[CTL_CLOCK] != s) {
            if (fs.verbose)
                fit_verbose(fs, "clock clash ");
            return false;
        }
    }
    // A cell that already names a pin is held to that pin, except for a clock request, which may
    // put a clock driver on a second pin.
    if (!(mask & CAP_CLOCK) && c.pin > 0 && c.pin != i)
        return false;
    if (!carries(fs, c, i, mask))
        return false;
    // The pin must leave at least as many product terms for the net's kind as the cell needs.
    return sop_room(fs, i, fs.nets[c.net].kind) >= c.sop_terms;
}

// Cell `net` takes pin `pin` with the capability bits `mask`: the pin's
// macrocell when the mask has 0x1, the net's pin when it has any of
// `pin_bits`.
void take_pin(FitterState &fs, int net, int pin, uint16_t mask, uint16_t pin_bits)
{
    PinCell &c = fs.cells[net];
    c.pin = static_cast<int16_t>(pin);
    fs.pin_cell[pin] = static_cast<int16_t>(net);
    // The macrocell behind the pin is taken only when the mask asks for CAP_MACROCELL; otherwise
    // the cell and net get macrocell 0.
    int16_t mc = (mask & CAP_MACROCELL) ? fs.dev.block.node[pin] : 0;
    c.macrocell = mc;
    fs.nets[net].macrocell = mc;
    // The net records the pin only when the mask shares a bit with `pin_bits`; the two callers
    // pass different sets.
    fs.nets[net].pin = (mask & pin_bits) ? static_cast<int16_t>(pin) : 0;
    // The taken bits leave the working capability, so a later search cannot hand them out twice,
    // while the pin's other bits stay free for other cells.
    fs.dev.work_cap[pin] &= static_cast<uint16_t>(~mask);
    c.placed = mask;
}

} // namespace

namespace {

// placepin, passing over the pins whose working capability has any bit of
// `avoid`.
int place_avoiding(FitterState &fs, int net, uint16_t mask, int q, uint16_t avoid)
{
    PinCell &c = fs.cells[net];
    // Buffer cells report success without taking a pin.
    if (c.flags & CK_BUFFER)
        return 1;
    // An already placed cell fails, except a clock driver whose pin still offers CAP_CLOCK, which
    // may be placed again for its clock duty.
    if (c.pin > 0 && c.placed != 0 && (!is_clock_driver(c) || !(fs.dev.work_cap[c.pin] & CAP_CLOCK)))
        return 0;
    if (c.global && !c.buried) {
        // Global cells that are not buried must also find bits 0x408 free on the pin.
        mask |= 0x408;
        if (fs.verbose)
            fit_verbose(fs, "global ");
    }
    const DeviceBlock &b = fs.dev.block;
    int found = 0;
    // The search is first-fit from pin 1 upward, so the lowest-numbered pin that passes wins.
    for (int i = 1; i <= b.highest_pin; ++i)
        if (!(fs.dev.work_cap[i] & avoid) && pin_fits(fs, c, i, mask, q)) {
            found = i;
            break;
        }
    if (!found) {
        if (fs.verbose)
            fit_verbose(fs, "No pin\n");
        return 0;
    }
    int g = b.quadrant[found];
    // The first cell placed in a quadrant with no clock decides that quadrant's clock. Its clock
    // source is recorded when it drives clocks and is unplaced or sits on a clock-capable pin. A
    // clock request then records the cell itself, overriding that source.
    if (g >= 0 && g < QUAD_RECORDS && fs.quad[g].clock_net() == 0) {
        int s = c.source[CTL_CLOCK];
        if (!(c.flags & CK_ASYNC) && s > 0 && is_clock_driver(fs.cells[s])) {
            int sp = fs.cells[s].pin;
            if (sp == 0 || (sp <= DEV_MAX_PIN && (b.capability[sp] & CAP_CLOCK)))
                fs.quad[g].clock_net() = static_cast<int16_t>(s);
        }
        if (mask & CAP_CLOCK)
            fs.quad[g].clock_net() = static_cast<int16_t>(net);
    }
    take_pin(fs, net, found, mask, 0x6198);
    if (fs.verbose)
        fit_verbose(fs, "%s Assigned to pin %d\n", c.name, found);
    return 1;
}

} // namespace

// Tries the pins in order and takes the first that passes pin_fits; returns 1 when placed or when
// the cell is a buffer, 0 otherwise.
int placepin(FitterState &fs, int net, uint16_t mask, int q)
{
    return place_avoiding(fs, net, mask, q, 0);
}

// A full reset clears pin ownership and quadrant clocks, unplaces every non-buffer cell and
// rebuilds the quadrant clock, ILE and OE records from the cells. Every reset, full or not,
// recomputes each cell's global flag from where its feedback cells lie.
void reset_placement(FitterState &fs, int full)
{
    if (full) {
        std::fill(fs.pin_cell.begin(), fs.pin_cell.end(), 0);
        for (QuadRecord &q : fs.quad)
            q.clock_net() = 0;
    }
    // The walk runs from N down, so where several cells claim one quadrant record, the
    // lowest-numbered cell writes last and keeps it.
    for (int i = fs.N; i >= 1; --i) {
        PinCell &c = fs.cells[i];
        if (c.flags & CK_BUFFER)
            continue;
        if (full) {
            c.placed = 0;
            int cq = c.quadrant;
            // A cell passes its clock and ILE claims to its quadrant only when it has no pin yet
            // or its pin still offers CAP_CLOCK.
            if (cq >= 0 && cq < QUAD_RECORDS && (c.pin == 0 || (fs.dev.work_cap[c.pin] & CAP_CLOCK))) {
                if (c.source[CTL_CLOCK])
                    fs.quad[cq].clock_net() = c.source[CTL_CLOCK];
                if (c.drives[CTL_ILE])
                    fs.quad[cq].ile_net() = static_cast<int16_t>(i);
            }
            if (c.drives[CTL_OE] && cq >= 0 && cq < QUAD_RECORDS)
                fs.quad[cq].oe_net() = static_cast<int16_t>(i);
            fs.nets[i].pin = 0;
        }
        c.global = 0;
        // The home quadrant comes from the cell's pin when it has one, else from the cell's own
        // quadrant; a home of 0 or less leaves the cell non-global.
        int home = c.pin > 0 ? pin_quadrant(fs, c.pin) : c.quadrant;
        if (home <= 0)
            continue;
        for (int16_t fi : c.fbks) {
            const PinCell &f = fs.cells[fi];
            if (f.quadrant == home)
                continue;
            // In a partial reset, a feedback cell already on a pin counts by its pin's quadrant;
            // otherwise its tentative quadrant counts when it equals home, else its quadrant. For
            // example, home 2 and a feedback cell in quadrant 3 with tentative quadrant 1 give d =
            // 3, so the cell becomes global.
            int d;
            if (!full && f.pin > 0)
                d = pin_quadrant(fs, f.pin);
            else
                d = f.tentative_quadrant == home ? home : f.quadrant;
            if (d > 0 && d != home)
                c.global = 1;
        }
    }
}

namespace {

// The pin of an output cell: for an output that takes nothing back from
// its pin, first one without an input path (pins 12 and 19 of a PAL16L8),
// so that the pins with one stay for the cells and inputs that need it;
// then a pin with an input path (0xc0b); last, where the device's
// permission tables say which pins carry the cell's kind, an output pin
// without one (the registers of a PAL16R8, fed back from the register).
int place_output(FitterState &fs, int i)
{
    const PinCell &c = fs.cells[i];
    const uint16_t takes_back = CK_FEEDBACK | CK_PINFBK | CK_CORF | CK_INPUT | CK_CLOCKSEL | CK_BUFFER;
    // Cells below 3 are never treated as outputs here.
    bool output = i >= 3 && (c.flags & CK_OUTPUT);
    // The first try passes over every pin whose working capability still has CAP_INPATH.
    if (output && !c.global && !(c.flags & takes_back) && place_avoiding(fs, i, 0x00b, -1, CAP_INPATH))
        return 1;
    if (placepin(fs, i, 0xc0b, -1))
        return 1;
    // The last try happens only for an output still unplaced that either takes nothing back from
    // its pin or has device kind tables and none of the pin-feedback, input, clock-select or
    // buffer flags.
    bool kinds_known = !fs.dev.kinds.ioa.empty() && !(c.flags & (CK_PINFBK | CK_INPUT | CK_CLOCKSEL | CK_BUFFER));
    if (!output || c.placed || (!kinds_known && (c.flags & takes_back)))
        return 0;
    return placepin(fs, i, 0x00b, -1);
}

// The enable signal of the placed cells whose pin takes its enable from the
// device's enable pin goes on that pin.
void place_enable_inputs(FitterState &fs)
{
    // For each placed cell whose pin gets its enable from the device's enable pin, the net of its
    // OE equation is placed when it is an unplaced input cell. CAP_ENABLE in the mask is what lets
    // carries() accept the enable pin.
    for (int i = fs.N; i >= 3; --i) {
        const PinCell &c = fs.cells[i];
        if (!c.placed || !enabled_by_pin(fs, c.pin))
            continue;
        int l = equation_net(fs, fs.nets[i].equation[SLOT_OE]);
        if (l >= 3 && l <= fs.N && fs.cells[l].input && !fs.cells[l].placed)
            placepin(fs, l, CAP_ENABLE | CAP_PAD, -1);
    }
}

} // namespace

// Placement runs in a fixed order: supply and user pins, then, when t is 1, the cells with many
// product terms, clocked outputs, other outputs, enable inputs, each quadrant's clock, dedicated
// inputs and listed cells. It returns 1 only when every non-buffer cell from 3 up has both a
// placement and a pin.
int place_arch04(FitterState &fs, int t)
{
    const DeviceBlock &b = fs.dev.block;
    for (int q = 0; q < QUAD_RECORDS; ++q) {
        // Quadrant 0 gets quad_limit_a and every other quadrant quad_limit_b.
        fs.quad[q].capacity = q == 0 ? b.quad_limit_a : b.quad_limit_b;
        fs.quad[q].clock_net() = 0;
    }
    std::fill(fs.pin_cell.begin(), fs.pin_cell.end(), 0);
    if (fs.verbose)
        fit_info(fs, MSG_FIT_PLACE_FIXED);
    for (int i = fs.N; i >= 1; --i) {
        PinCell &c = fs.cells[i];
        if (i == NET_VCC)
            placepin(fs, i, CAP_VCC, -1);
        else if (i == NET_GND)
            placepin(fs, i, CAP_GND, -1);
        else if (c.pin > 0 && c.pin <= DEV_MAX_PIN) {
            // A cell with a user pin asks for all that pin's free capability, in the pin's
            // quadrant for a clock-capable pin and its group otherwise.
            uint16_t mask = fs.dev.work_cap[c.pin];
            placepin(fs, i, mask, (mask & CAP_CLOCK) ? b.quadrant[c.pin] : b.group[c.pin]);
        }
    }
    // With t equal to 1, the limit counts down from max_pterms - 1, so cells with the most terms
    // get pins first. For example, with max_pterms 8, limit 7 places the 8-term cells, then limit
    // 6 the 7-term ones. Each sweep stops at the first input cell met going down from N.
    if (t == 1)
        for (int limit = b.max_pterms - 1; limit >= 1; --limit)
            for (int i = fs.N; i >= 1; --i) {
                if (fs.cells[i].input)
                    break;
                if (fs.cells[i].sop_terms > limit)
                    placepin(fs, i, 0xc0b, -1);
            }
    if (fs.verbose)
        fit_info(fs, MSG_FIT_PLACE_CLOCKED);
    for (int i = fs.N; i >= 1; --i)
        if (fs.cells[i].source[CTL_CLOCK])
            place_output(fs, i);
    if (fs.verbose)
        fit_info(fs, MSG_FIT_PLACE_MACROCELLS);
    for (int i = fs.N; i >= 1; --i)
        if (!(fs.cells[i].flags & (CK_INPUT | CK_CLOCKSEL)))
            place_output(fs, i);
    place_enable_inputs(fs);
    if (fs.verbose)
        fit_info(fs, MSG_FIT_PLACE_CLOCKS);
    for (int q = 0; q < QUAD_RECORDS; ++q) {
        int s = fs.quad[q].clock_net();
        // A quadrant's clock net first asks for 0x45a in that quadrant, then for 0x18.
        if (s > 0 && s <= fs.N && !placepin(fs, s, 0x45a, q))
            placepin(fs, s, 0x18, q);
    }
    if (fs.verbose)
        fit_verbose(fs, "dedicated inputs\n");
    // Every cell is offered mask 0x44a; cells already placed with a pin fail the early test in
    // place_avoiding.
    for (int i = fs.N; i >= 1; --i)
        placepin(fs, i, 0x44a, -1);
    if (fs.verbose)
        fit_info(fs, MSG_FIT_PLACE_LISTED);
    for (int i = fs.N; i >= 3; --i) {
        PinCell &c = fs.cells[i];
        if (!c.listed)
            continue;
        // Listed cells become global, which adds 0x408 to their request unless buried. Setting 0x8
        // in placed does not stop the search for a cell without a pin, because the early return in
        // place_avoiding also needs a pin.
        c.global = 1;
        c.placed |= 0x8;
        placepin(fs, i, 0xc0b, -1);
    }
    // Any non-buffer cell from 3 up still without a placement or a pin makes the whole pass fail.
    for (int i = 3; i <= fs.N; ++i) {
        const PinCell &c = fs.cells[i];
        if (!(c.flags & CK_BUFFER) && !(c.placed && c.pin > 0))
            return 0;
    }
    return 1;
}

namespace {

// The capability bits a committed cell takes from working capability w of
// its pin p.
uint16_t commit_bits(const FitterState &fs, int net, const PinCell &c, int p, uint16_t w, int k)
{
    // The supply nets take bits 0x180 whatever the pin offers.
    if (net == NET_VCC || net == NET_GND)
        return 0x180;
    // Of bits 2 and 4, the free ones are kept. When both are free, global cells or cells with any
    // flag of 0x884 take 2, and the rest take 4.
    uint16_t f = w & 6;
    if (f == 6)
        f = (c.global || (c.flags & 0x884)) ? 0x2 : 0x4;
    if (c.flags & 0x86)
        f |= 0x8;
    if (!(c.flags & 0x84))
        f |= 0x1;
    // A pin whose device capability is not CAP_DEDICATED_A always contributes bit 0x1.
    if (fs.dev.block.capability[p] != CAP_DEDICATED_A)
        f |= 0x1;
    if (is_clock_driver(c))
        f |= 0x10;
    if (c.input)
        f |= 0x448;
    if (c.flags & CK_PINFBK)
        f |= 0x408;
    // Bits 0x408 go to global cells only when k is set; otherwise a buried cell takes 0x20.
    if (c.global && k)
        f |= 0x408;
    else if (c.buried)
        f |= 0x20;
    return f;
}

void commit_cell(FitterState &fs, int i, int p, int k)
{
    PinCell &c = fs.cells[i];
    NetRecord &n = fs.nets[i];
    uint16_t w = fs.dev.work_cap[p];
    uint16_t f = commit_bits(fs, i, c, p, w, k);
    // Only bits the pin still had are recorded in placed, though all of f is cleared from the
    // working capability.
    fs.dev.work_cap[p] = w & static_cast<uint16_t>(~f);
    c.placed = f & w;
    c.pin = static_cast<int16_t>(p);
    if (fs.verbose) {
        trace_mask(fs, c.placed);
        fit_verbose_msg(fs, MSG_FIT_ASSIGNED, c.name, p);
    }
    // The net records the pin unless the placement has 0x1 without 0x8. For example, placed 0x1
    // gives pin 0, while 0x9 gives p.
    n.pin = ((c.placed & 0x8) == 0 && (c.placed & 0x1)) ? 0 : static_cast<int16_t>(p);
    // Pin ownership is set only for placements with 0x8 and for the supply nets.
    if ((c.placed & 0x8) || i == NET_VCC || i == NET_GND)
        fs.pin_cell[p] = static_cast<int16_t>(i);
    int16_t mc = (c.placed & 0x1) ? fs.dev.block.node[p] : 0;
    c.macrocell = n.macrocell = mc;
}

} // namespace

// With reset, working capability is restored from the device block, control pins are handed to the
// quadrant sources and every eligible cell is committed. Without reset, only the control-pin pass
// runs over the current working capability. `part` and `code` are not used.
void commit_placement(FitterState &fs, const std::string &part, int code, int k, int c4, int reset)
{
    DeviceState &d = fs.dev;
    const DeviceBlock &b = d.block;
    if (reset)
        for (int p = 0; p <= b.highest_pin; ++p)
            d.work_cap[p] = b.capability[p];
    // Pins whose working capability is exactly CAP_VCC or CAP_GND give their number to the supply
    // cells; the walk runs downward, so the lowest such pin is kept.
    for (int p = b.highest_pin; p >= 1; --p) {
        if (d.work_cap[p] == CAP_VCC && fs.N >= 1)
            fs.cells[NET_VCC].pin = static_cast<int16_t>(p);
        else if (d.work_cap[p] == CAP_GND && fs.N >= 2)
            fs.cells[NET_GND].pin = static_cast<int16_t>(p);
        // A pin outside every quadrant is checked against quadrant 0's sources.
        int g = b.quadrant[p];
        if (g < 0 || g >= QUAD_RECORDS)
            g = 0;
        struct {
            uint16_t bit;
            int kind;
        } lines[2] = {{CAP_CLOCK, CTL_CLOCK}, {CAP_ILE, CTL_ILE}};
        for (auto &line : lines) {
            int s = fs.quad[g].source[line.kind];
            // The clock line is checked before the ILE line. Handing a pin to a clock source
            // zeroes its working capability, so the ILE check on that pin then fails.
            if (!(d.work_cap[p] & line.bit) || s <= 0 || s > fs.N)
                continue;
            PinCell &sc = fs.cells[s];
            // A free-capability pin goes to the quadrant's source when no cell owns it yet, or
            // when the source already sits on another pin. The source keeps its own pin if it has
            // one.
            if (fs.pin_cell[p] == 0 || (sc.pin != 0 && sc.pin != p)) {
                d.work_cap[p] = 0;
                fs.pin_cell[p] = static_cast<int16_t>(s);
                if (sc.pin == 0)
                    sc.pin = static_cast<int16_t>(p);
                if (line.kind == CTL_ILE)
                    sc.placed |= 0x408;
            }
        }
    }
    if (!reset)
        return;
    for (int i = fs.N; i >= 1; --i) {
        PinCell &c = fs.cells[i];
        int p = c.pin;
        if (p <= 0 || p > b.highest_pin)
            continue;
        // Cells that are unplaced and drive no clock are skipped in two cases. One is a cell that
        // owns a pin other than its user pin, unless that pin is a supply pin, the cell is buried
        // or the architecture is 1. The other is an input when c4 is set and the pin's owner has
        // 0x400 in its placement.
        if (!is_clock_driver(c) && c.placed == 0) {
            int q = fs.pin_cell[p];
            if (q == i && fs.cells[q].user_pin != p) {
                if (!(d.work_cap[p] & (CAP_VCC | CAP_GND)) && !c.buried && fs.arch != 1)
                    continue;
            } else if (c4 && q && c.input && (fs.cells[q].placed & 0x400)) {
                continue;
            }
        }
        commit_cell(fs, i, p, k);
    }
    (void)part;
    (void)code;
}

// Links each cell to the net that drives its control `kind`. ILE is looked at only for input cells
// and clock only for non-input cells. Equations of class 4, 5, 7 or 8, and drivers that are
// buffers or sit on pins lacking the needed capability, make the cell asynchronous instead, except
// for OE.
void mark_control_sources(FitterState &fs, int kind)
{
    int slot = control_slot(kind);
    for (int i = fs.N; i >= 1; --i) {
        PinCell &c = fs.cells[i];
        if (c.flags & CK_BUFFER)
            continue;
        if ((kind == CTL_ILE && !c.input) || (kind == CTL_CLOCK && c.input))
            continue;
        NetRecord &n = fs.nets[i];
        int h = n.equation[slot];
        if (h == 0 || h == EQ_TRUE || h == EQ_FALSE)
            continue;
        int cls = classify_equation(fs, h);
        if (cls == 4 || cls == 5 || cls == 7 || cls == 8) {
            // Complex OE equations, and kinds whose device polarity word is 1, are left as they
            // are.
            if (kind == CTL_OE || fs.dev.block.control_polarity[kind] == 1)
                continue;
            if (make_async_cell(fs, i))
                fit_info(fs, MSG_FIT_MADE_ASYNC, n.slot_name[slot], c.name);
            continue;
        }
        if ((kind == CTL_CLOCK || kind == CTL_ILE) && (c.flags & CK_ASYNC))
            continue;
        int l = equation_net(fs, h);
        // An equation that names no single net may still be a lone VCC or GND literal, which then
        // becomes the driver.
        if (l == 0)
            l = is_single_literal(fs, h, NET_VCC) ? NET_VCC : is_single_literal(fs, h, NET_GND) ? NET_GND : 0;
        if (l <= 0 || l > fs.N)
            continue;
        if (fs.verbose)
            fit_verbose(fs, "\nctrl %d: %s %d (%d)", kind, c.name, l, cls);
        PinCell &lc = fs.cells[l];
        // The capability checked on the driver's pin is CAP_ILE for input cells and CAP_CLOCK
        // otherwise, whatever the kind.
        uint16_t need = c.input ? CAP_ILE : CAP_CLOCK;
        bool pin_lacks = lc.pin > 0 && lc.pin <= DEV_MAX_PIN && !(fs.dev.work_cap[lc.pin] & need);
        if (kind != CTL_OE && ((lc.flags & CK_BUFFER) || pin_lacks)) {
            // The message is printed only when the driver's pin lacked the capability, not for
            // buffer drivers.
            if (make_async_cell(fs, i) && pin_lacks)
                fit_info(fs, MSG_FIT_MADE_ASYNC, n.slot_name[slot], c.name);
            continue;
        }
        c.source[kind] = static_cast<int16_t>(l);
        lc.drives[kind] = 1;
    }
}

// Kinds with CK_PINFBK always feed back by pin. With k set, another cell does so when it has no
// flag of 0x884, is global, owns its own pin, has an alternative kind and has an OE equation that
// is empty or of class 1.
bool feeds_back_by_pin(const FitterState &fs, int i, int k)
{
    const NetRecord &n = fs.nets[i];
    const PinCell &c = fs.cells[i];
    const CellKindDef &def = cell_kind(n.kind);
    if (def.flags & CK_PINFBK)
        return true;
    int oe = n.equation[SLOT_OE];
    return k && !(def.flags & 0x884) && c.global && c.pin > 0 && c.pin <= DEV_MAX_PIN && fs.pin_cell[c.pin] == i &&
           def.alt != 0 && (oe == 0 || classify_equation(fs, oe) == 1);
}

// With k set, each cell from N down to 3 that feeds back by pin without a CK_PINFBK kind is
// switched to its alternative kind. Its flags are refreshed and its OE equation is forced to
// EQ_TRUE; the change is reported only when `vector` is nonzero.
void pin_feedback_variants(FitterState &fs, int vector, int k)
{
    if (!k)
        return;
    for (int i = fs.N; i >= 3; --i) {
        NetRecord &n = fs.nets[i];
        PinCell &c = fs.cells[i];
        const CellKindDef &def = cell_kind(n.kind);
        if ((def.flags & CK_PINFBK) || !feeds_back_by_pin(fs, i, k))
            continue;
        if (vector)
            fit_verbose_msg(fs, MSG_FIT_KIND_CHANGE, n.name, kind_description(def.flags),
                            kind_description(cell_kind_flags(def.alt)));
        n.kind = def.alt;
        c.flags = cell_kind_flags(n.kind);
        n.equation[SLOT_OE] = EQ_TRUE;
    }
}

// Returns the lowest pin whose node is macrocell `m`, or 0 when `m` is 0 or less or no pin has it.
int pin_of_macrocell(const FitterState &fs, int m)
{
    if (m <= 0)
        return 0;
    for (int p = 1; p <= fs.dev.block.highest_pin; ++p)
        if (fs.dev.block.node[p] == m)
            return p;
    return 0;
}

void trace_mask(const FitterState &fs, uint16_t mask)
{
    // Prints "x|" once for each set bit from 0x1 up to 0x4000; bit 0x8000 is never printed.
    for (uint16_t bit = 1; bit && bit <= 0x4000; bit = static_cast<uint16_t>(bit << 1))
        if (mask & bit)
            fmsg(fs.vector, "x|");
}

void trace_cells(const FitterState &fs, int from, int to)
{
    // The range is clipped at N, so a `to` beyond the last cell is harmless.
    for (int i = from; i <= to && i <= fs.N; ++i) {
        const PinCell &c = fs.cells[i];
        fmsg(fs.vector, "%d,%d: ", static_cast<int>(c.user_pin), static_cast<int>(c.pin));
        fmsg(fs.vector, "cell[%2d] %2d,%2d,%2d,%2d,%2d:%1d,%2d:%1d ", i, static_cast<int>(c.input),
             static_cast<int>(c.global), static_cast<int>(c.quadrant), static_cast<int>(c.buried),
             static_cast<int>(c.source[CTL_ILE]), static_cast<int>(c.drives[CTL_ILE]),
             static_cast<int>(c.source[CTL_CLOCK]), static_cast<int>(c.drives[CTL_CLOCK]));
        trace_mask(fs, c.placed);
        fmsg(fs.vector, "%s\n", c.name);
    }
}

// ---- architecture 3 ---------------------------------------------------------

namespace {

// Works like pin_fits, except that global and ILE requests also compare quadrants. Without a
// quadrant, a pin still offering global, ILE or clock must match a cell quadrant above 0. There is
// no clock-clash test.
bool pin_test_f12(const FitterState &fs, const PinCell &c, int i, uint16_t mask, int q)
{
    const DeviceBlock &b = fs.dev.block;
    uint16_t w = fs.dev.work_cap[i];
    if ((w & mask) != mask)
        return false;
    if (q >= 0) {
        if (q != ((mask & (CAP_GLOBAL | CAP_ILE | CAP_CLOCK)) ? b.quadrant[i] : b.group[i]))
            return false;
    } else {
        if (b.quadrant[i] < 0)
            return false;
        if ((w & (CAP_GLOBAL | CAP_ILE | CAP_CLOCK)) && c.quadrant > 0 && c.quadrant != b.quadrant[i])
            return false;
    }
    if (!(mask & CAP_CLOCK) && c.pin > 0 && c.pin != i)
        return false;
    if (!carries(fs, c, i, mask))
        return false;
    return sop_room(fs, i, fs.nets[c.net].kind) >= c.sop_terms;
}

// The mask a cell with a pin takes on that pin (working capability w).
uint16_t own_pin_mask(const PinCell &c, uint16_t w, uint16_t global_bits)
{
    // Starts from 2 for global, input or pin-feedback cells and from 5 otherwise. The bits added
    // after the mask with `w` are asked for even when the pin no longer has them free.
    uint16_t m = (c.global || c.input || (c.flags & CK_PINFBK)) ? 2 : 5;
    if (c.buried)
        m |= w & CAP_BURIED;
    if (c.global)
        m |= global_bits;
    if (c.input)
        m |= CAP_INREQ;
    m &= w;
    if (!(w & CAP_INPUT))
        m |= 2;
    if (!(w & CAP_OUTPUT))
        m |= 5;
    if (c.flags & (CK_OUTPUT | CK_INPUT))
        m |= CAP_PAD;
    if (c.flags & (CK_INPUT | CK_PINFBK))
        m |= CAP_INPATH;
    if (!(c.flags & CK_INPUT))
        m |= CAP_MACROCELL;
    return m;
}

// Whether a class of the placement table passes over cell j.
bool class_skips(const FitterState &fs, int j, uint16_t cm, bool arch3)
{
    // Each bit of the class's cell mask demands one property of the cell, and any unmet demand
    // skips it. The supply cells are taken only by classes whose mask is exactly 0x80 (VCC) or
    // 0x100 (GND).
    const PinCell &c = fs.cells[j];
    if ((cm & 0x10) && !c.drives[CTL_CLOCK])
        return true;
    if (arch3 && (cm & 0x2000) && !c.drives[CTL_ILE])
        return true;
    if (arch3 && (cm & 0x4000) && !c.drives[CTL_OE])
        return true;
    if ((cm & (arch3 ? 0x1040 : 0x40)) && !c.input)
        return true;
    if ((cm & 0x1) && c.input)
        return true;
    if (arch3 && (cm & 0x1000) && !(c.flags & CK_STORAGE))
        return true;
    if ((cm & 0x2) && !c.global)
        return true;
    if ((cm & 0x4) && (c.global || c.quadrant == 0))
        return true;
    if ((cm & 0x20) && !c.buried)
        return true;
    if ((cm & 0x8) && c.buried)
        return true;
    if (j == NET_VCC && cm != 0x80)
        return true;
    if (j == NET_GND && cm != 0x100)
        return true;
    return false;
}

// Calls fn(cell mask, pin mask) for each class of the placement table.
template <class F> void for_each_class(const FitterState &fs, F fn)
{
    // The table holds pairs of cell mask and pin mask; it ends after PLACE_CLASSES pairs or at the
    // first zero cell mask.
    const int16_t *t = fs.dev.block.place;
    for (int k = 0; k < PLACE_CLASSES && t[2 * k] != 0; ++k)
        fn(static_cast<uint16_t>(t[2 * k]), static_cast<uint16_t>(t[2 * k + 1]));
}

} // namespace

// With `pin` in 1..highest_pin, the cell takes that pin without any test. With `pin` 0, the first
// pin passing pin_test_f12 is taken. Any other `pin` finds nothing and fails.
int plaF12pin(FitterState &fs, int net, uint16_t mask, int q, int pin)
{
    PinCell &c = fs.cells[net];
    if (c.flags & CK_BUFFER)
        return 1;
    bool placed = c.pin > 0 && c.placed != 0 && !is_clock_driver(c);
    if (fs.verbose) {
        fit_verbose(fs, "plaF12pin(%8s,", c.name);
        trace_mask(fs, mask);
        fit_verbose(fs, ",quad=%d) %s", q, placed ? "Already placed" : "");
    }
    if (placed)
        return 0;
    const DeviceBlock &b = fs.dev.block;
    int found = pin > 0 && pin <= b.highest_pin ? pin : 0;
    for (int i = 1; !found && pin == 0 && i <= b.highest_pin; ++i)
        if (pin_test_f12(fs, c, i, mask, q))
            found = i;
    if (!found) {
        if (fs.verbose)
            fit_verbose(fs, "No pin, cell->pin=%d\n", static_cast<int>(c.pin));
        return 0;
    }
    if (fs.verbose)
        fit_verbose(fs, "Using pin %d\n", found);
    int g = b.quadrant[found];
    // A quadrant without a clock or ILE net takes the cell's source first, and then the cell
    // itself when the mask asks for that line.
    if (g >= 0 && g < QUAD_RECORDS) {
        QuadRecord &r = fs.quad[g];
        if (r.clock_net() == 0) {
            if (c.source[CTL_CLOCK])
                r.clock_net() = c.source[CTL_CLOCK];
            if (mask & CAP_CLOCK)
                r.clock_net() = static_cast<int16_t>(net);
        }
        if (r.ile_net() == 0) {
            if (c.source[CTL_ILE])
                r.ile_net() = c.source[CTL_ILE];
            if (mask & CAP_ILE)
                r.ile_net() = static_cast<int16_t>(net);
        }
    }
    take_pin(fs, net, found, mask, 0x61d8);
    if (fs.verbose) {
        fit_verbose(fs, "PinMask[%d]=", found);
        trace_mask(fs, fs.dev.work_cap[found]);
        fit_verbose(fs, "\n");
    }
    return 1;
}

// Copies the products of the sum at |e| into up to four new runs at the end of ptab, one per group
// flag set in group_flags, each run zero-terminated and holding at most g products. For example,
// 10 products with g 4 and flags 1, 4 and 8 fill SOP with 4, SOP2 with 4 and SOP3 with 2.
void split_sop(FitterState &fs, int net, int e, int g, int &reason)
{
    if (e == 0)
        return;
    NetRecord &n = fs.nets[net];
    const PinCell &c = fs.cells[net];
    int sum = e < 0 ? -e : e;
    std::vector<int16_t> products;
    // Products are read until a zero entry or the end of the used table.
    for (int s = sum; s < fs.ptab_length && fs.ptab[s] != 0; ++s)
        products.push_back(fs.ptab[s]);
    if (fs.verbose)
        fit_verbose(fs, "sop - %s, ptuse %x, eqn=%d,%d\n", c.name, static_cast<unsigned>(c.group_flags), e,
                    static_cast<int>(products.size()));
    // The groups in the order of their slots: LOW(j), UP(j), LOW(prev), UP(next).
    static const struct {
        int slot;
        int16_t flag;
    } groups[4] = {{SLOT_SOP, 1}, {SLOT_SOP2, 4}, {SLOT_SOP3, 8}, {SLOT_SOP4, 2}};
    size_t next = 0;
    int at = fs.ptab_length;
    int capacity = static_cast<int>(fs.ptab.size());
    for (const auto &grp : groups) {
        if (next >= products.size())
            break;
        n.equation[grp.slot] = 0;
        n.pterms[grp.slot] = 0;
        if (!(c.group_flags & grp.flag))
            continue;
        int first = at, taken = 0;
        while (next < products.size() && taken < g) {
            // The check leaves room for the zero that ends the run.
            if (at + 1 >= capacity)
                fit_fatal(fs, MSG_FIT_PTAB_FULL, 6);
            if (fs.verbose)
                fit_verbose_msg(fs, MSG_FIT_SPLIT_PRODUCT, static_cast<int>(products[next]));
            fs.ptab[static_cast<size_t>(at++)] = products[next++];
            ++taken;
        }
        if (at >= capacity)
            fit_fatal(fs, MSG_FIT_PTAB_FULL, 6);
        fs.ptab[static_cast<size_t>(at++)] = 0;
        // Each run keeps the sign of e, so the equation's polarity survives the split.
        n.equation[grp.slot] = static_cast<int16_t>(e < 0 ? -first : first);
        n.pterms[grp.slot] = static_cast<int16_t>(taken);
    }
    // When products are left over, ptab_length is not advanced, so the runs just written are
    // dropped and reason 5 is set.
    if (next < products.size()) {
        fit_warning(fs, MSG_FIT_SPLIT_LEFT, n.name);
        reason = 5;
        return;
    }
    fs.ptab_length = at;
}

void set_input_clocks(FitterState &fs)
{
    for (int i = 3; i <= fs.N; ++i) {
        NetRecord &n = fs.nets[i];
        int p = fs.cells[i].pin;
        // Input-kind nets on pins with CAP_CONSTCLK get a clock equation of EQ_TRUE.
        if (n.kind == KIND_INP && p > 0 && p <= DEV_MAX_PIN && (fs.dev.block.capability[p] & CAP_CONSTCLK))
            n.equation[SLOT_CLOCK] = EQ_TRUE;
    }
}

// After a full reset, an optional product-term allocation, user pins, committed control pins, each
// table class and the remaining inputs are placed in that order. The SOPs are then split over
// their groups, and testit decides between PLACE_FITTED and PLACE_PASS_FAILED.
int place_arch3(FitterState &fs, int free, int &reason, int code, int k, int c4, const FitterOptions &opt)
{
    (void)free;
    reason = 0;
    reset_placement(fs, 1);
    if (fs.verbose)
        trace_cells(fs, 1, fs.N);
    bool allocation = fs.dev.alc_pairs > 0;
    if (allocation) {
        for (int i = 3; i <= fs.N; ++i) {
            NetRecord &n = fs.nets[i];
            int cls = classify_equation(fs, n.equation[SLOT_SOP]);
            if (cls != 1 && cls != 2)
                continue;
            // SOP equations of class 1 or 2 are replaced by 4, negated for class 1, and their term
            // counts are zeroed before doalloc runs.
            n.equation[SLOT_SOP] = cls == 1 ? -4 : 4;
            n.pterms[SLOT_SOP] = 0;
            fs.cells[i].sop_terms = 0;
        }
        int r = doalloc(fs, fs.dev.block.macrocells, 4, reason, opt);
        // Any result of doalloc other than PLACE_FITTED ends the pass with that result.
        if (r != PLACE_FITTED)
            return r;
    }
    for (int i = fs.N; i >= 3; --i) {
        PinCell &c = fs.cells[i];
        if (c.pin <= 0 || c.pin > DEV_MAX_PIN)
            continue;
        uint16_t m = own_pin_mask(c, fs.dev.work_cap[c.pin], 2);
        plaF12pin(fs, i, m, c.quadrant, c.pin);
    }
    // Called without reset, so this only hands control pins to the quadrant sources.
    commit_placement(fs, fs.part, code, k, c4, 0);
    for_each_class(fs, [&](uint16_t cm, uint16_t pm) {
        if (fs.verbose) {
            fit_verbose(fs, "cmask=");
            trace_mask(fs, cm);
            fit_verbose(fs, ", pmask=");
            trace_mask(fs, pm);
            fit_verbose(fs, "\n         in,gl,qu,bu,il,clk\n");
        }
        for (int j = 1; j <= fs.N; ++j) {
            if (fs.cells[j].placed)
                continue;
            if (fs.verbose)
                trace_cells(fs, j, j);
            if (!class_skips(fs, j, cm, true))
                plaF12pin(fs, j, pm, fs.cells[j].quadrant, 0);
        }
    });
    for (int i = 3; i <= fs.N; ++i) {
        const PinCell &c = fs.cells[i];
        // Unplaced inputs without CK_STORAGE get a last try with 0x408 in any quadrant.
        if (c.input && c.pin == 0 && !(c.flags & CK_STORAGE))
            plaF12pin(fs, i, 0x408, -1, 0);
    }
    if (allocation)
        for (int i = 3; i <= fs.N; ++i) {
            const PinCell &c = fs.cells[i];
            if (c.placed && !c.input)
                split_sop(fs, i, fs.nets[i].equation[SLOT_SOP], 4, reason);
        }
    set_input_clocks(fs);
    return testit(fs, 1, 0) ? PLACE_FITTED : PLACE_PASS_FAILED;
}

// ---- architecture 2 ---------------------------------------------------------

void place_user_pins(FitterState &fs)
{
    // A full reset comes first, so the quadrant clocks it rebuilds can be placed before the user
    // pins.
    reset_placement(fs, 1);
    if (fs.verbose)
        fit_verbose(fs, "place user pins\n");
    for (int q = 0; q < QUAD_RECORDS; ++q) {
        int s = fs.quad[q].clock_net();
        if (s > 0 && s <= fs.N && !placepin(fs, s, 0x45a, q))
            placepin(fs, s, 0x18, q);
    }
    for (int i = fs.N; i >= 3; --i) {
        PinCell &c = fs.cells[i];
        if (c.pin <= 0 || c.pin > DEV_MAX_PIN)
            continue;
        // User pins ask for global bits 0x40a when the cell is global.
        placepin(fs, i, own_pin_mask(c, fs.dev.work_cap[c.pin], 0x40a), c.quadrant);
    }
    // A partial reset recomputes the global flags from the pins now taken before the class sweeps.
    reset_placement(fs, 0);
    // The first sweep keeps each cell in its own quadrant, and the second lets any quadrant take
    // what is still unplaced.
    for (int sweep = 0; sweep < 2; ++sweep)
        for_each_class(fs, [&](uint16_t cm, uint16_t pm) {
            if (fs.verbose) {
                fit_verbose(fs, "Mask %d (", static_cast<int>(cm));
                trace_mask(fs, cm);
                fit_verbose(fs, ", ");
                trace_mask(fs, pm);
                fit_verbose(fs, ")\n");
            }
            for (int k = 1; k <= fs.N; ++k)
                if (!fs.cells[k].placed && !class_skips(fs, k, cm, false))
                    placepin(fs, k, pm, sweep == 0 ? fs.cells[k].quadrant : -1);
        });
    reset_placement(fs, 0);
    for (int i = fs.N; i >= 3; --i) {
        PinCell &c = fs.cells[i];
        if (!c.input || c.pin > 0)
            continue;
        // Unplaced inputs ask for 0x40a first and fall back to 0x40c.
        if (!placepin(fs, i, 0x40a, -1) || c.pin == 0)
            placepin(fs, i, 0x40c, -1);
    }
    reset_placement(fs, 0);
    // Prints each pin that still has free working capability.
    if (fs.verbose)
        for (int p = 1; p < fs.dev.block.highest_pin; ++p)
            if (fs.dev.work_cap[p]) {
                fit_verbose(fs, "PinMask[%d]=", p);
                trace_mask(fs, fs.dev.work_cap[p]);
                fit_verbose(fs, "\n");
            }
}
