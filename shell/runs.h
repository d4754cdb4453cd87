// runs.h: running programs from the shell.
//
// The shell runs other programs in four ways: the flows of the actions
// through the flow engine, the command processor as an interactive shell,
// single command lines (the editor, the device programmer, user commands)
// through the command processor, and the commands of the user-command
// menu. Around every run it hands the terminal to the child (the screen
// kit suspended, the terminal cleared), closes and reopens its message
// database, and afterwards shows the result.
//
// Every file name the shell puts into a command line ($F, $D, the
// editor's file) is quoted for /bin/sh, so that no file name can change
// what the command does.
#pragma once
#include <string>
#include <vector>

#include "flow/flow.h"
#include "platform/process.h"

struct ShellSettings;
struct ShellState;

// Flags of a flow run.
inline constexpr int RUN_CLEAR = 1;  // the screen cleared for the programs
inline constexpr int RUN_STDWIN = 2; // the "stdwin" device asked for (none on Linux: as RUN_CLEAR)
inline constexpr int RUN_QUIET = 4;  // nothing shown before or after
inline constexpr int RUN_PAUSE = 8;  // a pause after success

// Runs the flow of `action` with `vec` (its count that of floran's
// vectors) under the run discipline: the screen text, the flow, the
// result with `success`. Returns the flow's status; `err_arg` receives the
// failing item.
int run_flow_screen(const ShellState &sh, const std::string &screen_text, int action, FlowArgVector &vec, int flags,
                    const std::string &success, std::string &err_arg);

// Starts a program with the screen handed over (the command-processor
// shell). Returns the result of spawn_program, or -1 when the message
// database cannot be reopened.
int spawn_with_screen(const std::string &path, const std::vector<std::string> &args, int &exit_status,
                      bool quiet, const SpawnSetup &setup);
// Runs a command line through the command processor with the screen
// handed over; a nonzero result pauses when `pause_on_failure`. Returns
// the command's status, or -1 when the message database cannot be
// reopened.
int system_with_screen(const std::string &command_line, bool pause_on_failure);

// `command` with every "$F" replaced by `file` and every "$D" by `dir`,
// each quoted for the shell where it stands (outside quotes, between the
// command's own single or double quotes, inside a command substitution), in
// one pass from left to right (a replacement is never scanned again); an
// escaped "\$F" stays as it is.
std::string substitute_command(const std::string &command, const std::string &file, const std::string &dir);

// The editor's command line for `file`: the editor command, a blank and
// the file quoted.
std::string editor_command_line(const std::string &editor, const std::string &file);

void command_shell(const ShellSettings &s);
void edit_dialog(ShellState &sh);
void programmer_dialog(ShellState &sh);
// A user command (menu entry or typed): command and directory.
void run_user_command(const ShellState &sh, const std::string &command, const std::string &dir);
void typed_command(ShellState &sh);
