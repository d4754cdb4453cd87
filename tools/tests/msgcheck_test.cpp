// Tests of the message-declaration checker on a small tree of its own, and
// of the conversion reader it shares with the message builder.
#include "tools/fmtkinds.h"
#include "tools/tests/buildrun.h"

#include <gtest/gtest.h>

namespace {

TEST(FmtKinds, ReadsConversions)
{
    struct Case {
        const char *text;
        const char *kinds;
    };
    // fmt_kinds gives one letter per conversion: s for strings, d for every integer conversion
    // including %c, and f for floating ones. %% gives none. The nine-letter expectation is split
    // across two literals that join into sfdddddd plus d.
    const Case cases[] = {
        {"no conversions", ""},
        {"%s and %d", "sd"},
        {"100%% sure %c", "d"},
        {"%-10s|%5.2f|%08lx|%hd|%u|%i|%o|%X|%ld", "sfdddddd"
                                                  "d"},
        {"%e %E %g %G %lf", "fffff"},
        {"%%%s%%", "s"},
        {"% d %+d %#x", "ddd"},
    };
    for (const auto &c : cases) {
        std::string kinds, why;
        EXPECT_TRUE(fmt_kinds(c.text, kinds, why)) << c.text << ": " << why;
        EXPECT_EQ(kinds, c.kinds) << c.text;
    }
    // Each refused form must also explain itself through why. These are: %n, %p, a star width or
    // precision, a lone trailing %, %ls, an unknown %q, and %llf.
    for (const char *bad : {"%n", "%p", "%*d", "%.*s", "tail %", "%ls", "%q", "%llf"}) {
        std::string kinds, why;
        EXPECT_FALSE(fmt_kinds(bad, kinds, why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

// -100 and 200 match their sources. -101 is absent from the sources. Message 300 is "plain", which
// has no conversions, yet it is declared "d". Declarations inside comments and strings are
// ignored. Files under build-x, tests/testdata, tests and hidden folders are not scanned; their
// numbers are in no source, so scanning any of them would add faults.
TEST(MsgCheck, FindsMissingAndMismatchedMessages)
{
    ScratchDir d;
    d.write("data/messages/a.txt", "# texts\n-100 Cannot open %s\n200 %d of %d done\n300 plain\n");
    d.write("mod/x.cpp", "#include \"support/msgdef.h\"\n"
                         "inline constexpr MsgDef MSG_OPEN{-100, \"s\"};\n"
                         "inline constexpr MsgDef MSG_DONE{ 200 , \"dd\" };\n"
                         "// inline constexpr MsgDef MSG_IN_COMMENT{-999, \"s\"};\n"
                         "/* MsgDef MSG_BLOCK{-998, \"\"}; */\n"
                         "const char *s = \"MsgDef MSG_IN_STRING{-997, \\\"\\\"}\";\n"
                         "inline constexpr MsgDef MSG_MISSING{-101, \"s\"};\n"
                         "inline constexpr MsgDef MSG_WRONG{300, \"d\"};\n");
    // BASE + 1 is not a literal number, so the declaration does not fit the form the checker reads
    // and counts as a fault.
    d.write("mod/y.h", "inline constexpr MsgDef MSG_MACRO{BASE + 1, \"\"};\n");
    d.write("build-x/z.cpp", "inline constexpr MsgDef MSG_SKIPPED{-5, \"\"};\n");
    d.write("mod/tests/testdata/f.cpp", "inline constexpr MsgDef MSG_FIXTURE{-6, \"\"};\n");
    d.write("mod/tests/a_test.cpp", "constexpr MsgDef MSG_TEST_DB{-8, \"\"};\n");
    d.write(".hidden/h.cpp", "inline constexpr MsgDef MSG_HIDDEN{-7, \"\"};\n");
    // The checker takes the tree to scan and then the folder of message sources. It reports on
    // stdout, not stderr.
    RunResult r = run_builder("msgcheck", {d.path, d.file("data/messages")}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("mod/x.cpp:7: MSG_MISSING: message -101 is not in the message sources"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("mod/x.cpp:8: MSG_WRONG: message 300 (a.txt:4) takes \"\", declared \"d\""),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("mod/y.h:1: a MsgDef declaration that is not of the form"), std::string::npos)
        << r.out;
    // Three faults: the missing number, the wrong kinds, and the declaration not in the expected
    // form.
    EXPECT_NE(r.out.find("3 message declaration fault(s)"), std::string::npos) << r.out;
    for (const char *quiet : {"MSG_OPEN", "MSG_DONE", "-999", "-998", "-997", "MSG_SKIPPED", "MSG_FIXTURE",
                              "MSG_TEST_DB", "MSG_HIDDEN"})
        EXPECT_EQ(r.out.find(quiet), std::string::npos) << quiet << " in " << r.out;
}

TEST(MsgCheck, CleanTreePasses)
{
    ScratchDir d;
    // One message whose text takes a single string, matching the one declaration below.
    d.write("m/a.txt", "5 %s\n");
    d.write("src/a.cpp", "inline constexpr MsgDef M{5, \"s\"};\n");
    RunResult r = run_builder("msgcheck", {d.path, d.file("m")}, d);
    EXPECT_EQ(r.status, 0) << r.out;
}

} // namespace
