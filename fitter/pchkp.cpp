// pchkp.cpp: the device setup, the device rule check and the small
// predicates, conversions and pin-name lookups they share with the other
// fitter phases.
#include "fitter/pchkp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "fitter/fitter.h"
#include "platform/ascii.h"
#include "support/msgdb.h"
#include "support/ctlpins.h"
#include "support/partsdb.h"

// Indexed by control kind (CTL_CLOCK, CTL_OE and CTL_SOP index it elsewhere in this file). The
// usage field of each entry is a distinct single bit, so a cell's usage mask can collect several
// control kinds and be tested for each one.
const ControlCodeDef control_codes[7] = {
    {15, 0, 0x01}, {3, 1, 0x02}, {5, 2, 0x04}, {6, 3, 0x08}, {12, 4, 0x10}, {9, 5, 0x20}, {10, 6, 0x40},
};

namespace {

// Reads a signed 16-bit little-endian word. For example, bytes 0x34 0x12 give 0x1234, and 0xFF
// 0xFF give -1. Both bytes at offset and offset+1 must exist.
int16_t word_at(const std::vector<uint8_t> &b, size_t offset)
{
    return static_cast<int16_t>(b[offset] | (b[offset + 1] << 8));
}

// Fills `count` consecutive words, stepping two bytes per word from `offset`.
void words_at(const std::vector<uint8_t> &b, size_t offset, int16_t *out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = word_at(b, offset + 2 * i);
}

// Describes the first failed check of a device: the field's name, the entry index within it and
// the offending value. bad_device passes these to MSG_FIT_BAD_DEVICE.
struct DeviceFault {
    const char *field = nullptr;
    int entry = 0;
    int value = 0;
};

// Always returns false, so a check can record the fault and fail in a single `return fault(...)`.
bool fault(DeviceFault &f, const char *field, int entry, int value)
{
    f = {field, entry, value};
    return false;
}

// Checks every index the fitter takes from the device block.
bool check_block(const DeviceBlock &b, const std::vector<int16_t> &alc, const std::vector<PinMapEntry> &pins,
                 DeviceFault &f)
{
    // Only architectures 0, 2, 3 and 4 are accepted.
    if (b.arch != 0 && b.arch != 2 && b.arch != 3 && b.arch != 4)
        return fault(f, "arch", 0, b.arch);
    // The per-pin arrays are walked from 0 to highest_pin, so this bound keeps those loops inside
    // DEV_MAX_PIN.
    if (b.highest_pin < 1 || b.highest_pin > DEV_MAX_PIN)
        return fault(f, "highest_pin", 0, b.highest_pin);
    // The package pins must be a subset of the pin range: 0 to highest_pin.
    if (b.package_pins < 0 || b.package_pins > b.highest_pin)
        return fault(f, "package_pins", 0, b.package_pins);
    if (b.quadrants < 0 || b.quadrants > DEV_MAX_QUADRANTS)
        return fault(f, "quadrants", 0, b.quadrants);
    // The nested conditionals report the first negative count, checked in the order macrocells,
    // max_pterms, clock_cells.
    if (b.macrocells < 0 || b.max_pterms < 0 || b.clock_cells < 0)
        return fault(f,
                     b.macrocells < 0   ? "macrocells"
                     : b.max_pterms < 0 ? "max_pterms"
                                        : "clock_cells",
                     0,
                     b.macrocells < 0   ? b.macrocells
                     : b.max_pterms < 0 ? b.max_pterms
                                        : b.clock_cells);
    // Control signal words are only bounded from above here; polarities must lie in 0..2.
    for (int k = 0; k < 7; ++k) {
        if (b.control_signals[k] > DEV_MAX_PIN)
            return fault(f, "control_signals", k, b.control_signals[k]);
        if (b.control_polarity[k] < 0 || b.control_polarity[k] > 2)
            return fault(f, "control_polarity", k, b.control_polarity[k]);
    }
    // Entry 0 is checked as well, because pin 0's quadrant and group are read by device_setup.
    for (int p = 0; p <= b.highest_pin; ++p) {
        // Only the upper bound is checked. A negative quadrant passes, and device_setup skips pins
        // with q < 0.
        if (b.quadrant[p] >= QUAD_RECORDS)
            return fault(f, "quad", p, b.quadrant[p]);
        // The quadrant placement takes a user pin's input group for the
        // cell's quadrant.
        if (b.group[p] >= QUAD_RECORDS)
            return fault(f, "group", p, b.group[p]);
        // The node is bounded by the macrocell count for real pins only; entry 0 is exempt.
        if (p > 0 && (b.node[p] < 0 || b.node[p] > b.macrocells))
            return fault(f, "node", p, b.node[p]);
        if (b.sop[p] < 0)
            return fault(f, "sop", p, b.sop[p]);
        if (b.ctl[p] < 0)
            return fault(f, "ctl", p, b.ctl[p]);
    }
    // Every word of the alc map must name a macrocell in 0..macrocells.
    for (size_t i = 0; i < alc.size(); ++i)
        if (alc[i] < 0 || alc[i] > b.macrocells)
            return fault(f, "alc", static_cast<int>(i), alc[i]);
    // The alc map is read as pairs, so an odd length is a fault. Its size is reported as the
    // entry.
    if (alc.size() % 2 != 0)
        return fault(f, "alc", static_cast<int>(alc.size()), 0);
    // Pin map entries may not name a pin above highest_pin.
    for (const PinMapEntry &e : pins)
        if (e.pin > b.highest_pin)
            return fault(f, "pin", e.pin, e.pin);
    return true;
}

// Never returns. It raises the fatal device message with the chip name and the three fault fields.
[[noreturn]] void bad_device(FitterState &fs, const DeviceFault &f)
{
    fit_fatal(fs, MSG_FIT_BAD_DEVICE, fs.dev.chip, f.field, f.entry, f.value);
}

// Pin names are used only when device_word is at least 2 and the pin map holds between 2 and 32768
// entries. Otherwise the lookups below fall back or fail.
bool has_names(const FitterState &fs)
{
    size_t n = fs.dev.pin_map.size();
    return fs.dev.counts.device_word >= 2 && n >= 2 && n <= 32768;
}

// Searches the inclusive range first..last. An empty range, such as last = -1 for an empty table,
// gives false.
bool in_ioa(const std::vector<int16_t> &ioa, int first, int last, int code)
{
    for (int i = first; i <= last; ++i)
        if (ioa[i] == code)
            return true;
    return false;
}

// Whether the device codes `ioa` hold the code of any latch kind.
bool offers_latches(const std::vector<int16_t> &ioa)
{
    // Used only to choose the wording of the error for a latch kind that the device lacks.
    for (int k = 0; k < CELL_KINDS; ++k)
        if ((cell_kind_flags(k) & CK_LATCH) &&
            in_ioa(ioa, 0, static_cast<int>(ioa.size()) - 1, cell_kind(k).code))
            return true;
    return false;
}

// The first triple of `list` for `pin`, or -1.
int triple_of(const std::vector<int16_t> &list, int pin)
{
    // The list is read as (pin, first, last) triples, and a trailing incomplete triple is ignored.
    // For example, with {5,0,2, 7,3,4}, pin 7 gives 3 and pin 9 gives -1.
    for (size_t i = 0; i + 2 < list.size(); i += 3)
        if (list[i] == pin)
            return static_cast<int>(i);
    return -1;
}

// Words data[1..3] select turbo, security and miser in that order. A value of 1 adds the option as
// on, 2 as off, and any other value skips it. A missing message text becomes an empty string.
void default_options(FitterState &fs, const int16_t *data)
{
    static const MsgDef names[3] = {MSG_OPT_TURBO, MSG_OPT_SECURITY, MSG_OPT_MISER};
    for (int i = 0; i < 3; ++i) {
        int v = data[i + 1];
        if (v != 1 && v != 2)
            continue;
        const char *name = get_msg(names[i].number);
        std::string n = name ? name : "";
        const char *value = get_msg(v == 1 ? MSG_OPT_ON.number : MSG_OPT_OFF.number);
        add_default_option(fs, n, value ? value : "");
    }
}

// What each code of the check list sets; a code not here sets nothing.
struct CheckApplier {
    // The check list code this entry handles.
    int code;
    // Applies one entry's data words to the fitter state.
    void (*apply)(FitterState &fs, const CheckEntry &e);
};
// The appliers read fixed positions of e.data. apply_checklist refuses entries of an exact-count
// code whose count is wrong before any of them runs.
const CheckApplier check_appliers[] = {
    {CHECK_ASYNC_INPUTS, [](FitterState &fs, const CheckEntry &) { make_async_inputs(fs); }},
    {CHECK_RULE_FLAGS,
     [](FitterState &fs, const CheckEntry &e) {
         // Rule flags F[1..6] come from data words 0..5; F[0] is not set here.
         for (int i = 0; i < 6; ++i)
             fs.rules.F[i + 1] = static_cast<uint8_t>(e.data[i]);
     }},
    {CHECK_COMMON_SIGNALS,
     [](FitterState &fs, const CheckEntry &e) {
         // The common-signal rules C[1..4] come from data words 0..3.
         for (int i = 0; i < 4; ++i)
             fs.rules.C[i + 1] = static_cast<uint8_t>(e.data[i]);
     }},
    {CHECK_KIND_LIST,
     [](FitterState &fs, const CheckEntry &e) {
         // Marks every net whose kind appears anywhere in the entry's data. The kind_list flag is
         // set even if no net matches.
         for (int n = NET_FIRST; n <= fs.N; ++n)
             for (int16_t kind : e.data)
                 if (fs.nets[n].kind == kind)
                     fs.cells[n].listed = 1;
         fs.rules.kind_list = 1;
     }},
    {CHECK_CODE4, [](FitterState &fs, const CheckEntry &) { fs.rules.code4 = 1; }},
    {CHECK_INPUT_REGISTERS,
     [](FitterState &fs, const CheckEntry &e) {
         // R1 and R2 come from the entry's first two data words.
         fs.rules.R1 = static_cast<uint8_t>(e.data[0]);
         fs.rules.R2 = static_cast<uint8_t>(e.data[1]);
     }},
    {CHECK_JEDEC_WORD,
     [](FitterState &fs, const CheckEntry &e) {
         // This code sets both words, while CHECK_PIN_LIST sets only pin_list_word. When both
         // codes appear, the entry applied later decides pin_list_word.
         fs.rules.jedec_device_word = e.data[0];
         fs.rules.pin_list_word = e.data[0];
         default_options(fs, e.data.data());
     }},
    {CHECK_PIN_LIST,
     [](FitterState &fs, const CheckEntry &e) {
         // Word 0 is the pin list word; words 1..3 carry the default options, as for the JEDEC
         // entry.
         fs.rules.pin_list_word = e.data[0];
         default_options(fs, e.data.data());
     }},
    {CHECK_PRELOAD,
     [](FitterState &fs, const CheckEntry &e) {
         // The mode and count are kept for check_preloads.
         fs.rules.preload_mode = e.data[0];
         fs.rules.preload_count = e.data[1];
     }},
    {CHECK_ENABLE_ROW, [](FitterState &fs, const CheckEntry &e) { fs.rules.enable_row_terms = e.data[0]; }},
};

} // namespace

