// Tests of the parts database: locating the files, first match wins,
// patterns against the upper-cased name, the one-record cache (including a
// failed lookup and a record asked for by another name), FxtInfo lists and
// every DevFileStatus; against files written here byte by byte and against
// the parts database the build produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include "fixtures.h"
#include "support/config.h"
#include "support/partsdb.h"

namespace {

struct Part {
    int code, fxt_id;
    std::vector<std::string> texts; // seven
    std::vector<std::string> patterns;
};

struct Fxt {
    int id, value;
    std::vector<std::string> texts;
};

std::string mpf_bytes(const std::vector<Part> &parts, int magic = 206)
{
    Bytes b;
    b.i16(magic);
    for (const Part &p : parts) {
        b.i16(p.code).i16(p.fxt_id);
        for (const std::string &t : p.texts)
            b.text(t);
        for (const std::string &t : p.patterns)
            b.text(t);
        b.text("");
    }
    return b.b;
}

std::string fxt_bytes(const std::vector<Fxt> &recs, int magic = 206)
{
    Bytes b;
    b.i16(magic);
    for (const Fxt &r : recs) {
        b.i16(r.id).i16(r.value).i16(static_cast<int>(r.texts.size()));
        for (const std::string &t : r.texts)
            b.text(t);
    }
    return b.b;
}

const std::vector<Part> parts = {
    {0x104, 1, {"P16R4", "p16r4", "*", "p16r4j", "*", "P16R4", "3"}, {"^P16R4$", "^PAL16R4$"}},
    {0x105, 2, {"GENERIC", "gen", "t3", "*", "t5", "*", "*"}, {"^P16", "XYZ"}},
    {0x106, 3, {"LATE", "late", "*", "*", "*", "*", "*"}, {"^P16R8$"}},
    {0x107, 9, {"NOFXT", "n", "*", "*", "*", "*", "*"}, {"^NOFXT$"}},
    {0, 4, {"PARTS_XVERT", "*", "*", "*", "*", "*", "*"}, {"^PARTS_XVERT$"}},
};
const std::vector<Fxt> fxts = {
    {1, 0x1234, {"FLOW_C", "*", "*", "P16R4_PKG", "*", "*"}},
    {2, 7, {"FLOW_G"}},
    {3, 0, {"FLOW_L"}},
    {4, 0x1FF, {"*"}},
};

struct PartsDbTest : ::testing::Test {
    ScratchDir dir;
    int slot = -1;
    void SetUp() override { mpf_state() = PartsDb{}; }
    void TearDown() override
    {
        if (slot >= 0)
            cfg_close(slot);
        mpf_state() = PartsDb{};
    }
    // Writes the two files under `sub` and a configuration naming them.
    void install(const std::string &mpf, const std::string &fxt, const std::string &mpffile_line)
    {
        mkdir(dir.file("db").c_str(), 0755);
        if (!mpf.empty())
            write_bytes(dir.file("db/parts.mpf"), mpf);
        if (!fxt.empty())
            write_bytes(dir.file("db/parts.fxt"), fxt);
        write_bytes(dir.file("t.cfg"), mpffile_line + "KELDPATH " + dir.file("db/") + "\n");
        slot = cfg_open(dir.file("t.cfg"));
        ASSERT_GE(slot, 0);
    }
};

TEST_F(PartsDbTest, LookupFirstMatchWins)
{
    install(mpf_bytes(parts), fxt_bytes(fxts), "MPFFILE " + dir.file("db/parts.x") + "\n");
    ASSERT_EQ(mpf_init(slot), 1);
    EXPECT_EQ(mpf_state().mpf_path, dir.file("db/parts.mpf"));
    EXPECT_EQ(mpf_state().fxt_path, dir.file("db/parts.fxt"));
    EXPECT_EQ(mpf_load_part("pal16r4"), 0);
    EXPECT_STREQ(mpf_part_name("pal16r4"), "P16R4");
    // P16R8 matches the unanchored "^P16" of the second record before the
    // third record's exact pattern.
    EXPECT_STREQ(mpf_part_name("p16r8"), "GENERIC");
    EXPECT_EQ(mpf_part_code("P16R8"), 0x105);
    // An unanchored pattern matches a name that merely contains it.
    EXPECT_STREQ(mpf_part_name("AXYZB"), "GENERIC");
    // Case in the name does not matter; the patterns are upper case.
    EXPECT_STREQ(mpf_chip_name("P16r4"), "p16r4");
    EXPECT_EQ(mpf_text3("P16R4"), nullptr);
    EXPECT_STREQ(mpf_jaf_name("P16R4"), "p16r4j");
    EXPECT_STREQ(mpf_flow_arg("P16R4"), "P16R4");
    EXPECT_STREQ(mpf_conv_flags("P16R4"), "3");
    EXPECT_STREQ(mpf_text3("P16XX"), "t3");
    EXPECT_STREQ(mpf_text5("P16XX"), "t5");
    EXPECT_EQ(mpf_jaf_name("P16XX"), nullptr);
    const FxtInfo *info = mpf_fxt_info("P16R4");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->value, 0x34);
    EXPECT_EQ(info->texts, (std::vector<std::string>{"FLOW_C", "*", "*", "P16R4_PKG", "*", "*"}));
    info = mpf_fxt_info("parts_xvert");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->value, 0xFF);
    EXPECT_TRUE(info->texts.empty());
}

