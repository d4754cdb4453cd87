// kernel.h: processes, signal states and delta iterations.
//
// A circuit is a set of processes, each a body with a sensitivity list of
// input signals. "simulate" and "preload" run sim_step: it re-runs every
// process whose inputs changed, in delta iterations, until nothing changes or
// the iteration limit is reached, then writes one history row. A preload
// step runs every process at least once, so that every cell shows the
// storage the program loaded through its own output enable. There is no
// event queue and no time: each step compares the state of every watched
// signal. The signal states also define the edges that isrising and
// isfalling see.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/symtab.h"

struct Sim;
struct SimProcess;
struct KernelState;
struct BodyPlan;

inline constexpr int PROCESS_INPUTS_MAX = 128;

// What the check after a process run keeps of a signal beside its level,
// so that putting it back restores it as it was before the run: a signal
// that was disabled and that the run enabled (by writing it) is disabled
// again with its old value, and its new level waits, enabled, for the
// propagation, as any other write does. `enable` says that the pending
// level is an enabled one while the signal shows disabled.
struct PriorState {
    float value = -1.0f;
    int16_t enabled = 1;
    bool enable = false;
};

// A group member's pending level, as its group reads it.
struct MemberPending {
    const int32_t *level;
    const PriorState *prior;
};

// One per signal that stands in some process's sensitivity list.
//
// The snapshot B is taken before every process run, of every watched signal.
// While no watched signal is a group, that is done lazily: a snapshot only
// opens a new epoch, and B then stands for the signal's present view until
// the signal is written, when the write first keeps the view in B (see
// signal_touched). B as it is stored counts only when b_epoch is the
// kernel's epoch; the after-run check then looks at the signals written in
// the run, which are the only ones whose view can differ from B.
struct SignalState {
    SimSymbol *symbol = nullptr;
    KernelState *kernel = nullptr;
    int32_t edge_ref = -1;     // the value an edge is measured against
    int32_t before_run = -1;   // snapshot before the last process run
    int32_t pending = -1;      // value for the next propagation
    PriorState prior;          // beside before_run: its value and enable flag
    uint64_t before_epoch = 0; // the epoch in which before_run was stored
    uint64_t touch_epoch = 0;  // the epoch in which the signal was last written
    // The integer view as last computed, while the signal has not been
    // written since (kept only while the kernel is lazy, when the view of a
    // watched signal depends on the signal alone).
    int32_t view_cache = 0;
    bool view_valid = false;
    // The propagation in which the signal was last written (see
    // KernelState::written).
    uint64_t write_round = 0;
    // A group's pending level is made of its members' pending levels: one
    // pointer per member, member 0 first (see KernelState::members).
    std::vector<MemberPending> member_pending;
    struct Entry {
        SimProcess *process;
        int input; // index of this signal among the process's inputs
    };
    std::vector<Entry> processes; // each process at most once
};

// A member of a watched group that is no plain watched signal itself. Its
// writes wait for propagation as a watched signal's do: the check after a
// process run puts the member back to its own level before the run and
// keeps the new level as its pending one, so that a group gets back exactly
// the levels its members had, and two runs that write two members of one
// group both arrive.
struct MemberLevel {
    SimSymbol *symbol = nullptr;
    int32_t before = -1;  // the level before the last process run
    int32_t pending = -1; // the level for the next propagation
    PriorState prior;     // beside before: its value and enable flag
};

struct SimProcess {
    std::string name;
    SimSymbol *symbol = nullptr;
    // One per input, in sensitivity-list order: its signal state, the saved
    // edge value and the changed flag.
    struct Input {
        SignalState *state = nullptr;
        int32_t saved = -1;
        int16_t changed = 0;
    };
    std::vector<Input> inputs;
    int changed_count = 0; // inputs whose changed flag is set
    // The process's bit among the kernel's active processes (see
    // KernelState::active), and the last pass that looked at it.
    uint64_t unlisted = 0; // the bit's word until the kernel lists the process
    uint64_t *active_word = &unlisted;
    uint64_t active_bit = 1;
    uint64_t walked_pass = 0;
    bool edge_pending = false; // the last look left an input whose reference is not its level
    // The plan of the body (plan.h), read when the body first runs; null:
    // none. plan_code is the body it was read for.
    const BodyPlan *plan = nullptr;
    int plan_code = -1;

