// args.h: argument, number and text helpers.
//
// The option parser works on the program's argument vector in place (a
// null-terminated array of texts, entry 0 the program name): a consumed
// option is emptied or removed. Options may be abbreviated: an entry
// matches an option when it is a prefix of it, ignoring case after the
// leading "-" or "+". Numbers convert between text and 16-bit integers;
// texts compare and convert case over ASCII letters only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// cmp_nocase and ncmp_nocase, the case-blind compares of C texts.
#include "platform/ascii.h"

using ArgVector = char **;

// A copy of the process's arguments that the helpers below change in place,
// so that main's own vector stays as the system gave it.
struct ArgCopy {
    ArgCopy(int argc, char **argv);
    ArgCopy(const ArgCopy &) = delete;
    ArgCopy &operator=(const ArgCopy &) = delete;
    ArgVector argv() { return ptrs.data(); }

    std::vector<std::string> store;
    std::vector<char *> ptrs; // into `store`, ended by a null
};

// Empties the first entry from 1 on that abbreviates `option`; `index`
// receives the index after it. Returns 1 when found, else 0.
int arg_option(ArgVector argv, int &index, const char *option);

// Removes and returns the entry at `index`; null at the terminating null.
char *arg_take(ArgVector argv, int index);

// Removes and returns the first non-empty entry from 1 on; null when none.
char *arg_next_file(ArgVector argv);

// The first entry from 1 on beginning with "-" or "+": removed when
// `remove` is 1, else emptied in place. Null when none.
char *arg_next_option(ArgVector argv, int remove);

// The first non-empty entry at or after `index` (or the terminating null);
// `index` moves past it.
char *arg_next_entry(ArgVector argv, int &index);

// 1 and the index after the first entry equal to `text` ignoring case.
int arg_find(ArgVector argv, int &index, const char *text);

// Text of the unsigned 16-bit `value` in radix 2..16 (other radixes: 16),
// upper-case digits; valid until the next call.
const char *num_to_text(unsigned value, int radix);

// 1 with the radix (8, 10, 16) when `text` is a well-formed number, else 0
// and radix 0.
int num_syntax(const char *text, int &radix);

// The signed 16-bit value of `text` in `radix`.
int16_t text_to_num(const char *text, int radix);

// 0 with the value when `text` is a valid real number, else 1.
int text_to_real(const char *text, double &real);

// `value` + 1 when odd.
int round_up_even(int value);

// Convert ASCII letters in place; return the text.
char *upcase(char *text);
char *downcase(char *text);
std::string &upcase(std::string &text);
std::string &downcase(std::string &text);
