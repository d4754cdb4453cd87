// machine.cpp: the threaded-code machine: run loop, stack, calls, assignment,
// operators and built-in functions.
#include "sim/machine.h"

#include "sim/exprval.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "sim/sim.h"

// ---------------------------------------------------------------- areas

int machine_init(Sim &sim)
{
    MachineState &m = sim.machine;
    // Every area is sized once here and never grows. The code and its two record tables run side
    // by side, cell for cell, so an operation at cell p finds its expression record at fused[p]
    // and its call record at fused_calls[p]. A failed allocation is returned as the memory error
    // number instead of being thrown.
    try {
        // One cell more than the area holds: it stays null, so that an
        // operation may look at the cell after its operands.
        m.code.assign(CODE_CELLS + 1, CodeCell{});
        m.fused.assign(CODE_CELLS + 1, nullptr);
        m.fused_calls.assign(CODE_CELLS + 1, nullptr);
        m.stack.assign(STACK_WORDS, Word{});
        m.frames.assign(FRAME_MAX, CallFrame{});
        m.resume.assign(RESUME_MAX, 0);
    } catch (const std::bad_alloc &) {
        return SIM_E_MEMORY.number;
    }
    // All positions start at 0: no persistent code yet, an empty stack, no call frame and no open
    // branch. machine_reset returns to this state, except that write goes back to the persistent
    // mark instead of 0.
    m.persistent = m.write = m.sp = m.fp = m.ip = m.resumes = 0;
    return 0;
}

void machine_reset(Sim &sim)
{
    MachineState &m = sim.machine;
    // Temporary symbols still held by stack words are freed before sp drops to 0, because dropping
    // the words loses the only handle this function has on them.
    free_temporaries(sim.symbols, m.stack.data(), 0, m.sp);
    // Code written after the persistent mark is given up. The next emit_cell writes at the mark,
    // and until then the null cell put there ends any thread that runs into it.
    m.write = m.persistent;
    m.code[m.write] = CodeCell{};
    m.sp = 0;
    m.fp = 0;
    m.resumes = 0;
    // returning is cleared too, so a run_from after a reset is not taken for the tail of an
    // unfinished return.
    m.returning = false;
}

int emit_cell(Sim &sim, CodeCell cell)
{
    MachineState &m = sim.machine;
    // Writes stop at CODE_CELLS, so the last cell of the area stays as machine_init left it. The
    // index of the cell just written is returned, and write moves one on.
    if (m.write >= CODE_CELLS)
        return SIM_E_CODE_FULL.number;
    m.code[m.write] = cell;
    return m.write++;
}

// The run loop: from `pos` to the thread's null cell, or (Bounded) until
// the cell `stop` is reached outside any branch taken meanwhile.
template <bool Bounded> static inline int run_from(Sim &sim, int pos, int stop)
{
    MachineState &m = sim.machine;
    const CodeCell *code = m.code.data();
    // The resume stack may already hold resume points from an outer run. Only entries above this
    // depth belong to this run, so a null cell ends this run only when none of its own branches is
    // still open.
    const int resumes = m.resumes;
    m.ip = pos;
    int rc = 0;
    // A return already under way makes a nested run do nothing: no cell runs, and only a start
    // outside the area is reported, as the code-full error.
    if (m.returning) [[unlikely]]
        return static_cast<unsigned>(pos) >= static_cast<unsigned>(CODE_CELLS) ? SIM_E_CODE_FULL.number : 0;
    for (;;) {
        unsigned ip = static_cast<unsigned>(m.ip);
        // In the Bounded form, reaching stop ends the run only while no branch opened in this run
        // is open, so a branch that passes over stop keeps running.
        if (Bounded && static_cast<int>(ip) == stop && m.resumes == resumes)
            break;
        // The unsigned compare also turns a negative position into the code-full error.
        if (ip >= static_cast<unsigned>(CODE_CELLS)) {
            rc = SIM_E_CODE_FULL.number;
            break;
        }
        // A cell holds an operation as the integer value of its function pointer. The value 0 is
        // the null cell, which ends a thread or a branch.
        uintptr_t w = code[ip].w;
        if (w == 0) {
            // The end of a branch goes on after its "if"; the end of the
            // thread itself ends the run.
            if (m.resumes == resumes)
                break;
            m.ip = m.resume[--m.resumes];
            continue;
        }
        // ip moves past the operation's own cell before the operation is called. The operation
        // then finds its operands at m.ip and either moves m.ip past them or sets it to jump.
        m.ip = static_cast<int>(ip) + 1;
        // The break flag is only looked at here, before each operation, and sim_poll_break deals
        // with it.
        if (sim_break_flag) [[unlikely]]
            sim_poll_break(sim);
        // Any nonzero result is an error number, and it ends this run without running further
        // cells.
        if ((rc = reinterpret_cast<OpFn>(w)(sim)))
            break;
        // A return ends the run where the next cell would be taken; quit at once.
        if (m.quit | m.returning) [[unlikely]] {
            // quit ends this run, and through the same check it ends each enclosing run as well. A
            // return ends the run too, and counts as an error only when it left ip outside the
            // area.
            if (!m.quit && static_cast<unsigned>(m.ip) >= static_cast<unsigned>(CODE_CELLS))
                rc = SIM_E_CODE_FULL.number;
            break;
        }
    }
    // Resume points that this run left open after an error, quit or return are dropped, so the
    // caller's run sees the resume stack as it left it.
    m.resumes = resumes;
    return rc;
}

int run_thread(Sim &sim, int pos)
{
    // The unbounded form ignores the stop position, so the thread runs to its null cell.
    return run_from<false>(sim, pos, 0);
}

int run_cells(Sim &sim, int from, int to)
{
    // Runs from `from` until `to` is reached outside any branch opened meanwhile. The run also
    // ends early at a null cell, an error, quit or a return.
    return run_from<true>(sim, from, to);
}

// The operand cell at the instruction position (0 past the end).
static inline intptr_t operand(MachineState &m)
{
    // Reading past the area gives 0 and leaves ip where it is, so an operation at the end of the
    // area sees null operands.
    unsigned ip = static_cast<unsigned>(m.ip);
    if (ip >= static_cast<unsigned>(CODE_CELLS))
        return 0;
    m.ip = static_cast<int>(ip) + 1;
    return static_cast<intptr_t>(m.code[ip].w);
}

intptr_t next_operand(Sim &sim)
{
    return operand(sim.machine);
}

SimSymbol *next_symbol(Sim &sim)
{
    // A symbol operand is stored in its cell as the symbol's address.
    return reinterpret_cast<SimSymbol *>(operand(sim.machine));
}

// ---------------------------------------------------------------- values

int32_t sim_int_beyond(float v)
{
    // Handles a float that does not fit in int32_t. NaN gives 0, 2147483648 and above give the
    // largest int32_t, and anything else that reaches this line, such as large negatives or
    // negative infinity, gives the smallest.
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    return std::numeric_limits<int32_t>::min();
}

int32_t group_integer(const SimSymbol *s)
{
    // Member i gives bit i, so members with values 1, 0, 1 give 1 + 4 = 5. With 32 or more members
    // the integer would not fit, and the result is 0. A member whose integer is not 0 or 1 is ORed
    // in shifted as it is, so -1 at member 1 sets every bit from bit 1 up.
    int n = s->member_count();
    if (n >= 32)
        return 0;
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v |= static_cast<uint32_t>(sim_int(s->members[i]->value)) << i;
    return static_cast<int32_t>(v);
}

// The value of a group: -1 when every member is disabled, else its integer.
float group_value(const SimSymbol *s)
{
    // A group with no members also counts as all disabled and gives -1. One enabled member is
    // enough to give the integer, and that integer still includes the values of the disabled
    // members.
    bool all_disabled = true;
    for (const SimSymbol *m : s->members)
        if (m->enabled)
            all_disabled = false;
    return all_disabled ? -1.0f : static_cast<float>(group_integer(s));
}

// A symbol read where a value is wanted: a reference holder stands for the
// symbol it refers to.
static float symbol_value(const SimSymbol *s)
{
    // Only the holder's first member is read; materialize builds every holder with exactly one
    // member.
    if (s->kind == SK_REFHOLD && s->is_group())
        s = s->members[0];
    return load_value(s);
}

void spread_value(SimSymbol *t, float x, bool keep_markers)
{
    // Only members other than t lose their members, so t's own list stays
    // as it is while it is walked.
    const std::vector<SimSymbol *> &members = t->members;
    int n = static_cast<int>(members.size());
    // With keep_markers, a negative x is a marker. Every member takes the integer of x as it is,
    // and keeps its enable flag and its members.
    bool marker = keep_markers && x < 0.0f;
    // bits is x as an unsigned integer, one bit per member with member 0 as the low bit. For
    // example, x = 5 over three members gives members 1, 0, 1. Members from index 32 on get 0.
    uint32_t bits = static_cast<uint32_t>(sim_int(x));
    for (int i = 0; i < n; i++) {
        SimSymbol *m = members[i];
        // Each member is touched before its value changes, as every write in this file does.
        sym_touch(m);
        if (marker) {
            m->value = static_cast<float>(sim_int(x));
            continue;
        }
        // A group of one member takes x itself, fractions included. A wider group gives each
        // member only 0 or 1.
        m->value = n == 1 ? x : (i < 32 && ((bits >> i) & 1u)) ? 1.0f : 0.0f;
        // A disabled member written here is enabled and its driven flag is cleared, just as a
        // plain assignment does.
        if (!m->enabled) {
            m->enabled = 1;
            m->driven = 0;
        }
        if (m != t)
            m->members.clear();
    }
}

// ---------------------------------------------------------------- stack

static inline int push(MachineState &m, const Word &w)
{
    // The stack holds STACK_WORDS words and never grows. A full stack is an error for the
    // operation that tried to push.
    if (m.sp >= STACK_WORDS) [[unlikely]]
        return SIM_E_STACK_FULL.number;
    m.stack[m.sp++] = w;
    return 0;
}

// Pushes a value word, or an argument word of a truncated value.
static inline int push_number(MachineState &m, Word::Tag tag, float v)
{
    if (m.sp >= STACK_WORDS) [[unlikely]]
        return SIM_E_STACK_FULL.number;
    Word &w = m.stack[m.sp++];
    w.tag = tag;
    w.f = v;
    return 0;
}

// Pushes a symbol word, or the argument word of a reference.
static inline int push_symbol_word(MachineState &m, Word::Tag tag, SimSymbol *s)
{
    if (m.sp >= STACK_WORDS) [[unlikely]]
        return SIM_E_STACK_FULL.number;
    Word &w = m.stack[m.sp++];
    w.tag = tag;
    w.sym = s;
    return 0;
}

static inline int push_float(MachineState &m, float v)
{
    return push_number(m, Word::VALUE, v);
}

static inline int push_sym(MachineState &m, SimSymbol *s)
{
    return push_symbol_word(m, Word::SYMBOL, s);
}

static inline int push_arg(MachineState &m, float v)
{
    // An argument word holds only sim_int of the value, turned back into a float, so later reads
    // of this argument see that integer.
    return push_number(m, Word::ARG, static_cast<float>(sim_int(v)));
}

static inline int push_ref_arg(MachineState &m, SimSymbol *s)
{
    return push_symbol_word(m, Word::REF, s);
}

// True when the cell at the instruction position holds operation `op`, so
// that the operation before it may do both and step past it.
static inline bool next_is(const MachineState &m, OpFn op)
{
    // m.ip can equal CODE_CELLS right after the last operand of the area. That read lands on the
    // null cell kept past the area, and its 0 matches no operation.
    return m.code[m.ip].w == reinterpret_cast<uintptr_t>(op);
}

