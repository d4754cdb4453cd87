// hotpaths_bench.cpp: micro-benchmarks of the library paths every program
// runs many times over: message lookup, configuration lookup, the matcher
// over the parts patterns, parts lookup, DDB save and load of a large design,
// and the two-level reduction of wide expressions.
//
// The configuration comes from VARNEX; the designs from VARNEX_BENCH_DATA, a
// directory where run.sh leaves the generated big.ddb (a full-device design)
// and wide.ddb (wide equations stopped before the reduction). A benchmark
// whose input is missing is skipped with the reason.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ddb/ddb.h"
#include "ddb/ddbfile.h"
#include "kvlc/reduce.h"
#include "support/config.h"
#include "support/msgdb.h"
#include "support/partsdb.h"
#include "support/regex.h"
#include "support/startup.h"

namespace {

namespace fs = std::filesystem;

// What the start-up left for the benchmarks.
struct BenchState {
    bool started = false;
    int status = -1;
    int vector = 0;
    int slot = -1;
    std::vector<int> msg_numbers;        // every number in the message sources
    std::vector<std::string> cfg_keys;   // every key of the configuration
    std::vector<std::string> patterns;   // every parts pattern
    std::vector<std::string> part_names; // names the patterns are meant to match
};

BenchState g_bench;

// Reads every "NUMBER TEXT" line of the message sources.
void collect_msg_numbers()
{
    fs::path dir = fs::path(VARNEX_SOURCE_DIR) / "data" / "messages";
    for (const auto &entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".txt")
            continue;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            char *end = nullptr;
            long n = std::strtol(line.c_str(), &end, 10);
            if (end != line.c_str())
                g_bench.msg_numbers.push_back(static_cast<int>(n));
        }
    }
}

// Reads the first word of every non-comment line of the configuration.
void collect_cfg_keys(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        if ((words >> key) && key[0] != '#' && key.find('\\') == std::string::npos)
            g_bench.cfg_keys.push_back(key);
    }
}

// Reads the "pattern" lines of the parts sources, and for each a name it
// matches: the pattern without its anchors, with every class and star
// replaced by one plain character.
void collect_patterns()
{
    fs::path dir = fs::path(VARNEX_SOURCE_DIR) / "data" / "parts";
    for (const auto &entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string word, pattern;
            if (!(words >> word) || word != "pattern" || !(words >> pattern))
                continue;
            g_bench.patterns.push_back(pattern);
            std::string name;
            for (size_t i = 0; i < pattern.size(); i++) {
                char c = pattern[i];
                if (c == '^' || c == '$' || c == '*' || c == '\\')
                    continue;
                if (c == '[') {
                    size_t close = pattern.find(']', i + 1);
                    name += pattern[i + 1] == '^' ? 'Q' : pattern[i + 1];
                    i = close == std::string::npos ? pattern.size() : close;
                    continue;
                }
                name += c == '.' ? 'X' : c;
            }
            g_bench.part_names.push_back(name);
        }
    }
}

// Starts up once as a tool would; the status tells the benchmarks whether
// the configuration and the databases are there.
bool start_up(benchmark::State &state)
{
    if (!g_bench.started) {
        g_bench.started = true;
        std::string cfg_path, name = "BENCH";
        g_bench.status = tool_startup(g_bench.vector, g_bench.slot, nullptr, nullptr, cfg_path, name);
        if (g_bench.status == STARTUP_OK) {
            collect_msg_numbers();
            collect_cfg_keys(cfg_path);
            collect_patterns();
        }
    }
    if (g_bench.status != STARTUP_OK)
        state.SkipWithError("start-up failed: set VARNEX to a built configuration");
    return g_bench.status == STARTUP_OK;
}

// The path of a generated design, or "" (with the benchmark skipped).
std::string bench_file(benchmark::State &state, const char *name)
{
    const char *dir = std::getenv("VARNEX_BENCH_DATA");
    fs::path p = fs::path(dir ? dir : ".") / name;
    if (!fs::exists(p)) {
        state.SkipWithError((p.string() + " missing: run bench/perf/run.sh").c_str());
        return "";
    }
    return p.string();
}

// The design root of the loaded store, or null.
DdbObject *design_root()
{
    DdbObject *root = nullptr;
    ddbForEachObj([&](DdbObjectId, DdbObject *obj) {
        if (obj->kind == DDB_NRM && root == nullptr)
            root = obj;
        return 0;
    });
    return root;
}

// Every message of the database in turn: more numbers than the cache holds,
// so most lookups read the file.
void BM_MessageLookup(benchmark::State &state)
{
    if (!start_up(state))
        return;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_msg(g_bench.msg_numbers[i]));
        i = (i + 1) % g_bench.msg_numbers.size();
    }
}
BENCHMARK(BM_MessageLookup);

// One message asked for again and again: the cached path.
void BM_MessageLookupCached(benchmark::State &state)
{
    if (!start_up(state))
        return;
    int n = g_bench.msg_numbers.front();
    for (auto _ : state)
        benchmark::DoNotOptimize(get_msg(n));
}
BENCHMARK(BM_MessageLookupCached);

// Every key of the configuration in turn, found by the reader.
void BM_ConfigLookup(benchmark::State &state)
{
    if (!start_up(state))
        return;
    size_t i = 0;
    std::string value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cfg_get1(g_bench.slot, g_bench.cfg_keys[i], value));
        i = (i + 1) % g_bench.cfg_keys.size();
    }
}
BENCHMARK(BM_ConfigLookup);

