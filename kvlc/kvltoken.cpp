// kvltoken.cpp: the KVL token layer.
//
// The layer keeps one current token; the scanner always holds the raw token
// after it, which is the first raw token of the next KVL token. Operators are
// never tokens of their own: the parser asks whether an operator text stands
// at the current token and consumes its characters token by token.
#include "kvlc/kvltoken.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "ddb/kvlnames.h"
#include "ddb/reporter.h"
#include "kvlc/front/scanner.h"
#include "kvlc/front/token.h"
#include "platform/ascii.h"

namespace {

// Operators in the order in which the longest one at a position is found.
const char *const kvl_operators[] = {
    ":+:", "+->", ":>>", "*>>", ">>", ":=", "*=", "->", "/=", "<>", "<=", ">=", "*", "+", "=", "<", ">",
};

// Keywords that begin a SIMULATION statement, with their statement kinds.
struct StatementWord {
    const char *word;
    int kind;
};
const StatementWord statement_words[] = {
    {"VECTOR", 0}, {"SETF", 1},    {"CLOCKF", 2},   {"CHECK", 3},     {"FOR", 4}, {"WHILE", 5},
    {"PRLDF", 6},  {"PRELOAD", 6}, {"TRACE_ON", 7}, {"TRACE_OFF", 8}, {"IF", 9},
};

// Compares `part` with the operator text (of op_len characters) from
// position `at` on, without regard to case. Gives the number of characters
// matched, or -1 when the part does not fit (also when it runs past the end
// of the operator).
long match_part(const char *op, long op_len, long at, const char *part, long part_len)
{
    if (at + part_len > op_len)
        return -1;
    for (long i = 0; i < part_len; ++i) {
        if (upper_ascii(part[i]) != upper_ascii(op[at + i]))
            return -1;
    }
    return part_len;
}

// Most operators are ruled out by the first character of the current token.
bool first_char_differs(const KvlTokens &t, const char *op)
{
    return !t.tok.text.empty() && upper_ascii(t.tok.text[0]) != upper_ascii(op[0]);
}

// Skips a comment: raw tokens up to the newline (left for the caller).
void skip_comment(ScanState &scan)
{
    while (scan_class(scan) != RAW_NEWLINE && scan_class(scan) != RAW_EOF)
        scan_token(scan);
}

// Reads a quoted text after its opening quote, up to the closing "'".
void read_quoted(KvlTokens &t)
{
    if (scan_quoted(t.scan, '\'', t.tok.text)) {
        t.tok.kind = KVL_QUOTED;
        return;
    }
    // The error names the end of the file, not the whole open text.
    t.tok.text.clear();
    kvl_syntax_error(t, MSG_KVL_QUOTE_OPEN);
    t.tok.kind = KVL_EOF;
}

// True when expanding the definition of `name` leads back to a name being
// expanded. Identifiers are taken whole, as the token layer reads them;
// each definition is looked at once (`done`), so the check is linear.
bool string_is_cyclic(const std::string &name, std::set<std::string> &open, std::set<std::string> &done)
{
    if (done.count(name) != 0)
        return false;
    if (open.count(name) != 0)
        return true;
    const char *text = kvl_string_lookup(name);
    if (text == nullptr)
        return false;
    open.insert(name);
    for (const char *p = text; *p != '\0';) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!(c < 0x80 && (std::isalnum(c) || c == '_'))) {
            ++p;
            continue;
        }
        const char *start = p;
        while (*p != '\0' && static_cast<unsigned char>(*p) < 0x80 &&
               (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_'))
            ++p;
        if (string_is_cyclic(std::string(start, p), open, done))
            return true;
    }
    open.erase(name);
    done.insert(name);
    return false;
}

// Replaces a STRING name by its text in the source line. A definition that
// names itself, directly or through others, is reported and ends the run:
// substituting it would never end. So do texts that multiply at every
// level of substitution, once they exceed the bounds.
void substitute_string(KvlTokens &t, const char *definition)
{
    std::set<std::string> open;
    std::set<std::string> done;
    if (string_is_cyclic(t.tok.text, open, done)) {
        pl_report(MSG_KVL_STRING_RECURSION, PL_ERROR, KVL_MODULE, t.tok.text);
        pl_report(MSG_KVL_RECURSIVE_STRINGS, PL_FATAL, KVL_MODULE);
    }
    if (++t.substitutions > KVL_MAX_SUBSTITUTIONS ||
        scan_line(t.scan).size() + std::strlen(definition) > KVL_MAX_LINE)
        pl_report(MSG_KVL_TOO_MANY_SUBSTITUTIONS, PL_FATAL, KVL_MODULE, t.tok.text);
    scan_substitute(t.scan, t.tok.text.c_str(), definition);
}

// One pass of the token machine over raw tokens; gives true when the token
// is complete, false when it was a STRING name that has been substituted.
bool read_token(KvlTokens &t)
{
    t.tok.kind = KVL_START;
    t.tok.text.clear();
    // Start state: skip blanks, newlines, comments and other characters.
    for (;;) {
        short cls = scan_class(t.scan);
        if (cls == RAW_EOF) {
            t.tok.kind = KVL_EOF;
            return true;
        }
        if (cls == RAW_CHAR && std::strcmp(scan_text(t.scan), ";") == 0) {
            skip_comment(t.scan);
            continue;
        }
        if (cls == RAW_IDENT || cls == RAW_CHAR)
            break;
        scan_token(t.scan);
    }
    if (scan_class(t.scan) == RAW_IDENT) {
        t.tok.text = scan_text(t.scan);
        int index = 0;
        if (kvl_is_keyword(t.tok.text, index)) {
            t.tok.text = kvl_keyword(index);
            t.tok.kind = KVL_KEYWORD;
            scan_token(t.scan);
            return true;
        }
        t.tok.kind = KVL_NAME;
        scan_token(t.scan);
        if (scan_class(t.scan) == RAW_CHAR && scan_text(t.scan)[0] == '-') {
            t.tok.kind = KVL_HYPHEN_NAME;
            while (scan_class(t.scan) == RAW_IDENT ||
                   (scan_class(t.scan) == RAW_CHAR && scan_text(t.scan)[0] == '-')) {
                t.tok.text += scan_text(t.scan);
                scan_token(t.scan);
            }
        }
    } else if (std::strcmp(scan_text(t.scan), "'") == 0) {
        scan_token(t.scan);
        read_quoted(t);
    } else {
        t.tok.text = scan_text(t.scan);
        t.tok.kind = KVL_CHAR;
        scan_token(t.scan);
    }
    upper_in_place(t.tok.text);
    if (t.tok.kind == KVL_NAME) {
        const char *definition = kvl_string_lookup(t.tok.text);
        if (definition != nullptr) {
            substitute_string(t, definition);
            return false;
        }
    }
    return true;
}

} // namespace

