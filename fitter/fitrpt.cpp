// fitrpt.cpp: the fit report body: verdict, moved and shared pins, signals
// on several pins, control notes, pin-out or failure reasons, the cell
// tables with their control columns, free resources, utilisation, the
// kind legend and the interconnect map.
#include "fitter/fitrpt.h"

#include "fitter/doalloc.h"
#include "fitter/fitter.h"
#include "fitter/icmap.h"
#include "fitter/pinout.h"
#include "support/msgdb.h"

namespace {

// Column bits of the cell tables (device block word at offset 26).
enum : int {
    // Each bit set in the device block's column mask adds one column to every cell table.
    // COL_GROUP adds the Group column and the FdBck label above it; the other four bits are
    // matched against control_columns.
    COL_CLOCK = 0x01,
    COL_RESET = 0x02,
    COL_PRESET = 0x04,
    COL_OE = 0x08,
    COL_GROUP = 0x80,
};

// The table's control columns: mask bit, net slot, heading.
struct ControlColumn {
    int bit;
    int slot;
    const char *heading;
};
// write_table_heading and write_cell_columns both walk this array, so its order is the
// left-to-right order of the control columns in the heading and in every row. A column added here
// stays in step in both places.
const ControlColumn control_columns[] = {
    {COL_CLOCK, SLOT_CLOCK, " | Sync Clock"},
    {COL_RESET, SLOT_CLEAR, " |   Reset   "},
    {COL_PRESET, SLOT_PRESET, " |  Preset   "},
    {COL_OE, SLOT_OE, " |  OE Group "},
};

// The control kind of a net slot, for the quadrant's signal names.
int slot_kind(int slot)
{
    // Any slot other than clock, clear or preset maps to the OE kind.
    return slot == SLOT_CLOCK    ? CTL_CLOCK
           : slot == SLOT_CLEAR  ? CTL_CLEAR
           : slot == SLOT_PRESET ? CTL_PRESET
                                 : CTL_OE;
}

bool pin_in_table(int pin)
{
    // Guards every read of the device block's per-pin arrays, which this file indexes only for
    // pins 0 through DEV_MAX_PIN.
    return pin >= 0 && pin <= DEV_MAX_PIN;
}

int pin_cell_of(const FitterState &fs, int pin)
{
    // Yields 0 both for a pin holding no cell and for a pin outside pin_cell. Callers can
    // therefore pass an unplaced cell's pin 0 without a bounds check.
    return pin >= 0 && pin < static_cast<int>(fs.pin_cell.size()) ? fs.pin_cell[pin] : 0;
}

// A message by a number known only at run time, without arguments.
void put_msg(int vector, int number)
{
    // Used by the kind legend, whose message numbers come from the kind table rather than from
    // named MsgDef constants.
    fmsg_text(vector, msg_text_args(number, {}));
}

void write_table_heading(int vector, const std::string &title, int mask)
{
    fmsg(vector, "%s\n", title);
    // The FdBck label sits on its own line, and 40 blanks bring it over the Group column printed
    // below.
    if (mask & COL_GROUP)
        fmsg(vector, "%40s   FdBck", " ");
    // These widths (10, 6, 9, 7, 8) match the row fields of write_cell_row: the name, the pin plus
    // a blank or star, the kind, the macrocell, and terms as %5d/%2d.
    fmsg(vector, "\n%10.10s%6s%9s%7s%8s", "Name", "Pin ", "Resource", "MCell", "PTerms");
    if (mask & COL_GROUP)
        fmsg(vector, "%8s", " | Group");
    for (const ControlColumn &c : control_columns)
        if (mask & c.bit)
            fmsg(vector, "%13s", c.heading);
    fmsg_text(vector, "\n\n");
}

// The group and control columns of a row: pin `a` (0 for a cell without
// one), cell `b` (0 for a free pin), ending the line.
void write_cell_columns(const FitterState &fs, int vector, int a, int b, int mask)
{
    const DeviceBlock &blk = fs.dev.block;
    const PinCell *c = b > 0 ? &fs.cells[b] : nullptr;
    // f is the feedback group. A row without a pin uses the cell's quadrant, a pin in the table
    // uses the device's group for that pin, and anything else gets -1.
    int f = a < 1 ? (c ? c->quadrant : -1) : (pin_in_table(a) ? blk.group[a] : -1);
    // w holds the capability bits: the low byte of the cell's placed bits, or the device's working
    // capability for a free pin.
    int w = c ? (c->placed & 0xff) : (pin_in_table(a) ? fs.dev.work_cap[a] : 0);
    if (mask & COL_GROUP) {
        // A group number is shown only when the pin or cell can feed back through input or
        // macrocell capability. For example, group 2 on an output-capable pin of a multi-quadrant
        // device prints " |   2G ".
        if (f > 0 && (w & (CAP_INPUT | CAP_MACROCELL))) {
            fmsg(vector, " |   %1d", f);
            fmsg_text(vector, (w & CAP_OUTPUT) && blk.quadrants > 1 ? "G " : "  ");
        } else {
            fmsg(vector, " |   %1s  ", "-");
        }
    }
    for (const ControlColumn &col : control_columns) {
        if (!(mask & col.bit))
            continue;
        std::string signal;
        if (c) {
            // An asynchronous clock has no entry in the Sync Clock column, so its net is taken as
            // 0 and the column shows a dash.
            bool async_clock = col.slot == SLOT_CLOCK && (c->flags & CK_ASYNC);
            int net = async_clock ? 0 : equation_net(fs, fs.nets[b].equation[col.slot]);
            if (net > 0)
                signal = fs.nets[net].name;
        } else if (f >= 1 && f < QUAD_RECORDS) {
            signal = fs.quad[f].signal_name[slot_kind(col.slot)];
        }
        // Names are cut to ten characters, and an empty name prints as a dash.
        fmsg(vector, " | %-10.10s", signal.empty() ? std::string("    -") : signal);
    }
    fmsg_text(vector, "\n");
}

// The macrocell entry of a pin's pair in the allocation map: `which` 0
// for the previous neighbour, 1 for the next.
int alc_neighbour(const FitterState &fs, int macrocell, int which)
{
    // Each macrocell owns two entries, previous then next. Macrocell 3 with which 1 reads index
    // 2*(3-1)+1 = 5; a macrocell below 1 or an index past the map gives 0.
    size_t at = static_cast<size_t>(2 * (macrocell - 1) + which);
    return macrocell >= 1 && at < fs.dev.alc_map.size() ? fs.dev.alc_map[at] : 0;
}

// The product terms the chip gives a cell of kind `kind` on pin `pin`.
int cell_capacity(const FitterState &fs, int pin, int kind)
{
    // A pin outside the table, or with no sum-of-products terms, has capacity 0. The terms column
    // then shows a dash after the slash.
    if (!pin_in_table(pin) || fs.dev.block.sop[pin] <= 0)
        return 0;
    // The extra terms come from enable_row_terms, which takes the kind as well. Two cells placed
    // on the same pin can therefore report different capacities.
    return fs.dev.block.sop[pin] + enable_row_terms(fs, pin, kind);
}

// The product terms of cell i as the fuse map has them: the products of
// the sums in its net's product-term groups. Placement counted the cell's
// terms before the final polarity check, which may have replaced the sum
// by its inversion with another count.
int fuse_map_terms(const FitterState &fs, int i)
{
    const NetRecord &n = fs.nets[i];
    int terms = 0;
    // All four sum slots are added, so a net whose equation spreads over several product-term
    // groups is counted in full.
    for (int slot : {SLOT_SOP, SLOT_SOP2, SLOT_SOP3, SLOT_SOP4})
        terms += count_products(fs, n.equation[slot]);
    return terms;
}

void write_cell_row(const FitterState &fs, int vector, int i, int input, int buried, int mask)
{
    const DeviceBlock &blk = fs.dev.block;
    const PinCell &c = fs.cells[i];
    const NetRecord &n = fs.nets[i];
    int g = c.pin;
    fmsg(vector, "%10.10s", n.name);
    // The first match decides the pin column: a placed pad within the package, then a buried
    // macrocell in parentheses, then an input. Anything else prints a question mark or a dash,
    // chosen by the cell's flag bits.
    if (g > 0 && g <= blk.package_pins && (c.placed & CAP_PAD))
        fmsg(vector, "%5s ", pin_name(fs, g));
    else if (buried && (c.placed & CAP_MACROCELL))
        fmsg(vector, " (%3s)", pin_name(fs, g));
    else if (input && (c.flags & CK_INPUT))
        fmsg(vector, pin_cell_of(fs, g) == i ? "%5s " : "%5s*", pin_name(fs, g));
    else
        fmsg(vector, "%5s ", (c.flags & 0x86) ? "?" : "-");
    fmsg(vector, "%9.4s", report_kind_name(n.kind));
    // The printed number is the pin's node entry plus the base in node[0]. With node[0] 16 and
    // node[g] 3, the column shows 19.
    int m = pin_in_table(g) ? blk.node[g] : 0;
    if (m != 0 && (c.placed & CAP_MACROCELL))
        fmsg(vector, "%7d", m + blk.node[0]);
    else
        fmsg(vector, "%7s", (c.flags & 0x84) ? "-" : "?");
    int capacity = cell_capacity(fs, g, n.kind);
    int terms = c.input ? 0 : fuse_map_terms(fs, i);
    // Inputs have no terms. A cell with both terms and capacity at 0 also prints a dash; otherwise
    // the column reads like "    5/ 8".
    if (c.input || (terms == 0 && capacity == 0)) {
        fmsg_text(vector, "     -  ");
    } else {
        fmsg(vector, "%5d/", terms);
        if (capacity)
            fmsg(vector, "%2d", capacity);
        else
            fmsg_text(vector, " -");
    }
    write_cell_columns(fs, vector, g, i, mask);
    // m is the unoffset node value, so the neighbour is read from the allocation map by that
    // index, not by the printed macrocell number.
    if (c.low_borrow)
        fmsg_def(vector, MSG_RPT_BORROWED, " ", static_cast<int>(c.low_borrow), "prev",
                 alc_neighbour(fs, m, 0));
    if (c.up_borrow)
        fmsg_def(vector, MSG_RPT_BORROWED, " ", static_cast<int>(c.up_borrow), "next",
                 alc_neighbour(fs, m, 1));
}

void write_moved_pins(FitterState &fs, int vector)
{
    bool first = true;
    for (int i = fs.N; i >= NET_FIRST; --i) {
        const PinCell &c = fs.cells[i];
        int u = c.user_pin, p = c.pin;
        // Skipped: cells with no user pin, cells placed on their user pin, and clock drivers on a
        // device of more than one quadrant.
        if (u == 0 || u == p || (c.drives[CTL_CLOCK] && fs.dev.block.quadrants > 1))
            continue;
        if (first) {
            // The heading and the single fitter warning come only before the first moved cell.
            fmsg_def(vector, MSG_RPT_MOVED);
            fit_warning(fs, MSG_RPT_PINS_MOVED);
        }
        first = false;
        // A pin of 0 means the cell was never placed, so the assigned pin is reported instead of a
        // move.
        if (p != 0) {
            fmsg_def(vector, MSG_RPT_MOVED_TO, c.name, pin_name(fs, p));
            fmsg_def(vector, MSG_RPT_MOVED_FROM, pin_name(fs, u));
        } else {
            fmsg_def(vector, MSG_RPT_NOT_PLACED, c.name, pin_name(fs, u));
            fmsg_text(vector, "\n");
        }
    }
    first = true;
    for (int i = fs.N; i >= NET_FIRST; --i) {
        const PinCell &c = fs.cells[i];
        int h = pin_cell_of(fs, c.pin);
        // A cell is left after these checks only when its pin is held by another cell in pin_cell.
        if (c.buried || c.pin == 0 || h == 0 || h == i)
            continue;
        if (first)
            fmsg_def(vector, MSG_RPT_SHARED);
        first = false;
        // One warning a pin, naming both signals: the console shows it as
        // well as the report.
        fit_warning(fs, MSG_RPT_PINS_SHARED, c.name, pin_name(fs, c.pin), fs.cells[h].name);
    }
}

void write_control_notes(const FitterState &fs, int vector)
{
    // A zero JEDEC device word turns the notes off entirely.
    if (fs.rules.jedec_device_word == 0)
        return;
    for (int i = fs.N; i >= NET_FIRST; --i) {
        const NetRecord &n = fs.nets[i];
        int clear = n.equation[SLOT_CLEAR], preset = n.equation[SLOT_PRESET];
        bool control = (clear != 0 && clear != EQ_FALSE) || (preset != 0 && preset != EQ_FALSE);
        // Only nets whose sum is held negated (a negative equation index) and that also have a
        // clear or preset other than 0 or EQ_FALSE get a note.
        if (n.equation[SLOT_SOP] >= 0 || !control)
            continue;
        fmsg_def(vector, MSG_RPT_INVERTED, n.name);
        // The note names the pin when there is one, otherwise the macrocell, otherwise neither.
        if (n.pin)
            fmsg_def(vector, MSG_RPT_INVERTED_PIN, pin_name(fs, n.pin));
        else if (n.macrocell)
            fmsg_def(vector, MSG_RPT_INVERTED_MC, static_cast<int>(n.macrocell));
        fmsg_text(vector, "\n");
    }
}

// Rows of the pins that are still free.
void write_free_resources(const FitterState &fs, int vector, int &macrocells, int &inputs, long &free_terms)
{
    const DeviceBlock &blk = fs.dev.block;
    // The free table keeps only the group column; free rows have no control columns.
    int mask = blk.report_columns & COL_GROUP;
    bool first = true;
    for (int c = 1; c <= blk.highest_pin && c <= DEV_MAX_PIN; ++c) {
        uint16_t w = fs.dev.work_cap[c];
        // A pin is listed when it is a macrocell, or a pad with an input path, and it can also act
        // as an input or an output.
        bool usable = (w & CAP_MACROCELL) || ((w & CAP_PAD) && (w & CAP_INPATH));
        if (!usable || !(w & (CAP_OUTPUT | CAP_INPUT)))
            continue;
        if (first)
            write_table_heading(vector, msg_text(MSG_RPT_FREE), mask);
        first = false;
        fmsg(vector, "%10.10s", "-");
        fmsg(vector, "%5s", (w & CAP_PAD) ? pin_name(fs, c) : std::string("-"));
        if (w & CAP_MACROCELL) {
            fmsg(vector, "%10.10s%7d%5d   ", "MCELL", blk.node[c] + blk.node[0],
                 static_cast<int>(blk.sop[c]));
            // These counters belong to write_utilisation. Free resources add to the totals so that
            // used plus free form the "all" figures.
            ++macrocells;
            free_terms += blk.sop[c];
        } else {
            fmsg(vector, "%10.10s%7s%5s   ", "INPUT", "-", "-");
            ++inputs;
        }
        write_cell_columns(fs, vector, c, 0, mask);
    }
}

void write_utilisation(const FitterState &fs, int vector)
{
    // The used counts and the totals start out equal, then write_free_resources raises the totals.
    int used_mc = 0, macrocells = 0, used_in = 0, inputs = 0, buried = 0;
    long used_terms = 0, avail_used = 0, free_terms = 0;
    for (int i = fs.N; i >= NET_FIRST; --i) {
        const PinCell &c = fs.cells[i];
        if (c.input && (c.placed & CAP_INPATH)) {
            ++used_in;
            ++inputs;
        } else if (c.placed & CAP_MACROCELL) {
            ++used_mc;
            ++macrocells;
            avail_used += cell_capacity(fs, c.pin, fs.nets[i].kind);
            // Used terms come only from nets with a pin, while avail_used counts the capacity of
            // every macrocell cell.
            if (fs.nets[i].pin)
                used_terms += fuse_map_terms(fs, i);
            if (c.buried)
                ++buried;
        }
    }
    // Must run before the figures are printed, because it completes macrocells, inputs and
    // free_terms.
    write_free_resources(fs, vector, macrocells, inputs, free_terms);
    fmsg_def(vector, MSG_RPT_UTILISATION);
    // For example, 10 used of 32 macrocells prints 31 percent, since 1000/32 is truncated.
    fmsg_def(vector, MSG_RPT_MACROCELLS, used_mc, macrocells, report_percent(used_mc, macrocells));
    fmsg_def(vector, MSG_RPT_USED_TERMS, report_percent(used_terms, avail_used));
    if (buried)
        fmsg_def(vector, MSG_RPT_BURIED_COUNT, buried);
    else
        fmsg_text(vector, "\n");
    fmsg_def(vector, MSG_RPT_INPUT_COUNT, used_in, inputs, report_percent(used_in, inputs));
    // The device-wide share measures the same used terms against used capacity plus free macrocell
    // terms.
    fmsg_def(vector, MSG_RPT_DEVICE_TERMS, report_percent(used_terms, avail_used + free_terms));
}

// The headings of the kinds in use, one per run of equal headings in net
// order, opened by the heading of the inputs.
void write_kind_legend(const FitterState &fs, int vector)
{
    fmsg_text(vector, "\n");
    fmsg_def(vector, MSG_RPT_KINDS);
    // last starts at the input heading, and each change of heading writes the previous one. Net
    // headings A, A, B, A print the input heading, then A, B, A; equal headings merge only when
    // they are adjacent.
    int last = cell_kind(KIND_INP).heading;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        int h = cell_kind(fs.nets[i].kind).heading;
        if (h != last) {
            put_msg(vector, last);
            last = h;
        }
    }
    put_msg(vector, last);
}

} // namespace

