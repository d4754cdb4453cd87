// Tests of the device description file builder: the file it writes, read
// back unscrambled by the test, and the descriptions it refuses.
#include "tools/tests/buildrun.h"

#include <gtest/gtest.h>

namespace {

// A small device: inputs 1-3, clock 4 without a column, output 6 without
// feedback and I/O pin 7 with it; rows of 8 fuses, 50 fuses.
const char *const kChip =
    "device t\n"
    "arch 0\nmacrocells 2\noutput_pins 2\nmax_pterms 2\nhighest_pin 10\npackage_pins 10\n"
    "ctl_pterms 1\ncontrol_signals -1 -1 -1 0 -1 0 0 0\ncontrol_polarity 0 0 0 0 0 0 0 0\n"
    "pin 1 I1 cap=0x040C\npin 2 I2 cap=0x040C\npin 3 I3 cap=0x040C\npin 4 CK cap=0x041C\n"
    "pin 5 GND cap=0x0100\npin 6 O6 cap=0x000B node=1 sop=2 ctl=1\n"
    "pin 7 IO7 cap=0x040F node=2 sop=2 ctl=1\npin 10 VCC cap=0x0080\ncheck -1\n";

// A row width of 8 gives four column pairs; columns 0, 2, 4 and 6 put pins 1, 2, 3 and 7 on pairs
// 0 to 3. terms=8,2 and terms=32,2 match the listing's rows from fuse 8 and fuse 32.
const char *const kJedec = "jedec t\nfuses 50\nline 8\nrun 50 0\n"
                           "column 1 0\ncolumn 2 2\ncolumn 3 4\ncolumn 7 6\n"
                           "macrocell 1 terms=8,2 oe=0 base=48 arch=x\n"
                           "macrocell 2 terms=32,2 oe=24 base=49 arch=x\n";

// A rows line covers (LAST - FIRST + 1) rows of BITS fuses from FUSE. "rows 8 8 1 2" covers 16
// fuses, 8 to 23, so the next line must start at 24; the five lines cover all 50 fuses.
const char *const kListing = "listing t\n"
                             "title \"the listing\"\n"
                             "layout $$H\n"
                             "rows 0 8 0 0 \" OE\" 0 \"\" 0 @O6\n"
                             "rows 8 8 1 2 \" P\" 1 \":\" 0 @O6\n"
                             "rows 24 8 0 0 \" OE\" 0 \"\" 0 @IO7\n"
                             "rows 32 8 1 2 \" P\" 1 \"\" 0 @IO7\n"
                             "layout $$L1\n"
                             "rows 48 1 1 2 \" S\" 1 \"\" 0 -\n";

// XORs every byte with one fixed byte, turning the written file back into the plain text the test
// compares.
std::string unscramble(std::string bytes)
{
    for (char &c : bytes)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ 0xA7);
    return bytes;
}

// Paths are relative, so the builder works inside the scratch folder; `name` picks the jedec and
// listing section.
RunResult build(const ScratchDir &dir, const std::string &source, const std::string &name = "t")
{
    dir.write("t.dev", source);
    return run_builder("mkdat", {"t.dev", name, "t.dat"}, dir);
}

TEST(Mkdat, TheFileHarnolAndKessadRead)
{
    ScratchDir dir;
    // The 5 and 4 before the pin lines count the exception entries and the column pairs; each
    // column line has one entry per pair, with "-" where a pair has no macrocell feedback.
    RunResult r = build(dir, std::string(kChip) + kJedec + kListing);
    ASSERT_EQ(r.status, 0) << r.err;
    // Exception pins: the pins without a column (the supply pins too: the
    // fitter writes notes for them) and macrocell 1, which feeds no column;
    // macrocell 2 feeds back into the column of its pin 7, the fourth.
    EXPECT_EQ(unscramble(slurp(dir.file("t.dat"))), "the listing\n"
                                                    "#\n50\n4\n"
                                                    "P\nT\n"
                                                    "5\n4\n"
                                                    "@CK @GND @O6 @VCC @MC1\n- - - @MC2\n@I1 @I2 @I3 @IO7\n"
                                                    "$ listing\n"
                                                    "$$H\n"
                                                    "$8; OE;0;;0;0;0;0;3;\n"
                                                    "$8; P;1;:;1;2;0;0;3;\n"
                                                    "$8; OE;0;;0;0;0;4;0;\n"
                                                    "$8; P;1;;1;2;0;4;0;\n"
                                                    "$$L1\n"
                                                    "$1; S;1;;1;2;0;0;0;\n");
}

