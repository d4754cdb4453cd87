#!/usr/bin/env python3
"""smfdevice_e2e.py: SMF state machines for the GAL16V8 and GAL20V8,
through `floran TRANSLATE` and then `floran COMPILE` as they stand, judged
by a model of the machine written here.

The registered mode of these chips enables its registers by one pin only,
pin 11 (13 on the 20V8) held low. A machine without OE: must still fit its
part without a hand edit: the translation takes that pin held low as the
registers' enable, on the input the SMF file declares there (the 20V8's
case) or on an input OE it adds (the 16V8's). The model, a serial detector
of 1101 with a synchronous clear and a Mealy output, writes the
SIMULATION section that is added to the translated KVL file: every state
preloaded with every input, its outputs checked, one clock, the next state
and its outputs checked. The compile must fit the registered mode and run
it without a CHECK warning; Debian's `jedutil -view` reads the JEDEC file
back, and its equations, evaluated on the pins, must be the model's
machine for every state and input, the registers enabled by the enable
pin and the output always; the file's own vectors must pass the
functional tester.

usage: smfdevice_e2e.py --bin DIR --kit DIR --work DIR CASE
"""
import itertools
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Env, expect, functional_test, read_history, run_case_main  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kit"))
from jedview import parse_view  # noqa: E402

STATES = {"IDLE": (0, 0), "GOT1": (0, 1), "GOT11": (1, 1), "GOT110": (1, 0)}  # (D1, D0)
INPUTS = ("DIN", "CLR")

MACHINE = """MACHINE: DETECT
  CLOCK: CLK
  STATES: [D1 D0]
  IDLE   [0 0]
  GOT1   [0 1]
  GOT11  [1 1]
  GOT110 [1 0]

  IDLE:   IF CLR THEN IDLE
          IF DIN THEN GOT1
  GOT1:   IF CLR THEN IDLE
          CASE DIN: GOT11
               !DIN: IDLE
          ENDCASE
  GOT11:  IF CLR THEN IDLE
          IF !DIN THEN GOT110
  GOT110: IF CLR THEN IDLE
          IF DIN THEN GOT1
          IDLE
  ASSERT: IF DIN * !CLR THEN MATCH_ON
"""


def step(state, ins):
    """The model: the next state and whether MATCH is asserted, written
    from the machine's description, not from the SMF text."""
    din, clr = ins["DIN"], ins["CLR"]
    match = state == "GOT110" and din and not clr
    if clr:
        return "IDLE", match
    nxt = {"IDLE": "GOT1" if din else "IDLE", "GOT1": "GOT11" if din else "IDLE",
           "GOT11": "GOT11" if din else "GOT110", "GOT110": "GOT1" if din else "IDLE"}[state]
    return nxt, match


class Chip:
    """A chip's case: its pins, the SMF file's enable input (None: the
    translation adds OE) and the enable pin."""

    def __init__(self, part, clk, din, clr, match, d1, d0, enable_pin, enable_input):
        self.part, self.enable_pin, self.enable_input = part, enable_pin, enable_input
        self.pins = dict(CLK=clk, DIN=din, CLR=clr, MATCH=match, D1=d1, D0=d0)

    def smf(self):
        inputs = ["CLK@%d" % self.pins["CLK"], "DIN@%d" % self.pins["DIN"], "CLR@%d" % self.pins["CLR"]]
        if self.enable_input:
            inputs.append("%s@%d" % (self.enable_input, self.enable_pin))
        return ("A 1101 detector for the %s, its registers enabled as the part enables them.\n"
                "PART: %s\n\nINPUTS:\n  %s\n\nOUTPUTS:\n  MATCH@%d, D1@%d, D0@%d\n\n"
                "NETWORK:\n  MATCH = CONF(MATCH_ON, VCC)\n\n%s\nEND$\n"
                % (self.part, self.part, ", ".join(inputs), self.pins["MATCH"], self.pins["D1"],
                   self.pins["D0"], MACHINE))


def lit(name, on):
    return name if on else "/" + name


def state_bits(state):
    d1, d0 = STATES[state]
    return "%s %s" % (lit("D1", d1), lit("D0", d0))


def simulation(enable):
    """The model's SIMULATION section; `enable` is the enable pin's input,
    held low throughout."""
    lines = ["SIMULATION", "SETF /CLK /%s /DIN /CLR" % enable]
    for state in STATES:
        for bits in itertools.product((False, True), repeat=len(INPUTS)):
            ins = dict(zip(INPUTS, bits))
            nxt, match = step(state, ins)
            _, after = step(nxt, ins)
            lines.append("SETF " + " ".join(lit(i, ins[i]) for i in INPUTS))
            lines.append("PRELOAD " + state_bits(state))
            lines.append("CHECK %s %s" % (state_bits(state), lit("MATCH", match)))
            lines.append("CLOCKF CLK")
            lines.append("CHECK %s %s" % (state_bits(nxt), lit("MATCH", after)))
    return "\n".join(lines) + "\n"


