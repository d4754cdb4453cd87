// fuzz_chipfile.cpp: the chip file reader on arbitrary files. With the
// first byte even, the magic word and the device name are set right so
// that the fuzzer works on the sizes and sections behind them.
#include <cstring>
#include <vector>
#include "bench/fuzz/fuzz_common.h"
#include "support/chipfile.h"
#include "support/config.h"
#include "support/partsdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (!bytes.empty() && bytes[0] % 2 == 0 && bytes.size() >= CHP_HEADER_BYTES) {
        bytes[0] = CHP_MAGIC;
        bytes[1] = 0;
        memset(bytes.data() + 2, 0, 20);
        memcpy(bytes.data() + 2, "FZDEV", 5);
    }
    fuzz_write("fzdev.chp", bytes.data(), bytes.size());
    static int slot = -1;
    if (slot < 0) {
        std::string cfg = fuzz_write("chip.cfg", "KELDPATH " + fuzz_dir() + "\n");
        slot = cfg_open(cfg);
        if (slot < 0)
            abort();
    }
    mpf_state().slot = slot;
    chp_state() = ChipReader{};
    const std::string chip = "fzdev";
    std::vector<uint8_t> block;
    std::vector<int16_t> words;
    std::vector<PinMapEntry> pins;
    ChipCounts counts;
    int flag;
    chp_read_counts(chip, counts);
    chp_has_toggle_ff(chip, flag);
    if (chp_read_device_block(chip, block) && block.size() != CHP_DEVICE_BLOCK_BYTES)
        abort();
    chp_read_ioa(chip, words);
    chp_read_dit(chip, words);
    chp_read_mct(chip, words);
    chp_read_checklist(chip, words);
    chp_read_alc_map(chip, words);
    if (chp_read_pin_map(chip, pins)) {
        for (const PinMapEntry &e : pins)
            if (e.pin < 0 || e.pin > 70)
                abort();
    }
    return 0;
}
