// fuzz_common.h: what the harnesses share: a private scratch directory per
// process (removed when the process ends by itself), and writing fuzz input
// into a file there.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

// The scratch directory of this process, made on first use (ends in "/").
inline const std::string &fuzz_dir()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/varnex-fuzz-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        static std::string made = tmpl;
        atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return made + "/";
    }();
    return dir;
}

// Writes `size` bytes to `name` in the scratch directory; returns its path.
inline std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_dir() + name;
    FILE *fp = fopen(path.c_str(), "wb");
    if (!fp)
        abort();
    if (size && fwrite(data, 1, size, fp) != size)
        abort();
    fclose(fp);
    return path;
}

inline std::string fuzz_write(const std::string &name, const std::string &text)
{
    return fuzz_write(name, reinterpret_cast<const uint8_t *>(text.data()), text.size());
}
