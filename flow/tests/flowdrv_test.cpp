// Tests of the flow driver's steps: action words, options and the argument
// vector of every action.
#include "flow/flowdrv.h"
#include "flow/tests/argshow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "platform/process.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/partsdb.h"
#include "tests/kit/testkit.h"

namespace {

// An argument vector as the process gets it, built from one line.
struct Argv {
    // store owns the words and ptrs points into them, so an Argv must outlive every use of get().
    std::vector<std::string> store;
    std::vector<char *> ptrs;
    explicit Argv(const std::string &line)
    {
        // The program name fills argv[0], as in a real process.
        store.push_back("floran");
        std::istringstream in(line);
        // Splitting on whitespace means no test argument can hold a blank.
        for (std::string w; in >> w;)
            store.push_back(w);
        // Pointers are taken only once store is complete, since a later push_back could move the
        // strings and leave earlier pointers dangling.
        for (std::string &s : store)
            ptrs.push_back(s.data());
        // The closing null ends the array the way a real argv does.
        ptrs.push_back(nullptr);
    }
    // Every call returns the same array, so each step in steps() sees one vector.
    ArgVector get() { return ptrs.data(); }
};

// Each test runs inside a scratch directory holding three KVL sources and a configuration that
// names the test parts database.
class FloranSteps : public ::testing::Test {
protected:
    ScratchDir scratch{"floransteps"};
    std::string root = scratch.path + "/", cwd;
    int slot = -1;

    void SetUp() override
    {
        char buf[4096];
        // The old directory is kept for TearDown; if getcwd fails, "/" is used so TearDown still
        // has somewhere to go.
        cwd = getcwd(buf, sizeof buf) ? buf : "/";
        // The rows use relative names such as "design", and "c design" must find design.kvl's CHIP
        // statement, so the test has to run from the scratch directory.
        ASSERT_EQ(chdir(root.c_str()), 0);
        // design.kvl names FTPART; nochip.kvl has no CHIP statement, so the part falls back to
        // PLDFLOW; pin.kvl's PIN gives an empty device, so -p decides.
        std::ofstream("design.kvl") << "TITLE t\nCHIP d FTPART\n";
        std::ofstream("nochip.kvl") << "TITLE t\n";
        std::ofstream("pin.kvl") << "CHIP d PIN\n";
        std::ofstream("db.cfg") << "MPFFILE \"" << FLOW_TESTDB_DIR << "/parts\"\n";
        // The parts database must be initialised before any step runs; TearDown closes the slot
        // again.
        slot = cfg_open(root + "db.cfg");
        ASSERT_GE(slot, 0);
        ASSERT_EQ(mpf_init(slot), 1);
    }

    void TearDown() override
    {
        cfg_close(slot);
        EXPECT_EQ(chdir(cwd.c_str()), 0);
    }

    // Runs the steps after start-up on `line`: the action word, the
    // options and the vector. Returns the status; `out` gets what was printed.
    int steps(const std::string &line, FlowArgVector &vec, std::string &out)
    {
        Argv argv(line);
        FloranRequest req;
        testing::internal::CaptureStdout();
        // A negative action means an unknown word, which returns status 1 without parsing options.
        req.action = floran_action(arg_next_file(argv.get()));
        // The vector is built only when options returned 0; the printed output is still captured
        // on every path.
        int st = req.action < 0 ? 1 : floran_options(argv.get(), req, CH_SCREEN);
        if (st == 0)
            st = floran_vector(req, vec, CH_SCREEN);
        out = testing::internal::GetCapturedStdout();
        return st;
    }
};

} // namespace

