// kernel.cpp: process creation, the simulation step with its delta
// iterations, and the edge rule.
#include "sim/kernel.h"

#include <algorithm>
#include <bit>
#include <unordered_map>

#include "sim/kernelcheck.h"
#include "sim/sim.h"

namespace {

// The integer view, inline for a plain signal.
inline int32_t view(const SimSymbol *s)
{
    if (s->members.empty()) [[likely]]
        return s->enabled ? sim_int(s->value) : -2;
    return group_view(s);
}

constexpr int WALK_QUIT = 1; // a body set the quit flag: stop the walk

// The integer view of a watched signal, from its cache while that holds.
inline int32_t state_view(const KernelState &k, SignalState *S)
{
    if (S->view_valid)
        return S->view_cache;
    int32_t v = view(S->symbol);
    if (!k.eager) {
        S->view_cache = v;
        S->view_valid = true;
    }
    return v;
}

// The snapshot of S: B when stored in this epoch, else the present view.
inline int32_t snapshot(const KernelState &k, SignalState *S)
{
    return S->before_epoch == k.epoch ? S->before_run : state_view(k, S);
}

inline void set_snapshot(const KernelState &k, SignalState *S, int32_t v)
{
    S->before_run = v;
    S->before_epoch = k.epoch;
}

// Keeps what a put back of s restores beside its level.
inline void keep_prior(PriorState &p, const SimSymbol *s)
{
    p.value = s->value;
    p.enabled = s->enabled;
}

// Stores every snapshot as it stands, so that B counts without the epoch.
void store_snapshots(KernelState &k)
{
    for (const std::unique_ptr<SignalState> &S : k.state_store)
        if (S->before_epoch != k.epoch) {
            set_snapshot(k, S.get(), state_view(k, S.get()));
            keep_prior(S->prior, S->symbol);
        }
}

// From now on every snapshot is taken and checked on every signal.
void go_eager(KernelState &k)
{
    if (k.eager)
        return;
    k.members_stale = true;
    store_snapshots(k);
    for (const std::unique_ptr<SignalState> &S : k.state_store)
        S->view_valid = false;
    k.eager = true;
}

// Whether the run just ended enabled s, which was disabled before it.
inline bool run_enabled(const PriorState &p, const SimSymbol *s)
{
    return !p.enabled && s->enabled;
}

// Puts a plain signal or a group member back to its level `before` the
// run, as a float; one that the run enabled is disabled again with its old
// value, so that the processes after the run read it as they did before
// (unknown), and the propagation enables it. A group never gets a value of
// its own: its members get theirs (see MemberLevel).
void put_back(PriorState &p, SimSymbol *s, int32_t before)
{
    sym_touch(s);
    if (run_enabled(p, s)) [[unlikely]] {
        s->enabled = 0;
        s->value = p.value;
        p.enable = true;
        return;
    }
    s->value = static_cast<float>(before);
}

// Makes s show its pending level, enabled when a put back disabled it.
void take_pending(PriorState &p, SimSymbol *s, int32_t level)
{
    sym_touch(s);
    if (p.enable) [[unlikely]] {
        s->enabled = 1;
        p.enable = false;
    }
    s->value = static_cast<float>(level);
}

// After a process ran: a signal it changed is put back to its snapshot and
// its new level waits in C, so that other processes of the same pass do not
// see it yet. An unknown level is put back like any other, or a register
// leaving the unknown state would be seen at once by the processes after it
// in the walk, and the result would depend on the processes' names.
void after_run_check(KernelState &k, SignalState *S)
{
    int32_t v = state_view(k, S);
    int32_t B = snapshot(k, S);
    if (v == B)
        return;
    S->pending = v;
    put_back(S->prior, S->symbol, B);
    for (const SignalState::Entry &e : S->processes) {
        k.stable = false;
        e.process->mark(e.input);
    }
}

// The level of a group member as its group's integer reads it.
inline int32_t member_level(const SimSymbol *m)
{
    return sim_int(m->value);
}

// A member whose own signal state keeps its levels: a plain watched signal.
inline bool watched_plain(const SimSymbol *m)
{
    return m->state && !m->is_group();
}

// Remakes the list of the watched groups' members, when it may have changed
// since it was made. A member listed before keeps its levels; a new one
// starts at its present level.
void refresh_members(KernelState &k)
{
    if (!k.members_stale)
        return;
    std::vector<MemberLevel> old;
    old.swap(k.members);
    std::unordered_map<const SimSymbol *, size_t> at;
    for (size_t i = 0; i < old.size(); i++)
        at.emplace(old[i].symbol, i);
    std::unordered_map<const SimSymbol *, size_t> listed;
    for (SignalState *S : k.state_walk)
        for (SimSymbol *m : S->symbol->members) {
            if (watched_plain(m) || !listed.emplace(m, k.members.size()).second)
                continue;
            auto was = at.find(m);
            int32_t v = member_level(m);
            k.members.push_back(was != at.end() ? old[was->second] : MemberLevel{m, v, v, PriorState{}});
        }
    for (SignalState *S : k.state_walk) {
        S->member_pending.clear();
        for (SimSymbol *m : S->symbol->members) {
            if (watched_plain(m)) {
                S->member_pending.push_back({&m->state->pending, &m->state->prior});
                continue;
            }
            MemberLevel &L = k.members[listed.at(m)];
            S->member_pending.push_back({&L.pending, &L.prior});
        }
    }
    k.members_stale = false;
}

// Every member's levels become its present level (a step begins or ends, a
// propagation has set them).
void settle_members(KernelState &k)
{
    refresh_members(k);
    for (MemberLevel &L : k.members)
        L.before = L.pending = member_level(L.symbol);
}

// A group's pending level: its integer view over its members' pending
// levels (their enable flags as they stand, or enabled where a put back
// waits to enable them).
int32_t pending_view(const SignalState *S)
{
    const SimSymbol *s = S->symbol;
    if (s->member_count() >= 32)
        return 0;
    bool negative = false;
    uint32_t bits = 0;
    for (size_t i = 0; i < s->members.size(); i++) {
        const MemberPending &m = S->member_pending[i];
        if (!s->members[i]->enabled && !m.prior->enable)
            return -2;
        int32_t p = *m.level;
        if (p < 0)
            negative = true;
        bits |= static_cast<uint32_t>(p) << i;
    }
    return negative ? -1 : static_cast<int32_t>(bits);
}

// Marks the processes of S: it changed in a process run.
inline void mark_processes(KernelState &k, const SignalState *S)
{
    for (const SignalState::Entry &e : S->processes) {
        k.stable = false;
        e.process->mark(e.input);
    }
}

// The after-run check of every watched signal, when a group is watched: a
// group and a member of it (or two groups that share members) each look at
// the same bits, so every new level is taken before anything is put back.
// The plain signals and the groups' members keep their new levels as
// pending ones and are put back to their own levels; a group's pending
// level is made of its members' pending levels, so that it holds what every
// run of the pass wrote into them, and putting its members back gives it
// back its view. (A group whose view the run left as it was keeps its
// pending level even where a member's changed behind an unknown or
// disabled one: the propagation then finds the group's view other than
// its pending level and takes the view.)
void check_every_signal(KernelState &k)
{
    refresh_members(k);
    std::vector<SignalState *> &back = k.put_back;
    back.clear();
    for (SignalState *S : k.state_walk) {
        if (S->symbol->is_group())
            continue;
        int32_t v = view(S->symbol);
        if (v == S->before_run)
            continue;
        S->pending = v;
        back.push_back(S);
        mark_processes(k, S);
    }
    std::vector<MemberLevel *> &members_back = k.members_back;
    members_back.clear();
    for (MemberLevel &L : k.members) {
        int32_t v = member_level(L.symbol);
        if (v == L.before && !run_enabled(L.prior, L.symbol))
            continue;
        L.pending = v;
        members_back.push_back(&L);
    }
    for (SignalState *S : k.state_walk) {
        if (!S->symbol->is_group() || view(S->symbol) == S->before_run)
            continue;
        S->pending = pending_view(S);
        mark_processes(k, S);
    }
    for (SignalState *S : back)
        put_back(S->prior, S->symbol, S->before_run);
    for (MemberLevel *L : members_back)
        put_back(L->prior, L->symbol, L->before);
}

// Calls P's body, by its plan where it has one.
inline int run_process_body(Sim &sim, SimProcess *P, bool &quit)
{
    SimSymbol *p = P->symbol;
    if (P->plan_code != p->code) [[unlikely]] {
        P->plan = body_plan(sim, p->code);
        P->plan_code = p->code;
    }
    if (P->plan)
        return run_body_plan(sim, *P->plan, p, 0, quit);
    return call_procedure(sim, p, 0, quit);
}

// Runs P's body and checks what it changed; `never_set`: some changed
// input's reference was never set. A body that fails is checked too: what it
// wrote before its error waits for propagation like any other write, and its
// inputs count as seen, so that the step cut short by the error can still
// save the levels it reached.
[[gnu::noinline]] int run_body(Sim &sim, SimProcess *P, bool never_set)
{
    KernelState &k = sim.kernel;
    SimProcess::Input *in = P->inputs.data();
    const size_t n = P->inputs.size();
    if (k.eager) {
        for (SignalState *S : k.state_walk) {
            S->before_run = view(S->symbol);
            keep_prior(S->prior, S->symbol);
        }
        refresh_members(k);
        for (MemberLevel &L : k.members) {
            L.before = member_level(L.symbol);
            keep_prior(L.prior, L.symbol);
        }
    } else {
        k.epoch++;
        k.touched.clear();
    }
    bool quit = false;
    int rc = run_process_body(sim, P, quit);
    // The changed inputs get their references back. One that differs from
    // the level the check below leaves (the snapshot) keeps P active, for
    // the next look to set it; a reference that was never set comes back
    // as the saved value, and then any of the signal's processes may be the
    // next to look at it.
    for (size_t i = 0; i < n; i++)
        if (in[i].changed) {
            in[i].changed = 0;
            SignalState *S = in[i].state;
            S->edge_ref = in[i].saved;
            if (S->edge_ref == snapshot(k, S))
                continue;
            P->edge_pending = true;
            if (never_set)
                for (const SignalState::Entry &e : S->processes)
                    e.process->activate();
        }
    P->changed_count = 0;
    if (k.eager) {
        check_every_signal(k);
    } else {
        for (size_t i = 0; i < k.touched.size(); i++)
            after_run_check(k, k.touched[i]);
    }
    if (rc)
        return rc;
    return quit ? WALK_QUIT : 0;
}

// Runs process P when one of its inputs changed. Every input that did not
// change takes its snapshot as its edge reference, whether P runs or not.
//
// The input's saved edge value is its edge reference as P last looked at
// it, and it counts only where P finds the input changed with the
// reference never set (-1): it becomes the reference again after the run.
// A pass that did not look at P left the saved values as they were; it
// would have saved each input's reference, which was then its level (an
// inactive process has no input whose reference differs), and that level
// is the input's level now wherever the saved value counts: a signal whose
// level changed since has had its reference set by the propagation.
inline int run_process(Sim &sim, SimProcess *P)
{
    KernelState &k = sim.kernel;
    SimProcess::Input *in = P->inputs.data();
    const size_t n = P->inputs.size();
    const bool passed_by = P->walked_pass + 1 < k.pass;
    P->walked_pass = k.pass;
    P->edge_pending = false;
    bool never_set = false;
    for (size_t i = 0; i < n; i++) {
        SignalState *S = in[i].state;
        if (in[i].changed) {
            if (S->edge_ref == -1) {
                int32_t v = state_view(k, S);
                if (passed_by)
                    in[i].saved = v;
                S->edge_ref = v == 0 ? 1 : 0;
                never_set = true;
            } else {
                in[i].saved = S->edge_ref;
            }
        } else {
            in[i].saved = S->edge_ref;
            S->edge_ref = snapshot(k, S);
        }
    }
    if (P->changed_count == 0)
        return 0;
    return run_body(sim, P, never_set);
}

// Every pass from here on looks at every process (a group became a watched
// signal during the step): the saved values that passes left as they were
// are made good now, while the lazy snapshots still give every level, and
// the rest of the pass looks at every process after `at`.
void look_at_every_process(KernelState &k, size_t at)
{
    k.every_process = true;
    for (size_t p = 0; p < k.process_walk.size(); p++) {
        SimProcess *P = k.process_walk[p];
        uint64_t last = p <= at ? k.pass : k.pass - 1;
        if (P->walked_pass < last) {
            for (SimProcess::Input &in : P->inputs)
                in.saved = snapshot(k, in.state);
            P->walked_pass = last;
        }
        if (p > at)
            P->activate();
    }
}

// One pass over the processes in walk order: every process, or the active
// ones. Returns 0, WALK_QUIT or an error.
int run_processes(Sim &sim)
{
    KernelState &k = sim.kernel;
    k.pass++;
    if (k.every_process) {
        for (SimProcess *P : k.process_walk)
            if (int rc = run_process(sim, P))
                return rc;
        return 0;
    }
    for (size_t w = 0; w < k.active.size(); w++) {
        uint64_t looked = 0; // the bits of this word looked at
        for (;;) {
            uint64_t bits = k.active[w] & ~looked;
            if (!bits)
                break;
            uint64_t low = bits & (~bits + 1);
            looked |= low | (low - 1);
            size_t at = w * 64 + static_cast<size_t>(std::countr_zero(bits));
            SimProcess *P = k.process_walk[at];
            if (int rc = run_process(sim, P))
                return rc;
            if (k.eager && !k.every_process) {
                look_at_every_process(k, at);
                continue;
            }
            if (P->changed_count == 0 && !P->edge_pending)
                k.active[w] &= ~P->active_bit;
        }
    }
    return 0;
}

// From here on every watched signal shows its pending level: the list of
// the signals written starts anew.
void all_pending_shown(KernelState &k)
{
    k.round++;
    k.written.clear();
}

// Marks the processes of S for a change to level v, whose edge it is.
inline void signal_changed(KernelState &k, SignalState *S, int32_t v)
{
    S->edge_ref = v == 0 ? 1 : 0;
    for (const SignalState::Entry &e : S->processes) {
        k.changed = true;
        k.stable = false;
        e.process->mark(e.input);
    }
}

// Makes the pending level of S current and marks its processes, when S
// shows another level.
inline void propagate_signal(KernelState &k, SignalState *S)
{
    if (state_view(k, S) == S->pending && !S->prior.enable)
        return;
    take_pending(S->prior, S->symbol, S->pending);
    signal_changed(k, S, S->pending);
}

// The propagation when a group is watched: the signals that differ from
// their pending levels are found before any is set, since setting a member
// changes the view of its groups. The plain signals and the groups' members
// take their pending levels, and a group then shows its own. Two runs that
// wrote the same bit through a group and a member leave one pending level
// for it (the last one written), so the levels agree; a signal whose view
// still is not its pending level (an enable flag that a run changed) takes
// the view as its pending level and counts as changed, so that the step
// settles instead of setting the two in turn.
void propagate_every_signal(KernelState &k)
{
    all_pending_shown(k);
    refresh_members(k);
    std::vector<SignalState *> &set = k.put_back;
    set.clear();
    for (SignalState *S : k.state_walk)
        if (view(S->symbol) != S->pending || S->prior.enable)
            set.push_back(S);
    bool member_set = false;
    for (MemberLevel &L : k.members)
        if (member_level(L.symbol) != L.pending || L.prior.enable) {
            take_pending(L.prior, L.symbol, L.pending);
            member_set = true;
        }
    for (SignalState *S : set)
        if (!S->symbol->is_group())
            take_pending(S->prior, S->symbol, S->pending);
    for (SignalState *S : set)
        signal_changed(k, S, S->pending);
    if (set.empty() && !member_set)
        return;
    for (SignalState *S : k.state_walk) {
        int32_t v = view(S->symbol);
        if (v != S->pending) {
            S->pending = v;
            signal_changed(k, S, v);
        }
    }
}

// Makes the pending levels current and marks their processes. While the
// kernel is lazy, a signal that was not written since the last propagation
// shows its pending level already, and no watched signal is a group, so
// that the signals written are looked at alone, in any order.
[[gnu::always_inline]] inline void propagate(KernelState &k)
{
    if (k.eager) {
        propagate_every_signal(k);
        return;
    }
    // What propagation writes belongs to the next round.
    std::vector<SignalState *> &now = k.written_spare;
    now.swap(k.written);
    k.round++;
    for (SignalState *S : now)
        propagate_signal(k, S);
    now.clear();
}

// Compares every watched signal with its edge reference before the step.
// After a step cut short, the marks it left stay, and the step runs at
// least one pass for them.
void start_compare(KernelState &k, bool preload)
{
    const bool keep = k.keep_marks;
    k.keep_marks = false;
    if (keep)
        k.stable = false;
    for (SignalState *S : k.state_walk) {
        int32_t v = state_view(k, S);
        if (v == S->edge_ref) {
            set_snapshot(k, S, v);
            S->pending = v;
            for (const SignalState::Entry &e : S->processes) {
                if (!keep)
                    e.process->unmark(e.input);
                e.process->inputs[e.input].saved = v;
            }
            continue;
        }
        if (S->edge_ref == -1)
            S->edge_ref = v == 0 ? 1 : 0;
        S->pending = v;
        k.stable = false;
        S->symbol->driven = S->symbol->enabled && !preload;
        for (const SignalState::Entry &e : S->processes)
            e.process->mark(e.input);
    }
    if (k.eager)
        settle_members(k);
    all_pending_shown(k);
}

// Calls the interposed procedure with its one argument.
int call_interposed(Sim &sim, int arg, bool &quit)
{
    quit = false;
    if (int rc = push_argument(sim, static_cast<float>(arg)))
        return rc;
    SimSymbol *p = sim.kernel.interposed;
    if (const BodyPlan *plan = body_plan(sim, p->code))
        return run_body_plan(sim, *plan, p, 1, quit);
    return call_procedure(sim, p, 1, quit);
}

// The delta iterations of one step. Returns 0, WALK_QUIT or an error;
// `in_walk` then tells whether a walk over the processes was cut short (else
// the interposed procedure or the history ended the step).
int iterate(Sim &sim, bool &in_walk)
{
    KernelState &k = sim.kernel;
    int outer = 0;
    while (!k.stable) {
        k.stable = true;
        k.changed = true;
        int inner = 0;
        while (k.changed) {
            k.changed = false;
            in_walk = true;
            if (int rc = run_processes(sim))
                return rc;
            in_walk = false;
            propagate(k);
            check_pass_rules(k);
            if (k.async && k.changed) {
                if (int rc = hst_write_row(sim, k.preload))
                    return rc;
                if (k.interposed) {
                    bool quit = false;
                    if (int rc2 = call_interposed(sim, 1, quit))
                        return rc2;
                    if (quit)
                        return WALK_QUIT;
                }
            }
            if (inner == k.limit) {
                k.stable = true;
                sim_report(sim, SIM_W_LIMIT, std::to_string(inner));
                break;
            }
            inner++;
        }
        if (outer == k.limit) {
            k.stable = true;
            sim_report(sim, SIM_W_LIMIT, std::to_string(outer));
        }
        outer++;
    }
    return 0;
}

// The signal a test or a state refers to: a reference holder stands for its member.
SimSymbol *referenced(SimSymbol *s)
{
    return s->kind == SK_REFHOLD && s->is_group() ? s->members[0] : s;
}

bool signal_enabled(const SimSymbol *s)
{
    if (!s->is_group())
        return s->enabled != 0;
    for (const SimSymbol *m : s->members)
        if (m->enabled)
            return true;
    return false;
}

bool edge_of(const SimSymbol *s, const SignalState *S, bool rising)
{
    int32_t v = view(s);
    if (!signal_enabled(s))
        return false;
    return rising ? (S->edge_ref == 0 && v > 0) : (S->edge_ref > 0 && v == 0);
}

} // namespace

