// plotrin, the built program: text waveform pages of history files against
// golden text, its options, and its failures.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "tests/kit/testkit.h"

namespace {

// Runs the built plotrin program against a small history file in scratch directories and checks
// its pages, glyph sets, options, usage text, failure messages and the clean-up of work and output
// files. Each test sets up a Waves fixture or its own ScratchDir, runs the program with that
// directory as the working directory (and often its own TMPDIR), then compares output, exit status
// and directory listings with golden strings. kHeaderLines and kRows hold the expected header and
// row lines, and rows() joins a range of them so one listing can be cut into pages. The signal
// test feeds the history through a named pipe that stays open, so the program is still reading
// when the signal lands.
const std::string kPlotrin = program_path("plotrin");

// A clock, a single signal with a long name, a two-digit group; a preload
// row, an undefined value and every edge.
const char *const kHistory =
    "; position\t 1\tCLK\tS\n"
    "; position\t 2\tDATAIN\tS\n"
    "; position\t 3\tBUS\tM\t2\n"
    "; \n; CDB\n; \n; ----------------------------------------------------------------\n"
    "  0 0 3C\n"
    "P 0 1 5 \n"
    "; INFO SIM: a message between rows\n"
    "  1 1 FF\n"
    "  1 U X \n"
    "  0 L Z \n";

// Each signal name is written down a column, one letter per line, so the six letters of DATAIN
// make six lines: CLK reads C, L, K down the first column. Each piece begins with a newline, so a
// blank line sits between the title and the header.
const char *const kHeaderLines = "\n;       C   D   B   "
                                 "\n;       L   A   U   "
                                 "\n;       K   T   S   "
                                 "\n;           A       "
                                 "\n;           I       "
                                 "\n;           N       ";

// One expected line per data row of kHistory. The INFO message line gives no row, so five data
// lines give rows -0001- to -0005-, and P marks the preload row. Each entry begins with a newline,
// so joining them builds whole lines.
const char *const kRows[] = {
    "\n-0001- |   |    3C  ", "\n-0002-P|   `-,  5   ", "\n-0003- `-,   |  FF  ",
    "\n-0004-   | *6*  X   ", "\n-0005- ,-' *1*  Z   ",
};

// Fixture: a fresh directory holding k.hst, so that relative file names in the arguments resolve
// inside it.
struct Waves {
    ScratchDir dir;
    Waves() { dir.write("k.hst", kHistory); }
    RunResult plotrin(std::vector<std::string> args)
    {
        return run_program(kPlotrin, args, {.dir = dir.path});
    }
};

// Joins kRows from..to, both 1-based and inclusive: rows(2, 4) gives kRows[1] to kRows[3]. If from
// is greater than to, the result is empty.
std::string rows(int from, int to)
{
    std::string t;
    for (int i = from; i <= to; ++i)
        t += kRows[i - 1];
    return t;
}

// The default page length fits every row, so there is one page with no form feed.
TEST(Plotrin, PagesOfAKnownHistory)
{
    Waves r;
    RunResult p = r.plotrin({"-f", "k.hst"});
    EXPECT_EQ(p.status, 0) << p.out;
    EXPECT_EQ(p.out,
              ";  Waveform generation of design: k.hst\n" + std::string(kHeaderLines) + rows(1, 5) + "\n");
}

// The header is repeated on every page; the last page is never empty.
TEST(Plotrin, PagesOfAFixedLength)
{
    Waves r;
    // With 11 lines a page, the first page holds one row under the title and header and the next
    // holds three. Each new page starts with a form feed and repeats the header, but not the
    // title.
    RunResult p = r.plotrin({"-f", "-l", "11", "k.hst"});
    EXPECT_EQ(p.status, 0) << p.out;
    std::string h = kHeaderLines;
    EXPECT_EQ(p.out, ";  Waveform generation of design: k.hst\n" + h + rows(1, 1) + "\n\f" + h + rows(2, 4) +
                         "\n\f" + h + rows(5, 5) + "\n");
}

TEST(Plotrin, APageTooShortForTheNamesIsNotBroken)
{
    Waves r;
    // The find runs on one copy and the replace on another; both copies are equal, so the index is
    // valid. The longer name makes the header taller than the 5-line page.
    r.dir.write("k.hst", std::string(kHistory).replace(std::string(kHistory).find("DATAIN"), 6, "DATAIN12"));
    RunResult p = r.plotrin({"-f", "-l", "5", "k.hst", "k.wav"});
    EXPECT_EQ(p.status, 0) << p.out;
    std::string wav = slurp(r.dir.file("k.wav"));
    EXPECT_NE(
        wav.find(
            "\nWARNING 958-PLOTRIN: Page length 5 is below the 10 lines the signal names need; the pages "
            "are not broken up\n"),
        std::string::npos)
        << wav;
    // No form feed: the output stays a single page.
    EXPECT_EQ(wav.find('\f'), std::string::npos);
    // rfind at position 0 tests that the output file starts with the release line.
    EXPECT_EQ(wav.rfind(";  PLOTRIN Release [ 2.0 ] SID [ 2.70 ]\n", 0), 0u);
}

TEST(Plotrin, GlyphSets)
{
    Waves r;
    RunResult box = r.plotrin({"-f", "-graphical", "k.hst"});
    EXPECT_NE(box.out.find(
                  "\n-0001- \u2502   \u2502    3C  \n-0002-P\u2502   \u2514\u2500\u2510  5   \n-0003- "
                  "\u2514\u2500\u2510   \u2502  FF  \n-0004-   \u2502 *6*  X   \n-0005- \u250C\u2500\u2518 "
                  "*1*  Z   \n"),
              std::string::npos)
        << box.out;
    // -dos gives exactly the same output as -graphical.
    EXPECT_EQ(r.plotrin({"-f", "-dos", "k.hst"}).out, box.out);
    // -z204 prints the history values as they stand, with no edge glyphs.
    RunResult raw = r.plotrin({"-f", "-z204", "k.hst"});
    EXPECT_NE(raw.out.find(
                  "\n-0001-  0   0   3C  \n-0002-P 0   1   5   \n-0003-  1   1   FF  \n-0004-  1   U   X   "),
              std::string::npos)
        << raw.out;
}

TEST(Plotrin, OptionsAndUsage)
{
    Waves r;
    const std::string usage = "\nusage: PLOTRIN [options] infile.vec [outfile]\n"
                              "\t-h            display help message\n"
                              "\t-e file       log all error messages to file\n"
                              "\t-down         produce vertical display (default)\n"
                              "\t-side         produce landscape display\n"
                              "\t-dos          use dos graphics char set\n"
                              "\t-graphical    use graphics char set\n"
                              "\t-w n          width of a page in side mode (default 132)\n"
                              "\t-l n          lines per page (default 66)\n";
    RunResult help = r.plotrin({"-h"});
    // Help exits with status 1 after printing the release line and the usage text.
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.out, "PLOTRIN Release [ 2.0 ] SID [ 2.70 ]\n" + usage);
    RunResult debug = r.plotrin({"-z0"});
    EXPECT_EQ(debug.status, 1);
    // -z0 adds the debug options after the usage text; only this prefix is compared.
    EXPECT_EQ(debug.out.rfind("PLOTRIN Release [ 2.0 ] SID [ 2.70 ]\n" + usage +
                                  "\t-f     process was forked\n\t-z204  straight vec chars, no translation\n"
                                  "\t-z210  don't remove ",
                              0),
              0u)
        << debug.out;
    // -f with no history file prints nothing and fails.
    RunResult none = r.plotrin({"-f"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    // An unknown option is reported and the run goes on with status 0. The prefix check shows that
    // no message precedes the title except the one for -bogus.
    RunResult other = r.plotrin({"-f", "-bogus", "-s", "x", "-z200", "-down", "-w", "80", "k.hst"});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out.rfind("Unrecognized option: -bogus\n;  Waveform", 0), 0u) << other.out;
    RunResult side = r.plotrin({"-f", "-side", "k.hst"});
    // -side prints only the title and a notice.
    EXPECT_EQ(side.out,
              ";  Waveform generation of design: k.hst\nSorry, landscape (-side) mode not working yet!\n\n");
}

// Failures: the reason on the screen and in the error log, status 1, no
// output file, no work file anywhere.
TEST(Plotrin, FailuresLeaveNoOutput)
{
    struct Case {
        const char *what;
        std::string hst;
        std::string expect;
    };
    // An empty hst means no file is written. The row numbers count data rows: the appended row is
    // the sixth.
    const Case cases[] = {
        {"no history file", "", "ERROR, Unable to open file k.hst for reading.\n"},
        {"a header out of sequence", "; position 1 A S\n; position 3 B S\n  0 1\n",
         "ERROR E950-PLOTRIN: History file header: a position line out of sequence or incomplete\nat history "
         "row 1\n"},
        {"no signals", "; nothing\n",
         "ERROR E955-PLOTRIN: History file: no signal is declared (no position lines)\n"},
        {"a row with too many values", std::string(kHistory) + "  1 1 FF 1\n",
         "ERROR E956-PLOTRIN: History file: a row with more values than signals\nat history row 6\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir, tmp;
        if (!c.hst.empty())
            dir.write("k.hst", c.hst);
        RunResult p = run_program(kPlotrin, {"-f", "-e", "log", "k.hst", "k.wav"},
                                  {.dir = dir.path, .env = {{"TMPDIR", tmp.path}}});
        EXPECT_EQ(p.status, 1) << c.what << "\n" << p.out;
        EXPECT_NE(p.out.find(c.expect), std::string::npos) << c.what << "\n" << p.out;
        // -e log writes the same error text to log.err in the working directory.
        EXPECT_NE(slurp(dir.file("log.err")).find(c.expect), std::string::npos) << c.what;
        // Only the input and the log remain: no k.wav.
        EXPECT_EQ(dir.listing(), c.hst.empty() ? "log.err\n" : "k.hst\nlog.err\n") << c.what;
        // The private TMPDIR must be empty, so no work file was left behind.
        EXPECT_EQ(tmp.listing(), "") << c.what;
    }
}

TEST(Plotrin, StartupFailureAndUnwritableOutput)
{
    Waves r;
    // The environment from varnex_env(std::nullopt) lacks VARNEX, and startup fails on that.
    RunResult p =
        run_program(kPlotrin, {"-f", "k.hst"}, {.dir = r.dir.path, .env = varnex_env(std::nullopt)});
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.out.find("ERROR PLOTRIN: No 'VARNEX' Environment Variable set."), std::string::npos) << p.out;
    // nodir does not exist, so the output file cannot be opened.
    RunResult out = r.plotrin({"-f", "k.hst", "nodir/k.wav"});
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "ERROR, can't open output file 'nodir/k.wav'\n");
}

