// mkchip: builds a device's chip file from its device description.
//
//   mkchip DEVICE.dev OUTPUT.chp
//
// The description (data/README.md, "Device descriptions") names the device,
// the scalar words of its device block, one line per pin with its name and
// its per-pin table entries, and the word lists of the allocation map, the
// check list and the pin-permission tables. The chip file is a 38-byte header
// followed by sections 6, 7, 5, 3, 4, 2 and 1 in that order. The builder
// checks every count and index the readers rely on and refuses the
// description otherwise, leaving no output.
#include "tools/srcwords.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const long CHIP_MAGIC = 206;
const int PIN_SLOTS = 71; // per-pin tables: pins 0 to 70
const int PLACE_WORDS = 28;
const int DEVICE_BLOCK_BYTES = 978;
const size_t DEVICE_NAME_MAX = 19;
const size_t ALC_MAP_MAX = 98; // the assembler's room for the allocation map

// Scalar words of the device block, by name and byte offset.
struct BlockWord {
    const char *name;
    int offset;
};
const BlockWord block_words[] = {
    {"arch", 0},          {"clock_cells", 2},          {"clock_pins", 4},  {"macrocells", 6},
    {"output_pins", 8},   {"clocks_from_outputs", 10}, {"max_pterms", 12}, {"highest_pin", 14},
    {"package_pins", 16}, {"setup_word", 18},          {"quadrants", 20},  {"quad_limit_a", 22},
    {"quad_limit_b", 24}, {"report_columns", 26},      {"drawing", 28},    {"grid_columns", 30},
    {"grid_rows", 32},    {"input_ctl_pterms", 34},    {"ctl_pterms", 36},
};

// Eight-word tables of the device block, one word per control kind.
struct BlockTable {
    const char *name;
    int offset;
    int words;
};
const BlockTable block_tables[] = {
    {"control_signals", 38, 8},
    {"control_polarity", 54, 8},
    {"place", 922, PLACE_WORDS},
};

// Per-pin tables of the device block, as "field=value" on a pin line.
struct PinField {
    const char *name;
    int offset;
    long fill; // value of pins not given
};
const PinField pin_fields[] = {
    {"cap", 70, 0}, {"node", 212, 0}, {"sop", 354, 0}, {"quad", 496, -1}, {"group", 638, 0}, {"ctl", 780, 0},
};

// Least data words a check-list code's reader takes, whatever the count.
struct CheckRule {
    long code;
    long min_count;
    bool exact;
};
const CheckRule check_rules[] = {
    {0, 0, true},  {1, 7, true},   {2, 5, true},   {5, 2, false},  {7, 4, false},
    {9, 6, false}, {10, 4, false}, {11, 2, false}, {12, 2, false},
};

struct PinMapEntry {
    std::string name;
    long pin;
    int line;
};

struct ChipBuild {
    std::string path;
    BuildErrors errs;
    std::string device;
    long toggle_ff = 0;
    std::vector<long> block; // the device block as 489 words
    std::set<std::string> seen;
    std::set<long> pins_given;
    std::vector<PinMapEntry> pin_map;
    std::vector<long> alc_map, checklist, dit, mct, ioa;
    std::vector<int> dit_lines, mct_lines;
};

void chip_error(ChipBuild &b, int line, const std::string &text)
{
    src_error(b.errs, b.path, line, text);
}

long block_word(const ChipBuild &b, int offset)
{
    return b.block[size_t(offset / 2)];
}

// Parse a 16-bit word of a description; reports and returns false on a fault.
bool word_arg(ChipBuild &b, const SrcLine &l, const std::string &w, long &v)
{
    if (parse_number(w, -32768, 65535, v))
        return true;
    chip_error(b, l.number, "\"" + w + "\" is not a 16-bit number");
    return false;
}

