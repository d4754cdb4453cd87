// Tests of the message channels: routing by steering vector, unopened
// channels, window slots, and the yes/no question on a real terminal (a
// pseudo-terminal) and without one.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include "fixtures.h"
#include "support/breakh.h"
#include "support/msgchan.h"
#include "support/msgdb.h"

namespace {

struct MsgChanTest : ::testing::Test {
    ScratchDir dir;
    void SetUp() override { msgchan_reset(); }
    void TearDown() override { msgchan_reset(); }
};

TEST_F(MsgChanTest, RoutesToSelectedChannels)
{
    std::string log = dir.file("log.txt"), err = dir.file("err.txt");
    EXPECT_EQ(open_msgchannel(CH_LOG, log.c_str(), "w+"), CH_LOG);
    EXPECT_EQ(open_msgchannel(CH_ERRLOG, err.c_str(), "a+"), CH_ERRLOG);
    testing::internal::CaptureStdout();
    EXPECT_EQ(fmsg(CH_SCREEN | CH_LOG, "one %d\n", 1), 0);
    EXPECT_EQ(fmsg(CH_ERRLOG, "two %s\n", "x"), 0);
    EXPECT_EQ(fmsg_char(CH_LOG | CH_ERRLOG, 'c'), 0);
    EXPECT_EQ(fmsg(CH_SCREEN, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one 1\n");
    close_msgchannel(CH_LOG | CH_ERRLOG);
    EXPECT_EQ(msg_status(), 0);
    EXPECT_EQ(slurp(log), "one 1\nc");
    EXPECT_EQ(slurp(err), "two x\nc");
    // A closed channel counts as unopened.
    EXPECT_EQ(fmsg(CH_LOG, "late"), -27);
}

TEST_F(MsgChanTest, PrintsDatabaseTextsByNumber)
{
    std::string db = dir.file("m.msg");
    write_bytes(db, msg_file({{-4150, "ERROR E%d-%s:  no part %s\n"}}));
    ASSERT_EQ(open_msgdb(db), 0);
    constexpr MsgDef no_part{-4150, "dss"};
    constexpr MsgDef unknown{-4151, "s"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(fmsg_def(CH_SCREEN, no_part, 4150, "FLOW", std::string("X1")), 0);
    fmsg_def(CH_SCREEN, unknown, "x");
    // A text whose conversions do not fit its arguments prints safely (a
    // number known only at run time, so the call is not checked).
    const MsgArg flow_only[] = {MsgArg("FLOW")};
    fmsg_text(CH_SCREEN, msg_text_args(no_part.number, flow_only));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR E4150-FLOW:  no part X1\nE4151ERROR E<!d>-<?>:  no part <?>\n");
    close_msgdb();
}

TEST_F(MsgChanTest, UnopenedChannelAndWindowBits)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(fmsg(0x0220, "screen and log\n"), -27);
    EXPECT_EQ(msg_status(), -27);
    EXPECT_EQ(fmsg(0x0201, "window to screen\n"), 0);
    EXPECT_EQ(fmsg(0x0021, "nowhere\n"), 0);
    EXPECT_EQ(fmsg_char(0, 'x'), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "screen and log\nwindow to screen\n");
}

TEST_F(MsgChanTest, OpenRules)
{
    std::string a = dir.file("a"), b = dir.file("b");
    EXPECT_EQ(open_msgchannel(0x60, a.c_str(), "w"), 0);
    EXPECT_EQ(access(a.c_str(), F_OK), -1);
    EXPECT_EQ(open_msgchannel(CH_SCREEN, nullptr, nullptr), CH_SCREEN);
    // A failed open names its channel and blocks further opens until a
    // message call succeeds.
    EXPECT_EQ(open_msgchannel(CH_AUX1, "/nonexistent/dir/f", "w"), 0);
    EXPECT_EQ(msg_status(), -15);
    EXPECT_EQ(open_msgchannel(CH_AUX2, b.c_str(), "w"), 0);
    testing::internal::CaptureStdout();
    fmsg(CH_SCREEN, "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(open_msgchannel(CH_AUX2, b.c_str(), "w"), CH_AUX2);
    EXPECT_EQ(open_msgchannel(0x21, a.c_str(), "w"), 0);
    EXPECT_EQ(msg_status(), -26);
}

// A log whose writes fail (a full device) reports it when it is closed,
// also when the failure came with an earlier write.
TEST_F(MsgChanTest, FailedLogWriteIsReportedAtClose)
{
    ASSERT_EQ(open_msgchannel(CH_LOG, "/dev/full", "w"), CH_LOG);
    fmsg_text(CH_LOG, std::string(70000, 'x'));
    close_msgchannel(CH_LOG);
    EXPECT_EQ(msg_status(), -22);
    msg_set_status(0);
    ASSERT_EQ(open_msgchannel(CH_AUX1, "/dev/full", "w"), CH_AUX1);
    fmsg_text(CH_AUX1, "short");
    close_msgchannel(CH_AUX1);
    EXPECT_EQ(msg_status(), -23);
}

// A write that fails marks its channel with the error of that first
// failure, for the program to report; opening the channel again clears it.
TEST_F(MsgChanTest, FailedWritesAreKeptPerChannel)
{
    std::string log = dir.file("log.txt");
    ASSERT_EQ(open_msgchannel(CH_AUX1, "/dev/full", "w"), CH_AUX1);
    ASSERT_EQ(open_msgchannel(CH_LOG, log.c_str(), "w"), CH_LOG);
    EXPECT_EQ(msgchan_write_failures(CH_AUX1 | CH_LOG), 0);
    fmsg_text(CH_AUX1 | CH_LOG, std::string(70000, 'x'));
    EXPECT_EQ(msgchan_write_failures(CH_AUX1 | CH_LOG), CH_AUX1);
    EXPECT_EQ(msgchan_write_error(CH_AUX1), ENOSPC);
    EXPECT_EQ(msgchan_write_error(CH_LOG), 0);
    ASSERT_EQ(open_msgchannel(CH_AUX1, dir.file("aux.txt").c_str(), "w"), CH_AUX1);
    EXPECT_EQ(msgchan_write_failures(CH_AUX1), 0);
}

TEST_F(MsgChanTest, WindowSlots)
{
    EXPECT_EQ(open_msgchannel(7, nullptr, nullptr), 0x01);
    EXPECT_EQ(open_msgchannel(7, nullptr, nullptr), 0);
    EXPECT_EQ(msg_status(), -30);
    msg_set_status(0);
    for (int id = 8; id < 11; ++id)
        EXPECT_EQ(open_msgchannel(id, nullptr, nullptr), 1 << (id - 7));
    EXPECT_EQ(open_msgchannel(11, nullptr, nullptr), 0);
    EXPECT_EQ(msg_status(), -29);
    // Window bits alone free nothing; with a file bit slots 0..3 are freed.
    close_msgchannel(0x01);
    msg_set_status(0);
    EXPECT_EQ(open_msgchannel(13, nullptr, nullptr), 0);
    msg_set_status(0);
    close_msgchannel(0x20 | 0x01);
    EXPECT_EQ(open_msgchannel(13, nullptr, nullptr), 0x01);
}

// Waits until the child on the pseudo-terminal `master` has switched its
// terminal to raw mode to wait for a key (the master sees the terminal's
// settings), for at most ten seconds.
bool wait_for_raw_mode(int master)
{
    for (int i = 0; i < 1000; ++i) {
        termios t{};
        if (tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON))
            return true;
        usleep(10000);
    }
    return false;
}

// Runs msg_ask_yn in a child on a pseudo-terminal fed with `keys`.
// Returns the answer (0 or 1) and what the child printed.
std::pair<int, std::string> ask_on_pty(const std::string &keys, int default_yes)
{
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        int r = msg_ask_yn(CH_SCREEN, "Continue", default_yes);
        fflush(stdout);
        _exit(r);
    }
    // Wait for the question, then for the child's wait for a key in raw
    // mode.
    std::string out;
    char buf[256];
    while (out.find("] ") == std::string::npos) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(wait_for_raw_mode(master)) << "the question never waited for a key";
    if (write(master, keys.data(), keys.size()) < 0)
        ADD_FAILURE();
    for (;;) {
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    int st;
    waitpid(pid, &st, 0);
    close(master);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

TEST_F(MsgChanTest, AskOnTerminal)
{
    auto [no, out1] = ask_on_pty("xqn", 1);
    EXPECT_EQ(no, 0);
    EXPECT_NE(out1.find("Continue?   Y/N  [Y|y] N\r\n"), std::string::npos) << out1;
    auto [yes, out2] = ask_on_pty("\n", 1);
    EXPECT_EQ(yes, 1);
    auto [dflt_no, out3] = ask_on_pty("\r", 0);
    EXPECT_EQ(dflt_no, 0);
    EXPECT_NE(out3.find("[N|n]"), std::string::npos);
    auto [y, out4] = ask_on_pty("Y", 0);
    EXPECT_EQ(y, 1);
}

// A break that arrives as the question is printed (before its wait for a
// key has begun) is handled while it waits, not after a key that may never
// come. The child's output is held up in a full terminal until the break
// has come, so that the break falls between the printing and the wait.
TEST_F(MsgChanTest, AskHandlesABreakThatCameBeforeTheWait)
{
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        push_break_handler([]() -> int { _exit(7); });
        static char buffer[1 << 17];
        setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        for (int i = 0; i < 1000; ++i)
            fputs("a line that fills the terminal's buffer ................................\n", stdout);
        msg_ask_yn(CH_SCREEN, "Continue", 1);
        _exit(1);
    }
    EXPECT_TRUE(wait_for_syscall(pid, SYS_write)) << "the child never waited to write the question";
    kill(pid, SIGTERM);
    int st = 0;
    pid_t done = 0;
    char buf[4096];
    for (int i = 0; i < 300 && done == 0; ++i) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0)
            usleep(10000);
        done = waitpid(pid, &st, WNOHANG);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        ADD_FAILURE() << "the break waited for a key";
    } else {
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 7);
    }
    close(master);
}

TEST_F(MsgChanTest, AskWithoutTerminalTakesDefault)
{
    for (int dflt : {0, 1}) {
        int status = in_child([dflt] {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            int out = open("/dev/null", O_WRONLY);
            dup2(out, 1);
            _exit(msg_ask_yn(CH_SCREEN, "Go", dflt));
        });
        EXPECT_EQ(status, dflt);
    }
    // A pipe that holds answers is not a console either: nothing waits.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int status = in_child([&] {
        dup2(fds[0], 0);
        int out = open("/dev/null", O_WRONLY);
        dup2(out, 1);
        _exit(msg_ask_yn(CH_SCREEN, "Go", 1));
    });
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(status, 1);
}

} // namespace
