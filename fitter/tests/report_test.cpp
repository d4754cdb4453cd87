// Tests of the fit report's pieces on fitter states built in the test: the
// pin list of a four-pin device and of a pin-grid device, the percentages,
// the page headers, signals on several pins, the control columns of the
// cell tables and the columns of the interconnect map.
#include <gtest/gtest.h>

#include <set>

#include "fitter/fitrpt.h"
#include "fitter/fitter.h"
#include "fitter/icmap.h"
#include "fitter/pinlist.h"
#include "fitter/pinout.h"
#include "support/msgdb.h"
#include "tests/kit/testkit.h"

namespace {

class ReportPieces : public ::testing::Test {
protected:
    ScratchDir dir{"fitrpt"};
    FitterState fs;
    std::string out_path = dir.file("out.txt");

    void SetUp() override
    {
        msgchan_reset();
        ASSERT_EQ(open_msgdb(share_file("varnex.msg")), 0);
        ASSERT_TRUE(open_msgchannel(CH_AUX1, out_path.c_str(), "w+"));
        fs.vector = fs.report_vector = CH_AUX1;
        fs.nets.assign(3, NetRecord{});
        fs.nets[1].name = "Vcc";
        fs.nets[1].kind = KIND_VCC;
        fs.nets[2].name = "GND";
        fs.nets[2].kind = KIND_GND;
        fs.N = 2;
        fs.ptab.assign(64, 0);
        static const int16_t head[PTAB_FIXED] = {-1, 1, 0, 1, 0, 2, 0, 5, 0};
        std::copy(head, head + PTAB_FIXED, fs.ptab.begin());
        fs.ptab_length = PTAB_FIXED;
    }
    void TearDown() override
    {
        msgchan_reset();
        close_msgdb();
    }

