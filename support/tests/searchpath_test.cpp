// Tests of the search path and the file-name helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include "fixtures.h"
#include "support/config.h"
#include "support/searchpath.h"

namespace {

// Fixture layout: both.msg is in a and b with a listed first in KELDPATH; here.msg is in work and
// b; own.msg is reachable only through the MYLIB key; the NOSLASH value is a directory name with
// no trailing "/". Each test runs from inside work.
struct SearchPathTest : ::testing::Test {
    ScratchDir dir;
    std::string old_cwd;
    // Stays -1 until cfg_open succeeds; the tests also pass -1 themselves to search with no
    // configuration at all.
    int slot = -1;
    void SetUp() override
    {
        // Taken before the chdir below, so it holds the starting directory that TearDown goes back
        // to.
        current_dir(old_cwd);
        mkdir(dir.file("a").c_str(), 0755);
        mkdir(dir.file("b").c_str(), 0755);
        mkdir(dir.file("work").c_str(), 0755);
        mkdir(dir.file("lib").c_str(), 0755);
        write_bytes(dir.file("b/only_b.msg"), "b");
        write_bytes(dir.file("a/both.msg"), "a");
        write_bytes(dir.file("b/both.msg"), "b");
        write_bytes(dir.file("lib/own.msg"), "l");
        write_bytes(dir.file("a/Parts.MPF"), "m");
        write_bytes(dir.file("work/here.msg"), "w");
        write_bytes(dir.file("b/here.msg"), "b");
        // KELDPATH lists a/ then b/, each ending in "/"; NOSLASH gets dir.path + "/a" so the
        // joining of directory and name can be seen.
        write_bytes(dir.file("t.cfg"), "KELDPATH " + dir.file("a/") + " " + dir.file("b/") + "\n" + "MYLIB " +
                                           dir.file("lib/") + "\n" + "NOSLASH " + dir.path + "/a\n");
        slot = cfg_open(dir.file("t.cfg"));
        // A fatal failure here skips the test body, so no test runs against a half-built tree.
        ASSERT_GE(slot, 0);
        // Makes work the current directory, which find_file searches first, so its here.msg
        // shadows the one in b.
        ASSERT_EQ(chdir(dir.file("work").c_str()), 0);
    }
    void TearDown() override
    {
        cfg_close(slot);
        // Recorded as a failure instead of asserted, so that teardown still finishes.
        if (chdir(old_cwd.c_str()) != 0)
            ADD_FAILURE();
    }
};

TEST_F(SearchPathTest, FindFile)
{
    std::string out;
    // Not in work or a, only in b, so the KELDPATH search reaches its second directory.
    EXPECT_EQ(find_file("only_b.msg", nullptr, slot, out), 1);
    EXPECT_EQ(out, dir.file("b/only_b.msg"));
    // An empty key acts like nullptr; a is listed before b, so a's copy wins.
    EXPECT_EQ(find_file("both.msg", "", slot, out), 1);
    EXPECT_EQ(out, dir.file("a/both.msg"));
    // The current directory comes first, then the caller's key, then KELDPATH.
    EXPECT_EQ(find_file("here.msg", nullptr, slot, out), 1);
    EXPECT_EQ(out, dir.file("work/here.msg"));
    // Only the MYLIB key adds lib to the search, so the same name without it (next call) fails and
    // out is cleared to "".
    EXPECT_EQ(find_file("own.msg", "MYLIB", slot, out), 1);
    EXPECT_EQ(out, dir.file("lib/own.msg"));
    EXPECT_EQ(find_file("own.msg", nullptr, slot, out), 0);
    EXPECT_EQ(out, "");
    // A key absent from the configuration just finds nothing, with no other failure.
    EXPECT_EQ(find_file("own.msg", "NOKEY", slot, out), 0);
    // A search directory without its "/" gives names that are not there.
    EXPECT_EQ(find_file("both.msg", "NOSLASH", -1, out), 0);
    // The NOSLASH value dir.path + "/a" joined to "both.msg" gives dir.path + "/aboth.msg", so no
    // separator is inserted; creating that file makes the next lookup succeed.
    write_bytes(dir.path + "/aboth.msg", "x");
    EXPECT_EQ(find_file("both.msg", "NOSLASH", slot, out), 1);
    EXPECT_EQ(out, dir.path + "/aboth.msg");
    // An absolute name is returned as it is.
    EXPECT_EQ(find_file(dir.file("b/both.msg"), nullptr, -1, out), 1);
    // With slot -1 only the current directory is searched, so a file that exists only in b is not
    // found.
    EXPECT_EQ(out, dir.file("b/both.msg"));
    EXPECT_EQ(find_file("only_b.msg", nullptr, -1, out), 0);
}

TEST_F(SearchPathTest, FindFileIgnoresCaseWhenNoExactName)
{
    std::string out;
    // No exact "parts.mpf" exists anywhere on the path, so the differently cased a/Parts.MPF is
    // taken.
    EXPECT_EQ(find_file("parts.mpf", nullptr, slot, out), 1);
    EXPECT_EQ(out, dir.file("a/Parts.MPF"));
    // b holds here.msg too, but the case-blind match in the current directory still comes first.
    EXPECT_EQ(find_file("HERE.MSG", nullptr, slot, out), 1);
    EXPECT_EQ(out, dir.file("work/here.msg"));
}

// Help files: the name as given, then in lower case, never another case.
TEST_F(SearchPathTest, ShippedFilesByTheirNameOrItsLowerCase)
{
    std::string out;
    // "HERE.MSG" is missing, so its lower case "here.msg" is tried and found in work before b.
    EXPECT_EQ(find_shipped_file("HERE.MSG", nullptr, slot, out), 1);
    EXPECT_EQ(out, dir.file("work/here.msg"));
    EXPECT_EQ(find_shipped_file("ONLY_B.MSG", nullptr, slot, out), 1);
    EXPECT_EQ(out, dir.file("b/only_b.msg"));
    EXPECT_EQ(find_shipped_file("Parts.MPF", nullptr, slot, out), 1);
    EXPECT_EQ(out, dir.file("a/Parts.MPF"));
    // Unlike find_file, no case-blind match: "parts.mpf" and the lower case of "PARTS.MPF" both
    // miss "Parts.MPF".
    EXPECT_EQ(find_shipped_file("parts.mpf", nullptr, slot, out), 0);
    EXPECT_EQ(find_shipped_file("PARTS.MPF", nullptr, slot, out), 0);
}

TEST_F(SearchPathTest, LengthLimits)
{
    std::string out;
    // One byte over the limit: find_file refuses it and clears out.
    std::string huge(VX_PATH_MAX + 1, 'x');
    EXPECT_EQ(find_file(huge, nullptr, slot, out), 0);
    EXPECT_EQ(out, "");
    // The over-long value gives 0 but is still copied to out. An existing file gives 1, and an
    // empty value gives 0 with out "". The variable is unset at the end because it stays in the
    // process environment.
    setenv("VARNEX_TEST_FILE", huge.c_str(), 1);
    EXPECT_EQ(env_file("VARNEX_TEST_FILE", out), 0);
    EXPECT_EQ(out, huge);
    setenv("VARNEX_TEST_FILE", dir.file("t.cfg").c_str(), 1);
    EXPECT_EQ(env_file("VARNEX_TEST_FILE", out), 1);
    EXPECT_EQ(out, dir.file("t.cfg"));
    setenv("VARNEX_TEST_FILE", "", 1);
    EXPECT_EQ(env_file("VARNEX_TEST_FILE", out), 0);
    EXPECT_EQ(out, "");
    unsetenv("VARNEX_TEST_FILE");
    EXPECT_EQ(env_file("VARNEX_TEST_FILE", out), 0);
}

TEST(FileNames, Extensions)
{
    struct Case {
        const char *path, *ext, *result;
    };
    // The extension is replaced only where find_ext finds one. Otherwise ext is appended: "a.bcde"
    // and "a.b-c" gain ".ddb", and "dir.x/name" does too because its dot is in the directory. An
    // empty or null ext strips the extension, and "x." becomes "x.ddb", not "x..ddb".
    const Case cases[] = {
        {"design.kvl", "ddb", "design.ddb"},
        {"design", "ddb", "design.ddb"},
        {"a.bcde", "ddb", "a.bcde.ddb"},
        {"dir.x/name", "ddb", "dir.x/name.ddb"},
        {"design.kvl", "", "design"},
        {"design.kvl", nullptr, "design"},
        {"../d", "ddb", "../d.ddb"},
        {"a.b-c", "err", "a.b-c.err"},
        {"x.", "ddb", "x.ddb"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(set_ext(c.path, c.ext), c.result) << c.path;
    // A dot before a "/" never counts; "err1.txt" gives the dot's index 4 and "x.y/a.b" gives 5. A
    // four-letter suffix such as "bcde" is not an extension.
    EXPECT_EQ(find_ext("a.b/c"), std::string_view::npos);
    EXPECT_EQ(find_ext("../d"), std::string_view::npos);
    EXPECT_EQ(find_ext("../log"), std::string_view::npos);
    EXPECT_EQ(find_ext("err1.txt"), 4u);
    EXPECT_EQ(find_ext("x.y/a.b"), 5u);
    EXPECT_EQ(find_ext("abcde"), std::string_view::npos);
    EXPECT_EQ(find_ext("a.bcde"), std::string_view::npos);
}

TEST(FileNames, SplitPath)
{
    std::string d, n;
    // The directory part keeps its trailing "/"; a bare name gives an empty directory, and a path
    // ending in "/" gives an empty name.
    split_path("/src/top.kvl", d, n);
    EXPECT_EQ(d, "/src/");
    EXPECT_EQ(n, "top.kvl");
    split_path("top.kvl", d, n);
    EXPECT_EQ(d, "");
    EXPECT_EQ(n, "top.kvl");
    split_path("/src/", d, n);
    EXPECT_EQ(d, "/src/");
    EXPECT_EQ(n, "");
    split_path("my-dir/a-b.kvl", d, n);
    EXPECT_EQ(d, "my-dir/");
    EXPECT_EQ(n, "a-b.kvl");
}

TEST(FileNames, CurrentAndChangeDir)
{
    std::string old;
    ASSERT_EQ(current_dir(old), 0);
    // current_dir ends its result with "/".
    EXPECT_EQ(old.back(), '/');
    ScratchDir d;
    // change_dir accepts a trailing "/".
    EXPECT_EQ(change_dir(d.path + "/"), 0);
    std::string now;
    current_dir(now);
    // The scratch path may pass through links, while the working directory is reported resolved;
    // realpath with nullptr allocates, hence the free.
    char *real = realpath(d.path.c_str(), nullptr);
    EXPECT_EQ(now, std::string(real) + "/");
    free(real);
    EXPECT_NE(change_dir(d.path + "/missing"), 0);
    // Both a missing directory and an empty name give a non-zero result.
    EXPECT_NE(change_dir(""), 0);
    // Asserted, so the process is left where it started.
    ASSERT_EQ(change_dir(old), 0);
}

} // namespace
