// devsrc.cpp: reading a device description's chip part and collecting the
// sections of the other builders.
#include "tools/devsrc.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

const int PLACE_WORDS = 28;
const size_t DEVICE_NAME_MAX = 19;
const size_t ALC_MAP_MAX = 98; // the assembler's room for the allocation map

// Keywords that open a section of another builder.
const char *const section_keywords[] = {"jedec", "listing"};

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
    {9, 6, false}, {10, 4, false}, {11, 2, false}, {12, 2, false}, {13, 1, true},
};

// Gives pin `pin` the name `name`: a new entry of the pin map, or, for a
// pin of the die of a package, the package's name in place of the die's.
void name_pin(DeviceSource &b, long pin, const std::string &name, int line)
{
    for (DevPinName &e : b.pin_map)
        if (e.pin == pin) {
            e.name = name;
            e.line = line;
            return;
        }
    b.pin_map.push_back(DevPinName{name, pin, line});
}

// "pin N [NAME] field=value...": one pin's name and table entries.
void pin_line(DeviceSource &b, const SrcLine &l)
{
    long pin;
    if (l.words.size() < 2 || !parse_number(l.words[1], 0, DEV_PIN_SLOTS - 1, pin)) {
        dev_error(b, l.number, "pin needs a pin number 0 to 70");
        return;
    }
    if (!b.own_pins.insert(pin).second)
        dev_error(b, l.number, "pin " + std::to_string(pin) + " given twice");
    b.pins_given.insert(pin);
    for (size_t i = 2; i < l.words.size(); i++) {
        const std::string &w = l.words[i];
        size_t eq = w.find('=');
        if (eq == std::string::npos) {
            if (i != 2 || w.empty())
                dev_error(b, l.number, "\"" + w + "\": the pin name comes right after the number");
            else if (pin == 0)
                dev_error(b, l.number, "pin 0 carries no name");
            else
                name_pin(b, pin, w, l.number);
            continue;
        }
        std::string field = w.substr(0, eq);
        const PinField *pf = nullptr;
        for (const auto &f : pin_fields)
            if (field == f.name)
                pf = &f;
        if (!pf) {
            dev_error(b, l.number, "unknown pin field \"" + field + "\"");
            continue;
        }
        long v;
        if (dev_word(b, l, w.substr(eq + 1), v))
            b.block[size_t(pf->offset / 2 + pin)] = v;
    }
}

// "dit PIN FIRST LAST" or "mct PIN FIRST LAST": one permission triple.
void triple_line(DeviceSource &b, const SrcLine &l, std::vector<long> &list, std::vector<int> &lines)
{
    if (l.words.size() != 4) {
        dev_error(b, l.number, l.words[0] + " takes PIN FIRST LAST");
        return;
    }
    long v[3];
    for (int i = 0; i < 3; i++)
        if (!dev_word(b, l, l.words[size_t(i + 1)], v[i]))
            return;
    list.insert(list.end(), v, v + 3);
    lines.push_back(l.number);
}

// "check CODE data...": one check-list entry; -1 and 99 are single words.
void check_line(DeviceSource &b, const SrcLine &l)
{
    long code;
    if (l.words.size() < 2 || !dev_word(b, l, l.words[1], code))
        return;
    if (code == -1 || code == 99) {
        if (l.words.size() != 2)
            dev_error(b, l.number, "check " + l.words[1] + " is a single word without data");
        b.checklist.push_back(code);
        return;
    }
    size_t count = l.words.size() - 2;
    for (const auto &r : check_rules)
        if (r.code == code && (r.exact ? long(count) != r.min_count : long(count) < r.min_count))
            dev_error(b, l.number,
                      "check code " + std::to_string(code) + " takes " + (r.exact ? "" : "at least ") +
                          std::to_string(r.min_count) + " data words, not " + std::to_string(count));
    b.checklist.push_back(code);
    b.checklist.push_back(long(count));
    for (size_t i = 2; i < l.words.size(); i++) {
        long v;
        if (dev_word(b, l, l.words[i], v))
            b.checklist.push_back(v);
    }
}

