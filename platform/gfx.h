// gfx.h: the graphics kit of the waveform viewer.
//
// Two pages of 640 by 350 pixels in 16 colours live in memory; the calls
// draw on the active page in the manner of the graphics library the viewer
// was written for: a colour, a line style (solid or dotted) and a write mode
// (copy or exclusive-or) for lines and rectangles, a fill colour for bars,
// 8 by 8 text, a viewport that moves the origin and clips, and a visible
// page that need not be the active one.
//
// The visible page is shown in a window through SDL2 when a display is
// there, or, headless, the kit reads keys and mouse actions from a script
// and writes the visible page as PNG when the script says so. The font is
// a PSF console font of the system (console-setup's 8 by 8 fonts).
//
// Colour numbers are the values the viewer passes: the 16 values of the EGA
// default palette (0 to 5, 20, 7, 56 to 63) select their own pixel value,
// any other value its low four bits.
#pragma once
#include <cstdint>
#include <string>

inline constexpr int GFX_WIDTH = 640;
inline constexpr int GFX_HEIGHT = 350;
inline constexpr int GFX_PAGES = 2;

enum class GfxLine { solid, dotted };
enum class GfxWrite { copy, exclusive_or };

enum GfxButton : int { GFX_LEFT = 1, GFX_RIGHT = 2, GFX_MIDDLE = 4 };

// How the kit was opened.
enum class GfxMode { closed, window, headless };

// Opens the kit: headless when the environment names a key script
// (VARNEX_GFX_SCRIPT), else a window on the display. Returns 0; -1 when no
// graphics can be shown (no display, no font), with the reason in `why`;
// GFX_BAD_SCRIPT when the key script cannot be read or holds a line that
// is no command, `why` naming the file, the line and what is wrong there.
inline constexpr int GFX_BAD_SCRIPT = -2;
int gfx_open(const std::string &title, std::string &why);
// Closes the window or finishes the script; the pages stay readable.
void gfx_close();

// Drawing state and primitives; coordinates are relative to the viewport.
void gfx_set_colour(int value);
void gfx_set_fill_colour(int value);
void gfx_set_line_style(GfxLine style);
void gfx_set_write_mode(GfxWrite mode);
void gfx_line(int x1, int y1, int x2, int y2);
void gfx_rectangle(int left, int top, int right, int bottom);
void gfx_bar(int left, int top, int right, int bottom);
void gfx_text(int x, int y, const std::string &text);
int gfx_text_width(const std::string &text);
// Clip region in page coordinates; the origin moves to its top-left corner.
void gfx_set_viewport(int left, int top, int right, int bottom, bool clip);
void gfx_clear_viewport();
// Sets lines first..last of `page` to colour 0, whatever the viewport.
void gfx_clear_lines(int page, int first, int last);
void gfx_set_active_page(int page);
void gfx_set_visible_page(int page);
int gfx_visible_page();

// Pixel value (0..15) of a page, for dumps and tests.
int gfx_pixel(int page, int x, int y);
// Writes a page as a 16-colour PNG. Returns 0 or -1.
int gfx_write_png(int page, const std::string &path);

// Input. Keys are DOS key codes (platform/dos_keys.h). gfx_poll shows the
// visible page and takes in pending events; the viewer calls it once per
// loop. gfx_key_ready tells whether a key waits; gfx_get_key waits for one
// (0 when the user closed the window or the script ended).
void gfx_poll();
bool gfx_key_ready();
int gfx_get_key();
// True once the window was closed, the script has ended or a break came.
bool gfx_quit_requested();
// Called from a signal handler: ends every wait of the kit.
void gfx_interrupt();
// Mouse: motion since the last call in mickeys, and the buttons held (a
// button pressed and let go since the last call counts as held once).
void gfx_mouse_motion(int &dx, int &dy);
int gfx_mouse_buttons();

// Waits `ms` milliseconds (the window stays drawn; headless: no wait).
void gfx_delay(int ms);
// Sounds the bell: the terminal's, or a line in the headless log.
void gfx_beep();
