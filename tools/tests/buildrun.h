// buildrun.h: test helpers that run a builder on files in a scratch folder
// (test kit) and read its binary output back byte by byte, independently of
// the builder's own writer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/kit/testkit.h"

namespace fs = std::filesystem;

// Runs the builder `tool` with `args` in the folder `dir`; standard output
// and standard error come back apart.
inline RunResult run_builder(const std::string &tool, const std::vector<std::string> &args,
                             const ScratchDir &dir)
{
    return run_program(builder_path(tool), args, {.dir = dir.path, .split_err = true});
}

// Little-endian reading of a file image; a read past the end sets `bad`.
struct ByteReader {
    std::string data;
    size_t pos = 0;
    bool bad = false;
    explicit ByteReader(std::string d) : data(std::move(d)) {}
    bool at_end() const { return pos >= data.size(); }
    unsigned u8()
    {
        if (pos + 1 > data.size()) {
            bad = true;
            return 0;
        }
        return (unsigned char)data[pos++];
    }
    int i16()
    {
        unsigned lo = u8(), hi = u8();
        return int16_t(uint16_t(lo | (hi << 8)));
    }
    unsigned u16()
    {
        unsigned lo = u8(), hi = u8();
        return lo | (hi << 8);
    }
    long i32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= uint32_t(u8()) << (8 * i);
        return int32_t(v);
    }
    std::string bytes(size_t n)
    {
        if (pos + n > data.size()) {
            bad = true;
            pos = data.size();
            return "";
        }
        std::string s = data.substr(pos, n);
        pos += n;
        return s;
    }
    std::string text16() { return bytes(u16()); }
};
