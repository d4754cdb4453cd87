// brisel.cpp: the KVL compiler program.
//
// brisel takes its options, runs its own start-up (message channels,
// configuration file, message database, JK product-term limit, parts
// database), parses every KVL source named on the command line into the one
// design database of the process, runs the phase chain once over it and
// writes the design database as a DDB file. Debug switches stop the chain
// after any phase, switch the DDB file off or list the parse tree.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/ddb_to_sim.h"
#include "ddb/ddbfile.h"
#include "ddb/reporter.h"
#include "kvlc/cnvsem.h"
#include "kvlc/cnvsmsem.h"
#include "kvlc/convert.h"
#include "kvlc/fsm_to_eqn.h"
#include "kvlc/kvlsem.h"
#include "kvlc/kvltoddb.h"
#include "kvlc/parsetree.h"
#include "kvlc/reduce.h"
#include "platform/files.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

inline constexpr const char *MODULE = "BRISEL";

inline constexpr MsgDef MSG_CONVERT_SKIPPED{4309, ""};
inline constexpr MsgDef MSG_CANNOT_READ_SOURCE{-4335, "s"};
inline constexpr MsgDef MSG_CANNOT_OPEN_SOURCE{-4336, "s"};
inline constexpr MsgDef MSG_CANNOT_WRITE_DDB{-4441, "s"};
inline constexpr MsgDef MSG_OUTPUT_IS_INPUT{-4442, "s"};
inline constexpr MsgDef MSG_CONVERT_DONE{4451, ""};
inline constexpr MsgDef MSG_REDUCE_DONE{4452, ""};
inline constexpr MsgDef MSG_COMPILING{4453, "s"};
inline constexpr MsgDef MSG_SUMMARY{4457, "ss"};

// The phases after parsing, in chain order; each can be the last one run.
enum Phase { PH_CNVSMSEM, PH_KVLSEM, PH_FSM_TO_EQN, PH_CNVSEM, PH_CONVERT, PH_NREXP, PH_COUNT };

// Everything the driver holds for one run.
struct BriselRun {
    std::vector<std::string> files;
    std::string ddb_name;
    bool ddb_name_given = false;
    bool bad_output_name = false;
    std::string error_log;
    std::string log_path;
    SteeringVector vector = 0;
    bool demorgan = true;
    bool user_minimized = false;
    bool skip_convert = false;
    bool forked = false;
    bool simulation = false;
    bool write_ddb = true;
    bool list_tree = false;
    bool log_is_last = false;
    bool run_all = true;
    bool requested[PH_COUNT] = {};
    int16_t jk_limit = 1000;
    int cfg_slot = -1;
    DdbObject *root = nullptr;
    bool result = true;
};

BriselRun g_run;

const char *const general_usage[] = {
    "\nusage: brisel [-d] [-e <error file>] [-f] [-i] ",
    "[-o <output file>] [-s] [-u]\n",
    "<file1> [<file2> ...]\n",
    "\n",
    "where:\n",
    "        -d   ==> disallow equation inversion (DeMorgan)\n",
    "        -e   ==> generate error log to <error file>\n",
    "        -f   ==> main program has been forked\n",
    "                 (don't display copyright banner)\n",
    "        -i   ==> skip device specific conversion (independence)\n",
    "        -o   ==> primary output to named file\n",
    nullptr, // the simulation line, printed with its extension
    "        -u   ==> user minimized equations (don't touch)\n",
    "\n",
};