// A watched signal is about to change: before the first change in an epoch
// its view is kept as the snapshot, and it is listed for the after-run
// check. A group, or a watched signal getting members, makes the kernel
// eager.
void signal_touched(SignalState *S, bool members_change)
{
    KernelState &k = *S->kernel;
    if (members_change || !S->symbol->members.empty())
        go_eager(k);
    if (members_change)
        k.members_stale = true;
    if (S->before_epoch != k.epoch) {
        set_snapshot(k, S, state_view(k, S));
        keep_prior(S->prior, S->symbol);
    }
    S->view_valid = false;
    if (S->touch_epoch != k.epoch) {
        S->touch_epoch = k.epoch;
        k.touched.push_back(S);
    }
    if (S->write_round != k.round) {
        S->write_round = k.round;
        k.written.push_back(S);
    }
}

namespace {

// Remakes the walk-order lists after processes were added.
void refresh_walks(KernelState &k)
{
    if (!k.walk_stale)
        return;
    k.process_walk.clear();
    k.processes.walk([&k](SimProcess *P) {
        k.process_walk.push_back(P);
        return 0;
    });
    k.state_walk.clear();
    k.states.walk([&k](SignalState *S) {
        k.state_walk.push_back(S);
        return 0;
    });
    k.active.assign((k.process_walk.size() + 63) / 64, 0);
    for (size_t p = 0; p < k.process_walk.size(); p++) {
        SimProcess *P = k.process_walk[p];
        P->active_word = &k.active[p / 64];
        P->active_bit = uint64_t{1} << (p % 64);
        P->activate();
    }
    k.walk_stale = false;
}

} // namespace

