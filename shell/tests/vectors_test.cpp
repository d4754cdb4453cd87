// Tests of the argument vectors of the shell's actions: the shell builds
// compile, translate, convert and disassemble vectors exactly as floran
// does from the same request (one layout for every flow), with floran's
// count; the waveform vector and the display field of the convert dialog.
#include "shelltest.h"

#include "flow/flowdrv.h"
#include "flow/tests/argshow.h"
#include "shell/actions.h"

namespace {

using Vectors = ShellTest;

// floran's vector of a command line.
FlowArgVector floran_of(const std::string &line)
{
    std::vector<std::string> store = {"floran"};
    for (const std::string &w : words(line))
        store.push_back(w);
    std::vector<char *> av;
    for (std::string &s : store)
        av.push_back(s.data());
    av.push_back(nullptr);
    FloranRequest req;
    char *word = arg_next_file(av.data());
    req.action = floran_action(word);
    FlowArgVector vec;
    EXPECT_EQ(floran_options(av.data(), req, 0), 0);
    EXPECT_EQ(floran_vector(req, vec, 0), 0);
    return vec;
}

TEST_F(Vectors, CompileAsFloranBuildsIt)
{
    ScratchDir dir;
    std::string file = dir.write("d.kvl", "TITLE t\nCHIP d PAL16L8\n");
    ShellSettings s;
    settings_defaults(s);
    FlowArgVector shell_vec = compile_vector(file, 0, s);
    EXPECT_EQ(show(shell_vec), show(floran_of("compile " + file)));
    EXPECT_EQ(shell_vec.size(), static_cast<size_t>(FLORAN_VECTOR_ARGC) + 1);
    EXPECT_EQ(shell_vec[0]->text, "PAL16L8");
    // The settings map on floran's options.
    s.comp_errfile = false;
    s.comp_rptfile = false;
    s.comp_minimize = false;
    s.comp_autoinv = false;
    s.comp_expandeqn = false;
    s.sim_async = true;
    s.sim_threshold = 7;
    s.comp_fitmode = FIT_IGNORE_ASSIGN;
    EXPECT_EQ(show(compile_vector(file, 1, s)), show(floran_of("c -s -e -r -m -d -x +a -t 7 -f 2 " + file)));
    EXPECT_EQ(show(compile_vector(file, 2, s)), show(floran_of("c -c -e -r -m -d -x +a -t 7 -f 2 " + file)));
    // A design whose CHIP names PIN runs PLDFLOW.
    std::string pin = dir.write("p.kvl", "TITLE t\nCHIP p PIN\n");
    EXPECT_EQ(compile_vector(pin, 0, s)[0]->text, "PLDFLOW");
}

TEST_F(Vectors, TranslateConvertDisassembleAsFloranBuildsThem)
{
    EXPECT_EQ(show(translate_vector("x.NRM", "x.kvl")), show(floran_of("tran x.NRM")));
    EXPECT_EQ(translate_vector("x.NRM", "x.kvl")[5]->text, ".nrm");
    EXPECT_EQ(translate_vector("d/y.SMF", "out.kvl")[5]->text, ".smf");
    EXPECT_EQ(show(translate_vector("y.smf", "z.kvl")), show(floran_of("tran y.smf z.kvl")));
    // $2 is the input's base: the flows name their work files after the input.
    EXPECT_EQ(translate_vector("y.smf", "z.kvl")[2]->text, "y");
    EXPECT_EQ(show(convert_vector(FLOW_CONVERT, "PAL16L8", "DIP", "a.jed", "pal16l8.jed")),
              show(floran_of("convert PAL16L8 DIP a.jed")));
    EXPECT_EQ(show(convert_vector(FLOW_CONVERT, "PAL16L8", "DIP", "a.jed", "new.jed")),
              show(floran_of("convert PAL16L8 DIP a.jed -output new.jed")));
    EXPECT_EQ(show(convert_vector(FLOW_DISASSEMBLE, "PAL16L8", "PLCC", "a.jed", "a.kvl")),
              show(floran_of("dis PAL16L8 PLCC a.jed")));
    FlowArgVector v = convert_vector(FLOW_CONVERT, "PAL16L8", "DIP", "a.jed", "out/b.jed");
    EXPECT_EQ(v[2]->text, "out/b");
    EXPECT_EQ(v[4]->text, "out/b.jed");
    EXPECT_EQ(v.size(), static_cast<size_t>(FLORAN_VECTOR_ARGC) + 1);
}

TEST_F(Vectors, WaveformVectorAndDisplayField)
{
    ShellSettings s;
    settings_defaults(s);
    s.wave_pglen = 60;
    s.wave_extended = true;
    EXPECT_EQ(show(waveform_vector("dir/d.hst", s, true)), "PLDFLOW|dir/d|60|0|1||~|~|~|~|~|~|~|~|~|~|~");
    s.wave_extended = false;
    EXPECT_EQ(show(waveform_vector("d.hst", s, false)), "PLDFLOW|d|60|1|0||~|~|~|~|~|~|~|~|~|~|~");
    EXPECT_EQ(display_field("PLCC", "16L8"), "N16L8");
    EXPECT_EQ(display_field("pga", "16L8"), "A16L8");
    EXPECT_EQ(display_field("DIP", "16L8"), "D16L8");
}

} // namespace