const char *const debug_usage[] = {
    "\n",
    "brisel [-z0] [-z501] [-z502] [-z503] [-z504] [-z505] [-z506]\n",
    "       [-z507] [-z508] [-z509] [-z510] [-z511] [-z512] [-z513]\n",
    "       [-z520] <file1> [<file2> ...]\n",
    "\n",
    "where:\n",
    "    -z0   ==> display this message\n",
    "    -z501 ==> last file name is output log file\n",
    "    -z503 ==> turn off ddb unload -- parser output\n",
    "    -z504 ==> show database parse tree\n",
    "    -z505 ==> stop after kvltoddb (syntax)\n",
    "    -z506 ==> stop after cnvsmsem (sm semantics conversion)\n",
    "    -z507 ==> stop after kvlsem (semantics check)\n",
    "    -z508 ==> stop after fsm_to_eqn (state machine conversion)\n",
    "    -z509 ==> stop after cnvsem (KVL semantics conversion)\n",
    "    -z510 ==> stop after convert (device conversion)\n",
    "    -z511 ==> stop after nrmexp (two level logic reduction)\n",
    "    -z512 ==> stop after ddb_to_sim (simulation conversion)\n",
    "\n",
};

void print_general_usage()
{
    for (const char *line : general_usage) {
        if (line == nullptr)
            std::printf("        -s   ==> generate simulation file to <file1>.%s\n", "sim");
        else
            std::fputs(line, stdout);
    }
}

void print_debug_usage()
{
    for (const char *line : debug_usage)
        std::fputs(line, stdout);
}

// A run is forked (started by the shell or a flow) when any word that
// begins with "-" holds the letter "f".
bool is_forked(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && std::strchr(argv[i], 'f') != nullptr)
            return true;
    }
    return false;
}

// Reads the digits after the "z" at `pos` as a 16-bit number; `pos` is left
// on the last digit (on the "z" when there are none).
int16_t read_switch_number(const char *word, int &pos)
{
    unsigned value = 0;
    while (word[pos + 1] >= '0' && word[pos + 1] <= '9') {
        ++pos;
        value = (value * 10 + static_cast<unsigned>(word[pos] - '0')) & 0xFFFFu;
    }
    return static_cast<int16_t>(value);
}

// The source name of a file word: the word itself when it has an
// extension, else the word with ".kvl".
std::string source_name(const std::string &word)
{
    return find_ext(word) != std::string::npos ? word : word + ".kvl";
}

// name, or name + "." + ext when the name has no extension.
std::string add_default_ext(const std::string &name, const char *ext)
{
    if (find_ext(name) != std::string::npos)
        return name;
    return name + "." + ext;
}

// A debug switch -zN. Gives false when option parsing must stop.
bool debug_switch(int16_t number, char last)
{
    if (number >= 505 && number <= 512)
        g_run.run_all = false;
    if (number >= 506 && number <= 511)
        g_run.requested[number - 506] = true;
    switch (number) {
    case 0:
        print_debug_usage();
        return false;
    case 501:
        g_run.log_is_last = true;
        break;
    case 503:
        g_run.write_ddb = false;
        break;
    case 504:
        g_run.list_tree = true;
        break;
    case 512:
        g_run.simulation = true;
        break;
    default:
        if (number < 505 || number > 511)
            std::printf("bad debug switch -%c --ignored\n", last);
        break;
    }
    return true;
}

// The file word after -e or -o. A word that begins with "-" is not taken:
// it is parsed as an option word itself. Gives false when none follows.
bool file_argument(int argc, char **argv, int &next, char letter, std::string &out, bool &bad)
{
    if (next >= argc) {
        std::printf("%s file name missing\n", letter == 'e' ? "error" : "output");
        return false;
    }
    if (argv[next][0] == '-') {
        std::printf("illegal file name \"%s\"-- -%c ignored\n", argv[next], letter);
        bad = true;
        return true;
    }
    out = argv[next++];
    return true;
}

