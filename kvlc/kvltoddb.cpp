// kvltoddb.cpp: the KVL parser: file structure, header, declarations,
// names, expressions, equations and conditions.
//
// Objects are built through the parse library's builders as the source is
// read. A syntax error fails the construct it stands in; parsing goes on where
// it stands, so that one run reports as many errors as it can (the reporter
// ends the run after too many).
#include "kvlc/kvltoddb.h"

#include <cctype>
#include <cstring>

#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "kvlc/front/scanner.h"
#include "kvlc/kvlsim.h"
#include "kvlc/kvlstate.h"
#include "kvlc/kvlttab.h"
#include "kvlc/kvltoken.h"
#include "platform/ascii.h"

namespace {

// Longest name accepted by kvl_read_name, read_pin and kvl_read_state_name; a 32-character name is
// refused there, and the token is left unread.
inline constexpr std::size_t KVL_NAME_MAX = 31;
// Longest pin text a PIN declaration may give before its name; "PIN ABCDEFGH X" is a syntax error
// because the pin text has 8 characters.
inline constexpr std::size_t KVL_PIN_TEXT_MAX = 7;

// Flattens the expressions under an equation's signal once one more was
// read under it, `before` being how many it held before. Those that an
// earlier equation of the signal left flattened stay so, and only the new
// ones are looked at; a signal whose expressions came another way, or that
// lost some since, is flattened whole. Only a signal with a second equation
// is remembered.
void flatten_below(KvlParser &p, DdbObject *obj, size_t before)
{
    // The signal held nothing before this equation, so all of it is new; a full flatten is done
    // and no count is stored.
    if (before == 0) {
        pl_flatten(obj);
        return;
    }
    auto done = p.flattened.find(obj->id);
    // Worked case: a second equation finds before = 3 and no entry, so it flattens from 0 and
    // stores, say, 5. A third finds before = 5 and entry 5, so it flattens from 5. If the signal
    // had meanwhile dropped to 4 children, entry 5 > before 4 and it flattens from 0 again.
    pl_flatten_from(obj, done != p.flattened.end() && done->second <= before ? done->second : 0);
    // The count after flattening is where the next equation of the same signal may start.
    p.flattened[obj->id] = obj->children.size();
}

// ---- header -------------------------------------------------------------

// Reads the header: every line before the first line whose first word is
// CHIP or OPTIONS. That word becomes the current token. A "*" is dropped
// with a warning; the text is kept in upper case.
void kvl_read_header(KvlParser &p, DdbObject *root)
{
    std::string header;
    // Primes the raw scanner so scan_class sees the first raw token; the header is read on raw
    // tokens, not KVL tokens.
    scan_token(p.tokens.scan);
    bool line_start = true;
    for (;;) {
        short cls = scan_class(p.tokens.scan);
        // With no CHIP or OPTIONS line the KVL token becomes EOF, so read_chip later reports the
        // missing CHIP.
        if (cls == RAW_EOF) {
            kvl_set_token(p.tokens, KVL_EOF, "");
            break;
        }
        // Leading blanks are gathered apart so that, when the line turns out to start with CHIP or
        // OPTIONS, they are dropped with it and not put into the header.
        if (line_start) {
            std::string leading;
            while (scan_class(p.tokens.scan) == RAW_BLANKS) {
                leading += scan_text(p.tokens.scan);
                scan_token(p.tokens.scan);
            }
            if (scan_class(p.tokens.scan) == RAW_IDENT) {
                std::string word = scan_text(p.tokens.scan);
                if (same_nocase(word, "CHIP") || same_nocase(word, "OPTIONS")) {
                    // The keyword gets its upper-case spelling whatever the source case. The raw
                    // scanner is moved past the word so KVL tokens continue after it.
                    kvl_set_token(p.tokens, KVL_KEYWORD, same_nocase(word, "CHIP") ? "CHIP" : "OPTIONS");
                    scan_token(p.tokens.scan);
                    break;
                }
            }
            // The line's first non-blank token is not consumed here; continue goes round again
            // with line_start false, so it is handled by the branches below, a newline included (a
            // blank line still adds '\n').
            header += leading;
            line_start = false;
            continue;
        }
        if (cls == RAW_NEWLINE) {
            header += '\n';
            line_start = true;
        } else if (cls == RAW_CHAR && std::strcmp(scan_text(p.tokens.scan), "*") == 0) {
            // The star is reported and left out of the header text.
            pl_report(MSG_KVL_HEADER_STAR, PL_WARNING, KVL_MODULE, pl_line_text(), "*");
        } else {
            header += scan_text(p.tokens.scan);
        }
        scan_token(p.tokens.scan);
    }
    // Upper-casing is done once, on the whole text; an empty header builds no header object.
    header = upper_text(header);
    if (!header.empty())
        pl_new_header(root, header.c_str());
}

// ---- declarations -------------------------------------------------------

// OPTIONS: name = value items separated by optional commas.
bool read_options(KvlParser &p)
{
    // OPTIONS is optional; without it nothing is read and the result is success.
    if (!kvl_accept_keyword(p.tokens, "OPTIONS"))
        return true;
    // The list ends at the first token that is not a name, such as the CHIP keyword.
    while (kvl_kind(p.tokens) == KVL_NAME) {
        std::string name = kvl_text(p.tokens);
        kvl_next_token(p.tokens);
        // An error returns at once with the token where it was found; read_declarations still goes
        // on to CHIP.
        if (!kvl_accept_op(p.tokens, "=")) {
            kvl_syntax_error(p.tokens, MSG_KVL_OPTION_EQUALS);
            return false;
        }
        if (kvl_kind(p.tokens) != KVL_NAME) {
            kvl_syntax_error(p.tokens, MSG_KVL_OPTION_VALUE);
            return false;
        }
        std::string value = kvl_text(p.tokens);
        kvl_next_token(p.tokens);
        pl_new_option(p.decl, name.c_str(), value.c_str());
        // The separating comma is optional, so "A = X B = Y" reads two options.
        kvl_accept_char(p.tokens, ',');
    }
    return true;
}

// CHIP: the design name and the optional device name. A later file of the
// same run keeps the first file's device.
bool read_chip(KvlParser &p)
{
    // CHIP is mandatory; without it read_declarations returns false and no pins or strings are
    // read.
    if (!kvl_accept_keyword(p.tokens, "CHIP")) {
        kvl_syntax_error(p.tokens, MSG_KVL_NO_CHIP);
        return false;
    }
    if (kvl_kind(p.tokens) != KVL_NAME) {
        kvl_syntax_error(p.tokens, MSG_KVL_DESIGN_NAME);
        return false;
    }
    std::string design = kvl_text(p.tokens);
    kvl_next_token(p.tokens);
    std::string device;
    bool have_device = false;
    // The device may be a plain name or a hyphenated one; otherwise no device is given.
    if (kvl_kind(p.tokens) == KVL_NAME || kvl_kind(p.tokens) == KVL_HYPHEN_NAME) {
        device = kvl_text(p.tokens);
        have_device = true;
        kvl_next_token(p.tokens);
    }
    DdbObject *part = ddbGetObj("@NPART");
    // Only an existing "@NPART" that has this declaration node among its parents is compared with
    // the new device.
    if (part != nullptr && ddbHasRelative(part, p.decl, DDB_PARENTS) == 1) {
        const char *old = ddbSpecText(part);
        std::string existing = old ? old : "";
        // The warning needs both texts non-empty and differing without regard to case; then no
        // part is built and the name is not set. A CHIP line with no device falls through and
        // builds a part with a null device.
        if (have_device && !existing.empty() && !same_nocase(existing, device)) {
            pl_report(MSG_KVL_DEVICE_DIFFERS, PL_WARNING, KVL_MODULE, device, existing);
            return true;
        }
    }
    part = pl_new_part(p.decl, have_device ? device.c_str() : nullptr);
    // The design name is kept as the part's "name" attribute.
    ddbSetAttr(part, "name", design);
    return true;
}

// SIGNATURE = name-or-number; read and ignored.
bool read_signature(KvlParser &p)
{
    // SIGNATURE is optional; its value is checked for form only.
    if (!kvl_accept_keyword(p.tokens, "SIGNATURE"))
        return true;
    if (!kvl_accept_op(p.tokens, "=")) {
        kvl_syntax_error(p.tokens, MSG_KVL_SIGNATURE);
        return false;
    }
    std::string number;
    // A name beginning with a letter is skipped; anything else must read as a number, whose text
    // is then discarded.
    if (kvl_kind(p.tokens) == KVL_NAME && is_ascii_letter(kvl_text(p.tokens)[0])) {
        kvl_next_token(p.tokens);
    } else if (!kvl_read_number(p, number)) {
        kvl_syntax_error(p.tokens, MSG_KVL_SIGNATURE);
        return false;
    }
    // Every correctly formed signature gets this warning.
    pl_report(MSG_KVL_SIGNATURE_IGNORED, PL_WARNING, KVL_MODULE);
    return true;
}

// One pin: its pin text, name, polarity and attributes, built as an ioname
// under "@NINPUT" with the pin name's signal as its child.
struct PinDecl {
    // Pin identifier; for a pin list it is the item's position, for a PIN declaration it is empty
    // when none is given.
    std::string pin_text;
    std::string name;
    // Active low, set by a leading slash or the LOW word.
    bool low = false;
    // Empty when no io word was given; otherwise the full word from pin_words.
    std::string io_type;
    std::string fbk_type;
};

void build_pin(KvlParser &p, const PinDecl &pin)
{
    // NC pins build nothing; GND and VCC pins are built like any other name.
    if (pin.name == "NC")
        return;
    // The ioname is keyed by the pin text, so two pins with no pin text both get an empty key.
    DdbObject *io = pl_new_ioname(p.input, pin.pin_text);
    if (!pin.io_type.empty())
        pl_add_attr(io, "io_type", pin.io_type);
    if (!pin.fbk_type.empty())
        pl_add_attr(io, "fbk_type", pin.fbk_type);
    // Polarity is kept as an attribute; the signal below is always built uncomplemented.
    if (pin.low)
        pl_add_attr(io, "assert_low", "");
    pl_new_signal(io, pin.name, 0);
}

// Pin list right after the CHIP line: items numbered 1, 2, ... in order.
// Gives the number of items read; -1 after an error.
int read_pin_list(KvlParser &p, bool build)
{
    int number = 0;
    int items = 0;
    for (;;) {
        // A slash must be followed by a name; a plain non-name token just ends the list.
        bool slash = kvl_accept_char(p.tokens, '/');
        PinDecl pin;
        if (!kvl_read_name(p, pin.name)) {
            if (slash) {
                kvl_syntax_error(p.tokens, MSG_KVL_NAME_AFTER_SLASH);
                return -1;
            }
            // Returns 0 when the first token is not a name, which tells read_pins to look for PIN
            // declarations.
            break;
        }
        ++number;
        ++items;
        // The number counts every item, NC included: in "A, NC, B" pin B gets pin text "3" though
        // NC builds nothing.
        pin.pin_text = std::to_string(number);
        pin.low = slash;
        if (build)
            build_pin(p, pin);
        kvl_accept_char(p.tokens, ',');
    }
    return items;
}

// Sets an io or feedback attribute; a second one keeps the first.
void set_pin_kind(std::string &slot, const PinDecl &pin, const std::string &word)
{
    // The first attribute of a kind stays; a second one is only warned about.
    if (slot.empty()) {
        slot = word;
        return;
    }
    pl_report(MSG_KVL_ATTR_TWICE, PL_WARNING, KVL_MODULE, pin.name, slot, word, slot);
}

struct PinWord {
    const char *word;
    int group; // 0 io type, 1 feedback type, 2 no effect, 3 high, 4 low
    // Copied into io_type or fbk_type; groups 2 to 4 leave it empty.
    const char *value;
};

// Abbreviations map to the full word, so "REG" and "REGISTERED" give the same io_type. Lookup
// compares the keyword text exactly.
const PinWord pin_words[] = {
    {"COMBINATORIAL", 0, "COMBINATORIAL"},
    {"COMB", 0, "COMBINATORIAL"},
    {"REGISTERED", 0, "REGISTERED"},
    {"REG", 0, "REGISTERED"},
    {"LATCHED", 0, "LATCHED"},
    {"LAT", 0, "LATCHED"},
    {"PINFBK", 1, "PINFBK"},
    {"CMBFBK", 1, "CMBFBK"},
    {"REGFBK", 1, "REGFBK"},
    {"LATFBK", 1, "LATFBK"},
    {"INPUT", 2, ""},
    {"OUTPUT", 2, ""},
    {"HIGH", 3, ""},
    {"LOW", 4, ""},
};

// The attribute words after a pin name, in any order.
void read_pin_attributes(KvlParser &p, PinDecl &pin, bool slash)
{
    // A slash before the name counts as a given polarity, so "/A HIGH" warns and ends active high.
    bool polarity_given = slash;
    for (;;) {
        // Tokens accepted by kvl_accept_io_word are consumed with no effect on the pin.
        if (kvl_accept_io_word(p.tokens))
            continue;
        // Attributes end at the first token that is not a keyword.
        if (kvl_kind(p.tokens) != KVL_KEYWORD)
            return;
        const PinWord *found = nullptr;
        for (const PinWord &w : pin_words) {
            if (kvl_text(p.tokens) == w.word)
                found = &w;
        }
        // An unknown keyword, such as the next PIN, ends the attributes unconsumed so read_pins
        // sees it.
        if (found == nullptr)
            return;
        if (found->group == 0) {
            set_pin_kind(pin.io_type, pin, found->value);
        } else if (found->group == 1) {
            set_pin_kind(pin.fbk_type, pin, found->value);
        } else if (found->group >= 3) {
            if (polarity_given)
                pl_report(MSG_KVL_POLARITY_TWICE, PL_WARNING, KVL_MODULE, pin.name, found->word);
            // The last polarity word wins; a repeat is only warned about.
            pin.low = found->group == 4;
            polarity_given = true;
        }
        // Group 2 words (INPUT, OUTPUT) reach here too and are just consumed.
        kvl_next_token(p.tokens);
    }
}

// One PIN declaration. Gives false after a syntax error.
bool read_pin(KvlParser &p, bool build)
{
    PinDecl pin;
    // The first name is either pin text or the pin name; which one is decided by the token after
    // it.
    if (kvl_kind(p.tokens) == KVL_NAME && !kvl_at_io_word(p.tokens)) {
        std::string first = kvl_text(p.tokens);
        kvl_next_token(p.tokens);
        // Another name (not an io word), a slash or NC/GND/VCC after it makes the first token pin
        // text: "PIN P3 /A" has pin text P3 and name A, while "PIN A REG" has name A and no pin
        // text.
        bool name_follows = kvl_at_char(p.tokens, '/') ||
                            (kvl_kind(p.tokens) == KVL_NAME && !kvl_at_io_word(p.tokens)) ||
                            kvl_at_keyword(p.tokens, "NC") || kvl_at_keyword(p.tokens, "GND") ||
                            kvl_at_keyword(p.tokens, "VCC");
        if (name_follows) {
            if (first.size() > KVL_PIN_TEXT_MAX) {
                kvl_syntax_error(p.tokens, MSG_KVL_PIN_NAME);
                return false;
            }
            pin.pin_text = first;
        } else if (first.size() <= KVL_NAME_MAX && is_ascii_letter(first[0])) {
            pin.name = first;
        } else {
            kvl_syntax_error(p.tokens, MSG_KVL_PIN_NAME);
            return false;
        }
    }
    bool slash = false;
    // The name is still empty when there was no first name or it was pin text; only then may a
    // slash come before the name.
    if (pin.name.empty()) {
        slash = kvl_accept_char(p.tokens, '/');
        if (!kvl_read_name(p, pin.name)) {
            slash ? kvl_syntax_error(p.tokens, MSG_KVL_NAME_AFTER_SLASH)
                  : kvl_syntax_error(p.tokens, MSG_KVL_PIN_NAME);
            return false;
        }
    }
    // When the first token was the name no slash could be read, so only LOW makes such a pin
    // active low.
    pin.low = slash;
    read_pin_attributes(p, pin, slash);
    if (build)
        build_pin(p, pin);
    return true;
}

// Pins: a pin list, or PIN declarations. After an error the later
// declarations are read without being built.
bool read_pins(KvlParser &p)
{
    // The input node is kept in p.input for build_pin; the output node is created empty here.
    p.input = pl_new_node(p.decl, "@NINPUT", DDB_INPUT);
    pl_new_node(p.decl, "@NOUTPUT", DDB_OUTPUT);
    // A pin list is tried only when PIN is not next; a non-zero item count ends pin reading, and
    // -1 makes it fail.
    if (!kvl_at_keyword(p.tokens, "PIN")) {
        int items = read_pin_list(p, true);
        if (items != 0)
            return items > 0;
    }
    bool ok = true;
    while (kvl_accept_keyword(p.tokens, "PIN")) {
        // ok is passed as build, so after one bad declaration the later ones are still read, to
        // find their errors, but not built.
        if (!read_pin(p, ok))
            ok = false;
    }
    return ok;
}

// STRING definitions, then the check that none of them names itself.
void read_strings(KvlParser &p)
{
    // A STRING not followed by a name ends the loop, the STRING keyword already consumed.
    while (kvl_accept_keyword(p.tokens, "STRING")) {
        if (kvl_kind(p.tokens) != KVL_NAME)
            break;
        kvl_string_add(kvl_text(p.tokens));
        kvl_next_token(p.tokens);
        // The quoted text is optional and is set on the string just added.
        if (kvl_kind(p.tokens) == KVL_QUOTED) {
            kvl_string_set_text(kvl_text(p.tokens));
            kvl_next_token(p.tokens);
        }
    }
    // The check runs once after all definitions, whether or not any were read.
    if (!kvl_string_check_all())
        pl_report(MSG_KVL_RECURSIVE_STRINGS, PL_FATAL, KVL_MODULE);
}

bool read_declarations(KvlParser &p)
{
    // A bad OPTIONS section does not stop the reading of CHIP.
    bool ok = read_options(p);
    // Without a correct CHIP line the signature, pins and strings are not read at all.
    if (!read_chip(p))
        return false;
    // Each reader is called before ok is combined, so a failure never skips a later section.
    ok = read_signature(p) && ok;
    ok = read_pins(p) && ok;
    read_strings(p);
    return ok;
}

// ---- equations ----------------------------------------------------------

const char *const control_extensions[] = {"SETF", "RSTF", "TRST", "CLKF", "ACLK", "LE", "ALE"};
const char *const register_extensions[] = {"S", "R", "T", "D", "J", "K"};

// Exact, case-sensitive comparison over the first count entries.
bool in_list(const std::string &word, const char *const *list, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (word == list[i])
            return true;
    }
    return false;
}

