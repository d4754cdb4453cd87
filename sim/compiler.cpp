// compiler.cpp: statements and expressions of the simulation language into
// threaded code.
#include "sim/compiler.h"

#include "sim/sim.h"

namespace {

// Propagates a negative status.
#define CHECK(expr)                                                                                          \
    do {                                                                                                     \
        int rc_ = (expr);                                                                                    \
        if (rc_ < 0)                                                                                         \
            return rc_;                                                                                      \
    } while (0)

// What an expression leaves on the stack.
enum RefKind { REF_NONE = 0, REF_TERM = 1, REF_GROUP = 2 };

// The emit helpers each write one cell and pass on emit_cell's result: a negative is a failure for
// CHECK, and compile_if and compile_while keep a non-negative result as the index of a slot to
// patch later.
int emit_op(Sim &sim, OpFn f)
{
    return emit_cell(sim, cell_op(f));
}
int emit_ptr(Sim &sim, const void *p)
{
    return emit_cell(sim, cell_ptr(p));
}
int emit_num(Sim &sim, intptr_t n)
{
    return emit_cell(sim, cell_num(n));
}
// An empty cell ends a run of code: a statement, a condition, a branch or an index expression.
int emit_end(Sim &sim)
{
    return emit_cell(sim, CodeCell{});
}

// The first cell of a plain assignment to a variable: the shortcut that
// assigns at once, or on the plain paths the reference the general
// assignment takes.
OpFn assign_var_op(const Sim &sim)
{
    // The choice depends only on sim.prog.plain; in emit_assign_var and compile_assignment either
    // op is followed by the same symbol cell, op_assign and its two flag cells.
    return sim.prog.plain ? op_push_ref : op_assign_var;
}

void patch(Sim &sim, int slot, intptr_t value)
{
    // Overwrites a placeholder cell emitted earlier with a code position, once that position is
    // known.
    sim.machine.code[slot] = cell_num(value);
}

// The next token; lexer errors come back as their negative status.
int token(Sim &sim, TokenValue &v)
{
    return next_token(sim, v);
}

int token_skip_newlines(Sim &sim, TokenValue &v)
{
    // Skipping every newline lets an expression go on to the next line after an operator, "(", ","
    // or "[".
    int t;
    do
        t = next_token(sim, v);
    while (t == TK_NEWLINE);
    return t;
}

// Errors the lexer or the code area raise stay themselves; any other failure
// of a part of a statement is reported as the statement's own error.
bool hard_error(int rc)
{
    // These five statuses pass through part_error unchanged.
    return rc == SIM_E_CODE_FULL.number || rc == SIM_E_MEMORY.number || rc == SIM_E_TOO_LONG.number ||
           rc == SIM_E_EOF.number || rc == SIM_E_PARAM_OUTSIDE.number;
}

// A syntax error inside an if condition becomes SIM_E_IF, while a full code area stays
// SIM_E_CODE_FULL; statuses of 0 and above pass unchanged.
int part_error(int rc, MsgDef def)
{
    if (rc >= 0)
        return rc;
    return hard_error(rc) ? rc : def.number;
}

const char *keep_text(Sim &sim, const std::string &text)
{
    // The code holds a pointer to this kept copy; drop_statement_records trims these texts back
    // between top-level statements.
    sim.comp.texts.push_back(text);
    return sim.comp.texts.back().c_str();
}

// Maps a token to its op_binary instance; nullptr marks a token that is not a binary operator, and
// compile_expr ends the expression there.
OpFn binary_op(int t)
{
    switch (t) {
    case '+':
        return op_binary<'+'>;
    case '-':
        return op_binary<'-'>;
    case '*':
        return op_binary<'*'>;
    case '/':
        return op_binary<'/'>;
    case '%':
        return op_binary<'%'>;
    case TK_POW:
        return op_binary<TK_POW>;
    case '&':
        return op_binary<'&'>;
    case '|':
        return op_binary<'|'>;
    case '^':
        return op_binary<'^'>;
    case TK_XOR_LOGIC:
        return op_binary<TK_XOR_LOGIC>;
    case TK_ANDAND:
        return op_binary<TK_ANDAND>;
    case TK_OROR:
        return op_binary<TK_OROR>;
    case TK_SHL:
        return op_binary<TK_SHL>;
    case TK_SHR:
        return op_binary<TK_SHR>;
    case '<':
        return op_binary<'<'>;
    case '>':
        return op_binary<'>'>;
    case TK_LE:
        return op_binary<TK_LE>;
    case TK_GE:
        return op_binary<TK_GE>;
    case TK_EQ:
        return op_binary<TK_EQ>;
    case TK_NE:
        return op_binary<TK_NE>;
    default:
        return nullptr;
    }
}

// Tokens that can open a primary of compile_primary; return uses this to decide whether a value
// follows.
bool starts_expression(int t)
{
    switch (t) {
    case SK_CONST:
    case SK_VAR:
    case SK_PARAM:
    case '(':
    case '!':
    case '-':
    case '~':
    case '&':
    case '@':
    case '[':
    case SK_QUERY:
    case SK_FUNC:
    case SK_BUILTIN:
        return true;
    default:
        return false;
    }
}

// Tokens that begin an ordinary statement (others begin an expression).
bool starts_ordinary(int t)
{
    switch (t) {
    case '{':
    case '@':
    case SK_VAR:
    case SK_PARAM:
    case SK_PROC:
    case SK_IF:
    case SK_WHILE:
    case SK_FOR:
    case SK_DO:
    case SK_THEN:
    case SK_RETURN:
    case SK_EXIT:
    case SK_MESSAGE:
    case SK_CREATE:
    case SK_WRITE:
    case SK_CLOSE:
    case SK_ARRAY:
    case SK_ENABLE:
    case SK_DISABLE:
    case SK_DRIVE:
    case SK_TRACE:
    case SK_SIMULATE:
    case SK_PRELOAD:
    case SK_INITIALIZE:
    case SK_INTERPOSE:
    case SK_LOAD:
        return true;
    default:
        return false;
    }
}

// Statements a process body and its braces blocks may hold.
bool starts_process_statement(int t)
{
    switch (t) {
    case '@':
    case '{':
    case SK_IF:
    case SK_WHILE:
    case SK_MESSAGE:
    case SK_PARAM:
    case SK_VAR:
    case SK_PROC:
    case SK_CREATE:
    case SK_WRITE:
    case SK_CLOSE:
    case SK_DO:
    case SK_FOR:
    case SK_ENABLE:
    case SK_DISABLE:
    case SK_ARRAY:
    case SK_DRIVE:
        return true;
    default:
        return false;
    }
}

int compile_expr(Sim &sim, int t, bool binary, bool rhs, int &ref);
int compile_ordinary(Sim &sim, int t, bool process_block);

// In a body, an expression that only reads values (its code from `start`
// to the write position) is fused, so that it runs in one step.
void fuse_in_body(Sim &sim, int start)
{
    // Only code inside a function or process body is fused; top-level statements are left as
    // emitted.
    if (sim.comp.in_function || sim.comp.in_process)
        fuse_expression(sim, start, sim.machine.write);
}

// In a body, a call whose arguments are plain (its code from `start` to the
// write position) is fused, so that its arguments are pushed in one step.
void fuse_call_in_body(Sim &sim, int start)
{
    if (sim.comp.in_function || sim.comp.in_process)
        fuse_call(sim, start, sim.machine.write);
}

// A whole expression from its first token, for conditions and values.
int expression(Sim &sim, int t, int &ref)
{
    // start marks where this expression's code begins, so the fused range covers just this
    // expression.
    int start = sim.machine.write;
    CHECK(compile_expr(sim, t, true, false, ref));
    fuse_in_body(sim, start);
    return 0;
}

int expression_next(Sim &sim, int &ref)
{
    TokenValue v;
    int t = token(sim, v);
    // Token values below -1 are lexer errors and are returned as they are; values of -1 and above
    // are tokens for the caller to judge.
    CHECK(t < -1 ? t : 0);
    return expression(sim, t, ref);
}

// Bounds the nesting of statements and expressions that emit no code of
// their own ("(((", "{{{", "do do"), so no text can exhaust the stack.
constexpr int NESTING_MAX = 10000;

// The constructor counts one more level and the destructor one less on every return path, so an
// error deep inside still unwinds the count.
struct Nesting {
    int &depth;
    explicit Nesting(int &d) : depth(d) { depth++; }
    ~Nesting() { depth--; }
    // The depth is checked after counting up, so level 10001 is the first to fail, with a syntax
    // error.
    bool too_deep() const { return depth > NESTING_MAX; }
};

// Reads the token after an expression start that has already been consumed.
int expect(Sim &sim, int want, MsgDef def)
{
    TokenValue v;
    int t = token(sim, v);
    if (t < -1)
        return t;
    // Any other token gives def's number; a lexer error is returned as itself instead.
    return t == want ? 0 : def.number;
}

// Call arguments after "(": each followed by op_arg_ref or op_arg_value.
int compile_args(Sim &sim, int &count)
{
    count = 0;
    TokenValue v;
    int t = token_skip_newlines(sim, v);
    CHECK(t < -1 ? t : 0);
    // An empty list "()" gives a count of 0 and emits no cells.
    if (t == ')')
        return 0;
    for (;;) {
        int ref = 0;
        push_back_token(sim, t, v);
        t = token(sim, v);
        CHECK(part_error(expression(sim, t, ref), SIM_E_CALL));
        // Each argument's code is followed by one marker cell: op_arg_ref for a reference or a
        // group, op_arg_value for anything else.
        CHECK(emit_op(sim, ref ? op_arg_ref : op_arg_value));
        count++;
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t == ')')
            return 0;
        if (t != ',')
            return SIM_E_CALL.number;
        // Newlines may follow a comma but not come before it.
        t = token_skip_newlines(sim, v);
        CHECK(t < -1 ? t : 0);
    }
}

