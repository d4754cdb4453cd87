// kernelcheck.cpp: the rules the kernel keeps between its passes and steps,
// asserted in a build with assertions (the sanitizer build). Each check
// reads the kernel's records as they stand and computes the levels afresh
// from the signals, so that a fast path that lost a write, a mark or a
// cache entry stops the run where it happened instead of leaving a wrong row.
#include "sim/kernelcheck.h"

#ifndef NDEBUG
#include <cassert>
#include <unordered_map>

#include "sim/sim.h"

namespace {

// The level of a group member as its group reads it.
int32_t member_level(const SimSymbol *m)
{
    return sim_int(m->value);
}

// Whether P's bit is set among the active processes.
bool is_active(const SimProcess *P)
{
    return (*P->active_word & P->active_bit) != 0;
}

// Every watched signal shows its pending level and no put back waits to
// enable it; the lazy view cache holds the view, and is not used once the
// kernel is eager; a group among the watched signals makes the kernel
// eager, and an eager kernel looks at every process.
void check_signals(const KernelState &k)
{
    assert(!k.eager || k.every_process);
    assert(!(k.async && k.interposed) || k.every_process);
    for (const SignalState *S : k.state_walk) {
        int32_t v = signal_view(S->symbol);
        assert(v == S->pending);
        assert(!S->prior.enable);
        assert(!S->symbol->is_group() || k.eager);
        assert(!S->view_valid || (!k.eager && S->view_cache == v));
    }
}

// While the kernel is lazy, the signals written since the last propagation
// began are listed once each, so that the next propagation finds them.
void check_written(const KernelState &k)
{
    if (k.eager)
        return;
    size_t written = 0;
    for (const SignalState *S : k.state_walk)
        if (S->write_round == k.round)
            written++;
    assert(written == k.written.size());
    for (const SignalState *S : k.written)
        assert(S->write_round == k.round);
}

// While a group is watched, its members that are no plain watched signals
// are listed, each showing its pending level, and every group reads one
// pending level per member, that member's.
void check_members(const KernelState &k)
{
    if (!k.eager)
        return;
    assert(!k.members_stale);
    for (const MemberLevel &L : k.members) {
        assert(!(L.symbol->state && !L.symbol->is_group()));
        assert(member_level(L.symbol) == L.pending);
        assert(!L.prior.enable);
    }
    for (const SignalState *S : k.state_walk) {
        const SimSymbol *g = S->symbol;
        assert(S->member_pending.size() == g->members.size());
        for (size_t i = 0; i < g->members.size(); i++) {
            const SimSymbol *m = g->members[i];
            const MemberPending &p = S->member_pending[i];
            bool plain = m->state && !m->is_group();
            assert(*p.level == (plain ? m->state->pending : member_level(m)));
            assert(!p.prior->enable);
        }
    }
}

// Each process counts its changed inputs, and one with a changed input is
// active. While a pass looks only at the active processes, a process it
// goes by has no input whose edge reference its look would set.
void check_processes(const KernelState &k)
{
    for (const SimProcess *P : k.process_walk) {
        int changed = 0;
        for (const SimProcess::Input &in : P->inputs)
            changed += in.changed ? 1 : 0;
        assert(changed == P->changed_count);
        assert(changed == 0 || is_active(P));
        if (k.every_process || is_active(P))
            continue;
        for (const SimProcess::Input &in : P->inputs)
            assert(in.state->edge_ref == signal_view(in.state->symbol));
    }
}

// The tables link both ways: every signal state is its signal's, lists
// each of its processes once, at an input of that process that names the
// state, and every input of every process is so listed; the walks hold
// every process and state, each process's active bit at its place.
void check_tables(const KernelState &k)
{
    assert(k.process_walk.size() == k.process_store.size());
    assert(k.state_walk.size() == k.state_store.size());
    std::unordered_map<const SimProcess *, size_t> made;
    size_t inputs = 0;
    for (size_t p = 0; p < k.process_store.size(); p++) {
        made.emplace(k.process_store[p].get(), p);
        inputs += k.process_store[p]->inputs.size();
    }
    for (size_t p = 0; p < k.process_walk.size(); p++) {
        const SimProcess *P = k.process_walk[p];
        assert(P->active_word == &k.active[p / 64]);
        assert(P->active_bit == uint64_t{1} << (p % 64));
    }
    size_t entries = 0;
    for (const SignalState *S : k.state_walk) {
        assert(S->symbol->state == S && S->kernel == &k);
        // A process is listed as it is made, after the ones made before it.
        size_t next = 0;
        for (const SignalState::Entry &e : S->processes) {
            auto made_at = made.find(e.process);
            assert(made_at != made.end());
            size_t at = made_at->second;
            assert(at >= next);
            assert(e.input >= 0 && static_cast<size_t>(e.input) < e.process->inputs.size());
            assert(e.process->inputs[e.input].state == S);
            next = at + 1;
            entries++;
        }
    }
    assert(entries == inputs);
}

} // namespace

void check_pass_rules(const KernelState &k)
{
    assert(k.simulating && !k.keep_marks);
    check_signals(k);
    check_written(k);
    check_members(k);
    check_processes(k);
}

void check_step_rules(const KernelState &k)
{
    for (const SignalState *S : k.state_walk) {
        int32_t v = signal_view(S->symbol);
        assert(S->edge_ref == v && S->pending == v);
        assert(S->before_epoch == k.epoch && S->before_run == v);
        assert(!S->prior.enable);
    }
    if (k.eager)
        for (const MemberLevel &L : k.members) {
            assert(L.before == member_level(L.symbol) && L.pending == L.before);
            assert(!L.prior.enable);
        }
    check_tables(k);
}

#endif
