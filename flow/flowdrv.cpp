// flowdrv.cpp: the flow driver `floran` (see flowdrv.h): options, the
// action's argument vector, the flow run and its report.
#include "flow/flowdrv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "flow/builtins.h"
#include "flow/chipline.h"
#include "platform/files.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

const char *const kTool = "floran";
const char *const kDefaultPart = "PLDFLOW";

// The action words in the order they are matched.
struct ActionDef {
    const char *name;
    int action;
};
const ActionDef kActions[] = {
    {"COMPILE", FLOW_COMPILE},
    {"DISASSEMBLE", FLOW_DISASSEMBLE},
    {"CONVERT", FLOW_CONVERT},
    {"TRANSLATE", FLOW_TRANSLATE},
};

// The on/off flags in the order they are looked for; "+name" sets "0",
// "-name" sets "1" and wins when both are given.
struct FlagDef {
    const char *name;
    std::string FloranRequest::*field;
};
const FlagDef kFlags[] = {
    {"comp", &FloranRequest::comp},   {"sim", &FloranRequest::sim},
    {"error", &FloranRequest::error}, {"report", &FloranRequest::report},
    {"min", &FloranRequest::min},     {"demorgan", &FloranRequest::demorgan},
    {"xpand", &FloranRequest::xpand}, {"async", &FloranRequest::async},
};

// The options that take a value, after the flags.
struct ValueDef {
    const char *name;
    std::optional<std::string> FloranRequest::*field;
};
const ValueDef kValues[] = {
    {"-threshold", &FloranRequest::threshold},
    {"-fitmode", &FloranRequest::fitmode},
    {"-input", &FloranRequest::input},
    {"-output", &FloranRequest::output},
};

// Usage lines of each action after the head.
const char *const kCompileUsage[] = {
    "[options] file(s)\n",
    "\t  -b\tdo not display banner on startup\n",
    "\n\t+/-c\tdo/do not compile to a JEDEC\n",
    "\t+/-d\tdo/do not provide automatic DeMorganization\n",
    "\t+/-e\tdo/do not produce an error log\n",
    "\t+/-m\tdo/do not minimize boolean equations\n",
    "\t+/-r\tdo/do not generate a .RPT file\n",
    "\t+/-s\tdo/do not simulate\n",
    "\t+/-x\tdo/do not reduce equations to two-level logic\n",
    "\t  -f n\tFitting options  0:keep pins as assigned,\n",
    "\t\t  1:try different assignments, 2:ignore pin assignments\n",
    "\n\t+/-a\tdo/do not show async. simulation events\n",
    "\t  -t n\tasync. simulation event threshold (default 32)\n",
    "\n\tfile\t.KVL source file\n",
    nullptr,
};
const char *const kConvertUsage[] = {
    "<part> <package> {<compile_options>} file\n",
    "Examples:\n\tfloran CONVERT 16L8 DIP file.jed\n",
    "\tfloran CONV 20L8 PLCC file.jed\n",
    nullptr,
};
const char *const kDisassembleUsage[] = {
    "<part> <package> file\n",
    "Examples:\n\tfloran DIS 16L8 DIP file.jed\n",
    "\tfloran DIS 20L8 PLCC file.jed\n",
    nullptr,
};
const char *const kTranslateUsage[] = {
    "file\n",
    "Examples:\n\tfloran TRAN file.smf\n",
    "\tfloran TRAN file.nrm\n",
    nullptr,
};
const char *const kDebugUsage[] = {
    "\n-Z1\tprint sub-module execution\n",
    "-Z2\tprint sub-module calls, but don't execute\n",
    "-Z3\tprint sub-module calls, but don't execute, internal\n",
    "-Z4\tprint full flow calls, but don't execute\n",
    "-Z9\tprint argv\n",
    nullptr,
};
const char *const kGeneralUsage[] = {
    "\n\taction is one of COMPILE, CONVERT, DISASSEMBLE, TRANSLATE\n\n",
    "\ttype 'floran <action>' for specific options\n",
    nullptr,
};

// Prints the usage head for `action` and then `lines`.
void print_usage(int action, const char *const *lines)
{
    const char *name = floran_action_name(action);
    std::printf("\nusage: %s %s ", kTool, name ? name : "<action>");
    for (; *lines; ++lines)
        std::fputs(*lines, stdout);
    std::fflush(stdout);
}

