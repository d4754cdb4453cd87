#!/usr/bin/env python3
"""campaign_e2e.py: random designs with simulation through the device flow,
judged by jedutil and by the functional tester.

Each random design of a part (the generator of device_e2e.py, with the
features below switched on or off) carries a SIMULATION section of random
stimulus: inputs set, clock pulses, preloads, reset and preset pulses, the
registers' enable pin raised and lowered. `floran COMPILE` takes it through
brisel, ferrod, dovrin and tesmid, so the JEDEC file carries the simulation
as test vectors. The file must hold the design's logic as jedutil reads it,
and its own vectors must pass on the programmed part as the functional
tester (tests/kit/jedtest.py) replays them.

Features: reg (registered outputs), comb (combinatorial outputs), polarity
(both polarities where the part chooses), oe (product-term enables),
feedback (outputs read by other equations), ioinput (inputs on I/O pins),
reset (.RSTF), preset (.SETF), free (pins left unassigned), plcc (the
22V10 in its 28-lead package), preload (PRELOAD of the registers), noenable
(the registers' enable pin of a registered PAL or GAL left out of the
design: the part's defaults give the registers that pin, which the stimulus
never drives, so the register pins read unknown), wide (registers whose sum
is eight products of four signals, none holding another: the eight rows a
register has on every registered part, its enable row among them on the
GAL16V8 and GAL20V8 in registered mode; jedutil must read all eight).

Some features cannot be combined on some parts; the flow refuses such a
design with a numbered message (REFUSALS), a result the campaign expects
and names, never a failure.

With the feature sm the designs are those of smdesign.py instead: state
machines, truth tables, vectors and SIMULATION control flow, every output
checked at every step against the generator's own model (its features
there). A design passes when no CHECK of its simulation warns, the
simulation ends, jedutil reads the model's logic from the fuse map and the
file's vectors pass on the programmed part.

usage: campaign_e2e.py --bin DIR --share DIR --work DIR [--parts P,..]
         [--features F,..|all|all-sm] [--without F,..] [--count N]
         [--seed S] [--jobs J] [--repro DIR] [--table]
Exit 0 when every design passes, 1 otherwise (each failure on a line).
"""
import argparse
import collections
import os
import random
import re
import shutil
import signal
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "..", "kit"))
import jedtest  # noqa: E402
from jedview import parse_view  # noqa: E402
from device_e2e import PARTS, Output, compare, random_product, kvl_product  # noqa: E402
import smdesign  # noqa: E402

FEATURES = ["reg", "comb", "polarity", "oe", "feedback", "ioinput", "reset", "preset", "free", "plcc", "preload",
            "noenable", "wide"]
# The product terms of a wide register's sum.
WIDE_TERMS = 8
BASE_PARTS = ["PAL16L8", "PAL16R4", "PAL16R6", "PAL16R8", "PAL20L8", "PAL20R8", "PAL22V10", "GAL22V10",
              "GAL16V8-S", "GAL16V8-C", "GAL16V8-R", "GAL16V8", "GAL20V8-S", "GAL20V8-C", "GAL20V8-R", "GAL20V8"]
# The registers' enable pin of the registered PALs (active low).
ENABLE_PIN = {"PAL16R4": 11, "PAL16R6": 11, "PAL16R8": 11, "PAL20R8": 13}
# The GAL16V8 and GAL20V8: in the registered mode (a design with a register)
# pins 1 and 11 (13) are the clock and the registers' enable, else inputs.
# Read back are only the outputs that every mode feeds back.
GAL_ENABLE_PIN = {"GAL16V8": 11, "GAL20V8": 13}
PARTS.setdefault("GAL16V8", dict(inputs=[1, 2, 3, 4, 5, 6, 7, 8, 9, 11], comb=list(range(12, 20)),
                                 fb=[13, 14, 17, 18], reg=list(range(12, 20)), polarity=True, reg_enable_pin=True))
PARTS.setdefault("GAL20V8", dict(inputs=[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 23], comb=list(range(15, 23)),
                                 fb=[16, 17, 20, 21], reg=list(range(15, 23)), polarity=True, reg_enable_pin=True))


