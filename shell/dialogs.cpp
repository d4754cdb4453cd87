// dialogs.cpp: form descriptions, message boxes, questions, status windows
// and the message-text cache of the shell (see dialogs.h).
#include "shell/dialogs.h"

#include <algorithm>
#include <chrono>

#include "platform/dos_keys.h"
#include "platform/screen.h"
#include "shell/shellmsg.h"
#include "support/msgchan.h"
#include "support/msgdb.h"

namespace {

// The colour pairs of the module's own windows: red boxes for messages, blue for questions, and a
// highlighted colour for the selected YES or NO button.
inline constexpr uint8_t BOX_ATTR = scr_attr(WHITE, RED);
inline constexpr uint8_t QUESTION_ATTR = scr_attr(WHITE, BLUE);
inline constexpr uint8_t BUTTON_ATTR = scr_attr(BLACK, LIGHTGRAY);
inline constexpr uint8_t SELECT_ATTR = scr_attr(WHITE, GREEN);
inline constexpr uint8_t STATUS_ATTR = scr_attr(BLACK, CYAN);
// Thirty cache slots, reused round robin, so a text pointer stays valid until thirty later misses
// or a reset.
inline constexpr int TEXT_CACHE = 30;
inline constexpr int STATUS_STACK = 10;
// Limits both the number of "@@" pieces a box text is cut into and the number of wrapped lines a
// box shows.
inline constexpr int BOX_LINES = 40;
// Four columns narrower than the screen, leaving room for the border and a blank on each side.
inline constexpr int BOX_TEXT_MAX = SCR_COLS - 4;

// `used` tells a filled slot from a fresh one, so a default slot with number 0 never counts as a
// hit.
struct CachedText {
    int number = 0;
    bool used = false;
    std::string text;
};

// The module's state: the text cache, the status windows, the hot keys
// of the question.
struct Dialogs {
    CachedText cache[TEXT_CACHE];
    int next = 0; // the entry a miss takes, the oldest first
    // The window handle opened at each depth; a negative handle means the window failed to open,
    // and status_pop then closes nothing.
    int status_windows[STATUS_STACK] = {};
    // Counts every push, even those past STATUS_STACK that open no window, so each pop still pairs
    // with its push.
    int status_depth = 0;
    // When set, Y and N answer a question at once; otherwise they only move the selection.
    bool hotkeys = false;
};

Dialogs g_dlg;

// Cuts `text` into lines at "@@", then wraps each to `width` columns at
// blanks (or hard, when a word is longer).
std::vector<std::string> box_lines(const std::string &text, size_t width)
{
    // For example, width 10 and "hello world foo" cut at the blank at index 5, giving "hello"; the
    // blank is dropped and "world foo" fits on the next line.
    std::vector<std::string> out;
    for (const std::string &piece : split_at(text, BOX_LINES)) {
        std::string rest = piece;
        while (rest.size() > width) {
            size_t cut = rest.rfind(' ', width);
            // No blank in reach, or a blank only at the start, would give an empty line, so the
            // piece is cut hard at the width.
            if (cut == std::string::npos || cut == 0)
                cut = width;
            out.push_back(rest.substr(0, cut));
            rest = rest.substr(cut);
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
        }
        out.push_back(rest);
    }
    // Wrapping can turn BOX_LINES pieces into more lines, so the result is clamped again.
    if (out.size() > BOX_LINES)
        out.resize(BOX_LINES);
    return out;
}

// A window larger than the screen starts at 0 rather than at a negative offset; for example, size
// 10 on 25 gives 7.
int centre(int size, int screen)
{
    return std::max(0, (screen - size) / 2);
}

// The keys of a box: Enter or Esc close it, F1 and F3 as everywhere.
void box_keys(int w)
{
    for (;;) {
        scr_refresh();
        int k = scr_getkey();
        if (k == dos_key::enter || k == dos_key::esc)
            return;
        if (k == dos_key::f1)
            scr_help(HelpKind::message_box, "", w);
        else if (k == dos_key::f3)
            win_interactive(w);
    }
}

// Stores label and help as message numbers; their texts are looked up only when build_form runs.
FormEntry entry(EntryKind kind, int row, int col, const MsgDef &label, int help)
{
    FormEntry e;
    e.kind = kind;
    e.row = row;
    e.col = col;
    e.label = label.number;
    e.help = help;
    return e;
}

} // namespace

