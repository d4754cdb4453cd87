// Tests of the configuration file: the value syntax, lookups on unloaded
// slots, the loaded image, set and write (round trip, order, quoting), the
// limits and the atomic rewrite.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include "fixtures.h"
#include "support/config.h"

namespace {

using Values = std::vector<std::string>;

// Each test gets its own scratch directory. TearDown closes every slot still open and clears the
// shared status, so one test's leftover slots or error code never reach the next test.
struct ConfigTest : ::testing::Test {
    ScratchDir dir;
    void TearDown() override
    {
        // cfg_name gives nullptr for a closed slot (as SlotsAndStatus checks), so only open slots
        // are closed here and no CFG_ERR_OPEN is raised.
        for (int s = 0; s < CFG_SLOTS; ++s)
            if (cfg_name(s))
                cfg_close(s);
        // The status stays set after a later call succeeds, so it is cleared by hand.
        cfg_state().status = 0;
    }
    // Writes the text to a scratch file and opens it, returning the slot index, or -1 on failure.
    int open_text(const std::string &text, const std::string &name = "t.cfg")
    {
        write_bytes(dir.file(name), text);
        return cfg_open(dir.file(name));
    }
};

TEST_F(ConfigTest, ValueSyntax)
{
    int s = open_text("KELDPATH c:\\\\kel\\\\ d:\\\\lib\\\\\n"
                      "ESC \\a\\b\\ c\n"
                      "QUOTED \"a b\" x\n"
                      "MIXED ab\"c d\"\n"
                      "EMPTY \"\" z\n"
                      "CONT one \\\n"
                      "  two three\\\n"
                      "four\n"
                      "  \t INDENT  v1\t v2  \n"
                      "CRLF  v\r\n"
                      "# a comment\n");
    ASSERT_GE(s, 0);
    EXPECT_EQ(cfg_get(s, "KELDPATH"), (Values{"c:\\kel\\", "d:\\lib\\"}));
    EXPECT_EQ(cfg_get(s, "ESC"), (Values{"ab c"}));
    EXPECT_EQ(cfg_get(s, "QUOTED"), (Values{"a b", "x"}));
    EXPECT_EQ(cfg_get(s, "MIXED"), (Values{"abc d"}));
    EXPECT_EQ(cfg_get(s, "EMPTY"), (Values{"", "z"}));
    EXPECT_EQ(cfg_get(s, "CONT"), (Values{"one", "two", "threefour"}));
    EXPECT_EQ(cfg_get(s, "INDENT"), (Values{"v1", "v2"}));
    EXPECT_EQ(cfg_get(s, "CRLF"), (Values{"v"}));
    // Keys match case-sensitively: the lower-case key finds nothing and sets CFG_ERR_NOKEY.
    EXPECT_TRUE(cfg_get(s, "keldpath").empty());
    EXPECT_EQ(cfg_status(), CFG_ERR_NOKEY);
    std::string v;
    // cfg_get1 gives only the first value, here the quoted "a b".
    EXPECT_TRUE(cfg_get1(s, "QUOTED", v));
    EXPECT_EQ(v, "a b");
}

// Each case is a file text, the key looked up, the values expected and the status expected after
// the lookup.
TEST_F(ConfigTest, LookupFailures)
{
    struct Case {
        const char *text;
        const char *key;
        Values values;
        int status;
    };
    // A 20-character key breaks every lookup that must read past it, while A, before it, still
    // reads. The following are also syntax faults: a missing final newline, a key with no value,
    // an open quote, text glued after a closing quote, and a control byte. Values read before a
    // fault are still returned. After a line that starts with a byte of \xff, B is reported
    // missing, not as a syntax fault.
    const Case cases[] = {
        {"A 1\nTHIS_KEY_IS_TWENTY_C 2\nB 3\n", "A", {"1"}, 0},
        {"A 1\nTHIS_KEY_IS_TWENTY_C 2\nB 3\n", "B", {}, CFG_ERR_SYNTAX},
        {"A 1\nB 2", "B", {}, CFG_ERR_SYNTAX},
        {"A 1\nB\nC 3\n", "B", {}, CFG_ERR_SYNTAX},
        {"A \"open\n", "A", {}, CFG_ERR_SYNTAX},
        {"A \"x\"y\n", "A", {}, CFG_ERR_SYNTAX},
        {"A x\x01y\n", "A", {}, CFG_ERR_SYNTAX},
        {"A ok \"bad\n", "A", {"ok"}, CFG_ERR_SYNTAX},
        {"A 1\n\xff"
         "B 2\n",
         "B",
         {},
         CFG_ERR_NOKEY},
        // A comment ending in a backslash swallows the next line in a lookup.
        {"# note \\\nB 2\n", "B", {}, CFG_ERR_NOKEY},
    };
    for (const Case &c : cases) {
        // The status is sticky, and the first case expects 0, so it is reset for each case.
        cfg_state().status = 0;
        int s = open_text(c.text);
        ASSERT_GE(s, 0);
        EXPECT_EQ(cfg_get(s, c.key), c.values) << c.text;
        EXPECT_EQ(cfg_status(), c.status) << c.text;
        cfg_close(s);
    }
}

// The two 200-byte values (401 bytes with the blank) fit. A 511-byte value is refused while 510
// bytes pass. Three 200-byte values yield only the first two, with CFG_ERR_LIMIT.
TEST_F(ConfigTest, Limits)
{
    std::string v200(200, 'x');
    int s = open_text("TWO " + v200 + " " + v200 +
                      "\n"
                      "LONG " +
                      std::string(511, 'y') +
                      "\n"
                      "MAX " +
                      std::string(510, 'z') +
                      "\n"
                      "TOOMUCH " +
                      v200 + " " + v200 + " " + v200 + "\n");
    EXPECT_EQ(cfg_get(s, "TWO"), (Values{v200, v200}));
    EXPECT_TRUE(cfg_get(s, "LONG").empty());
    EXPECT_EQ(cfg_status(), CFG_ERR_LIMIT);
    EXPECT_EQ(cfg_get(s, "MAX"), (Values{std::string(510, 'z')}));
    EXPECT_EQ(cfg_get(s, "TOOMUCH"), (Values{v200, v200}));
    EXPECT_EQ(cfg_status(), CFG_ERR_LIMIT);
    std::string many = "MANY";
    for (int i = 0; i < 257; ++i)
        many += " a";
    // Closed first so the reopen below reuses the slot instead of taking a new one.
    cfg_close(s);
    s = open_text(many + "\n");
    // 257 values on one line: the first 256 are returned and the limit is flagged.
    EXPECT_EQ(cfg_get(s, "MANY").size(), 256u);
    EXPECT_EQ(cfg_status(), CFG_ERR_LIMIT);
}

// The same file can fill every slot. One more open fails with CFG_ERR_LIMIT.
TEST_F(ConfigTest, SlotsAndStatus)
{
    write_bytes(dir.file("a.cfg"), "A 1\n");
    std::vector<int> slots;
    for (int i = 0; i < CFG_SLOTS; ++i)
        slots.push_back(cfg_open(dir.file("a.cfg")));
    EXPECT_EQ(slots.back(), CFG_SLOTS - 1);
    EXPECT_EQ(cfg_open(dir.file("a.cfg")), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_LIMIT);
    EXPECT_STREQ(cfg_name(3), dir.file("a.cfg").c_str());
    EXPECT_EQ(cfg_close(3), 0);
    EXPECT_EQ(cfg_name(3), nullptr);
    // Closing a slot that is already closed fails with CFG_ERR_OPEN.
    EXPECT_EQ(cfg_close(3), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_OPEN);
    EXPECT_TRUE(cfg_get(3, "A").empty());
    EXPECT_EQ(cfg_open(dir.file("none.cfg")), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_OPEN);
    // set and write need an image first. A slot can load only once: the second cfg_load fails with
    // CFG_ERR_IMAGE.
    EXPECT_EQ(cfg_set(0, "A", {"2"}), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_IMAGE);
    EXPECT_EQ(cfg_write(0), -1);
    EXPECT_EQ(cfg_load(0), 0);
    EXPECT_EQ(cfg_load(0), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_IMAGE);
    // A key passed to set may not hold a blank or tab, although a file key with escaped blanks is
    // read (see KeyWithEscapedBlanksRoundTrips).
    EXPECT_EQ(cfg_set(0, "BAD KEY", {"x"}), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_SYNTAX);
    EXPECT_EQ(cfg_set(0, "TAB\tKEY", {"x"}), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_SYNTAX);
    EXPECT_EQ(cfg_set(0, "K", {"new\nline"}), -1);
    EXPECT_EQ(cfg_set(0, "K", {}), -1);
    // A 20-byte key and two 300-byte values both exceed the limits.
    EXPECT_EQ(cfg_set(0, std::string(20, 'K'), {"x"}), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_LIMIT);
    EXPECT_EQ(cfg_set(0, "K", {std::string(300, 'a'), std::string(300, 'b')}), -1);
    EXPECT_EQ(cfg_status(), CFG_ERR_LIMIT);
    // None of the refused sets changed what A reads.
    EXPECT_EQ(cfg_get(0, "A"), (Values{"1"}));
}

// A new key is written above all the old lines, the newest first, so #K, set after ODD, comes
// before it. Setting an existing key replaces only its first line, so the second DUP stays.
// Comments lose their indent, and a continued line is written joined.
TEST_F(ConfigTest, RoundTripKeepsValuesCommentsAndOrder)
{
    const std::string original = "# Varnex settings\n"
                                 "EDITOR vi\n"
                                 "  # indented comment\n"
                                 "PATHS \"/a b/\" /c/ \\\n"
                                 "   /d/\n"
                                 "DUP first\n"
                                 "DUP second\n";
    int s = open_text(original);
    ASSERT_EQ(cfg_load(s), 0);
    EXPECT_EQ(cfg_get(s, "PATHS"), (Values{"/a b/", "/c/", "/d/"}));
    const Values odd = {"say \"hi\"", "back\\slash", "two  blanks", "", "tab\there", "#hash", "\"", "\\"};
    // Values with blanks or tabs, and empty values, are quoted. Quotes and backslashes are
    // escaped, and "#hash" is written bare.
    ASSERT_EQ(cfg_set(s, "ODD", odd), 0);
    ASSERT_EQ(cfg_set(s, "DUP", {"changed"}), 0);
    // The leading # is escaped so the written key does not read as a comment. Its backslash and
    // quote are escaped too.
    ASSERT_EQ(cfg_set(s, "#K\\\"", {"v"}), 0);
    ASSERT_EQ(cfg_write(s), 0);
    std::string written = slurp(dir.file("t.cfg"));
    EXPECT_EQ(written,
              "\\#K\\\\\\\" v\n"
              "ODD \"say \\\"hi\\\"\" back\\\\slash \"two  blanks\" \"\" \"tab\there\" #hash \\\" \\\\\n"
              "# Varnex settings\n"
              "EDITOR vi\n"
              "# indented comment\n"
              "PATHS \"/a b/\" /c/ /d/\n"
              "DUP changed\n"
              "DUP second\n");
    // The slot reads the new file; so does a fresh open without an image.
    EXPECT_EQ(cfg_get(s, "ODD"), odd);
    cfg_close(s);
    // The fresh slot reads without cfg_load.
    s = cfg_open(dir.file("t.cfg"));
    EXPECT_EQ(cfg_get(s, "ODD"), odd);
    EXPECT_EQ(cfg_get(s, "#K\\\""), (Values{"v"}));
    EXPECT_EQ(cfg_get(s, "DUP"), (Values{"changed"}));
    EXPECT_EQ(cfg_get(s, "PATHS"), (Values{"/a b/", "/c/", "/d/"}));
    // A second load and write of the written file gives the same bytes, so writing is stable.
    ASSERT_EQ(cfg_load(s), 0);
    ASSERT_EQ(cfg_write(s), 0);
    EXPECT_EQ(slurp(dir.file("t.cfg")), written);
}

// A key that holds escaped blanks is written with them escaped again, so
// that the rewritten file reads back the same key.
TEST_F(ConfigTest, KeyWithEscapedBlanksRoundTrips)
{
    int s = open_text("A\\ B\\\tC v w\n");
    ASSERT_EQ(cfg_load(s), 0);
    EXPECT_EQ(cfg_get(s, "A B\tC"), (Values{"v", "w"}));
    ASSERT_EQ(cfg_write(s), 0);
    EXPECT_EQ(slurp(dir.file("t.cfg")), "A\\ B\\\tC v w\n");
    cfg_close(s);
    s = cfg_open(dir.file("t.cfg"));
    EXPECT_EQ(cfg_get(s, "A B\tC"), (Values{"v", "w"}));
    // The escaped blank keeps "A" from being a key of its own.
    EXPECT_TRUE(cfg_get(s, "A").empty());
}

// A comment is rewritten byte for byte, even one holding a NUL.
TEST_F(ConfigTest, CommentWithNulRoundTrips)
{
    // The length 12 is given because the literal holds a NUL, which would otherwise end the string
    // after "a".
    const std::string text("# a\0b \xee\nK v\n", 12);
    int s = open_text(text);
    ASSERT_EQ(cfg_load(s), 0);
    ASSERT_EQ(cfg_write(s), 0);
    EXPECT_EQ(slurp(dir.file("t.cfg")), text);
}

TEST_F(ConfigTest, EmptyFileAndDump)
{
    // A file of blank lines is written back as a single "# " line.
    int s = open_text(" \n\n");
    ASSERT_EQ(cfg_load(s), 0);
    ASSERT_EQ(cfg_write(s), 0);
    EXPECT_EQ(slurp(dir.file("t.cfg")), "# \n");
    // Unlike cfg_write, the dump prints values bare, joined by blanks: "a b" and "" become "a b ".
    ASSERT_EQ(cfg_set(s, "K", {"a b", ""}), 0);
    char *buf = nullptr;
    size_t len = 0;
    // open_memstream collects the dump in buf. buf and len are valid only after fclose, and buf is
    // freed by the caller.
    FILE *mem = open_memstream(&buf, &len);
    cfg_dump(s, mem);
    fclose(mem);
    EXPECT_EQ(std::string(buf, len), "K a b \n# \n");
    free(buf);
}

TEST_F(ConfigTest, LoadRefusesBadFiles)
{
    std::string long_comment = "# " + std::string(520, 'c') + "\n";
    // The bad texts are a key with no value, a missing final newline, an open quote, and a
    // 522-byte comment line.
    const char *bad[] = {"A 1\nB\n", "A 1\nB 2", "# c\nA \"x\n", long_comment.c_str()};
    for (const char *text : bad) {
        int s = open_text(text);
        EXPECT_EQ(cfg_load(s), -1) << text;
        // A refused load leaves no image, so set fails with CFG_ERR_IMAGE.
        EXPECT_EQ(cfg_set(s, "X", {"1"}), -1);
        EXPECT_EQ(cfg_status(), CFG_ERR_IMAGE);
        cfg_close(s);
    }
    // A comment ending in a backslash is a line of its own in the image.
    int s = open_text("# note \\\nB 2\n");
    ASSERT_EQ(cfg_load(s), 0);
    // Unlike the lookup without an image in LookupFailures, the loaded slot finds B.
    EXPECT_EQ(cfg_get(s, "B"), (Values{"2"}));
}

TEST_F(ConfigTest, FailedWriteKeepsOldFile)
{
    std::string old = "# keep me\nA " + std::string(300, 'a') + "\nB 2\n";
    write_bytes(dir.file("t.cfg"), old);
    // The run is in a child because the file-size limit and the ignored SIGXFSZ would otherwise
    // stay with the test process. Exit codes 10 to 12 tell which step failed.
    int status = in_child([&] {
        int s = cfg_open(dir.file("t.cfg"));
        if (s < 0 || cfg_load(s) != 0 || cfg_set(s, "C", {std::string(400, 'c')}) != 0)
            _exit(10);
        // The disk is full after 100 bytes.
        signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ is ignored, so writing past the 100-byte limit fails with an error instead of
        // killing the child. Both the old file and the new image are over 100 bytes.
        struct rlimit lim = {100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        if (cfg_write(s) != -1 || cfg_status() != CFG_ERR_OPEN)
            _exit(11);
        // The slot still reads the old file.
        if (cfg_get(s, "B") != Values{"2"})
            _exit(12);
        _exit(0);
    });
    EXPECT_EQ(status, 0);
    // The old bytes survive, and the listing shows the failed write removed its temporary file.
    EXPECT_EQ(slurp(dir.file("t.cfg")), old);
    // No temporary is left behind.
    EXPECT_EQ(dir.listing(), "t.cfg\n");
}

} // namespace
