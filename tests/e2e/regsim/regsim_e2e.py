#!/usr/bin/env python3
"""regsim_e2e.py: reset, preset and preload in the simulation as the part
does them, and how they reach the JEDEC file's test vectors.

A reset sets the signal a design names to 0 and a preset sets it to 1; the
pin shows the signal through its declared polarity, so a pin declared
active low reads high after the reset. The 22V10 takes its reset at once
and its preset at the clock edge. A PRELOAD of the simulation section is a
preload row of the history and a preload vector of the JEDEC file (the
clock pin "P", the register pins at the levels to load, as the pins then
read). Each case runs `floran COMPILE` (the fitted design's simulation,
whose history tesmid turns into vectors) and `brisel -s` with dovrin (the
design's own simulation), and reads the two histories and the vectors.

usage: regsim_e2e.py --bin DIR --kit DIR --work DIR CASE
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import (Env, expect, functional_test, jed_vectors, read_history, run_case_main,  # noqa: E402
                    same_rows, source_history)


def device_flow(env, base, text):
    """The design through the device flow: the fitted design's history,
    the vectors of its JEDEC file (by number) and the flow's output."""
    env.write(base + ".kvl", text)
    rc, out = env.floran(base + ".kvl")
    expect(rc == 0, "%s: floran exited %d\n%s" % (base, rc, out))
    rows, comments = read_history(env.read(base + ".hst"))
    expect(not comments, "%s: the fitted design's simulation says\n%s" % (base, "\n".join(comments)))
    return rows, jed_vectors(env.read(base + ".jed")), out


def own_history(env, base):
    """The design's own simulation, in a folder of its own so that it
    leaves the flow's files alone."""
    rows, comments = source_history(env.bin, env.path(base + ".kvl"), env.path("source"))
    expect(not comments, "%s: the design's own simulation says\n%s" % (base, "\n".join(comments)))
    return rows


def tester(env, base, part):
    functional_test(env.kit, env.path(base + ".jed"), part)


def design(part, pins, equations, simulation):
    lines = ["A reproducer of the register simulation.", "CHIP REGSIM %s" % part, ""]
    lines += ["PIN %s" % p for p in pins] + ["", "EQUATIONS"] + equations
    return "\n".join(lines + ["", "SIMULATION"] + simulation) + "\n"


# --- reset and preset ---------------------------------------------------

TWO_REGISTERS = ["1 CLK", "2 A", "3 B", "4 R", "22 /QA REGISTERED", "23 /QB REGISTERED"]


def case_reset(env):
    """Both registers declared active low and reset by R: the reset sets QA
    and QB to 0, so pins 22 and 23 read high, in both simulations and in the
    vectors; the reset acts at once, without a clock."""
    for part in ("GAL22V10", "PAL22V10"):
        base = "reset_" + part.lower()
        text = design(part, TWO_REGISTERS,
                      ["QA := A + B", "QB := A * B", "QA.CLKF = CLK", "QB.CLKF = CLK", "QA.RSTF = R",
                       "QB.RSTF = R"],
                      ["TRACE_ON CLK A B R QA QB", "SETF /CLK A B /R", "CLOCKF CLK", "CHECK QA QB",
                       "SETF R", "CHECK /QA /QB", "SETF /R A", "CHECK /QA /QB", "TRACE_OFF"])
        rows, vec, _ = device_flow(env, base, text)
        # rows: SETF, the clock's two, SETF R, SETF /R
        expect(len(rows) == 5 and len(vec) == 5, "%s: %d rows, %d vectors" % (part, len(rows), len(vec)))
        expect((rows[2]["QA"], rows[2]["QB"]) == ("L", "L"), "%s: after the clock %s" % (part, rows[2]))
        for k in (3, 4):
            expect((rows[k]["QA"], rows[k]["QB"]) == ("H", "H"), "%s: after the reset %s" % (part, rows[k]))
            expect(vec[k + 1][21:23] == "HH", "%s: vector %d: pins 22 and 23 %s" % (part, k + 1, vec[k + 1][21:23]))
        same_rows(own_history(env, base), rows, part + ": the design's own and the fitted simulation")
        tester(env, base, part)


