// keys.cpp: what the keys and the mouse do: cursor and window moves,
// zoom, the marker, and the row order with its undo ring.
#include "waveview/trazel.h"
#include "platform/dos_keys.h"
#include "platform/gfx.h"

#include <algorithm>

namespace {

int screen_steps(const Viewer &v)
{
    return h_zm[v.zoom].samples_per_screen / h_zm[v.zoom].samples_per_step;
}

long last_offset(const Viewer &v)
{
    return std::max(0L, v.sim_length - h_zm[v.zoom].samples_per_screen);
}

int hi_row(const Viewer &v)
{
    return v.y_offset + v.y_pos;
}

// Waits until the mouse buttons are let go.
void wait_release()
{
    while (gfx_mouse_buttons() != 0)
        gfx_poll();
}

void toggle_marker(Viewer &v)
{
    v.mark = !v.mark;
    if (v.mark)
        v.marker = cursor_sample(v);
}

// "4" and "6": the window moves by about 50 samples, the cursor stays on
// its sample.
void key_window_forward(Viewer &v)
{
    int n = 50 / h_zm[v.zoom].samples_per_step;
    if (v.sim_length - h_zm[v.zoom].samples_per_screen >= v.x_offset + n) {
        move_window(v, n);
        v.x_pos -= n;
    }
}

void key_window_back(Viewer &v)
{
    int n = 50 / h_zm[v.zoom].samples_per_step;
    if (v.x_offset >= n) {
        move_window(v, -n);
        v.x_pos += n;
    }
}

void key_reset(Viewer &v)
{
    init_variables(v);
}

void key_zoom_in(Viewer &v)
{
    zoom_in(v);
}

void key_zoom_out(Viewer &v)
{
    zoom_out(v);
}

void key_marker(Viewer &v)
{
    toggle_marker(v);
}

void key_help(Viewer &v)
{
    help_user(v);
}

void key_browse(Viewer &v)
{
    file_browse(v);
}

// Esc asks again; a second Esc ends the program, any other key erases
// the question.
void key_escape(Viewer &v)
{
    gfx_set_active_page(v.curr_page);
    gfx_set_fill_colour(0);
    gfx_bar(15, 6, 310, 13);
    gfx_set_colour(63);
    gfx_text(15, 6, "Press < ESC > to exit");
    gfx_poll();
    int key = gfx_get_key();
    if (key == dos_key::esc || key == 0) {
        v.quit = true;
        return;
    }
    gfx_set_fill_colour(0);
    gfx_bar(15, 6, 310, 13);
    v.shown.vector = v.shown.offset = -2;
}

void key_left(Viewer &v)
{
    --v.x_pos;
}

void key_right(Viewer &v)
{
    ++v.x_pos;
}

void key_up(Viewer &v)
{
    --v.y_pos;
}

void key_down(Viewer &v)
{
    ++v.y_pos;
}

void key_home(Viewer &v)
{
    v.x_pos = 0;
}

void key_end(Viewer &v)
{
    v.x_pos = screen_steps(v);
}

void key_half_back(Viewer &v)
{
    v.x_pos -= screen_steps(v) / 2;
}

void key_half_forward(Viewer &v)
{
    v.x_pos += screen_steps(v) / 2;
}

void key_first(Viewer &v)
{
    if (v.x_offset != 0)
        v.change = true;
    v.x_offset = 0;
    v.x_pos = 0;
}

void key_last(Viewer &v)
{
    long last = last_offset(v);
    if (v.x_offset != last)
        v.change = true;
    v.x_offset = last;
    v.x_pos = screen_steps(v);
}

// PgUp and PgDn move the highlighted row with the cursor, or the cursor
// by ten rows.
void key_page_up(Viewer &v)
{
    if (!v.hi) {
        v.y_pos -= 10;
        return;
    }
    if (v.y_pos > 0) {
        save_order(v);
        move_row(v, hi_row(v), hi_row(v) - 1);
        --v.y_pos;
    }
}

void key_page_down(Viewer &v)
{
    if (!v.hi) {
        v.y_pos += 10;
        return;
    }
    if (v.y_pos < SCREEN_ROWS - 1) {
        save_order(v);
        move_row(v, hi_row(v), hi_row(v) + 1);
        ++v.y_pos;
    }
}

void key_insert(Viewer &v)
{
    if (v.hi)
        copy_row(v, hi_row(v));
}

void key_delete(Viewer &v)
{
    if (v.hi)
        delete_row(v, hi_row(v));
}

void key_print(Viewer &v)
{
    print_screen(v);
}

void key_undo(Viewer &v)
{
    undo_order(v);
}

void key_save(Viewer &v)
{
    save_file(v);
}

struct KeyAction {
    int key;
    void (*run)(Viewer &);
};

constexpr KeyAction kKeys[] = {
    {'4', key_window_forward},
    {'6', key_window_back},
    {'+', key_zoom_in},
    {'-', key_zoom_out},
    {'*', key_marker},
    {'r', key_reset},
    {'R', key_reset},
    {'?', key_help},
    {dos_key::tab, key_browse},
    {dos_key::esc, key_escape},
    {dos_key::left, key_left},
    {dos_key::right, key_right},
    {dos_key::up, key_up},
    {dos_key::down, key_down},
    {dos_key::home, key_home},
    {dos_key::end, key_end},
    {dos_key::ctrl_left, key_half_back},
    {dos_key::ctrl_right, key_half_forward},
    {dos_key::ctrl_home, key_first},
    {dos_key::ctrl_end, key_last},
    {dos_key::pgup, key_page_up},
    {dos_key::pgdn, key_page_down},
    {dos_key::ins, key_insert},
    {dos_key::del, key_delete},
    {dos_key::f9, key_print},
    {dos_key::f10, key_undo},
    {dos_key::shift_f9, key_save},
    {dos_key::shift_f10, key_browse},
};

// Adds whole steps out of a motion accumulator: one step per `per` units.
int take_steps(int &acc, int per)
{
    int steps = 0;
    while (acc >= per) {
        acc -= per;
        ++steps;
    }
    while (acc <= -per) {
        acc += per;
        --steps;
    }
    return steps;
}

// The left button with the highlight on drags the highlighted row to the
// cursor row, saving the order once per press.
void drag_row(Viewer &v, bool pressed_now)
{
    if (pressed_now) {
        save_order(v);
        v.drag_row = hi_row(v);
    }
    v.y_pos = std::clamp(v.y_pos, 0, SCREEN_ROWS - 1);
    int target = hi_row(v);
    if (v.drag_row >= 0 && target != v.drag_row) {
        move_row(v, v.drag_row, target);
        v.drag_row = target;
    }
}

} // namespace