    // A device of `pins` package pins with these capability words.
    void device(const std::vector<uint16_t> &caps)
    {
        DeviceBlock &b = fs.dev.block;
        b.package_pins = b.highest_pin = static_cast<int16_t>(caps.size());
        for (size_t p = 0; p < caps.size(); ++p) {
            b.capability[p + 1] = caps[p];
            fs.dev.work_cap[p + 1] = caps[p];
        }
        fs.pin_cell.assign(caps.size() + 1, 0);
    }
    // A net and its cell; returns its number.
    int net(const char *name, int kind, int pin)
    {
        NetRecord n;
        n.name = name;
        n.kind = static_cast<int16_t>(kind);
        n.pin = static_cast<int16_t>(pin);
        fs.nets.push_back(n);
        fs.N = static_cast<int>(fs.nets.size()) - 1;
        fs.cells.resize(static_cast<size_t>(fs.N) + 1);
        PinCell &c = fs.cells[static_cast<size_t>(fs.N)];
        c.name = name;
        c.pin = static_cast<int16_t>(pin);
        c.flags = cell_kind(kind).flags;
        c.input = (c.flags & 0x84) ? 1 : 0;
        c.buried = (c.flags & 0x86) ? 0 : 1;
        if (pin > 0 && pin < static_cast<int>(fs.pin_cell.size()))
            fs.pin_cell[static_cast<size_t>(pin)] = static_cast<int16_t>(fs.N);
        return fs.N;
    }
    // A one-literal sum of net `lit`; returns its index.
    int literal_sum(int lit)
    {
        int at = fs.ptab_length;
        fs.ptab[static_cast<size_t>(at)] = static_cast<int16_t>(at + 2);
        fs.ptab[static_cast<size_t>(at + 1)] = 0;
        fs.ptab[static_cast<size_t>(at + 2)] = static_cast<int16_t>(lit);
        fs.ptab[static_cast<size_t>(at + 3)] = 0;
        fs.ptab_length = at + 4;
        return at;
    }
    std::string output()
    {
        close_msgchannel(CH_AUX1);
        return slurp(out_path);
    }
};

// The four-pin device: CLK on the clock pin 1, an output pin 2 and the
// ground pin 3 without signal, a buried cell on pin 4.
TEST_F(ReportPieces, PinListOfTheFourPinDevice)
{
    device(
        {CAP_CLOCK | CAP_INPUT | CAP_PAD | CAP_INPATH, CAP_MACROCELL | CAP_OUTPUT, CAP_GND, CAP_MACROCELL});
    net("CLK", KIND_INP, 1);
    net("B", KIND_NOCF, 4);
    EXPECT_EQ(fs.rules.pin_list_word, 0);
    EXPECT_EQ(fs.rules.preload_count, 1);
    write_pin_list(fs, CH_AUX1);
    EXPECT_EQ(output(), "0 \n4 \n1 \n@C CLK\n@NCO\nGND\n@NCO\n");
}

// The supply nets on the supply pins are written as the pins' kind, and a
// position whose number names no pin is pin 0's line.
TEST_F(ReportPieces, PinListOfSuppliesAndUnnamedPositions)
{
    device({CAP_VCC, CAP_GND, CAP_INPUT | CAP_PAD});
    fs.pin_cell[1] = NET_VCC;
    fs.pin_cell[2] = NET_GND;
    fs.dev.counts.device_word = 2;
    fs.dev.pin_map = {{"1", 1}, {"2", 2}};
    fs.rules.pin_list_word = 44;
    fs.rules.preload_count = 0;
    write_pin_list(fs, CH_AUX1);
    EXPECT_EQ(output(), "44 \n3 \n0 \nVCC\nGND\n@NCI\n");
}

// A pin-grid device names its pins by grid places: its pin list follows
// the pin numbers, so every signal is on its own line.
TEST_F(ReportPieces, PinListOfAPinGridDevice)
{
    device({CAP_CLOCK | CAP_INPUT | CAP_PAD, CAP_INPUT | CAP_PAD, CAP_GND,
            CAP_MACROCELL | CAP_OUTPUT | CAP_PAD});
    fs.dev.block.drawing = DRAW_PIN_GRID;
    fs.dev.counts.device_word = 4;
    fs.dev.pin_map = {{"A1", 1}, {"A2", 2}, {"B1", 3}, {"B2", 4}};
    net("CLK", KIND_INP, 1);
    net("X", KIND_INP, 2);
    net("Y", cell_kind_of("CONF"), 4);
    write_pin_list(fs, CH_AUX1);
    EXPECT_EQ(output(), "0 \n4 \n1 \n@C CLK\nX\nGND\nY\n");
    EXPECT_EQ(pin_list_pin(fs, 5), 0);
}

TEST_F(ReportPieces, PercentagesInThirtyTwoBits)
{
    struct Case {
        long part, whole;
        int percent;
    };
    const Case cases[] = {
        {0, 5, 0},   {5, 0, 0},      {1, 3, 33},         {2, 3, 66},
        {8, 35, 22}, {384, 750, 51}, {30000, 60000, 50}, {3750, 3750, 100},
    };
    for (const Case &c : cases)
        EXPECT_EQ(report_percent(c.part, c.whole), c.percent) << c.part << "/" << c.whole;
}

// The right text ends in column 79 (counted from 1); one blank at least.
TEST_F(ReportPieces, HeaderLinesEndInColumnSeventyNine)
{
    write_header_line(CH_AUX1, "\f", "design.rpt");
    write_header_line(CH_AUX1, "Title", std::string(78, 'p'));
    std::string text = output();
    EXPECT_EQ(text, "\f" + std::string(68, ' ') + "design.rpt\n" + "Title " + std::string(78, 'p') + "\n");
}

TEST_F(ReportPieces, SignalsOnSeveralPins)
{
    device(std::vector<uint16_t>(6, CAP_INPUT | CAP_PAD));
    int a = net("A", KIND_INP, 1);
    int b = net("B", KIND_INP, 3);
    fs.pin_cell[2] = static_cast<int16_t>(a);
    fs.pin_cell[4] = static_cast<int16_t>(b);
    fs.pin_cell[6] = static_cast<int16_t>(b);
    write_multi_pin_signals(fs, CH_AUX1);
    EXPECT_EQ(output(), "Signal B is on pins 3, 4 and 6.\n"
                        "Signal A is on pins 1 and 2.\n");
}

// The Sync Clock column names a cell's clock signal, and "-" for a cell
// clocked by a product term.
TEST_F(ReportPieces, AsynchronousClockShowsNoSyncClock)
{
    device({CAP_CLOCK | CAP_INPUT | CAP_PAD, CAP_MACROCELL | CAP_OUTPUT, CAP_MACROCELL | CAP_OUTPUT});
    fs.dev.block.report_columns = 0x01;
    int clk = net("CLK", KIND_INP, 1);
    int q = net("Q", cell_kind_of("RORF"), 2);
    int r = net("R", cell_kind_of("RORFA"), 3);
    fs.nets[static_cast<size_t>(q)].equation[SLOT_CLOCK] = static_cast<int16_t>(literal_sum(clk));
    fs.nets[static_cast<size_t>(r)].equation[SLOT_CLOCK] = static_cast<int16_t>(literal_sum(clk));
    write_cell_table(fs, CH_AUX1, MSG_RPT_OUTPUTS, 0, 0);
    std::string text = output();
    EXPECT_NE(text.find(" | Sync Clock\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" | CLK       \n"), std::string::npos) << text;
    EXPECT_NE(text.find(" |     -     \n"), std::string::npos) << text;
}

// Asynchronously stored inputs take spare columns above the macrocells,
// cells without a macrocell spare columns above the highest pin; where the
// two runs meet, every net still gets a column of its own.
TEST_F(ReportPieces, SpareMapColumnsNeverShareAColumn)
{
    device({CAP_INPUT | CAP_PAD, CAP_INPUT | CAP_PAD, CAP_INPUT | CAP_PAD,
            CAP_MACROCELL | CAP_OUTPUT | CAP_PAD});
    fs.dev.block.macrocells = 2;
    fs.dev.block.node[4] = 1;
    int rinpa = cell_kind_of("RINPA");
    net("A", rinpa, 1);
    net("B", rinpa, 2);
    net("C", rinpa, 3);
    net("D", cell_kind_of("NORF"), 0);
    int e = net("E", cell_kind_of("CONF"), 4);
    fs.cells[static_cast<size_t>(e)].macrocell = 1;
    for (int i = NET_FIRST; i <= fs.N; ++i)
        fs.cells[static_cast<size_t>(i)].placed = CAP_PAD;
    fs.cld.nets = fs.N;
    fs.cld.cell.assign(static_cast<size_t>(fs.N + 1) * (fs.N + 1), 0);
    wrtrdfmap(fs, "t.rpt");
    std::string text = output();
    // The footer spells each column's net name downward in the ten lines
    // before the closing empty line and the legend; its first line holds
    // the first letters.
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = std::min(text.find('\n', pos), text.size());
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    ASSERT_GE(lines.size(), 12u) << text;
    std::string first_line = lines[lines.size() - 12];
    ASSERT_GE(first_line.size(), 23u) << text;
    std::multiset<char> names;
    for (char ch : first_line.substr(23))
        if (ch != ' ')
            names.insert(ch);
    EXPECT_EQ(names, (std::multiset<char>{'A', 'B', 'C', 'D', 'E'})) << text;
    // Columns: E's macrocell M01, the inputs by their pins 1 to 3, and D
    // above the highest pin as M??.
    EXPECT_NE(text.find("\n" + std::string(23, ' ') + "0       ? \n" + std::string(23, ' ') + "1 1 2 3 ? \n"),
              std::string::npos)
        << text;
}

// The labels of taken, supply and free pins.
TEST_F(ReportPieces, PinLabels)
{
    const uint16_t io = CAP_MACROCELL | CAP_OUTPUT | CAP_INPUT | CAP_PAD | CAP_INPATH;
    device({CAP_VCC, CAP_GND, CAP_NC, CAP_CLOCK | CAP_INPUT | CAP_PAD, io,
            CAP_MACROCELL | CAP_OUTPUT | CAP_PAD, io, io});
    int y = net("Y", cell_kind_of("CONF"), 7);
    fs.nets[static_cast<size_t>(y)].equation[SLOT_OE] = EQ_TRUE;
    fs.dev.work_cap[7] &= static_cast<uint16_t>(~CAP_PAD);
    fs.dev.work_cap[8] &= static_cast<uint16_t>(~CAP_PAD); // taken, but no cell
    const char *want[] = {"", "Vcc", "GND", "N.C.", "Gnd", "Gnd", "RESERVED", "Y", "???"};
    for (int p = 1; p <= 8; ++p)
        EXPECT_EQ(pin_label(fs, p, 0), want[p]) << "pin " << p;
    EXPECT_EQ(pin_drives_output(fs, 7), 1);
    EXPECT_EQ(pin_drives_output(fs, 5), 0);
    output();
}

// The four-sided drawing: a quarter of the pins on each side, the top
// running down to pin 1 and round to the last pin, spacer lines up to 44
// pins and none above.
TEST_F(ReportPieces, FourSidedPackages)
{
    struct Case {
        int pins;
        const char *top, *bottom, *first_row, *last_row;
        bool spacers;
    };
    const Case cases[] = {
        {44, "  6  5  4  3  2  1 44 43 42 41 40", " 18 19 20 21 22 23 24 25 26 27 28", "|  7", "| 17", true},
        {68, "  9  8  7  6  5  4  3  2  1 68 67 66 65 64 63 62 61", " 27 28 29", "| 10", "| 26", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pins);
        device(std::vector<uint16_t>(static_cast<size_t>(c.pins), CAP_INPUT | CAP_PAD | CAP_INPATH));
        fs.part = "FOURSIDED";
        fs.dev.block.drawing = 1;
        std::string path = dir.file("d" + std::to_string(c.pins));
        ASSERT_TRUE(open_msgchannel(CH_AUX2, path.c_str(), "w+"));
        fs.report_vector = CH_AUX2;
        write_pinout(fs, 1);
        close_msgchannel(CH_AUX2);
        std::string text = slurp(path);
        EXPECT_NE(text.find(c.top), std::string::npos) << text;
        EXPECT_NE(text.find(c.bottom), std::string::npos) << text;
        EXPECT_NE(text.find(c.first_row), std::string::npos) << text;
        EXPECT_NE(text.find(c.last_row), std::string::npos) << text;
        EXPECT_EQ(text.find("|" + std::string(static_cast<size_t>(3 * c.pins / 4 + 5), ' ') + "|\n") !=
                      std::string::npos,
                  c.spacers)
            << text;
        EXPECT_NE(text.find("FOURSIDED"), std::string::npos) << text;
    }
    output();
}

} // namespace
