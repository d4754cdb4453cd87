// pincell.cpp: the cell table, the fan-in matrix, the input and feedback
// lists, pin validation, the quadrant control sources and the
// back-annotation of the fitted pins.
#include "fitter/pincell.h"

#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "fitter/fitter.h"
#include "fitter/placepin.h"
#include "support/args.h"

namespace {

// Chooses the SOP pseudo-signal of a cell. The listed kinds get -9998 whatever the flags. Any
// other kind gets -9999 when CK_OUTPUT is set and 0 when it is not, so kind 24 gives -9998 even
// with CK_OUTPUT set.
int16_t sop_signal_of(int kind, uint16_t f)
{
    if (kind == 22 || kind == 23 || kind == 24 || kind == 26 || kind == 27 || kind == KIND_NOCF)
        return -9998;
    return (f & CK_OUTPUT) ? -9999 : 0;
}

// Chooses the FEEDBACK pseudo-signal by checks made in order: a buffer gets 0, KIND_NOCF gets
// -9997, a latch gets -9995, and flags with any of 0x0D get -9997 or -9996 depending on 0x80C. A
// latch that also has bits of 0x0D still gets -9995, because the latch test comes first.
int16_t fbk_signal_of(int kind, uint16_t f)
{
    if (f & CK_BUFFER)
        return 0;
    if (kind == KIND_NOCF)
        return -9997;
    if (f & CK_LATCH)
        return -9995;
    if (f & 0x0D)
        return (f & 0x80C) ? -9997 : -9996;
    return 0;
}

// Calls fn(literal) for every literal of every product of the sum at eq.
template <class F> void for_each_literal(const FitterState &fs, int eq, F fn)
{
    // The sign of eq is ignored, so -5 and 5 walk the same sum at ptab[5].
    int a = eq < 0 ? -eq : eq;
    // Zero means no equation. An index at or past the table's end yields no literals rather than
    // reading out of range.
    if (eq == 0 || a >= fs.ptab_length)
        return;
    // The sum is a zero-terminated run of product indices starting at a. Each product index l then
    // starts its own zero-terminated run of literals. The bounds checks end either walk at the
    // table's end even without a terminator, and a non-positive product entry gives no literals.
    for (int s = a; s < fs.ptab_length && fs.ptab[s] != 0; ++s)
        for (int l = fs.ptab[s]; l > 0 && l < fs.ptab_length && fs.ptab[l] != 0; ++l)
            fn(fs.ptab[l]);
}

// Builds one kind of list for every cell from the fan-in matrix.
void build_lists(FitterState &fs, bool inputs)
{
    // inputs picks the list to build and the pool that bounds it: maxitab for c.inputs, maxotab
    // for c.fbks. A non-positive pool skips the build, so the lists stay as fill_cell_table reset
    // them, empty.
    int pool = inputs ? fs.config.maxitab : fs.config.maxotab;
    if (pool <= 0)
        return;
    if (fs.verbose && inputs)
        fit_info(fs, MSG_FIT_INPUT_LISTS);
    else if (fs.verbose)
        fit_info(fs, MSG_FIT_FBK_LISTS);
    // used counts each list's entries plus one for every non-buffer cell. For example, lists of 2
    // and 0 entries take 3 + 1 = 4 of the pool.
    long used = 0;
    // Cells run from N down to 3, so nets 0..2 never get lists and never appear in one.
    for (int e = fs.N; e >= 3; --e) {
        PinCell &c = fs.cells[e];
        std::vector<int16_t> &list = inputs ? c.inputs : c.fbks;
        list.clear();
        // A buffer cell keeps an empty list, and the inner loop also leaves buffers out of every
        // other cell's lists.
        if (c.flags & CK_BUFFER)
            continue;
        for (int j = 3; j <= fs.N; ++j) {
            if (j == e || (fs.cells[j].flags & CK_BUFFER))
                continue;
            // cld.at(h, i) is 1 when net h feeds net i. The inputs list of e therefore reads
            // column e (which j feed e), and the fbks list reads row e (which j e feeds).
            if (inputs ? fs.cld.at(j, e) : fs.cld.at(e, j))
                list.push_back(static_cast<int16_t>(j));
        }
        used += static_cast<long>(list.size()) + 1;
        // The pool is checked after each cell, so the message reports the running total at the
        // first cell that overflows it.
        if (used > pool) {
            if (inputs)
                fit_fatal(fs, MSG_FIT_POOL_INPUTS, static_cast<int>(used), "inputs");
            fit_fatal(fs, MSG_FIT_POOL_FBKS, static_cast<int>(used), "fbks");
        }
    }
    (inputs ? fs.itab_used : fs.otab_used) = static_cast<int>(used);
}

// Gives the name of net, or fallback when net lies outside 1..N, so a message about a cell without
// a valid net still prints.
const char *name_or(const FitterState &fs, int net, const char *fallback)
{
    return net > 0 && net <= fs.N ? fs.nets[net].name.c_str() : fallback;
}

} // namespace

