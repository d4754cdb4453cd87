// Tests of the placement of architectures 2 and 3 and of the kind
// conversions on tables built in the test: which kinds become asynchronous
// (also through the latch-enable path), a constant-false output enable
// under the OE/clock rule, a control-term limit of 0, the allocator's
// failure reasons, the quadrant steps (inputs made global, the quadrant
// count, the quadrant test's count of places, the swap improvement) and the
// architecture-3 helpers.
#include <gtest/gtest.h>

#include "fitter/doalloc.h"
#include "fitter/fitter.h"
#include "fitter/placepin.h"
#include "fitter/rescheck.h"
#include "fitter/tests/fittables.h"

namespace {

// The quadrant-device shape on the fixture's device: quadrants 1 and 2, each
// pin of 12..19 a macrocell pin of quadrant 1 (12-15) or 2 (16-19).
void quadrant_device(FitterState &fs)
{
    DeviceBlock &b = fs.dev.block;
    b.arch = 2;
    b.quadrants = 2;
    b.quad_limit_a = 16;
    b.quad_limit_b = 12;
    for (int p = 12; p <= 19; ++p)
        b.quadrant[p] = b.group[p] = static_cast<int16_t>(p < 16 ? 1 : 2);
    fs.config.maxitab = fs.config.maxotab = 3000;
    fs.arch = 2;
}

bool logged(const std::string &log, const char *text)
{
    return log.find(text) != std::string::npos;
}

// The variant of a kind with a product-term clock: the kind whose name has
// "A" in front of a closing "D", or at the end.
std::string async_name(const std::string &name)
{
    if (name.size() > 2 && name.back() == 'D' && name.substr(0, 2) != "CK")
        return name.substr(0, name.size() - 1) + "AD";
    return name + "A";
}

TEST_F(FitTables, OnlyTheAsynchronousVariantIsTaken)
{
    int converted = 0;
    for (int k = 3; k < CELL_KINDS; ++k) {
        SetUp();
        int n = net("X", cell_kind(k).name);
        cells();
        const std::string before = cell_kind(k).name;
        int r = make_async_cell(fs, n);
        const std::string after = cell_kind(fs.nets[n].kind).name;
        if (r) {
            ++converted;
            EXPECT_EQ(after, async_name(before)) << before;
            EXPECT_TRUE(cell_kind_flags(fs.nets[n].kind) & CK_ASYNC) << before;
            EXPECT_EQ(fs.cells[n].flags, cell_kind_flags(fs.nets[n].kind)) << before;
        } else {
            EXPECT_EQ(after, before);
        }
        bool has_variant = cell_kind_of(async_name(before)) >= 0 && !(cell_kind_flags(k) & CK_ASYNC);
        EXPECT_EQ(r != 0, has_variant) << before;
        TearDown();
    }
    EXPECT_GT(converted, 30);
}

// The latch-enable path: a second ILE signal on a device with one ILE line
// makes the cell asynchronous; a clock-selection kind (CKR) has no such
// variant and stays what it is (the next row, CKNR, is another
// clock-selection kind).
TEST_F(FitTables, TheLatchEnablePathKeepsAClockSelectionKind)
{
    fs.dev.block.control_signals[CTL_ILE] = 1;
    fs.dev.block.input_ctl_pterms = 1;
    // Latch-enable inputs on pins that serve clocks and latch enables.
    fs.dev.block.capability[2] = fs.dev.work_cap[2] = 0x245E;
    fs.dev.block.capability[3] = fs.dev.work_cap[3] = 0x245E;
    int a = net("A", "INP", 2), b = net("B", "INP", 3);
    int c1 = net("C1", "CKR", 4), c2 = net("C2", "CKR", 5);
    int l1 = net("L1", "LINP", 6), l2 = net("L2", "LINP", 7);
    auto check = [&]() {
        cells();
        fs.pin_cell[2] = static_cast<int16_t>(a);
        fs.pin_cell[3] = static_cast<int16_t>(b);
        resource_check(fs, 0);
    };
    set(c1, SLOT_CLOCK, sum({{a}}), "A");
    set(c2, SLOT_CLOCK, sum({{b}}), "B");
    check();
    EXPECT_STREQ(cell_kind(fs.nets[c1].kind).name, "CKR");
    EXPECT_STREQ(cell_kind(fs.nets[c2].kind).name, "CKR") << "CKNR, the next row, is no asynchronous variant";
    fs.nets[c1].equation[SLOT_CLOCK] = fs.nets[c2].equation[SLOT_CLOCK] = 0;
    set(l1, SLOT_CLOCK, sum({{a}}), "A");
    set(l2, SLOT_CLOCK, sum({{b}}), "B");
    check();
    EXPECT_STREQ(cell_kind(fs.nets[l1].kind).name, "LINP");
    EXPECT_STREQ(cell_kind(fs.nets[l2].kind).name, "LINPA");
    EXPECT_TRUE(logged(log(), "WARNING 325-FERROD:  L2 makes L2 asynchronous")) << log();
}

// Under the OE/clock rule (F4) a product-term clock takes the output's
// enable term and the output is always driven: an output disabled by a
// constant-false enable is not converted, and the rule fails with -308; an
// output without enable, or always enabled, is.
TEST_F(FitTables, AConstantFalseEnableKeepsItsOutputOff)
{
    struct {
        int oe;
        int converted;
    } cases[] = {{EQ_FALSE, 0}, {0, 1}, {EQ_TRUE, 1}};
    for (const auto &c : cases) {
        SetUp();
        int a = net("A", "INP", 2), b = net("B", "INP", 3);
        int q = net("Q", "RORF", 12);
        set(q, SLOT_CLOCK, sum({{a, b}}), "Q.CLKF");
        fs.nets[q].equation[SLOT_OE] = static_cast<int16_t>(c.oe);
        fs.rules.F[4] = 1;
        cells(); // a product clock: mark_control_sources converts the cell
        EXPECT_EQ(cell_kind_flags(fs.nets[q].kind) & CK_ASYNC ? 1 : 0, c.converted) << c.oe;
        EXPECT_EQ(fs.nets[q].equation[SLOT_OE], c.converted ? EQ_TRUE : EQ_FALSE) << c.oe;
        EXPECT_EQ(pchkp_fitted(fs, fs.part), c.converted) << c.oe;
        EXPECT_EQ(logged(log(), "E308-FERROD:  Q: an output enable needs a pin clock"), !c.converted)
            << log();
        TearDown();
    }
}

// A device without control terms for input-side cells (limit 0): a
// registered input with a clear term fails the check, and the check says so.
TEST_F(FitTables, AControlTermLimitOfZeroIsReported)
{
    fs.dev.block.control_signals[CTL_CLEAR] = 0;
    int a = net("A", "INP", 2);
    int r = net("R", "RINP", 3);
    set(r, SLOT_CLEAR, sum({{a}}), "A");
    cells();
    EXPECT_EQ(resource_check(fs, 1), 0);
    EXPECT_TRUE(logged(log(), "1 product terms where the device allows 0, in the CLEAR equation A")) << log();
}

TEST_F(FitTables, FailureReasonsAndTheirLines)
{
    struct {
        int reason, result;
        const char *line;
        const char *hint;
    } cases[] = {
        {1, 3, "no memory for the request index", nullptr},
        {2, 3, "no room for its records", nullptr},
        {3, 9, "a ring needs more pins or groups", nullptr},
        {4, 9, "an assigned macrocell had to move", nullptr},
        {5, 9, "left over when the sums were split", "Reduce the product terms"},
        {6, 9, "no way was found to assign", nullptr},
        {7, 9, "no way was found to place", "Reduce the product terms"},
        {8, 3, "no way was found to place", "Try other pin assignments"},
        {9, 9, "no way was found to place", nullptr},
        {103, 3, "allocation failed (reason 103)", nullptr},
        {199, 3, "allocation failed (reason 199)", nullptr},
        {250, 3, "code 50 of the second range", nullptr},
        {300, 3, "allocation failed (code 300)", nullptr},
    };
    for (const auto &c : cases) {
        SetUp();
        EXPECT_EQ(fail_reasons(0, c.reason), c.result) << c.reason;
        EXPECT_EQ(fail_reasons(CH_LOG, c.reason), c.result) << c.reason;
        std::string l = log();
        EXPECT_TRUE(logged(l, "The product terms could not be allocated:")) << l;
        EXPECT_TRUE(logged(l, c.line)) << c.reason << ": " << l;
        if (c.hint) {
            EXPECT_TRUE(logged(l, c.hint)) << c.reason << ": " << l;
        }
        TearDown();
    }
}

// The total size over 2M is a reason from 100 up; cut at 199 it never reads
// as a reason of the second range (200-299).
TEST_F(FitTables, TheTotalSizeReasonStaysInItsRange)
{
    AllocMap map;
    map.M = 24;
    map.prev.assign(25, 0);
    map.next.assign(25, 0);
    map.pin_blocked.assign(25, 0);
    for (int j = 1; j <= 24; ++j) {
        int first = j <= 12 ? 1 : 13, last = j <= 12 ? 12 : 24;
        map.next[static_cast<size_t>(j)] = static_cast<int16_t>(j == last ? first : j + 1);
        map.prev[static_cast<size_t>(j)] = static_cast<int16_t>(j == first ? last : j - 1);
    }
    std::vector<AllocRequest> reqs(48);
    for (size_t i = 0; i < reqs.size(); ++i)
        reqs[i] = AllocRequest{static_cast<int16_t>(3 + i), 4, 0, 1, 1};
    int reason = 0;
    EXPECT_EQ(steer_alloc(map, reqs, reason), 0);
    EXPECT_EQ(reason, ALLOC_OVER_LAST) << "192 groups against 48: 144 over";
    EXPECT_EQ(fail_reasons(CH_LOG, reason), 3);
    EXPECT_TRUE(logged(log(), "allocation failed (reason 199)")) << log();
    reqs.resize(13);
    reason = 0;
    EXPECT_EQ(steer_alloc(map, reqs, reason), 0);
    EXPECT_EQ(reason, ALLOC_OVER_BASE + 4);
}

// With 20 input cells and 10 others, 16 inputs go to the global inputs: the
// ones read by the most cells, first in key order; the 4 read least stay
// local, on macrocell pins.
TEST_F(FitTables, TheMostReadInputsBecomeGlobal)
{
    quadrant_device(fs);
    std::vector<int> in;
    for (int i = 0; i < 20; ++i)
        in.push_back(net(("I" + std::to_string(i)).c_str(), "INP"));
    for (int j = 0; j < 10; ++j) {
        std::vector<int> product;
        for (int i = 0; i < 20; ++i)
            if (j < 10 - i / 2)
                product.push_back(in[static_cast<size_t>(i)]);
        set(net(("C" + std::to_string(j)).c_str(), "CONF"), SLOT_SOP, sum({product}));
    }
    cells(1);
    order_cells(fs);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(fs.cells[static_cast<size_t>(in[static_cast<size_t>(i)])].global, i < 16 ? 1 : 0) << i;
}

// The quadrant test counts the places of a quadrant: the buried cells past
// its four global places take a macrocell with its pin; the buried cells
// left lend their pins to inputs, so the quadrant needs the larger of the
// two counts. Two global cells, six local outputs, four buried cells and
// three inputs need 2 + 6 + 2 + 3 = 13 places, one more than 12.
TEST_F(FitTables, TheQuadrantTestCountsInputsOnTheBuriedCellsLeft)
{
    quadrant_device(fs);
    int far = net("FAR", "CONF");
    std::vector<int> g, l, b, i;
    for (int k = 0; k < 2; ++k)
        g.push_back(net(("G" + std::to_string(k)).c_str(), "CONF"));
    for (int k = 0; k < 6; ++k)
        l.push_back(net(("L" + std::to_string(k)).c_str(), "CONF"));
    for (int k = 0; k < 4; ++k)
        b.push_back(net(("B" + std::to_string(k)).c_str(), "NORF"));
    for (int k = 0; k < 3; ++k)
        i.push_back(net(("I" + std::to_string(k)).c_str(), "INP"));
    cells(1);
    auto quadrant = [&](int inputs) {
        fs.quad[1].cells.clear();
        fs.quad[2].cells.clear();
        fs.cells[static_cast<size_t>(far)].quadrant = 2;
        for (int c : g) {
            fs.cells[static_cast<size_t>(c)].fbks = {static_cast<int16_t>(far)};
            fs.cells[static_cast<size_t>(c)].quadrant = 1;
            fs.quad[1].cells.push_back(static_cast<int16_t>(c));
        }
        for (const std::vector<int> *group : {&l, &b})
            for (int c : *group)
                fs.quad[1].cells.push_back(static_cast<int16_t>(c));
        for (int k = 0; k < inputs; ++k)
            fs.quad[1].cells.push_back(static_cast<int16_t>(i[static_cast<size_t>(k)]));
    };
    quadrant(3);
    EXPECT_EQ(testit(fs, 0, 0), 0) << "13 places";
    quadrant(2);
    EXPECT_EQ(testit(fs, 0, 0), 1) << "12 places";
}

// The quadrant test's messages: two clock sources in one quadrant (-352), a
// cell that is not an input in the global quadrant (397).
TEST_F(FitTables, TheQuadrantTestSaysWhyNot)
{
    quadrant_device(fs);
    int ck1 = net("CK1", "INP"), ck2 = net("CK2", "INP");
    int q1 = net("Q1", "RORF"), q2 = net("Q2", "RORF");
    set(q1, SLOT_CLOCK, sum({{ck1}}), "CK1");
    set(q2, SLOT_CLOCK, sum({{ck2}}), "CK2");
    cells(1);
    fs.quad[2].cells = {static_cast<int16_t>(q1), static_cast<int16_t>(q2)};
    EXPECT_EQ(testit(fs, 1, 0), 0);
    EXPECT_TRUE(logged(log(), "Two CLOCK sources in quadrant 2")) << log();
    fs.quad[2].cells.clear();
    fs.cells[static_cast<size_t>(q1)].pin = 12;
    fs.quad[0].cells = {static_cast<int16_t>(q1)};
    EXPECT_EQ(testit(fs, 1, 0), 0);
    EXPECT_TRUE(logged(log(), "A cell on pin 12 lies in the global quadrant")) << log();
}

// A register whose quadrant holds another clock: moving it to the quadrant
// of its own clock is a gain, so its cost is positive, and the swap pass
// makes that move and the quadrants fit. Without sweeps it does nothing.
TEST_F(FitTables, TheSwapPassMakesTheMovesThatGain)
{
    quadrant_device(fs);
    int ck1 = net("CK1", "INP"), ck2 = net("CK2", "INP"), a = net("A", "INP");
    int r1 = net("R1", "RORF"), moved = net("M", "RORF"), r2 = net("R2", "RORF");
    set(r1, SLOT_CLOCK, sum({{ck1}}), "CK1");
    set(moved, SLOT_CLOCK, sum({{ck1}}), "CK1");
    set(r2, SLOT_CLOCK, sum({{ck2}}), "CK2");
    for (int r : {r1, moved, r2})
        set(r, SLOT_SOP, sum({{a}}));
    cells(1);
    for (int k : {ck1, ck2, a})
        fs.cells[static_cast<size_t>(k)].quadrant = 0;
    fs.cells[static_cast<size_t>(r1)].quadrant = 1;
    fs.cells[static_cast<size_t>(moved)].quadrant = 2;
    fs.cells[static_cast<size_t>(r2)].quadrant = 2;
    quad_counts(fs);
    ASSERT_EQ(fs.quad[2].clock_net(), ck2) << "the quadrant's last cell gives its clock";
    EXPECT_EQ(testit(fs, 0, 0), 0);
    EXPECT_GT(swap_cost(fs, moved, 1), 0);
    EXPECT_LT(swap_cost(fs, r2, 1), 0);
    EXPECT_EQ(swap_improve(fs, 0), 0);
    EXPECT_EQ(fs.cells[static_cast<size_t>(moved)].quadrant, 2);
    EXPECT_EQ(swap_improve(fs, 1), 1);
    EXPECT_EQ(fs.cells[static_cast<size_t>(moved)].quadrant, 1);
    EXPECT_EQ(fs.cells[static_cast<size_t>(r2)].quadrant, 2);
}

// Quadrant records 0 to the quadrant count are in use: device setup clears
// the pin flag of the last one too.
TEST_F(FitTables, DeviceSetupClearsEveryQuadrantInUse)
{
    quadrant_device(fs);
    for (int p = 16; p <= 19; ++p)
        fs.dev.block.capability[p] = 0x0C4D; // no output side in quadrant 2
    fs.quad[2].marked = 1;
    fs.quad[1].marked = 0;
    device_setup(fs, fs.part, 2);
    EXPECT_EQ(fs.quad[2].marked, 0);
    EXPECT_EQ(fs.quad[1].marked, 1);
}

// A cell with more than 11 cells to feed is global.
TEST_F(FitTables, ACellThatFeedsTwelveIsGlobal)
{
    quadrant_device(fs);
    int a = net("A", "INP");
    int hub = net("HUB", "COCF");
    set(hub, SLOT_SOP, sum({{a}}));
    for (int k = 0; k < 12; ++k)
        set(net(("F" + std::to_string(k)).c_str(), "CONF"), SLOT_SOP, sum({{hub}}));
    cells(1);
    ASSERT_EQ(fs.cells[static_cast<size_t>(hub)].fbks.size(), 12u);
    classify_globals(fs);
    EXPECT_EQ(fs.cells[static_cast<size_t>(hub)].global, 1);
}

// The sum of a cell over the groups it received, four products a group, in
// the order LOW(j) (slot 2), UP(j) (3), LOW(prev) (8), UP(next) (9); what
// the groups cannot take is reported (-315, reason 5). An empty sum keeps
// its slot, with its sign.
TEST_F(FitTables, TheSumIsSplitOverTheGroups)
{
    int a = net("A", "INP"), b = net("B", "INP");
    int x = net("X", "CONF");
    std::vector<std::vector<int>> products;
    for (int k = 0; k < 10; ++k)
        products.push_back({k % 2 ? a : -a, k % 3 ? b : -b, k % 5 ? a : b});
    int e = sum(products);
    set(x, SLOT_SOP, -e);
    cells();
    fs.cells[static_cast<size_t>(x)].group_flags = 1 | 4 | 8;
    int reason = 0;
    split_sop(fs, x, -e, 4, reason);
    EXPECT_EQ(reason, 0);
    const NetRecord &n = fs.nets[static_cast<size_t>(x)];
    int expect_terms[NET_SLOTS] = {};
    expect_terms[SLOT_SOP] = 4;
    expect_terms[SLOT_SOP2] = 4;
    expect_terms[SLOT_SOP3] = 2;
    std::vector<int> got;
    for (int s : {SLOT_SOP, SLOT_SOP2, SLOT_SOP3, SLOT_SOP4}) {
        EXPECT_EQ(count_products(fs, n.equation[s]), expect_terms[s]) << s;
        if (n.equation[s]) {
            EXPECT_LT(n.equation[s], 0) << "the sign of the sum";
            for (int p = -n.equation[s]; fs.ptab[static_cast<size_t>(p)]; ++p)
                got.push_back(fs.ptab[static_cast<size_t>(p)]);
        }
    }
    std::vector<int> want;
    for (int p = e; fs.ptab[static_cast<size_t>(p)]; ++p)
        want.push_back(fs.ptab[static_cast<size_t>(p)]);
    EXPECT_EQ(got, want) << "every product once, in order";
    fs.cells[static_cast<size_t>(x)].group_flags = 1;
    fs.nets[static_cast<size_t>(x)].equation[SLOT_SOP] = static_cast<int16_t>(e);
    split_sop(fs, x, e, 4, reason);
    EXPECT_EQ(reason, 5);
    EXPECT_TRUE(logged(log(), "WARNING 315-FERROD:  X: product terms are left over")) << log();
    reason = 0;
    fs.nets[static_cast<size_t>(x)].equation[SLOT_SOP] = -4;
    fs.cells[static_cast<size_t>(x)].group_flags = 0;
    split_sop(fs, x, -4, 4, reason);
    EXPECT_EQ(fs.nets[static_cast<size_t>(x)].equation[SLOT_SOP], -4)
        << "the constant true of steered devices";
    EXPECT_EQ(reason, 0);
}

// An INP net on a pin whose capability has 0x1000 gets a constant clock.
TEST_F(FitTables, InputsOnLatchedPinsGetAConstantClock)
{
    int a = net("A", "INP", 2), b = net("B", "INP", 3);
    cells();
    fs.dev.block.capability[2] |= CAP_CONSTCLK;
    set_input_clocks(fs);
    EXPECT_EQ(fs.nets[static_cast<size_t>(a)].equation[SLOT_CLOCK], EQ_TRUE);
    EXPECT_EQ(fs.nets[static_cast<size_t>(b)].equation[SLOT_CLOCK], 0);
}

// The pin search of architecture 3: a given pin is taken without search; a
// search honours the mask and, for a cell with a quadrant, the input group.
TEST_F(FitTables, TheArchitecture3PinSearch)
{
    int a = net("A", "INP"), x = net("X", "CONF");
    cells(1);
    for (int p = 12; p <= 19; ++p)
        fs.dev.block.group[p] = static_cast<int16_t>(p < 16 ? 1 : 2);
    EXPECT_EQ(plaF12pin(fs, x, 0x0B, -1, 17), 1);
    EXPECT_EQ(fs.cells[static_cast<size_t>(x)].pin, 17);
    EXPECT_EQ(fs.cells[static_cast<size_t>(x)].macrocell, 6);
    EXPECT_EQ(fs.dev.work_cap[17] & 0x0B, 0);
    EXPECT_EQ(plaF12pin(fs, x, 0x0B, -1, 0), 0) << "already placed";
    EXPECT_EQ(plaF12pin(fs, a, 0x044C, 2, 0), 1);
    EXPECT_EQ(fs.cells[static_cast<size_t>(a)].pin, 16) << "the first free pin of input group 2";
}

} // namespace
