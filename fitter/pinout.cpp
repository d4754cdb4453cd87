// pinout.cpp: the pin-out drawings: dual in-line, four-sided and pin grid,
// and the labels of the pins.
#include "fitter/pinout.h"

#include <algorithm>
#include <vector>

#include "fitter/fitter.h"

namespace {

// Rows of a pin grid are lettered from A; I is never used.
constexpr int GRID_ROW_I = 8;
// Characters of a label shown in a vertical label line, and in the
// four-sided drawing's label lines.
constexpr int GRID_LABEL_LINES = 8;
// Side-pin labels are cut or padded to this many characters, and write_package_side shows one
// character per label line.
constexpr int SIDE_LABEL_LINES = 10;
// The four-sided drawing shows at most this much of the part name.
constexpr int SIDE_NAME_WIDTH = 12;

// Gives the net whose cell sits on pin, or 0 when the pin lies outside pin_cell.
int cell_on(const FitterState &fs, int pin)
{
    return pin >= 0 && pin < static_cast<int>(fs.pin_cell.size()) ? fs.pin_cell[pin] : 0;
}

// True for pins that index the per-pin device tables, 0..DEV_MAX_PIN.
bool in_table(int pin)
{
    return pin >= 0 && pin <= DEV_MAX_PIN;
}

// A negative count gives an empty string, so callers can pass widths that go below zero.
std::string blanks(int n)
{
    return std::string(static_cast<size_t>(std::max(n, 0)), ' ');
}

// `text` written into `width` columns, right- or left-aligned and cut to
// the width.
std::string aligned_text(const std::string &text, int width, bool right)
{
    // For example, "CLK" in 5 columns right-aligned is "  CLK", and "CLOCK_IN" in 5 columns is
    // "CLOCK".
    std::string cut = text.substr(0, static_cast<size_t>(width));
    std::string pad = blanks(width - static_cast<int>(cut.size()));
    return right ? pad + cut : cut + pad;
}

// The character `index` of `s`; a blank beyond it.
char char_at(const std::string &s, int index)
{
    return index >= 0 && index < static_cast<int>(s.size()) ? s[static_cast<size_t>(index)] : ' ';
}

// Draws a dual in-line package: the part name centred near column 16, then one line for each pin
// pair walking inward. When device_word is 2 or more, the pairs come from pin_map entries with
// their own names; otherwise the pins are numbered 1..pins. For example, 20 pins give the pairs
// 1/20, 2/19 and so on up to 10/11.
void write_dual_in_line(const FitterState &fs, int v)
{
    const DeviceBlock &b = fs.dev.block;
    int pins = b.package_pins;
    fmsg_text(v, "\n" + blanks(16 - static_cast<int>(fs.part.size()) / 2) + fs.part + "\n");
    fmsg(v, "%10s  - - - - -\n", " ");
    const std::vector<PinMapEntry> &map = fs.dev.pin_map;
    if (fs.dev.counts.device_word >= 2) {
        // Pairs whose right entry lies past the end of pin_map are skipped.
        for (int j = 0, i = pins - 1; j < i; ++j, --i) {
            if (i >= static_cast<int>(map.size()))
                continue;
            const PinMapEntry &left = map[static_cast<size_t>(j)], &right = map[static_cast<size_t>(i)];
            fmsg(v, "%10.10s -|%2s ", pin_label(fs, left.pin, 0), left.name);
            fmsg(v, " %3s|- %s\n", right.name, pin_label(fs, right.pin, 0));
        }
    } else {
        for (int j = 1, i = pins; j < i; ++j, --i) {
            fmsg(v, "%10.10s -|%2d ", pin_label(fs, j, 0), j);
            fmsg(v, " %3d|- %s\n", i, pin_label(fs, i, 0));
        }
    }
    fmsg(v, "%10s  - - - - -\n", " ");
}

// A pin of one side of the four-sided drawing: its position and its label
// as the label lines show it.
struct SidePin {
    int pos;
    std::string label;
};

// The pins of the top (dir < 0) or bottom (dir > 0) side, from `first` on.
std::vector<SidePin> side_pins(const FitterState &fs, int first, int dir)
{
    int pins = fs.dev.block.package_pins;
    std::vector<SidePin> side;
    int pos = first;
    // Each side holds pins/4 pins, and stepping below 1 wraps to the last pin. For 44 pins the top
    // side from 6 runs 6..1, then 44..40.
    for (int n = 0; n < pins / 4; ++n) {
        if (pos <= 0)
            pos = pins;
        // Top labels are right-aligned so they end next to the dashes. Bottom labels are
        // left-aligned so they start there.
        side.push_back({pos, aligned_text(pin_label(fs, pos, 1), SIDE_LABEL_LINES, dir < 0)});
        pos += dir;
    }
    return side;
}

// One line of the top or bottom side of the four-sided drawing: label
// lines, the dash line and the number line.
void write_package_side(int v, int k, const std::vector<SidePin> &side, bool top)
{
    int t = top ? k : 11 - k;
    std::string line = blanks(11);
    line += t <= 9 ? "   " : t == 10 ? (top ? "   " : "  ") : (top ? " / " : "|_ ");
    for (const SidePin &p : side) {
        if (t <= 9)
            line += std::string("  ") + char_at(p.label, top ? t : k - 2);
        else if (t == 10)
            line += "---";
        else
            line += format_msg_args("%3d", p.pos);
    }
    line += t <= 9 ? " " : t == 10 ? (top ? "--_" : "---") : (top ? "   |" : "  _|");
    fmsg_text(v, line + "\n");
}

// Draws a four-sided package. The top side comes first, then pins/4 body rows pairing a left pin
// counting up from pins/8 + 2 with a right pin counting down from pins - pins/8, then the bottom
// side starting where the left column stopped. For 44 pins: top 6..1 and 44..40, left 7..17, right
// 39..29, bottom 18..28.
void write_four_sided(const FitterState &fs, int v)
{
    int pins = fs.dev.block.package_pins;
    int s = pins / 8, q = pins / 4, w = 3 * pins / 4;
    std::vector<SidePin> top = side_pins(fs, s + 1, -1);
    for (int k = 0; k < 12; ++k)
        write_package_side(v, k, top, true);
    int left = s + 2, right = pins - s;
    std::string name = fs.part.substr(0, SIDE_NAME_WIDTH);
    for (int i = 0; i < q; ++i, ++left, --right) {
        // Packages of 44 pins or fewer get a blank body line between rows.
        if (i > 0 && pins <= 44)
            fmsg_text(v, blanks(11) + "|" + blanks(w + 5) + "|\n");
        fmsg(v, "%10.10s | %2d", pin_label(fs, left, 1), left);
        if (i == s) {
            // The name, at most 12 characters, is centred on w/2. The rest of the row is padded to
            // w - 1 so the right border stays in its column.
            int n = std::min(static_cast<int>(fs.part.size()) / 2, SIDE_NAME_WIDTH / 2);
            int lead = w / 2 - n;
            fmsg_text(v, blanks(lead) + name +
                             blanks(w - 1 - std::max(lead, 0) - static_cast<int>(name.size())));
        } else {
            fmsg_text(v, blanks(w - 1));
        }
        fmsg(v, "%2d | %s\n", right, pin_label(fs, right, 1));
    }
    std::vector<SidePin> bottom = side_pins(fs, left, 1);
    for (int k = 0; k < 12; ++k)
        write_package_side(v, k, bottom, false);
}

// Rows are lettered by index from A, so row 2, column 5 gives C5.
std::string grid_position(int row, int column)
{
    return std::string(1, static_cast<char>('A' + row)) + std::to_string(column);
}

// Eight lines of the labels of one row, one character a line, under (or
// over) their columns.
void grid_vertical_labels(const FitterState &fs, int v, int row, bool right)
{
    int columns = fs.dev.block.grid_columns;
    std::vector<std::string> texts;
    for (int c = 1; c <= columns; ++c) {
        std::string label = grid_label(fs, grid_position(row, c));
        texts.push_back(format_msg_args(right ? "%8s" : "%-8s", label.empty() ? std::string(" ") : label));
    }
    for (int k = 0; k < GRID_LABEL_LINES; ++k) {
        std::string line = blanks(22);
        for (const std::string &s : texts)
            line += std::string(" ") + char_at(s, k);
        fmsg_text(v, line + "\n");
    }
    fmsg_text(v, "\n");
}

std::string grid_side_label(const FitterState &fs, int row, int column, bool right_aligned)
{
    std::string label = grid_label(fs, grid_position(row, column));
    return format_msg_args(right_aligned ? "%8.8s " : "%-8.8s ", label.empty() ? std::string(" ") : label);
}

// Writes one grid row: the labels of columns 1 and 2, an "o" at each position that names a pin,
// then the labels of the last two columns. The middle row shows the part name in place of the
// marks it covers.
void write_grid_row(const FitterState &fs, int v, int r)
{
    const DeviceBlock &b = fs.dev.block;
    int columns = b.grid_columns;
    std::string line = grid_side_label(fs, r, 1, true) + grid_side_label(fs, r, 2, true);
    line += "| " + std::string(1, static_cast<char>('A' + r)) + " ";
    // The part name stands in the middle row over as many columns as it
    // needs, two characters a column.
    std::string name = fs.part.substr(0, static_cast<size_t>(2 * std::max(columns, 0)));
    // span is the number of columns the name takes at two characters each. For example, 7
    // characters in a 10-column grid give span 4, starting at 10/2 - 2 + 1 = 4 and covering
    // columns 4..7.
    int span = (static_cast<int>(name.size()) + 1) / 2;
    int start = std::max(columns / 2 - span / 2 + 1, 1);
    // If centring would run past the last column, the name is moved back so it ends there.
    if (start + span - 1 > columns)
        start = std::max(columns - span + 1, 1);
    for (int c = 1; c <= columns; ++c) {
        if (r == b.grid_rows / 2 && c == start && span > 0) {
            line += name + blanks(2 * span - static_cast<int>(name.size()));
            c += span - 1;
        } else {
            line += pin_of_text(fs, grid_position(r, c)) > 0 ? " o" : "  ";
        }
    }
    line += " | " + grid_side_label(fs, r, columns - 1, false) + grid_side_label(fs, r, columns, false);
    fmsg_text(v, line + "\n");
}

// Draws the grid from the top row down, skipping row I. The labels of the two top rows stand above
// it, and those of rows B and A below. Column numbers from 10 on take two lines, tens above units.
void write_pin_grid(const FitterState &fs, int v)
{
    const DeviceBlock &b = fs.dev.block;
    int rows = b.grid_rows, columns = b.grid_columns;
    std::string border =
        blanks(19) + std::string(static_cast<size_t>(std::max(2 * columns + 4, 0)), '-') + "\n";
    for (int r : {rows - 1, rows - 2})
        if (r >= 0 && r != GRID_ROW_I)
            grid_vertical_labels(fs, v, r, true);
    fmsg_text(v, border);
    for (int r = rows - 1; r >= 0; --r)
        if (r != GRID_ROW_I)
            write_grid_row(fs, v, r);
    std::string numbers = blanks(18) + "|   ";
    for (int c = 1; c <= columns; ++c)
        numbers += format_msg_args("%2d", c < 10 ? c : c / 10);
    fmsg_text(v, numbers + " |\n");
    if (columns >= 10) {
        std::string units = blanks(18) + "|" + blanks(21);
        for (int c = 10; c <= columns; ++c)
            units += format_msg_args("%2d", c % 10);
        fmsg_text(v, units + " |\n");
    }
    fmsg_text(v, border);
    for (int r : {1, 0})
        if (r < rows)
            grid_vertical_labels(fs, v, r, false);
}

} // namespace

