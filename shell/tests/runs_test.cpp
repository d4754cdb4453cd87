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

// A user command may hold $F between quotes of its own or inside a command
// substitution: the name still reaches the command as it is, whatever it
// holds, and no part of it runs.
TEST_F(Runs, NamesStayWholeInsideTheCommandsOwnQuotes)
{
    ScratchDir dir;
    struct Case {
        const char *command;
        const char *words; // what printf prints, N for the name
    } cases[] = {
        {"'$F'", "N"},
        {"\"$F.kvl\"", "N.kvl"},
        {"\"[$F] [$D]\"", "[N] [/w d/]"},
        {"'@$F:'\"@$F:\"@$F:", "@N:@N:@N:"},
        {"\"$(printf '%s' $F)\"", "N"},
        {"\"$(printf '%s' \"$F\")\"", "N"},
        {"\"`printf '%s' $F`x\"", "Nx"},
        {"\"`printf '%s' \"$F\"`\"", "N"},
        {"\"`printf '%s' '$F'`\"", "N"},
        {"\"it's $F\"", "it's N"},
        {"'a'\\''$F'", "a'N"},
        {"\\$F", "$F"},
        {"\"\\$F\"", "$F"},
    };
    const char *names[] = {"my design", "a b; touch pwned", "it's $(touch pwned)", "`touch pwned`",
                           "q\"uote\\", "x'; touch pwned; '"};
    for (const Case &c : cases)
        for (const char *name : names) {
            std::string line = substitute_command(c.command, name, "/w d/");
            std::string want = c.words;
            for (size_t at; (at = want.find('N')) != std::string::npos;)
                want.replace(at, 1, "\x01");
            for (size_t at; (at = want.find('\x01')) != std::string::npos;)
                want.replace(at, 1, name);
            EXPECT_EQ(shell_words(line, dir.path), std::vector<std::string>{want}) << c.command << " -> " << line;
        }
    EXPECT_EQ(dir.listing(), "");
}

// A "?" command's prompt shows the line that will run, the current file in
// it; cancelled, nothing runs.
TEST_F(Runs, APromptedCommandShowsItsNamesInPlace)
{
    ScratchDir dir;
    enter(dir.path);
    shell().current_file = "design";
    watch();
    keys({dos_key::esc});
    run_user_command(shell(), "?touch $F.ran", "");
    EXPECT_TRUE(saw("touch 'design'.ran"));
    EXPECT_FALSE(saw("touch $F.ran"));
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
