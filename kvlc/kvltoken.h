// kvltoken.h: the KVL token layer on the character scanner.
//
// Raw tokens become KVL tokens: names, hyphenated names (device names with a
// speed suffix), keywords, quoted texts and single characters; comments from
// ";" to the line end are dropped and STRING names are replaced by their
// texts. Multi-character operators are recognised by looking at the raw
// token and the characters after the current token, so that no blank may
// stand inside an operator.
#pragma once
#include <cstdio>
#include <string>

#include "kvlc/front/token.h"
#include "support/msgchan.h"
#include "support/msgdef.h"

enum KvlTokenKind : short {
    KVL_START = 0,
    KVL_EOF = 1,
    KVL_NAME = 3,
    KVL_CHAR = 7,
    KVL_KEYWORD = 100,
    KVL_HYPHEN_NAME = 102,
    KVL_QUOTED = 104,
};

// The module word of the parser's messages.
inline constexpr const char *KVL_MODULE = "KVLTODDB";

// Bounds of STRING substitution in one file: the length of the substituted
// line and the number of substitutions. Only texts that multiply at every
// level of substitution come near them.
inline constexpr std::size_t KVL_MAX_LINE = 1u << 20;
inline constexpr long KVL_MAX_SUBSTITUTIONS = 20000;

// The token layer's state for one source file: the scanner under it, the
// current token and the substitutions made in this file. The parser owns it.
struct KvlTokens {
    ScanState scan;
    Token tok{KVL_START, {}};
    bool advance_pending = true;
    long substitutions = 0;
};

// Starts the token layer on an open source file (full reporter reset).
void kvl_token_open(KvlTokens &t, std::FILE *source, SteeringVector channel);

// Releases the token text and the scanner's line.
void kvl_token_close(KvlTokens &t);

// Reads the next KVL token.
void kvl_next_token(KvlTokens &t);

// The current token.
short kvl_kind(const KvlTokens &t);
const std::string &kvl_text(const KvlTokens &t);

// Makes a token of `kind` and `text` the current token; the header reader
// uses it for the word that ends the header. The scanner's raw token is the
// first of the next token.
void kvl_set_token(KvlTokens &t, short kind, const char *text);

// True when the current token is the name I and the raw characters after it
// spell "/O": the pin attribute "I/O". kvl_accept_io_word consumes it.
bool kvl_at_io_word(const KvlTokens &t);
bool kvl_accept_io_word(KvlTokens &t);

// True when the current token is `keyword`; then it is consumed.
bool kvl_accept_keyword(KvlTokens &t, const char *keyword);

// True when the current token is the keyword (not consumed).
bool kvl_at_keyword(const KvlTokens &t, const char *keyword);

// True when the current token is the single character `c`; then consumed.
bool kvl_accept_char(KvlTokens &t, char c);

// True when the current token is the single character `c` (not consumed).
bool kvl_at_char(const KvlTokens &t, char c);

// True when the operator text stands at the current token.
bool kvl_operator_at(const KvlTokens &t, const char *op);

// Consumes the operator text when it stands at the current token.
bool kvl_accept_operator(KvlTokens &t, const char *op);

// The operator of the operator list that stands at the current token, or
// null when none does; the longest one at a position is found first.
const char *kvl_current_operator(const KvlTokens &t);

// Consumes the operator only when it is the one standing here (so "+" is
// not taken where "+->" stands).
bool kvl_accept_op(KvlTokens &t, const char *op);

// Skips tokens up to the next keyword or the end of the file.
void kvl_skip_to_keyword(KvlTokens &t);

// The SIMULATION statement kind of the current token, or -1.
int kvl_statement_code(const KvlTokens &t);

// Skips tokens up to the next SIMULATION statement keyword or the end.
void kvl_skip_to_statement(KvlTokens &t);

// Reports a syntax error at the current token, with the message's one
// argument.
void kvl_syntax_error(const KvlTokens &t, MsgOneText msg, const std::string &arg = "");

// Syntax errors of the token layer.
inline constexpr MsgDef MSG_KVL_QUOTE_OPEN{-4309, "s"};
inline constexpr MsgDef MSG_KVL_RECURSIVE_STRINGS{-4362, ""};
inline constexpr MsgDef MSG_KVL_STRING_RECURSION{-4408, "s"};
inline constexpr MsgDef MSG_KVL_TOO_MANY_SUBSTITUTIONS{-4333, "s"};
