#!/usr/bin/env python3
"""device_e2e.py: the device flow on real parts, judged by Debian's jedutil.

`floran COMPILE` runs brisel, ferrod (fit and JEDEC assembly) and dovrin on
designs for the shipped real parts. For every part, designs with each kind
of output the part has (combinatorial with a product-term output enable,
registered, fed back, active high and active low where the part offers
both) are made from random equations; the JEDEC file the flow leaves is
decoded by `jedutil -view FILE PART`, and its equations must equal the
design's, compared by evaluation over every assignment of their pins. A
defaults file with one fuse address broken on purpose must make the same
check fail.

usage: device_e2e.py --bin DIR --share DIR --examples DIR --work DIR CASE
"""
import argparse
import itertools
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Env, expect, read_history, run_case_main  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kit"))
import jedtest  # noqa: E402
from jedview import parse_view, sop as terms  # noqa: E402


# What each part offers: dedicated inputs, combinatorial outputs (with
# feedback or not), registered outputs, and whether a macrocell chooses its
# polarity (else every output is active low).
PARTS = {
    "PAL16L8": dict(inputs=[1, 2, 3, 4, 5, 6, 7, 8, 9, 11], comb=[19, 18, 17, 16, 15, 14, 13, 12],
                    fb=[13, 14, 15, 16, 17, 18], reg=[], polarity=False),
    "PAL16R4": dict(inputs=[2, 3, 4, 5, 6, 7, 8, 9], comb=[19, 18, 13, 12], fb=[19, 18, 13, 12],
                    reg=[17, 16, 15, 14], polarity=False),
    "PAL16R6": dict(inputs=[2, 3, 4, 5, 6, 7, 8, 9], comb=[19, 12], fb=[19, 12],
                    reg=[18, 17, 16, 15, 14, 13], polarity=False),
    "PAL16R8": dict(inputs=[2, 3, 4, 5, 6, 7, 8, 9], comb=[], fb=[], reg=[19, 18, 17, 16, 15, 14, 13, 12],
                    polarity=False),
    "PAL20L8": dict(inputs=[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 23], comb=[22, 21, 20, 19, 18, 17, 16, 15],
                    fb=[16, 17, 18, 19, 20, 21], reg=[], polarity=False),
    "PAL20R8": dict(inputs=[2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 23], comb=[], fb=[],
                    reg=[22, 21, 20, 19, 18, 17, 16, 15], polarity=False),
    "PAL22V10": dict(inputs=[2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13], comb=list(range(14, 24)),
                     fb=list(range(14, 24)), reg=list(range(14, 24)), polarity=True),
    "GAL22V10": dict(inputs=[2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13], comb=list(range(14, 24)),
                     fb=list(range(14, 24)), reg=list(range(14, 24)), polarity=True),
}


# The GAL16V8 and GAL20V8 in each mode (-S simple, -C complex, -R
# registered) and named alone, when the flow chooses the mode: jedutil reads
# the mode from the file. io_inputs are the I/O pins a design may use as
# inputs; oe False: the mode has no product-term enables; a registered
# output's feedback (rf) is the pin's level in either polarity; reg_drops:
# the pins that a design with registers gives up (the clock and enable pins).
GAL_CHIPS = {
    "GAL16V8": dict(inputs=[1, 2, 3, 4, 5, 6, 7, 8, 9, 11], olmc=list(range(12, 20)), outer=[12, 19],
                    middle=[15, 16], enable=11),
    "GAL20V8": dict(inputs=[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 23], olmc=list(range(15, 23)),
                    outer=[15, 22], middle=[18, 19], enable=13),
}
for _chip, _c in GAL_CHIPS.items():
    _io = _c["olmc"]
    _simple = [p for p in _io if p not in _c["middle"]]
    _complex = [p for p in _io if p not in _c["outer"]]
    _common = [p for p in _simple if p in _complex]
    _gal = dict(polarity=True, view=_chip, rf_pin=True)
    PARTS[_chip + "-S"] = dict(_gal, inputs=_c["inputs"], comb=_io, fb=_simple, reg=[], oe=False,
                               io_inputs=_simple)
    PARTS[_chip + "-C"] = dict(_gal, inputs=_c["inputs"], comb=_io, fb=_complex, reg=[], io_inputs=_complex)
    PARTS[_chip + "-R"] = dict(_gal, inputs=[p for p in _c["inputs"] if p not in (1, _c["enable"])], comb=_io,
                               fb=_io, reg=_io, io_inputs=_io, reg_enable_pin=True)
    PARTS[_chip] = dict(_gal, inputs=_c["inputs"], comb=_io, fb=_common, reg=_io, io_inputs=_common,
                        reg_enable_pin=True, reg_drops=[1, _c["enable"]])


def plcc_lead(pin):
    """The lead of the 24-pin part's pin `pin` in the 28-pin four-sided
    package (leads 1, 8, 15 and 22 are not connected)."""
    return pin + 1 if pin <= 6 else pin + 2 if pin <= 12 else pin + 3 if pin <= 18 else pin + 4


# The 22V10 in its 28-pin package: the same fuse map, which jedutil reads
# as the 24-pin part's; the design names the package's leads.
for _name in ("PAL22V10", "GAL22V10"):
    PARTS[_name + "-PLCC"] = dict(PARTS[_name], lead=plcc_lead, view=_name)


class Output:
    def __init__(self, pin, reg, high, fb):
        self.pin, self.reg, self.high, self.fb = pin, reg, high, fb
        self.name = ("R" if reg else "Y") + str(pin)
        self.sop = []  # products of (signal, positive)
        self.oe = None  # a product, or None for always on


def random_product(rng, signals):
    chosen = rng.sample(signals, rng.randint(1, min(3, len(signals))))
    return [(s, rng.random() < 0.5) for s in chosen]


def make_design(part, rng, io_inputs=0, comb_only=False):
    """Outputs of every kind the part has, with random equations; with
    `io_inputs`, that many I/O pins (that feed the array) are inputs; with
    `comb_only`, no register, and pin 1 an input too."""
    p = PARTS[part]
    inputs = {"I%d" % pin: pin for pin in ([1] if comb_only else []) + p["inputs"]}
    io = sorted(set(p["comb"]) | set(p["reg"]))
    if io_inputs:
        taken = rng.sample([pin for pin in io if pin in p["fb"]], io_inputs)
    else:
        # Some I/O pins as inputs, where the part lets them be.
        taken = [pin for pin in p.get("io_inputs", []) if rng.random() < 0.25]
    inputs.update({"J%d" % pin: pin for pin in sorted(taken)})
    outs = []
    both = set(p["comb"]) & set(p["reg"])
    for pin in [pin for pin in io if pin not in taken]:
        reg = pin in p["reg"] and not comb_only and (pin not in both or rng.random() < 0.5)
        high = p["polarity"] and rng.random() < 0.5
        outs.append(Output(pin, reg, high, reg or pin in p["fb"]))
    if any(o.reg for o in outs):
        for pin in p.get("reg_drops", []):
            inputs.pop("I%d" % pin, None)
    pool = list(inputs)
    readable = [o.name for o in outs if o.reg]  # registers: no loop
    for o in outs:
        choices = rng.sample(pool, min(4, len(pool))) + rng.sample(readable, min(2, len(readable)))
        if not o.reg:
            earlier = [q.name for q in outs if not q.reg and q.fb and q.sop and q.oe is None]
            choices += earlier[-1:]
        o.sop = [random_product(rng, choices) for _ in range(rng.randint(1, 3))]
        if not o.reg and p.get("oe", True) and rng.random() < 0.5:
            o.oe = random_product(rng, rng.sample(pool, 2))
    return inputs, outs


def kvl_product(prod):
    return " * ".join(("" if pos else "/") + s for s, pos in prod)


def write_kvl(path, part, inputs, outs, registered, free=(), enable=None, reset=None, preset=None):
    """The design as KVL source; the signals named in `free` are written
    without a pin number. With `enable` (the registers' enable pin) the pin
    is declared /OE and every enable is written: the registers' OE, the
    combinatorial outputs' own or VCC (a design whose pins are not all
    numbered has no defaults). `reset` and `preset` name inputs that every
    register takes as its .RSTF and .SETF."""
    lead = PARTS[part].get("lead", lambda pin: pin)
    at = lambda name, pin: "" if name in free else "%d " % lead(pin)  # noqa: E731
    lines = ["Random equations on every output of the part.", "CHIP RANDOM %s" % part, ""]
    if registered:
        lines.append("PIN %sCLK" % at("CLK", 1))
    if enable:
        lines.append("PIN %s/OE" % at("OE", enable))
    for name, pin in inputs.items():
        lines.append("PIN %s%s" % (at(name, pin), name))
    for o in outs:
        lines.append("PIN %s%s%s %s" % (at(o.name, o.pin), "" if o.high else "/", o.name,
                                       "REGISTERED" if o.reg else "COMBINATORIAL"))
    lines += ["", "EQUATIONS"]
    for o in outs:
        lines.append("%s %s %s" % (o.name, ":=" if o.reg else "=", " + ".join(kvl_product(p) for p in o.sop)))
        if o.reg:
            lines.append("%s.CLKF = CLK" % o.name)
            lines += ["%s.RSTF = %s" % (o.name, reset)] if reset else []
            lines += ["%s.SETF = %s" % (o.name, preset)] if preset else []
        if o.oe:
            lines.append("%s.TRST = %s" % (o.name, kvl_product(o.oe)))
        elif enable:
            lines.append("%s.TRST = %s" % (o.name, "OE" if o.reg else "VCC"))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def jed_value(products, pins, kinds, rf_pin=False):
    """A jedutil sum in pin values: iN and oN are pin N, rfN the register's
    fed-back inverted output, which is pin N of an active-low output and its
    complement on an active-high one, but pin N in either polarity where the
    polarity is chosen before the register (rf_pin: the GAL16V8, GAL20V8)."""
    def lit(name, pos):
        pin = int(re.sub(r"\D", "", name))
        v = pins[pin]
        if name.startswith("rf") and kinds.get(pin, (True, False))[1] and not rf_pin:
            v = not v
        return v == pos
    return any(all(lit(n, pos) for n, pos in p) for p in products)


def design_value(products, pins, sig_pin, sig_high):
    def lit(s, pos):
        v = pins[sig_pin[s]]
        if not sig_high[s]:
            v = not v
        return v == pos
    return any(all(lit(s, pos) for s, pos in p) for p in products)