// One equation: target, assignment operator and expression.
bool read_equation(KvlParser &p)
{
    std::string name;
    bool slash = false;
    bool is_control = false;
    // kvl_read_target has already reported the error and skipped a token, so the caller's loop
    // moves on.
    if (!kvl_read_target(p, name, slash, is_control))
        return false;
    const char *op = kvl_current_operator(p.tokens);
    int io_type = -1;
    // Control targets take only "="; "C.ACLK := X" leaves io_type at -1 and is an assignment
    // error.
    if (op != nullptr && std::strcmp(op, "=") == 0)
        io_type = KVL_COMBINATORIAL;
    else if (op != nullptr && !is_control && std::strcmp(op, ":=") == 0)
        io_type = KVL_REGISTERED;
    else if (op != nullptr && !is_control && std::strcmp(op, "*=") == 0)
        io_type = KVL_LATCHED;
    if (io_type < 0) {
        kvl_syntax_error(p.tokens, MSG_KVL_ASSIGNMENT);
        return false;
    }
    // The operator is consumed only after it was accepted.
    kvl_accept_operator(p.tokens, op);
    bool complement = slash;
    if (!is_control) {
        name = kvl_set_output_kind(p, name, io_type);
        // An output's complement is the slash flipped when the pin is not active high: "/Q = X" on
        // a pin where kvl_is_active_high gives 0 builds Q uncomplemented. Control targets keep the
        // slash as given.
        complement = slash != (kvl_is_active_high(name) == 0);
    }
    DdbObject *target = pl_new_signal(p.equations, name, complement ? 1 : 0);
    // The signal may already hold expressions from an earlier equation; their count lets
    // flatten_below look only at the new ones.
    size_t before = target->children.size();
    bool ok = kvl_parse_expression(p, target);
    // Flattening is done even when the expression failed, on whatever part of it was built.
    flatten_below(p, target, before);
    return ok;
}

