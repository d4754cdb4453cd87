// smfsynth.cpp: state-machine and truth-table synthesis of `morlat` (see
// morlat.h). A MACHINE: section is read into states with binary codes over
// its state variables, transitions with conditions and state outputs; then
// the current-state equations, one defining equation per state-variable bit
// with a D or T flip-flop chosen from the bit's transition counts, the
// flip-flop primitives, the next-state equations and the output equations
// are written. A T_TAB: section becomes one equation per output.
//
// The terms of one state block form a chain: each later statement of the
// block applies only when every earlier condition is false, and the block
// ends in a transition to the state itself when no condition holds, so that
// in every declared state exactly one term of the machine is true.
#include "smconv/morlat.h"

#include <algorithm>

#include "platform/ascii.h"

namespace {

// Shorthand for a fatal report that shows a source excerpt, used for messages that take no
// arguments.
void fatal_excerpt(Morlat &m, const char *text)
{
    morlat_report(m, RPT_FATAL | RPT_EXCERPT, text);
}

int new_symbol(Morlat &m, const std::string &name, int type)
{
    // smf_symbol finds or enters the name with the given type, and a negative result is reported
    // as a full table. The symbol number is returned unchanged either way.
    int sym = smf_symbol(m.syms, name, type);
    if (sym < 0)
        morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Symbol table full at: %s", name);
    return sym;
}

int symbol_type(const Morlat &m, int sym)
{
    // Reads the table entry directly, so sym must be a valid index (not negative).
    return m.syms.entries[sym].type;
}

const char *sym_name(const Morlat &m, int sym)
{
    return smf_symbol_name(m.syms, sym);
}

int find_state(const Machine &mc, int sym)
{
    // A linear search that returns an index into mc.states, not a symbol number. It returns -1
    // when no declared state carries the symbol.
    for (std::size_t i = 0; i < mc.states.size(); ++i)
        if (mc.states[i].sym == sym)
            return static_cast<int>(i);
    return -1;
}

int find_state(const Morlat &m, const Machine &mc, const std::string &name)
{
    // The name must be known as a state symbol, and that symbol must belong to this machine. If
    // either lookup fails, the result is -1.
    int sym = smf_find_symbol(m.syms, name, SYM_STATE);
    return sym < 0 ? -1 : find_state(mc, sym);
}

// The first character of the next token, not consumed (-1 at the end).
int peek_char(Morlat &m)
{
    // Pushed-back tokens are read before the input, and the newest one is at the back. Otherwise
    // blanks are skipped and the next input character is returned without being consumed.
    if (!m.rd.pushed.empty())
        return static_cast<unsigned char>(m.rd.pushed.back().text[0]);
    return smf_skip_blanks(m);
}

// Reads a postfix "'" if one follows; true when it did. (Looking at the
// next character keeps a following label a label.)
bool take_postfix(Morlat &m)
{
    if (peek_char(m) != '\'')
        return false;
    // The quote token is consumed and thrown away, because the caller only needs to know that it
    // was there.
    std::string t;
    smf_next_token(m, t, SMF_NAME_MAX);
    return true;
}

// The value of a 0, 1 or X item: '1', '0', 'X', or 0 for a name.
char const_value(SmfLit v)
{
    // A negation flips 0 and 1 but leaves X as X. For example, "1'" (SYM_ONE with neg) yields '0',
    // and "X'" still yields 'X'.
    switch (v.sym) {
    case SYM_ONE:
        return v.neg ? '0' : '1';
    case SYM_ZERO:
        return v.neg ? '1' : '0';
    case SYM_X:
        return 'X';
    default:
        return 0;
    }
}

// The section code of the token that ended a machine or a table.
int end_code(int kind, const std::string &tok)
{
    // At the end of input, an explicit END$ token gives SEC_END and anything else gives SEC_EOF. A
    // keyword is mapped by its section name.
    if (kind == SMF_EOF)
        return tok == "END$" ? SEC_END : SEC_EOF;
    return smf_section_code(tok);
}

// ---- machine head ------------------------------------------------------------------------

void parse_machine_name(Morlat &m, Machine &mc)
{
    std::string tok;
    int kind = smf_next_token(m, tok, SMF_NAME_MAX);
    // When the name is not an identifier, a keyword or the end of input is pushed back so the next
    // stage still sees it. Any other token is dropped, and the machine keeps an empty name.
    if (kind != SMF_IDENT) {
        morlat_report(m, RPT_EXCERPT, "Illegal state machine name: %s", tok);
        if (kind == SMF_KEYWORD || kind == SMF_EOF)
            smf_push_back(m, tok, kind);
        return;
    }
    mc.name = tok;
    // The token after the name is only checked: a keyword or an identifier is expected, and the
    // token is pushed back in every case.
    kind = smf_next_token(m, tok, SMF_NAME_MAX);
    if (kind != SMF_KEYWORD && kind != SMF_IDENT)
        morlat_report(m, RPT_EXCERPT, "Illegal state machine name: %s", tok);
    smf_push_back(m, tok, kind);
}

// Maps a control keyword to the Machine field that receives its signal symbol.
struct ControlDef {
    const char *keyword;
    int Machine::*signal; // null: STATEVARS:
};
const ControlDef kControls[] = {
    {"CLOCK:", &Machine::clock}, {"CLEAR:", &Machine::clear}, {"PRESET:", &Machine::preset},
    {"OE:", &Machine::oe},       {"STATEVARS:", nullptr},
};

void parse_machine_controls(Morlat &m, Machine &mc)
{
    // Reads keyword and value pairs until a token that is not in kControls, and that token is
    // pushed back. A keyword given twice overwrites the earlier value.
    for (;;) {
        std::string tok, value;
        int kind = smf_next_token(m, tok, SMF_NAME_MAX);
        const ControlDef *def = nullptr;
        for (const ControlDef &d : kControls)
            if (kind == SMF_KEYWORD && tok == d.keyword)
                def = &d;
        if (!def) {
            smf_push_back(m, tok, kind);
            break;
        }
        int vkind = smf_next_token(m, value, SMF_NAME_MAX);
        // A bad value is reported but not fatal. If it is a keyword, it is pushed back so the loop
        // can read it as the next control.
        if (vkind != SMF_IDENT) {
            morlat_report(m, RPT_EXCERPT, "Illegal state machine %s name (%s)", tok, value);
            if (vkind == SMF_KEYWORD || vkind == SMF_EOF)
                smf_push_back(m, value, vkind);
            continue;
        }
        // CLOCK:, CLEAR:, PRESET: and OE: store a plain symbol. STATEVARS: keeps its raw text for
        // machine_type to interpret later.
        if (def->signal)
            mc.*def->signal = new_symbol(m, value, SYM_PLAIN);
        else
            mc.sv_type = value;
    }
    // A negative clock symbol is reported as a missing clock. The report is not fatal, so parsing
    // goes on.
    if (mc.clock < 0)
        morlat_report(m, RPT_EXCERPT, "Missing clock definition for machine %s", mc.name);
}

void parse_state_variables(Morlat &m, Machine &mc)
{
    std::string tok;
    int kind = smf_next_token(m, tok, SMF_NAME_MAX);
    if (kind != SMF_KEYWORD || tok != "STATES:")
        fatal_excerpt(m, "Missing or illegal STATES: subsection");
    kind = smf_next_token(m, tok, SMF_NAME_MAX);
    if (kind != SMF_PUNCT || tok != "[")
        fatal_excerpt(m, "State variable definition must begin with '['");
    for (;;) {
        kind = smf_next_token(m, tok, SMF_NAME_MAX);
        if (kind == SMF_PUNCT && tok == "]")
            break;
        int existing = smf_find_symbol(m.syms, tok, SYM_PLAIN);
        // Predefined symbols (indices below SYM_PREDEFINED) and non-identifiers cannot be state
        // variables, and both are fatal here.
        if (kind != SMF_IDENT || (existing >= 0 && existing < SYM_PREDEFINED))
            fatal_excerpt(m, "State variable definition must end with ']'");
        // The limit is checked before the push, so at most SMF_MAX_STATEVARS variables are
        // accepted.
        if (mc.statevars.size() == SMF_MAX_STATEVARS)
            fatal_excerpt(m, "Too many state variables defined");
        // A name already entered with a non-plain type (a state, another state variable, and so
        // on) is a fatal duplicate.
        if (existing >= 0 && symbol_type(m, existing) != SYM_PLAIN)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Duplicate state variable name: (%s)", tok);
        mc.statevars.push_back(new_symbol(m, tok, SYM_STATEVAR));
    }
    if (mc.statevars.empty())
        fatal_excerpt(m, "Auto naming of state variables not supported");
    // Adds one BitCounts per state variable. Index i of counts, of statevars and of every state
    // code all refer to the same bit.
    mc.counts.resize(mc.statevars.size());
}

// ---- state declarations ------------------------------------------------------------------

// The code of a state from its values: a 0 or 1 at position i stands, any
// other position takes its bit from a value that names the i-th state
// variable, else it is X.
std::string state_code(const Machine &mc, const std::vector<SmfLit> &values)
{
    // Example over variables [A,B,C]: the values [1,0,X] give "10X". The values [B,A'] give "01X":
    // position 0 holds a name, so A' is searched for and yields 0; position 1 finds B and yields
    // 1; C is absent, so position 2 is X.
    std::string code;
    for (std::size_t i = 0; i < mc.statevars.size(); ++i) {
        char c = i < values.size() ? const_value(values[i]) : 0;
        if (c != '0' && c != '1') {
            c = 'X';
            for (const SmfLit &v : values)
                if (v.sym == mc.statevars[i])
                    c = v.neg ? '0' : '1';
        }
        code.push_back(c);
    }
    return code;
}

// One state name and its "[" values "]"; returns the number of values.
std::size_t declare_state(Morlat &m, Machine &mc, const std::string &name)
{
    std::string tok;
    int kind = smf_next_token(m, tok, SMF_NAME_MAX);
    if (kind != SMF_PUNCT || tok != "[")
        fatal_excerpt(m, "State variable definition must begin with '['");
    std::vector<SmfLit> values;
    for (;;) {
        kind = smf_next_token(m, tok, SMF_NAME_MAX);
        if (kind == SMF_PUNCT && tok == "]")
            break;
        // A leading "!" and a trailing "'" each invert the value, so using both cancels out.
        bool neg = false;
        if (kind == SMF_NOT) {
            neg = true;
            kind = smf_next_token(m, tok, SMF_NAME_MAX);
        }
        if (kind != SMF_IDENT)
            fatal_excerpt(m, "State variable definition must end with ']'");
        if (take_postfix(m))
            neg = !neg;
        if (values.size() == SMF_MAX_STATEVARS)
            fatal_excerpt(m, "Too many state variables defined");
        // This check comes before the push, so giving more values than there are state variables
        // is fatal. Giving fewer is checked only for the last state, by parse_state_declarations.
        if (values.size() == mc.statevars.size())
            fatal_excerpt(m, "Too many/few state variable values");
        // A name that is not 0, 1 or X only draws a warning. It is kept, because state_code uses
        // it to set the bit of the state variable it names.
        SmfLit v{smf_find_symbol(m.syms, tok, SYM_PLAIN), neg};
        if (const_value(v) == 0) {
            show_source_excerpt(m);
            morlat_report(m, RPT_WARN, "Item %s not 0,1,or X in State Table", tok);
        }
        values.push_back(v);
    }

    std::string code = state_code(mc, values);
    bool all_x = code.find_first_not_of('X') == std::string::npos;
    // One state code containing X makes the whole machine unable to use T flip-flops when the type
    // is chosen automatically in sv_defining_equations.
    if (code.find('X') != std::string::npos)
        mc.toggle_capable = false;
    int existing = smf_find_symbol(m.syms, name, SYM_PLAIN);
    // A name that is predefined or already typed is reported but not fatal. The state is not
    // added, and its values still count for the caller's check.
    if (existing >= 0 && (existing < SYM_PREDEFINED || symbol_type(m, existing) != SYM_PLAIN)) {
        morlat_report(m, RPT_EXCERPT, "Duplicate state name: (%s)", name);
        return values.size();
    }
    int sym = smf_symbol(m.syms, name, SYM_STATE);
    if (sym < 0)
        morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Too many STATES for symbol table:  %s\n", name);
    if (all_x)
        morlat_report(m, RPT_EXCERPT, "State %s has no state variable assignment (all X)", name);
    // All-X codes are left out of the duplicate-code check, since they already drew their own
    // report.
    for (const SmfState &s : mc.states)
        if (!all_x && s.code == code)
            morlat_report(m, RPT_EXCERPT, "Duplicate state variable assignment: (%s)", name);
    mc.states.push_back({sym, code, false});
    // The value count lets the caller check that the last declaration was complete.
    return values.size();
}

void parse_state_declarations(Morlat &m, Machine &mc)
{
    std::size_t last_values = 0;
    for (;;) {
        std::string tok;
        // The label-aware tokenizer is used because a label, the first state block's name, ends
        // the declarations.
        int kind = smf_next_token_label(m, tok, SMF_NAME_MAX);
        if (kind == SMF_LABEL) {
            std::string next;
            int nkind = smf_next_token_label(m, next, SMF_NAME_MAX);
            // A label followed by "[" is treated as fatal here rather than as a state block.
            if (nkind == SMF_PUNCT && next == "[")
                fatal_excerpt(m, "State variable definition must begin with '['");
            // The two tokens are pushed back in reverse order so that the label is read first
            // again.
            smf_push_back(m, next, nkind);
            smf_push_back(m, tok, kind);
            break;
        }
        if (kind == SMF_KEYWORD || kind == SMF_EOF) {
            smf_push_back(m, tok, kind);
            break;
        }
        if (kind != SMF_IDENT)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "State declaration section must end with ']': %s", tok);
        last_values = declare_state(m, mc, tok);
    }
    // The machine needs at least one state, and the last declaration must give a value for every
    // state variable.
    if (mc.states.empty() || last_values < mc.statevars.size())
        fatal_excerpt(m, "Auto state assignment not supported");
}