def case_reset_high(env):
    """The active-high twin: the reset makes both pins low."""
    base = "reset_high"
    pins = ["1 CLK", "2 A", "3 B", "4 R", "22 QA REGISTERED", "23 QB REGISTERED"]
    text = design("GAL22V10", pins,
                  ["QA := A + B", "QB := A * B", "QA.CLKF = CLK", "QB.CLKF = CLK", "QA.RSTF = R", "QB.RSTF = R"],
                  ["TRACE_ON CLK A B R QA QB", "SETF /CLK A B /R", "CLOCKF CLK", "CHECK QA QB", "SETF R",
                   "CHECK /QA /QB", "TRACE_OFF"])
    rows, vec, _ = device_flow(env, base, text)
    expect((rows[-1]["QA"], rows[-1]["QB"]) == ("L", "L"), "after the reset %s" % rows[-1])
    expect(vec[len(vec)][21:23] == "LL", "the last vector: pins 22 and 23 %s" % vec[len(vec)][21:23])
    same_rows(own_history(env, base), rows, "the design's own and the fitted simulation")
    tester(env, base, "GAL22V10")


def case_preset(env):
    """The 22V10's preset acts at the clock edge, over the data: with S high
    nothing changes until the clock rises, then QA and QB are 1 (pin 22,
    declared active low, low; pin 23 high). The reset wins over the
    preset, and acts at once."""
    base = "preset"
    pins = ["1 CLK", "2 A", "3 S", "4 R", "22 /QA REGISTERED", "23 QB REGISTERED"]
    text = design("GAL22V10", pins,
                  ["QA := A", "QB := A", "QA.CLKF = CLK", "QB.CLKF = CLK", "QA.SETF = S", "QB.SETF = S",
                   "QA.RSTF = R", "QB.RSTF = R"],
                  ["TRACE_ON CLK A S R QA QB", "SETF /CLK /A /S /R", "CLOCKF CLK", "CHECK /QA /QB",
                   "SETF S", "CHECK /QA /QB", "CLOCKF CLK", "CHECK QA QB", "SETF /S", "CLOCKF CLK",
                   "CHECK /QA /QB", "SETF S R", "CLOCKF CLK", "CHECK /QA /QB", "TRACE_OFF"])
    rows, vec, _ = device_flow(env, base, text)
    levels = [(r["QA"], r["QB"]) for r in rows]
    # SETF; clock (2); SETF S; clock (2); SETF /S; clock (2); SETF S R; clock (2)
    want = [("X", "X"), ("H", "L"), ("H", "L"), ("H", "L"), ("L", "H"), ("L", "H"), ("L", "H"),
            ("H", "L"), ("H", "L"), ("H", "L"), ("H", "L"), ("H", "L")]
    expect(levels == want, "pins 22 and 23 row by row: %s" % levels)
    for n, (qa, qb) in enumerate(want, 1):
        expect(vec[n][21:23] == qa + qb, "vector %d: pins 22 and 23 %s, not %s" % (n, vec[n][21:23], qa + qb))
    same_rows(own_history(env, base), rows, "the design's own and the fitted simulation")
    tester(env, base, "GAL22V10")


# --- preload --------------------------------------------------------------

TRAFFIC_PINS = ["1 CLK", "2 CAR", "23 S1 REGISTERED", "22 S0 REGISTERED", "21 GO COMBINATORIAL"]
TRAFFIC_EQUATIONS = ["S1 := S0", "S0 := /S1 * CAR + S0 * /S1", "GO = /S1 * /S0", "S1.CLKF = CLK",
                     "S0.CLKF = CLK"]


def preload_vectors(rows, vec):
    """The preload vectors, which must stand where the history's preload
    rows stand, one vector a row."""
    expect(len(vec) == len(rows), "%d vectors for %d history rows" % (len(vec), len(rows)))
    marked = [n for n, v in sorted(vec.items()) if v[0] == "P"]
    expect(marked == [i + 1 for i, r in enumerate(rows) if r["_preload"]],
           "preload vectors %s, preload rows %s" % (marked, [i + 1 for i, r in enumerate(rows) if r["_preload"]]))
    return marked


