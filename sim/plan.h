// plan.h: body plans: a process or procedure body's cells read once more,
// into steps that run without the run loop.
//
// The bodies a simulation program runs most (the eq., net. and io.
// processes, the models they call and the trace procedure) are made of a
// few statement forms: an "if" whose condition is one fused expression, a
// fused expression or a load assigned to a variable or through a reference
// argument, enable and disable, a write of variables to a file, a call whose
// arguments are plain, return. A plan holds those statements as steps with
// their operands resolved, in one line: an "if" goes on into its "then"
// branch or jumps to its "else" branch, and a call runs the callee's own
// plan with the argument words kept beside it instead of on the value stack.
//
// Every step does what its cells do. A step checks what the cells' own fast
// path checks; where that does not hold, the statement's cells run
// themselves (with the calls' frames put on the machine's stacks as the
// cells would find them, and what the cells made of them taken back), and
// the plan goes on after the statement. A statement of another form whose
// end is known (a quit) always runs as cells; a branch holding a statement
// of no known form runs as the thread it is. A body whose own statements are
// not all of a known form has no plan.
#pragma once
#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

struct Sim;
struct SimSymbol;
struct ExprRecord;
struct CallRecord;
struct TextRecord;
struct BodyPlan;

// One statement of a plan.
struct PlanStep {
    enum Kind : uint8_t {
        IF,       // if the fused expression `expr`: on, else to step target_step
        IF_CELLS, // the same, the condition a thread of its own (start + 4)
        JUMP,     // to step target_step
        ASSIGN,   // variable target := expr
        THROUGH,  // the symbol reference argument n stands for := expr ("@" $n :=)
        COPY,     // variable target := source (flag: its logical not)
        SET,      // variable target := constant source
        ENABLE,   // enable (flag) or disable the signals of signals_at
        WRITE,    // a write of loads to a file: `text`, the values of loads_at
        CALL,     // the fused call `call`, through `callee` where it has one
        RETURN,   // the body returns
        CELLS,    // the statement's own cells
        THREAD,   // the thread at start, to its end
    };
    Kind kind = CELLS;
    bool flag = false;
    int16_t n = 0;
    int start = 0; // the statement's first cell
    int end = 0;   // the cell after it
    const ExprRecord *expr = nullptr;
    SimSymbol *target = nullptr;
    SimSymbol *source = nullptr;
    const CallRecord *call = nullptr;
    const BodyPlan *callee = nullptr;
    const TextRecord *text = nullptr;
    uint32_t target_step = 0;
    uint32_t signals_at = 0, signals_len = 0; // ENABLE: its signals; WRITE: its loads
};

// A signal of an enable or disable: a symbol, or reference argument `param`.
// A load of a write: a variable, or a group read through "@" (`group`).
struct PlanSignal {
    SimSymbol *sym = nullptr;
    int16_t param = 0;
    bool group = false;
};

struct BodyPlan {
    int code = -1; // the body's position
    std::vector<PlanStep> steps;
    std::vector<PlanSignal> signals;
    // What its calls would put on the stacks at most: argument words, call
    // frames below its own, and words of an expression.
    int words = 0;
    int depth = 0;
    int expr_depth = 0;
    // The body is one call and its return (the commonest body of all, a
    // cell's process calling its model).
    bool one_call = false;
};

// Module state: every plan made, by body position (null: the body has none).
struct PlanState {
    std::deque<BodyPlan> plans;
    std::unordered_map<int, const BodyPlan *> at;
};

// The plan of the body at position `code`, made at its first use; null when
// the body has none.
const BodyPlan *body_plan(Sim &sim, int code);

// Calls `proc`, whose body has `plan`, with the `n` arguments on top of the
// stack, as call_procedure does.
int run_body_plan(Sim &sim, const BodyPlan &plan, SimSymbol *proc, int n, bool &quit);
