#!/usr/bin/env python3
"""report_e2e.py: the fit report and the pin list that ferrod leaves.

Designs compiled by brisel are fitted by ferrod; the reports written with
-z211 (no tag line) are compared with golden texts (a PAL16L8 that fits, a
PAL16R8 that does not with its explanation, the 22V10 in its four-sided
package, a pin-grid device that has no row I, the quadrants of REF68 and
the steered product terms of REF28); the interconnect map is checked
against the fan-in of the fitted design's equations, read from the design
database by a reader of this test; every example's pin list is read back
and each signal's line must be the position of its pin in the fitted
design database; the options -r, -c and -z212; a disk that fills while the
report or the pin list is written.

usage: report_e2e.py --bin DIR --examples DIR --testdata DIR --golden DIR --work DIR CASE
Set VARNEX_UPDATE_GOLDEN=1 to write the golden texts anew.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kit"))
from e2ekit import Env, expect, read_history, run_case_main  # noqa: E402
from jedview import parse_view  # noqa: E402


def fit(env, base, *opts):
    return env.run("ferrod", "-f", *opts, base)


# ---------------------------------------------------------------- the design database

def sexpr(text):
    """The DDB text as nested lists of atoms and strings."""
    stack, cur, i = [], [], 0
    while i < len(text):
        ch = text[i]
        if ch == "(":
            stack.append(cur)
            cur = []
            i += 1
        elif ch == ")":
            done, cur = cur, stack.pop()
            cur.append(done)
            i += 1
        elif ch == '"':
            j, out = i + 1, []
            while text[j] != '"':
                if text[j] == "\\":
                    j += 1
                out.append(text[j])
                j += 1
            cur.append(("str", "".join(out)))
            i = j + 1
        elif ch.isspace():
            i += 1
        else:
            j = i
            while j < len(text) and not text[j].isspace() and text[j] not in '()"':
                j += 1
            cur.append(text[i:j])
            i = j
    return cur[0]


class Ddb:
    """Objects by name: kind, specs and attributes; children in order."""

    def __init__(self, path):
        tree = sexpr(open(path, encoding="latin-1").read())
        self.kind, self.spec, self.children, self.parents = {}, {}, {}, {}
        for part in tree:
            if isinstance(part, list) and part and part[0] == "nodes":
                for cell in part[1:]:
                    name = cell[1][1][1]
                    self.kind[name] = int(cell[2][1])
                    self.spec[name] = {s[1]: s[2][1][1] for s in cell[3:] if s[0] in ("spec", "attr")}
            if isinstance(part, list) and part and part[0] == "nets":
                for rel in part[1:]:
                    name = rel[1][1][1]
                    kids = [c[1][1] for c in rel[2:] if c[0] == "chd"]
                    self.children[name] = kids
                    for k in kids:
                        self.parents.setdefault(k, []).append(name)

    def kids(self, name, kind=None):
        return [c for c in self.children.get(name, []) if kind is None or self.kind.get(c) == kind]

    def netlists(self):
        """(primitive, LHS signal names, RHS signal names) of every netlist."""
        out = []
        for n in self.kids("@NNET", 10):
            prim = [self.spec[c].get("prim") for c in self.kids(n, 12)][0]
            lhs = [self.kids(a)[-1] for lst in self.kids(n, 11) for a in self.kids(lst, 16)]
            rhs = [self.kids(a)[-1] for lst in self.kids(n, 15) for a in self.kids(lst, 16)]
            out.append((prim, lhs, rhs))
        return out

    def pins(self):
        """Signal -> (pin text, pin number) of every pin declaration."""
        out = {}
        for name, kind in self.kind.items():
            if kind == 6 and self.kids(name):
                out[self.kids(name)[-1]] = (self.spec[name].get("pin", ""), int(self.spec[name].get("vpin", "0")))
        return out

    def leaves(self, name, seen=None):
        """The signals an expression object reads."""
        if self.kind.get(name) == 7:
            return {name}
        out = set()
        for c in self.kids(name):
            out |= self.leaves(c)
        return out

    def equation(self, signal):
        """The leaves of the equation that drives `signal` (or its
        complement), or None when none does."""
        for n in (signal, "@!" + signal if not signal.startswith("@!") else signal[2:]):
            if "@NEQU" in self.parents.get(n, []) and self.kids(n):
                return self.leaves(self.kids(n)[-1])
        return None


def plain(name):
    return name[2:] if name.startswith("@!") else name


def fan_in(ddb):
    """Net name -> the nets that its equations (sum and controls) read. A
    net is named by its pin signal for an input buffer, else by its output."""
    nets = ddb.netlists()
    owner = {}
    # A clock or latch-enable buffer is no net of its own: its macrocell
    # reads the buffer's input equation.
    buffers = {lhs[0]: rhs[0] for prim, lhs, rhs in nets if prim in ("CLKB", "LINB")}
    for prim, lhs, rhs in nets:
        net = rhs[0] if prim in ("INP", "LINP", "RINP") else lhs[0]
        for s in lhs[:2]:
            owner[plain(s)] = net
    feeds = {}
    for prim, lhs, rhs in nets:
        if prim in ("INP", "LINP", "RINP", "CLKB", "LINB"):
            continue
        net = lhs[0]
        got = set()
        for arg in rhs:
            leaves = ddb.equation(buffers.get(arg, arg))
            for leaf in leaves if leaves is not None else {arg}:
                if plain(leaf) in owner:
                    got.add(owner[plain(leaf)])
        feeds[net] = got
    return feeds


# ---------------------------------------------------------------- the report's map

def parse_map(report):
    """The interconnect map: column net names, and per row net its marks by
    column."""
    lines = report.split("\n")
    start = max(i for i, line in enumerate(lines) if line.startswith("FEEDBACKS:"))
    rows, footer_at = {}, None
    for i in range(start + 3, len(lines)):
        line = lines[i]
        if "->" in line and "@" in line[:17]:
            name = line[:10].rstrip(".").rstrip()
            rows[name] = line.split("->", 1)[1].split()
        elif rows and line.startswith(" " * 23) and line.strip() and "->" not in line:
            footer_at = i
            break
    expect(footer_at is not None, "no footer under the map")
    footer = lines[footer_at:footer_at + 10]
    width = max(len(f) for f in footer)
    columns = []
    for col in range(23, width, 2):
        name = "".join(f[col] if col < len(f) else " " for f in footer).rstrip()
        # Two blanks stand between the columns of two quadrants.
        if name:
            columns.append(name)
    return columns, {n: marks[:len(columns)] for n, marks in rows.items()}


# ---------------------------------------------------------------- the pin list

def read_pin_list(path):
    """The pin list by its layout: three counts, then one line a position."""
    lines = open(path).read().split("\n")
    width, pins, preloads = (int(lines[k].strip()) for k in range(3))
    body = lines[3:3 + pins]
    expect(len(body) == pins and lines[3 + pins:] in ([], [""]), "%s: %d position lines" % (path, len(body)))
    return width, pins, preloads, body


# ---------------------------------------------------------------- running


def example(env, name):
    return os.path.join(env.examples, name + ".kvl")


def testdata(env, name):
    return os.path.join(env.testdata, name + ".kvl")


def device_of(path):
    return re.search(r"^CHIP\s+\S+\s+(\S+)", open(path).read(), re.M | re.I).group(1).upper()


# Devices without JEDEC defaults are fitted without the assembler.
NO_ASSEMBLY = {"FG34"}


def fit_options(source):
    return ["-z215"] if device_of(source) in NO_ASSEMBLY else []


# ---------------------------------------------------------------- cases

def case_golden(env):
    """Reports with -z211 against golden texts: a PAL16L8 that fits, a
    PAL16R8 that does not fit with the checker's explanation, the 22V10 in
    its four-sided package, the pin grid without a row I, the quadrants of
    REF68 and the steered product terms of REF28."""
    cases = [(example(env, "pal16l8_mux"), 0), (testdata(env, "r8fail"), 1), (testdata(env, "traffic_plcc"), 0),
             (testdata(env, "parity_grid"), 0), (example(env, "ref68_quads"), 0), (example(env, "ref28_parity"), 0)]
    for source, status in cases:
        base = env.compile(source)
        rc, out = fit(env, base, "-z211", *fit_options(source))
        expect(rc == status, "%s: ferrod %d\n%s" % (base, rc, out))
        got = env.read(base + ".rpt")
        golden = os.path.join(env.golden, base + ".rpt")
        if os.environ.get("VARNEX_UPDATE_GOLDEN"):
            with open(golden, "w", encoding="latin-1") as f:
                f.write(got)
        want = open(golden, encoding="latin-1").read()
        expect(got == want, "%s: the report differs from %s\n%s" % (base, golden, got))
    # The pin list of the fit that failed, from the cells as the last pass
    # left them: the design's own pins.
    _, _, _, body = read_pin_list(env.path("r8fail.ddp"))
    for pin, name in re.findall(r"^PIN\s+(\d+)\s+/?(\w+)", open(testdata(env, "r8fail")).read(), re.M):
        expect(body[int(pin) - 1] in (name, "@C " + name), "r8fail: pin %s is %r" % (pin, body[int(pin) - 1]))
    # What the goldens show, said once more in words.
    fail = env.read("r8fail.rpt")
    expect("The design does not fit." in fail and "needs 9 product terms; 8 are available" in fail,
           "the PAL16R8 report does not explain the failure")
    grid = env.read("parity_grid.rpt")
    expect(re.search(r"^ .*\| J ", grid, re.M) and not re.search(r"\| I ", grid), "the grid's rows")
    expect("Product terms of the used cells: 51%" in grid, "384 of 750 terms in 32 bits")
    # Architecture 2: each cell's quadrant in the group column ("G" where
    # the quadrant's feedback reaches the others), the map's columns and
    # feedback rows in blocks by quadrant.
    quads = env.read("ref68_quads.rpt")
    expect(re.search(r"^        R1   24      RORF     14    2/ 6 \|   2   \| CLK2 ", quads, re.M)
           and re.search(r"^         -   57     MCELL     37    6    \|   4G $", quads, re.M), "the REF68 groups")
    expect(re.search(r"^FEEDBACKS: +M M M   M M   M $", quads, re.M)
           and "\n\nR0 ....... RORF @M13-> x x x   * *   x @23\n" in quads, "the REF68 map by quadrants")
    # Architecture 3: the terms a cell takes from its neighbours.
    steer = env.read("ref28_parity.rpt")
    expect("   16/16 |" in steer and " 4 terms from prev macrocell 16\n 4 terms from next macrocell 10\n" in steer,
           "the REF28 steering")


def case_map(env):
    """The interconnect map's used connections ("*" or "?") are exactly the
    fan-in of the equations in the fitted design database."""
    for name in ("gal22v10_traffic", "pal16r8_counter", "pal16l8_mux", "ref68_quads", "ref28_parity"):
        base = env.compile(example(env, name))
        rc, out = fit(env, base, "-z215")
        expect(rc == 0, "%s: ferrod %d\n%s" % (base, rc, out))
        columns, rows = parse_map(env.read(base + ".rpt"))
        feeds = fan_in(Ddb(env.path(base + ".ddb")))
        macrocells = set(feeds)
        expect(set(columns) == macrocells, "%s: columns %s, macrocells %s" % (base, columns, sorted(macrocells)))
        sources = {n for got in feeds.values() for n in got}
        expect(sources <= set(rows), "%s: rows %s lack %s" % (base, sorted(rows), sorted(sources - set(rows))))
        for row, marks in rows.items():
            expect(len(marks) == len(columns), "%s: row %s has %d marks" % (base, row, len(marks)))
            for col, mark in zip(columns, marks):
                used = row in feeds[col]
                expect((mark in "*?") == used, "%s: %s -> %s is %r, the equations say %s" % (base, row, col, mark, used))


def case_pinlist(env):
    """Every example's pin list (and the four-sided and pin-grid designs')
    read back: each signal stands on the line of its pin's position in the
    fitted design database, the counts are the package's pins and the
    preloads the device accepted."""
    sources = [os.path.join(env.examples, n) for n in sorted(os.listdir(env.examples)) if n.endswith(".kvl")]
    sources += [testdata(env, "traffic_plcc"), testdata(env, "parity_grid")]
    package = {"REF16": 20, "PAL16L8": 20, "PAL16R4": 20, "PAL16R8": 20, "PAL20L8": 24, "PAL22V10": 24,
               "GAL22V10": 24, "GAL22V10-PLCC": 28, "FG34": 34, "REF28": 28, "REF68": 68, "GAL16V8": 20,
               "GAL16V8-C": 20, "GAL16V8-S": 20, "GAL16V8-R": 20}
    # The line width the JEDEC file is written back with: the defaults
    # file's line; the pin-grid test device has none.
    widths = {"REF16": 36, "PAL16L8": 32, "PAL16R4": 32, "PAL16R8": 32, "PAL20L8": 40, "PAL22V10": 44,
              "GAL22V10": 44, "GAL22V10-PLCC": 44, "FG34": 0, "REF28": 84, "REF68": 152, "GAL16V8": 32,
              "GAL16V8-C": 32, "GAL16V8-S": 32, "GAL16V8-R": 32}
    for source in sources:
        base = env.compile(source)
        rc, out = fit(env, base, *fit_options(source))
        expect(rc == 0, "%s: ferrod %d\n%s" % (base, rc, out))
        width, pins, preloads, body = read_pin_list(env.path(base + ".ddp"))
        text = open(source).read()
        device = device_of(source)
        expect(width == widths[device] and pins == package[device], "%s: counts %d %d" % (base, width, pins))
        sim = "SIMULATION" in text.upper()
        expect(preloads == (len(re.findall(r"^\s*(PRELOAD|PRLDF)\b", text, re.M)) if sim else 1),
               "%s: %d preloads" % (base, preloads))
        ddb = Ddb(env.path(base + ".ddb"))
        placed = {}
        for signal, (text_pin, number) in ddb.pins().items():
            position = int(text_pin) if text_pin.isdigit() else number
            if 1 <= position <= pins and not signal.startswith("@"):
                placed[signal] = position
        expect(placed, "%s: no pins in the design database" % base)
        # A buried cell is annotated with the pin of its macrocell; the pin
        # list marks that pin "@NCO".
        buried = {lhs[0] for prim, lhs, _ in ddb.netlists() if prim and prim.startswith("NO") and lhs}
        for signal, position in placed.items():
            line = body[position - 1]
            want = ("@NCO",) if signal in buried else (signal, "@C " + signal)
            expect(line in want, "%s: %s on %d, the pin list has %r" % (base, signal, position, line))
        placed = {s: p for s, p in placed.items() if s not in buried}
        for k, line in enumerate(body, 1):
            name = line[3:] if line.startswith("@C ") else line
            if name not in ("@NCI", "@NCO", "GND", "VCC"):
                expect(placed.get(name) == k, "%s: position %d holds %s, placed on %s" % (base, k, name, placed.get(name)))


def case_options(env):
    """-r writes no report and changes nothing else; -c copies the report to
    the console; -z212 leaves the design's equations out of it."""
    src = example(env, "shifter")
    outputs = {}
    for opts in (["-z215"], ["-z215", "-r"]):
        base = env.compile(src)
        rc, out = fit(env, base, *opts)
        expect(rc == 0, "ferrod %s: %d\n%s" % (opts, rc, out))
        outputs[tuple(opts)] = {ext: env.read(base + "." + ext) for ext in ("ddp", "sim", "ddb")}
        expect(os.path.exists(env.path(base + ".rpt")) == ("-r" not in opts), "%s: the report" % opts)
        if "-r" not in opts:
            report = env.read(base + ".rpt")
            os.remove(env.path(base + ".rpt"))
    expect(outputs[("-z215",)] == outputs[("-z215", "-r")], "-r changed the pin list, the program or the database")
    ddp = outputs[("-z215",)]["ddp"].split("\n")
    expect(ddp[2] == "1 ", "the shifter's accepted preload: %r" % ddp[2])
    expect("CHIP  SHIFTER GAL22V10" in report and "EQUATIONS" in report and "Q1.D := Q0" in report,
           "the report lacks the design as KVL text")
    base = env.compile(src)
    rc, out = fit(env, base, "-z215", "-c")
    expect(rc == 0 and "Output cells" in out and "FEEDBACKS:" in out and "Q1.D := Q0" in out,
           "-c: the report is not on the console\n" + out)
    expect(env.read(base + ".rpt") in out, "-c: the console lacks part of the report\n" + out)
    rc, out = fit(env, base, "-z215", "-z212")
    report = env.read(base + ".rpt")
    expect(rc == 0 and "CHIP  SHIFTER" not in report and "Q1.D" not in report, "-z212: the equations are there")
    expect("4-BIT SERIAL-IN SHIFT REGISTER" in report and "Output cells" in report, "-z212: the design section")


