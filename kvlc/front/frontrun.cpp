// frontrun.cpp: the start of a compiler run (see frontrun.h).
#include "kvlc/front/frontrun.h"

#include <cstdio>

#include "ddb/ddb.h"
#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "platform/files.h"
#include "support/chipfile.h"
#include "support/ctlpins.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"

void front_reset_run()
{
    // Each module of the run goes back to its start state; the reporter is reset onto the screen
    // channel with its counts (full reset 1).
    ddbResetStore();
    pl_reset_parslib();
    kvl_reset_names();
    pl_reset_reporter(CH_SCREEN, 1);
    msgchan_reset();
    chp_reset();
    ctlpins_reset();
    forget_input_files();
}

void front_close_run(SteeringVector vector, int cfg_slot)
{
    // Vector 0 means no channel was opened, and then nothing is closed, the configuration slot
    // included; a negative slot means no slot. The parse library's channel is set to 0 only after
    // the channels close.
    if (vector != 0) {
        close_msgdb();
        close_msgchannel(vector);
        if (cfg_slot >= 0)
            cfg_close(cfg_slot);
        pl_set_channel(0);
    }
}

void front_on_fatal(const char *)
{
    // Buffered standard output is flushed before the store is released; the module name is not
    // used.
    std::fflush(stdout);
    ddbReleaseStore();
}

namespace {

// Indexed by start-up code: entry 0 carries no text, and codes 3 and 4, like codes 6 and 7, share
// one text.
const StartupLine compiler_startup_texts[STARTUP_CODES] = {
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

} // namespace

StartupResult front_startup(const char *module, const std::string &log_path, const std::string &error_log,
                            bool error_log_as_given)
{
    // An empty path is passed as null, so the start-up sees no output file or error log rather
    // than an empty name; a missing parts database is no failure here.
    return tool_startup({.tool = module,
                         .output_file = log_path.empty() ? nullptr : log_path.c_str(),
                         .error_log = error_log.empty() ? nullptr : error_log.c_str(),
                         .error_log_as_given = error_log_as_given,
                         .open_screen = true,
                         .jk_limit = true,
                         .parts_db_required = false,
                         .explain = StartupExplain::own,
                         .texts = compiler_startup_texts,
                         .no_screen = {"Unable to open output channel\n"},
                         .jk_missing = {"ERROR, can't find JK pterm limit, check %s\n", "PARJKPTERM"},
                         .refused = {"cannot write %s: it is an input file\n"}});
}