// One equation a state: the state is the AND of its code's literals.
void current_state_equations(Morlat &m, Machine &mc)
{
    write_banner(m, m.eqf.fp, mc.name, "Current State Equations for ");
    for (const SmfState &s : mc.states) {
        // An all-X state has no literals, so it gets no equation.
        if (s.code.find_first_not_of('X') == std::string::npos)
            continue;
        std::string line = sym_name(m, s.sym);
        bool first = true;
        for (std::size_t i = 0; i < s.code.size(); ++i) {
            if (s.code[i] == 'X')
                continue;
            // Example over [A,B,C]: state S with code "1X0" becomes "S = A*C';". X positions are
            // skipped, and a 0 bit is written as the variable with a postfix "'".
            line += first ? " = " : "*";
            line += sym_name(m, mc.statevars[i]);
            if (s.code[i] == '0')
                line += "'";
            first = false;
        }
        morlat_put(m, m.eqf.fp, line + ";\n", "I/O Error (W): equation");
    }
}

// ---- state blocks ------------------------------------------------------------------------

struct Block {
    // The value -1 means no block is open yet, so statements met at that point are rejected.
    int state = -1;      // index of the block's state
    bool output = false; // after ASSERT:
    bool uncond = false; // an unconditional transition was seen
    // Set once the default self-transition has been decided, so that closing the block again adds
    // nothing.
    bool closed = false;
    // An index into mc.terms. The terms of a block link backwards through SmfTerm::chain to the
    // block's first term, whose chain is -1.
    int chain = -1; // the block's newest term
};

