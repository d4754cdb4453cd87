// mkhelp: builds the shell's help files (the masked format of
// shell/helpfile.h) from their sources in data/help.
//
//   mkhelp OUTPUT.hlp SOURCE.txt
//   mkhelp --errors OUTPUT.hlp EXPLANATIONS.txt MESSAGES.txt...
//
// A topic source holds topics: a line "@topic NAME" begins the topic
// "*NAME", the lines after it are its text; a line beginning "@;" is a
// comment. The topic INDEX lists the names the Help menu offers (leading
// blanks allowed; an entry ending in ":" is a heading). The builder refuses
// a name given twice (case-blind) or longer than 63 characters with its
// "*", a line of more than 78 characters, a character that is not printable
// ASCII (tabs included), an empty topic, an INDEX of more than 100 entries
// or one naming a topic that is not there.
//
// The error help file has a topic for every message number the programs
// print, by its absolute value twice: "*ERROR E<n>" and "*WARNING <n>", as
// an error-log line begins. Each topic shows the message texts of that
// number and the explanations written for it: in the explanations source a
// line "@range FROM TO" (signed numbers, both included) or "@number N"
// begins an explanation of the numbers it covers; "@labels FROM TO" names
// positive numbers that are labels and get no topic. A number no
// explanation covers gets the line of NO_EXPLANATION, which a test looks
// for. Every fault is reported as "FILE:LINE: error: TEXT" and no output is
// left.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/helpfile.h"
#include "tools/msgsrc.h"
#include "tools/srcwords.h"

namespace {

constexpr size_t LINE_MAX = 78;
const char *const NO_EXPLANATION = "No explanation is written for this message yet.";

struct Topic {
    std::string name; // with its "*"
    std::vector<std::string> lines;
    int line = 0; // where it begins in its source
};

struct SourceLine {
    int number;
    std::string text;
};

// The lines of a text source, CR LF accepted.
bool read_lines(const std::string &path, std::vector<SourceLine> &out, BuildErrors &errs)
{
    std::string text;
    if (!read_whole_file(path, text)) {
        src_error(errs, path, 0, "cannot read the source");
        return false;
    }
    int n = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back({++n, line});
    }
    return true;
}

bool check_text_line(const std::string &path, const SourceLine &l, BuildErrors &errs)
{
    if (l.text.size() > LINE_MAX) {
        src_error(errs, path, l.number, "line longer than 78 characters");
        return false;
    }
    for (unsigned char c : l.text)
        if (c < 32 || c > 126) {
            src_error(errs, path, l.number, "character that is not printable ASCII");
            return false;
        }
    return true;
}

// Rest of a directive line after its keyword, trimmed.
std::string directive_rest(const std::string &text, size_t keyword)
{
    std::string rest = text.substr(std::min(keyword, text.size()));
    size_t a = rest.find_first_not_of(' ');
    size_t b = rest.find_last_not_of(' ');
    return a == std::string::npos ? "" : rest.substr(a, b - a + 1);
}

// Reads a topic source into topics.
void read_topics(const std::string &path, std::vector<Topic> &topics, BuildErrors &errs)
{
    std::vector<SourceLine> lines;
    if (!read_lines(path, lines, errs))
        return;
    for (const SourceLine &l : lines) {
        if (l.text.starts_with("@;"))
            continue;
        if (l.text.starts_with("@topic")) {
            std::string name = "*" + directive_rest(l.text, 6);
            if (name == "*")
                src_error(errs, path, l.number, "topic without a name");
            topics.push_back({name, {}, l.number});
            continue;
        }
        if (!l.text.empty() && l.text[0] == '@') {
            src_error(errs, path, l.number, "unknown directive");
            continue;
        }
        if (topics.empty()) {
            if (!l.text.empty())
                src_error(errs, path, l.number, "text before the first topic");
            continue;
        }
        if (check_text_line(path, l, errs))
            topics.back().lines.push_back(l.text);
    }
    // Trailing empty lines belong to no topic.
    for (Topic &t : topics)
        while (!t.lines.empty() && t.lines.back().empty())
            t.lines.pop_back();
}

