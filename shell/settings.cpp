// settings.cpp: the shell's settings, their load and save, and the option
// dialogs (see settings.h).
#include "shell/settings.h"

#include <cstdlib>

#include "platform/dos_keys.h"
#include "shell/dialogs.h"
#include "shell/files.h"
#include "shell/shell.h"
#include "shell/shellmsg.h"
#include "shell/viewer.h"
#include "support/args.h"
#include "support/config.h"
#include "support/msgchan.h"

namespace {

// True when cmp_nocase returns 0 for the value and the word; every keyword test in settings_load
// goes through it.
bool is_word(const std::string &value, const char *word)
{
    return cmp_nocase(value.c_str(), word) == 0;
}

// Only "YES" or "ON" read as true. Any other value, including "OFF" or a misspelling, reads as
// false rather than keeping the default.
bool yes_or_on(const std::string &value)
{
    return is_word(value, "YES") || is_word(value, "ON");
}

// Puts sep between neighbouring values, never before the first or after the last: {"vi", "-n"}
// with " " gives "vi -n", and an empty vector gives "".
std::string joined(const std::vector<std::string> &values, const char *sep)
{
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += sep;
        out += values[i];
    }
    return out;
}

// These are the words written for boolean keys; settings_load reads them back through yes_or_on.
const char *yes_no(bool v)
{
    return v ? "YES" : "NO";
}

// A text setting read as all its values joined by one blank. The editor
// once read every value followed by a blank, so that each save and load
// added one more blank: the command line itself puts the blank before the
// file.
void read_joined(int slot, const char *key, std::string &out)
{
    std::vector<std::string> v = cfg_get(slot, key);
    // A key with no values leaves out untouched, so the value set by settings_defaults stays.
    if (!v.empty())
        out = joined(v, " ");
}

