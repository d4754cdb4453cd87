// Tests of the marks by which the system knows its own design text.
#include "support/textmark.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/kit/testkit.h"

namespace {

// A hand-written KVL design closed by ostrin's trailer, which makes it the system's.
std::string kvl_by_ostrin()
{
    return std::string("A design.\nCHIP X PAL16L8\nEQUATIONS\nY = A\n") + OSTRIN_KVL_TRAILER;
}

TEST(TextMark, TellsTheSystemsOutputFromTheDesignersOwn)
{
    // Line ends are taken as LF and trailing white space is dropped, so the CR LF case still
    // counts. Lines after the trailer, or a mark that does not stand as its own line, leave the
    // file to the designer.
    const struct {
        const char *what;
        std::string text;
        TextOwner owner;
    } cases[] = {
        {"empty", "", TextOwner::none},
        {"KVL by ostrin", kvl_by_ostrin(), TextOwner::system},
        {"NRM by ostrin", std::string("PART: X\nEND$\n\n") + OSTRIN_NRM_TRAILER, TextOwner::system},
        {"expanded design", std::string("PART: X\nEND$\n\n") + QUELM_SDF_TRAILER, TextOwner::system},
        {"simulation program", std::string(";\nprocess net.1 ( A) {\n}\n") + SIM_PROGRAM_TRAILER,
         TextOwner::system},
        {"NRM by morlat", std::string("Header\n\n") + MORLAT_RELEASE_LINE + "\nPART: X\nEND$\n",
         TextOwner::system},
        {"saved with CR LF and blank lines", "A.\r\n;\r\n; ostrin Release [2.0] SID [2.70]\r\n;\r\n\r\n\r\n",
         TextOwner::system},
        {"hand-written KVL", "A design.\nCHIP X PAL16L8\nEQUATIONS\nY = A\n", TextOwner::foreign},
        {"lines added after the closing lines", kvl_by_ostrin() + "SIMULATION\nSETF A\n", TextOwner::foreign},
        {"the closing line inside a line", "Y = A ; ostrin Release [2.0] SID [2.70]\n;\n",
         TextOwner::foreign},
        {"morlat's line inside a line", std::string("% ") + MORLAT_RELEASE_LINE + " %\nEND$\n",
         TextOwner::foreign},
    };
    ScratchDir dir("textmark");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The same f.txt is rewritten for every case.
        std::string path = dir.write("f.txt", c.text);
        EXPECT_EQ(design_text_owner(path), c.owner);
        // Writing is allowed both for none and for system.
        EXPECT_EQ(may_write_design_text(path), c.owner != TextOwner::foreign);
    }
    EXPECT_EQ(design_text_owner(dir.file("missing.kvl")), TextOwner::none);
    // A directory is no regular file, so it counts as none.
    EXPECT_EQ(design_text_owner(dir.mkdir("x.kvl")), TextOwner::none);
}

// A long program keeps its mark at the end, wherever the reading starts.
TEST(TextMark, LongFilesAreKnownByTheirEnds)
{
    ScratchDir dir("textmark");
    // 200000 bytes lie past the 64 KiB head that is read, so the answer rests on the last 4 KiB,
    // where the trailer stands.
    std::string body(200000, 'x');
    EXPECT_EQ(design_text_owner(dir.write("a.sim", body + "\n" + SIM_PROGRAM_TRAILER)), TextOwner::system);
    EXPECT_EQ(design_text_owner(dir.write("b.sim", body + "\n")), TextOwner::foreign);
}

TEST(TextMark, DesignTextNames)
{
    // The check ignores case ("d.NRM") and the directory part; "d.kvl.err" is judged by its last
    // extension, and "kvl" has none.
    for (const char *name : {"d.kvl", "d.NRM", "dir/d.sim", "d.sdf"})
        EXPECT_TRUE(is_design_text_name(name)) << name;
    for (const char *name : {"d.hst", "d.jed", "d", "d.kvl.err", "kvl"})
        EXPECT_FALSE(is_design_text_name(name)) << name;
}

} // namespace
