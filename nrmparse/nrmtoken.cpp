// nrmtoken.cpp: the NRM token layer over the character scanner.
//
// The scanner always holds the next raw token not yet taken into an NRM
// token; a token ends at the raw token that cannot belong to it, which stays
// for the next token. The line-start flag follows the raw tokens taken: a
// newline sets it, blanks and "%" leave it, anything else clears it; the
// inside of comments and quoted values leaves it too, so that a label may
// follow a comment at the start of its line.
#include "nrmparse/nrmtoken.h"

#include <cctype>
#include <cstring>

#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "platform/ascii.h"

namespace {

inline constexpr const char *MODULE = "NRMTODDB";

inline constexpr MsgDef MSG_HEADER_STAR{4300, "ss"};
inline constexpr MsgDef MSG_QUOTE_OPEN{-4309, "s"};
inline constexpr MsgDef MSG_COMMENT_OPEN{-4313, "s"};
inline constexpr MsgDef MSG_UNEXPECTED_TEXT{-4314, "s"};

struct SectionLabel {
    const char *label;
    short mode;
};

const SectionLabel section_labels[] = {
    {"OPTIONS", NRM_MODE_DECL}, {"PART", NRM_MODE_DECL},        {"INPUTS", NRM_MODE_DECL},
    {"OUTPUTS", NRM_MODE_DECL}, {"NETWORK", NRM_MODE_NETWORK},  {"EQUATIONS", NRM_MODE_EQUATIONS},
    {"T_TAB", NRM_MODE_TABLE},  {"DEFAULT", NRM_MODE_DEFAULTS},
};

const char SPECIALS[] = "%()=@,;`:?[]^{|}\"\\";

// States of one token: the start (also continuing a header token), a word,
// an extended name, an attribute, a comment.
enum LexState { ST_START, ST_HEADER, ST_WORD, ST_XNAME, ST_ATTR, ST_COMMENT };

short raw_class(const NrmTokens &t)
{
    return scan_class(t.scan);
}

const char *raw_text(const NrmTokens &t)
{
    return scan_text(t.scan);
}

bool raw_is(const NrmTokens &t, char c)
{
    const char *r = raw_text(t);
    return raw_class(t) == RAW_CHAR && r[0] == c && r[1] == '\0';
}

// A graphic character that is not special: part of an extended name.
bool raw_is_name_char(const NrmTokens &t)
{
    if (raw_class(t) != RAW_CHAR)
        return false;
    unsigned char c = static_cast<unsigned char>(raw_text(t)[0]);
    return c > 0x20 && c < 0x7f && std::strchr(SPECIALS, c) == nullptr;
}

bool names_extend(const NrmTokens &t)
{
    return t.mode == NRM_MODE_DECL || t.mode == NRM_MODE_NETWORK;
}

// Takes the current raw token, keeping the line-start flag up to date.
void take(NrmTokens &t)
{
    short cls = raw_class(t);
    if (cls == RAW_NEWLINE)
        t.line_start = true;
    else if (cls != RAW_BLANKS && !raw_is(t, '%'))
        t.line_start = false;
    scan_token(t.scan);
}

// Takes a raw token inside a comment: only a newline counts for the flag.
void take_inside(NrmTokens &t)
{
    if (raw_class(t) == RAW_NEWLINE)
        t.line_start = true;
    scan_token(t.scan);
}

NrmTokenKind finish(NrmTokens &t, NrmTokenKind kind)
{
    t.tok.kind = kind;
    return kind;
}

// A section label, END$ or ENDEF at the start of a line. Outside a header
// token the keyword becomes the current token (and a label sets its mode);
// inside one only the end of the header text is signalled, and the keyword
// is read again by the next call. Gives false when the raw token is none.
bool section_label(NrmTokens &t, LexState state)
{
    if (!t.line_start || raw_class(t) != RAW_IDENT)
        return false;
    t.line_start = false;
    std::string ident = raw_text(t);
    unsigned char after = scan_char(t.scan);
    const SectionLabel *found = nullptr;
    if (after == ':')
        for (const SectionLabel &l : section_labels)
            if (ident == l.label)
                found = &l;
    bool endef = !found && pl_in_macro() && ident == "ENDEF";
    bool end = !found && !pl_in_macro() && ident == "END" && after == '$';
    if (!found && !endef && !end)
        return false;
    if (state == ST_HEADER) {
        t.line_start = true;
        return true;
    }
    scan_token(t.scan);
    if (found || end)
        scan_token(t.scan); // the ":" or the "$"
    if (found)
        t.mode = found->mode;
    t.tok.text = found ? ident : end ? "END$" : "ENDEF";
    finish(t, NRM_KEYWORD);
    return true;
}

// A closed comment: dropped, or in the header returned as header text.
// Gives true when it became the current token.
bool close_comment(NrmTokens &t)
{
    if (nrm_line_directive(t.tok.text)) {
        t.tok.text.clear();
        return false;
    }
    if (t.mode == NRM_MODE_HEADER) {
        finish(t, NRM_HEADER);
        return true;
    }
    t.tok.text.clear();
    return false;
}

} // namespace