// Keeps the caller's string pointer rather than a copy, so the string must outlive the form built
// from this entry.
FormEntry fe_text(int row, int col, const MsgDef &label, int help, std::string *text, int maxlen,
                  FieldCheck leave)
{
    FormEntry e = entry(EntryKind::text, row, col, label, help);
    e.text = text;
    e.maxlen = maxlen;
    e.leave = leave;
    return e;
}

FormEntry fe_picture(int row, int col, const MsgDef &label, int help, std::string *text, char pic, int width,
                     FieldCheck leave, FieldAction space)
{
    FormEntry e = entry(EntryKind::picture, row, col, label, help);
    e.text = text;
    // The picture is the one character repeated `width` times; for example, 'X' with width 4 gives
    // "XXXX".
    e.picture.assign(static_cast<size_t>(width), pic);
    e.leave = leave;
    e.space = space;
    return e;
}

FormEntry fe_number(int row, int col, const MsgDef &label, int help, int16_t *number, int digits)
{
    // Up to three digits gives a number3 entry, more gives number5; the picture holds one 'U' per
    // digit.
    FormEntry e = entry(digits <= 3 ? EntryKind::number3 : EntryKind::number5, row, col, label, help);
    e.number = number;
    e.picture.assign(static_cast<size_t>(digits), 'U');
    return e;
}

FormEntry fe_toggle(int row, int col, const MsgDef &label, int help, int *state, const MsgDef &on,
                    const MsgDef &off)
{
    FormEntry e = entry(EntryKind::toggle, row, col, label, help);
    e.state = state;
    e.on_text = on.number;
    e.off_text = off.number;
    return e;
}

// A negative `col` makes build_form centre the button across the form.
FormEntry fe_button(int row, int col, const MsgDef &text, ButtonAction press)
{
    FormEntry e;
    e.kind = EntryKind::button;
    e.row = row;
    e.col = col;
    e.on_text = text.number;
    e.press = press;
    return e;
}

FormEntry fe_fixed(int row, int col, const MsgDef &text)
{
    // Starts from an empty fixed text; build_form then replaces it with the text of `on_text`.
    FormEntry e = fe_fixed(row, col, std::string());
    e.on_text = text.number;
    return e;
}

FormEntry fe_fixed(int row, int col, const std::string &text)
{
    FormEntry e;
    e.kind = EntryKind::fixed;
    e.row = row;
    e.col = col;
    e.on = text;
    return e;
}

FormEntry fe_accept_cancel(int row)
{
    FormEntry e;
    e.kind = EntryKind::accept_cancel;
    e.row = row;
    return e;
}

// With both flags set, the result ends in " SPACE Toggles /Lists ".
std::string form_status_text(bool toggles, bool picks)
{
    std::string s = " ESC Cancels   F10 Accepts ";
    if (toggles && picks)
        s += " SPACE Toggles /Lists ";
    else if (toggles)
        s += " SPACE Toggles ";
    else if (picks)
        s += " SPACE Lists ";
    return s;
}

