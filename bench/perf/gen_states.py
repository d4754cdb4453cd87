#!/usr/bin/env python3
"""gen_states.py: a KVL design of one state machine of N states, for the
growth of brisel with the size of a machine. Each state goes on to the next
one while GO holds, jumps ahead by three while it does not and SKIP holds,
and otherwise takes the machine's default branch (NEXT_STATE, or
HOLD_STATE with --hold); every state asserts two of eight outputs, so the
machine's default outputs are the same eight at every size.

The states are encoded as four set registers of twelve (up to 495 states):
every state's encoding, and every next state, sets as many registers at
every size, so the equations the machine becomes grow as the number of its
states. (A binary encoding over the fewest registers makes them grow as
n log n: each state sets about half of log2 n registers.) --binary writes
that encoding instead; --width W writes it over W registers at every size
(up to 2**W states), so that every state's encoding names as many
registers, and each register's equation holds a term for every state.

--updown writes another machine over the same encodings: a counter that
steps forward while UP holds and back while DOWN holds alone, from the last
state to the first and back (otherwise the default branch), with four
outputs, one asserted by each state in turn. In a code of fixed width its
equations grow as its states, while every state's link to the signals of
the code makes a signal read by thousands of product terms.

The CHIP line names no device (compile with brisel -i).

usage: gen_states.py [-n STATES] [--mealy] [--hold] [--binary] [--width W]
                     [--updown] OUTPUT.kvl
"""
import argparse
import itertools

OUTPUTS = 8
UPDOWN_OUTPUTS = 4
REGISTERS = 12
SET = 4


def codes(n, binary, width):
    """The set registers of each of n states."""
    if binary or width:
        bits = width or max(1, (n - 1).bit_length())
        if n > 1 << bits:
            raise SystemExit("gen_states.py: at most %d states in %d bits" % (1 << bits, bits))
        return bits, [[b for b in range(bits) if s >> b & 1] for s in range(n)]
    combos = list(itertools.islice(itertools.combinations(range(REGISTERS), SET), n))
    if len(combos) < n:
        raise SystemExit("gen_states.py: at most %d states" % len(combos))
    return REGISTERS, [list(c) for c in combos]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=64, help="number of states")
    ap.add_argument("--mealy", action="store_true", help="a Mealy machine (default Moore)")
    ap.add_argument("--hold", action="store_true", help="default branch HOLD_STATE")
    ap.add_argument("--binary", action="store_true", help="binary encoding over the fewest registers")
    ap.add_argument("--width", type=int, default=0, help="binary encoding over this many registers")
    ap.add_argument("--updown", action="store_true", help="a counter stepping forward on UP, back on DOWN")
    ap.add_argument("output")
    args = ap.parse_args()
    n = args.n
    width, sets = codes(n, args.binary, args.width)
    inputs, outputs = (("UP", "DOWN"), UPDOWN_OUTPUTS) if args.updown else (("GO", "SKIP"), OUTPUTS)
    out = ["A state machine of %d states." % n, "CHIP MACHINE", "",
           "PIN 1 CLK", "PIN 2 %s" % inputs[0], "PIN 3 %s" % inputs[1]]
    pin = 4
    for b in range(width):
        out.append("PIN %d S%d REGISTERED" % (pin, b))
        pin += 1
    for k in range(outputs):
        out.append("PIN %d O%d COMBINATORIAL" % (pin, k))
        pin += 1
    out += ["", "STATE %s" % ("MEALY_MACHINE" if args.mealy else "MOORE_MACHINE"),
            "DEFAULT_BRANCH %s" % ("HOLD_STATE" if args.hold else "NEXT_STATE"), ""]
    for s in range(n):
        enc = " * ".join(("" if b in sets[s] else "/") + "S%d" % b for b in range(width))
        out.append("ST%d = %s" % (s, enc))
    out.append("")
    for s in range(n):
        if args.updown:
            out.append("ST%d := UP -> ST%d + /UP * DOWN -> ST%d" % (s, (s + 1) % n, (s - 1) % n))
        else:
            out.append("ST%d := GO -> ST%d + /GO * SKIP -> ST%d" % (s, (s + 1) % n, (s + 3) % n))
    out.append("")
    for s in range(n):
        if args.updown:
            out.append("ST%d.OUTF = O%d" % (s, s % UPDOWN_OUTPUTS))
        else:
            out.append("ST%d.OUTF = O%d * O%d" % (s, s % OUTPUTS, (s + 3) % OUTPUTS))
    out += ["", "EQUATIONS"]
    for b in range(width):
        out.append("S%d.CLKF = CLK" % b)
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