    void activate() { *active_word |= active_bit; }
    // Sets input i's changed flag.
    void mark(int i)
    {
        activate();
        if (!inputs[i].changed) {
            inputs[i].changed = 1;
            changed_count++;
        }
    }
    void unmark(int i)
    {
        if (inputs[i].changed) {
            inputs[i].changed = 0;
            changed_count--;
        }
    }
};

// Module state of the kernel.
struct KernelState {
    NameTree<SimProcess> processes;
    NameTree<SignalState> states;
    std::vector<std::unique_ptr<SimProcess>> process_store;
    std::vector<std::unique_ptr<SignalState>> state_store;
    // Both tables in walk order, remade when a process has been added since.
    std::vector<SimProcess *> process_walk;
    std::vector<SignalState *> state_walk;
    bool walk_stale = false;
    // A pass looks only at the active processes: those with a changed
    // input and those with an input whose edge reference is not its level
    // (the look would set it). One bit per process in walk order. A look at
    // any other process would change nothing but its saved edge values, so
    // a pass goes by it; those values are made good when it is next looked
    // at (see run_process). `pass` counts the passes.
    std::vector<uint64_t> active;
    uint64_t pass = 0;
    // Every pass looks at every process: while some watched signal is a
    // group, and while an interposed procedure runs between the passes.
    bool every_process = false;
    // The lazy snapshot: its epoch, the signals written in it, and whether
    // some watched signal is a group (then every snapshot and check walks
    // every signal, in walk order).
    uint64_t epoch = 1;
    std::vector<SignalState *> touched;
    // The watched signals written since the last propagation began: while
    // the kernel is lazy only they can differ from their pending level, so
    // a propagation looks at them alone. `round` counts the propagations.
    uint64_t round = 1;
    std::vector<SignalState *> written;
    std::vector<SignalState *> written_spare; // the other list, kept for its room
    // The signals a check puts back or a propagation sets, while a group is
    // watched (kept for its room).
    std::vector<SignalState *> put_back;
    // The members of the watched groups that are no plain watched signals,
    // each once, remade when a group's members may have changed.
    std::vector<MemberLevel> members;
    std::vector<MemberLevel *> members_back; // those a check puts back (kept for its room)
    bool members_stale = true;
    bool eager = false;
    // The last step was cut short: the next one keeps the marks it left.
    bool keep_marks = false;
    bool simulating = false;
    bool stable = true;
    bool changed = false;
    bool preload = false;
    // The mark that the signals the program sets between two steps get
    // (SimSymbol::set_mark); a step moves it on.
    uint32_t set_mark = 1;
    int limit = 32;
    bool async = false;
    SimSymbol *interposed = nullptr;
};

// The integer view of a group that the kernel compares: -2 a member
// disabled, -1 a negative member, else its integer.
int32_t group_view(const SimSymbol *s);
// The integer view of a signal or group: a plain signal's -2 when
// disabled, else its value as an integer.
int32_t signal_view(const SimSymbol *s);

// One simulation step (preload 0 or 1). Returns 0 or a body's error.
int sim_step(Sim &sim, bool preload);

// Runs every process body once (for "initialize"). Returns 0 or an error.
int run_all_processes(Sim &sim);

// The edge rule: sets `edge` when `s` rose (rising) or fell. Returns 0 or -5582.
int edge_test(Sim &sim, SimSymbol *s, bool rising, bool &edge);
// The same without a report: null, or the signal that has no signal state.
const SimSymbol *edge_probe(SimSymbol *s, bool rising, bool &edge);

int op_process(Sim &);   // [n process s1 .. sn]
int op_interpose(Sim &); // [flag]
int op_simulate(Sim &);
int op_preload(Sim &);
