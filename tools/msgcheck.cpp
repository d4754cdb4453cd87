// msgcheck: checks the message declarations of the code against the message
// sources.
//
//   msgcheck SOURCE_ROOT MESSAGE_DIR
//
// Every declaration  MsgDef NAME{NUMBER, "kinds"}  in a .h or .cpp file under
// SOURCE_ROOT must name a number that MESSAGE_DIR/*.txt gives, and the text's
// conversions must take exactly the declared kinds. Build trees, hidden
// folders and tests (whose declarations name texts of their own test
// databases) are left out. Prints one line per fault; exit status 1
// when there is any.
#include "platform/ascii.h"
#include "tools/fmtkinds.h"
#include "tools/msgsrc.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

struct MsgSource {
    std::string text;
    std::string where; // file name and line, for the fault lines
};

// Load every message source of `dir`; faults of the sources themselves are
// printed on the standard error stream (the builder refuses them as well).
std::map<long, MsgSource> load_messages(const fs::path &dir)
{
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".txt")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::map<long, MsgText> texts;
    BuildErrors errs;
    for (const auto &f : files)
        read_msg_source(f.string(), texts, errs);
    std::map<long, MsgSource> msgs;
    for (const auto &[number, m] : texts)
        msgs[number] = MsgSource{m.text, fs::path(m.file).filename().string() + ":" + std::to_string(m.line)};
    return msgs;
}

// Blank out comments and texts, keeping line breaks, so that a declaration
// shown in a comment or a text is not taken for a real one.
std::string strip_comments(const std::string &s)
{
    std::string out = s;
    size_t i = 0;
    while (i < out.size()) {
        char c = out[i];
        if (c == '"' || c == '\'') {
            char q = c;
            size_t start = ++i;
            while (i < out.size() && out[i] != q && out[i] != '\n') {
                if (out[i] == '\\')
                    i++;
                i++;
            }
            // A literal that could be a list of kinds stays; others are
            // blanked, so that a declaration quoted in a text is not read.
            std::string body = out.substr(start, std::min(i, out.size()) - start);
            if (body.find_first_not_of("sdf") != std::string::npos)
                for (size_t k = start; k < i && k < out.size(); k++)
                    out[k] = ' ';
            i++;
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
            while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
                if (out[i] != '\n')
                    out[i] = ' ';
                i++;
            }
            if (i < out.size())
                out[i] = out[i + 1] = ' ';
            i += 2;
        } else {
            i++;
        }
    }
    return out;
}

bool skipped_dir(const fs::path &p)
{
    std::string n = p.filename().string();
    return n.empty() || n[0] == '.' || n.starts_with("build") || n == "tests";
}

int line_of(const std::string &s, size_t pos)
{
    return 1 + int(std::count(s.begin(), s.begin() + long(pos), '\n'));
}

// One declaration read at a "MsgDef" word.
struct MsgDecl {
    std::string name;
    long number = 0;
    std::string kinds;
};

void skip_space(const std::string &s, size_t &i)
{
    while (i < s.size() && is_space_tab_cr_lf(s[i]))
        i++;
}

// At s[i] (behind "MsgDef"): is this a declaration at all (a name followed
// by "{" or "=")? When it is, parse NAME{NUMBER, "kinds"}; false when the
// form differs.
bool read_decl(const std::string &s, size_t i, bool &is_decl, MsgDecl &d)
{
    is_decl = false;
    if (i >= s.size() || !is_space_tab(s[i]))
        return false;
    skip_space(s, i);
    size_t n0 = i;
    while (i < s.size() && is_word_char(s[i]))
        i++;
    if (i == n0)
        return false;
    d.name = s.substr(n0, i - n0);
    skip_space(s, i);
    if (i >= s.size() || (s[i] != '{' && s[i] != '='))
        return false;
    is_decl = true;
    if (s[i] == '=') {
        i++;
        skip_space(s, i);
    }
    if (i >= s.size() || s[i++] != '{')
        return false;
    skip_space(s, i);
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
        neg = true;
        i++;
        skip_space(s, i);
    }
    size_t d0 = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        i++;
    if (i == d0 || i - d0 > 6)
        return false;
    d.number = std::strtol(s.substr(d0, i - d0).c_str(), nullptr, 10) * (neg ? -1 : 1);
    skip_space(s, i);
    if (i >= s.size() || s[i++] != ',')
        return false;
    skip_space(s, i);
    if (i >= s.size() || s[i++] != '"')
        return false;
    size_t k0 = i;
    while (i < s.size() && s[i] != '"' && s[i] != '\n')
        i++;
    if (i >= s.size() || s[i] != '"')
        return false;
    d.kinds = s.substr(k0, i - k0);
    i++;
    skip_space(s, i);
    return i < s.size() && s[i] == '}';
}

// Check every declaration of one source file; returns the number of faults.
int check_file(const fs::path &file, const fs::path &root, const std::map<long, MsgSource> &msgs)
{
    std::string raw;
    if (!read_whole_file(file.string(), raw))
        return 0;
    std::string text = strip_comments(raw);
    std::string rel = fs::relative(file, root).string();
    int faults = 0;
    const std::string word = "MsgDef";
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        if (at > 0 && is_word_char(text[at - 1]))
            continue;
        int line = line_of(text, at);
        bool is_decl;
        MsgDecl d;
        bool ok = read_decl(text, at + word.size(), is_decl, d);
        if (!is_decl)
            continue;
        if (!ok) {
            std::printf("%s:%d: a MsgDef declaration that is not of the form NAME{NUMBER, \"kinds\"}\n",
                        rel.c_str(), line);
            faults++;
            continue;
        }
        auto found = msgs.find(d.number);
        if (found == msgs.end()) {
            std::printf("%s:%d: %s: message %ld is not in the message sources\n", rel.c_str(), line,
                        d.name.c_str(), d.number);
            faults++;
            continue;
        }
        std::string have, why;
        if (!fmt_kinds(found->second.text, have, why)) {
            std::printf("%s:%d: %s: message %ld (%s): %s\n", rel.c_str(), line, d.name.c_str(), d.number,
                        found->second.where.c_str(), why.c_str());
            faults++;
        } else if (have != d.kinds) {
            std::printf("%s:%d: %s: message %ld (%s) takes \"%s\", declared \"%s\"\n", rel.c_str(), line,
                        d.name.c_str(), d.number, found->second.where.c_str(), have.c_str(), d.kinds.c_str());
            faults++;
        }
    }
    return faults;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: msgcheck SOURCE_ROOT MESSAGE_DIR\n");
        return 2;
    }
    fs::path root = argv[1];
    std::map<long, MsgSource> msgs = load_messages(argv[2]);
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec), end;
    for (; it != end; it.increment(ec)) {
        if (ec)
            break;
        if (it->is_directory() && skipped_dir(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        std::string ext = it->path().extension().string();
        if (it->is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    int faults = 0;
    for (const auto &f : files)
        faults += check_file(f, root, msgs);
    if (faults > 0) {
        std::printf("%d message declaration fault(s)\n", faults);
        return 1;
    }
    return 0;
}
