// dos_keys.h: DOS key codes as the programs see them, and the keys' names.
//
// Plain keys are their character (1 to 255); extended keys are negative
// scan codes, the way the DOS keyboard services reported them. Every key
// that has a name has it in one table: the shell's key recordings write
// the names, the waveform viewer's key scripts read them.
#pragma once
#include <string_view>

namespace dos_key {
inline constexpr int backspace = 8;
inline constexpr int tab = 9;
inline constexpr int enter = 13;
inline constexpr int esc = 27;
inline constexpr int shift_tab = -15;
inline constexpr int f1 = -59;
inline constexpr int f2 = -60;
inline constexpr int f3 = -61;
inline constexpr int f4 = -62;
inline constexpr int f5 = -63;
inline constexpr int f6 = -64;
inline constexpr int f7 = -65;
inline constexpr int f8 = -66;
inline constexpr int f9 = -67;
inline constexpr int f10 = -68;
inline constexpr int home = -71;
inline constexpr int up = -72;
inline constexpr int pgup = -73;
inline constexpr int left = -75;
inline constexpr int right = -77;
inline constexpr int end = -79;
inline constexpr int down = -80;
inline constexpr int pgdn = -81;
inline constexpr int ins = -82;
inline constexpr int del = -83;
inline constexpr int shift_f1 = -84;
inline constexpr int shift_f2 = -85;
inline constexpr int shift_f3 = -86;
inline constexpr int shift_f4 = -87;
inline constexpr int shift_f5 = -88;
inline constexpr int shift_f6 = -89;
inline constexpr int shift_f7 = -90;
inline constexpr int shift_f8 = -91;
inline constexpr int shift_f9 = -92;
inline constexpr int shift_f10 = -93;
inline constexpr int ctrl_f1 = -94;
inline constexpr int ctrl_f2 = -95;
inline constexpr int ctrl_f3 = -96;
inline constexpr int ctrl_f4 = -97;
inline constexpr int ctrl_f5 = -98;
inline constexpr int ctrl_f6 = -99;
inline constexpr int ctrl_f7 = -100;
inline constexpr int ctrl_f8 = -101;
inline constexpr int ctrl_f9 = -102;
inline constexpr int ctrl_f10 = -103;
inline constexpr int ctrl_left = -115;
inline constexpr int ctrl_right = -116;
inline constexpr int ctrl_end = -117;
inline constexpr int ctrl_home = -119;
inline constexpr int f11 = -133;
inline constexpr int f12 = -134;
} // namespace dos_key

// The name of key `code` ("Ctrl-A", "Tab", "Space", "F1", "Ctrl-Right"), or
// the character itself for a printable one ("a"); "" for a code without a
// name. The text stays valid for the whole run.
const char *dos_key_name(int code);

// The code of the key whose name is `name` (case counts: "F1", "PgDn"), or
// 0 when no key has that name. Characters have no names here: "a" is no
// key's name.
int dos_key_code(std::string_view name);
