// smcheck.h: an independent judge of what morlat writes, for the tests.
//
// Two readers written apart from the converter: one reads the NRM file (pin
// lists, the flip-flop and input primitives of the network, the equations)
// and evaluates its equations; the other reads the state machines and truth
// tables of the SMF source and gives their meaning directly (the first
// transition of a state whose condition holds, else the state itself; the
// outputs whose conditions hold; a table output is 1 when a matching row
// sets it). `check_design` then runs both from every declared state on
// every input combination (every value of a don't-care state bit too) and
// reports each disagreement as a line of text.
#pragma once
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace smcheck {

// ---- expressions ---------------------------------------------------------------------------

struct Expr {
    // The kind chooses which fields count: VAR reads name, CONST reads value, NOT reads only
    // kids[0], and AND and OR read all of kids. A default Expr is CONST false, which is what the
    // reader returns after an unexpected token.
    enum Kind { VAR, CONST, NOT, AND, OR } kind = CONST;
    std::string name;
    bool value = false;
    std::vector<Expr> kids;
};

inline Expr make_not(Expr e)
{
    Expr n;
    n.kind = Expr::NOT;
    n.kids.push_back(std::move(e));
    return n;
}

using Env = std::function<bool(const std::string &)>;

// Evaluates the tree recursively and short-circuits: AND stops at the first false child and OR at
// the first true one. An AND with no children gives true and an OR with none gives false. `var` is
// called once for each VAR reached, so a lookup that records faults sees only the variables the
// evaluation actually needed.
inline bool eval(const Expr &e, const Env &var)
{
    switch (e.kind) {
    case Expr::VAR:
        return var(e.name);
    case Expr::CONST:
        return e.value;
    case Expr::NOT:
        return !eval(e.kids[0], var);
    case Expr::AND:
        for (const Expr &k : e.kids)
            if (!eval(k, var))
                return false;
        return true;
    case Expr::OR:
        for (const Expr &k : e.kids)
            if (eval(k, var))
                return true;
        return false;
    }
    return false;
}

// Walks the tree depth-first. The set merges repeated names, so "A*B+A'" yields {A, B}.
inline void collect_vars(const Expr &e, std::set<std::string> &out)
{
    if (e.kind == Expr::VAR)
        out.insert(e.name);
    for (const Expr &k : e.kids)
        collect_vars(k, out);
}

// Tokens of a text: names (letters, digits, "_", ".", "[", "]", "$") and
// single characters; "%" comments dropped; a name directly followed by ":"
// carries it.
inline std::vector<std::string> tokens(const std::string &text)
{
    std::vector<std::string> out;
    // "[" and "]" are not name characters; the block after the name loop joins a bracket only when
    // it holds a digit index.
    auto name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$';
    };
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        // Commas count as white space, so "A,B,,C" gives three names and no empty ones.
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
        } else if (c == '%') {
            // A comment runs from "%" to the next "%", across lines. An unclosed "%" drops the
            // rest of the text.
            std::size_t e = text.find('%', i + 1);
            i = e == std::string::npos ? text.size() : e + 1;
        } else if (name_char(c)) {
            std::size_t j = i;
            while (j < text.size() && name_char(text[j]))
                ++j;
            // An index in brackets belongs to the name: Q[3].
            std::size_t k = j + 1;
            while (j < text.size() && text[j] == '[' && k < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[k])))
                ++k;
            if (j < text.size() && text[j] == '[' && k > j + 1 && k < text.size() && text[k] == ']')
                j = k + 1;
            // A colon that directly follows a name is part of it, so "MACHINE:" and labels such as
            // "S1:" each come as one token. The CASE reader in read_smf has to split these.
            if (j < text.size() && text[j] == ':')
                ++j;
            out.push_back(text.substr(i, j - i));
            i = j;
        } else {
            // Anything else is a token of one character, e.g. "=", "(", "!", "'" or "@".
            out.push_back(std::string(1, c));
            ++i;
        }
    }
    return out;
}

