// nrmtoddb.cpp: the NRM parser.
//
// A recursive-descent parser over the NRM token layer that builds the
// design database as it reads. Every section is parsed even when one before
// it failed, so that all errors of a file are reported; a failed construct
// is reported where it stands and skipped to a point where reading can go
// on (the end of its statement, equation or section).
#include "nrmparse/nrmtoddb.h"

#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/reporter.h"
#include "support/args.h"

namespace {

inline constexpr const char *MODULE = "NRMTODDB";

inline constexpr MsgDef MSG_NO_DEVICE{-4300, "s"};
inline constexpr MsgDef MSG_OPTION_VALUE{-4301, "s"};
inline constexpr MsgDef MSG_OPTION_NAME{-4302, "s"};
inline constexpr MsgDef MSG_PIN{-4303, "s"};
inline constexpr MsgDef MSG_ITEM_NAME{-4304, "s"};
inline constexpr MsgDef MSG_PARENTHESIS{-4305, "s"};
inline constexpr MsgDef MSG_PRIMITIVE{-4306, "s"};
inline constexpr MsgDef MSG_TARGET{-4307, "s"};
inline constexpr MsgDef MSG_PRODUCT_END{-4308, "s"};
inline constexpr MsgDef MSG_NO_END{-4310, "s"};
inline constexpr MsgDef MSG_BEFORE_END{-4311, "s"};
inline constexpr MsgDef MSG_LABEL_AFTER_LAST{-4312, "s"};
inline constexpr MsgDef MSG_FACTOR{-4315, "s"};
inline constexpr MsgDef MSG_TOO_DEEP{-4342, "s"};
inline constexpr MsgDef MSG_SEMICOLON{-4316, "s"};
inline constexpr MsgDef MSG_TABLE_COLON{-4317, "s"};
inline constexpr MsgDef MSG_COMMA{-4318, "s"};
inline constexpr MsgDef MSG_TABLE_OUTPUT{-4319, "s"};
inline constexpr MsgDef MSG_ROW_LENGTH{-4320, "s"};
inline constexpr MsgDef MSG_BIT{-4321, "s"};
inline constexpr MsgDef MSG_STATEMENT_NAME{-4322, "s"};
inline constexpr MsgDef MSG_EQUALS{-4323, "s"};
inline constexpr MsgDef MSG_NO_INPUTS{-4324, "s"};
inline constexpr MsgDef MSG_NO_OUTPUTS{-4325, "s"};
inline constexpr MsgDef MSG_NO_NETWORK{-4326, "s"};
inline constexpr MsgDef MSG_NO_PART{-4327, "s"};
inline constexpr MsgDef MSG_DEVICE_DIFFERS{4302, "ss"};
inline constexpr MsgDef MSG_TURBO_DEFAULT{4308, "s"};
inline constexpr MsgDef MSG_STORE_REFUSED{-4354, "s"};

// Thin wrappers over the token layer, all acting on the parser's own token stream so the parse
// functions below stay short.
void next(NrmParser &p)
{
    nrm_next_token(p.tokens);
}

short kind(const NrmParser &p)
{
    return nrm_token_kind(p.tokens);
}

const std::string &text(const NrmParser &p)
{
    return nrm_token_text(p.tokens);
}

void syntax(NrmParser &p, MsgOneText def)
{
    nrm_syntax(p.tokens, def);
}

bool at_end(const NrmParser &p)
{
    return nrm_at_section_end(p.tokens);
}

// The node gets a name from pl_unique_name because network and argument nodes have no name in the
// source.
DdbObject *new_generated(DdbObject *parent, int kind)
{
    return pl_new_node(parent, pl_unique_name(), kind);
}

// An argument holding the signal of `name` at the end of `params`.
void add_argument(DdbObject *params, const std::string &name)
{
    DdbObject *arg = new_generated(params, DDB_ARGUMENT);
    // The complement flag 0 stores the argument's signal uncomplemented; an empty position gets
    // the placeholder text as its signal name.
    pl_new_signal(arg, name, 0);
}

// ---- header and declarations -------------------------------------------

bool parse_header(NrmParser &p)
{
    std::string header;
    // The token layer ends a header token at each "%" comment and gives closed comments back as
    // header tokens, so consecutive header tokens are joined here in order, comment text included.
    while (kind(p) == NRM_HEADER) {
        header += text(p);
        next(p);
    }
    // A header of only whitespace, or none at all, builds no header object and still counts as
    // success.
    if (header.find_first_not_of(" \t\r\n\v\f") == std::string::npos)
        return true;
    // Blanks after the last newline are cut so the text ends on its newline; for example "abc\n  "
    // becomes "abc\n". Without a newline, or with non-blank text after it, the header is kept
    // whole.
    size_t nl = header.find_last_of('\n');
    if (nl != std::string::npos && header.find_first_not_of(" \t\v\f\r", nl + 1) == std::string::npos)
        header.erase(nl + 1);
    pl_new_header(p.root, header.c_str());
    return true;
}

// The OPTIONS section: items NAME = VALUE, each an options object that
// takes the attributes written before it.
bool parse_options(NrmParser &p)
{
    int items = 0;
    bool ok = true;
    // The section is optional: without the OPTIONS keyword no item is read and only the TURBO
    // default below can apply.
    if (nrm_keyword(p.tokens, "OPTIONS")) {
        while (!at_end(p)) {
            // The option object is made before the item because attributes written ahead of the
            // item belong to it; it is unlinked again if the item fails or turns out to be absent.
            DdbObject *opt = pl_new_option(p.dec, nullptr, nullptr);
            bool item_ok = nrm_read_attributes(p.tokens, opt);
            std::string name, value;
            // Attributes followed by the section end leave an object with no item, so it is
            // dropped; only attribute errors then count against the section.
            if (at_end(p)) {
                ddbUnlink(opt, p.dec);
                ok = ok && item_ok;
                break;
            }
            if (kind(p) != NRM_WORD) {
                syntax(p, MSG_OPTION_NAME);
                item_ok = false;
            } else {
                name = text(p);
                next(p);
                if (!nrm_char(p.tokens, '=') || kind(p) != NRM_WORD) {
                    syntax(p, MSG_OPTION_VALUE);
                    item_ok = false;
                } else {
                    value = text(p);
                }
            }
            // Recovery for a bad item: drop its object, skip one token unless at the section end,
            // and try the next item from there.
            if (!item_ok) {
                ddbUnlink(opt, p.dec);
                ok = false;
                if (!at_end(p))
                    next(p);
                continue;
            }
            // The value word was left current so the failure path could skip it; it is taken only
            // now.
            next(p);
            // A refused store is reported as fatal under PARSLIB, but the parse goes on and the
            // item still counts.
            if (ddbSetOptionSpec(opt, name.c_str(), value.c_str()) != 0)
                pl_report(MSG_STORE_REFUSED, PL_FATAL, "PARSLIB", opt->name);
            ++items;
            // Commas between items are optional.
            nrm_char(p.tokens, ',');
        }
    }
    // The default is added only when the section gave no items and no errors; for example, with no
    // OPTIONS section and a turbo value of "X", an option TURBO = X is added and announced.
    if (ok && items == 0 && p.turbo_default) {
        pl_new_option(p.dec, "TURBO", p.turbo_default);
        pl_report(MSG_TURBO_DEFAULT, PL_INFO, MODULE, p.turbo_default);
    }
    return ok;
}

bool parse_part(NrmParser &p)
{
    // PART is required. When it is missing nothing is skipped, and the next section is read from
    // the current token.
    if (!nrm_keyword(p.tokens, "PART")) {
        syntax(p, MSG_NO_PART);
        return false;
    }
    DdbObject *part = pl_new_part(p.dec, nullptr);
    bool ok = nrm_read_attributes(p.tokens, part);
    if (kind(p) != NRM_WORD && kind(p) != NRM_XNAME) {
        syntax(p, MSG_NO_DEVICE);
        ok = false;
    } else {
        std::string device = text(p);
        next(p);
        auto *spec = ddbSpec<DdbPartSpec>(part);
        // When the part already holds a device, a different one (compared without case) only draws
        // a warning and the stored device stays; otherwise the written device is stored.
        if (spec && !spec->device.empty()) {
            if (cmp_nocase(device.c_str(), spec->device.c_str()) != 0)
                pl_report(MSG_DEVICE_DIFFERS, PL_WARNING, MODULE, device, spec->device);
        } else if (ddbSetPartSpec(part, device) != 0) {
            pl_report(MSG_STORE_REFUSED, PL_FATAL, "PARSLIB", part->name);
        }
    }
    // PART takes a single device. Any token left before the section end fails the part, and
    // nrm_skip_section reports it and reads on to the next keyword.
    if (!at_end(p))
        ok = false;
    nrm_skip_section(p.tokens);
    return ok;
}

// INPUTS or OUTPUTS: items name or name@pin, each an ioname holding the
// signal of the name.
bool parse_io_list(NrmParser &p, const char *label, const char *list_name, int list_kind, MsgOneText missing)
{
    // Without the label, no list node is made and the caller's own message is reported.
    if (!nrm_keyword(p.tokens, label)) {
        syntax(p, missing);
        return false;
    }
    DdbObject *list = pl_new_node(p.dec, list_name, list_kind);
    bool ok = nrm_read_attributes(p.tokens, list);
    while (!at_end(p)) {
        // Each token that is not a name is reported and skipped separately.
        if (!nrm_is_name(p.tokens)) {
            syntax(p, MSG_ITEM_NAME);
            ok = false;
            next(p);
            continue;
        }
        std::string name = text(p), pin;
        next(p);
        if (nrm_char(p.tokens, '@')) {
            // A pin must be a word of at most 8 characters. On failure the whole item is dropped,
            // so no ioname is made for the name before "@".
            if (kind(p) != NRM_WORD || text(p).size() > 8) {
                syntax(p, MSG_PIN);
                ok = false;
                if (!at_end(p))
                    next(p);
                continue;
            }
            pin = text(p);
            next(p);
        }
        // The pin is empty when no "@" followed the name.
        DdbObject *io = pl_new_ioname(list, pin);
        pl_new_signal(io, name, 0);
        nrm_char(p.tokens, ',');
    }
    return ok;
}

// ---- network -------------------------------------------------------------

// The arguments after "(" up to and including ")": positions separated by
// ",", each a name or empty (`empty` then stands in it). Something else
// between two positions is reported once and read over.
bool parse_arguments(NrmParser &p, DdbObject *params, const char *empty)
{
    // The "(" has already been taken by the caller. "()" gives no arguments at all, not one empty
    // position.
    if (nrm_char(p.tokens, ')'))
        return true;
    bool ok = true, reported = false;
    // Only the first misplaced token in a list is reported, but every one makes the call fail.
    auto misplaced = [&] {
        if (!reported)
            syntax(p, MSG_COMMA);
        reported = true;
        ok = false;
    };
    for (;;) {
        if (nrm_is_name(p.tokens)) {
            add_argument(params, text(p));
            next(p);
        } else if (nrm_is_char(p.tokens, ',') || nrm_is_char(p.tokens, ')')) {
            add_argument(params, empty);
        } else if (at_end(p)) {
            syntax(p, MSG_PARENTHESIS);
            return false;
        } else {
            misplaced();
            next(p);
            continue;
        }
        if (nrm_char(p.tokens, ','))
            continue;
        if (nrm_char(p.tokens, ')'))
            return ok;
        if (at_end(p)) {
            syntax(p, MSG_PARENTHESIS);
            return false;
        }
        // A position was not followed by "," or ")". For "(a b)" the error is reported once and b,
        // being a name, is not skipped, so it becomes the next position; any other token is read
        // over.
        misplaced();
        if (!nrm_is_name(p.tokens))
            next(p);
    }
}

// A macro call: the macro's name as written and its arguments, empty
// positions holding "@MACDEF". The name is taken without the signal-name
// prefix: it names a macro of a library, not a signal of the design.
bool parse_macro_call(NrmParser &p, const std::string &name)
{
    // The caller has checked that the current token is "(".
    next(p); // "("
    DdbObject *netlist = new_generated(p.net, DDB_NETLIST);
    DdbObject *prim = pl_new_primitive(netlist, name.c_str());
    DdbObject *rhs = new_generated(netlist, DDB_RHS_PARAMS);
    // The flag is set even when the call then fails.
    p.macros_used = true;
    if (!parse_arguments(p, rhs, "@MACDEF")) {
        nrm_skip_statement(p.tokens);
        return false;
    }
    // The ";" is optional; attributes written after the call go onto the primitive node.
    nrm_char(p.tokens, ';');
    return nrm_read_attributes(p.tokens, prim);
}

// The report comes first so that it shows the offending token. Nodes already built for the
// statement stay in the network.
bool statement_failed(NrmParser &p, MsgOneText def)
{
    syntax(p, def);
    nrm_skip_statement(p.tokens);
    return false;
}

} // namespace

