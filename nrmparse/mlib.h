// mlib.h: macro library files.
//
// A macro library holds macro definitions as NRM text behind a table of
// their names and offsets. The file, little-endian throughout:
//
//     offset  size        field
//     0       64          first text block; from byte 27 the identification
//                         "MLIB", or "Keld II" in a library named ttl.lib
//     64      64          second text block (not interpreted)
//     128     2           entry count, signed, at most 512
//     130     17 each     entries: name (9 bytes, NUL-terminated), text
//                         offset (32-bit, from the start of the file), text
//                         size (32-bit, not used by the expander)
//     ...                 the definitions
//
// No program of the suite writes a library; the builder in tools/ makes
// them from NRM sources (data/mlib/), and its lister prints their tables.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline constexpr int MLIB_BLOCK = 64;
inline constexpr int MLIB_MAGIC_AT = 27;
inline constexpr int MLIB_HEADER = 2 * MLIB_BLOCK + 2;
inline constexpr int MLIB_ENTRY = 17;
inline constexpr int MLIB_NAME = 9; // with its NUL
inline constexpr int MLIB_MAX_ENTRIES = 512;
inline constexpr const char *MLIB_MAGIC = "MLIB";
inline constexpr const char *MLIB_MAGIC_TTL = "Keld II";

struct MacroEntry {
    std::string name; // at most 8 characters
    uint32_t offset = 0;
    uint32_t size = 0;
};

// One open library.
struct MacroLibrary {
    std::FILE *file = nullptr;
    std::string path;
    int16_t count = 0;
    std::string blocks[2];
    std::vector<MacroEntry> entries;
};

// What opening a library found.
enum MacroLibraryStatus {
    MLIB_OK = 0,
    MLIB_CANNOT_OPEN,
    MLIB_BAD_MAGIC,
    MLIB_BAD_COUNT, // more than 512 entries, a negative count, or a table cut short
};

// The identification a library must hold: "Keld II" when the file's name
// (its last path component) is ttl.lib in any case, else "MLIB".
const char *mlib_magic_for(const std::string &path);

// Opens the library at `path` and reads its table into `lib`. On MLIB_OK
// the file stays open in lib.file; otherwise it is closed.
MacroLibraryStatus mlib_open(const std::string &path, MacroLibrary &lib);

// Closes the library's file.
void mlib_close(MacroLibrary &lib);

// The entry named exactly `name` (case counts), or null.
const MacroEntry *mlib_find(const MacroLibrary &lib, const std::string &name);