TEST_F(PartsDbTest, MissingPartAndCache)
{
    install(mpf_bytes(parts), fxt_bytes(fxts), "MPFFILE " + dir.file("db/parts") + "\n");
    ASSERT_EQ(mpf_init(slot), 1);
    EXPECT_EQ(mpf_load_part("Q22V10"), DEV_NO_PART);
    mpf_set_status(DEV_NO_PART);
    EXPECT_STREQ(dev_file_status_text(), "The requested part is not supported");
    // A second accessor for the same name keeps the failure.
    EXPECT_EQ(mpf_part_code("Q22V10"), -1);
    EXPECT_EQ(mpf_chip_name("Q22V10"), nullptr);
    EXPECT_EQ(mpf_part_name("q22v10"), nullptr);
    EXPECT_EQ(mpf_fxt_info("Q22V10"), nullptr);
    EXPECT_EQ(dev_file_status(), 6);
    // Asking for the fields of one part reads the files once.
    EXPECT_STREQ(mpf_chip_name("P16R4"), "p16r4");
    std::string mpf = mpf_state().mpf_path;
    ASSERT_EQ(rename(mpf.c_str(), (mpf + ".away").c_str()), 0);
    EXPECT_STREQ(mpf_jaf_name("p16r4"), "p16r4j");
    EXPECT_EQ(dev_file_status(), 0);
    ASSERT_EQ(rename((mpf + ".away").c_str(), mpf.c_str()), 0);
    // The record of PAL16R4 is the P16R4 record; asking by the canonical
    // name of a record must look the name up, since another record may
    // match it first.
    EXPECT_STREQ(mpf_part_name("PAL16R4"), "P16R4");
    EXPECT_STREQ(mpf_part_name("P16R4"), "P16R4");
    // A record of the late part is found by its pattern; its canonical
    // name LATE matches nothing.
    EXPECT_EQ(mpf_part_code("LATE"), -1);
    EXPECT_EQ(dev_file_status(), 6);
}

TEST_F(PartsDbTest, FilesReadOnceUntilTheyChange)
{
    install(mpf_bytes(parts), fxt_bytes(fxts), "MPFFILE " + dir.file("db/parts") + "\n");
    ASSERT_EQ(mpf_init(slot), 1);
    EXPECT_STREQ(mpf_part_name("P16R4"), "P16R4");
    // The kept bytes serve the next lookup while the files are the ones read.
    std::string mpf = mpf_state().mpf_path;
    ASSERT_EQ(rename(mpf.c_str(), (mpf + ".away").c_str()), 0);
    EXPECT_EQ(mpf_load_part("P16R4"), DEV_NO_MPF);
    ASSERT_EQ(rename((mpf + ".away").c_str(), mpf.c_str()), 0);
    EXPECT_STREQ(mpf_part_name("P16R8"), "GENERIC");
    // Files written anew are read again: the next lookup of another name
    // sees their records.
    std::vector<Part> other = {{0x200, 2, {"OTHER", "oth", "*", "*", "*", "*", "*"}, {"^P16R8"}}};
    write_bytes(mpf, mpf_bytes(other));
    write_bytes(mpf_state().fxt_path, fxt_bytes({{2, 9, {"FLOW_O"}}}));
    EXPECT_STREQ(mpf_part_name("p16r8a"), "OTHER");
    const FxtInfo *info = mpf_fxt_info("p16r8a");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->value, 9);
    EXPECT_EQ(mpf_part_code("P16R4"), -1);
    EXPECT_EQ(dev_file_status(), 6);
}

