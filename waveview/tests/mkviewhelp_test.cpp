// Tests of the help builder: what it writes, and the sources it refuses
// without leaving an output.
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(HelpBuilder, PagesAndRefusals)
{
    ScratchDir dir("help");
    std::string out = dir.file("t.hlp");
    // The comment line is dropped and the "@page" line becomes a form-feed line between the two
    // pages.
    std::string good = dir.write("good.txt", "; comment\nfirst\n\n@page\nsecond\n");
    ASSERT_EQ(run_program(builder_path("mkviewhelp"), {good, out}).status, 0);
    EXPECT_EQ(slurp(out), "first\n\n\f\nsecond\n");

    // Nineteen lines on one page, one more than the 18 the refusal message allows.
    std::string page19;
    for (int i = 0; i < 19; ++i)
        page19 += "line\n";
    // Eleven "p" pages, each closed by "@page", to pass the ten-page limit.
    std::string pages11;
    for (int i = 0; i < 11; ++i)
        pages11 += "p\n@page\n";
    struct Case {
        const char *what, *source;
        std::string text;
        const char *message;
    } cases[] = {
        {"long line", "a.txt", std::string(67, 'x') + "\n", "a.txt:1: error: line longer than 66"},
        {"tab", "b.txt", "a\tb\n", "b.txt:1: error: a character"},
        {"19 lines", "c.txt", page19, "c.txt:1: error: page of more than 18"},
        {"empty page", "d.txt", "x\n@page\n@page\ny\n", "d.txt:3: error: empty page"},
        {"11 pages", "e.txt", pages11, "more than 10 pages"},
        {"nothing", "f.txt", "; only a comment\n", "no page"},
    };
    // Every case writes to the same bad.hlp, so the existence check also shows that no earlier
    // refused run left that file behind.
    for (const Case &c : cases) {
        std::string src = dir.write(c.source, c.text);
        std::string bad = dir.file("bad.hlp");
        RunResult r = run_program(builder_path("mkviewhelp"), {src, bad});
        EXPECT_EQ(r.status, 1) << c.what;
        // The message is looked for in the builder's standard output.
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
        EXPECT_FALSE(std::filesystem::exists(bad)) << c.what;
    }
}

// The shipped help: five pages, each within the viewer's 19 lines.
TEST(HelpBuilder, ShippedHelpFitsTheScreen)
{
    std::string help = slurp(share_file("trazel.hlp"));
    // The first page has no form feed before it, so counting starts at one; each "\f" line opens
    // the next page and resets the line count.
    int pages = 1, lines = 0;
    for (size_t at = 0; at < help.size();) {
        size_t nl = help.find('\n', at);
        std::string line = help.substr(at, nl - at);
        at = nl + 1;
        if (line == "\f") {
            ++pages;
            lines = 0;
            continue;
        }
        EXPECT_LE(line.size(), 66u) << line;
        // The count is raised before the comparison, so a page passes with at most 18 lines.
        EXPECT_LT(++lines, 19) << "page " << pages;
    }
    EXPECT_GE(pages, 2);
    EXPECT_LE(pages, 10);
}

} // namespace