bool read_equations(KvlParser &p)
{
    // EQUATIONS is optional; without it nothing is read and the result is success.
    if (!kvl_accept_keyword(p.tokens, "EQUATIONS"))
        return true;
    bool ok = true;
    // Equations run until the next keyword or EOF; one bad equation does not stop the rest.
    while (kvl_kind(p.tokens) != KVL_KEYWORD && kvl_kind(p.tokens) != KVL_EOF) {
        if (!read_equation(p))
            ok = false;
    }
    return ok;
}

} // namespace

// Depth rises on construction and falls on destruction, so every return path of kvl_parse_factor
// restores it.
KvlNesting::KvlNesting(KvlParser &p) : parser(p)
{
    ++parser.depth;
}

KvlNesting::~KvlNesting()
{
    --parser.depth;
}

bool KvlNesting::too_deep() const
{
    // The level that crosses the bound is still counted until its destructor runs.
    return parser.depth > KVL_MAX_NESTING;
}

// ---- readers ------------------------------------------------------------

bool kvl_read_name(KvlParser &p, std::string &out)
{
    if (kvl_kind(p.tokens) == KVL_NAME) {
        const std::string &t = kvl_text(p.tokens);
        // A name that is too long or does not start with a letter fails without consuming the
        // token.
        if (t.size() > KVL_NAME_MAX || !is_ascii_letter(t[0]))
            return false;
        out = t;
        kvl_next_token(p.tokens);
        return true;
    }
    // NC, GND and VCC are keywords but are taken as names with their own text.
    if (kvl_at_keyword(p.tokens, "NC") || kvl_at_keyword(p.tokens, "GND") ||
        kvl_at_keyword(p.tokens, "VCC")) {
        out = kvl_text(p.tokens);
        kvl_next_token(p.tokens);
        return true;
    }
    return false;
}

