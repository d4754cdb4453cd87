// End-to-end tests of large designs, judged by readers of the test's own:
// a Gray counter clocked 30,000 times through brisel and dovrin, its
// history rows read column by column; and 1,112 chained counters (10,008
// equations) through brisel, every reduced equation of the design database
// evaluated against the source's equation; and a design whose generated
// names lie above 16 bits fitted by ferrod and written back.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kit/testkit.h"

namespace {

RunResult run(const ScratchDir &dir, const std::string &program, const std::vector<std::string> &args)
{
    return run_program(program_path(program), args, {.dir = dir.path, .timeout = 240});
}

// ---- the Gray counter ------------------------------------------------------------------

const char *gray_source = "4-bit Gray counter.\n"
                          "CHIP GRAY REF16\n"
                          "PIN 1  CLK\n"
                          "PIN 12 G0 REGISTERED\n"
                          "PIN 13 G1 REGISTERED\n"
                          "PIN 14 G2 REGISTERED\n"
                          "PIN 15 G3 REGISTERED\n"
                          "STRING P '(G3 :+: G2 :+: G1 :+: G0)'\n"
                          "EQUATIONS\n"
                          "G0 := G0 :+: /P\n"
                          "G1 := G1 :+: P * G0\n"
                          "G2 := G2 :+: P * G1 * /G0\n"
                          "G3 := G3 :+: P * /G1 * /G0\n"
                          "G0.CLKF = CLK\nG1.CLKF = CLK\nG2.CLKF = CLK\nG3.CLKF = CLK\n"
                          "SIMULATION\n"
                          "VECTOR G := [G3, G2, G1, G0]\n"
                          "TRACE_ON CLK G3 G2 G1 G0 G\n"
                          "SETF /CLK\n"
                          "PRELOAD /G0 /G1 /G2 /G3\n";

// A history file read by its header: the labels in position order, and for
// each the character index of its column in the rows (the first name row
// holds the first character of every label there).
struct History {
    std::vector<std::string> labels;
    std::map<std::string, size_t> column;
    std::vector<std::string> rows;
};

History read_history(const std::string &text)
{
    History h;
    std::istringstream in(text);
    std::string line;
    bool names = false, layout = false;
    while (std::getline(in, line)) {
        if (line.starts_with("; position\t")) {
            std::istringstream f(line.substr(11));
            int k;
            std::string label;
            f >> k >> label;
            h.labels.push_back(label);
        } else if (line == "; ") {
            names = !h.labels.empty() && !layout;
        } else if (names && !layout && line.starts_with("; ")) {
            size_t next = 0;
            for (size_t i = 2; i < line.size() && next < h.labels.size(); i++)
                if (line[i] != ' ')
                    h.column[h.labels[next++]] = i;
            layout = true;
        } else if (!line.empty() && line[0] != ';') {
            h.rows.push_back(line);
        }
    }
    return h;
}

TEST(LargeDesigns, ThirtyThousandClocksFollowTheGraySequence)
{
    const int clocks = 30000;
    ScratchDir dir{"large_gray_"};
    std::string source = gray_source;
    for (int i = 0; i < clocks; i++)
        source += "CLOCKF CLK\n";
    dir.write("gray.kvl", source + "TRACE_OFF\n");
    RunResult c = run(dir, "brisel", {"-f", "-s", "gray"});
    ASSERT_EQ(c.status, 0) << c.out;
    RunResult s = run(dir, "dovrin", {"-f", "-l", share_file("simprim.lib"), "gray"});
    ASSERT_EQ(s.status, 0) << s.out.substr(0, 2000);
    EXPECT_NE(s.out.find("Total Vectors Generated -> ( " + std::to_string(2 * clocks + 2) + " )"),
              std::string::npos);

    History h = read_history(slurp(dir.file("gray.hst")));
    ASSERT_EQ(h.labels, (std::vector<std::string>{"CLK", "G0", "G1", "G2", "G3", "G"}));
    ASSERT_EQ(h.rows.size(), static_cast<size_t>(2 * clocks + 2));
    auto at = [&h](const std::string &row, const std::string &label) { return row.at(h.column.at(label)); };
    // The preload row loads 0; every rising clock steps on to the next code,
    // the falling clock keeps it. The bits read H or L, the vector as the
    // hexadecimal digit of G3..G0.
    EXPECT_EQ(h.rows[1].substr(0, 2), "P ");
    int count = 0;
    for (size_t r = 2; r < h.rows.size(); r++) {
        const std::string &row = h.rows[r];
        bool rising = r % 2 == 0;
        ASSERT_EQ(at(row, "CLK"), rising ? '1' : '0') << "row " << r;
        if (rising)
            count = (count + 1) % 16;
        int gray = count ^ (count >> 1);
        int bits = 0;
        for (int b = 0; b < 4; b++) {
            char v = at(row, "G" + std::to_string(b));
            ASSERT_TRUE(v == 'H' || v == 'L') << "row " << r << ": " << row;
            bits |= (v == 'H') << b;
        }
        ASSERT_EQ(bits, gray) << "row " << r << ": " << row;
        ASSERT_EQ(at(row, "G"), "0123456789ABCDEF"[gray]) << "row " << r << ": " << row;
    }
}

// ---- generated names above 16 bits -----------------------------------------------------

const char *traffic_source = "Traffic-light controller in a GAL22V10.\n"
                             "CHIP TRAFFIC22V10 GAL22V10\n"
                             "PIN 1  CLK\n"
                             "PIN 2  CAR\n"
                             "PIN 23 S1 REGISTERED\n"
                             "PIN 22 S0 REGISTERED\n"
                             "PIN 21 MGREEN COMBINATORIAL\n"
                             "PIN 20 MYELLOW COMBINATORIAL\n"
                             "PIN 19 MRED COMBINATORIAL\n"
                             "PIN 18 SGREEN COMBINATORIAL\n"
                             "STATE MOORE_MACHINE\n"
                             "DEFAULT_BRANCH HOLD_STATE\n"
                             "MAIN_GO  = /S1 * /S0\n"
                             "MAIN_AMB = /S1 *  S0\n"
                             "SIDE_GO  =  S1 *  S0\n"
                             "SIDE_AMB =  S1 * /S0\n"
                             "MAIN_GO  := CAR -> MAIN_AMB\n"
                             "MAIN_AMB := VCC -> SIDE_GO\n"
                             "SIDE_GO  := NOCAR -> SIDE_AMB\n"
                             "SIDE_AMB := VCC -> MAIN_GO\n"
                             "MAIN_GO.OUTF  = MGREEN\n"
                             "MAIN_AMB.OUTF = MYELLOW\n"
                             "SIDE_GO.OUTF  = MRED * SGREEN\n"
                             "SIDE_AMB.OUTF = MRED\n"
                             "CONDITIONS\n"
                             "NOCAR = /CAR\n"
                             "EQUATIONS\n"
                             "S1.CLKF = CLK\n"
                             "S0.CLKF = CLK\n";

// The DDB text with every generated name @Nk and the generated-name counter
// moved on by `by`.
std::string shift_generated_names(const std::string &ddb, long by)
{
    std::string out;
    std::regex number(R"(@N(\d+)|\(uniq (\d+)\))");
    size_t last = 0;
    for (auto it = std::sregex_iterator(ddb.begin(), ddb.end(), number); it != std::sregex_iterator(); ++it) {
        const std::smatch &m = *it;
        out += ddb.substr(last, static_cast<size_t>(m.position(0)) - last);
        if (m[1].matched)
            out += "@N" + std::to_string(std::stol(m[1]) + by);
        else
            out += "(uniq " + std::to_string(std::stol(m[2]) + by) + ")";
        last = static_cast<size_t>(m.position(0) + m.length(0));
    }
    return out + ddb.substr(last);
}

// A design whose generated names lie above 65,535 (its file as the compiler
// writes it once that many names are made) loads into the fitter, fits to
// the same fuses, and is written back with its names and its counter as
// they were: the same file as the fit of the unshifted design, shifted.
TEST(LargeDesigns, GeneratedNamesAboveSixteenBitsFitAndResave)
{
    ScratchDir low{"large_names_low_"};
    ScratchDir high{"large_names_high_"};
    low.write("t.kvl", traffic_source);
    RunResult c = run(low, "brisel", {"-f", "t"});
    ASSERT_EQ(c.status, 0) << c.out;
    std::string compiled = slurp(low.file("t.ddb"));
    ASSERT_NE(compiled.find("\"@N1\""), std::string::npos);
    std::string shifted = shift_generated_names(compiled, 70000);
    ASSERT_NE(shifted.find("\"@N70001\""), std::string::npos);
    ASSERT_EQ(shifted.find("\"@N1\""), std::string::npos);
    high.write("t.ddb", shifted);

    RunResult a = run(low, "ferrod", {"-f", "t"});
    ASSERT_EQ(a.status, 0) << a.out;
    RunResult b = run(high, "ferrod", {"-f", "t"});
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(slurp(high.file("t.jed")), slurp(low.file("t.jed")));
    std::string fitted = slurp(high.file("t.ddb"));
    EXPECT_NE(fitted, shifted); // the fit was written back
    EXPECT_EQ(fitted, shift_generated_names(slurp(low.file("t.ddb")), 70000));
}

// ---- ten thousand equations ------------------------------------------------------------

// Chained copies of a 4-bit counter with clear and count enable: copy k
// counts while copy k - 1 carries.
std::string chained_counters(int copies)
{
    std::string out = "Chained counters.\nCHIP CHAIN\nPIN 1 CLK\nPIN 2 CE\nPIN 3 CLR\n";
    int pin = 4;
    for (int k = 0; k < copies; k++) {
        for (int b = 0; b < 4; b++)
            out += "PIN " + std::to_string(pin++) + " Q" + std::to_string(b) + "_" + std::to_string(k) +
                   " REGISTERED\n";
        out += "PIN " + std::to_string(pin++) + " CARRY_" + std::to_string(k) + " COMBINATORIAL\n";
    }
    out += "EQUATIONS\n";
    for (int k = 0; k < copies; k++) {
        std::string s = "_" + std::to_string(k), ce = k == 0 ? "CE" : "CARRY_" + std::to_string(k - 1);
        std::string q[4] = {"Q0" + s, "Q1" + s, "Q2" + s, "Q3" + s};
        out += q[0] + " := /CLR * (" + q[0] + " :+: " + ce + ")\n";
        out += q[1] + " := /CLR * (" + q[1] + " :+: " + ce + " * " + q[0] + ")\n";
        out += q[2] + " := /CLR * (" + q[2] + " :+: " + ce + " * " + q[0] + " * " + q[1] + ")\n";
        out +=
            q[3] + " := /CLR * (" + q[3] + " :+: " + ce + " * " + q[0] + " * " + q[1] + " * " + q[2] + ")\n";
        out += "CARRY" + s + " = " + ce + " * " + q[0] + " * " + q[1] + " * " + q[2] + " * " + q[3] + "\n";
        for (const std::string &r : q)
            out += r + ".CLKF = CLK\n";
    }
    return out;
}

// A truth table over the rows of every combination of an equation's
// variables, 64 rows a word; variable i is column i of the row number.
using Bits = std::vector<uint64_t>;
using Columns = std::map<std::string, Bits>;

Columns columns_of(const std::set<std::string> &vars)
{
    size_t rows = size_t{1} << vars.size(), words = (rows + 63) / 64;
    Columns cols;
    size_t i = 0;
    for (const std::string &v : vars) {
        Bits b(words, 0);
        for (size_t r = 0; r < rows; r++)
            if ((r >> i) & 1)
                b[r / 64] |= uint64_t{1} << (r % 64);
        cols[v] = b;
        i++;
    }
    return cols;
}

Bits combine(Bits a, const Bits &b, char op)
{
    for (size_t w = 0; w < a.size(); w++)
        a[w] = op == '*' ? a[w] & b[w] : op == '+' ? a[w] | b[w] : a[w] ^ b[w];
    return a;
}

Bits invert(Bits a)
{
    for (uint64_t &w : a)
        w = ~w;
    return a;
}

// The rows that count of a table over `n` variables.
Bits masked(Bits a, size_t n)
{
    if (n < 6)
        a[0] &= (uint64_t{1} << (size_t{1} << n)) - 1;
    return a;
}

// The source's equations: target (name and the extension the compiler gives
// it), the text of its expression, and the names it reads, written as the
// reduced equations read them: an input pin P as P.INT, an output X as its
// feedback X.FB.
struct SourceEquations {
    std::set<std::string> inputs;
    std::map<std::string, std::string> exprs;
    std::map<std::string, std::set<std::string>> reads;

