// kvlsim.cpp: the reader of the KVL SIMULATION section.
//
// Each statement creates its statement object under the enclosing parent
// first and then reads its operands. A failed statement fails the section;
// the reader then skips to the next statement keyword (passing over END and
// ELSE, so a failure inside a block skips past the block) and goes on.
#include "kvlc/kvlsim.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/parslib.h"
#include "ddb/simfor.h"
#include "kvlc/kvltoddb.h"
#include "kvlc/kvltoken.h"

namespace {

// Declared ahead because read_block and read_statement call each other, through read_for and
// read_conditional, to read nested blocks.
bool read_statement(KvlParser &p, DdbObject *parent);

// True only for a non-empty run of decimal digits, or of digits and uppercase A to F when `hex` is
// set; lowercase letters never pass.
bool all_digits(const std::string &s, bool hex)
{
    if (s.empty())
        return false;
    for (char c : s) {
        bool ok = std::isdigit(static_cast<unsigned char>(c)) || (hex && c >= 'A' && c <= 'F');
        if (!ok)
            return false;
    }
    return true;
}

// A variable when the name may be one, else a signal.
void add_operand(DdbObject *parent, const std::string &name, bool complement)
{
    // A name with no object yet counts as a variable here, so a new name becomes a variable and
    // only a name already used otherwise becomes a signal; a "/" is kept as complement flag 1.
    if (kvl_is_variable_name(name))
        pl_new_variable(parent, name, complement ? 1 : 0);
    else
        pl_new_signal(parent, name, complement ? 1 : 0);
}

// Operands of CLOCKF, CHECK, TRACE_ON, PRELOAD and SETF; SETF items may
// assign a relational expression with ":=".
bool read_operands(KvlParser &p, DdbObject *stmt, bool assignments)
{
    bool ok = true;
    int count = 0;
    // Commas are optional, so "A B" reads as two operands; the loop ends at the first token that
    // is not a name.
    for (;;) {
        bool slash = kvl_accept_char(p.tokens, '/');
        std::string name;
        if (!kvl_read_name(p, name)) {
            // An empty list, or a "/" with no name after it, is an error; otherwise running out of
            // names ends the list normally.
            if (slash || count == 0) {
                kvl_syntax_error(p.tokens, MSG_KVL_NAME_AFTER_SLASH);
                return false;
            }
            return ok;
        }
        bool fb = false;
        if (!kvl_read_feedback(p, name, fb))
            return false;
        if (assignments && kvl_accept_op(p.tokens, ":=")) {
            // The error is reported but the relation is still parsed, so its tokens are consumed;
            // the failure comes back through `ok` when the list ends.
            if (slash || fb) {
                kvl_syntax_error(p.tokens, MSG_KVL_ASSIGN_COMPLEMENT, name);
                ok = false;
            }
            // The assignment node holds the target first and its relation second.
            DdbObject *assign = pl_new_node(stmt, pl_unique_name(), DDB_VAR_ASSIGNMENT);
            add_operand(assign, name, slash);
            if (!kvl_parse_relation(p, assign, nullptr))
                return false;
            pl_flatten(assign);
        } else {
            add_operand(stmt, name, slash);
        }
        ++count;
        kvl_accept_char(p.tokens, ',');
    }
}

// VECTOR name := [ members ]
bool read_vector(KvlParser &p, DdbObject *stmt)
{
    std::string name;
    if (!kvl_read_name(p, name)) {
        kvl_syntax_error(p.tokens, MSG_KVL_LOOP_NAME);
        return false;
    }
    if (!kvl_is_variable_name(name)) {
        kvl_syntax_error(p.tokens, MSG_KVL_VECTOR_NAME_USED, name);
        return false;
    }
    // The vector variable is added before ":=" is checked, so a failed statement keeps it.
    pl_new_variable(stmt, name, 0);
    if (!kvl_accept_op(p.tokens, ":=")) {
        kvl_syntax_error(p.tokens, MSG_KVL_ASSIGNMENT);
        return false;
    }
    if (!kvl_accept_char(p.tokens, '[')) {
        kvl_syntax_error(p.tokens, MSG_KVL_BRACKET);
        return false;
    }
    int count = 0;
    std::string member;
    while (kvl_read_name(p, member)) {
        bool fb = false;
        if (!kvl_read_feedback(p, member, fb))
            return false;
        // A member is one bit of the vector's value: named twice it would
        // be one member of a narrower vector than the one written.
        size_t before = stmt->children.size();
        pl_new_signal(stmt, member, 0);
        // A member already under the statement adds no child, so an unchanged child count marks
        // the repeat.
        if (stmt->children.size() == before) {
            kvl_syntax_error(p.tokens, MSG_KVL_VECTOR_REPEATED, member);
            return false;
        }
        ++count;
        kvl_accept_char(p.tokens, ',');
    }
    // Empty brackets, as in "VECTOR V := []", are rejected with the name-after-slash message.
    if (count == 0) {
        kvl_syntax_error(p.tokens, MSG_KVL_NAME_AFTER_SLASH);
        return false;
    }
    if (!kvl_accept_char(p.tokens, ']')) {
        kvl_syntax_error(p.tokens, MSG_KVL_BRACKET);
        return false;
    }
    return true;
}

// BEGIN statements END
bool read_block(KvlParser &p, DdbObject *stmt)
{
    KvlNesting nesting(p);
    // The depth is checked before BEGIN is read, which bounds the recursion of nested FOR, WHILE
    // and IF blocks.
    if (nesting.too_deep()) {
        kvl_syntax_error(p.tokens, MSG_KVL_TOO_DEEP);
        return false;
    }
    if (!kvl_accept_keyword(p.tokens, "BEGIN")) {
        kvl_syntax_error(p.tokens, MSG_KVL_BEGIN_MISSING);
        return false;
    }
    // Stopping at end of file lets a block with no END report END missing instead of looping.
    while (kvl_kind(p.tokens) != KVL_EOF && !kvl_at_keyword(p.tokens, "END")) {
        if (!read_statement(p, stmt))
            return false;
    }
    if (!kvl_accept_keyword(p.tokens, "END")) {
        kvl_syntax_error(p.tokens, MSG_KVL_END_MISSING);
        return false;
    }
    return true;
}

bool read_number_under(KvlParser &p, DdbObject *parent)
{
    std::string number;
    // A number must both read and fit 32 bits; it is stored as a node named by its text.
    if (!kvl_read_number(p, number) || !kvl_number_fits(number)) {
        kvl_syntax_error(p.tokens, MSG_KVL_BAD_NUMBER);
        return false;
    }
    pl_new_node(parent, number, DDB_NUMBER);
    return true;
}

// FOR variable := number TO number DO block; the start goes with the
// variable under the loop's own assignment, so that two loops on one
// variable keep a start each.
bool read_for(KvlParser &p, DdbObject *stmt)
{
    std::string name;
    if (!kvl_read_name(p, name)) {
        kvl_syntax_error(p.tokens, MSG_KVL_LOOP_NAME);
        return false;
    }
    // The start holder is created before ":=" is checked; the start number goes under it, and the
    // end number goes directly under the loop statement.
    DdbObject *start = sim_new_for_start(stmt, name);
    if (!kvl_accept_op(p.tokens, ":=")) {
        kvl_syntax_error(p.tokens, MSG_KVL_ASSIGNMENT);
        return false;
    }
    if (!read_number_under(p, start))
        return false;
    if (!kvl_accept_keyword(p.tokens, "TO")) {
        kvl_syntax_error(p.tokens, MSG_KVL_TO_MISSING);
        return false;
    }
    if (!read_number_under(p, stmt))
        return false;
    if (!kvl_accept_keyword(p.tokens, "DO")) {
        kvl_syntax_error(p.tokens, MSG_KVL_DO_MISSING);
        return false;
    }
    return read_block(p, stmt);
}

// The condition of WHILE and IF, then its keyword and block.
bool read_conditional(KvlParser &p, DdbObject *stmt, const char *keyword, MsgOneText missing)
{
    // The condition becomes the statement's first child, ahead of the block's statements.
    if (!kvl_parse_relation(p, stmt, nullptr))
        return false;
    pl_flatten(stmt);
    if (!kvl_accept_keyword(p.tokens, keyword)) {
        kvl_syntax_error(p.tokens, missing);
        return false;
    }
    return read_block(p, stmt);
}

// One statement under `parent`; an IF with ELSE adds the else statement
// right after it.
bool read_statement(KvlParser &p, DdbObject *parent)
{
    int code = kvl_statement_code(p.tokens);
    if (code < 0) {
        kvl_syntax_error(p.tokens, MSG_KVL_STATEMENT);
        return false;
    }
    // The keyword is consumed before the statement object exists, and the object is made before
    // its operands are read, so a failed statement still leaves a partial object under `parent`.
    kvl_next_token(p.tokens);
    DdbObject *stmt = pl_new_statement(parent, code);
    switch (code) {
    case SIM_VECTOR:
        return read_vector(p, stmt);
    case SIM_SETF:
        return read_operands(p, stmt, true);
    case SIM_CLOCKF:
    case SIM_CHECK:
    case SIM_PRELOAD:
    case SIM_TRACE_ON:
        return read_operands(p, stmt, false);
    case SIM_TRACE_OFF:
        return true;
    case SIM_FOR:
        return read_for(p, stmt);
    case SIM_WHILE:
        return read_conditional(p, stmt, "DO", MSG_KVL_DO_MISSING);
    // Every code not listed above is read as IF.
    default: // IF
        if (!read_conditional(p, stmt, "THEN", MSG_KVL_THEN_MISSING))
            return false;
        if (!kvl_accept_keyword(p.tokens, "ELSE"))
            return true;
        // The ELSE statement is a sibling created under `parent` right after the IF, not a child
        // of it.
        return read_block(p, pl_new_statement(parent, SIM_ELSE));
    }
}

// Comparisons: expressions joined by >, >=, <= or <; the level takes the
// code of the last one.
bool parse_comparison(KvlParser &p, DdbObject *parent)
{
    // The operator starts as GT and every expression becomes its child; only the last comparison
    // sign is kept. For example, "A < B > C" gives one GT over three operands, and a lone "A"
    // gives a GT with one child.
    DdbObject *op = pl_new_operator(parent, OP_GT, 0);
    int code = OP_GT;
    for (;;) {
        if (!kvl_parse_expression(p, op, true))
            return false;
        if (kvl_accept_op(p.tokens, ">"))
            code = OP_GT;
        else if (kvl_accept_op(p.tokens, ">="))
            code = OP_GE;
        else if (kvl_accept_op(p.tokens, "<="))
            code = OP_LE;
        else if (kvl_accept_op(p.tokens, "<"))
            code = OP_LT;
        else
            break;
    }
    ddbSetOperatorSpec(op, code, 0);
    return true;
}

} // namespace