void check_topics(const std::string &path, const std::vector<Topic> &topics, BuildErrors &errs)
{
    std::set<std::string> names;
    for (const Topic &t : topics) {
        if (static_cast<int>(t.name.size()) > HELP_NAME_MAX)
            src_error(errs, path, t.line, "topic name longer than 63 characters: " + t.name);
        if (!names.insert(upper_text(t.name)).second)
            src_error(errs, path, t.line, "topic given twice: " + t.name);
        if (t.lines.empty())
            src_error(errs, path, t.line, "empty topic: " + t.name);
    }
    for (const Topic &t : topics) {
        if (upper_text(t.name) != "*INDEX")
            continue;
        if (static_cast<int>(t.lines.size()) > HELP_INDEX_MAX)
            src_error(errs, path, t.line, "INDEX of more than 100 entries");
        for (const std::string &entry : t.lines) {
            std::string e = directive_rest(entry, 0);
            if (e.empty() || e.back() == ':')
                continue;
            if (!names.count(upper_text("*" + e)))
                src_error(errs, path, t.line, "INDEX names a topic that is not there: " + e);
        }
    }
}

// The file image: base line, index, END, topics, every line masked.
ByteImage help_image(const std::vector<Topic> &topics)
{
    std::vector<std::string> index;
    long offset = 0;
    for (const Topic &t : topics) {
        index.push_back(std::to_string(offset) + " " + std::to_string(t.lines.size()) + " " + t.name);
        for (const std::string &l : t.lines)
            offset += static_cast<long>(l.size()) + 1;
    }
    index.push_back("END");
    long header = 0;
    for (const std::string &l : index)
        header += static_cast<long>(l.size()) + 1;
    // The base line counts itself; its digits settle in a step or two.
    long base = header + 2;
    while (static_cast<long>(std::to_string(base).size()) + 1 + header != base)
        base = header + static_cast<long>(std::to_string(base).size()) + 1;
    ByteImage img;
    auto put_line = [&](const std::string &l) {
        for (char c : l + "\n")
            put_u8(img, static_cast<unsigned char>(c) ^ HELP_MASK);
    };
    put_line(std::to_string(base));
    for (const std::string &l : index)
        put_line(l);
    for (const Topic &t : topics)
        for (const std::string &l : t.lines)
            put_line(l);
    return img;
}

// ---- the error help file ----

struct Explanation {
    long from, to; // signed, both included
    std::vector<std::string> lines;
};

struct ErrorSource {
    std::vector<Explanation> explanations;
    std::vector<std::pair<long, long>> labels;
};

bool parse_long(const std::string &w, long &v)
{
    return parse_number(w, -32768, 32767, v);
}

void read_explanations(const std::string &path, ErrorSource &src, BuildErrors &errs)
{
    std::vector<SourceLine> lines;
    if (!read_lines(path, lines, errs))
        return;
    Explanation *cur = nullptr;
    for (const SourceLine &l : lines) {
        if (l.text.starts_with("@;"))
            continue;
        if (!l.text.empty() && l.text[0] == '@') {
            SrcLine words;
            std::string rest = l.text.substr(1);
            size_t p = 0;
            while (p < rest.size()) {
                size_t q = rest.find(' ', p);
                std::string w = rest.substr(p, q == std::string::npos ? std::string::npos : q - p);
                if (!w.empty())
                    words.words.push_back(w);
                p = q == std::string::npos ? rest.size() : q + 1;
            }
            const std::vector<std::string> &w = words.words;
            long a = 0, b = 0;
            if (w.size() == 3 && (w[0] == "range" || w[0] == "labels") && parse_long(w[1], a) &&
                parse_long(w[2], b) && a <= b) {
                if (w[0] == "labels") {
                    src.labels.push_back({a, b});
                    cur = nullptr;
                } else {
                    src.explanations.push_back({a, b, {}});
                    cur = &src.explanations.back();
                }
            } else if (w.size() == 2 && w[0] == "number" && parse_long(w[1], a)) {
                src.explanations.push_back({a, a, {}});
                cur = &src.explanations.back();
            } else {
                src_error(errs, path, l.number, "bad directive (@range FROM TO, @number N, @labels FROM TO)");
                cur = nullptr;
            }
            continue;
        }
        if (!cur) {
            if (!l.text.empty())
                src_error(errs, path, l.number, "text outside an explanation");
            continue;
        }
        if (check_text_line(path, l, errs))
            cur->lines.push_back(l.text);
    }
    for (Explanation &e : src.explanations)
        while (!e.lines.empty() && e.lines.back().empty())
            e.lines.pop_back();
}

