// icmap.cpp: the interconnect map from the fan-in matrix.
//
// The columns are indexed by macrocell number: every macrocell cell takes
// its own macrocell's column, an asynchronously stored input with a pin
// takes a spare column above the macrocells, a cell without a macrocell a
// spare column above the highest pin. Both kinds of spare column skip the
// columns already taken, so that a device with more spare inputs than
// numbers between its macrocells and its highest pin never puts two nets
// in one column; columns beyond the map's width are left out.
#include "fitter/icmap.h"

#include <vector>

#include "fitter/fitrpt.h"
#include "fitter/fitter.h"

namespace {

// The map shows 40 nets or more on pages of their own.
constexpr int MAP_PAGE_NETS = 40;
constexpr int COLUMN_NAME_LINES = 3;
constexpr int FOOTER_LINES = 10;

struct MapTables {
    int H = 0, M = 0;
    std::vector<int> columns; // by macrocell number 1..2H: the net, 0 = empty
    std::vector<int> rows;    // by pin number 1..2H: the input net, 0 = empty
};

// The first free index from `next` on (advancing it), 0 when the map is
// full.
int take_spare(std::vector<int> &table, int &next)
{
    int last = static_cast<int>(table.size()) - 1;
    while (next <= last && table[static_cast<size_t>(next)] != 0)
        ++next;
    return next <= last ? next++ : 0;
}

void put(std::vector<int> &table, int index, int net)
{
    if (index >= 1 && index < static_cast<int>(table.size()))
        table[static_cast<size_t>(index)] = net;
}

bool free_at(const std::vector<int> &table, int index)
{
    return index >= 1 && index < static_cast<int>(table.size()) && table[static_cast<size_t>(index)] == 0;
}

MapTables fill_tables(const FitterState &fs)
{
    MapTables t;
    t.H = fs.dev.block.highest_pin;
    t.M = fs.dev.block.macrocells;
    t.columns.assign(static_cast<size_t>(2 * t.H + 1), 0);
    t.rows.assign(static_cast<size_t>(2 * t.H + 1), 0);
    int spare_mc = t.M + 1, spare_row = t.H + 1, spare_fb = t.H + 1;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        const PinCell &c = fs.cells[i];
        if (c.flags & CK_BUFFER)
            continue;
        if (c.input) {
            int pin = fs.nets[i].pin;
            put(t.rows, free_at(t.rows, pin) ? pin : take_spare(t.rows, spare_row), i);
            bool stored_async = (c.flags & CK_STORAGE) && (c.flags & CK_ASYNC);
            if (!c.drives[CTL_CLOCK] && stored_async)
                put(t.columns, c.pin ? take_spare(t.columns, spare_mc) : take_spare(t.columns, spare_fb), i);
        } else if (!c.drives[CTL_CLOCK]) {
            int m = c.macrocell;
            put(t.columns, m > 0 && free_at(t.columns, m) ? m : take_spare(t.columns, spare_fb), i);
        }
    }
    return t;
}

int quadrant_of_pin(const FitterState &fs, int pin)
{
    return pin >= 0 && pin <= DEV_MAX_PIN ? fs.dev.block.quadrant[pin] : -1;
}

int node_of_pin(const FitterState &fs, int pin)
{
    return pin >= 0 && pin <= DEV_MAX_PIN ? fs.dev.block.node[pin] : 0;
}

// The three-character name of column `l` holding net `net`.
std::string column_name(const FitterState &fs, const MapTables &t, int l, int net)
{
    const PinCell &c = fs.cells[net];
    if (c.input && c.pin > 0)
        return format_msg_args("%3.3s", pin_name(fs, c.pin));
    int m = node_of_pin(fs, c.pin);
    if (l > t.H || c.pin <= 0 || m <= 0)
        return "M??";
    return (m < 10 ? "M0" : "M") + std::to_string(m);
}

// Calls `each(l, net, gap)` for every column holding a net; `gap` is set
// where the column's quadrant differs from the one before.
template <class F> void for_each_column(const FitterState &fs, const MapTables &t, F each)
{
    bool first = true;
    int last_quad = 0;
    for (int l = 1; l < static_cast<int>(t.columns.size()); ++l) {
        int net = t.columns[static_cast<size_t>(l)];
        if (!net)
            continue;
        int q = quadrant_of_pin(fs, fs.cells[net].pin);
        each(l, net, !first && q != last_quad);
        first = false;
        last_quad = q;
    }
}

// The text a column shows downwards, and whether a gap comes before it.
struct ColumnText {
    std::string text;
    bool gap;
};

