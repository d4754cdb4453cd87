// devsrc.cpp: reading a device description's chip part and collecting the
// sections of the other builders.
#include "tools/devsrc.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// One byte less than the chip file's name field; check_chip rejects longer device names.
const size_t DEVICE_NAME_MAX = CHP_NAME_BYTES - 1;

// Keywords that open a section of another builder.
const char *const section_keywords[] = {"jedec", "listing"};

// Scalar words of the device block, by name and byte offset.
struct BlockWord {
    // Every offset in these tables is a byte offset into the device block, which is held as 16-bit
    // words, so the word index is offset / 2.
    const char *name;
    int offset;
};
// block_line looks a key up by exact name, so the order of this table has no effect.
const BlockWord block_words[] = {
    {"arch", DEV_ARCH},
    {"clock_cells", DEV_CLOCK_CELLS},
    {"clock_pins", DEV_CLOCK_PINS},
    {"macrocells", DEV_MACROCELLS},
    {"output_pins", DEV_OUTPUT_PINS},
    {"clocks_from_outputs", DEV_CLOCKS_FROM_OUTPUTS},
    {"max_pterms", DEV_MAX_PTERMS},
    {"highest_pin", DEV_HIGHEST_PIN},
    {"package_pins", DEV_PACKAGE_PINS},
    {"setup_word", DEV_SETUP_WORD},
    {"quadrants", DEV_QUADRANTS},
    {"quad_limit_a", DEV_QUAD_LIMIT_A},
    {"quad_limit_b", DEV_QUAD_LIMIT_B},
    {"report_columns", DEV_REPORT_COLUMNS},
    {"drawing", DEV_DRAWING},
    {"grid_columns", DEV_GRID_COLUMNS},
    {"grid_rows", DEV_GRID_ROWS},
    {"input_ctl_pterms", DEV_INPUT_CTL_PTERMS},
    {"ctl_pterms", DEV_CTL_PTERMS},
};

// Eight-word tables of the device block, one word per control kind.
struct BlockTable {
    const char *name;
    int offset;
    // The number of consecutive words the table fills.
    int words;
};
// Only "place" may be given with fewer words than its count; block_line leaves the remaining words
// as they were.
const BlockTable block_tables[] = {
    {"control_signals", DEV_CONTROL_SIGNALS, DEV_CONTROL_WORDS},
    {"control_polarity", DEV_CONTROL_POLARITY, DEV_CONTROL_WORDS},
    {"place", DEV_PLACE, DEV_PLACE_WORDS},
};

// Per-pin tables of the device block, as "field=value" on a pin line.
struct PinField {
    const char *name;
    int offset;
    // quad's -1 marks a pin that lies in no quadrant; check_quadrant_device applies its group rule
    // only to pins with a quadrant of 0 or more.
    long fill; // value of pins not given
};
const PinField pin_fields[] = {
    {"cap", DEV_CAPABILITY, 0}, {"node", DEV_NODE, 0},   {"sop", DEV_SOP, 0},
    {"quad", DEV_QUADRANT, -1}, {"group", DEV_GROUP, 0}, {"ctl", DEV_CTL, 0},
};

