// harnol and kessad, the built programs: the annotated listing of a JEDEC
// file, its head file, the JEDEC file rebuilt from the listing (judged by
// the test's reader and by Debian's jedutil), and their failures, with
// device description files built by mkdat from a device of the tests and
// written by hand in the tests.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "jedutil/tests/jedfix.h"
#include "tests/kit/testkit.h"

namespace {

// Both programs are located once, when the file's statics are set up, and every test runs them by
// these paths with a scratch directory as the working directory.
const std::string kHarnol = program_path("harnol");
const std::string kKessad = program_path("kessad");

// A description file as shipped: every byte combined with the mask.
std::string scrambled(std::string text)
{
    // XOR with one fixed byte is its own inverse, so this same function both scrambles a
    // hand-written description and, as unscrambled below, undoes the scramble of a shipped file.
    for (char &c : text)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xA7);
    return text;
}

// A hand-written description: 32 fuses, four columns (I1 I2 I3 IO7), the
// exception pin O6, four listing lines of 8 fuses.
const char *const kSmallDat = "a free line\n"
                              "#\n"
                              "32\n"
                              "% the columns\n"
                              "4\n"
                              "P\n"
                              "SMALL\n"
                              "1\n"
                              "0\n"
                              "@O6\n"
                              "@I1 @I2\n"
                              "@I3 @IO7\n"
                              "$ listing\n"
                              "$$H\n"
                              "$8; row;1;:;1;2;0;0;1;\n"
                              "$0; - the next rows -;0;;0;0;0;0;0;\n"
                              "$8; row;1;;3;4;0;4;0;\n";

struct Listing {
    ScratchDir dir;
    std::string fuses;
    std::string jed;
    // A device of the tests: tl8 built by mkdat, 50 fuses of 8 a row.
    Listing()
    {
        // mkdat takes the device source, the type name and the output path. A failure is only an
        // EXPECT, so construction goes on and later runs then fail on a missing tl8.dat.
        RunResult b = run_program(builder_path("mkdat"), {source_path("jedutil/tests/testdata/tl8/tl8.dev"),
                                                          "tl8", dir.file("tl8.dat")});
        EXPECT_EQ(b.status, 0) << b.out;
        // Fifty fuses at 8 per fitter line make six full rows and two leftover fuses (48 and 49),
        // which the listing shows as its S 1 and S 2 lines.
        fuses = pattern_fuses(50, 9);
        // The notes as the fitter writes them: the supply pins too, and the
        // feedback of a registered output on its macrocell.
        jed = fitter_jed("tl8",
                         {{"Vcc", "@VCC"},
                          {"GND", "@GND"},
                          {"A", "@I1"},
                          {"CLK", "@CK"},
                          {"Y", "@O6"},
                          {"Z", "@IO7"},
                          {"Z.FB", "@MC2"}},
                         10, fuses, 8);
        dir.write("t.jed", jed);
    }
    RunResult harnol(const std::string &type = "tl8")
    {
        // The programs take the design's base name without extension plus a device type; they find
        // t.jed, t.hrn, t.tmp and t.rjd themselves, as the expected messages show.
        return run_program(kHarnol, {"t", type}, {.dir = dir.path});
    }
    RunResult kessad(const std::string &type = "tl8")
    {
        return run_program(kKessad, {"t", type}, {.dir = dir.path});
    }
};

// The marks of `fuses` from `at`, `n` of them: "+" for 0, "." for 1.
std::string marks(const std::string &fuses, std::size_t at, std::size_t n)
{
    std::string m;
    // Fuse i becomes '+' when it is '0' and '.' otherwise, so marks(f, 8, 8) is the expected
    // listing row for fuses 8 to 15; at + n must not pass fuses.size().
    for (std::size_t i = at; i < at + n; ++i)
        m += fuses[i] == '0' ? '+' : '.';
    return m;
}

