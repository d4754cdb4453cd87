#!/usr/bin/env python3
"""Writes a large configuration file: the keys of a real installation
(copied from BASE when given) followed by COUNT generated keys with
several values each, quoted values, continuation lines and comments, all
within the reader's limits (keys of at most 19 characters, at most 256
values and 512 value bytes per key).

usage: gen_cfg.py [-n COUNT] [--base BASE] OUTPUT.cfg
"""
import argparse


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=2000, help="number of generated keys")
    ap.add_argument("--base", help="configuration whose lines come first")
    ap.add_argument("output")
    args = ap.parse_args()
    out = []
    if args.base:
        with open(args.base) as f:
            out.extend(line.rstrip("\n") for line in f)
    for k in range(args.n):
        key = "BENCHKEY%05d" % k
        if k % 50 == 0:
            out.append("# group %d of generated keys" % (k // 50))
        if k % 7 == 0:
            out.append('%s "value with blanks %d" plain%d' % (key, k, k))
        elif k % 11 == 0:
            out.append("%s first%d \\" % (key, k))
            out.append("    second%d third%d" % (k, k))
        else:
            out.append("%s " % key + " ".join("v%d_%d" % (k, i) for i in range(1 + k % 8)))
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
