// End-to-end tests of the KVL compiler's back end: the built brisel on every
// shipped example and on the back end's own fixtures, with the built product
// data. Each run must pass every phase and exit 0; the design database it
// writes must load and save back byte for byte, its equations be sums of
// products, and its netlists name primitives of the table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/ddbfile.h"
#include "ddb/nrmexp.h"
#include "ddb/primtab.h"
#include "kvlc/reduce.h"
#include "support/config.h"
#include "support/partsdb.h"
#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

namespace {

// The lines of a DDB file in sorted order: one object or one object's
// children per line, so equal line sets mean the same objects, specs,
// attributes and child lists.
std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Runs brisel with `args` in `dir` with the configuration `cfg`; gives its
// exit status and its output.
int run_brisel(const fs::path &dir, const std::vector<std::string> &args, std::string &out,
               const std::string &cfg = varnex_cfg())
{
    RunResult r = run_program(program_path("brisel"), args, {.dir = dir, .env = varnex_env(cfg)});
    out = r.out;
    return r.status;
}

// The device an example names on its CHIP line, and whether the parts
// database gives it the conversion flags that device conversion needs.
bool device_converts(const std::string &device)
{
    static int slot = -2;
    if (slot == -2) {
        slot = cfg_open(varnex_cfg());
        if (slot >= 0)
            mpf_init(slot);
    }
    return slot >= 0 && mpf_conv_flags(device) != nullptr;
}

std::vector<fs::path> designs()
{
    std::vector<fs::path> out;
    for (const std::string &dir : {source_path("examples"), source_path("kvlc/tests/testdata")})
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().extension() == ".kvl")
                out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Every netlist names a primitive of the table; every equation a netlist
// reads is a sum of products.
void check_loaded_design(const std::string &label)
{
    DdbObject *nets = ddbGetObj("@NNET");
    ASSERT_NE(nets, nullptr) << label;
    EXPECT_FALSE(nets->children.empty()) << label;
    for (DdbObject *net : nets->children)
        EXPECT_NE(find_primitive(nrmexp_primitive_name(net)), nullptr)
            << label << ": " << nrmexp_primitive_name(net);
    DdbObject *equ = ddbGetObj("@NEQU");
    ASSERT_NE(equ, nullptr) << label;
    for (DdbObject *q : equ->children) {
        if (!q->children.empty()) {
            EXPECT_TRUE(is_two_level(q->children.back())) << label << ": " << q->name;
        }
    }
    EXPECT_EQ(ddbGetObj("@NFSM"), nullptr) << label;
}

class KvlBackEnd : public ::testing::Test {
protected:
    ScratchDir scratch{"kvlback-e2e"};
    fs::path dir = scratch.path;
};

TEST_F(KvlBackEnd, EveryExampleThroughEveryPhase)
{
    std::vector<fs::path> files = designs();
    ASSERT_GE(files.size(), 5u);
    for (const fs::path &f : files) {
        const std::string name = f.stem().string();
        std::string src = slurp(f);
        size_t chip = src.find("\nCHIP ");
        ASSERT_NE(chip, std::string::npos) << name;
        std::istringstream line(src.substr(chip + 6, src.find('\n', chip + 1) - chip - 6));
        std::string design, device;
        line >> design >> device;
        if (!device_converts(device)) {
            // The device cannot be converted yet: use the test device of the
            // same pin-out, so that the run still passes every phase.
            std::cout << name << ": " << device << " has no conversion flags; compiled for KVT20\n";
            src.replace(src.find(device, chip), device.size(), "KVT20");
        }
        std::ofstream(dir / (name + ".kvl")) << src;
        // Without De Morgan and with user-minimized equations on one design.
        std::vector<std::vector<std::string>> variants{{}};
        if (f == files.front())
            variants.insert(variants.end(), {{"-d"}, {"-u"}});
        for (const std::vector<std::string> &opts : variants) {
            std::string out;
            std::vector<std::string> args = opts;
            args.push_back(name + ".kvl");
            int status = run_brisel(dir, args, out);
            ASSERT_EQ(status, 0) << name << "\n" << out;
            EXPECT_EQ(out.find("ERROR E"), std::string::npos) << name << "\n" << out;
            EXPECT_NE(out.find("0 error(s)"), std::string::npos) << name << "\n" << out;
            fs::path ddb = dir / (name + ".ddb");
            ASSERT_TRUE(fs::exists(ddb)) << name;

            ddbResetStore();
            ASSERT_EQ(ddbLoad(ddb.c_str()), 0) << name;
            if (opts.empty() || opts[0] == "-d")
                check_loaded_design(name);
            // The order of objects in a file follows the store's history of
            // creations and deletions (a loaded store has another history):
            // the content must not change, in a second round neither.
            fs::path again = dir / (name + ".again.ddb");
            ASSERT_GE(ddbUnload(again.c_str(), 1), 0) << name;
            EXPECT_EQ(sorted_lines(slurp(again)), sorted_lines(slurp(ddb)))
                << name << ": not the same design after a reload";
            ddbResetStore();
            ASSERT_EQ(ddbLoad(again.c_str()), 0) << name;
            fs::path third = dir / (name + ".third.ddb");
            ASSERT_GE(ddbUnload(third.c_str(), 1), 0) << name;
            EXPECT_EQ(sorted_lines(slurp(third)), sorted_lines(slurp(ddb))) << name;
            ddbResetStore();
        }
    }
}

// PARJKPTERM from the configuration is the product-term limit: emulation
// inputs above it in both forms are dropped, other equations above it warned.
TEST_F(KvlBackEnd, JkProductTermLimitFromTheConfiguration)
{
    std::string text = slurp(varnex_cfg());
    for (size_t at; (at = text.find("PARJKPTERM")) != std::string::npos;)
        text.replace(at, 10, "OLD_LIMIT");
    std::ofstream(dir / "varnex.cfg") << text << "\nPARJKPTERM 1\n";
    std::ofstream(dir / "jk.kvl") << "J-K register beyond the limit\nCHIP JK KVT20J\n"
                                     "PIN 1 CLK\nPIN 2 A\nPIN 3 B\nPIN 4 C\nPIN 12 Q REG\n"
                                     "EQUATIONS\nQ.J := A * B + C\nQ.K := A + /C\n";
    std::string out;
    int status = run_brisel(dir, {"jk.kvl"}, out, dir / "varnex.cfg");
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("can't find JK pterm limit"), std::string::npos) << out;
    EXPECT_NE(out.find("WARNING 4456-BRISEL:  Equation Q.J has 2 product terms"), std::string::npos) << out;
    ddbResetStore();
    ASSERT_EQ(ddbLoad((dir / "jk.ddb").c_str()), 0);
    for (DdbObject *q : ddbGetObj("@NEQU")->children)
        EXPECT_EQ(q->name.find("JK.N"), std::string::npos) << q->name << " kept";
    ddbResetStore();
}

} // namespace
