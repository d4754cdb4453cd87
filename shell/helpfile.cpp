// helpfile.cpp: the reader of the shell's help files (see helpfile.h).
#include "shell/helpfile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/args.h"

namespace {

// Closes the help file on each return from help_topic.
struct FileCloser {
    void operator()(FILE *fp) const { std::fclose(fp); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads one masked line: bytes up to the masked line end, unmasked, the
// line end and a carriage return before it dropped. False at the end of
// the file when nothing was read.
bool read_masked_line(FILE *fp, std::string &line)
{
    line.clear();
    int c;
    bool any = false;
    // Each byte is unmasked before the line-end test, so only an unmasked newline ends a line.
    while ((c = std::fgetc(fp)) != EOF) {
        // Set by any byte, even a lone line end, so an empty line counts as read and a last line
        // without a line end is still returned.
        any = true;
        unsigned char b = static_cast<unsigned char>(c) ^ HELP_MASK;
        if (b == '\n')
            break;
        line += static_cast<char>(b);
    }
    // Only one carriage return is dropped, just before the line end.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return any;
}

// Parses "OFFSET LINES NAME".
bool parse_index_line(const std::string &line, HelpIndexEntry &e)
{
    const char *s = line.c_str();
    char *end = nullptr;
    // Fields are separated by exactly one space and the name is the rest of the line: "120 8
    // *EDITING" gives offset 120, 8 lines and name "*EDITING".
    e.offset = std::strtol(s, &end, 10);
    if (end == s || *end != ' ')
        return false;
    s = end + 1;
    e.lines = static_cast<int>(std::strtol(s, &end, 10));
    if (end == s || *end != ' ' || e.lines < 0 || e.offset < 0)
        return false;
    e.name = end + 1;
    return !e.name.empty() && static_cast<int>(e.name.size()) <= HELP_NAME_MAX;
}

int read_index(FILE *fp, HelpIndex &index)
{
    std::string line;
    if (!read_masked_line(fp, line))
        return HELP_BAD_FILE;
    char *end = nullptr;
    // The first line must start with a positive base; text after the number is ignored.
    index.base = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || index.base <= 0)
        return HELP_BAD_FILE;
    index.topics.clear();
    for (;;) {
        // A file that ends before "END" is a bad file.
        if (!read_masked_line(fp, line))
            return HELP_BAD_FILE;
        if (line == "END")
            return 0;
        HelpIndexEntry e;
        if (!parse_index_line(line, e))
            return HELP_BAD_FILE;
        index.topics.push_back(std::move(e));
    }
}

} // namespace

int help_topic(const std::string &path, const std::string &name, std::vector<std::string> &lines)
{
    lines.clear();
    File fp(std::fopen(path.c_str(), "rb"));
    if (!fp)
        return HELP_NO_FILE;
    HelpIndex index;
    if (int rc = read_index(fp.get(), index); rc < 0)
        return rc;
    for (const HelpIndexEntry &e : index.topics) {
        // Duplicates are allowed, but the first matching entry wins.
        if (cmp_nocase(e.name.c_str(), name.c_str()) != 0)
            continue;
        // An absolute position: the base counts from the start of the file.
        if (std::fseek(fp.get(), index.base + e.offset, SEEK_SET) != 0)
            return HELP_BAD_FILE;
        std::string line;
        for (int i = 0; i < e.lines; ++i) {
            // A topic with fewer lines than its count declares is a bad file.
            if (!read_masked_line(fp.get(), line))
                return HELP_BAD_FILE;
            lines.push_back(line);
        }
        return e.lines;
    }
    return HELP_NO_TOPIC;
}

int help_menu_index(const std::string &path, std::vector<std::string> &entries)
{
    int rc = help_topic(path, "*INDEX", entries);
    // A file without "*INDEX" gives an empty menu, not an error.
    if (rc == HELP_NO_TOPIC) {
        entries.clear();
        return 0;
    }
    if (rc < 0)
        return rc;
    // Entries beyond HELP_INDEX_MAX (100) are dropped.
    if (static_cast<int>(entries.size()) > HELP_INDEX_MAX)
        entries.resize(HELP_INDEX_MAX);
    return static_cast<int>(entries.size());
}
