// plan.cpp: body plans: reading a body's statements from its cells, and
// running them.
#include "sim/plan.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sim/exprval.h"
#include "sim/sim.h"

namespace {

// Calls nested deeper than this in a plan, and calls of more arguments,
// run as cells.
constexpr int PLAN_NESTING_MAX = 8;
constexpr int PLAN_ARGS_MAX = 32;

// What running steps ends with besides 0 (went on to their end) and an
// error: the body returned, or a statement quit.
constexpr int PLAN_RETURN = 1;
constexpr int PLAN_QUIT = 2;

// ---------------------------------------------------------------- reading

struct Reader {
    Sim &sim;
    BodyPlan &plan;

    uintptr_t cell(int p) const { return p >= 0 && p < CODE_CELLS ? sim.machine.code[p].w : 0; }
    bool is(int p, OpFn f) const { return cell(p) == reinterpret_cast<uintptr_t>(f); }
    // [op_assign_var s op_assign 0 0] at p: s, else null.
    SimSymbol *plain_assignment(int p) const
    {
        if (!is(p, op_assign_var) || !is(p + 2, op_assign) || cell(p + 3) != 0 || cell(p + 4) != 0)
            return nullptr;
        return reinterpret_cast<SimSymbol *>(cell(p + 1));
    }