TEST_F(PartsDbTest, CanonicalNameOfAnotherRecordIsLookedUpAfresh)
{
    // The second record's canonical name "ALIAS" is matched by the first
    // record's pattern: a fresh lookup of ALIAS gives the first record.
    std::vector<Part> p = {
        {1, 1, {"FIRST", "f", "*", "*", "*", "*", "*"}, {"^ALIAS$"}},
        {2, 1, {"ALIAS", "a", "*", "*", "*", "*", "*"}, {"^OTHER$"}},
    };
    install(mpf_bytes(p), fxt_bytes({{1, 0, {"F"}}}), "MPFFILE " + dir.file("db/parts") + "\n");
    ASSERT_EQ(mpf_init(slot), 1);
    EXPECT_STREQ(mpf_part_name("OTHER"), "ALIAS");
    EXPECT_STREQ(mpf_part_name("ALIAS"), "FIRST");
    EXPECT_EQ(mpf_part_code("alias"), 1);
}

// A lookup may be given a text of the current record itself (a flow name
// from the record's flow list), which the new lookup replaces.
TEST_F(PartsDbTest, LookupByATextOfTheCurrentRecord)
{
    std::vector<Part> p = {
        {1, 1, {"DEV", "d", "*", "*", "*", "*", "*"}, {"^DEV$"}},
        {2, 2, {"FLOW_ONE", "*", "*", "*", "*", "*", "*"}, {"^FLOW_ONE$"}},
    };
    install(mpf_bytes(p), fxt_bytes({{1, 0, {"FLOW_ONE"}}, {2, 7, {"step"}}}),
            "MPFFILE " + dir.file("db/parts") + "\n");
    ASSERT_EQ(mpf_init(slot), 1);
    const FxtInfo *info = mpf_fxt_info("DEV");
    ASSERT_NE(info, nullptr);
    const FxtInfo *flow = mpf_fxt_info(info->texts[0]);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->value, 7);
    EXPECT_EQ(flow->texts, (std::vector<std::string>{"step"}));
    EXPECT_STREQ(mpf_part_name(mpf_state().texts[0]), "FLOW_ONE");
}