void count_bit_transitions(Machine &mc, int from, int to)
{
    const std::string &f = mc.states[from].code, &t = mc.states[to].code;
    for (std::size_t i = 0; i < f.size(); ++i) {
        BitCounts &c = mc.counts[i];
        // A destination bit of X adds to no count. The hold and toggle counts also need the source
        // bit to be known.
        if (t[i] == 'X')
            continue;
        (t[i] == '1' ? c.to1 : c.to0)++;
        if (f[i] != 'X')
            (f[i] == t[i] ? c.hold : c.toggle)++;
    }
}

// Adds the transition from state `from` to state `to` under `cond` and the
// chain; returns the new term.
int add_transition(Machine &mc, int from, int to, const SmfItems &cond, int chain)
{
    count_bit_transitions(mc, from, to);
    // The term remembers the previous term of the block, so write_chain_term can AND in the
    // complements of every earlier condition.
    mc.terms.push_back({from, cond, chain});
    int term = static_cast<int>(mc.terms.size()) - 1;
    auto it = std::find_if(mc.next.begin(), mc.next.end(), [&](const NextEntry &e) { return e.state == to; });
    // Each destination state gets one NextEntry, created the first time it is used. Its used flag
    // starts false and is set only when a defining equation refers to its .n signal.
    if (it == mc.next.end()) {
        mc.next.push_back({false, to, {}});
        it = mc.next.end() - 1;
    }
    // Inserting at the front keeps each entry's terms newest first, and the equations are written
    // in that order.
    it->terms.insert(it->terms.begin(), term);
    return term;
}

void add_output(Machine &mc, int state, int signal, const SmfItems &cond)
{
    // Output terms get a chain of -1: ASSERT statements are independent and are not excluded by
    // earlier ones.
    mc.terms.push_back({state, cond, -1});
    int term = static_cast<int>(mc.terms.size()) - 1;
    auto it = std::find_if(mc.outputs.begin(), mc.outputs.end(),
                           [&](const OutputEntry &e) { return e.signal == signal; });
    if (it == mc.outputs.end()) {
        mc.outputs.push_back({signal, {}});
        it = mc.outputs.end() - 1;
    }
    it->terms.insert(it->terms.begin(), term);
}

// The warning of a state output that names a state variable or a pin, or null.
const char *output_conflict(const Morlat &m, int signal)
{
    // The returned format expects the output name and then the machine name.
    if (symbol_type(m, signal) == SYM_STATEVAR)
        return "State output %s conflicts with state variable in %s.";
    for (const PinEntry &p : m.inputs)
        if (p.name == signal)
            return "State output %s conflicts with design input in %s.";
    for (const PinEntry &p : m.outputs)
        if (p.name == signal)
            return "State output %s conflicts with design output in %s.";
    return nullptr;
}

void close_block(Machine &mc, Block &b)
{
    // The default self-transition covers the case where no condition of the block holds. Its empty
    // condition, together with the chain, turns into source * (every earlier condition)'. It is
    // skipped when no block is open, once outputs have begun, or after an unconditional
    // transition, which already covers that case.
    if (b.state >= 0 && !b.closed && !b.output && !b.uncond)
        add_transition(mc, b.state, b.state, {}, b.chain);
    b.closed = true;
}

enum CondResult { COND_OK, COND_ERROR, COND_STOP };

// Wraps a condition in "(" ")", with a second pair inside when an OR stands
// after its last ")" (or anywhere in a condition without parentheses).
SmfItems wrap_condition(const SmfItems &items)
{
    // last is the position just after the final ")", or 0 when there is none, so that the OR
    // search covers the whole condition.
    std::size_t last = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].sym == SYM_RPAREN)
            last = i + 1;
    bool or_after = false;
    for (std::size_t i = last; i < items.size(); ++i)
        or_after = or_after || items[i].sym == SYM_PLUS || items[i].sym == SYM_HASH;
    SmfItems out{{SYM_LPAREN}};
    // Examples: "A*B+C" becomes "((A*B+C))", "(A+B)*C" becomes "((A+B)*C)", and "(A+B)*C+D"
    // becomes "(((A+B)*C+D))".
    if (or_after)
        out.push_back({SYM_LPAREN});
    out.insert(out.end(), items.begin(), items.end());
    if (or_after)
        out.push_back({SYM_RPAREN});
    out.push_back({SYM_RPAREN});
    return out;
}

