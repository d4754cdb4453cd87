// brisel.cpp: the KVL compiler's run (brisel_main; main.cpp starts it).
//
// brisel takes its options, runs its own start-up (message channels,
// configuration file, message database, JK product-term limit, parts
// database), parses every KVL source named on the command line into the one
// design database of the process, runs the phase chain once over it and
// writes the design database as a DDB file. Debug switches stop the chain
// after any phase, switch the DDB file off or list the parse tree.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/ddb_to_sim.h"
#include "ddb/ddbfile.h"
#include "ddb/reporter.h"
#include "kvlc/brisel.h"
#include "kvlc/cnvsem.h"
#include "kvlc/cnvsmsem.h"
#include "kvlc/convert.h"
#include "kvlc/front/frontrun.h"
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
inline constexpr MsgDef MSG_CANNOT_WRITE_LOG{-4443, "s"};
inline constexpr MsgDef MSG_OUTPUT_NAME_IS_OPTION{-4445, "s"};
inline constexpr MsgDef MSG_PART_NAME_IS_OPTION{-4446, "s"};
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
    // -o or -p followed by an option word instead of its name: the run is
    // refused once the channels are open, with the message and that word.
    char bad_letter = 0;
    std::string bad_word;
    std::string error_log;
    std::string log_path;
    std::string part; // -p: the part to compile for instead of the CHIP line's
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