    std::string var(const std::string &name) const { return name + (inputs.count(name) ? ".INT" : ".FB"); }

    // expression = xor-term {"+" xor-term}; xor-term = and-term {":+:"
    // and-term}; and-term = factor {"*" factor}; factor = "/" factor, a
    // name, or "(" expression ")". Names are read into `names`, or looked
    // up in `cols` for the table.
    struct Parse {
        const SourceEquations &eq;
        const std::string &t;
        size_t i = 0;
        std::set<std::string> *names = nullptr;
        const Columns *cols = nullptr;

        bool more()
        {
            while (i < t.size() && t[i] == ' ')
                i++;
            return i < t.size();
        }
        Bits expression()
        {
            Bits f = xor_term();
            while (more() && t.compare(i, 1, "+") == 0) {
                i++;
                f = combine(f, xor_term(), '+');
            }
            return f;
        }
        Bits xor_term()
        {
            Bits f = and_term();
            while (more() && t.compare(i, 3, ":+:") == 0) {
                i += 3;
                f = combine(f, and_term(), '^');
            }
            return f;
        }
        Bits and_term()
        {
            Bits f = factor();
            while (more() && t.compare(i, 1, "*") == 0) {
                i++;
                f = combine(f, factor(), '*');
            }
            return f;
        }
        Bits factor()
        {
            more();
            if (t[i] == '/') {
                i++;
                return invert(factor());
            }
            if (t[i] == '(') {
                i++;
                Bits g = expression();
                more();
                EXPECT_EQ(t[i], ')') << t;
                i++;
                return g;
            }
            size_t start = i;
            while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_'))
                i++;
            std::string v = eq.var(t.substr(start, i - start));
            if (names)
                names->insert(v);
            return cols ? cols->at(v) : Bits(1, 0);
        }
    };

