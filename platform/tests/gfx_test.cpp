// Tests of the graphics kit: drawing on the pages, the modes and styles,
// viewports, the console font, PNG, the headless key script, and the
// printer destinations.
#include "platform/dos_keys.h"
#include "platform/gfx.h"
#include "platform/printer.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Opens the kit headless on `script`.
struct Kit {
    // The scratch directory is the first member, so it exists before the constructor writes the
    // script into it. It is also removed only after the destructor's gfx_close.
    ScratchDir dir{"gfx"};
    explicit Kit(const std::string &script = "")
    {
        // Both variables are set before gfx_open so that the open sees the script and the log. An
        // empty script still gives a file to read.
        setenv("VARNEX_GFX_SCRIPT", dir.write("keys.txt", script).c_str(), 1);
        setenv("VARNEX_GFX_LOG", dir.file("log").c_str(), 1);
        std::string why;
        // A failed open is reported with its reason, but the test goes on.
        EXPECT_EQ(gfx_open("test", why), 0) << why;
    }
    ~Kit()
    {
        // The kit is closed before the variables go, so the next Kit or a bare gfx_open starts
        // without this script.
        gfx_close();
        unsetenv("VARNEX_GFX_SCRIPT");
        unsetenv("VARNEX_GFX_LOG");
    }
};

// Counts the non-zero pixels of `page` in the rectangle, corners included. For example, lit(0, 0,
// 10, 639, 10) counts one whole row of 640 pixels.
int lit(int page, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += gfx_pixel(page, x, y) != 0;
    return n;
}

TEST(GfxDraw, LinesStylesAndModes)
{
    Kit kit;
    // Colour 62 leaves pixel value 14 (see the palette test). The line from x 10 to 25 lights 16
    // pixels.
    gfx_set_colour(62);
    gfx_line(10, 10, 25, 10);
    EXPECT_EQ(gfx_pixel(0, 10, 10), 14);
    EXPECT_EQ(lit(0, 0, 10, 639, 10), 16);
    // Dotted: two pixels on, two off.
    gfx_set_line_style(GfxLine::dotted);
    gfx_line(10, 20, 25, 20);
    // Of the 16 pixels, two on and two off leaves 8. Pixels 10 and 11 are on, 12 and 13 off.
    EXPECT_EQ(lit(0, 0, 20, 639, 20), 8);
    EXPECT_NE(gfx_pixel(0, 11, 20), 0);
    EXPECT_EQ(gfx_pixel(0, 12, 20), 0);
    // Exclusive-or twice leaves the page as it was, rectangles included.
    gfx_set_line_style(GfxLine::solid);
    gfx_set_write_mode(GfxWrite::exclusive_or);
    gfx_set_colour(4);
    gfx_line(10, 10, 25, 10);
    // The second line over the first restores 14, since (14 ^ 4) ^ 4 == 14.
    EXPECT_EQ(gfx_pixel(0, 10, 10), 14 ^ 4);
    gfx_line(10, 10, 25, 10);
    EXPECT_EQ(gfx_pixel(0, 10, 10), 14);
    gfx_rectangle(100, 100, 120, 110);
    // The outline of 100..120 by 100..110 has two rows of 21 pixels and two sides of 9 pixels
    // between them, 60 in all. The second pass clears every one.
    EXPECT_EQ(lit(0, 100, 100, 120, 110), 2 * 21 + 2 * 9);
    gfx_rectangle(100, 100, 120, 110);
    EXPECT_EQ(lit(0, 100, 100, 120, 110), 0);
}

TEST(GfxDraw, ColourValuesOfThePalette)
{
    Kit kit;
    // Each pair is a colour value and the pixel value a one-pixel line leaves with it.
    const int values[][2] = {{0, 0},   {3, 3},   {20, 6},  {56, 8}, {57, 9},
                             {62, 14}, {63, 15}, {15, 15}, {35, 3}};
    for (const auto &v : values) {
        gfx_set_colour(v[0]);
        gfx_line(0, 0, 0, 0);
        EXPECT_EQ(gfx_pixel(0, 0, 0), v[1]) << v[0];
    }
}

