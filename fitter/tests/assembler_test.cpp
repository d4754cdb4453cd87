// Tests of the assembler's defaults-file reader, fuse array and JEDEC text:
// the edge cases of the fuse field, the defaults header and both checksums,
// the option words, the design-specification field, and the replacement of
// an earlier JEDEC file. Defaults files are written here word by word from
// the layout, independently of the builder; the shipped ones are read too,
// and jedutil judges a written file.
#include "fitter/assembler.h"

#include <cctype>
#include <gtest/gtest.h>

#include "support/msgdb.h"
#include "tests/kit/testkit.h"

namespace {

// Each test gets a fresh AsmState and scratch folder, while the message database is opened once
// for the whole suite and closed after its last test.
class AsmTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(open_msgdb(share_file("varnex.msg")), 0); }
    static void TearDownTestSuite() { close_msgdb(); }
    void SetUp() override
    {
        as.vector = 0; // messages go nowhere
        as.error_vector = 0;
        // Options are filled before any defaults file is read or header written, since every test
        // below relies on the option table being ready.
        asm_fill_options(as);
    }
    AsmState as;
    ScratchDir dir{"asm"};
};

// Appends v as one 16-bit little-endian word, low byte first: 0x1234 gives 0x34 then 0x12; bits
// above 16 are dropped.
void put16(std::string &s, long v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// A defaults file of the layout's sizes with every table zero: header words
// by index (h4 the line, h5 the pins, ...), then the runs given, everything
// else 0 words.
struct TinyJaf {
    // The defaults put QF at 10 fuses and a line width of 4, so three fuse lines of 4, 4 and 2.
    long h[JAF_HEADER_WORDS] = {
        JAF_ID_WORD, JAF_REVISION_WORD, 0, 0, 4, 2, 2, 2, 1, 0, 1, 1, 1, 0, 10, 0, 0, 0, 1, 0, 0};
    // Each run is {fuse count, value}; the single default run of 10 zeros ends exactly at QF 10.
    std::vector<std::pair<long, long>> runs{{10, 0}};
    std::string bytes() const
    {
        std::string s;
        long hh[JAF_HEADER_WORDS];
        std::copy(h, h + JAF_HEADER_WORDS, hh);
        // The run-count word is taken from runs when writing, so tests that change runs never
        // leave the header disagreeing with the table.
        hh[JAF_RUNS] = long(runs.size());
        for (long w : hh)
            put16(s, w);
        long h4 = h[JAF_LINE], h5 = h[JAF_PINS], h6 = h[JAF_INPUT_PINS], h7 = h[JAF_INPUT_CODES],
             h8 = h[JAF_MACROCELLS], h9 = h[JAF_MC_CODES], h10 = h[JAF_ROWS], h11 = h[JAF_CONTROL_ROWS],
             h12 = h[JAF_CONTROL_ENTRIES], h13 = h[JAF_POOL_LAST];
        auto zeros = [&](long n) {
            for (long i = 0; i < n; i++)
                put16(s, 0);
        };
        // Table sizes follow from the header words in the order the reader expects them; a file
        // one byte short of this total is reported as JAF_SHORT.
        zeros(h11 * h8 + h5 + h7);
        // A set miser word adds half a line width of words.
        if (h[JAF_MISER])
            zeros(h4 / 2);
        // The pool holds indices 0 through h13, hence one word more than the last index.
        zeros(h13 + 1);
        for (auto &r : runs) {
            put16(s, r.first);
            put16(s, r.second);
        }
        zeros(2 * h8 * h10 + 2 * h11 * h12 + 2 * h6 * h7 + 2 * h8 * h10 + 2 * h11 * h12 + 3 * h8 * (h9 + 1) +
              2 * h8 * h10 + 2 * h11 * h12);
        return s;
    }
};

int read_tiny(AsmState &as, const ScratchDir &dir, const TinyJaf &t, int &status)
{
    return read_jedec_defaults(as, dir.write("t.jaf", t.bytes()), status);
}

// The fuse checksum of a fuse field as a JEDEC reader computes it from the
// L characters: fuse n is bit n mod 8 of byte n div 8.
unsigned checksum_of_field(const std::string &field)
{
    // Characters other than 0 and 1, such as line breaks, are skipped. With 9 fuses and fuses 0
    // and 8 set, byte 0 is 1 and the partial byte is 1, summing to 2, which is the "C0002*" case.
    unsigned sum = 0, byte = 0;
    int n = 0;
    for (char c : field) {
        if (c != '0' && c != '1')
            continue;
        byte |= unsigned(c == '1') << (n % 8);
        if (++n % 8 == 0) {
            sum += byte;
            byte = 0;
        }
    }
    return (sum + byte) & 0xFFFF;
}

// Text between "L0" and the "*" that ends the fuse field.
std::string fuse_field(const std::string &jed)
{
    // Assumes the text holds "L0"; the field runs from just after it up to the next star.
    size_t l = jed.find("L0");
    return jed.substr(l + 2, jed.find('*', l) - l - 2);
}

// Sums every byte from STX through ETX inclusive, masked to 16 bits.
unsigned sum_to_etx(const std::string &jed)
{
    unsigned sum = 0;
    for (size_t i = jed.find('\x02'); i <= jed.find('\x03'); i++)
        sum += (unsigned char)jed[i];
    return sum & 0xFFFF;
}

TEST_F(AsmTest, FuseFieldBreaksEveryLineWidth)
{
    TinyJaf t; // QF 10, h4 4
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1) << status;
    asm_write_header(as, "", {}, "P", true);
    asm_write_fuse_field(as, 20);
    // Fuse lines break after every 4 fuses, each line ending in CR LF, and the star follows the
    // last partial line directly.
    EXPECT_NE(as.jed.text.find("L0\r\n0000\r\n0000\r\n00*"), std::string::npos) << as.jed.text;
    EXPECT_NE(as.jed.text.find("QP20* QF10*\r\n"), std::string::npos);
}

