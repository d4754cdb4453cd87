// gfx_state.h: the graphics kit's own state, shared by its drawing half
// (gfx.cpp) and its input half (gfx_input.cpp). Nothing outside the kit
// includes this file.
#pragma once
#include "platform/gfx.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

// One step of a headless key script.
struct GfxScriptItem {
    enum Kind { key, mouse, press, release, click, snap, snap_each } kind = key;
    int value = 0, dy = 0; // key code, or motion, or button bits
    std::string path;      // snap
};

struct GfxState {
    GfxMode mode = GfxMode::closed;
    uint8_t pages[GFX_PAGES][GFX_HEIGHT][GFX_WIDTH] = {};
    int active = 0, visible = 0;
    int colour = 15, fill = 15;
    GfxLine line = GfxLine::solid;
    GfxWrite write = GfxWrite::copy;
    int vp_left = 0, vp_top = 0, vp_right = GFX_WIDTH - 1, vp_bottom = GFX_HEIGHT - 1;
    bool vp_clip = true;
    uint8_t font[256][8] = {};
    unsigned long generation = 0; // counts changes of the visible picture

    // Input, both backends.
    std::deque<int> keys;
    int motion_x = 0, motion_y = 0;
    int buttons = 0;
    int pressed = 0; // buttons pressed since they were last read
    bool quit = false;
    FILE *log = nullptr;

    // Headless.
    std::vector<GfxScriptItem> script;
    size_t next = 0;
    int release_pending = 0;
    bool key_taken = false; // one key a turn of the loop, as typed
    std::string snap_prefix;
    int snap_count = 0;
};

GfxState &gfx_state();

// Input backends (gfx_input.cpp).
int gfx_input_open(const std::string &title, std::string &why);
void gfx_input_close();
// RGB of a pixel value (gfx.cpp).
void gfx_rgb(int value, uint8_t &r, uint8_t &g, uint8_t &b);
// Notes a line in the headless log, when there is one.
void gfx_log(const std::string &line);