int binop_symbol(const std::string &tok)
{
    // Only the first character is examined. Any operator outside the four listed returns -1, which
    // parse_condition reports as an illegal character.
    switch (tok[0]) {
    case '*':
        return SYM_STAR;
    case '&':
        return SYM_AMP;
    case '+':
        return SYM_PLUS;
    case '#':
        return SYM_HASH;
    default:
        return -1; // "=" has no meaning in a condition
    }
}

// Reads a condition up to its terminator: THEN for IF (labels end it, as a
// statement cut short), ":" for a CASE item (where "A:" is the condition A
// and its ":"). The first fault is reported and the rest skipped up to the
// terminator; a label, keyword or the end of the input stops the reading
// (pushed back).
CondResult parse_condition(Morlat &m, Machine &mc, bool in_case, SmfItems &out)
{
    SmfItems items;
    // expect_operand alternates between operands and operators. pending_neg gathers prefix NOTs
    // for the next identifier, any records that some token was seen, and depth counts open
    // parentheses.
    bool expect_operand = true, pending_neg = false, any = false, failed = false;
    int depth = 0;
    auto fail = [&](const char *text, const std::string *tok = nullptr) {
        if (tok)
            morlat_report(m, RPT_EXCERPT, text, *tok, mc.name);
        else
            morlat_report(m, RPT_EXCERPT, text, mc.name);
        failed = true;
    };
    for (;;) {
        std::string tok;
        int kind =
            in_case ? smf_next_token(m, tok, SMF_NAME_MAX) : smf_next_token_label(m, tok, SMF_NAME_MAX);
        // In a CASE item, "A:" may be read as a control keyword. When an operand is expected and
        // the keyword is not a section name, its ":" is cut off and pushed back, so that A becomes
        // the operand and the ":" becomes the terminator.
        if (in_case && kind == SMF_KEYWORD && smf_section_code(tok) == SEC_UNKNOWN && expect_operand) {
            // A control keyword's word as an input name, with the item's ":".
            tok.pop_back();
            smf_push_back(m, ":", SMF_PUNCT);
            kind = SMF_IDENT;
        }
        // A stop token is pushed back unread, and the caller returns without reading a
        // destination. An error is reported only if none was reported before.
        if (kind == SMF_EOF || kind == SMF_KEYWORD || kind == SMF_LABEL) {
            if (!failed)
                fail(kind == SMF_EOF ? "Unexpected EOF in %s." : "Syntax error in %s.");
            smf_push_back(m, tok, kind);
            return COND_STOP;
        }
        bool terminator =
            in_case ? (kind == SMF_PUNCT && tok == ":") : (kind == SMF_IDENT && same_nocase(tok, "THEN"));
        if (terminator) {
            // Only the first fault is reported, checked in this order: an empty condition, a
            // trailing operator, then unbalanced parentheses. The terminator is consumed in every
            // case.
            if (!failed && !any)
                fail("Missing expression in %s.");
            else if (!failed && expect_operand)
                fail("Missing identifier in %s.");
            else if (!failed && depth != 0)
                fail("Mismatched () in %s.");
            break;
        }
        // After a fault, tokens are skipped until the terminator or a stop token.
        if (failed)
            continue;
        any = true;
        if (expect_operand) {
            if (kind == SMF_NOT) {
                // A NOT before "(" stays in the items as its own symbol, keeping its spelling. A
                // NOT before a name only toggles pending_neg, so "!!A" reads as A.
                if (peek_char(m) == '(')
                    items.push_back({tok == "!" ? SYM_BANG : SYM_SLASH});
                else
                    pending_neg = !pending_neg;
            } else if (kind == SMF_IDENT) {
                // An unknown identifier is entered as a plain symbol, which makes it an input of
                // the equations. A state name is rejected, since states are not allowed in
                // conditions.
                int sym = new_symbol(m, tok, SYM_PLAIN);
                if (symbol_type(m, sym) == SYM_STATE) {
                    fail("State name used in expression in %s.");
                    continue;
                }
                SmfLit lit{sym, pending_neg};
                pending_neg = false;
                // Each postfix quote toggles the literal again, so "A''" reads as A.
                while (take_postfix(m))
                    lit.neg = !lit.neg;
                items.push_back(lit);
                expect_operand = false;
            } else if (kind == SMF_PUNCT && tok == "(") {
                items.push_back({SYM_LPAREN});
                ++depth;
            } else if (kind == SMF_BINOP || (kind == SMF_PUNCT && tok == ")")) {
                fail("Missing identifier in %s.");
            } else {
                fail("Illegal character %s detected in %s.", &tok);
            }
        } else {
            if (kind == SMF_BINOP && binop_symbol(tok) >= 0) {
                items.push_back({binop_symbol(tok)});
                expect_operand = true;
            } else if (kind == SMF_PUNCT && tok == ")") {
                if (depth == 0) {
                    fail("Mismatched () in %s.");
                    continue;
                }
                --depth;
                items.push_back({SYM_RPAREN});
                // Quotes after ")" are kept as SYM_QUOTE items, because they complement the whole
                // group.
                while (take_postfix(m))
                    items.push_back({SYM_QUOTE});
            } else if (kind == SMF_IDENT || kind == SMF_NOT || (kind == SMF_PUNCT && tok == "(")) {
                fail("Missing binary operator in %s.");
            } else {
                fail("Illegal character %s detected in %s.", &tok);
            }
        }
    }
    if (failed)
        return COND_ERROR;
    // Only a fault-free condition reaches out; on error, out is left unchanged.
    out = wrap_condition(items);
    return COND_OK;
}

// Reads the destination identifier of an IF or a CASE item; false after
// "Missing destination state" (the token is read again).
bool read_destination(Morlat &m, Machine &mc, bool in_case, std::string &dst)
{
    // IF destinations use the label-aware tokenizer, so that a label which follows ends the
    // statement.
    int kind = in_case ? smf_next_token(m, dst, SMF_NAME_MAX) : smf_next_token_label(m, dst, SMF_NAME_MAX);
    if (kind == SMF_IDENT)
        return true;
    morlat_report(m, RPT_EXCERPT, "Missing destination state in %s.", mc.name);
    // The token is pushed back so the block loop can read it again as a label, a keyword or a new
    // statement.
    smf_push_back(m, dst, kind);
    return false;
}

