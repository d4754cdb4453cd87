// frontrun.h: the start of a compiler run.
//
// A compiler run (brisel's, and the NRM parser's) builds one design in
// module states of the front end and the libraries under it. Before a run
// they go back to their first state, so that a second run in the same
// process begins as the first did.
#pragma once

// The design database store, the parse library's macro context, the KVL
// names and STRING table, the reporter, the message channels, the chip-file
// reader's and the control-pin table's caches and the run's input files,
// back to their start.
void front_reset_run();
