#!/usr/bin/env python3
"""refdev_e2e.py: the reference devices REF28 (architecture 3, product-term
steering) and REF68 (architecture 2, four quadrants) through the device
flow, each fuse map judged by a reader written here.

The reader knows nothing of the fitter or the assembler: it reads the
device's description (data/devices/<chip>/<chip>.dev: the pins, the
allocation map, the fuse addresses of the jedec section, and the meaning
of the architecture fuses its comments give) and the JEDEC file (fuses and
pin notes), rebuilds every macrocell's sum of products from the fuses
(on REF28 from the groups its steering fuses take in), its register or
combinatorial mode, clock, clear, preset and output enable, and compares
each by evaluation over every assignment of its signals with the design's
equations, read from the KVL source.

usage: refdev_e2e.py --bin DIR --share DIR --devices DIR --examples DIR
                     --testdata DIR --golden DIR --testdb DIR --work DIR CASE
"""
import itertools
import os
import random
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Env, expect, read_history, run_case_main  # noqa: E402

# ---------------------------------------------------------------- device source


def words_of(line):
    line = line.split(";", 1)[0] if line.lstrip().startswith(";") else line
    return line.split()


def number(w):
    return int(w, 0)


def read_device(path):
    """The chip part and the jedec sections of a device description."""
    dev = {"pins": {}, "alc": [], "check": {}, "block": {}, "jedec": {}}
    section = None
    for raw in open(path):
        if raw.lstrip().startswith(";"):
            continue
        w = raw.split()
        if not w:
            continue
        if w[0] == "jedec":
            section = dev["jedec"].setdefault(w[1], {"columns": {}, "fbcolumn": {}, "macrocells": {},
                                                    "runs": [], "flags": set()})
            continue
        if section is not None:
            key = w[0]
            if key in ("fuses", "line"):
                section[key] = number(w[1])
            elif key == "run":
                section["runs"].append((number(w[1]), number(w[2])))
            elif key == "column":
                section["columns"][number(w[1])] = number(w[2])
            elif key == "fbcolumn":
                section["fbcolumn"][number(w[1])] = number(w[2])
            elif key in ("clockrow", "fbscope"):
                section["flags"].add(key)
            elif key == "macrocell":
                mc = {}
                for kv in w[2:]:
                    k, v = kv.split("=")
                    mc[k] = v if k == "arch" else [number(x) for x in v.split(",")]
                section["macrocells"][number(w[1])] = mc
            continue
        if w[0] == "pin":
            p = number(w[1])
            fields = {"cap": 0, "node": 0, "quad": -1, "group": 0}
            for kv in w[2:]:
                if "=" in kv:
                    k, v = kv.split("=")
                    fields[k] = number(v)
            dev["pins"][p] = fields
        elif w[0] == "alc":
            dev["alc"] += [number(x) for x in w[1:]]
        elif w[0] == "check" and len(w) > 2:
            dev["check"][number(w[1])] = [number(x) for x in w[2:]]
        elif len(w) == 2:
            try:
                dev["block"][w[0]] = number(w[1])
            except ValueError:
                pass
    return dev


# ---------------------------------------------------------------- JEDEC file


def read_jedec(path):
    """Fuses, pin notes and the two checksums of a JEDEC file, checked."""
    data = open(path, "rb").read()
    expect(data[:1] == b"\x02", "no STX")
    etx = data.index(b"\x03")
    text = data[:etx + 1].decode("ascii")
    sent = sum(data[:etx + 1]) & 0xFFFF
    expect(int(data[etx + 1:etx + 5], 16) == sent, "transmission checksum")
    fields = text[1:-1].split("*")
    qf, fuses, notes, csum = None, None, [], None
    for f in fields:
        f = f.strip()
        if f.startswith("QF"):
            qf = int(f[2:])
            fuses = [0] * qf
        elif f.startswith("L"):
            m = re.match(r"L(\d+)\s+([01\s]+)$", f, re.S)
            at = int(m.group(1))
            for ch in re.sub(r"\s", "", m.group(2)):
                fuses[at] = int(ch)
                at += 1
        elif f.startswith("N@"):
            m = re.match(r"N@ (\S+) @(\S+)", f)
            notes.append((m.group(1), m.group(2)))
        elif f.startswith("C") and re.match(r"C[0-9A-F]{4}$", f):
            csum = int(f[1:], 16)
    got = 0
    for b in range(0, qf, 8):
        byte = 0
        for k in range(8):
            if b + k < qf and fuses[b + k]:
                byte |= 1 << k
        got += byte
    expect(csum == got & 0xFFFF, "fuse checksum C%04X, the fuses sum to %04X" % (csum, got & 0xFFFF))
    return fuses, notes


