// files.cpp: files and paths on Linux (see files.h).
#include "platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

bool file_exists(const std::string &path)
{
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

std::size_t last_component(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// Compares two names without regard to ASCII letter case.
static bool same_name_nocase(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<unsigned char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<unsigned char>(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

std::string find_existing(const std::string &path)
{
    if (file_exists(path))
        return path;
    std::size_t start = last_component(path);
    std::string name = path.substr(start);
    if (name.empty())
        return "";
    std::string dir = start == 0 ? std::string(".") : path.substr(0, start);
    DIR *d = opendir(dir.c_str());
    if (!d)
        return "";
    std::string found;
    while (struct dirent *e = readdir(d)) {
        if (same_name_nocase(e->d_name, name.c_str())) {
            found = path.substr(0, start) + e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

ReplaceFile::ReplaceFile(const std::string &path) : path_(path)
{
    std::size_t start = last_component(path);
    temp_ = path.substr(0, start) + "." + path.substr(start) + ".XXXXXX";
    int fd = mkstemp(temp_.data());
    if (fd < 0) {
        temp_.clear();
        return;
    }
    // mkstemp makes the file private; give it the rights the file it
    // replaces has, or those of a newly created file.
    struct stat st;
    mode_t mode;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    fp_ = fdopen(fd, "w");
    if (!fp_) {
        close(fd);
        unlink(temp_.c_str());
        temp_.clear();
    }
}

ReplaceFile::~ReplaceFile()
{
    if (fp_)
        fclose(fp_);
    if (!temp_.empty())
        unlink(temp_.c_str());
}

int ReplaceFile::commit()
{
    if (!fp_)
        return -1;
    bool ok = !ferror(fp_) && fflush(fp_) == 0 && fsync(fileno(fp_)) == 0;
    int saved = errno;
    if (fclose(fp_) != 0)
        ok = false;
    else
        errno = saved;
    fp_ = nullptr;
    if (!ok || rename(temp_.c_str(), path_.c_str()) != 0) {
        saved = errno;
        unlink(temp_.c_str());
        temp_.clear();
        errno = saved;
        return -1;
    }
    temp_.clear();
    return 0;
}

int replace_file(const std::string &path, std::string_view contents)
{
    ReplaceFile out(path);
    if (!out.stream())
        return -1;
    if (!contents.empty() && fwrite(contents.data(), 1, contents.size(), out.stream()) != contents.size())
        return -1;
    return out.commit();
}

int text_getc(FILE *fp)
{
    int c = getc(fp);
    if (c != '\r')
        return c;
    int next = getc(fp);
    if (next == '\n')
        return '\n';
    if (next != EOF)
        ungetc(next, fp);
    return ' ';
}

bool read_text_line(FILE *fp, std::string &line)
{
    line.clear();
    int c = text_getc(fp);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = text_getc(fp);
    }
    return true;
}

int read_file(const std::string &path, std::string &out)
{
    out.clear();
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return -1;
    char buf[8192];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        out.append(buf, n);
    bool bad = ferror(fp);
    fclose(fp);
    return bad ? -1 : 0;
}

bool read_u16le(FILE *fp, uint16_t &v)
{
    unsigned char b[2];
    if (fread(b, 1, 2, fp) != 2)
        return false;
    v = static_cast<uint16_t>(b[0] | (b[1] << 8));
    return true;
}

bool read_i16le(FILE *fp, int16_t &v)
{
    uint16_t u;
    if (!read_u16le(fp, u))
        return false;
    v = static_cast<int16_t>(u);
    return true;
}

bool read_i32le(FILE *fp, int32_t &v)
{
    unsigned char b[4];
    if (fread(b, 1, 4, fp) != 4)
        return false;
    v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                             (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
    return true;
}

void put_u16le(std::string &out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32le(std::string &out, uint32_t v)
{
    put_u16le(out, static_cast<uint16_t>(v & 0xFFFF));
    put_u16le(out, static_cast<uint16_t>(v >> 16));
}
