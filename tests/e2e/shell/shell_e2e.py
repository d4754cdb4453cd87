#!/usr/bin/env python3
"""End-to-end tests of the shell varnex with the built programs and data.

cmdline   the command line's words and statuses; without a terminal the
          shell fails at once with its message; the start-up failures that
          need the screen run on the headless screen.
session   the real program under tmux, driven by send-keys and read by
          capture-pane: the menus, a shipped example compiled for its part,
          the result, the error log of a failing design and F10 to its help
          topic, the history viewed and printed with the waveform action,
          the editor (a script that records its arguments), a user command
          on a file name with blanks and a semicolon, settings saved and
          found on the next start, a state-machine design translated into
          KVL source. Every run is recorded with "record"; the
          recordings played back with "play" on the headless screen give the
          same screens (the headless grid against the tmux captures).
hangup    the real program under tmux servers of the test's own: it ends
          when its terminal goes away (the hang-up signal, or only the end
          of the terminal's input) or on SIGTERM, also while a command
          runs; after Quit the terminal goes on below a command's text; a
          terminal smaller than 80 by 25 is told what the shell needs.
access    the real program under tmux: a terminal type that cannot place
          the cursor (TERM=dumb) or none is refused; as a user without the
          rights, directories that cannot be read or searched are listed
          and picked from with the system's reason, never as empty; Change
          Directory out of a current directory removed from outside.

usage: shell_e2e.py --bin DIR --share DIR --examples DIR --work DIR CASE
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
from e2ekit import Env, Failure, expect, run_case_main  # noqa: E402

ROWS, COLS = 25, 80


def make_dir(env, name, extra_cfg=""):
    """A working directory with its own configuration (the built one
    and `extra_cfg`), the shipped example and a failing design."""
    d = env.path(name)
    os.makedirs(d)
    with open(os.path.join(env.share, "varnex.cfg")) as f:
        cfg = f.read()
    with open(os.path.join(d, "varnex.cfg"), "w") as f:
        f.write(cfg + extra_cfg)
    shutil.copy(os.path.join(env.examples, "pal16l8_mux.kvl"), d)
    shutil.copy(os.path.join(env.examples, "traffic_sm.smf"), os.path.join(d, "lights.smf"))
    with open(os.path.join(env.examples, "pal16l8_mux.kvl")) as f:
        src = f.read()
    expect("Q3 =  S1 *  S0" in src, "the example changed; the failing design needs another edit")
    with open(os.path.join(d, "bad.kvl"), "w") as f:
        f.write(src.replace("Q3 =  S1 *  S0", "Q3 =  S1 * NOPE"))
    with open(os.path.join(d, "gfx.txt"), "w") as f:
        f.write("snap view.png\nkey Esc Esc\n")
    with open(os.path.join(d, "editor.sh"), "w") as f:
        f.write('#!/bin/sh\n{ echo "$#"; for a in "$@"; do echo "[$a]"; done; } >> editor-args.txt\n')
    os.chmod(os.path.join(d, "editor.sh"), 0o755)
    return d


def normal(screen):
    """A screen's lines without trailing blanks, the empty end dropped."""
    lines = [l.rstrip() for l in screen.split("\n")[:ROWS]]
    while lines and not lines[-1]:
        lines.pop()
    return "\n".join(lines)


