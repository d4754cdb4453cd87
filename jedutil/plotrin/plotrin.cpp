// plotrin: a history file as text waveform pages.
//
//   plotrin [options] infile.vec [outfile]
//
// One line per history row, one column per signal, time running down the
// page: single signals are drawn with four-character glyphs that show
// levels and edges, groups show their value. Pages have a fixed number of
// lines and repeat the signal-name header. The pages go to the output file
// (written only when the whole run succeeds) or to the screen.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "jedutil/common/history.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "support/args.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

const char *const kTool = "PLOTRIN";
const int kExitFail = 1;
const int kInterruptNumber = 401;
const int kExceptionNumber = 365;

inline constexpr MsgDef PLOT_ROW{950, "d"};
inline constexpr MsgDef PLOT_WARNING{952, "ds"};
inline constexpr MsgDef PLOT_SHORT_PAGE{-958, "dd"};

struct PlotOptions {
    int release = 1;
    int quiet = 0;
    int raw = 0;     // -z204: the history characters as they stand
    int box = 0;     // -graphical or -dos: line-drawing characters
    int side = 0;    // -side: landscape (not done)
    int width = 132; // -w: used by nothing
    int lines = 66;  // -l
    int keep_work = 0;
    int forked = 0;
};

// The run: options, files and the page text built in memory. The work
// file is noted from its making to the end of the run, unless it is
// removed before: a break or an internal exception removes it then.
struct Plotrin {
    PlotOptions opt;
    std::string errlog;
    std::string hst_path;
    std::string out_path; // "" the screen
    // The output file, opened once before the pages are made: a device or a
    // pipe there is opened only the once, and a file that cannot be written
    // fails the run before its work.
    std::unique_ptr<ReplaceFile> out;
    std::string work_path;
    std::unique_ptr<TempFileNote> work_note;
    std::string pages;
    HistoryHeader header;
};

// Removes the work file, which then needs no note.
void remove_work(Plotrin &p)
{
    unlink(p.work_path.c_str());
    p.work_note.reset();
}

int on_break()
{
    std::fflush(stdout);
    std::fprintf(stderr, "WARNING %d-%s: Process aborted by user interupt.\n", kInterruptNumber, kTool);
    std::exit(kExitFail);
}

char exception_line[128];

// Runs on the signal, which has removed the work file already.
void on_fatal()
{
    signal_safe_write(2, exception_line);
}

// Glyphs of a single signal by (class of the previous character, class of
// the current one): 0 other, 1 "0"/"L", 2 "1"/"H", 3 "X", 4 "Z".
const char *const ascii_glyphs[25] = {
    "*0* ", "*1* ", "*2* ", "*3* ", "*4* ", //
    "*5* ", "|   ", "`-, ", "|X| ", "|Z| ", //
    "*6* ", ",-' ", "  | ", "|X| ", "|Z| ", //
    "*7* ", "|   ", "  | ", "|X| ", "|Z| ", //
    "*8* ", "|   ", "  | ", "|X| ", "|Z| ", //
};

// The same drawn with box characters, written in UTF-8.
const char *const box_glyphs[25] = {
    "*0* ",
    "*1* ",
    "*2* ",
    "*3* ",
    "*4* ", //
    "*5* ",
    "\u2502   ",
    "\u2514\u2500\u2510 ",
    "\u2502X\u2502 ",
    "\u2502Z\u2502 ", //
    "*6* ",
    "\u250C\u2500\u2518 ",
    "  \u2502 ",
    "\u2502X\u2502 ",
    "\u2502Z\u2502 ", //
    "*7* ",
    "\u2502   ",
    "  \u2502 ",
    "\u2502X\u2502 ",
    "\u2502Z\u2502 ", //
    "*8* ",
    "\u2502   ",
    "  \u2502 ",
    "\u2502X\u2502 ",
    "\u2502Z\u2502 ", //
};

