// viewtest.h: what the viewer's tests share: a scratch directory, runs of
// the built trazel headless with a key script, PNG pictures read back, and
// the history file of the shipped shifter example made by the built
// compiler and simulator.
#pragma once
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kit/testkit.h"

namespace viewtest {

namespace fs = std::filesystem;

// A scratch directory whose path ends in "/".
struct TempDir {
    ScratchDir dir{"trazel"};
    std::string path = dir.path + "/";
};

inline std::string read_all(const std::string &path)
{
    return slurp_or_empty(path);
}

inline void write_all(const std::string &path, const std::string &text)
{
    write_bytes(path, text);
}

// Runs `program` in `cwd` with the extra environment `env` ("NAME=value";
// an empty value removes the variable); the standard error kept apart.
inline RunResult run_in(const std::string &program, const std::vector<std::string> &args,
                        const std::string &cwd, const std::vector<std::string> &env = {})
{
    RunOptions o;
    o.dir = cwd;
    o.split_err = true;
    o.timeout = 60;
    for (const std::string &kv : env) {
        size_t eq = kv.find('=');
        std::string name = kv.substr(0, eq), value = kv.substr(eq + 1);
        if (value.empty())
            o.env.push_back({name, std::nullopt});
        else
            o.env.push_back({name, value});
    }
    return run_program(program, args, o);
}

// Runs trazel headless on `args` with the key script `script` in `dir`.
inline RunResult run_trazel(const std::string &dir, const std::vector<std::string> &args,
                            const std::string &script, std::vector<std::string> env = {})
{
    write_all(dir + "keys.txt", script);
    env.push_back("VARNEX_GFX_SCRIPT=" + dir + "keys.txt");
    env.push_back("VARNEX_GFX_LOG=" + dir + "gfx.log");
    return run_in(program_path("trazel"), args, dir, env);
}

// A picture: 640 by 350 pixel values 0..15.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    int at(int x, int y) const { return px[size_t(y) * width + x]; }
};

// Reads a palette PNG into its pixel values.
inline bool read_png(const std::string &path, Picture &pic)
{
    FILE *fp = std::fopen(path.c_str(), "rb");
    if (!fp)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(fp);
        return false;
    }
    png_init_io(png, fp);
    png_read_info(png, info);
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE)
        png_error(png, "not a palette picture");
    png_set_packing(png);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    pic.px.assign(size_t(pic.width) * pic.height, 0);
    for (int y = 0; y < pic.height; ++y)
        png_read_row(png, pic.px.data() + size_t(y) * pic.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(fp);
    return true;
}

// Pixels that differ, outside the rectangles of `skip` (x0, y0, x1, y1).
inline long differing(const Picture &a, const Picture &b, const std::vector<std::vector<int>> &skip = {})
{
    if (a.width != b.width || a.height != b.height)
        return -1;
    long n = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            bool skipped = false;
            for (const auto &r : skip)
                skipped = skipped || (x >= r[0] && y >= r[1] && x <= r[2] && y <= r[3]);
            if (!skipped && a.at(x, y) != b.at(x, y))
                ++n;
        }
    }
    return n;
}

// The golden pictures and their tolerance: a file of "name pixels" lines,
// the number of pixels a picture may differ by (0 when not listed).
inline long tolerance(const std::string &name)
{
    std::ifstream in(std::string(TESTDATA_DIR) + "/golden/tolerance.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string n;
        long pixels = 0;
        if (ls >> n >> pixels && n == name)
            return pixels;
    }
    return 0;
}

// Compares a picture with its golden copy; VARNEX_UPDATE_GOLDEN=1 writes
// the golden copy instead.
inline void expect_golden(const std::string &png, const std::string &name)
{
    std::string golden = std::string(TESTDATA_DIR) + "/golden/" + name;
    if (const char *u = std::getenv("VARNEX_UPDATE_GOLDEN"); u && std::string(u) == "1")
        fs::copy_file(png, golden, fs::copy_options::overwrite_existing);
    Picture got, want;
    ASSERT_TRUE(read_png(png, got)) << png;
    ASSERT_TRUE(read_png(golden, want)) << golden;
    long diff = differing(got, want);
    EXPECT_GE(diff, 0) << name;
    EXPECT_LE(diff, tolerance(name)) << name << ": " << diff << " pixels differ";
}

// The history file of the shipped example shifter, compiled without its
// device and simulated with the model library, in `dir`.
inline std::string make_shifter(const std::string &dir)
{
    std::ifstream in(source_path("examples/shifter.kvl"));
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.starts_with("CHIP "))
            line = line.substr(0, line.find(' ', 5));
        text += line + "\n";
    }
    write_all(dir + "shifter.kvl", text);
    RunResult b = run_in(program_path("brisel"), {"-s", "-i", "shifter.kvl"}, dir);
    EXPECT_EQ(b.status, 0) << b.err;
    RunResult d = run_in(program_path("dovrin"), {"-L", "simprim.lib", "shifter.sim"}, dir);
    EXPECT_EQ(d.status, 0) << d.err;
    return dir + "shifter.hst";
}

} // namespace viewtest