// Writes `count` lines with the columns' texts standing downwards, the
// k-th character of each on line k (a blank past its end), after a lead of
// 23 characters: `label` on the first line.
void write_down(int v, const std::vector<ColumnText> &columns, int count, const char *label)
{
    for (int k = 0; k < count; ++k) {
        std::string line = format_msg_args("%-23s", k == 0 ? label : " ");
        for (const ColumnText &c : columns) {
            if (c.gap)
                line += "  ";
            line += static_cast<size_t>(k) < c.text.size() ? c.text[static_cast<size_t>(k)] : ' ';
            line += ' ';
        }
        line += '\n';
        fmsg_text(v, line);
    }
}

void write_column_heading(const FitterState &fs, int v, const MapTables &t, const char *label)
{
    std::vector<ColumnText> columns;
    for_each_column(fs, t, [&](int l, int net, bool gap) {
        columns.push_back({column_name(fs, t, l, net), gap});
    });
    write_down(v, columns, COLUMN_NAME_LINES, label);
}

void write_footer(const FitterState &fs, int v, const MapTables &t)
{
    std::vector<ColumnText> columns;
    for_each_column(fs, t, [&](int, int net, bool gap) { columns.push_back({fs.nets[net].name, gap}); });
    write_down(v, columns, FOOTER_LINES, " ");
}

void write_map_row(const FitterState &fs, int v, const MapTables &t, int n, int d)
{
    const DeviceBlock &b = fs.dev.block;
    const PinCell &c = fs.cells[n];
    std::string name = (fs.nets[n].name + " ..........").substr(0, 10);
    std::string line = format_msg_args("%-10.10s %-4.4s @", name, report_kind_name(fs.nets[n].kind));
    if (c.placed == 0)
        line += "?? ->";
    else if (c.input)
        line += format_msg_args("%-2s ->", pin_name(fs, d));
    else
        line += format_msg_args("M%-2d->", node_of_pin(fs, d));
    int group = d >= 0 && d <= DEV_MAX_PIN ? b.group[d] : -1;
    for_each_column(fs, t, [&](int l, int r, bool gap) {
        int rp = fs.cells[r].pin;
        bool reachable =
            (rp >= 0 && rp <= DEV_MAX_PIN && b.group[rp] == group) || ((c.placed & 0x12) && l <= t.M);
        bool needed = fs.cld.at(n, r) != 0;
        if (gap)
            line += "  ";
        line += reachable ? (needed ? " *" : " .") : (needed ? " ?" : " x");
    });
    int m = node_of_pin(fs, d);
    if (c.input && m >= 1) {
        line += format_msg_args(" M%-2d", m + b.node[0]);
    } else if (d >= 1 && d <= b.package_pins) {
        bool on_pin = d < static_cast<int>(fs.pin_cell.size()) && fs.pin_cell[d] == n && (c.placed & CAP_PAD);
        line += format_msg_args(on_pin ? " @%s" : " (%s)", pin_name(fs, d));
    }
    line += '\n';
    fmsg_text(v, line);
}

void write_pass(const FitterState &fs, int v, const MapTables &t, bool feedback, const std::string &path)
{
    bool paged = fs.N >= MAP_PAGE_NETS;
    if (paged || feedback)
        write_header_line(v, msg_text(MSG_MAP_TITLE), path);
    fmsg_text(v, "\n");
    if (!feedback && !paged)
        fmsg(v, "\n%s\n\n", "INPUTS:");
    else
        write_column_heading(fs, v, t, feedback ? "FEEDBACKS:" : "INPUTS:");
    const std::vector<int> &lines = feedback ? t.columns : t.rows;
    bool first = true;
    int last_quad = 0;
    for (int l = 1; l < static_cast<int>(lines.size()); ++l) {
        int n = lines[static_cast<size_t>(l)];
        if (!n || (feedback && l > t.M))
            continue;
        const PinCell &c = fs.cells[n];
        if (!c.input && c.drives[CTL_CLOCK])
            continue;
        int q = quadrant_of_pin(fs, c.pin);
        if (feedback && !first && q != last_quad)
            fmsg_text(v, "\n");
        first = false;
        last_quad = q;
        write_map_row(fs, v, t, n, c.pin);
    }
    if (paged || !feedback)
        write_footer(fs, v, t);
}

} // namespace

void wrtrdfmap(const FitterState &fs, const std::string &path)
{
    int v = fs.report_vector;
    MapTables t = fill_tables(fs);
    write_pass(fs, v, t, true, path);
    write_pass(fs, v, t, false, path);
    fmsg_def(v, MSG_MAP_END);
    fmsg_def(v, MSG_MAP_LEGEND);
}
