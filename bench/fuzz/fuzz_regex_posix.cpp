// fuzz_regex_posix.cpp: the matcher against POSIX basic regular
// expressions on their common subset. Each input byte picks one token of
// a small pattern alphabet (from the second byte up to a 0xFF byte, after which the bytes pick
// the text's letters); whether a match exists must agree with regexec.
// Groups under a star, intervals and bracket names differ by design and
// are not generated.
#include <regex.h>
#include <cstdlib>
#include <string>
#include "support/regex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const tokens[] = {"a",    "b",     "c",   ".",   "*",   "[ab]",
                                         "[^a]", "[a-c]", "\\(", "\\)", "\\1", "x"};
    // "^" and "$" are anchors only at the ends here (POSIX also takes them
    // as anchors inside groups): the first byte says which ends have one.
    if (size == 0)
        return 0;
    std::string pattern, text;
    size_t i = 1;
    for (; i < size && data[i] != 0xFF; ++i)
        pattern += tokens[data[i] % (sizeof tokens / sizeof tokens[0])];
    for (++i; i < size && text.size() < 40; ++i)
        text += static_cast<char>('a' + data[i] % 3);
    if (pattern.empty() || pattern.find("\\)*") != std::string::npos)
        return 0;
    if (data[0] & 1)
        pattern.insert(0, "^");
    if (data[0] & 2)
        pattern += "$";
    RegexProgram prog;
    int anchor = 0;
    if (rx_compile(pattern.c_str(), prog, anchor))
        return 0;
    int ours = rx_match(text.c_str(), prog, anchor);
    if (ours == RX_TOO_COSTLY)
        return 0;
    regex_t re;
    if (regcomp(&re, pattern.c_str(), 0) != 0)
        return 0;
    int theirs = regexec(&re, text.c_str(), 0, nullptr, 0);
    regfree(&re);
    if ((ours >= 0) != (theirs == 0)) {
        fprintf(stderr, "pattern '%s' text '%s': ours %d, regexec %d\n", pattern.c_str(), text.c_str(), ours,
                theirs);
        abort();
    }
    return 0;
}
