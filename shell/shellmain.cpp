// shellmain.cpp: the shell's command line, start-up, screen, menus and
// exit (see shell.h).
#include "shell/shell.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "flow/flow.h"
#include "platform/dos_keys.h"
#include "platform/screen.h"
#include "shell/actions.h"
#include "shell/dialogs.h"
#include "shell/files.h"
#include "shell/keyrec.h"
#include "shell/runs.h"
#include "shell/shellmsg.h"
#include "shell/viewer.h"
#include "support/args.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/searchpath.h"
#include "support/startup.h"

namespace {

inline constexpr uint8_t TITLE_ATTR = scr_attr(WHITE, BLUE);
inline constexpr uint8_t DESK_ATTR = scr_attr(LIGHTGRAY, BLUE);
inline constexpr int MENU_ROW = 1;
inline constexpr int MENU_COLS = 66;
inline constexpr int OPENING_WAIT = 10;

// The record of the run (see shell()).
ShellState g_shell;

// The files of the command line, opened before the screen kit starts.
struct KeyFiles {
    // Null when neither record nor play was given. run_shell hands the file to the recorder and
    // then nulls this, so shell_main closes it only when the run ended before that hand-over.
    FILE *fp = nullptr;
    // True for a play file, opened for reading; false for a record file, opened with "w+".
    bool play = false;
    std::string path;
};

void print_usage()
{
    std::printf("usage : %s\n", SHELL_PRODUCT);
    std::printf("   or : %s [ [play|record] <filename> ] [fixkbd]\n", SHELL_PRODUCT);
}

void print_debug_usage()
{
    // The help for the -z switches. It is printed only for -z0, after which shell_main returns 0
    // without starting the screen.
    static const char *const lines[] = {
        "where\n",
        "    -z0   ==> display this message\n",
        "    -z1   ==> display debug messages before spawning\n",
        "    -z2   ==> display program calls, don't spawn\n",
        "    -z3   ==> display data and program flow, don't spawn\n",
        "    -z10  ==> wait for keypress at startup screen\n",
        "    -z11  ==> bypass opening screen\n",
        "    -z15  ==> redirect output to <file>\n",
    };
    std::printf("%s [-z0|-z1|-z2|-z3] [-z10] [-z15 <file>]\n", SHELL_PRODUCT);
    for (const char *l : lines)
        std::fputs(l, stdout);
}

// ---- breaks and exceptions ----

// What a break asks of the shell's next wait for a key: the exit question
// (Ctrl-Break), or the end (a request to end, SIGTERM, or a hang-up,
// SIGHUP), as Quit ends it, with status 1.
struct BreakRequest {
    // Set only by a SIGINT that arrives while the screen kit runs and is not suspended; on_idle
    // clears it before asking.
    bool question = false;
    // Set by any signal other than SIGINT and never cleared, so the next wait for a key throws.
    bool end = false;
};
BreakRequest g_break;

// A break; the handler stays installed. Ctrl-Break while a child has the
// terminal is the child's. SIGTERM and SIGHUP ask nothing: nobody may be
// there to answer. A child running meanwhile was passed the signal and
// has ended before this handler runs.
int on_break()
{
    push_break_handler(on_break);
    // Only SIGINT is a question. A SIGINT while the kit is not running or is suspended sets
    // nothing.
    if (break_signal() != SIGINT)
        g_break.end = true;
    else if (scr_running() && !scr_suspended())
        g_break.question = true;
    return 0;
}

// Every wait for a key: a pending break is handled there, outside the
// break handler, so that a request to end also ends the exit question.
void on_idle()
{
    // Polled first, so that a flag it sets is seen by the checks below in this same wait.
    break_poll();
    // An end beats a pending question. The throw unwinds through menubar_run to shell_main, which
    // returns status 1.
    if (g_break.end)
        throw ShellExit{1};
    // The flag is cleared before asking: the question's own waits for a key run this hook again,
    // and would otherwise ask a second time.
    if (g_break.question && !scr_suspended()) {
        g_break.question = false;
        exit_question();
    }
}

// Ends the screen in its emergency path, writes a fixed line to descriptor 2 with write rather
// than stdio, and leaves by _exit. finish() does not run, so the start directory is not restored.
void on_fatal()
{
    scr_emergency_end();
    // sizeof line - 1 leaves out the terminating null.
    static const char line[] = "Program Violation -- program halted.\n";
    ssize_t n = ::write(2, line, sizeof line - 1);
    (void)n;
    _exit(1);
}

// The shell's keyboard hook: Ctrl-C asks the exit question.
int keyboard_hook(int key)
{
    // Ctrl-C is key 3. Returning 0 swallows it; every other key passes on unchanged, and so does
    // Ctrl-C while the screen is suspended.
    if (key == 3 && !scr_suspended()) {
        exit_question();
        return 0;
    }
    return key;
}

// ---- start-up ----

void wrong_database(const std::string &cfg_path)
{
    // Printed after scr_end, on stdout. The number shown is that of the marker message the
    // database lacked.
    std::printf("FATAL ERROR E%d-%s\n", SH_MARKER.number, SHELL_PRODUCT);
    std::printf("ERROR: Wrong message database.\n");
    std::printf("The file '%s' appears to be an incorrect version\n", msgdb_state().path.c_str());
    std::printf("of the message database.\n");
    std::printf("Make sure that the config file '%s',\n", cfg_path.c_str());
    std::printf("key '%s' is correct, and the search path(s) %s\n", "PLD_MSG", "KELDPATH");
    std::printf("are set to the right directories.\n\n");
    std::printf("If the problem persists, try reinstalling the software.\n");
    std::printf("Check your Installation guide for more details.\n");
}

// The data files that message texts name, found on the search path.
void find_data_files(ShellState &sh, int slot)
{
    // The order matches act_help's names array and the help menu's tags 0 to 4, so help_files[tag]
    // pairs with the item showing that message.
    const MsgDef *menu_files[] = {&SH_HELP_FILE_1, &SH_HELP_FILE_2, &SH_HELP_FILE_5, &SH_HELP_FILE_3,
                                  &SH_HELP_FILE_4};
    // The result stays empty when the message has no text, or when find_shipped_file leaves out
    // unfilled.
    auto find = [slot](const MsgDef &def) {
        std::string out;
        const char *name = sh_text(def);
        if (name)
            find_shipped_file(name, nullptr, slot, out);
        return out;
    };
    for (int i = 0; i < 5; ++i)
        sh.help_files[i] = find(*menu_files[i]);
    sh.error_help = find(SH_ERROR_HELP_FILE);
    sh.f1_help = find(SH_F1_HELP_FILE);
}

// The part lists of the convert and disassemble dialogs; false when an
// entry is missing.
bool read_part_lists(ShellState &sh)
{
    struct List {
        const char *entry;
        std::vector<std::string> *out;
    } lists[] = {{"PARTS_XVERT", &sh.xvert_parts}, {"PARTS_DISASM", &sh.disasm_parts}};
    for (const List &l : lists) {
        const FxtInfo *info = mpf_fxt_info(l.entry);
        // One missing entry fails all of start-up, even if a list before it was already filled.
        if (!info)
            return false;
        // At most SHELL_PART_LIST_MAX texts are kept: an entry of 120 texts gives the first 99.
        l.out->assign(info->texts.begin(),
                      info->texts.begin() + std::min<size_t>(info->texts.size(), SHELL_PART_LIST_MAX));
    }
    return true;
}

// ---- the screen ----

void draw_desktop()
{
    // Window 0 is the whole screen. It is cleared to the desk colour, then row 0 (title) and row 1
    // (menu) are painted, and a rule is drawn on row 2.
    win_clear(0, DESK_ATTR);
    win_fill(0, 0, 0, 1, SCR_COLS, ' ', TITLE_ATTR);
    win_fill(0, MENU_ROW, 0, 1, SCR_COLS, ' ', scr_attr(BLACK, LIGHTGRAY));
    for (int c = 0; c < SCR_COLS; ++c)
        win_putc(0, MENU_ROW + 1, c, cp437::hline, DESK_ATTR);
    const char *help = "<F1> for Help";
    // Right-aligned on the menu row: with SCR_COLS of 80, the 13-character text would start at
    // column 67.
    win_put(0, MENU_ROW, SCR_COLS - static_cast<int>(std::strlen(help)), help, scr_attr(BLACK, LIGHTGRAY));
}

// The title: message 6402 with the product text and name, the release and
// the version. False when a text is missing.
bool draw_title()
{
    const char *format = sh_text(SH_TITLE);
    const char *product = sh_text(SH_PRODUCT_TEXT);
    // Both texts are checked before formatting, so a missing one yields false rather than a broken
    // title.
    if (!format || !product)
        return false;
    std::string title =
        msg_text(SH_TITLE, std::string(product) + " " + SHELL_PRODUCT, SHELL_RELEASE, SHELL_VERSION);
    // The title is cut to the screen width and then centred: a 50-character title on 80 columns
    // starts at column 15.
    title = title.substr(0, SCR_COLS);
    win_put(0, 0, (SCR_COLS - static_cast<int>(title.size())) / 2, title, TITLE_ATTR);
    return true;
}

void opening_screen(int title_mode)
{
    static const char *const letters[3] = {
        "#   #   ###   ####   #   #  #####  #   #",
        " # #   #####  ####   ## ##  ###     ###",
        "  #    #   #  #  ##  #  ##  #####  #   #",
    };
    static const std::string notice = "Programmable logic design: compile, fit, simulate, program";
    static const std::string press = "< press any key to continue >";
    // The box holds its longest line with room on both sides; each line is
    // centred in it.
    int cols = static_cast<int>(notice.size()) + 8;
    // The box is 12 rows high, starts at row 6, and is the notice length plus 8 columns wide. If
    // the kit cannot open it, the opening screen is skipped.
    int w = win_open(6, (SCR_COLS - cols) / 2, 12, cols, TITLE_ATTR);
    if (w < 0)
        return;
    win_border(w, TITLE_ATTR);
    auto centred = [w, cols](int row, const std::string &text) {
        win_put(w, row, (cols - static_cast<int>(text.size())) / 2, text, TITLE_ATTR);
    };
    // All three letter rows start at one column, taken from the first row's length, so rows of
    // different lengths stay left-aligned.
    int letters_col = (cols - static_cast<int>(std::strlen(letters[0]))) / 2;
    for (int i = 0; i < 3; ++i)
        win_put(w, 2 + i, letters_col, letters[i], TITLE_ATTR);
    centred(7, notice);
    centred(9, press);
    scr_refresh();
    // TITLE_WAIT (-z10) waits for a key without limit. TITLE_NORMAL passes OPENING_WAIT to
    // wait_key. TITLE_NONE never gets here.
    if (title_mode == TITLE_WAIT)
        scr_getkey();
    else
        wait_key(OPENING_WAIT);
    win_close(w);
    scr_refresh();
}

// ---- menus ----

// The record of the run, which the menu bar carries for its actions.
ShellState &bar_shell(MenuBar &bar)
{
    // bar.data is set in build_menus before the bar opens, so every action finds the record here.
    return *static_cast<ShellState *>(bar.data);
}

void act_edit(MenuBar &bar, Menu *, int)
{
    edit_dialog(bar_shell(bar));
}
void act_compile(MenuBar &bar, Menu *, int)
{
    compile_dialog(bar_shell(bar));
}
void act_program(MenuBar &bar, Menu *, int)
{
    programmer_dialog(bar_shell(bar));
}
void act_quit(MenuBar &, Menu *, int)
{
    exit_question();
}

void act_view(MenuBar &bar, Menu *m, int i)
{
    // Dispatch is on the item's tag, not its index. The blank row makes them differ: index 5
    // carries tag 4 and falls to default.
    switch (m->items[static_cast<size_t>(i)].tag) {
    case 0:
        view_file_list({"*.kvl"}, false);
        break;
    case 1:
        // Only the error view lists two patterns, and only it passes true.
        view_file_list({"*.err", "*.log"}, true);
        break;
    case 2:
        view_file_list({"*.rpt"}, false);
        break;
    case 3:
        waveforms_dialog(bar_shell(bar));
        break;
    default:
        view_any_file();
        break;
    }
}

void act_util(MenuBar &bar, Menu *m, int i)
{
    ShellState &sh = bar_shell(bar);
    // The separator shifts indices from the fourth item on. Tag 6, and any tag not listed, opens
    // the options dialog on its first field.
    switch (m->items[static_cast<size_t>(i)].tag) {
    case 0:
        convert_dialog(sh, FLOW_DISASSEMBLE);
        break;
    case 1:
        convert_dialog(sh, FLOW_CONVERT);
        break;
    case 2:
        translate_dialog(sh);
        break;
    case 3:
        directory_dialog(sh);
        break;
    case 4:
        change_dir_dialog();
        break;
    case 5:
        command_shell(sh.settings);
        break;
    default:
        options_dialog(sh, OptionsField::cmdshell);
        break;
    }
}

void act_help(MenuBar &bar, Menu *m, int i)
{
    static const MsgDef *const names[] = {&SH_HELP_FILE_1, &SH_HELP_FILE_2, &SH_HELP_FILE_5, &SH_HELP_FILE_3,
                                          &SH_HELP_FILE_4};
    // The tag indexes both help_files and names, so it must stay within 0 to 4, as build_menus
    // assigns it.
    int tag = m->items[static_cast<size_t>(i)].tag;
    help_menu_item(bar_shell(bar).help_files[tag], sh_label(*names[tag]));
}

void act_user(MenuBar &bar, Menu *m, int i)
{
    ShellState &sh = bar_shell(bar);
    int tag = m->items[static_cast<size_t>(i)].tag;
    // Tags 0 to 23 are the user entries A to X; USER_ENTRIES (24) is the typed command, and any
    // higher tag is the menu editor.
    if (tag < USER_ENTRIES) {
        const UserEntry &e = sh.settings.prog[tag];
        run_user_command(sh, e.command, e.dir);
    } else if (tag == USER_ENTRIES) {
        typed_command(sh);
    } else {
        menu_editor(sh);
    }
}

// Label and help come from the message database. An empty label on a bar item makes build_menus
// fail.
MenuItem item(const MsgDef &label, const MsgDef &help, MenuAction action, int tag)
{
    MenuItem it;
    it.label = sh_label(label);
    it.help = sh_label(help);
    it.action = action;
    it.tag = tag;
    return it;
}

MenuItem blank_row()
{
    MenuItem it;
    it.kind = MenuItemKind::blank;
    return it;
}

MenuItem separator()
{
    MenuItem it;
    it.kind = MenuItemKind::separator;
    return it;
}

// The submenus live in the record, so the bar items' sub pointers to them stay valid for the whole
// run.
bool build_menus(ShellState &sh)
{
    sh.view_menu.items = {item(SH_M_V_KVL, SH_M_V_KVL_H, act_view, 0),
                          item(SH_M_V_ERR, SH_M_V_ERR_H, act_view, 1),
                          item(SH_M_V_RPT, SH_M_V_RPT_H, act_view, 2),
                          item(SH_M_V_WAVE, SH_M_V_WAVE_H, act_view, 3),
                          blank_row(),
                          item(SH_M_V_ANY, SH_M_V_ANY_H, act_view, 4)};
    sh.util_menu.items = {
        item(SH_M_DISASM, SH_M_DISASM_H, act_util, 0),       item(SH_M_CONVERT, SH_M_CONVERT_H, act_util, 1),
        item(SH_M_TRANSLATE, SH_M_TRANSLATE_H, act_util, 2), separator(),
        item(SH_M_DIRLIST, SH_M_DIRLIST_H, act_util, 3),     item(SH_M_CHDIR, SH_M_CHDIR_H, act_util, 4),
        item(SH_M_CMDSHELL, SH_M_CMDSHELL_H, act_util, 5),   item(SH_M_OPTIONS, SH_M_OPTIONS_H, act_util, 6)};
    sh.help_menu.items = {
        item(SH_M_HELP_1, SH_M_HELP_1_H, act_help, 0), item(SH_M_HELP_2, SH_M_HELP_2_H, act_help, 1),
        item(SH_M_HELP_3, SH_M_HELP_3_H, act_help, 2), item(SH_M_HELP_4, SH_M_HELP_4_H, act_help, 3),
        item(SH_M_HELP_5, SH_M_HELP_5_H, act_help, 4)};
    build_user_menu(sh);
    MenuItem bar_items[] = {
        item(SH_M_EDIT, SH_M_EDIT_H, act_edit, 0), item(SH_M_COMPILE, SH_M_COMPILE_H, act_compile, 0),
        item(SH_M_VIEW, SH_M_VIEW_H, nullptr, 0),  item(SH_M_PROGRAM, SH_M_PROGRAM_H, act_program, 0),
        item(SH_M_USER, SH_M_USER_H, nullptr, 0),  item(SH_M_UTILS, SH_M_UTILS_H, nullptr, 0),
        item(SH_M_HELP, SH_M_HELP_H, nullptr, 0),  item(SH_M_QUIT, SH_M_QUIT_H, act_quit, 0)};
    // Indices 2, 4, 5 and 6 are View, User, Utilities and Help in bar_items order; these carry
    // submenus and no action.
    bar_items[2].sub = &sh.view_menu;
    bar_items[4].sub = &sh.user_menu;
    bar_items[5].sub = &sh.util_menu;
    bar_items[6].sub = &sh.help_menu;
    sh.bar.items.assign(std::begin(bar_items), std::end(bar_items));
    // Only the bar labels are checked; submenu items with empty labels pass.
    for (const MenuItem &it : sh.bar.items)
        if (it.label.empty())
            return false;
    sh.bar.data = &sh;
    sh.bar.row = MENU_ROW;
    sh.bar.cols = MENU_COLS;
    // Esc on the bar: a "yes" throws ShellExit out of the bar; otherwise the hook returns false.
    sh.bar.exit_hook = []() {
        exit_question();
        return false;
    };
    apply_hotkeys(sh);
    // True only when the bar opens with status 0.
    return menubar_open(sh.bar) == 0;
}

// Opens the record or play file of the command line.
bool open_key_file(const ShellArgs &args, KeyFiles &files)
{
    // With no name given, there is nothing to open, and that is not a failure.
    if (args.record.empty() && args.play.empty())
        return true;
    files.play = !args.play.empty();
    files.path = files.play ? args.play : args.record;
    // Play reads an existing file. Record creates the file, or truncates one that exists.
    files.fp = std::fopen(files.path.c_str(), files.play ? "r" : "w+");
    if (!files.fp) {
        std::fprintf(stderr, "%s : unable to open '%s'.\n\n", SHELL_PRODUCT, files.path.c_str());
        return false;
    }
    return true;
}

// Everything after the command line, up to the menu bar's end.
int run_shell(ShellState &sh, const ShellArgs &args, KeyFiles &keys)
{
    // Only the exact value "headless" selects the headless backend; unset or any other value
    // selects the terminal.
    bool headless = [] {
        const char *mode = std::getenv("VARNEX_SCREEN");
        return mode && std::strcmp(mode, "headless") == 0;
    }();
    std::string why;
    if (scr_start(headless ? ScreenBackend::headless : ScreenBackend::terminal, why) != 0) {
        std::fprintf(stderr, "%s : the screen cannot be started: %s\n", SHELL_PRODUCT, why.c_str());
        return 1;
    }
    if (headless) {
        // Read only for the headless backend; an empty value is ignored.
        const char *dump = std::getenv("VARNEX_SCREEN_DUMP");
        if (dump && *dump)
            scr_set_dump(dump);
    }
    // The break and fatal handlers go in once the screen runs, before start-up reads any file.
    push_break_handler(on_break);
    set_fatal_handler(on_fatal);

    StartupPlan plan;
    plan.tool = SHELL_PRODUCT;
    plan.msgfile = "floran";
    plan.explain = StartupExplain::none;
    StartupResult st = tool_startup(plan);
    // Kept even on failure, because the error text names the configuration file.
    sh.cfg_path = st.cfg_path;
    if (st.code != STARTUP_OK) {
        // Each failure path ends the screen before printing, so the text reaches a normal
        // terminal.
        scr_end();
        std::printf("FATAL ERROR E%d-%s\n", st.code, SHELL_PRODUCT);
        startup_err(SHELL_PRODUCT, st.code, st.cfg_path, "floran", st.name);
        return 1;
    }
    // A database without the marker message is taken as the wrong database.
    if (!get_msg(SH_MARKER.number)) {
        scr_end();
        wrong_database(st.cfg_path);
        return 1;
    }
    // Settings and data-file paths are read from the slot start-up opened, which is then closed.
    // settings_save later opens its own slot.
    settings_load(st.slot, sh.settings);
    find_data_files(sh, st.slot);
    scr_set_help_hook(f1_help);
    cfg_close(st.slot);
    if (!read_part_lists(sh)) {
        scr_end();
        // The number printed here is always 0.
        std::printf("Failed in initdata() -- uerrno = %d\n", 0);
        return 1;
    }

    current_dir(sh.start_dir);
    sh.known_dir = sh.start_dir;
    scr_set_idle(on_idle);
    scr_set_key_filter(keyboard_hook);
    if (keys.fp) {
        if (keys.play)
            rec_start_playback(keys.fp, keys.path);
        else
            rec_start_recording(keys.fp);
        // After the hand-over, shell_main no longer closes the file.
        keys.fp = nullptr;
    }
    draw_desktop();
    // From here on, failures show an error box and return 1 with the screen still up; shell_main's
    // finish ends it.
    if (!draw_title()) {
        error_box(SH_E_TEXTS);
        return 1;
    }
    scr_refresh();
    if (sh.title_mode != TITLE_NONE)
        opening_screen(sh.title_mode);
    if (!build_menus(sh)) {
        error_box(SH_E_MENUS);
        return 1;
    }
    // Returns only if the bar ends without a throw. Quit, Esc, Ctrl-C and breaks leave by
    // ShellExit instead.
    menubar_run(sh.bar);
    return 0;
}

// Ends what the run left: the recording, the message database, the kit;
// back to the start directory.
void finish(const ShellState &sh)
{
    rec_stop_recording();
    rec_stop_playback();
    close_msgdb();
    scr_end();
    // An empty start_dir means the run failed before reading the current directory, so there is
    // nothing to return to.
    if (!sh.start_dir.empty() && ::chdir(sh.start_dir.c_str()) != 0) {
        // The directory went away; the shell ends where it is.
    }
    std::fflush(stdout);
}

} // namespace

