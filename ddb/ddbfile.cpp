// ddbfile.cpp: the DDB text file: writer, tokenizer and reader.
//
// The writer prints the header, one cell line per object and one rel line
// per parent, in the index walk order; a file that replaces another is
// written to a temporary and renamed over it only after a complete write.
// The reader tokenizes the text and rebuilds objects and links through the
// store's own operations, leaving every failure's code in the status word.
#include "ddb/ddbfile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ddb/ddb.h"
#include "platform/files.h"
#include "support/breakh.h"

namespace {

// Tokenizer state: the newlines passed in white space and strings.
struct DdbTokenizer {
    long lines = 0;
};

DdbTokenizer tokenizer;

// The reader sets its codes through this word; the store's operations set
// theirs in the store's own status.
int readStatus = 0;

struct KeywordEntry {
    const char *word;
    int code;
};

// Sorted by the word for the binary search.
const KeywordEntry keywordTable[] = {
    {"attr", DDB_KW_ATTR}, {"cell", DDB_KW_CELL}, {"chd", DDB_KW_CHD},     {"ddb", DDB_KW_DDB},
    {"name", DDB_KW_NAME}, {"nets", DDB_KW_NETS}, {"nodes", DDB_KW_NODES}, {"rel", DDB_KW_REL},
    {"spec", DDB_KW_SPEC}, {"str", DDB_KW_STR},   {"type", DDB_KW_TYPE},   {"uniq", DDB_KW_UNIQ},
    {"ver", DDB_KW_VER},
};

// The classes of characters, over ASCII without a call into the locale
// (every locale classes ASCII alike); other bytes ask the locale as before.
bool isDigitChar(int c)
{
    return c >= '0' && c <= '9';
}

bool isAlphaChar(int c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return std::isalpha(c);
}

bool isSpaceChar(int c)
{
    if (c < 0x80)
        return c == ' ' || (c >= '\t' && c <= '\r');
    return std::isspace(c);
}

bool isNameChar(int c)
{
    return c != EOF && (isAlphaChar(c) || isDigitChar(c) || c == '_');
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

// Appends a text between double quotes, with '"', '%' and '\' escaped.
void appendQuoted(std::string &out, const std::string &text)
{
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"' || c == '%' || c == '\\') {
            out.append(text, from, i - from);
            out += '\\';
            from = i;
        }
    }
    out.append(text, from, std::string::npos);
    out += '"';
}

void appendStringItem(std::string &out, const std::string &text)
{
    out += "(str ";
    appendQuoted(out, text);
    out += ')';
}

// The spec fields of each kind, in the order the writer puts them: the
// field word, whether its text is a number, how to read it from the spec
// and how to store a value read back (the number already converted).
struct SpecField {
    int kind;
    const char *word;
    bool numeric;
    std::string (*get)(DdbObject *obj);
    int (*set)(DdbObject *obj, const std::string &text, int number);
};

// The object's spec record S; an empty one when the object has another.
template <class S> const S &specOf(DdbObject *obj)
{
    static const S none{};
    const S *spec = ddbSpec<S>(obj);
    return spec ? *spec : none;
}