const char *const general_usage[] = {
    "\nusage: brisel [-d] [-e <error file>] [-f] [-i] ",
    "[-o <output file>] [-p <part>] [-s] [-u]\n",
    "<file1> [<file2> ...]\n",
    "\n",
    "where:\n",
    "        -d   ==> disallow equation inversion (DeMorgan)\n",
    "        -e   ==> generate error log to <error file>\n",
    "        -f   ==> main program has been forked\n",
    "                 (don't display copyright banner)\n",
    "        -i   ==> skip device specific conversion (independence)\n",
    "        -o   ==> primary output to named file\n",
    "        -p   ==> compile for <part>, not the CHIP line's device\n",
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
bool debug_switch(BriselRun &run, int16_t number, char last)
{
    if (number >= 505 && number <= 512)
        run.run_all = false;
    if (number >= 506 && number <= 511)
        run.requested[number - 506] = true;
    switch (number) {
    case 0:
        print_debug_usage();
        return false;
    case 501:
        run.log_is_last = true;
        break;
    case 503:
        run.write_ddb = false;
        break;
    case 504:
        run.list_tree = true;
        break;
    case 512:
        run.simulation = true;
        break;
    default:
        if (number < 505 || number > 511)
            std::printf("bad debug switch -%c --ignored\n", last);
        break;
    }
    return true;
}

// The file word after -e or -o, the part after -p. A word that begins with
// "-" is not taken: it is parsed as an option word itself, and `bad` is
// set. Only -e goes on without its word, and says so here; the run refuses
// a bad -o or -p later, with its message. Gives false when none follows.
bool file_argument(int argc, char **argv, int &next, char letter, std::string &out, bool &bad)
{
    if (next >= argc) {
        if (letter == 'p')
            std::printf("part name missing\n");
        else
            std::printf("%s file name missing\n", letter == 'e' ? "error" : "output");
        return false;
    }
    if (argv[next][0] == '-') {
        if (letter == 'e')
            std::printf("illegal file name \"%s\"-- -e ignored\n", argv[next]);
        bad = true;
        return true;
    }
    out = argv[next++];
    return true;
}

// Notes a bad -o or -p: the first one is reported.
void note_bad_name(BriselRun &run, char letter, const char *word)
{
    if (run.bad_letter == 0) {
        run.bad_letter = letter;
        run.bad_word = word;
    }
}

// Refuses a run whose -o or -p took no name, on the run's channels.
bool refuse_bad_name(const BriselRun &run)
{
    if (run.bad_letter == 0)
        return false;
    pl_set_channel(run.vector);
    if (run.bad_letter == 'o')
        pl_report(MSG_OUTPUT_NAME_IS_OPTION, PL_ERROR, MODULE, run.bad_word);
    else
        pl_report(MSG_PART_NAME_IS_OPTION, PL_ERROR, MODULE, run.bad_word);
    return true;
}

// One option word, letter by letter. `next` is the index of the word after
// it and moves past a consumed file word.
bool option_word(BriselRun &run, int argc, char **argv, int &next)
{
    const char *word = argv[next - 1];
    for (int pos = 1; word[pos] != '\0'; ++pos) {
        char c = word[pos];
        bool bad = false;
        switch (c) {
        case 'd':
            run.demorgan = false;
            break;
        case 'e':
            if (!file_argument(argc, argv, next, 'e', run.error_log, bad))
                return false;
            break;
        case 'f':
            break;
        case 'i':
            run.skip_convert = true;
            break;
        case 'o':
            run.ddb_name_given = true;
            if (!file_argument(argc, argv, next, 'o', run.ddb_name, bad))
                return false;
            // A DDB written under another name than the one asked for would
            // leave the next program a stale design: the run fails instead.
            if (bad)
                note_bad_name(run, 'o', argv[next]);
            break;
        case 'p':
            if (!file_argument(argc, argv, next, 'p', run.part, bad))
                return false;
            // A design compiled for another part than the one asked for
            // must not pass.
            if (bad)
                note_bad_name(run, 'p', argv[next]);
            break;
        case 's':
            run.simulation = true;
            break;
        case 'u':
            run.user_minimized = true;
            break;
        case 'z': {
            int16_t number = read_switch_number(word, pos);
            if (!debug_switch(run, number, word[pos]))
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
void apply_chain_rule(BriselRun &run)
{
    bool *r = run.requested;
    bool all = run.run_all;
    if (run.simulation || all)
        r[PH_NREXP] = true;
    for (int p = PH_NREXP; p > PH_CNVSMSEM; --p) {
        if (r[p] || all)
            r[p - 1] = true;
    }
}

// brisel's own start-up: channels, configuration, message database, JK
// product-term limit and parts database.
bool brisel_startup(BriselRun &run, const std::string *first_file, const std::string &log_path,
                    const std::string &error_log)
{
    if (first_file == nullptr) {
        std::printf("filename missing\n");
        print_general_usage();
        return false;
    }
    StartupResult start = front_startup(MODULE, log_path, error_log, false);
    // Without an output channel nothing is closed at the end.
    run.vector = start.code == STARTUP_NO_OUTPUT ? 0 : start.vector;
    run.cfg_slot = start.slot;
    run.jk_limit = start.jk_limit;
    return start.code == STARTUP_OK;
}

// Options, banner, file list, start-up and the chain rule. True when the
// run may go on.
bool parse_options(BriselRun &run, int argc, char **argv)
{
    run.forked = is_forked(argc, argv);
    if (!run.forked) {
        std::printf("brisel Release [%s] SID [%s]\n", "2.0", "2.70");
        std::printf("%s\n", "Varnex KVL compiler for programmable logic devices");
    }
    int next = 1;
    while (next < argc && argv[next][0] == '-') {
        ++next;
        if (!option_word(run, argc, argv, next))
            return false;
    }
    if (argc < 2) {
        print_general_usage();
        return false;
    }
    for (int i = next; i < argc; ++i)
        run.files.emplace_back(argv[i]);
    if (run.files.empty()) {
        print_general_usage();
        return false;
    }
    if (run.log_is_last) {
        run.log_path = run.files.back();
        run.files.pop_back();
    }
    // Without -o the DDB file is the first source with the extension ddb:
    // a source with dots of its own ("my.top.kvl") gives my.top.ddb, never
    // a file named my.top.
    if (!run.ddb_name_given && !run.files.empty())
        run.ddb_name = set_ext(run.files.front(), "ddb");
    // No output may be written over a source: each one is compared with the
    // sources by the file it is, not by its name.
    for (const std::string &word : run.files)
        note_input_file(source_name(word));
    const std::string *first = run.files.empty() ? nullptr : &run.files.front();
    bool ok = brisel_startup(run, first, run.log_path, run.error_log) && !refuse_bad_name(run);
    apply_chain_rule(run);
    return ok;
}

// ---- the phase chain ----------------------------------------------------

bool run_cnvsmsem(BriselRun &run)
{
    return cnvsmsem(run.root);
}

bool run_kvlsem(BriselRun &run)
{
    return kvlsem(run.root);
}

bool run_fsm_to_eqn(BriselRun &run)
{
    return fsm_to_eqn(run.root);
}

// Pins to netlists, then the default control signals.
bool run_cnvsem(BriselRun &run)
{
    return cnvsem(run.root) && cnvsem_defaults(run.root);
}

bool run_convert(BriselRun &run)
{
    int status = convert(run.vector);
    if (status < 0) {
        pl_report_args(status, PL_ERROR, MODULE, {});
        return false;
    }
    pl_report(MSG_CONVERT_DONE, PL_INFO, MODULE);
    return true;
}

bool run_nrmexp(BriselRun &run)
{
    bool ok = reduce_two_level(
        run.root, {.demorgan = run.demorgan, .limit = run.jk_limit, .user_minimized = run.user_minimized},
        MODULE);
    if (ok && !run.user_minimized)
        pl_report(MSG_REDUCE_DONE, PL_INFO, MODULE);
    return ok;
}

// One phase of the chain. A phase whose module is not part of this build
// has no runner; its place in the chain is kept.
struct PhaseEntry {
    Phase phase;
    bool (*runner)(BriselRun &);
    bool after_failure; // runs when the phase before it ran and failed
};

const PhaseEntry phase_chain[] = {
    {PH_CNVSMSEM, run_cnvsmsem, false},     {PH_KVLSEM, run_kvlsem, true},
    {PH_FSM_TO_EQN, run_fsm_to_eqn, false}, {PH_CNVSEM, run_cnvsem, false},
    {PH_CONVERT, run_convert, false},       {PH_NREXP, run_nrmexp, false},
};

// Runs the requested phases over the whole design once.
void run_phase_chain(BriselRun &run)
{
    bool previous_ran = false;
    for (const PhaseEntry &entry : phase_chain) {
        if (entry.phase == PH_CONVERT && run.skip_convert) {
            pl_report(MSG_CONVERT_SKIPPED, PL_INFO, MODULE);
            previous_ran = false;
            continue;
        }
        bool may_run = run.result || (entry.after_failure && previous_ran);
        previous_ran = false;
        if (!run.requested[entry.phase] || !may_run || run.root == nullptr)
            continue;
        previous_ran = true;
        if (entry.runner != nullptr && !entry.runner(run))
            run.result = false;
    }
}

void print_summary(BriselRun &run)
{
    if (run.result && run.forked)
        return;
    pl_report(MSG_SUMMARY, PL_INFO, MODULE, std::to_string(pl_warning_count()),
              std::to_string(pl_error_count()));
}

// Parses every file into the one design, then runs the phase chain once, so
// that every object of the design goes through each phase exactly once.
void compile_files(BriselRun &run)
{
    pl_set_channel(run.vector);
    for (std::size_t i = 0; i < run.files.size(); ++i) {
        std::string name = source_name(run.files[i]);
        std::FILE *f = std::fopen(name.c_str(), "r");
        if (f == nullptr) {
            pl_report(MSG_CANNOT_OPEN_SOURCE, PL_ERROR, MODULE, name);
            run.result = false;
        } else {
            std::string shown = name;
            if (run.log_is_last) {
                std::string dir;
                split_path(name, dir, shown);
            }
            pl_report(MSG_COMPILING, PL_INFO, MODULE, shown);
            DdbObject *root = nullptr;
            bool parsed = kvltoddb(f, run.vector, root);
            // The scanner takes a read error for the end of the file; a
            // design cut short there must not pass.
            if (std::ferror(f)) {
                pl_report(MSG_CANNOT_READ_SOURCE, PL_ERROR, MODULE, name);
                parsed = false;
            }
            if (parsed)
                run.root = root;
            else
                run.result = false;
            std::fclose(f);
        }
        if (i + 1 < run.files.size())
            print_summary(run);
    }
    if (!run.result)
        run.root = nullptr;
    // -p: the design is compiled for that part, as if its CHIP line named
    // it (every design has the part object that its CHIP line made).
    if (run.result && !run.part.empty())
        if (DdbObject *part = ddbGetObj("@NPART"))
            ddbSetPartSpec(part, run.part);
    if (run.result)
        run_phase_chain(run);
    print_summary(run);
}

// Lists and writes the design after a successful run.
void write_outputs(BriselRun &run)
{
    if (!run.result || run.root == nullptr)
        return;
    if (run.list_tree)
        print_parse_tree(run.root, run.vector);
    if (run.write_ddb) {
        std::string name = add_default_ext(run.ddb_name, "ddb");
        if (is_input_file(name)) {
            pl_report(MSG_OUTPUT_IS_INPUT, PL_ERROR, MODULE, name);
            run.result = false;
        } else if (ddbUnload(name.c_str(), 1) < 0) {
            pl_report(MSG_CANNOT_WRITE_DDB, PL_ERROR, MODULE, name);
            run.result = false;
        }
    }
}

// The simulation program: a run by hand always writes it, a forked run only
// for a design with a SIMULATION section. Its outcome leaves the status.
void write_simulation(BriselRun &run)
{
    if (!run.result || !run.simulation || run.root == nullptr)
        return;
    // A simulation file that could not be written fails the run: the flow
    // would otherwise go on to simulate a stale program.
    if (ddb_to_sim(run.root, run.files.front(), run.forked ? SIM_IF_SECTION : SIM_ALWAYS) != 0)
        run.result = false;
}

// Closes a log channel. A log that could not be written completely (a full
// disk) is reported on the screen and fails the run.
void close_log(BriselRun &run, SteeringVector channel, const std::string &path)
{
    close_msgchannel(channel);
    if (msg_status() >= 0)
        return;
    pl_set_channel(CH_SCREEN);
    pl_report(MSG_CANNOT_WRITE_LOG, PL_ERROR, MODULE, path);
    pl_set_channel(run.vector & static_cast<SteeringVector>(~channel));
    run.result = false;
}

void close_run(BriselRun &run)
{
    if (run.vector & CH_ERRLOG)
        close_log(run, CH_ERRLOG, add_default_ext(run.error_log, "err"));
    front_close_run(run.vector, run.cfg_slot);
}

} // namespace

void kvlc_reset_run()
{
    front_reset_run();
    ddb_to_sim_reset();
    convert_reset();
}

int brisel_main(int argc, char **argv)
{
    kvlc_reset_run();
    BriselRun run;
    push_abort_lines(MODULE);
    pl_set_fatal_hook(front_on_fatal);
    if (parse_options(run, argc, argv))
        compile_files(run);
    else
        run.result = false;
    write_outputs(run);
    if (run.log_is_last)
        close_log(run, CH_LOG, run.log_path);
    write_simulation(run);
    std::fflush(stdout);
    close_run(run);
    std::fflush(stdout);
    pop_break_handler();
    return run.result ? 0 : 1;
}
