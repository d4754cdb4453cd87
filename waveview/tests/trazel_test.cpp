// Tests of the built trazel as a user sees it: headless runs with key
// scripts, the visible page as PNG against golden pictures, a session that
// rearranges, undoes and saves, the error exits, and the printer dumps
// decoded bit by bit.
#include "viewtest.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace viewtest;

namespace {

// A scratch directory holding the shifter example's history file.
struct ShifterDir : TempDir {
    std::string hst;
    ShifterDir() { hst = make_shifter(path); }
};

std::string fixture(const std::string &name)
{
    return std::string(TESTDATA_DIR) + "/" + name;
}

int count_lines(const std::string &text, const std::string &line)
{
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        n += l == line;
    return n;
}

// Cursor on CLK (display row 1), highlight on, CLK moved two rows down
// and copied.
const char *kReorder = "key Up Up Up Up Up Up Up Up Up Up Home PgDn PgDn Ins\n";

struct View {
    const char *name;
    const char *file; // "" for the shifter example
    const char *keys;
};

const View kViews[] = {
    {"first_zoom.png", "", "key \"-\" \"-\" \"-\" \"-\" \"-\" \"-\" \"*\" Right\n"},
    {"highest_zoom.png", "", "key \"+\" \"+\" \"+\" \"+\" Ctrl-Home Right \"*\" Right Right Up\n"},
    {"group_hex.png", "", "key \"+\" \"+\" Ctrl-Home Down\n"},
    {"reordered.png", "", kReorder},
    {"undone.png", "", "key Up Up Up Up Up Up Up Up Up Up Home PgDn PgDn Ins F10 F10\n"},
    {"help.png", "", "key F1\n"},
    {"states.png", "states.hst", "key \"+\" \"+\" \"+\" Ctrl-Home\n"},
};

TEST(TrazelPictures, ViewsMatchTheirGoldenPictures)
{
    ShifterDir d;
    for (const View &view : kViews) {
        std::string file = *view.file ? view.file : "shifter.hst";
        if (*view.file && !fs::exists(d.path + view.file))
            fs::copy_file(fixture(view.file), d.path + view.file);
        std::string script = std::string(view.keys) + "snap " + d.path + "a.png\n";
        RunResult r = run_trazel(d.path, {file}, script);
        ASSERT_EQ(r.status, 0) << view.name << r.err;
        expect_golden(d.path + "a.png", view.name);
        // The same run again gives the same picture, byte for byte.
        RunResult again = run_trazel(d.path, {file}, std::string(view.keys) + "snap " + d.path + "b.png\n");
        ASSERT_EQ(again.status, 0);
        EXPECT_EQ(read_all(d.path + "a.png"), read_all(d.path + "b.png")) << view.name;
    }
}

// A reader of the saved file written from the history file's rules alone,
// in the way of the JEDEC utilities: position lines give the names in
// column order, each row's values follow after the preload mark, blanks
// between them skipped.
struct SavedFile {
    std::vector<std::string> names;
    std::vector<int> widths;
    std::vector<std::vector<std::string>> rows;
};

std::string token(std::istringstream &in)
{
    in >> std::ws;
    if (in.peek() != '"') {
        std::string w;
        in >> w;
        return w;
    }
    in.get();
    std::string w;
    std::getline(in, w, '"');
    return w;
}

SavedFile read_saved(const std::string &text)
{
    SavedFile f;
    std::istringstream in(text);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line[0] == ';') {
            std::istringstream ls(line.substr(1));
            std::string word;
            ls >> word;
            if (word == "position" && header) {
                int k;
                ls >> k;
                f.names.push_back(token(ls));
                std::string type = token(ls);
                int width = 1;
                if (type == "M")
                    ls >> width;
                f.widths.push_back(width);
            }
            if (line.find("------") != std::string::npos)
                header = false;
            continue;
        }
        std::vector<std::string> row;
        size_t at = 1;
        for (int w : f.widths) {
            while (at < line.size() && line[at] == ' ')
                ++at;
            std::string v = line.substr(at, w);
            at += v.size();
            while (!v.empty() && v.back() == ' ')
                v.pop_back();
            row.push_back(v);
        }
        f.rows.push_back(row);
    }
    return f;
}

