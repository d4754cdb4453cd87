// display.cpp: the viewer's picture: the frame, 20 rows of names and
// waveforms, the time ticks, and the cursor, marker, highlight and read-outs
// laid over the shown page.
//
// A change is drawn whole on the hidden page, which is then shown; the
// other page is cleared for the next change. The overlays are drawn
// exclusive-or on the shown page and taken off again where they were.
#include "waveview/trazel.h"
#include "platform/ascii.h"
#include "platform/gfx.h"

#include <algorithm>
#include <cstdio>

const ZoomLevel h_zm[11] = {
    {8640, 1, 1, 16}, {4320, 1, 1, 8}, {2160, 1, 1, 4}, {1080, 1, 1, 2}, {540, 1, 1, 1},  {270, 2, 2, 1},
    {108, 5, 4, 1},   {54, 10, 8, 1},  {27, 20, 16, 1}, {10, 54, 25, 1}, {5, 108, 50, 1},
};

namespace {

constexpr int TRACE_LEFT = 80;
constexpr int TRACE_CLIP = 635;
constexpr int TICK_RIGHT = 630;

int row_top(int r)
{
    return 20 + 15 * r;
}

// Colour of a single signal's sample character.
int level_colour(char c)
{
    switch (c) {
    case '+':
    case '-':
        return 5;
    case '0':
    case '1':
    case 'X':
        return 58;
    case 'H':
    case 'L':
        return 59;
    case 'Z':
        return 4;
    default:
        return 63;
    }
}

enum LevelClass { LOW, HIGH, OTHER };

LevelClass level_class(char c)
{
    if (c == '+' || c == '1' || c == 'H')
        return HIGH;
    if (c == '-' || c == '0' || c == 'L')
        return LOW;
    return OTHER;
}

void line(int colour, int x1, int y1, int x2, int y2)
{
    gfx_set_colour(colour);
    gfx_line(x1, y1, x2, y2);
}

// The first sample after the screen (or after the data).
long screen_end(const Viewer &v)
{
    return std::min(v.x_offset + h_zm[v.zoom].samples_per_screen, v.sim_length);
}

int clip_x(int x)
{
    return std::min(x, TRACE_CLIP);
}

char sample_char(const std::string &buf, long s)
{
    return s >= 0 && s < long(buf.size()) ? buf[s] : ' ';
}

// One single signal in screen row r, in runs of equal characters; a
// glitch continues the level before it and is marked by two short lines.
void draw_signal(const Viewer &v, int r, int sig)
{
    const std::string &buf = v.trace_ptr[sig];
    int y = row_top(r);
    long start = v.x_offset, end = screen_end(v);
    char level = ' ';
    long run_start = start;
    bool first_run = true;
    LevelClass prev_class = OTHER;
    auto finish_run = [&](long s_end) {
        int x0 = clip_x(sample_x(v, run_start)), x1 = clip_x(sample_x(v, s_end));
        int colour = level_colour(level);
        LevelClass cls = level_class(level);
        if (!first_run && cls != prev_class)
            line(colour, x0, y, x0, y + 10);
        if (cls == HIGH)
            line(colour, x0, y, x1, y);
        else if (cls == LOW)
            line(colour, x0, y + 10, x1, y + 10);
        else if (level == 'X' || level == 'Z') {
            for (int dy : {0, 5, 10})
                line(colour, x0, y + dy, x1, y + dy);
        }
        prev_class = cls;
        first_run = false;
    };
    for (long s = start; s < end; ++s) {
        char c = sample_char(buf, s);
        if (c == 'G') {
            int x = clip_x(sample_x(v, s));
            int y0 = level_class(level) == HIGH ? y : y + 5;
            line(60, x, y0, x, y0 + 4);
            line(60, x + 1, y0, x + 1, y0 + 4);
            c = s == start ? ' ' : level;
        }
        if (s == start) {
            level = c;
            continue;
        }
        if (c != level) {
            finish_run(s);
            run_start = s;
            level = c;
        }
    }
    if (end > start)
        finish_run(end);
}

struct GroupRun {
    long start, end;
    std::string text;
};

// Whether a group's value changes are drawn sloped: always at the highest
// four levels, below them only when every run after the first lasts ten
// samples or more.
bool sloped_edges(const Viewer &v, const std::vector<GroupRun> &runs)
{
    if (v.zoom >= 7)
        return true;
    for (size_t i = 1; i < runs.size(); ++i) {
        if (runs[i].end - runs[i].start < 10)
            return false;
    }
    return true;
}

// The crossing of a group's band at x between two values.
void draw_crossing(int x, int y, bool from_z, bool to_z, bool sloped)
{
    if (!sloped) {
        line(20, x, y + 20, x, y + 30);
        return;
    }
    if (x > TICK_RIGHT || (x - TRACE_LEFT < 5 && !from_z))
        return;
    if (from_z && to_z)
        return;
    if (from_z) {
        line(20, x, y + 25, x + 5, y + 20);
        line(20, x, y + 25, x + 5, y + 30);
    } else if (to_z) {
        line(20, x - 5, y + 20, x, y + 25);
        line(20, x - 5, y + 30, x, y + 25);
    } else {
        line(20, x - 5, y + 20, x + 5, y + 30);
        line(20, x + 5, y + 20, x - 5, y + 30);
    }
}

// One group in screen row r: a band per run of equal values, the value
// written inside when there is room, crossings at each change.
void draw_group(const Viewer &v, int r, int sig)
{
    const Signal &g = v.signals[sig];
    if (g.digits < 1 || g.digits > 8)
        throw ViewerExit{ERR_NIBBLES};
    int y = 15 * r;
    long start = v.x_offset, end = screen_end(v);
    std::vector<GroupRun> runs;
    for (long s = start; s < end; ++s) {
        std::string text = signal_sample(v, sig, s);
        if (runs.empty() || runs.back().text != text)
            runs.push_back({s, s + 1, text});
        else
            runs.back().end = s + 1;
    }
    bool sloped = sloped_edges(v, runs);
    for (size_t i = 0; i < runs.size(); ++i) {
        const GroupRun &run = runs[i];
        int x0 = clip_x(sample_x(v, run.start)), x1 = clip_x(sample_x(v, run.end));
        bool is_z = run.text[0] == 'Z';
        if (i > 0)
            draw_crossing(x0, y, runs[i - 1].text[0] == 'Z', is_z, sloped);
        if (is_z) {
            line(20, x0, y + 25, x1, y + 25);
            continue;
        }
        int a = x0 + (sloped && i > 0 ? 5 : 0);
        int b = x1 - (sloped && i + 1 < runs.size() ? 5 : 0);
        if (a <= b) {
            line(20, a, y + 20, b, y + 20);
            line(20, a, y + 30, b, y + 30);
        }
        std::string shown = run.text;
        while (!shown.empty() && shown.back() == ' ')
            shown.pop_back();
        if (x1 - x0 > 10 * g.digits && !shown.empty()) {
            gfx_set_colour(62);
            gfx_text((x0 + x1) / 2 - gfx_text_width(shown) / 2, y + 22, shown);
        }
    }
}

// The name column of screen row r: the name (kept inside the column),
// the dotted guide line and the tick.
void draw_name(const Viewer &v, int r, int sig)
{
    int y = row_top(r);
    if (sig > 0) {
        gfx_set_viewport(0, 0, 78, 349, true);
        gfx_set_colour(62);
        gfx_text(10, y, v.signals[sig].name);
        gfx_set_viewport(0, 0, 639, 349, true);
    }
    gfx_set_line_style(GfxLine::dotted);
    line(57, 8, y + 10, 75, y + 10);
    gfx_set_line_style(GfxLine::solid);
    line(63, 75, y + 10, 79, y + 10);
}

// Ticks along the time axis, one per cursor step but at least 5 pixels
// apart: the smallest multiple of the step that is 5 or more.
void draw_ticks(const Viewer &v)
{
    int step = h_zm[v.zoom].pixels_per_step;
    int spacing = step * ((5 + step - 1) / step);
    for (int x = TRACE_LEFT; x <= TICK_RIGHT; x += spacing)
        line(63, x, 320, x, 325);
}

void clear_readout(int left, int right)
{
    gfx_set_fill_colour(0);
    gfx_bar(left, 6, right, 13);
}

int readout_colour(const Viewer &v)
{
    return h_zm[v.zoom].samples_per_step == 1 ? 15 : 60;
}

void draw_readout(int x, const char *label, double value, int colour)
{
    char text[48];
    std::snprintf(text, sizeof text, "%s %7.0f", label, value);
    gfx_set_colour(colour);
    gfx_text(x, 6, text);
}

// The dotted vertical line of the cursor or the marker, exclusive-or.
void xor_vertical(int x, int colour)
{
    gfx_set_write_mode(GfxWrite::exclusive_or);
    gfx_set_line_style(GfxLine::dotted);
    line(colour, x, 18, x, 318);
    gfx_set_line_style(GfxLine::solid);
    gfx_set_write_mode(GfxWrite::copy);
}

// The cursor at step x of screen row r: two short lines over and under
// the row, the dotted line and the mark beside the row's name.
void xor_cursor(int x, int r)
{
    int y = row_top(r);
    gfx_set_write_mode(GfxWrite::exclusive_or);
    line(15, x - 5, y, x + 4, y);
    line(15, x - 5, y + 10, x + 4, y + 10);
    line(4, 75, y + 5, 79, y + 5);
    gfx_set_write_mode(GfxWrite::copy);
    xor_vertical(x, 62);
}

void xor_highlight(int r)
{
    int y = row_top(r);
    gfx_set_write_mode(GfxWrite::exclusive_or);
    for (int i = 0; i < 8; ++i)
        line(4, 9, y + i, 78, y + i);
    gfx_set_write_mode(GfxWrite::copy);
}

// Screen x of the marker, or -1 when it is not held or not on the screen.
int marker_x(const Viewer &v)
{
    if (!v.mark || v.marker < v.x_offset || v.marker >= v.x_offset + h_zm[v.zoom].samples_per_screen)
        return -1;
    return sample_x(v, v.marker);
}

// Brings the overlays of the shown page up to date.
void draw_overlays(Viewer &v)
{
    Overlay want;
    want.cursor_x = TRACE_LEFT + h_zm[v.zoom].pixels_per_step * v.x_pos;
    want.cursor_row = v.y_pos;
    want.marker_x = marker_x(v);
    want.hi_row = v.hi ? v.y_pos : -1;
    want.vector = double(cursor_sample(v));
    want.offset = v.mark ? double(cursor_sample(v) - v.marker) : -1e18;
    want.vector_colour = readout_colour(v);
    Overlay &was = v.shown;
    if (want.marker_x != was.marker_x) {
        if (was.marker_x >= 0)
            xor_vertical(was.marker_x, 61);
        if (want.marker_x >= 0)
            xor_vertical(want.marker_x, 61);
    }
    if (want.hi_row != was.hi_row) {
        if (was.hi_row >= 0)
            xor_highlight(was.hi_row);
        if (want.hi_row >= 0)
            xor_highlight(want.hi_row);
    }
    if (want.cursor_x != was.cursor_x || want.cursor_row != was.cursor_row) {
        if (was.cursor_row >= 0)
            xor_cursor(was.cursor_x, was.cursor_row);
        xor_cursor(want.cursor_x, want.cursor_row);
    }
    if (want.vector != was.vector || want.vector_colour != was.vector_colour) {
        clear_readout(15, 150);
        draw_readout(20, "Vector", want.vector, want.vector_colour);
    }
    if (want.offset != was.offset || want.vector_colour != was.vector_colour) {
        clear_readout(160, 310);
        if (v.mark)
            draw_readout(160, "Offset", want.offset, want.vector_colour);
    }
    was = want;
}

// Everything that changes, drawn on the active page.
void draw_picture(Viewer &v)
{
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        int row = v.y_offset + r;
        int sig = row < v.num_samples ? v.indx[row] : 0;
        draw_name(v, r, sig);
        if (sig > 0 && v.signals[sig].group)
            draw_group(v, r, sig);
        else if (sig > 0)
            draw_signal(v, r, sig);
    }
    draw_ticks(v);
    clear_readout(15, 150);
    clear_readout(160, 310);
}

} // namespace