TEST_F(PartsDbTest, EveryStatus)
{
    // 9: no configuration slot.
    EXPECT_EQ(mpf_init(-1), 0);
    EXPECT_EQ(dev_file_status(), 10);
    EXPECT_STREQ(dev_file_status_text(), "The configuration file was not found");
    // 10: no MPFFILE key.
    install(mpf_bytes(parts), fxt_bytes(fxts), "");
    EXPECT_EQ(mpf_init(slot), 0);
    EXPECT_STREQ(dev_file_status_text(), "No MPF/FXT set in config file (MPFFILE)");
    cfg_close(slot);
    // 1 and 2: files missing.
    write_bytes(dir.file("t.cfg"), "MPFFILE nothere\nKELDPATH " + dir.file("db/") + "\n");
    slot = cfg_open(dir.file("t.cfg"));
    EXPECT_EQ(mpf_init(slot), 0);
    EXPECT_STREQ(dev_file_status_text(), "The Master Parts File (.MPF) was not found");
    EXPECT_EQ(mpf_state().mpf_path, "nothere.mpf");
    EXPECT_EQ(mpf_state().fxt_path, "nothere.fxt");
    EXPECT_EQ(mpf_load_part("P16R4"), DEV_NO_MPF);
    cfg_close(slot);
    write_bytes(dir.file("db/only.mpf"), mpf_bytes(parts));
    write_bytes(dir.file("t.cfg"), "MPFFILE only\nKELDPATH " + dir.file("db/") + "\n");
    slot = cfg_open(dir.file("t.cfg"));
    EXPECT_EQ(mpf_init(slot), 0);
    EXPECT_STREQ(dev_file_status_text(), "The Fitter Executable File (.FXT) was not found");
    cfg_close(slot);
    slot = -1;
    // 3, 4, 6 and 12 from bad files.
    struct Case {
        std::string mpf, fxt;
        int code, status;
    };
    std::string cut = mpf_bytes(parts).substr(0, 30);
    std::vector<Part> bad_pattern = {{1, 1, {"B", "*", "*", "*", "*", "*", "*"}, {"\\(P16"}}};
    std::string costly = "\\(P*\\)";
    for (int i = 0; i < 30; ++i)
        costly += ".*";
    std::vector<Part> costly_pattern = {{1, 1, {"C", "*", "*", "*", "*", "*", "*"}, {costly + "\\1X"}}};
    const Case cases[] = {
        {mpf_bytes(parts, 205), fxt_bytes(fxts), DEV_BAD_MPF, 4},
        {mpf_bytes(parts), fxt_bytes(fxts, 1), DEV_BAD_FXT, 5},
        {cut, fxt_bytes(fxts), DEV_READ_ERROR, 12},
        {mpf_bytes(bad_pattern), fxt_bytes(fxts), DEV_READ_ERROR, 12},
        {mpf_bytes(costly_pattern), fxt_bytes(fxts), DEV_READ_ERROR, 12},
        {mpf_bytes(parts), fxt_bytes(fxts).substr(0, 12), DEV_READ_ERROR, 12},
    };
    for (const Case &c : cases) {
        mpf_state() = PartsDb{};
        install(c.mpf, c.fxt, "MPFFILE " + dir.file("db/parts") + "\n");
        ASSERT_EQ(mpf_init(slot), 1);
        EXPECT_EQ(mpf_load_part("P16R4"), c.code);
        EXPECT_STREQ(mpf_chip_name("P16R4"), nullptr);
        EXPECT_EQ(dev_file_status(), c.status);
        cfg_close(slot);
        slot = -1;
    }
    // A record whose fitter record is missing.
    mpf_state() = PartsDb{};
    install(mpf_bytes(parts), fxt_bytes(fxts), "MPFFILE " + dir.file("db/parts") + "\n");
    ASSERT_EQ(mpf_init(slot), 1);
    EXPECT_LT(mpf_load_part("NOFXT"), 0);
    EXPECT_EQ(mpf_part_code("NOFXT"), -1);
    EXPECT_STREQ(dev_file_status_text(), "Error of unknown origin/severity");
    EXPECT_EQ(mpf_set_status(6), 0);
    EXPECT_STREQ(dev_file_status_text(), "The required fitter information is missing");
    EXPECT_EQ(mpf_set_status(11), 11);
    EXPECT_EQ(dev_file_status(), 12);
    EXPECT_EQ(mpf_set_status(-3), -3);
    EXPECT_EQ(mpf_set_status(7), 0);
    EXPECT_STREQ(dev_file_status_text(), "The version/device in .CHP file is incorrect");
    testing::internal::CaptureStdout();
    mpf_print_status();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "The version/device in .CHP file is incorrect\n");
    std::vector<std::string> names;
    EXPECT_EQ(mpf_list_parts(names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"P16R4", "GENERIC", "LATE", "NOFXT", "PARTS_XVERT"}));
}

// The parts database of the build answers for the parts of data/parts.
TEST_F(PartsDbTest, BuiltDatabase)
{
    slot = cfg_open(varnex_cfg());
    ASSERT_GE(slot, 0);
    ASSERT_EQ(mpf_init(slot), 1);
    EXPECT_STREQ(mpf_part_name("ref16"), "REF16");
    EXPECT_STREQ(mpf_chip_name("REF16"), "ref16");
    const FxtInfo *info = mpf_fxt_info("PLDFLOW");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(mpf_part_code("NO_SUCH_PART"), -1);
    EXPECT_EQ(dev_file_status(), 6);
    std::vector<std::string> names;
    EXPECT_EQ(mpf_list_parts(names), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "REF16"), names.end());
}

} // namespace
