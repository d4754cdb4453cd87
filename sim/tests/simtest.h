// simtest.h: helpers of the simulator tests: a fresh Sim reading a text, and
// runs of the real dovrin program in a scratch directory.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim/sim.h"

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

inline std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A scratch directory, removed at the end.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/simtest.XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

struct RunResult {
    int status = -1;
    std::string out; // standard output and standard error
};

// Runs dovrin with `args` in `dir`, standard input from `input`.
inline RunResult run_dovrin(const ScratchDir &dir, const std::string &args, const std::string &input = "",
                            const char *varnex = VARNEX_CFG)
{
    write_text(dir.file(".stdin"), input);
    std::string env = varnex ? std::string("VARNEX='") + varnex + "' " : std::string("env -u VARNEX ");
    std::string cmd = "cd '" + dir.path + "' && " + env + "timeout 20 '" VARNEX_BIN_DIR "/dovrin' " + args +
                      " < .stdin > .stdout 2>&1";
    RunResult r;
    int st = std::system(cmd.c_str());
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = read_text(dir.file(".stdout"));
    return r;
}

// Runs `program` as t.sim with -F; returns the screen output.
inline RunResult run_program(const ScratchDir &dir, const std::string &program,
                             const std::string &options = "-f")
{
    write_text(dir.file("t.sim"), program);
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
        if (line.rfind("INFO SIM: Simulating file:", 0) == 0) {
            on = true;
            continue;
        }
        if (line.rfind("INFO SIM: Total Vectors", 0) == 0)
            break;
        if (on)
            out += line + "\n";
    }
    return out;
}