class Tmux:
    """The shell on a terminal of its own, 80 by 25 unless `size` says.
    With `server` the terminal belongs to a tmux server of its own, which
    the test may end; with `linger` the terminal stays after the shell has
    ended, with a line that says so below the shell's last output."""

    def __init__(self, cwd, command, env, server=None, size=(COLS, ROWS), linger=False):
        self.name = "vx%d_%d" % (os.getpid(), int(time.time() * 1000) % 100000)
        self.tmux = ["tmux"] + (["-L", server] if server else [])
        self.rc = os.path.join(cwd, "tmux.rc")
        if os.path.exists(self.rc):
            os.remove(self.rc)
        setenv = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in env.items())
        # No display: the waveform viewer cannot open its window.
        line = "cd %s && env -u DISPLAY -u WAYLAND_DISPLAY %s %s; s=$?; echo $s > %s" % (
            shlex.quote(cwd), setenv, command, shlex.quote(self.rc))
        if linger:
            line += "; echo \"[shell ended with $s]\"; sleep 120"
        subprocess.run(self.tmux + ["new-session", "-d", "-s", self.name, "-x", str(size[0]), "-y", str(size[1]),
                                    line], check=True)
        self.checkpoints = []

    def keys(self, *keys):
        subprocess.run(self.tmux + ["send-keys", "-t", self.name, *keys], check=True)

    def literal(self, text):
        subprocess.run(self.tmux + ["send-keys", "-t", self.name, "-l", text], check=True)

    def capture(self):
        r = subprocess.run(self.tmux + ["capture-pane", "-p", "-t", self.name], capture_output=True, text=True)
        return r.stdout

    def shell_pid(self):
        """The process id of the shell: the child of the terminal's own
        command line."""
        r = subprocess.run(self.tmux + ["list-panes", "-t", self.name, "-F", "#{pane_pid}"], capture_output=True,
                           text=True, check=True)
        pane = int(r.stdout.split()[0])
        for entry in os.listdir("/proc"):
            if entry.isdigit() and process_parent(int(entry)) == pane:
                return int(entry)
        raise Failure("the shell's process was not found under the terminal's %d" % pane)

    def wait_for(self, text, kit=True, timeout=15):
        """Polls until the screen shows `text` and stands still; keeps it
        as a checkpoint (a screen of the kit, or the programs' output)."""
        deadline = time.time() + timeout
        last = None
        while time.time() < deadline:
            screen = self.capture()
            if text in screen and screen == last:
                self.checkpoints.append((normal(screen), kit))
                return screen
            last = screen
            time.sleep(0.05)
        raise Failure("the screen never showed %r:\n%s" % (text, self.capture()))

    def wait_gone(self, text, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text not in self.capture():
                return
            time.sleep(0.05)
        raise Failure("the screen still shows %r:\n%s" % (text, self.capture()))

    def wait_end(self, timeout=15):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.rc):
                with open(self.rc) as f:
                    text = f.read().strip()
                if text:
                    return int(text)
            time.sleep(0.05)
        raise Failure("the shell did not end:\n%s" % self.capture())

    def quit(self, *keys):
        """Leaves the shell through the exit question that `keys` bring up;
        the shell ends with status 0."""
        self.keys(*keys)
        self.wait_for("Quit Varnex?")
        self.keys("Enter")
        expect(self.wait_end() == 0, "the shell's status")

    def close(self):
        subprocess.run(self.tmux + ["kill-session", "-t", self.name], capture_output=True)


def wait_command(pid_file, program, seconds=30):
    """The process of a user command that writes its number to `pid_file`
    and then becomes `program`, once it has."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with open(pid_file) as f:
                text = f.read()
            if text.endswith("\n"):
                with open("/proc/%d/cmdline" % int(text), "rb") as f:
                    if f.read().split(b"\0")[0] == program.encode():
                        return int(text)
        except OSError:
            pass
        time.sleep(0.05)
    raise Failure("the user command never became %s" % program)


def process_parent(pid):
    """The parent of a live process, None for one that is gone (or a
    zombie: it has ended and waits only for its parent to see it)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] in ("Z", "X") else int(fields[1])


def wait_process_gone(pid, what, seconds=30):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if process_parent(pid) is None:
            return
        time.sleep(0.05)
    with open("/proc/%d/stat" % pid) as f:
        state = f.read()
    os.kill(pid, signal.SIGKILL)
    raise Failure("%s: the process %d still runs after %d s: %s" % (what, pid, seconds, state))


def playback(env, name, keys_file, extra_cfg):
    """Plays a recording in a fresh copy of the starting directory on the
    headless screen; gives the screens it showed."""
    d = make_dir(env, name, extra_cfg)
    dump = os.path.join(d, "screens.txt")
    run_env = dict(os.environ, VARNEX=os.path.join(d, "varnex.cfg"), VARNEX_SCREEN="headless",
                   VARNEX_SCREEN_DUMP=dump, VARNEX_GFX_SCRIPT="gfx.txt", SHELL=TEST_SHELL)
    r = subprocess.run([env.program("varnex"), "play", keys_file], cwd=d, env=run_env, capture_output=True, text=True,
                       timeout=120, stdin=subprocess.DEVNULL)
    expect(r.returncode == 0, "playback of %s ended with %d\n%s%s" % (keys_file, r.returncode, r.stdout, r.stderr))
    with open(dump) as f:
        screens = [normal(s) for s in f.read().split("\f\n") if s.strip()]
    return d, screens


def same_screens(checkpoints, screens, what):
    """Every screen of the kit seen on the terminal, in order, among the
    screens the playback showed."""
    at = 0
    for screen, kit in checkpoints:
        if not kit:
            continue
        while at < len(screens) and screens[at] != screen:
            at += 1
        expect(at < len(screens), "%s: the playback never showed this screen:\n%s\n--- it showed last:\n%s" %
               (what, screen, screens[-1] if screens else "(nothing)"))


# ---- cmdline ----

def run_shell(env, args, cwd, headless=False, cfg=None, stdin=subprocess.DEVNULL):
    e = dict(os.environ, VARNEX=cfg or os.path.join(env.share, "varnex.cfg"))
    if headless:
        e["VARNEX_SCREEN"] = "headless"
    # setsid: no controlling terminal, as in a CI job.
    return subprocess.run(["setsid", "-w", env.program("varnex")] + args, cwd=cwd, env=e, capture_output=True, text=True,
                          timeout=30, stdin=stdin)