std::unique_ptr<Form> build_form(const MsgDef &title, const MsgDef &help, int rows, int width,
                                 const std::vector<FormEntry> &entries)
{
    auto form = std::make_unique<Form>();
    // Four rows more than the caller asks for, as frame space around the entries.
    form->rows = rows + 4;
    form->cols = width;
    if (title.number) {
        const char *t = sh_text(title);
        // A title whose text cannot be found fails the whole form; run_dialog reports a null form
        // as SH_E_DIALOG.
        if (!t)
            return nullptr;
        form->title = t;
    }
    form->first_row = title.number ? 3 : 1;
    if (help.number) {
        const char *h = sh_text(help);
        form->help = h ? h : "";
    }
    form->attr = scr_attr(WHITE, BLUE);
    form->field_attr = scr_attr(BLACK, LIGHTGRAY);
    form->focus_attr = scr_attr(WHITE, GREEN);
    form->button_attr = BUTTON_ATTR;
    bool toggles = false, picks = false;
    // Each entry is copied, so the resolved on and off texts go into the copy and the caller's
    // vector is left as it was.
    for (FormEntry e : entries) {
        for (auto [number, text] : {std::pair{e.on_text, &e.on}, std::pair{e.off_text, &e.off}}) {
            if (!number)
                continue;
            const char *t = sh_text(number);
            if (!t)
                return nullptr;
            *text = t;
        }
        FormField f;
        f.row = e.row;
        // Entry columns are shifted two to the right, past the border.
        f.col = e.col + 2;
        f.leave = e.leave;
        f.space = e.space;
        f.key = e.key;
        f.locked = e.locked;
        f.data = e.data;
        if (e.label) {
            const char *l = sh_text(e.label);
            if (!l)
                return nullptr;
            f.label = l;
        }
        if (e.help) {
            const char *h = sh_text(e.help);
            f.help = h ? h : "";
        }
        // Editing starts two columns after the label; for example, col 2 and label "Name" give
        // f.col 4 and an edit column of 10.
        int after_label = f.col + static_cast<int>(f.label.size()) + 2;
        switch (e.kind) {
        case EntryKind::text:
            f.kind = FieldKind::text;
            f.text = e.text;
            f.maxlen = e.maxlen;
            f.edit_col = after_label;
            // The field runs to four columns short of the right edge, and is at least one wide;
            // width 40 with an edit column of 10 gives 26.
            f.edit_width = std::max(1, width - 4 - after_label);
            break;
        case EntryKind::picture:
            f.kind = FieldKind::text;
            f.text = e.text;
            f.picture = e.picture;
            f.maxlen = static_cast<int>(e.picture.size());
            f.edit_col = after_label;
            f.edit_width = static_cast<int>(e.picture.size());
            // Only pictures with a space action get the down-arrow mark and add "Lists" to the
            // status line.
            if (e.space) {
                f.mark = cp437::arrow_down;
                picks = true;
            }
            break;
        case EntryKind::number3:
        case EntryKind::number5:
            f.kind = FieldKind::number;
            f.number = e.number;
            f.picture = e.picture;
            f.edit_col = after_label;
            f.edit_width = static_cast<int>(e.picture.size());
            break;
        case EntryKind::toggle:
            f.kind = FieldKind::toggle;
            f.state = e.state;
            f.on_text = e.on;
            f.off_text = e.off;
            f.edit_col = after_label;
            // As wide as the longer of the two texts, so either state fits.
            f.edit_width = static_cast<int>(std::max(e.on.size(), e.off.size()));
            f.mark = cp437::arrow_both;
            toggles = true;
            break;
        case EntryKind::button:
            f.kind = FieldKind::button;
            f.label = e.on;
            f.press = e.press;
            f.col = e.col < 0 ? centre(static_cast<int>(e.on.size()), width) : e.col + 2;
            break;
        case EntryKind::fixed:
            f.kind = FieldKind::label;
            f.label = e.on;
            break;
        // Accept is pushed before Cancel; with width 60, Accept (8 characters) starts at
        // 30-12-8=10 and Cancel at 31.
        case EntryKind::accept_cancel: {
            FormField a;
            a.kind = FieldKind::accept;
            a.label = " Accept ";
            a.row = e.row;
            a.col = width / 2 - 12 - static_cast<int>(a.label.size());
            form->fields.push_back(a);
            f.kind = FieldKind::cancel;
            f.label = " Cancel ";
            f.col = width / 2 + 1;
            break;
        }
        }
        form->fields.push_back(std::move(f));
    }
    form->status = form_status_text(toggles, picks);
    return form;
}

