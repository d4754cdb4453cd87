// shell.h: the interactive shell `varnex`.
//
// The shell starts up against the suite's configuration file, message
// database and parts database, reads its settings, draws its screen and
// runs a menu bar from which the user edits designs, runs the flows of the
// actions, views files and help, lists directories, runs the commands of
// a menu of their own, and quits. Its state lives in one record for the
// whole run.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen_menu.h"
#include "shell/files.h"
#include "shell/settings.h"

inline constexpr const char *SHELL_PRODUCT = "Varnex";
inline constexpr const char *SHELL_RELEASE = "2.0";
inline constexpr const char *SHELL_VERSION = "2.70";
inline constexpr int SHELL_NAME_MAX = 128; // a record or play file name
inline constexpr int SHELL_PART_LIST_MAX = 99;

// Title modes of the opening screen.
enum TitleMode : int { TITLE_NORMAL = 0, TITLE_WAIT = 1, TITLE_NONE = 2 };

struct ShellState {
    std::string current_file; // base name of the design last acted on
    std::string start_dir;    // the current directory when the main loop began
    std::string cfg_path;     // the configuration file
    int debug = 0;            // flow debug level
    int title_mode = TITLE_NORMAL;
    std::vector<std::string> xvert_parts, disasm_parts; // PARTS_XVERT, PARTS_DISASM
    std::string help_files[5];                          // the Help menu's, in menu order
    std::string error_help;                             // of error-log navigation
    std::string f1_help;                                // of F1 and the compile-option check
    ShellSettings settings;
    MenuBar bar;
    Menu view_menu, util_menu, help_menu, user_menu;
    std::string dir_pattern; // the pattern last listed
    std::string known_dir;   // the current directory as last read
    CriticalError critical;  // a failure on a file or a directory, until checked
    std::string typed_command, typed_dir;
    std::vector<std::string> compile_modes; // the compile dialog's mode list, read on first use
    int compile_mode = 0;                   // the mode last chosen there
};

// The one record of the run. Everything that runs from the menus is
// handed it; the screen kit's F1 hook and the viewer's keys, which run
// without a context of the shell's, and the tests reach it here.
ShellState &shell();

// Leaving the shell: thrown to the main function, which ends the screen
// kit and the process with `status`.
struct ShellExit {
    int status;
};

// The exit question (the Quit item, Ctrl-C, a break, Esc on the menu bar):
// "yes" ends the shell with status 0. Returns false for "no".
bool exit_question();

// Applies the HOTKEYS setting to the menus and the yes/no question.
void apply_hotkeys(ShellState &sh);

// Builds the user-command menu from the settings (after they changed).
void build_user_menu(ShellState &sh);

// Command line, start-up, main loop; returns the exit status.
int shell_main(int argc, char **argv);

// The command line as the shell reads it.
struct ShellArgs {
    bool fixkbd = false;
    int debug = 0;
    int title_mode = TITLE_NORMAL;
    bool debug_usage = false; // -z0
    std::string record, play; // at most one of them
    std::string redirect;     // -z15 file
};

// Parses the words after the program name. Returns 0, or 1 after the usage
// text (a word that is not known, a second record/play, a missing name).
int parse_shell_args(const std::vector<std::string> &words, ShellArgs &args);