// "(" arguments ")" of a call.
int compile_call_args(Sim &sim, int &count)
{
    CHECK(expect(sim, '(', SIM_E_CALL));
    return compile_args(sim, count);
}

// An index expression up to its "]".
int compile_index(Sim &sim)
{
    int ref = 0;
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    CHECK(expression(sim, t, ref));
    return expect(sim, ']', SIM_E_RBRACKET);
}

// "[" e1, ..., en "]" after its "[".
int compile_constructor(Sim &sim)
{
    TokenValue v;
    int n = 0;
    for (;;) {
        int t = token_skip_newlines(sim, v);
        CHECK(t < -1 ? t : 0);
        // "[]" is an error; in "[a,]" the "]" reaches expression instead and fails there.
        if (t == ']' && n == 0)
            return SIM_E_SYNTAX.number;
        int ref = 0;
        CHECK(expression(sim, t, ref));
        CHECK(emit_op(sim, ref ? op_arg_ref : op_arg_value));
        // The 24th element fails with SIM_E_GROUP_SIZE, after its code has been emitted.
        if (++n > 23)
            return SIM_E_GROUP_SIZE.number;
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t == ']')
            break;
        if (t != ',')
            return SIM_E_GROUP_BRACKET.number;
    }
    // The count follows op_make_group: "[x, 2]" gives x's code, op_arg_value, the code for 2,
    // op_arg_value, op_make_group and 2.
    CHECK(emit_op(sim, op_make_group));
    return emit_num(sim, n);
}

// "@" name or "@" name[i] inside an expression: a group value, a call
// through the group, or an assignment that keeps its value.
int compile_at_primary(Sim &sim, int &ref)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // Only a parameter or a variable may follow "@"; anything else is SIM_E_AT.
    if (t == SK_PARAM) {
        int n = v.param;
        CHECK(emit_op(sim, op_param_ref));
        CHECK(emit_num(sim, n));
    } else if (t == SK_VAR) {
        SimSymbol *s = v.sym;
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t == '[') {
            // For "@a[i]" the index code and op_eval_index come first, then either the assignment
            // below or an end cell, op_index_group and the symbol.
            CHECK(compile_index(sim));
            t = token(sim, v);
            CHECK(t < -1 ? t : 0);
            CHECK(emit_op(sim, op_eval_index));
            // "@a[i] := e" compiles e after the index, ends the index run and emits
            // op_assign_keep, whose number cells are whether e was a reference and a constant 1.
            if (t == TK_ASSIGN) {
                int r = 0;
                CHECK(expression_next(sim, r));
                CHECK(emit_end(sim));
                CHECK(emit_op(sim, op_index));
                CHECK(emit_ptr(sim, s));
                CHECK(emit_op(sim, op_assign_keep));
                CHECK(emit_num(sim, r != 0));
                return emit_num(sim, 1);
            }
            push_back_token(sim, t, v);
            CHECK(emit_end(sim));
            CHECK(emit_op(sim, op_index_group));
            CHECK(emit_ptr(sim, s));
        } else if (t == TK_ASSIGN) {
            // "@a := e" compiles e first, then pushes a reference to a for op_assign_keep, with
            // the same two number cells as the indexed form.
            int r = 0;
            CHECK(expression_next(sim, r));
            CHECK(emit_op(sim, op_push_ref));
            CHECK(emit_ptr(sim, s));
            CHECK(emit_op(sim, op_assign_keep));
            CHECK(emit_num(sim, r != 0));
            return emit_num(sim, 1);
        } else {
            push_back_token(sim, t, v);
            CHECK(emit_op(sim, op_group_ref));
            CHECK(emit_ptr(sim, s));
        }
    } else {
        return SIM_E_AT.number;
    }
    // Any group value may be called: a "(" after it compiles the arguments and op_call_ref with
    // their count, and otherwise the value is loaded.
    t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t == '(') {
        int n = 0;
        CHECK(compile_args(sim, n));
        CHECK(emit_op(sim, op_call_ref));
        return emit_num(sim, n);
    }
    push_back_token(sim, t, v);
    ref = REF_NONE;
    return emit_op(sim, op_load);
}