void nrm_tokens_open(NrmTokens &t, std::FILE *source, SteeringVector channel, short mode, bool full_reset)
{
    scan_open(t.scan, source, channel, full_reset);
    t.mode = mode;
    t.tok = Token{};
    t.line_start = true;
    t.first_pending = true;
}

void nrm_next_token(NrmTokens &t)
{
    if (t.first_pending) {
        scan_token(t.scan);
        t.first_pending = false;
        t.line_start = true;
    }
    t.tok.text.clear();
    LexState state = ST_START;
    for (;;) {
        short cls = raw_class(t);
        switch (state) {
        case ST_START:
        case ST_HEADER:
            if (cls == RAW_EOF) {
                finish(t, state == ST_HEADER ? NRM_HEADER : NRM_EOF);
                return;
            }
            if (section_label(t, state)) {
                if (state == ST_HEADER)
                    finish(t, NRM_HEADER);
                return;
            }
            if (raw_is(t, '%')) {
                if (state == ST_HEADER) {
                    finish(t, NRM_HEADER);
                    return;
                }
                t.tok.text = "%";
                take(t);
                state = ST_COMMENT;
            } else if (t.mode == NRM_MODE_HEADER) {
                if (raw_is(t, '*'))
                    pl_report(MSG_HEADER_STAR, PL_WARNING, MODULE, pl_line_text(), "*");
                else
                    t.tok.text += raw_text(t);
                take(t);
                state = ST_HEADER;
            } else if (cls == RAW_IDENT || raw_is(t, '.')) {
                t.tok.text += raw_text(t);
                take(t);
                state = ST_WORD;
            } else if (cls == RAW_NEWLINE || cls == RAW_BLANKS) {
                take(t);
            } else if (raw_is(t, '`')) {
                take(t);
                state = ST_ATTR;
            } else if (names_extend(t) && raw_is_name_char(t)) {
                t.tok.text += raw_text(t);
                take(t);
                state = ST_XNAME;
            } else {
                t.tok.text = raw_text(t);
                take(t);
                finish(t, NRM_CHAR);
                return;
            }
            break;
        case ST_WORD:
            if (cls == RAW_IDENT || raw_is(t, '.')) {
                t.tok.text += raw_text(t);
                take(t);
            } else if (names_extend(t) && raw_is_name_char(t)) {
                t.tok.text += raw_text(t);
                take(t);
                state = ST_XNAME;
            } else {
                finish(t, NRM_WORD);
                return;
            }
            break;
        case ST_XNAME:
            if (cls == RAW_IDENT || raw_is_name_char(t)) {
                t.tok.text += raw_text(t);
                take(t);
            } else {
                finish(t, NRM_XNAME);
                return;
            }
            break;
        case ST_ATTR:
            if (cls == RAW_EOF || cls == RAW_BLANKS || cls == RAW_NEWLINE || raw_is(t, '`') ||
                raw_is(t, ';')) {
                finish(t, NRM_ATTR);
                return;
            }
            if (raw_is(t, '"')) {
                take(t);
                if (!scan_quoted(t.scan, '"', t.tok.text)) {
                    pl_syntax(MSG_QUOTE_OPEN, MODULE, pl_line_text(), "", t.tok.text);
                    finish(t, NRM_EOF);
                    return;
                }
                t.line_start = false;
                finish(t, NRM_ATTR);
                return;
            }
            t.tok.text += raw_text(t);
            take(t);
            break;
        case ST_COMMENT:
            if (cls == RAW_EOF) {
                pl_syntax(MSG_COMMENT_OPEN, MODULE, pl_line_text(), "", t.tok.text);
                finish(t, NRM_EOF);
                return;
            }
            if (raw_is(t, '%')) {
                t.tok.text += "%";
                take_inside(t);
                if (close_comment(t))
                    return;
                state = ST_START;
            } else {
                t.tok.text += raw_text(t);
                take_inside(t);
            }
            break;
        }
    }
}

