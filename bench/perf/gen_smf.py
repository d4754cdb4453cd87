#!/usr/bin/env python3
"""gen_smf.py: an SMF design for the converter's benchmark, larger than any
shipped device needs: a 32-state machine over five state variables whose
states each have IF chains and a CASE on eight inputs (Gray-coded, so that
each bit has both D and T candidates), a second machine of 16 states, and a
truth table of 8 inputs and 8 outputs with every one of its 256 rows. The
table's outputs reach their pins through output cells (CONF), as an NRM
output must come from a primitive. With --table BITS only a truth table of
BITS inputs and four outputs, every one of its 2^BITS rows (the NRM that
morlat writes of it then holds one product term a row that is high).

usage: gen_smf.py [--table BITS] OUTPUT.smf
"""
import argparse

INPUTS = [f"I{i}" for i in range(8)]


def gray(n, bits):
    g = n ^ (n >> 1)
    return [(g >> (bits - 1 - b)) & 1 for b in range(bits)]


def machine(name, states, bits, out):
    vars_ = [f"{name}_Q{b}" for b in range(bits)]
    out.append(f"MACHINE: {name}\nCLOCK: CLK\nSTATES: [{' '.join(vars_)}]")
    for s in range(states):
        out.append(f"{name}_S{s} [{' '.join(str(b) for b in gray(s, bits))}]")
    for s in range(states):
        a, b, c = INPUTS[s % 8], INPUTS[(s + 3) % 8], INPUTS[(s + 5) % 8]
        nxt = lambda k: f"{name}_S{(s + k) % states}"
        out.append(f"{name}_S{s}: IF {a} * /{b} + ({c} # {INPUTS[(s + 1) % 8]})' THEN {nxt(1)}")
        out.append(f"  IF {b} & {c}' THEN {nxt(2)}")
        out.append(f"  CASE {INPUTS[(s + 2) % 8]}: {nxt(3)}")
        out.append(f"    {INPUTS[(s + 4) % 8]} * {a}: {nxt(5)}")
        out.append(f"    !{INPUTS[(s + 6) % 8]}: {nxt(7)}")
        out.append("  ENDCASE")
        out.append(f"ASSERT: IF {a} THEN {name}_O{s % 4}")
        out.append(f"  {name}_O{(s + 1) % 4}")


def table_only(bits):
    ins = [f"A{i}" for i in range(bits)]
    out = [f"Benchmark design: a truth table of {1 << bits} rows.", "PART: REF16",
           "INPUTS: " + " ".join(ins), "OUTPUTS: " + " ".join(f"T{k}" for k in range(4)), "NETWORK:"]
    out += [f"  T{k} = CONF(T{k}_ON, VCC)" for k in range(4)]
    out.append(f"T_TAB: {' '.join(ins)} : {' '.join(f'T{k}_ON' for k in range(4))} ;")
    for r in range(1 << bits):
        row = " ".join(str((r >> (bits - 1 - b)) & 1) for b in range(bits))
        outs = " ".join(str(((r * 2654435761) >> (7 + 3 * k)) & 1) for k in range(4))
        out.append(f"  {row} : {outs} ;")
    out.append("END$")
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--table", type=int, metavar="BITS", help="only a truth table of BITS inputs")
    ap.add_argument("output")
    args = ap.parse_args()
    if args.table:
        with open(args.output, "w") as f:
            f.write("\n".join(table_only(args.table)) + "\n")
        return
    out = ["Benchmark design: two machines and a full truth table.", "PART: REF16",
           "INPUTS: CLK " + " ".join(INPUTS), "OUTPUTS: " + " ".join(f"T{k}" for k in range(8)), "NETWORK:"]
    out += [f"  T{k} = CONF(T{k}_ON, VCC)" for k in range(8)]
    machine("BIG", 32, 5, out)
    machine("MID", 16, 4, out)
    out.append(f"T_TAB: {' '.join(INPUTS)} : {' '.join(f'T{k}_ON' for k in range(8))} ;")
    for r in range(256):
        ins = " ".join(str((r >> (7 - b)) & 1) for b in range(8))
        outs = " ".join(str(((r * 37 + k * 11) >> 3) & 1) for k in range(8))
        out.append(f"  {ins} : {outs} ;")
    out.append("END$")
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
