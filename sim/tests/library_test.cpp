// A simulation program in the shape the simulation program writer emits,
// run with the shipped primitive models (found through KELDPATH).
#include <gtest/gtest.h>

#include "sim/tests/simtest.h"

namespace {

// The expected rows show Q taking D on each rising CLK edge and holding it on falling ones, with R
// and S at GND and OE at VCC.
TEST(SimShippedLibrary, RegisteredMacrocellFollowsItsClock)
{
    ScratchDir dir;
    dir.write("t.sim", ";\nprocess net.1A ( D,CLK,R,S,OE) {\n   RORF(GND,D,&CLK,R,S,OE,&Q,&QF)\n}\n\n"
                       "trace &D 1\ntrace &CLK 2\ntrace &Q 3\n\n"
                       " R := GND\n S := GND\n OE := VCC\n D := VCC\n CLK := GND\n simulate\n\n"
                       " CLK := !CLK simulate \n CLK := !CLK simulate \n\n"
                       " D := GND\n simulate\n\n"
                       " CLK := !CLK simulate \n CLK := !CLK simulate \n\n"
                       " if ( Q != GND ) { message \"INFO SIM: Warning Q is not logic 0\\n\" simulate } \n");
    // -f drops the banner, and -l loads the shipped library before t.sim is compiled.
    RunResult r = run_dovrin(dir, "-f -l simprim.lib t");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INFO SIM: Library loaded: simprim.lib\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Warning Q"), std::string::npos) << r.out;
    std::string hst = slurp(dir.file("t.hst"));
    std::vector<std::string> rows;
    std::istringstream in(hst);
    std::string line;
    // Blank lines and the history's ';' comment lines are skipped, and only the first five
    // characters of each row are compared.
    while (std::getline(in, line))
        if (!line.empty() && line[0] != ';')
            rows.push_back(line.substr(0, 5));
    // Q reads X before any rising edge, H once an edge captures D=1, and L after the edge that
    // follows D := GND.
    EXPECT_EQ(rows, (std::vector<std::string>{"  10X", "  11H", "  10H", "  00H", "  01L", "  00L"})) << hst;
}

} // namespace