def compare(part, inputs, outs, view):
    kinds, eqs, oes, _ = parse_view(view)
    sig_pin = dict(inputs)
    sig_high = {s: True for s in inputs}
    for o in outs:
        sig_pin[o.name] = o.pin
        sig_high[o.name] = o.high
    faults = []
    for o in outs:
        if o.pin not in eqs:
            faults.append("pin %d: no equation in jedutil's view" % o.pin)
            continue
        # The kind must agree; the polarity only where the part fixes it: a
        # part that chooses it per macrocell may hold an equation's
        # complement (DeMorgan) with the other polarity, the same at the pin.
        jkind = kinds.get(o.pin, (None, None))
        if jkind[0] != o.reg or (not PARTS[part]["polarity"] and jkind[1] != o.high):
            faults.append("pin %d: jedutil reads %s, the design has %s" % (o.pin, jkind, (o.reg, o.high)))
        neg, registered, jterms = eqs[o.pin]
        used = sorted({sig_pin[s] for p in o.sop for s, _ in p} |
                      {int(re.sub(r"\D", "", n)) for p in jterms for n, _ in p})
        for bits in itertools.product((False, True), repeat=len(used)):
            pins = dict(zip(used, bits))
            want = design_value(o.sop, pins, sig_pin, sig_high)
            if not o.high:
                want = not want
            got = jed_value(jterms, pins, kinds, PARTS[part].get("rf_pin", False))
            if neg:
                got = not got
            if want != got:
                faults.append("pin %d: %s differs from jedutil's %s at %s" % (o.pin, o.sop, jterms, pins))
                break
        if o.reg and (not PARTS[part]["polarity"] or PARTS[part].get("reg_enable_pin")):
            continue  # the enable of the registers is the part's enable pin
        oe = oes.get(o.pin, "")
        if o.oe is None:
            if oe != "vcc":
                faults.append("pin %d: output enable %r, not always on" % (o.pin, oe))
            continue
        jo = terms(oe)
        used = sorted({sig_pin[s] for s, _ in o.oe} | {int(re.sub(r"\D", "", n)) for p in jo for n, _ in p})
        for bits in itertools.product((False, True), repeat=len(used)):
            pins = dict(zip(used, bits))
            if design_value([o.oe], pins, sig_pin, sig_high) != jed_value(jo, pins, kinds,
                                                                            PARTS[part].get("rf_pin", False)):
                faults.append("pin %d: output enable %s differs from jedutil's %r" % (o.pin, o.oe, oe))
                break
    return faults


def jedutil_view(env, jed, part):
    """What Debian's jedutil reads from the JEDEC file as the part."""
    r = env.call("jedutil", "-view", env.path(jed), part)
    expect(r.returncode == 0, "jedutil refused %s: %s" % (jed, r.stdout + r.stderr))
    return r.stdout


def check_part(env, part, seed, cfg=None):
    rng = random.Random(seed)
    inputs, outs = make_design(part, rng)
    base = "r%s_%d" % (re.sub(r"\W", "_", part.lower()), seed)
    write_kvl(env.path(base + ".kvl"), part, inputs, outs, any(o.reg for o in outs))
    rc, out = env.floran(base, cfg=cfg)
    expect(rc == 0, "%s seed %d: floran exited %d\n%s" % (part, seed, rc, out))
    jed = open(env.path(base + ".jed"), encoding="ascii").read()
    expect(("QP28*" in jed) == ("lead" in PARTS[part]), "%s: the JEDEC file's pin count" % part)
    return compare(part, inputs, outs, jedutil_view(env, base + ".jed", PARTS[part].get("view", part)))


def case_parts(env):
    """Every real part, several random designs each: jedutil reads back the
    design's equations."""
    for part in PARTS:
        # The GAL16V8's and GAL20V8's many random designs are the campaign's.
        for seed in range(1 if "V8" in part else 3):
            faults = check_part(env, part, seed)
            expect(not faults, "%s seed %d:\n  %s" % (part, seed, "\n  ".join(faults)))


def case_broken_defaults(env):
    """A defaults file with one input's column moved: the same check finds
    the difference, so the comparison can fail."""
    share = env.path("share")
    shutil.copytree(env.share, share)
    jaf = os.path.join(share, "p16l8.jaf")
    data = bytearray(open(jaf, "rb").read())
    h = [data[2 * i] | data[2 * i + 1] << 8 for i in range(21)]
    pins, codes, nmc, crows = h[5], h[7], h[8], h[11]
    pool = 42 + 2 * (crows * nmc + pins + codes)
    pin2 = pool + 2 * (1 + 2)  # the pin column list at index 1: entry for pin 2
    data[pin2] = (data[pin2] + 4) % 32  # pin 2's column moves to pin 3's
    open(jaf, "wb").write(bytes(data))
    cfg = os.path.join(share, "varnex.cfg")
    text = open(cfg).read().replace(env.share.rstrip("/"), share)
    open(cfg, "w").write(text)
    found = [f for seed in range(3) for f in check_part(env, "PAL16L8", seed, cfg=cfg)]
    expect(found, "a defaults file with a moved column passed the check")


def nrm_design(text):
    """The pins, equations and buried cells of ostrin's NRM view of a
    compiled design: ({signal: pin}, {output: pin}, {left side:
    (complemented, sum)}, {buried output}), a sum a list of products of
    (signal, level), a signal without its suffix. A buried cell (a NO..F
    primitive) keeps its pin undriven. A J-K or S-R register that the part
    emulates with a D register has its D equation in the view's comments
    (named in its primitive's comment): it stands as the register's .D,
    its own feedback (fbk.*) read as NAME.FB."""
    pins, outs = {}, {}
    for section in ("INPUTS", "OUTPUTS"):
        m = re.search(section + r":\s*\n(.*?)\n\s*\n", text, re.S)
        for name, pin in re.findall(r"(\S+)@(\d+)", m.group(1) if m else ""):
            pins[name] = int(pin)
            if section == "OUTPUTS":
                outs[name] = int(pin)
    def equations(body):
        found = {}
        for lhs, rhs in re.findall(r"^\s*(\S+) = (.*?);", body, re.M | re.S):
            products = [[(lit.strip().rstrip("'"), not lit.strip().endswith("'")) for lit in t.split("*")]
                        for t in " ".join(rhs.split()).split("+")]
            found[lhs.rstrip("'")] = (lhs.endswith("'"), products)
        return found
    body = text.split("EQUATIONS:", 1)[1] if "EQUATIONS:" in text else ""
    eqs = equations(body.split("%", 1)[0])
    emulated = equations("\n".join(line.strip().strip("%") for line in body.splitlines()
                                   if line.strip().startswith("%")))
    network = text.split("NETWORK:", 1)[1].split("EQUATIONS:", 1)[0] if "NETWORK:" in text else ""
    buried = {m.group(1) for m in re.finditer(r"^\s*([^\s,=]+)\S* = NO[A-Z]F \(", network, re.M)}
    for name, d in re.findall(r"^\s*([^\s,=]+)\S* = \w+ \([^%\n]*% (d\.[^,\s]+),", network, re.M):
        complemented, products = emulated[d]
        own = [[(name + ".FB" if n.startswith("fbk.") else n, pos) for n, pos in p] for p in products]
        eqs[name + ".D"] = (complemented, own)
    return pins, outs, eqs, buried


def nrm_value(eq, pins, levels):
    """An NRM equation in pin levels (a signal NAME.INT or NAME.FB reads the
    pin of NAME)."""
    complemented, products = eq

    def lit(name, pos):
        if name in ("VCC", "GND"):
            return (name == "VCC") == pos
        return levels[pins[name.rsplit(".", 1)[0]]] == pos
    return any(all(lit(n, pos) for n, pos in p) for p in products) != complemented


def nrm_pins(eq, pins):
    return {pins[n.rsplit(".", 1)[0]] for p in eq[1] for n, _ in p if n not in ("VCC", "GND")}


def compare_with_design(part, nrm, view):
    """jedutil's equations and enables of each output against the compiled
    design's (nrm_design), over every level of the pins either reads."""
    pins, outs, eqs, buried = nrm
    kinds, jeqs, oes, _ = parse_view(view)
    rf_pin = PARTS[part].get("rf_pin", False)
    faults = []

    def differs(eq, jsum, neg=False):
        used = sorted(nrm_pins(eq, pins) | {int(re.sub(r"\D", "", n)) for p in jsum for n, _ in p})
        for bits in itertools.product((False, True), repeat=len(used)):
            levels = dict(zip(used, bits))
            if nrm_value(eq, pins, levels) != (jed_value(jsum, levels, kinds, rf_pin) != neg):
                return levels
        return None
    for name, pin in outs.items():
        registered = name + ".D" in eqs
        eq = eqs.get(name + ".D") or eqs.get(name + ".C") or eqs.get(name)
        if eq is None or pin not in jeqs:
            faults.append("%s@%d: no equation in %s" % (name, pin, "the design" if eq is None else "jedutil's view"))
            continue
        neg, jreg, jsum = jeqs[pin]
        if jreg != registered:
            faults.append("%s@%d: jedutil reads registered %s" % (name, pin, jreg))
        at = differs(eq, jsum, neg)
        if at is not None:
            faults.append("%s@%d: the design's equation differs from jedutil's at %s" % (name, pin, at))
        enable, oe = eqs.get(name + ".TRST"), oes.get(pin, "vcc")
        if name in buried:
            if oe != "":
                faults.append("%s@%d: enable %r on a buried cell's pin" % (name, pin, oe))
        elif enable is None:
            if oe != "vcc":
                faults.append("%s@%d: enable %r where the design has none" % (name, pin, oe))
        elif oe != "OE":  # the part's enable pin: the tester's vectors judge it
            at = differs(enable, terms(oe))
            if at is not None:
                faults.append("%s@%d: the design's enable differs from jedutil's %r at %s" % (name, pin, oe, at))
    return faults


# The simulations that the NRM and SMF examples get before COMPILE (those
# languages have none): kept by the examples' own test.
EXAMPLE_SIMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "testdata")


def example_design(env, name):
    """The KVL design that COMPILE takes for a shipped example, with its
    simulation: the example itself, or for NRM and SMF the KVL text that
    `floran TRANSLATE` gives, with the simulation kept for it. Gives the
    base name and the part of its CHIP line."""
    env.copy(os.path.join(env.examples, name))
    base, ext = os.path.splitext(name)
    if ext.lower() != ".kvl":
        run = env.call("floran", "translate", "-b", name, base + "_t.kvl")
        expect(run.returncode == 0, "%s: floran TRANSLATE exited %d\n%s" % (name, run.returncode, run.stdout))
        base += "_t"
        with open(os.path.join(EXAMPLE_SIMS, name + ".sim")) as f, open(env.path(base + ".kvl"), "a") as k:
            k.write(f.read())
    m = re.search(r"^CHIP\s+\w+\s+(\S+)", open(env.path(base + ".kvl")).read(), re.M)
    return base, m.group(1).upper() if m else ""