# ---------------------------------------------------------------- expressions
# An expression is ("or", [..]), ("and", [..]), ("not", e), ("var", name) or
# ("const", bool).


def ev(e, env):
    k = e[0]
    if k == "var":
        return env[e[1]]
    if k == "const":
        return e[1]
    if k == "not":
        return not ev(e[1], env)
    if k == "and":
        return all(ev(x, env) for x in e[1])
    if k == "or":
        return any(ev(x, env) for x in e[1])
    if k == "xor":
        return sum(ev(x, env) for x in e[1]) % 2 == 1
    raise ValueError(k)


def names(e, out):
    if e[0] == "var":
        out.add(e[1])
    elif e[0] in ("and", "or", "xor"):
        for x in e[1]:
            names(x, out)
    elif e[0] == "not":
        names(e[1], out)
    return out


def same(a, b):
    """Whether two expressions agree on every assignment of their signals."""
    vs = sorted(names(a, set()) | names(b, set()))
    expect(len(vs) <= 16, "too many signals to compare: %s" % vs)
    for bits in itertools.product((False, True), repeat=len(vs)):
        env = dict(zip(vs, bits))
        if ev(a, env) != ev(b, env):
            return env
    return None


TRUE, FALSE = ("const", True), ("const", False)


class Parser:
    """KVL expressions: + (or), :+: (xor), * (and), / (not), parentheses,
    names, VCC and GND."""

    def __init__(self, text):
        self.toks = re.findall(r":\+:|[A-Za-z_][A-Za-z0-9_.]*|[()+*/]", text)
        self.i = 0

    def peek(self):
        return self.toks[self.i] if self.i < len(self.toks) else None

    def take(self):
        t = self.peek()
        self.i += 1
        return t

    def expr(self):
        terms = [self.xor()]
        while self.peek() == "+":
            self.take()
            terms.append(self.xor())
        return terms[0] if len(terms) == 1 else ("or", terms)

    def xor(self):
        terms = [self.term()]
        while self.peek() == ":+:":
            self.take()
            terms.append(self.term())
        return terms[0] if len(terms) == 1 else ("xor", terms)

    def term(self):
        f = [self.factor()]
        while self.peek() == "*":
            self.take()
            f.append(self.factor())
        return f[0] if len(f) == 1 else ("and", f)

    def factor(self):
        t = self.take()
        if t == "/":
            return ("not", self.factor())
        if t == "(":
            e = self.expr()
            expect(self.take() == ")", "unbalanced parentheses")
            return e
        if t.upper() == "VCC":
            return TRUE
        if t.upper() == "GND":
            return FALSE
        return ("var", t.upper().replace(".FB", ""))


def read_kvl(path):
    """Pins and equations of a KVL source: {name: pin text}, and per target
    (NAME or NAME.EXT) the operator and the expression."""
    text = open(path).read()
    body = text[re.search(r"^CHIP", text, re.M).start():]
    pins = {}
    for m in re.finditer(r"^PIN\s+(\d*)\s*(/?)([A-Za-z]\w*)", body, re.M):
        pins[m.group(3).upper()] = m.group(1)
    eqs = body.split("EQUATIONS", 1)[1].split("SIMULATION", 1)[0]
    eqs = "\n".join(line.split(";", 1)[0] for line in eqs.splitlines())
    out = {}
    starts = list(re.finditer(r"^\s*(/?)([A-Za-z]\w*(?:\.[A-Za-z]+)?)\s*(:=|\*=|=)", eqs, re.M))
    for k, m in enumerate(starts):
        end = starts[k + 1].start() if k + 1 < len(starts) else len(eqs)
        e = Parser(eqs[m.end():end]).expr()
        if m.group(1):
            e = ("not", e)
        out[m.group(2).upper()] = (m.group(3), e)
    return pins, out


# ---------------------------------------------------------------- the fuse map