int signal_class(char c)
{
    switch (c) {
    case '0':
    case 'L':
        return 1;
    case '1':
    case 'H':
        return 2;
    case 'X':
        return 3;
    case 'Z':
        return 4;
    default:
        return 0;
    }
}

void usage(const Plotrin &p, bool debug)
{
    if (p.opt.forked)
        return;
    std::printf("\nusage: %s [options] infile.vec [outfile]\n", kTool);
    std::fputs("\t-h            display help message\n"
               "\t-e file       log all error messages to file\n"
               "\t-down         produce vertical display (default)\n"
               "\t-side         produce landscape display\n"
               "\t-dos          use dos graphics char set\n"
               "\t-graphical    use graphics char set\n"
               "\t-w n          width of a page in side mode (default 132)\n"
               "\t-l n          lines per page (default 66)\n",
               stdout);
    if (debug) {
        std::fputs("\t-f     process was forked\n"
                   "\t-z204  straight vec chars, no translation\n",
                   stdout);
        std::printf("\t-z210  don't remove %s\n",
                    "the work file (plotrin.XXXXXX in the temporary directory)");
    }
}

// A number option's value.
bool number_value(const char *text, int &out)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end || v < 1 || v > 32767)
        return false;
    out = static_cast<int>(v);
    return true;
}

// The options. Returns 0, or 1 when the usage text was asked for or the
// command line is wrong (printed).
int take_options(Plotrin &p, ArgVector av)
{
    int index = 0;
    PlotOptions &o = p.opt;
    struct Flag {
        const char *name;
        int PlotOptions::*field;
        int value;
    };
    static const Flag flags[] = {
        {"-down", &PlotOptions::side, 0},
        {"-side", &PlotOptions::side, 1},
        {"-dos", &PlotOptions::box, 1},
        {"-graphical", &PlotOptions::box, 1},
        {"-z200", &PlotOptions::release, 0},
        {"-z201", &PlotOptions::quiet, 1},
        {"-z202", nullptr, 0},
        {"-z203", nullptr, 0},
        {"-z204", &PlotOptions::raw, 1},
        {"-z210", &PlotOptions::keep_work, 1},
    };
    if (arg_option(av, index, "-help")) {
        usage(p, false);
        return 1;
    }
    if (arg_option(av, index, "-z0")) {
        usage(p, true);
        return 1;
    }
    if (arg_option(av, index, "-e")) {
        const char *v = arg_take(av, index);
        if (!v) {
            usage(p, false);
            return 1;
        }
        p.errlog = v;
    }
    while (arg_option(av, index, "-s"))
        arg_take(av, index);
    for (const Flag &f : flags)
        while (arg_option(av, index, f.name))
            if (f.field)
                o.*f.field = f.value;
    const struct {
        const char *name;
        int PlotOptions::*field;
    } numbers[] = {{"-w", &PlotOptions::width}, {"-l", &PlotOptions::lines}};
    for (const auto &n : numbers) {
        while (arg_option(av, index, n.name)) {
            if (!number_value(arg_take(av, index), o.*n.field)) {
                usage(p, false);
                return 1;
            }
        }
    }
    while (const char *other = arg_next_option(av, 1))
        if (!o.quiet)
            std::printf("Unrecognized option: %s\n", other);
    return 0;
}

// An error or warning line: on the screen and in the error log.
void report(const Plotrin &p, const std::string &text)
{
    int vector = (p.opt.quiet ? 0 : CH_SCREEN) | (p.errlog.empty() ? 0 : CH_ERRLOG);
    if (vector)
        fmsg_text(vector, text);
}

void reader_failure(const Plotrin &p, int status)
{
    const char *text = get_msg(status);
    std::string line = status < 0 ? format_msg_args("ERROR E%d-%s: ", -status, kTool)
                                  : format_msg_args("WARNING %d-%s: ", status, kTool);
    line += text ? text : format_msg_args("E%d", -status);
    line += "\n" + msg_text(PLOT_ROW, p.header.row_counter);
    report(p, line);
}