// One option word, letter by letter. `next` is the index of the word after
// it and moves past a consumed file word.
bool option_word(int argc, char **argv, int &next)
{
    const char *word = argv[next - 1];
    for (int pos = 1; word[pos] != '\0'; ++pos) {
        char c = word[pos];
        bool bad = false;
        switch (c) {
        case 'd':
            g_run.demorgan = false;
            break;
        case 'e':
            if (!file_argument(argc, argv, next, 'e', g_run.error_log, bad))
                return false;
            break;
        case 'f':
            break;
        case 'i':
            g_run.skip_convert = true;
            break;
        case 'o':
            g_run.ddb_name_given = true;
            if (!file_argument(argc, argv, next, 'o', g_run.ddb_name, bad))
                return false;
            // A DDB written under another name than the one asked for would
            // leave the next program a stale design: the run fails instead.
            if (bad)
                g_run.bad_output_name = true;
            break;
        case 's':
            g_run.simulation = true;
            break;
        case 'u':
            g_run.user_minimized = true;
            break;
        case 'z': {
            int16_t number = read_switch_number(word, pos);
            if (!debug_switch(number, word[pos]))
                return false;
            break;
        }
        default:
            std::printf("unrecognized command switch -%c -- ignored\n", c);
            break;
        }
    }
    return true;
}

// The chain rule: a phase asked for runs with every phase before it.
void apply_chain_rule()
{
    bool *r = g_run.requested;
    bool all = g_run.run_all;
    if (g_run.simulation || all)
        r[PH_NREXP] = true;
    for (int p = PH_NREXP; p > PH_CNVSMSEM; --p) {
        if (r[p] || all)
            r[p - 1] = true;
    }
}

// brisel's failure texts, by start-up code; a missing parts database is no
// failure here (the device checks report it).
const StartupLine startup_texts[STARTUP_CODES] = {
    {},
    {"cannot open %s\n"},
    {"Unable to open error log file %s\n"},
    {"ERROR, can't find system config file, check %s\n", "VARNEX"},
    {"ERROR, can't find system config file, check %s\n", "VARNEX"},
    {"ERROR, can't open system config file\n"},
    {"ERROR, can't find message data base, check %s\n", "PLD_MSG"},
    {"ERROR, can't find message data base, check %s\n", "PLD_MSG"},
    {"ERROR Initializing Message Library, check path to %s\n"},
};

// brisel's own start-up: channels, configuration, message database, JK
// product-term limit and parts database.
bool brisel_startup(const std::string *first_file, const std::string &log_path, const std::string &error_log)
{
    if (first_file == nullptr) {
        std::printf("filename missing\n");
        print_general_usage();
        return false;
    }
    StartupResult start =
        tool_startup({.tool = MODULE,
                      .output_file = log_path.empty() ? nullptr : log_path.c_str(),
                      .error_log = error_log.empty() ? nullptr : error_log.c_str(),
                      .open_screen = true,
                      .jk_limit = true,
                      .parts_db_required = false,
                      .explain = StartupExplain::own,
                      .texts = startup_texts,
                      .no_screen = {"Unable to open output channel\n"},
                      .jk_missing = {"ERROR, can't find JK pterm limit, check %s\n", "PARJKPTERM"},
                      .refused = {"cannot write %s: it is an input file\n"}});
    // Without an output channel nothing is closed at the end.
    g_run.vector = start.code == STARTUP_NO_OUTPUT ? 0 : start.vector;
    g_run.cfg_slot = start.slot;
    g_run.jk_limit = start.jk_limit;
    return start.code == STARTUP_OK;
}