// A scalar or table word of the device block; false when the key is neither.
bool block_line(DeviceSource &b, const SrcLine &l)
{
    const std::string &key = l.words[0];
    for (const auto &bw : block_words)
        if (key == bw.name) {
            long v;
            if (l.words.size() != 2)
                dev_error(b, l.number, key + " takes one value");
            else if (dev_word(b, l, l.words[1], v))
                b.block[size_t(bw.offset / 2)] = v;
            return true;
        }
    for (const auto &bt : block_tables)
        if (key == bt.name) {
            size_t n = l.words.size() - 1;
            if (n != size_t(bt.words) && !(key == "place" && n <= size_t(bt.words))) {
                dev_error(b, l.number, key + " takes " + std::to_string(bt.words) + " words");
                return true;
            }
            for (size_t i = 0; i < n; i++) {
                long v;
                if (dev_word(b, l, l.words[i + 1], v))
                    b.block[size_t(bt.offset / 2) + i] = v;
            }
            return true;
        }
    return false;
}

// Take one line of the chip part.
void chip_line(DeviceSource &b, const SrcLine &l)
{
    const std::string &key = l.words[0];
    bool list = key == "dit" || key == "mct" || key == "check" || key == "alc" || key == "ioa";
    if (key != "pin" && !list && !b.seen.insert(key).second) {
        dev_error(b, l.number, "\"" + key + "\" given twice");
        return;
    }
    if (key == "package_of") {
        dev_error(b, l.number, "package_of comes first, before every other line, and once");
        return;
    }
    if (list && !b.die.empty()) {
        dev_error(b, l.number, "a package takes " + key + " from the description of its die " + b.die);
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
            if (dev_word(b, l, l.words[i], v))
                (key == "alc" ? b.alc_map : b.ioa).push_back(v);
        }
        return;
    }
    if (key == "device") {
        if (l.words.size() != 2)
            dev_error(b, l.number, "device takes one name");
        else
            b.device = l.words[1];
        return;
    }
    if (key == "toggle_ff") {
        if (l.words.size() != 2 || !parse_number(l.words[1], 0, 1, b.toggle_ff))
            dev_error(b, l.number, "toggle_ff takes 0 or 1");
        return;
    }
    if (!block_line(b, l))
        dev_error(b, l.number, "unknown key \"" + key + "\"");
}

// Check a permission list's triples against the pins and the ioa list.
void check_triples(DeviceSource &b, const char *what, const std::vector<long> &list,
                   const std::vector<int> &lines)
{
    long highest = dev_block_word(b, 14);
    for (size_t t = 0; t < lines.size(); t++) {
        long pin = list[3 * t], first = list[3 * t + 1], last = list[3 * t + 2];
        if (pin < 0 || pin > highest)
            dev_error(b, lines[t],
                      std::string(what) + " pin " + std::to_string(pin) + " is above the highest pin");
        if (first < 0 || first > last || last >= long(b.ioa.size()))
            dev_error(b, lines[t],
                      std::string(what) + " range " + std::to_string(first) + ".." + std::to_string(last) +
                          " does not lie in the ioa list of " + std::to_string(b.ioa.size()) + " codes");
    }
}

// The indices the fitter takes from the device block: quadrants, the
// macrocells of the nodes and of the allocation map, the product-term
// capacities, the control lines and their polarity codes (0 active high,
// 1 either, 2 active low).
void check_fitter_tables(DeviceSource &b)
{
    long macrocells = dev_block_word(b, 6), quadrants = dev_block_word(b, 20);
    for (int offset : {2, 6, 12})
        if (dev_block_word(b, offset) < 0)
            dev_error(b, 0, "the device-block word at offset " + std::to_string(offset) + " is negative");
    if (quadrants < 0 || quadrants > 6)
        dev_error(b, 0, "quadrants must lie in 0..6");
    for (int k = 0; k < 8; k++) {
        if (dev_block_word(b, 38 + 2 * k) > DEV_PIN_SLOTS - 1)
            dev_error(b, 0, "control_signals " + std::to_string(k) + " above 70");
        long pol = dev_block_word(b, 54 + 2 * k);
        if (pol < 0 || pol > 2)
            dev_error(b, 0, "control_polarity " + std::to_string(k) + " must be 0, 1 or 2");
    }
    for (long pin = 0; pin < DEV_PIN_SLOTS; pin++) {
        std::string at = " of pin " + std::to_string(pin);
        // Quadrant records 0 to the quadrant count are in use (0 is the
        // global side): a pin of a higher quadrant has no record.
        if (dev_pin_entry(b, 496, pin) > quadrants)
            dev_error(b, 0, "quad" + at + " above the quadrant count " + std::to_string(quadrants));
        long node = dev_pin_entry(b, 212, pin);
        if (pin > 0 && (node < 0 || node > macrocells))
            dev_error(b, 0, "node" + at + " outside 0..macrocells");
        if (dev_pin_entry(b, 354, pin) < 0 || dev_pin_entry(b, 780, pin) < 0)
            dev_error(b, 0, "sop or ctl" + at + " is negative");
    }
    for (long w : b.alc_map)
        if (w < 0 || w > macrocells)
            dev_error(b, 0, "alc word " + std::to_string(w) + " is not a macrocell");
}

