// fuzz_simprog.cpp: the simulator's reader of simulation programs (its
// lexer and its statement compiler) on arbitrary text, as a program file and
// as a library of definitions. Top-level
// statements are compiled, as dovrin compiles them, but not run: a program
// may rightly run for ever. Each statement compiles or is refused with a
// negative status, which is reported as dovrin reports it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/fuzz/fuzz_data.h"
#include "sim/sim.h"

namespace {

// A "load" statement reads the file it names when it is compiled: a
// device or a system file could be read for ever. The scratch directory
// holds no program files, so a relative name finds none.
bool names_a_system_file(const std::string &text)
{
    for (const char *dir : {"/dev", "/proc", "/sys"})
        if (text.find(dir) != std::string::npos)
            return true;
    return false;
}

// Compiles every statement of the program, as dovrin's statement loop
// does, stopping at the first that is refused.
void compile_program(Sim &sim)
{
    for (;;) {
        machine_reset(sim);
        int rc = compile_statement(sim);
        if (rc == TK_EOF)
            return;
        if (rc > 0)
            abort();
        if (rc < 0) {
            sim_report(sim, rc, near_line(sim.lex.line));
            return;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        fuzz_product_data();
        // Reports go to the screen channel: standard output.
        return freopen("/dev/null", "w", stdout) != nullptr;
    }();
    if (!quiet)
        abort();
    std::string text(reinterpret_cast<const char *>(data), size);
    if (names_a_system_file(text))
        return 0;
    for (bool library : {false, true}) {
        Sim sim;
        if (sim_init(sim) != 0)
            abort();
        sim.prog.have_msgdb = true;
        FILE *fp = fmemopen(text.data(), text.size(), "r");
        if (!fp)
            return 0;
        lex_reset(sim, fp, false);
        if (library) {
            if (compile_definitions(sim) > 0)
                abort();
        } else {
            compile_program(sim);
        }
        fclose(fp);
    }
    return 0;
}