def case_cmdline(env):
    w = env.work
    r = run_shell(env, ["-z0"], w)
    expect(r.returncode == 0 and r.stdout.startswith("Varnex [-z0|-z1|-z2|-z3] [-z10] [-z15 <file>]\nwhere\n"),
           "-z0: %d %r" % (r.returncode, r.stdout))
    for args in (["-Z0"], ["record", "a.key", "play", "b.key"], ["play"], ["bogus"]):
        r = run_shell(env, args, w)
        expect(r.returncode == 1, "%s: status %d" % (args, r.returncode))
        expect("usage : Varnex\n   or : Varnex [ [play|record] <filename> ] [fixkbd]\n" in r.stdout, "%s: %r" %
               (args, r.stdout))
        expect("Varnex : Error parsing arguments -- program aborted." in r.stderr, "%s: %r" % (args, r.stderr))
    r = run_shell(env, ["play", "missing.key"], w)
    expect(r.returncode == 1 and "Varnex : unable to open 'missing.key'." in r.stderr, "play: %r" % r.stderr)
    # Without a terminal: the message and status 1, without a wait for keys
    # (run_shell's time limit ends a shell that waits).
    r = run_shell(env, [], w)
    expect(r.returncode == 1, "no terminal: status %d" % r.returncode)
    expect("Varnex : the screen cannot be started: no terminal" in r.stderr, "no terminal: %r" % r.stderr)
    # Start-up failures, on the headless screen.
    r = run_shell(env, ["-z11"], w, headless=True, cfg=os.path.join(w, "none.cfg"))
    expect(r.returncode == 1 and "FATAL ERROR E4-Varnex" in r.stdout and "'VARNEX' is not set correctly" in r.stdout,
           "bad VARNEX: %d %r" % (r.returncode, r.stdout))
    tools = os.path.join(os.path.dirname(env.bin), "tools")
    env.write("m.txt", "1 only one message\n")
    subprocess.run([os.path.join(tools, "mkmsgdb"), env.path("m.msg"), env.path("m.txt")], check=True)
    with open(os.path.join(env.share, "varnex.cfg")) as f:
        cfg = f.read()
    env.write("wrong.cfg", re.sub(r"(?m)^PLD_MSG .*$", "PLD_MSG %s" % env.path("m.msg"), cfg))
    r = run_shell(env, ["-z11"], w, headless=True, cfg=env.path("wrong.cfg"))
    expect(r.returncode == 1 and "FATAL ERROR E6401-Varnex\nERROR: Wrong message database.\n" in r.stdout and
           env.path("m.msg") in r.stdout, "wrong database: %d %r" % (r.returncode, r.stdout))
    env.write("p.parts", "part PLDFLOW\n  code 0\n  pattern ^PLDFLOW$\n  compile PLDFLOW_C\nend\n"
                         "entry PARTS_XVERT\nend\n")
    flows = os.path.join(os.path.dirname(here), "..", "..", "data", "flows", "pldflow_c.flow")
    subprocess.run([os.path.join(tools, "mkpartsdb"), env.path("p"), env.path("p.parts"), flows], check=True,
                   capture_output=True)
    env.write("noparts.cfg", re.sub(r"(?m)^MPFFILE .*$", "MPFFILE %s" % env.path("p"), cfg))
    r = run_shell(env, ["-z11"], w, headless=True, cfg=env.path("noparts.cfg"))
    expect(r.returncode == 1 and "Failed in initdata() -- uerrno = 0" in r.stdout, "no PARTS_DISASM: %d %r" %
           (r.returncode, r.stdout))
    # A save that cannot write the configuration (a full disk) says so and
    # leaves the file as it was.
    env.write("full.cfg", cfg)
    keys = [-75, -75, -75, 13, -79, 13] + [-80] * 8 + [13, 13, 27, 27, 13]
    env.write("save.keys", "".join("%d\t\t0\n" % k for k in keys))
    e = dict(os.environ, VARNEX=env.path("full.cfg"), VARNEX_SCREEN="headless",
             VARNEX_SCREEN_DUMP=env.path("full.screens"), VARNEX_TEST_DISK_BYTES="0")
    r = subprocess.run([env.program("varnex"), "play", env.path("save.keys")], cwd=w, env=e, capture_output=True, text=True,
                       timeout=30, stdin=subprocess.DEVNULL)
    expect(r.returncode == 0, "full disk: status %d %s" % (r.returncode, r.stderr))
    expect("ERROR E6555" in env.read("full.screens", encoding="utf-8", errors="replace"), "full disk: no message\n" + env.read("full.screens", encoding="utf-8", errors="replace")[-2000:])
    expect(env.read("full.cfg", encoding="utf-8", errors="replace") == cfg, "full disk: the configuration changed")
    expect([f for f in os.listdir(w) if f.startswith(".full.cfg")] == [], "full disk: a temporary file was left")
    # The opening screen (waiting for a key that never comes): every line of
    # its box stands inside the frame.
    e = dict(os.environ, VARNEX=os.path.join(env.share, "varnex.cfg"), VARNEX_SCREEN="headless",
             VARNEX_SCREEN_DUMP=env.path("open.screens"))
    r = subprocess.run([env.program("varnex"), "-z10"], cwd=w, env=e, capture_output=True, text=True, timeout=30,
                       stdin=subprocess.DEVNULL)
    rows = env.read("open.screens", encoding="utf-8", errors="replace").split("\f\n")[0].split("\n")
    top = next(i for i, l in enumerate(rows) if "┌" in l)
    bottom = next(i for i, l in enumerate(rows) if "└" in l)
    left, right = rows[top].index("┌"), rows[top].index("┐")
    for line in rows[top + 1:bottom]:
        expect(len(line) > right and line[left] == "│" and line[right] == "│" and line[left + 1] == " " and
               line[right - 1] == " ", "the opening screen's box is broken:\n" + "\n".join(rows))
    expect(any("Programmable logic design" in l for l in rows[top:bottom]), "no notice line:\n" + "\n".join(rows))
    # An internal exception: the screen ended, the line, status 1.
    env.write("wait.keys", "13\t\t3000\n")
    e = dict(os.environ, VARNEX=os.path.join(env.share, "varnex.cfg"), VARNEX_SCREEN="headless",
             VARNEX_SCREEN_DUMP=env.path("wait.screens"))
    p = subprocess.Popen([env.program("varnex"), "play", env.path("wait.keys")], cwd=w, env=e, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    deadline = time.time() + 20
    while not os.path.exists(env.path("wait.screens")) and time.time() < deadline:
        time.sleep(0.02)
    p.send_signal(signal.SIGSEGV)
    out, err = p.communicate(timeout=30)
    expect(p.returncode == 1 and "Program Violation -- program halted." in err, "exception: %d %r" %
           (p.returncode, err))


# ---- session ----

# The command shell the settings default to comes from SHELL; the terminal
# and the playbacks see the same one, whatever the job's own is.
TEST_SHELL = "/bin/sh"

EXTRA_CFG = ('EDITOR "./editor.sh"\nPRINTER "printout.txt"\nWAVE_VIEW STATETABLE\n'
             'PROGA "Show" "printf \'%s\\\\n\' $F.kvl > shown.txt" ""\n')


def start(env, d, args):
    return Tmux(d, "%s %s" % (shlex.quote(env.program("varnex")), args),
                {"VARNEX": os.path.join(d, "varnex.cfg"), "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", ""),
                 "VARNEX_GFX_SCRIPT": "gfx.txt", "SHELL": TEST_SHELL})


