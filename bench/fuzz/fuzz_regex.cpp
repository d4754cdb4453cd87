// fuzz_regex.cpp: the pattern compiler and matcher. Input: a pattern, a
// NUL, and the text to match.
#include <cstring>
#include <string>
#include "support/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t nul = in.find('\0');
    std::string pattern = in.substr(0, nul);
    std::string text = nul == std::string::npos ? "" : in.substr(nul + 1);
    text = text.substr(0, strlen(text.c_str()));
    if (text.size() > 64)
        text.resize(64);
    RegexProgram prog;
    int anchor = 0;
    if (rx_compile(pattern.c_str(), prog, anchor) == nullptr) {
        int n = rx_match(text.c_str(), prog, anchor);
        if (n > static_cast<int>(text.size()))
            abort();
    }
    return 0;
}