class FuseMap:
    """One device's fuses as its description explains them."""

    def __init__(self, dev, jaf, fuses, notes):
        self.dev, self.j, self.f = dev, dev["jedec"][jaf], fuses
        self.line = self.j["line"]
        self.sense = dev["check"][9][1]
        self.complement = dev["check"][9][5]
        self.pin_of_note = {}
        self.mc_name = {}
        node_of = {p: v["node"] for p, v in dev["pins"].items()}
        for name, where in notes:
            base = name.upper().replace(".FB", "")
            if where.startswith("MC"):
                self.mc_name[int(where[2:])] = base
            else:
                self.pin_of_note[base] = int(where)
                if node_of.get(int(where), 0) and int(where) in dev["pins"]:
                    self.mc_name.setdefault(node_of[int(where)], base)
        self.name_of_pin = {p: n for n, p in self.pin_of_note.items()}
        self.col_pin = {c: p for p, c in self.j["columns"].items()}

    def pin_quad(self, p):
        return self.dev["pins"][p]["quad"]

    def mc_pin(self, m):
        for p, v in self.dev["pins"].items():
            if v["node"] == m and v["cap"] & 1:
                return p
        return 0

    def signal(self, col, row_mc):
        """The signal of a true column in a row of macrocell row_mc."""
        if col in self.col_pin:
            p = self.col_pin[col]
            return self.name_of_pin.get(p, "PIN%d" % p)
        cands = [m for m, c in self.j["fbcolumn"].items() if c == col]
        if "fbscope" in self.j["flags"]:
            q = self.pin_quad(self.mc_pin(row_mc))
            cands = [m for m in cands if self.pin_quad(self.mc_pin(m)) == q]
        expect(len(cands) == 1, "column %d names %s" % (col, cands))
        return self.mc_name.get(cands[0], "MC%d" % cands[0])

    def row(self, first, row_mc):
        """The product of the row at fuse `first`: every connected literal."""
        lits = []
        connect = 0 if self.sense == 1 else 1
        cols = set(self.j["columns"].values()) | set(self.j["fbcolumn"].values())
        for c in sorted(cols):
            if self.f[first + c] == connect:
                lits.append(("var", self.signal(c, row_mc)))
            if self.f[first + c + self.complement] == connect:
                lits.append(("not", ("var", self.signal(c, row_mc))))
        # A signal and its complement: the product is false (an unused row).
        pos = {x[1] for x in lits if x[0] == "var"}
        if any(x[0] == "not" and x[1][1] in pos for x in lits):
            return FALSE
        return ("and", lits)

    def rows(self, m, k0, k1):
        mc = self.j["macrocells"][m]
        first, _ = mc["terms"]
        return [self.row(first + k * self.line, m) for k in range(k0, k1)]

    def arch(self, m):
        base = self.j["macrocells"][m]["base"][0]
        return [self.f[base + k] for k in range(4)]

    def control(self, m, kind):
        mc = self.j["macrocells"][m]
        return self.row(mc[kind][0], m) if kind in mc else None

    def sum(self, m):
        """The sum of macrocell m: its own rows, or on a steered device the
        groups its steering fuses take in (LOW rows 1-4, UP rows 5-8)."""
        mc = self.j["macrocells"][m]
        count = mc["terms"][1]
        if "steer" not in mc:
            return ("or", self.rows(m, 0, count))
        h = count // 2
        alc = self.dev["alc"]
        prev, nxt = alc[2 * (m - 1)], alc[2 * (m - 1) + 1]
        f8, f9, f2, f3 = (self.f[x] for x in mc["steer"])
        prods = []
        if f8 == 0:
            prods += self.rows(prev, 0, h)
        if f9 == 0:
            prods += self.rows(nxt, h, count)
        if f2 == 0:
            prods += self.rows(m, 0, h)
        if f3 == 0:
            prods += self.rows(m, h, count)
        return ("or", prods)

    def steered_twice(self):
        """Groups that two macrocells take in."""
        owners = {}
        for m, mc in self.j["macrocells"].items():
            if "steer" not in mc:
                continue
            alc = self.dev["alc"]
            prev, nxt = alc[2 * (m - 1)], alc[2 * (m - 1) + 1]
            for fuse, group in zip(mc["steer"], [(prev, "LOW"), (nxt, "UP"), (m, "LOW"), (m, "UP")]):
                if self.f[fuse] == 0:
                    owners.setdefault(group, []).append(m)
        return {g: o for g, o in owners.items() if len(o) > 1}


def read_pin_list(path):
    """The signal on each package pin as the pin list names it (a clock that
    serves several quadrants stands on each of their clock pins, and the
    board ties them together)."""
    lines = open(path).read().splitlines()
    out = {}
    for k, line in enumerate(lines[3:], start=1):
        out[k] = line[3:] if line.startswith("@C ") else line
    return out


