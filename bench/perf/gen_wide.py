#!/usr/bin/env python3
"""Writes one of three wide designs in KVL, without a device (compile with
brisel -i -s), with a SIMULATION section of N clocks (two history rows per
clock), and with --verilog FILE.v its Verilog twin for Icarus Verilog: the
same logic and stimulus, writing the rows of dovrin's history file into
FILE.rows (in the working directory).

Shapes:
  lfsr   seven independent 8-bit LFSRs (56 registers, preloaded seeds,
         XOR feedback written with :+:)
  shift  a 56-bit shift register fed by a 4-bit LFSR (60 registers)
  adder  an 8-bit counter feeding a ripple-carry adder and a magnitude
         comparator with an 8-bit input word (41 outputs, 33 of them
         combinatorial); the input word changes every 16 clocks

usage: gen_wide.py --shape lfsr|shift|adder [-n CLOCKS] [--verilog FILE.v] OUTPUT.kvl
"""
import argparse
import sys

sys.dont_write_bytecode = True  # no cache of gen_kvl beside the sources
from gen_kvl import COLUMN_FUNCTIONS  # noqa: E402


class Design:
    """Pins in declaration order (inputs first, then outputs), each output
    with its KVL equation and its Verilog expression."""

    def __init__(self, title):
        self.title = title
        self.inputs = ["CLK"]
        self.outputs = []  # (name, registered, kvl equation, verilog expression)
        self.seed = {}     # register: preloaded level
        self.words = []    # (name, bits, values by change): input words the stimulus sets

    def register(self, name, kvl, verilog):
        self.outputs.append((name, True, kvl, verilog))

    def gate(self, name, kvl, verilog):
        self.outputs.append((name, False, kvl, verilog))


def xor_kvl(names):
    return " :+: ".join(names)


def lfsr_design():
    d = Design("Seven independent 8-bit LFSRs (taps 8, 6, 5, 4), each from its own seed.")
    seeds = [0x01, 0x5A, 0xC3, 0x3C, 0x81, 0x7E, 0xE7]
    for k, seed in enumerate(seeds):
        r = ["%s%d" % (chr(ord("A") + k), i) for i in range(8)]
        d.register(r[0], xor_kvl([r[7], r[5], r[4], r[3]]), "%s ^ %s ^ %s ^ %s" % (r[7], r[5], r[4], r[3]))
        for i in range(1, 8):
            d.register(r[i], r[i - 1], r[i - 1])
        for i in range(8):
            d.seed[r[i]] = (seed >> i) & 1
    return d


def shift_design():
    d = Design("A 56-bit shift register fed by a 4-bit LFSR (taps 4, 3).")
    f = ["F%d" % i for i in range(4)]
    d.register(f[0], xor_kvl([f[3], f[2]]), "%s ^ %s" % (f[3], f[2]))
    for i in range(1, 4):
        d.register(f[i], f[i - 1], f[i - 1])
    s = ["S%d" % i for i in range(56)]
    d.register(s[0], f[3], f[3])
    for i in range(1, 56):
        d.register(s[i], s[i - 1], s[i - 1])
    for i, n in enumerate(f):
        d.seed[n] = 1 if i == 0 else 0
    for n in s:
        d.seed[n] = 0
    return d


def adder_design(changes):
    d = Design("An 8-bit counter C, a ripple-carry adder of C and the input word K\n"
               "(sum Sn, carries Rn) and a magnitude comparator of C and K (bit\n"
               "equalities En, the greater-than chain Gn, all equal EQ).")
    c = ["C%d" % i for i in range(8)]
    k = ["K%d" % i for i in range(8)]
    d.inputs += k
    d.words.append(("K", 8, [(i * 37 + 11) & 0xFF for i in range(changes + 1)]))
    d.register(c[0], "/" + c[0], "~" + c[0])
    for i in range(1, 8):
        lower = c[:i]
        d.register(c[i], "%s :+: %s" % (c[i], " * ".join(lower)),
                   "%s ^ (%s)" % (c[i], " & ".join(lower)))
    for i in range(8):
        if i == 0:
            d.gate("S0", "%s :+: %s" % (c[0], k[0]), "%s ^ %s" % (c[0], k[0]))
        else:
            r = "R%d" % i
            d.gate("S%d" % i, xor_kvl([c[i], k[i], r]), "%s ^ %s ^ %s" % (c[i], k[i], r))
        carry_in = "R%d" % i
        if i == 0:
            d.gate("R1", "%s * %s" % (c[0], k[0]), "%s & %s" % (c[0], k[0]))
        else:
            d.gate("R%d" % (i + 1), "%s * %s + %s * %s + %s * %s" % (c[i], k[i], c[i], carry_in, k[i], carry_in),
                   "%s & %s | %s & %s | %s & %s" % (c[i], k[i], c[i], carry_in, k[i], carry_in))
    for i in range(8):
        d.gate("E%d" % i, "/(%s :+: %s)" % (c[i], k[i]), "~(%s ^ %s)" % (c[i], k[i]))
    d.gate("G0", "%s * /%s" % (c[0], k[0]), "%s & ~%s" % (c[0], k[0]))
    for i in range(1, 8):
        d.gate("G%d" % i, "%s * /%s + E%d * G%d" % (c[i], k[i], i, i - 1),
               "%s & ~%s | E%d & G%d" % (c[i], k[i], i, i - 1))
    d.gate("EQ", " * ".join("E%d" % i for i in range(8)), " & ".join("E%d" % i for i in range(8)))
    for n in c:
        d.seed[n] = 0
    return d


EVERY = 16  # the adder's input word changes after every 16th clock


