"""e2ekit.py: what the Python end-to-end tests share: the failure they
raise, a case's environment (its scratch folder and the runs of the built
programs in it), and the reader of history files (its own reading rules,
written apart from the simulator)."""


import os
import shutil
import subprocess


class Failure(Exception):
    pass


class Env:
    """A case's environment: its own scratch folder under the test's work
    folder (opt.work), emptied at the start; the folders of the test's
    command line as attributes (env.bin, env.share, env.examples, ...); the
    configuration the test runs under (env.cfg); and the runs of the built
    programs in the folder."""

    def __init__(self, opt, case):
        for name, value in vars(opt).items():
            if name != "work":
                setattr(self, name, value)
        self.work = os.path.join(opt.work, case)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.cfg = os.environ["VARNEX"]

    def path(self, *names):
        return os.path.join(self.work, *names)

    def exists(self, name):
        return os.path.exists(self.path(name))

    def read(self, name, encoding="latin-1", **kw):
        """The file's text (open's other arguments in `kw`: newline="" keeps
        the CR of CR LF lines)."""
        with open(self.path(name), encoding=encoding, **kw) as f:
            return f.read()

    def write(self, name, text, mode=None):
        with open(self.path(name), "w") as f:
            f.write(text)
        if mode is not None:
            os.chmod(self.path(name), mode)
        return self.path(name)

    def copy(self, src, name=None):
        """Copies the file `src` into the folder (as `name`); gives its name
        there."""
        name = name or os.path.basename(src)
        shutil.copy(src, self.path(name))
        return name

    def program(self, prog):
        """A built program by its name, else one of the system's (jedutil)."""
        built = os.path.join(self.bin, prog)
        return built if os.path.exists(built) else shutil.which(prog) or prog

    def call(self, prog, *args, cfg=None, env=None, stdin=subprocess.DEVNULL, timeout=120):
        """Runs `prog` in the folder under the configuration `cfg` (else the
        test's), or with the whole environment `env`; gives the finished
        process, its output and errors apart."""
        if env is None:
            env = dict(os.environ, VARNEX=cfg or self.cfg)
        return subprocess.run([self.program(prog), *args], cwd=self.work, env=env, stdin=stdin,
                              capture_output=True, text=True, timeout=timeout)

    def run(self, prog, *args, check=False, **kw):
        """As call; gives the status and the output and errors together.
        With `check` a status other than 0 fails the case."""
        r = self.call(prog, *args, **kw)
        out = r.stdout + r.stderr
        if check:
            expect(r.returncode == 0, "%s %s exited %d\n%s" % (prog, " ".join(args), r.returncode, out))
        return r.returncode, out

    def compile(self, source, *opts):
        """Copies the KVL file `source` into the folder and compiles it with
        brisel -f (and `opts`); gives the design's base name."""
        base = os.path.splitext(self.copy(source))[0]
        self.run("brisel", "-f", *opts, base + ".kvl", check=True)
        return base

    def floran(self, *args, cfg=None):
        """floran compile -b with `args` (the design last): the device flow
        without its banner; gives the status and the output."""
        return self.run("floran", "compile", "-b", *args, cfg=cfg)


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