def case_examples(env):
    """floran COMPILE on each real-part example (the NRM and SMF ones
    translated first): exit 0, the JEDEC file, report, pin list, simulation
    program and history, and the history of the fitted design's simulation
    has no failed CHECK; jedutil's equations and enables equal the compiled
    design's, and the JEDEC file's vectors pass on the programmed part (the
    functional tester)."""
    found = set()
    for name in sorted(os.listdir(env.examples)):
        if os.path.splitext(name)[1].lower() not in (".kvl", ".nrm", ".smf"):
            continue
        base, chip = example_design(env, name)
        rc, out = env.floran(base)
        fits = re.search(r"Design fits the (\S+?)\.", out)
        part = fits.group(1).upper() if rc == 0 and fits else chip
        if part not in PARTS:
            continue
        found.add(os.path.splitext(name)[1].lower())
        expect(rc == 0, "%s: floran exited %d\n%s" % (name, rc, out))
        for ext in ("jed", "rpt", "ddp", "sim", "hst"):
            expect(os.path.exists(env.path(base + "." + ext)), "%s: no .%s file" % (name, ext))
        hst = open(env.path(base + ".hst"), encoding="latin-1").read()
        expect("is not logic" not in hst and "ERROR" not in hst, "%s: the simulation reports\n%s" % (name, hst))
        view = jedutil_view(env, base + ".jed", PARTS[part].get("view", part))
        run = env.call("ostrin", "-f", "-o", base + "_view", base)
        expect(run.returncode == 0, "%s: ostrin exited %d\n%s" % (name, run.returncode, run.stdout + run.stderr))
        nrm = nrm_design(open(env.path(base + "_view.nrm"), encoding="latin-1").read())
        expect(len(nrm[1]) > 0, "%s: no outputs in the design's NRM view" % name)
        faults = compare_with_design(part, nrm, view)
        expect(not faults, "%s: jedutil against the design:\n  %s" % (name, "\n  ".join(faults)))
        result = jedtest.check_file(env.path(base + ".jed"), part)
        expect(result.ok and result.vectors, "%s: the file's vectors on the part:\n%s" % (name, "\n".join(result.lines())))
        print("example %s: %s, jedutil equal, %d vectors pass" % (name, part, result.vectors))
    expect(found == {".kvl", ".nrm", ".smf"}, "real-part examples of every language expected, found %s" % sorted(found))


def case_no_fit(env):
    """A design that does not fit its part fails the flow with the fitter's
    numbered message and leaves no JEDEC file, nor an earlier run's fit
    report; the messages say what does not fit and, for an output of the
    wrong polarity, what to write."""
    products = ["I%d * I%d" % (a, b) for a, b in itertools.combinations([1, 2, 3, 4, 5], 2)][:8]
    lines = ["Eight product terms on an output of seven.", "CHIP NOFIT PAL16L8", ""]
    lines += ["PIN %d I%d" % (p, p) for p in (1, 2, 3, 4, 5)]
    lines += ["PIN 19 /Y COMBINATORIAL", "", "EQUATIONS", "Y = " + " + ".join(products)]
    open(env.path("nofit.kvl"), "w").write("\n".join(lines) + "\n")
    open(env.path("nofit.jed"), "w").write("an earlier run's file")
    open(env.path("nofit.rpt"), "w").write("an earlier run's report: the design fits")
    rc, out = env.floran("nofit")
    expect(rc == 1, "floran exited %d\n%s" % (rc, out))
    expect(re.search(r"E\d+-FERROD", out), "no numbered fitter message:\n" + out)
    expect(not os.path.exists(env.path("nofit.jed")), "a JEDEC file was left behind")
    expect(not os.path.exists(env.path("nofit.rpt")) or "earlier run" not in open(env.path("nofit.rpt")).read(),
           "the earlier run's fit report was left behind")
    # A design the compiler refuses leaves the earlier report no more.
    open(env.path("bad.kvl"), "w").write("\n".join(lines[:-1] + ["Y = (I1 * I2"]) + "\n")
    open(env.path("bad.rpt"), "w").write("an earlier run's report: the design fits")
    rc, out = env.floran("bad")
    expect(rc == 1 and "E4305" in out, "floran exited %d\n%s" % (rc, out))
    expect(not os.path.exists(env.path("bad.rpt")), "the earlier run's fit report was left behind")
    # Placed by the fitter, the output's sum is too long for every pin; the
    # sum is called what it is, not a control equation.
    free = [re.sub(r"^PIN \d+ ", "PIN ", l) for l in lines]
    free[-1] = "Y = " + " + ".join(products + ["/I1 * /I2"])
    open(env.path("free.kvl"), "w").write("\n".join(free) + "\n")
    rc, out = env.floran("free")
    expect(rc == 1 and "INFO 318-FERROD:  9 product terms where the device allows 8, in the SOP equation Y.C" in out,
           "the sum's product terms: floran %d\n%s" % (rc, out))
    # An output declared active high on a part whose outputs are active low:
    # the message says how to declare it.
    lines[lines.index("PIN 19 /Y COMBINATORIAL")] = "PIN 19 Y COMBINATORIAL"
    lines[-1] = "Y = I1 * I2 + I3 * I4"
    open(env.path("high.kvl"), "w").write("\n".join(lines) + "\n")
    rc, out = env.floran("high")
    expect(rc == 1 and "SOP Y.C cannot take the device's polarity" in out, "floran exited %d\n%s" % (rc, out))
    expect("on an active-low PAL an output is declared active low, for example PIN 19 /Y0" in out,
           "the polarity message says nothing of what to do:\n" + out)
    # An enable of two product terms on the 22V10, which gives each output
    # one enable term: the message says that, not that the pin's polarity
    # is wrong, whether the pin is the design's or the fitter's.
    for pin in ("23 ", ""):
        text = ["A two-term output enable.", "CHIP OETWO GAL22V10", "PIN 2 A", "PIN 3 B", "PIN 4 C",
                "PIN %sY" % pin, "EQUATIONS", "Y = A", "Y.TRST = B + C"]
        open(env.path("oetwo.kvl"), "w").write("\n".join(text) + "\n")
        rc, out = env.floran("oetwo")
        want = (r"INFO 414-FERROD:  OE Y\.TRST needs more product terms than the 1 that pin \d+ has for it "
                r"on the GAL22V10, which takes the OE in one polarity only")
        expect(rc == 1 and re.search(want, out), "two enable terms: floran %d\n%s" % (rc, out))
        expect("polarity (on an active-low PAL" not in out, "the enable is called a polarity fault:\n" + out)
        expect(not os.path.exists(env.path("oetwo.jed")), "two enable terms: a JEDEC file was left")


def case_names(env):
    """The names users type find their part: the flow runs for it and the
    JEDEC file names the canonical part."""
    names = [("16L8", "PAL16L8"), ("P16L8", "PAL16L8"), ("pal16l8a", "PAL16L8"), ("PAL16R8-25", "PAL16R8"),
             ("P20R8", "PAL20R8"), ("20L8", "PAL20L8"), ("22V10", "PAL22V10"), ("G22V10", "GAL22V10"),
             ("GAL22V10", "GAL22V10"),
             # the GAL16V8 and GAL20V8 and their pin-compatible names: alone,
             # the flow takes simple mode for this design; or with a mode
             ("16V8", "GAL16V8-S"), ("gal16v8d", "GAL16V8-S"), ("GAL16V8B-25LP", "GAL16V8-S"),
             ("ATF16V8BQL-15", "GAL16V8-S"), ("PALCE16V8H-25", "GAL16V8-S"), ("G20V8", "GAL20V8-S"),
             ("atf16v8b-r", "GAL16V8-R"), ("G20V8-C", "GAL20V8-C"), ("PALCE20V8H-15-R", "GAL20V8-R")]
    for typed, part in names:
        base = "n_" + re.sub(r"\W", "_", typed.lower())
        out = max(PARTS[part]["comb"] + PARTS[part]["reg"])
        reg = out not in PARTS[part]["comb"]
        text = ["A name as typed.", "CHIP N %s" % typed, "", "PIN 1 CLK", "PIN 2 A", "PIN 3 B",
                "PIN %d /Y %s" % (out, "REGISTERED" if reg else "COMBINATORIAL"), "", "EQUATIONS",
                "Y %s A * B" % (":=" if reg else "=")] + (["Y.CLKF = CLK"] if reg else [])
        if not reg:
            text.remove("PIN 1 CLK")
        open(env.path(base + ".kvl"), "w").write("\n".join(text) + "\n")
        rc, out = env.floran(base)
        expect(rc == 0, "%s: floran exited %d\n%s" % (typed, rc, out))
        jed = open(env.path(base + ".jed"), encoding="ascii").read()
        expect("N PART: %s *" % part in jed, "%s: the JEDEC file does not name %s" % (typed, part))
        jedutil_view(env, base + ".jed", PARTS[part].get("view", part))


def case_dotted(env):
    """A design whose name holds dots of its own compiles, fits, simulates
    and gets its test vectors: every file of the flow, the error log too, is
    the whole base with its extension, and files named after a part of the
    base (a DDB written as my.top, a JEDEC file my.jed, a log appended to
    my.top) are never made or touched."""
    shutil.copy(os.path.join(env.examples, "pal16r8_counter.kvl"), env.path("my.top.kvl"))
    decoys = {name: "not the design: %s\n" % name
              for name in ("my.top", "my.ddb", "my.jed", "my.sim", "my.hst", "my.rpt", "my.ddp", "my.err")}
    for name, text in decoys.items():
        open(env.path(name), "w").write(text)
    rc, out = env.floran("+e", "my.top.kvl")
    expect(rc == 0, "floran exited %d\n%s" % (rc, out))
    for name, text in decoys.items():
        expect(open(env.path(name)).read() == text, "%s was touched\n%s" % (name, out))
    for ext in ("ddb", "jed", "rpt", "ddp", "sim", "hst", "err"):
        expect(os.path.exists(env.path("my.top." + ext)), "no my.top.%s\n%s" % (ext, out))
    jed = open(env.path("my.top.jed"), encoding="ascii").read()
    expect(re.search(r"^V0001 ", jed, re.M), "my.top.jed has no test vectors")
    jedutil_view(env, "my.top.jed", "PAL16R8")


def case_failed_assembly(env):
    """A damaged defaults file fails the assembly with its numbered message;
    the JEDEC file of an earlier run is left as it was, and no temporary."""
    share = env.path("share")
    shutil.copytree(env.share, share)
    cfg = os.path.join(share, "varnex.cfg")
    text = open(cfg).read().replace(env.share.rstrip("/"), share)
    open(cfg, "w").write(text)
    text = "A design.\nCHIP D PAL16L8\n\nPIN 2 A\nPIN 3 B\nPIN 19 /Y COMBINATORIAL\n\nEQUATIONS\nY = A * B\n"
    open(env.path("d.kvl"), "w").write(text)
    run = lambda *a: env.call(*a, cfg=cfg)
    expect(run("brisel", "-f", "d.kvl").returncode == 0, "brisel failed")
    open(env.path("d.jed"), "w").write("an earlier run's fuse map")
    jaf = os.path.join(share, "p16l8.jaf")
    data = bytearray(open(jaf, "rb").read())
    data[28:30] = (60001).to_bytes(2, "little")  # the fuse count out of range
    open(jaf, "wb").write(bytes(data))
    r = run("ferrod", "-f", "-keep", "d")
    expect(r.returncode == 1 and "E114-FRD" in r.stdout + r.stderr, "ferrod: %d\n%s" % (r.returncode, r.stdout))
    expect(open(env.path("d.jed")).read() == "an earlier run's fuse map", "the earlier JEDEC file was changed")
    expect(not [f for f in os.listdir(env.work) if f.startswith(".d.jed")], "a temporary file was left")


