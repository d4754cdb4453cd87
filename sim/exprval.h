// exprval.h: the values of the language's operators and of fused
// expressions (machine.h's ExprRecord), inline for the machine and for the
// body plans, which compute them in their own steps.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "sim/kernel.h"
#include "sim/machine.h"
#include "sim/simmsg.h"
#include "sim/simlex.h"
#include "sim/symtab.h"

// An "is" built-in on signal `s`; false (nothing reported) when an edge
// test meets a signal without a signal state.
bool signal_test(BuiltinId id, SimSymbol *s, float &out);

inline float logical_not(float v)
{
    int32_t i = sim_int(v);
    return i == 0 ? 1.0f : i > 0 ? 0.0f : v;
}

inline int32_t shift_left(int32_t v, int32_t n);

inline int32_t shift_right(int32_t v, int32_t n)
{
    if (n < 0)
        return shift_left(v, n == std::numeric_limits<int32_t>::min() ? 32 : -n);
    if (n >= 32)
        return v < 0 ? -1 : 0;
    return v >> n;
}

inline int32_t shift_left(int32_t v, int32_t n)
{
    if (n < 0)
        return shift_right(v, n == std::numeric_limits<int32_t>::min() ? 32 : -n);
    if (n >= 32)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(v) << n);
}

// The operator of `token` on l and r; inline so that each operation's
// handler keeps only its own case.
[[gnu::always_inline]] inline int binary(int token, float l, float r, float &out)
{
    int32_t li = sim_int(l), ri = sim_int(r);
    switch (token) {
    case '+':
        out = l + r;
        return 0;
    case '-':
        out = l - r;
        return 0;
    case '*':
        out = l * r;
        return 0;
    case '/':
        if (r == 0.0f)
            return SIM_E_DIV_ZERO.number;
        out = l / r;
        return 0;
    case '%':
        if (r == 0.0f || ri == 0)
            return SIM_E_DIV_ZERO.number;
        out = static_cast<float>(ri == -1 ? 0 : li % ri);
        return 0;
    case TK_POW:
        out = sim_power(l, r);
        return 0;
    case '<':
        out = li < ri;
        return 0;
    case '>':
        out = li > ri;
        return 0;
    case TK_LE:
        out = li <= ri;
        return 0;
    case TK_GE:
        out = li >= ri;
        return 0;
    case TK_EQ:
        out = li == ri;
        return 0;
    case TK_NE:
        out = li != ri;
        return 0;
    case '&':
        out = static_cast<float>(li & ri);
        return 0;
    case '^':
        out = static_cast<float>(li ^ ri);
        return 0;
    case '|':
        out = static_cast<float>(li | ri);
        return 0;
    case TK_SHL:
        out = static_cast<float>(shift_left(li, ri));
        return 0;
    case TK_SHR:
        out = static_cast<float>(shift_right(li, ri));
        return 0;
    case TK_XOR_LOGIC:
        out = li < 0 || ri < 0 ? -1.0f : static_cast<float>(li ^ ri);
        return 0;
    case TK_ANDAND:
        if (li == 0 || ri == 0)
            out = 0.0f;
        else if (li > 0 && ri > 0)
            out = l;
        else
            out = li < 0 ? l : r;
        return 0;
    case TK_OROR:
        if (li > 0)
            out = l;
        else if (li == 0)
            out = r;
        else
            out = ri > 0 ? r : l;
        return 0;
    default:
        return SIM_E_SYNTAX.number;
    }
}

// Whether every load of the record's products and sums is a variable; the
// answer holds until a symbol's kind changes.
inline bool loads_are_variables(const MachineState &m, const ExprRecord &r)
{
    if (r.loads_checked == m.kinds)
        return true;
    for (const ExprStep &l : r.literals)
        if (l.sym->kind != SK_VAR)
            return false;
    for (const ExprStep &t : r.terms)
        if (t.kind != ExprStep::PRODUCT && t.sym->kind != SK_VAR)
            return false;
    r.loads_checked = m.kinds;
    return true;
}