// Gives pin `pin` the name `name`: a new entry of the pin map, or, for a
// pin of the die of a package, the package's name in place of the die's.
void name_pin(DeviceSource &b, long pin, const std::string &name, int line)
{
    // An existing entry for the pin, such as a die's entry in a package, is renamed in place and
    // keeps its position; otherwise a new entry is appended.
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
    // Without a valid pin number the rest of the line is skipped.
    if (l.words.size() < 2 || !parse_number(l.words[1], 0, DEV_MAX_PIN, pin)) {
        dev_error(b, l.number, "pin needs a pin number 0 to " + std::to_string(DEV_MAX_PIN));
        return;
    }
    // own_pins holds only this file's pins, because take_die clears it, so a package may name a
    // die's pin again; a pin given twice is reported, but its line is still taken.
    if (!b.own_pins.insert(pin).second)
        dev_error(b, l.number, "pin " + std::to_string(pin) + " given twice");
    // pins_given also keeps the die's pins; check_chip tests every one of them against
    // highest_pin.
    b.pins_given.insert(pin);
    for (size_t i = 2; i < l.words.size(); i++) {
        const std::string &w = l.words[i];
        size_t eq = w.find('=');
        if (eq == std::string::npos) {
            // A bare word is a name only in the third position: "pin 3 A B" names pin 3 A and
            // reports B.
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
        // dev_pin_offset gives the byte offset of the pin's entry in the field's table, so "pin 5
        // quad=2" stores 2 in pin 5's word of the quadrant table.
        if (dev_word(b, l, w.substr(eq + 1), v))
            b.block[size_t(dev_pin_offset(pf->offset, int(pin)) / 2)] = v;
    }
}

// "dit PIN FIRST LAST" or "mct PIN FIRST LAST": one permission triple.
void triple_line(DeviceSource &b, const SrcLine &l, std::vector<long> &list, std::vector<int> &lines)
{
    // Exactly PIN, FIRST and LAST must follow the key.
    if (l.words.size() != 4) {
        dev_error(b, l.number, l.words[0] + " takes PIN FIRST LAST");
        return;
    }
    long v[3];
    // The first bad word drops the whole triple, so the list only ever holds whole triples and
    // lines[t] stays the line of triple t.
    for (int i = 0; i < 3; i++)
        if (!dev_word(b, l, l.words[size_t(i + 1)], v[i]))
            return;
    list.insert(list.end(), v, v + 3);
    lines.push_back(l.number);
}

// "check CODE data...": one check-list entry, its data count against the
// words the code's reader takes; the end word and the filler are single
// words.
void check_line(DeviceSource &b, const SrcLine &l)
{
    long code;
    if (l.words.size() < 2 || !dev_word(b, l, l.words[1], code))
        return;
    // The end word and the filler each take a single list word, with no count.
    if (code == CHECK_END || code == CHECK_FILLER) {
        if (l.words.size() != 2)
            dev_error(b, l.number, "check " + l.words[1] + " is a single word without data");
        b.checklist.push_back(int16_t(code));
        return;
    }
    // For an exact code the count must equal the reader's word count, otherwise it must reach it;
    // with a reader of 3 words, 4 data words fail an exact code and 2 fail any code.
    int count = int(l.words.size() - 2), words = check_data_words(int(code), count);
    bool exact = check_count_exact(int(code));
    if (exact ? count != words : count < words)
        dev_error(b, l.number,
                  "check code " + std::to_string(code) + " takes " + (exact ? "" : "at least ") +
                      std::to_string(words) + " data words, not " + std::to_string(count));
    // Entries are stored as code, count, then the data; a data word that fails dev_word is left
    // out, but its error already fails the read.
    b.checklist.push_back(int16_t(code));
    b.checklist.push_back(int16_t(count));
    for (size_t i = 2; i < l.words.size(); i++) {
        long v;
        if (dev_word(b, l, l.words[i], v))
            b.checklist.push_back(int16_t(v));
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
            // The key is known even when its value was wrong, so true is returned and chip_line
            // reports no unknown key.
            return true;
        }
    for (const auto &bt : block_tables)
        if (key == bt.name) {
            size_t n = l.words.size() - 1;
            // "place 1 2 3" fills the first three place words and leaves the rest.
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
    // The list keys and pin may appear on many lines, each adding entries; every other key is
    // allowed once.
    bool list = key == "dit" || key == "mct" || key == "check" || key == "alc" || key == "ioa";
    // A second package_of line fails here as a repeated key, and the first one that is not on line
    // one fails below.
    if (key != "pin" && !list && !b.seen.insert(key).second) {
        dev_error(b, l.number, "\"" + key + "\" given twice");
        return;
    }
    if (key == "package_of") {
        dev_error(b, l.number, "package_of comes first, before every other line, and once");
        return;
    }
    // A package takes its lists from its die, so any list line in a package's own file is refused.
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
        // toggle_ff is parsed straight into its field, limited to 0 or 1.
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
    // highest_pin is read here, after every line has been taken, so its line may come after the
    // pins and triples.
    long highest = dev_block_word(b, DEV_HIGHEST_PIN);
    for (size_t t = 0; t < lines.size(); t++) {
        long pin = list[3 * t], first = list[3 * t + 1], last = list[3 * t + 2];
        if (pin < 0 || pin > highest)
            dev_error(b, lines[t],
                      std::string(what) + " pin " + std::to_string(pin) + " is above the highest pin");
        // first..last index the ioa list: with 4 codes, 0..3 is the widest range allowed.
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
    // These words are read once all lines have been taken; the negative check covers the values
    // used as counts below.
    long macrocells = dev_block_word(b, DEV_MACROCELLS), quadrants = dev_block_word(b, DEV_QUADRANTS);
    for (int offset : {DEV_CLOCK_CELLS, DEV_MACROCELLS, DEV_MAX_PTERMS})
        if (dev_block_word(b, offset) < 0)
            dev_error(b, 0, "the device-block word at offset " + std::to_string(offset) + " is negative");
    if (quadrants < 0 || quadrants > DEV_MAX_QUADRANTS)
        dev_error(b, 0, "quadrants must lie in 0.." + std::to_string(DEV_MAX_QUADRANTS));
    for (int k = 0; k < DEV_CONTROL_WORDS; k++) {
        if (dev_block_word(b, DEV_CONTROL_SIGNALS + 2 * k) > DEV_MAX_PIN)
            dev_error(b, 0, "control_signals " + std::to_string(k) + " above " + std::to_string(DEV_MAX_PIN));
        long pol = dev_block_word(b, DEV_CONTROL_POLARITY + 2 * k);
        if (pol < 0 || pol > 2)
            dev_error(b, 0, "control_polarity " + std::to_string(k) + " must be 0, 1 or 2");
    }
    for (long pin = 0; pin <= DEV_MAX_PIN; pin++) {
        std::string at = " of pin " + std::to_string(pin);
        // Quadrant records 0 to the quadrant count are in use (0 is the
        // global side): a pin of a higher quadrant has no record.
        if (dev_pin_entry(b, DEV_QUADRANT, pin) > quadrants)
            dev_error(b, 0, "quad" + at + " above the quadrant count " + std::to_string(quadrants));
        long node = dev_pin_entry(b, DEV_NODE, pin);
        // Pin 0 is exempt from the node range.
        if (pin > 0 && (node < 0 || node > macrocells))
            dev_error(b, 0, "node" + at + " outside 0..macrocells");
        if (dev_pin_entry(b, DEV_SOP, pin) < 0 || dev_pin_entry(b, DEV_CTL, pin) < 0)
            dev_error(b, 0, "sop or ctl" + at + " is negative");
    }
    for (long w : b.alc_map)
        if (w < 0 || w > macrocells)
            dev_error(b, 0, "alc word " + std::to_string(w) + " is not a macrocell");
}

// Architecture 2: the quadrant placement is written for one shape of device
// (devlayout.h: ARCH2_QUADRANTS quadrants of ARCH2_QUAD_PLACES macrocell
// pins, ARCH2_GLOBAL_INPUTS global inputs), and takes a pinned cell's input
// group for its quadrant; the clock pin of a quadrant lies in that quadrant
// and in the global input group.
void check_quadrant_device(DeviceSource &b)
{
    // Each word that architecture 2 fixes, paired with the value it must have.
    struct Word {
        int offset;
        long value;
        const char *name;
    } words[] = {{DEV_QUADRANTS, ARCH2_QUADRANTS, "quadrants"},
                 {DEV_QUAD_LIMIT_A, ARCH2_GLOBAL_INPUTS, "quad_limit_a"},
                 {DEV_QUAD_LIMIT_B, ARCH2_QUAD_PLACES, "quad_limit_b"},
                 {DEV_MACROCELLS, ARCH2_MACROCELLS, "macrocells"}};
    for (const Word &w : words)
        if (dev_block_word(b, w.offset) != w.value)
            dev_error(b, 0, std::string("arch 2: ") + w.name + " must be " + std::to_string(w.value));
    long highest = dev_block_word(b, DEV_HIGHEST_PIN);
    const std::string quadrants = "1.." + std::to_string(ARCH2_QUADRANTS);
    // The counters are indexed by quadrant 1..ARCH2_QUADRANTS, so index 0 stays unused.
    int global_inputs = 0, macrocell_pins[ARCH2_QUADRANTS + 1] = {}, clock_pins[ARCH2_QUADRANTS + 1] = {};
    // Pins run from 1 to highest_pin, capped at the size of the pin tables.
    for (long p = 1; p <= highest && p <= DEV_MAX_PIN; p++) {
        long cap = dev_pin_entry(b, DEV_CAPABILITY, p), q = dev_pin_entry(b, DEV_QUADRANT, p),
             g = dev_pin_entry(b, DEV_GROUP, p);
        std::string at = "arch 2: pin " + std::to_string(p);
        // A valid clock pin is counted in its quadrant; a pin that is not a clock and has a
        // quadrant of 0 or more must have that quadrant as its input group, while pins still at
        // the fill of -1 skip this rule.
        if (cap & CAP_CLOCK) {
            if (q < 1 || q > ARCH2_QUADRANTS || g != 0)
                dev_error(b, 0, at + ": a clock pin lies in its quadrant " + quadrants + " and in input group 0");
            else
                clock_pins[q]++;
        } else if (q >= 0 && g != q) {
            dev_error(b, 0, at + ": its input group must be its quadrant " + std::to_string(q));
        }
        // Every input pin of group 0 counts toward the global inputs, clock pins included.
        if ((cap & CAP_INPUT) && g == 0)
            global_inputs++;
        if ((cap & CAP_MACROCELL) && q >= 1 && q <= ARCH2_QUADRANTS)
            macrocell_pins[q]++;
        else if (cap & CAP_MACROCELL)
            dev_error(b, 0, at + ": a macrocell pin lies in one of the quadrants " + quadrants);
    }
    if (global_inputs != ARCH2_GLOBAL_INPUTS)
        dev_error(b, 0,
                  "arch 2: " + std::to_string(global_inputs) + " pins of input group 0 take inputs, not " +
                      std::to_string(ARCH2_GLOBAL_INPUTS));
    for (int q = 1; q <= ARCH2_QUADRANTS; q++) {
        if (macrocell_pins[q] != ARCH2_QUAD_PLACES)
            dev_error(b, 0,
                      "arch 2: quadrant " + std::to_string(q) + " has " + std::to_string(macrocell_pins[q]) +
                          " macrocell pins, not " + std::to_string(ARCH2_QUAD_PLACES));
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
    // Pair j of the map, its previous and next neighbour, sits at words 2(j-1) and 2(j-1)+1.
    long M = dev_block_word(b, DEV_MACROCELLS);
    const auto &w = b.alc_map;
    if (long(w.size()) != 2 * M) {
        dev_error(b, 0,
                  "arch 3: the allocation map needs one pair per macrocell (" + std::to_string(M) + ")");
        return;
    }
    // 2M above 49 means M above 24, so an even M that passes lies in 4..24.
    if (M % 2 != 0 || M < 4 || 2 * M > 49)
        dev_error(b, 0, "arch 3: the steering rings need an even macrocell count of 4 to 24");
    // With M = 8, h = 4: ring one is macrocells 1..4 and ring two is 5..8.
    long h = M / 2;
    auto prev = [&](long j) { return w[size_t(2 * (j - 1))]; };
    auto next = [&](long j) { return w[size_t(2 * (j - 1) + 1)]; };
    for (long j = 1; j <= M; j++) {
        long first = j <= h ? 1 : h + 1, last = j <= h ? h : M;
        std::string at = "arch 3: macrocell " + std::to_string(j);
        // The back-check runs only once both neighbours lie in the ring, so that prev and next of
        // a neighbour stay inside the map.
        if (prev(j) < first || prev(j) > last || next(j) < first || next(j) > last)
            dev_error(b, 0, at + ": its neighbours lie outside its ring");
        else if (next(prev(j)) != j || prev(next(j)) != j)
            dev_error(b, 0, at + ": its neighbours do not name it back");
        if (dev_pin_of_macrocell(b, j) == 0)
            dev_error(b, 0, at + " has no pin");
    }
    // Any fault so far stops the check before the walk, which relies on every neighbour lying in
    // its ring.
    if (b.errs.count)
        return;
    // Starting at the first macrocell of each ring, the walk follows next until it returns,
    // stopping after h + 1 steps at most; with h = 4, 1→2→3→4→1 gives 4 steps, while a ring split
    // as 1→2→1 gives 2 and is reported.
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
    // The stem is the file name without its folder and extension; it is compared with the device
    // name without regard to case.
    std::string stem = fs::path(b.path).stem().string();
    if (b.device.empty())
        dev_error(b, 0, "no device name (\"device NAME\")");
    else if (b.device.size() > DEVICE_NAME_MAX)
        dev_error(b, 0, "device name " + b.device + " is longer than 19 characters");
    else if (lower_text(b.device) != lower_text(stem))
        dev_error(b, 0, "device name " + b.device + " differs from the file name " + stem);
    long arch = dev_block_word(b, DEV_ARCH);
    if (arch != 0 && arch != 2 && arch != 3 && arch != 4)
        dev_error(b, 0, "arch must be 0, 2, 3 or 4");
    long highest = dev_block_word(b, DEV_HIGHEST_PIN), package = dev_block_word(b, DEV_PACKAGE_PINS);
    if (highest < 1 || highest > DEV_MAX_PIN)
        dev_error(b, 0, "highest_pin must lie in 1.." + std::to_string(DEV_MAX_PIN));
    // package_pins may be 0 and may not exceed highest_pin.
    if (package < 0 || package > highest)
        dev_error(b, 0, "package_pins must lie in 0..highest_pin");
    for (long pin : b.pins_given)
        if (pin > highest)
            dev_error(b, 0,
                      "pin " + std::to_string(pin) + " is above highest_pin " + std::to_string(highest));
    std::set<std::string> names;
    // Names are compared in upper case, so "clk" and "CLK" clash.
    for (const auto &e : b.pin_map)
        if (!names.insert(upper_text(e.name)).second)
            dev_error(b, e.line, "pin name " + e.name + " given twice");
    if (b.alc_map.size() % 2 != 0)
        dev_error(b, 0, "the allocation map (alc) holds word pairs: an odd count");
    if (long(b.alc_map.size()) > CHP_MAX_ALC_WORDS)
        dev_error(b, 0,
                  "the allocation map (alc) holds more than " + std::to_string(CHP_MAX_ALC_WORDS) + " words");
    check_triples(b, "dit", b.dit, b.dit_lines);
    check_triples(b, "mct", b.mct, b.mct_lines);
    check_fitter_tables(b);
    // The architecture checks run only after a clean pass so far, because they read the pin tables
    // and counts that the earlier checks vouch for.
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
    // Faults are collected under this source's path; the read fails whenever the count is nonzero.
    src_error(dev.errs, dev.path, line, text);
}

bool dev_word(DeviceSource &dev, const SrcLine &l, const std::string &w, long &v)
{
    // The range takes both the signed and the unsigned reading of a 16-bit word.
    if (parse_number(w, -32768, 65535, v))
        return true;
    dev_error(dev, l.number, "\"" + w + "\" is not a 16-bit number");
    return false;
}

long dev_block_word(const DeviceSource &dev, int offset)
{
    // The offset is in bytes and each word takes two of them.
    return dev.block[size_t(offset / 2)];
}

long dev_pin_entry(const DeviceSource &dev, int table_offset, long pin)
{
    // A pin outside the tables reads as 0 instead of indexing past the block.
    if (pin < 0 || pin > DEV_MAX_PIN)
        return 0;
    return dev.block[size_t(dev_pin_offset(table_offset, int(pin)) / 2)];
}

long dev_pin_of_macrocell(const DeviceSource &dev, long m)
{
    long highest = dev_block_word(dev, DEV_HIGHEST_PIN);
    // The first macrocell pin whose node is m is returned; 0 means no pin, and pin 0 itself is
    // never a result.
    for (long p = 1; p <= highest && p <= DEV_MAX_PIN; p++)
        if ((dev_pin_entry(dev, DEV_CAPABILITY, p) & CAP_MACROCELL) && dev_pin_entry(dev, DEV_NODE, p) == m)
            return p;
    return 0;
}

bool dev_check_entry(const DeviceSource &dev, int code, std::vector<long> &data)
{
    bool found = false;
    // Only the first entry with the code fills data; the walk still runs to the end of the list.
    walk_check_list(dev.checklist, [&](const CheckEntry &e) {
        if (e.code == code && !found) {
            data.assign(e.data.begin(), e.data.end());
            found = true;
        }
    });
    return found;
}

std::set<long> dev_codes_on_pin(const DeviceSource &dev, const std::vector<long> &triples, long pin)
{
    std::set<long> codes;
    // A trailing incomplete triple is ignored, indices are clipped to the ioa list and negative
    // ones skipped, and the set drops codes that appear more than once.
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
    // The die's description is found beside this one's folder: for x/pkg/pkg.dev and die "D" it is
    // x/d/d.dev.
    dev.die = lower_text(l.words[1]);
    fs::path die_path = fs::path(dev.path).parent_path().parent_path() / dev.die / (dev.die + ".dev");
    DeviceSource die;
    // The die is read on its own, its faults going into its own record, so a bad die adds only
    // this one error here.
    if (!read_device_source(die_path.string(), die)) {
        dev_error(dev, l.number, "the description " + die_path.string() + " of the die is not usable");
        return false;
    }
    // Only one level of packaging is allowed: a die may not itself be a package.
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
    // dev becomes the die under this file's path; the cleared name, seen keys and own pins let the
    // package name itself and give its keys again.
    dev = std::move(die);
    return true;
}

// The pin texts of the die's sections in the package's pin names.
void rename_die_pins(DeviceSource &dev, const std::vector<DevPinName> &die_pins, size_t die_sections)
{
    // Each die pin name, in upper case, maps to the name the package now gives the same pin
    // number; an unrenamed pin maps to its own name.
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
    // The block starts at zero, with the pin tables set to their fill values, before any line is
    // read; for a package, take_die replaces the block with the die's.
    dev.block.assign(CHP_DEVICE_BLOCK_BYTES / 2, 0);
    for (const auto &f : pin_fields)
        for (int p = 0; p <= DEV_MAX_PIN; p++)
            dev.block[size_t(dev_pin_offset(f.offset, p) / 2)] = f.fill;
    SrcFile src;
    if (!read_src_file(path, src, dev.errs))
        return false;
    size_t first = 0;
    // package_of counts only on the first line; anywhere else chip_line refuses it.
    if (!src.lines.empty() && src.lines[0].words[0] == "package_of") {
        if (!take_die(dev, src.lines[0]))
            return false;
        first = 1;
    }
    // The die's names and section count are kept before the package's lines change them; without a
    // die they are empty and zero.
    const std::vector<DevPinName> die_pins = dev.pin_map;
    const size_t die_sections = dev.sections.size();
    for (size_t i = first; i < src.lines.size(); i++) {
        const SrcLine &l = src.lines[i];
        // Once this file has opened a section, every later line that is not a section head belongs
        // to the newest section, so no chip line can follow a section.
        if (is_section_keyword(l.words[0]))
            dev.sections.push_back(DevSection{l, {}});
        else if (dev.sections.size() > die_sections)
            dev.sections.back().lines.push_back(l);
        else
            chip_line(dev, l);
    }
    if (!dev.die.empty())
        rename_die_pins(dev, die_pins, die_sections);
    // A package section with the same keyword and name as one of its die's sections is refused.
    for (size_t s = die_sections; s < dev.sections.size(); s++)
        for (size_t d = 0; d < die_sections; d++)
            if (dev.sections[s].head.words.size() >= 2 && dev.sections[d].head.words.size() >= 2 &&
                dev.sections[d].head.words[0] == dev.sections[s].head.words[0] &&
                dev.sections[d].head.words[1] == dev.sections[s].head.words[1])
                dev_error(dev, dev.sections[s].head.number,
                          "the die " + dev.die + " has a section " + dev.sections[s].head.words[1] + " already");
    // The checks over the whole chip part run only when every line was read without fault.
    if (dev.errs.count == 0)
        check_chip(dev);
    return dev.errs.count == 0;
}
