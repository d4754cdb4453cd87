// The simulation language run through the real dovrin program: operators
// with their three-valued truth tables, built-in functions, statements,
// groups, arrays, calls and the calculator.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <vector>

#include "sim/tests/simtest.h"

namespace {

// Runs `program` and returns what it printed between the start and total lines.
std::string output_of(const std::string &program, int *status = nullptr)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, program);
    if (status)
        *status = r.status;
    return program_output(r.out);
}

// Every table below puts its sixteen entries in this order, left operand outer: entry 4 × row +
// column, so entry 2 is l1 against lm1 and entry 14 is lm2 against lm1.
const int levels[] = {1, 0, -1, -2};

std::string level_setup()
{
    // The four levels are held in variables, so each table entry is written with two names, and
    // the negative ones are built by subtraction.
    return "l1 := 1\nl0 := 0\nlm1 := 0 - 1\nlm2 := 0 - 2\n";
}

std::string level_name(int v)
{
    // Any value other than 1, 0 and -1 falls through to lm2; it is only called with the entries of
    // levels.
    return v == 1 ? "l1" : v == 0 ? "l0" : v == -1 ? "lm1" : "lm2";
}

// The table of one two-operand operator over high, low, unknown and race.
std::vector<int> table_of(const std::string &op)
{
    // Sixteen message statements, one per pair, each printing one number on its own line.
    std::string prog = level_setup();
    for (int l : levels)
        for (int r : levels)
            prog += "message \"%ld\\n\", " + level_name(l) + " " + op + " " + level_name(r) + "\n";
    std::string out = output_of(prog);
    std::vector<int> values;
    std::istringstream in(out);
    int v;
    // Reading stops at the first text that is not a number, so an error message in the output
    // leaves the vector short and the table's comparison fails.
    while (in >> v)
        values.push_back(v);
    return values;
}

TEST(SimLanguage, ThreeValuedAnd)
{
    // Low wins over everything and high yields the other operand; between unknown and race the
    // left operand wins: lm1 && lm2 gives -1 (entry 11), lm2 && lm1 gives -2 (entry 14).
    EXPECT_EQ(table_of("&&"), (std::vector<int>{1, 0, -1, -2, 0, 0, 0, 0, -1, 0, -1, -1, -2, 0, -2, -2}));
}

TEST(SimLanguage, ThreeValuedOr)
{
    // The mirror of the AND table: high wins over everything, low yields the other operand, and
    // among unknown and race the left one wins.
    EXPECT_EQ(table_of("||"), (std::vector<int>{1, 1, 1, 1, 1, 0, -1, -2, 1, -1, -1, -1, 1, -2, -2, -2}));
}

