// tesmid: test vectors of a simulation history into the design's JEDEC file.
//
//   tesmid [-f] [-e errfile] hstfile
//
// Rewrites <base>.jed (written by the fitter) with its header, notes, fuses
// and defaults, and one V field per history row: one character per package
// pin, taken from the signal the fitter's pin list (<base>.ddp) places on
// that pin. Without a pin list the file is rewritten without vectors.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "jedutil/common/history.h"
#include "jedutil/common/jedec.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "support/args.h"
#include "support/breakh.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

const char *const kTool = "TESMID";
const int kExitFail = 1;
const int kInterruptNumber = 4454;
const int kExceptionNumber = 4455;
const int kFuseRun = 512;
const int kInfoEvery = 100;

inline constexpr MsgDef HST_ROW{950, "d"};
inline constexpr MsgDef LOG_INCOMPLETE{-670, ""};
inline constexpr MsgDef DDP_NO_PINS{-676, ""};
inline constexpr MsgDef DDP_LINE_TOO_LONG{-677, "dsd"}; // line number, pin list, limit

// One package pin of the pin list.
struct PinEntry {
    std::string name;
    bool clock = false;
};

// The pin list as tesmid reads it.
struct PinList {
    int line_width = JED_LINE_WIDTH;
    int pin_count = 0;
    int preload_limit = -1; // below 0: no vectors
    std::vector<PinEntry> pins;
};

struct Tesmid {
    int vector = CH_SCREEN;
    std::string hst_path;
    std::string base;
    PinList pins;
    JedecHandle jed;
};

int on_break()
{
    std::printf("ERROR E%d-%s:  Process aborted by user interrupt.\n", kInterruptNumber, kTool);
    std::fflush(stdout);
    std::exit(kExitFail);
}

char exception_line[128];

void on_fatal()
{
    signal_safe_write(1, exception_line);
    _exit(kExitFail);
}

void usage()
{
    std::fputs("\n\nUsage:  tesmid [-f] [-e errfile] hstfile\n", stdout);
}

// A library or reader code through the message database.
void report(int vector, int code)
{
    const char *text = get_msg(code);
    if (!text) {
        fmsg(vector, "ERROR-TESMID: No msg %d in the database -- possibly corrupted, msgerr = %d.\n", code,
             msg_status());
        return;
    }
    std::string copy = text;
    fmsg(vector, "ERROR E%d-%s\n", -code, kTool);
    fmsg_text(vector, copy + "\n");
}

// The leading decimal number of a count line; false when it has none.
bool count_line(const std::string &line, int &value)
{
    std::size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos)
        return false;
    char *end = nullptr;
    long v = std::strtol(line.c_str() + b, &end, 10);
    if (end == line.c_str() + b || v < -32768 || v > 32767)
        return false;
    std::string rest = end;
    if (rest.find_first_not_of(" \t") != std::string::npos)
        return false;
    value = static_cast<int>(v);
    return true;
}

// A failure of tesmid's own with its arguments, printed as report() prints
// a library code: the heading line, then the text.
template <typename... A> void report_msg(int vector, MsgChecked<A...> def, const A &...args)
{
    fmsg(vector, "ERROR E%d-%s\n", -def.number, kTool);
    fmsg_def(vector, def, args...);
    fmsg_text(vector, "\n");
}

// Reads line `number` of the pin list into `line`: false at its end, and
// when the line is longer than any pin list holds (after saying so). A
// NUL byte ends a line's text, as it ended the names of the original's
// strings; a pin list that never ends (a device, a pipe) is read until a
// break.
bool pin_list_line(Tesmid &t, FILE *fp, const std::string &path, int number, std::string &line, int &status)
{
    LineRead got = read_bounded_line(fp, line, TEXT_LINE_MAX, NulByte::ends_text, break_reads());
    if (got == LineRead::too_long) {
        report_msg(t.vector, DDP_LINE_TOO_LONG, number, path, static_cast<int>(TEXT_LINE_MAX));
        status = 1;
    }
    return got == LineRead::line;
}

