// simlex.h: the lexer of the simulation language.
//
// Reads characters from the program text (a file or standard input) and hands
// out tokens: names come back as their symbol's kind, numbers as the one
// constant symbol of their value, strings as texts, "$n" as a parameter
// number. One token and one character can be pushed back. In interactive
// mode the lexer prints the prompt with the code cells in use before the
// first token and after every newline.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct Sim;
struct SimSymbol;

// Token codes that are not symbol kinds.
inline constexpr int TK_EOF = -1;
inline constexpr int TK_BAD_NUMBER = 0; // a malformed number
inline constexpr int TK_NEWLINE = 10;
inline constexpr int TK_ASSIGN = 61;     // ":="
inline constexpr int TK_XOR_LOGIC = 128; // ":+:"
inline constexpr int TK_OROR = 129;
inline constexpr int TK_ANDAND = 130;
inline constexpr int TK_NE = 131;
inline constexpr int TK_GE = 132;
inline constexpr int TK_LE = 134;
inline constexpr int TK_POW = 135;
inline constexpr int TK_SHL = 152;
inline constexpr int TK_SHR = 153;
inline constexpr int TK_EQ = 156;
// A byte that is no character of the language (0x80 and above): a code that
// no symbol kind and no operator shares, so every statement refuses it.
inline constexpr int TK_BAD_CHAR = 256;

inline constexpr int SIM_NAME_MAX = 512;
// A string may name a file ("create", "load"): it holds a whole path.
inline constexpr int SIM_STRING_MAX = 4095;

// The object of the last token.
struct TokenValue {
    SimSymbol *sym = nullptr; // names and numbers
    std::string text;         // strings
    int param = 0;            // "$n"
};

// Module state of the lexer.
struct LexState {
    FILE *in = nullptr;
    bool interactive = false; // prompt on
    long line = 1;
    bool newline_taken = false; // the last token was a newline: count it at the next read
    bool prompt_due = false;
    int pushed_char = -2; // -2: none
    bool has_token = false;
    int token = 0;
    TokenValue token_value;
    bool params_allowed = false;   // set while a procedure or function body is compiled
    SimSymbol *last_sym = nullptr; // the object of the token last returned
    int last_param = 0;
    // A regular file is read a block at a time: `block` holds what was read,
    // from `at` on not yet taken.
    bool blocks = false;
    std::vector<char> block;
    size_t at = 0;
    size_t end = 0;
};

// Starts reading `in` from its beginning state: line counter 1, nothing pushed
// back, the prompt due before the first token.
void lex_reset(Sim &sim, FILE *in, bool interactive);

// The next token, or a negative status (-5521, -5522, -5523, -5535).
int next_token(Sim &sim, TokenValue &value);

// Pushes a token back; the next next_token returns it.
void push_back_token(Sim &sim, int token, const TokenValue &value);

// One character of the program text (NUL bytes skipped), or EOF; and its pushback.
int lex_getc(Sim &sim);
void lex_ungetc(Sim &sim, int c);

// Reads the digits of a number whose first digit `c` has been read, by the
// language's rules. Returns 1 with the value, 0 for a malformed number (a
// letter a to f or x after a decimal or octal number, which is consumed);
// `end` receives the character that ended the number (it is not pushed back).
int lex_number(Sim &sim, int c, int32_t &value, int &end, const std::function<int()> &getc);