// Architecture 2: the quadrant placement is written for 16 global inputs
// and four quadrants of 12 macrocell pins each, and takes a pinned cell's
// input group for its quadrant; the clock pin of a quadrant lies in that
// quadrant and in the global input group.
void check_quadrant_device(DeviceSource &b)
{
    struct Word {
        int offset;
        long value;
        const char *name;
    } words[] = {
        {20, 4, "quadrants"}, {22, 16, "quad_limit_a"}, {24, 12, "quad_limit_b"}, {6, 48, "macrocells"}};
    for (const Word &w : words)
        if (dev_block_word(b, w.offset) != w.value)
            dev_error(b, 0, std::string("arch 2: ") + w.name + " must be " + std::to_string(w.value));
    long highest = dev_block_word(b, 14);
    int global_inputs = 0, macrocell_pins[5] = {}, clock_pins[5] = {};
    for (long p = 1; p <= highest && p < DEV_PIN_SLOTS; p++) {
        long cap = dev_pin_entry(b, 70, p), q = dev_pin_entry(b, 496, p), g = dev_pin_entry(b, 638, p);
        std::string at = "arch 2: pin " + std::to_string(p);
        if (cap & 0x0010) {
            if (q < 1 || q > 4 || g != 0)
                dev_error(b, 0, at + ": a clock pin lies in its quadrant 1..4 and in input group 0");
            else
                clock_pins[q]++;
        } else if (q >= 0 && g != q) {
            dev_error(b, 0, at + ": its input group must be its quadrant " + std::to_string(q));
        }
        if ((cap & 0x0004) && g == 0)
            global_inputs++;
        if ((cap & CAP_MACROCELL) && q >= 1 && q <= 4)
            macrocell_pins[q]++;
        else if (cap & CAP_MACROCELL)
            dev_error(b, 0, at + ": a macrocell pin lies in one of the quadrants 1..4");
    }
    if (global_inputs != 16)
        dev_error(b, 0,
                  "arch 2: " + std::to_string(global_inputs) + " pins of input group 0 take inputs, not 16");
    for (int q = 1; q <= 4; q++) {
        if (macrocell_pins[q] != 12)
            dev_error(b, 0,
                      "arch 2: quadrant " + std::to_string(q) + " has " + std::to_string(macrocell_pins[q]) +
                          " macrocell pins, not 12");
        if (clock_pins[q] != 1)
            dev_error(b, 0, "arch 2: quadrant " + std::to_string(q) + " needs one clock pin");
    }
}

// Architecture 3 with an allocation map: macrocells 1..M in two rings, the
// first half and the second half, each word pair naming a macrocell's
// previous and next neighbour in its own ring; at most 49 allocation
// requests (2M) and a pin for every macrocell.
void check_steering_rings(DeviceSource &b)
{
    long M = dev_block_word(b, 6);
    const auto &w = b.alc_map;
    if (long(w.size()) != 2 * M) {
        dev_error(b, 0,
                  "arch 3: the allocation map needs one pair per macrocell (" + std::to_string(M) + ")");
        return;
    }
    if (M % 2 != 0 || M < 4 || 2 * M > 49)
        dev_error(b, 0, "arch 3: the steering rings need an even macrocell count of 4 to 24");
    long h = M / 2;
    auto prev = [&](long j) { return w[size_t(2 * (j - 1))]; };
    auto next = [&](long j) { return w[size_t(2 * (j - 1) + 1)]; };
    for (long j = 1; j <= M; j++) {
        long first = j <= h ? 1 : h + 1, last = j <= h ? h : M;
        std::string at = "arch 3: macrocell " + std::to_string(j);
        if (prev(j) < first || prev(j) > last || next(j) < first || next(j) > last)
            dev_error(b, 0, at + ": its neighbours lie outside its ring");
        else if (next(prev(j)) != j || prev(next(j)) != j)
            dev_error(b, 0, at + ": its neighbours do not name it back");
        if (dev_pin_of_macrocell(b, j) == 0)
            dev_error(b, 0, at + " has no pin");
    }
    if (b.errs.count)
        return;
    for (long first : {1L, h + 1}) {
        long j = first, steps = 0;
        do {
            j = next(j);
            steps++;
        } while (j != first && steps <= h);
        if (steps != h)
            dev_error(b, 0,
                      "arch 3: the ring from macrocell " + std::to_string(first) + " is not one cycle of " +
                          std::to_string(h));
    }
}

