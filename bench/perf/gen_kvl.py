#!/usr/bin/env python3
"""Writes a KVL design that fills the KVT24 test device: every input and
output pin and the buried node, wide equations, a 16-state Moore machine
over four state registers, a truth table, and a SIMULATION section of a
few thousand vectors.

With --no-device the CHIP line names no device: the design then runs the
flow of designs without one (compile and simulate, no device conversion).
With --verilog FILE.v the same design and stimulus are also written as a
Verilog test bench for Icarus Verilog, whose output file (FILE.rows, in the
working directory) holds the rows that dovrin writes into the history file.

usage: gen_kvl.py [-n VECTORS] [--no-device] [--verilog FILE.v] OUTPUT.kvl
"""
import argparse
import random

INPUTS = [2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 23]   # pin 1 is the clock
STATE_PINS = [14, 15, 16, 17]
COMB_PINS = [18, 19, 20]
TABLE_PINS = [21, 22]
NODE = 25
STATES = 16


def gray(i):
    return i ^ (i >> 1)


def state_term(code):
    bits = []
    for b in range(len(STATE_PINS) - 1, -1, -1):
        name = "S%d" % b
        bits.append(name if (code >> b) & 1 else "/" + name)
    return " * ".join(bits)


def header(out, device):
    out.append("Benchmark design that fills the KVT24 test device: all pins,")
    out.append("wide equations, a sixteen-state machine, a truth table and a")
    out.append("long SIMULATION section.")
    out.append("CHIP BIGDES KVT24" if device else "CHIP BIGDES")
    out.append("")
    out.append("PIN 1  CLK")
    for p in INPUTS:
        out.append("PIN %-2d I%d" % (p, p))
    for b, p in enumerate(STATE_PINS):
        out.append("PIN %d S%d REGISTERED" % (p, b))
    for p in COMB_PINS:
        out.append("PIN %d Y%d COMBINATORIAL" % (p, p))
    for p in TABLE_PINS:
        out.append("PIN %d T%d COMBINATORIAL" % (p, p))
    out.append("PIN %d N%d COMBINATORIAL" % (NODE, NODE))
    out.append("")
    out.append("STRING ALLIN '%s'" % " * ".join("I%d" % p for p in INPUTS[:6]))
    out.append("")


def machine(out):
    out.append("STATE MOORE_MACHINE")
    out.append("DEFAULT_BRANCH HOLD_STATE")
    out.append("")
    for s in range(STATES):
        out.append("ST%d = %s" % (s, state_term(gray(s))))
    out.append("")
    # Each state steps on, jumps back or jumps ahead by its conditions;
    # I2 and I3 keep the three conditions apart.
    for s in range(STATES):
        nxt = (s + 1) % STATES
        back = (s + STATES - 3) % STATES
        ahead = (s + 5) % STATES
        out.append("ST%d := GO%d -> ST%d + BK%d -> ST%d + AH%d -> ST%d"
                   % (s, s % 4, nxt, s % 3, back, s % 5, ahead))
    out.append("")
    for s in range(STATES):
        out.append("ST%d.OUTF = %s" % (s, "N25" if s % 2 else "/N25"))
    out.append("")
    out.append("CONDITIONS")
    # Few inputs per condition: the held state's equation is the complement
    # of their sum, and it has to stay within a macrocell's terms.
    for k in range(4):
        out.append("GO%d = I2" % k)
    for k in range(3):
        out.append("BK%d = /I2 * I3" % k)
    for k in range(5):
        out.append("AH%d = /I2 * /I3 * I4" % k)
    out.append("")


def equations(out):
    out.append("EQUATIONS")
    for b in range(len(STATE_PINS)):
        out.append("S%d.CLKF = CLK" % b)
    ins = ["I%d" % p for p in INPUTS]
    # Wide products and sums that the reduction has to flatten.
    out.append("Y18 = ALLIN * %s + /%s * /%s * /%s * /%s * /%s * /%s"
               % (" * ".join(ins[6:]), ins[6], ins[7], ins[8], ins[9], ins[10], ins[11]))
    out.append("Y19 = (%s :+: %s) * (%s :+: %s) * (%s + %s + %s)"
               % (ins[0], ins[1], ins[2], ins[3], ins[4], ins[5], ins[6]))
    out.append("Y20 = /(%s * %s + %s * %s) * (%s + /%s) + %s * %s * %s * %s"
               % (ins[0], ins[2], ins[4], ins[6], ins[8], ins[10], ins[1], ins[3],
                  ins[5], ins[7]))
    out.append("")


def table(out):
    cols = ["I%d" % p for p in INPUTS[:4]]
    out.append("T_TAB ( %s >> T21 T22 )" % " ".join(cols))
    for v in range(16):
        bits = [(v >> (3 - i)) & 1 for i in range(4)]
        t21 = 1 if sum(bits) >= 2 else 0
        t22 = bits[0] ^ bits[3]
        out.append("  %s : %d %d" % (" ".join(str(b) for b in bits), t21, t22))
    out.append("")


def stimulus(vectors):
    """The input vectors, one list of levels per vector (pin order)."""
    rnd = random.Random(1991)
    return [[rnd.randint(0, 1) for _ in INPUTS] for _ in range(vectors)]