def case_preload(env):
    """A PRELOAD to 0 and one to 1 (written without "/", which the part takes
    as well): each is a preload row of both simulations and a preload
    vector whose register pins carry the levels loaded; the vectors after it
    test from that state and pass on the part."""
    for name, operands, level in (("low", "/S1 /S0", "0"), ("high", "S1 S0", "1")):
        base = "preload_" + name
        text = design("GAL22V10", TRAFFIC_PINS, TRAFFIC_EQUATIONS,
                      ["TRACE_ON CLK CAR S1 S0 GO", "SETF /CLK /CAR", "PRELOAD " + operands,
                       "CHECK %sGO" % ("" if level == "0" else "/"), "SETF CAR", "CLOCKF CLK", "CLOCKF CLK",
                       "TRACE_OFF"])
        rows, vec, out = device_flow(env, base, text)
        expect("4203" not in out and "W4" not in out, "%s: the flow warns\n%s" % (base, out))
        expect(rows[0]["S1"] == "X" and rows[1]["_preload"], "%s: rows %s" % (base, rows[:2]))
        expect((rows[1]["S1"], rows[1]["S0"]) == (level, level), "%s: the preload row %s" % (base, rows[1]))
        expect(preload_vectors(rows, vec) == [2], "%s: the preload vector" % base)
        expect(vec[2][21:23] == level * 2, "%s: pins 22 and 23 of the preload vector: %s" % (base, vec[2][21:23]))
        expect(all(c != "X" for r in rows[2:] for c in (r["S1"], r["S0"], r["GO"])),
               "%s: a state left unknown after the preload" % base)
        same_rows(own_history(env, base), rows, base + ": the design's own and the fitted simulation")
        tester(env, base, "GAL22V10")


def case_preload_active_low(env):
    """Registers declared active low (a PAL16R8): PRELOAD /Q loads Q = 0, so
    the preload vector drives the pins high, and CHECK /Q after it holds."""
    base = "preload_16r8"
    pins = ["1 CLK", "2 D", "11 /OE", "19 /Q0 REGISTERED", "18 /Q1 REGISTERED"]
    text = design("PAL16R8", pins, ["Q0 := D", "Q1 := Q0", "Q0.CLKF = CLK", "Q1.CLKF = CLK"],
                  ["TRACE_ON CLK D Q0 Q1", "SETF /CLK OE D", "PRELOAD /Q0 Q1", "CHECK /Q0 Q1", "CLOCKF CLK",
                   "CHECK Q0 /Q1", "TRACE_OFF"])
    rows, vec, _ = device_flow(env, base, text)
    expect(preload_vectors(rows, vec) == [2], "the preload vector")
    expect((vec[2][18], vec[2][17]) == ("1", "0"), "pins 19 and 18 of the preload vector: %s" % vec[2][17:19])
    same_rows(own_history(env, base), rows, "the design's own and the fitted simulation")
    tester(env, base, "PAL16R8")


def case_preload_repeated(env):
    """Preloads after clocks, twice, and one in a loop: every preload row is a
    vector, in its place."""
    base = "preload_loop"
    text = design("GAL22V10", TRAFFIC_PINS, TRAFFIC_EQUATIONS,
                  ["TRACE_ON CLK CAR S1 S0 GO", "SETF /CLK CAR", "PRELOAD /S1 /S0", "CLOCKF CLK",
                   "PRELOAD S1 /S0", "CHECK /GO", "CLOCKF CLK", "FOR I := 1 TO 2 DO", "BEGIN",
                   "    PRELOAD /S1 /S0", "    CHECK GO", "    CLOCKF CLK", "END", "TRACE_OFF"])
    rows, vec, _ = device_flow(env, base, text)
    expect(len(preload_vectors(rows, vec)) == 4, "four preload vectors")
    same_rows(own_history(env, base), rows, "the design's own and the fitted simulation")
    tester(env, base, "GAL22V10")