// Whether the flow has run, and whether a break came since: a break
// before the flow ends the program at once; one during the flow has made
// the flow fail and its clean-up run, and is reported after the flow's
// error.
struct BreakState {
    bool flow_ran = false;
    bool interrupted = false;
};
BreakState g_break;

const char kInterruptLine[] = "WARNING %d: Process aborted by user interrupt.\n";

void print_interrupt()
{
    std::fflush(stdout);
    std::fprintf(stderr, kInterruptLine, FLORAN_INTERRUPT_NUMBER);
}

// A compile cut short by a break ends its error log (the design's .err, as
// the compile flows name it) with the abort line: the flow removes the old
// log before the compiler opens it anew, and the break may come before the
// compiler has opened it, or between two programs.
void log_interrupt(const FloranRequest &req, const FlowArgVector &vec)
{
    if (req.action != FLOW_COMPILE || req.error != "0" || vec.size() < 4 || !vec[3])
        return;
    FILE *fp = open_output(vec[3]->text + ".err", "a");
    if (!fp)
        return;
    std::fprintf(fp, kInterruptLine, FLORAN_INTERRUPT_NUMBER);
    close_output(fp);
}

// Ctrl-C, SIGTERM or SIGHUP: say so and end with status 1.
int on_break()
{
    if (g_break.flow_ran) {
        g_break.interrupted = true;
        return 0;
    }
    print_interrupt();
    std::exit(FLORAN_EXIT_FAIL);
}

// An internal exception; runs on the signal, so only write().
void on_fatal()
{
    static const char line[] = "ERROR E365: Process aborted;  Internal exception occurred!\n";
    ssize_t n = write(2, line, sizeof line - 1);
    (void)n;
}

// Option `name` present in argv (consumed)?
bool take_option(ArgVector argv, const char *name, int &index)
{
    return arg_option(argv, index, name) != 0;
}

// The on/off flags.
void take_flags(ArgVector argv, FloranRequest &req)
{
    int index = 0;
    for (const FlagDef &f : kFlags) {
        std::string plus = std::string("+") + f.name;
        std::string minus = std::string("-") + f.name;
        if (take_option(argv, plus.c_str(), index))
            req.*f.field = "0";
        if (take_option(argv, minus.c_str(), index))
            req.*f.field = "1";
    }
}

// The value of the option whose index arg_option gave. Prints the error
// and the usage text when it is missing.
bool take_value(ArgVector argv, int index, const char *name, int action, int vector,
                std::optional<std::string> &out)
{
    char *value = arg_take(argv, index);
    if (!value) {
        fmsg(vector, "ERROR %s: Missing value for option: %s\n", kTool, name);
        floran_usage(action);
        return false;
    }
    out = value;
    return true;
}

// The file words that fill the roles of an action's files in order; an
// input or output given by option takes its role whatever the order.
struct ActionFiles {
    std::optional<std::string> part, package, input, output;
};

ActionFiles assign_files(const FloranRequest &req)
{
    ActionFiles f;
    size_t w = 0;
    auto next = [&](std::optional<std::string> &role) {
        if (w < req.words.size())
            role = req.words[w++];
    };
    if (req.action == FLOW_CONVERT || req.action == FLOW_DISASSEMBLE) {
        next(f.part);
        next(f.package);
    }
    if (req.input)
        f.input = req.input;
    else
        next(f.input);
    if (req.action == FLOW_TRANSLATE) {
        if (req.output)
            f.output = req.output;
        else
            next(f.output);
    } else if (req.action == FLOW_CONVERT || req.action == FLOW_DISASSEMBLE) {
        f.output = req.output;
    }
    return f;
}

// The error line and the action's usage; returns 1.
template <typename... A> int vector_error(int action, int vector, const char *format, const A &...args)
{
    fmsg(vector, format, args...);
    floran_usage(action);
    return 1;
}

// A value the user gave, or the product's default.
FlowText user_value(const std::optional<std::string> &given, const char *dflt)
{
    return given ? flow_user_value(*given) : FlowText(dflt);
}

// A flag that was not given takes the action's default.
std::string flag_or(const std::string &flag, const char *dflt)
{
    return flag.empty() ? dflt : flag;
}

