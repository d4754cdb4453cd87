// mkmlib: builds a macro library from macro definitions written as NRM text.
//
//   mkmlib OUTPUT.lib SOURCE.mac...
//
// A source holds macro definitions one after another, with blank lines and
// NRM comments (% ... %) between them. A definition begins at the start of
// a line with the macro's name and its formal parameters,
//
//     NAME (F1, F2, ...)
//     DEFAULT: (VCC, GND, , ...)
//     NETWORK:
//         statements
//     EQUATIONS:
//         equations
//     ENDEF
//
// and ends with the line that begins with ENDEF. The builder checks what the
// macro expander assumes and does not check itself: names of at most 8
// characters, unique over all sources; formals that are distinct words; a
// DEFAULT list of one entry (VCC, GND or nothing) per formal whenever there
// are formals; only the labels DEFAULT:, NETWORK: and EQUATIONS:, in that
// order, each without attributes; primitives of the primitive table; no
// macro call inside a definition; ENDEF; at most 512 definitions. It writes
// the library (nrmparse/mlib.h has the layout) with each definition's text
// as it stands in its source.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ddb/primtab.h"
#include "tools/srcwords.h"

namespace {

constexpr int BLOCK = 64;
constexpr int MAGIC_AT = 27;
constexpr int ENTRY = 17;
constexpr size_t NAME_MAX_LEN = 8;
constexpr size_t MAX_ENTRIES = 512;
const char SPECIALS[] = "%()=@,;`:?[]^{|}\"\\";

struct Definition {
    std::string name;
    std::string text;
    std::string path;
    int line = 0;
};

struct Build {
    BuildErrors errs;
    std::vector<Definition> defs;
    std::map<std::string, std::string> where; // name -> path:line
};

void error(Build &b, const std::string &path, int line, const std::string &text)
{
    src_error(b.errs, path, line, text);
}

// One token of a definition: a name (graphic characters other than the
// special ones), a special character, or a label (a name directly followed
// by ":" at the start of a line). Comments are skipped.
struct Token {
    std::string text;
    bool name = false;
    bool label = false;
    int line = 0;
    bool endef = false; // ENDEF at the start of a line
};

// Cuts a definition's text into tokens; false when a comment or a quoted
// attribute value is not closed.
bool tokens_of(Build &b, const Definition &d, std::vector<Token> &out)
{
    const std::string &s = d.text;
    int line = d.line;
    bool line_start = true;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\n') {
            ++line;
            line_start = true;
            ++i;
        } else if (std::isspace(c)) {
            ++i;
        } else if (c == '%') {
            size_t end = s.find('%', i + 1);
            if (end == std::string::npos) {
                error(b, d.path, line, "comment not closed");
                return false;
            }
            for (size_t k = i; k < end; ++k)
                line += s[k] == '\n';
            i = end + 1;
        } else if (c == '`') {
            size_t j = i + 1;
            while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != ';' &&
                   s[j] != '`') {
                if (s[j] == '"') {
                    size_t q = s.find('"', j + 1);
                    if (q == std::string::npos) {
                        error(b, d.path, line, "quoted attribute value not closed");
                        return false;
                    }
                    j = q;
                }
                ++j;
            }
            out.push_back({s.substr(i, j - i), false, false, line});
            line_start = false;
            i = j;
        } else if (c > 0x20 && c < 0x7f && !std::strchr(SPECIALS, c)) {
            size_t j = i;
            while (j < s.size() && static_cast<unsigned char>(s[j]) > 0x20 &&
                   static_cast<unsigned char>(s[j]) < 0x7f && !std::strchr(SPECIALS, s[j]))
                ++j;
            Token t{s.substr(i, j - i), true, false, line};
            if (line_start && j < s.size() && s[j] == ':') {
                t.label = true;
                ++j;
            }
            t.endef = line_start && !t.label && t.text == "ENDEF";
            out.push_back(t);
            line_start = false;
            i = j;
        } else {
            out.push_back({std::string(1, static_cast<char>(c)), false, false, line});
            line_start = false;
            ++i;
        }
    }
    return true;
}

bool is_word(const Token &t)
{
    if (!t.name || t.label)
        return false;
    for (unsigned char c : t.text)
        if (!(std::isalnum(c) || c == '_' || c == '.'))
            return false;
    return true;
}

bool is_char(const std::vector<Token> &t, size_t i, char c)
{
    return i < t.size() && !t[i].name && t[i].text.size() == 1 && t[i].text[0] == c;
}

