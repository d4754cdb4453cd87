// gfx.cpp: the drawing half of the graphics kit (see gfx.h): the pages,
// lines, rectangles, bars and text, viewports, the console font and PNG.
#include "platform/gfx_state.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// RGB of the 16 pixel values, as the EGA showed them by default.
constexpr uint8_t kRgb[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// The EGA default palette: the colour value each pixel value stood for.
constexpr int kEgaPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// The dotted line's pattern, one bit a pixel from the high bit on.
constexpr unsigned kDotted = 0xCCCC;

// Console fonts of console-setup with 8 by 8 glyphs, the first found wins.
constexpr const char *kFonts[] = {
    "/usr/share/consolefonts/Uni2-VGA8.psf.gz", "/usr/share/consolefonts/Lat15-VGA8.psf.gz",
    "/usr/share/consolefonts/Uni1-VGA8.psf.gz", "/usr/share/consolefonts/Lat2-VGA8.psf.gz"};

GfxState g_gfx;

int pixel_value(int colour)
{
    for (int i = 0; i < 16; ++i) {
        if (kEgaPalette[i] == colour)
            return i;
    }
    return colour & 15;
}

// Sets one pixel given in page coordinates, inside the clip region.
void plot(int x, int y, int value, GfxWrite mode)
{
    GfxState &s = g_gfx;
    if (x < 0 || y < 0 || x >= GFX_WIDTH || y >= GFX_HEIGHT)
        return;
    if (s.vp_clip && (x < s.vp_left || x > s.vp_right || y < s.vp_top || y > s.vp_bottom))
        return;
    uint8_t &p = s.pages[s.active][y][x];
    p = mode == GfxWrite::exclusive_or ? (p ^ value) : value;
    if (s.active == s.visible)
        ++s.generation;
}

// A line in page coordinates with the current colour, style and mode.
void page_line(int x1, int y1, int x2, int y2)
{
    GfxState &s = g_gfx;
    int value = pixel_value(s.colour);
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (unsigned i = 0;; ++i) {
        if (s.line == GfxLine::solid || (kDotted >> (15 - i % 16) & 1))
            plot(x1, y1, value, s.write);
        if (x1 == x2 && y1 == y2)
            break;
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

// Fills a rectangle in page coordinates, copying `value`.
void page_fill(int left, int top, int right, int bottom, int value)
{
    for (int y = std::min(top, bottom); y <= std::max(top, bottom); ++y) {
        for (int x = std::min(left, right); x <= std::max(left, right); ++x)
            plot(x, y, value, GfxWrite::copy);
    }
}

// Reads a whole gzip (or plain) file.
bool read_gz(const char *path, std::string &out)
{
    gzFile f = gzopen(path, "rb");
    if (!f)
        return false;
    char buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        out.append(buf, n);
    gzclose(f);
    return n == 0;
}

// Fills `map` (code point 0..255 to glyph index) from a PSF1 Unicode table.
void psf1_map(const std::string &f, size_t at, int glyphs, int map[256])
{
    for (int g = 0; g < glyphs && at + 1 < f.size(); ++g) {
        bool sequence = false;
        while (at + 1 < f.size()) {
            unsigned u = uint8_t(f[at]) | uint8_t(f[at + 1]) << 8;
            at += 2;
            if (u == 0xFFFF)
                break;
            if (u == 0xFFFE)
                sequence = true;
            else if (!sequence && u < 256 && map[u] < 0)
                map[u] = g;
        }
    }
}

// Decodes one UTF-8 character at `at`; returns its code point or -1.
long utf8_at(const std::string &f, size_t &at)
{
    unsigned c = uint8_t(f[at++]);
    int more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    long u = more == 0 ? c : c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
        if (at >= f.size())
            return -1;
        u = u << 6 | (uint8_t(f[at++]) & 0x3F);
    }
    return u;
}

// Fills `map` from a PSF2 Unicode table (UTF-8, 0xFF ends a glyph's list).
void psf2_map(const std::string &f, size_t at, int glyphs, int map[256])
{
    for (int g = 0; g < glyphs && at < f.size(); ++g) {
        bool sequence = false;
        while (at < f.size()) {
            uint8_t c = f[at];
            if (c == 0xFF) {
                ++at;
                break;
            }
            if (c == 0xFE) {
                ++at;
                sequence = true;
                continue;
            }
            long u = utf8_at(f, at);
            if (!sequence && u >= 0 && u < 256 && map[u] < 0)
                map[u] = g;
        }
    }
}

uint32_t le32(const std::string &f, size_t at)
{
    return uint8_t(f[at]) | uint8_t(f[at + 1]) << 8 | uint8_t(f[at + 2]) << 16 |
           uint32_t(uint8_t(f[at + 3])) << 24;
}

// Loads an 8 by 8 PSF font into the glyph table, by Latin-1 code point.
bool load_font(const char *path)
{
    std::string f;
    if (!read_gz(path, f) || f.size() < 4)
        return false;
    int glyphs = 0, height = 0, width = 8;
    size_t header = 0;
    bool table = false, psf2 = false;
    if (uint8_t(f[0]) == 0x36 && uint8_t(f[1]) == 0x04) {
        glyphs = f[2] & 1 ? 512 : 256;
        table = f[2] & 6;
        height = uint8_t(f[3]);
        header = 4;
    } else if (f.size() >= 32 && le32(f, 0) == 0x864AB572) {
        psf2 = true;
        header = le32(f, 8);
        table = le32(f, 12) & 1;
        glyphs = le32(f, 16);
        height = le32(f, 24);
        width = le32(f, 28);
    } else {
        return false;
    }
    if (height != 8 || width != 8 || header + size_t(glyphs) * 8 > f.size())
        return false;
    int map[256];
    std::fill(std::begin(map), std::end(map), -1);
    size_t table_at = header + size_t(glyphs) * 8;
    if (table && psf2)
        psf2_map(f, table_at, glyphs, map);
    else if (table)
        psf1_map(f, table_at, glyphs, map);
    for (int c = 0; c < 256; ++c) {
        if (!table && c < glyphs)
            map[c] = c;
    }
    int fallback = map[int('?')] >= 0 ? map[int('?')] : 0;
    for (int c = 0; c < 256; ++c) {
        int g = c < 32 || c == 127 ? -1 : map[c] >= 0 ? map[c] : fallback;
        for (int row = 0; row < 8; ++row)
            g_gfx.font[c][row] = g < 0 ? 0 : uint8_t(f[header + size_t(g) * 8 + row]);
    }
    return true;
}

} // namespace

GfxState &gfx_state()
{
    return g_gfx;
}

// Loads the font, then opens the backend the environment asks for.
int gfx_open(const std::string &title, std::string &why)
{
    GfxState &s = g_gfx;
    bool font = false;
    for (const char *path : kFonts) {
        if (load_font(path)) {
            font = true;
            break;
        }
    }
    if (!font) {
        why = "no 8 by 8 console font (package console-setup-linux)";
        return -1;
    }
    std::memset(s.pages, 0, sizeof s.pages);
    s.active = s.visible = 0;
    s.colour = s.fill = 15;
    s.line = GfxLine::solid;
    s.write = GfxWrite::copy;
    gfx_set_viewport(0, 0, GFX_WIDTH - 1, GFX_HEIGHT - 1, true);
    return gfx_input_open(title, why);
}

void gfx_close()
{
    gfx_input_close();
    g_gfx.mode = GfxMode::closed;
}

void gfx_set_colour(int value)
{
    g_gfx.colour = value;
}

void gfx_set_fill_colour(int value)
{
    g_gfx.fill = value;
}

void gfx_set_line_style(GfxLine style)
{
    g_gfx.line = style;
}

void gfx_set_write_mode(GfxWrite mode)
{
    g_gfx.write = mode;
}

void gfx_line(int x1, int y1, int x2, int y2)
{
    GfxState &s = g_gfx;
    page_line(x1 + s.vp_left, y1 + s.vp_top, x2 + s.vp_left, y2 + s.vp_top);
}

// Four sides; a corner is drawn once, so an exclusive-or rectangle drawn
// twice leaves nothing behind.
void gfx_rectangle(int left, int top, int right, int bottom)
{
    gfx_line(left, top, right, top);
    gfx_line(left, bottom, right, bottom);
    if (std::abs(bottom - top) > 1) {
        int step = bottom > top ? 1 : -1;
        gfx_line(left, top + step, left, bottom - step);
        gfx_line(right, top + step, right, bottom - step);
    }
}

void gfx_bar(int left, int top, int right, int bottom)
{
    GfxState &s = g_gfx;
    page_fill(left + s.vp_left, top + s.vp_top, right + s.vp_left, bottom + s.vp_top, pixel_value(s.fill));
}

// Text draws only the glyphs' set pixels, in copy mode, whatever the
// write mode; the character cell's top-left corner is at (x, y).
void gfx_text(int x, int y, const std::string &text)
{
    GfxState &s = g_gfx;
    int value = pixel_value(s.colour);
    int px = x + s.vp_left, py = y + s.vp_top;
    for (unsigned char c : text) {
        for (int row = 0; row < 8; ++row) {
            uint8_t bits = s.font[c][row];
            for (int col = 0; col < 8; ++col) {
                if (bits & (0x80 >> col))
                    plot(px + col, py + row, value, GfxWrite::copy);
            }
        }
        px += 8;
    }
}

int gfx_text_width(const std::string &text)
{
    return 8 * int(text.size());
}

void gfx_set_viewport(int left, int top, int right, int bottom, bool clip)
{
    GfxState &s = g_gfx;
    s.vp_left = std::clamp(left, 0, GFX_WIDTH - 1);
    s.vp_top = std::clamp(top, 0, GFX_HEIGHT - 1);
    s.vp_right = std::clamp(right, s.vp_left, GFX_WIDTH - 1);
    s.vp_bottom = std::clamp(bottom, s.vp_top, GFX_HEIGHT - 1);
    s.vp_clip = clip;
}

void gfx_clear_viewport()
{
    GfxState &s = g_gfx;
    page_fill(s.vp_left, s.vp_top, s.vp_right, s.vp_bottom, 0);
}

void gfx_clear_lines(int page, int first, int last)
{
    GfxState &s = g_gfx;
    if (page < 0 || page >= GFX_PAGES)
        return;
    first = std::max(first, 0);
    last = std::min(last, GFX_HEIGHT - 1);
    for (int y = first; y <= last; ++y)
        std::memset(s.pages[page][y], 0, GFX_WIDTH);
    if (page == s.visible)
        ++s.generation;
}

void gfx_set_active_page(int page)
{
    if (page >= 0 && page < GFX_PAGES)
        g_gfx.active = page;
}

void gfx_set_visible_page(int page)
{
    if (page >= 0 && page < GFX_PAGES && page != g_gfx.visible) {
        g_gfx.visible = page;
        ++g_gfx.generation;
    }
}

int gfx_visible_page()
{
    return g_gfx.visible;
}

int gfx_pixel(int page, int x, int y)
{
    if (page < 0 || page >= GFX_PAGES || x < 0 || y < 0 || x >= GFX_WIDTH || y >= GFX_HEIGHT)
        return 0;
    return g_gfx.pages[page][y][x];
}

// A palette PNG of four bits a pixel with the 16 colours.
int gfx_write_png(int page, const std::string &path)
{
    if (page < 0 || page >= GFX_PAGES)
        return -1;
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
        std::remove(path.c_str());
        return -1;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, GFX_WIDTH, GFX_HEIGHT, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = {kRgb[i][0], kRgb[i][1], kRgb[i][2]};
    png_set_PLTE(png, info, palette, 16);
    png_write_info(png, info);
    uint8_t row[GFX_WIDTH / 2];
    for (int y = 0; y < GFX_HEIGHT; ++y) {
        for (int x = 0; x < GFX_WIDTH; x += 2)
            row[x / 2] = uint8_t(g_gfx.pages[page][y][x] << 4 | g_gfx.pages[page][y][x + 1]);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(fp) == 0 ? 0 : -1;
}

// RGB of a pixel value, for the window.
void gfx_rgb(int value, uint8_t &r, uint8_t &g, uint8_t &b)
{
    r = kRgb[value & 15][0];
    g = kRgb[value & 15][1];
    b = kRgb[value & 15][2];
}
