// Tests of the JEDEC defaults builder: the tables a reader walks in file
// order, and a table of descriptions that break one rule the assembler
// assumes, each refused with its reason and no output.
#include "tools/tests/buildrun.h"

#include <gtest/gtest.h>

namespace {

// A small device: two macrocells with enable rows, two product rows each, a
// polarity fuse each, inputs on pins 1-3 and 7, the macrocell pins fed back.
const char *good_dev = R"(device tjaf
arch 0
macrocells 2
max_pterms 2
highest_pin 8
package_pins 8
pin 1 CK  cap=0x041C
pin 2 I2  cap=0x040C
pin 3 I3  cap=0x040C
pin 4 GND cap=0x0100
pin 5 IO5 cap=0x040F node=1 sop=2 ctl=1
pin 6 IO6 cap=0x040F node=2 sop=2 ctl=1
pin 7 I7  cap=0x040C
pin 8 VCC cap=0x0080
ioa 1 100 110
dit 5 0 2
dit 6 0 2
check 9 0 1 0 1 1 1
check -1
jedec tjaf
fuses 87
line 12
run 86 0
run 1 1
turbo 1
column 1 0
column 2 2
column 3 4
column 7 6
column 5 8
column 6 10
archlist high 0=1
archlist low 0=0
archlist reg inverted 0=1
archlist in
macrocell 1 terms=12,2 oe=0 clear=72 base=84 arch=g
macrocell 2 terms=48,2 oe=36 clear=72 base=85 arch=g
mcarch g 100 high low
mcarch g 110 reg low
mcarch g 120 in in
input 1
mcinput 1
jedec tjafx from tjaf
fuses 90
run 90 0
)";

// Same as the chip test's reader, with a size_t count to match the pool size read from the header.
std::vector<int> words(ByteReader &r, size_t n)
{
    std::vector<int> w;
    for (size_t i = 0; i < n; i++)
        w.push_back(r.i16());
    return w;
}