int32_t signal_view(const SimSymbol *s)
{
    return view(s);
}

int32_t group_view(const SimSymbol *s)
{
    if (s->member_count() >= 32)
        return 0;
    bool negative = false;
    for (const SimSymbol *m : s->members) {
        if (!m->enabled)
            return -2;
        if (sim_int(m->value) < 0)
            negative = true;
    }
    return negative ? -1 : group_integer(s);
}

namespace {

// A preload step runs every process: a cell whose inputs stay as they are
// must still show the storage the program loaded through its own output
// enable (an unknown enable makes the pin unknown, a low one disables it),
// or the pin would keep the level the program wrote into it.
void run_every_process(KernelState &k)
{
    for (SimProcess *P : k.process_walk) {
        if (P->inputs.empty())
            continue;
        for (size_t i = 0; i < P->inputs.size(); i++)
            P->mark(static_cast<int>(i));
        k.stable = false;
    }
}

// Saves every watched signal's levels (the step's save): its edge
// reference, snapshot and pending level become its present view, or with
// `pending` its pending level.
[[gnu::always_inline]] inline void save_states(KernelState &k, bool pending)
{
    for (SignalState *S : k.state_walk) {
        int32_t v = pending ? S->pending : state_view(k, S);
        S->edge_ref = S->pending = v;
        set_snapshot(k, S, v);
    }
    if (k.eager)
        settle_members(k);
    all_pending_shown(k);
}

// A step that a body's exit or error, or the interposed procedure's, cut
// short still saves the levels it reached, so that the next step sees the
// program's next changes as changes: when a walk over the processes was cut,
// the levels its runs wrote arrive first; when the interposed procedure
// ended the step, what it wrote stays for the next step to find, as after
// its call at a step's end. The processes still marked (those the walk did
// not reach, those the writes concern) keep their marks, and the next step
// runs them.
[[gnu::noinline]] void end_early(KernelState &k, bool in_walk)
{
    if (in_walk)
        propagate(k);
    save_states(k, !in_walk);
    if (in_walk)
        check_step_rules(k);
    k.keep_marks = true;
}

// The end of a step, however it ends.
void end_step(Sim &sim)
{
    if (sim.kernel.preload)
        hst_release(sim.hist);
    sim.kernel.simulating = false;
}

} // namespace