// Any leading part of an action word, in any case, selects it; "C" and "co" choose COMPILE over
// CONVERT, while longer or other words, empty text, option-like words and null give -1.
TEST(FloranAction, WordsAndAbbreviations)
{
    struct Case {
        const char *word;
        int action;
    } cases[] = {
        {"C", FLOW_COMPILE},
        {"co", FLOW_COMPILE},
        {"compile", FLOW_COMPILE},
        {"CON", FLOW_CONVERT},
        {"Convert", FLOW_CONVERT},
        {"D", FLOW_DISASSEMBLE},
        {"dis", FLOW_DISASSEMBLE},
        {"T", FLOW_TRANSLATE},
        {"tran", FLOW_TRANSLATE},
        {"COMPILEX", -1},
        {"CONVERTS", -1},
        {"X", -1},
        {"", -1},
        {"-part", -1},
        {nullptr, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(floran_action(c.word), c.action) << (c.word ? c.word : "(null)");
}

// The vector of every action as the command line gives it.
TEST_F(FloranSteps, VectorOfEveryAction)
{
    // Sample rows: "compile design.kvl -p OTHER" keeps FTPART from the CHIP statement, while "c
    // pin.kvl -p XPART" takes XPART; -t 7 puts 7 in $8, which is 32 by default; translation stores
    // the lower-cased extension in $5 and leaves later entries null.
    struct Case {
        const char *line;
        const char *vector; // $0..$15 and the closing entry
    } cases[] = {
        {"c design", "FTPART|||design|design|0|0|0|32|1|0|0|0|0|~|~|~"},
        {"compile design.kvl -p OTHER", "FTPART|||design|design.kvl|0|0|0|32|1|0|0|0|0|~|~|~"},
        {"c nochip.kvl", "PLDFLOW|||nochip|nochip.kvl|0|0|0|32|1|0|0|0|0|~|~|~"},
        {"c nochip -part XPART", "XPART|||nochip|nochip|0|0|0|32|1|0|0|0|0|~|~|~"},
        {"c pin.kvl -p XPART", "XPART|||pin|pin.kvl|0|0|0|32|1|0|0|0|0|~|~|~"},
        {"c missing.kvl", "PLDFLOW|||missing|missing.kvl|0|0|0|32|1|0|0|0|0|~|~|~"},
        {"c -s f", "PLDFLOW|||f|f|0|0|1|32|1|0|0|0|0|~|~|~"},
        {"c -c f", "PLDFLOW|||f|f|0|0|2|32|1|0|0|0|0|~|~|~"},
        {"c +c -c +s f", "PLDFLOW|||f|f|0|0|2|32|1|0|0|0|0|~|~|~"},
        {"c f -e -r -m -d -x +a -t 7 -f 2", "PLDFLOW|||f|f|1|1|0|7|0|1|1|2|1|~|~|~"},
        {"c f -ERROR -Report -MIN -demorgan -xpand +async -thresh 9 -fit 1",
         "PLDFLOW|||f|f|1|1|0|9|0|1|1|1|1|~|~|~"},
        {"c +e +r +m +d +x -a f", "PLDFLOW|||f|f|0|0|0|32|1|0|0|0|0|~|~|~"},
        {"c -output x d.kvl", "PLDFLOW|||d|d.kvl|0|0|0|32|1|0|0|0|0|~|~|~"},
        {"c -input a.kvl b.kvl", "PLDFLOW|||a|a.kvl|0|0|0|32|1|0|0|0|0|~|~|~"},
        // A conversion writes the part's JEDEC file, a disassembly the
        // input's KVL source, unless -output names the file; $2 is its base.
        {"con FTPART DIP a.jed", "FTPART||ftpart|a.jed|ftpart.jed|FT-DIP-ARG|0|0||1|1|0|0|~|~|~|~"},
        {"conv ftpart dip a.jed", "ftpart||ftpart|a.jed|ftpart.jed|FT-DIP-ARG|0|0||1|1|0|0|~|~|~|~"},
        {"con FTPART DIP a.jed -o dir/new.jed",
         "FTPART||dir/new|a.jed|dir/new.jed|FT-DIP-ARG|0|0||1|1|0|0|~|~|~|~"},
        {"dis FTPART PLCC b.jed +m +d -f 2 -e", "FTPART||b|b.jed|b.kvl||1|0||0|0|2|0|~|~|~|~"},
        {"dis FTPART DIP b.jed -output src.kvl", "FTPART||src|b.jed|src.kvl|FT-DIP-ARG|0|0||1|1|0|0|~|~|~|~"},
        {"con -i a.jed FTPART DIP", "FTPART||ftpart|a.jed|ftpart.jed|FT-DIP-ARG|0|0||1|1|0|0|~|~|~|~"},
        {"tran x.NRM", "PLDFLOW||x|x.NRM|x.kvl|.nrm|~|~|~|~|~|~|~|~|~|~|~"},
        {"t y.smf z.kvl -p P", "P||y|y.smf|z.kvl|.smf|~|~|~|~|~|~|~|~|~|~|~"},
        {"t -o out.kvl y.Smf", "PLDFLOW||y|y.Smf|out.kvl|.smf|~|~|~|~|~|~|~|~|~|~|~"},
    };
    // Each row starts from a fresh vector, so no entry carries over from an earlier row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        FlowArgVector vec;
        std::string out;
        ASSERT_EQ(steps(c.line, vec, out), 0) << out;
        // show() writes a null entry as "~", so every expected text lists 17 fields.
        EXPECT_EQ(show(vec), c.vector);
    }
}

// COMPILE takes KVL source: an NRM or SMF design, known by its extension
// in any case, gets the message of its kind; any other name is compiled.
TEST(FloranCompileInput, TranslatableKinds)
{
    // Only the extension after the last dot of the last path component counts, so "dir.nrm/file"
    // and "a.nrm.kvl" are compiled as KVL.
    struct Case {
        const char *input;
        const MsgDef *kind;
    } cases[] = {
        {"d.nrm", &MSG_FLORAN_COMPILE_NRM}, {"dir/D.NRM", &MSG_FLORAN_COMPILE_NRM},
        {"x.smf", &MSG_FLORAN_COMPILE_SMF}, {"a.Smf", &MSG_FLORAN_COMPILE_SMF},
        {"d.kvl", nullptr},                 {"d", nullptr},
        {"dir.nrm/file", nullptr},          {"a.nrm.kvl", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compile_input_kind(c.input), c.kind) << c.input;
}

// Warnings go on; argument errors end with the action's usage text.
TEST_F(FloranSteps, WarningsAndErrors)
{
    // This is one character longer than an entry can hold, so the argument is refused.
    const std::string long_name(FLOW_TEXT_MAX + 1, 'n');
    // Rows with status 0 warn and go on; at most ten file names are kept, whether or not the first
    // comes after -i, and a conversion's output may never name its input.
    struct Case {
        std::string line;
        int status;
        std::string first_line;
    } cases[] = {
        {"c -s -c f.kvl", 0, "WARNING: Ignoring -comp/-sim. Doing +COMP/+SIM instead."},
        {"c f.kvl -zz", 0, "WARNING floran: Unrecognized option: -zz"},
        {"c f.kvl +q", 0, "WARNING floran: Unrecognized option: +q"},
        {"c -output x d.kvl", 0, "WARNING floran: Ignoring argument: x"},
        {"c f1 f2 f3 f4 f5 f6 f7 f8 f9 f10 f11", 0, "WARNING floran: Ignoring argument: f11"},
        {"c -i f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 f10", 0, "WARNING floran: Ignoring argument: f10"},
        {"c", 1, "ERROR: missing input file name."},
        {"c f -part", 1, "ERROR floran: Missing value for option: -part"},
        {"c f -t", 1, "ERROR floran: Missing value for option: -threshold"},
        {"con", 1, "ERROR: missing part option."},
        {"con P16L8", 1, "ERROR: missing package designator."},
        {"dis P16L8 DIP", 1, "ERROR: missing input file name."},
        {"tran", 1, "ERROR: missing input file name."},
        // A conversion never writes over its input.
        {"con FTPART DIP a.jed -o A", 1, "ERROR: the output file would replace the input file: a.jed"},
        {"con FTPART DIP ftpart.jed", 1, "ERROR: the output file would replace the input file: ftpart.jed"},
        {"tran file", 1, "ERROR: no '.' extension on input file name: file"},
        {"tran file.kvl", 1, "ERROR: Unrecognized extension '.kvl' on input file name: file.kvl"},
        {"tran dir.nrm/file", 1, "ERROR: no '.' extension on input file name: dir.nrm/file"},
        {"c " + long_name, 1, "ERROR floran: Argument longer than 4095 characters: " + long_name},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        FlowArgVector vec;
        std::string out;
        EXPECT_EQ(steps(c.line, vec, out), c.status);
        // Only the first printed line is compared, because an error also prints the usage text
        // after it.
        EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line);
        if (c.status != 0) {
            // The usage text follows a newline, so it is never the first line of the output.
            EXPECT_NE(out.find("\nusage: floran "), std::string::npos);
        }
    }
}
