#!/usr/bin/env python3
"""machine_e2e.py: state machines through the device flow, judged by a
model of each machine written here.

Each design is a KVL state machine for the GAL22V10 with a model of what it
does: for a state and the inputs, the next state and which outputs are
asserted, written from the design's text by hand, not from anything the
compiler wrote. The model writes the design's SIMULATION section (every
state preloaded with every input combination, its outputs checked, one
clock, the next state and its outputs checked), and `floran COMPILE` must
run it with no CHECK warning, as must the design's own simulation (brisel
-s and dovrin), row for row the same. Debian's `jedutil -view` reads the JEDEC file
back, and its equations, evaluated on the pins, must be the model's machine
for every state and input; the file's own vectors must pass the functional
tester.

usage: machine_e2e.py --bin DIR --kit DIR --work DIR CASE
"""
import itertools
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import (Env, expect, functional_test, read_history, run_case_main, same_rows,  # noqa: E402
                    source_history)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kit"))
from jedview import parse_view  # noqa: E402

PART = "GAL22V10"


class Machine:
    """A design and its model: `text` the KVL source up to its SIMULATION
    section, `inputs` the input names, `states` each state's bit values,
    `outputs` the output names, `step(state, ins)` the next state and the
    asserted outputs (a dict of names to bool) for inputs `ins` (a dict)."""

    def __init__(self, name, text, inputs, states, outputs, step, stimulus=()):
        self.name, self.text, self.inputs, self.states = name, text, inputs, states
        self.outputs, self.step, self.stimulus = outputs, step, list(stimulus)
        self.pins = {}  # name -> (pin, active high)
        for pin, low, sig in re.findall(r"^PIN\s+(\d+)\s+(/?)(\w+)", text, re.M):
            self.pins[sig] = (int(pin), low != "/")

    def combinations(self):
        for bits in itertools.product((False, True), repeat=len(self.inputs)):
            yield dict(zip(self.inputs, bits))


def literal(name, on):
    return name if on else "/" + name


def simulation(m):
    """The SIMULATION section the model writes: the design's own stimulus
    first, then each state with each input combination."""
    lines = ["SIMULATION"] + m.stimulus + ["SETF /CLK " + " ".join("/" + i for i in m.inputs)]
    for state in m.states:
        for ins in m.combinations():
            nxt, outs = m.step(state, ins)
            _, after = m.step(nxt, ins)
            lines.append("SETF " + " ".join(literal(i, ins[i]) for i in m.inputs))
            lines.append("PRELOAD " + state)
            lines.append("CHECK " + " ".join([state] + [literal(o, outs[o]) for o in m.outputs]))
            lines.append("CLOCKF CLK")
            lines.append("CHECK " + " ".join([nxt] + [literal(o, after[o]) for o in m.outputs]))
    return "\n".join(lines) + "\n"


def pin_levels(m, state, ins):
    """The pin levels of a state and inputs: an active-low pin is low when
    its signal is asserted."""
    levels = {m.pins[i][0]: v for i, v in ins.items()}
    for bit, v in m.states[state].items():
        pin, high = m.pins[bit]
        levels[pin] = v == high
    return levels


def view_value(terms, levels, kinds):
    """A jedutil sum on the pin levels: iN and oN read pin N; rfN is the
    register's inverted output, pin N of an active-low output and its
    complement on an active-high one."""
    def lit(name, pos):
        pin = int(re.sub(r"\D", "", name))
        expect(pin in levels, "jedutil's %s reads pin %d, which the machine does not set" % (name, pin))
        v = levels[pin]
        if name.startswith("rf") and kinds[pin][1]:
            v = not v
        return v == pos
    return any(all(lit(n, pos) for n, pos in p) for p in terms)


