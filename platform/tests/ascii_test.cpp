// Tests of the ASCII character classes and case rules: each class holds
// exactly the characters its name gives, only the ASCII letters change
// case, a byte from 0x80 up is never a letter, a digit or white space.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/ascii.h"

namespace {

// The members of a class among EOF and the bytes 0 to 255, as a C string
// literal would show them.
std::string members(bool (*in_class)(int))
{
    std::string out;
    for (int c = EOF; c < 256; ++c) {
        if (!in_class(c))
            continue;
        if (c >= 0x21 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c & 0xFF);
            out += hex;
        }
    }
    return out;
}

std::string range(char first, char last)
{
    std::string out;
    for (char c = first; c <= last; ++c)
        out += c;
    return out;
}

TEST(Ascii, EachClassHoldsTheCharactersItsNameGives)
{
    const std::string digits = range('0', '9'), upper = range('A', 'Z'), lower = range('a', 'z');
    const struct {
        const char *name;
        bool (*in_class)(int);
        std::string members;
    } cases[] = {
        {"is_ascii_digit", is_ascii_digit, digits},
        {"is_ascii_upper", is_ascii_upper, upper},
        {"is_ascii_lower", is_ascii_lower, lower},
        {"is_ascii_letter", is_ascii_letter, upper + lower},
        {"is_ascii_alnum", is_ascii_alnum, digits + upper + lower},
        {"is_word_char", is_word_char, digits + upper + "_" + lower},
        {"is_ascii_printable", is_ascii_printable, "\\x20" + range('!', '~')},
        {"is_space_tab", is_space_tab, "\\x09\\x20"},
        {"is_space_tab_cr", is_space_tab_cr, "\\x09\\x0d\\x20"},
        {"is_space_tab_cr_lf", is_space_tab_cr_lf, "\\x09\\x0a\\x0d\\x20"},
        {"is_c_space", is_c_space, "\\x09\\x0a\\x0b\\x0c\\x0d\\x20"},
        {"is_c_space_but_lf", is_c_space_but_lf, "\\x09\\x0b\\x0c\\x0d\\x20"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(members(c.in_class), c.members) << c.name;
    // A byte given as a (signed) char is classed as the same byte unsigned.
    EXPECT_FALSE(is_ascii_letter(static_cast<char>(0xC1)));
    EXPECT_FALSE(is_c_space(static_cast<char>(0x89)));
}

TEST(Ascii, HexDigitValues)
{
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('a'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    for (int c :
         std::initializer_list<int>{'g', 'G', '/', ':', '@', '`', ' ', EOF, 0xE1, static_cast<char>(0xB0)})
        EXPECT_EQ(hex_digit_value(c), -1) << c;
}

TEST(Ascii, CaseBlindCompareAndUpperCase)
{
    EXPECT_TRUE(same_nocase("Vcc", "VCC"));
    EXPECT_TRUE(same_nocase("", ""));
    EXPECT_FALSE(same_nocase("VCC", "VC"));
    EXPECT_FALSE(same_nocase("a[", "A{")); // '[' and '{' differ by the case bit alone
    EXPECT_FALSE(same_nocase("\xe9", "\xc9"));
    EXPECT_EQ(upper_text("pin_1 \xe9x"), "PIN_1 \xe9X");
    EXPECT_EQ(upper_ascii('z'), 'Z');
    EXPECT_EQ(upper_ascii('{'), '{');
    EXPECT_EQ(lower_ascii('Q'), 'q');
    EXPECT_EQ(lower_ascii('@'), '@');
    std::string t = "Mixed \xc9 Case";
    lower_in_place(t);
    EXPECT_EQ(t, "mixed \xc9 case");
}

// A text compares whole with same_nocase; a C text only up to its NUL with
// cmp_nocase, which orders bytes from 0x80 up after every ASCII character.
TEST(Ascii, WholeTextsAndCTexts)
{
    const std::string with_nul("PIN\0X", 5);
    EXPECT_FALSE(same_nocase(with_nul, "pin"));
    EXPECT_EQ(cmp_nocase(with_nul.c_str(), "pin"), 0);
    EXPECT_GT(cmp_nocase("\xe9", "z"), 0);
    EXPECT_LT(cmp_nocase("a", "\xc9"), 0);
    EXPECT_EQ(cmp_nocase("x", nullptr), 1);
    EXPECT_EQ(ncmp_nocase("POSITION 3", "position", 8), 0);
    EXPECT_EQ(ncmp_nocase(nullptr, "a", 0), 1);
}

} // namespace
