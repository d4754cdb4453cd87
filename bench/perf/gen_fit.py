#!/usr/bin/env python3
"""gen_fit.py: a KVL design that fills the FT24 test device, for the
fitter's benchmark: all ten inputs, the clock and the clear, ten outputs (half of
them registered with a shared clear) whose sums take every product term of
their macrocells (8, 10, 12, 14, 16, 16, 14, 12, 10, 8). No pin is
assigned, so the placer of architecture 4 chooses them, widest sum first.

The same design for a real part of the same shape (the 22V10): --part
GAL22V10 writes it for that part instead of FT24.

--part REF28 fills the steering device of architecture 3: its 14 outputs
(sums of 12, 4, 8 and 4 terms in turn, half of them registered) and two
buried registers read by them, 26 of its 32 groups of four terms, which the
allocator steers between the neighbours of its two rings. --part REF68
fills the four-quadrant device of architecture 2: 48 outputs, registers
of four clocks (one a quadrant) and combinatorial outputs over twelve
global inputs, which the quadrant placement spreads over the quadrants.

With --part GAL22V10, --galasm FILE.pld also writes the same logic as a
source for GALasm (an open-source GAL assembler), the outside yardstick of
the device flow's cost: GALasm neither places nor reduces, so its pins are
given (I0..I9 on 2 to 11, the clear on 13, output i on pin 23 - i, whose
macrocell has as many product terms as its sum) and its sums are the ones
the KVL design states. The registered outputs are .R outputs clocked by pin
1, and the clear is the asynchronous reset AR, which GALasm shares between
all the registers as the device does.

usage: gen_fit.py [--part PART] [--galasm FILE.pld] OUTPUT.kvl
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


def product_of(rng, names, width):
    chosen = rng.sample(names, width)
    return " * ".join(("/" if rng.random() < 0.5 else "") + n for n in chosen)


def sums(rng, names, width, k, extra=None):
    products = set()
    while len(products) < k:
        products.add(product_of(rng, names, width))
    out = sorted(products)
    if extra:
        out[-1] += " * " + extra
    return "\n    + ".join(out)


def ref28(rng):
    """14 outputs and 2 buried registers on REF28."""
    terms = [12, 4, 8, 4] * 3 + [8, 4]
    lines = ["A design that fills the REF28.", "CHIP FULL REF28", "", "PIN CLK", "PIN CLR"]
    lines += ["PIN " + n for n in INPUTS]
    lines += ["PIN O%d %s" % (i, "REGISTERED" if i % 2 else "COMBINATORIAL") for i in range(len(terms))]
    lines += ["PIN B%d REGISTERED" % i for i in range(2)]
    lines += ["", "EQUATIONS"]
    for i in range(2):
        lines += ["B%d := %s" % (i, sums(rng, INPUTS, 5, 4)), "B%d.CLKF = CLK" % i, "B%d.TRST = GND" % i]
    for i, k in enumerate(terms):
        op = ":=" if i % 2 else "="
        lines.append("O%d %s %s" % (i, op, sums(rng, INPUTS, 5, k, "B%d" % (i % 2) if i < 2 else None)))
        if i % 2:
            lines += ["O%d.CLKF = CLK" % i, "O%d.RSTF = CLR" % i]
    return lines


def ref68(rng):
    """48 outputs on REF68: four clusters of 12, each with its clock."""
    inputs = ["I%d" % i for i in range(12)]
    lines = ["A design that fills the REF68.", "CHIP FULL REF68", ""]
    lines += ["PIN " + n for n in inputs + ["CK%d" % q for q in range(4)]]
    eqs = []
    for q in range(4):
        for i in range(12):
            name = "O%d_%d" % (q, i)
            reg = i % 3 != 2
            lines.append("PIN %s %s" % (name, "REGISTERED" if reg else "COMBINATORIAL"))
            eqs.append("%s %s %s" % (name, ":=" if reg else "=", sums(rng, inputs, 5, rng.randint(3, 6))))
            if reg:
                eqs.append("%s.CLKF = CK%d" % (name, q))
    return lines + ["", "EQUATIONS"] + eqs


def galasm_source(sums):
    """The GALasm source of the GAL22V10 design: its pins and the sums of
    products, which are written in GALasm's own notation (/, * and +)."""
    pins = ["CLK"] + INPUTS + ["GND", "CLR"] + ["O%d" % (23 - p) for p in range(14, 24)] + ["VCC"]
    lines = ["GAL22V10", "FULL", ""]
    lines.append(" ".join("%-5s" % n for n in pins[:12]).rstrip())
    lines.append(" ".join("%-5s" % n for n in pins[12:]).rstrip())
    lines.append("")
    for i, products in enumerate(sums):
        registered = i % 2
        lines.append("O%d%s = %s" % (i, ".R" if registered else "", "\n    + ".join(products)))
    lines += ["", "AR = CLR", "", "DESCRIPTION", "A design that fills the GAL22V10 (gen_fit.py)."]
    return lines


def main():
    args = sys.argv[1:]
    part = "FT24"
    galasm = None
    while args[:1] in (["--part"], ["--galasm"]):
        if args[0] == "--part":
            part = args[1]
        else:
            galasm = args[1]
        args = args[2:]
    if galasm and part != "GAL22V10":
        sys.exit("gen_fit.py: --galasm is for --part GAL22V10 only")
    rng = random.Random(24)
    if part in ("REF28", "REF68"):
        lines = ref28(rng) if part == "REF28" else ref68(rng)
        with open(args[0], "w") as f:
            f.write("\n".join(lines) + "\n")
        return
    lines = ["A design that fills the %s." % part, "CHIP FULL %s" % part, "", "PIN CLK", "PIN CLR"]
    lines += ["PIN " + n for n in INPUTS]
    for i in range(10):
        lines.append("PIN O%d %s" % (i, "REGISTERED" if i % 2 else "COMBINATORIAL"))
    lines += ["", "EQUATIONS"]
    sums = []
    for i, k in enumerate(TERMS):
        products = set()
        while len(products) < k:
            products.add(product(rng))
        sums.append(sorted(products))
        op = ":=" if i % 2 else "="
        lines.append("O%d %s %s" % (i, op, "\n    + ".join(sums[-1])))
        if i % 2:
            lines.append("O%d.CLKF = CLK" % i)
            lines.append("O%d.RSTF = CLR" % i)
    with open(args[0], "w") as f:
        f.write("\n".join(lines) + "\n")
    if galasm:
        with open(galasm, "w") as f:
            f.write("\n".join(galasm_source(sums)) + "\n")


if __name__ == "__main__":
    main()
