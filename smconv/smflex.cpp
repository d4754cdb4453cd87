// smflex.cpp: the reading layer of `morlat` (see morlat.h): the character
// reader over the SMF file's current line, the token reader, the symbol
// table and the pin-list sections.
#include "smconv/morlat.h"

#include <cctype>

#include "platform/ascii.h"
#include "support/breakh.h"

namespace {

// A NUL byte would end the name wherever it is used as a C string.
inline constexpr MsgDef SMF_NUL_IN_PIN_LIST{-4601, "s"};
inline constexpr MsgDef SMF_LINE_TOO_LONG{-4602, "dd"}; // line number, limit
// A line may hold this many characters plus its newline: once 1,048,576 characters are stored, any
// further character other than '\n' is fatal.
constexpr std::size_t SMF_LINE_MAX = 1 << 20;

// Identifiers that, directly followed by ":", are keywords.
const char *const kKeywords[] = {"PART",  "INPUTS",  "OUTPUTS",   "NETWORK", "EQUATIONS",
                                 "T_TAB", "MACHINE", "STATES",    "CLEAR",   "PRESET",
                                 "OE",    "CLOCK",   "STATEVARS", nullptr};

// Exact, case-sensitive match against the null-terminated kKeywords list, so "part" is not a
// keyword; next_token asks only about a word directly followed by ':'.
bool is_keyword_name(const std::string &text)
{
    for (int i = 0; kKeywords[i]; ++i)
        if (text == kKeywords[i])
            return true;
    return false;
}

// Maps a section header's text, colon included, to its SEC_ code; END$ is the one entry without a
// colon.
struct SectionDef {
    const char *text;
    int code;
};
// smf_section_code compares whole texts exactly, so callers append the ':' themselves, as
// read_pin_section does with name + ":".
const SectionDef kSections[] = {
    {"INPUTS:", SEC_INPUTS},   {"OUTPUTS:", SEC_OUTPUTS},
    {"NETWORK:", SEC_NETWORK}, {"EQUATIONS:", SEC_EQUATIONS},
    {"MACHINE:", SEC_MACHINE}, {"T_TAB:", SEC_TTAB},
    {"END$", SEC_END},
};

// smf_symbols_init enters these first, in this order, so each name's symbol index is its position
// here; reordering the list changes those indexes.
const char *const kPredefined[SYM_PREDEFINED] = {"1", "0", "X", "*", "+", "&",   "#",
                                                 "(", ")", "/", "!", "'", "VCC", "GND"};

// Reads the next line of the SMF file (with its line end) into the reader.
// A line longer than SMF_LINE_MAX, or one that never ends, is not SMF text:
// it ends the conversion.
bool smf_read_line(Morlat &m)
{
    SmfReader &r = m.rd;
    break_poll();
    // The line and position are reset before the null-stream check, so a reader without a file
    // reports an empty line.
    r.line.clear();
    r.pos = 0;
    if (!r.fp)
        return false;
    int c;
    // An EOF for which break_interrupted_read returns true does not end the line: the continue
    // below skips it and reading resumes.
    while ((c = text_getc(r.fp)) != EOF || break_interrupted_read(r.fp)) {
        if (c == EOF)
            continue;
        // The check comes before the push, so a line of exactly SMF_LINE_MAX characters followed
        // by '\n' is accepted, stored as SMF_LINE_MAX + 1 bytes.
        if (r.line.size() == SMF_LINE_MAX && c != '\n')
            morlat_report_msg(m, RPT_FATAL, SMF_LINE_TOO_LONG, r.line_no + 1, static_cast<int>(SMF_LINE_MAX));
        r.line.push_back(static_cast<char>(c));
        if (c == '\n')
            break;
    }
    // The line is empty only when the file ends before any character is read; a last line without
    // '\n' is still returned. line_no counts only lines read, so the first line is 1.
    if (r.line.empty())
        return false;
    ++r.line_no;
    return true;
}

// The character `ahead` places after the current one in the current line,
// or -1.
int peek_line(const Morlat &m, std::size_t ahead)
{
    std::size_t at = m.rd.pos + ahead;
    // The byte is returned as unsigned so that bytes from 0x80 up are never confused with -1. Past
    // the end of the current line the result is -1; the next line is never read.
    return at < m.rd.line.size() ? static_cast<unsigned char>(m.rd.line[at]) : -1;
}

// The token reader behind smf_next_token and smf_next_token_label.
int next_token(Morlat &m, std::string &text, int max_len, bool labels)
{
    SmfReader &r = m.rd;
    // Pushed-back tokens come first, the last one pushed coming out first; max_len and labels are
    // not applied to them.
    if (!r.pushed.empty()) {
        SmfReader::Token t = std::move(r.pushed.back());
        r.pushed.pop_back();
        text = std::move(t.text);
        return t.kind;
    }
    text.clear();
    if (smf_skip_blanks(m) < 0)
        return SMF_EOF;
    int c = smf_getc(m);
    // A non-word character is a token by itself: "'" gives SMF_POSTNOT, "=" gives SMF_BINOP, and
    // ':' gives SMF_PUNCT.
    if (!is_word_char(c)) {
        text.push_back(static_cast<char>(c));
        switch (c) {
        case '!':
        case '/':
            return SMF_NOT;
        case '#':
        case '&':
        case '*':
        case '+':
        case '=':
            return SMF_BINOP;
        case '\'':
            return SMF_POSTNOT;
        default:
            return std::ispunct(c) ? SMF_PUNCT : SMF_OTHER;
        }
    }
    bool dropped = false;
    // The loop reads one character past the word, leaving it in c. Characters beyond max_len are
    // still consumed, so a truncated symbol ends where the word really ends.
    for (; is_word_char(c); c = smf_getc(m)) {
        if (static_cast<int>(text.size()) < max_len)
            text.push_back(static_cast<char>(c));
        else
            dropped = true;
    }
    if (dropped)
        morlat_report(m, RPT_WARN, "Symbol too long. Truncated to %d: %s", max_len, text);
    if (c == '$' && text == "END") {
        // END$ ends the input; nothing after it on its line is read.
        text = "END$";
        // Moving pos to the end of the line makes the next smf_getc read a fresh line.
        r.pos = r.line.size();
        return SMF_EOF;
    }
    // For "Q[3]" the word is "Q" and '[' has been consumed; peek 0 is '3' and peek 1 is ']', so n
    // is 1, text becomes "Q[3]" and pos skips "3]". With no digits, or no ']', the code falls
    // through and '[' is put back.
    if (c == '[') {
        // An index in brackets belongs to the name: Q[3].
        std::size_t n = 0;
        while (std::isdigit(peek_line(m, n)))
            ++n;
        if (n > 0 && peek_line(m, n) == ']') {
            text += '[' + r.line.substr(r.pos, n) + ']';
            r.pos += n + 1;
            return SMF_IDENT;
        }
    }
    // In the keyword and label cases the ':' stays consumed, and a label's text leaves it out.
    // Without labels, the ':' is put back below and becomes the next token.
    if (c == ':') {
        if (is_keyword_name(text)) {
            text.push_back(':');
            return SMF_KEYWORD;
        }
        if (labels)
            return SMF_LABEL;
    }
    // Puts back the character that ended the word; at end of file there is nothing to put back,
    // and smf_ungetc does nothing.
    smf_ungetc(m);
    return SMF_IDENT;
}

} // namespace