def signal_while_writing(env, sig):
    """Runs ferrod on a small design with an earlier run's JEDEC file beside
    it, while strace holds its sync for a while, and sends `sig` to ferrod
    once the temporary JEDEC file is being written. Gives the status and
    the output, after checking that no temporary is left; None without
    strace."""
    strace = shutil.which("strace")
    if not strace:
        print("strace not installed, nothing checked")
        return None
    text = "A design.\nCHIP D PAL16L8\n\nPIN 2 A\nPIN 3 B\nPIN 19 /Y COMBINATORIAL\n\nEQUATIONS\nY = A * B\n"
    open(env.path("d.kvl"), "w").write(text)
    vars_ = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")  # no leak check under ptrace
    r = subprocess.run([os.path.join(env.bin, "brisel"), "-f", "d.kvl"], cwd=env.work, capture_output=True, env=vars_)
    expect(r.returncode == 0, "brisel failed")
    open(env.path("d.jed"), "w").write("an earlier run's fuse map")
    p = subprocess.Popen([strace, "-f", "-o", os.devnull, "-e", "inject=fsync:delay_enter=2000000",
                          os.path.join(env.bin, "ferrod"), "-f", "-keep", "d"], cwd=env.work,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=vars_)
    temps = lambda: [f for f in os.listdir(env.work) if f.startswith(".d.jed")]
    deadline = time.time() + 30
    while not temps() and p.poll() is None and time.time() < deadline:
        time.sleep(0.02)
    expect(temps(), "no temporary JEDEC file was seen being written")
    with open("/proc/%d/task/%d/children" % (p.pid, p.pid)) as f:
        ferrod = int(f.read().split()[0])
    os.kill(ferrod, sig)
    out, _ = p.communicate(timeout=30)
    expect(not temps(), "a temporary file was left: %s" % temps())
    return p.returncode, out


def case_break(env):
    """Ctrl-Break while ferrod writes the JEDEC file (strace holds its sync
    for a while, so that the break lands in the middle of the write): the run
    ends as interrupted, the JEDEC file is the earlier one or the whole new
    one that jedutil reads, never a part of one, and no temporary is left."""
    result = signal_while_writing(env, signal.SIGINT)
    if result is None:
        return
    rc, out = result
    expect(rc == 1 and "aborted by user interrupt" in out, "ferrod: %d\n%s" % (rc, out))
    jed = open(env.path("d.jed"), encoding="latin-1").read()
    if jed != "an earlier run's fuse map":
        jedutil_view(env, "d.jed", "PAL16L8")


def case_fault(env):
    """An internal exception while ferrod writes the JEDEC file: the run
    ends with its exception line and 255, the half-written file goes with
    it, and the earlier run's JEDEC file is left as it was."""
    result = signal_while_writing(env, signal.SIGSEGV)
    if result is None:
        return
    rc, out = result
    expect(rc == 255 and "ERROR E365: Process aborted;  Internal exception occurred!" in out,
           "ferrod: %d\n%s" % (rc, out))
    expect(open(env.path("d.jed")).read() == "an earlier run's fuse map", "the earlier JEDEC file was changed")


def case_flags(env):
    """The compile action's flags reach the tools: the fit mode keeps the
    assigned pins (0), re-places them when they do not fit (1) or ignores
    them (2); -r leaves out the report, -e the error log."""
    inputs = [2, 3, 4, 5, 6, 7]
    products = [" * ".join(("/" if (x + sum(c)) % 2 else "") + "I%d" % x for x in c)
                for c in itertools.combinations(inputs, 3)][:12]
    lines = ["Twelve product terms assigned to a pin of eight.", "CHIP W GAL22V10", ""]
    lines += ["PIN %d I%d" % (p, p) for p in inputs] + ["PIN 14 Y COMBINATORIAL", "", "EQUATIONS"]
    lines.append("Y = " + "\n  + ".join(products))
    open(env.path("w.kvl"), "w").write("\n".join(lines) + "\n")
    kinds = ["Pins of the wrong kind.", "CHIP K PAL16L8", "", "PIN 2 A", "PIN 3 B", "PIN 12 C",
             "PIN 4 /Y COMBINATORIAL", "", "EQUATIONS", "Y = A * B * C"]
    open(env.path("k.kvl"), "w").write("\n".join(kinds) + "\n")

    def run(base, *flags):
        for ext in ("jed", "rpt", "err"):
            if os.path.exists(env.path(base + "." + ext)):
                os.remove(env.path(base + "." + ext))
        rc, out = env.floran(*flags, base)
        return rc, out, {ext for ext in ("jed", "rpt", "err") if os.path.exists(env.path(base + "." + ext))}

    rc, out, files = run("w", "-fitmode", "0")
    expect(rc == 1 and "E334-FERROD" in out and "jed" not in files, "fit mode 0: %d %s\n%s" % (rc, files, out))
    rc, out, files = run("w", "-fitmode", "1")
    expect(rc == 0 and files == {"jed", "rpt", "err"}, "fit mode 1: %d %s\n%s" % (rc, files, out))
    rc, out, files = run("k", "-fitmode", "0")
    expect(rc == 1 and "E305-FERROD" in out and "jed" not in files, "kinds, fit mode 0: %d\n%s" % (rc, out))
    rc, out, files = run("k", "-fitmode", "2")
    expect(rc == 0 and "jed" in files, "kinds, fit mode 2: %d\n%s" % (rc, out))
    rc, out, files = run("w", "-fitmode", "1", "-r", "-e")
    expect(rc == 0 and files == {"jed"}, "-r -e: %d %s\n%s" % (rc, files, out))


def fuse_map(text):
    """The fuses of a JEDEC file: QF of them, F the default, then the L
    fields."""
    fuses = [int(re.search(r"\*\s*F([01])\s*\*", text).group(1))] * int(re.search(r"QF(\d+)\s*\*", text).group(1))
    for addr, bits in re.findall(r"L(\d+)\s+([01\s]+)\*", text):
        for k, b in enumerate(re.sub(r"\s", "", bits)):
            fuses[int(addr) + k] = int(b)
    return fuses


# A constant on an output of the fixed-polarity parts, whose macrocells take
# the sum's complement only: each output's product rows (first fuse, rows,
# columns), the sum true when a row has every fuse blown, the pin its
# complement.
CONSTANT_OUTPUTS = {
    "PAL16L8": (18, "COMBINATORIAL", "=", 9 * 32, 7, 32),
    "PAL16R8": (18, "REGISTERED", ":=", 8 * 32, 8, 32),
    "PAL20L8": (17, "COMBINATORIAL", "=", 41 * 40, 7, 40),
}


def case_constants(env):
    """VCC and GND on active-high and active-low outputs and through a node:
    the fit takes the constant of the sign the macrocell offers, the pin
    keeps the design's level in the fuse map and in the fitted design's
    simulation."""
    for part, (pin, kind, op, first, rows, cols) in CONSTANT_OUTPUTS.items():
        for value, low, node in itertools.product(("VCC", "GND"), (False, True), (False, True)):
            registered = op == ":="
            base = "c_%s_%s_%d%d" % (part.lower(), value.lower(), low, node)
            lines = ["A constant output.", "CHIP C %s" % part, "", "PIN 1 CLK", "PIN 2 A", "PIN 11 /OE",
                     "PIN %d %sY %s" % (pin, "/" if low else "", kind)]
            if node:
                lines.append("PIN N")
            lines += ["", "EQUATIONS", "N = %s" % value if node else ""]
            lines.append("Y %s %s" % (op, "N" if node else value))
            if registered:
                lines.append("Y.CLKF = CLK")
            lines += ["", "SIMULATION", "TRACE_ON Y", "SETF /CLK A OE", "CLOCKF CLK", "TRACE_OFF"]
            if node and registered:
                continue  # a node of a PAL16R8 has no macrocell
            with open(env.path(base + ".kvl"), "w") as f:
                f.write("\n".join(lines) + "\n")
            rc, out = env.floran(base)
            expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out))
            pin_high = (value == "VCC") != low
            with open(env.path(base + ".hst"), encoding="latin-1") as f:
                table, _ = read_history(f.read())
            level = table[-1]["Y"]
            expect(level == ("H" if pin_high else "L"), "%s: the simulated pin is %s" % (base, level))
            jedutil_view(env, base + ".jed", part)
            if node:
                continue  # the output's sum is the node's feedback
            with open(env.path(base + ".jed"), encoding="ascii") as f:
                fuses = fuse_map(f.read())
            true_sum = any(all(fuses[first + r * cols:first + (r + 1) * cols]) for r in range(rows))
            expect(true_sum != pin_high, "%s: the sum of pin %d is %s" % (base, pin, true_sum))


def case_free_outputs(env):
    """Outputs without a pin number beside I/O pins that are all assigned:
    the fit puts them on the outputs without feedback, and jedutil reads
    their equations there."""
    for part in ("PAL16L8", "PAL20L8"):
        p = PARTS[part]
        free = [pin for pin in p["comb"] if pin not in p["fb"]]
        lines = ["Every I/O pin assigned, two outputs placed by the fit.", "CHIP F %s" % part, "",
                 "PIN 2 A", "PIN 3 B"]
        lines += ["PIN %d /Z%d COMBINATORIAL" % (pin, pin) for pin in p["fb"]]
        lines += ["PIN /U COMBINATORIAL", "PIN /W COMBINATORIAL", "", "EQUATIONS", "U = A * /B", "W = A + B",
                  "W.TRST = B"]
        lines += ["Z%d = %s" % (pin, "A" if pin % 2 else "B") for pin in p["fb"]]
        base = "f_" + part.lower()
        with open(env.path(base + ".kvl"), "w") as f:
            f.write("\n".join(lines) + "\n")
        rc, out = env.floran(base)
        expect(rc == 0, "%s: floran exited %d\n%s" % (part, rc, out))
        with open(env.path(base + ".jed"), encoding="ascii") as f:
            notes = dict(re.findall(r"^N@ (\w+) @(\d+) \*", f.read(), re.M))
        placed = sorted(int(notes.get(name, 0)) for name in ("U", "W"))
        expect(placed == sorted(free), "%s: U and W on %s" % (part, placed))
        inputs = {"A": 2, "B": 3}
        outs = []
        for name, sop, oe in (("U", [[("A", True), ("B", False)]], None),
                              ("W", [[("A", True)], [("B", True)]], [("B", True)])):
            o = Output(int(notes[name]), False, False, False)
            o.name, o.sop, o.oe = name, sop, oe
            outs.append(o)
        faults = compare(part, inputs, outs, jedutil_view(env, base + ".jed", part))
        expect(not faults, "%s:\n  %s" % (part, "\n  ".join(faults)))