    bool thread(int pos);
    void branch(int pos);
    bool statement(int p, PlanStep &s);
    bool if_statement(int p, PlanStep &s);
    bool enable_statement(int p, PlanStep &s);
    bool write_statement(int p, PlanStep &s);
    void call_statement(int p, PlanStep &s);
};

// Appends the statements of the thread at `pos` to the plan's steps;
// false when one is of no known form (the steps then hold a part of it).
bool Reader::thread(int pos)
{
    int p = pos;
    while (cell(p) != 0) {
        PlanStep s;
        size_t at = plan.steps.size();
        plan.steps.emplace_back();
        if (!statement(p, s) || s.end <= p)
            return false;
        if (s.kind != PlanStep::IF && s.kind != PlanStep::IF_CELLS)
            plan.steps[at] = s;
        // Nothing after a return runs.
        if (s.kind == PlanStep::RETURN)
            break;
        p = s.end;
    }
    return true;
}

// A branch of an "if" (pos 0: none): its statements, or the thread itself.
void Reader::branch(int pos)
{
    if (pos == 0)
        return;
    size_t steps = plan.steps.size(), signals = plan.signals.size();
    if (thread(pos))
        return;
    plan.steps.resize(steps);
    plan.signals.resize(signals);
    PlanStep s;
    s.kind = PlanStep::THREAD;
    s.start = pos;
    s.end = pos;
    plan.steps.push_back(s);
}

// An "if" stands where its step was put (the last one), its "then" branch
// after it, then a jump over the "else" branch; the step's target is where
// the "else" branch starts.
bool Reader::if_statement(int p, PlanStep &s)
{
    MachineState &m = sim.machine;
    const size_t at = plan.steps.size() - 1;
    s.kind = is(p, op_if_expr) ? PlanStep::IF : PlanStep::IF_CELLS;
    if (s.kind == PlanStep::IF) {
        s.expr = m.fused[p];
        plan.expr_depth = std::max(plan.expr_depth, s.expr->depth);
    }
    int then_pos = static_cast<int>(cell(p + 1)), else_pos = static_cast<int>(cell(p + 2));
    s.end = static_cast<int>(cell(p + 3));
    branch(then_pos);
    if (else_pos != 0) {
        size_t jump = plan.steps.size();
        plan.steps.emplace_back();
        plan.steps[jump].kind = PlanStep::JUMP;
        s.target_step = static_cast<uint32_t>(plan.steps.size());
        branch(else_pos);
        plan.steps[jump].target_step = static_cast<uint32_t>(plan.steps.size());
    } else {
        s.target_step = static_cast<uint32_t>(plan.steps.size());
    }
    plan.steps[at] = s;
    return true;
}

// Signals pushed by [op_push_ref s] or [op_param_ref n], then [op_enable kind count].
bool Reader::enable_statement(int p, PlanStep &s)
{
    std::vector<PlanSignal> signals;
    int q = p;
    for (;; q += 2) {
        PlanSignal g;
        if (is(q, op_push_ref) && cell(q + 1))
            g.sym = reinterpret_cast<SimSymbol *>(cell(q + 1));
        else if (is(q, op_param_ref))
            g.param = static_cast<int16_t>(cell(q + 1));
        else
            break;
        signals.push_back(g);
    }
    if (signals.empty() || !is(q, op_enable) || cell(q + 2) != signals.size())
        return false;
    s.kind = PlanStep::ENABLE;
    s.flag = cell(q + 1) == SK_ENABLE;
    s.end = q + 3;
    s.signals_at = static_cast<uint32_t>(plan.signals.size());
    s.signals_len = static_cast<uint32_t>(signals.size());
    plan.signals.insert(plan.signals.end(), signals.begin(), signals.end());
    return true;
}

// Loads of variables ([op_push_ref s op_load]) and of groups through "@"
// ([op_group_ref s op_load]), the values first and the file last, then
// [op_write_text r] or [op_write_format r].
bool Reader::write_statement(int p, PlanStep &s)
{
    int q = p;
    std::vector<PlanSignal> loads;
    while ((is(q, op_push_ref) || is(q, op_group_ref)) && is(q + 2, op_load) && cell(q + 1)) {
        loads.push_back(PlanSignal{reinterpret_cast<SimSymbol *>(cell(q + 1)), 0, is(q, op_group_ref)});
        q += 3;
    }
    bool text = is(q, op_write_text);
    if (loads.empty() || (!text && !is(q, op_write_format)))
        return false;
    s.end = q + 2;
    s.text = reinterpret_cast<const TextRecord *>(cell(q + 1));
    s.flag = !text;
    size_t values = text ? 0 : static_cast<size_t>(std::max<int16_t>(s.text->count, 0));
    if (loads.size() != values + 1 || values > PLAN_ARGS_MAX) {
        s.kind = PlanStep::CELLS;
        return true;
    }
    s.kind = PlanStep::WRITE;
    s.signals_at = static_cast<uint32_t>(plan.signals.size());
    s.signals_len = static_cast<uint32_t>(loads.size());
    plan.signals.insert(plan.signals.end(), loads.begin(), loads.end());
    return true;
}

// A fused call, with the plan of the callee's body while it is a procedure
// that has one.
void Reader::call_statement(int p, PlanStep &s)
{
    const CallRecord *r = sim.machine.fused_calls[p];
    s.kind = PlanStep::CALL;
    s.call = r;
    s.end = r->end;
    SimSymbol *proc = r->proc;
    if (proc->kind != SK_PROC || proc->code < 0 || r->args.size() > PLAN_ARGS_MAX)
        return;
    s.callee = body_plan(sim, proc->code);
    if (!s.callee || s.callee->depth >= PLAN_NESTING_MAX) {
        s.callee = nullptr;
        return;
    }
    plan.words = std::max(plan.words, static_cast<int>(r->args.size()) + s.callee->words);
    plan.depth = std::max(plan.depth, 1 + s.callee->depth);
    plan.expr_depth = std::max(plan.expr_depth, s.callee->expr_depth);
}

// Reads the statement at p into s; false when it is of no known form.
bool Reader::statement(int p, PlanStep &s)
{
    MachineState &m = sim.machine;
    s.start = p;
    if (is(p, op_if_expr) || is(p, op_if))
        return if_statement(p, s);
    if (is(p, op_expression)) {
        s.expr = m.fused[p];
        int e = s.expr->end;
        plan.expr_depth = std::max(plan.expr_depth, s.expr->depth);
        if ((s.target = plain_assignment(e))) {
            s.kind = PlanStep::ASSIGN;
            s.end = e + 5;
            return true;
        }
        if (is(e, op_assign_param) && cell(e + 1) == 0 && cell(e + 2) == 1) {
            s.kind = PlanStep::THROUGH;
            s.n = static_cast<int16_t>(cell(e + 3));
            s.end = e + 4;
            return true;
        }
        return false;
    }
    if (is(p, op_push_ref) && is(p + 2, op_load) && cell(p + 1)) {
        int q = p + 3;
        s.flag = is(q, op_not);
        if ((s.target = plain_assignment(q + s.flag))) {
            s.kind = PlanStep::COPY;
            s.source = reinterpret_cast<SimSymbol *>(cell(p + 1));
            s.end = q + s.flag + 5;
            return true;
        }
        return write_statement(p, s);
    }
    if (is(p, op_group_ref) && is(p + 2, op_load) && cell(p + 1))
        return write_statement(p, s);
    if (is(p, op_push_value) && (s.target = plain_assignment(p + 2))) {
        s.kind = PlanStep::SET;
        s.source = reinterpret_cast<SimSymbol *>(cell(p + 1));
        s.end = p + 7;
        return true;
    }
    if (is(p, op_call_fused)) {
        call_statement(p, s);
        return true;
    }
    if (is(p, op_return)) {
        s.kind = PlanStep::RETURN;
        s.end = p + 1;
        return true;
    }
    if (is(p, op_quit)) {
        s.kind = PlanStep::CELLS;
        s.end = p + 1;
        return true;
    }
    return enable_statement(p, s);
}

// ---------------------------------------------------------------- running

// A call's frame while its plan runs: its arguments are words[1 .. count].
// The body's own frame is real: its words and call frame stand on the
// machine's stacks; the frames of the calls inside are kept here and put
// there only while cells run.
struct Frame {
    Frame *outer = nullptr;
    SimSymbol *proc = nullptr;
    Word *words = nullptr;
    int count = 0;
    int ret = 0; // the cell after the call
    bool real = false;
    bool left = false; // a return in cells has left it already
    int put_at = 0;    // where its words stand while they are put out
};

// Puts the frames from f out to the real one on the machine's stacks, the
// outermost first, as the calls would have pushed them. Returns how many.
int put_frames(MachineState &m, Frame *f)
{
    if (!f || f->real)
        return 0;
    int n = put_frames(m, f->outer);
    f->put_at = m.sp;
    std::copy_n(f->words + 1, f->count, m.stack.data() + m.sp);
    m.sp += f->count;
    m.frames[m.fp++] = CallFrame{f->proc, f->ret, m.sp - 1, static_cast<int16_t>(f->count)};
    return n + 1;
}

// Takes `n` frames, f and those outside it, off the stacks again, keeping
// what the cells made of their words. Whatever the cells left above them
// goes with them, as a return would take it.
void take_frames(MachineState &m, Frame *f, int n)
{
    if (n == 0)
        return;
    m.fp -= n;
    for (;; f = f->outer) {
        std::copy_n(m.stack.data() + f->put_at, f->count, f->words + 1);
        if (--n == 0)
            break;
    }
    m.sp = f->put_at;
}

// What cells left after they ran with the frames of f put out (`n` of
// them): an error, a quit and a return end the plan's run where the cells'
// own run would have ended (the stacks as the cells left them, but for a
// return, whose call the cells have left).
int after_cells(Sim &sim, Frame &f, int n, int rc)
{
    MachineState &m = sim.machine;
    if (rc)
        return rc;
    if (m.quit)
        return PLAN_QUIT;
    if (m.returning) {
        f.left = true;
        if (n > 0)
            take_frames(m, f.outer, n - 1);
        return PLAN_RETURN;
    }
    take_frames(m, &f, n);
    return 0;
}

// Runs the cells from..to (to < 0: the thread at from) in frame f.
int run_as_cells(Sim &sim, Frame &f, int from, int to)
{
    int n = put_frames(sim.machine, &f);
    int rc = to < 0 ? run_thread(sim, from) : run_cells(sim, from, to);
    return after_cells(sim, f, n, rc);
}

// The value of a condition thread, as op_if takes it.
int condition_thread(Sim &sim, Frame &f, int pos, float &v)
{
    MachineState &m = sim.machine;
    int n = put_frames(m, &f);
    int rc = run_thread(sim, pos);
    if (rc || m.quit || m.returning)
        return after_cells(sim, f, n, rc);
    if (int popped = pop_value(sim, v))
        return popped;
    take_frames(m, &f, n);
    return 0;
}

// The value of a fused expression with frame f's arguments.
[[gnu::always_inline]] inline bool value_in(Sim &sim, const ExprRecord &r, const Frame &f, float &v)
{
    ArgView args;
    args.words = f.words;
    args.low = 1;
    args.high = f.count;
    return eval_expression(sim.machine, r, v, &args);
}

int run_plan(Sim &sim, const BodyPlan &plan, Frame &f);

// The word of argument n in frame f, or null.
inline const Word *argument_in(const Frame &f, int n)
{
    return n >= 1 && n <= f.count ? &f.words[n] : nullptr;
}

int run_enable(Sim &sim, const BodyPlan &plan, const PlanStep &s, Frame &f)
{
    SimSymbol *signals[PLAN_ARGS_MAX];
    if (s.signals_len > PLAN_ARGS_MAX)
        return run_as_cells(sim, f, s.start, s.end);
    for (uint32_t i = 0; i < s.signals_len; i++) {
        const PlanSignal &g = plan.signals[s.signals_at + i];
        if (g.sym) {
            signals[i] = g.sym;
            continue;
        }
        const Word *w = argument_in(f, g.param);
        if (!w || w->tag != Word::REF)
            return run_as_cells(sim, f, s.start, s.end);
        signals[i] = w->sym;
    }
    // The operation pops them: the last pushed first.
    for (uint32_t i = s.signals_len; i-- > 0;) {
        SimSymbol *g = signals[i];
        if (g->is_group())
            for (SimSymbol *member : std::vector<SimSymbol *>(g->members))
                enable_signal(member, s.flag);
        else
            enable_signal(g, s.flag);
    }
    return 0;
}

// A write whose loads are all variables, straight into its file's slot.
int run_write(Sim &sim, const BodyPlan &plan, const PlanStep &s, Frame &f)
{
    const PlanSignal *loads = plan.signals.data() + s.signals_at;
    // A load through "@" of what is no group fails in the cells.
    for (uint32_t i = 0; i < s.signals_len; i++)
        if (loads[i].sym->kind != SK_VAR || (loads[i].group && !loads[i].sym->is_group()))
            return run_as_cells(sim, f, s.start, s.end);
    std::vector<int32_t> &values = sim.io.values;
    if (s.flag) {
        values.resize(s.signals_len - 1);
        for (uint32_t i = 0; i + 1 < s.signals_len; i++)
            values[i] = sim_int(load_value(loads[i].sym));
    }
    int rc = 0;
    int32_t file = sim_int(load_value(loads[s.signals_len - 1].sym));
    if (!write_slot(sim, file, *s.text, s.flag ? &values : nullptr, rc))
        return run_as_cells(sim, f, s.start, s.end);
    return rc;
}

// A fused call, through its callee's plan while the callee is still the
// procedure whose body the plan was read from.
int run_call(Sim &sim, const PlanStep &s, Frame &f)
{
    const CallRecord *r = s.call;
    SimSymbol *p = r->proc;
    if (!s.callee || p->kind != SK_PROC || p->code != s.callee->code)
        return run_as_cells(sim, f, s.start, s.end);
    const int n = static_cast<int>(r->args.size());
    // The words as op_call_fused pushes them (storage left as it is: the
    // words copied in are all the call reads).
    alignas(Word) std::byte storage[sizeof(Word) * (PLAN_ARGS_MAX + 1)];
    Word *words = reinterpret_cast<Word *>(storage);
    std::memcpy(words + 1, r->words.data(), sizeof(Word) * n);
    for (int i : r->loads) {
        const SimSymbol *a = r->args[i].sym;
        if (r->args[i].kind == CallRecord::CONSTANT) {
            words[i + 1].f = static_cast<float>(sim_int(a->value));
            continue;
        }
        if (a->kind != SK_VAR) [[unlikely]]
            return run_as_cells(sim, f, s.start, s.end);
        words[i + 1].f = static_cast<float>(sim_int(load_value(a)));
    }
    Frame callee;
    callee.outer = &f;
    callee.proc = p;
    callee.words = words;
    callee.count = n;
    callee.ret = r->end;
    int rc = run_plan(sim, *s.callee, callee);
    if (rc < 0 || rc == PLAN_QUIT)
        return rc;
    // Leaving the call frees the temporaries its words became.
    if (!callee.left && sim.symbols.temps_out > 0)
        free_temporaries(sim.symbols, words, 1, n + 1);
    sim.machine.returning = false;
    return 0;
}

// A return step: a function's return must give a value, and its cells say
// so; any other body returns.
inline int run_return(Sim &sim, const PlanStep &s, Frame &f)
{
    return f.proc->kind != SK_FUNC ? PLAN_RETURN : run_as_cells(sim, f, s.start, s.end);
}

// Runs a plan's steps in frame f. Returns 0 (went on to the end),
// PLAN_RETURN, PLAN_QUIT or an error. A plan only jumps forward, so that a
// break is looked for once per run (cells that run look for it themselves).
int run_plan(Sim &sim, const BodyPlan &plan, Frame &f)
{
    const PlanStep *steps = plan.steps.data();
    const PlanStep *const end = steps + plan.steps.size();
    int rc = 0;
    float v;
    if (sim_break_flag) [[unlikely]]
        sim_poll_break(sim);
    for (const PlanStep *at = steps; at < end; at++) {
        const PlanStep &s = *at;
        switch (s.kind) {
        case PlanStep::IF:
        case PlanStep::IF_CELLS:
            if (s.kind != PlanStep::IF || !value_in(sim, *s.expr, f, v))
                if ((rc = condition_thread(sim, f, s.start + 4, v)))
                    return rc;
            if (v == 0.0f)
                at = steps + s.target_step - 1;
            continue;
        case PlanStep::JUMP:
            at = steps + s.target_step - 1;
            continue;
        case PlanStep::ASSIGN:
            if (s.target->kind != SK_VAR || !value_in(sim, *s.expr, f, v)) {
                rc = run_as_cells(sim, f, s.start, s.end);
                break;
            }
            assign_variable(sim, s.target, v);
            continue;
        case PlanStep::THROUGH: {
            const Word *w = argument_in(f, s.n);
            if (!w || w->tag != Word::REF || !value_in(sim, *s.expr, f, v)) {
                rc = run_as_cells(sim, f, s.start, s.end);
                break;
            }
            assign_referenced(w->sym, v);
            continue;
        }
        case PlanStep::COPY:
            if (s.source->kind != SK_VAR || s.target->kind != SK_VAR) {
                rc = run_as_cells(sim, f, s.start, s.end);
                break;
            }
            v = load_value(s.source);
            assign_variable(sim, s.target, s.flag ? logical_not(v) : v);
            continue;
        case PlanStep::SET:
            if (s.target->kind != SK_VAR) {
                rc = run_as_cells(sim, f, s.start, s.end);
                break;
            }
            assign_variable(sim, s.target, s.source->value);
            continue;
        case PlanStep::ENABLE:
            rc = run_enable(sim, plan, s, f);
            break;
        case PlanStep::WRITE:
            rc = run_write(sim, plan, s, f);
            break;
        case PlanStep::CALL:
            rc = run_call(sim, s, f);
            break;
        case PlanStep::RETURN:
            rc = run_return(sim, s, f);
            break;
        case PlanStep::THREAD:
            rc = run_as_cells(sim, f, s.start, -1);
            break;
        case PlanStep::CELLS:
            rc = run_as_cells(sim, f, s.start, s.end);
            break;
        }
        if (rc)
            return rc;
    }
    return 0;
}

} // namespace

