#!/usr/bin/env python3
"""simsection_e2e.py: the SIMULATION section's statements on states and
vectors, judged by what the design does.

Each case writes a design whose stimulus tests states, signals and vectors
in IF, WHILE, FOR, SETF and CHECK, computes from the design itself (not
from anything brisel or dovrin wrote) which branch each condition must
take and which level each pin must then show, and runs both simulations:
`brisel -s` with dovrin (the design's own) and `floran COMPILE` (the fitted
design's, whose history becomes the JEDEC file's vectors). A case passes
when neither simulation warns, the history rows show the levels the case
computed, and the functional tester passes the JEDEC file's vectors. A
loop whose condition tests the wrong level never ends: every run here is
bounded in the size of the files it may write, so such a loop fails the
case instead of filling the disk.

usage: simsection_e2e.py --bin DIR --kit DIR --work DIR CASE
"""
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import (Env, expect, functional_test, jed_vectors, read_history, run_case_main,  # noqa: E402
                    same_rows)

# No program here writes more than this; a simulation that does has not
# ended its loop.
FILE_LIMIT = 8 << 20


def limit_files():
    resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_LIMIT, FILE_LIMIT))


def bounded(env, prog, *args, cwd=None):
    """Runs a built program with its files bounded in size; gives the status
    and the output."""
    r = subprocess.run([os.path.join(env.bin, prog), *args], cwd=cwd or env.work,
                       env=dict(os.environ, VARNEX=env.cfg), capture_output=True, text=True,
                       preexec_fn=limit_files, timeout=240)
    return r.returncode, r.stdout + r.stderr


def simulations(env, base, text, part):
    """The design through both simulations; gives the fitted design's rows
    and the JEDEC file's vectors, after checking that neither simulation
    warns and that the two agree."""
    env.write(base + ".kvl", text)
    rc, out = bounded(env, "floran", "compile", "-b", base + ".kvl")
    expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out[-2000:]))
    rows, comments = read_history(env.read(base + ".hst"))
    expect(not comments, "%s: the fitted design's simulation says\n%s" % (base, "\n".join(comments)))
    own = env.path("own")
    os.makedirs(own, exist_ok=True)
    env.write(os.path.join("own", base + ".kvl"), text)
    for prog, args in (("brisel", ["-f", "-s", base + ".kvl"]), ("dovrin", ["-f", "-L", "simprim.lib", base + ".sim"])):
        rc, out = bounded(env, prog, *args, cwd=own)
        expect(rc == 0, "%s: %s exited %d\n%s" % (base, prog, rc, out[-2000:]))
    with open(os.path.join(own, base + ".hst"), encoding="latin-1") as f:
        own_rows, own_comments = read_history(f.read())
    expect(not own_comments, "%s: the design's own simulation says\n%s" % (base, "\n".join(own_comments)))
    same_rows(own_rows, rows, base + ": the design's own and the fitted simulation")
    vec = jed_vectors(env.read(base + ".jed"))
    expect(len(vec) == len(rows), "%s: %d vectors for %d rows" % (base, len(vec), len(rows)))
    functional_test(env.kit, env.path(base + ".jed"), part)
    return rows, vec


def written_back(env, base, part):
    """ostrin's KVL text of the compiled design, compiled and simulated again;
    gives its rows."""
    rc, out = bounded(env, "ostrin", "-f", "-p", "-o", base + "_p.kvl", base + ".ddb")
    expect(rc == 0, "%s: ostrin -p exited %d\n%s" % (base, rc, out[-2000:]))
    return simulations(env, base + "_p", env.read(base + "_p.kvl"), part)[0]


def design(title, part, pins, body, simulation):
    lines = [title, "CHIP SIMSECT %s" % part] + ["PIN %s" % p for p in pins] + body
    return "\n".join(lines + ["SIMULATION"] + simulation) + "\n"


# --- states ------------------------------------------------------------------

# A three-state machine whose encoding has an active-low bit: Q1 is declared
# active low, so pin 15 is high while Q1 is 0. A high A steps S0 -> S1 -> S2
# -> S0 at each clock.
STATE_PINS = ["1 CLK", "2 A", "3 B", "14 Q0 REGISTERED", "15 /Q1 REGISTERED", "16 Y"]
STATE_BODY = ["STATE", "S0 = /Q1 * /Q0", "S1 = /Q1 * Q0", "S2 = Q1 * Q0", "S0 := A -> S1", "S1 := A -> S2",
              "S2 := A -> S0", "EQUATIONS", "Q0.CLKF = CLK", "Q1.CLKF = CLK", "Y = B"]