def judge(env, chip, jaf, kvl, jed, clock_pin_of, assigned=True):
    """Every output of the design against its macrocell in the fuse map
    (and, when `assigned`, on the pin the design assigns); returns the
    faults found."""
    dev = read_device(os.path.join(env.devices, chip, chip + ".dev"))
    fuses, notes = read_jedec(jed)
    on_pin = read_pin_list(jed[:-4] + ".ddp")
    fm = FuseMap(dev, jaf, fuses, notes)
    pins, eqs = read_kvl(kvl)
    faults = []
    for g, owners in fm.steered_twice().items():
        faults.append("group %s of macrocell %d is taken by %s" % (g[1], g[0], owners))
    used = set()
    for target, (op, expr) in eqs.items():
        if "." in target:
            continue
        x = target
        m = next((mm for mm, n in fm.mc_name.items() if n == x), None)
        if m is None:
            faults.append("%s has no macrocell in the notes" % x)
            continue
        used.add(m)
        a0, a1, a2, a3 = fm.arch(m)
        registered = op == ":="
        if (a1 == 0) != registered:
            faults.append("%s: macrocell %d is %s" % (x, m, "registered" if a1 == 0 else "combinatorial"))
        s = fm.sum(m)
        t = ("not", s) if a0 else s
        d = same(t, expr)
        if d is not None:
            faults.append("%s: the sum of macrocell %d differs from the design at %s" % (x, m, d))
        ctl = lambda ext, default: eqs.get(x + "." + ext, (None, default))[1]  # noqa: E731
        if registered:
            clk = ctl("CLKF", None) or ctl("ACLK", None)
            if a3 == 1:
                p = clock_pin_of(fm, m)
                if clk is None or clk != ("var", on_pin.get(p, "").upper()):
                    faults.append("%s: clocked by pin %s (%s), the design says %s" % (x, p, on_pin.get(p), clk))
            else:
                row = fm.control(m, "clock") or fm.control(m, "oe")
                if clk is None or same(row, clk) is not None:
                    faults.append("%s: the clock term differs from %s" % (x, clk))
            for ext, kind in (("RSTF", "clear"), ("SETF", "preset")):
                row = fm.control(m, kind)
                want = ctl(ext, FALSE)
                if row is None:
                    if want != FALSE:
                        faults.append("%s: the device has no %s for %s" % (x, kind, want))
                elif same(row, want) is not None:
                    faults.append("%s: the %s term differs from %s" % (x, kind, want))
        trst = ctl("TRST", TRUE)
        buried = trst == FALSE
        if buried:
            if a2 != 1:
                faults.append("%s: a buried cell drives its pin" % x)
        elif a2 == 1:
            faults.append("%s: the output is off" % x)
        elif not (a3 == 0 and registered and "clockrow" in fm.j["flags"]):
            if same(fm.control(m, "oe"), trst) is not None:
                faults.append("%s: the output enable differs from %s" % (x, trst))
        if assigned and not buried and pins.get(x) and fm.pin_of_note.get(x) != int(pins[x]):
            faults.append("%s: on pin %s, the design assigns %s" % (x, fm.pin_of_note.get(x), pins[x]))
    for m in fm.j["macrocells"]:
        if m not in used and fm.arch(m)[2] != 1:
            faults.append("unused macrocell %d drives its pin" % m)
    return faults


def ref28_clock(fm, m):
    return 15


def ref68_clock(fm, m):
    return {1: 17, 2: 19, 3: 51, 4: 53}[fm.pin_quad(fm.mc_pin(m))]


CHIPS = {"REF28": ("ref28", ref28_clock), "REF28N": ("ref28", ref28_clock), "REF68": ("ref68", ref68_clock)}

# ---------------------------------------------------------------- runs


def chip_of(kvl):
    return re.search(r"^CHIP\s+\w+\s+(\S+)", open(kvl).read(), re.M).group(1).upper()


def check_flow(env, base, cfg=None, jaf=None):
    """floran COMPILE of <base>.kvl: exit 0, no failed CHECK in the history,
    and the fuse map agrees with the equations."""
    rc, out = env.floran(base, cfg=cfg)
    expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out))
    kvl = env.path(base + ".kvl")
    if "SIMULATION" in open(kvl).read():
        hst = env.read(base + ".hst")
        expect("is not logic" not in hst and "ERROR" not in hst, "%s: the simulation reports\n%s" % (base, hst))
        table, _ = read_history(hst)
        expect(len(table) > 0, "%s: an empty history" % base)
    chip, clock = CHIPS[chip_of(kvl)]
    return judge(env, chip, jaf or chip, kvl, env.path(base + ".jed"), clock)