// The checks across the whole chip part.
void check_chip(DeviceSource &b)
{
    std::string stem = fs::path(b.path).stem().string();
    if (b.device.empty())
        dev_error(b, 0, "no device name (\"device NAME\")");
    else if (b.device.size() > DEVICE_NAME_MAX)
        dev_error(b, 0, "device name " + b.device + " is longer than 19 characters");
    else if (lower_text(b.device) != lower_text(stem))
        dev_error(b, 0, "device name " + b.device + " differs from the file name " + stem);
    long arch = dev_block_word(b, 0);
    if (arch != 0 && arch != 2 && arch != 3 && arch != 4)
        dev_error(b, 0, "arch must be 0, 2, 3 or 4");
    long highest = dev_block_word(b, 14), package = dev_block_word(b, 16);
    if (highest < 1 || highest >= DEV_PIN_SLOTS)
        dev_error(b, 0, "highest_pin must lie in 1..70");
    if (package < 0 || package > highest)
        dev_error(b, 0, "package_pins must lie in 0..highest_pin");
    for (long pin : b.pins_given)
        if (pin > highest)
            dev_error(b, 0,
                      "pin " + std::to_string(pin) + " is above highest_pin " + std::to_string(highest));
    std::set<std::string> names;
    for (const auto &e : b.pin_map)
        if (!names.insert(upper_text(e.name)).second)
            dev_error(b, e.line, "pin name " + e.name + " given twice");
    if (b.alc_map.size() % 2 != 0)
        dev_error(b, 0, "the allocation map (alc) holds word pairs: an odd count");
    if (b.alc_map.size() > ALC_MAP_MAX)
        dev_error(b, 0, "the allocation map (alc) holds more than 98 words");
    check_triples(b, "dit", b.dit, b.dit_lines);
    check_triples(b, "mct", b.mct, b.mct_lines);
    check_fitter_tables(b);
    if (b.errs.count == 0 && arch == 2)
        check_quadrant_device(b);
    if (b.errs.count == 0 && arch == 3 && !b.alc_map.empty())
        check_steering_rings(b);
}

bool is_section_keyword(const std::string &w)
{
    for (const char *k : section_keywords)
        if (w == k)
            return true;
    return false;
}

} // namespace

void dev_error(DeviceSource &dev, int line, const std::string &text)
{
    src_error(dev.errs, dev.path, line, text);
}

bool dev_word(DeviceSource &dev, const SrcLine &l, const std::string &w, long &v)
{
    if (parse_number(w, -32768, 65535, v))
        return true;
    dev_error(dev, l.number, "\"" + w + "\" is not a 16-bit number");
    return false;
}

long dev_block_word(const DeviceSource &dev, int offset)
{
    return dev.block[size_t(offset / 2)];
}

long dev_pin_entry(const DeviceSource &dev, int table_offset, long pin)
{
    if (pin < 0 || pin >= DEV_PIN_SLOTS)
        return 0;
    return dev.block[size_t(table_offset / 2 + pin)];
}

long dev_pin_of_macrocell(const DeviceSource &dev, long m)
{
    long highest = dev_block_word(dev, 14);
    for (long p = 1; p <= highest && p < DEV_PIN_SLOTS; p++)
        if ((dev_pin_entry(dev, 70, p) & CAP_MACROCELL) && dev_pin_entry(dev, 212, p) == m)
            return p;
    return 0;
}

bool dev_check_entry(const DeviceSource &dev, long code, std::vector<long> &data)
{
    size_t i = 0;
    const auto &w = dev.checklist;
    while (i < w.size() && w[i] != -1) {
        if (w[i] == 99) {
            i++;
            continue;
        }
        if (i + 1 >= w.size())
            break;
        size_t count = size_t(w[i + 1]);
        if (w[i] == code) {
            data.assign(w.begin() + long(i + 2), w.begin() + long(std::min(w.size(), i + 2 + count)));
            return true;
        }
        i += count + 2;
    }
    return false;
}

