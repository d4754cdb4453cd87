// startup.cpp: tool start-up (see startup.h).
#include "support/startup.h"

#include <cstdio>
#include "support/config.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/searchpath.h"

namespace {

// The steps shared by both start-ups: channels, configuration file and
// message database. Returns a code; on 0 the slot is open.
int startup_steps(int &vector, int &slot, const char *output_file, const char *error_log,
                  std::string &cfg_path, std::string &name)
{
    vector = CH_SCREEN;
    slot = -1;
    if (output_file) {
        if (!open_msgchannel(CH_LOG, output_file, "w+")) {
            name = output_file;
            return STARTUP_NO_OUTPUT;
        }
        vector = CH_LOG;
    }
    if (error_log) {
        std::string path = error_log;
        if (find_ext(path) == std::string::npos)
            path = set_ext(path, "err");
        if (!open_msgchannel(CH_ERRLOG, path.c_str(), "a+")) {
            name = path;
            return STARTUP_NO_ERRLOG;
        }
        vector |= CH_ERRLOG;
    }
    if (!env_file("VARNEX", cfg_path))
        return cfg_path.empty() ? STARTUP_NO_VARNEX : STARTUP_BAD_VARNEX;
    slot = cfg_open(cfg_path);
    if (slot < 0) {
        slot = -1;
        name = cfg_path;
        return STARTUP_NO_CONFIG;
    }
    std::string msgfile;
    if (!cfg_get1(slot, "PLD_MSG", msgfile)) {
        name = "PLD_MSG";
        cfg_close(slot);
        return STARTUP_NO_PLD_MSG;
    }
    name = msgfile;
    std::string found;
    if (!find_file(msgfile, nullptr, slot, found)) {
        cfg_close(slot);
        return STARTUP_NO_MSGDB;
    }
    if (open_msgdb(found) != 0) {
        name = found;
        cfg_close(slot);
        return STARTUP_BAD_MSGDB;
    }
    return STARTUP_OK;
}

void print_lines(std::initializer_list<const char *> lines)
{
    for (const char *l : lines)
        fputs(l, stdout);
}

} // namespace

int tool_startup(int &vector, int &slot, const char *output_file, const char *error_log,
                 std::string &cfg_path, std::string &name)
{
    int code = startup_steps(vector, slot, output_file, error_log, cfg_path, name);
    if (code != STARTUP_OK)
        return code;
    if (mpf_init(slot))
        return STARTUP_OK;
    std::string mpffile;
    if (cfg_get1(slot, "MPFFILE", mpffile)) {
        name = mpffile;
        return STARTUP_NO_PARTS;
    }
    cfg_close(slot);
    return STARTUP_NO_MPFFILE;
}

int tool_startup_short(int &vector, int &slot, const char *output_file, const char *error_log,
                       std::string &cfg_path, std::string &name)
{
    return startup_steps(vector, slot, output_file, error_log, cfg_path, name);
}

void startup_err(const char *tool, int code, const std::string &cfg_path, const char *msgfile,
                 const std::string &name)
{
    fputs("\n", stdout);
    if (code == STARTUP_OK) {
        fflush(stdout);
        return;
    }
    if (code == STARTUP_NO_PARTS) {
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
