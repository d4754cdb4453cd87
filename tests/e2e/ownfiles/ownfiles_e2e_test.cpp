// End-to-end tests that a designer's own files are never written over: a
// program that writes design text (ostrin's KVL and NRM text, morlat's NRM
// file, quelm's expanded design, the simulation programs of brisel, ferrod
// and ostrin, and the flows that run them) replaces a file only when the
// system wrote it, and otherwise refuses with its numbered message and a
// failing status, the file untouched. Its own earlier output it rewrites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kit/testkit.h"

namespace {

// One command of a case: a built program and its arguments.
struct Step {
    std::string program;
    std::vector<std::string> args;
};

struct OwnFileCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> sources; // file, example it copies
    std::vector<Step> before;                                 // steps that must pass first
    std::string own;                                          // the designer's file in the way
    Step step;                                                // the run that must keep it
    std::string message;
    std::vector<std::string> kept{}; // earlier outputs that stay as they were too
};

const std::string kOwnText = "My own design text, written by hand.\n; with a comment\n";

std::vector<OwnFileCase> own_file_cases()
{
    const std::pair<std::string, std::string> seqdet{"seqdet.kvl", "examples/traffic.kvl"};
    const std::pair<std::string, std::string> counter{"c.kvl", "examples/pal16r8_counter.kvl"};
    const std::pair<std::string, std::string> plain{"p.kvl", "tests/e2e/compile/testdata/count4.kvl"};
    const std::pair<std::string, std::string> nrm{"x.nrm", "examples/nrm_counter.nrm"};
    const std::pair<std::string, std::string> smf{"s.smf", "examples/traffic_sm.smf"};
    const Step brisel_seqdet{"brisel", {"-f", "seqdet.kvl"}};
    return {
        {"the README's ostrin -p over the source it was compiled from",
         {seqdet},
         {brisel_seqdet},
         "",
         {"ostrin", {"-f", "-p", "-o", "seqdet", "seqdet"}},
         "ERROR OSTRIN:  seqdet.kvl was not written by Varnex"},
        {"ostrin's NRM text over an NRM design",
         {seqdet},
         {brisel_seqdet},
         "seqdet.nrm",
         {"ostrin", {"-f", "-o", "seqdet", "seqdet"}},
         "ERROR OSTRIN:  seqdet.nrm was not written by Varnex"},
        {"ostrin's simulation program",
         {seqdet},
         {brisel_seqdet},
         "seqdet.sim",
         {"ostrin", {"-f", "-s", "seqdet"}},
         "ERROR E4115-PARSLIB:  Simulation file seqdet.sim was not written by Varnex"},
        {"brisel -s",
         {plain},
         {},
         "p.sim",
         {"brisel", {"-f", "-i", "-s", "p.kvl"}},
         "ERROR E4115-PARSLIB:  Simulation file p.sim"},
        {"ferrod's simulation program of the fitted design",
         {counter},
         {{"brisel", {"-f", "c.kvl"}}},
         "c.sim",
         {"ferrod", {"-f", "-keep", "c"}},
         "ERROR E4115-PARSLIB:  Simulation file c.sim"},
        {"the compile flow without a device clears its old program",
         {plain},
         {},
         "p.sim",
         {"floran", {"compile", "-b", "p"}},
         "ERROR E4169-FLORAN:  p.sim was not written by Varnex"},
        {"the device compile flow clears its old program",
         {counter},
         {{"floran", {"compile", "-b", "c"}}},
         "c.sim",
         {"floran", {"compile", "-b", "c"}},
         "ERROR E4169-FLORAN:  c.sim was not written by Varnex",
         {"c.jed", "c.ddb"}},
        {"floran TRANSLATE beside a hand-written KVL file",
         {nrm},
         {},
         "x.kvl",
         {"floran", {"translate", "-b", "x.nrm"}},
         "ERROR OSTRIN:  x.kvl was not written by Varnex"},
        {"quelm's expanded design",
         {nrm},
         {},
         "x.sdf",
         {"quelm", {"-f", "x.nrm"}},
         "ERROR E4444-QUELM:  The expanded design x.sdf"},
        {"morlat's NRM file",
         {smf},
         {},
         "s.nrm",
         {"morlat", {"-f", "s.smf"}},
         "ERROR E4603-MORLAT:  s.nrm was not written by Varnex"},
        {"floran TRANSLATE of an SMF design beside a hand-written NRM file",
         {smf},
         {},
         "s.nrm",
         {"floran", {"translate", "-b", "s.smf"}},
         "ERROR E4603-MORLAT:  s.nrm was not written by Varnex"},
    };
}

