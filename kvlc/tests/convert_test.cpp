// Tests of the device conversion: canonical names, J-K and S-R emulation
// against the characteristic equations, output-enable conversion, statuses.
#include "kvlc/tests/backend_fixture.h"

#include "kvlc/cnvsem.h"
#include "kvlc/cnvsmsem.h"
#include "kvlc/convert.h"
#include "kvlc/ffemul.h"
#include "kvlc/fsm_to_eqn.h"
#include "kvlc/kvlsem.h"

namespace {

class Convert : public Backend {
protected:
    // Parses and runs the phases up to cnvsem; gives convert's status.
    int convert_design(const std::string &src)
    {
        DdbObject *root = parse(src);
        EXPECT_TRUE(cnvsmsem(root));
        EXPECT_TRUE(kvlsem(root)) << output();
        EXPECT_TRUE(fsm_to_eqn(root));
        EXPECT_TRUE(cnvsem(root)) << output();
        EXPECT_TRUE(cnvsem_defaults(root)) << output();
        return convert(1);
    }

    // The netlist whose first output is `out`.
    static DdbObject *cell(const std::string &out) { return kvl_find_netlist(ddbGetObj("@NNET"), out, 3); }

    // The signals of a netlist's input arguments, oldest first.
    static std::vector<std::string> inputs(DdbObject *net)
    {
        std::vector<std::string> out;
        DdbObject *rhs = nullptr;
        for (DdbObject *c : net->children)
            if (c->kind == DDB_RHS_PARAMS)
                rhs = c;
        for (DdbObject *a : rhs->children)
            out.push_back(a->children.back()->name);
        return out;
    }