// The value a word stands for: a symbol reads as its loaded value.
static inline float word_value(const Word &w)
{
    // A text word, any other tag, and a symbol word without a symbol all read as 0. A REF reads
    // its target directly, while a SYMBOL word goes through symbol_value, so a reference holder
    // reads as the symbol it holds.
    switch (w.tag) {
    case Word::VALUE:
    case Word::ARG:
        return w.f;
    case Word::SYMBOL:
        return w.sym ? symbol_value(w.sym) : 0.0f;
    case Word::REF:
        return load_value(w.sym);
    default:
        return 0.0f;
    }
}

// Makes an argument word a temporary symbol of its own: a constant for ARG,
// a reference holder for REF.
static void materialize(SymbolTable &st, Word &w)
{
    // The new temporary replaces the word's content in place. An ARG constant keeps its integer
    // value. A REF's target becomes the holder's only member, so symbol_value and signal_test see
    // through the holder.
    if (w.tag == Word::ARG) {
        w.sym = sym_new_temp(st, SK_CONST, w.f);
    } else if (w.tag == Word::REF) {
        SimSymbol *h = sym_new_temp(st, SK_REFHOLD, -1.0f);
        h->members.push_back(w.sym);
        w.sym = h;
    } else {
        return;
    }
    w.tag = Word::SYMBOL;
}

static inline bool is_argument(const Word &w)
{
    // Every tag from ARG on counts as an argument word; among the tags this file uses, that means
    // ARG and REF.
    return w.tag >= Word::ARG;
}

// Pops a word; an argument word comes off as its temporary symbol.
static inline int pop(Sim &sim, Word &w)
{
    MachineState &m = sim.machine;
    if (m.sp <= 0) [[unlikely]]
        return SIM_E_STACK_EMPTY.number;
    // Popping an argument word creates its temporary symbol only at this point, so pop hands
    // callers SYMBOL, VALUE or TEXT words. pop_float below reads the number without creating
    // anything.
    w = m.stack[--m.sp];
    if (is_argument(w)) [[unlikely]]
        materialize(sim.symbols, w);
    return 0;
}

static inline int pop_float(MachineState &m, float &v)
{
    if (m.sp <= 0) [[unlikely]]
        return SIM_E_STACK_EMPTY.number;
    // No temporary is made here: an ARG word reads as its number and a REF word as its target's
    // value.
    v = word_value(m.stack[--m.sp]);
    return 0;
}

static int push_word(Sim &sim, const Word &w)
{
    return push(sim.machine, w);
}

int push_argument(Sim &sim, float v)
{
    Word w;
    w.tag = Word::ARG;
    w.f = v;
    return push(sim.machine, w);
}

int push_value(Sim &sim, float v)
{
    return push_float(sim.machine, v);
}

int push_symbol(Sim &sim, SimSymbol *s)
{
    return push_sym(sim.machine, s);
}

int push_text(Sim &sim, const char *t)
{
    Word w;
    w.tag = Word::TEXT;
    w.text = t;
    return push(sim.machine, w);
}

int pop_word(Sim &sim, Word &w)
{
    return pop(sim, w);
}

int pop_value(Sim &sim, float &v)
{
    return pop_float(sim.machine, v);
}

int pop_symbol(Sim &sim, SimSymbol *&s, int wrong_kind_error)
{
    Word w;
    if (int rc = pop(sim, w))
        return rc;
    // A word that is not a symbol, or a symbol word holding null, is reported with the text
    // "Unknown" under the caller's error number, and that number is returned.
    if (w.tag != Word::SYMBOL || !w.sym) [[unlikely]] {
        sim_report(sim, wrong_kind_error, "Unknown");
        return wrong_kind_error;
    }
    s = w.sym;
    return 0;
}

// Reports an error that names a symbol and returns it.
static int fail_named(Sim &sim, MsgOneText def, const SimSymbol *s)
{
    sim_report(sim, def, sym_name(s));
    return def.number;
}

static int fail_text(Sim &sim, MsgOneText def, const char *text)
{
    sim_report(sim, def, text);
    return def.number;
}

// ---------------------------------------------------------------- operations: values

int op_push_value(Sim &sim)
{
    MachineState &m = sim.machine;
    // The operand is a constant's symbol, read when the operation runs. A following op_arg_value
    // is done in the same step: the value is pushed as a truncated argument and the op_arg_value
    // cell is skipped.
    float v = reinterpret_cast<SimSymbol *>(operand(m))->value;
    if (next_is(m, op_arg_value)) {
        m.ip++;
        return push_arg(m, v);
    }
    return push_float(m, v);
}

[[gnu::always_inline]] static inline void assign_value(SimSymbol *t, float v);
static inline void mark_set(const Sim &sim, SimSymbol *t);

// A value about to be pushed for the plain assignment to a variable that
// follows ([op_assign_var s op_assign 0 0]) is assigned at once instead:
// true when done.
[[gnu::always_inline]] static inline bool assigned_at_once(Sim &sim, float v)
{
    MachineState &m = sim.machine;
    // Five cells must remain: op_assign_var, s, and the three after them. Only op_assign_var and s
    // are checked; the other three are skipped unread, as the "op_assign 0 0" of the shape
    // described above.
    if (static_cast<unsigned>(m.ip) + 5 > static_cast<unsigned>(CODE_CELLS) ||
        m.code[m.ip].w != reinterpret_cast<uintptr_t>(op_assign_var))
        return false;
    SimSymbol *s = reinterpret_cast<SimSymbol *>(m.code[m.ip + 1].w);
    // A target that is not a variable, such as a reference holder or a constant, is not assigned
    // here; it goes through the cells unchanged.
    if (!s || s->kind != SK_VAR)
        return false;
    // This has the same effect as op_assign's plain form: assign_value, then the set mark when
    // outside a step.
    assign_value(s, v);
    mark_set(sim, s);
    m.ip += 5;
    return true;
}

// A variable's reference followed by its load (the commonest pair) pushes
// the value at once, and so does the load with the not or the by-value
// argument after it.
//
// A call's arguments of these two forms, one after another, are pushed in a
// row here.
int op_push_ref(Sim &sim)
{
    MachineState &m = sim.machine;
    // Each turn handles one op_push_ref whose symbol operand s has just been read. Example:
    // [op_push_ref a, op_load, op_arg_value, op_push_ref b, op_arg_ref, op_call p 2], with a a
    // variable, pushes an ARG word for a and a REF word for b in one call and leaves ip at
    // op_call.
    for (;;) {
        SimSymbol *s = reinterpret_cast<SimSymbol *>(operand(m));
        int rc;
        // Only a variable followed by op_load takes the load path. The load's cell is skipped
        // because its work is done here.
        if (s && s->kind == SK_VAR && next_is(m, op_load)) {
            float v = load_value(s);
            m.ip++;
            // A not after the load ends the row; the row continues only through argument words.
            if (next_is(m, op_not)) {
                m.ip++;
                v = logical_not(v);
                return assigned_at_once(sim, v) ? 0 : push_float(m, v);
            }
            // A plain load ends the row too, and its value may go straight into a following plain
            // assignment instead of onto the stack.
            if (!next_is(m, op_arg_value))
                return assigned_at_once(sim, v) ? 0 : push_float(m, v);
            m.ip++;
            rc = push_arg(m, v);
        } else if (s && next_is(m, op_arg_ref)) {
            m.ip++;
            rc = push_ref_arg(m, s);
        } else {
            // Anything else pushes the plain symbol word and leaves the following cells to run on
            // their own. That covers a null symbol, a non-variable followed by a load, or a symbol
            // with no argument cell after it.
            return push_sym(m, s);
        }
        // The row ends after an error, or when the next cell is not another op_push_ref. Otherwise
        // that cell is skipped and its operand is read in the next turn.
        if (rc || !next_is(m, op_push_ref))
            return rc;
        m.ip++;
    }
}

int op_push_word(Sim &sim)
{
    // The operand cell holds the address of the text; the word points at that text and nothing is
    // copied.
    return push_text(sim, reinterpret_cast<const char *>(next_operand(sim)));
}

int op_deref(Sim &sim)
{
    MachineState &m = sim.machine;
    if (m.sp <= 0)
        return SIM_E_STACK_EMPTY.number;
    Word &top = m.stack[m.sp - 1];
    // The top word stays on the stack and is materialized in place, so an argument word becomes a
    // temporary symbol whose name is pushed above it. A word that is still not a symbol gives the
    // empty text.
    materialize(sim.symbols, top);
    return push_text(sim, top.tag == Word::SYMBOL ? sym_name(top.sym) : "");
}

int op_load(Sim &sim)
{
    MachineState &m = sim.machine;
    // Fast path: a variable's symbol word on top becomes its value in place, with no pop and push.
    if (m.sp > 0) {
        Word &w = m.stack[m.sp - 1];
        if (w.tag == Word::SYMBOL && w.sym && w.sym->kind == SK_VAR) [[likely]] {
            w.f = load_value(w.sym);
            w.tag = Word::VALUE;
            return 0;
        }
    }
    // Past the fast path op_load always fails. The word is popped and reported either as a
    // reference holder, which cannot be read by value, or as not a variable. A top that is not a
    // symbol is reported by pop_symbol itself.
    SimSymbol *p = nullptr;
    if (int rc = pop_symbol(sim, p, SIM_E_NOT_VARIABLE.number))
        return rc;
    if (p->kind == SK_REFHOLD)
        return fail_named(sim, SIM_E_REF_VALUE, p);
    return fail_named(sim, SIM_E_NOT_VARIABLE, p);
}

int op_pop(Sim &sim)
{
    Word w;
    return pop_word(sim, w);
}

// Element `i` of array `a`, or -5570 naming the array.
static int array_element(Sim &sim, SimSymbol *a, float index, SimSymbol *&out)
{
    // The index is converted by sim_int and must lie in 0 .. array_size() - 1. Any other index,
    // negatives included, reports the index error naming the array.
    int32_t i = sim_int(index);
    if (i < 0 || i >= a->array_size())
        return fail_named(sim, SIM_E_INDEX, a);
    out = a->elements[i];
    return 0;
}

// The element of the code's array operand at the index on the stack.
static int next_indexed_element(Sim &sim, SimSymbol *&e)
{
    // The array comes from the code operand and the index from the top of the stack.
    SimSymbol *a = next_symbol(sim);
    float i;
    if (int rc = pop_value(sim, i))
        return rc;
    return array_element(sim, a, i, e);
}

int op_index(Sim &sim)
{
    SimSymbol *e = nullptr;
    if (int rc = next_indexed_element(sim, e))
        return rc;
    return push_symbol(sim, e);
}

int op_index_group(Sim &sim)
{
    SimSymbol *e = nullptr;
    if (int rc = next_indexed_element(sim, e))
        return rc;
    // Only an element that is a group may be taken in group form. The error names the element, not
    // the array.
    if (!e->is_group())
        return fail_named(sim, SIM_E_NOT_GROUP, e);
    return push_symbol(sim, e);
}

int op_eval_index(Sim &sim)
{
    // The index is popped first. Then the cells after this one run as a thread of their own up to
    // its null cell, and the index is pushed back on top of whatever they left.
    MachineState &m = sim.machine;
    float i;
    if (int rc = pop_value(sim, i))
        return rc;
    if (int rc = run_thread(sim, m.ip))
        return rc;
    // After quit or a return, the index is dropped and ip stays where the thread stopped.
    if (m.quit || m.returning)
        return 0;
    // run_from leaves ip on the null cell that ended the thread; stepping over it carries on with
    // the cells after it.
    m.ip++;
    return push_value(sim, i);
}

int op_group_ref(Sim &sim)
{
    // The operand must be a group, and its symbol word is pushed, not its value.
    SimSymbol *s = next_symbol(sim);
    if (!s->is_group())
        return fail_named(sim, SIM_E_NOT_GROUP, s);
    return push_symbol(sim, s);
}

// ---------------------------------------------------------------- parameters

