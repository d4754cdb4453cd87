// fuzz_flow.cpp: the flow engine on arbitrary scripts and argument
// vectors. Input: vector entries, a NUL line, then script tokens, one per
// line. Programs ("prog" is one) are only looked up: trace level 2 never
// starts one. The deleting built-ins are replaced by ones that delete
// nothing.
#include <cstring>
#include "bench/fuzz/fuzz_common.h"
#include "flow/builtins.h"
#include "flow/flow.h"

namespace {

int no_remove(FlowCall &call, std::string &err_arg)
{
    for (int i = 0; i < flow_arg_count(call); ++i)
        (void)flow_arg(call, i).size();
    return 0;
}

std::vector<FlowBuiltinEntry> safe_table()
{
    std::vector<FlowBuiltinEntry> table;
    for (const FlowBuiltinEntry *b = flow_builtin_table;; ++b) {
        table.push_back(*b);
        if (!b->name)
            break;
        if (!strcmp(b->name, "remove") || !strcmp(b->name, "exist_remove"))
            table.back().func = no_remove;
    }
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::vector<FlowBuiltinEntry> table = safe_table();
    static const std::string cfg = fuzz_write("flow.cfg", "KELDPATH " + fuzz_dir() + "\n");
    // A program for program statements to find (never started).
    static const std::string prog = fuzz_write("prog", "");
    std::string in(reinterpret_cast<const char *>(data), size);
    FlowArgVector vec;
    std::vector<std::string> script;
    bool in_script = false;
    size_t start = 0;
    while (start <= in.size()) {
        size_t nl = in.find('\n', start);
        if (nl == std::string::npos)
            nl = in.size();
        std::string line = in.substr(start, nl - start);
        start = nl + 1;
        if (!in_script && line == std::string(1, '\0')) {
            in_script = true;
            continue;
        }
        if (in_script)
            script.push_back(line);
        else if (line == "~")
            vec.push_back(std::nullopt);
        else if (vec.size() < 20)
            vec.push_back(line);
    }
    int argc = size ? data[0] % 20 : 0;
    std::string err;
    run_flow_script(script, cfg, 2, vec, argc, table.data(), err);
    return 0;
}
