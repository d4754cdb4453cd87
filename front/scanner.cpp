// scanner.cpp: the character scanner shared by the KVL and NRM parsers.
//
// The scanner owns the current source line. Tokens are cut from the kept
// line; the cursor is an index into it, so that a substitution can rebuild
// the line and go on from the substituted text. Reading a line counts it for
// the error reporter, which is how syntax errors get their line numbers.
#include "front/scanner.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "support/breakh.h"

namespace {

struct ScanState {
    std::FILE *source = nullptr;
    std::string line; // kept text of the current line
    long cursor = 0;  // index of the current character in line
    unsigned char current = SCAN_END_CHAR;
    std::string token; // text of the current raw token
    short token_class = RAW_START;
    bool need_new_line = true; // next read starts a fresh line text
    bool advance_pending = true;
};

ScanState g_scan;

// Character classes of the C locale; bytes 0x80 and above belong to none.
bool is_ident_char(unsigned char c)
{
    return c < 0x80 && (std::isalnum(c) || c == '_');
}

bool is_blank_char(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool is_printable_char(unsigned char c)
{
    return c >= 0x20 && c <= 0x7e;
}

// Reads one source line, up to and including its newline, however long it
// is: a line of the file is one line for the line counter. A carriage
// return before the newline is dropped, so CR LF sources read exactly like
// LF sources. A NUL byte ends the usable text of the line; its line end is
// kept so that two lines never run together. Gives false at the end of the
// file.
bool read_line(std::FILE *f, std::string &out)
{
    out.clear();
    bool cut = false;
    bool taken = false;
    for (;;) {
        int c = std::getc(f);
        if (c == EOF && std::ferror(f) && errno == EINTR) {
            // A break arrived while the read waited: handle it here, so
            // that the source is never taken as ending early.
            std::clearerr(f);
            break_poll();
            continue;
        }
        if (c == EOF)
            return taken;
        taken = true;
        if (c == '\n') {
            if (!out.empty() && out.back() == '\r' && !cut)
                out.pop_back();
            out.push_back('\n');
            return true;
        }
        if (c == '\0')
            cut = true;
        if (!cut)
            out.push_back(static_cast<char>(c));
    }
}

unsigned char char_at(long index)
{
    if (index < 0 || index >= static_cast<long>(g_scan.line.size()))
        return '\0';
    return static_cast<unsigned char>(g_scan.line[index]);
}

} // namespace

// Starts a source file: resets the reporter for it and sets the scanner so
// that the first scan_token reads the first line.
void scan_open(std::FILE *source, SteeringVector channel, bool full_reset)
{
    pl_reset_reporter(channel, full_reset);
    g_scan = ScanState{};
    g_scan.source = source;
    pl_clear_in_macro();
}

// Moves one character on; reads the next line when the kept one is used up.
// At the end of the file the current character becomes the end marker and
// the cursor stands past the end of the kept line.
unsigned char scan_advance()
{
    if (!g_scan.need_new_line && char_at(g_scan.cursor + 1) != '\0') {
        ++g_scan.cursor;
        g_scan.current = char_at(g_scan.cursor);
        return g_scan.current;
    }
    std::string text;
    if (g_scan.source == nullptr || !read_line(g_scan.source, text)) {
        g_scan.current = SCAN_END_CHAR;
        g_scan.cursor = static_cast<long>(g_scan.line.size());
        g_scan.need_new_line = false;
        return g_scan.current;
    }
    g_scan.line = text;
    g_scan.cursor = 0;
    pl_count_line();
    g_scan.current = char_at(0);
    g_scan.need_new_line = false;
    return g_scan.current;
}

// Reads the next raw token: an identifier, a blank run, a newline, one
// printable character, or the end of the file. Other characters are skipped.
void scan_token()
{
    if (g_scan.advance_pending || g_scan.token_class == RAW_NEWLINE) {
        scan_advance();
        g_scan.advance_pending = false;
    }
    g_scan.token_class = RAW_START;
    g_scan.token.clear();
    for (;;) {
        unsigned char c = g_scan.current;
        switch (g_scan.token_class) {
        case RAW_START:
            if (c == SCAN_END_CHAR) {
                g_scan.token_class = RAW_EOF;
                return;
            }
            if (is_ident_char(c)) {
                g_scan.token.push_back(static_cast<char>(c));
                g_scan.token_class = RAW_IN_IDENT;
            } else if (c == '\n') {
                g_scan.token.push_back('\n');
                g_scan.token_class = RAW_NEWLINE;
                return;
            } else if (is_blank_char(c)) {
                g_scan.token.push_back(static_cast<char>(c));
                g_scan.token_class = RAW_IN_BLANKS;
            } else if (is_printable_char(c)) {
                g_scan.token.push_back(static_cast<char>(c));
                scan_advance();
                g_scan.token_class = RAW_CHAR;
                return;
            }
            scan_advance();
            break;
        case RAW_IN_IDENT:
            if (!is_ident_char(c)) {
                g_scan.token_class = RAW_IDENT;
                return;
            }
            g_scan.token.push_back(static_cast<char>(c));
            scan_advance();
            break;
        default: // in a blank run
            if (!is_blank_char(c)) {
                g_scan.token_class = RAW_BLANKS;
                return;
            }
            g_scan.token.push_back(static_cast<char>(c));
            scan_advance();
            break;
        }
    }
}

const char *scan_text()
{
    return g_scan.token.c_str();
}

short scan_class()
{
    return g_scan.token_class;
}

unsigned char scan_char()
{
    return g_scan.current;
}

const char *scan_cursor()
{
    if (g_scan.current == SCAN_END_CHAR && g_scan.cursor >= static_cast<long>(g_scan.line.size()))
        return "";
    if (g_scan.cursor < 0)
        return g_scan.line.c_str();
    return g_scan.line.c_str() + g_scan.cursor;
}

const std::string &scan_line()
{
    return g_scan.line;
}

// Rebuilds the kept line as the text before the name, the substitution text
// and the rest from the raw token after the name on, which is read again.
void scan_substitute(const char *name, const char *text)
{
    long name_len = static_cast<long>(std::strlen(name));
    long rest = g_scan.cursor;
    if (g_scan.token_class != RAW_NEWLINE)
        rest -= static_cast<long>(g_scan.token.size());
    long line_len = static_cast<long>(g_scan.line.size());
    if (rest > line_len)
        rest = line_len;
    if (rest < 0)
        rest = 0;
    long start = rest - name_len;
    if (start < 0)
        start = 0;
    std::string before = g_scan.line.substr(0, start);
    // The text before the name has been read. Many substitutions in one
    // line would otherwise grow it and copy it each time: past a bound the
    // read part is dropped.
    if (before.size() > SCAN_KEEP_READ_TEXT)
        before.clear();
    start = static_cast<long>(before.size());
    g_scan.line = before + text + g_scan.line.substr(rest);
    g_scan.cursor = start;
    if (g_scan.token_class == RAW_NEWLINE)
        --g_scan.cursor;
    g_scan.current = char_at(g_scan.cursor);
    g_scan.need_new_line = false;
    scan_token();
}

void scan_set_cursor(const char *position)
{
    const char *base = g_scan.line.c_str();
    long index = static_cast<long>(position - base);
    if (index < 0 || index > static_cast<long>(g_scan.line.size()))
        return;
    g_scan.cursor = index;
    g_scan.current = char_at(index);
    g_scan.need_new_line = false;
}

void scan_close()
{
    g_scan.token = std::string();
    g_scan.line = std::string();
    g_scan.source = nullptr;
}