// "&" name, "&" name[i], "&" $n, "&" $n[i]: a reference, not loaded.
int compile_ref_primary(Sim &sim, int &ref)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // Everything that "&" produces is a reference, so an argument list passes it with op_arg_ref.
    ref = REF_TERM;
    if (t == SK_PROC || t == SK_FUNC) {
        CHECK(emit_op(sim, op_push_ref));
        return emit_ptr(sim, v.sym);
    }
    if (t == SK_VAR) {
        SimSymbol *s = v.sym;
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        // "&a[i]" leaves the element's reference, with no op_load after it, unlike "a[i]" in
        // compile_primary.
        if (t == '[') {
            CHECK(compile_index(sim));
            CHECK(emit_op(sim, op_eval_index));
            CHECK(emit_end(sim));
            CHECK(emit_op(sim, op_index));
            return emit_ptr(sim, s);
        }
        push_back_token(sim, t, v);
        CHECK(emit_op(sim, op_push_ref));
        return emit_ptr(sim, s);
    }
    if (t == SK_PARAM) {
        int n = v.param;
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t == '[') {
            CHECK(compile_index(sim));
            CHECK(emit_op(sim, op_param_index_group));
            return emit_num(sim, n);
        }
        push_back_token(sim, t, v);
        CHECK(emit_op(sim, op_param_ref));
        return emit_num(sim, n);
    }
    return SIM_E_SYNTAX.number;
}

int compile_primary(Sim &sim, int t, bool rhs, int &ref)
{
    TokenValue v;
    ref = REF_NONE;
    // Each primary counts one level of nesting, so "((((...))))" nested too deep fails with a
    // syntax error.
    Nesting nest(sim.comp.nesting);
    if (nest.too_deep())
        return SIM_E_SYNTAX.number;
    switch (t) {
    case SK_CONST:
        CHECK(emit_op(sim, op_push_value));
        // lex.last_sym belongs to the token t that was already read; v is used here only for
        // lookahead.
        return emit_ptr(sim, sim.lex.last_sym);
    case SK_VAR: {
        SimSymbol *s = sim.lex.last_sym;
        int t2 = token(sim, v);
        CHECK(t2 < -1 ? t2 : 0);
        // Both forms push a reference that op_load turns into the value: "a" through op_push_ref,
        // and "a[i]" through the index code, op_eval_index, an end cell and op_index.
        if (t2 == '[') {
            CHECK(compile_index(sim));
            CHECK(emit_op(sim, op_eval_index));
            CHECK(emit_end(sim));
            CHECK(emit_op(sim, op_index));
            CHECK(emit_ptr(sim, s));
        } else {
            push_back_token(sim, t2, v);
            CHECK(emit_op(sim, op_push_ref));
            CHECK(emit_ptr(sim, s));
        }
        return emit_op(sim, op_load);
    }
    case SK_PARAM: {
        int n = sim.lex.last_param;
        int t2 = token(sim, v);
        CHECK(t2 < -1 ? t2 : 0);
        if (t2 == '[') {
            CHECK(compile_index(sim));
            CHECK(emit_op(sim, op_param_index));
        } else {
            push_back_token(sim, t2, v);
            CHECK(emit_op(sim, op_param));
        }
        return emit_num(sim, n);
    }
    case '(': {
        int t2 = token_skip_newlines(sim, v);
        CHECK(t2 < -1 ? t2 : 0);
        int r = 0;
        CHECK(expression(sim, t2, r));
        // Parentheses emit no cells of their own, and the inner expression's ref is discarded, so
        // "(&a)" is not treated as a reference.
        return expect(sim, ')', SIM_E_PARENS);
    }
    case '!':
    case '-':
    case '~': {
        int t2 = token(sim, v);
        CHECK(t2 < -1 ? t2 : 0);
        int r = 0;
        // A unary operator applies to one primary only: "-a + b" negates a and then adds b.
        CHECK(compile_primary(sim, t2, false, r));
        return emit_op(sim, t == '!' ? op_not : t == '-' ? op_negate : op_complement);
    }
    case '&':
        return compile_ref_primary(sim, ref);
    case '@':
        return compile_at_primary(sim, ref);
    case '[':
        CHECK(compile_constructor(sim));
        // On the right of an assignment a constructor is left as a group (REF_GROUP) with no
        // op_load; anywhere else it is loaded like a value.
        if (rhs) {
            ref = REF_GROUP;
            return 0;
        }
        return emit_op(sim, op_load);
    case SK_QUERY: {
        // The query takes exactly one variable name in parentheses and emits op_query with that
        // variable's symbol.
        CHECK(expect(sim, '(', SIM_E_QUERY_LPAREN));
        int t2 = token(sim, v);
        CHECK(t2 < -1 ? t2 : 0);
        if (t2 != SK_VAR)
            return SIM_E_QUERY_NAME.number;
        SimSymbol *s = v.sym;
        CHECK(expect(sim, ')', SIM_E_NO_RPAREN));
        CHECK(emit_op(sim, op_query));
        return emit_ptr(sim, s);
    }
    case SK_FUNC: {
        SimSymbol *f = sim.lex.last_sym;
        int start = sim.machine.write;
        int n = 0;
        CHECK(compile_call_args(sim, n));
        CHECK(emit_op(sim, op_call));
        CHECK(emit_ptr(sim, f));
        CHECK(emit_num(sim, n));
        // Inside bodies the whole call may be fused, from its first argument cell to its count.
        fuse_call_in_body(sim, start);
        return 0;
    }
    case SK_BUILTIN: {
        SimSymbol *f = sim.lex.last_sym;
        CHECK(expect(sim, '(', SIM_E_BUILTIN_LPAREN));
        int r = 0;
        CHECK(expression_next(sim, r));
        CHECK(expect(sim, ')', SIM_E_NO_RPAREN));
        CHECK(emit_op(sim, op_builtin));
        CHECK(emit_ptr(sim, f));
        // The last cell records whether the single argument was a reference.
        return emit_num(sim, r != 0);
    }
    default:
        // Lexer errors pass through; the end of input and any other token each become their own
        // error.
        return t < -1 ? t : t == TK_EOF ? SIM_E_EOF.number : SIM_E_SYNTAX.number;
    }
}