    Bits table(const std::string &target, const Columns &cols) const
    {
        Parse p{*this, exprs.at(target)};
        p.cols = &cols;
        return p.expression();
    }

    explicit SourceEquations(const std::string &source)
    {
        std::istringstream in(source);
        std::string line;
        bool equations = false;
        while (std::getline(in, line)) {
            if (line == "EQUATIONS") {
                equations = true;
            } else if (!equations && line.starts_with("PIN ")) {
                std::istringstream f(line.substr(4));
                std::string pin, name, type;
                f >> pin >> name >> type;
                if (type.empty())
                    inputs.insert(name);
            } else if (equations && !line.empty()) {
                size_t op = line.find(" := ") != std::string::npos ? line.find(" := ") : line.find(" = ");
                bool reg = line.compare(op, 4, " := ") == 0;
                std::string target = line.substr(0, op);
                if (target.find('.') == std::string::npos)
                    target += reg ? ".D" : ".C";
                exprs[target] = line.substr(op + (reg ? 4 : 3));
                Parse p{*this, exprs[target]};
                p.names = &reads[target];
                p.expression();
            }
        }
    }
};

// The design database file as the test reads it: each object's kind and
// fields, and its children in insertion order.
struct DdbText {
    struct Cell {
        int kind = -1;
        std::map<std::string, std::string> specs;
    };
    std::map<std::string, Cell> cells;
    std::map<std::string, std::vector<std::string>> children;

