// Tests of the chip file builder: header counts, section order and the
// device block's offsets as a reader walks them; refused descriptions.
#include "tools/tests/buildrun.h"

#include <gtest/gtest.h>

namespace {

// Mirrors the chip file as read_chip walks it. It has a 38-byte header (a 16-bit magic, a 20-byte
// name, seven 16-bit words and two bytes), then the sections whose sizes those words give. `size`
// is the file length, and `bad` marks a short read or bytes left over.
struct ChipImage {
    int magic = 0;
    std::string name;
    int device_word = 0, pin_map_bytes = 0, alc = 0, check = 0, dit = 0, mct = 0, ioa = 0;
    unsigned toggle = 0, spare = 0;
    std::string pin_map;
    std::vector<int> alc_map, checklist, dit_w, mct_w, ioa_w, block;
    size_t size = 0;
    bool bad = false;
};

// Reads n signed 16-bit words. A zero or negative count gives an empty list, and a short file sets
// the reader's bad flag while the missing words read as 0.
std::vector<int> words(ByteReader &r, int n)
{
    std::vector<int> w;
    for (int i = 0; i < n; i++)
        w.push_back(r.i16());
    return w;
}

// Walk the header and the seven sections in file order.
ChipImage read_chip(const fs::path &p)
{
    ChipImage c;
    ByteReader r(slurp(p));
    c.size = r.data.size();
    c.magic = r.i16();
    std::string raw = r.bytes(20);
    // The name ends at its first NUL; with no NUL, find gives npos and all 20 bytes are kept.
    c.name = raw.substr(0, raw.find('\0'));
    c.device_word = r.i16();
    c.pin_map_bytes = r.i16();
    c.alc = r.i16();
    c.check = r.i16();
    c.dit = r.i16();
    c.mct = r.i16();
    c.ioa = r.i16();
    c.toggle = r.u8();
    c.spare = r.u8();
    // The pin map's header word counts bytes, while the five counts after it are numbers of 16-bit
    // words.
    c.pin_map = r.bytes(size_t(c.pin_map_bytes));
    c.alc_map = words(r, c.alc);
    c.checklist = words(r, c.check);
    c.dit_w = words(r, c.dit);
    c.mct_w = words(r, c.mct);
    c.ioa_w = words(r, c.ioa);
    // The device block always has 489 words, 978 bytes, whatever the header says.
    c.block = words(r, 489);
    // Because the reader must stop exactly at the end, every test that checks `bad` also checks
    // that the header counts add up to the file length.
    c.bad = r.bad || !r.at_end();
    return c;
}

// Takes a byte offset into the device block, as the tests write them, and halves it to a word
// index, so offset 922 reads word 461.
int block_at(const ChipImage &c, int offset)
{
    return c.block[size_t(offset / 2)];
}

// The keys land at fixed offsets of the device block. Scalars sit every 2 bytes from 0 (arch 0,
// macrocells 6, highest_pin 14, package_pins 16, report_columns 26, drawing 28, ctl_pterms 36).
// The two 8-word control tables are at 38 and 54. Six per-pin tables of 71 words follow from 70
// (cap, node, sop, quad, group, ctl), and place starts at 922.
const char *good_dev = R"(; a test device using every key
device     Tdev
toggle_ff  1
arch 4
clock_cells 4
clock_pins 2
macrocells 6
output_pins 5
clocks_from_outputs 1
max_pterms 7
highest_pin 24
package_pins 22
setup_word 0x1234
quadrants 2
quad_limit_a 3
quad_limit_b 4
report_columns 0xFFFF
drawing 2
grid_columns 5
grid_rows 6
input_ctl_pterms 1
ctl_pterms 2
control_signals  1 -1 2 3 -1 0 0 0
control_polarity 0 2 0 2 0 0 0 0
place 1 2 3
pin 0 node=100
pin 1  CK  cap=0x0414 quad=0 group=1
pin 2  IO2 cap=0x040F sop=8 ctl=3 node=0
pin 23 cap=0x0800 node=5
pin 24 NODE24 node=6 sop=4
alc 1 2 3 4
check 1 1 0 0 1 1 0 0
check 99
check 3 101 102 103
check 10 0 1 2 0
check -1
ioa 101 102 103
ioa 104
dit 2 0 1
dit 1 3 3
mct 2 2 3
)";