// The word of argument `n` of the current call, or null (nothing reported).
static inline Word *argument_word(MachineState &m, int n)
{
    // fp counts frames, so 0 means no call is running and there are no arguments.
    if (m.fp <= 0)
        return nullptr;
    const CallFrame &f = m.frames[m.fp - 1];
    // mark is the stack index of the last argument (call_body stores sp - 1), so argument n of
    // count sits at mark - (count - n). Example: with count 3 and mark 9, argument 1 is at 7,
    // argument 2 at 8 and argument 3 at 9.
    int at = f.mark - (f.count - n);
    // An index at or above sp means the word has been popped since the call, so it is not
    // returned.
    if (n < 1 || n > f.count || at < 0 || at >= m.sp)
        return nullptr;
    return &m.stack[at];
}

// The word of argument `n` of the current call.
static int argument(Sim &sim, int n, Word *&out)
{
    MachineState &m = sim.machine;
    if ((out = argument_word(m, n)))
        return 0;
    // These are the same checks as in argument_word, now with reports. With no frame, the
    // parameter-number error is reported with "Unknown"; an n outside 1 .. count names the
    // procedure.
    if (m.fp <= 0)
        return fail_text(sim, SIM_E_PARAM_NUMBER, "Unknown");
    CallFrame &f = m.frames[m.fp - 1];
    if (n < 1 || n > f.count)
        return fail_named(sim, SIM_E_PARAM_NUMBER, f.proc);
    int at = f.mark - (f.count - n);
    // A position outside the live stack returns the stack-empty error without a report.
    if (at < 0 || at >= m.sp)
        return SIM_E_STACK_EMPTY.number;
    out = &m.stack[at];
    return 0;
}

// Argument `n` as a symbol (a value argument has no symbol: -5525).
static int argument_symbol(Sim &sim, int n, SimSymbol *&out)
{
    Word *w = nullptr;
    if (int rc = argument(sim, n, w))
        return rc;
    // The argument is materialized where it lies on the stack: an ARG becomes a temporary constant
    // and a REF becomes a holder, and they stay that way for the rest of the call.
    materialize(sim.symbols, *w);
    // A word that is still not a symbol, such as a value or text word, is reported as a bad
    // assignment target.
    if (w->tag != Word::SYMBOL || !w->sym)
        return fail_text(sim, SIM_E_ASSIGN_TARGET, "Unknown");
    out = w->sym;
    return 0;
}

int op_param(Sim &sim)
{
    MachineState &m = sim.machine;
    // n is the 1-based argument number, taken from the code.
    int n = static_cast<int>(operand(m));
    Word *w = nullptr;
    if (int rc = argument(sim, n, w))
        return rc;
    // To pass the argument on by value, its value is read without materializing, pushed as a
    // truncated argument, and the op_arg_value cell is skipped.
    if (next_is(m, op_arg_value)) {
        m.ip++;
        return push_arg(m, word_value(*w));
    }
    switch (w->tag) {
    // A by-value argument is pushed as a plain value word, while the argument word itself stays an
    // ARG.
    case Word::ARG:
        return push_float(m, w->f);
    case Word::REF:
        // A REF is turned into a holder in place and then copied below, so the pushed word and the
        // argument slot name the same holder.
        materialize(sim.symbols, *w);
        break;
    case Word::SYMBOL:
        // A constant argument is pushed as its value rather than as its symbol.
        if (w->sym && w->sym->kind == SK_CONST)
            return push_float(m, w->sym->value);
        break;
    default:
        break;
    }
    // Any other word, such as a variable or group symbol or a holder, is pushed as a copy of
    // itself.
    Word copy = *w;
    return push(m, copy);
}

int op_param_ref(Sim &sim)
{
    MachineState &m = sim.machine;
    int n = static_cast<int>(operand(m));
    Word *w = nullptr;
    if (int rc = argument(sim, n, w))
        return rc;
    // A reference argument pushes the symbol it refers to. When op_arg_ref follows, it is instead
    // passed on as the same reference and that cell is skipped.
    if (w->tag == Word::REF) {
        if (next_is(m, op_arg_ref)) {
            m.ip++;
            return push_ref_arg(m, w->sym);
        }
        return push_sym(m, w->sym);
    }
    // Any other argument must be a group, and its first member is pushed; for a reference holder,
    // that member is its target.
    SimSymbol *a = nullptr;
    if (int rc = argument_symbol(sim, n, a))
        return rc;
    if (!a->is_group())
        return fail_named(sim, SIM_E_NOT_GROUP, a);
    return push_symbol(sim, a->members[0]);
}

int op_param_index(Sim &sim)
{
    int n = static_cast<int>(next_operand(sim));
    float i;
    SimSymbol *a = nullptr, *e = nullptr;
    // The index is on top of the stack, so it is popped before the argument is looked up.
    if (int rc = pop_value(sim, i))
        return rc;
    if (int rc = argument_symbol(sim, n, a))
        return rc;
    if (int rc = array_element(sim, a, i, e))
        return rc;
    // A group element is pushed as its symbol, and any other element as its loaded value.
    if (e->is_group())
        return push_symbol(sim, e);
    return push_value(sim, load_value(e));
}

int op_param_index_group(Sim &sim)
{
    int n = static_cast<int>(next_operand(sim));
    float i;
    SimSymbol *a = nullptr, *e = nullptr;
    if (int rc = pop_value(sim, i))
        return rc;
    if (int rc = argument_symbol(sim, n, a))
        return rc;
    // The argument itself must be a group, and its first member is the array.
    if (!a->is_group())
        return fail_named(sim, SIM_E_NOT_GROUP, a);
    if (int rc = array_element(sim, a->members[0], i, e))
        return rc;
    return push_symbol(sim, e);
}

int op_arg_value(Sim &sim)
{
    MachineState &m = sim.machine;
    // The top word is rewritten in place: a symbol reads as its value, and the result keeps only
    // its integer.
    if (m.sp <= 0)
        return SIM_E_STACK_EMPTY.number;
    Word &w = m.stack[m.sp - 1];
    w.f = static_cast<float>(sim_int(word_value(w)));
    w.tag = Word::ARG;
    return 0;
}

int op_arg_ref(Sim &sim)
{
    MachineState &m = sim.machine;
    if (m.sp > 0) {
        Word &top = m.stack[m.sp - 1];
        // The top is materialized first: an ARG becomes a temporary constant, and a REF becomes a
        // holder that is then the new REF's target. So a reference to a reference ends up
        // referring to the holder.
        materialize(sim.symbols, top);
        // A value or text word cannot be referenced, so it is passed by value instead.
        if (top.tag != Word::SYMBOL)
            return op_arg_value(sim);
        if (top.sym) {
            top.tag = Word::REF;
            return 0;
        }
    }
    // An empty stack or a null symbol ends here, and pop_symbol reports it with the not-variable
    // error.
    SimSymbol *p = nullptr;
    return pop_symbol(sim, p, SIM_E_NOT_VARIABLE.number);
}

int op_make_group(Sim &sim)
{
    // The group starts as a variable with value -1 and no members. The n elements are popped from
    // the top, so the element pushed last becomes member 0. Example: elements pushed as a, b, c
    // give members c, b, a.
    int n = static_cast<int>(next_operand(sim));
    SimSymbol *g = sym_new(sim.symbols, SK_VAR, -1.0f);
    MachineState &m = sim.machine;
    for (int i = 0; i < n; i++) {
        // An element's argument word gives its constant or its referenced
        // symbol directly.
        if (m.sp > 0 && m.stack[m.sp - 1].tag == Word::REF) {
            g->members.push_back(m.stack[--m.sp].sym);
            continue;
        }
        if (m.sp > 0 && m.stack[m.sp - 1].tag == Word::ARG) {
            g->members.push_back(sym_new(sim.symbols, SK_CONST, m.stack[--m.sp].f));
            continue;
        }
        Word w;
        if (int rc = pop_word(sim, w))
            return rc;
        // A value word becomes a new constant holding its integer.
        SimSymbol *s = w.tag == Word::SYMBOL ? w.sym : nullptr;
        if (!s)
            s = sym_new(sim.symbols, SK_CONST, static_cast<float>(sim_int(w.f)));
        // A group element, reference holders included, contributes its first member. A temporary
        // holder is then freed, since the group keeps only that member.
        if (s->is_group()) {
            SimSymbol *member = s->members[0];
            if (s->temp && s->kind == SK_REFHOLD)
                sym_free(sim.symbols, s);
            s = member;
        } else if (s->temp) {
            s->temp = false;
            sim.symbols.temps_out--;
        }
        g->members.push_back(s);
    }
    return push_symbol(sim, g);
}

int op_array(Sim &sim)
{
    // An array may have at most 1 << 20 = 1048576 elements; a larger size is reported as the
    // memory error.
    static constexpr int32_t ARRAY_MAX = 1 << 20;
    SimSymbol *a = next_symbol(sim);
    float size;
    if (int rc = pop_value(sim, size))
        return rc;
    int32_t n = sim_int(size);
    // A size whose integer is 0 or negative is an error naming the array, and so is a second
    // declaration of the same array.
    if (n <= 0)
        return fail_named(sim, SIM_E_ARRAY_SIZE, a);
    if (a->array_size() > 0)
        return fail_named(sim, SIM_E_ARRAY_AGAIN, a);
    if (n > ARRAY_MAX)
        return fail_named(sim, SIM_E_MEMORY, a);
    a->elements.reserve(n);
    // Each element is a new variable with value -1, named after the array and its index: an array
    // mem of size 2 gets mem/0 and mem/1.
    for (int32_t i = 0; i < n; i++) {
        SimSymbol *e = sym_new(sim.symbols, SK_VAR, -1.0f);
        e->name = std::make_unique<std::string>(std::string(sym_name(a)) + "/" + std::to_string(i));
        a->elements.push_back(e);
    }
    // The array symbol itself becomes a variable.
    a->kind = SK_VAR;
    return 0;
}

// ---------------------------------------------------------------- assignment

// Whether writing `v` into `s` would leave it as it is: the same value, bit
// for bit, in an enabled symbol without members. Such a write need not be
// told to the kernel, which would find the signal's view unchanged.
[[gnu::always_inline]] static inline bool write_changes_nothing(const SimSymbol *s, float v)
{
    // Values are compared as bit patterns, so 0.0 and -0.0 count as different and a NaN equals
    // itself when the bits match. A disabled symbol or a group is always written, since the write
    // enables it or drops its members.
    return std::bit_cast<uint32_t>(s->value) == std::bit_cast<uint32_t>(v) && s->enabled &&
           s->members.empty();
}

// Gives variable `t` the value `v` (assignment without "@" or reference).
[[gnu::always_inline]] static inline void assign_value(SimSymbol *t, float v)
{
    // Only a variable can be left unwritten; any other kind is written, which also turns it into a
    // variable.
    if (t->kind == SK_VAR && write_changes_nothing(t, v))
        return;
    // sym_touch comes before any change, as it does for every write in this file.
    sym_touch(t);
    t->value = v;
    t->kind = SK_VAR;
    // A plain value drops the target's members, so a group or alias that is assigned a value
    // becomes a plain variable.
    t->members.clear();
    if (!t->enabled) {
        t->enabled = 1;
        t->driven = 0;
    }
}

// A signal the program sets between steps takes the kernel's set mark: a
// preload row shows it at the level the program gave it.
static inline void mark_set(const Sim &sim, SimSymbol *t)
{
    // During a step (simulating) the mark is left alone; only writes made between steps carry the
    // current set mark.
    if (!sim.kernel.simulating) [[unlikely]]
        t->set_mark = sim.kernel.set_mark;
}

