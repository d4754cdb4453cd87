// convert.cpp: device conversion of a KVL design.
//
// The CHIP device name becomes the part's canonical name; with nonzero
// conversion flags every netlist, oldest first, goes through the emulation of
// J-K and S-R registers and the conversion of its output enable.
#include "kvlc/convert.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/reporter.h"
#include "ddb/objquery.h"
#include "kvlc/ffemul.h"
#include "support/ctlpins.h"
#include "support/msgdb.h"
#include "support/msgdef.h"
#include "support/msgfmt.h"
#include "support/partsdb.h"

inline constexpr MsgDef MSG_CONVERTED_NOTE{1100, "s"};
inline constexpr MsgDef MSG_JK_EMULATED{1101, "s"};
inline constexpr MsgDef MSG_SR_EMULATED{1102, "s"};
inline constexpr MsgDef MSG_OE_CONVERTED{1103, "s"};
inline constexpr MsgDef MSG_OE_NOTE{1104, ""};
inline constexpr MsgDef MSG_OE_SIGNAL{1105, ""};
inline constexpr MsgDef MSG_CELL_CONVERTED{1106, "dd"};

static const char *const MODULE = "BRISEL";

namespace {

// Module state of a compiler run: the note that messages are off is printed
// once a run (convert_reset starts a run).
struct ConvertModule {
    bool note_printed = false;
};
ConvertModule convert_module;

// What one conversion run keeps: whether its messages are on and the input
// signal converted to an active-low enable (one per run).
struct ConvertState {
    bool messages = true;
    bool oe_converted = false;
    std::string oe_signal;
    std::string device; // the part, by its canonical name
};

void info(ConvertState &st, MsgChecked<std::string> def, const std::string &name)
{
    if (st.messages)
        pl_report(def, PL_INFO, MODULE, name);
}

bool is_jk_sr_type(int t)
{
    return t == 23 || t == 24 || t == 28 || t == 31 || t == 38 || t == 39;
}
bool is_jk_type(int t)
{
    return t == 23 || t == 24 || t == 28;
}

// The type number of a netlist's primitive, or -1106 when the table has none.
int netlist_type(DdbObject *net, const PrimitiveDef *&def)
{
    def = obj_netlist_primitive(net);
    return def ? static_cast<int>(def->type) : static_cast<int>(CONV_NO_PRIMITIVE);
}

std::string output_name(DdbObject *net)
{
    DdbObject *lhs = obj_first_child(net, DDB_LHS_PARAMS);
    DdbObject *sig = lhs ? nrmexp_operand(lhs, 1) : nullptr;
    return sig ? sig->name : "";
}

int emulate_jk_sr(ConvertState &st, DdbObject *net, int type)
{
    std::string out = output_name(net);
    if (out.empty())
        return CONV_NO_OUTPUT;
    DdbObject *equ = ddbGetObj("@NEQU");
    if (!equ)
        return CONV_NO_EQUATIONS;
    DdbObject *lhs = obj_first_child(net, DDB_LHS_PARAMS);
    DdbObject *rhs = obj_first_child(net, DDB_RHS_PARAMS);
    if (!lhs || !rhs || rhs->children.size() < 3)
        return CONV_NO_PARAMETERS;
    FfEmulNames names;
    if (!make_ff_emul_names(lhs, type, names))
        return CONV_SET_FAILED;
    DdbObject *j = nrmexp_operand(rhs, 1);
    DdbObject *k = nrmexp_operand(rhs, 3);
    if (!j || !k)
        return CONV_NO_PARAMETERS;
    if (is_jk_type(type))
        info(st, MSG_JK_EMULATED, out);
    else
        info(st, MSG_SR_EMULATED, out);
    const std::string q = names.feedback;
    const std::string nq = pl_complement_name(q);
    add_ff_emul_equation(rhs, equ, names.d, j->name, nq, pl_complement_name(k->name), q);
    add_ff_emul_equation(rhs, equ, names.t, j->name, nq, k->name, q);
    return CONV_OK;
}

// True when an input buffer's output is `signal`; gives that netlist.
DdbObject *input_pin_driver(const std::string &signal)
{
    DdbObject *nets = ddbGetObj("@NNET");
    if (!nets)
        return nullptr;
    for (DdbObject *net : nets->children) {
        std::string prim = nrmexp_primitive_name(net);
        if (prim != "INP" && prim != "LINP" && prim != "RINP")
            continue;
        DdbObject *lhs = obj_first_child(net, DDB_LHS_PARAMS);
        if (!lhs)
            continue;
        for (DdbObject *arg : lhs->children)
            if (DdbObject *s = obj_newest_child(arg); s && s->name == signal)
                return net;
    }
    return nullptr;
}

// The pin text declared for signal `name`, or "".
std::string declared_pin_text(const std::string &name)
{
    for (DdbObject *decl : obj_children_of_kind(ddbGetObj("@NINPUT"), DDB_IONAME)) {
        DdbObject *sig = obj_newest_child(decl);
        if (sig && sig->name == name) {
            const DdbIonameSpec *s = ddbSpec<DdbIonameSpec>(decl);
            return s ? s->pin : "";
        }
    }
    return "";
}

// True for the enable that the defaults give a cell from the device's
// dedicated output-enable pin declared active low: an equation that the
// defaults made (an enable the design writes stays as written) and that
// holds the complement of that pin's signal alone.
bool is_dedicated_low_enable(const ConvertState &st, DdbObject *enable)
{
    const char *made = ddbGetAttr(enable, "io_type");
    if (!made || std::string(made) != "VIRTUAL")
        return false;
    if (enable->children.size() != 1 || enable->children[0]->kind != DDB_NODE)
        return false;
    const std::string &name = enable->children[0]->name;
    if (!ddbIsComplementName(name) || !input_pin_driver(name.substr(2)))
        return false;
    std::string pin = declared_pin_text(kvl_base_name(name.substr(2)));
    ControlPins pins;
    return !pin.empty() && device_control_pins(st.device, pin, pins) == 0 && pins.output_enable == pin;
}

// The text of a message, or `fallback` when messages are off or it is missing.
std::string msg_or(ConvertState &st, MsgDef def, const char *fallback)
{
    if (!st.messages)
        return fallback;
    const char *t = get_msg(def.number);
    return t ? t : fallback;
}

// The pin now drives the active-low enable: its buffer's output becomes the
// enable's complement.
void make_active_low_enable(ConvertState &st, DdbObject *driver, DdbObject *enable)
{
    st.oe_converted = true;
    st.oe_signal = enable->name;
    std::string bar = msg_or(st, MSG_OE_SIGNAL, "OE_BAR");
    DdbObject *equ = ddbGetObj("@NEQU");
    DdbObject *eqn = pl_new_node(equ, pl_complement_name(enable->name), DDB_NODE);
    if (eqn->children.empty())
        pl_new_signal(eqn, bar, 0);
    if (st.messages)
        if (const char *note = get_msg(MSG_OE_NOTE.number))
            pl_add_attr(equ, "note", note);
    DdbObject *lhs = obj_first_child(driver, DDB_LHS_PARAMS);
    for (DdbObject *arg : lhs->children)
        if (DdbObject *s = obj_newest_child(arg); s && s->name == enable->name) {
            ddbReplaceChild(arg, s, pl_new_node(nullptr, bar, DDB_NODE));
            break;
        }
}

int convert_output_enable(ConvertState &st, DdbObject *net, int type, const PrimitiveDef *def)
{
    std::string out = output_name(net);
    if (out.empty())
        return CONV_NO_OUTPUT;
    DdbObject *rhs = obj_first_child(net, DDB_RHS_PARAMS);
    if (!rhs)
        return CONV_NO_PARAMETERS;
    DdbObject *arg = nullptr;
    for (int i = 0; i < def->inputs && i < static_cast<int>(rhs->children.size()); ++i)
        if (def->inFlags[i] & PF_OUTPUT_ENABLE)
            arg = rhs->children[i];
    DdbObject *enable = obj_newest_child(arg);
    if (!enable)
        return CONV_NO_PARAMETERS;
    bool constant = enable->name == "VCC" || enable->name == "GND";
    if ((type == 23 || type == 24 || (type >= 33 && type <= 42)) && constant) {
        const char *other = enable->name == "VCC" ? "GND" : "VCC";
        ddbReplaceChild(arg, enable, pl_new_node(nullptr, other, DDB_NODE));
        info(st, MSG_OE_CONVERTED, out);
        return CONV_OK;
    }
    if (type >= 18 && type <= 22 && !constant) {
        bool becomes_vcc = st.oe_converted ? enable->name == st.oe_signal
                                           : input_pin_driver(enable->name) != nullptr ||
                                                 is_dedicated_low_enable(st, enable);
        if (becomes_vcc) {
            ddbReplaceChild(arg, enable, pl_new_node(nullptr, "VCC", DDB_NODE));
            // The equation that the defaults made for it goes when nothing
            // else reads it, as if it had never been made.
            const char *made = ddbGetAttr(enable, "io_type");
            if (made && std::string(made) == "VIRTUAL" && !kvl_is_used(enable->name))
                if (DdbObject *equ = ddbGetObj("@NEQU"))
                    ddbUnlink(enable, equ);
        }
        return CONV_OK;
    }
    if (st.oe_converted) {
        if (enable->name == st.oe_signal)
            info(st, MSG_OE_CONVERTED, out);
        return CONV_OK;
    }
    DdbObject *driver = input_pin_driver(enable->name);
    if (!driver)
        return CONV_ENABLE_NOT_PIN;
    info(st, MSG_OE_CONVERTED, out);
    make_active_low_enable(st, driver, enable);
    return CONV_OK;
}

int convert_netlist(ConvertState &st, DdbObject *net, int flags)
{
    const PrimitiveDef *def = nullptr;
    int type = netlist_type(net, def);
    if (type < 0)
        return type;
    if (type >= 1 && type <= 3)
        return CONV_OK;
    int result = CONV_OK;
    if (is_jk_sr_type(type) && (flags & (CONV_JK_EMULATION | CONV_SR_EMULATION)))
        result = emulate_jk_sr(st, net, type);
    if (result >= 0 && (flags & CONV_OUTPUT_ENABLE) &&
        ((type >= 18 && type <= 24) || (type >= 33 && type <= 42))) {
        result = convert_output_enable(st, net, type, def);
        if (result == CONV_ENABLE_NOT_PIN)
            result = CONV_OK;
    }
    if (result >= 0 && (flags & CONV_INFO)) {
        if (st.messages)
            pl_report(MSG_CELL_CONVERTED, PL_INFO, MODULE, result, type);
        result = CONV_OK;
    }
    return result;
}

int convert_netlists(ConvertState &st, int flags)
{
    DdbObject *nets = ddbGetObj("@NNET");
    if (!nets)
        return CONV_NO_NETWORKS;
    std::vector<DdbObject *> list = nets->children;
    for (DdbObject *net : list) {
        if (!net)
            return CONV_NO_PARAMETERS;
        int rc = convert_netlist(st, net, flags);
        if (rc < 0)
            return rc;
    }
    return CONV_OK;
}

// The conversion flags: the decimal value of the part's text 7.
bool conversion_flags(const std::string &device, int &flags)
{
    const char *text = mpf_conv_flags(device);
    if (!text || std::string(text) == "*")
        return false;
    flags = static_cast<uint16_t>(std::strtol(text, nullptr, 10));
    return true;
}

} // namespace

