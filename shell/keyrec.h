// keyrec.h: keystroke recording and playback.
//
// The shell records every key the user types, with the time since the
// previous key, into a text file, and plays such a file back: the keys
// reach the shell as if typed, after their recorded pauses. Both sit on
// the screen kit's key hooks: recording on the key filter, playback on the
// key source and the filter. A line of the file:
//   the key code (signed decimal: 1 to 255 a character, negative an
//   extended key), two tabs, the delay in hundredths of a second, three
//   tabs, "; " and the key's name.
// While playing, keys typed on the keyboard are not passed on: "+" lowers
// the speed by 10 (shorter waits), "-" raises it, Space pauses and goes on.
// At the end of the file playback ends and the keys typed from then on are
// appended to it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr uint32_t TICKS_PER_DAY = 1572480;

enum class KeyRecMode { idle = 0, recording = 1, playing = 2 };

// Starts recording onto `fp` (positioned at its end; the kit's filter is
// hooked) or playback from `fp` (the source and filter hooked); each stops
// the other first. `path` is the file's name, for the recording that
// follows a playback.
void rec_start_recording(FILE *fp);
void rec_stop_recording();
void rec_start_playback(FILE *fp, const std::string &path);
void rec_stop_playback();
KeyRecMode rec_mode();
int rec_speed();
bool rec_paused();

// One line of a recording: a key pressed `ticks` after the previous one.
std::string rec_line(int key, uint32_t ticks);
// The delay in hundredths of a second of a tick difference.
long rec_delay(uint32_t ticks);
// The wait in ticks of a recorded delay at `speed` percent.
uint32_t rec_wait(int speed, long delay);
// Reads the next key of a recording: skips blank and empty lines, lines
// whose key code is 0 or missing, and comments. False at the end.
bool rec_read(FILE *fp, int &key, long &delay);
