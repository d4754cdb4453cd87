// prdump.cpp: the printer option, the screen dumps in HP PCL and Epson
// bit-image form, and the clear of a page's drawing area.
//
// A dump reads the shown page as the EGA's bit planes 0 to 2 gave it: a
// pixel prints when its value has any of the three low bits set. It goes
// to the printer LPT1 to LPT3 that the option names (see
// platform/printer.h for where that is on Linux) and ends with a beep.
#include "waveview/trazel.h"
#include "platform/gfx.h"
#include "platform/printer.h"

#include <cctype>

namespace {

constexpr char ESC = 27;

// The screen byte of column `col` (0..79) on line `y`: 8 pixels, the
// leftmost in the high bit.
uint8_t screen_byte(int page, int col, int y)
{
    uint8_t b = 0;
    for (int i = 0; i < 8; ++i) {
        if (gfx_pixel(page, col * 8 + i, y) & 7)
            b |= uint8_t(0x80 >> i);
    }
    return b;
}

uint8_t reverse_bits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & (1 << i))
            r |= uint8_t(0x80 >> i);
    }
    return r;
}

} // namespace

// The second or else the third argument, when it begins with "-p" (any
// case), gives the dump type letter and the printer number.
void read_printer_option(Viewer &v)
{
    v.port_base = 999;
    v.prn_drv = 0;
    for (size_t i = 2; i <= 3 && i < v.args.size(); ++i) {
        const std::string &a = v.args[i];
        if (a.size() < 2 || a[0] != '-' || (a[1] != 'p' && a[1] != 'P'))
            continue;
        if (a.size() > 2)
            v.prn_drv = a[2];
        if (a.size() > 3 && std::isdigit(static_cast<unsigned char>(a[3]))) {
            int port = 0;
            for (size_t k = 3; k < a.size() && std::isdigit(static_cast<unsigned char>(a[k])) && port < 1000;
                 ++k)
                port = port * 10 + (a[k] - '0');
            v.port_base = port;
        }
        return;
    }
}

// HP PCL: the screen turned a quarter turn, one raster row per pixel
// column from the right, 44 bytes of 8 screen lines each.
std::string hp_dump(int page)
{
    std::string out;
    out += std::string{ESC} + "E" + ESC + "9" + ESC + "&l0O" + ESC + "&a1000h720V" + ESC + "*t75R" + ESC +
           "*r1A";
    uint8_t column[GFX_HEIGHT];
    for (int col = GFX_WIDTH / 8 - 1; col >= 0; --col) {
        for (int y = 0; y < GFX_HEIGHT; ++y)
            column[y] = screen_byte(page, col, y);
        for (int bit = 0; bit < 8; ++bit) {
            out += std::string{ESC} + "*b44W";
            for (int byte = 0; byte < 44; ++byte) {
                uint8_t packed = 0;
                for (int k = 0; k < 8; ++k) {
                    int y = byte * 8 + k;
                    if (y < GFX_HEIGHT && (column[y] >> bit & 1))
                        packed |= uint8_t(0x80 >> k);
                }
                out += char(packed);
            }
        }
    }
    out += std::string{ESC} + "*rB" + ESC + "&a0C" + "\f";
    return out;
}

// Epson: per screen byte column from the right, one line of 348 columns
// of single-density bit image, each screen byte with its bits reversed.
std::string epson_dump(int page)
{
    std::string out;
    out += std::string{ESC} + "@" + ESC + "3" + char(24) + "\n\n\n";
    for (int col = GFX_WIDTH / 8 - 1; col >= 0; --col) {
        out += std::string("\r\n\t") + ESC + "K" + char(92) + char(1);
        for (int y = 0; y < 348; ++y)
            out += char(reverse_bits(screen_byte(page, col, y)));
    }
    out += std::string{ESC} + "@" + "\f";
    return out;
}

// F9: the dump the option asks for, on its printer; a beep at the end,
// and one more when it failed. A dump that does not reach its printer (a
// full disk, a print command that cannot be found or fails) is said at
// once, as the other write failures are, and the run ends with ERR_DUMP; a
// print command that hangs is stopped by a break, which ends the viewer.
void print_screen(Viewer &v)
{
    if (v.port_base < 1 || v.port_base > 3) {
        gfx_beep();
        return;
    }
    char type = char(std::toupper(static_cast<unsigned char>(v.prn_drv)));
    if (type != 'E' && type != 'H')
        return;
    int result = -1;
    if (!v.dump_running) {
        v.dump_running = true;
        std::string data = type == 'E' ? epson_dump(gfx_visible_page()) : hp_dump(gfx_visible_page());
        PrinterFault fault;
        result = printer_send("LPT" + std::to_string(v.port_base), data, &fault);
        v.dump_running = false;
        if (result != 0) {
            report_error(ERR_DUMP, fault.reason);
            v.dump_failed = true;
        }
    }
    gfx_beep();
    if (result != 0)
        gfx_beep();
}

// The drawing area of a page, screen lines 15 to 334.
void CLR_EGA(int page)
{
    gfx_clear_lines(page, 15, 334);
}
