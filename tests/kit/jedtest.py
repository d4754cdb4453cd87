#!/usr/bin/env python3
"""jedtest.py: a functional tester for JEDEC files, as a device programmer is.

It reads a JEDEC file, builds a model of the programmed part from the fuse
map and the part's published fuse-map layout (written here from the data
sheets, apart from the fitter's device tables, so that it shares none of the
fitter's assumptions), and replays the file's test vectors (V fields) in
order: inputs driven, clock pulses, preload, the 22V10's asynchronous reset
and synchronous preset, combinational feedback settled. Every vector whose
H, L or Z expectation the programmed part does not meet is reported.

Parts: PAL16L8, PAL16R4, PAL16R6, PAL16R8, PAL20L8, PAL20R8, PAL22V10,
GAL22V10 (also in the 28-lead PLCC package, name suffix -PLCC or QP28 in the
file), GAL16V8 and GAL20V8 in the mode their SYN and AC0 fuses select.

Fuse convention: 0 is intact (the literal is connected), 1 blown. A product
row with every fuse intact is false, one with every fuse blown true.

usage: jedtest.py [-x] FILE.jed PART   exit 0 all vectors pass, 1 a failure,
                                       2 an unreadable file or unknown part
An X on an input is a level not known: a vector must hold whatever it is.
With -x it is the level of the file's X field, as a programmer drives it.
As a module: check_file(path, part) or check_text(text, part) give a Result
(its .failures, .vectors, .ok); JedError is raised for what exit 2 means.
"""
import re
import sys
from collections import namedtuple

X = None  # an unknown level

Failure = namedtuple("Failure", "vector pin expected actual text")


class JedError(Exception):
    """A file that cannot be read as a JEDEC file of the part, or a part
    this tester does not know."""


# --- the parts' layouts --------------------------------------------------
#
# A layout names what each input pair of the array carries (the true column
# 2k, the complement 2k+1): ("pin", N) a pin's level, ("fb", N) the feedback
# of the macrocell on pin N (its register's /Q when registered, its pin when
# combinatorial), ("adj", N) the pin of a neighbouring macrocell (the GAL's
# simple mode), ("none",) nothing.

def _pins(*ns):
    return [("pin", n) for n in ns]


def _pair_list(spec):
    """A column list written as ints (pins) and "fN" (feedback of pin N)."""
    out = []
    for s in spec:
        if isinstance(s, int):
            out.append(("pin", s))
        elif s.startswith("f"):
            out.append(("fb", int(s[1:])))
        elif s.startswith("a"):
            out.append(("adj", int(s[1:])))
    return out


PAL20_SPECS = {
    # name: (columns, [(pin, kind)] top row group first, kind "c" or "r")
    "PAL16L8": ([2, 1, 3, "f18", 4, "f17", 5, "f16", 6, "f15", 7, "f14", 8, "f13", 9, 11],
                [(p, "c") for p in range(19, 11, -1)]),
    "PAL16R4": ([2, "f19", 3, "f18", 4, "f17", 5, "f16", 6, "f15", 7, "f14", 8, "f13", 9, "f12"],
                [(19, "c"), (18, "c"), (17, "r"), (16, "r"), (15, "r"), (14, "r"), (13, "c"), (12, "c")]),
    "PAL16R6": ([2, "f19", 3, "f18", 4, "f17", 5, "f16", 6, "f15", 7, "f14", 8, "f13", 9, "f12"],
                [(19, "c")] + [(p, "r") for p in range(18, 12, -1)] + [(12, "c")]),
    "PAL16R8": ([2, "f19", 3, "f18", 4, "f17", 5, "f16", 6, "f15", 7, "f14", 8, "f13", 9, "f12"],
                [(p, "r") for p in range(19, 11, -1)]),
    "PAL20L8": ([2, 1, 3, 23, 4, "f21", 5, "f20", 6, "f19", 7, "f18", 8, "f17", 9, "f16", 10, 14, 11, 13],
                [(p, "c") for p in range(22, 14, -1)]),
    "PAL20R8": ([2, 23, 3, "f22", 4, "f21", 5, "f20", 6, "f19", 7, "f18", 8, "f17", 9, "f16", 10, "f15", 11, 14],
                [(p, "r") for p in range(22, 14, -1)]),
}