std::set<long> dev_codes_on_pin(const DeviceSource &dev, const std::vector<long> &triples, long pin)
{
    std::set<long> codes;
    for (size_t t = 0; t + 2 < triples.size(); t += 3)
        if (triples[t] == pin)
            for (long i = triples[t + 1]; i <= triples[t + 2] && i < long(dev.ioa.size()); i++)
                if (i >= 0)
                    codes.insert(dev.ioa[size_t(i)]);
    return codes;
}

namespace {

// "package_of DIE": the die's description read whole (and checked on its
// own, its faults reported against its own file) as the start of this one.
bool take_die(DeviceSource &dev, const SrcLine &l)
{
    if (l.words.size() != 2) {
        dev_error(dev, l.number, "package_of takes the name of one device description");
        return false;
    }
    dev.die = lower_text(l.words[1]);
    fs::path die_path = fs::path(dev.path).parent_path().parent_path() / dev.die / (dev.die + ".dev");
    DeviceSource die;
    if (!read_device_source(die_path.string(), die)) {
        dev_error(dev, l.number, "the description " + die_path.string() + " of the die is not usable");
        return false;
    }
    if (!die.die.empty()) {
        dev_error(dev, l.number, "the die " + dev.die + " is itself a package of " + die.die);
        return false;
    }
    // The die's description whole: its block, pins, lists and sections
    // (their line numbers are the die's; they come before this file's, so
    // that "from" in a section head may name one of them). The package's
    // own lines give its name and its keys once more.
    die.path = dev.path;
    die.die = dev.die;
    die.device.clear();
    die.seen.clear();
    die.own_pins.clear();
    dev = std::move(die);
    return true;
}

// The pin texts of the die's sections in the package's pin names.
void rename_die_pins(DeviceSource &dev, const std::vector<DevPinName> &die_pins, size_t die_sections)
{
    std::map<std::string, std::string> renamed;
    for (const DevPinName &d : die_pins)
        for (const DevPinName &p : dev.pin_map)
            if (p.pin == d.pin)
                renamed[upper_text(d.name)] = p.name;
    for (size_t s = 0; s < die_sections && s < dev.sections.size(); s++)
        for (SrcLine &l : dev.sections[s].lines)
            for (std::string &w : l.words)
                if (w.size() > 1 && w[0] == '@')
                    if (auto it = renamed.find(upper_text(w.substr(1))); it != renamed.end())
                        w = "@" + it->second;
}

} // namespace

bool read_device_source(const std::string &path, DeviceSource &dev)
{
    dev.path = path;
    dev.block.assign(DEV_BLOCK_BYTES / 2, 0);
    for (const auto &f : pin_fields)
        for (int p = 0; p < DEV_PIN_SLOTS; p++)
            dev.block[size_t(f.offset / 2 + p)] = f.fill;
    SrcFile src;
    if (!read_src_file(path, src, dev.errs))
        return false;
    size_t first = 0;
    if (!src.lines.empty() && src.lines[0].words[0] == "package_of") {
        if (!take_die(dev, src.lines[0]))
            return false;
        first = 1;
    }
    const std::vector<DevPinName> die_pins = dev.pin_map;
    const size_t die_sections = dev.sections.size();
    for (size_t i = first; i < src.lines.size(); i++) {
        const SrcLine &l = src.lines[i];
        if (is_section_keyword(l.words[0]))
            dev.sections.push_back(DevSection{l, {}});
        else if (dev.sections.size() > die_sections)
            dev.sections.back().lines.push_back(l);
        else
            chip_line(dev, l);
    }
    if (!dev.die.empty())
        rename_die_pins(dev, die_pins, die_sections);
    for (size_t s = die_sections; s < dev.sections.size(); s++)
        for (size_t d = 0; d < die_sections; d++)
            if (dev.sections[s].head.words.size() >= 2 && dev.sections[d].head.words.size() >= 2 &&
                dev.sections[d].head.words[0] == dev.sections[s].head.words[0] &&
                dev.sections[d].head.words[1] == dev.sections[s].head.words[1])
                dev_error(dev, dev.sections[s].head.number,
                          "the die " + dev.die + " has a section " + dev.sections[s].head.words[1] + " already");
    if (dev.errs.count == 0)
        check_chip(dev);
    return dev.errs.count == 0;
}