def gal_chip(part):
    """The GAL chip a part name names, with or without its mode, or None."""
    chip = part[:-2] if part[-2:] in ("-S", "-C", "-R") else part
    return chip if chip in GAL_ENABLE_PIN else None


def enable_pin(part):
    return ENABLE_PIN.get(part) or GAL_ENABLE_PIN[gal_chip(part)]


class Design:
    def __init__(self, part):
        self.part = part
        self.inputs = {}  # name: pin (None: placed by the fit)
        self.outs = []
        self.clock = self.enable = self.reset = self.preset = None
        self.sim = []
        self.free = set()  # names written without a pin

    @property
    def registered(self):
        return any(o.reg for o in self.outs)


def make_design(part, rng, feats):
    """Random outputs of the kinds the features allow, on the part's pins,
    with random equations."""
    p = PARTS[part]
    d = Design(part)
    io = sorted(set(p["comb"]) | set(p["reg"]))
    pool_in = list(p["inputs"])
    v10 = "22V10" in part
    # Inputs on I/O pins: pins whose pin reaches the array.
    io_inputs = []
    if "ioinput" in feats:
        able = [pin for pin in io if pin in p["fb"] and pin in p["comb"]]
        io_inputs = rng.sample(able, min(len(able), rng.randint(1, 2)))
    names = []
    for pin in pool_in:
        names.append(("I%d" % pin, pin))
    for pin in io_inputs:
        names.append(("J%d" % pin, pin))
    for name, pin in names:
        d.inputs[name] = pin
    both = set(p["comb"]) & set(p["reg"])
    # Some 22V10 designs without registers, whose pin 1 is then an input.
    comb_only = v10 and "comb" in feats and rng.random() < 0.25
    if comb_only:
        d.inputs["I1"] = 1
    for pin in io:
        if pin in io_inputs:
            continue
        can_reg = pin in p["reg"] and "reg" in feats and not comb_only
        can_comb = pin in p["comb"] and "comb" in feats
        if not (can_reg or can_comb):
            continue
        reg = can_reg and (not can_comb or pin not in both or rng.random() < 0.5)
        high = p["polarity"] and "polarity" in feats and rng.random() < 0.5
        d.outs.append(Output(pin, reg, high, reg or pin in p["fb"]))
    if "reset" in feats and v10 and d.registered:
        d.reset = "RST"
    if "preset" in feats and v10 and d.registered:
        d.preset = "PRE"
    # The reset and preset take two dedicated inputs of their own.
    spare = [n for n, pin in names if n.startswith("I") and pin != 1]
    for attr in ("reset", "preset"):
        name = getattr(d, attr)
        if name:
            old = spare.pop()
            d.inputs[name] = d.inputs.pop(old)
    if d.registered:
        d.inputs.pop("I1", None)
        d.clock = "CLK"
        if part in ENABLE_PIN or gal_chip(part):
            d.inputs.pop("I%d" % enable_pin(part), None)
            if "noenable" not in feats:
                d.enable = "OE"
    elif part in ENABLE_PIN:
        d.inputs.pop("I1", None)  # pin 1 of a registered PAL reaches no column
        d.inputs.pop("I%d" % ENABLE_PIN[part], None)
    logic_inputs = [n for n in d.inputs if n not in (d.reset, d.preset)]
    regs = [o.name for o in d.outs if o.reg]
    for o in d.outs:
        choices = rng.sample(logic_inputs, min(4, len(logic_inputs)))
        if "feedback" in feats:
            choices += rng.sample(regs, min(2, len(regs)))
            if not o.reg:
                earlier = [q.name for q in d.outs if not q.reg and q.fb and q.sop and q.oe is None]
                choices += earlier[-1:]
        o.sop = [random_product(rng, choices) for _ in range(rng.randint(1, 3))]
        wide_from = logic_inputs + (regs if "feedback" in feats else [])
        if "wide" in feats and o.reg and len(wide_from) >= 4 and rng.random() < 0.6:
            o.sop = wide_sum(rng, wide_from)
        if "oe" in feats and (not o.reg or v10) and rng.random() < 0.5:
            o.oe = random_product(rng, rng.sample(logic_inputs, 2))
    if "free" in feats:
        placed = [o for o in d.outs] + [n for n in d.inputs if n.startswith("J")]
        for x in rng.sample(placed, max(1, len(placed) // 3)):
            d.free.add(x.name if isinstance(x, Output) else x)
    make_stimulus(d, rng, feats)
    return d


def wide_sum(rng, signals):
    """Eight distinct products of the same four signals, each naming all
    four: none holds another, so the compiler keeps every one."""
    four = rng.sample(signals, 4)
    return [[(x, bool(m >> i & 1)) for i, x in enumerate(four)] for m in rng.sample(range(16), WIDE_TERMS)]


def make_stimulus(d, rng, feats):
    """SETF on inputs, CLOCKF on the clock, PRELOAD of registers, pulses of
    the reset and preset, the enable pin raised and lowered."""
    logic = [n for n in d.inputs if n not in (d.reset, d.preset)]
    regs = [o for o in d.outs if o.reg]
    sim = ["TRACE_ON " + " ".join(([d.clock] if d.clock else []) + ([d.enable] if d.enable else []) +
                                  list(d.inputs) + [o.name for o in d.outs])]
    first = ["/" + d.clock] if d.clock else []
    first += [d.enable] if d.enable else []
    first += [("" if rng.random() < 0.5 else "/") + n for n in logic]
    first += ["/" + n for n in (d.reset, d.preset) if n]
    sim.append("SETF " + " ".join(first))
    if "preload" in feats and regs:
        sim.append("PRELOAD " + " ".join(("" if rng.random() < 0.5 else "/") + o.name for o in regs))
    elif d.reset:
        sim += ["SETF " + d.reset, "SETF /" + d.reset]
    for _ in range(rng.randint(8, 14)):
        r = rng.random()
        if d.clock and r < 0.4:
            sim.append("CLOCKF " + d.clock)
        elif d.reset and r < 0.48:
            sim += ["SETF " + d.reset, "SETF /" + d.reset]
        elif d.preset and r < 0.56:
            sim += ["SETF " + d.preset, "CLOCKF " + d.clock, "SETF /" + d.preset]
        elif d.enable and r < 0.62:
            sim += ["SETF /" + d.enable, "SETF " + d.enable]
        elif "preload" in feats and regs and r < 0.68:
            o = rng.choice(regs)
            sim.append("PRELOAD %s%s" % ("" if rng.random() < 0.5 else "/", o.name))
        else:
            chosen = rng.sample(logic, min(len(logic), rng.randint(1, 3)))
            sim.append("SETF " + " ".join(("" if rng.random() < 0.5 else "/") + n for n in chosen))
    sim.append("TRACE_OFF")
    d.sim = sim


def write_kvl(path, d):
    p = PARTS[d.part]
    lead = p.get("lead", lambda pin: pin)
    lines = ["Random design with random stimulus.", "CHIP RANDOM %s" % d.part, ""]
    pin_text = lambda name, pin: "" if name in d.free else "%d " % lead(pin)
    if d.clock:
        lines.append("PIN %d %s" % (lead(1), d.clock))
    if d.enable:
        lines.append("PIN %d /%s" % (lead(enable_pin(d.part)), d.enable))
    for name, pin in d.inputs.items():
        lines.append("PIN %s%s" % (pin_text(name, pin), name))
    for o in d.outs:
        lines.append("PIN %s%s%s %s" % (pin_text(o.name, o.pin), "" if o.high else "/", o.name,
                                        "REGISTERED" if o.reg else "COMBINATORIAL"))
    lines += ["", "EQUATIONS"]
    for o in d.outs:
        lines.append("%s %s %s" % (o.name, ":=" if o.reg else "=", " + ".join(kvl_product(t) for t in o.sop)))
        if o.reg:
            lines.append("%s.CLKF = %s" % (o.name, d.clock))
            if d.reset:
                lines.append("%s.RSTF = %s" % (o.name, d.reset))
            if d.preset:
                lines.append("%s.SETF = %s" % (o.name, d.preset))
        if o.oe:
            lines.append("%s.TRST = %s" % (o.name, kvl_product(o.oe)))
    lines += ["", "SIMULATION"] + d.sim
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def placed_pins(d, jed_text):
    """The pins the fit gave the design's signals, from the JEDEC file's
    pin notes (leads of the package, back to the chip's pins)."""
    notes = dict(re.findall(r"^N@ (\S+) @(\d+) \*", jed_text, re.M))
    lead = PARTS[d.part].get("lead")
    back = {lead(pin): pin for pin in range(1, 25)} if lead else None
    pins = {}
    for name, text in notes.items():
        n = int(text)
        pins[name] = back.get(n, n) if back else n
    return pins


def check_reset_rows(d, view):
    """On the 22V10 every register shares the reset and preset rows: jedutil
    must read the design's reset and preset there, and each register the
    polarity the design declared (a register whose pin polarity were flipped
    would go to the other level on the reset)."""
    faults = []
    kinds, _, _, sections = parse_view(view)
    for o in d.outs:
        if o.reg and kinds.get(o.pin, (True, None))[1] != o.high:
            faults.append("polarity: pin %d is active %s in the fuse map, declared %s" %
                          (o.pin, "high" if kinds.get(o.pin, (0, 0))[1] else "low", "high" if o.high else "low"))
    for title, name in (("Asynchronous Reset", d.reset), ("Synchronous Preset", d.preset)):
        want = [[("i%d" % d.inputs[name], True)]] if name else []
        if sections.get(title, []) != want:
            faults.append("%s row: jedutil reads %s, the design %s" % (title.lower(), sections.get(title), want))
    return faults


def jedutil_kind(text):
    """The kind of a difference that the comparison with jedutil reports."""
    for words, kind in (("no equation", "no equation"), ("output enable", "output enable differs"),
                        ("jedutil reads", "output kind differs"), ("differs", "sum differs")):
        if words in text:
            return "jedutil: " + kind
    return "jedutil: " + text[:40]


class Runner:
    def __init__(self, opt):
        self.bin, self.share, self.work = (os.path.abspath(x) for x in (opt.bin, opt.share, opt.work))
        self.cfg = os.environ.get("VARNEX") or os.path.join(opt.share, "varnex.cfg")

    def floran(self, work, base, limit=120):
        """floran COMPILE of the design: (status, output); a run past `limit`
        seconds is ended with every program it started, status None."""
        env = dict(os.environ, VARNEX=self.cfg)
        run = subprocess.Popen([os.path.join(self.bin, "floran"), "compile", "-b", base], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               text=True, errors="replace", start_new_session=True)
        try:
            out, _ = run.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            out, _ = run.communicate()
            return None, out[-2000:]
        return run.returncode, out


# The kind of a result that is not a failure: a refusal that the design
# must get, named.
EXPECTED = "expected: "


# Features that no design of some part can have together, each refused by
# the flow with its numbered message: (name, the refusal's message number
# and text, when a design meets it).
REFUSALS = [
    # The GAL16V8's and GAL20V8's simple mode has no product-term enables.
    ("an enable term in the simple mode", "E309", r"OE of the Output \w+ must always be on",
     lambda d, feats: d.part.endswith("-S") and any(o.oe for o in d.outs)),
    # An enable that the design leaves to the part's default (the
    # registers' enable pin of a registered PAL or of a GAL16V8 or GAL20V8
    # in registered mode, which the noenable feature leaves out) needs
    # every pin numbered.
    ("an enable pin's default with pins left unnumbered", "E4344",
     r"No default for control input \w+\.TRST: pins not all numbered",
     lambda d, feats: "noenable" in feats and d.registered and (d.part in ENABLE_PIN or bool(gal_chip(d.part)))
     and bool(d.free) and any(o.oe is None for o in d.outs)),
]


def expected_refusal(d, feats):
    """The refusal the design must get (name, message number, text), or
    None."""
    for name, number, text, meets in REFUSALS:
        if meets(d, feats):
            return name, number, text
    return None


def judge_refusal(refusal, rc, out, jed_path):
    """An expected refusal as a result: named when the flow refused the
    design with its message and wrote no JEDEC file, else a fault."""
    name, number, text = refusal
    if rc == 1 and re.search(r"ERROR %s-\w+:  %s" % (number, text), out) and not os.path.exists(jed_path):
        return [(EXPECTED + "refused, " + name, number)]
    return [("not refused as it must be: %s (%s)" % (name, number), out.strip().splitlines()[-3:])]


def run_design(runner, part, seed, feats):
    """One random design through the flow and the judges: (kvl path, the
    faults as (kind, text))."""
    if "sm" in feats:
        return run_sm_design(runner, part, seed, feats)
    rng = random.Random("%s/%d/%s" % (part, seed, ",".join(sorted(feats))))
    if "plcc" in feats and part + "-PLCC" in PARTS:
        part = part + "-PLCC"
    d = make_design(part, rng, feats)
    if not d.outs:
        return None, []  # the features leave the part no output
    base = "c_%s_%d" % (re.sub(r"\W", "_", part.lower()), seed)
    work = os.path.join(runner.work, base + "_" + "_".join(sorted(feats)))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    kvl = os.path.join(work, base + ".kvl")
    write_kvl(kvl, d)
    rc, out = runner.floran(work, base)
    refusal = expected_refusal(d, feats)
    if refusal:
        return kvl, judge_refusal(refusal, rc, out, os.path.join(work, base + ".jed"))
    if rc != 0:
        codes = sorted(set(re.findall(r"[EF]\d+-[A-Z]+", out))) or ["exit %d" % rc]
        return kvl, [("flow refuses the design: " + " ".join(codes[:3]), out.strip().splitlines()[-1:])]
    jed_path = os.path.join(work, base + ".jed")
    with open(jed_path, encoding="latin-1", newline="") as f:
        jed = f.read()
    pins = placed_pins(d, jed)
    for o in d.outs:
        o.pin = pins.get(o.name, None if o.name in d.free else o.pin)
    for name in list(d.inputs):
        d.inputs[name] = pins.get(name, None if name in d.free else d.inputs[name])
    lost = [o.name for o in d.outs if o.pin is None] + [n for n, pin in d.inputs.items() if pin is None]
    if lost:
        return kvl, [("placed pins not in the JEDEC notes", " ".join(lost))]
    faults = []
    view_part = PARTS[part].get("view", part)
    view = subprocess.run(["jedutil", "-view", jed_path, view_part], capture_output=True, text=True).stdout
    for text in compare(part, {n: pin for n, pin in d.inputs.items() if n not in (d.reset, d.preset)},
                        d.outs, view):
        faults.append((jedutil_kind(text), text))
    _, eqs, _, _ = parse_view(view)
    for o in d.outs:
        if len(o.sop) == WIDE_TERMS and o.pin in eqs and len(eqs[o.pin][2]) != WIDE_TERMS:
            faults.append(("jedutil: wide register", "pin %d: jedutil reads %d products of the %d" %
                           (o.pin, len(eqs[o.pin][2]), WIDE_TERMS)))
    if d.reset or d.preset:
        for text in check_reset_rows(d, view):
            faults.append(("jedutil: " + text.split(":")[0], text))
    try:
        result = jedtest.check_text(jed, part)
    except jedtest.JedError as e:
        return kvl, faults + [("jedtest cannot read the file", str(e))]
    if result.vectors == 0:
        faults.append(("no test vectors", "the JEDEC file has no V fields"))
    # The preload vector marks the clock pin P: pin 1, lead 2 in the
    # 28-lead package.
    clock_at = 1 if part.endswith("-PLCC") else 0
    if "preload" in feats and d.registered and not re.search(r"^V\d+ .{%d}P" % clock_at, jed, re.M):
        faults.append(("no preload vector", "the simulation preloads, the vectors do not"))
    failed = [f for f in result.failures]
    if failed:
        faults.append(("vectors fail on the part", "; ".join(result.lines()[:4])))
    return kvl, faults


# A simulation that runs longer than this is endless: the programs read a
# design in milliseconds and simulate its few dozen vectors in as many.
SIM_LIMIT = 60


def sum_too_large(d, out):
    """The fitter's refusal of a sum with more products than its pin has,
    when that is its only reason: the compiler expands a sum without
    minimising it, and how far depends on the order it expands in, which
    the generator's estimate only approaches. The pin's products are the
    part's own (smdesign.pin_terms), the fitter's count above them."""
    reasons = set(re.findall(r"ERROR (E\d+)-FERROD", out)) - {"E374", "E375", "E376", "E303", "E334"}
    found = re.findall(r"INFO 317-FERROD:  (\d+) product terms where the limit is (\d+): (\w+)", out)
    # A sum on a numbered pin: every E334 must be one.
    pinned = re.findall(r"ERROR E334-FERROD:  Signal (\w+) on pin \d+ needs (\d+) product terms; the pin has (\d+)",
                        out)
    if len(pinned) != out.count("ERROR E334-FERROD"):
        return None
    found += [(c, lim, n) for n, c, lim in pinned]
    if reasons or not found:
        return None
    for count, limit, name in found:
        if name not in d.pins or int(count) <= int(limit) or \
                int(limit) != smdesign.pin_terms(d.part, d.pins[name], name in d.regs):
            return None
    return "; ".join("%s: %s products, the pin %s" % (n, c, lim) for c, lim, n in found)


def run_sm_design(runner, part, seed, feats):
    """One random design with state machines and simulation (smdesign.py)
    through the flow: no CHECK of its simulation may warn, the simulation
    must end, jedutil must read the model's logic from the fuse map and
    the file's vectors must pass on the programmed part."""
    rng = random.Random("sm/%s/%d/%s" % (part, seed, ",".join(sorted(feats))))
    if "plcc" in feats and part + "-PLCC" in PARTS:
        part = part + "-PLCC"
    chip = part[:-5] if part.endswith("-PLCC") else part
    d = smdesign.make_design(part, rng, feats, enable_pin(chip) if chip in ENABLE_PIN or gal_chip(chip) else None)
    if d is None:
        return None, []
    base = "m_%s_%d" % (re.sub(r"\W", "_", part.lower()), seed)
    work = os.path.join(runner.work, base + "_" + "_".join(sorted(feats)))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    kvl = os.path.join(work, base + ".kvl")
    smdesign.write_kvl(kvl, d, rng)
    rc, out = runner.floran(work, base, SIM_LIMIT)
    if d.refusal:
        return kvl, judge_refusal(d.refusal, rc, out, os.path.join(work, base + ".jed"))
    if rc is None:
        for ext in (".hst", ".trf"):
            if os.path.exists(os.path.join(work, base + ext)):
                os.remove(os.path.join(work, base + ext))
        return kvl, [("endless simulation", "floran COMPILE ran past %d s" % SIM_LIMIT)]
    if rc != 0:
        too_large = sum_too_large(d, out)
        if too_large:
            return kvl, [(EXPECTED + "too large for the part", too_large)]
        codes = sorted(set(re.findall(r"[EF]\d+-[A-Z]+", out))) or ["exit %d" % rc]
        return kvl, [("flow refuses the design: " + " ".join(codes[:3]), out.strip().splitlines()[-1:])]
    faults = []
    warned = re.findall(r"INFO SIM: Warning (.*)", out)
    if warned:
        faults.append(("CHECK warns", "; ".join(warned[:4])))
    errors = [line for line in out.splitlines() if re.search(r"\bERROR\b|-55\d\d", line)]
    if errors:
        faults.append(("the flow reports an error", "; ".join(errors[:3])))
    jed_path = os.path.join(work, base + ".jed")
    with open(jed_path, encoding="latin-1", newline="") as f:
        jed = f.read()
    view = subprocess.run(["jedutil", "-view", jed_path, PARTS[part].get("view", part)], capture_output=True,
                          text=True).stdout
    try:
        result = jedtest.check_text(jed, part)
    except jedtest.JedError as e:
        return kvl, faults + [("jedtest cannot read the file", str(e))]
    for text in smdesign.compare_view(d, view, result.device):
        faults.append(("jedutil reads other logic than the model's", text))
    if result.vectors == 0:
        faults.append(("no test vectors", "the JEDEC file has no V fields"))
    clock_at = 1 if part.endswith("-PLCC") else 0
    if d.loads and not re.search(r"^V\d+ .{%d}P" % clock_at, jed, re.M):
        faults.append(("no preload vector", "the simulation preloads, the vectors do not"))
    if result.failures:
        faults.append(("vectors fail on the part", "; ".join(result.lines()[:4])))
    return kvl, faults


def feature_sets(feats, per_feature):
    """The runs of a campaign: with --table, the base (reg, comb) and the
    base with each further feature on its own, then all; else the features
    as given."""
    if not per_feature:
        return [("given", set(feats))]
    base = set(smdesign.SM_BASE) if "sm" in feats else {"reg", "comb"}
    sets = [("base", base)]
    sets += [(f, base | {f}) for f in feats if f not in base]
    # A feature whose designs the flow must refuse runs alone.
    sets.append(("all", (set(feats) | base) - set(smdesign.REFUSED)))
    return sets


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--share", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--parts", default=",".join(BASE_PARTS))
    ap.add_argument("--features", default="all", help="names, or all (the equation designs' features) or "
                    "all-sm (the state-machine designs' features)")
    ap.add_argument("--without", default="", help="features left out of those given")
    ap.add_argument("--count", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--repro", help="folder for one reproducer design of each failure kind")
    ap.add_argument("--table", action="store_true", help="each feature on its own, then all, and a table")
    opt = ap.parse_args()
    feats = FEATURES if opt.features == "all" else smdesign.SM_FEATURES if opt.features == "all-sm" else \
        [f for f in opt.features.split(",") if f]
    without = [f for f in opt.without.split(",") if f]
    feats = [f for f in feats if f not in without]
    unknown = (set(feats) | set(without)) - set(FEATURES) - set(smdesign.SM_FEATURES)
    if unknown:
        ap.error("unknown features: %s" % ", ".join(sorted(unknown)))
    runner = Runner(opt)
    os.makedirs(opt.work, exist_ok=True)
    jobs = [(part, label, fs, opt.seed + k) for part in opt.parts.split(",")
            for label, fs in feature_sets(feats, opt.table) for k in range(opt.count)]
    if opt.jobs > 1:
        from concurrent.futures import ThreadPoolExecutor
        with ThreadPoolExecutor(opt.jobs) as pool:
            results = list(pool.map(lambda j: run_design(runner, j[0], j[3], j[2]), jobs))
    else:
        results = [run_design(runner, part, seed, fs) for part, _, fs, seed in jobs]
    table = collections.defaultdict(lambda: [0, 0, collections.Counter()])
    examples = {}
    bad = 0
    # Per part: the designs that passed, those of them with a state machine.
    passed = collections.defaultdict(lambda: [0, 0])
    for (part, label, fs, seed), (kvl, faults) in zip(jobs, results):
        if kvl is None:
            continue
        cell = table[(part, label)]
        cell[1] += 1
        if not faults:
            passed[part][0] += 1
            with open(kvl, encoding="latin-1") as f:
                passed[part][1] += any(line.split()[:1] == ["STATE"] for line in f)
        for kind, _ in faults:
            if kind.startswith(EXPECTED):
                cell[2][kind] += 1
        faults = [f for f in faults if not f[0].startswith(EXPECTED)]
        if faults:
            bad += 1
            cell[0] += 1
            for kind, text in faults:
                cell[2][kind] += 1
                examples.setdefault(kind, (kvl, part, text))
            print("FAIL %s seed %d [%s] %s:\n  %s" % (part, seed, ",".join(sorted(fs)), kvl,
                                                    "\n  ".join("%s: %s" % f for f in faults)))
    if opt.table:
        print("\n%-13s %-9s %s" % ("part", "features", "failed/designs  kinds"))
        for (part, label), (nbad, total, kinds) in sorted(table.items()):
            print("%-13s %-9s %3d/%-3d  %s" % (part, label, nbad, total,
                                               "; ".join("%s x%d" % kv for kv in sorted(kinds.items()))))
        print("\n%-13s %s" % ("part", "passed  with a state machine"))
        for part in opt.parts.split(","):
            print("%-13s %6d  %6d" % (part, passed[part][0], passed[part][1]))
    if opt.repro and examples:
        os.makedirs(opt.repro, exist_ok=True)
        print("\nreproducers:")
        for k, (kind, (kvl, part, text)) in enumerate(sorted(examples.items())):
            dest = os.path.join(opt.repro, "r%02d_%s" % (k, os.path.basename(kvl)))
            shutil.copy(kvl, dest)
            print("  %s: %s  (%s)" % (kind, dest, str(text)[:160]))
    print("%d designs, %d failed" % (len(jobs), bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
