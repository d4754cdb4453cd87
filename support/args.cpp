// args.cpp: argument, number and text helpers (see args.h).
#include "support/args.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"

namespace {

// Does `entry` abbreviate `option`? The first characters must be equal;
// the rest of the entry (at least one character counted) must be a prefix
// of the rest of the option, ignoring case.
bool abbreviates(const char *entry, const char *option)
{
    // An empty entry never matches; the first character must match exactly, case included, and
    // only the rest ignores case.
    if (entry[0] == '\0' || entry[0] != option[0])
        return false;
    std::size_t n = strlen(entry + 1);
    if (n == 0)
        n = 1;
    return ncmp_nocase(entry + 1, option + 1, static_cast<int>(n)) == 0;
}

// Removes entry `index`: the entries behind it move down by one.
char *remove_entry(ArgVector argv, int index)
{
    // Moving the terminating null down keeps the vector null-terminated; the removed pointer is
    // returned.
    char *e = argv[index];
    for (int i = index; argv[i]; ++i)
        argv[i] = argv[i + 1];
    return e;
}

} // namespace

// store owns copies of the strings and ptrs points into them with a trailing null, so entries can
// be blanked and removed freely.
ArgCopy::ArgCopy(int argc, char **argv) : store(argv, argv + argc)
{
    for (std::string &s : store)
        ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
}

int arg_option(ArgVector argv, int &index, const char *option)
{
    // Entry 0, the program name, is skipped; the first match is blanked rather than removed, so
    // positions stay fixed and index names the entry after it.
    for (int i = 1; argv[i]; ++i) {
        if (abbreviates(argv[i], option)) {
            argv[i][0] = '\0';
            index = i + 1;
            return 1;
        }
    }
    return 0;
}

char *arg_take(ArgVector argv, int index)
{
    // An index past the terminating null yields null instead of a read beyond the array.
    for (int i = 0; i < index; ++i)
        if (!argv[i])
            return nullptr;
    if (!argv[index])
        return nullptr;
    return remove_entry(argv, index);
}

char *arg_next_file(ArgVector argv)
{
    // Blanked entries are skipped; the first other entry is removed and returned, whatever it
    // begins with.
    for (int i = 1; argv[i]; ++i)
        if (argv[i][0] != '\0')
            return remove_entry(argv, i);
    return nullptr;
}

char *arg_next_option(ArgVector argv, int remove)
{
    for (int i = 1; argv[i]; ++i) {
        if (argv[i][0] == '-' || argv[i][0] == '+') {
            // Unless remove is 1, the sign is blanked in place, so the returned text begins with a
            // null character.
            if (remove == 1)
                return remove_entry(argv, i);
            argv[i][0] = '\0';
            return argv[i];
        }
    }
    return nullptr;
}

char *arg_next_entry(ArgVector argv, int &index)
{
    int i = index;
    // index may be 0; at the end it stays on the terminating null, so repeated calls keep
    // returning null.
    while (argv[i] && argv[i][0] == '\0')
        ++i;
    index = argv[i] ? i + 1 : i;
    return argv[i];
}

int arg_find(ArgVector argv, int &index, const char *text)
{
    for (int i = 1; argv[i]; ++i) {
        // A whole-entry match ignoring case, not an abbreviation; the entry found is left in
        // place.
        if (cmp_nocase(argv[i], text) == 0) {
            index = i + 1;
            return 1;
        }
    }
    return 0;
}

const char *num_to_text(unsigned value, int radix)
{
    // A static buffer reused by every call; only the low 16 bits are written, so 0x12345 in radix
    // 16 gives "2345", and the do-while writes "0" for zero.
    static char buffer[20];
    if (radix < 2 || radix > 16)
        radix = 16;
    unsigned v = value & 0xFFFFu;
    char *p = buffer + sizeof buffer - 1;
    *p = '\0';
    do {
        *--p = "0123456789ABCDEF"[v % static_cast<unsigned>(radix)];
        v /= static_cast<unsigned>(radix);
    } while (v != 0);
    return p;
}

// True when every character of `s` is one of `digits`.
static bool all_of(const char *s, const char *digits)
{
    for (; *s; ++s)
        if (!strchr(digits, *s))
            return false;
    return true;
}