// Returns false without touching `b` when the buffer is shorter than a device block. Otherwise the
// arch comes from a single byte, and every other field is a little-endian 16-bit word at its fixed
// offset.
bool decode_device_block(const std::vector<uint8_t> &bytes, DeviceBlock &b)
{
    if (bytes.size() < static_cast<size_t>(CHP_DEVICE_BLOCK_BYTES))
        return false;
    b.arch = bytes[DEV_ARCH];
    const struct {
        int offset;
        int16_t *field;
    } words[] = {
        {DEV_CLOCK_CELLS, &b.clock_cells},
        {DEV_CLOCK_PINS, &b.clock_pins},
        {DEV_MACROCELLS, &b.macrocells},
        {DEV_OUTPUT_PINS, &b.output_pins},
        {DEV_CLOCKS_FROM_OUTPUTS, &b.clocks_from_outputs},
        {DEV_MAX_PTERMS, &b.max_pterms},
        {DEV_HIGHEST_PIN, &b.highest_pin},
        {DEV_PACKAGE_PINS, &b.package_pins},
        {DEV_SETUP_WORD, &b.setup_word},
        {DEV_QUADRANTS, &b.quadrants},
        {DEV_QUAD_LIMIT_A, &b.quad_limit_a},
        {DEV_QUAD_LIMIT_B, &b.quad_limit_b},
        {DEV_REPORT_COLUMNS, &b.report_columns},
        {DEV_DRAWING, &b.drawing},
        {DEV_GRID_COLUMNS, &b.grid_columns},
        {DEV_GRID_ROWS, &b.grid_rows},
        {DEV_INPUT_CTL_PTERMS, &b.input_ctl_pterms},
        {DEV_CTL_PTERMS, &b.ctl_pterms},
    };
    // Each scalar field is read through the offset/pointer table above.
    for (const auto &w : words)
        *w.field = word_at(bytes, w.offset);
    words_at(bytes, DEV_CONTROL_SIGNALS, b.control_signals, DEV_CONTROL_WORDS);
    words_at(bytes, DEV_CONTROL_POLARITY, b.control_polarity, DEV_CONTROL_WORDS);
    // The capability words are stored through an int16_t view of the capability array.
    words_at(bytes, DEV_CAPABILITY, reinterpret_cast<int16_t *>(b.capability), DEV_PIN_ENTRIES);
    words_at(bytes, DEV_NODE, b.node, DEV_PIN_ENTRIES);
    words_at(bytes, DEV_SOP, b.sop, DEV_PIN_ENTRIES);
    words_at(bytes, DEV_QUADRANT, b.quadrant, DEV_PIN_ENTRIES);
    words_at(bytes, DEV_GROUP, b.group, DEV_PIN_ENTRIES);
    words_at(bytes, DEV_CTL, b.ctl, DEV_PIN_ENTRIES);
    words_at(bytes, DEV_PLACE, b.place, DEV_PLACE_WORDS);
    return true;
}