// IF condition THEN state (or output). `dry`: the statement is unreachable
// and adds nothing.
void parse_if(Morlat &m, Machine &mc, Block &b, bool dry)
{
    SmfItems cond;
    CondResult r = parse_condition(m, mc, false, cond);
    if (r == COND_STOP)
        return;
    std::string dst;
    // The destination is read even after a faulty or unreachable condition, so the input stays in
    // step with the statement.
    if (!read_destination(m, mc, false, dst) || r != COND_OK || dry)
        return;
    if (!b.output) {
        int to = find_state(m, mc, dst);
        if (to < 0) {
            // Dropping the transition would make the equations say less
            // than the source: an error, so that no NRM file is written.
            morlat_report(m, RPT_EXCERPT, "Undefined state:  (%s) in %s.", dst, mc.name);
            return;
        }
        // The block's chain advances, so later statements of the block get this condition
        // complemented.
        b.chain = add_transition(mc, b.state, to, cond, b.chain);
        return;
    }
    // In an ASSERT: section the destination names an output signal, not a state.
    int signal = new_symbol(m, dst, SYM_PLAIN);
    // A conflicting conditional output is warned about and not added.
    if (const char *conflict = output_conflict(m, signal)) {
        morlat_report(m, RPT_WARN, conflict, dst, mc.name);
        return;
    }
    add_output(mc, b.state, signal, cond);
}

// CASE items condition ":" state, up to ENDCASE.
void parse_case(Morlat &m, Machine &mc, Block &b, bool dry)
{
    for (;;) {
        std::string tok;
        int kind = smf_next_token(m, tok, SMF_NAME_MAX);
        // ENDCASE is matched case-insensitively and consumed. Anything else is pushed back to be
        // read as the item's condition.
        if (kind == SMF_IDENT && same_nocase(tok, "ENDCASE"))
            return;
        smf_push_back(m, tok, kind);
        SmfItems cond;
        CondResult r = parse_condition(m, mc, true, cond);
        if (r == COND_STOP)
            return;
        std::string dst;
        // A faulty item or an unreachable CASE still consumes its destination, then goes on to the
        // next item.
        if (!read_destination(m, mc, true, dst) || r != COND_OK || dry)
            continue;
        int to = find_state(m, mc, dst);
        if (to < 0)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Undefined state:  (%s) in %s.", dst, mc.name);
        // Each item is chained after the previous one, so a later item applies only when the
        // block's earlier conditions are all false.
        b.chain = add_transition(mc, b.state, to, cond, b.chain);
    }
}

void transition_statement(Morlat &m, Machine &mc, Block &b, int kind, const std::string &tok)
{
    if (kind == SMF_IDENT && same_nocase(tok, "IF")) {
        if (b.uncond)
            morlat_report(m, RPT_EXCERPT, "Unreachable IF statement in %s.", mc.name);
        // Unreachable statements are still parsed in dry mode, so their tokens are consumed
        // without adding terms.
        parse_if(m, mc, b, b.uncond);
    } else if (kind == SMF_IDENT && same_nocase(tok, "CASE")) {
        if (b.uncond)
            morlat_report(m, RPT_EXCERPT, "Unreachable CASE statement in %s.", mc.name);
        parse_case(m, mc, b, b.uncond);
    } else if (kind == SMF_IDENT) {
        if (b.uncond) {
            morlat_report(m, RPT_WARN, "Unreachable unconditional:  (%s) in %s.", tok, mc.name);
            return;
        }
        int to = find_state(m, mc, tok);
        if (to < 0)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Undefined state:  (%s) in %s.", tok, mc.name);
        // The chain is not advanced: after this term, further statements of the block are
        // unreachable. Setting uncond also stops close_block from adding the default
        // self-transition.
        add_transition(mc, b.state, to, {}, b.chain);
        b.uncond = true;
    } else {
        morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Illegal transistion statement in %s.", mc.name);
    }
}

void output_statement(Morlat &m, Machine &mc, Block &b, int kind, const std::string &tok)
{
    if (kind == SMF_IDENT && same_nocase(tok, "IF")) {
        parse_if(m, mc, b, false);
    } else if (kind == SMF_IDENT && same_nocase(tok, "CASE")) {
        morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Illegal CASE in OUTPUT section of %s.", mc.name);
    } else if (kind == SMF_IDENT) {
        // An unconditional output is warned about on conflict but still added, asserted for the
        // whole state.
        int signal = new_symbol(m, tok, SYM_PLAIN);
        if (const char *conflict = output_conflict(m, signal))
            morlat_report(m, RPT_WARN, conflict, tok, mc.name);
        add_output(mc, b.state, signal, {});
    } else {
        morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Illegal state output statement in %s.", mc.name);
    }
}

bool is_assert_label(const std::string &tok)
{
    return same_nocase(tok, "ASSERT") || same_nocase(tok, "ASSERTS") || same_nocase(tok, "OUTPUTS");
}

// Switches the block to its state outputs.
void begin_outputs(Morlat &m, Machine &mc, Block &b, const std::string &label)
{
    // OUTPUTS is accepted as a synonym of ASSERT, with a warning.
    if (same_nocase(label, "OUTPUTS"))
        morlat_report(m, RPT_WARN | RPT_EXCERPT, "%s recognized for ASSERT: section", label);
    // The transition part is closed before the switch, so its default self-transition is added
    // while the block still counts as transitions.
    close_block(mc, b);
    b.output = true;
}

// ---- equations ---------------------------------------------------------------------------

FILE *eqf(Morlat &m)
{
    return m.eqf.fp;
}

void write_constant(Morlat &m, SmfLit left, const char *suffix, bool high)
{
    // Example: a bit that never becomes 0 gives "Qi.d = VCC;". The caller passes high = false when
    // it never becomes 1, which writes GND.
    eq_begin(m, eqf(m), left, suffix);
    eq_write_char(m, eqf(m), '=');
    eq_write_name(m, eqf(m), {high ? SYM_VCC : SYM_GND}, nullptr);
    eq_write_char(m, eqf(m), ';');
}

// Qi.d: the next-state signals of the destinations whose bit i is 1 (or, in
// the complement form, 0); X bits are left out.
void d_equation(Morlat &m, Machine &mc, std::size_t i)
{
    const BitCounts &c = mc.counts[i];
    // A count of 0 in either direction makes the bit constant. When there are no counts at all,
    // to0 is 0, so the bit is written as VCC.
    if (std::min(c.to1, c.to0) == 0) {
        write_constant(m, {mc.statevars[i]}, ".d", c.to0 == 0);
        return;
    }
    // The shorter form is used. For example, to1=3 and to0=1 writes Qi'.d as the sum of the .n
    // signals of destinations whose bit is 0.
    bool complement = c.to0 < c.to1;
    char want = complement ? '0' : '1';
    eq_begin(m, eqf(m), {mc.statevars[i], complement}, ".d");
    eq_write_char(m, eqf(m), '=');
    bool first = true;
    for (NextEntry &e : mc.next) {
        // Destinations whose bit is X, or whose bit has the other value, are left out.
        if (mc.states[e.state].code[i] != want)
            continue;
        if (!first)
            eq_write_char(m, eqf(m), '+');
        eq_write_name(m, eqf(m), {mc.states[e.state].sym}, ".n");
        // The mark lets next_state_equations write only the .n signals that some defining equation
        // used.
        e.used = true;
        first = false;
    }
    eq_write_char(m, eqf(m), ';');
}