TEST(TrazelSession, SaveAndReloadShowTheSameWaveforms)
{
    ShifterDir d;
    std::string script = std::string(kReorder) + "snap " + d.path + "arranged.png\nkey Shift-F9\nsnap " +
                         d.path + "after.png\nkey Right Shift-F9 Esc Esc\n";
    RunResult r = run_trazel(d.path, {"shifter"}, script);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(d.path + "shift-00.HST"));
    ASSERT_TRUE(fs::exists(d.path + "shift-01.HST"));
    EXPECT_EQ(count_lines(read_all(d.path + "gfx.log"), "delay 3000"), 2);
    EXPECT_EQ(read_all(d.path + "shift-00.HST"), read_all(d.path + "shift-01.HST"));
    Picture arranged, after;
    ASSERT_TRUE(read_png(d.path + "arranged.png", arranged));
    ASSERT_TRUE(read_png(d.path + "after.png", after));
    EXPECT_EQ(differing(arranged, after), 0) << "the picture after the saved box";

    // The saved file shows the same waveforms in the new order; only the
    // file name at the bottom differs.
    RunResult back = run_trazel(d.path, {"shift-00.HST"},
                                "key Up Up Up Up Up Up Up Up Home\nsnap " + d.path + "reloaded.png\n");
    ASSERT_EQ(back.status, 0) << back.err;
    Picture reloaded;
    ASSERT_TRUE(read_png(d.path + "reloaded.png", reloaded));
    EXPECT_EQ(differing(arranged, reloaded, {{0, 334, 300, 343}}), 0);

    // Read independently: the names in display order, the values of the
    // simulator's rows.
    SavedFile f = read_saved(read_all(d.path + "shift-00.HST"));
    std::vector<std::string> want = {"SIN", "CLK", "CLK", "Q0", "Q1", "Q2", "Q3", "OUT"};
    EXPECT_EQ(f.names, want);
    ASSERT_EQ(f.rows.size(), 11u);
    EXPECT_EQ(f.rows[1], (std::vector<std::string>{"+", "-", "-", "-", "-", "-", "-", "0"}));
    EXPECT_EQ(f.rows[9], (std::vector<std::string>{"0", "1", "1", "L", "L", "L", "H", "8"}));
}