// Writes `v` into the one symbol a reference argument stands for, as
// assignment with "@" does for a group of one member.
static inline void assign_through(SimSymbol *s, float v)
{
    // Unlike assign_value, the target keeps its kind, so a write through a reference into a
    // constant changes its value but leaves it a constant.
    if (write_changes_nothing(s, v))
        return;
    sym_touch(s);
    s->value = v;
    if (!s->enabled) {
        s->enabled = 1;
        s->driven = 0;
    }
    s->members.clear();
}

// Makes `t` a group of `x`'s members, or an alias of `x`.
static void assign_group(SimSymbol *t, SimSymbol *x)
{
    // The new member list is built before t is touched or changed, so x may be t itself: t := t
    // keeps t's own members. A group x gives t its members, and any other x makes t a one-member
    // alias of x.
    std::vector<SimSymbol *> members = x->is_group() ? x->members : std::vector<SimSymbol *>{x};
    sym_touch(t, true);
    t->members = std::move(members);
}

// Assigns word `x` to `t` by the four forms (r: x is a reference, a: "@").
static int assign(Sim &sim, SimSymbol *t, const Word &x, bool r, bool a)
{
    // Only a variable or a reference holder can be assigned.
    if (t->kind != SK_VAR && t->kind != SK_REFHOLD)
        return fail_named(sim, SIM_E_ASSIGN_TARGET, t);
    // The reference forms need a non-null symbol word; a reference with any other word falls back
    // to the value forms.
    bool ref = r && x.tag == Word::SYMBOL && x.sym;
    // This is the value used by the value forms: a value word's number, a symbol's value through
    // symbol_value, or 0 for anything else.
    float v = x.tag == Word::VALUE ? x.f : x.tag == Word::SYMBOL && x.sym ? symbol_value(x.sym) : 0.0f;
    // Without "@": a reference makes t a group or alias, and a value makes t a plain variable
    // carrying the set mark.
    if (!a) {
        if (ref) {
            assign_group(t, x.sym);
        } else {
            assign_value(t, v);
            mark_set(sim, t);
        }
        return 0;
    }
    // With "@" the target must already be a group. A reference regroups its first member, and a
    // value is spread bit by bit over its members, without the set mark.
    if (!t->is_group())
        return fail_named(sim, SIM_E_NOT_GROUP, t);
    if (ref)
        assign_group(t->members[0], x.sym);
    else
        spread_value(t, v, false);
    return 0;
}

// Pops the target and the value of an assignment; `keep` pushes the value again.
static int assign_from_stack(Sim &sim, bool keep)
{
    // Two operand cells follow the operation: the reference flag, then the "@" flag.
    bool r = next_operand(sim) != 0;
    bool a = next_operand(sim) != 0;
    SimSymbol *t = nullptr;
    Word x;
    // The target is on top, since it was pushed after the value.
    if (int rc = pop_symbol(sim, t, SIM_E_ASSIGN_TARGET.number))
        return rc;
    if (int rc = pop_word(sim, x))
        return rc;
    if (int rc = assign(sim, t, x, r, a))
        return rc;
    // The value word pushed back was materialized by pop, so an argument word comes back as its
    // temporary symbol.
    return keep ? push_word(sim, x) : 0;
}

int op_assign(Sim &sim)
{
    MachineState &m = sim.machine;
    // The plain form [op_assign 0 0] of a value to a variable.
    const CodeCell *c = m.code.data() + m.ip;
    // With both flag cells 0, a variable target and a value word under it, the value is assigned
    // directly, both words are dropped and the two flag cells are skipped. Every other case goes
    // through assign_from_stack.
    if (c[0].w == 0 && c[1].w == 0 && m.sp >= 2) {
        const Word &tw = m.stack[m.sp - 1], &xw = m.stack[m.sp - 2];
        if (tw.tag == Word::SYMBOL && tw.sym && tw.sym->kind == SK_VAR && xw.tag == Word::VALUE) {
            assign_value(tw.sym, xw.f);
            mark_set(sim, tw.sym);
            m.sp -= 2;
            m.ip += 2;
            return 0;
        }
    }
    return assign_from_stack(sim, false);
}

// The plain assignment of a value to a variable whose cells are
// [op_assign_var s op_assign 0 0]: done at once, else the cells run as
// [op_push_ref s op_assign 0 0] would.
int op_assign_var(Sim &sim)
{
    MachineState &m = sim.machine;
    if (m.sp >= 1 && m.stack[m.sp - 1].tag == Word::VALUE) [[likely]] {
        // ip is already past this cell. Stepping back one lets assigned_at_once find op_assign_var
        // at ip, with s after it.
        m.ip--; // assigned_at_once looks at this operation's own cell
        if (assigned_at_once(sim, m.stack[m.sp - 1].f)) [[likely]] {
            m.sp--;
            return 0;
        }
        // If that fails, ip is restored. op_push_ref then reads s as its operand, pushes it, and
        // leaves op_assign 0 0 to run.
        m.ip++;
    }
    return op_push_ref(sim);
}

int op_assign_keep(Sim &sim)
{
    return assign_from_stack(sim, true);
}

int op_assign_param(Sim &sim)
{
    MachineState &m = sim.machine;
    // Three operand cells follow: the reference flag, the "@" flag and the 1-based argument
    // number.
    bool r = operand(m) != 0;
    bool a = operand(m) != 0;
    int n = static_cast<int>(operand(m));
    Word x;
    SimSymbol *t = nullptr;
    if (int rc = pop_word(sim, x))
        return rc;
    // "@" through a reference argument writes the referenced symbol, the
    // holder's one member.
    Word *w = a ? argument_word(m, n) : nullptr;
    // For "@" through a REF argument, a reference value regroups the referenced symbol and any
    // other value is written into it by assign_through. The REF argument stays as it is, and no
    // holder is made.
    if (w && w->tag == Word::REF) {
        if (r && x.tag == Word::SYMBOL && x.sym)
            assign_group(w->sym, x.sym);
        else
            assign_through(w->sym, word_value(x));
        return 0;
    }
    // Otherwise the argument is materialized into its symbol and assigned like any other target.
    if (int rc = argument_symbol(sim, n, t))
        return rc;
    return assign(sim, t, x, r, a);
}

int op_assign_param_index(Sim &sim)
{
    bool r = next_operand(sim) != 0;
    bool a = next_operand(sim) != 0;
    int n = static_cast<int>(next_operand(sim));
    float i;
    Word x;
    SimSymbol *t = nullptr, *e = nullptr;
    // The index is on top of the stack and the value is below it, so they are popped in that
    // order.
    if (int rc = pop_value(sim, i))
        return rc;
    if (int rc = pop_word(sim, x))
        return rc;
    if (int rc = argument_symbol(sim, n, t))
        return rc;
    // With "@" the argument must be a group, and its first member is the array.
    if (a) {
        if (!t->is_group())
            return fail_named(sim, SIM_E_NOT_GROUP, t);
        t = t->members[0];
    }
    if (int rc = array_element(sim, t, i, e))
        return rc;
    // The element itself is always assigned without "@", whatever the flag said.
    return assign(sim, e, x, r, false);
}

// ---------------------------------------------------------------- calls

// Runs the body of `p` with the `n` arguments on top of the stack.
static int call_body(Sim &sim, SimSymbol *p, int n, int ret)
{
    MachineState &m = sim.machine;
    // FRAME_MAX limits the call depth. A procedure symbol with a negative code position has no
    // body to run.
    if (m.fp >= FRAME_MAX)
        return fail_named(sim, SIM_E_CALL_DEPTH, p);
    if (p->code < 0)
        return fail_named(sim, SIM_E_NOT_PROC, p);
    // The frame records the procedure, the return position, the index of the last argument (sp -
    // 1) and the argument count; argument_word uses the last two to find argument n.
    m.frames[m.fp++] = CallFrame{p, ret, m.sp - 1, static_cast<int16_t>(n)};
    int rc = run_thread(sim, p->code);
    // returning is cleared once the body's thread ends, so the caller's run loop, which stops on
    // returning, carries on after the call.
    m.returning = false;
    return rc;
}

int op_call(Sim &sim)
{
    // Two operand cells hold the procedure symbol and the argument count; the return position is
    // the cell after them.
    SimSymbol *p = next_symbol(sim);
    int n = static_cast<int>(next_operand(sim));
    if (p->kind != SK_PROC && p->kind != SK_FUNC)
        return fail_named(sim, SIM_E_NOT_PROC, p);
    return call_body(sim, p, n, sim.machine.ip);
}

int op_call_fused(Sim &sim)
{
    MachineState &m = sim.machine;
    // ip is already past the fused cell, so its record sits at ip - 1.
    const CallRecord *r = m.fused_calls[m.ip - 1];
    const int n = static_cast<int>(r->args.size());
    SimSymbol *p = r->proc;
    // If the arguments would not fit, or the symbol is no longer a procedure or function, the
    // original first operation runs from here and the unfused cells follow as written.
    if (m.sp + n > STACK_WORDS || (p->kind != SK_PROC && p->kind != SK_FUNC)) [[unlikely]]
        return r->first(sim);
    Word *w = m.stack.data() + m.sp;
    // The record's prepared words are copied above sp. REF words are complete already, and the ARG
    // words listed in loads get their numbers below.
    std::copy_n(r->words.data(), n, w);
    for (int i : r->loads) {
        const CallRecord::Argument &a = r->args[i];
        SimSymbol *s = a.sym;
        if (a.kind == CallRecord::CONSTANT) {
            // A constant argument takes the integer of its current value.
            w[i].f = static_cast<float>(sim_int(s->value));
            continue;
        }
        // A value argument whose symbol is no longer a variable falls back too. sp has not moved
        // yet, so the words copied above it do not count as pushed.
        if (s->kind != SK_VAR) [[unlikely]]
            return r->first(sim);
        w[i].f = static_cast<float>(sim_int(load_value(s)));
    }
    // Only now do the arguments count as pushed. ip and the return position both skip to the
    // record's end, past the op_call cells.
    m.sp += n;
    m.ip = r->end;
    return call_body(sim, p, n, r->end);
}

int op_call_ref(Sim &sim)
{
    MachineState &m = sim.machine;
    int n = static_cast<int>(next_operand(sim));
    // The procedure word lies below the n arguments. Example: with n = 2 and sp = 10, the
    // procedure is at 7 and the arguments at 8 and 9; after the move the arguments sit at 7 and 8
    // and sp is 9.
    int at = m.sp - 1 - n;
    if (at < 0)
        return SIM_E_STACK_EMPTY.number;
    Word pw = m.stack[at];
    SimSymbol *p = pw.tag == Word::SYMBOL ? pw.sym : nullptr;
    // A group, such as a reference holder, stands for its first member.
    if (p && p->is_group())
        p = p->members[0];
    if (!p || (p->kind != SK_PROC && p->kind != SK_FUNC))
        return fail_named(sim, SIM_E_NOT_PROC, p);
    // The procedure word goes; the arguments move down into its place.
    for (int i = at; i < m.sp - 1; i++)
        m.stack[i] = m.stack[i + 1];
    m.sp--;
    return call_body(sim, p, n, m.ip);
}

void free_temporaries(SymbolTable &symbols, Word *words, int from, int to)
{
    // Only words in from .. to - 1 that are SYMBOL words holding temporary symbols are freed; ARG
    // and REF words are left alone.
    for (int i = from; i < to; i++)
        if (words[i].tag == Word::SYMBOL && words[i].sym && words[i].sym->temp)
            sym_free(symbols, words[i].sym);
}

int op_return(Sim &sim)
{
    MachineState &m = sim.machine;
    // A return needs a running call, and a function must return through op_return_value instead.
    if (m.fp <= 0)
        return fail_text(sim, SIM_E_RETURN_OUTSIDE, "Unknown");
    if (m.frames[m.fp - 1].proc->kind == SK_FUNC)
        return fail_named(sim, SIM_E_FUNC_NO_VALUE, m.frames[m.fp - 1].proc);
    leave_frame(m, sim.symbols);
    return 0;
}