struct ChecksumCase {
    const char *what;
    int inversion;
    std::vector<long> set;
    const char *c_field;
};

const ChecksumCase checksum_cases[] = {
    {"fuses 0 and 8", 0, {0, 8}, "C0002*"},
    {"inverted characters are counted as sent", 1, {0, 8}, "C00FE*"},
    {"no fuse set", 0, {}, "C0000*"},
    {"inverted, no fuse set: the last partial byte counts one fuse", 1, {}, "C0100*"},
};

class AssemblerChecksum : public AsmTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(AssemblerChecksum, FuseChecksumIsTheSumOfTheTransmittedFuses)
{
    const ChecksumCase &c = GetParam();
    TinyJaf t;
    // QF 9 leaves one fuse in a last partial byte, so the partial byte's handling shows in every
    // case.
    t.h[JAF_FUSES] = 9;
    t.runs = {{9, 0}};
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1) << status;
    // Inversion is set after reading, so it only changes how fuses are sent, not the fuses read.
    as.settings.inversion = c.inversion;
    for (long f : c.set)
        fuse_set(as, f, 1, "test");
    asm_write_header(as, "", {}, "P", true);
    asm_write_fuse_field(as, 20);
    std::string field;
    for (char ch : fuse_field(as.jed.text))
        if (ch == '0' || ch == '1')
            field += ch;
    EXPECT_NE(as.jed.text.find(c.c_field), std::string::npos) << as.jed.text;
    char expect[16];
    std::snprintf(expect, sizeof expect, "C%04X*", checksum_of_field(field));
    EXPECT_NE(as.jed.text.find(expect), std::string::npos) << "a reader's sum of the L characters: " << expect;
    if (c.inversion) {
        // With inversion the sent characters are flipped: fuses 0 and 8 set give "011111110",
        // which sums to 0xFE.
        EXPECT_EQ(field, c.set.empty() ? "111111111" : "011111110");
    }
    // The transmission checksum: every byte from STX to ETX, as four digits.
    char tx[8];
    std::snprintf(tx, sizeof tx, "%04X", sum_to_etx(as.jed.text));
    // The file ends with ETX followed directly by four hex digits of the transmission sum.
    EXPECT_EQ(as.jed.text.substr(as.jed.text.size() - 4), tx);
    EXPECT_EQ(as.jed.text[as.jed.text.size() - 5], '\x03') << "no line end after ETX";
}

