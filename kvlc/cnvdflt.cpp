// cnvdflt.cpp: the default control signals of the netlists (second step of
// cnvsem).
//
// Every clock, clear, preset, latch enable and output enable that the design
// leaves open ("@PRMDEF") takes the device's dedicated pin for the cell's pin
// number; user clocks that are expressions go through a clock buffer. Then
// the equations that nothing reads are removed, the state machines are
// deleted, and virtual input pins that nothing reads are dropped.
#include <cstdlib>
#include <vector>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/reporter.h"
#include "kvlc/cnvsem.h"
#include "ddb/objquery.h"
#include "platform/ascii.h"
#include "support/ctlpins.h"
#include "support/msgdef.h"

inline constexpr MsgDef MSG_NO_DEFAULT{-4344, "ss"};
inline constexpr MsgDef MSG_NO_CLOCK{-4345, "s"};
inline constexpr MsgDef MSG_UNUSED_EQUATION{4381, "s"};

static const char *const MODULE = "KVLSEM";

namespace {

// What the default step needs of the design.
struct DefaultWork {
    DdbObject *inputs = nullptr;
    DdbObject *outputs = nullptr;
    DdbObject *equ = nullptr;
    std::string device;
    bool numbered = true;
    bool ok = true;
};

std::string pin_text_of(DdbObject *decl)
{
    const DdbIonameSpec *s = ddbSpec<DdbIonameSpec>(decl);
    return s ? s->pin : "";
}

std::vector<DdbObject *> declarations(DdbObject *list)
{
    return obj_children_of_kind(list, DDB_IONAME);
}

// The default control pins of one pin; the fixed fallbacks when the device
// cannot tell. The latch enable defaults to the clock pin.
ControlPins default_pins(const DefaultWork &w, const std::string &pin_text)
{
    ControlPins pins;
    if (device_control_pins(w.device, pin_text, pins) != 0)
        pins = ControlPins{};
    return pins;
}

// True when two pin texts name the same pin of the device: equal texts, or
// texts that the device's pin map gives one number.
bool same_pin(const DefaultWork &w, const std::string &a, const std::string &b)
{
    if (cmp_nocase(a.c_str(), b.c_str()) == 0)
        return true;
    ControlPins unused;
    if (a.empty() || b.empty() || device_control_pins(w.device, a, unused) != 0)
        return false;
    const std::vector<PinMapEntry> &map = ctlpins_state().pin_map;
    auto number = [&](const std::string &t) -> int {
        for (const PinMapEntry &e : map)
            if (cmp_nocase(e.name.c_str(), t.c_str()) == 0)
                return e.pin;
        char *end = nullptr;
        long v = std::strtol(t.c_str(), &end, 10);
        return (end && *end == '\0' && v > 0) ? static_cast<int>(v) : -1;
    };
    int na = number(a), nb = number(b);
    return na > 0 && na == nb;
}

// The declared input pin on pin text `p`, or null.
DdbObject *declared_input_pin(const DefaultWork &w, const std::string &p)
{
    for (DdbObject *decl : declarations(w.inputs))
        if (same_pin(w, pin_text_of(decl), p))
            return decl;
    return nullptr;
}

// A clock (or latch enable) given as an expression goes through a clock
// buffer, whose output becomes the argument.
void add_clock_buffer(DdbObject *arg, DdbObject *clock)
{
    DdbObject *lhs, *rhs;
    cnv_new_netlist("CLKB", lhs, rhs);
    std::string out = kvl_base_name(clock->name) + ".CLKB";
    cnv_add_argument(lhs, out);
    cnv_add_argument(rhs, clock->name);
    ddbReplaceChild(arg, clock, pl_new_node(nullptr, out, DDB_NODE));
}

// A new equation named `name` holding `expr` (shared, not copied).
void share_equation(DefaultWork &w, const std::string &name, DdbObject *expr)
{
    DdbObject *eqn = pl_new_node(w.equ, name, DDB_NODE);
    if (eqn->children.empty())
        nrmexp_link(expr, eqn);
}

// The default from a declared input pin.
std::string use_declared_pin(DefaultWork &w, DdbObject *decl, const std::string &p, const std::string &x,
                             const std::string &e)
{
    DdbObject *sig = obj_newest_child(decl);
    std::string base = kvl_base_name(sig->name);
    bool inverted = false;
    if (DdbObject *eqn = cnv_equation(base + e, inverted)) {
        if (!ddbGetAttr(eqn, "io_type"))
            pl_add_attr(eqn, "io_type", "VIRTUAL");
        share_equation(w, (inverted ? "@!" : "") + x + e, obj_newest_child(eqn));
        return x + e;
    }
    if (is_virtual_pin(w.device, p))
        return "GND";
    if (!kvl_is_active_high(sig->name)) {
        DdbObject *eqn = pl_new_node(w.equ, x + e, DDB_NODE);
        if (eqn->children.empty()) {
            pl_new_signal(eqn, base + ".INT", 1);
            // Made here, not by the design: the device conversion may take
            // it for the dedicated pin's default (kvlc/convert.cpp).
            if (!ddbGetAttr(eqn, "io_type"))
                pl_add_attr(eqn, "io_type", "VIRTUAL");
        }
        return x + e;
    }
    return base + ".INT";
}

// A dedicated input pin of the device added to the design for a default.
std::string add_dedicated_pin(DefaultWork &w, const std::string &p, const char *kind)
{
    std::string name = std::string(kind) + p;
    if (ddbGetObj(name))
        name = pl_make_unique_name(name, "");
    DdbObject *decl = pl_new_ioname(w.inputs, p);
    pl_new_signal(decl, name, 0);
    DdbObject *lhs, *rhs;
    cnv_new_netlist("INP", lhs, rhs);
    cnv_add_argument(lhs, name + ".INT");
    cnv_add_argument(rhs, name);
    return name + ".INT";
}

// Fills one control argument of the cell for signal `x` with extension `e`.
void fill_default_arg(DefaultWork &w, DdbObject *arg, const std::string &p, const char *kind,
                      const std::string &x, const std::string &e)
{
    DdbObject *sig = obj_newest_child(arg);
    if (!sig)
        return;
    bool clock_kind =
        (e == ".CLKF" && std::string(kind) == "CLKDEF") || (e == ".LE" && std::string(kind) == "LEDEF");
    if (sig->name != "@PRMDEF") {
        if (!clock_kind || sig->name == "VCC" || sig->name == "GND")
            return;
        if (sig->name.ends_with(".ACLK") || sig->name.ends_with(".ALE")) {
            add_clock_buffer(arg, sig);
            return;
        }
        bool inverted = false;
        DdbObject *eqn = cnv_equation(sig->name, inverted);
        DdbObject *expr = eqn ? obj_newest_child(eqn) : nullptr;
        if (expr && expr->kind == DDB_OPERATOR)
            add_clock_buffer(arg, sig);
        return;
    }
    std::string result;
    bool is_clock = std::string(kind) == "CLKDEF";
    if (p == "VCC" || p == "GND") {
        if (is_clock) {
            if (w.numbered)
                pl_report(MSG_NO_CLOCK, PL_ERROR, MODULE, x);
            else
                pl_report(MSG_NO_DEFAULT, PL_ERROR, MODULE, x, e);
            w.ok = false;
            return;
        }
        result = p;
    } else if (DdbObject *decl = declared_input_pin(w, p)) {
        result = use_declared_pin(w, decl, p, x, e);
    } else if (is_virtual_pin(w.device, p)) {
        result = "GND";
    } else if (w.numbered) {
        result = add_dedicated_pin(w, p, kind);
    } else {
        pl_report(MSG_NO_DEFAULT, PL_ERROR, MODULE, x, e);
        w.ok = false;
        return;
    }
    ddbReplaceChild(arg, sig, pl_new_node(nullptr, result, DDB_NODE));
}

DdbObject *input_netlist(const std::string &pin)
{
    return kvl_find_netlist(ddbGetObj("@NNET"), pin + ".INT", 3);
}

void input_defaults(DefaultWork &w)
{
    for (DdbObject *decl : declarations(w.inputs)) {
        DdbObject *sig = obj_newest_child(decl);
        DdbObject *net = sig ? input_netlist(sig->name) : nullptr;
        DdbObject *rhs = net ? obj_first_child(net, DDB_RHS_PARAMS) : nullptr;
        if (!rhs)
            continue;
        std::string prim = nrmexp_primitive_name(net);
        ControlPins pins = default_pins(w, pin_text_of(decl));
        std::vector<DdbObject *> args = rhs->children;
        if (prim == "RINP" && args.size() >= 4) {
            fill_default_arg(w, args[1], pins.clock, "CLKDEF", sig->name, ".CLKF");
            fill_default_arg(w, args[2], pins.clear, "CLRDEF", sig->name, ".RSTF");
            fill_default_arg(w, args[3], pins.preset, "PSETDEF", sig->name, ".SETF");
        } else if (prim == "LINP" && args.size() >= 2) {
            fill_default_arg(w, args[1], pins.clock, "LEDEF", sig->name, ".LE");
        }
    }
}

void output_defaults(DefaultWork &w)
{
    for (DdbObject *decl : declarations(w.outputs)) {
        DdbObject *sig = obj_newest_child(decl);
        DdbObject *net = sig ? kvl_find_netlist(ddbGetObj("@NNET"), sig->name, 3) : nullptr;
        const PrimitiveDef *def = obj_netlist_primitive(net);
        DdbObject *rhs = net ? obj_first_child(net, DDB_RHS_PARAMS) : nullptr;
        if (!def || !rhs)
            continue;
        ControlPins pins = default_pins(w, pin_text_of(decl));
        std::vector<DdbObject *> args = rhs->children;
        for (int i = 0; i < def->inputs && i < static_cast<int>(args.size()); ++i) {
            uint16_t f = def->inFlags[i];
            if ((f & PF_STORAGE_CTRL) && (f & PF_EDGE))
                fill_default_arg(w, args[i], pins.clock, "CLKDEF", sig->name, ".CLKF");
            else if (f & PF_RESET)
                fill_default_arg(w, args[i], pins.clear, "CLRDEF", sig->name, ".RSTF");
            else if (f & PF_SET)
                fill_default_arg(w, args[i], pins.preset, "PSETDEF", sig->name, ".SETF");
            else if (f & PF_OUTPUT_ENABLE)
                fill_default_arg(w, args[i], pins.output_enable, "OEDEF", sig->name, ".TRST");
            else if ((f & PF_STORAGE_CTRL) && (f & PF_LEVEL))
                fill_default_arg(w, args[i], pins.clock, "LEDEF", sig->name, ".LE");
        }
    }
}

bool is_state(DdbObject *sig)
{
    for (DdbObject *p : sig->parents)
        if (p->kind == DDB_STATE_ASSIGNMENT)
            return true;
    return false;
}

// Removes the equations that nothing reads until none is left; warns about
// those the user wrote.
void remove_unused_equations(DefaultWork &w)
{
    for (bool removed = true; removed;) {
        removed = false;
        std::vector<DdbObject *> eqns = w.equ->children;
        for (DdbObject *q : eqns) {
            if (q->kind != DDB_NODE || kvl_is_used(q->name))
                continue;
            const char *io = ddbGetAttr(q, "io_type");
            bool quiet =
                q->name.starts_with("DEFCND_") || is_state(q) || (io && std::string(io) == "VIRTUAL");
            if (!quiet)
                pl_report(MSG_UNUSED_EQUATION, PL_WARNING, MODULE, pl_display_name(q->name, PL_NAME_SLASH));
            ddbUnlink(q, w.equ);
            removed = true;
        }
    }
}

// Drops virtual input pins that nothing reads, with their netlists.
void drop_unread_virtual_inputs(DefaultWork &w)
{
    DdbObject *nets = ddbGetObj("@NNET");
    for (DdbObject *decl : declarations(w.inputs)) {
        DdbObject *sig = obj_newest_child(decl);
        if (!sig || !is_virtual_pin(w.device, pin_text_of(decl)))
            continue;
        if (kvl_is_used(sig->name + ".INT"))
            continue;
        if (DdbObject *net = input_netlist(sig->name); net && nets)
            ddbUnlink(net, nets);
        ddbUnlink(decl, w.inputs);
    }
}

} // namespace

bool cnvsem_defaults(DdbObject *root)
{
    DefaultWork w;
    w.inputs = ddbGetObj("@NINPUT");
    w.outputs = ddbGetObj("@NOUTPUT");
    w.equ = ddbGetObj("@NEQU");
    if (DdbObject *part = ddbGetObj("@NPART"))
        if (const DdbPartSpec *s = ddbSpec<DdbPartSpec>(part))
            w.device = s->device;
    for (DdbObject *list : {w.inputs, w.outputs})
        for (DdbObject *decl : declarations(list))
            if (pin_text_of(decl).empty())
                w.numbered = false;
    input_defaults(w);
    output_defaults(w);
    if (w.equ)
        remove_unused_equations(w);
    if (DdbObject *fsm = ddbGetObj("@NFSM"); fsm && root)
        ddbUnlink(fsm, root);
    drop_unread_virtual_inputs(w);
    return w.ok;
}
