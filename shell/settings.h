// settings.h: the shell's settings.
//
// The shell keeps its settings in the suite's configuration file: it reads
// them once at start-up, lets the user change them in its option dialogs,
// and saves a dialog's keys on request by rewriting the file (a temporary
// file renamed over it, so that a failed save leaves the file as it was).
// Settings changed and not saved last until the shell ends.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ShellState;

inline constexpr int USER_ENTRIES = 24; // PROGA to PROGX
inline constexpr int USER_LABEL_MAX = 16;
inline constexpr int USER_TEXT_MAX = 128;

struct UserEntry {
    std::string label, command, dir;
};

enum FitMode : int { FIT_NO_REASSIGN = 0, FIT_REASSIGN = 1, FIT_IGNORE_ASSIGN = 2 };

struct ShellSettings {
    std::string cmdshell; // the command processor (default: SHELL, else /bin/sh)
    std::string kvlext = "kvl";
    std::string devprog = "zelt";
    std::string editor = "vi";
    std::string printer = "PRN";
    bool hotkeys = false;
    bool noswap = false, noems = false; // SWAP: read, without effect on Linux
    std::string swappath;
    int16_t wave_pglen = 66;
    bool wave_graphical = true;
    bool wave_extended = false;
    bool comp_errfile = true, comp_rptfile = true, comp_expandeqn = true, comp_minimize = true,
         comp_autoinv = true;
    int comp_fitmode = FIT_NO_REASSIGN;
    int16_t sim_threshold = 32;
    bool sim_async = false;
    UserEntry prog[USER_ENTRIES];
};

// The defaults, then every key the configuration slot holds.
void settings_defaults(ShellSettings &s);
void settings_load(int slot, ShellSettings &s);

// One key and its values, as a dialog saves it.
using SettingKey = std::pair<std::string, std::vector<std::string>>;

// The save procedure: opens the configuration file `cfg_path` in a new
// slot, loads it whole, sets each key in order and writes it back. Returns
// 0, or the number of the message shown in a box: -6545 (the file cannot
// be opened; the dialog stays open), -6565 (it cannot be loaded; the
// dialog stays open), -6555 (a set or the write failed; the file is left
// as it was).
int settings_save(const std::string &cfg_path, const std::vector<SettingKey> &keys);

// The keys each dialog saves, in order.
std::vector<SettingKey> sim_option_keys(const ShellSettings &s);
std::vector<SettingKey> compile_option_keys(const ShellSettings &s);
std::vector<SettingKey> option_keys(const ShellSettings &s);
std::vector<SettingKey> view_option_keys(const ShellSettings &s);
std::vector<SettingKey> menu_keys(const ShellSettings &s);

// The option dialogs; each changes the settings of `sh` when accepted and
// saves into its configuration file on request. The options dialog starts
// on field `start` (0 CMDSHELL ... 3 PRINTER) and tells whether its
// settings were saved.
void sim_options_dialog(ShellState &sh);
void compile_options_dialog(ShellState &sh);
enum class OptionsField { cmdshell = 0, devprog = 1, editor = 2, printer = 3 };
bool options_dialog(ShellState &sh, OptionsField start);
// The menu editor; true when an entry was changed.
bool menu_editor(ShellState &sh);

// The fit-mode names as COMP_FITMODE saves them.
const char *fit_mode_word(int mode);