def case_examples(env):
    """floran COMPILE on every example for the two reference devices: the
    simulation of the fitted design passes its CHECKs and the fuse map
    agrees with the design's equations."""
    found = 0
    for name in sorted(os.listdir(env.examples)):
        if not name.endswith(".kvl") or chip_of(os.path.join(env.examples, name)) not in CHIPS:
            continue
        found += 1
        env.copy(os.path.join(env.examples, name))
        faults = check_flow(env, name[:-4])
        expect(not faults, "%s:\n  %s" % (name, "\n  ".join(faults)))
    expect(found >= 2, "fewer than two examples for the reference devices")


# ---------------------------------------------------------------- random designs


def parity_terms(rng, vs):
    """A sum that no reduction shortens: the minterms of odd parity."""
    out = []
    for bits in itertools.product((0, 1), repeat=len(vs)):
        if sum(bits) % 2 == 1:
            out.append(" * ".join(("" if b else "/") + v for v, b in zip(vs, bits)))
    return " + ".join(out)


def random_design(rng, chip, pinned):
    """Outputs of every kind on one of the reference devices: wide sums
    (parities of up to five inputs, 16 terms), registers with clears,
    buried registers, feedback. On REF68 in clusters of one quadrant each,
    with the cluster's clock; placed freely, a REF68 cell reads only inputs
    and itself (whether a cluster that feeds itself stays in one quadrant is
    the quadrant placement's affair, tested apart)."""
    local = chip == "REF68" and not pinned
    if chip == "REF28":
        inputs = {1: "I1", 2: "I2", 10: "I10", 11: "I11", 12: "I12", 13: "I13", 16: "I16", 24: "I24"}
        outs = [3, 4, 5, 6, 7, 8, 17, 18, 19, 20, 21, 22]
        clusters = [(outs, 15)]
    else:
        inputs = {14: "I14", 15: "I15", 16: "I16", 20: "I20", 21: "I21", 22: "I22", 48: "I48", 49: "I49"}
        clusters = [(list(range(2, 10)), 17), (list(range(23, 30)), 19), (list(range(57, 62)), 53)]
    lines = ["Random equations on %s." % chip, "CHIP RANDOM %s" % chip, ""]
    eqs = []
    iv = list(inputs.values())
    for p, n in inputs.items():
        lines.append("PIN %s %s" % (p if pinned else "", n))
    for k, (pins, clk_pin) in enumerate(clusters):
        clk = "CK%d" % k
        lines.append("PIN %s %s" % (clk_pin if pinned else "", clk))
        regs = []
        for i, p in enumerate(pins[:rng.randint(3, len(pins))]):
            name = "O%d_%d" % (k, i)
            kind = rng.choice(["comb", "reg", "reg", "wide"] + ([] if local else ["buried"]))
            # a buried cell of REF28 is placed freely; on REF68 a pinned
            # design gives it a macrocell of its quadrant
            pin_text = p if pinned and (kind != "buried" or chip == "REF68") else ""
            if kind in ("reg", "buried"):
                lines.append("PIN %s %s REGISTERED" % (pin_text, name))
                src = rng.sample(iv, 2) + ([name] if local else regs[-1:])
                terms = [" * ".join(("" if rng.random() < .5 else "/") + s for s in rng.sample(src, 2))
                         for _ in range(rng.randint(1, 3))]
                eqs.append("%s := %s" % (name, " + ".join(terms)))
                eqs.append("%s.CLKF = %s" % (name, clk))
                if rng.random() < .5:
                    eqs.append("%s.RSTF = %s" % (name, rng.choice(iv)))
                if kind == "buried":
                    eqs.append("%s.TRST = GND" % name)
                regs.append(name)
            else:
                lines.append("PIN %s %s COMBINATORIAL" % (pin_text, name))
                width = rng.randint(4, 5) if kind == "wide" and chip == "REF28" else 2
                feed = [] if local else regs[-1:]
                src = rng.sample(iv, width - len(feed)) + feed
                eqs.append("%s = %s" % (name, parity_terms(rng, src)))
                # One enable signal a quadrant: a cluster's, or placed freely
                # (the placement follows the clocks) one for all.
                if rng.random() < .3:
                    eqs.append("%s.TRST = %s" % (name, iv[0 if local else k]))
        # a buried register is read by something, or it is removed
        spare = [p for p in pins if not any(line.startswith("PIN %d " % p) for line in lines)]
        for r in regs:
            if not local and not any(r in e.split("=", 1)[1] for e in eqs if not e.startswith(r)):
                eqs.append("OUT%s = %s" % (r, r))
                out_pin = spare.pop() if pinned and chip == "REF68" and spare else ""
                lines.append("PIN %s OUT%s COMBINATORIAL" % (out_pin, r))
    lines += ["", "EQUATIONS"] + eqs
    return "\n".join(lines) + "\n"


