// Tests of the chip-file reader: header checks, every section at its
// offset, the pin map, the sizes checked against the file, the one-name
// search cache, one read of the file per run, and the built chip files.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include "fixtures.h"
#include "support/chipfile.h"
#include "support/config.h"
#include "support/partsdb.h"

namespace {

// A chip file: the header, then the sections pin map, alc, check list,
// dit, mct, ioa and the device block, each word section counting 1, 2, ...
struct Chip {
    std::string name = "tchip";
    int magic = CHP_MAGIC;
    // device_word is the number of name and pin pairs the map must hold, as the pin map checks
    // show.
    int device_word = 2;
    // Pairs of a name and a decimal pin number, each ended by a NUL: 4 + 2 + 4 + 3 = 13 bytes. The
    // length is given because the literal holds NULs.
    std::string pin_map = std::string("CLK\0"
                                      "1\0"
                                      "OUT\0"
                                      "19\0",
                                      13);
    int alc = 2, chk = 3, dit = 3, mct = 6, ioa = 4;
    int highest_pin = 20;
    int toggle = 1;
    // A declared_pin_bytes that is not negative puts a pin map size in the header that differs
    // from the map written.
    std::string bytes(int declared_pin_bytes = -1) const
    {
        Bytes b;
        // The header holds the magic, the name padded with NULs to CHP_NAME_BYTES, the device
        // word, the pin map bytes, the five section counts, the toggle byte and a zero byte.
        b.i16(magic);
        std::string nm = name;
        nm.resize(CHP_NAME_BYTES, '\0');
        b.raw(nm);
        b.i16(device_word)
            .i16(declared_pin_bytes >= 0 ? declared_pin_bytes : static_cast<int>(pin_map.size()));
        b.i16(alc).i16(chk).i16(dit).i16(mct).i16(ioa);
        b.raw(std::string(1, static_cast<char>(toggle))).raw(std::string(1, '\0'));
        b.raw(pin_map);
        // Each section counts up from its own hundred: alc 100 and 101, check list 200 to 202, dit
        // 300 to 302, mct 400 to 405, ioa 500 to 503.
        int base = 100;
        for (int n : {alc, chk, dit, mct, ioa}) {
            for (int i = 0; i < n; ++i)
                b.i16(base + i);
            base += 100;
        }
        std::string block(CHP_DEVICE_BLOCK_BYTES, '\0');
        // The highest pin is stored low byte first at DEV_HIGHEST_PIN; the 'E' in the last byte
        // shows that the block was read to its end.
        block[DEV_HIGHEST_PIN] = static_cast<char>(highest_pin & 0xFF);
        block[DEV_HIGHEST_PIN + 1] = static_cast<char>((highest_pin >> 8) & 0xFF);
        block[CHP_DEVICE_BLOCK_BYTES - 1] = 'E';
        b.raw(block);
        return b.b;
    }
};

struct ChipFileTest : ::testing::Test {
    ScratchDir dir;
    int slot = -1;
    void SetUp() override
    {
        mkdir(dir.file("lib").c_str(), 0755);
        // t.cfg names lib/ as KELDPATH, so the chip search of this fixture finds files there.
        write_bytes(dir.file("t.cfg"), "KELDPATH " + dir.file("lib/") + "\n");
        slot = cfg_open(dir.file("t.cfg"));
        // Fresh parts and chip reader states drop any slot, path or cached file of an earlier
        // test, and the parts state gets this configuration's slot.
        mpf_state() = PartsDb{};
        mpf_state().slot = slot;
        chp_state() = ChipReader{};
    }
    void TearDown() override
    {
        // Closing the slot and resetting both states keeps them from reaching the next test.
        cfg_close(slot);
        mpf_state() = PartsDb{};
        chp_state() = ChipReader{};
    }
    void put(const Chip &c, const std::string &file = "tchip.chp")
    {
        write_bytes(dir.file("lib/" + file), c.bytes());
    }
};

TEST_F(ChipFileTest, ReadsEverySection)
{
    put(Chip{});
    ChipCounts counts{};
    // The readers return 1 on success and 0 on failure.
    ASSERT_EQ(chp_read_counts("tchip", counts), 1);
    EXPECT_EQ(counts.device_word, 2);
    EXPECT_EQ(counts.pin_map_bytes, 13);
    EXPECT_EQ(counts.alc_map_words, 2);
    EXPECT_EQ(counts.checklist_words, 3);
    EXPECT_EQ(counts.dit_words, 3);
    EXPECT_EQ(counts.mct_words, 6);
    EXPECT_EQ(counts.ioa_words, 4);
    int flag = 0;
    ASSERT_EQ(chp_has_toggle_ff("tchip", flag), 1);
    EXPECT_EQ(flag, 1);
    std::vector<int16_t> w;
    ASSERT_EQ(chp_read_alc_map("tchip", w), 1);
    EXPECT_EQ(w, (std::vector<int16_t>{100, 101}));
    ASSERT_EQ(chp_read_checklist("tchip", w), 1);
    EXPECT_EQ(w, (std::vector<int16_t>{200, 201, 202}));
    ASSERT_EQ(chp_read_dit("tchip", w), 1);
    EXPECT_EQ(w, (std::vector<int16_t>{300, 301, 302}));
    ASSERT_EQ(chp_read_mct("tchip", w), 1);
    EXPECT_EQ(w.size(), 6u);
    EXPECT_EQ(w[5], 405);
    ASSERT_EQ(chp_read_ioa("tchip", w), 1);
    EXPECT_EQ(w, (std::vector<int16_t>{500, 501, 502, 503}));
    std::vector<uint8_t> block;
    ASSERT_EQ(chp_read_device_block("tchip", block), 1);
    ASSERT_EQ(block.size(), size_t(CHP_DEVICE_BLOCK_BYTES));
    // Byte 14 holds the low byte of the highest pin, 20.
    EXPECT_EQ(block[14], 20);
    EXPECT_EQ(block[CHP_DEVICE_BLOCK_BYTES - 1], 'E');
    std::vector<PinMapEntry> pins;
    ASSERT_EQ(chp_read_pin_map("tchip", pins), 1);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(pins[0].name, "CLK");
    EXPECT_EQ(pins[0].pin, 1);
    EXPECT_EQ(pins[1].name, "OUT");
    EXPECT_EQ(pins[1].pin, 19);
    // A successful read leaves the device file status at 0.
    EXPECT_EQ(dev_file_status(), 0);
}

// The read system calls the process has made (from /proc/self/io).
long read_calls()
{
    std::FILE *f = std::fopen("/proc/self/io", "r");
    char line[128];
    long n = -1;
    while (f && std::fgets(line, sizeof line, f))
        std::sscanf(line, "syscr: %ld", &n);
    if (f)
        std::fclose(f);
    return n;
}

// A run reads its chip file once, however many sections it asks for; a
// file rewritten meanwhile is read again.
TEST_F(ChipFileTest, ReadsTheFileOncePerRun)
{
    put(Chip{});
    ChipCounts counts{};
    // This first read of the run loads the file, so later reads must be served from memory.
    ASSERT_EQ(chp_read_counts("tchip", counts), 1);
    // Reading the counter costs read calls of its own.
    long first = read_calls();
    if (first < 0)
        GTEST_SKIP() << "no /proc/self/io";
    // own is the cost of one read_calls, taken as the gap between two calls in a row.
    long own = read_calls() - first;
    long before = read_calls();
    std::vector<int16_t> w;
    std::vector<uint8_t> block;
    std::vector<PinMapEntry> pins;
    int flag = 0;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(chp_read_counts("tchip", counts), 1);
        ASSERT_EQ(chp_has_toggle_ff("tchip", flag), 1);
        ASSERT_EQ(chp_read_alc_map("tchip", w), 1);
        ASSERT_EQ(chp_read_checklist("tchip", w), 1);
        ASSERT_EQ(chp_read_dit("tchip", w), 1);
        ASSERT_EQ(chp_read_mct("tchip", w), 1);
        ASSERT_EQ(chp_read_ioa("tchip", w), 1);
        ASSERT_EQ(chp_read_device_block("tchip", block), 1);
        ASSERT_EQ(chp_read_pin_map("tchip", pins), 1);
    }
    // Only the counting call itself may show in the difference; any read of the chip file would
    // add to it.
    EXPECT_EQ(read_calls() - before, own) << "a section was read from the file again";

