#!/usr/bin/env python3
"""Writes a KVL design that fills the KVT24 test device: every input and
output pin and the buried node, wide equations, a 16-state Moore machine
over four state registers, a truth table, and a SIMULATION section of a
few thousand vectors.

With --no-device the CHIP line names no device: the design then runs the
flow of designs without one (compile and simulate, no device conversion).

usage: gen_kvl.py [-n VECTORS] [--no-device] OUTPUT.kvl
"""
import argparse
import random

INPUTS = [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 23]   # pin 1 is the clock
STATE_PINS = [14, 15, 16, 17]
COMB_PINS = [18, 19, 20]
TABLE_PINS = [21, 22]
NODE = 25
STATES = 16


def gray(i):
    return i ^ (i >> 1)


def state_term(code):
    bits = []
    for b in range(len(STATE_PINS) - 1, -1, -1):
        name = "S%d" % b
        bits.append(name if (code >> b) & 1 else "/" + name)
    return " * ".join(bits)


def header(out, device):
    out.append("Benchmark design that fills the KVT24 test device: all pins,")
    out.append("wide equations, a sixteen-state machine, a truth table and a")
    out.append("long SIMULATION section.")
    out.append("CHIP BIGDES KVT24" if device else "CHIP BIGDES")
    out.append("")
    out.append("PIN 1  CLK")
    for p in INPUTS:
        out.append("PIN %-2d I%d" % (p, p))
    for b, p in enumerate(STATE_PINS):
        out.append("PIN %d S%d REGISTERED" % (p, b))
    for p in COMB_PINS:
        out.append("PIN %d Y%d COMBINATORIAL" % (p, p))
    for p in TABLE_PINS:
        out.append("PIN %d T%d COMBINATORIAL" % (p, p))
    out.append("PIN %d N%d COMBINATORIAL" % (NODE, NODE))
    out.append("")
    out.append("STRING ALLIN '%s'" % " * ".join("I%d" % p for p in INPUTS[:6]))
    out.append("")


def machine(out):
    out.append("STATE MOORE_MACHINE")
    out.append("DEFAULT_BRANCH HOLD_STATE")
    out.append("")
    for s in range(STATES):
        out.append("ST%d = %s" % (s, state_term(gray(s))))
    out.append("")
    # Each state steps on, jumps back or jumps ahead by its conditions;
    # I2 and I3 keep the three conditions apart.
    for s in range(STATES):
        nxt = (s + 1) % STATES
        back = (s + STATES - 3) % STATES
        ahead = (s + 5) % STATES
        out.append("ST%d := GO%d -> ST%d + BK%d -> ST%d + AH%d -> ST%d"
                   % (s, s % 4, nxt, s % 3, back, s % 5, ahead))
    out.append("")
    for s in range(STATES):
        out.append("ST%d.OUTF = %s" % (s, "N25" if s % 2 else "/N25"))
    out.append("")
    out.append("CONDITIONS")
    # Few inputs per condition: the held state's equation is the complement
    # of their sum, and it has to stay within a macrocell's terms.
    for k in range(4):
        out.append("GO%d = I2" % k)
    for k in range(3):
        out.append("BK%d = /I2 * I3" % k)
    for k in range(5):
        out.append("AH%d = /I2 * /I3 * I4" % k)
    out.append("")


def equations(out):
    out.append("EQUATIONS")
    for b in range(len(STATE_PINS)):
        out.append("S%d.CLKF = CLK" % b)
    ins = ["I%d" % p for p in INPUTS]
    # Wide products and sums that the reduction has to flatten.
    out.append("Y18 = ALLIN * %s + /%s * /%s * /%s * /%s * /%s * /%s"
               % (" * ".join(ins[6:]), ins[6], ins[7], ins[8], ins[9], ins[10], ins[11]))
    out.append("Y19 = (%s :+: %s) * (%s :+: %s) * (%s + %s + %s)"
               % (ins[0], ins[1], ins[2], ins[3], ins[4], ins[5], ins[6]))
    out.append("Y20 = /(%s * %s + %s * %s) * (%s + /%s) + %s * %s * %s * %s"
               % (ins[0], ins[2], ins[4], ins[6], ins[8], ins[10], ins[1], ins[3],
                  ins[5], ins[7]))
    out.append("")


def table(out):
    cols = ["I%d" % p for p in INPUTS[:4]]
    out.append("T_TAB ( %s >> T21 T22 )" % " ".join(cols))
    for v in range(16):
        bits = [(v >> (3 - i)) & 1 for i in range(4)]
        t21 = 1 if sum(bits) >= 2 else 0
        t22 = bits[0] ^ bits[3]
        out.append("  %s : %d %d" % (" ".join(str(b) for b in bits), t21, t22))
    out.append("")


def simulation(out, vectors):
    rnd = random.Random(1991)
    ins = ["I%d" % p for p in INPUTS]
    out.append("SIMULATION")
    out.append("VECTOR STV := [S3, S2, S1, S0]")
    out.append("TRACE_ON CLK I2 I3 I4 S0 S1 S2 S3 Y18 Y19 T21 STV")
    out.append("SETF /CLK")
    out.append("PRELOAD /S0 /S1 /S2 /S3")
    for n in range(vectors):
        vals = [rnd.randint(0, 1) for _ in ins]
        out.append("SETF " + " ".join(i if v else "/" + i for i, v in zip(ins, vals)))
        a, b, c, d = vals[:4]
        t21 = 1 if a + b + c + d >= 2 else 0
        out.append("CHECK %s" % ("T21" if t21 else "/T21"))
        if n % 4 == 3:
            out.append("CLOCKF CLK")
    out.append("TRACE_OFF")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=3000, help="number of input vectors")
    ap.add_argument("--no-device", action="store_true", help="a CHIP line without a device")
    ap.add_argument("output")
    args = ap.parse_args()
    out = []
    header(out, not args.no_device)
    machine(out)
    equations(out)
    table(out)
    simulation(out, args.n)
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
