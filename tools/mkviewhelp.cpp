// mkviewhelp: builds the waveform viewer's help file from its source.
//
//   mkviewhelp SOURCE.txt OUTPUT.hlp
//
// The source is plain text, one screen line a line; a line "@page" ends a
// page, a line that begins with ";" is a comment. The help file holds the
// pages' lines, each page after the first behind a line of one form feed.
// The viewer shows at most 19 lines of 66 characters a page and keeps the
// start of 10 pages for going back; the builder refuses a page of more than
// 18 lines (the 19th line the viewer reads is the form feed), a line of more
// than 66 characters, a character that is not printable ASCII, an empty
// page and more than 10 pages, with "FILE:LINE: error: TEXT", and leaves no
// output.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t LINE_MAX = 66;
constexpr size_t PAGE_LINES = 18;
constexpr size_t PAGES_MAX = 10;

int refuse(const char *file, int line, const std::string &text)
{
    std::fprintf(stderr, "%s:%d: error: %s\n", file, line, text.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkviewhelp SOURCE.txt OUTPUT.hlp\n");
        return 2;
    }
    const char *src = argv[1];
    FILE *in = std::fopen(src, "rb");
    if (!in)
        return refuse(src, 0, "cannot open the source");
    std::vector<std::vector<std::string>> pages(1);
    std::string line;
    int number = 0, page_start = 1;
    bool more = true;
    while (more) {
        line.clear();
        int c;
        while ((c = std::fgetc(in)) != EOF && c != '\n')
            line += char(c);
        more = c != EOF;
        if (!more && line.empty())
            break;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == ';')
            continue;
        if (line == "@page") {
            if (pages.back().empty())
                return std::fclose(in), refuse(src, number, "empty page");
            pages.emplace_back();
            page_start = number + 1;
            continue;
        }
        for (unsigned char ch : line) {
            if (ch < 32 || ch > 126)
                return std::fclose(in), refuse(src, number, "a character that is not printable ASCII");
        }
        if (line.size() > LINE_MAX)
            return std::fclose(in), refuse(src, number, "line longer than 66 characters");
        pages.back().push_back(line);
        if (pages.back().size() > PAGE_LINES)
            return std::fclose(in), refuse(src, page_start, "page of more than 18 lines");
    }
    std::fclose(in);
    while (!pages.empty() && pages.back().empty())
        pages.pop_back();
    if (pages.empty())
        return refuse(src, number, "no page");
    if (pages.size() > PAGES_MAX)
        return refuse(src, number, "more than 10 pages");

    std::string out;
    for (size_t p = 0; p < pages.size(); ++p) {
        if (p > 0)
            out += "\f\n";
        for (const std::string &l : pages[p])
            out += l + "\n";
    }
    std::string temp = std::string(argv[2]) + ".tmp";
    FILE *fp = std::fopen(temp.c_str(), "wb");
    bool ok = fp && std::fwrite(out.data(), 1, out.size(), fp) == out.size();
    if (fp && std::fclose(fp) != 0)
        ok = false;
    if (!ok || std::rename(temp.c_str(), argv[2]) != 0) {
        unlink(temp.c_str());
        return refuse(argv[2], 0, "cannot write the help file");
    }
    return 0;
}