// Texts equal without regard to letter case: the judge's own compare, kept
// apart from the converter's as the rest of the judge is.
inline bool same_ignoring_case(const std::string &a, const std::string &b)
{
    // The lengths are compared first, so the loop below only ever compares texts of equal length.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A recursive-descent reader of sums of products with the usual precedence
// (AND before OR): * and & are AND, + and # OR, ! and / a prefix NOT, ' a
// postfix NOT. `constants` maps 1/0 (SMF) or VCC/GND (NRM) to values.
struct ExprReader {
    // `t` and `i` are references, so the reader advances the caller's index. After sum() returns,
    // the caller checks the token at i (";", "THEN" or ":") to see where the expression stopped.
    const std::vector<std::string> &t;
    std::size_t &i;
    // A token is matched here by its exact text. In NRM text "1" therefore reads as a variable,
    // and in SMF text "VCC" reads as one.
    std::map<std::string, bool> constants;
    // Holds only the last error. Parsing goes on after an error, so callers must check this field
    // and not the returned tree.
    std::string error;

    const std::string &peek() const
    {
        // The static empty string lets peek() return a reference even past the end. Callers treat
        // an empty token as the end.
        static const std::string none;
        return i < t.size() ? t[i] : none;
    }
    Expr factor()
    {
        // A prefix NOT binds to one factor, so "!A*B" reads as (!A)*B. The recursion accepts
        // "!!A".
        if (peek() == "!" || peek() == "/") {
            ++i;
            return make_not(factor());
        }
        Expr e;
        if (peek() == "(") {
            ++i;
            e = sum();
            // A missing ")" sets the error, but i still advances, so whatever token stood there is
            // consumed.
            if (peek() != ")")
                error = "missing )";
            ++i;
        } else if (!peek().empty() &&
                   (std::isalnum(static_cast<unsigned char>(peek()[0])) || peek()[0] == '_')) {
            auto c = constants.find(peek());
            if (c != constants.end()) {
                e.kind = Expr::CONST;
                e.value = c->second;
            } else {
                e.kind = Expr::VAR;
                e.name = peek();
            }
            ++i;
        } else {
            // The bad token is consumed so the reader cannot stop on it forever. The default Expr
            // (CONST false) stands in its place.
            error = "unexpected '" + peek() + "'";
            ++i;
            return e;
        }
        // Each postfix "'" wraps one more NOT, so "A''" evaluates to A.
        while (peek() == "'") {
            ++i;
            e = make_not(std::move(e));
        }
        return e;
    }
    // Always builds an AND node, even for a single factor; eval gives a one-child AND the child's
    // value.
    Expr product()
    {
        Expr e;
        e.kind = Expr::AND;
        e.kids.push_back(factor());
        while (peek() == "*" || peek() == "&") {
            ++i;
            e.kids.push_back(factor());
        }
        return e;
    }
    // "A*B+!C" becomes OR[AND[A,B], AND[NOT C]]. The loop ends at the first token that is not "+"
    // or "#", leaving i on it.
    Expr sum()
    {
        Expr e;
        e.kind = Expr::OR;
        e.kids.push_back(product());
        while (peek() == "+" || peek() == "#") {
            ++i;
            e.kids.push_back(product());
        }
        return e;
    }
};

// ---- the NRM file --------------------------------------------------------------------------

struct Nrm {
    std::string part;
    // After read_nrm joins pins, an item is "A" or "A@12".
    std::vector<std::string> inputs, outputs; // items as written (name or name@pin)
    // One NETWORK statement: the names before "=", the primitive after it, and the tokens inside
    // its parentheses. For "Q = RORF(Q.d, CLK);" that is outs [Q], prim RORF and args [Q.d, CLK],
    // since tokens() drops commas.
    struct Cell {
        std::vector<std::string> outs;
        std::string prim;
        std::vector<std::string> args;
    };
    std::vector<Cell> network;
    // Keys are target names without "!" or "'". A target written complemented has its expression
    // wrapped in NOT, so every entry gives the true level of its key.
    std::map<std::string, Expr> equations; // a complemented target is stored complemented
    // Any entry here makes check_design report it and stop before comparing.
    std::vector<std::string> errors;
    bool ended = false;

    // Returns the first cell that lists q among its outputs and is not an INP primitive, so an
    // input cell is never taken as the register. Returns nullptr when no such cell exists.
    const Cell *cell_driving(const std::string &q) const
    {
        for (const Cell &c : network)
            for (const std::string &o : c.outs)
                if (o == q && c.prim != "INP")
                    return &c;
        return nullptr;
    }
};

inline Nrm read_nrm(const std::string &text)
{
    Nrm n;
    // Split into sections at labels that begin a line.
    std::map<std::string, std::string> sec;
    // Lines before the first label collect under "HEADER", which is never read.
    std::string current = "HEADER";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::size_t b = line.find_first_not_of(" \t");
        std::string rest = b == std::string::npos ? "" : line.substr(b);
        bool label = false;
        for (const char *l : {"PART:", "INPUTS:", "OUTPUTS:", "NETWORK:", "EQUATIONS:", "OPTIONS:"}) {
            if (rest.starts_with(l)) {
                // Builds the name from the label's first size-1 characters, dropping the colon:
                // "INPUTS:" is stored as "INPUTS".
                current = std::string(l, std::string(l).size() - 1);
                // A repeated label is recorded as an error, but its text is still appended to the
                // same section.
                if (sec.count(current))
                    n.errors.push_back("section " + current + " twice");
                // Text after the label on the same line belongs to the section, so "PART: P22V10"
                // puts the part name into PART.
                sec[current] += rest.substr(std::string(l).size()) + "\n";
                label = true;
            }
        }
        // Once END$ is seen, later lines collect under "END", which is never read.
        if (!label && rest.starts_with("END$")) {
            n.ended = true;
            current = "END";
            continue;
        }
        if (!label)
            sec[current] += line + "\n";
    }
    if (!n.ended)
        n.errors.push_back("no END$");
    std::vector<std::string> pt = tokens(sec["PART"]);
    // PART must be exactly one token; zero words and several words are both errors.
    if (pt.size() != 1)
        n.errors.push_back("PART: holds " + std::to_string(pt.size()) + " words");
    else
        n.part = pt[0];
    n.inputs = tokens(sec["INPUTS"]);
    n.outputs = tokens(sec["OUTPUTS"]);
    // Pins are written name@pin: join the three tokens.
    for (auto *list : {&n.inputs, &n.outputs}) {
        std::vector<std::string> joined;
        for (std::size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i] == "@" && !joined.empty() && i + 1 < list->size()) {
                joined.back() += "@" + (*list)[++i];
                continue;
            }
            joined.push_back((*list)[i]);
        }
        *list = joined;
    }

    std::vector<std::string> t = tokens(sec["NETWORK"]);
    // Each statement is names, "=", a primitive and "(" arguments ")", with an optional ";". The
    // first statement that is malformed stops the reading, so later cells are lost.
    for (std::size_t i = 0; i < t.size();) {
        Nrm::Cell c;
        while (i < t.size() && t[i] != "=")
            c.outs.push_back(t[i++]);
        if (i + 2 >= t.size() || t[i + 2] != "(") {
            n.errors.push_back("bad network statement near '" + (i < t.size() ? t[i] : std::string("end")) +
                               "'");
            break;
        }
        c.prim = t[i + 1];
        i += 3;
        while (i < t.size() && t[i] != ")")
            c.args.push_back(t[i++]);
        ++i;
        if (i < t.size() && t[i] == ";")
            ++i;
        n.network.push_back(c);
    }

    t = tokens(sec["EQUATIONS"]);
    // An equation is an optional "!" or "/", the target, an optional "'", "=", a sum of products
    // and ";". Two marks cancel: "!Y' = A;" stores A for Y.
    for (std::size_t i = 0; i < t.size();) {
        bool neg = false;
        if (t[i] == "!" || t[i] == "/") {
            neg = true;
            ++i;
        }
        std::string target = t[i++];
        if (i < t.size() && t[i] == "'") {
            neg = !neg;
            ++i;
        }
        if (i >= t.size() || t[i] != "=") {
            n.errors.push_back("no '=' after " + target);
            break;
        }
        ++i;
        ExprReader r{t, i, {{"VCC", true}, {"GND", false}}, {}};
        Expr e = r.sum();
        // Each equation must end with ";". The first bad one stops reading the rest.
        if (!r.error.empty() || i >= t.size() || t[i] != ";") {
            n.errors.push_back("bad equation for " + target + ": " + (r.error.empty() ? "no ';'" : r.error));
            break;
        }
        ++i;
        // A duplicate target is an error, and the later equation replaces the earlier one.
        if (n.equations.count(target))
            n.errors.push_back("two equations for " + target);
        n.equations[target] = neg ? make_not(std::move(e)) : std::move(e);
    }
    return n;
}