// Qi.t: source * destination.n for the transitions that change bit i (or,
// in the complement form, keep it). A source whose bit i is X may hold
// either value: its term also takes the literal of Qi that makes the
// transition change (or keep) the bit.
void t_equation(Morlat &m, Machine &mc, std::size_t i)
{
    struct Pair {
        int from, entry;
    };
    std::vector<Pair> pairs;
    bool x_source = false;
    // Collects each distinct pair of source state and destination entry once, in mc.next order and
    // newest term first within each entry.
    for (std::size_t e = 0; e < mc.next.size(); ++e) {
        for (int t : mc.next[e].terms) {
            int from = mc.terms[t].source;
            bool seen = std::any_of(pairs.begin(), pairs.end(), [&](const Pair &p) {
                return p.from == from && p.entry == static_cast<int>(e);
            });
            if (seen)
                continue;
            pairs.push_back({from, static_cast<int>(e)});
            // An X source bit with a known destination bit means the bit's change depends on Qi
            // itself. Such a bit cannot be a constant, even when the counts suggest one. This only
            // happens when T is forced, because any X clears toggle_capable for the automatic
            // choice.
            x_source =
                x_source || (mc.states[from].code[i] == 'X' && mc.states[mc.next[e].state].code[i] != 'X');
        }
    }
    const BitCounts &c = mc.counts[i];
    // When hold is 0, every counted transition toggles, so the equation is VCC; when toggle is 0,
    // it is GND.
    if (std::min(c.toggle, c.hold) == 0 && !x_source) {
        write_constant(m, {mc.statevars[i]}, ".t", c.hold == 0);
        return;
    }
    // The shorter form is used: the plain form lists the toggling pairs, and the complement form
    // lists the holding pairs.
    bool complement = c.hold < c.toggle;
    eq_begin(m, eqf(m), {mc.statevars[i], complement}, ".t");
    eq_write_char(m, eqf(m), '=');
    bool first = true;
    for (const Pair &p : pairs) {
        NextEntry &e = mc.next[p.entry];
        char f = mc.states[p.from].code[i], t = mc.states[e.state].code[i];
        // An X destination bit never appears. A known source is kept only when it toggles (plain
        // form) or holds (complement form).
        if (t == 'X' || (f != 'X' && (f != t) == complement))
            continue;
        if (!first)
            eq_write_char(m, eqf(m), '+');
        eq_write_name(m, eqf(m), {mc.states[p.from].sym}, nullptr);
        eq_write_char(m, eqf(m), '*');
        eq_write_name(m, eqf(m), {mc.states[e.state].sym}, ".n");
        if (f == 'X') {
            // Toggle when Qi differs from the destination's bit; hold
            // when it equals it.
            eq_write_char(m, eqf(m), '*');
            // Example, plain form with destination bit 1: the literal is Qi', so the flip-flop
            // toggles only when Qi is 0. In the complement form the literal is Qi, so it holds
            // when Qi is already 1.
            eq_write_name(m, eqf(m), {mc.statevars[i], (t == '1') != complement}, nullptr);
        }
        e.used = true;
        first = false;
    }
    eq_write_char(m, eqf(m), ';');
}

void flip_flop(Morlat &m, Machine &mc, std::size_t i, bool toggle)
{
    // smf_nrm_name takes a negation flag by reference, so each call gets a fresh false value.
    auto text = [&](int sym) {
        bool neg = false;
        return smf_nrm_name(m, {sym}, neg);
    };
    std::string name = text(mc.statevars[i]);
    auto out = std::find_if(m.outputs.begin(), m.outputs.end(),
                            [&](const PinEntry &p) { return p.name == mc.statevars[i]; });
    char kind = toggle ? 'T' : 'R', input = toggle ? 't' : 'd';
    std::string line;
    // A state variable that is also a design output gets the form with two names, which adds the
    // register enable of its pin. Any other state variable gets the NO form. The letter is T for
    // toggle and R for D.
    if (out != m.outputs.end())
        line = format_msg_args("%s, %s = %cO%cF(%s.%c, %s, %s, %s, %s)\n", name, name, kind, kind, name,
                               input, text(mc.clock), text(mc.clear), text(mc.preset),
                               text(register_enable(m, mc, out->pin)));
    else
        line = format_msg_args("%s = NO%cF(%s.%c, %s, %s, %s)\n", name, kind, name, input, text(mc.clock),
                               text(mc.clear), text(mc.preset));
    morlat_put(m, m.net.fp, line, "I/O Error (W): network");
}

int machine_type(Morlat &m, const Machine &mc)
{
    int type = SV_AUTO;
    // STATEVARS: D or T is matched case-insensitively. Other text is warned about and falls back
    // to the automatic choice.
    if (same_nocase(mc.sv_type, "D"))
        type = SV_D;
    else if (same_nocase(mc.sv_type, "T"))
        type = SV_T;
    else if (!mc.sv_type.empty())
        morlat_report(m, RPT_WARN, "Bad STATEVARS: type %s for machine %s ", mc.sv_type, mc.name);
    // The -t and -d options override the machine's own type, with a warning when they contradict
    // it.
    if (m.opt.t_only) {
        if (type == SV_D)
            morlat_report(m, RPT_WARN, "%s variables are T-FFs rather than D-FFs (-t)\n", mc.name);
        type = SV_T;
    } else if (m.opt.d_only) {
        if (type == SV_T)
            morlat_report(m, RPT_WARN, "%s variables are D-FFs rather than T-FFs (-d)\n", mc.name);
        type = SV_D;
    }
    return type;
}