// Equalities over comparisons: "=" gives EQ; any "<>" or "/=" makes the
// whole level NEQ.
bool kvl_parse_relation(KvlParser &p, DdbObject *parent, DdbObject **top)
{
    // As with comparisons, all operands share one operator: "A = B <> C" gives one NEQ over three
    // comparisons, because a single "<>" or "/=" overrides "=".
    DdbObject *op = pl_new_operator(parent, OP_EQ, 0);
    if (top != nullptr)
        *top = op;
    int code = OP_EQ;
    for (;;) {
        if (!parse_comparison(p, op))
            return false;
        if (kvl_accept_op(p.tokens, "="))
            continue;
        if (kvl_accept_op(p.tokens, "<>") || kvl_accept_op(p.tokens, "/=")) {
            code = OP_NEQ;
            continue;
        }
        break;
    }
    if (code != OP_EQ)
        ddbSetOperatorSpec(op, code, 0);
    return true;
}

bool kvl_sim_number_at(KvlParser &p)
{
    if (kvl_at_char(p.tokens, '#'))
        return true;
    // Only the first character is checked, so "1X" counts as a number start here and is rejected
    // later by kvl_read_number.
    return kvl_kind(p.tokens) == KVL_NAME && std::isdigit(static_cast<unsigned char>(kvl_text(p.tokens)[0]));
}