def first_run(env, d):
    """The first session, recorded into keys1.txt."""
    t = start(env, d, "record keys1.txt")
    try:
        t.wait_for("Edit   Compile   View")
        # The View menu and its neighbours.
        t.keys("Right", "Right", "Enter")
        t.wait_for("Error Logs...")
        t.keys("Right", "Right")
        t.wait_for("Run a Command...")
        t.keys("Escape", "Left", "Left", "Left")
        t.wait_gone("Run a Command...")
        # Compile the shipped example for its part.
        t.keys("Enter")
        t.wait_for("Compile and Simulate")
        t.literal("pal16l8_mux")
        t.keys("Enter")
        t.wait_for("Mode:  Compile and Simulate")
        t.keys("F10")
        t.wait_for("Successfully Completed.", kit=False, timeout=60)
        t.wait_for("Press ENTER to continue...", kit=False)
        expect(os.path.exists(os.path.join(d, "pal16l8_mux.jed")), "no JEDEC file")
        t.keys("Enter")
        t.wait_for("<F1> for Help")
        # The failing design: its error line and one pause.
        t.keys("Enter")
        t.wait_for("File:  pal16l8_mux.kvl")
        t.keys("F6")
        t.literal("bad")
        t.keys("Enter")
        t.wait_for("File:  bad.kvl")
        t.keys("F10")
        t.wait_for("ERROR E4162-Varnex: Program ended with a nonzero exit status", kit=False, timeout=60)
        t.keys("Enter")
        t.wait_for("<F1> for Help")
        # Its error log, and F10 on the error line.
        t.keys("Right", "Enter", "Down", "Enter")
        t.wait_for("bad.err")
        log = open(os.path.join(d, "bad.err")).read().split("\n")
        line = next(i for i, l in enumerate(log) if l.startswith("ERROR E"))
        number = re.match(r"ERROR E(\d+)-", log[line]).group(1)
        t.keys("Enter")
        t.wait_for("F10 More Information")
        for _ in range(line):
            t.keys("Down")
        t.keys("F10")
        t.wait_for("ERROR E%s " % number)
        t.wait_for("is not declared")
        t.keys("Escape", "Escape")
        t.wait_gone("F10 More Information")
        # The history of the example with the waveform action: the state
        # table, then the printed pages.
        t.keys("Down", "Down", "Enter")
        t.wait_for("History File:  bad.hst")
        t.keys("F6")
        t.literal("pal16l8_mux")
        t.keys("Enter")
        t.wait_for("View As:  State Table")
        t.keys("F10")
        t.wait_for("pal16l8_mux.hst")
        t.wait_for("; position")
        t.keys("Escape")
        t.wait_gone("; position")
        t.keys("Enter")
        t.wait_for("History File:  bad.hst")
        t.keys("F6")
        t.literal("pal16l8_mux")
        t.keys("Down", "Down", "Down", "Down", "Down", "Down", "Enter")
        deadline = time.time() + 30
        while not os.path.exists(os.path.join(d, "printout.txt")) and time.time() < deadline:
            time.sleep(0.05)
        t.wait_for("<F1> for Help")
        t.wait_gone("Creating Waveform File")
        expect(os.path.exists(os.path.join(d, "pal16l8_mux.wav")), "no page file")
        printed = open(os.path.join(d, "printout.txt")).read()
        expect(printed.endswith("\f") and "Waveform generation of design: pal16l8_mux.hst" in printed,
               "printout: %r" % printed[:200])
        # The graphical view: the waveform viewer on the history, driven by
        # its own key script (a snapshot of the waveforms, then Esc Esc).
        t.keys("Enter")
        t.wait_for("History File:  bad.hst")
        t.keys("F6")
        t.literal("pal16l8_mux")
        t.keys("Down", " ")
        t.wait_for("View As:  Waveform (Graphics)")
        t.keys("F10")
        deadline = time.time() + 30
        while not os.path.exists(os.path.join(d, "view.png")) and time.time() < deadline:
            time.sleep(0.05)
        expect(os.path.exists(os.path.join(d, "view.png")), "the viewer drew nothing:\n" + t.capture())
        t.wait_for("<F1> for Help")
        # The editor, on a file name with blanks and a semicolon.
        t.keys("Escape", "Left", "Left", "Enter")
        t.wait_for("Edit a File")
        t.keys("F6")
        t.literal("a b; touch pwned.kvl")
        t.keys("Enter", "F10")
        t.wait_for("<F1> for Help")
        t.wait_gone("Edit a File")
        # The user command on that file: nothing but the command runs.
        t.keys("Right", "Right", "Right", "Right", "Enter")
        t.wait_for("A Show")
        t.keys("Enter")
        deadline = time.time() + 10
        while not os.path.exists(os.path.join(d, "shown.txt")) and time.time() < deadline:
            time.sleep(0.05)
        t.wait_for("A Show")
        t.keys("Escape")
        # A state-machine design translated into KVL source.
        t.keys("Right", "Enter", "Down", "Down", "Enter")
        t.wait_for("Translate a Design")
        t.keys("F6")
        t.literal("lights.smf")
        t.keys("Enter")
        t.wait_for("Output:  lights.kvl")
        t.keys("F10")
        t.wait_for("Translation Successfully Completed.", kit=False, timeout=60)
        expect("CHIP" in open(os.path.join(d, "lights.kvl")).read(), "the translated source")
        t.keys("Enter")
        t.wait_for("Translate...")
        # The options: a new printer, saved.
        t.keys("End", "Enter")
        t.wait_for("Command Shell:")
        t.keys("Down", "Down", "Down", "F6")
        t.literal("saved.txt")
        t.keys("Down", "Down", "Down", "Down", "Down", "Enter")
        t.wait_gone("Command Shell:")
        t.quit("Escape", "Escape")
    finally:
        t.close()
    return t.checkpoints