// Reads the counts and the device block first. The pin map and alc map are read only when the
// counts say they exist, and the whole set is then validated. `loaded` is set last, so a fatal
// error leaves the chip unloaded.
void load_chip(FitterState &fs, const std::string &chip)
{
    DeviceState &d = fs.dev;
    d.chip = chip;
    std::vector<uint8_t> bytes;
    if (!chp_read_counts(d.chip, d.counts) || !chp_read_device_block(d.chip, bytes))
        fit_fatal(fs, MSG_FIT_CHIP_READ, dev_file_status_text());
    // Decoding the block fills d.block field by field from the bytes just read.
    decode_device_block(bytes, d.block);
    d.pin_map.clear();
    if (d.counts.device_word > 0 && !chp_read_pin_map(d.chip, d.pin_map))
        fit_fatal(fs, MSG_FIT_CHIP_READ, dev_file_status_text());
    d.alc_map.clear();
    if (d.counts.alc_map_words > 0 && !chp_read_alc_map(d.chip, d.alc_map))
        fit_fatal(fs, MSG_FIT_CHIP_READ, dev_file_status_text());
    // Whole pairs only; an odd trailing word is then rejected by check_block.
    d.alc_pairs = static_cast<int>(d.alc_map.size() / 2);
    DeviceFault f;
    if (!check_block(d.block, d.alc_map, d.pin_map, f))
        bad_device(fs, f);
    d.loaded = true;
}

// The chip is read once per fit. Each later call only resets the working copies and quadrant marks
// from the unchanged block. `stage` appears only in the verbose trace.
void device_setup(FitterState &fs, const std::string &part, int stage)
{
    if (fs.verbose)
        fit_verbose_msg(fs, MSG_FIT_SETUP, part, stage);
    DeviceState &d = fs.dev;
    if (!d.loaded) {
        // An unknown part and a failed device file are both fatal before any chip data is read.
        const char *chip = mpf_chip_name(part);
        if (!chip)
            fit_fatal(fs, MSG_FIT_NO_PART_CODE, part);
        if (dev_file_status() != 0)
            fit_fatal(fs, MSG_FIT_CHIP_READ, dev_file_status_text());
        load_chip(fs, chip);
    }
    const DeviceBlock &b = d.block;
    // The architecture decides which placer runs and several rule branches, such as arch 3 in
    // check_device_rules.
    fs.arch = b.arch;
    // Quadrants 0 to the quadrant count are in use (0 is the global side).
    for (int q = 0; q <= b.quadrants && q < QUAD_RECORDS; ++q)
        fs.quad[q].marked = 0;
    // The working capability and sum-of-products counts are restored from the block on every setup
    // call, undoing changes made by earlier phases. For each quadrant, the last pin in it sets its
    // input group, and any output-capable pin marks it.
    for (int p = 0; p <= b.highest_pin; ++p) {
        d.work_cap[p] = b.capability[p];
        d.work_sop[p] = b.sop[p];
        int q = b.quadrant[p];
        if (q >= 0) {
            fs.quad[q].input_group = b.group[p];
            if (d.work_cap[p] & CAP_OUTPUT)
                fs.quad[q].marked = 1;
        }
    }
}

// walk_check_list calls `apply` once per entry. An entry of an exact-count code with the wrong
// count gets an error and is skipped; a code missing from the table changes nothing. A list that
// cannot be walked is fatal, reporting where it was cut and the code there.
void apply_checklist(FitterState &fs, const std::vector<int16_t> &words)
{
    CheckEntry cut;
    auto apply = [&fs](const CheckEntry &e) {
        if (check_count_exact(e.code) && e.count != check_data_words(e.code, e.count)) {
            fit_error(fs, MSG_FIT_CHECK_COUNT, e.code);
            return;
        }
        for (const CheckApplier &a : check_appliers)
            if (a.code == e.code)
                a.apply(fs, e);
    };
    if (!walk_check_list(words, apply, &cut))
        fit_fatal(fs, MSG_FIT_BAD_DEVICE, fs.dev.chip, "check", static_cast<int>(cut.at), cut.code);
}

// Reads the dit, mct and ioa tables, each only when its count is nonzero. Each dit and mct triple
// is then validated, so in_ioa over a triple's range always stays inside ioa.
void load_pin_tables(FitterState &fs, const std::string &chip, PinTables &t)
{
    t.highest_pin = fs.dev.block.highest_pin;
    t.dit.clear();
    t.mct.clear();
    t.ioa.clear();
    if ((fs.dev.counts.dit_words > 0 && !chp_read_dit(chip, t.dit)) ||
        (fs.dev.counts.mct_words > 0 && !chp_read_mct(chip, t.mct)) ||
        (fs.dev.counts.ioa_words > 0 && !chp_read_ioa(chip, t.ioa)))
        fit_fatal(fs, MSG_FIT_CHIP_READ, dev_file_status_text());
    // The same checks apply to both triple lists; `word` names the list in the fault.
    const std::vector<int16_t> *lists[2] = {&t.dit, &t.mct};
    for (int l = 0; l < 2; ++l) {
        const std::vector<int16_t> &v = *lists[l];
        const char *word = l == 0 ? "dit" : "mct";
        if (v.size() % 3 != 0)
            fit_fatal(fs, MSG_FIT_BAD_DEVICE, chip, word, static_cast<int>(v.size()), 0);
        // A triple must satisfy pin in 0..highest_pin and 0 <= first <= last < ioa size. For
        // example, (12, 4, 6) needs an ioa of at least 7 words.
        for (size_t i = 0; i < v.size(); i += 3)
            if (v[i] < 0 || v[i] > t.highest_pin || v[i + 1] < 0 || v[i + 1] > v[i + 2] ||
                v[i + 2] >= static_cast<int>(t.ioa.size()))
                fit_fatal(fs, MSG_FIT_BAD_DEVICE, chip, word, static_cast<int>(i / 3), v[i]);
    }
}

