// Tests of the message database: open checks, lookup, the ten-entry cache,
// long texts, the byte count and the fatal line; against a database written
// here byte by byte and against the one the build produced.
#include <gtest/gtest.h>

#include <cstring>
#include "fixtures.h"
#include "support/msgchan.h"
#include "support/msgdb.h"

namespace {

struct MsgDbTest : ::testing::Test {
    ScratchDir dir;
    void TearDown() override
    {
        close_msgdb();
        msgdb_state() = MsgDb{};
    }
    std::string make(const std::vector<std::pair<int, std::string>> &msgs, int version = 2000)
    {
        std::string path = dir.file("t.msg");
        write_bytes(path, msg_file(msgs, version));
        return path;
    }
};

TEST_F(MsgDbTest, OpenRefusesBadFiles)
{
    struct Case {
        const char *what;
        std::string bytes;
        int status;
    };
    std::string good = msg_file({{1, "a"}, {2, "b"}});
    std::string unsorted = msg_file({{5, "a"}, {2, "b"}});
    std::string twice = msg_file({{2, "a"}, {2, "b"}});
    const Case cases[] = {
        {"version 1999", msg_file({{1, "a"}}, 1999), -1},
        {"empty file", "", -7},
        {"version only", Bytes().i16(2000).b, -7},
        {"negative count", Bytes().i16(2000).i16(-1).b, -7},
        {"count above 8191", Bytes().i16(2000).i16(8192).b, -7},
        {"short index", good.substr(0, 4 + 8 + 5), -3},
        {"index out of order", unsorted, -3},
        {"number twice", twice, -3},
    };
    for (const Case &c : cases) {
        std::string path = dir.file("bad.msg");
        write_bytes(path, c.bytes);
        EXPECT_EQ(open_msgdb(path), c.status) << c.what;
        EXPECT_EQ(msg_status(), c.status) << c.what;
        EXPECT_FALSE(msgdb_state().loaded) << c.what;
        EXPECT_EQ(get_msg(1), nullptr) << c.what;
    }
    EXPECT_EQ(open_msgdb(dir.file("none.msg")), -2);
}

TEST_F(MsgDbTest, LookupBySignedNumber)
{
    ASSERT_EQ(open_msgdb(make({{-5, "minus five"}, {3, "three %s"}, {900, "nine hundred"}})), 0);
    EXPECT_STREQ(get_msg(3), "three %s");
    EXPECT_STREQ(get_msg(-5), "minus five");
    EXPECT_STREQ(get_msg(900), "nine hundred");
    EXPECT_EQ(get_msg(4), nullptr);
    EXPECT_EQ(msg_status(), -10);
    EXPECT_EQ(get_msg(-900), nullptr);
    EXPECT_STREQ(get_msg(3), "three %s");
    EXPECT_EQ(msg_status(), 0);
}

TEST_F(MsgDbTest, EleventhTextEvictsFirstAndIsReadAnew)
{
    std::vector<std::pair<int, std::string>> msgs;
    for (int i = 1; i <= 11; ++i)
        msgs.push_back({i, std::string(static_cast<std::size_t>(i), 'a' + static_cast<char>(i))});
    // Text 1 lies far behind the others, out of reach of the stream's
    // buffer, so that a read of it really reads the file.
    std::string bytes = msg_file(msgs);
    bytes.resize(20000, '\0');
    bytes += "b";
    bytes.replace(8, 4, Bytes().i32(20000).b);
    std::string path = dir.file("t.msg");
    write_bytes(path, bytes);
    ASSERT_EQ(open_msgdb(path), 0);
    for (int i = 1; i <= 10; ++i)
        ASSERT_NE(get_msg(i), nullptr);
    EXPECT_EQ(msgdb_state().byte_count, 55);
    // The text of number 1 changes on disk: only a fresh read sees it.
    bytes[20000] = 'Z';
    write_bytes(path, bytes);
    EXPECT_STREQ(get_msg(1), "b"); // a hit, moved to the front
    EXPECT_STREQ(get_msg(11), std::string(11, 'l').c_str());
    // The least recently used text (number 2, two bytes) was freed.
    EXPECT_EQ(msgdb_state().byte_count, 55 + 11 - 2);
    for (const MsgCacheEntry &c : msgdb_state().cache)
        EXPECT_NE(c.number, 2);
    // Now number 1 is the oldest: the next new text evicts it, and asking
    // for it again reads the file anew.
    for (int i = 3; i <= 10; ++i)
        get_msg(i);
    get_msg(11);
    get_msg(2);
    EXPECT_EQ(msgdb_state().byte_count, 55 + 11 - 1);
    EXPECT_STREQ(get_msg(1), "Z");
}

TEST_F(MsgDbTest, HitMovesToFront)
{
    std::vector<std::pair<int, std::string>> msgs;
    for (int i = 0; i < 10; ++i)
        msgs.push_back({100 + i, "m" + std::to_string(i)});
    ASSERT_EQ(open_msgdb(make(msgs)), 0);
    for (int i = 0; i < 10; ++i)
        get_msg(100 + i);
    // Entry k holds number 109 - k.
    auto order = [] {
        std::vector<int> v;
        for (const MsgCacheEntry &c : msgdb_state().cache)
            v.push_back(c.number);
        return v;
    };
    EXPECT_EQ(order(), (std::vector<int>{109, 108, 107, 106, 105, 104, 103, 102, 101, 100}));
    EXPECT_STREQ(get_msg(104), "m4"); // entry 5
    EXPECT_EQ(order(), (std::vector<int>{104, 109, 108, 107, 106, 105, 103, 102, 101, 100}));
    get_msg(104); // entry 0: no change
    EXPECT_EQ(order(), (std::vector<int>{104, 109, 108, 107, 106, 105, 103, 102, 101, 100}));
}

TEST_F(MsgDbTest, LongTextHeldUntilNextLookup)
{
    std::string long_text(600, 'x');
    ASSERT_EQ(open_msgdb(make({{1, "short"}, {2, long_text}})), 0);
    get_msg(1);
    const char *t = get_msg(2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(strlen(t), 600u);
    EXPECT_EQ(msg_status(), 0);
    EXPECT_EQ(msgdb_state().byte_count, 605);
    for (const MsgCacheEntry &c : msgdb_state().cache)
        EXPECT_NE(c.number, 2);
    EXPECT_EQ(get_msg(77), nullptr); // any lookup frees it
    EXPECT_EQ(msgdb_state().long_text, nullptr);
    EXPECT_EQ(msgdb_state().byte_count, 5);
}

TEST_F(MsgDbTest, ByteLimitRefusesLookups)
{
    ASSERT_EQ(open_msgdb(make({{1, "one"}, {2, "two"}})), 0);
    get_msg(1);
    msgdb_state().byte_count = MSG_BYTE_LIMIT;
    EXPECT_EQ(get_msg(2), nullptr);
    EXPECT_EQ(msg_status(), -19);
    EXPECT_EQ(get_msg(3), nullptr);
    EXPECT_EQ(msg_status(), -10);
    msgdb_state().byte_count = 3;
    EXPECT_STREQ(get_msg(2), "two");
}

TEST_F(MsgDbTest, TextReadFailureLeavesCacheAlone)
{
    std::string path = dir.file("cut.msg");
    std::string bytes = msg_file({{1, "one"}, {2, "twotwo"}});
    write_bytes(path, bytes.substr(0, bytes.size() - 2));
    ASSERT_EQ(open_msgdb(path), 0);
    EXPECT_STREQ(get_msg(1), "one");
    EXPECT_EQ(get_msg(2), nullptr);
    EXPECT_EQ(msg_status(), -11);
    EXPECT_EQ(msgdb_state().byte_count, 3);
    EXPECT_EQ(msgdb_state().cache[1].text, nullptr);
}

TEST_F(MsgDbTest, CloseReopenAndSecondOpening)
{
    std::string a = make({{1, "from a"}});
    ASSERT_EQ(open_msgdb(a), 0);
    EXPECT_STREQ(get_msg(1), "from a");
    EXPECT_EQ(close_msgdb(), 0);
    EXPECT_EQ(msgdb_state().byte_count, 0);
    EXPECT_EQ(close_msgdb(), -9);
    EXPECT_EQ(reopen_msgdb(), 0);
    EXPECT_STREQ(get_msg(1), "from a");
    // Opening another database must not answer from the first one's texts.
    std::string b = dir.file("b.msg");
    write_bytes(b, msg_file({{1, "from b"}}));
    ASSERT_EQ(open_msgdb(b), 0);
    EXPECT_STREQ(get_msg(1), "from b");
}

TEST_F(MsgDbTest, StatusTextsAndFatalLine)
{
    EXPECT_STREQ(msg_err_text(-1), "***ERR-MSG: .MSG file is incorrect version.\n");
    EXPECT_STREQ(msg_err_text(-25), "***ERR-MSG: \"0\" vector passed to open_msgchannel\n");
    EXPECT_STREQ(msg_err_text(-17), "***ERR-MSG: unknown message error code passed to msg_err\n");
    EXPECT_STREQ(msg_err_text(5), "***ERR-MSG: unknown message error code passed to msg_err\n");
    testing::internal::CaptureStdout();
    msg_sysfatal(-1);
    msg_sysfatal(12);
    msg_sysfatal(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR E1-VURODA: No Free Memory Available.\nERROR E-VURODA:\nERROR E7-VURODA:\n");
}

TEST_F(MsgDbTest, FallbackNamesTheNumber)
{
    ASSERT_EQ(open_msgdb(make({{-40, "ERROR E%d-%s:  bad %s"}})), 0);
    constexpr MsgDef bad{-40, "dss"};
    EXPECT_EQ(msg_text(bad, 40, "MOD", std::string("thing")), "ERROR E40-MOD:  bad thing");
    constexpr MsgDef missing{-41, ""};
    EXPECT_EQ(msg_text(missing), "E41");
}

// The database the build made from data/messages holds the texts of the
// message source.
TEST_F(MsgDbTest, BuiltDatabase)
{
    std::string built = share_file("varnex.msg");
    ASSERT_EQ(open_msgdb(built), 0) << built;
    const char *t = get_msg(-801);
    ASSERT_NE(t, nullptr);
    std::string source = slurp(source_path("data/messages/support.txt"));
    EXPECT_NE(source.find(std::string("-801 ") + t), std::string::npos) << t;
    // Eleven distinct lookups over the built file behave like the cache above.
    std::vector<int> numbers;
    for (const MsgIndexEntry &e : msgdb_state().msg_idx)
        if (numbers.size() < 11 && e.length <= MSG_CACHE_MAX_TEXT)
            numbers.push_back(e.number);
    ASSERT_EQ(numbers.size(), 11u);
    for (int n : numbers)
        ASSERT_NE(get_msg(n), nullptr);
    long held = 0;
    for (const MsgCacheEntry &c : msgdb_state().cache) {
        EXPECT_NE(c.number, numbers[0]);
        held += c.length;
    }
    EXPECT_EQ(msgdb_state().byte_count, held);
}

} // namespace