// Readies nets 3..N for fitting and returns 0 when every pin text was accepted. For each net it
// points the pin and feedback slots at the net itself, caches product counts and parses the pin
// text into n.pin. With keep, a bad pin text is an error and its message number is returned;
// without keep it is only a warning. Either way the pin becomes 0.
int prepare_nets(FitterState &fs, int keep)
{
    int result = 0;
    for (int i = 3; i <= fs.N; ++i) {
        NetRecord &n = fs.nets[i];
        // The pin and feedback slots of net i hold i itself rather than an equation.
        n.equation[SLOT_PIN] = n.equation[SLOT_FEEDBACK] = static_cast<int16_t>(i);
        // The product count is cached for every slot from 2 up that holds an equation.
        for (int s = 2; s < NET_SLOTS; ++s)
            if (n.equation[s] != 0)
                n.pterms[s] = static_cast<int16_t>(count_products(fs, n.equation[s]));
        const std::string &text = n.slot_name[SLOT_PIN];
        int pin = pin_of_text(fs, text);
        // A number beyond the device pin table is treated the same as unparsable text (-1).
        if (pin > DEV_MAX_PIN)
            pin = -1;
        // Both bad text (-1) and a pin whose working capability is CAP_NC are rejected. Pin 0
        // means no pin was given and passes.
        if (pin == -1 || (pin > 0 && fs.dev.work_cap[pin] == CAP_NC)) {
            if (keep) {
                fit_error(fs, MSG_FIT_BAD_PIN_TEXT, n.name, text);
                // The loop goes on after a failure, so every bad pin is reported and the result
                // holds the message number.
                result = MSG_FIT_BAD_PIN_TEXT.number;
            } else {
                fit_warning(fs, MSG_FIT_BAD_PIN_TEXT, n.name, text);
            }
            pin = 0;
        }
        n.pin = static_cast<int16_t>(pin);
    }
    return result;
}

// Rebuilds the fan-in matrix for nets 0..N. For each net i and each control kind from CTL_CLOCK
// through CTL_SOP, every literal h of that equation sets cld.at(h, i) and ORs the kind's usage
// bits into cell h. It must run before fill_cell_table, which keeps those usage bits and builds
// the lists from the matrix.
void mark_fan_in(FitterState &fs)
{
    fs.cld.nets = fs.N;
    // assign clears every entry, so fan-in from an earlier pass never survives. Each row h holds
    // N+1 entries.
    fs.cld.cell.assign(static_cast<size_t>(fs.N + 1) * (fs.N + 1), 0);
    for (int i = 3; i <= fs.N; ++i) {
        const NetRecord &n = fs.nets[i];
        for (int j = CTL_CLOCK; j <= CTL_SOP; ++j) {
            // Clock literals count only for kinds 8 and above, and ILE literals only for kinds 8
            // and below, so kind 8 uses both.
            if ((j == CTL_CLOCK && n.kind < 8) || (j == CTL_ILE && n.kind > 8))
                continue;
            for_each_literal(fs, n.equation[control_slot(j)], [&](int lit) {
                // A negative literal still counts as fan-in from the same net. Literals above N
                // are skipped.
                int h = lit < 0 ? -lit : lit;
                if (h > fs.N)
                    return;
                fs.cld.at(h, i) = 1;
                fs.cells[h].usage |= control_codes[j].usage;
            });
        }
    }
}