def random_designs(env, chip, seeds, pinned):
    for seed in seeds:
        rng = random.Random(seed)
        base = "r%s_%d%s" % (chip.lower(), seed, "p" if pinned else "")
        with open(env.path(base + ".kvl"), "w") as f:
            f.write(random_design(rng, chip, pinned))
        faults = check_flow(env, base)
        expect(not faults, "%s:\n  %s" % (base, "\n  ".join(faults)))


def case_random_ref28(env):
    """Random designs on REF28, placed freely and on the pins they name."""
    random_designs(env, "REF28", range(6), False)
    random_designs(env, "REF28", range(6, 10), True)


def case_random_ref68(env):
    """Random designs on REF68 in clusters of one quadrant, placed freely
    and on the pins they name."""
    random_designs(env, "REF68", range(6), False)
    random_designs(env, "REF68", range(6, 10), True)


def compile_kvl(env, name, src=None):
    """Copies <name>.kvl (from the test data) and compiles it."""
    env.copy(os.path.join(src or env.testdata, name + ".kvl"))
    rc, out = env.run("brisel", "-f", name + ".kvl")
    expect(rc == 0, "brisel %s: %d\n%s" % (name, rc, out))


def config_with(env, key, value):
    """A configuration like the built one with one more key."""
    path = env.path("extra.cfg")
    with open(env.cfg) as f, open(path, "w") as o:
        o.write(f.read() + "%s %s\n" % (key, value))
    return path


def copied_share(env):
    """The share folder copied, with a configuration that points at it."""
    share = env.path("share")
    shutil.copytree(env.share, share)
    cfg = os.path.join(share, "varnex.cfg")
    text = open(cfg).read().replace(env.share.rstrip("/"), share)
    open(cfg, "w").write(text)
    return share, cfg


def case_fill_code(env):
    """A blank REF28's control rows are true. Part code 8 makes the
    assembler write the row of every constant control, so a register's
    clear that is constant false is written; the same design on a part of
    the same chip with another code (a test part) keeps its registers
    cleared, and the reader sees it."""
    env.copy(os.path.join(env.examples, "ref28_parity.kvl"))
    faults = check_flow(env, "ref28_parity")
    expect(not faults, "REF28:\n  " + "\n  ".join(faults))
    text = open(env.path("ref28_parity.kvl")).read().replace("CHIP PARITY REF28", "CHIP NOFILL REF28N")
    with open(env.path("nofill.kvl"), "w") as f:
        f.write(text.split("SIMULATION")[0])
    faults = check_flow(env, "nofill", cfg=os.path.join(env.testdb, "varnex.cfg"), jaf="ref28")
    expect(any("clear term" in f for f in faults) and any("preset term" in f for f in faults),
           "no clear or preset fault without the row fill: %s" % faults)


def case_steering_judged(env):
    """A defaults file whose steering fuses of two macrocells are
    exchanged: the reader finds the groups summed into the wrong
    macrocells, so the comparison of steered sums can fail."""
    share, cfg = copied_share(env)
    jaf = os.path.join(share, "ref28.jaf")
    data = bytearray(open(jaf, "rb").read())
    table = len(data) - 16 * 4 * 2  # the steering table closes the file
    mc9, mc10 = table + 8 * 8, table + 9 * 8
    data[mc9:mc9 + 8], data[mc10:mc10 + 8] = data[mc10:mc10 + 8], data[mc9:mc9 + 8]
    open(jaf, "wb").write(bytes(data))
    env.copy(os.path.join(env.examples, "ref28_parity.kvl"))
    faults = check_flow(env, "ref28_parity", cfg=cfg)
    expect(any("PAR: the sum" in f for f in faults), "exchanged steering fuses passed: %s" % faults)