def simulation(out, vectors):
    ins = ["I%d" % p for p in INPUTS]
    out.append("SIMULATION")
    out.append("VECTOR STV := [S3, S2, S1, S0]")
    out.append("TRACE_ON CLK I2 I3 I4 S0 S1 S2 S3 Y18 Y19 T21 STV")
    out.append("SETF /CLK")
    out.append("PRELOAD /S0 /S1 /S2 /S3")
    for n, vals in enumerate(stimulus(vectors)):
        out.append("SETF " + " ".join(i if v else "/" + i for i, v in zip(ins, vals)))
        a, b, c, d = vals[:4]
        t21 = 1 if a + b + c + d >= 2 else 0
        out.append("CHECK %s" % ("T21" if t21 else "/T21"))
        if n % 4 == 3:
            out.append("CLOCKF CLK")
    out.append("TRACE_OFF")


# The Verilog functions of one history column: a driven input shows 1 or 0,
# an output H or L (1 or 0 in a preload row), an unknown X.
COLUMN_FUNCTIONS = [
    "  // One history column: a driven input shows 1 or 0, an output H or L",
    "  // (1 or 0 in a preload row), an unknown X.",
    "  function [7:0] inp(input b);",
    "    inp = b === 1'bx ? \"X\" : b ? \"1\" : \"0\";",
    "  endfunction",
    "  function [7:0] outp(input b, input pre);",
    "    outp = b === 1'bx ? \"X\" : pre ? (b ? \"1\" : \"0\") : b ? \"H\" : \"L\";",
    "  endfunction",
]


def verilog(path, vectors):
    """The twin test bench: the same logic, the same vectors, and one output
    row per simulation step in the history file's row layout."""
    rows = path.rsplit("/", 1)[-1].rsplit(".", 1)[0] + ".rows"
    ins = ["I%d" % p for p in INPUTS]
    v = []
    v.append("// Verilog twin of the KVL benchmark design (written by gen_kvl.py).")
    v.append("module bigdes_tb;")
    v.append("  reg CLK;")
    v.append("  reg %s;" % ", ".join(ins))
    v.append("  reg [3:0] S;  // S3..S0, the state in Gray code")
    v.append("  integer f, s, nxt;")
    v.append("  wire Y18 = (%s) | (%s);" % (" & ".join(ins), " & ".join("~" + i for i in ins[6:])))
    v.append("  wire Y19 = (%s ^ %s) & (%s ^ %s) & (%s | %s | %s);" % tuple(ins[:7]))
    v.append("  wire Y20 = ~(%s & %s | %s & %s) & (%s | ~%s) | (%s & %s & %s & %s);"
             % (ins[0], ins[2], ins[4], ins[6], ins[8], ins[10], ins[1], ins[3], ins[5], ins[7]))
    v.append("  wire T21 = (%s + %s + %s + %s) >= 2;" % tuple(ins[:4]))
    v.append("  wire T22 = %s ^ %s;" % (ins[0], ins[3]))
    v.append("  // N25 is high in the odd states; the state index of Gray code S.")
    v.append("  function integer index(input [3:0] g);")
    v.append("    index = {g[3], g[3]^g[2], g[3]^g[2]^g[1], g[3]^g[2]^g[1]^g[0]};")
    v.append("  endfunction")
    v.append("  wire N25 = (^S === 1'bx) ? 1'bx : index(S) % 2;")
    v.append("  always @(posedge CLK) begin")
    v.append("    s = index(S);")
    v.append("    if (%s) nxt = (s + 1) %% %d;" % (ins[0], STATES))
    v.append("    else if (%s) nxt = (s + %d) %% %d;" % (ins[1], STATES - 3, STATES))
    v.append("    else if (%s) nxt = (s + 5) %% %d;" % (ins[2], STATES))
    v.append("    else nxt = s;")
    v.append("    S <= nxt ^ (nxt >> 1);")
    v.append("  end")
    v += COLUMN_FUNCTIONS
    v.append("  function [7:0] hexd(input [3:0] g);")
    v.append("    hexd = ^g === 1'bx ? \"X\" : g < 10 ? \"0\" + g : \"A\" + g - 10;")
    v.append("  endfunction")
    outs = ["S[%d]" % b for b in range(4)] + ["Y18", "Y19", "Y20", "T21", "T22", "N25"]
    fmt = "%s" + "%s" * (1 + len(ins)) + " " + "%s" * len(outs) + " %s\\n"
    v.append("  task row(input pre);")
    v.append("    $fwrite(f, \"%s\", pre ? \"P \" : \"  \"," % fmt)
    v.append("            %s," % ", ".join("inp(%s)" % i for i in ["CLK"] + ins))
    v.append("            %s," % ", ".join("outp(%s, pre)" % o for o in outs))
    v.append("            hexd(S));")
    v.append("  endtask")
    v.append("  initial begin")
    v.append("    f = $fopen(\"%s\", \"w\");" % rows)
    v.append("    CLK = 0; #1 row(0);")
    v.append("    S = 0; #1 row(1);")
    for n, vals in enumerate(stimulus(vectors)):
        v.append("    {%s} = %d'b%s; #1 row(0);" % (", ".join(ins), len(ins), "".join(str(b) for b in vals)))
        if n % 4 == 3:
            v.append("    CLK = 1; #1 row(0); CLK = 0; #1 row(0);")
    v.append("    $fclose(f);")
    v.append("    $finish;")
    v.append("  end")
    v.append("endmodule")
    with open(path, "w") as f:
        f.write("\n".join(v) + "\n")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=3000, help="number of input vectors")
    ap.add_argument("--no-device", action="store_true", help="a CHIP line without a device")
    ap.add_argument("--verilog", metavar="FILE.v", help="also write the Verilog twin")
    ap.add_argument("output")
    args = ap.parse_args()
    out = []
    header(out, not args.no_device)
    machine(out)
    equations(out)
    table(out)
    simulation(out, args.n)
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")
    if args.verilog:
        verilog(args.verilog, args.n)


if __name__ == "__main__":
    main()
