// actions.cpp: the action dialogs and their flows (see actions.h).
#include "shell/actions.h"

#include <algorithm>

#include "flow/flowdrv.h"
#include "platform/files.h"
#include "shell/dialogs.h"
#include "shell/files.h"
#include "shell/runs.h"
#include "shell/shell.h"
#include "shell/shellmsg.h"
#include "shell/viewer.h"
#include "support/args.h"
#include "support/msgchan.h"
#include "support/partsdb.h"
#include "support/searchpath.h"

namespace {

// The longest text the file and output fields accept.
inline constexpr int FIELD_MAX = 128;
// Given to split_at when the shell's list of compile modes is first split.
inline constexpr int LIST_MAX = 5;
// The first word of every waveform vector.
inline constexpr const char *PART_DEFAULT = "PLDFLOW";

// What a file field's leave check needs: the default extension, whether
// the file must exist, and a check of its own after the resolution.
struct FileRules {
    std::string ext;
    bool must_exist = true;
    FieldCheck after = nullptr;
};

// Runs when a file field is left. It strips leading blanks and adds the default extension when the
// last path component has none. For example, "design" with the extension "nrm" becomes
// "design.nrm", while for "dir.x/design" the dot in the directory does not count. The text may be
// changed again by resolve, since it is passed by reference.
bool file_leave(Form &f, int i)
{
    FormField &field = f.fields[static_cast<size_t>(i)];
    auto *rules = static_cast<FileRules *>(field.data);
    std::string &text = *field.text;
    text.erase(0, text.find_first_not_of(' '));
    if (!rules->ext.empty() && find_ext(text.substr(last_component(text))) == std::string_view::npos)
        text += "." + rules->ext;
    int r = resolve(text);
    // A cancelled, windowless or disk-error resolution keeps the focus without a message of its
    // own here.
    if (r == RESOLVE_CANCELLED || r == RESOLVE_NO_WINDOW || r == RESOLVE_DISK_ERROR)
        return false;
    // When nothing matches, a wildcard pattern or a file that must exist shows the no-match box
    // and keeps the focus.
    if (r == RESOLVE_NONE && (has_wildcard(text) || rules->must_exist)) {
        message_box(msg_text(SH_NO_MATCH, text));
        return false;
    }
    return rules->after ? rules->after(f, i) : true;
}

FormEntry file_entry(int row, const MsgDef &label, std::string *text, FileRules *rules)
{
    // The rules reach file_leave through the field's data pointer. They must live as long as the
    // form, which the dialog structs on the dialog functions' stacks do.
    FormEntry e = fe_text(row, 0, label, 0, text, FIELD_MAX, file_leave);
    e.data = rules;
    return e;
}

std::string lower(std::string s)
{
    downcase(s);
    return s;
}

// An existing output: the overwrite question; false refuses.
bool may_overwrite(const std::string &path)
{
    // No existing file means no question. Otherwise only an answer of 1 lets the output be
    // written.
    return !file_exists(path) || ask_yes_no(msg_text(SH_ASK_OVERWRITE, path), true) == 1;
}

// A list field's choice: the index in `names` its text matches (the last
// match wins), or -1.
int list_index(const std::vector<std::string> &names, const std::string &text)
{
    // The comparison ignores case, so "abc" matches "ABC".
    int match = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (cmp_nocase(names[i].c_str(), text.c_str()) == 0)
            match = static_cast<int>(i);
    return match;
}

// A pick list under a field; the choice goes into the field.
int pick_for_field(Form &f, int i, const std::vector<std::string> &names, int start, bool headings)
{
    const FormField &field = f.fields[static_cast<size_t>(i)];
    // The list opens one screen row below the field. The form's scroll offset `top` is taken off,
    // so a scrolled form still places the list under the field.
    int row = win_row(f.win) + f.first_row + field.row - f.top + 1;
    int col = win_col(f.win) + field.edit_col;
    // A start of -1, from a text that matches no entry, opens the list at its first entry.
    int pick = pick_list(row, col, names, std::max(0, start), nullptr, nullptr, headings);
    if (pick >= 0)
        form_set_text(f, i, names[static_cast<size_t>(pick)]);
    return pick;
}

// Shows the screen text, runs the flow and tells whether it succeeded.
int run_action(const ShellState &sh, const MsgDef &screen, int action, FlowArgVector &vec, int flags,
               const MsgDef &success)
{
    // An empty vector is what request_vector returns when floran could not build the request.
    if (vec.empty()) {
        error_box(SH_E_DIALOG);
        return -1;
    }
    std::string err_arg;
    return run_flow_screen(sh, sh_label(screen), action, vec, flags, sh_label(success), err_arg);
}

// ---- compile ----

struct CompileDialog {
    ShellState *sh = nullptr;
    FileRules rules;
    std::string file;
    std::string mode_text;
    // Index into `modes`, and kept in step with `mode_text`, the text the field shows.
    int mode = 0;
    std::vector<std::string> modes;
};

void mode_space(Form &f, int i)
{
    auto *d = static_cast<CompileDialog *>(f.data);
    int pick = pick_for_field(f, i, d->modes, d->mode, false);
    if (pick >= 0)
        d->mode = pick;
}

// A text that names a mode stands without the list. Any other text opens the list, and choosing
// nothing keeps the focus on the field.
bool mode_leave(Form &f, int i)
{
    auto *d = static_cast<CompileDialog *>(f.data);
    int match = list_index(d->modes, d->mode_text);
    if (match < 0)
        match = pick_for_field(f, i, d->modes, d->mode, false);
    if (match < 0)
        return false;
    d->mode = match;
    return true;
}

// Returning stay keeps the compile dialog open after the options dialog closes.
ButtonResult open_compile_options(Form &f, int)
{
    compile_options_dialog(*static_cast<CompileDialog *>(f.data)->sh);
    return ButtonResult::stay;
}

ButtonResult open_sim_options(Form &f, int)
{
    sim_options_dialog(*static_cast<CompileDialog *>(f.data)->sh);
    return ButtonResult::stay;
}

// ---- translate ----

struct TranslateDialog {
    FileRules rules;
    std::string input = "*.nrm", output;
};

bool translate_input_after(Form &f, int i)
{
    auto *d = static_cast<TranslateDialog *>(f.data);
    // The extension is taken with its dot from the last component only: "a.b/x.NRM" gives ".NRM",
    // which passes, since the comparison ignores case.
    size_t dot = find_ext(d->input.substr(last_component(d->input)));
    std::string ext = dot == std::string_view::npos ? "" : d->input.substr(last_component(d->input) + dot);
    if (cmp_nocase(ext.c_str(), ".nrm") != 0 && cmp_nocase(ext.c_str(), ".smf") != 0) {
        error_box(SH_E_TRANSLATE_EXT);
        return false;
    }
    // The output is derived anew each time the input field is left, replacing whatever was typed
    // there.
    d->output = set_ext(d->input, "kvl");
    form_draw(f);
    (void)i;
    return true;
}

bool translate_accept(Form &f)
{
    auto *d = static_cast<TranslateDialog *>(f.data);
    return may_overwrite(d->output);
}

// ---- convert and disassemble ----

struct ConvertDialog {
    const ShellState *sh = nullptr;
    FileRules rules;
    int action = FLOW_CONVERT;
    std::string input = "*.jed", part, display, package, output;
    const std::vector<std::string> *parts = nullptr;
    std::vector<std::string> packages;
    std::string out_ext;
    int part_field = -1, display_field = -1, package_field = -1, output_field = -1;
};

std::string canonical(const std::string &part)
{
    const char *name = mpf_part_name(part);
    return name ? name : part;
}

void refresh_display(Form &f, ConvertDialog &d)
{
    d.display = d.part.empty() ? "" : display_field(d.package, canonical(d.part));
    form_draw(f);
}

// After a part was chosen: the output named after it, its packages.
void part_chosen(Form &f, ConvertDialog &d)
{
    // The output name is the canonical part name in lower case. For example, canonical "ABC" with
    // out_ext "jed" gives "abc.jed". Each time the part field is left, this overwrites an output
    // the user edited.
    d.output = lower(canonical(d.part)) + "." + d.out_ext;
    d.packages = part_packages(d.part);
    // The current package stays if the new part offers it, and otherwise the first one is taken.
    // An empty list leaves the package as it was.
    if (!d.packages.empty() && list_index(d.packages, d.package) < 0)
        d.package = d.packages[0];
    refresh_display(f, d);
}

// A list field's pick list, opened on the entry the field holds; false
// when the list is empty or the user chose nothing.
bool choose(Form &f, int i, const std::vector<std::string> &names, bool headings)
{
    if (names.empty())
        return false;
    const std::string &text = *f.fields[static_cast<size_t>(i)].text;
    // The list opens on the entry the field holds, or on the first entry when none matches.
    return pick_for_field(f, i, names, std::max(0, list_index(names, text)), headings) >= 0;
}

// The part and package fields: their list, what follows a choice, whether
// the list has headings.
struct ListRule {
    const std::vector<std::string> &(*names)(const ConvertDialog &d);
    void (*after)(Form &f, ConvertDialog &d);
    bool headings;
};

const ListRule kPartRule{[](const ConvertDialog &d) -> const std::vector<std::string> & { return *d.parts; },
                         part_chosen, true};
const ListRule kPackageRule{
    [](const ConvertDialog &d) -> const std::vector<std::string> & { return d.packages; }, refresh_display,
    false};

// Space (`open`) or leaving the field: a text in the list stands, any
// other opens the list; false keeps the focus.
bool list_field(Form &f, int i, const ListRule &rule, bool open)
{
    auto *d = static_cast<ConvertDialog *>(f.data);
    const std::vector<std::string> &names = rule.names(*d);
    // With `open` the list always opens. On leaving, it opens only when the text is not in the
    // list. `after` runs in both cases once a text stands.
    if ((open || list_index(names, *f.fields[static_cast<size_t>(i)].text) < 0) &&
        !choose(f, i, names, rule.headings))
        return false;
    rule.after(f, *d);
    return true;
}

// An action no part offers: the part field says so (and keeps the focus).
bool no_parts(const ConvertDialog &d)
{
    if (!d.parts->empty())
        return false;
    // The box names the action, conversion or disassembly. Returning true makes the part field's
    // leave check refuse.
    status_box(SH_E_NO_PARTS.number, sh_label(d.action == FLOW_CONVERT ? SH_A_CONVERSION : SH_A_DISASSEMBLY));
    return true;
}

void part_space(Form &f, int i)
{
    if (!no_parts(*static_cast<ConvertDialog *>(f.data)))
        list_field(f, i, kPartRule, true);
}

bool part_leave(Form &f, int i)
{
    return !no_parts(*static_cast<ConvertDialog *>(f.data)) && list_field(f, i, kPartRule, false);
}

void package_space(Form &f, int i)
{
    list_field(f, i, kPackageRule, true);
}

bool package_leave(Form &f, int i)
{
    return list_field(f, i, kPackageRule, false);
}

bool output_leave(Form &f, int)
{
    auto *d = static_cast<ConvertDialog *>(f.data);
    // Leading blanks are stripped and the extension is forced to out_ext. An empty output may be
    // left here, but convert_accept refuses it.
    d->output.erase(0, d->output.find_first_not_of(' '));
    if (!d->output.empty())
        d->output = set_ext(d->output, d->out_ext.c_str());
    form_draw(f);
    return true;
}

bool convert_accept(Form &f)
{
    auto *d = static_cast<ConvertDialog *>(f.data);
    // Empty lists, no part and no output all keep the dialog open. A disassembly only asks about
    // its own output.
    if (no_parts(*d) || d->part.empty() || d->output.empty())
        return false;
    if (d->action == FLOW_DISASSEMBLE)
        return may_overwrite(d->output);
    std::string jed = set_ext(d->output, "jed");
    // A conversion writes a .jed next to the output, which must not be the .jed it reads.
    if (flow_output_is_input(jed, d->input)) {
        error_box(SH_E_SAME_FILE);
        return false;
    }
    // The second question is asked only if the first is answered yes, because && stops at the
    // first refusal.
    return may_overwrite(jed) && may_overwrite(set_ext(d->output, d->sh->settings.kvlext.c_str()));
}

// ---- waveforms ----

struct WaveDialog {
    ShellState *sh = nullptr;
    FileRules rules;
    std::string history;
    // state_table is the inverse of the graphical setting. extended is passed on as it is.
    int state_table = 0, extended = 0;
    int16_t pglen = 66;
    bool print = false;
};

ShellSettings wave_settings(const WaveDialog &d)
{
    ShellSettings s = d.sh->settings;
    s.wave_graphical = !d.state_table;
    s.wave_extended = d.extended;
    // A page length outside 0 to 999 falls back to 66. For example, -5 becomes 66, while 0 and 999
    // are kept.
    s.wave_pglen = d.pglen >= 0 && d.pglen <= 999 ? d.pglen : 66;
    return s;
}

ButtonResult print_waveforms(Form &f, int)
{
    // Accepting ends the dialog, and waveforms_dialog then prints instead of viewing.
    static_cast<WaveDialog *>(f.data)->print = true;
    return ButtonResult::accept;
}

ButtonResult save_view_options(Form &f, int)
{
    const WaveDialog &d = *static_cast<WaveDialog *>(f.data);
    int rc = settings_save(d.sh->cfg_path, view_option_keys(wave_settings(d)));
    // Only a failure to open or load keeps the dialog open. Success and any other result close it
    // as accepted, so the waveforms are then viewed.
    return rc == SH_E_SAVE_OPEN.number || rc == SH_E_SAVE_LOAD.number ? ButtonResult::stay
                                                                      : ButtonResult::accept;
}

// The waveform print: the pages of the quiet flow printed at once.
void print_pages(const ShellState &sh, const std::string &history)
{
    // The flow's result is not checked. The .wav file next to the history is loaded whatever it
    // holds.
    FlowArgVector vec = waveform_vector(history, sh.settings, true);
    status_push(sh_label(SH_S_WAVE_FILE));
    std::string err_arg;
    run_flow_screen(sh, "", FLOW_WAVEFORMS, vec, RUN_QUIET, "", err_arg);
    status_pop();
    Viewer v;
    viewer_load_file(v, set_ext(history, "wav"));
    // A file loaded as the lone "<EMPTY FILE>" line is cleared, so that line is not printed.
    if (v.lines.size() == 1 && v.lines[0].find("<EMPTY FILE>") != std::string::npos)
        v.lines.clear();
    print_viewer(v, sh.settings.printer, false);
}

} // namespace

