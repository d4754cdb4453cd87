#!/usr/bin/env python3
"""jedtest_test.py: the JEDEC functional tester judged.

jedutil: random fuse maps for every part and mode (random product rows of a
few literals, random architecture fuses) are decoded by Debian's
`jedutil -view FILE PART`; each output's kind and polarity, each sum (or
register input), output enable and the 22V10's reset and preset rows of the
tester's model must equal jedutil's equations, evaluated over random
assignments of the array's inputs. That checks the tester's layouts against
a reader written by others.

vectors: small JEDEC files with vectors that must pass and vectors that
must fail (a wrong level, Z on an enabled output, preload, reset, preset at
the clock edge, a bad checksum, power-up of a bipolar register), and the
command line's exit statuses.

usage: jedtest_test.py --work DIR CASE
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import jedtest  # noqa: E402
from jedview import parse_view, sop  # noqa: E402


class Fail(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Fail(what)


# --- writing fuse maps ------------------------------------------------------

def jedec_text(fuses, vectors=(), pins=None, checksum=None, crlf=False, notes=(), xfield=None):
    """A JEDEC file of the fuses (and vectors), as a programmer reads it."""
    nl = "\r\n" if crlf else "\n"
    out = ["\x02Made by the tester's own test.*" + nl]
    out += ["N %s*%s" % (n, nl) for n in notes]
    out.append("QF%d*%s" % (len(fuses), nl))
    if pins:
        out.append("QP%d*%s" % (pins, nl))
    if vectors:
        out.append("QV%d*%s" % (len(vectors), nl))
    if xfield is not None:
        out.append("X%d*%s" % (xfield, nl))
    out.append("F0*%s" % nl)
    for a in range(0, len(fuses), 32):
        row = "".join(map(str, fuses[a:a + 32]))
        if "1" in row:
            out.append("L%05d %s*%s" % (a, row, nl))
    out.append("C%04X*%s" % (jedtest.fuse_checksum(fuses) if checksum is None else checksum, nl))
    for k, v in enumerate(vectors, 1):
        out.append("V%04d %s*%s" % (k, v, nl))
    out.append("\x03")
    text = "".join(out)
    return text + "%04X" % (sum(ord(c) for c in text[text.index("\x02"):]) & 0xFFFF)


class Map:
    """A fuse map of a part under construction: every fuse intact (every
    product row false), then rows set from literals."""

    def __init__(self, part, mode=None):
        self.part = part
        self.fuses = [0] * jedtest.PART_FUSES[part]
        self.mode = mode
        if part.endswith("V8"):
            spec = jedtest.GALV8_SPECS[part]
            syn, ac0 = {"registered": (0, 1), "complex": (1, 1), "simple": (1, 0)}[mode]
            self.fuses[spec["syn"]], self.fuses[spec["ac0"]] = syn, ac0
            for r in range(64):
                self.fuses[spec["ptd"] + r] = 1
        self.dev = self.device()

    def device(self):
        self.dev = jedtest.build_device(self.part, self.fuses)
        return self.dev

    def set_row(self, row, lits):
        """Row `row` with the literals (pair, level); None leaves it false,
        [] makes it true."""
        n = self.dev.ncols
        for c in range(n):
            self.fuses[row * n + c] = 0 if lits is None else 1
        for p, level in lits or []:
            self.fuses[row * n + 2 * p + (0 if level else 1)] = 0

    def pair_of(self, name):
        """The pair that carries a signal named like jedutil's iN/oN (pin N)
        or rfN (feedback of the register on pin N)."""
        m = re.match(r"(/?)(i|o|rf)(\d+)$", name)
        kind = "fb" if m.group(2) == "rf" else "pin"
        n = int(m.group(3))
        for p, src in enumerate(self.dev.pairs):
            if src == (kind, n) or (kind == "pin" and src == ("fb", n)):
                return p, not m.group(1)
        raise KeyError(name)

    def term(self, text):
        """Literals of a product written as 'i2 & /o17'."""
        return [self.pair_of(lit.strip()) for lit in text.split("&")]


# --- jedutil's view ----------------------------------------------------------

def var_of(name):
    m = re.match(r"(i|o|rf)(\d+)$", name)
    return ("q" if m.group(1) == "rf" else "p") + m.group(2)


def eval_sop(terms, env):
    return int(any(all(env[var_of(n)] == level for n, level in t) for t in terms))


# --- the model's side ------------------------------------------------------

def pair_var(dev, src):
    if src[0] == "pin":
        return "p%d" % src[1]
    if src[0] == "fb":
        cell = dev.cell_at[src[1]]
        return ("q%d" if cell.kind == "reg" else "p%d") % src[1]
    return None


def model_row(dev, row, env):
    lits = dev.term(row)
    if lits is None:
        return 0
    return int(all(env[pair_var(dev, dev.pairs[p])] == level for p, level in lits))


def model_sum(dev, cell, env):
    return int(any(model_row(dev, r, env) for r in cell.rows))


# --- random fuse maps ----------------------------------------------------------

MODES = [("PAL16L8", None), ("PAL16R4", None), ("PAL16R6", None), ("PAL16R8", None), ("PAL20L8", None),
         ("PAL20R8", None), ("PAL22V10", None), ("GAL22V10", None)]
MODES += [(p, m) for p in ("GAL16V8", "GAL20V8") for m in ("registered", "complex", "simple")]


def random_map(part, mode, rng):
    m = Map(part, mode)
    f = m.fuses
    if "22V10" in part:
        for k in range(10):
            f[5808 + 2 * k], f[5809 + 2 * k] = rng.randint(0, 1), rng.randint(0, 1)
    if part.endswith("V8"):
        spec = jedtest.GALV8_SPECS[part]
        olmc = spec["olmc"]
        for k, pin in enumerate(olmc):
            f[spec["xor"] + k] = rng.randint(0, 1)
            ac1 = rng.random() < 0.5
            if mode == "complex":
                ac1 = True  # a complex-mode cell is combinatorial with its own enable
            if mode == "simple" and k in (3, 4):
                ac1 = False  # the middle cells have no input path
            f[spec["ac1"] + k] = int(ac1)
        for r in rng.sample(range(64), 4):
            f[spec["ptd"] + r] = 0
    dev = m.device()
    usable = [p for p, src in enumerate(dev.pairs) if src[0] != "none"]

    # jedutil reads a sum row with every fuse blown (always true) as unused,
    # so only enable rows get one (jedutil's "vcc").
    def product():
        return [(p, rng.randint(0, 1)) for p in rng.sample(usable, rng.randint(1, 3))]

    for cell in dev.cells:
        for r in cell.rows:
            if rng.random() < 0.4:
                m.set_row(r, product())
        if cell.oe[0] == "row":
            m.set_row(cell.oe[1], product() if rng.random() < 0.7 else [])
    if dev.ar_row is not None:
        m.set_row(dev.ar_row, product() if rng.random() < 0.7 else None)
        m.set_row(dev.sp_row, product() if rng.random() < 0.7 else None)
    m.device()
    return m


def compare_with_jedutil(m, view, rng):
    """The faults between the model and jedutil's view of one fuse map."""
    dev = m.dev
    outputs, eqs, oes, sections = parse_view(view)
    faults = []
    names = {pair_var(dev, s) for s in dev.pairs if s[0] != "none"}
    sums = [t for _, _, t in eqs.values()] + [sop(o) for o in oes.values() if o != "OE"] + list(sections.values())
    names |= {var_of(n) for t in sums for p in t for n, _ in p}
    envs = [{n: rng.randint(0, 1) for n in names} for _ in range(48)]
    for cell in dev.cells:
        pin = cell.pin
        if pin not in outputs:
            # jedutil leaves out an output that is never enabled
            never = cell.kind == "input" or (cell.oe[0] == "row" and dev.term(cell.oe[1]) is None) or \
                cell.oe == ("const", 0)
            if not never:
                faults.append("pin %d: jedutil has no output, the model %s" % (pin, cell.kind))
            continue
        registered, high = outputs[pin]
        low = not high
        if registered != (cell.kind == "reg"):
            faults.append("pin %d: jedutil registered=%s, the model %s" % (pin, registered, cell.kind))
            continue
        inverted = cell.invert if cell.kind == "comb" else cell.q_to_pin_inverted != cell.d_invert
        if low != inverted:
            faults.append("pin %d: jedutil active %s, the model the other" % (pin, "low" if low else "high"))
        if pin in eqs:
            neg, _, terms = eqs[pin]
        else:
            neg, terms = False, []
        for env in envs:
            want = model_sum(dev, cell, env) ^ inverted
            got = eval_sop(terms, env) ^ neg
            if want != got:
                faults.append("pin %d: the sum differs at %s" % (pin, env))
                break
        oe = oes.get(pin, "vcc")
        kind, arg = cell.oe
        if kind == "pin":
            if oe != "OE":
                faults.append("pin %d: jedutil enables by %r, the model by pin %d" % (pin, oe, arg))
        elif kind == "const":
            if oe != "vcc" or arg != 1:
                faults.append("pin %d: jedutil enables by %r, the model %s" % (pin, oe, arg))
        else:
            for env in envs:
                if model_row(dev, arg, env) != eval_sop(sop(oe), env):
                    faults.append("pin %d: the enable %r differs at %s" % (pin, oe, env))
                    break
    for title, row in (("Asynchronous Reset", dev.ar_row), ("Synchronous Preset", dev.sp_row)):
        if row is None:
            continue
        terms = sections.get(title, [])
        for env in envs:
            if model_row(dev, row, env) != eval_sop(terms, env):
                faults.append("%s differs at %s" % (title, env))
                break
    return faults