def case_full_disk(env):
    """A disk that fills while the report or the pin list is written: the run
    fails with message 4507 naming the file, the file a run before left is
    kept as it was, no temporary is left behind, and neither the JEDEC file
    nor the simulation program follows."""
    base = env.compile(example(env, "pal16r8_counter"))
    kept = env.read(base + ".ddb")
    rc, out = fit(env, base)
    expect(rc == 0, "ferrod: %d\n%s" % (rc, out))
    size = {ext: os.path.getsize(env.path(base + "." + ext)) for ext in ("rpt", "ddp")}
    # The room each case leaves: none; all but one byte of the report; the
    # report and all but one byte of the pin list.
    cases = [(0, ("rpt", "ddp")), (size["rpt"] - 1, ("rpt", "ddp")), (size["rpt"] + size["ddp"] - 1, ("ddp",))]
    for room, failed in cases:
        for ext in ("jed", "sim"):
            if os.path.exists(env.path(base + "." + ext)):
                os.remove(env.path(base + "." + ext))
        with open(env.path(base + ".ddb"), "w", encoding="latin-1") as f:
            f.write(kept)
        earlier = {ext: "from an earlier run: %s\n" % ext for ext in ("rpt", "ddp")}
        for ext, text in earlier.items():
            with open(env.path(base + "." + ext), "w") as f:
                f.write(text)
        r = subprocess.run([os.path.join(env.bin, "ferrod"), "-f", base], cwd=env.work, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=60, env=dict(os.environ, VARNEX_TEST_DISK_BYTES=str(room)))
        out = r.stdout + r.stderr
        expect(r.returncode == 1, "room %d: ferrod %d\n%s" % (room, r.returncode, out))
        for ext in ("rpt", "ddp"):
            message = "ERROR E4507-FERROD:  Cannot write %s.%s whole (No space left on device)" % (base, ext)
            got = env.read(base + "." + ext)
            if ext in failed:
                expect(message in out, "room %d: no message for the %s\n%s" % (room, ext, out))
                expect(got == earlier[ext], "room %d: the %s is not the earlier one: %r" % (room, ext, got[:200]))
            else:
                expect(message not in out and len(got) == size[ext], "room %d: the %s is not whole" % (room, ext))
        expect("Design fits" not in out, "room %d: the run says the design fits\n%s" % (room, out))
        for ext in ("jed", "sim"):
            expect(not os.path.exists(env.path(base + "." + ext)), "room %d: a %s was written" % (room, ext))
        left = [n for n in os.listdir(env.work) if n.startswith(".")]
        expect(not left, "room %d: temporaries left: %s" % (room, left))


