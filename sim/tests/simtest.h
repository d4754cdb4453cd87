// simtest.h: helpers of the simulator tests: a fresh Sim reading a text, and
// runs of the real dovrin program in a scratch directory (test kit), each
// both ways, on the plain paths and on the fast ones, with their results
// compared.
#pragma once
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "sim/sim.h"
#include "tests/kit/testkit.h"

// `text` with every `from` replaced by `to`.
inline std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A Sim whose lexer reads `text` from memory.
struct TextSim {
    Sim sim;
    std::string text;
    FILE *fp = nullptr;
    explicit TextSim(const std::string &t) : text(t)
    {
        sim_init(sim);
        fp = fmemopen(text.data(), text.size(), "r");
        lex_reset(sim, fp, false);
    }
    ~TextSim()
    {
        if (fp)
            std::fclose(fp);
    }
};

// Every file under `top`, by its path from there, with what it is: "d" for
// a folder, "l" and its target for a symbolic link, "f" and its bytes for a
// file, `top`'s own path written as "@DIR@".
inline std::map<std::string, std::string> files_under(const std::string &top)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(top)) {
        std::string name = e.path().lexically_relative(top).string();
        if (e.is_symlink())
            files[name] = "l" + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            files[name] = "d";
        else if (e.is_regular_file())
            files[name] = "f" + replaced(slurp(e.path().string()), top, "@DIR@");
    }
    return files;
}

// Makes the files of `files` (as files_under gives them) under `top`.
inline void make_files(const ScratchDir &top, const std::map<std::string, std::string> &files)
{
    for (const auto &[name, what] : files)
        if (what[0] == 'd')
            top.mkdir(name);
        else if (what[0] == 'l')
            std::filesystem::create_symlink(what.substr(1), top.file(name));
        else
            top.write(name, replaced(what.substr(1), "@DIR@", top.path));
}

// Runs dovrin with `args` in `dir` both ways: first on the plain paths
// (VARNEX_SIM_PLAIN=1, every fast path off) in a copy of `dir` (its files
// naming the copy where they named `dir`), then as it
// is in `dir`. The two must end alike, byte for byte: the status, the
// output and every file they leave, the history above all (a test failure
// otherwise). Gives the second run.
inline RunResult run_dovrin_both_ways(const ScratchDir &dir, const std::vector<std::string> &args,
                                      RunOptions options)
{
    ScratchDir copy("varnex-plain");
    make_files(copy, files_under(dir.path));
    RunOptions plain = options;
    plain.dir = copy.path;
    for (auto &change : plain.env)
        if (change.second)
            change.second = replaced(*change.second, dir.path, copy.path);
    plain.env.emplace_back("VARNEX_SIM_PLAIN", "1");
    std::vector<std::string> plain_args;
    for (const std::string &a : args)
        plain_args.push_back(replaced(a, dir.path, copy.path));
    RunResult p = run_program(program_path("dovrin"), plain_args, plain);
    options.env.emplace_back("VARNEX_SIM_PLAIN", std::nullopt);
    RunResult r = run_program(program_path("dovrin"), args, options);
    EXPECT_EQ(p.status, r.status) << "the plain paths and the fast ones end differently";
    EXPECT_EQ(replaced(p.out, copy.path, "@DIR@"), replaced(r.out, dir.path, "@DIR@"))
        << "the plain paths and the fast ones print differently";
    EXPECT_EQ(files_under(copy.path), files_under(dir.path))
        << "the plain paths and the fast ones leave different files";
    return r;
}

// Runs dovrin with the words of `args` in `dir`, standard input from
// `input`, with the built configuration or with VARNEX set to `varnex`
// (removed when null); both ways (run_dovrin_both_ways).
inline RunResult run_dovrin(const ScratchDir &dir, const std::string &args, const std::string &input = "")
{
    return run_dovrin_both_ways(dir, words(args), {.dir = dir.path, .input = input, .timeout = 20});
}

inline RunResult run_dovrin(const ScratchDir &dir, const std::string &args, const std::string &input,
                            const char *varnex)
{
    return run_dovrin_both_ways(dir, words(args),
                                {.dir = dir.path,
                                 .input = input,
                                 .env = varnex_env(varnex ? std::optional<std::string>(varnex) : std::nullopt),
                                 .timeout = 20});
}

// Runs `program` as t.sim with `options`; gives the result.
inline RunResult run_sim_program(const ScratchDir &dir, const std::string &program,
                                 const std::string &options = "-f")
{
    dir.write("t.sim", program);
    return run_dovrin(dir, options + " t");
}

// The lines of `text` that follow the "Simulating file" line, up to the total line.
inline std::string program_output(const std::string &text)
{
    std::string out;
    std::istringstream in(text);
    std::string line;
    bool on = false;
    while (std::getline(in, line)) {
        if (line.starts_with("INFO SIM: Simulating file:")) {
            on = true;
            continue;
        }
        if (line.starts_with("INFO SIM: Total Vectors"))
            break;
        if (on)
            out += line + "\n";
    }
    return out;
}
