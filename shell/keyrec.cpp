// keyrec.cpp: keystroke recording and playback (see keyrec.h).
#include "shell/keyrec.h"

#include <algorithm>
#include <cctype>

#include "platform/ascii.h"
#include "platform/dos_keys.h"
#include "platform/screen.h"

namespace {

// The module's state, one per process.
struct KeyRec {
    KeyRecMode mode = KeyRecMode::idle;
    // The recording or playback file; the stop functions close it, so it is owned here.
    FILE *fp = nullptr;
    // The playback file's path, used to reopen it for appending when playback ends.
    std::string path;
    // The percentage of each recorded delay that is waited: 100 waits as recorded, lower plays
    // faster, 0 not at all.
    int speed = 100;
    bool paused = false;
    // Tick count when the last key was recorded or delivered; delays are measured from it.
    uint32_t stamp = 0;
    // The next key read but not yet delivered, 0 for none; rec_read never returns code 0, so 0
    // cannot be a key here.
    int pending = 0;
    long pending_delay = 0; // hundredths of a second, waited at the speed of the moment
    // Set as play_source hands out a key, so play_filter can tell the played key from a typed one.
    bool delivering = false;
    // The previous filter and source, put back when recording or playback stops, so the screen
    // layer's chain is kept.
    KeyFilter saved_filter = nullptr;
    KeySource saved_source = nullptr;
};

KeyRec g_rec;

int pass_on(int key)
{
    return g_rec.saved_filter ? g_rec.saved_filter(key) : key;
}

int record_filter(int key)
{
    uint32_t now = scr_ticks();
    if (g_rec.fp) {
        // Each key is written with the delay since the previous one and flushed at once, so the
        // file stays complete up to the last key.
        std::string line = rec_line(key, now - g_rec.stamp);
        std::fputs(line.c_str(), g_rec.fp);
        std::fflush(g_rec.fp);
    }
    // Updated even without a file, so delays always count from the previous key.
    g_rec.stamp = now;
    return pass_on(key);
}

// The ticks since the time stamp; a negative difference is a day's wrap.
uint32_t ticks_since(uint32_t stamp)
{
    // The tick counter restarts each day; adding a day's ticks keeps the difference right across
    // midnight.
    long diff = static_cast<long>(scr_ticks()) - static_cast<long>(stamp);
    if (diff < 0)
        diff += TICKS_PER_DAY;
    return static_cast<uint32_t>(diff);
}

void end_of_playback()
{
    std::string path = g_rec.path;
    rec_stop_playback();
    // Reopened for appending, so after playback further keystrokes extend the same file; with no
    // path, recording goes on without a file.
    FILE *fp = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
    rec_start_recording(fp);
}

// The playback table of keys typed on the keyboard while playing.
void steer(int key)
{
    // "+" shortens the waits by 10 percent of the recorded time, down to 0; "-" lengthens them
    // without limit.
    if (key == '+')
        g_rec.speed = std::max(0, g_rec.speed - 10);
    else if (key == '-')
        g_rec.speed += 10;
    else if (key == ' ')
        g_rec.paused = !g_rec.paused;
}

int play_source()
{
    if (g_rec.mode != KeyRecMode::playing)
        return 0;
    // The keyboard is read only between played keys, so "+", "-" and Space take effect before the
    // next key is fetched.
    if (!g_rec.pending) {
        if (int typed = scr_keyboard_key())
            steer(typed);
    }
    // While paused the pending key is kept and the source gives nothing.
    if (g_rec.paused)
        return 0;
    if (!g_rec.pending) {
        long delay = 0;
        int key = 0;
        if (!rec_read(g_rec.fp, key, delay)) {
            end_of_playback();
            return 0;
        }
        g_rec.pending = key;
        g_rec.pending_delay = delay;
    }
    // At speed 100, a delay of 100 hundredths waits 100 * 182 / 1000 = 18 ticks; at speed 50, 9
    // ticks.
    if (ticks_since(g_rec.stamp) < rec_wait(g_rec.speed, g_rec.pending_delay))
        return 0;
    int key = g_rec.pending;
    g_rec.pending = 0;
    g_rec.stamp = scr_ticks();
    g_rec.delivering = true;
    return key;
}

int play_filter(int key)
{
    // The played key is passed on with a beep; any other key reaching the filter steers playback
    // and is swallowed (0).
    if (g_rec.delivering) {
        g_rec.delivering = false;
        scr_beep();
        return pass_on(key);
    }
    steer(key);
    return 0;
}

// A signed decimal number at `c` (read on), or 0 when none.
long read_number(FILE *fp, int &c)
{
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::fgetc(fp);
    }
    long v = 0;
    while (c != EOF && std::isdigit(c)) {
        v = v * 10 + (c - '0');
        // Capped so a long run of digits cannot overflow; a sign without digits gives 0, and `c`
        // is left on the first non-digit.
        if (v > 100000000)
            v = 100000000;
        c = std::fgetc(fp);
    }
    return negative ? -v : v;
}

} // namespace

