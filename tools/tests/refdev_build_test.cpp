// Tests of the builders on the shipped reference devices of architectures
// 2 and 3: the descriptions build, their defaults files carry the steering
// and clock-row words, and a description that breaks one reading of the
// fitter's placers or of the assembler (quadrant count and limits, input
// groups, clock pins, the steering rings, steering fuses, the enable row as
// clock row, quadrant-local feedback) is refused with its reason.
#include "tools/tests/buildrun.h"

#include <gtest/gtest.h>

namespace {

std::string shipped(const std::string &chip)
{
    return slurp(source_path("data/devices/" + chip + "/" + chip + ".dev"));
}

struct RefCase {
    const char *what;
    const char *chip;
    const char *tool;        // mkchip or mkjaf
    const char *line;        // a line of the shipped description
    const char *replacement; // what it becomes
    const char *reason;
};

const RefCase ref_cases[] = {
    // The quadrant placement's fixed shape.
    {"a fifth quadrant", "ref68", "mkchip", "quadrants           4", "quadrants           5",
     "quadrants must be 4"},
    {"quadrant limits of the chip", "ref68", "mkchip", "quad_limit_b        12", "quad_limit_b        14",
     "quad_limit_b must be 12"},
    {"global inputs of the chip", "ref68", "mkchip", "quad_limit_a        16", "quad_limit_a        22",
     "quad_limit_a must be 16"},
    {"input group not the quadrant", "ref68", "mkchip", "pin 2 2 cap=0x0C6F sop=6 ctl=1 quad=1 group=1",
     "pin 2 2 cap=0x0C6F sop=6 ctl=1 quad=1 group=2", "input group must be its quadrant 1"},
    {"clock pin outside the global group", "ref68", "mkchip", "pin 17 17 cap=0x045E quad=1 group=0",
     "pin 17 17 cap=0x045E quad=1 group=1", "a clock pin lies in its quadrant 1..4 and in input group 0"},
    {"a macrocell pin in the global quadrant", "ref68", "mkchip",
     "pin 13 13 cap=0x0C6F sop=6 ctl=1 quad=1 group=1", "pin 13 13 cap=0x0C6F sop=6 ctl=1 quad=0 group=0",
     "quadrant 1 has 11 macrocell pins, not 12"},
    {"seventeen global inputs", "ref68", "mkchip", "pin 18 18 cap=0x0200 quad=0",
     "pin 18 18 cap=0x044E quad=0", "17 pins of input group 0 take inputs, not 16"},
    // The steering rings.
    {"a neighbour that does not name it back", "ref28", "mkchip", "alc 8 2  1 3", "alc 8 3  1 3",
     "do not name it back"},
    {"a neighbour in the other ring", "ref28", "mkchip", "alc 8 2  1 3", "alc 9 2  1 3", "outside its ring"},
    {"a ring of two cycles", "ref28", "mkchip", "alc 8 2  1 3  2 4  3 5  4 6  5 7  6 8  7 1",
     "alc 4 2  1 3  2 4  3 1  8 6  5 7  6 8  7 5", "is not one cycle of 8"},
    {"a pair missing", "ref28", "mkchip", "  15 9\n", "\n", "one pair per macrocell"},
    // The defaults of a steered device.
    {"a macrocell without steering fuses", "ref28", "mkjaf", " steer=16192,16193,16194,16195", "",
     "steer= is given for some macrocells"},
    {"steering fuse past the array", "ref28", "mkjaf", "steer=16192,16193,16194,16195",
     "steer=16192,16193,16194,16256", "beyond the array"},
    {"three steering fuses", "ref28", "mkjaf", "steer=16192,16193,16194,16195", "steer=16192,16193,16194",
     "steer takes four fuses"},
    {"odd groups", "ref28", "mkjaf", "macrocell 1 terms=0,8", "macrocell 1 terms=0,7",
     "two groups of rows: an even count"},
    {"steered sum against the pin's terms", "ref28", "mkjaf", "pin 3 3 cap=0x0C4F sop=16",
     "pin 3 3 cap=0x0C4F sop=8", "a steered sum takes four groups"},
    // The enable row as clock row, and feedback local to a quadrant.
    {"a clock row beside the enable row", "ref68", "mkjaf", "macrocell 1 terms=0,6 oe=912",
     "macrocell 1 terms=0,6 oe=912 clock=1140", "no clock= row"},
    {"an enable row shared across quadrants", "ref68", "mkjaf", "macrocell 13 terms=14592,6 oe=15504",
     "macrocell 13 terms=14592,6 oe=912", "shared with another quadrant"},
};

class RefDeviceBad : public ::testing::TestWithParam<RefCase> {};

TEST_P(RefDeviceBad, IsRefusedWithItsReason)
{
    const RefCase &c = GetParam();
    std::string text = shipped(c.chip);
    size_t at = text.find(c.line);
    ASSERT_NE(at, std::string::npos) << c.line;
    text.replace(at, std::string(c.line).size(), c.replacement);
    ScratchDir d;
    fs::path dev = d.write(std::string(c.chip) + ".dev", text);
    fs::path out = fs::path(d.path) / "out.bin";
    std::vector<std::string> args = {dev.string()};
    if (std::string(c.tool) == "mkjaf")
        args.push_back(c.chip);
    args.push_back(out.string());
    RunResult r = run_builder(c.tool, args, d);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, RefDeviceBad, ::testing::ValuesIn(ref_cases),
                         [](const auto &tc) { return case_name(tc.param.what); });

// The defaults header of each device: REF28 steers (factor 2, four rows a
// group, so eight row entries a macrocell, and its codes run from 100 to NORFA 128);
// REF68 clocks through its enable rows.
TEST(RefDevice, DefaultsHeaders)
{
    struct {
        const char *chip;
        int rows, steering, clock_in_oe, fuses, codes;
    } cases[] = {{"ref28", 4, 2, 0, 16256, 29}, {"ref68", 6, 0, 1, 58560, 29}};
    for (const auto &c : cases) {
        ScratchDir d;
        fs::path dev = d.write(std::string(c.chip) + ".dev", shipped(c.chip));
        fs::path out = fs::path(d.path) / "out.jaf";
        RunResult r = run_builder("mkjaf", {dev.string(), c.chip, out.string()}, d);
        ASSERT_EQ(r.status, 0) << c.chip << ": " << r.err;
        ByteReader jaf(slurp(out.string()));
        std::vector<unsigned> h;
        for (int k = 0; k < 21; k++)
            h.push_back(jaf.u16());
        EXPECT_EQ(h[10], unsigned(c.rows)) << c.chip;
        EXPECT_EQ(h[15], unsigned(c.steering)) << c.chip;
        EXPECT_EQ(h[17], unsigned(c.clock_in_oe)) << c.chip;
        EXPECT_EQ(h[14], unsigned(c.fuses)) << c.chip;
        EXPECT_EQ(h[9] + 1, unsigned(c.codes)) << c.chip;
        r = run_builder("mkchip", {dev.string(), (fs::path(d.path) / "out.chp").string()}, d);
        EXPECT_EQ(r.status, 0) << c.chip << ": " << r.err;
    }
}

} // namespace