# The GAL16V8 and GAL20V8 columns per mode (SYN, AC0): registered (0, 1),
# complex (1, 1), simple (1, 0). In the complex mode the outer macrocells
# have no feedback and their pairs carry pins 1 and 11 (13); in the simple
# mode a pair carries the neighbouring macrocell's pin, so the two middle
# pins reach no column.
GALV8_SPECS = {
    "GAL16V8": dict(
        fuses=2194, pins=20, cols=32, olmc=list(range(19, 11, -1)), clock=1, oe=11,
        xor=2048, sig=2056, ac1=2120, ptd=2128, syn=2192, ac0=2193,
        registered=[2, "f19", 3, "f18", 4, "f17", 5, "f16", 6, "f15", 7, "f14", 8, "f13", 9, "f12"],
        complex=[2, 1, 3, "f18", 4, "f17", 5, "f16", 6, "f15", 7, "f14", 8, "f13", 9, 11],
        simple=[2, 1, 3, "a19", 4, "a18", 5, "a17", 6, "a14", 7, "a13", 8, "a12", 9, 11]),
    "GAL20V8": dict(
        fuses=2706, pins=24, cols=40, olmc=list(range(22, 14, -1)), clock=1, oe=13,
        xor=2560, sig=2568, ac1=2632, ptd=2640, syn=2704, ac0=2705,
        registered=[2, 23, 3, "f22", 4, "f21", 5, "f20", 6, "f19", 7, "f18", 8, "f17", 9, "f16", 10, "f15",
                    11, 14],
        complex=[2, 1, 3, 23, 4, "f21", 5, "f20", 6, "f19", 7, "f18", 8, "f17", 9, "f16", 10, 14, 11, 13],
        simple=[2, 1, 3, 23, 4, "a22", 5, "a21", 6, "a20", 7, "a17", 8, "a16", 9, "a15", 10, 14, 11, 13]),
}

V10_COLUMNS = [1, "f23", 2, "f22", 3, "f21", 4, "f20", 5, "f19", 6, "f18", 7, "f17", 8, "f16", 9, "f15",
               10, "f14", 11, 13]
V10_TERMS = [8, 10, 12, 14, 16, 16, 14, 12, 10, 8]  # pins 23 down to 14

PART_FUSES = {"PAL16L8": 2048, "PAL16R4": 2048, "PAL16R6": 2048, "PAL16R8": 2048, "PAL20L8": 2560,
              "PAL20R8": 2560, "PAL22V10": 5828, "GAL22V10": 5892, "GAL16V8": 2194, "GAL20V8": 2706}
PART_PINS = {"PAL16L8": 20, "PAL16R4": 20, "PAL16R6": 20, "PAL16R8": 20, "PAL20L8": 24, "PAL20R8": 24,
             "PAL22V10": 24, "GAL22V10": 24, "GAL16V8": 20, "GAL20V8": 24}
GAL_MODES = {"S": "simple", "SIMPLE": "simple", "C": "complex", "COMPLEX": "complex", "R": "registered",
             "REGISTERED": "registered"}


def plcc_lead(pin):
    """The lead of a 24-pin part's pin in the 28-lead PLCC (leads 1, 8, 15
    and 22 are not connected)."""
    return pin + 1 if pin <= 6 else pin + 2 if pin <= 12 else pin + 3 if pin <= 18 else pin + 4


