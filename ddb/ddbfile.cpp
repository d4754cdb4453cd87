// ddbfile.cpp: the DDB text file: writer, tokenizer and reader.
//
// The writer prints the header, one cell line per object and one rel line
// per parent, in the index walk order; a file that replaces another is
// written to a temporary and renamed over it only after a complete write.
// The reader tokenizes the text and rebuilds objects and links through the
// store's own operations, leaving every failure's code in the status word.
#include "ddb/ddbfile.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "ddb/ddb.h"
#include "platform/files.h"
#include "support/breakh.h"
#include <sys/stat.h>

namespace {

// The module's state: the newlines the tokenizer passed in white space and
// strings, and the word the reader sets its codes in (the store's
// operations set theirs in the store's own status).
struct DdbFileState {
    long lines = 0;
    int readStatus = 0;
};

DdbFileState fileState;

struct KeywordEntry {
    std::string_view word;
    int code;
};

// In the order of their frequency in a saved file, so that a look-up mostly
// ends at one of the first entries.
const KeywordEntry keywordTable[] = {
    {"chd", DDB_KW_CHD}, {"name", DDB_KW_NAME}, {"type", DDB_KW_TYPE},   {"cell", DDB_KW_CELL},
    {"str", DDB_KW_STR}, {"spec", DDB_KW_SPEC}, {"rel", DDB_KW_REL},     {"attr", DDB_KW_ATTR},
    {"ver", DDB_KW_VER}, {"uniq", DDB_KW_UNIQ}, {"nodes", DDB_KW_NODES}, {"nets", DDB_KW_NETS},
    {"ddb", DDB_KW_DDB},
};

// True when the word, up to a NUL (one escaped into a token) as in a C
// string, is the keyword's.
bool isWord(std::string_view word, std::string_view keyword)
{
    if (word.size() < keyword.size() || word[0] != keyword[0])
        return false;
    for (std::size_t i = 0; i < keyword.size(); i++)
        if (word[i] != keyword[i])
            return false;
    return word.size() == keyword.size() || word[keyword.size()] == '\0';
}

// The keyword's code, 0 for a word that is none.
int keywordCode(std::string_view word)
{
    for (const KeywordEntry &k : keywordTable)
        if (isWord(word, k.word))
            return k.code;
    return 0;
}

// The classes of characters, one table over all bytes, so that a character
// is classed by one look-up. ASCII is classed here without a call into the
// locale (every locale classes ASCII alike); for other bytes the locale is
// asked (CH_LOCALE), except in strings, where every one is plain.
enum : uint8_t {
    CH_SPACE = 1,
    CH_ALPHA = 2,
    CH_DIGIT = 4,
    CH_NAME = 8,     // letters, digits and '_' of ASCII
    CH_STRING = 16,  // plain in a string: no quote, '\', '%' or newline
    CH_ESCAPED = 32, // escaped by the writer: '"', '%' and '\'
    CH_LOCALE = 64,
};

struct CharClasses {
    uint8_t of[256];

