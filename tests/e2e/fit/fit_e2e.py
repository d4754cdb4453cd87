#!/usr/bin/env python3
"""fit_e2e.py: ferrod on designs that brisel compiled for REF16 (architecture
0) and FT24 (architecture 4): fits with and without the user's pins, designs
that do not fit, the retry policy, the rewritten design database, the
simulation program judged by dovrin against brisel's, the option words.

usage: fit_e2e.py --bin DIR --testdata DIR --golden DIR --work DIR CASE
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Env, expect, read_history, run_case_main  # noqa: E402


def compile_design(env, name, *opts):
    """Copies testdata/<name>.kvl and compiles it for its device."""
    env.compile(os.path.join(env.testdata, name + ".kvl"), *opts)


def ddb_pins(text):
    """Pin text and pin number of every ioname, by the signal it holds."""
    cells = {}
    for m in re.finditer(r'\(cell \(name "([^"]*)"\)\(type 6\)\(spec pin \(str "([^"]*)"\)\)'
                         r'\(spec vpin \(str "([^"]*)"\)\)', text):
        cells[m.group(1)] = (m.group(2), int(m.group(3)))
    pins = {}
    for m in re.finditer(r'\(rel \(name "([^"]*)"\)((?:\(chd "[^"]*"\))+)\)', text):
        if m.group(1) in cells:
            for child in re.findall(r'\(chd "([^"]*)"\)', m.group(2)):
                pins[child] = cells[m.group(1)]
    return pins


def output_children(text):
    m = re.search(r'\(rel \(name "@NOUTPUT"\)((?:\(chd "[^"]*"\))+)\)', text)
    return re.findall(r'\(chd "([^"]*)"\)', m.group(1)) if m else []


# ---------------------------------------------------------------- cases

def case_fits(env):
    """Designs that fit, with the user's pins and with -ignore, on both
    architectures: exit 0, message 407, the pin list and report, the DDB
    rewritten with the fitted pins under their ionames."""
    for name, part in (("pins16", "REF16"), ("count24", "FT24")):
        compile_design(env, name)
        before = env.read(name + ".ddb")
        rc, out = env.run("ferrod", "-f", "-z215", name)
        expect(rc == 0, f"{name}: ferrod {rc}\n{out}")
        expect(f"INFO 407-FERROD:  Design fits the {part}." in out, out)
        expect("Try again" not in out, f"{name}: a retry question\n{out}")
        after = env.read(name + ".ddb")
        pins = ddb_pins(after)
        want = {"pins16": {"CLK": 1, "A": 2, "B": 3, "Q0": 12, "Q1": 13, "G": 16},
                "count24": {"CLK": 1, "CLR": 2, "EN": 3, "Q0": 14, "Q1": 15, "Q2": 16, "Z": 17}}[name]
        for sig, pin in want.items():
            expect(pins.get(sig) == (str(pin), pin), f"{name}: {sig} at {pins.get(sig)}, want {pin}")
        expect(before != after, f"{name}: the DDB was not rewritten")
        ddp = env.read(name + ".ddp").splitlines()
        # Line 1: the line width of the rewritten JEDEC file (REF16's
        # defaults have 36 fuses a line; FT24 gives none).
        expect(ddp[0] == ("36 " if part == "REF16" else "0 ") and ddp[1] == ("20 " if part == "REF16" else "24 "),
               ddp[:3])
        expect(ddp[3] == "@C CLK", f"{name}: pin 1 line {ddp[3]}")
        expect("The design fits." in env.read(name + ".rpt"), "report verdict")
        expect(not env.exists(name + ".jed"), "-z215 wrote a JEDEC file")
    # -ignore: the design is placed freely, every signal still on a pin of
    # the right kind.
    compile_design(env, "pins16")
    rc, out = env.run("ferrod", "-f", "-z215", "-i", "pins16")
    expect(rc == 0, f"-ignore: ferrod {rc}\n{out}")
    pins = ddb_pins(env.read("pins16.ddb"))
    expect(pins["CLK"][1] == 1, f"-ignore: clock on pin {pins['CLK']}")
    for sig in ("Q0", "Q1", "G"):
        expect(12 <= pins[sig][1] <= 19, f"-ignore: {sig} on {pins[sig]}")
    for sig in ("A", "B"):
        expect(2 <= pins[sig][1] <= 11 and pins[sig][1] != 10, f"-ignore: {sig} on {pins[sig]}")
    # Architecture 4 places the widest sums first: the 16-term sum can only
    # go on pin 18 or 19, the 12-term one on 16..21.
    compile_design(env, "wide24")
    rc, out = env.run("ferrod", "-f", "-z215", "-ignore", "wide24")
    expect(rc == 0, f"wide24 -ignore: ferrod {rc}\n{out}")
    pins = ddb_pins(env.read("wide24.ddb"))
    expect(pins["W16"][1] in (18, 19), f"W16 on {pins['W16']}")
    expect(16 <= pins["W12"][1] <= 21, f"W12 on {pins['W12']}")
    # A fit without -z215 goes on to the assembler, which writes the JEDEC
    # file of the reference device.
    rc, out = env.run("ferrod", "-f", "pins16")
    expect(rc == 0 and env.exists("pins16.jed"), f"assembler: {rc}\n{out}")


def case_fails(env):
    """Designs that do not fit: numbered messages and exit status 1; the
    DDB stays as brisel wrote it; the pin list and report are still written."""
    cases = [
        ("wide16", ["317", "E374", "E375"]),                 # nine terms, the device has eight
        ("many16", ["326", "327", "E374", "E375"]),          # nine outputs for eight pins
        ("clkpin16", ["-325", "E303", "RONFA", "E374"]),     # clock from a pin that is none
        ("clkpin24", ["-325", "E303", "RONFA", "FT24", "E374"]),
    ]
    for name, msgs in cases:
        compile_design(env, name)
        before = env.read(name + ".ddb")
        rc, out = env.run("ferrod", "-f", "-z215", name)
        expect(rc == 1, f"{name}: ferrod {rc}\n{out}")
        for m in msgs:
            expect(m in out, f"{name}: no {m}\n{out}")
        expect(env.read(name + ".ddb") == before, f"{name}: the DDB was rewritten")
        expect(env.exists(name + ".ddp") and env.exists(name + ".rpt"), f"{name}: no pin list or report")
        expect("The design does not fit." in env.read(name + ".rpt"), f"{name}: report verdict")
    # FT24: too many terms on the assigned pin; with -keep the run stops.
    compile_design(env, "wide24")
    rc, out = env.run("ferrod", "-f", "-z215", "-keep", "wide24")
    expect(rc == 1, f"wide24 -keep: {rc}\n{out}")
    expect("E334-FERROD:  Signal W16 on pin 14 needs 16 product terms; the pin has 8" in out, out)
    # Too many outputs on FT24: eleven outputs.
    text = "Eleven outputs on FT24.\nCHIP ELEVEN FT24\n\nPIN 2 A\nPIN 3 B\n"
    text += "".join(f"PIN {14 + i} O{i} COMBINATORIAL\n" for i in range(10)) + "PIN 4 O10 COMBINATORIAL\n"
    text += "\nEQUATIONS\n" + "".join(f"O{i} = A * B{' + /A' if i % 2 else ''}\n" for i in range(11))
    with open(env.path("eleven.kvl"), "w") as f:
        f.write(text)
    env.run("brisel", "-f", "eleven.kvl", check=True)
    rc, out = env.run("ferrod", "-f", "-z215", "eleven")
    expect(rc == 1 and "327-FERROD:  The design needs 11 output pins; the device has 10." in out, out)


def case_retry(env):
    """Assigned pins that do not fit: -try re-places without asking, -keep
    stops after 371, and with neither the question of 370 is answered by
    its default (yes) when there is no terminal."""
    compile_design(env, "wide24")
    rc, out = env.run("ferrod", "-z215", "-try", "wide24")
    expect(rc == 0 and "369-FERROD" in out and "372-FERROD" in out, f"-try: {rc}\n{out}")
    expect("Try again" not in out, f"-try asked\n{out}")
    compile_design(env, "wide24")
    rc, out = env.run("ferrod", "-z215", "-keep", "wide24")
    expect(rc == 1 and "371-FERROD" in out and "Try again" not in out, f"-keep: {rc}\n{out}")
    compile_design(env, "wide24")
    rc, out = env.run("ferrod", "-f", "-z215", "-k", "wide24")
    expect(rc == 1 and "371-FERROD" not in out, f"-keep forked prints 371\n{out}")
    compile_design(env, "wide24")
    rc, out = env.run("ferrod", "-z215", "wide24")
    expect(rc == 0, f"default: {rc}\n{out}")
    expect("Try again without the pin assignments?" in out and "372-FERROD" in out, out)


def case_terminal(env):
    """On a terminal the retry question waits for a key: N stops the run."""
    if not shutil.which("tmux"):
        print("tmux is not installed; skipped")
        return
    compile_design(env, "wide24")
    session = f"ferrod{os.getpid()}"
    cmd = (f"cd {env.work} && VARNEX={os.environ['VARNEX']} {os.path.join(env.bin, 'ferrod')} -z215 wide24"
           f" > tty.out 2>&1; echo $? > tty.rc")
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "120", "-y", "30", cmd], check=True)
    try:
        # Generous deadlines: a loaded machine runs the sanitized fitter slowly.
        deadline = time.time() + 60
        while time.time() < deadline:
            time.sleep(0.05)
            if env.exists("tty.out") and "Try again" in env.read("tty.out"):
                break
        expect("Try again" in env.read("tty.out"), "no question on the terminal")
        expect(not env.exists("tty.rc"), "the question did not wait")
        subprocess.run(["tmux", "send-keys", "-t", session, "n"], check=True)
        deadline = time.time() + 60
        while time.time() < deadline:
            time.sleep(0.05)
            if env.exists("tty.rc") and env.read("tty.rc").strip():
                break
        expect(env.read("tty.rc").strip() == "1", f"exit {env.read('tty.rc')}\n{env.read('tty.out')}")
        expect("371-FERROD" in env.read("tty.out"), env.read("tty.out"))
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)


def case_simulation(env):
    """ferrod's simulation program of the fitted design, run in dovrin,
    gives the same rows as brisel's, signal by signal; oe24's output enable
    is inverted for FT24's active-low OE line, in the fuse-map tables and in
    the design database, and still simulates the same."""
    for name in ("pins16", "count24", "oe24"):
        compile_design(env, name, "-s")
        os.rename(env.path(name + ".sim"), env.path(name + "_b.sim"))
        rc, out = env.run("ferrod", "-f", "-z215", name)
        expect(rc == 0 and env.exists(name + ".sim"), f"{name}: ferrod {rc}\n{out}")
        hist = {}
        for sim in (name + "_b", name):
            env.run("dovrin", "-f", "-L", "simprim.lib", sim + ".sim", check=True)
            hist[sim] = read_history(env.read(sim + ".hst"))[0]
        a, b = hist[name + "_b"], hist[name]
        expect(len(a) == len(b) and len(a) > 3, f"{name}: {len(a)} rows against {len(b)}")
        for sig in a[0]:
            expect([r[sig] for r in a] == [r.get(sig) for r in b], f"{name}: column {sig} differs")
        expect("not logic" not in env.read(name + ".hst"), f"{name}: a CHECK failed")
    equ = re.search(r'\(rel \(name "@NEQU"\)((?:\(chd "[^"]*"\))+)\)', env.read("oe24.ddb")).group(1)
    expect('(chd "@!Y.TRST")' in equ and '(chd "Y.TRST")' not in equ, f"OE not inverted in the DDB: {equ}")
    compile_design(env, "pins16")
    os.remove(env.path("pins16.sim"))
    rc, out = env.run("ferrod", "-f", "-z215", "-nosim", "pins16")
    expect(rc == 0 and not env.exists("pins16.sim"), f"-nosim: {rc}\n{out}")


def case_options(env):
    """Option words and their abbreviations."""
    rc, out = env.run("ferrod", "-h")
    expect(rc == 1 and "usage: ferrod [options] file" in out and "-Z201" not in out, out)
    rc, out = env.run("ferrod", "-z")
    expect(rc == 1 and "-Z220\tdo not sort the pterms before fitting" in out, out)
    compile_design(env, "pins16")
    r = env.call("ferrod", "-z2", "-z215", "pins16")
    expect(r.returncode == 0 and "Assigned to pin" in r.stdout, f"-z2 is not verbose\n{r.stdout}")
    r = env.call("ferrod", "-q", "-z215", "pins16")
    expect(r.returncode == 0 and "Unrecognized option: -q" in r.stderr, f"-q: {r.returncode}\n{r.stderr}")
    r = env.call("ferrod", "-f", "-q", "-z215", "pins16")
    expect(r.returncode == 0 and "Unrecognized option" not in r.stderr and "Release" not in r.stdout,
           f"-f -q\n{r.stdout}{r.stderr}")
    rc, out = env.run("ferrod", "-f", "-e", "one", "-e", "two", "-z215", "-keep", "many16x")
    expect(rc == 1 and env.exists("two.err") and not env.exists("one.err"), f"two -e: {rc}")
    expect("E327" in env.read("two.err") and "many16x.ddb" in env.read("two.err"), env.read("two.err"))
    os.remove(env.path("pins16.rpt"))
    rc, out = env.run("ferrod", "-f", "-z215", "-r", "pins16")
    expect(rc == 0 and not env.exists("pins16.rpt") and env.exists("pins16.ddp"), f"-r: {rc}\n{out}")
    rc, out = env.run("ferrod", "-f", "-z215", "-c", "pins16")
    expect(rc == 0 and "The design fits." in out, f"-c: {rc}\n{out}")
    # A failed start-up is explained and ends the run with status 1.
    bare = {k: v for k, v in os.environ.items() if k != "VARNEX"}
    r = env.call("ferrod", "-f", "-z215", "pins16", env=bare)
    expect(r.returncode == 1 and "ERROR ferrod: No 'VARNEX' Environment Variable set." in r.stdout,
           f"no VARNEX: {r.returncode}\n{r.stdout}")


def case_check(env):
    """-check answers by its exit status alone whether the design fits: no
    message (the error log of -e is not written either), no report, pin
    list, simulation program or JEDEC file, the design database as brisel
    wrote it; the same design without -check fits or fails as it answered."""
    for name, fits in (("pins16", True), ("wide16", False), ("many16", False)):
        compile_design(env, name)
        before = env.read(name + ".ddb")
        for ext in ("rpt", "ddp", "sim", "jed", "err"):
            if env.exists(name + "." + ext):
                os.remove(env.path(name + "." + ext))
        rc, out = env.run("ferrod", "-f", "-check", "-e", name, "-try", name)
        expect(rc == (0 if fits else 1) and out == "", f"{name} -check: {rc}\n{out}")
        left = [ext for ext in ("rpt", "ddp", "sim", "jed", "err") if env.exists(name + "." + ext)]
        expect(not left, f"{name} -check wrote files: {left}")
        expect(env.read(name + ".ddb") == before, f"{name} -check rewrote the DDB")
        rc, out = env.run("ferrod", "-f", "-try", name)
        expect(rc == (0 if fits else 1), f"{name} without -check: {rc}\n{out}")
    rc, out = env.run("ferrod", "-h")
    expect("-check\tOnly tell by the exit status whether the design fits" in out, out)


def case_names(env):
    """A design word with two dots reads and rewrites <name>.ddb, and every
    file of the run, the JEDEC file and the simulation program too, is named
    after the whole base; so also when the word is the base itself, as the
    flows hand it. No file of a shorter name is touched."""
    compile_design(env, "pins16")
    shutil.copy(env.path("pins16.ddb"), env.path("my.top.ddb"))
    decoys = {name: f"not the design: {name}\n" for name in ("my.top", "my.ddb", "my.jed", "my.sim", "my.rpt")}
    for name, text in decoys.items():
        with open(env.path(name), "w") as f:
            f.write(text)
    rc, out = env.run("ferrod", "-f", "-z215", "my.top.kvl")
    expect(rc == 0, f"my.top.kvl: {rc}\n{out}")
    expect(env.exists("my.top.ddp") and env.exists("my.top.rpt"), "outputs not named my.top.*")
    for word in ("my.top.kvl", "my.top"):
        for ext in ("jed", "sim", "ddp"):
            if env.exists("my.top." + ext):
                os.remove(env.path("my.top." + ext))
        rc, out = env.run("ferrod", "-f", "-try", word)
        expect(rc == 0, f"{word}: {rc}\n{out}")
        for ext in ("jed", "sim", "ddp", "rpt"):
            expect(env.exists("my.top." + ext), f"{word}: no my.top.{ext}\n{out}")
    for name, text in decoys.items():
        expect(env.read(name) == text, f"{name} was touched")
    rc, out = env.run("ferrod", "-f", "-z215", "absent")
    expect(rc == 1 and "E327-FERROD:  absent.ddb: ddbLoad failed" in out, out)


def case_inputs(env):
    """The DDB file is the run's input: an error log of its name is refused
    at start-up, and a report or pin list that is the same file under
    another name (a hard link) is not written over it; the design database
    stays as brisel wrote it."""
    compile_design(env, "pins16")
    compiled = env.read("pins16.ddb")
    rc, out = env.run("ferrod", "-f", "-try", "-z211", "-e", "pins16.ddb", "pins16")
    expect(rc == 1 and "can't open error log for output: pins16.ddb" in out, f"-e pins16.ddb: {rc}\n{out}")
    expect(env.read("pins16.ddb") == compiled, "the error log was written into pins16.ddb")
    for ext in ("rpt", "ddp"):
        for other in ("rpt", "ddp", "jed", "sim"):
            if env.exists("pins16." + other):
                os.remove(env.path("pins16." + other))
        os.link(env.path("pins16.ddb"), env.path("pins16." + ext))
        rc, out = env.run("ferrod", "-f", "-try", "-z211", "pins16")
        expect(env.read("pins16.ddb") == compiled, f"the .{ext} file was written over pins16.ddb: {rc}\n{out}")


def case_regression(env):
    """-z211: the design is fitted but its DDB stays as it was."""
    compile_design(env, "pins16")
    before = env.read("pins16.ddb")
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "pins16")
    expect(rc == 0 and env.read("pins16.ddb") == before, f"-z211: {rc}\n{out}")
    expect("FIT release" not in env.read("pins16.rpt"), "-z211 report has the tag line")


def case_interrupt(env):
    """Ctrl-Break at moments across a run: the run either finishes or ends
    with 1 after the warning of 401 (a break before the program has started
    takes the system's default), and the DDB file is either the one brisel
    wrote or the complete fitted one, never a cut one; no JEDEC file."""
    import signal
    compile_design(env, "count24")
    compiled = env.read("count24.ddb")
    args = [os.path.join(env.bin, "ferrod"), "-f", "-z215", "-z201", "count24"]
    start = time.monotonic()
    rc, out = env.run("ferrod", *args[1:])
    expect(rc == 0, out)
    length = time.monotonic() - start
    fitted = env.read("count24.ddb")
    seen = {}
    for i in range(16):
        with open(env.path("count24.ddb"), "w", encoding="latin-1") as f:
            f.write(compiled)
        p = subprocess.Popen(args, cwd=env.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        time.sleep(length * i / 12)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
        seen[p.returncode] = seen.get(p.returncode, 0) + 1
        expect(p.returncode in (0, 1, -signal.SIGINT), f"exit {p.returncode}\n{out}{err}")
        if p.returncode == 1:
            expect("WARNING 401: Process aborted by user interrupt." in err, f"no 401\n{out}{err}")
        expect(env.read("count24.ddb") in (compiled, fitted), f"a cut DDB file at step {i}")
        expect(not env.exists("count24.jed"), "a JEDEC file")
    print("exit statuses:", seen)


def case_dump(env):
    """The .rd2 dump with headers and equations of a small design."""
    compile_design(env, "pins16")
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "-z204", "pins16")
    expect(rc == 0 and "373-FERROD" in out, out)
    got = env.read("pins16.rd2")
    with open(os.path.join(env.golden, "pins16.rd2"), encoding="latin-1") as f:
        want = f.read()
    if got != want:
        sys.stdout.write(got)
    expect(got == want, "pins16.rd2 differs from its golden file")


CASES = {
    "check": case_check,
    "fits": case_fits, "fails": case_fails, "retry": case_retry, "terminal": case_terminal,
    "simulation": case_simulation, "options": case_options, "names": case_names,
    "regression": case_regression, "dump": case_dump, "interrupt": case_interrupt, "inputs": case_inputs,
}


if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ["bin", "testdata", "golden", "work"], Env))
