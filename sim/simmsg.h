// simmsg.h: the simulator's numbered messages and its output channels.
//
// Every error, warning and information line of the simulator goes through
// sim_report: errors print "ERROR E<n>-SIM: ", warnings "WARNING <n>-SIM: ",
// then the database text with the caller's one text argument (a name, a path,
// a count, or "near line <n>"). On the history file the same line is a
// comment line. Message texts live in data/messages/sim.txt.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/msgchan.h"
#include "support/msgdef.h"

struct Sim;

// Compile and run-time errors; each takes one text argument.
inline constexpr MsgDef SIM_E_BRACE{-5500, "s"};
inline constexpr MsgDef SIM_E_NO_STATEMENT{-5502, "s"};
inline constexpr MsgDef SIM_E_NO_RPAREN{-5503, "s"};
inline constexpr MsgDef SIM_E_MESSAGE{-5504, "s"};
inline constexpr MsgDef SIM_E_WHILE{-5505, "s"};
inline constexpr MsgDef SIM_E_CALL{-5506, "s"};
inline constexpr MsgDef SIM_E_IF{-5507, "s"};
inline constexpr MsgDef SIM_E_PARENS{-5508, "s"};
inline constexpr MsgDef SIM_E_SYNTAX{-5509, "s"};
inline constexpr MsgDef SIM_E_STACK_FULL{-5510, "s"};
inline constexpr MsgDef SIM_E_STACK_EMPTY{-5511, "s"};
inline constexpr MsgDef SIM_E_CALL_DEPTH{-5512, "s"};
inline constexpr MsgDef SIM_E_PROC_VALUE{-5513, "s"};
inline constexpr MsgDef SIM_E_FUNC_NO_VALUE{-5514, "s"};
inline constexpr MsgDef SIM_E_NOT_VARIABLE{-5515, "s"};
inline constexpr MsgDef SIM_E_REF_VALUE{-5516, "s"};
inline constexpr MsgDef SIM_E_DIV_ZERO{-5517, "s"};
inline constexpr MsgDef SIM_E_QUERY_LPAREN{-5518, "s"};
inline constexpr MsgDef SIM_E_CODE_FULL{-5519, "s"};
inline constexpr MsgDef SIM_E_RETURN_OUTSIDE{-5520, "s"};
inline constexpr MsgDef SIM_E_MEMORY{-5521, "s"};
inline constexpr MsgDef SIM_E_TOO_LONG{-5522, "s"};
inline constexpr MsgDef SIM_E_EOF{-5523, "s"};
inline constexpr MsgDef SIM_E_REDEFINE{-5524, "s"};
inline constexpr MsgDef SIM_E_ASSIGN_TARGET{-5525, "s"};
inline constexpr MsgDef SIM_E_BUILTIN_LPAREN{-5526, "s"};
inline constexpr MsgDef SIM_E_QUERY_NAME{-5527, "s"};
inline constexpr MsgDef SIM_E_QUERY_INPUT{-5528, "s"};
inline constexpr MsgDef SIM_E_LOAD_NAME{-5529, "s"};
inline constexpr MsgDef SIM_E_NESTED_STEP{-5530, "s"};
inline constexpr MsgDef SIM_E_LIBRARY_STATEMENT{-5533, "s"};
inline constexpr MsgDef SIM_E_LOAD_INSIDE{-5534, "s"};
inline constexpr MsgDef SIM_E_PARAM_OUTSIDE{-5535, "s"};
inline constexpr MsgDef SIM_E_PARAM_NUMBER{-5536, "s"};
inline constexpr MsgDef SIM_E_USER_BREAK{-5537, ""};
inline constexpr MsgDef SIM_E_EXCEPTION{-5538, ""};
inline constexpr MsgDef SIM_E_USAGE{-5543, ""};
inline constexpr MsgDef SIM_E_SECOND_FILE{-5545, "s"};
inline constexpr MsgDef SIM_E_OPEN{-5546, "s"};
inline constexpr MsgDef SIM_E_LOG_NAME{-5547, ""};
inline constexpr MsgDef SIM_E_OUTPUT_IS_INPUT{-5548, "s"};
inline constexpr MsgDef SIM_E_CREATE_FILE{-5549, "s"};
inline constexpr MsgDef SIM_E_WRITE_FAILED{-5550, "s"};
inline constexpr MsgDef SIM_E_DIRS{-5551, "s"};
inline constexpr MsgDef SIM_E_DIR_NAME{-5552, ""};
inline constexpr MsgDef SIM_E_OPTION{-5553, "s"};
inline constexpr MsgDef SIM_E_INIT{-5554, ""};
inline constexpr MsgDef SIM_E_CREATE{-5555, "s"};
inline constexpr MsgDef SIM_E_CREATE_EMPTY{-5556, "s"};
inline constexpr MsgDef SIM_E_WRITE{-5557, "s"};
inline constexpr MsgDef SIM_E_CLOSE{-5558, "s"};
inline constexpr MsgDef SIM_E_SLOT{-5559, "s"};
inline constexpr MsgDef SIM_E_SLOTS_FULL{-5560, "s"};
inline constexpr MsgDef SIM_E_THEN{-5561, "s"};
inline constexpr MsgDef SIM_E_FOR{-5562, "s"};
inline constexpr MsgDef SIM_E_AT{-5563, "s"};
inline constexpr MsgDef SIM_E_NOT_GROUP{-5564, "s"};
inline constexpr MsgDef SIM_E_ENABLE_NAME{-5565, "s"};
inline constexpr MsgDef SIM_E_AMPERSAND{-5566, "s"};
inline constexpr MsgDef SIM_E_IS_VALUE{-5567, "s"};
inline constexpr MsgDef SIM_E_RBRACKET{-5568, "s"};
inline constexpr MsgDef SIM_E_ARRAY_NAME{-5569, "s"};
inline constexpr MsgDef SIM_E_INDEX{-5570, "s"};
inline constexpr MsgDef SIM_E_ARRAY_SIZE{-5571, "s"};
inline constexpr MsgDef SIM_E_ARRAY_AGAIN{-5572, "s"};
inline constexpr MsgDef SIM_E_NOT_PROC{-5574, "s"};
inline constexpr MsgDef SIM_E_GROUP_SIZE{-5575, "s"};
inline constexpr MsgDef SIM_E_GROUP_BRACKET{-5576, "s"};
inline constexpr MsgDef SIM_E_TRACE_COLUMN{-5577, "s"};
inline constexpr MsgDef SIM_W_TRACE_REUSED{5578, "s"};
inline constexpr MsgDef SIM_E_PROCESS_TWICE{-5579, "s"};
inline constexpr MsgDef SIM_E_INTERPOSE_NAME{-5580, "s"};
inline constexpr MsgDef SIM_E_TRACE_NAME{-5581, "s"};
inline constexpr MsgDef SIM_E_EDGE{-5582, "s"};
inline constexpr MsgDef SIM_E_TRACE_STEP{-5583, "s"};
inline constexpr MsgDef SIM_E_INTERPOSE_STEP{-5584, "s"};
inline constexpr MsgDef SIM_E_PROCESS_STEP{-5585, "s"};
inline constexpr MsgDef SIM_E_PROCESS_SIGNAL{-5586, "s"};
inline constexpr MsgDef SIM_E_LIBS{-5587, "s"};
inline constexpr MsgDef SIM_E_LIB_NAME{-5588, ""};
inline constexpr MsgDef SIM_E_LIB_LOAD{-5589, "s"};
inline constexpr MsgDef SIM_I_LIB_LOADED{5590, "s"};
inline constexpr MsgDef SIM_E_PROCESS{-5591, "s"};
inline constexpr MsgDef SIM_E_PROCESS_INPUTS{-5592, "s"};
inline constexpr MsgDef SIM_E_PROCESS_BODY{-5593, "s"};
inline constexpr MsgDef SIM_E_LIMIT_NAME{-5594, ""};
inline constexpr MsgDef SIM_E_LIMIT{-5595, "s"};
inline constexpr MsgDef SIM_W_LIMIT{5596, "s"};
inline constexpr MsgDef SIM_E_DRIVE_NAME{-5597, "s"};
inline constexpr MsgDef SIM_E_LOG_TWICE{-5598, ""};

