// Tests of the built ostrin: its forms and options on designs that quelm and
// brisel compiled, and the outputs it must never let destroy its input.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/kit/testkit.h"

namespace {

// The design every test starts from: a two-input gate whose second output is named in lower case,
// which lets PinFiles tell the two pin-file forms apart.
const std::string NRM = "A gate.\n"
                        "PART: P22V10\nINPUTS: A@2 B@3\nOUTPUTS: Y@23 lower@22\nNETWORK:\n"
                        "    A = INP(A)\n    B = INP(B)\n    Y = CONF(YI, VCC)\n    lower = CONF(LI, VCC)\n"
                        "EQUATIONS:\n    YI = A * B;\n    LI = A + B;\nEND$\n";

// A registered design with a SIMULATION part. Only SimulationPrograms compiles it, with brisel,
// because the fixture design d has no simulation to write.
const std::string KVL =
    "Counter with a simulation.\n"
    "CHIP C P22V10\nPIN 1 CLK\nPIN 2 EN\nPIN 23 Q REGISTERED\n"
    "EQUATIONS\nQ := EN * /Q + /EN * Q\nQ.CLKF = CLK\n"
    "SIMULATION\nTRACE_ON CLK EN Q\nSETF /CLK EN\nPRLDF /Q\nCLOCKF CLK\nCHECK Q\nTRACE_OFF\n";

// Each test gets a fresh scratch directory holding d.nrm and the d.ddb that quelm builds from it.
// Relative names in ostrin's arguments resolve there.
class Ostrin : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("d.nrm", NRM);
        // ASSERT ends the test on a failed compile, so no test runs ostrin against a missing
        // d.ddb.
        ASSERT_EQ(run_program(program_path("quelm"), {"-f", "d.nrm"}, {.dir = dir.path}).status, 0);
    }
    RunResult ostrin(const std::vector<std::string> &args)
    {
        return run_program(program_path("ostrin"), args, {.dir = dir.path});
    }
    ScratchDir dir{"ostrin_"};
};

TEST_F(Ostrin, NrmOnTheScreen)
{
    RunResult r = ostrin({"d"});
    EXPECT_EQ(r.status, 0) << r.out;
    // The banner takes exactly 32 characters, including its newline, so substr(0, 32) compares the
    // whole first line.
    EXPECT_EQ(r.out.substr(0, 32), "ostrin Release [2.0] SID [2.70]\n");
    EXPECT_NE(r.out.find("A gate.\nPART:  \n    P22V10\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    YI = A * B;\n"), std::string::npos) << r.out;
    size_t end = r.out.find("\nEND$\n\n");
    ASSERT_NE(end, std::string::npos) << r.out;
    // Adding 7 skips the seven characters of "\nEND$\n\n", so the rest of the screen must be
    // exactly the closing banner between % lines.
    EXPECT_EQ(r.out.substr(end + 7), "%\n ostrin Release [2.0] SID [2.70]\n%\n");
}