// Resets the cell table from the nets before a placement pass. Cells 1..N are rebuilt from their
// nets, and the non-buffer cells are chained in net order through next/prev from head cell 0. free
// clears the user pins for free placement. The input and feedback lists and the control sources
// are then rebuilt from the fan-in matrix.
void fill_cell_table(FitterState &fs, int free)
{
    PinCell &head = fs.cells[0];
    head.next = head.prev = -1;
    int last = 0;
    for (int i = 1; i <= fs.N; ++i) {
        PinCell &c = fs.cells[i];
        // usage and listed are set outside this pass, so they are saved across the reset that
        // clears everything else, including the lists and sources.
        uint16_t usage = c.usage;
        uint8_t listed = c.listed;
        c = PinCell{};
        c.usage = usage;
        c.listed = listed;
        const NetRecord &n = fs.nets[i];
        // Each cell starts as its own donor.
        c.net = c.donor = static_cast<int16_t>(i);
        c.pin = c.user_pin = free ? 0 : n.pin;
        c.sop_terms = n.pterms[SLOT_SOP];
        c.flags = cell_kind_flags(n.kind);
        // The input, local and buried bits come straight from flag masks: a cell with any of 0x86
        // set is neither local nor buried.
        c.input = (c.flags & 0x84) ? 1 : 0;
        c.sop_signal = sop_signal_of(n.kind, c.flags);
        c.fbk_signal = fbk_signal_of(n.kind, c.flags);
        c.local = c.buried = (c.flags & 0x86) ? 0 : 1;
        c.name = n.name;
        // A buffer cell stays out of the chain and gets no pin, no feedback pseudo-signal and no
        // input bit; it is marked global instead.
        if (c.flags & CK_BUFFER) {
            c.pin = c.user_pin = 0;
            c.fbk_signal = 0;
            c.global = 1;
            c.input = 0;
            continue;
        }
        // Appends i after the last chained cell. The final cell's next stays -1 from the reset.
        fs.cells[last].next = i;
        c.prev = last;
        last = i;
    }
    if (fs.N >= 3)
        fs.cells[3].prev = -1;
    // The lists are built only after the whole table is reset, because build_lists reads the
    // buffer flag of every other cell.
    build_lists(fs, true);
    build_lists(fs, false);
    static const int kinds[3] = {CTL_CLOCK, CTL_ILE, CTL_OE};
    // Sources are marked only for the clock, ILE and OE kinds for which the device block has a
    // control signal (index >= 0).
    for (int k : kinds)
        if (fs.dev.block.control_signals[k] >= 0)
            mark_control_sources(fs, k);
}