// Every net is checked so that all errors are reported, and any error makes the result 0. The kind
// must appear somewhere in ioa. Then, for a pinned net, either its pin's dit range holds the kind,
// or an input on a clock pin becomes CKR under that rule, or the pin's mct range holds the kind.
// If the pin has an mct triple that lacks the kind, that is an error; if it has no mct triple,
// only a warning is given.
int check_pin_kinds(FitterState &fs, const PinTables &t)
{
    int ok = 1;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        NetRecord &n = fs.nets[i];
        const CellKindDef &k = cell_kind(n.kind);
        int p = n.pin;
        if (!in_ioa(t.ioa, 0, static_cast<int>(t.ioa.size()) - 1, k.code)) {
            // On a device whose macrocells hold no latch of any kind the
            // message says so rather than naming the kind.
            if ((k.flags & CK_LATCH) && !offers_latches(t.ioa))
                fit_error(fs, MSG_FIT_NO_LATCHES, kind_description(k.flags), n.name, fs.part);
            else
                fit_error(fs, MSG_FIT_NO_CODE, kind_description(k.flags), n.name, k.name, fs.part);
            ok = 0;
            continue;
        }
        // Buffers and nets without a user pin have no pin to check.
        if ((k.flags & CK_BUFFER) || p == 0)
            continue;
        // The pin number must lie in 0..highest_pin to index the device tables.
        if (p < 0 || p > t.highest_pin) {
            fit_error(fs, MSG_FIT_PIN_ABOVE, pin_name(fs, p), n.name, fs.part);
            ok = 0;
            continue;
        }
        // A pin without a dit triple accepts any kind.
        int d = triple_of(t.dit, p);
        if (d < 0 || in_ioa(t.ioa, t.dit[d + 1], t.dit[d + 2], k.code))
            continue;
        // The net is converted in place: its kind becomes CKR and its cell flags follow. It is not
        // reported.
        if (n.kind == KIND_INP && fs.rules.clock_pin_input_ckr() && (fs.dev.work_cap[p] & CAP_CLOCK)) {
            n.kind = KIND_CKR;
            fs.cells[i].flags = cell_kind_flags(KIND_CKR);
            continue;
        }
        // The mct range is the second chance for a kind that the pin's dit range lacks.
        int m = triple_of(t.mct, p);
        if (m >= 0 && in_ioa(t.ioa, t.mct[m + 1], t.mct[m + 2], k.code))
            continue;
        // An mct triple that exists without the kind is an error. A pin without any mct triple
        // gets only a warning.
        if (m >= 0) {
            fit_error(fs, MSG_FIT_KIND_ON_PIN, kind_description(k.flags), n.name, pin_name(fs, p));
            ok = 0;
        } else {
            fit_warning(fs, MSG_FIT_KIND_ON_PIN, kind_description(k.flags), n.name, pin_name(fs, p));
        }
    }
    return ok;
}

// Returns the same verdict as check_pin_kinds without messages or conversion, and reads the
// block's base capability rather than work_cap. It answers true for an out-of-range kind, a pin <=
// 0 or a device without an ioa table.
bool pin_carries(const FitterState &fs, int pin, int kind)
{
    const PinTables &t = fs.dev.kinds;
    if (kind < 0 || kind >= CELL_KINDS || pin <= 0 || t.ioa.empty())
        return true;
    int code = cell_kind(kind).code;
    int d = triple_of(t.dit, pin);
    if (d < 0 || in_ioa(t.ioa, t.dit[d + 1], t.dit[d + 2], code))
        return true;
    if (kind == KIND_INP && fs.rules.clock_pin_input_ckr() && (fs.dev.block.capability[pin] & CAP_CLOCK))
        return true;
    int m = triple_of(t.mct, pin);
    return m >= 0 && in_ioa(t.ioa, t.mct[m + 1], t.mct[m + 2], code);
}

// A pin qualifies when it has a macrocell and its ctl entry is 0.
bool enabled_by_pin(const FitterState &fs, int pin)
{
    const DeviceBlock &b = fs.dev.block;
    return pin > 0 && pin <= b.highest_pin && (b.capability[pin] & CAP_MACROCELL) && b.ctl[pin] == 0;
}

// Returns the lowest-numbered pin with CAP_ENABLE, or 0 when the device has none.
int device_enable_pin(const FitterState &fs)
{
    const DeviceBlock &b = fs.dev.block;
    for (int p = 1; p <= b.highest_pin; ++p)
        if (b.capability[p] & CAP_ENABLE)
            return p;
    return 0;
}

namespace {

// Whether a cell of kind `kind` without a pin can only be placed on pins
// that take their enable from the enable pin.
bool kind_only_pin_enabled(const FitterState &fs, int kind)
{
    // Returns true only when at least one macrocell pin carries the kind and every such pin is
    // enabled_by_pin. A kind that no pin carries gives false.
    const DeviceBlock &b = fs.dev.block;
    bool any = false;
    for (int p = 1; p <= b.highest_pin; ++p) {
        if (!(b.capability[p] & CAP_MACROCELL) || !pin_carries(fs, p, kind))
            continue;
        if (!enabled_by_pin(fs, p))
            return false;
        any = true;
    }
    return any;
}

// The enable pin's level reaches a cell as it is: a cell it enables is on
// while the pin is low, so its enable is the complement of the pin's input.
// Gives the pin of that input (0 while unplaced) when enable equation `e`
// has this form, -1 when it has not; `fitted` reads placement's pins.
int low_enable_pin(const FitterState &fs, int e, bool fitted)
{
    // Classes 4 and 5 are the two forms of a net's complement: a positive equation of a negated
    // literal, or a negated equation of a plain literal. The literal must be an input net numbered
    // from 3 to N.
    int cls = classify_equation(fs, e);
    int l = equation_net(fs, e);
    if (!(cls == 4 || cls == 5) || l < 3 || l > fs.N || !(cell_kind_flags(fs.nets[l].kind) & CK_INPUT))
        return -1;
    return fitted ? fs.cells[l].pin : fs.nets[l].pin;
}

} // namespace

