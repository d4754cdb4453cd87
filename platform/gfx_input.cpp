// gfx_input.cpp: the input half of the graphics kit (see gfx.h): the SDL
// window with its keys and mouse, and the headless key script.
//
// A key script is a text file, one command a line, "#" starting a comment:
//   key NAME...       keys: a key's name (dos_keys.h: "F1", "Enter",
//                     "Ctrl-Left"), or characters in double quotes ("+",
//                     "abc" for three keys)
//   mouse DX DY       mouse motion in mickeys
//   press BUTTON      left, right or middle held down ...
//   release BUTTON    ... and let go
//   click BUTTON      held for one turn of the program's loop
// Each mouse command takes one turn of the program's loop.
//   snap FILE         the visible page as PNG
//   snap-each PREFIX  from now on the visible page as PREFIX-0001.png,
//                     PREFIX-0002.png ... at every turn of the loop
// Keys come one a turn of the program's loop, as a user types them, so
// that each key's picture is drawn before the next key. The end of the
// script is the end of the session, as closing the window.
#include "platform/dos_keys.h"
#include "platform/files.h"
#include "platform/gfx_state.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

struct ButtonName {
    const char *name;
    int bit;
};

constexpr ButtonName kButtons[] = {{"left", GFX_LEFT}, {"right", GFX_RIGHT}, {"middle", GFX_MIDDLE}};

// Window state: SDL's objects and the scale of the picture.
struct Window {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    unsigned long shown = ~0UL;
    float motion_rest_x = 0, motion_rest_y = 0;
};

Window g_win;

volatile std::sig_atomic_t g_interrupted = 0;

// Splits a script line into words; a word in double quotes keeps its
// quotes so that the key reader sees a character string.
std::vector<std::string> script_words(const std::string &line)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(uint8_t(line[i]))) {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        size_t start = i;
        if (line[i] == '"') {
            size_t close = line.find('"', i + 1);
            i = close == std::string::npos ? line.size() : close + 1;
        } else {
            while (i < line.size() && !std::isspace(uint8_t(line[i])))
                ++i;
        }
        words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool parse_int(const std::string &word, int &out)
{
    char *end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end || v < -100000 || v > 100000)
        return false;
    out = int(v);
    return true;
}

GfxScriptItem key_item(int code)
{
    GfxScriptItem item;
    item.kind = GfxScriptItem::key;
    item.value = code;
    return item;
}

// Adds the keys of one word: a quoted string or a key name. False, with
// what is wrong in `fault`, for a word that names no key.
bool add_keys(const std::string &word, std::vector<GfxScriptItem> &out, std::string &fault)
{
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
        for (size_t i = 1; i + 1 < word.size(); ++i)
            out.push_back(key_item(uint8_t(word[i])));
        fault = "no character between the quotes";
        return word.size() > 2;
    }
    int code = dos_key_code(word);
    fault = "unknown key name " + word;
    if (code == 0)
        return false;
    out.push_back(key_item(code));
    return true;
}

bool button_bit(const std::string &word, int &bit)
{
    for (const ButtonName &b : kButtons) {
        if (word == b.name) {
            bit = b.bit;
            return true;
        }
    }
    return false;
}

// Reads the script file into items; a bad line gives its number in `why`.
bool load_script(const std::string &path, std::vector<GfxScriptItem> &out, std::string &why)
{
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp) {
        why = "cannot open the key script " + path;
        return false;
    }
    std::string line;
    int number = 0;
    bool ok = true;
    std::string fault;
    while (ok && read_text_line(fp, line)) {
        ++number;
        std::vector<std::string> w = script_words(line);
        if (w.empty())
            continue;
        const std::string &cmd = w[0];
        GfxScriptItem item = key_item(0);
        fault = "not a key-script command";
        if (cmd == "key") {
            ok = w.size() > 1;
            fault = "no key after key";
            for (size_t i = 1; ok && i < w.size(); ++i)
                ok = add_keys(w[i], out, fault);
            continue;
        } else if (cmd == "mouse") {
            item.kind = GfxScriptItem::mouse;
            ok = w.size() == 3 && parse_int(w[1], item.value) && parse_int(w[2], item.dy);
        } else if (cmd == "press" || cmd == "release" || cmd == "click") {
            item.kind = cmd == "press"     ? GfxScriptItem::press
                        : cmd == "release" ? GfxScriptItem::release
                                           : GfxScriptItem::click;
            ok = w.size() == 2 && button_bit(w[1], item.value);
        } else if (cmd == "snap" || cmd == "snap-each") {
            item.kind = cmd == "snap" ? GfxScriptItem::snap : GfxScriptItem::snap_each;
            ok = w.size() == 2;
            if (ok)
                item.path = w[1];
        } else {
            ok = false;
        }
        if (ok)
            out.push_back(item);
    }
    std::fclose(fp);
    if (!ok)
        why = path + ":" + std::to_string(number) + ": " + fault;
    return ok;
}

