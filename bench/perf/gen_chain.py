#!/usr/bin/env python3
"""Writes N chained copies of a 4-bit counter with clear and count enable
(nine equations a copy): copy k counts while copy k - 1 carries. The CHIP
line names no device (compile with brisel -i).

usage: gen_chain.py [-n COPIES] OUTPUT.kvl
"""
import argparse


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=400, help="number of copies")
    ap.add_argument("output")
    args = ap.parse_args()
    out = ["Chained copies of a 4-bit counter.", "CHIP CHAIN", "",
           "PIN 1 CLK", "PIN 2 CE", "PIN 3 CLR"]
    pin = 4
    for k in range(args.n):
        for b in range(4):
            out.append("PIN %d Q%d_%d REGISTERED" % (pin, b, k))
            pin += 1
        out.append("PIN %d CARRY_%d COMBINATORIAL" % (pin, k))
        pin += 1
    out += ["", "EQUATIONS"]
    for k in range(args.n):
        ce = "CE" if k == 0 else "CARRY_%d" % (k - 1)
        q = ["Q%d_%d" % (b, k) for b in range(4)]
        for b in range(4):
            out.append("%s := /CLR * (%s :+: %s)" % (q[b], q[b], " * ".join([ce] + q[:b])))
        out.append("CARRY_%d = %s" % (k, " * ".join([ce] + q)))
        for b in range(4):
            out.append("%s.CLKF = CLK" % q[b])
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
