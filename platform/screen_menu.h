// screen_menu.h: the menu bar and pull-down menus of the screen kit.
//
// A bar of items on one screen row; an item either runs an action or pulls
// down a menu of items laid out in rows (and columns, for a menu of two
// columns), with empty rows and separator lines between them. Left and
// Right move along the bar (in a menu of two columns they first move
// between its columns), Up and Down within a menu, Enter runs, Esc closes a
// menu and on the bar asks the exit hook. The help text of the item under
// the cursor stands on the status line. With hot keys on, a letter runs the
// item whose label begins with it; off, it only moves the cursor there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Menu;
struct MenuBar;

enum class MenuItemKind { item, blank, separator };

using MenuAction = void (*)(MenuBar &bar, Menu *menu, int item);

struct MenuItem {
    MenuItemKind kind = MenuItemKind::item;
    std::string label;
    std::string help;
    int row = -1, col = 0;       // place in a pull-down menu (-1: the row after the previous item)
    MenuAction action = nullptr; // what Enter runs
    Menu *sub = nullptr;         // on the bar: the menu it pulls down
    int tag = 0;                 // the caller's
};

struct Menu {
    std::vector<MenuItem> items;
    int current = -1;
    int win = -1;
};

struct MenuBar {
    int row = 2;
    int cols = 80; // the width of the bar from column 0
    int first_col = 2;
    std::vector<MenuItem> items;
    int current = 0;
    bool hotkeys = false;
    bool leave = false;            // set by an action: menubar_run returns
    bool (*exit_hook)() = nullptr; // Esc on the bar: true leaves the bar
    uint8_t attr = 0x70, select_attr = 0x1F, menu_attr = 0x70, menu_select = 0x1F;
    void *data = nullptr;
    int win = -1;
};

// Places the pull-down items (rows of items without one, in order) and
// draws the bar. Returns 0, or -1 when a window cannot be made.
int menubar_open(MenuBar &bar);
// Runs the bar until the exit hook or an action leaves it. Returns 0, or
// -1 when a window cannot be made.
int menubar_run(MenuBar &bar);
void menubar_close(MenuBar &bar);
void menubar_draw(MenuBar &bar);

// The column of each bar item: each label's column follows the previous
// label's length plus 3.
int menubar_item_col(const MenuBar &bar, int item);