// Splits through split_at with the limit max, then drops trailing empty items so a list text that
// ends in separators yields no blank choices. Empty items in the middle are kept.
std::vector<std::string> split_list(const std::string &text, int max)
{
    std::vector<std::string> out = split_at(text, max);
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

// ---- simulation options ----

struct SimDialog {
    // Working copies for the dialog's fields: the toggle edits async as 0 or 1. sh->settings
    // changes only when the dialog is accepted.
    ShellState *sh;
    int async;
    int16_t threshold;
};

// Returns a copy of the current settings with only the two simulation values replaced, so a save
// writes the dialog's values without touching sh->settings.
ShellSettings sim_from(const SimDialog &d)
{
    ShellSettings t = d.sh->settings;
    t.sim_async = d.async != 0;
    t.sim_threshold = d.threshold;
    return t;
}

// A save button: the dialog's keys saved; a file that cannot be opened or
// read keeps the dialog open, anything else ends it as accepted.
ButtonResult after_save(int rc)
{
    // settings_save returns 0 on success, and a write failure also ends as accepted. For every
    // failure settings_save has already shown its own error box.
    return rc == SH_E_SAVE_OPEN.number || rc == SH_E_SAVE_LOAD.number ? ButtonResult::stay
                                                                      : ButtonResult::accept;
}

ButtonResult save_sim(Form &f, int)
{
    auto *d = static_cast<SimDialog *>(f.data);
    return after_save(settings_save(d->sh->cfg_path, sim_option_keys(sim_from(*d))));
}

// ---- compile options ----

struct CompileDialog {
    // The toggles are ints for the form. fitmode indexes fit_names, and fit_text is the text of
    // the picture field.
    ShellState *sh;
    int expand, minimize, demorgan, errfile, rptfile;
    int fitmode;
    std::string fit_text;
    std::vector<std::string> fit_names;
};

// Copies the int toggles back into the bool settings, where any nonzero value becomes true.
ShellSettings compile_from(const CompileDialog &d)
{
    ShellSettings t = d.sh->settings;
    t.comp_expandeqn = d.expand;
    t.comp_minimize = d.minimize;
    t.comp_autoinv = d.demorgan;
    t.comp_errfile = d.errfile;
    t.comp_rptfile = d.rptfile;
    t.comp_fitmode = d.fitmode;
    return t;
}

// Opens the fit-mode list at the field; the choice sets the mode.
bool pick_fit_mode(Form &f, int field)
{
    auto *d = static_cast<CompileDialog *>(f.data);
    // Opens the list with the current mode preselected. A negative result (no choice made) leaves
    // both mode and text unchanged and returns false.
    int pick = pick_list(-1, -1, d->fit_names, d->fitmode);
    if (pick < 0)
        return false;
    d->fitmode = pick;
    form_set_text(f, field, d->fit_names[static_cast<size_t>(pick)]);
    return true;
}

void fit_space(Form &f, int field)
{
    // The result is dropped here: a list closed without a choice simply leaves the field as it
    // was.
    pick_fit_mode(f, field);
}

// Text equal to a name by cmp_nocase sets the mode without a list; if names repeat, the last match
// wins. For other text the list opens, and closing it without a choice returns false.
bool fit_leave(Form &f, int field)
{
    auto *d = static_cast<CompileDialog *>(f.data);
    int match = -1;
    for (size_t i = 0; i < d->fit_names.size(); ++i)
        if (cmp_nocase(d->fit_names[i].c_str(), d->fit_text.c_str()) == 0)
            match = static_cast<int>(i);
    if (match >= 0) {
        d->fitmode = match;
        return true;
    }
    return pick_fit_mode(f, field);
}

bool compile_accept(Form &f)
{
    auto *d = static_cast<CompileDialog *>(f.data);
    // Minimize or demorgan with expand off shows help topic ERRCOMPOPTS and refuses. The same
    // check guards the accept button and the save button, so this combination is never saved.
    if (!d->expand && (d->minimize || d->demorgan)) {
        show_topic(d->sh->f1_help, "ERRCOMPOPTS");
        return false;
    }
    return true;
}

ButtonResult save_compile(Form &f, int)
{
    auto *d = static_cast<CompileDialog *>(f.data);
    if (!compile_accept(f))
        return ButtonResult::stay;
    return after_save(settings_save(d->sh->cfg_path, compile_option_keys(compile_from(*d))));
}

// ---- options ----

struct OptionsDialog {
    ShellState *sh;
    std::string cmdshell, devprog, editor, printer, kvlext;
    int hotkeys;
    // Whether the most recent Save succeeded; options_dialog returns it.
    bool saved = false;
};

ShellSettings options_from(const OptionsDialog &d)
{
    ShellSettings t = d.sh->settings;
    t.cmdshell = d.cmdshell;
    t.devprog = d.devprog;
    t.editor = d.editor;
    t.printer = d.printer;
    t.hotkeys = d.hotkeys != 0;
    t.kvlext = d.kvlext;
    return t;
}

ButtonResult save_options(Form &f, int)
{
    auto *d = static_cast<OptionsDialog *>(f.data);
    int rc = settings_save(d->sh->cfg_path, option_keys(options_from(*d)));
    // A later failed save sets this back to false.
    d->saved = rc == 0;
    return after_save(rc);
}

// ---- the menu editor ----

struct MenuDialog {
    UserEntry entries[USER_ENTRIES];
    // Filled by menu_editor with the indices of FieldKind::text fields, for the PgUp/PgDn hook.
    std::vector<int> fields; // the form's editable fields, in order
};

// Every key except PgUp and PgDn comes back unchanged. For those two, focus moves three entries
// along fields from the focused one, wrapping; a field not found in the list counts as position 0.
int menu_keys_hook(Form &f, int field, int key)
{
    if (key != dos_key::pgup && key != dos_key::pgdn)
        return key;
    auto *d = static_cast<MenuDialog *>(f.data);
    int n = static_cast<int>(d->fields.size());
    int at = 0;
    for (int i = 0; i < n; ++i)
        if (d->fields[static_cast<size_t>(i)] == field)
            at = i;
    int step = key == dos_key::pgdn ? 3 : -3;
    // The double modulo keeps a negative sum in range, because C++ % keeps the sign: with n = 12
    // and at = 1, PgUp gives ((1 - 3) % 12 + 12) % 12 = 10.
    form_focus(f, d->fields[static_cast<size_t>(((at + step) % n + n) % n)]);
    return 0;
}

} // namespace

void settings_defaults(ShellSettings &s)
{
    // Every field goes back to ShellSettings' own defaults. Then cmdshell comes from $SHELL when
    // it is set and non-empty, otherwise "/bin/sh".
    s = ShellSettings{};
    const char *sh = std::getenv("SHELL");
    s.cmdshell = sh && *sh ? sh : "/bin/sh";
}

