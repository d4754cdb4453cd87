// srcwords.cpp: line and word reading, numbers and binary output for the
// product-data builders.
#include "tools/srcwords.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ascii.h"

void src_error(BuildErrors &errs, const std::string &path, int line, const std::string &text)
{
    // A line of 0 or less prints the path alone, which is how whole-file errors are reported.
    if (line > 0)
        std::fprintf(stderr, "%s:%d: error: %s\n", path.c_str(), line, text.c_str());
    else
        std::fprintf(stderr, "%s: error: %s\n", path.c_str(), text.c_str());
    // Every report raises count, so a caller can run all its checks and then test the count once.
    errs.count++;
}

bool read_whole_file(const std::string &path, std::string &text)
{
    // Binary mode keeps "\r" bytes, which the line readers remove themselves.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    // Only a read error fails. An empty file gives an empty text and true.
    if (in.bad())
        return false;
    // text is only assigned on success, so on failure it keeps whatever it held before.
    text = ss.str();
    return true;
}

// Split one line into words; false when a quote is not closed.
static bool split_words(const std::string &line, std::vector<std::string> &words)
{
    size_t i = 0;
    while (i < line.size()) {
        // Words are separated by runs of the characters is_space_tab_cr accepts.
        while (i < line.size() && is_space_tab_cr(line[i]))
            i++;
        if (i >= line.size())
            break;
        std::string w;
        if (line[i] == '"') {
            i++;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) {
                    char n = line[i];
                    if (n == '"' || n == '\\') {
                        w += n;
                        i++;
                        continue;
                    }
                    if (n == 't') {
                        w += '\t';
                        i++;
                        continue;
                    }
                    if (n == 'n') {
                        w += '\n';
                        i++;
                        continue;
                    }
                }
                w += c;
            }
            if (!closed)
                return false;
            // A closing quote must be followed by a separator or the end of the line, so "ab"c is
            // refused.
            if (i < line.size() && !is_space_tab_cr(line[i]))
                return false;
        } else {
            // An unquoted word is taken as it stands, so a quote inside it, as in ab"c, is kept
            // literally.
            while (i < line.size() && !is_space_tab_cr(line[i]))
                w += line[i++];
        }
        // A quoted "" gives an empty word.
        words.push_back(w);
    }
    return true;
}

bool read_src_file(const std::string &path, SrcFile &out, BuildErrors &errs)
{
    std::string text;
    // The path is set and the lines cleared even when reading fails.
    out.path = path;
    out.lines.clear();
    if (!read_whole_file(path, text)) {
        src_error(errs, path, 0, std::string("cannot read file: ") + std::strerror(errno));
        return false;
    }
    bool ok = true;
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        number++;
        // Blank lines and lines whose first non-blank character is ";" are skipped. number still
        // counts them, so reported lines match the file.
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';')
            continue;
        SrcLine sl;
        sl.number = number;
        // A bad line is reported and dropped while reading goes on. One run reports every bad
        // line, and the result is false if there was any.
        if (line.find('\0') != std::string::npos) {
            src_error(errs, path, number, "a NUL byte in the line");
            ok = false;
            continue;
        }
        if (!split_words(line, sl.words)) {
            src_error(errs, path, number, "unbalanced double quote");
            ok = false;
            continue;
        }
        out.lines.push_back(std::move(sl));
    }
    return ok;
}

bool parse_number(const std::string &word, long lo, long hi, long &value)
{
    if (word.empty())
        return false;
    const char *s = word.c_str();
    bool neg = false;
    if (*s == '-') {
        neg = true;
        s++;
    }
    int base = 10;
    // s[1] is always readable here, since c_str ends in a 0 byte: "0" alone simply stays decimal.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    }
    // "-" alone, "0x" alone and "-0x" alone are refused here.
    if (*s == '\0')
        return false;
    long v = 0;
    for (; *s; s++) {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (base == 16 && *s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else if (base == 16 && *s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else
            return false;
        // For example, "0x1F" gives 1 * 16 + 15 = 31. Any value above 1000000000 is refused,
        // whatever lo and hi are.
        v = v * base + d;
        if (v > 1000000000L)
            return false;
    }
    if (neg)
        v = -v;
    // The bounds are inclusive and are checked after the sign is applied. value is set only on
    // success.
    if (v < lo || v > hi)
        return false;
    value = v;
    return true;
}

std::string lower_text(const std::string &s)
{
    std::string r = s;
    // Only ASCII letters are lowered; other bytes stay as they are.
    for (char &c : r)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return r;
}

void put_u8(ByteImage &img, unsigned v)
{
    img.bytes.push_back(uint8_t(v & 0xFF));
}

void put_i16(ByteImage &img, long v)
{
    // The bytes are written low byte first, and a negative value becomes its two's-complement
    // bytes: -2 gives FE FF. Bits above 16 are dropped.
    unsigned long u = static_cast<unsigned long>(v);
    img.bytes.push_back(uint8_t(u & 0xFF));
    img.bytes.push_back(uint8_t((u >> 8) & 0xFF));
}

void put_i32(ByteImage &img, long v)
{
    // The four bytes are written low byte first, in the same way as put_i16.
    unsigned long u = static_cast<unsigned long>(v);
    for (int i = 0; i < 4; i++)
        img.bytes.push_back(uint8_t((u >> (8 * i)) & 0xFF));
}

void put_text16(ByteImage &img, const std::string &s)
{
    // The length prefix keeps only 16 bits, so a longer string would get a wrong length.
    // read_msg_source refuses texts longer than 65535 bytes.
    put_i16(img, long(s.size()));
    put_bytes(img, s);
}

void put_bytes(ByteImage &img, const std::string &s)
{
    img.bytes.insert(img.bytes.end(), s.begin(), s.end());
}

bool write_image(const std::string &path, const ByteImage &img)
{
    // The temporary file sits beside the target, so the rename stays in one directory. mkstemp
    // rewrites the XXXXXX in place, which is why the name is held in a writable vector.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: error: cannot create temporary file: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (done < img.bytes.size()) {
        // A write may take fewer bytes than asked for, so the loop goes on from done, and a write
        // interrupted by a signal is tried again.
        ssize_t n = ::write(fd, img.bytes.data() + done, img.bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        done += size_t(n);
    }
    // mkstemp creates the file readable by its owner only, so the wanted mode is set before the
    // rename.
    if (ok && fchmod(fd, 0644) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    // The rename happens only after a full write and close, so path holds either its old content
    // or the whole new image.
    if (ok && std::rename(name.data(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        // The temporary file is removed on any failure. The message shows the errno of the last
        // call that set it.
        std::fprintf(stderr, "%s: error: cannot write file: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(name.data());
    }
    return ok;
}