    static std::string device() { return ddbSpec<DdbPartSpec>(ddbGetObj("@NPART"))->device; }
};

const char *const JK_DESIGN = "J-K and S-R registers\n"
                              "CHIP EMUL KVT20J\n"
                              "PIN 1 CLK\nPIN 2 A\nPIN 3 B\nPIN 4 C\n"
                              "PIN 12 Q REG\nPIN 13 R REG\nPIN 14 X\nPIN 15 Y\n"
                              "EQUATIONS\n"
                              "Q.J := A\nQ.K := B\nR.S := C\nR.R := B\n"
                              "X = Q.FB\nY = R.FB\n";

// The d input follows the characteristic equation; the t input toggles
// exactly when the register's next value differs from its present one.
TEST_F(Convert, JkAndSrEmulationFollowTheCharacteristicEquations)
{
    ASSERT_EQ(convert_design(JK_DESIGN), 0) << output();
    struct Case {
        const char *out, *j, *k, *q;
        bool jk;
    } cases[] = {{"Q", "A.INT", "B.INT", "Q.FB", true}, {"R", "C.INT", "B.INT", "R.FB", false}};
    for (const Case &c : cases) {
        DdbObject *net = cell(c.out);
        ASSERT_NE(net, nullptr);
        std::vector<std::string> in = inputs(net);
        ASSERT_EQ(in.size(), 8u) << "two emulation inputs after the six of the cell";
        const std::string mid = c.jk ? "JK.N" : "SR.N";
        ASSERT_EQ(in[6].rfind("d." + mid, 0), 0u) << in[6];
        ASSERT_EQ(in[7].rfind("t." + mid, 0), 0u) << in[7];
        const std::vector<std::string> vars{c.j, c.k, c.q};
        std::vector<bool> d = truth_table(obj(in[6]), vars);
        std::vector<bool> t = truth_table(obj(in[7]), vars);
        for (int row = 0; row < 8; ++row) {
            bool j = row & 1, k = row & 2, q = row & 4;
            if (!c.jk && j && k)
                continue; // S and R together: not defined
            bool next = c.jk ? (j && !q) || (!k && q) : j || (!k && q);
            EXPECT_EQ(d[row], next) << c.out << " row " << row;
            EXPECT_EQ(t[row] != q, next) << c.out << " row " << row;
        }
    }
    std::string out = output();
    EXPECT_NE(out.find("INFO BRISEL:  J-K flip-flop Q emulated."), std::string::npos) << out;
    EXPECT_NE(out.find("INFO BRISEL:  S-R flip-flop R emulated."), std::string::npos) << out;
}

TEST_F(Convert, FlagsZeroOnlyReplaceTheDeviceName)
{
    std::string src = JK_DESIGN;
    src.replace(src.find("KVT20J"), 6, "kvt20-15");
    ASSERT_EQ(convert_design(src), 0) << output();
    EXPECT_EQ(device(), "KVT20");
    EXPECT_EQ(inputs(cell("Q")).size(), 6u);
    const char *note = ddbGetAttr(ddbGetObj("@NPART"), "note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(std::string(note), "Converted from device KVT20-15");
}

TEST_F(Convert, Statuses)
{
    struct Case {
        const char *chip;
        int status;
    } cases[] = {{"CHIP D KVT24Z", CONV_NO_FLAGS},
                 {"CHIP D NOSUCHPART", CONV_PART_UNKNOWN},
                 {"CHIP D", CONV_NO_DEVICE}};
    for (const Case &c : cases) {
        fresh_run();
        parse(std::string("Statuses\n") + c.chip + "\nPIN 2 A\nPIN 14 X\nEQUATIONS\nX = A\n");
        EXPECT_EQ(convert(1), c.status) << c.chip;
    }
    ddbResetStore();
    EXPECT_EQ(convert(1), CONV_NO_DECLARATIONS);
}

// Two registered cells enabled by the dedicated enable pin: the first turns
// the pin into the active-low enable, the second reuses it; a registered
// cell enabled by VCC gets GND.
TEST_F(Convert, OutputEnablesOfRegisteredCells)
{
    ASSERT_EQ(convert_design("Enables\n"
                             "CHIP OE KVT20E\n"
                             "PIN 1 CLK\nPIN 2 A\nPIN 11 EN\n"
                             "PIN 12 P REG\nPIN 13 Q REG\nPIN 14 R REG\n"
                             "EQUATIONS\n"
                             "P := A\nQ := /A\nR := A\nR.TRST = VCC\n"),
              0)
        << output();
    EXPECT_EQ(inputs(cell("P"))[4], "EN.INT");
    EXPECT_EQ(inputs(cell("Q"))[4], "EN.INT");
    EXPECT_EQ(inputs(cell("R"))[4], "GND");
    DdbObject *bar = obj("@!EN.INT");
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->children.empty());
    EXPECT_EQ(bar->children.back()->name, "OE_BAR");
    EXPECT_NE(cell("OE_BAR"), nullptr) << "the pin's buffer drives the active-low enable";
    std::string out = output();
    for (const char *x : {"P", "Q", "R"})
        EXPECT_NE(out.find(std::string("Output enable of ") + x + " converted"), std::string::npos) << out;
}

TEST_F(Convert, EmulationNames)
{
    EXPECT_TRUE(is_ff_emul_name("d.JK.N@N12"));
    EXPECT_TRUE(is_ff_emul_name("@!t.SR.N@N3"));
    EXPECT_FALSE(is_ff_emul_name("D.SR.N@N3"));
    EXPECT_FALSE(is_ff_emul_name("@!t.sr.N@N3"));
    EXPECT_FALSE(is_ff_emul_name("x.JK.N@N1"));
    EXPECT_FALSE(is_ff_emul_name("d."));
}

// With messages off the phase says so once, gives no notes, and names the
// active-low enable "OE_BAR" by itself.
TEST_F(Convert, MessagesOff)
{
    DdbObject *root = parse("Enables\nCHIP OE KVT20E\nPIN 1 CLK\nPIN 2 A\nPIN 11 EN\n"
                            "PIN 12 P REG\nEQUATIONS\nP := A\n");
    ASSERT_TRUE(cnvsmsem(root) && kvlsem(root) && fsm_to_eqn(root));
    ASSERT_TRUE(cnvsem(root) && cnvsem_defaults(root)) << output();
    testing::internal::CaptureStdout();
    EXPECT_EQ(convert(0), 0);
    EXPECT_EQ(convert(0), 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Conversion Messages Disabled.\n");
    EXPECT_EQ(output().find("INFO"), std::string::npos) << output();
    EXPECT_EQ(ddbGetAttr(ddbGetObj("@NPART"), "note"), nullptr);
    EXPECT_NE(cell("OE_BAR"), nullptr);
}

} // namespace
