// runs.cpp: flows, the command processor, the editor, the device
// programmer and the user commands (see runs.h).
#include "shell/runs.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "flow/builtins.h"
#include "flow/flowdrv.h"
#include "platform/dos_keys.h"
#include "platform/screen.h"
#include "shell/actions.h"
#include "shell/dialogs.h"
#include "shell/files.h"
#include "shell/shell.h"
#include "shell/shellmsg.h"
#include "support/msgchan.h"
#include "support/msgdb.h"
#include "support/searchpath.h"

namespace {

inline constexpr int FIELD_MAX = 128;

// The terminal to the child: the kit suspended, the terminal cleared, the
// message database closed.
void hand_over()
{
    std::fflush(stdout);
    scr_suspend();
    scr_console_clear();
    close_msgdb();
}

// The terminal back; false when the message database cannot be reopened.
bool take_back()
{
    bool ok = reopen_msgdb() == 0;
    std::fflush(stdout);
    scr_resume();
    return ok;
}

void wait_enter()
{
    std::fflush(stdout);
    while (scr_getkey() != dos_key::enter) {
    }
}

// Keeps a quiet flow's programs off the terminal while the kit shows the
// screen: their standard output and error go to /dev/null.
struct QuietOutput {
    int saved_out = -1, saved_err = -1;
    explicit QuietOutput(bool on)
    {
        if (!on || scr_backend() != ScreenBackend::terminal || !isatty(1))
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        saved_out = dup(1);
        saved_err = dup(2);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~QuietOutput()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        if (saved_out >= 0) {
            dup2(saved_out, 1);
            close(saved_out);
        }
        if (saved_err >= 0) {
            dup2(saved_err, 2);
            close(saved_err);
        }
    }
};

// The box shown when the message database was lost during a run: its
// text cannot come from the database.
void lost_database_box(const std::string &cfg_path)
{
    message_box("Error: Unable to reopen message database@@-@@The file handle to the message database was "
                "lost@@during the last operation.  Subsequent screen@@output will be incorrect.  Quit "
                "Immediately.@@ @@To prevent this from happening again, make sure that@@the KELDPATH "
                "directories of the configuration file@@" +
                cfg_path + "@@are full paths.");
}

// The prompt dialog of a user command: the command and its directory.
bool prompt_dialog(std::string &command, std::string &dir)
{
    auto form = build_form(SH_T_PROMPT, SH_H_PROMPT, 9, 58,
                           {fe_text(0, 0, SH_L_COMMAND, 0, &command, FIELD_MAX),
                            fe_text(2, 0, SH_L_PROMPT_DIR, 0, &dir, FIELD_MAX), fe_accept_cancel(4)});
    return run_dialog(form);
}

// The editor's file field: resolved without a default extension; a name
// that matches nothing is a new file, unless it is a pattern.
bool editor_file_leave(Form &f, int field)
{
    std::string &text = *f.fields[static_cast<size_t>(field)].text;
    text.erase(0, text.find_first_not_of(' '));
    int r = resolve(text);
    if (r == RESOLVE_CANCELLED || r == RESOLVE_NO_WINDOW || r == RESOLVE_DISK_ERROR)
        return false;
    if (r == RESOLVE_NONE && has_wildcard(text)) {
        message_box(msg_text(SH_NO_MATCH, text));
        return false;
    }
    return true;
}

struct CommandDialog {
    ShellState *sh;
    std::string command;
    OptionsField field;
};

ButtonResult change_command(Form &f, int)
{
    auto *d = static_cast<CommandDialog *>(f.data);
    const ShellSettings &s = d->sh->settings;
    if (options_dialog(*d->sh, d->field)) {
        d->command = d->field == OptionsField::editor ? s.editor : s.devprog;
        form_draw(f);
    }
    return ButtonResult::stay;
}

// The program of the command-processor setting: a name without "/" is
// searched on PATH.
std::string command_processor_path(const std::string &cmdshell)
{
    if (cmdshell.find('/') != std::string::npos)
        return cmdshell;
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        std::string dir = dirs.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        std::string candidate = (dir.empty() ? "." : dir) + "/" + cmdshell;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return cmdshell;
}

} // namespace