void process_key(Viewer &v, int key)
{
    for (const KeyAction &k : kKeys) {
        if (k.key == key) {
            k.run(v);
            return;
        }
    }
    if (key < 0)
        help_user(v);
}

// The mouse, once per loop: motion moves the cursor (leaving the left
// edge takes 100 mickeys, so that the highlight is not lost by accident)
// and the buttons act on their press.
void check_mouse(Viewer &v)
{
    if (!v.mouse)
        return;
    int dx, dy;
    gfx_mouse_motion(dx, dy);
    v.mouse_acc_x += dx;
    v.mouse_acc_y += dy;
    int per = h_zm[v.zoom].mickeys_per_step;
    if (v.x_pos == 0 && v.mouse_acc_x > 0) {
        if (v.mouse_acc_x >= 100) {
            v.mouse_acc_x -= 100;
            ++v.x_pos;
        }
    } else {
        v.x_pos += take_steps(v.mouse_acc_x, per);
    }
    v.y_pos += take_steps(v.mouse_acc_y, 10);

    int buttons = gfx_mouse_buttons();
    int pressed = buttons & ~v.m_stat;
    v.m_stat = buttons;
    if (buttons & GFX_LEFT) {
        if (v.hi && (v.drag_row >= 0 || (pressed & GFX_LEFT)))
            drag_row(v, pressed & GFX_LEFT);
        else if (pressed & GFX_LEFT)
            zoom_in(v);
    } else {
        v.drag_row = -1;
    }
    if (pressed & GFX_RIGHT) {
        if (v.hi)
            delete_row(v, hi_row(v));
        else
            zoom_out(v);
    }
    if (pressed & GFX_MIDDLE) {
        if (v.hi) {
            copy_row(v, hi_row(v));
        } else {
            toggle_marker(v);
            wait_release();
        }
    }
    v.m_stat = gfx_mouse_buttons();
}

// Moves the window by whole cursor steps, kept inside the samples.
void move_window(Viewer &v, long steps)
{
    long to = std::clamp(v.x_offset + steps * h_zm[v.zoom].samples_per_step, 0L, last_offset(v));
    if (to != v.x_offset) {
        v.x_offset = to;
        v.change = true;
    }
}