def second_run(env, d):
    """The next start finds the saved printer; recorded into keys2.txt."""
    t = start(env, d, "record keys2.txt")
    try:
        t.wait_for("Edit   Compile   View")
        t.keys("Left", "Left", "Left", "Enter", "End", "Enter")
        t.wait_for("Printer:  saved.txt")
        t.keys("Escape", "Escape", "Escape")
        t.wait_for("Quit Varnex?")
        t.keys("Right", "Enter")
        t.wait_gone("Quit Varnex?")
        t.keys("C-c")
        t.wait_for("Quit Varnex?")
        t.keys("y", "Enter")
        expect(t.wait_end() == 0, "the shell's status")
    finally:
        t.close()
    return t.checkpoints


def check_results(d, what):
    args = open(os.path.join(d, "editor-args.txt")).read()
    expect(args == "1\n[a b; touch pwned.kvl]\n", "%s: the editor's arguments: %r" % (what, args))
    shown = open(os.path.join(d, "shown.txt")).read()
    expect(shown == "a b; touch pwned.kvl\n", "%s: the user command wrote %r" % (what, shown))
    expect(not os.path.exists(os.path.join(d, "pwned")), "%s: a file name ran a command" % what)
    expect(not os.path.exists(os.path.join(d, "stdwin")), "%s: a file stdwin was made" % what)
    expect(os.path.exists(os.path.join(d, "view.png")), "%s: the waveform viewer did not run" % what)
    expect(os.path.exists(os.path.join(d, "lights.kvl")), "%s: no translation" % what)
    cfg = open(os.path.join(d, "varnex.cfg")).read()
    expect(re.search(r'(?m)^PRINTER "?saved.txt"?$', cfg), "%s: the saved printer: %s" % (what, cfg))
    expect("PLD_MSG" in cfg and "KELDPATH" in cfg, "%s: the configuration lost its keys" % what)