namespace {

// floran's vector of a request; empty when it cannot be built.
FlowArgVector request_vector(const FloranRequest &req)
{
    FlowArgVector vec;
    // A non-zero result from floran_vector gives an empty vector, which run_action reports as a
    // dialog error.
    if (floran_vector(req, vec, 0) != 0)
        vec.clear();
    return vec;
}

} // namespace

const char *flow_flag(bool on)
{
    // Inverted: true gives "0" and false gives "1".
    return on ? "0" : "1";
}

FlowArgVector compile_vector(const std::string &file, int mode, const ShellSettings &s)
{
    FloranRequest req;
    req.action = FLOW_COMPILE;
    // Modes 0 to 2 give comp and sim as "0","0", then "0","1", then "1","0". This follows from
    // flow_flag inverting mode != 2 and mode != 1.
    req.comp = flow_flag(mode != 2);
    req.sim = flow_flag(mode != 1);
    req.error = flow_flag(s.comp_errfile);
    req.report = flow_flag(s.comp_rptfile);
    req.min = flow_flag(s.comp_minimize);
    req.demorgan = flow_flag(s.comp_autoinv);
    req.xpand = flow_flag(s.comp_expandeqn);
    req.async = flow_flag(s.sim_async);
    req.threshold = std::to_string(s.sim_threshold);
    req.fitmode = std::to_string(s.comp_fitmode);
    req.words = {file};
    return request_vector(req);
}

