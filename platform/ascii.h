// ascii.h: letter case over ASCII letters only.
//
// The system compares names, keywords and options without regard to case,
// and upper-cases them, over the ASCII letters alone: a byte from 0x80 up is
// never a letter, whatever the locale. Every module that needs a case-blind
// compare or an upper-cased text uses these.
#pragma once
#include <string>
#include <string_view>

// `c` upper-cased when it is an ASCII small letter, else as it is.
constexpr char upper_ascii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// `c` lower-cased when it is an ASCII capital letter, else as it is.
constexpr char lower_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `a` and `b` are equal without regard to ASCII letter case.
constexpr bool same_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i]))
            return false;
    return true;
}

// Upper-cases the ASCII small letters of `text` where it stands.
inline void upper_in_place(std::string &text)
{
    for (char &c : text)
        c = upper_ascii(c);
}

// `text` with its ASCII small letters upper-cased.
inline std::string upper_text(std::string_view text)
{
    std::string out(text);
    upper_in_place(out);
    return out;
}
