// simlex.cpp: tokens of the simulation language.
#include "sim/simlex.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "platform/ascii.h"
#include "platform/files.h"
#include "sim/sim.h"

namespace {

inline int getch(Sim &sim);

// A character of a name after its first: a letter, a digit, "_", "." or "#".
bool is_name_char(int c)
{
    return is_word_char(c) || c == '.' || c == '#';
}

void print_prompt(Sim &sim)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%4d/%4d]-> ", sim.machine.write, CODE_CELLS);
    std::fputs(buf, stdout);
    std::fflush(stdout);
}

// A string body after its opening quote, with its escapes.
int read_string(Sim &sim, TokenValue &value)
{
    value.text.clear();
    for (;;) {
        int c = getch(sim);
        if (c == EOF || c == '\n') {
            if (c == '\n')
                lex_ungetc(sim, c);
            return SIM_E_EOF.number;
        }
        if (c == '"')
            return SK_STRING;
        if (c == '\\') {
            c = getch(sim);
            if (c == EOF || c == '\n') {
                if (c == '\n')
                    lex_ungetc(sim, c);
                return SIM_E_EOF.number;
            }
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        if (value.text.size() >= SIM_STRING_MAX)
            return SIM_E_TOO_LONG.number;
        value.text += static_cast<char>(c);
    }
}

int read_name(Sim &sim, int c, TokenValue &value)
{
    char name[SIM_NAME_MAX];
    size_t n = 0;
    name[n++] = static_cast<char>(c);
    for (c = getch(sim); is_name_char(c); c = getch(sim)) {
        if (n >= SIM_NAME_MAX)
            return SIM_E_TOO_LONG.number;
        name[n++] = static_cast<char>(c);
    }
    lex_ungetc(sim, c);
    value.sym = sym_enter_name(sim.symbols, std::string_view(name, n));
    return value.sym->kind;
}

// Operators of one or more characters, after the first character `c`.
int read_operator(Sim &sim, int c)
{
    auto follows = [&](int want) {
        int n = getch(sim);
        if (n == want)
            return true;
        lex_ungetc(sim, n);
        return false;
    };
    switch (c) {
    case '!':
        return follows('=') ? TK_NE : '!';
    case '&':
        return follows('&') ? TK_ANDAND : '&';
    case '*':
        return follows('*') ? TK_POW : '*';
    case ':':
        if (follows('='))
            return TK_ASSIGN;
        if (follows('+')) {
            if (follows(':'))
                return TK_XOR_LOGIC;
            return ':'; // ":+" without ":" reads as ":"; the "+" is lost
        }
        return ':';
    case '<':
        if (follows('='))
            return TK_LE;
        return follows('<') ? TK_SHL : '<';
    case '>':
        if (follows('='))
            return TK_GE;
        return follows('>') ? TK_SHR : '>';
    case '=':
        follows('=');
        return TK_EQ;
    case '|':
        return follows('|') ? TK_OROR : '|';
    default:
        // Token codes from 128 up are operators, keywords and symbol kinds:
        // a byte there stands for none of them.
        return c < 0x80 ? c : TK_BAD_CHAR;
    }
}

} // namespace

void lex_reset(Sim &sim, FILE *in, bool interactive)
{
    LexState &lx = sim.lex;
    lx.in = in;
    lx.interactive = interactive;
    lx.line = 1;
    lx.newline_taken = false;
    lx.prompt_due = interactive;
    lx.pushed_char = -2;
    lx.has_token = false;
    struct stat st;
    lx.blocks = in && !interactive && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode);
    lx.at = lx.end = 0;
}

namespace {

constexpr size_t LEX_BLOCK = 16384;

// Reads the next block of a regular file; false at its end (or when it
// cannot be read, as a character read would end there too).
bool next_block(Sim &sim)
{
    LexState &lx = sim.lex;
    lx.block.resize(LEX_BLOCK);
    // A break is handled between blocks: a file of NUL bytes, which the
    // lexer skips, is read block after block without a token.
    sim_poll_break(sim);
    for (;;) {
        errno = 0;
        size_t n = fread_unlocked(lx.block.data(), 1, LEX_BLOCK, lx.in);
        if (n == 0 && std::ferror(lx.in) && errno == EINTR) {
            std::clearerr(lx.in);
            sim_poll_break(sim);
            continue;
        }
        lx.at = 0;
        lx.end = n;
        return n > 0;
    }
}

// One character of a file read in blocks, with the line ends of text_getc:
// CR LF reads as LF, a CR alone as a blank.
int block_getc(Sim &sim)
{
    LexState &lx = sim.lex;
    for (;;) {
        if (lx.at == lx.end && !next_block(sim))
            return EOF;
        int c = static_cast<unsigned char>(lx.block[lx.at++]);
        if (c == '\r') {
            if (lx.at == lx.end && !next_block(sim))
                return ' ';
            if (lx.block[lx.at] != '\n')
                return ' ';
            lx.at++;
            return '\n';
        }
        if (c != 0)
            return c;
    }
}

// lex_getc, inline for a plain character of a block.
inline int getch(Sim &sim)
{
    LexState &lx = sim.lex;
    if (lx.pushed_char == -2 && lx.at < lx.end) [[likely]] {
        auto c = static_cast<unsigned char>(lx.block[lx.at]);
        if (c != '\r' && c != 0) {
            lx.at++;
            return c;
        }
    }
    return lex_getc(sim);
}

} // namespace