void set_report_vector(FitterState &fs, int vector)
{
    fs.report_vector = vector;
}

void write_header_line(int vector, const std::string &text, const std::string &right)
{
    // For text "\f" and a right part of 20 characters, blanks = 80 - 20 - 2 = 58. The right part
    // then ends in column 79, and at least one blank is always kept.
    int blanks = 80 - static_cast<int>(right.size()) - (static_cast<int>(text.size()) + 1);
    fmsg_text(vector, text);
    put_repeated(vector, ' ', blanks < 1 ? 1 : blanks);
    fmsg_text(vector, right);
    fmsg_text(vector, "\n");
}

const char *report_kind_name(int kind)
{
    if (kind == 8 || kind == 96)
        return "Vcc";
    if (kind == 9 || kind == 97)
        return "GND";
    return cell_kind(kind).name;
}

int report_percent(long part, long whole)
{
    // Either value at 0 gives 0, so a whole of 0 is never divided by.
    if (part == 0 || whole == 0)
        return 0;
    // Truncates toward zero in 32-bit arithmetic, so 2 of 3 gives 66.
    return static_cast<int>(static_cast<int32_t>(100 * part) / static_cast<int32_t>(whole));
}

void write_design_section(FitterState &fs)
{
    int v = fs.report_vector;
    if (!fs.header.empty())
        fmsg_text(v, fs.header);
    bool first = true;
    for (const RdfOption &o : fs.options_list) {
        if (first)
            fmsg_def(v, MSG_RPT_OPTIONS);
        first = false;
        fmsg_text(v, o.name);
        if (!o.value.empty())
            fmsg(v, " = %s", o.value);
        fmsg_text(v, "\n");
    }
}