void rec_start_recording(FILE *fp)
{
    // Any current mode is stopped first, so filters are never installed twice.
    if (g_rec.mode == KeyRecMode::playing)
        rec_stop_playback();
    if (g_rec.mode == KeyRecMode::recording)
        rec_stop_recording();
    g_rec.fp = fp;
    // Positioned at the end so new lines are appended; with a null file only the filter runs and
    // nothing is written.
    if (fp)
        std::fseek(fp, 0, SEEK_END);
    // The first key's delay counts from the start of recording.
    g_rec.stamp = scr_ticks();
    g_rec.saved_filter = scr_set_key_filter(record_filter);
    g_rec.mode = KeyRecMode::recording;
}

void rec_stop_recording()
{
    if (g_rec.mode != KeyRecMode::recording)
        return;
    scr_set_key_filter(g_rec.saved_filter);
    if (g_rec.fp)
        std::fclose(g_rec.fp);
    g_rec.fp = nullptr;
    g_rec.mode = KeyRecMode::idle;
}

void rec_start_playback(FILE *fp, const std::string &path)
{
    if (g_rec.mode == KeyRecMode::recording)
        rec_stop_recording();
    g_rec.fp = fp;
    g_rec.path = path;
    // Each playback starts at full recorded speed and unpaused.
    g_rec.speed = 100;
    g_rec.paused = false;
    g_rec.pending = 0;
    g_rec.delivering = false;
    g_rec.stamp = scr_ticks();
    g_rec.saved_filter = scr_set_key_filter(play_filter);
    g_rec.saved_source = scr_set_key_source(play_source);
    g_rec.mode = KeyRecMode::playing;
}

void rec_stop_playback()
{
    if (g_rec.mode != KeyRecMode::playing)
        return;
    scr_set_key_filter(g_rec.saved_filter);
    scr_set_key_source(g_rec.saved_source);
    if (g_rec.fp)
        std::fclose(g_rec.fp);
    g_rec.fp = nullptr;
    g_rec.mode = KeyRecMode::idle;
}

KeyRecMode rec_mode()
{
    return g_rec.mode;
}

int rec_speed()
{
    return g_rec.speed;
}

bool rec_paused()
{
    return g_rec.paused;
}

long rec_delay(uint32_t ticks)
{
    // Ticks (18.2 per second) to hundredths of a second: 18 ticks give 18000 / 182 = 98.
    return static_cast<long>(static_cast<uint64_t>(ticks) * 1000 / 182);
}

uint32_t rec_wait(int speed, long delay)
{
    // The inverse of rec_delay scaled by the speed percentage; negative speeds and delays count as
    // 0.
    unsigned long scaled = static_cast<unsigned long>(std::max(0, speed)) *
                           static_cast<unsigned long>(std::max(0L, delay)) / 100;
    return static_cast<uint32_t>(scaled * 182 / 1000);
}

std::string rec_line(int key, uint32_t ticks)
{
    const char *name = dos_key_name(key);
    return std::to_string(key) + "\t\t" + std::to_string(rec_delay(ticks)) + "\t\t\t; " +
           (*name ? name : "???") + "\n";
}

bool rec_read(FILE *fp, int &key, long &delay)
{
    if (!fp)
        return false;
    for (;;) {
        int c = std::fgetc(fp);
        while (is_space_tab_cr_lf(c))
            c = std::fgetc(fp);
        if (c == EOF)
            return false;
        long code = read_number(fp, c);
        delay = 0;
        // A line whose code reads as 0, such as a comment line starting with ";", reads no delay
        // and is skipped with the rest of its line.
        if (code != 0) {
            while (is_space_tab(c))
                c = std::fgetc(fp);
            delay = read_number(fp, c);
        }
        while (c != EOF && c != '\n')
            c = std::fgetc(fp);
        // Codes outside -255..255 are skipped as well; reading goes on with the next line until
        // one is valid or the file ends.
        if (code != 0 && code >= -255 && code <= 255) {
            key = static_cast<int>(code);
            return true;
        }
        if (c == EOF)
            return false;
    }
}
