// fuzz_floran.cpp: the flow driver's command line. Input: the words after
// the action word, separated by NULs; the first byte picks the action.
#include <string>
#include <vector>
#include "flow/flowdrv.h"
#include "support/msgchan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char *const actions[] = {"COMPILE", "CONVERT", "DISASSEMBLE", "TRANSLATE", "x"};
    std::string in(reinterpret_cast<const char *>(data + 1), size - 1);
    std::vector<std::string> words{"floran"};
    size_t start = 0;
    while (start <= in.size() && words.size() < 40) {
        size_t nul = in.find('\0', start);
        if (nul == std::string::npos)
            nul = in.size();
        words.push_back(in.substr(start, nul - start));
        start = nul + 1;
    }
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    FloranRequest req;
    req.action = floran_action(actions[data[0] % 5]);
    FlowArgVector vec;
    if (floran_options(argv.data(), req, CH_SCREEN) == 0)
        floran_vector(req, vec, CH_SCREEN);
    return 0;
}
