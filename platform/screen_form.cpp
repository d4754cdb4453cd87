// screen_form.cpp: forms of the screen kit (see screen_form.h).
//
// Text fields are edited in place in the caller's variable. When the focus
// enters a text or number field the cursor stands at its start and the
// first character typed replaces the whole text; a cursor key, Backspace,
// Del or Ins first makes the key edit the text as it stands.
#include "platform/screen_form.h"

#include <algorithm>
#include <cctype>

#include "platform/dos_keys.h"
#include "platform/screen.h"

namespace {

// Editing state that is not the caller's: whether the next character
// replaces the field.
struct FieldFresh {
    // The form is compared by address only and is never dereferenced through this record;
    // form_close clears the record when it names the closing form.
    const Form *form = nullptr;
    int field = -1;
    bool fresh = false;
};
// Only one field in the whole program can be fresh at a time: entering an editable field in any
// form replaces the record, and edit keys clear the flag.
FieldFresh g_fresh;

// Labels and locked fields are skipped by neighbour and refused as a start field by form_run and
// by form_focus.
bool focusable(const FormField &f)
{
    return f.kind != FieldKind::label && !f.locked;
}

bool editable(const FormField &f)
{
    return f.kind == FieldKind::text || f.kind == FieldKind::number;
}

// The characters a text or number field holds while it is edited.
std::string &edit_text(FormField &f)
{
    return f.kind == FieldKind::text ? *f.text : f.edit;
}

// A number field's limit is its picture length, and at least 1; for example, picture "99999"
// allows 5 digits. A text field uses its picture length, else maxlen, else 128 characters.
int field_max(const FormField &f)
{
    if (f.kind == FieldKind::number)
        return std::max<int>(1, static_cast<int>(f.picture.size()));
    if (!f.picture.empty())
        return static_cast<int>(f.picture.size());
    return f.maxlen > 0 ? f.maxlen : 128;
}

// Returns 0 for a text field without a picture, which edit_key treats as accepting any character.
// Past the picture's end the last picture character repeats: picture "!X" gives 'X' at position 5.
char picture_at(const FormField &f, int pos)
{
    if (f.kind == FieldKind::number)
        return 'U';
    if (f.picture.empty())
        return 0;
    return f.picture[std::min<size_t>(pos, f.picture.size() - 1)];
}

// The text is padded or cut to edit_width so a shorter state text overwrites the longer one drawn
// before. A null state pointer shows off_text.
std::string toggle_text(const FormField &f)
{
    std::string t = (f.state && *f.state) ? f.on_text : f.off_text;
    t.resize(static_cast<size_t>(std::max(0, f.edit_width)), ' ');
    return t;
}

// A null number pointer gives empty text.
void load_number(FormField &f)
{
    f.edit = f.number ? std::to_string(*f.number) : "";
}

// Stores a number field's text; false when it is not a 16-bit number.
bool store_number(FormField &f)
{
    // Only digits are taken, so there is no sign, and empty text stores 0. The limit is checked
    // after each digit: "40000" reaches 40000 at the fifth digit and fails.
    long v = 0;
    for (char c : f.edit) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        v = v * 10 + (c - '0');
        if (v > 32767)
            return false;
    }
    if (f.number)
        *f.number = static_cast<int16_t>(v);
    return true;
}

// Example: first_row 3 and top 2 put field row 5 at window row 6.
int window_row(const Form &form, const FormField &f)
{
    return form.first_row + f.row - form.top;
}

bool row_visible(const Form &form, int wrow)
{
    return wrow >= form.first_row && wrow < form.first_row + form_visible_rows(form);
}

// Fields scrolled out of the visible rows are not drawn at all.
void draw_field(Form &form, int i)
{
    FormField &f = form.fields[i];
    int wr = window_row(form, f);
    if (!row_visible(form, wr))
        return;
    bool focus = i == form.focus;
    int w = form.win;
    switch (f.kind) {
    case FieldKind::label:
        win_put(w, wr, f.col, f.label, form.attr);
        break;
    case FieldKind::button:
    case FieldKind::accept:
    case FieldKind::cancel:
        win_put(w, wr, f.col, f.label, focus ? form.focus_attr : form.button_attr);
        break;
    case FieldKind::toggle:
        win_put(w, wr, f.col, f.label, form.attr);
        win_put(w, wr, f.edit_col, toggle_text(f), focus ? form.focus_attr : form.field_attr);
        if (f.mark)
            win_putc(w, wr, f.edit_col + f.edit_width, f.mark, form.attr);
        break;
    case FieldKind::text:
    case FieldKind::number: {
        win_put(w, wr, f.col, f.label, form.attr);
        // For a number field `t` refers to f.edit, so it sees the reload below. An unfocused
        // number field therefore always shows its variable's current value.
        const std::string &t = edit_text(f);
        if (f.kind == FieldKind::number && !focus)
            load_number(f);
        // A scroll past the text's end shows only blanks.
        std::string shown = t.size() > static_cast<size_t>(f.scroll) ? t.substr(f.scroll) : "";
        shown.resize(static_cast<size_t>(std::max(0, f.edit_width)), ' ');
        win_put(w, wr, f.edit_col, shown, focus ? form.focus_attr : form.field_attr);
        if (f.mark)
            win_putc(w, wr, f.edit_col + f.edit_width, f.mark, form.attr);
        break;
    }
    }
}

