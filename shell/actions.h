// actions.h: the dialogs of the shell's five actions and the argument
// vectors of their flows.
//
// Compile and simulate, translate, convert, disassemble and waveforms each
// have a dialog. When the user accepts it, the shell builds the action's
// argument vector from the dialog's fields and the saved settings, runs the
// part's flow with the run discipline of runs.h, shows the result and
// makes the output's base name the current file. The vectors of compile,
// translate, convert and disassemble are floran's (flow/flowdrv.h), so that
// a flow sees one layout whichever program runs it; the waveform action is
// the shell's alone.
#pragma once
#include <string>

#include "flow/flow.h"
#include "shell/settings.h"

struct ShellState;

// A flag as the flows take it: "0" on, "1" off.
const char *flow_flag(bool on);

// The vectors (17 entries: $0 to $15 and the closing one; empty when the
// vector cannot be built).
FlowArgVector compile_vector(const std::string &file, int mode, const ShellSettings &s);
FlowArgVector translate_vector(const std::string &input, const std::string &output);
FlowArgVector convert_vector(int action, const std::string &part, const std::string &package,
                             const std::string &input, const std::string &output);
FlowArgVector waveform_vector(const std::string &history, const ShellSettings &s, bool print);

// The display field of the convert and disassemble dialogs: "N" for the
// package PLCC, "A" for PGA, "D" for any other, then the part's name.
std::string display_field(const std::string &package, const std::string &canonical);

// The packages of a part: the list of the parts-database entry its flow
// list names at entry 3.
std::vector<std::string> part_packages(const std::string &part);

void compile_dialog(ShellState &sh);
void translate_dialog(ShellState &sh);
void convert_dialog(ShellState &sh, int action); // FLOW_CONVERT or FLOW_DISASSEMBLE
void waveforms_dialog(ShellState &sh);
