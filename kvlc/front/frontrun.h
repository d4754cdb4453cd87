// frontrun.h: the start of a compiler run.
//
// A compiler run (brisel's, and the NRM parser's) builds one design in
// module states of the front end and the libraries under it. Before a run
// they go back to their first state, so that a second run in the same
// process begins as the first did.
#pragma once
#include <string>

#include "support/msgchan.h"
#include "support/startup.h"

// The design database store, the parse library's macro context, the KVL
// names and STRING table, the reporter, the message channels, the chip-file
// reader's and the control-pin table's caches and the run's input files,
// back to their start.
void front_reset_run();

// Ends a compiler run: closes the message database, the channels of
// `vector` and configuration slot `cfg_slot` (when a vector was opened).
// The design stays loaded: the process ends next (freeing a large design
// record by record would cost a fifth of the run), or the next run starts
// by resetting the store; every record stays reachable from the store, so a
// sanitizer's leak check still sees a clean exit.
void front_close_run(SteeringVector vector, int cfg_slot);

// The reporter's fatal end of a compiler run (too many errors, a fatal
// report): the design is released before the reporter ends the process.
void front_on_fatal(const char *module);

// The start-up of a compiler (brisel, quelm): the output log (or the
// screen) and the error log, the configuration, the message database, the
// JK product-term limit and the parts database (a missing one is no
// failure here: the device checks report it), each failure told with the
// compilers' own one-line texts. An error log without an extension gets
// ".err" unless `error_log_as_given`.
StartupResult front_startup(const char *module, const std::string &log_path, const std::string &error_log,
                            bool error_log_as_given);
