#!/usr/bin/env python3
"""examples_e2e.py: every shipped example through the flows to a JEDEC file
with test vectors that pass on the programmed part.

A KVL example goes through `floran COMPILE`; an SMF or NRM example through
`floran TRANSLATE` first, and since those languages have no simulation
section, the KVL text it gives gets the simulation that testdata/ keeps for
it (<example>.sim) before COMPILE. Every example must have a simulation:
its vectors are the JEDEC file's test of the part. The flow must end with
exit status 0 and a JEDEC file holding one vector per history row, the
fitted design's simulation must pass every CHECK, the design's own
simulation (brisel -s) must show the same rows, and on a real part the
functional tester of the test kit must pass every vector.

usage: examples_e2e.py --bin DIR --kit DIR --examples DIR --testdata DIR
                       --work DIR EXAMPLE
"""
import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import (Env, Failure, expect, functional_test, jed_vectors, read_history,  # noqa: E402
                    same_rows, source_history)

# The parts the functional tester models: the real parts of the examples.
REAL_PARTS = {"PAL16L8", "PAL16R4", "PAL16R6", "PAL16R8", "PAL20L8", "PAL20R8", "PAL22V10", "GAL22V10",
              "GAL16V8"}


def kvl_of(env, example):
    """The KVL file the device flow takes for the example, with its
    simulation section."""
    env.copy(os.path.join(env.examples, example))
    base, ext = os.path.splitext(example)
    if ext.lower() == ".kvl":
        text = env.read(example)
        expect(re.search(r"^\s*SIMULATION\b", text, re.M | re.I), "%s has no SIMULATION section" % example)
        return example
    sim = os.path.join(env.testdata, example + ".sim")
    expect(os.path.exists(sim), "%s has no simulation in %s" % (example, env.testdata))
    kvl = base + "_t.kvl"
    rc, out = env.run("floran", "translate", "-b", example, kvl)
    expect(rc == 0 and os.path.exists(env.path(kvl)), "floran TRANSLATE %s exited %d\n%s" % (example, rc, out))
    with open(sim) as f, open(env.path(kvl), "a") as k:
        k.write(f.read())
    return kvl


def check_example(env, example):
    kvl = kvl_of(env, example)
    base = os.path.splitext(kvl)[0]
    rc, out = env.floran(kvl)
    expect(rc == 0, "floran COMPILE %s exited %d\n%s" % (kvl, rc, out))
    m = re.search(r"Design fits the (\S+?)\.", out)
    expect(m, "no fit reported:\n" + out)
    part = m.group(1).upper()
    rows, comments = read_history(env.read(base + ".hst"))
    expect(rows, "the simulation wrote no rows")
    expect(not comments, "the fitted design's simulation says\n" + "\n".join(comments))
    vectors = jed_vectors(env.read(base + ".jed"))
    expect(sorted(vectors) == list(range(1, len(rows) + 1)),
           "%d vectors for %d history rows" % (len(vectors), len(rows)))
    own, comments = source_history(env.bin, env.path(kvl), env.path("source"))
    expect(not comments, "the design's own simulation says\n" + "\n".join(comments))
    same_rows(own, rows, "the design's own and the fitted simulation")
    if part in REAL_PARTS:
        functional_test(env.kit, env.path(base + ".jed"), part)
    return part


def main():
    ap = argparse.ArgumentParser()
    for a in ("bin", "kit", "examples", "testdata", "work"):
        ap.add_argument("--" + a, required=True)
    ap.add_argument("example")
    opt = ap.parse_args()
    try:
        part = check_example(Env(opt, opt.example), opt.example)
    except Failure as e:
        print("FAIL %s: %s" % (opt.example, e))
        return 1
    print("ok %s (%s)" % (opt.example, part))
    return 0


if __name__ == "__main__":
    sys.exit(main())
