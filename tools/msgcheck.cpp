// msgcheck: checks the message declarations of the code against the message
// sources.
//
//   msgcheck SOURCE_ROOT MESSAGE_DIR
//
// Every declaration  MsgDef NAME{NUMBER, "kinds"}  in a .h or .cpp file under
// SOURCE_ROOT (build trees, hidden folders and test fixtures left out) must
// name a number that MESSAGE_DIR/*.txt gives, and the text's conversions must
// take exactly the declared kinds. Prints one line per fault; exit status 1
// when there is any.
#include "tools/fmtkinds.h"
#include "tools/srcwords.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace {

struct MsgSource {
    std::string text;   // as written, escapes not resolved (conversions are unaffected)
    std::string where;
};

// Load "NUMBER TEXT" lines of every message source; malformed lines are the
// builder's business and are skipped here.
std::map<long, MsgSource> load_messages(const fs::path &dir)
{
    std::map<long, MsgSource> msgs;
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().extension() == ".txt")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto &f : files) {
        std::string data;
        if (!read_whole_file(f.string(), data))
            continue;
        size_t pos = 0;
        int lineno = 0;
        while (pos < data.size()) {
            size_t end = data.find('\n', pos);
            if (end == std::string::npos)
                end = data.size();
            std::string line = data.substr(pos, end - pos);
            pos = end + 1;
            lineno++;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty() || line[0] == '#')
                continue;
            size_t blank = line.find(' ');
            long number;
            if (blank == std::string::npos || !parse_number(line.substr(0, blank), -32768, 32767, number))
                continue;
            msgs.emplace(number, MsgSource{line.substr(blank + 1),
                                           f.filename().string() + ":" + std::to_string(lineno)});
        }
    }
    return msgs;
}

// Blank out comments, keeping string literals and line breaks, so that a
// declaration shown in a comment is not taken for a real one.
std::string strip_comments(const std::string &s)
{
    std::string out = s;
    size_t i = 0;
    while (i < out.size()) {
        char c = out[i];
        if (c == '"' || c == '\'') {
            char q = c;
            i++;
            while (i < out.size() && out[i] != q && out[i] != '\n') {
                if (out[i] == '\\')
                    i++;
                i++;
            }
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
    return n.empty() || n[0] == '.' || n.rfind("build", 0) == 0 || n == "testdata";
}

int line_of(const std::string &s, size_t pos)
{
    return 1 + int(std::count(s.begin(), s.begin() + long(pos), '\n'));
}

// Check every declaration of one source file; returns the number of faults.
int check_file(const fs::path &file, const fs::path &root, const std::map<long, MsgSource> &msgs)
{
    static const std::regex use(R"(\bMsgDef\s+\w+\s*[\{=])");
    static const std::regex decl(
        R"(\bMsgDef\s+(\w+)\s*=?\s*\{\s*(-?\s*[0-9]+)\s*,\s*"([^"]*)"\s*\})");
    std::string raw;
    if (!read_whole_file(file.string(), raw))
        return 0;
    std::string text = strip_comments(raw);
    std::string rel = fs::relative(file, root).string();
    int faults = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), use), end; it != end; ++it) {
        size_t at = size_t(it->position(0));
        int line = line_of(text, at);
        std::smatch m;
        std::string rest = text.substr(at);
        if (!std::regex_search(rest, m, decl, std::regex_constants::match_continuous)) {
            std::printf("%s:%d: a MsgDef declaration that is not of the form NAME{NUMBER, \"kinds\"}\n",
                        rel.c_str(), line);
            faults++;
            continue;
        }
        std::string name = m[1], numtext = m[2], kinds = m[3];
        numtext.erase(std::remove(numtext.begin(), numtext.end(), ' '), numtext.end());
        long number = std::strtol(numtext.c_str(), nullptr, 10);
        auto found = msgs.find(number);
        if (found == msgs.end()) {
            std::printf("%s:%d: %s: message %ld is not in the message sources\n", rel.c_str(), line,
                        name.c_str(), number);
            faults++;
            continue;
        }
        std::string have, why;
        if (!fmt_kinds(found->second.text, have, why)) {
            std::printf("%s:%d: %s: message %ld (%s): %s\n", rel.c_str(), line, name.c_str(), number,
                        found->second.where.c_str(), why.c_str());
            faults++;
        } else if (have != kinds) {
            std::printf("%s:%d: %s: message %ld (%s) takes \"%s\", declared \"%s\"\n", rel.c_str(), line,
                        name.c_str(), number, found->second.where.c_str(), have.c_str(), kinds.c_str());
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
