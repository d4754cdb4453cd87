// scanner.h: the character scanner under the KVL and NRM token layers.
//
// The scanner reads a source file line by line, keeps the text of the current
// line, cuts it into raw tokens of five classes and counts lines for the
// numbered error reporter. It can splice a substitution text into the kept
// line in place of a name just read (KVL STRING substitution). It knows
// nothing of keywords, operators or quoting.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>

#include "support/msgchan.h"

// Classes of raw tokens; 2 and 5 are the in-progress states inside an
// identifier and inside a blank run, -1 the start state.
enum RawTokenClass : short {
    RAW_START = -1,
    RAW_EOF = 1,
    RAW_IN_IDENT = 2,
    RAW_IDENT = 3,
    RAW_NEWLINE = 4,
    RAW_IN_BLANKS = 5,
    RAW_BLANKS = 6,
    RAW_CHAR = 7,
};

// The character that stands for the end of input.
inline constexpr unsigned char SCAN_END_CHAR = 1;

// A substitution keeps the part of the line already read up to this length.
inline constexpr std::size_t SCAN_KEEP_READ_TEXT = 4096;

// The scanner's state for one source: the kept line, the cursor and the
// current raw token. The token layer that reads the source owns it (the KVL
// and the NRM token layers each hold one), so that two sources or two runs
// never share a scanner.
struct ScanState {
    std::FILE *source = nullptr;
    std::string line;      // kept text of the current line
    std::string next_line; // storage the next line is read into
    long cursor = 0;  // index of the current character in line
    unsigned char current = SCAN_END_CHAR;
    std::string token; // text of the current raw token
    short token_class = RAW_START;
    bool need_new_line = true; // next read starts a fresh line text
    bool advance_pending = true;
};

// Starts scanning an open source file. Resets the reporter (with full_reset
// also its counts), clears the inside-macro mark and sets the scanner to
// read its first token.
void scan_open(ScanState &scan, std::FILE *source, SteeringVector channel, bool full_reset);

// Reads the next raw token.
void scan_token(ScanState &scan);

// The current raw token's text and class, and the character under the cursor.
const char *scan_text(const ScanState &scan);
short scan_class(const ScanState &scan);
unsigned char scan_char(const ScanState &scan);

// The kept line from the character under the cursor on (the characters after
// the current raw token); "" at the end of input.
const char *scan_cursor(const ScanState &scan);

// The kept text of the current line, after any substitution.
const std::string &scan_line(const ScanState &scan);

// Splices text into the kept line in place of the name just read (the
// scanner holds the raw token after it) and reads the first raw token of the
// substituted text.
void scan_substitute(ScanState &scan, const char *name, const char *text);

// Moves one character on and gives the new current character.
unsigned char scan_advance(ScanState &scan);

// Releases the token text and the kept line once parsing ends.
void scan_close(ScanState &scan);