// The value of signal `name` in an NRM design: its equation, else `free`
// (registers and inputs).
inline bool nrm_value(const Nrm &n, const std::string &name, const Env &free, int depth = 0)
{
    // Resolves names recursively: a name with an equation is evaluated with its own variables
    // resolved again, and a name without one (a register output or a pin) goes to `free`. For Y =
    // A*B and A = C, Y reads C and B through `free`. Past depth 64, for example in a cycle of
    // equations, the name is handed to `free` instead.
    auto it = n.equations.find(name);
    if (it == n.equations.end() || depth > 64)
        return free(name);
    return eval(it->second, [&](const std::string &v) { return nrm_value(n, v, free, depth + 1); });
}

// ---- the SMF source ------------------------------------------------------------------------

struct SmfMachine {
    std::string name;
    // The state variables listed in "STATES: [...]". Position k of every state code belongs to
    // vars[k].
    std::vector<std::string> vars;
    // A code has one character per state variable: '0', '1' or 'X'.
    std::vector<std::pair<std::string, std::string>> states; // name, code
    struct Rule {
        bool has_cond = false;
        Expr cond;
        std::string target; // destination state or output signal
    };
    // Keyed by state name, with rules kept in source order. Order matters because check_machine
    // takes the first transition whose condition holds.
    std::map<std::string, std::vector<Rule>> transitions, outputs;
    // Filled by the condition reader. check_machine enumerates exactly these names as inputs.
    std::set<std::string> inputs; // the names the conditions read