bool kvl_read_feedback(KvlParser &p, std::string &name, bool &fb)
{
    fb = false;
    // No dot means no feedback extension, which is not an error.
    if (!kvl_at_char(p.tokens, '.'))
        return true;
    kvl_next_token(p.tokens);
    // Only "FB" in exactly that case is accepted after the dot.
    if (kvl_kind(p.tokens) != KVL_NAME || kvl_text(p.tokens) != "FB") {
        kvl_syntax_error(p.tokens, MSG_KVL_EXTENSION);
        return false;
    }
    kvl_next_token(p.tokens);
    name += ".FB";
    fb = true;
    return true;
}

bool kvl_read_state_name(KvlParser &p, std::string &out)
{
    // Unlike kvl_read_name there is no first-letter check, and NC, GND and VCC are not accepted.
    if (kvl_kind(p.tokens) != KVL_NAME || kvl_text(p.tokens).size() > KVL_NAME_MAX)
        return false;
    out = kvl_text(p.tokens);
    kvl_next_token(p.tokens);
    return true;
}

bool kvl_read_target(KvlParser &p, std::string &name, bool &slash, bool &is_control)
{
    slash = kvl_accept_char(p.tokens, '/');
    is_control = false;
    if (!kvl_read_name(p, name)) {
        kvl_syntax_error(p.tokens, MSG_KVL_TARGET);
        // One token is skipped so loops that run until a keyword always make progress; at EOF
        // nothing is skipped.
        if (kvl_kind(p.tokens) != KVL_EOF)
            kvl_next_token(p.tokens);
        return false;
    }
    if (!kvl_accept_char(p.tokens, '.'))
        return true;
    std::string ext = kvl_text(p.tokens);
    // SETF comes as a keyword token, not a name, so it is allowed here by itself.
    bool is_word = kvl_kind(p.tokens) == KVL_NAME || kvl_at_keyword(p.tokens, "SETF");
    if (is_word && in_list(ext, control_extensions, std::size(control_extensions))) {
        is_control = true;
    } else if (!is_word || !in_list(ext, register_extensions, std::size(register_extensions))) {
        kvl_syntax_error(p.tokens, MSG_KVL_EXTENSION);
        return false;
    }
    kvl_next_token(p.tokens);
    name += "." + ext;
    return true;
}