int compile_expr(Sim &sim, int t, bool binary, bool rhs, int &ref)
{
    CHECK(compile_primary(sim, t, rhs, ref));
    if (!binary)
        return 0;
    TokenValue v;
    int op = token(sim, v);
    CHECK(op < -1 ? op : 0);
    // A ":" right after a primary is rejected here rather than ending the expression for the
    // caller.
    if (op == ':')
        return SIM_E_SYNTAX.number;
    // Every binary operator has the same binding and groups to the right: "a - b - c" compiles as
    // a - (b - c), and "a * b + c" as a * (b + c), because the whole right side is compiled before
    // fn is emitted.
    OpFn fn = binary_op(op);
    if (!fn) {
        push_back_token(sim, op, v);
        return 0;
    }
    // A group on the left of an operator is loaded first, and the result of an operation is never
    // a reference.
    if (ref == REF_GROUP)
        CHECK(emit_op(sim, op_load));
    ref = REF_NONE;
    int t2 = token_skip_newlines(sim, v);
    CHECK(t2 < -1 ? t2 : 0);
    int r = 0;
    CHECK(compile_expr(sim, t2, true, false, r));
    return emit_op(sim, fn);
}

// ---------------------------------------------------------------- statements

// The statement after "then", "else", "do" or a loop header.
int compile_sub_statement(Sim &sim)
{
    TokenValue v;
    int t = token_skip_newlines(sim, v);
    CHECK(t < -1 ? t : 0);
    // The nested statement is compiled with process_block false, even inside a process body.
    return compile_ordinary(sim, t, false);
}

int compile_block(Sim &sim, bool process_block)
{
    TokenValue v;
    for (;;) {
        int t = token_skip_newlines(sim, v);
        CHECK(t < -1 ? t : 0);
        // A block ends at its "}" without emitting anything for the braces; the end of input
        // before the "}" is an error.
        if (t == '}')
            return 0;
        if (t == TK_EOF)
            return SIM_E_EOF.number;
        CHECK(compile_ordinary(sim, t, process_block));
    }
}

// Target forms: name, name[i], $n, $n[i], with or without "@"; and calls
// through a group.
int compile_assignment(Sim &sim, int t)
{
    TokenValue v;
    bool at = false;
    // For a plain target the lexer has already read the name, so the symbol and the parameter
    // number come from lex; after "@" they come from the next token.
    SimSymbol *s = sim.lex.last_sym;
    int param = sim.lex.last_param;
    if (t == '@') {
        at = true;
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t != SK_VAR && t != SK_PARAM)
            return SIM_E_SYNTAX.number;
        s = v.sym;
        param = v.param;
    }
    int t2 = token(sim, v);
    CHECK(t2 < -1 ? t2 : 0);
    // "@g(args)" calls through the group in g or in parameter $n instead of assigning.
    if (at && t2 == '(') {
        if (t == SK_VAR) {
            CHECK(emit_op(sim, op_group_ref));
            CHECK(emit_ptr(sim, s));
        } else {
            CHECK(emit_op(sim, op_param_ref));
            CHECK(emit_num(sim, param));
        }
        int n = 0;
        CHECK(compile_args(sim, n));
        CHECK(emit_op(sim, op_call_ref));
        return emit_num(sim, n);
    }
    bool indexed = t2 == '[';
    if (indexed) {
        CHECK(compile_index(sim));
        CHECK(emit_op(sim, op_eval_index));
        t2 = token(sim, v);
        CHECK(t2 < -1 ? t2 : 0);
    }
    // Only ":=" may follow the target.
    if (t2 != TK_ASSIGN)
        return SIM_E_SYNTAX.number;
    int r = 0;
    {
        int t3 = token(sim, v);
        CHECK(t3 < -1 ? t3 : 0);
        int start = sim.machine.write;
        // rhs is true so that a constructor stays a group, and only a value that is not a
        // reference is fused.
        CHECK(compile_expr(sim, t3, true, true, r));
        if (r == REF_NONE)
            fuse_in_body(sim, start);
    }
    if (indexed)
        CHECK(emit_end(sim));
    if (t == SK_VAR) {
        // For a variable the cells are: the value's code, an end cell if indexed, the target op
        // (op_index for a[i], assign_var_op for a plain a with a plain value, otherwise
        // op_push_ref), the symbol, op_assign, whether the value is a reference, and whether "@"
        // was used.
        CHECK(emit_op(sim, indexed ? op_index : r == 0 && !at ? assign_var_op(sim) : op_push_ref));
        CHECK(emit_ptr(sim, s));
        CHECK(emit_op(sim, op_assign));
        CHECK(emit_num(sim, r != 0));
        return emit_num(sim, at);
    }
    // Parameters have their own assignment ops, followed by the two flags and then the parameter
    // number.
    CHECK(emit_op(sim, indexed ? op_assign_param_index : op_assign_param));
    CHECK(emit_num(sim, r != 0));
    CHECK(emit_num(sim, at));
    return emit_num(sim, param);
}