TEST(TrazelSession, NamesWithBlanksAreSavedReadably)
{
    TempDir d;
    fs::copy_file(fixture("states.hst"), d.path + "states.hst");
    RunResult r = run_trazel(d.path, {"states.hst"}, "key Shift-F9\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string saved = read_all(d.path + "state-00.HST");
    EXPECT_NE(saved.find("\"en b\""), std::string::npos) << saved;
    SavedFile f = read_saved(saved);
    EXPECT_EQ(f.names, (std::vector<std::string>{"A", "en b", "BUS", "G"}));
    ASSERT_EQ(f.rows.size(), 10u);
    EXPECT_EQ(f.rows[2], (std::vector<std::string>{"1", "Z", "3C", "H"}));
    // And the viewer reads it back to the same picture.
    RunResult a = run_trazel(d.path, {"states.hst"}, "snap " + d.path + "a.png\n");
    RunResult b = run_trazel(d.path, {"state-00.HST"}, "snap " + d.path + "b.png\n");
    ASSERT_EQ(a.status + b.status, 0);
    Picture pa, pb;
    ASSERT_TRUE(read_png(d.path + "a.png", pa) && read_png(d.path + "b.png", pb));
    EXPECT_EQ(differing(pa, pb, {{0, 334, 300, 343}}), 0);
}

TEST(TrazelSession, UndoRingAndRowLimits)
{
    ShifterDir d;
    // Three moves, then five undos: the fifth beeps, the order is the
    // file's again.
    std::string script = "key Up Up Up Up Up Up Up Up Up Up Home PgDn PgDn PgDn F10 F10 F10 F10\n"
                         "snap " +
                         d.path + "four.png\nkey F10\nsnap " + d.path + "five.png\n";
    RunResult r = run_trazel(d.path, {"shifter.hst"}, script);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_lines(read_all(d.path + "gfx.log"), "beep"), 1);
    RunResult plain =
        run_trazel(d.path, {"shifter.hst"}, "key Up Up Up Up Up Up Up Home\nsnap " + d.path + "plain.png\n");
    ASSERT_EQ(plain.status, 0);
    Picture four, five, start;
    ASSERT_TRUE(read_png(d.path + "four.png", four) && read_png(d.path + "five.png", five) &&
                read_png(d.path + "plain.png", start));
    EXPECT_EQ(differing(four, start, {{0, 0, 639, 17}}), 0);
    EXPECT_EQ(differing(five, start, {{0, 0, 639, 17}}), 0);

    // Deleting below the last row in use, and many times over the first
    // rows, never brings back a deleted row or loses one that is left.
    std::string dels = "key Down Down Down Down Down Down Down Down Home Del Del Del\nsnap " + d.path +
                       "d1.png\n" +
                       "key Ctrl-Home Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Up Home";
    for (int i = 0; i < 14; ++i)
        dels += " Del";
    dels += "\nsnap " + d.path + "d2.png\n";
    RunResult del = run_trazel(d.path, {"shifter.hst"}, dels);
    ASSERT_EQ(del.status, 0) << del.err;
    Picture d1, d2;
    ASSERT_TRUE(read_png(d.path + "d1.png", d1) && read_png(d.path + "d2.png", d2));
    expect_golden(d.path + "d1.png", "deleted_past_end.png");
    // With every row deleted the name column holds no name.
    int named = 0;
    for (int y = 15; y < 320; ++y)
        for (int x = 10; x < 70; ++x)
            named += d2.at(x, y) == 14;
    EXPECT_EQ(named, 0);
}

