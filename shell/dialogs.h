// dialogs.h: the shell's dialogs, message boxes and questions.
//
// Every dialog is a form built from one compact description: a title and
// a help text (message numbers), a size and a list of field entries, each
// placed by the rules below. Errors and questions appear in small centred
// boxes; status windows stack in the middle of the screen. Message texts
// come through a cache of 30 texts.
//
// Field placement (window columns count from the border): a label stands
// at column + 2; a text field's edit area runs from 2 after the label to 4
// columns short of the right edge; a picture, number or toggle field is as
// wide as its picture or its longer text, a pick field followed by the mark
// character 25, a toggle by 29; Accept ends 12 columns left of the middle
// and Cancel begins 1 column right of it. With a title, field rows count
// from window row 3; without, from row 1. The window has the given rows
// plus 4 and is centred.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_form.h"
#include "support/msgdef.h"

// Kinds of field entries.
enum class EntryKind {
    text = 1,
    picture = 2,
    number3 = 3,
    number5 = 4,
    toggle = 5,
    button = 6,
    fixed = 7,
    accept_cancel = 8
};

struct FormEntry {
    EntryKind kind = EntryKind::fixed;
    int row = 0, col = 0;
    int label = 0; // message number, 0 none
    int help = 0;  // message number of the field's help topic, 0 the form's
    FieldCheck leave = nullptr;
    FieldAction space = nullptr;
    FormKeyHook key = nullptr;
    bool locked = false; // shown, never edited (the display fields)
    std::string *text = nullptr;
    int maxlen = 0;
    std::string picture;
    int16_t *number = nullptr;
    int *state = nullptr;
    std::string on, off; // a toggle's texts; a button's or fixed text in `on`
    int on_text = 0, off_text = 0; // message numbers of `on` and `off`, read when the form is built
    ButtonAction press = nullptr;
    void *data = nullptr; // the field's own data for its callbacks
};

FormEntry fe_text(int row, int col, const MsgDef &label, int help, std::string *text, int maxlen,
                  FieldCheck leave = nullptr);
FormEntry fe_picture(int row, int col, const MsgDef &label, int help, std::string *text, char pic, int width,
                     FieldCheck leave = nullptr, FieldAction space = nullptr);
FormEntry fe_number(int row, int col, const MsgDef &label, int help, int16_t *number, int digits);
FormEntry fe_toggle(int row, int col, const MsgDef &label, int help, int *state, const MsgDef &on,
                    const MsgDef &off);
FormEntry fe_button(int row, int col, const MsgDef &text, ButtonAction press);
FormEntry fe_fixed(int row, int col, const MsgDef &text);
// A fixed text the caller made (from message texts).
FormEntry fe_fixed(int row, int col, const std::string &text);
FormEntry fe_accept_cancel(int row);

// Builds a form (null when a text it needs is missing; the caller reports
// -6481). The form's window is made when it runs.
std::unique_ptr<Form> build_form(const MsgDef &title, const MsgDef &help, int rows, int width,
                                 const std::vector<FormEntry> &entries);
// Runs a form: FORM_ACCEPTED, FORM_CANCELLED or a kit failure.
int run_form(Form &form);
// Runs a built dialog and closes its window: true when it was accepted. A
// dialog that could not be built (null) or whose run ends neither accepted
// nor cancelled shows message -6481.
bool run_dialog(const std::unique_ptr<Form> &form);

// The status line of a form: the accept text and what Space does.
std::string form_status_text(bool toggles, bool picks);

// A message box: the text cut into lines at each "@@" (a line "-" is a
// rule), centred; waits for Enter or Esc. Lines too long for the screen
// are wrapped. Returns 0, or -12 when no window can be made.
int message_box(const std::string &text);
// The message box of a shell error: its number and text.
int error_box(const MsgDef &error);
// The text of a run-time status (a negative message number) in a box.
int status_box(int number, const std::string &arg);

// A yes/no question: 1 yes, 0 no, 27 Esc; -16 for an empty text, -12 when
// no window can be made.
int ask_yes_no(const std::string &text, bool default_yes);
// Whether letters answer at once (the HOTKEYS setting).
void set_question_hotkeys(bool on);

// Status windows: a stack of 10, deeper pushes only counted.
void status_push(const std::string &text);
void status_pop();

// Message texts: the cached text of `number`, or null when the database
// has none.
const char *sh_text(int number);
inline const char *sh_text(const MsgDef &def)
{
    return sh_text(def.number);
}
// A copy of the text; nullopt after the message box -6705 when there is
// none.
std::optional<std::string> sh_text_copy(const MsgDef &def);
// The text or "" (for labels: a missing label leaves an empty place).
std::string sh_label(const MsgDef &def);
// Drops the cache (after the database was closed and opened again).
void sh_text_reset();

// The pieces of `text` cut at each "@@", at most `max`.
std::vector<std::string> split_at(const std::string &text, int max);

// Waits up to `seconds` for a key: the key, or 0 when the time ran out.
int wait_key(int seconds);
