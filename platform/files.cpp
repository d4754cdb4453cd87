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