// A script that holds a button and then runs out, or holds it past keys
// that wait, ends the session like one that lets go: the viewer waits for
// the release, and a script that runs out lets every button go.
TEST(TrazelSession, AScriptThatHoldsAButtonStillEnds)
{
    ShifterDir d;
    const char *scripts[] = {
        "press left\nkey Esc Esc\n",
        "press left\n",
        "press middle\nkey \"+\"\nrelease middle\nkey Esc Esc\n",
    };
    for (const char *script : scripts) {
        SCOPED_TRACE(script);
        // run_trazel's deadline kills a viewer that waits for ever.
        RunResult r = run_trazel(d.path, {"shifter.hst"}, script);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

struct ErrorCase {
    const char *what;
    std::string contents; // the file "t.hst"; "-" for none
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string message;
};

TEST(TrazelErrors, EveryErrorExitWithItsMessage)
{
    TempDir d;
    std::string pos = "; position\t1\tA\tS\n";
    std::string many;
    for (int k = 1; k <= 129; ++k)
        many += "; position\t" + std::to_string(k) + "\tS" + std::to_string(k) + "\tS\n";
    std::string buses;
    for (int k = 1; k <= 7; ++k)
        buses += "; position\t" + std::to_string(k) + "\tB" + std::to_string(k) + "\tM\t8\n";
    std::string tail = "; \n; A\n; \n; --------\n  1\n";
    const ErrorCase cases[] = {
        {"no argument", "-", {}, "", 1, "Command Format ---> TRAZEL input_file [.HST]\n"},
        {"missing file", "-", {"nothere"}, "", 3, "Error --- File not Found\n"},
        {"a directory", "-", {"dir.hst"}, "", 4, "Error --- Reading Input File\n"},
        {"cut header", pos, {"t.hst"}, "", 5, "Error --- Unexpected EOF Reading Input File\n"},
        {"nine digits",
         "; position\t1\tB\tM\t9\n; \n; B\n; \n; -------\n  123456789\n",
         {"t.hst"},
         "",
         9,
         "Error --- Invalid nibble count for bus\n"},
        {"56 digit columns", buses + tail, {"t.hst"}, "", 15, "Error --- Out of Room for Busses\n"},
        {"129 positions", many + tail, {"t.hst"}, "", 16, "Error --- Out of Room for Signals\n"},
        {"out of sequence",
         pos + "; position\t3\tB\tS\n" + tail,
         {"t.hst"},
         "",
         17,
         "Error --- Signal Count out of Sync\n"},
        {"unknown key name",
         pos + tail,
         {"t.hst"},
         "key Escape\n",
         20,
         "Error --- Bad Key Script: " + d.path + "keys.txt:1: unknown key name Escape\n"},
    };
    fs::create_directory(d.path + "dir.hst");
    for (const ErrorCase &c : cases) {
        if (c.contents != "-")
            write_all(d.path + "t.hst", c.contents);
        RunResult r = run_trazel(d.path, c.args, c.keys);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.err, c.message) << c.what;
    }
}

TEST(TrazelErrors, NoDisplayAndNoFreeSaveName)
{
    ShifterDir d;
    // Only an X or Wayland window is a display: the video drivers SDL falls
    // back on without one show nothing, and the viewer must not wait there.
    // Where SDL starts (DISPLAY names a server that does not answer), the
    // D-Bus library it loads keeps what it allocates to the end of the
    // process, so the leak check is off.
    const std::vector<std::string> no_display[] = {
        {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="},
        {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11"},
        {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen"},
        {"DISPLAY=:97", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "ASAN_OPTIONS=detect_leaks=0"},
        {"DISPLAY=:97", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
        {"DISPLAY=:97", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11,offscreen", "ASAN_OPTIONS=detect_leaks=0"},
    };
    for (std::vector<std::string> env : no_display) {
        env.push_back("VARNEX_GFX_SCRIPT=");
        RunResult r = run_in(program_path("trazel"), {"shifter"}, d.path, env);
        EXPECT_EQ(r.status, 14) << env[0] << " " << env[2];
        EXPECT_NE(r.err.find("Error --- CGA Adapter not supported\n"), std::string::npos) << env[2] << r.err;
    }

    for (int n = 0; n < 1000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "shift-%02d.HST", n);
        write_all(d.path + name, "");
    }
    RunResult s = run_trazel(d.path, {"shifter"}, "key Shift-F9\n");
    EXPECT_EQ(s.status, 18);
    EXPECT_EQ(s.err, "18\n");
    for (const auto &e : fs::directory_iterator(d.path))
        EXPECT_EQ(e.path().filename().string().find(".trazel-save"), std::string::npos);
}

// Rebuilds a picture from an HP PCL dump: per screen byte column from the
// right, 8 raster rows (bit 0, the rightmost pixel, first) of 44 bytes,
// each bit a screen line from the top.
bool decode_hp(const std::string &dump, Picture &pic)
{
    const std::string start = "\x1b"
                              "E\x1b"
                              "9\x1b&l0O\x1b&a1000h720V\x1b*t75R\x1b*r1A";
    const std::string end = "\x1b*rB\x1b&a0C\f";
    if (dump.compare(0, start.size(), start) != 0 || dump.size() < start.size() + end.size() ||
        dump.compare(dump.size() - end.size(), end.size(), end) != 0)
        return false;
    pic.width = 640;
    pic.height = 350;
    pic.px.assign(640 * 350, 0);
    size_t at = start.size();
    for (int col = 79; col >= 0; --col) {
        for (int bit = 0; bit < 8; ++bit) {
            if (dump.compare(at, 6, "\x1b*b44W") != 0)
                return false;
            at += 6;
            for (int b = 0; b < 44; ++b) {
                uint8_t v = dump[at++];
                for (int k = 0; k < 8; ++k) {
                    int y = b * 8 + k;
                    if (y < 350 && (v & (0x80 >> k)))
                        pic.px[y * 640 + col * 8 + 7 - bit] = 1;
                }
            }
        }
    }
    return at + end.size() == dump.size();
}

// Rebuilds a picture from an Epson dump: per byte column from the right a
// line of 348 bit-image columns, each byte a screen byte reversed.
bool decode_epson(const std::string &dump, Picture &pic)
{
    const std::string start = "\x1b@\x1b"
                              "3\x18\n\n\n";
    if (dump.compare(0, start.size(), start) != 0)
        return false;
    pic.width = 640;
    pic.height = 350;
    pic.px.assign(640 * 350, 0);
    size_t at = start.size();
    for (int col = 79; col >= 0; --col) {
        if (dump.compare(at, 7, "\r\n\t\x1bK\x5c\x01") != 0)
            return false;
        at += 7;
        for (int y = 0; y < 348; ++y) {
            uint8_t v = dump[at++];
            for (int k = 0; k < 8; ++k) {
                if (v & (1 << k))
                    pic.px[y * 640 + col * 8 + k] = 1;
            }
        }
    }
    return dump.substr(at) == "\x1b@\f";
}

// What a dump prints of a screen: pixels with any of the low three bits.
Picture printed(const Picture &screen, int lines)
{
    Picture p = screen;
    for (size_t i = 0; i < p.px.size(); ++i)
        p.px[i] = (int(i / 640) < lines) && (screen.px[i] & 7) ? 1 : 0;
    return p;
}

TEST(TrazelPrint, DumpsRebuildTheScreen)
{
    ShifterDir d;
    std::string keys = "key \"+\" \"*\" Right Right\nsnap " + d.path + "screen.png\nkey F9\n";
    RunResult hp = run_trazel(d.path, {"shifter", "-ph1"}, keys, {"VARNEX_LPT1=" + d.path + "dump.pcl"});
    ASSERT_EQ(hp.status, 0) << hp.err;
    RunResult ep = run_trazel(d.path, {"shifter", "-x", "-pE2"}, keys,
                              {"VARNEX_LPT2=|sh -c \"cat > '" + d.path + "dump.eps'\""});
    ASSERT_EQ(ep.status, 0) << ep.err;
    Picture screen, from_hp, from_epson;
    ASSERT_TRUE(read_png(d.path + "screen.png", screen));
    ASSERT_TRUE(decode_hp(read_all(d.path + "dump.pcl"), from_hp));
    ASSERT_TRUE(decode_epson(read_all(d.path + "dump.eps"), from_epson));
    EXPECT_EQ(differing(from_hp, printed(screen, 350)), 0);
    EXPECT_EQ(differing(from_epson, printed(screen, 348)), 0);
    // One beep as each dump ends.
    EXPECT_EQ(count_lines(read_all(d.path + "gfx.log"), "beep"), 2);
}

// Without a printer F9 only beeps; a dump that fails beeps once more, says
// what failed and ends the run with error 19.
TEST(TrazelPrint, WithoutPrinterOrWithAFailingOneItBeeps)
{
    ShifterDir d;
    RunResult none = run_trazel(d.path, {"shifter"}, "key F9\n");
    ASSERT_EQ(none.status, 0);
    EXPECT_EQ(count_lines(read_all(d.path + "gfx.log"), "beep"), 1);
    fs::remove(d.path + "gfx.log");
    RunResult bad = run_trazel(d.path, {"shifter", "-pH3"}, "key F9\n", {"VARNEX_LPT3=|false"});
    EXPECT_EQ(bad.status, 19);
    EXPECT_EQ(bad.err, "Error --- Printer Dump Failed: false: the print command ended with status 1\n");
    EXPECT_EQ(count_lines(read_all(d.path + "gfx.log"), "beep"), 2);
}

// A printer that is the history file itself, by its name or another one
// (a hard link), gets no dump: the dump fails with its beep and its
// message, and the history stays as it was.
TEST(TrazelPrint, APrinterThatIsTheHistoryFileIsRefused)
{
    ShifterDir d;
    const std::string before = read_all(d.hst);
    fs::create_hard_link(d.hst, d.path + "link.prn");
    for (const std::string &printer : {d.hst, d.path + "link.prn"}) {
        fs::remove(d.path + "gfx.log");
        RunResult r = run_trazel(d.path, {"shifter", "-ph1"}, "key F9\n", {"VARNEX_LPT1=" + printer});
        EXPECT_EQ(r.status, 19) << r.err;
        EXPECT_EQ(r.err, "Error --- Printer Dump Failed: " + printer + ": File exists\n");
        EXPECT_EQ(read_all(d.hst), before) << printer;
        EXPECT_EQ(count_lines(read_all(d.path + "gfx.log"), "beep"), 2) << printer;
    }
}

// A dump that does not reach its printer says what failed as it fails: a
// printer file on a full disk (the output layer's full-disk hook, and as
// root a private device like /dev/full), a print command that does not
// exist. The viewer runs on (the picture after F9 is written) and the run
// ends with error 19.
TEST(TrazelPrint, AFailedDumpSaysWhatFailed)
{
    ShifterDir d;
    std::string full = d.path + "full.prn";
    // A private device where the test may make one and open it (root,
    // outside a container that forbids either).
    struct stat dev;
    int fd = geteuid() == 0 && stat("/dev/full", &dev) == 0 && mknod(full.c_str(), S_IFCHR | 0600, dev.st_rdev) == 0
                 ? open(full.c_str(), O_WRONLY)
                 : -1;
    bool device = fd >= 0;
    if (device)
        close(fd);
    struct Case {
        std::string printer;
        std::vector<std::string> env;
        std::string reason;
    } cases[] = {
        {d.path + "dump.pcl", {"VARNEX_TEST_DISK_BYTES=100"}, d.path + "dump.pcl: No space left on device"},
        {"|no-such-print-command", {}, "no-such-print-command: the print command cannot be found"},
        {full, {}, full + ": No space left on device"},
    };
    for (Case &c : cases) {
        if (c.printer == full && !device)
            continue;
        SCOPED_TRACE(c.printer);
        fs::remove(d.path + "after.png");
        c.env.push_back("VARNEX_LPT1=" + c.printer);
        RunResult r = run_trazel(d.path, {"shifter", "-ph1"}, "key F9\nsnap " + d.path + "after.png\n", c.env);
        EXPECT_EQ(r.status, 19);
        EXPECT_EQ(r.err, "Error --- Printer Dump Failed: " + c.reason + "\n");
        EXPECT_TRUE(fs::exists(d.path + "after.png"));
    }
    if (device) {
        struct stat st;
        ASSERT_EQ(lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == dev.st_rdev);
    }
}

// A print command that hangs, deaf to the breaks, does not hold the
// viewer: a break gives the dump up, the command is killed a moment later,
// and the viewer ends with the break's status, saying what failed.
TEST(TrazelPrint, ABreakStopsAHangingDump)
{
    ShifterDir d;
    write_all(d.path + "hang.sh", "trap '' INT TERM HUP\n: > '" + d.path + "started'\nsleep 30\n");
    write_all(d.path + "keys.txt", "key F9\n");
    RunOptions o{.dir = d.path,
                 .env = {{"VARNEX_GFX_SCRIPT", d.path + "keys.txt"}, {"VARNEX_LPT1", "|sh " + d.path + "hang.sh"}}};
    Background run = start_program(program_path("trazel"), {"shifter", "-pE1"}, o, d.path + "out.txt");
    ASSERT_TRUE(wait_for_file(d.path + "started"));
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait_at_most(20), 128 + SIGTERM);
    EXPECT_EQ(read_all(d.path + "out.txt"),
              "Error --- Printer Dump Failed: sh: the print command ended with status " +
                  std::to_string(128 + SIGKILL) + "\n");
}

TEST(TrazelBrowse, FilesOfTheSameNameAndTheHelpPages)
{
    TempDir d;
    fs::copy_file(fixture("states.hst"), d.path + "states.hst");
    std::string log;
    for (int i = 1; i <= 45; ++i)
        log += "line " + std::to_string(i) + "\tafter a tab\t|" + std::string(i % 9 * 9, '-') + "|\n";
    write_all(d.path + "states.err", log);
    write_all(d.path + "states.trf", "trace\n");
    write_all(d.path + "other.err", "not this one\n");
    // In name order: states.err, states.hst, states.trf; F10 after the
    // last leaves the browser.
    std::string keys = "key Tab PgDn\nsnap " + d.path + "err.png\nkey F10 F10\nsnap " + d.path +
                       "trf.png\nkey F9\nsnap " + d.path + "hst.png\nkey F10 F10\nsnap " + d.path +
                       "out.png\n" + "key F1 PgDn\nsnap " + d.path + "h2.png\nkey PgUp\nsnap " + d.path +
                       "h1.png\nkey PgUp\nsnap " + d.path + "h1b.png\nkey Esc\n";
    RunResult r = run_trazel(d.path, {"states"}, keys);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_golden(d.path + "err.png", "browse_err.png");
    Picture trf, hst, out, h1, h1b, h2;
    ASSERT_TRUE(read_png(d.path + "trf.png", trf) && read_png(d.path + "hst.png", hst) &&
                read_png(d.path + "out.png", out) && read_png(d.path + "h1.png", h1) &&
                read_png(d.path + "h1b.png", h1b) && read_png(d.path + "h2.png", h2));
    EXPECT_GT(differing(trf, hst), 0);
    EXPECT_GT(differing(h1, h2), 0);
    EXPECT_EQ(differing(h1, h1b), 0) << "PgUp on the first page shows it again";
    RunResult first = run_trazel(d.path, {"states"}, "key F1\nsnap " + d.path + "f1.png\n");
    RunResult plain = run_trazel(d.path, {"states"}, "snap " + d.path + "plain.png\n");
    ASSERT_EQ(first.status + plain.status, 0);
    Picture f1, start;
    ASSERT_TRUE(read_png(d.path + "f1.png", f1) && read_png(d.path + "plain.png", start));
    EXPECT_EQ(differing(f1, h1), 0);
    EXPECT_EQ(differing(out, start), 0) << "the waveforms again after the browser";
}

// The help file: TRAZEL.HLP as given, then the shipped lower-case name
// trazel.hlp, in the current directory before the shipped one; a name in
// another case is not taken.
TEST(TrazelBrowse, HelpFileByItsNameOrTheShippedLowerCaseName)
{
    TempDir d;
    fs::copy_file(fixture("states.hst"), d.path + "states.hst");
    const std::string own = "A HELP PAGE OF THIS DIRECTORY\n";
    auto help_picture = [&](const std::string &name, Picture &pic) {
        TempDir run;
        fs::copy_file(fixture("states.hst"), run.path + "states.hst");
        if (!name.empty())
            write_all(run.path + name, own);
        RunResult r = run_trazel(run.path, {"states"}, "key F1\nsnap " + run.path + "help.png\n");
        EXPECT_EQ(r.status, 0) << name << r.err;
        return read_png(run.path + "help.png", pic);
    };
    Picture shipped, upper, lower, other;
    ASSERT_TRUE(help_picture("", shipped) && help_picture("TRAZEL.HLP", upper) &&
                help_picture("trazel.hlp", lower) && help_picture("Trazel.Hlp", other));
    EXPECT_GT(differing(upper, shipped), 0);
    EXPECT_EQ(differing(upper, lower), 0);
    EXPECT_EQ(differing(other, shipped), 0);
}

} // namespace