    // A double-quoted string at i, with its backslash escapes.
    static std::string quoted(const std::string &t, size_t &i)
    {
        std::string s;
        i = t.find('"', i) + 1;
        while (t[i] != '"') {
            if (t[i] == '\\')
                i++;
            s += t[i++];
        }
        i++;
        return s;
    }

    explicit DdbText(const std::string &text)
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            size_t i = 0;
            if (line.starts_with("  (cell (name ")) {
                i = 14;
                std::string name = quoted(line, i);
                Cell &c = cells[name];
                c.kind = std::stoi(line.substr(line.find("(type ", i) + 6));
                for (size_t at = line.find("(spec ", i); at != std::string::npos;
                     at = line.find("(spec ", at)) {
                    at += 6;
                    std::string field = line.substr(at, line.find(' ', at) - at);
                    c.specs[field] = quoted(line, at);
                }
            } else if (line.starts_with("  (rel (name ")) {
                i = 13;
                std::string parent = quoted(line, i);
                for (size_t at = line.find("(chd ", i); at != std::string::npos;
                     at = line.find("(chd ", at)) {
                    at += 5;
                    children[parent].push_back(quoted(line, at));
                }
            }
        }
    }

    // The table of an expression object: a signal (its complement for an
    // "@!" name; VCC and GND constant), or an operator over its operands
    // (codes 0 AND, 1 OR, 3 XOR) with its invert flag.
    Bits table(const std::string &name, const Columns &cols) const
    {
        const Cell &c = cells.at(name);
        size_t words = cols.empty() ? 1 : cols.begin()->second.size();
        if (c.kind == 7) {
            if (name == "VCC" || name == "GND")
                return Bits(words, name == "VCC" ? ~uint64_t{0} : 0);
            bool complement = name.starts_with("@!");
            Bits b = cols.at(complement ? name.substr(2) : name);
            return complement ? invert(b) : b;
        }
        EXPECT_EQ(c.kind, 14) << name;
        int code = std::stoi(c.specs.at("type"));
        Bits v(words, code == 0 ? ~uint64_t{0} : 0);
        for (const std::string &k : children.at(name))
            v = combine(v, table(k, cols), code == 0 ? '*' : code == 1 ? '+' : '^');
        return c.specs.at("neg") == "1" ? invert(v) : v;
    }

    void leaves(const std::string &name, std::set<std::string> &out) const
    {
        if (cells.at(name).kind == 7) {
            if (name != "VCC" && name != "GND")
                out.insert(name.starts_with("@!") ? name.substr(2) : name);
            return;
        }
        for (const std::string &k : children.at(name))
            leaves(k, out);
    }
};