bool nrm_is_name(const NrmTokens &t)
{
    short k = nrm_token_kind(t);
    // A name is a word or extended name no longer than NRM_NAME_MAX characters.
    return (k == NRM_WORD || k == NRM_XNAME) && nrm_token_text(t).size() <= NRM_NAME_MAX;
}

bool nrm_read_attributes(NrmTokens &t, DdbObject *obj)
{
    bool ok = true;
    while (nrm_token_kind(t) == NRM_ATTR) {
        const std::string &attr = nrm_token_text(t);
        // The text is split at its first "=": "a=b=c" gives key "a" and value "b=c", and "k="
        // gives an empty value. A missing "=" or an empty key is rejected.
        size_t eq = attr.find('=');
        if (eq == std::string::npos || eq == 0) {
            // Not taken; said, so that the failed run shows where.
            nrm_syntax(t, MSG_EQUALS);
            ok = false;
        } else
            pl_add_attr(obj, attr.substr(0, eq), attr.substr(eq + 1));
        nrm_next_token(t);
    }
    return ok;
}

bool nrm_parse_statement(NrmParser &p)
{
    if (!nrm_is_name(p.tokens))
        return statement_failed(p, MSG_STATEMENT_NAME);
    std::string first = text(p);
    next(p);
    // A first name directly followed by "(" is a macro call; otherwise it is the first target of a
    // primitive instance.
    if (nrm_is_char(p.tokens, '('))
        return parse_macro_call(p, first);
    DdbObject *netlist = new_generated(p.net, DDB_NETLIST);
    DdbObject *lhs = new_generated(netlist, DDB_LHS_PARAMS);
    add_argument(lhs, first);
    bool ok = true, reported = false;
    // Targets are read as "a, b, c". A comma followed by something other than a name fails the
    // statement. Two names with no comma between them are reported once but both are kept.
    for (;;) {
        if (nrm_char(p.tokens, ',')) {
            if (!nrm_is_name(p.tokens))
                return statement_failed(p, MSG_STATEMENT_NAME);
        } else if (nrm_is_name(p.tokens)) {
            if (!reported)
                syntax(p, MSG_COMMA);
            reported = true;
            ok = false;
        } else {
            break;
        }
        add_argument(lhs, text(p));
        next(p);
    }
    if (!nrm_char(p.tokens, '='))
        return statement_failed(p, MSG_EQUALS);
    // The primitive must be a plain word known to find_primitive, so an extended name is rejected
    // here.
    if (kind(p) != NRM_WORD || !find_primitive(text(p)))
        return statement_failed(p, MSG_PRIMITIVE);
    DdbObject *prim = pl_new_primitive(netlist, text(p).c_str());
    next(p);
    if (!nrm_char(p.tokens, '('))
        return statement_failed(p, MSG_PARENTHESIS);
    DdbObject *rhs = new_generated(netlist, DDB_RHS_PARAMS);
    if (!parse_arguments(p, rhs, "@PRMDEF")) {
        nrm_skip_statement(p.tokens);
        return false;
    }
    nrm_char(p.tokens, ';');
    // Attributes are read even when the target list had errors, because the call stands left of &&
    // and is always evaluated.
    return nrm_read_attributes(p.tokens, prim) && ok;
}

