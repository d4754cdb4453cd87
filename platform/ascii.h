// ascii.h: character classes and letter case over ASCII only.
//
// The system compares names, keywords and options without regard to case,
// upper-cases them and tells letters, digits and white space apart over
// ASCII alone: a byte from 0x80 up is never a letter, a digit or white
// space, whatever the locale. Every module that classes characters or needs
// a case-blind compare or an upper-cased text uses these; each class is
// named by the characters it holds, since the readers of the system's files
// do not all take the same white space.
//
// The classes take a character as an int, so that EOF (which belongs to
// none) and bytes given as char or unsigned char can be passed alike. All
// are inline and branch-cheap: the scanners call them for every byte.
#pragma once
#include <limits>
#include <string>
#include <string_view>

// ---- letters and digits -----------------------------------------------------

constexpr bool is_ascii_upper(int c)
{
    return c >= 'A' && c <= 'Z';
}

constexpr bool is_ascii_lower(int c)
{
    return c >= 'a' && c <= 'z';
}

constexpr bool is_ascii_letter(int c)
{
    return is_ascii_upper(c) || is_ascii_lower(c);
}

constexpr bool is_ascii_digit(int c)
{
    return c >= '0' && c <= '9';
}

constexpr bool is_ascii_alnum(int c)
{
    return is_ascii_letter(c) || is_ascii_digit(c);
}

// A character of a name: a letter, a digit or "_".
constexpr bool is_word_char(int c)
{
    return is_ascii_alnum(c) || c == '_';
}

// The printable characters, blank to "~".
constexpr bool is_ascii_printable(int c)
{
    return c >= 0x20 && c <= 0x7E;
}

// The value of a hexadecimal digit (either case), -1 for any other character.
constexpr int hex_digit_value(int c)
{
    if (is_ascii_digit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- white space --------------------------------------------------------------

// Blank and tab.
constexpr bool is_space_tab(int c)
{
    return c == ' ' || c == '\t';
}

// Blank, tab and CR (the CR of a CR LF line end taken as a separator).
constexpr bool is_space_tab_cr(int c)
{
    return is_space_tab(c) || c == '\r';
}

// Blank, tab, CR and LF.
constexpr bool is_space_tab_cr_lf(int c)
{
    return is_space_tab_cr(c) || c == '\n';
}

// The white space of the C locale: blank, tab, LF, vertical tab, form
// feed and CR.
constexpr bool is_c_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The white space of the C locale but LF, for readers to which a line end
// means more than a separator.
constexpr bool is_c_space_but_lf(int c)
{
    return is_c_space(c) && c != '\n';
}

// ---- letter case ------------------------------------------------------------

// `c` upper-cased when it is an ASCII small letter, else as it is.
constexpr char upper_ascii(char c)
{
    return is_ascii_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// `c` lower-cased when it is an ASCII capital letter, else as it is.
constexpr char lower_ascii(char c)
{
    return is_ascii_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when the texts `a` and `b`, each whole (a NUL byte counts as any
// other), are equal without regard to ASCII letter case.
constexpr bool same_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i]))
            return false;
    return true;
}

// The C texts `a` and `b`, each up to its NUL and over at most its first
// `n` characters, compared without regard to ASCII letter case: 0 when
// equal, 1 when either is null, otherwise the difference of the first
// differing characters, each upper-cased and taken as a byte from 0 to 255.
constexpr int ncmp_nocase(const char *a, const char *b, int n)
{
    if (!a || !b)
        return 1;
    for (int i = 0; i < n; ++i, ++a, ++b) {
        int ca = static_cast<unsigned char>(upper_ascii(*a));
        int cb = static_cast<unsigned char>(upper_ascii(*b));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
    return 0;
}

// The same over the whole C texts.
constexpr int cmp_nocase(const char *a, const char *b)
{
    return ncmp_nocase(a, b, std::numeric_limits<int>::max());
}

// Upper-cases the ASCII small letters of `text` where it stands.
inline void upper_in_place(std::string &text)
{
    for (char &c : text)
        c = upper_ascii(c);
}

// Lower-cases the ASCII capital letters of `text` where it stands.
inline void lower_in_place(std::string &text)
{
    for (char &c : text)
        c = lower_ascii(c);
}

// `text` with its ASCII small letters upper-cased.
inline std::string upper_text(std::string_view text)
{
    std::string out(text);
    upper_in_place(out);
    return out;
}