const SpecField specFields[] = {
    {DDB_HEADER, "hdr", false, [](DdbObject *o) { return specOf<DdbHeaderSpec>(o).text; },
     [](DdbObject *o, const std::string &t, int) { return ddbSetHeaderSpec(o, t); }},
    {DDB_OPTIONS, "optname", false, [](DdbObject *o) { return specOf<DdbOptionSpec>(o).name; },
     [](DdbObject *o, const std::string &t, int) { return ddbSetOptionSpec(o, t.c_str(), nullptr); }},
    {DDB_OPTIONS, "optvalue", false, [](DdbObject *o) { return specOf<DdbOptionSpec>(o).value; },
     [](DdbObject *o, const std::string &t, int) { return ddbSetOptionSpec(o, nullptr, t.c_str()); }},
    {DDB_IONAME, "pin", false, [](DdbObject *o) { return specOf<DdbIonameSpec>(o).pin; },
     [](DdbObject *o, const std::string &t, int) {
         return ddbSetIonameSpec(o, t, specOf<DdbIonameSpec>(o).vpin);
     }},
    {DDB_IONAME, "vpin", true, [](DdbObject *o) { return std::to_string(specOf<DdbIonameSpec>(o).vpin); },
     [](DdbObject *o, const std::string &, int n) {
         std::string pin = specOf<DdbIonameSpec>(o).pin;
         return ddbSetIonameSpec(o, pin, n);
     }},
    {DDB_PART, "part", false, [](DdbObject *o) { return specOf<DdbPartSpec>(o).device; },
     [](DdbObject *o, const std::string &t, int) { return ddbSetPartSpec(o, t); }},
    {DDB_PRIMITIVE, "prim", false, [](DdbObject *o) { return specOf<DdbPrimitiveSpec>(o).type; },
     [](DdbObject *o, const std::string &t, int) { return ddbSetPrimitiveSpec(o, t); }},
    {DDB_OPERATOR, "type", true, [](DdbObject *o) { return std::to_string(specOf<DdbOperatorSpec>(o).code); },
     [](DdbObject *o, const std::string &, int n) {
         return ddbSetOperatorSpec(o, n, specOf<DdbOperatorSpec>(o).invert);
     }},
    {DDB_OPERATOR, "neg", true,
     [](DdbObject *o) { return std::to_string(specOf<DdbOperatorSpec>(o).invert); },
     [](DdbObject *o, const std::string &, int n) {
         return ddbSetOperatorSpec(o, specOf<DdbOperatorSpec>(o).code, n);
     }},
    {DDB_SM_TYPE, "type", true, [](DdbObject *o) { return std::to_string(specOf<DdbSmTypeSpec>(o).type); },
     [](DdbObject *o, const std::string &, int n) { return ddbSetSmTypeSpec(o, n); }},
    {DDB_SM_GLOBAL, "type", true,
     [](DdbObject *o) { return std::to_string(specOf<DdbSmGlobalSpec>(o).code); },
     [](DdbObject *o, const std::string &, int n) { return ddbSetSmGlobalSpec(o, n); }},
    {DDB_SIM_STATEMENT, "stmt", true,
     [](DdbObject *o) { return std::to_string(specOf<DdbStatementSpec>(o).kind); },
     [](DdbObject *o, const std::string &, int n) { return ddbSetStatementSpec(o, n); }},
};

// Appends the spec items of one object, by its kind.
void appendSpecItems(std::string &out, DdbObject *obj)
{
    for (const SpecField &f : specFields)
        if (f.kind == obj->kind) {
            out += "(spec ";
            out += f.word;
            out += ' ';
            appendStringItem(out, f.get(obj));
            out += ')';
        }
}

// One cell line: name, type, spec items, attribute items. An attribute name
// that would not read back as a name token is written as a string.
void cellLine(std::string &line, DdbObject *obj)
{
    line.assign("  (cell (name ");
    appendQuoted(line, obj->name);
    line += ")(type ";
    line += std::to_string(obj->kind);
    line += ')';
    appendSpecItems(line, obj);
    for (const DdbAttribute &a : obj->attributes) {
        line += "(attr ";
        if (isNameSyntax(a.name))
            line += a.name;
        else
            appendQuoted(line, a.name);
        line += ' ';
        appendStringItem(line, a.value);
        line += ')';
    }
    line += ")\n";
}

// One rel line: the parent and its children oldest first.
void relLine(std::string &line, DdbObject *obj)
{
    line.assign("  (rel (name ");
    appendQuoted(line, obj->name);
    line += ')';
    for (DdbObject *child : obj->children) {
        line += "(chd ";
        appendQuoted(line, child->name);
        line += ')';
    }
    line += ")\n";
}