void kvl_token_open(KvlTokens &t, std::FILE *source, SteeringVector channel)
{
    t = KvlTokens{};
    scan_open(t.scan, source, channel, true);
}

void kvl_token_close(KvlTokens &t)
{
    t.tok.text = std::string();
    scan_close(t.scan);
}

// Reads the next token; names of STRING definitions are replaced by their
// texts and reading starts again on the substituted text.
void kvl_next_token(KvlTokens &t)
{
    if (t.advance_pending) {
        scan_token(t.scan);
        t.advance_pending = false;
    }
    while (!read_token(t)) {
    }
}

short kvl_kind(const KvlTokens &t)
{
    return t.tok.kind;
}

const std::string &kvl_text(const KvlTokens &t)
{
    return t.tok.text;
}

void kvl_set_token(KvlTokens &t, short kind, const char *text)
{
    t.tok.kind = kind;
    t.tok.text = text;
    t.advance_pending = false;
}

bool kvl_at_io_word(const KvlTokens &t)
{
    if (t.tok.kind != KVL_NAME || t.tok.text != "I")
        return false;
    if (scan_class(t.scan) != RAW_CHAR || std::strcmp(scan_text(t.scan), "/") != 0)
        return false;
    const char *rest = scan_cursor(t.scan);
    if (rest[0] != 'O' && rest[0] != 'o')
        return false;
    unsigned char after = static_cast<unsigned char>(rest[1]);
    return !(after < 0x80 && (std::isalnum(after) || after == '_'));
}

