#!/usr/bin/env python3
"""gen_nrm.py: an NRM design for quelm that fills the GAL22V10: twelve
inputs, ten outputs, 64 macro calls of the shipped library (multiplexers,
decoders and comparators over the inputs), equations that sum the calls'
outputs into the outputs (internal equations that the reduction
substitutes and expands), two registered outputs from a counter, and a
truth table of all 256 rows of eight inputs. With -n CALLS above 64 the
design has that many macro calls and one equation for every eight of them
(those past the sixth read by no output: for measuring how quelm grows with
the size of a design, not for a device).

usage: gen_nrm.py [-n CALLS] OUTPUT.nrm
"""
import argparse

ap = argparse.ArgumentParser()
ap.add_argument("-n", type=int, default=64, help="number of macro calls")
ap.add_argument("output")
args = ap.parse_args()

inputs = ["I%d" % i for i in range(11)]
pins = list(range(2, 12)) + [13]
lines = ["Benchmark design: macro calls, wide equations and a full truth table.",
         "PART: G22V10",
         "INPUTS: CLK@1 " + " ".join("%s@%d" % (n, p) for n, p in zip(inputs, pins)),
         "OUTPUTS: " + " ".join("O%d@%d" % (j, 23 - j) for j in range(10)),
         "NETWORK:",
         "    CLK = INP(CLK)"]
lines += ["    %s = INP(%s)" % (n, n) for n in inputs]
calls = []
for k in range(args.n):
    a = [inputs[(k + i) % 11] for i in range(9)]
    kind = k % 4
    if kind == 0:
        lines.append("    MUX41 (%s, %s, %s, %s, %s, %s, M%d)" % (*a[:6], k))
    elif kind == 1:
        lines.append("    DEC24 (%s, %s, %s, M%d, , , )" % (a[0], a[1], a[2], k))
    elif kind == 2:
        lines.append("    CMP4 (%s, %s, %s, %s, %s, %s, %s, %s, M%d)" % (*a[:8], k))
    else:
        lines.append("    FADD (%s, %s, %s, M%d, )" % (a[0], a[1], a[2], k))
lines.append("    CNT4 (CLK, I0, I1, C0, C1, , , )")
for j in range(8):
    lines.append("    O%d = CONF(X%d, VCC)" % (j, j))
lines.append("    O8 = CONF(C0, VCC)")
lines.append("    O9 = CONF(C1, VCC)")
lines.append("EQUATIONS:")
for j in range(6 if args.n <= 64 else args.n // 8):
    terms = ["M%d * M%d'" % (8 * j + i, (8 * j + i + 3) % args.n) for i in range(4)]
    lines.append("    %s%d = %s;" % ("X" if j < 6 else "W", j, " + ".join(terms)))
lines.append("T_TAB:")
lines.append(" " + " ".join(inputs[:8]) + " : X6 X7 ;")
for row in range(256):
    bits = [(row >> i) & 1 for i in range(8)]
    ones = sum(bits)
    lines.append(" " + " ".join(str(b) for b in bits) + " : %d %d ;" % (ones % 2, 1 if ones > 4 else 0))
lines.append("END$")
with open(args.output, "w") as f:
    f.write("\n".join(lines) + "\n")