// Checks each user pin against the device, from net N down to 3, and returns 0 if any check
// failed. A pin off the device counts as a failure with keep_pins; without it the pin is dropped.
// Too many SOP terms is an error, and an output on a pin without a macrocell is an error. An
// accepted pin claims its quadrant's clock or ILE source. A second pass checks input groups.
int validate_pins(FitterState &fs, int vector, const FitterOptions &opt)
{
    int result = 1;
    const DeviceBlock &b = fs.dev.block;
    for (int i = fs.N; i >= 3; --i) {
        PinCell &c = fs.cells[i];
        int p = c.pin;
        if ((c.flags & CK_BUFFER) || p <= 0)
            continue;
        // A pin past the quadrant table gets quadrant -1 and fails the same way as a pin beyond
        // highest_pin.
        int q = p <= DEV_MAX_PIN ? b.quadrant[p] : -1;
        if (q < 0 || p > b.highest_pin) {
            if (opt.keep_pins) {
                result = 0;
            } else {
                fit_warning(fs, MSG_FIT_PIN_DROPPED, c.name, pin_name(fs, p));
                c.pin = 0;
            }
            continue;
        }
        int e = sop_room(fs, p, fs.nets[i].kind);
        uint16_t w = fs.dev.work_cap[p];
        // e is the pin's term room for this net's kind. For example, 6 terms on a pin with room 4
        // is an error. With a room of 0 or less, the pin is only dropped when keep_pins is off.
        if (c.sop_terms > e) {
            if (e > 0) {
                fit_error(fs, MSG_FIT_PIN_TERMS, c.name, pin_name(fs, p), static_cast<int>(c.sop_terms), e);
                result = 0;
            } else if (!opt.keep_pins) {
                fit_warning(fs, MSG_FIT_PIN_DROPPED, c.name, pin_name(fs, p));
                c.pin = 0;
            }
        } else if ((c.flags & CK_OUTPUT) && !(w & CAP_MACROCELL) && !(c.flags & CK_SYNC)) {
            fit_error(fs, MSG_FIT_NO_OUTPUT_PIN, pin_name(fs, p), c.name);
            result = 0;
            if (!opt.keep_pins)
                c.pin = 0;
        } else {
            c.group = b.group[p];
            // A non-input cell claims its quadrant's clock source, and an input cell claims the
            // ILE source. On a failed claim, the source cell loses its pin and is marked as
            // driving that control. A clock failure sets the result to 0 only when
            // rules.oe_clock_shared() holds.
            if (!c.input && !assign_quad_clock(fs, vector, i, q)) {
                if (fs.rules.oe_clock_shared())
                    result = 0;
                fit_warning(fs, MSG_FIT_QUAD_CTL, "CLOCK", c.name);
                int s = c.source[CTL_CLOCK];
                if (s > 0) {
                    fs.cells[s].pin = 0;
                    fs.cells[s].drives[CTL_CLOCK] = 1;
                }
            }
            if (c.input && !assign_quad_control(fs, i, q, CTL_ILE)) {
                fit_warning(fs, MSG_FIT_QUAD_CTL, "ILE", c.name);
                int s = c.source[CTL_ILE];
                if (s > 0) {
                    fs.cells[s].pin = 0;
                    fs.cells[s].drives[CTL_ILE] = 1;
                }
            }
            // A pin with global, ILE or clock capability is recorded in quadrant 0 instead of its
            // own quadrant.
            if (w & (CAP_GLOBAL | CAP_ILE | CAP_CLOCK))
                q = 0;
            c.quadrant = c.home_quadrant = static_cast<int16_t>(q);
        }
    }
    // A grouped pin without CAP_OUTPUT passes its group to every cell it feeds. A fed cell already
    // in a different group is an error, reported with its pin or, if it has none, with its donor,
    // and its group becomes -1. Otherwise a fed cell with no home quadrant takes the group, takes
    // this net as donor and claims this cell's home-quadrant clock.
    for (int i = fs.N; i >= 3; --i) {
        PinCell &c = fs.cells[i];
        int p = c.pin, g = c.group;
        if ((c.flags & CK_BUFFER) || p <= 0 || g <= 0 || (fs.dev.work_cap[p] & CAP_OUTPUT))
            continue;
        for (int16_t mi : c.fbks) {
            PinCell &m = fs.cells[mi];
            if (m.group > 0 && m.group != g) {
                result = 0;
                fit_error(fs, MSG_FIT_GROUP, name_or(fs, c.net, "??"), pin_name(fs, p), g);
                if (m.pin) {
                    fit_error(fs, MSG_FIT_GROUP_OTHER, name_or(fs, m.net, "?"), pin_name(fs, m.pin),
                              static_cast<int>(m.group));
                } else {
                    PinCell &d = fs.cells[m.donor];
                    fit_error(fs, MSG_FIT_GROUP, name_or(fs, d.net, "?"), pin_name(fs, d.pin),
                              static_cast<int>(d.group));
                    fit_error(fs, MSG_FIT_GROUP_DONOR, name_or(fs, d.donor, "?"));
                }
                m.group = -1;
            } else if (m.home_quadrant < 0) {
                m.group = static_cast<int16_t>(g);
                m.donor = c.net;
                if (!assign_quad_clock(fs, vector, mi, c.home_quadrant))
                    result = 0;
            }
        }
    }
    return result;
}

