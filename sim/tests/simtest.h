// simtest.h: helpers of the simulator tests: a fresh Sim reading a text, and
// runs of the real dovrin program in a scratch directory (test kit).
#pragma once
#include <cstdio>
#include <sstream>
#include <string>

#include "sim/sim.h"
#include "tests/kit/testkit.h"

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

// Runs dovrin with the words of `args` in `dir`, standard input from
// `input`, with the built configuration or with VARNEX set to `varnex`
// (removed when null).
inline RunResult run_dovrin(const ScratchDir &dir, const std::string &args, const std::string &input = "")
{
    return run_program(program_path("dovrin"), words(args), {.dir = dir.path, .input = input, .timeout = 20});
}

inline RunResult run_dovrin(const ScratchDir &dir, const std::string &args, const std::string &input,
                            const char *varnex)
{
    return run_program(program_path("dovrin"), words(args),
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