ShellState &shell()
{
    return g_shell;
}

bool exit_question()
{
    int answer = ask_yes_no(msg_text(SH_ASK_QUIT, SHELL_PRODUCT), true);
    // Thrown from within the menu bar, a dialog or the idle hook, and caught in shell_main.
    if (answer == 1)
        throw ShellExit{0};
    return false;
}

void apply_hotkeys(ShellState &sh)
{
    sh.bar.hotkeys = sh.settings.hotkeys;
    // Both come from one setting, so the bar and the yes/no question agree. Call again after
    // HOTKEYS changes.
    set_question_hotkeys(sh.settings.hotkeys);
}

void build_user_menu(ShellState &sh)
{
    Menu &m = sh.user_menu;
    m.items.clear();
    // Two columns of 12: entry i goes to row i % 12, column (i / 12) * 19, so entry 13 (N) sits at
    // row 1, column 19.
    for (int i = 0; i < USER_ENTRIES; ++i) {
        MenuItem it;
        // The prefix letter is 'A' + i: entry 0 gives "A", entry 23 gives "X".
        it.label = std::string(1, static_cast<char>('A' + i)) + " " + sh.settings.prog[i].label;
        it.help = sh_label(SH_USER_DESC);
        it.row = i % 12;
        it.col = (i / 12) * 19;
        it.action = act_user;
        it.tag = i;
        m.items.push_back(it);
    }
    MenuItem sep = separator();
    // The three trailing items go on rows 12 to 14, below both columns.
    sep.row = 12;
    m.items.push_back(sep);
    MenuItem typed = item(SH_M_TYPED, SH_M_TYPED_H, act_user, USER_ENTRIES);
    typed.row = 13;
    m.items.push_back(typed);
    MenuItem edit = item(SH_M_MENU_EDIT, SH_M_MENU_EDIT_H, act_user, USER_ENTRIES + 1);
    edit.row = 14;
    m.items.push_back(edit);
}

