// cnvsem.cpp: the conversion step of the NRM semantics (nrm_cnvsem).
//
// Gate primitives become equations under "@NEQU", the outputs of buried
// cells (single-output logic primitives) that no declaration names get a
// pinless OUTPUTS entry, and every empty control input of a primitive is
// tied to the level its position defaults to.
#include "nrmparse/nrmsem.h"

#include <cctype>
#include <vector>

#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "ddb/parslib.h"
#include "ddb/primtab.h"
#include "ddb/reporter.h"
#include "nrmparse/nrmtoken.h"

namespace {

inline constexpr const char *MODULE = "NRMSEM";
inline constexpr MsgDef MSG_NO_DEFAULT{-4402, "s"};

// Equations of the gates by type number (4 to 15): the operator, and
// whether the inputs enter complemented.
struct GateForm {
    int type;
    int code; // OP_AND or OP_OR; -1 for the XOR forms
    bool complement;
    int xor_flag;
};

const GateForm gate_forms[] = {
    {4, OP_AND, false, 0}, // AND
    {5, OP_AND, false, 0}, // BNOR
    {6, OP_OR, true, 0},   // NAND
    {7, OP_OR, true, 0},   // BOR
    {8, OP_AND, true, 0},  // NOR
    {9, OP_AND, true, 0},  // BAND
    {10, OP_OR, false, 0}, // OR
    {11, OP_OR, false, 0}, // BNAND
    {12, OP_AND, true, 0}, // BBUF
    {13, OP_AND, true, 0}, // NOT
    {14, -1, false, 0},    // XNOR
    {15, -1, false, 1},    // XOR
};

const GateForm *gate_form(int type)
{
    for (const GateForm &g : gate_forms)
        if (g.type == type)
            return &g;
    return nullptr;
}

std::vector<DdbObject *> netlists(DdbObject *net)
{
    return net ? obj_children_of_kind(net, DDB_NETLIST) : std::vector<DdbObject *>{};
}

// The signals of the arguments of one side of a netlist, oldest first.
std::vector<DdbObject *> argument_signals(DdbObject *netlist, int side)
{
    std::vector<DdbObject *> out;
    DdbObject *params = obj_first_child(netlist, side);
    if (params)
        for (DdbObject *arg : obj_children_of_kind(params, DDB_ARGUMENT))
            out.push_back(obj_newest_child(arg));
    return out;
}

// Turns one gate netlist into the equation of its output; false when its
// argument counts do not fit the gate.
bool gate_to_equation(DdbObject *net, DdbObject *netlist, const PrimitiveDef *def, const GateForm &form)
{
    std::vector<DdbObject *> outs = argument_signals(netlist, DDB_LHS_PARAMS);
    std::vector<DdbObject *> ins = argument_signals(netlist, DDB_RHS_PARAMS);
    if (outs.size() != 1 || ins.empty() || ins.size() > static_cast<size_t>(def->inputs) || !outs[0])
        return false;
    for (DdbObject *in : ins)
        if (!in)
            return false;
    DdbObject *root = ddbGetObj("@NROOT");
    DdbObject *equ = pl_new_node(root, "@NEQU", DDB_EQUATION);
    DdbObject *target = outs[0];
    nrmexp_link(target, equ);
    int complement = form.complement ? 1 : 0;
    if (form.code < 0 && ins.size() == 2) {
        pl_expand_xor(target, ins[0], ins[1], form.xor_flag);
    } else if (ins.size() == 1) {
        pl_new_signal(target, ins[0]->name, complement);
    } else {
        DdbObject *op = pl_new_operator(target, form.code, 0);
        for (DdbObject *in : ins)
            pl_new_signal(op, in->name, complement);
    }
    ddbUnlink(netlist, net);
    return true;
}

bool gates_to_equations(DdbObject *net)
{
    bool ok = true;
    for (DdbObject *netlist : netlists(net)) {
        const PrimitiveDef *def = obj_netlist_primitive(netlist);
        const GateForm *form = def ? gate_form(def->type) : nullptr;
        if (!form)
            continue;
        // After the first gate that does not fit, the gates stay netlists.
        if (!ok || !gate_to_equation(net, netlist, def, *form))
            ok = false;
    }
    return ok;
}

void declare_buried_outputs(DdbObject *net)
{
    DdbObject *outputs = ddbGetObj("@NOUTPUT");
    if (!outputs)
        return;
    for (DdbObject *netlist : netlists(net)) {
        if (!nrm_single_output_logic(obj_netlist_primitive(netlist)))
            continue;
        for (DdbObject *sig : argument_signals(netlist, DDB_LHS_PARAMS)) {
            if (!sig || obj_has_parent(sig, DDB_IONAME))
                continue;
            DdbObject *io = pl_new_ioname(outputs, "");
            nrmexp_link(sig, io);
        }
    }
}

bool default_control_inputs(DdbObject *net)
{
    bool ok = true;
    for (DdbObject *netlist : netlists(net)) {
        const PrimitiveDef *def = obj_netlist_primitive(netlist);
        DdbObject *rhs = obj_first_child(netlist, DDB_RHS_PARAMS);
        if (!def || !rhs)
            continue;
        int pos = 0;
        for (DdbObject *arg : obj_children_of_kind(rhs, DDB_ARGUMENT)) {
            ++pos;
            DdbObject *sig = obj_newest_child(arg);
            if (!sig || sig->name != "@PRMDEF")
                continue;
            uint16_t flags = pos <= def->inputs ? def->inFlags[pos - 1] : 0;
            const char *level = (flags & PF_ASYNC) ? "GND" : (flags & PF_LEVEL) ? "VCC" : nullptr;
            if (!level) {
                pl_report(MSG_NO_DEFAULT, PL_ERROR, MODULE, def->name);
                ok = false;
                continue;
            }
            pl_new_signal(arg, level, 0);
            ddbUnlink(sig, arg);
        }
    }
    return ok;
}

bool legal_chars(const std::string &s)
{
    for (unsigned char c : s)
        if (c >= 0x80 || !(std::isalnum(c) || c == '_' || c == '.'))
            return false;
    return true;
}

} // namespace

