// textmark.cpp: how the system knows the design text it wrote (see
// textmark.h).
#include "support/textmark.h"

#include "platform/ascii.h"
#include "support/searchpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace {

// How much of a file's beginning holds morlat's release line (it follows
// the copied SMF header), and how much of its end holds a closing text.
constexpr off_t HEAD_BYTES = 64 * 1024;
constexpr off_t TAIL_BYTES = 4 * 1024;

const char *const design_text_extensions[] = {"kvl", "nrm", "sdf", "sim"};

const char *const closing_marks[] = {
    OSTRIN_KVL_TRAILER,
    OSTRIN_NRM_TRAILER,
    QUELM_SDF_TRAILER,
    SIM_PROGRAM_TRAILER,
};

// Up to `count` bytes from `offset`; false on a read error.
bool read_at(int fd, off_t offset, off_t count, std::string &out)
{
    out.assign(static_cast<std::size_t>(count), '\0');
    std::size_t got = 0;
    while (got < out.size()) {
        ssize_t n = pread(fd, out.data() + got, out.size() - got, offset + static_cast<off_t>(got));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

// The text as the marks are compared with it: line ends as LF (a file
// saved by a DOS editor keeps its mark), trailing white space dropped.
std::string normalised(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            out.push_back(c);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t'))
        out.pop_back();
    return out;
}

// The file ends with one of the closing texts, which begins a line.
bool has_closing_mark(const std::string &tail)
{
    std::string text = normalised(tail);
    for (const char *mark : closing_marks) {
        std::string m = normalised(mark);
        while (!m.empty() && m.front() == '\n')
            m.erase(m.begin());
        if (text.size() < m.size() || text.compare(text.size() - m.size(), m.size(), m) != 0)
            continue;
        std::size_t at = text.size() - m.size();
        if (at == 0 || text[at - 1] == '\n')
            return true;
    }
    return false;
}

// morlat's release line stands as a line of its own.
bool has_heading_mark(const std::string &head)
{
    std::string text = normalised(head);
    std::string_view line = MORLAT_RELEASE_LINE;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        std::size_t end = at + line.size();
        if ((at == 0 || text[at - 1] == '\n') && (end == text.size() || text[end] == '\n'))
            return true;
    }
    return false;
}

} // namespace

TextOwner design_text_owner(const std::string &path)
{
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return TextOwner::none;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return TextOwner::foreign;
    std::string head, tail;
    off_t tail_at = st.st_size > TAIL_BYTES ? st.st_size - TAIL_BYTES : 0;
    bool read = read_at(fd, tail_at, st.st_size - tail_at, tail) &&
                read_at(fd, 0, st.st_size < HEAD_BYTES ? st.st_size : HEAD_BYTES, head);
    close(fd);
    if (read && (has_closing_mark(tail) || has_heading_mark(head)))
        return TextOwner::system;
    return TextOwner::foreign;
}

bool may_write_design_text(const std::string &path)
{
    return design_text_owner(path) != TextOwner::foreign;
}

bool is_design_text_name(const std::string &path)
{
    std::size_t dot = find_ext(path);
    if (dot == std::string::npos)
        return false;
    std::string ext = path.substr(dot + 1);
    for (const char *known : design_text_extensions)
        if (same_nocase(ext, known))
            return true;
    return false;
}