const BodyPlan *body_plan(Sim &sim, int code)
{
    if (sim.prog.plain || code < 0 || code >= CODE_CELLS)
        return nullptr;
    PlanState &ps = sim.plans;
    auto found = ps.at.find(code);
    if (found != ps.at.end())
        return found->second;
    // A body that calls itself meets its own plan as none while it is read.
    ps.at[code] = nullptr;
    BodyPlan plan;
    plan.code = code;
    Reader reader{sim, plan};
    if (!reader.thread(code))
        return nullptr;
    plan.one_call = plan.steps.size() == 2 && plan.steps[0].kind == PlanStep::CALL &&
                    plan.steps[1].kind == PlanStep::RETURN;
    ps.plans.push_back(std::move(plan));
    return ps.at[code] = &ps.plans.back();
}

int run_body_plan(Sim &sim, const BodyPlan &plan, SimSymbol *proc, int n, bool &quit)
{
    MachineState &m = sim.machine;
    // Where the calls might meet the limits of the stacks, the cells run
    // and meet them themselves.
    if (proc->code != plan.code || m.fp + plan.depth + 2 >= FRAME_MAX ||
        m.sp + plan.words + plan.expr_depth + 2 > STACK_WORDS)
        return call_procedure(sim, proc, n, quit);
    int ip = m.ip;
    int base = m.sp - n;
    Frame f;
    f.proc = proc;
    f.ret = ip;
    // A call without arguments (a process body) has its frame put on the
    // stacks only while cells run, like the frames of the calls inside;
    // one with arguments has them on the stack already.
    if (n > 0) {
        m.frames[m.fp++] = CallFrame{proc, ip, m.sp - 1, static_cast<int16_t>(n)};
        f.words = m.stack.data() + base - 1;
        f.count = n;
        f.real = true;
    }
    int rc;
    if (plan.one_call) {
        // The two steps as run_plan takes them.
        if (sim_break_flag) [[unlikely]]
            sim_poll_break(sim);
        rc = run_call(sim, plan.steps[0], f);
        if (rc == 0)
            rc = run_return(sim, plan.steps[1], f);
    } else {
        rc = run_plan(sim, plan, f);
    }
    if (rc == 0 || rc == PLAN_RETURN) {
        if (f.real && !f.left)
            leave_frame(m, sim.symbols);
        rc = 0;
    } else if (rc == PLAN_QUIT) {
        rc = 0;
    }
    m.returning = false;
    return end_outside_call(m, ip, base, rc, quit);
}
