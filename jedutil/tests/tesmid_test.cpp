// tesmid, the built program: test vectors of a history file into a JEDEC
// file in the fitter's layout, judged by the test's own reader and by
// Debian's jedutil, and the failures that must leave the file as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "jedutil/tests/jedfix.h"
#include "tests/kit/testkit.h"

namespace {

const std::string kTesmid = program_path("tesmid");

// A pin list: line width, pin count, preload limit, one line per pin.
std::string pin_list(int width, int limit, const std::vector<std::string> &pins)
{
    std::string t =
        std::to_string(width) + " \n" + std::to_string(pins.size()) + " \n" + std::to_string(limit) + " \n";
    for (const std::string &p : pins)
        t += p + "\n";
    return t;
}

// A history header for `signals` ({name, width}; width 0 a single signal),
// as the simulator writes it, and rows appended by the caller.
std::string history(const std::vector<std::pair<std::string, int>> &signals)
{
    std::string t;
    int k = 0;
    for (const auto &[name, width] : signals) {
        t += "; position\t" + std::to_string(++k) + "\t" + name + "\t";
        t += width ? "M\t" + std::to_string(width) + "\n" : "S\n";
    }
    return t + "; \n; name rows\n; \n; " + std::string(64, '-') + "\n";
}

// Twenty package pins of a PAL16L8-like part with the design's signals.
std::vector<std::string> pal_pins()
{
    std::vector<std::string> p(20, "@NCI");
    p[0] = "@C CLK";
    p[1] = "A";
    p[2] = "b";
    p[9] = "GND";
    p[17] = "Q";
    p[18] = "Y";
    p[19] = "VCC";
    return p;
}

struct Design {
    ScratchDir dir;
    std::string fuses = pattern_fuses(2048, 11);
    std::string jed;
    Design()
    {
        jed =
            fitter_jed("p16l8", {{"CLK", "@I1"}, {"A", "@I2"}, {"B", "@I3"}, {"Y", "@IO19"}}, 20, fuses, 32);
        dir.write("d.jed", jed);
    }
    RunResult tesmid(std::vector<std::string> args = {"-f", "d.hst"})
    {
        return run_program(kTesmid, args, {.dir = dir.path});
    }
    ReadJed result() { return read_jed(slurp(dir.file("d.jed"))); }
};

// The vectors of a history with clock, inputs, an output, a group and a
// preload row, pin by pin; the expected characters are spelled out here.
TEST(Tesmid, VectorsFromTheHistoryRows)
{
    Design d;
    d.dir.write("d.ddp", pin_list(32, 1, pal_pins()));
    d.dir.write("d.hst", history({{"CLK", 0}, {"A", 0}, {"B", 0}, {"BUS", 2}, {"Y", 0}, {"q", 0}}) +
                             "  0 1 0 3C L H\n"
                             "P 1 0 1  5 H L\n"
                             "; INFO SIM: a comment between rows\n"
                             "  1 1 1 FF H H\n");
    RunResult r = d.tesmid();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INFO TESMID:  Writing test vectors from d.hst to d.jed\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("INFO TESMID:  Total vectors written =     3\n"), std::string::npos) << r.out;
    ReadJed j = d.result();
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(j.fuses, d.fuses);
    EXPECT_EQ(j.c, static_cast<long>(fuse_checksum(d.fuses)));
    EXPECT_EQ(j.transmission, static_cast<long>(j.computed_transmission));
    //                    pins 1..20: CLK A b . . . . . . GND . . . . . . . Q Y VCC
    EXPECT_EQ(j.vectors, (std::vector<std::string>{"010XXXXXXNXXXXXXXHLN", "P01XXXXXXNXXXXXXXLHN",
                                                   "111XXXXXXNXXXXXXXHHN"}));
    for (const char *field : {"QP20", "QV3", "X0"})
        EXPECT_NE(std::find(j.fields.begin(), j.fields.end(), field), j.fields.end()) << field;
}