def case_jedutil(work):
    rng = random.Random(2501)
    for part, mode in MODES:
        for k in range(8):
            m = random_map(part, mode, rng)
            path = os.path.join(work, "%s_%s_%d.jed" % (part.lower(), mode or "", k))
            with open(path, "w", encoding="latin-1") as f:
                f.write(jedec_text(m.fuses))
            run = subprocess.run(["jedutil", "-view", path, part], capture_output=True, text=True)
            expect(run.returncode == 0, "jedutil refused %s: %s" % (path, run.stdout + run.stderr))
            faults = compare_with_jedutil(m, run.stdout, rng)
            expect(not faults, "%s %s map %d (%s):\n  %s" % (part, mode or "", k, path, "\n  ".join(faults)))
        print("%s %s: the model reads as jedutil does" % (part, mode or ""))


# --- vectors ---------------------------------------------------------------------

def vec(npins, **conds):
    """A vector: pins given as p<N>=char, the others X, power pins N."""
    v = ["X"] * npins
    ground = (10, 20) if npins == 20 else (12, 24)
    for g in ground:
        v[g - 1] = "N"
    for k, ch in conds.items():
        v[int(k[1:]) - 1] = ch
    return "".join(v)


def set_cells(m, cells):
    """Each cell's sum rows and enable row from texts: cells {pin: ([products],
    oe)} (oe None: always on; a cell enabled by the enable pin has no row)."""
    for pin, (sums, oe) in cells.items():
        cell = m.dev.cell_at[pin]
        for r, t in zip(cell.rows, sums):
            m.set_row(r, m.term(t))
        if cell.oe[0] == "row":
            m.set_row(cell.oe[1], [] if oe is None else m.term(oe))