int num_syntax(const char *text, int &radix)
{
    radix = 0;
    if (!text || !*text)
        return 0;
    int r = 0;
    bool ok = false;
    // A lone "0" is decimal and other leading zeros mean octal; after a sign a leading zero is
    // refused, so "-0" passes and "-05" does not. radix stays 0 on rejection.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && text[2] != '\0') {
        r = 16;
        ok = all_of(text + 2, "0123456789abcdefABCDEF");
    } else if (text[0] == '0') {
        r = text[1] ? 8 : 10;
        ok = all_of(text + 1, "01234567");
    } else if (text[0] == '+' || text[0] == '-') {
        r = 10;
        ok = !(text[1] == '0' && strlen(text) > 2) && all_of(text + 1, "0123456789");
    } else if (text[0] >= '0' && text[0] <= '9') {
        r = 10;
        ok = all_of(text, "0123456789");
    }
    if (!ok)
        return 0;
    radix = r;
    return 1;
}

int16_t text_to_num(const char *text, int radix)
{
    if (!text)
        return 0;
    // Accumulation wraps modulo 65536, so "70000" gives 4464, and "-1" becomes 65535 and is
    // returned as -1; an x or X is skipped anywhere, so "0x1F" in radix 16 reads 31.
    while (is_space_tab(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    uint16_t value = 0;
    for (; *text; ++text) {
        int c = *text, digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c == 'x' || c == 'X')
            continue;
        else
            break;
        value = static_cast<uint16_t>(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit));
    }
    if (negative)
        value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

// Returns 0 on success and 1 otherwise. Leading zeros are not counted in int_digits; "12.5e2"
// gives mantissa 125, one fraction digit and exponent 2, so 125 times 10 to the 1, which is 1250.
int text_to_real(const char *text, double &real)
{
    if (!text)
        return 1;
    int sign = 1, exp_sign = 1;
    bool seen_sign = false, seen_point = false, in_exp = false, seen_exp_sign = false;
    bool digits = false, exp_digits = false;
    int int_digits = 0, frac_digits = 0;
    long exponent = 0;
    double mantissa = 0.0;
    for (const char *p = text; *p; ++p) {
        char c = *p;
        if (is_space_tab(c))
            continue;
        if (!in_exp) {
            if ((c == '+' || c == '-') && !seen_sign && !digits && !seen_point) {
                seen_sign = true;
                sign = c == '-' ? -1 : 1;
            } else if (c == '.' && !seen_point) {
                seen_point = true;
            } else if (c >= '0' && c <= '9') {
                digits = true;
                mantissa = mantissa * 10.0 + (c - '0');
                if (seen_point)
                    ++frac_digits;
                else if (int_digits > 0 || c != '0')
                    ++int_digits;
            } else if ((c == 'e' || c == 'E') && digits) {
                in_exp = true;
            } else {
                return 1;
            }
        } else {
            if ((c == '+' || c == '-') && !seen_exp_sign && !exp_digits) {
                seen_exp_sign = true;
                exp_sign = c == '-' ? -1 : 1;
            } else if (c >= '0' && c <= '9') {
                exp_digits = true;
                // The exponent stops growing at 1000, beyond any value the range check accepts.
                if (exponent < 1000)
                    exponent = exponent * 10 + (c - '0');
            } else {
                return 1;
            }
        }
    }
    if (!digits || (in_exp && !exp_digits))
        return 1;
    exponent *= exp_sign;
    if (int_digits > 38 || exponent < -38 || exponent > 38 || exponent + int_digits > 38 ||
        exponent + int_digits < -38)
        return 1;
    // The digits are scaled in one step; a long run of them is read by
    // strtod instead, since accumulating it would overflow the mantissa
    // (infinity times a tiny power of ten gives no number at all).
    if (int_digits + frac_digits <= 15) {
        real = sign * mantissa * std::pow(10.0, static_cast<double>(exponent - frac_digits));
        return 0;
    }
    std::string compact;
    for (const char *p = text; *p; ++p)
        if (!is_space_tab(*p))
            compact += *p;
    real = std::strtod(compact.c_str(), nullptr);
    return 0;
}

int round_up_even(int value)
{
    // Odd values go up by one: 7 gives 8 and -3 gives -2.
    return value % 2 != 0 ? value + 1 : value;
}

char *upcase(char *text)
{
    // Converts in place and returns the same pointer; a null pointer is passed back unchanged.
    for (char *p = text; p && *p; ++p)
        *p = upper_ascii(*p);
    return text;
}

char *downcase(char *text)
{
    for (char *p = text; p && *p; ++p)
        *p = lower_ascii(*p);
    return text;
}

std::string &upcase(std::string &text)
{
    upper_in_place(text);
    return text;
}

std::string &downcase(std::string &text)
{
    lower_in_place(text);
    return text;
}