INSTANTIATE_TEST_SUITE_P(Cases, AssemblerChecksum, ::testing::ValuesIn(checksum_cases),
                         [](const auto &test) { return case_name(test.param.what); });

struct HeaderCase {
    const char *what;
    int word;
    long value;
    int status; // JAF_OK or the reader's status
};

// Most limits are checked in pairs at the boundary, for example 60000 accepted and 60001 rejected,
// and 1039 accepted and 1040 rejected.
const HeaderCase header_cases[] = {
    {"QF 60000", JAF_FUSES, 60000, JAF_OK},
    {"QF 60001", JAF_FUSES, 60001, JAF_HEADER_RANGE},
    {"QF 0", JAF_FUSES, 0, JAF_HEADER_RANGE},
    {"line width 0 would divide by zero", JAF_LINE, 0, JAF_HEADER_RANGE},
    {"line width 160", JAF_LINE, 160, JAF_HEADER_RANGE},
    {"pool index 1039", JAF_POOL_LAST, 1039, JAF_OK},
    {"pool index 1040", JAF_POOL_LAST, 1040, JAF_HEADER_RANGE},
    {"pool index 65535 would wrap the unsigned test", JAF_POOL_LAST, 65535, JAF_HEADER_RANGE},
    {"negative input pins", JAF_INPUT_PINS, 0x8000, JAF_HEADER_RANGE},
    {"50 macrocells", JAF_MACROCELLS, 50, JAF_HEADER_RANGE},
    {"14 control rows", JAF_CONTROL_ROWS, 14, JAF_HEADER_RANGE},
    {"steering factor 3", JAF_STEERING, 3, JAF_HEADER_RANGE},
    {"control row 0 longer than the rows", JAF_CONTROL_ZERO, 2, JAF_HEADER_RANGE},
    {"TURBO bits beyond the fuses", JAF_TURBO, 11, JAF_HEADER_RANGE},
    {"TURBO bits equal to the fuses", JAF_TURBO, 10, JAF_OK},
};

class AssemblerHeader : public AsmTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(AssemblerHeader, RangesAreCheckedBeforeAnyTable)
{
    const HeaderCase &c = GetParam();
    TinyJaf t;
    t.h[c.word] = c.value;
    // When the fuse count changes, one run covering exactly the new count keeps the runs valid, so
    // only the header range decides the outcome.
    if (c.word == JAF_FUSES)
        t.runs = {{c.value, 1}};
    int status;
    int ok = read_tiny(as, dir, t, status);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(ok, c.status == JAF_OK ? 1 : 0);
    if (c.status == JAF_HEADER_RANGE) {
        // A rejected header must stop the reader before any run is applied.
        EXPECT_TRUE(as.fuses.empty()) << "no fuse may be set from a file with a bad header";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AssemblerHeader, ::testing::ValuesIn(header_cases),
                         [](const auto &test) { return case_name(test.param.what); });

TEST_F(AsmTest, DefaultRunsEndAtTheFuseCount)
{
    TinyJaf t;
    // Runs of 4 and 6 end exactly at QF 10: fuses 0 to 3 are 1 and fuse 4 onward are 0.
    t.runs = {{4, 1}, {6, 0}};
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1) << "a run ending exactly at QF";
    EXPECT_EQ(fuse_get(as, 3), 1);
    EXPECT_EQ(fuse_get(as, 4), 0);
    AsmState more;
    // Runs of 4 and 7 reach fuse 11, one past the end, and are refused.
    t.runs = {{4, 1}, {7, 0}};
    EXPECT_EQ(read_tiny(more, dir, t, status), 0);
    EXPECT_EQ(status, JAF_RUN_PAST_END);
    AsmState cut;
    t.runs = {{10, 0}};
    std::string bytes = t.bytes();
    EXPECT_EQ(read_jedec_defaults(cut, dir.write("cut.jaf", bytes.substr(0, bytes.size() - 1)), status), 0);
    EXPECT_EQ(status, JAF_SHORT);
    EXPECT_EQ(read_jedec_defaults(cut, dir.file("none.jaf"), status), 0);
    EXPECT_EQ(status, JAF_OPEN_FAILED);
}

