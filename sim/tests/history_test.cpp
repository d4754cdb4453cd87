// The history file: its exact header and rows, comment lines, and a reader
// that follows the format's reading rules reads the values back.
#include <gtest/gtest.h>

#include "sim/tests/simtest.h"

namespace {

// A reader of history files written from the format's rules only: position
// lines name the columns; the first name row fixes where each column
// stands; the dashes end the header; other lines beginning with ";" are
// comments; every other line is a row.
struct HistoryColumn {
    // The label as written in the position line, with any outer quotes removed.
    std::string label;
    bool group = false;
    // The column's width in characters: the fourth field for a group, 1 for a single signal.
    int digits = 1;
    size_t offset = 0; // in a row, after the two-character preload marker
};

struct HistoryFile {
    std::vector<HistoryColumn> columns;
    std::vector<std::string> markers;
    std::vector<std::vector<std::string>> rows;
};

// Reads the header in order: position lines, then a "; " line, then the first name row that fixes
// the offsets, then the dashes. After the header, non-comment lines are rows.
HistoryFile read_history(const std::string &text)
{
    HistoryFile h;
    std::istringstream in(text);
    std::string line;
    bool header = true, layout = false, names = false;
    while (std::getline(in, line)) {
        if (header) {
            if (line.starts_with("; position\t")) {
                // "; position\t" is 11 characters. For example, " 1\tA\tS" splits into number "
                // 1", label "A", kind "S" and an empty fourth field.
                std::istringstream f(line.substr(11));
                std::string num, label, kind, digits;
                std::getline(f, num, '\t');
                std::getline(f, label, '\t');
                std::getline(f, kind, '\t');
                std::getline(f, digits, '\t');
                HistoryColumn c;
                // Only the outer quotes are removed, so an escaped label keeps its backslashes.
                if (label.size() >= 2 && label.front() == '"')
                    label = label.substr(1, label.size() - 2);
                c.label = label;
                c.group = kind == "M";
                // Single-signal lines have no fourth field, so stoi is applied only for groups.
                c.digits = c.group ? std::stoi(digits) : 1;
                h.columns.push_back(c);
            } else if (!h.columns.empty() && line == "; ") {
                names = true; // the name rows follow the position lines
            } else if (names && !layout && line.size() > 2 && line[2] != '-') {
                // The first name row: each column starts at its label's first character.
                size_t pos = 2;
                for (HistoryColumn &c : h.columns) {
                    while (pos < line.size() && line[pos] == ' ')
                        pos++;
                    c.offset = pos - 2;
                    pos += c.digits;
                }
                layout = true;
            } else if (line.starts_with("; --")) {
                header = false;
            }
            continue;
        }
        // Lines written mid-run, such as message text and warnings, are skipped rather than read
        // as rows.
        if (!line.empty() && line[0] == ';')
            continue;
        // "  " marks a simulated step and "P " a preload row.
        h.markers.push_back(line.substr(0, 2));
        std::vector<std::string> values;
        for (const HistoryColumn &c : h.columns) {
            std::string v = line.substr(2 + c.offset, c.digits);
            // Trailing blanks are trimmed, so a value "5 " in a two-wide column reads "5". An
            // all-blank value gives npos + 1, which is 0, so it reads as an empty string.
            values.push_back(v.substr(0, v.find_last_not_of(' ') + 1));
        }
        h.rows.push_back(values);
    }
    return h;
}

TEST(SimHistory, ExactHeaderAndRowOfAGroupBetweenTwoSignals)
{
    ScratchDir dir;
    // a is driven and shows "1"; c is set but not driven and shows "H". The eight-member group in
    // a two-wide column shows 0x3C as "3C" and 5 as "5 ".
    RunResult r = run_sim_program(dir, "bus := [&d7, &d6, &d5, &d4, &d3, &d2, &d1, &d0]\n"
                                       "trace &a \"A\" 1, &bus \"DATA\" 2, &c \"C\" 3\n"
                                       "a := 1\ndrive &a\n@bus := 0x3C\nc := 1\nsimulate\n"
                                       "@bus := 5\nsimulate\n");
    ASSERT_EQ(r.status, 0);
    std::string blanks61(61, ' ');
    std::string want = "; position\t 1\tA\tS\n"
                       "; position\t 2\tDATA\tM\t2\n"
                       "; position\t 3\tC\tS\n"
                       "; \n"
                       "; A D  C" +
                       blanks61 +
                       "\n"
                       ";   A   " +
                       blanks61 +
                       "\n"
                       ";   T   " +
                       blanks61 +
                       "\n"
                       ";   A   " +
                       blanks61 +
                       "\n"
                       "; \n"
                       "; ----------------------------------------------------------------\n"
                       "  1 3C H" +
                       blanks61 +
                       "\n"
                       "  1 5  H" +
                       blanks61 + "\n";
    EXPECT_EQ(slurp(dir.file("t.hst")), want);

    HistoryFile h = read_history(want);
    ASSERT_EQ(h.columns.size(), 3u);
    EXPECT_EQ(h.columns[1].label, "DATA");
    EXPECT_EQ(h.rows.size(), 2u);
    EXPECT_EQ(h.rows[0], (std::vector<std::string>{"1", "3C", "H"}));
    EXPECT_EQ(h.rows[1], (std::vector<std::string>{"1", "5", "H"}));
}

TEST(SimHistory, FreePositionsLabelsAndLevels)
{
    ScratchDir dir;
    RunResult r =
        run_sim_program(dir, "trace &clk_in 1, &x \"with blank\" 3, &u 4, &z 5, &q \"a\\\"b\\\\c\" 6\n"
                             "clk_in := 0\nx := 1\nz := 1\ndisable &z\nq := 0\n"
                             "message \"first\\nsecond\\n\"\nsimulate\nmessage \"after\"\npreload\n"
                             "trace &x 3\ntrace &x 99\n");
    ASSERT_EQ(r.status, 0);
    std::string hst = slurp(dir.file("t.hst"));
    // Labels holding a blank, quote or backslash are written quoted with escapes. clk_in, u and z
    // stay unquoted.
    EXPECT_NE(hst.find("; position\t 1\tclk_in\tS\n; position\t 2\t\"with blank\"\tS\n"
                       "; position\t 3\tu\tS\n; position\t 4\tz\tS\n"
                       "; position\t 5\t\"a\\\"b\\\\c\"\tS\n"),
              std::string::npos)
        << hst;
    // Every line of a message is a comment line, also one without a newline.
    EXPECT_NE(hst.find(";  first\n; second\n"), std::string::npos) << hst;
    EXPECT_NE(hst.find(";  after\n"), std::string::npos) << hst;
    HistoryFile h = read_history(hst);
    ASSERT_EQ(h.rows.size(), 2u) << hst;
    EXPECT_EQ(h.markers[0], "  ");
    // clk_in 0 gives L, x 1 gives H, u was never set and gives X, disabled z gives Z, and q 0
    // gives L.
    EXPECT_EQ(h.rows[0], (std::vector<std::string>{"L", "H", "X", "Z", "L"}));
    // A preload row shows the level a disabled signal holds: the levels a
    // preload gives the pins, enabled or not.
    EXPECT_EQ(h.markers[1], "P ");
    EXPECT_EQ(h.rows[1], (std::vector<std::string>{"0", "1", "X", "1", "0"}));
    // Position 2 stays a blank column.
    std::string row = hst.substr(hst.find("\n  L") + 1, 9);
    EXPECT_EQ(row, "  L HXZL ");
    // `trace &x 3` takes the column "with blank" already holds, which gives warning 5578. `trace
    // &x 99` is outside 1 to 64 and gives error 5577.
    EXPECT_NE(hst.find("; WARNING 5578-SIM: Trace column taken before by with blank\n"), std::string::npos)
        << hst;
    EXPECT_NE(r.out.find("ERROR E5577-SIM: Trace column outside 1 to 64: x\n"), std::string::npos) << r.out;
}

TEST(SimHistory, EveryTenthRowIsCountedOnTheScreenOnly)
{
    ScratchDir dir;
    std::string prog = "trace &a 1\n";
    // Twenty-one steps alternating 0 and 1, so the count reaches 10 and 20 once each.
    for (int i = 0; i < 21; i++)
        prog += "a := " + std::to_string(i % 2) + "\nsimulate\n";
    RunResult r = run_sim_program(dir, prog);
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("INFO SIM: Vectors Generated       -> ( 10 )\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("INFO SIM: Vectors Generated       -> ( 20 )\n"), std::string::npos);
    EXPECT_NE(r.out.find("Total Vectors Generated -> ( 21 )"), std::string::npos);
    std::string hst = slurp(dir.file("t.hst"));
    // The running count goes to the screen only, while all 21 rows go to the file.
    EXPECT_EQ(hst.find("Vectors Generated"), std::string::npos);
    EXPECT_EQ(read_history(hst).rows.size(), 21u);
}

TEST(SimHistory, NoStepLeavesAnEmptyHistoryFile)
{
    ScratchDir dir;
    // With no simulate the file is created but gets no header at all.
    RunResult r = run_sim_program(dir, "a := 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Total Vectors Generated -> ( 0 )\n\n"), std::string::npos);
    EXPECT_EQ(slurp(dir.file("t.hst")), "");
}

TEST(SimHistory, WideValuesKeepTheColumns)
{
    ScratchDir dir;
    // s holds 20 and g0 holds 7, values beyond one level, yet the row still splits into three
    // values with t's "H" in its own place.
    RunResult r = run_sim_program(dir, "g := [&g1, &g0]\ntrace &s 1, &g 2, &t 3\ns := 20\ndrive &s\n"
                                       "g0 := 7\ng1 := 0\nt := 1\nsimulate\n");
    ASSERT_EQ(r.status, 0);
    HistoryFile h = read_history(slurp(dir.file("t.hst")));
    ASSERT_EQ(h.rows.size(), 1u);
    EXPECT_EQ(h.rows[0].size(), 3u);
    EXPECT_EQ(h.rows[0][2], "H");
}

TEST(SimHistory, WithoutAFileRowsGoToTheScreen)
{
    ScratchDir dir;
    // "-f" with no name reads the program from standard input, and rows and header go to the
    // screen.
    RunResult r = run_dovrin(dir, "-f", "trace &a 1\na := 1\nsimulate\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("; position\t 1\ta\tS\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  H" + std::string(63, ' ') + "\n"), std::string::npos) << r.out;
}

} // namespace
