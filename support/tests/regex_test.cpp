// Tests of the regular expressions: agreement with POSIX basic regular
// expressions (regcomp without REG_EXTENDED) on their common subset, the
// documented differences, and the compile errors.
#include <gtest/gtest.h>

#include <regex.h>
#include <string>
#include "support/regex.h"

namespace {

// Match length by POSIX: the leftmost-longest match, or -1.
int posix_match(const char *pattern, const char *text)
{
    regex_t re;
    if (regcomp(&re, pattern, 0) != 0)
        return -2;
    regmatch_t m;
    int r = regexec(&re, text, 1, &m, 0);
    regfree(&re);
    return r == 0 ? static_cast<int>(m.rm_eo - m.rm_so) : -1;
}

int our_match(const char *pattern, const char *text)
{
    RegexProgram prog;
    int anchor = 0;
    if (rx_compile(pattern, prog, anchor))
        return -2;
    return rx_match(text, prog, anchor);
}

TEST(Regex, AgreesWithPosixBasic)
{
    const char *patterns[] = {
        "^ZQ7.*$",
        "10",
        "ab*",
        "a*",
        "^P16R[48]$",
        "^PAL1[06]L8$",
        "[a-c]",
        "[^0-9]",
        "[]x]",
        "[^]x]",
        "\\(a\\)\\1",
        "\\(ab\\)*c",
        "x*y*z",
        "^$",
        "$",
        "a$b",
        "^a*$",
        ".",
        "..",
        "^.\\{0\\}",
        "[0-9][0-9]*",
        "^[A-Z][A-Z0-9]*V8$",
        "\\(a*\\)b\\1",
        "a.c",
        "\\.",
        "[-a]",
        "[a-]",
        "*a",
        "\\(*a\\)",
        "a\\*",
        "^*",
        "[a-cx-z]*",
        "^G22V10$",
        "\\(x\\)\\(y\\)\\2\\1",
    };
    const char *texts[] = {"ZQ710",   "XZQ710", "ac",  "bc",     "",     "P16R4", "PAL16L8",
                           "PAL10L8", "b9",     "99",  "x]",     "aa",   "abab",  "ababc",
                           "xxyyz",   "a$b",    "aaa", "*a",     "a*",   "1234",  "GAL22V8",
                           "aabaa",   "a.c",    "-",   "G22V10", "xyyx", "cxz"};
    int compared = 0;
    for (const char *p : patterns) {
        // Groups under a star and intervals differ by design (below).
        std::string ps = p;
        if (ps.find("\\)*") != std::string::npos || ps.find("\\{") != std::string::npos)
            continue;
        for (const char *t : texts) {
            EXPECT_EQ(our_match(p, t), posix_match(p, t)) << "pattern " << p << " text '" << t << "'";
            ++compared;
        }
    }
    EXPECT_GT(compared, 800);
}

TEST(Regex, DocumentedCases)
{
    EXPECT_EQ(our_match("^ZQ7.*$", "ZQ710"), 5);
    EXPECT_EQ(our_match("^ZQ7.*$", "XZQ710"), -1);
    EXPECT_EQ(our_match("10", "ZQ710"), 2);
    EXPECT_EQ(our_match("ab*", "ac"), 1);
    EXPECT_EQ(our_match("a*", "bc"), 0);
    EXPECT_EQ(our_match("[a-c]", "b"), 1);
    EXPECT_EQ(our_match("[^0-9]", "5"), -1);
    EXPECT_EQ(our_match("[^0-9]$", ""), -1);
    EXPECT_EQ(our_match("[]x]", "]"), 1);
    EXPECT_EQ(our_match("\\(a\\)\\1", "aa"), 2);
    EXPECT_EQ(our_match("\\(a*\\)x\\1*", "aaxaaaa"), 7);
}

TEST(Regex, DifferencesFromPosix)
{
    // A star after a group end is a literal star here; POSIX repeats the group.
    EXPECT_EQ(our_match("\\(ab\\)*c", "ababc"), -1);
    EXPECT_EQ(our_match("\\(ab\\)*c", "ab*c"), 4);
    EXPECT_EQ(posix_match("\\(ab\\)*c", "ababc"), 5);
    // Intervals are not known: "\{" is a literal brace.
    EXPECT_EQ(our_match("a\\{2\\}", "a{2}"), 4);
    EXPECT_EQ(posix_match("a\\{2\\}", "aa"), 2);
    // Bracket names are not known: "[[:digit:]]" is a class of its letters
    // followed by "]".
    EXPECT_EQ(our_match("[[:digit:]]", "d]"), 2);
    EXPECT_EQ(posix_match("[[:digit:]]", "5"), 1);
}

TEST(Regex, CompileErrors)
{
    RegexProgram prog;
    int anchor = 0;
    EXPECT_STREQ(rx_compile("\\)", prog, anchor), "unmatched \\)");
    EXPECT_STREQ(rx_compile("\\(a", prog, anchor), "unmatched \\(");
    EXPECT_STREQ(rx_compile("[abc", prog, anchor), "missing ]");
    EXPECT_STREQ(rx_compile("\\(\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)\\)\\)\\)\\)\\)\\)\\)\\)\\)", prog, anchor),
                 "too many \\(\\) pairs");
    EXPECT_EQ(prog.code[0], 0);
    EXPECT_STREQ(rx_compile("", prog, anchor), "No previous regular expression");
    EXPECT_STREQ(rx_compile(nullptr, prog, anchor), "No previous regular expression");
    // Nine groups are allowed.
    EXPECT_EQ(rx_compile("\\(\\(\\(\\(\\(\\(\\(\\(\\(a\\)\\)\\)\\)\\)\\)\\)\\)\\)", prog, anchor), nullptr);
    // The previous program is reused for an empty pattern.
    ASSERT_EQ(rx_compile("^AB$", prog, anchor), nullptr);
    EXPECT_EQ(rx_compile("", prog, anchor), nullptr);
    EXPECT_EQ(rx_match("AB", prog, anchor), 2);
    // A program above 512 bytes.
    std::string long_pattern(300, 'a');
    EXPECT_STREQ(rx_compile(long_pattern.c_str(), prog, anchor), "Regular expression too long");
    EXPECT_EQ(prog.code[0], 0);
    EXPECT_EQ(rx_match("aaa", prog, 0), -1);
}

// Many starred items cannot make a match take exponential time: without
// back-references the answer is still exact (and agrees with POSIX); with
// them a match that would backtrack without end is given up as undecided.
TEST(Regex, ManyStarredItemsStayFast)
{
    std::string stars;
    for (int i = 0; i < 40; ++i)
        stars += i % 2 ? "[ab]*" : ".*";
    const std::string text(60, 'a');
    for (const std::string &pattern : {stars + "x", "^" + stars + "x$", stars + "a$", "^" + stars}) {
        SCOPED_TRACE(pattern);
        EXPECT_EQ(our_match(pattern.c_str(), text.c_str()), posix_match(pattern.c_str(), text.c_str()));
        EXPECT_EQ(our_match(pattern.c_str(), (text + "x").c_str()),
                  posix_match(pattern.c_str(), (text + "x").c_str()));
    }
    std::string backref = "\\(a*\\)";
    for (int i = 0; i < 30; ++i)
        backref += ".*";
    EXPECT_EQ(our_match((backref + "\\1x").c_str(), text.c_str()), RX_TOO_COSTLY);
    // A back-reference that is cheap to decide is decided.
    EXPECT_EQ(our_match("\\(ab*\\).*\\1$", "abbxyabb"), 8);
}

TEST(Regex, ClassSizeLimit)
{
    RegexProgram prog;
    int anchor = 0;
    // 254 members fit the count byte; 255 and more do not.
    std::string fits = "[\x01-\xfe]";
    EXPECT_EQ(rx_compile(fits.c_str(), prog, anchor), nullptr);
    EXPECT_EQ(rx_match("\x80", prog, anchor), 1);
    std::string full = "[\x01-\xff]";
    EXPECT_STREQ(rx_compile(full.c_str(), prog, anchor), "Regular expression too long");
    EXPECT_STREQ(rx_compile("[^\x01-\xff]", prog, anchor), "Regular expression too long");
    // Two 200-member classes overrun the program.
    EXPECT_STREQ(rx_compile("[\x01-\xc8][\x01-\xc8][\x01-\xc8]", prog, anchor),
                 "Regular expression too long");
}

} // namespace