TEST_F(AsmTest, FusesOutsideTheArrayAreFatal)
{
    TinyJaf t;
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1);
    // With QF 10 the valid fuses are 0 through 9.
    fuse_set(as, 9, 1, "test");
    EXPECT_THROW(fuse_set(as, 10, 1, "test"), AsmFatal);
    EXPECT_THROW(fuse_set(as, -1, 1, "test"), AsmFatal) << "below fuse 0";
    // fuse_set_run takes a start and a count; 5 plus 6 reaches past fuse 9, and a negative start
    // or count is refused too.
    EXPECT_THROW(fuse_set_run(as, 5, 6, 1, "test"), AsmFatal);
    EXPECT_THROW(fuse_set_run(as, -2, 3, 1, "test"), AsmFatal);
    EXPECT_THROW(fuse_set_run(as, 2, -1, 1, "test"), AsmFatal);
    // A run of 9 starting at 1 covers fuses 1 to 9, leaving fuse 0 clear.
    fuse_set_run(as, 1, 9, 1, "test");
    EXPECT_EQ(fuse_get(as, 0), 0);
    EXPECT_EQ(fuse_get(as, 9), 1);
}

TEST_F(AsmTest, TurboSetsTheLastFuses)
{
    TinyJaf t;
    // Three TURBO bits with QF 10 make the TURBO option set fuses 7, 8 and 9 as the header is
    // written.
    t.h[JAF_TURBO] = 3;
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1);
    RdfOption turbo{"TURBO", "ON"};
    asm_write_header(as, "", {&turbo, 1}, "P", true);
    for (long f = 0; f < 10; f++)
        EXPECT_EQ(fuse_get(as, f), f >= 7 ? 1 : 0) << f;
}

struct OptionCase {
    const char *name, *value;
    const char *g_field;
};

// These cases show that names and values match regardless of case, that an empty value counts as
// on, and that percent-bracketed words and spaces are ignored. TURBO leaves the security field at
// G0.
const OptionCase option_cases[] = {
    {"SECURITY", "ON", "G1*"},      {"SECURITY", "YES", "G1*"},     {"security", "yes", "G1*"},
    {"SECURITY", "", "G1*"},        {"SECURITY", "OFF", "G0*"},     {"SECURITY", "NO", "G0*"},
    {"%on% SECURITY", "ON", "G1*"}, {"SECURITY", " %x% ON", "G1*"}, {"TURBO", "ON", "G0*"},
};

class AssemblerOption : public AsmTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(AssemblerOption, SecurityFuseFollowsTheOption)
{
    const OptionCase &c = GetParam();
    TinyJaf t;
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1);
    RdfOption o{c.name, c.value};
    asm_write_header(as, "", {&o, 1}, "P", true);
    asm_write_fuse_field(as, 20);
    // The security field directly follows the F0 default-fuse field.
    EXPECT_NE(as.jed.text.find(std::string("F0*\r\n") + c.g_field), std::string::npos)
        << c.name << " = " << c.value << "\n"
        << as.jed.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, AssemblerOption, ::testing::ValuesIn(option_cases), [](const auto &test) {
    return case_name(std::string(test.param.name) + " " + test.param.value);
});