TEST(Harnol, ListingOfTheTestDevice)
{
    Listing l;
    RunResult r = l.harnol();
    ASSERT_EQ(r.status, 0) << r.out;
    // The whole console output is compared, blank lines included, so any change to the INFO lines
    // breaks this test.
    EXPECT_EQ(r.out, "\n\n INFO: Converting t.jed to t.hrn...\n INFO: Done\n\n");
    const std::string &f = l.fuses;
    // The heading spells signal names downward, one character per line, over four columns two
    // marks wide: A over the first and Z/Z.FB over the last. Z.FB, noted at @MC2, is listed joined
    // to Z at @IO7, while Vcc, GND and CLK head no column.
    std::string expect = "\nHARNOL Release [ R20 ] SID [ 2.70 ]\n"
                         "\nAnnotated JEDEC output for t.jed (tl8)\n\n\n"
                         "_ _ _ _ \n"
                         "AA    ZZ\n"
                         "      //\n"
                         "      ZZ\n"
                         "      ..\n"
                         "      FF\n"
                         "      BB\n"
                         "--------\n" +
                         marks(f, 0, 8) + " OE,  Pin name: Y (@O6) *\n" + marks(f, 8, 8) +
                         " P 1,  Pin name: Y (@O6) *\n" + marks(f, 16, 8) + " P 2,  Pin name: Y (@O6) *\n" +
                         marks(f, 24, 8) + " OE,  Pin name: Z/Z.FB (@IO7) *\n" + marks(f, 32, 8) +
                         " P 1,  Pin name: Z/Z.FB (@IO7) *\n" + marks(f, 40, 8) +
                         " P 2,  Pin name: Z/Z.FB (@IO7) *\n" + "\n" + marks(f, 48, 1) + " S 1 *\n" +
                         marks(f, 49, 1) + " S 2 *\n";
    EXPECT_EQ(slurp(l.dir.file("t.hrn")), expect);
    // The head file t.tmp is the JEDEC text up to and including the "L0" line and its CR LF, which
    // is why 4 is added to the position of "L0\r\n".
    std::size_t l0 = l.jed.find("L0\r\n");
    EXPECT_EQ(slurp(l.dir.file("t.tmp")), l.jed.substr(0, l0 + 4));
}

TEST(Harnol, HandWrittenDescription)
{
    ScratchDir dir;
    dir.write("small.dat", scrambled(kSmallDat));
    std::string f = pattern_fuses(32, 4);
    // 32 fuses at 8 per line match the 32 fuses and four listing lines that kSmallDat declares.
    dir.write("t.jed", fitter_jed("small", {{"Q", "@IO7"}, {"OUT", "@O6"}}, 10, f, 8));
    // The type matches the block and the file name without regard to case.
    RunResult r = run_program(kHarnol, {"t", "SMALL"}, {.dir = dir.path});
    ASSERT_EQ(r.status, 0) << r.out;
    std::string hrn = slurp(dir.file("t.hrn"));
    // Only the part from the column heading on is compared; the title lines are checked by the
    // test above.
    std::string body = hrn.substr(hrn.find("_ _"));
    // Expected rows: the first directive gives rows 1 and 2 with its ":" text, the zero-width
    // directive prints only its text line, and the third directive gives rows 3 and 4. Row texts
    // name the pin of the exception or column they belong to.
    EXPECT_EQ(body, "_ _ _ _ \n      QQ\n--------\n" + marks(f, 0, 8) + " row 1:,  Pin name: OUT (@O6) *\n" +
                        marks(f, 8, 8) + " row 2:,  Pin name: OUT (@O6) *\n - the next rows -\n" +
                        marks(f, 16, 8) + " row 3,  Pin name: Q (@IO7) *\n" + marks(f, 24, 8) +
                        " row 4,  Pin name: Q (@IO7) *\n");
}