TEST(GfxDraw, ViewportsPagesAndClearing)
{
    Kit kit;
    gfx_set_viewport(100, 50, 199, 99, true);
    gfx_set_colour(15);
    // The viewport clips, and its y 0 is page row 50. The line from -50 to 300 keeps only x
    // 100..199, which is 100 pixels.
    gfx_line(-50, 0, 300, 0);
    EXPECT_EQ(lit(0, 0, 50, 639, 50), 100);
    gfx_set_fill_colour(2);
    gfx_bar(0, 10, 500, 12);
    // Bar rows 10..12 land on page rows 60..62, each cut to 100 pixels: 3 * 100 = 300.
    EXPECT_EQ(lit(0, 0, 60, 639, 62), 300);
    gfx_clear_viewport();
    // Clearing this viewport left no pixel on the whole page.
    EXPECT_EQ(lit(0, 0, 0, 639, 349), 0);
    gfx_set_viewport(0, 0, 639, 349, true);
    gfx_set_active_page(1);
    gfx_line(0, 5, 639, 5);
    EXPECT_EQ(lit(0, 0, 5, 639, 5), 0);
    // Drawing goes to the active page only, so page 0 stays blank.
    EXPECT_EQ(lit(1, 0, 5, 639, 5), 640);
    gfx_set_visible_page(1);
    EXPECT_EQ(gfx_visible_page(), 1);
    gfx_clear_lines(1, 0, 10);
    EXPECT_EQ(lit(1, 0, 0, 639, 349), 0);
}

TEST(GfxDraw, TextFromTheConsoleFont)
{
    Kit kit;
    // Six characters at 48 pixels is a cell 8 pixels wide.
    EXPECT_EQ(gfx_text_width("Vector"), 48);
    gfx_set_colour(15);
    gfx_set_write_mode(GfxWrite::exclusive_or);
    gfx_text(8, 8, "A");
    gfx_text(8, 8, "A");
    // Text draws its set pixels and never exclusive-or.
    int a = lit(0, 8, 8, 15, 15);
    EXPECT_GT(a, 10);
    EXPECT_LT(a, 40);
    EXPECT_EQ(lit(0, 16, 0, 639, 349), 0);
    gfx_text(20, 8, " ");
    EXPECT_EQ(lit(0, 20, 8, 27, 15), 0);
    gfx_text(40, 8, "I");
    EXPECT_LT(lit(0, 40, 8, 47, 15), a);
}

TEST(GfxDraw, PngHoldsThePixelValues)
{
    Kit kit;
    for (int c = 0; c < 16; ++c) {
        // The fill values are picked so that bar c leaves pixel value c: 20 for 6, and 48 + c for
        // 8 to 15.
        gfx_set_fill_colour(c == 6 ? 20 : c < 8 ? c : 48 + c);
        gfx_bar(c * 40, 0, c * 40 + 39, 349);
    }
    std::string path = kit.dir.file("p.png");
    ASSERT_EQ(gfx_write_png(0, path), 0);
    FILE *fp = fopen(path.c_str(), "rb");
    ASSERT_TRUE(fp);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, fp);
    png_read_info(png, info);
    // png_set_packing gives one byte for each pixel, so each byte of the row is compared as a
    // pixel value.
    png_set_packing(png);
    EXPECT_EQ(png_get_image_width(png, info), 640u);
    EXPECT_EQ(png_get_image_height(png, info), 350u);
    std::vector<uint8_t> row(640);
    for (int y = 0; y < 350; ++y) {
        png_read_row(png, row.data(), nullptr);
        if (y == 200) {
            for (int c = 0; c < 16; ++c)
                EXPECT_EQ(row[c * 40 + 5], c);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(fp);
}

TEST(GfxScript, KeysMouseAndSnapshots)
{
    // The quoted "+a" gives one key for each character, '+' then 'a'. The key names follow the
    // names in dos_key_name.
    Kit kit("key Right \"+a\" Shift-F9 Ctrl-Home\nclick left\nmouse 5 -3\nsnap " + std::string("/dev/null") +
            "\nkey Esc\n");
    gfx_poll();
    std::vector<int> keys;
    while (gfx_key_ready()) {
        keys.push_back(gfx_get_key());
        // The loop ends at the first poll that brings no key, which is the click line.
        gfx_poll();
    }
    EXPECT_EQ(keys, (std::vector<int>{dos_key::right, '+', 'a', dos_key::shift_f9, dos_key::ctrl_home}));
    EXPECT_EQ(gfx_mouse_buttons(), GFX_LEFT);
    // The button is down for one poll only. The next poll releases it and reads the mouse line.
    gfx_poll();
    EXPECT_EQ(gfx_mouse_buttons(), 0);
    int dx, dy;
    gfx_mouse_motion(dx, dy);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, -3);
    EXPECT_FALSE(gfx_quit_requested());
    EXPECT_EQ(gfx_get_key(), dos_key::esc);
    // When the script is spent, gfx_get_key gives 0 and a quit is requested.
    EXPECT_EQ(gfx_get_key(), 0);
    EXPECT_TRUE(gfx_quit_requested());
    gfx_beep();
    // The snap is logged with its path, and the beep is logged in its turn.
    EXPECT_EQ(slurp(kit.dir.file("log")), "snap /dev/null\nbeep\n");
}

