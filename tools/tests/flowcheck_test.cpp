// Tests of the structure check of shipped flows: well-formed scripts pass,
// each fault the engine would only meet while running is named.
#include "tools/flowcheck.h"
#include "tools/tests/buildrun.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// Splits a script on blanks only, with no quoting, so each test string becomes the checker's token
// list; an empty script gives no tokens at all.
std::vector<std::string> tokens(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> t;
    for (std::string w; in >> w;)
        t.push_back(w);
    return t;
}

// Each script must come back with an empty reason. The empty script counts as well-formed, and so
// do nested IFs, ELSE, CLEANUP repeated at top level and built-in calls in parentheses.
TEST(FlowCheck, WellFormedScriptsPass)
{
    const char *good[] = {
        "",
        "prog",
        "prog a b # prog2 c",
        ("( strcpy &1 $3.jed ) IF ! ( strcmp $7 2 ) THEN comp $4 -o $1 # ENDIF CLEANUP ( exist_remove $3.tmp "
         ")"),
        "IF $5 THEN a # ELSE b # ENDIF",
        "IF ( exist $3.jed ) || ( exist $3.kvl ) THEN IF $2 && prog x # THEN y # ENDIF ENDIF",
        "IF ! $16 THEN ( printf $0 &16 ) ENDIF",
        "a # CLEANUP b # CLEANUP c",
    };
    for (const char *g : good) {
        // The index goes in by reference and the check moves it; here only the reason is judged,
        // not where the index stops.
        size_t at = 0;
        EXPECT_EQ(check_flow_tokens(tokens(g), at), "") << g;
    }
}

TEST(FlowCheck, FaultsAreNamed)
{
    struct Case {
        const char *script;
        const char *why;
        size_t at;
    };
    // Each `at` is the index of the token the fault is pinned to. When input runs out it is the
    // last token: in "IF $1 THEN a #" the missing ENDIF is reported at 4, the "#".
    const Case cases[] = {
        {"IF $1 THEN a #", "IF without ENDIF", 4},
        {"IF $1 a # ENDIF", "\"a\" after a condition term", 2},
        {"IF $1", "IF without THEN", 1},
        {"IF THEN a # ENDIF", "\"THEN\" where a condition term belongs", 1},
        {"IF prog x THEN a # ENDIF", "\"THEN\" would be an argument of program prog", 3},
        {"IF $1 THEN a ENDIF", "\"ENDIF\" would be an argument of program a", 4},
        {"IF $1 THEN a # ELSE b # ELSE c # ENDIF", "a second ELSE", 8},
        {"IF $1 THEN CLEANUP ENDIF", "CLEANUP inside an IF", 3},
        {"a # ENDIF", "\"ENDIF\" out of place", 2},
        {"THEN", "\"THEN\" out of place", 0},
        {"# a", "\"#\" out of place", 0},
        {"( strcpy &1 x", "the call of strcpy has no closing \")\"", 3},
        {"( strcpy &1 x IF", "\"IF\" would be an argument of the call of strcpy", 4},
        {"( copy a b )", "no built-in is named \"copy\"", 1},
        {"(", "a built-in call without a name", 0},
        {"prog $17", "\"$17\" refers to an entry above $16", 1},
        {"prog x&20.y", "\"x&20.y\" refers to an entry above $16", 1},
    };
    for (const auto &c : cases) {
        // Starting from 99 shows that the check sets the index itself rather than leaving the
        // caller's value.
        size_t at = 99;
        std::string why = check_flow_tokens(tokens(c.script), at);
        // The reason is matched as a substring, so the check may put more text around it.
        EXPECT_NE(why.find(c.why), std::string::npos) << c.script << ": " << why;
        EXPECT_EQ(at, c.at) << c.script;
    }
}

// The product build asks for the check; test databases go without it.
TEST(FlowCheck, OnlyWhenAsked)
{
    ScratchDir d;
    fs::path fl = d.write("broken.flow", "; a flow\nIF $1 THEN\n  prog a\nENDIF\n");
    // Without --check-flows the broken flow builds with status 0. The second run adds the flag and
    // must fail, give the source location and leave no p.mpf.
    RunResult r = run_builder("mkpartsdb", {d.file("p"), fl.string()}, d);
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_builder("mkpartsdb", {"--check-flows", d.file("p"), fl.string()}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("broken.flow:4: error: \"ENDIF\" would be an argument of program prog"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(fs::path(d.path) / "p.mpf"));
}

} // namespace
