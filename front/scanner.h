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

// Starts scanning an open source file. Resets the reporter (with full_reset
// also its counts), clears the inside-macro mark and sets the scanner to
// read its first token.
void scan_open(std::FILE *source, SteeringVector channel, bool full_reset);

// Reads the next raw token.
void scan_token();

// The current raw token's text and class, and the character under the cursor.
const char *scan_text();
short scan_class();
unsigned char scan_char();

// The kept line from the character under the cursor on (the characters after
// the current raw token); "" at the end of input.
const char *scan_cursor();

// The kept text of the current line, after any substitution.
const std::string &scan_line();

// Splices text into the kept line in place of the name just read (the
// scanner holds the raw token after it) and reads the first raw token of the
// substituted text.
void scan_substitute(const char *name, const char *text);

// Puts the cursor on a position of the kept line given as a pointer obtained
// from scan_cursor, and keeps the line for the next read.
void scan_set_cursor(const char *position);

// Moves one character on and gives the new current character.
unsigned char scan_advance();

// Releases the token text and the kept line once parsing ends.
void scan_close();
