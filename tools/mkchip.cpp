// mkchip: builds a device's chip file from its device description.
//
//   mkchip DEVICE.dev OUTPUT.chp
//
// The description (data/README.md, "Devices") names the device, the scalar
// words of its device block, one line per pin with its name and its per-pin
// table entries, and the word lists of the allocation map, the check list and
// the pin-permission tables; the shared reader (tools/devsrc) checks every
// count and index the chip readers rely on. The chip file is laid out as
// support/devlayout.h says: the header, then the sections in the file's
// order. A refused description leaves no output.
#include "tools/devsrc.h"

#include <cstdio>
#include <unistd.h>

namespace {

template <class Word> void put_words(ByteImage &img, const std::vector<Word> &words)
{
    for (Word w : words)
        put_i16(img, w);
}

// The bytes of one section.
void put_section(const DeviceSource &b, const ByteImage &pins, ChipSection section, ByteImage &img)
{
    switch (section) {
    case CHP_PIN_MAP:
        img.bytes.insert(img.bytes.end(), pins.bytes.begin(), pins.bytes.end());
        break;
    case CHP_ALC_MAP:
        put_words(img, b.alc_map);
        break;
    case CHP_CHECKLIST:
        put_words(img, b.checklist);
        break;
    case CHP_DIT:
        put_words(img, b.dit);
        break;
    case CHP_MCT:
        put_words(img, b.mct);
        break;
    case CHP_IOA:
        put_words(img, b.ioa);
        break;
    case CHP_DEVICE_BLOCK:
        put_words(img, b.block);
        break;
    default:
        break;
    }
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
    if (long(pins.bytes.size()) > CHP_MAX_SECTION || long(b.checklist.size()) > CHP_MAX_SECTION ||
        long(b.ioa.size()) > CHP_MAX_SECTION) {
        dev_error(b, 0, "a section is too large for its 16-bit size");
        return false;
    }
    put_i16(img, CHP_MAGIC);
    std::string name = b.device;
    name.resize(CHP_NAME_BYTES, '\0');
    put_bytes(img, name);
    // The count words, in the order of the reader's ChipCounts.
    for (size_t count : {b.pin_map.size(), pins.bytes.size(), b.alc_map.size(), b.checklist.size(),
                         b.dit.size(), b.mct.size(), b.ioa.size()})
        put_i16(img, long(count));
    put_u8(img, unsigned(b.toggle_ff));
    put_u8(img, 0);
    for (ChipSection section : chp_file_order)
        put_section(b, pins, section, img);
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
