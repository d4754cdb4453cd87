// ostrin.cpp: the design database viewer.
//
// ostrin loads one DDB file and writes the design in one or more forms: as
// NRM text (the default), as KVL source, as a parse-tree listing, as a
// simulation program, and as a pin-assignment file. The translate flow
// turns an NRM design that quelm compiled into KVL source with it. The
// text forms go to the screen or, with -o, to one output file, which is
// written in place of an older one only once it is complete; no output may
// be written over the DDB file it reads, nor over design text (NRM or KVL
// source) that the system did not write: a designer's own source under the
// output's name is kept.
//
// Its errors after the start-up are texts of the message database
// (data/messages/ddbview.txt), printed as they stand, without a number. The
// option errors come before the start-up has opened the database (the
// error log is one of the options), so they stay fixed texts here.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/ddb_to_kvl.h"
#include "ddb/ddb_to_sim.h"
#include "ddb/ddbfile.h"
#include "ddb/reporter.h"
#include "kvlc/parsetree.h"
#include "nrmparse/ddb_to_nrm.h"
#include "nrmparse/pinfile.h"
#include "platform/files.h"
#include "support/args.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/searchpath.h"
#include "support/startup.h"
#include "support/textmark.h"

namespace {

inline constexpr const char *TOOL = "OSTRIN";

inline constexpr MsgDef MSG_CANNOT_LOAD{-4530, "s"};
inline constexpr MsgDef MSG_NO_ROOT{-4531, "s"};
inline constexpr MsgDef MSG_OUTPUT_IS_INPUT{-4532, "s"};
inline constexpr MsgDef MSG_CANNOT_OPEN{-4533, "s"};
inline constexpr MsgDef MSG_CANNOT_WRITE{-4534, "s"};
inline constexpr MsgDef MSG_NO_PIN_FILE{-4535, "s"};
inline constexpr MsgDef MSG_NOT_OURS{-4536, "s"};

// The forms a run writes, in the order they are written, with the
// extension each gives the output name.
enum Mode { MODE_NRM, MODE_KVL, MODE_SIM, MODE_TREE, MODE_COUNT };
const char *const mode_ext[MODE_COUNT] = {"nrm", "kvl", "sim", "dat"};

struct OstrinRun {
    bool mode[MODE_COUNT] = {};
    bool comment_header = false;
    bool active_high = false;
    bool test_mode = false;
    bool forked = false;
    bool kvl_pin_names = false;
    std::string error_log; // empty: none
    std::string output;    // with its extension; empty: the screen
    std::string pin_file;  // empty: none
    std::string kvl_pin_file; // -j: the pin file, with KVL-legal names
    std::string input;
    SteeringVector vector = 0; // the message vector: the screen and the error log
    int cfg_slot = -1;
    DdbObject *root = nullptr;
    bool result = true;
};

const char *const general_usage[] = {
    "\nusage: ostrin [(-a | -p | -s | -t)] [-c] [-f] [-e <error file>] [-h]\n",
    "               [-o <output file>] [(-l | -j) <pin file>] <input ddb file>\n",
    "\n",
    "where:\n",
    "        -a   ==> view file as NRM (default) (.nrm)\n",
    "        -c   ==> comment out the header (used only with -p)\n",
    "        -e   ==> generate error log to <error file> (.err)\n",
    "        -f   ==> main program has been forked\n",
    "                 (don't display copyright banner)\n",
    "        -h   ==> view file as active high (used only with -p)\n",
    "        -j   ==> write KVL signal name pin list to named file\n",
    "        -l   ==> write pin list to named file\n",
    "        -o   ==> primary output to named file\n",
    "        -p   ==> view file as KVL (.kvl)\n",
    "        -s   ==> view file as simulation (.sim)\n",
    "        -t   ==> view file as generic parse tree (.dat)\n",
    "\n",
};

const char *const debug_usage[] = {
    "\n",
    "ostrin [-z0] [-z1] <file1> [<file2> ...]\n",
    "\n",
    "where:\n",
    "    -z0   ==> display this message\n",
    "    -z1   ==> test mode (don't output release banner)\n",
    "\n",
};

template <size_t N> void print_lines(const char *const (&lines)[N])
{
    for (const char *line : lines)
        std::fputs(line, stdout);
}

// The name itself when it has an extension, else name + "." + extension.
std::string add_default_ext(const std::string &name, const char *ext)
{
    return find_ext(name) != std::string::npos ? name : name + "." + ext;
}

// Every occurrence of a flag option is taken.
bool flag_option(ArgVector av, const char *option)
{
    int index = 0;
    bool found = false;
    while (arg_option(av, index, option))
        found = true;
    return found;
}

// The flag options after -f and -z0, in the order they are taken out of
// the argument vector (which decides what an abbreviation means): a form
// to write, or a flag of the run.
struct FlagOption {
    const char *word;
    int mode; // MODE_COUNT: none
    bool OstrinRun::*flag;
};
const FlagOption flag_options[] = {
    {"-a", MODE_NRM, nullptr},
    {"-p", MODE_KVL, nullptr},
    {"-s", MODE_SIM, nullptr},
    {"-t", MODE_TREE, nullptr},
    {"-c", MODE_COUNT, &OstrinRun::comment_header},
    {"-h", MODE_COUNT, &OstrinRun::active_high},
    {"-z1", MODE_COUNT, &OstrinRun::test_mode},
};

// The options that take the next word, in the order they are taken, with
// the text printed when one stands without a usable word behind it.
struct ValueOption {
    const char *word;
    std::string OstrinRun::*value;
    bool OstrinRun::*given; // null: not recorded
    const char *missing;
};
const ValueOption value_options[] = {
    {"-e", &OstrinRun::error_log, nullptr, "ERROR OSTRIN:  error file name missing.\n"},
    {"-o", &OstrinRun::output, nullptr, "ERROR OSTRIN:  output file name missing.\n"},
    {"-l", &OstrinRun::pin_file, nullptr, "ERROR OSTRIN:  pin list file name missing.\n"},
    {"-j", &OstrinRun::kvl_pin_file, &OstrinRun::kvl_pin_names, "ERROR OSTRIN:  pin list file name missing.\n"},
};

// Every occurrence of a value option is taken, the last value standing.
bool value_option(OstrinRun &r, ArgVector av, const ValueOption &option)
{
    int index = 0;
    while (arg_option(av, index, option.word)) {
        if (option.given)
            r.*option.given = true;
        const char *value = av[index];
        if (!value || value[0] == '\0' || value[0] == '-') {
            std::printf("%s", option.missing);
            return false;
        }
        r.*option.value = arg_take(av, index);
    }
    return true;
}

bool ostrin_options(OstrinRun &r, int argc, char **argv)
{
    ArgCopy copy(argc, argv);
    ArgVector av = copy.argv();
    r.forked = flag_option(av, "-f");
    if (!r.forked) {
        std::printf("ostrin Release [%s] SID [%s]\n", "2.0", "2.70");
        std::printf("%s\n", "Varnex design database viewer");
    }
    if (argc < 2) {
        print_lines(general_usage);
        return false;
    }
    if (flag_option(av, "-z0")) {
        print_lines(debug_usage);
        return false;
    }
    for (const FlagOption &o : flag_options) {
        bool on = flag_option(av, o.word);
        if (o.flag)
            r.*o.flag = on;
        else
            r.mode[o.mode] = on;
    }
    for (const ValueOption &o : value_options)
        if (!value_option(r, av, o))
            return false;
    // With both, the -j name wins.
    if (r.kvl_pin_names)
        r.pin_file = r.kvl_pin_file;
    while (const char *word = arg_next_option(av, 1))
        std::printf("ERROR OSTRIN:  unrecognized command switch \"%s\" -- ignored.\n", word);
    const char *input = arg_next_file(av);
    if (!input) {
        std::printf("ERROR OSTRIN:  input file name missing.\n");
        return false;
    }
    r.input = add_default_ext(input, "ddb");
    if (!r.mode[MODE_NRM] && !r.mode[MODE_KVL] && !r.mode[MODE_SIM] && !r.mode[MODE_TREE])
        r.mode[MODE_NRM] = true;
    if (r.test_mode && r.output.empty())
        if (const char *out = arg_next_file(av))
            r.output = out;
    if (!r.output.empty()) {
        int first = 0;
        while (!r.mode[first])
            ++first;
        r.output = add_default_ext(r.output, mode_ext[first]);
    }
    while (const char *word = arg_next_file(av))
        std::printf("ERROR OSTRIN:  unrecognized command argument %s -- ignored.\n", word);
    // Known before the channels open, so that no error log is appended to it.
    note_input_file(r.input);
    StartupResult start =
        tool_startup({.tool = TOOL, .error_log = r.error_log.empty() ? nullptr : r.error_log.c_str()});
    if (start.code != STARTUP_OK)
        return false;
    r.vector = start.vector;
    r.cfg_slot = start.slot;
    pl_set_channel(r.vector);
    return true;
}

// Loads the input; the failures are told on the message vector.
bool load_design(OstrinRun &r)
{
    if (ddbLoad(r.input.c_str()) != 0) {
        fmsg_def(r.vector, MSG_CANNOT_LOAD, r.input);
        return false;
    }
    r.root = ddbGetObj("@NROOT");
    if (!r.root) {
        fmsg_def(r.vector, MSG_NO_ROOT, r.input);
        return false;
    }
    return true;
}

// An output must never take the place of the DDB file it is made from.
bool refused_output(const OstrinRun &r, const std::string &name)
{
    if (!is_input_file(name) && name != r.input)
        return false;
    fmsg_def(r.vector, MSG_OUTPUT_IS_INPUT, name);
    return true;
}

// NRM or KVL text is written over a file only when the system wrote that
// file: a designer's source under the output's name is kept. A parse-tree
// listing alone is no design text.
bool refused_source(const OstrinRun &r)
{
    if ((!r.mode[MODE_NRM] && !r.mode[MODE_KVL]) || may_write_design_text(r.output))
        return false;
    fmsg_def(r.vector, MSG_NOT_OURS, r.output);
    return true;
}

// The text forms on `channel`: parse tree, NRM, KVL, each NRM and KVL text
// with the release trailer unless in test mode.
void write_text_forms(OstrinRun &r, SteeringVector channel)
{
    if (r.mode[MODE_TREE])
        print_parse_tree(r.root, channel);
    if (r.mode[MODE_NRM]) {
        ddb_to_nrm(r.root, channel);
        if (!r.test_mode)
            fmsg_text(channel, OSTRIN_NRM_TRAILER);
    }
    if (r.mode[MODE_KVL]) {
        ddb_to_kvl(r.root, channel, r.comment_header ? 1 : 0, r.active_high ? 1 : 0);
        if (!r.test_mode)
            fmsg_text(channel, OSTRIN_KVL_TRAILER);
    }
}

// The text forms, on the screen or in the output file.
bool write_text_output(OstrinRun &r)
{
    if (!r.mode[MODE_TREE] && !r.mode[MODE_NRM] && !r.mode[MODE_KVL])
        return true;
    if (r.output.empty()) {
        write_text_forms(r, CH_SCREEN);
        return true;
    }
    if (refused_output(r, r.output) || refused_source(r))
        return false;
    ReplaceFile out(r.output);
    if (!out.stream() || !attach_msgchannel(CH_AUX1, out.stream())) {
        std::fputs(msg_text(MSG_CANNOT_OPEN, r.output).c_str(), stdout);
        return false;
    }
    write_text_forms(r, CH_AUX1);
    detach_msgchannel(CH_AUX1);
    if (out.commit() != 0) {
        std::fputs(msg_text(MSG_CANNOT_WRITE, r.output).c_str(), stdout);
        return false;
    }
    return true;
}

// The pin-assignment file, with the names as stored or KVL-legal.
bool write_pin_file(OstrinRun &r)
{
    if (refused_output(r, r.pin_file))
        return false;
    ReplaceFile out(r.pin_file);
    if (out.stream() && attach_msgchannel(CH_AUX2, out.stream())) {
        write_pin_assignments(r.root, CH_AUX2, r.kvl_pin_names);
        detach_msgchannel(CH_AUX2);
        if (out.commit() == 0)
            return true;
    }
    std::fputs(msg_text(MSG_NO_PIN_FILE, r.pin_file).c_str(), stdout);
    return false;
}

// The simulation program, named after the output name when one was formed,
// else after the input; only a design with a SIMULATION part has one. The
// message vector stays open, so that the writer's errors are seen.
bool write_simulation(OstrinRun &r)
{
    std::string base = r.output.empty() ? r.input : r.output;
    if (sim_has_section() && refused_output(r, set_ext(base, "sim")))
        return false;
    return ddb_to_sim(r.root, base, SIM_IF_SECTION) == 0;
}

void write_outputs(OstrinRun &r)
{
    r.result = write_text_output(r);
    if (!r.pin_file.empty() && !write_pin_file(r))
        r.result = false;
    if (r.result && r.mode[MODE_SIM] && !write_simulation(r))
        r.result = false;
}

} // namespace

int main(int argc, char **argv)
{
    push_abort_lines(TOOL);
    OstrinRun r;
    if (!ostrin_options(r, argc, argv) || !load_design(r))
        r.result = false;
    else
        write_outputs(r);
    std::fflush(stdout);
    if (r.vector != 0) {
        close_msgdb();
        close_msgchannel(r.vector);
        if (r.cfg_slot >= 0)
            cfg_close(r.cfg_slot);
    }
    ddbReleaseStore();
    exit_status(r.result ? 0 : 1);
}