ENCODING = {"S0": (0, 0), "S1": (0, 1), "S2": (1, 1)}  # (Q1, Q0)
STEP = {"S0": "S1", "S1": "S2", "S2": "S0"}


def state_holds(cond, state):
    """The value of a condition on states and bits (a sum of products of
    names with an optional "/") in the machine's state, by the encoding."""
    q1, q0 = ENCODING[state]
    level = dict(Q1=q1, Q0=q0, **{s: int(s == state) for s in ENCODING})
    def literal(lit):
        lit = lit.strip()
        return 1 - level[lit[1:]] if lit.startswith("/") else level[lit]
    return any(all(literal(f) for f in term.split("*")) for term in cond.split("+"))


# Conditions tested in state S1.
STATE_CONDITIONS = ["S1", "/S1", "S2", "/S2", "S0", "/S0", "/Q1 * Q0", "Q1 * Q0", "S1 + S2", "S0 + S2",
                    "Q1 * /Q1", "/Q1 + Q1", "Q1 * Q0 * /Q1 + S1", "S1 * /S1"]

# Loops from the state the conditions leave (S1, with A high): the loop, its
# condition, and the state it must end in.
STATE_LOOPS = [("WHILE /S0", "S0"), ("FOR I := 1 TO 2", "S2"), ("WHILE S2", "S0"), ("WHILE /S2", "S2"),
               ("WHILE S2 + S1", "S0")]


def pin_levels(state):
    """Pins 14 and 15 in a state: Q0 as it is, Q1 through its active-low pin."""
    q1, q0 = ENCODING[state]
    return "HL"[1 - q0], "HL"[q1]


def case_state_conditions(env):
    """IF on states, their complements, sums of states and bits, in a state
    whose encoding holds the active-low bit at 0; then WHILE and FOR loops
    on states, which must end in the state the machine reaches. Each IF
    sets B (and so Y) to what its condition must give; the rows and the
    vectors must show it, and every CHECK must hold."""
    sim = ["SETF /CLK /A /B", "PRELOAD S1", "CHECK S1"]
    want_y = []
    for cond in STATE_CONDITIONS:
        holds = state_holds(cond, "S1")
        want_y.append("HL"[not holds])
        sim += ["IF %s THEN BEGIN SETF B END ELSE BEGIN SETF /B END" % cond, "CHECK %sY" % ("" if holds else "/")]
    sim.append("SETF A")
    state, ends = "S1", []
    for loop, final in STATE_LOOPS:
        word = loop.split()[0]
        cond = loop[len(word):].strip()
        clocks = 0
        if word == "FOR":
            clocks = 2
            state = STEP[STEP[state]]
        else:
            while state_holds(cond, state):
                state, clocks = STEP[state], clocks + 1
        expect(state == final, "the case's own model: %s ends in %s" % (loop, state))
        sim += ["%s DO BEGIN CLOCKF CLK END" % loop, "CHECK %s" % final]
        ends.append((loop, clocks, final))
    text = design("States in the conditions of the stimulus", "GAL22V10", STATE_PINS, STATE_BODY, sim)
    rows, vec = simulations(env, "states", text, "GAL22V10")
    same_rows(rows, written_back(env, "states", "GAL22V10"), "states: the design and its KVL text written back")
    got_y = [r["Y"] for r in rows[2:2 + len(STATE_CONDITIONS)]]
    expect(got_y == want_y, "Y after each IF of %s: %s, not %s" % (STATE_CONDITIONS, got_y, want_y))
    got_pin = [vec[k][15] for k in range(3, 3 + len(STATE_CONDITIONS))]
    expect(got_pin == want_y, "pin 16 in the vectors after each IF: %s, not %s" % (got_pin, want_y))
    at = 2 + len(STATE_CONDITIONS) + 1
    for loop, clocks, final in ends:
        at += 2 * clocks
        r = rows[at - 1]
        expect((r["Q0"], r["Q1"]) == pin_levels(final), "after %s: pins 14 and 15 %s" % (loop, r))
    expect(at == len(rows), "%d rows, not %d: a loop ran another count of clocks" % (len(rows), at))


# --- vectors ----------------------------------------------------------------