def case_session(env):
    if not shutil.which("tmux"):
        print("tmux is not installed; skipped")
        return
    d = make_dir(env, "terminal", EXTRA_CFG)
    first = first_run(env, d)
    second = second_run(env, d)
    check_results(d, "terminal")
    for name in ("keys1.txt", "keys2.txt"):
        shutil.copy(os.path.join(d, name), env.path(name))
    expect(sum(1 for _, kit in first) >= 20 and sum(1 for _, kit in second) >= 3, "too few screens to compare")
    keys = open(env.path("keys1.txt")).read()
    expect(re.search(r"(?m)^-68\t\t\d+\t\t\t; F10$", keys), "the recording: %s" % keys[:300])
    # Played back on the headless screen, each recording shows the same
    # screens; the files end as they did.
    p, screens = playback(env, "played", env.path("keys1.txt"), EXTRA_CFG)
    same_screens(first, screens, "first run")
    _, screens2 = playback_second(env, p)
    same_screens(second, screens2, "second run")
    check_results(p, "played")


# ---- hangup ----

HANGUP_CFG = ('PROGA "Wait" "echo $$ > child.pid; exec sleep 60" ""\n'
              'PROGB "Fail" "echo last words; exit 3" ""\n')

# Starts a program with the hang-up signal blocked, so that only the end of
# the terminal's input can tell it that the terminal went away.
BLOCK_HANGUP = ("python3 -c 'import os, signal, sys; signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP}); "
                "os.execv(sys.argv[1], sys.argv[1:])'")


def signal_blocked(pid, sig):
    with open("/proc/%d/status" % pid) as f:
        mask = next(int(l.split()[1], 16) for l in f if l.startswith("SigBlk:"))
    return bool(mask & (1 << (sig - 1)))