def case_enable_pin(env):
    """Pin 11 declared as the active-low enable of a PAL16R4's or 16R6's
    registers: the registers take it, a combinatorial output without an
    enable of its own stays enabled, and one with its own enable keeps it."""
    for part in ("PAL16R4", "PAL16R6"):
        p = PARTS[part]
        comb, reg = p["comb"][0], p["reg"][0]
        other = p["comb"][-1]
        lines = ["The registers' enable pin declared active low.", "CHIP E %s" % part, "", "PIN 1 CLK",
                 "PIN 2 A", "PIN 3 B", "PIN 11 /OE", "PIN %d /Y%d COMBINATORIAL" % (comb, comb),
                 "PIN %d /Y%d COMBINATORIAL" % (other, other), "PIN %d /R%d REGISTERED" % (reg, reg), "",
                 "EQUATIONS", "Y%d = A * /B" % comb, "Y%d = A" % other, "Y%d.TRST = B" % other,
                 "R%d := A + B" % reg, "R%d.CLKF = CLK" % reg]
        base = "e_" + part.lower()
        with open(env.path(base + ".kvl"), "w") as f:
            f.write("\n".join(lines) + "\n")
        rc, out = env.floran(base)
        expect(rc == 0, "%s: floran exited %d\n%s" % (part, rc, out))
        outs = [Output(comb, False, False, False), Output(other, False, False, False), Output(reg, True, False, True)]
        outs[0].sop = [[("A", True), ("B", False)]]
        outs[1].sop, outs[1].oe = [[("A", True)]], [("B", True)]
        outs[2].sop = [[("A", True)], [("B", True)]]
        view = jedutil_view(env, base + ".jed", part)
        faults = compare(part, {"A": 2, "B": 3}, outs, view)
        expect(not faults, "%s:\n  %s" % (part, "\n  ".join(faults)))
        expect(re.search(r"^rf%d\.oe = OE$" % reg, view, re.M), "%s: the register's enable\n%s" % (part, view))


def jed_pins(text):
    """The pin of each signal as the JEDEC file's notes give it."""
    return {name.upper(): int(pin) for name, pin in re.findall(r"^N@ (\w+) @(\d+) \*", text, re.M)}


REGISTERED_PALS = ("PAL16R4", "PAL16R6", "PAL16R8", "PAL20R8")


def case_free_registered(env):
    """Random designs on the registered PALs with the outputs' pins left to
    the fit, and once with every pin left to it: each register lands on a
    register pin and each combinatorial output on a combinatorial one (as
    jedutil reads the part), the clock on pin 1, and jedutil reads back the
    design's equations where the fit put them. The shipped PAL16R8 counter
    placed anew (fit mode 2, the shell's Ignore Pin Assignments) fits with
    its clock on pin 1 and its enable on pin 11, and its vectors pass on the
    programmed part."""
    for part in REGISTERED_PALS:
        for seed in range(4):
            rng = random.Random(seed)
            inputs, outs = make_design(part, rng)
            free = {o.name for o in outs}
            if seed == 3:
                free |= set(inputs) | {"CLK", "OE"}
            base = "fr_%s_%d" % (part.lower(), seed)
            enable = 13 if part == "PAL20R8" else 11
            write_kvl(env.path(base + ".kvl"), part, inputs, outs, True, free, enable)
            rc, out = env.floran(base)
            expect(rc == 0, "%s seed %d: floran exited %d\n%s" % (part, seed, rc, out))
            placed = jed_pins(open(env.path(base + ".jed"), encoding="ascii").read())
            expect(placed.get("CLK") == 1 and placed.get("OE") == enable,
                   "%s seed %d: the clock and enable on pins %s, %s" % (part, seed, placed.get("CLK"), placed.get("OE")))
            placed_inputs = {name: placed[name] for name in inputs}
            for o in outs:
                o.pin = placed[o.name]
            faults = compare(part, placed_inputs, outs, jedutil_view(env, base + ".jed", part))
            expect(not faults, "%s seed %d:\n  %s" % (part, seed, "\n  ".join(faults)))
    shutil.copy(os.path.join(env.examples, "pal16r8_counter.kvl"), env.path("counter.kvl"))
    rc, out = env.floran("-fitmode", "2", "counter")
    expect(rc == 0, "the counter placed anew: floran exited %d\n%s" % (rc, out))
    placed = jed_pins(open(env.path("counter.jed"), encoding="ascii").read())
    expect(placed.get("CLK") == 1 and placed.get("OE") == 11, "the counter's clock and enable: %s" % placed)
    result = jedtest.check_file(env.path("counter.jed"), "PAL16R8")
    expect(result.ok and result.vectors, "the counter's vectors on the part:\n" + "\n".join(result.lines()))


# A registered part with one input left to the fit and one free pin that
# reaches the array: (chip, the enable pin, the dedicated inputs written,
# the registers' pins, the combinatorial outputs' pins, the free pin). A
# design without registers leaves the clock pin and the registers' enable
# pin free too, one with registers takes both; the GAL chips named alone
# take registered mode for the register.
FREE_INPUT_PARTS = [
    ("GAL16V8-R", 11, range(2, 10), [], range(12, 19), 19),
    ("GAL20V8-R", 13, [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 23], [], range(15, 22), 22),
    ("PAL16R4", 11, range(2, 10), [], [12, 13, 18], 19),
    ("PAL16R6", 11, range(2, 10), [], [12], 19),
    ("GAL16V8-R", 11, range(2, 10), [12], range(13, 19), 19),
    ("GAL20V8-R", 13, [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 23], [15], range(16, 22), 22),
    ("GAL16V8", 11, range(2, 10), [12], range(13, 19), 19),
    ("GAL20V8", 13, [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 23], [15], range(16, 22), 22),
    ("PAL16R4", 11, range(2, 10), range(14, 18), [12, 13, 18], 19),
    ("PAL16R8", 11, range(2, 9), range(12, 20), [], 9),
    ("PAL20R8", 13, [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14], range(15, 23), [], 23),
]


def free_input_design(chip, dedicated, regs, combs):
    """The design of a FREE_INPUT_PARTS row: every output reads its own
    input and J, so that each vector of its simulation shows where J is;
    each combinatorial output is enabled by the last input (a design whose
    pins are not all numbered has no default enables)."""
    inputs = {"I%d" % pin: pin for pin in dedicated}
    names = list(inputs)
    outputs = []
    for k, pin in enumerate(list(regs) + list(combs)):
        o = Output(pin, pin in regs, PARTS[chip]["polarity"], False)
        o.sop = [[(names[k % len(names)], True), ("J", k % 2 == 0)]]
        o.oe = None if o.reg else [(names[-1], True)]
        outputs.append(o)
    step = ["CLOCKF CLK"] if regs else []
    sim = ["", "SIMULATION", "TRACE_ON J " + " ".join(o.name for o in outputs),
           "SETF %s/J %s" % ("/CLK OE " if regs else "", " ".join(names))]
    return inputs, outputs, sim + step + ["SETF J"] + step + ["SETF /J"] + step + ["TRACE_OFF"]


def case_free_input_enable_pin(env):
    """An input left to the fit goes to a pin whose level reaches the array:
    on a registered part neither the clock pin nor the registers' enable pin
    does (in a GAL's registered mode the enable pin reaches no column), so
    the input takes the free pin, as it does written there; jedutil reads
    the design's equations over it and the file's vectors pass on the
    programmed part."""
    for row, (chip, enable, dedicated, regs, combs, free_pin) in enumerate(FREE_INPUT_PARTS):
        inputs, outputs, sim = free_input_design(chip, dedicated, regs, combs)
        base = "fi%d_%s" % (row, chip.lower().replace("-", "_"))
        write_kvl(env.path(base + ".kvl"), chip, dict(inputs, J=0), outputs, bool(regs), free={"J"},
                  enable=enable if regs else None)
        with open(env.path(base + ".kvl"), "a") as f:
            f.write("\n".join(sim) + "\n")
        rc, out = env.floran(base)
        expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out))
        placed = jed_pins(open(env.path(base + ".jed"), encoding="ascii").read())
        expect(placed.get("J") == free_pin, "%s: J on pin %s, not %d (the enable pin is %d)" %
               (base, placed.get("J"), free_pin, enable))
        view = jedutil_view(env, base + ".jed", PARTS[chip].get("view", chip))
        faults = compare(chip, dict(inputs, J=free_pin), outputs, view)
        expect(not faults, "%s:\n  %s" % (base, "\n  ".join(faults)))
        result = jedtest.check_file(env.path(base + ".jed"), chip.split("-")[0])
        expect(result.ok and result.vectors, "%s: the file's vectors on the part:\n%s" % (base, "\n".join(result.lines())))


# The enable of a registered PAL's register: the pin 11 (13) declaration,
# the enable written, and whether the part can do it (enabled while the pin
# is low) or the fit must refuse it.
REGISTER_ENABLES = [
    ("/OE", "OE", True),       # enabled while the pin is low: the part's own
    ("OEN", "/OEN", True),     # the same, with the pin declared active high
    ("/OE", None, True),       # left out: the enable pin
    ("OEN", None, True),
    (None, None, True),        # no enable pin declared, none written
    ("/OE", "A", False),       # another signal
    ("OEN", "OEN", False),     # enabled while the pin is high
    ("/OE", "/OE", False),
    ("/OE", "VCC", False),     # always on: the part cannot
    ("/OE", "GND", False),     # never on
    ("/OE", "OE * A", False),  # a product term
]


def case_register_enables(env):
    """The registers of the registered PALs are enabled only by the enable
    pin held low: every enable that is that function fits, jedutil reads the
    enable pin, and the JEDEC file's vectors (the pin raised and lowered)
    pass on the programmed part; every other enable is refused by the fitter
    with E411, exit status 1 and no JEDEC file."""
    for part, enable in (("PAL16R4", 11), ("PAL16R8", 11), ("PAL20R8", 13)):
        reg = PARTS[part]["reg"][0]
        for k, (decl, trst, fits) in enumerate(REGISTER_ENABLES):
            base = "re_%s_%d" % (part.lower(), k)
            lines = ["A register's enable.", "CHIP E %s" % part, "", "PIN 1 CLK", "PIN 2 A", "PIN 3 B"]
            if decl:
                lines.append("PIN %d %s" % (enable, decl))
            lines += ["PIN %d /R REGISTERED" % reg, "", "EQUATIONS", "R := A * B", "R.CLKF = CLK"]
            if trst:
                lines.append("R.TRST = %s" % trst)
            if decl:
                name = decl.lstrip("/")
                low, high = (name, "/" + name) if decl.startswith("/") else ("/" + name, name)
                lines += ["", "SIMULATION", "TRACE_ON R", "SETF /CLK A B " + low, "CLOCKF CLK", "SETF " + high,
                          "SETF /A " + low, "CLOCKF CLK", "SETF " + high, "TRACE_OFF"]
            with open(env.path(base + ".kvl"), "w") as f:
                f.write("\n".join(lines) + "\n")
            rc, out = env.floran(base)
            what = "%s %s, R.TRST = %s" % (part, decl, trst)
            if not fits:
                expect(rc == 1 and "E411-FERROD" in out and "FRD" not in out, "%s: %d\n%s" % (what, rc, out))
                expect(not os.path.exists(env.path(base + ".jed")), "%s: a JEDEC file was left" % what)
                continue
            expect(rc == 0, "%s: floran exited %d\n%s" % (what, rc, out))
            view = jedutil_view(env, base + ".jed", part)
            expect(re.search(r"^rf%d\.oe = OE$" % reg, view, re.M), "%s: the enable\n%s" % (what, view))
            if decl:
                result = jedtest.check_file(env.path(base + ".jed"), part)
                expect(result.ok and result.vectors, "%s: the vectors on the part:\n%s" % (what, "\n".join(result.lines())))