// Before fitting (fitted false), the user's pins are checked. For an output without a pin, only a
// kind that can land only on pin-enabled pins is checked. After fitting, the placed pins are
// checked and unplaced outputs are skipped. Without a device enable pin, the enable must be absent
// or class 1. Otherwise it must be the complement of the enable pin's input.
int check_pin_enables(FitterState &fs, bool fitted)
{
    int ok = 1;
    int ep = device_enable_pin(fs);
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        const NetRecord &n = fs.nets[i];
        const PinCell &c = fs.cells[i];
        if (!(c.flags & CK_OUTPUT) || c.input)
            continue;
        int p = fitted ? c.pin : n.pin;
        // With p > 0, the check is skipped unless the pin is enabled_by_pin. With no pin, it is
        // skipped when fitted, or when the kind can go to some other pin.
        if (p > 0 ? !enabled_by_pin(fs, p) : fitted || !kind_only_pin_enabled(fs, n.kind))
            continue;
        int e = n.equation[SLOT_OE];
        int cls = classify_equation(fs, e);
        const char *desc = kind_description(c.flags);
        if (ep == 0) {
            if (e != 0 && cls != 1) {
                fit_error(fs, MSG_FIT_ALWAYS_ON, desc, n.name, fs.part);
                ok = 0;
            }
            continue;
        }
        int lp = low_enable_pin(fs, e, fitted);
        // Before fitting, an enable input that has no pin yet (lp 0) is accepted. After fitting,
        // its placed pin must be the enable pin itself.
        if (lp < 0 || (lp != ep && (fitted || lp != 0))) {
            fit_error(fs, MSG_FIT_PIN_ENABLE, desc, n.name, fs.part, pin_name(fs, ep));
            ok = 0;
        }
    }
    return ok;
}

// Each LINP or RINP whose clock equation is not a single INP or CKR literal moves to the next
// kind. The cell flags are updated only when that net already has a cell.
void make_async_inputs(FitterState &fs)
{
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        NetRecord &n = fs.nets[i];
        if (n.kind != KIND_LINP && n.kind != KIND_RINP)
            continue;
        int k = equation_kind(fs, n.equation[SLOT_CLOCK]);
        if (k != KIND_INP && k != KIND_CKR) {
            ++n.kind;
            if (i < static_cast<int>(fs.cells.size()))
                fs.cells[i].flags = cell_kind_flags(n.kind);
        }
    }
}

namespace {

// Whether net `net` is a literal of equation `eq`.
bool has_literal(const FitterState &fs, int eq, int net)
{
    // The equation's ptab entry lists term indices up to a 0, and each term lists signed literals
    // up to a 0. Both walks stop at ptab_length. For example, ptab[a] = t, ptab[a+1] = 0 and
    // ptab[t] = -5 means net 5 is found.
    int a = eq < 0 ? -eq : eq;
    if (eq == 0 || a >= fs.ptab_length)
        return false;
    for (int s = a; s < fs.ptab_length && fs.ptab[s] != 0; ++s)
        for (int l = fs.ptab[s]; l > 0 && l < fs.ptab_length && fs.ptab[l] != 0; ++l)
            if (fs.ptab[l] == net || fs.ptab[l] == -net)
                return true;
    return false;
}

} // namespace

// The control pins name the output enable pin. That name is matched case-insensitively against the
// pin map; when no entry matches, the name is read as a decimal pin number, and text that is not a
// number gives 0.
int register_enable_pin(const FitterState &fs)
{
    ControlPins pins;
    control_pins_for_code(fs.part_code, 0, fs.dev.pin_map, pins);
    for (const PinMapEntry &e : fs.dev.pin_map)
        if (cmp_nocase(e.name.c_str(), pins.output_enable.c_str()) == 0)
            return e.pin;
    return static_cast<int>(std::strtol(pins.output_enable.c_str(), nullptr, 10));
}

// Only input nets whose user pin is the register enable pin are checked. Such a net fails when its
// cell is used for anything but clock or OE, or when it appears in the OE equation of any net that
// is not a flip-flop.
int check_off_array_inputs(FitterState &fs)
{
    int ok = 1;
    int ep = register_enable_pin(fs);
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        const NetRecord &n = fs.nets[i];
        const PinCell &c = fs.cells[i];
        int p = n.pin;
        if (!(c.flags & CK_INPUT) || p <= 0 || p > DEV_MAX_PIN || p != ep)
            continue;
        // The pin drives the registers' enable itself; every other use, the
        // enable of an output without a register among them, would be a
        // column of the array, and the pin has none.
        bool feeds = (c.usage & ~(control_codes[CTL_CLOCK].usage | control_codes[CTL_OE].usage)) != 0;
        // The scan stops at the first non-flip-flop net whose enable uses this input.
        for (int j = NET_FIRST; j <= fs.N && !feeds; ++j)
            feeds = !(cell_kind_flags(fs.nets[j].kind) & CK_FLIP_FLOP) &&
                    has_literal(fs, fs.nets[j].equation[SLOT_OE], i);
        if (feeds) {
            fit_error(fs, MSG_FIT_KIND_ON_PIN, kind_description(c.flags), n.name, pin_name(fs, p));
            ok = 0;
        }
    }
    return ok;
}

// Reads the net's user pin and kind.
bool register_enabled_by_pin(const FitterState &fs, int i)
{
    return register_enabled_on_pin(fs, fs.nets[i].pin, fs.nets[i].kind);
}

// Applies only to output flip-flops on a pin whose ctl entry is positive, on a device that has a
// register enable pin.
bool register_enabled_on_pin(const FitterState &fs, int pin, int kind)
{
    uint16_t f = cell_kind_flags(kind);
    if (!(f & CK_OUTPUT) || !(f & CK_FLIP_FLOP))
        return false;
    return pin > 0 && pin <= DEV_MAX_PIN && fs.dev.block.ctl[pin] > 0 && register_enable_pin(fs) != 0;
}

// The extra terms come from the check list's CHECK_ENABLE_ROW entry and are given only to
// registers enabled on their pin.
int enable_row_terms(const FitterState &fs, int pin, int kind)
{
    int lent = fs.rules.enable_row_terms;
    return lent > 0 && register_enabled_on_pin(fs, pin, kind) ? lent : 0;
}