int sim_step(Sim &sim, bool preload)
{
    KernelState &k = sim.kernel;
    k.stable = true;
    k.simulating = true;
    k.preload = preload;
    if (preload)
        hst_hold(sim.hist, k.set_mark);
    k.set_mark++;
    refresh_walks(k);
    // The plain paths: every snapshot and check on every signal, every
    // process looked at in every pass.
    if (sim.prog.plain)
        go_eager(k);
    k.every_process = k.eager || (k.async && k.interposed);
    start_compare(k, preload);
    if (preload)
        run_every_process(k);
    bool in_walk = false;
    int rc = iterate(sim, in_walk);
    if (rc) {
        end_early(k, in_walk);
        end_step(sim);
        return rc == WALK_QUIT ? 0 : rc;
    }
    save_states(k, false);
    check_step_rules(k);
    rc = hst_write_row(sim, preload);
    if (rc == 0 && k.interposed) {
        bool quit = false;
        rc = call_interposed(sim, 0, quit);
    }
    end_step(sim);
    return rc;
}

int run_all_processes(Sim &sim)
{
    refresh_walks(sim.kernel);
    for (SimProcess *P : sim.kernel.process_walk) {
        bool quit = false;
        if (int rc = call_procedure(sim, P->symbol, 0, quit))
            return rc;
        if (quit)
            return 0;
    }
    return 0;
}

