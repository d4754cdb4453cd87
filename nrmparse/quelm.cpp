// quelm.cpp: the NRM parser program.
//
// quelm takes its options, runs its own start-up (message channels,
// configuration file, message database, JK product-term limit, parts
// database), parses each NRM file named on the command line into the one
// design database of the process, expands the macro calls of each file and
// writes the expanded design (.sdf), then runs the semantic phases and the
// two-level reduction on the whole design, and writes the design database
// as a DDB file and, on request, listings, the design as NRM text and a
// pin-assignment file. Debug switches stop the chain after any phase.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/ddbfile.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "kvlc/front/frontrun.h"
#include "kvlc/parsetree.h"
#include "kvlc/reduce.h"
#include "nrmparse/ddb_to_nrm.h"
#include "nrmparse/nrmsem.h"
#include "nrmparse/nrmtoddb.h"
#include "nrmparse/pinfile.h"
#include "nrmparse/resolver.h"
#include "platform/files.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/searchpath.h"
#include "support/startup.h"
#include "support/textmark.h"

namespace {

inline constexpr const char *MODULE = "QUELM";

inline constexpr MsgDef MSG_CANNOT_READ_SOURCE{-4335, "s"};
inline constexpr MsgDef MSG_CANNOT_WRITE_DDB{-4441, "s"};
inline constexpr MsgDef MSG_OUTPUT_IS_INPUT{-4442, "s"};
inline constexpr MsgDef MSG_CANNOT_OPEN_SOURCE{-4450, "s"};
inline constexpr MsgDef MSG_PHASES_DONE{4451, ""};
inline constexpr MsgDef MSG_PHASES_FAILED{-4451, "s"};
inline constexpr MsgDef MSG_REDUCE_DONE{4452, ""};
inline constexpr MsgDef MSG_REDUCE_FAILED{-4452, "s"};
inline constexpr MsgDef MSG_PARSING{4453, "s"};
inline constexpr MsgDef MSG_NO_SDF{4455, "s"};
inline constexpr MsgDef MSG_SDF_NOT_OURS{-4444, "s"};

// Everything the driver holds for one run (QuelmOptions and the rest).
struct QuelmRun {
    bool write_ddb = true;
    bool list_tree = false;
    bool node_counts = false;
    bool db_size = false;
    bool eq_stats = false;
    bool show_nrm = false;
    bool run_cnvsem = false;
    bool run_nrmsem = false;
    bool run_nrmexp = false;
    bool stopped = false; // a stop switch (-z401, -z419, -z402, -z403) appeared
    bool emulation = true;
    bool demorgan = true;
    bool compress = true;
    bool notes = true;
    bool pterm_counts = false;
    bool substitute_only = false;
    bool load_ddb = false;
    bool log_is_last = false;
    int16_t jk_limit = 1000;
    const char *library = nullptr;
    const char *prefix = nullptr;
    const char *ddb2 = nullptr;
    const char *pin_file = nullptr;
    const char *turbo = nullptr;
    std::string error_log;
    bool has_error_log = false;
    std::string log_path;
    std::vector<std::string> files;
    bool forked = false;
    SteeringVector vector = 0;
    int cfg_slot = -1;
    DdbObject *root = nullptr;
    bool multilevel = false;
    bool result = true;
};


const char *const general_usage[] = {
    "\nusage: quelm [-b] [-d] [-e <error file>] [-f] [-s <value>] \n",
    "                [-t] [-v] <file1> [<file2> ...]\n",
    "\n",
    "where:\n",
    "        -b   ==> disable compression of primitives\n",
    "        -d   ==> disable inverting (DeMorganizing) equations\n",
    "        -e   ==> generate error log to <error file>\n",
    "        -f   ==> main program has been forked\n",
    "                 (don't complain about unrecognized switches)\n",
    "        -s   ==> set TURBO default to given value\n",
    "        -t   ==> terse -- supress macro expansion documentation\n",
    "        -v   ==> disable inverting (Demorganizing) equations\n",
    "\n",
};

const char *const debug_usage[] = {
    "\n",
    "quelm [-z0]   [-z401] [-z402] [-z403] [-z404] [-z405] [-z406]\n",
    "       [-z407] [-z408] [-z409] [-z410] [-z411] [-z412 <file>]\n",
    "       [-z413 <library>] [-z414 <pin list>] [-z415 <prefix>]\n",
    "       [-z416] [-z417] [-z418] [419] <file1> [<file2> ...]\n",
    "\n",
    "where:\n",
    "    -z0   ==> display this message\n",
    "    -z401 ==> stop after nrmtoddb (syntax)\n",
    "    -z402 ==> stop after nrmsem (semantics)\n",
    "    -z403 ==> stop after nrmexp (two level logic reduction)\n",
    "    -z404 ==> show ddb in nrm format\n",
    "    -z405 ==> turn off ddb unload -- parser output\n",
    "    -z406 ==> list database parse tree\n",
    "    -z407 ==> show database node counts\n",
    "    -z408 ==> show database size\n",
    "    -z409 ==> show equation node statistics\n",
    "    -z410 ==> turn off J-K, S-R flip-flop emulation\n",
    "    -z411 ==> last file name is output log file\n",
    "    -z412 ==> unload ddb to named file\n",
    "    -z413 ==> include named file in macro library list\n",
    "    -z414 ==> generate pin assignments to named file\n",
    "    -z415 ==> prefix all node names with the given string\n",
    "    -z416 ==> show estimated pterm counts for equations\n",
    "    -z417 ==> substitute but don't expand equations\n",
    "    -z418 ==> load ddb from named file\n",
    "    -z419 ==> stop after cnvsem (semantics conversion)\n",
    "\n",
};

void print_lines(const char *const *lines, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        std::fputs(lines[i], stdout);
}

void print_general_usage()
{
    print_lines(general_usage, std::size(general_usage));
}

// A run is forked when any word after the program name that begins with
// "-" holds the letter "f".
bool is_forked(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] == '-' && std::strchr(argv[i], 'f'))
            return true;
    return false;
}