void write_snap(const std::string &path)
{
    GfxState &s = gfx_state();
    if (gfx_write_png(s.visible, path) != 0)
        gfx_log("snap failed " + path);
    else
        gfx_log("snap " + path);
}

// Runs the script's items up to the next key; each mouse command stops
// the run, so that one turn of the loop sees what it did. A mouse command
// waits until the keys before it are taken, unless `past_keys`: the program
// waits on the mouse (a button held until it is let go) and takes no key
// until then, as a user's keys wait in the window's queue while the mouse
// moves on. Once the script has run out no button stays held: the session
// is over.
void run_script(bool past_keys = false)
{
    GfxState &s = gfx_state();
    while (s.next < s.script.size()) {
        const GfxScriptItem &it = s.script[s.next];
        if (it.kind == GfxScriptItem::key) {
            s.keys.push_back(it.value);
            ++s.next;
            continue;
        }
        if (!s.keys.empty() && !past_keys)
            return;
        ++s.next;
        switch (it.kind) {
        case GfxScriptItem::mouse:
            s.motion_x += it.value;
            s.motion_y += it.dy;
            return;
        case GfxScriptItem::press:
            s.buttons |= it.value;
            return;
        case GfxScriptItem::release:
            s.buttons &= ~it.value;
            return;
        case GfxScriptItem::click:
            s.buttons |= it.value;
            s.release_pending |= it.value;
            return;
        case GfxScriptItem::snap:
            write_snap(it.path);
            break;
        case GfxScriptItem::snap_each:
            s.snap_prefix = it.path;
            break;
        case GfxScriptItem::key:
            break;
        }
    }
    s.buttons = 0;
    if (s.keys.empty())
        s.quit = true;
}

// One turn of the headless loop: a click of the last turn ends, the
// picture is written when asked for, and the script runs on.
void script_poll()
{
    GfxState &s = gfx_state();
    // A turn that took none of the waiting keys waits on the mouse.
    bool waits_on_mouse = !s.keys.empty() && !s.key_taken;
    s.buttons &= ~s.release_pending;
    s.release_pending = 0;
    s.key_taken = false;
    if (!s.snap_prefix.empty()) {
        char num[32];
        std::snprintf(num, sizeof num, "-%04d.png", ++s.snap_count);
        write_snap(s.snap_prefix + num);
    }
    if (s.keys.empty() || waits_on_mouse)
        run_script(waits_on_mouse);
}

