// fuzz_ddbfile.cpp: the DDB text file reader on arbitrary text. A load
// ends with a status; a design that loads writes out, and that text loads
// back and writes out the same lines.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>
#include "ddb/ddb.h"
#include "ddb/ddbfile.h"

namespace {

// The store written as text; empty on a write failure.
std::string write_store()
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (!f)
        abort();
    int rc = ddbWriteFile(f);
    fclose(f);
    std::string out = rc == 0 ? std::string(buf, len) : std::string();
    free(buf);
    return out;
}

// The lines of a written store in sorted order: objects are written in the
// order of the store's index, which a load need not reproduce.
std::vector<std::string> sorted_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

int parse_text(const std::string &text)
{
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
    if (!f)
        return -1;
    int rc = ddbParseFile(f);
    fclose(f);
    return rc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    ddbResetStore();
    std::string in(reinterpret_cast<const char *>(data), size);
    if (parse_text(in) == 0) {
        if (ddbStatus() != 0)
            abort();
        ddbCheckLinks();
        std::string first = write_store();
        ddbResetStore();
        if (parse_text(first) != 0)
            abort();
        std::string second = write_store();
        if (sorted_lines(second) != sorted_lines(first)) {
            fprintf(stderr, "first:\n%s\nsecond:\n%s\n", first.c_str(), second.c_str());
            abort();
        }
    }
    ddbResetStore();
    return 0;
}
