// Tests that the device files the builders write are read back by the
// fitter and the assembler field for field: a description with a value of
// its own in every field of the chip part, through mkchip and the fitter's
// chip loader; every shipped description against its built chip file; and
// every shipped JEDEC defaults file's header and product rows against the
// words of its description.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "fitter/assembler.h"
#include "fitter/fitter.h"
#include "fitter/tests/fittables.h"
#include "support/config.h"
#include "support/partsdb.h"
#include "tests/kit/testkit.h"
#include "tools/devsrc.h"

namespace {

namespace fsys = std::filesystem;

// The scalar words of the device block by their names in a description,
// each with the field the fitter reads it into (the architecture code, a
// byte, apart).
const struct {
    const char *name;
    int16_t DeviceBlock::*field;
} scalar_fields[] = {
    {"clock_cells", &DeviceBlock::clock_cells},
    {"clock_pins", &DeviceBlock::clock_pins},
    {"macrocells", &DeviceBlock::macrocells},
    {"output_pins", &DeviceBlock::output_pins},
    {"clocks_from_outputs", &DeviceBlock::clocks_from_outputs},
    {"max_pterms", &DeviceBlock::max_pterms},
    {"highest_pin", &DeviceBlock::highest_pin},
    {"package_pins", &DeviceBlock::package_pins},
    {"setup_word", &DeviceBlock::setup_word},
    {"quadrants", &DeviceBlock::quadrants},
    {"quad_limit_a", &DeviceBlock::quad_limit_a},
    {"quad_limit_b", &DeviceBlock::quad_limit_b},
    {"report_columns", &DeviceBlock::report_columns},
    {"drawing", &DeviceBlock::drawing},
    {"grid_columns", &DeviceBlock::grid_columns},
    {"grid_rows", &DeviceBlock::grid_rows},
    {"input_ctl_pterms", &DeviceBlock::input_ctl_pterms},
    {"ctl_pterms", &DeviceBlock::ctl_pterms},
};

// The per-pin fields of a pin line, each with the table the fitter reads
// it into, and the value the description below gives pin p (the
// capability word, unsigned, apart).
const struct {
    const char *name;
    int16_t (DeviceBlock::*table)[DEV_PIN_ENTRIES];
    int (*value)(int p);
} pin_fields[] = {
    {"node", &DeviceBlock::node, [](int p) { return p == 0 ? 33 : p % 50; }},
    {"sop", &DeviceBlock::sop, [](int p) { return 300 + p; }},
    {"quad", &DeviceBlock::quadrant, [](int p) { return p % 6 - 1; }},
    {"group", &DeviceBlock::group, [](int p) { return p % 7; }},
    {"ctl", &DeviceBlock::ctl, [](int p) { return 500 + p; }},
};

int capability_of(int p)
{
    return 0x1000 | p;
}

// Values that the fitter's and the builder's checks of the device block
// take, each scalar its own.
const int arch = 4, macrocells = 50, highest_pin = 66, package_pins = 60, quadrants = 5;

int scalar_value(const std::string &name, size_t k)
{
    if (name == "macrocells")
        return macrocells;
    if (name == "highest_pin")
        return highest_pin;
    if (name == "package_pins")
        return package_pins;
    if (name == "quadrants")
        return quadrants;
    return 101 + int(k);
}

// A description with its own value in every field of the chip part.
std::string every_field_description()
{
    std::string d = "device devf\ntoggle_ff 1\narch " + std::to_string(arch) + "\n";
    for (size_t k = 0; k < std::size(scalar_fields); k++)
        d += std::string(scalar_fields[k].name) + " " +
             std::to_string(scalar_value(scalar_fields[k].name, k)) + "\n";
    d += "control_signals 61 62 63 64 65 66 67 68\ncontrol_polarity 0 1 2 0 1 2 0 1\nplace";
    for (int i = 0; i < DEV_PLACE_WORDS; i++)
        d += " " + std::to_string(901 + i);
    d += "\n";
    for (int p = 0; p <= highest_pin; p++) {
        d += "pin " + std::to_string(p) + (p % 2 ? " P" + std::to_string(p) : "");
        d += " cap=" + std::to_string(capability_of(p));
        for (const auto &f : pin_fields)
            d += std::string(" ") + f.name + "=" + std::to_string(f.value(p));
        d += "\n";
    }
    d += "alc 1 2 3 4\ncheck 1 0 1 0 1 0 1 0\ncheck 99\ncheck 3 23 32\ncheck 12 3 5\ncheck -1\n"
         "ioa 101 102 103 104\ndit 2 0 1\nmct 3 2 3\n";
    return d;
}

// The fitter's state, with chip files found in one folder.
class DeviceFiles : public FitTables {
protected:
    int slot = -1;

