// The JEDEC file library: parsing, the fuse stream, writing and rewriting,
// both checksums, against files written independently in the tests.
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

#include "jedutil/common/jedec.h"
#include "jedutil/tests/jedfix.h"
#include "tests/kit/testkit.h"

namespace {

// Opens `text` written as <dir>/t.jed; the status in `st`.
JedecHandle open_text(const ScratchDir &dir, const std::string &text, int &st)
{
    dir.write("t.jed", text);
    return jed_open(dir.file("t"), st);
}

// Every fuse of an open object, read in runs of `run`.
std::string all_fuses(JedecObject *j, int run = 512, int *status = nullptr)
{
    std::string out, buf;
    int32_t start;
    int n;
    while ((n = jed_read_fuses(j, buf, run, start)) > 0) {
        EXPECT_EQ(start, static_cast<int32_t>(out.size()));
        out += buf;
    }
    if (status)
        *status = n;
    return out;
}

// The checksums and the writer against the tests' own reckoning: the
// fuse checksum for lengths around whole bytes, the transmission checksum
// of everything from STX through ETX and not of what stands before STX.
TEST(JedecText, ChecksumsAndTheWriter)
{
    for (std::size_t n : {0, 1, 7, 8, 9, 13, 2048, 5828}) {
        std::string f = pattern_fuses(n, static_cast<unsigned>(n));
        EXPECT_EQ(jed_fuse_checksum(f), fuse_checksum(f)) << n;
    }
    std::string inner = "head\r\n*QF10*L0\r\n0101\r\n0101\r\n11*C";
    JedecWriter w;
    w.put("\r\n");
    w.put(JED_STX);
    w.put("head\r\n*QF10*L0\r\n");
    w.put_fuse_rows("0101010111", 4);
    w.put("*");
    w.put_fuse_checksum(0xAB);
    w.end();
    EXPECT_EQ(w.text, "\r\n" + jed_wrap(inner.substr(0, inner.size() - 1) + "C00AB*"));
    EXPECT_EQ(jed_transmission_checksum(w.text.substr(2, w.text.size() - 6)), w.sum & 0xFFFF);
    JedecWriter rows;
    rows.put_fuse_rows("01010101", 4);
    rows.put("|");
    rows.put_fuse_rows("0101", 0);
    EXPECT_EQ(rows.text, "0101\r\n0101|0101");
    EXPECT_EQ(rows.sum, 0u) << "no STX, nothing counted";
}

// The field walk and the line view that the listing tools read with.
TEST(JedecText, FieldsAfterTheHeaderAndLines)
{
    std::string head = "\r\n\x02h*QF8*\r\n N a *X0*L0\r\n";
    std::vector<JedecField> fields = jed_fields_after_header(head);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].text, "QF8");
    EXPECT_EQ(fields[1].text, "N a ");
    EXPECT_EQ(fields[2].text, "X0");
    EXPECT_EQ(fields[3].text, "L0\r\n");
    EXPECT_FALSE(fields[3].closed);
    EXPECT_EQ(fields[3].end, head.size());
    EXPECT_EQ(head.substr(fields[1].begin, fields[1].end - fields[1].begin), "\r\n N a ");
    EXPECT_TRUE(jed_fields_after_header("no stx*QF8*").empty());
    EXPECT_TRUE(jed_fields_after_header("\x02no star").empty());

    JedecLines l = jed_lines("\x02*\r\nQF8*\nxL0\r\n0 1\t01\r\n0101*");
    EXPECT_EQ(l.lines, (std::vector<std::string>{"\x02*", "QF8*", "xL0", "0 1\t01", "0101*"}));
    EXPECT_EQ(l.ends[1], 9u);
    EXPECT_TRUE(jed_line_holds(l.lines[1], "QF"));
    EXPECT_TRUE(jed_line_holds(l.lines[2], "L0"));
    EXPECT_FALSE(jed_line_holds(l.lines[0], "QF"));
    std::size_t at = l.ends[2];
    std::string fuses;
    while (char c = jed_next_fuse(l.bytes, at))
        fuses.push_back(c);
    EXPECT_EQ(fuses, "01010101*");
}

