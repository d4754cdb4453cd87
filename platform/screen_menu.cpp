// screen_menu.cpp: the menu bar and pull-down menus (see screen_menu.h).
#include "platform/screen_menu.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/dos_keys.h"
#include "platform/screen.h"

namespace {

// What a pull-down menu hands back to the bar.
enum class PullResult { left, right, closed, leave };

// Only real items take the cursor; blank rows and separators are passed over by every move, by
// Home and End, and by the letter search in a pull-down menu.
bool selectable(const MenuItem &it)
{
    return it.kind == MenuItemKind::item;
}

// Fills in the rows of items placed "after the previous one".
void place_items(Menu &m)
{
    // An item with row -1 takes `next`, and every item, placed or not, sets `next` to its row plus
    // 1, so a given row restarts the count: rows -1, -1, 5, -1 become 0, 1, 5, 6. A second pass
    // changes nothing, since no row is left at -1.
    int next = 0;
    for (MenuItem &it : m.items) {
        if (it.row < 0)
            it.row = next;
        next = it.row + 1;
    }
}

// The highest row plus 1, so empty rows inside the menu count: rows 0, 1 and 5 give 6 rows. An
// empty menu gives 0.
int menu_rows(const Menu &m)
{
    int rows = 0;
    for (const MenuItem &it : m.items)
        rows = std::max(rows, it.row + 1);
    return rows;
}

// The widest extent of column plus label length; run_pulldown adds the border and padding to it.
int menu_width(const Menu &m)
{
    int w = 0;
    for (const MenuItem &it : m.items)
        w = std::max(w, it.col + static_cast<int>(it.label.size()));
    return w;
}

int first_selectable(const Menu &m)
{
    for (int i = 0; i < static_cast<int>(m.items.size()); ++i)
        if (selectable(m.items[i]))
            return i;
    return -1;
}

// The item above or below `from` in its column (wrapping), or `from`.
int vertical(const Menu &m, int from, int step)
{
    const MenuItem &cur = m.items[from];
    int rows = menu_rows(m);
    for (int k = 1; k <= rows; ++k) {
        int r = ((cur.row + step * k) % rows + rows) % rows;
        for (int i = 0; i < static_cast<int>(m.items.size()); ++i)
            if (selectable(m.items[i]) && m.items[i].row == r && m.items[i].col == cur.col)
                return i;
    }
    return from;
}

// The item of the other column on the same row in direction `step`, or -1.
int sideways(const Menu &m, int from, int step)
{
    const MenuItem &cur = m.items[from];
    int best = -1;
    for (int i = 0; i < static_cast<int>(m.items.size()); ++i) {
        const MenuItem &it = m.items[i];
        if (!selectable(it) || it.row != cur.row || i == from)
            continue;
        if ((step > 0 && it.col > cur.col) || (step < 0 && it.col < cur.col)) {
            if (best < 0 || std::abs(it.col - cur.col) < std::abs(m.items[best].col - cur.col))
                best = i;
        }
    }
    return best;
}

// The first letter of a label, upper-cased.
int label_letter(const std::string &label)
{
    // Leading blanks are skipped; an empty or all-blank label gives 0, which no accepted key
    // matches.
    for (char c : label)
        if (c != ' ')
            return std::toupper(static_cast<unsigned char>(c));
    return 0;
}

// The border takes the window's first row and column, so an item at row r and column c is drawn at
// window row r+1 and column c+1.
void draw_menu(const MenuBar &bar, Menu &m)
{
    int w = m.win;
    win_clear(w, bar.menu_attr);
    win_border(w, bar.menu_attr);
    int width = win_cols(w) - 2;
    for (int i = 0; i < static_cast<int>(m.items.size()); ++i) {
        const MenuItem &it = m.items[i];
        if (it.kind == MenuItemKind::separator) {
            win_rule(w, it.row + 1, bar.menu_attr);
            continue;
        }
        if (it.kind == MenuItemKind::blank)
            continue;
        bool sel = i == m.current;
        int span = width - it.col;
        // Items of a two-column menu end where the next column begins.
        for (const MenuItem &o : m.items)
            if (o.kind == MenuItemKind::item && o.row == it.row && o.col > it.col)
                span = std::min(span, o.col - it.col - 1);
        // The leading space and the padding make the highlight fill its span. With width 20 and
        // another item at column 10 on the row, an item at column 0 gets a span of 9. std::max
        // keeps a negative span from reaching resize.
        std::string text = " " + it.label;
        text.resize(static_cast<size_t>(std::max(0, span)), ' ');
        win_put(w, it.row + 1, it.col + 1, text, sel ? bar.menu_select : bar.menu_attr);
    }
}

// Rows are placed and `current` is checked before the window is opened; a menu with no selectable
// item returns closed without opening one.
PullResult run_pulldown(MenuBar &bar, Menu &m)
{
    place_items(m);
    if (m.current < 0 || m.current >= static_cast<int>(m.items.size()) || !selectable(m.items[m.current]))
        m.current = first_selectable(m);
    if (m.current < 0)
        return PullResult::closed;
    // The window starts one column left of the bar label, where its leading space is drawn. The
    // width adds two border columns, the leading space of each label and one spare column; the
    // height adds the top and bottom border.
    int col = menubar_item_col(bar, bar.current) - 1;
    int cols = menu_width(m) + 4;
    int rows = menu_rows(m) + 2;
    col = std::clamp(col, 0, SCR_COLS - cols);
    // The menu opens on the row below the bar and is clamped so that its right edge stays on the
    // screen.
    m.win = win_open(bar.row + 1, col, rows, cols, bar.menu_attr);
    if (m.win < 0)
        return PullResult::closed;
    PullResult result = PullResult::closed;
    for (;;) {
        draw_menu(bar, m);
        scr_status(m.items[m.current].help);
        scr_refresh();
        int key = scr_getkey();
        if (key == dos_key::up || key == dos_key::down) {
            m.current = vertical(m, m.current, key == dos_key::down ? 1 : -1);
        } else if (key == dos_key::left || key == dos_key::right) {
            int step = key == dos_key::right ? 1 : -1;
            // A move between the columns of a two-column menu keeps the menu open; only when there
            // is no column in that direction does the bar move.
            int other = sideways(m, m.current, step);
            if (other >= 0) {
                m.current = other;
                continue;
            }
            result = step > 0 ? PullResult::right : PullResult::left;
            break;
        } else if (key == dos_key::home || key == dos_key::end) {
            // Home takes the first selectable item and End the last. `current` is selectable here,
            // so End always finds an item.
            int i = key == dos_key::home ? first_selectable(m) : m.current;
            if (key == dos_key::end)
                for (int k = static_cast<int>(m.items.size()) - 1; k >= 0; --k)
                    if (selectable(m.items[k])) {
                        i = k;
                        break;
                    }
            m.current = i;
        } else if (key == dos_key::enter) {
            // The action runs while the menu is still open. The menu stays open afterwards unless
            // the action set bar.leave.
            MenuItem &it = m.items[m.current];
            if (it.action)
                it.action(bar, &m, m.current);
            if (bar.leave) {
                result = PullResult::leave;
                break;
            }
        } else if (key == dos_key::esc) {
            result = PullResult::closed;
            break;
        } else if (key == dos_key::f1) {
            scr_help(HelpKind::menu, m.items[m.current].help, m.win);
        } else if (key == dos_key::f3) {
            win_interactive(m.win);
        } else if (key > 32 && key < 256 && std::isalnum(key)) {
            // The first selectable item whose first non-blank letter matches the key, case-blind,
            // takes the cursor. With hot keys off the letter only moves there.
            int hit = -1;
            for (int i = 0; i < static_cast<int>(m.items.size()); ++i)
                if (selectable(m.items[i]) && label_letter(m.items[i].label) == std::toupper(key)) {
                    hit = i;
                    break;
                }
            if (hit < 0) {
                scr_beep();
                continue;
            }
            m.current = hit;
            if (bar.hotkeys && m.items[hit].action) {
                m.items[hit].action(bar, &m, hit);
                if (bar.leave) {
                    result = PullResult::leave;
                    break;
                }
            }
        } else {
            scr_beep();
        }
    }
    // Every path out of the loop closes the window, and win is reset to -1.
    win_close(m.win);
    m.win = -1;
    return result;
}

} // namespace