// Options, banner, file list, start-up and the chain rule. True when the
// run may go on.
bool parse_options(int argc, char **argv)
{
    g_run.forked = is_forked(argc, argv);
    if (!g_run.forked) {
        std::printf("brisel Release [%s] SID [%s]\n", "2.0", "2.70");
        std::printf("%s\n", "Varnex KVL compiler for programmable logic devices");
    }
    int next = 1;
    while (next < argc && argv[next][0] == '-') {
        ++next;
        if (!option_word(argc, argv, next))
            return false;
    }
    if (argc < 2) {
        print_general_usage();
        return false;
    }
    for (int i = next; i < argc; ++i)
        g_run.files.emplace_back(argv[i]);
    if (g_run.files.empty()) {
        print_general_usage();
        return false;
    }
    if (g_run.bad_output_name)
        return false;
    if (g_run.log_is_last) {
        g_run.log_path = g_run.files.back();
        g_run.files.pop_back();
    }
    if (!g_run.ddb_name_given && !g_run.files.empty())
        g_run.ddb_name = set_ext(g_run.files.front(), "");
    // No output may be written over a source: each one is compared with the
    // sources by the file it is, not by its name.
    for (const std::string &word : g_run.files)
        note_input_file(source_name(word));
    const std::string *first = g_run.files.empty() ? nullptr : &g_run.files.front();
    bool ok = brisel_startup(first, g_run.log_path, g_run.error_log);
    apply_chain_rule();
    return ok;
}

// ---- the phase chain ----------------------------------------------------

bool run_cnvsmsem()
{
    return cnvsmsem(g_run.root);
}

bool run_kvlsem()
{
    return kvlsem(g_run.root);
}

bool run_fsm_to_eqn()
{
    return fsm_to_eqn(g_run.root);
}

// Pins to netlists, then the default control signals.
bool run_cnvsem()
{
    return cnvsem(g_run.root) && cnvsem_defaults(g_run.root);
}

bool run_convert()
{
    int status = convert(g_run.vector);
    if (status < 0) {
        pl_report_args(status, PL_ERROR, MODULE, {});
        return false;
    }
    pl_report(MSG_CONVERT_DONE, PL_INFO, MODULE);
    return true;
}

bool run_nrmexp()
{
    bool ok = nrmexp(g_run.root, 1, 0, g_run.demorgan ? 1 : 0, g_run.jk_limit, g_run.user_minimized ? 1 : 0,
                     MODULE);
    if (ok && !g_run.user_minimized)
        pl_report(MSG_REDUCE_DONE, PL_INFO, MODULE);
    return ok;
}

// One phase of the chain. A phase whose module is not part of this build
// has no runner; its place in the chain is kept.
struct PhaseEntry {
    Phase phase;
    bool (*run)();
    bool after_failure; // runs when the phase before it ran and failed
};

const PhaseEntry phase_chain[] = {
    {PH_CNVSMSEM, run_cnvsmsem, false},     {PH_KVLSEM, run_kvlsem, true},
    {PH_FSM_TO_EQN, run_fsm_to_eqn, false}, {PH_CNVSEM, run_cnvsem, false},
    {PH_CONVERT, run_convert, false},       {PH_NREXP, run_nrmexp, false},
};

// Runs the requested phases over the whole design once.
void run_phase_chain()
{
    bool previous_ran = false;
    for (const PhaseEntry &entry : phase_chain) {
        if (entry.phase == PH_CONVERT && g_run.skip_convert) {
            pl_report(MSG_CONVERT_SKIPPED, PL_INFO, MODULE);
            previous_ran = false;
            continue;
        }
        bool may_run = g_run.result || (entry.after_failure && previous_ran);
        previous_ran = false;
        if (!g_run.requested[entry.phase] || !may_run || g_run.root == nullptr)
            continue;
        previous_ran = true;
        if (entry.run != nullptr && !entry.run())
            g_run.result = false;
    }
}

void print_summary()
{
    if (g_run.result && g_run.forked)
        return;
    pl_report(MSG_SUMMARY, PL_INFO, MODULE, std::to_string(pl_warning_count()),
              std::to_string(pl_error_count()));
}