TEST(JedecRead, PartFromTheNotesOrTheHeadersSixthLine)
{
    ScratchDir dir;
    int st;
    auto j = open_text(dir, jed_wrap("h*\r\nN PART: Zq100 *\r\nQF8*\r\nL0 00000000*\r\n"), st);
    ASSERT_TRUE(j) << st;
    EXPECT_EQ(j->part, "zq100");
    auto k =
        open_text(dir, jed_wrap("1\n2\n3\n4\n5\nEPLD: XY12 more text\n7*QF8*L0 00000000*"), st);
    ASSERT_TRUE(k) << st;
    EXPECT_EQ(k->part, "xy12");
}

TEST(JedecRead, HeaderNotesAndDefaults)
{
    ScratchDir dir;
    int st;
    auto j =
        open_text(dir,
                  jed_wrap("line one\r\nline two\r\n*N@ 3 CLK @MC1 *N@  A @2*N other note*QP20*QF16*G1*F1*"
                           "L0 0101*C0000*"),
                  st);
    ASSERT_TRUE(j) << st;
    EXPECT_EQ(j->header, "line one\nline two\n");
    EXPECT_EQ(j->pin_notes, (std::vector<std::string>{"3 CLK @MC1", "A @2"}));
    EXPECT_EQ(j->qf, 16);
    EXPECT_EQ(j->default_state, 1);
    EXPECT_EQ(j->security, 1);
    EXPECT_EQ(all_fuses(j.get()), "0101111111111111");
}

TEST(JedecRead, GapsBetweenLFieldsTakeTheDefault)
{
    ScratchDir dir;
    int st;
    std::string a = pattern_fuses(40, 1), b = pattern_fuses(30, 2);
    auto j = open_text(dir, jed_wrap("*QF200*F0*L0 " + a + "*L128 " + b + "*"), st);
    ASSERT_TRUE(j) << st;
    std::string expect = a + std::string(88, '0') + b + std::string(42, '0');
    // Runs of any size give the same fuses; every run but the last is a
    // multiple of 8 long.
    for (int run : {8, 16, 24, 512}) {
        auto k = jed_open(dir.file("t"), st);
        EXPECT_EQ(all_fuses(k.get(), run), expect) << run;
    }
}

// Files as other tools write them: LF line ends, several L fields with
// their fuses on the L line, no C field, fields in the orders allowed.
TEST(JedecRead, FilesOfOtherTools)
{
    struct Case {
        const char *what;
        std::string inner;
        std::string fuses;
    };
    std::string f = pattern_fuses(50, 7);
    const Case cases[] = {
        {"jedutil's layout",
         "JEDEC file generated by jedutil*\nQF50*\nF0*\nL00000 " + f.substr(0, 32) + "*\nL00032 " +
             f.substr(32) + "*\nC" + hex4(fuse_checksum(f)) + "*\n",
         f},
        {"no C field", "x*QF50*L0 " + f + "*", f},
        {"G before QF, notes around QP", "x*G0*N a*QP24*N b*QF50*F1*L0 " + f + "*", f},
        {"test vectors kept out of the fuses", "x*QF50*QP4*QV2*L0 " + f + "*X0*V0001 01HL*V0002 10LH*", f},
        {"only the default state", "x*QF16*F1*", std::string(16, '1')},
        {"notes after QF are passed over", "x*QF50*N after*L0 " + f + "*N Fuse Checksum is:*", f},
        {"fuses across lines with blanks",
         "x*QF50*L0\r\n" + f.substr(0, 25) + " \t\r\n " + f.substr(25) + "\r\n*", f},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        int st;
        auto j = open_text(dir, jed_wrap(c.inner), st);
        ASSERT_TRUE(j) << c.what << ": " << st;
        int end;
        EXPECT_EQ(all_fuses(j.get(), 512, &end), c.fuses) << c.what;
        EXPECT_EQ(end, 0) << c.what;
        EXPECT_EQ(jed_check_sums(j.get()), 0) << c.what;
    }
}