const char *kvl_io_word(int io_type)
{
    switch (io_type) {
    case KVL_COMBINATORIAL:
        return "COMBINATORIAL";
    case KVL_REGISTERED:
        return "REGISTERED";
    default:
        // Any io_type other than the first two is reported as LATCHED.
        return "LATCHED";
    }
}

// The extension follows the operator unless the target's own extension or
// the pin's declared kind says otherwise; disagreements are warned about.
std::string kvl_set_output_kind(KvlParser &p, const std::string &target, int io_type)
{
    std::string ext = kvl_name_extension(target);
    std::string base = kvl_base_name(target);
    int type = io_type;
    auto adjusted = [&](int new_type) {
        pl_report(MSG_KVL_OUTPUT_KIND, PL_WARNING, KVL_MODULE, target, ext, kvl_io_word(io_type), ext);
        type = new_type;
    };
    // The operator gives the first choice: "Q" with "=" becomes "Q.C", with ":=" "Q.D", with "*="
    // "Q.L". An extension naming another kind wins over the operator, with a warning, and the
    // extension is kept.
    if (io_type == KVL_COMBINATORIAL) {
        if (ext.empty() || ext == "C")
            ext = "C";
        else
            adjusted(ext == "L" ? KVL_LATCHED : KVL_REGISTERED);
    } else if (io_type == KVL_REGISTERED) {
        // With ":=" any register extension such as S, T or J is kept as given, and the type stays
        // registered.
        if (ext == "C" || ext == "L")
            adjusted(ext == "L" ? KVL_LATCHED : KVL_COMBINATORIAL);
        else if (ext.empty())
            ext = "D";
    } else {
        if (ext.empty() || ext == "L")
            ext = "L";
        else
            adjusted(ext == "C" ? KVL_COMBINATORIAL : KVL_REGISTERED);
    }
    std::string declared = kvl_get_pin_attr(target, "io_type");
    auto force = [&](int new_type, const char *new_ext, bool warn) {
        if (warn)
            pl_report(MSG_KVL_PIN_KIND, PL_WARNING, KVL_MODULE, target, declared, kvl_io_word(type),
                      declared);
        type = new_type;
        ext = new_ext;
    };
    // A declared io_type overrides both, replacing the extension. A COMBINATORIAL pin always
    // warns; a REGISTERED one warns only when the type was latched and a LATCHED one only when it
    // was registered. Example: a REGISTERED pin with "Q = X" becomes "Q.D" silently.
    if (declared == "COMBINATORIAL" && type != KVL_COMBINATORIAL)
        force(KVL_COMBINATORIAL, "C", true);
    else if (declared == "REGISTERED" && type != KVL_REGISTERED)
        force(KVL_REGISTERED, "D", type == KVL_LATCHED);
    else if (declared == "LATCHED" && type != KVL_LATCHED)
        force(KVL_LATCHED, "L", type == KVL_REGISTERED);
    std::string result = base + "." + ext;
    // The attributes are stored under the resulting name, extension included.
    kvl_set_pin_attr(result, "ff_type", ext);
    kvl_set_pin_attr(result, "io_type", kvl_io_word(type));
    kvl_set_pin_attr(result, "output", "output");
    return result;
}

