// mkjaf: builds a JEDEC defaults file from a device description.
//
//   mkjaf DEVICE.dev NAME OUTPUT.jaf
//
// The description's section "jedec NAME" (data/README.md, "JEDEC defaults")
// tells, in the words of the device's fuse map, the fuse count, the line
// width, the default runs, the input column of every pin and macrocell, each
// macrocell's product and control rows and the architecture fuses of each of
// its cell kinds. The builder lays that out as the tables of the defaults
// file, which the JEDEC assembler reads without checking them: so every rule
// the assembler assumes is checked here, against the chip part of the same
// description, and a description that breaks one is refused with no output.
#include "tools/devsrc.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <utility>

namespace {

// The header words' ranges, the codes and the control kinds are the
// layout's (support/devlayout.h), which the assembler reads by.
const long INPUT_CODES = JAF_MAX_INPUT_CODES;   // input codes 0..22, all the assembler takes
const long MC_CODES = 23;                       // macrocell codes 100..122 at least
const long MAX_MC_CODES = JAF_MAX_MC_CODES + 1; // macrocell codes 100..166
const char *const control_names[JAF_CONTROL_KINDS + 1] = {"", "clear", "preset", "oe", "clock"};

struct ArchList {
    bool inverted = false;
    std::vector<std::pair<long, long>> fuses; // {offset from the base, value}
    int line = 0;
    long index = -1; // in the pool
};

struct JafMacrocell {
    long m = 0;
    long first = 0, count = 0; // product rows
    long control[JAF_CONTROL_KINDS + 1] = {-1, -1, -1, -1, -1};
    long base = 0;
    std::string group;
    long feedback = -1;               // column of the macrocell's feedback
    long steer[4] = {-1, -1, -1, -1}; // steering fuses of product slots 8, 9, 2, 3
    int line = 0;
};

struct JafBuild {
    DeviceSource dev;
    std::string name;
    long fuses = -1, line = -1, turbo = 0;
    std::vector<std::pair<long, long>> runs;
    std::map<long, long> columns;  // pin -> column
    std::map<long, long> fbcolumn; // macrocell -> column
    std::map<std::string, ArchList> lists;
    std::map<long, JafMacrocell> macrocells;
    std::map<std::string, std::map<long, std::pair<std::string, std::string>>> groups;
    std::set<long> input_codes, mc_input_codes;
    std::set<std::string> seen;
    // settings of the chip's check list that the assembler uses
    long sense = 1, complement = 0;
    bool clock_in_oe = false; // a product-term clock takes the macrocell's OE row
    bool term_in_oe = false;  // a register enabled by the enable pin sums its OE row
    bool quadrant_fb = false; // a macrocell's feedback reaches only its quadrant's rows
    bool steering = false;    // product groups are steered between neighbours
};

void jerr(JafBuild &b, int line, const std::string &text)
{
    dev_error(b.dev, line, text);
}

bool number(JafBuild &b, const SrcLine &l, const std::string &w, long lo, long hi, long &v)
{
    if (parse_number(w, lo, hi, v))
        return true;
    jerr(b, l.number, "\"" + w + "\" is not a number in " + std::to_string(lo) + ".." + std::to_string(hi));
    return false;
}

// "NAME=VALUE" split; false when there is no "=".
bool key_value(const std::string &w, std::string &k, std::string &v)
{
    size_t eq = w.find('=');
    if (eq == std::string::npos)
        return false;
    k = w.substr(0, eq);
    v = w.substr(eq + 1);
    return true;
}

void archlist_line(JafBuild &b, const SrcLine &l)
{
    if (l.words.size() < 2) {
        jerr(b, l.number, "archlist takes a name and OFFSET=VALUE settings");
        return;
    }
    ArchList a;
    a.line = l.number;
    for (size_t i = 2; i < l.words.size(); i++) {
        std::string k, v;
        long off, val;
        if (l.words[i] == "inverted" && i == 2)
            a.inverted = true;
        else if (key_value(l.words[i], k, v) && number(b, l, k, 0, JAF_MAX_FUSES - 1, off) &&
                 number(b, l, v, 0, 1, val))
            a.fuses.push_back({off, val});
        else if (k.empty())
            jerr(b, l.number, "\"" + l.words[i] + "\" is not OFFSET=VALUE");
    }
    if (l.words[1] == "-" || !b.lists.emplace(l.words[1], a).second)
        jerr(b, l.number, "archlist " + l.words[1] + " given twice or named \"-\"");
}

void macrocell_line(JafBuild &b, const SrcLine &l)
{
    JafMacrocell mc;
    mc.line = l.number;
    if (l.words.size() < 2 || !number(b, l, l.words[1], 1, JAF_MAX_MACROCELLS, mc.m))
        return;
    bool terms = false, base = false;
    for (size_t i = 2; i < l.words.size(); i++) {
        std::string k, v;
        if (!key_value(l.words[i], k, v)) {
            jerr(b, l.number, "\"" + l.words[i] + "\" is not FIELD=VALUE");
            continue;
        }
        if (k == "terms") {
            size_t comma = v.find(',');
            terms = comma != std::string::npos &&
                    number(b, l, v.substr(0, comma), 0, JAF_MAX_FUSES - 1, mc.first) &&
                    number(b, l, v.substr(comma + 1), 1, JAF_MAX_ROWS, mc.count);
            if (!terms && comma == std::string::npos)
                jerr(b, l.number, "terms takes FIRST,COUNT");
        } else if (k == "base") {
            base = number(b, l, v, 0, JAF_MAX_FUSES - 1, mc.base);
        } else if (k == "arch") {
            mc.group = v;
        } else if (k == "steer") {
            size_t at = 0;
            for (int slot = 0; slot < 4; slot++) {
                size_t comma = v.find(',', at);
                std::string f = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                if (!number(b, l, f, 0, JAF_MAX_FUSES - 1, mc.steer[slot]))
                    break;
                at = comma == std::string::npos ? v.size() + 1 : comma + 1;
                if ((slot < 3) != (comma != std::string::npos)) {
                    jerr(b, l.number, "steer takes four fuses F8,F9,F2,F3");
                    break;
                }
            }
        } else {
            int kind = 0;
            for (int c = 1; c <= JAF_CONTROL_KINDS; c++)
                if (k == control_names[c])
                    kind = c;
            if (kind == 0)
                jerr(b, l.number, "unknown macrocell field \"" + k + "\"");
            else
                number(b, l, v, 0, JAF_MAX_FUSES - 1, mc.control[kind]);
        }
    }
    if (!terms || !base || mc.group.empty())
        jerr(b, l.number, "macrocell takes terms=FIRST,COUNT, base=FUSE and arch=GROUP");
    if (!b.macrocells.emplace(mc.m, mc).second)
        jerr(b, l.number, "macrocell " + std::to_string(mc.m) + " given twice");
}

void mcarch_line(JafBuild &b, const SrcLine &l)
{
    long code;
    if (l.words.size() != 5 ||
        !number(b, l, l.words[2], JAF_MC_CODE_BASE, JAF_MC_CODE_BASE + MAX_MC_CODES - 1, code)) {
        jerr(b, l.number, "mcarch takes GROUP CODE POSITIVE NEGATIVE (code 100..166)");
        return;
    }
    auto &g = b.groups[l.words[1]];
    if (!g.emplace(code, std::make_pair(l.words[3], l.words[4])).second)
        jerr(b, l.number, "mcarch " + l.words[1] + " " + l.words[2] + " given twice");
}

void codes_line(JafBuild &b, const SrcLine &l, std::set<long> &codes)
{
    for (size_t i = 1; i < l.words.size(); i++) {
        long c;
        if (number(b, l, l.words[i], 1, INPUT_CODES - 1, c))
            codes.insert(c);
    }
}

// One line of the section.
void jaf_line(JafBuild &b, const SrcLine &l)
{
    const std::string &key = l.words[0];
    size_t n = l.words.size();
    long a, v;
    if (key == "fuses" || key == "line" || key == "turbo") {
        long &field = key == "fuses" ? b.fuses : key == "line" ? b.line : b.turbo;
        if (!b.seen.insert(key).second)
            jerr(b, l.number, "\"" + key + "\" given twice");
        else if (n != 2)
            jerr(b, l.number, key + " takes one number");
        else
            number(b, l, l.words[1], 0, 65535, field);
    } else if (key == "run") {
        if (n != 3)
            jerr(b, l.number, "run takes COUNT VALUE");
        else if (number(b, l, l.words[1], 1, 65535, a) && number(b, l, l.words[2], 0, 1, v))
            b.runs.push_back({a, v});
    } else if (key == "column" || key == "fbcolumn") {
        auto &table = key == "column" ? b.columns : b.fbcolumn;
        if (n != 3)
            jerr(b, l.number, key + " takes a number and a column");
        else if (number(b, l, l.words[1], 1, JAF_MAX_PINS, a) &&
                 number(b, l, l.words[2], 0, JAF_MAX_LINE, v) && !table.emplace(a, v).second)
            jerr(b, l.number, key + " " + l.words[1] + " given twice");
    } else if (key == "archlist") {
        archlist_line(b, l);
    } else if (key == "macrocell") {
        macrocell_line(b, l);
    } else if (key == "mcarch") {
        mcarch_line(b, l);
    } else if (key == "clockrow" || key == "termrow" || key == "fbscope") {
        bool &flag = key == "clockrow" ? b.clock_in_oe : key == "termrow" ? b.term_in_oe : b.quadrant_fb;
        const char *word = key == "fbscope" ? "quadrant" : "oe";
        if (!b.seen.insert(key).second)
            jerr(b, l.number, "\"" + key + "\" given twice");
        else if (n != 2 || l.words[1] != word)
            jerr(b, l.number, key + " takes the one word " + word);
        else
            flag = true;
    } else if (key == "input" || key == "mcinput") {
        codes_line(b, l, key == "input" ? b.input_codes : b.mc_input_codes);
    } else {
        jerr(b, l.number, "unknown key \"" + key + "\" in the jedec section");
    }
}

// The section named `name`; a "jedec NAME from OTHER" section takes OTHER's
// lines first, its own lines replacing the fuse count and the default runs.
bool collect_section(JafBuild &b, std::vector<SrcLine> &lines)
{
    for (const auto &s : b.dev.sections) {
        if (s.head.words[0] != "jedec" || s.head.words.size() < 2 || s.head.words[1] != b.name)
            continue;
        if (s.head.words.size() == 4 && s.head.words[2] == "from") {
            for (const auto &o : b.dev.sections)
                if (o.head.words[0] == "jedec" && o.head.words.size() == 2 &&
                    o.head.words[1] == s.head.words[3])
                    for (const auto &l : o.lines)
                        if (l.words[0] != "fuses" && l.words[0] != "run")
                            lines.push_back(l);
            if (lines.empty()) {
                jerr(b, s.head.number, "no plain jedec section " + s.head.words[3] + " to start from");
                return false;
            }
            for (const auto &l : s.lines)
                if (l.words[0] != "fuses" && l.words[0] != "run")
                    jerr(b, l.number, "a section made from another gives only fuses and run");
        } else if (s.head.words.size() != 2) {
            jerr(b, s.head.number, "jedec takes NAME or NAME from OTHER");
            return false;
        }
        lines.insert(lines.end(), s.lines.begin(), s.lines.end());
        return true;
    }
    jerr(b, 0, "no jedec section " + b.name);
    return false;
}

// The settings of check-list code 9 that the layout depends on.
void read_check_settings(JafBuild &b)
{
    std::vector<long> d;
    if (!dev_check_entry(b.dev, CHECK_FUSE_SETTINGS, d)) {
        jerr(b, 0, "the chip part has no check 9 entry (fuse sense, inversion, row defaults, complement)");
        return;
    }
    b.sense = d[1];
    b.complement = d[5];
    if (d[1] != 0 && d[1] != 1)
        jerr(b, 0, "check 9: the fuse sense (data 1) must be 0 or 1");
    if (d[3] != 0 && d[3] != 1 && d[4] != 0 && d[4] != 1)
        jerr(b, 0, "check 9: the row defaults (data 3 and 4) must be 0 or 1");
}

std::string fuse_text(long f)
{
    return "fuse " + std::to_string(f);
}

// Rows, columns and architecture fuses must lie inside the array.
void check_layout(JafBuild &b)
{
    if (b.fuses < 1 || b.fuses > JAF_MAX_FUSES)
        jerr(b, 0, "fuses must lie in 1.." + std::to_string(JAF_MAX_FUSES));
    if (b.line < 1 || b.line > JAF_MAX_LINE)
        jerr(b, 0, "line (fuses per L line and per product row) must lie in 1.." + std::to_string(JAF_MAX_LINE));
    if (b.dev.errs.count)
        return;
    long total = 0;
    for (auto &r : b.runs)
        total += r.first;
    if (total != b.fuses)
        jerr(b, 0,
             "the default runs cover " + std::to_string(total) + " fuses, not the " +
                 std::to_string(b.fuses) + " of the array");
    if (b.turbo > b.fuses)
        jerr(b, 0, "more TURBO bits than fuses");
    // The pin list's word (check-list codes 7 and 10) is the line width with
    // which the test-vector tool writes the JEDEC file back.
    for (int code : {CHECK_JEDEC_WORD, CHECK_PIN_LIST}) {
        std::vector<long> d;
        if (dev_check_entry(b.dev, code, d) && !d.empty() && d[0] != 0 && d[0] != b.line)
            jerr(b, 0,
                 "check " + std::to_string(code) + ": the pin list's line width " + std::to_string(d[0]) +
                     " is not the line of " + std::to_string(b.line) + " fuses");
    }
    for (auto &[pin, col] : b.columns)
        if (col + b.complement >= b.line)
            jerr(b, 0, "column of pin " + std::to_string(pin) + " and its complement pass the row width");
    for (auto &[m, col] : b.fbcolumn)
        if (col + b.complement >= b.line)
            jerr(b, 0, "feedback column of macrocell " + std::to_string(m) + " passes the row width");
    int steered = 0;
    for (auto &[m, mc] : b.macrocells)
        steered += mc.steer[0] >= 0;
    b.steering = steered > 0;
    if (steered && steered != long(b.macrocells.size()))
        jerr(b, 0, "steer= is given for some macrocells, not for all");
    if (b.steering && b.term_in_oe)
        jerr(b, 0, "termrow oe goes with unsteered product rows, not with steer=");
    for (auto &[m, mc] : b.macrocells) {
        if (mc.first + mc.count * b.line > b.fuses)
            jerr(b, mc.line, "the product rows of macrocell " + std::to_string(m) + " pass the fuse count");
        // Steered rows are two groups of equal size: LOW (slots 2 and 8),
        // then UP (slots 3 and 9).
        if (b.steering && (mc.count % 2 != 0 || mc.count / 2 > JAF_MAX_ROWS))
            jerr(b, mc.line, "a steered macrocell has two groups of rows: an even count");
        for (long f : mc.steer)
            if (f >= b.fuses)
                jerr(b, mc.line,
                     "steering " + fuse_text(f) + " of macrocell " + std::to_string(m) +
                         " is beyond the array");
        if (b.clock_in_oe && mc.control[JAF_CLOCK] >= 0)
            jerr(b, mc.line, "with clockrow oe the clock term is the OE row: no clock= row");
        if (b.clock_in_oe && mc.control[JAF_OE] < 0)
            jerr(b, mc.line, "with clockrow oe every macrocell needs its oe= row");
        if (b.term_in_oe && mc.count + 1 > JAF_MAX_ROWS)
            jerr(b, mc.line,
                 "with termrow oe a macrocell has at most " + std::to_string(JAF_MAX_ROWS - 1) + " rows");
        if (b.term_in_oe && mc.control[JAF_OE] < 0)
            jerr(b, mc.line, "with termrow oe every macrocell needs its oe= row");
        if (b.term_in_oe && mc.control[JAF_OE] >= mc.first &&
            mc.control[JAF_OE] < mc.first + mc.count * b.line)
            jerr(b, mc.line,
                 "with termrow oe the oe= row of macrocell " + std::to_string(m) +
                     " lies among its product rows");
        for (int c = 1; c <= JAF_CONTROL_KINDS; c++)
            if (mc.control[c] >= 0 && mc.control[c] + b.line > b.fuses)
                jerr(b, mc.line,
                     std::string(control_names[c]) + " row of macrocell " + std::to_string(m) +
                         " passes the fuse count");
        auto g = b.groups.find(mc.group);
        if (g == b.groups.end()) {
            jerr(b, mc.line, "no mcarch group " + mc.group);
            continue;
        }
        for (auto &[code, pair] : g->second)
            for (const std::string *ln : {&pair.first, &pair.second}) {
                if (*ln == "-")
                    continue;
                auto a = b.lists.find(*ln);
                if (a == b.lists.end()) {
                    jerr(b, mc.line, "no archlist " + *ln);
                    continue;
                }
                for (auto &f : a->second.fuses)
                    if (mc.base + f.first >= b.fuses)
                        jerr(b, a->second.line,
                             "archlist " + *ln + " on macrocell " + std::to_string(m) + " sets " +
                                 fuse_text(mc.base + f.first) + ", beyond the array");
            }
    }
}

// The jedec macrocells against the chip part: numbers, pins, product terms,
// permitted cell kinds, and the supply pins.
void check_against_chip(JafBuild &b)
{
    const DeviceSource &d = b.dev;
    long highest = dev_block_word(d, DEV_HIGHEST_PIN);
    if (dev_pin_entry(d, DEV_NODE, 0) != 0)
        jerr(b, 0, "the node base (pin 0) must be 0: the defaults file numbers macrocells from 1");
    if (long(b.macrocells.size()) != dev_block_word(d, DEV_MACROCELLS))
        jerr(b, 0,
             "the jedec section describes " + std::to_string(b.macrocells.size()) + " macrocells, the chip " +
                 std::to_string(dev_block_word(d, DEV_MACROCELLS)));
    int vcc = 0, gnd = 0;
    for (long p = 1; p <= highest; p++) {
        long cap = dev_pin_entry(d, DEV_CAPABILITY, p);
        vcc += cap == CAP_VCC;
        gnd += cap == CAP_GND;
        if ((cap == CAP_VCC || cap == CAP_GND) && b.columns.count(p))
            jerr(b, 0, "supply pin " + std::to_string(p) + " has an input column");
        if (!(cap & CAP_MACROCELL))
            continue;
        long m = dev_pin_entry(d, DEV_NODE, p);
        auto it = b.macrocells.find(m);
        if (it == b.macrocells.end()) {
            jerr(b, 0,
                 "chip pin " + std::to_string(p) + " has macrocell " + std::to_string(m) +
                     ", which the jedec section does not describe");
            continue;
        }
        // A steered macrocell's sum may take four groups: its own two and one
        // of each neighbour.
        long terms = b.steering ? 2 * it->second.count : it->second.count;
        if (terms != dev_pin_entry(d, DEV_SOP, p))
            jerr(b, it->second.line,
                 "macrocell " + std::to_string(m) + " has " + std::to_string(it->second.count) +
                     " product rows, its pin's sop is " + std::to_string(dev_pin_entry(d, DEV_SOP, p)) +
                     (b.steering ? " (a steered sum takes four groups: twice the rows)" : ""));
        auto g = b.groups.find(it->second.group);
        std::set<long> codes = dev_codes_on_pin(d, d.dit, p);
        for (long c : dev_codes_on_pin(d, d.mct, p))
            codes.insert(c);
        bool takes_input = false;
        for (long c : codes) {
            takes_input = takes_input || c < JAF_MC_CODE_BASE;
            if (c < JAF_MC_CODE_BASE && c >= 1 && c < INPUT_CODES && !b.mc_input_codes.count(c))
                jerr(b, it->second.line,
                     "the chip allows input code " + std::to_string(c) + " on pin " + std::to_string(p) +
                         ", which mcinput does not list");
            if (c < JAF_MC_CODE_BASE || c >= JAF_MC_CODE_BASE + MAX_MC_CODES || g == b.groups.end())
                continue;
            auto e = g->second.find(c);
            if (e == g->second.end() || (e->second.first == "-" && e->second.second == "-"))
                jerr(b, it->second.line,
                     "the chip allows code " + std::to_string(c) + " on pin " + std::to_string(p) +
                         ", which the architecture group " + it->second.group + " does not offer");
        }
        if (takes_input && (g == b.groups.end() || !g->second.count(JAF_MC_INPUT_CODE)))
            jerr(b, it->second.line, "inputs on macrocell pins need mcarch " + it->second.group + " 120");
    }
    for (auto &[m, mc] : b.macrocells)
        if (dev_pin_of_macrocell(d, m) == 0)
            jerr(b, mc.line,
                 "macrocell " + std::to_string(m) + " has no pin with that node in the chip part");
    // The chip lends a pin-enabled register the terms of its enable row
    // (check entry 13); the defaults file must give the sum that row.
    std::vector<long> lent;
    long lent_terms = dev_check_entry(d, CHECK_ENABLE_ROW, lent) && !lent.empty() ? lent[0] : 0;
    if (lent_terms != (b.term_in_oe ? 1 : 0))
        jerr(b, 0,
             "the chip's check 13 lends registers " + std::to_string(lent_terms) +
                 " enable-row terms; termrow oe gives " + (b.term_in_oe ? "one" : "none"));
    long pairs = long(d.alc_map.size() / 2);
    if (b.steering != (dev_block_word(d, DEV_ARCH) == 3 && pairs > 0))
        jerr(b, 0, "product steering (steer=) goes with an architecture 3 chip that has an allocation map");
    if (b.steering && pairs != long(b.macrocells.size()))
        jerr(b, 0,
             "the allocation map names " + std::to_string(pairs) + " macrocells, the jedec section " +
                 std::to_string(b.macrocells.size()));
    if (b.quadrant_fb)
        for (auto &[m, mc] : b.macrocells) {
            long p = dev_pin_of_macrocell(d, m);
            if (p && dev_pin_entry(d, DEV_QUADRANT, p) < 1)
                jerr(b, mc.line, "fbscope quadrant: macrocell " + std::to_string(m) + " lies in no quadrant");
        }
    if (vcc != 1 || gnd != 1)
        jerr(b, 0, "the chip part needs exactly one VCC pin (cap=0x0080) and one GND pin (cap=0x0100)");
    for (auto &[pin, col] : b.columns)
        if (pin > highest)
            jerr(b, 0, "column pin " + std::to_string(pin) + " is above the highest pin");
}

// ---- layout of the file ---------------------------------------------------

struct JafTables {
    std::vector<long> pool{0}; // index 0: the empty list
    long pin_list = -1, mc_list = -1;
    std::map<long, long> quad_mc_list; // quadrant -> its macrocell column list (fbscope quadrant)
    long rows = 0;                     // h10
    long entries = 0;                  // row entries per macrocell: h10, or h10 x 2 when steered
    long control_entries = 1;          // h12
    // control-row map: [kind][macrocell] entry; control rows: [kind] fuses
    std::vector<std::vector<long>> cmap, crow;
};

long add_list(JafTables &t, const std::vector<long> &entries, long count)
{
    long at = long(t.pool.size());
    t.pool.push_back(count);
    t.pool.insert(t.pool.end(), entries.begin(), entries.end());
    return at;
}

// The product rows a macrocell's sum may take: its own, and its oe row
// last with termrow oe.
long sum_rows(const JafBuild &b, const JafMacrocell &mc)
{
    return mc.count + (b.term_in_oe ? 1 : 0);
}

// The first fuse of product row k (from 1) of a macrocell.
long row_fuse(const JafBuild &b, const JafMacrocell &mc, long k)
{
    if (k <= mc.count)
        return mc.first + (k - 1) * b.line;
    return k == mc.count + 1 && b.term_in_oe ? mc.control[JAF_OE] : JAF_NO_FUSE;
}

void plan_tables(JafBuild &b, JafTables &t)
{
    long highest = dev_block_word(b.dev, DEV_HIGHEST_PIN), nmc = long(b.macrocells.size());
    std::vector<long> pins, mcs;
    for (long p = 1; p <= highest; p++)
        pins.push_back(b.columns.count(p) ? b.columns[p] : JAF_NO_FUSE);
    for (long m = 1; m <= nmc; m++) {
        long p = dev_pin_of_macrocell(b.dev, m);
        long col = b.fbcolumn.count(m) ? b.fbcolumn[m] : b.columns.count(p) ? b.columns[p] : JAF_NO_FUSE;
        mcs.push_back(col);
    }
    t.pin_list = add_list(t, pins, highest);
    t.mc_list = add_list(t, mcs, nmc);
    if (b.quadrant_fb)
        for (long m = 1; m <= nmc; m++) {
            long q = dev_pin_entry(b.dev, DEV_QUADRANT, dev_pin_of_macrocell(b.dev, m));
            if (t.quad_mc_list.count(q))
                continue;
            std::vector<long> local;
            for (long k = 1; k <= nmc; k++)
                local.push_back(dev_pin_entry(b.dev, DEV_QUADRANT, dev_pin_of_macrocell(b.dev, k)) == q
                                    ? mcs[size_t(k - 1)]
                                    : JAF_NO_FUSE);
            t.quad_mc_list[q] = add_list(t, local, nmc);
        }
    for (auto &[name, a] : b.lists) {
        std::vector<long> w;
        for (auto &f : a.fuses) {
            w.push_back(f.first);
            w.push_back(f.second);
        }
        long n = long(a.fuses.size());
        a.index = add_list(t, w, a.inverted ? -n : n);
        if (a.inverted && n == 0)
            jerr(b, a.line, "an inverted archlist needs at least one setting: its count carries the mark");
    }
    if (long(t.pool.size()) - 1 > JAF_MAX_POOL_LAST)
        jerr(b, 0,
             "the fuse-list pool needs " + std::to_string(t.pool.size()) + " words, more than " +
                 std::to_string(JAF_MAX_POOL_LAST + 1));
    t.cmap.assign(JAF_CONTROL_KINDS + 1, std::vector<long>(size_t(nmc + 1), 0));
    t.crow.assign(JAF_CONTROL_KINDS + 1, {});
    for (auto &[m, mc] : b.macrocells) {
        t.entries = std::max(t.entries, sum_rows(b, mc));
        t.rows = b.steering ? t.entries / 2 : t.entries;
        for (int c = 1; c <= JAF_CONTROL_KINDS; c++) {
            if (mc.control[c] < 0)
                continue;
            auto &row = t.crow[size_t(c)];
            size_t e = 0;
            while (e < row.size() && row[e] != mc.control[c])
                e++;
            if (e == row.size())
                row.push_back(mc.control[c]);
            t.cmap[size_t(c)][size_t(m)] = long(e + 1);
            t.control_entries = std::max(t.control_entries, long(row.size()));
        }
    }
    if (b.quadrant_fb)
        for (int c = 1; c <= JAF_CONTROL_KINDS; c++) {
            std::map<long, long> quad_of_entry;
            for (auto &[m, mc] : b.macrocells) {
                long e = t.cmap[size_t(c)][size_t(m)];
                long q = dev_pin_entry(b.dev, DEV_QUADRANT, dev_pin_of_macrocell(b.dev, m));
                if (e > 0 && !quad_of_entry.emplace(e, q).second && quad_of_entry[e] != q)
                    jerr(b, mc.line,
                         std::string(control_names[c]) + " row of macrocell " + std::to_string(m) +
                             " is shared with another quadrant: its feedback columns differ");
            }
        }
    // The clock term of a macrocell is its OE row: the clock kind's map
    // names the OE row's entry.
    if (b.clock_in_oe)
        t.cmap[JAF_CLOCK] = t.cmap[JAF_OE];
    if (t.control_entries > JAF_MAX_CONTROL_ENTRIES)
        jerr(b, 0, "more than " + std::to_string(JAF_MAX_CONTROL_ENTRIES) + " rows of one control kind");
}

// The quadrant of the macrocells that use entry e of control row c (with
// fbscope quadrant they lie in one quadrant; plan_tables checks it).
long control_row_quadrant(const JafBuild &b, const JafTables &t, int c, long e)
{
    for (auto &[m, mc] : b.macrocells)
        if (t.cmap[size_t(c)][size_t(m)] == e)
            return dev_pin_entry(b.dev, DEV_QUADRANT, dev_pin_of_macrocell(b.dev, m));
    return t.quad_mc_list.begin()->first;
}

// Macrocell codes of the architecture table: 100..122, or up to the
// highest code an mcarch line names.
long mc_codes(const JafBuild &b)
{
    long n = MC_CODES;
    for (auto &[group, codes] : b.groups)
        for (auto &[code, pair] : codes)
            n = std::max(n, code - JAF_MC_CODE_BASE + 1);
    return n;
}

long list_index(const JafBuild &b, const std::string &name)
{
    return name == "-" ? -1 : b.lists.at(name).index;
}

void put_entry(ByteImage &img, long a, long c)
{
    put_i16(img, a);
    put_i16(img, c);
}

// The header words of the file (the words not set here are 0).
void plan_header(const JafBuild &b, const JafTables &t, uint16_t h[JAF_HEADER_WORDS])
{
    long highest = dev_block_word(b.dev, DEV_HIGHEST_PIN);
    const std::pair<int, long> words[] = {
        {JAF_ID, JAF_ID_WORD},
        {JAF_REVISION, JAF_REVISION_WORD},
        {JAF_LINE, b.line},
        {JAF_PINS, highest},
        {JAF_INPUT_PINS, highest},
        {JAF_INPUT_CODES, INPUT_CODES},
        {JAF_MACROCELLS, long(b.macrocells.size())},
        {JAF_MC_CODES, mc_codes(b) - 1},
        {JAF_ROWS, t.rows},
        {JAF_CONTROL_ROWS, JAF_CONTROL_KINDS},
        {JAF_CONTROL_ENTRIES, t.control_entries},
        {JAF_POOL_LAST, long(t.pool.size()) - 1},
        {JAF_FUSES, b.fuses},
        {JAF_STEERING, b.steering ? 2 : 0},
        {JAF_CLOCK_IN_OE, b.clock_in_oe ? 1 : 0},
        {JAF_RUNS, long(b.runs.size())},
        {JAF_TURBO, b.turbo},
    };
    std::fill(h, h + JAF_HEADER_WORDS, 0);
    for (const auto &[k, v] : words)
        h[k] = uint16_t(v);
}

// The header against the ranges the assembler reads a defaults file in.
void check_header(JafBuild &b, const uint16_t h[JAF_HEADER_WORDS])
{
    int k = jaf_header_fault(h);
    if (k >= 0)
        jerr(b, 0,
             "header word h" + std::to_string(k) + " (" + std::to_string(h[k]) +
                 ") lies outside the range the assembler reads");
}

// The fuse of entry e (from 1) of control row c, JAF_NO_FUSE past its end.
long control_fuse(const JafTables &t, int c, long e)
{
    const auto &row = t.crow[size_t(c)];
    return e <= long(row.size()) ? row[size_t(e - 1)] : JAF_NO_FUSE;
}

// The input architecture table: a pin without a macrocell takes the input
// codes whether or not it reaches the array (a clock or enable pin only
// drives its line).
void put_input_arch(const JafBuild &b, ByteImage &img)
{
    long highest = dev_block_word(b.dev, DEV_HIGHEST_PIN);
    for (long p = 1; p <= highest; p++) {
        long cap = dev_pin_entry(b.dev, DEV_CAPABILITY, p);
        bool input = !(cap & CAP_MACROCELL) && cap != CAP_VCC && cap != CAP_GND && cap != 0;
        for (long c = 0; c < INPUT_CODES; c++)
            put_entry(img, 0, input && b.input_codes.count(c) ? 0 : -1);
    }
}

// The pin map's word of each pin: its macrocell, -2 VCC, -1 GND, 0 none.
void put_pin_table(const JafBuild &b, ByteImage &img)
{
    long highest = dev_block_word(b.dev, DEV_HIGHEST_PIN);
    for (long p = 1; p <= highest; p++) {
        long cap = dev_pin_entry(b.dev, DEV_CAPABILITY, p);
        long e = cap == CAP_VCC          ? -2
                 : cap == CAP_GND        ? -1
                 : (cap & CAP_MACROCELL) ? dev_pin_entry(b.dev, DEV_NODE, p)
                                         : 0;
        put_i16(img, e);
    }
}

// The macrocell architecture table: each macrocell's base and the fuse
// lists of each of its codes.
void put_mc_arch(const JafBuild &b, ByteImage &img)
{
    for (auto &[m, mc] : b.macrocells) {
        const auto &g = b.groups.at(mc.group);
        for (long c = JAF_MC_CODE_BASE; c < JAF_MC_CODE_BASE + mc_codes(b); c++) {
            auto e = g.find(c);
            put_i16(img, mc.base);
            put_i16(img, e == g.end() ? -1 : list_index(b, e->second.first));
            put_i16(img, e == g.end() ? -1 : list_index(b, e->second.second));
        }
    }
}

// A column table of product rows whose columns are those of pool list
// `list` (the pins' or the macrocells' feedback, by quadrant with fbscope
// quadrant).
void put_row_columns(const JafBuild &b, const JafTables &t, long list, ByteImage &img)
{
    for (auto &[m, mc] : b.macrocells) {
        long rows_list = list;
        if (list == t.mc_list && b.quadrant_fb)
            rows_list = t.quad_mc_list.at(dev_pin_entry(b.dev, DEV_QUADRANT, dev_pin_of_macrocell(b.dev, m)));
        for (long k = 1; k <= t.entries; k++)
            put_entry(img, row_fuse(b, mc, k), k <= sum_rows(b, mc) ? rows_list : -1);
    }
}

// A column table of control rows, as put_row_columns.
void put_control_columns(const JafBuild &b, const JafTables &t, long list, ByteImage &img)
{
    for (int c = 1; c <= JAF_CONTROL_KINDS; c++)
        for (long e = 1; e <= t.control_entries; e++) {
            long rows_list = e <= long(t.crow[size_t(c)].size()) ? list : -1;
            if (rows_list == t.mc_list && b.quadrant_fb)
                rows_list = t.quad_mc_list.at(control_row_quadrant(b, t, c, e));
            put_entry(img, control_fuse(t, c, e), rows_list);
        }
}

// The control-row map: each macrocell's entry of each control row.
void put_control_map(const JafBuild &b, const JafTables &t, ByteImage &img)
{
    for (int c = 1; c <= JAF_CONTROL_KINDS; c++)
        for (long m = 1; m <= long(b.macrocells.size()); m++)
            put_i16(img, t.cmap[size_t(c)][size_t(m)]);
}

// The input codes that leave a macrocell's pin an input.
void put_input_code_map(const JafBuild &b, const JafTables &, ByteImage &img)
{
    for (long c = 0; c < INPUT_CODES; c++)
        put_i16(img, b.mc_input_codes.count(c) ? JAF_MC_INPUT_CODE : 0);
}

void put_pool(const JafBuild &, const JafTables &t, ByteImage &img)
{
    for (long w : t.pool)
        put_i16(img, w);
}

void put_default_runs(const JafBuild &b, const JafTables &, ByteImage &img)
{
    for (auto &r : b.runs)
        put_entry(img, r.first, r.second);
}

// The product-row table: the first fuse of each row entry of a macrocell.
void put_product_rows(const JafBuild &b, const JafTables &t, ByteImage &img)
{
    for (auto &[m, mc] : b.macrocells)
        for (long k = 1; k <= t.entries; k++)
            put_entry(img, 0, row_fuse(b, mc, k));
}

// The control-row table: the first fuse of each entry of each control row.
void put_control_rows(const JafBuild &, const JafTables &t, ByteImage &img)
{
    for (int c = 1; c <= JAF_CONTROL_KINDS; c++)
        for (long e = 1; e <= t.control_entries; e++)
            put_entry(img, 0, control_fuse(t, c, e));
}

// The steering table: the fuses of slots 8, 9, 2 and 3 of each macrocell.
void put_steering(const JafBuild &b, const JafTables &, ByteImage &img)
{
    if (b.steering)
        for (auto &[m, mc] : b.macrocells)
            for (long f : mc.steer)
                put_i16(img, f);
}

// The writer of each section the builder writes (devlayout.h gives what
// each holds); the header leaves out the MISER list and the control
// tables' row 0, which have none.
const struct SectionWriter {
    JafSection section;
    void (*put)(const JafBuild &, const JafTables &, ByteImage &);
} section_writers[] = {
    {JAF_CONTROL_MAP, put_control_map},
    {JAF_PIN_TABLE, [](const JafBuild &b, const JafTables &, ByteImage &img) { put_pin_table(b, img); }},
    {JAF_INPUT_CODE_MAP, put_input_code_map},
    {JAF_POOL, put_pool},
    {JAF_DEFAULT_RUNS, put_default_runs},
    {JAF_PRODUCT_ROW_TABLE, put_product_rows},
    {JAF_CONTROL_ROW_TABLE, put_control_rows},
    {JAF_INPUT_ARCH_TABLE, [](const JafBuild &b, const JafTables &, ByteImage &img) { put_input_arch(b, img); }},
    {JAF_PIN_COLUMN_TABLE,
     [](const JafBuild &b, const JafTables &t, ByteImage &img) { put_row_columns(b, t, t.pin_list, img); }},
    {JAF_PIN_CONTROL_COLUMN_TABLE,
     [](const JafBuild &b, const JafTables &t, ByteImage &img) { put_control_columns(b, t, t.pin_list, img); }},
    {JAF_MC_ARCH_TABLE, [](const JafBuild &b, const JafTables &, ByteImage &img) { put_mc_arch(b, img); }},
    {JAF_MC_COLUMN_TABLE,
     [](const JafBuild &b, const JafTables &t, ByteImage &img) { put_row_columns(b, t, t.mc_list, img); }},
    {JAF_MC_CONTROL_COLUMN_TABLE,
     [](const JafBuild &b, const JafTables &t, ByteImage &img) { put_control_columns(b, t, t.mc_list, img); }},
    {JAF_STEERING_TABLE, put_steering},
};

void jaf_image(JafBuild &b, JafTables &t, const uint16_t header[JAF_HEADER_WORDS], ByteImage &img)
{
    for (int k = 0; k < JAF_HEADER_WORDS; k++)
        put_i16(img, header[k]);
    for (JafSection section : jaf_file_order)
        for (const SectionWriter &w : section_writers)
            if (w.section == section)
                w.put(b, t, img);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mkjaf DEVICE.dev NAME OUTPUT.jaf\n");
        return 2;
    }
    JafBuild b;
    b.name = argv[2];
    std::string output = argv[3];
    std::vector<SrcLine> lines;
    if (read_device_source(argv[1], b.dev) && collect_section(b, lines)) {
        for (const auto &l : lines)
            jaf_line(b, l);
        read_check_settings(b);
    }
    if (b.dev.errs.count == 0)
        check_layout(b);
    if (b.dev.errs.count == 0)
        check_against_chip(b);
    JafTables t;
    uint16_t header[JAF_HEADER_WORDS] = {};
    if (b.dev.errs.count == 0)
        plan_tables(b, t);
    if (b.dev.errs.count == 0) {
        plan_header(b, t, header);
        check_header(b, header);
    }
    ByteImage img;
    if (b.dev.errs.count == 0)
        jaf_image(b, t, header, img);
    if (b.dev.errs.count > 0 || !write_image(output, img)) {
        ::unlink(output.c_str());
        return 1;
    }
    return 0;
}
