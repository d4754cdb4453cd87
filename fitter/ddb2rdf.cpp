// ddb2rdf.cpp: the fitter's tables of the design (net table and ptab), the
// cell-kind table and the literal lookup.
#include "fitter/ddb2rdf.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>

#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "ddb/primtab.h"
#include "fitter/fitter.h"
#include "platform/ascii.h"
#include "support/chipfile.h"
#include "support/partsdb.h"

namespace {

// Each entry's position in this table is its kind number. cell_kind_of returns the position of the
// first exact name match, and ddb2rdf sorts nets by that number. net_equations moves a net to a
// later entry by adding 1 or 2 to its kind, and net_from_ddb compares kinds against ranges and
// against 56. Moving, inserting or removing an entry therefore changes net order and which kind
// those steps land on.
const CellKindDef kinds[CELL_KINDS] = {
    {"INP", 1, 0, 0x0104, 4000},      {"CLKB", 230, 0, 0x0384, 4001},    {"OENB", 231, 0, 0x0304, 4001},
    {"LINB", 232, 0, 0x0304, 4002},   {"LINP", 2, 0, 0x010c, 4003},      {"LINPA", 6, 0, 0x400c, 4003},
    {"RINP", 5, 0, 0x0114, 4004},     {"RINPA", 7, 0, 0x4014, 4004},     {"VCC", 3, 0, 0x0004, 4005},
    {"GND", 4, 0, 0x0004, 4006},      {"CKRNL", 11, 0, 0x10fc, 4000},    {"CKLNR", 12, 0, 0x20fc, 4000},
    {"CKR", 13, 0, 0x00f4, 4034},     {"CKNR", 14, 0, 0x10f4, 4000},     {"CR2RL", 15, 0, 0x00f4, 4000},
    {"CL2RL", 16, 0, 0x2088, 4000},   {"CR2RNL", 17, 0, 0x00f4, 4000},   {"CL2RNL", 18, 0, 0x0088, 4000},
    {"CR2LNR", 19, 0, 0x10f4, 4000},  {"CL2LNR", 20, 0, 0x2088, 4000},   {"CR2NRL", 21, 0, 0x10f4, 4000},
    {"CL2NRL", 22, 0, 0x0088, 4000},  {"CONF", 100, 0, 0x0102, 4007},    {"COCF", 101, 26, 0x0103, 4008},
    {"CORF", 102, 0, 0x8113, 4009},   {"CORFA", 108, 0, 0xc013, 4009},   {"COIF", 103, 23, 0x0903, 4010},
    {"COLF", 104, 0, 0x090b, 4011},   {"RONF", 110, 0, 0x0112, 4012},    {"RONFA", 117, 0, 0x4012, 4012},
    {"ROCF", 111, 0, 0x0113, 4013},   {"ROCFA", 160, 0, 0x4013, 4013},   {"RORF", 112, 34, 0x0113, 4014},
    {"RORFA", 118, 35, 0x4013, 4014}, {"ROIF", 113, 32, 0x0913, 4015},   {"ROIFA", 119, 33, 0x4813, 4015},
    {"ROLF", 114, 0, 0x091b, 4016},   {"ROLFA", 161, 0, 0x481b, 4016},   {"NOCF", 121, 26, 0x0101, 4017},
    {"NORF", 122, 34, 0x0111, 4018},  {"NORFA", 128, 35, 0x4011, 4018},  {"NOTF", 125, 69, 0x0121, 4019},
    {"NOTFA", 129, 70, 0x4021, 4019}, {"NOJF", 148, 73, 0x0141, 4020},   {"NOJFD", 149, 74, 0x0041, 4020},
    {"NOJFA", 136, 75, 0x4041, 4020}, {"NOJFAD", 137, 76, 0x4041, 4020}, {"NOSF", 158, 77, 0x0141, 4021},
    {"NOSFD", 159, 78, 0x0041, 4021}, {"NOSFA", 138, 79, 0x4041, 4021},  {"NOSFAD", 139, 80, 0x4041, 4021},
    {"TONF", 130, 0, 0x0122, 4022},   {"TONFA", 133, 0, 0x4022, 4022},   {"JONF", 140, 0, 0x0142, 4023},
    {"JONFD", 141, 0, 0x0042, 4023},  {"JONFA", 142, 0, 0x4042, 4023},   {"JONFAD", 143, 0, 0x4042, 4023},
    {"SONF", 150, 0, 0x0142, 4024},   {"SONFD", 151, 0, 0x0042, 4024},   {"SONFA", 152, 0, 0x4042, 4024},
    {"SONFAD", 153, 0, 0x4042, 4024}, {"SOSF", 154, 77, 0x0143, 4025},   {"SOSFD", 155, 78, 0x0043, 4025},
    {"SOSFA", 156, 79, 0x4043, 4025}, {"SOSFAD", 157, 80, 0x4043, 4025}, {"JOJF", 144, 73, 0x0143, 4026},
    {"JOJFD", 145, 74, 0x0043, 4026}, {"JOJFA", 146, 75, 0x4043, 4026},  {"JOJFAD", 147, 76, 0x4043, 4026},
    {"TOIF", 131, 71, 0x0923, 4027},  {"TOIFA", 134, 72, 0x4823, 4027},  {"TOTF", 132, 69, 0x0123, 4028},
    {"TOTFA", 135, 70, 0x4023, 4028}, {"JOIF", 105, 65, 0x0843, 4029},   {"JOIFD", 106, 66, 0x0843, 4029},
    {"JOIFA", 107, 67, 0x4843, 4029}, {"JOIFAD", 109, 68, 0x4843, 4029}, {"SOIF", 115, 61, 0x0843, 4030},
    {"SOIFD", 116, 62, 0x0843, 4030}, {"SOIFA", 126, 79, 0x4843, 4030},  {"SOIFAD", 127, 80, 0x4843, 4030},
    // The latches have device codes of their own: a device offers them only
    // where its macrocells hold a latch, never by a register's code, which
    // would program a register in the latch's place.
    {"LONF", 123, 0, 0x011a, 4031},   {"LONFA", 124, 0, 0x401a, 4031},   {"LOLF", 162, 0, 0x011b, 4032},
    {"LOLFA", 163, 0, 0x401b, 4032},  {"NOLF", 164, 83, 0x0119, 4033},   {"NOLFA", 165, 84, 0x4019, 4033},
};

// Indexed by control kind. Only control_name uses it, to put a kind into a message.
const char *const control_names[CONTROL_KINDS] = {"CLOCK", "CLEAR", "PRESET", "OE", "ILE", "SOP", "FEEDBACK"};
// Maps each control kind to the equation slot it fills. CLOCK and ILE share SLOT_CLOCK, so an ILE
// input writes the same slot a clock input would.
const int control_slots[CONTROL_KINDS] = {SLOT_CLOCK, SLOT_CLEAR, SLOT_PRESET,  SLOT_OE,
                                          SLOT_CLOCK, SLOT_SOP,   SLOT_FEEDBACK};

// Literal names that start with either prefix mean the net being converted (see literal_net).
// net_from_ddb builds a JK/SR net's own feedback name as one of these prefixes followed by the net
// name.
const char FBK_JK[] = "fbk.JK.N";
const char FBK_SR[] = "fbk.SR.N";

// Input flag words of a primitive's inputs and the control kind they feed.
int control_of_input(uint16_t flags)
{
    // The whole flag word must match exactly. Any other word gives -1, and net_equations skips
    // that input. Two words both map to the clock.
    switch (flags) {
    case 0x12:
        return CTL_SOP;
    case 0x16:
    case 0x26:
        return CTL_CLOCK;
    case 0x4a:
        return CTL_CLEAR;
    case 0xc2:
        return CTL_PRESET;
    case 0x822:
        return CTL_OE;
    default:
        return -1;
    }
}

// Primitives of these types take the JK/SR path in net_equations. Their SOP comes from one of the
// two RHS arguments placed after the primitive's own inputs.
bool is_jk_sr_type(int type)
{
    return type == 23 || type == 24 || type == 28 || type == 31 || type == 38 || type == 39;
}

// The view points into `name`, so the string must outlive it. A complement name loses its first
// two characters.
std::string_view plain_name(const std::string &name)
{
    std::string_view view = name;
    return ddbIsComplementName(name) ? view.substr(2) : view;
}

// The argument `index` (from 0, oldest first) of the netlist's first
// parameter list of `list_kind`, as its node; a childless node's twin with
// an equation is used instead, with `complemented` set.
DdbObject *net_argument_node(DdbObject *netlist, int index, int list_kind, bool &complemented)
{
    // Only DDB_ARGUMENT children are counted toward `index`. VCC, GND and nodes that have an
    // equation are returned as they are. Otherwise the complement twin is preferred when it has
    // children, and the caller is told the literal is complemented.
    complemented = false;
    DdbObject *list = obj_first_child(netlist, list_kind);
    if (!list)
        return nullptr;
    int n = 0;
    DdbObject *arg = nullptr;
    for (DdbObject *c : list->children)
        if (c->kind == DDB_ARGUMENT && n++ == index) {
            arg = c;
            break;
        }
    DdbObject *node = obj_first_child(arg, DDB_NODE);
    if (!node || node->name == "VCC" || node->name == "GND" || node->childCount > 0)
        return node;
    DdbObject *twin = ddbGetComplementObj(node);
    if (twin && twin->childCount > 0) {
        complemented = true;
        return twin;
    }
    return node;
}

DdbObject *net_output_node(DdbObject *netlist, const std::string &prim)
{
    // Input primitives name their output in the right-hand list; every other primitive names it in
    // the left-hand list.
    int list = (prim == "INP" || prim == "LINP" || prim == "RINP") ? DDB_RHS_PARAMS : DDB_LHS_PARAMS;
    DdbObject *list_obj = obj_first_child(netlist, list);
    DdbObject *arg = obj_first_child(list_obj, DDB_ARGUMENT);
    return obj_first_child(arg, DDB_NODE);
}

// The conversion's working state: the side tables of one ddb2rdf call.
struct RdfWork {
    // Each conversion runs twice over the same RdfWork: a counting pass that writes nothing, then
    // a filling pass into the ptab sized from the count.
    FitterState &fs;
    std::vector<DdbObject *> netlist; // per net
    std::vector<std::string> pin_text;
    // Only the filling pass reads or fills this map. The counting pass therefore builds a shared
    // source once per reference, so its length is an upper bound on the filling length.
    std::map<DdbObject *, int> sums; // source node -> sum index (filling pass)
    bool filling = false;
    int length = 0;      // words used
    bool d_only = false; // the device has D registers alone (no toggle flip-flops)
    // The net of each literal node met so far (the net table keeps its
    // names while the equations are converted).
    std::unordered_map<const DdbObject *, int> net_of_node;
};

// Writes happen only when filling. Both passes advance w.length by the same rules, so the counting
// pass measures the space the filling pass needs.
void put(RdfWork &w, int at, int value)
{
    if (w.filling)
        w.fs.ptab[at] = static_cast<int16_t>(value);
}

// Net number that literal `name` refers to (0 when none), a flip-flop
// feedback name aside.
int net_named(const FitterState &fs, std::string_view name)
{
    // Vcc and GND match their feedback names without regard to case. Every other net must match
    // exactly, and the first match wins. Nets with an empty feedback name never match.
    if (fs.N >= 1 && same_nocase(name, fs.nets[NET_VCC].feedback))
        return NET_VCC;
    if (fs.N >= 2 && same_nocase(name, fs.nets[NET_GND].feedback))
        return NET_GND;
    for (int n = NET_FIRST; n <= fs.N; ++n)
        if (!fs.nets[n].feedback.empty() && fs.nets[n].feedback == name)
            return n;
    return 0;
}

// Net number that the literal `node` refers to (0 when none); `current` is
// the net being converted (for the flip-flop feedback names).
int literal_net(RdfWork &w, const DdbObject *node, int current)
{
    std::string_view name = plain_name(node->name);
    // Feedback-prefixed names are resolved to `current` on every call and never cached, since the
    // same node can belong to different nets.
    if (name.starts_with(FBK_JK) || name.starts_with(FBK_SR))
        return current;
    // The cache is keyed by node. It lives across both passes, so each node's name is looked up
    // once, and after the sort, so cached numbers are sorted net numbers.
    auto [it, fresh] = w.net_of_node.try_emplace(node, 0);
    if (fresh)
        it->second = net_named(w.fs, name);
    return it->second;
}

// Appends one product's literals for `item`; returns 0 or an error code.
int build_product(RdfWork &w, DdbObject *item, const std::string &eqname, int current)
{
    // A lone literal is a one-literal product, [±net, 0], with the sign marking a complement. An
    // undefined literal still takes two words, so both passes lay out the same size.
    if (item->kind == DDB_NODE) {
        int net = literal_net(w, item, current);
        if (net == 0) {
            if (w.filling)
                fit_error(w.fs, MSG_FIT_UNDEFINED, item->name, eqname);
            put(w, w.length++, 0);
            put(w, w.length++, 0);
            return MSG_FIT_UNDEFINED.number;
        }
        put(w, w.length++, ddbIsComplementName(item->name) ? -net : net);
        put(w, w.length++, 0);
        return 0;
    }
    auto *op = ddbSpec<DdbOperatorSpec>(item);
    if (item->kind != DDB_OPERATOR || !op)
        return MSG_FIT_BAD_EQUATION.number;
    // Only an AND is a product; an OR here means the equation is not two-level.
    if (op->code != OP_AND)
        return op->code == OP_OR ? MSG_FIT_NOT_TWO_LEVEL.number : MSG_FIT_BAD_EQUATION.number;
    int result = 0;
    // Each operand becomes one signed net word. An undefined operand is reported and written as 0,
    // and the loop goes on, so every undefined literal in the product is named.
    for (DdbObject *operand : item->children) {
        if (operand->kind == DDB_OPERATOR) {
            auto *inner = ddbSpec<DdbOperatorSpec>(operand);
            return inner && (inner->code == OP_AND || inner->code == OP_OR) ? MSG_FIT_NOT_TWO_LEVEL.number
                                                                            : MSG_FIT_BAD_EQUATION.number;
        }
        if (operand->kind != DDB_NODE)
            return MSG_FIT_BAD_EQUATION.number;
        int net = literal_net(w, operand, current);
        if (net == 0) {
            if (w.filling)
                fit_error(w.fs, MSG_FIT_UNDEFINED, operand->name, eqname);
            result = MSG_FIT_UNDEFINED.number;
        }
        put(w, w.length++, ddbIsComplementName(operand->name) ? -net : net);
    }
    // A zero word ends the product.
    put(w, w.length++, 0);
    return result;
}

// Builds the sum of `node` at the next free words; returns 0 or an error code.
int build_sum(RdfWork &w, DdbObject *node, int current)
{
    // A sum at word s is a zero-ended list of product offsets followed by the products. A
    // childless node becomes one one-literal product. Example: net 5 at s = 9 gives words 9..12 =
    // 11, 0, 5, 0.
    int sum = w.length;
    if (node->children.empty()) {
        int net = literal_net(w, node, current);
        put(w, sum, sum + 2);
        put(w, sum + 1, 0);
        put(w, sum + 2, net);
        put(w, sum + 3, 0);
        w.length += 4;
        if (net == 0) {
            if (w.filling)
                fit_error(w.fs, MSG_FIT_UNDEFINED, node->name, node->name);
            return MSG_FIT_UNDEFINED.number;
        }
        return 0;
    }
    // Only the node's last child is taken as its equation.
    DdbObject *top = node->children.back();
    auto *op = ddbSpec<DdbOperatorSpec>(top);
    // Room for every offset and the terminating 0 is reserved before any product is appended.
    // Example: an OR of two products at s = 20 sets length to 23, so word 20 = 23, word 21 = where
    // the second product starts, and word 22 = 0. The first error code is the one returned.
    if (top->kind == DDB_OPERATOR && op && op->code == OP_OR) {
        int count = static_cast<int>(top->children.size());
        w.length += count + 1;
        int entry = sum, result = 0;
        for (DdbObject *operand : top->children) {
            put(w, entry++, w.length);
            int r = build_product(w, operand, node->name, current);
            if (r && !result)
                result = r;
        }
        put(w, entry, 0);
        return result;
    }
    if (top->kind == DDB_OPERATOR && (!op || op->code != OP_AND))
        return MSG_FIT_BAD_EQUATION.number;
    // A single AND is a one-product sum, [s+2, 0], followed by the product.
    w.length += 2;
    put(w, sum, w.length);
    put(w, sum + 1, 0);
    return build_product(w, top, node->name, current);
}

// The equations of net n from its netlist's inputs; returns true when sound.
bool net_equations(RdfWork &w, int n)
{
    FitterState &fs = w.fs;
    NetRecord &net = fs.nets[n];
    DdbObject *netlist = w.netlist[n];
    std::string prim = nrmexp_primitive_name(netlist);
    // A net whose primitive is unknown gets no equations and counts as sound.
    const PrimitiveDef *def = find_primitive(prim);
    if (!def)
        return true;
    bool ok = true;
    bool jk = is_jk_sr_type(def->type);
    bool sop_done = false;
    // Only the first six inputs are examined.
    for (int i = 0; i < def->inputs && i < 6; ++i) {
        int kind = control_of_input(def->inFlags[i]);
        if (kind < 0)
            continue;
        int slot = control_slot(kind);
        bool compl_ = false;
        DdbObject *src = nullptr;
        // A JK/SR primitive has a single SOP, taken from the two extra arguments. Their
        // product-term counts are clamped at 0, and the SOP is built from only one of them.
        if (kind == CTL_SOP && jk) {
            if (sop_done)
                continue;
            sop_done = true;
            bool c1, c2;
            DdbObject *a = net_argument_node(netlist, def->inputs, DDB_RHS_PARAMS, c1);
            DdbObject *b = net_argument_node(netlist, def->inputs + 1, DDB_RHS_PARAMS, c2);
            long ea = a ? std::max<int32_t>(0, nrmexp_pterm_count(a, c1)) : 0;
            long eb = b ? std::max<int32_t>(0, nrmexp_pterm_count(b, c2)) : 0;
            bool first;
            if (ea == 0 && eb == 0) {
                if (w.filling) {
                    fit_error(fs, MSG_FIT_JK_EMPTY, net.name, control_name(kind));
                    fit_error(fs, MSG_FIT_JK_BOTH, a ? a->name : "", b ? b->name : "");
                }
                ok = false;
                continue;
            }
            // The smaller form wins, D on a tie; a device without toggle
            // flip-flops can hold only the D form, so it takes D whenever
            // that has terms.
            first = ea != 0 && (eb == 0 || ea <= eb || w.d_only);
            // Example: counts 3 and 2 pick the second form; with d_only they pick the first.
            // Choosing the first form moves the net to the next entry in the kinds table, but only
            // while filling so the shift happens once.
            src = first ? a : b;
            compl_ = first ? c1 : c2;
            if (first && w.filling)
                ++net.kind;
        } else {
            src = net_argument_node(netlist, i, DDB_RHS_PARAMS, compl_);
        }
        if (!src) {
            if (w.filling) {
                fit_error(fs, MSG_FIT_NO_SOURCE, control_name(kind), net.name, prim);
                if (kind == CTL_SOP)
                    fit_error(fs, MSG_FIT_JK_EMPTY, net.name, control_name(kind));
            }
            ok = false;
            continue;
        }
        // Constant sources become EQ_TRUE or EQ_FALSE and take no ptab words.
        if (src->name == "VCC" || src->name == "GND") {
            net.equation[slot] = src->name == "VCC" ? EQ_TRUE : EQ_FALSE;
            net.slot_name[slot] = src->name;
            net.has_slot_name[slot] = true;
            continue;
        }
        int m = literal_net(w, src, n);
        // A source driven by a CLKB or LINB net reuses that net's SOP equation instead of building
        // a copy. A clock source also shifts the kind by 2 for JK/SR nets and by 1 otherwise,
        // again only while filling.
        if (m >= NET_FIRST && (fs.nets[m].kind == KIND_CLKB || fs.nets[m].kind == KIND_LINB)) {
            net.equation[slot] = fs.nets[m].equation[SLOT_SOP];
            net.slot_name[slot] = fs.nets[m].slot_name[SLOT_SOP];
            net.has_slot_name[slot] = fs.nets[m].has_slot_name[SLOT_SOP];
            if (kind == CTL_CLOCK && w.filling)
                net.kind = static_cast<int16_t>(net.kind + (jk ? 2 : 1));
            continue;
        }
        // When filling, a source already built is shared. Its index is reused with this
        // reference's sign, and an earlier slot name is kept.
        auto known = w.filling ? w.sums.find(src) : w.sums.end();
        if (known != w.sums.end()) {
            net.equation[slot] = static_cast<int16_t>(compl_ ? -known->second : known->second);
            if (!net.has_slot_name[slot]) {
                net.slot_name[slot] = plain_name(src->name);
                net.has_slot_name[slot] = true;
            }
            continue;
        }
        // The new sum starts at the current length, and its sign carries the complement. The index
        // is recorded before building, so a later reference to the same source finds it.
        int index = w.length;
        if (w.filling)
            w.sums[src] = index;
        net.equation[slot] = static_cast<int16_t>(compl_ ? -index : index);
        net.slot_name[slot] = plain_name(src->name);
        net.has_slot_name[slot] = true;
        int r = build_sum(w, src, n);
        if (r) {
            // Undefined literals were already reported where they were met, so only other codes
            // are reported here, using the absolute value of the code as the message number.
            if (w.filling && r != MSG_FIT_UNDEFINED.number) {
                const MsgArg name[] = {MsgArg(src->name)};
                fit_message(fs, MSG_FIT_HDR_ERROR.number, r < 0 ? -r : r, r, name);
            }
            ok = false;
        }
    }
    return ok;
}

// Net n from its netlist: name, kind, pin text and feedback name.
void net_from_ddb(RdfWork &w, DdbObject *netlist, int n)
{
    FitterState &fs = w.fs;
    NetRecord &net = fs.nets[n];
    std::string prim = nrmexp_primitive_name(netlist);
    DdbObject *out = net_output_node(netlist, prim);
    net.name = out ? out->name : "";
    net.macrocell = 0;
    net.kind = static_cast<int16_t>(cell_kind_of(prim));
    // Pin text defaults to "0" and is replaced only by a non-empty pin from an enclosing IONAME.
    w.pin_text[n] = "0";
    w.netlist[n] = netlist;
    DdbObject *io = nullptr;
    if (out && nrmexp_find_parent(out, io, DDB_IONAME) && io) {
        auto *spec = ddbSpec<DdbIonameSpec>(io);
        if (spec && !spec->pin.empty())
            w.pin_text[n] = spec->pin;
    }
    // Net kinds must come from the kinds table; an unknown primitive ends the fit.
    if (net.kind < 0)
        fit_fatal(fs, MSG_FIT_NO_KIND, prim, net.name);
    uint16_t f = cell_kind(net.kind).flags;
    auto feedback_from = [&](int index) {
        bool c;
        DdbObject *node = net_argument_node(netlist, index, DDB_LHS_PARAMS, c);
        if (!node)
            return;
        net.feedback = plain_name(node->name);
        net.slot_name[SLOT_FEEDBACK] = net.feedback;
        net.has_slot_name[SLOT_FEEDBACK] = true;
    };
    // A buried cell's only output is its feedback: the buried flip-flops and
    // the buried latches alike.
    bool buried =
        (net.kind >= KIND_NOCF && net.kind <= KIND_NOSFAD) || net.kind == KIND_NOLF || net.kind == KIND_NOLFA;
    // Inputs, buffers and buried cells take their feedback name from LHS argument 0. A buffer's
    // pin text is reset to "0" even when an IONAME gave one.
    if ((f & (CK_INPUT | CK_BUFFER)) || buried) {
        feedback_from(0);
        if (f & CK_BUFFER)
            w.pin_text[n] = "0";
    } else if ((f & CK_JKSR) && !(f & CK_FEEDBACK)) {
        // JK/SR cells that have no feedback flag get a generated name: the JK prefix for kinds up
        // to 56, the SR prefix above that.
        net.feedback = std::string(net.kind <= 56 ? FBK_JK : FBK_SR) + net.name;
        net.slot_name[SLOT_FEEDBACK] = net.feedback;
        net.has_slot_name[SLOT_FEEDBACK] = true;
    } else if ((f & CK_FEEDBACK) && (f & CK_OUTPUT)) {
        feedback_from(1);
    }
}

void add_fixed_nets(FitterState &fs)
{
    NetRecord &vcc = fs.nets[NET_VCC];
    vcc.name = vcc.feedback = "Vcc";
    vcc.kind = KIND_VCC;
    NetRecord &gnd = fs.nets[NET_GND];
    gnd.name = gnd.feedback = "GND";
    gnd.kind = KIND_GND;
    // N = 2 leaves the two fixed nets in place, so design nets are numbered from 3 upward in
    // ddb2rdf.
    fs.N = 2;
}

void write_fixed_words(FitterState &fs)
{
    // Both passes start equations at PTAB_FIXED, so these head words are never overwritten.
    static const int16_t head[PTAB_FIXED] = {-1, 1, 0, 1, 0, 2, 0, 5, 0};
    for (int i = 0; i < PTAB_FIXED; ++i)
        fs.ptab[i] = head[i];
}

// One pass over the nets' equations; returns false when a net failed.
bool equation_pass(RdfWork &w, bool filling)
{
    // Resets length and sharing on each pass, so both passes start from the same state.
    w.filling = filling;
    w.length = PTAB_FIXED;
    w.sums.clear();
    bool ok = true;
    for (int n = NET_FIRST; n <= w.fs.N; ++n) {
        // Nets with no netlist, such as Vcc and GND, are skipped.
        if (!w.netlist[n])
            continue;
        if (filling) {
            NetRecord &net = w.fs.nets[n];
            // The filling pass clears every slot from 2 upward before rebuilding them. Values the
            // counting pass set in these slots do not survive.
            for (int s = 2; s < NET_SLOTS; ++s) {
                net.equation[s] = 0;
                net.slot_name[s].clear();
                net.has_slot_name[s] = false;
            }
        }
        if (!net_equations(w, n))
            ok = false;
    }
    return ok;
}

} // namespace