void convert_reset()
{
    convert_module = ConvertModule{};
}

int convert(int messages)
{
    ConvertState st;
    st.messages = messages != 0;
    if (!st.messages && !convert_module.note_printed) {
        std::printf("Conversion Messages Disabled.\n");
        convert_module.note_printed = true;
    }
    DdbObject *dec = ddbGetObj("@NDEC");
    if (!dec)
        return CONV_NO_DECLARATIONS;
    DdbObject *part = obj_first_child(dec, DDB_PART);
    const DdbPartSpec *spec = ddbSpec<DdbPartSpec>(part);
    if (!spec || spec->device.empty())
        return CONV_NO_DEVICE;
    const std::string device = spec->device;
    const char *canonical = mpf_part_name(device);
    std::string name = canonical ? canonical : "";
    if (!canonical && dev_file_status() != 0)
        return CONV_PART_UNKNOWN;
    int flags = 0;
    if (!conversion_flags(device, flags))
        return CONV_NO_FLAGS;
    if (canonical) {
        if (st.messages)
            if (const char *fmt = get_msg(MSG_CONVERTED_NOTE.number))
                pl_add_attr(part, "note", format_msg_args(fmt, device));
        if (ddbSetPartSpec(part, name) != 0)
            return CONV_SET_FAILED;
    }
    st.device = canonical ? name : device;
    return flags ? convert_netlists(st, flags) : CONV_OK;
}