bool put(FILE *f, const std::string &text)
{
    return std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// ---- Tokenizer ----

// The characters the tokenizer reads: a stream (the callers of
// ddbNextToken), read without a lock per character since one reader owns
// it while it reads, or the bytes of a whole file (the reader's).
struct StreamSource {
    FILE *f;
    int get() { return getc_unlocked(f); }
    void unget(int c) { std::ungetc(c, f); }
};

struct BytesSource {
    const unsigned char *p, *end;
    int get() { return p < end ? *p++ : EOF; }
    void unget(int) { --p; }
};

// The run of plain characters from the source's position on, for a source
// that can give one: characters of `plain` that need no further look.
template <class Src> std::string_view plainRun(Src &in, bool (*plain)(int))
{
    if constexpr (requires { in.p; }) {
        const unsigned char *from = in.p;
        while (in.p < in.end && *in.p < 0x80 && plain(*in.p))
            ++in.p;
        return std::string_view(reinterpret_cast<const char *>(from), static_cast<std::size_t>(in.p - from));
    } else {
        return {};
    }
}

bool isPlainNameChar(int c)
{
    return isNameChar(c);
}

bool isPlainStringChar(int c)
{
    return c != '"' && c != '\\' && c != '%' && c != '\n';
}

// Reads the rest of a string after its opening quote. False at the end of
// the file before the closing quote.
template <class Src> bool readString(Src &in, std::string &text)
{
    for (;;) {
        text += plainRun(in, isPlainStringChar);
        int c = in.get();
        if (c == EOF)
            return false;
        if (c == '"')
            return true;
        if (c == '\n')
            tokenizer.lines++;
        if (c == '\\') {
            c = in.get();
            if (c == EOF)
                return false;
            if (c == '\n')
                tokenizer.lines++;
            text += static_cast<char>(c);
            continue;
        }
        if (c == '%') {
            // A skip: discard the text so far and everything up to and
            // including the next unescaped '%'.
            text.clear();
            for (;;) {
                c = in.get();
                if (c == EOF)
                    return false;
                if (c == '\n')
                    tokenizer.lines++;
                if (c == '\\') {
                    if (in.get() == EOF)
                        return false;
                    continue;
                }
                if (c == '%')
                    break;
            }
            continue;
        }
        text += static_cast<char>(c);
    }
}

// Letters, digits and '_' (a '\' takes the next character literally).
template <class Src> void readWord(Src &in, std::string &text)
{
    for (;;) {
        text += plainRun(in, isPlainNameChar);
        int c = in.get();
        if (c == '\\') {
            int d = in.get();
            if (d == EOF)
                return;
            text += static_cast<char>(d);
            continue;
        }
        if (!isNameChar(c)) {
            if (c != EOF)
                in.unget(c);
            return;
        }
        text += static_cast<char>(c);
    }
}

template <class Src> void readDigits(Src &in, std::string &text)
{
    for (;;) {
        int c = in.get();
        if (c == EOF || !isDigitChar(c)) {
            if (c != EOF)
                in.unget(c);
            return;
        }
        text += static_cast<char>(c);
    }
}

template <class Src> int skipSpace(Src &in)
{
    int c;
    do {
        c = in.get();
        if (c == '\n')
            tokenizer.lines++;
    } while (c != EOF && isSpaceChar(c));
    return c;
}

template <class Src> int nextToken(Src &in, std::string &text, int &keyword)
{
    text.clear();
    keyword = 0;
    int c = skipSpace(in);
    if (c == EOF)
        return DDB_TOK_EOF;
    if (c == '+') {
        int d = in.get();
        if (d != EOF && isDigitChar(d)) {
            text += static_cast<char>(d);
            readDigits(in, text);
            return DDB_TOK_NUMBER;
        }
        if (d != EOF)
            in.unget(d);
        return '+';
    }
    if (isDigitChar(c) || c == '-') {
        text += static_cast<char>(c);
        readDigits(in, text);
        return DDB_TOK_NUMBER;
    }
    if (isAlphaChar(c) || c == '@') {
        text += static_cast<char>(c);
        readWord(in, text);
        return DDB_TOK_NAME;
    }
    if (c == '"')
        return readString(in, text) ? DDB_TOK_NAME : DDB_TOK_EOF;
    if (c == '(') {
        int d = skipSpace(in);
        if (d != EOF && (isAlphaChar(d) || d == '&')) {
            text += static_cast<char>(d);
            readWord(in, text);
            keyword = ddbKeyword(text);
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
        text += static_cast<char>(d);
        return d;
    }
    text += static_cast<char>(c);
    return c;
}

// ---- Reader ----

// The reader's view of the token stream, with one token of look-ahead.
struct Reader {
    BytesSource in;
    int type = DDB_TOK_EOF;
    int keyword = 0;
    std::string text;

    int next() { return type = nextToken(in, text, keyword); }
    bool isKeyword(int code) const { return type == DDB_TOK_KEYWORD && keyword == code; }
};

int failRead(int code)
{
    readStatus = code;
    return -1;
}

// The code for an unexpected token: the end of the file has its own.
int failToken(const Reader &rd, int code)
{
    return failRead(rd.type == DDB_TOK_EOF ? DDB_E_EOF : code);
}

// Skips tokens up to and including the next ')'.
int skipToClose(Reader &rd)
{
    while (rd.next() != DDB_TOK_RPAREN)
        if (rd.type == DDB_TOK_EOF)
            return failRead(DDB_E_EOF);
    return 0;
}

// A name given as a name or string token, or as a "(name" item whose first
// name or string is taken. The current token is the first one of the name.
int readName(Reader &rd, std::string &name, int missing)
{
    if (rd.type == DDB_TOK_NAME) {
        name = rd.text;
        return 0;
    }
    if (!rd.isKeyword(DDB_KW_NAME))
        return failToken(rd, missing);
    if (rd.next() != DDB_TOK_NAME)
        return failToken(rd, missing);
    name = rd.text;
    return skipToClose(rd);
}

// A "(str" item; the current token is its keyword.
int readStringItem(Reader &rd, std::string &value, int missing)
{
    if (!rd.isKeyword(DDB_KW_STR))
        return failToken(rd, missing);
    if (rd.next() != DDB_TOK_NAME)
        return failToken(rd, DDB_E_STR);
    value = rd.text;
    return skipToClose(rd);
}

int readAttr(Reader &rd, DdbObject *obj)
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

int readSpec(Reader &rd, DdbObject *obj)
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

int readCell(Reader &rd)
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
    char *end = nullptr;
    errno = 0;
    long number = std::strtol(rd.text.c_str(), &end, 10);
    if (end == rd.text.c_str() || *end != '\0' || errno == ERANGE || number < -128 || number > 127)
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
int readRel(Reader &rd)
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
        DdbObject *child = ddbGetObj(rd.text);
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
int readSection(Reader &rd, int itemKeyword, int (*readItem)(Reader &))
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
int readVersion(Reader &rd)
{
    if (!(rd.next() == DDB_TOK_KEYWORD && rd.keyword == DDB_KW_VER))
        return failToken(rd, DDB_E_VER_ITEM);
    std::string version;
    bool first = true;
    while (rd.next() != DDB_TOK_RPAREN) {
        if (rd.type != DDB_TOK_NUMBER)
            return failToken(rd, DDB_E_VER_ITEM);
        if (rd.text.size() > 12)
            continue;
        if (!first)
            version += '.';
        version += rd.text;
        first = false;
    }
    return version == "1.0.0" ? 0 : failRead(DDB_E_VERSION);
}

int readUniq(Reader &rd)
{
    if (rd.next() != DDB_TOK_NUMBER)
        return failToken(rd, DDB_E_VER_ITEM);
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(rd.text.c_str(), &end, 10);
    if (*end != '\0' || rd.text[0] == '-' || errno == ERANGE || v > DDB_UNIQ_MAX)
        return failRead(DDB_E_VER_ITEM);
    if (rd.next() != DDB_TOK_RPAREN)
        return failToken(rd, DDB_E_VER_ITEM);
    ddbSetUniq(static_cast<uint32_t>(v));
    return 0;
}

int parse(Reader &rd)
{
    readStatus = DDB_E_EOF;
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
        readStatus = 0;
        return 0;
    }
    if (!rd.isKeyword(DDB_KW_NODES))
        return failToken(rd, DDB_E_TOP_ITEM);
    if (readSection(rd, DDB_KW_CELL, readCell))
        return -1;
    rd.next();
    if (rd.type == DDB_TOK_RPAREN) {
        readStatus = 0;
        return 0;
    }
    if (!rd.isKeyword(DDB_KW_NETS))
        return failToken(rd, DDB_E_TOP_ITEM);
    if (readSection(rd, DDB_KW_REL, readRel))
        return -1;
    if (skipToClose(rd))
        return -1;
    readStatus = 0;
    return 0;
}

} // namespace