// The value of a record's boolean form; false when some variable it loads
// is not plainly high or low (a group, disabled, unknown, any other number),
// when the three-valued steps decide.
[[gnu::always_inline]] inline bool eval_boolean(const ExprRecord &r, float &out)
{
    constexpr uint32_t LOW = 0x00000000u, HIGH = 0x3f800000u; // 0.0f and 1.0f
    uint64_t ones = 0;
    size_t n = r.bool_vars.size();
    for (size_t i = 0; i < n; i++) {
        const SimSymbol *v = r.bool_vars[i];
        uint32_t bits = std::bit_cast<uint32_t>(v->value);
        if (!v->members.empty() || !v->enabled || (bits != LOW && bits != HIGH)) [[unlikely]]
            return false;
        ones |= static_cast<uint64_t>(bits == HIGH) << i;
    }
    if (r.tabled) {
        out = (r.table >> ones) & 1 ? 1.0f : 0.0f;
        return true;
    }
    for (const BoolTerm &t : r.bool_terms)
        if ((ones & t.care) == t.want) {
            out = 1.0f;
            return true;
        }
    out = 0.0f;
    return true;
}

// The arguments of the current call as argument_word finds them, with the
// frame looked at once for a whole expression.
struct ArgView {
    const Word *words = nullptr; // words[n]: argument n
    int low = 1, high = 0;       // the argument numbers that have a word

    ArgView() = default;
    [[gnu::always_inline]] explicit ArgView(const MachineState &m)
    {
        if (m.fp <= 0)
            return;
        const CallFrame &f = m.frames[m.fp - 1];
        int before = f.mark - f.count; // the word below argument 1
        low = std::max(1, -before);
        high = std::min(static_cast<int>(f.count), m.sp - 1 - before);
        words = m.stack.data() + before;
    }
    const Word *operator[](int n) const { return n >= low && n <= high ? words + n : nullptr; }
};

// A two-operand step's operator on l and r; false where binary fails.
[[gnu::always_inline]] inline bool step_binary(ExprStep::Kind kind, float l, float r, float &out)
{
    switch (kind) {
#define VARNEX_BINARY_CASE(KIND, TOKEN)                                                                      \
    case ExprStep::KIND:                                                                                     \
        return binary(TOKEN, l, r, out) == 0;
        VARNEX_BINARY_CASE(ADD, '+')
        VARNEX_BINARY_CASE(SUB, '-')
        VARNEX_BINARY_CASE(MUL, '*')
        VARNEX_BINARY_CASE(DIV, '/')
        VARNEX_BINARY_CASE(MOD, '%')
        VARNEX_BINARY_CASE(POW, TK_POW)
        VARNEX_BINARY_CASE(BIT_AND, '&')
        VARNEX_BINARY_CASE(BIT_OR, '|')
        VARNEX_BINARY_CASE(BIT_XOR, '^')
        VARNEX_BINARY_CASE(XOR_LOGIC, TK_XOR_LOGIC)
        VARNEX_BINARY_CASE(SHL, TK_SHL)
        VARNEX_BINARY_CASE(SHR, TK_SHR)
        VARNEX_BINARY_CASE(LT, '<')
        VARNEX_BINARY_CASE(GT, '>')
        VARNEX_BINARY_CASE(LE, TK_LE)
        VARNEX_BINARY_CASE(GE, TK_GE)
        VARNEX_BINARY_CASE(EQ, TK_EQ)
        VARNEX_BINARY_CASE(NE, TK_NE)
#undef VARNEX_BINARY_CASE
    default:
        return false;
    }
}