// Keeps the cursor inside the text and the edit area over the cursor.
void clamp_cursor(FormField &f)
{
    // Example: edit_width 10, cursor 12 and scroll 0 give scroll 3, so the cursor sits in the
    // area's last column. With edit_width 0 only the left edge is followed.
    int n = static_cast<int>(edit_text(f).size());
    f.cursor = std::clamp(f.cursor, 0, n);
    if (f.cursor < f.scroll)
        f.scroll = f.cursor;
    if (f.edit_width > 0 && f.cursor >= f.scroll + f.edit_width)
        f.scroll = f.cursor - f.edit_width + 1;
    f.scroll = std::max(0, f.scroll);
}

// Scrolls a tall form so that the focused field shows.
void follow_focus(Form &form)
{
    if (form.focus < 0)
        return;
    // Example: 5 visible rows, top 0 and focus on row 7 give top 3.
    int vis = form_visible_rows(form);
    int r = form.fields[form.focus].row;
    if (r < form.top)
        form.top = r;
    if (r >= form.top + vis)
        form.top = r - vis + 1;
}

// The previous field's leave steps are not run here; move_focus and form_run decide that. A number
// field is reloaded from its variable, and an editable one starts at column 0 and becomes fresh.
void enter_field(Form &form, int i)
{
    form.focus = i;
    FormField &f = form.fields[i];
    if (f.kind == FieldKind::number)
        load_number(f);
    if (editable(f)) {
        f.cursor = 0;
        f.scroll = 0;
        g_fresh = FieldFresh{&form, i, true};
    }
    follow_focus(form);
}

bool is_fresh(const Form &form, int i)
{
    return g_fresh.form == &form && g_fresh.field == i && g_fresh.fresh;
}

void unfresh()
{
    g_fresh.fresh = false;
}

// Runs what leaving the current field asks: the number stored, the leave
// check. False keeps the focus.
bool leave_field(Form &form)
{
    // With no focused field there is nothing to leave.
    if (form.focus < 0)
        return true;
    FormField &f = form.fields[form.focus];
    // The number is stored before the leave callback, so the callback sees the new value. A text
    // field is trimmed only after the callback accepts, so the callback sees the padded text.
    if (f.kind == FieldKind::number && !store_number(f)) {
        scr_beep();
        return false;
    }
    if (f.leave && !f.leave(form, form.focus))
        return false;
    if (f.kind == FieldKind::text && f.text) {
        // Fields are blank-padded on the screen; the text has no trailing blanks.
        std::string &t = *f.text;
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
    }
    return true;
}

// The next (or previous) field that takes the focus, wrapping around.
int neighbour(const Form &form, int from, int step)
{
    // With no fields the loop does not run, which avoids a modulo by zero, and `from` comes back
    // unchanged. It also comes back unchanged, possibly -1, when no field can take the focus.
    int n = static_cast<int>(form.fields.size());
    for (int k = 1; k <= n; ++k) {
        // The double modulo keeps the index non-negative: from 0 with step -1 gives n-1. From -1
        // with step 1 the search starts at field 0.
        int i = ((from + step * k) % n + n) % n;
        if (focusable(form.fields[i]))
            return i;
    }
    return from;
}

void move_focus(Form &form, int to)
{
    // Staying on the same field, as when it is the only focusable one, skips the leave checks.
    if (to == form.focus)
        return;
    if (!leave_field(form))
        return;
    enter_field(form, to);
}

bool try_accept(Form &form)
{
    // The focused field's leave steps run before the form's own accept check, so a refused field
    // keeps the focus and the form stays open.
    if (!leave_field(form))
        return false;
    if (form.accept_check && !form.accept_check(form))
        return false;
    return true;
}

