// Tests of file picking and directories: the patterns, resolving a typed
// name (one file, several in a pick list, none), the pick list's keys and
// the directory listing's lines.
#include "shelltest.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>

#include "platform/dos_keys.h"
#include "shell/files.h"

namespace {

struct Files : ShellTest {
    ScratchDir dir{"files"};
    void SetUp() override
    {
        ShellTest::SetUp();
        enter(dir.path);
    }
};

TEST_F(Files, Patterns)
{
    struct Case {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.kvl", "a.kvl", true},    {"*.kvl", "A.KVL", true},     {"*.kvl", "a.kvlx", false},
        {"a*.kvl", "abc.kvl", true}, {"a?c.kvl", "abc.kvl", true}, {"a?c.kvl", "ac.kvl", false},
        {"*.*", "noext", true},      {"x.*", "x", true},           {"x.*", "x.jed", true},
        {"*", ".hidden", false},     {"design", "DESIGN", true},   {"*.kvl", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pattern_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
    EXPECT_TRUE(has_wildcard("a*"));
    EXPECT_FALSE(has_wildcard("a.kvl"));
    EXPECT_EQ(dir_part("/w/x/a.kvl"), "/w/x/");
    EXPECT_EQ(dir_part("a.kvl"), "");
}

TEST_F(Files, ResolveOneSeveralOrNone)
{
    dir.write("alpha.kvl", "");
    std::string t = "a*.kvl";
    EXPECT_EQ(resolve(t), RESOLVE_REPLACED);
    EXPECT_EQ(t, "alpha.kvl");
    t = "ALPHA.KVL";
    EXPECT_EQ(resolve(t), RESOLVE_SAME);
    EXPECT_EQ(t, "alpha.kvl");
    dir.write("amber.kvl", "");
    dir.write("arrow.kvl", "");
    dir.mkdir("another.kvl"); // a directory is no choice
    watch();
    t = dir.path + "/a*.kvl";
    keys({dos_key::down, dos_key::enter});
    EXPECT_EQ(resolve(t), RESOLVE_SAME);
    EXPECT_EQ(t, dir.path + "/amber.kvl");
    ASSERT_FALSE(screens().empty());
    const std::string &s = screens()[0];
    EXPECT_LT(s.find("alpha.kvl"), s.find("amber.kvl"));
    EXPECT_LT(s.find("amber.kvl"), s.find("arrow.kvl"));
    EXPECT_EQ(s.find("another.kvl"), std::string::npos);
    t = "a*.kvl";
    keys({dos_key::esc});
    EXPECT_EQ(resolve(t), RESOLVE_CANCELLED);
    t = "zz*.kvl";
    EXPECT_EQ(resolve(t), RESOLVE_NONE);
}

TEST_F(Files, PickListKeys)
{
    std::vector<std::string> parts = {"PAL:", "P16L8", "P16R4", "GAL:", "G22V10", "P22V10"};
    // A letter moves to the next entry that begins with it, wrapping.
    keys({'p', 'p', 'p', dos_key::enter});
    EXPECT_EQ(pick_list(-1, -1, parts, 0, nullptr, nullptr, true), 5);
    // A heading only beeps.
    keys({dos_key::home, dos_key::enter, dos_key::down, dos_key::f10});
    EXPECT_EQ(pick_list(-1, -1, parts, 0, nullptr, nullptr, true), 1);
    keys({dos_key::end, dos_key::pgup, dos_key::enter});
    EXPECT_EQ(pick_list(-1, -1, parts, 2), 0);
    keys({dos_key::esc});
    EXPECT_EQ(pick_list(-1, -1, parts, 0), PICK_ESC);
    EXPECT_EQ(pick_list(-1, -1, {}, 0), PICK_EMPTY);
    // With a choice action the list stays until Esc.
    static std::vector<int> chosen;
    chosen.clear();
    keys({dos_key::enter, dos_key::down, dos_key::enter, dos_key::esc});
    EXPECT_EQ(pick_list(-1, -1, parts, 1, [](int i, void *) { chosen.push_back(i); }), PICK_ESC);
    EXPECT_EQ(chosen, (std::vector<int>{1, 2}));
}

TEST_F(Files, ListingLines)
{
    dir.mkdir("sub1");
    dir.mkdir("sub2");
    dir.write("data.txt", std::string(1234, 'x'));
    struct tm t {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 10;
    t.tm_min = 37;
    t.tm_isdst = -1;
    struct utimbuf times {
        mktime(&t), mktime(&t)
    };
    ASSERT_EQ(utime(dir.file("data.txt").c_str(), &times), 0);
    std::vector<std::string> lines = listing_lines("*.*", 78);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  data.txt            1234    3-07-24  10:37 ");
    EXPECT_EQ(lines[1].substr(0, 26), "  sub1             <DIR>  ");
    EXPECT_EQ(lines[2].substr(0, 8), "  sub2  ");
    EXPECT_TRUE(listing_lines("nothing*", 78).empty());
}

// Names longer than 14 characters get the width the screen has; a name
// that still does not fit is marked.
TEST_F(Files, ListingLinesOfLongNames)
{
    const std::string kvl = "gal22v10_traffic.kvl", jed = "gal22v10_traffic.jed";
    const std::string huge = "a_name_much_longer_than_any_listing_column_can_hold.txt";
    dir.write(kvl, "");
    dir.write(jed, "x");
    std::vector<std::string> lines = listing_lines("gal*", 78);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 32), "  " + jed + "         1");
    EXPECT_EQ(lines[1].substr(0, 32), "  " + kvl + "         0");
    dir.write(huge, "");
    lines = listing_lines("*.*", 78);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string &l : lines)
        EXPECT_EQ(l.size(), 78u) << l;
    EXPECT_EQ(lines[0].substr(0, 49), "  " + huge.substr(0, 44) + "...");
    EXPECT_EQ(lines[1].substr(0, 49), "  " + jed + std::string(27, ' '));
    // The listing window shows the whole line.
    type("*.txt");
    keys({dos_key::f10, dos_key::esc});
    watch();
    directory_dialog(shell());
    EXPECT_TRUE(saw(huge.substr(0, 44) + "...         0")) << (screens().empty() ? "" : screens().back());
}

TEST_F(Files, CheckedDirectoryChanges)
{
    dir.mkdir("inner");
    std::string before;
    ASSERT_EQ(current_dir_checked(before), 0);
    EXPECT_EQ(change_dir_checked("inner"), 0);
    std::string now;
    current_dir_checked(now);
    EXPECT_EQ(now, before + "inner/");
    // A failure says why in a box, and the directory stays.
    watch();
    keys({dos_key::enter});
    EXPECT_EQ(change_dir_checked("no-such-dir"), 1);
    EXPECT_TRUE(saw("Disk Error on no-such-dir: No such file or directory"));
    current_dir_checked(now);
    EXPECT_EQ(now, before + "inner/");
}

// The Utilities menu's change of directory to one that is not there: the
// box gives the reason, then the question offers to edit the name again;
// a name that is no directory says so.
TEST_F(Files, FailedDirectoryChangeShowsTheReason)
{
    dir.write("plain.txt", "");
    std::string before;
    ASSERT_EQ(current_dir_checked(before), 0);
    watch();
    type("/no/such/dir");
    keys({dos_key::f10, dos_key::enter, dos_key::enter});
    type("plain.txt");
    keys({dos_key::f10, dos_key::enter, dos_key::right, dos_key::enter});
    change_dir_dialog();
    EXPECT_TRUE(saw("Disk Error on /no/such/dir: No such file or directory"));
    EXPECT_TRUE(saw("The directory cannot be changed.  Edit it again?"));
    EXPECT_TRUE(saw("Disk Error on plain.txt: Not a directory"));
    std::string now;
    ASSERT_EQ(current_dir_checked(now), 0);
    EXPECT_EQ(now, before);
    EXPECT_EQ(disk_error_text("x", 0), "Disk Error on x: <Unknown>");
    EXPECT_EQ(device_error_text(""), "Device Error: <Unknown>");
}

} // namespace
