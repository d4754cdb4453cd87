// flow.cpp: the flow engine: flow lookup, the statement loop with its
// CLEANUP rule, IF statements, built-in calls, program statements and the
// expansion of $n and &n into argument slots (see flow.h).
#include "flow/flow.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"
#include "platform/process.h"
#include "support/breakh.h"
#include "support/config.h"
#include "support/partsdb.h"
#include "support/searchpath.h"

namespace {

// Engine state for one flow.
struct FlowEngine {
    const std::vector<std::string> *script = nullptr;
    size_t pos = 0;
    std::string cfg_path;
    int debug = 0;
    FlowArgVector *vec = nullptr;
    int argc = 0;
    const FlowBuiltinEntry *builtins = nullptr;
    std::string err_arg; // the item the current statement works on
    FlowStatement stmt;
    bool in_cleanup = false; // past the "CLEANUP" marker
};

// A break (Ctrl-C, SIGTERM, SIGHUP) came, to the flow's process or passed
// on from the child it waited for: the flow fails, so that the statements
// behind "CLEANUP" run. Those run to their end whatever breaks come; the
// caller acts on the break once the flow is over.
bool interrupted(const FlowEngine &e)
{
    return !e.in_cleanup && break_pending();
}

int run_statement(FlowEngine &e);

bool at_end(const FlowEngine &e)
{
    return e.pos >= e.script->size();
}

// The token at the current position, or "" at the end of the list.
const std::string &token(const FlowEngine &e)
{
    static const std::string none;
    return at_end(e) ? none : (*e.script)[e.pos];
}

bool starts_with(const std::string &t, char c)
{
    return !t.empty() && t[0] == c;
}

// Vector entry n, or null when it has no value (also past the entries the
// caller stored).
const std::optional<FlowText> *entry_at(const FlowEngine &e, int n)
{
    if (n < 0 || static_cast<size_t>(n) >= e.vec->size() || !(*e.vec)[n])
        return nullptr;
    return &(*e.vec)[n];
}

// The text a slot stands for.
const FlowText &slot_text(const FlowStatement &stmt, const FlowArgVector &vec, int i)
{
    const FlowSlot &s = stmt.slots[i];
    if (s.entry >= 0 && static_cast<size_t>(s.entry) < vec.size() && vec[s.entry])
        return *vec[s.entry];
    return s.text;
}

// ----- expansion ---------------------------------------------------------

// The state of expanding one token: whether a blank run is being skipped.
struct Expander {
    FlowEngine &e;
    bool in_blanks = false;
};

// Stores one byte of the statement buffer. A character may not take its
// last byte, a terminator may.
int store_byte(FlowEngine &e, bool terminator)
{
    if (e.stmt.used >= (terminator ? FLOW_STATEMENT_BYTES : FLOW_STATEMENT_BYTES - 1))
        return MSG_FLOW_STMT_LONG.number;
    ++e.stmt.used;
    return 0;
}

// Opens a new argument slot.
int open_slot(FlowEngine &e)
{
    if (e.stmt.slots.size() >= static_cast<size_t>(FLOW_MAX_SLOTS))
        return MSG_FLOW_SLOTS.number;
    e.stmt.slots.push_back(FlowSlot{});
    return 0;
}

// Puts one character into the current argument: a blank of the product
// ends it and opens the next one (a run of blanks counts once); anything
// else, and every character of the user's, is stored.
int put_char(Expander &x, char c, FlowOrigin origin)
{
    FlowEngine &e = x.e;
    if (is_c_space(c) && origin == FlowOrigin::product) {
        if (x.in_blanks)
            return 0;
        x.in_blanks = true;
        if (int st = store_byte(e, true))
            return st;
        return open_slot(e);
    }
    x.in_blanks = false;
    FlowSlot &slot = e.stmt.slots.back();
    if (slot.entry >= 0)
        return MSG_FLOW_REF_ALONE.number;
    if (int st = store_byte(e, false))
        return st;
    slot.text.push(c, origin);
    return 0;
}

// Reads the number behind a "$" or "&" at `i` of `t`; `i` moves past its
// digits. A number too large for any vector gives INT_MAX.
int read_ref(const std::string &t, size_t &i)
{
    long n = 0;
    while (i < t.size() && is_ascii_digit(t[i])) {
        if (n < 100000)
            n = n * 10 + (t[i] - '0');
        ++i;
    }
    return n >= 100000 ? INT_MAX : static_cast<int>(n);
}

// Expands token `t` into the statement's slots, opening a slot for it
// first. With `expand` on, $n inserts entry n's text (taken literally: a
// "$" or "&" in it is an ordinary character, so a text can never refer to
// other entries or to itself) and &n makes the slot entry n itself; &n
// must stand as a whole argument and name an entry that has a value.
int expand_flow_arg(FlowEngine &e, const std::string &t, bool expand)
{
    if (int st = open_slot(e))
        return st;
    Expander x{e};
    for (size_t i = 0; i < t.size();) {
        char c = t[i];
        if (expand && (c == '$' || c == '&') && i + 1 < t.size() && is_ascii_digit(t[i + 1])) {
            ++i;
            int n = read_ref(t, i);
            if (n > e.argc)
                return FLOW_STATUS_FALSE;
            if (c == '$') {
                if (const auto *entry = entry_at(e, n)) {
                    const FlowText &text = **entry;
                    for (size_t k = 0; k < text.size(); ++k) {
                        if (int st = put_char(x, text.text[k], text.origin[k]))
                            return st;
                    }
                }
                continue;
            }
            FlowSlot &slot = e.stmt.slots.back();
            if (!slot.text.empty() || slot.entry >= 0 || (i < t.size() && !is_c_space(t[i])))
                return MSG_FLOW_REF_ALONE.number;
            if (!entry_at(e, n))
                return MSG_FLOW_UNSET_ENTRY.number;
            slot.entry = n;
            x.in_blanks = false;
            continue;
        }
        if (int st = put_char(x, c, FlowOrigin::product))
            return st;
        ++i;
    }
    return store_byte(e, true);
}

// Empties the statement workspace.
void reset_statement(FlowEngine &e)
{
    e.stmt.slots.clear();
    e.stmt.used = 0;
}

// Collects the tokens from the current position up to a token that begins
// with `closer` (consumed) or the end of the list.
std::vector<std::string> take_until(FlowEngine &e, char closer)
{
    std::vector<std::string> args;
    while (!at_end(e)) {
        const std::string &t = token(e);
        ++e.pos;
        if (starts_with(t, closer))
            break;
        args.push_back(t);
    }
    return args;
}

// Expands every argument token into its own slot.
int expand_all(FlowEngine &e, const std::vector<std::string> &args)
{
    for (const std::string &t : args) {
        if (int st = expand_flow_arg(e, t, true))
            return st;
    }
    return 0;
}

// ----- statements --------------------------------------------------------

// Finds a program on the KELDPATH of the configuration file. Returns 0 with
// the full path, -4154 when not found, or the configuration's status when
// the file cannot be opened or the key cannot be read whole (a program not
// found then may lie in the directories that could not be read: the key is
// named, not the program).
int search_program(FlowEngine &e, const std::string &name, std::string &path)
{
    int slot = cfg_open(e.cfg_path);
    if (slot < 0) {
        e.err_arg = e.cfg_path;
        return cfg_status() ? cfg_status() : CFG_ERR_OPEN;
    }
    // The status word keeps old failures: only this lookup's counts here.
    cfg_state().status = 0;
    std::vector<std::string> dirs = cfg_get(slot, "KELDPATH");
    int unreadable = cfg_status() == CFG_ERR_NOKEY ? 0 : cfg_status();
    bool found = find_program(dirs, name, path);
    cfg_close(slot);
    if (found)
        return 0;
    if (unreadable) {
        e.err_arg = "KELDPATH";
        return unreadable;
    }
    return MSG_FLOW_NO_PROGRAM.number;
}

// An argument as the program gets it. One that begins with the "-" of a
// file name the user gave is a file name, not an option: it is given as
// "./-name", which names the same file. A value the user typed goes on as
// typed.
std::string program_argument(const FlowText &arg)
{
    if (!arg.empty() && arg.text[0] == '-' && arg.origin[0] == FlowOrigin::user_name)
        return "./" + arg.text;
    return arg.text;
}

// One program statement: the program name, its arguments up to "#".
int run_flow_program(FlowEngine &e)
{
    std::string name = token(e);
    ++e.pos;
    std::vector<std::string> args = take_until(e, '#');

    e.err_arg = set_ext(name, "exe");
    std::string path;
    if (int st = search_program(e, e.err_arg, path))
        return st;
    e.err_arg = path;
    reset_statement(e);
    if (int st = expand_flow_arg(e, path, false))
        return st;
    if (int st = expand_all(e, args))
        return st;

    if (e.debug >= 1) {
        std::string line = ": ";
        for (size_t i = 0; i < e.stmt.slots.size(); ++i)
            line += slot_text(e.stmt, *e.vec, static_cast<int>(i)).text + " ";
        std::printf("%s\n", line.c_str());
    }
    if (e.debug >= 2)
        return 0;

    std::vector<std::string> argv;
    for (size_t i = 0; i < e.stmt.slots.size(); ++i)
        argv.push_back(program_argument(slot_text(e.stmt, *e.vec, static_cast<int>(i))));
    int exit_code = 0;
    if (spawn_program(path, argv, exit_code) < 0)
        return MSG_FLOW_CANT_START.number;
    if (exit_code != 0)
        return MSG_FLOW_EXIT_STATUS.number;
    return interrupted(e) ? MSG_FLOW_INTERRUPTED.number : 0;
}

// One built-in call: "(", the name, its arguments up to ")".
int call_flow_builtin(FlowEngine &e)
{
    ++e.pos;
    std::string name = token(e);
    if (!at_end(e))
        ++e.pos;
    std::vector<std::string> args = take_until(e, ')');

    e.err_arg = name;
    if (!e.builtins)
        return MSG_FLOW_NO_BUILTINS.number;
    const FlowBuiltinEntry *b = e.builtins;
    while (b->name && name != b->name)
        ++b;
    if (!b->name)
        return MSG_FLOW_NO_BUILTIN.number;

    reset_statement(e);
    if (int st = expand_all(e, args))
        return st;
    if (e.debug >= 3) {
        std::string line = "Calling " + name + "(";
        for (size_t i = 0; i < e.stmt.slots.size(); ++i)
            line += slot_text(e.stmt, *e.vec, static_cast<int>(i)).text + ", ";
        std::printf("%s)\n", line.c_str());
    }
    if (e.debug >= 4)
        return 0;
    if (static_cast<int>(e.stmt.slots.size()) < b->min_args)
        return MSG_FLOW_BUILTIN_ARGS.number;
    FlowCall call{e.stmt, *e.vec};
    return b->func(call, e.err_arg);
}

// The leading decimal number of a text (0 when there is none), clamped to
// the int range.
int leading_number(const std::string &text)
{
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// One condition term "$n": entry n's number, or 1 when n is out of range
// or the entry has no value.
int flag_term(FlowEngine &e)
{
    const std::string t = token(e);
    ++e.pos;
    e.err_arg = t;
    size_t i = 1;
    int n = (i < t.size() && is_ascii_digit(t[i])) ? read_ref(t, i) : -1;
    int st = 1;
    if (n >= 0 && n <= e.argc) {
        if (const auto *entry = entry_at(e, n))
            st = leading_number((*entry)->text);
    }
    if (e.debug >= 4)
        std::printf(" $%d, stat %d\n", n, st);
    return st;
}

// One condition term of any kind; returns its status (0 is true).
int condition_term(FlowEngine &e)
{
    const std::string &t = token(e);
    if (starts_with(t, '('))
        return call_flow_builtin(e);
    if (starts_with(t, '$'))
        return flag_term(e);
    return run_flow_program(e);
}

// Skips forward to an "ELSE" (when `stop_at_else`) or "ENDIF" at depth 0,
// counting nested IFs; leaves the position at that token (or the end).
void skip_branch(FlowEngine &e, bool stop_at_else)
{
    int depth = 0;
    for (; !at_end(e); ++e.pos) {
        const std::string &t = token(e);
        if (t == "IF") {
            ++depth;
        } else if (t == "ENDIF") {
            if (depth == 0)
                return;
            --depth;
        } else if (t == "ELSE" && depth == 0 && stop_at_else) {
            return;
        }
    }
}

// Traces the token at which an IF is left.
void trace_leave(FlowEngine &e, const std::string &t)
{
    if (e.debug >= 4)
        std::printf("%s\n", t.c_str());
}

// Runs the statements of one branch up to "ELSE", "ENDIF" or the end, then
// steps past the matching "ENDIF". Returns the first failing status or 0.
int run_branch(FlowEngine &e)
{
    while (!at_end(e) && token(e) != "ELSE" && token(e) != "ENDIF") {
        if (int st = run_statement(e)) {
            trace_leave(e, token(e));
            return st;
        }
    }
    skip_branch(e, false);
    trace_leave(e, token(e));
    if (!at_end(e))
        ++e.pos;
    return 0;
}

// Evaluates an IF's condition from the left, without precedence. Returns 0
// with `truth`, or -4164 when a term is followed by neither "THEN" nor
// "&&" nor "||".
int evaluate_condition(FlowEngine &e, bool &truth)
{
    for (;;) {
        bool negate = false;
        if (starts_with(token(e), '!')) {
            negate = true;
            ++e.pos;
        }
        if (e.debug >= 4)
            std::printf("IF %c %s\n", negate ? '!' : ' ', token(e).c_str());
        if (at_end(e))
            return MSG_FLOW_BAD_IF.number;
        bool term = condition_term(e) == 0;
        if (negate)
            term = !term;
        const std::string next = token(e);
        if (next == "THEN") {
            ++e.pos;
            truth = term;
            return 0;
        }
        if (next == "&&") {
            ++e.pos;
            if (term)
                continue;
            truth = false;
            return 0;
        }
        if (next == "||") {
            ++e.pos;
            if (!term)
                continue;
            while (!at_end(e) && token(e) != "THEN")
                ++e.pos;
            if (at_end(e))
                return MSG_FLOW_BAD_IF.number;
            if (e.debug >= 4)
                std::printf("ELSE\n");
            ++e.pos;
            truth = true;
            return 0;
        }
        return MSG_FLOW_BAD_IF.number;
    }
}

// One IF statement; its result is that of the branch that ran.
int run_flow_if(FlowEngine &e)
{
    ++e.pos;
    bool truth = false;
    if (int st = evaluate_condition(e, truth)) {
        trace_leave(e, token(e));
        return st;
    }
    if (e.debug >= 4)
        std::printf("THEN\n");
    if (!truth) {
        skip_branch(e, true);
        if (token(e) != "ELSE") {
            trace_leave(e, token(e));
            if (!at_end(e))
                ++e.pos;
            return 0;
        }
        ++e.pos;
        if (e.debug >= 4)
            std::printf("ELSE\n");
    }
    return run_branch(e);
}

// One statement of any kind at the current position.
int run_statement(FlowEngine &e)
{
    const std::string &t = token(e);
    if (interrupted(e)) {
        e.err_arg = starts_with(t, '(') && e.pos + 1 < e.script->size() ? (*e.script)[e.pos + 1] : t;
        return MSG_FLOW_INTERRUPTED.number;
    }
    if (t == "IF")
        return run_flow_if(e);
    if (starts_with(t, '('))
        return call_flow_builtin(e);
    return run_flow_program(e);
}

} // namespace

// ----- built-in arguments -----------------------------------------------

FlowText flow_user_text(std::string text)
{
    FlowText t(std::move(text));
    t.origin.assign(t.text.size(), FlowOrigin::user_name);
    return t;
}

FlowText flow_user_value(std::string text)
{
    FlowText t(std::move(text));
    t.origin.assign(t.text.size(), FlowOrigin::user_value);
    return t;
}

int flow_arg_count(const FlowCall &call)
{
    return static_cast<int>(call.stmt.slots.size());
}

const std::string &flow_arg(const FlowCall &call, int i)
{
    return slot_text(call.stmt, call.vec, i).text;
}

const FlowText &flow_arg_text(const FlowCall &call, int i)
{
    return slot_text(call.stmt, call.vec, i);
}

// Writes an argument; an &n argument writes vector entry n itself.
int flow_set_arg(FlowCall &call, int i, const FlowText &text)
{
    if (static_cast<int>(text.size()) > FLOW_TEXT_MAX)
        return MSG_FLOW_TEXT_LONG.number;
    FlowSlot &s = call.stmt.slots[i];
    if (s.entry >= 0 && static_cast<size_t>(s.entry) < call.vec.size() && call.vec[s.entry])
        *call.vec[s.entry] = text;
    else
        s.text = text;
    return 0;
}

// ----- the flow ------------------------------------------------------------

// The statement loop: the first failure is kept and the run goes on behind
// the next "CLEANUP"; a second failure ends the flow.
int run_flow_script(const std::vector<std::string> &script, const std::string &cfg_path, int debug,
                    FlowArgVector &vec, int argc, const FlowBuiltinEntry *builtins, std::string &err_arg)
{
    FlowEngine e;
    e.script = &script;
    e.cfg_path = cfg_path;
    e.debug = debug;
    e.vec = &vec;
    e.argc = argc;
    e.builtins = builtins;

    // A break that no statement met fails the flow as it reaches its
    // clean-up part or its end (also one that came during the clean-up);
    // the failing item is then the flow's name.
    int status = 0;
    while (!at_end(e)) {
        if (token(e) == "CLEANUP") {
            if (status == 0 && interrupted(e))
                status = MSG_FLOW_INTERRUPTED.number;
            e.in_cleanup = true;
            ++e.pos;
            continue;
        }
        int st = run_statement(e);
        if (st == 0)
            continue;
        if (status != 0)
            break;
        status = st;
        err_arg = e.err_arg;
        while (!at_end(e) && token(e) != "CLEANUP")
            ++e.pos;
    }
    if (status == 0 && break_pending())
        status = MSG_FLOW_INTERRUPTED.number;
    return status;
}

// Looks up the part and its flow, then runs the script.
int run_flow(int action, const std::string &cfg_path, int debug, FlowArgVector &vec, int argc,
             const FlowBuiltinEntry *builtins, std::string &err_arg)
{
    err_arg = (!vec.empty() && vec[0]) ? vec[0]->text : "";
    const std::string part = err_arg;
    const FxtInfo *info = mpf_fxt_info(part);
    if (!info)
        return MSG_FLOW_NO_PART.number;
    if (action < 0 || static_cast<size_t>(action) >= info->texts.size() ||
        starts_with(info->texts[action], '*') || action == FLOW_PACKAGES)
        return MSG_FLOW_NOT_SUPPORTED.number;
    const std::string flow = info->texts[action];
    err_arg = flow;
    const FxtInfo *script = mpf_fxt_info(flow);
    if (!script)
        return MSG_FLOW_NO_FLOW.number;
    std::vector<std::string> tokens = script->texts;
    return run_flow_script(tokens, cfg_path, debug, vec, argc, builtins, err_arg);
}

// Starts a program and waits (see flow.h). Linux has one way to start a
// program, so there is no second attempt without swapping.
int spawn_program(const std::string &path, const std::vector<std::string> &args, int &exit_status)
{
    if (proc_spawn(path, args, exit_status) < 0) {
        exit_status = 99;
        return -1;
    }
    return 0;
}

int run_system(const std::string &command_line)
{
    return proc_system(command_line);
}