// Refuses an NRM or SMF design given to COMPILE, whose flows take KVL
// source: the message names the file's kind and the action that makes KVL
// source of it. Returns 1 after the message, 0 for any other file.
int refuse_translatable(const std::string &in, int vector)
{
    const MsgDef *def = compile_input_kind(in);
    if (!def)
        return 0;
    const MsgArg args[] = {MsgArg(in)};
    fmsg(vector, "ERROR E%d-FLORAN:  %s\n", -def->number, msg_text_args(def->number, args));
    return 1;
}

// $0..$13 of COMPILE.
int compile_vector(const FloranRequest &req, const ActionFiles &f, FlowArgVector &vec, int vector)
{
    if (!f.input)
        return vector_error(req.action, vector, "ERROR: missing input file name.\n");
    const std::string &in = *f.input;
    if (refuse_translatable(in, vector))
        return 1;
    std::string source = find_ext(in) == std::string_view::npos ? in + ".kvl" : in;
    std::string device;
    read_chip_device(source, device);
    vec[0] = !device.empty() ? flow_user_value(device) : req.part ? flow_user_value(*req.part) : kDefaultPart;

    bool comp = req.comp == "0";
    bool sim = req.sim == "0";
    const char *mode = "0";
    if (comp && !sim) {
        mode = "1";
    } else if (!comp && sim) {
        mode = "2";
    } else if (!comp && !sim) {
        fmsg(vector, "WARNING: Ignoring -comp/-sim. Doing +COMP/+SIM instead.\n");
    }
    vec[1] = "";
    vec[2] = "";
    vec[3] = flow_user_text(set_ext(in, nullptr));
    vec[4] = flow_user_text(in);
    vec[5] = req.error;
    vec[6] = req.report;
    vec[7] = mode;
    vec[8] = user_value(req.threshold, "32");
    vec[9] = req.async;
    vec[10] = flag_or(req.min, "0");
    vec[11] = flag_or(req.demorgan, "0");
    vec[12] = user_value(req.fitmode, "0");
    vec[13] = req.xpand;
    return 0;
}

// $0..$12 of CONVERT and DISASSEMBLE. $4 is the action's output and $2
// its base, the name the flow gives its work files: the KVL source of a
// disassembly (the input's base with .kvl unless "-output" names one), or
// the JEDEC file of a conversion (the part's name with .jed unless
// "-output" names one), which may never be the input itself.
int convert_vector(const FloranRequest &req, const ActionFiles &f, FlowArgVector &vec, int vector)
{
    if (!f.part)
        return vector_error(req.action, vector, "ERROR: missing part option.\n");
    if (!f.package)
        return vector_error(req.action, vector, "ERROR: missing package designator.\n");
    if (!f.input)
        return vector_error(req.action, vector, "ERROR: missing input file name.\n");
    const std::string &in = *f.input;
    std::string out = f.output                         ? *f.output
                      : req.action == FLOW_DISASSEMBLE ? set_ext(in, "kvl")
                                                       : flow_convert_output(*f.part);
    if (req.action == FLOW_CONVERT && flow_output_is_input(set_ext(out, "jed"), in))
        return vector_error(req.action, vector, "ERROR: the output file would replace the input file: %s\n",
                            in);
    const char *flow_arg = mpf_flow_arg(*f.package + *f.part);
    vec[0] = flow_user_value(*f.part);
    vec[1] = "";
    vec[2] = flow_user_text(set_ext(out, nullptr));
    vec[3] = flow_user_text(in);
    vec[4] = flow_user_text(out);
    vec[5] = flow_arg ? flow_arg : "";
    vec[6] = req.error;
    vec[7] = req.report;
    vec[8] = "";
    vec[9] = flag_or(req.min, "1");
    vec[10] = flag_or(req.demorgan, "1");
    vec[11] = user_value(req.fitmode, "0");
    vec[12] = req.xpand;
    return 0;
}