FlowArgVector translate_vector(const std::string &input, const std::string &output)
{
    // Value-initialized: GCC 12 would otherwise take the empty optionals'
    // strings for uninitialized ones when it inlines their assignment.
    FloranRequest req{};
    req.action = FLOW_TRANSLATE;
    req.input = input;
    req.output = output;
    return request_vector(req);
}

FlowArgVector convert_vector(int action, const std::string &part, const std::string &package,
                             const std::string &input, const std::string &output)
{
    // The fixed flags of the shell's conversions are floran's defaults:
    // error log and report on, no minimizing, no DeMorgan, the pins kept,
    // expanded to two levels.
    FloranRequest req;
    req.action = action;
    req.words = {part, package};
    req.input = input;
    req.output = output;
    return request_vector(req);
}

FlowArgVector waveform_vector(const std::string &history, const ShellSettings &s, bool print)
{
    // Only slots 0 to 5 are filled. vec[3] goes through the inverted flow_flag, while vec[4] is
    // written directly as "1" for print. The page length is written as stored, so callers pass
    // settings that have been through wave_settings.
    FlowArgVector vec(FLORAN_VECTOR_ARGC + 1);
    vec[0] = PART_DEFAULT;
    // The history name goes in without its extension.
    vec[1] = flow_user_text(set_ext(history, nullptr));
    vec[2] = std::to_string(s.wave_pglen);
    vec[3] = flow_flag(s.wave_extended);
    vec[4] = print ? "1" : "0";
    vec[5] = "";
    return vec;
}