def judge_view(m, view):
    """jedutil's equations of the state bits and outputs against the model,
    for every state and input combination."""
    kinds, eqs, oes, _ = parse_view(view)
    bits = sorted({b for enc in m.states.values() for b in enc})
    for sig in bits + m.outputs:
        pin = m.pins[sig][0]
        expect(pin in eqs, "%s: pin %d (%s) has no equation in jedutil's view" % (m.name, pin, sig))
        expect(eqs[pin][1] == (sig in bits), "%s: pin %d (%s) registered %s" % (m.name, pin, sig, eqs[pin][1]))
        expect(oes.get(pin) == "vcc", "%s: pin %d (%s) enable %r" % (m.name, pin, sig, oes.get(pin)))
    for state in m.states:
        for ins in m.combinations():
            nxt, outs = m.step(state, ins)
            levels = pin_levels(m, state, ins)
            want = pin_levels(m, nxt, ins)
            for sig in bits:
                pin = m.pins[sig][0]
                got = view_value(eqs[pin][2], levels, kinds) != eqs[pin][0]
                expect(got == want[pin], "%s: in %s with %s, jedutil's register %d loads %d, the model's %s %d"
                       % (m.name, state, ins, pin, got, nxt, want[pin]))
            for sig in m.outputs:
                pin, high = m.pins[sig]
                got = view_value(eqs[pin][2], levels, kinds) != eqs[pin][0]
                expect(got == (outs[sig] == high), "%s: in %s with %s, jedutil's pin %d is %d, %s asserted %s"
                       % (m.name, state, ins, pin, got, sig, outs[sig]))


def check_machine(env, m):
    """The machine through floran COMPILE, judged three ways."""
    env.write(m.name + ".kvl", m.text + simulation(m))
    rc, out = env.floran(m.name + ".kvl")
    expect(rc == 0 and "ERROR" not in out, "%s: floran exited %d\n%s" % (m.name, rc, out))
    expect("Warning" not in out, "%s: the simulation warns\n%s" % (m.name, out))
    rows, comments = read_history(env.read(m.name + ".hst"))
    expect(not comments, "%s: the history says\n%s" % (m.name, "\n".join(comments)))
    own, comments = source_history(env.bin, env.path(m.name + ".kvl"), env.path("source"))
    expect(not comments, "%s: the design's own simulation says\n%s" % (m.name, "\n".join(comments)))
    same_rows(own, rows, m.name + ": the design's own and the fitted simulation")
    r = env.call("jedutil", "-view", env.path(m.name + ".jed"), PART)
    expect(r.returncode == 0, "%s: jedutil refused the JEDEC file\n%s" % (m.name, r.stdout + r.stderr))
    judge_view(m, r.stdout)
    functional_test(env.kit, env.path(m.name + ".jed"), PART)
    return out


def design(title, pins, machine):
    return "%s\nCHIP %s %s\nPIN 1 CLK\n%s\n%s\nEQUATIONS\n%s\n" % (
        title, title.split()[0], PART, "\n".join("PIN " + p for p in pins), machine,
        "\n".join(q + ".CLKF = CLK" for q in re.findall(r"(\w+) REGISTERED", "\n".join(pins))))


# --- default outputs ----------------------------------------------------

THREE_STATES = {"S0": {"Q1": False, "Q0": False}, "S1": {"Q1": False, "Q0": True},
                "S2": {"Q1": True, "Q0": True}}


def moore_defaults_step(state, ins):
    """The machine's own outputs; W by default in every state, V not."""
    a = ins["A"]
    nxt = {"S0": "S1", "S1": "S2", "S2": "S0"}[state] if a else state
    outs = {"S0": dict(X=True, Z=False, W=True, V=False), "S1": dict(X=False, Z=True, W=True, V=True),
            "S2": dict(X=a, Z=not a, W=not a, V=False)}[state]
    return nxt, outs


def unnamed_defaults_step(state, ins):
    """W asserted and V (active low, named by no action) deasserted by
    default; X in S0 and S2 only."""
    nxt = {"S0": "S1", "S1": "S2", "S2": "S0"}[state] if ins["A"] else state
    return nxt, dict(X=state != "S1", W=True, V=False)


