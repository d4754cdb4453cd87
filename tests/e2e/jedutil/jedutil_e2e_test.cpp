// The JEDEC and vector utilities on real files: the history the simulator
// writes for a shipped example, printed as waveform pages against golden
// text, and the shell's waveforms flow from the shipped parts database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "flow/builtins.h"
#include "flow/flow.h"
#include "support/startup.h"
#include "tests/kit/testkit.h"

namespace {

// The example compiled and simulated without its device (the flow of
// PLDFLOW), leaving <name>.hst in `dir`.
void simulate_example(const ScratchDir &dir, const std::string &name)
{
    std::string src = slurp(source_path("examples/" + name + ".kvl"));
    std::size_t chip = src.find("\nCHIP ");
    std::size_t eol = src.find('\n', chip + 1);
    std::string line = src.substr(chip + 1, eol - chip - 1);
    std::vector<std::string> w = words(line);
    src.replace(chip + 1, eol - chip - 1, w[0] + " " + w[1]);
    dir.write(name + ".kvl", src);
    RunResult r =
        run_program(program_path("floran"), {"COMPILE", "-banner", name + ".kvl"}, {.dir = dir.path});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_NE(slurp(dir.file(name + ".hst")), "<missing>");
}

// The rows of a history file: lines that do not begin with ";".
int history_rows(const std::string &text)
{
    int rows = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        if (text[at] != ';' && nl != at)
            ++rows;
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return rows;
}

TEST(PlotrinE2E, PagesOfTheShifterExample)
{
    ScratchDir dir;
    simulate_example(dir, "shifter");
    RunResult r = run_program(program_path("plotrin"), {"-f", "-z200", "shifter.hst", "shifter.wav"},
                              {.dir = dir.path});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string wav = slurp(dir.file("shifter.wav"));
    EXPECT_EQ(wav, slurp(source_path("tests/e2e/jedutil/golden/shifter.wav")));
    int pages_rows = 0;
    for (std::size_t at = wav.find("\n-0"); at != std::string::npos; at = wav.find("\n-0", at + 1))
        ++pages_rows;
    EXPECT_EQ(pages_rows, history_rows(slurp(dir.file("shifter.hst"))));
}

// The history file is plotrin's input: an output file or error log that is
// that file, by its own name or another (a symbolic or hard link), is
// refused with status 1 and the history stays as it was.
TEST(PlotrinE2E, OutputThatIsTheHistoryIsRefused)
{
    ScratchDir dir;
    simulate_example(dir, "shifter");
    const std::string hst = slurp(dir.file("shifter.hst"));
    ASSERT_EQ(symlink("shifter.hst", dir.file("soft.wav").c_str()), 0);
    ASSERT_EQ(link(dir.file("shifter.hst").c_str(), dir.file("hard.wav").c_str()), 0);
    const std::vector<std::vector<std::string>> cases = {
        {"-f", "shifter.hst", "shifter.hst"},
        {"-f", "shifter.hst", "soft.wav"},
        {"-f", "shifter.hst", "hard.wav"},
        {"-f", "-e", "shifter.hst", "shifter.hst", "pages.wav"},
    };
    for (const std::vector<std::string> &args : cases) {
        RunResult r = run_program(program_path("plotrin"), args, {.dir = dir.path});
        EXPECT_EQ(r.status, 1) << args[args.size() - 1] << "\n" << r.out;
        EXPECT_EQ(slurp(dir.file("shifter.hst")), hst) << args[args.size() - 1];
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("pages.wav")));
}