// Malformed files, each refused with its number, at open or while the
// fuses are read.
TEST(JedecRead, MalformedFilesAreRefusedWithTheirNumbers)
{
    struct Case {
        const char *what;
        std::string text;
        int code;
    };
    const std::string f = "01010101";
    const Case cases[] = {
        {"no STX",
         "QF8*L0 " + f +
             "*\x03"
             "0000",
         -651},
        {"header never ends", "\x02header", -651},
        {"a second STX in the header",
         "\x02he\x02"
         "ad*QF8*\x03"
         "0000",
         -653},
        {"ETX in the header",
         "\x02he\x03"
         "0000",
         -652},
        {"a control character in the header",
         "\x02he\x01"
         "ad*\x03"
         "0000",
         -654},
        {"QF twice", jed_wrap("*QF8*QF8*L0 " + f + "*"), -653},
        {"F before QF", jed_wrap("*F0*QF8*L0 " + f + "*"), -653},
        {"L before QF", jed_wrap("*L0 " + f + "*QF8*"), -653},
        {"another field between the notes and QF", jed_wrap("*N a*D1*QF8*L0 " + f + "*"), -653},
        {"QF not decimal", jed_wrap("*QF8x*L0 " + f + "*"), -654},
        {"QF empty", jed_wrap("*QF*L0 " + f + "*"), -654},
        {"QF past the most fuses a file may give", jed_wrap("*QF16777217*L0 " + f + "*"), -679},
        {"QF far past it", jed_wrap("*QF2000000000*"), -679},
        {"F not 0 or 1", jed_wrap("*QF8*F2*L0 " + f + "*"), -654},
        {"a lower-case field", jed_wrap("*QF8*l0 " + f + "*"), -654},
        {"ETX inside a field",
         "\x02*QF8*N abc\x03"
         "0000",
         -652},
        {"end of file inside a field", "\x02*QF8*N abc", -651},
        {"no ETX", "\x02*QF8*L0 " + f + "*", -651},
        {"L address not below QF", jed_wrap("*QF8*L8 0*"), -654},
        {"L without an address", jed_wrap("*QF8*L " + f + "*"), -654},
        {"a fuse that is not 0 or 1", jed_wrap("*QF8*L0 0101x101*"), -654},
        {"more fuses than QF", jed_wrap("*QF8*L0 010101010*"), -654},
        {"an L field that goes back", jed_wrap("*QF16*L8 " + f + "*L0 " + f + "*"), -664},
        {"a second C field", jed_wrap("*QF8*L0 " + f + "*C0055*C0055*"), -653},
        {"C with three digits", jed_wrap("*QF8*L0 " + f + "*C055*"), -654},
        {"C before the fuses", jed_wrap("*QF8*C0055*L0 " + f + "*"), -653},
        {"QP after the fuses", jed_wrap("*QF8*L0 " + f + "*QP20*"), -653},
        {"a transmission checksum that is not hexadecimal",
         "\x02*QF8*L0 " + f +
             "*\x03"
             "00G0",
         -654},
        {"a wrong C field", jed_wrap("*QF8*L0 " + f + "*C0056*"), -659},
        {"a wrong transmission checksum",
         "\x02*QF8*L0 " + f +
             "*\x03"
             "1234",
         -669},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        int st = 0;
        auto j = open_text(dir, c.text, st);
        if (j)
            st = jed_check_sums(j.get());
        EXPECT_EQ(st, c.code) << c.what;
    }
}

// The transmission checksum 0000 stands for none; the smallest file's is
// the sum of STX, "*" and ETX; a missing file is refused.
TEST(JedecRead, TransmissionChecksumsAndAMissingFile)
{
    ScratchDir dir;
    int st;
    for (const char *text : {"\x02*QF8*L0 01010101*C00AA*\x03"
                             "0000",
                             "\x02*\x03"
                             "002F"}) {
        auto j = open_text(dir, text, st);
        ASSERT_TRUE(j) << st;
        EXPECT_EQ(jed_check_sums(j.get()), 0) << text;
    }
    auto k = open_text(dir, "\x02*\x03" "002F", st);
    ASSERT_TRUE(k) << st;
    ASSERT_EQ(jed_check_sums(k.get()), 0);
    EXPECT_EQ(k->transmission_sum, 47u);
    EXPECT_EQ(k->etx_read, 0x2F);
    EXPECT_FALSE(jed_open(dir.file("none"), st));
    EXPECT_EQ(st, -650);
}