int control_slot(int kind)
{
    // An out-of-range kind falls back to the SOP slot.
    return kind >= 0 && kind < CONTROL_KINDS ? control_slots[kind] : SLOT_SOP;
}

const char *control_name(int kind)
{
    return kind >= 0 && kind < CONTROL_KINDS ? control_names[kind] : "?";
}

const CellKindDef &cell_kind(int kind)
{
    // An out-of-range kind falls back to entry 0, so the lookup never reads outside the table.
    return kinds[kind >= 0 && kind < CELL_KINDS ? kind : 0];
}

uint16_t cell_kind_flags(int kind)
{
    return cell_kind(kind).flags;
}

int cell_kind_of(const std::string &name)
{
    // The match is exact and case-sensitive; -1 means no such kind.
    for (int k = 0; k < CELL_KINDS; ++k)
        if (name == kinds[k].name)
            return k;
    return -1;
}

// Counts the product offsets of the sum at |eq|, stopping at the first 0 or at ptab_length.
// Example: eq = -20 with words 20..22 = 23, 27, 0 gives 2. An eq of 0 gives 0.
int count_products(const FitterState &fs, int eq)
{
    if (eq == 0)
        return 0;
    int at = eq < 0 ? -eq : eq, n = 0;
    while (at < fs.ptab_length && fs.ptab[at] != 0) {
        ++n;
        ++at;
    }
    return n;
}