int parse_shell_args(const std::vector<std::string> &words, ShellArgs &args)
{
    bool bad = false;
    // Parsing stops at the first bad word; the words after it are not read.
    for (size_t i = 0; i < words.size() && !bad; ++i) {
        const std::string &w = words[i];
        if (cmp_nocase(w.c_str(), "fixkbd") == 0) {
            args.fixkbd = true;
        } else if (cmp_nocase(w.c_str(), "record") == 0 || cmp_nocase(w.c_str(), "play") == 0) {
            bool play = cmp_nocase(w.c_str(), "play") == 0;
            // Rejected: a second record or play, a missing name, an empty name, or one longer than
            // SHELL_NAME_MAX (128) characters.
            if (!args.record.empty() || !args.play.empty() || i + 1 >= words.size() ||
                words[i + 1].size() > SHELL_NAME_MAX || words[i + 1].empty()) {
                bad = true;
                break;
            }
            (play ? args.play : args.record) = words[++i];
        } else if (w == "-z0") {
            args.debug_usage = true;
        } else if (w == "-z1" || w == "-z2" || w == "-z3") {
            // The digit after "-z": "-z2" gives debug level 2. When several are given, the last
            // one wins.
            args.debug = w[2] - '0';
        } else if (w == "-z10") {
            args.title_mode = TITLE_WAIT;
        } else if (w == "-z11") {
            args.title_mode = TITLE_NONE;
        } else if (w == "-z15") {
            if (i + 1 >= words.size()) {
                bad = true;
                break;
            }
            // The next word is taken whatever it is, even if it looks like a switch.
            args.redirect = words[++i];
        } else {
            bad = true;
        }
    }
    if (bad) {
        print_usage();
        return 1;
    }
    // Recording or playing forces TITLE_NONE, overriding -z10.
    if (!args.record.empty() || !args.play.empty())
        args.title_mode = TITLE_NONE;
    return 0;
}