    // Returns the code of the first state with that name, or "" when no state has it.
    std::string code_of(const std::string &state) const
    {
        for (const auto &s : states)
            if (s.first == state)
                return s.second;
        return "";
    }
};

struct SmfTable {
    // Names are stored without "!", and the flag records the negation. check_table flips those
    // columns.
    std::vector<std::pair<std::string, bool>> ins, outs; // name, written complemented
    // Each row is its input values and output values, with negation folded into a leading "!" by
    // the value reader.
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> rows;
};

struct SmfDesign {
    std::vector<SmfMachine> machines;
    std::vector<SmfTable> tables;
    std::vector<std::string> errors;
};

inline bool is_section(const std::string &t)
{
    // Exact, case-sensitive comparison, so "inputs:" is not a section and ends nothing.
    for (const char *s : {"MACHINE:", "T_TAB:", "INPUTS:", "OUTPUTS:", "NETWORK:", "EQUATIONS:", "END$"})
        if (t == s)
            return true;
    return false;
}

inline bool is_label(const std::string &t)
{
    // Any token of two or more characters ending in ":" counts, which includes keywords such as
    // "STATES:". A lone ":" does not.
    return t.size() > 1 && t.back() == ':';
}

inline std::string label_name(const std::string &t)
{
    return t.substr(0, t.size() - 1);
}

// A state code from its values (0, 1, X, or a state variable's name, each
// maybe negated): a 0 or 1 stands at its position; any other position takes
// its bit from a value naming that variable, else X.
inline std::string code_from(const std::vector<std::string> &vars, const std::vector<std::string> &values)
{
    // Example: vars [Q0, Q1] with values ["1", "!Q1"]. Position 0 takes the literal 1; "!Q1" is no
    // literal, so the search finds it and Q1's bit is 0, giving "10". Values ["X"] give "XX": an X
    // is no literal and names no variable, and a missing value falls through the same way.
    std::string code;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        char c = 'X';
        if (i < values.size()) {
            std::string v = values[i];
            bool neg = v[0] == '!';
            std::string b = neg ? v.substr(1) : v;
            if (b == "0" || b == "1")
                c = (b == "1") != neg ? '1' : '0';
        }
        if (c == 'X')
            for (const std::string &v : values) {
                bool neg = v[0] == '!';
                if ((neg ? v.substr(1) : v) == vars[i])
                    c = neg ? '0' : '1';
            }
        code.push_back(c);
    }
    return code;
}