// ---- Writer ----

int ddbWriteFile(FILE *f)
{
    bool ok = put(f, "(ddb (ver 1 0 0) (uniq " + std::to_string(ddbGetUniq()) + ")\n");
    if (ddbObjCount() > 0) {
        // One line buffer serves every line.
        std::string line;
        ok = ok && put(f, " (nodes\n");
        ddbForEachObj([&](DdbObjectId, DdbObject *obj) {
            cellLine(line, obj);
            ok = ok && put(f, line);
            return ok ? 0 : 1;
        });
        ok = ok && put(f, " )\n (nets\n");
        ddbForEachObj([&](DdbObjectId, DdbObject *obj) {
            if (!obj->children.empty()) {
                relLine(line, obj);
                ok = ok && put(f, line);
            }
            return ok ? 0 : 1;
        });
        ok = ok && put(f, " )\n");
    }
    ok = ok && put(f, ")\n");
    ok = ok && std::fflush(f) == 0 && !std::ferror(f);
    if (!ok) {
        ddbSetStatus(DDB_E_CREATE);
        return -1;
    }
    return 0;
}

void ddbEscapeString(FILE *f, const std::string &text)
{
    std::string item;
    appendStringItem(item, text);
    put(f, item);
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
    int l = 0, r = static_cast<int>(std::size(keywordTable)) - 1;
    while (l <= r) {
        int m = (l + r) / 2;
        int c = std::strcmp(word.c_str(), keywordTable[m].word);
        if (c == 0)
            return keywordTable[m].code;
        if (c < 0)
            r = m - 1;
        else
            l = m + 1;
    }
    return 0;
}

int ddbNextToken(FILE *f, std::string &text, int &keyword)
{
    StreamSource in{f};
    return nextToken(in, text, keyword);
}

long ddbLineCount()
{
    return tokenizer.lines;
}

// ---- Reader ----

namespace {

// Parses the text of a whole file into the store.
int parseBytes(const unsigned char *bytes, std::size_t size)
{
    Reader rd{BytesSource{bytes, bytes + size}, DDB_TOK_EOF, 0, {}};
    int rc = parse(rd);
    ddbSetStatus(readStatus);
    return rc;
}

} // namespace

int ddbParseFile(FILE *f)
{
    std::string text;
    char buf[8192];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return parseBytes(reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// The file is read through a mapping of its pages: no copy of its text
// is made.
int ddbLoad(const char *path)
{
    MappedFile file(path ? path : "");
    if (!file.ok()) {
        ddbSetStatus(DDB_E_OPEN);
        return -1;
    }
    return parseBytes(file.data(), file.size());
}