void smf_open(Morlat &m, FILE *fp)
{
    // Resets all reader state, including pushed-back tokens and the line count, before the first
    // line is read.
    m.rd = SmfReader{};
    m.rd.fp = fp;
    smf_read_line(m);
}

int smf_getc(Morlat &m)
{
    SmfReader &r = m.rd;
    // A line that was read is never empty, so the loop reads at most one line per pass. Once
    // at_eof is set, every later call returns -1 without reading.
    while (r.pos >= r.line.size()) {
        if (r.at_eof || !smf_read_line(m)) {
            r.at_eof = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(r.line[r.pos++]);
}

void smf_ungetc(Morlat &m)
{
    // Steps back only within the current line: at position 0, or after the end of the file,
    // nothing is put back.
    if (!m.rd.at_eof && m.rd.pos > 0)
        --m.rd.pos;
}

int smf_skip_blanks(Morlat &m)
{
    for (;;) {
        int c = smf_getc(m);
        if (c < 0)
            return -1;
        // Commas count as blanks. A % ... % comment may span lines; an unterminated comment is
        // treated as end of file, and the character after the blanks is left unread.
        if (is_c_space(c) || c == ',')
            continue;
        if (c == '%') {
            do {
                c = smf_getc(m);
            } while (c >= 0 && c != '%');
            if (c < 0)
                return -1;
            continue;
        }
        smf_ungetc(m);
        return c;
    }
}

int smf_next_token(Morlat &m, std::string &text, int max_len)
{
    return next_token(m, text, max_len, false);
}

int smf_next_token_label(Morlat &m, std::string &text, int max_len)
{
    return next_token(m, text, max_len, true);
}

void smf_push_back(Morlat &m, const std::string &text, int kind)
{
    // A stack: pushing A and then B gives B back first.
    m.rd.pushed.push_back({text, kind});
}

// ---- symbol table -------------------------------------------------------------------------

void smf_symbols_init(SmfSymbols &t)
{
    t = SmfSymbols{};
    for (int i = 0; i < SYM_PREDEFINED; ++i)
        smf_symbol(t, kPredefined[i], SYM_PLAIN);
}

// Finds or adds a name. An existing plain symbol takes the requested type once, while a typed one
// keeps its first type. Failure is -1, returned when the entry count reaches SMF_SYMBOLS_MAX or
// the name would overflow the pool.
int smf_symbol(SmfSymbols &t, const std::string &name, int type)
{
    auto it = t.index.find(name);
    if (it != t.index.end()) {
        SmfSymbol &s = t.entries[it->second];
        // The predefined names keep their meaning whatever uses them.
        if (s.type == SYM_PLAIN && it->second >= SYM_PREDEFINED)
            s.type = static_cast<uint8_t>(type);
        return it->second;
    }
    // Each name is charged its length plus a terminating byte, so "Q1" costs 3 bytes of
    // SMF_POOL_BYTES.
    int bytes = static_cast<int>(name.size()) + 1;
    if (static_cast<int>(t.entries.size()) >= SMF_SYMBOLS_MAX || t.pool_used + bytes > SMF_POOL_BYTES)
        return -1;
    t.pool_used += bytes;
    t.entries.push_back({static_cast<uint8_t>(type), name});
    int index = static_cast<int>(t.entries.size()) - 1;
    t.index.emplace(name, index);
    return index;
}

int smf_find_symbol(const SmfSymbols &t, const std::string &name, int type)
{
    auto it = t.index.find(name);
    if (it == t.index.end())
        return -1;
    // SYM_PLAIN matches a symbol of any type; any other type must match exactly. Nothing is ever
    // added.
    if (type != SYM_PLAIN && t.entries[it->second].type != type)
        return -1;
    return it->second;
}

const char *smf_symbol_name(const SmfSymbols &t, int index)
{
    if (index < 0 || index >= static_cast<int>(t.entries.size()))
        return nullptr;
    return t.entries[index].name.c_str();
}

int smf_section_code(const std::string &text)
{
    for (const SectionDef &d : kSections)
        if (text == d.text)
            return d.code;
    // A text without its colon (END$ apart) or in lower case gives SEC_UNKNOWN.
    return SEC_UNKNOWN;
}

// ---- pin sections -------------------------------------------------------------------------

namespace {

// Collects a pin-list word up to a blank, ",", "@", "%", ":" or the end of
// the file; more than `max` characters is an error.
std::string read_pin_word(Morlat &m, int max, const char *what)
{
    std::string word;
    for (;;) {
        int c = smf_getc(m);
        if (c < 0)
            break;
        // The stopping character is put back for the caller; at end of file the word read so far
        // is returned.
        if (is_c_space(c) || c == ',' || c == '@' || c == '%' || c == ':') {
            smf_ungetc(m);
            break;
        }
        if (c == 0)
            morlat_report_msg(m, RPT_FATAL | RPT_EXCERPT, SMF_NUL_IN_PIN_LIST, word);
        // The check comes before the push, so a word of exactly max characters is accepted, and
        // the next character is fatal.
        if (static_cast<int>(word.size()) == max)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, what, max);
        word.push_back(static_cast<char>(c));
    }
    return word;
}

// Skips blanks and tabs within the current line; the next character, not
// consumed.
int skip_line_blanks(Morlat &m)
{
    for (;;) {
        int c = smf_getc(m);
        // A newline stops the skip, so '@' binds a pin only on the same line as its name.
        if (!is_space_tab(c)) {
            smf_ungetc(m);
            return c;
        }
    }
}

} // namespace

// Reads items of the form name or name@pin until a word followed by ':' or END$, then returns that
// section's code to the caller.
int read_pin_section(Morlat &m, int code)
{
    bool inputs = code == SEC_INPUTS;
    std::vector<PinEntry> &table = inputs ? m.inputs : m.outputs;
    // One slot is kept below max_inp or max_out; enable_input in smfenable.cpp checks against the
    // same limit.
    int capacity = (inputs ? m.max_inp : m.max_out) - 1;
    for (;;) {
        if (smf_skip_blanks(m) < 0)
            morlat_report(m, RPT_FATAL, "Unexpected end-of-file");
        std::string name = read_pin_word(m, SMF_PIN_NAME_MAX, "Pin name longer than %d characters");
        int c = smf_getc(m);
        // A next section header such as "OUTPUTS:" ends the list with SEC_OUTPUTS; an unknown word
        // followed by a colon returns SEC_UNKNOWN.
        if (c == ':')
            return smf_section_code(name + ":");
        smf_ungetc(m);
        // '$' is not a stopping character, so "END$" arrives as one word.
        if (name == "END$")
            return SEC_END;
        if (name.empty()) {
            // A lone "@" or ":" where a name should stand.
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Illegal pin or pin assignment: %s @ %s", name, "");
        }
        int pin = -1;
        if (skip_line_blanks(m) == '@') {
            smf_getc(m);
            skip_line_blanks(m);
            std::string text = read_pin_word(m, SMF_PIN_MAX, "Pin longer than %d characters");
            // The character after the pin text is peeked at, so that "A @ 5:" is refused rather
            // than read as a pin.
            int after = smf_getc(m);
            smf_ungetc(m);
            if (text.empty() || after == ':')
                morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Illegal pin or pin assignment: %s @ %s", name,
                              text);
            // Pin texts go into the same symbol table as names, as plain symbols.
            pin = smf_symbol(m.syms, text, SYM_PLAIN);
            if (pin < 0)
                morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Symbol table full at: %s", text);
        }
        if (static_cast<int>(table.size()) >= capacity)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT,
                          inputs ? "Input table overflow on: %s" : "Output table overflow on: %s", name);
        int sym = smf_symbol(m.syms, name, SYM_PLAIN);
        if (sym < 0)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Symbol table full at: %s", name);
        // used starts false; copy_section sets it when NETWORK: passes the input to INP().
        table.push_back({sym, pin, false});
    }
}
