// smfout.cpp: the NRM output of `morlat` (see morlat.h): the header and
// PART copy, the NETWORK: and EQUATIONS: copies into the temporaries, the pin
// lists, the final assembly, and the equation writer that gives generated
// equations their layout.
#include "smconv/morlat.h"

#include <cctype>

#include "platform/ascii.h"
#include "support/args.h"
#include "support/partsdb.h"
#include "support/textmark.h"

namespace {

// The release line, framed by newlines, that copy_header_and_part writes once.
const std::string kReleaseLine = std::string("\n") + MORLAT_RELEASE_LINE + "\n";

void nrm_put(Morlat &m, const std::string &text)
{
    morlat_put(m, m.nrm->stream(), text, "I/O ERROR with NRM file");
}

// Copies one NETWORK: or EQUATIONS: section into `fp`.
int copy_section(Morlat &m, FILE *fp, bool mark_inputs, const char *too_long, const char *eof,
                 const char *write_error)
{
    // The comment state restarts for each section. The state at the start of each piece goes to
    // find_input_primitive_args, so an INP() inside a % comment marks nothing.
    m.in_comment = false;
    std::string piece;
    for (;;) {
        bool comment_at_start = m.in_comment;
        int code = read_section_line(m, piece);
        if (code == SEC_EOF)
            morlat_report(m, RPT_FATAL, eof);
        if (code == SEC_TOO_LONG)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, too_long);
        // The header piece that ends the section is returned as its code and is not copied.
        if (code != SEC_NONE)
            return code;
        if (mark_inputs) {
            // The inner loop does not stop at the first match, so every input with that name is
            // marked used. An unmatched argument is reported without RPT_FATAL, and the piece is
            // still copied.
            for (const std::string &arg : find_input_primitive_args(piece, comment_at_start)) {
                bool found = false;
                for (PinEntry &p : m.inputs)
                    if (arg == smf_symbol_name(m.syms, p.name)) {
                        p.used = true;
                        found = true;
                    }
                if (!found)
                    morlat_report(m, RPT_EXCERPT, "Undeclared input: (%s)", arg);
            }
        }
        morlat_put(m, fp, piece, write_error);
    }
}

// The text of one pin-list item.
std::string pin_item(const Morlat &m, const PinEntry &p)
{
    // For example "A@2", or just "A" when no pin was given.
    std::string item = smf_symbol_name(m.syms, p.name);
    if (p.pin >= 0)
        item += std::string("@") + smf_symbol_name(m.syms, p.pin);
    return item;
}

void write_pin_list(Morlat &m, const std::vector<PinEntry> &table)
{
    std::string line;
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::string item = pin_item(m, table[i]);
        if (i > 0) {
            line += ", ";
            // Lines are broken before an item that would bring the line to 64 characters or more;
            // the ", " stays at the end of the broken line. An empty table writes a blank line.
            if (line.size() + item.size() >= 64) {
                nrm_put(m, line + "\n");
                line.clear();
            }
        }
        line += item;
    }
    nrm_put(m, line + "\n");
}

// Appends a whole temporary to the NRM file.
void copy_temporary(Morlat &m, FILE *fp, const char *what)
{
    char buf[8192];
    std::size_t n;
    // Copies from the stream's current position to its end.
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0)
        nrm_put(m, std::string(buf, n));
    if (std::ferror(fp))
        morlat_report(m, RPT_FATAL, what);
}

void put(Morlat &m, FILE *fp, const std::string &text)
{
    // The error text depends on which temporary is written: the network file or the equation file.
    morlat_put(m, fp, text, fp == m.net.fp ? "I/O Error (W): network" : "I/O Error (W): equation");
}

} // namespace

// ---- header and PART -------------------------------------------------------------------------