// The DOS code of a pressed key that no text event brings: the function,
// cursor and editing keys, and Tab, Enter, Esc and Backspace.
int sdl_key_code(const SDL_Keysym &k)
{
    bool shift = k.mod & KMOD_SHIFT, ctrl = k.mod & KMOD_CTRL;
    switch (k.sym) {
    case SDLK_TAB:
        return dos_key::tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return dos_key::enter;
    case SDLK_ESCAPE:
        return dos_key::esc;
    case SDLK_BACKSPACE:
        return 8;
    case SDLK_LEFT:
        return ctrl ? dos_key::ctrl_left : dos_key::left;
    case SDLK_RIGHT:
        return ctrl ? dos_key::ctrl_right : dos_key::right;
    case SDLK_UP:
        return dos_key::up;
    case SDLK_DOWN:
        return dos_key::down;
    case SDLK_HOME:
        return ctrl ? dos_key::ctrl_home : dos_key::home;
    case SDLK_END:
        return ctrl ? dos_key::ctrl_end : dos_key::end;
    case SDLK_PAGEUP:
        return dos_key::pgup;
    case SDLK_PAGEDOWN:
        return dos_key::pgdn;
    case SDLK_INSERT:
        return dos_key::ins;
    case SDLK_DELETE:
        return dos_key::del;
    default:
        break;
    }
    if (!(k.mod & KMOD_NUM)) {
        // The keypad without Num Lock is the cursor block, as on a PC.
        static constexpr struct {
            SDL_Keycode sym;
            int code;
        } keypad[] = {{SDLK_KP_4, dos_key::left},    {SDLK_KP_6, dos_key::right}, {SDLK_KP_8, dos_key::up},
                      {SDLK_KP_2, dos_key::down},    {SDLK_KP_7, dos_key::home},  {SDLK_KP_1, dos_key::end},
                      {SDLK_KP_9, dos_key::pgup},    {SDLK_KP_3, dos_key::pgdn},  {SDLK_KP_0, dos_key::ins},
                      {SDLK_KP_PERIOD, dos_key::del}};
        for (const auto &kp : keypad) {
            if (k.sym == kp.sym)
                return kp.code;
        }
    }
    if (k.sym >= SDLK_F1 && k.sym <= SDLK_F10) {
        int n = k.sym - SDLK_F1;
        return shift ? dos_key::shift_f1 - n : dos_key::f1 - n;
    }
    return 0;
}

// Shows the visible page in the window when it changed.
void window_show()
{
    GfxState &s = gfx_state();
    if (g_win.shown == s.generation)
        return;
    void *pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(g_win.texture, nullptr, &pixels, &pitch) == 0) {
        for (int y = 0; y < GFX_HEIGHT; ++y) {
            uint32_t *row = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(pixels) + y * pitch);
            for (int x = 0; x < GFX_WIDTH; ++x) {
                uint8_t r, g, b;
                gfx_rgb(s.pages[s.visible][y][x], r, g, b);
                row[x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
            }
        }
        SDL_UnlockTexture(g_win.texture);
    }
    SDL_RenderClear(g_win.renderer);
    SDL_RenderCopy(g_win.renderer, g_win.texture, nullptr, nullptr);
    SDL_RenderPresent(g_win.renderer);
    g_win.shown = s.generation;
}

// Mouse motion in window pixels becomes mickeys of the picture: one a
// pixel across, two a pixel down, as the DOS mouse driver counted.
void window_motion(const SDL_MouseMotionEvent &m)
{
    int w = 0, h = 0;
    SDL_GetWindowSize(g_win.window, &w, &h);
    float fx = w > 0 ? float(GFX_WIDTH) / w : 1, fy = h > 0 ? float(GFX_HEIGHT) / h : 1;
    g_win.motion_rest_x += m.xrel * fx;
    g_win.motion_rest_y += m.yrel * fy * 2;
    int dx = int(g_win.motion_rest_x), dy = int(g_win.motion_rest_y);
    g_win.motion_rest_x -= dx;
    g_win.motion_rest_y -= dy;
    gfx_state().motion_x += dx;
    gfx_state().motion_y += dy;
}

int sdl_button_bit(uint8_t button)
{
    return button == SDL_BUTTON_LEFT     ? GFX_LEFT
           : button == SDL_BUTTON_RIGHT  ? GFX_RIGHT
           : button == SDL_BUTTON_MIDDLE ? GFX_MIDDLE
                                         : 0;
}

