// dos_keys.h: DOS key codes as the programs see them.
//
// Plain keys are their character (1 to 255); extended keys are negative
// scan codes, the way the DOS keyboard services reported them.
#pragma once

namespace dos_key {
inline constexpr int tab = 9;
inline constexpr int enter = 13;
inline constexpr int esc = 27;
inline constexpr int f1 = -59;
inline constexpr int f2 = -60;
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
inline constexpr int shift_f9 = -92;
inline constexpr int shift_f10 = -93;
inline constexpr int ctrl_left = -115;
inline constexpr int ctrl_right = -116;
inline constexpr int ctrl_end = -117;
inline constexpr int ctrl_home = -119;
} // namespace dos_key
