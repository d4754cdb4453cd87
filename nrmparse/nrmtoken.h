// nrmtoken.h: the NRM token layer.
//
// The token layer turns the raw tokens of the character scanner into NRM
// tokens according to a lexer mode that the section labels switch: the free
// header text, words, names (which in the declarations and the network may
// hold any graphic character but the special ones, such as /OE or A-B),
// single characters, backquoted attributes, and the keywords (the section
// labels at the start of a line, END$, and ENDEF inside a macro
// definition). Comments between "%" are dropped, or kept as header text in
// the header; a %LINE n% comment sets the line number of the messages. The
// parser and the macro expander each own the state of the source they read.
#pragma once
#include <cstdio>
#include <string>

#include "kvlc/front/scanner.h"
#include "kvlc/front/token.h"

// Kinds of NRM tokens.
enum NrmTokenKind : short {
    NRM_EOF = 1,
    NRM_WORD = 3,
    NRM_CHAR = 7,
    NRM_ATTR = 20,
    NRM_KEYWORD = 21,
    NRM_XNAME = 22, // extended name: graphic characters of the declarations and the network
    NRM_HEADER = 23,
};

// Lexer modes; a section label sets its own.
enum NrmLexMode : short {
    NRM_MODE_HEADER = 1,
    NRM_MODE_DECL = 2,
    NRM_MODE_NETWORK = 3,
    NRM_MODE_EQUATIONS = 4,
    NRM_MODE_TABLE = 5,
    NRM_MODE_DEFAULTS = 6,
};

// The longest name (word or extended name) of a declaration or statement.
inline constexpr size_t NRM_NAME_MAX = 32;

// The token layer's state for one source.
struct NrmTokens {
    ScanState scan;
    short mode = NRM_MODE_HEADER;
    Token tok;                   // the current token
    bool line_start = true;      // the next raw token begins its line (after blanks and comments)
    bool first_pending = true;   // the scanner is not primed yet
    bool header_pending = false; // the header text ended before a label; return it first
};

// Starts reading `source` in lexer mode `mode`: the scanner is opened (the
// reporter reset for the source; with `full_reset` also its counts) and the
// first nrm_next_token reads the first token.
void nrm_tokens_open(NrmTokens &t, std::FILE *source, SteeringVector channel, short mode, bool full_reset);

// Reads the next token into t.tok.
void nrm_next_token(NrmTokens &t);

short nrm_token_kind(const NrmTokens &t);
const std::string &nrm_token_text(const NrmTokens &t);

// True, and the token consumed, when the current token is the keyword
// `text` (a label without its ":", "END$" or "ENDEF").
bool nrm_keyword(NrmTokens &t, const char *text);
// The same test without consuming.
bool nrm_is_keyword(const NrmTokens &t, const char *text);
// True, and the token consumed, when the current token is the single
// character `c`.
bool nrm_char(NrmTokens &t, char c);
// True when the current token is the single character `c`.
bool nrm_is_char(const NrmTokens &t, char c);
// True at a keyword or at the end of the file.
bool nrm_at_section_end(const NrmTokens &t);

// Recovery. nrm_skip_section reports unexpected text (E4314) unless the
// current token is a keyword or the end of the file, then skips to the next
// keyword. nrm_skip_statement skips a failed network statement up to and
// including ")" and an optional ";", or up to and including ";";
// nrm_skip_equation up to and including ";". Both stop at a keyword.
void nrm_skip_section(NrmTokens &t);
void nrm_skip_statement(NrmTokens &t);
void nrm_skip_equation(NrmTokens &t);

// Reports syntax error `def` (module NRMTODDB) at the current token.
void nrm_syntax(const NrmTokens &t, MsgOneText def, const std::string &arg = "");

// True when `name` is a legal NRM name for the logic: at most 32
// characters, each a letter, digit, "_" or ".".
bool nrm_legal_name(const std::string &name);

// The line-number directive: a comment "%LINE n%" sets the messages' line
// number to n and stops the line counting. True when `comment` (with both
// "%") is one.
bool nrm_line_directive(const std::string &comment);