void write_report(FitterState &fs, int vector, int ok, const std::string &design, int reason,
                  const std::string &path)
{
    // The form feed starts a page; the path is right-aligned on the same line as the title below.
    write_header_line(vector, "\f", path);
    write_header_line(vector, msg_text(MSG_FIT_REPORT_TITLE), path);
    if (fs.verbose)
        fit_verbose_msg(fs, MSG_RPT_VERBOSE, ok, design, reason);
    // The verbose message sees the caller's ok, but any allocator reason forces the failure
    // verdict for everything after.
    if (reason)
        ok = 0;
    if (ok)
        fmsg_def(vector, MSG_FIT_FITS);
    else
        fmsg_def(vector, MSG_FIT_DOES_NOT_FIT);
    write_moved_pins(fs, vector);
    write_multi_pin_signals(fs, vector);
    write_control_notes(fs, vector);
    if (ok) {
        // A status left by the preload check is written just before the pin-out drawing.
        if (fs.preload_status) {
            const MsgArg args[] = {MsgArg(fs.part), MsgArg(fs.preload_names)};
            fit_message(fs, MSG_FIT_HDR_WARNING.number, -fs.preload_status, fs.preload_status, args);
        }
        // The pin-out appears only on a fit, and failure reasons appear only when the allocator
        // gave one.
        write_pinout(fs, fs.dev.block.drawing);
    } else if (reason) {
        fail_reasons(vector, reason);
    }
    write_header_line(vector, "\f", path);
    write_cell_table(fs, vector, MSG_RPT_OUTPUTS, 0, 0);
    write_cell_table(fs, vector, MSG_RPT_BURIED, 0, 1);
    // More than 12 nets start a new page before the input table; otherwise two blank lines
    // separate it.
    if (fs.N > 12)
        write_header_line(vector, "\f", path);
    else
        fmsg_text(vector, "\n\n");
    write_cell_table(fs, vector, MSG_RPT_INPUTS, 1, 0);
    write_utilisation(fs, vector);
    write_kind_legend(fs, vector);
    // The interconnect map comes last, and a closing form feed ends the report.
    wrtrdfmap(fs, path);
    fmsg_text(vector, "\f");
}