TEST(LargeDesigns, TenThousandEquationsStayEquivalentToTheSource)
{
    const int copies = 1112;
    ScratchDir dir{"large_chain_"};
    std::string source = chained_counters(copies);
    dir.write("chain.kvl", source);
    RunResult c = run(dir, "brisel", {"-f", "-i", "chain"});
    ASSERT_EQ(c.status, 0) << c.out.substr(0, 2000);

    SourceEquations src(source);
    ASSERT_EQ(src.exprs.size(), static_cast<size_t>(9 * copies));
    DdbText ddb(slurp(dir.file("chain.ddb")));
    std::set<std::string> seen;
    for (const std::string &target : ddb.children.at("@NEQU")) {
        // A target written as its complement holds the complement's form.
        bool complement = target.starts_with("@!");
        std::string name = complement ? target.substr(2) : target;
        ASSERT_TRUE(src.exprs.count(name)) << "no such equation in the source: " << target;
        ASSERT_TRUE(seen.insert(name).second) << target;
        // Every combination of what either of the two reads.
        const std::string &expr = ddb.children.at(target).back();
        std::set<std::string> vars = src.reads.at(name);
        ddb.leaves(expr, vars);
        ASSERT_LE(vars.size(), 12u) << target;
        Columns cols = columns_of(vars);
        Bits reduced = ddb.table(expr, cols);
        EXPECT_EQ(masked(complement ? invert(reduced) : reduced, vars.size()),
                  masked(src.table(name, cols), vars.size()))
            << target;
    }
    EXPECT_EQ(seen.size(), src.exprs.size());
}

} // namespace
