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
#include "kvlc/kvlsim.h"
#include "kvlc/kvlstate.h"
#include "kvlc/kvlttab.h"
#include "kvlc/kvltoken.h"
#include "front/scanner.h"

namespace {

KvlParseState g_parse;

inline constexpr std::size_t KVL_NAME_MAX = 31;
inline constexpr std::size_t KVL_PIN_TEXT_MAX = 7;

bool is_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool same_nocase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Flattens every expression under `obj` after it has been read.
void flatten_below(DdbObject *obj)
{
    pl_flatten(obj);
}

// ---- header -------------------------------------------------------------

// Reads the header: every line before the first line whose first word is
// CHIP or OPTIONS. That word becomes the current token. A "*" is dropped
// with a warning; the text is kept in upper case.
void kvl_read_header(DdbObject *root)
{
    std::string header;
    scan_token();
    bool line_start = true;
    for (;;) {
        short cls = scan_class();
        if (cls == RAW_EOF) {
            kvl_set_token(KVL_EOF, "");
            break;
        }
        if (line_start) {
            std::string leading;
            while (scan_class() == RAW_BLANKS) {
                leading += scan_text();
                scan_token();
            }
            if (scan_class() == RAW_IDENT) {
                std::string word = scan_text();
                if (same_nocase(word, "CHIP") || same_nocase(word, "OPTIONS")) {
                    kvl_set_token(KVL_KEYWORD, same_nocase(word, "CHIP") ? "CHIP" : "OPTIONS");
                    scan_token();
                    break;
                }
            }
            header += leading;
            line_start = false;
            continue;
        }
        if (cls == RAW_NEWLINE) {
            header += '\n';
            line_start = true;
        } else if (cls == RAW_CHAR && std::strcmp(scan_text(), "*") == 0) {
            pl_report(MSG_KVL_HEADER_STAR, PL_WARNING, KVL_MODULE, pl_line_text(), "*");
        } else {
            header += scan_text();
        }
        scan_token();
    }
    for (char &c : header)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!header.empty())
        pl_new_header(root, header.c_str());
}

// ---- declarations -------------------------------------------------------

// OPTIONS: name = value items separated by optional commas.
bool read_options()
{
    if (!kvl_accept_keyword("OPTIONS"))
        return true;
    while (kvl_kind() == KVL_NAME) {
        std::string name = kvl_text();
        kvl_next_token();
        if (!kvl_accept_op("=")) {
            kvl_syntax_error(MSG_KVL_OPTION_EQUALS);
            return false;
        }
        if (kvl_kind() != KVL_NAME) {
            kvl_syntax_error(MSG_KVL_OPTION_VALUE);
            return false;
        }
        std::string value = kvl_text();
        kvl_next_token();
        pl_new_option(g_parse.decl, name.c_str(), value.c_str());
        kvl_accept_char(',');
    }
    return true;
}

// CHIP: the design name and the optional device name. A later file of the
// same run keeps the first file's device.
bool read_chip()
{
    if (!kvl_accept_keyword("CHIP")) {
        kvl_syntax_error(MSG_KVL_NO_CHIP);
        return false;
    }
    if (kvl_kind() != KVL_NAME) {
        kvl_syntax_error(MSG_KVL_DESIGN_NAME);
        return false;
    }
    std::string design = kvl_text();
    kvl_next_token();
    std::string device;
    bool have_device = false;
    if (kvl_kind() == KVL_NAME || kvl_kind() == KVL_HYPHEN_NAME) {
        device = kvl_text();
        have_device = true;
        kvl_next_token();
    }
    DdbObject *part = ddbGetObj("@NPART");
    if (part != nullptr && ddbHasRelative(part, g_parse.decl, DDB_PARENTS) == 1) {
        const char *old = ddbSpecText(part);
        std::string existing = old ? old : "";
        if (have_device && !existing.empty() && !same_nocase(existing, device)) {
            pl_report(MSG_KVL_DEVICE_DIFFERS, PL_WARNING, KVL_MODULE, device, existing);
            return true;
        }
    }
    part = pl_new_part(g_parse.decl, have_device ? device.c_str() : nullptr);
    ddbSetAttr(part, "name", design);
    return true;
}