bool kvl_read_number(KvlParser &p, std::string &text)
{
    // The base letter and digits may be one token ("#H1F") or two ("#H" then "1F"); the text is
    // rebuilt as "#H1F" either way. Tokens consumed in this branch stay consumed on failure.
    if (kvl_accept_char(p.tokens, '#')) {
        if (kvl_kind(p.tokens) != KVL_NAME)
            return false;
        std::string word = kvl_text(p.tokens);
        kvl_next_token(p.tokens);
        char base = word[0];
        std::string digits = word.substr(1);
        if (digits.empty()) {
            if (kvl_kind(p.tokens) != KVL_NAME)
                return false;
            digits = kvl_text(p.tokens);
            kvl_next_token(p.tokens);
        }
        if (std::strchr("BDHO", base) == nullptr || !all_digits(digits, base == 'H'))
            return false;
        text = std::string("#") + base + digits;
        return true;
    }
    if (kvl_kind(p.tokens) != KVL_NAME)
        return false;
    const std::string &word = kvl_text(p.tokens);
    // The "0X" prefix counts only with at least one digit after it; a plain word is consumed only
    // once its digits check out.
    bool ok = word.size() > 2 && word[0] == '0' && word[1] == 'X' ? all_digits(word.substr(2), true)
                                                                  : all_digits(word, false);
    if (!ok)
        return false;
    text = word;
    kvl_next_token(p.tokens);
    return true;
}