class Cell:
    """One output macrocell: its product rows, its enable, its kind and how
    the sum reaches the flip-flop and the pin."""

    def __init__(self, pin, kind, rows, oe, invert=False, d_invert=False, q_to_pin_inverted=True):
        self.pin = pin
        self.kind = kind  # "comb", "reg", "input" (never driven) or "bad" (an invalid configuration)
        self.rows = rows  # row numbers of the sum
        self.oe = oe  # ("row", r) | ("pin", N) active low | ("const", v)
        self.invert = invert  # combinatorial: pin = /sum
        self.d_invert = d_invert  # registered: D = /sum
        self.q_to_pin_inverted = q_to_pin_inverted  # registered: pin = /Q


class Device:
    """The programmed part: array inputs, product rows, macrocells and the
    22V10's reset and preset rows, decoded from the fuses."""

    def __init__(self, part, fuses, pins):
        self.part = part
        self.fuses = fuses
        self.npins = pins
        self.cells = []
        self.pairs = []
        self.ncols = 0
        self.clock = None  # the clock pin, when any cell is registered
        self.clock_in_array = False
        self.ar_row = self.sp_row = None
        self.power_up = 0  # the registers' Q at power-up (X for bipolar PALs)
        self.disabled_rows = set()
        self.mode = None
        self.notes = []
        self.inputs = set()  # pins the tester may drive as inputs

    def term(self, row):
        """The literals of a product row: None when the row is always false
        (both columns of a pair intact, or the row disabled), else a list of
        (pair, level) (empty: always true)."""
        cache = self._terms
        if row in cache:
            return cache[row]
        if row in self.disabled_rows:
            cache[row] = None
            return None
        base = row * self.ncols
        lits = []
        for p in range(self.ncols // 2):
            t, c = self.fuses[base + 2 * p], self.fuses[base + 2 * p + 1]
            if t == 0 and c == 0:
                cache[row] = None
                return None
            if t == 0:
                lits.append((p, 1))
            elif c == 0:
                lits.append((p, 0))
        cache[row] = lits
        return lits

    def finish(self):
        self._terms = {}
        for cell in self.cells:
            if cell.kind == "reg":
                self.clock = 1
        self.reg_cells = [c for c in self.cells if c.kind == "reg"]
        self.cell_at = {c.pin: c for c in self.cells}
        return self


def build_pal20(part, fuses):
    cols, groups = PAL20_SPECS[part]
    ncols = 32 if part.startswith("PAL16") else 40
    npins = 20 if ncols == 32 else 24
    dev = Device(part, fuses, npins)
    dev.ncols = ncols
    dev.pairs = _pair_list(cols)
    enable_pin = 11 if npins == 20 else 13
    row = 0
    for pin, kind in groups:
        if kind == "c":
            dev.cells.append(Cell(pin, "comb", list(range(row + 1, row + 8)), ("row", row), invert=True))
        else:
            dev.cells.append(Cell(pin, "reg", list(range(row, row + 8)), ("pin", enable_pin)))
        row += 8
    dev.power_up = X  # bipolar registers: unknown until clocked or preloaded
    dev.finish()
    dev.clock_in_array = False
    registered = bool(dev.reg_cells)
    ground = {10, 20} if npins == 20 else {12, 24}
    dev.inputs = set(range(1, npins + 1)) - ground
    if registered:
        dev.inputs -= {1}
    dev.power = ground
    dev.oe_pin = enable_pin if registered else None
    return dev


def build_v10(part, fuses):
    dev = Device(part, fuses, 24)
    dev.ncols = 44
    dev.pairs = _pair_list(V10_COLUMNS)
    dev.ar_row = 0
    row = 1
    for k, n in enumerate(V10_TERMS):
        pin = 23 - k
        s0, s1 = fuses[5808 + 2 * k], fuses[5809 + 2 * k]
        sums = list(range(row + 1, row + 1 + n))
        if s1:
            dev.cells.append(Cell(pin, "comb", sums, ("row", row), invert=not s0))
        else:
            dev.cells.append(Cell(pin, "reg", sums, ("row", row), q_to_pin_inverted=not s0))
        row += n + 1
    dev.sp_row = row
    dev.finish()
    dev.clock = 1
    dev.clock_in_array = True
    dev.power_up = 0
    dev.power = {12, 24}
    dev.inputs = set(range(1, 24)) - {12}
    dev.oe_pin = None
    return dev


def build_galv8(part, fuses, want_mode=None):
    spec = GALV8_SPECS[part]
    syn, ac0 = fuses[spec["syn"]], fuses[spec["ac0"]]
    mode = {(0, 1): "registered", (1, 1): "complex", (1, 0): "simple"}.get((syn, ac0))
    if mode is None:
        raise JedError("%s: SYN=%d AC0=%d selects no mode of the part" % (part, syn, ac0))
    dev = Device(part, fuses, spec["pins"])
    dev.mode = mode
    if want_mode and want_mode != mode:
        dev.notes.append("the file's SYN and AC0 fuses select the %s mode, not the %s mode" % (mode, want_mode))
    dev.ncols = spec["cols"]
    dev.pairs = _pair_list(spec[mode])
    ac1 = {pin: fuses[spec["ac1"] + k] for k, pin in enumerate(spec["olmc"])}
    dev.disabled_rows = {r for r in range(64) if fuses[spec["ptd"] + r] == 0}
    # In the simple mode a pair carries the neighbouring macrocell's pin:
    # the level an input drives there, or the output's own level.
    dev.pairs = [("pin", s[1]) if s[0] == "adj" else s for s in dev.pairs]
    for k, pin in enumerate(spec["olmc"]):
        xor = fuses[spec["xor"] + k]
        rows = list(range(8 * k, 8 * k + 8))
        if mode == "simple":
            if ac1[pin]:
                dev.cells.append(Cell(pin, "input", [], ("const", 0)))
            else:
                dev.cells.append(Cell(pin, "comb", rows, ("const", 1), invert=not xor))
        elif ac1[pin]:
            dev.cells.append(Cell(pin, "comb", rows[1:], ("row", rows[0]), invert=not xor))
        elif mode == "registered":
            dev.cells.append(Cell(pin, "reg", rows, ("pin", spec["oe"]), d_invert=bool(xor)))
        else:
            dev.cells.append(Cell(pin, "bad", [], ("const", X)))
            dev.notes.append("pin %d: AC1 0 in the complex mode is no valid macrocell configuration" % pin)
    dev.finish()
    dev.power_up = 0
    ground = {10, 20} if spec["pins"] == 20 else {12, 24}
    dev.power = ground
    dev.inputs = set(range(1, spec["pins"] + 1)) - ground
    if mode == "registered":
        dev.clock = spec["clock"]
        dev.oe_pin = spec["oe"]
        dev.inputs -= {spec["clock"]}
    else:
        dev.clock = None
        dev.oe_pin = None
    dev.clock_in_array = False
    return dev


def part_info(name):
    """The canonical chip, its package's lead count (None: from the file)
    and a GAL mode the name asks for."""
    n = name.strip().upper()
    plcc = False
    mode = None
    for suffix in ("-PLCC", "_PLCC", "PLCC"):
        if n.endswith(suffix):
            n, plcc = n[:-len(suffix)], True
            break
    m = re.match(r"^(GAL(?:16|20)V8)[-_]?(S|C|R|SIMPLE|COMPLEX|REGISTERED)?$", n)
    if m:
        n, mode = m.group(1), GAL_MODES.get(m.group(2)) if m.group(2) else None
    if n not in PART_FUSES:
        raise JedError("unknown part %s" % name)
    if plcc and "22V10" not in n:
        raise JedError("unknown part %s: only the 22V10 is known in the PLCC package" % name)
    return n, (28 if plcc else None), mode


def build_device(name, fuses, leads=None):
    part, plcc_leads, mode = part_info(name)
    if len(fuses) != PART_FUSES[part]:
        raise JedError("%s has %d fuses, the file %d" % (part, PART_FUSES[part], len(fuses)))
    if part.endswith("V8"):
        dev = build_galv8(part, fuses, mode)
    elif "22V10" in part:
        dev = build_v10(part, fuses)
    else:
        dev = build_pal20(part, fuses)
    leads = plcc_leads or leads or dev.npins
    if leads == 28 and dev.npins == 24 and "22V10" in part:
        dev.lead_of = plcc_lead
    elif leads == dev.npins:
        dev.lead_of = lambda p: p
    else:
        raise JedError("%s has %d pins, the file names %d" % (part, dev.npins, leads))
    dev.leads = leads
    return dev


# --- reading the file ------------------------------------------------------

class JedFile:
    def __init__(self):
        self.qf = self.qp = self.qv = None
        self.default = None
        self.fuses = None
        self.checksum = None
        self.vectors = []  # (number, text)
        self.xdefault = None
        self.pin_order = None
        self.problems = []  # checksum mismatches, reported as failures


def read_jedec(text):
    """The fields of a JEDEC file: QF, QP, QV, F, L, C, V, X and P."""
    jf = JedFile()
    stx, etx = text.find("\x02"), text.find("\x03")
    if stx >= 0 and etx > stx:
        body = text[stx + 1:etx]
        tail = text[etx + 1:etx + 5]
        if re.fullmatch(r"[0-9A-Fa-f]{4}", tail) and tail != "0000":
            total = sum(ord(c) for c in text[stx:etx + 1]) & 0xFFFF
            if total != int(tail, 16):
                jf.problems.append("transmission checksum %s, the text sums to %04X" % (tail.upper(), total))
    elif stx >= 0:
        raise JedError("STX without ETX")
    else:
        body = text
    fields = body.split("*")[1:]  # the text before the first '*' is the design comment
    lfields = []
    for raw in fields:
        f = raw.strip()
        if not f:
            continue
        kind = f[0]
        if kind == "Q":
            m = re.match(r"Q([FPV])\s*(\d+)$", f)
            if m:
                setattr(jf, "q" + m.group(1).lower(), int(m.group(2)))
        elif kind == "F":
            if f[1:].strip() not in ("0", "1"):
                raise JedError("bad F field %r" % f[:20])
            jf.default = int(f[1:].strip())
        elif kind == "L":
            m = re.match(r"L\s*(\d+)\s+([01\s]+)$", f)
            if not m:
                raise JedError("bad L field %r" % f[:30])
            lfields.append((int(m.group(1)), re.sub(r"\s", "", m.group(2))))
        elif kind == "C":
            if not re.fullmatch(r"C[0-9A-Fa-f]{4}", f):
                raise JedError("bad C field %r" % f[:20])
            jf.checksum = int(f[1:], 16)
        elif kind == "V":
            m = re.match(r"V\s*(\d+)\s+(.*)$", f, re.S)
            if not m:
                raise JedError("bad V field %r" % f[:30])
            jf.vectors.append((int(m.group(1)), re.sub(r"\s", "", m.group(2)).upper()))
        elif kind == "X":
            if f[1:].strip() in ("0", "1"):
                jf.xdefault = int(f[1:].strip())
        elif kind == "P":
            jf.pin_order = [int(x) for x in f[1:].split()]
    if jf.qf is None:
        raise JedError("no QF field")
    fuses = [jf.default] * jf.qf
    for addr, bits in lfields:
        if addr + len(bits) > jf.qf:
            raise JedError("L%d runs past fuse %d" % (addr, jf.qf))
        for k, b in enumerate(bits):
            fuses[addr + k] = int(b)
    missing = [i for i, v in enumerate(fuses) if v is None]
    if missing:
        raise JedError("fuse %d has no value (no F field)" % missing[0])
    jf.fuses = fuses
    if jf.checksum is not None:
        total = fuse_checksum(fuses)
        if total != jf.checksum:
            jf.problems.append("fuse checksum C%04X, the fuses sum to %04X" % (jf.checksum, total))
    if jf.qv is not None and jf.qv != len(jf.vectors):
        jf.problems.append("QV%d, the file has %d vectors" % (jf.qv, len(jf.vectors)))
    return jf


def fuse_checksum(fuses):
    """The JEDEC fuse checksum: the fuses as bytes, fuse 8k + i in bit i of
    byte k, summed to 16 bits."""
    total = 0
    for b in range(0, len(fuses), 8):
        byte = 0
        for i, v in enumerate(fuses[b:b + 8]):
            byte |= v << i
        total += byte
    return total & 0xFFFF


# --- three-valued evaluation ----------------------------------------------

def _gate(vals, dominant):
    """An AND (dominant 0) or OR (dominant 1) of three-valued levels."""
    out = 1 - dominant
    for v in vals:
        if v == dominant:
            return dominant
        if v is X:
            out = X
    return out


def _and(vals):
    return _gate(vals, 0)


def _or(vals):
    return _gate(vals, 1)


def _not(v):
    return X if v is X else 1 - v


def _xor(v, inv):
    return _not(v) if inv else v


class Machine:
    """The programmed part running vectors: register states and pin levels."""

    def __init__(self, dev):
        self.dev = dev
        self.q = {c.pin: dev.power_up for c in dev.reg_cells}
        self.pins = {}  # the array's view of each pin
        self.out = {}  # per cell pin: (enable, value)

    def row_value(self, row, pairs):
        lits = self.dev.term(row)
        if lits is None:
            return 0
        return _and(pairs[p] if want else _not(pairs[p]) for p, want in lits)

    def pair_values(self):
        vals = []
        for src in self.dev.pairs:
            if src[0] == "pin":
                vals.append(self.pins.get(src[1], X))
            elif src[0] == "fb":
                cell = self.dev.cell_at[src[1]]
                vals.append(_not(self.q[cell.pin]) if cell.kind == "reg" else self.pins.get(src[1], X))
            else:
                vals.append(X)
        return vals

    def enable(self, cell, pairs, drive):
        kind, arg = cell.oe
        if kind == "row":
            return self.row_value(arg, pairs)
        if kind == "pin":
            return _not(drive.get(arg, X))
        return arg

    def sum_value(self, cell, pairs):
        return _or(self.row_value(r, pairs) for r in cell.rows)

    def cell_output(self, cell, pairs, drive):
        """(enable, level driven) of a macrocell."""
        if cell.kind == "input":
            return 0, X
        if cell.kind == "bad":
            return X, X
        oe = self.enable(cell, pairs, drive)
        if cell.kind == "reg":
            v = self.q[cell.pin]
            return oe, _not(v) if cell.q_to_pin_inverted else v
        return oe, _xor(self.sum_value(cell, pairs), cell.invert)

    def settle(self, drive, limit=64):
        """Iterates the array's feedback to a stable state with the pins the
        tester drives; gives the pins that kept changing (an oscillation)."""
        dev = self.dev
        history = []
        for _ in range(limit):
            pairs = self.pair_values()
            if dev.ar_row is not None:
                ar = self.row_value(dev.ar_row, pairs)
                for p in self.q:
                    if ar == 1:
                        self.q[p] = 0
                    elif ar is X and self.q[p] != 0:
                        self.q[p] = X
            new_pins = {p: drive.get(p, X) for p in range(1, dev.npins + 1)}
            new_out = {}
            for cell in dev.cells:
                oe, v = self.cell_output(cell, pairs, drive)
                new_out[cell.pin] = (oe, v)
                if oe == 1:
                    new_pins[cell.pin] = v
                elif oe is X:
                    d = drive.get(cell.pin, X)
                    new_pins[cell.pin] = v if v == d else X
            state = (tuple(sorted(new_pins.items())), tuple(sorted(self.q.items())))
            self.pins, self.out = new_pins, new_out
            if history and history[-1] == state:
                return []
            history.append(state)
        changing = sorted(p for p in range(1, dev.npins + 1)
                          if len({dict(h[0])[p] for h in history[-8:]}) > 1)
        for p in changing:
            self.pins[p] = X
            if p in self.out:
                self.out[p] = (self.out[p][0], X)
        return changing

    def clock_edge(self, certain):
        """The registers take their D inputs (with the 22V10's synchronous
        preset); an uncertain edge leaves unknown what D would change."""
        pairs = self.pair_values()
        sp = self.row_value(self.dev.sp_row, pairs) if self.dev.sp_row is not None else 0
        new = {}
        for cell in self.dev.reg_cells:
            d = _xor(self.sum_value(cell, pairs), cell.d_invert)
            if sp == 1:
                d = 1
            elif sp is X and d != 1:
                d = X
            new[cell.pin] = d if certain else (d if d == self.q[cell.pin] else X)
        self.q.update(new)


CHARS = set("01CKHLZXNP")


def run_vectors(dev, jf, honour_x_field=False):
    """Replays the vectors; gives the failures. An X on an input is a level
    not known (the vector must hold for both), or with honour_x_field the
    level the file's X field names, as a programmer drives it."""
    failures = [Failure(0, None, None, None, p) for p in jf.problems]
    failures += [Failure(0, None, None, None, n) for n in dev.notes]
    m = Machine(dev)
    order = jf.pin_order or list(range(1, dev.leads + 1))
    pin_of_lead = {dev.lead_of(p): p for p in range(1, dev.npins + 1)}
    clock_level = 0
    drive = {}
    for number, text in jf.vectors:
        if len(text) != len(order):
            raise JedError("V%04d has %d test conditions, the part %d pins" % (number, len(text), len(order)))
        bad = sorted(set(text) - CHARS)
        if bad:
            raise JedError("V%04d: unknown test condition %r" % (number, bad[0]))
        cond = {}
        for lead, ch in zip(order, text):
            pin = pin_of_lead.get(lead)
            if pin is None:
                if ch not in "NX":
                    failures.append(Failure(number, lead, ch, "-", "lead %d is not connected" % lead))
                continue
            cond[pin] = ch
        xdefault = jf.xdefault if honour_x_field else None
        fails, clock_level, drive = run_one(dev, m, number, cond, clock_level, drive, xdefault)
        for f in fails:
            failures.append(f._replace(pin=dev.lead_of(f.pin) if f.pin else f.pin))
    return failures


def level_drive(dev, cond, xdefault, phase):
    """The levels the tester drives in one phase of a vector: 0/1 as
    written, a C pulse low-high-low and a K pulse high-low-high."""
    drive = {}
    for pin, ch in cond.items():
        if pin in dev.power:
            continue
        if ch in "01":
            drive[pin] = int(ch)
        elif ch == "C":
            drive[pin] = (0, 1, 0)[phase]
        elif ch == "K":
            drive[pin] = (1, 0, 1)[phase]
        elif ch == "X" and pin in dev.inputs and not _is_output(dev, pin):
            drive[pin] = X if xdefault is None else xdefault
    return drive


def _is_output(dev, pin):
    cell = dev.cell_at.get(pin)
    return cell is not None and cell.kind in ("comb", "reg")


def run_one(dev, m, number, cond, clock_level, last_drive, xdefault):
    fails = []
    clk = dev.clock
    if clk is not None and cond.get(clk) == "P":
        for cell in dev.reg_cells:
            ch = cond.get(cell.pin, "X")
            if ch in "0L1H":
                level = 1 if ch in "1H" else 0
                m.q[cell.pin] = _not(level) if cell.q_to_pin_inverted else level
        drive = level_drive(dev, {p: c for p, c in cond.items() if p not in m.q and p != clk}, xdefault, 0)
        drive[clk] = clock_level
        osc = m.settle(drive)
        if osc:
            fails.append(Failure(number, None, None, None, "oscillates on pins %s" % osc))
        return fails, clock_level, drive
    if "P" in cond.values():
        p = next(p for p, c in cond.items() if c == "P")
        fails.append(Failure(number, p, "P", "-", "a preload on a pin that is no clock of registers"))
    phases = 3 if any(c in "CK" for c in cond.values()) else 1
    drive = last_drive
    for phase in range(phases):
        drive = level_drive(dev, cond, xdefault, phase)
        if clk is not None:
            new_clock = drive.get(clk, X)
            if new_clock != clock_level and new_clock != 0 and clock_level != 1:
                # the data settle with the clock where it was, then the edge
                before = dict(drive)
                before[clk] = clock_level
                m.settle(before)
                m.clock_edge(certain=(clock_level == 0 and new_clock == 1))
            clock_level = new_clock
        osc = m.settle(drive)
        if osc:
            fails.append(Failure(number, None, None, None, "oscillates on pins %s" % osc))
    for pin, ch in sorted(cond.items()):
        if ch in "01" and _is_output(dev, pin) and m.out[pin][0] == 1:
            fails.append(Failure(number, pin, ch, _level_char(m, pin), "drives an enabled output"))
        if ch not in "HLZ":
            continue
        actual = _level_char(m, pin)
        if actual != ch:
            fails.append(Failure(number, pin, ch, actual, ""))
    return fails, clock_level, drive


def _level_char(m, pin):
    if pin not in m.out:
        return "Z" if pin in m.dev.inputs else "-"  # an input pin is high impedance
    oe, v = m.out[pin]
    if oe == 0:
        return "Z"
    if oe is X:
        return "?"
    return "X" if v is X else "H" if v else "L"


# --- the entry points -------------------------------------------------------

class Result:
    def __init__(self, part, failures, vectors, dev):
        self.part, self.failures, self.vectors, self.device = part, failures, vectors, dev

    @property
    def ok(self):
        return not self.failures

    def lines(self):
        out = []
        for f in self.failures:
            head = "V%04d" % f.vector if f.vector else "file"
            if f.pin is not None:
                head += " pin %d: expected %s, got %s" % (f.pin, f.expected, f.actual)
                if f.text:
                    head += " (%s)" % f.text
            else:
                head += ": " + f.text
            out.append(head)
        bad = len({f.vector for f in self.failures if f.vector})
        mode = " %s mode" % self.device.mode if self.device.mode else ""
        out.append("%s%s: %d vectors, %d failed%s" % (self.part, mode, self.vectors, bad,
                                                      "" if self.ok else ", %d failures" % len(self.failures)))
        return out


def check_text(text, part, honour_x_field=False):
    """The failures of a JEDEC file's text on the part (a Result)."""
    jf = read_jedec(text)
    dev = build_device(part, jf.fuses, jf.qp)
    return Result(part, run_vectors(dev, jf, honour_x_field), len(jf.vectors), dev)


def check_file(path, part, honour_x_field=False):
    try:
        with open(path, encoding="latin-1", newline="") as f:
            text = f.read()
    except OSError as e:
        raise JedError("cannot read %s: %s" % (path, e.strerror))
    return check_text(text, part, honour_x_field)


def main(argv):
    args = [a for a in argv[1:] if a != "-x"]
    if len(args) != 2:
        print("usage: jedtest.py [-x] FILE.jed PART   (-x: an X input drives the X field's level)",
              file=sys.stderr)
        return 2
    try:
        result = check_file(args[0], args[1], honour_x_field="-x" in argv[1:])
    except JedError as e:
        print("jedtest: %s: %s" % (args[0], e), file=sys.stderr)
        return 2
    for line in result.lines():
        print(line)
    return 0 if result.ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