// The digits after the "z" at `pos`; `pos` is left on the last digit.
long read_switch_number(const char *word, int &pos)
{
    long value = 0;
    while (word[pos + 1] >= '0' && word[pos + 1] <= '9') {
        ++pos;
        if (value < 100000)
            value = value * 10 + (word[pos] - '0');
    }
    return value;
}

// The word after a letter that takes one, or null (with `missing` printed)
// when there is none.
const char *value_word(int argc, char **argv, int &next, const char *missing)
{
    if (next >= argc) {
        std::printf("%s", missing);
        return nullptr;
    }
    return argv[next++];
}

enum SwitchResult { SW_GO_ON, SW_WORD_TAKEN, SW_FAIL };

// One debug switch -zN: the flag it sets (to `on`), or the run field that
// takes the next word (with the text printed when there is none). A stop
// switch ends the chain after its phase (none for -z401: after the syntax).
struct DebugSwitch {
    long number;
    bool QuelmRun::*flag = nullptr;
    bool on = true;
    bool stop = false;
    const char *QuelmRun::*word = nullptr;
    const char *missing = "";
};
const DebugSwitch debug_switches[] = {
    {.number = 401, .stop = true},
    {.number = 402, .flag = &QuelmRun::run_nrmsem, .stop = true},
    {.number = 403, .flag = &QuelmRun::run_nrmexp, .stop = true},
    {.number = 419, .flag = &QuelmRun::run_cnvsem, .stop = true},
    {.number = 404, .flag = &QuelmRun::show_nrm},
    {.number = 405, .flag = &QuelmRun::write_ddb, .on = false},
    {.number = 406, .flag = &QuelmRun::list_tree},
    {.number = 407, .flag = &QuelmRun::node_counts},
    {.number = 408, .flag = &QuelmRun::db_size},
    {.number = 409, .flag = &QuelmRun::eq_stats},
    {.number = 410, .flag = &QuelmRun::emulation, .on = false},
    {.number = 411, .flag = &QuelmRun::log_is_last},
    {.number = 412, .word = &QuelmRun::ddb2, .missing = "ddb file name missing after -z412\n"},
    {.number = 413, .word = &QuelmRun::library, .missing = "macro library name missing after -z413\n"},
    {.number = 414, .word = &QuelmRun::pin_file, .missing = "pin assignment file name missing after -z414\n"},
    {.number = 415, .word = &QuelmRun::prefix, .missing = "prefix missing after -z415\n"},
    {.number = 416, .flag = &QuelmRun::pterm_counts},
    {.number = 417, .flag = &QuelmRun::substitute_only},
    {.number = 418, .flag = &QuelmRun::load_ddb},
};