void write_cell_table(const FitterState &fs, int vector, MsgChecked<> title, int input, int buried)
{
    int mask = fs.dev.block.report_columns;
    bool first = true;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        const PinCell &c = fs.cells[i];
        // Buffers are never listed. A cell goes to the table whose input and buried arguments both
        // equal its own values.
        if ((c.flags & CK_BUFFER) || c.input != input || c.buried != buried)
            continue;
        // The heading is written only with the first row, so an empty table prints nothing.
        if (first)
            write_table_heading(vector, msg_text(title), mask);
        first = false;
        write_cell_row(fs, vector, i, input, buried, mask);
    }
}

void write_multi_pin_signals(const FitterState &fs, int vector)
{
    int pins = fs.dev.block.package_pins;
    // Indexed by cell number, with room for cells 1 through N.
    std::vector<int> count(static_cast<size_t>(fs.N) + 1, 0);
    for (int p = 1; p <= pins; ++p) {
        int c = pin_cell_of(fs, p);
        if (c > 0 && c <= fs.N)
            ++count[static_cast<size_t>(c)];
    }
    for (int i = fs.N; i >= NET_FIRST; --i) {
        int n = count[static_cast<size_t>(i)];
        if (n <= 1)
            continue;
        fmsg_def(vector, MSG_RPT_MULTI_PIN, fs.cells[i].name);
        // Pins are listed in ascending order while n counts down. For pins 4, 7 and 9 the output
        // is "4, ", then "7" followed by the and-message, then "9.".
        for (int p = 1; p <= pins && n > 0; ++p) {
            if (pin_cell_of(fs, p) != i)
                continue;
            fmsg_text(vector, pin_name(fs, p));
            if (n == 1)
                fmsg_text(vector, ".\n");
            else if (n == 2)
                fmsg_def(vector, MSG_RPT_AND);
            else
                fmsg_text(vector, ", ");
            --n;
        }
    }
}
