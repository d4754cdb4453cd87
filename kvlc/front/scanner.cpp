// scanner.cpp: the character scanner shared by the KVL and NRM parsers.
//
// The scanner owns the current source line. Tokens are cut from the kept
// line; the cursor is an index into it, so that a substitution can rebuild
// the line and go on from the substituted text. Reading a line counts it for
// the error reporter, which is how syntax errors get their line numbers.
#include "kvlc/front/scanner.h"

#include <cstring>

#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "platform/ascii.h"
#include "support/breakh.h"

namespace {

// The longest line a source may hold, counted in the bytes read (NUL bytes
// included): a file with longer lines, or one whose line never ends, is not
// a design text, and holding it would take all memory.
constexpr std::size_t SCAN_LINE_MAX = 1 << 20;
inline constexpr MsgDef MSG_SCAN_LINE_TOO_LONG{-4352, "dd"}; // line number, limit

enum LineRead { LINE_END_OF_FILE, LINE_READ, LINE_TOO_LONG };

// Reads one source line, up to and including its newline: a line of the
// file is one line for the line counter. A carriage return before the
// newline is dropped, so CR LF sources read exactly like LF sources. A NUL
// byte ends the usable text of the line; its line end is kept so that two
// lines never run together. A break is handled before each line is read,
// and while a read waits.
LineRead read_line(std::FILE *f, std::string &out)
{
    out.clear();
    break_poll();
    bool cut = false;
    std::size_t taken = 0;
    for (;;) {
        int c = getc_unlocked(f);
        if (c == EOF && break_interrupted_read(f))
            continue;
        if (c == EOF)
            return taken ? LINE_READ : LINE_END_OF_FILE;
        if (c == '\n') {
            if (!out.empty() && out.back() == '\r' && !cut)
                out.pop_back();
            out.push_back('\n');
            return LINE_READ;
        }
        if (++taken > SCAN_LINE_MAX)
            return LINE_TOO_LONG;
        if (c == '\0')
            cut = true;
        if (!cut)
            out.push_back(static_cast<char>(c));
    }
}

unsigned char char_at(const ScanState &scan, long index)
{
    if (index < 0 || index >= static_cast<long>(scan.line.size()))
        return '\0';
    return static_cast<unsigned char>(scan.line[index]);
}

// Makes the next source line the kept one and its first character the
// current one. At the end of the file the current character becomes the
// end marker and the cursor stands past the end of the kept line. Kept out
// of line, so that a step within the line costs a few instructions.
[[gnu::noinline]] unsigned char next_line(ScanState &scan)
{
    scan.need_new_line = false;
    LineRead got = scan.source ? read_line(scan.source, scan.next_line) : LINE_END_OF_FILE;
    if (got == LINE_TOO_LONG)
        pl_report(MSG_SCAN_LINE_TOO_LONG, PL_FATAL, "PARSLIB", pl_line() + 1,
                  static_cast<int>(SCAN_LINE_MAX));
    if (got != LINE_READ) {
        scan.current = SCAN_END_CHAR;
        scan.cursor = static_cast<long>(scan.line.size());
        return scan.current;
    }
    scan.line.swap(scan.next_line);
    scan.cursor = 0;
    pl_count_line();
    scan.current = char_at(scan, 0);
    return scan.current;
}

} // namespace

// Starts a source file: resets the reporter for it and sets the scanner so
// that the first scan_token reads the first line.
void scan_open(ScanState &scan, std::FILE *source, SteeringVector channel, bool full_reset)
{
    pl_reset_reporter(channel, full_reset);
    scan = ScanState{};
    scan.source = source;
    pl_clear_in_macro();
}

// Moves one character on; reads the next line when the kept one is used up.
unsigned char scan_advance(ScanState &scan)
{
    unsigned char next = scan.need_new_line ? '\0' : char_at(scan, scan.cursor + 1);
    if (next == '\0')
        return next_line(scan);
    ++scan.cursor;
    scan.current = next;
    return next;
}

// Reads the next raw token: an identifier, a blank run, a newline, one
// printable character, or the end of the file. Other characters are skipped.
void scan_token(ScanState &scan)
{
    if (scan.advance_pending || scan.token_class == RAW_NEWLINE) {
        scan_advance(scan);
        scan.advance_pending = false;
    }
    scan.token_class = RAW_START;
    scan.token.clear();
    for (;;) {
        unsigned char c = scan.current;
        switch (scan.token_class) {
        case RAW_START:
            if (c == SCAN_END_CHAR) {
                scan.token_class = RAW_EOF;
                return;
            }
            if (is_word_char(c)) {
                scan.token.push_back(static_cast<char>(c));
                scan.token_class = RAW_IN_IDENT;
            } else if (c == '\n') {
                scan.token.push_back('\n');
                scan.token_class = RAW_NEWLINE;
                return;
            } else if (is_c_space_but_lf(c)) {
                scan.token.push_back(static_cast<char>(c));
                scan.token_class = RAW_IN_BLANKS;
            } else if (is_ascii_printable(c)) {
                scan.token.push_back(static_cast<char>(c));
                scan_advance(scan);
                scan.token_class = RAW_CHAR;
                return;
            }
            scan_advance(scan);
            break;
        case RAW_IN_IDENT:
            if (!is_word_char(c)) {
                scan.token_class = RAW_IDENT;
                return;
            }
            scan.token.push_back(static_cast<char>(c));
            scan_advance(scan);
            break;
        default: // in a blank run
            if (!is_c_space_but_lf(c)) {
                scan.token_class = RAW_BLANKS;
                return;
            }
            scan.token.push_back(static_cast<char>(c));
            scan_advance(scan);
            break;
        }
    }
}

const char *scan_text(const ScanState &scan)
{
    return scan.token.c_str();
}

short scan_class(const ScanState &scan)
{
    return scan.token_class;
}

unsigned char scan_char(const ScanState &scan)
{
    return scan.current;
}

const char *scan_cursor(const ScanState &scan)
{
    if (scan.current == SCAN_END_CHAR && scan.cursor >= static_cast<long>(scan.line.size()))
        return "";
    if (scan.cursor < 0)
        return scan.line.c_str();
    return scan.line.c_str() + scan.cursor;
}

const std::string &scan_line(const ScanState &scan)
{
    return scan.line;
}

// Rebuilds the kept line as the text before the name, the substitution text
// and the rest from the raw token after the name on, which is read again.
void scan_substitute(ScanState &scan, const char *name, const char *text)
{
    long name_len = static_cast<long>(std::strlen(name));
    long rest = scan.cursor;
    if (scan.token_class != RAW_NEWLINE)
        rest -= static_cast<long>(scan.token.size());
    long line_len = static_cast<long>(scan.line.size());
    if (rest > line_len)
        rest = line_len;
    if (rest < 0)
        rest = 0;
    long start = rest - name_len;
    if (start < 0)
        start = 0;
    std::string before = scan.line.substr(0, start);
    // The text before the name has been read. Many substitutions in one
    // line would otherwise grow it and copy it each time: past a bound the
    // read part is dropped.
    if (before.size() > SCAN_KEEP_READ_TEXT)
        before.clear();
    start = static_cast<long>(before.size());
    scan.line = before + text + scan.line.substr(rest);
    scan.cursor = start;
    if (scan.token_class == RAW_NEWLINE)
        --scan.cursor;
    scan.current = char_at(scan, scan.cursor);
    scan.need_new_line = false;
    scan_token(scan);
}

void scan_close(ScanState &scan)
{
    scan.token = std::string();
    scan.line = std::string();
    scan.next_line = std::string();
    scan.source = nullptr;
}