// Positive room gains the lent terms; zero or negative room is returned as it is. For example,
// work_sop 8 with 2 lent terms gives 10.
int sop_room(const FitterState &fs, int pin, int kind)
{
    if (pin < 0 || pin > DEV_MAX_PIN)
        return 0;
    int room = fs.dev.work_sop[pin];
    return room > 0 ? room + enable_row_terms(fs, pin, kind) : room;
}

// register_enable_pin is nonzero for every net that passes the filter. The enable must be the
// complement of an input whose user pin is that very pin, so an input not yet assigned a pin (pin
// 0) fails.
int check_register_enables(FitterState &fs)
{
    int ok = 1;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        if (!register_enabled_by_pin(fs, i))
            continue;
        const NetRecord &n = fs.nets[i];
        int ep = register_enable_pin(fs);
        if (low_enable_pin(fs, n.equation[SLOT_OE], false) != ep) {
            fit_error(fs, MSG_FIT_REGISTER_ENABLE, kind_description(fs.cells[i].flags), n.name, fs.part,
                      pin_name(fs, ep));
            ok = 0;
        }
    }
    return ok;
}

// The check list is applied first because it sets the rule flags that every later check reads. A
// pin-kind failure returns 0 at once. The other checks all run, so that all their errors are
// reported. Any output on async_refused, filled by make_async_cell during the rule check, forces a
// 0 result.
int pchkp(FitterState &fs, const std::string &chip)
{
    std::vector<int16_t> list;
    if (fs.dev.counts.checklist_words > 0 && !chp_read_checklist(chip, list))
        fit_fatal(fs, MSG_FIT_CHIP_READ, dev_file_status_text());
    apply_checklist(fs, list);

    load_pin_tables(fs, chip, fs.dev.kinds);
    if (!check_pin_kinds(fs, fs.dev.kinds))
        return 0;
    int ok = check_device_rules(fs);
    if (!check_off_array_inputs(fs))
        ok = 0;
    if (!check_pin_enables(fs, false))
        ok = 0;
    if (!check_held_polarity(fs))
        ok = 0;
    if (!check_register_enables(fs))
        ok = 0;
    return fs.async_refused.empty() ? ok : 0;
}

// A D-form cell is a register or latch, or a J-K/S-R kind whose name ends in 'D'. Input and
// clock-selection kinds are excluded. An equation counts as used when it is neither 0 nor
// EQ_FALSE.
bool holds_reset_level(const FitterState &fs, int i)
{
    const NetRecord &n = fs.nets[i];
    const CellKindDef &k = cell_kind(n.kind);
    std::string_view name = k.name;
    bool d_form = (k.flags & (CK_REGISTER | CK_LATCH)) ||
                  ((k.flags & CK_JKSR) && !name.empty() && name.back() == 'D');
    auto used = [](int eq) { return eq != 0 && eq != EQ_FALSE; };
    return d_form && !(k.flags & (CK_INPUT | CK_CLOCKSEL)) &&
           (used(n.equation[SLOT_CLEAR]) || used(n.equation[SLOT_PRESET]));
}

// Fails when an active-high net is stored complemented, or an active-low net is stored plainly,
// for cells that hold a clear or preset level.
int check_held_polarity(FitterState &fs)
{
    int ok = 1;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        const NetRecord &n = fs.nets[i];
        // A complemented sum stores the complement of the net, which is its
        // pin's level: the pin's own polarity for an active-low pin.
        bool stores_complement = n.equation[SLOT_SOP] < 0;
        if (holds_reset_level(fs, i) && stores_complement == (kvl_is_active_high(n.name) != 0)) {
            fit_error(fs, MSG_FIT_HELD_INVERTED, kind_description(cell_kind_flags(n.kind)), n.name);
            ok = 0;
        }
    }
    return ok;
}

// Checks each net against the clear, preset, output-enable, clock and common-signal rules, and
// reports every violation. For the common rules, the first register naming a slot fixes the
// reference signal, and each later register must name the same net.
int check_device_rules(FitterState &fs)
{
    const DeviceRuleFlags &r = fs.rules;
    int ok = 1;
    std::string common[5];
    bool have_common[5] = {};
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        NetRecord &n = fs.nets[i];
        uint16_t f = cell_kind_flags(n.kind);
        bool storage = (f & CK_STORAGE) && !(f & CK_CLOCKSEL);
        bool reg = f & CK_FLIP_FLOP;
        bool input_reg = (f & CK_INPUT) && reg;
        const char *desc = kind_description(f);
        // Storage kinds other than clock-selection kinds, and input registers, may be barred from
        // having a clear; the clear equation must then be EQ_FALSE.
        if (((r.storage_no_clear() && storage) || (r.input_reg_no_clear() && input_reg)) &&
            n.equation[SLOT_CLEAR] != EQ_FALSE) {
            fit_error(fs, MSG_FIT_NO_CLRPRE, "CLEAR", desc, n.name);
            ok = 0;
        }
        if (((r.storage_no_preset() && storage) || (r.input_reg_no_preset() && input_reg)) &&
            n.equation[SLOT_PRESET] != EQ_FALSE) {
            fit_error(fs, MSG_FIT_NO_CLRPRE, "PRESET", desc, n.name);
            ok = 0;
        }
        int oe = n.equation[SLOT_OE];
        // Under this rule the output enable must be exactly EQ_TRUE; an absent enable (0) also
        // fails.
        if (r.oe_always_on() && (f & CK_OUTPUT) && oe != EQ_TRUE) {
            fit_error(fs, MSG_FIT_OE_ALWAYS, "OE", desc, n.name);
            ok = 0;
        }
        // A real output enable together with a clock needs a synchronous cell clocked from an INP
        // or CKR net.
        if (r.oe_clock_shared() && (f & CK_OUTPUT) && oe != 0 && oe != EQ_TRUE && n.equation[SLOT_CLOCK] != 0) {
            int k = equation_kind(fs, n.equation[SLOT_CLOCK]);
            if ((f & CK_ASYNC) || (k != KIND_INP && k != KIND_CKR)) {
                fit_error(fs, MSG_FIT_OE_CLOCK, n.name);
                ok = 0;
            }
        }
        // Class 2 or below means no clock equation or a constant one. Under the shared rule or on
        // arch 3, this is a warning, and the cell turns asynchronous unless the common clock rule
        // is set.
        if (reg && !(f & CK_CLOCKSEL)) {
            int cls = classify_equation(fs, n.equation[SLOT_CLOCK]);
            if (cls <= 2) {
                if (r.oe_clock_shared() || fs.arch == 3) {
                    fit_warning(fs, MSG_FIT_CONST_CLOCK, n.name, n.slot_name[SLOT_CLOCK], "CLOCK");
                    if (!r.common(COMMON_CLOCK))
                        make_async_cell(fs, i);
                } else {
                    fit_error(fs, MSG_FIT_NO_CLOCK, n.name);
                    ok = 0;
                }
            }
        }
        // Both tables are indexed by common rule number, and entry 0 is unused. Input registers
        // are exempt.
        if (reg && !(f & CK_INPUT)) {
            static const int slots[5] = {0, SLOT_CLOCK, SLOT_CLEAR, SLOT_PRESET, SLOT_OE};
            static const char *const names[5] = {"", "CLOCK", "CLEAR", "PRESET", "OE"};
            for (int c = COMMON_CLOCK; c <= COMMON_OE; ++c) {
                if (!r.common(static_cast<CommonRule>(c)) || !n.has_slot_name[slots[c]])
                    continue;
                const std::string &mine = n.slot_name[slots[c]];
                if (!have_common[c]) {
                    common[c] = mine;
                    have_common[c] = true;
                } else if (!nrmexp_same_net(common[c], mine)) {
                    fit_error(fs, MSG_FIT_COMMON, names[c], n.name, mine, common[c]);
                    ok = 0;
                }
            }
        }
    }
    return ok;
}