// SIGNATURE = name-or-number; read and ignored.
bool read_signature()
{
    if (!kvl_accept_keyword("SIGNATURE"))
        return true;
    if (!kvl_accept_op("=")) {
        kvl_syntax_error(MSG_KVL_SIGNATURE);
        return false;
    }
    std::string number;
    if (kvl_kind() == KVL_NAME && is_letter(kvl_text()[0])) {
        kvl_next_token();
    } else if (!kvl_read_number(number)) {
        kvl_syntax_error(MSG_KVL_SIGNATURE);
        return false;
    }
    pl_report(MSG_KVL_SIGNATURE_IGNORED, PL_WARNING, KVL_MODULE);
    return true;
}

// One pin: its pin text, name, polarity and attributes, built as an ioname
// under "@NINPUT" with the pin name's signal as its child.
struct PinDecl {
    std::string pin_text;
    std::string name;
    bool low = false;
    std::string io_type;
    std::string fbk_type;
};

void build_pin(const PinDecl &pin)
{
    if (pin.name == "NC")
        return;
    DdbObject *io = pl_new_ioname(g_parse.input, pin.pin_text);
    if (!pin.io_type.empty())
        pl_add_attr(io, "io_type", pin.io_type);
    if (!pin.fbk_type.empty())
        pl_add_attr(io, "fbk_type", pin.fbk_type);
    if (pin.low)
        pl_add_attr(io, "assert_low", "");
    pl_new_signal(io, pin.name, 0);
}

// Pin list right after the CHIP line: items numbered 1, 2, ... in order.
// Gives the number of items read; -1 after an error.
int read_pin_list(bool build)
{
    int number = 0;
    int items = 0;
    for (;;) {
        bool slash = kvl_accept_char('/');
        PinDecl pin;
        if (!kvl_read_name(pin.name)) {
            if (slash) {
                kvl_syntax_error(MSG_KVL_NAME_AFTER_SLASH);
                return -1;
            }
            break;
        }
        ++number;
        ++items;
        pin.pin_text = std::to_string(number);
        pin.low = slash;
        if (build)
            build_pin(pin);
        kvl_accept_char(',');
    }
    return items;
}

// Sets an io or feedback attribute; a second one keeps the first.
void set_pin_kind(std::string &slot, const PinDecl &pin, const std::string &word)
{
    if (slot.empty()) {
        slot = word;
        return;
    }
    pl_report(MSG_KVL_ATTR_TWICE, PL_WARNING, KVL_MODULE, pin.name, slot, word, slot);
}

struct PinWord {
    const char *word;
    int group; // 0 io type, 1 feedback type, 2 no effect, 3 high, 4 low
    const char *value;
};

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
void read_pin_attributes(PinDecl &pin, bool slash)
{
    bool polarity_given = slash;
    for (;;) {
        if (kvl_accept_io_word())
            continue;
        if (kvl_kind() != KVL_KEYWORD)
            return;
        const PinWord *found = nullptr;
        for (const PinWord &w : pin_words) {
            if (kvl_text() == w.word)
                found = &w;
        }
        if (found == nullptr)
            return;
        if (found->group == 0) {
            set_pin_kind(pin.io_type, pin, found->value);
        } else if (found->group == 1) {
            set_pin_kind(pin.fbk_type, pin, found->value);
        } else if (found->group >= 3) {
            if (polarity_given)
                pl_report(MSG_KVL_POLARITY_TWICE, PL_WARNING, KVL_MODULE, pin.name, found->word);
            pin.low = found->group == 4;
            polarity_given = true;
        }
        kvl_next_token();
    }
}

// One PIN declaration. Gives false after a syntax error.
bool read_pin(bool build)
{
    PinDecl pin;
    if (kvl_kind() == KVL_NAME && !kvl_at_io_word()) {
        std::string first = kvl_text();
        kvl_next_token();
        bool name_follows = kvl_at_char('/') || (kvl_kind() == KVL_NAME && !kvl_at_io_word()) ||
                            kvl_at_keyword("NC") || kvl_at_keyword("GND") || kvl_at_keyword("VCC");
        if (name_follows) {
            if (first.size() > KVL_PIN_TEXT_MAX) {
                kvl_syntax_error(MSG_KVL_PIN_NAME);
                return false;
            }
            pin.pin_text = first;
        } else if (first.size() <= KVL_NAME_MAX && is_letter(first[0])) {
            pin.name = first;
        } else {
            kvl_syntax_error(MSG_KVL_PIN_NAME);
            return false;
        }
    }
    bool slash = false;
    if (pin.name.empty()) {
        slash = kvl_accept_char('/');
        if (!kvl_read_name(pin.name)) {
            slash ? kvl_syntax_error(MSG_KVL_NAME_AFTER_SLASH) : kvl_syntax_error(MSG_KVL_PIN_NAME);
            return false;
        }
    }
    pin.low = slash;
    read_pin_attributes(pin, slash);
    if (build)
        build_pin(pin);
    return true;
}