TEST_F(AsmTest, DesignTextKeepsTheFieldWellFormed)
{
    TinyJaf t;
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1);
    RdfOption o{"NOTE", "a*b\x01\x03"};
    // A star is sent as a percent sign, STX and other control bytes are dropped, a line feed
    // becomes CR LF, and a byte above 0x7E becomes a question mark.
    asm_write_header(as, "Title * with a star\nand \x02 control \xE9 bytes\r\n", {&o, 1}, "PAL*16", true);
    asm_write_note(as, "A*VERY_LONG_NET_NAME_X", "12");
    asm_write_fuse_field(as, 20);
    const std::string &j = as.jed.text;
    size_t first_star = j.find('*');
    EXPECT_EQ(j.substr(0, first_star),
              "\x02Title % with a star\r\nand  control ? bytes\r\nOPTIONS: NOTE = a%b\r\n");
    EXPECT_NE(j.find("N PART: PAL%16 *\r\n"), std::string::npos);
    // The note's net name is cut to 16 characters.
    EXPECT_NE(j.find("N@ A%VERY_LONG_NET_ @12 *\r\n"), std::string::npos) << "cut to 16, * as %";
    // Starts after the leading STX; up to ETX only printable bytes, CR and LF may appear.
    for (size_t i = 1; i < j.find('\x03'); i++) {
        unsigned char c = (unsigned char)j[i];
        EXPECT_TRUE((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n') << "byte " << i << " is " << int(c);
    }
}

TEST_F(AsmTest, TagLineAndTransmissionChecksum)
{
    TinyJaf t;
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1);
    // A false last argument adds the FRD tag line, and true leaves it out. Writing the header
    // again starts a new text, so the second file has no trace of the first.
    asm_write_header(as, "", {}, "P", false);
    asm_write_fuse_field(as, 20);
    std::string tagged = as.jed.text;
    asm_write_header(as, "", {}, "P", true);
    asm_write_fuse_field(as, 20);
    std::string plain = as.jed.text;
    EXPECT_NE(tagged.find("FRD"), std::string::npos);
    EXPECT_EQ(plain.find("FRD"), std::string::npos) << "the regression flag leaves out the tag line";
    EXPECT_EQ(
        plain, "\x02*\r\nN PART: P *\r\nQP20* QF10*\r\nF0*\r\nG0*\r\nL0\r\n0000\r\n0000\r\n00*\r\n"
               "N Fuse Checksum is:* C0000*\r\n\x03" +
                   [&] {
                       char b[8];
                       std::snprintf(b, sizeof b, "%04X", sum_to_etx(plain));
                       return std::string(b);
                   }());
    // The tag line's bytes change the transmission sum, so the two files end differently.
    EXPECT_NE(tagged.substr(tagged.size() - 4), plain.substr(plain.size() - 4));
}

TEST_F(AsmTest, CommitReplacesOnlyWithACompleteFile)
{
    TinyJaf t;
    int status;
    ASSERT_EQ(read_tiny(as, dir, t, status), 1);
    // An existing file stands in for an earlier run's output, which must survive any failure
    // before the commit.
    std::string jed = dir.write("d.jed", "an earlier run's file");
    asm_write_header(as, "", {}, "P", true);
    // A failure before the commit: the earlier file stays as it was.
    EXPECT_THROW(fuse_set(as, 99, 1, "test"), AsmFatal);
    EXPECT_EQ(slurp(jed), "an earlier run's file");
    asm_write_fuse_field(as, 20);
    EXPECT_TRUE(asm_commit(as, jed));
    EXPECT_EQ(slurp(jed), as.jed.text);
    // A commit into a folder that does not exist throws, and the listing afterwards shows no
    // temporary file was left behind.
    EXPECT_THROW(asm_commit(as, dir.file("no/such/dir/d.jed")), AsmFatal);
    EXPECT_EQ(dir.listing(), "d.jed\nt.jaf\n") << "no temporary left behind";
}

#ifdef JEDUTIL_PATH
// The shipped defaults of every real part read whole, and a file written
// with them is accepted by jedutil, which checks both checksums.
TEST_F(AsmTest, ShippedDefaultsGiveFilesJedutilAccepts)
{
    for (const char *name : {"p16l8", "p16r4", "p16r6", "p16r8", "p20l8", "p20r8", "p22v10", "g22v10", "g16v8s",
                             "g16v8c", "g16v8r", "g20v8s", "g20v8c", "g20v8r"}) {
        AsmState a;
        a.vector = a.error_vector = 0;
        asm_fill_options(a);
        int status;
        ASSERT_EQ(read_jedec_defaults(a, share_file(std::string(name) + ".jaf"), status), 1)
            << name << status;
        // Every seventh fuse is set, so both checksums are non-zero and the fuse lines are not all
        // zeros.
        for (long f = 0; f < a.qf; f += 7)
            fuse_set(a, f, 1, "test");
        asm_write_header(a, "A design\n", {}, name, false);
        asm_write_note(a, "Q", "19");
        asm_write_fuse_field(a, 20);
        std::string jed = dir.file(std::string(name) + ".jed");
        ASSERT_TRUE(asm_commit(a, jed));
        // jedutil exits with status 0 only if it accepts the file, including both checksums.
        RunResult r = run_program(JEDUTIL_PATH, {"-convert", jed, dir.file("x.bin")});
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
    }
}
#endif

} // namespace