// Failures print their text, end with 255 and leave no listing and no
// head file.
TEST(Harnol, FailuresLeaveNoOutput)
{
    struct Case {
        const char *what;
        std::string dat; // the description (unscrambled)
        std::string jed;
        std::string expect;
    };
    // All cases share one 32-fuse map and one valid JEDEC file, so each case differs from a
    // working run in just one spot.
    const std::string f = pattern_fuses(32, 4);
    const std::string jed = fitter_jed("small", {}, 10, f, 8);
    const std::string dat = kSmallDat;
    // The three truncated-file cases all expect this same message.
    const std::string cut_jed = "\nERROR: Can't find end of JEDEC data in t.jed\n";
    // Replaces only the first occurrence of `from` in kSmallDat, so each case changes one spot of
    // an otherwise valid description.
    auto replace = [&](const std::string &from, const std::string &to) {
        std::string d = dat;
        d.replace(d.find(from), from.size(), to);
        return d;
    };
    // SMALL stands only in the sixth P block. The case expects "Can't find package type", so a
    // search that stops after five blocks is what this pins down.
    std::string six_blocks = "#\n32\n4\n";
    for (int i = 1; i <= 5; ++i)
        six_blocks += "P\nOTHER" + std::to_string(i) + "\n0\n0\n@A @B @C @D\n";
    six_blocks += "P\nSMALL\n0\n0\n@I1 @I2 @I3 @IO7\n$\n";
    // Each expected text is searched for as a substring, because several messages end in the path
    // of the description file, which differs from run to run.
    const Case cases[] = {
        {"no # line", "a\nb\n", jed, "\n\nERROR: Can't find num_bits in "},
        {"no wl_count", "#\n32\n", jed, "\n\nERROR: Can't find wl_count in "},
        {"no such package", replace("SMALL", "LARGE"), jed, "\n\nERROR: Can't find package type small in "},
        {"the sixth block", six_blocks, jed, "\n\nERROR: Can't find package type small in "},
        {"no except_num", "#\n32\n4\nP\nSMALL\n", jed, "\n\nERROR: Can't find except_num in "},
        {"a signal at no pin", dat, fitter_jed("small", {{"S", "@I9"}}, 10, f, 8),
         "\nERROR: Signal S is at an invalid pin (@I9)\n"},
        {"a directive without its last ;", replace("0;4;0;", "0;4;0"), jed,
         "\nERROR: Can't find \";\" on line in data file after (index2)\n"},
        {"a text field that is too long", replace(" row;1;:", std::string(129, 'x') + ";1;:"), jed,
         "\nERROR: Can't find \";\" on line in data file after (text1)\n"},
        {"another letter after $$", replace("$$H", "$$Q"), jed, "\n\nERROR: Error in data file format...\n"},
        {"a line that is no directive", replace("$$H", "H"), jed, "\n\nERROR: Error in "},
        {"a fuse that is not 0 or 1", dat,
         jed_wrap("*QF32*\r\nL0\r\n0101x101\r\n01010101\r\n01010101\r\n01010101*\r\n"),
         "\a\nERROR: Illegal character (x) encountered...\n"},
        {"QF against num_bits", dat, jed_wrap("*\r\nQF48*\r\nL0\r\n" + f + "*\r\n"),
         "\nERROR: Mismatch between number of JEDEC bits in the\n       JEDEC file (48) and the expected "
         "number "
         "(32)\n"},
        {"a badly formed QF", dat, jed_wrap("*\r\nQF        48*\r\nL0\r\n" + f + "*\r\n"),
         "\nBadly formed QF field...\nProgram aborted.\n"},
        {"no L0 line", dat, jed_wrap("*\r\nQF32*\r\nL1 " + f.substr(1) + "*\r\n"),
         "\nERROR: Can't find beginning of JEDEC data\n"},
        // A file cut off in or after its fuse list lists no empty rows.
        {"cut inside the fuse list", dat, "\x02*\r\nQF32*\r\nL0\r\n0111", cut_jed},
        {"cut after the last fuse", dat, jed.substr(0, jed.find("*\r\nN Fuse")), cut_jed},
        {"cut before its ETX", dat, jed.substr(0, jed.find('\x03')), cut_jed},
    };
    for (const Case &c : cases) {
        // A fresh directory per case keeps one case's leftover output from hiding another's.
        ScratchDir dir;
        dir.write("small.dat", scrambled(c.dat));
        dir.write("t.jed", c.jed);
        RunResult r = run_program(kHarnol, {"t", "small"}, {.dir = dir.path});
        // Every refused input ends the program with status 255.
        EXPECT_EQ(r.status, 255) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.what << "\n" << r.out;
        // Only the two inputs remain: neither t.hrn nor t.tmp was left behind by the failed run.
        EXPECT_EQ(dir.listing(), "small.dat\nt.jed\n") << c.what;
    }
}