int op_return_value(Sim &sim)
{
    MachineState &m = sim.machine;
    if (m.fp <= 0)
        return fail_text(sim, SIM_E_RETURN_OUTSIDE, "Unknown");
    // A return with a value is only allowed from a function.
    if (m.frames[m.fp - 1].proc->kind != SK_FUNC)
        return fail_named(sim, SIM_E_PROC_VALUE, m.frames[m.fp - 1].proc);
    // The value is popped before the frame is left and pushed afterwards, so it ends up on top of
    // what leaving the frame leaves for the caller.
    float v;
    if (int rc = pop_value(sim, v))
        return rc;
    leave_frame(m, sim.symbols);
    return push_value(sim, v);
}

int call_procedure(Sim &sim, SimSymbol *proc, int n, bool &quit)
{
    MachineState &m = sim.machine;
    // The current ip and the stack position below the n arguments are kept for end_outside_call,
    // which receives them together with the call's result and the quit flag.
    int ip = m.ip;
    int base = m.sp - n;
    return end_outside_call(m, ip, base, call_body(sim, proc, n, ip), quit);
}

// ---------------------------------------------------------------- control

static bool eval_condition(MachineState &m, int cond, float &v);

int op_while(Sim &sim)
{
    MachineState &m = sim.machine;
    // Two operand cells hold the body's start and the position after the loop; the condition's
    // cells follow the operands, at ip.
    int body = static_cast<int>(next_operand(sim));
    int next = static_cast<int>(next_operand(sim));
    int cond = m.ip;
    for (;;) {
        float v;
        // A condition that is one fused expression is computed without running its cells.
        // Otherwise its thread runs and leaves the value on the stack.
        if (!eval_condition(m, cond, v)) {
            if (int rc = run_thread(sim, cond))
                return rc;
            if (m.quit || m.returning)
                return 0;
            if (int rc = pop_value(sim, v))
                return rc;
        }
        // Only an exact 0 ends the loop; any other value, negatives and NaN included, runs the
        // body again.
        if (v == 0.0f)
            break;
        // quit or a return inside the condition or the body leaves op_while at once, with ip where
        // that run stopped.
        if (int rc = run_thread(sim, body))
            return rc;
        if (m.quit || m.returning)
            return 0;
    }
    // After the loop, the run carries on at next.
    m.ip = next;
    return 0;
}

// Goes on at an "if"'s branch (none: at once at `next`). The run loop takes
// the branch and, at its end, goes on at `next`; a branch deeper than the
// resume stack runs as a thread of its own.
static int take_branch(Sim &sim, int branch, int next)
{
    MachineState &m = sim.machine;
    // A branch position of 0 stands for a missing branch.
    if (!branch) {
        m.ip = next;
        return 0;
    }
    // Normally next goes onto the resume stack and the branch's cells run in the same run loop,
    // whose null cell then pops next.
    if (m.resumes < RESUME_MAX) [[likely]] {
        m.resume[m.resumes++] = next;
        m.ip = branch;
        return 0;
    }
    // With the resume stack full, the branch runs in a nested run, and next is taken only if that
    // run did not stop for quit or a return.
    if (int rc = run_thread(sim, branch))
        return rc;
    if (!m.quit && !m.returning)
        m.ip = next;
    return 0;
}

int op_if(Sim &sim)
{
    MachineState &m = sim.machine;
    int then_pos, else_pos, next;
    // The fast path applies when all three operand cells (then, else, next) lie inside the area.
    // Near its end, next_operand gives 0 for each cell past it.
    if (static_cast<unsigned>(m.ip) + 3 <= static_cast<unsigned>(CODE_CELLS)) [[likely]] {
        const CodeCell *c = m.code.data() + m.ip;
        then_pos = static_cast<int>(c[0].w);
        else_pos = static_cast<int>(c[1].w);
        next = static_cast<int>(c[2].w);
        m.ip += 3;
    } else {
        then_pos = static_cast<int>(next_operand(sim));
        else_pos = static_cast<int>(next_operand(sim));
        next = static_cast<int>(next_operand(sim));
    }
    float v;
    // The condition starts right after the operands, as it does in op_while.
    if (!eval_condition(m, m.ip, v)) {
        if (int rc = run_thread(sim, m.ip))
            return rc;
        if (m.quit || m.returning)
            return 0;
        if (int rc = pop_value(sim, v))
            return rc;
    }
    // Any nonzero value, negative included, takes the then branch.
    return take_branch(sim, v != 0.0f ? then_pos : else_pos, next);
}

int op_quit(Sim &sim)
{
    // This only sets the flag; each enclosing run loop stops after its current operation.
    sim.machine.quit = true;
    return 0;
}

// Pops `n` signals and applies `fn` to each (to every member of a group).
template <typename F> static int each_signal(Sim &sim, int n, F fn)
{
    // Each signal is popped, and pop_symbol reports it if it is not a symbol. A group is handled
    // member by member over a copy of its member list, so changes fn makes to that list do not
    // disturb the walk.
    for (int i = 0; i < n; i++) {
        SimSymbol *s = nullptr;
        if (int rc = pop_symbol(sim, s, SIM_E_NOT_VARIABLE.number))
            return rc;
        if (s->is_group())
            for (SimSymbol *m : std::vector<SimSymbol *>(s->members))
                fn(m);
        else
            fn(s);
    }
    return 0;
}

void enable_signal(SimSymbol *s, bool enable)
{
    // The signal is touched before its flags change. Enabling clears driven; disabling keeps the
    // value and the driven flag.
    sym_touch(s);
    if (enable) {
        s->enabled = 1;
        s->driven = 0;
    } else {
        s->enabled = 0;
    }
}

int op_enable(Sim &sim)
{
    // The first operand cell picks enable (SK_ENABLE) or disable, and the second gives the number
    // of signals on the stack.
    int kind = static_cast<int>(next_operand(sim));
    int n = static_cast<int>(next_operand(sim));
    return each_signal(sim, n, [kind](SimSymbol *s) { enable_signal(s, kind == SK_ENABLE); });
}

int op_drive(Sim &sim)
{
    int n = static_cast<int>(next_operand(sim));
    // Only the driven flag is set; nothing is touched or enabled.
    return each_signal(sim, n, [](SimSymbol *s) { s->driven = 1; });
}

int op_initialize(Sim &sim)
{
    MachineState &m = sim.machine;
    // Every variable is touched, reset to sym_initial_value of its name, enabled and marked
    // undriven.
    sim.symbols.names.walk([](SimSymbol *s) {
        if (s->kind == SK_VAR) {
            sym_touch(s);
            s->value = sym_initial_value(*s->name);
            s->enabled = 1;
            s->driven = 0;
        }
        return 0;
    });
    // Every symbol in alpha loses its members and takes the value v.
    auto set_alpha = [&](float v) {
        for (SimSymbol *a : sim.symbols.alpha) {
            sym_touch(a);
            a->members.clear();
            a->value = v;
        }
    };
    // alpha reads 1 while every process body runs once, and 0 afterwards.
    set_alpha(1.0f);
    // Running the processes moves ip, so it is put back and the thread that ran initialize carries
    // on after it.
    int ip = m.ip;
    int rc = run_all_processes(sim);
    m.ip = ip;
    set_alpha(0.0f);
    return rc;
}

// ---------------------------------------------------------------- built-ins

float sim_power(float l, float r)
{
    // A non-positive or NaN exponent gives 1.
    if (!(r > 0.0f))
        return 1.0f;
    // A fractional exponent counts as the next integer up, so 2.5 gives three factors.
    double count = std::ceil(static_cast<double>(r));
    // Bases 1 and -1 are answered without the loop, -1 by the parity of the exponent, so (-1) ** 3
    // is -1.
    if (l == 1.0f)
        return 1.0f;
    if (l == -1.0f)
        return std::fmod(count, 2.0) == 0.0 ? 1.0f : -1.0f;
    float v = 1.0f;
    // One factor is multiplied in per step. Once the product reaches 0, infinity or NaN its size
    // can no longer change, so the loop stops early.
    for (double k = 1; k <= count; k++) {
        v *= l;
        if (v == 0.0f || std::isinf(v) || std::isnan(v)) {
            // Further factors no longer change the magnitude; only the sign.
            if (l < 0.0f && std::fmod(count - k, 2.0) != 0.0)
                v = -v;
            break;
        }
    }
    return v;
}

float sim_log(float x)
{
    // A non-positive or NaN argument gives 1.
    if (!(x > 0.0f))
        return 1.0f;
    // This is the series 2 * (y + y^3/3 + y^5/5 + ...) with y = (x - 1) / (x + 1), taken to 301
    // terms (k = 1, 3, ..., 601). For example, x = 1 gives y = 0 and therefore 0.
    float y = (x - 1.0f) / (x + 1.0f);
    float sum = 0.0f;
    float power = y; // y ** k, built by the same repeated product as "**"
    for (int k = 1; k <= 601; k += 2) {
        sum += power / static_cast<float>(k);
        power = power * y * y;
    }
    return 2.0f * sum;
}

static float sim_sqrt(float x)
{
    // 0 is returned at once, because a start value of 0 would divide by zero in the step below.
    if (x == 0.0f)
        return 0.0f;
    float b = x;
    // Ten Newton steps are taken, starting from b = x. For x = 4, b goes 4, 2.5, 2.05, 2.0006 and
    // so on toward 2.
    for (int i = 0; i < 10; i++)
        b = b - (b * b - x) / (b * 2.0f);
    return b;
}

static const char *is_name(BuiltinId id)
{
    // The name used in the report when a signal test is not given a signal reference.
    switch (id) {
    case BI_ISUNKNOWN:
        return "is_sig_unknown( )";
    case BI_ISDRIVEN:
        return "is_sig_driven( )";
    case BI_ISENABLED:
        return "is_sig_enabled( )";
    case BI_ISDISABLED:
        return "is_sig_disabled( )";
    case BI_ISRISING:
        return "is_sig_rising( )";
    case BI_ISFALLING:
        return "is_sig_falling( )";
    default:
        return "";
    }
}

// An "is" built-in on signal `s`.
// An "is" built-in on signal `s`; false (nothing reported) when an edge
// test meets a signal without a signal state.
bool signal_test(BuiltinId id, SimSymbol *s, float &out)
{
    out = 0.0f;
    // Edge tests go to edge_probe. A non-null result means the signal has no signal state; that
    // gives false and leaves out at 0 for the caller to report.
    if (id == BI_ISRISING || id == BI_ISFALLING) {
        bool edge = false;
        if (edge_probe(s, id == BI_ISRISING, edge))
            return false;
        out = edge ? 1.0f : 0.0f;
        return true;
    }
    // The members a signal test looks at: a group's members or the signal
    // itself (a reference holder stands for the symbol it refers to).
    if (s->kind == SK_REFHOLD && s->is_group())
        s = s->members[0];
    // The symbols looked at are a group's members, or the one symbol itself through a pointer to
    // s.
    SimSymbol *const *ms = s->is_group() ? s->members.data() : &s;
    size_t n = s->is_group() ? s->members.size() : 1;
    bool any = false, every = true;
    for (size_t i = 0; i < n; i++) {
        const SimSymbol *m = ms[i];
        // "unknown" means a negative value or disabled. "driven" and "enabled" read their flags.
        // The last case, "disabled", is !enabled.
        bool hit = id == BI_ISUNKNOWN   ? (m->value < 0.0f || !m->enabled)
                   : id == BI_ISDRIVEN  ? m->driven != 0
                   : id == BI_ISENABLED ? m->enabled != 0
                                        : !m->enabled;
        any = any || hit;
        every = every && hit;
    }
    // Every test except "disabled" holds when any member hits; "disabled" needs every member
    // disabled. Example: a group of one enabled and one disabled member counts as enabled and
    // unknown, but not as disabled.
    out = (id == BI_ISDISABLED ? every : any) ? 1.0f : 0.0f;
    return true;
}

