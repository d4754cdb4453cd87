// The kernel's rule checks of the sanitizer build: a kernel whose records
// agree passes them, and each kind of disagreement stops the run. (A build
// without assertions has no checks: the stops are skipped there.)
#include <gtest/gtest.h>

#include "sim/kernelcheck.h"
#include "sim/sim.h"

namespace {

// A kernel of one process p watching a signal a at level 1, as a pass and
// a step leave it.
struct SettledKernel {
    Sim sim;
    KernelState &k = sim.kernel;
    SimSymbol *a = nullptr;
    SignalState *S = nullptr;
    SimProcess *P = nullptr;

    SettledKernel()
    {
        sim_init(sim);
        a = sym_new(sim.symbols, SK_VAR, 1.0f);
        k.state_store.push_back(std::make_unique<SignalState>());
        S = k.state_store.back().get();
        S->symbol = a;
        S->kernel = &k;
        S->edge_ref = S->before_run = S->pending = 1;
        S->before_epoch = k.epoch;
        a->state = S;
        k.process_store.push_back(std::make_unique<SimProcess>());
        P = k.process_store.back().get();
        P->inputs.push_back(SimProcess::Input{S, 1, 0});
        S->processes.push_back(SignalState::Entry{P, 0});
        k.process_walk = {P};
        k.state_walk = {S};
        k.active.assign(1, 0);
        P->active_word = &k.active[0];
        P->active_bit = 1;
        k.simulating = true;
    }
    ~SettledKernel() { a->state = nullptr; }
};

TEST(KernelRules, AKernelWhoseRecordsAgreePasses)
{
    SettledKernel s;
    check_pass_rules(s.k);
    check_step_rules(s.k);
}

// Each case breaks one rule, as a fault of a fast path would.
struct BrokenRule {
    const char *name;
    void (*brk)(SettledKernel &);
    bool step; // found by the step's check (else by the pass's)
};

const BrokenRule broken_rules[] = {
    {"a pending level not propagated", [](SettledKernel &s) { s.S->pending = 0; }, false},
    {"a put back left waiting", [](SettledKernel &s) { s.S->prior.enable = true; }, false},
    {"a view cache that lost a write",
     [](SettledKernel &s) {
         s.S->view_valid = true;
         s.S->view_cache = 0;
     },
     false},
    {"a changed input not counted", [](SettledKernel &s) { s.P->inputs[0].changed = 1; }, false},
    {"a marked process not active",
     [](SettledKernel &s) {
         s.P->inputs[0].changed = 1;
         s.P->changed_count = 1;
     },
     false},
    {"a process passed by with an edge reference to set", [](SettledKernel &s) { s.S->edge_ref = 0; }, false},
    {"a written signal not listed", [](SettledKernel &s) { s.S->write_round = s.k.round; }, false},
    {"a group watched while the kernel is lazy", [](SettledKernel &s) { s.a->members = {s.a}; }, false},
    {"an edge reference not saved", [](SettledKernel &s) { s.S->edge_ref = 0; }, true},
    {"a process listed twice by one state",
     [](SettledKernel &s) {
         s.S->processes.push_back(SignalState::Entry{s.P, 0});
     },
     true},
    {"an active bit out of its place", [](SettledKernel &s) { s.P->active_bit = 2; }, true},
};

TEST(KernelRulesDeathTest, EachBrokenRuleStopsTheRun)
{
#ifdef NDEBUG
    GTEST_SKIP() << "a build without assertions checks no rules";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const BrokenRule &c : broken_rules) {
        SCOPED_TRACE(c.name);
        SettledKernel s;
        c.brk(s);
        if (c.step)
            EXPECT_DEATH(check_step_rules(s.k), "Assertion");
        else
            EXPECT_DEATH(check_pass_rules(s.k), "Assertion");
        s.a->members.clear();
    }
}

} // namespace