// The signal-name header: one line per character position of the names.
void name_header(Plotrin &p)
{
    const HistoryHeader &h = p.header;
    for (int pos = 0; pos < h.longest_name; ++pos) {
        p.pages += "\n;      ";
        for (const HistorySignal &s : h.signals) {
            p.pages += ' ';
            p.pages += pos < s.name_length ? s.name[static_cast<std::size_t>(pos)] : ' ';
            p.pages += "  ";
            p.pages.append(static_cast<std::size_t>(s.width - 1), ' ');
        }
    }
}

// One row of the work file into the page text.
void page_row(Plotrin &p, int number, bool preload, const std::string &values, std::string &previous)
{
    char head[32];
    std::snprintf(head, sizeof head, "\n-%04d-%c", number, preload ? 'P' : ' ');
    p.pages += head;
    const char *const *glyphs = p.opt.box ? box_glyphs : ascii_glyphs;
    std::size_t at = 0;
    for (std::size_t i = 0; i < p.header.signals.size(); ++i) {
        const HistorySignal &s = p.header.signals[i];
        char cur = values[at];
        if (s.type == 'M') {
            p.pages += ' ';
            p.pages += values.substr(at, static_cast<std::size_t>(s.width));
            p.pages += "  ";
        } else if (p.opt.raw) {
            p.pages += ' ';
            p.pages += cur;
            p.pages += "  ";
        } else {
            char prev = number == 1 ? cur : previous[at];
            p.pages += glyphs[5 * signal_class(prev) + signal_class(cur)];
        }
        at += static_cast<std::size_t>(s.width);
    }
    previous = values;
}

// The pages from the work file. Returns 0 or -953.
int write_pages(Plotrin &p, FILE *work)
{
    const HistoryHeader &h = p.header;
    const int longest = h.longest_name;
    const int lines = p.opt.lines;
    bool paging = lines >= longest + 2;
    if (!paging) {
        std::string warn =
            "\n" + msg_text(PLOT_WARNING, 958, kTool) + msg_text(PLOT_SHORT_PAGE, lines, longest + 2);
        p.pages += warn;
        if (!p.errlog.empty())
            fmsg_text(CH_ERRLOG, warn);
    }
    name_header(p);
    int counter = 3, number = 0;
    bool first_page = true, page_full = false;
    std::string values, previous;
    for (int c; (c = std::fgetc(work)) != EOF;) {
        bool preload = c == 'P';
        values.clear();
        if (!preload)
            values.push_back(static_cast<char>(c));
        while (static_cast<int>(values.size()) < h.total_width && (c = std::fgetc(work)) != EOF)
            values.push_back(static_cast<char>(c));
        if (static_cast<int>(values.size()) < h.total_width)
            return HST_GROUP_CUT.number;
        // A full page is closed when the next row comes, so that the last
        // page is never an empty one.
        if (page_full) {
            p.pages += "\n\f";
            name_header(p);
            counter = 1;
            first_page = false;
            page_full = false;
        }
        page_row(p, ++number, preload, values, previous);
        ++counter;
        page_full = paging && counter >= lines - longest - (first_page ? 2 : 1);
        break_poll();
    }
    p.pages += "\n";
    return 0;
}

// Reads the history into the work file and makes the pages. Returns 0,
// or 1 after the failure was reported.
int make_pages(Plotrin &p)
{
    std::string path = find_existing(p.hst_path);
    FILE *in = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!in) {
        report(p, "ERROR, Unable to open file " + p.hst_path + " for reading.\n");
        return 1;
    }
    int st = hst_read_header(in, p.header);
    if (st == 0)
        st = hst_index(p.header);
    FILE *work = nullptr;
    if (st == 0) {
        const char *tmp = std::getenv("TMPDIR");
        p.work_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/plotrin.XXXXXX";
        int slot = -1;
        int fd = make_temp_file(p.work_path, slot);
        if (fd >= 0) {
            p.work_note = std::make_unique<TempFileNote>(slot);
            work = fdopen(fd, "w+");
        }
        if (!work) {
            std::fclose(in);
            report(p, "ERROR, Unable to open file " + p.work_path + " for writing.\n");
            return 1;
        }
        st = hst_copy_rows(in, work, p.header);
    }
    std::fclose(in);
    if (st == 0) {
        p.pages += ";  Waveform generation of design: " + p.hst_path + "\n";
        if (p.opt.side) {
            p.pages += "Sorry, landscape (-side) mode not working yet!\n\n";
        } else {
            std::rewind(work);
            st = write_pages(p, work);
        }
    }
    if (work)
        std::fclose(work);
    if (work && !p.opt.keep_work)
        remove_work(p);
    if (st != 0) {
        reader_failure(p, st);
        return 1;
    }
    return 0;
}

