// partspat.h: the checks the parts-database builder makes on a pattern of a
// master record, and the match it uses to prove that every canonical name is
// found by its own record.
//
// A shipped pattern is upper case, anchored at both ends and written in the
// part of the matcher's syntax whose meaning is the same for the programs'
// matcher and for POSIX basic regular expressions, so that the builder can
// match with regcomp and be sure of the programs' answer.
#pragma once
#include <string>

// Check `pattern`; returns "" when it is acceptable, else the reason.
std::string check_part_pattern(const std::string &pattern);

// Size in bytes of the program the programs' matcher compiles `pattern` to
// (items, end item and closing 0 byte; the anchor is not counted).
size_t pattern_program_size(const std::string &pattern);

// True when the checked `pattern` matches the whole of `name`.
bool pattern_matches(const std::string &pattern, const std::string &name);
