// machine.h: the threaded-code machine of the simulator.
//
// Compiled statements are sequences of CodeCells: an operation cell holds the
// address of its handler, the cells after it are its inline operands (symbol,
// text, record pointers, counts, positions, flags); a null cell ends a thread.
// The machine owns the code area, the value stack and the call-frame stack,
// runs threads, and implements the operators of the language on its value
// model (floats: 1 high, 0 low, -1 unknown, -2 race), calls and returns,
// assignment with groups and references, and the built-in functions.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "sim/symtab.h"

struct Sim;
struct SimSymbol;

using OpFn = int (*)(Sim &);

inline constexpr int CODE_CELLS = 16000;
inline constexpr int STACK_WORDS = 4120;
inline constexpr int FRAME_MAX = 4096;
inline constexpr int RESUME_MAX = 4096; // branches left to the run loop; deeper ones recurse

// One cell of threaded code: an operation or an operand.
struct CodeCell {
    uintptr_t w = 0;
};

// One word of the value stack: a value, a symbol pointer or a text, as the
// tag says. A call's arguments are words of their own: ARG stands for a
// constant holding the truncated value f, REF for a reference holder whose
// one member is sym. They become real temporaries (SYMBOL words) only when
// an operation needs the argument as a symbol of its own.
struct Word {
    enum Tag : uint8_t { VALUE, SYMBOL, TEXT, ARG, REF } tag = VALUE;
    union {
        float f;
        SimSymbol *sym;
        const char *text;
    };
    Word() : sym(nullptr) {}
};

struct CallFrame {
    SimSymbol *proc = nullptr;
    int ret = 0;  // position after the call's operands
    int mark = 0; // stack index of the last argument
    int16_t count = 0;
};

// A whole expression of a procedure, function or process body that only
// reads variables, constants and arguments, written once more as a compact
// postfix program. Its first cell then holds op_expression, which computes
// the value in one step and continues after the expression's cells; every
// other cell stays as the compiler wrote it, and when a step cannot be taken
// as written (a name that is no variable any more, an error such as a
// division by zero) the first cell's own operation runs instead.
struct ExprStep {
    // The operands and one-operand operators, then one kind per two-operand
    // operator (in the order of binary_ops in machine.cpp).
    enum Kind : uint8_t {
        LOAD,
        LOAD_NOT,   // a load and the logical not after it
        TEST,       // a signal test of sym (builtin in `test`)
        TEST_PARAM, // a signal test of the symbol a reference argument stands for
        PRODUCT,    // "&&" over n loads (LOAD or LOAD_NOT) from literals[first]
        SUM,        // "||" over n PRODUCT, LOAD or LOAD_NOT steps from terms[first]
        CONST,
        PARAM,
        PARAM_LOAD,
        NOT,
        NEGATE,
        COMPLEMENT,
        ADD,
        SUB,
        MUL,
        DIV,
        MOD,
        POW,
        BIT_AND,
        BIT_OR,
        BIT_XOR,
        XOR_LOGIC,
        AND,
        OR,
        SHL,
        SHR,
        LT,
        GT,
        LE,
        GE,
        EQ,
        NE,
    } kind = LOAD;
    // The parameter number; for AND and OR the number of operators in a row
    // that the step takes (a right-nested chain over the top n + 1 values).
    int16_t n = 0;
    uint8_t test = 0; // BuiltinId of TEST and TEST_PARAM
    // A two-operand operator other than AND and OR whose right operand is
    // the constant sym (the CONST step before it, taken into this one).
    bool right_const = false;
    uint32_t first = 0; // PRODUCT: its first literal; SUM: its first term
    const SimSymbol *sym = nullptr;
};

// One product of a record's boolean form: true when the variables whose
// bits `care` holds read as the bits of `want` (1 high, 0 low).
struct BoolTerm {
    uint64_t care = 0;
    uint64_t want = 0;
};

struct ExprRecord {
    OpFn first = nullptr; // the operation the first cell held
    int end = 0;          // the cell after the expression
    int depth = 0;        // most words the expression has on the stack
    std::vector<ExprStep> steps;
    std::vector<ExprStep> literals; // the loads of the PRODUCT steps
    std::vector<ExprStep> terms;    // the operands of the SUM steps
    // The boolean form of an expression that is one sum or product of loads
    // (at most 64 variables): while every variable it loads is plainly high
    // or low, the value is 1 when some term holds, else 0, and that is what
    // the three-valued steps give too.
    std::vector<const SimSymbol *> bool_vars; // bit i: bool_vars[i]
    std::vector<BoolTerm> bool_terms;
    bool boolean = false;
    // With at most six variables the form is also a truth table: bit j is
    // the value when the variables read as the bits of j.
    bool tabled = false;
    uint64_t table = 0;
    bool reads_arguments = false; // some step reads an argument of the call
    // The few forms that most conditions and values of a body take, computed
    // without the general evaluator: a boolean form, a signal test (of a name
    // or of a reference argument), one operand (a variable, an argument, the
    // symbol of a reference argument) with an operator and a constant, and
    // two operands with an operator, maybe followed by one with a constant.
    enum Shape : uint8_t { GENERAL, BOOLEAN, TEST, TEST_PARAM, OPERAND_CONST, OPERAND_PAIR } shape = GENERAL;
    // The kind generation (MachineState::kinds) at which every load of the
    // products and sums was found to be a variable; those loads then cannot
    // fail, and a product or sum stops at its first deciding operand.
    mutable uint32_t loads_checked = 0;
};