def case_preload_disabled(env):
    """Registers whose outputs are disabled are preloaded too: the preload
    row and the preload vector carry the level each loads, the outputs stay
    disabled after it (Z), and logic fed back from a register sees the
    loaded level. QA's data follows its own feedback, so its cell runs
    again in the preload step; QB's does not."""
    base = "preload_disabled"
    pins = ["1 CLK", "2 E", "3 D", "4 X", "22 QA REGISTERED", "23 QB REGISTERED", "21 Y COMBINATORIAL"]
    text = design("GAL22V10", pins,
                  ["QA := /QA", "QB := D", "QA.CLKF = CLK", "QB.CLKF = CLK", "QA.TRST = E", "QB.TRST = E",
                   "Y = QA * QB"],
                  ["TRACE_ON CLK E D X QA QB Y", "SETF /CLK /E /D /X", "PRELOAD QA QB", "CHECK Y",
                   "PRELOAD /QA QB", "CHECK /Y", "SETF X", "SETF E", "CHECK /QA QB", "TRACE_OFF"])
    rows, vec, _ = device_flow(env, base, text)
    marked = preload_vectors(rows, vec)
    expect(marked == [2, 3], "the preload vectors %s" % marked)
    got = [(rows[k - 1]["QA"], rows[k - 1]["QB"], vec[k][21:23]) for k in marked]
    expect(got == [("1", "1", "11"), ("0", "1", "01")], "the preload rows and vectors on pins 22, 23: %s" % got)
    expect([rows[k - 1]["Y"] for k in marked] == ["1", "0"], "Y in the preload rows: %s" % rows[1:3])
    expect((rows[3]["QA"], rows[3]["QB"]) == ("Z", "Z"), "disabled after the preloads: %s" % rows[3])
    expect((rows[4]["QA"], rows[4]["QB"]) == ("L", "H"), "enabled: %s" % rows[4])
    same_rows(own_history(env, base), rows, "the design's own and the fitted simulation")
    tester(env, base, "GAL22V10")


# Parts whose registers take an enable the design leaves unknown: the
# dedicated enable pin left out of the design (the part's defaults give the
# registers that pin, which the stimulus never drives), or on the 22V10 an
# enable term of an input the stimulus never sets. Per part: the registers'
# pins, a combinatorial pin for the fed-back logic (None: every output is a
# register) and the enable the design writes.
UNKNOWN_ENABLE_PARTS = [
    ("GAL16V8-R", 17, 18, 15, None),
    ("GAL20V8-R", 20, 21, 18, None),
    ("PAL16R4", 15, 16, 18, None),
    ("PAL16R6", 15, 16, 19, None),
    ("PAL16R8", 15, 16, None, None),
    ("PAL20R8", 20, 21, None, None),
    ("GAL22V10", 22, 23, 21, "E"),
]


def case_preload_enable_unknown(env):
    """Registers whose output enable is unknown are preloaded: the preload
    row and the preload vector carry the levels loaded, but afterwards the
    register pins read X as before the preload (their enable is still
    unknown), while the logic fed back from the registers sees the loaded
    levels. QA's data follows its own feedback, so its cell runs again in
    the preload step; QB's data stays as it was, so its cell does not run
    before the clock. QB is declared active low: PRELOAD /QB loads 0, which
    the pin shows high. The vectors must pass on the part, whose pins the
    undriven enable leaves unknown."""
    for part, qa, qb, y, enable in UNKNOWN_ENABLE_PARTS:
        base = "preload_oe_" + part.lower().replace("-", "_")
        pins = ["1 CLK", "2 A", "3 E", "%d QA REGISTERED" % qa, "%d /QB REGISTERED" % qb]
        equations = ["QA := /QA", "QB := A + QA", "QA.CLKF = CLK", "QB.CLKF = CLK"]
        if enable:
            equations += ["QA.TRST = " + enable, "QB.TRST = " + enable]
        traced = "CLK A QA QB"
        if y:
            pins.append("%d Y COMBINATORIAL" % y)
            equations.append("Y = QA * /QB")
            traced += " Y"
        simulation = ["TRACE_ON " + traced, "SETF /CLK A", "PRELOAD QA /QB"] + (["CHECK Y"] if y else [])
        simulation += ["SETF /A", "CLOCKF CLK"] + (["CHECK /Y"] if y else []) + ["TRACE_OFF"]
        text = design(part, pins, equations, simulation)
        rows, vec, _ = device_flow(env, base, text)
        expect(preload_vectors(rows, vec) == [2], "%s: the preload vector" % part)
        expect((rows[1]["QA"], rows[1]["QB"]) == ("1", "1"), "%s: the preload row %s" % (part, rows[1]))
        expect((vec[2][qa - 1], vec[2][qb - 1]) == ("1", "1"),
               "%s: pins %d and %d of the preload vector: %s" % (part, qa, qb, vec[2]))
        after = [(r["QA"], r["QB"]) for r in rows[2:]]
        expect(after == [("X", "X")] * len(after), "%s: the register pins after the preload %s" % (part, after))
        if y:
            expect([r["Y"] for r in rows[1:]] == ["1", "H", "L", "L"], "%s: Y row by row %s" % (part, rows))
        same_rows(own_history(env, base), rows, part + ": the design's own and the fitted simulation")
        tester(env, base, part.split("-")[0])