// ---- expressions --------------------------------------------------------

namespace {

// Used by the CONDITIONS reader to refuse a line before any signal is built for it.
bool can_start_factor(KvlParser &p)
{
    return kvl_at_char(p.tokens, '/') || kvl_at_char(p.tokens, '(') || kvl_at_char(p.tokens, '#') ||
           kvl_kind(p.tokens) == KVL_NAME || kvl_at_keyword(p.tokens, "VCC") ||
           kvl_at_keyword(p.tokens, "GND") || kvl_at_keyword(p.tokens, "NC");
}

// and-term: factors joined by "*".
bool parse_and_term(KvlParser &p, DdbObject *parent, bool relational)
{
    // An AND node is made even for one factor, so "A*B + C" is built as OR(XOR(AND(A,B)),
    // XOR(AND(C))): "*" binds tighter than ":+:", which binds tighter than "+".
    DdbObject *op = pl_new_operator(parent, OP_AND, 0);
    do {
        // On failure the nodes built so far stay in the tree.
        if (!kvl_parse_factor(p, op, relational))
            return false;
    } while (kvl_accept_op(p.tokens, "*"));
    return true;
}

// xor-term: and-terms joined by ":+:".
bool parse_xor_term(KvlParser &p, DdbObject *parent, bool relational)
{
    DdbObject *op = pl_new_operator(parent, OP_XOR, 0);
    do {
        if (!parse_and_term(p, op, relational))
            return false;
    } while (kvl_accept_op(p.tokens, ":+:"));
    return true;
}

// Parses an expression and gives its OR operator in `top`.
bool parse_or(KvlParser &p, DdbObject *parent, bool relational, DdbObject *&top)
{
    top = pl_new_operator(parent, OP_OR, 0);
    do {
        if (!parse_xor_term(p, top, relational))
            return false;
    } while (kvl_accept_op(p.tokens, "+"));
    return true;
}

} // namespace

