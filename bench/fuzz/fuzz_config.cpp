// fuzz_config.cpp: the configuration file reader on arbitrary files. Every
// lookup and load must end with a status; an image that loads must write
// back and load again to the same image.
#include <cstring>
#include "bench/fuzz/fuzz_common.h"
#include "support/config.h"

namespace {

// True only when both images hold the same number of lines, with equal keys and values at each
// position, so reordering or splitting a line counts as a difference.
bool same_image(const std::vector<ConfigLine> &a, const std::vector<ConfigLine> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].values != b[i].values)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write("varnex.cfg", data, size);
    int slot = cfg_open(path);
    if (slot < 0)
        abort();
    cfg_get(slot, "KELDPATH");
    cfg_get(slot, "A");
    std::string one;
    cfg_get1(slot, "MPFFILE", one);
    // Only an image that loads with status 0 is changed, written and reloaded.
    if (cfg_load(slot) == 0) {
        std::vector<ConfigLine> first = cfg_state().slots[slot].image;
        // The values hold a space, quotes, an empty string and a backslash, and the next key holds
        // a tab, so the round trip checks that such text reads back exactly as set.
        cfg_set(slot, "NEWKEY", {"a b", "\"q\"", "", "back\\slash"});
        cfg_set(slot, "TAB\tKEY", {"v"});
        std::vector<ConfigLine> changed = cfg_state().slots[slot].image;
        if (cfg_write(slot) != 0)
            abort();
        cfg_close(slot);
        // The slot is closed and opened again so the comparison is against what the written file
        // loads to.
        slot = cfg_open(path);
        if (slot < 0 || cfg_load(slot) != 0)
            abort();
        // On a mismatch, prints the expected lines in brackets and then the reloaded image before
        // stopping.
        if (!same_image(changed, cfg_state().slots[slot].image)) {
            for (const ConfigLine &l : changed) {
                fprintf(stderr, "[%s]", l.key.c_str());
                for (const std::string &v : l.values)
                    fprintf(stderr, " [%s]", v.c_str());
                fprintf(stderr, "\n");
            }
            fprintf(stderr, "--- read back:\n");
            cfg_dump(slot, stderr);
            abort();
        }
        (void)first;
    }
    cfg_close(slot);
    return 0;
}