// Every key of the large generated configuration (big.cfg) in turn.
void BM_ConfigLookupLarge(benchmark::State &state)
{
    if (!start_up(state))
        return;
    std::string path = bench_file(state, "big.cfg");
    if (path.empty())
        return;
    static int slot = -1;
    static std::vector<std::string> keys;
    if (slot < 0) {
        slot = cfg_open(path);
        std::vector<std::string> saved;
        saved.swap(g_bench.cfg_keys);
        collect_cfg_keys(path);
        keys.swap(g_bench.cfg_keys);
        g_bench.cfg_keys.swap(saved);
    }
    if (slot < 0 || keys.empty()) {
        state.SkipWithError("big.cfg does not open");
        return;
    }
    size_t i = 0;
    std::string value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cfg_get1(slot, keys[i], value));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_ConfigLookupLarge);

// A key that is not there: the whole file is read.
void BM_ConfigLookupMissing(benchmark::State &state)
{
    if (!start_up(state))
        return;
    std::string value;
    for (auto _ : state)
        benchmark::DoNotOptimize(cfg_get1(g_bench.slot, "NOSUCHKEY", value));
}
BENCHMARK(BM_ConfigLookupMissing);

// Every parts pattern compiled and matched against every name.
void BM_RegexPartsPatterns(benchmark::State &state)
{
    if (!start_up(state))
        return;
    std::vector<RegexProgram> programs(g_bench.patterns.size());
    std::vector<int> anchors(g_bench.patterns.size());
    for (size_t p = 0; p < programs.size(); p++)
        rx_compile(g_bench.patterns[p].c_str(), programs[p], anchors[p]);
    for (auto _ : state)
        for (size_t p = 0; p < programs.size(); p++)
            for (const std::string &name : g_bench.part_names)
                benchmark::DoNotOptimize(rx_match(name.c_str(), programs[p], anchors[p]));
    state.SetItemsProcessed(state.iterations() * programs.size() * g_bench.part_names.size());
}
BENCHMARK(BM_RegexPartsPatterns);

// Compiling the parts patterns.
void BM_RegexCompile(benchmark::State &state)
{
    if (!start_up(state))
        return;
    RegexProgram program;
    int anchor = 0;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rx_compile(g_bench.patterns[i].c_str(), program, anchor));
        i = (i + 1) % g_bench.patterns.size();
    }
}
BENCHMARK(BM_RegexCompile);

// Parts lookup by name, alternating names so that no lookup is the last
// one (which the module answers without reading).
void BM_PartsLookup(benchmark::State &state)
{
    if (!start_up(state))
        return;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mpf_load_part(g_bench.part_names[i]));
        i = (i + 1) % g_bench.part_names.size();
    }
}
BENCHMARK(BM_PartsLookup);

// A name that no pattern matches: every record is tried.
void BM_PartsLookupMissing(benchmark::State &state)
{
    if (!start_up(state))
        return;
    bool flip = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mpf_load_part(flip ? "NOSUCHPART1" : "NOSUCHPART2"));
        flip = !flip;
    }
}
BENCHMARK(BM_PartsLookupMissing);

// Loading the full-device design into an empty store.
void BM_DdbLoad(benchmark::State &state)
{
    std::string path = bench_file(state, "big.ddb");
    if (path.empty())
        return;
    for (auto _ : state) {
        ddbResetStore();
        if (ddbLoad(path.c_str()) != 0) {
            state.SkipWithError("big.ddb does not load");
            break;
        }
    }
    state.counters["objects"] = static_cast<double>(ddbObjCount());
    ddbResetStore();
}
BENCHMARK(BM_DdbLoad)->Unit(benchmark::kMillisecond);

// Saving the full-device design (through the temporary file and rename).
void BM_DdbSave(benchmark::State &state)
{
    std::string path = bench_file(state, "big.ddb");
    if (path.empty())
        return;
    ddbResetStore();
    if (ddbLoad(path.c_str()) != 0) {
        state.SkipWithError("big.ddb does not load");
        return;
    }
    std::string out = (fs::temp_directory_path() / "varnex_bench_save.ddb").string();
    for (auto _ : state)
        if (ddbUnload(out.c_str(), 1) < 0) {
            state.SkipWithError("cannot write the design");
            break;
        }
    fs::remove(out);
    ddbResetStore();
}
BENCHMARK(BM_DdbSave)->Unit(benchmark::kMillisecond);

// The two-level reduction of one design; the store is reloaded outside the
// timing before each run, since the reduction rewrites it.
void reduce_design(benchmark::State &state, const char *file)
{
    if (!start_up(state))
        return;
    std::string path = bench_file(state, file);
    if (path.empty())
        return;
    for (auto _ : state) {
        state.PauseTiming();
        ddbResetStore();
        DdbObject *root = ddbLoad(path.c_str()) == 0 ? design_root() : nullptr;
        state.ResumeTiming();
        if (root == nullptr) {
            state.SkipWithError("no design root");
            break;
        }
        benchmark::DoNotOptimize(reduce_two_level(root, {}, "BRISEL"));
    }
    ddbResetStore();
}

void BM_ReduceWide(benchmark::State &state)
{
    reduce_design(state, "wide.ddb");
}
BENCHMARK(BM_ReduceWide)->Unit(benchmark::kMicrosecond);

void BM_ReduceFullDevice(benchmark::State &state)
{
    reduce_design(state, "big_unreduced.ddb");
}
BENCHMARK(BM_ReduceFullDevice)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