    Chip changed;
    changed.ioa = 5;
    put(changed);
    ASSERT_EQ(chp_read_ioa("tchip", w), 1);
    EXPECT_EQ(w, (std::vector<int16_t>{500, 501, 502, 503, 504}));
    // The difference now spans two counting calls, so going beyond 2 * own shows that the
    // rewritten file was read, which gives ioa its fifth word, 504.
    EXPECT_GT(read_calls() - before, 2 * own);
}

TEST_F(ChipFileTest, HeaderAndSizeChecks)
{
    struct Case {
        const char *what;
        Chip chip;
        int declared_pin_bytes;
        // A cut of 1 drops the final byte, the block's 'E', so the file is one byte shorter than
        // its header says.
        std::size_t cut; // bytes dropped from the end
    };
    Chip other;
    other.name = "another";
    Chip bad_magic;
    bad_magic.magic = 207;
    Chip negative;
    negative.mct = -1;
    Chip high_pin;
    high_pin.highest_pin = 71;
    // Each case fails with status 7: a name other than the one asked for, magic 207, a negative
    // count, a file one byte short, or a pin map of 30000 bytes.
    const Case cases[] = {
        {"other device", other, -1, 0},
        {"bad magic", bad_magic, -1, 0},
        {"negative count", negative, -1, 0},
        {"file shorter than its sections", Chip{}, -1, 1},
        {"pin map larger than the file", Chip{}, 30000, 0},
    };
    for (const Case &c : cases) {
        // Resetting the reader for each case keeps a file cached by the previous case from being
        // used.
        chp_state() = ChipReader{};
        std::string bytes = c.chip.bytes(c.declared_pin_bytes);
        write_bytes(dir.file("lib/tchip.chp"), bytes.substr(0, bytes.size() - c.cut));
        std::vector<uint8_t> buf;
        // chp_read_section returns the status itself, 7 whichever section is asked for, while
        // chp_read_ioa returns 0 and leaves that status for the text.
        EXPECT_EQ(chp_read_section("tchip", CHP_HEADER, buf), 7) << c.what;
        EXPECT_EQ(chp_read_section("tchip", CHP_IOA, buf), 7) << c.what;
        std::vector<int16_t> w;
        EXPECT_EQ(chp_read_ioa("tchip", w), 0) << c.what;
        EXPECT_STREQ(dev_file_status_text(), "The version/device in .CHP file is incorrect") << c.what;
    }
    // A device block whose highest pin lies beyond the per-pin tables.
    chp_state() = ChipReader{};
    put(high_pin);
    std::vector<uint8_t> block;
    // Highest pin 71 passes the header, but the block is refused with status 8 and handed back
    // empty.
    EXPECT_EQ(chp_read_device_block("tchip", block), 0);
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(dev_file_status(), 8);
    // A short header.
    write_bytes(dir.file("lib/tchip.chp"), Chip{}.bytes().substr(0, 20));
    // Cut to 20 bytes, the header is short: status 7.
    EXPECT_EQ(chp_read_section("tchip", CHP_HEADER, block), 7);
    // Unknown section; missing file.
    put(Chip{});
    // Section number 9 is unknown and gives -16. mpf_set_status makes that the current status so
    // its text can be checked. A chip with no file gets a text of its own.
    EXPECT_EQ(chp_read_section("tchip", 9, block), -16);
    mpf_set_status(-16);
    EXPECT_STREQ(dev_file_status_text(), "Error of unknown origin/severity");
    std::vector<int16_t> w;
    EXPECT_EQ(chp_read_ioa("nochip", w), 0);
    EXPECT_STREQ(dev_file_status_text(), "The device .CHP file was not found");
}