def case_hangup(env):
    """The shell ends when its terminal goes away or when it is asked to,
    also while a command runs; it leaves the terminal below the last text
    of a command; a terminal too small is told so."""
    if not shutil.which("tmux"):
        print("tmux is not installed; skipped")
        return
    d = make_dir(env, "hangup", HANGUP_CFG)
    # A tmux server for each terminal: one the test ended may still be on
    # its way out when the next terminal starts.
    servers = []

    def new_server():
        servers.append("vxhup%d_%d" % (os.getpid(), len(servers)))
        return servers[-1]
    shell_env = {"VARNEX": os.path.join(d, "varnex.cfg"), "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", ""),
                 "SHELL": TEST_SHELL}

    def started(prefix="", extra_env=None, **options):
        t = Tmux(d, "%s %s -z11" % (prefix, shlex.quote(env.program("varnex"))), dict(shell_env, **(extra_env or {})),
                 server=new_server(), **options)
        t.wait_for("Edit   Compile   View")
        return t, t.shell_pid()
    try:
        # The terminal closed (its tmux server ended) at the menu. The
        # sanitizer build's leak check stops the process with ptrace as it
        # exits; in the process group the closed terminal left orphaned, that
        # stop draws the kernel's SIGHUP and SIGCONT, and the check can wait
        # for ever on a loaded machine. The two closings go without it.
        no_leak_check = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
        t, pid = started(extra_env=no_leak_check)
        subprocess.run(t.tmux + ["kill-server"], check=True)
        wait_process_gone(pid, "terminal closed")
        # Closed again, the hang-up signal blocked: the end of the input alone.
        t, pid = started(BLOCK_HANGUP, no_leak_check)
        expect(signal_blocked(pid, signal.SIGHUP), "the hang-up signal is not blocked")
        subprocess.run(t.tmux + ["kill-server"], check=True)
        wait_process_gone(pid, "terminal closed, hang-up blocked")
        # SIGTERM at the menu: no question, status 1.
        t, pid = started(linger=True)
        os.kill(pid, signal.SIGTERM)
        wait_process_gone(pid, "SIGTERM")
        expect(t.wait_end() == 1, "SIGTERM: the shell's status")
        t.wait_for("[shell ended with 1]", kit=False)
        t.close()
        # A break (SIGINT) asks the exit question; SIGTERM then ends the
        # shell without an answer.
        t, pid = started()
        os.kill(pid, signal.SIGINT)
        t.wait_for("Quit Varnex?")
        os.kill(pid, signal.SIGTERM)
        wait_process_gone(pid, "SIGTERM at the exit question")
        expect(t.wait_end() == 1, "SIGTERM at the exit question: the shell's status")
        t.close()
        # SIGTERM while a user command runs: the command ends, then the shell.
        t, pid = started(linger=True)
        child_pid = os.path.join(d, "child.pid")
        if os.path.exists(child_pid):
            os.remove(child_pid)
        t.keys("Right", "Right", "Right", "Right", "Enter")
        t.wait_for("A Wait")
        t.keys("Enter")
        child = wait_command(child_pid, "sleep")
        expect(process_parent(child) == pid, "the user command does not run under the shell")
        os.kill(pid, signal.SIGTERM)
        wait_process_gone(child, "SIGTERM during a command: the command")
        wait_process_gone(pid, "SIGTERM during a command: the shell")
        expect(t.wait_end() == 1, "SIGTERM during a command: the shell's status")
        t.close()
        # Quit after a command's output: what comes next stands below it.
        t, pid = started(linger=True)
        t.keys("Right", "Right", "Right", "Right", "Enter")
        t.wait_for("B Fail")
        t.keys("Down", "Enter")
        t.wait_for("Press ENTER to continue...", kit=False)
        t.keys("Enter")
        t.wait_for("B Fail")
        t.keys("Escape", "Escape")
        t.wait_for("Quit Varnex?")
        t.keys("Enter")
        screen = t.wait_for("[shell ended with 0]", kit=False)
        lines = screen.split("\n")
        end = next(i for i, l in enumerate(lines) if "[shell ended with 0]" in l)
        expect(end > 0 and lines[end - 1].rstrip() == "Press ENTER to continue..." and
               lines[end].startswith("["), "after Quit the command's text was overwritten:\n" + screen)
        t.close()
        # A terminal of 70 by 20: the shell says what it needs, shows its
        # screen once the terminal is large enough, and Esc ends it.
        t = Tmux(d, "%s -z11" % shlex.quote(env.program("varnex")), shell_env, server=new_server(), size=(70, 20),
                 linger=True)
        t.wait_for("varnex needs a terminal of at least 80 by 25 characters;", kit=False)
        t.wait_for("this one is 70 by 20.", kit=False)
        subprocess.run(t.tmux + ["resize-window", "-t", t.name, "-x", "80", "-y", "25"], check=True)
        t.wait_for("Edit   Compile   View")
        subprocess.run(t.tmux + ["resize-window", "-t", t.name, "-x", "72", "-y", "25"], check=True)
        t.wait_for("this one is 72 by 25.", kit=False)
        t.keys("Escape")
        screen = t.wait_for("[shell ended with 1]", kit=False)
        expect("Varnex : the terminal is 72 by 25 characters; at least 80 by 25 are needed" in
               screen.replace("\n", ""),
               "too small: the shell's last line:\n" + screen)
    finally:
        for server in servers:
            subprocess.run(["tmux", "-L", server, "kill-server"], capture_output=True)


# ---- access ----

