// startup.h: tool start-up.
//
// Every program begins the same way: open its message channels, locate the
// configuration file through VARNEX, open the message database named by
// PLD_MSG and locate the parts database named by MPFFILE. tool_startup runs
// the steps in that order and stops at the first failure with a code that
// startup_err explains on the standard output. What differs from program to
// program (the steps it skips, its own failure texts) is its StartupPlan.
#pragma once
#include <cstdint>
#include <string>
#include "support/msgchan.h"

enum StartupCode : int {
    STARTUP_OK = 0,
    STARTUP_NO_OUTPUT = 1,   // the output file cannot be opened
    STARTUP_NO_ERRLOG = 2,   // the error log cannot be opened
    STARTUP_NO_VARNEX = 3,   // VARNEX not set or empty
    STARTUP_BAD_VARNEX = 4,  // VARNEX names no existing file
    STARTUP_NO_CONFIG = 5,   // the configuration file cannot be opened
    STARTUP_NO_PLD_MSG = 6,  // no PLD_MSG key
    STARTUP_NO_MSGDB = 7,    // the message database is not found
    STARTUP_BAD_MSGDB = 8,   // the message database cannot be opened or read
    STARTUP_NO_PARTS = 9,    // MPFFILE set but the parts database not located
    STARTUP_NO_MPFFILE = 10, // no MPFFILE key
};
inline constexpr int STARTUP_CODES = 11;

// How a failed start-up is told on the standard output.
enum class StartupExplain {
    full,   // startup_err: the common explanations of every code
    common, // startup_err_common: codes 1 to 8 (the short start-up)
    own,    // the plan's own one-line texts
    none,   // nothing: the caller explains
};

// One line of a program's own failure texts: `format` takes one text, `arg`
// when given, else the name the start-up hands back. A null format prints
// nothing for that code.
struct StartupLine {
    const char *format = nullptr;
    const char *arg = nullptr;
};

// What one program's start-up does beyond the common steps, and how it tells
// a failure. Every program starts through tool_startup with a plan of its
// own; the defaults are the common start-up of the tools:
//
//     StartupResult st = tool_startup({.tool = "ferrod", .error_log = log});
//     if (st.code != STARTUP_OK) ... // explained already; end with the failure status
//     ... st.vector, st.slot, st.cfg_path ...
//
// The short start-up (harnol, plotrin, kessad) sets .parts_db = false and
// .explain = StartupExplain::common; the compilers and the simulator give
// their own texts (.explain = StartupExplain::own, .texts).
struct StartupPlan {
    const char *tool = "";             // the program's name in the explanations
    const char *msgfile = "floran";    // the file name suggested for PLD_MSG
    const char *output_file = nullptr; // opened on channel 0x40 with "w+"
    const char *error_log = nullptr;   // opened on channel 0x20 with "a+"
    bool error_log_as_given = false;   // no ".err" added to a name without extension
    bool open_screen = false; // without an output file the screen channel is opened (its failure: no_screen)
    bool jk_limit = false;    // read PARJKPTERM (missing: jk_missing, and 1000)
    bool parts_db = true;     // locate the parts database
    bool parts_db_required = true; // a parts database not located fails (codes 9, 10)
    bool keep_slot = false;        // the configuration stays open after codes 6 to 8
    StartupExplain explain = StartupExplain::full;
    const StartupLine *texts = nullptr; // own texts, indexed by code 0 to 10
    StartupLine no_screen{};            // own text: the screen channel cannot be opened
    StartupLine jk_missing{};           // own text: no PARJKPTERM key
    StartupLine refused{};              // own text: the output or log is an input file of the run
};

// What the start-up leaves the program.
struct StartupResult {
    int code = STARTUP_OK;      // StartupCode
    int vector = CH_SCREEN;     // the steering vector to print with
    int slot = -1;              // the configuration slot (open after 0, 9 and as the plan keeps it)
    std::string cfg_path;       // the value of VARNEX
    std::string name;           // the name a failure's explanation shows
    bool parts_found = false;   // the parts database was located
    int16_t jk_limit = 1000;    // PARJKPTERM, when the plan reads it
    bool screen_failed = false; // the screen channel could not be opened (code 1)
    bool refused = false;       // the output file or error log is an input of the run (codes 1, 2)
};

// Runs the start-up of `plan`: channels, configuration file, message
// database, the JK limit and the parts database, each only while all before
// it succeeded, and explains a failure as the plan says.
StartupResult tool_startup(const StartupPlan &plan);

// Runs the common start-up without explaining. `vector` receives
// the steering vector to print with, `slot` the configuration slot (open
// after codes 0 and 9), `cfg_path` the value of VARNEX and `name` the name a
// failure's explanation shows. `output_file` and `error_log` may be null; an
// error log without an extension gets ".err".
int tool_startup(int &vector, int &slot, const char *output_file, const char *error_log,
                 std::string &cfg_path, std::string &name);

// Prints the explanation of `code` on the standard output. `tool` is the
// program's name as printed, `msgfile` the file name suggested for PLD_MSG.
void startup_err(const char *tool, int code, const std::string &cfg_path, const char *msgfile,
                 const std::string &name);

// The explanations of codes 1 to 8 and of unknown codes.
void startup_err_common(const char *tool, int code, const std::string &cfg_path, const char *msgfile,
                        const std::string &name);
