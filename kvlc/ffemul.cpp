// ffemul.cpp: names and equations of the J-K and S-R flip-flop emulation.
#include "kvlc/ffemul.h"

#include "ddb/nrmexp.h"
#include "ddb/parslib.h"

namespace {

// Primitive types 23, 24 and 28 take the J-K middle part "JK.N"; every other type, the S-R ones
// included, takes "SR.N".
bool is_jk_type(int type)
{
    return type == 23 || type == 24 || type == 28;
}

// The signal of output argument `n` (1 = first) of `lhs`, or "".
std::string output_argument(DdbObject *lhs, int n)
{
    DdbObject *sig = lhs ? nrmexp_operand(lhs, n) : nullptr;
    return sig ? sig->name : std::string();
}

} // namespace

bool make_ff_emul_names(DdbObject *lhs, int type, FfEmulNames &out)
{
    const std::string middle = is_jk_type(type) ? "JK.N" : "SR.N";
    // The d and t names share one generated suffix, and a taken name costs one try; after 32768
    // tries, or when no generated name is given, the call fails.
    for (int tries = 0; tries < 32768; ++tries) {
        std::string gen;
        if (ddbMakeUniqueName(gen) != 0)
            return false;
        out.d = "d." + middle + gen;
        out.t = "t." + middle + gen;
        if (ddbGetObj(out.d) || ddbGetObj(out.t))
            continue;
        // Types 23 and 39 feed back from output argument 2 and types 28 and 31 from argument 1;
        // the rest, and a null `lhs` or a missing operand, get a new "fbk." name with the same
        // suffix.
        if (type == 23 || type == 39)
            out.feedback = output_argument(lhs, 2);
        else if (type == 28 || type == 31)
            out.feedback = output_argument(lhs, 1);
        else
            out.feedback = "fbk." + middle + gen;
        if (out.feedback.empty())
            out.feedback = "fbk." + middle + gen;
        return true;
    }
    return false;
}

void add_ff_emul_equation(DdbObject *rhs, DdbObject *equ, const std::string &name, const std::string &a,
                          const std::string &b, const std::string &c, const std::string &e)
{
    // The tree is one OR node over two AND nodes of two signals each, so the equation reads name =
    // a*b + c*e.
    DdbObject *eqn = pl_new_node(equ, name, DDB_NODE);
    DdbObject *orop = pl_new_operator(eqn, OP_OR, 0);
    DdbObject *first = pl_new_operator(orop, OP_AND, 0);
    pl_new_signal(first, a, 0);
    pl_new_signal(first, b, 0);
    DdbObject *second = pl_new_operator(orop, OP_AND, 0);
    pl_new_signal(second, c, 0);
    pl_new_signal(second, e, 0);
    DdbObject *arg = pl_new_node(rhs, pl_unique_name(), DDB_ARGUMENT);
    pl_new_signal(arg, name, 0);
}

bool is_ff_emul_name(const std::string &name)
{
    // One leading "@!" is stripped, so "@!t.SR.N7" matches, while "d.jk.N7" does not, as the match
    // is case-sensitive.
    std::string_view s = name;
    if (s.starts_with("@!"))
        s.remove_prefix(2);
    if (!s.starts_with("d.") && !s.starts_with("t."))
        return false;
    s.remove_prefix(2);
    return s.starts_with("JK.N") || s.starts_with("SR.N");
}