// A message text as help lines: conversions shown as "...", "\n" and "@@"
// break lines, tabs become blanks, other control characters are dropped.
std::vector<std::string> message_lines(const std::string &text)
{
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
            out.back() += '%';
            ++i;
        } else if (c == '%') {
            size_t j = i + 1;
            while (j < text.size() &&
                   std::string("-+ #0123456789.*hlLqjzt").find(text[j]) != std::string::npos)
                ++j;
            out.back() += "...";
            i = j;
        } else if (c == '@' && i + 1 < text.size() && text[i + 1] == '@') {
            out.emplace_back();
            ++i;
        } else if (c == '\n') {
            out.emplace_back();
        } else if (c == '\t') {
            out.back() += ' ';
        } else if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127) {
            out.back() += c;
        }
    }
    while (out.size() > 1 && out.back().empty())
        out.pop_back();
    for (std::string &l : out)
        if (l.size() > LINE_MAX - 4)
            l = l.substr(0, LINE_MAX - 7) + "...";
    return out;
}

bool is_label(const ErrorSource &src, long n)
{
    for (auto [a, b] : src.labels)
        if (n >= a && n <= b && n > 0)
            return true;
    return false;
}

std::vector<Topic> error_topics(const ErrorSource &src, const std::map<long, MsgText> &msgs)
{
    std::map<long, std::vector<long>> by_abs;
    for (const auto &[n, m] : msgs)
        if (n != 0 && !is_label(src, n))
            by_abs[std::labs(n)].push_back(n);
    std::vector<Topic> topics;
    for (const auto &[a, numbers] : by_abs) {
        std::vector<std::string> body;
        for (long n : numbers) {
            std::vector<std::string> ml = message_lines(msgs.at(n).text);
            for (size_t i = 0; i < ml.size(); ++i) {
                std::string head = i == 0 ? std::to_string(n) : "";
                head.resize(8, ' ');
                body.push_back("  " + head + ml[i]);
            }
        }
        body.push_back("");
        bool explained = false;
        for (const Explanation &e : src.explanations) {
            bool covers = false;
            for (long n : numbers)
                covers = covers || (n >= e.from && n <= e.to);
            if (!covers)
                continue;
            if (explained)
                body.push_back("");
            body.insert(body.end(), e.lines.begin(), e.lines.end());
            explained = true;
        }
        if (!explained)
            body.push_back(NO_EXPLANATION);
        for (const char *kind : {"ERROR E", "WARNING "}) {
            Topic t{std::string("*") + kind + std::to_string(a), {}, 0};
            t.lines.push_back(t.name.substr(1));
            t.lines.push_back("");
            t.lines.insert(t.lines.end(), body.begin(), body.end());
            topics.push_back(std::move(t));
        }
    }
    return topics;
}

int usage()
{
    std::fprintf(stderr, "usage: mkhelp OUTPUT.hlp SOURCE.txt\n"
                         "       mkhelp --errors OUTPUT.hlp EXPLANATIONS.txt MESSAGES.txt...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    BuildErrors errs;
    std::vector<Topic> topics;
    std::string out;
    if (argc >= 5 && std::string(argv[1]) == "--errors") {
        out = argv[2];
        ErrorSource src;
        read_explanations(argv[3], src, errs);
        std::map<long, MsgText> msgs;
        for (int i = 4; i < argc; ++i)
            read_msg_source(argv[i], msgs, errs);
        for (const Explanation &e : src.explanations)
            if (e.lines.empty())
                src_error(errs, argv[3], 0,
                          "empty explanation of " + std::to_string(e.from) + " to " + std::to_string(e.to));
        topics = error_topics(src, msgs);
    } else if (argc == 3) {
        out = argv[1];
        read_topics(argv[2], topics, errs);
        check_topics(argv[2], topics, errs);
    } else {
        return usage();
    }
    if (errs.count)
        return 1;
    return write_image(out, help_image(topics)) ? 0 : 1;
}
