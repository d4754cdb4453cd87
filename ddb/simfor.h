// simfor.h: the FOR statement of a simulation section, as the KVL parser
// builds it and as every reader (the checks, the simulation program writer,
// the KVL writer) takes it apart.
//
// A FOR statement holds a variable assignment of its variable and its start
// number, then its end number, then its nested statements. Each loop so
// keeps its own start, though the variable is one object per name. A design
// database written by an earlier build holds the variable itself first,
// with the start numbers of all its loops under it (one object per number
// text, so in the order first written); such a file is read as the loops
// were written wherever that order tells each loop's start.
#pragma once
#include <string>

#include "ddb/ddb.h"

// The parts of a FOR statement; each null where the statement has none.
struct SimForLoop {
    DdbObject *variable = nullptr;
    DdbObject *from = nullptr; // the start number
    DdbObject *to = nullptr;   // the end number
};

// Makes the holder of FOR statement `stmt`'s variable `name` and start: a
// variable assignment under `stmt`, holding the variable; the parser puts
// the start number under it.
DdbObject *sim_new_for_start(DdbObject *stmt, const std::string &name);

// The variable, start and end of FOR statement `stmt`, in either layout.
SimForLoop sim_for_loop(DdbObject *stmt);
