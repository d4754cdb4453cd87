// Tests of the typed message formatter: agreement with snprintf where the
// arguments fit, safe output where they do not, and the argument kinds a
// format asks for.
#include <gtest/gtest.h>

#include <cstdio>
#include "support/msgfmt.h"

namespace {

// snprintf into a 512-byte buffer gives the reference output, so every format compared against it
// must produce fewer than 512 characters, or the reference would be cut short.
template <typename... A> std::string c_format(const char *fmt, A... args)
{
    char buf[512];
    snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

TEST(MsgFmt, AgreesWithPrintfOnFittingArguments)
{
    EXPECT_EQ(format_msg_args("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, 42, 42),
              c_format("%d|%5d|%-5d|%05d|%+d", 42, 42, 42, 42, 42));
    EXPECT_EQ(format_msg_args("%x %X %o %#x %u", 255, 255, 8, 255, 7u),
              c_format("%x %X %o %#x %u", 255, 255, 8, 255, 7u));
    EXPECT_EQ(format_msg_args("%ld %li", 123456789L, -5L), c_format("%ld %li", 123456789L, -5L));
    EXPECT_EQ(format_msg_args("%s|%10s|%-10s|%.2s", "abc", "abc", "abc", "abc"),
              c_format("%s|%10s|%-10s|%.2s", "abc", "abc", "abc", "abc"));
    EXPECT_EQ(format_msg_args("%10.10s|", "a long text here"), c_format("%10.10s|", "a long text here"));
    EXPECT_EQ(format_msg_args("%f %.3f %e %g %10.2f", 1.5, 2.25, 1e10, 0.0001, 3.14159),
              c_format("%f %.3f %e %g %10.2f", 1.5, 2.25, 1e10, 0.0001, 3.14159));
    EXPECT_EQ(format_msg_args("%c%c %3c", 'a', 66, 'z'), c_format("%c%c %3c", 'a', 66, 'z'));
    // "*" takes the width or precision from the argument before the value: 6 pads 7 to six
    // columns, "-*" with 4 left-aligns 3 in four, and ".*" with 2 prints 1.0 as "1.00".
    EXPECT_EQ(format_msg_args("%*d|%-*d|%.*f", 6, 7, 4, 3, 2, 1.0),
              c_format("%*d|%-*d|%.*f", 6, 7, 4, 3, 2, 1.0));
    EXPECT_EQ(format_msg_args("100%% done"), "100% done");
    // Besides C strings, %s accepts std::string and std::string_view arguments.
    EXPECT_EQ(format_msg_args("%s", std::string("str")), "str");
    EXPECT_EQ(format_msg_args("%s", std::string_view("view")), "view");
}

TEST(MsgFmt, SixteenBitHexOfNegativeWord)
{
    // The h modifier prints -2 as 16-bit hex FFFE and hh keeps the low byte 34 of 0x1234; without
    // a modifier the value is printed as 32-bit hex.
    EXPECT_EQ(format_msg_args("%hX", -2), "FFFE");
    EXPECT_EQ(format_msg_args("%X", -2), "FFFFFFFE");
    EXPECT_EQ(format_msg_args("%hhx", 0x1234), "34");
}

TEST(MsgFmt, MismatchesPrintSafely)
{
    // A conversion given an argument of the wrong kind prints "<!" with its letter; one with no
    // argument left prints "<?>".
    EXPECT_EQ(format_msg_args("%s", 5), "<!s>");
    EXPECT_EQ(format_msg_args("%d", "text"), "<!d>");
    EXPECT_EQ(format_msg_args("%d", 1.5), "<!d>");
    EXPECT_EQ(format_msg_args("%f", 3), "<!f>");
    EXPECT_EQ(format_msg_args("a %s b %d c"), "a <?> b <?> c");
    EXPECT_EQ(format_msg_args("%d %s", 1), "1 <?>");
    // A width argument that is not an integer turns the whole conversion into "<?>".
    EXPECT_EQ(format_msg_args("%*d", "x", 5), "<?>");
    EXPECT_EQ(format_msg_args("%s", static_cast<const char *>(nullptr)), "(null)");
    // %n writes nothing; extra arguments are ignored.
    EXPECT_EQ(format_msg_args("x%ny", 1, 2), "xy");
    // Not a conversion: stands as written.
    EXPECT_EQ(format_msg_args("50%q and %"), "50%q and %");
    // A huge width cannot blow up the output.
    EXPECT_LE(format_msg_args("%999999999d", 1).size(), 1100u);
    // So does one given by "*", whatever its value.
    for (long long w : {-9223372036854775807LL - 1, -5000LL, 9223372036854775807LL})
        EXPECT_EQ(format_msg_args("%*d", w, 7).size(), 1024u);
    // An unsigned width beyond the signed range is also held to 1024 characters.
    EXPECT_EQ(format_msg_args("%*d", 18446744073709551615ULL, 7).size(), 1024u);
    // Here a width of -3 from "*" right-aligns 7 in three columns.
    EXPECT_EQ(format_msg_args("%*d|", -3, 7), "  7|");
}

TEST(MsgFmt, ArgumentKinds)
{
    // One letter per consumed argument: d for integer kinds including c and x, s and f, plus a d
    // for each "*"; "%%" and "%n" add none.
    EXPECT_EQ(format_arg_kinds("ERROR E%d-%s:  %s"), "dss");
    EXPECT_EQ(format_arg_kinds("%5.2f %c %lx %% %*d %n"), "fdddd");
    EXPECT_EQ(format_arg_kinds("%-10.10s%7d%5d   "), "sdd");
    EXPECT_EQ(format_arg_kinds("no conversions"), "");
    EXPECT_EQ(format_arg_kinds("100%%"), "");
}

} // namespace
