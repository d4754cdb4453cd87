"""e2ekit.py: what the Python end-to-end tests share: the failure they
raise, a case's scratch folder, and the reader of history files (its own
reading rules, written apart from the simulator)."""


import os
import shutil


class Failure(Exception):
    pass


class WorkDir:
    """A case's own scratch folder under the test's work folder, emptied at
    the start, with the configuration the test runs under."""

    def __init__(self, work_root, case):
        self.work = os.path.join(work_root, case)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.cfg = os.environ["VARNEX"]

    def path(self, name):
        return os.path.join(self.work, name)

    def read(self, name):
        with open(self.path(name), encoding="latin-1") as f:
            return f.read()


def expect(cond, what):
    if not cond:
        raise Failure(what)


def read_history(text):
    """The history file by its reading rules: labels of the position lines,
    the column layout of the first name row, the rows and comment lines.
    Gives the rows (a dict by label, "_preload" for a preload row) and the
    comment lines."""
    labels, digits, names, rows, comments = [], [], [], [], []
    header = True
    for line in text.splitlines():
        if line.startswith("; position"):
            parts = line.split("\t")
            labels.append(parts[2].strip('"'))
            digits.append(int(parts[4]) if parts[3] == "M" else 1)
        elif line.startswith(";"):
            if header and line.startswith("; -"):
                header = False
            elif header and line[2:].strip():
                names.append(line[2:])
            elif not header:
                comments.append(line)
        else:
            rows.append(line)
    cols = [i + 2 for i, c in enumerate(names[0]) if c != " "] if names else []
    expect(len(cols) == len(labels), "history: name row does not fit the position lines")
    table = []
    for row in rows:
        table.append({lab: row[c:c + d].strip() for lab, c, d in zip(labels, cols, digits)})
        table[-1]["_preload"] = row.startswith("P ")
    return table, comments


def jed_vectors(jed):
    """The V fields of a JEDEC file: number -> test conditions, pin 1 first."""
    import re

    return {int(n): v for n, v in re.findall(r"V(\d+)\s+([^*]*)\*", jed)}


def same_rows(a, b, what):
    """Two histories (as read_history gives them) with the same rows in the
    columns they share."""
    expect(len(a) == len(b), "%s: %d rows against %d" % (what, len(a), len(b)))
    for i, (x, y) in enumerate(zip(a, b)):
        keys = sorted(set(x) & set(y))
        expect([x[k] for k in keys] == [y[k] for k in keys], "%s: row %d differs: %s against %s" % (what, i + 1, x, y))


def source_history(bin_dir, kvl, work):
    """The design's own simulation of a KVL file: brisel -s, then dovrin, in
    the folder `work` (made when missing); gives the history's rows and
    comment lines."""
    import subprocess

    os.makedirs(work, exist_ok=True)
    base = os.path.splitext(os.path.basename(kvl))[0]
    shutil.copy(kvl, os.path.join(work, base + ".kvl"))
    for prog, args in (("brisel", ["-f", "-s", base + ".kvl"]), ("dovrin", ["-f", "-L", "simprim.lib", base + ".sim"])):
        run = subprocess.run([os.path.join(bin_dir, prog), *args], cwd=work, capture_output=True, text=True,
                             timeout=60)
        expect(run.returncode == 0, "%s %s exited %d\n%s" % (prog, base, run.returncode, run.stdout + run.stderr))
    with open(os.path.join(work, base + ".hst"), encoding="latin-1") as f:
        return read_history(f.read())


def functional_test(kit, jed, part):
    """The test kit's functional tester on a JEDEC file: its vectors replayed
    on a model of the programmed part must all pass."""
    import subprocess
    import sys

    run = subprocess.run([sys.executable, os.path.join(kit, "jedtest.py"), jed, part], capture_output=True,
                         text=True, timeout=120)
    expect(run.returncode == 0, "%s: the vectors fail on the %s\n%s" % (jed, part, run.stdout + run.stderr))


def run_case_main(cases, option_names, make_env):
    """The command line of a case-per-run test: --NAME DIR for each option
    name, then the case; runs it and gives the exit status."""
    import argparse

    ap = argparse.ArgumentParser()
    for a in option_names:
        ap.add_argument("--" + a, required=True)
    ap.add_argument("case", choices=sorted(cases))
    opt = ap.parse_args()
    try:
        cases[opt.case](make_env(opt, opt.case))
    except Failure as e:
        print(f"FAIL {opt.case}: {e}")
        return 1
    print(f"ok {opt.case}")
    return 0
