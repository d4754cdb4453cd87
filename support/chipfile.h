// chipfile.h: the chip file reader.
//
// Each device has a binary chip file (<chip name>.chp, found on the search
// path through the parts database's configuration slot): a header naming
// the device and the sizes of its sections, then the sections in a fixed
// order (the layout is support/devlayout.h's).
// The reader delivers the header or any one section; it checks every size
// against the file so that no caller indexes past a section.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/files.h"
#include "support/devlayout.h"

struct ChipHeader {
    int16_t magic = 0;
    std::string device_name;
    int16_t device_word = 0;
    int16_t pin_map_bytes = 0;
    int16_t alc_map_words = 0;
    int16_t checklist_words = 0;
    int16_t dit_words = 0;
    int16_t mct_words = 0;
    int16_t ioa_words = 0;
    uint8_t toggle_ff = 0;
    uint8_t spare = 0;
};

// The seven header words of chp_read_counts, in this order.
struct ChipCounts {
    int16_t device_word, pin_map_bytes, alc_map_words, checklist_words, dit_words, mct_words, ioa_words;
};

struct PinMapEntry {
    std::string name;
    int16_t pin;
};

// Module state; one per process (chp_state()). The chip file found last is
// kept whole, so that a run reads it once however many sections it asks for.
struct ChipReader {
    std::string last_chip;
    bool searched = false;
    std::string path;
    bool have_header = false;
    ChipHeader header;
    KeptFile file;
};

ChipReader &chp_state();

// Forgets the chip file found last (a new run may search another path).
void chp_reset();

// Reads section `section` of chip `chip` into `buffer` (the section's bytes
// as stored). Returns 0; 8 file not found or not opened; 7 bad header,
// magic or device name, sizes the file does not hold, or a device block
// whose highest pin lies outside 0..70; -16 unknown section. Section 8
// reads the header only and leaves `buffer` empty.
int chp_read_section(const std::string &chip, int section, std::vector<uint8_t> &buffer);

// Wrappers: 1 on success, 0 on failure, each setting DevFileStatus.
// The word sections are delivered as 16-bit words.
int chp_read_device_block(const std::string &chip, std::vector<uint8_t> &block);
int chp_read_ioa(const std::string &chip, std::vector<int16_t> &words);
int chp_read_dit(const std::string &chip, std::vector<int16_t> &words);
int chp_read_mct(const std::string &chip, std::vector<int16_t> &words);
int chp_read_checklist(const std::string &chip, std::vector<int16_t> &words);
int chp_read_alc_map(const std::string &chip, std::vector<int16_t> &words);

// Reads the pin map: one entry per pair of texts (pin name, decimal pin
// number). A pair cut short, a pin number that is not a decimal number in
// 0..70 (the per-pin tables of the device block), or a pair count other
// than the device word fails with status 7. A device word below 2 with an
// empty section gives no entries.
int chp_read_pin_map(const std::string &chip, std::vector<PinMapEntry> &entries);

// Header-only reads.
int chp_has_toggle_ff(const std::string &chip, int &flag);
int chp_read_counts(const std::string &chip, ChipCounts &counts);