inline SmfDesign read_smf(const std::string &text)
{
    SmfDesign d;
    // Tokenizing starts at a line beginning "PART:", so header text before it is skipped. Without
    // such a line, the whole text is read.
    std::size_t part = text.find("\nPART:");
    std::vector<std::string> t = tokens(part == std::string::npos ? text : text.substr(part));
    std::size_t i = 0;
    auto peek = [&]() -> std::string { return i < t.size() ? t[i] : std::string(); };
    auto take = [&]() -> std::string { return i < t.size() ? t[i++] : std::string(); };
    auto more = [&]() { return i < t.size(); };
    // A value: an optional ! or /, a name, optional 's; negation folded in as "!".
    auto value = [&]() {
        bool neg = false;
        if (peek() == "!" || peek() == "/") {
            neg = true;
            ++i;
        }
        std::string v = take();
        while (peek() == "'") {
            neg = !neg;
            ++i;
        }
        return (neg ? "!" : "") + v;
    };
    // Reads one condition up to the token `end`, which is consumed even when it is missing. Every
    // variable the condition names is added to the machine's inputs.
    auto condition = [&](SmfMachine &mc, const char *end) {
        ExprReader r{t, i, {{"1", true}, {"0", false}}, {}};
        Expr e = r.sum();
        if (!r.error.empty() || peek() != end)
            d.errors.push_back(mc.name +
                               ": condition: " + (r.error.empty() ? "no " + std::string(end) : r.error));
        ++i;
        collect_vars(e, mc.inputs);
        return e;
    };
    while (i < t.size()) {
        if (t[i] == "MACHINE:") {
            ++i;
            SmfMachine mc;
            mc.name = take();
            // Each of these header keywords is skipped together with exactly one following token.
            while (peek() == "CLOCK:" || peek() == "CLEAR:" || peek() == "PRESET:" || peek() == "OE:" ||
                   peek() == "STATEVARS:")
                i += 2;
            // A machine without a "STATES: [" list ends the whole reading. Machines read before it
            // are kept, and tables after it are lost.
            if (peek() != "STATES:" || i + 1 >= t.size() || t[i + 1] != "[") {
                d.errors.push_back(mc.name + ": no STATES: [");
                return d;
            }
            i += 2;
            while (more() && peek() != "]")
                mc.vars.push_back(take());
            ++i;
            // Reads state definitions "S0 [0 1]" until the first label or section token. The "["
            // after each name is skipped without being checked.
            while (!is_label(peek()) && !is_section(peek()) && i < t.size()) {
                std::string name = take();
                ++i; // [
                std::vector<std::string> values;
                while (more() && peek() != "]")
                    values.push_back(value());
                ++i;
                mc.states.push_back({name, code_from(mc.vars, values)});
            }
            std::string state;
            bool outputs = false;
            // A label that is ASSERT, ASSERTS or OUTPUTS (any case) switches to output rules for
            // the state named last. Any other label starts a new state and returns to transition
            // rules.
            while (i < t.size() && !is_section(peek())) {
                std::string tok = take();
                if (is_label(tok)) {
                    std::string l = label_name(tok);
                    if (same_ignoring_case(l, "ASSERT") || same_ignoring_case(l, "ASSERTS") ||
                        same_ignoring_case(l, "OUTPUTS"))
                        outputs = true;
                    else {
                        state = l;
                        outputs = false;
                    }
                    continue;
                }
                // The map creates the rule list on first use.
                auto &rules = outputs ? mc.outputs[state] : mc.transitions[state];
                if (same_ignoring_case(tok, "IF")) {
                    SmfMachine::Rule r;
                    r.has_cond = true;
                    r.cond = condition(mc, "THEN");
                    r.target = take();
                    rules.push_back(r);
                } else if (same_ignoring_case(tok, "CASE")) {
                    while (more() && !same_ignoring_case(peek(), "ENDCASE")) {
                        // "A: S1" comes as the one token "A:".
                        for (std::size_t j = i; j < t.size() && t[j] != ":"; ++j) {
                            if (is_label(t[j])) {
                                t[j] = label_name(t[j]);
                                t.insert(t.begin() + static_cast<long>(j) + 1, ":");
                                break;
                            }
                        }
                        SmfMachine::Rule r;
                        r.has_cond = true;
                        r.cond = condition(mc, ":");
                        r.target = take();
                        rules.push_back(r);
                    }
                    // Skips ENDCASE.
                    ++i;
                } else {
                    // A bare name is an unconditional rule: a transition taken when no earlier one
                    // holds, or an output asserted in every input case.
                    SmfMachine::Rule r;
                    r.target = tok;
                    rules.push_back(r);
                }
            }
            d.machines.push_back(mc);
        } else if (t[i] == "T_TAB:") {
            ++i;
            SmfTable tab;
            // The input names are read up to ":" and the output names up to ";". Rows of "inputs :
            // outputs ;" then follow until the next section token.
            for (auto *names : {&tab.ins, &tab.outs}) {
                const char *end = names == &tab.ins ? ":" : ";";
                while (more() && peek() != end) {
                    std::string v = value();
                    names->push_back({v[0] == '!' ? v.substr(1) : v, v[0] == '!'});
                }
                ++i;
            }
            while (i < t.size() && !is_section(peek())) {
                std::vector<std::string> a, b;
                while (more() && peek() != ":")
                    a.push_back(value());
                ++i;
                while (more() && peek() != ";")
                    b.push_back(value());
                ++i;
                tab.rows.push_back({a, b});
            }
            d.tables.push_back(tab);
        } else {
            ++i;
        }
    }
    return d;
}