TEST_F(ChipFileTest, PinMapChecks)
{
    struct Case {
        const char *what;
        std::string pin_map;
        int device_word;
        bool ok;
    };
    // The map must hold exactly device_word pairs, each name and number ended by a NUL, with the
    // number decimal and within the per-pin tables. Here an empty map passes with device word 0 or
    // 1 but not with 4.
    const Case cases[] = {
        {"empty map, no names", "", 0, true},
        {"empty map, word 1", "", 1, true},
        {"one pair, word 1",
         std::string("A\0"
                     "2\0",
                     4),
         1, true},
        {"name cut short",
         std::string("CLK\0"
                     "1\0"
                     "OU",
                     8),
         2, false},
        {"number cut short",
         std::string("CLK\0"
                     "1\0"
                     "OUT\0"
                     "19",
                     12),
         2, false},
        {"pin not a number",
         std::string("CLK\0"
                     "x1\0",
                     7),
         1, false},
        {"pin beyond the tables",
         std::string("CLK\0"
                     "71\0",
                     7),
         1, false},
        {"fewer pairs than the device word",
         std::string("CLK\0"
                     "1\0",
                     6),
         3, false},
        {"more pairs than the device word",
         std::string("A\0"
                     "1\0"
                     "B\0"
                     "2\0",
                     8),
         1, false},
        {"empty map, names expected", "", 4, false},
    };
    for (const Case &c : cases) {
        chp_state() = ChipReader{};
        Chip chip;
        chip.pin_map = c.pin_map;
        chip.device_word = c.device_word;
        put(chip);
        std::vector<PinMapEntry> pins;
        EXPECT_EQ(chp_read_pin_map("tchip", pins), c.ok ? 1 : 0) << c.what;
        if (!c.ok) {
            // A refused map leaves the list empty and the status at 8.
            EXPECT_TRUE(pins.empty()) << c.what;
            EXPECT_EQ(dev_file_status(), 8) << c.what;
        }
    }
}

