// dos_keys.cpp: the names of the keys (see dos_keys.h).
#include "platform/dos_keys.h"

namespace {

// One named key: the loops in dos_key_name and dos_key_code scan an array of these in order, by
// code one way and by name the other.
struct KeyName {
    int code;
    const char *name;
};

using namespace dos_key;

// Every key with a name: the control characters, the blank and the
// extended keys.
constexpr KeyName kKeyNames[] = {
    {1, "Ctrl-A"},
    {2, "Ctrl-B"},
    {3, "Ctrl-C"},
    {4, "Ctrl-D"},
    {5, "Ctrl-E"},
    {6, "Ctrl-F"},
    {7, "Ctrl-G"},
    {backspace, "BkSp"},
    {tab, "Tab"},
    {10, "Ctrl-J"},
    {11, "Ctrl-K"},
    {12, "Ctrl-L"},
    {enter, "Enter"},
    {14, "Ctrl-N"},
    {15, "Ctrl-O"},
    {16, "Ctrl-P"},
    {17, "Ctrl-Q"},
    {18, "Ctrl-R"},
    {19, "Ctrl-S"},
    {20, "Ctrl-T"},
    {21, "Ctrl-U"},
    {22, "Ctrl-V"},
    {23, "Ctrl-W"},
    {24, "Ctrl-X"},
    {25, "Ctrl-Y"},
    {26, "Ctrl-Z"},
    {esc, "Esc"},
    {28, "Ctrl-\\"},
    {29, "Ctrl-]"},
    {30, "Ctrl-^"},
    {31, "Ctrl-_"},
    {' ', "Space"},
    {f1, "F1"},
    {f2, "F2"},
    {f3, "F3"},
    {f4, "F4"},
    {f5, "F5"},
    {f6, "F6"},
    {f7, "F7"},
    {f8, "F8"},
    {f9, "F9"},
    {f10, "F10"},
    {f11, "F11"},
    {f12, "F12"},
    {home, "Home"},
    {up, "Up"},
    {pgup, "PgUp"},
    {left, "Left"},
    {right, "Right"},
    {end, "End"},
    {down, "Down"},
    {pgdn, "PgDn"},
    {ins, "Ins"},
    {del, "Del"},
    {shift_tab, "Shift-Tab"},
    {shift_f1, "Shift-F1"},
    {shift_f2, "Shift-F2"},
    {shift_f3, "Shift-F3"},
    {shift_f4, "Shift-F4"},
    {shift_f5, "Shift-F5"},
    {shift_f6, "Shift-F6"},
    {shift_f7, "Shift-F7"},
    {shift_f8, "Shift-F8"},
    {shift_f9, "Shift-F9"},
    {shift_f10, "Shift-F10"},
    {ctrl_left, "Ctrl-Left"},
    {ctrl_right, "Ctrl-Right"},
    {ctrl_end, "Ctrl-End"},
    {ctrl_home, "Ctrl-Home"},
    {ctrl_f1, "Ctrl-F1"},
    {ctrl_f2, "Ctrl-F2"},
    {ctrl_f3, "Ctrl-F3"},
    {ctrl_f4, "Ctrl-F4"},
    {ctrl_f5, "Ctrl-F5"},
    {ctrl_f6, "Ctrl-F6"},
    {ctrl_f7, "Ctrl-F7"},
    {ctrl_f8, "Ctrl-F8"},
    {ctrl_f9, "Ctrl-F9"},
    {ctrl_f10, "Ctrl-F10"},
};

// The printable characters as texts of one character each.
struct Printables {
    // Each row holds a character followed by a zero byte, so text[c] is a one-character C string.
    char text[256][2];

    // The text() initializer zeroes every byte first, which leaves the second byte of each row as
    // the terminator.
    constexpr Printables() : text()
    {
        // Rows 0 to 32 are filled too, but dos_key_name only returns rows 33 to 255.
        for (int c = 0; c < 256; ++c)
            text[c][0] = static_cast<char>(c);
    }
};

// Being constexpr, the table lives in static storage, so the pointers it hands out stay valid for
// the whole run.
constexpr Printables kPrintables;

} // namespace

const char *dos_key_name(int code)
{
    // Code 97 returns "a". The blank (32) is left out here so that it gets "Space" from the table,
    // and negative extended codes fall through to the search.
    if (code > ' ' && code < 256)
        return kPrintables.text[code];
    for (const KeyName &k : kKeyNames)
        if (k.code == code)
            return k.name;
    // Codes 0, -2 and 256 have no entry and get "".
    return "";
}

int dos_key_code(std::string_view name)
{
    // The comparison is exact and case-sensitive: "Space" gives 32, while "a" matches nothing
    // because characters are not in the table.
    for (const KeyName &k : kKeyNames)
        if (name == k.name)
            return k.code;
    // No table entry has code 0, so 0 can mean "no key has this name".
    return 0;
}