int run_form(Form &form)
{
    return form_run(form);
}

// The form is closed before its result is judged; any result other than accepted or cancelled is
// reported as SH_E_DIALOG, and only accept returns true.
bool run_dialog(const std::unique_ptr<Form> &form)
{
    if (!form) {
        error_box(SH_E_DIALOG);
        return false;
    }
    int rc = run_form(*form);
    form_close(*form);
    if (rc != FORM_ACCEPTED && rc != FORM_CANCELLED)
        error_box(SH_E_DIALOG);
    return rc == FORM_ACCEPTED;
}

// A line that is exactly "-" is drawn as a rule; the box returns -12 when it is taller than the
// screen or its window fails to open, and 0 after Enter or Esc.
int message_box(const std::string &text)
{
    std::vector<std::string> lines = box_lines(text, BOX_TEXT_MAX);
    size_t longest = 0;
    for (const std::string &l : lines)
        longest = std::max(longest, l.size());
    int rows = static_cast<int>(lines.size()) + 4, cols = static_cast<int>(longest) + 4;
    if (rows > SCR_ROWS)
        return -12;
    int w = win_open(centre(rows, SCR_ROWS), centre(cols, SCR_COLS), rows, cols, BOX_ATTR);
    if (w < 0)
        return -12;
    win_border(w, BOX_ATTR);
    for (size_t i = 0; i < lines.size(); ++i) {
        int r = static_cast<int>(i) + 2;
        if (lines[i] == "-")
            win_rule(w, r, BOX_ATTR);
        else
            win_put(w, r, 2, lines[i], BOX_ATTR);
    }
    box_keys(w);
    win_close(w);
    scr_refresh();
    return 0;
}

int error_box(const MsgDef &error)
{
    const char *t = sh_text(error);
    // Error numbers are negative, so -5 shows as "ERROR E5"; the "@@-@@" puts a rule between the
    // heading and the text.
    std::string head = "ERROR E" + std::to_string(-error.number);
    return message_box(head + "@@-@@" + (t ? t : ""));
}

int status_box(int number, const std::string &arg)
{
    const MsgArg args[] = {MsgArg(arg)};
    std::string text = msg_text_args(number, std::span<const MsgArg>(args, 1));
    // The number is shown without a sign whether it was given positive or negative.
    return message_box("ERROR E" + std::to_string(number < 0 ? -number : number) + "@@-@@" + text);
}

void set_question_hotkeys(bool on)
{
    g_dlg.hotkeys = on;
}

// Returns 1 for yes, 0 for no, 27 for Esc, -16 for an empty text and -12 when the window fails;
// the box is redrawn after every key so the selection shows.
int ask_yes_no(const std::string &text, bool default_yes)
{
    if (text.empty())
        return -16;
    std::vector<std::string> lines = box_lines(text, BOX_TEXT_MAX - 2);
    size_t longest = 0;
    for (const std::string &l : lines)
        longest = std::max(longest, l.size());
    // At least 15 columns wide, so the YES and NO buttons fit.
    int cols = std::max(static_cast<int>(longest) + 4, 13) + 2;
    int rows = 6 + static_cast<int>(lines.size());
    int w = win_open(centre(rows, SCR_ROWS), centre(cols, SCR_COLS), rows, cols, QUESTION_ATTR);
    if (w < 0)
        return -12;
    bool yes = default_yes;
    int answer = -1;
    int button_row = static_cast<int>(lines.size()) + 2;
    while (answer < 0) {
        win_clear(w, QUESTION_ATTR);
        win_border(w, QUESTION_ATTR);
        for (size_t i = 0; i < lines.size(); ++i)
            win_put(w, static_cast<int>(i) + 1, 2, lines[i], QUESTION_ATTR);
        win_put(w, button_row, cols / 2 - 6, " YES ", yes ? SELECT_ATTR : BUTTON_ATTR);
        win_put(w, button_row, cols / 2 + 2, " NO ", yes ? BUTTON_ATTR : SELECT_ATTR);
        scr_refresh();
        int k = scr_getkey();
        if (k == dos_key::enter)
            answer = yes ? 1 : 0;
        else if (k == dos_key::esc)
            answer = 27;
        else if (k == dos_key::right)
            yes = false;
        else if (k == dos_key::left)
            yes = true;
        else if (k == 'y' || k == 'Y' || k == 'n' || k == 'N') {
            yes = k == 'y' || k == 'Y';
            if (g_dlg.hotkeys)
                answer = yes ? 1 : 0;
        } else if (k == dos_key::f1)
            scr_help(HelpKind::question, "", w);
        else if (k == dos_key::f3)
            win_interactive(w);
    }
    win_close(w);
    scr_refresh();
    return answer;
}

