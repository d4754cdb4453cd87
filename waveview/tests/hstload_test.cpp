// Tests of the viewer's history reader, in process: the layout, the
// sample buffers, comment and preload rows, the limits, and a file cut
// anywhere.
#include "viewtest.h"
#include "waveview/trazel.h"

using namespace viewtest;

namespace {

// Loads `text` as a history file; returns 0 or the error exit's number.
int load_text(const std::string &dir, const std::string &text, Viewer &v)
{
    write_all(dir + "t.hst", text);
    v.args = {"trazel", dir + "t.hst"};
    try {
        open_history(v);
        load_history(v);
    } catch (const ViewerExit &e) {
        close_files(v);
        return e.number;
    }
    close_files(v);
    return 0;
}

std::string fixture(const std::string &name)
{
    return read_all(std::string(TESTDATA_DIR) + "/" + name);
}

std::string position(int k, const std::string &name, const std::string &type)
{
    return "; position\t" + std::to_string(k) + "\t" + name + "\t" + type + "\n";
}

const std::string kTail = "; \n; A\n; \n; --------\n  1\n";

// The states.hst fixture has two comment lines among its samples; the checks cover names, group
// digits, the display row order and the samples of each signal.
TEST(HistoryLoad, LayoutAndSamplesOfEveryState)
{
    TempDir t;
    auto v = std::make_unique<Viewer>();
    ASSERT_EQ(load_text(t.path, fixture("states.hst"), *v), 0);
    EXPECT_EQ(v->num_signals, 5);
    EXPECT_EQ(v->signals[2].name, "en b");
    EXPECT_TRUE(v->signals[3].group);
    EXPECT_EQ(v->signals[3].digits, 2);
    // Display rows: blank, A, en b, blank, BUS, blank, G.
    ASSERT_EQ(v->num_samples_save, 7);
    // Display row entries: 0 is a blank row, any other value is the number of the signal shown
    // there, in file order.
    const int rows[] = {0, 1, 2, 0, 3, 0, 4};
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(v->file_indx[r], rows[r]) << r;
    // Both comment lines are skipped, every row after them is read.
    EXPECT_EQ(v->sim_length, 10);
    EXPECT_EQ(v->trace_ptr[1], "0110100011");
    EXPECT_EQ(v->trace_ptr[2], "XXZZHHLLLX");
    EXPECT_EQ(v->trace_ptr[4], "LGHGHLLHHH");
    // A group's sample comes back as a string with one character per digit (2 here), so time 2 of
    // the 2-digit BUS gives two characters.
    EXPECT_EQ(signal_sample(*v, 3, 2), "3C");
    EXPECT_EQ(signal_sample(*v, 3, 7), "X ");
}

TEST(HistoryLoad, CarriageReturnsAreLineEnds)
{
    TempDir t;
    std::string text, lf = fixture("states.hst");
    // Every "\n" becomes "\r\n"; the loads of both texts must give the same length, traces and bus
    // data.
    for (char c : lf)
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto a = std::make_unique<Viewer>(), b = std::make_unique<Viewer>();
    ASSERT_EQ(load_text(t.path, text, *a), 0);
    ASSERT_EQ(load_text(t.path, lf, *b), 0);
    EXPECT_EQ(a->sim_length, b->sim_length);
    EXPECT_EQ(a->trace_ptr, b->trace_ptr);
    EXPECT_EQ(a->bus_array, b->bus_array);
}

TEST(HistoryLoad, PreloadRowsMarkSinglesAndKeepGroupDigits)
{
    TempDir t;
    auto v = std::make_unique<Viewer>();
    ASSERT_EQ(load_text(t.path, fixture("preload.hst"), *v), 0);
    EXPECT_EQ(v->sim_length, 4);
    EXPECT_EQ(v->trace_ptr[1], "-HLH");
    EXPECT_EQ(v->trace_ptr[2], "+LHH");
    EXPECT_EQ(signal_sample(*v, 3, 0), "10");
    EXPECT_EQ(signal_sample(*v, 3, 1), "1 ");
}

TEST(HistoryLoad, NamesQuotedEscapedAndCut)
{
    TempDir t;
    auto v = std::make_unique<Viewer>();
    // Name 1 is quoted with an escaped quote and backslash, name 2 is 26 letters, name 3 is quoted
    // with blanks and is a group of 1 digit.
    std::string text = "; position\t1\t\"a \\\"q\\\" \\\\ b\"\tS\n"
                       "; position\t2\tabcdefghijklmnopqrstuvwxyz\tS\n"
                       "; position\t3\t\"with blanks and more than nineteen\"\tM\t1\n"
                       "; \n; aaw\n; \n; --------\n  01 5\n";
    ASSERT_EQ(load_text(t.path, text, *v), 0);
    EXPECT_EQ(v->signals[1].name, "a \"q\" \\ b");
    // Both long names come back cut to their first 19 characters.
    EXPECT_EQ(v->signals[2].name, "abcdefghijklmnopqrs");
    EXPECT_EQ(v->signals[3].name, "with blanks and mor");
    EXPECT_TRUE(v->signals[3].group);
}

// Broken headers and their error exits.
TEST(HistoryLoad, BrokenHeadersGiveTheirErrors)
{
    std::string many;
    // 129 position lines, which the reader refuses with ERR_SIGNALS.
    for (int k = 1; k <= 129; ++k) {
        std::string name = "s";
        name += std::to_string(k);
        many += position(k, name, "S");
    }
    std::string buses;
    // Seven groups of 8 digits each make 56 digit columns, which gives ERR_BUSSES.
    for (int k = 1; k <= 7; ++k)
        buses += "; position\t" + std::to_string(k) + "\tB" + std::to_string(k) + "\tM\t8\n";
    // A name row of 300 blanks and then "A" asks for more than 256 display rows.
    std::string wide = position(1, "A", "S") + "; \n;" + std::string(300, ' ') + "A\n; \n; --------\n";
    struct Case {
        const char *what;
        std::string text;
        int error;
    } cases[] = {
        {"empty file", "", ERR_EOF},
        {"no position line, no dashes", "; hello\n  01\n", ERR_EOF},
        {"position lines only", position(1, "A", "S"), ERR_EOF},
        {"no name row", position(1, "A", "S") + "; \n", ERR_EOF},
        {"no dashes line", position(1, "A", "S") + "; \n; A\n; \n", ERR_EOF},
        {"number out of sequence", position(1, "A", "S") + position(3, "B", "S") + kTail, ERR_SYNC},
        {"number missing", std::string("; position\tA\tS\n") + kTail, ERR_SYNC},
        {"name row names more signals", position(1, "A", "S") + "; \n; AB\n; \n; --------\n", ERR_SYNC},
        {"129 positions", many + kTail, ERR_SIGNALS},
        {"more than 256 display rows", wide, ERR_SIGNALS},
        {"56 digit columns", buses + kTail, ERR_BUSSES},
        {"group without digits", std::string("; position\t1\tB\tM\n") + kTail, ERR_NIBBLES},
        {"group of no digit", std::string("; position\t1\tB\tM\t0\n") + kTail, ERR_NIBBLES},
    };
    // One directory serves every case, since load_text writes the same t.hst each time; a new
    // Viewer per case keeps the results of one load out of the next.
    TempDir t;
    for (const Case &c : cases) {
        auto v = std::make_unique<Viewer>();
        EXPECT_EQ(load_text(t.path, c.text, *v), c.error) << c.what;
    }
}

// A message the simulator wrote before the header may name a position.
TEST(HistoryLoad, CommentsBeforeTheHeader)
{
    TempDir t;
    auto v = std::make_unique<Viewer>();
    // The comment lines mention a position but come before the header; the "; Position" line with
    // a capital P still counts as signal 2, as the check of B's sample shows.
    std::string text = "; the switch position is read at start\n; ERROR E5577-SIM:  Trace column\n" +
                       position(1, "A", "S") + "; Position\t2\tB\tS\n; \n; AB\n; \n; --------\n  10\n";
    ASSERT_EQ(load_text(t.path, text, *v), 0);
    EXPECT_EQ(v->num_signals, 3);
    EXPECT_EQ(v->trace_ptr[2], "0");
}

TEST(HistoryLoad, ShortRowEndsTheSamples)
{
    TempDir t;
    auto v = std::make_unique<Viewer>();
    // The second sample row has one column for two signals; it ends the samples, so the "  11" row
    // after it is not read and the length stays at 1.
    std::string text =
        position(1, "A", "S") + position(2, "B", "S") + "; \n; AB\n; \n; --------\n  10\n  0\n  11\n";
    ASSERT_EQ(load_text(t.path, text, *v), 0);
    EXPECT_EQ(v->sim_length, 1);
}

// More rows than a DOS segment held are all read.
TEST(HistoryLoad, LongFilesAreReadWhole)
{
    TempDir t;
    std::string text = position(1, "A", "S") + "; \n; A\n; \n; --------\n";
    // 40000 sample rows of alternating L and H, all of which must be counted.
    for (int i = 0; i < 40000; ++i)
        text += i % 2 ? "  H\n" : "  L\n";
    auto v = std::make_unique<Viewer>();
    ASSERT_EQ(load_text(t.path, text, *v), 0);
    EXPECT_EQ(v->sim_length, 40000);
}

TEST(HistoryLoad, FileNames)
{
    // ".HST" is added only when the last path component has no extension of its own; the dot in
    // "dir.x" does not count.
    EXPECT_EQ(history_name("run"), "run.HST");
    EXPECT_EQ(history_name("run.hst"), "run.hst");
    EXPECT_EQ(history_name("a.b"), "a.b");
    EXPECT_EQ(history_name("dir.x/run"), "dir.x/run.HST");
    TempDir t;
    // The file is written as "run.hst" and opened as "run"; path must name the file that was
    // found, lowercase extension included.
    write_all(t.path + "run.hst", fixture("preload.hst"));
    auto v = std::make_unique<Viewer>();
    v->args = {"trazel", t.path + "run"};
    open_history(*v);
    EXPECT_EQ(v->path, t.path + "run.hst");
    close_files(*v);
}

// The simulator's file of a shipped example, cut after every byte: each
// cut either loads or ends with one of the reader's errors.
TEST(HistoryLoad, FileCutAnywhere)
{
    TempDir t;
    // make_shifter writes the example's history file in the directory and returns its path; the
    // whole text is read back as a string.
    std::string full = read_all(make_shifter(t.path));
    ASSERT_GT(full.size(), 200u);
    // n runs from 0 to the full size, so the empty file and the whole file are both among the
    // cuts.
    for (size_t n = 0; n <= full.size(); ++n) {
        auto v = std::make_unique<Viewer>();
        int e = load_text(t.path, full.substr(0, n), *v);
        EXPECT_TRUE(e == 0 || e == ERR_EOF || e == ERR_SYNC || e == ERR_NIBBLES)
            << "cut at " << n << ": " << e;
        if (e == 0) {
            // A cut that loads can hold only part of the rows, never more than the 11 samples of
            // the whole file.
            EXPECT_LE(v->sim_length, 11);
        }
    }
    auto v = std::make_unique<Viewer>();
    ASSERT_EQ(load_text(t.path, full, *v), 0);
    EXPECT_EQ(v->sim_length, 11);
}

} // namespace