// The work file is a file of its own in the temporary directory, removed
// at the end unless -z210 keeps it.
TEST(Plotrin, WorkFileIsUniqueAndRemoved)
{
    Waves r;
    ScratchDir tmp;
    RunResult a =
        run_program(kPlotrin, {"-f", "k.hst", "a.wav"}, {.dir = r.dir.path, .env = {{"TMPDIR", tmp.path}}});
    EXPECT_EQ(a.status, 0) << a.out;
    // A normal run leaves only its output beside the input.
    EXPECT_EQ(r.dir.listing(), "a.wav\nk.hst\n");
    EXPECT_EQ(tmp.listing(), "");
    RunResult keep =
        run_program(kPlotrin, {"-f", "-z210", "k.hst"}, {.dir = r.dir.path, .env = {{"TMPDIR", tmp.path}}});
    EXPECT_EQ(keep.status, 0);
    std::string kept = tmp.listing();
    // The kept work file's name starts with "plotrin."; ASSERT stops the test here, before substr
    // would act on a wrong listing.
    ASSERT_EQ(kept.rfind("plotrin.", 0), 0u) << kept;
    // substr drops the listing's trailing newline. The file holds the rows' values packed
    // together, as the expected string shows.
    EXPECT_EQ(slurp(tmp.file(kept.substr(0, kept.size() - 1))), "003CP015 11FF1UX 0LZ ");
}