def v10_map(cells, ar=None, sp=None, part="GAL22V10"):
    """A 22V10 fuse map: cells {pin: (registered, active_high, [products], oe)}
    where products and oe are texts like 'i2 & /i3' (oe None: always on)."""
    m = Map(part)
    for k in range(10):
        pin = 23 - k
        if pin in cells:
            reg, high = cells[pin][:2]
            m.fuses[5808 + 2 * k], m.fuses[5809 + 2 * k] = int(high), int(not reg)
    m.device()
    set_cells(m, {pin: c[2:] for pin, c in cells.items()})
    if ar:
        m.set_row(m.dev.ar_row, m.term(ar))
    if sp:
        m.set_row(m.dev.sp_row, m.term(sp))
    m.device()
    return m


def pal_map(part, cells):
    """A PAL fuse map: cells {pin: ([products], oe)} (oe None: always on;
    a registered cell's enable is the enable pin)."""
    m = Map(part)
    set_cells(m, cells)
    m.device()
    return m


def galv8_map(part, mode, cells):
    """A GAL16V8/20V8 fuse map: cells {pin: (registered, active_high,
    [products], oe)}; a pin not named is an input (simple mode) or a
    combinatorial output never enabled."""
    m = Map(part, mode)
    spec = jedtest.GALV8_SPECS[part]
    for k, pin in enumerate(spec["olmc"]):
        reg, high = cells.get(pin, (False, False))[:2]
        m.fuses[spec["xor"] + k] = int(high)
        m.fuses[spec["ac1"] + k] = int(not reg) if mode != "simple" else int(pin not in cells)
    m.device()
    set_cells(m, {pin: c[2:] for pin, c in cells.items()})
    m.device()
    return m