// A macrocell fed back into another pin's column gets its feedback entry
// there; a listing made from another takes its rows first.
TEST(Mkdat, FeedbackColumnsAndListingsMadeFromOthers)
{
    ScratchDir dir;
    std::string jedec = kJedec;
    // fbcolumn 1 2 moves macrocell 1's feedback into the second column pair, so it leaves the
    // exception list and the count drops to 4.
    jedec += "fbcolumn 1 2\n";
    jedec += "jedec big from t\nfuses 58\nrun 58 0\n";
    // Section big has 58 fuses, and its rows line adds 8 fuses, 50 to 57, after the rows it takes
    // from t.
    std::string listing = std::string(kListing) + "listing big from t\nrows 50 4 1 2 \" sig\" 0 \"\" 0 -\n";
    RunResult r = build(dir, std::string(kChip) + jedec + listing, "big");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dat = unscramble(slurp(dir.file("t.dat")));
    EXPECT_NE(dat.find("#\n58\n4\nP\nBIG\n4\n4\n@CK @GND @O6 @VCC\n- @MC1 - @MC2\n@I1 @I2 @I3 @IO7\n"),
              std::string::npos)
        << dat;
    EXPECT_NE(dat.find("$4; sig;0;;1;2;0;0;0;\n"), std::string::npos) << dat;
}

// A package of a die takes the die's listing; its pins are named by the
// package's names of the die's pins.
TEST(Mkdat, APackageListsWithItsPinNames)
{
    ScratchDir dir;
    dir.write("t/t.dev", std::string(kChip) + kJedec + kListing);
    // The package renames pins 6 and 7 and takes the die's jedec rows and listing.
    dir.write("tp/tp.dev", "package_of t\ndevice tp\npin 6 Q6\npin 7 Q7\n"
                           "jedec tp from t\nfuses 50\nrun 50 0\nlisting tp from t\n");
    RunResult r = run_builder("mkdat", {"tp/tp.dev", "tp", "tp.dat"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string dat = unscramble(slurp(dir.file("tp.dat")));
    // Q6 and Q7 stand where O6 and IO7 stood, while the die's listing rows are kept.
    EXPECT_NE(dat.find("#\n50\n4\nP\nTP\n5\n4\n@CK @GND @Q6 @VCC @MC1\n- - - @MC2\n@I1 @I2 @I3 @Q7\n"),
              std::string::npos)
        << dat;
    EXPECT_NE(dat.find("$8; OE;0;;0;0;0;0;3;\n"), std::string::npos) << dat;
}

TEST(Mkdat, RefusedDescriptions)
{
    struct Case {
        const char *what;
        std::string jedec, listing;
        const char *error;
    };
    const std::string j = kJedec, l = kListing;
    // Replaces the first occurrence only; each `from` must occur in the text, since find's npos
    // would make replace throw.
    auto edit = [](std::string s, const std::string &from, const std::string &to) {
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // "column 7 5" is refused because 5 is the odd half of a pair. Removing "column 7 6" leaves
    // pair 3, counting from 0, without a pin.
    const Case cases[] = {
        {"no listing section", j, "", "no listing section t"},
        {"no jedec section", "", l, "no jedec section t"},
        {"a gap between rows", j, edit(l, "rows 24 8", "rows 25 8"),
         "rows start at fuse 25, but the rows before end at 24"},
        {"rows short of QF", j, edit(l, "rows 48 1 1 2", "rows 48 1 1 1"),
         "the listing rows cover 49 fuses, the fuse map has 50"},
        {"a listing line that is no row", j,
         edit(edit(l, "rows 0 8 0 0", "rows 0 4 0 0"), "rows 8 8 1 2", "rows 4 8 1 2"),
         "fuse 4 does not begin a row"},
        {"a pin of no column", j, edit(l, "0 @O6\nrows 8", "0 @I9\nrows 8"),
         "pin @I9 is neither a word-line nor an exception pin"},
        {"an odd row width", edit(j, "line 8", "line 7"), l, "an even row width"},
        {"a column without a pin", edit(j, "column 7 6\n", ""), l, "column pair 3 of the rows has no pin"},
        {"an odd column", edit(j, "column 7 6", "column 7 5"), l, "is not the true column of a pair"},
        {"a label with a ;", j, edit(l, "\" OE\" 0 \"\" 0 @O6", "\" O;E\" 0 \"\" 0 @O6"),
         "a label holds \";\""},
        {"a title beginning with #", j, edit(l, "the listing", "#1"), "a title line begins with \"#\""},
        {"an unknown layout", j, edit(l, "$$L1", "$$Q1"), "layout takes one of"},
        {"an unknown line", j, l + "colour red\n", "unknown line \"colour\""},
        {"a rows line short of fields", j, edit(l, " 0 -\n", " -\n"), "rows takes FUSE BITS"},
        {"first after last", j, edit(l, "rows 8 8 1 2", "rows 8 8 2 1"), "a number out of range"},
    };
    // Each case builds in a fresh folder; a refused build must exit nonzero and leave no t.dat.
    for (const Case &c : cases) {
        ScratchDir dir;
        RunResult r = build(dir, std::string(kChip) + c.jedec + c.listing);
        EXPECT_NE(r.status, 0) << c.what;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.what << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir.file("t.dat"))) << c.what;
    }
}

} // namespace