// Editing keys of a text or number field. Returns false for a key that is
// not one of them.
bool edit_key(Form &form, FormField &f, int key)
{
    std::string &t = edit_text(f);
    switch (key) {
    case dos_key::left:
        unfresh();
        --f.cursor;
        break;
    case dos_key::right:
        unfresh();
        ++f.cursor;
        break;
    case dos_key::home:
        unfresh();
        f.cursor = 0;
        break;
    case dos_key::end:
        unfresh();
        f.cursor = static_cast<int>(t.size());
        break;
    case dos_key::ins:
        unfresh();
        // Insert mode belongs to the form, so it carries over from field to field.
        form.insert = !form.insert;
        break;
    case dos_key::del:
        unfresh();
        if (f.cursor < static_cast<int>(t.size())) {
            t.erase(static_cast<size_t>(f.cursor), 1);
            form.changed = true;
        }
        break;
    case 8:
        unfresh();
        if (f.cursor > 0) {
            t.erase(static_cast<size_t>(f.cursor - 1), 1);
            --f.cursor;
            form.changed = true;
        }
        break;
    default: {
        // Extended keys (negative) and control characters are not editing keys; form_key beeps for
        // them.
        if (key < 32 || key > 255)
            return false;
        // Only a printable character clears a fresh field. Cursor keys, Del, Backspace and Ins
        // unfresh it above and keep the text.
        if (is_fresh(form, form.focus)) {
            t.clear();
            f.cursor = 0;
            unfresh();
        }
        // The picture is checked at the cursor position, so each column can have its own rule.
        char pic = picture_at(f, f.cursor);
        unsigned char ch = static_cast<unsigned char>(key);
        if (pic && !picture_accepts(pic, ch)) {
            scr_beep();
            break;
        }
        ch = pic ? picture_store(pic, ch) : ch;
        int max = field_max(f);
        // In overwrite mode a character at the end of the text is appended, so it still counts
        // against the limit.
        if (form.insert || f.cursor >= static_cast<int>(t.size())) {
            if (static_cast<int>(t.size()) >= max) {
                scr_beep();
                break;
            }
            t.insert(t.begin() + f.cursor, static_cast<char>(ch));
        } else {
            t[static_cast<size_t>(f.cursor)] = static_cast<char>(ch);
        }
        ++f.cursor;
        form.changed = true;
        break;
    }
    }
    clamp_cursor(f);
    return true;
}

void place_cursor(Form &form)
{
    // The cursor is hidden when no field has the focus, when the field is not a text or number
    // field, or when it is scrolled out of view.
    if (form.focus < 0) {
        win_cursor(form.win, -1, 0);
        return;
    }
    FormField &f = form.fields[form.focus];
    int wr = window_row(form, f);
    if (editable(f) && row_visible(form, wr))
        win_cursor(form.win, wr, f.edit_col + f.cursor - f.scroll);
    else
        win_cursor(form.win, -1, 0);
}

// One key of a running form: the result when the form ends, else 0.
int form_key(Form &form, int key)
{
    // Expects a focused field; form_run handles a form without one. The field's key hook runs
    // first and then the form's; either may replace the key or return 0 to swallow it.
    int i = form.focus;
    FormField &f = form.fields[i];
    if (f.key && !(key = f.key(form, i, key)))
        return 0;
    if (form.key_hook && !(key = form.key_hook(form, i, key)))
        return 0;
    switch (key) {
    case dos_key::f10:
        return try_accept(form) ? FORM_ACCEPTED : 0;
    case dos_key::esc:
        return FORM_CANCELLED;
    case dos_key::enter:
        if (f.kind == FieldKind::accept)
            return try_accept(form) ? FORM_ACCEPTED : 0;
        if (f.kind == FieldKind::cancel)
            return FORM_CANCELLED;
        if (f.kind == FieldKind::button) {
            ButtonResult r = f.press ? f.press(form, i) : ButtonResult::stay;
            if (r == ButtonResult::accept)
                return try_accept(form) ? FORM_ACCEPTED : 0;
            if (r == ButtonResult::cancel)
                return FORM_CANCELLED;
            return 0;
        }
        move_focus(form, neighbour(form, i, 1));
        return 0;
    case dos_key::down:
    case dos_key::tab:
        move_focus(form, neighbour(form, i, 1));
        return 0;
    case dos_key::up:
    case dos_key::shift_tab:
        move_focus(form, neighbour(form, i, -1));
        return 0;
    // For a text or number field without a space hook, a space falls through to edit_key as an
    // ordinary character.
    case ' ':
        if (f.space) {
            f.space(form, i);
            return 0;
        }
        if (f.kind == FieldKind::toggle) {
            if (f.state)
                *f.state = !*f.state;
            form.changed = true;
            return 0;
        }
        break;
    case dos_key::f6:
        if (editable(f)) {
            edit_text(f).clear();
            f.cursor = f.scroll = 0;
            unfresh();
            form.changed = true;
        }
        return 0;
    // F2 is swallowed here so that it never reaches the editor or a beep.
    case dos_key::f2:
        return 0;
    case dos_key::f1:
        scr_help(HelpKind::form, f.help.empty() ? form.help : f.help, form.win);
        return 0;
    case dos_key::f3:
        win_interactive(form.win);
        return 0;
    default:
        break;
    }
    if (editable(f)) {
        if (!edit_key(form, f, key))
            scr_beep();
        return 0;
    }
    // Left and Right move the cursor inside an editable field, but between fields anywhere else.
    if (key == dos_key::right || key == dos_key::left) {
        move_focus(form, neighbour(form, i, key == dos_key::right ? 1 : -1));
        return 0;
    }
    scr_beep();
    return 0;
}

} // namespace