TEST(Tesmid, PreloadLimitEndsTheVectors)
{
    const std::string rows = "  0 0\nP 1 1\n  1 0\nP 0 1\n  1 1\n";
    struct Case {
        int limit;
        std::vector<std::string> vectors;
    };
    const Case cases[] = {
        {0, {"00"}},
        {1, {"00", "P1", "10"}},
        {2, {"00", "P1", "10", "P1", "11"}},
    };
    for (const Case &c : cases) {
        Design d;
        d.dir.write("d.ddp", pin_list(32, c.limit, {"@C CLK", "A"}));
        d.dir.write("d.hst", history({{"CLK", 0}, {"A", 0}}) + rows);
        RunResult r = d.tesmid();
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(d.result().vectors, c.vectors) << c.limit;
    }
}

TEST(Tesmid, PinMatching)
{
    Design d;
    // A signal on no pin leaves the pins; of two pins with one name only
    // the first gets values; names match without regard to case.
    d.dir.write("d.ddp", pin_list(32, 1, {"a", "A", "@NCO", "GND", "x"}));
    d.dir.write("d.hst", history({{"A", 0}, {"NOWHERE", 0}, {"X", 0}}) + "  1 0 Z\n");
    RunResult r = d.tesmid();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(d.result().vectors, (std::vector<std::string>{"1NXNZ"}));
}

TEST(Tesmid, WithoutPinListTheFileIsRewrittenWithoutVectors)
{
    Design d;
    d.dir.write("d.hst", history({{"A", 0}}) + "  1\n");
    RunResult r = d.tesmid();
    ASSERT_EQ(r.status, 0) << r.out;
    ReadJed j = d.result();
    EXPECT_EQ(j.fuses, d.fuses);
    EXPECT_TRUE(j.vectors.empty());
    for (const std::string &f : j.fields)
        EXPECT_TRUE(f.rfind("QP", 0) && f.rfind("QV", 0) && f.rfind("X", 0) && f.rfind("V", 0)) << f;
}

TEST(Tesmid, ProgressLinesEveryHundredVectors)
{
    Design d;
    d.dir.write("d.ddp", pin_list(32, 1, {"A"}));
    std::string h = history({{"A", 0}});
    for (int i = 0; i < 250; ++i)
        h += i % 2 ? "  1\n" : "  0\n";
    d.dir.write("d.hst", h);
    RunResult r = d.tesmid();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INFO TESMID:  Writing vector  100\nINFO TESMID:  Writing vector  200\n"
                         "INFO TESMID:  Total vectors written =   250\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(d.result().vectors.size(), 250u);
}