static int signal_builtin(Sim &sim, BuiltinId id, SimSymbol *s, float &out)
{
    // signal_test fails only for an edge test on a signal without a signal state. edge_test then
    // reports that case, and its error is returned.
    if (signal_test(id, s, out))
        return 0;
    bool edge = false;
    return edge_test(sim, s, id == BI_ISRISING, edge);
}

int op_builtin(Sim &sim)
{
    // Two operand cells hold the built-in's symbol and the reference-form flag.
    SimSymbol *f = next_symbol(sim);
    bool ref_form = next_operand(sim) != 0;
    BuiltinId id = f->builtin;
    // The signal tests are the ids from BI_ISUNKNOWN to BI_ISDRIVEN.
    bool signal_test = id >= BI_ISUNKNOWN && id <= BI_ISDRIVEN;
    Word arg;
    if (int rc = pop_word(sim, arg))
        return rc;
    float out = -1.0f;
    if (signal_test) {
        // A signal test needs a reference to a symbol. Any other argument is reported, and the
        // error number is pushed as the result so the program goes on with it.
        if (!ref_form || arg.tag != Word::SYMBOL || !arg.sym) {
            sim_report(sim, SIM_E_IS_VALUE, is_name(id));
            return push_value(sim, static_cast<float>(SIM_E_IS_VALUE.number));
        }
        if (int rc = signal_builtin(sim, id, arg.sym, out))
            return rc;
        return push_value(sim, out);
    }
    // A numeric built-in in reference form, or an id not handled below, pushes -1.
    if (!ref_form) {
        // The argument's number is a value word's number, or a symbol's value through
        // symbol_value.
        float x = arg.tag == Word::VALUE ? arg.f : arg.sym ? symbol_value(arg.sym) : 0.0f;
        switch (id) {
        case BI_SQRT:
            out = sim_sqrt(x);
            break;
        case BI_ABS:
            out = x < 0.0f ? -x : x;
            break;
        case BI_LOG:
            out = sim_log(x);
            break;
        case BI_LOG2:
            // log2 and log10 divide the series logarithm by fixed approximations of ln 2 and ln 10
            // and then add 1. A non-positive x gives just that 1.
            out = (x > 0.0f ? sim_log(x) / 0.69315f : 0.0f) + 1.0f;
            break;
        case BI_LOG10:
            out = (x > 0.0f ? sim_log(x) / 2.30259f : 0.0f) + 1.0f;
            break;
        default:
            break;
        }
    }
    return push_value(sim, out);
}

// ---------------------------------------------------------------- operators

// Pops r and l and pushes the result in l's place.
template <int Token> int op_binary(Sim &sim)
{
    MachineState &m = sim.machine;
    // With fewer than two words, the whole stack is dropped before the error is returned.
    if (m.sp < 2) {
        m.sp = 0;
        return SIM_E_STACK_EMPTY.number;
    }
    Word &lw = m.stack[m.sp - 2];
    float out = 0.0f;
    // Both operands are read by value, so a symbol operand reads as its loaded value.
    int rc = binary(Token, word_value(lw), word_value(m.stack[m.sp - 1]), out);
    // If binary returns an error, both operands are dropped.
    if (rc) [[unlikely]] {
        m.sp -= 2;
        return rc;
    }
    // The result replaces the left operand in place, one word down from the top.
    m.sp--;
    lw.tag = Word::VALUE;
    lw.f = out;
    // A run of the same operator (the tail of a long sum or product) goes on
    // here without a return to the run loop.
    while (next_is(m, op_binary<Token>) && m.sp >= 2) {
        m.ip++;
        Word &l2 = m.stack[m.sp - 2];
        if (int rc2 = binary(Token, word_value(l2), m.stack[m.sp - 1].f, out)) [[unlikely]] {
            m.sp -= 2;
            return rc2;
        }
        m.sp--;
        l2.tag = Word::VALUE;
        l2.f = out;
    }
    return 0;
}

// Explicit instantiations make these operations real functions, whose addresses can be stored in
// code cells and in binary_ops.
template int op_binary<'+'>(Sim &);
template int op_binary<'-'>(Sim &);
template int op_binary<'*'>(Sim &);
template int op_binary<'/'>(Sim &);
template int op_binary<'%'>(Sim &);
template int op_binary<TK_POW>(Sim &);
template int op_binary<'&'>(Sim &);
template int op_binary<'|'>(Sim &);
template int op_binary<'^'>(Sim &);
template int op_binary<TK_XOR_LOGIC>(Sim &);
template int op_binary<TK_ANDAND>(Sim &);
template int op_binary<TK_OROR>(Sim &);
template int op_binary<TK_SHL>(Sim &);
template int op_binary<TK_SHR>(Sim &);
template int op_binary<'<'>(Sim &);
template int op_binary<'>'>(Sim &);
template int op_binary<TK_LE>(Sim &);
template int op_binary<TK_GE>(Sim &);
template int op_binary<TK_EQ>(Sim &);
template int op_binary<TK_NE>(Sim &);

int op_negate(Sim &sim)
{
    float v;
    if (int rc = pop_value(sim, v))
        return rc;
    return push_value(sim, -v);
}

int op_not(Sim &sim)
{
    MachineState &m = sim.machine;
    if (m.sp <= 0)
        return SIM_E_STACK_EMPTY.number;
    // As in op_load, the top word is rewritten in place rather than popped and pushed again.
    Word &w = m.stack[m.sp - 1];
    w.f = logical_not(word_value(w));
    w.tag = Word::VALUE;
    return 0;
}

int op_complement(Sim &sim)
{
    float v;
    if (int rc = pop_value(sim, v))
        return rc;
    // The bitwise complement of the integer: 5 gives -6.
    return push_value(sim, static_cast<float>(~sim_int(v)));
}

// ---------------------------------------------------------------- fused expressions

namespace {

// The two-operand operations with their step kinds.
struct BinaryOp {
    OpFn fn;
    ExprStep::Kind kind;
};

// binary_kind searches this table linearly to turn the operation address in a code cell into the
// step kind of a fused expression.
const BinaryOp binary_ops[] = {
    {op_binary<'+'>, ExprStep::ADD},       {op_binary<'-'>, ExprStep::SUB},
    {op_binary<'*'>, ExprStep::MUL},       {op_binary<'/'>, ExprStep::DIV},
    {op_binary<'%'>, ExprStep::MOD},       {op_binary<TK_POW>, ExprStep::POW},
    {op_binary<'&'>, ExprStep::BIT_AND},   {op_binary<'|'>, ExprStep::BIT_OR},
    {op_binary<'^'>, ExprStep::BIT_XOR},   {op_binary<TK_XOR_LOGIC>, ExprStep::XOR_LOGIC},
    {op_binary<TK_ANDAND>, ExprStep::AND}, {op_binary<TK_OROR>, ExprStep::OR},
    {op_binary<TK_SHL>, ExprStep::SHL},    {op_binary<TK_SHR>, ExprStep::SHR},
    {op_binary<'<'>, ExprStep::LT},        {op_binary<'>'>, ExprStep::GT},
    {op_binary<TK_LE>, ExprStep::LE},      {op_binary<TK_GE>, ExprStep::GE},
    {op_binary<TK_EQ>, ExprStep::EQ},      {op_binary<TK_NE>, ExprStep::NE},
};

// The step kind of a two-operand operation; false for any other operation.
bool binary_kind(OpFn f, ExprStep::Kind &kind)
{
    for (const BinaryOp &b : binary_ops)
        if (b.fn == f) {
            kind = b.kind;
            return true;
        }
    return false;
}

// Deeper expressions stay as they are.
constexpr int EXPR_DEPTH_MAX = 64;

// The three-valued "&&" of x[0] && (x[1] && (... && x[n - 1])): 0 when an
// operand's integer is 0, else the first operand whose integer is negative,
// else the first operand.
float and_chain(const float *x, int n)
{
    // Examples: 3, -1, 2 gives -1; 3, 0, -1 gives 0; 3, 2 gives 3.
    const float *negative = nullptr;
    for (int i = 0; i < n; i++) {
        int32_t v = sim_int(x[i]);
        if (v == 0)
            return 0.0f;
        if (v < 0 && !negative)
            negative = &x[i];
    }
    return negative ? *negative : x[0];
}

// The three-valued "||" of x[0] || (x[1] || (... || x[n - 1])): the first
// operand whose integer is positive, else the first negative one, else the
// last operand.
float or_chain(const float *x, int n)
{
    // Examples: 0, -1, 2 gives 2; 0, -1, -2 gives -1; 0, 0 gives the last 0.
    const float *negative = nullptr;
    for (int i = 0; i < n; i++) {
        int32_t v = sim_int(x[i]);
        if (v > 0)
            return x[i];
        if (v < 0 && !negative)
            negative = &x[i];
    }
    return negative ? *negative : x[n - 1];
}

// The value of a load step (LOAD or LOAD_NOT) whose symbol is a variable.
inline float literal_value(const ExprStep &l)
{
    float v = load_value(l.sym);
    return l.kind == ExprStep::LOAD_NOT ? logical_not(v) : v;
}

// The "&&" chain of n loads (LOAD or LOAD_NOT) of variables without a
// stack: the rule of and_chain over the loaded values, looked at until the
// first 0.
float product(const ExprStep *lit, int n)
{
    // The loads happen one at a time and stop at the first 0, so later variables are not read.
    float first = literal_value(lit[0]);
    int32_t f = sim_int(first);
    if (f == 0)
        return 0.0f;
    float negative = first;
    bool found = f < 0;
    for (int i = 1; i < n; i++) {
        float v = literal_value(lit[i]);
        int32_t iv = sim_int(v);
        if (iv == 0)
            return 0.0f;
        if (iv < 0 && !found) {
            negative = v;
            found = true;
        }
    }
    return found ? negative : first;
}

// The "||" chain of n terms (PRODUCT, LOAD or LOAD_NOT steps) over
// variables: the rule of or_chain over their values, looked at until the
// first positive one.
float sum(const ExprRecord &r, const ExprStep *term, int n)
{
    // If no term is positive or negative, the value of the last term is returned, as or_chain
    // does.
    float negative = 0.0f;
    bool found = false;
    float v = 0.0f;
    for (int i = 0; i < n; i++) {
        const ExprStep &t = term[i];
        v = t.kind == ExprStep::PRODUCT ? product(&r.literals[t.first], t.n) : literal_value(t);
        int32_t iv = sim_int(v);
        if (iv > 0)
            return v;
        if (iv < 0 && !found) {
            negative = v;
            found = true;
        }
    }
    return found ? negative : v;
}

// Every `chain` step (AND or OR) whose operands are all steps of the kinds
// `operands` names becomes one `fused` step (PRODUCT or SUM) over them, which
// move to `into`.
void fuse_chains(ExprRecord &r, ExprStep::Kind chain, ExprStep::Kind fused,
                 std::initializer_list<ExprStep::Kind> operands, std::vector<ExprStep> &into)
{
    // Steps are in postfix order, and a chain step with n joins n + 1 operands: the last n + 1
    // steps built so far. Each operand kind allowed here is a single step, so those steps are
    // exactly the chain's operands.
    std::vector<ExprStep> steps;
    for (const ExprStep &s : r.steps) {
        size_t k = static_cast<size_t>(s.n) + 1;
        bool fits = s.kind == chain && steps.size() >= k;
        for (size_t i = 0; fits && i < k; i++)
            fits = std::find(operands.begin(), operands.end(), steps[steps.size() - k + i].kind) !=
                   operands.end();
        if (!fits) {
            steps.push_back(s);
            continue;
        }
        // Example: LOAD a, LOAD b, LOAD c, AND n=2 become one PRODUCT step with n = 3, whose first
        // points at a, b and c, now moved into `into`.
        ExprStep p;
        p.kind = fused;
        p.n = static_cast<int16_t>(k);
        p.first = static_cast<uint32_t>(into.size());
        into.insert(into.end(), steps.end() - static_cast<long>(k), steps.end());
        steps.resize(steps.size() - k);
        steps.push_back(p);
    }
    r.steps = std::move(steps);
}

// Loads under "&&" become PRODUCT steps, then products and loads under "||"
// SUM steps.
void make_products_and_sums(ExprRecord &r)
{
    // Products are made first, so the "||" pass can take them as terms.
    fuse_chains(r, ExprStep::AND, ExprStep::PRODUCT, {ExprStep::LOAD, ExprStep::LOAD_NOT}, r.literals);
    fuse_chains(r, ExprStep::OR, ExprStep::SUM, {ExprStep::PRODUCT, ExprStep::LOAD, ExprStep::LOAD_NOT},
                r.terms);
}

// Gives a record that is one sum or product of loads its boolean form.
void make_boolean_form(ExprRecord &r)
{
    // Only a record that has been reduced to one SUM or one PRODUCT step gets a boolean form.
    if (r.steps.size() != 1 || (r.steps[0].kind != ExprStep::SUM && r.steps[0].kind != ExprStep::PRODUCT))
        return;
    // Each distinct variable gets a bit, in order of first use. A 65th variable gives -1, and the
    // record then keeps no boolean form.
    auto bit_of = [&r](const SimSymbol *v) -> int {
        auto at = std::find(r.bool_vars.begin(), r.bool_vars.end(), v);
        if (at != r.bool_vars.end())
            return static_cast<int>(at - r.bool_vars.begin());
        if (r.bool_vars.size() == 64)
            return -1;
        r.bool_vars.push_back(v);
        return static_cast<int>(r.bool_vars.size()) - 1;
    };
    // A product of the loads lit[0 .. n - 1]; one that needs a variable both
    // high and low never holds and is left out.
    auto add_term = [&](const ExprStep *lit, int n) {
        // A term is two masks: care holds the bit of each variable it reads, and want has that bit
        // set for a plain load and clear for a negated one.
        BoolTerm t;
        for (int i = 0; i < n; i++) {
            int b = bit_of(lit[i].sym);
            if (b < 0)
                return false;
            uint64_t bit = uint64_t{1} << b;
            uint64_t want = lit[i].kind == ExprStep::LOAD ? bit : 0;
            // A variable met both plain and negated gives a term that can never hold, such as a &&
            // !a. true is returned without adding it.
            if ((t.care & bit) && (t.want & bit) != want)
                return true;
            t.care |= bit;
            t.want |= want;
        }
        r.bool_terms.push_back(t);
        return true;
    };
    const ExprStep &top = r.steps[0];
    bool made = true;
    if (top.kind == ExprStep::PRODUCT) {
        made = add_term(&r.literals[top.first], top.n);
    } else {
        for (int i = 0; made && i < top.n; i++) {
            const ExprStep &t = r.terms[top.first + i];
            // A load on its own is a term of one.
            made = t.kind == ExprStep::PRODUCT ? add_term(&r.literals[t.first], t.n) : add_term(&t, 1);
        }
    }
    r.boolean = made;
    // Without a full form, the variables and terms gathered so far are dropped.
    if (!made) {
        r.bool_vars.clear();
        r.bool_terms.clear();
        return;
    }
    // With at most 6 variables the whole truth table fits in 64 bits: bit j is set when some term
    // holds for the assignment whose bit i is variable i. Example: variables a, b and the term a
    // && !b (care 0b11, want 0b01) set only bit 1, the case a = 1, b = 0.
    if (r.bool_vars.size() <= 6) {
        for (uint64_t j = 0; j < (uint64_t{1} << r.bool_vars.size()); j++)
            for (const BoolTerm &t : r.bool_terms)
                if ((j & t.care) == t.want) {
                    r.table |= uint64_t{1} << j;
                    break;
                }
        r.tabled = true;
    }
}

// The record's shape (ExprRecord::Shape) from its steps.
void set_shape(ExprRecord &r)
{
    // The shape names a few step patterns: the boolean form, a single test, an operand followed by
    // a constant-right operator, and two operands under one operator, optionally followed by one
    // more constant-right operator. A record matching none of these keeps the shape it was made
    // with.
    const std::vector<ExprStep> &st = r.steps;
    auto operand = [](const ExprStep &s) {
        return s.kind == ExprStep::LOAD || s.kind == ExprStep::PARAM || s.kind == ExprStep::PARAM_LOAD;
    };
    auto two_operand = [](const ExprStep &s) {
        // Two-operand steps are the kinds from ADD on, except the chains AND and OR.
        return s.kind >= ExprStep::ADD && s.kind != ExprStep::AND && s.kind != ExprStep::OR;
    };
    if (r.boolean)
        r.shape = ExprRecord::BOOLEAN;
    else if (st.size() == 1 && st[0].kind == ExprStep::TEST)
        r.shape = ExprRecord::TEST;
    else if (st.size() == 1 && st[0].kind == ExprStep::TEST_PARAM)
        r.shape = ExprRecord::TEST_PARAM;
    else if (st.size() == 2 && operand(st[0]) && st[1].right_const)
        r.shape = ExprRecord::OPERAND_CONST;
    else if ((st.size() == 3 || (st.size() == 4 && st[3].right_const && two_operand(st[3]))) &&
             operand(st[0]) && operand(st[1]) && two_operand(st[2]) && !st[2].right_const)
        r.shape = ExprRecord::OPERAND_PAIR;
}

} // namespace