std::string display_field(const std::string &package, const std::string &canonical)
{
    const char *p = package.c_str();
    // The match ignores case: "plcc" with "ABC" gives "NABC". Any package other than PLCC or PGA
    // gives 'D'.
    const char *letter = cmp_nocase(p, "PLCC") == 0 ? "N" : cmp_nocase(p, "PGA") == 0 ? "A" : "D";
    return letter + canonical;
}

std::vector<std::string> part_packages(const std::string &part)
{
    const FxtInfo *info = mpf_fxt_info(part);
    // The part's entry at FLOW_PACKAGES names a second entry, whose texts are the packages. A
    // missing part, a short entry or a name starting with '*' gives no packages.
    if (!info || info->texts.size() <= FLOW_PACKAGES || info->texts[FLOW_PACKAGES][0] == '*')
        return {};
    std::string entry = info->texts[FLOW_PACKAGES];
    const FxtInfo *list = mpf_fxt_info(entry);
    return list ? list->texts : std::vector<std::string>{};
}

void compile_dialog(ShellState &sh)
{
    // The mode list is split once and kept in the shell state for later dialogs.
    if (sh.compile_modes.empty())
        sh.compile_modes = split_at(sh_label(SH_MODE_LIST), LIST_MAX);
    CompileDialog d;
    d.sh = &sh;
    d.rules.ext = sh.settings.kvlext;
    // With no current file, the field starts as a wildcard pattern with the default extension.
    d.file = (sh.current_file.empty() ? "*" : sh.current_file) + "." + sh.settings.kvlext;
    d.modes = sh.compile_modes;
    d.mode = sh.compile_mode;
    // A stored mode beyond the list leaves the field empty, so leaving it opens the list.
    d.mode_text = d.mode < static_cast<int>(d.modes.size()) ? d.modes[static_cast<size_t>(d.mode)] : "";
    auto form =
        build_form(SH_T_COMPILE, SH_H_COMPILE, 12, 56,
                   {file_entry(0, SH_L_FILE, &d.file, &d.rules),
                    fe_picture(2, 0, SH_L_MODE, 0, &d.mode_text, 'A', 30, mode_leave, mode_space),
                    fe_accept_cancel(4), fe_button(7, 1, SH_B_COMP_OPTS, open_compile_options),
                    fe_button(7, 26, SH_B_SIM_OPTS, open_sim_options)});
    // data is only set when the form was built, and run_dialog is given the form either way.
    if (form)
        form->data = &d;
    if (!run_dialog(form))
        return;
    // The mode is kept once the dialog is accepted, even when the design is not compiled below.
    sh.compile_mode = d.mode;
    // An NRM or SMF design is translated first; its box says so.
    if (const MsgDef *kind = compile_input_kind(d.file)) {
        status_box(kind->number, d.file);
        return;
    }
    const MsgDef *screens[] = {&SH_R_COMPILE_SIM, &SH_R_COMPILE, &SH_R_SIMULATE};
    FlowArgVector vec = compile_vector(d.file, d.mode, sh.settings);
    // The clamp keeps the screens index in 0 to 2 whatever mode is stored.
    run_action(sh, *screens[std::clamp(d.mode, 0, 2)], FLOW_COMPILE, vec, RUN_CLEAR | RUN_STDWIN | RUN_PAUSE,
               SH_R_DONE);
    // The current file is set whatever the flow's result, unlike the translate and convert
    // dialogs.
    sh.current_file = set_ext(d.file, nullptr);
}