// ---- the comparison ------------------------------------------------------------------------

// Every assignment of `names`, each given to `fn` as a map.
inline void for_each_assignment(const std::vector<std::string> &names,
                                const std::function<void(const std::map<std::string, bool> &)> &fn)
{
    // More than 16 names would mean over 65536 calls, so fn is never called and nothing is
    // checked. An empty list gives one call with an empty map.
    if (names.size() > 16)
        return;
    // Bit k of the counter is the value of names[k]. For [A, B] the four calls are A=0 B=0, A=1
    // B=0, A=0 B=1, A=1 B=1.
    for (unsigned long bits = 0; bits < (1ul << names.size()); ++bits) {
        std::map<std::string, bool> a;
        for (std::size_t k = 0; k < names.size(); ++k)
            a[names[k]] = (bits >> k) & 1;
        fn(a);
    }
}

inline std::string show(const std::map<std::string, bool> &a)
{
    std::string s;
    // Map order is sorted by name, so lines read " A=1 B=0" whatever the enumeration order was.
    for (const auto &[k, v] : a)
        s += " " + k + "=" + (v ? "1" : "0");
    return s;
}

// Compares machine `mc` of the source with the NRM design, from every state
// on every input. Each disagreement becomes one line in `faults`.
inline void check_machine(const SmfMachine &mc, const Nrm &n, std::vector<std::string> &faults)
{
    // `input` is the signal the flip-flop reads (v.t or v.d). `toggle` marks T types, whose next
    // value is the current one XOR that input.
    struct Reg {
        std::string name, input;
        bool toggle;
    };
    std::vector<Reg> regs;
    // Each state variable must be driven by a TOTF or NOTF (toggle) or a RORF or NORF (data) cell.
    // Otherwise one fault is recorded and the whole machine is skipped.
    for (const std::string &v : mc.vars) {
        const Nrm::Cell *c = n.cell_driving(v);
        if (!c || c->args.empty()) {
            faults.push_back(mc.name + ": no flip-flop drives " + v);
            return;
        }
        bool toggle = c->prim == "TOTF" || c->prim == "NOTF";
        if (!toggle && c->prim != "RORF" && c->prim != "NORF") {
            faults.push_back(mc.name + ": " + v + " is driven by " + c->prim);
            return;
        }
        // A first argument other than v.t or v.d is reported, but checking goes on with the
        // argument as written.
        if (c->args[0] != v + (toggle ? ".t" : ".d"))
            faults.push_back(mc.name + ": " + v + " reads " + c->args[0]);
        regs.push_back({v, c->args[0], toggle});
    }
    // Every signal asserted in any state is checked in every state, so a state that does not
    // assert it must drive 0.
    std::set<std::string> outputs;
    for (const auto &[state, rules] : mc.outputs)
        for (const SmfMachine::Rule &r : rules)
            outputs.insert(r.target);
    std::vector<std::string> inputs(mc.inputs.begin(), mc.inputs.end());

    for (const auto &entry : mc.states) {
        // Named, not bound: the lambdas below refer to them.
        const std::string &state = entry.first;
        const auto &code = entry.second;
        // The state variables this state leaves as X. Each of them is tried with both values.
        std::vector<std::string> xs;
        for (std::size_t k = 0; k < code.size(); ++k)
            if (code[k] == 'X')
                xs.push_back(mc.vars[k]);
        for_each_assignment(inputs, [&](const std::map<std::string, bool> &in) {
            auto holds = [&](const SmfMachine::Rule &r) {
                return !r.has_cond || eval(r.cond, [&](const std::string &v) { return in.at(v); });
            };
            // The source meaning: the first transition whose condition holds, else the state
            // itself. in.at(v) cannot miss, because every condition variable is among the
            // enumerated inputs.
            std::string dest = state;
            auto tr = mc.transitions.find(state);
            if (tr != mc.transitions.end())
                for (const SmfMachine::Rule &r : tr->second)
                    if (holds(r)) {
                        dest = r.target;
                        break;
                    }
            std::string want = mc.code_of(dest);
            for_each_assignment(xs, [&](const std::map<std::string, bool> &fill) {
                std::map<std::string, bool> q;
                // Register values for this try: the code's fixed bits, plus X bits from `fill`.
                // regs[k] and want[k] line up with vars[k] because regs was built in vars order.
                for (std::size_t k = 0; k < code.size(); ++k)
                    q[mc.vars[k]] = code[k] == 'X' ? fill.at(mc.vars[k]) : code[k] == '1';
                bool unknown = false;
                // Register names come first, then inputs. Any other name is a fault and marks
                // `unknown`, and the checks below then abandon this assignment.
                Env free = [&](const std::string &v) {
                    if (auto a = q.find(v); a != q.end())
                        return a->second;
                    if (auto b = in.find(v); b != in.end())
                        return b->second;
                    unknown = true;
                    faults.push_back(mc.name + ": " + v + " has no equation and is no input");
                    return false;
                };
                for (std::size_t k = 0; k < regs.size(); ++k) {
                    bool d = nrm_value(n, regs[k].input, free);
                    // A toggle register flips when its input is 1: Q=1 with Q.t=1 gives 0. A data
                    // register simply loads its input.
                    bool next = regs[k].toggle ? q[regs[k].name] != d : d;
                    if (unknown)
                        return;
                    // An X in the destination code accepts either value.
                    if (want[k] != 'X' && next != (want[k] == '1'))
                        faults.push_back(mc.name + ": from " + state + show(q) + " on" + show(in) + " " +
                                         regs[k].name + " becomes " + (next ? "1" : "0") + ", but " + dest +
                                         " wants " + want[k]);
                }
                for (const std::string &o : outputs) {
                    // The output is asserted when any rule of this state targets it and holds. The
                    // NRM value must match exactly.
                    bool asserted = false;
                    auto orules = mc.outputs.find(state);
                    if (orules != mc.outputs.end())
                        for (const SmfMachine::Rule &r : orules->second)
                            asserted = asserted || (r.target == o && holds(r));
                    bool got = nrm_value(n, o, free);
                    if (unknown)
                        return;
                    if (got != asserted)
                        faults.push_back(mc.name + ": in " + state + show(q) + " on" + show(in) + " output " +
                                         o + " is " + (got ? "1" : "0"));
                }
            });
        });
    }
}