TEST(SimLanguage, LogicalExclusiveOr)
{
    // Only two plain levels give a plain result; any unknown or race on either side gives -1, race
    // included.
    EXPECT_EQ(table_of(":+:"),
              (std::vector<int>{0, 1, -1, -1, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
}

TEST(SimLanguage, IntegerOperatorsOnLevels)
{
    // These act on the integers themselves: 1 & lm1 is 1 because -1 has every bit set, and 1 & lm2
    // is 0.
    EXPECT_EQ(table_of("&"), (std::vector<int>{1, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1, -2, 0, 0, -2, -2}));
    EXPECT_EQ(table_of("|"), (std::vector<int>{1, 1, -1, -1, 1, 0, -1, -2, -1, -1, -1, -1, -1, -2, -1, -2}));
    // Equality is plain integer equality, so only the diagonal is 1; inequality is signed, so lm2
    // < l1, l0 and lm1.
    EXPECT_EQ(table_of("=="), (std::vector<int>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(table_of("<"), (std::vector<int>{0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 0}));
}

TEST(SimLanguage, UnaryOperators)
{
    std::string prog = level_setup() + "message \"%ld %ld %ld %ld\\n\", !l1, !l0, !lm1, !lm2\n"
                                       "message \"%ld %ld %ld %ld\\n\", ~l1, ~l0, ~lm1, ~lm2\n"
                                       "message \"%ld %ld\\n\", -l1, - 5\n";
    // ! swaps high and low and passes unknown and race through; ~ is the bitwise complement, so ~1
    // is -2 and ~0 is -1; unary minus works on a name and on a spaced literal.
    EXPECT_EQ(output_of(prog), "0 1 -1 -2\n-2 -1 0 1\n-1 -5\n");
}

TEST(SimLanguage, ArithmeticAndItsEdgeCases)
{
    // Operators group to the right with no precedence: 2 * 3 + 4 is 2 * 7 = 14 and 8 - 4 - 2 is 8
    // - 2 = 6. Shifts are 32-bit: 1 << 31 is negative, 1 << 32 is 0. A negative shift count shifts
    // the other way (16 >> -2 is 64). A remainder takes the dividend's sign, and a fraction
    // survives multiplication: 10 / 4 * 100 is 250.
    struct Case {
        const char *expr;
        long value;
    } cases[] = {
        {"2 * 3 + 4", 14},
        {"(2 * 3) + 4", 10},
        {"8 - 4 - 2", 6},
        {"2 ** (5 / 2)", 8},
        {"2 ** (0 - 1)", 1},
        {"0 ** 0", 1},
        {"3 ** 3", 27},
        {"7 > (69 / 10)", 1},
        {"(69 / 10) == 6", 1},
        {"(0 - 7) % 3", -1},
        {"7 % (0 - 3)", 1},
        {"0x80000000 % (0 - 1)", 0},
        {"1 << 31", -2147483648L},
        {"1 << 32", 0},
        {"(0 - 8) >> 1", -4},
        {"(0 - 8) >> 40", -1},
        {"16 >> (0 - 2)", 64},
        {"12 ^ 10", 6},
        {"12 & 10", 8},
        {"12 | 10", 14},
        {"5 :+: 3", 6},
        {"1 :+: unknown", -1},
        {"7 != 7", 0},
        {"3 >= 4", 0},
        {"3 <= 3", 1},
        {"(10 / 4) * 100", 250},
        {"0 + (5 = 5)", 1},
    };
    // All cases go into one program, so a single run checks them in order.
    std::string prog;
    for (const Case &c : cases)
        prog += std::string("message \"%ld\\n\", ") + c.expr + "\n";
    std::string out = output_of(prog);
    std::istringstream in(out);
    for (const Case &c : cases) {
        long v = 0;
        // ASSERT, so that a missing line stops the loop instead of comparing every later case with
        // the wrong value.
        ASSERT_TRUE(in >> v) << c.expr;
        EXPECT_EQ(v, c.value) << c.expr;
    }
}

// The lexer's rules as the running program sees them.
TEST(SimLanguage, TokensThroughTheProgram)
{
    // 0x1F, 31 and 037 all print 31; "12g := 5" reads as the number 12 followed by a second
    // statement; an unescaped "\q" keeps q; a single "=" inside an expression compares; an unset
    // name reads -1.
    std::string prog = "message \"%ld %ld %ld %ld %ld\\n\", 0x1F, 31, 037, 0x1x2, 09\n"
                       "x := 12g := 5\nmessage \"%ld %ld\\n\", x, g\n"
                       "Simulate := 3\nnet.1a := 4\nn_.2f# := 5\n"
                       "message \"%ld %ld %ld\\n\", Simulate, net.1a, n_.2f#\n"
                       "message \"a\\qb\\t|\\\\|\\\"|\\n\"\n"
                       "a := 2\nb := 2\nmessage \"%ld %ld\\n\", a=b, a == b\n"
                       "message \"%ld\\n\", fresh\n"
                       "message \"%ld\\n\", 5 :+ 3\n";
    // Preset to -1 so that a status that is never written shows up in the check.
    int status = -1;
    std::string out = output_of(prog, &status);
    EXPECT_NE(out.find("31 31 31 18 9\n12 5\n3 4 5\naqb\t|\\|\"|\n1 1\n-1\n"), std::string::npos) << out;
    // ":+" without ":" reads as ":", which no expression accepts.
    EXPECT_NE(out.find("ERROR E5504-SIM: Bad message statement near line 13\n"), std::string::npos) << out;
    // A syntax error ends the run with 255, unlike the runtime errors below.
    EXPECT_EQ(status, 255);
    ScratchDir dir;
    RunResult c = run_sim_program(dir, "a := 1\n; last line without its newline");
    EXPECT_EQ(c.status, 255);
    EXPECT_NE(c.out.find("ERROR E5523-SIM: Unexpected end of input near line 2\n"), std::string::npos)
        << c.out;
}

TEST(SimLanguage, DivisionByZeroReportsAndGoesOn)
{
    int status = -1;
    // 1 / 2 is a fraction, and a remainder by it counts as a division by zero just as 1 / 0 does.
    std::string out =
        output_of("x := 1 / 0\nmessage \"next\\n\"\ny := 7 % (1 / 2)\nmessage \"on\\n\"\n", &status);
    // Both errors are reported, and every statement after them still runs, so the status stays 0.
    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("ERROR E5517-SIM: Division by zero near line 1"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR E5517-SIM: Division by zero near line 3"), std::string::npos) << out;
    EXPECT_NE(out.find("next\n"), std::string::npos);
    EXPECT_NE(out.find("on\n"), std::string::npos);
}

TEST(SimLanguage, BuiltinFunctions)
{
    // d is disabled and counts as unknown; group g is unknown because u is; es counts as driven
    // through e. h, with one disabled and one enabled member, counts as enabled and not disabled.
    std::string prog =
        "s := 0\nu := unknown\nd := 1\ndisable &d\ne := 1\ndrive &e\n"
        "g := [&s, &u]\nh := [&d, &s]\nes := [&e, &s]\n"
        "message \"%ld %ld %ld %ld\\n\", isunknown(&s), isunknown(&u), isunknown(&d), isunknown(&g)\n"
        "message \"%ld %ld %ld\\n\", isdriven(&e), isdriven(&s), isdriven(&es)\n"
        "message \"%ld %ld %ld %ld\\n\", isenabled(&d), isenabled(&h), isdisabled(&h), isdisabled(&d)\n"
        "message \"%ld %ld %ld %ld\\n\", sqrt(16), sqrt(2) * 1000, sqrt(0), abs(0 - 5)\n"
        "message \"%ld %ld %ld\\n\", log(1) * 1000, log(0), log(8) * 1000\n"
        "message \"%ld %ld %ld\\n\", log2(8) * 1000, log10(100) * 1000, log10(0)\n"
        "message \"%ld %ld\\n\", abs(&s), sqrt(&s)\n"
        "message \"%ld\\n\", isunknown(s)\n";
    std::string out = output_of(prog);
    // Fractional results are printed truncated: sqrt(2) * 1000 prints 1414. abs and sqrt given a
    // reference print -1.
    EXPECT_NE(out.find("0 1 1 1\n1 0 1\n0 1 0 1\n4 1414 0 5\n0 1 2079\n3999 2999 1\n-1 -1\n"),
              std::string::npos)
        << out;
    // isunknown given a value reports the error and prints the negative of its code as the result.
    EXPECT_NE(out.find("ERROR E5567-SIM: Signal reference expected by is_sig_unknown( )\n-5567\n"),
              std::string::npos)
        << out;
}

TEST(SimLanguage, GroupsAndArrays)
{
    // The first member of a group is its most significant bit: a, b, c at 1, 0, 1 read as 5, and
    // writing 6 sets them to 1, 1, 0. z holds values, not references, so changing a later leaves
    // @z at 6. mem[4] has indexes 0 to 3.
    std::string prog =
        "y := [&a, &b, &c]\na := 1\nb := 0\nc := 1\n"
        "message \"%ld\\n\", @y\n"
        "@y := 6\nmessage \"%ld %ld %ld\\n\", a, b, c\n"
        "message \"%ld\\n\", 0 + [a, b, c]\n"
        "z := [a, b, c]\na := 0\nmessage \"%ld\\n\", @z\n"
        "g := [&m7, &m6, &m5, &m4, &m3, &m2, &m1, &m0]\n@g := 0\nm0 := 1\nmessage \"%ld\\n\", @g\n"
        "@g := 5\nmessage \"%ld %ld %ld\\n\", m0, m1, m2\n"
        "array mem[4]\nmem[4] := 1\nmem[3] := 1\nmessage \"%ld %ld\\n\", mem[3], mem[0]\n"
        "array mem[2]\narray bad[0]\n"
        "v := 1\ndisable &v\nmessage \"%ld\\n\", v\nv := 0\nmessage \"%ld\\n\", v\n"
        "message \"%ld\\n\", never\n";
    std::string out = output_of(prog);
    // Consecutive lines for @y, the three members, the group of values, @z, @g, then m0, m1, m2
    // after @g := 5.
    EXPECT_NE(out.find("5\n1 1 0\n6\n6\n1\n1 0 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR E5570-SIM: Index out of range: mem\n"
                       "ERROR E5570-SIM: Index out of range: near line 19\n1 -1\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("ERROR E5572-SIM: Already an array: mem\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR E5571-SIM: Array size must be above 0: bad\n"), std::string::npos) << out;
    // A disabled v reads -1; after v := 0 it reads 0; a never-assigned name reads -1.
    EXPECT_NE(out.find("-1\n0\n-1\n"), std::string::npos) << out;
}

TEST(SimLanguage, ProceduresFunctionsAndParameters)
{
    // count(n) nests n + 1 calls: count(4095) makes 4096, exactly the limit, and count(4097) makes
    // 4098, which fails. p holds a reference to set, and @p calls through it.
    std::string prog = "func twice() return $1 * 2\n"
                       "proc set() { @$1 := $2 }\n"
                       "proc count() { if $1 > 0 then count($1 - 1) }\n"
                       "func noval() { x := 1 }\n"
                       "proc val() return 3\n"
                       "message \"%ld\\n\", twice(21)\n"
                       "set(&q, 7)\nmessage \"%ld\\n\", q\n"
                       "count(4095)\nmessage \"deep ok\\n\"\n"
                       "count(4097)\n"
                       "n := noval()\nval()\n"
                       "p := &set\n@p(&r, 9)\nmessage \"%ld\\n\", r\n"
                       "proc tr() trace &$1 7\n";
    std::string out = output_of(prog);
    EXPECT_NE(out.find("42\n7\ndeep ok\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR E5512-SIM: More than 4096 nested calls: count\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR E5514-SIM: A function must return a value: noval\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR E5513-SIM: A procedure cannot return a value: val\n"), std::string::npos)
        << out;
    // Newlines on both sides so the 9 must be a whole line of its own.
    EXPECT_NE(out.find("\n9\n"), std::string::npos) << out;
}

// Arguments passed by reference and by value, used as symbols of their own:
// assigned without "@", read as values, put in a group, loaded through "@".
// Also a variable that a later definition makes a procedure, and a division
// by zero, inside bodies.
TEST(SimLanguage, ArgumentsAsSymbolsAndBodiesThatFail)
{
    // In w, "@$1 := 3" writes b while "$1 := 4" changes only the argument, so the message prints b
    // as 3 and $1 as 4. z(5) loads through a by-value argument and fails; q reads k, and once k is
    // redefined as a procedure the same q fails.
    std::string prog =
        "proc r() { $1 := 5\n  message \"%ld\\n\", $1 }\nr(&a)\n"
        "proc s() { @$1 := 7 }\ns(&b)\nmessage \"%ld\\n\", b\n"
        "proc t() { x := $1 + 0 }\nt(&b)\nmessage \"%ld\\n\", x\n"
        "proc u() { y := $1 }\nu(&b)\nmessage \"%ld\\n\", y\n"
        "proc w() { @$1 := 3\n  $1 := 4\n  message \"%ld %ld\\n\", b, $1 }\nw(&b)\n"
        "func g() return 0 + [$1, &$2]\nmessage \"%ld\\n\", g(1, &b)\n"
        "proc z() { c := @$1 }\nz(5)\n"
        "func h() return $1 * $2\nmessage \"%ld\\n\", h(6, 7)\n"
        "k := 5\nproc q() { qq := k + 1 }\nq()\nmessage \"%ld\\n\", qq\n"
        "proc k() { }\nq()\n"
        "func dz() return $1 / $2\nmessage \"%ld\\n\", dz(6, 3)\nmessage \"%ld\\n\", dz(1, 0)\n"
        "message \"end\\n\"\n";
    int status = -1;
    std::string out = output_of(prog, &status);
    // Every error here is a runtime one, so the run still ends with 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "5\n7\n7\n7\n3 4\n3\n"
                   "ERROR E5564-SIM: Not a group: Unknown\nERROR E5564-SIM: Not a group: near line 20\n"
                   "42\n6\n"
                   "ERROR E5515-SIM: Value taken of something that is not a variable: k\n"
                   "ERROR E5515-SIM: Value taken of something that is not a variable: near line 28\n"
                   "2\nERROR E5517-SIM: Division by zero near line 31\nend\n");
    // A product whose first literal is low still reads every literal: one
    // that is no variable any more is an error.
    EXPECT_EQ(output_of("k2 := 1\nk3 := 1\nproc q2() { qq := !k2 && k3 && k2 }\nq2()\n"
                        "message \"%ld\\n\", qq\nproc k3() { }\nq2()\nmessage \"end\\n\"\n"),
              "0\nERROR E5515-SIM: Value taken of something that is not a variable: k3\n"
              "ERROR E5515-SIM: Value taken of something that is not a variable: near line 7\nend\n");
}

// An expression in a body runs as one step of its own; it must give what the
// same expression gives at the top level, for every operator and operand
// form: random expressions over highs, lows, unknowns, races, fractions (one
// of them truncating to 0) and large numbers, with by-value arguments and a by-reference one.
TEST(SimLanguage, ExpressionsInBodiesComputeAsAtTheTopLevel)
{
    // binary[10] and binary[11] are "&&" and "||"; the choice of operator in expr indexes them
    // directly.
    const char *binary[] = {"+",  "-",  "*",  "/",  "%", "**", "&",  "|",  "^",  ":+:",
                            "&&", "||", "<<", ">>", "<", ">",  "<=", ">=", "==", "!="};
    const char *unary[] = {"!", "-", "~"};
    // A fixed seed, so every run builds the same 300 expressions and a failure can be replayed.
    std::mt19937 rng(1991);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // One expression twice: with the arguments ($1, $2, @$3) and with the
    // variables that hold what the arguments carry (p1, p2, v4).
    std::function<void(int, std::string &, std::string &)> expr;
    auto primary = [&](int depth, std::string &body, std::string &top) {
        // At depth 0 only choices 0 to 3 exist, none of which recurses; above it choices 4 and 5
        // both open a parenthesized subexpression.
        int k = pick(depth > 0 ? 6 : 4);
        if (k == 0) {
            std::string v = "v" + std::to_string(pick(7));
            body += v;
            top += v;
        } else if (k == 1) {
            // One constant in five is 40, the others are 0 to 3.
            std::string c = std::to_string(pick(5) == 0 ? 40 : pick(4));
            body += c;
            top += c;
        } else if (k == 2) {
            // Each argument form is paired with the top-level variable the test takes it to carry:
            // p1 and p2 hold v5 | 0 and v4 | 0, and @$3 loads through &v4.
            const char *args[][2] = {{"$1", "p1"}, {"$2", "p2"}, {"@$3", "v4"}};
            int a = pick(3);
            body += args[a][0];
            top += args[a][1];
        } else if (k == 3) {
            std::string u = unary[pick(3)] + ("v" + std::to_string(pick(7)));
            body += u;
            top += u;
        } else {
            body += "(";
            top += "(";
            // Each level of recursion lowers depth, so nesting is at most three deep.
            expr(depth - 1, body, top);
            body += ")";
            top += ")";
        }
    };
    expr = [&](int depth, std::string &body, std::string &top) {
        primary(depth, body, top);
        if (depth > 0 && pick(4) != 0) {
            // Runs of "&&" and "||" are common in bodies; they run as one step.
            const char *op = pick(2) ? binary[10 + pick(2)] : binary[pick(20)];
            body += std::string(" ") + op + " ";
            top += std::string(" ") + op + " ";
            expr(depth - 1, body, top);
        }
    };
    // v0 to v3 are the four levels, v4 is 5 / 2, v5 is large, and v6 is 1 / 2, which truncates to
    // 0.
    std::string prog = "v0 := 1\nv1 := 0\nv2 := 0 - 1\nv3 := 0 - 2\nv4 := 5 / 2\nv5 := 70000\nv6 := 1 / 2\n"
                       "p1 := v5 | 0\np2 := v4 | 0\n";
    const int count = 300;
    for (int i = 0; i < count; i++) {
        std::string body, top;
        expr(3, body, top);
        std::string f = "f" + std::to_string(i);
        prog += "func " + f + "() return " + body + "\n";
        // Both results are reset before each expression so neither can carry a value over from the
        // previous one.
        prog += "r := 99999\nq := 99999\nr := " + top + "\nq := " + f + "(v5, v4, &v4)\n";
        // Scaling by 1024 keeps a fraction's difference visible when printed: 5 / 2 prints as
        // 2560, where unscaled both 2.5 and 2 would print as 2.
        prog += "message \"" + std::to_string(i) + " %ld %ld\\n\", r * 1024, q * 1024\n";
    }
    std::string out = output_of(prog);
    std::istringstream in(out);
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
        // Error lines, such as a division by zero on both sides, are skipped; only the lines of
        // numbers are compared.
        if (line.starts_with("ERROR"))
            continue;
        std::istringstream fields(line);
        long n = -1, r = 0, q = 0;
        fields >> n >> r >> q;
        // The whole program goes with a failure so the expression can be found and rerun.
        EXPECT_EQ(r, q) << "expression " << n << "\n" << prog;
        seen++;
    }
    // Each of the 300 message statements must have printed exactly one line.
    EXPECT_EQ(seen, count) << out;
}

// Chains of "&&" and of "||" run in a body as one step over all their
// operands; every chain of two and of three operands over the levels and
// fractions (truncating to 0 both ways) gives what it gives at the top level.
TEST(SimLanguage, AndOrChainsInBodiesComputeAsAtTheTopLevel)
{
    // The four levels, then 2.5, then 0.5 and -0.5, which truncate to 0 from either side.
    const std::vector<std::string> vals = {"1", "0", "0 - 1", "0 - 2", "5 / 2", "1 / 2", "0 - (1 / 2)"};
    std::string prog;
    for (size_t i = 0; i < vals.size(); i++)
        prog += "v" + std::to_string(i) + " := " + vals[i] + "\n";
    int count = 0;
    for (const char *op : {"&&", "||"})
        for (size_t a = 0; a < vals.size(); a++)
            for (size_t b = 0; b < vals.size(); b++)
                for (int c = -1; c < static_cast<int>(vals.size()); c++) {
                    std::string e = "v" + std::to_string(a) + " " + op + " v" + std::to_string(b);
                    if (c >= 0)
                        e += std::string(" ") + op + " v" + std::to_string(c);
                    std::string f = "g" + std::to_string(count++);
                    prog += "func " + f + "() return " + e + "\n";
                    // Parentheses are needed because operators group to the right: without them, *
                    // 1024 would bind to the last operand only.
                    prog += "message \"%ld %ld\\n\", (" + e + ") * 1024, " + f + "() * 1024\n";
                }
    std::istringstream in(output_of(prog));
    long r = 0, q = 0;
    int seen = 0;
    while (in >> r >> q) {
        EXPECT_EQ(r, q) << "chain " << seen;
        seen++;
    }
    EXPECT_EQ(seen, count);
}

// Sums of products over variables (the equations of a design) run in a body
// as plain logic while every variable is high or low; with any variable at
// another value (unknown, race, a fraction, 2, a negative zero, disabled or a
// group) they give what the three-valued operators give at the top level.
TEST(SimLanguage, SumsOfProductsInBodiesComputeAsAtTheTopLevel)
{
    // Entries 0 to 3 are plain levels, and 1 and 0 appear again at the end, so plain levels stay
    // common in later rounds too.
    const std::vector<std::string> values = {"1",     "0",   "1",       "0",     "0 - 1", "0 - 2", "2",
                                             "1 / 2", "- 0", "disable", "group", "1",     "0"};
    std::mt19937 rng(4711);
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    // 40 sums over x0 to x4, each printed in 12 rounds: 480 lines.
    const int vars = 5, exprs = 40, rounds = 12;
    std::string prog = "m0 := 1\nm1 := 0\n";
    std::vector<std::string> sums;
    for (int i = 0; i < exprs; i++) {
        std::string e;
        // One to five products, each of one to four literals, each literal negated half the time.
        size_t terms = 1 + pick(5);
        for (size_t t = 0; t < terms; t++) {
            size_t lits = 1 + pick(4);
            e += t ? " || (" : "(";
            for (size_t l = 0; l < lits; l++)
                e += (l ? " && " : "") + std::string(pick(2) ? "!" : "") + "x" + std::to_string(pick(vars));
            e += ")";
        }
        sums.push_back(e);
        prog += "func s" + std::to_string(i) + "() return " + e + "\n";
    }
    for (int round = 0; round < rounds; round++) {
        for (int v = 0; v < vars; v++) {
            // Plain levels most of the time, so that every sum also runs as logic.
            const std::string &value = values[round < 4 ? pick(4) : pick(values.size())];
            std::string x = "x" + std::to_string(v);
            // "disable" first sets the variable to 1; "group" makes it a group of m0 at 1 and m1
            // at 0.
            if (value == "disable")
                prog += x + " := 1\ndisable &" + x + "\n";
            else if (value == "group")
                prog += x + " := [&m0, &m1]\n";
            else
                prog += x + " := " + value + "\n";
        }
        for (int i = 0; i < exprs; i++)
            prog += "message \"%ld %ld\\n\", (" + sums[i] + ") * 1024, s" + std::to_string(i) + "() * 1024\n";
    }
    std::istringstream in(output_of(prog));
    long r = 0, q = 0;
    int seen = 0;
    while (in >> r >> q) {
        // Lines come in round order, so seen % exprs is the sum and seen / exprs its round.
        EXPECT_EQ(r, q) << "sum " << seen % exprs << " in round " << seen / exprs << ": "
                        << sums[seen % exprs];
        seen++;
    }
    EXPECT_EQ(seen, exprs * rounds);
}

// The signal tests of a reference in a body (of a name and of a reference
// argument; of a signal, a group, a group of a disabled member) give what
// they give at the top level, and an edge test of a signal no process is
// sensitive to fails in a body as it does there.
TEST(SimLanguage, SignalTestsInBodies)
{
    // show prints each test twice: directly, then through functions given &$1. The last line tests
    // edges of other and other2, which no process watches; n is left at -1.
    std::string prog =
        "a := 1\nb := 0 - 1\nc := 0\ndisable &c\ndrive &a\ng := [&a, &b, &c]\nh := [&c]\n"
        "func t1() return isunknown(&$1)\nfunc t2() return isenabled(&$1)\n"
        "func t3() return isdisabled(&$1)\nfunc t4() return isdriven(&$1)\n"
        "proc show() message \"%ld %ld %ld %ld / %ld %ld %ld %ld\\n\", isunknown(&$1), isenabled(&$1), "
        "isdisabled(&$1), isdriven(&$1), t1(&$1), t2(&$1), t3(&$1), t4(&$1)\n"
        "show(&a)\nshow(&b)\nshow(&c)\nshow(&g)\nshow(&h)\n"
        "func gt() return isunknown(&g) + isenabled(&h) + isdisabled(&h) + isdriven(&g)\n"
        "message \"%ld %ld\\n\", isunknown(&g) + isenabled(&h) + isdisabled(&h) + isdriven(&g), gt()\n"
        "func e() return isrising(&$1)\nproc f() x := isfalling(&other2)\nn := e(&other)\nf()\n"
        "message \"end %ld\\n\", n\n";
    // a is driven high; b is unknown; c is disabled and so unknown; g has both an unknown and a
    // driven member. gt sums 1 + 0 + 1 + 1 = 3 on both sides.
    EXPECT_EQ(output_of(prog),
              "0 1 0 1 / 0 1 0 1\n1 1 0 0 / 1 1 0 0\n1 0 1 0 / 1 0 1 0\n"
              "1 1 0 1 / 1 1 0 1\n1 0 1 0 / 1 0 1 0\n3 3\n"
              "ERROR E5582-SIM: Edge test of a signal that no process is sensitive to: other\n"
              "ERROR E5582-SIM: Edge test of a signal that no process is sensitive to: near line 22\n"
              "ERROR E5582-SIM: Edge test of a signal that no process is sensitive to: other2\n"
              "ERROR E5582-SIM: Edge test of a signal that no process is sensitive to: near line 23\n"
              "end -1\n");
}

TEST(SimLanguage, ControlStatements)
{
    // After the for loop i is 4. An unknown condition takes the then branch, and else may follow a
    // blank line. A bare expression sets the value that a message with no arguments prints: 0 + x
    // + 1 gives 6.
    std::string prog = "for (i := 1 to 3) do message \"i%ld\\n\", i\nmessage \"%ld\\n\", i\n"
                       "for j := 3 downto 2 message \"j%ld\\n\", j\n"
                       "k := 0\nwhile k < 3 { k := k + 1 }\nmessage \"k%ld\\n\", k\n"
                       "if unknown then message \"u true\\n\"\n"
                       "if 0 then message \"no\\n\"\n\nelse message \"else\\n\"\n"
                       "begin m := 1 end\nmessage \"m%ld\\n\", m\n"
                       "x := 5\n0 + x + 1\nmessage\n";
    EXPECT_EQ(output_of(prog), "i1\ni2\ni3\n4\nj3\nj2\nk3\nu true\nelse\nm1\n6\n");
}

TEST(SimLanguage, CalculatorAtThePrompt)
{
    ScratchDir dir;
    // With -f the input goes to the prompt: 8 - 4 - 2 prints 6, and 0 + (x = 3) prints 1.
    RunResult r = run_dovrin(dir, "-f", "8 - 4 - 2\nmessage\nx := 3\n0 + (x = 3)\nmessage\nquit\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("[   0/16000]-> "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("6\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1\n"), std::string::npos) << r.out;
    // Ending with quit prints no total line.
    EXPECT_EQ(r.out.find("Total Vectors"), std::string::npos) << r.out;
    // A definition keeps its code: the prompt shows the cells in use.
    RunResult d = run_dovrin(dir, "-f", "proc p() x := 1\n");
    EXPECT_NE(d.out.find("]-> "), std::string::npos);
    // After a definition the count in the prompt is no longer 0, so two empty prompts never follow
    // one another.
    EXPECT_EQ(d.out.find("[   0/16000]-> [   0/16000]"), std::string::npos) << d.out;
}

// number holds the negative error code; the check prints its negation, so -5509 becomes E5509.
struct SyntaxCase {
    const char *program;
    int number;
};

// Each program runs its first statement, then fails on line 2: the run
// ends with status 255, the error names line 2 and the total line follows.
void expect_syntax_errors(const std::vector<SyntaxCase> &cases)
{
    ScratchDir dir;
    for (const SyntaxCase &c : cases) {
        // Wrapping each case in two messages checks that the first statement ran and that nothing
        // after the error did.
        RunResult r = run_sim_program(dir, std::string("message \"before\\n\"\n") + c.program +
                                               "message \"after\\n\"\n");
        EXPECT_EQ(r.status, 255) << c.program;
        std::string want = "ERROR E" + std::to_string(-c.number) + "-SIM: ";
        EXPECT_NE(r.out.find(want), std::string::npos) << c.program << r.out;
        if (std::string(c.program) != "{ x := 1\n") {
            EXPECT_NE(r.out.find("near line 2"), std::string::npos) << c.program << r.out;
        }
        EXPECT_NE(r.out.find("before\n"), std::string::npos) << c.program;
        EXPECT_EQ(r.out.find("after\n"), std::string::npos) << c.program;
        // After a syntax error the total line is still printed, with zero vectors.
        EXPECT_NE(r.out.find("Total Vectors Generated -> ( 0 )"), std::string::npos) << c.program;
    }
}

TEST(SimLanguage, SyntaxErrorsEndTheRun)
{
    expect_syntax_errors({
        {"x = 1\n", -5509},
        {"if a then then b := 1\n", -5561},
        {"}\n", -5500},
        {"process p (clk) simulate\n", -5593},
        {"x := (1 + 2\n", -5508},
        {"x := [1, 2\n", -5576},
        {"x := []\n", -5509},
        {"x := 12a\n", -5509},
        {"message x\n", -5504},
        {"y := $1\n", -5535},
        {"return 1\n", -5520},
        {"trace a 1\n", -5566},
        {"interpose &x\n", -5580},
    });
}

TEST(SimLanguage, MoreSyntaxErrorsEndTheRun)
{
    expect_syntax_errors({
        {"{ load \"x\" }\n", -5534},
        {"load x\n", -5529},
        {"for i = 1 to 3 x := 1\n", -5562},
        {"enable a\n", -5566},
        {"drive &1\n", -5597},
        {"x := isunknown &a\n", -5526},
        {"x := query(1)\n", -5527},
        {"array 3[2]\n", -5569},
        {"x := [1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]\n", -5575},
        {"process p (a b) x := 1\n", -5591},
        {"proc p(x) x := 1\n", -5503},
        {"x := \"open\n", -5523},
        {"{ x := 1\n", -5523},
    });
}

TEST(SimLanguage, SyntaxErrorOnLineSeven)
{
    ScratchDir dir;
    RunResult r = run_sim_program(dir, "a := 1\n\n; comment\nb := 2\nmessage \"%ld\\n\", a + b\n\nx = 1\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find("3\nERROR E5509-SIM: Syntax error near line 7\n"), std::string::npos) << r.out;
}

TEST(SimLanguage, QuitEndsAtOnceWithoutTotal)
{
    ScratchDir dir;
    // quit ends with status 0 and skips both the rest of the program and the total line.
    RunResult r = run_sim_program(dir, "message \"a\\n\"\nquit\nmessage \"b\\n\"\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("a\n"), std::string::npos);
    EXPECT_EQ(r.out.find("b\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Total"), std::string::npos);
    // exit inside a block ends the program too, and the block stays whole.
    RunResult e = run_sim_program(dir, "if 1 then { exit }\nmessage \"c\\n\"\n");
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out.find("c\n"), std::string::npos) << e.out;
}

} // namespace