// Returns 1 when the cell on the pin drives it as an output; pins without a cell give 0. The cell
// must not be an input cell, and its OE must not classify as 2. It also needs either a positive OE
// reference or, with OE and clock shared, CK_ASYNC set.
int pin_drives_output(const FitterState &fs, int pin)
{
    int c = cell_on(fs, pin);
    if (c <= 0 || c > fs.N)
        return 0;
    int oe = fs.nets[c].equation[SLOT_OE];
    const PinCell &cell = fs.cells[c];
    if (classify_equation(fs, oe) == 2 || cell.input)
        return 0;
    return oe > 0 || (fs.rules.oe_clock_shared() && (cell.flags & CK_ASYNC)) ? 1 : 0;
}

// Labels a pin, taken by package position when by_position is set. An output-driving cell whose
// flags have none of 0x86 shows RESERVED. A non-pad pin, or a pad with any of 0x6010 that carries
// a cell, shows the cell's name. Other pads show Gnd or RESERVED by capability.
std::string pin_label(const FitterState &fs, int pin, int by_position)
{
    int p = by_position ? package_pin(fs, pin) : pin;
    if (!in_table(p))
        return "???";
    uint16_t d = fs.dev.block.capability[p], w = fs.dev.work_cap[p];
    int c = cell_on(fs, p);
    bool cell = c > 0 && c <= fs.N;
    // Fixed pins are decided by the device capability d rather than the working one, and d must
    // match exactly; any other bit combination falls through.
    switch (d) {
    case CAP_VCC:
        return "Vcc";
    case CAP_GND:
        return "GND";
    case CAP_VCC | CAP_GND:
        return "Vpp";
    case CAP_NC:
        return "N.C.";
    default:
        break;
    }
    bool drives = pin_drives_output(fs, p) != 0;
    if (cell && drives && !(fs.cells[c].flags & 0x86))
        return "RESERVED";
    if (!(w & CAP_PAD) || ((w & 0x6010) && cell))
        return cell ? fs.cells[c].name : "???";
    if (w & 0x6010)
        return "Gnd";
    if ((w & CAP_INPATH) && (w & (CAP_OUTPUT | CAP_INPUT)) && !drives)
        return "Gnd";
    return "RESERVED";
}