// NAME ( formal , ... ): gives the formal count, or -1.
int check_header(Build &b, const Definition &d, const std::vector<Token> &t, size_t &i)
{
    if (i >= t.size() || !is_word(t[i]) || t[i].text.size() > NAME_MAX_LEN) {
        error(b, d.path, d.line,
              "a definition begins with a macro name of at most 8 letters, digits, _ or .");
        return -1;
    }
    ++i;
    if (!is_char(t, i, '(')) {
        error(b, d.path, d.line, "\"(\" and the formal parameters must follow the macro name");
        return -1;
    }
    ++i;
    std::set<std::string> formals;
    if (is_char(t, i, ')')) {
        ++i;
        return 0;
    }
    for (;;) {
        if (i >= t.size() || !is_word(t[i])) {
            error(b, d.path, i < t.size() ? t[i].line : d.line, "a formal parameter must be a word");
            return -1;
        }
        if (!formals.insert(t[i].text).second) {
            error(b, d.path, t[i].line, "formal parameter " + t[i].text + " given twice");
            return -1;
        }
        ++i;
        if (is_char(t, i, ',')) {
            ++i;
            continue;
        }
        if (is_char(t, i, ')')) {
            ++i;
            return static_cast<int>(formals.size());
        }
        error(b, d.path, i < t.size() ? t[i].line : d.line, "\",\" or \")\" must follow a formal parameter");
        return -1;
    }
}

// DEFAULT: ( entry , ... ) with one entry (VCC, GND or nothing) per formal.
bool check_defaults(Build &b, const Definition &d, const std::vector<Token> &t, size_t &i, int formals)
{
    bool present = i < t.size() && t[i].label && t[i].text == "DEFAULT";
    if (!present) {
        if (formals > 0)
            error(b, d.path, d.line, "macro " + d.name + " has formal parameters but no DEFAULT: list");
        return formals == 0;
    }
    int line = t[i].line;
    ++i;
    if (!is_char(t, i, '(')) {
        error(b, d.path, line, "DEFAULT: must be followed by \"(\"");
        return false;
    }
    ++i;
    int positions = 0;
    for (;;) {
        if (i < t.size() && t[i].name && !t[i].label) {
            if (t[i].text != "VCC" && t[i].text != "GND") {
                error(b, d.path, t[i].line, "a DEFAULT entry is VCC, GND or nothing, not " + t[i].text);
                return false;
            }
            ++i;
        }
        ++positions;
        if (is_char(t, i, ',')) {
            ++i;
            continue;
        }
        if (is_char(t, i, ')')) {
            ++i;
            break;
        }
        error(b, d.path, line, "\",\" or \")\" expected in the DEFAULT: list");
        return false;
    }
    if (positions != formals) {
        error(b, d.path, line,
              "the DEFAULT: list has " + std::to_string(positions) + " entries for " +
                  std::to_string(formals) + " formal parameters");
        return false;
    }
    return true;
}

// The statements of NETWORK: up to the next label: every statement names
// its outputs and a primitive of the table; none is a macro call.
bool check_network(Build &b, const Definition &d, const std::vector<Token> &t, size_t &i)
{
    bool ok = true;
    while (i < t.size() && !t[i].label && !t[i].endef) {
        const Token &first = t[i];
        if (!first.name) {
            error(b, d.path, first.line,
                  "a network statement begins with a name, not \"" + first.text + "\"");
            return false;
        }
        ++i;
        if (is_char(t, i, '(')) {
            error(b, d.path, first.line,
                  "macro call " + first.text + " inside a definition: calls within macros are not expanded");
            return false;
        }
        while (i < t.size() && !t[i].label && !is_char(t, i, '='))
            ++i;
        if (!is_char(t, i, '=')) {
            error(b, d.path, first.line, "\"=\" missing in the statement of " + first.text);
            return false;
        }
        ++i;
        if (i >= t.size() || !find_primitive(t[i].text)) {
            error(b, d.path, first.line,
                  "unknown primitive " + (i < t.size() ? t[i].text : std::string()) +
                      " in the statement of " + first.text);
            ok = false;
        }
        while (i < t.size() && !t[i].label && !is_char(t, i, ')'))
            ++i;
        if (!is_char(t, i, ')')) {
            error(b, d.path, first.line, "\")\" missing in the statement of " + first.text);
            return false;
        }
        ++i;
        if (is_char(t, i, ';'))
            ++i;
        while (i < t.size() && !t[i].name && !t[i].label && t[i].text[0] == '`')
            ++i;
    }
    return ok;
}