// "pin N [NAME] field=value...": one pin's name and table entries.
void pin_line(ChipBuild &b, const SrcLine &l)
{
    long pin;
    if (l.words.size() < 2 || !parse_number(l.words[1], 0, PIN_SLOTS - 1, pin)) {
        chip_error(b, l.number, "pin needs a pin number 0 to 70");
        return;
    }
    if (!b.pins_given.insert(pin).second)
        chip_error(b, l.number, "pin " + std::to_string(pin) + " given twice");
    for (size_t i = 2; i < l.words.size(); i++) {
        const std::string &w = l.words[i];
        size_t eq = w.find('=');
        if (eq == std::string::npos) {
            if (i != 2 || w.empty())
                chip_error(b, l.number, "\"" + w + "\": the pin name comes right after the number");
            else if (pin == 0)
                chip_error(b, l.number, "pin 0 carries no name");
            else
                b.pin_map.push_back(PinMapEntry{w, pin, l.number});
            continue;
        }
        std::string field = w.substr(0, eq);
        const PinField *pf = nullptr;
        for (const auto &f : pin_fields)
            if (field == f.name)
                pf = &f;
        if (!pf) {
            chip_error(b, l.number, "unknown pin field \"" + field + "\"");
            continue;
        }
        long v;
        if (word_arg(b, l, w.substr(eq + 1), v))
            b.block[size_t(pf->offset / 2 + pin)] = v;
    }
}

// "dit PIN FIRST LAST" or "mct PIN FIRST LAST": one permission triple.
void triple_line(ChipBuild &b, const SrcLine &l, std::vector<long> &list, std::vector<int> &lines)
{
    if (l.words.size() != 4) {
        chip_error(b, l.number, l.words[0] + " takes PIN FIRST LAST");
        return;
    }
    long v[3];
    for (int i = 0; i < 3; i++)
        if (!word_arg(b, l, l.words[size_t(i + 1)], v[i]))
            return;
    list.insert(list.end(), v, v + 3);
    lines.push_back(l.number);
}

// "check CODE data...": one check-list entry; -1 and 99 are single words.
void check_line(ChipBuild &b, const SrcLine &l)
{
    long code;
    if (l.words.size() < 2 || !word_arg(b, l, l.words[1], code))
        return;
    if (code == -1 || code == 99) {
        if (l.words.size() != 2)
            chip_error(b, l.number, "check " + l.words[1] + " is a single word without data");
        b.checklist.push_back(code);
        return;
    }
    size_t count = l.words.size() - 2;
    for (const auto &r : check_rules)
        if (r.code == code && (r.exact ? long(count) != r.min_count : long(count) < r.min_count))
            chip_error(b, l.number,
                       "check code " + std::to_string(code) + " takes " + (r.exact ? "" : "at least ") +
                           std::to_string(r.min_count) + " data words, not " + std::to_string(count));
    b.checklist.push_back(code);
    b.checklist.push_back(long(count));
    for (size_t i = 2; i < l.words.size(); i++) {
        long v;
        if (word_arg(b, l, l.words[i], v))
            b.checklist.push_back(v);
    }
}

// Take one line of the description.
void chip_line(ChipBuild &b, const SrcLine &l)
{
    const std::string &key = l.words[0];
    bool repeatable =
        key == "pin" || key == "dit" || key == "mct" || key == "check" || key == "alc" || key == "ioa";
    if (!repeatable && !b.seen.insert(key).second) {
        chip_error(b, l.number, "\"" + key + "\" given twice");
        return;
    }
    if (key == "pin")
        return pin_line(b, l);
    if (key == "dit")
        return triple_line(b, l, b.dit, b.dit_lines);
    if (key == "mct")
        return triple_line(b, l, b.mct, b.mct_lines);
    if (key == "check")
        return check_line(b, l);
    if (key == "alc" || key == "ioa") {
        for (size_t i = 1; i < l.words.size(); i++) {
            long v;
            if (word_arg(b, l, l.words[i], v))
                (key == "alc" ? b.alc_map : b.ioa).push_back(v);
        }
        return;
    }
    if (key == "device") {
        if (l.words.size() != 2)
            chip_error(b, l.number, "device takes one name");
        else
            b.device = l.words[1];
        return;
    }
    if (key == "toggle_ff") {
        if (l.words.size() != 2 || !parse_number(l.words[1], 0, 1, b.toggle_ff))
            chip_error(b, l.number, "toggle_ff takes 0 or 1");
        return;
    }
    for (const auto &bw : block_words)
        if (key == bw.name) {
            long v;
            if (l.words.size() != 2)
                chip_error(b, l.number, key + " takes one value");
            else if (word_arg(b, l, l.words[1], v))
                b.block[size_t(bw.offset / 2)] = v;
            return;
        }
    for (const auto &bt : block_tables)
        if (key == bt.name) {
            size_t n = l.words.size() - 1;
            if (n != size_t(bt.words) && !(key == "place" && n <= size_t(bt.words))) {
                chip_error(b, l.number, key + " takes " + std::to_string(bt.words) + " words");
                return;
            }
            for (size_t i = 0; i < n; i++) {
                long v;
                if (word_arg(b, l, l.words[i + 1], v))
                    b.block[size_t(bt.offset / 2) + i] = v;
            }
            return;
        }
    chip_error(b, l.number, "unknown key \"" + key + "\"");
}