void translate_dialog(ShellState &sh)
{
    TranslateDialog d;
    d.rules.ext = "nrm";
    d.rules.after = translate_input_after;
    auto form = build_form(SH_T_TRANSLATE, SH_H_TRANSLATE, 9, 56,
                           {file_entry(0, SH_L_INPUT, &d.input, &d.rules),
                            fe_text(2, 0, SH_L_OUTPUT, 0, &d.output, FIELD_MAX), fe_accept_cancel(4)});
    if (form) {
        form->data = &d;
        form->accept_check = translate_accept;
    }
    if (!run_dialog(form))
        return;
    FlowArgVector vec = translate_vector(d.input, d.output);
    int status =
        run_action(sh, SH_R_TRANSLATE, FLOW_TRANSLATE, vec, RUN_CLEAR | RUN_STDWIN | RUN_PAUSE, SH_R_TRANSLATE_DONE);
    // The current file changes only when run_action returned 0 or more.
    if (status >= 0)
        sh.current_file = set_ext(d.output, nullptr);
}

void convert_dialog(ShellState &sh, int action)
{
    bool convert = action == FLOW_CONVERT;
    ConvertDialog d;
    d.sh = &sh;
    d.action = action;
    d.rules.ext = "jed";
    d.parts = convert ? &sh.xvert_parts : &sh.disasm_parts;
    // A conversion writes a .jed, while a disassembly writes a file with the shell's design
    // extension.
    d.out_ext = convert ? "jed" : sh.settings.kvlext;
    // Locked, so the target shows the letter and part that refresh_display sets but cannot be
    // edited.
    FormEntry display = fe_picture(2, 30, SH_L_TARGET, 0, &d.display, '!', 11);
    display.locked = true;
    FormEntry output = fe_text(6, 0, SH_L_OUTPUT, 0, &d.output, FIELD_MAX, output_leave);
    auto form =
        build_form(convert ? SH_T_CONVERT : SH_T_DISASM, convert ? SH_H_CONVERT : SH_H_DISASM, 13, 63,
                   {file_entry(0, SH_L_INPUT, &d.input, &d.rules),
                    fe_picture(2, 0, SH_L_PART, 0, &d.part, '!', 10, part_leave, part_space), display,
                    fe_picture(4, 0, SH_L_PACKAGE, 0, &d.package, '!', 4, package_leave, package_space),
                    output, fe_accept_cancel(8)});
    if (form) {
        form->data = &d;
        form->accept_check = convert_accept;
    }
    if (!run_dialog(form))
        return;
    FlowArgVector vec = convert_vector(action, d.part, d.package, d.input, d.output);
    int status = run_action(sh, convert ? SH_R_CONVERT : SH_R_DISASM, action, vec,
                            RUN_CLEAR | RUN_STDWIN | RUN_PAUSE, convert ? SH_R_CONVERT_DONE : SH_R_DISASM_DONE);
    if (status >= 0)
        sh.current_file = set_ext(d.output, nullptr);
}