// Claims the clock of quadrant b for the cell's clock source, and returns 0 only on a clash it
// cannot accept, leaving the cell's quadrant at -1. The source is the cell itself when it is an
// input that drives a clock; otherwise it is the recorded CTL_CLOCK source. With no source, or
// with b outside the quadrant records, the call succeeds without claiming anything.
int assign_quad_clock(FitterState &fs, int vector, int cell, int b)
{
    if (cell <= 0)
        return 1;
    PinCell &c = fs.cells[cell];
    int src = (c.input && c.drives[CTL_CLOCK]) ? cell : c.source[CTL_CLOCK];
    if (src == 0 || b < 0 || b >= QUAD_RECORDS)
        return 1;
    QuadRecord &q = fs.quad[b];
    int d = q.clock_net();
    // On a clash, make_async_cell gets the cell and the call succeeds only in three cases. One is
    // an OE equal to the single literal VCC on part code 4 or 24. Another is a shared clock with a
    // VCC OE and a source pin that is not clock-only. The last is clocks from outputs on
    // architecture 3. For example, part 7, shared, OE = VCC, source on a general pin is accepted.
    if (d != 0 && d != src) {
        const NetRecord &n = fs.nets[cell];
        bool plain = !is_single_literal(fs, n.equation[SLOT_OE], NET_VCC);
        int sp = fs.cells[src].pin;
        if (plain || (fs.part_code != 4 && fs.part_code != 24)) {
            bool clock_only = sp != 0 && fs.dev.block.capability[sp] == CAP_CLOCK_ONLY;
            if ((!fs.rules.oe_clock_shared() || plain || sp == 0 || clock_only) &&
                (fs.dev.block.clocks_from_outputs == 0 || fs.arch != 3)) {
                fit_error(fs, MSG_FIT_QUAD_CLASH, "CLOCK", b);
                if (vector) {
                    fit_verbose_msg(fs, MSG_FIT_CTL_USER, c.name, fs.nets[src].name, "CLOCK");
                    fit_verbose_msg(fs, MSG_FIT_CTL_HELD, "CLOCK", fs.nets[d].name);
                    if (fs.rules.oe_clock_shared() && plain)
                        fit_verbose_msg(fs, MSG_FIT_OE_COND, n.slot_name[SLOT_OE]);
                }
                c.quadrant = -1;
                return 0;
            }
        }
        if (make_async_cell(fs, cell))
            fit_info(fs, MSG_FIT_MADE_ASYNC, fs.nets[cell].slot_name[SLOT_CLOCK], c.name);
        return 1;
    }
    // The quadrant is free or already holds this source. The cell becomes the group net, the
    // source becomes the clock, and the source is marked as driving a clock.
    q.group_net = static_cast<int16_t>(cell);
    q.clock_net() = static_cast<int16_t>(src);
    fs.cells[src].drives[CTL_CLOCK] = 1;
    if (fs.verbose)
        fit_verbose_msg(fs, MSG_FIT_QUAD_SOURCE, "CLOCK", src, b, c.name);
    return 1;
}

// Claims control kind k of quadrant a for the cell's source, as assign_quad_clock does but with no
// tolerated clash. It returns 0 when another source holds the control, or when the source sits on
// a pin in a different quadrant.
int assign_quad_control(FitterState &fs, int cell, int a, int k)
{
    if (cell <= 0)
        return 1;
    // Unlike assign_quad_clock, a quadrant out of range is a failure here.
    if (a < 0 || a >= QUAD_RECORDS)
        return 0;
    PinCell &c = fs.cells[cell];
    int src = c.drives[k] ? cell : c.source[k];
    QuadRecord &q = fs.quad[a];
    int e = q.source[k];
    // Quadrant 0 claims nothing and succeeds, as does a cell with no source.
    if (src == 0 || a < 1)
        return 1;
    int sp = fs.cells[src].pin;
    // h is the quadrant of the source's pin, 0 when the source has no pin or the pin lies past the
    // table. A source on a pin in quadrant 2 therefore cannot drive quadrant 3.
    int h = sp > 0 && sp <= DEV_MAX_PIN ? fs.dev.block.quadrant[sp] : 0;
    if (e != 0 && e != src) {
        fit_error(fs, MSG_FIT_QUAD_CTL2, control_name(k));
        fit_verbose_msg(fs, MSG_FIT_CTL_USER, fs.nets[cell].name, fs.nets[src].name, control_name(k));
        fit_verbose_msg(fs, MSG_FIT_CTL_HELD, control_name(k), fs.nets[e].name);
        c.quadrant = -1;
        return 0;
    }
    if (h == 0 || h == a) {
        q.group_net = static_cast<int16_t>(cell);
        q.source[k] = static_cast<int16_t>(src);
        fs.cells[src].drives[k] = 1;
        return 1;
    }
    fit_error(fs, MSG_FIT_QUAD_CTL3, control_name(k));
    fit_verbose_msg(fs, MSG_FIT_CTL_USER, c.name, fs.cells[src].name, control_name(k));
    fit_verbose_msg(fs, MSG_FIT_CTL_CELL, c.name);
    return 0;
}

