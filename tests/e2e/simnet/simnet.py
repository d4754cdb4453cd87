#!/usr/bin/env python3
"""simnet.py: random process networks in the simulation language, each run
by dovrin and, as its Verilog twin, by Icarus Verilog, with the history
rows compared.

A network is a set of processes with sensitivity lists over input signals
that the stimulus sets and nets that the processes write: combinational
bodies, bodies clocked by isrising/isfalling or by a level kept in a
`.prev` variable of their own, groups of inputs and nets (with known,
unknown and disabled members) and processes that watch them, stimulus that
enables, disables and drives signals and groups, an interposed procedure
(with and without -U, which adds a row after every delta iteration), `exit`
in the interposed procedure and in a process body, unknown levels, and
traces of signals and groups at any positions.

The twin writes every watched signal with a nonblocking assignment, so that
a process's writes reach the others together after the pass, as the
simulator's pending levels do; each pass of the simulator is three time
units of the twin (the writes land, the interposed procedure runs, the
processes woken run), so that a row of -U mode and a call of the
interposed procedure have a time of their own. The twin translates each
operator and built-in by the language's own definition (an `if` takes its
branch on anything but 0, so also on unknown; a disabled signal reads
unknown; a group is its members' integer, -1 with an unknown member, -2
with a disabled one) and shows its rows through a formatter of the history
file's layout written here, apart from the simulator. A row must be the
same text as dovrin's.

Forms whose meaning differs between the simulator and Verilog on purpose
are not generated; EXCLUDED names each and says why, and `excluded_forms`
finds them in a network, so that the reducer never makes one.

usage: simnet.py --dovrin P --iverilog P --vvp P --work DIR
                 [--seed S] [--count N] [--jobs J] [--reduce N] [--keep DIR]
                 [--known] [--forms F,...] [--show]
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

from netforms import FORMS
from netgen import generate
from netreduce import reduce
from nettext import sim_program
from nettwin import twin_rows, twin_time, verilog_twin


def dovrin_rows(path):
    """The rows of a history file, and its error and warning lines."""
    rows, comments = [], []
    with open(path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(";"):
                if "ERROR" in line or "WARNING" in line:
                    comments.append(line)
            else:
                rows.append(line)
    return rows, comments


class Verdict:
    """A network's verdict: "same", "rows" (rows differ), "row_count" or
    "dovrin" (it failed or reported), with the rows side by side."""

    def __init__(self, seed, kind, text=""):
        self.seed, self.kind, self.text = seed, kind, text

    def failed(self):
        """Whether the rows differ or dovrin failed."""
        return self.kind != "same"


def run_dovrin(opt, net, base):
    """Runs the network's program; gives its rows, or None and what went
    wrong."""
    path = os.path.join(opt.work, base + ".sim")
    with open(path, "w") as f:
        f.write(sim_program(net))
    args = [opt.dovrin, "-f"] + (["-u"] if net.async_mode else []) + [path]
    r = subprocess.run(args, capture_output=True, text=True, timeout=60, cwd=opt.work)
    out = r.stdout + r.stderr
    if r.returncode != 0:
        return None, f"dovrin exited {r.returncode}\n{out}"
    rows, comments = dovrin_rows(os.path.join(opt.work, base + ".hst"))
    said = [l for l in out.splitlines() if "ERROR" in l or "WARNING" in l]
    if comments or said:
        return None, "dovrin says\n" + "\n".join(comments or said)
    return rows, None


def run_twins(opt, nets, base):
    """Runs the twins of `nets` in one Verilog file; gives each one's row
    lines and the steps its exits ended, by seed, or raises with the
    word of iverilog or vvp."""
    path = os.path.join(opt.work, base + ".v")
    with open(path, "w") as f:
        for net in nets:
            f.write(verilog_twin(net, f"net{net.seed}"))
        # A twin whose processes keep waking each other ends here.
        end = max(twin_time(net) for net in nets) + 10
        f.write(f"module simnet_end; initial #{end} $finish; endmodule\n")
    vvp = os.path.join(opt.work, base + ".vvp")
    c = subprocess.run([opt.iverilog, "-o", vvp, path], capture_output=True, text=True)
    if c.returncode != 0:
        raise RuntimeError(f"iverilog {path}:\n{c.stdout}{c.stderr}")
    r = subprocess.run([opt.vvp, "-n", vvp], capture_output=True, text=True, timeout=120)
    lines = {net.seed: [] for net in nets}
    halts = {net.seed: 0 for net in nets}
    ended = set()
    for line in r.stdout.splitlines():
        m = re.match(r"([RAHE]) net(\d+)", line)
        if not m:
            continue
        seed = int(m.group(2))
        if m.group(1) == "E":
            ended.add(seed)
        elif m.group(1) == "H":
            halts[seed] += 1
        else:
            lines[seed].append(line)
    missing = [n.seed for n in nets if n.seed not in ended]
    if missing:
        raise RuntimeError(f"vvp {vvp}: twins {missing} did not end\n{r.stdout[-2000:]}{r.stderr}")
    return lines, halts


def compare(net, got, err, raw):
    """The verdict on dovrin's rows (or its failure) against the twin's."""
    if err:
        return Verdict(net.seed, "dovrin", err)
    want = twin_rows(net, raw)
    if got == want:
        return Verdict(net.seed, "same")
    text = []
    for i in range(max(len(got), len(want))):
        g = got[i] if i < len(got) else "(none)"
        w = want[i] if i < len(want) else "(none)"
        mark = "  " if g == w else "<>"
        text.append(f"{mark} row {i + 1:3d}  dovrin |{g.rstrip()}|  vvp |{w.rstrip()}|")
    kind = "rows" if len(got) == len(want) else "row_count"
    return Verdict(net.seed, kind, "\n".join(text))


def happenings(net, raw, halts):
    """What the twin shows happened in a network: steps an exit ended, rows
    of -U mode."""
    return {"exit": halts, "async_rows": sum(1 for line in raw if line.startswith("A"))}


def judge(opt, nets, base):
    """The verdict of every network of `nets`, each with what happened."""
    raws, halts = run_twins(opt, nets, base)
    out = []
    for net in nets:
        got, err = run_dovrin(opt, net, f"n{net.seed}")
        v = compare(net, got, err, raws[net.seed])
        v.happened = happenings(net, raws[net.seed], halts[net.seed])
        out.append(v)
    return out


def run_all(opt, seeds):
    """Draws the networks of `seeds` and judges them, a batch of twins to a
    Verilog file."""
    os.makedirs(opt.work, exist_ok=True)
    forms = set(opt.forms.split(",")) | {"comb"} if opt.forms else None
    nets = [generate(s, forms, opt.known) for s in seeds]
    batches = [nets[i:i + opt.batch] for i in range(0, len(nets), opt.batch)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=opt.jobs) as pool:
        results = list(pool.map(lambda b: judge(opt, b[1], f"batch{b[0]}"), enumerate(batches)))
    verdicts = [v for res in results for v in res]
    return nets, verdicts


def print_failure(opt, net, v):
    """Prints a failing network's program and its rows side by side; with
    --keep also writes its program and twin there."""
    print(f"=== network {v.seed} ({v.kind}; forms {' '.join(sorted(net.forms))})")
    if opt.keep:
        os.makedirs(opt.keep, exist_ok=True)
        with open(os.path.join(opt.keep, f"n{v.seed}.sim"), "w") as f:
            f.write(sim_program(net))
        with open(os.path.join(opt.keep, f"n{v.seed}.v"), "w") as f:
            f.write(verilog_twin(net, f"net{net.seed}"))
    print(sim_program(net).rstrip())
    print(f"--- run {'dovrin -u' if net.async_mode else 'dovrin'}")
    print(v.text)


def report(opt, nets, verdicts):
    """Prints each failing network (reduced with --reduce), the forms
    drawn, what happened and the count; gives the exit status."""
    by_seed = {n.seed: n for n in nets}
    failed = [v for v in verdicts if v.failed()]
    for i, v in enumerate(failed):
        net = by_seed[v.seed]
        if i < opt.reduce:
            net, v, _ = reduce(net, v, lambda c: judge(opt, [c], f"reduce{c.seed}")[0], opt.known)
        print_failure(opt, net, v)
    forms = {f: sum(1 for n in nets if f in n.forms) for f in FORMS}
    print("forms: " + ", ".join(f"{f} {k}" for f, k in forms.items()))
    exits = [v for v in verdicts if v.happened["exit"]]
    rows = [v for v in verdicts if v.happened["async_rows"]]
    print(f"happened: steps ended by exit in {len(exits)} networks, "
          f"rows of -U mode in {len(rows)} networks")
    print(f"{len(verdicts)} networks, {len(verdicts) - len(failed)} with identical rows, "
          f"{len(failed)} differ")
    return 1 if failed else 0


def main():
    """Judges --count networks from --seed (or shows one with --show)."""
    ap = argparse.ArgumentParser()
    for a in ("dovrin", "iverilog", "vvp", "work"):
        ap.add_argument("--" + a, required=True)
    ap.add_argument("--seed", type=int, default=1, help="the first network's seed")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--batch", type=int, default=50, help="twins per Verilog file")
    ap.add_argument("--reduce", type=int, default=0, metavar="N",
                    help="shrink the first N failing networks")
    ap.add_argument("--keep", help="folder for the failing networks' programs and twins")
    ap.add_argument("--show", action="store_true", help="print the first network's program and twin")
    ap.add_argument("--known", action="store_true", help="draw the forms of known faults too")
    ap.add_argument("--forms", help="every network with these forms (a comma list)")
    opt = ap.parse_args()
    opt.work = os.path.abspath(opt.work)
    if os.sep in opt.dovrin:
        opt.dovrin = os.path.abspath(opt.dovrin)  # it runs in the work folder
    if opt.show:
        net = generate(opt.seed, None, opt.known)
        print(sim_program(net))
        print(verilog_twin(net, f"net{net.seed}"))
        return 0
    shutil.rmtree(opt.work, ignore_errors=True)
    seeds = list(range(opt.seed, opt.seed + opt.count))
    nets, verdicts = run_all(opt, seeds)
    return report(opt, nets, verdicts)


if __name__ == "__main__":
    sys.exit(main())