// Check a permission list's triples against the pins and the ioa list.
void check_triples(ChipBuild &b, const char *what, const std::vector<long> &list,
                   const std::vector<int> &lines)
{
    long highest = block_word(b, 14);
    for (size_t t = 0; t < lines.size(); t++) {
        long pin = list[3 * t], first = list[3 * t + 1], last = list[3 * t + 2];
        if (pin < 0 || pin > highest)
            chip_error(b, lines[t],
                       std::string(what) + " pin " + std::to_string(pin) + " is above the highest pin");
        if (first < 0 || first > last || last >= long(b.ioa.size()))
            chip_error(b, lines[t],
                       std::string(what) + " range " + std::to_string(first) + ".." + std::to_string(last) +
                           " does not lie in the ioa list of " + std::to_string(b.ioa.size()) + " codes");
    }
}

// The checks across the whole description.
void check_chip(ChipBuild &b)
{
    std::string stem = fs::path(b.path).stem().string();
    if (b.device.empty())
        chip_error(b, 0, "no device name (\"device NAME\")");
    else if (b.device.size() > DEVICE_NAME_MAX)
        chip_error(b, 0, "device name " + b.device + " is longer than 19 characters");
    else if (lower_text(b.device) != lower_text(stem))
        chip_error(b, 0, "device name " + b.device + " differs from the file name " + stem);
    long arch = block_word(b, 0);
    if (arch != 0 && arch != 2 && arch != 3 && arch != 4)
        chip_error(b, 0, "arch must be 0, 2, 3 or 4");
    long highest = block_word(b, 14), package = block_word(b, 16);
    if (highest < 1 || highest >= PIN_SLOTS)
        chip_error(b, 0, "highest_pin must lie in 1..70");
    if (package < 0 || package > highest)
        chip_error(b, 0, "package_pins must lie in 0..highest_pin");
    for (long pin : b.pins_given)
        if (pin > highest)
            chip_error(b, 0,
                       "pin " + std::to_string(pin) + " is above highest_pin " + std::to_string(highest));
    std::set<std::string> names;
    for (const auto &e : b.pin_map)
        if (!names.insert(upper_text(e.name)).second)
            chip_error(b, e.line, "pin name " + e.name + " given twice");
    if (b.alc_map.size() % 2 != 0)
        chip_error(b, 0, "the allocation map (alc) holds word pairs: an odd count");
    if (b.alc_map.size() > ALC_MAP_MAX)
        chip_error(b, 0, "the allocation map (alc) holds more than 98 words");
    check_triples(b, "dit", b.dit, b.dit_lines);
    check_triples(b, "mct", b.mct, b.mct_lines);
}

void put_words(ByteImage &img, const std::vector<long> &words)
{
    for (long w : words)
        put_i16(img, w);
}

// Lay out header and sections in file order.
bool chip_image(ChipBuild &b, ByteImage &img)
{
    ByteImage pins;
    for (const auto &e : b.pin_map) {
        put_bytes(pins, e.name);
        put_u8(pins, 0);
        put_bytes(pins, std::to_string(e.pin));
        put_u8(pins, 0);
    }
    if (pins.bytes.size() > 32767 || b.checklist.size() > 32767 || b.ioa.size() > 32767) {
        chip_error(b, 0, "a section is too large for its 16-bit size");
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
    ChipBuild b;
    b.path = argv[1];
    std::string output = argv[2];
    b.block.assign(DEVICE_BLOCK_BYTES / 2, 0);
    for (const auto &f : pin_fields)
        for (int p = 0; p < PIN_SLOTS; p++)
            b.block[size_t(f.offset / 2 + p)] = f.fill;
    SrcFile src;
    if (read_src_file(b.path, src, b.errs))
        for (const auto &l : src.lines)
            chip_line(b, l);
    if (b.errs.count == 0)
        check_chip(b);
    ByteImage img;
    if (b.errs.count > 0 || !chip_image(b, img) || !write_image(output, img)) {
        ::unlink(output.c_str());
        return 1;
    }
    return 0;
}