// The edge of a group: any member's, each by its own signal state. A
// group whose members are not all watched by themselves, while a process
// watches the group, has no reference for each member; its own state then
// gives the edge of its integer view, so that a process sensitive to the
// group still sees it change. Gives null, or a member without a state of
// a group that has none either.
static const SimSymbol *group_edge(SimSymbol *g, bool rising, bool &edge)
{
    for (SimSymbol *m : g->members)
        if (!m->state) {
            if (!g->state)
                return m;
            edge = edge_of(g, g->state, rising);
            return nullptr;
        }
    for (SimSymbol *m : g->members)
        if (edge_of(m, m->state, rising)) {
            edge = true;
            break;
        }
    return nullptr;
}

const SimSymbol *edge_probe(SimSymbol *s, bool rising, bool &edge)
{
    s = referenced(s);
    edge = false;
    if (s->is_group())
        return group_edge(s, rising, edge);
    if (!s->state)
        return s;
    edge = edge_of(s, s->state, rising);
    return nullptr;
}

int edge_test(Sim &sim, SimSymbol *s, bool rising, bool &edge)
{
    if (const SimSymbol *missing = edge_probe(s, rising, edge)) {
        sim_report(sim, SIM_E_EDGE, sym_name(missing));
        return SIM_E_EDGE.number;
    }
    return 0;
}