// $0..$5 of TRANSLATE.
int translate_vector(const FloranRequest &req, const ActionFiles &f, FlowArgVector &vec, int vector)
{
    if (!f.input)
        return vector_error(req.action, vector, "ERROR: missing input file name.\n");
    const std::string &in = *f.input;
    size_t dot = find_ext(in);
    if (dot == std::string_view::npos)
        return vector_error(req.action, vector, "ERROR: no '.' extension on input file name: %s\n", in);
    std::string ext = in.substr(dot);
    std::string lower = ext;
    downcase(lower);
    if (lower != ".nrm" && lower != ".smf")
        return vector_error(req.action, vector, "ERROR: Unrecognized extension '%s' on input file name: %s\n",
                            ext, in);
    std::string base = set_ext(in, nullptr);
    vec[0] = req.part ? flow_user_value(*req.part) : kDefaultPart;
    vec[1] = "";
    vec[2] = flow_user_text(base);
    vec[3] = flow_user_text(in);
    vec[4] = flow_user_text(f.output ? *f.output : base + ".kvl");
    vec[5] = flow_user_value(lower);
    return 0;
}

// Reports a failed flow: "ERROR E<number>-FLORAN:  " and the status's
// message with the failing item.
void report_flow(int status, const std::string &err_arg, int vector)
{
    int number = 0;
    std::string line = flow_status_text(status, err_arg, number);
    fmsg(vector, "ERROR E%d-FLORAN:  %s\n", -number, line);
}

// Releases what the start-up opened.
void finish(int slot)
{
    close_msgdb();
    msgchan_reset();
    if (slot >= 0)
        cfg_close(slot);
    std::fflush(stdout);
}

} // namespace

const MsgDef *compile_input_kind(const std::string &input)
{
    size_t dot = find_ext(input);
    if (dot == std::string_view::npos)
        return nullptr;
    std::string ext = input.substr(dot);
    downcase(ext);
    return ext == ".nrm" ? &MSG_FLORAN_COMPILE_NRM : ext == ".smf" ? &MSG_FLORAN_COMPILE_SMF : nullptr;
}

std::string flow_status_text(int status, const std::string &err_arg, int &number)
{
    number = status > 0 ? MSG_FLOW_FAILED.number : status;
    const char *text = get_msg(number);
    if (!text)
        return err_arg;
    if (format_arg_kinds(text).empty())
        return std::string(text) + ": " + err_arg;
    return format_msg_args(text, err_arg);
}

std::string flow_convert_output(const std::string &part)
{
    const char *name = mpf_part_name(part);
    std::string out = name ? name : part;
    downcase(out);
    return out + ".jed";
}

bool flow_output_is_input(const std::string &output, const std::string &input)
{
    return cmp_nocase(output.c_str(), input.c_str()) == 0 || same_file(output, input);
}

int floran_action(const char *word)
{
    size_t n = word ? std::strlen(word) : 0;
    if (n == 0)
        return -1;
    for (const ActionDef &a : kActions) {
        if (n <= std::strlen(a.name) && ncmp_nocase(word, a.name, static_cast<int>(n)) == 0)
            return a.action;
    }
    return -1;
}

const char *floran_action_name(int action)
{
    for (const ActionDef &a : kActions) {
        if (a.action == action)
            return a.name;
    }
    return nullptr;
}

void floran_usage(int action)
{
    switch (action) {
    case FLOW_COMPILE:
        print_usage(action, kCompileUsage);
        break;
    case FLOW_CONVERT:
        print_usage(action, kConvertUsage);
        break;
    case FLOW_DISASSEMBLE:
        print_usage(action, kDisassembleUsage);
        break;
    case FLOW_TRANSLATE:
        print_usage(action, kTranslateUsage);
        break;
    default:
        print_usage(-1, kGeneralUsage);
        break;
    }
}

void floran_debug_usage()
{
    print_usage(-1, kDebugUsage);
}

// Steps after the action word: debug levels, "-part", flags, values, then
// the remaining words.
int floran_options(ArgVector argv, FloranRequest &req, int vector)
{
    int index = 0;
    const char *levels[] = {"-z1", "-z2", "-z3", "-z4"};
    for (int i = 0; i < 4; ++i) {
        if (take_option(argv, levels[i], index))
            req.debug = i + 1;
    }
    if (take_option(argv, "-part", index) && !take_value(argv, index, "-part", req.action, vector, req.part))
        return 1;
    take_flags(argv, req);
    for (const ValueDef &v : kValues) {
        if (take_option(argv, v.name, index) &&
            !take_value(argv, index, v.name, req.action, vector, req.*v.field))
            return 1;
    }
    int files = (req.input ? 1 : 0) + (req.output ? 1 : 0);
    for (int i = 1; argv[i]; ++i) {
        const char *word = argv[i];
        if (!*word)
            continue;
        if (*word == '-' || *word == '+') {
            fmsg(vector, "WARNING %s: Unrecognized option: %s\n", kTool, word);
        } else if (files >= FLORAN_MAX_FILES) {
            fmsg(vector, "WARNING %s: Ignoring argument: %s\n", kTool, word);
        } else {
            req.words.push_back(word);
            ++files;
        }
    }
    if (req.output && req.action == FLOW_COMPILE)
        fmsg(vector, "WARNING %s: Ignoring argument: %s\n", kTool, *req.output);
    return 0;
}