// Writes the pages to the output file or the screen.
int emit(Plotrin &p, const std::string &release)
{
    if (p.out_path.empty()) {
        if (!p.opt.quiet)
            std::fputs(p.pages.c_str(), stdout);
        return 0;
    }
    std::string text = release + p.pages;
    FILE *fp = p.out->stream();
    if (std::fwrite(text.data(), 1, text.size(), fp) != text.size() || p.out->commit() != 0) {
        report(p, "ERROR, can't open output file '" + p.out_path + "'\n");
        return 1;
    }
    return 0;
}

int run(Plotrin &p, ArgVector av)
{
    int index = 0;
    p.opt.forked = arg_option(av, index, "-f");
    if (!p.opt.forked)
        std::printf("%s Release [ %s ] SID [ %s ]\n", kTool, "2.0", "2.70");
    if (take_options(p, av))
        return kExitFail;
    const char *hst = arg_next_file(av);
    if (!hst) {
        usage(p, false);
        return kExitFail;
    }
    p.hst_path = hst;
    if (const char *out = arg_next_file(av))
        p.out_path = out;
    // The history file is the run's input: neither the output file nor
    // the error log may be written over it.
    note_input_file(find_existing(p.hst_path));
    if (!p.out_path.empty()) {
        if (is_input_file(p.out_path)) {
            std::printf("ERROR, output file '%s' is the history file\n", p.out_path.c_str());
            return kExitFail;
        }
        p.out = std::make_unique<ReplaceFile>(p.out_path);
        if (!p.out->stream()) {
            std::printf("ERROR, can't open output file '%s'\n", p.out_path.c_str());
            return kExitFail;
        }
    }
    StartupResult start = tool_startup({.tool = kTool,
                                        .msgfile = "plotrin",
                                        .error_log = p.errlog.empty() ? nullptr : p.errlog.c_str(),
                                        .parts_db = false,
                                        .explain = StartupExplain::common});
    if (start.code != STARTUP_OK)
        return kExitFail;
    cfg_close(start.slot);
    std::string release;
    if (p.opt.release) {
        release = format_msg_args(";  %s Release [ %s ] SID [ %s ]\n", kTool, "2.0", "2.70");
        if (!p.errlog.empty())
            fmsg_text(CH_ERRLOG, release);
    }
    int status = make_pages(p) == 0 ? emit(p, release) : kExitFail;
    close_msgdb();
    // An error log that could not be written whole (a full disk) fails the
    // run: what it lacks would be taken for a clean one.
    if (!p.errlog.empty()) {
        close_msgchannel(CH_ERRLOG);
        if (msg_status() < 0) {
            std::printf("ERROR, Unable to write the error log %s.\n", p.errlog.c_str());
            status = kExitFail;
        }
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    std::snprintf(exception_line, sizeof exception_line,
                  "ERROR E%d-%s: Process aborted;  Internal exception occured!\n", kExceptionNumber, kTool);
    push_break_handler(on_break);
    set_fatal_handler(on_fatal);
    std::vector<char *> args(argv, argv + argc);
    args.push_back(nullptr);
    Plotrin p;
    int status = run(p, args.data());
    std::fflush(stdout);
    return status;
}