int compile_if(Sim &sim)
{
    // The layout is op_if, three slots (then, else, end), the condition and an end cell, the then
    // branch and an end cell, and optionally the else branch and an end cell; the slots are
    // patched last, once every position is known.
    CHECK(emit_op(sim, op_if));
    int then_slot = emit_num(sim, 0);
    // A negative from emit_num is an error; a slot index passes CHECK.
    CHECK(then_slot);
    CHECK(emit_num(sim, 0));
    CHECK(emit_num(sim, 0));
    int ref = 0;
    CHECK(part_error(expression_next(sim, ref), SIM_E_IF));
    CHECK(emit_end(sim));
    // fuse_if gets the op_if cell, one before the first slot, and the end of the condition.
    fuse_if(sim, then_slot - 1, sim.machine.write);
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t == SK_THEN) {
        t = token_skip_newlines(sim, v);
        CHECK(t < -1 ? t : 0);
        // "then then" is an error.
        if (t == SK_THEN)
            return SIM_E_THEN.number;
    } else if (t == TK_NEWLINE) {
        t = token_skip_newlines(sim, v);
        CHECK(t < -1 ? t : 0);
    }
    int then_pos = sim.machine.write;
    CHECK(compile_ordinary(sim, t, false));
    CHECK(emit_end(sim));
    int else_pos = 0;
    // Look for "else", past newlines unless a statement typed at the prompt
    // would then wait for the next line.
    bool at_prompt =
        sim.lex.interactive && sim.comp.block_depth == 0 && !sim.comp.in_function && !sim.comp.in_process;
    // At the interactive prompt, outside any block or body, newlines are not skipped here, so the
    // statement compiles when its line ends and only an "else" on the same line attaches.
    t = at_prompt ? token(sim, v) : token_skip_newlines(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t == SK_ELSE) {
        else_pos = sim.machine.write;
        CHECK(compile_sub_statement(sim));
        CHECK(emit_end(sim));
    } else {
        push_back_token(sim, t, v);
    }
    patch(sim, then_slot, then_pos);
    // An else slot of 0 means there is no else branch.
    patch(sim, then_slot + 1, else_pos);
    patch(sim, then_slot + 2, sim.machine.write);
    return 0;
}

int compile_while(Sim &sim)
{
    CHECK(emit_op(sim, op_while));
    // Two slots, for the body start and the position after the loop; the condition sits between
    // them and the body.
    int slot = emit_num(sim, 0);
    CHECK(slot);
    CHECK(emit_num(sim, 0));
    int ref = 0;
    CHECK(part_error(expression_next(sim, ref), SIM_E_WHILE));
    CHECK(emit_end(sim));
    int body = sim.machine.write;
    CHECK(compile_sub_statement(sim));
    CHECK(emit_end(sim));
    patch(sim, slot, body);
    patch(sim, slot + 1, sim.machine.write);
    return 0;
}

// Pushes loop variable `v` as a value ("@" v: the group's integer).
int emit_load_var(Sim &sim, SimSymbol *s, bool at)
{
    CHECK(emit_op(sim, at ? op_group_ref : op_push_ref));
    CHECK(emit_ptr(sim, s));
    return emit_op(sim, op_load);
}

int emit_assign_var(Sim &sim, SimSymbol *s, bool at)
{
    CHECK(emit_op(sim, at ? op_push_ref : assign_var_op(sim)));
    CHECK(emit_ptr(sim, s));
    CHECK(emit_op(sim, op_assign));
    CHECK(emit_num(sim, 0));
    return emit_num(sim, at);
}

int compile_for(Sim &sim)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    bool paren = t == '(';
    if (paren) {
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
    }
    bool at = t == '@';
    if (at) {
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
    }
    if (t != SK_VAR)
        return SIM_E_FOR.number;
    SimSymbol *var = v.sym;
    // Any failure to read ":=" is reported as SIM_E_FOR, lexer errors included.
    if (expect(sim, TK_ASSIGN, SIM_E_FOR) < 0)
        return SIM_E_FOR.number;
    int ref = 0;
    CHECK(part_error(expression_next(sim, ref), SIM_E_FOR));
    // "for i := a to b s" compiles as i := a, then a while loop on i <= b (i >= b for downto)
    // whose body is s followed by i := i + 1 (- 1 for downto); b sits in the condition, so it is
    // evaluated on every pass.
    CHECK(emit_assign_var(sim, var, at));
    t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t != SK_TO && t != SK_DOWNTO)
        return SIM_E_FOR.number;
    bool down = t == SK_DOWNTO;
    CHECK(emit_op(sim, op_while));
    int slot = emit_num(sim, 0);
    CHECK(slot);
    CHECK(emit_num(sim, 0));
    CHECK(emit_load_var(sim, var, at));
    CHECK(part_error(expression_next(sim, ref), SIM_E_FOR));
    CHECK(emit_op(sim, down ? op_binary<TK_GE> : op_binary<TK_LE>));
    CHECK(emit_end(sim));
    t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // A ")" is consumed only when a "(" opened the header; otherwise the token is pushed back to
    // begin the body.
    if (!(paren && t == ')'))
        push_back_token(sim, t, v);
    int body = sim.machine.write;
    CHECK(compile_sub_statement(sim));
    CHECK(emit_load_var(sim, var, at));
    CHECK(emit_op(sim, op_push_value));
    // sim.comp.one is the constant 1 that ensure_constants makes before any statement is compiled.
    CHECK(emit_ptr(sim, sim.comp.one));
    CHECK(emit_op(sim, down ? op_binary<'-'> : op_binary<'+'>));
    CHECK(emit_assign_var(sim, var, at));
    CHECK(emit_end(sim));
    patch(sim, slot, body);
    patch(sim, slot + 1, sim.machine.write);
    return 0;
}

int compile_return(Sim &sim)
{
    // in_function is set by compile_proc for both procedures and functions, so return is accepted
    // in either body.
    if (!sim.comp.in_function)
        return SIM_E_RETURN_OUTSIDE.number;
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // When no expression follows, the token is left for the caller and a plain op_return is
    // emitted.
    if (!starts_expression(t)) {
        push_back_token(sim, t, v);
        return emit_op(sim, op_return);
    }
    int ref = 0;
    CHECK(expression(sim, t, ref));
    return emit_op(sim, op_return_value);
}

int compile_exit(Sim &sim)
{
    CHECK(emit_op(sim, op_quit));
    // An exit code written after the word is read and ignored.
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // A constant after exit is consumed, and no cells are emitted for it.
    if (t != SK_CONST)
        push_back_token(sim, t, v);
    return 0;
}

// Values after a format: ", e1, e2 ..." (the first "," already read).
int compile_values(Sim &sim, int &count, MsgDef def)
{
    count = 0;
    TokenValue v;
    for (;;) {
        int ref = 0;
        // Newlines may come before each value, after its comma.
        int t = token_skip_newlines(sim, v);
        CHECK(t < -1 ? t : 0);
        CHECK(part_error(expression(sim, t, ref), def));
        count++;
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t != ',') {
            push_back_token(sim, t, v);
            return 0;
        }
    }
}