def without_rights():
    """The words that run a command as a user without the rights of root:
    user nobody when the test runs as root, nothing when it is unprivileged
    already; None when root can become nobody neither by setpriv nor by
    runuser."""
    if os.geteuid() != 0:
        return []
    for words in (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"], ["runuser", "-u", "nobody", "--"]):
        if shutil.which(words[0]) and subprocess.run(words + ["true"], capture_output=True).returncode == 0:
            return words
    return None


def wait_cwd(t, pid, path, what, timeout=15):
    """Polls until the shell's current directory is `path`."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.readlink("/proc/%d/cwd" % pid) == path and "Name:  " not in t.capture():
            return
        time.sleep(0.05)
    raise Failure("%s: the shell is in %s, not %s:\n%s" % (what, os.readlink("/proc/%d/cwd" % pid), path,
                                                             t.capture()))


def case_access(env):
    if not shutil.which("tmux"):
        print("tmux is not installed; skipped")
        return
    d = make_dir(env, "access")
    shell_env = {"VARNEX": os.path.join(d, "varnex.cfg"), "LANG": "C.UTF-8", "PATH": os.environ.get("PATH", ""),
                 "HOME": d, "SHELL": TEST_SHELL}
    varnex = shlex.quote(env.program("varnex"))
    # Terminals that cannot show the screen are refused at once, saying why.
    for words, why in (("TERM=dumb", "the terminal type dumb cannot place the cursor"),
                       ("-u TERM", "no terminal type: TERM is not set")):
        t = Tmux(d, "env %s %s -z11" % (words, varnex), shell_env, linger=True)
        try:
            screen = t.wait_for("[shell ended with ", kit=False).replace("\n", "")
            expect("[shell ended with 1]" in screen and "Varnex : the screen cannot be started: " + why in screen,
                   "env %s: the shell's end:\n%s" % (words, screen))
        finally:
            t.close()
    drop = without_rights()
    if drop is None:
        print("the test runs as root and can become no user without rights (no setpriv, no runuser); "
              "the rest is skipped")
        return
    # A scratch directory that user nobody may enter, beside the build's
    # programs and data, which must be open to every user.
    for path in (os.path.dirname(env.work), env.work, d):
        os.chmod(path, 0o755)
    probe = subprocess.run(drop + ["sh", "-c", 'test -x "$1" && test -r "$2" && cd "$3"', "sh", env.program("varnex"),
                                   os.path.join(env.share, "varnex.msg"), d], capture_output=True)
    if probe.returncode != 0:
        print("a user without rights cannot reach the built programs or %s; the rest is skipped" % d)
        return
    modes = {"noperm": 0o000, "nox": 0o644}
    for name, mode in modes.items():
        os.makedirs(os.path.join(d, name))
        env.write(os.path.join("access", name, "a.kvl"), "")
        os.chmod(os.path.join(d, name), mode)
    t = Tmux(d, "%s %s -z11" % (" ".join(drop), varnex), shell_env)
    try:
        t.wait_for("Edit   Compile   View")
        pid = t.shell_pid()
        # A file field with a pattern in the unreadable directory.
        t.keys("Right", "Enter")
        t.wait_for("Compile and Simulate")
        t.keys("F6")
        t.literal("noperm/*.kvl")
        t.keys("Enter")
        t.wait_for("Disk Error on noperm: Permission denied")
        expect("No file matches" not in t.capture(), "file field: %s" % t.capture())
        t.keys("Enter", "Escape")
        t.wait_gone("Compile and Simulate")
        t.keys("Left", "Left", "Left", "Left")
        # The directory listing of either directory: the reason, no "No files match".
        t.keys("Enter", "End", "Up", "Up", "Up")
        for name in modes:
            t.keys("Enter")
            t.wait_for("Directory Listing")
            t.keys("F6")
            t.literal(name + "/*")
            t.keys("F10")
            t.wait_for("Disk Error on %s: Permission denied" % name)
            expect("No files match" not in t.capture(), "listing %s/*: %s" % (name, t.capture()))
            t.keys("Enter")
            t.wait_gone("Disk Error")
        # A removed current directory: Change Directory to an absolute
        # path, then to the parent, then to a directory made again.
        t.keys("Down")
        for into, target, lands in (("gone1", d, d), ("gone2", "..", d),
                                    ("again", "sub", os.path.join(d, "again", "sub"))):
            os.makedirs(os.path.join(d, into))
            os.chmod(os.path.join(d, into), 0o755)
            for name, there in ((into, os.path.join(d, into)), (target, lands)):
                t.keys("Enter")
                t.wait_for("Name:  ")
                t.keys("F6")
                t.literal(name)
                t.keys("F10")
                wait_cwd(t, pid, there, "%s, then %s" % (into, name))
                if name == into:
                    os.rmdir(there)
                    if into == "again":
                        os.makedirs(os.path.join(there, "sub"))
        t.quit("Escape", "Escape")
    finally:
        t.close()
        for name in modes:
            os.chmod(os.path.join(d, name), 0o755)


def playback_second(env, d):
    dump = os.path.join(d, "screens2.txt")
    run_env = dict(os.environ, VARNEX=os.path.join(d, "varnex.cfg"), VARNEX_SCREEN="headless",
                   VARNEX_SCREEN_DUMP=dump, SHELL=TEST_SHELL)
    r = subprocess.run([env.program("varnex"), "play", env.path("keys2.txt")], cwd=d, env=run_env, capture_output=True,
                       text=True, timeout=120, stdin=subprocess.DEVNULL)
    expect(r.returncode == 0, "second playback ended with %d\n%s%s" % (r.returncode, r.stdout, r.stderr))
    with open(dump) as f:
        return d, [normal(s) for s in f.read().split("\f\n") if s.strip()]


if __name__ == "__main__":
    sys.exit(run_case_main({"cmdline": case_cmdline, "session": case_session, "hangup": case_hangup,
                            "access": case_access},
                           ["bin", "share", "examples", "work"], Env))
