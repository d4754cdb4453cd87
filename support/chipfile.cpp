// chipfile.cpp: the chip file reader (see chipfile.h).
//
// Callers size tables and index them by what a chip file says (the pin-map
// entry count is the device word, pin numbers index the per-pin tables of
// the device block), so the reader checks every size against the file and
// every pin number against those tables before it hands anything out.
#include "support/chipfile.h"

#include <cstdio>
#include <cstring>
#include "platform/files.h"
#include "support/args.h"
#include "support/partsdb.h"
#include "support/searchpath.h"

namespace {

constexpr int CHP_ERR_SECTION = -16;

// A little-endian 16-bit word of the file's bytes.
int16_t word_at(const std::vector<uint8_t> &b, std::size_t at)
{
    return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

// Reads the header field by field.
bool read_header(const std::vector<uint8_t> &b, ChipHeader &h)
{
    if (b.size() < static_cast<std::size_t>(CHP_HEADER_BYTES))
        return false;
    h.magic = word_at(b, 0);
    int16_t *words[CHP_COUNT_WORDS] = {&h.device_word, &h.pin_map_bytes, &h.alc_map_words, &h.checklist_words,
                                       &h.dit_words,   &h.mct_words,     &h.ioa_words};
    for (std::size_t i = 0; i < CHP_COUNT_WORDS; ++i)
        *words[i] = word_at(b, CHP_COUNTS_AT + 2 * i);
    h.toggle_ff = b[CHP_TOGGLE_FF_AT];
    h.spare = b[CHP_SPARE_AT];
    const char *name = reinterpret_cast<const char *>(b.data() + CHP_NAME_AT);
    std::size_t len = 0;
    while (len < CHP_NAME_BYTES && name[len])
        ++len;
    if (len == CHP_NAME_BYTES)
        return false;
    h.device_name.assign(name, len);
    return true;
}

// The size in bytes of `section` as the header gives it.
long section_bytes(const ChipHeader &h, ChipSection section)
{
    switch (section) {
    case CHP_PIN_MAP:
        return h.pin_map_bytes;
    case CHP_ALC_MAP:
        return 2L * h.alc_map_words;
    case CHP_CHECKLIST:
        return 2L * h.checklist_words;
    case CHP_DIT:
        return 2L * h.dit_words;
    case CHP_MCT:
        return 2L * h.mct_words;
    case CHP_IOA:
        return 2L * h.ioa_words;
    case CHP_DEVICE_BLOCK:
        return CHP_DEVICE_BLOCK_BYTES;
    default:
        return 0;
    }
}

// Offset behind the header and size in bytes of `section`: the sections
// before it in the file's order lie between.
bool section_place(const ChipHeader &h, int section, long &offset, long &size)
{
    offset = 0;
    for (ChipSection s : chp_file_order) {
        if (s == section) {
            size = section_bytes(h, s);
            return true;
        }
        offset += section_bytes(h, s);
    }
    return false;
}

// Do the header's sizes fit a file of `file_bytes` bytes?
bool sizes_fit(const ChipHeader &h, std::size_t file_bytes)
{
    int16_t sizes[6] = {h.pin_map_bytes, h.alc_map_words, h.checklist_words,
                        h.dit_words,     h.mct_words,     h.ioa_words};
    for (int16_t s : sizes)
        if (s < 0)
            return false;
    long offset, size;
    section_place(h, CHP_DEVICE_BLOCK, offset, size);
    return static_cast<std::size_t>(CHP_HEADER_BYTES + offset + size) <= file_bytes;
}

// Converts section bytes into 16-bit words.
void to_words(const std::vector<uint8_t> &bytes, std::vector<int16_t> &words)
{
    words.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

// Reads a word section through chp_read_section and sets the status.
int read_words(const std::string &chip, int section, std::vector<int16_t> &words)
{
    std::vector<uint8_t> bytes;
    int code = chp_read_section(chip, section, bytes);
    mpf_set_status(code);
    if (code != 0) {
        words.clear();
        return 0;
    }
    to_words(bytes, words);
    return 1;
}

// Parses a decimal pin number in 0..70. Returns -1 when it is none.
int parse_pin(const char *text, std::size_t len)
{
    if (len == 0 || len > 5)
        return -1;
    int v = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v <= DEV_MAX_PIN ? v : -1;
}

} // namespace

void chp_reset()
{
    chp_state() = ChipReader{};
}

ChipReader &chp_state()
{
    static ChipReader reader;
    return reader;
}

int chp_read_section(const std::string &chip, int section, std::vector<uint8_t> &buffer)
{
    ChipReader &st = chp_state();
    buffer.clear();
    if (!st.searched || chip != st.last_chip) {
        st.last_chip = chip;
        st.searched = true;
        find_file(chip + ".chp", nullptr, mpf_state().slot, st.path);
    }
    if (!keep_file(st.path, st.file))
        return DEV_NO_CHP;
    ChipHeader h;
    if (!read_header(st.file.bytes, h) || h.magic != CHP_MAGIC ||
        cmp_nocase(h.device_name.c_str(), chip.c_str()) != 0 || !sizes_fit(h, st.file.bytes.size())) {
        st.have_header = false;
        return DEV_BAD_CHP;
    }
    st.header = h;
    st.have_header = true;
    if (section == CHP_HEADER)
        return 0;
    long offset, size;
    if (!section_place(h, section, offset, size))
        return CHP_ERR_SECTION;
    auto from = st.file.bytes.begin() + CHP_HEADER_BYTES + offset;
    buffer.assign(from, from + size);
    if (section == CHP_DEVICE_BLOCK) {
        int highest = word_at(buffer, DEV_HIGHEST_PIN);
        if (highest < 0 || highest > DEV_MAX_PIN) {
            buffer.clear();
            return DEV_BAD_CHP;
        }
    }
    return 0;
}

int chp_read_device_block(const std::string &chip, std::vector<uint8_t> &block)
{
    int code = chp_read_section(chip, CHP_DEVICE_BLOCK, block);
    mpf_set_status(code);
    return code == 0;
}

int chp_read_ioa(const std::string &chip, std::vector<int16_t> &words)
{
    return read_words(chip, CHP_IOA, words);
}

int chp_read_dit(const std::string &chip, std::vector<int16_t> &words)
{
    return read_words(chip, CHP_DIT, words);
}

int chp_read_mct(const std::string &chip, std::vector<int16_t> &words)
{
    return read_words(chip, CHP_MCT, words);
}

int chp_read_checklist(const std::string &chip, std::vector<int16_t> &words)
{
    return read_words(chip, CHP_CHECKLIST, words);
}

int chp_read_alc_map(const std::string &chip, std::vector<int16_t> &words)
{
    return read_words(chip, CHP_ALC_MAP, words);
}

int chp_read_pin_map(const std::string &chip, std::vector<PinMapEntry> &entries)
{
    entries.clear();
    std::vector<uint8_t> bytes;
    int code = chp_read_section(chip, CHP_PIN_MAP, bytes);
    std::vector<PinMapEntry> got;
    const char *p = reinterpret_cast<const char *>(bytes.data());
    std::size_t used = 0, n = bytes.size();
    while (code == 0 && used < n) {
        // Both texts of a pair must end inside the section.
        const void *end1 = memchr(p + used, '\0', n - used);
        if (!end1) {
            code = DEV_BAD_CHP;
            break;
        }
        std::size_t name_len = static_cast<std::size_t>(static_cast<const char *>(end1) - (p + used));
        std::size_t num_at = used + name_len + 1;
        const void *end2 = num_at < n ? memchr(p + num_at, '\0', n - num_at) : nullptr;
        if (!end2) {
            code = DEV_BAD_CHP;
            break;
        }
        std::size_t num_len = static_cast<std::size_t>(static_cast<const char *>(end2) - (p + num_at));
        int pin = parse_pin(p + num_at, num_len);
        if (pin < 0) {
            code = DEV_BAD_CHP;
            break;
        }
        got.push_back(PinMapEntry{std::string(p + used, name_len), static_cast<int16_t>(pin)});
        used = num_at + num_len + 1;
    }
    // Callers size the pin map by the device word: the file must hold
    // exactly that many pairs.
    if (code == 0 && static_cast<int>(got.size()) != chp_state().header.device_word &&
        !(got.empty() && chp_state().header.device_word <= 1))
        code = DEV_BAD_CHP;
    mpf_set_status(code);
    if (code != 0)
        return 0;
    entries = std::move(got);
    return 1;
}

int chp_has_toggle_ff(const std::string &chip, int &flag)
{
    std::vector<uint8_t> none;
    int code = chp_read_section(chip, CHP_HEADER, none);
    mpf_set_status(code);
    flag = code == 0 ? chp_state().header.toggle_ff : 0;
    return code == 0;
}

int chp_read_counts(const std::string &chip, ChipCounts &counts)
{
    std::vector<uint8_t> none;
    int code = chp_read_section(chip, CHP_HEADER, none);
    mpf_set_status(code);
    if (code != 0)
        return 0;
    const ChipHeader &h = chp_state().header;
    counts = ChipCounts{h.device_word, h.pin_map_bytes, h.alc_map_words, h.checklist_words,
                        h.dit_words,   h.mct_words,     h.ioa_words};
    return 1;
}