void window_event(const SDL_Event &e)
{
    GfxState &s = gfx_state();
    switch (e.type) {
    case SDL_QUIT:
        s.quit = true;
        break;
    case SDL_KEYDOWN:
        if (int code = sdl_key_code(e.key.keysym))
            s.keys.push_back(code);
        break;
    case SDL_TEXTINPUT:
        for (const char *p = e.text.text; *p; ++p) {
            if (uint8_t(*p) < 0x80)
                s.keys.push_back(uint8_t(*p));
        }
        break;
    case SDL_MOUSEMOTION:
        window_motion(e.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
        s.buttons |= sdl_button_bit(e.button.button);
        s.pressed |= sdl_button_bit(e.button.button);
        break;
    case SDL_MOUSEBUTTONUP:
        s.buttons &= ~sdl_button_bit(e.button.button);
        break;
    case SDL_WINDOWEVENT:
        g_win.shown = ~0UL;
        break;
    default:
        break;
    }
}

// Takes in the window's events, waiting up to `wait_ms` for the first.
void window_poll(int wait_ms)
{
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, wait_ms))
        window_event(e);
    while (SDL_PollEvent(&e))
        window_event(e);
    window_show();
}

bool env_set(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v;
}

// A display is an X or Wayland server. Without one SDL falls back on drivers
// that show nothing (offscreen, dummy), and the viewer would wait for keys
// that no one can type.
bool window_driver(const char *name)
{
    return name && (std::strcmp(name, "x11") == 0 || std::strcmp(name, "wayland") == 0);
}

// The window's place: the picture at twice its size, or smaller when the
// display's usable area (without panels and the window's frame) cannot
// hold that, keeping the picture's proportions, centred in that area. The
// user may resize it; the picture then fills it as far as its proportions
// allow.
SDL_Rect window_place(int display, int top, int left, int bottom, int right)
{
    SDL_Rect area{0, 0, 2 * GFX_WIDTH, 2 * GFX_HEIGHT};
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0)
        SDL_GetDisplayBounds(display, &area);
    int room_w = std::max(1, area.w - left - right), room_h = std::max(1, area.h - top - bottom);
    double scale = std::min({2.0, double(room_w) / GFX_WIDTH, double(room_h) / GFX_HEIGHT});
    int w = std::max(1, int(GFX_WIDTH * scale)), h = std::max(1, int(GFX_HEIGHT * scale));
    return SDL_Rect{area.x + left + (room_w - w) / 2, area.y + top + (room_h - h) / 2, w, h};
}

SDL_Window *create_window(const std::string &title)
{
    SDL_Rect at = window_place(0, 0, 0, 0, 0);
    SDL_Window *window = SDL_CreateWindow(title.c_str(), at.x, at.y, at.w, at.h, SDL_WINDOW_RESIZABLE);
    if (!window)
        return nullptr;
    SDL_SetWindowMinimumSize(window, std::min(at.w, GFX_WIDTH / 2), std::min(at.h, GFX_HEIGHT / 2));
    // The frame a window manager puts around the window is known once the
    // window is shown; the window then moves and shrinks to fit with it.
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 &&
        top + left + bottom + right > 0) {
        SDL_Rect framed =
            window_place(std::max(0, SDL_GetWindowDisplayIndex(window)), top, left, bottom, right);
        SDL_SetWindowSize(window, framed.w, framed.h);
        SDL_SetWindowPosition(window, framed.x, framed.y);
    }
    return window;
}

int window_open(const std::string &title, std::string &why)
{
    if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
        why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return -1;
    }
    // A driver list the user sets in SDL_VIDEODRIVER still holds.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = std::string("no display: ") + SDL_GetError();
        return -1;
    }
    if (const char *driver = SDL_GetCurrentVideoDriver(); !window_driver(driver)) {
        why =
            std::string("no display: the video driver ") + (driver ? driver : "(none)") + " shows no window";
        SDL_Quit();
        return -1;
    }
    g_win.window = create_window(title);
    if (g_win.window)
        g_win.renderer = SDL_CreateRenderer(g_win.window, -1, 0);
    if (g_win.renderer) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        SDL_RenderSetLogicalSize(g_win.renderer, GFX_WIDTH, GFX_HEIGHT);
        g_win.texture = SDL_CreateTexture(g_win.renderer, SDL_PIXELFORMAT_ARGB8888,
                                          SDL_TEXTUREACCESS_STREAMING, GFX_WIDTH, GFX_HEIGHT);
    }
    if (!g_win.texture) {
        why = std::string("cannot open a window: ") + SDL_GetError();
        gfx_input_close();
        return -1;
    }
    SDL_StartTextInput();
    g_win.shown = ~0UL;
    gfx_state().mode = GfxMode::window;
    window_show();
    return 0;
}

} // namespace

