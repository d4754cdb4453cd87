// Tests of file picking and directories: the patterns, resolving a typed
// name (one file, several in a pick list, none), the pick list's keys, the
// directory listing's lines, directories that cannot be read, and changes
// of directory (also out of one removed from outside).
#include "shelltest.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <functional>
#include <optional>

#include "platform/dos_keys.h"
#include "shell/files.h"
#include "support/searchpath.h"

namespace {

// Runs `body` in a child process as a user without the rights of root:
// user nobody when the tests run as root, else the tests' own user. Gives
// what the body returned, or nullopt when root could not become nobody.
std::optional<std::string> without_rights(const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const gid_t nobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(2);
        std::string out;
        try {
            out = body();
        } catch (const ScreenInputEnd &) {
            out += "(the keys ran out)";
        }
        for (size_t at = 0; at < out.size();) {
            ssize_t n = write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0)
                _exit(1);
            at += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += "(the child ended with status " + std::to_string(status) + ")";
    return out;
}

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

// As a user without the rights, a directory that cannot be read (mode
// 000) or is read but not searched (mode 444) is never taken for an empty
// one: file picking and the listing give the system's reason in a box, as
// a change of directory does. One that is only searched (mode 111) still
// gives a file by its name, and a new name in it is no error.
TEST_F(Files, UnreadableDirectoriesSayWhy)
{
    for (const char *name : {"noperm/a.kvl", "nox/b.kvl", "xonly/c.kvl"})
        dir.write(name, "");
    struct Mode {
        const char *dir;
        mode_t mode;
    } modes[] = {{"", 0755}, {"noperm", 0}, {"nox", 0444}, {"xonly", 0111}};
    for (const Mode &m : modes)
        ASSERT_EQ(chmod(dir.file(m.dir).c_str(), m.mode), 0);
    const char *denied_noperm = "Disk Error on noperm: Permission denied";
    const char *denied_nox = "Disk Error on nox: Permission denied";
    struct Case {
        const char *text;
        int result;      // of resolve; 0 for a listing
        const char *box; // "-" for none
    };
    const Case picks[] = {
        {"noperm/*.kvl", RESOLVE_DISK_ERROR, denied_noperm},
        {"noperm/a.kvl", RESOLVE_DISK_ERROR, denied_noperm},
        {"nox/*.kvl", RESOLVE_DISK_ERROR, denied_nox},
        {"xonly/*.kvl", RESOLVE_DISK_ERROR, "Disk Error on xonly: Permission denied"},
        {"xonly/c.kvl", RESOLVE_SAME, "-"},
        {"xonly/new.kvl", RESOLVE_NONE, "-"},
        {"missing/*.kvl", RESOLVE_NONE, "-"},
    };
    const Case listings[] = {{"noperm/*", 0, denied_noperm}, {"nox/*", 0, denied_nox}};
    // One line a case: the text, the result, the box it showed (the
    // expected one, another, or none).
    auto line = [](const Case &c, int result, const std::string &box) {
        return std::string(c.text) + " " + std::to_string(result) + " " + box + "\n";
    };
    std::string expected;
    for (const Case &c : picks)
        expected += line(c, c.result, c.box);
    for (const Case &c : listings)
        expected += line(c, c.result, c.box);
    std::optional<std::string> got = without_rights([&] {
        auto box = [&](const Case &c) {
            for (const char *text : {c.box, "Disk Error", "No files match"})
                if (saw(text))
                    return std::string(text);
            return std::string("-");
        };
        std::string out;
        for (const Case &c : picks) {
            std::string text = c.text;
            watch();
            if (*c.box != '-')
                keys({dos_key::enter});
            int r = resolve(text);
            out += line(c, r, box(c));
        }
        for (const Case &c : listings) {
            shell().dir_pattern = c.text;
            watch();
            keys({dos_key::f10, dos_key::enter});
            directory_dialog(shell());
            out += line(c, 0, box(c));
        }
        return out;
    });
    for (const Mode &m : modes)
        chmod(dir.file(m.dir).c_str(), 0755);
    if (!got)
        GTEST_SKIP() << "the tests run as root and cannot become user nobody, who lacks the rights";
    EXPECT_EQ(*got, expected);
}

// A current directory removed from outside: a change to an absolute path
// works, ".." leads to its parent, and a relative path is taken from the
// directory as it was last read (here made again); a change that fails
// says why, never that the current directory cannot be read.
TEST_F(Files, ChangesOutOfARemovedDirectory)
{
    const std::string top = dir.path + "/";
    struct Case {
        const char *into, *target;
        bool made_again;
        const char *lands; // where, below the top; null when the change fails
    } cases[] = {
        {"gone1", "", false, ""}, // the target is the top, by its absolute path
        {"gone2", "..", false, ""},
        {"again", "sub", true, "again/sub/"},
        {"gone3", "nowhere", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.into);
        std::string into = top + c.into;
        ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
        ASSERT_EQ(change_dir_checked(into), 0);
        ASSERT_EQ(rmdir(into.c_str()), 0);
        if (c.made_again) {
            ASSERT_EQ(::mkdir(into.c_str(), 0755), 0);
            ASSERT_EQ(::mkdir((into + "/sub").c_str(), 0755), 0);
        }
        watch();
        if (!c.lands)
            keys({dos_key::enter});
        std::string target = *c.target ? c.target : top;
        int rc = change_dir_checked(target);
        EXPECT_FALSE(saw("the current directory"));
        if (!c.lands) {
            EXPECT_EQ(rc, 1);
            EXPECT_TRUE(saw("Disk Error on nowhere: No such file or directory"));
            continue;
        }
        EXPECT_EQ(rc, 0);
        std::string now;
        EXPECT_EQ(current_dir(now), 0);
        EXPECT_EQ(now, top + c.lands);
    }
    // The dialog offers the directory as it was last read; a new one given
    // by its absolute path is taken.
    dir.mkdir("gone4");
    ASSERT_EQ(change_dir_checked(top + "gone4"), 0);
    ASSERT_EQ(rmdir(dir.file("gone4").c_str()), 0);
    watch();
    keys({dos_key::f6}); // F6 empties the field
    type(top);
    keys({dos_key::f10});
    change_dir_dialog();
    EXPECT_TRUE(saw("Name:  " + top + "gone4/"));
    EXPECT_FALSE(saw("Disk Error"));
    std::string now;
    EXPECT_EQ(current_dir(now), 0);
    EXPECT_EQ(now, top);
}

} // namespace
