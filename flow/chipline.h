// chipline.h: the reader of the CHIP statement of a KVL source, which tells
// `floran` and the shell a design's device before its compile flow runs.
#pragma once
#include <string>

// The longest device word the reader accepts.
inline constexpr int CHIP_DEVICE_MAX = 127;

// Scans `path` for the first complete CHIP statement ("CHIP name device",
// possibly over several lines with ";" comments between the words).
// Returns 1 when one was found: `device` holds its device word, or "" when
// that word is PIN (any case). Returns 0 with `device` = "" when the file
// cannot be opened or holds no complete CHIP statement.
int read_chip_device(const std::string &path, std::string &device);