// A break or an internal exception while the rows go into the work file
// (the history comes through a pipe that stays open): the run ends with
// its abort line and status, and leaves neither the work file nor an
// output file.
TEST(Plotrin, ABreakOrAnInternalExceptionLeavesNoWorkFile)
{
    const struct {
        int sig;
        int status;
        const char *line;
    } cases[] = {
        {SIGINT, 1, "WARNING 401-PLOTRIN: Process aborted by user interupt.\n"},
        {SIGTERM, 1, "WARNING 401-PLOTRIN: Process aborted by user interupt.\n"},
        {SIGSEGV, 255, "ERROR E365-PLOTRIN: Process aborted;  Internal exception occured!\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sig);
        ScratchDir dir, tmp;
        const std::string fifo = dir.file("k.hst");
        // A named pipe in place of k.hst makes the program wait for more history instead of
        // finishing.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Background run = start_program(kPlotrin, {"-f", "k.hst", "k.wav"},
                                       {.dir = dir.path, .env = {{"TMPDIR", tmp.path}}}, dir.file("out.txt"));
        // Opening the pipe waits until plotrin opens it, after its handlers
        // are set.
        int w = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(w, 0);
        const std::string history = kHistory;
        ASSERT_EQ(write(w, history.data(), history.size()), static_cast<ssize_t>(history.size()));
        // Polls for up to 2000 × 10 ms, or 20 s, until the work file appears in the private
        // TMPDIR, so the signal arrives while rows are being written.
        for (int i = 0; i < 2000 && tmp.listing().empty(); ++i)
            usleep(10000);
        EXPECT_NE(tmp.listing(), "") << "no work file was made";
        // The signal comes before the pipe is closed, while the program is still reading.
        run.signal(c.sig);
        close(w);
        // SIGINT and SIGTERM end with status 1, SIGSEGV with 255.
        EXPECT_EQ(run.wait(), c.status);
        std::string out = slurp(dir.file("out.txt"));
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(tmp.listing(), "");
        // Only the pipe and the captured output remain: no k.wav was made.
        EXPECT_EQ(dir.listing(), "k.hst\nout.txt\n");
    }
}

} // namespace