long cursor_sample(const Viewer &v)
{
    return v.x_offset + long(v.x_pos) * h_zm[v.zoom].samples_per_step;
}

int sample_x(const Viewer &v, long sample)
{
    const ZoomLevel &z = h_zm[v.zoom];
    return TRACE_LEFT + int((sample - v.x_offset) * z.pixels_per_step / z.samples_per_step);
}

// A group's digits at one sample, or a single signal's character.
std::string signal_sample(const Viewer &v, int signal, long sample)
{
    const Signal &s = v.signals[signal];
    if (!s.group)
        return std::string(1, sample_char(v.trace_ptr[signal], sample));
    std::string text;
    for (int d = 0; d < s.digits; ++d)
        text += sample_char(v.bus_array[s.first_digit + d], sample);
    return text;
}

// The file name as the screen shows it: the first argument, at most 70
// characters, in upper case, with the extension HST.
std::string screen_file_name(const Viewer &v)
{
    std::string name = v.args[1];
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.find('/', dot) == std::string::npos)
        name.resize(dot);
    name += ".HST";
    if (name.size() > 70)
        name.resize(70);
    return upper_text(name);
}

// The reset: the file's row order, level 6, the cursor in the middle of
// the first screen (or of the samples when they are fewer), an empty undo
// ring and a full redraw.
void init_variables(Viewer &v)
{
    read_printer_option(v);
    std::copy(std::begin(v.file_indx), std::end(v.file_indx), std::begin(v.indx));
    v.num_samples = v.num_samples_save;
    v.y_offset = 0;
    v.x_offset = 0;
    int dx, dy;
    gfx_mouse_motion(dx, dy);
    v.mouse_acc_x = v.mouse_acc_y = 0;
    v.zoom = 6;
    v.x_pos = int(std::min<long>(h_zm[6].samples_per_screen / 2, v.sim_length / 2));
    v.y_pos = 11;
    v.mark = false;
    v.marker = cursor_sample(v);
    v.indx_ptr = v.indx_base = 0;
    v.undo_at_base = false;
    std::copy(std::begin(v.indx), std::end(v.indx), v.indx_save[0]);
    v.indx_save_rows[0] = v.num_samples;
    v.change = true;
}