void waveforms_dialog(ShellState &sh)
{
    WaveDialog d;
    d.sh = &sh;
    d.rules.ext = "hst";
    d.history = (sh.current_file.empty() ? "*" : sh.current_file) + ".hst";
    d.state_table = !sh.settings.wave_graphical;
    d.extended = sh.settings.wave_extended;
    d.pglen = sh.settings.wave_pglen;
    auto form = build_form(
        SH_T_WAVE, SH_H_WAVE, 20, 58,
        {file_entry(0, SH_L_HISTORY, &d.history, &d.rules),
         fe_toggle(2, 0, SH_L_VIEW_AS, 0, &d.state_table, SH_V_STATE_TABLE, SH_V_GRAPHICS),
         fe_accept_cancel(4), fe_toggle(8, 0, SH_L_PRINT_AS, 0, &d.extended, SH_V_EXTENDED, SH_V_PLAIN),
         fe_number(10, 0, SH_L_PAGE_LEN, 0, &d.pglen, 3), fe_button(12, -1, SH_B_PRINT_WAVE, print_waveforms),
         fe_fixed(13, 25, SH_WAVE_TEXT), fe_button(15, -1, SH_B_SAVE_VIEW, save_view_options)});
    if (form)
        form->data = &d;
    if (!run_dialog(form))
        return;
    // The dialog's view and print settings become the shell's settings before any of the three
    // paths below.
    sh.settings = wave_settings(d);
    if (d.print) {
        print_pages(sh, d.history);
        return;
    }
    // The state-table view shows the history file as text and runs no flow.
    if (d.state_table) {
        view_file(d.history, "", false);
        return;
    }
    FlowArgVector vec = waveform_vector(d.history, sh.settings, false);
    run_action(sh, SH_R_WAVE, FLOW_WAVEFORMS, vec, RUN_CLEAR, SH_R_WAVE_DONE);
}
