// ferrod.cpp: the fitter and JEDEC assembler program. Takes its options and
// one design name, starts up, loads the design's DDB file, fits it, writes
// the simulation program and the fitted design database, runs the
// assembler and ends with a status for the flow engine.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/ddb_to_sim.h"
#include "ddb/ddbfile.h"
#include "ddb/reporter.h"
#include "fitter/assembler.h"
#include "fitter/fitter.h"
#include "platform/files.h"
#include "support/args.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

constexpr const char *TOOL = "ferrod";
// The numbers the two handlers print in their fixed lines.
constexpr int FERROD_INTERRUPT = 401;

// The option words, in the order they are taken out of the argument
// vector (which decides what an abbreviation means).
struct OptionWord {
    const char *word;
    uint16_t FitterOptions::*flag; // null: handled by the caller
};
const OptionWord option_words[] = {
    {"-f", &FitterOptions::forked},
    {"-help", nullptr},
    {"-z0", nullptr},
    {"-z201", &FitterOptions::verbose},
    {"-z202", &FitterOptions::dump_rd2_design},
    {"-z203", &FitterOptions::dump_rd2_fitter},
    {"-z204", &FitterOptions::dump_rd2_headers},
    {"-z205", &FitterOptions::dump_alc_design},
    {"-z206", &FitterOptions::dump_alc_fixed},
    {"-z211", &FitterOptions::regression},
    {"-z212", &FitterOptions::no_equations},
    {"-z215", &FitterOptions::fitter_only},
    {"-c", &FitterOptions::copy_report},
    {"-r", &FitterOptions::no_report},
    {"-ignore", &FitterOptions::ignore_pins},
    {"-try", &FitterOptions::try_reassign},
    {"-keep", &FitterOptions::keep_pins},
    {"-nosim", &FitterOptions::no_sim},
    {"-z220", nullptr},
    {"-check", &FitterOptions::check_only},
};

const char *const short_usage[] = {
    "option\taction\n",
    "-h\tdisplay help message\n",
    "-f\tprocess was forked\n",
    "-e file\tproduce an error log to file\n",
    "-r\tdo not generate a .RPT file\n",
    "-c\tcopy report file to std_out\n",
    "-ignore\tIgnore pin assignments in design file\n",
    "-try\tIf pin assignments do not work, try reassigning pins\n",
    "-keep\tKeep pin assignments specified, even if does not fit\n",
    "-nosim\tDo not produce .SIM file\n",
    "-check\tOnly tell by the exit status whether the design fits\n",
};
const char *const long_usage[] = {
    "-Z0\tdump options\n",
    "-Z201\tbe verbose when Fitting/Assembling\n",
    "-Z202\tdump <file>.rd2\n",
    "-Z203\tdump fitter.rd2\n",
    "-Z204\tdump .rd2 files with headers\n",
    "-Z211\tregr mode; no headers, don't unload ddb\n",
    "-Z212\tdo not add the design equations to report file\n",
    "-Z215\trun only the Fitter, not the Assembler\n",
    "-Z220\tdo not sort the pterms before fitting\n",
};

void usage(bool full)
{
    printf("\nusage: %s [options] file\n", TOOL);
    for (const char *line : short_usage)
        fputs(line, stdout);
    if (full)
        for (const char *line : long_usage)
            fputs(line, stdout);
}

// A half-written JEDEC file (or any other output) is the temporary of its
// ReplaceFile: the exit removes it after a break, the signal before the
// fatal handler runs. A complete file of an earlier run is never touched.
int on_user_break()
{
    fprintf(stderr, "WARNING %d: Process aborted by user interrupt.\n", FERROD_INTERRUPT);
    exit_status(FERROD_INTERRUPT);
}

// Runs on the signal: write only.
void on_internal_exception()
{
    static const char line[] = "ERROR E365: Process aborted;  Internal exception occurred!\n";
    ssize_t n = write(2, line, sizeof line - 1);
    (void)n;
}

// The design name of the design word: the word without its extension
// ("d.kvl" and "d.ddb" both name d), unless the word itself is the base of
// an existing DDB file. Flows hand the design's base, which may hold dots
// of its own: "my.top" names my.top.ddb, not my.ddb.
std::string design_name(const std::string &word)
{
    if (find_ext(word) != std::string::npos && !design_file(word + ".ddb").empty())
        return word;
    return set_ext(word, "");
}

struct Command {
    FitterOptions opt;
    std::string design, errlog;
    int help = 0; // 1 short usage, 2 long usage
};