// Scrolls the rows, kept between the first row and the last screen.
void move_rows(Viewer &v, int rows)
{
    int to = std::clamp(v.y_offset + rows, 0, std::max(0, v.num_samples - SCREEN_ROWS));
    if (to != v.y_offset) {
        v.y_offset = to;
        v.change = true;
    }
}

// One level in, the cursor kept on its sample.
void zoom_in(Viewer &v)
{
    if (v.zoom < 10) {
        int from = h_zm[v.zoom].samples_per_step;
        long cursor = cursor_sample(v);
        ++v.zoom;
        if (from == 1) {
            v.x_pos /= 2;
            long to = std::min(v.x_offset + v.x_pos, std::max(last_offset(v), v.x_offset));
            v.x_pos = int(std::max(cursor - to, 0L));
            v.x_offset = to;
        } else {
            v.x_pos *= 2;
        }
        v.change = true;
    }
    wait_release();
}

// One level out, the cursor kept on its sample; then the window is drawn
// back so that it does not reach past the last sample.
void zoom_out(Viewer &v)
{
    if (v.zoom > 0) {
        --v.zoom;
        const ZoomLevel &z = h_zm[v.zoom];
        if (z.samples_per_step == 1) {
            if (v.x_pos >= v.x_offset) {
                v.x_pos += int(v.x_offset);
                v.x_offset = 0;
            } else {
                v.x_offset -= v.x_pos;
                v.x_pos *= 2;
            }
        } else {
            v.x_pos /= 2;
        }
        long over = v.x_offset + z.samples_per_screen - v.sim_length;
        if (over > 0 && v.x_offset > 0) {
            long back = std::min(over, v.x_offset);
            v.x_offset -= back;
            v.x_pos += int(back / z.samples_per_step);
        }
        v.change = true;
    }
    wait_release();
}

// Saves the row order before a change: the pointer advances in the ring,
// pushing the base on when it catches up with it.
void save_order(Viewer &v)
{
    v.indx_ptr = (v.indx_ptr + 1) % UNDO_SLOTS;
    if (v.indx_ptr == v.indx_base)
        v.indx_base = (v.indx_base + 1) % UNDO_SLOTS;
    std::copy(std::begin(v.indx), std::end(v.indx), v.indx_save[v.indx_ptr]);
    v.indx_save_rows[v.indx_ptr] = v.num_samples;
    v.undo_at_base = false;
}

// Puts back the order saved last and steps back in the ring; at the
// oldest copy it beeps from the second time on.
void undo_order(Viewer &v)
{
    std::copy(std::begin(v.indx_save[v.indx_ptr]), std::end(v.indx_save[v.indx_ptr]), v.indx);
    v.num_samples = v.indx_save_rows[v.indx_ptr];
    v.change = true;
    if (v.indx_ptr == v.indx_base) {
        if (v.undo_at_base)
            gfx_beep();
        v.undo_at_base = true;
        return;
    }
    v.indx_ptr = (v.indx_ptr + UNDO_SLOTS - 1) % UNDO_SLOTS;
}

// Takes the entry of display row `from` out and puts it back at `to`;
// the rows in use grow to cover `to`.
void move_row(Viewer &v, int from, int to)
{
    if (from < 0 || to < 0 || from >= MAX_ROWS || to >= MAX_ROWS || from == to)
        return;
    int entry = v.indx[from];
    if (from < to)
        std::copy(v.indx + from + 1, v.indx + to + 1, v.indx + from);
    else
        std::copy_backward(v.indx + to, v.indx + from, v.indx + from + 1);
    v.indx[to] = entry;
    v.num_samples = std::max(v.num_samples, to + 1);
    v.change = true;
}

// Duplicates a row into the next one; at 256 rows nothing happens.
void copy_row(Viewer &v, int row)
{
    save_order(v);
    if (v.num_samples >= MAX_ROWS || row < 0 || row >= v.num_samples)
        return;
    std::copy_backward(v.indx + row + 1, v.indx + v.num_samples, v.indx + v.num_samples + 1);
    v.indx[row + 1] = v.indx[row];
    ++v.num_samples;
    v.change = true;
}

// Deletes a row in use; the rows below move up. A row past the last one
// in use is left alone, so that the order never loses an entry it holds.
void delete_row(Viewer &v, int row)
{
    save_order(v);
    if (row < 0 || row >= v.num_samples)
        return;
    std::copy(v.indx + row + 1, v.indx + v.num_samples, v.indx + row);
    --v.num_samples;
    v.indx[v.num_samples] = 0;
    if (v.num_samples - v.y_offset < SCREEN_ROWS && v.y_offset > 0)
        --v.y_offset;
    v.change = true;
}
