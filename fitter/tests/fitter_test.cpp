// Tests of the fitter's phases on tables built in the test: the equation
// classes, the check list, the device rules, the resource checker with its
// pin sums and control inversions, the pin names, the design conversion
// and the refusal of malformed chip files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "ddb/ddb.h"
#include "ddb/ddbfile.h"
#include "ddb/parslib.h"
#include "fitter/fitter.h"
#include "fitter/placepin.h"
#include "fitter/rescheck.h"
#include "support/config.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "fitter/tests/fittables.h"
#include "tests/kit/testkit.h"

namespace {

TEST_F(FitTables, EquationClasses)
{
    int a = net("A", "INP");
    int s_a = sum({{a}}), s_na = sum({{-a}}), s_and = sum({{a, 1}}), s_empty = sum({});
    struct {
        int eq, cls;
    } cases[] = {
        {0, 0},   {s_empty, 0}, {EQ_TRUE, 1}, {-EQ_FALSE, 1}, {EQ_FALSE, 2}, {-EQ_TRUE, 2},
        {s_a, 3}, {s_na, 4},    {-s_a, 5},    {-s_na, 6},     {s_and, 7},    {-s_and, 8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classify_equation(fs, c.eq), c.cls) << c.eq;
    EXPECT_EQ(equation_net(fs, s_na), a);
    EXPECT_EQ(equation_net(fs, EQ_TRUE), 0);
    EXPECT_EQ(equation_kind(fs, s_a), KIND_INP);
    EXPECT_EQ(equation_kind(fs, s_and), -1);
    EXPECT_EQ(is_single_literal(fs, EQ_TRUE, NET_VCC), 1);
}

TEST_F(FitTables, PinUsesSum)
{
    struct {
        int divisor, pins;
        std::vector<int> uses;
        int ok, sum;
    } cases[] = {
        {4, 2, {0, 5, 0}, 1, 2},
        {4, 2, {0, 9, 0}, 0, 3},
        // The signal in the last slot needs its pin too: two clocks for one pin.
        {8, 1, {0, 1, 1}, 0, 2},
        {8, 2, {0, 8, 8}, 1, 2},
        {8, 2, {0, 8, 9}, 0, 3},
        {8, -1, {0, 50}, 1, 0},
    };
    for (const auto &c : cases) {
        int s = -1;
        EXPECT_EQ(pin_uses_sum(fs, 0, s, c.divisor, c.pins, CTL_CLOCK, c.uses), c.ok) << c.pins;
        EXPECT_EQ(s, c.sum) << c.pins;
    }
}

TEST_F(FitTables, CheckList)
{
    struct Case {
        const char *name;
        std::vector<int16_t> words;
        int pin_list, jedec, mode, count, f1, f6, c2, code4;
        bool count_error;
    } cases[] = {
        {"only the end word", {-1}, 0, 0, 1, 1, 0, 0, 0, 0, false},
        {"code 7 sets both words", {7, 4, 33, 0, 0, 0, -1}, 33, 33, 1, 1, 0, 0, 0, 0, false},
        {"code 10 the pin-list word", {10, 4, 5, 0, 0, 0, -1}, 5, 0, 1, 1, 0, 0, 0, 0, false},
        {"code 1 with six words is refused, the next entry read",
         {1, 6, 1, 1, 1, 1, 1, 1, 12, 2, 3, 4},
         0,
         0,
         3,
         4,
         0,
         0,
         0,
         0,
         true},
        {"filler and a skipped code",
         {99, 8, 2, 5, 5, 1, 7, 1, 0, 0, 0, 0, 1, 0, -1},
         0,
         0,
         1,
         1,
         1,
         1,
         0,
         0,
         false},
        {"code 2 and code 4", {2, 5, 0, 1, 0, 0, 0, 4, 0, -1}, 0, 0, 1, 1, 0, 0, 1, 1, false},
        {"the end of the section ends the list", {12, 2, 2, 7}, 0, 0, 2, 7, 0, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        fs.rules = DeviceRuleFlags{};
        apply_checklist(fs, c.words);
        EXPECT_EQ(fs.rules.pin_list_word, c.pin_list) << c.name;
        EXPECT_EQ(fs.rules.jedec_device_word, c.jedec) << c.name;
        EXPECT_EQ(fs.rules.preload_mode, c.mode) << c.name;
        EXPECT_EQ(fs.rules.preload_count, c.count) << c.name;
        EXPECT_EQ(fs.rules.F[1], c.f1) << c.name;
        EXPECT_EQ(fs.rules.F[6], c.f6) << c.name;
        EXPECT_EQ(fs.rules.C[2], c.c2) << c.name;
        EXPECT_EQ(fs.rules.code4, c.code4) << c.name;
    }
    EXPECT_NE(log().find("E312-FERROD:  Check-list entry 1 has a wrong count"), std::string::npos) << log();
}

TEST_F(FitTables, CheckListEntryPastTheSectionIsRefused)
{
    struct {
        const char *name;
        std::vector<int16_t> words;
    } cases[] = {
        {"a count past the section", {12, 5, 1}},
        {"the fuse settings, with fewer words than the assembler reads, at the end", {9, 2, 0, 1}},
    };
    for (const auto &c : cases) {
        SetUp();
        EXPECT_THROW(apply_checklist(fs, c.words), FitFatal) << c.name;
        EXPECT_NE(log().find("E304"), std::string::npos) << c.name;
        TearDown();
    }
}

// An entry whose count the code fixes is reported with another count and
// passed over, the enable-row terms among them.
TEST_F(FitTables, CheckListEntryOfAFixedCount)
{
    struct {
        std::vector<int16_t> words;
        int terms;
        bool reported;
    } cases[] = {
        {{13, 1, 1, -1}, 1, false},
        {{13, 2, 1, 1, -1}, 0, true},
        {{13, 0, 12, 2, 3, 4, -1}, 0, true},
    };
    for (const auto &c : cases) {
        SetUp();
        apply_checklist(fs, c.words);
        EXPECT_EQ(fs.rules.enable_row_terms, c.terms) << c.words.size();
        EXPECT_EQ(log().find("E312-FERROD:  Check-list entry 13 has a wrong count") != std::string::npos,
                  c.reported)
            << c.words.size() << log();
        TearDown();
    }
}

// One row per rule: the flags set, the net, what the check gives.
struct RuleCase {
    const char *name;
    int flag; // 1..6 for F
    const char *kind;
    int clear, preset, oe;
    bool clock_true;
    int ok;
    const char *message;
    const char *kind_after;
};

class DeviceRules : public FitTables, public ::testing::WithParamInterface<RuleCase> {};

const RuleCase rule_cases[] = {
        {"F1 forbids a clear", 1, "RORF", 1, EQ_FALSE, EQ_TRUE, false, 0, "E310", "RORF"},
        {"F1 allows FALSE", 1, "RORF", EQ_FALSE, EQ_FALSE, EQ_TRUE, false, 1, nullptr, "RORF"},
        {"F2 forbids a preset", 2, "RORF", EQ_FALSE, 1, EQ_TRUE, false, 0, "E310", "RORF"},
        {"F1 leaves combinatorial cells", 1, "CONF", 1, EQ_FALSE, EQ_TRUE, false, 1, nullptr, "CONF"},
        {"F3 wants OE on", 3, "CONF", EQ_FALSE, EQ_FALSE, 1, false, 0, "E309", "CONF"},
        {"F4 OE with a pin clock", 4, "RORF", EQ_FALSE, EQ_FALSE, 1, false, 1, nullptr, "RORF"},
        {"constant clock", 0, "RORF", EQ_FALSE, EQ_FALSE, EQ_TRUE, true, 0, "E307", "RORF"},
        {"constant clock with F4", 4, "RORF", EQ_FALSE, EQ_FALSE, EQ_TRUE, true, 1, "WARNING 341", "RORFA"},
        {"constant clock of a JK cell", 4, "JOJF", EQ_FALSE, EQ_FALSE, EQ_TRUE, true, 1, "WARNING 341",
         "JOJFA"},
};

TEST_P(DeviceRules, HoldTheNet)
{
    const RuleCase &c = GetParam();
    int clk = net("CLK", "INP", 1);
    int n = net("Q", c.kind, 12);
    int clock = c.clock_true ? EQ_TRUE : sum({{clk}});
    set(n, SLOT_CLOCK, clock, "CLK");
    set(n, SLOT_CLEAR, c.clear == 1 ? sum({{clk}}) : c.clear);
    set(n, SLOT_PRESET, c.preset == 1 ? sum({{clk}}) : c.preset);
    set(n, SLOT_OE, c.oe == 1 ? sum({{-clk}}) : c.oe);
    cells();
    if (c.flag)
        fs.rules.F[c.flag] = 1;
    EXPECT_EQ(check_device_rules(fs), c.ok) << c.name << "\n" << log();
    if (c.message) {
        EXPECT_NE(log().find(c.message), std::string::npos) << c.name << "\n" << log();
    }
    EXPECT_STREQ(cell_kind(fs.nets[n].kind).name, c.kind_after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceRules, ::testing::ValuesIn(rule_cases),
                         [](const auto &c) { return case_name(c.param.name); });

TEST_F(FitTables, CommonClockOfTheRegisters)
{
    int a = net("A", "INP", 1), b = net("B", "INP", 2);
    int q1 = net("Q1", "RORF"), q2 = net("Q2", "RORF"), q3 = net("Q3", "RORF");
    set(q1, SLOT_CLOCK, sum({{a}}), "A.INT");
    set(q2, SLOT_CLOCK, sum({{a}}), "A.INT");
    set(q3, SLOT_CLOCK, sum({{b}}), "B.INT");
    fs.nets[q1].has_slot_name[SLOT_CLOCK] = false; // no name: not the reference
    cells();
    fs.rules.C[COMMON_CLOCK] = 1;
    EXPECT_EQ(check_device_rules(fs), 0);
    EXPECT_NE(log().find("E324-FERROD:  CLOCK of Q3 is B.INT; the first register has A.INT"),
              std::string::npos)
        << log();
}

struct PinKindCase {
    const char *name;
    std::vector<int16_t> dit, mct;
    int f6;
    int ok;
    const char *message;
    const char *kind_after;
};

class PinKinds : public FitTables, public ::testing::WithParamInterface<PinKindCase> {};

const PinKindCase pin_kind_cases[] = {
    {"no dit triple", {}, {}, 0, 1, nullptr, "INP"},
    {"dit allows", {2, 0, 1}, {}, 0, 1, nullptr, "INP"},
    {"dit refuses, no mct: a warning", {2, 1, 1}, {}, 0, 1, "WARNING 305", "INP"},
    {"dit refuses, mct refuses: an error", {2, 1, 1}, {2, 1, 1}, 0, 0, "E305", "INP"},
    {"dit refuses, mct allows", {2, 1, 1}, {2, 0, 1}, 0, 1, nullptr, "INP"},
};

TEST_P(PinKinds, OfAnInputOnItsPin)
{
    const PinKindCase &c = GetParam();
    net("A", "INP", 2);
    cells();
    PinTables t{20, c.dit, c.mct, {1, 100}};
    fs.rules.F[6] = static_cast<uint8_t>(c.f6);
    EXPECT_EQ(check_pin_kinds(fs, t), c.ok) << c.name << log();
    if (c.message) {
        EXPECT_NE(log().find(c.message), std::string::npos) << c.name << log();
    }
    EXPECT_STREQ(cell_kind(fs.nets[3].kind).name, c.kind_after) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, PinKinds, ::testing::ValuesIn(pin_kind_cases),
                         [](const auto &c) { return case_name(c.param.name); });

TEST_F(FitTables, PinKindsOfAClockPinAndOfAMissingCode)
{
    // F6: an input on a clock pin whose dit range lacks its code becomes CKR.
    int a = net("A", "INP", 1);
    cells();
    fs.rules.F[6] = 1;
    EXPECT_EQ(check_pin_kinds(fs, PinTables{20, {1, 1, 1}, {1, 1, 1}, {1, 100}}), 1) << log();
    EXPECT_EQ(fs.nets[a].kind, KIND_CKR);
    // A code the device does not offer.
    net("Q", "JOJF", 12);
    EXPECT_EQ(check_pin_kinds(fs, PinTables{20, {}, {}, {1, 13, 100}}), 0);
    EXPECT_NE(log().find("E303"), std::string::npos) << log();
}

// A latch on a device without latches: each latch kind beside a register
// (or combinatorial) kind of its shape, on a device that offers the
// register kinds (the 22V10's codes).
struct LatchCase {
    const char *latch;
    const char *twin;
    const char *words; // the refusal's cell words
};
const LatchCase latch_cases[] = {
    {"LONF", "RONF", "Latched Output Q"},        {"LONFA", "RONFA", "Async. Latched Output Q"},
    {"LOLF", "RORF", "Latched Output Q"},        {"LOLFA", "RORFA", "Async. Latched Output Q"},
    {"NOLF", "NORF", "Buried Latch Q"},          {"NOLFA", "NORFA", "Async. Buried Latch Q"},
    {"COLF", "COCF", "Latched Output Q"},        {"ROLF", "RORF", "Latched Output Q"},
    {"LINP", "INP", "Input Latch Q"},
};
const std::vector<int16_t> register_codes = {13, 1, 100, 101, 103, 110, 112, 117, 118, 122, 128, 3, 4};

TEST_F(FitTables, ALatchOnADeviceWithoutLatchesIsRefused)
{
    // The messages of the last check only.
    size_t seen = 0;
    auto fresh = [&] {
        std::string l = log();
        std::string tail = l.substr(std::min(seen, l.size()));
        seen = l.size();
        return tail;
    };
    for (const LatchCase &c : latch_cases) {
        SCOPED_TRACE(c.latch);
        fs.nets.resize(3);
        fs.N = 2;
        net("Q", c.twin, 17);
        cells();
        EXPECT_EQ(check_pin_kinds(fs, PinTables{20, {}, {}, register_codes}), 1) << fresh();
        fresh();
        fs.nets[3].kind = static_cast<int16_t>(cell_kind_of(c.latch));
        EXPECT_NE(cell_kind(fs.nets[3].kind).code, cell_kind(cell_kind_of(c.twin)).code);
        EXPECT_EQ(check_pin_kinds(fs, PinTables{20, {}, {}, register_codes}), 0);
        std::string l = fresh();
        EXPECT_NE(l.find(std::string("E413-FERROD:  ") + c.words + ": the REF16 has no latches"),
                  std::string::npos)
            << l;
        // A device whose macrocells hold that latch takes it; one with other
        // latches only refuses the kind by its code.
        std::vector<int16_t> with = register_codes;
        with.push_back(cell_kind(fs.nets[3].kind).code);
        EXPECT_EQ(check_pin_kinds(fs, PinTables{20, {}, {}, with}), 1) << fresh();
        fresh();
        std::vector<int16_t> other = register_codes;
        other.push_back(cell_kind(cell_kind_of(std::string_view(c.latch) == "LONF" ? "LOLF" : "LONF")).code);
        EXPECT_EQ(check_pin_kinds(fs, PinTables{20, {}, {}, other}), 0);
        l = fresh();
        EXPECT_NE(l.find(std::string("E303-FERROD:  ") + c.words + ": the device code of " + c.latch),
                  std::string::npos)
            << l;
    }
}

// No latch kind shares its device code with a kind that is no latch, so
// that a device's codes never offer a latch in a register's place.
TEST(CellKinds, LatchesHaveDeviceCodesOfTheirOwn)
{
    for (int l = 0; l < CELL_KINDS; ++l) {
        for (int k = 0; k < CELL_KINDS; ++k) {
            if ((cell_kind_flags(l) & CK_LATCH) && !(cell_kind_flags(k) & CK_LATCH)) {
                EXPECT_NE(cell_kind(l).code, cell_kind(k).code)
                    << cell_kind(l).name << " " << cell_kind(k).name;
            }
        }
    }
}

TEST_F(FitTables, ControlLines)
{
    // CLEAR: the device has none.
    int a = net("A", "INP", 2), b = net("B", "INP", 3), c = net("C", "INP", 4);
    int q1 = net("Q1", "RORF", 12), q2 = net("Q2", "RORF", 13);
    set(q1, SLOT_CLEAR, sum({{a}}));
    cells();
    EXPECT_EQ(resource_check(fs, 1), 0);
    EXPECT_NE(log().find("319-FERROD"), std::string::npos) << log();
    set(q1, SLOT_CLEAR, EQ_FALSE);
    cells();
    EXPECT_EQ(resource_check(fs, 0), 1);
    // Two CLEAR lines: a third signal fails with 320, 323 and 324.
    fs.dev.block.control_signals[CTL_CLEAR] = 2;
    int q3 = net("Q3", "RORF", 14);
    set(q1, SLOT_CLEAR, sum({{a}}));
    set(q2, SLOT_CLEAR, sum({{b}}));
    set(q3, SLOT_CLEAR, sum({{c}}));
    cells();
    EXPECT_EQ(resource_check(fs, 1), 0);
    std::string l = log();
    EXPECT_NE(l.find("E320-FERROD:  Q3: no CLEAR line is left"), std::string::npos) << l;
    EXPECT_NE(l.find("The device has 2 lines"), std::string::npos) << l;
    // Unlimited: any number of signals.
    fs.dev.block.control_signals[CTL_CLEAR] = 0;
    EXPECT_EQ(resource_check(fs, 0), 1);
}

TEST_F(FitTables, TooManyOutputs)
{
    net("A", "INP", 2);
    for (int i = 0; i < 9; ++i)
        set(net(("O" + std::to_string(i)).c_str(), "CONF"), SLOT_SOP, sum({{3}}));
    cells();
    EXPECT_EQ(resource_check(fs, 1), 0);
    EXPECT_NE(log().find("The design needs 9 output pins; the device has 8."), std::string::npos) << log();
}

TEST_F(FitTables, ControlInversion)
{
    int a = net("A", "INP", 2), b = net("B", "INP", 3), c = net("C", "INP", 4);
    int q = net("Q", "RORF", 12);
    cells();
    struct Case {
        const char *name;
        std::vector<std::vector<int>> products;
        int ok, terms;
        std::vector<std::vector<int>> inverted;
    } cases[] = {
        {"a literal", {{a}}, 1, 1, {{-a}}},
        {"an AND of two", {{a, -b}}, 1, 2, {{-a}, {b}}},
        {"an OR of two literals", {{a}, {b}}, 1, 1, {{-a, -b}}},
        {"an AND of three", {{a, b, c}}, 0, 0, {}},
    };
    fs.dev.block.ctl[12] = 2;
    for (const Case &k : cases) {
        int e = sum(k.products);
        set(q, SLOT_CLOCK, e, "Q.CLKF");
        int before = fs.ptab_length;
        EXPECT_EQ(invert_control(fs, 0, 0, q, CTL_CLOCK), k.ok) << k.name;
        EXPECT_EQ(fs.ptab_length, before) << k.name << ": check mode changed ptab";
        EXPECT_EQ(fs.nets[q].equation[SLOT_CLOCK], e) << k.name;
        if (!k.ok)
            continue;
        EXPECT_EQ(invert_control(fs, 0, 1, q, CTL_CLOCK), 1) << k.name;
        int w = fs.nets[q].equation[SLOT_CLOCK];
        ASSERT_LT(w, 0) << k.name << ": the inverted sum is stored complemented";
        std::vector<std::vector<int>> got;
        for (int s = -w; fs.ptab[s]; ++s) {
            got.emplace_back();
            for (int l = fs.ptab[s]; fs.ptab[l]; ++l)
                got.back().push_back(fs.ptab[l]);
        }
        EXPECT_EQ(got, k.inverted) << k.name;
        EXPECT_EQ(fs.nets[q].pterms[SLOT_CLOCK], k.terms) << k.name;
    }
}

// A register whose reset or preset is used holds the signal as its pin
// declares it: the sum of an active-high pin positive, of an active-low pin
// complemented. The other sign stores the complement (the reset would set
// the pin the wrong way): refused, and the fitter never inverts such a sum.
struct HeldCase {
    const char *name, *kind;
    bool active_low, clear, preset, negative;
    int ok;
};

// The polarity cases, each on a design database of its own.
class HeldPolarity : public FitTables, public ::testing::WithParamInterface<HeldCase> {
protected:
    void SetUp() override
    {
        FitTables::SetUp();
        ddbResetStore();
    }
    void TearDown() override
    {
        FitTables::TearDown();
        ddbResetStore();
    }
};

const HeldCase held_cases[] = {
    {"active high, sum as declared", "RORF", false, true, false, false, 1},
    {"active high, sum complemented", "RORF", false, true, false, true, 0},
    {"active low, sum complemented", "RORF", true, false, true, true, 1},
    {"active low, sum as written", "RORF", true, true, true, false, 0},
    {"no reset or preset", "RORF", false, false, false, true, 1},
    {"a buried register", "NORF", false, false, true, true, 0},
    {"a J-K register in its D form", "JONFD", false, true, false, true, 0},
    {"a combinatorial output", "CONF", false, true, false, true, 1},
    {"a toggle register", "TONF", false, true, false, true, 1},
};

TEST_P(HeldPolarity, RegistersUnderResetKeepTheirPinsPolarity)
{
    const HeldCase &c = GetParam();
    DdbObject *io = pl_new_ioname(pl_new_node(nullptr, "@NOUT", DDB_OUTPUT), "12");
    ddbLink(pl_new_node(nullptr, "Q", DDB_NODE), io);
    if (c.active_low)
        ddbSetAttr(io, "assert_low", "");
    int a = net("A", "INP", 2), r = net("R", "INP", 3);
    int q = net("Q", c.kind, 12);
    int s = sum({{a}});
    set(q, SLOT_SOP, c.negative ? -s : s, "Q.D");
    if (c.clear)
        set(q, SLOT_CLEAR, sum({{r}}), "Q.RSTF");
    if (c.preset)
        set(q, SLOT_PRESET, sum({{r}}), "Q.SETF");
    cells();
    EXPECT_EQ(check_held_polarity(fs), c.ok) << c.name << "\n" << log();
    EXPECT_EQ(log().find("E367-FERROD") != std::string::npos, !c.ok) << c.name << "\n" << log();
    bool held = holds_reset_level(fs, q);
    EXPECT_EQ(held, (c.clear || c.preset) && std::string(c.kind) != "CONF" && std::string(c.kind) != "TONF")
        << c.name;
    if (held) {
        EXPECT_EQ(invert_control(fs, 0, 0, q, CTL_SOP), 0) << c.name << ": the sum was inverted";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldPolarity, ::testing::ValuesIn(held_cases),
                         [](const auto &c) { return case_name(c.param.name); });

// A sum that cannot take the device's polarity: the checking passes print
// nothing; the reporting pass gives the cell's label on a line of its own
// and the reason once (the fitter vector holds the report).
TEST_F(FitTables, PolarityFailureIsReportedOnceOnItsOwnLines)
{
    int a = net("A", "INP", 2), b = net("B", "INP", 3), c = net("C", "INP", 4);
    int y = net("Y", "CONF", 19);
    set(y, SLOT_SOP, sum({{a, b, c}}), "Y.C");
    set(y, SLOT_OE, EQ_TRUE);
    cells();
    fs.dev.block.control_polarity[CTL_SOP] = 2;
    fs.cells[y].pin = 19;
    fs.pin_cell[19] = static_cast<int16_t>(y);
    EXPECT_EQ(resource_check_fitted(fs, 0, 0), 0);
    EXPECT_EQ(log().find("polarity"), std::string::npos) << log();
    EXPECT_EQ(resource_check_fitted(fs, CH_LOG, 0), 0);
    std::string text = log();
    const std::string want =
        "INFO 305-FERROD:  signal Y on pin 19\nSOP Y.C cannot take the device's polarity, "
        "and inverting it does not fit the pin: declare the signal with its pin's "
        "polarity (on an active-low PAL an output is declared active low, for "
        "example PIN 19 /Y0)\n";
    size_t at = text.find(want);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find("polarity", at + want.size()), std::string::npos) << "written twice:\n" << text;
}

// An enable that the compiler keeps as the complement of one product
// (Y.TRST = B + C as /(/B * /C)) on a device whose enable lines take the
// true form: the true form's two terms do not fit the pin's one enable
// term, and the message says so, not that the signal's polarity is wrong.
TEST_F(FitTables, AnEnableOfTooManyTermsForThePinSaysSo)
{
    int b = net("B", "INP", 3), c = net("C", "INP", 4);
    int y = net("Y", "CONF", 19);
    set(y, SLOT_SOP, sum({{b}}), "Y.C");
    set(y, SLOT_OE, -sum({{-b, -c}}), "Y.TRST");
    cells();
    fs.cells[y].pin = 19;
    fs.pin_cell[19] = static_cast<int16_t>(y);
    EXPECT_EQ(resource_check_fitted(fs, CH_LOG, 0), 0);
    std::string text = log();
    EXPECT_NE(text.find("INFO 305-FERROD:  signal Y on pin 19\nINFO 414-FERROD:  OE Y.TRST needs more "
                        "product terms than the 1 that pin 19 has for it on the REF16, which takes the OE "
                        "in one polarity only\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("declare the signal"), std::string::npos) << text;
    // With two enable terms at the pin the true form fits.
    fs.dev.block.ctl[19] = 2;
    EXPECT_EQ(resource_check_fitted(fs, 0, 0), 1) << log();
}

TEST_F(FitTables, PinNames)
{
    EXPECT_EQ(pin_name(fs, 12), "12");
    EXPECT_EQ(package_pin(fs, 7), 7);
    EXPECT_EQ(pin_of_text(fs, "12"), 12);
    EXPECT_EQ(pin_of_text(fs, "0"), 0);
    EXPECT_EQ(pin_of_text(fs, "21"), -1);
    fs.dev.counts.device_word = 2;
    fs.dev.pin_map = {{"CLK", 1}, {"IO", 19}};
    EXPECT_EQ(pin_name(fs, 12), "???");
    EXPECT_EQ(pin_name(fs, 19), "IO");
    EXPECT_EQ(pin_of_text(fs, "IO"), 19);
    EXPECT_EQ(pin_of_text(fs, "19"), -1);
    EXPECT_EQ(package_pin(fs, 7), 0);
}

TEST_F(FitTables, KindDescriptions)
{
    EXPECT_STREQ(kind_description(cell_kind_flags(cell_kind_of("RORF"))), "Registered Output");
    EXPECT_STREQ(kind_description(cell_kind_flags(cell_kind_of("RORFA"))), "Async. Registered Output");
    EXPECT_STREQ(kind_description(cell_kind_flags(cell_kind_of("CORF"))),
                 "Comb. Output, Registered Feedback");
    EXPECT_STREQ(kind_description(cell_kind_flags(cell_kind_of("INP"))), "Input");
    EXPECT_STREQ(kind_description(cell_kind_flags(cell_kind_of("CLKB"))), "Logic");
    EXPECT_EQ(cell_kind_of("NOLFA"), 86);
    EXPECT_EQ(cell_kind_of("nolfa"), -1);
}

// The design conversion on DDB texts written here.
TEST_F(FitTables, Ddb2rdf)
{
    ddbResetStore();
    std::string empty =
        "(ddb (ver 1 0 0) (uniq 1)\n (nodes\n  (cell (name \"@NROOT\")(type 0))\n )\n (nets\n )\n)\n";
    ASSERT_EQ(ddbLoad(dir.write("empty.ddb", empty).c_str()), 0);
    EXPECT_EQ(ddb2rdf(fs, ddbGetObj("@NROOT"), 10), 0);
    EXPECT_EQ(fs.N, 2);
    EXPECT_EQ(fs.ptab_length, 9);
    ddbResetStore();

    // An output driven by an equation naming a signal that no net gives:
    // the conversion fails (the literal is not written as 0).
    std::string bad = R"((ddb (ver 1 0 0) (uniq 1)
 (nodes
  (cell (name "@NROOT")(type 0))
  (cell (name "@NNET")(type 9))
  (cell (name "@NEQU")(type 13))
  (cell (name "N1")(type 10))
  (cell (name "L1")(type 11))
  (cell (name "P1")(type 12)(spec prim (str "CONF")))
  (cell (name "R1")(type 15))
  (cell (name "A1")(type 16))
  (cell (name "A2")(type 16))
  (cell (name "A3")(type 16))
  (cell (name "Y")(type 7))
  (cell (name "Y.C")(type 7))
  (cell (name "OP")(type 14)(spec type (str "0"))(spec neg (str "0")))
  (cell (name "NOWHERE")(type 7))
  (cell (name "VCC")(type 7))
 )
 (nets
  (rel (name "@NROOT")(chd "@NNET")(chd "@NEQU"))
  (rel (name "@NNET")(chd "N1"))
  (rel (name "@NEQU")(chd "Y.C"))
  (rel (name "N1")(chd "L1")(chd "P1")(chd "R1"))
  (rel (name "L1")(chd "A1"))
  (rel (name "R1")(chd "A2")(chd "A3"))
  (rel (name "A1")(chd "Y"))
  (rel (name "A2")(chd "Y.C"))
  (rel (name "A3")(chd "VCC"))
  (rel (name "Y.C")(chd "OP"))
  (rel (name "OP")(chd "NOWHERE"))
 )
)
)";
    ASSERT_EQ(ddbLoad(dir.write("bad.ddb", bad).c_str()), 0) << ddbStatus();
    EXPECT_EQ(ddb2rdf(fs, ddbGetObj("@NROOT"), 10), 1);
    EXPECT_NE(log().find("E206-FERROD:  Signal NOWHERE in the equation of Y.C is not defined"),
              std::string::npos)
        << log();
    ddbResetStore();
}

// Chip files written byte by byte here, one fault each: refused with -304
// before any table is indexed.
struct ChipFault {
    const char *name;
    int offset; // byte offset in the device block
    int16_t value;
    const char *field;
};

class MalformedChip : public FitTables, public ::testing::WithParamInterface<ChipFault> {};

std::string chip_bytes(const ChipFault &f, std::vector<int16_t> alc = {})
{
    std::string out;
    auto word = [&out](int v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>((v >> 8) & 0xff);
    };
    word(CHP_MAGIC);
    std::string name = "bad";
    name.resize(CHP_NAME_BYTES, '\0');
    out += name;
    word(0);                            // device word: no pin names
    word(0);                            // pin map bytes
    word(static_cast<int>(alc.size())); // alc words
    for (int i = 0; i < 4; ++i)
        word(0);
    out += '\0';
    out += '\0';
    for (int16_t w : alc)
        word(w);
    std::string block(CHP_DEVICE_BLOCK_BYTES, '\0');
    auto put = [&block](int offset, int v) {
        block[offset] = static_cast<char>(v & 0xff);
        block[offset + 1] = static_cast<char>((v >> 8) & 0xff);
    };
    put(DEV_HIGHEST_PIN, 20);
    put(DEV_PACKAGE_PINS, 20);
    put(DEV_MACROCELLS, 8);
    for (int p = 0; p <= 20; ++p)
        put(dev_pin_offset(DEV_QUADRANT, p), 0);
    put(f.offset, f.value);
    return out + block;
}

TEST_P(MalformedChip, IsRefused)
{
    const ChipFault &f = GetParam();
    ChipFault g = f;
    if (g.offset < 0)
        g = {f.name, DEV_HIGHEST_PIN, 20, f.field};
    dir.write("bad.chp", chip_bytes(g, f.offset < 0 ? std::vector<int16_t>{1, 9} : std::vector<int16_t>{}));
    std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    chp_state() = ChipReader{};
    fs.dev = DeviceState{};
    bool refused = false;
    try {
        load_chip(fs, "bad");
    } catch (const FitFatal &e) {
        refused = true;
        EXPECT_EQ(e.code, -304);
    }
    EXPECT_EQ(chdir(here.c_str()), 0);
    EXPECT_TRUE(refused) << f.name;
    EXPECT_NE(log().find(std::string("is not usable: ") + f.field), std::string::npos) << f.name << log();
}

const ChipFault chip_faults[] = {
    {"architecture 1", DEV_ARCH, 1, "arch"},
    {"package pins above the highest pin", DEV_PACKAGE_PINS, 21, "package_pins"},
    {"seven quadrants", DEV_QUADRANTS, 7, "quadrants"},
    {"more lines than pins", DEV_CONTROL_SIGNALS + 2 * 3, 71, "control_signals"},
    {"polarity code 3", DEV_CONTROL_POLARITY + 2, 3, "control_polarity"},
    {"quadrant index 7", dev_pin_offset(DEV_QUADRANT, 12), 7, "quad"},
    {"input group 7", dev_pin_offset(DEV_GROUP, 12), 7, "group"},
    {"node beyond the macrocells", dev_pin_offset(DEV_NODE, 12), 9, "node"},
    {"negative SOP capacity", dev_pin_offset(DEV_SOP, 12), -1, "sop"},
    {"negative control capacity", dev_pin_offset(DEV_CTL, 12), -1, "ctl"},
    {"negative macrocells", DEV_MACROCELLS, -1, "macrocells"},
    {"allocation map beyond the macrocells", -1, 0, "alc"},
};

INSTANTIATE_TEST_SUITE_P(Table, MalformedChip, ::testing::ValuesIn(chip_faults),
                         [](const auto &c) { return case_name(c.param.name); });

} // namespace

namespace {

// The whole fit of a design compiled by brisel, in this process.
class WholeFit : public FitTables {
protected:
    int slot = -1;
    FitterOptions opt;

    // Compiles `kvl` for its device and loads the DDB; gives the root.
    DdbObject *compiled(const std::string &name, const std::string &kvl, const std::string &cfg)
    {
        dir.write(name + ".kvl", kvl);
        RunResult r = run_program(program_path("brisel"), {"-f", name + ".kvl"}, {.dir = dir.path});
        EXPECT_EQ(r.status, 0) << r.out;
        slot = cfg_open(cfg);
        EXPECT_GE(slot, 0);
        mpf_init(slot);
        chp_state() = ChipReader{};
        fs.dev = DeviceState{};
        ddbResetStore();
        EXPECT_EQ(ddbLoad(dir.file(name + ".ddb").c_str()), 0);
        return ddbGetObj("@NROOT");
    }
    void TearDown() override
    {
        if (slot >= 0)
            cfg_close(slot);
        ddbResetStore();
        FitTables::TearDown();
    }
};

const char *const two_registers =
    "Two registers.\nCHIP TWO REF16\n\nPIN 1 CLK\nPIN 2 A\nPIN 12 Q0 REGISTERED\n"
    "PIN 13 Q1 REGISTERED\n\nEQUATIONS\nQ0 := A\nQ1 := Q0\nQ0.CLKF = CLK\n"
    "Q1.CLKF = CLK\n";

// The tables stay alive after a successful fit: the assembler reads them.
TEST_F(WholeFit, TablesOutliveTheFit)
{
    DdbObject *root = compiled("two", two_registers, varnex_cfg());
    ASSERT_NE(root, nullptr);
    std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    opt.fitter_only = 1;
    int r = fitter(fs, CH_LOG, slot, opt, "two", root);
    EXPECT_EQ(chdir(here.c_str()), 0);
    ASSERT_EQ(r, 0) << log();
    EXPECT_EQ(fs.N, 6); // Vcc, GND, CLK, A, Q0, Q1
    EXPECT_GT(fs.ptab_length, PTAB_FIXED);
    ASSERT_EQ(fs.cells.size(), 7u);
    EXPECT_TRUE(fs.dev.loaded);
    int q0 = 0;
    for (int i = NET_FIRST; i <= fs.N; ++i)
        if (fs.nets[i].name == "Q0")
            q0 = i;
    ASSERT_GT(q0, 0);
    EXPECT_EQ(fs.nets[q0].pin, 12);
    EXPECT_EQ(fs.nets[q0].macrocell, 1);
    free_fitter_tables(fs);
    EXPECT_TRUE(fs.cells.empty());
}

// Configuration values outside their range are refused with a message; a
// large PTABEXTRA never wraps the table's size.
struct ConfigCase {
    const char *line;
    const char *message;
};

class ConfigValues : public WholeFit, public ::testing::WithParamInterface<ConfigCase> {};

const ConfigCase config_cases[] = {
    {"PTABEXTRA 40000\n", "Configuration key PTABEXTRA: 40000 is outside 0 to 32767"},
    {"MAXITAB -1\n", "Configuration key MAXITAB: -1 is outside 0 to 32767"},
    {"SWAP180 many\n", "Configuration key SWAP180: many is outside 0 to 32767"},
    {"PTABEXTRA 32767\n", "E205"},
};

TEST_P(ConfigValues, AreChecked)
{
    const ConfigCase &c = GetParam();
    std::string cfg = dir.write("t.cfg", slurp(varnex_cfg()) + c.line);
    DdbObject *root = compiled("two", two_registers, cfg);
    std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    opt.fitter_only = 1;
    EXPECT_EQ(fitter(fs, CH_LOG, slot, opt, "two", root), 1) << c.line;
    EXPECT_EQ(chdir(here.c_str()), 0);
    EXPECT_NE(log().find(c.message), std::string::npos) << c.line << log();
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigValues, ::testing::ValuesIn(config_cases),
                         [](const auto &c) { return case_name(c.param.line); });

// The polarity code 1 of a control line takes either polarity: a
// complemented clock stays a pin clock; with code 0 the cell becomes
// asynchronous.
class ClockPolarityCodes : public FitTables, public ::testing::WithParamInterface<int> {};

TEST_P(ClockPolarityCodes, DecideTheClockKind)
{
    int pol = GetParam();
    fs.dev.block.control_polarity[CTL_CLOCK] = static_cast<int16_t>(pol);
    int clk = net("CLK", "INP", 1);
    int q = net("Q", "RORF", 12);
    set(q, SLOT_CLOCK, -sum({{clk}}), "Q.CLKF");
    cells();
    EXPECT_STREQ(cell_kind(fs.nets[q].kind).name, pol == 1 ? "RORF" : "RORFA") << pol;
}

INSTANTIATE_TEST_SUITE_P(Table, ClockPolarityCodes, ::testing::Values(0, 1));

// The registers' enable pin of every shipped part, from its part code, and
// the pin its device data mark as the dedicated enable (CAP_ENABLE): where a
// part's data mark one, the two agree; every registered PAL and GAL marks
// its enable pin (the fit gives that pin no other input).
TEST_F(WholeFit, RegisterEnablePinsAgreeWithTheDeviceData)
{
    slot = cfg_open(varnex_cfg());
    ASSERT_GE(slot, 0);
    mpf_init(slot);
    std::vector<std::string> parts;
    ASSERT_EQ(mpf_list_parts(parts), 0);
    const std::map<std::string, std::pair<int, int>> known = {
        {"PAL16R4", {11, 11}}, {"PAL16R8", {11, 11}},   {"PAL20R8", {13, 13}},   {"GAL16V8-R", {11, 11}},
        {"GAL16V8", {11, 11}}, {"GAL20V8-R", {13, 13}}, {"GAL20V8", {13, 13}},    {"GAL16V8-C", {0, 0}},
        {"GAL20V8-S", {0, 0}}, {"GAL22V10", {0, 0}},    {"PAL22V10-PLCC", {0, 0}}, {"PAL16L8", {0, 0}},
        {"REF16", {0, 0}},     {"REF68", {0, 0}},
    };
    size_t seen = 0;
    for (const std::string &part : parts) {
        const char *chip = mpf_chip_name(part);
        if (!chip)
            continue;
        chp_state() = ChipReader{};
        fs.dev = DeviceState{};
        fs.part = part;
        fs.part_code = mpf_part_code(part);
        load_chip(fs, chip);
        int by_code = register_enable_pin(fs), marked = device_enable_pin(fs);
        if (marked != 0) {
            EXPECT_EQ(by_code, marked) << part;
        }
        auto k = known.find(part);
        if (k != known.end()) {
            ++seen;
            EXPECT_EQ(std::make_pair(by_code, marked), k->second) << part;
        }
    }
    EXPECT_EQ(seen, known.size()) << log();
}

// The product terms a pin gives a register and a combinatorial cell, from
// the shipped device data: on the GAL16V8 and GAL20V8 in registered mode the
// enable pin enables a register, which takes its macrocell's enable row as
// an eighth term; a combinatorial cell there, and every cell of the other
// parts, has the pin's own terms.
TEST_F(WholeFit, SumTermsOfRegistersAndCombinatorialCells)
{
    slot = cfg_open(varnex_cfg());
    ASSERT_GE(slot, 0);
    mpf_init(slot);
    const struct {
        const char *part;
        int pin, reg, comb;
    } cases[] = {
        {"GAL16V8-R", 17, 8, 7}, {"GAL16V8", 12, 8, 7}, {"GAL20V8-R", 20, 8, 7}, {"GAL16V8-C", 17, 7, 7},
        {"PAL16R4", 17, 8, 8},   {"PAL16R4", 19, 7, 7}, {"GAL22V10", 23, 8, 8},  {"GAL22V10", 18, 16, 16},
    };
    for (const auto &c : cases) {
        chp_state() = ChipReader{};
        fs.dev = DeviceState{};
        fs.rules = DeviceRuleFlags{};
        fs.part = c.part;
        fs.part_code = mpf_part_code(c.part);
        device_setup(fs, c.part, 1);
        std::vector<int16_t> list;
        ASSERT_TRUE(chp_read_checklist(fs.dev.chip, list)) << c.part;
        apply_checklist(fs, list);
        EXPECT_EQ(sop_room(fs, c.pin, cell_kind_of("RORF")), c.reg) << c.part << " pin " << c.pin;
        EXPECT_EQ(sop_room(fs, c.pin, cell_kind_of("RONF")), c.reg) << c.part << " pin " << c.pin;
        EXPECT_EQ(sop_room(fs, c.pin, cell_kind_of("COCF")), c.comb) << c.part << " pin " << c.pin;
        EXPECT_EQ(sop_room(fs, c.pin, cell_kind_of("CONF")), c.comb) << c.part << " pin " << c.pin;
    }
}

} // namespace

namespace {

// Check-list code 0: a latched or registered input without a pin clock
// becomes its asynchronous kind.
TEST_F(FitTables, AsynchronousInputsOfCodeZero)
{
    int clk = net("CLK", "INP", 1);
    int l1 = net("L1", "LINP", 2), l2 = net("L2", "LINP", 3), r1 = net("R1", "RINP", 4);
    set(l2, SLOT_CLOCK, sum({{clk}}), "CLK");
    set(r1, SLOT_CLOCK, sum({{clk, l1}}), "X");
    cells();
    apply_checklist(fs, {0, 0, -1});
    EXPECT_STREQ(cell_kind(fs.nets[l1].kind).name, "LINPA");
    EXPECT_STREQ(cell_kind(fs.nets[l2].kind).name, "LINP");
    EXPECT_STREQ(cell_kind(fs.nets[r1].kind).name, "RINPA");
    EXPECT_EQ(fs.cells[l1].flags, cell_kind_flags(cell_kind_of("LINPA")));
}

// The preload check by the device's preload mode. Mode 3, a part that takes
// every preload: each PRELOAD statement at any depth is a preload row of
// the history that must become a vector, and one in a loop can be run any
// number of times, so the count has no limit; the statements stay preloads.
// Mode 1 takes one preload to low levels before any clock and turns it into
// a SETF; mode 2 has none.
TEST_F(FitTables, PreloadCheckByMode)
{
    struct Case {
        const char *name;
        int mode;
        std::vector<std::pair<int, int>> program; // statement kind, nesting depth
        const char *operand;                      // the preloads' operand
        int status, count;
    };
    const int P = SIM_PRELOAD, S = SIM_SETF, C = SIM_CLOCKF, F = SIM_FOR, I = SIM_IF, W = SIM_WHILE;
    const Case cases[] = {
        {"every preload", 3, {{S, 0}, {P, 0}, {C, 0}, {P, 0}, {I, 0}, {P, 1}}, "S1", 0, 3},
        {"in a loop", 3, {{S, 0}, {P, 0}, {F, 0}, {C, 1}, {P, 1}}, "@!S1", 0, 32767},
        {"in a while", 3, {{W, 0}, {I, 1}, {P, 2}}, "@!S1", 0, 32767},
        {"none", 3, {{S, 0}, {C, 0}}, "S1", 0, 0},
        {"power-up state", 1, {{S, 0}, {P, 0}, {C, 0}}, "@!S1", 0, 1},
        {"twice", 1, {{P, 0}, {P, 0}}, "@!S1", MSG_FIT_PRELOAD_TWICE.number, 1},
        {"after a clock", 1, {{C, 0}, {P, 0}}, "@!S1", MSG_FIT_PRELOAD_ORDER.number, 0},
        {"to a high level", 1, {{P, 0}}, "S1", MSG_FIT_PRELOAD_PLAIN.number, 0},
        {"no preload", 2, {{P, 0}}, "@!S1", MSG_FIT_NO_PRELOAD.number, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ddbResetStore();
        DdbObject *root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
        std::vector<DdbObject *> parents = {pl_new_node(root, "@NSIM", DDB_SIMULATION)};
        std::vector<DdbObject *> preloads;
        for (auto [kind, depth] : c.program) {
            parents.resize(static_cast<size_t>(depth) + 1);
            DdbObject *st = pl_new_statement(parents.back(), kind);
            parents.push_back(st);
            if (kind == P) {
                pl_new_node(st, c.operand, DDB_NODE);
                preloads.push_back(st);
            }
        }
        int count = -1;
        std::string names;
        EXPECT_EQ(check_preloads(fs, c.mode, count, names, 128), c.status);
        EXPECT_EQ(count, c.count);
        // Mode 1 turns the preload it accepts into a SETF; every other
        // statement stays a preload.
        bool accepted = c.mode == 1 && c.status != MSG_FIT_PRELOAD_ORDER.number &&
                        c.status != MSG_FIT_PRELOAD_PLAIN.number;
        for (size_t k = 0; k < preloads.size(); ++k)
            EXPECT_EQ(ddbSpec<DdbStatementSpec>(preloads[k])->kind, accepted && k == 0 ? SIM_SETF : SIM_PRELOAD)
                << k;
    }
    ddbResetStore();
}

} // namespace
