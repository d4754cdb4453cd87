// Tests of the argument, number and text helpers: abbreviated options,
// taking option arguments and files, number syntax and conversion against
// strtol (base 0), and case-blind comparison.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "support/args.h"

namespace {

// A writable argument vector for one test.
struct Argv {
    // store owns the texts and ptrs points into them, so the helpers can write into the entries,
    // for example by emptying a matched option.
    std::vector<std::string> store;
    std::vector<char *> ptrs;
    explicit Argv(std::initializer_list<const char *> args)
    {
        for (const char *a : args)
            store.emplace_back(a);
        // Pointers are taken only once store is complete: an emplace_back that grows store moves
        // its strings, and a pointer taken earlier could then point at storage that moved.
        for (std::string &s : store)
            ptrs.push_back(s.data());
        // A null entry ends the vector, as in the argv handed to main.
        ptrs.push_back(nullptr);
    }
    ArgVector v() { return ptrs.data(); }
};

TEST(Args, AbbreviatedOptions)
{
    struct Case {
        const char *entry;
        const char *option;
        bool match;
    };
    // An entry matches when it has the option's sign and is a case-blind prefix of it. "-du" fails
    // at 'u', "+k" fails on the sign, and a lone sign abbreviates nothing but itself.
    const Case cases[] = {
        {"-d", "-down", true},    {"-D", "-down", true},      {"-DoW", "-down", true},
        {"-down", "-down", true}, {"-downx", "-down", false}, {"+d", "-down", false},
        {"-", "-down", false},    {"-", "-", true},           {"-e", "-e", true},
        {"-E", "-e", true},       {"-x", "-down", false},     {"d", "-down", false},
        {"-du", "-down", false},  {"+keep", "+keep", true},   {"+k", "-keep", false},
    };
    for (const Case &c : cases) {
        // The entry sits at index 2, so a match leaves index at 3, one past it, and empties the
        // entry; a miss leaves the entry unchanged.
        Argv a{"prog", "file", c.entry};
        int index = -1;
        EXPECT_EQ(arg_option(a.v(), index, c.option), c.match ? 1 : 0) << c.entry << " " << c.option;
        if (c.match) {
            EXPECT_EQ(index, 3);
            EXPECT_STREQ(a.v()[2], "");
        } else {
            EXPECT_STREQ(a.v()[2], c.entry);
        }
    }
    // The first entry that matches wins; a program testing options in its
    // order gives an abbreviation to the first it abbreviates.
    Argv a{"prog", "-t", "-t"};
    int index;
    // Each match empties its entry, so the second search moves on to the next "-t" and the third
    // finds none.
    EXPECT_EQ(arg_option(a.v(), index, "-try"), 1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(arg_option(a.v(), index, "-trace"), 1);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(arg_option(a.v(), index, "-try"), 0);
}

TEST(Args, TakeArgumentsAndFiles)
{
    Argv a{"prog", "-E", "log", "-v", "design.kvl", "extra"};
    int index;
    ASSERT_EQ(arg_option(a.v(), index, "-e"), 1);
    // arg_take hands back the entry after the option and closes the gap: "log" leaves the vector,
    // so "-v" moves down to index 2.
    EXPECT_STREQ(arg_take(a.v(), index), "log");
    EXPECT_STREQ(a.v()[2], "-v");
    ASSERT_EQ(arg_option(a.v(), index, "-verbose"), 1);
    // arg_next_file also takes its entry out, so "extra" shifts down to index 3, while the emptied
    // option entries are skipped but kept.
    EXPECT_STREQ(arg_next_file(a.v()), "design.kvl");
    // The emptied entries in front stay.
    EXPECT_STREQ(a.v()[1], "");
    EXPECT_STREQ(a.v()[2], "");
    EXPECT_STREQ(a.v()[3], "extra");
    EXPECT_STREQ(arg_next_file(a.v()), "extra");
    EXPECT_EQ(arg_next_file(a.v()), nullptr);

    // With nothing after the option, arg_take gives nullptr and the entries before it stay as they
    // were.
    Argv b{"prog", "x", "-e"};
    ASSERT_EQ(arg_option(b.v(), index, "-e"), 1);
    EXPECT_EQ(arg_take(b.v(), index), nullptr);
    EXPECT_STREQ(b.v()[1], "x");

    Argv c{"prog", "f", "+opt", "-z", "g"};
    // With 1, the first entry that starts with a sign is taken out and the rest shift down. With
    // 0, it is emptied where it stands; the returned pointer is that entry, so it reads "" too.
    EXPECT_STREQ(arg_next_option(c.v(), 1), "+opt");
    EXPECT_STREQ(c.v()[2], "-z");
    char *z = arg_next_option(c.v(), 0);
    EXPECT_STREQ(z, "");
    EXPECT_STREQ(c.v()[2], "");
    // Only empty entries and plain entries remain, so no option is left.
    EXPECT_EQ(arg_next_option(c.v(), 1), nullptr);
    int at = 1;
    // arg_next_entry skips empty entries, returns the next one from at and leaves at one past it:
    // "f" at 1 gives 2, and "g" at 3 gives 4.
    EXPECT_STREQ(arg_next_entry(c.v(), at), "f");
    EXPECT_EQ(at, 2);
    EXPECT_STREQ(arg_next_entry(c.v(), at), "g");
    EXPECT_EQ(arg_next_entry(c.v(), at), nullptr);
    // arg_find compares case-blind and leaves at one past the hit: "G" matches "g" at index 3.
    EXPECT_EQ(arg_find(c.v(), at, "G"), 1);
    EXPECT_EQ(at, 4);
    EXPECT_EQ(arg_find(c.v(), at, "h"), 0);
}

TEST(Numbers, SyntaxAndConversionAgreeWithStrtol)
{
    struct Case {
        const char *text;
        int radix; // 0: refused
    };
    // Accepted: decimal with an optional sign, octal with a leading 0, hex with 0x or 0X, and a
    // lone "+". Refused: a sign before an octal or hex prefix, "08", a bare "0x", any blank, and
    // trailing letters.
    const Case cases[] = {
        {"0x1F", 16}, {"0XfF", 16}, {"017", 8},  {"0", 10},     {"-12", 10},    {"+", 10},
        {"+7", 10},   {"123", 10},  {"-0", 10},  {"70000", 10}, {"0xFFFF", 16}, {"-32768", 10},
        {"0777", 8},  {"0x", 0},    {"08", 0},   {"-0x1", 0},   {"1a", 0},      {"", 0},
        {"x1", 0},    {"-012", 0},  {"0x1G", 0}, {" 1", 0},     {"1 ", 0},      {"--1", 0},
    };
    for (const Case &c : cases) {
        int radix = -1;
        EXPECT_EQ(num_syntax(c.text, radix), c.radix ? 1 : 0) << c.text;
        // radix starts at -1 to show that num_syntax writes it on refusal as well, with 0.
        EXPECT_EQ(radix, c.radix) << c.text;
        if (!c.radix)
            continue;
        // Where the text is a number, the value is strtol's, in 16 bits.
        long expected = strtol(c.text, nullptr, 0);
        // The cast keeps 16 bits: "70000" gives 70000 - 65536 = 4464, and "0xFFFF" gives -1.
        EXPECT_EQ(text_to_num(c.text, radix), static_cast<int16_t>(expected)) << c.text;
    }
    // strtol reads these too; the syntax check refuses them on purpose.
    EXPECT_EQ(strtol("-012", nullptr, 0), -10);
    EXPECT_EQ(strtol("08", nullptr, 0), 0);
}

TEST(Numbers, TextToNumQuirks)
{
    // text_to_num skips leading blanks, takes a sign and, in radix 16, a 0x prefix, so "  -0x1F"
    // is -31. It stops at "z", but reads "A" as 10 even in radix 10: 1*10 + 10 = 20. Also, 65536
    // wraps to 0 in 16 bits.
    EXPECT_EQ(text_to_num("  -0x1F", 16), -31);
    EXPECT_EQ(text_to_num("12z", 10), 12);
    EXPECT_EQ(text_to_num("1A", 10), 20);
    EXPECT_EQ(text_to_num("\t+5", 10), 5);
    EXPECT_EQ(text_to_num("65536", 10), 0);
    // num_to_text writes upper-case digits, and 65535 in radix 2 comes out as sixteen ones.
    EXPECT_STREQ(num_to_text(255, 16), "FF");
    EXPECT_STREQ(num_to_text(5, 1), "5");
    EXPECT_STREQ(num_to_text(65535, 2), "1111111111111111");
    EXPECT_STREQ(num_to_text(0, 10), "0");
    EXPECT_STREQ(num_to_text(8, 8), "10");
    EXPECT_EQ(round_up_even(3), 4);
    EXPECT_EQ(round_up_even(4), 4);
}

TEST(Numbers, RealSyntax)
{
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // text_to_real returns 0 and sets the value when the text is a real, else 1. Blanks are
    // ignored even inside the number, so " 3 . 25 " is 3.25. 1e37 passes, while 1e38 and 12e37
    // (1.2e38) fail, and 1e-38 still passes.
    const Case cases[] = {
        {"1.5", true, 1.5},  {"-2.5e2", true, -250.0}, {" 3 . 25 ", true, 3.25}, {"1E-3", true, 0.001},
        {".5", true, 0.5},   {"7", true, 7.0},         {"1e37", true, 1e37},     {"1e38", false, 0},
        {"12e37", false, 0}, {"1.2.3", false, 0},      {"abc", false, 0},        {"", false, 0},
        {"1e", false, 0},    {"--1", false, 0},        {"1e-38", true, 1e-38},
    };
    // Long runs of digits, with leading zeros too, still give their value.
    const std::string ones = "0." + std::string(400, '1');
    const std::string tiny = "0." + std::string(300, '0') + "5e30";
    const std::string wide = std::string(20, '1') + "." + std::string(300, '9');
    double r = 0;
    ASSERT_EQ(text_to_real(ones.c_str(), r), 0);
    EXPECT_DOUBLE_EQ(r, 1.0 / 9.0);
    ASSERT_EQ(text_to_real(tiny.c_str(), r), 0);
    EXPECT_DOUBLE_EQ(r, 5e-271);
    ASSERT_EQ(text_to_real(wide.c_str(), r), 0);
    EXPECT_DOUBLE_EQ(r, 11111111111111111112.0);
    for (const Case &c : cases) {
        // -99 marks a value left unset; it is checked only for accepted texts.
        double v = -99;
        EXPECT_EQ(text_to_real(c.text, v), c.ok ? 0 : 1) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Texts, CaseBlind)
{
    EXPECT_LT(cmp_nocase("ABC", "abd"), 0);
    EXPECT_EQ(cmp_nocase("abc", "ABC"), 0);
    // A null text compares as 1, and a longer text with an equal start compares as greater.
    EXPECT_EQ(cmp_nocase(nullptr, "a"), 1);
    EXPECT_GT(cmp_nocase("abcd", "ABC"), 0);
    // ncmp_nocase compares at most n characters and stops where both texts end, so n = 10 on "ab"
    // still matches.
    EXPECT_EQ(ncmp_nocase("abcX", "ABCy", 3), 0);
    EXPECT_NE(ncmp_nocase("abcX", "ABCy", 4), 0);
    EXPECT_EQ(ncmp_nocase("ab", "AB", 10), 0);
    char t[] = "Mixed Case 1\xe9";
    // The byte above the ASCII range comes back unchanged from both upcase and downcase.
    EXPECT_STREQ(upcase(t), "MIXED CASE 1\xe9");
    EXPECT_STREQ(downcase(t), "mixed case 1\xe9");
    std::string s = "p16r4";
    EXPECT_EQ(upcase(s), "P16R4");
}

} // namespace