// Parses every file into the one design, then runs the phase chain once, so
// that every object of the design goes through each phase exactly once.
void compile_files()
{
    pl_set_channel(g_run.vector);
    for (std::size_t i = 0; i < g_run.files.size(); ++i) {
        std::string name = source_name(g_run.files[i]);
        std::FILE *f = std::fopen(name.c_str(), "r");
        if (f == nullptr) {
            pl_report(MSG_CANNOT_OPEN_SOURCE, PL_ERROR, MODULE, name);
            g_run.result = false;
        } else {
            std::string shown = name;
            if (g_run.log_is_last) {
                std::string dir;
                split_path(name, dir, shown);
            }
            pl_report(MSG_COMPILING, PL_INFO, MODULE, shown);
            DdbObject *root = nullptr;
            bool parsed = kvltoddb(f, g_run.vector, root);
            // The scanner takes a read error for the end of the file; a
            // design cut short there must not pass.
            if (std::ferror(f)) {
                pl_report(MSG_CANNOT_READ_SOURCE, PL_ERROR, MODULE, name);
                parsed = false;
            }
            if (parsed)
                g_run.root = root;
            else
                g_run.result = false;
            std::fclose(f);
        }
        if (i + 1 < g_run.files.size())
            print_summary();
    }
    if (!g_run.result)
        g_run.root = nullptr;
    if (g_run.result)
        run_phase_chain();
    print_summary();
}

// Lists and writes the design after a successful run.
void write_outputs()
{
    if (!g_run.result || g_run.root == nullptr)
        return;
    if (g_run.list_tree)
        print_parse_tree(g_run.root, g_run.vector);
    if (g_run.write_ddb) {
        std::string name = add_default_ext(g_run.ddb_name, "ddb");
        if (is_input_file(name)) {
            pl_report(MSG_OUTPUT_IS_INPUT, PL_ERROR, MODULE, name);
            g_run.result = false;
        } else if (ddbUnload(name.c_str(), 1) < 0) {
            pl_report(MSG_CANNOT_WRITE_DDB, PL_ERROR, MODULE, name);
            g_run.result = false;
        }
    }
}

// The simulation program: a run by hand always writes it, a forked run only
// for a design with a SIMULATION section. Its outcome leaves the status.
void write_simulation()
{
    if (!g_run.result || !g_run.simulation || g_run.root == nullptr)
        return;
    // A simulation file that could not be written fails the run: the flow
    // would otherwise go on to simulate a stale program.
    if (ddb_to_sim(g_run.root, g_run.files.front(), g_run.forked ? 0 : 1) != 0)
        g_run.result = false;
}

void close_run()
{
    if (g_run.vector != 0) {
        close_msgdb();
        close_msgchannel(g_run.vector);
        if (g_run.cfg_slot >= 0)
            cfg_close(g_run.cfg_slot);
        pl_set_channel(0);
    }
    // The design is not needed past this point; releasing it lets the leak
    // checker of a sanitizer build see a clean exit.
    ddbReleaseStore();
}

int on_user_break()
{
    std::fflush(stdout);
    std::printf("ERROR E%d-%s:  Process aborted by user interrupt.\n", 4454, MODULE);
    std::fflush(stdout);
    std::_Exit(1);
}

// Runs on the signal: only async-signal-safe calls.
void on_internal_exception()
{
    static const char text[] = "ERROR E4455-BRISEL:  Process aborted -- internal exception occurred.\n";
    ssize_t written = write(STDOUT_FILENO, text, sizeof text - 1);
    (void)written;
    _exit(1);
}

// The reporter's fatal end (too many errors, a fatal report): the design
// is released first; the reporter then ends the run with status 1.
void on_reporter_fatal(const char *)
{
    std::fflush(stdout);
    ddbReleaseStore();
}

} // namespace

int main(int argc, char **argv)
{
    push_break_handler(on_user_break);
    set_fatal_handler(on_internal_exception);
    pl_set_fatal_hook(on_reporter_fatal);
    if (parse_options(argc, argv))
        compile_files();
    else
        g_run.result = false;
    write_outputs();
    if (g_run.log_is_last)
        close_msgchannel(CH_LOG);
    write_simulation();
    std::fflush(stdout);
    close_run();
    std::fflush(stdout);
    exit_status(g_run.result ? 0 : 1);
}
