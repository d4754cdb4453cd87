// compiler.h: the statement and expression compiler of the simulation language.
//
// Reads tokens and appends threaded code for one statement at a time. A
// top-level statement is compiled at the persistent start of the code area
// and run at once; procedure, function and process bodies stay in the code
// area for later calls. Expressions have no operator precedence: a primary,
// then optionally a two-operand operator and a whole expression.
#pragma once
#include <deque>
#include <string>

#include "sim/simio.h"

struct Sim;
struct SimSymbol;

// Module state of the compiler.
struct CompilerState {
    int block_depth = 0;   // braces of ordinary statements
    int process_depth = 0; // braces of process bodies
    int nesting = 0;       // statements and primaries being compiled
    bool in_function = false;
    bool in_process = false;
    std::deque<std::string> texts;  // strings the code points to
    std::deque<TextRecord> records; // message and write records
    // How many of each the persistent code (the bodies) holds.
    size_t texts_kept = 0, records_kept = 0;
    SimSymbol *one = nullptr;       // the constant 1 of "for" steps
};

// Compiles one top-level statement to the persistent start, ended by a null
// cell. Returns 0, -1 at the end of input, or a negative error.
int compile_statement(Sim &sim);

// The definition-only loop of library files and "load": compiles and runs
// procedure, function and process definitions to the end of input.
// Returns 0, or a negative error (-5533 for any other statement).
int compile_definitions(Sim &sim);