// ---- equations -------------------------------------------------------------

namespace {

bool parse_sum(NrmParser &p, DdbObject *orop);

// A parenthesised sum under `parent` (the "(" is current), its OR
// complemented when `complement`.
bool parse_group(NrmParser &p, DdbObject *parent, bool complement)
{
    // The limit is checked before "(" is taken. With depth counted across nesting, a group opened
    // at depth NRM_NESTING_MAX fails.
    if (p.depth >= NRM_NESTING_MAX) {
        syntax(p, MSG_TOO_DEEP);
        return false;
    }
    next(p);
    DdbObject *orop = pl_new_operator(parent, OP_OR, 0);
    p.multilevel = true;
    ++p.depth;
    bool ok = parse_sum(p, orop);
    --p.depth;
    // On failure the ")" is not looked for; the equation's caller skips to ";".
    if (!ok)
        return false;
    if (!nrm_char(p.tokens, ')')) {
        syntax(p, MSG_PARENTHESIS);
        return false;
    }
    // A complement comes from a "!" or "/" before the group or a "'" after its ")"; pl_negate is
    // then applied to the group's OR under the parent.
    if (complement || nrm_char(p.tokens, '\''))
        pl_negate(parent, orop);
    return true;
}

bool parse_factor(NrmParser &p, DdbObject *product)
{
    // The suffix "'" is looked for only when there was no prefix, so "!a", "/a" and "a'" all give
    // the complement of a.
    bool complement = nrm_char(p.tokens, '!') || nrm_char(p.tokens, '/');
    if (kind(p) == NRM_WORD) {
        std::string name = text(p);
        next(p);
        if (!complement && nrm_char(p.tokens, '\''))
            complement = true;
        pl_new_signal(product, name, complement ? 1 : 0);
        return true;
    }
    // Only a plain word or a "(" starts a factor; an extended name is reported as a bad factor.
    if (nrm_is_char(p.tokens, '('))
        return parse_group(p, product, complement);
    syntax(p, MSG_FACTOR);
    return false;
}

bool parse_product(NrmParser &p, DdbObject *orop)
{
    // Every product is an AND node under the OR, even a product of a single factor.
    DdbObject *product = pl_new_operator(orop, OP_AND, 0);
    do {
        if (!parse_factor(p, product))
            return false;
    } while (nrm_char(p.tokens, '*') || nrm_char(p.tokens, '&'));
    return true;
}

// Products are joined by "+" or "#". The ";" or ")" after the last product is checked but not
// taken, so the caller consumes it. For example "a*b + c;" builds OR(AND(a, b), AND(c)) and leaves
// ";" current.
bool parse_sum(NrmParser &p, DdbObject *orop)
{
    do {
        if (!parse_product(p, orop))
            return false;
    } while (nrm_char(p.tokens, '+') || nrm_char(p.tokens, '#'));
    if (nrm_is_char(p.tokens, ';') || nrm_is_char(p.tokens, ')'))
        return true;
    syntax(p, MSG_PRODUCT_END);
    return false;
}

bool equation_failed(NrmParser &p)
{
    nrm_skip_equation(p.tokens);
    return false;
}

} // namespace