// The frame, the axes and the fixed texts of one page.
void draw_frame(Viewer &v, int page)
{
    gfx_set_active_page(page);
    gfx_set_write_mode(GfxWrite::copy);
    gfx_set_line_style(GfxLine::solid);
    gfx_set_colour(3);
    gfx_rectangle(0, 0, 639, 347);
    gfx_rectangle(3, 2, 636, 345);
    line(63, 79, 320, 630, 320);
    line(63, 79, 20, 79, 320);
    gfx_set_colour(4);
    gfx_text(530, 6, "<F1> for Help");
    gfx_set_colour(63);
    gfx_text(530, 335, "<Esc> to Exit");
    gfx_text(10, 335, screen_file_name(v));
}

// Clamps the cursor into the screen by moving the window or the rows,
// redraws a change on the hidden page and shows it, and updates the
// overlays.
void update_screen(Viewer &v)
{
    int steps = h_zm[v.zoom].samples_per_screen / h_zm[v.zoom].samples_per_step;
    if (v.x_pos < 0) {
        move_window(v, v.x_pos);
        v.x_pos = 0;
    } else if (v.x_pos > steps) {
        move_window(v, v.x_pos - steps);
        v.x_pos = steps;
    }
    if (v.y_pos < 0) {
        move_rows(v, v.y_pos);
        v.y_pos = 0;
    } else if (v.y_pos >= SCREEN_ROWS) {
        move_rows(v, v.y_pos - (SCREEN_ROWS - 1));
        v.y_pos = SCREEN_ROWS - 1;
    }
    if (!v.mark)
        v.marker = cursor_sample(v);
    v.hi = v.x_pos == 0;
    if (v.change) {
        int hidden = 1 - v.curr_page;
        gfx_set_active_page(hidden);
        draw_picture(v);
        v.shown = Overlay{};
        gfx_set_visible_page(hidden);
        int other = v.curr_page;
        v.curr_page = hidden;
        CLR_EGA(other);
        draw_frame(v, other);
        gfx_set_active_page(v.curr_page);
    }
    gfx_set_active_page(v.curr_page);
    draw_overlays(v);
    v.change = false;
}

// A full redraw on the next update, after a side function drew over the
// picture.
void redraw(Viewer &v)
{
    gfx_set_viewport(0, 0, 639, 349, true);
    v.change = true;
    update_screen(v);
}