bool nrm_single_output_logic(const PrimitiveDef *def)
{
    return def && def->outputs == 1 && (def->outFlags[0] & PF_ARRAY) &&
           !(def->outFlags[0] & PF_CTRL_BUFFER) && !(def->inFlags[0] & PF_DEVICE_PIN);
}

bool nrm_pin_side(const PrimitiveDef *def, bool output, int pos)
{
    if (!def || pos < 1)
        return false;
    const uint16_t *flags = output ? def->outFlags : def->inFlags;
    int count = output ? 2 : 6;
    if (flags[0] & (PF_ROM | PF_GATE_INPUT))
        return flags[0] & PF_DEVICE_PIN;
    return pos <= count && (flags[pos - 1] & PF_DEVICE_PIN);
}

bool nrm_logic_name(const std::string &name)
{
    if (nrm_legal_name(name))
        return true;
    // A local name: [prefix] "M" digits "." "@N" digits "." [formal].
    size_t at = name.find(".@N");
    if (at == std::string::npos || name.find('@', at + 2) != std::string::npos)
        return false;
    size_t m = at;
    while (m > 0 && std::isdigit(static_cast<unsigned char>(name[m - 1])))
        --m;
    if (m == at || m == 0 || name[m - 1] != 'M')
        return false;
    size_t d = at + 3, digits = d;
    while (d < name.size() && std::isdigit(static_cast<unsigned char>(name[d])))
        ++d;
    if (d == digits || d >= name.size() || name[d] != '.')
        return false;
    std::string outer = name.substr(0, m - 1) + name.substr(d + 1);
    return legal_chars(outer) && outer.size() <= NRM_NAME_MAX;
}

bool nrm_cnvsem(DdbObject *root)
{
    DdbObject *net = ddbGetObj("@NNET");
    bool gates_ok = gates_to_equations(net);
    declare_buried_outputs(net);
    bool defaults_ok = default_control_inputs(net);
    return gates_ok && defaults_ok;
}
