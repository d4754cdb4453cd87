// The text statements: write formats and file slots, message formats through
// the typed formatter, and query.
#include <gtest/gtest.h>

#include "sim/tests/simtest.h"

namespace {

// Collects write_format's output into a string so each case compares one expected text.
std::string write_out(const char *format, std::vector<int32_t> values)
{
    std::string out;
    write_format(out, format, values);
    return out;
}

TEST(SimIo, WriteFormatConversions)
{
    EXPECT_EQ(write_out("%d %x %b", {-5, 255, 5}), "-5 FF 101");
    EXPECT_EQ(write_out("%#x %#o %#X", {8, 8, 255}), "0x8 010 0XFF");
    EXPECT_EQ(write_out("%#q", {255}), "FF");
    EXPECT_EQ(write_out("%u %ld %lx", {-7, 12, -1}), "7 12 FFFFFFFF");
    EXPECT_EQ(write_out("%o %d", {0, 0}), "0 0");
    // An unknown conversion drops the '%' and prints the rest as text: "%4d" gives "4d".
    EXPECT_EQ(write_out("%4d", {3}), "4d");
    EXPECT_EQ(write_out("end%\n", {}), "end\n");
    EXPECT_EQ(write_out("%%", {}), "%");
    // A trailing '%' prints nothing, and a conversion with no value left prints nothing ("%d %d"
    // with one value gives "1 ").
    EXPECT_EQ(write_out("cut%", {1}), "cut");
    EXPECT_EQ(write_out("%d %d", {1}), "1 ");
    EXPECT_EQ(write_out("%d", {static_cast<int32_t>(0x80000000u)}), "-2147483648");
}

TEST(SimIo, MessageFormatGoesThroughTheTypedFormatter)
{
    // Plain %d and %x take 16 bits (65537 prints 1, -1 prints ffff) while the l forms take 32. Hex
    // here is lower case, unlike write's upper case.
    EXPECT_EQ(message_format("%ld %d %x %lx %c", {70000, 65537, -1, -1, 65}), "70000 1 ffff ffffffff A");
    // Conversions that expect a text or a floating value take no value and
    // print as written; nothing of the format reaches printf.
    EXPECT_EQ(message_format("%s %f %n %ld%%", {5}), "%s %f %n 5%");
    EXPECT_EQ(message_format("%d %d", {1}), "1 ");
    EXPECT_EQ(message_format("tail%", {1}), "tail");
}

TEST(SimIo, CreateWriteCloseAndSlots)
{
    ScratchDir dir;
    // Slots 0 to 3 go to f0 to f3, so f4 is refused. Closing b frees slot 1, which f5 then takes,
    // giving "slots 0 1 2 3 1". The run still ends with status 0.
    RunResult r = run_sim_program(
        dir, "create \"out.trf\", fd\n"
             "write fd, \"%d %x %b\\n\", 0 - 5, 255, 5\n"
             "write fd, \"%#x %#o\\n\", 8, 8\nwrite fd, \"%d end%\\n\", 1\nwrite fd, \"%d\\n\"\n"
             "close fd\nclose fd\nx := 7\nclose x\n"
             "create \"f0\", a\ncreate \"f1\", b\ncreate \"f2\", c\ncreate \"f3\", d\n"
             "create \"f4\", e\nclose b\ncreate \"f5\", e\n"
             "message \"slots %ld %ld %ld %ld %ld\\n\", a, b, c, d, e\n"
             "close a\ncreate \"nodir/x\", n\n");
    EXPECT_EQ(r.status, 0);
    // A write with no value after its format prints the format as it stands, so "%d\n" reaches the
    // file unchanged.
    EXPECT_EQ(slurp(dir.file("out.trf")), "-5 FF 101\n0x8 010\n1 end\n%d\n");
    EXPECT_NE(r.out.find("ERROR E5559-SIM: Bad or closed file slot: 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR E5559-SIM: Bad or closed file slot: 7\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR E5560-SIM: All four file slots in use, cannot create f4\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("slots 0 1 2 3 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR E5549-SIM: Cannot open nodir/x for writing\n"), std::string::npos) << r.out;
}

// The print procedure a simulation program writer makes for a trace file.
TEST(SimIo, TraceFileFromAnInterposedPrintProcedure)
{
    ScratchDir dir;
    RunResult r =
        run_sim_program(dir, "create \"t.trf\", trf.fd\n"
                             "write trf.fd, \"ab\\n\" \nwrite trf.fd, \"--\\n\"\n"
                             "proc print( ) { \n"
                             " if (  isenabled(  &a ) ) \n"
                             "  if (  isunknown(  &a ) )  write trf.fd, \"X\" else write trf.fd, \"%x\", a\n"
                             " else write trf.fd, \"Z\"\n"
                             " if (  isenabled(  &b ) ) \n"
                             "  if (  isunknown(  &b ) )  write trf.fd, \"X\" else write trf.fd, \"%x\", b\n"
                             " else write trf.fd, \"Z\"\n"
                             " write trf.fd, \"\\n\"\n}\n"
                             "interpose &print\n"
                             "a := 1\nsimulate\nb := 0\nsimulate\ndisable &a\nsimulate\n"
                             "close trf.fd interpose 0\nsimulate\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // a=1 with b unknown gives "1X", then b=0 gives "10", and disabling a gives "Z0". After the
    // close and `interpose 0`, the fourth step adds nothing.
    EXPECT_EQ(slurp(dir.file("t.trf")), "ab\n--\n1X\n10\nZ0\n");
}

TEST(SimIo, QueryReadsNumbers)
{
    ScratchDir dir;
    dir.write("t.sim", "ok := query(n)\nmessage \"%ld %ld\\n\", ok, n\n"
                       "ok := query(n)\nmessage \"%ld %ld\\n\", ok, n\n"
                       "ok := query(n)\nmessage \"%ld %ld\\n\", ok, n\n");
    // "0x1F" reads as 31 with result 1. " 12a" is not wholly a number and gives 0 0, and the end
    // of input also gives 0 0.
    RunResult r = run_dovrin(dir, "-f t", "0x1F\n 12a\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("1 31\n0 0\n0 0\n"), std::string::npos) << r.out;
    // Input that does not start as a number is an error naming the statement's line.
    RunResult bad = run_dovrin(dir, "-f t", "x\n");
    EXPECT_NE(bad.out.find("ERROR E5528-SIM: Query input is not a number near line 1\n"), std::string::npos)
        << bad.out;
    // Without a file the statements and the numbers share standard input.
    RunResult shared = run_dovrin(dir, "-f", "ok := query(n)\n42\nmessage \"%ld %ld\\n\", ok, n\n");
    EXPECT_NE(shared.out.find("1 42\n"), std::string::npos) << shared.out;
}

} // namespace
