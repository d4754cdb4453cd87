#!/usr/bin/env python3
"""vectors_e2e.py: the JEDEC utilities on the JEDEC files of the device flow.

`floran COMPILE` on the real-part examples and on designs for every shipped
part (with a SIMULATION section) ends with tesmid: the JEDEC file carries
the history's rows as test vectors. Judged by Debian's jedutil (it reads the
file with its V fields, and its fuse map equals that of the file the flow
left before tesmid: both converted to binary and compared) and by readers
written here (the vectors are the history's rows on the pin list's pins).
Then harnol lists each file and kessad rebuilds it: jedutil reads the same
fuse map from the rebuilt file, and a listing with one mark flipped gives a
file that differs in exactly that fuse. On a terminal (tmux) kessad's
overwrite question waits for its answer.

usage: vectors_e2e.py --bin DIR --share DIR --examples DIR --work DIR CASE
"""
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "device"))
from e2ekit import Env, expect, read_history, run_case_main  # noqa: E402
from device_e2e import PARTS, make_design, write_kvl  # noqa: E402

# The device description file (and fuse map) of each part.
TYPES = {"PAL16L8": "p16l8", "PAL16R4": "p16r4", "PAL16R6": "p16r6", "PAL16R8": "p16r8", "PAL20L8": "p20l8",
         "PAL20R8": "p20r8", "PAL22V10": "p22v10", "GAL22V10": "g22v10"}
# The 22V10 in its 28-pin package: its listings name the package's leads.
TYPES.update({name + "-PLCC": TYPES[name] + "plcc" for name in ("PAL22V10", "GAL22V10")})
# The GAL16V8 and GAL20V8: a device description file per mode; named alone,
# the chip is listed in the mode that its JEDEC file's PART note names.
TYPES.update({"GAL%dV8-%s" % (n, m): "g%dv8%s" % (n, m.lower()) for n in (16, 20) for m in "SCR"})
TYPES.update({"GAL16V8": None, "GAL20V8": None})


def binary(env, jed, copy_as=None):
    """The fuse map as jedutil converts it to binary."""
    if copy_as:
        env.copy(env.path(jed), copy_as)
        jed = copy_as
    rc, out = env.run("jedutil", "-convert", jed, jed + ".bin")
    expect(rc == 0, "jedutil refused %s:\n%s" % (jed, out))
    with open(env.path(jed + ".bin"), "rb") as f:
        return f.read()


def jed_fields(data):
    """The fields between STX and ETX, and the fuses (QF of them, the F
    state where no L field says otherwise)."""
    body = data[data.index("\x02") + 1:data.index("\x03")]
    fields = [f.strip() for f in body.split("*")[1:]]
    qf = next(int(f[2:]) for f in fields if f.startswith("QF"))
    default = next((f[1:].strip() for f in fields if f.startswith("F")), "0")
    fuses = [default] * qf
    for f in fields:
        if f.startswith("L"):
            addr, bits = re.match(r"L(\d+)\s*(.*)", f, re.S).groups()
            bits = re.sub(r"\s", "", bits)
            fuses[int(addr):int(addr) + len(bits)] = list(bits)
    vectors = [re.match(r"V\d+ (.*)", f, re.S).group(1) for f in fields if f.startswith("V")]
    return fields, "".join(fuses), vectors


def read_pin_list(text):
    lines = text.splitlines()
    count, limit = int(lines[1]), int(lines[2])
    pins = []
    for line in lines[3:3 + count]:
        clock = line.startswith("@C ")
        pins.append((line[3:].strip() if clock else line.strip(), clock))
    return pins, limit


def expected_vectors(hst, ddp):
    """The vector of each history row up to the preload row that takes the
    preload limit below 0: per pin its signal's value ("P" on a clock pin in
    a preload row), "X" for a free pin, "N" for the others."""
    rows, _ = read_history(hst)
    pins, limit = read_pin_list(ddp)
    labels = [k for k in (rows[0] if rows else {}) if k != "_preload"]
    vectors = []
    for row in rows:
        if row["_preload"]:
            limit -= 1
            if limit < 0:
                break
        v = ["X" if name in ("@NCI", "@NCO") else "N" for name, _ in pins]
        for label in labels:
            first = next((k for k, (name, _) in enumerate(pins) if name.upper() == label.upper()), None)
            if first is not None:
                v[first] = "P" if row["_preload"] and pins[first][1] else row[label][:1]
        vectors.append("".join(v))
    return vectors


