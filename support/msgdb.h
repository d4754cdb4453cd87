// msgdb.h: the message database.
//
// Numbered message texts live in one binary file (.msg, little-endian):
// int16 version 2000, int16 count, count index entries {int16 number,
// uint16 length, int32 offset} sorted by number, and the texts. A program
// loads only the index and reads each text on first use into a cache of ten
// texts kept in most-recently-used order.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

inline constexpr int MSG_VERSION = 2000;
inline constexpr int MSG_MAX_ENTRIES = 8191;
inline constexpr int MSG_CACHE_SIZE = 10;
inline constexpr int MSG_CACHE_MAX_TEXT = 512; // longer texts are not cached
inline constexpr long MSG_BYTE_LIMIT = 32767;  // held text bytes

struct MsgIndexEntry {
    int16_t number;
    uint16_t length;
    int32_t offset;
};

struct MsgCacheEntry {
    int16_t number = 0;
    uint16_t length = 0;
    std::unique_ptr<char[]> text; // null: the entry is empty
};

// Module state; one per process (msgdb_state()).
struct MsgDb {
    std::vector<MsgIndexEntry> msg_idx;
    bool loaded = false;
    FILE *stream = nullptr;
    std::string path;
    MsgCacheEntry cache[MSG_CACHE_SIZE];
    std::unique_ptr<char[]> long_text; // the held text too long to cache
    uint16_t long_length = 0;
    long byte_count = 0;
};

MsgDb &msgdb_state();

// Opens the database at `path` and loads its index. Returns 0 or a negative
// status (-1 version, -2 cannot open, -3 short index, -7 count unreadable or
// out of range, -8 no memory, -3 also for an index not sorted ascending).
// Texts cached from an earlier opening are dropped.
int open_msgdb(const std::string &path);

// open_msgdb on the path remembered by the last open.
int reopen_msgdb();

// Frees the index and every cached text and closes the stream.
// Returns 0, or -9 when no index was loaded.
int close_msgdb();

// The NUL-terminated text of message `number`, or null with the status word
// saying why (-10 not in the index, -11 read failure, -8 no memory, -19
// byte limit). The text stays valid until the cache drops it (a text longer
// than 512 bytes only until the next get_msg); callers copy what they keep.
const char *get_msg(int number);

// Prints the text of a message-system status code on the standard error.
void msg_err(int status);

// The status text that msg_err prints for `status`.
const char *msg_err_text(int status);

// Flushes the standard output and writes the fatal line "ERROR E<d>-VURODA:"
// and " No Free Memory Available.\n" (code -1) or a newline.
void msg_sysfatal(int code);
