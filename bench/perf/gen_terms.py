#!/usr/bin/env python3
"""gen_terms.py: one combinatorial equation that is a sum of N product
terms over twelve inputs, written one term a line: the terms are distinct
minterms, and every eighth of them is written a second time further on, so
that the reduction has repeated terms to drop. The CHIP line names no
device (compile with brisel -i).

usage: gen_terms.py [-n TERMS] OUTPUT.kvl
"""
import argparse

BITS = 12


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=2048, help="number of distinct product terms (at most 4096)")
    ap.add_argument("output")
    args = ap.parse_args()
    n = min(args.n, 1 << BITS)
    ins = ["I%d" % b for b in range(BITS)]
    out = ["One equation of many product terms.", "CHIP TERMS", ""]
    out += ["PIN %d %s" % (b + 1, name) for b, name in enumerate(ins)]
    out += ["PIN %d X COMBINATORIAL" % (BITS + 1), "", "EQUATIONS"]
    # Spread the minterms over the whole space: term k is k times an odd
    # step, so that neighbouring terms differ in many literals.
    step = 2477
    keys = [(k * step) % (1 << BITS) for k in range(n)]
    keys += keys[::8]

    def term(key):
        return " * ".join(("" if key >> b & 1 else "/") + ins[b] for b in range(BITS))

    out.append("X = " + term(keys[0]))
    out += ["  + " + term(key) for key in keys[1:]]
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