void settings_load(int slot, ShellSettings &s)
{
    // Starting from the defaults means that any key absent from the slot keeps its default value.
    settings_defaults(s);
    std::string v;
    read_joined(slot, "CMDSHELL", s.cmdshell);
    if (cfg_get1(slot, "KVLEXT", v))
        s.kvlext = v;
    read_joined(slot, "DEVPROG", s.devprog);
    read_joined(slot, "EDITOR", s.editor);
    if (cfg_get1(slot, "PRINTER", v))
        s.printer = v;
    if (cfg_get1(slot, "HOTKEYS", v))
        s.hotkeys = yes_or_on(v);
    // A value other than NOSWAP or NOEMS clears both flags, and at most one of them is ever set.
    if (cfg_get1(slot, "SWAP", v)) {
        s.noswap = is_word(v, "NOSWAP");
        s.noems = is_word(v, "NOEMS");
    }
    // Always overwritten, even when the key is absent (then with ""): its values joined by ";".
    std::vector<std::string> paths = cfg_get(slot, "SWAPPATH");
    s.swappath = joined(paths, ";");
    if (cfg_get1(slot, "WAVE_PGLEN", v)) {
        int16_t n = text_to_num(v.c_str(), 10);
        // Values outside 0..999 fall back to 66: "1200" gives 66, while "0" is kept.
        s.wave_pglen = n >= 0 && n <= 999 ? n : 66;
    }
    if (cfg_get1(slot, "WAVE_VIEW", v))
        s.wave_graphical = is_word(v, "GRAPHICAL");
    if (cfg_get1(slot, "WAVE_PRINT", v))
        s.wave_extended = is_word(v, "EXTENDED");
    // A pointer-to-member table, so that one loop reads all six YES/ON flags.
    struct Flag {
        const char *key;
        bool ShellSettings::*field;
    };
    const Flag flags[] = {
        {"COMP_ERRFILE", &ShellSettings::comp_errfile},     {"COMP_RPTFILE", &ShellSettings::comp_rptfile},
        {"COMP_EXPANDEQN", &ShellSettings::comp_expandeqn}, {"COMP_MINIMIZE", &ShellSettings::comp_minimize},
        {"COMP_AUTOINV", &ShellSettings::comp_autoinv},     {"SIM_ASYNC", &ShellSettings::sim_async}};
    for (const Flag &f : flags)
        if (cfg_get1(slot, f.key, v))
            s.*f.field = yes_or_on(v);
    // Any other word gives 0, including the "NO_REASSIGN" that fit_mode_word writes.
    if (cfg_get1(slot, "COMP_FITMODE", v))
        s.comp_fitmode = is_word(v, "REASSIGN")        ? FIT_REASSIGN
                         : is_word(v, "IGNORE_ASSIGN") ? FIT_IGNORE_ASSIGN
                                                       : 0;
    if (cfg_get1(slot, "SIM_THRESHOLD", v)) {
        int16_t n = text_to_num(v.c_str(), 10);
        // A negative number becomes 32; any non-negative number is kept as read.
        s.sim_threshold = n < 0 ? 32 : n;
    }
    // Keys PROGA, PROGB and so on: each entry is reset first, then filled from up to three values
    // (label, command, directory). Any further values are ignored.
    for (int i = 0; i < USER_ENTRIES; ++i) {
        std::string key = std::string("PROG") + static_cast<char>('A' + i);
        std::vector<std::string> values = cfg_get(slot, key);
        UserEntry &e = s.prog[i];
        e = UserEntry{};
        if (!values.empty())
            e.label = values[0];
        if (values.size() > 1)
            e.command = values[1];
        if (values.size() > 2)
            e.dir = values[2];
    }
}

// Loads the file before setting keys, so keys not in keys survive the write. The first failing
// cfg_set stops the loop. The slot is closed on every path after it opens, and the result is 0 or
// the message number of the error box already shown.
int settings_save(const std::string &cfg_path, const std::vector<SettingKey> &keys)
{
    int slot = cfg_open(cfg_path);
    if (slot < 0) {
        error_box(SH_E_SAVE_OPEN);
        return SH_E_SAVE_OPEN.number;
    }
    if (cfg_load(slot) != 0) {
        cfg_close(slot);
        error_box(SH_E_SAVE_LOAD);
        return SH_E_SAVE_LOAD.number;
    }
    int rc = 0;
    for (const SettingKey &k : keys)
        if (cfg_set(slot, k.first, k.second) != 0) {
            rc = SH_E_SAVE_WRITE.number;
            break;
        }
    if (rc == 0 && cfg_write(slot) != 0)
        rc = SH_E_SAVE_WRITE.number;
    cfg_close(slot);
    if (rc)
        error_box(SH_E_SAVE_WRITE);
    return rc;
}

// Mirrors settings_load for the two named modes. Any other mode is written as NO_REASSIGN, which
// reads back as 0.
const char *fit_mode_word(int mode)
{
    switch (mode) {
    case FIT_REASSIGN:
        return "REASSIGN";
    case FIT_IGNORE_ASSIGN:
        return "IGNORE_ASSIGN";
    default:
        return "NO_REASSIGN";
    }
}