bool nrm_parse_equation(NrmParser &p, DdbObject *equ, bool notes, int instance)
{
    // The target's complement is written the same way as a factor's.
    bool complement = nrm_char(p.tokens, '!') || nrm_char(p.tokens, '/');
    if (kind(p) != NRM_WORD) {
        syntax(p, MSG_TARGET);
        return equation_failed(p);
    }
    std::string name = text(p);
    next(p);
    if (!complement && nrm_char(p.tokens, '\''))
        complement = true;
    if (!nrm_char(p.tokens, '=')) {
        syntax(p, MSG_EQUALS);
        return equation_failed(p);
    }
    DdbObject *target = pl_new_signal(equ, name, complement ? 1 : 0);
    DdbObject *orop = pl_new_operator(target, OP_OR, 0);
    if (!parse_sum(p, orop))
        return equation_failed(p);
    if (!nrm_char(p.tokens, ';')) {
        syntax(p, MSG_SEMICOLON);
        return equation_failed(p);
    }
    // Attributes after the ";" go onto the target, and the OR is flattened only after a complete
    // parse.
    bool ok = nrm_read_attributes(p.tokens, target);
    pl_flatten(orop);
    // For instance 3 the note reads " <macro #3>".
    if (notes)
        pl_add_attr(target, "note", " <macro #" + std::to_string(instance) + ">");
    return ok;
}

