#!/usr/bin/env python3
"""simpaths_e2e.py: the simulator's fast paths judged by its plain ones.

dovrin runs a program on its fast paths (fused expressions and calls, body
plans, a kernel that looks only at what a change concerns) unless the
environment sets VARNEX_SIM_PLAIN=1, when it runs every statement as its
cells and walks every signal and process as the language describes. Each
program here runs both ways, in steps and in asynchronous mode, each run in
a folder of its own; the two must end alike byte for byte: the status, the
output and every file the run leaves (the history, a trace file).

The programs: those the register-simulation suite left (the fitted designs'
and the designs' own, CTest fixture regsim_programs), those the model
check of the simulation library left (fixture simlib_programs), and the
bench's designs with Verilog twins (bench/perf: the Gray counter, the wide
designs, the full-device design) made here at small sizes, whose rows must
also be those of their twins in Icarus Verilog.

usage: simpaths_e2e.py --bin DIR --share DIR --bench DIR --regsim DIR
                       --models DIR --iverilog P --vvp P --work DIR CASE
"""
import glob
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Env, expect, run_case_main  # noqa: E402

MODES = (["-f"], ["-f", "-u"])


def folder_files(top):
    """Every file under `top` by its path from there, with its bytes."""
    files = {}
    for here, _, names in os.walk(top):
        for n in names:
            p = os.path.join(here, n)
            with open(p, "rb") as f:
                files[os.path.relpath(p, top)] = f.read()
    return files


def run_dovrin(env, folder, options, program, plain):
    """dovrin on `program` (a file in `folder`) with `options`, on the
    plain paths or the fast ones; gives its status and output."""
    run_env = dict(os.environ)
    run_env.pop("VARNEX_SIM_PLAIN", None)
    if plain:
        run_env["VARNEX_SIM_PLAIN"] = "1"
    lib = os.path.join(env.share, "simprim.lib")
    run = subprocess.run([os.path.join(env.bin, "dovrin"), *options, "-L", lib, program], cwd=folder,
                         env=run_env, capture_output=True, timeout=300)
    return run.returncode, run.stdout + run.stderr


def both_ways(env, sim, tag):
    """Runs the program `sim` both ways in each mode; a failure names the
    first difference. Gives the fast history of the steps mode."""
    base = os.path.basename(sim)
    history = None
    for options in MODES:
        ends = {}
        for plain in (True, False):
            folder = env.path(tag, "".join(options).replace("-", "") + ("-plain" if plain else "-fast"))
            os.makedirs(folder)
            shutil.copy(sim, folder)
            status, out = run_dovrin(env, folder, options, base, plain)
            ends[plain] = (status, out, folder_files(folder))
        what = "%s (%s)" % (sim, " ".join(options))
        (ps, po, pf), (fs, fo, ff) = ends[True], ends[False]
        expect(ps == fs, "%s: status %d on the plain paths, %d on the fast ones" % (what, ps, fs))
        expect(po == fo, "%s: the output differs\n--- plain\n%s--- fast\n%s" % (what, po.decode(), fo.decode()))
        expect(sorted(pf) == sorted(ff), "%s: the files differ: %s and %s" % (what, sorted(pf), sorted(ff)))
        for name in pf:
            expect(pf[name] == ff[name], "%s: %s differs between the plain paths and the fast ones" % (what, name))
        if options == ["-f"]:
            history = ff.get(os.path.splitext(base)[0] + ".hst")
    return history


def programs_under(top):
    progs = sorted(glob.glob(os.path.join(top, "**", "*.sim"), recursive=True))
    expect(progs, "no simulation programs under %s (its suite did not run?)" % top)
    return progs


def left_programs(env, top):
    for k, sim in enumerate(programs_under(top)):
        both_ways(env, sim, "p%03d" % k)


def case_regsim(env):
    """The programs the register-simulation suite left."""
    left_programs(env, env.regsim)


def case_models(env):
    """The programs the model check of the simulation library left."""
    left_programs(env, env.models)


# The bench's designs with twins, at small sizes: generator, its arguments,
# brisel's options.
BENCH = [
    ("gray", ["gen_gray.py", "-n", "100"], ["-f", "-s"]),
    ("lfsr", ["gen_wide.py", "--shape", "lfsr", "-n", "100"], ["-f", "-i", "-s"]),
    ("shift", ["gen_wide.py", "--shape", "shift", "-n", "100"], ["-f", "-i", "-s"]),
    ("adder", ["gen_wide.py", "--shape", "adder", "-n", "100"], ["-f", "-i", "-s"]),
    ("big", ["gen_kvl.py", "-n", "100"], ["-f", "-s"]),
]


def history_rows(text):
    return [line.rstrip(" ") for line in text.splitlines() if not line.startswith(";")]


def case_bench(env):
    """The bench's designs with Verilog twins: both ways alike, and the rows
    those of the twin in Icarus Verilog."""
    for name, gen, brisel in BENCH:
        gen_args = [sys.executable, os.path.join(env.bench, gen[0]), *gen[1:], "--verilog", name + ".v",
                    name + ".kvl"]
        for cmd in (gen_args, [os.path.join(env.bin, "brisel"), *brisel, name],
                    [env.iverilog, "-o", name + ".vvp", name + ".v"], [env.vvp, "-n", name + ".vvp"]):
            run = subprocess.run(cmd, cwd=env.work, capture_output=True, text=True, timeout=300)
            expect(run.returncode == 0, "%s: %s exited %d\n%s" % (name, cmd[0], run.returncode,
                                                                    run.stdout + run.stderr))
        history = both_ways(env, env.path(name + ".sim"), name)
        expect(history is not None, "%s: no history" % name)
        rows = history_rows(history.decode("latin-1"))
        twin = history_rows(env.read(name + ".rows"))
        expect(len(rows) >= 100, "%s: only %d rows" % (name, len(rows)))
        expect(rows == twin, "%s: the rows differ from those of the Verilog twin" % name)


CASES = {"regsim": case_regsim, "models": case_models, "bench": case_bench}

if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ["bin", "share", "bench", "regsim", "models", "iverilog", "vvp", "work"], Env))