TextRecord *new_record(Sim &sim, uint16_t channels, const char *text, int count)
{
    // A record holds the channels, the kept text and the value count; the code points to it, and
    // records are trimmed back like texts between top-level statements.
    sim.comp.records.push_back(TextRecord{channels, text, static_cast<int16_t>(count)});
    return &sim.comp.records.back();
}

int compile_message(Sim &sim)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // A message takes error_channels at compile time, while write records use 0.
    uint16_t channels = error_channels(sim);
    if (t == SK_STRING) {
        const char *text = keep_text(sim, v.text);
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        int count = 0;
        if (t == ',')
            CHECK(compile_values(sim, count, SIM_E_MESSAGE));
        else
            push_back_token(sim, t, v);
        CHECK(emit_op(sim, count ? op_message_format : op_message_text));
        return emit_ptr(sim, new_record(sim, channels, text, count));
    }
    // A bare "message" at the end of a statement loads the dot symbol's value and emits
    // op_message_result with a count of 1.
    if (t == TK_NEWLINE || t == '}' || t == TK_EOF || t == SK_ELSE) {
        push_back_token(sim, t, v);
        CHECK(emit_op(sim, op_push_ref));
        CHECK(emit_ptr(sim, sim.symbols.dot));
        CHECK(emit_op(sim, op_load));
        CHECK(emit_op(sim, op_message_result));
        return emit_ptr(sim, new_record(sim, channels, nullptr, 1));
    }
    return SIM_E_MESSAGE.number;
}

// A file variable, optionally with "@": its symbol and the flag.
int file_variable(Sim &sim, SimSymbol *&s, bool &at, MsgDef def)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    at = t == '@';
    if (at) {
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
    }
    if (t != SK_VAR)
        return def.number;
    s = v.sym;
    return 0;
}

int compile_create(Sim &sim)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t != SK_STRING)
        return SIM_E_CREATE.number;
    // An empty file name is an error of its own.
    if (v.text.empty())
        return SIM_E_CREATE_EMPTY.number;
    const char *name = keep_text(sim, v.text);
    if (expect(sim, ',', SIM_E_CREATE) < 0)
        return SIM_E_CREATE.number;
    SimSymbol *s = nullptr;
    bool at = false;
    CHECK(file_variable(sim, s, at, SIM_E_CREATE));
    CHECK(emit_op(sim, op_create));
    CHECK(emit_ptr(sim, name));
    // The value op_create leaves is assigned to the file variable, with the "@" flag as written.
    return emit_assign_var(sim, s, at);
}

int compile_write(Sim &sim)
{
    SimSymbol *s = nullptr;
    bool at = false;
    CHECK(file_variable(sim, s, at, SIM_E_WRITE));
    if (expect(sim, ',', SIM_E_WRITE) < 0)
        return SIM_E_WRITE.number;
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t != SK_STRING)
        return SIM_E_WRITE.number;
    const char *text = keep_text(sim, v.text);
    t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    int count = 0;
    if (t == ',')
        CHECK(compile_values(sim, count, SIM_E_WRITE));
    else
        push_back_token(sim, t, v);
    // The file variable's value is pushed after the format values, so it is the last thing pushed
    // before the write op.
    CHECK(emit_load_var(sim, s, at));
    CHECK(emit_op(sim, count ? op_write_format : op_write_text));
    return emit_ptr(sim, new_record(sim, 0, text, count));
}

int compile_close(Sim &sim)
{
    SimSymbol *s = nullptr;
    bool at = false;
    CHECK(file_variable(sim, s, at, SIM_E_CLOSE));
    CHECK(emit_load_var(sim, s, at));
    return emit_op(sim, op_close);
}

int compile_array(Sim &sim)
{
    TokenValue v;
    for (;;) {
        int t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t != SK_VAR)
            return SIM_E_ARRAY_NAME.number;
        SimSymbol *a = v.sym;
        if (expect(sim, '[', SIM_E_RBRACKET) < 0)
            return SIM_E_RBRACKET.number;
        CHECK(compile_index(sim));
        CHECK(emit_op(sim, op_array));
        CHECK(emit_ptr(sim, a));
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t != ',') {
            push_back_token(sim, t, v);
            return 0;
        }
    }
}

// "&" s: pushes a reference to signal s (a variable or a parameter);
// anything else after the "&" is error `not_name`.
int compile_signal_ref(Sim &sim, MsgDef not_name)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // A signal must be written with "&"; without it the error is SIM_E_AMPERSAND, whatever
    // follows.
    if (t != '&')
        return SIM_E_AMPERSAND.number;
    t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t == SK_VAR) {
        CHECK(emit_op(sim, op_push_ref));
        return emit_ptr(sim, v.sym);
    }
    if (t == SK_PARAM) {
        CHECK(emit_op(sim, op_param_ref));
        return emit_num(sim, v.param);
    }
    return not_name.number;
}

// "&" s {"," "&" s}: pushes each signal; `count` receives their number.
int compile_signal_list(Sim &sim, int &count, MsgDef not_name)
{
    TokenValue v;
    count = 0;
    for (;;) {
        CHECK(compile_signal_ref(sim, not_name));
        count++;
        int t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t != ',') {
            push_back_token(sim, t, v);
            return 0;
        }
    }
}

int compile_enable(Sim &sim, int kind)
{
    int n = 0;
    // drive has its own op, followed only by the count; enable and disable share op_enable, with
    // the keyword token and then the count.
    CHECK(compile_signal_list(sim, n, kind == SK_DRIVE ? SIM_E_DRIVE_NAME : SIM_E_ENABLE_NAME));
    if (kind == SK_DRIVE) {
        CHECK(emit_op(sim, op_drive));
        return emit_num(sim, n);
    }
    CHECK(emit_op(sim, op_enable));
    CHECK(emit_num(sim, kind));
    return emit_num(sim, n);
}

int compile_trace(Sim &sim)
{
    TokenValue v;
    int n = 0;
    for (;;) {
        CHECK(compile_signal_ref(sim, SIM_E_TRACE_NAME));
        int t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        // Each item is a signal followed either by a string, pushed with op_push_word, and a
        // primary, or by op_deref and a primary; a primary here takes no binary operator.
        if (t == SK_STRING) {
            CHECK(emit_op(sim, op_push_word));
            CHECK(emit_ptr(sim, keep_text(sim, v.text)));
            t = token(sim, v);
            CHECK(t < -1 ? t : 0);
        } else {
            CHECK(emit_op(sim, op_deref));
        }
        int ref = 0;
        CHECK(compile_expr(sim, t, false, false, ref));
        n++;
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t != ',') {
            push_back_token(sim, t, v);
            break;
        }
    }
    CHECK(emit_op(sim, op_trace));
    return emit_num(sim, n);
}