// Pins: a pin list, or PIN declarations. After an error the later
// declarations are read without being built.
bool read_pins()
{
    g_parse.input = pl_new_node(g_parse.decl, "@NINPUT", DDB_INPUT);
    pl_new_node(g_parse.decl, "@NOUTPUT", DDB_OUTPUT);
    if (!kvl_at_keyword("PIN")) {
        int items = read_pin_list(true);
        if (items != 0)
            return items > 0;
    }
    bool ok = true;
    while (kvl_accept_keyword("PIN")) {
        if (!read_pin(ok))
            ok = false;
    }
    return ok;
}

// STRING definitions, then the check that none of them names itself.
void read_strings()
{
    while (kvl_accept_keyword("STRING")) {
        if (kvl_kind() != KVL_NAME)
            break;
        kvl_string_add(kvl_text());
        kvl_next_token();
        if (kvl_kind() == KVL_QUOTED) {
            kvl_string_set_text(kvl_text());
            kvl_next_token();
        }
    }
    if (!kvl_string_check_all())
        pl_report(MSG_KVL_RECURSIVE_STRINGS, PL_FATAL, KVL_MODULE);
}

bool read_declarations()
{
    bool ok = read_options();
    if (!read_chip())
        return false;
    ok = read_signature() && ok;
    ok = read_pins() && ok;
    read_strings();
    return ok;
}

// ---- equations ----------------------------------------------------------

const char *const control_extensions[] = {"SETF", "RSTF", "TRST", "CLKF", "ACLK", "LE", "ALE"};
const char *const register_extensions[] = {"S", "R", "T", "D", "J", "K"};

bool in_list(const std::string &word, const char *const *list, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (word == list[i])
            return true;
    }
    return false;
}

// One equation: target, assignment operator and expression.
bool read_equation()
{
    std::string name;
    bool slash = false;
    bool is_control = false;
    if (!kvl_read_target(name, slash, is_control))
        return false;
    const char *op = kvl_current_operator();
    int io_type = -1;
    if (op != nullptr && std::strcmp(op, "=") == 0)
        io_type = KVL_COMBINATORIAL;
    else if (op != nullptr && !is_control && std::strcmp(op, ":=") == 0)
        io_type = KVL_REGISTERED;
    else if (op != nullptr && !is_control && std::strcmp(op, "*=") == 0)
        io_type = KVL_LATCHED;
    if (io_type < 0) {
        kvl_syntax_error(MSG_KVL_ASSIGNMENT);
        return false;
    }
    kvl_accept_operator(op);
    bool complement = slash;
    if (!is_control) {
        name = kvl_set_output_kind(name, io_type);
        complement = slash != (kvl_is_active_high(name) == 0);
    }
    DdbObject *target = pl_new_signal(g_parse.equations, name, complement ? 1 : 0);
    bool ok = kvl_parse_expression(target);
    flatten_below(target);
    return ok;
}

bool read_equations()
{
    if (!kvl_accept_keyword("EQUATIONS"))
        return true;
    bool ok = true;
    while (kvl_kind() != KVL_KEYWORD && kvl_kind() != KVL_EOF) {
        if (!read_equation())
            ok = false;
    }
    return ok;
}

} // namespace

KvlParseState &kvl_parse_state()
{
    return g_parse;
}

KvlNesting::KvlNesting()
{
    ++g_parse.depth;
}

KvlNesting::~KvlNesting()
{
    --g_parse.depth;
}

bool KvlNesting::too_deep() const
{
    return g_parse.depth > KVL_MAX_NESTING;
}

// ---- readers ------------------------------------------------------------

bool kvl_read_name(std::string &out)
{
    if (kvl_kind() == KVL_NAME) {
        const std::string &t = kvl_text();
        if (t.size() > KVL_NAME_MAX || !is_letter(t[0]))
            return false;
        out = t;
        kvl_next_token();
        return true;
    }
    if (kvl_at_keyword("NC") || kvl_at_keyword("GND") || kvl_at_keyword("VCC")) {
        out = kvl_text();
        kvl_next_token();
        return true;
    }
    return false;
}

bool kvl_read_feedback(std::string &name, bool &fb)
{
    fb = false;
    if (!kvl_at_char('.'))
        return true;
    kvl_next_token();
    if (kvl_kind() != KVL_NAME || kvl_text() != "FB") {
        kvl_syntax_error(MSG_KVL_EXTENSION);
        return false;
    }
    kvl_next_token();
    name += ".FB";
    fb = true;
    return true;
}

