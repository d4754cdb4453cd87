// fixtures.h: helpers of the support tests: a scratch directory per test and
// little-endian byte writers for fixture files made independently of the
// data builders.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// A fresh directory under /tmp, removed with its files at the end.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/vxsupXXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir()
    {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Bytes of a fixture file.
struct Bytes {
    std::string b;
    Bytes &i16(int v)
    {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>((v >> 8) & 0xFF));
        return *this;
    }
    Bytes &i32(long v)
    {
        i16(static_cast<int>(v & 0xFFFF));
        return i16(static_cast<int>((v >> 16) & 0xFFFF));
    }
    Bytes &raw(const std::string &s)
    {
        b += s;
        return *this;
    }
    // A text: uint16 length, the bytes.
    Bytes &text(const std::string &s)
    {
        i16(static_cast<int>(s.size()));
        return raw(s);
    }
};

inline void write_file(const std::string &path, const std::string &bytes)
{
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp)
        abort();
    fwrite(bytes.data(), 1, bytes.size(), fp);
    fclose(fp);
}

inline std::string slurp(const std::string &path)
{
    std::string out;
    FILE *fp = fopen(path.c_str(), "rb");
    if (!fp)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, fp)) > 0)
        out.append(buf, n);
    fclose(fp);
    return out;
}

// A message database: version, count, the sorted index, the texts.
inline std::string msg_file(const std::vector<std::pair<int, std::string>> &msgs, int version = 2000)
{
    Bytes h;
    h.i16(version).i16(static_cast<int>(msgs.size()));
    long offset = 4 + 8L * static_cast<long>(msgs.size());
    std::string texts;
    for (const auto &[num, text] : msgs) {
        h.i16(num).i16(static_cast<int>(text.size())).i32(offset + static_cast<long>(texts.size()));
        texts += text;
    }
    return h.b + texts;
}

// Runs `fn` in a child process; returns its exit status (or 128 + signal).
template <typename F> int in_child(F fn)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