// ---- truth tables ----------------------------------------------------------

namespace {

// One header name of a table, with whether it was written complemented.
struct TableName {
    std::string name;
    bool inverted = false;
};

// Header names up to `stop`: words, each optionally with "!" or "/" before
// it or "'" after it.
std::vector<TableName> table_names(NrmParser &p)
{
    // The list ends at the first token that is not a word. A "!" or "/" not followed by a word has
    // already been taken and also ends it.
    std::vector<TableName> names;
    for (;;) {
        bool inverted = false;
        if (nrm_is_char(p.tokens, '!') || nrm_is_char(p.tokens, '/')) {
            next(p);
            inverted = true;
            if (kind(p) != NRM_WORD)
                break;
        } else if (kind(p) != NRM_WORD) {
            break;
        }
        TableName n{text(p), inverted};
        next(p);
        if (!n.inverted && nrm_char(p.tokens, '\''))
            n.inverted = true;
        names.push_back(n);
    }
    return names;
}

// The bits of one side of a row; a bit is a single token 0, 1, x or X.
bool row_bits(NrmParser &p, std::string &bits)
{
    // Every word up to the next non-word is read. Each bad bit is reported and reading goes on, so
    // a row shows all of its bad bits; "x" and "X" are kept as don't-cares.
    bool ok = true;
    while (kind(p) == NRM_WORD) {
        const std::string &b = text(p);
        if (b.size() != 1 || std::string("01xX").find(b[0]) == std::string::npos) {
            syntax(p, MSG_BIT);
            ok = false;
        } else {
            bits += b[0];
        }
        next(p);
    }
    return ok;
}

// The literal of input `in` for a bit of the row: the signal when the bit
// asks for the level the name stands for, else its complement twin.
void add_literal(DdbObject *parent, const TableName &in, char bit)
{
    // The literal is plain when the bit matches the name's polarity. Bit '1' on "a" gives a; bit
    // '0' on "!a" also gives a; bit '1' on "!a" gives the complement.
    bool plain = (bit == '1') != in.inverted;
    pl_new_signal(parent, in.name, plain ? 0 : 1);
}

// Adds one row's product to every output whose bit is 1.
void add_row(const std::vector<TableName> &inputs, const std::vector<DdbObject *> &ors,
             const std::string &in_bits, const std::string &out_bits)
{
    // Only 0 and 1 bits constrain the product; don't-cares are left out of it.
    int specified = 0;
    for (char b : in_bits)
        if (b == '0' || b == '1')
            ++specified;
    for (size_t o = 0; o < ors.size(); ++o) {
        if (out_bits[o] != '1')
            continue;
        if (specified == 0) {
            // A row of don't-cares only holds for every input: the output is 1.
            pl_new_signal(ors[o], "VCC", 0);
            continue;
        }
        // A single specified bit puts its literal straight under the OR, and two or more go under
        // a new AND. For inputs a, b, c the row "1x0 : 1" adds AND(a, c') to that output's OR.
        DdbObject *parent = specified < 2 ? ors[o] : pl_new_operator(ors[o], OP_AND, 0);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (in_bits[i] == '0' || in_bits[i] == '1')
                add_literal(parent, inputs[i], in_bits[i]);
    }
}

// An output's OR with one child gives way to the child; one without
// children makes the output the constant GND.
void close_output(DdbObject *output, DdbObject *orop)
{
    // This runs after all rows: an OR holding one product or literal is replaced by that child,
    // and an output no row set to 1 becomes GND.
    if (orop->childCount == 1) {
        DdbObject *child = orop->children.front();
        nrmexp_link(child, output);
        ddbUnlink(orop, output);
    } else if (orop->childCount == 0) {
        ddbUnlink(orop, output);
        pl_new_signal(output, "GND", 0);
    }
}

// Rows are read until the section end. The first failing row ends the whole table, and the caller
// then skips the rest of the section.
bool parse_rows(NrmParser &p, const std::vector<TableName> &inputs, const std::vector<DdbObject *> &ors)
{
    while (!at_end(p)) {
        std::string in_bits, out_bits;
        bool ok = row_bits(p, in_bits);
        if (!nrm_char(p.tokens, ':')) {
            syntax(p, MSG_TABLE_COLON);
            return false;
        }
        ok = row_bits(p, out_bits) && ok;
        // Row lengths are checked only when every bit was valid, so a bad bit does not also draw a
        // length message.
        if (ok && (in_bits.size() != inputs.size() || out_bits.size() != ors.size())) {
            syntax(p, MSG_ROW_LENGTH);
            ok = false;
        }
        if (!ok)
            return false;
        if (!nrm_char(p.tokens, ';')) {
            syntax(p, MSG_SEMICOLON);
            return false;
        }
        add_row(inputs, ors, in_bits, out_bits);
    }
    return true;
}

bool parse_truth_table(NrmParser &p)
{
    // The T_TAB label is still current and is taken here. The table count names the temporary
    // node, for example "@t_tab_1" for the first table of the file.
    next(p); // the label
    ++p.tables;
    // The temporary node only collects the table's attributes; its "note" is copied onto each
    // output, and it is unlinked at the end in every case.
    DdbObject *temp = pl_new_node(p.equ, "@t_tab_" + std::to_string(p.tables), DDB_NODE);
    bool ok = nrm_read_attributes(p.tokens, temp);
    std::vector<TableName> inputs = table_names(p);
    if (inputs.empty()) {
        syntax(p, MSG_STATEMENT_NAME);
        ok = false;
    } else if (!nrm_char(p.tokens, ':')) {
        syntax(p, MSG_TABLE_COLON);
        ok = false;
    } else {
        std::vector<TableName> outputs = table_names(p);
        if (outputs.empty()) {
            syntax(p, MSG_TABLE_OUTPUT);
            ok = false;
        } else if (!nrm_char(p.tokens, ';')) {
            syntax(p, MSG_SEMICOLON);
            ok = false;
        } else {
            const char *note = ddbGetAttr(temp, "note");
            std::vector<DdbObject *> targets, ors;
            for (const TableName &o : outputs) {
                // Each output gets its target and OR before any row is read; close_output runs
                // only when every row parsed.
                DdbObject *target = pl_new_signal(p.equ, o.name, o.inverted ? 1 : 0);
                if (note)
                    pl_add_attr(target, "note", note);
                targets.push_back(target);
                ors.push_back(pl_new_operator(target, OP_OR, 0));
            }
            if (parse_rows(p, inputs, ors)) {
                for (size_t i = 0; i < targets.size(); ++i)
                    close_output(targets[i], ors[i]);
            } else {
                ok = false;
            }
        }
    }
    ddbUnlink(temp, p.equ);
    if (!ok)
        nrm_skip_section(p.tokens);
    return ok;
}

// END$, or the rest of the file skipped with its labels reported.
bool parse_end(NrmParser &p)
{
    // END$ is left current, not taken.
    if (nrm_is_keyword(p.tokens, "END$"))
        return true;
    // Remaining non-keyword text is reported once. After that, each label found before END$ is
    // reported, and reaching end of file without END$ is reported too; either way the result is
    // false.
    if (kind(p) != NRM_KEYWORD)
        syntax(p, MSG_BEFORE_END);
    while (kind(p) != NRM_EOF) {
        if (nrm_is_keyword(p.tokens, "END$"))
            return false;
        if (kind(p) == NRM_KEYWORD)
            syntax(p, MSG_LABEL_AFTER_LAST);
        next(p);
    }
    syntax(p, MSG_NO_END);
    return false;
}

bool parse_network(NrmParser &p)
{
    // The network node is made before the keyword check, so p.net is set even when the section is
    // missing. NETWORK is required.
    p.net = pl_new_node(p.root, "@NNET", DDB_NETWORK);
    if (!nrm_keyword(p.tokens, "NETWORK")) {
        syntax(p, MSG_NO_NETWORK);
        return false;
    }
    bool ok = nrm_read_attributes(p.tokens, p.net);
    while (!at_end(p))
        ok = nrm_parse_statement(p) && ok;
    return ok;
}

bool parse_equations(NrmParser &p)
{
    // EQUATIONS is optional, and a missing section is no error. p.equ is still made, because truth
    // tables build their outputs under it.
    p.equ = pl_new_node(p.root, "@NEQU", DDB_EQUATION);
    if (!nrm_keyword(p.tokens, "EQUATIONS"))
        return true;
    bool ok = nrm_read_attributes(p.tokens, p.equ);
    while (!at_end(p))
        ok = nrm_parse_equation(p, p.equ, false, 0) && ok;
    return ok;
}

bool nrm_parse_design(NrmParser &p)
{
    // The sections are read in a fixed order. Each call stands left of && so that it runs even
    // after an earlier failure, which lets every section report its errors.
    p.root = pl_new_node(nullptr, "@NROOT", DDB_NRM);
    bool ok = parse_header(p);
    p.dec = pl_new_node(p.root, "@NDEC", DDB_DECLARATION);
    ok = parse_options(p) && ok;
    ok = parse_part(p) && ok;
    ok = parse_io_list(p, "INPUTS", "@NINPUT", DDB_INPUT, MSG_NO_INPUTS) && ok;
    ok = parse_io_list(p, "OUTPUTS", "@NOUTPUT", DDB_OUTPUT, MSG_NO_OUTPUTS) && ok;
    ok = parse_network(p) && ok;
    ok = parse_equations(p) && ok;
    // Any number of T_TAB sections may follow the equations.
    while (nrm_is_keyword(p.tokens, "T_TAB"))
        ok = parse_truth_table(p) && ok;
    return parse_end(p) && ok;
}

} // namespace

bool nrmtoddb(std::FILE *source, SteeringVector channel, DdbObject *&root, bool &multilevel,
              const char *prefix, const char *turbo, bool &macros_used)
{
    NrmParser p;
    p.turbo_default = turbo;
    // The prefix is set before any signal is built, since the builders put it before every signal
    // name.
    pl_set_instance_prefix(prefix);
    // The stream opens in header mode so the first tokens are header text. The first token is read
    // before parsing starts, as every parse function expects a current token.
    nrm_tokens_open(p.tokens, source, channel, NRM_MODE_HEADER, true);
    nrm_next_token(p.tokens);
    bool ok = nrm_parse_design(p);
    // The root and flags are handed back even when parsing failed, and the scanner is closed only
    // after that.
    root = p.root;
    multilevel = p.multilevel;
    macros_used = p.macros_used;
    scan_close(p.tokens.scan);
    return ok;
}