// A call in a body whose arguments are all variables by value, symbols by
// reference or constants, written once more as a list. Its first cell then
// holds op_call_fused, which pushes the argument words at once and calls;
// the other cells stay as the compiler wrote them, and when an argument is
// no variable any more (or the callee no procedure or function) the first
// cell's own operation runs instead.
struct CallRecord {
    enum Kind : uint8_t { VALUE, REFERENCE, CONSTANT };
    struct Argument {
        SimSymbol *sym;
        Kind kind;
    };
    OpFn first = nullptr; // the operation the first cell held
    SimSymbol *proc = nullptr;
    int end = 0; // the cell after the call's operands
    std::vector<Argument> args;
    // The argument words as the call pushes them: the references as they
    // stand, the values and constants filled in at each call from `loads`
    // (their positions among the arguments).
    std::vector<Word> words;
    std::vector<int> loads;
};

// Module state of the machine.
struct MachineState {
    std::vector<CodeCell> code;
    int persistent = 0; // where the next top-level statement is compiled
    int write = 0;      // write position
    std::vector<Word> stack;
    int sp = 0; // words on the stack
    std::vector<CallFrame> frames;
    int fp = 0; // frames in use
    int ip = 0; // instruction position
    bool returning = false;
    bool quit = false;
    std::vector<const ExprRecord *> fused; // per cell: its expression, when fused
    // Where the threads of the "if" statements being run go on: a branch
    // that reaches its null cell continues at the top entry, as long as it
    // belongs to the running thread (run_thread keeps the count it found).
    std::vector<int> resume;
    int resumes = 0;
    std::deque<ExprRecord> records;
    std::vector<const CallRecord *> fused_calls; // per cell: its call, when fused
    std::deque<CallRecord> call_records;
    // Counts the times a symbol that compiled code may load stopped being a
    // variable (a procedure, function or process defined over its name).
    uint32_t kinds = 1;
};

// Allocates the three areas. Returns 0 or -5521.
int machine_init(Sim &sim);

// Before each top-level statement: code back to the persistent start, empty
// stacks, no call; argument temporaries left on the stack are freed.
void machine_reset(Sim &sim);

// Appends a cell; returns its position or -5519 when the code area is full.
int emit_cell(Sim &sim, CodeCell cell);

// Fuses the expression whose code the compiler has just written at cells
// start .. end - 1, when it is one that op_expression can compute.
void fuse_expression(Sim &sim, int start, int end);

// Fuses the call whose code (arguments, op_call and its operands) the
// compiler has just written at cells start .. end - 1, when its arguments
// are all of the forms op_call_fused pushes.
void fuse_call(Sim &sim, int start, int end);

// Fuses the "if" whose cell is `at` when its condition, from at + 4 to
// the null cell before `end`, is one fused expression: the "if" then
// computes it without a thread of its own.
void fuse_if(Sim &sim, int at, int end);

// Runs the thread at `pos` to its null cell. Returns 0 or the first nonzero
// operation result.
int run_thread(Sim &sim, int pos);

// Runs the cells from `from` until the cell `to` is reached (a statement's
// cells), as run_thread runs a thread.
int run_cells(Sim &sim, int from, int to);

// Calls procedure or function `proc` with the `n` arguments on top of the
// stack, as the kernel does for process bodies and the interposed procedure.
// `quit` tells whether the body set the quit flag (which is then cleared).
int call_procedure(Sim &sim, SimSymbol *proc, int n, bool &quit);

// The end of such a call, whatever ran its body: `quit` takes the quit flag
// (then cleared), the position is `ip` again and, unless `rc` is an error,
// the stack is back at `base`, where the call's arguments started.
inline int end_outside_call(MachineState &m, int ip, int base, int rc, bool &quit)
{
    quit = m.quit;
    m.quit = false;
    m.ip = ip;
    if (rc == 0 && m.sp > base && base >= 0)
        m.sp = base;
    return rc;
}

// Frees the temporaries among words[from .. to - 1]. Only a temporary that
// is out can stand among a call's words.
void free_temporaries(SymbolTable &symbols, Word *words, int from, int to);

// Leaves the current call as a return does: its words off the stack
// (temporaries freed), on after the call, the returning flag set.
inline void leave_frame(MachineState &m, SymbolTable &symbols)
{
    const CallFrame &f = m.frames[m.fp - 1];
    int base = f.mark - f.count + 1;
    if (base < 0)
        base = 0;
    if (symbols.temps_out > 0)
        free_temporaries(symbols, m.stack.data(), base, m.sp);
    m.sp = base;
    m.ip = f.ret;
    m.fp--;
    m.returning = true;
}

