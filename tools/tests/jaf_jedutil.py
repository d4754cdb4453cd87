#!/usr/bin/env python3
"""The shipped JEDEC defaults files against an independent JEDEC decoder.

For each real part, a reader written from the defaults-file layout alone
takes the built .jaf, and a small encoder of its own programs random
equations on every macrocell through the file's tables: the architecture
fuses of a kind and polarity the file offers, the product rows, the input
columns, the output-enable row. The JEDEC file it writes goes to Debian's
`jedutil -view FILE PART`, whose printed equations must name the same
outputs, with the same kind and polarity, and be equal to the programmed
ones by evaluation over every assignment of their inputs (jedutil names each
input by its pin from its own knowledge of the fuse map, so a pin in a wrong
column shows as a wrong function).

Then one fuse address of a defaults file is broken on purpose (the column of
one input moved) and the same check must find the difference: a check that
cannot fail proves nothing.

    jaf_jedutil.py SHARE_DIR
"""
import itertools
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

# part name for jedutil, defaults file
PARTS = [
    ("PAL16L8", "p16l8"),
    ("PAL16R4", "p16r4"),
    ("PAL16R6", "p16r6"),
    ("PAL16R8", "p16r8"),
    ("PAL20L8", "p20l8"),
    ("PAL20R8", "p20r8"),
    ("PAL22V10", "p22v10"),
    ("GAL22V10", "g22v10"),
    # the GAL16V8 and GAL20V8 in their simple, complex and registered modes;
    # jedutil reads the mode from the SYN and AC0 fuses
    ("GAL16V8", "g16v8s"),
    ("GAL16V8", "g16v8c"),
    ("GAL16V8", "g16v8r"),
    ("GAL20V8", "g20v8s"),
    ("GAL20V8", "g20v8c"),
    ("GAL20V8", "g20v8r"),
]
# The parts whose registers the enable pin enables, though their macrocells
# have an enable row for the combinatorial cells: a register takes no row.
PIN_ENABLED_REGISTERS = {"g16v8r", "g20v8r"}

COMB_CODES = (100, 101, 103)
REG_CODES = (110, 112)


class Jaf:
    """The tables of a defaults file, read in file order."""

    def __init__(self, data):
        self.data = data
        self.pos = 0
        h = self.words(21)
        (self.line, self.npins, self.inpins, self.ncodes, self.nmc, self.mcmax,
         self.rows, self.ctlrows, self.ctlents, self.poolmax, self.qf, self.steer,
         self.ctl0, _, self.nruns, self.turbo, self.miser) = h[4:21]
        self.cmap = {r: [0] + self.swords(self.nmc) for r in range(1, self.ctlrows + 1)}
        self.pintab = [0] + self.swords(self.npins)
        self.inmap = self.swords(self.ncodes)
        assert self.miser == 0
        self.pool = self.swords(self.poolmax + 1)
        self.runs = [self.words(2) for _ in range(self.nruns)]
        w = self.rows * (self.steer if self.steer > 0 else 1)
        self.prow = {m: [None] + [self.words(2) for _ in range(w)] for m in range(1, self.nmc + 1)}
        self.crow = {r: [None] + [self.words(2) for _ in range(self.ctlents)] for r in range(1, self.ctlrows + 1)}
        self.inarch = {p: [self.entry() for _ in range(self.ncodes)] for p in range(1, self.inpins + 1)}
        self.pcol = {m: [None] + [self.entry() for _ in range(w)] for m in range(1, self.nmc + 1)}
        self.pcolc = {r: [None] + [self.entry() for _ in range(self.ctlents)] for r in range(1, self.ctlrows + 1)}
        self.mcarch = {m: [(self.words(1)[0], *self.swords(2)) for _ in range(self.mcmax + 1)]
                       for m in range(1, self.nmc + 1)}
        self.mcol = {m: [None] + [self.entry() for _ in range(w)] for m in range(1, self.nmc + 1)}
        self.mcolc = {r: [None] + [self.entry() for _ in range(self.ctlents)] for r in range(1, self.ctlrows + 1)}
        assert self.pos == len(data), "defaults file longer than its tables"

    def words(self, n):
        v = struct.unpack_from("<%dH" % n, self.data, self.pos)
        self.pos += 2 * n
        return list(v)

    def swords(self, n):
        v = struct.unpack_from("<%dh" % n, self.data, self.pos)
        self.pos += 2 * n
        return list(v)

    def entry(self):
        a, = struct.unpack_from("<H", self.data, self.pos)
        b, = struct.unpack_from("<h", self.data, self.pos + 2)
        self.pos += 4
        return (a, b)

    def pin_of(self, m):
        return self.pintab.index(m)


