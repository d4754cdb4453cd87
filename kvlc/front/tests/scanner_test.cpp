// Tests of the character scanner: raw token classes, line pieces, line
// counting, CR LF line ends and substitution into the kept line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ddb/reporter.h"
#include "kvlc/front/scanner.h"

namespace {

// A raw token as class and text, compared field by field so whole token lists compare with
// EXPECT_EQ; the printer below shows a mismatch readably.
struct Raw {
    short cls;
    std::string text;
    bool operator==(const Raw &o) const { return cls == o.cls && text == o.text; }
};

std::ostream &operator<<(std::ostream &os, const Raw &r)
{
    return os << "(" << r.cls << " \"" << r.text << "\")";
}

// An open stream holding exactly `bytes`.
std::FILE *stream_of(const std::string &bytes)
{
    // A temporary file gives the scanner a real FILE stream; it is rewound so that reading starts
    // at the first byte.
    std::FILE *f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

// Every raw token of `bytes` up to and including the end of file.
std::vector<Raw> tokens_of(const std::string &bytes)
{
    std::FILE *f = stream_of(bytes);
    ScanState scan;
    // The full reset restarts the reporter's counts, so every call counts lines from the start.
    scan_open(scan, f, 0, true);
    std::vector<Raw> out;
    // After 10000 tokens the guard stops a scanner that never reaches RAW_EOF, rather than looping
    // forever.
    for (int guard = 0; guard < 10000; ++guard) {
        scan_token(scan);
        out.push_back({scan_class(scan), scan_text(scan)});
        if (scan_class(scan) == RAW_EOF)
            break;
    }
    scan_close(scan);
    std::fclose(f);
    return out;
}

const Raw EOF_TOKEN{RAW_EOF, ""};
const Raw NL{RAW_NEWLINE, "\n"};
Raw id(const char *t)
{
    return {RAW_IDENT, t};
}
Raw blanks(const char *t)
{
    return {RAW_BLANKS, t};
}
Raw ch(const char *t)
{
    return {RAW_CHAR, t};
}

struct TokenCase {
    const char *name;
    std::string bytes;
    std::vector<Raw> expected;
};

TEST(Scanner, RawTokenClasses)
{
    // Code 1 is SCAN_END_CHAR and ends the input mid-line; a CR not followed by LF stays in a
    // blank run; the NUL case gives its length 9 so the NUL is kept, and "cd" after it is dropped
    // while its newline stays.
    const TokenCase cases[] = {
        {"empty file", "", {EOF_TOKEN}},
        {"last line without newline", "ab", {id("ab"), EOF_TOKEN}},
        {"identifier blank identifier", "A_1 b\n", {id("A_1"), blanks(" "), id("b"), NL, EOF_TOKEN}},
        {"tab and lone CR in a blank run", "x\t\r \n", {id("x"), blanks("\t\r "), NL, EOF_TOKEN}},
        {"control code splits identifiers",
         std::string("a\x02"
                     "b\n"),
         {id("a"), id("b"), NL, EOF_TOKEN}},
        {"bytes above 0x7F are skipped",
         "a\xC3\xA9"
         "b\n",
         {id("a"), id("b"), NL, EOF_TOKEN}},
        {"digits alone are an identifier", "12;\n", {id("12"), ch(";"), NL, EOF_TOKEN}},
        {"printable characters one by one", ":=+\n", {ch(":"), ch("="), ch("+"), NL, EOF_TOKEN}},
        {"code 1 ends the input",
         std::string("a\x01"
                     "b\n"),
         {id("a"), EOF_TOKEN}},
        {"NUL ends the line's text, not the line",
         std::string("ab\0cd\nx\n", 9),
         {id("ab"), NL, id("x"), NL, EOF_TOKEN}},
        {"CR LF reads like LF", "A\r\nB\r\n", {id("A"), NL, id("B"), NL, EOF_TOKEN}},
        {"blank run before CR LF", "A \r\n", {id("A"), blanks(" "), NL, EOF_TOKEN}},
    };
    for (const TokenCase &c : cases)
        EXPECT_EQ(tokens_of(c.bytes), c.expected) << c.name;
}

// A line counts once however long it is, and a token is never cut
// within it; a CR LF far out on a long line still loses its CR.
TEST(Scanner, LongLineCountsOnce)
{
    // 3000 pairs "a " make one line of 6000 bytes; with "b" that is 3001 identifiers, and the
    // counter stands at 2 both at "b" and at the end.
    std::string line;
    for (int i = 0; i < 3000; ++i)
        line += "a ";
    std::FILE *f = stream_of(line + "\nb\n");
    ScanState scan;
    scan_open(scan, f, 0, true);
    int identifiers = 0;
    do {
        scan_token(scan);
        if (scan_class(scan) == RAW_IDENT)
            ++identifiers;
        if (scan_text(scan) == std::string("b")) {
            EXPECT_EQ(pl_line(), 2);
        }
    } while (scan_class(scan) != RAW_EOF);
    EXPECT_EQ(identifiers, 3001);
    EXPECT_EQ(pl_line(), 2);
    scan_close(scan);
    std::fclose(f);

    // A CR 5000 bytes into a line is still dropped before its LF, and the 5000 b's stay one
    // identifier.
    std::string text(5000, 'b');
    std::vector<Raw> got = tokens_of(text + "\r\nz\r\n");
    std::vector<Raw> expected = {id(text.c_str()), NL, id("z"), NL, EOF_TOKEN};
    EXPECT_EQ(got, expected);
}

TEST(Scanner, LineCounterAdvancesWhenTheTokenAfterTheNewlineIsRead)
{
    std::FILE *f = stream_of("a\nb\n");
    ScanState scan;
    scan_open(scan, f, 0, true);
    scan_token(scan);
    // The counter moves only when the next line is read, which the scan_token after a newline
    // token does, so it is still 1 at the newline.
    EXPECT_EQ(pl_line(), 1);
    scan_token(scan);
    EXPECT_EQ(scan_class(scan), RAW_NEWLINE);
    EXPECT_EQ(pl_line(), 1);
    scan_token(scan);
    EXPECT_EQ(scan_text(scan), std::string("b"));
    EXPECT_EQ(pl_line(), 2);
    scan_close(scan);
    std::fclose(f);
}

// Reads raw tokens up to the identifier `name` and the token after it,
// substitutes `text` for the name and collects the rest.
std::vector<Raw> substituted(const std::string &bytes, const char *name, const char *text)
{
    std::FILE *f = stream_of(bytes);
    ScanState scan;
    scan_open(scan, f, 0, true);
    do {
        scan_token(scan);
    } while (scan_text(scan) != std::string(name) && scan_class(scan) != RAW_EOF);
    // scan_substitute expects the raw token after the name to be held, so one more token is read
    // before it.
    scan_token(scan);
    scan_substitute(scan, name, text);
    std::vector<Raw> out;
    for (int guard = 0; guard < 1000; ++guard) {
        out.push_back({scan_class(scan), scan_text(scan)});
        if (scan_class(scan) == RAW_EOF)
            break;
        scan_token(scan);
    }
    scan_close(scan);
    std::fclose(f);
    return out;
}

TEST(Scanner, Substitution)
{
    // After "S" the token ";" leaves the cursor at 2, so the rest starts at 2 - 1 = 1 and the name
    // starts at 0, giving the line "X + Y;\n".
    EXPECT_EQ(substituted("S;\n", "S", "X + Y"), (std::vector<Raw>{id("X"), blanks(" "), ch("+"), blanks(" "),
                                                                   id("Y"), ch(";"), NL, EOF_TOKEN}));
    EXPECT_EQ(
        substituted("Q = S\nZ\n", "S", "X + Y"),
        (std::vector<Raw>{id("X"), blanks(" "), ch("+"), blanks(" "), id("Y"), NL, id("Z"), NL, EOF_TOKEN}));
    // After a newline token the cursor is not reduced but is moved back one, to -1 here, so the
    // next scan_token's advance lands on "X".
    EXPECT_EQ(substituted("S\n", "S", "X"), (std::vector<Raw>{id("X"), NL, EOF_TOKEN}));
    // At the end of input the token is empty and the cursor equals the line's length 3, so the
    // name starts at 2 and "A " stays in the line but is not read again.
    EXPECT_EQ(substituted("A S", "S", "X*Y"), (std::vector<Raw>{id("X"), ch("*"), id("Y"), EOF_TOKEN}));
    // An empty text leaves the blank run after the name as the first token.
    EXPECT_EQ(substituted("S B\n", "S", ""), (std::vector<Raw>{blanks(" "), id("B"), NL, EOF_TOKEN}));
}

TEST(Scanner, SubstitutionKeepsTheLineNumber)
{
    std::FILE *f = stream_of("\n\nS;\n");
    ScanState scan;
    scan_open(scan, f, 0, true);
    do {
        scan_token(scan);
    } while (scan_text(scan) != std::string("S"));
    scan_token(scan);
    // Substitution reads no new line, so the counter is unchanged and the kept line shows the
    // spliced text.
    long line = pl_line();
    scan_substitute(scan, "S", "A B C");
    EXPECT_EQ(pl_line(), line);
    EXPECT_EQ(scan_line(scan), "A B C;\n");
    scan_close(scan);
    std::fclose(f);
}

} // namespace