void gfx_log(const std::string &line)
{
    GfxState &s = gfx_state();
    if (s.log) {
        std::fprintf(s.log, "%s\n", line.c_str());
        std::fflush(s.log);
    }
}

// Headless with a key script, else the window (see gfx.h).
int gfx_input_open(const std::string &title, std::string &why)
{
    GfxState &s = gfx_state();
    s.keys.clear();
    s.motion_x = s.motion_y = s.buttons = s.pressed = s.release_pending = 0;
    s.quit = false;
    s.script.clear();
    s.next = 0;
    s.snap_prefix.clear();
    s.snap_count = 0;
    if (const char *log = std::getenv("VARNEX_GFX_LOG"); log && *log)
        s.log = std::fopen(log, "a");
    const char *script = std::getenv("VARNEX_GFX_SCRIPT");
    if (script && *script) {
        if (!load_script(script, s.script, why)) {
            gfx_input_close();
            return GFX_BAD_SCRIPT;
        }
        s.mode = GfxMode::headless;
        return 0;
    }
    return window_open(title, why);
}

void gfx_input_close()
{
    GfxState &s = gfx_state();
    if (g_win.texture)
        SDL_DestroyTexture(g_win.texture);
    if (g_win.renderer)
        SDL_DestroyRenderer(g_win.renderer);
    if (g_win.window)
        SDL_DestroyWindow(g_win.window);
    if (g_win.window || s.mode == GfxMode::window)
        SDL_Quit();
    g_win = Window{};
    if (s.log)
        std::fclose(s.log);
    s.log = nullptr;
}

void gfx_poll()
{
    if (gfx_state().mode == GfxMode::headless)
        script_poll();
    else if (gfx_state().mode == GfxMode::window)
        window_poll(gfx_state().keys.empty() ? 15 : 0);
}

bool gfx_key_ready()
{
    GfxState &s = gfx_state();
    if (s.keys.empty() && s.mode == GfxMode::window)
        window_poll(0);
    if (s.mode == GfxMode::headless && s.key_taken)
        return false;
    return !s.keys.empty();
}

// Waits for a key; the headless script runs on (snapshots included) until
// it gives one or ends.
int gfx_get_key()
{
    GfxState &s = gfx_state();
    while (s.keys.empty() && !s.quit && !g_interrupted) {
        if (s.mode == GfxMode::headless)
            run_script();
        else if (s.mode == GfxMode::window)
            window_poll(50);
        else
            return 0;
    }
    if (s.keys.empty())
        return 0;
    int k = s.keys.front();
    s.keys.pop_front();
    s.key_taken = true;
    return k;
}

bool gfx_quit_requested()
{
    return g_interrupted || (gfx_state().quit && gfx_state().keys.empty());
}

void gfx_interrupt()
{
    g_interrupted = 1;
}

void gfx_mouse_motion(int &dx, int &dy)
{
    GfxState &s = gfx_state();
    dx = s.motion_x;
    dy = s.motion_y;
    s.motion_x = s.motion_y = 0;
}

int gfx_mouse_buttons()
{
    GfxState &s = gfx_state();
    if (s.quit || g_interrupted)
        return 0;
    int held = s.buttons | s.pressed;
    s.pressed = 0;
    return held;
}

void gfx_delay(int ms)
{
    GfxState &s = gfx_state();
    gfx_log("delay " + std::to_string(ms));
    if (s.mode != GfxMode::window)
        return;
    uint32_t until = SDL_GetTicks() + uint32_t(std::max(ms, 0));
    while (!s.quit && !g_interrupted && int32_t(until - SDL_GetTicks()) > 0)
        window_poll(std::min<int>(20, int32_t(until - SDL_GetTicks())));
}

void gfx_beep()
{
    gfx_log("beep");
    if (gfx_state().mode == GfxMode::window && isatty(STDERR_FILENO))
        (void)!write(STDERR_FILENO, "\a", 1);
}