// Empty or invalid directive fields abandon only their directive.
TEST(Harnol, AnEmptyFieldAbandonsItsDirectiveOnly)
{
    ScratchDir dir;
    std::string dat = kSmallDat;
    // The 24 replaced characters are exactly "$0; - the next rows -;0;"; the replacement leaves
    // that directive's expand flag empty.
    dat.replace(dat.find("$0; - the next rows -;0;"), 24, "$0; - the next rows -;;");
    // Two more directives go in before the last one: one with expand flag 2 and one with an empty
    // width. The three errors are expected in file order, and the run still ends with status 0.
    dat.insert(dat.find("$8; row;1;;3"), "$8;x;2;;1;1;0;0;0;\n$;x;1;;1;1;0;0;0;\n");
    dir.write("small.dat", scrambled(dat));
    dir.write("t.jed", fitter_jed("small", {}, 10, pattern_fuses(32, 4), 8));
    RunResult r = run_program(kHarnol, {"t", "small"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(
        r.out.find(
            "\nERROR: No entry for expand flag\n\nERROR: Invalid entry for expand flag\n\nERROR: No entry "
            "for read_bits\n"),
        std::string::npos)
        << r.out;
    // The directive with the empty flag was abandoned, so its text never reaches the listing.
    EXPECT_EQ(slurp(dir.file("t.hrn")).find("next rows"), std::string::npos);
}

// A fitter file's QF stands behind QP on its line: it is not checked.
TEST(Harnol, QfBehindQpIsNotChecked)
{
    ScratchDir dir;
    dir.write("small.dat", scrambled(kSmallDat));
    // 40 fuses against the description's 32 would fail the check, as the "QF against num_bits"
    // case shows. fitter_jed writes "QP10* QF40*" on one line, and that QF goes unchecked.
    std::string t = fitter_jed("small", {}, 10, pattern_fuses(40, 1), 8);
    dir.write("t.jed", t);
    RunResult r = run_program(kHarnol, {"t", "small"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(Harnol, LongNamesAreCutAtTheirBound)
{
    ScratchDir dir;
    dir.write("small.dat", scrambled(kSmallDat));
    dir.write("t.jed", fitter_jed("small",
                                  {{"AVERYLONGSIGNALNAME1", "@O6"},
                                   {"ANOTHERLONGNAME_1234", "@I1"},
                                   {"ANOTHERLONGNAME_5678", "@I1"}},
                                  10, pattern_fuses(32, 2), 8));
    RunResult r = run_program(kHarnol, {"t", "small"}, {.dir = dir.path});
    EXPECT_EQ(r.status, 0) << r.out;
    // AVERYLONGSIGNALNAME1 is 20 characters and is cut to 19. The two names on @I1, joined by "/",
    // are 41 characters and are cut to 39.
    EXPECT_NE(r.out.find(" WARNING: Name AVERYLONGSIGNALNAME1 of pin @O6 cut to 19 characters\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" WARNING: Name ANOTHERLONGNAME_1234/ANOTHERLONGNAME_5678 of pin @I1 cut to 39 "
                         "characters\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(slurp(dir.file("t.hrn")).find("Pin name: AVERYLONGSIGNALNAME (@O6)"), std::string::npos);
}

TEST(Harnol, UsageAndStartup)
{
    ScratchDir dir;
    // One argument gets the usage text and status 255.
    RunResult u = run_program(kHarnol, {"t"}, {.dir = dir.path});
    EXPECT_EQ(u.status, 255);
    EXPECT_EQ(
        u.out,
        "\nHARNOL Release [ R20 ] SID [ 2.70 ]\n\nUsage: HARNOL [JEDEC file] [device/package type]\n\n");
    RunResult nojed = run_program(kHarnol, {"t", "tl8"}, {.dir = dir.path});
    EXPECT_EQ(nojed.status, 255);
    EXPECT_EQ(nojed.out, "\n\nERROR: Can't open t.jed for read...\n");
    dir.write("t.jed", fitter_jed("x", {}, 10, "0101", 8));
    // varnex_env(std::nullopt) runs the program without VARNEX set, so the configuration is never
    // read.
    RunResult nocfg = run_program(kHarnol, {"t", "tl8"}, {.dir = dir.path, .env = varnex_env(std::nullopt)});
    EXPECT_EQ(nocfg.status, 255);
    EXPECT_NE(nocfg.out.find("ERROR HARNOL: No 'VARNEX' Environment Variable set."), std::string::npos)
        << nocfg.out;
    RunResult nodat = run_program(kHarnol, {"t", "nosuch"}, {.dir = dir.path});
    EXPECT_EQ(nodat.status, 255);
    // An unknown type is reported with the configuration path that varnex_cfg returns.
    EXPECT_EQ(nodat.out, "\n\nERROR: Can't find nosuch.dat - check KELDPATH in " + varnex_cfg() + ".\n");
}

TEST(Kessad, RebuildsTheFuseMap)
{
    Listing l;
    ASSERT_EQ(l.harnol().status, 0);
    RunResult r = l.kessad();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\n INFO: Converting t.hrn to t.rjd...\n INFO: Done\n\n");
    std::string rjd = slurp(l.dir.file("t.rjd"));
    ReadJed j = read_jed(rjd);
    ASSERT_TRUE(j.ok);
    EXPECT_EQ(j.fuses, l.fuses);
    EXPECT_EQ(j.transmission, static_cast<long>(j.computed_transmission));
    // -1 is read_jed's value when no C field was found: the rebuilt file carries no fuse checksum.
    EXPECT_EQ(j.c, -1);
    // The head, then lines of 8 fuses, "*", ETX and the checksum.
    std::size_t l0 = l.jed.find("L0\r\n") + 4;
    std::string expect = l.jed.substr(0, l0);
    for (std::size_t i = 0; i < 50; i += 8)
        expect += l.fuses.substr(i, 8) + (i + 8 < 50 ? "\r\n" : "");
    expect += "*\x03";
    // The last four characters are the transmission checksum, already checked against the computed
    // one above.
    EXPECT_EQ(rjd.substr(0, rjd.size() - 4), expect);
}

// One mark edited: the rebuilt file differs in exactly that fuse.
TEST(Kessad, AnEditedMarkChangesOneFuse)
{
    Listing l;
    ASSERT_EQ(l.harnol().status, 0);
    std::string hrn = slurp(l.dir.file("t.hrn"));
    // The row of fuses 32 to 39 starts 8 marks before its text, so row + 3 is fuse 35, the one
    // expected to change.
    std::size_t row = hrn.find(" P 1,  Pin name: Z/Z.FB") - 8; // fuses 32..39
    hrn[row + 3] = hrn[row + 3] == '+' ? '.' : '+';
    l.dir.write("t.hrn", hrn);
    ASSERT_EQ(l.kessad().status, 0);
    std::string rebuilt = read_jed(slurp(l.dir.file("t.rjd"))).fuses;
    ASSERT_EQ(rebuilt.size(), l.fuses.size());
    for (std::size_t i = 0; i < rebuilt.size(); ++i)
        EXPECT_EQ(rebuilt[i] != l.fuses[i], i == 35) << i;
}

TEST(Kessad, InvertedDirectivesAndLinesOfTwiceTheColumns)
{
    ScratchDir dir;
    // num_bits 32, wl_count 4: fuse lines of 8; the second directive inverted.
    dir.write("small.dat", scrambled("#\n32\n4\n$\n$16;a;0;;1;1;0;0;0;\n$16;b;0;;1;1;1;0;0;\n"));
    // The head uses LF only; the expected output shows that kessad writes it back with CR LF.
    dir.write("t.tmp", "\x02head\n*\nQF32*\nL0\n");
    dir.write("t.hrn", "title line\n++++....++++.... a *\n\n++++....++++.... b *\n");
    RunResult r = run_program(kKessad, {"t", "small"}, {.dir = dir.path});
    ASSERT_EQ(r.status, 0) << r.out;
    // "++++....++++...." gives 0000111100001111 for the first directive and its complement for the
    // inverted second one, split into lines of 8.
    std::string body = "\x02head\r\n*\r\nQF32*\r\nL0\r\n00001111\r\n00001111\r\n11110000\r\n11110000*\x03";
    unsigned sum = 0;
    for (char c : body)
        sum += static_cast<unsigned char>(c);
    EXPECT_EQ(slurp(dir.file("t.rjd")), body + hex4(sum));
}

// Failures end with 255 and leave no .rjd.
TEST(Kessad, FailuresLeaveNoOutput)
{
    struct Case {
        const char *what;
        std::string dat, hrn;
        std::string expect;
    };
    const std::string line = "++++....++++.... x *\n";
    // A description whose single directive reads two listing lines of 16 marks.
    const std::string two_lines = "#\n32\n4\n$\n$16;a;0;;1;2;0;0;0;\n";
    const Case cases[] = {
        {"an invalid mark", two_lines, "++++..x.++++.... x *\n" + line,
         "\nERROR: Invalid character (x) found in t.hrn\n"},
        {"an invalid mark of an inverted directive", "#\n32\n4\n$\n$16;a;0;;1;2;1;0;0;\n",
         "++++..x.++++.... x *\n", "\nERROR: Invalid character found in t.hrn\n"},
        {"more fuses than the device has", "#\n32\n4\n$\n$16;a;0;;1;3;0;0;0;\n", line + line + line,
         "\n\nERROR: More than 32 bits read...\n"},
        {"fewer listing lines than the directives read", two_lines, line,
         "\nUnexpected end of input (t.hrn) file\nProgram aborted...\n\n"},
        {"fewer fuses in the directives than the device has", "#\n32\n4\n$\n$16;a;0;;1;1;0;0;0;\n",
         line + line, "\n\nERROR: Only 16 of the 32 bits read from t.hrn...\n"},
        {"an empty invert flag", "#\n32\n4\n$\n$16;a;0;;1;2;;0;0;\n", line + line,
         "\nERROR: No entry for invert flag\n"},
        {"no listing marker", "#\n32\n4\n", line, "\n\nERROR: Error in "},
        {"no wl_count", "#\n32\n", line, "\n\nERROR: Can't find wl_count in "},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        dir.write("small.dat", scrambled(c.dat));
        dir.write("t.tmp", "\x02head\n*\nQF32*\nL0\n");
        dir.write("t.hrn", c.hrn);
        RunResult r = run_program(kKessad, {"t", "small"}, {.dir = dir.path});
        EXPECT_EQ(r.status, 255) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.what << "\n" << r.out;
        // No t.rjd and no temporary file remain after any failure.
        EXPECT_EQ(dir.listing(), "small.dat\nt.hrn\nt.tmp\n") << c.what;
    }
}

// The head must be the start of a JEDEC file up to the L field of the
// fuses, agreeing with them: otherwise nothing is written and the run fails.
TEST(Kessad, AHeadThatCannotStandBeforeTheFusesIsRefused)
{
    const std::string dat = "#\n32\n4\n$\n$16;a;0;;1;2;0;0;0;\n";
    const std::string hrn = "++++....++++.... a *\n++++....++++.... a *\n";
    struct Case {
        const char *what;
        std::string head;
        // A number of 0 marks a head that is accepted; any other value is the number shown as
        // E<number> in the error.
        int number; // 0: the head is taken
    };
    // The QF40 head is refused because the description declares 32 fuses. The all-nines QF must be
    // refused too, not wrapped around to some value.
    const Case cases[] = {
        {"an empty head", "", 671},
        {"a head of blank lines", "\n\r\n", 671},
        {"no STX", "head\n*\nQF32*\nL0\n", 672},
        {"an ETX", "\x02head\n*\nQF32*\n\x03\nL0\n", 673},
        {"no L field at the end", "\x02head\n*\nQF32*\n", 674},
        {"no field at all", "\x02head\n", 674},
        {"an L field already ended", "\x02head\n*\nQF32*\nL0 0101*\n", 674},
        {"another fuse count", "\x02head\n*\nQF40*\nL0\n", 675},
        {"a fuse count beyond any number", "\x02head\n*\nQF99999999999999999999999*\nL0\n", 675},
        {"the head of a file with test vectors", "\x02head\n*\nQF32*QP4*QV2*X0*\nL00000\n", 0},
        {"no fuse count", "\x02head\n*\nN a note QV3 *\nL0\n", 0},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        dir.write("small.dat", scrambled(dat));
        dir.write("t.tmp", c.head);
        dir.write("t.hrn", hrn);
        RunResult r = run_program(kKessad, {"t", "small"}, {.dir = dir.path});
        if (c.number == 0) {
            EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
            EXPECT_TRUE(read_jed(slurp(dir.file("t.rjd"))).ok) << c.what;
            continue;
        }
        EXPECT_EQ(r.status, 255) << c.what << "\n" << r.out;
        // The message names the head file, t.tmp.
        EXPECT_NE(r.out.find("\n\nERROR E" + std::to_string(c.number) + "-KESSAD:  The head file t.tmp "),
                  std::string::npos)
            << c.what << "\n"
            << r.out;
        // The refusal happens before any "Done" is printed.
        EXPECT_EQ(r.out.find("Done"), std::string::npos) << c.what;
        EXPECT_EQ(dir.listing(), "small.dat\nt.hrn\nt.tmp\n") << c.what;
    }
}

// The head of a file that carried test vectors loses its vector count and
// test condition: the rebuilt file has no vectors. Notes that mention them
// and the other fields stay as they were.
TEST(Kessad, TheRebuiltHeadAnnouncesNoVectors)
{
    struct Case {
        std::string head, expect;
    };
    const Case cases[] = {
        {"\x02head\n*\nQF32*QP4*QV2*X0*\nL0\n", "\x02head\r\n*\r\nQF32*QP4*\r\nL0\r\n"},
        {"\x02head\n*\nQF32*\nQV0002*\nX1*\nN QV3 X0*\nL0\n",
         "\x02head\r\n*\r\nQF32*\r\nN QV3 X0*\r\nL0\r\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir;
        // One directive 32 marks wide read once: 16 '+' then 16 '.' give 16 zeros and 16 ones, in
        // four lines of 8.
        dir.write("small.dat", scrambled("#\n32\n4\n$\n$32;a;0;;1;1;0;0;0;\n"));
        dir.write("t.tmp", c.head);
        dir.write("t.hrn", std::string(16, '+') + std::string(16, '.') + " a *\n");
        RunResult r = run_program(kKessad, {"t", "small"}, {.dir = dir.path});
        ASSERT_EQ(r.status, 0) << r.out;
        std::string body = c.expect + "00000000\r\n00000000\r\n11111111\r\n11111111*\x03";
        unsigned sum = 0;
        for (char ch : body)
            sum += static_cast<unsigned char>(ch);
        EXPECT_EQ(slurp(dir.file("t.rjd")), body + hex4(sum)) << c.head;
        ReadJed j = read_jed(slurp(dir.file("t.rjd")));
        ASSERT_TRUE(j.ok);
        EXPECT_TRUE(j.vectors.empty());
    }
}

// On Linux t and T are two designs: a listing is made from t.jed and
// rebuilt from t.hrn and t.tmp only, never from T's files.
TEST(Kessad, ADesignsFilesAreTakenUnderTheirOwnNameOnly)
{
    Listing l;
    // With t.jed renamed to T.jed, harnol must not open it: names are matched with their case.
    std::filesystem::rename(l.dir.file("t.jed"), l.dir.file("T.jed"));
    RunResult h = l.harnol();
    EXPECT_EQ(h.status, 255) << h.out;
    EXPECT_EQ(h.out, "\n\nERROR: Can't open t.jed for read...\n");
    std::filesystem::rename(l.dir.file("T.jed"), l.dir.file("t.jed"));
    ASSERT_EQ(l.harnol().status, 0);
    // Likewise kessad must not take T.tmp as the head of design t.
    std::filesystem::rename(l.dir.file("t.tmp"), l.dir.file("T.tmp"));
    RunResult k = l.kessad();
    EXPECT_EQ(k.status, 255) << k.out;
    EXPECT_EQ(k.out, "\n\nERROR: Can't open t.tmp for read\n");
    // The listing sorts upper case first, and no t.rjd was made by the failed run.
    EXPECT_EQ(l.dir.listing(), "T.tmp\nt.hrn\nt.jed\ntl8.dat\n");
}

// The name of a file of `dir` that begins with `prefix`, or "".
std::string file_starting(const ScratchDir &dir, const std::string &prefix)
{
    // Returns the first match in directory-iteration order, which is unspecified, or "" when no
    // name starts with `prefix`.
    for (const auto &e : std::filesystem::directory_iterator(dir.path)) {
        std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            return name;
    }
    return "";
}

// A break by signal whose action is the default one ends kessad by that
// signal and leaves no temporary file: kessad is stopped while it waits to
// read its description file (a FIFO that no one writes), its output's
// temporary already made.
TEST(Kessad, ABreakBySignalLeavesNoTemporaryFile)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        dir.write("t.tmp", "\x02head\n*\nQF32*\nL0\n");
        dir.write("t.hrn", "++++....++++.... a *\n");
        // Opening a FIFO for reading blocks until a writer opens it, and no one ever does, so
        // kessad stays at that open.
        ASSERT_EQ(mkfifo(dir.file("small.dat").c_str(), 0600), 0);
        Background run = start_program(kKessad, {"t", "small"}, {.dir = dir.path}, dir.file("out.txt"));
        std::string temp;
        // Poll for up to 1000 × 10 ms, ten seconds, for kessad's temporary output file, whose name
        // starts with ".t.rjd".
        for (int i = 0; i < 1000 && temp.empty(); ++i) {
            temp = file_starting(dir, ".t.rjd");
            if (temp.empty())
                usleep(10000);
        }
        ASSERT_FALSE(temp.empty()) << "no temporary file was made";
        // Check that kessad is in openat, so the signal arrives while it is blocked and after the
        // temporary file exists.
        EXPECT_TRUE(wait_for_syscall(run.pid, SYS_openat)) << "kessad never waited in the open of the FIFO";
        run.signal(sig);
        // The status reported for a death by signal is 128 plus its number, for example 130 for
        // SIGINT (2).
        EXPECT_EQ(run.wait(), 128 + sig) << sig;
        // The temporary file is gone after the signal, and no final output was made.
        EXPECT_EQ(file_starting(dir, ".t.rjd"), "") << sig;
        EXPECT_FALSE(std::filesystem::exists(dir.file("t.rjd"))) << sig;
    }
}

// Without a terminal the overwrite question is answered no.
TEST(Kessad, AnExistingFileIsKeptWithoutATerminal)
{
    Listing l;
    ASSERT_EQ(l.harnol().status, 0);
    l.dir.write("t.rjd", "old\n");
    // "y" is given on standard input, but with no terminal the prompt is answered no: the old
    // t.rjd stays and the status is 0.
    RunResult r = run_program(kKessad, {"t", "tl8"}, {.dir = l.dir.path, .input = "y\n"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "\nt.rjd exists already...overwrite? [n] \n");
    EXPECT_EQ(slurp(l.dir.file("t.rjd")), "old\n");
}

TEST(Kessad, UsageAndStartup)
{
    ScratchDir dir;
    RunResult u = run_program(kKessad, {}, {.dir = dir.path});
    // Unlike harnol, kessad ends its usage text with status 0.
    EXPECT_EQ(u.status, 0);
    EXPECT_EQ(u.out,
              "\nKESSAD Release [ R20 ] SID [ 2.70 ]\n\nUsage: KESSAD [infile] [device/package type]\n\n");
    RunResult nohrn = run_program(kKessad, {"t", "tl8"}, {.dir = dir.path});
    EXPECT_EQ(nohrn.status, 255);
    EXPECT_EQ(nohrn.out, "\n\nERROR: Can't open t.hrn for read\n");
    dir.write("t.hrn", "x\n");
    dir.write("t.tmp", "x\n");
    RunResult nocfg = run_program(kKessad, {"t", "tl8"}, {.dir = dir.path, .env = varnex_env(std::nullopt)});
    EXPECT_EQ(nocfg.status, 255);
    // The message carries the name jed2hrn as the program prints it.
    EXPECT_NE(nocfg.out.find("ERROR jed2hrn: No 'VARNEX' Environment Variable set."), std::string::npos)
        << nocfg.out;
    RunResult nodat = run_program(kKessad, {"t", "nosuch"}, {.dir = dir.path});
    EXPECT_EQ(nodat.status, 255);
    EXPECT_EQ(nodat.out, "\n\nERROR: Can't find nosuch.dat - check KELDPATH in " + varnex_cfg() + ".\n");
    // None of the refused runs left an output file.
    EXPECT_EQ(dir.listing(), "t.hrn\nt.tmp\n");
}

#ifdef JEDUTIL_PATH
// A description file's bytes with the scramble undone.
std::string unscrambled(const std::string &bytes)
{
    return scrambled(bytes);
}

// Every shipped device description: a fuse map in the fitter's layout is
// listed and rebuilt; jedutil reads the same fuses from both files, and a
// mark flipped in the listing flips exactly that fuse.
TEST(ListingShipped, EveryShippedPartRoundTrips)
{
    int parts = 0;
    // Each shipped type is listed and rebuilt; parts counts the loop passes so that the final
    // check sees all eight ran.
    for (const char *type : {"p16l8", "p16r4", "p16r6", "p16r8", "p20l8", "p20r8", "p22v10", "g22v10"}) {
        std::string dat = unscrambled(slurp(share_file(std::string(type) + ".dat")));
        ASSERT_NE(dat, unscrambled("<missing>")) << type;
        ++parts;
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < dat.size();) {
            std::size_t nl = dat.find('\n', at);
            lines.push_back(dat.substr(at, nl - at));
            at = nl + 1;
        }
        // The fuse count, column count and word-line pin line are taken from fixed line positions
        // of the unscrambled shipped description.
        std::size_t qf = std::stoul(lines[1]);
        std::size_t columns = std::stoul(lines[2]);
        std::vector<std::string> wl = words(lines[9]); // the word-line pin texts
        ScratchDir dir;
        std::string fuses = pattern_fuses(qf, static_cast<unsigned>(qf));
        // The fitter file uses lines of twice the column count and puts FIRST and SECOND on the
        // first two word-line pins.
        dir.write("d.jed", fitter_jed(type, {{"FIRST", wl[0]}, {"SECOND", wl[1]}}, 24, fuses, 2 * columns));
        RunResult h = run_program(kHarnol, {"d", type}, {.dir = dir.path});
        ASSERT_EQ(h.status, 0) << type << h.out;
        std::string hrn = slurp(dir.file("d.hrn"));
        // FIRST written downward over its two-mark column gives "FF" in the heading.
        EXPECT_NE(hrn.find("FF"), std::string::npos) << type;
        RunResult k = run_program(kKessad, {"d", type}, {.dir = dir.path});
        ASSERT_EQ(k.status, 0) << type << k.out;
        EXPECT_EQ(read_jed(slurp(dir.file("d.rjd"))).fuses, fuses) << type;
        // d.rjd is copied to r.jed so that jedutil converts the original and the rebuilt file the
        // same way.
        write_bytes(dir.file("r.jed"), slurp(dir.file("d.rjd")));
        for (const char *f : {"d", "r"})
            ASSERT_EQ(run_program(JEDUTIL_PATH,
                                  {"-convert", std::string(f) + ".jed", std::string(f) + ".bin"},
                                  {.dir = dir.path})
                          .status,
                      0)
                << type << " " << f;
        // Equal binaries mean jedutil reads the same fuses from both files.
        EXPECT_EQ(slurp(dir.file("r.bin")), slurp(dir.file("d.bin"))) << type;
        // Flip the first mark of the first full listing line.
        std::size_t star = hrn.find(" *\n");
        std::size_t start = hrn.rfind('\n', star) + 1;
        hrn[start] = hrn[start] == '+' ? '.' : '+';
        dir.write("d.hrn", hrn);
        // The old d.rjd is removed before the rerun. Without a terminal kessad would keep an
        // existing file, as AnExistingFileIsKeptWithoutATerminal shows.
        dir.write("d.rjd", "");
        std::remove(dir.file("d.rjd").c_str());
        ASSERT_EQ(run_program(kKessad, {"d", type}, {.dir = dir.path}).status, 0) << type;
        std::string edited = read_jed(slurp(dir.file("d.rjd"))).fuses;
        std::size_t differ = 0;
        for (std::size_t i = 0; i < qf; ++i)
            differ += edited[i] != fuses[i];
        // Exactly one fuse differs, and that fuse is fuse 0.
        EXPECT_EQ(differ, 1u) << type;
        EXPECT_NE(edited[0], fuses[0]) << type;
    }
    EXPECT_EQ(parts, 8);
}
#endif

} // namespace