void sv_defining_equations(Morlat &m, Machine &mc)
{
    int type = machine_type(m, mc);
    write_banner(m, eqf(m), mc.name, "SV Defining Equations for State Machine ");
    for (std::size_t i = 0; i < mc.statevars.size(); ++i) {
        const BitCounts &c = mc.counts[i];
        // Each cost is the size of the smaller transition set the equation would list. Example:
        // to1=2 and to0=3 give cost_d 2, while toggle=1 and hold=4 give cost_t 1, so T is chosen.
        int cost_d = std::min(c.to1, c.to0), cost_t = std::min(c.toggle, c.hold);
        bool toggle = type == SV_T;
        if (type == SV_AUTO) {
            // Without toggle ability (the part's, or lost through an X code) the automatic choice
            // is always D. A tie falls to ties_to_t.
            if (!mc.toggle_capable || cost_d < cost_t)
                toggle = false;
            else if (cost_t < cost_d)
                toggle = true;
            else
                toggle = m.opt.ties_to_t;
        }
        if (toggle)
            t_equation(m, mc, i);
        else
            d_equation(m, mc, i);
        flip_flop(m, mc, i, toggle);
    }
}

// One next-state term: (source * condition * (earlier condition)' ...).
void write_chain_term(Morlat &m, const Machine &mc, const SmfTerm &term)
{
    eq_write_char(m, eqf(m), '(');
    eq_write_name(m, eqf(m), {mc.states[term.source].sym}, nullptr);
    if (!term.cond.empty()) {
        eq_write_char(m, eqf(m), '*');
        eq_write_term(m, eqf(m), term.cond, nullptr);
    }
    // Walks the chain from the newest earlier term to the oldest. Example: source S with condition
    // (A) after an earlier (B) writes "(S*(A)*(B)')".
    for (int c = term.chain; c >= 0; c = mc.terms[c].chain) {
        eq_write_char(m, eqf(m), '*');
        eq_write_term(m, eqf(m), mc.terms[c].cond, nullptr);
        eq_write_char(m, eqf(m), '\'');
    }
    eq_write_char(m, eqf(m), ')');
}

void next_state_equations(Morlat &m, Machine &mc)
{
    write_banner(m, eqf(m), mc.name, "Next State Equations for State Machine ");
    for (const NextEntry &e : mc.next) {
        // Entries never referenced by a defining equation are skipped, so this must run after
        // sv_defining_equations has set the used flags.
        if (!e.used)
            continue;
        eq_begin(m, eqf(m), {mc.states[e.state].sym}, ".n");
        eq_write_char(m, eqf(m), '=');
        // Terms come out newest first, since add_transition inserts at the front.
        for (std::size_t k = 0; k < e.terms.size(); ++k) {
            if (k > 0)
                eq_write_char(m, eqf(m), '+');
            write_chain_term(m, mc, mc.terms[e.terms[k]]);
        }
        eq_write_char(m, eqf(m), ';');
    }
}

void output_equations(Morlat &m, Machine &mc)
{
    write_banner(m, eqf(m), mc.name, "Output Equations for State Machine ");
    for (const OutputEntry &o : mc.outputs) {
        eq_begin(m, eqf(m), {o.signal}, nullptr);
        eq_write_char(m, eqf(m), '=');
        for (std::size_t k = 0; k < o.terms.size(); ++k) {
            // Output terms ignore chains: each is its state ANDed with its own condition, or the
            // state alone when unconditional.
            const SmfTerm &term = mc.terms[o.terms[k]];
            if (k > 0)
                eq_write_char(m, eqf(m), '+');
            eq_write_char(m, eqf(m), '(');
            eq_write_name(m, eqf(m), {mc.states[term.source].sym}, nullptr);
            if (!term.cond.empty()) {
                eq_write_char(m, eqf(m), '*');
                eq_write_term(m, eqf(m), term.cond, nullptr);
            }
            eq_write_char(m, eqf(m), ')');
        }
        eq_write_char(m, eqf(m), ';');
    }
}

// A control keyword (CLEAR:, CLOCK:, ...) where a state block may begin,
// whose word names a declared state, is that state's label taken for the
// keyword: the name is reserved, and the machine cannot be read on.
void refuse_reserved_label(Morlat &m, const Machine &mc, int kind, const std::string &tok)
{
    if (kind != SMF_KEYWORD || smf_section_code(tok) != SEC_UNKNOWN)
        return;
    // The trailing ':' of the keyword is removed to recover the word.
    std::string name = tok.substr(0, tok.size() - 1);
    if (find_state(m, mc, name) >= 0)
        morlat_report(m, RPT_FATAL | RPT_EXCERPT,
                      "State name %s is a reserved word: %s: is read as a control of machine %s, not as the "
                      "state's label; rename the state",
                      name, name, mc.name);
}

int parse_state_blocks(Morlat &m, Machine &mc)
{
    std::string tok;
    int kind = smf_next_token_label(m, tok, SMF_NAME_MAX);
    // The check comes before the keyword test below, so a state named like a control is fatal
    // rather than silently ending the machine.
    refuse_reserved_label(m, mc, kind, tok);
    if (kind == SMF_KEYWORD || kind == SMF_EOF) {
        // Without transitions the state variables would have no equations.
        morlat_report(m, RPT_EXCERPT, "No State Transitions defined for %s", mc.name);
        return end_code(kind, tok);
    }
    Block b;
    int code;
    for (;; kind = smf_next_token_label(m, tok, SMF_NAME_MAX)) {
        // ASSERT labels only count inside an open block. Before the first block they fall through
        // and are looked up as state names.
        if (kind == SMF_LABEL && b.state >= 0 && is_assert_label(tok)) {
            begin_outputs(m, mc, b, tok);
            continue;
        }
        if (kind == SMF_LABEL) {
            close_block(mc, b);
            int s = find_state(m, mc, tok);
            if (s < 0)
                morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Undefined state:  (%s) in %s.", tok, mc.name);
            // A fresh Block resets the output, uncond, closed and chain fields for the new state.
            b = Block{s};
            mc.states[s].has_block = true;
            continue;
        }
        // OUTPUTS: in a block's transitions is its ASSERT: label; after the
        // block's outputs it can only be the pin section that follows.
        if (kind == SMF_KEYWORD && tok == "OUTPUTS:" && b.state >= 0 && !b.output) {
            begin_outputs(m, mc, b, "OUTPUTS");
            continue;
        }
        refuse_reserved_label(m, mc, kind, tok);
        if (kind == SMF_KEYWORD || kind == SMF_EOF) {
            code = end_code(kind, tok);
            break;
        }
        // A statement before any state label is fatal.
        if (b.state < 0)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Illegal transistion statement in %s.", mc.name);
        if (b.output)
            output_statement(m, mc, b, kind, tok);
        else
            transition_statement(m, mc, b, kind, tok);
    }
    close_block(mc, b);
    // States without a block hold their value: they get an unconditional self-transition, which
    // also enters their counts.
    for (std::size_t s = 0; s < mc.states.size(); ++s)
        if (!mc.states[s].has_block)
            add_transition(mc, static_cast<int>(s), static_cast<int>(s), {}, -1);
    // The order matters: the defining equations set the used flags that next_state_equations
    // reads.
    sv_defining_equations(m, mc);
    next_state_equations(m, mc);
    output_equations(m, mc);
    return code;
}