def counter_16r8():
    """A PAL16R8: pin 19 toggles (D = its pin, the pin /Q), pin 18 takes the
    level of pin 2 at each edge (D = /pin 2)."""
    return pal_map("PAL16R8", {19: (["rf19"], None), 18: (["/i2"], None)})


# Each case: a name, the map maker, the part name for the tester, the pin
# count of the vectors, the vectors, and the failures wanted as (vector, pin).
VECTOR_CASES = [
    # A PAL16L8 and-gate on pin 19 (active low), enabled by pin 3 high.
    ("and gate", lambda: pal_map("PAL16L8", {19: (["i1 & i2"], "i3")}), "PAL16L8", 20,
     [vec(20, p1="1", p2="1", p3="1", p19="L"), vec(20, p1="0", p2="1", p3="1", p19="H"),
      vec(20, p1="1", p2="1", p3="0", p19="Z")], []),
    ("and gate, wrong level and Z on an enabled output",
     lambda: pal_map("PAL16L8", {19: (["i1 & i2"], "i3")}), "PAL16L8", 20,
     [vec(20, p1="1", p2="1", p3="1", p19="H"), vec(20, p1="0", p2="1", p3="1", p19="Z"),
      vec(20, p1="1", p2="1", p3="0", p19="L")], [(1, 19), (2, 19), (3, 19)]),
    ("a disabled output is an input of the array",
     lambda: pal_map("PAL16L8", {18: (["o17"], None), 17: (["i2"], "i3")}), "PAL16L8", 20,
     [vec(20, p2="1", p3="0", p17="1", p18="L"), vec(20, p2="1", p3="0", p17="0", p18="H"),
      vec(20, p2="1", p3="1", p18="H")], []),
    ("a bipolar register is unknown until clocked", counter_16r8, "PAL16R8", 20,
     [vec(20, p1="0", p11="0", p2="0", p18="L"), vec(20, p1="C", p11="0", p2="0", p18="L"),
      vec(20, p1="C", p11="0", p2="1", p18="H"), vec(20, p1="0", p11="1", p2="0", p18="Z")], [(1, 18)]),
    ("the clock pin rising between vectors clocks; a toggle", counter_16r8, "PAL16R8", 20,
     [vec(20, p1="P", p11="0", p19="L", p18="H"), vec(20, p1="0", p11="0", p19="L"),
      vec(20, p1="1", p11="0", p19="H"), vec(20, p1="1", p11="0", p19="H"),
      vec(20, p1="0", p11="0", p19="H"), vec(20, p1="C", p11="0", p19="L"),
      vec(20, p1="1", p11="0", p19="H"), vec(20, p1="K", p11="0", p19="L"),
      vec(20, p1="0", p11="0", p19="L"), vec(20, p1="K", p11="0", p19="L")], []),  # from low, K has two edges
    ("preload the wrong way round", counter_16r8, "PAL16R8", 20,
     [vec(20, p1="P", p11="0", p19="H"), vec(20, p1="0", p11="0", p19="L")], [(2, 19)]),
    # A 22V10 register pin 23 active low, D = pin 2, reset by pin 3, preset by
    # pin 4 at the edge; pin 22 active high registered D = pin 2.
    ("22V10 reset and preset", lambda: v10_map({23: (True, False, ["i2"], None), 22: (True, True, ["i2"], None)},
                                              ar="i3", sp="i4"), "GAL22V10", 24,
     [vec(24, p1="0", p2="1", p3="0", p4="0", p23="H", p22="L"),  # power-up: Q=0
      vec(24, p1="C", p2="1", p3="0", p4="0", p23="L", p22="H"),
      vec(24, p1="0", p2="1", p3="1", p4="0", p23="H", p22="L"),  # reset: Q=0 at once
      vec(24, p1="0", p2="0", p3="0", p4="1", p23="H", p22="L"),  # preset waits for the edge
      vec(24, p1="C", p2="0", p3="0", p4="1", p23="L", p22="H"),
      vec(24, p1="C", p2="0", p3="1", p4="1", p23="H", p22="L")], []),  # reset beats preset
    ("22V10 preset taken as asynchronous, reset as a low pin",
     lambda: v10_map({23: (True, False, ["i2"], None), 22: (True, True, ["i2"], None)}, ar="i3", sp="i4"),
     "GAL22V10", 24,
     [vec(24, p1="0", p2="0", p3="0", p4="1", p23="L", p22="H"),
      vec(24, p1="0", p2="1", p3="1", p4="0", p23="L", p22="L")], [(1, 23), (1, 22), (2, 23)]),
    ("22V10 feedback: /Q of a register whatever its polarity, the pin of a combinatorial cell",
     lambda: v10_map({23: (True, True, ["i2"], "i5"), 21: (False, True, ["rf23"], None),
                      20: (False, False, ["o19"], None), 19: (False, True, ["i2"], "i3")}, part="PAL22V10"),
     "PAL22V10", 24,
     [vec(24, p1="C", p2="1", p3="1", p5="1", p23="H", p21="L", p20="L", p19="H"),
      vec(24, p1="0", p2="1", p3="0", p5="0", p23="Z", p21="L", p19="0", p20="H"),
      vec(24, p1="0", p2="1", p3="0", p5="0", p23="Z", p19="1", p20="L")], []),
    ("22V10 in its 28-lead package: the leads",
     lambda: v10_map({23: (False, True, ["i1 & i13"], None)}), "GAL22V10-PLCC", 28,
     ["".join({2: "1", 16: "1", 27: "H", 14: "N", 28: "N"}.get(k, "X") for k in range(1, 29)),
      "".join({2: "1", 16: "0", 27: "H", 14: "N", 28: "N"}.get(k, "X") for k in range(1, 29))], [(2, 27)]),
    ("an oscillating loop", lambda: pal_map("PAL16L8", {18: (["o18 & i2"], None)}), "PAL16L8", 20,
     [vec(20, p2="0", p18="H"), vec(20, p2="1", p18="H")], [(2, None), (2, 18)]),
    ("a driven enabled output", lambda: pal_map("PAL16L8", {18: (["i2"], None)}), "PAL16L8", 20,
     [vec(20, p2="1", p18="0")], [(1, 18)]),
    ("GAL16V8 registered mode: a register and a combinatorial output",
     lambda: galv8_map("GAL16V8", "registered", {19: (True, False, ["i2"], None),
                                                 17: (False, True, ["rf19 & i3"], "i4")}), "GAL16V8", 20,
     [vec(20, p1="0", p11="0", p2="1", p3="1", p4="1", p19="H", p17="H"),  # power-up Q=0: pin high
      vec(20, p1="C", p11="0", p2="1", p3="1", p4="1", p19="L", p17="L"),
      vec(20, p1="C", p11="0", p2="0", p3="1", p4="1", p19="H", p17="H"),
      vec(20, p1="0", p11="1", p2="0", p3="1", p4="0", p19="Z", p17="Z")], []),
    ("GAL16V8 complex mode: pins 1 and 11 are inputs, the outer cells have no feedback",
     lambda: galv8_map("GAL16V8", "complex", {19: (False, True, ["i1 & i11"], None),
                                              18: (False, False, ["o17"], "i2")}), "GAL16V8", 20,
     [vec(20, p1="1", p11="1", p2="1", p17="1", p19="H", p18="L"),
      vec(20, p1="1", p11="0", p2="0", p17="1", p19="L", p18="Z")], []),
    ("GAL16V8 simple mode: an input reaches the array through its neighbour's pair",
     lambda: galv8_map("GAL16V8", "simple", {18: (False, True, ["i19 & i2"], None)}), "GAL16V8", 20,
     [vec(20, p19="1", p2="1", p18="H"), vec(20, p19="0", p2="1", p18="L"), vec(20, p19="0", p18="H")],
     [(3, 18)]),
    ("GAL16V8 simple mode: an output read back through its neighbour's pair",
     lambda: galv8_map("GAL16V8", "simple", {17: (False, True, ["i2"], None), 16: (False, False, ["o17"], None)}),
     "GAL16V8", 20,
     [vec(20, p2="1", p17="H", p16="L"), vec(20, p2="0", p17="L", p16="H")], []),
    ("GAL20V8 registered mode", lambda: galv8_map("GAL20V8", "registered", {22: (True, True, ["i2"], None)}),
     "GAL20V8", 24,
     [vec(24, p1="0", p13="0", p22="H"), vec(24, p1="C", p13="0", p2="1", p22="H"),
      vec(24, p1="C", p13="0", p2="0", p22="L")], []),
]