def case_alc_dump(env):
    """The allocation dumps of -z205 (the requests, before the allocation)
    and -z206 (with their groups), on the parity example: golden files."""
    compile_kvl(env, "ref28_parity", env.examples)
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "-z205", "-z206", "ref28_parity")
    expect(rc == 0, "ferrod: %d\n%s" % (rc, out))
    for name in ("ref28_parity.alc", "alc.alc"):
        got = env.read(name)
        want = open(os.path.join(env.golden, name)).read()
        expect(got == want, "%s differs from the golden file:\n%s" % (name, got))


def case_swap_fit(env):
    """A design whose first choice of quadrants puts two clocks in one
    quadrant: the swap pass moves cells until the quadrants fit, and the
    fuse map is judged; with SWAP180 0 (no swap pass) it does not fit."""
    compile_kvl(env, "swapfit")
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "-z201", "swapfit")
    expect(rc == 0, "ferrod: %d\n%s" % (rc, out[-2000:]))
    expect("swap try #1" in out and "Two CLOCK sources" in out, "no swap pass after a clock clash")
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "swapfit", cfg=config_with(env, "SWAP180", 0))
    expect(rc == 1 and "E376-FERROD" in out, "without the swap pass: %d\n%s" % (rc, out))
    env.copy(os.path.join(env.testdata, "swapfit.kvl"))
    faults = check_flow(env, "swapfit")
    expect(not faults, "swapfit:\n  " + "\n  ".join(faults))


def case_quadrant_lines(env):
    """A quadrant has one clock line and, as the quadrant placement counts
    it, one output-enable signal: five clocks do not fit; two enables
    assigned to one quadrant do not fit, nor when the pins are placed anew
    (the quadrants are chosen by their clocks), and fit assigned to two
    quadrants; a clock line that the assigned pins overcommit is refused by
    pin validation."""
    compile_kvl(env, "fiveclk68")
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "fiveclk68")
    expect(rc == 1 and "E376-FERROD" in out, "five clocks: %d\n%s" % (rc, out))
    rpt = env.read("fiveclk68.rpt")
    expect("Two CLOCK sources in quadrant" in rpt, "no quadrant message in the report:\n" + rpt)
    compile_kvl(env, "oe68")
    for opt in ("-keep", "-try"):
        rc, out = env.run("ferrod", "-f", "-z215", "-z211", opt, "oe68")
        expect(rc == 1 and "Two OE sources in quadrant 1" in out, "two enables, %s: %d\n%s" % (opt, rc, out))
    env.copy(os.path.join(env.testdata, "oe68b.kvl"))
    faults = check_flow(env, "oe68b")
    expect(not faults, "two enables in two quadrants:\n  " + "\n  ".join(faults))
    compile_kvl(env, "clocks68")
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "-keep", "clocks68")
    expect(rc == 1 and "E340-FERROD:  Two CLOCK signals in quadrant 1" in out, "clocks kept: %d\n%s" % (rc, out))


def case_cross_quadrant(env):
    """A register whose feedback crosses quadrants: the cells of other
    quadrants read it through its pin, the fit says so, and the fuse map
    is judged (with its pins assigned and placed anew); the same register
    with an output enable cannot be read there, and the refusal names the
    register as the one that feeds the other cell."""
    env.copy(os.path.join(env.testdata, "cross68.kvl"))
    faults = check_flow(env, "cross68")
    expect(not faults, "cross68:\n  " + "\n  ".join(faults))
    rpt = env.read("cross68.rpt")
    expect(re.search(r"B0 *2 *ROIF", rpt), "B0 is not fed back through its pin:\n" + rpt)
    rc, out = env.floran("-f", "2", "cross68")
    expect(rc == 0, "placed anew: %d\n%s" % (rc, out))
    faults = judge(env, "ref68", "ref68", env.path("cross68.kvl"), env.path("cross68.jed"), ref68_clock, False)
    expect(not faults, "cross68 placed anew:\n  " + "\n  ".join(faults))
    compile_kvl(env, "crossoe68")
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "-keep", "crossoe68")
    expect(rc == 1 and not os.path.exists(env.path("crossoe68.jed")), "an enabled register: %d\n%s" % (rc, out))
    rpt = env.read("crossoe68.rpt")
    expect(re.search(r"B0 on pin 2 feeds E[01] in another input group", rpt), "the refusal:\n" + rpt)