    void search(const std::string &folder)
    {
        slot = cfg_open(dir.write("t.cfg", "KELDPATH " + folder + "/\n"));
        ASSERT_GE(slot, 0);
        mpf_state() = PartsDb{};
        mpf_state().slot = slot;
        chp_state() = ChipReader{};
    }
    // The chip `chip` as the fitter loads it.
    void load(const std::string &chip)
    {
        chp_state() = ChipReader{};
        fs.dev = DeviceState{};
        load_chip(fs, chip);
    }
    // Calls fn for each shipped description, read by the builders' reader,
    // with its built chip file loaded by the fitter.
    void each_shipped_device(const std::function<void(const fsys::path &dev, const DeviceSource &)> &fn)
    {
        search(share_dir());
        for (const auto &folder : fsys::directory_iterator(source_path("data/devices"))) {
            DeviceSource src;
            fsys::path dev = folder.path() / (folder.path().filename().string() + ".dev");
            ASSERT_TRUE(read_device_source(dev.string(), src)) << dev;
            load(src.device);
            fn(dev, src);
        }
    }
    void TearDown() override
    {
        if (slot >= 0)
            cfg_close(slot);
        mpf_state() = PartsDb{};
        chp_state() = ChipReader{};
        FitTables::TearDown();
    }
};

std::vector<long> words_of(const std::vector<int16_t> &w)
{
    return std::vector<long>(w.begin(), w.end());
}

// The pin-permission tables and the check list of a loaded chip against
// its description.
void expect_lists(FitterState &fs, const DeviceSource &src)
{
    PinTables t;
    load_pin_tables(fs, fs.dev.chip, t);
    EXPECT_EQ(words_of(t.dit), src.dit) << src.device;
    EXPECT_EQ(words_of(t.mct), src.mct) << src.device;
    EXPECT_EQ(words_of(t.ioa), src.ioa) << src.device;
    EXPECT_EQ(words_of(fs.dev.alc_map), src.alc_map) << src.device;
    std::vector<int16_t> list;
    ASSERT_TRUE(chp_read_checklist(fs.dev.chip, list)) << src.device;
    EXPECT_EQ(list, src.checklist) << src.device;
    ASSERT_EQ(fs.dev.pin_map.size(), src.pin_map.size()) << src.device;
    for (size_t i = 0; i < src.pin_map.size(); i++) {
        EXPECT_EQ(fs.dev.pin_map[i].name, src.pin_map[i].name) << src.device;
        EXPECT_EQ(fs.dev.pin_map[i].pin, src.pin_map[i].pin) << src.device;
    }
    EXPECT_EQ(fs.dev.counts.device_word, long(src.pin_map.size())) << src.device;
    int toggle = -1;
    ASSERT_TRUE(chp_has_toggle_ff(fs.dev.chip, toggle));
    EXPECT_EQ(toggle, src.toggle_ff) << src.device;
}

TEST_F(DeviceFiles, EveryFieldOfTheChipPartReadsBack)
{
    std::string dev = dir.write("devf/devf.dev", every_field_description());
    dir.mkdir("chips");
    RunResult r = run_program(builder_path("mkchip"), {dev, dir.file("chips/devf.chp")}, {.split_err = true});
    ASSERT_EQ(r.status, 0) << r.err;
    DeviceSource src;
    ASSERT_TRUE(read_device_source(dev, src));
    search(dir.file("chips"));
    load("devf");
    const DeviceBlock &b = fs.dev.block;
    EXPECT_EQ(b.arch, arch);
    for (size_t k = 0; k < std::size(scalar_fields); k++)
        EXPECT_EQ(b.*scalar_fields[k].field, scalar_value(scalar_fields[k].name, k)) << scalar_fields[k].name;
    for (int k = 0; k < DEV_CONTROL_WORDS; k++) {
        EXPECT_EQ(b.control_signals[k], 61 + k) << "control_signals " << k;
        EXPECT_EQ(b.control_polarity[k], k % 3) << "control_polarity " << k;
    }
    for (int i = 0; i < DEV_PLACE_WORDS; i++)
        EXPECT_EQ(b.place[i], 901 + i) << "place " << i;
    for (int p = 0; p <= DEV_MAX_PIN; p++) {
        bool given = p <= highest_pin;
        EXPECT_EQ(b.capability[p], given ? capability_of(p) : 0) << "cap of pin " << p;
        for (const auto &f : pin_fields)
            EXPECT_EQ((b.*f.table)[p], given                               ? f.value(p)
                                       : f.table == &DeviceBlock::quadrant ? -1
                                                                           : 0)
                << f.name << " of pin " << p;
    }
    ASSERT_EQ(src.pin_map.size(), size_t(highest_pin / 2));
    expect_lists(fs, src);
}

// Each shipped description, read by the builders' reader, and its built chip
// file, read by the fitter, hold the same device.
TEST_F(DeviceFiles, ShippedChipFilesHoldTheirDescriptions)
{
    int devices = 0;
    each_shipped_device([&](const fsys::path &, const DeviceSource &src) {
        std::vector<uint8_t> bytes;
        for (long w : src.block) {
            bytes.push_back(uint8_t(w & 0xFF));
            bytes.push_back(uint8_t((w >> 8) & 0xFF));
        }
        DeviceBlock described;
        ASSERT_TRUE(decode_device_block(bytes, described));
        EXPECT_TRUE(fs.dev.block == described) << src.device;
        expect_lists(fs, src);
        devices++;
    });
    EXPECT_GE(devices, 20);
}

// The lines of a description's section "jedec NAME": with "from OTHER",
// OTHER's lines but its fuse count and default runs, then its own.
std::vector<SrcLine> jedec_lines(const DeviceSource &src, const DevSection &s)
{
    std::vector<SrcLine> lines;
    for (const DevSection &o : src.sections)
        if (s.head.words.size() == 4 && o.head.words == std::vector<std::string>{"jedec", s.head.words[3]})
            for (const SrcLine &l : o.lines)
                if (l.words[0] != "fuses" && l.words[0] != "run")
                    lines.push_back(l);
    lines.insert(lines.end(), s.lines.begin(), s.lines.end());
    return lines;
}

// The value of "KEY VALUE" among the lines, `none` when there is none.
long key_value(const std::vector<SrcLine> &lines, const std::string &key, long none)
{
    long v = none;
    for (const SrcLine &l : lines)
        if (l.words[0] == key && l.words.size() == 2)
            parse_number(l.words[1], 0, 65535, v);
    return v;
}

// The macrocell lines' product rows: {macrocell, first fuse, rows, oe fuse}.
struct RowsOf {
    long m = 0, first = 0, count = 0, oe = -1;
    bool steered = false;
};

std::vector<RowsOf> macrocell_rows(const std::vector<SrcLine> &lines)
{
    std::vector<RowsOf> rows;
    for (const SrcLine &l : lines) {
        if (l.words[0] != "macrocell")
            continue;
        RowsOf r;
        parse_number(l.words[1], 1, 99, r.m);
        for (const std::string &w : l.words) {
            if (w.rfind("terms=", 0) == 0) {
                size_t comma = w.find(',');
                parse_number(w.substr(6, comma - 6), 0, 65535, r.first);
                parse_number(w.substr(comma + 1), 0, 99, r.count);
            } else if (w.rfind("oe=", 0) == 0) {
                parse_number(w.substr(3), 0, 65535, r.oe);
            }
            r.steered = r.steered || w.rfind("steer=", 0) == 0;
        }
        rows.push_back(r);
    }
    return rows;
}

// The names of the jedec sections that the description's own file opens
// (a package's description holds its die's sections too, which the die's
// file builds).
std::set<std::string> own_jedec_sections(const std::string &path)
{
    SrcFile file;
    BuildErrors errs;
    std::set<std::string> names;
    if (read_src_file(path, file, errs))
        for (const SrcLine &l : file.lines)
            if (l.words[0] == "jedec" && l.words.size() >= 2)
                names.insert(l.words[1]);
    return names;
}

bool has_line(const std::vector<SrcLine> &lines, const std::string &key)
{
    for (const SrcLine &l : lines)
        if (l.words[0] == key)
            return true;
    return false;
}

// Each shipped JEDEC defaults file, read by the assembler, holds the header
// words its description gives and the macrocells' product rows at their
// fuses.
TEST_F(DeviceFiles, ShippedDefaultsFilesHoldTheirDescriptions)
{
    int files = 0;
    each_shipped_device([&](const fsys::path &dev, const DeviceSource &src) {
        std::set<std::string> own = own_jedec_sections(dev.string());
        for (const DevSection &s : src.sections) {
            if (s.head.words[0] != "jedec" || !own.count(s.head.words[1]))
                continue;
            std::string name = s.head.words[1];
            std::vector<SrcLine> lines = jedec_lines(src, s);
            AsmState as;
            int status = -1;
            ASSERT_EQ(read_jedec_defaults(as, share_file(name + ".jaf"), status), 1) << name << " " << status;
            const uint16_t *h = as.jaf.h;
            std::vector<RowsOf> rows = macrocell_rows(lines);
            bool steered = !rows.empty() && rows[0].steered;
            EXPECT_EQ(h[JAF_ID], JAF_ID_WORD) << name;
            EXPECT_EQ(h[JAF_REVISION], JAF_REVISION_WORD) << name;
            EXPECT_EQ(h[JAF_LINE], key_value(lines, "line", -1)) << name;
            EXPECT_EQ(h[JAF_FUSES], key_value(lines, "fuses", -1)) << name;
            EXPECT_EQ(h[JAF_TURBO], key_value(lines, "turbo", 0)) << name;
            EXPECT_EQ(h[JAF_PINS], fs.dev.block.highest_pin) << name;
            EXPECT_EQ(h[JAF_INPUT_PINS], fs.dev.block.highest_pin) << name;
            EXPECT_EQ(h[JAF_MACROCELLS], fs.dev.block.macrocells) << name;
            EXPECT_EQ(h[JAF_CONTROL_ROWS], JAF_CONTROL_KINDS) << name;
            EXPECT_EQ(h[JAF_CLOCK_IN_OE], has_line(lines, "clockrow") ? 1 : 0) << name;
            EXPECT_EQ(h[JAF_STEERING], steered ? 2 : 0) << name;
            long runs = 0;
            for (const SrcLine &l : lines)
                runs += l.words[0] == "run";
            EXPECT_EQ(h[JAF_RUNS], runs) << name;
            bool oe_row = has_line(lines, "termrow");
            for (const RowsOf &r : rows) {
                if (steered)
                    continue;
                for (long k = 1; k <= r.count; k++)
                    EXPECT_EQ(uint16_t(as.jaf.product_rows.at(int(r.m), int(k)).b),
                              r.first + (k - 1) * h[JAF_LINE])
                        << name << " macrocell " << r.m << " row " << k;
                if (oe_row) {
                    EXPECT_EQ(uint16_t(as.jaf.product_rows.at(int(r.m), int(r.count + 1)).b), r.oe)
                        << name << " macrocell " << r.m << " enable row";
                }
            }
            files++;
        }
    });
    EXPECT_GE(files, 19);
}

} // namespace