def case_default_output(env):
    """A signal that DEFAULT_OUTPUT names and no output action does is an
    output of the machine: W is driven, asserted wherever a state's default
    list holds (W = S0 + S1 + S2*/A in the first machine), and a "/" name
    that no action names (V of the second) is driven deasserted, its pin
    high."""
    machines = [
        Machine("mo", design("mo DEFAULT_OUTPUT signal no output action names",
                             ["2 A", "14 Q0 REGISTERED", "15 Q1 REGISTERED", "16 X", "17 Z", "18 W", "19 V"],
                             "STATE MOORE_MACHINE\nDEFAULT_OUTPUT W, /V DEFAULT_BRANCH HOLD_STATE\n"
                             "S0 = /Q1 * /Q0\nS1 = /Q1 * Q0\nS2 = Q1 * Q0\n"
                             "S0 := A -> S1\nS1 := A -> S2\nS2 := A -> S0\n"
                             "S0.OUTF = X\nS1.OUTF = Z * V\nS2.OUTF = A -> X +-> Z"),
                ["A"], THREE_STATES, ["X", "Z", "W", "V"], moore_defaults_step),
        Machine("mu", design("mu DEFAULT_OUTPUT signals only the defaults name",
                             ["2 A", "14 Q0 REGISTERED", "15 Q1 REGISTERED", "16 X", "18 W", "19 /V"],
                             "STATE MOORE_MACHINE\nDEFAULT_OUTPUT W /V DEFAULT_BRANCH HOLD_STATE\n"
                             "S0 = /Q1 * /Q0\nS1 = /Q1 * Q0\nS2 = Q1 * Q0\n"
                             "S0 := A -> S1\nS1 := A -> S2\nS2 := A -> S0\n"
                             "S0.OUTF = X\nS1.OUTF = /X\nS2.OUTF = X"),
                ["A"], THREE_STATES, ["X", "W", "V"], unnamed_defaults_step),
    ]
    for m in machines:
        out = check_machine(env, m)
        expect("4381" not in out, "%s: an equation was removed\n%s" % (m.name, out))


# --- exclusive ors in conditions ------------------------------------------

def xr_step(state, ins):
    a, c = ins["A"], ins["C"]
    if state == "S0":
        return ("S1" if a != c else "S0"), {}
    return ("S0" if a else "S1"), {}


def mealy_step(state, ins):
    """Next states and outputs of the Mealy machine, written with Python's
    own operators."""
    a, b, c, d = (ins[n] for n in "ABCD")
    if state == "S0":
        nxt = "S1" if a != b else "S2" if a and b else "S0"
        return nxt, dict(X=a != d, Y=False)
    if state == "S1":
        return ("S2" if a == c else "S0"), dict(X=False, Y=b == d)
    if state == "S2":
        first = c != (d and a)
        second = b and not c and not d
        return ("S3" if (a != (b and c)) or d else "S2"), dict(X=first or second, Y=first)
    nxt = "S0" if a ^ b ^ c else "S1" if not (a or b or c) else "S3"
    return nxt, dict(X=False, Y=False)


def next_state_step(state, ins):
    """The Moore machine whose default branch is the next state."""
    a, b, c = ins["A"], ins["B"], ins["C"]
    if state == "S0":
        nxt = "S0" if a == b else "S1"
    elif state == "S1":
        nxt = "S1" if a != b else "S0" if a and b else "S2"
    else:
        nxt = "S2" if not (a ^ b ^ c) else "S0"
    return nxt, {"S0": dict(X=True, Y=False), "S1": dict(X=False, Y=True), "S2": dict(X=True, Y=True)}[state]


