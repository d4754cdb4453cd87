#!/usr/bin/env python3
"""trazel as a real SDL window under Xvfb.

Starts an X server of its own whose screen is also kept as an XWD file,
runs trazel on a history file in it, and checks that the window shows the
very picture the headless run writes as PNG (each picture pixel as a 2 by 2
block of the window), that a key ("+", zoom in) and a mouse click (right
button, zoom out) change it as they do headless, and that Esc Esc ends the
program with status 0, and a break (SIGINT) with 130.

Then on a display of 1024 by 768, too small for the picture at twice its
size: the window lies inside the display, with the picture's proportions,
and shows the picture scaled; resized by the user to 640 by 350 it shows
the picture pixel for pixel.

  window_xvfb.py TRAZEL HISTORY-FILE WORK-DIR
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib


def read_png(path):
    """Pixel values of a 4-bit palette PNG, and its palette."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, palette = 8, b"", []
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 4 and ctype == 3
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, n, 3)]
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride = (width + 1) // 2
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 1] if i else 0
            b, c = prev[i], prev[i - 1] if i else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([v for byte in line for v in (byte >> 4, byte & 15)][:width])
        prev = line
    return rows, palette


def read_xwd(path):
    """The screen of an XWD file as (width, height, rgb at (x, y))."""
    data = open(path, "rb").read()
    h = struct.unpack(">25I", data[:100])
    header_size, width, height = h[0], h[4], h[5]
    byte_order, bpp, bytes_per_line, ncolors = h[7], h[11], h[12], h[19]
    assert bpp == 32
    pixels = data[header_size + 12 * ncolors:]

    def rgb(x, y):
        o = y * bytes_per_line + 4 * x
        p = pixels[o:o + 4]
        v = struct.unpack("<I" if byte_order == 0 else ">I", p)[0]
        return ((v >> 16) & 255, (v >> 8) & 255, v & 255)
    return width, height, rgb


def window_shows(xwd, png, scale=2, at=(0, 0)):
    """The screen shows the picture with its top left corner at `at`, each
    picture pixel as a `scale` by `scale` block."""
    rows, palette = read_png(png)
    try:
        width, height, rgb = read_xwd(xwd)
    except (struct.error, AssertionError, FileNotFoundError):
        return False
    if at[0] + scale * len(rows[0]) > width or at[1] + scale * len(rows) > height:
        return False
    for y in range(0, len(rows)):
        for x in range(0, len(rows[0])):
            want = palette[rows[y][x]]
            for dy in range(scale):
                for dx in range(scale):
                    if rgb(at[0] + scale * x + dx, at[1] + scale * y + dy) != want:
                        return False
    return True


def window_shows_scaled(xwd, png, geometry):
    """The screen shows the picture stretched over the window `geometry`
    (x, y, width, height): the screen pixel in the middle of each picture
    pixel's place has its colour (all but a few, where the scaling rounds
    the other way)."""
    rows, palette = read_png(png)
    try:
        width, height, rgb = read_xwd(xwd)
    except (struct.error, AssertionError, FileNotFoundError):
        return False
    x0, y0, w, h = geometry
    fx, fy = w / len(rows[0]), h / len(rows)
    wrong = total = 0
    for y in range(0, len(rows), 3):
        for x in range(0, len(rows[0]), 3):
            total += 1
            if rgb(x0 + int((x + 0.5) * fx), y0 + int((y + 0.5) * fy)) != palette[rows[y][x]]:
                wrong += 1
    return wrong * 100 <= total


def window_geometry(env, name):
    """The place of the viewer's window: (x, y, width, height)."""
    r = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", name], env=env,
                       capture_output=True, text=True, timeout=20)
    window = r.stdout.split()[0]
    r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                       text=True, check=True)
    g = dict(line.split("=", 1) for line in r.stdout.split())
    return window, (int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))


def save_screen(xwd, png):
    """The screen at half size as an RGB PNG, to see what went wrong."""
    width, height, rgb = read_xwd(xwd)
    raw = b"".join(b"\0" + bytes(c for x in range(0, width, 2) for c in rgb(x, y)) for y in range(0, height, 2))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(png, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width // 2, height // 2, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def wait_for(what, test, screen, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return
        time.sleep(0.2)
    shot = os.path.join(os.path.dirname(screen), "screen.png")
    save_screen(screen, shot)
    sys.exit("window: no %s (the screen is in %s)" % (what, shot))


def screen_bytes(xwd):
    with open(xwd, "rb") as f:
        return f.read()


def quit_viewer(viewer, xenv, what, screen):
    """Esc asks (the screen changes), a second Esc ends the viewer with
    status 0."""
    before = screen_bytes(screen)
    subprocess.run(["xdotool", "key", "Escape"], env=xenv, check=True)
    wait_for("the exit question of %s" % what, lambda: screen_bytes(screen) != before, screen)
    subprocess.run(["xdotool", "key", "Escape"], env=xenv, check=True)
    status = viewer.wait(timeout=20)
    if status != 0:
        sys.exit("window: %s ended with %d" % (what, status))


def start_xvfb(work, size="1280x700"):
    """An X server on the first free display from a number of our own; its
    screen is the file Xvfb_screen0 in `work`."""
    log = open(os.path.join(work, "xvfb.log"), "w")
    for n in range(100 + os.getpid() % 400, 1000):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", size + "x24", "-fbdir", work,
                                 "-nolisten", "tcp"], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        end = time.time() + 10
        while time.time() < end and xvfb.poll() is None:
            if os.path.exists("/tmp/.X11-unix/X%d" % n) and os.path.exists(os.path.join(work, "Xvfb_screen0")):
                return xvfb, ":%d" % n
            time.sleep(0.05)
        if xvfb.poll() is None:
            xvfb.kill()
        xvfb.wait()
    sys.exit("window: no X server could be started")