int compile_interpose(Sim &sim)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // The constant 0 emits op_interpose with 0; otherwise "&" and a procedure or function name
    // push its reference and emit op_interpose with 1.
    if (t == SK_CONST && v.sym->value == 0.0f) {
        CHECK(emit_op(sim, op_interpose));
        return emit_num(sim, 0);
    }
    if (t != '&')
        return SIM_E_AMPERSAND.number;
    t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t != SK_PROC && t != SK_FUNC)
        return SIM_E_INTERPOSE_NAME.number;
    CHECK(emit_op(sim, op_push_ref));
    CHECK(emit_ptr(sim, v.sym));
    CHECK(emit_op(sim, op_interpose));
    return emit_num(sim, 1);
}

// One statement of the ordinary set; in a process block the statements
// outside the process set are compiled as expressions.
int compile_ordinary(Sim &sim, int t, bool process_block)
{
    Nesting nest(sim.comp.nesting);
    if (nest.too_deep())
        return SIM_E_SYNTAX.number;
    if (t < -1)
        return t;
    if (t == TK_EOF)
        return SIM_E_EOF.number;
    // In a process block, tokens outside the process set may only start expressions whose value is
    // dropped with op_pop; a "return" or an "exit" there is a syntax error.
    if (process_block && !starts_process_statement(t)) {
        if (!starts_expression(t))
            return SIM_E_SYNTAX.number;
        int ref = 0;
        CHECK(expression(sim, t, ref));
        return emit_op(sim, op_pop);
    }
    switch (t) {
    case '{': {
        CompilerState &c = sim.comp;
        // Process blocks and other blocks count their depth separately; block_depth feeds the
        // prompt check in compile_if.
        int &depth = process_block ? c.process_depth : c.block_depth;
        depth++;
        int rc = compile_block(sim, process_block);
        depth--;
        return rc;
    }
    case '@':
    case SK_VAR:
    case SK_PARAM:
        return compile_assignment(sim, t);
    case SK_PROC: {
        SimSymbol *p = sim.lex.last_sym;
        int start = sim.machine.write;
        int n = 0;
        // A procedure call compiles like a function call in compile_primary, including the fusing
        // inside bodies.
        CHECK(compile_call_args(sim, n));
        CHECK(emit_op(sim, op_call));
        CHECK(emit_ptr(sim, p));
        CHECK(emit_num(sim, n));
        fuse_call_in_body(sim, start);
        return 0;
    }
    case SK_IF:
        return compile_if(sim);
    case SK_WHILE:
        return compile_while(sim);
    case SK_FOR:
        return compile_for(sim);
    case SK_DO:
        // "do" only prefixes a statement: "do do x := 1" is x := 1, with each level counted by
        // Nesting.
        return compile_sub_statement(sim);
    case SK_THEN:
        return SIM_E_THEN.number;
    case SK_RETURN:
        return compile_return(sim);
    case SK_EXIT:
        return compile_exit(sim);
    case SK_MESSAGE:
        return compile_message(sim);
    case SK_CREATE:
        return compile_create(sim);
    case SK_WRITE:
        return compile_write(sim);
    case SK_CLOSE:
        return compile_close(sim);
    case SK_ARRAY:
        return compile_array(sim);
    case SK_ENABLE:
    case SK_DISABLE:
    case SK_DRIVE:
        return compile_enable(sim, t);
    case SK_TRACE:
        return compile_trace(sim);
    case SK_SIMULATE:
        return emit_op(sim, op_simulate);
    case SK_PRELOAD:
        return emit_op(sim, op_preload);
    case SK_INITIALIZE:
        return emit_op(sim, op_initialize);
    case SK_INTERPOSE:
        return compile_interpose(sim);
    case SK_LOAD:
        // load is accepted only as a top-level statement, through compile_statement.
        return SIM_E_LOAD_INSIDE.number;
    default: {
        // Any other token starts an expression statement whose value is dropped.
        int ref = 0;
        CHECK(expression(sim, t, ref));
        return emit_op(sim, op_pop);
    }
    }
}

// Restores the compiler's body flags when a definition ends, also on errors.
struct BodyScope {
    Sim &sim;
    BodyScope(Sim &s, bool function, bool process) : sim(s)
    {
        // The destructor sets all three flags to false rather than to their earlier values.
        sim.comp.in_function = function;
        sim.comp.in_process = process;
        // The lexer accepts $n parameters only in function and procedure bodies.
        sim.lex.params_allowed = function;
    }
    ~BodyScope()
    {
        sim.comp.in_function = false;
        sim.comp.in_process = false;
        sim.lex.params_allowed = false;
    }
};

// The body ends with an implicit return; the persistent start moves past it.
int finish_body(Sim &sim, SimSymbol *s, int body)
{
    // Every body ends with op_return and an end cell, even when its last statement already
    // returns.
    CHECK(emit_op(sim, op_return));
    CHECK(emit_end(sim));
    s->code = body;
    // Moving the persistent start past the body keeps the next statements from being written over
    // it; the texts and records made so far are kept for the same reason, since the body's cells
    // point to them.
    sim.machine.persistent = sim.machine.write;
    sim.comp.texts_kept = sim.comp.texts.size();
    sim.comp.records_kept = sim.comp.records.size();
    return 0;
}

int compile_proc(Sim &sim, int keyword)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // The name may be a plain variable or an existing procedure or function, which is then
    // redefined; any other token fails.
    if (t != SK_VAR && t != SK_PROC && t != SK_FUNC)
        return SIM_E_REDEFINE.number;
    SimSymbol *s = v.sym;
    s->kind = keyword == SK_PROC_KW ? SK_PROC : SK_FUNC;
    sim.machine.kinds++;
    // Only an empty list "()" is accepted; arguments are reached as $n in the body.
    if (expect(sim, '(', SIM_E_NO_RPAREN) < 0 || expect(sim, ')', SIM_E_NO_RPAREN) < 0)
        return SIM_E_NO_RPAREN.number;
    BodyScope scope(sim, true, false);
    t = token_skip_newlines(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t == SK_LOAD)
        return SIM_E_LOAD_INSIDE.number;
    if (t == TK_EOF)
        return SIM_E_EOF.number;
    // The body is one statement, usually a "{...}" block.
    if (!starts_ordinary(t) && !starts_expression(t))
        return SIM_E_NO_STATEMENT.number;
    int body = sim.machine.write;
    CHECK(compile_ordinary(sim, t, false));
    return finish_body(sim, s, body);
}