// Each label is drawn as " label " from one column left of its item column, so adding its length
// plus 3 leaves one blank between labels. With first_col 2 and "File" first, the second item is at
// column 9.
int menubar_item_col(const MenuBar &bar, int item)
{
    int col = bar.first_col;
    for (int i = 0; i < item && i < static_cast<int>(bar.items.size()); ++i)
        col += static_cast<int>(bar.items[i].label.size()) + 3;
    return col;
}

// A bar that is already open is left as it is and gives 0.
int menubar_open(MenuBar &bar)
{
    if (win_valid(bar.win))
        return 0;
    bar.win = win_open(bar.row, 0, 1, std::clamp(bar.cols, 1, SCR_COLS), bar.attr);
    if (bar.win < 0)
        return -1;
    for (MenuItem &it : bar.items)
        if (it.sub)
            place_items(*it.sub);
    menubar_draw(bar);
    return 0;
}

void menubar_draw(MenuBar &bar)
{
    if (!win_valid(bar.win))
        return;
    win_clear(bar.win, bar.attr);
    for (int i = 0; i < static_cast<int>(bar.items.size()); ++i) {
        int col = menubar_item_col(bar, i);
        uint8_t a = i == bar.current ? bar.select_attr : bar.attr;
        win_put(bar.win, 0, col - 1, " " + bar.items[i].label + " ", a);
    }
}

