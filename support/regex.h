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
    std::array<uint8_t, RX_PROGRAM_MAX> code{};  // code[0] == 0: empty
};

// Compiles `pattern` into `program`. Returns null on success or an error
// text. A null or empty pattern reuses the previous program when there is
// one. On an error the program is emptied.
const char *rx_compile(const char *pattern, RegexProgram &program, int &anchor);

// The length of the leftmost match of `program` in `text` (at its first
// character when `anchor` is set), or -1 when there is none.
int rx_match(const char *text, const RegexProgram &program, int anchor);
