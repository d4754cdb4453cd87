// fuzz_chipline.cpp: the CHIP-statement reader on arbitrary design
// sources. A device word it gives is never longer than its limit and holds
// only the characters a device word may hold.
#include <cctype>
#include <cstdlib>
#include "bench/fuzz/fuzz_common.h"
#include "flow/chipline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write("design.kvl", data, size);
    std::string device;
    int found = read_chip_device(path, device);
    if (!found && !device.empty())
        abort();
    if (device.size() > static_cast<size_t>(CHIP_DEVICE_MAX))
        abort();
    for (char c : device)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            abort();
    return 0;
}