// The channels the simulator uses: its -E log is the log-file channel, its
// history file the first auxiliary file.
inline constexpr uint16_t SIM_CH_SCREEN = CH_SCREEN;
inline constexpr uint16_t SIM_CH_ERRLOG = CH_LOG;
inline constexpr uint16_t SIM_CH_HISTORY = CH_AUX1;

// Error channels: the screen, the error log, the history file once open.
uint16_t error_channels(const Sim &sim);
// Information channels: the screen and the error log.
uint16_t info_channels(const Sim &sim);
// Where history rows go: the history file, or the screen without a
// simulation file; with -V (and no -F) also the screen.
uint16_t history_channels(const Sim &sim);

// Writes `text` on `vec`. On the history file every line of it is made a
// comment line: `hist_prefix` before its first line, "; " before every
// further line, and a newline at its end.
void sim_write(Sim &sim, uint16_t vec, std::string_view hist_prefix, std::string_view text);

// Prints numbered error or warning `def` with its text argument `arg`
// (checked at compile time: the message takes that one text or none).
void sim_report(Sim &sim, MsgOneText def, const std::string &arg);
// The same for a status known only at run time (a returned error number).
void sim_report(Sim &sim, int number, const std::string &arg);

// Prints an information line "INFO SIM: " and the text of `def`.
void sim_info(Sim &sim, MsgOneText def, const std::string &arg);

// The argument of an error reported with the current line.
std::string near_line(long line);

// A write to output `path` (the history file, the error log, a file the
// program created) failed with error number `err`: reports -5550 naming it
// and the reason, and marks the run's outputs failed, so that the run ends
// with status 255 instead of leaving the file cut short as if complete.
void sim_write_failed(Sim &sim, const std::string &path, int err);

// Looks for a failed write to the history file or the error log and
// reports it (once). Returns 0, or -5550 once any output has failed.
int sim_check_outputs(Sim &sim);

// Acts on a pending break (Ctrl-C, SIGTERM, SIGHUP): prints -5537, closes the
// files and ends the run with status 255.
void sim_poll_break(Sim &sim);
