// Tests of the command lines the shell builds: $F and $D quoted so that no
// file name changes the command, replacements that hold the pattern, the
// editor's line; each judged by running it through /bin/sh.
#include "shelltest.h"

#include <sstream>

#include "platform/dos_keys.h"
#include "platform/process.h"
#include "shell/runs.h"

namespace {

using Runs = ShellTest;

// The words /bin/sh makes of `line` after "printf '%s\n'".
std::vector<std::string> shell_words(const std::string &line, const std::string &dir)
{
    RunResult r = run_program("/bin/sh", {"-c", "printf '%s\\n' " + line}, {.dir = dir});
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < r.out.size()) {
        size_t end = r.out.find('\n', pos);
        out.push_back(r.out.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

TEST_F(Runs, SubstitutedNamesStayOneWord)
{
    ScratchDir dir;
    EXPECT_EQ(substitute_command("copy $F.kvl $D", "DESIGN", "/work/"), "copy 'DESIGN'.kvl '/work/'");
    const char *names[] = {"my design", "a;touch pwned", "it's $(rm -rf x)", "`id`", "back\\slash", ""};
    for (const char *name : names) {
        std::string line = substitute_command("$F.kvl $D", name, "/w d/");
        EXPECT_EQ(shell_words(line, dir.path),
                  (std::vector<std::string>{std::string(name) + ".kvl", "/w d/"}))
            << line;
    }
    EXPECT_EQ(dir.listing(), "");
}

TEST_F(Runs, AReplacementHoldingThePatternIsNotScannedAgain)
{
    EXPECT_EQ(substitute_command("$F $D $F", "$F$D", "$D"), "'$F$D' '$D' '$F$D'");
    EXPECT_EQ(substitute_command("cost $5 and $", "x", "y"), "cost $5 and $");
}

TEST_F(Runs, EditorLine)
{
    ScratchDir dir;
    std::string line = editor_command_line("printf '%s\\n'", "new; design.kvl");
    RunResult r = run_program("/bin/sh", {"-c", line}, {.dir = dir.path});
    EXPECT_EQ(r.out, "new; design.kvl\n");
}

// The device programmer's dialog: its two lines of text stand inside the
// frame with a blank column on either side.
TEST_F(Runs, ProgrammerDialogTextStandsInsideItsFrame)
{
    watch();
    keys({dos_key::esc});
    programmer_dialog(shell());
    ASSERT_FALSE(screens().empty());
    int rows = 0;
    std::istringstream lines(screens()[0]);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("device programmer") == std::string::npos &&
            line.find("command line below") == std::string::npos)
            continue;
        ++rows;
        size_t left = line.find("│"), right = line.rfind("│");
        ASSERT_NE(left, right) << line;
        std::string inside = line.substr(left + 3, right - left - 3);
        EXPECT_EQ(inside.front(), ' ') << line;
        EXPECT_EQ(inside.back(), ' ') << line;
    }
    EXPECT_EQ(rows, 2);
}

} // namespace
