// fuzz_smf.cpp: morlat's conversion of an SMF file on arbitrary text. A
// conversion that succeeds leaves an NRM file that carries morlat's mark;
// one that fails leaves none; the SMF file is never written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/fuzz/fuzz_data.h"
#include "smconv/morlat.h"
#include "support/textmark.h"

namespace {

// The bytes of the file at `path`; "" when it cannot be read.
std::string contents(const std::string &path)
{
    std::string out;
    if (FILE *fp = fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, fp)) > 0;)
            out.append(buf, n);
        fclose(fp);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int slot = fuzz_product_data();
    std::string smf = fuzz_write("t.smf", data, size);
    std::string nrm = fuzz_dir() + "t.nrm";
    Morlat m;
    m.opt.forked = true;
    m.slot = slot;
    m.vector = fuzz_report_channel();
    m.input_name = smf;
    m.nrm_name = nrm;
    msg_set_status(0);
    int status = convert_smf(m);
    TextOwner owner = design_text_owner(nrm);
    if (status == 0 ? owner != TextOwner::system : owner != TextOwner::none)
        abort();
    std::string after = contents(smf);
    if (after.size() != size || (size && memcmp(after.data(), data, size) != 0))
        abort();
    remove(nrm.c_str());
    return 0;
}