def case_enable_pin_logic(env):
    """The enable pin and the clock pin of a registered PAL reach no column of
    the array: a design that puts either into a sum is refused by the fitter
    with its numbered message and leaves no JEDEC file; the same design with
    an input pin in the sum fits, and the registers keep the enable pin."""
    for part, enable, reg in (("PAL16R8", 11, 19), ("PAL20R8", 13, 22)):
        for literal, refusal in (("OE", r"E305-FERROD:.*OE.* pin %d" % enable),
                                 ("CLK", r"E306-FERROD:.*CLK.* pin 1\b"), ("B", None)):
            base = "el_%s_%s" % (part.lower(), literal.lower())
            lines = ["An input of the array from a dedicated pin.", "CHIP E %s" % part, "", "PIN 1 CLK",
                     "PIN 2 A", "PIN 3 B", "PIN %d /OE" % enable, "PIN %d /R REGISTERED" % reg, "",
                     "EQUATIONS", "R := A * %s" % literal, "R.CLKF = CLK"]
            with open(env.path(base + ".kvl"), "w") as f:
                f.write("\n".join(lines) + "\n")
            rc, out = env.floran(base)
            if refusal is None:
                expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out))
                view = jedutil_view(env, base + ".jed", part)
                expect(re.search(r"^/rf%d := i2 & i3$" % reg, view, re.M), "%s: the sum\n%s" % (base, view))
                expect(re.search(r"^rf%d\.oe = OE$" % reg, view, re.M), "%s: the enable\n%s" % (base, view))
                continue
            expect(rc == 1, "%s: floran exited %d\n%s" % (base, rc, out))
            expect(re.search(refusal, out), "%s: not the fitter's refusal\n%s" % (base, out))
            expect("FRD" not in out, "%s: the assembler ran\n%s" % (base, out))
            expect(not os.path.exists(env.path(base + ".jed")), "%s: a JEDEC file was left" % base)


V10_PARTS = ("PAL22V10", "GAL22V10", "GAL22V10-PLCC")


def check_controls(env, part, base, inputs, outs, reset, preset):
    """A design whose registers share a reset and a preset through the
    flow: jedutil reads its equations, the reset and preset rows, and each
    register with the polarity its pin declares (a flipped one would go to
    the other level on the reset); the assembler notes every active-low
    register (its flip-flop holds the complement of the pin) and no other."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from campaign_e2e import check_reset_rows  # noqa: E402
    write_kvl(env.path(base + ".kvl"), part, inputs, outs, True, reset=reset, preset=preset)
    rc, out = env.floran(base)
    expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out))
    view = jedutil_view(env, base + ".jed", PARTS[part].get("view", part))
    logic = {n: pin for n, pin in inputs.items() if n not in (reset, preset)}
    design = argparse.Namespace(outs=outs, inputs=inputs, reset=reset, preset=preset)
    faults = compare(part, logic, outs, view) + check_reset_rows(design, view)
    noted = set(re.findall(r"INFO 118-FRD:  (\w+):", out))
    want = {o.name for o in outs if o.reg and not o.high}
    if noted != want:
        faults.append("registered-cell notes for %s, active-low registers %s" % (sorted(noted), sorted(want)))
    expect(not faults, "%s:\n  %s\n%s" % (base, "\n  ".join(faults), open(env.path(base + ".kvl")).read()))


def case_reset_preset(env):
    """The 22V10's common reset and preset: where the complemented sum is
    cheaper, a register must still hold its signal as the pin declares it,
    on both packages; the example of two active-low registers first."""
    for part in V10_PARTS:
        low = [Output(22, True, False, True), Output(23, True, False, True)]
        low[0].name, low[0].sop = "QA", [[("A", True)], [("B", True)]]
        low[1].name, low[1].sop = "QB", [[("A", True), ("B", True)]]
        check_controls(env, part, "rq_" + re.sub(r"\W", "_", part.lower()), {"A": 2, "B": 3, "R": 4}, low, "R", None)
        for seed in range(3):
            rng = random.Random(seed)
            inputs, outs = make_design(part, rng)
            names = list(inputs)
            reset, preset = [n for n in names[-2:]] if seed != 1 else (None, names[-1])
            for o in outs:
                o.sop = [[(s, pos) for s, pos in prod if s not in (reset, preset)] or [(names[0], True)]
                         for prod in o.sop]
                if o.oe:
                    o.oe = [(s, pos) for s, pos in o.oe if s not in (reset, preset)] or None
            base = "rp_%s_%d" % (re.sub(r"\W", "_", part.lower()), seed)
            check_controls(env, part, base, inputs, outs, reset, preset)


def case_reset_form_refused(env):
    """An equation kept as written (brisel -u) for the complement of an
    active-high register under a reset would store the complement: ferrod
    refuses it with its numbered message, exit status 1 and no JEDEC file."""
    text = ["A register written for its complement, under a reset.", "CHIP W GAL22V10", "", "PIN 1 CLK",
            "PIN 2 A", "PIN 3 B", "PIN 4 R", "PIN 22 QA REGISTERED", "", "EQUATIONS", "/QA := A * B",
            "QA.CLKF = CLK", "QA.RSTF = R"]
    open(env.path("w.kvl"), "w").write("\n".join(text) + "\n")
    run = env.call
    r = run("brisel", "-u", "w.kvl")
    expect(r.returncode == 0, "brisel: %d\n%s" % (r.returncode, r.stdout))
    r = run("ferrod", "-keep", "w")
    expect(r.returncode == 1 and re.search(r"ERROR E367-FERROD:  Registered Output QA:", r.stdout),
           "ferrod: %d\n%s" % (r.returncode, r.stdout))
    expect(not os.path.exists(env.path("w.jed")), "a JEDEC file was written")
    # Compiled as usual, the equation takes the pin's form and fits.
    rc, out = env.floran("w")
    expect(rc == 0, "floran exited %d\n%s" % (rc, out))
    qa = Output(22, True, True, True)
    qa.name, qa.sop = "QA", [[("A", False)], [("B", False)]]
    faults = compare("GAL22V10", {"A": 2, "B": 3}, [qa], jedutil_view(env, "w.jed", "GAL22V10"))
    expect(not faults, "\n".join(faults))


def case_io_inputs(env):
    """Inputs on the 22V10's I/O pins (their macrocells unused: the output
    disabled, the column fed from the pin) and, in the 28-pin package, lead
    2 (the clock pin) as a logic input: jedutil reads the design's
    equations over them, and no output on those pins."""
    for part in V10_PARTS:
        for seed in range(3):
            rng = random.Random(seed)
            inputs, outs = make_design(part, rng, io_inputs=3, comb_only=seed == 2)
            base = "io_%s_%d" % (re.sub(r"\W", "_", part.lower()), seed)
            write_kvl(env.path(base + ".kvl"), part, inputs, outs, any(o.reg for o in outs))
            rc, out = env.floran(base)
            expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out))
            view = jedutil_view(env, base + ".jed", PARTS[part].get("view", part))
            faults = compare(part, inputs, outs, view)
            kinds = parse_view(view)[0]
            faults += ["pin %d: an input, jedutil reads an output" % pin
                       for n, pin in inputs.items() if n.startswith("J") and pin in kinds]
            expect(not faults, "%s:\n  %s" % (base, "\n  ".join(faults)))


def case_enable_pin_written(env):
    """An enable that the design writes from the enable pin declared active
    low stays as written, where only the default enable of a combinatorial
    output becomes always on: a PAL16R4, whose pin 11 reaches no column, is
    refused with the fitter's numbered message; the GAL16V8 named alone
    takes its complex mode, where pin 11 is an input, and jedutil reads the
    enable there; the outputs without an enable of their own stay on."""
    for part, fits in (("PAL16R4", False), ("GAL16V8", True)):
        base = "w_" + part.lower()
        lines = ["An enable written from the enable pin.", "CHIP W %s" % part, "", "PIN 2 A", "PIN 3 B",
                 "PIN 11 /OE", "PIN 19 /Y COMBINATORIAL", "PIN 18 /Z COMBINATORIAL", "", "EQUATIONS",
                 "Y = A * B", "Y.TRST = OE", "Z = A + B"]
        with open(env.path(base + ".kvl"), "w") as f:
            f.write("\n".join(lines) + "\n")
        rc, out = env.floran(base)
        if not fits:
            expect(rc == 1 and "E305-FERROD" in out, "%s: floran exited %d\n%s" % (part, rc, out))
            expect(not os.path.exists(env.path(base + ".jed")), "%s: a JEDEC file was left" % part)
            continue
        expect(rc == 0, "%s: floran exited %d\n%s" % (part, rc, out))
        outs = [Output(19, False, False, False), Output(18, False, False, False)]
        outs[0].name, outs[0].sop, outs[0].oe = "Y", [[("A", True), ("B", True)]], [("OE", True)]
        outs[1].name, outs[1].sop = "Z", [[("A", True)], [("B", True)]]
        # OE is asserted while pin 11 is low: the design's signal on pin 11.
        faults = compare("GAL16V8-C", {"A": 2, "B": 3, "OE": 11}, outs, jedutil_view(env, base + ".jed", part))
        faults = [f for f in faults if "output enable" not in f]
        view = jedutil_view(env, base + ".jed", part)
        expect(re.search(r"^o19\.oe = /i11$", view, re.M), "%s: the enable of pin 19\n%s" % (part, view))
        expect(re.search(r"^o18\.oe = vcc$", view, re.M), "%s: the enable of pin 18\n%s" % (part, view))
        expect(not faults, "%s:\n  %s" % (part, "\n  ".join(faults)))


def gal_design(chip, kind):
    """A design for the GAL16V8 or GAL20V8 that needs a given mode: (inputs,
    outputs, extra pin lines). "plain": an output of eight product terms
    (simple mode alone has eight); "enable": a product-term enable (complex);
    "middle": a middle pin read back (complex); "outer": an outer pin read
    back beside an enable (registered: simple has no enables, complex no
    feedback on its outer pins); "register"; "pin1": a register and its
    clock pin 1 as an input of the array too (no mode); "regoe": a register
    with an enable of its own, not the enable pin (no mode); "nine": nine
    product terms (no mode); "outer_in": "outer" with an input on the
    registers' enable pin as well (no mode)."""
    c = GAL_CHIPS[chip]
    inputs = {"A": 2, "B": 3, "C": 4, "D": 5, "E": 6}
    outs = []

    def out(pin, reg=False, high=True, sop=None, oe=None):
        o = Output(pin, reg, high, True)
        o.sop, o.oe = sop or [[("A", True), ("B", False)]], oe
        outs.append(o)
        return o

    outer, middle, inner = c["outer"][1], c["middle"][0], c["olmc"][2]
    if kind in ("plain", "nine"):
        n = 8 if kind == "plain" else 9
        terms = [[(x, bool(k >> i & 1)) for i, x in enumerate("ABCD")] for k in range(n)]
        out(outer, high=False, sop=terms)
    elif kind == "enable":
        out(inner, oe=[("C", True)])
    elif kind == "middle":
        m = out(middle)
        m.name = "M"
        out(inner, sop=[[("M", True), ("C", True)]])
    elif kind in ("outer", "outer_in"):
        m = out(outer)
        m.name = "M"
        product = [("M", True), ("C", False)]
        if kind == "outer_in":
            inputs["F"] = c["enable"]
            product.append(("F", True))
        out(inner, sop=[product], oe=[("D", True)])
    elif kind in ("register", "pin1", "regoe"):
        r = out(inner, reg=True, high=False, oe=[("C", True)] if kind == "regoe" else None)
        out(middle, sop=[[(r.name, True), ("C", True)]])
        if kind == "pin1":
            r.sop = [[("A", True), ("CLK", True)]]
    return inputs, outs


