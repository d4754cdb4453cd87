#!/usr/bin/env python3
"""gen_fit.py: a KVL design that fills the FT24 test device, for the
fitter's benchmark: all ten inputs, the clock and the clear, ten outputs (half of
them registered with a shared clear) whose sums take every product term of
their macrocells (8, 10, 12, 14, 16, 16, 14, 12, 10, 8). No pin is
assigned, so the placer of architecture 4 chooses them, widest sum first.

The same design for a real part of the same shape (the 22V10): --part
GAL22V10 writes it for that part instead of FT24.

usage: gen_fit.py [--part PART] OUTPUT.kvl
"""
import random
import sys

INPUTS = ["I%d" % i for i in range(10)]
TERMS = [8, 10, 12, 14, 16, 16, 14, 12, 10, 8]


def product(rng):
    """A product of five literals; distinct products of five of ten inputs
    rarely merge, so the reduction keeps most of them."""
    names = rng.sample(INPUTS, 5)
    return " * ".join(("/" if rng.random() < 0.5 else "") + n for n in names)


def main():
    args = sys.argv[1:]
    part = "FT24"
    if args[:1] == ["--part"]:
        part, args = args[1], args[2:]
    rng = random.Random(24)
    lines = ["A design that fills the %s." % part, "CHIP FULL %s" % part, "", "PIN CLK", "PIN CLR"]
    lines += ["PIN " + n for n in INPUTS]
    for i in range(10):
        lines.append("PIN O%d %s" % (i, "REGISTERED" if i % 2 else "COMBINATORIAL"))
    lines += ["", "EQUATIONS"]
    for i, k in enumerate(TERMS):
        products = set()
        while len(products) < k:
            products.add(product(rng))
        op = ":=" if i % 2 else "="
        lines.append("O%d %s %s" % (i, op, "\n    + ".join(sorted(products))))
        if i % 2:
            lines.append("O%d.CLKF = CLK" % i)
            lines.append("O%d.RSTF = CLR" % i)
    with open(args[0], "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
