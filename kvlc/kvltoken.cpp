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
#include "front/scanner.h"

namespace {

struct KvlTokenState {
    short kind = KVL_START;
    std::string text;
    bool advance_pending = true;
    long substitutions = 0; // in this file
};

KvlTokenState g_tok;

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

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void to_upper(std::string &s)
{
    for (char &c : s)
        c = upper(c);
}

// Compares `part` with the operator text from position `at` on, without
// regard to case. Gives the number of characters matched, or -1 when the
// part does not fit (also when it runs past the end of the operator).
long match_part(const char *op, long at, const char *part, long part_len)
{
    long op_len = static_cast<long>(std::strlen(op));
    if (at + part_len > op_len)
        return -1;
    for (long i = 0; i < part_len; ++i) {
        if (upper(part[i]) != upper(op[at + i]))
            return -1;
    }
    return part_len;
}

// Skips a comment: raw tokens up to the newline (left for the caller).
void skip_comment()
{
    while (scan_class() != RAW_NEWLINE && scan_class() != RAW_EOF)
        scan_token();
}

// Reads a quoted text after its opening quote: raw tokens as they are up to
// the closing quote; a backslash takes the raw token after it literally.
void read_quoted()
{
    for (;;) {
        short cls = scan_class();
        if (cls == RAW_EOF) {
            // The error names the end of the file, not the whole open text.
            g_tok.text.clear();
            kvl_syntax_error(MSG_KVL_QUOTE_OPEN);
            g_tok.kind = KVL_EOF;
            return;
        }
        std::string raw = scan_text();
        if (cls == RAW_CHAR && raw == "'") {
            scan_token();
            g_tok.kind = KVL_QUOTED;
            return;
        }
        if (cls == RAW_CHAR && raw == "\\") {
            scan_token();
            if (scan_class() == RAW_EOF)
                continue;
            raw = scan_text();
        }
        g_tok.text += raw;
        scan_token();
    }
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
void substitute_string(const char *definition)
{
    std::set<std::string> open;
    std::set<std::string> done;
    if (string_is_cyclic(g_tok.text, open, done)) {
        pl_report(MSG_KVL_STRING_RECURSION, PL_ERROR, KVL_MODULE, g_tok.text);
        pl_report(MSG_KVL_RECURSIVE_STRINGS, PL_FATAL, KVL_MODULE);
    }
    if (++g_tok.substitutions > KVL_MAX_SUBSTITUTIONS ||
        scan_line().size() + std::strlen(definition) > KVL_MAX_LINE)
        pl_report(MSG_KVL_TOO_MANY_SUBSTITUTIONS, PL_FATAL, KVL_MODULE, g_tok.text);
    scan_substitute(g_tok.text.c_str(), definition);
}

// One pass of the token machine over raw tokens; gives true when the token
// is complete, false when it was a STRING name that has been substituted.
bool read_token()
{
    g_tok.kind = KVL_START;
    g_tok.text.clear();
    // Start state: skip blanks, newlines, comments and other characters.
    for (;;) {
        short cls = scan_class();
        if (cls == RAW_EOF) {
            g_tok.kind = KVL_EOF;
            return true;
        }
        if (cls == RAW_CHAR && std::strcmp(scan_text(), ";") == 0) {
            skip_comment();
            continue;
        }
        if (cls == RAW_IDENT || cls == RAW_CHAR)
            break;
        scan_token();
    }
    if (scan_class() == RAW_IDENT) {
        std::string word = scan_text();
        int index = 0;
        if (kvl_is_keyword(word, index)) {
            g_tok.text = kvl_keyword(index);
            g_tok.kind = KVL_KEYWORD;
            scan_token();
            return true;
        }
        g_tok.text = word;
        g_tok.kind = KVL_NAME;
        scan_token();
        if (scan_class() == RAW_CHAR && scan_text()[0] == '-') {
            g_tok.kind = KVL_HYPHEN_NAME;
            while (scan_class() == RAW_IDENT || (scan_class() == RAW_CHAR && scan_text()[0] == '-')) {
                g_tok.text += scan_text();
                scan_token();
            }
        }
    } else if (std::strcmp(scan_text(), "'") == 0) {
        scan_token();
        read_quoted();
    } else {
        g_tok.text = scan_text();
        g_tok.kind = KVL_CHAR;
        scan_token();
    }
    to_upper(g_tok.text);
    if (g_tok.kind == KVL_NAME) {
        const char *definition = kvl_string_lookup(g_tok.text);
        if (definition != nullptr) {
            substitute_string(definition);
            return false;
        }
    }
    return true;
}

} // namespace

void kvl_token_open(std::FILE *source, SteeringVector channel)
{
    scan_open(source, channel, true);
    g_tok = KvlTokenState{};
}

void kvl_token_close()
{
    g_tok.text = std::string();
    scan_close();
}

// Reads the next token; names of STRING definitions are replaced by their
// texts and reading starts again on the substituted text.
void kvl_next_token()
{
    if (g_tok.advance_pending) {
        scan_token();
        g_tok.advance_pending = false;
    }
    while (!read_token()) {
    }
}

short kvl_kind()
{
    return g_tok.kind;
}

const std::string &kvl_text()
{
    return g_tok.text;
}

void kvl_set_token(short kind, const char *text)
{
    g_tok.kind = kind;
    g_tok.text = text;
    g_tok.advance_pending = false;
}

bool kvl_at_io_word()
{
    if (g_tok.kind != KVL_NAME || g_tok.text != "I")
        return false;
    if (scan_class() != RAW_CHAR || std::strcmp(scan_text(), "/") != 0)
        return false;
    const char *rest = scan_cursor();
    if (rest[0] != 'O' && rest[0] != 'o')
        return false;
    unsigned char after = static_cast<unsigned char>(rest[1]);
    return !(after < 0x80 && (std::isalnum(after) || after == '_'));
}

bool kvl_accept_io_word()
{
    if (!kvl_at_io_word())
        return false;
    kvl_next_token();
    kvl_next_token();
    kvl_next_token();
    return true;
}

bool kvl_at_keyword(const char *keyword)
{
    return g_tok.kind == KVL_KEYWORD && g_tok.text == keyword;
}

bool kvl_accept_keyword(const char *keyword)
{
    if (!kvl_at_keyword(keyword))
        return false;
    kvl_next_token();
    return true;
}

bool kvl_at_char(char c)
{
    return g_tok.kind == KVL_CHAR && g_tok.text.size() == 1 && g_tok.text[0] == c;
}

bool kvl_accept_char(char c)
{
    if (!kvl_at_char(c))
        return false;
    kvl_next_token();
    return true;
}

// The current token, then the raw token after it, then the characters after
// the scanner's cursor must spell the operator from its start.
bool kvl_operator_at(const char *op)
{
    if (g_tok.kind != KVL_CHAR)
        return false;
    long op_len = static_cast<long>(std::strlen(op));
    long at = match_part(op, 0, g_tok.text.c_str(), static_cast<long>(g_tok.text.size()));
    if (at < 0)
        return false;
    if (at == op_len)
        return true;
    const char *raw = scan_text();
    long got = match_part(op, at, raw, static_cast<long>(std::strlen(raw)));
    if (got < 0)
        return false;
    at += got;
    if (at == op_len)
        return true;
    long need = op_len - at;
    const char *rest = scan_cursor();
    if (static_cast<long>(std::strlen(rest)) < need)
        return false;
    return match_part(op, at, rest, need) == need;
}

bool kvl_accept_operator(const char *op)
{
    if (!kvl_operator_at(op))
        return false;
    std::size_t need = std::strlen(op);
    std::size_t taken = 0;
    while (taken < need && g_tok.kind != KVL_EOF) {
        taken += g_tok.text.size();
        kvl_next_token();
    }
    return true;
}

const char *kvl_current_operator()
{
    for (const char *op : kvl_operators) {
        if (kvl_operator_at(op))
            return op;
    }
    return nullptr;
}

bool kvl_accept_op(const char *op)
{
    const char *here = kvl_current_operator();
    if (here == nullptr || std::strcmp(here, op) != 0)
        return false;
    return kvl_accept_operator(op);
}

void kvl_skip_to_keyword()
{
    while (g_tok.kind != KVL_KEYWORD && g_tok.kind != KVL_EOF)
        kvl_next_token();
}

int kvl_statement_code()
{
    if (g_tok.kind != KVL_KEYWORD)
        return -1;
    for (const StatementWord &w : statement_words) {
        if (g_tok.text == w.word)
            return w.kind;
    }
    return -1;
}

void kvl_skip_to_statement()
{
    while (g_tok.kind != KVL_EOF && kvl_statement_code() < 0)
        kvl_next_token();
}

void kvl_syntax_error(MsgOneText msg, const std::string &arg)
{
    pl_syntax(msg, KVL_MODULE, pl_line_text(), arg, g_tok.text);
}