std::string trimmed(const std::string &s)
{
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Reads <base>.ddp. Returns 0, or 1 after printing what is wrong.
int read_pin_list(Tesmid &t)
{
    std::string path = design_file(t.base + ".ddp");
    FILE *fp = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!fp)
        return 0;
    PinList &p = t.pins;
    int *counts[3] = {&p.line_width, &p.pin_count, &p.preload_limit};
    std::string line;
    int status = 0;
    for (int i = 0; i < 3 && status == 0; ++i) {
        if (!pin_list_line(t, fp, path, i + 1, line, status))
            break;
        if (!count_line(line, *counts[i])) {
            fmsg(t.vector, "ERROR-TESMID: BAD COUNT ON LINE %d OF DDP FILE\n", i + 1);
            status = 1;
        }
    }
    if (status == 0 && p.preload_limit < 0)
        p.pin_count = 0;
    if (status == 0 && p.pin_count < 0) {
        report(t.vector, JED_NEG_QP.number);
        status = 1;
    }
    // Vectors over no pins would carry none of the history's values, and the
    // rewrite would drop the file's vectors for empty ones.
    if (status == 0 && p.preload_limit >= 0 && p.pin_count == 0) {
        report(t.vector, DDP_NO_PINS.number);
        status = 1;
    }
    for (int k = 0; status == 0 && k < p.pin_count; ++k) {
        if (!pin_list_line(t, fp, path, k + 4, line, status)) {
            if (status == 0)
                fmsg(t.vector, "ERROR-TESMID: UNEXPECTED EOF IN DDP FILE\n");
            status = 1;
            break;
        }
        PinEntry e;
        std::string name = trimmed(line);
        if (name.starts_with("@C ")) {
            e.clock = true;
            name = trimmed(name.substr(3));
        }
        e.name = name;
        p.pins.push_back(e);
    }
    std::fclose(fp);
    return status;
}

// The first pin carrying each signal, -1 for a signal on no pin.
std::vector<int> signal_pins(const HistoryHeader &h, const PinList &p)
{
    std::vector<int> out;
    for (const HistorySignal &s : h.signals) {
        int found = -1;
        for (std::size_t k = 0; k < p.pins.size() && found < 0; ++k)
            if (cmp_nocase(p.pins[k].name.c_str(), s.name.c_str()) == 0)
                found = static_cast<int>(k);
        out.push_back(found);
    }
    return out;
}

// The rows that become vectors: every row up to the preload row that
// takes the preload limit below 0. Returns 0, 1 when the history header
// is unusable (printed), or a reader code.
int read_rows(Tesmid &t, FILE *in, HistoryHeader &h, std::vector<HistoryRow> &rows)
{
    if (hst_read_header(in, h) != 0 || hst_index(h) != 0) {
        fmsg(t.vector, "ERROR-TESMID: READING HST HEADER\n");
        return 1;
    }
    int limit = t.pins.preload_limit;
    HistoryRow row;
    int st;
    while ((st = hst_read_vector_row(in, h, row)) == 1) {
        if (row.preload && --limit < 0)
            break;
        rows.push_back(row);
    }
    return st < 0 ? st : 0;
}

// One row as the vector text: a character per pin. The pins of columns
// the row has no value for keep their reset character.
std::string vector_text(const HistoryHeader &h, const PinList &p, const std::vector<int> &where,
                        const HistoryRow &row)
{
    std::string v;
    for (const PinEntry &e : p.pins)
        v.push_back((e.name == "@NCI" || e.name == "@NCO") ? 'X' : 'N');
    std::size_t column = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(row.fields); ++i) {
        char value = row.values[column];
        column += static_cast<std::size_t>(h.signals[i].width);
        int k = where[i];
        if (k >= 0)
            v[static_cast<std::size_t>(k)] =
                (row.preload && p.pins[static_cast<std::size_t>(k)].clock) ? 'P' : value;
    }
    return v;
}

