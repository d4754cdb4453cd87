// screen_form.h: forms of the screen kit.
//
// A form is a window holding fields: edit areas bound to the caller's text
// or 16-bit integer, two-state toggles, buttons, fixed texts and the Accept
// and Cancel buttons. The caller places every field; the kit runs the keys:
// moving between fields, editing (with a picture that says which characters
// a field takes), the Space action of a field (a pick list) or the kit's own
// Space (a toggle flips), the checks when a field is left and when the form
// is accepted, help on F1 and the window handling on F3. A form taller than
// its window scrolls with the field that has the focus.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int FORM_ACCEPTED = 32001;
inline constexpr int FORM_CANCELLED = 32002;
inline constexpr int FORM_NO_WINDOW = -12;

enum class FieldKind { text, number, toggle, button, label, accept, cancel };

struct Form;

// A field's leave check: false keeps the focus in the field.
using FieldCheck = bool (*)(Form &form, int field);
// A field's Space action.
using FieldAction = void (*)(Form &form, int field);
// A key hook (of a field, or of the whole form): returns the key to handle
// as usual, or 0 when it has handled it.
using FormKeyHook = int (*)(Form &form, int field, int key);
// A button's action: what the form does after it.
enum class ButtonResult { stay, accept, cancel };
using ButtonAction = ButtonResult (*)(Form &form, int field);
// The accept check of a form: false refuses the accept.
using FormCheck = bool (*)(Form &form);

struct FormField {
    FieldKind kind = FieldKind::label;
    int row = 0, col = 0;        // the label (or the text of a button or fixed text), in form rows
    std::string label;           // label, button text or fixed text
    std::string help;            // the field's help topic ("" the form's)
    int edit_col = 0;            // where the edit area or toggle begins
    int edit_width = 0;          // its width
    std::string *text = nullptr; // text field
    int maxlen = 0;
    std::string picture; // "" any character; "!" upper case, "X" any, "A" letters digits blanks, "U" digits
    int16_t *number = nullptr; // number field (digits: the picture's length)
    int *state = nullptr;      // toggle: nonzero shows on_text
    std::string on_text, off_text;
    uint8_t mark = 0;    // a mark character after the field (25 pick list, 29 toggle), 0 none
    bool locked = false; // shown, never focused or edited
    FieldCheck leave = nullptr;
    FieldAction space = nullptr;
    FormKeyHook key = nullptr;
    ButtonAction press = nullptr;
    void *data = nullptr; // the caller's
    // editing state
    std::string edit;
    int cursor = 0;
    int scroll = 0;
};

struct Form {
    // what the caller gives
    int row = -1, col = -1; // window position (-1 centres)
    int rows = 0, cols = 0; // window size
    std::string title;      // "" none
    std::string help;       // the form's help topic
    int first_row = 1;      // window row of form row 0
    std::vector<FormField> fields;
    int start_field = -1; // the field that has the focus first (-1 the first that takes it)
    FormCheck accept_check = nullptr;
    FormKeyHook key_hook = nullptr;
    std::string status;   // the status line while the form runs
    void *data = nullptr; // the caller's
    uint8_t attr = 0x1F, field_attr = 0x70, focus_attr = 0x2F, button_attr = 0x30;
    // the kit's
    int win = -1;
    int focus = -1;
    int top = 0; // first form row shown
    bool insert = true;
    bool changed = false; // a field was edited or a toggle flipped
};

// Makes the form's window and draws it; FORM_NO_WINDOW when it cannot.
int form_open(Form &form);
// Runs the keys until the form is accepted or cancelled (opening it
// first when needed). Returns FORM_ACCEPTED, FORM_CANCELLED, or
// FORM_NO_WINDOW.
int form_run(Form &form);
void form_close(Form &form);
// Draws every field again (after the caller changed a bound variable).
void form_draw(Form &form);
// Sets a text field's text (variable and display).
void form_set_text(Form &form, int field, const std::string &text);
// Moves the focus to `field` (no leave check).
void form_focus(Form &form, int field);

// The window rows a form shows fields on.
int form_visible_rows(const Form &form);

// Whether `ch` may stand at a place of picture character `pic`, and the
// character stored there.
bool picture_accepts(char pic, unsigned char ch);
unsigned char picture_store(char pic, unsigned char ch);
