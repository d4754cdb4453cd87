// fixtures.h: helpers of the support tests: little-endian byte writers for
// fixture files made independently of the data builders, and a function run
// in a child process. Scratch directories and file reads come from the test
// kit.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/kit/testkit.h"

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