// Applies pin_label's rules to a pin named by grid text, with three differences. Supply and N.C.
// come from the working capability. A pad is Gnd through the path rule or through clock
// capability. Unknown text gives an empty label.
std::string grid_label(const FitterState &fs, const std::string &text)
{
    int p = pin_of_name(fs, text);
    if (p <= 0 || !in_table(p))
        return "";
    uint16_t w = fs.dev.work_cap[p];
    int c = cell_on(fs, p);
    bool cell = c > 0 && c <= fs.N;
    if (w == CAP_GND)
        return "GND";
    if (w == CAP_VCC)
        return "Vcc";
    if (w == CAP_NC)
        return "N.C.";
    bool drives = pin_drives_output(fs, p) != 0;
    if (cell && drives && !(fs.cells[c].flags & 0x86))
        return "RESERVED";
    if (w & CAP_PAD) {
        if ((w & CAP_INPATH) && (w & (CAP_OUTPUT | CAP_INPUT)) && !drives)
            return "Gnd";
        return (w & CAP_CLOCK) ? "Gnd" : "RESERVED";
    }
    return cell ? fs.cells[c].name : "???";
}

// Draws the package in the chosen style on the report. Any style other than pin grid or dual
// in-line gives the four-sided drawing. The GND and RESERVED legend follows only the dual in-line
// and four-sided drawings.
void write_pinout(const FitterState &fs, int style)
{
    int v = fs.report_vector;
    if (style == DRAW_PIN_GRID) {
        write_pin_grid(fs, v);
        return;
    }
    if (style == DRAW_DUAL_IN_LINE)
        write_dual_in_line(fs, v);
    else
        write_four_sided(fs, v);
    fmsg_def(v, MSG_PINOUT_GND);
    fmsg_def(v, MSG_PINOUT_RESERVED);
}