// The value of an operand step that is a load of a variable or a read of an
// argument (LOAD, PARAM, PARAM_LOAD), as the general evaluator takes it.
[[gnu::always_inline]] inline bool operand_value(const ArgView &args, const ExprStep &s, float &out)
{
    if (s.kind == ExprStep::LOAD) {
        if (s.sym->kind != SK_VAR)
            return false;
        out = load_value(s.sym);
        return true;
    }
    const Word *w = args[s.n];
    if (!w)
        return false;
    if (s.kind == ExprStep::PARAM) {
        if (w->tag == Word::ARG)
            out = w->f;
        else if (w->tag == Word::SYMBOL && w->sym && w->sym->kind == SK_CONST)
            out = w->sym->value;
        else
            return false;
        return true;
    }
    if (w->tag != Word::REF || w->sym->kind != SK_VAR)
        return false;
    out = load_value(w->sym);
    return true;
}

// A fused expression's value by the general steps (any shape).
bool eval_general(MachineState &m, const ExprRecord &r, float &out, const ArgView *given);

// A signal test as signal_test gives it, inline for a plain signal (no
// group, no reference holder); an edge test so only of a signal with a
// signal state (the kernel's edge rule: an enabled signal whose edge
// reference is low and whose level is above 0 rises, one whose reference is
// above 0 and whose level is 0 falls).
inline bool quick_signal_test(BuiltinId id, SimSymbol *s, float &out)
{
    if (s->members.empty() && s->kind != SK_REFHOLD) {
        switch (id) {
        case BI_ISRISING:
        case BI_ISFALLING:
            if (const SignalState *S = s->state) {
                int32_t v = sim_int(s->value);
                bool edge =
                    s->enabled && (id == BI_ISRISING ? S->edge_ref == 0 && v > 0 : S->edge_ref > 0 && v == 0);
                out = edge ? 1.0f : 0.0f;
                return true;
            }
            break;
        case BI_ISUNKNOWN:
            out = s->value < 0.0f || !s->enabled ? 1.0f : 0.0f;
            return true;
        case BI_ISENABLED:
            out = s->enabled ? 1.0f : 0.0f;
            return true;
        case BI_ISDISABLED:
            out = s->enabled ? 0.0f : 1.0f;
            return true;
        case BI_ISDRIVEN:
            out = s->driven ? 1.0f : 0.0f;
            return true;
        default:
            break;
        }
    }
    return signal_test(id, s, out);
}

// Computes a fused expression as its cells would; false when a step cannot
// be taken so (the cells then run themselves).
//
// The arguments are those of the current call, or `given` (a body plan's
// call, whose words are not on the stack).
[[gnu::always_inline]] inline bool eval_expression(MachineState &m, const ExprRecord &r, float &out,
                                                   const ArgView *given = nullptr)
{
    auto args_of = [&m, given] { return given ? *given : ArgView(m); };
    switch (r.shape) {
    case ExprRecord::TEST:
        return quick_signal_test(static_cast<BuiltinId>(r.steps[0].test),
                                 const_cast<SimSymbol *>(r.steps[0].sym), out);
    case ExprRecord::TEST_PARAM: {
        const Word *w = args_of()[r.steps[0].n];
        return w && w->tag == Word::REF &&
               quick_signal_test(static_cast<BuiltinId>(r.steps[0].test), w->sym, out);
    }
    case ExprRecord::BOOLEAN:
        if (loads_are_variables(m, r) && eval_boolean(r, out))
            return true;
        return eval_general(m, r, out, given);
    case ExprRecord::OPERAND_CONST: {
        float l;
        const ExprStep &op = r.steps[1];
        return operand_value(r.reads_arguments ? args_of() : ArgView(), r.steps[0], l) &&
               step_binary(op.kind, l, op.sym->value, out);
    }
    case ExprRecord::OPERAND_PAIR: {
        float l, rv;
        ArgView args = r.reads_arguments ? args_of() : ArgView();
        const ExprStep *st = r.steps.data();
        if (!operand_value(args, st[0], l) || !operand_value(args, st[1], rv) ||
            !step_binary(st[2].kind, l, rv, out))
            return false;
        return r.steps.size() == 3 || step_binary(st[3].kind, out, st[3].sym->value, out);
    }
    default:
        return eval_general(m, r, out, given);
    }
}