short nrm_token_kind(const NrmTokens &t)
{
    return t.tok.kind;
}

const std::string &nrm_token_text(const NrmTokens &t)
{
    return t.tok.text;
}

bool nrm_is_keyword(const NrmTokens &t, const char *text)
{
    return t.tok.kind == NRM_KEYWORD && t.tok.text == text;
}

bool nrm_keyword(NrmTokens &t, const char *text)
{
    if (!nrm_is_keyword(t, text))
        return false;
    nrm_next_token(t);
    return true;
}

bool nrm_is_char(const NrmTokens &t, char c)
{
    return t.tok.kind == NRM_CHAR && t.tok.text.size() == 1 && t.tok.text[0] == c;
}

bool nrm_char(NrmTokens &t, char c)
{
    if (!nrm_is_char(t, c))
        return false;
    nrm_next_token(t);
    return true;
}

bool nrm_at_section_end(const NrmTokens &t)
{
    return t.tok.kind == NRM_KEYWORD || t.tok.kind == NRM_EOF;
}

void nrm_syntax(const NrmTokens &t, MsgOneText def, const std::string &arg)
{
    pl_syntax(def, MODULE, pl_line_text(), arg, t.tok.text);
}

void nrm_skip_section(NrmTokens &t)
{
    if (!nrm_at_section_end(t))
        nrm_syntax(t, MSG_UNEXPECTED_TEXT);
    while (!nrm_at_section_end(t))
        nrm_next_token(t);
}

void nrm_skip_statement(NrmTokens &t)
{
    while (!nrm_at_section_end(t)) {
        if (nrm_char(t, ')')) {
            nrm_char(t, ';');
            return;
        }
        if (nrm_char(t, ';'))
            return;
        nrm_next_token(t);
    }
}

void nrm_skip_equation(NrmTokens &t)
{
    while (!nrm_at_section_end(t)) {
        if (nrm_char(t, ';'))
            return;
        nrm_next_token(t);
    }
}

bool nrm_legal_name(const std::string &name)
{
    if (name.empty() || name.size() > NRM_NAME_MAX)
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_' || c == '.') || c >= 0x80)
            return false;
    return true;
}

bool nrm_line_directive(const std::string &comment)
{
    if (!comment.starts_with("%LINE") || comment.size() < 7 || comment.back() != '%')
        return false;
    size_t i = 5, end = comment.size() - 1;
    while (i < end && is_space_tab(comment[i]))
        ++i;
    size_t digits = i;
    long line = 0;
    while (i < end && std::isdigit(static_cast<unsigned char>(comment[i]))) {
        if (line < 100000)
            line = line * 10 + (comment[i] - '0');
        ++i;
    }
    if (i == digits)
        return false;
    while (i < end && is_space_tab(comment[i]))
        ++i;
    if (i != end)
        return false;
    pl_set_line(line);
    pl_set_line_counting(0);
    return true;
}
