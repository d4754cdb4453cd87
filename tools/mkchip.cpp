// mkchip: builds a device's chip file from its device description.
//
//   mkchip DEVICE.dev OUTPUT.chp
//
// The description (data/README.md, "Devices") names the device, the scalar
// words of its device block, one line per pin with its name and its per-pin
// table entries, and the word lists of the allocation map, the check list and
// the pin-permission tables; the shared reader (tools/devsrc) checks every
// count and index the chip readers rely on. The chip file is a 38-byte header
// followed by sections 6, 7, 5, 3, 4, 2 and 1 in that order. A refused
// description leaves no output.
#include "tools/devsrc.h"

#include <cstdio>
#include <unistd.h>

namespace {

const long CHIP_MAGIC = 206;

void put_words(ByteImage &img, const std::vector<long> &words)
{
    for (long w : words)
        put_i16(img, w);
}

// Lay out header and sections in file order.
bool chip_image(DeviceSource &b, ByteImage &img)
{
    ByteImage pins;
    for (const auto &e : b.pin_map) {
        put_bytes(pins, e.name);
        put_u8(pins, 0);
        put_bytes(pins, std::to_string(e.pin));
        put_u8(pins, 0);
    }
    if (pins.bytes.size() > 32767 || b.checklist.size() > 32767 || b.ioa.size() > 32767) {
        dev_error(b, 0, "a section is too large for its 16-bit size");
        return false;
    }
    put_i16(img, CHIP_MAGIC);
    std::string name = b.device;
    name.resize(20, '\0');
    put_bytes(img, name);
    put_i16(img, long(b.pin_map.size()));
    put_i16(img, long(pins.bytes.size()));
    put_i16(img, long(b.alc_map.size()));
    put_i16(img, long(b.checklist.size()));
    put_i16(img, long(b.dit.size()));
    put_i16(img, long(b.mct.size()));
    put_i16(img, long(b.ioa.size()));
    put_u8(img, unsigned(b.toggle_ff));
    put_u8(img, 0);
    img.bytes.insert(img.bytes.end(), pins.bytes.begin(), pins.bytes.end());
    put_words(img, b.alc_map);
    put_words(img, b.checklist);
    put_words(img, b.dit);
    put_words(img, b.mct);
    put_words(img, b.ioa);
    put_words(img, b.block);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: mkchip DEVICE.dev OUTPUT.chp\n");
        return 2;
    }
    DeviceSource b;
    std::string output = argv[2];
    ByteImage img;
    if (!read_device_source(argv[1], b) || !chip_image(b, img) || !write_image(output, img)) {
        ::unlink(output.c_str());
        return 1;
    }
    return 0;
}