# Vectors over inputs, registers and outputs, some of each declared active
# low: a vector's value is the design's levels of its members (the first
# member its highest bit), as a member named alone is, whatever the pin
# shows. Q1 Q0 count up at each clock; W shows D, which each IF sets to
# what its condition must give.
VECTOR_PINS = ["1 CLK", "2 /A", "3 B", "4 /C", "5 D", "14 /Q0 REGISTERED", "15 Q1 REGISTERED", "16 /Y", "17 Z",
               "18 W"]
VECTOR_BODY = ["EQUATIONS", "Q0 := /Q0", "Q1 := Q1 :+: Q0", "Q0.CLKF = CLK", "Q1.CLKF = CLK", "Y = A * /B",
               "Z = C", "W = D"]
VECTORS = {"IN": ["A", "B", "C"], "CNT": ["Q1", "Q0"], "OUT": ["Y", "Z"]}
ACTIVE_LOW = {"A", "C", "Q0", "Y"}


class VectorModel:
    """The design's levels after each statement of the stimulus, and the
    history rows they make (pin levels: an active-low pin shows its signal
    complemented)."""

    def __init__(self):
        self.v = dict(CLK=0, A=None, B=None, C=None, D=None, Q1=None, Q0=None)
        self.rows, self.lines = [], []

    def outputs(self):
        v = dict(self.v)
        a, b, c = v["A"], v["B"], v["C"]
        v["Y"] = None if a is None or b is None else int(a and not b)
        v["Z"], v["W"] = c, v["D"]
        return v

    def value(self, vector):
        bits = [self.outputs()[m] for m in VECTORS[vector]]
        return None if None in bits else int("".join(map(str, bits)), 2)

    def spread(self, vector, value):
        members = VECTORS[vector]
        for i, m in enumerate(members):
            self.v[m] = (value >> (len(members) - 1 - i)) & 1

    def row(self, preload=False):
        pins = {}
        for name, level in self.outputs().items():
            pins[name] = None if level is None else level ^ (name in ACTIVE_LOW)
        self.rows.append((preload, pins))

    def setf(self, line, **levels):
        self.lines.append(line)
        self.v.update(levels)
        self.row()

    def setv(self, line, vector, value):
        self.lines.append(line)
        self.spread(vector, value)
        self.row()

    def check(self, text):
        self.lines.append("CHECK " + text)

    def test(self, kvl, holds):
        """An IF whose condition must come out as `holds`."""
        self.lines += ["IF %s THEN BEGIN SETF D END ELSE BEGIN SETF /D END" % kvl,
                       "CHECK %sW" % ("" if holds else "/")]
        self.v["D"] = int(holds)
        self.row()

    def clock(self):
        self.v["CLK"] = 1
        q1, q0 = self.v["Q1"], self.v["Q0"]
        self.v["Q0"], self.v["Q1"] = 1 - q0, q1 ^ q0
        self.row()
        self.v["CLK"] = 0
        self.row()


def vector_stimulus():
    """The stimulus and the model's rows."""
    m = VectorModel()
    m.lines += ["VECTOR %s := [%s]" % (n, ", ".join(ms)) for n, ms in VECTORS.items()]
    m.lines.append("TRACE_ON IN CNT OUT")
    m.setf("SETF /CLK /D", CLK=0, D=0)
    m.setv("SETF IN := 4", "IN", 4)
    m.check("Y /Z")
    for kvl, want in (("OUT = 2", True), ("IN = 4", True), ("IN = 1", False), ("OUT > 1", True),
                      ("(IN = 4) * (OUT = 2)", True)):
        m.test(kvl, want)
    m.setv("SETF IN", "IN", 7)
    m.check("/Y Z IN")
    m.test("OUT = 1", True)
    m.setv("SETF /IN", "IN", 0)
    m.check("/OUT /Y /Z")
    m.test("OUT = 0", True)
    m.test("IN <> 0", False)
    m.setv("SETF IN := 5", "IN", 5)
    m.check("OUT")
    m.lines.append("PRELOAD /Q1 /Q0")
    m.v.update(Q1=0, Q0=0)
    m.row(preload=True)
    m.check("/CNT")
    m.test("CNT = 0", True)
    m.lines.append("WHILE CNT < 3 DO BEGIN CLOCKF CLK END")
    while m.value("CNT") < 3:
        m.clock()
    m.check("CNT Q1 Q0")
    m.lines.append("FOR I := 1 TO 2 DO BEGIN CLOCKF CLK END")
    m.clock()
    m.clock()
    m.test("CNT = 1", True)
    m.check("/Q1 Q0")
    m.lines.append("WHILE CNT <> 0 DO BEGIN CLOCKF CLK END")
    while m.value("CNT") != 0:
        m.clock()
    m.check("/CNT")
    m.lines.append("TRACE_OFF")
    return m