int ddb2rdf(FitterState &fs, DdbObject *root, int ptab_extra)
{
    if (!root) {
        fit_error(fs, MSG_FIT_NO_ROOT, "fitter");
        return 1;
    }
    // These are cleared first so a rerun does not keep the previous design's part, header or
    // options.
    fs.options_list.clear();
    fs.part.clear();
    fs.header.clear();
    if (DdbObject *dec = ddbGetObj("@NDEC")) {
        for (DdbObject *c : dec->children) {
            // With several PART entries, the last one wins.
            if (c->kind == DDB_PART) {
                if (auto *p = ddbSpec<DdbPartSpec>(c))
                    fs.part = p->device;
            } else if (c->kind == DDB_OPTIONS) {
                if (auto *o = ddbSpec<DdbOptionSpec>(c))
                    fs.options_list.push_back({o->name, o->value});
            }
        }
    }
    if (DdbObject *hdr = ddbGetObj("@NHDR"))
        if (auto *h = ddbSpec<DdbHeaderSpec>(hdr))
            fs.header = h->text;

    DdbObject *nnet = ddbGetObj("@NNET");
    size_t count = nnet ? nnet->children.size() : 0;
    // Three extra records cover the unused index 0 and the two fixed nets.
    if (count + 3 > PTAB_MAX_WORDS)
        fit_fatal(fs, MSG_FIT_NO_NET_MEMORY, "RDF");
    fs.nets.assign(count + 3, NetRecord{});
    RdfWork w{fs,
              std::vector<DdbObject *>(count + 3, nullptr),
              std::vector<std::string>(count + 3),
              {},
              false,
              0,
              false,
              {}};
    if (const char *chip = fs.part.empty() ? nullptr : mpf_chip_name(fs.part)) {
        int toggle = 0;
        // d_only is set only when the chip lookup succeeds and reports no toggle flip-flops.
        w.d_only = chp_has_toggle_ff(chip, toggle) && toggle == 0;
    }
    add_fixed_nets(fs);
    w.pin_text[NET_VCC] = w.pin_text[NET_GND] = "0";
    // Only DDB_NETLIST children become nets, numbered in the order met. The resize then drops the
    // records that were not used.
    if (nnet)
        for (DdbObject *c : nnet->children)
            if (c->kind == DDB_NETLIST)
                net_from_ddb(w, c, ++fs.N);
    fs.nets.resize(fs.N + 1);

    // Exchange sort by kind, exactly this loop: the order among equal kinds
    // follows from it.
    for (int i = NET_FIRST; i <= fs.N; ++i)
        for (int j = NET_FIRST; j <= fs.N; ++j)
            if (fs.nets[i].kind < fs.nets[j].kind) {
                // The side tables are swapped together with the nets so each netlist and pin text
                // stays with its net. The sort runs before any literal is resolved, so every net
                // number in the equations is a sorted number.
                std::swap(fs.nets[i], fs.nets[j]);
                std::swap(w.netlist[i], w.netlist[j]);
                std::swap(w.pin_text[i], w.pin_text[j]);
            }

    // The counting pass writes nothing and reports no errors. Its failure still makes the result
    // 1, and the filling pass reports the errors.
    int result = equation_pass(w, false) ? 0 : 1;
    // One word is added to the counted length, and ptab_extra is further headroom. Example: length
    // 500 and extra 100 give a capacity of 601.
    long needed = w.length + 1L;
    long capacity = needed + ptab_extra;
    // On overflow the net table is emptied, so callers see no nets.
    if (needed > PTAB_MAX_WORDS || capacity > PTAB_MAX_WORDS + 1L) {
        fit_error(fs, MSG_FIT_NO_NET_MEMORY, "ptab");
        fs.nets.clear();
        fs.N = 0;
        return 1;
    }
    fs.ptab.assign(static_cast<size_t>(capacity), 0);
    // Two bytes are counted for each int16_t word.
    fs.allocated += capacity * 2;
    write_fixed_words(fs);
    if (!equation_pass(w, true))
        result = 1;
    // Sharing can make the filled length shorter than the counted length; ptab_length holds the
    // filled one.
    fs.ptab_length = w.length;
    // Pin texts are stored only after both passes, because the filling pass clears the slots from
    // 2 upward.
    for (int n = NET_FIRST; n <= fs.N; ++n) {
        fs.nets[n].slot_name[SLOT_PIN] = w.pin_text[n];
        fs.nets[n].has_slot_name[SLOT_PIN] = true;
    }
    return result;
}