int shell_main(int argc, char **argv)
{
    // argv[0], the program name, is left out.
    std::vector<std::string> words(argv + 1, argv + argc);
    ShellArgs args;
    if (parse_shell_args(words, args) != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s : Error parsing arguments -- program aborted.\n", SHELL_PRODUCT);
        return 1;
    }
    if (args.debug_usage) {
        print_debug_usage();
        return 0;
    }
    // A failed redirection is reported, and the shell goes on with stdout as it was.
    if (!args.redirect.empty() && !std::freopen(args.redirect.c_str(), "w", stdout))
        std::fprintf(stderr, "%s : redirection to '%s' failed.\n\n", SHELL_PRODUCT, args.redirect.c_str());
    KeyFiles keys;
    // The key file opens before the screen starts, so its error text reaches stderr on a normal
    // terminal.
    if (!open_key_file(args, keys)) {
        std::fprintf(stderr, "%s : Error parsing arguments -- program aborted.\n", SHELL_PRODUCT);
        return 1;
    }
    ShellState &sh = g_shell;
    sh.debug = args.debug;
    sh.title_mode = args.title_mode;
    int status = 1;
    std::string why;
    try {
        status = run_shell(sh, args, keys);
    } catch (const ShellExit &e) {
        status = e.status;
    } catch (const ScreenInputEnd &e) {
        // Input ended: status 0 for a plain end, 1 for a hang-up or a given reason. The reason is
        // printed after finish.
        status = e.hangup || !e.why.empty() ? 1 : 0;
        why = e.why;
    }
    // Still set only when run_shell returned or threw before handing the file over.
    if (keys.fp)
        std::fclose(keys.fp);
    // Runs after a normal return and after either caught exception.
    finish(sh);
    if (!why.empty())
        std::fprintf(stderr, "%s : %s\n", SHELL_PRODUCT, why.c_str());
    return status;
}