int compile_process(Sim &sim)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    // A name that is already a process is usable only when it already has code (code >= 0).
    bool usable =
        t == SK_VAR || t == SK_PROC || t == SK_FUNC || (t == SK_PROCESS && v.sym && v.sym->code >= 0);
    if (!usable)
        return SIM_E_PROCESS.number;
    SimSymbol *p = v.sym;
    p->kind = SK_PROCESS;
    sim.machine.kinds++;
    if (expect(sim, '(', SIM_E_PROCESS) < 0)
        return SIM_E_PROCESS.number;
    std::vector<SimSymbol *> inputs;
    for (;;) {
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        // The "&" before an input signal is optional.
        if (t == '&') {
            t = token(sim, v);
            CHECK(t < -1 ? t : 0);
        }
        if (t != SK_VAR)
            return SIM_E_PROCESS_SIGNAL.number;
        // An input beyond PROCESS_INPUTS_MAX fails with SIM_E_PROCESS_INPUTS.
        if (inputs.size() >= PROCESS_INPUTS_MAX)
            return SIM_E_PROCESS_INPUTS.number;
        inputs.push_back(v.sym);
        t = token(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t == ')')
            break;
        if (t != ',')
            return SIM_E_PROCESS.number;
    }
    {
        // The body's scope ends before the op_process cells are emitted, so those cells are
        // written after the persistent start that finish_body set.
        BodyScope scope(sim, false, true);
        t = token_skip_newlines(sim, v);
        CHECK(t < -1 ? t : 0);
        if (t == TK_EOF)
            return SIM_E_EOF.number;
        if (!starts_process_statement(t))
            return SIM_E_PROCESS_BODY.number;
        int body = sim.machine.write;
        CHECK(compile_ordinary(sim, t, true));
        CHECK(finish_body(sim, p, body));
    }
    // The registration is op_process, the input count, the process symbol, each input's symbol and
    // an end cell.
    CHECK(emit_op(sim, op_process));
    CHECK(emit_num(sim, static_cast<intptr_t>(inputs.size())));
    CHECK(emit_ptr(sim, p));
    for (SimSymbol *s : inputs)
        CHECK(emit_ptr(sim, s));
    return emit_end(sim);
}

int compile_load(Sim &sim)
{
    TokenValue v;
    int t = token(sim, v);
    CHECK(t < -1 ? t : 0);
    if (t != SK_STRING)
        return SIM_E_LOAD_NAME.number;
    // The library is loaded while compiling, and only an end cell is emitted.
    CHECK(load_library(sim, v.text, false));
    return emit_end(sim);
}

// The texts and records of the last top-level statement go with its cells,
// which the next statement is written over: a long stimulus is a long run of
// statements.
void drop_statement_records(Sim &sim)
{
    CompilerState &c = sim.comp;
    // Trims back to the counts that finish_body recorded, so only the texts and records of bodies
    // stay.
    c.texts.resize(c.texts_kept);
    c.records.resize(c.records_kept);
}

int ensure_constants(Sim &sim)
{
    // Made once and reused by the step of every for loop.
    if (!sim.comp.one)
        sim.comp.one = sym_number(sim.symbols, 1);
    return 0;
}

} // namespace

int compile_statement(Sim &sim)
{
    ensure_constants(sim);
    drop_statement_records(sim);
    // Every top-level statement starts with block depths and nesting at 0, so an error partway
    // through a statement does not carry over.
    sim.comp.block_depth = sim.comp.process_depth = sim.comp.nesting = 0;
    TokenValue v;
    int t = token_skip_newlines(sim, v);
    CHECK(t < -1 ? t : 0);
    switch (t) {
    case '}':
        // A "}" at top level has no block to close.
        return SIM_E_BRACE.number;
    case TK_EOF:
        // TK_EOF is returned as it is, so the caller can tell the end of input from a compiled
        // statement (0).
        return TK_EOF;
    case SK_PROC_KW:
    case SK_FUNC_KW:
        CHECK(compile_proc(sim, t));
        CHECK(emit_end(sim));
        return 0;
    case SK_LOAD:
        CHECK(compile_load(sim));
        return 0;
    case SK_PROCESS:
        CHECK(compile_process(sim));
        return 0;
    default:
        break;
    }
    if (starts_ordinary(t)) {
        CHECK(compile_ordinary(sim, t, false));
        CHECK(emit_end(sim));
        return 0;
    }
    int ref = 0;
    // Any other statement is an expression whose value is assigned to the dot symbol; rhs is true
    // so a constructor is stored as a group, the first flag says whether the value is a reference,
    // and the "@" flag is 0.
    CHECK(compile_expr(sim, t, true, true, ref));
    CHECK(emit_op(sim, op_push_ref));
    CHECK(emit_ptr(sim, sim.symbols.dot));
    CHECK(emit_op(sim, op_assign));
    CHECK(emit_num(sim, ref != 0));
    CHECK(emit_num(sim, 0));
    CHECK(emit_end(sim));
    return 0;
}

int compile_definitions(Sim &sim)
{
    ensure_constants(sim);
    TokenValue v;
    for (;;) {
        // Each definition starts from a reset machine and trimmed records; only the persistent
        // code and records of earlier bodies remain.
        machine_reset(sim);
        drop_statement_records(sim);
        int t = token(sim, v);
        // The end of input is success here, and it is tested before the error check.
        if (t == TK_EOF)
            return 0;
        CHECK(t < -1 ? t : 0);
        if (t == TK_NEWLINE)
            continue;
        if (t == SK_PROC_KW || t == SK_FUNC_KW) {
            CHECK(compile_proc(sim, t));
            continue;
        }
        // A library may hold only procedure, function and process definitions, with newlines
        // between them.
        if (t != SK_PROCESS)
            return SIM_E_LIBRARY_STATEMENT.number;
        CHECK(compile_process(sim));
        // The registration cells begin at the persistent start that finish_body moved past the
        // body, and they are run at once with quit cleared first.
        int start = sim.machine.persistent;
        sim.machine.quit = false;
        CHECK(run_thread(sim, start));
    }
}