def main():
    trazel, history, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    hst = os.path.join(work, "view.hst")
    shutil.copy(history, hst)

    # The pictures as the headless run draws them.
    keys = os.path.join(work, "keys.txt")
    with open(keys, "w") as f:
        f.write("snap %s/start.png\nkey \"+\"\nsnap %s/zoomed.png\n" % (work, work))
    env = dict(os.environ, VARNEX_GFX_SCRIPT=keys)
    subprocess.run([trazel, "view.hst"], cwd=work, env=env, check=True)

    xvfb, display = start_xvfb(work)
    screen = os.path.join(work, "Xvfb_screen0")
    try:
        xenv = x_environment(display)
        # The pointer rests inside the window before it opens, so that no
        # motion moves the cursor.
        subprocess.run(["xdotool", "mousemove", "640", "350"], env=xenv, check=True)
        viewer = subprocess.Popen([trazel, "view.hst"], cwd=work, env=xenv)
        wait_for("the first picture", lambda: window_shows(screen, os.path.join(work, "start.png")), screen)
        subprocess.run(["xdotool", "key", "plus"], env=xenv, check=True)
        wait_for("the picture after +", lambda: window_shows(screen, os.path.join(work, "zoomed.png")), screen)
        subprocess.run(["xdotool", "click", "3"], env=xenv, check=True)
        wait_for("the picture after a right click",
                 lambda: window_shows(screen, os.path.join(work, "start.png")), screen)
        quit_viewer(viewer, xenv, "trazel", screen)
        # A break (Ctrl-C) closes the window and ends with 128 + SIGINT.
        viewer = subprocess.Popen([trazel, "view.hst"], cwd=work, env=xenv)
        wait_for("the picture of the second run", lambda: window_shows(screen, os.path.join(work, "start.png")),
                 screen)
        viewer.send_signal(signal.SIGINT)
        status = viewer.wait(timeout=20)
        if status != 130:
            sys.exit("window: trazel ended with %d after a break" % status)
    finally:
        if "viewer" in locals() and viewer.poll() is None:
            viewer.kill()
        xvfb.terminate()
        xvfb.wait()
    small_display(trazel, work)
    print("window: picture, key, click and quit as headless; fitted to a small display, and resized")


def x_environment(display):
    xenv = dict(os.environ, DISPLAY=display)
    for name in ("VARNEX_GFX_SCRIPT", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
        xenv.pop(name, None)
    # The X libraries keep what they allocate to the end of the process.
    xenv["ASAN_OPTIONS"] = "detect_leaks=0"
    return xenv


def small_display(trazel, work):
    """A display of 1024 by 768: the window inside it, in the picture's
    proportions; resized to 640 by 350, the picture pixel for pixel."""
    fb = os.path.join(work, "small")
    os.makedirs(fb)
    xvfb, display = start_xvfb(fb, "1024x768")
    screen = os.path.join(fb, "Xvfb_screen0")
    start = os.path.join(work, "start.png")
    viewer = None
    try:
        xenv = x_environment(display)
        subprocess.run(["xdotool", "mousemove", "1000", "760"], env=xenv, check=True)
        viewer = subprocess.Popen([trazel, "view.hst"], cwd=work, env=xenv)
        window, (x, y, w, h) = window_geometry(xenv, "trazel")
        if x < 0 or y < 0 or x + w > 1024 or y + h > 768:
            sys.exit("window: at %d,%d size %dx%d, not inside the display of 1024x768" % (x, y, w, h))
        if w < 1000 or abs(w * 350 - h * 640) > 640:
            sys.exit("window: size %dx%d does not keep the picture's proportions of 640x350" % (w, h))
        wait_for("the picture fitted to the window", lambda: window_shows_scaled(screen, start, (x, y, w, h)),
                 screen)
        subprocess.run(["xdotool", "windowsize", window, "640", "350"], env=xenv, check=True)
        _, (x, y, w, h) = window_geometry(xenv, "trazel")
        if (w, h) != (640, 350):
            sys.exit("window: resized to %dx%d, not 640x350" % (w, h))
        wait_for("the picture in the resized window", lambda: window_shows(screen, start, 1, (x, y)), screen)
        quit_viewer(viewer, xenv, "trazel on the small display", screen)
    finally:
        if viewer and viewer.poll() is None:
            viewer.kill()
        xvfb.terminate()
        xvfb.wait()


main()
