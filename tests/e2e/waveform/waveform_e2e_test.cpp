// The waveform action as the shell runs it: the flow of PLDFLOW for
// action 5, with the vector the shell builds (history base, page length,
// box-character flag, print request), run by the flow engine on the
// shipped parts database. Viewing starts the built trazel on the history
// file; the key script of the environment drives it headless.
#include "flow/builtins.h"
#include "flow/flow.h"
#include "support/config.h"
#include "support/partsdb.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

FlowArgVector waveform_vector(const std::string &base, bool print)
{
    FlowArgVector vec(17);
    vec[0] = FlowText("PLDFLOW");
    vec[1] = flow_user_text(base);
    vec[2] = FlowText("66");
    vec[3] = FlowText("1");
    vec[4] = FlowText(print ? "1" : "0");
    vec[5] = FlowText("");
    return vec;
}

TEST(WaveformAction, ViewRunsTheViewerOnTheHistoryFile)
{
    ScratchDir dir("wave");
    std::string kvl = slurp(source_path("examples/shifter.kvl"));
    size_t chip = kvl.find("CHIP SHIFTER");
    ASSERT_NE(chip, std::string::npos);
    kvl.replace(chip, kvl.find('\n', chip) - chip, "CHIP SHIFTER");
    dir.write("shifter.kvl", kvl);
    ASSERT_EQ(run_program(program_path("brisel"), {"-s", "-i", "shifter.kvl"}, {.dir = dir.path}).status, 0);
    ASSERT_EQ(
        run_program(program_path("dovrin"), {"-L", "simprim.lib", "shifter.sim"}, {.dir = dir.path}).status,
        0);

    int slot = cfg_open(varnex_cfg());
    ASSERT_GE(slot, 0);
    ASSERT_EQ(mpf_init(slot), 1);
    std::string keys = dir.write("keys.txt", "snap " + dir.file("flow.png") + "\nkey Esc Esc\n");
    setenv("VARNEX_GFX_SCRIPT", keys.c_str(), 1);
    FlowArgVector vec = waveform_vector(dir.file("shifter"), false);
    std::string err;
    EXPECT_EQ(run_flow(FLOW_WAVEFORMS, varnex_cfg(), 0, vec, 6, flow_builtin_table, err), 0) << err;
    unsetenv("VARNEX_GFX_SCRIPT");

    // The picture is the one the viewer draws when started by hand.
    dir.write("keys2.txt", "snap " + dir.file("hand.png") + "\n");
    RunResult hand = run_program(program_path("trazel"), {dir.file("shifter.hst")},
                                 {.dir = dir.path, .env = {{"VARNEX_GFX_SCRIPT", dir.file("keys2.txt")}}});
    ASSERT_EQ(hand.status, 0) << hand.out;
    ASSERT_TRUE(std::filesystem::exists(dir.file("flow.png")));
    EXPECT_EQ(slurp(dir.file("flow.png")), slurp(dir.file("hand.png")));

    // A print request leaves the page file through plotrin, or fails on
    // the missing program while plotrin is not built.
    FlowArgVector pvec = waveform_vector(dir.file("shifter"), true);
    int status = run_flow(FLOW_WAVEFORMS, varnex_cfg(), 0, pvec, 6, flow_builtin_table, err);
    if (std::filesystem::exists(program_path("plotrin"))) {
        EXPECT_EQ(status, 0) << err;
        EXPECT_TRUE(std::filesystem::exists(dir.file("shifter.wav")));
    } else {
        EXPECT_EQ(status, -4154);
        EXPECT_EQ(err, "plotrin.exe");
    }
    cfg_close(slot);
}

} // namespace
