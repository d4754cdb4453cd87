// flowcheck.cpp: parses a flow script's statements the way the engine runs
// them and reports the first fault.
#include "tools/flowcheck.h"

#include <cstring>

namespace {

// The highest vector entry a "$n" or "&n" may name; check_refs lets "$16" pass and refuses "$17".
const int FLOW_ARG_MAX = 16; // the highest vector entry a caller provides

const char *const flow_builtins[] = {
    "exist", "exist_remove", "strcmp", "strcpy", "strcat", "strscat", "nilout", "remove", "printf",
};

const char *const flow_keywords[] = {"IF", "THEN", "ELSE", "ENDIF", "CLEANUP", "&&", "||"};

// The parse state: t is the script's tokens, pos the next token to read, why the reason of the
// first fault and at the token index where that fault was recorded.
struct FlowParse {
    const std::vector<std::string> &t;
    size_t pos = 0;
    std::string why;
    size_t at = 0;
};

bool is_keyword(const std::string &s)
{
    for (const char *k : flow_keywords)
        if (s == k)
            return true;
    return false;
}

bool at_end(const FlowParse &p)
{
    return p.pos >= p.t.size();
}

// Only the first fault is kept, so the failures returned while the callers unwind cannot overwrite
// it. Returning false lets a caller write "return fail(...)".
bool fail(FlowParse &p, const std::string &why)
{
    if (p.why.empty()) {
        p.why = why;
        p.at = p.pos;
    }
    return false;
}

// The arguments of a program statement or built-in call, up to a token that
// begins with `end_char` (consumed); `need_end`: its absence is a fault.
bool parse_args(FlowParse &p, char end_char, bool need_end, const std::string &what)
{
    // A token ends the arguments when its first character is end_char, so "#x" closes a program
    // statement as "#" does. A keyword reached first is a fault, because the engine would take it
    // as one more argument.
    while (!at_end(p)) {
        const std::string &tok = p.t[p.pos];
        if (!tok.empty() && tok[0] == end_char) {
            p.pos++;
            return true;
        }
        if (is_keyword(tok))
            return fail(p, "\"" + tok + "\" would be an argument of " + what + " (missing \"" +
                               std::string(1, end_char) + "\")");
        p.pos++;
    }
    // Without need_end, running out of tokens is accepted: a program statement at the top level
    // may end the script without a "#".
    return need_end ? fail(p, what + " has no closing \"" + std::string(1, end_char) + "\"") : true;
}

bool parse_call(FlowParse &p)
{
    // Skips the token that begins with "(". The name is the next token, so "(", "strcmp", "$1",
    // "x", ")" calls strcmp with two arguments.
    p.pos++;
    if (at_end(p))
        return fail(p, "a built-in call without a name");
    const std::string &name = p.t[p.pos];
    bool known = false;
    for (const char *b : flow_builtins)
        known = known || name == b;
    if (!known)
        return fail(p, "no built-in is named \"" + name + "\"");
    p.pos++;
    return parse_args(p, ')', true, "the call of " + name);
}

bool parse_program(FlowParse &p, bool need_end)
{
    // The current token is the program's name. Inside an IF condition need_end is true, because
    // THEN must still follow the "#".
    std::string name = p.t[p.pos++];
    return parse_args(p, '#', need_end, "program " + name);
}

// Declared ahead because parse_statements and parse_if call each other.
bool parse_if(FlowParse &p);

// Statements up to one of the `stops` (not consumed) or the end.
bool parse_statements(FlowParse &p, bool in_if)
{
    while (!at_end(p)) {
        const std::string &tok = p.t[p.pos];
        // ELSE and ENDIF are left unconsumed so parse_if can tell which one stopped the branch. At
        // the top level they reach the keyword test below and fail there.
        if (in_if && (tok == "ELSE" || tok == "ENDIF"))
            return true;
        if (tok == "IF") {
            if (!parse_if(p))
                return false;
        } else if (tok == "CLEANUP") {
            if (in_if)
                return fail(p, "CLEANUP inside an IF would be run as a program");
            // A top-level CLEANUP is a lone marker and takes no arguments.
            p.pos++;
        } else if (!tok.empty() && tok[0] == '(') {
            if (!parse_call(p))
                return false;
        } else if (is_keyword(tok) || (!tok.empty() && (tok[0] == '#' || tok[0] == ')'))) {
            return fail(p, "\"" + tok + "\" out of place would be run as a program");
        } else if (!parse_program(p, false)) {
            return false;
        }
    }
    return true;
}

// IF condition THEN statements [ELSE statements] ENDIF.
bool parse_if(FlowParse &p)
{
    // Skips "IF". Each pass of the loop reads one term, an optional "!" before it, and then its
    // link: "&&" or "||" loops again, and THEN ends the condition.
    p.pos++;
    for (;;) {
        if (!at_end(p) && p.t[p.pos] == "!")
            p.pos++;
        if (at_end(p))
            return fail(p, "IF without THEN");
        const std::string &tok = p.t[p.pos];
        if (tok[0] == '(') {
            if (!parse_call(p))
                return false;
        } else if (tok[0] == '$') {
            // A "$" variable is a complete term in one token.
            p.pos++;
        } else if (is_keyword(tok) || tok[0] == '#' || tok[0] == ')') {
            return fail(p, "\"" + tok + "\" where a condition term belongs");
        } else if (!parse_program(p, true)) {
            return false;
        }
        if (at_end(p))
            return fail(p, "IF without THEN");
        const std::string &link = p.t[p.pos];
        if (link != "THEN" && link != "&&" && link != "||")
            return fail(p, "\"" + link + "\" after a condition term (THEN, && or || expected)");
        p.pos++;
        if (link == "THEN")
            break;
    }
    if (!parse_statements(p, true))
        return false;
    if (!at_end(p) && p.t[p.pos] == "ELSE") {
        p.pos++;
        if (!parse_statements(p, true))
            return false;
        // The else-branch stops at a further ELSE, which would otherwise be taken as the end of
        // this IF.
        if (!at_end(p) && p.t[p.pos] == "ELSE")
            return fail(p, "a second ELSE");
    }
    // The branch stopped either at ENDIF, which is consumed here, or at the end of the tokens.
    if (at_end(p))
        return fail(p, "IF without ENDIF");
    p.pos++;
    return true;
}

// A "$n" or "&n" anywhere in a token refers to vector entry n.
std::string check_refs(const std::vector<std::string> &tokens, size_t &at)
{
    for (size_t i = 0; i < tokens.size(); i++) {
        const std::string &tok = tokens[i];
        // Every position of every token is tried, so "x$3y" also counts as a reference.
        for (size_t k = 0; k + 1 < tok.size(); k++) {
            if ((tok[k] != '$' && tok[k] != '&') || tok[k + 1] < '0' || tok[k + 1] > '9')
                continue;
            long n = 0;
            size_t j = k + 1;
            // The digits stop being added once n exceeds 16, so a long run of digits cannot
            // overflow. For example "$0160" reads 0, 1 and 16, then 160, and is refused.
            while (j < tok.size() && tok[j] >= '0' && tok[j] <= '9' && n <= FLOW_ARG_MAX)
                n = n * 10 + (tok[j++] - '0');
            if (n > FLOW_ARG_MAX) {
                at = i;
                return "\"" + tok + "\" refers to an entry above $16";
            }
        }
    }
    return "";
}

} // namespace

std::string check_flow_tokens(const std::vector<std::string> &tokens, size_t &at)
{
    // References are checked before the structure, so a bad "$n" is reported even when a structure
    // fault comes earlier in the script.
    std::string why = check_refs(tokens, at);
    if (!why.empty())
        return why;
    FlowParse p{tokens, 0, "", 0};
    parse_statements(p, false);
    // A fault found after the last token is shown at the last token, and an empty script gives 0.
    at = p.at < tokens.size() ? p.at : (tokens.empty() ? 0 : tokens.size() - 1);
    return p.why;
}
