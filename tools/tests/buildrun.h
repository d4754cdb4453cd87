// buildrun.h: test helpers that run a builder on files in a scratch folder
// and read its binary output back byte by byte, independently of the
// builder's own writer.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// A fresh scratch folder, removed with everything in it at the end.
struct ScratchDir {
    fs::path path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/varnex_builder_XXXXXX";
        const char *p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path write(const std::string &name, const std::string &text) const
    {
        fs::path f = path / name;
        fs::create_directories(f.parent_path());
        std::ofstream(f, std::ios::binary) << text;
        return f;
    }
};

struct RunResult {
    int status = -1;
    std::string err; // what the builder printed on standard error
    std::string out;
};

inline std::string slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Run BUILDER_DIR/<tool> with the arguments (each single-quoted for the shell).
inline RunResult run_builder(const std::string &tool, const std::vector<std::string> &args,
                             const ScratchDir &dir)
{
    std::string cmd = "'" + std::string(BUILDER_DIR) + "/" + tool + "'";
    for (const auto &a : args)
        cmd += " '" + a + "'";
    fs::path err = dir.path / "stderr.txt", out = dir.path / "stdout.txt";
    cmd += " >'" + out.string() + "' 2>'" + err.string() + "'";
    RunResult r;
    int rc = std::system(cmd.c_str());
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.err = slurp(err);
    r.out = slurp(out);
    return r;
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

// A test-case name for gtest: the case's words joined, letters and digits only.
inline std::string case_name(const char *words)
{
    std::string n;
    bool up = true;
    for (const char *c = words; *c; c++) {
        if (std::isalnum((unsigned char)*c)) {
            n += up ? char(std::toupper((unsigned char)*c)) : *c;
            up = false;
        } else {
            up = true;
        }
    }
    return n;
}