def jed_lines(jed):
    """The fuse lines of a JEDEC file's first L field."""
    body = jed[re.search(r"^L0\b", jed, re.M).start():]
    return [line.rstrip("\r") for line in body[:body.index("*")].split("\n")[1:] if line.rstrip("\r")]


def case_vectors(env):
    """The pin list as the test-vector tool reads it: line 1 the fuse-list
    line width it writes the JEDEC file back with (the device's pin-list
    word; 0 keeps its own 64), line 3 the number of preload rows of the
    history that become vectors (the preloads the device accepted). A
    PAL16R8 counter preloaded twice: the part takes every preload, so the
    pin list counts two and tesmid writes every row, each preload row with
    "P" on the clock pin; with the count set to one by hand, tesmid stops
    before the second preload row."""
    text = open(example(env, "pal16r8_counter")).read()
    text = text.replace("SETF /CLK OE RST /EN\nCLOCKF CLK\n", "SETF /CLK OE RST /EN\nPRELOAD Q0 Q1 Q2 Q3\nCLOCKF CLK\n", 1)
    text = text.replace("SETF /EN\nCLOCKF CLK\n", "SETF /EN\nPRELOAD Q0 Q1 Q2 Q3\nCLOCKF CLK\n", 1)
    expect(text.count("PRELOAD") == 2, "the example changed")
    with open(env.path("pre.kvl"), "w") as f:
        f.write(text)
    # The history of the design as written, preload rows and all.
    for prog, args in (("brisel", ["-f", "-s", "pre.kvl"]), ("dovrin", ["-f", "-L", "simprim.lib", "pre.sim"])):
        rc, out = env.run(prog, *args)
        expect(rc == 0, "%s: %d\n%s" % (prog, rc, out))
    shutil.copy(env.path("pre.hst"), env.path("kept.hst"))
    rows, _ = read_history(env.read("pre.hst"))
    preloads = [i for i, r in enumerate(rows) if r["_preload"]]
    expect(len(preloads) == 2, "%d preload rows" % len(preloads))
    rc, out = fit(env, "pre")
    expect(rc == 0 and not re.search(r"420[0-3]-FERROD", out), "ferrod: %d\n%s" % (rc, out))
    width, pins, limit, body = read_pin_list(env.path("pre.ddp"))
    expect((width, pins, limit) == (32, 20, 2), "pin list counts %s" % ((width, pins, limit),))
    clock = body.index("@C CLK")
    shutil.copy(env.path("pre.jed"), env.path("fitted.jed"))
    rc, out = env.run("tesmid", "-f", "pre.hst")
    expect(rc == 0, "tesmid: %d\n%s" % (rc, out))
    jed = env.read("pre.jed")
    vectors = re.findall(r"^V(\d{4}) (\S+)\*", jed, re.M)
    expect(len(vectors) == len(rows), "%d vectors for %d rows" % (len(vectors), len(rows)))
    expect(all(len(v) == pins for _, v in vectors), "vector width")
    expect([i for i, (_, v) in enumerate(vectors) if v[clock] == "P"] == preloads,
           "the preload rows' clocks: %s" % [v for _, v in vectors])
    expect({len(line) for line in jed_lines(jed)[:-1]} == {32}, "the rewritten fuse lines are not 32 wide")
    # A count of one: the rows up to the second preload row.
    ddp = env.read("pre.ddp").split("\n")
    with open(env.path("pre.ddp"), "w") as f:
        f.write("\n".join(ddp[:2] + ["1 "] + ddp[3:]))
    shutil.copy(env.path("fitted.jed"), env.path("pre.jed"))
    shutil.copy(env.path("kept.hst"), env.path("pre.hst"))
    rc, out = env.run("tesmid", "-f", "pre.hst")
    expect(rc == 0, "tesmid: %d\n%s" % (rc, out))
    vectors = re.findall(r"^V(\d{4}) (\S+)\*", env.read("pre.jed"), re.M)
    expect(len(vectors) == preloads[1], "%d vectors, the second preload row is row %d" % (len(vectors), preloads[1] + 1))
    expect(vectors[preloads[0]][1][clock] == "P", "the preload row's clock: %s" % vectors[preloads[0]][1])
    # A pin-list word of 0 leaves tesmid its own width.
    with open(env.path("pre.ddp"), "w") as f:
        f.write("0 \n" + "".join(line + "\n" for line in env.read("pre.ddp").split("\n")[1:] if line != ""))
    shutil.copy(env.path("fitted.jed"), env.path("pre.jed"))
    shutil.copy(env.path("kept.hst"), env.path("pre.hst"))
    rc, out = env.run("tesmid", "-f", "pre.hst")
    expect(rc == 0, "tesmid: %d\n%s" % (rc, out))
    expect({len(line) for line in jed_lines(env.read("pre.jed"))[:-1]} == {64}, "the default width is not 64")


