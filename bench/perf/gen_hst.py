#!/usr/bin/env python3
"""A history file as the simulator writes it, of many rows: 16 single
signals (a clock, counter bits, a strobe, an enable that floats) and two
groups of two and four digits, in the simulator's header layout.

  gen_hst.py [-n ROWS] OUTPUT.hst
"""
import argparse

p = argparse.ArgumentParser()
p.add_argument("-n", type=int, default=1000000)
p.add_argument("out")
a = p.parse_args()

singles = ["CLK"] + ["Q%d" % i for i in range(12)] + ["STB", "EN", "OUT"]
names = singles + ["CNT", "ADDR"]
with open(a.out, "w") as f:
    for k, n in enumerate(singles, 1):
        f.write("; position\t%2d\t%s\tS\n" % (k, n))
    f.write("; position\t%2d\tCNT\tM\t2\n" % (len(singles) + 1))
    f.write("; position\t%2d\tADDR\tM\t4\n" % (len(singles) + 2))
    f.write("; \n")
    width = max(len(n) for n in names)
    for r in range(width):
        row = "; "
        for n in singles:
            row += n[r] if r < len(n) else " "
        row += " " + ("CNT"[r] if r < 3 else " ") + " "
        row += " " + ("ADDR"[r] if r < 4 else " ") + "   "
        f.write(row.ljust(66) + "\n")
    f.write("; \n; " + "-" * 64 + "\n")
    for i in range(a.n):
        bits = "".join("H" if (i >> b) & 1 else "L" for b in range(12))
        en = "Z" if (i // 64) % 4 == 3 else ("H" if i % 5 else "L")
        row = "  " + ("1" if i % 2 else "0") + bits + ("H" if i % 7 == 0 else "L") + en + "X"
        row += " %-2X" % ((i // 2) % 256) + " %-4X" % ((i * 37) % 65536)
        f.write(row.ljust(66) + "\n")
        if i % 100000 == 99999:
            f.write("; INFO a comment line between rows\n")