inline void check_table(const SmfTable &tab, const Nrm &n, std::vector<std::string> &faults)
{
    // Besides the table's input names, any row output that names a signal (not 0, 1 or X) is
    // enumerated too, because a row can pass that signal through.
    std::set<std::string> names;
    for (const auto &in : tab.ins)
        names.insert(in.first);
    for (const auto &row : tab.rows)
        for (const std::string &v : row.second) {
            std::string b = v[0] == '!' ? v.substr(1) : v;
            if (b != "0" && b != "1" && b != "X")
                names.insert(b);
        }
    std::vector<std::string> vars(names.begin(), names.end());
    // Returns 'X', or '1' or '0' with the negation applied, or 0 when the value is a signal name.
    auto bit = [](const std::string &v) -> char {
        bool neg = v[0] == '!';
        std::string b = neg ? v.substr(1) : v;
        if (b == "X")
            return 'X';
        if (b == "0" || b == "1")
            return (b == "1") != neg ? '1' : '0';
        return 0;
    };
    for_each_assignment(vars, [&](const std::map<std::string, bool> &a) {
        for (std::size_t k = 0; k < tab.outs.size(); ++k) {
            // For output k, `want` is the OR over all matching rows. A "0" or "X" in a matching
            // row leaves it unchanged, so only a row that sets the output can make it 1.
            bool want = false;
            for (const auto &row : tab.rows) {
                bool match = true;
                for (std::size_t j = 0; j < tab.ins.size(); ++j) {
                    char b = bit(row.first[j]);
                    // `level` is the column's value: the signal's value, flipped for a column
                    // written "!A". With A=0, the column "!A" has level 1 and matches a row bit of
                    // 1.
                    bool level = a.at(tab.ins[j].first) != tab.ins[j].second;
                    if (b != 'X' && (b == '1') != level)
                        match = false;
                }
                char o = bit(row.second[k]);
                if (match && o == '1')
                    want = true;
                // A row output that names a signal contributes that signal's value, flipped when
                // it is written with "!".
                if (match && o == 0) {
                    std::string v = row.second[k];
                    bool neg = v[0] == '!';
                    want = want || (a.at(neg ? v.substr(1) : v) != neg);
                }
            }
            // A name that is neither an equation nor a table variable is recorded as a fault, and
            // evaluation goes on with false.
            bool got = nrm_value(n, tab.outs[k].first, [&](const std::string &v) {
                auto it = a.find(v);
                if (it == a.end()) {
                    faults.push_back("table: " + v + " has no equation and is no input");
                    return false;
                }
                return it->second;
            });
            // For an output written complemented, the NRM signal carries the opposite level, so it
            // is flipped before the comparison.
            if (tab.outs[k].second)
                got = !got;
            if (got != want)
                faults.push_back("table: on" + show(a) + " " + tab.outs[k].first + " is " +
                                 (got ? "1" : "0"));
        }
    });
}

// Every machine and table of the SMF source against the NRM text; an empty
// result means they agree everywhere.
inline std::vector<std::string> check_design(const std::string &smf, const std::string &nrm)
{
    std::vector<std::string> faults;
    SmfDesign d = read_smf(smf);
    Nrm n = read_nrm(nrm);
    for (const std::string &e : d.errors)
        faults.push_back("source: " + e);
    for (const std::string &e : n.errors)
        faults.push_back("nrm: " + e);
    // Any reading error on either side returns before comparing, because a partly read design
    // would give misleading faults.
    if (!faults.empty())
        return faults;
    for (const SmfMachine &mc : d.machines)
        check_machine(mc, n, faults);
    for (const SmfTable &tab : d.tables)
        check_table(tab, n, faults);
    // At most 20 fault lines are kept.
    if (faults.size() > 20)
        faults.resize(20);
    return faults;
}

} // namespace smcheck