def run_tester(work, name, text, part):
    path = os.path.join(work, re.sub(r"\W+", "_", name) + ".jed")
    with open(path, "w", encoding="latin-1", newline="") as f:
        f.write(text)
    return path, jedtest.check_file(path, part)


def case_vectors(work):
    for name, make, part, npins, vectors, wanted in VECTOR_CASES:
        m = make()
        path, result = run_tester(work, name, jedec_text(m.fuses, vectors, pins=npins), part)
        got = sorted({(f.vector, f.pin) for f in result.failures}, key=str)
        expect(got == sorted(set(wanted), key=str), "%s (%s): failures %s, wanted %s\n%s" %
               (name, path, got, wanted, "\n".join(result.lines())))
    print("%d vector cases" % len(VECTOR_CASES))


def case_file(work):
    """Reading the file: CR LF lines, notes, STX/ETX and the transmission
    checksum; a fuse checksum that does not fit; the exit statuses."""
    m = pal_map("PAL16L8", {19: (["i1 & i2"], None)})
    vectors = [vec(20, p1="1", p2="1", p19="L")]
    good = jedec_text(m.fuses, vectors, pins=20, crlf=True, notes=["a note * without end"[:10]])
    path, result = run_tester(work, "crlf", good, "PAL16L8")
    expect(result.ok and result.vectors == 1, "CR LF file: %s" % result.lines())
    bad = jedec_text(m.fuses, vectors, checksum=(jedtest.fuse_checksum(m.fuses) + 1) & 0xFFFF)
    path, result = run_tester(work, "bad checksum", bad, "PAL16L8")
    expect(any("checksum" in f.text for f in result.failures), "bad checksum: %s" % result.lines())
    tool = os.path.join(here, "jedtest.py")
    cli = lambda *a: subprocess.run([sys.executable, tool, *a], capture_output=True, text=True)
    r = cli(path, "PAL16L8")
    expect(r.returncode == 1 and "checksum" in r.stdout, "command line, bad checksum: %d %s" % (r.returncode, r.stdout))
    good_path, _ = run_tester(work, "good", jedec_text(m.fuses, vectors), "PAL16L8")
    r = cli(good_path, "PAL16L8")
    expect(r.returncode == 0 and "1 vectors, 0 failed" in r.stdout, "command line, good: %d %s" % (r.returncode, r.stdout))
    r = cli(good_path, "PAL99X9")
    expect(r.returncode == 2 and "unknown part" in r.stderr, "unknown part: %d %s" % (r.returncode, r.stderr))
    r = cli(good_path, "PAL20L8")
    expect(r.returncode == 2, "wrong fuse count: %d %s" % (r.returncode, r.stderr))
    trunc = os.path.join(work, "truncated.jed")
    with open(trunc, "w") as f:
        f.write(good[:good.index("L0")] + "\x03")
    r = cli(trunc, "PAL16L8")
    expect(r.returncode == 1 and "QV1, the file has 0 vectors" in r.stdout, "truncated: %d %s" % (r.returncode, r.stdout))
    nofuse = os.path.join(work, "nodefault.jed")
    with open(nofuse, "w") as f:
        f.write("\x02x*QF2048*L0000 0101*\x03")
    r = cli(nofuse, "PAL16L8")
    expect(r.returncode == 2 and "no value" in r.stderr, "fuses without value: %d %s" % (r.returncode, r.stderr))
    r = cli(os.path.join(work, "missing.jed"), "PAL16L8")
    expect(r.returncode == 2, "missing file: %d" % r.returncode)
    # An X on an input the output depends on: not known, unless the X field
    # names the level a programmer drives.
    xdep = jedec_text(m.fuses, [vec(20, p1="1", p19="H")], xfield=0)
    path, result = run_tester(work, "x input", xdep, "PAL16L8")
    expect([(f.vector, f.pin, f.actual) for f in result.failures] == [(1, 19, "X")], "X input: %s" % result.lines())
    r = cli("-x", path, "PAL16L8")
    expect(r.returncode == 0, "X input with -x: %d %s" % (r.returncode, r.stdout))
    print("file reading and exit statuses")


CASES = {"jedutil": case_jedutil, "vectors": case_vectors, "file": case_file}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("case", choices=sorted(CASES))
    opt = ap.parse_args()
    work = os.path.join(opt.work, opt.case)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        CASES[opt.case](work)
    except Fail as e:
        print("FAIL %s: %s" % (opt.case, e))
        return 1
    print("ok %s" % opt.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