def case_inverted_terms(env):
    """The PTerms column after the final polarity inversion: on the
    active-low outputs of a PAL16L8, X = A * B becomes two products and
    Y = A + B one; the report shows the counts of the fuse map as Debian's
    jedutil reads it."""
    with open(env.path("pol.kvl"), "w") as f:
        f.write("Polarity.\nCHIP POL PAL16L8\nPIN 2 A\nPIN 3 B\nPIN 19 X COMB\nPIN 18 Y COMB\n"
                "EQUATIONS\nX = A * B\nY = A + B\n")
    rc, out = env.run("brisel", "-f", "-d", "pol.kvl")
    expect(rc == 0, "brisel: %d\n%s" % (rc, out))
    rc, out = fit(env, "pol")
    expect(rc == 0, "ferrod: %d\n%s" % (rc, out))
    view = subprocess.run(["jedutil", "-view", env.path("pol.jed"), "PAL16L8"], capture_output=True,
                          text=True, timeout=60).stdout
    products = {pin: len(sum_) for pin, (_, _, sum_) in parse_view(view)[1].items()}
    shown = {m.group(1): (int(m.group(2)), int(m.group(3)))
             for m in re.finditer(r"^ +(\w+) +(\d+) +CONF +\d+ +(\d+)/", env.read("pol.rpt"), re.M)}
    expect(set(shown) == {"X", "Y"}, "cell rows %s\n%s" % (shown, env.read("pol.rpt")))
    for name, (pin, terms) in shown.items():
        expect(products.get(pin) == terms, "%s on pin %d: %d terms in the report, %s in the fuse map\n%s"
               % (name, pin, terms, products.get(pin), view))
    expect(shown == {"X": (19, 2), "Y": (18, 1)}, "report rows %s" % shown)


CASES = {"golden": case_golden, "map": case_map, "pinlist": case_pinlist, "options": case_options,
         "vectors": case_vectors, "full_disk": case_full_disk, "inverted_terms": case_inverted_terms}

if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ["bin", "examples", "testdata", "golden", "work"], Env))