TEST_F(Ostrin, OutputFiles)
{
    // With -o the text goes to out.kvl and nothing is printed; the KVL form carries its header and
    // trailer as ;-comment lines.
    RunResult r = ostrin({"-f", "-p", "-c", "-o", "out", "d"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
    std::string kvl = slurp(dir.file("out.kvl"));
    EXPECT_EQ(kvl.substr(0, 9), ";A gate.\n") << kvl;
    const std::string trailer = ";\n; ostrin Release [2.0] SID [2.70]\n;\n";
    EXPECT_EQ(kvl.substr(kvl.size() - trailer.size()), trailer) << kvl;
    // A second plain argument names the output (result.nrm). -z1 drops the release banner, so the
    // file must end right after END$ and a blank line.
    r = ostrin({"-f", "-z1", "d", "result"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string nrm = slurp(dir.file("result.nrm"));
    EXPECT_EQ(nrm.substr(nrm.size() - 7), "\nEND$\n\n");
    // Parse tree and NRM text, in that order, on one output.
    r = ostrin({"-f", "-t", "-a", "-o", "both", "d"});
    EXPECT_EQ(r.status, 0) << r.out;
    std::string both = slurp(dir.file("both.nrm"));
    EXPECT_EQ(both.substr(0, 10), "nrm -- \n  ") << both;
    EXPECT_NE(both.find("PART:  "), std::string::npos);
}

TEST_F(Ostrin, PinFiles)
{
    // -j rewrites the lower-case name "lower" as QX_L_O_W_E_R, while -l below keeps names as
    // written. Both list each pin as name, number and section.
    RunResult r = ostrin({"-f", "-j", "kvl.pin", "-o", "x", "d"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(slurp(dir.file("kvl.pin")),
              "A, 2, INPUTS;\nB, 3, INPUTS;\nY, 23, OUTPUTS;\nQX_L_O_W_E_R, 22, OUTPUTS;\n");
    r = ostrin({"-f", "-l", "raw.pin", "-o", "x", "d"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(slurp(dir.file("raw.pin")),
              "A, 2, INPUTS;\nB, 3, INPUTS;\nY, 23, OUTPUTS;\nlower, 22, OUTPUTS;\n");
    // The directory does not exist, so the pin file cannot be opened. The run fails with status 1,
    // yet y.nrm is still written.
    r = ostrin({"-f", "-l", "nodir/x.pin", "-o", "y", "d"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unable to open pin assignment file nodir/x.pin\n"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(dir.file("y.nrm")));
}

TEST_F(Ostrin, CommandLineFaults)
{
    // An unknown switch and a surplus argument only draw warnings; the run still succeeds.
    RunResult r = ostrin({"-f", "-x", "-o", "o", "d", "extra"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "ERROR OSTRIN:  unrecognized command switch \"-x\" -- ignored.\n"
                     "ERROR OSTRIN:  unrecognized command argument extra -- ignored.\n");
    // -o as the last argument has no name to take, which is fatal even though the input was
    // already given.
    r = ostrin({"-f", "d", "-o"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR OSTRIN:  output file name missing.\n");
    // Only the message is checked for a trailing -e, not the status.
    r = ostrin({"-f", "-e"});
    EXPECT_EQ(r.out, "ERROR OSTRIN:  error file name missing.\n");
    // The .ddb extension is added to the input name before loading, as the message shows.
    r = ostrin({"-f", "nosuch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR OSTRIN:  Could not load data base from file nosuch.ddb.\n"),
              std::string::npos);
    r = ostrin({"-f"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "ERROR OSTRIN:  input file name missing.\n");
    r = ostrin({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nusage: ostrin [(-a | -p | -s | -t)]"), std::string::npos) << r.out;
    // -z0 is rejected with the usage text, which must still list the -z1 line.
    r = ostrin({"-z0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("    -z1   ==> test mode (don't output release banner)\n"), std::string::npos)
        << r.out;
}

// The DDB file is loaded before any output is made, and no output may take
// its place: -o, -l or -e naming the input fails and leaves it as it was.
TEST_F(Ostrin, NeverWritesOverItsInput)
{
    // The input's bytes are taken once here and compared after every refused run, so any partial
    // write would be caught.
    std::string before = slurp(dir.file("d.ddb"));
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"-f", "-o", "d.ddb", "d"},
                                               {"-f", "-l", "d.ddb", "d"},
                                               {"-f", "-p", "-o", "./d.ddb", "d.ddb"}}) {
        RunResult r = ostrin(args);
        // The third argument labels a failing case in the test output.
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_NE(r.out.find("is the input file; it is not written."), std::string::npos) << r.out;
        EXPECT_EQ(slurp(dir.file("d.ddb")), before);
    }
    // Nor is an error log appended to it.
    RunResult r = ostrin({"-f", "-s", "-e", "d.ddb", "d"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("can't open error log for output: d.ddb"), std::string::npos) << r.out;
    EXPECT_EQ(slurp(dir.file("d.ddb")), before);
}

TEST_F(Ostrin, SimulationPrograms)
{
    // Without a SIMULATION part there is nothing to write.
    RunResult r = ostrin({"-f", "-s", "d"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(file_exists(dir.file("d.sim")));
    dir.write("c.kvl", KVL);
    ASSERT_EQ(run_program(program_path("brisel"), {"-f", "c.kvl"}, {.dir = dir.path}).status, 0);
    // -o names the simulation output view.sim instead of c.sim.
    r = ostrin({"-f", "-s", "-o", "view", "c"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(slurp(dir.file("view.sim")).find("RORF("), std::string::npos);
}

// The simulation writer's fatal errors reach the screen: the message
// channels stay open while it runs.
TEST_F(Ostrin, SimulationWriterErrorsAreShown)
{
    // A hand-written DDB whose root has a simulation node; running -s on it must end in a fatal
    // error from the simulation writer.
    dir.write(
        "gate.ddb",
        "(ddb (ver 1 0 0) (uniq 10)\n (nodes\n"
        "  (cell (name \"@NROOT\")(type 0))\n  (cell (name \"@NNET\")(type 9))\n"
        "  (cell (name \"n1\")(type 10))\n  (cell (name \"l1\")(type 11))\n"
        "  (cell (name \"p1\")(type 12)(spec prim (str \"AND\")))\n"
        "  (cell (name \"r1\")(type 15))\n  (cell (name \"a1\")(type 16))\n"
        "  (cell (name \"a2\")(type 16))\n  (cell (name \"Y\")(type 7))\n"
        "  (cell (name \"A\")(type 7))\n  (cell (name \"@NSIM\")(type 27))\n )\n (nets\n"
        "  (rel (name \"@NROOT\")(chd \"@NNET\")(chd \"@NSIM\"))\n  (rel (name \"@NNET\")(chd \"n1\"))\n"
        "  (rel (name \"n1\")(chd \"l1\")(chd \"p1\")(chd \"r1\"))\n  (rel (name \"l1\")(chd \"a1\"))\n"
        "  (rel (name \"r1\")(chd \"a2\"))\n  (rel (name \"a1\")(chd \"Y\"))\n"
        "  (rel (name \"a2\")(chd \"A\"))\n )\n)\n");
    RunResult r = ostrin({"-f", "-s", "gate"});
    EXPECT_EQ(r.status, 1);
    // The writer's error prefix must appear on the screen output, not just produce the status of
    // 1.
    EXPECT_NE(r.out.find("ERROR E4109-PARSLIB:"), std::string::npos) << r.out;
}

} // namespace