// The vectors of the history file. Returns 0 or a failing code (1 when
// the failure was printed already).
int write_vectors(Tesmid &t)
{
    std::string path = design_file(t.hst_path);
    FILE *in = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!in)
        return 0;
    fmsg(t.vector, "INFO TESMID:  Writing test vectors from %s to %s.jed\n", t.hst_path, t.base);
    HistoryHeader h;
    std::vector<HistoryRow> rows;
    int st = read_rows(t, in, h, rows);
    std::fclose(in);
    if (st == 1)
        return 1;
    if (st < 0) {
        report(t.vector, st);
        fmsg_def(t.vector, HST_ROW, h.row_counter);
        return 1;
    }
    JedecObject *j = t.jed.get();
    jed_set_test_condition(j, 0);
    if ((st = jed_set_vectors(j, static_cast<int>(rows.size()), t.pins.pin_count)) != 0)
        return st;
    std::vector<int> where = signal_pins(h, t.pins);
    int n = 0;
    for (const HistoryRow &row : rows) {
        ++n;
        st = jed_write_vector(j, n, vector_text(h, t.pins, where, row));
        if (st != 0) {
            fmsg(t.vector, "ERROR-TESMID: WRITING TEST VECTORS to %s.jed, err = %d\n", t.base, st);
            return st;
        }
        if (n % kInfoEvery == 0)
            fmsg(t.vector, "INFO TESMID:  Writing vector %4d\n", n);
    }
    fmsg(t.vector, "INFO TESMID:  Total vectors written =  %4d\n", n);
    return 0;
}

// Copies the fuses of the open file to its rewrite and checks that both
// checksums agree with the file.
int copy_fuses(Tesmid &t)
{
    JedecObject *j = t.jed.get();
    std::string run;
    int32_t start;
    int n;
    while ((n = jed_read_fuses(j, run, kFuseRun, start)) > 0) {
        if (int st = jed_write_fuses(j, run.data(), n, start))
            return st;
    }
    if (n < 0)
        return n;
    return jed_check_sums(j);
}

// Everything after the start-up. Returns 0 or a failing status.
int run(Tesmid &t)
{
    if (read_pin_list(t) != 0)
        return 1;
    int st = 0;
    t.jed = jed_open(t.base, st);
    if (st == 0)
        st = jed_set_line_width(t.jed.get(), t.pins.line_width);
    if (st == 0)
        st = copy_fuses(t);
    if (st == 0 && t.pins.preload_limit >= 0)
        st = write_vectors(t);
    // The rewrite is the one output that replaces an input.
    forget_input_files();
    if (st == 0)
        st = jed_close(t.jed, true);
    if (st < 0)
        report(t.vector, st);
    if (t.jed)
        jed_close(t.jed, false);
    return st;
}

} // namespace

int main(int argc, char **argv)
{
    std::snprintf(exception_line, sizeof exception_line,
                  "ERROR E%d-%s:  Process aborted -- internal exception occurred.\n", kExceptionNumber,
                  kTool);
    push_break_handler(on_break);
    set_fatal_handler(on_fatal);
    std::vector<char *> args(argv, argv + argc);
    args.push_back(nullptr);
    ArgVector av = args.data();
    int index = 0;
    bool forked = arg_option(av, index, "-f") != 0;
    const char *errlog = nullptr;
    if (arg_option(av, index, "-e")) {
        errlog = arg_take(av, index);
        if (!errlog) {
            usage();
            return kExitFail;
        }
    }
    while (arg_next_option(av, 1)) {
    }
    const char *file = arg_next_file(av);
    if (!file) {
        usage();
        return kExitFail;
    }
    if (!forked)
        std::printf("TESMID Release [ %s ] SID [ %s ]\n\n\n", "2.0", "2.70");
    Tesmid t;
    t.hst_path = find_ext(file) == std::string::npos ? set_ext(file, "hst") : std::string(file);
    t.base = set_ext(t.hst_path, nullptr);
    // The run's inputs: the error log may be none of them.
    for (const std::string &in : {t.hst_path, t.base + ".ddp", t.base + ".jed"})
        note_input_file(design_file(in));
    StartupResult start = tool_startup({.tool = kTool, .error_log = errlog, .explain = StartupExplain::none});
    if (start.code != STARTUP_OK) {
        std::printf("FATAL ERROR E%d-%s\n", start.code, kTool);
        return kExitFail;
    }
    t.vector = start.vector;
    int st = run(t);
    // An error log that could not be written whole (a full disk) fails the
    // run: what it lacks would be taken for a clean one.
    if (t.vector & CH_ERRLOG) {
        close_msgchannel(CH_ERRLOG);
        if (msg_status() < 0) {
            report(CH_SCREEN, LOG_INCOMPLETE.number);
            st = 1;
        }
    }
    std::fflush(stdout);
    return st == 0 ? 0 : kExitFail;
}
