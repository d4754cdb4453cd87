// regex.h: regular expressions of the line-editor kind.
//
// The parts database matches part names against its patterns with this
// small matcher: ^ anchor, $ end, . any, [] and [^] classes with ranges,
// * (longest first), \( \) groups and \1..\9 back-references. A pattern
// compiles into a program of at most 512 bytes.
#pragma once
#include <array>
#include <cstdint>

inline constexpr int RX_PROGRAM_MAX = 512;

struct RegexProgram {
    std::array<uint8_t, RX_PROGRAM_MAX> code{}; // code[0] == 0: empty
};

// Compiles `pattern` into `program`. Returns null on success or an error
// text. A null or empty pattern reuses the previous program when there is
// one. On an error the program is emptied.
const char *rx_compile(const char *pattern, RegexProgram &program, int &anchor);

// What rx_match gives when a pattern with back-references would take
// more backtracking than any part name deserves (or the text is too long
// to match at all): the match is undecided.
inline constexpr int RX_TOO_COSTLY = -2;

// The length of the leftmost match of `program` in `text` (at its first
// character when `anchor` is set), -1 when there is none, or RX_TOO_COSTLY.
int rx_match(const char *text, const RegexProgram &program, int anchor);
