// The history-file reader: header declarations, rows, and the rows it
// refuses, on texts written in the tests.
#include <gtest/gtest.h>

#include <cstdio>
#include "jedutil/common/history.h"

namespace {

// A reader over an in-memory text.
struct Text {
    std::string s;
    FILE *fp;
    // The member order matters: s is set before fp, so fmemopen reads the test's own copy of the
    // text, which lives as long as the stream.
    explicit Text(std::string text) : s(std::move(text)), fp(fmemopen(s.data(), s.size(), "r")) {}
    ~Text() { std::fclose(fp); }
};

// Three columns: A (single), DATA (a group two characters wide) and C (single), so a row holds 1 +
// 2 + 1 = 4 value characters.
const char *const kHeader = "; position\t 1\tA\tS\n"
                            "; position\t 2\tDATA\tM\t2\n"
                            "; position\t 3\tC\tS\n"
                            "; \n"
                            "; AD C\n"
                            "; \n"
                            "; ----------------------------------------------------------------\n";

TEST(HistoryHeader, DeclarationsInColumnOrder)
{
    Text t(std::string(kHeader) + "  1 3C H\n");
    HistoryHeader h;
    ASSERT_EQ(hst_read_header(t.fp, h), 0);
    ASSERT_EQ(hst_index(h), 0);
    ASSERT_EQ(h.signals.size(), 3u);
    EXPECT_EQ(h.signals[1].name, "DATA");
    EXPECT_EQ(h.signals[1].type, 'M');
    EXPECT_EQ(h.signals[1].width, 2);
    EXPECT_EQ(h.total_width, 4);
    // The longest name is DATA, with 4 characters.
    EXPECT_EQ(h.longest_name, 4);
    // The header reader has already taken the row's leading blanks.
    EXPECT_EQ(std::fgetc(t.fp), '1'); // left at the first row's first value
}

TEST(HistoryHeader, QuotedNamesCapitalPositionAndOtherComments)
{
    // An error line and a bare ";" before the declarations pass as comments; "Position" with a
    // capital and a quoted name holding a blank are both taken.
    Text t("; ERROR E5577-SIM: an error before the header\n"
           ";\n"
           "; Position 1 \"a b\" S\n"
           "; position 2 clk_in S\n");
    HistoryHeader h;
    ASSERT_EQ(hst_read_header(t.fp, h), 0);
    ASSERT_EQ(hst_index(h), 0);
    EXPECT_EQ(h.signals[0].name, "a b");
    EXPECT_EQ(h.signals[1].name, "clk_in");
}

TEST(HistoryHeader, RefusedHeaders)
{
    struct Case {
        const char *what;
        const char *text;
        int read, index;
    };
    // Malformed declarations fail the header read with -950; a text with no declarations reads
    // without error, and hst_index then refuses it with -955.
    const Case cases[] = {
        {"numbered 1, 2, 4", "; position 1 A S\n; position 2 B S\n; position 4 C S\n", -950, 0},
        {"a position line without a type", "; position 1 A\n", -950, 0},
        {"a group without a width", "; position 1 A M\n", -950, 0},
        {"no position lines", "; just a comment\n  0 1\n", 0, -955},
    };
    for (const Case &c : cases) {
        Text t(c.text);
        HistoryHeader h;
        int st = hst_read_header(t.fp, h);
        EXPECT_EQ(st, c.read) << c.what;
        // hst_index is tried only on a header that was read.
        if (st == 0) {
            EXPECT_EQ(hst_index(h), c.index) << c.what;
        }
    }
}

// Copies `rows` under the standard header; returns the status and the copy.
std::pair<int, std::string> copy_rows(const std::string &rows, int *counter = nullptr)
{
    Text t(std::string(kHeader) + rows);
    HistoryHeader h;
    // Statuses are not checked here, since the first test shows that kHeader reads and indexes.
    hst_read_header(t.fp, h);
    hst_index(h);
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    int st = hst_copy_rows(t.fp, out, h);
    // The stream must be closed before buf and size hold the whole copy.
    std::fclose(out);
    std::string copy(buf, size);
    free(buf);
    if (counter)
        *counter = h.row_counter;
    return {st, copy};
}

TEST(HistoryRows, CopiedAsCompactValues)
{
    auto [st, copy] = copy_rows("  1 3C H\nP 0 5  L\n; message between rows\n\n  X Z  Z\r\n");
    EXPECT_EQ(st, 0);
    // The copy keeps a P mark and each row's values with no separators. Comment and blank lines
    // add nothing, and CRLF endings are accepted. The one-character group values "5" and "Z" come
    // out padded with a blank to width 2.
    EXPECT_EQ(copy, "13CHP05 LXZ Z");
}

TEST(HistoryRows, MalformedRowsAreRefusedWithTheirNumber)
{
    struct Case {
        const char *what;
        const char *rows;
        int status;
        int row;
    };
    const Case cases[] = {
        {"one value fewer", "  1 3C H\n  0 3C\n", -957, 2},
        {"one value more", "  1 3C H 1\n", -956, 1},
        {"a message line without its ;", "  1 3C H\nsecond line of a message\n", -956, 2},
        {"a short text line", "  1 3C H\nok\n", -957, 2},
        {"a preload mark inside a row", "  1 P H\n", -957, 1},
        {"a comment inside a row", "  1 ; H\n", -957, 1},
        {"a preload mark alone", "P\n", -957, 1},
        {"a row cut by the end of the file", "  1 3C", -957, 1},
    };
    for (const Case &c : cases) {
        int counter = 0;
        auto [st, copy] = copy_rows(c.rows, &counter);
        EXPECT_EQ(st, c.status) << c.what;
        EXPECT_EQ(counter, c.row) << c.what;
    }
}

// Rows for test vectors, line by line: one value per declared column, the
// rest of a longer row ignored, a shorter row giving fewer values.
TEST(HistoryRows, VectorRowsTakeTheDeclaredColumns)
{
    // The rows are "1 3C H" plus two extra values, then "P 0", then a comment, a blank line, "X 5"
    // ending in CRLF, a bare "P", and "1 3C q".
    Text t(std::string(kHeader) + "  1 3C H 0 1\nP 0\n; a comment\n\n  X 5\r\nP\n  1 3C q\n");
    HistoryHeader h;
    ASSERT_EQ(hst_read_header(t.fp, h), 0);
    ASSERT_EQ(hst_index(h), 0);
    struct Row {
        bool preload;
        std::string values;
        int fields;
    };
    // The extra values of the first row are dropped. A short row gives only its own fields, and a
    // group given with one character is padded ("X5 ").
    const Row expect[] = {{false, "13CH", 3}, {true, "0", 1}, {false, "X5 ", 2}, {true, "", 0}};
    HistoryRow row;
    for (const Row &e : expect) {
        ASSERT_EQ(hst_read_vector_row(t.fp, h, row), 1) << e.values;
        EXPECT_EQ(row.preload, e.preload) << e.values;
        EXPECT_EQ(row.values, e.values);
        EXPECT_EQ(row.fields, e.fields) << e.values;
    }
    // The "q" is not a value, so the read fails.
    EXPECT_EQ(hst_read_vector_row(t.fp, h, row), HST_NOT_VALUE.number);
    // Comment and blank lines are not counted, so "1 3C q" is row 5.
    EXPECT_EQ(h.row_counter, 5) << "the row at fault";
    Text end(std::string(kHeader) + "  1 3C H\n");
    HistoryHeader h2;
    hst_read_header(end.fp, h2);
    hst_index(h2);
    EXPECT_EQ(hst_read_vector_row(end.fp, h2, row), 1);
    // Past the last row the reader returns 0.
    EXPECT_EQ(hst_read_vector_row(end.fp, h2, row), 0);
}

} // namespace