# A design of each kind with the chip named alone: the mode the flow takes
# (None: no mode takes it). Named with a mode, a design that needs more
# than the mode offers is refused with the fitter's numbered message.
GAL_MODE_CHOICES = [("plain", "S"), ("enable", "C"), ("middle", "C"), ("outer", "R"), ("register", "R"),
                    ("pin1", None), ("regoe", None), ("nine", None), ("outer_in", None)]
# Why each mode refuses a design that no mode takes: the fitter's numbered
# errors under the heading of simple, complex and registered mode.
GAL_NO_MODE_REASONS = {"outer_in": ("E309", "E305", "E305"), "latch": ("E413",) * 3}
GAL_REFUSALS = [("enable", "S", "E309"), ("middle", "S", "E305"), ("register", "S", "E303"),
                ("register", "C", "E303"), ("outer", "C", "E305"), ("plain", "C", "E334"),
                ("plain", "R", "E334"), ("pin1", "R", "E306"), ("regoe", "R", "E348")]


def no_mode_reasons(chip, kind, out):
    """A design that no mode takes: each mode says why, under its heading,
    in the order simple, complex, registered, with a numbered error of the
    fitter (the ones GAL_NO_MODE_REASONS names for the kind)."""
    names = ("Simple", "Complex", "Registered")
    heads = [re.search(r"^%s mode, %s-%s, does not take the design:" % (n, chip, n[0]), out, re.M) for n in names]
    expect(all(heads), "%s %s: not every mode says why it refuses\n%s" % (chip, kind, out))
    starts = [h.start() for h in heads]
    expect(starts == sorted(starts), "%s %s: the modes out of order\n%s" % (chip, kind, out))
    for i, n in enumerate(names):
        part = out[starts[i]:starts[i + 1] if i < 2 else len(out)]
        want = GAL_NO_MODE_REASONS.get(kind, ("E",) * 3)[i]
        expect(re.search(r"ERROR %s\d*-FERROD" % want, part), "%s %s: %s mode without its %s\n%s" % (
            chip, kind, n, want, part))


def gal_modes(env, chip):
    """The GAL16V8 or GAL20V8 named alone: the flow fits each design in
    simple mode, else complex, else registered mode, and the JEDEC file's
    mode fuses (SYN, AC0), its PART note and the report say which mode was
    taken, jedutil reads the design back, and a design that no mode takes is
    refused; named with a mode, a design that needs more is refused with a
    numbered message and leaves no JEDEC file."""
    syn_ac0 = {"S": (1, 0), "C": (1, 1), "R": (0, 1)}
    for kind, mode in GAL_MODE_CHOICES:
        base = "m_%s_%s" % (chip.lower(), kind)
        inputs, outs = gal_design(chip, kind)
        write_kvl(env.path(base + ".kvl"), chip, inputs, outs, any(o.reg for o in outs))
        open(env.path(base + ".jed"), "w").write("an earlier run's file")
        rc, out = env.floran(base)
        if mode is None:
            expect(rc == 1 and re.search(r"ERROR E\d+-FERROD", out), "%s %s: floran %d\n%s" % (chip, kind, rc, out))
            expect(not os.path.exists(env.path(base + ".jed")), "%s %s: a JEDEC file was left" % (chip, kind))
            no_mode_reasons(chip, kind, out)
            continue
        expect(rc == 0, "%s %s: floran exited %d\n%s" % (chip, kind, rc, out))
        expect("does not take the design" not in out, "%s %s: a mode's refusal shown\n%s" % (chip, kind, out))
        expect("ERROR" not in out, "%s %s: the modes tried show errors\n%s" % (chip, kind, out))
        text = open(env.path(base + ".jed"), encoding="ascii").read()
        fuses = fuse_map(text)
        got = (fuses[-2], fuses[-1])
        expect(got == syn_ac0[mode], "%s %s: SYN, AC0 %s, not the %s mode's" % (chip, kind, got, mode))
        part = "%s-%s" % (chip, mode)
        expect(re.search(r"^N PART: %s \*" % part, text, re.M | re.I), "%s %s: the PART note\n%s" % (chip, kind, text))
        report = open(env.path(base + ".rpt"), encoding="latin-1").read()
        expect("CHIP  RANDOM %s" % part in report, "%s %s: the report does not name %s" % (chip, kind, part))
        faults = compare(part, inputs, outs, jedutil_view(env, base + ".jed", chip))
        expect(not faults, "%s %s:\n  %s" % (chip, kind, "\n  ".join(faults)))
    for kind, mode, message in GAL_REFUSALS:
        base = "x_%s_%s_%s" % (chip.lower(), kind, mode.lower())
        inputs, outs = gal_design(chip, kind)
        write_kvl(env.path(base + ".kvl"), "%s-%s" % (chip, mode), inputs, outs, any(o.reg for o in outs))
        rc, out = env.floran(base)
        expect(rc == 1 and "%s-FERROD" % message in out, "%s %s in %s mode: floran %d\n%s" % (
            chip, kind, mode, rc, out))
        expect(not os.path.exists(env.path(base + ".jed")), "%s %s: a JEDEC file was left" % (chip, kind))


def case_gal16v8_modes(env):
    gal_modes(env, "GAL16V8")


def case_gal20v8_modes(env):
    gal_modes(env, "GAL20V8")


# The pin that alone enables the registers of a part, where it has one.
REGISTER_ENABLE_PINS = {"PAL16R4": 11, "PAL16R6": 11, "PAL16R8": 11, "PAL20R8": 13}
REGISTER_ENABLE_PINS.update({chip + mode: c["enable"] for chip, c in GAL_CHIPS.items()
                             for mode in ("", "-R")})


def latch_kvl(part, latched_input):
    """A design with a latch for `part`: a latched output Q on the pin of a
    register (or of a combinatorial output, on a part without registers)
    that follows D while the clock pin EN is high, enabled as the part's
    registers are; with `latched_input`, D is a latched input instead,
    read by a combinatorial output."""
    p = PARTS[part]
    lead = p.get("lead", lambda pin: pin)
    d = p["inputs"][1]
    lines = ["A latch on a part without latches.", "CHIP LATCH %s" % part, "PIN %d EN" % lead(1)]
    if latched_input:
        lines += ["PIN %d D LATCHED" % lead(d), "PIN %d Y" % lead(p["comb"][0]),
                  "EQUATIONS", "Y = D", "D.LE = EN"]
        return "\n".join(lines) + "\n"
    lines += ["PIN %d D" % lead(d), "PIN %d /Q LATCHED" % lead((p["reg"] or p["comb"])[0])]
    enable = REGISTER_ENABLE_PINS.get(part)
    lines += ["PIN %d /OE" % enable] if enable else []
    lines += ["EQUATIONS", "Q *= D", "Q.LE = EN"] + (["Q.TRST = OE"] if enable else [])
    return "\n".join(lines) + "\n"


# NRM latch primitives, each with the report's words for its cell and the
# signal the refusal names; {q} a register pin, {r} a combinatorial one.
NRM_LATCHES = [
    ("LONF", "Latched Output Q", "Q@{q}", "Q = LONF (D, EN, , , VCC)"),
    ("LOLF", "Latched Output Q", "Q@{q} R@{r}", "Q, F = LOLF (D, EN, , , VCC)\n  R = CONF (F, VCC)"),
    ("NOLF", "Buried Latch B", "R@{r}", "B = NOLF (D, EN, , )\n  R = CONF (B, VCC)"),
    ("COLF", "Latched Output Q", "Q@{q} R@{r}", "Q, F = COLF (D, VCC, EN)\n  R = CONF (F, VCC)"),
    ("ROLF", "Latched Output Q", "Q@{q} R@{r}", "Q, F = ROLF (D, EN, , , VCC, EN)\n  R = CONF (F, VCC)"),
    ("LINP", "Input Latch D", "R@{r}", "R = CONF (D, VCC)"),
]
NRM_LATCH_PARTS = [("GAL22V10", 17, 18), ("PAL16R4", 17, 19), ("GAL16V8-R", 17, 18), ("GAL20V8-S", 20, 21)]


def refused_latch(what, rc, out, cell, part_re, jed):
    """The flow or ferrod refused the latch with E413 naming the cell and
    the part (`part_re`, a pattern), ended failing and left no JEDEC file."""
    expect(rc == 1 and re.search(r"ERROR E413-FERROD:  (Async\. )?%s: the %s has no latches" % (
        re.escape(cell), part_re), out), "%s: status %d\n%s" % (what, rc, out))
    expect(not os.path.exists(jed), "%s: a JEDEC file was left" % what)


def case_latches(env):
    """No shipped part has latches: a latched output, its enable the clock
    pin, and a latched input are refused on every real part, through the
    compile flow (on a GAL16V8 or GAL20V8 named alone, by each mode), with
    E413 naming the signal, a failing status and no JEDEC file, never
    fitted as a register; the compiler hands the fitter the latch it was
    written with. Each NRM latch primitive is refused likewise by ferrod."""
    for part in PARTS:
        for latched_input, cell in ((False, "Latched Output Q"), (True, "Input Latch D")):
            if latched_input and part not in ("GAL22V10", "PAL16R4", "GAL16V8-S"):
                continue
            base = "latch_%s%s" % (re.sub(r"\W", "_", part.lower()), "_in" if latched_input else "")
            open(env.path(base + ".kvl"), "w").write(latch_kvl(part, latched_input))
            open(env.path(base + ".jed"), "w").write("an earlier run's file")
            rc, out = env.floran(base)
            part_re = re.escape(part)
            if part in GAL_CHIPS:
                no_mode_reasons(part, "latch", out)
                part_re += "-[SCR]"
            refused_latch("%s %s" % (part, cell), rc, out, cell, part_re, env.path(base + ".jed"))
    for part, q, r in NRM_LATCH_PARTS:
        for prim, cell, outputs, network in NRM_LATCHES:
            base = "nrm_%s_%s" % (prim.lower(), re.sub(r"\W", "_", part.lower()))
            d = "D = LINP (D, EN)" if prim == "LINP" else "D = INP (D)"
            text = ["A %s on a part without latches." % prim, "PART: %s" % part, "INPUTS: EN@1 D@3",
                    "OUTPUTS: " + outputs.format(q=q, r=r), "NETWORK:", "  EN = INP (EN)", "  " + d,
                    "  " + network, "END$"]
            open(env.path(base + ".nrm"), "w").write("\n".join(text) + "\n")
            r1 = env.call("quelm", base + ".nrm")
            expect(r1.returncode == 0, "%s: quelm %d\n%s" % (base, r1.returncode, r1.stdout))
            r2 = env.call("ferrod", "-keep", base)
            refused_latch(base, r2.returncode, r2.stdout, cell, re.escape(part), env.path(base + ".jed"))


