// assembler_bench.cpp: the JEDEC assembler's own steps on the largest
// shipped fuse map (the GAL22V10, 5892 fuses): reading the defaults file,
// and writing the JEDEC text of a full fuse array with both checksums.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "fitter/assembler.h"
#include "support/msgdb.h"

namespace {

std::string share_file(const char *name)
{
    const char *dir = std::getenv("VARNEX_SHARE");
    return std::string(dir ? dir : VARNEX_SHARE_DIR) + "/" + name;
}

void BM_ReadDefaults(benchmark::State &st)
{
    for (auto _ : st) {
        AsmState as;
        as.vector = as.error_vector = 0;
        int status;
        benchmark::DoNotOptimize(read_jedec_defaults(as, share_file("g22v10.jaf"), status));
    }
}
BENCHMARK(BM_ReadDefaults);

void BM_JedecText(benchmark::State &st)
{
    AsmState as;
    as.vector = as.error_vector = 0;
    asm_fill_options(as);
    int status;
    read_jedec_defaults(as, share_file("g22v10.jaf"), status);
    for (long f = 0; f < as.qf; f += 3)
        fuse_set(as, f, 1, "bench");
    for (auto _ : st) {
        asm_write_header(as, "A full design\n", {}, "GAL22V10", false);
        asm_write_fuse_field(as, 24);
        benchmark::DoNotOptimize(as.jed.text.data());
    }
}
BENCHMARK(BM_JedecText);

} // namespace

int main(int argc, char **argv)
{
    open_msgdb(share_file("varnex.msg"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