namespace {

// The part name and the tokens after it up to the next keyword.
int write_part_line(Morlat &m)
{
    std::string tok;
    int kind = smf_next_token(m, tok, SMF_NAME_MAX);
    std::string name;
    // Only an identifier names the part, in upper case; any other token is pushed back, and the
    // name then becomes "AUTO". mpf_part_name supplies a canonical name when it gives one.
    if (kind == SMF_IDENT)
        name = upcase(tok);
    else
        smf_push_back(m, tok, kind);
    if (name.empty())
        name = "AUTO";
    if (const char *canonical = mpf_part_name(name))
        name = canonical;
    m.part = name;
    nrm_put(m, name + "\n");
    int code;
    for (;;) {
        kind = smf_next_token(m, tok, SMF_NAME_MAX);
        if (kind == SMF_EOF) {
            // next_token returns SMF_EOF with the text "END$" for END$, which tells it apart from
            // a real end of file.
            code = tok == "END$" ? SEC_END : SEC_EOF;
            break;
        }
        if (kind == SMF_KEYWORD) {
            code = smf_section_code(tok);
            break;
        }
        nrm_put(m, tok + "\n");
    }
    // Decided from the final, canonical name.
    m.part_toggle = part_has_toggle_ff(m, name);
    return code;
}

} // namespace

int copy_header_and_part(Morlat &m)
{
    // An 8-character sliding window, seeded with '0's, finds "OPTIONS:" within a line. The release
    // line is written at that point, before the buffered line, so it comes out ahead of the
    // OPTIONS: line.
    std::string window(8, '0'), line;
    bool options_seen = false, release_written = false;
    for (;;) {
        int c = smf_getc(m);
        if (c < 0)
            break;
        window.erase(0, 1);
        window.push_back(static_cast<char>(c));
        if (!options_seen && window == "OPTIONS:") {
            options_seen = true;
            if (!m.opt.no_release) {
                nrm_put(m, kReleaseLine);
                release_written = true;
            }
        }
        if (c == '\n') {
            nrm_put(m, line + "\n");
            line.clear();
            continue;
        }
        line.push_back(static_cast<char>(c));
        // line is cleared at each newline, so PART: counts only at the start of a line; "  PART:"
        // is not found.
        if (line == "PART:")
            break;
    }
    // Without an OPTIONS: line, the release line goes after the copied header, ahead of PART:.
    if (!release_written && !m.opt.no_release)
        nrm_put(m, kReleaseLine);
    nrm_put(m, line + " ");
    // "PART: " has already been written when a missing PART: or an empty rest of the file proves
    // fatal.
    if (line != "PART:" || smf_skip_blanks(m) < 0)
        morlat_report(m, RPT_FATAL, "Missing PART: field");
    return write_part_line(m);
}

// ---- NETWORK: and EQUATIONS: -------------------------------------------------------------------

int read_section_line(Morlat &m, std::string &piece)
{
    piece.clear();
    bool comment_at_start = m.in_comment;
    bool eof = false;
    // A piece ends after '\n' or ':', so "Y = A: B\n" yields "Y = A:" and " B\n".
    for (;;) {
        int c = smf_getc(m);
        if (c < 0) {
            eof = true;
            break;
        }
        // The check comes before the push: a piece may hold SMF_PIECE_MAX characters, and one more
        // gives SEC_TOO_LONG.
        if (static_cast<int>(piece.size()) == SMF_PIECE_MAX)
            return SEC_TOO_LONG;
        piece.push_back(static_cast<char>(c));
        if (c == '\n' || c == ':')
            break;
    }
    std::size_t b = 0;
    while (b < piece.size() && is_c_space(static_cast<unsigned char>(piece[b])))
        ++b;
    std::size_t e = b;
    while (e < piece.size() && !is_c_space(static_cast<unsigned char>(piece[e])) && piece[e] != ',' &&
           piece[e] != '%')
        ++e;
    // The first word, cut at a blank, ',' or '%', is tested as a header: "  EQUATIONS:" gives
    // SEC_EQUATIONS. This is skipped when the piece began inside a comment, and only codes from
    // SEC_INPUTS to SEC_END end the section.
    if (!comment_at_start) {
        int code = smf_section_code(piece.substr(b, e - b));
        if (code >= SEC_INPUTS && code <= SEC_END)
            return code;
    }
    // The comment state changes only for pieces that are not headers, since a header returns
    // before this loop.
    for (char c : piece)
        if (c == '%')
            m.in_comment = !m.in_comment;
    return eof ? SEC_EOF : SEC_NONE;
}

