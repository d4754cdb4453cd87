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
STATE_CONDITIONS = ["S1", "/S1", "S2", "/S2", "S0", "/S0", "/Q1 * Q0", "Q1 * Q0", "S1 + S2", "S0 + S2"]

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


CASES = {
    "state_conditions": case_state_conditions,
}

if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ["bin", "kit", "work"], Env))