TEST_F(ChipFileTest, SearchesOncePerName)
{
    put(Chip{});
    std::vector<uint8_t> buf;
    // Status 0, and the path found under lib/ is kept in the reader state.
    EXPECT_EQ(chp_read_section("tchip", CHP_HEADER, buf), 0);
    EXPECT_EQ(chp_state().path, dir.file("lib/tchip.chp"));
    // A copy in the current directory would be found by a new search; the
    // same name asked for again keeps the path found before.
    mkdir(dir.file("lib2").c_str(), 0755);
    std::string moved = dir.file("lib2/tchip.chp");
    ASSERT_EQ(rename(dir.file("lib/tchip.chp").c_str(), moved.c_str()), 0);
    // With the file moved away, the same name is not searched again: the kept path fails with
    // status 8.
    EXPECT_EQ(chp_read_section("tchip", CHP_HEADER, buf), 8);
    ASSERT_EQ(rename(moved.c_str(), dir.file("lib/tchip.chp").c_str()), 0);
    // Another letter case is searched again and matched ignoring case.
    EXPECT_EQ(chp_read_section("TCHIP", CHP_HEADER, buf), 0);
    EXPECT_EQ(chp_state().path, dir.file("lib/tchip.chp"));
}

// The chip files the build made from data/devices read whole.
TEST_F(ChipFileTest, BuiltChipFiles)
{
    // The built chip files are reached through the configuration that VARNEX names, so the
    // fixture's slot is replaced and handed to the parts state.
    cfg_close(slot);
    slot = cfg_open(varnex_cfg());
    ASSERT_GE(slot, 0);
    mpf_state().slot = slot;
    ChipCounts counts{};
    ASSERT_EQ(chp_read_counts("ref16", counts), 1);
    std::vector<uint8_t> block;
    ASSERT_EQ(chp_read_device_block("ref16", block), 1);
    // The highest pin spans bytes 14 and 15, low byte first: 20.
    EXPECT_EQ(block[14] | (block[15] << 8), 20);
    std::vector<PinMapEntry> pins;
    ASSERT_EQ(chp_read_pin_map("ref16", pins), 1);
    // The map holds one pair per device word.
    EXPECT_EQ(static_cast<int>(pins.size()), counts.device_word);
    int toggle = -1;
    // Asked for in upper case, the ref16 file is still found.
    ASSERT_EQ(chp_has_toggle_ff("REF16", toggle), 1);
    EXPECT_EQ(toggle, 0);
}

} // namespace
