// ddb_to_sim.h: the simulation program writer.
//
// Turns a design database into the simulation program that dovrin runs: one
// process per primitive instance that calls the primitive's model of the
// simulation library, processes that evaluate the equations driving the
// primitives' inputs, pin processes for pin-feedback cells, a trace for every
// pin, and the design's SIMULATION statements translated into simulator
// commands (with a generated print procedure that writes the trace file).
#pragma once
#include <string>

#include "ddb/ddb.h"
#include "support/msgdef.h"

// Messages of the writer (module word "PARSLIB").
inline constexpr MsgDef MSG_SIM_NO_MEMORY{-4355, ""};
inline constexpr MsgDef MSG_SIM_BAD_NETLIST{-4111, "s"};      // netlist name
inline constexpr MsgDef MSG_SIM_BAD_PRIMITIVE{-4109, "s"};    // primitive type name
inline constexpr MsgDef MSG_SIM_UNCONNECTED{-4110, "s"};      // first output's name
inline constexpr MsgDef MSG_SIM_CANNOT_WRITE{-4112, "s"};     // simulation file name
inline constexpr MsgDef MSG_SIM_IS_INPUT{-4114, "s"};         // simulation file name
inline constexpr MsgDef MSG_SIM_NOT_OURS{-4115, "s"};         // simulation file name
inline constexpr MsgDef MSG_SIM_VECTOR_TOO_WIDE{-4113, "sd"}; // vector name, member limit
inline constexpr MsgDef MSG_SIM_FILE{4459, "s"};              // simulation file name

// The most members a vector may have: the simulator's group constructor
// takes at most this many elements.
inline constexpr int SIM_VECTOR_MAX_MEMBERS = 23;

// Whether a design without a SIMULATION section gets a simulation program.
enum SimWrite { SIM_IF_SECTION = 0, SIM_ALWAYS = 1 };

// Writes the simulation program of `root` to `baseName` with extension
// "sim"; with SIM_IF_SECTION a design without a SIMULATION section writes
// nothing. The program closes with the writer's mark, and a file under its
// name that the system did not write is kept (-4115). Returns 0, or a
// negative status (reported as -4112) when the file cannot be written; the
// design's own faults are fatal reports.
int ddb_to_sim(DdbObject *root, const std::string &baseName, SimWrite when);

// 1 when the design has a SIMULATION section (the object "@NSIM").
int sim_has_section();

// True when `node` (or, for a complement name, its plain twin) is the name
// operand of a VECTOR statement.
bool sim_is_vector(DdbObject *node);

// The simulator name of `node` as a stimulus target: the cell's side of a
// pin-feedback pin (".int") or, with `drive`, the outside's side (".ext").
std::string sim_target_name(DdbObject *node, bool drive);

// The next trace number for a vector's trace; counts up.
int sim_next_trace_number();

// Starts the trace numbering again as at process start; for tests.
void ddb_to_sim_reset();
