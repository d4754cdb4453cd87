// Tests of the pin rules that placement and the rule check share, on the
// fixture's device made into a PAL16R4: which kinds each pin may carry (the
// permission tables), free placement on them (registers on register pins,
// the clock on the clock pin, the registers' enable on the enable pin), the
// enable of an output whose pin has no control term, and the pin feedback
// of a cell that feeds another quadrant.
#include <gtest/gtest.h>

#include "fitter/fitter.h"
#include "fitter/placepin.h"
#include "fitter/rescheck.h"
#include "fitter/tests/fittables.h"

namespace {

// The fixture's device as a PAL16R4: the clock on pin 1, the registers'
// enable on pin 11 (no input of the array), registers without a control
// term on 14-17 and combinatorial I/O pins 12, 13, 18, 19.
void pal16r4(FitterState &fs)
{
    DeviceBlock &b = fs.dev.block;
    b.capability[11] = 0x844E;
    for (int p = 14; p <= 17; ++p) {
        b.capability[p] = 0x000B;
        b.ctl[p] = 0;
    }
    for (int p = 0; p <= 20; ++p)
        fs.dev.work_cap[p] = b.capability[p];
    // INP 1, CKR 13 on the clock pin; INP on the inputs; CONF, COCF, COIF
    // and INP on the I/O pins; RONF, RORF on the register pins.
    PinTables &t = fs.dev.kinds;
    t.highest_pin = 20;
    t.ioa = {1, 13, 1, 100, 101, 103, 1, 110, 112, 3, 4};
    t.dit = {1, 0, 1};
    for (int p : {2, 3, 4, 5, 6, 7, 8, 9, 11})
        t.dit.insert(t.dit.end(), {static_cast<int16_t>(p), 2, 2});
    for (int p : {12, 13, 18, 19})
        t.dit.insert(t.dit.end(), {static_cast<int16_t>(p), 3, 6});
    for (int p = 14; p <= 17; ++p)
        t.dit.insert(t.dit.end(), {static_cast<int16_t>(p), 7, 8});
    t.mct = t.dit;
}

TEST_F(FitTables, PinsCarryTheKindsTheirRunsAllow)
{
    pal16r4(fs);
    struct {
        int pin;
        const char *kind;
        bool carries;
    } cases[] = {{14, "RORF", true}, {14, "COCF", false}, {14, "INP", false}, {12, "RORF", false},
                 {12, "COCF", true},  {12, "INP", true},   {2, "INP", true},   {2, "CONF", false},
                 {1, "CKR", true},    {20, "VCC", true}};
    for (const auto &c : cases)
        EXPECT_EQ(pin_carries(fs, c.pin, cell_kind_of(c.kind)), c.carries) << c.kind << " on pin " << c.pin;
    fs.dev.kinds = PinTables{};
    EXPECT_TRUE(pin_carries(fs, 14, cell_kind_of("COCF"))) << "a device without tables restricts nothing";
}

// With no pin assigned, every cell lands on a pin of its kind: the fed-back
// registers on the register pins (which have no input path), the
// combinatorial outputs on the I/O pins, the clock on pin 1 and the
// registers' enable on pin 11, which no other input takes.
TEST_F(FitTables, FreePlacementGivesEveryCellAPinOfItsKind)
{
    pal16r4(fs);
    int clk = net("CLK", "INP"), oe = net("OE", "INP"), a = net("A", "INP"), b = net("B", "INP");
    int q[4], y[4];
    for (int k = 0; k < 4; ++k) {
        q[k] = net(("Q" + std::to_string(k)).c_str(), "RORF");
        set(q[k], SLOT_SOP, sum({{a, -b}}));
        set(q[k], SLOT_CLOCK, sum({{clk}}), "CLK");
        set(q[k], SLOT_OE, sum({{-oe}}), "OE");
        y[k] = net(("Y" + std::to_string(k)).c_str(), "COCF");
        set(y[k], SLOT_SOP, sum({{q[k], a}}));
        set(y[k], SLOT_OE, EQ_TRUE, "VCC");
    }
    cells(1);
    ASSERT_EQ(place_arch04(fs, 0), 1) << log();
    for (int k = 0; k < 4; ++k) {
        int rp = fs.cells[static_cast<size_t>(q[k])].pin, cp = fs.cells[static_cast<size_t>(y[k])].pin;
        EXPECT_TRUE(rp >= 14 && rp <= 17) << "register Q" << k << " on pin " << rp;
        EXPECT_TRUE(cp == 12 || cp == 13 || cp == 18 || cp == 19) << "output Y" << k << " on pin " << cp;
    }
    EXPECT_EQ(fs.cells[static_cast<size_t>(clk)].pin, 1);
    EXPECT_EQ(fs.cells[static_cast<size_t>(oe)].pin, 11);
    for (int n : {a, b}) {
        int p = fs.cells[static_cast<size_t>(n)].pin;
        EXPECT_TRUE(p >= 2 && p <= 9) << "input on pin " << p;
    }
}

// The enable of an output whose pin has no control term: only the
// complement of the enable pin's input (the pin held low) is the part's
// function; before placement the input may still be without a pin, after
// it must be on the enable pin.
TEST_F(FitTables, AnOutputWithoutControlTermsTakesTheEnablePinLow)
{
    pal16r4(fs);
    struct {
        const char *what;
        int oe_pin;    // the enable input's pin (0: none yet)
        int form;      // 0 -OE, 1 complemented OE, 2 OE, 3 TRUE, 4 FALSE, 5 -A, 6 -OE * A
        bool fitted;
        bool ok;
    } cases[] = {
        {"/OE on pin 11", 11, 0, true, true},
        {"the complemented sum of OE", 11, 1, true, true},
        {"/OE without a pin yet", 0, 0, false, true},
        {"/OE left without a pin by placement", 0, 0, true, false},
        {"/OE on pin 2", 2, 0, false, false},
        {"OE: enabled while the pin is high", 11, 2, false, false},
        {"always enabled", 11, 3, false, false},
        {"never enabled", 11, 4, false, false},
        {"another input", 11, 5, false, false},
        {"a product term", 11, 6, false, false},
    };
    for (const auto &c : cases) {
        SetUp();
        pal16r4(fs);
        int oe = net("OE", "INP", c.oe_pin), a = net("A", "INP", 2);
        int r = net("R", "RORF", 14);
        set(r, SLOT_SOP, sum({{a}}));
        int forms[] = {sum({{-oe}}), -sum({{oe}}), sum({{oe}}), EQ_TRUE, EQ_FALSE, sum({{-a}}), sum({{-oe, a}})};
        set(r, SLOT_OE, forms[c.form]);
        cells();
        if (c.fitted) {
            fs.cells[static_cast<size_t>(r)].pin = 14;
            fs.cells[static_cast<size_t>(oe)].pin = static_cast<int16_t>(c.oe_pin);
        }
        EXPECT_EQ(check_pin_enables(fs, c.fitted), c.ok ? 1 : 0) << c.what << "\n" << log();
        if (!c.ok) {
            EXPECT_NE(log().find("E411-FERROD:  Registered Output R: the REF16 enables it only while pin 11 is low"),
                      std::string::npos)
                << c.what << "\n" << log();
        }
        TearDown();
    }
    SetUp();
    pal16r4(fs);
    int r = net("R", "RORF");
    set(r, SLOT_OE, EQ_TRUE);
    cells(1);
    EXPECT_EQ(check_pin_enables(fs, false), 0) << "a register without a pin: every register pin lacks the term";
    TearDown();
    SetUp();
    pal16r4(fs);
    int y = net("Y", "COCF");
    set(y, SLOT_OE, sum({{-net("E", "INP", 3)}}));
    cells(1);
    EXPECT_EQ(check_pin_enables(fs, false), 1) << "an I/O output keeps its own enable\n" << log();
    // A device without an enable pin: such an output is always enabled.
    for (bool always : {true, false}) {
        TearDown();
        SetUp();
        pal16r4(fs);
        fs.dev.block.capability[11] = 0x044E;
        int q = net("Q", "RORF", 15);
        set(q, SLOT_OE, always ? EQ_TRUE : sum({{-net("E", "INP", 3)}}));
        cells();
        EXPECT_EQ(check_pin_enables(fs, false), always ? 1 : 0) << log();
        EXPECT_EQ(log().find("E412-FERROD:  Registered Output Q: the REF16 keeps it always enabled") !=
                      std::string::npos,
                  !always)
            << log();
    }
}

// A cell that feeds another quadrant reaches it through its pin when the
// check list names the kinds and the output is always enabled; an output
// with an enable of its own cannot, and the resource check refuses it,
// naming it as the cell that feeds the other.
TEST_F(FitTables, ACellFeedsAnotherQuadrantThroughItsPin)
{
    struct {
        int kind_list;
        int oe; // 0 none, 1 TRUE, 2 an enable term
        bool by_pin;
    } cases[] = {{1, 0, true}, {1, 1, true}, {1, 2, false}, {0, 0, false}};
    for (const auto &c : cases) {
        SetUp();
        DeviceBlock &b = fs.dev.block;
        for (int p = 12; p <= 19; ++p)
            b.quadrant[p] = b.group[p] = static_cast<int16_t>(p < 16 ? 1 : 2);
        fs.config.maxitab = fs.config.maxotab = 3000;
        fs.rules.kind_list = static_cast<uint8_t>(c.kind_list);
        int a = net("A", "INP", 2);
        int b0 = net("B0", "RORF", 12), e0 = net("E0", "CONF", 16);
        set(b0, SLOT_SOP, sum({{a}}));
        set(e0, SLOT_SOP, sum({{b0}}));
        set(e0, SLOT_OE, EQ_TRUE);
        if (c.oe)
            set(b0, SLOT_OE, c.oe == 1 ? EQ_TRUE : sum({{a}}), c.oe == 1 ? "VCC" : "A");
        cells();
        for (int n : {a, b0, e0}) {
            PinCell &cell = fs.cells[static_cast<size_t>(n)];
            cell.pin = fs.nets[static_cast<size_t>(n)].pin;
            fs.pin_cell[static_cast<size_t>(cell.pin)] = static_cast<int16_t>(n);
        }
        fs.cells[static_cast<size_t>(b0)].global = 1;
        EXPECT_EQ(feeds_back_by_pin(fs, b0), c.by_pin) << c.kind_list << " " << c.oe;
        resource_check_fitted(fs, CH_LOG, 0);
        bool refused = log().find("signal B0 on pin 12 feeds E0 in another input group") != std::string::npos;
        EXPECT_EQ(refused, !c.by_pin) << c.kind_list << " " << c.oe << "\n" << log();
        pin_feedback_variants(fs, 0);
        EXPECT_STREQ(cell_kind(fs.nets[static_cast<size_t>(b0)].kind).name, c.by_pin ? "ROIF" : "RORF");
        TearDown();
    }
}

} // namespace