// Takes the options out of the argument vector; returns false after a
// usage text.
bool take_options(int argc, char **argv, Command &cmd)
{
    std::vector<std::string> store(argv, argv + argc);
    std::vector<char *> av;
    for (std::string &s : store)
        av.push_back(s.data());
    av.push_back(nullptr);
    ArgVector args = av.data();
    int index = 0;
    if (arg_option(args, index, "-f"))
        cmd.opt.forked = 1;
    if (!cmd.opt.forked)
        printf("%s Release [ %s ] SID [ %s ]\nVarnex logic fitter and JEDEC assembler\n"
               "for programmable logic devices.\n",
               TOOL, "R20", "2.70");
    if (arg_option(args, index, "-help")) {
        usage(false);
        return false;
    }
    if (arg_option(args, index, "-z0")) {
        usage(true);
        return false;
    }
    for (const OptionWord &w : option_words)
        if (w.flag && w.flag != &FitterOptions::forked && arg_option(args, index, w.word))
            cmd.opt.*w.flag = 1;
    arg_option(args, index, "-z220");
    // A check is quiet and leaves every file as it was: its exit status is
    // its answer (a flow tries one part after another with it).
    if (cmd.opt.check_only)
        cmd.opt.no_report = cmd.opt.no_sim = cmd.opt.regression = cmd.opt.fitter_only = 1;
    while (arg_option(args, index, "-e")) {
        char *name = arg_take(args, index);
        if (name)
            cmd.errlog = name;
    }
    while (arg_option(args, index, "-s"))
        arg_take(args, index);
    while (char *word = arg_next_option(args, 1))
        if (!cmd.opt.forked)
            fprintf(stderr, "Unrecognized option: %s\n", word);
    char *file = arg_next_file(args);
    if (!file) {
        usage(false);
        return false;
    }
    cmd.design = design_name(file);
    if (cmd.opt.check_only)
        cmd.errlog.clear();
    return true;
}

// Loads the design's DDB file; returns the root or null after a message.
DdbObject *load_design(FitterState &fs, const std::string &path)
{
    if (ddbLoad(path.c_str()) < 0) {
        fit_error(fs, MSG_FIT_PHASE_FAILED, path, "ddbLoad");
        return nullptr;
    }
    DdbObject *root = ddbGetObj("@NROOT");
    if (!root)
        fit_error(fs, MSG_FIT_PHASE_FAILED, path, "ddbGetObj ROOT");
    return root;
}

int run(Command &cmd)
{
    // The DDB file is the run's input: neither the error log nor any output
    // (report, pin list, simulation program) may be written over it.
    std::string ddb_path = cmd.design + ".ddb";
    note_input_file(design_file(ddb_path));
    StartupResult st = tool_startup(
        {.tool = TOOL, .msgfile = "floran", .error_log = cmd.errlog.empty() ? nullptr : cmd.errlog.c_str()});
    int vector = cmd.opt.check_only ? 0 : st.vector, slot = st.slot, status = st.code;
    const std::string &cfg_path = st.cfg_path;
    FitterState fs;
    fs.vector = vector;
    // A design name with dots ("my.top") keeps them: the DDB file is always
    // the design name with the extension ddb, and so are the other files.
    DdbObject *root = nullptr;
    if (status == 0) {
        root = load_design(fs, ddb_path);
        if (!root)
            status = 1;
    }
    pl_set_channel(static_cast<uint16_t>(vector));
    if (status == 0)
        status = fitter(fs, vector, slot, cmd.opt, cmd.design, root);
    if (status == 0 && !cmd.opt.no_sim && sim_has_section() &&
        ddb_to_sim(root, cmd.design + ".sim", SIM_IF_SECTION) != 0)
        status = 1;
    // The rewrite is the one output that replaces the DDB file.
    forget_input_files();
    if (cmd.opt.regression) {
        ddbUnload(nullptr, 0);
    } else if (status == 0 && ddbUnload(ddb_path.c_str(), 0) < 0) {
        fit_error(fs, MSG_FIT_PHASE_FAILED, ddb_path, "ddbUnload");
        status = 1;
    }
    if (status == 0 && !cmd.opt.fitter_only)
        status = Assembler(fs, vector, vector, cmd.opt, slot, cfg_path, cmd.design) & 0xff;
    free_fitter_tables(fs);
    // An error log that could not be written whole (a full disk) fails the
    // run: what it lacks would be taken for a clean fit.
    if (vector & CH_ERRLOG) {
        close_msgchannel(CH_ERRLOG);
        if (msg_status() < 0) {
            fs.vector = CH_SCREEN;
            fit_error(fs, MSG_FIT_PHASE_FAILED, cmd.errlog, "writing the error log");
            status = 1;
        }
    }
    close_msgdb();
    close_msgchannel(vector);
    if (slot >= 0)
        cfg_close(slot);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    push_break_handler(on_user_break);
    set_fatal_handler(on_internal_exception);
    Command cmd;
    if (!take_options(argc, argv, cmd))
        exit_status(1);
    exit_status(run(cmd));
}