// The debug switch -zN; the switches that take the next word consume it.
SwitchResult debug_switch(QuelmRun &r, long number, char last, int argc, char **argv, int &next)
{
    if (number == 0) {
        print_lines(debug_usage, std::size(debug_usage));
        return SW_FAIL;
    }
    for (const DebugSwitch &sw : debug_switches) {
        if (sw.number != number)
            continue;
        r.stopped = r.stopped || sw.stop;
        if (sw.flag)
            r.*sw.flag = sw.on;
        if (!sw.word)
            return SW_GO_ON;
        r.*sw.word = value_word(argc, argv, next, sw.missing);
        return r.*sw.word ? SW_WORD_TAKEN : SW_FAIL;
    }
    if (!r.forked)
        std::printf("unrecognized debug switch -%c --ignored\n", last);
    return SW_GO_ON;
}

// The option letters that only set a flag of the run ('f' sets none: the
// forked test has read it already).
struct OptionLetter {
    char letter;
    bool QuelmRun::*flag;
    bool on;
};
const OptionLetter option_letters[] = {
    {'b', &QuelmRun::compress, false},
    {'d', &QuelmRun::demorgan, false},
    {'v', &QuelmRun::demorgan, false},
    {'f', nullptr, false},
    {'t', &QuelmRun::notes, false},
};

// Sets the flag of a flag letter; false for a letter that is not one.
bool flag_letter(QuelmRun &r, char letter)
{
    for (const OptionLetter &l : option_letters) {
        if (l.letter != letter)
            continue;
        if (l.flag)
            r.*l.flag = l.on;
        return true;
    }
    return false;
}

// One option word, letter by letter; `next` is the index of the word after
// it and moves past a word that a letter takes.
bool option_word(QuelmRun &r, int argc, char **argv, int &next)
{
    const char *word = argv[next - 1];
    for (int pos = 1; word[pos] != '\0'; ++pos) {
        if (flag_letter(r, word[pos]))
            continue;
        switch (word[pos]) {
        case 'e':
            if (next >= argc) {
                std::printf("error file name missing\n");
                return false;
            }
            if (argv[next][0] == '-') {
                std::printf("illegal file name \"%s\"-- -e ignored\n", argv[next]);
                return true; // that word is read as an option word next
            }
            r.error_log = argv[next++];
            r.has_error_log = true;
            return true;
        case 's':
            return (r.turbo = value_word(argc, argv, next, "TURBO value missing\n")) != nullptr;
        case 'z': {
            long number = read_switch_number(word, pos);
            SwitchResult sw = debug_switch(r, number, word[pos], argc, argv, next);
            if (sw == SW_FAIL)
                return false;
            if (sw == SW_WORD_TAKEN)
                return true;
            break;
        }
        default:
            if (!r.forked)
                std::printf("unrecognized command switch -%c -- ignored\n", word[pos]);
            break;
        }
    }
    return true;
}

// The chain rule: a phase asked for runs with every phase before it.
void apply_chain_rule(QuelmRun &r)
{
    if (!r.stopped)
        r.run_nrmexp = true;
    if (r.run_nrmexp)
        r.run_nrmsem = true;
    if (r.run_nrmsem)
        r.run_cnvsem = true;
}

bool quelm_startup(QuelmRun &r, const std::string *first_file)
{
    if (!first_file) {
        std::printf("filename missing\n");
        print_general_usage();
        return false;
    }
    StartupResult start =
        front_startup(MODULE, r.log_path, r.has_error_log ? r.error_log : std::string(), true);
    r.vector = start.code == STARTUP_NO_OUTPUT ? 0 : start.vector;
    r.cfg_slot = start.slot;
    r.jk_limit = start.jk_limit;
    if (start.code == STARTUP_OK)
        pl_set_channel(r.vector);
    return start.code == STARTUP_OK;
}

// The input name of a file word: the word itself when it has an extension,
// else the word with ".nr0".
std::string input_name(const std::string &word)
{
    return find_ext(word) != std::string::npos ? word : word + ".nr0";
}