RunResult run(const ScratchDir &dir, const Step &s)
{
    return run_program(program_path(s.program), s.args, {.dir = dir.path, .timeout = 120});
}

// Each writer meets a file of the designer's own where its output goes:
// it refuses with its numbered message and status 1, and the file stays as
// it was (the README's own example, ostrin -p -o seqdet seqdet after
// brisel seqdet.kvl, among them).
TEST(OwnFiles, AHandWrittenFileIsNeverWrittenOver)
{
    for (const OwnFileCase &c : own_file_cases()) {
        SCOPED_TRACE(c.what);
        ScratchDir dir("ownfiles_");
        for (const auto &[name, example] : c.sources)
            dir.write(name, slurp(source_path(example)));
        for (const Step &s : c.before) {
            RunResult r = run(dir, s);
            ASSERT_EQ(r.status, 0) << s.program << "\n" << r.out;
        }
        std::string own = c.own.empty() ? c.sources.front().first : c.own;
        if (!c.own.empty())
            dir.write(own, kOwnText);
        std::vector<std::string> before;
        for (const std::string &f : c.kept)
            before.push_back(slurp(dir.file(f)));
        std::string own_before = slurp(dir.file(own));
        RunResult r = run(dir, c.step);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.message << "\n" << r.out;
        EXPECT_EQ(slurp(dir.file(own)), own_before);
        for (size_t i = 0; i < c.kept.size(); ++i)
            EXPECT_EQ(slurp(dir.file(c.kept[i])), before[i]) << c.kept[i];
    }
}

// The same runs where the file is the system's own earlier output (or not
// there at all) write it, the second time over the first.
TEST(OwnFiles, TheSystemsOwnOutputIsWrittenAgain)
{
    ScratchDir dir("ownfiles_");
    const std::vector<std::pair<Step, std::string>> runs = {
        {{"ostrin", {"-f", "-p", "-o", "back", "seqdet"}}, "back.kvl"},
        {{"ostrin", {"-f", "-o", "back", "seqdet"}}, "back.nrm"},
        {{"ostrin", {"-f", "-s", "seqdet"}}, "seqdet.sim"},
        {{"brisel", {"-f", "-s", "seqdet.kvl"}}, "seqdet.sim"},
        {{"floran", {"compile", "-b", "c"}}, "c.jed"},
        {{"floran", {"translate", "-b", "x.nrm"}}, "x.kvl"},
        {{"quelm", {"-f", "x.nrm"}}, "x.sdf"},
        {{"floran", {"translate", "-b", "s.smf"}}, "s.kvl"},
        {{"morlat", {"-f", "s.smf"}}, "s.nrm"},
    };
    dir.write("seqdet.kvl", slurp(source_path("examples/traffic.kvl")));
    dir.write("c.kvl", slurp(source_path("examples/pal16r8_counter.kvl")));
    dir.write("x.nrm", slurp(source_path("examples/nrm_counter.nrm")));
    dir.write("s.smf", slurp(source_path("examples/traffic_sm.smf")));
    ASSERT_EQ(run(dir, {"brisel", {"-f", "seqdet.kvl"}}).status, 0);
    for (int pass = 1; pass <= 2; ++pass)
        for (const auto &[step, output] : runs) {
            SCOPED_TRACE(step.program + " " + step.args.back() + ", pass " + std::to_string(pass));
            RunResult r = run(dir, step);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_NE(slurp(dir.file(output)), "<missing>");
        }
}

} // namespace