int form_visible_rows(const Form &form)
{
    // One row is kept for the bottom frame, and at least one row is visible: rows 20 and first_row
    // 3 give 16.
    return std::max(1, form.rows - form.first_row - 1);
}

bool picture_accepts(char pic, unsigned char ch)
{
    switch (pic) {
    case 'U':
    case '9':
        // `ch` is an unsigned char, so passing it to isdigit and isalnum is valid for every code
        // page 437 byte.
        return std::isdigit(ch) != 0;
    case 'A':
        return std::isalnum(ch) || ch == ' ';
    case '!':
    case 'X':
    default:
        return ch >= 32;
    }
}

unsigned char picture_store(char pic, unsigned char ch)
{
    return pic == '!' ? static_cast<unsigned char>(std::toupper(ch)) : ch;
}

int form_open(Form &form)
{
    // An open form returns 0 at once, without reloading numbers or redrawing.
    if (win_valid(form.win))
        return 0;
    // A negative position centres the window: 10 rows give row (25-10)/2 = 7.
    int row = form.row >= 0 ? form.row : (SCR_ROWS - form.rows) / 2;
    int col = form.col >= 0 ? form.col : (SCR_COLS - form.cols) / 2;
    form.win = win_open(row, col, form.rows, form.cols, form.attr);
    if (form.win < 0)
        return FORM_NO_WINDOW;
    for (FormField &f : form.fields)
        if (f.kind == FieldKind::number)
            load_number(f);
    form_draw(form);
    return 0;
}

void form_draw(Form &form)
{
    if (!win_valid(form.win))
        return;
    win_clear(form.win, form.attr);
    win_border(form.win, form.attr);
    if (!form.title.empty()) {
        // Example: 40 columns and a 10-character title give column 15. The minimum of 1 keeps a
        // long title off the left frame.
        int c = std::max(1, (form.cols - static_cast<int>(form.title.size())) / 2);
        win_put(form.win, 1, c, form.title, form.attr);
        win_rule(form.win, 2, form.attr);
    }
    for (FormField &f : form.fields)
        if (f.kind == FieldKind::text)
            clamp_cursor(f);
    for (int i = 0; i < static_cast<int>(form.fields.size()); ++i)
        draw_field(form, i);
    place_cursor(form);
}

int form_run(Form &form)
{
    if (int rc = form_open(form); rc < 0)
        return rc;
    // A focus set beforehand, for example by form_focus, is kept. Otherwise an invalid or
    // unfocusable start_field falls back to the first focusable field. If there is none, the focus
    // stays -1 and only Esc or F10 end the form.
    if (form.focus < 0) {
        int start = form.start_field;
        if (start < 0 || start >= static_cast<int>(form.fields.size()) || !focusable(form.fields[start]))
            start = neighbour(form, -1, 1);
        if (start >= 0 && start < static_cast<int>(form.fields.size()) && focusable(form.fields[start]))
            enter_field(form, start);
    }
    std::string old_status = scr_status(form.status);
    int result = 0;
    while (!result) {
        // The whole form is redrawn before each key, so hooks may change fields and variables
        // without drawing anything themselves.
        form_draw(form);
        scr_refresh();
        int key = scr_getkey();
        if (form.focus < 0) {
            result = key == dos_key::esc ? FORM_CANCELLED : key == dos_key::f10 ? FORM_ACCEPTED : 0;
            continue;
        }
        result = form_key(form, key);
    }
    scr_status(old_status);
    return result;
}

void form_close(Form &form)
{
    if (win_valid(form.win))
        win_close(form.win);
    form.win = -1;
    form.focus = -1;
    // The fresh record is forgotten so that a later form at the same address does not inherit it.
    if (g_fresh.form == &form)
        g_fresh = FieldFresh{};
}

void form_set_text(Form &form, int field, const std::string &text)
{
    FormField &f = form.fields[field];
    // Only text fields take new text; for other kinds this call just redraws. When the field has
    // the focus, the new text becomes fresh again, so the next character replaces it. form.changed
    // is not set.
    if (f.kind == FieldKind::text && f.text) {
        *f.text = text;
        f.cursor = 0;
        f.scroll = 0;
        if (field == form.focus)
            g_fresh = FieldFresh{&form, field, true};
    }
    form_draw(form);
}

void form_focus(Form &form, int field)
{
    // The current field's leave steps are not run here, unlike a move by key.
    if (field >= 0 && field < static_cast<int>(form.fields.size()) && focusable(form.fields[field]))
        enter_field(form, field);
}
