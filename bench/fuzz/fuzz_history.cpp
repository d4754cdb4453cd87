// fuzz_history.cpp: the history-file reader of tesmid and plotrin on
// arbitrary text, both ways: the strict rows of the waveform pages and the
// vector rows of the test vectors. Each read ends with one of its statuses;
// a row read holds one value of its column's width for each column it
// counts, and a vector row only value characters and padding.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jedutil/common/history.h"

namespace {

// The value characters of the first `fields` columns: their widths' sum.
size_t width_of(const HistoryHeader &h, int fields)
{
    size_t w = 0;
    for (int i = 0; i < fields; ++i)
        w += static_cast<size_t>(h.signals[static_cast<size_t>(i)].width);
    return w;
}

// Reads the header; false when it is refused (with one of its statuses).
bool header(FILE *fp, HistoryHeader &h)
{
    int st = hst_read_header(fp, h);
    if (st != 0 && st != HST_SEQUENCE.number)
        abort();
    if (st != 0)
        return false;
    st = hst_index(h);
    if (st != 0 && st != HST_NO_SIGNALS.number)
        abort();
    if (h.total_width != static_cast<int>(width_of(h, static_cast<int>(h.signals.size()))))
        abort();
    return st == 0;
}

void strict_rows(FILE *fp)
{
    HistoryHeader h;
    if (!header(fp, h))
        return;
    HistoryRow row;
    int st;
    while ((st = hst_read_row(fp, h, row)) == 1)
        if (row.values.size() != static_cast<size_t>(h.total_width))
            abort();
    if (st != 0 && st != HST_TOO_MANY.number && st != HST_TOO_FEW.number)
        abort();
}

void vector_rows(FILE *fp)
{
    HistoryHeader h;
    if (!header(fp, h))
        return;
    HistoryRow row;
    int st;
    while ((st = hst_read_vector_row(fp, h, row)) == 1) {
        if (row.fields < 0 || row.fields > h.signal_count || row.values.size() != width_of(h, row.fields))
            abort();
        for (char c : row.values)
            if (!(c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'H' || c == 'L' ||
                  c == 'X' || c == 'Z'))
                abort();
    }
    if (st != 0 && st != HST_NOT_VALUE.number)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    for (void (*read)(FILE *) : {strict_rows, vector_rows}) {
        FILE *fp = fmemopen(text.data(), text.size(), "r");
        if (!fp)
            return 0;
        read(fp);
        fclose(fp);
    }
    return 0;
}
