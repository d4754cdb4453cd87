#!/usr/bin/env python3
"""gen_repeat.py: the REF68 design of gen_fit.py (48 outputs over twelve
inputs, 80 equations with the clocks) with its equations repeated until
there are N (rounded up to whole repeats), for the growth of brisel with
the number of equations.

As written, the same 48 signals get one equation after another: brisel
reads them all and then reports each signal as having more than one
driver. With --distinct each repeat is on signals of its own (declared as
pins, "_R" and the repeat's number after the name) and the CHIP line names
no device, so the whole compilation runs (compile with brisel -i).

usage: gen_repeat.py [-n EQUATIONS] [--distinct] OUTPUT.kvl
"""
import argparse
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_fit  # noqa: E402


def split(lines):
    """The declarations, the pin lines of the outputs, and the equations
    (each a list of its lines) of the REF68 design."""
    at = lines.index("EQUATIONS")
    equations = []
    for line in lines[at + 1:]:
        if line.startswith(" ") and equations:
            equations[-1].append(line)
        else:
            equations.append([line])
    head = lines[:at]
    first = next(i for i, l in enumerate(head) if re.match(r"PIN O\d", l))
    last = max(i for i, l in enumerate(head) if re.match(r"PIN O\d", l)) + 1
    return head[:first], head[first:last], head[last:], equations


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=8000, help="number of equations")
    ap.add_argument("--distinct", action="store_true", help="each repeat on signals of its own")
    ap.add_argument("output")
    args = ap.parse_args()
    head, outputs, tail, equations = split(gen_fit.ref68(random.Random(24)))
    repeats = max(1, -(-args.n // len(equations)))
    if args.distinct:
        head[head.index("CHIP FULL REF68")] = "CHIP REPEAT"

    def rename(text, r):
        return re.sub(r"\b(O\d+_\d+)", r"\1_R%d" % r, text) if args.distinct else text

    out = list(head)
    for r in range(repeats if args.distinct else 1):
        out += [rename(l, r) for l in outputs]
    out += tail + ["EQUATIONS"]
    for r in range(repeats):
        for eq in equations:
            out += [rename(l, r) for l in eq]
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