// Expects non-empty text from kvl_read_number. A "#D" number keeps base 10.
bool kvl_number_fits(const std::string &text)
{
    unsigned base = 10;
    size_t i = 0;
    if (text[0] == '#') {
        base = text[1] == 'B' ? 2 : text[1] == 'O' ? 8 : text[1] == 'H' ? 16 : 10;
        i = 2;
    } else if (text.size() > 2 && text[0] == '0' && text[1] == 'X') {
        base = 16;
        i = 2;
    }
    uint64_t value = 0;
    for (; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Letters A to F give 10 to 15, for example 'C' gives 12.
        unsigned d = c <= '9' ? c - '0' : c - 'A' + 10;
        value = value * base + d;
        // Stopping as soon as the value passes 0xFFFFFFFF keeps the 64-bit accumulator from
        // overflowing, since a value at most 2^32 - 1 times 16 plus 15 still fits. For example,
        // "0X100000000" fails at its ninth digit, while "#HFFFFFFFF" fits.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    return true;
}

bool kvl_is_variable_name(const std::string &name)
{
    // VCC and GND are never variables, even when no object of that name exists.
    if (name == "VCC" || name == "GND")
        return false;
    DdbObject *obj = ddbGetObj(kvl_base_name(name));
    return obj == nullptr || obj->kind == DDB_VARIABLE;
}

bool kvl_read_simulation(KvlParser &p)
{
    // The SIMULATION keyword is optional here; every statement goes under the "@NSIM" node.
    kvl_accept_keyword(p.tokens, "SIMULATION");
    DdbObject *sim = pl_new_node(p.root, "@NSIM", DDB_SIMULATION);
    bool ok = true;
    while (kvl_kind(p.tokens) != KVL_EOF) {
        if (!read_statement(p, sim)) {
            ok = false;
            // After a failure the reader resynchronises at the next statement keyword and keeps
            // reading, so every bad statement is reported in one pass.
            kvl_skip_to_statement(p.tokens);
        }
    }
    return ok;
}
