// startup.h: tool start-up.
//
// Every tool begins the same way: open its message channels, locate the
// configuration file through VARNEX, open the message database named by
// PLD_MSG and locate the parts database named by MPFFILE. tool_startup runs
// the steps in that order and stops at the first failure with a code that
// startup_err explains on the standard output.
#pragma once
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

// Runs the start-up. `vector` receives the steering vector to print with,
// `slot` the configuration slot (open after codes 0 and 9), `cfg_path` the
// value of VARNEX and `name` the name a failure's explanation shows.
// `output_file` and `error_log` may be null; an error log without an
// extension gets ".err".
int tool_startup(int &vector, int &slot, const char *output_file, const char *error_log,
                 std::string &cfg_path, std::string &name);

// The steps of tool_startup without the parts database (codes 0 to 8).
int tool_startup_short(int &vector, int &slot, const char *output_file, const char *error_log,
                       std::string &cfg_path, std::string &name);

// Prints the explanation of `code` on the standard output. `tool` is the
// program's name as printed, `msgfile` the file name suggested for PLD_MSG.
void startup_err(const char *tool, int code, const std::string &cfg_path, const char *msgfile,
                 const std::string &name);

// The explanations of codes 1 to 8 and of unknown codes.
void startup_err_common(const char *tool, int code, const std::string &cfg_path, const char *msgfile,
                        const std::string &name);