// ---- truth tables ------------------------------------------------------------------------

const char *const kTable = "Truth Table";

// The names of a table header up to `sep`.
std::vector<int> read_table_names(Morlat &m, const char *sep, const char *missing)
{
    std::vector<int> names;
    for (;;) {
        std::string tok;
        int kind = smf_next_token(m, tok, SMF_NAME_MAX);
        if (kind == SMF_PUNCT && tok == sep)
            break;
        if (kind == SMF_EOF)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Unexpected EOF in %s.", kTable);
        if (kind != SMF_IDENT)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Illegal character %s detected in %s.", tok, kTable);
        int sym = new_symbol(m, tok, SYM_PLAIN);
        // The constants 0, 1 and X cannot be column names, and a header with one is reported like
        // a missing header.
        if (sym == SYM_ONE || sym == SYM_ZERO || sym == SYM_X)
            fatal_excerpt(m, missing);
        names.push_back(sym);
    }
    if (names.empty())
        fatal_excerpt(m, missing);
    return names;
}

// The values of one row up to `sep`; their count must be `count`.
std::vector<SmfLit> read_table_values(Morlat &m, const char *sep, std::size_t count, const char *mismatch)
{
    std::vector<SmfLit> values;
    for (;;) {
        std::string tok;
        int kind = smf_next_token(m, tok, SMF_NAME_MAX);
        if (kind == SMF_PUNCT && tok == sep)
            break;
        bool neg = false;
        if (kind == SMF_NOT) {
            neg = true;
            kind = smf_next_token(m, tok, SMF_NAME_MAX);
        }
        if (kind == SMF_EOF)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Unexpected EOF in %s.", kTable);
        // A keyword, ":" or ";" reached before this row part's own separator means the row has too
        // few values.
        if (kind == SMF_KEYWORD || (kind == SMF_PUNCT && (tok == ":" || tok == ";")))
            fatal_excerpt(m, mismatch);
        if (kind != SMF_IDENT)
            morlat_report(m, RPT_FATAL | RPT_EXCERPT, "Illegal character %s detected in %s.", tok, kTable);
        if (take_postfix(m))
            neg = !neg;
        values.push_back({new_symbol(m, tok, SYM_PLAIN), neg});
    }
    // The count must match the header exactly, so an extra value is also fatal.
    if (values.size() != count)
        fatal_excerpt(m, mismatch);
    return values;
}

} // namespace

int parse_machine(Morlat &m)
{
    Machine mc;
    // Toggle ability starts from the part and may be lost to an X state code during declaration.
    mc.toggle_capable = m.part_toggle;
    parse_machine_name(m, mc);
    // Both banners are written as soon as the name is known, before any control or state is read.
    write_banner(m, m.net.fp, mc.name, "I/O's for State Machine ");
    write_banner(m, m.eqf.fp, mc.name, "Boolean Equations for State Machine ");
    parse_machine_controls(m, mc);
    parse_state_variables(m, mc);
    parse_state_declarations(m, mc);
    current_state_equations(m, mc);
    // The sub-parsers consume the input in order: controls, STATES: variables, state declarations,
    // then blocks. Current-state equations come before the blocks' equations.
    return parse_state_blocks(m, mc);
}

int parse_truth_table(Morlat &m)
{
    std::vector<int> inputs = read_table_names(m, ":", "Truth table: Missing input declarations.");
    std::vector<int> outputs = read_table_names(m, ";", "Truth table: Missing output declarations.");
    std::vector<std::vector<SmfItems>> terms(outputs.size()); // in row order; written newest first
    // rows counts the rows read; code takes the section code of the token that ends the table.
    int rows = 0, code;
    for (;;) {
        std::string tok;
        int kind = smf_next_token(m, tok, SMF_NAME_MAX);
        if (kind == SMF_KEYWORD || kind == SMF_EOF) {
            code = end_code(kind, tok);
            break;
        }
        // The row's first token is pushed back so read_table_values sees the whole row.
        smf_push_back(m, tok, kind);
        std::vector<SmfLit> in =
            read_table_values(m, ":", inputs.size(), "Truth table: Mismatched input arguments.");
        std::vector<SmfLit> out =
            read_table_values(m, ";", outputs.size(), "Truth table: Mismatched output arguments.");
        ++rows;
        SmfItems term;
        for (std::size_t j = 0; j < in.size(); ++j) {
            char v = const_value(in[j]);
            // Example with inputs A,B,C and the row "1 0 X": the term is A*B'. X inputs add
            // nothing, so a row of all X gives an empty term.
            if (v == '1' || v == '0') {
                term.push_back({inputs[j], v == '0'});
            } else if (v == 0) {
                // A name in an input column is kept as its own literal, and an error is reported.
                term.push_back(in[j]);
                morlat_report(m, RPT_EXCERPT, "Item in truth table not 0,1,X");
            }
        }
        for (std::size_t k = 0; k < out.size(); ++k) {
            char v = const_value(out[k]);
            // A 0 or X output adds no term. A name output ANDs itself onto the row term; for
            // example, "1 0 X : D" gives A*B'*D.
            if (v == '0' || v == 'X')
                continue;
            SmfItems copy = term;
            if (v == 0)
                copy.push_back(out[k]);
            terms[k].push_back(std::move(copy));
        }
    }
    // Without rows, nothing is written and only the error is reported.
    if (rows == 0) {
        morlat_report(m, RPT_EXCERPT, "Truth table: No statements, a DO-NOTHING!.");
        return code;
    }
    write_banner(m, eqf(m), kTable, "Boolean Equation ");
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        eq_begin(m, eqf(m), {outputs[k]}, nullptr);
        eq_write_char(m, eqf(m), '=');
        if (terms[k].empty()) // no row sets it: the output is low
            eq_write_name(m, eqf(m), {SYM_GND}, nullptr);
        // Terms were stored in row order and are written newest first, by iterating in reverse.
        for (auto t = terms[k].rbegin(); t != terms[k].rend(); ++t) {
            if (t != terms[k].rbegin())
                eq_write_char(m, eqf(m), '+');
            eq_write_char(m, eqf(m), '(');
            if (t->empty()) // a row of X inputs holds always
                eq_write_name(m, eqf(m), {SYM_VCC}, nullptr);
            else
                eq_write_term(m, eqf(m), *t, nullptr);
            eq_write_char(m, eqf(m), ')');
        }
        eq_write_char(m, eqf(m), ';');
    }
    return code;
}