def case_xor_conditions(env):
    """An exclusive or in a condition is one: the machine of two states
    leaves S0 exactly when A and C differ; a Mealy machine with XOR, XNOR,
    a three-way XOR and XORs among "*" and "+" in its transitions and its
    output conditions, with an explicit default branch; a Moore machine
    whose default branch is the next state. The conditions of each state
    are disjoint, and the overlap check says so."""
    four = {"S0": {"Q1": False, "Q0": False}, "S1": {"Q1": False, "Q0": True},
            "S2": {"Q1": True, "Q0": True}, "S3": {"Q1": True, "Q0": False}}
    machines = [
        Machine("xr", design("xr XOR in a transition condition", ["2 A", "3 C", "18 Q0 REGISTERED"],
                             "STATE\nS0 = /Q0\nS1 = Q0\nS0 := A :+: C -> S1\nS1 := A -> S0"),
                ["A", "C"], {"S0": {"Q0": False}, "S1": {"Q0": True}}, [], xr_step),
        Machine("xm", design("xm XOR forms in a Mealy machine",
                             ["2 A", "3 B", "4 C", "5 D", "18 Q0 REGISTERED", "19 /Q1 REGISTERED", "20 X",
                              "21 /Y"],
                             "STATE MEALY_MACHINE\n"
                             "S0 = /Q1 * /Q0\nS1 = /Q1 * Q0\nS2 = Q1 * Q0\nS3 = Q1 * /Q0\n"
                             "S0 := A :+: B -> S1 + A * B -> S2\n"
                             "S1 := /(A :+: C) -> S2 +-> S0\n"
                             "S2 := A :+: B * C + D -> S3\n"
                             "S3 := A :+: B :+: C -> S0 + /A * /B * /C -> S1\n"
                             "S0.OUTF = A :+: D -> X\n"
                             "S1.OUTF = B :+: /D -> Y\n"
                             "S2.OUTF = C :+: D * A -> X * Y + B * /C * /D -> X"),
                ["A", "B", "C", "D"], four, ["X", "Y"], mealy_step),
        Machine("xn", design("xn XNOR holds with the next state as default branch",
                             ["2 A", "3 B", "4 C", "14 Q0 REGISTERED", "15 /Q1 REGISTERED", "16 X", "17 Y"],
                             "STATE MOORE_MACHINE\nDEFAULT_BRANCH NEXT_STATE\n"
                             "S0 = /Q1 * /Q0\nS1 = /Q1 * Q0\nS2 = Q1 * /Q0\n"
                             "S0 := /(A :+: B) -> S0\n"
                             "S1 := A :+: B -> S1 + A * B -> S0\n"
                             "S2 := /(A :+: B :+: C) -> S2\n"
                             "S0.OUTF = X\nS1.OUTF = Y\nS2.OUTF = X * Y"),
                ["A", "B", "C"], {"S0": {"Q1": False, "Q0": False}, "S1": {"Q1": False, "Q0": True},
                                  "S2": {"Q1": True, "Q0": False}}, ["X", "Y"], next_state_step),
    ]
    for m in machines:
        out = check_machine(env, m)
        expect("4307" not in out, "%s: disjoint conditions reported as overlapping\n%s" % (m.name, out))


# --- outputs and bits no state asserts --------------------------------------

def c2_step(state, ins):
    return ("S1" if state == "S0" else "S0") if ins["A"] else state, dict(Y=False, Z=state == "S0")


def held_bit_step(state, ins):
    return ("S1" if state == "S0" else "S0") if ins["A"] else state, dict(Y=state == "S0")


def case_unasserted_low(env):
    """A machine's signal that no state asserts stays deasserted on an
    active-low pin, its pin high: the output Y of the first machine (with
    the design's own stimulus, which checks /Y), the state bit Q1 of the
    second."""
    machines = [
        Machine("c2", design("c2 An active-low machine output Y that no state asserts",
                             ["2 A", "18 Q0 REGISTERED", "19 /Y COMBINATORIAL", "20 /Z COMBINATORIAL"],
                             "STATE MOORE_MACHINE\nS0 = /Q0\nS1 = Q0\nS0 := A -> S1\nS1 := A -> S0\n"
                             "S0.OUTF = /Y * Z\nS1.OUTF = /Y * /Z"),
                ["A"], {"S0": {"Q0": False}, "S1": {"Q0": True}}, ["Y", "Z"], c2_step,
                ["SETF /CLK A", "PRELOAD S0", "CHECK /Y Z", "CLOCKF CLK", "CHECK /Y /Z S1"]),
        Machine("hb", design("hb An active-low state bit that no state sets",
                             ["2 A", "14 Q0 REGISTERED", "15 /Q1 REGISTERED", "16 Y"],
                             "STATE MOORE_MACHINE\nS0 = /Q1 * /Q0\nS1 = /Q1 * Q0\n"
                             "S0 := A -> S1\nS1 := A -> S0\nS0.OUTF = Y\nS1.OUTF = /Y"),
                ["A"], {"S0": {"Q1": False, "Q0": False}, "S1": {"Q1": False, "Q0": True}}, ["Y"],
                held_bit_step),
    ]
    for m in machines:
        check_machine(env, m)


CASES = {
    "default_output": case_default_output,
    "xor_conditions": case_xor_conditions,
    "unasserted_low": case_unasserted_low,
}


if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ("bin", "kit", "work"), Env))