int lex_getc(Sim &sim)
{
    LexState &lx = sim.lex;
    if (lx.pushed_char != -2) {
        int c = lx.pushed_char;
        lx.pushed_char = -2;
        return c;
    }
    if (!lx.in)
        return EOF;
    if (lx.blocks) [[likely]]
        return block_getc(sim);
    for (;;) {
        errno = 0;
        int c = text_getc(lx.in);
        if (c == EOF && std::ferror(lx.in) && errno == EINTR) {
            std::clearerr(lx.in);
            sim_poll_break(sim);
            continue;
        }
        if (c != 0)
            return c;
        // An input of NUL bytes alone (a device, a pipe) yields no
        // character: a break must still end the read.
        sim_poll_break(sim);
    }
}

void lex_ungetc(Sim &sim, int c)
{
    sim.lex.pushed_char = c;
}

void push_back_token(Sim &sim, int token, const TokenValue &value)
{
    // A newline pushed back has not ended its line yet.
    if (token == TK_NEWLINE)
        sim.lex.newline_taken = false;
    sim.lex.has_token = true;
    sim.lex.token = token;
    sim.lex.token_value = value;
}

int lex_number(Sim &sim, int c, int32_t &value, int &end, const std::function<int()> &getc)
{
    uint32_t v = 0;
    int base = 10;
    if (c == '0') {
        c = getc();
        if (c == 'x' || c == 'X') {
            base = 16;
            c = getc();
        } else {
            base = 8;
        }
    }
    for (;; c = getc()) {
        if (base == 16) {
            if (c == 'x' || c == 'X')
                continue;
            int d = hex_digit_value(c);
            if (d < 0)
                break;
            v = v * 16u + static_cast<uint32_t>(d);
        } else if (is_ascii_digit(c)) {
            v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(c - '0');
        } else {
            break;
        }
    }
    end = c;
    value = static_cast<int32_t>(v);
    if (base != 16 && (hex_digit_value(c) >= 10 || c == 'x' || c == 'X'))
        return 0;
    return 1;
}

static int read_token(Sim &sim, TokenValue &value);

int next_token(Sim &sim, TokenValue &value)
{
    int t = read_token(sim, value);
    sim.lex.last_sym = value.sym;
    sim.lex.last_param = value.param;
    return t;
}

// The next token before its object is remembered as the last one.
static int read_token(Sim &sim, TokenValue &value)
{
    LexState &lx = sim.lex;
    // The line counter moves on when the token after a newline is read, so
    // that an error found at a newline names the line the newline ends.
    if (lx.newline_taken) {
        lx.newline_taken = false;
        lx.line++;
    }
    if (lx.has_token) {
        lx.has_token = false;
        if (lx.token == TK_NEWLINE)
            lx.newline_taken = true;
        value = lx.token_value;
        return lx.token;
    }
    if (lx.prompt_due) {
        lx.prompt_due = false;
        print_prompt(sim);
    }
    value.sym = nullptr;
    value.text.clear();
    value.param = 0;
    int c;
    do
        c = getch(sim);
    while (c == ' ' || c == '\t' || c == '\f');

    if (c == EOF)
        return TK_EOF;
    if (c == ';') {
        do
            c = getch(sim);
        while (c != '\n' && c != EOF);
        if (c == EOF)
            return SIM_E_EOF.number;
    }
    if (c == '\n') {
        lx.newline_taken = true;
        if (lx.interactive)
            print_prompt(sim);
        return TK_NEWLINE;
    }
    if (is_ascii_digit(c)) {
        int32_t v = 0;
        int end = 0;
        int ok = lex_number(sim, c, v, end, [&] { return lex_getc(sim); });
        if (!ok)
            return TK_BAD_NUMBER;
        lex_ungetc(sim, end);
        value.sym = sym_number(sim.symbols, v);
        return SK_CONST;
    }
    if (is_ascii_letter(c))
        return read_name(sim, c, value);
    if (c == '.') {
        value.sym = sim.symbols.dot;
        return value.sym->kind;
    }
    if (c == '$') {
        int n = getch(sim);
        if (!is_ascii_digit(n)) {
            lex_ungetc(sim, n);
            return '$';
        }
        if (!lx.params_allowed)
            return SIM_E_PARAM_OUTSIDE.number;
        long p = 0;
        for (; is_ascii_digit(n); n = getch(sim))
            if (p < 100000)
                p = p * 10 + (n - '0');
        lex_ungetc(sim, n);
        value.param = static_cast<int>(p);
        return SK_PARAM;
    }
    if (c == '"')
        return read_string(sim, value);
    return read_operator(sim, c);
}