def write_jed(path, qf, fuses, width):
    body = "\x02\r\n*\r\nQF%d*\r\nF0*\r\nG0*\r\nL0" % qf
    for n in range(qf):
        if n % width == 0:
            body += "\r\n"
        body += "1" if fuses[n] else "0"
    csum = 0
    for b in range((qf + 7) // 8):
        csum += sum(1 << i for i in range(8) if b * 8 + i < qf and fuses[b * 8 + i])
    body += "*\r\nC%04X*\r\n\x03" % (csum & 0xFFFF)
    raw = body.encode("ascii")
    with open(path, "wb") as f:
        f.write(raw + b"%04X" % (sum(raw) & 0xFFFF))


class Encoder:
    """Programs equations through a defaults file's tables, column by column."""

    def __init__(self, jaf):
        self.j = jaf
        self.f = []
        at = 0
        for count, value in jaf.runs:
            self.f += [value] * count
            at += count
        assert at == jaf.qf

    def column(self, lst, d):
        j = self.j
        assert lst >= 0 and j.pool[lst] >= d, "input outside the column list"
        return j.pool[lst + d] & 0xFFFF

    def row(self, first):
        """Blow a row to true; its literals are connected again after."""
        for i in range(self.j.line):
            self.f[first + i] = 1


def inputs_of(jaf):
    """Array inputs: ('pin', p) for pins with a column, ('mc', m) for feedbacks."""
    j = jaf
    pinlist = j.pcol[1][1][1]
    mclist = j.mcol[1][1][1]
    ins = []
    for p in range(1, j.npins + 1):
        if j.pintab[p] == 0 and j.pool[pinlist + p] != 0xFFFF and j.pool[pinlist + p] >= 0:
            ins.append(("pin", p, j.pool[pinlist + p] & 0xFFFF))
    for m in range(1, j.nmc + 1):
        col = j.pool[mclist + m] & 0xFFFF
        if col != 0xFFFF:
            ins.append(("mc", m, col))
    return ins


def program(jaf, rng, pin_enabled=False):
    """Random equations on every macrocell; returns fuses and the expectation."""
    j = jaf
    enc = Encoder(j)
    ins = inputs_of(j)
    expect = {}  # pin -> (registered, active_high, [products as {col: value}])
    kinds = {}
    for m in range(1, j.nmc + 1):
        offers = []
        for code in COMB_CODES[:1] + REG_CODES[:1]:
            base, pos, neg = j.mcarch[m][code - 100]
            for lst, high in ((pos, True), (neg, False)):
                if lst >= 0:
                    offers.append((code, lst, high, base))
        code, lst, high, base = rng.choice(offers)
        n = j.pool[lst]
        for k in range(abs(n)):
            off, val = j.pool[lst + 1 + 2 * k], j.pool[lst + 2 + 2 * k]
            enc.f[base + off] = 1 if val else 0
        kinds[m] = (code, high, n < 0)
    for m in range(1, j.nmc + 1):
        code, high, _ = kinds[m]
        oe = j.cmap.get(3, [0] * (j.nmc + 1))[m]
        if pin_enabled and code >= 110:
            oe = 0
        # The product rows the sum may take: a macrocell whose enable row
        # is in use leaves it out (a register the enable pin enables has it
        # as its last product row).
        oe_fuse = j.crow[3][oe][1] if oe > 0 else None
        rows = [k for k in range(1, len(j.prow[m])) if j.prow[m][k][1] not in (0xFFFF, oe_fuse)]
        pool5 = rng.sample(ins, min(5, len(ins)))
        products = []
        # Such a register takes every row, so that its last one is always
        # read back.
        count = len(rows) if pin_enabled and code >= 110 else rng.randint(1, len(rows))
        for k in rows[:count]:
            chosen = rng.sample(pool5, rng.randint(1, 3))
            lits = {(d if kind == "pin" else j.pin_of(d)): rng.random() < 0.5 for kind, d, col in chosen}
            enc.row(j.prow[m][k][1])
            for kind, d, col in chosen:
                base, lst = (j.pcol if kind == "pin" else j.mcol)[m][k]
                pin = d if kind == "pin" else j.pin_of(d)
                enc.f[base + enc.column(lst, d) + (1 if lits[pin] else 0)] = 0
            products.append({pin: not neg for pin, neg in lits.items()})
        if oe > 0:
            first = j.crow[3][oe][1]
            for i in range(j.line):
                enc.f[first + i] = 1
        expect[j.pin_of(m)] = (code >= 110, high, products, oe > 0)
    return enc.f, expect


def parse_view(text):
    outs = {}
    for pin, kind, pol in re.findall(r"^(\d+) \((Registered|Combinatorial)[^,]*, [^,]*, (Active \w+)\)", text, re.M):
        outs[int(pin)] = (kind == "Registered", pol == "Active high")
    eqs = {}
    # an equation runs over the lines that end in "+"
    joined = re.sub(r"\+\s*\n\s*", "+ ", text)
    for neg, name, op, rhs in re.findall(r"^(/?)([a-z]+\d+) (:?=) (.*)$", joined, re.M):
        pin = int(re.sub(r"\D", "", name))
        terms = []
        for t in rhs.split("+"):
            t = t.strip()
            if t:
                terms.append([(l.startswith("/"), l.lstrip("/")) for l in t.split(" & ")])
        eqs[pin] = (neg == "/", op == ":=", terms)
    for name, rhs in re.findall(r"^([a-z]+\d+)\.oe = (.*)$", joined, re.M):
        pin = int(re.sub(r"\D", "", name))
        eqs[pin] = eqs.get(pin, (False, False, [])) + (rhs.strip(),)
    return outs, eqs


def value(products, assign):
    return any(all(assign[c] == v for c, v in p.items()) for p in products)


def compare(expect, text):
    """Faults between the programmed equations and jedutil's, as texts."""
    outs, eqs = parse_view(text)
    faults = []
    for pin, (reg, high, products, has_oe) in expect.items():
        if pin not in outs or pin not in eqs:
            faults.append("pin %d: jedutil shows no output" % pin)
            continue
        if outs[pin] != (reg, high):
            faults.append("pin %d: jedutil reads kind/polarity %s, programmed %s" % (pin, outs[pin], (reg, high)))
        neg, registered, terms = eqs[pin][:3]
        if neg == high:
            faults.append("pin %d: output polarity differs" % pin)
        theirs = []
        for t in terms:
            p = {}
            for cneg, lit in t:
                p[int(re.sub(r"\D", "", lit))] = not cneg
            theirs.append(p)
        cols = sorted({c for p in products + theirs for c in p})
        for bits in itertools.product((False, True), repeat=len(cols)):
            a = dict(zip(cols, bits))
            if value(products, a) != value(theirs, a):
                faults.append("pin %d: equations differ at %s" % (pin, a))
                break
        if has_oe and (len(eqs[pin]) < 4 or eqs[pin][3] != "vcc"):
            faults.append("pin %d: output enable is not always on" % pin)
    return faults


def check_part(part, jaf_bytes, seed, tmp, pin_enabled=False):
    jaf = Jaf(jaf_bytes)
    rng = random.Random(seed)
    faults = []
    for trial in range(4):
        fuses, expect = program(jaf, rng, pin_enabled)
        path = os.path.join(tmp, "%s_%d.jed" % (part, trial))
        write_jed(path, jaf.qf, fuses, jaf.line)
        r = subprocess.run(["jedutil", "-view", path, part], capture_output=True, text=True)
        if r.returncode != 0:
            faults.append("jedutil refused the file: " + r.stdout + r.stderr)
            continue
        faults += compare(expect, r.stdout)
    return faults


def broken(jaf_bytes):
    """The same file with the column of the first input moved by two."""
    jaf = Jaf(jaf_bytes)
    pinlist = jaf.pcol[1][1][1]
    p = next(p for p in range(1, jaf.npins + 1) if jaf.pintab[p] == 0 and jaf.pool[pinlist + p] & 0xFFFF != 0xFFFF)
    at = 42 + 2 * (jaf.ctlrows * jaf.nmc + jaf.npins + jaf.ncodes + pinlist + p)
    old, = struct.unpack_from("<H", jaf_bytes, at)
    assert old == jaf.pool[pinlist + p] & 0xFFFF
    b = bytearray(jaf_bytes)
    struct.pack_into("<H", b, at, (old + 2) % (jaf.line - 1))
    return bytes(b)


def main():
    share = sys.argv[1]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for part, name in PARTS:
            data = open(os.path.join(share, name + ".jaf"), "rb").read()
            faults = check_part(part, data, 15, tmp, name in PIN_ENABLED_REGISTERS)
            for f in faults:
                print("%s: %s" % (name, f))
            failed += bool(faults)
            bad = check_part(part, broken(data), 15, tmp, name in PIN_ENABLED_REGISTERS)
            if not bad:
                print("%s: a defaults file with one column moved passed the check" % part)
                failed += 1
            print("%s (%s): %s; a moved column is found (%s)" % (part, name, "agrees with jedutil" if not faults else "FAILS", bad[0] if bad else "-"))
    print("%d passed, %d failed" % (len(PARTS) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