TEST(MkJaf, LaysOutTheTablesInFileOrder)
{
    ScratchDir d;
    fs::path dev = d.write("tjaf.dev", good_dev);
    fs::path out = fs::path(d.path) / "tjaf.jaf";
    RunResult r = run_builder("mkjaf", {dev.string(), "tjaf", out.string()}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    ByteReader b(slurp(out));
    // The header is 21 words; only the indices this device pins down are checked.
    std::vector<int> h = words(b, 21);
    EXPECT_EQ(h[4], 12) << "line width";
    EXPECT_EQ(h[5], 8) << "pin table: pins 1..8";
    EXPECT_EQ(h[8], 2) << "macrocells";
    EXPECT_EQ(h[9], 22) << "macrocell codes 100..122";
    EXPECT_EQ(h[10], 2) << "product rows";
    EXPECT_EQ(h[11], 4) << "control rows";
    EXPECT_EQ(h[12], 2) << "two enable rows";
    EXPECT_EQ(h[14], 87) << "QF";
    EXPECT_EQ(h[18], 2) << "runs";
    EXPECT_EQ(h[19], 1) << "TURBO bits";
    // Four control rows of two words each follow the header.
    std::vector<int> cmap = words(b, 4 * 2);
    EXPECT_EQ(cmap, (std::vector<int>{1, 1, 0, 0, 1, 2, 0, 0}))
        << "one shared clear row, one enable row each";
    // One word per pin 1..8: GND reads -1, VCC -2, a macrocell pin its macrocell number and any
    // other pin 0.
    EXPECT_EQ(words(b, 8), (std::vector<int>{0, 0, 0, -1, 1, 2, 0, -2})) << "GND -1, VCC -2, macrocells";
    // 23 words, one per macrocell code from 100 to 122 inclusive, that is h[9] = 22 plus one.
    std::vector<int> inmap = words(b, 23);
    EXPECT_EQ(inmap[1], 120);
    EXPECT_EQ(inmap[0], 0);
    // The pool holds h[13] + 1 words. Each list in it is its length followed by its entries, and
    // index 0 is the empty list.
    int pool_size = h[13] + 1;
    std::vector<int> pool = words(b, size_t(pool_size));
    EXPECT_EQ(pool[0], 0) << "the empty list";
    EXPECT_EQ(pool[1], 8) << "pin columns, pins 1..8";
    // Pin columns for pins 1..8, where pin 4 (GND) and pin 8 (VCC) have no column and read -1.
    EXPECT_EQ(std::vector<int>(pool.begin() + 2, pool.begin() + 10),
              (std::vector<int>{0, 2, 4, -1, 8, 10, 6, -1}));
    EXPECT_EQ(pool[10], 2) << "macrocell columns";
    EXPECT_EQ(pool[11], 8);
    EXPECT_EQ(pool[12], 10);
    // Runs are (count, value) pairs: 86 zeros and then one 1 cover the 87 fuses.
    EXPECT_EQ(words(b, 4), (std::vector<int>{86, 0, 1, 1})) << "runs";
    // Product rows come in word pairs. Macrocell 1's terms=12,2 gives rows at 12 and 12 + 12 = 24
    // with line width 12; macrocell 2's gives 48 and 60.
    EXPECT_EQ(words(b, 8), (std::vector<int>{0, 12, 0, 24, 0, 48, 0, 60})) << "product rows";
}

TEST(MkJaf, SectionFromAnotherTakesItsOwnFuseCountAndRuns)
{
    ScratchDir d;
    fs::path dev = d.write("tjaf.dev", good_dev);
    fs::path out = fs::path(d.path) / "x.jaf";
    // Selecting tjafx, made from tjaf, gives its own 90 fuses and its single run.
    RunResult r = run_builder("mkjaf", {dev.string(), "tjafx", out.string()}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    ByteReader b(slurp(out));
    std::vector<int> h = words(b, 21);
    EXPECT_EQ(h[14], 90);
    EXPECT_EQ(h[18], 1);
}

// With termrow oe, each macrocell's enable row is its last product row
// (the sum of a register that the enable pin enables takes it), as many as
// the chip's check entry 13 lends.
TEST(MkJaf, EnableRowAsTheLastProductRow)
{
    std::string text = good_dev;
    // Adds "check 13 1" before the closing "check -1". find takes the first "input 1", which is
    // the input line and not the mcinput line after it.
    text.replace(text.find("check -1"), 8, "check 13 1\ncheck -1");
    text.replace(text.find("input 1"), 7, "input 1\ntermrow oe");
    ScratchDir d;
    fs::path dev = d.write("tjaf.dev", text);
    fs::path out = fs::path(d.path) / "tjaf.jaf";
    RunResult r = run_builder("mkjaf", {dev.string(), "tjaf", out.string()}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    ByteReader b(slurp(out));
    std::vector<int> h = words(b, 21);
    EXPECT_EQ(h[10], 3) << "product rows: two and the enable row";
    // Skips the control map, pin table, code map, pool and the two runs of two words each to reach
    // the product rows.
    words(b, 4 * 2 + 8 + 23 + size_t(h[13] + 1) + 4);
    // Each macrocell now has three pairs, the last being its oe= fuse: 0 for macrocell 1, 36 for
    // macrocell 2.
    EXPECT_EQ(words(b, 12), (std::vector<int>{0, 12, 0, 24, 0, 0, 0, 48, 0, 60, 0, 36}))
        << "each macrocell's product rows, its enable row last";
}

struct BadJafCase {
    const char *what;
    const char *line;        // a line of the good description
    const char *replacement; // what it becomes
    const char *reason;      // part of the error text
};

// "run 1 1" removed leaves 86 of 87 fuses, while "run 2 1" makes 88. The last two cases each add
// only one half of the termrow oe and check 13 pairing.
const BadJafCase bad_jaf_cases[] = {
    {"runs short of the fuse count", "run 1 1", "", "cover 86 fuses, not the 87"},
    {"runs past the fuse count", "run 1 1", "run 2 1", "cover 88 fuses"},
    {"fuse count above 60000", "fuses 87", "fuses 60001", "1..60000"},
    {"line width zero", "line 12", "line 0", "1..159"},
    {"complement column past the row", "column 6 10", "column 6 11", "pass the row width"},
    {"product rows past the fuse count", "macrocell 2 terms=48,2", "macrocell 2 terms=80,2",
     "pass the fuse count"},
    {"architecture fuse past the array", "base=85", "base=87", "beyond the array"},
    // A node beyond the chip's macrocell count is refused by the chip's own
    // check before the defaults are compared.
    {"macrocell not in the chip", "pin 6 IO6 cap=0x040F node=2", "pin 6 IO6 cap=0x040F node=3",
     "node of pin 6 outside 0..macrocells"},
    {"product rows against the chip's sop", "node=2 sop=2", "node=2 sop=3", "its pin's sop is 3"},
    {"two VCC pins", "pin 7 I7  cap=0x040C", "pin 7 I7  cap=0x0080", "exactly one VCC pin"},
    {"no GND pin", "pin 4 GND cap=0x0100", "pin 4 GND cap=0x040C", "exactly one VCC pin"},
    {"supply pin in the array", "column 7 6", "column 8 6", "supply pin 8"},
    {"a permitted kind without architecture", "mcarch g 110 reg low", "", "does not offer"},
    {"inputs on macrocell pins without their architecture", "mcarch g 120 in in", "", "mcarch g 120"},
    {"unknown archlist", "mcarch g 100 high low", "mcarch g 100 high lo", "no archlist lo"},
    {"no fuse sense", "check 9 0 1 0 1 1 1", "", "no check 9 entry"},
    {"pin list width not the line", "check 9 0 1 0 1 1 1", "check 9 0 1 0 1 1 1\ncheck 10 13 0 0 0",
     "line width 13 is not the line of 12"},
    {"more TURBO bits than fuses", "turbo 1", "turbo 88", "TURBO"},
    {"unknown key", "input 1", "inputs 1", "unknown key"},
    {"macrocell given twice", "macrocell 2 terms", "macrocell 1 terms", "given twice"},
    {"enable row as a term the chip does not lend", "input 1", "input 1\ntermrow oe",
     "lends registers 0 enable-row terms; termrow oe gives one"},
    {"enable-row terms the defaults do not give", "check -1", "check 13 1\ncheck -1",
     "lends registers 1 enable-row terms; termrow oe gives none"},
};

class MkJafBad : public ::testing::TestWithParam<BadJafCase> {};

TEST_P(MkJafBad, IsRefusedWithItsReason)
{
    const BadJafCase &c = GetParam();
    std::string text = good_dev;
    size_t at = text.find(c.line);
    ASSERT_NE(at, std::string::npos) << c.line;
    // An empty replacement deletes the whole first line holding `line`, newline included.
    // Otherwise only the matched text is swapped, so "base=85" becomes "base=87" inside its line.
    size_t end =
        std::string(c.replacement).empty() ? text.find('\n', at) + 1 : at + std::string(c.line).size();
    text.replace(at, end - at, c.replacement);
    ScratchDir d;
    fs::path dev = d.write("tjaf.dev", text);
    fs::path out = fs::path(d.path) / "tjaf.jaf";
    RunResult r = run_builder("mkjaf", {dev.string(), "tjaf", out.string()}, d);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    // A refused build must leave no .jaf file.
    EXPECT_FALSE(fs::exists(out)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, MkJafBad, ::testing::ValuesIn(bad_jaf_cases),
                         [](const auto &test) { return case_name(test.param.what); });

TEST(MkJaf, NamesASectionTheDescriptionHas)
{
    ScratchDir d;
    fs::path dev = d.write("tjaf.dev", good_dev);
    // Asking for a section the description lacks fails, even though the description itself is
    // good.
    RunResult r = run_builder("mkjaf", {dev.string(), "other", d.file("o.jaf")}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no jedec section other"), std::string::npos) << r.err;
}

TEST(MkChip, LeavesTheSectionsOfOtherBuildersAlone)
{
    ScratchDir d;
    fs::path dev = d.write("tjaf.dev", good_dev);
    // mkchip builds from the very description mkjaf reads, so the jedec section and its keys do
    // not stop the chip build.
    RunResult r = run_builder("mkchip", {dev.string(), d.file("tjaf.chp")}, d);
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
