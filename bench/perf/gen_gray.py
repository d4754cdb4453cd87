#!/usr/bin/env python3
"""Writes a 4-bit Gray counter in KVL with a SIMULATION section of N clocks
(two history rows per clock), and with --verilog FILE.v its Verilog twin for
Icarus Verilog: the same counter and clocks, writing the rows of dovrin's
history file into FILE.rows (in the working directory).

usage: gen_gray.py [-n CLOCKS] [--verilog FILE.v] OUTPUT.kvl
"""
import argparse

KVL_HEAD = """4-bit Gray counter: one bit changes on each rising edge of CLK.
P is the parity of the count; while it is even bit 0 toggles, else the bit
above the lowest one that is set.
CHIP GRAY REF16

PIN 1  CLK
PIN 12 G0 REGISTERED
PIN 13 G1 REGISTERED
PIN 14 G2 REGISTERED
PIN 15 G3 REGISTERED

STRING P '(G3 :+: G2 :+: G1 :+: G0)'

EQUATIONS
G0 := G0 :+: /P
G1 := G1 :+: P * G0
G2 := G2 :+: P * G1 * /G0
G3 := G3 :+: P * /G1 * /G0

G0.CLKF = CLK
G1.CLKF = CLK
G2.CLKF = CLK
G3.CLKF = CLK

SIMULATION
VECTOR G := [G3, G2, G1, G0]
TRACE_ON CLK G3 G2 G1 G0 G
SETF /CLK
PRELOAD /G0 /G1 /G2 /G3
"""

VERILOG = """// Verilog twin of the KVL Gray counter (written by gen_gray.py).
module gray_tb;
  reg CLK;
  reg [3:0] G;
  integer f, i;
  wire P = ^G;
  always @(posedge CLK) begin
    G[0] <= G[0] ^ ~P;
    G[1] <= G[1] ^ (P & G[0]);
    G[2] <= G[2] ^ (P & G[1] & ~G[0]);
    G[3] <= G[3] ^ (P & ~G[1] & ~G[0]);
  end
  function [7:0] hexd(input [3:0] g);
    hexd = g < 10 ? "0" + g : "A" + g - 10;
  endfunction
  // One history row after a clock edge: CLK driven (1 or 0), the outputs
  // H or L (computed at once: "L" - 4 is "H"), the vector G in hexadecimal.
  task row;
    $fwrite(f, "  %0d %s %s\\n", CLK, {8'h4C - {G[0], 2'b00}, 8'h4C - {G[1], 2'b00}, 8'h4C - {G[2], 2'b00},
                                     8'h4C - {G[3], 2'b00}}, hexd(G));
  endtask
  initial begin
    f = $fopen("ROWS", "w");
    CLK = 0; #1 $fwrite(f, "  0 XXXX X\\n");
    G = 0; #1 $fwrite(f, "P 0 0000 0\\n");
    for (i = 0; i < CLOCKS; i = i + 1) begin
      CLK = 1; #1 row;
      CLK = 0; #1 row;
    end
    $fclose(f);
    $finish;
  end
endmodule
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-n", type=int, default=30000, help="number of clocks")
    ap.add_argument("--verilog", metavar="FILE.v", help="also write the Verilog twin")
    ap.add_argument("output")
    args = ap.parse_args()
    with open(args.output, "w") as f:
        f.write(KVL_HEAD + "CLOCKF CLK\n" * args.n + "TRACE_OFF\n")
    if args.verilog:
        rows = args.verilog.rsplit("/", 1)[-1].rsplit(".", 1)[0] + ".rows"
        with open(args.verilog, "w") as f:
            f.write(VERILOG.replace("ROWS", rows).replace("CLOCKS", str(args.n)))


if __name__ == "__main__":
    main()