bool check_definition(Build &b, const Definition &d)
{
    std::vector<Token> t;
    if (!tokens_of(b, d, t))
        return false;
    size_t i = 0;
    int formals = check_header(b, d, t, i);
    if (formals < 0 || !check_defaults(b, d, t, i, formals))
        return false;
    const char *order[] = {"NETWORK", "EQUATIONS", "ENDEF"};
    size_t next_label = 0;
    while (i < t.size()) {
        const Token &label = t[i];
        bool endef = label.endef;
        if (!label.label && !endef) {
            error(b, d.path, label.line, "\"" + label.text + "\" where a section label or ENDEF belongs");
            return false;
        }
        size_t k = next_label;
        while (k < 3 && label.text != order[k])
            ++k;
        if (k == 3 || (k == 2) != endef) {
            error(b, d.path, label.line, "label " + label.text + ": out of place in a macro definition");
            return false;
        }
        next_label = k + 1;
        ++i;
        if (endef)
            return i == t.size() || (error(b, d.path, label.line, "text after ENDEF"), false);
        if (i < t.size() && !t[i].name && t[i].text[0] == '`') {
            error(b, d.path, label.line, "no attribute may follow a label of a macro definition");
            return false;
        }
        if (k == 0 && !check_network(b, d, t, i))
            return false;
        if (k == 1)
            while (i < t.size() && !t[i].label && !t[i].endef)
                ++i;
    }
    error(b, d.path, d.line, "ENDEF missing at the end of macro " + d.name);
    return false;
}

// The first word of a line, and whether it is ENDEF at the line's start.
std::string first_word(const std::string &line)
{
    size_t i = 0;
    while (i < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || line[i] == '.'))
        ++i;
    return line.substr(0, i);
}

// Splits one source into its definitions.
void read_source(Build &b, const std::string &path)
{
    std::string text;
    if (!read_whole_file(path, text)) {
        error(b, path, 0, "cannot read the source");
        return;
    }
    if (text.find('\0') != std::string::npos) {
        error(b, path, 0, "a NUL byte in the source");
        return;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = nl == std::string::npos ? text.size() : nl + 1;
    }
    bool in_comment = false;
    Definition *cur = nullptr;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string &line = lines[n];
        int number = static_cast<int>(n + 1);
        if (cur) {
            cur->text += line + "\n";
            if (first_word(line) == "ENDEF")
                cur = nullptr;
            continue;
        }
        // Outside a definition: blank lines and comments only.
        size_t i = 0;
        bool starts_definition = false;
        for (; i < line.size(); ++i) {
            char c = line[i];
            if (c == '%') {
                in_comment = !in_comment;
            } else if (!in_comment && !std::isspace(static_cast<unsigned char>(c))) {
                starts_definition = i == 0;
                break;
            }
        }
        if (i == line.size())
            continue;
        if (!starts_definition) {
            error(b, path, number, "a macro definition begins at the start of its line");
            continue;
        }
        b.defs.push_back({first_word(line), line + "\n", path, number});
        cur = &b.defs.back();
    }
    if (in_comment)
        error(b, path, static_cast<int>(lines.size()), "comment not closed");
    if (cur)
        error(b, path, cur->line, "ENDEF missing at the end of macro " + cur->name);
}

void put_block(ByteImage &img, const std::string &text, const char *magic)
{
    std::string block(BLOCK, ' ');
    block.replace(0, std::min(text.size(), static_cast<size_t>(MAGIC_AT)), text.substr(0, MAGIC_AT));
    if (magic)
        block.replace(MAGIC_AT, std::strlen(magic), magic);
    block[BLOCK - 1] = '\0';
    put_bytes(img, block);
}

ByteImage library_image(const Build &b, const std::string &out)
{
    std::string name =
        lower_text(out.substr(out.find_last_of('/') == std::string::npos ? 0 : out.rfind('/') + 1));
    const char *magic = name == "ttl.lib" ? "Keld II" : "MLIB";
    ByteImage img;
    put_block(img, "Varnex macro library", magic);
    put_block(img, std::to_string(b.defs.size()) + " macros", nullptr);
    put_i16(img, static_cast<long>(b.defs.size()));
    long offset = 2 * BLOCK + 2 + ENTRY * static_cast<long>(b.defs.size());
    for (const Definition &d : b.defs) {
        std::string field(9, '\0');
        field.replace(0, d.name.size(), d.name);
        put_bytes(img, field);
        put_i32(img, offset);
        put_i32(img, static_cast<long>(d.text.size()));
        offset += static_cast<long>(d.text.size());
    }
    for (const Definition &d : b.defs)
        put_bytes(img, d.text);
    return img;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mkmlib OUTPUT.lib SOURCE.mac...\n");
        return 2;
    }
    Build b;
    for (int i = 2; i < argc; ++i)
        read_source(b, argv[i]);
    for (const Definition &d : b.defs) {
        std::string at = d.path + ":" + std::to_string(d.line);
        if (!check_definition(b, d))
            continue;
        auto [it, fresh] = b.where.emplace(d.name, at);
        if (!fresh)
            error(b, d.path, d.line, "macro " + d.name + " is defined already at " + it->second);
    }
    if (b.defs.size() > MAX_ENTRIES)
        error(b, argv[2], 0, "more than 512 macro definitions");
    if (b.defs.empty())
        error(b, argv[2], 0, "no macro definition");
    if (b.errs.count > 0)
        return 1;
    return write_image(argv[1], library_image(b, argv[1])) ? 0 : 1;
}