std::vector<SettingKey> sim_option_keys(const ShellSettings &s)
{
    return {{"SIM_ASYNC", {yes_no(s.sim_async)}}, {"SIM_THRESHOLD", {std::to_string(s.sim_threshold)}}};
}

std::vector<SettingKey> compile_option_keys(const ShellSettings &s)
{
    return {
        {"COMP_EXPANDEQN", {yes_no(s.comp_expandeqn)}}, {"COMP_MINIMIZE", {yes_no(s.comp_minimize)}},
        {"COMP_AUTOINV", {yes_no(s.comp_autoinv)}},     {"COMP_ERRFILE", {yes_no(s.comp_errfile)}},
        {"COMP_RPTFILE", {yes_no(s.comp_rptfile)}},     {"COMP_FITMODE", {fit_mode_word(s.comp_fitmode)}}};
}

std::vector<SettingKey> option_keys(const ShellSettings &s)
{
    return {{"CMDSHELL", {s.cmdshell}},
            {"DEVPROG", {s.devprog}},
            {"EDITOR", {s.editor}},
            {"PRINTER", {s.printer}},
            {"HOTKEYS", {s.hotkeys ? "ON" : "OFF"}},
            {"KVLEXT", {s.kvlext}}};
}

std::vector<SettingKey> view_option_keys(const ShellSettings &s)
{
    // settings_load only tests for GRAPHICAL and EXTENDED, so STATETABLE and PLAIN read back as
    // false.
    return {{"WAVE_VIEW", {s.wave_graphical ? "GRAPHICAL" : "STATETABLE"}},
            {"WAVE_PRINT", {s.wave_extended ? "EXTENDED" : "PLAIN"}},
            {"WAVE_PGLEN", {std::to_string(s.wave_pglen)}}};
}

std::vector<SettingKey> menu_keys(const ShellSettings &s)
{
    std::vector<SettingKey> keys;
    for (int i = 0; i < USER_ENTRIES; ++i) {
        const UserEntry &e = s.prog[i];
        std::string key = std::string("PROG") + static_cast<char>('A' + i);
        // A blank or empty label writes three empty values, which drops that entry's command and
        // directory from the file.
        if (e.label.find_first_not_of(' ') == std::string::npos)
            keys.push_back({key, {"", "", ""}});
        else
            keys.push_back({key, {e.label, e.command, e.dir}});
    }
    return keys;
}

void sim_options_dialog(ShellState &sh)
{
    ShellSettings &s = sh.settings;
    SimDialog d{&sh, s.sim_async ? 1 : 0, s.sim_threshold};
    auto form = build_form(SH_T_SIM_OPTS, SH_H_COMPILE, 12, 56,
                           {fe_toggle(0, 0, SH_L_ASYNC, SH_H_SIM_FIELDS.number, &d.async, SH_V_YES, SH_V_NO),
                            fe_number(2, 0, SH_L_THRESHOLD, SH_H_SIM_FIELDS.number, &d.threshold, 5),
                            fe_accept_cancel(4), fe_button(7, -1, SH_B_SAVE_SIM, save_sim)});
    if (form)
        form->data = &d;
    // Only acceptance replaces the settings. A save followed by Cancel changes the file but leaves
    // the settings in memory as they were.
    if (run_dialog(form))
        s = sim_from(d);
}

void compile_options_dialog(ShellState &sh)
{
    ShellSettings &s = sh.settings;
    CompileDialog d{&sh,
                    s.comp_expandeqn,
                    s.comp_minimize,
                    s.comp_autoinv,
                    s.comp_errfile,
                    s.comp_rptfile,
                    s.comp_fitmode,
                    "",
                    {}};
    // At most 5 names. fit_text is preset only when the current mode indexes a name; otherwise the
    // field starts empty.
    d.fit_names = split_list(sh_label(SH_FITMODE_LIST), 5);
    if (d.fitmode >= 0 && d.fitmode < static_cast<int>(d.fit_names.size()))
        d.fit_text = d.fit_names[static_cast<size_t>(d.fitmode)];
    auto form = build_form(SH_T_COMP_OPTS, SH_H_COMP_OPTS, 16, 72,
                           {fe_fixed(0, 0, SH_F_COMPILE), fe_fixed(0, 35, SH_F_DOCUMENTATION),
                            fe_fixed(5, 0, SH_F_FITTER),
                            fe_toggle(1, 2, SH_L_EXPAND, 0, &d.expand, SH_V_YES, SH_V_NO),
                            fe_toggle(2, 2, SH_L_MINIMIZE, 0, &d.minimize, SH_V_YES, SH_V_NO),
                            fe_toggle(3, 2, SH_L_DEMORGAN, 0, &d.demorgan, SH_V_YES, SH_V_NO),
                            fe_toggle(1, 37, SH_L_ERRFILE, 0, &d.errfile, SH_V_YES, SH_V_NO),
                            fe_toggle(2, 37, SH_L_RPTFILE, 0, &d.rptfile, SH_V_YES, SH_V_NO),
                            fe_picture(6, 1, SH_L_SETTING, 0, &d.fit_text, 'A', 43, fit_leave, fit_space),
                            fe_accept_cancel(8), fe_button(11, -1, SH_B_SAVE_COMP, save_compile)});
    if (form) {
        form->data = &d;
        form->accept_check = compile_accept;
    }
    if (run_dialog(form))
        s = compile_from(d);
}