[[gnu::noinline]] bool eval_general(MachineState &m, const ExprRecord &r, float &out, const ArgView *given)
{
    // Any false result leaves the expression to its unfused cells. A record whose loads are not
    // all variables is not computed here, and a record with a boolean form is tried through
    // eval_boolean first.
    if (!loads_are_variables(m, r))
        return false;
    if (r.boolean && eval_boolean(r, out))
        return true;
    // Arguments are looked up only when the record reads them, through the given view or else the
    // current call's frame.
    ArgView args = !r.reads_arguments ? ArgView() : given ? *given : ArgView(m);
    // The stack holds at most r.depth values, which fuse_expression keeps within EXPR_DEPTH_MAX.
    float st[EXPR_DEPTH_MAX];
    int sp = 0;
    for (const ExprStep &s : r.steps) {
        switch (s.kind) {
        case ExprStep::LOAD:
            // A symbol that is no longer a variable makes the whole expression fall back.
            if (s.sym->kind != SK_VAR)
                return false;
            st[sp++] = load_value(s.sym);
            break;
        case ExprStep::LOAD_NOT:
            if (s.sym->kind != SK_VAR)
                return false;
            st[sp++] = logical_not(load_value(s.sym));
            break;
        case ExprStep::TEST:
            // A signal test that cannot be decided here, an edge test without a signal state,
            // falls back so that the unfused op_builtin reports it.
            if (!signal_test(static_cast<BuiltinId>(s.test), const_cast<SimSymbol *>(s.sym), st[sp++]))
                return false;
            break;
        case ExprStep::TEST_PARAM: {
            const Word *w = args[s.n];
            // A test through an argument needs that argument to be a reference.
            if (!w || w->tag != Word::REF || !signal_test(static_cast<BuiltinId>(s.test), w->sym, st[sp++]))
                return false;
            break;
        }
        case ExprStep::AND:
            // AND and OR fold their n + 1 operands into the lowest of those stack slots.
            sp -= s.n;
            st[sp - 1] = and_chain(&st[sp - 1], s.n + 1);
            break;
        case ExprStep::PRODUCT:
            st[sp++] = product(&r.literals[s.first], s.n);
            break;
        case ExprStep::SUM:
            st[sp++] = sum(r, &r.terms[s.first], s.n);
            break;
        case ExprStep::OR:
            sp -= s.n;
            st[sp - 1] = or_chain(&st[sp - 1], s.n + 1);
            break;
        case ExprStep::CONST:
            st[sp++] = s.sym->value;
            break;
        case ExprStep::PARAM: {
            const Word *w = args[s.n];
            // A by-value parameter reads its number or a constant argument's value; anything else
            // falls back.
            if (w && w->tag == Word::ARG)
                st[sp++] = w->f;
            else if (w && w->tag == Word::SYMBOL && w->sym && w->sym->kind == SK_CONST)
                st[sp++] = w->sym->value;
            else
                return false;
            break;
        }
        case ExprStep::PARAM_LOAD: {
            const Word *w = args[s.n];
            // A loaded parameter needs a reference to a variable.
            if (!w || w->tag != Word::REF || w->sym->kind != SK_VAR)
                return false;
            st[sp++] = load_value(w->sym);
            break;
        }
        case ExprStep::NOT:
            st[sp - 1] = logical_not(st[sp - 1]);
            break;
        case ExprStep::NEGATE:
            st[sp - 1] = -st[sp - 1];
            break;
        case ExprStep::COMPLEMENT:
            st[sp - 1] = static_cast<float>(~sim_int(st[sp - 1]));
            break;
// A constant right operand comes from the step's symbol instead of the stack. An error from binary
// makes the expression fall back to its unfused cells.
#define VARNEX_BINARY_STEP(KIND, TOKEN)                                                                      \
    case ExprStep::KIND: {                                                                                   \
        float right = s.right_const ? s.sym->value : st[--sp];                                               \
        float v = 0.0f;                                                                                      \
        if (binary(TOKEN, st[sp - 1], right, v))                                                             \
            return false;                                                                                    \
        st[sp - 1] = v;                                                                                      \
        break;                                                                                               \
    }
            VARNEX_BINARY_STEP(ADD, '+')
            VARNEX_BINARY_STEP(SUB, '-')
            VARNEX_BINARY_STEP(MUL, '*')
            VARNEX_BINARY_STEP(DIV, '/')
            VARNEX_BINARY_STEP(MOD, '%')
            VARNEX_BINARY_STEP(POW, TK_POW)
            VARNEX_BINARY_STEP(BIT_AND, '&')
            VARNEX_BINARY_STEP(BIT_OR, '|')
            VARNEX_BINARY_STEP(BIT_XOR, '^')
            VARNEX_BINARY_STEP(XOR_LOGIC, TK_XOR_LOGIC)
            VARNEX_BINARY_STEP(SHL, TK_SHL)
            VARNEX_BINARY_STEP(SHR, TK_SHR)
            VARNEX_BINARY_STEP(LT, '<')
            VARNEX_BINARY_STEP(GT, '>')
            VARNEX_BINARY_STEP(LE, TK_LE)
            VARNEX_BINARY_STEP(GE, TK_GE)
            VARNEX_BINARY_STEP(EQ, TK_EQ)
            VARNEX_BINARY_STEP(NE, TK_NE)
#undef VARNEX_BINARY_STEP
        }
    }
    // The record was built so that its depth ends at 1, so the result is the one value left at
    // st[0].
    out = st[0];
    return true;
}


// A condition thread that is one fused expression gives its value without
// a run of the thread; false when it is not one or cannot be computed so.
static bool eval_condition(MachineState &m, int cond, float &v)
{
    // Only a condition whose first cell is a fused expression, and whose thread ends right after
    // it at a null cell, is computed here. The machine stack must also have room for the record's
    // depth.
    if (m.code[cond].w != reinterpret_cast<uintptr_t>(op_expression))
        return false;
    const ExprRecord *r = m.fused[cond];
    return m.code[r->end].w == 0 && m.sp + r->depth <= STACK_WORDS && eval_expression(m, *r, v);
}

