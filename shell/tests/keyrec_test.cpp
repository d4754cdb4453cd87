// Tests of keystroke recording and playback: the line of a recorded key,
// reading a recording, the waits at a speed, and playback through the
// screen kit's hooks (typed keys steer it; at the end, recording follows).
#include "shelltest.h"

#include "platform/dos_keys.h"
#include "shell/keyrec.h"

namespace {

using KeyRecTest = ShellTest;

TEST_F(KeyRecTest, RecordedLine)
{
    // F1 1.5 seconds after the previous key: 27 ticks are 148 hundredths,
    // within a tick of 150.
    std::string line = rec_line(dos_key::f1, 27);
    EXPECT_EQ(line, "-59\t\t148\t\t\t; F1\n");
    EXPECT_NEAR(rec_delay(27), 150, 6);
    EXPECT_EQ(rec_line('a', 0), "97\t\t0\t\t\t; a\n");
    EXPECT_EQ(rec_line(-200, 0), "-200\t\t0\t\t\t; ???\n");
}

TEST_F(KeyRecTest, WaitsAtASpeed)
{
    EXPECT_EQ(rec_wait(100, 100), 18u);
    EXPECT_EQ(rec_wait(50, 100), 9u);
    EXPECT_EQ(rec_wait(0, 100), 0u);
    EXPECT_EQ(rec_wait(100, 0), 0u);
}

TEST_F(KeyRecTest, ReadingARecording)
{
    ScratchDir dir;
    std::string path = dir.write("k.txt", "  \t13\t\t0\t\t\t; Enter\n"
                                          "0\t\t5\n"
                                          "\n"
                                          "; a comment line\n"
                                          "-72 20 ; Up\n"
                                          "+65\t7\n"
                                          "junk\n");
    FILE *fp = fopen(path.c_str(), "r");
    int key = 0;
    long delay = -1;
    ASSERT_TRUE(rec_read(fp, key, delay));
    EXPECT_EQ(key, 13);
    EXPECT_EQ(delay, 0);
    ASSERT_TRUE(rec_read(fp, key, delay));
    EXPECT_EQ(key, -72);
    EXPECT_EQ(delay, 20);
    ASSERT_TRUE(rec_read(fp, key, delay));
    EXPECT_EQ(key, 65);
    EXPECT_EQ(delay, 7);
    EXPECT_FALSE(rec_read(fp, key, delay));
    fclose(fp);
}

TEST_F(KeyRecTest, RecordingWritesEveryKeyAndPassesItOn)
{
    ScratchDir dir;
    static std::vector<int> seen;
    seen.clear();
    scr_set_key_filter([](int k) {
        seen.push_back(k);
        return k;
    });
    FILE *fp = fopen(dir.file("rec.txt").c_str(), "w+");
    rec_start_recording(fp);
    keys({'x', dos_key::f10});
    EXPECT_EQ(scr_getkey(), 'x');
    EXPECT_EQ(scr_getkey(), dos_key::f10);
    rec_stop_recording();
    EXPECT_EQ(seen, (std::vector<int>{'x', dos_key::f10}));
    std::string text = slurp(dir.file("rec.txt"));
    EXPECT_EQ(text.substr(0, 5), "120\t\t");
    EXPECT_NE(text.find("\n-68\t\t"), std::string::npos);
    EXPECT_NE(text.find("; F10\n"), std::string::npos);
}

TEST_F(KeyRecTest, PlaybackDeliversKeysThenRecordsOnTheFile)
{
    ScratchDir dir;
    std::string path = dir.write("p.txt", "13\t\t0\t\t\t; Enter\n0\t\t0\n-59\t\t0\n");
    rec_start_playback(fopen(path.c_str(), "r"), path);
    EXPECT_EQ(scr_getkey(), 13);
    EXPECT_EQ(scr_getkey(), dos_key::f1);
    // The file is at its end: playback gives way to recording onto it, and
    // the next key typed is appended.
    EXPECT_EQ(scr_poll_key(20), 0);
    EXPECT_EQ(rec_mode(), KeyRecMode::recording);
    keys({'z'});
    EXPECT_EQ(scr_getkey(), 'z');
    EXPECT_EQ(rec_mode(), KeyRecMode::recording);
    rec_stop_recording();
    std::string text = slurp(path);
    EXPECT_NE(text.find("\n122\t\t"), std::string::npos) << text;
}

// The next key within `polls` polls that wait for nothing, or 0.
int key_without_waiting(int polls)
{
    int key = 0;
    for (int i = 0; i < polls && !key; ++i)
        key = scr_poll_key(0);
    return key;
}

// The next key, waited for up to ten seconds, or 0.
int key_within_a_deadline()
{
    int key = 0;
    for (int i = 0; i < 200 && !key; ++i)
        key = scr_poll_key(50);
    return key;
}

TEST_F(KeyRecTest, TypedKeysSteerThePlayback)
{
    ScratchDir dir;
    // A key after two seconds: "+" ten times gives speed 0, and the key
    // without a wait (a poll takes in one or two typed keys).
    std::string path = dir.write("p.txt", "65\t\t200\n");
    rec_start_playback(fopen(path.c_str(), "r"), path);
    for (int i = 0; i < 10; ++i)
        keys({'+'});
    EXPECT_EQ(key_without_waiting(20), 65);
    EXPECT_EQ(rec_speed(), 0);
    rec_stop_playback();
    // Space pauses: no key comes while paused; a second Space goes on.
    path = dir.write("q.txt", "66\t\t0\n");
    rec_start_playback(fopen(path.c_str(), "r"), path);
    keys({' '});
    EXPECT_EQ(scr_poll_key(100), 0);
    EXPECT_TRUE(rec_paused());
    keys({' '});
    EXPECT_EQ(key_within_a_deadline(), 66);
    rec_stop_playback();
    // "-" slows it down: a recorded pause of a second, which no poll
    // without a wait reaches, waited at 150; the key comes after it.
    path = dir.write("r.txt", "67\t\t100\n");
    rec_start_playback(fopen(path.c_str(), "r"), path);
    for (int i = 0; i < 5; ++i)
        keys({'-'});
    EXPECT_EQ(key_without_waiting(10), 0);
    EXPECT_EQ(rec_speed(), 150);
    EXPECT_EQ(key_within_a_deadline(), 67);
    rec_stop_playback();
}

} // namespace