// Runs after placement. A net on a clock-capable pin that is used for anything other than a clock
// is reported and demoted to INP. The output-enable/clock rule is checked again, and so are the
// pin enables, this time against placed pins, along with the enable-pin input and register enable
// checks.
int pchkp_fitted(FitterState &fs, const std::string &part)
{
    int ok = fs.async_refused.empty() ? 1 : 0;
    for (int i = NET_FIRST; i <= fs.N; ++i) {
        NetRecord &n = fs.nets[i];
        PinCell &c = fs.cells[i];
        int p = n.pin;
        if (fs.rules.clock_pin_clock_only() && p > 0 && p <= DEV_MAX_PIN &&
            (fs.dev.block.capability[p] & CAP_CLOCK) && (c.usage & ~control_codes[CTL_CLOCK].usage)) {
            fit_error(fs, MSG_FIT_CLOCK_PIN, part, n.name, pin_name(fs, p));
            n.kind = KIND_INP;
            ok = 0;
        }
        int oe = n.equation[SLOT_OE];
        if (fs.rules.oe_clock_shared() && (c.flags & CK_OUTPUT) && oe != 0 && oe != EQ_TRUE &&
            n.equation[SLOT_CLOCK] != 0) {
            int k = equation_kind(fs, n.equation[SLOT_CLOCK]);
            if ((c.flags & CK_ASYNC) || (k != KIND_INP && k != KIND_CKR)) {
                fit_error(fs, MSG_FIT_OE_CLOCK, n.name);
                ok = 0;
            }
        }
    }
    // What placement chose is held to the rules of the pins: an input on the
    // enable pin feeds nothing else, the enables are that pin's.
    if (!check_off_array_inputs(fs))
        ok = 0;
    if (!check_pin_enables(fs, true))
        ok = 0;
    // A register placed on a pin is held to its enable pin there.
    if (!check_register_enables(fs))
        ok = 0;
    return ok;
}

namespace {

// The single literal of equation `eq`, or 0 when it is not one.
int single_literal(const FitterState &fs, int eq)
{
    // Returns the equation's signed literal only when it has exactly one term holding exactly one
    // literal. The equation's own sign and the term index's sign are dropped. For example, ptab[a]
    // = s, ptab[a+1] = 0, ptab[s] = -7 and ptab[s+1] = 0 give -7.
    int a = eq < 0 ? -eq : eq;
    if (a <= 0 || a + 1 >= fs.ptab_length)
        return 0;
    int s = fs.ptab[a];
    if (s == 0 || fs.ptab[a + 1] != 0)
        return 0;
    int as = s < 0 ? -s : s;
    if (as + 1 >= fs.ptab_length)
        return 0;
    int lit = fs.ptab[as];
    if (lit == 0 || fs.ptab[as + 1] != 0)
        return 0;
    return lit;
}

} // namespace

// Returns -1 for anything but a single literal of a net in 1..N.
int equation_kind(const FitterState &fs, int eq)
{
    int lit = single_literal(fs, eq);
    int l = lit < 0 ? -lit : lit;
    if (l == 0 || l > fs.N)
        return -1;
    return fs.nets[l].kind;
}

// EQ_TRUE and EQ_FALSE are refused before the ptab walk.
int equation_net(const FitterState &fs, int eq)
{
    if (eq == EQ_TRUE || eq == EQ_FALSE)
        return 0;
    int lit = single_literal(fs, eq);
    int l = lit < 0 ? -lit : lit;
    return l > 0 && l <= fs.N ? l : 0;
}

// The signed literal must equal `net`, so a negated literal never matches a positive net.
int is_single_literal(const FitterState &fs, int eq, int net)
{
    return eq != 0 && single_literal(fs, eq) == net;
}

// Returns 0 for an empty equation. NET_VCC gives 1 in a positive equation and 2 when negated, and
// NET_GND the reverse. A single plain literal gives 3 (positive) or 5 (negated), and a negated
// literal gives 4 or 6. Anything larger gives 7 or 8.
int classify_equation(const FitterState &fs, int eq)
{
    int a = eq < 0 ? -eq : eq;
    if (eq == 0 || a >= fs.ptab_length || fs.ptab[a] == 0)
        return 0;
    int lit = single_literal(fs, eq);
    if (lit == NET_VCC)
        return eq > 0 ? 1 : 2;
    if (lit == NET_GND)
        return eq > 0 ? 2 : 1;
    if (lit > 0)
        return eq > 0 ? 3 : 5;
    if (lit < 0)
        return eq > 0 ? 4 : 6;
    return eq > 0 ? 7 : 8;
}