bool kvl_parse_expression(KvlParser &p, DdbObject *parent, bool relational)
{
    DdbObject *top = nullptr;
    // Only the success flag is passed on; the OR node is needed just by kvl_parse_factor for a
    // complemented group.
    return parse_or(p, parent, relational, top);
}

bool kvl_parse_factor(KvlParser &p, DdbObject *parent, bool relational)
{
    // A slash before a parenthesis complements the whole group.
    bool slash = kvl_accept_char(p.tokens, '/');
    if (kvl_accept_char(p.tokens, '(')) {
        // Each parenthesis is a level of recursion here and in every phase
        // that walks the expression; a bound keeps bad input from
        // exhausting the stack.
        KvlNesting nesting(p);
        if (nesting.too_deep()) {
            kvl_syntax_error(p.tokens, MSG_KVL_TOO_DEEP);
            return false;
        }
        DdbObject *group = nullptr;
        // In relational context the group is read by kvl_parse_relation; either way the group node
        // is attached to parent.
        bool ok = relational ? kvl_parse_relation(p, parent, &group) : parse_or(p, parent, false, group);
        if (!ok)
            return false;
        // The complement is set on the group's own operator, keeping its code; OR is used if the
        // node has no operator spec.
        if (slash && group != nullptr) {
            DdbOperatorSpec *spec = ddbSpec<DdbOperatorSpec>(group);
            ddbSetOperatorSpec(group, spec ? static_cast<int>(spec->code) : static_cast<int>(OP_OR), 1);
        }
        // A missing ')' is reported after the group was built.
        if (!kvl_accept_char(p.tokens, ')')) {
            kvl_syntax_error(p.tokens, MSG_KVL_RPAREN);
            return false;
        }
        return true;
    }
    // Numbers are factors only in relational context and never after a slash.
    if (relational && !slash && kvl_sim_number_at(p)) {
        std::string number;
        // A number that cannot be read or does not fit kvl_number_fits is one error.
        if (!kvl_read_number(p, number) || !kvl_number_fits(number)) {
            kvl_syntax_error(p.tokens, MSG_KVL_BAD_NUMBER);
            return false;
        }
        pl_new_node(parent, number, DDB_NUMBER);
        return true;
    }
    std::string name;
    if (!kvl_read_name(p, name)) {
        kvl_syntax_error(p.tokens, MSG_KVL_OPERAND);
        return false;
    }
    // ".FB" names the pin's feedback; another extension is not a factor.
    bool fb;
    if (!kvl_read_feedback(p, name, fb))
        return false;
    // Only in relational context may a name become a variable.
    if (relational && kvl_is_variable_name(name))
        pl_new_variable(parent, name, slash ? 1 : 0);
    else
        pl_new_signal(parent, name, slash ? 1 : 0);
    return true;
}