def level_of(text):
    return {"1": 1, "H": 1, "0": 0, "L": 0}.get(text)


def case_vector_active_low(env):
    """Vectors with active-low members in SETF, CHECK, IF, WHILE and FOR:
    every history row shows the pin levels the case's model gives, the
    vectors drive and expect the pins so, and the trace file shows the
    vectors' values as the design names them."""
    m = vector_stimulus()
    text = design("Vectors with active-low members", "GAL22V10", VECTOR_PINS, VECTOR_BODY, m.lines)
    rows, vec = simulations(env, "vectors", text, "GAL22V10")
    expect(len(rows) == len(m.rows), "%d rows, not the model's %d" % (len(rows), len(m.rows)))
    for n, (row, (preload, pins)) in enumerate(zip(rows, m.rows), 1):
        got = {name: level_of(row[name]) for name in pins}
        expect(row["_preload"] == preload and got == pins, "row %d: %s, not %s" % (n, row, pins))
    # SETF IN := 4: A high, B and C low, so pin 2 (A, active low) low and pin 4
    # (C, active low) high.
    expect(vec[2][1:4] == "001", "the vector of SETF IN := 4: pins 2 to 4 %s" % vec[2][1:4])
    trace = [line.split() for line in env.read(os.path.join("own", "vectors.trf")).splitlines()[-1:]]
    want = ["%x" % m.value(n) for n in ("IN", "CNT", "OUT")]
    expect(trace and trace[0] == ["".join(want)], "the trace file's last row %s, not %s" % (trace, want))


# Vectors that would name one signal twice, and the signal error E4476
# names for each: written twice, or once alone and once as a state's bit
# (S2 = Q1 * Q0, S1 = /Q1 * Q0).
REPEATED_VECTORS = [("A, B, A", "A"), ("Q1, Q0, Q1", "Q1"), ("S2, Q0", "Q0"), ("Q0, S2", "Q0"), ("S1, S2", "Q1")]


def case_vector_repeated(env):
    """A vector whose members name a signal twice is refused with a numbered
    message that names the signal, and the flow leaves no JEDEC file: each
    member is one bit of the vector's value, so the vector would be
    narrower than written and a CHECK of it would compare another width. A
    state among other members stands for its bits, as themselves whatever
    the encoding's polarity: [S1, A] in S1 with A high is 011, 3."""
    error = "ERROR E4476"
    for n, (members, name) in enumerate(REPEATED_VECTORS):
        base = "repeated%d" % n
        sim = ["VECTOR V := [%s]" % members, "SETF /CLK /A /B", "PRELOAD S1", "CHECK V"]
        env.write(base + ".kvl", design("A repeated vector member", "GAL22V10", STATE_PINS, STATE_BODY, sim))
        rc, out = bounded(env, "floran", "compile", "-b", base + ".kvl")
        expect(rc != 0 and error in out and " %s " % name in out.split(error, 1)[1].split("\n")[0],
               "[%s]: floran %d, not %s naming %s\n%s" % (members, rc, error, name, out))
        expect(not env.exists(base + ".jed"), "[%s]: a JEDEC file was written" % members)
    sim = ["VECTOR V := [S1, A]", "SETF /CLK A /B", "PRELOAD S1", "IF V = 3 THEN BEGIN SETF B END",
           "CHECK Y", "IF V = 7 THEN BEGIN SETF /B END", "CHECK Y"]
    rows, _ = simulations(env, "state_member", design("A state in a vector", "GAL22V10", STATE_PINS, STATE_BODY,
                                                      sim), "GAL22V10")
    expect([r["Y"] for r in rows[2:]] == ["H"], "Y after the IFs: %s" % rows[2:])


# --- loops ------------------------------------------------------------------

# A three-bit counter that counts up at each clock.
LOOP_PINS = ["1 CLK", "14 Q0 REGISTERED", "15 Q1 REGISTERED", "16 Q2 REGISTERED"]
LOOP_BODY = ["EQUATIONS", "Q0 := /Q0", "Q1 := Q1 :+: Q0", "Q2 := Q2 :+: Q1 * Q0", "Q0.CLKF = CLK", "Q1.CLKF = CLK",
             "Q2.CLKF = CLK"]

