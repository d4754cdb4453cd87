// fuzz_partsdb.cpp: the parts database reader on arbitrary master and
// fitter files. Input: one byte giving the name's length, the name, two
// bytes giving the master file's length, the master file, the fitter file.
#include "bench/fuzz/fuzz_common.h"
#include "support/config.h"
#include "support/partsdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    size_t name_len = data[0] % 16;
    if (1 + name_len + 2 > size)
        return 0;
    std::string name(reinterpret_cast<const char *>(data + 1), name_len);
    const uint8_t *p = data + 1 + name_len;
    size_t rest = size - 1 - name_len - 2;
    size_t mpf_len = static_cast<size_t>(p[0] | (p[1] << 8));
    if (mpf_len > rest)
        mpf_len = rest;
    p += 2;
    fuzz_write("p.mpf", p, mpf_len);
    fuzz_write("p.fxt", p + mpf_len, rest - mpf_len);
    std::string cfg = fuzz_write("parts.cfg", "MPFFILE " + fuzz_dir() + "p\n");
    int slot = cfg_open(cfg);
    if (slot < 0)
        abort();
    if (mpf_init(slot)) {
        mpf_load_part(name);
        mpf_part_code(name);
        // Each lookup replaces the info, so its texts are copied first.
        if (const FxtInfo *info = mpf_fxt_info(name)) {
            std::vector<std::string> texts = info->texts;
            for (const std::string &t : texts)
                mpf_fxt_info(t);
        }
        for (const char *t : {mpf_part_name(name), mpf_chip_name(name), mpf_conv_flags(name)})
            if (t)
                (void)strlen(t);
        std::vector<std::string> parts;
        mpf_list_parts(parts);
        dev_file_status_text();
    }
    cfg_close(slot);
    return 0;
}
