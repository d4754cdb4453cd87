// Runs of brisel inside one test process: each run starts every module from
// its first state by itself, so that runs one after another give what runs
// in fresh processes give (the golden files of the end-to-end tests).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kvlc/brisel.h"
#include "tests/kit/testkit.h"

namespace {

struct InProcessRun {
    int result = -1;
    std::string out;
};

// brisel_main with `args` in `dir`, its standard output captured.
InProcessRun brisel_in_process(const std::string &dir, std::vector<std::string> args)
{
    args.insert(args.begin(), "brisel");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    testing::internal::CaptureStdout();
    InProcessRun r;
    r.result = brisel_main(static_cast<int>(args.size()), argv.data());
    r.out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(cwd);
    return r;
}

} // namespace

TEST(BriselRuns, RunsOneAfterAnotherMatchFreshProcesses)
{
    ScratchDir dir{"brisel_runs"};
    const std::string golden = source_path("tests/e2e/brisel/golden/");
    std::string cfg = dir.write("varnex.cfg", slurp(varnex_cfg()) + "PARJKPTERM 1000\n");
    setenv("VARNEX", cfg.c_str(), 1);
    dir.write("bad.kvl", slurp(source_path("tests/e2e/brisel/sources/bad.kvl")));
    // A failed run with counted errors between good ones, and the first
    // design again at the end: nothing of one run reaches the next.
    for (const char *name : {"counter", "decoder", "bad", "traffic", "counter"}) {
        SCOPED_TRACE(name);
        std::string source = std::string(name) + ".kvl";
        if (std::string(name) != "bad")
            dir.write(source, slurp(source_path("examples/" + source)));
        InProcessRun r = brisel_in_process(dir.path, {"-f", "-z505", "-z504", name});
        if (std::string(name) == "bad") {
            EXPECT_EQ(r.result, 1);
            EXPECT_NE(r.out.find("ERROR E4315-KVLTODDB:  Operand expected"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.result, 0) << r.out;
        EXPECT_EQ(r.out, slurp(golden + name + ".tree"));
        EXPECT_EQ(slurp(dir.file(std::string(name) + ".ddb")), slurp(golden + name + ".ddb"));
    }
    setenv("VARNEX", varnex_cfg().c_str(), 1);
}

// The whole chain with the simulation program, twice: the second program is
// the first byte for byte.
TEST(BriselRuns, SimulationProgramTheSameOnTheSecondRun)
{
    ScratchDir dir{"brisel_runs"};
    dir.write("shifter.kvl", slurp(source_path("examples/shifter.kvl")));
    std::string first;
    for (int round = 0; round < 2; ++round) {
        InProcessRun r = brisel_in_process(dir.path, {"-f", "-s", "-i", "shifter"});
        ASSERT_EQ(r.result, 0) << r.out;
        std::string program = slurp(dir.file("shifter.sim"));
        if (round == 0)
            first = program;
        else
            EXPECT_EQ(program, first);
    }
    EXPECT_NE(first.find("simulate"), std::string::npos);
}