def view_value(terms, levels):
    """A jedutil sum on the pin levels: iN, oN and, on these chips, rfN
    (whose polarity is chosen before the register) read pin N."""
    def value(name, pos):
        pin = int(re.sub(r"\D", "", name))
        expect(pin in levels, "jedutil's %s reads pin %d, which the machine does not set" % (name, pin))
        return levels[pin] == pos
    return any(all(value(n, pos) for n, pos in p) for p in terms)


def judge_view(chip, view):
    """jedutil's equations against the model, for every state and input:
    the state registers load the next state and are enabled by the enable
    pin, MATCH is combinatorial and always enabled."""
    _, eqs, oes, _ = parse_view(view)
    reg = {chip.pins["D1"]: 0, chip.pins["D0"]: 1}
    match_pin = chip.pins["MATCH"]
    for pin in reg:
        expect(pin in eqs and eqs[pin][1], "%s: pin %d is no register in jedutil's view\n%s" % (chip.part, pin, view))
        expect(oes.get(pin) == "OE", "%s: register %d enabled by %r\n%s" % (chip.part, pin, oes.get(pin), view))
    expect(match_pin in eqs and not eqs[match_pin][1], "%s: MATCH is not combinatorial\n%s" % (chip.part, view))
    expect(oes.get(match_pin) == "vcc", "%s: MATCH enabled by %r" % (chip.part, oes.get(match_pin)))
    for state in STATES:
        for bits in itertools.product((False, True), repeat=len(INPUTS)):
            ins = dict(zip(INPUTS, bits))
            nxt, match = step(state, ins)
            levels = {chip.pins[i]: v for i, v in ins.items()}
            levels.update({p: bool(STATES[state][b]) for p, b in reg.items()})
            for pin, b in reg.items():
                got = view_value(eqs[pin][2], levels) != eqs[pin][0]
                expect(got == bool(STATES[nxt][b]), "%s: in %s with %s, jedutil's register %d loads %d, the "
                       "model's %s" % (chip.part, state, ins, pin, got, nxt))
            got = view_value(eqs[match_pin][2], levels) != eqs[match_pin][0]
            expect(got == match, "%s: in %s with %s, jedutil's MATCH is %d" % (chip.part, state, ins, got))


def check_chip(env, chip):
    env.write("det.smf", chip.smf())
    rc, out = env.run("floran", "translate", "-b", "det.smf")
    expect(rc == 0, "floran TRANSLATE exited %d\n%s" % (rc, out))
    enable = chip.enable_input or "OE"
    note = "INFO  MORLAT: The registers of DETECT are enabled by pin %d (%s) held low, as the %s enables them" % (
        chip.enable_pin, enable, chip.part)
    expect(note in out, "no note of the enable pin\n" + out)
    kvl = env.read("det.kvl")
    expect(re.search(r"^PIN\s+%d\s+%s\s*$" % (chip.enable_pin, enable), kvl, re.M),
           "the translation declares no pin %d %s\n%s" % (chip.enable_pin, enable, kvl))
    env.write("det.kvl", kvl + simulation(enable))
    rc, out = env.floran("det.kvl")
    expect(rc == 0 and "ERROR" not in out, "floran COMPILE exited %d\n%s" % (rc, out))
    expect("Design fits the %s-R." % chip.part in out, "not fitted in registered mode\n" + out)
    expect("Warning" not in out, "the simulation warns\n" + out)
    rows, comments = read_history(env.read("det.hst"))
    expect(rows and not comments, "the history says\n" + "\n".join(comments))
    r = env.call("jedutil", "-view", env.path("det.jed"), chip.part)
    expect(r.returncode == 0, "jedutil refused the JEDEC file\n" + r.stdout + r.stderr)
    judge_view(chip, r.stdout)
    functional_test(env.kit, env.path("det.jed"), chip.part)


CASES = {
    "gal16v8": lambda env: check_chip(env, Chip("GAL16V8", 1, 2, 3, 19, 18, 17, 11, None)),
    "gal20v8": lambda env: check_chip(env, Chip("GAL20V8", 1, 2, 3, 22, 21, 20, 13, "NOE")),
}


if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ("bin", "kit", "work"), Env))