# A register of eight product terms beside a combinatorial output of seven
# (whose first row is its enable term) on the GAL16V8 and GAL20V8 in
# registered mode: the chip, its pins for the register and the output, and
# the registers' enable pin.
EIGHT_TERM_CHIPS = [("GAL16V8", 17, 15, 11), ("GAL20V8", 20, 18, 13)]
# The register's sum: eight products none of which holds another.
EIGHT_TERMS = [[("A", True), ("B", True)], [("A", True), ("C", True)], [("A", True), ("D", True)],
               [("B", True), ("C", True)], [("B", True), ("D", True)], [("C", True), ("D", True)],
               [("A", False), ("B", False), ("C", False)], [("A", False), ("B", False), ("D", False)]]


def case_eight_term_registers(env):
    """A register of eight product terms fits the GAL16V8 and GAL20V8 in
    registered mode, named with the mode and alone: the enable pin enables
    a register, so its macrocell's enable row is its eighth term, while a
    combinatorial output there keeps seven and its enable row. jedutil
    reads the design back, the report gives the register 8 of 8 terms, and
    the vectors of a stimulus that walks every input through the clock pass
    on the programmed part."""
    for chip, qpin, ypin, enable in EIGHT_TERM_CHIPS:
        for part in (chip, chip + "-R"):
            base = "e_" + part.lower().replace("-", "_")
            inputs = {"A": 2, "B": 3, "C": 4, "D": 5}
            q = Output(qpin, True, True, True)
            q.sop = EIGHT_TERMS
            y = Output(ypin, False, False, True)
            y.sop = [[(x, bool(k >> i & 1)) for i, x in enumerate("ABCD")] for k in (0, 3, 5, 6, 9, 10, 12)]
            write_kvl(env.path(base + ".kvl"), part, inputs, [q, y], True, enable=enable)
            sim = ["", "SIMULATION", "TRACE_ON CLK OE A B C D %s %s" % (q.name, y.name), "SETF /CLK /OE /A /B /C /D",
                   "PRELOAD /%s" % q.name]
            for k in range(16):
                sim.append("SETF " + " ".join(("" if k >> i & 1 else "/") + x for i, x in enumerate("ABCD")))
                sim.append("CLOCKF CLK")
            sim += ["SETF OE", "SETF /OE", "TRACE_OFF"]
            with open(env.path(base + ".kvl"), "a") as f:
                f.write("\n".join(sim) + "\n")
            rc, out = env.floran(base)
            expect(rc == 0, "%s: floran exited %d\n%s" % (part, rc, out))
            report = open(env.path(base + ".rpt"), encoding="latin-1").read()
            expect(re.search(r"^\s+%s\s+%d\s+\S+\s+\d+\s+8/ 8 " % (q.name, qpin), report, re.M),
                   "%s: the report does not give the register 8 of 8 terms\n%s" % (part, report))
            expect(re.search(r"^\s+%s\s+%d\s+\S+\s+\d+\s+7/ 7 " % (y.name, ypin), report, re.M),
                   "%s: the report does not give the output 7 of 7 terms\n%s" % (part, report))
            faults = compare(part, inputs, [q, y], jedutil_view(env, base + ".jed", chip))
            expect(not faults, "%s:\n  %s" % (part, "\n  ".join(faults)))
            result = jedtest.check_text(open(env.path(base + ".jed"), encoding="latin-1", newline="").read(), part)
            expect(result.vectors == 52 and not result.failures,
                   "%s: %d vectors, failures:\n  %s" % (part, result.vectors, "\n  ".join(result.lines()[:6])))
    # One term more than the eight rows is refused.
    q = Output(17, True, True, True)
    q.sop = EIGHT_TERMS + [[("A", True), ("B", False), ("C", True), ("D", False)]]
    write_kvl(env.path("e_nine.kvl"), "GAL16V8-R", {"A": 2, "B": 3, "C": 4, "D": 5}, [q], True, enable=11)
    rc, out = env.floran("e_nine")
    expect(rc == 1 and "317-FERROD" in out and not os.path.exists(env.path("e_nine.jed")),
           "nine terms: floran %d\n%s" % (rc, out))


# The registered output that a SETF sets: the design of the stimulus, and
# the statement in its place that loads the register as the part can.
SETF_DESIGN = """SETF on a register.
CHIP SETFREG %s
PIN 1 CLK
PIN 2 A
PIN 23 Q REG
EQUATIONS
Q := A
Q.CLKF = CLK
SIMULATION
TRACE_ON CLK A Q
SETF /CLK /A
PRELOAD /Q
%s
CHECK Q
SETF A
CLOCKF CLK
CHECK Q
TRACE_OFF
"""


def case_setf_register(env):
    """A SETF that sets a register would write vectors the programmed part
    fails (it changes a register only at a clock, a reset, a preset or a
    preload): on a design for a device brisel refuses it, naming the
    register and the PRELOAD that loads it, and the flow leaves no JEDEC
    file. Written as that PRELOAD, the vectors pass on the part; without a
    device the SETF stays the simulation's own stimulus."""
    with open(env.path("s_setf.kvl"), "w") as f:
        f.write(SETF_DESIGN % ("GAL22V10", "SETF Q"))
    rc, out = env.floran("s_setf")
    expect(rc == 1 and "ERROR E4478-KVLSEM:  SETF: Q is a register of the device" in out and "PRELOAD" in out,
           "SETF of a register: floran %d\n%s" % (rc, out))
    expect(not os.path.exists(env.path("s_setf.jed")), "SETF of a register: a JEDEC file was written")
    with open(env.path("s_load.kvl"), "w") as f:
        f.write(SETF_DESIGN % ("GAL22V10", "PRELOAD Q"))
    rc, out = env.floran("s_load")
    expect(rc == 0, "PRELOAD of the register: floran %d\n%s" % (rc, out))
    result = jedtest.check_text(open(env.path("s_load.jed"), encoding="latin-1", newline="").read(), "GAL22V10")
    expect(result.vectors == 6 and not result.failures,
           "PRELOAD of the register: %d vectors, failures:\n  %s" % (result.vectors, "\n  ".join(result.lines())))
    with open(env.path("s_sim.kvl"), "w") as f:
        f.write(SETF_DESIGN % ("", "SETF Q"))
    rc, out = env.floran("s_sim")
    expect(rc == 0 and "ERROR" not in out, "SETF of a register without a device: floran %d\n%s" % (rc, out))
    rows, _ = read_history(open(env.path("s_sim.hst"), encoding="latin-1").read())
    expect([r["Q"] for r in rows[1:4]] == ["0", "H", "H"],
           "SETF of a register without a device: Q reads %s" % [r["Q"] for r in rows])


# The output that a SETF sets, whether its enable is always on or not.
SETF_OUTPUT_DESIGN = """SETF on an output.
CHIP SETFOUT GAL22V10
PIN 2 A
PIN 3 B
PIN 4 E
PIN 23 Y
PIN 22 Z
EQUATIONS
Y = A * B
%s
Z = Y
SIMULATION
TRACE_ON A B E Y Z
%s
TRACE_OFF
"""


def case_setf_output(env):
    """A SETF that sets an output whose enable is always on forces a level
    that the part, which drives the pin from its equation, never shows: on a
    design for a device brisel refuses it, naming the output, and the flow
    leaves no JEDEC file. The same design setting the output's inputs
    passes on the part; a pin whose enable equation turns its driver off is
    still the stimulus's to drive while it is off."""
    designs = {
        "o_setf": ("", "SETF /A /B\nSETF Y\nCHECK Y Z"),
        "o_inputs": ("", "SETF /A /B\nSETF A B\nCHECK Y Z\nSETF /A\nCHECK /Y /Z"),
        "o_enable": ("Y.TRST = E", "SETF /A /B /E\nSETF Y\nCHECK Z\nSETF /Y\nCHECK /Z"),
    }
    for base, (enable, stimulus) in designs.items():
        with open(env.path(base + ".kvl"), "w") as f:
            f.write(SETF_OUTPUT_DESIGN % (enable, stimulus))
    rc, out = env.floran("o_setf")
    expect(rc == 1 and "ERROR E4477-KVLSEM:  SETF: Y is an output whose enable is always on" in out,
           "SETF of an output always driven: floran %d\n%s" % (rc, out))
    expect(not os.path.exists(env.path("o_setf.jed")), "SETF of an output always driven: a JEDEC file was written")
    for base, what, vectors in (("o_inputs", "SETF of its inputs", 3), ("o_enable", "SETF of a pin turned off", 3)):
        rc, out = env.floran(base)
        expect(rc == 0 and "ERROR" not in out and "Warning" not in out, "%s: floran %d\n%s" % (what, rc, out))
        result = jedtest.check_text(open(env.path(base + ".jed"), encoding="latin-1", newline="").read(), "GAL22V10")
        expect(result.vectors == vectors and not result.failures,
               "%s: %d vectors, failures:\n  %s" % (what, result.vectors, "\n  ".join(result.lines())))


CASES = {
    "eight_term_registers": case_eight_term_registers,
    "latches": case_latches,
    "setf_register": case_setf_register,
    "setf_output": case_setf_output,
    "gal16v8_modes": case_gal16v8_modes,
    "gal20v8_modes": case_gal20v8_modes,
    "reset_preset": case_reset_preset,
    "reset_form_refused": case_reset_form_refused,
    "io_inputs": case_io_inputs,
    "enable_pin_written": case_enable_pin_written,
    "enable_pin_logic": case_enable_pin_logic,
    "free_registered": case_free_registered,
    "free_input_enable_pin": case_free_input_enable_pin,
    "register_enables": case_register_enables,
    "constants": case_constants,
    "enable_pin": case_enable_pin,
    "free_outputs": case_free_outputs,
    "parts": case_parts,
    "broken_defaults": case_broken_defaults,
    "examples": case_examples,
    "no_fit": case_no_fit,
    "names": case_names,
    "dotted": case_dotted,
    "failed_assembly": case_failed_assembly,
    "break": case_break,
    "fault": case_fault,
    "flags": case_flags,
}


if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ("bin", "share", "examples", "work"), Env))