def word_setf(name, bits, value):
    return " ".join(("%s%d" if (value >> i) & 1 else "/%s%d") % (name, i) for i in range(bits))


def kvl(d, clocks):
    out = [d.title, "CHIP WIDE", ""]
    pin = 1
    for n in d.inputs:
        out.append("PIN %d %s" % (pin, n))
        pin += 1
    for n, registered, _, _ in d.outputs:
        out.append("PIN %d %s %s" % (pin, n, "REGISTERED" if registered else "COMBINATORIAL"))
        pin += 1
    out += ["", "EQUATIONS"]
    for n, registered, eq, _ in d.outputs:
        out.append("%s %s %s" % (n, ":=" if registered else "=", eq))
    for n, registered, _, _ in d.outputs:
        if registered:
            out.append("%s.CLKF = CLK" % n)
    out += ["", "SIMULATION", "TRACE_ON " + " ".join(d.inputs + [o[0] for o in d.outputs])]
    first = " ".join(word_setf(w, b, v[0]) for w, b, v in d.words)
    out.append("SETF /CLK" + (" " + first if first else ""))
    out.append("PRELOAD " + " ".join(n if d.seed[n] else "/" + n for n, r, _, _ in d.outputs if r))
    for i in range(clocks):
        out.append("CLOCKF CLK")
        if d.words and i % EVERY == EVERY - 1:
            out.append("SETF " + " ".join(word_setf(w, b, v[i // EVERY + 1]) for w, b, v in d.words))
    out.append("TRACE_OFF")
    return "\n".join(out) + "\n"


def verilog(d, clocks, rows):
    regs = [o for o in d.outputs if o[1]]
    gates = [o for o in d.outputs if not o[1]]
    v = ["// Verilog twin of a wide KVL design (written by gen_wide.py).", "module wide_tb;"]
    v.append("  reg %s;" % ", ".join(d.inputs))
    v.append("  reg %s;" % ", ".join(o[0] for o in regs))
    for n, _, _, expr in gates:
        v.append("  wire %s = %s;" % (n, expr))
    v.append("  integer f, i;")
    v.append("  always @(posedge CLK) begin")
    for n, _, _, expr in regs:
        v.append("    %s <= %s;" % (n, expr))
    v.append("  end")
    names = [o[0] for o in d.outputs]
    v += COLUMN_FUNCTIONS
    v.append("  // While no column is unknown the row is one text of the columns'")
    v.append("  // characters, computed at once (\"L\" - 4 is \"H\"); else each column")
    v.append("  // is written by itself.")
    fmt = "%s" + "%s" * len(d.inputs) + " " + "%s" * len(names) + "\\n"
    digits = lambda ns: ", ".join("8'h30 + %s" % n for n in ns)
    v.append("  task row(input pre);")
    v.append("    if (^{%s} === 1'bx)" % ", ".join(d.inputs + names))
    v.append("      $fwrite(f, \"%s\", pre ? \"P \" : \"  \"," % fmt)
    v.append("              %s," % ", ".join("inp(%s)" % n for n in d.inputs))
    v.append("              %s);" % ", ".join("outp(%s, pre)" % n for n in names))
    v.append("    else if (pre)")
    v.append("      $fwrite(f, \"P %%s %%s\\n\", {%s}, {%s});" % (digits(d.inputs), digits(names)))
    v.append("    else")
    v.append("      $fwrite(f, \"  %%s %%s\\n\", {%s}, {%s});"
             % (digits(d.inputs), ", ".join("8'h4C - {%s, 2'b00}" % n for n in names)))
    v.append("  endtask")
    for w, bits, _ in d.words:
        v.append("  // The input word %s after its i-th change." % w)
        v.append("  task set_%s(input integer i);" % w)
        v.append("    {%s} = (i * 37 + 11) & 255;" % ", ".join("%s%d" % (w, b) for b in range(bits - 1, -1, -1)))
        v.append("  endtask")
    v.append("  initial begin")
    v.append("    f = $fopen(\"%s\", \"w\");" % rows)
    v.append("    CLK = 0;%s #1 row(0);" % "".join(" set_%s(0);" % w for w, _, _ in d.words))
    v.append("    %s #1 row(1);" % " ".join("%s = %d;" % (n, d.seed[n]) for n, _, _, _ in regs))
    v.append("    for (i = 0; i < %d; i = i + 1) begin" % clocks)
    v.append("      CLK = 1; #1 row(0);")
    v.append("      CLK = 0; #1 row(0);")
    for w, _, _ in d.words:
        v.append("      if (i %% %d == %d) begin set_%s(i / %d + 1); #1 row(0); end" % (EVERY, EVERY - 1, w, EVERY))
    v.append("    end")
    v.append("    $fclose(f);")
    v.append("    $finish;")
    v.append("  end")
    v.append("endmodule")
    return "\n".join(v) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shape", required=True, choices=["lfsr", "shift", "adder"])
    ap.add_argument("-n", type=int, default=30000, help="number of clocks")
    ap.add_argument("--verilog", metavar="FILE.v", help="also write the Verilog twin")
    ap.add_argument("output")
    args = ap.parse_args()
    d = {"lfsr": lfsr_design, "shift": shift_design}.get(args.shape, lambda: adder_design(args.n // EVERY))()
    with open(args.output, "w") as f:
        f.write(kvl(d, args.n))
    if args.verilog:
        rows = args.verilog.rsplit("/", 1)[-1].rsplit(".", 1)[0] + ".rows"
        with open(args.verilog, "w") as f:
            f.write(verilog(d, args.n, rows))


if __name__ == "__main__":
    main()