// Failures: a numbered message, status 1, the JEDEC file as it was, and
// no file left behind.
TEST(Tesmid, FailuresLeaveTheFileAsItWas)
{
    struct Case {
        const char *what;
        std::string jed; // "" no JEDEC file
        std::string ddp, hst;
        std::string expect;
    };
    const std::string f = pattern_fuses(64, 5);
    const std::string good_hst = history({{"A", 0}}) + "  1\n";
    const std::string ddp = pin_list(32, 1, {"A"});
    const Case cases[] = {
        {"no JEDEC file", "", ddp, good_hst, "ERROR E650-TESMID\n"},
        {"an L field that goes back",
         jed_wrap("*QF64*L32 " + f.substr(0, 32) + "*L0 " + f.substr(0, 32) + "*"), ddp, good_hst,
         "ERROR E664-TESMID\n"},
        {"a fuse checksum that disagrees",
         jed_wrap("*QF64*L0 " + f + "*C" + hex4(fuse_checksum(f) + 1) + "*"), ddp, good_hst,
         "ERROR E659-TESMID\n"},
        {"a transmission checksum that disagrees",
         "\x02*QF64*L0 " + f +
             "*\x03"
             "ABCD",
         ddp, good_hst, "ERROR E669-TESMID\n"},
        {"a malformed field", jed_wrap("*QF64*F7*L0 " + f + "*"), ddp, good_hst, "ERROR E654-TESMID\n"},
        {"a text line among the history rows", jed_wrap("*QF64*L0 " + f + "*"), ddp,
         good_hst + "a message line\n", "ERROR E954-TESMID\n"},
        {"a history without position lines", jed_wrap("*QF64*L0 " + f + "*"), ddp, "; a comment\n  1\n",
         "ERROR-TESMID: READING HST HEADER\n"},
        {"a history header out of sequence", jed_wrap("*QF64*L0 " + f + "*"), ddp,
         "; position 1 A S\n; position 3 B S\n  1 0\n", "ERROR-TESMID: READING HST HEADER\n"},
        {"a pin list that ends early", jed_wrap("*QF64*L0 " + f + "*"), "32\n3\n1\nA\n", good_hst,
         "ERROR-TESMID: UNEXPECTED EOF IN DDP FILE\n"},
        {"a pin list with a bad count", jed_wrap("*QF64*L0 " + f + "*"), "32\nthree\n1\n", good_hst,
         "ERROR-TESMID: BAD COUNT ON LINE 2 OF DDP FILE\n"},
        {"a pin list that wants vectors of no pins", jed_wrap("*QF64*L0 " + f + "*"), "32\n0\n1\n", good_hst,
         "ERROR E676-TESMID\nThe pin list (.ddp) asks for test vectors but gives no pins\n"},
        {"the same up to the first preload row", jed_wrap("*QF64*L0 " + f + "*"), "32\n0\n0\n", good_hst,
         "ERROR E676-TESMID\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        if (!c.jed.empty())
            dir.write("d.jed", c.jed);
        dir.write("d.ddp", c.ddp);
        dir.write("d.hst", c.hst);
        std::string before = dir.listing();
        RunResult r = run_program(kTesmid, {"-f", "d"}, {.dir = dir.path});
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(dir.listing(), before) << c.what;
        if (!c.jed.empty()) {
            EXPECT_EQ(slurp(dir.file("d.jed")), c.jed) << c.what;
        }
    }
}

// On Linux d and D are two designs: the history and pin list of d never go
// into D.jed, and a file of d in another case is not taken for d's.
TEST(Tesmid, ADesignsFilesAreTakenUnderTheirOwnNameOnly)
{
    Design d;
    std::filesystem::rename(d.dir.file("d.jed"), d.dir.file("D.jed"));
    d.dir.write("d.ddp", pin_list(32, 1, pal_pins()));
    d.dir.write("d.hst", history({{"CLK", 0}, {"A", 0}}) + "  0 1\n");
    RunResult r = d.tesmid();
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(slurp(d.dir.file("D.jed")), d.jed);
    EXPECT_EQ(d.dir.listing(), "D.jed\nd.ddp\nd.hst\n");
    // With d.jed there, D's pin list and history are not d's.
    d.dir.write("d.jed", d.jed);
    std::filesystem::rename(d.dir.file("d.ddp"), d.dir.file("D.ddp"));
    std::filesystem::rename(d.dir.file("d.hst"), d.dir.file("D.hst"));
    RunResult only = d.tesmid({"-f", "d"});
    EXPECT_EQ(only.status, 0) << only.out;
    EXPECT_EQ(only.out.find("Writing test vectors"), std::string::npos) << only.out;
    EXPECT_EQ(d.result().vectors.size(), 0u);
    EXPECT_EQ(slurp(d.dir.file("D.jed")), d.jed);
}

TEST(Tesmid, MalformedRowNamesItsNumber)
{
    Design d;
    d.dir.write("d.ddp", pin_list(32, 1, {"A"}));
    d.dir.write("d.hst", history({{"A", 0}}) + "  1\n  0\n  q 1\n");
    RunResult r = d.tesmid();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("ERROR E954-TESMID\nHistory file: a row value that is no signal value (0-9, A-F, H, "
                         "L, X or Z)\nat history row 3\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(slurp(d.dir.file("d.jed")), d.jed);
}

// A trace after the first row adds a column that the header does not
// declare: the values past the declared columns are ignored. A row that
// ends early leaves the pins of its missing columns as the reset left them.
TEST(Tesmid, RowsLongerOrShorterThanTheHeader)
{
    Design d;
    d.dir.write("d.ddp", pin_list(32, 2, {"@C CLK", "A", "B", "@NCO", "Y"}));
    d.dir.write("d.hst", history({{"CLK", 0}, {"A", 0}, {"BUS", 2}, {"B", 0}}) +
                             "  0 1 3C 0\n"
                             "  1 0 5  1 H 0\n"
                             "  0 1\n"
                             "P 1\n"
                             "P\n"
                             "  1 1 FF 1 L ; a message after the values\n");
    RunResult r = d.tesmid();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INFO TESMID:  Total vectors written =     6\n"), std::string::npos) << r.out;
    //                                 CLK A B NCO Y
    EXPECT_EQ(d.result().vectors,
              (std::vector<std::string>{"010XN", "101XN", "01NXN", "PNNXN", "NNNXN", "111XN"}));
}

// The listing tools' head file <base>.tmp survives a tesmid run.
TEST(Tesmid, HeadFileOfTheListingIsKept)
{
    Design d;
    d.dir.write("d.tmp", "head of the listing\n");
    d.dir.write("d.hst", history({{"A", 0}}) + "  1\n");
    ASSERT_EQ(d.tesmid().status, 0);
    EXPECT_EQ(slurp(d.dir.file("d.tmp")), "head of the listing\n");
    EXPECT_EQ(d.dir.listing(), "d.hst\nd.jed\nd.tmp\n");
}

TEST(Tesmid, UsageStartupAndBanner)
{
    ScratchDir dir;
    RunResult usage = run_program(kTesmid, {"-f"}, {.dir = dir.path});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, "\n\nUsage:  tesmid [-f] [-e errfile] hstfile\n");
    RunResult nocfg = run_program(kTesmid, {"d"}, {.dir = dir.path, .env = varnex_env(std::nullopt)});
    EXPECT_EQ(nocfg.status, 1);
    EXPECT_EQ(nocfg.out, "TESMID Release [ 2.0 ] SID [ 2.70 ]\n\n\nFATAL ERROR E3-TESMID\n");
    RunResult badcfg = run_program(kTesmid, {"-f", "-e", "log", "d"},
                                   {.dir = dir.path, .env = varnex_env(dir.file("none.cfg"))});
    EXPECT_EQ(badcfg.status, 1);
    EXPECT_EQ(badcfg.out, "FATAL ERROR E4-TESMID\n");
}

TEST(Tesmid, ErrorLogGetsTheMessages)
{
    ScratchDir dir;
    dir.write("d.hst", history({{"A", 0}}) + "  1\n");
    RunResult r =
        run_program(kTesmid, {"-f", "-e", "d", "+ignored", "-whatever", "d.hst"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(dir.file("d.err")), "ERROR E650-TESMID\nJEDEC file not found or not readable\n");
}

#ifdef JEDUTIL_PATH
// Debian's jedutil reads the file tesmid wrote, with its vectors, and
// finds the same fuse map as in the fitter's file.
TEST(Tesmid, JedutilAcceptsTheVectorsAndTheFuseMap)
{
    Design d;
    d.dir.write("d.ddp", pin_list(32, 1, pal_pins()));
    d.dir.write("d.hst", history({{"CLK", 0}, {"A", 0}, {"B", 0}, {"Y", 0}}) + "  0 1 0 L\nP 1 1 1 H\n");
    d.dir.write("before.jed", d.jed);
    ASSERT_EQ(run_program(JEDUTIL_PATH, {"-convert", "before.jed", "before.bin"}, {.dir = d.dir.path}).status,
              0);
    ASSERT_EQ(d.tesmid().status, 0);
    RunResult j = run_program(JEDUTIL_PATH, {"-convert", "d.jed", "after.bin"}, {.dir = d.dir.path});
    ASSERT_EQ(j.status, 0) << j.out;
    EXPECT_EQ(slurp(d.dir.file("after.bin")), slurp(d.dir.file("before.bin")));
    EXPECT_EQ(d.result().vectors.size(), 2u);
}
#endif

} // namespace
