// fuzz_jedec.cpp: the JEDEC module's readers on arbitrary files: the lines
// and fields harnol lists, and tesmid's rewrite. A file that opens gives
// its fuses in address order; its rewrite (with test vectors when it names
// its pins) opens again, with both checksums right and the same fuses.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/fuzz/fuzz_common.h"
#include "jedutil/common/jedec.h"

namespace {

constexpr int kRun = 4096; // fuses a read delivers at most

// The listing tools' view: lines and fields lie inside the text.
void read_as_listing(const std::string &bytes)
{
    JedecLines lines = jed_lines(bytes);
    if (lines.lines.size() != lines.ends.size())
        abort();
    size_t last = 0;
    for (size_t end : lines.ends) {
        if (end < last || end > bytes.size())
            abort();
        last = end;
    }
    for (const JedecField &f : jed_fields_after_header(bytes))
        if (f.begin > f.end || f.end > bytes.size())
            abort();
}

// Every fuse of the open file, from address 0; false when the read is
// refused (with a negative code).
bool read_fuses(JedecObject *j, std::string &fuses, bool copy)
{
    std::string run;
    int32_t start;
    int n;
    while ((n = jed_read_fuses(j, run, kRun, start)) > 0) {
        if (start != static_cast<int32_t>(fuses.size()))
            abort();
        fuses += run;
        if (copy && jed_write_fuses(j, run.data(), n, start) != 0)
            abort();
    }
    return n == 0;
}

// Test vectors of unknown levels over the file's pins, when it has fuses
// and names its pins.
bool write_vectors(JedecObject *j, const std::string &fuses)
{
    int pins = j->qp;
    if (fuses.empty() || pins <= 0 || pins > 256)
        return true;
    if (jed_set_vectors(j, 2, pins) != 0)
        return false;
    for (int v = 1; v <= 2; ++v)
        if (jed_write_vector(j, v, std::string(static_cast<size_t>(pins), 'X')) != 0)
            abort();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);
    read_as_listing(bytes);
    std::string base = fuzz_write("d.jed", data, size);
    base.resize(base.size() - 4);
    int st = 0;
    JedecHandle j = jed_open(base, st);
    if (!j)
        return 0;
    std::string fuses;
    bool rewrite = read_fuses(j.get(), fuses, true) && jed_check_sums(j.get()) == 0 && write_vectors(j.get(), fuses);
    if (!rewrite || jed_close(j, true) != 0) {
        if (j)
            jed_close(j, false);
        return 0;
    }
    JedecHandle again = jed_open(base, st);
    std::string fuses_again;
    if (!again || !read_fuses(again.get(), fuses_again, false) || jed_check_sums(again.get()) != 0 ||
        fuses_again != fuses)
        abort();
    jed_close(again, false);
    return 0;
}
