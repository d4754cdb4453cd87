// Tests of the message database builder: merged sources come out as a sorted
// index with the texts at their offsets; bad sources are refused.
#include "tools/tests/buildrun.h"

#include <gtest/gtest.h>
#include <map>

namespace {

// Decoded view of a message database. numbers keeps the index order, so the tests can check
// sorting and duplicates. texts maps each number to the bytes at its offset. bad marks an index
// entry that points past the file, or a read the reader itself flagged.
struct MsgDbImage {
    int version = 0;
    int count = 0;
    std::vector<int> numbers;
    std::map<int, std::string> texts;
    bool bad = false;
};

// Read a database the way its layout reads: header, index, texts.
MsgDbImage read_msgdb(const fs::path &p)
{
    // Layout read here: a 16-bit version, a 16-bit count, then count index entries. Each entry is
    // a 16-bit number, an unsigned 16-bit length and a 32-bit offset measured from the start of
    // the file.
    MsgDbImage img;
    ByteReader r(slurp(p));
    img.version = r.i16();
    img.count = r.i16();
    struct Entry {
        int number;
        unsigned length;
        long offset;
    };
    std::vector<Entry> index;
    for (int i = 0; i < img.count; i++) {
        Entry e;
        e.number = r.i16();
        e.length = r.u16();
        e.offset = r.i32();
        index.push_back(e);
    }
    // Texts are cut only after the whole index is read, because offsets count from the file start
    // and not from the end of the index.
    for (const auto &e : index) {
        img.numbers.push_back(e.number);
        // An entry with offset 100 and length 8 in a 104-byte file ends at 108. It is marked bad
        // rather than read short. Its number is still recorded.
        if (e.offset < 0 || size_t(e.offset) + e.length > r.data.size()) {
            img.bad = true;
            continue;
        }
        // A number given twice would overwrite its earlier text here, but numbers keeps both, so
        // the sort check would still see the duplicate.
        img.texts[e.number] = r.data.substr(size_t(e.offset), e.length);
    }
    img.bad = img.bad || r.bad;
    return img;
}

TEST(MkMsgDb, MergesSortsAndResolvesEscapes)
{
    ScratchDir d;
    // The sources are given to the builder as b.txt then a.txt, and the output is still sorted by
    // number. b.txt has a comment line and a blank line, which must not count as messages. On disk
    // the C++ escapes become \"five\" and \n, which the builder turns into real quote and newline
    // characters.
    fs::path a = d.write("b.txt", "# comment\n\n900 Nine hundred %s\n-5 Minus \\\"five\\\"\\n\n");
    // a.txt ends its first line with CRLF and holds both 16-bit extremes, -32768 and 32767. \x41
    // becomes A. %d and %% stay as written, because texts are kept as printf formats and are not
    // expanded.
    fs::path b = d.write("a.txt", "3 Three\\t%d%%\\x41\r\n-32768 lowest\n32767 highest\n");
    fs::path out = fs::path(d.path) / "t.msg";
    // The builder takes the output path first and then any number of source files.
    RunResult r = run_builder("mkmsgdb", {out.string(), a.string(), b.string()}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    MsgDbImage img = read_msgdb(out);
    ASSERT_FALSE(img.bad);
    EXPECT_EQ(img.version, 2000);
    // Five messages: two from each source plus 32767; the comment and blank lines in b.txt add
    // none.
    EXPECT_EQ(img.count, 5);
    EXPECT_EQ(img.numbers, (std::vector<int>{-32768, -5, 3, 900, 32767}));
    EXPECT_EQ(img.texts[-5], "Minus \"five\"\n");
    EXPECT_EQ(img.texts[3], "Three\t%d%%A");
    EXPECT_EQ(img.texts[900], "Nine hundred %s");
    EXPECT_EQ(img.texts[-32768], "lowest");
}

// "1 " has a separating space followed by nothing, which gives a legal empty text. A bare "12"
// with no space is refused, as the bad cases show. 600 bytes is more than one byte can count and
// needs the 16-bit length.
TEST(MkMsgDb, EmptyTextAndLongText)
{
    ScratchDir d;
    std::string long_text(600, 'x');
    fs::path a = d.write("a.txt", "1 \n2 " + long_text + "\n");
    fs::path out = fs::path(d.path) / "t.msg";
    RunResult r = run_builder("mkmsgdb", {out.string(), a.string()}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    MsgDbImage img = read_msgdb(out);
    EXPECT_EQ(img.texts[1], "");
    EXPECT_EQ(img.texts[2], long_text);
}

TEST(MkMsgDb, TheLimitOf8191Texts)
{
    ScratchDir d;
    std::string ok, over;
    for (int i = 1; i <= 8191; i++)
        ok += std::to_string(i) + " m\n";
    // -1 is a new number, so the second build is refused for the count alone and not for a
    // duplicate.
    over = ok + "-1 one too many\n";
    fs::path out = fs::path(d.path) / "t.msg";
    RunResult r = run_builder("mkmsgdb", {out.string(), d.write("a.txt", ok)}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_msgdb(out).count, 8191);
    // The same output path is reused. The first build left a database there, so the check below
    // proves a refused build deletes it.
    r = run_builder("mkmsgdb", {out.string(), d.write("a.txt", over)}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("at most 8191"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out)) << "a refused build must not leave the old database";
}

// One refused source set. An empty second means only a.txt is passed. message is searched for as a
// substring of the builder's stderr.
struct BadMsgCase {
    const char *name;
    const char *first;   // a.txt
    const char *second;  // b.txt
    const char *message; // part of the error printed
};

// The two duplicate cases expect the error on the second occurrence, with its own file and line:
// a.txt:2 within one file, b.txt:1 across files.
const BadMsgCase bad_msg_cases[] = {
    {"duplicate in one file", "5 a\n5 b\n", "", "a.txt:2: error: message 5 is already given at"},
    {"duplicate across files", "5 a\n", "5 b\n", "b.txt:1: error: message 5 is already given at"},
    {"unknown escape", "5 a\\qb\n", "", "unknown escape \\q"},
    {"short hex escape", "5 a\\x4\n", "", "two hex digits"},
    {"NUL escape", "5 a\\x00\n", "", "would end the text"},
    {"trailing backslash", "5 a\\\n", "", "backslash at the end"},
    {"number too large", "32768 a\n", "", "not a message number"},
    {"number too small", "-32769 a\n", "", "not a message number"},
    {"not a number", "abc text\n", "", "not a message number"},
    {"hex number", "0x10 text\n", "", "not a message number"},
    {"no text", "12\n", "", "message 12 has no text"},
    {"percent n", "5 wrote %n bytes\n", "", "unsupported conversion \"%n\""},
    {"star width", "5 %*d\n", "", "unsupported conversion"},
    {"unfinished conversion", "5 at the end %\n", "", "unfinished conversion"},
    {"pointer", "5 %p\n", "", "unsupported conversion \"%p\""},
};

class MkMsgDbBad : public ::testing::TestWithParam<BadMsgCase> {};

TEST_P(MkMsgDbBad, IsRefusedWithItsReason)
{
    const BadMsgCase &c = GetParam();
    ScratchDir d;
    fs::path out = fs::path(d.path) / "t.msg";
    // An existing output with stale content proves a refusal removes the old database instead of
    // only not writing a new one.
    d.write("t.msg", "old");
    std::vector<std::string> args{out.string(), d.write("a.txt", c.first)};
    // An empty second string means the case has no b.txt.
    if (*c.second)
        args.push_back(d.write("b.txt", c.second));
    RunResult r = run_builder("mkmsgdb", args, d);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
}

// case_name turns each case's name into the parameterized test's name.
INSTANTIATE_TEST_SUITE_P(Cases, MkMsgDbBad, ::testing::ValuesIn(bad_msg_cases),
                         [](const auto &tc) { return case_name(tc.param.name); });

// A NUL byte would cut a text short where a reader adds its terminator.
TEST(MkMsgDb, NulByteIsRefused)
{
    using namespace std::string_literals;
    ScratchDir d;
    fs::path out = fs::path(d.path) / "t.msg";
    // The s suffix makes a std::string that keeps the embedded NUL. A plain char pointer would end
    // at it, and the file would have no NUL.
    RunResult r = run_builder("mkmsgdb", {out.string(), d.write("a.txt", "5 a\0b\n"s)}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a.txt:1: error: a NUL byte"), std::string::npos) << r.err;
    // The parts builder refuses a NUL the same way, reporting the line of the texts key, not the
    // file's first line.
    r = run_builder("mkpartsdb", {d.file("p"), d.write("a.parts", "entry E\n texts a\0b\nend\n"s)}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a.parts:2: error: a NUL byte"), std::string::npos) << r.err;
}

TEST(MkMsgDb, MissingSourceFails)
{
    ScratchDir d;
    fs::path out = fs::path(d.path) / "t.msg";
    // none.txt is named but never written.
    RunResult r = run_builder("mkmsgdb", {out.string(), d.file("none.txt")}, d);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
}

// The shipped database holds the configuration module's statuses.
TEST(ShippedData, MessageDatabase)
{
    // Missing numbers come back from texts[n] as empty strings, since operator[] inserts them. So
    // the loop below also fails for any of -806 to -801 that is absent.
    MsgDbImage img = read_msgdb(share_file("varnex.msg"));
    ASSERT_FALSE(img.bad);
    EXPECT_EQ(img.version, 2000);
    for (int n = -806; n <= -801; n++)
        EXPECT_FALSE(img.texts[n].empty()) << n;
    // Strictly increasing, so the shipped index is sorted and has no number twice.
    for (size_t i = 1; i < img.numbers.size(); i++)
        EXPECT_LT(img.numbers[i - 1], img.numbers[i]);
}

} // namespace