// Collects the first argument of each INP( ... ) outside % comments; blanks may come before '('
// and the argument. The argument stops at ')', ',' or a blank and holds at most 30 characters: "Y
// = INP ( A1 )" gives "A1".
std::vector<std::string> find_input_primitive_args(const std::string &piece, bool in_comment)
{
    std::vector<std::string> args;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (piece[i] == '%') {
            in_comment = !in_comment;
            continue;
        }
        if (in_comment || piece.compare(i, 3, "INP") != 0)
            continue;
        std::size_t j = i + 3;
        if (j >= piece.size() || (piece[j] != '(' && !is_space_tab(piece[j])))
            continue;
        while (j < piece.size() && is_space_tab(piece[j]))
            ++j;
        if (j >= piece.size() || piece[j] != '(')
            continue;
        ++j;
        while (j < piece.size() && is_space_tab(piece[j]))
            ++j;
        std::string arg;
        while (j < piece.size() && arg.size() < 30 && piece[j] != ')' && piece[j] != ',' &&
               !is_c_space(static_cast<unsigned char>(piece[j])))
            arg.push_back(piece[j++]);
        if (!arg.empty())
            args.push_back(arg);
        // The outer loop continues at the character that stopped the argument.
        i = j - 1;
    }
    return args;
}

int copy_network_section(Morlat &m)
{
    // Only NETWORK: marks inputs as used, so that unused inputs get default INP lines later.
    return copy_section(m, m.net.fp, true, "Network fragment too long", "Unexpected EOF in NETWORK: section",
                        "I/O Error (W): network");
}

int copy_equation_section(Morlat &m)
{
    return copy_section(m, m.eqf.fp, false, "Equation fragment too long",
                        "Unexpected EOF in EQUATIONS: section", "I/O Error (W): equation");
}

// ---- the final assembly --------------------------------------------------------------------

void write_pin_lists(Morlat &m)
{
    nrm_put(m, "\nINPUTS:\n");
    write_pin_list(m, m.inputs);
    nrm_put(m, "\nOUTPUTS:\n");
    write_pin_list(m, m.outputs);
}

void write_network_and_equations(Morlat &m)
{
    nrm_put(m, "\nNETWORK:\n");
    for (const PinEntry &p : m.inputs) {
        // An input not passed to INP() in NETWORK: gets "A = INP(A)" ahead of the copied network.
        if (p.used)
            continue;
        std::string name = smf_symbol_name(m.syms, p.name);
        nrm_put(m, name + " = INP(" + name + ")\n");
    }
    copy_temporary(m, m.net.fp, "The network file cannot be reopened");
    nrm_put(m, "\nEQUATIONS:\n");
    copy_temporary(m, m.eqf.fp, "The equation file cannot be reopened");
    nrm_put(m, "\nEND$\n");
}

// ---- the equation writer -------------------------------------------------------------------

std::string smf_nrm_name(const Morlat &m, SmfLit lit, bool &neg)
{
    neg = lit.neg;
    // Constants fold their negation: {SYM_VCC, negated} gives "GND", and the returned neg is
    // false.
    if (lit.sym == SYM_ONE || lit.sym == SYM_VCC || lit.sym == SYM_ZERO || lit.sym == SYM_GND) {
        bool high = (lit.sym == SYM_ONE || lit.sym == SYM_VCC) != lit.neg;
        neg = false;
        return high ? "VCC" : "GND";
    }
    const char *name = smf_symbol_name(m.syms, lit.sym);
    return name ? name : "";
}