bool quelm_options(QuelmRun &r, int argc, char **argv)
{
    r.forked = is_forked(argc, argv);
    if (!r.forked) {
        std::printf("NRM Parser  Release [%s] SID [%s]\n", "2.0", "2.70");
        std::printf("%s\n", "Varnex NRM design-file parser for programmable logic devices");
    }
    int next = 1;
    while (next < argc && argv[next][0] == '-') {
        ++next;
        if (!option_word(r, argc, argv, next))
            return false;
    }
    if (!r.forked && argc < 2) {
        print_general_usage();
        return false;
    }
    for (int i = next; i < argc; ++i)
        r.files.emplace_back(argv[i]);
    if (r.log_is_last && !r.files.empty()) {
        r.log_path = r.files.back();
        r.files.pop_back();
    }
    apply_chain_rule(r);
    // No output may be written over an input of the run.
    for (const std::string &word : r.files)
        note_input_file(r.load_ddb ? word : input_name(word));
    return quelm_startup(r, r.files.empty() ? nullptr : &r.files.front());
}

// ---- the phases --------------------------------------------------------

// Writes the expanded design of a file in place of its .sdf file, closed by
// quelm's mark. A file that cannot be written is a warning: the design goes
// on, and an earlier expanded design goes, so that it is not taken for this
// one. A file of the designer's own under that name is kept, and fails the
// design file.
bool write_expanded_design(const QuelmRun &r, const std::string &input)
{
    std::string name = set_ext(input, "sdf");
    if (!is_input_file(name) && !may_write_design_text(name)) {
        pl_report(MSG_SDF_NOT_OURS, PL_ERROR, MODULE, name);
        return false;
    }
    ReplaceFile out(name);
    if (out.stream() && attach_msgchannel(CH_AUX2, out.stream())) {
        ddb_to_nrm(r.root, CH_AUX2);
        fmsg_text(CH_AUX2, QUELM_SDF_TRAILER);
        detach_msgchannel(CH_AUX2);
        if (out.commit() == 0)
            return true;
    }
    pl_report(MSG_NO_SDF, PL_WARNING, MODULE, name);
    if (!is_input_file(name) && design_text_owner(name) == TextOwner::system)
        unlink(name.c_str());
    return true;
}

std::string error_count_text()
{
    return std::to_string(pl_error_count());
}

// Parses one file, expands its macro calls and writes its expanded design.
bool process_file(QuelmRun &r, const std::string &word)
{
    std::string name = input_name(word);
    std::FILE *f = std::fopen(name.c_str(), "r");
    if (!f) {
        pl_report(MSG_CANNOT_OPEN_SOURCE, PL_ERROR, MODULE, name);
        return false;
    }
    std::string shown = name;
    if (r.log_is_last) {
        std::string dir;
        split_path(name, dir, shown);
    }
    pl_report(MSG_PARSING, PL_INFO, MODULE, shown);
    bool macros = false, multilevel = false;
    DdbObject *root = nullptr;
    bool ok = nrmtoddb(f, r.vector, root, multilevel, r.prefix, r.turbo, macros);
    // The scanner takes a read error for the end of the file; a design cut
    // short there must not pass.
    if (std::ferror(f)) {
        pl_report(MSG_CANNOT_READ_SOURCE, PL_ERROR, MODULE, name);
        ok = false;
    }
    std::fclose(f);
    r.root = root;
    if (ok && macros) {
        ok = RESOLVER(root, r.vector, r.notes, r.library, r.cfg_slot, multilevel);
        if (ok)
            ok = write_expanded_design(r, name);
    }
    // Any file's parenthesised sums make the reduction expand: the design
    // of all files is reduced once.
    r.multilevel = r.multilevel || multilevel;
    pl_set_instance_prefix(nullptr);
    if (!ok) {
        r.root = nullptr;
        pl_report(MSG_PHASES_FAILED, PL_ERROR, MODULE, error_count_text());
    }
    return ok;
}

void run_semantics(QuelmRun &r)
{
    if (!r.result || !r.run_cnvsem)
        return;
    bool ok = nrm_cnvsem(r.root);
    if (r.run_nrmsem) {
        ok = nrmsem(r.root, r.compress) && ok;
        if (ok && r.emulation)
            emulate_jk_sr(r.root);
        if (ok)
            pl_report(MSG_PHASES_DONE, PL_INFO, MODULE);
        else
            pl_report(MSG_PHASES_FAILED, PL_ERROR, MODULE, error_count_text());
    }
    r.result = ok;
}

