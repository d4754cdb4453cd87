// sim.h: the whole state of one simulator run.
//
// The modules of the simulator (symbols, lexer, machine, compiler, text
// statements, kernel, history) each keep their state in one record; Sim holds
// one of each, so a program run or a test makes one Sim and passes it on.
#pragma once
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/compiler.h"
#include "sim/history.h"
#include "sim/kernel.h"
#include "sim/machine.h"
#include "sim/plan.h"
#include "sim/simio.h"
#include "sim/simlex.h"
#include "sim/simmsg.h"
#include "sim/symtab.h"

inline constexpr int SIM_LIBS_MAX = 16;
inline constexpr int SIM_DIRS_MAX = 16;

// State of the program around the language: options, channels, input.
struct ProgramState {
    bool quiet = false;                   // -F: started by another program
    bool echo = false;                    // -V: history rows also on the screen
    std::vector<std::string> libraries;   // -L
    std::vector<std::string> search_dirs; // -S
    int cfg_slot = -1;
    bool have_msgdb = false;
    uint16_t errlog = 0; // SIM_CH_ERRLOG once the -E log is open
    std::string errlog_path;
    uint16_t history = 0; // SIM_CH_HISTORY once the history file is open
    std::string history_path;
    bool output_failed = false;     // a write to an output failed: the run ends with 255
    uint16_t reported_failures = 0; // the channels whose failed write was reported
    FILE *input = nullptr;          // the simulation file, null for standard input
    std::string sim_path;
    // The plain paths only (VARNEX_SIM_PLAIN set and not 0): no fused
    // expressions, calls or conditions, no body plans, no assignment
    // shortcut of the compiler, and a kernel that takes every snapshot and
    // check on every watched signal and looks at every process in every
    // pass. A test runs programs both ways and compares what they write.
    bool plain = false;
};

struct Sim {
    SymbolTable symbols;
    LexState lex;
    MachineState machine;
    CompilerState comp;
    IoState io;
    KernelState kernel;
    PlanState plans;
    HistState hist;
    ProgramState prog;
};

// Set by the break signals; acted on by sim_poll_break.
extern volatile std::sig_atomic_t sim_break_flag;

// Makes a ready Sim: symbol table and machine areas, and the plain paths
// when the environment asks for them. Returns 0 or -5521.
int sim_init(Sim &sim);

// Finds a library or "load" file: as given, behind each -S directory, then in
// the current directory and the KELDPATH directories. Empty when not found.
std::string find_sim_file(Sim &sim, const std::string &name);

// Loads a library (-L, `library` set) or "load" file with the
// definition-only loop. Returns 0, -5546 when not found, or the error of a
// failed definition (reported with -5589 and its line in the file). A
// library not found is reported so too; a "load" file not found only with
// its name, since the statement's own error line follows.
int load_library(Sim &sim, const std::string &name, bool library);

// The simulator program: options, start-up, libraries, statement loop,
// shutdown. Returns the exit status.
int dovrin_main(int argc, char **argv);