TEST(MkChip, WritesHeaderAndSections)
{
    ScratchDir d;
    fs::path dev = d.write("tdev.dev", good_dev);
    fs::path out = fs::path(d.path) / "tdev.chp";
    RunResult r = run_builder("mkchip", {dev.string(), out.string()}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    ChipImage c = read_chip(out);
    ASSERT_FALSE(c.bad) << "sections must fill the file exactly";
    EXPECT_EQ(c.magic, 206);
    EXPECT_EQ(c.name, "Tdev");
    // Only pins 1, 2 and 24 carry names; pins 0 and 23 give fields alone, so the device word
    // counts three.
    EXPECT_EQ(c.device_word, 3) << "three named pins";
    // Each named pin adds its name and its decimal number, both NUL-terminated, in pin order. "CK"
    // and "1" take 5 bytes, "IO2" and "2" take 6, and "NODE24" and "24" take 10, 21 in all.
    EXPECT_EQ(c.pin_map, std::string("CK\0"
                                     "1\0"
                                     "IO2\0"
                                     "2\0"
                                     "NODE24\0"
                                     "24\0",
                                     21));
    EXPECT_EQ(c.pin_map_bytes, 21);
    EXPECT_EQ(c.toggle, 1u);
    EXPECT_EQ(c.spare, 0u);
    EXPECT_EQ(c.alc_map, (std::vector<int>{1, 2, 3, 4}));
    // A check line with data is written as code, data count, data, so "check 1 1 0 0 1 1 0 0"
    // becomes 1, 7 and its seven words. "check 99" stays the single word 99 and "check -1" the
    // closing -1, for 22 words in all.
    EXPECT_EQ(c.checklist,
              (std::vector<int>{1, 7, 1, 0, 0, 1, 1, 0, 0, 99, 3, 3, 101, 102, 103, 10, 4, 0, 1, 2, 0, -1}));
    // Repeated ioa, dit and mct lines are joined in source order into one section each.
    EXPECT_EQ(c.ioa_w, (std::vector<int>{101, 102, 103, 104}));
    EXPECT_EQ(c.dit_w, (std::vector<int>{2, 0, 1, 1, 3, 3}));
    EXPECT_EQ(c.mct_w, (std::vector<int>{2, 2, 3}));
    // The total is 38 header bytes, 21 pin-map bytes, 39 list words (4 alc, 22 check, 6 dit, 3
    // mct, 4 ioa) and the 978-byte block, 1115 bytes in all.
    EXPECT_EQ(c.size, 38u + 21 + 2 * (4 + 22 + 6 + 3 + 4) + 978);

    EXPECT_EQ(block_at(c, 0), 4);
    EXPECT_EQ(block_at(c, 2), 4);
    EXPECT_EQ(block_at(c, 14), 24);
    EXPECT_EQ(block_at(c, 16), 22);
    EXPECT_EQ(block_at(c, 18), 0x1234);
    // report_columns 0xFFFF reads back as -1, because block words are read as signed 16-bit.
    EXPECT_EQ(block_at(c, 26), -1);
    EXPECT_EQ(block_at(c, 36), 2);
    // Each control table holds eight words; the word at +2 is the second entry of each.
    EXPECT_EQ(block_at(c, 38 + 2), -1) << "CLEAR signals";
    EXPECT_EQ(block_at(c, 54 + 2), 2) << "CLEAR polarity";
    // place fills words from offset 922 in order, so its fourth word, never given, reads 0.
    EXPECT_EQ(block_at(c, 922), 1);
    EXPECT_EQ(block_at(c, 922 + 4), 3);
    EXPECT_EQ(block_at(c, 922 + 6), 0);
    // The per-pin tables are indexed by pin number from 0, two bytes a pin: pin 23's cap sits at
    // 70 + 46 = 116.
    EXPECT_EQ(block_at(c, 70 + 2 * 1), 0x0414);
    EXPECT_EQ(block_at(c, 70 + 2 * 2), 0x040F);
    EXPECT_EQ(block_at(c, 70 + 2 * 23), 0x0800);
    // A node given to pin 0 lands in the first entry of the node table.
    EXPECT_EQ(block_at(c, 212 + 0), 100) << "node base";
    EXPECT_EQ(block_at(c, 212 + 2 * 24), 6);
    EXPECT_EQ(block_at(c, 354 + 2 * 2), 8);
    EXPECT_EQ(block_at(c, 354 + 2 * 24), 4);
    EXPECT_EQ(block_at(c, 496 + 2 * 1), 0);
    // Pins given no quad read -1 all the way to the table's last entry, pin 70 at 496 + 140.
    EXPECT_EQ(block_at(c, 496 + 2 * 2), -1) << "no quadrant by default";
    EXPECT_EQ(block_at(c, 496 + 2 * 70), -1);
    // The group and ctl tables start at 638 and 780, each 142 bytes past the table before it.
    EXPECT_EQ(block_at(c, 638 + 2 * 1), 1);
    EXPECT_EQ(block_at(c, 780 + 2 * 2), 3);
}

TEST(MkChip, NoNamedPinsGivesAnEmptyPinMap)
{
    ScratchDir d;
    fs::path dev = d.write("bare.dev", "device bare\nhighest_pin 4\npin 1 cap=4\n");
    fs::path out = fs::path(d.path) / "bare.chp";
    RunResult r = run_builder("mkchip", {dev.string(), out.string()}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    ChipImage c = read_chip(out);
    EXPECT_FALSE(c.bad);
    EXPECT_EQ(c.device_word, 0);
    EXPECT_EQ(c.pin_map_bytes, 0);
    // With no names and no lists every header count is 0, so the file is just the 38-byte header
    // and the 978-byte block.
    EXPECT_EQ(c.size, 38u + 978);
}

// A case appends its lines to "device small" and "highest_pin 20" and gives a piece of the error
// expected.
struct BadChipCase {
    const char *name;
    const char *extra; // lines added to a minimal good description
    const char *message;
};

const BadChipCase bad_chip_cases[] = {
    {"pin above highest", "pin 21 X\n", "pin 21 is above highest_pin 20"},
    {"pin above 70", "pin 71 X\n", "pin number 0 to 70"},
    {"pin twice", "pin 3 A\npin 3 B\n", "pin 3 given twice"},
    {"name twice", "pin 3 A\npin 4 a\n", "pin name a given twice"},
    {"named pin 0", "pin 0 ZERO\n", "pin 0 carries no name"},
    {"name after a field", "pin 3 cap=1 NAME\n", "comes right after the number"},
    {"unknown pin field", "pin 3 colour=1\n", "unknown pin field"},
    {"bad word", "pin 3 cap=0x10000\n", "not a 16-bit number"},
    {"odd alc", "alc 1 2 3\n", "odd count"},
    {"alc too long",
     "alc 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 "
     "37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63 64 65 66 67 68 69 70 "
     "71 72 73 74 75 76 77 78 79 80 81 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96 97 98 99 100\n",
     "more than 98 words"},
    {"check 1 short", "check 1 1 1 1\n", "check code 1 takes 7 data words, not 3"},
    {"check 2 long", "check 2 1 1 1 1 1 1\n", "check code 2 takes 5 data words"},
    {"check 0 data", "check 0 5\n", "check code 0 takes 0 data words"},
    {"check 10 short", "check 10 1\n", "takes at least 4 data words"},
    {"check 9 short", "check 9 1 2\n", "takes at least 6"},
    {"check 13 long", "check 13 1 1\n", "check code 13 takes 1 data words, not 2"},
    {"end word with data", "check -1 3\n", "single word"},
    {"dit pin too high", "ioa 1 2\ndit 21 0 1\n", "dit pin 21 is above the highest pin"},
    {"dit past ioa", "ioa 1 2\ndit 3 0 2\n", "does not lie in the ioa list of 2 codes"},
    {"mct reversed", "ioa 1 2\nmct 3 1 0\n", "mct range 1..0"},
    {"triple short", "mct 3 1\n", "takes PIN FIRST LAST"},
    {"control table short", "control_signals 1 2 3\n", "takes 8 words"},
    {"place too long",
     "place 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29\n",
     "takes 28 words"},
    {"arch", "arch 1\n", "arch must be 0, 2, 3 or 4"},
    {"key twice", "macrocells 2\nmacrocells 3\n", "given twice"},
    {"unknown key", "fuses 3\n", "unknown key"},
    {"toggle value", "toggle_ff 2\n", "toggle_ff takes 0 or 1"},
    {"package above highest", "package_pins 21\n", "package_pins must lie"},
    // What the fitter indexes with the device block's words.
    {"quadrant above the count", "quadrants 2\npin 3 quad=3\n", "quad of pin 3 above the quadrant count 2"},
    {"quadrant count", "quadrants 7\n", "quadrants must lie in 0..6"},
    {"node not a macrocell", "macrocells 2\npin 3 node=3\n", "node of pin 3 outside 0..macrocells"},
    {"negative node", "pin 3 node=-1\n", "node of pin 3 outside"},
    {"negative sop", "pin 3 sop=-1\n", "sop or ctl of pin 3 is negative"},
    {"negative ctl", "pin 3 ctl=-2\n", "sop or ctl of pin 3 is negative"},
    {"control lines", "control_signals 71 0 0 0 0 0 0 0\n", "control_signals 0 above 70"},
    {"polarity code", "control_polarity 0 3 0 0 0 0 0 0\n", "control_polarity 1 must be 0, 1 or 2"},
    {"alc past macrocells", "macrocells 2\nalc 1 3\n", "alc word 3 is not a macrocell"},
    {"negative macrocells", "macrocells -1\n", "offset 6 is negative"},
};

class MkChipBad : public ::testing::TestWithParam<BadChipCase> {};

TEST_P(MkChipBad, IsRefusedWithItsReason)
{
    const BadChipCase &c = GetParam();
    ScratchDir d;
    std::string text = "device small\nhighest_pin 20\n";
    fs::path dev = d.write("small.dev", text + c.extra);
    fs::path out = fs::path(d.path) / "small.chp";
    // Writing an old small.chp first makes the final check show that a refused build leaves
    // nothing at the target, not even a file from before.
    d.write("small.chp", "old");
    RunResult r = run_builder("mkchip", {dev.string(), out.string()}, d);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
}

// Each generated test takes its name from the case's name through case_name.
INSTANTIATE_TEST_SUITE_P(Cases, MkChipBad, ::testing::ValuesIn(bad_chip_cases),
                         [](const auto &tc) { return case_name(tc.param.name); });

TEST(MkChip, DeviceNameMustFitAndMatch)
{
    ScratchDir d;
    fs::path out = fs::path(d.path) / "x.chp";
    // The file is other.dev but the device line says small, so the name check fails.
    RunResult r =
        run_builder("mkchip", {d.write("other.dev", "device small\nhighest_pin 2\n"), out.string()}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("differs from the file name"), std::string::npos) << r.err;
    // Twenty letters exceed the 19 the builder allows in the 20-byte name field.
    std::string longname = "abcdefghijklmnopqrst";
    r = run_builder(
        "mkchip", {d.write(longname + ".dev", "device " + longname + "\nhighest_pin 2\n"), out.string()}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("longer than 19"), std::string::npos) << r.err;
    // These two runs check only the message, not the status.
    r = run_builder("mkchip", {d.write("none.dev", "highest_pin 2\n"), out.string()}, d);
    EXPECT_NE(r.err.find("no device name"), std::string::npos) << r.err;
    r = run_builder("mkchip", {d.write("hp.dev", "device hp\nhighest_pin 71\n"), out.string()}, d);
    EXPECT_NE(r.err.find("highest_pin must lie in 1..70"), std::string::npos) << r.err;
}

// A die and a package of it: the package takes the die's chip part whole
// and changes only its own words, pin names and added pins.
const char *die_dev = R"(device die
macrocells 2
highest_pin 4
package_pins 4
drawing 0
pin 1 1 cap=0x045E
pin 2 2 cap=0x0C4F node=1 sop=8
pin 3 3 cap=0x0100
pin 4 4 cap=0x0080
ioa 13 1 100 3 4
dit 1 0 1
dit 2 1 2
check 2 1 1 1 0 0
check -1
jedec die
fuses 8
)";

// Writes the die under die/ and the package under pk/ in one scratch folder and builds pk.chp. A
// failed build returns an empty ChipImage, so callers check the status first.
ChipImage build_package(ScratchDir &d, const std::string &package, RunResult &r)
{
    d.write("die/die.dev", die_dev);
    fs::path dev = d.write("pk/pk.dev", package);
    fs::path out = fs::path(d.path) / "pk.chp";
    r = run_builder("mkchip", {dev.string(), out.string()}, d);
    return r.status == 0 ? read_chip(out) : ChipImage{};
}

TEST(MkChip, APackageTakesItsDieWhole)
{
    ScratchDir d;
    RunResult r;
    // A package line names a pin: "pin 1 2" calls package pin 1 "2". Pins 5 and 6 lie past the
    // die's four pins and bring their own cap.
    ChipImage pk = build_package(
        d,
        "; the die in a bigger package\npackage_of die\ndevice pk\nhighest_pin 6\npackage_pins 6\ndrawing 1\n"
        "pin 1 2\npin 2 3 sop=7\npin 3 5\npin 4 6\npin 5 1 cap=0x0200\npin 6 4 cap=0x0200\n",
        r);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(pk.bad);
    fs::path die_out = fs::path(d.path) / "die.chp";
    // The die is built on its own so its sections can be compared with the package's.
    ASSERT_EQ(run_builder("mkchip", {d.file("die/die.dev"), die_out.string()}, d).status, 0);
    ChipImage die = read_chip(die_out);
    EXPECT_EQ(pk.name, "pk");
    EXPECT_EQ(pk.checklist, die.checklist);
    EXPECT_EQ(pk.dit_w, die.dit_w);
    EXPECT_EQ(pk.mct_w, die.mct_w);
    EXPECT_EQ(pk.ioa_w, die.ioa_w);
    // Pairs run in pin order, name first: ("2",1), ("3",2), ("5",3), ("6",4), ("1",5), ("4",6),
    // four bytes a pair, 24 bytes.
    EXPECT_EQ(pk.pin_map, std::string("2\0001\0003\0002\0005\0003\0006\0004\0001\0005\0004\0006\0", 24));
    // highest_pin and drawing come from the package's own lines.
    EXPECT_EQ(block_at(pk, 14), 6);
    EXPECT_EQ(block_at(pk, 28), 1);
    EXPECT_EQ(block_at(pk, 70 + 2 * 2), 0x0C4F) << "a renamed pin keeps its fields";
    EXPECT_EQ(block_at(pk, 212 + 2 * 2), 1);
    EXPECT_EQ(block_at(pk, 354 + 2 * 2), 7) << "and takes the ones the package changes";
    EXPECT_EQ(block_at(pk, 70 + 2 * 5), 0x0200);
    // arch, macrocells and the first control-signal and polarity words stay the die's.
    for (int off : {0, 6, 38, 54})
        EXPECT_EQ(block_at(pk, off), block_at(die, off)) << off;
}

TEST(MkChip, APackageGivesNoListOfItsOwn)
{
    // An empty message marks the one case that must build, a jedec section named for the package
    // and made from the die's. Naming the die's own section again is refused.
    const struct {
        const char *lines, *message;
    } cases[] = {
        {"package_of die\ndevice pk\ncheck 1 0 0 0 0 1 0 0\n", "a package takes check from the description of its die"},
        {"package_of die\ndevice pk\ndit 2 0 2\n", "a package takes dit from"},
        {"package_of die\ndevice pk\nioa 1\n", "a package takes ioa from"},
        {"device pk\npackage_of die\n", "package_of comes first"},
        {"package_of nodie\ndevice pk\n", "of the die is not usable"},
        {"package_of die\ndevice pk\npin 2 X\npin 2 Y\n", "pin 2 given twice"},
        {"package_of die\ndevice pk\njedec die\n", "the die die has a section die already"},
        {"package_of die\ndevice pk\njedec pk from die\n", ""},
    };
    for (const auto &c : cases) {
        ScratchDir d;
        RunResult r;
        build_package(d, c.lines, r);
        if (!*c.message) {
            EXPECT_EQ(r.status, 0) << c.lines << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.lines;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.lines << r.err;
    }
}

// The two packages of the 22V10 are one chip: every rule of the fitter is
// the same, the pins the same apart from their names (the 28-pin package
// names them by its leads) and its unconnected leads.
TEST(ShippedData, The22V10PackagesAgree)
{
    ChipImage dip = read_chip(share_file("p22v10.chp"));
    ChipImage plcc = read_chip(share_file("p22v10plcc.chp"));
    ASSERT_FALSE(dip.bad || plcc.bad);
    EXPECT_EQ(plcc.checklist, dip.checklist);
    EXPECT_EQ(plcc.dit_w, dip.dit_w);
    EXPECT_EQ(plcc.mct_w, dip.mct_w);
    EXPECT_EQ(plcc.ioa_w, dip.ioa_w);
    EXPECT_EQ(plcc.alc_map, dip.alc_map);
    EXPECT_EQ(plcc.toggle, dip.toggle);
    // Walks all 489 block words. Offsets 70 to 921 are six per-pin tables of 71 words, so the pin
    // is the word's index within its table. For example, offset 404 gives (404 - 70) / 2 = 167,
    // and 167 % 71 = 25, a lead past pin 24, which is skipped.
    for (int off = 0; off < 978; off += 2) {
        bool per_pin = off >= 70 && off < 922;
        int pin = per_pin ? ((off - 70) / 2) % 71 : -1;
        if (off == 14 || off == 16 || off == 28 || (per_pin && pin > 24))
            continue; // the highest pin, the package pins, the drawing; the unconnected leads
        EXPECT_EQ(block_at(plcc, off), block_at(dip, off)) << "device block offset " << off;
    }
}

// The shipped reference device reads back whole, with its pin names.
TEST(ShippedData, Ref16ChipFile)
{
    ChipImage c = read_chip(share_file("ref16.chp"));
    ASSERT_FALSE(c.bad);
    EXPECT_EQ(c.name, "ref16");
    EXPECT_EQ(c.device_word, 20);
    EXPECT_EQ(block_at(c, 14), 20);
    // Walks the pin map as pairs: a NUL-terminated name, then a NUL-terminated decimal pin number
    // read with atoi.
    size_t pos = 0;
    int pairs = 0;
    while (pos < c.pin_map.size()) {
        std::string name = c.pin_map.c_str() + pos;
        pos += name.size() + 1;
        int pin = std::atoi(c.pin_map.c_str() + pos);
        pos += std::string(c.pin_map.c_str() + pos).size() + 1;
        EXPECT_GE(pin, 1);
        EXPECT_LE(pin, block_at(c, 14));
        pairs++;
    }
    // There is one pair per named pin, so the number of pairs must equal the device word, here 20.
    EXPECT_EQ(pairs, c.device_word);
}

} // namespace