# Parts whose registers take an enable the stimulus first leaves unknown
# and then sets: the dedicated enable pin (declared active low) or, on the
# 22V10, an enable term. Per part: the two registers' pins and the enable's
# pin declaration or equations.
ENABLED_LATER_PARTS = [
    ("PAL16R4", 14, 15, ["11 /OE"], []),
    ("PAL16R6", 15, 16, ["11 /OE"], []),
    ("PAL16R8", 15, 16, ["11 /OE"], []),
    ("PAL20R8", 20, 21, ["13 /OE"], []),
    ("GAL16V8-R", 17, 18, ["11 /OE"], []),
    ("GAL20V8-R", 20, 21, ["13 /OE"], []),
    ("GAL22V10", 22, 23, ["3 OE"], ["RA.TRST = OE", "RB.TRST = OE"]),
]


def case_preload_enabled_later(env):
    """Registers preloaded while their output enable is unknown, then
    enabled: each shows the level it was loaded with, the register whose
    feedback the design reads (RA) and the one whose feedback nothing reads
    (RB) alike, and the vectors expect those levels on the pins. Both are
    declared active low, so PRELOAD RA RB loads 1 and the pins read low;
    the clock then loads 0 into both (I low), and the pins read high."""
    for part, ra, rb, enable_pins, enable in ENABLED_LATER_PARTS:
        base = "preload_later_" + part.lower().replace("-", "_")
        pins = ["1 CLK", "2 I", "%d /RA REGISTERED" % ra, "%d /RB REGISTERED" % rb] + enable_pins
        equations = ["RA := I * /RA", "RB := I", "RA.CLKF = CLK", "RB.CLKF = CLK"] + enable
        simulation = ["SETF /CLK /I", "PRELOAD RB RA", "SETF OE", "CHECK RA RB", "CLOCKF CLK", "CHECK /RA /RB"]
        rows, vec, _ = device_flow(env, base, design(part, pins, equations, simulation))
        expect(preload_vectors(rows, vec) == [2], "%s: the preload vector" % part)
        got = [(r["RA"], r["RB"]) for r in rows]
        want = [("X", "X"), ("0", "0"), ("L", "L"), ("H", "H"), ("H", "H")]
        expect(got == want, "%s: RA and RB row by row %s, not %s" % (part, got, want))
        levels = [vec[k][ra - 1] + vec[k][rb - 1] for k in range(2, 6)]
        expect(levels == ["00", "LL", "HH", "HH"], "%s: pins %d and %d in vectors 2 to 5: %s" % (part, ra, rb, levels))
        same_rows(own_history(env, base), rows, part + ": the design's own and the fitted simulation")
        tester(env, base, part.split("-")[0])


CASES = {
    "reset": case_reset,
    "reset_high": case_reset_high,
    "preset": case_preset,
    "preload": case_preload,
    "preload_active_low": case_preload_active_low,
    "preload_repeated": case_preload_repeated,
    "preload_disabled": case_preload_disabled,
    "preload_enable_unknown": case_preload_enable_unknown,
    "preload_enabled_later": case_preload_enabled_later,
}

if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ["bin", "kit", "work"], Env))
