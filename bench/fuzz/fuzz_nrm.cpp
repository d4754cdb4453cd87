// fuzz_nrm.cpp: quelm's NRM parser on arbitrary text. A parse ends with
// its verdict (a fatal report, such as too many errors, as the exception
// the reporter's hook throws) and leaves the design database whole.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/fuzz/fuzz_data.h"
#include "ddb/ddb.h"
#include "ddb/reporter.h"
#include "nrmparse/nrmtoddb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const SteeringVector channel = [] {
        fuzz_product_data();
        pl_set_fatal_hook(pl_fatal_throw);
        return fuzz_report_channel();
    }();
    std::string text(reinterpret_cast<const char *>(data), size);
    FILE *fp = fmemopen(text.data(), text.size(), "r");
    if (!fp)
        return 0;
    ddbResetStore();
    pl_reset_reporter(channel, 1);
    DdbObject *root = nullptr;
    bool multilevel = false, macros = false;
    try {
        nrmtoddb(fp, channel, root, multilevel, nullptr, nullptr, macros);
    } catch (const PlFatal &) {
    }
    fclose(fp);
    if (ddbCheckLinks() != 0)
        abort();
    ddbResetStore();
    return 0;
}
