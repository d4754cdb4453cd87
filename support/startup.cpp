// startup.cpp: tool start-up (see startup.h).
#include "support/startup.h"

#include <cstdio>
#include <cstdlib>
#include "platform/files.h"
#include "support/config.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/searchpath.h"

namespace {

// The channels: the output file (or the screen) and the error log.
int open_channels(const StartupPlan &plan, StartupResult &r)
{
    // `vector` is a set of channel bits. It starts as the screen bit, without opening anything,
    // for plans that set neither an output file nor open_screen.
    r.vector = CH_SCREEN;
    if (plan.output_file) {
        if (!open_msgchannel(CH_LOG, plan.output_file, "w+")) {
            r.name = plan.output_file;
            // Records whether the rejected name is one of the tool's input files, so that the
            // "own" explanation can print the plan's refusal line instead.
            r.refused = is_input_file(r.name);
            return STARTUP_NO_OUTPUT;
        }
        // The output file replaces the screen bit rather than adding to it.
        r.vector = CH_LOG;
    } else if (plan.open_screen) {
        r.vector = open_msgchannel(CH_SCREEN, nullptr, nullptr);
        if (r.vector == 0) {
            r.screen_failed = true;
            return STARTUP_NO_OUTPUT;
        }
    }
    if (plan.error_log) {
        std::string path = plan.error_log;
        // The error log gets ".err" only when it has no extension and the plan does not ask for
        // the name as given; for example, "run" becomes "run.err" while "run.log" is kept.
        if (!plan.error_log_as_given && find_ext(path) == std::string::npos)
            path = set_ext(path, "err");
        // The log is opened with "a+", so entries from earlier runs are kept.
        if (!open_msgchannel(CH_ERRLOG, path.c_str(), "a+")) {
            r.name = path;
            r.refused = is_input_file(path);
            return STARTUP_NO_ERRLOG;
        }
        r.vector |= CH_ERRLOG;
    }
    return STARTUP_OK;
}

// A failure of the steps after the configuration is open: the slot is
// closed unless the plan keeps it.
int config_failure(const StartupPlan &plan, StartupResult &r, int code)
{
    // Called only after cfg_open has succeeded, so `r.slot` is a real slot here; without keep_slot
    // it is closed and reset to -1.
    if (!plan.keep_slot) {
        cfg_close(r.slot);
        r.slot = -1;
    }
    return code;
}

// The configuration file and the message database.
int open_config(const StartupPlan &plan, StartupResult &r)
{
    // env_file leaves the raw value in cfg_path, so an empty path means VARNEX is unset and a
    // non-empty one means it names no file.
    if (!env_file("VARNEX", r.cfg_path))
        return r.cfg_path.empty() ? STARTUP_NO_VARNEX : STARTUP_BAD_VARNEX;
    r.slot = cfg_open(r.cfg_path);
    if (r.slot < 0) {
        // Any negative slot becomes -1, which the search helpers treat as "no configuration".
        r.slot = -1;
        r.name = r.cfg_path;
        return STARTUP_NO_CONFIG;
    }
    std::string msgfile;
    if (!cfg_get1(r.slot, "PLD_MSG", msgfile)) {
        r.name = "PLD_MSG";
        return config_failure(plan, r, STARTUP_NO_PLD_MSG);
    }
    r.name = msgfile;
    std::string found;
    // A null caller key means the message file is looked for as given and then through KELDPATH
    // only.
    if (!find_file(msgfile, nullptr, r.slot, found))
        return config_failure(plan, r, STARTUP_NO_MSGDB);
    if (open_msgdb(found) != 0) {
        r.name = found;
        return config_failure(plan, r, STARTUP_BAD_MSGDB);
    }
    return STARTUP_OK;
}

// Prints one of the plan's own lines.
void print_line(const StartupLine &line, const std::string &name)
{
    // A fixed `arg` overrides `name`; a line without a format prints nothing.
    if (line.format)
        fputs(format_msg_args(line.format, line.arg ? std::string(line.arg) : name).c_str(), stdout);
}

// The JK product-term limit of the compilers.
void read_jk_limit(const StartupPlan &plan, StartupResult &r)
{
    std::string limit;
    // atoi turns a non-numeric value into 0. A missing key does not stop start-up: it only prints
    // the plan's jk_missing line, and jk_limit keeps its prior value.
    if (cfg_get1(r.slot, "PARJKPTERM", limit))
        r.jk_limit = static_cast<int16_t>(std::atoi(limit.c_str()));
    else
        print_line(plan.jk_missing, "");
}

// The parts database: located, or the code that says why not.
int locate_parts(const StartupPlan &plan, StartupResult &r)
{
    // A missing parts database fails start-up only when the plan requires it. If MPFFILE is
    // present, the files were simply not found, and the slot stays open because config_failure is
    // not called; only a missing key goes through config_failure.
    r.parts_found = mpf_init(r.slot);
    if (r.parts_found || !plan.parts_db_required)
        return STARTUP_OK;
    std::string mpffile;
    if (cfg_get1(r.slot, "MPFFILE", mpffile)) {
        r.name = mpffile;
        return STARTUP_NO_PARTS;
    }
    return config_failure(plan, r, STARTUP_NO_MPFFILE);
}

// The steps run in order and stop at the first nonzero code. Configuration must come before the JK
// limit and the parts database because both read `r.slot`.
int run_steps(const StartupPlan &plan, StartupResult &r)
{
    if (int code = open_channels(plan, r))
        return code;
    if (int code = open_config(plan, r))
        return code;
    if (plan.jk_limit)
        read_jk_limit(plan, r);
    return plan.parts_db ? locate_parts(plan, r) : STARTUP_OK;
}

void explain(const StartupPlan &plan, const StartupResult &r)
{
    switch (plan.explain) {
    case StartupExplain::full:
        startup_err(plan.tool, r.code, r.cfg_path, plan.msgfile, r.name);
        break;
    case StartupExplain::common:
        startup_err_common(plan.tool, r.code, r.cfg_path, plan.msgfile, r.name);
        break;
    case StartupExplain::own:
        // Checked in this order: a screen that could not be opened, then a refused name when the
        // plan has a line for it, and last the plan's text for the code, indexed only for codes
        // from 1 to STARTUP_CODES - 1.
        if (r.screen_failed)
            print_line(plan.no_screen, r.name);
        else if (r.refused && plan.refused.format)
            print_line(plan.refused, r.name);
        else if (plan.texts && r.code > 0 && r.code < STARTUP_CODES)
            print_line(plan.texts[r.code], r.name);
        std::fflush(stdout);
        break;
    case StartupExplain::none:
        break;
    }
}

// Copies the result into the caller's separate variables for the older calling form.
int startup_of(const StartupPlan &plan, int &vector, int &slot, std::string &cfg_path, std::string &name)
{
    StartupResult r = tool_startup(plan);
    vector = r.vector;
    slot = r.slot;
    cfg_path = r.cfg_path;
    name = r.name;
    return r.code;
}

void print_lines(std::initializer_list<const char *> lines)
{
    for (const char *l : lines)
        fputs(l, stdout);
}

} // namespace