void run_reduction(QuelmRun &r)
{
    if (!r.result || !r.run_nrmexp)
        return;
    ReduceOptions options{.expand = r.multilevel,
                          .verbose = r.pterm_counts,
                          .demorgan = r.demorgan,
                          .limit = r.jk_limit,
                          .user_minimized = r.substitute_only};
    bool ok = reduce_two_level(r.root, options, "NRMEXP");
    if (ok)
        pl_report(MSG_REDUCE_DONE, PL_INFO, MODULE);
    else
        pl_report(MSG_REDUCE_FAILED, PL_ERROR, MODULE, error_count_text());
    r.result = ok;
}

// Parses every file into the one design, then runs the phases once. Once a
// file fails, later files are still parsed, but no phase runs.
void process_files(QuelmRun &r)
{
    for (const std::string &word : r.files)
        if (!process_file(r, word))
            r.result = false;
    run_semantics(r);
    run_reduction(r);
}

// -z418: the first file word is a DDB file to load instead of parsing.
void load_design(QuelmRun &r)
{
    r.root = nullptr;
    if (ddbLoad(r.files.front().c_str()) == 0)
        r.root = ddbGetObj("@NROOT");
    r.result = r.root != nullptr;
}

// The pin-assignment file, through a temporary file renamed over it.
void write_pin_file(QuelmRun &r)
{
    ReplaceFile out(r.pin_file);
    if (out.stream() && attach_msgchannel(CH_AUX2, out.stream())) {
        write_pin_assignments(r.root, CH_AUX2, false);
        detach_msgchannel(CH_AUX2);
        if (out.commit() == 0)
            return;
    }
    std::printf("Unable to open pin assignment file %s\n", r.pin_file);
    r.result = false;
}

void write_ddb_file(QuelmRun &r)
{
    std::string name = set_ext(r.files.front(), "ddb");
    if (is_input_file(name)) {
        // Only -z418 loads a DDB file: it holds the design as it stands.
        if (r.load_ddb)
            return;
        pl_report(MSG_OUTPUT_IS_INPUT, PL_ERROR, MODULE, name);
        r.result = false;
    } else if (ddbUnload(name.c_str(), 1) < 0) {
        pl_report(MSG_CANNOT_WRITE_DDB, PL_ERROR, MODULE, name);
        r.result = false;
    }
}

void write_outputs(QuelmRun &r)
{
    if (!r.result || !r.root)
        return;
    if (r.list_tree)
        print_parse_tree(r.root, r.vector);
    if (r.db_size) {
        fmsg(r.vector, "final size = %s bytes\n", std::to_string(ddbMemInUse()));
        fmsg(r.vector, "max size = %s bytes\n", std::to_string(ddbMemPeak()));
    }
    if (r.node_counts)
        print_node_counts(r.vector);
    if (r.eq_stats)
        equation_statistics(r.vector);
    if (r.show_nrm)
        ddb_to_nrm(r.root, r.vector);
    if (r.pin_file)
        write_pin_file(r);
    if (r.write_ddb)
        write_ddb_file(r);
    if (r.ddb2 && !is_input_file(r.ddb2)) {
        ddbUnload(r.ddb2, 1);
        if (r.db_size)
            fmsg(r.vector, "%s bytes left over after unloading ddb\n", std::to_string(ddbMemInUse()));
    }
}

// A log that could not be written whole fails the run: what it lacks would
// be taken for a clean compile.
void close_run(QuelmRun &r)
{
    bool opened = r.vector != 0;
    for (SteeringVector log : {CH_ERRLOG, CH_LOG}) {
        if (!(r.vector & log))
            continue;
        close_msgchannel(log);
        if (msg_status() < 0) {
            std::printf("cannot write %s\n", log == CH_LOG ? r.log_path.c_str() : r.error_log.c_str());
            r.result = false;
        }
        r.vector &= static_cast<SteeringVector>(~log);
    }
    front_close_run(opened ? CH_SCREEN : 0, r.cfg_slot);
}

} // namespace

int main(int argc, char **argv)
{
    QuelmRun run;
    front_reset_run();
    push_abort_lines(MODULE);
    pl_set_fatal_hook(front_on_fatal);
    if (!quelm_options(run, argc, argv))
        run.result = false;
    else if (run.load_ddb)
        load_design(run);
    else
        process_files(run);
    write_outputs(run);
    std::fflush(stdout);
    close_run(run);
    std::fflush(stdout);
    exit_status(run.result ? 0 : 1);
}