void eq_begin(Morlat &m, FILE *fp, SmfLit left, const char *suffix)
{
    // Each equation starts from a fresh column and fresh indents.
    m.eq = EqWriter{};
    eq_write_name(m, fp, left, suffix);
}

void eq_write_name(Morlat &m, FILE *fp, SmfLit name, const char *suffix)
{
    bool neg = false;
    std::string text = smf_nrm_name(m, name, neg) + (suffix ? suffix : "");
    // The name wraps before it would pass column 70, indented to wrap_indent. The negation quote
    // is added after the check, so a line can reach column 71.
    if (m.eq.column + static_cast<int>(text.size()) > 70) {
        put(m, fp, "\n" + std::string(m.eq.wrap_indent, ' '));
        m.eq.column = m.eq.wrap_indent;
    }
    if (neg)
        text += "'";
    put(m, fp, text);
    m.eq.column += static_cast<int>(text.size());
}

void eq_write_char(Morlat &m, FILE *fp, char c)
{
    EqWriter &w = m.eq;
    switch (c) {
    case '=':
        // If "Q1" ends at column 2, plus_indent becomes 3 and wrap_indent 5. Both "Q1 = A" and a
        // later "\n   + B" then start their names at column 5.
        w.plus_indent = w.column + 1;
        w.wrap_indent = w.column + 3;
        put(m, fp, " = ");
        w.column += 3;
        break;
    case '*':
    case '&':
        put(m, fp, std::string(" ") + c + " ");
        w.column += 3;
        break;
    case '+':
    case '#':
        // Each OR starts a new line at plus_indent.
        put(m, fp, "\n" + std::string(w.plus_indent, ' ') + "+ ");
        w.column = w.plus_indent + 2;
        break;
    case ';':
        put(m, fp, ";\n");
        w = EqWriter{};
        break;
    default:
        put(m, fp, std::string(1, c));
        ++w.column;
    }
}

// Only the first name gets the suffix. A '*' is put in between a name and a next item that is '(',
// '/', '!' or any symbol outside SYM_STAR to SYM_QUOTE, so items A B give "A * B".
void eq_write_term(Morlat &m, FILE *fp, const SmfItems &items, const char *suffix)
{
    bool first_name = true;
    for (std::size_t i = 0; i < items.size(); ++i) {
        int s = items[i].sym;
        switch (s) {
        case SYM_STAR:
        case SYM_PLUS:
        case SYM_AMP:
        case SYM_HASH:
            // These operators are written inline with spaces; unlike eq_write_char, a '+' here
            // does not break the line.
            put(m, fp, std::string(" ") + smf_symbol_name(m.syms, s) + " ");
            m.eq.column += 3;
            break;
        case SYM_LPAREN:
        case SYM_RPAREN:
        case SYM_SLASH:
        case SYM_BANG:
        case SYM_QUOTE:
            put(m, fp, smf_symbol_name(m.syms, s));
            ++m.eq.column;
            break;
        default: {
            eq_write_name(m, fp, items[i], first_name ? suffix : nullptr);
            first_name = false;
            if (i + 1 < items.size()) {
                int n = items[i + 1].sym;
                bool operand =
                    n == SYM_LPAREN || n == SYM_SLASH || n == SYM_BANG || !(n >= SYM_STAR && n <= SYM_QUOTE);
                if (operand)
                    eq_write_char(m, fp, '*');
            }
        }
        }
    }
}

void write_banner(Morlat &m, FILE *fp, const std::string &name, const char *title)
{
    // With name M, the banner is a % comment block: "%", then the title followed by "M" in quotes,
    // then "%".
    put(m, fp, std::string("%\n") + title + "\"" + name + "\"\n%\n");
}
