#!/usr/bin/env python3
"""Mutation fuzzer for the KVL compiler brisel.

Takes a seed corpus of KVL sources, mutates tokens, lines and bytes, and
runs a (sanitizer-built) brisel with -s on each mutant under a timeout.
A finding is a crash, a hang, a sanitizer report, an exit status other
than 0 or 1, or a simulation program written for an accepted source that
dovrin cannot parse. Each finding is saved under the output folder with
what was seen.

usage: kvlfuzz.py --bin <build>/bin --share <build>/share/varnex
                  [--runs N] [--jobs J] [--seed S] [--out DIR] seeds...
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

WORDS = [
    "CHIP", "PIN", "NODE", "EQUATIONS", "STATE", "CONDITIONS", "SIMULATION",
    "TRUTH_TABLE", "MEALY_MACHINE", "MOORE_MACHINE", "DEFAULT_BRANCH",
    "DEFAULT_OUTPUT", "HOLD_STATE", "START_UP", "REGISTERED", "COMBINATORIAL",
    "LATCHED", "TRACE_ON", "TRACE_OFF", "SETF", "PRLDF", "CLOCKF", "CHECK",
    "CHECKQ", "FOR", "TO", "DO", "BEGIN", "END", "IF", "THEN", "ELSE",
    "WHILE", "VECTOR", "PRELOAD", "GLOBAL", ".OUTF", ".CLKF", ".TRST",
    ".RSTF", ".SETF", ".J", ".K", ".T", ".D", ".FB", ".CMBF", "VCC", "GND",
    "REF16", "KVT20", "KVT24", "*", "+", "/", ":+:", ":*:", "=", ":=", "->",
    "(", ")", "{", "}", "[", "]", ";", ",", "..", "'b'", "'h'", "%", "1",
    "0", "99999999999999999999", "-1", "X", "Z", "A", "Q0", "CLK",
    "\n", " ", "\t", "\r", "\"", "'", "\x00", "\xff",
]

TOKEN_RE = re.compile(rb"[A-Za-z_0-9.]+|:[+*]:|:=|->|\s+|.", re.S)


def tokens(data):
    return TOKEN_RE.findall(data)


def mutate(data, corpus, rng):
    """One to four random edits of `data`."""
    for _ in range(rng.choice((1, 1, 1, 2, 3))):
        kind = rng.randrange(9)
        if kind <= 2:
            toks = tokens(data)
            if not toks:
                data = rng.choice(WORDS).encode("latin-1")
                continue
            i = rng.randrange(len(toks))
            if kind == 0:
                del toks[i]
            elif kind == 1:
                toks.insert(i, rng.choice(WORDS).encode("latin-1"))
            else:
                toks[i] = rng.choice(tokens(rng.choice(corpus)) or [b"X"])
            data = b"".join(toks)
        elif kind <= 5:
            lines = data.split(b"\n")
            i = rng.randrange(len(lines))
            if kind == 3:
                del lines[i]
            elif kind == 4:
                lines.insert(i, lines[rng.randrange(len(lines))])
            else:
                other = rng.choice(corpus).split(b"\n")
                lines.insert(i, rng.choice(other))
            data = b"\n".join(lines)
        elif kind == 6 and data:
            i = rng.randrange(len(data))
            data = data[:i] + bytes([rng.randrange(256)]) + data[i + 1:]
        elif kind == 7 and data:
            data = data[:rng.randrange(len(data) + 1)]
        else:
            toks = tokens(data)
            if len(toks) > 2:
                i, j = sorted(rng.sample(range(len(toks)), 2))
                toks[i:j] = toks[i:j] * rng.randint(2, 20)
                data = b"".join(toks)
    return data[:200000]


SAN_MARKS = (b"AddressSanitizer", b"UndefinedBehaviorSanitizer",
             b"LeakSanitizer", b"runtime error:")


def run_one(args, data, index):
    """Runs brisel (and dovrin on a written program); returns a finding text or None."""
    work = tempfile.mkdtemp(prefix="kvlfz_")
    try:
        src = os.path.join(work, "fz.kvl")
        with open(src, "wb") as f:
            f.write(data)
        env = dict(os.environ)
        env["VARNEX"] = os.path.join(args.share, "varnex.cfg")
        env.setdefault("ASAN_OPTIONS", "abort_on_error=0:detect_leaks=1")
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
        try:
            p = subprocess.run([os.path.join(args.bin, "brisel"), "-s", "fz.kvl"],
                               cwd=work, env=env, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=args.timeout)
        except subprocess.TimeoutExpired:
            return "hang", b""
        out = p.stdout + p.stderr
        if any(m in out for m in SAN_MARKS):
            return "sanitizer", out
        if p.returncode not in (0, 1):
            return "status %d" % p.returncode, out
        sim = os.path.join(work, "fz.sim")
        if p.returncode == 1 and os.path.exists(sim):
            return "sim left after failure", out
        if p.returncode == 1 and os.path.exists(os.path.join(work, "fz.ddb")):
            return "ddb left after failure", out
        if p.returncode == 0 and os.path.exists(sim):
            shutil.copy(os.path.join(args.share, "simprim.lib"), work)
            try:
                d = subprocess.run([os.path.join(args.bin, "dovrin"), "-f", "-L",
                                    "simprim.lib", "-U", "fz.sim"],
                                   cwd=work, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=5)
                dout = d.stdout + d.stderr
            except subprocess.TimeoutExpired as e:
                # A stimulus loop that never ends runs until stopped; only
                # what dovrin said while compiling the program counts.
                dout = (e.stdout or b"") + (e.stderr or b"")
            if b"Syntax error" in dout or any(m in dout for m in SAN_MARKS):
                with open(sim, "rb") as f:
                    return "dovrin rejects", out + b"\n---- dovrin\n" + dout + \
                        b"\n---- sim\n" + f.read()
        return None
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--share", required=True)
    ap.add_argument("--runs", type=int, default=2000)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=15)
    ap.add_argument("--out", default="kvlfuzz-out")
    ap.add_argument("seeds", nargs="+")
    args = ap.parse_args()
    # Private copies, so that a rebuild during the run does not break it.
    bindir = tempfile.mkdtemp(prefix="kvlfz_bin_")
    for prog in ("brisel", "dovrin"):
        shutil.copy2(os.path.join(args.bin, prog), bindir)
    args.bin = bindir
    args.share = os.path.abspath(args.share)
    corpus = []
    for s in args.seeds:
        with open(s, "rb") as f:
            corpus.append(f.read())
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    inputs = [mutate(rng.choice(corpus), corpus, rng) for _ in range(args.runs)]
    found = 0

    def job(i):
        return i, run_one(args, inputs[i], i)

    with ThreadPoolExecutor(args.jobs) as pool:
        for i, res in pool.map(job, range(args.runs)):
            if res is None:
                continue
            found += 1
            what, out = res
            base = os.path.join(args.out, "case%05d" % i)
            with open(base + ".kvl", "wb") as f:
                f.write(inputs[i])
            with open(base + ".txt", "wb") as f:
                f.write(what.encode() + b"\n" + out)
            print("case%05d: %s" % (i, what), flush=True)
    print("%d runs, %d findings" % (args.runs, found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