// The depth is raised even when the stack is full, so pushes past ten show nothing but still need
// their pop.
void status_push(const std::string &text)
{
    int depth = g_dlg.status_depth++;
    if (depth >= STATUS_STACK)
        return;
    int cols = static_cast<int>(std::min<size_t>(text.size(), BOX_TEXT_MAX)) + 4;
    int w = win_open(centre(3, SCR_ROWS), centre(cols, SCR_COLS), 3, cols, STATUS_ATTR);
    g_dlg.status_windows[depth] = w;
    if (w >= 0) {
        win_border(w, STATUS_ATTR);
        win_put(w, 1, 2, text.substr(0, BOX_TEXT_MAX), STATUS_ATTR);
    }
    scr_refresh();
}

void status_pop()
{
    if (g_dlg.status_depth == 0)
        return;
    int depth = --g_dlg.status_depth;
    if (depth < STATUS_STACK && g_dlg.status_windows[depth] >= 0)
        win_close(g_dlg.status_windows[depth]);
    scr_refresh();
}

// A hit is found by a linear search; a miss fills the slot at `next`, overwriting the oldest text
// and invalidating pointers into it; failed lookups are not cached.
const char *sh_text(int number)
{
    for (CachedText &c : g_dlg.cache)
        if (c.used && c.number == number)
            return c.text.c_str();
    const char *t = get_msg(number);
    if (!t)
        return nullptr;
    CachedText &c = g_dlg.cache[g_dlg.next];
    g_dlg.next = (g_dlg.next + 1) % TEXT_CACHE;
    c.used = true;
    c.number = number;
    c.text = t;
    return c.text.c_str();
}

// Unlike sh_label, a missing text is reported in a box.
std::optional<std::string> sh_text_copy(const MsgDef &def)
{
    const char *t = sh_text(def);
    if (!t) {
        error_box(SH_E_NO_TEXT);
        return std::nullopt;
    }
    return std::string(t);
}

std::string sh_label(const MsgDef &def)
{
    const char *t = sh_text(def);
    return t ? t : "";
}

void sh_text_reset()
{
    for (CachedText &c : g_dlg.cache)
        c = CachedText{};
    g_dlg.next = 0;
}

// A text with more pieces than `max` loses the rest: "a@@b@@c" with max 2 gives "a" and "b". An
// empty text gives one empty piece.
std::vector<std::string> split_at(const std::string &text, int max)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (static_cast<int>(out.size()) < max) {
        size_t at = text.find("@@", pos);
        out.push_back(text.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos)
            break;
        pos = at + 2;
    }
    return out;
}

// Returns the key, or 0 on timeout; it polls in slices of at most 200 ms, so 0 seconds returns 0
// at once.
int wait_key(int seconds)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return 0;
        int k = scr_poll_key(static_cast<int>(std::min<long long>(left.count(), 200)));
        if (k)
            return k;
    }
}