bool kvl_accept_io_word(KvlTokens &t)
{
    if (!kvl_at_io_word(t))
        return false;
    kvl_next_token(t);
    kvl_next_token(t);
    kvl_next_token(t);
    return true;
}

bool kvl_at_keyword(const KvlTokens &t, const char *keyword)
{
    return t.tok.kind == KVL_KEYWORD && t.tok.text == keyword;
}

bool kvl_accept_keyword(KvlTokens &t, const char *keyword)
{
    if (!kvl_at_keyword(t, keyword))
        return false;
    kvl_next_token(t);
    return true;
}

bool kvl_at_char(const KvlTokens &t, char c)
{
    return t.tok.kind == KVL_CHAR && t.tok.text.size() == 1 && t.tok.text[0] == c;
}

bool kvl_accept_char(KvlTokens &t, char c)
{
    if (!kvl_at_char(t, c))
        return false;
    kvl_next_token(t);
    return true;
}

// The current token, then the raw token after it, then the characters after
// the scanner's cursor must spell the operator from its start.
bool kvl_operator_at(const KvlTokens &t, const char *op)
{
    if (t.tok.kind != KVL_CHAR || first_char_differs(t, op))
        return false;
    long op_len = static_cast<long>(std::strlen(op));
    long at = match_part(op, op_len, 0, t.tok.text.c_str(), static_cast<long>(t.tok.text.size()));
    if (at < 0)
        return false;
    if (at == op_len)
        return true;
    const char *raw = scan_text(t.scan);
    long got = match_part(op, op_len, at, raw, static_cast<long>(std::strlen(raw)));
    if (got < 0)
        return false;
    at += got;
    if (at == op_len)
        return true;
    long need = op_len - at;
    const char *rest = scan_cursor(t.scan);
    if (static_cast<long>(strnlen(rest, static_cast<std::size_t>(need))) < need)
        return false;
    return match_part(op, op_len, at, rest, need) == need;
}

bool kvl_accept_operator(KvlTokens &t, const char *op)
{
    if (!kvl_operator_at(t, op))
        return false;
    std::size_t need = std::strlen(op);
    std::size_t taken = 0;
    while (taken < need && t.tok.kind != KVL_EOF) {
        taken += t.tok.text.size();
        kvl_next_token(t);
    }
    return true;
}

const char *kvl_current_operator(const KvlTokens &t)
{
    if (t.tok.kind != KVL_CHAR)
        return nullptr;
    for (const char *op : kvl_operators) {
        if (kvl_operator_at(t, op))
            return op;
    }
    return nullptr;
}

// Where the operator itself does not stand, no longer one needs looking for.
bool kvl_accept_op(KvlTokens &t, const char *op)
{
    if (!kvl_operator_at(t, op))
        return false;
    const char *here = kvl_current_operator(t);
    if (here == nullptr || std::strcmp(here, op) != 0)
        return false;
    return kvl_accept_operator(t, op);
}

void kvl_skip_to_keyword(KvlTokens &t)
{
    while (t.tok.kind != KVL_KEYWORD && t.tok.kind != KVL_EOF)
        kvl_next_token(t);
}

int kvl_statement_code(const KvlTokens &t)
{
    if (t.tok.kind != KVL_KEYWORD)
        return -1;
    for (const StatementWord &w : statement_words) {
        if (t.tok.text == w.word)
            return w.kind;
    }
    return -1;
}

void kvl_skip_to_statement(KvlTokens &t)
{
    while (t.tok.kind != KVL_EOF && kvl_statement_code(t) < 0)
        kvl_next_token(t);
}

void kvl_syntax_error(const KvlTokens &t, MsgOneText msg, const std::string &arg)
{
    pl_syntax(msg, KVL_MODULE, pl_line_text(), arg, t.tok.text);
}