    constexpr CharClasses() : of()
    {
        for (int c = 0; c < 256; c++) {
            uint8_t k = 0;
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                k |= CH_SPACE;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                k |= CH_ALPHA | CH_NAME;
            if (c >= '0' && c <= '9')
                k |= CH_DIGIT | CH_NAME;
            if (c == '_')
                k |= CH_NAME;
            if (c != '"' && c != '\\' && c != '%' && c != '\n')
                k |= CH_STRING;
            if (c == '"' || c == '%' || c == '\\')
                k |= CH_ESCAPED;
            if (c >= 0x80)
                k |= CH_LOCALE;
            of[c] = k;
        }
    }
};

constexpr CharClasses charClasses;

uint8_t classOf(int c)
{
    return charClasses.of[static_cast<unsigned char>(c)];
}

bool isDigitChar(int c)
{
    return c != EOF && (classOf(c) & CH_DIGIT);
}

bool isAlphaChar(int c)
{
    if (c == EOF)
        return false;
    uint8_t k = classOf(c);
    return (k & CH_ALPHA) || ((k & CH_LOCALE) && std::isalpha(c));
}

bool isSpaceChar(int c)
{
    if (c == EOF)
        return false;
    uint8_t k = classOf(c);
    return (k & CH_SPACE) || ((k & CH_LOCALE) && std::isspace(c));
}

bool isNameChar(int c)
{
    if (c == EOF)
        return false;
    uint8_t k = classOf(c);
    return (k & CH_NAME) || ((k & CH_LOCALE) && std::isalpha(c));
}

// True for a text that reads back as one name token.
bool isNameSyntax(const std::string &s)
{
    if (s.empty())
        return false;
    unsigned char c0 = static_cast<unsigned char>(s[0]);
    if (!isAlphaChar(c0) && c0 != '@')
        return false;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (!isNameChar(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// The writer's output: a buffer of the stream's own, filled by copies of
// whole pieces of text and written when full, so that a line costs no call
// into the stream per item. A write error is kept until the end.
class TextOut {
public:
    explicit TextOut(FILE *f) : f_(f), buf_(new char[CAPACITY]) {}
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;

    void put(std::string_view text)
    {
        if (CAPACITY - used_ < text.size()) {
            flush();
            if (text.size() > CAPACITY) {
                write(text.data(), text.size());
                return;
            }
        }
        std::memcpy(buf_.get() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void put(char c)
    {
        if (used_ == CAPACITY)
            flush();
        buf_[used_++] = c;
    }
    // Writes what the buffer holds; false once a write has failed.
    bool flush()
    {
        write(buf_.get(), used_);
        used_ = 0;
        return ok_;
    }

private:
    static constexpr std::size_t CAPACITY = 64 * 1024;

    void write(const char *data, std::size_t size)
    {
        if (ok_ && size)
            ok_ = std::fwrite(data, 1, size, f_) == size;
    }

    FILE *f_;
    std::unique_ptr<char[]> buf_;
    std::size_t used_ = 0;
    bool ok_ = true;
};

// Puts a text between double quotes, with '"', '%' and '\' escaped.
void putQuoted(TextOut &out, std::string_view text)
{
    out.put('"');
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (classOf(text[i]) & CH_ESCAPED) {
            out.put(text.substr(from, i - from));
            out.put('\\');
            from = i;
        }
    out.put(text.substr(from));
    out.put('"');
}

void putStringItem(TextOut &out, std::string_view text)
{
    out.put("(str ");
    putQuoted(out, text);
    out.put(')');
}

// The spec fields of each kind, in the order the writer puts them: the
// field word, whether its text is a number, how to read its text from the
// spec (a number is written into the caller's digits) and how to store a
// value read back (the number already converted).
struct NumberText {
    char digits[std::numeric_limits<int>::digits10 + 3]; // sign, digits
};

struct SpecField {
    int kind;
    const char *word;
    bool numeric;
    std::string_view (*get)(DdbObject *obj, NumberText &buf);
    int (*set)(DdbObject *obj, const std::string &text, int number);
};

// The object's spec record S; an empty one when the object has another.
template <class S> const S &specOf(DdbObject *obj)
{
    static const S none{};
    const S *spec = ddbSpec<S>(obj);
    return spec ? *spec : none;
}

// The decimal text of a spec number.
std::string_view numberText(int value, NumberText &buf)
{
    char *end = std::to_chars(buf.digits, buf.digits + sizeof buf.digits, value).ptr;
    return std::string_view(buf.digits, static_cast<std::size_t>(end - buf.digits));
}

const SpecField specFields[] = {
    {DDB_HEADER, "hdr", false,
     [](DdbObject *o, NumberText &) { return std::string_view(specOf<DdbHeaderSpec>(o).text); },
     [](DdbObject *o, const std::string &t, int) { return ddbSetHeaderSpec(o, t); }},
    {DDB_OPTIONS, "optname", false,
     [](DdbObject *o, NumberText &) { return std::string_view(specOf<DdbOptionSpec>(o).name); },
     [](DdbObject *o, const std::string &t, int) { return ddbSetOptionSpec(o, t.c_str(), nullptr); }},
    {DDB_OPTIONS, "optvalue", false,
     [](DdbObject *o, NumberText &) { return std::string_view(specOf<DdbOptionSpec>(o).value); },
     [](DdbObject *o, const std::string &t, int) { return ddbSetOptionSpec(o, nullptr, t.c_str()); }},
    {DDB_IONAME, "pin", false,
     [](DdbObject *o, NumberText &) { return std::string_view(specOf<DdbIonameSpec>(o).pin); },
     [](DdbObject *o, const std::string &t, int) {
         return ddbSetIonameSpec(o, t, specOf<DdbIonameSpec>(o).vpin);
     }},
    {DDB_IONAME, "vpin", true,
     [](DdbObject *o, NumberText &b) { return numberText(specOf<DdbIonameSpec>(o).vpin, b); },
     [](DdbObject *o, const std::string &, int n) {
         std::string pin = specOf<DdbIonameSpec>(o).pin;
         return ddbSetIonameSpec(o, pin, n);
     }},
    {DDB_PART, "part", false,
     [](DdbObject *o, NumberText &) { return std::string_view(specOf<DdbPartSpec>(o).device); },
     [](DdbObject *o, const std::string &t, int) { return ddbSetPartSpec(o, t); }},
    {DDB_PRIMITIVE, "prim", false,
     [](DdbObject *o, NumberText &) { return std::string_view(specOf<DdbPrimitiveSpec>(o).type); },
     [](DdbObject *o, const std::string &t, int) { return ddbSetPrimitiveSpec(o, t); }},
    {DDB_OPERATOR, "type", true,
     [](DdbObject *o, NumberText &b) { return numberText(specOf<DdbOperatorSpec>(o).code, b); },
     [](DdbObject *o, const std::string &, int n) {
         return ddbSetOperatorSpec(o, n, specOf<DdbOperatorSpec>(o).invert);
     }},
    {DDB_OPERATOR, "neg", true,
     [](DdbObject *o, NumberText &b) { return numberText(specOf<DdbOperatorSpec>(o).invert, b); },
     [](DdbObject *o, const std::string &, int n) {
         return ddbSetOperatorSpec(o, specOf<DdbOperatorSpec>(o).code, n);
     }},
    {DDB_SM_TYPE, "type", true,
     [](DdbObject *o, NumberText &b) { return numberText(specOf<DdbSmTypeSpec>(o).type, b); },
     [](DdbObject *o, const std::string &, int n) { return ddbSetSmTypeSpec(o, n); }},
    {DDB_SM_GLOBAL, "type", true,
     [](DdbObject *o, NumberText &b) { return numberText(specOf<DdbSmGlobalSpec>(o).code, b); },
     [](DdbObject *o, const std::string &, int n) { return ddbSetSmGlobalSpec(o, n); }},
    {DDB_SIM_STATEMENT, "stmt", true,
     [](DdbObject *o, NumberText &b) { return numberText(specOf<DdbStatementSpec>(o).kind, b); },
     [](DdbObject *o, const std::string &, int n) { return ddbSetStatementSpec(o, n); }},
};

// Puts the spec items of one object, by its kind.
void putSpecItems(TextOut &out, DdbObject *obj)
{
    for (const SpecField &f : specFields)
        if (f.kind == obj->kind) {
            NumberText buf;
            out.put("(spec ");
            out.put(f.word);
            out.put(' ');
            putStringItem(out, f.get(obj, buf));
            out.put(')');
        }
}

// Puts one cell line: name, type, spec items, attribute items. An attribute
// name that would not read back as a name token is written as a string.
void putCell(TextOut &out, DdbObject *obj)
{
    NumberText kind;
    out.put("  (cell (name ");
    putQuoted(out, obj->name);
    out.put(")(type ");
    out.put(numberText(obj->kind, kind));
    out.put(')');
    putSpecItems(out, obj);
    for (const DdbAttribute &a : obj->attributes) {
        out.put("(attr ");
        if (isNameSyntax(a.name))
            out.put(a.name);
        else
            putQuoted(out, a.name);
        out.put(' ');
        putStringItem(out, a.value);
        out.put(')');
    }
    out.put(")\n");
}

// Puts one rel line: the parent and its children oldest first.
void putRel(TextOut &out, DdbObject *obj)
{
    out.put("  (rel (name ");
    putQuoted(out, obj->name);
    out.put(')');
    for (DdbObject *child : obj->children) {
        out.put("(chd ");
        putQuoted(out, child->name);
        out.put(')');
    }
    out.put(")\n");
}

// ---- Tokenizer ----

// A token's text: a span of the bytes read while it is one (the common case
// for a whole file), else the characters gathered in a string of its own
// (a stream's, or one with an escape or a skip).
class TokenText {
public:
    void clear()
    {
        view_ = {};
        own_.clear();
        owned_ = false;
    }
    // Adds a span of the source; one that continues the text extends it.
    void append(std::string_view span)
    {
        if (!owned_ && view_.empty()) {
            view_ = span;
            return;
        }
        if (!owned_ && view_.data() + view_.size() == span.data()) {
            view_ = std::string_view(view_.data(), view_.size() + span.size());
            return;
        }
        own();
        own_.append(span);
        view_ = own_;
    }
    void push(char c)
    {
        own();
        own_ += c;
        view_ = own_;
    }
    std::string_view view() const { return view_; }

private:
    void own()
    {
        if (!owned_)
            own_.assign(view_);
        owned_ = true;
    }

    std::string_view view_;
    std::string own_;
    bool owned_ = false;
};

// The characters the tokenizer reads: a stream (the callers of
// ddbNextToken), read without a lock per character since one reader owns
// it while it reads, or the bytes of a whole file (the reader's). Either
// adds the character just read, or a whole run of characters of one class,
// to a token's text: the bytes of a file as spans.
//
// A stream may be a pipe or a device that never ends: a break is handled
// while a read waits and before each token, and a token that grows past
// STREAM_TOKEN_MAX characters ends the input there (the load then fails as
// at an early end of the file).
constexpr std::size_t STREAM_TOKEN_MAX = 1 << 20;

struct StreamSource {
    FILE *f;
    bool cut = false; // a token was too long: the input ends
    int get()
    {
        int c;
        while ((c = getc_unlocked(f)) == EOF && break_interrupted_read(f)) {
        }
        return cut ? EOF : c;
    }
    void unget(int c) { std::ungetc(c, f); }
    void startToken() { break_poll(); }

    // Adds c, the character just read.
    void took(TokenText &text, int c) { push(text, c); }

    // Adds the characters of class `cls` from here on.
    void run(TokenText &text, uint8_t cls)
    {
        int c;
        while ((c = get()) != EOF && (classOf(c) & cls))
            push(text, c);
        if (c != EOF)
            unget(c);
    }

    void push(TokenText &text, int c)
    {
        if (text.view().size() >= STREAM_TOKEN_MAX)
            cut = true;
        else
            text.push(static_cast<char>(c));
    }
};

struct BytesSource {
    const unsigned char *p, *end;
    int get() { return p < end ? *p++ : EOF; }
    void unget(int) { --p; }
    unsigned tokens = 0;
    // A mapped file ends, but a big one may take long: a break is handled
    // every so many tokens.
    void startToken()
    {
        if ((++tokens & 0xFFFF) == 0)
            break_poll();
    }

    void took(TokenText &text, int) { text.append(spanFrom(p - 1)); }

    void run(TokenText &text, uint8_t cls)
    {
        const unsigned char *from = p;
        while (p < end && (classOf(*p) & cls))
            ++p;
        text.append(spanFrom(from));
    }

    std::string_view spanFrom(const unsigned char *from) const
    {
        return std::string_view(reinterpret_cast<const char *>(from), static_cast<std::size_t>(p - from));
    }
};

// Skips the rest of a skip in a string, up to and including the next
// unescaped '%'. False at the end of the file.
template <class Src> bool skipSkip(Src &in)
{
    for (;;) {
        int c = in.get();
        if (c == EOF)
            return false;
        if (c == '\n')
            fileState.lines++;
        if (c == '\\') {
            if (in.get() == EOF)
                return false;
            continue;
        }
        if (c == '%')
            return true;
    }
}

// Reads the rest of a string after its opening quote. False at the end of
// the file before the closing quote.
template <class Src> bool readString(Src &in, TokenText &text)
{
    for (;;) {
        in.run(text, CH_STRING);
        int c = in.get();
        if (c == EOF)
            return false;
        if (c == '"')
            return true;
        if (c == '\n')
            fileState.lines++;
        if (c == '\\') {
            c = in.get();
            if (c == EOF)
                return false;
            if (c == '\n')
                fileState.lines++;
        } else if (c == '%') {
            // A skip: the text so far and the skip's own are discarded.
            text.clear();
            if (!skipSkip(in))
                return false;
            continue;
        }
        in.took(text, c);
    }
}

// Letters, digits and '_' after `first`, the character just read (a '\'
// takes the next character literally).
template <class Src> void readWord(Src &in, TokenText &text, int first)
{
    in.took(text, first);
    in.run(text, CH_NAME);
    for (;;) {
        int c = in.get();
        if (c == '\\') {
            c = in.get();
            if (c == EOF)
                return;
        } else if (!isNameChar(c)) {
            if (c != EOF)
                in.unget(c);
            return;
        }
        in.took(text, c);
        in.run(text, CH_NAME);
    }
}

template <class Src> int skipSpace(Src &in)
{
    int c;
    do {
        c = in.get();
        if (c == '\n')
            fileState.lines++;
    } while (isSpaceChar(c));
    return c;
}

template <class Src> int nextToken(Src &in, TokenText &text, int &keyword)
{
    text.clear();
    keyword = 0;
    in.startToken();
    int c = skipSpace(in);
    if (c == EOF)
        return DDB_TOK_EOF;
    if (c == '+') {
        int d = in.get();
        if (isDigitChar(d)) {
            in.took(text, d);
            in.run(text, CH_DIGIT);
            return DDB_TOK_NUMBER;
        }
        if (d != EOF)
            in.unget(d);
        return '+';
    }
    if (isDigitChar(c) || c == '-') {
        in.took(text, c);
        in.run(text, CH_DIGIT);
        return DDB_TOK_NUMBER;
    }
    if (isAlphaChar(c) || c == '@') {
        readWord(in, text, c);
        return DDB_TOK_NAME;
    }
    if (c == '"')
        return readString(in, text) ? DDB_TOK_NAME : DDB_TOK_EOF;
    if (c == '(') {
        int d = skipSpace(in);
        if (isAlphaChar(d) || d == '&') {
            readWord(in, text, d);
            keyword = keywordCode(text.view());
            return DDB_TOK_KEYWORD;
        }
        if (d != EOF)
            in.unget(d);
        return DDB_TOK_LPAREN;
    }
    if (c == '\\') {
        int d = in.get();
        if (d == EOF)
            return DDB_TOK_EOF;
        in.took(text, d);
        return d;
    }
    in.took(text, c);
    return c;
}

// ---- Reader ----

// The reader's view of the token stream, with one token of look-ahead.
template <class Src> struct Reader {
    Src in;
    int type = DDB_TOK_EOF;
    int keyword = 0;
    TokenText text;

    int next() { return type = nextToken(in, text, keyword); }
    bool isKeyword(int code) const { return type == DDB_TOK_KEYWORD && keyword == code; }
};

int failRead(int code)
{
    fileState.readStatus = code;
    return -1;
}

// The code for an unexpected token: the end of the file has its own.
template <class Rd> int failToken(const Rd &rd, int code)
{
    return failRead(rd.type == DDB_TOK_EOF ? DDB_E_EOF : code);
}

// Skips tokens up to and including the next ')'.
template <class Rd> int skipToClose(Rd &rd)
{
    while (rd.next() != DDB_TOK_RPAREN)
        if (rd.type == DDB_TOK_EOF)
            return failRead(DDB_E_EOF);
    return 0;
}

// A name given as a name or string token, or as a "(name" item whose first
// name or string is taken. The current token is the first one of the name.
template <class Rd> int readName(Rd &rd, std::string &name, int missing)
{
    if (rd.type == DDB_TOK_NAME) {
        name.assign(rd.text.view());
        return 0;
    }
    if (!rd.isKeyword(DDB_KW_NAME))
        return failToken(rd, missing);
    if (rd.next() != DDB_TOK_NAME)
        return failToken(rd, missing);
    name.assign(rd.text.view());
    return skipToClose(rd);
}

// A "(str" item; the current token is its keyword.
template <class Rd> int readStringItem(Rd &rd, std::string &value, int missing)
{
    if (!rd.isKeyword(DDB_KW_STR))
        return failToken(rd, missing);
    if (rd.next() != DDB_TOK_NAME)
        return failToken(rd, DDB_E_STR);
    value.assign(rd.text.view());
    return skipToClose(rd);
}

template <class Rd> int readAttr(Rd &rd, DdbObject *obj)
{
    std::string name, value;
    rd.next();
    if (readName(rd, name, DDB_E_ATTR_NAME))
        return -1;
    rd.next();
    if (readStringItem(rd, value, DDB_E_STR))
        return -1;
    if (ddbSetAttr(obj, name, value))
        return failRead(ddbStatus());
    return skipToClose(rd);
}

// A decimal integer of the whole text.
bool specNumber(const std::string &text, int &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < -32768 || v > 32767)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Stores one spec field by the object's kind.
int storeSpec(DdbObject *obj, const std::string &field, const std::string &value)
{
    if (!ddbSpecSize(obj->kind))
        return failRead(DDB_E_BAD_ARG);
    for (const SpecField &f : specFields) {
        if (f.kind != obj->kind || field != f.word)
            continue;
        int n = 0;
        if (f.numeric && !specNumber(value, n))
            return failRead(DDB_E_SPEC);
        return f.set(obj, value, n) ? failRead(ddbStatus()) : 0;
    }
    return failRead(DDB_E_SPEC);
}

template <class Rd> int readSpec(Rd &rd, DdbObject *obj)
{
    std::string field, value;
    if (rd.next() == DDB_TOK_RPAREN)
        return 0; // an empty spec item
    if (readName(rd, field, DDB_E_SPEC))
        return -1;
    rd.next();
    if (readStringItem(rd, value, DDB_E_SPEC))
        return -1;
    if (storeSpec(obj, field, value))
        return -1;
    return skipToClose(rd);
}

template <class Rd> int readCell(Rd &rd)
{
    std::string name;
    if (rd.next() == DDB_TOK_RPAREN)
        return failRead(DDB_E_CELL_NAME);
    if (rd.type != DDB_TOK_NAME && !rd.isKeyword(DDB_KW_NAME))
        return failToken(rd, DDB_E_CELL);
    if (readName(rd, name, DDB_E_CELL_NAME))
        return -1;
    if (!(rd.next() == DDB_TOK_KEYWORD && rd.keyword == DDB_KW_TYPE))
        return failToken(rd, DDB_E_CELL);
    if (rd.next() != DDB_TOK_NUMBER)
        return failToken(rd, DDB_E_TYPE);
    // A kind is stored in a byte: a number beyond one would silently read
    // as another kind.
    std::string_view digits = rd.text.view();
    long number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() || number < -128 || number > 127)
        return failRead(DDB_E_TYPE);
    int kind = static_cast<int>(number);
    if (skipToClose(rd))
        return -1;
    DdbObject *obj;
    if (ddbCreateObj(name, kind, obj))
        return failRead(ddbStatus());
    for (;;) {
        rd.next();
        if (rd.type == DDB_TOK_RPAREN)
            return 0;
        int rc;
        if (rd.isKeyword(DDB_KW_ATTR))
            rc = readAttr(rd, obj);
        else if (rd.isKeyword(DDB_KW_SPEC))
            rc = readSpec(rd, obj);
        else
            return failToken(rd, DDB_E_CELL);
        if (rc)
            return -1;
    }
}

// A parent and its children; a name that the store does not hold fails
// the load with the status left at 0.
template <class Rd> int readRel(Rd &rd)
{
    std::string name;
    rd.next();
    if (readName(rd, name, DDB_E_REL))
        return -1;
    DdbObject *parent = ddbGetObj(name);
    if (!parent)
        return failRead(0);
    int children = 0;
    for (;;) {
        rd.next();
        if (rd.type == DDB_TOK_RPAREN && children > 0)
            return 0;
        if (!rd.isKeyword(DDB_KW_CHD))
            return failToken(rd, DDB_E_REL);
        if (rd.next() != DDB_TOK_NAME)
            return failToken(rd, DDB_E_CHD);
        DdbObject *child = ddbGetObj(rd.text.view());
        if (!child)
            return failRead(0);
        if (ddbLink(child, parent))
            return failRead(ddbStatus());
        if (skipToClose(rd))
            return -1;
        children++;
    }
}

// Items of one section (cells or rels) up to its closing ')'.
template <class Rd> int readSection(Rd &rd, int itemKeyword, int (*readItem)(Rd &))
{
    for (;;) {
        rd.next();
        if (rd.type == DDB_TOK_RPAREN)
            return 0;
        if (!rd.isKeyword(itemKeyword))
            return failToken(rd, DDB_E_SECTION);
        if (readItem(rd))
            return -1;
    }
}

// "(ver" numbers ")" joined with '.', which must give 1.0.0.
template <class Rd> int readVersion(Rd &rd)
{
    if (!(rd.next() == DDB_TOK_KEYWORD && rd.keyword == DDB_KW_VER))
        return failToken(rd, DDB_E_VER_ITEM);
    std::string version;
    bool first = true;
    while (rd.next() != DDB_TOK_RPAREN) {
        if (rd.type != DDB_TOK_NUMBER)
            return failToken(rd, DDB_E_VER_ITEM);
        if (rd.text.view().size() > 12)
            continue;
        if (!first)
            version += '.';
        version += rd.text.view();
        first = false;
    }
    return version == "1.0.0" ? 0 : failRead(DDB_E_VERSION);
}

template <class Rd> int readUniq(Rd &rd)
{
    if (rd.next() != DDB_TOK_NUMBER)
        return failToken(rd, DDB_E_VER_ITEM);
    std::string digits(rd.text.view());
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(digits.c_str(), &end, 10);
    if (*end != '\0' || digits[0] == '-' || errno == ERANGE || v > DDB_UNIQ_MAX)
        return failRead(DDB_E_VER_ITEM);
    if (rd.next() != DDB_TOK_RPAREN)
        return failToken(rd, DDB_E_VER_ITEM);
    ddbSetUniq(static_cast<uint32_t>(v));
    return 0;
}

template <class Rd> int parse(Rd &rd)
{
    fileState.readStatus = DDB_E_EOF;
    for (;;) {
        rd.next();
        if (rd.type == DDB_TOK_EOF || rd.type == DDB_TOK_RPAREN)
            return -1;
        if (rd.isKeyword(DDB_KW_DDB))
            break;
    }
    if (readVersion(rd))
        return -1;
    rd.next();
    if (rd.isKeyword(DDB_KW_UNIQ)) {
        if (readUniq(rd))
            return -1;
        rd.next();
    }
    if (rd.type == DDB_TOK_RPAREN) {
        fileState.readStatus = 0;
        return 0;
    }
    if (!rd.isKeyword(DDB_KW_NODES))
        return failToken(rd, DDB_E_TOP_ITEM);
    if (readSection(rd, DDB_KW_CELL, readCell<Rd>))
        return -1;
    rd.next();
    if (rd.type == DDB_TOK_RPAREN) {
        fileState.readStatus = 0;
        return 0;
    }
    if (!rd.isKeyword(DDB_KW_NETS))
        return failToken(rd, DDB_E_TOP_ITEM);
    if (readSection(rd, DDB_KW_REL, readRel<Rd>))
        return -1;
    if (skipToClose(rd))
        return -1;
    fileState.readStatus = 0;
    return 0;
}

} // namespace

// ---- Writer ----

int ddbWriteFile(FILE *f)
{
    ddbAssertStore();
    TextOut out(f);
    out.put("(ddb (ver 1 0 0) (uniq ");
    out.put(std::to_string(ddbGetUniq()));
    out.put(")\n");
    if (ddbObjCount() > 0) {
        out.put(" (nodes\n");
        ddbForEachObj([&](DdbObjectId, DdbObject *obj) {
            putCell(out, obj);
            return 0;
        });
        out.put(" )\n (nets\n");
        ddbForEachObj([&](DdbObjectId, DdbObject *obj) {
            if (!obj->children.empty())
                putRel(out, obj);
            return 0;
        });
        out.put(" )\n");
    }
    out.put(")\n");
    bool ok = out.flush() && std::fflush(f) == 0 && !std::ferror(f);
    if (!ok) {
        ddbSetStatus(DDB_E_CREATE);
        return -1;
    }
    return 0;
}

// Writes the store to a temporary beside path and renames it over path
// after a complete write and close; then releases the store unless kept.
int ddbUnload(const char *path, int keep)
{
    if (path) {
        ReplaceFile out(path);
        if (!out.stream()) {
            ddbSetStatus(DDB_E_CREATE);
            return -1;
        }
        // A break during the write is handled before the file replaces
        // the old one, so that an interrupted run leaves the old file.
        int written = ddbWriteFile(out.stream());
        break_poll();
        if (written != 0 || out.commit() != 0) {
            ddbSetStatus(DDB_E_CREATE);
            return -1;
        }
    }
    ddbSetStatus(0);
    if (!keep)
        ddbReleaseStore();
    return 0;
}

// ---- Tokenizer ----

int ddbKeyword(const std::string &word)
{
    return keywordCode(word);
}

int ddbNextToken(FILE *f, std::string &text, int &keyword)
{
    StreamSource in{f};
    TokenText token;
    int type = nextToken(in, token, keyword);
    text.assign(token.view());
    return type;
}

long ddbLineCount()
{
    return fileState.lines;
}

// ---- Reader ----

namespace {

// Parses the text of a whole file into the store.
int parseBytes(const unsigned char *bytes, std::size_t size)
{
    Reader<BytesSource> rd{BytesSource{bytes, bytes + size}, DDB_TOK_EOF, 0, {}};
    int rc = parse(rd);
    ddbSetStatus(fileState.readStatus);
    return rc;
}

} // namespace

int ddbParseFile(FILE *f)
{
    Reader<StreamSource> rd{StreamSource{f}, DDB_TOK_EOF, 0, {}};
    int rc = parse(rd);
    ddbSetStatus(fileState.readStatus);
    return rc;
}

// A regular file is read through a mapping of its pages: no copy of its
// text is made. Anything else (a pipe, a device) is read as a stream, since
// it may never end.
int ddbLoad(const char *path)
{
    struct stat st;
    if (path && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        std::FILE *f = std::fopen(path, "r");
        if (!f) {
            ddbSetStatus(DDB_E_OPEN);
            return -1;
        }
        int rc = ddbParseFile(f);
        std::fclose(f);
        return rc;
    }
    MappedFile file(path ? path : "");
    if (!file.ok()) {
        ddbSetStatus(DDB_E_OPEN);
        return -1;
    }
    return parseBytes(file.data(), file.size());
}
