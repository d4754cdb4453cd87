// devsrc.h: the reader of device descriptions (devices/<name>/<name>.dev),
// shared by the builders that make a device's files from its one description.
//
// A description holds the device's chip part (header, device block, pins and
// the word lists of the chip file) and, after it, sections that belong to the
// other builders: a line whose first word is a section keyword ("jedec") opens
// a section that runs to the next one. The reader checks the chip part whole
// and keeps each section's lines for its own builder, so a new kind of file
// built from the same description needs one more keyword here and a builder
// that reads its section.
//
// A package of a die that another description holds names it first:
// "package_of OTHER" (devices/OTHER/OTHER.dev) takes that description's chip
// part and sections whole, so that the two cannot disagree; the lines after
// it give the package's own name, its scalar words, pins it adds and, for a
// pin of the die, the fields it changes and the package's name of the pin.
// The die's pin-permission lists and check list are the package's too. In
// the sections taken from the die a pin text "@NAME" names the die's pin,
// and becomes "@" and the package's name of that pin.
#pragma once
#include "support/devlayout.h"
#include "tools/srcwords.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct DevPinName {
    std::string name;
    long pin = 0;
    int line = 0;
};

// One builder's section: its keyword line and the lines up to the next one.
struct DevSection {
    SrcLine head; // words[0] is the keyword
    std::vector<SrcLine> lines;
};

struct DeviceSource {
    std::string path;
    BuildErrors errs;
    std::string device;
    long toggle_ff = 0;
    std::vector<long> block; // the device block, word by word
    std::set<std::string> seen;
    std::set<long> pins_given;
    std::vector<DevPinName> pin_map;
    std::vector<long> alc_map, dit, mct, ioa;
    std::vector<int16_t> checklist; // as the chip file holds it
    std::vector<int> dit_lines, mct_lines;
    std::vector<DevSection> sections;
    std::string die;         // "package_of": the description taken whole
    std::set<long> own_pins; // pins given by this file's own lines
};

// Read and check a description. False (with every fault reported as
// FILE:LINE: error) when the file cannot be read or its chip part is bad.
bool read_device_source(const std::string &path, DeviceSource &dev);

// Report a fault of the description (line 0: of the whole file).
void dev_error(DeviceSource &dev, int line, const std::string &text);

// A device-block word by byte offset (DeviceBlockOffset), and a per-pin
// table entry (table byte offset, pin 0..DEV_MAX_PIN).
long dev_block_word(const DeviceSource &dev, int offset);
long dev_pin_entry(const DeviceSource &dev, int table_offset, long pin);

// The pin that carries macrocell m (CAP_MACROCELL and node entry m), 0 when
// none.
long dev_pin_of_macrocell(const DeviceSource &dev, long m);

// The data words of the first check-list entry with this code (CheckCode);
// false when the list has none.
bool dev_check_entry(const DeviceSource &dev, int code, std::vector<long> &data);

// The device codes that the pin-permission triples of a list allow on a pin.
std::set<long> dev_codes_on_pin(const DeviceSource &dev, const std::vector<long> &triples, long pin);

// Parse a 16-bit word of a description; reports and returns false on a fault.
bool dev_word(DeviceSource &dev, const SrcLine &l, const std::string &w, long &v);