// A second call only sets win to -1 again.
void menubar_close(MenuBar &bar)
{
    if (win_valid(bar.win))
        win_close(bar.win);
    bar.win = -1;
}

// `pulled` is the mode. While it is true and the current item has a menu, the loop runs that menu
// instead of reading keys. Left or Right out of the menu moves along the bar and keeps `pulled`,
// so the neighbour's menu opens next. Closed returns to the bar.
int menubar_run(MenuBar &bar)
{
    if (menubar_open(bar) < 0)
        return -1;
    int n = static_cast<int>(bar.items.size());
    if (n == 0)
        return 0;
    bool pulled = false;
    // Reset here so that a leave from an earlier run does not end this one at once.
    bar.leave = false;
    while (!bar.leave) {
        // An out-of-range `current` set by the caller is brought back onto the bar.
        bar.current = std::clamp(bar.current, 0, n - 1);
        MenuItem &it = bar.items[bar.current];
        menubar_draw(bar);
        // On an item without a menu, keys are read from the bar even while `pulled` is true, so
        // moving on to an item with a menu opens it.
        if (pulled && it.sub) {
            PullResult r = run_pulldown(bar, *it.sub);
            if (r == PullResult::left)
                bar.current = (bar.current + n - 1) % n;
            else if (r == PullResult::right)
                bar.current = (bar.current + 1) % n;
            else if (r == PullResult::closed)
                pulled = false;
            continue;
        }
        scr_status(it.help);
        scr_refresh();
        int key = scr_getkey();
        if (key == dos_key::left) {
            bar.current = (bar.current + n - 1) % n;
        } else if (key == dos_key::right) {
            bar.current = (bar.current + 1) % n;
        } else if (key == dos_key::enter || key == dos_key::down) {
            // Down opens a menu just as Enter does, but runs no action on a plain item. Enter on a
            // plain item runs its action with a null menu.
            if (it.sub) {
                pulled = true;
            } else if (key == dos_key::enter && it.action) {
                it.action(bar, nullptr, bar.current);
            }
        } else if (key == dos_key::esc) {
            // Esc first drops the pull mode. Only on the bare bar does it ask the exit hook, and
            // without a hook Esc does nothing.
            if (pulled)
                pulled = false;
            else if (bar.exit_hook && bar.exit_hook())
                bar.leave = true;
        } else if (key == dos_key::f1) {
            scr_help(HelpKind::menu, it.help, bar.win);
        } else if (key > 32 && key < 256 && std::isalnum(key)) {
            int hit = -1;
            for (int i = 0; i < n; ++i)
                if (label_letter(bar.items[i].label) == std::toupper(key)) {
                    hit = i;
                    break;
                }
            if (hit < 0) {
                scr_beep();
                continue;
            }
            bar.current = hit;
            if (bar.hotkeys) {
                if (bar.items[hit].sub)
                    pulled = true;
                else if (bar.items[hit].action)
                    bar.items[hit].action(bar, nullptr, hit);
            }
        } else {
            scr_beep();
        }
    }
    return 0;
}