int run_flow_screen(const ShellState &sh, const std::string &screen_text, int action, FlowArgVector &vec,
                    int flags, const std::string &success, std::string &err_arg)
{
    bool quiet = flags & RUN_QUIET;
    if (!quiet) {
        hand_over();
        std::string text = screen_text;
        if (!text.empty() && text[0] == '\f')
            text.erase(0, 1);
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    } else {
        close_msgdb();
    }
    int status;
    {
        QuietOutput q(quiet);
        status =
            run_flow(action, sh.cfg_path, sh.debug, vec, FLORAN_VECTOR_ARGC, flow_builtin_table, err_arg);
    }
    if (reopen_msgdb() != 0) {
        // Without the database this line is the shell's own.
        std::printf("%s Error: unable to reopen message database.\n", SHELL_PRODUCT);
        if (!quiet)
            wait_enter();
        scr_resume();
        return status;
    }
    if (quiet) {
        scr_refresh();
        return status;
    }
    bool pause = flags & RUN_PAUSE;
    if (status != 0) {
        int number = 0;
        std::string text = flow_status_text(status, err_arg, number);
        std::fputs(msg_text(SH_C_FLOW_ERROR, -number, SHELL_PRODUCT, text).c_str(), stdout);
        std::fputs(sh_label(SH_C_ENTER_AFTER_ERROR).c_str(), stdout);
        wait_enter();
        pause = !pause;
    } else {
        std::printf("%s\n", success.c_str());
    }
    if (pause) {
        std::fputs(sh_label(SH_C_ENTER).c_str(), stdout);
        wait_enter();
    }
    take_back();
    return status;
}

int spawn_with_screen(const std::string &path, const std::vector<std::string> &args, int &exit_status,
                      bool quiet, const SpawnSetup &setup)
{
    // The database closes while the program runs: the note is read first.
    std::string note = quiet ? "" : msg_text(SH_C_TYPE_EXIT, SHELL_PRODUCT);
    hand_over();
    std::fputs(note.c_str(), stdout);
    std::fflush(stdout);
    int rc = proc_spawn(path, args, exit_status, setup) < 0 ? -1 : 0;
    if (rc < 0)
        exit_status = 99;
    if (!take_back())
        return -1;
    return rc;
}

int system_with_screen(const std::string &command_line, bool pause_on_failure)
{
    hand_over();
    int rc = run_system(command_line);
    if (reopen_msgdb() != 0) {
        scr_resume();
        return -1;
    }
    if (rc != 0 && pause_on_failure) {
        std::fputs(sh_label(SH_C_ENTER).c_str(), stdout);
        wait_enter();
    }
    take_back();
    return rc;
}

namespace {

// The quoting context of /bin/sh at a point of a command line: plain text
// (at the top or inside a command substitution), inside double quotes, or
// inside backquotes. Single quotes are a flag of the innermost context.
struct QuoteContext {
    enum Kind { PLAIN, DOUBLE, BACKQUOTE } kind = PLAIN;
    bool substitution = false; // a "$(" ... ")" context
    int parens = 0;            // "(" open inside that substitution
};

// `text` with a backslash before each of `special`.
std::string backslashed(const std::string &text, std::string_view special)
{
    std::string out;
    for (char ch : text) {
        if (special.find(ch) != std::string_view::npos)
            out += '\\';
        out += ch;
    }
    return out;
}

// `text` as /bin/sh must see it to take it as it is at the end of `stack`:
// quoted for the innermost context (between single quotes: as shell_quote
// writes it inside its own), then escaped once more for each backquote
// around it, whose text the shell reads with its backslashes taken away
// first.
std::string quoted_for(const std::vector<QuoteContext> &stack, bool in_single, const std::string &text)
{
    std::string out = shell_quote(text);
    if (in_single)
        out = out.substr(1, out.size() - 2);
    else if (stack.back().kind == QuoteContext::DOUBLE)
        out = backslashed(text, "\\\"$`");
    for (const QuoteContext &c : stack)
        if (c.kind == QuoteContext::BACKQUOTE)
            out = backslashed(out, "\\`");
    return out;
}

} // namespace

// The command is read as /bin/sh reads its quotes, so that each
// replacement is quoted for the place it stands in: a name between the
// user's own quotes, single or double, or inside a command substitution,
// stays the one word it is. An escaped "\$F" is the user's literal text.
std::string substitute_command(const std::string &command, const std::string &file, const std::string &dir)
{
    std::string out;
    std::vector<QuoteContext> stack(1);
    bool in_single = false;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        bool last = i + 1 == command.size();
        if (c == '$' && !last && (command[i + 1] == 'F' || command[i + 1] == 'D')) {
            out += quoted_for(stack, in_single, command[i + 1] == 'F' ? file : dir);
            ++i;
            continue;
        }
        out += c;
        QuoteContext &top = stack.back();
        if (in_single) {
            in_single = c != '\'';
        } else if (c == '\\' && !last) {
            out += command[++i];
        } else if (c == '\'' && top.kind != QuoteContext::DOUBLE) {
            in_single = true;
        } else if (c == '"' || c == '`') {
            QuoteContext::Kind kind = c == '"' ? QuoteContext::DOUBLE : QuoteContext::BACKQUOTE;
            if (top.kind == kind)
                stack.pop_back();
            else
                stack.push_back({kind});
        } else if (c == '$' && !last && command[i + 1] == '(') {
            out += command[++i];
            stack.push_back({QuoteContext::PLAIN, true});
        } else if (top.kind == QuoteContext::PLAIN && top.substitution && (c == '(' || c == ')')) {
            if (c == '(')
                ++top.parens;
            else if (top.parens > 0)
                --top.parens;
            else
                stack.pop_back();
        }
    }
    return out;
}