TEST(JedecWrite, NoObjectAndVectorCountsOutOfRange)
{
    ScratchDir dir;
    int st;
    auto j = open_text(dir, jed_wrap("*QF8*L0 01010101*"), st);
    ASSERT_TRUE(j) << st;
    EXPECT_EQ(jed_check_sums(nullptr), -661);
    EXPECT_EQ(jed_write_fuses(nullptr, "0", 1, 0), -661);
    EXPECT_EQ(jed_set_vectors(j.get(), -1, 4), -666);
    EXPECT_EQ(jed_set_vectors(j.get(), 1, -4), -668);
}

TEST(JedecWrite, FuseWritesMustBeAlignedAndGoForward)
{
    ScratchDir dir;
    int st;
    auto j = open_text(dir, jed_wrap("*QF64*"), st);
    ASSERT_TRUE(j) << st;
    EXPECT_EQ(jed_write_fuses(j.get(), "0101", 4, 12), -665);
    EXPECT_EQ(jed_write_fuses(j.get(), "01010101", 8, 8), 0);
    EXPECT_EQ(jed_write_fuses(j.get(), "01010101", 8, 8), -664);
    EXPECT_EQ(jed_write_fuses(j.get(), "01010101", 8, 0), -664);
    EXPECT_EQ(jed_write_fuses(j.get(), "0101x101", 8, 16), -654);
    EXPECT_EQ(jed_write_fuses(j.get(), "01010101", 8, 64), -664);
    EXPECT_EQ(jed_write_vector(j.get(), 1, ""), -666);
}