# FOR loops on one variable, each (variable, start, end, inner loops); a loop
# without inner loops clocks once a turn. Each must run from its own start:
# the third starts below the first one's start, the last starts where the
# first did, and an inner loop has a start of its own.
LOOPS = [("I", 1, 2, []), ("I", 3, 3, []), ("I", 0, 0, []), ("J", 2, 3, [("I", 2, 2, [])]), ("I", 1, 1, [])]

# The loops of the design in the DDB file testdata/loops_earlier.ddb, which
# the build before loops kept a start each compiled (with LOOP_PINS and
# LOOP_BODY); its variable holds the starts of all three loops on I.
EARLIER_LOOPS = [LOOPS[0], LOOPS[1], LOOPS[3]]


def loop_clocks(loop):
    _, start, end, inner = loop
    return (end - start + 1) * (sum(loop_clocks(i) for i in inner) if inner else 1)


def loop_text(loop):
    var, start, end, inner = loop
    body = " ".join(loop_text(i) for i in inner) if inner else "CLOCKF CLK"
    return "FOR %s := %d TO %d DO BEGIN %s END" % (var, start, end, body)


def count_check(count):
    """A CHECK of the counter's bits at `count`."""
    return "CHECK " + " ".join(("" if count >> b & 1 else "/") + "Q%d" % b for b in (2, 1, 0))


def loop_stimulus(loops):
    """The stimulus of `loops` from a preloaded 0, a CHECK of the count the
    case's model gives after each, and the count after each loop."""
    sim, counts, count = ["SETF /CLK", "PRELOAD /Q2 /Q1 /Q0"], [], 0
    for loop in loops:
        count += loop_clocks(loop)
        sim += [loop_text(loop), count_check(count % 8)]
        counts.append(count)
    return sim, counts


def check_loop_rows(rows, counts, what):
    """Two rows for the SETF and the PRELOAD, two for each clock; the counter's
    pins at the end of each loop."""
    expect(len(rows) == 2 + 2 * counts[-1], "%s: %d rows, not %d: a loop ran another count of clocks" %
           (what, len(rows), 2 + 2 * counts[-1]))
    for count in counts:
        r = rows[1 + 2 * count]
        got = "".join(r["Q%d" % b] for b in (2, 1, 0))
        want = "".join("LH"[count % 8 >> b & 1] for b in (2, 1, 0))
        expect(got == want, "%s: Q2 Q1 Q0 %s after %d clocks, not %s" % (what, got, count, want))


def case_loop_reuse(env):
    """FOR loops on one variable, side by side and nested: each runs from its
    own start to its own end, in both simulations and the JEDEC vectors, the
    design's checks accept a loop that starts below an earlier one's start,
    and the KVL text ostrin writes back runs each loop so again."""
    sim, counts = loop_stimulus(LOOPS)
    text = design("Loops on one variable", "GAL22V10", LOOP_PINS, LOOP_BODY, sim)
    rows, _ = simulations(env, "loops", text, "GAL22V10")
    check_loop_rows(rows, counts, "loops")
    back = written_back(env, "loops", "GAL22V10")
    same_rows(rows, back, "loops: the design and its KVL text written back")
    fors = [line.strip() for line in env.read("loops_p.kvl").splitlines() if line.strip().startswith("FOR ")]
    want = []
    def walk(loops):
        for var, start, end, inner in loops:
            want.append("FOR %s := %d TO %d DO" % (var, start, end))
            walk(inner)
    walk(LOOPS)
    expect(fors == want, "the loops written back: %s, not %s" % (fors, want))


def case_loop_earlier_file(env):
    """A design database that the build before wrote, whose loop variable
    holds the starts of all its loops, still means what its source said:
    ostrin's simulation program runs each loop from its own start, and its
    KVL text writes each so."""
    env.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "testdata", "loops_earlier.ddb"))
    for args in (["-f", "-s", "loops_earlier.ddb"], ["-f", "-p", "-o", "earlier_p.kvl", "loops_earlier.ddb"]):
        rc, out = bounded(env, "ostrin", *args)
        expect(rc == 0, "ostrin %s exited %d\n%s" % (" ".join(args), rc, out[-2000:]))
    rc, out = bounded(env, "dovrin", "-f", "-L", "simprim.lib", "loops_earlier.sim")
    expect(rc == 0, "dovrin exited %d\n%s" % (rc, out[-2000:]))
    rows, comments = read_history(env.read("loops_earlier.hst"))
    expect(not comments, "the earlier file's simulation says\n%s" % "\n".join(comments))
    _, counts = loop_stimulus(EARLIER_LOOPS)
    check_loop_rows(rows, counts, "the earlier file")
    text = env.read("earlier_p.kvl")
    for loop in EARLIER_LOOPS:
        expect(loop_text(loop).split(" BEGIN")[0] in " ".join(text.split()), "earlier_p.kvl lacks %s:\n%s" %
               (loop_text(loop), text))