std::string editor_command_line(const std::string &editor, const std::string &file)
{
    return editor + " " + shell_quote(file);
}

void command_shell(const ShellSettings &s)
{
    std::string prompt = msg_text(SH_PROMPT, "PROMPT", SHELL_PRODUCT);
    SpawnSetup setup;
    size_t eq = prompt.find('=');
    if (eq != std::string::npos && eq > 0)
        setup.env.push_back({prompt.substr(0, eq), prompt.substr(eq + 1)});
    std::string path = command_processor_path(s.cmdshell);
    int exit_status = 0;
    if (spawn_with_screen(path, {s.cmdshell}, exit_status, false, setup) < 0)
        error_box(SH_E_CMDSHELL);
}

void edit_dialog(ShellState &sh)
{
    CommandDialog d{&sh, sh.settings.editor, OptionsField::editor};
    std::string file = (sh.current_file.empty() ? "*" : sh.current_file) + "." + sh.settings.kvlext;
    auto form = build_form(SH_T_EDIT, SH_H_EDIT, 12, 56,
                           {fe_text(0, 0, SH_L_EDIT_CMD, 0, &d.command, FIELD_MAX),
                            fe_text(2, 0, SH_L_EDIT_FILE, 0, &file, FIELD_MAX, editor_file_leave),
                            fe_accept_cancel(4), fe_button(7, -1, SH_B_CHANGE_EDITOR, change_command)});
    if (form) {
        form->data = &d;
        form->start_field = 1;
    }
    if (!run_dialog(form))
        return;
    system_with_screen(editor_command_line(d.command, file), false);
    sh.current_file = set_ext(file, nullptr);
}

void programmer_dialog(ShellState &sh)
{
    CommandDialog d{&sh, sh.settings.devprog, OptionsField::devprog};
    auto form =
        build_form(SH_T_PROGRAMMER, SH_H_PROGRAMMER, 13, 58,
                   {fe_fixed(0, 0, SH_PROG_TEXT_1), fe_fixed(1, 0, SH_PROG_TEXT_2),
                    fe_text(3, 0, SH_L_SETTING, 0, &d.command, FIELD_MAX), fe_accept_cancel(5),
                    fe_button(8, -1, SH_B_CHANGE_DEVPROG, change_command)});
    if (form)
        form->data = &d;
    if (!run_dialog(form))
        return;
    system_with_screen(d.command, false);
}

void run_user_command(const ShellState &sh, const std::string &command_in, const std::string &dir_in)
{
    std::string dir = dir_in;
    if (command_in.find_first_not_of(' ') == std::string::npos)
        return;
    std::string remembered;
    if (current_dir_checked(remembered) != 0)
        return;
    // The prompt of a "?" command shows the line that will run, its names
    // in place.
    bool ask = command_in[0] == '?';
    std::string line = substitute_command(command_in.substr(ask ? 1 : 0), sh.current_file, remembered);
    if (ask && !prompt_dialog(line, dir))
        return;
    bool moved = dir.find_first_not_of(' ') != std::string::npos;
    if (moved && change_dir_checked(dir) != 0) {
        error_box(SH_E_USER_DIR);
        return;
    }
    if (system_with_screen(line, true) == -1 && reopen_msgdb() != 0)
        lost_database_box(sh.cfg_path);
    if (moved && change_dir_checked(remembered) != 0)
        error_box(SH_E_BACK_DIR);
}

void typed_command(ShellState &sh)
{
    if (sh.typed_dir.empty())
        current_dir(sh.typed_dir);
    if (!prompt_dialog(sh.typed_command, sh.typed_dir))
        return;
    std::string command = sh.typed_command;
    if (!command.empty() && command[0] == '?')
        command.erase(0, 1);
    run_user_command(sh, command, sh.typed_dir);
}