// tesmid reads the history file, the pin list and the JEDEC file: an error
// log named after any of them is refused at start-up (status 1) and no
// message is appended to it; without one the same run writes its vectors.
TEST(TesmidE2E, ErrorLogThatIsAnInputIsRefused)
{
    ScratchDir dir;
    dir.write("counter.kvl", slurp(source_path("examples/pal16r8_counter.kvl")));
    RunResult made = run_program(program_path("floran"), {"COMPILE", "-b", "counter.kvl"}, {.dir = dir.path});
    ASSERT_EQ(made.status, 0) << made.out;
    const std::vector<std::string> inputs = {"counter.hst", "counter.ddp", "counter.jed"};
    std::vector<std::string> before;
    for (const std::string &f : inputs)
        before.push_back(slurp(dir.file(f)));
    for (const std::string &log : inputs) {
        RunResult r =
            run_program(program_path("tesmid"), {"-f", "-e", log, "counter.hst"}, {.dir = dir.path});
        EXPECT_EQ(r.status, 1) << log << "\n" << r.out;
        for (std::size_t k = 0; k < inputs.size(); ++k)
            EXPECT_EQ(slurp(dir.file(inputs[k])), before[k]) << inputs[k] << " after -e " << log;
    }
    RunResult r =
        run_program(program_path("tesmid"), {"-f", "-e", "counter.log", "counter.hst"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(slurp(dir.file("counter.jed")).find("\nV0001 "), std::string::npos);
}

// kessad puts harnol's head file in front of its listing, so the two are
// replaced together or not at all: on a disk with room for the head but not
// for the listing, both files of the earlier run stay; with room for both,
// both are new.
TEST(HarnolE2E, FullDiskKeepsTheHeadAndTheListingTogether)
{
    ScratchDir dir;
    dir.write("counter.kvl", slurp(source_path("examples/pal16r8_counter.kvl")));
    RunResult made = run_program(program_path("floran"), {"COMPILE", "-b", "counter.kvl"}, {.dir = dir.path});
    ASSERT_EQ(made.status, 0) << made.out;
    RunResult whole = run_program(program_path("harnol"), {"counter", "p16r8"}, {.dir = dir.path});
    ASSERT_EQ(whole.status, 0) << whole.out;
    const std::string head = slurp(dir.file("counter.tmp")), listing = slurp(dir.file("counter.hrn"));
    dir.write("counter.tmp", "the head of an earlier run\n");
    dir.write("counter.hrn", "the listing of an earlier run\n");
    const std::string room = std::to_string(head.size() + listing.size() / 2);
    RunResult full = run_program(program_path("harnol"), {"counter", "p16r8"},
                                 {.dir = dir.path, .env = {{"VARNEX_TEST_DISK_BYTES", room}}});
    EXPECT_EQ(full.status, 255) << full.out;
    EXPECT_NE(full.out.find("ERROR: Can't open counter.hrn for write..."), std::string::npos) << full.out;
    EXPECT_EQ(slurp(dir.file("counter.tmp")), "the head of an earlier run\n");
    EXPECT_EQ(slurp(dir.file("counter.hrn")), "the listing of an earlier run\n");
    const std::string enough = std::to_string(head.size() + listing.size());
    RunResult fits = run_program(program_path("harnol"), {"counter", "p16r8"},
                                 {.dir = dir.path, .env = {{"VARNEX_TEST_DISK_BYTES", enough}}});
    EXPECT_EQ(fits.status, 0) << fits.out;
    EXPECT_EQ(slurp(dir.file("counter.tmp")), head);
    EXPECT_EQ(slurp(dir.file("counter.hrn")), listing);
}

// A fitter's JEDEC file cut off anywhere in its fuse list is refused: no
// listing and no head file, and the JEDEC file as it was.
TEST(HarnolE2E, JedecFileCutInItsFuseListIsRefused)
{
    ScratchDir dir;
    dir.write("counter.kvl", slurp(source_path("examples/pal16r8_counter.kvl")));
    RunResult made = run_program(program_path("floran"), {"COMPILE", "-b", "counter.kvl"}, {.dir = dir.path});
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string jed = slurp(dir.file("counter.jed"));
    const std::size_t fuses = jed.find("\nL0");
    const std::size_t etx = jed.find('\x03');
    ASSERT_NE(fuses, std::string::npos);
    ASSERT_NE(etx, std::string::npos);
    for (std::size_t cut : {fuses + (etx - fuses) / 2, jed.rfind('*', etx - 1), etx}) {
        const std::string part = jed.substr(0, cut);
        dir.write("counter.jed", part);
        RunResult r = run_program(program_path("harnol"), {"counter", "p16r8"}, {.dir = dir.path});
        EXPECT_EQ(r.status, 255) << cut << "\n" << r.out;
        EXPECT_NE(r.out.find("\nERROR: Can't find end of JEDEC data in counter.jed\n"), std::string::npos)
            << cut << "\n"
            << r.out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("counter.hrn"))) << cut;
        EXPECT_FALSE(std::filesystem::exists(dir.file("counter.tmp"))) << cut;
        EXPECT_EQ(slurp(dir.file("counter.jed")), part) << cut;
    }
}

// The shell's waveform print: the flow of PLDFLOW for action 5 leaves the
// pages in <base>.wav, with line-drawing characters when asked.
TEST(WaveformsFlow, PrintLeavesThePageFile)
{
    ScratchDir dir;
    simulate_example(dir, "shifter");
    setenv("VARNEX", varnex_cfg().c_str(), 1);
    StartupResult st = tool_startup({.tool = "test"});
    ASSERT_EQ(st.code, STARTUP_OK);
    std::string base = dir.file("shifter");
    FlowArgVector vec = {
        std::string("PLDFLOW"), base,        std::string("66"), std::string("0"), std::string("1"),
        std::string(""),        std::nullopt};
    std::string err;
    EXPECT_EQ(run_flow(FLOW_WAVEFORMS, st.cfg_path, 0, vec, 6, flow_builtin_table, err), 0) << err;
    std::string wav = slurp(base + ".wav");
    EXPECT_NE(wav.find("\u2514\u2500\u2510"), std::string::npos) << wav;
    EXPECT_EQ(vec[5], std::string(""));
    vec[3] = "1";
    EXPECT_EQ(run_flow(FLOW_WAVEFORMS, st.cfg_path, 0, vec, 6, flow_builtin_table, err), 0) << err;
    wav = slurp(base + ".wav");
    EXPECT_NE(wav.find("`-,"), std::string::npos) << wav;
    EXPECT_EQ(wav.find("\u2514"), std::string::npos);
}

} // namespace