bool kvl_read_state_name(std::string &out)
{
    if (kvl_kind() != KVL_NAME || kvl_text().size() > KVL_NAME_MAX)
        return false;
    out = kvl_text();
    kvl_next_token();
    return true;
}

bool kvl_read_pin_text(std::string &out)
{
    if (kvl_kind() != KVL_NAME || kvl_text().size() > KVL_PIN_TEXT_MAX)
        return false;
    out = kvl_text();
    kvl_next_token();
    return true;
}

bool kvl_read_target(std::string &name, bool &slash, bool &is_control)
{
    slash = kvl_accept_char('/');
    is_control = false;
    if (!kvl_read_name(name)) {
        kvl_syntax_error(MSG_KVL_TARGET);
        if (kvl_kind() != KVL_EOF)
            kvl_next_token();
        return false;
    }
    if (!kvl_accept_char('.'))
        return true;
    std::string ext = kvl_text();
    bool is_word = kvl_kind() == KVL_NAME || kvl_at_keyword("SETF");
    if (is_word && in_list(ext, control_extensions, std::size(control_extensions))) {
        is_control = true;
    } else if (!is_word || !in_list(ext, register_extensions, std::size(register_extensions))) {
        kvl_syntax_error(MSG_KVL_EXTENSION);
        return false;
    }
    kvl_next_token();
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
        return "LATCHED";
    }
}