def pin_list(env, base):
    return read_pin_list(env.path(base + ".ddp"))


def retry_cases(env, base, moved):
    """The retry policy on a design whose assigned pins do not fit: -keep
    stops (371), -try and the default answer place anew (372); a design
    whose pins fit keeps them."""
    compile_kvl(env, base)
    rc, out = env.run("ferrod", "-z215", "-z211", "-keep", base)
    expect(rc == 1 and "INFO 369-FERROD" in out and "INFO 371-FERROD" in out, "-keep: %d\n%s" % (rc, out))
    for opts in (["-try"], []):
        rc, out = env.run("ferrod", "-f", "-z215", "-z211", *opts, base)
        expect(rc == 0 and "INFO 372-FERROD" in out, "%s: %d\n%s" % (opts, rc, out))
    pins = pin_list(env, base)
    expect(any(pins.get(p, "").upper() != n for n, p in moved.items()), "the pins did not move: %s" % moved)
    rc, out = env.floran("-f", "1", base)
    expect(rc == 0 and "INFO 372-FERROD" in out, "floran -f 1: %d\n%s" % (rc, out))
    chip, clock = CHIPS[chip_of(env.path(base + ".kvl"))]
    faults = judge(env, chip, chip, env.path(base + ".kvl"), env.path(base + ".jed"), clock, assigned=False)
    expect(not faults, "%s placed anew:\n  %s" % (base, "\n  ".join(faults)))


def case_retry_ref68(env):
    """Assigned pins on REF68: kept where they fit, placed anew where two
    clocks share a quadrant."""
    env.copy(os.path.join(env.examples, "ref68_quads.kvl"))
    faults = check_flow(env, "ref68_quads")
    expect(not faults, "pins kept:\n  " + "\n  ".join(faults))
    retry_cases(env, "clocks68", {"Q1": 2, "Q2": 3})


def case_retry_ref28(env):
    """Assigned pins on REF28: kept where they fit (the parity example),
    placed anew where two wide sums on neighbouring macrocells need the
    same groups (a failed allocation, reason 9)."""
    env.copy(os.path.join(env.examples, "ref28_parity.kvl"))
    faults = check_flow(env, "ref28_parity")
    expect(not faults, "pins kept:\n  " + "\n  ".join(faults))
    retry_cases(env, "wide28", {"X": 3, "Y": 4})


def case_alloc_failure(env):
    """More product-term groups than the device has: the allocation fails
    with reason 104 at once, the fit is aborted without another pass, and
    the report explains the reason."""
    compile_kvl(env, "over28")
    rc, out = env.run("ferrod", "-f", "-z215", "-z211", "-try", "over28")
    expect(rc == 1 and "E375-FERROD" in out and "INFO 372" not in out, "over28: %d\n%s" % (rc, out))
    rpt = env.read("over28.rpt")
    expect("The product terms could not be allocated" in rpt and "allocation failed (reason 104)" in rpt,
           "the report:\n" + rpt)


def case_full_devices(env):
    """The benchmark's designs that fill each device (bench/perf/gen_fit.py):
    REF28's 14 outputs and 2 buried registers, 26 of its 32 groups steered
    between neighbours; REF68's 48 outputs in four clock domains, placed
    freely: both fit, and the fuse maps agree with the equations."""
    gen = os.path.join(env.examples, "..", "bench", "perf", "gen_fit.py")
    for part in ("REF28", "REF68"):
        base = "full" + part[3:]
        subprocess.run([sys.executable, gen, "--part", part, env.path(base + ".kvl")], check=True)
        faults = check_flow(env, base)
        expect(not faults, "%s:\n  %s" % (base, "\n  ".join(faults)))


CASES = {
    "examples": case_examples,
    "full_devices": case_full_devices,
    "random_ref28": case_random_ref28,
    "random_ref68": case_random_ref68,
    "fill_code": case_fill_code,
    "steering_judged": case_steering_judged,
    "alc_dump": case_alc_dump,
    "swap_fit": case_swap_fit,
    "quadrant_lines": case_quadrant_lines,
    "cross_quadrant": case_cross_quadrant,
    "retry_ref68": case_retry_ref68,
    "retry_ref28": case_retry_ref28,
    "alloc_failure": case_alloc_failure,
}

if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ("bin", "share", "devices", "examples", "testdata", "golden", "testdb", "work"),
                           Env))