# --- a signal and its complement ---------------------------------------------

# Y is A on an active-low pin; W shows D, which each IF sets to what its
# condition must give. The conditions name Y and its complement under one
# operator, each with its value at Y's level y.
PAIR_PINS = ["2 A", "3 D", "23 /Y COMBINATORIAL", "18 W COMBINATORIAL"]
PAIR_BODY = ["EQUATIONS", "Y = A", "W = D"]
PAIR_CONDITIONS = [
    ("Y * /Y", lambda y: False), ("Y + /Y", lambda y: True), ("/Y * Y * A", lambda y: False),
    ("Y :+: /Y", lambda y: True), ("/Y :+: Y", lambda y: True), ("Y = /Y", lambda y: False),
    ("Y <> /Y", lambda y: True), ("Y > /Y", lambda y: y == 1), ("/Y > Y", lambda y: y == 0),
    ("/Y < Y", lambda y: y == 1), ("Y >= /Y", lambda y: y == 1), ("/Y <= Y", lambda y: y == 1),
    ("(Y * /Y) + Y", lambda y: y == 1),
]

# Loops on such conditions: the level of A before, the loop, the level of A
# its body sets, and how often the body runs.
PAIR_LOOPS = [(0, "WHILE Y * /Y", 1, 0), (1, "WHILE (Y + /Y) * Y", 0, 1), (0, "WHILE /Y * (Y + /Y)", 1, 1)]


def case_complement_pairs(env):
    """IF and WHILE conditions that name an active-low signal and its
    complement under one operator, and a trace of both: each reference keeps
    its own level, so Y * /Y is false and Y + /Y true whatever Y is, the
    order of a comparison stands, a loop runs as often as its condition
    says, and the trace file shows Y and /Y at their levels."""
    sim, rows = ["TRACE_ON A Y /Y W", "SETF /A /D"], [(0, 0)]
    for a in (0, 1):
        sim.append("SETF %sA" % ("" if a else "/"))
        rows.append((a, rows[-1][1]))
        for cond, holds in PAIR_CONDITIONS:
            w = int(holds(a))
            sim += ["IF %s THEN BEGIN SETF D END ELSE BEGIN SETF /D END" % cond, "CHECK %sW" % ("" if w else "/")]
            rows.append((a, w))
    for before, loop, body, runs in PAIR_LOOPS:
        sim.append("SETF %sA" % ("" if before else "/"))
        rows.append((before, rows[-1][1]))
        after = body if runs else before
        sim += ["%s DO BEGIN SETF %sA END" % (loop, "" if body else "/"), "CHECK %sY" % ("" if after else "/")]
        rows += [(body, rows[-1][1])] * runs
    sim.append("TRACE_OFF")
    text = design("An active-low signal and its complement", "GAL22V10", PAIR_PINS, PAIR_BODY, sim)
    got, _ = simulations(env, "pairs", text, "GAL22V10")
    same_rows(got, written_back(env, "pairs", "GAL22V10"), "pairs: the design and its KVL text written back")
    want = [("01"[a], "HL"[a], "LH"[w]) for a, w in rows]
    expect([(r["A"], r["Y"], r["W"]) for r in got] == want,
           "pins A, Y and W: %s, not %s" % ([(r["A"], r["Y"], r["W"]) for r in got], want))
    trace = [line.strip() for line in env.read(os.path.join("own", "pairs.trf")).splitlines()]
    body = trace[trace.index("----") + 1:]
    want = ["%d%d%d%d" % (a, a, 1 - a, w) for a, w in rows]
    expect(body == want, "the trace of A Y /Y W: %s, not %s" % (body, want))


CASES = {
    "state_conditions": case_state_conditions,
    "vector_active_low": case_vector_active_low,
    "vector_repeated": case_vector_repeated,
    "loop_reuse": case_loop_reuse,
    "loop_earlier_file": case_loop_earlier_file,
    "complement_pairs": case_complement_pairs,
}

if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ["bin", "kit", "work"], Env))