int op_process(Sim &sim)
{
    KernelState &k = sim.kernel;
    int n = static_cast<int>(next_operand(sim));
    SimSymbol *p = next_symbol(sim);
    std::vector<SimSymbol *> inputs;
    for (int i = 0; i < n; i++)
        inputs.push_back(next_symbol(sim));
    if (k.simulating)
        return SIM_E_PROCESS_STEP.number;
    if (k.processes.find(sym_name(p))) {
        sim_report(sim, SIM_E_PROCESS_TWICE, sym_name(p));
        return SIM_E_PROCESS_TWICE.number;
    }
    auto proc = std::make_unique<SimProcess>();
    proc->name = sym_name(p);
    proc->symbol = p;
    proc->inputs.reserve(n);
    proc->walked_pass = k.pass;
    SimProcess *P = proc.get();
    k.process_store.push_back(std::move(proc));
    k.processes.insert(P->name, P);
    k.walk_stale = true;
    k.members_stale = true;
    for (int i = 0; i < n; i++) {
        SimSymbol *s = inputs[i];
        SignalState *S = s->state;
        if (!S) {
            auto state = std::make_unique<SignalState>();
            state->symbol = s;
            state->kernel = &k;
            state->before_epoch = k.epoch;
            S = state.get();
            k.state_store.push_back(std::move(state));
            k.states.insert(*s->name, S);
            s->state = S;
        }
        s->kind = SK_VAR;
        if (s->is_group())
            go_eager(k);
        // P is the newest process: when it is listed, it is the last entry.
        // A signal the list names twice is one input: a second one would
        // never be marked changed, and its look would set the edge
        // reference to the present level before the body could see the edge.
        if (!S->processes.empty() && S->processes.back().process == P)
            continue;
        S->processes.push_back(SignalState::Entry{P, static_cast<int>(P->inputs.size())});
        P->inputs.push_back(SimProcess::Input{S, -1, 0});
    }
    return 0;
}

int op_interpose(Sim &sim)
{
    KernelState &k = sim.kernel;
    bool flag = next_operand(sim) != 0;
    SimSymbol *p = nullptr;
    if (flag) {
        if (int rc = pop_symbol(sim, p, SIM_E_NOT_PROC.number))
            return rc;
        if (p->kind != SK_PROC && p->kind != SK_FUNC) {
            sim_report(sim, SIM_E_NOT_PROC, sym_name(p));
            return SIM_E_NOT_PROC.number;
        }
    }
    if (k.simulating)
        return SIM_E_INTERPOSE_STEP.number;
    k.interposed = p;
    return 0;
}

// Runs a step from a statement; a step never starts inside another one.
static int step_statement(Sim &sim, bool preload)
{
    if (sim.kernel.simulating)
        return SIM_E_NESTED_STEP.number;
    int ip = sim.machine.ip;
    int rc = sim_step(sim, preload);
    sim.machine.ip = ip;
    return rc;
}

int op_simulate(Sim &sim)
{
    return step_statement(sim, false);
}

int op_preload(Sim &sim)
{
    return step_statement(sim, true);
}