int op_expression(Sim &sim)
{
    MachineState &m = sim.machine;
    // This cell's record sits at ip - 1, since ip is already past it.
    const ExprRecord *r = m.fused[m.ip - 1];
    float v;
    if (m.sp + r->depth <= STACK_WORDS && eval_expression(m, *r, v)) {
        // On success the run carries on after the expression's cells.
        m.ip = r->end;
        // A plain assignment after the expression, to a variable or through
        // a reference argument, takes the value at once.
        if (assigned_at_once(sim, v))
            return 0;
        const CodeCell *c = m.code.data() + r->end;
        // For [op_assign_param 0 1 n] where argument n is a reference, the "@" of the value
        // through that reference is done at once and the four cells are skipped.
        if (r->end + 4 <= CODE_CELLS && c[0].w == reinterpret_cast<uintptr_t>(op_assign_param) &&
            c[1].w == 0 && c[2].w == 1) {
            Word *w = argument_word(m, static_cast<int>(c[3].w));
            if (w && w->tag == Word::REF) {
                assign_through(w->sym, v);
                m.ip = r->end + 4;
                return 0;
            }
        }
        return push_float(m, v);
    }
    // On failure the original first operation runs from here and the unfused cells follow.
    return r->first(sim);
}

int op_if_expr(Sim &sim)
{
    MachineState &m = sim.machine;
    const ExprRecord *r = m.fused[m.ip - 1];
    // After op_if_expr, which sits in the cell op_if had, come op_if's three operands: then, else
    // and next.
    const CodeCell *c = m.code.data() + m.ip;
    float v;
    // On failure this falls back to op_if, which reads the same operands and then the condition
    // cells, themselves a fused expression.
    if (m.sp + r->depth > STACK_WORDS || !eval_expression(m, *r, v)) [[unlikely]]
        return op_if(sim);
    return take_branch(sim, static_cast<int>(v != 0.0f ? c[0].w : c[1].w), static_cast<int>(c[2].w));
}

void fuse_if(Sim &sim, int at, int end)
{
    MachineState &m = sim.machine;
    int cond = at + 4;
    // The layout checked is op_if at `at`, its three operands, then the condition from at + 4.
    // Plain programs are never fused.
    if (sim.prog.plain || at < 0 || end > CODE_CELLS || cond >= end ||
        m.code[cond].w != reinterpret_cast<uintptr_t>(op_expression) ||
        m.code[at].w != reinterpret_cast<uintptr_t>(op_if))
        return;
    const ExprRecord *r = m.fused[cond];
    // The condition must be one fused expression ending at end - 1 with a null cell, so the whole
    // condition thread is that expression.
    if (r->end != end - 1 || m.code[r->end].w != 0)
        return;
    // The if cell shares the condition's record, and the condition cells stay in place for the
    // fallback.
    m.fused[at] = r;
    m.code[at] = cell_op(op_if_expr);
}

void fuse_call(Sim &sim, int start, int end)
{
    MachineState &m = sim.machine;
    // The cells from start to end must be argument forms followed by [op_call p n]; anything else
    // leaves the cells unfused.
    if (sim.prog.plain || start < 0 || end > CODE_CELLS || end - start < 3)
        return;
    auto op = [&m](int p, OpFn f) { return m.code[p].w == reinterpret_cast<uintptr_t>(f); };
    CallRecord r;
    int p = start;
    while (p < end - 3) {
        SimSymbol *s = reinterpret_cast<SimSymbol *>(m.code[p + 1].w);
        if (!s)
            return;
        // There are three argument forms, each read with its symbol s. [op_push_ref s op_load
        // op_arg_value] is by value, 4 cells, which must all lie before the call's three.
        // [op_push_ref s op_arg_ref] is by reference and [op_push_value s op_arg_value] is a
        // constant, 3 cells each.
        if (op(p, op_push_ref) && p + 3 < end - 3 && op(p + 2, op_load) && op(p + 3, op_arg_value)) {
            r.args.push_back({s, CallRecord::VALUE});
            p += 4;
        } else if (op(p, op_push_ref) && op(p + 2, op_arg_ref)) {
            r.args.push_back({s, CallRecord::REFERENCE});
            p += 3;
        } else if (op(p, op_push_value) && op(p + 2, op_arg_value)) {
            r.args.push_back({s, CallRecord::CONSTANT});
            p += 3;
        } else {
            return;
        }
    }
    // The last three cells must be the call, with a count equal to the number of arguments found,
    // and there must be at least one argument.
    if (p != end - 3 || !op(p, op_call) || static_cast<size_t>(m.code[p + 2].w) != r.args.size() ||
        r.args.empty())
        return;
    r.proc = reinterpret_cast<SimSymbol *>(m.code[p + 1].w);
    // first keeps the original operation at start, for op_call_fused to fall back to.
    r.first = reinterpret_cast<OpFn>(m.code[start].w);
    for (size_t i = 0; i < r.args.size(); i++) {
        Word w;
        // Reference words are complete now. Value and constant words are filled in when the call
        // runs, and their indexes are listed in loads.
        if (r.args[i].kind == CallRecord::REFERENCE) {
            w.tag = Word::REF;
            w.sym = r.args[i].sym;
        } else {
            w.tag = Word::ARG;
            r.loads.push_back(static_cast<int>(i));
        }
        r.words.push_back(w);
    }
    r.end = end;
    m.call_records.push_back(std::move(r));
    // Example: [op_push_ref a op_load op_arg_value op_push_ref b op_arg_ref op_call p 2] becomes
    // one op_call_fused at start, with the remaining cells kept for the fallback.
    m.fused_calls[start] = &m.call_records.back();
    m.code[start] = cell_op(op_call_fused);
}

void fuse_expression(Sim &sim, int start, int end)
{
    MachineState &m = sim.machine;
    if (sim.prog.plain || start < 0 || end > CODE_CELLS || end - start < 3)
        return;
    // An already fused cell is read as its original operation, so fusing again sees the cells as
    // written.
    auto op_at = [&m](int p) {
        OpFn f = reinterpret_cast<OpFn>(m.code[p].w);
        return f == op_expression ? m.fused[p]->first : f;
    };
    auto is_load = [&m, end](int p) {
        return p < end && m.code[p].w == reinterpret_cast<uintptr_t>(op_load);
    };
    // A signal test of a reference: the built-in's operation, the built-in
    // and its reference flag after it.
    auto test_at = [&m, end](int p) -> int {
        if (p + 2 >= end || m.code[p].w != reinterpret_cast<uintptr_t>(op_builtin) || m.code[p + 2].w != 1)
            return BI_NONE;
        BuiltinId id = reinterpret_cast<const SimSymbol *>(m.code[p + 1].w)->builtin;
        return id >= BI_ISUNKNOWN && id <= BI_ISDRIVEN ? id : BI_NONE;
    };
    ExprRecord r;
    int depth = 0;
    // Each turn turns the cells at p into one postfix step, and depth counts the values left on
    // the stack so far.
    for (int p = start; p < end;) {
        OpFn f = op_at(p);
        ExprStep s;
        int pushes = 1, pops = 0;
        // [op_push_ref s op_load] is a variable's value, 3 cells.
        if (f == op_push_ref && p + 1 < end && is_load(p + 2)) {
            s.kind = ExprStep::LOAD;
            s.sym = reinterpret_cast<const SimSymbol *>(m.code[p + 1].w);
            p += 3;
        } else if (f == op_param_ref && p + 1 < end && is_load(p + 2)) {
            s.kind = ExprStep::PARAM_LOAD;
            s.n = static_cast<int16_t>(m.code[p + 1].w);
            p += 3;
        } else if ((f == op_push_ref || f == op_param_ref) && p + 1 < end && test_at(p + 2)) {
            s.kind = f == op_push_ref ? ExprStep::TEST : ExprStep::TEST_PARAM;
            s.test = static_cast<uint8_t>(test_at(p + 2));
            if (f == op_push_ref)
                s.sym = reinterpret_cast<const SimSymbol *>(m.code[p + 1].w);
            else
                s.n = static_cast<int16_t>(m.code[p + 1].w);
            p += 5;
        } else if ((f == op_push_value || f == op_param) && p + 1 < end) {
            s.kind = f == op_param ? ExprStep::PARAM : ExprStep::CONST;
            if (f == op_param)
                s.n = static_cast<int16_t>(m.code[p + 1].w);
            else
                s.sym = reinterpret_cast<const SimSymbol *>(m.code[p + 1].w);
            p += 2;
        } else if (f == op_not || f == op_negate || f == op_complement) {
            s.kind = f == op_not ? ExprStep::NOT : f == op_negate ? ExprStep::NEGATE : ExprStep::COMPLEMENT;
            pushes = pops = 1;
            p += 1;
        } else if (binary_kind(f, s.kind)) {
            // AND and OR start with n = 1, meaning two operands; every other kind keeps n at 0.
            s.n = s.kind == ExprStep::AND || s.kind == ExprStep::OR ? 1 : 0;
            pops = 2;
            p += 1;
        } else {
            // Any other operation ends the scan, and nothing is fused.
            return;
        }
        bool needs_sym = s.kind == ExprStep::LOAD || s.kind == ExprStep::CONST || s.kind == ExprStep::TEST;
        // A step must have enough values under it to pop, and it must carry a symbol exactly when
        // its kind reads one.
        if (depth < pops || !s.sym == needs_sym)
            return;
        depth += pushes - pops;
        r.depth = std::max(r.depth, depth);
        // An expression deeper than EXPR_DEPTH_MAX stays unfused, to match eval_general's fixed
        // stack.
        if (r.depth > EXPR_DEPTH_MAX)
            return;
        if (s.kind == ExprStep::PARAM || s.kind == ExprStep::PARAM_LOAD || s.kind == ExprStep::TEST_PARAM)
            r.reads_arguments = true;
        // A not after a load, a run of the same "&&" or "||", and an operator
        // with a constant right operand become one step.
        ExprStep *last = r.steps.empty() ? nullptr : &r.steps.back();
        bool chain = s.kind == ExprStep::AND || s.kind == ExprStep::OR;
        // Examples: LOAD a then NOT becomes LOAD_NOT a. LOAD a, CONST 3 then ADD becomes LOAD a
        // followed by ADD with right constant 3; this needs a step before the constant. LOAD a,
        // LOAD b, LOAD c, AND n=1 then another AND gives n = 2, meaning a && (b && c).
        if (last && s.kind == ExprStep::NOT && last->kind == ExprStep::LOAD)
            last->kind = ExprStep::LOAD_NOT;
        else if (last && pops == 2 && !chain && last->kind == ExprStep::CONST && r.steps.size() >= 2) {
            s.right_const = true;
            s.sym = last->sym;
            *last = s;
        } else if (last && (s.kind == ExprStep::AND || s.kind == ExprStep::OR) && last->kind == s.kind &&
                   last->n < INT16_MAX)
            last->n++;
        else
            r.steps.push_back(s);
    }
    // The whole run must leave exactly one value, and a record of a single step is fused only when
    // that step is a signal test.
    if (depth != 1 ||
        (r.steps.size() < 2 && r.steps[0].kind != ExprStep::TEST && r.steps[0].kind != ExprStep::TEST_PARAM))
        return;
    // first is the original first operation, which op_expression falls back to.
    r.first = op_at(start);
    r.end = end;
    // The order matters: the boolean form reads the products and sums, and the shape reads the
    // boolean flag.
    make_products_and_sums(r);
    make_boolean_form(r);
    set_shape(r);
    m.records.push_back(std::move(r));
    m.fused[start] = &m.records.back();
    // The first cell becomes op_expression, with its record at fused[start]; the cells after it
    // stay in place for the fallback.
    m.code[start] = cell_op(op_expression);
}

// ---------------------------------------------------------------- for the body plans

void assign_variable(Sim &sim, SimSymbol *t, float v)
{
    // This has the same effect as a plain assignment of a value to a variable, set mark included.
    assign_value(t, v);
    mark_set(sim, t);
}

void assign_referenced(SimSymbol *s, float v)
{
    // This has the same effect as writing a value through a reference argument with "@".
    assign_through(s, v);
}