TEST(GfxScript, BadScriptsAreRefused)
{
    const struct {
        const char *script, *fault;
    } bad[] = {
        {"key Nokey\n", ":3: unknown key name Nokey"},
        {"key F1 Escape\n", ":3: unknown key name Escape"},
        {"mouse 1\n", ":3: not a key-script command"},
        {"press thumb\n", ":3: not a key-script command"},
        {"jump\n", ":3: not a key-script command"},
        {"key\n", ":3: no key after key"},
        {"key \"\"\n", ":3: no character between the quotes"},
    };
    for (const auto &c : bad) {
        ScratchDir dir("gfx");
        setenv("VARNEX_GFX_SCRIPT", dir.write("k", std::string("# fine\n\n") + c.script).c_str(), 1);
        std::string why;
        EXPECT_EQ(gfx_open("t", why), GFX_BAD_SCRIPT) << c.script;
        EXPECT_NE(why.find(c.fault), std::string::npos) << why;
        gfx_close();
    }
    unsetenv("VARNEX_GFX_SCRIPT");
}

TEST(Printer, DestinationsFilesAndCommands)
{
    ScratchDir dir("prn");
    setenv("VARNEX_LPT2", dir.file("out.prn").c_str(), 1);
    unsetenv("VARNEX_LPT1");
    // "lpt2:" finds VARNEX_LPT2 without regard to case or the colon. LPT1 with its variable unset
    // falls back to the command "|lp".
    EXPECT_EQ(printer_destination("lpt2:"), dir.file("out.prn"));
    EXPECT_EQ(printer_destination("LPT1"), "|lp");
    EXPECT_EQ(printer_destination("some/file"), "some/file");
    // Double quotes keep "office 2" as one word, and the run of two blanks makes no empty word.
    EXPECT_EQ(printer_command("|lp -d \"office 2\"  -o raw"),
              (std::vector<std::string>{"lp", "-d", "office 2", "-o", "raw"}));
    EXPECT_TRUE(printer_command("file").empty());

    ASSERT_EQ(printer_send("LPT2", "first"), 0);
    // The escape is split from "E" because \x would take the hex digit E into the same escape.
    ASSERT_EQ(printer_send("LPT2", "\x1b"
                                   "E dump"),
              0);
    // Only the second printout is in the file, so each send starts the file anew.
    EXPECT_EQ(slurp(dir.file("out.prn")), "\x1b"
                                          "E dump");
    EXPECT_EQ(printer_send(dir.file("no/such/dir/x"), "x"), -1);

    // A command gets the printout on its standard input; its words are
    // never read by a shell.
    std::string got = dir.file("got");
    // Here the program run is sh itself, given its script as one quoted word.
    EXPECT_EQ(printer_send("|sh -c \"cat > '" + got + "'\"", "bytes\n"), 0);
    EXPECT_EQ(slurp(got), "bytes\n");
    EXPECT_EQ(printer_send("|false", "x"), -1);
    EXPECT_EQ(printer_send("|no-such-program-here", "x"), -1);
    std::string pwned = dir.file("pwned");
    // The semicolon stays in echo's argument, so echo runs and succeeds and touch never runs.
    EXPECT_EQ(printer_send("|echo x;touch " + pwned, "x"), 0);
    EXPECT_FALSE(std::filesystem::exists(pwned));
    unsetenv("VARNEX_LPT2");
}

// A printout that does not arrive says which step failed and why.
TEST(Printer, FailuresSayWhy)
{
    ScratchDir dir("prnfail");
    struct Case {
        std::string setting;
        PrinterStep step;
        std::string reason;
    } cases[] = {
        {dir.file("no/such/dir/x"), PrinterStep::open,
         dir.file("no/such/dir/x") + ": No such file or directory"},
        {"/dev/full", PrinterStep::write, "/dev/full: No space left on device"},
        {"|false", PrinterStep::command, "false: the print command ended with status 1"},
        {"|no-such-program-here", PrinterStep::open,
         "no-such-program-here: the print command cannot be found"},
        {"", PrinterStep::open, "PRINTER: no printer is set"},
        {"| ", PrinterStep::open, "| : no print command is given"},
    };
    for (const Case &c : cases) {
        PrinterFault fault;
        // Each failing setting gives -1 and names the step and the reason. A plain empty setting
        // is reported under the name PRINTER.
        EXPECT_EQ(printer_send(c.setting, "x", &fault), -1) << c.setting;
        EXPECT_EQ(fault.step, c.step) << c.setting;
        EXPECT_EQ(fault.reason, c.reason) << c.setting;
    }
    PrinterFault fault;
    EXPECT_EQ(printer_send(dir.file("ok.prn"), "x", &fault), 0);
    // A successful send sets the step back to none.
    EXPECT_EQ(fault.step, PrinterStep::none);
}

} // namespace