// Builds the vector, then checks that every text fits its entry.
int floran_vector(const FloranRequest &req, FlowArgVector &vec, int vector)
{
    vec.assign(FLORAN_VECTOR_ARGC + 1, std::nullopt);
    ActionFiles f = assign_files(req);
    int st = 1;
    switch (req.action) {
    case FLOW_COMPILE:
        st = compile_vector(req, f, vec, vector);
        break;
    case FLOW_CONVERT:
    case FLOW_DISASSEMBLE:
        st = convert_vector(req, f, vec, vector);
        break;
    case FLOW_TRANSLATE:
        st = translate_vector(req, f, vec, vector);
        break;
    default:
        return vector_error(-1, vector, "ERROR %s: No recognized action.\n", kTool);
    }
    if (st)
        return st;
    for (const auto &entry : vec) {
        if (entry && static_cast<int>(entry->size()) > FLOW_TEXT_MAX)
            return vector_error(req.action, vector, "ERROR %s: Argument longer than %d characters: %s\n",
                                kTool, FLOW_TEXT_MAX, entry->text);
    }
    return 0;
}

// The main sequence of the flow driver.
int floran_main(int argc, char **argv)
{
    push_break_handler(on_break);
    set_fatal_handler(on_fatal);

    ArgCopy copy(argc, argv);
    ArgVector args = copy.argv();

    int index = 0;
    bool banner = !take_option(args, "-banner", index);
    bool help = take_option(args, "-help", index);
    bool debug_help = take_option(args, "-z0", index);
    bool show_argv = take_option(args, "-z9", index);
    if (banner) {
        std::printf("%s Release [ %s ] SID [ %s ]\n", kTool, "2.0", "2.70");
        std::printf("Copyright (c) the Varnex developers. Design flows for programmable logic.\n\n");
    }
    if (help) {
        floran_usage(-1);
        return FLORAN_EXIT_FAIL;
    }
    if (debug_help) {
        floran_debug_usage();
        return FLORAN_EXIT_FAIL;
    }
    if (show_argv) {
        for (int i = 0; args[i]; ++i)
            std::printf("%s ", args[i]);
        std::printf("\n");
    }

    StartupResult start = tool_startup({.tool = kTool, .msgfile = kTool});
    int vector = start.vector;
    int slot = start.slot;

    FloranRequest req;
    char *word = arg_next_file(args);
    req.action = floran_action(word);
    if (req.action < 0) {
        if (word)
            fmsg(vector, "ERROR %s: Unrecognized action: %s\n", kTool, word);
        else
            fmsg(vector, "ERROR %s: No recognized action.\n", kTool);
        floran_usage(-1);
        finish(slot);
        return FLORAN_EXIT_FAIL;
    }
    FlowArgVector vec;
    if (floran_options(args, req, vector) || floran_vector(req, vec, vector) || start.code != STARTUP_OK) {
        finish(slot);
        return FLORAN_EXIT_FAIL;
    }

    std::string err_arg;
    int status =
        run_flow(req.action, start.cfg_path, req.debug, vec, FLORAN_VECTOR_ARGC, flow_builtin_table, err_arg);
    g_break.flow_ran = true;
    g_break.interrupted = break_pending();
    if (status != 0)
        report_flow(status, err_arg, vector);
    break_poll();
    finish(slot);
    if (g_break.interrupted) {
        log_interrupt(req, vec);
        print_interrupt();
        return FLORAN_EXIT_FAIL;
    }
    return status == 0 ? FLORAN_EXIT_OK : FLORAN_EXIT_FAIL;
}