def check_design(env, base, part):
    """The device flow with and without simulation, then the listing and
    the rebuilt file."""
    rc, out = env.floran("-sim", base)
    expect(rc == 0, "%s: floran without simulation exited %d\n%s" % (base, rc, out))
    shutil.copy(env.path(base + ".jed"), env.path(base + "_before.jed"))
    rc, out = env.floran(base)
    expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out))
    expect("INFO TESMID:  Total vectors written" in out, "%s: no tesmid run in the flow\n%s" % (base, out))
    jed = env.read(base + ".jed", newline="")
    _, fuses, vectors = jed_fields(jed)
    expect(binary(env, base + ".jed") == binary(env, base + "_before.jed"), "%s: tesmid changed the fuse map" % base)
    rc, out = env.run("jedutil", "-view", base + ".jed", PARTS.get(part, {}).get("view", part))
    expect(rc == 0, "%s: jedutil -view refused the file with vectors\n%s" % (base, out))
    want = expected_vectors(env.read(base + ".hst", newline=""), env.read(base + ".ddp", newline=""))
    expect(vectors, "%s: no test vectors" % base)
    expect(vectors == want, "%s: vectors\n  %s\nnot the history's rows\n  %s" % (base, vectors, want))

    dtype = TYPES[part]
    if dtype is None:
        mode = re.search(r"^N PART: (\S+) \*", jed, re.M | re.I).group(1).upper()
        dtype = TYPES[mode]
    rc, out = env.run("harnol", base, dtype)
    expect(rc == 0, "%s: harnol exited %d\n%s" % (base, rc, out))
    rc, out = env.run("kessad", base, dtype)
    expect(rc == 0, "%s: kessad exited %d\n%s" % (base, rc, out))
    expect(binary(env, base + ".rjd", base + "_rebuilt.jed") == binary(env, base + ".jed"),
           "%s: the rebuilt file has another fuse map" % base)

    # One mark flipped in the middle of the listing.
    listing = env.read(base + ".hrn", newline="").split("\n")
    marks = [i for i, line in enumerate(listing) if line.endswith(" *") and line[:1] in "+."]
    at = marks[len(marks) // 2]
    before = sum(len(re.match(r"[+.]*", listing[i]).group(0)) for i in marks if i < at)
    line = listing[at]
    listing[at] = (". " if line[0] == "+" else "+ ")[0] + line[1:]
    with open(env.path(base + ".hrn"), "w", newline="") as f:
        f.write("\n".join(listing))
    os.remove(env.path(base + ".rjd"))
    rc, out = env.run("kessad", base, dtype)
    expect(rc == 0, "%s: kessad on the edited listing exited %d\n%s" % (base, rc, out))
    _, edited, _ = jed_fields(env.read(base + ".rjd", newline=""))
    differ = [i for i in range(len(fuses)) if edited[i] != fuses[i]]
    expect(differ == [before], "%s: the flipped mark of fuse %d changed fuses %s" % (base, before, differ))


def simulation_section(rng, inputs, registered):
    """Random input values, a clock pulse after each where the design has
    registers, every pin traced."""
    names = sorted(inputs)
    lines = ["", "SIMULATION", "TRACE_ON " + " ".join((["CLK"] if registered else []) + names)]
    if registered:
        lines.append("SETF /CLK")
    for _ in range(6):
        lines.append("SETF " + " ".join(("" if rng.random() < 0.5 else "/") + n for n in names))
        if registered:
            lines.append("CLOCKF CLK")
    lines.append("TRACE_OFF")
    return "\n".join(lines) + "\n"


def parts_case(gal):
    """A design with a SIMULATION section on every shipped part of one
    group: the GAL16V8 and GAL20V8 in each mode (named alone, one takes a
    mode), or the other parts; two groups, so that they run side by side."""
    def case(env):
        for part in (p for p in PARTS if TYPES.get(p, "") is not None and ("V8" in p) == gal):
            rng = random.Random(7)
            inputs, outs = make_design(part, rng)
            base = "v" + part.lower()
            registered = any(o.reg for o in outs)
            write_kvl(env.path(base + ".kvl"), part, inputs, outs, registered)
            with open(env.path(base + ".kvl"), "a") as f:
                f.write(simulation_section(rng, inputs, registered))
            check_design(env, base, part)
    return case


def case_examples(env):
    """The shipped real-part examples."""
    found = 0
    for name in sorted(os.listdir(env.examples)):
        text = open(os.path.join(env.examples, name)).read() if name.endswith(".kvl") else ""
        m = re.search(r"^CHIP\s+\w+\s+(\S+)", text, re.M)
        if not m or m.group(1).upper() not in TYPES:
            continue
        found += 1
        shutil.copy(os.path.join(env.examples, name), env.path(name))
        check_design(env, name[:-4], m.group(1).upper())
    expect(found >= 3, "fewer than three real-part examples")


def kessad_on_terminal(env, base, keys):
    """kessad in a terminal of its own, answering the overwrite question
    with `keys`; gives what it printed."""
    session = "kessad%d" % os.getpid()
    cmd = "cd %s && VARNEX=%s %s %s p16l8 > tty.out 2>&1; echo $? > tty.rc" % (
        shlex.quote(env.work), shlex.quote(os.environ["VARNEX"]), shlex.quote(os.path.join(env.bin, "kessad")),
        shlex.quote(base))
    for f in ("tty.out", "tty.rc"):
        if os.path.exists(env.path(f)):
            os.remove(env.path(f))
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "120", "-y", "30", cmd], check=True)
    try:
        for _ in range(100):
            time.sleep(0.05)
            if os.path.exists(env.path("tty.out")) and "overwrite?" in env.read("tty.out", newline=""):
                break
        expect("overwrite? [n]" in env.read("tty.out", newline=""), "no question on the terminal")
        expect(not os.path.exists(env.path("tty.rc")), "the question did not wait")
        subprocess.run(["tmux", "send-keys", "-t", session, *keys], check=True)
        for _ in range(100):
            time.sleep(0.05)
            if os.path.exists(env.path("tty.rc")) and env.read("tty.rc", newline="").strip():
                break
        expect(env.read("tty.rc", newline="").strip() == "0", "kessad exited %s\n%s" % (env.read("tty.rc", newline=""), env.read("tty.out", newline="")))
        return env.read("tty.out", newline="")
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)


def case_terminal(env):
    """On a terminal kessad's overwrite question waits for an answer: n (or
    the end of input) keeps the old file, y replaces it."""
    if not shutil.which("tmux"):
        print("tmux is not installed; skipped")
        return
    shutil.copy(os.path.join(env.examples, "pal16l8_mux.kvl"), env.path("m.kvl"))
    rc, out = env.floran("m")
    expect(rc == 0, "floran exited %d\n%s" % (rc, out))
    rc, out = env.run("harnol", "m", "p16l8")
    expect(rc == 0, "harnol exited %d\n%s" % (rc, out))
    for keys, kept in ((["n", "Enter"], True), (["C-d"], True), (["N", "Enter"], True), (["y", "Enter"], False)):
        with open(env.path("m.rjd"), "w") as f:
            f.write("an earlier file\n")
        out = kessad_on_terminal(env, "m", keys)
        expect((env.read("m.rjd", newline="") == "an earlier file\n") == kept, "answer %s: %s\n%s" % (keys, kept, out))


if __name__ == "__main__":
    sys.exit(run_case_main({"parts_fixed": parts_case(False), "parts_gal": parts_case(True), "examples": case_examples, "terminal": case_terminal}, ["bin", "share", "examples", "work"],
                           Env))
