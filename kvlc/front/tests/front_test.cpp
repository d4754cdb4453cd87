// Tests of the front end on its own: this binary links varnex_front (and
// what it builds on: the design database library and the support library),
// nothing of the KVL compiler, as the NRM parser will.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kvlc/front/scanner.h"
#include "kvlc/front/token.h"

namespace {

// An open stream holding exactly `text`.
std::FILE *stream_of(const std::string &text)
{
    std::FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

// The raw tokens of the scanner up to the end, joined by "|".
std::string raw_tokens(ScanState &scan)
{
    std::string out;
    for (scan_token(scan); scan_class(scan) != RAW_EOF; scan_token(scan))
        out += std::string(scan_text(scan)) + "|";
    return out;
}

} // namespace

// Two sources scanned at once, each with its own state: neither sees the
// other's line or token.
TEST(FrontEnd, TwoScannersSideBySide)
{
    std::FILE *a = stream_of("OPTIONS: TURBO=ON;\n");
    std::FILE *b = stream_of("Y = A * /B\n");
    ScanState first, second;
    scan_open(first, a, 0, true);
    scan_open(second, b, 0, true);
    scan_token(first);
    scan_token(second);
    EXPECT_STREQ(scan_text(first), "OPTIONS");
    EXPECT_STREQ(scan_text(second), "Y");
    EXPECT_EQ(raw_tokens(first), ":| |TURBO|=|ON|;|\n|");
    EXPECT_EQ(raw_tokens(second), " |=| |A| |*| |/|B|\n|");
    scan_close(first);
    scan_close(second);
    std::fclose(a);
    std::fclose(b);
}

// A quoted text of either language: the closing quote ends it, a backslash
// takes the next raw token as it is, the end of input leaves it open.
TEST(FrontEnd, QuotedTexts)
{
    struct Case {
        const char *text;
        char quote;
        bool closed;
        const char *read;
        const char *after;
    } cases[] = {
        {"two words' rest", '\'', true, "two words", " "},
        {"a \\\" quote\" x", '"', true, "a \" quote", " "},
        {"line\nbreak\"", '"', true, "line\nbreak", ""},
        {"never closed", '\'', false, "never closed", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::FILE *f = stream_of(c.text);
        ScanState scan;
        scan_open(scan, f, 0, true);
        scan_token(scan);
        std::string read;
        EXPECT_EQ(scan_quoted(scan, c.quote, read), c.closed);
        EXPECT_EQ(read, c.read);
        EXPECT_STREQ(scan_text(scan), c.after);
        scan_close(scan);
        std::fclose(f);
    }
}