// Value stack.
int push_value(Sim &sim, float v);
int push_symbol(Sim &sim, SimSymbol *s);
int push_text(Sim &sim, const char *t);
int push_argument(Sim &sim, float v); // a by-value argument of a call
int pop_word(Sim &sim, Word &w);
int pop_value(Sim &sim, float &v); // a symbol word reads as its loaded value
int pop_symbol(Sim &sim, SimSymbol *&s, int wrong_kind_error);

// Reading operands at the instruction position.
intptr_t next_operand(Sim &sim);
SimSymbol *next_symbol(Sim &sim);

// A float truncated toward zero to a signed 32-bit integer (NaN gives 0, out
// of range the nearest limit).
int32_t sim_int_beyond(float v); // NaN and values outside the range
[[gnu::always_inline]] inline int32_t sim_int(float v)
{
#if defined(__SSE__)
    // The processor's truncation gives INT32_MIN for NaN and for every value
    // outside the range; only then is there more to decide.
    int32_t i = _mm_cvtt_ss2si(_mm_set_ss(v));
    if (i != INT32_MIN) [[likely]]
        return i;
    return sim_int_beyond(v);
#else
    if (v > -2147483648.0f && v < 2147483648.0f)
        return static_cast<int32_t>(v);
    return sim_int_beyond(v);
#endif
}

// The integer of a group: member i's integer shifted left by i, or-ed together.
int32_t group_integer(const SimSymbol *s);

// The value op_load gives for variable `s`.
float group_value(const SimSymbol *s);
inline float load_value(const SimSymbol *s)
{
    if (s->members.empty()) [[likely]]
        return s->enabled ? s->value : -1.0f;
    return group_value(s);
}

// Writes `x` over a group's members bit by bit (assignment with "@"). A
// negative marker (unknown, race) goes to every member as it is and leaves
// their enable flags alone when `keep_markers` is set.
void spread_value(SimSymbol *t, float x, bool keep_markers);

// Enables or disables signal `s` (statements "enable" and "disable").
void enable_signal(SimSymbol *s, bool enable);

// What the body plans (plan.h) take from the machine: each does what the
// operation it is named after does in the cells.
// Assignment of a value to a variable, without "@".
void assign_variable(Sim &sim, SimSymbol *t, float v);
// Assignment with "@" through a reference argument, to the symbol `s` it stands for.
void assign_referenced(SimSymbol *s, float v);

// The built-in power and logarithm.
float sim_power(float l, float r);
float sim_log(float x);

// Code cells.
inline CodeCell cell_op(OpFn f)
{
    return CodeCell{reinterpret_cast<uintptr_t>(f)};
}
inline CodeCell cell_ptr(const void *p)
{
    return CodeCell{reinterpret_cast<uintptr_t>(p)};
}
inline CodeCell cell_num(intptr_t n)
{
    return CodeCell{static_cast<uintptr_t>(n)};
}

// Operations of the machine (operands in the order the compiler writes them).
int op_push_value(Sim &); // [constant]
int op_push_ref(Sim &);   // [symbol]
int op_push_word(Sim &);  // [text]
int op_deref(Sim &);
int op_load(Sim &);
int op_pop(Sim &);
int op_index(Sim &);       // [array]
int op_index_group(Sim &); // [array]
int op_eval_index(Sim &);
int op_group_ref(Sim &);         // [symbol]
int op_param(Sim &);             // [n]
int op_param_ref(Sim &);         // [n]
int op_param_index(Sim &);       // [n]
int op_param_index_group(Sim &); // [n]
int op_arg_value(Sim &);
int op_arg_ref(Sim &);
int op_make_group(Sim &);  // [n]
int op_array(Sim &);       // [array]
int op_assign(Sim &);      // [r a]
int op_assign_keep(Sim &); // [r a]
// In op_push_ref's place before [op_assign 0 0]: [symbol op_assign 0 0].
int op_assign_var(Sim &);
int op_assign_param(Sim &);       // [r a n]
int op_assign_param_index(Sim &); // [r a n]
int op_call(Sim &);               // [proc n]
int op_call_ref(Sim &);           // [n]
int op_return(Sim &);
int op_return_value(Sim &);
int op_while(Sim &); // [body next]
int op_if(Sim &);    // [then else next]
// In op_if's place when its condition is one fused expression (see fuse_if).
int op_if_expr(Sim &); // [then else next]
int op_quit(Sim &);
int op_enable(Sim &); // [kind n]
int op_drive(Sim &);  // [n]
int op_initialize(Sim &);
int op_builtin(Sim &); // [builtin reference-form]
int op_negate(Sim &);
int op_not(Sim &);
int op_complement(Sim &);
int op_expression(Sim &); // the first cell of a fused expression
int op_call_fused(Sim &); // the first cell of a fused call

// A two-operand operator as an operation: one handler per operator token
// (instantiated in machine.cpp for every operator the compiler emits).
template <int Token> int op_binary(Sim &sim);