StartupResult tool_startup(const StartupPlan &plan)
{
    StartupResult r;
    r.code = run_steps(plan, r);
    // Failures are explained according to the plan, while a success prints nothing.
    if (r.code != STARTUP_OK)
        explain(plan, r);
    return r;
}

int tool_startup(int &vector, int &slot, const char *output_file, const char *error_log,
                 std::string &cfg_path, std::string &name)
{
    // Explanation is none, so this form leaves every report to its caller.
    return startup_of({.output_file = output_file, .error_log = error_log, .explain = StartupExplain::none},
                      vector, slot, cfg_path, name);
}

void startup_err(const char *tool, int code, const std::string &cfg_path, const char *msgfile,
                 const std::string &name)
{
    // The blank line is printed even for STARTUP_OK, which then only flushes.
    fputs("\n", stdout);
    if (code == STARTUP_OK) {
        fflush(stdout);
        return;
    }
    if (code == STARTUP_NO_PARTS) {
        // The reason text is the DevFileStatus that mpf_init left behind, and the paths shown are
        // the ones it located or tried.
        printf("ERROR %s: %s.\n\n", tool, dev_file_status_text());
        printf("Check that the config file %s\n", cfg_path.c_str());
        printf("key '%s' search path(s) are set correctly\n", "KELDPATH");
        print_lines({"to the proper directories for the product files.\n"});
        printf("MPF file: %s\nFXT file: %s\n", mpf_state().mpf_path.c_str(), mpf_state().fxt_path.c_str());
    } else if (code == STARTUP_NO_MPFFILE) {
        printf("ERROR %s: No '%s' key in %s\n", tool, "MPFFILE", cfg_path.c_str());
        printf("\nThe configuration file %s\n", cfg_path.c_str());
        print_lines({"does not contain a key pointing to the master parts file.\n",
                     "Check your Installation guide for more details.\n"});
    } else {
        // All codes other than the two parts-database ones share their texts with
        // startup_err_common.
        startup_err_common(tool, code, cfg_path, msgfile, name);
    }
    fflush(stdout);
}

