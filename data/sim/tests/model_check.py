#!/usr/bin/env python3
"""model_check.py: runs every model of simprim.lib in dovrin and its Verilog
twin (cells.v) in Icarus Verilog on the same stimulus, and compares the rows.

For each cell a seeded stimulus changes one input per vector: clock edges,
data, asynchronous reset and set, latch enables, output enables and, for the
pin-feedback cells, the outside driving the pin. dovrin runs a program that
calls the model from a process exactly as the simulation program writer
does; the twin runs in a testbench that prints the same outputs after every
vector. A history row of dovrin must equal the twin's row: H and L for the
cells' outputs, 1 and 0 for a pin while the outside drives it, X and Z.

usage: model_check.py --dovrin P --iverilog P --vvp P --lib simprim.lib
                      --cells cells.v --work DIR [--vectors N] [CELL ...]
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys

# Input kinds: d data (by value), c clock (by reference), l latch enable (by
# reference), a asynchronous reset or set, o output enable.
BYREF = {"c", "l"}

# name: (macrocell with a mode constant, inputs, outputs, pin feedback)
CELLS = {
    "INP":  (False, [("pin", "d")], ["O"], False),
    "LINP": (False, [("pin", "d"), ("le", "l")], ["O"], False),
    "RINP": (False, [("pin", "d"), ("clk", "c"), ("r", "a"), ("s", "a")], ["O"], False),
    "CLKB": (False, [("i", "d")], ["O"], False),
    "LINB": (False, [("i", "d")], ["O"], False),
    "OENB": (False, [("i", "d")], ["O"], False),
    "CONF": (True, [("d", "d"), ("oe", "o")], ["Q"], False),
    "COCF": (True, [("d", "d"), ("oe", "o")], ["Q", "QF"], False),
    "COIF": (True, [("d", "d"), ("oe", "o")], ["Q", "QF"], True),
    "COLF": (True, [("d", "d"), ("oe", "o"), ("le", "l")], ["Q", "QF"], False),
    "CORF": (True, [("d", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q", "QF"], False),
    "RONF": (True, [("d", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q"], False),
    "RORF": (True, [("d", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q", "QF"], False),
    "ROCF": (True, [("d", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q", "QF"], False),
    "ROIF": (True, [("d", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q", "QF"], True),
    "ROLF": (True, [("d", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o"), ("le", "l")],
             ["Q", "QF"], False),
    "LONF": (True, [("d", "d"), ("le", "l"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q"], False),
    "LOLF": (True, [("d", "d"), ("le", "l"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q", "QF"], False),
    "JONF": (True, [("j", "d"), ("clk", "c"), ("k", "d"), ("r", "a"), ("s", "a"), ("oe", "o")],
             ["Q"], False),
    "JOJF": (True, [("j", "d"), ("clk", "c"), ("k", "d"), ("r", "a"), ("s", "a"), ("oe", "o")],
             ["Q", "QF"], False),
    "SONF": (True, [("si", "d"), ("clk", "c"), ("ri", "d"), ("ar", "a"), ("as", "a"), ("oe", "o")],
             ["Q"], False),
    "SOSF": (True, [("si", "d"), ("clk", "c"), ("ri", "d"), ("ar", "a"), ("as", "a"), ("oe", "o")],
             ["Q", "QF"], False),
    "TONF": (True, [("t", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q"], False),
    "TOTF": (True, [("t", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q", "QF"], False),
    "TOIF": (True, [("t", "d"), ("clk", "c"), ("r", "a"), ("s", "a"), ("oe", "o")], ["Q", "QF"], True),
    "NOCF": (True, [("d", "d")], ["QF"], False),
    "NORF": (True, [("d", "d"), ("clk", "c"), ("r", "a"), ("s", "a")], ["QF"], False),
    "NOLF": (True, [("d", "d"), ("le", "l"), ("r", "a"), ("s", "a")], ["QF"], False),
    "NOJF": (True, [("j", "d"), ("clk", "c"), ("k", "d"), ("r", "a"), ("s", "a")], ["QF"], False),
    "NOSF": (True, [("si", "d"), ("clk", "c"), ("ri", "d"), ("ar", "a"), ("as", "a")], ["QF"], False),
    "NOTF": (True, [("t", "d"), ("clk", "c"), ("r", "a"), ("s", "a")], ["QF"], False),
}

# New values by kind, with their weights: "x" is unknown.
CHOICES = {
    "d": (["0", "1", "x"], [45, 45, 10]),
    "l": (["0", "1", "x"], [45, 45, 10]),
    "a": (["0", "1", "x"], [70, 22, 8]),
    "o": (["1", "0", "x"], [60, 30, 10]),
    "e": (["0", "1", "x"], [45, 45, 10]),
}
START = {"d": "0", "c": "0", "l": "0", "a": "0", "o": "1"}


def stimulus(cell, inputs, pinfb, n, seed):
    """A list of vectors; each vector maps input names to new values."""
    rng = random.Random(f"{cell}/{seed}")
    vecs = [{name: START[kind] for name, kind in inputs}]
    cur = dict(vecs[0])
    names = [(name, kind) for name, kind in inputs]
    if pinfb:
        names.append(("ext", "e"))
    # Clocks are picked more often, so that the other inputs meet edges.
    weights = [3 if kind == "c" else 1 for _, kind in names]
    drive_from = n // 3
    for step in range(1, n):
        name, kind = rng.choices(names, weights)[0]
        if kind == "e" and step < drive_from:
            name, kind = names[0]
        # The outside starts driving with a level: setting a never-set pin
        # to unknown is no change, so the simulator cannot see it drive.
        first_drive = kind == "e" and name not in cur
        if kind == "c":
            old = cur.get(name, "0")
            new = "x" if rng.random() < 0.05 else ("1" if old != "1" else "0")
        else:
            vals, w = CHOICES[kind]
            new = rng.choices(vals, w)[0]
            if first_drive and new == "x":
                new = "1"
        cur[name] = new
        vecs.append({name: new})
    return vecs


def sim_value(v):
    return {"0": "0", "1": "1", "x": "unknown"}[v]


def modes(cell):
    """The mode constants a cell runs with: the data polarity (1) for every
    macrocell; the reset level (2) and the synchronous set (4) for those
    with a reset and a set."""
    macro, inputs = CELLS[cell][0], CELLS[cell][1]
    if not macro:
        return (0,)
    return range(8) if any(kind == "a" for _, kind in inputs) else (0, 1)


def mode_text(mode):
    """The constant as the simulation program writer writes it."""
    return {0: "GND", 1: "VCC"}.get(mode, str(mode))


class Run:
    """One cell with one mode constant, its stimulus and its signal names
    (prefixed, so that several runs share one program)."""

    def __init__(self, cell, mode, nvec, k):
        self.cell, self.mode = cell, mode
        self.macro, self.inputs, self.outputs, self.pinfb = CELLS[cell]
        self.vecs = stimulus(cell, self.inputs, self.pinfb, nvec, mode)
        self.tag = f"{cell}_m{mode}"
        self.k = k

    def sim(self, name):
        return f"c{self.k}.{name}"

    def vl(self, name):
        return f"c{self.k}_{name}"


def dovrin_program(runs, nvec):
    lines = []
    pos = 0
    for r in runs:
        sens = ",".join(r.sim("in_" + name) for name, _ in r.inputs)
        args = ([mode_text(r.mode)] if r.macro else [])
        args += [("&" if kind in BYREF else "") + r.sim("in_" + name) for name, kind in r.inputs]
        outs = [r.sim(o) for o in r.outputs]
        if r.pinfb:
            outs[0] += ".int"
        args += ["&" + o for o in outs]
        lines += [f";\nprocess t.{r.k} ( {sens} ) {{", f"   {r.cell}({','.join(args)})", "}"]
        if r.pinfb:
            q, qf = (r.sim(o) for o in r.outputs)
            lines += [f";\nprocess io.{r.k} ( {q}.int,{q}.ext ) {{",
                      f"   INP.IO(&{q}.int,&{q}.ext,&{q})", f"   {qf} := {q}", "}"]
        for o in r.outputs:
            pos += 1
            lines.append(f"trace &{r.sim(o)} {pos}")
    for i in range(nvec):
        for r in runs:
            for name, val in r.vecs[i].items():
                target = r.sim(r.outputs[0] + ".ext") if name == "ext" else r.sim("in_" + name)
                lines.append(f"{target} := {sim_value(val)}")
        lines.append("simulate")
    return "\n".join(lines) + "\n"


def verilog_bench(runs, nvec):
    lines = ["`timescale 1ns/1ns", "module tb;"]
    shown = []
    for r in runs:
        regs = [r.vl("in_" + name) for name, _ in r.inputs]
        lines.append(f"  reg {', '.join(regs)};")
        ports = ([f"3'd{r.mode}"] if r.macro else []) + regs
        outs = [r.vl(o) for o in r.outputs]
        lines.append(f"  wire {', '.join(outs)};")
        lines.append(f"  reg {r.vl('ext')} = 1'bz; reg {r.vl('extdrv')} = 0;")
        if r.pinfb:
            lines.append(f"  wire {r.vl('cint')}, {r.vl('cqf')};")
            lines.append(f"  {r.cell} u{r.k}({', '.join(ports + [r.vl('cint'), r.vl('cqf')])});")
            lines.append(f"  PINIO io{r.k}({r.vl('cint')}, {r.vl('ext')}, {', '.join(outs)});")
        else:
            lines.append(f"  {r.cell} u{r.k}({', '.join(ports + outs)});")
        shown += [r.vl("extdrv")] + outs
    fmt = "%b" * len(shown)
    lines += ["  initial begin", "    #1;"]
    for i in range(nvec):
        for r in runs:
            for name, val in r.vecs[i].items():
                if name == "ext":
                    lines.append(f"    {r.vl('ext')} = 1'b{val}; {r.vl('extdrv')} = 1;")
                else:
                    lines.append(f"    {r.vl('in_' + name)} = 1'b{val};")
        lines.append(f'    #1 $display("R {fmt}", {", ".join(shown)});')
    lines += ["    $finish;", "  end", "endmodule"]
    return "\n".join(lines) + "\n"


def expected_rows(vlog_out, runs):
    """Per run, the rows its outputs must show in the history file."""
    rows = {r.tag: [] for r in runs}
    for line in vlog_out.splitlines():
        if not line.startswith("R "):
            continue
        vals = line[2:]
        at = 0
        for r in runs:
            extdrv, outs = vals[at], vals[at + 1:at + 1 + len(r.outputs)]
            at += 1 + len(r.outputs)
            row = ""
            for i, v in enumerate(outs.lower()):
                if v in "01":
                    driven = r.pinfb and i == 0 and extdrv == "1"
                    row += v if driven else ("H" if v == "1" else "L")
                else:
                    row += v.upper()
            rows[r.tag].append(row)
    return rows


def history_rows(path, runs):
    rows = {r.tag: [] for r in runs}
    comments = []
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(";"):
                if "ERROR" in line or "WARNING" in line:
                    comments.append(line)
                continue
            at = 2
            for r in runs:
                rows[r.tag].append(line[at:at + len(r.outputs)])
                at += len(r.outputs)
    return rows, comments


def coverage_gaps(r):
    """What the stimulus of a clocked cell never did: rising edges with the
    asynchronous inputs low for every combination of the data inputs (J and
    K, S and R, T or D), and an edge while reset or set is high."""
    names = [n for n, _ in r.inputs]
    if "clk" not in names:
        return []
    data = [n for n, k in r.inputs if k == "d"]
    asyn = [n for n, k in r.inputs if k == "a"]
    seen, async_edge = set(), False
    cur = {}
    for v in r.vecs:
        prev = dict(cur)
        cur.update(v)
        if prev.get("clk") == "0" and cur.get("clk") == "1":
            if all(cur[a] == "0" for a in asyn):
                seen.add(tuple(cur[d] for d in data))
            elif any(cur[a] == "1" for a in asyn):
                async_edge = True
    want = {tuple(format(i, f"0{len(data)}b")) for i in range(2 ** len(data))}
    gaps = [f"{r.tag}: no rising edge with {dict(zip(data, w))}" for w in sorted(want - seen)]
    if asyn and not async_edge:
        gaps.append(f"{r.tag}: no rising edge while reset or set is high")
    return gaps


def check_batch(opt, runs, name):
    simf = os.path.join(opt.work, name + ".sim")
    with open(simf, "w") as f:
        f.write(dovrin_program(runs, opt.vectors))
    benchf = os.path.join(opt.work, name + "_tb.v")
    with open(benchf, "w") as f:
        f.write(verilog_bench(runs, opt.vectors))
    vvpf = os.path.join(opt.work, name + ".vvp")
    subprocess.run([opt.iverilog, "-o", vvpf, opt.cells, benchf], check=True)
    vout = subprocess.run([opt.vvp, "-n", vvpf], check=True, capture_output=True, text=True).stdout
    want = expected_rows(vout, runs)
    run = subprocess.run([opt.dovrin, "-f", "-L", opt.lib, simf], capture_output=True, text=True,
                         timeout=60)
    if run.returncode != 0:
        return [f"{name}: dovrin exited {run.returncode}\n{run.stdout}{run.stderr}"]
    got, comments = history_rows(os.path.join(opt.work, name + ".hst"), runs)
    problems = [f"{name}: {c}" for c in comments]
    for r in runs:
        problems += coverage_gaps(r)
        g, w = got[r.tag], want[r.tag]
        if len(g) != len(w):
            problems.append(f"{r.tag}: {len(g)} history rows, {len(w)} Verilog rows")
        for i, (gr, wr) in enumerate(zip(g, w)):
            if gr != wr:
                problems.append(f"{r.tag}: vector {i} {r.vecs[i]}: dovrin {gr} Verilog {wr} "
                                f"(outputs {' '.join(r.outputs)})")
                break
    return problems


def main():
    ap = argparse.ArgumentParser()
    for a in ("dovrin", "iverilog", "vvp", "lib", "cells", "work"):
        ap.add_argument("--" + a, required=True)
    ap.add_argument("--vectors", type=int, default=600)
    ap.add_argument("cells_to_check", nargs="*")
    opt = ap.parse_args()
    os.makedirs(opt.work, exist_ok=True)
    names = opt.cells_to_check or list(CELLS)
    runs = [Run(cell, mode, opt.vectors, k) for k, (cell, mode) in enumerate(
        (cell, mode) for cell in names for mode in modes(cell))]
    # Runs share a program as long as their outputs fit the 64 trace columns.
    batches, width = [[]], 0
    for r in runs:
        if width + len(r.outputs) > 64:
            batches.append([])
            width = 0
        batches[-1].append(r)
        width += len(r.outputs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = pool.map(lambda b: check_batch(opt, b[1], f"batch{b[0]}"), enumerate(batches))
    problems = [p for res in results for p in res]
    for p in problems:
        print(p)
    print(f"{len(names)} cells in {len(runs)} runs checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