// Returns 1 when the cell was converted to its asynchronous variant. It returns 0 when the cell is
// already asynchronous, when it has no matching variant, or when the shared output-enable rule
// forbids the conversion. On conversion, the clock source is cleared and the clock's literals are
// marked as product-term users.
int make_async_cell(FitterState &fs, int net)
{
    PinCell &c = fs.cells[net];
    NetRecord &n = fs.nets[net];
    if (c.flags & CK_ASYNC)
        return 0;
    // The variant is the row one (J-K and S-R kinds: two) further on, and
    // it must be the same cell with a product-term clock: a kind without
    // one (a clock-selection kind, a combinatorial cell) is not converted.
    int step = (c.flags & CK_JKSR) ? 2 : 1;
    // For example, a synchronous register kind k converts only if kind k+1 has the same flags with
    // CK_ASYNC in place of CK_SYNC.
    int kind = n.kind + step;
    uint16_t want = static_cast<uint16_t>((cell_kind_flags(n.kind) & ~CK_SYNC) | CK_ASYNC);
    if (kind >= CELL_KINDS || cell_kind_flags(kind) != want)
        return 0;
    if (fs.rules.oe_clock_shared()) {
        int cls = classify_equation(fs, n.equation[SLOT_OE]);
        // An enable that depends on a signal cannot give its term to the clock.
        if (cls > 2)
            return 0;
        if (cls == 2 && (c.flags & CK_OUTPUT)) {
            // The product-term clock takes the output-enable term, and the
            // output would be driven: it stays disabled, and the rule fails.
            if (std::find(fs.async_refused.begin(), fs.async_refused.end(), net) == fs.async_refused.end()) {
                fit_error(fs, MSG_FIT_OE_CLOCK, n.name);
                fs.async_refused.push_back(static_cast<int16_t>(net));
            }
            return 0;
        }
        // An absent or always-on enable is set to EQ_TRUE, because the term now serves the clock.
        n.equation[SLOT_OE] = EQ_TRUE;
    }
    n.kind = static_cast<int16_t>(kind);
    c.flags = cell_kind_flags(n.kind);
    c.source[CTL_CLOCK] = 0;
    mark_control_users(fs, n.equation[SLOT_CLOCK], CTL_SOP);
    return 1;
}

// Walks the same term and literal structure as has_literal. The usage bit of control kind `kind`
// is ORed onto the cell of each literal, whatever the literal's sign.
void mark_control_users(FitterState &fs, int eq, int kind)
{
    int a = eq < 0 ? -eq : eq;
    if (eq == 0 || a >= fs.ptab_length)
        return;
    for (int s = a; s < fs.ptab_length && fs.ptab[s] != 0; ++s)
        for (int l = fs.ptab[s]; l > 0 && l < fs.ptab_length && fs.ptab[l] != 0; ++l) {
            int lit = fs.ptab[l] < 0 ? -fs.ptab[l] : fs.ptab[l];
            if (lit <= fs.N && lit < static_cast<int>(fs.cells.size()))
                fs.cells[lit].usage |= control_codes[kind].usage;
        }
}

// The order of the tests decides the text. Latches are tested before registers, and pin feedback
// before output. For example, a flip-flop with CK_PINFBK and CK_OUTPUT is "Registered I/O", not
// "Registered Output".
const char *kind_description(uint16_t f)
{
    bool a = f & CK_ASYNC;
    bool reg = f & CK_FLIP_FLOP;
    if ((f & CK_LATCH) && (f & CK_OUTPUT))
        return a ? "Async. Latched Output" : "Latched Output";
    if ((f & CK_LATCH) && (f & CK_FEEDBACK))
        return a ? "Async. Buried Latch" : "Buried Latch";
    if ((f & CK_LATCH) && (f & CK_INPUT))
        return a ? "Async. Input Latch" : "Input Latch";
    if (reg && (f & CK_PINFBK))
        return a ? "Async. Registered I/O" : "Registered I/O";
    if (reg && (f & CK_OUTPUT) && (f & CK_CORF))
        return a ? "Comb. Output, Async. Registered Feedback" : "Comb. Output, Registered Feedback";
    if (reg && (f & CK_OUTPUT))
        return a ? "Async. Registered Output" : "Registered Output";
    if ((f & CK_PINFBK) && (f & CK_OUTPUT))
        return "I/O Output";
    if (f & CK_OUTPUT)
        return "Output";
    if (reg && (f & CK_FEEDBACK))
        return a ? "Async. Buried Register" : "Buried Register";
    if ((f & CK_SYNC) && (f & CK_FEEDBACK))
        return "Buried Macrocell";
    if ((f & CK_REGISTER) && (f & CK_INPUT))
        return a ? "Async. Registered Input" : "Registered Input";
    if ((f & CK_INPUT) && (f & CK_BUFFER))
        return "Logic";
    if (f & CK_INPUT)
        return "Input";
    return "Signal";
}

std::string pin_name(const FitterState &fs, int pin)
{
    if (fs.dev.counts.device_word < 2)
        return std::to_string(pin);
    if (!has_names(fs))
        return "???";
    for (size_t i = fs.dev.pin_map.size(); i-- > 0;)
        if (fs.dev.pin_map[i].pin == pin)
            return fs.dev.pin_map[i].name;
    return "???";
}

// Finds the pin whose name is the decimal text of the position; returns 0 when there is none.
int package_pin(const FitterState &fs, int position)
{
    if (fs.dev.counts.device_word < 2)
        return position;
    if (!has_names(fs))
        return 0;
    std::string text = std::to_string(position);
    for (size_t i = fs.dev.pin_map.size(); i-- > 0;)
        if (fs.dev.pin_map[i].name == text)
            return fs.dev.pin_map[i].pin;
    return 0;
}

// Unlike pin_of_text, it has no numeric fallback: without usable names it gives 0.
int pin_of_name(const FitterState &fs, const std::string &text)
{
    if (!has_names(fs))
        return 0;
    for (size_t i = fs.dev.pin_map.size(); i-- > 0;)
        if (fs.dev.pin_map[i].name == text)
            return fs.dev.pin_map[i].pin;
    return 0;
}

// "0" means no pin. With names, only an exact name matches, and anything else gives -1. Without
// names, the text must be a whole decimal number in 1..pin_count1-1. For example, with pin_count1
// 45, "44" gives 44, while "45" and "12a" give -1.
int pin_of_text(const FitterState &fs, const std::string &text)
{
    if (text == "0")
        return 0;
    if (has_names(fs)) {
        for (size_t i = fs.dev.pin_map.size(); i-- > 0;)
            if (fs.dev.pin_map[i].name == text)
                return fs.dev.pin_map[i].pin;
        return -1;
    }
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v <= 0 || v >= fs.pin_count1)
        return -1;
    return static_cast<int>(v);
}
