// config.h: the configuration file.
//
// The suite is configured by one text file named by VARNEX: each line is a
// key and one or more values (quotes, backslash escapes and continuation
// lines as described in the file's syntax), "#" lines are comments. Tools
// open a slot and look keys up, reading the file anew each time; the shell
// also loads the whole file as an image, changes keys and writes it back.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int CFG_SLOTS = 20;
inline constexpr int CFG_KEY_MAX = 19;
inline constexpr int CFG_VALUES_MAX = 256;
inline constexpr int CFG_VALUE_BYTES_MAX = 512; // one terminator per value counted

// ConfigStatus codes.
inline constexpr int CFG_ERR_OPEN = -801;  // cannot open, or slot not open
inline constexpr int CFG_ERR_LIMIT = -802; // a limit exceeded
inline constexpr int CFG_ERR_MEMORY = -803;
inline constexpr int CFG_ERR_NOKEY = -804;
inline constexpr int CFG_ERR_SYNTAX = -805;
inline constexpr int CFG_ERR_IMAGE = -806; // image not loaded / already loaded

// One line of a loaded image: a key and its values, or (empty key) a
// comment line whose one value is the text from its "#" on.
struct ConfigLine {
    std::string key;
    std::vector<std::string> values;
};

struct ConfigSlotEntry {
    std::string path;
    FILE *stream = nullptr; // null: the slot is free
    bool loaded = false;
    std::vector<ConfigLine> image;
};

// Module state; one per process (cfg_state()).
struct ConfigState {
    ConfigSlotEntry slots[CFG_SLOTS];
    int open_count = 0;
    int status = 0;
};

ConfigState &cfg_state();

// Opens `path` for reading in a free slot. Returns the slot, or -1
// (status -801 cannot open, -802 all slots in use).
int cfg_open(const std::string &path);

// Closes a slot and drops its image. Returns 0, or -1 (-801 not open).
int cfg_close(int slot);

// The path given to cfg_open, or null when the slot is not open.
const char *cfg_name(int slot);

// The status word: the last failure; successful calls do not clear it.
int cfg_status();

// The values of the first line with `key`. Empty with the status set when
// the slot is not open (-801), the key is missing (-804) or the line is
// bad (-805). When a value fails after others were read, those read are
// returned and the status keeps the failure.
std::vector<std::string> cfg_get(int slot, std::string_view key);

// Value 0 of `key` into `out`; false (out = "") when there is none.
bool cfg_get1(int slot, std::string_view key, std::string &out);

// Reads the whole file into the slot's image. Returns 0 or -1.
int cfg_load(int slot);

// Replaces the values of `key` in the image, or adds the key as the first
// line. Returns 0 or -1 (-806 no image, -805 bad characters, -802 limits).
int cfg_set(int slot, std::string_view key, const std::vector<std::string> &values);

// Writes the image back to the file: a temporary file in the same directory
// renamed over the old one after a complete write, so that a failed write
// leaves the old file. Returns 0 or -1 (-806 no image, -801 write failure).
int cfg_write(int slot);

// Prints the image on `stream` without quoting.
void cfg_dump(int slot, FILE *stream);