void startup_err_common(const char *tool, int code, const std::string &cfg_path, const char *msgfile,
                        const std::string &name)
{
    const char *cfg = cfg_path.c_str();
    const char *nm = name.c_str();
    fputs("\n", stdout);
    switch (code) {
    case STARTUP_NO_OUTPUT:
        printf("ERROR %s, can't open output file '%s'\n", tool, nm);
        // The sentence ends with "." here but with "," in the error-log case, where an "-or-" line
        // follows.
        printf("\nCheck that file (or directory) read/write permissions are correct%s\n", ".");
        break;
    case STARTUP_NO_ERRLOG:
        printf("ERROR %s, can't open error log for output: %s\n", tool, nm);
        printf("\nCheck that file (or directory) read/write permissions are correct%s\n", ",");
        print_lines({"-or- do not select the error logging option.\n"});
        break;
    case STARTUP_NO_VARNEX:
        printf("ERROR %s: No '%s' Environment Variable set.\n", tool, "VARNEX");
        printf("\nThe environment variable '%s' should be set\n", "VARNEX");
        print_lines({"to point to the configuration file for this product.\n",
                     "Check your Installation guide for more details.\n"});
        printf("Example:\n\tset %s=%s.CFG\n", "VARNEX", "VARNEX");
        break;
    case STARTUP_BAD_VARNEX:
        printf("ERROR %s: '%s' is not set correctly.\n\n", tool, "VARNEX");
        printf("'%s' points to a file that does not exist or\n", "VARNEX");
        print_lines({"cannot be found.  Please check for misspellings, and\n",
                     "that the full file/path name is specified correctly.\n",
                     "Check your Installation guide for more details.\n"});
        printf("Currently:\n\t%s = %s\n", "VARNEX", cfg);
        break;
    case STARTUP_NO_CONFIG:
        printf("ERROR %s: Unable to open %s.\n\n", tool, cfg);
        print_lines({"The configuration file could not be read.\n",
                     "Check 1) that the contents of the file are valid,\n",
                     "and   2) the file (or directory) read/write permissions are correct.\n"});
        break;
    case STARTUP_NO_PLD_MSG:
        printf("ERROR %s: No '%s' key in %s\n\n", tool, "PLD_MSG", cfg);
        printf("The configuration file %s\n", cfg);
        print_lines(
            {"does not contain a key pointing to the message file.\n", "\nTry adding the following:\n"});
        // A plan without a message file name prints the key alone.
        printf("\t%s %s\n\n", "PLD_MSG", msgfile ? msgfile : "");
        print_lines({"Check your Installation guide for more details.\n"});
        break;
    case STARTUP_NO_MSGDB:
        printf("ERROR %s: Cannot find message database %s\n\n", tool, nm);
        printf("The program searched '%s' in the config file for\n", "KELDPATH");
        printf("%s but was unable to locate it.  Check that the\n", nm);
        printf("config file %s\n", cfg);
        print_lines({"has the correct path(s) set and the syntax is correct.\n"});
        break;
    case STARTUP_BAD_MSGDB:
        printf("ERROR %s: Message database init failed: %s\n\n", tool, nm);
        printf("The file '%s' is either an invalid version\n", nm);
        print_lines({"of the message database, or has been corrupted\n"});
        printf("In addition, check that the config file %s\n", cfg);
        printf("key %s is correct, and that\n", "PLD_MSG");
        printf("the '%s' search path(s) are set correctly.\n", "KELDPATH");
        break;
    // This also covers the two parts-database codes when this function is called directly rather
    // than through startup_err.
    default:
        printf("ERROR %s: Unknown startup error for module %s.\n", tool, tool);
        print_lines({"\nCheck your Installation guide!\n"});
        printf("Check that the config file %s\n", cfg);
        printf("key '%s' search path(s) are set correctly\n", "KELDPATH");
        print_lines({"to the proper directories for the product files\n",
                     "\nIf the error persists, check your disk storage\n", "or reinstall the software.\n"});
        break;
    }
    fflush(stdout);
}