// A rewrite with fuse runs that leave gaps: fields in order, gaps at the
// default state, both checksums as the test's own reader computes them,
// CR LF line ends.
TEST(JedecWrite, RewriteWithGapsAndVectors)
{
    ScratchDir dir;
    int st;
    auto j = open_text(dir, jed_wrap("made by the test\n*N PART: P16L8 *N@ 3 CLK @MC1 *QF40*F1*L0 " +
                                     std::string(40, '0') + "*"),
                       st);
    ASSERT_TRUE(j) << st;
    jed_set_line_width(j.get(), 4);
    jed_set_vectors(j.get(), 2, 4);
    EXPECT_EQ(jed_write_vector(j.get(), 1, "01HL"), -667);
    EXPECT_EQ(jed_write_fuses(j.get(), "00000000", 8, 8), 0);
    EXPECT_EQ(jed_write_fuses(j.get(), "01", 2, 24), 0);
    EXPECT_EQ(jed_write_vector(j.get(), 1, "01HL"), 0);
    EXPECT_EQ(jed_write_vector(j.get(), 2, "10LH"), 0);
    EXPECT_EQ(jed_write_vector(j.get(), 3, "10LH"), -666);
    EXPECT_EQ(jed_close(j, true), 0);
    std::string text = slurp(dir.file("t.jed"));
    ReadJed r = read_jed(text);
    ASSERT_TRUE(r.ok);
    std::string fuses =
        std::string(8, '1') + std::string(8, '0') + std::string(8, '1') + "01" + std::string(14, '1');
    EXPECT_EQ(r.fuses, fuses);
    EXPECT_EQ(r.c, static_cast<long>(fuse_checksum(fuses)));
    EXPECT_EQ(r.transmission, static_cast<long>(r.computed_transmission));
    EXPECT_EQ(r.vectors, (std::vector<std::string>{"01HL", "10LH"}));
    EXPECT_NE(
        text.find("\x02made by the test\r\n*\r\nN PART: p16l8 *\r\nN@ 3 CLK @MC1 *\r\nQF40*\r\nQP4*\r\nQV2*"
                  "\r\nX0*\r\nF1*\r\nG0*\r\nL8\r\n0000\r\n0000\r\n*\r\nL24\r\n01*\r\nV0001 01HL*\r\n"
                  "V0002 10LH*\r\nC"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
}

// A file without fuses (QF0, or no QF field at all) is rewritten without a
// fuse list and so without the fuse checksum, which stands behind the fuse
// list: the rewrite opens again, as its reader expects the fields.
TEST(JedecWrite, AFileWithoutFusesIsRewrittenIntoOneThatOpens)
{
    for (const char *inner : {"no fuses\n*QF0*F0*", "no fuse count\n*"}) {
        SCOPED_TRACE(inner);
        ScratchDir dir;
        int st;
        auto j = open_text(dir, jed_wrap(inner), st);
        ASSERT_TRUE(j) << st;
        EXPECT_EQ(all_fuses(j.get()), "");
        ASSERT_EQ(jed_check_sums(j.get()), 0);
        ASSERT_EQ(jed_close(j, true), 0);
        std::string text = slurp(dir.file("t.jed"));
        auto again = jed_open(dir.file("t"), st);
        ASSERT_TRUE(again) << st << "\n" << text;
        EXPECT_EQ(all_fuses(again.get()), "");
        EXPECT_EQ(jed_check_sums(again.get()), 0);
        ReadJed r = read_jed(text);
        EXPECT_EQ(std::find_if(r.fields.begin(), r.fields.end(), [](const std::string &f) { return f[0] == 'C'; }),
                  r.fields.end())
            << text;
    }
}

// Rewriting an existing file keeps its header, part, notes and defaults.
TEST(JedecWrite, RewriteKeepsTheFileAndAddsVectors)
{
    ScratchDir dir;
    std::string fuses = pattern_fuses(2048, 3);
    std::string before = fitter_jed("p16l8", {{"A", "@I2"}, {"Y", "@IO19"}}, 20, fuses, 32);
    int st;
    auto j = open_text(dir, before, st);
    ASSERT_TRUE(j) << st;
    std::string buf;
    int32_t start;
    int n;
    while ((n = jed_read_fuses(j.get(), buf, 512, start)) > 0)
        ASSERT_EQ(jed_write_fuses(j.get(), buf.data(), n, start), 0);
    ASSERT_EQ(jed_check_sums(j.get()), 0);
    jed_set_vectors(j.get(), 2, 4);
    jed_write_vector(j.get(), 1, "0101");
    jed_write_vector(j.get(), 2, "1010");
    ASSERT_EQ(jed_close(j, true), 0);
    std::string after = slurp(dir.file("t.jed"));
    ReadJed r = read_jed(after);
    EXPECT_EQ(r.fuses, fuses);
    EXPECT_EQ(r.header, "Design p16l8 of the tests\r\n");
    EXPECT_EQ(r.c, static_cast<long>(fuse_checksum(fuses)));
    EXPECT_EQ(r.transmission, static_cast<long>(r.computed_transmission));
    for (const char *field : {"N PART: p16l8 ", "N@ A @I2 ", "N@ Y @IO19 ", "QP4", "QV2", "X0", "F0", "G0"})
        EXPECT_NE(std::find(r.fields.begin(), r.fields.end(), field), r.fields.end()) << field;
    EXPECT_EQ(r.vectors, (std::vector<std::string>{"0101", "1010"}));
}

// The rewrite goes to a temporary file of its own: a file named <base>.tmp
// (the listing tools' head file) is left alone, and no other file is left.
TEST(JedecWrite, TheTemporaryFileIsNoFileOfTheUsers)
{
    ScratchDir dir;
    dir.write("t.tmp", "the head file\n");
    int st;
    auto j = open_text(dir, jed_wrap("*QF8*L0 01010101*"), st);
    ASSERT_TRUE(j);
    ASSERT_EQ(jed_close(j, true), 0);
    EXPECT_EQ(slurp(dir.file("t.tmp")), "the head file\n");
    EXPECT_EQ(dir.listing(), "t.jed\nt.tmp\n");
}

// A write that fails keeps the old file whole: the rewrite cannot grow
// past a file-size limit set for the test.
TEST(JedecWrite, AFailedWriteKeepsTheOldFile)
{
    ScratchDir dir;
    std::string old = jed_wrap("*QF8*L0 01010101*");
    int st;
    auto j = open_text(dir, old, st);
    ASSERT_TRUE(j);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 16;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int written = jed_close(j, true);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(written, -658);
    EXPECT_EQ(slurp(dir.file("t.jed")), old);
    EXPECT_EQ(dir.listing(), "t.jed\n");
}

} // namespace