// Writes each non-buffer net's fitted pin into the design database. The net's node gets an IONAME
// parent, created under @NOUTPUT with a unique name when it has none, and that parent's spec is
// set to the pin name and number. A missing node or a failed creation is reported and the net is
// skipped. A failed spec is fatal.
void annotate_outputs(FitterState &fs, int vector, DdbObject *root)
{
    DdbObject *out = ddbGetObj("@NOUTPUT");
    for (int i = 3; i <= fs.N; ++i) {
        if (fs.cells[i].flags & CK_BUFFER)
            continue;
        const NetRecord &n = fs.nets[i];
        DdbObject *obj = ddbGetObj(n.name);
        if (!obj) {
            fit_error(fs, MSG_FIT_ANNOTATE, "No ddb node for", n.name);
            continue;
        }
        DdbObject *io = nullptr;
        if (!nrmexp_find_parent(obj, io, DDB_IONAME) || !io) {
            std::string uniq;
            if (!out || ddbMakeUniqueName(uniq) < 0 || ddbCreateObj(uniq, DDB_IONAME, io) < 0 || !io) {
                fit_error(fs, MSG_FIT_ANNOTATE_FAIL, n.name);
                continue;
            }
            nrmexp_link(io, out);
            nrmexp_link(obj, io);
        }
        // A net with pin 0 or less takes the pin of its macrocell.
        int pin = n.pin >= 1 ? n.pin : pin_of_macrocell(fs, n.macrocell);
        if (ddbSetIonameSpec(io, pin_name(fs, pin), pin) < 0) {
            fit_error(fs, MSG_FIT_ANNOTATE_FAIL, n.name);
            fit_fatal(fs, MSG_FIT_ANNOTATE_FATAL);
        }
        if (fs.dev.alc_pairs > 0) {
            char text[16];
            // The cast through uint16_t makes a negative value print as at most four hex digits,
            // so -1 prints as ffff and fits in text.
            snprintf(text, sizeof text, "%x",
                     static_cast<unsigned>(static_cast<uint16_t>(fs.cells[i].group_flags)));
            pl_add_attr(obj, "alloc", text);
        }
    }
}

// Adds an option with its default value unless an OPTIONS node under @NDEC already has that name,
// compared without case. The option goes into the database and into options_list at index 1, so
// the first entry stays first; an empty list gets it as its only entry. Without @NDEC there is
// nothing to check against, and the option goes only into options_list.
void add_default_option(FitterState &fs, const std::string &name, const std::string &value)
{
    DdbObject *dec = ddbGetObj("@NDEC");
    if (dec)
        for (size_t i = dec->children.size(); i-- > 0;) {
            DdbObject *c = dec->children[i];
            auto *o = c->kind == DDB_OPTIONS ? ddbSpec<DdbOptionSpec>(c) : nullptr;
            if (o && cmp_nocase(o->name.c_str(), name.c_str()) == 0)
                return;
        }
    if (dec)
        pl_new_option(dec, name.c_str(), value.c_str());
    RdfOption opt{name, value};
    if (fs.options_list.empty())
        fs.options_list.push_back(opt);
    else
        fs.options_list.insert(fs.options_list.begin() + 1, opt);
}