bool options_dialog(ShellState &sh, OptionsField start)
{
    ShellSettings &s = sh.settings;
    OptionsDialog d{&sh, s.cmdshell, s.devprog, s.editor, s.printer, s.kvlext, s.hotkeys ? 1 : 0};
    auto form = build_form(
        SH_T_OPTIONS, SH_H_OPTIONS, 15, 59,
        {fe_text(0, 0, SH_L_CMDSHELL, 0, &d.cmdshell, 30), fe_text(1, 0, SH_L_DEVPROG, 0, &d.devprog, 30),
         fe_text(2, 0, SH_L_EDITOR, 0, &d.editor, 30), fe_text(3, 0, SH_L_PRINTER, 0, &d.printer, 30),
         fe_toggle(4, 0, SH_L_HOTKEYS, 0, &d.hotkeys, SH_V_ON, SH_V_OFF),
         fe_picture(5, 0, SH_L_KVLEXT, 0, &d.kvlext, 'X', 3), fe_accept_cancel(7),
         fe_button(10, -1, SH_B_SAVE_OPTIONS, save_options)});
    if (form) {
        form->data = &d;
        // The OptionsField value is used directly as the field index, so its numbering must follow
        // the order of the form entries. change_command passes editor or devprog here.
        form->start_field = static_cast<int>(start);
    }
    if (!run_dialog(form))
        return false;
    // On acceptance the copies are applied and apply_hotkeys makes the toggle take effect. The
    // return value reports only a successful save, and change_command refreshes its command only
    // in that case.
    s = options_from(d);
    apply_hotkeys(sh);
    return d.saved;
}

bool menu_editor(ShellState &sh)
{
    ShellSettings &s = sh.settings;
    // The entries are edited in a copy, so Cancel leaves s.prog untouched.
    MenuDialog d;
    for (int i = 0; i < USER_ENTRIES; ++i)
        d.entries[i] = s.prog[i];
    std::vector<FormEntry> entries;
    for (int i = 0; i < USER_ENTRIES; ++i) {
        int row = 4 * i;
        std::string head = msg_text(SH_F_PROG_LABEL, static_cast<char>('A' + i));
        entries.push_back(fe_fixed(row, 0, head));
        entries.push_back(fe_picture(row, static_cast<int>(head.size()) - 2, MsgDef{}, 0, &d.entries[i].label,
                                     'X', USER_LABEL_MAX));
        entries.push_back(fe_text(row + 1, 0, SH_L_COMMAND, 0, &d.entries[i].command, USER_TEXT_MAX));
        entries.push_back(fe_text(row + 2, 0, SH_L_DIRECTORY, 0, &d.entries[i].dir, USER_TEXT_MAX));
    }
    auto form = build_form(MsgDef{}, SH_H_MENU_EDITOR, 19, 50, entries);
    if (!form) {
        error_box(SH_E_DIALOG);
        return false;
    }
    for (int i = 0; i < static_cast<int>(form->fields.size()); ++i)
        if (form->fields[static_cast<size_t>(i)].kind == FieldKind::text)
            d.fields.push_back(i);
    form->data = &d;
    form->key_hook = menu_keys_hook;
    // If the dialog is cancelled or nothing changed, nothing is copied and the menu is not
    // rebuilt.
    if (!run_dialog(form) || !form->changed)
        return false;
    for (int i = 0; i < USER_ENTRIES; ++i)
        s.prog[i] = d.entries[i];
    // The menu is rebuilt before the question, so edits take effect even when the user declines to
    // save.
    build_user_menu(sh);
    if (ask_yes_no(sh_label(SH_ASK_SAVE_MENU), true) == 1) {
        status_push(sh_label(SH_S_SAVING_MENU));
        // The result is ignored here, since settings_save shows its own error box; the function
        // returns true either way.
        settings_save(sh.cfg_path, menu_keys(s));
        status_pop();
    }
    return true;
}