// The extension follows the operator unless the target's own extension or
// the pin's declared kind says otherwise; disagreements are warned about.
std::string kvl_set_output_kind(const std::string &target, int io_type)
{
    std::string ext = kvl_name_extension(target);
    std::string base = kvl_base_name(target);
    int type = io_type;
    auto adjusted = [&](int new_type) {
        pl_report(MSG_KVL_OUTPUT_KIND, PL_WARNING, KVL_MODULE, target, ext, kvl_io_word(io_type), ext);
        type = new_type;
    };
    if (io_type == KVL_COMBINATORIAL) {
        if (ext.empty() || ext == "C")
            ext = "C";
        else
            adjusted(ext == "L" ? KVL_LATCHED : KVL_REGISTERED);
    } else if (io_type == KVL_REGISTERED) {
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
    if (declared == "COMBINATORIAL" && type != KVL_COMBINATORIAL)
        force(KVL_COMBINATORIAL, "C", true);
    else if (declared == "REGISTERED" && type != KVL_REGISTERED)
        force(KVL_REGISTERED, "D", type == KVL_LATCHED);
    else if (declared == "LATCHED" && type != KVL_LATCHED)
        force(KVL_LATCHED, "L", type == KVL_REGISTERED);
    std::string result = base + "." + ext;
    kvl_set_pin_attr(result, "ff_type", ext);
    kvl_set_pin_attr(result, "io_type", kvl_io_word(type));
    kvl_set_pin_attr(result, "output", "output");
    return result;
}

// ---- expressions --------------------------------------------------------

namespace {

bool can_start_factor()
{
    return kvl_at_char('/') || kvl_at_char('(') || kvl_at_char('#') || kvl_kind() == KVL_NAME ||
           kvl_at_keyword("VCC") || kvl_at_keyword("GND") || kvl_at_keyword("NC");
}

// and-term: factors joined by "*".
bool parse_and_term(DdbObject *parent, bool relational)
{
    DdbObject *op = pl_new_operator(parent, OP_AND, 0);
    do {
        if (!kvl_parse_factor(op, relational))
            return false;
    } while (kvl_accept_op("*"));
    return true;
}

// xor-term: and-terms joined by ":+:".
bool parse_xor_term(DdbObject *parent, bool relational)
{
    DdbObject *op = pl_new_operator(parent, OP_XOR, 0);
    do {
        if (!parse_and_term(op, relational))
            return false;
    } while (kvl_accept_op(":+:"));
    return true;
}

// Parses an expression and gives its OR operator in `top`.
bool parse_or(DdbObject *parent, bool relational, DdbObject *&top)
{
    top = pl_new_operator(parent, OP_OR, 0);
    do {
        if (!parse_xor_term(top, relational))
            return false;
    } while (kvl_accept_op("+"));
    return true;
}

} // namespace

bool kvl_parse_expression(DdbObject *parent, bool relational)
{
    DdbObject *top = nullptr;
    return parse_or(parent, relational, top);
}

bool kvl_parse_factor(DdbObject *parent, bool relational)
{
    bool slash = kvl_accept_char('/');
    if (kvl_accept_char('(')) {
        // Each parenthesis is a level of recursion here and in every phase
        // that walks the expression; a bound keeps bad input from
        // exhausting the stack.
        KvlNesting nesting;
        if (nesting.too_deep()) {
            kvl_syntax_error(MSG_KVL_TOO_DEEP);
            return false;
        }
        DdbObject *group = nullptr;
        bool ok = relational ? kvl_parse_relation(parent, &group) : parse_or(parent, false, group);
        if (!ok)
            return false;
        if (slash && group != nullptr) {
            DdbOperatorSpec *spec = ddbSpec<DdbOperatorSpec>(group);
            ddbSetOperatorSpec(group, spec ? static_cast<int>(spec->code) : static_cast<int>(OP_OR), 1);
        }
        if (!kvl_accept_char(')')) {
            kvl_syntax_error(MSG_KVL_RPAREN);
            return false;
        }
        return true;
    }
    if (relational && !slash && kvl_sim_number_at()) {
        std::string number;
        if (!kvl_read_number(number) || !kvl_number_fits(number)) {
            kvl_syntax_error(MSG_KVL_BAD_NUMBER);
            return false;
        }
        pl_new_node(parent, number, DDB_NUMBER);
        return true;
    }
    std::string name;
    if (!kvl_read_name(name)) {
        kvl_syntax_error(MSG_KVL_OPERAND);
        return false;
    }
    // ".FB" names the pin's feedback; another extension is not a factor.
    bool fb;
    if (!kvl_read_feedback(name, fb))
        return false;
    if (relational && kvl_is_variable_name(name))
        pl_new_variable(parent, name, slash ? 1 : 0);
    else
        pl_new_signal(parent, name, slash ? 1 : 0);
    return true;
}

// ---- conditions ---------------------------------------------------------

bool kvl_read_conditions()
{
    bool ok = true;
    if (kvl_accept_keyword("CONDITIONS")) {
        while (kvl_kind() != KVL_KEYWORD && kvl_kind() != KVL_EOF) {
            std::string name;
            if (kvl_at_keyword("VCC")) {
                name = "VCC";
                kvl_next_token();
            } else if (!kvl_read_state_name(name)) {
                kvl_syntax_error(MSG_KVL_CONDITION_NAME);
                kvl_next_token();
                ok = false;
                continue;
            }
            if (!kvl_accept_op("=")) {
                kvl_syntax_error(MSG_KVL_ASSIGNMENT);
                ok = false;
                continue;
            }
            if (!can_start_factor()) {
                kvl_syntax_error(MSG_KVL_CONDITION_EXPR);
                ok = false;
                continue;
            }
            DdbObject *cond = pl_new_signal(g_parse.equations, name, 0);
            if (!kvl_parse_expression(cond))
                ok = false;
            flatten_below(cond);
        }
    }
    kvl_remove_default_conditions(g_parse.equations);
    return ok;
}

// ---- the file -----------------------------------------------------------

bool kvltoddb(std::FILE *source, SteeringVector channel, DdbObject *&root)
{
    kvl_token_open(source, channel);
    g_parse = KvlParseState{};
    g_parse.root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
    root = g_parse.root;
    kvl_read_header(g_parse.root);
    g_parse.decl = pl_new_node(g_parse.root, "@NDEC", DDB_DECLARATION);
    pl_new_node(g_parse.root, "@NNET", DDB_NETWORK);
    g_parse.equations = pl_new_node(g_parse.root, "@NEQU", DDB_EQUATION);

    bool ok = read_declarations();
    bool rest_ok = true;
    while (kvl_at_keyword("STATE")) {
        if (!kvl_read_state_machine())
            rest_ok = false;
        if (!kvl_read_conditions())
            rest_ok = false;
    }
    if (!read_equations())
        rest_ok = false;
    while (kvl_at_keyword("T_TAB")) {
        if (!kvl_read_truth_table())
            rest_ok = false;
    }
    if (kvl_at_keyword("SIMULATION") && !kvl_read_simulation())
        rest_ok = false;
    if (kvl_kind() != KVL_EOF) {
        kvl_syntax_error(MSG_KVL_TRAILING_TEXT);
        rest_ok = false;
    }
    kvl_token_close();
    // A construct that reported an error and went on must not pass either.
    return ok && rest_ok && pl_error_count() == 0;
}