// ---- conditions ---------------------------------------------------------

bool kvl_read_conditions(KvlParser &p)
{
    bool ok = true;
    // CONDITIONS is optional; kvl_remove_default_conditions below runs either way, after every
    // STATE section.
    if (kvl_accept_keyword(p.tokens, "CONDITIONS")) {
        while (kvl_kind(p.tokens) != KVL_KEYWORD && kvl_kind(p.tokens) != KVL_EOF) {
            std::string name;
            // VCC is a keyword, so it is accepted as a condition name by itself.
            if (kvl_at_keyword(p.tokens, "VCC")) {
                name = "VCC";
                kvl_next_token(p.tokens);
            } else if (!kvl_read_state_name(p, name)) {
                kvl_syntax_error(p.tokens, MSG_KVL_CONDITION_NAME);
                // The bad token is skipped so the loop moves on.
                kvl_next_token(p.tokens);
                ok = false;
                continue;
            }
            if (!kvl_accept_op(p.tokens, "=")) {
                kvl_syntax_error(p.tokens, MSG_KVL_ASSIGNMENT);
                ok = false;
                continue;
            }
            // Checked before the signal is made, so a line without an expression builds no empty
            // condition.
            if (!can_start_factor(p)) {
                kvl_syntax_error(p.tokens, MSG_KVL_CONDITION_EXPR);
                ok = false;
                continue;
            }
            // Conditions are built under the equations node like equations, so flatten_below
            // tracks them by the same ids.
            DdbObject *cond = pl_new_signal(p.equations, name, 0);
            size_t before = cond->children.size();
            if (!kvl_parse_expression(p, cond))
                ok = false;
            flatten_below(p, cond, before);
        }
    }
    kvl_remove_default_conditions(p.equations);
    return ok;
}

// ---- the file -----------------------------------------------------------

bool kvltoddb(std::FILE *source, SteeringVector channel, DdbObject *&root)
{
    KvlParser p;
    kvl_token_open(p.tokens, source, channel);
    // The root exists before anything is read, so the caller gets it even when parsing fails.
    p.root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
    root = p.root;
    kvl_read_header(p, p.root);
    p.decl = pl_new_node(p.root, "@NDEC", DDB_DECLARATION);
    pl_new_node(p.root, "@NNET", DDB_NETWORK);
    p.equations = pl_new_node(p.root, "@NEQU", DDB_EQUATION);

    // Failed declarations do not stop the reading of the later sections.
    bool ok = read_declarations(p);
    bool rest_ok = true;
    // Sections are read in a fixed order: STATE (each with its CONDITIONS), EQUATIONS, T_TAB,
    // SIMULATION.
    while (kvl_at_keyword(p.tokens, "STATE")) {
        if (!kvl_read_state_machine(p))
            rest_ok = false;
        if (!kvl_read_conditions(p))
            rest_ok = false;
    }
    if (!read_equations(p))
        rest_ok = false;
    while (kvl_at_keyword(p.tokens, "T_TAB")) {
        if (!kvl_read_truth_table(p))
            rest_ok = false;
    }
    if (kvl_at_keyword(p.tokens, "SIMULATION") && !kvl_read_simulation(p))
        rest_ok = false;
    // Any text left, such as EQUATIONS placed after a T_TAB, is reported here as trailing text.
    if (kvl_kind(p.tokens) != KVL_EOF) {
        kvl_syntax_error(p.tokens, MSG_KVL_TRAILING_TEXT);
        rest_ok = false;
    }
    kvl_token_close(p.tokens);
    // A construct that reported an error and went on must not pass either.
    return ok && rest_ok && pl_error_count() == 0;
}
