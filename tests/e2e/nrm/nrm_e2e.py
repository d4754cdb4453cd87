#!/usr/bin/env python3
"""nrm_e2e.py: NRM designs through the built programs with the built product
data, judged by a model of the design databases written apart from the
programs (ddbmodel.py) and, where a real part is fitted, by Debian's jedutil.

usage: nrm_e2e.py --bin DIR --examples DIR --testdata DIR --work DIR CASE
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)
from e2ekit import Env, expect, read_history, run_case_main  # noqa: E402
import ddbmodel  # noqa: E402
from fragments import FRAGMENTS, kvl, nrm  # noqa: E402
from macros import MACRO_CASES  # noqa: E402


def model(env, name):
    return ddbmodel.Model(env.path(name))


def same_logic(env, a, b, what):
    diffs = ddbmodel.compare(model(env, a), model(env, b))
    expect(not diffs, "%s: %s and %s differ:\n%s" % (what, a, b, "\n".join(diffs)))


# ---------------------------------------------------------------- cases

def case_fragments(env):
    """One fragment per statement kind and primitive class, written in NRM
    and in KVL: quelm's and brisel's design databases hold the same logic."""
    for name, nrm, kvl, qopts in FRAGMENTS:
        env.write(name + ".nrm", nrm)
        env.write(name + "_k.kvl", kvl)
        env.run("quelm", "-f", *qopts, name + ".nrm", check=True)
        env.run("brisel", "-f", name + "_k.kvl", check=True)
        same_logic(env, name + ".ddb", name + "_k.ddb", name)


EXAMPLE_TWINS = {
    "nrm_mux16l8.nrm": ("pal16l8_mux.kvl", ["-d"]),
    "nrm_counter.nrm": ("nrm_counter.kvl", []),
    "nrm_jkflops.nrm": ("nrm_jkflops.kvl", []),
}


def case_examples(env):
    """Every NRM example compiles, and holds the logic of the same design
    written in KVL (the twins in testdata, the KVL example of the 16L8)."""
    found = 0
    for name in sorted(os.listdir(env.examples)):
        if not name.endswith(".nrm"):
            continue
        found += 1
        expect(name in EXAMPLE_TWINS, name + ": no KVL twin to judge it by")
        twin, qopts = EXAMPLE_TWINS[name]
        src = os.path.join(env.examples, twin)
        if not os.path.exists(src):
            src = os.path.join(env.testdata, twin)
        env.copy(os.path.join(env.examples, name))
        env.copy(src)
        rc, out = env.run("quelm", "-f", *qopts, name, check=True)
        expect("WARNING" not in out, name + ": warnings\n" + out)
        env.run("brisel", "-f", twin, check=True)
        same_logic(env, name[:-4] + ".ddb", twin[:-4] + ".ddb", name)
    expect(found >= 3, "fewer NRM examples than expected")


def case_macros(env):
    """Every macro of the shipped library, called with every formal on a pin,
    against a reference model of what the macro is documented to do."""
    for macro, design, check in MACRO_CASES:
        env.write(macro + ".nrm", design)
        env.run("quelm", "-f", macro + ".nrm", check=True)
        m = model(env, macro + ".ddb")
        inputs, regs = m.variables()
        names = inputs + regs
        import itertools
        for bits in itertools.product([False, True], repeat=len(names)):
            v = dict(zip(names, bits))
            got = m.functions(v)
            for key, want in check(v).items():
                expect(got.get(key) == want, "%s: %s at %s is %s, not %s" % (macro, key, v, got.get(key), want))


def case_emulation(env):
    """The D and T equations that quelm adds to every J-K and S-R flip-flop
    compute the flip-flop's next state (D) and its change (T)."""
    env.copy(os.path.join(env.examples, "nrm_jkflops.nrm"))
    env.run("quelm", "-f", "nrm_jkflops.nrm", check=True)
    m = model(env, "nrm_jkflops.ddb")
    inputs, regs = m.variables()
    import itertools
    cells = [nl for nl in m.netlists if nl.kind in (ddbmodel.JK, ddbmodel.SR)]
    expect(len(cells) == 4, "J-K and S-R cells: %d" % len(cells))
    for nl in cells:
        expect(len(nl.ins) == len(nl.roles) + 2, "%s: no emulation inputs" % nl.type)
        d_name, t_name = nl.ins[-2].name, nl.ins[-1].name
        expect(d_name.startswith("d.") and t_name.startswith("t."), "emulation names %s %s" % (d_name, t_name))
        for bits in itertools.product([False, True], repeat=len(inputs + regs)):
            v = dict(zip(inputs + regs, bits))
            if nl.kind == ddbmodel.SR and m.value(nl.input("j").name, v) and m.value(nl.input("k").name, v):
                continue  # set and reset at once: an S-R flip-flop does not define it
            q = v[m.register_id(nl)]
            nxt = m.next_state(nl, v)
            expect(m.value(d_name, v) == nxt, "%s: D is not the next state at %s" % (d_name, v))
            expect(m.value(t_name, v) == (nxt != q), "%s: T is not the change at %s" % (t_name, v))


def case_sdf(env):
    """The expanded design quelm writes (.sdf) is an NRM file that quelm
    reads back to the same design."""
    env.copy(os.path.join(env.examples, "nrm_counter.nrm"))
    env.run("quelm", "-f", "nrm_counter.nrm", check=True)
    shutil.copy(env.path("nrm_counter.sdf"), env.path("again.nrm"))
    rc, out = env.run("quelm", "-f", "again.nrm", check=True)
    expect("RESOLVER" not in out, "the expanded design calls macros:\n" + out)
    same_logic(env, "nrm_counter.ddb", "again.ddb", "expanded design")


def case_roundtrip_nrm(env):
    """ostrin's NRM text of a design quelm compiled compiles again with
    quelm to the same design."""
    for name in ("nrm_counter.nrm", "nrm_jkflops.nrm", "nrm_mux16l8.nrm"):
        env.copy(os.path.join(env.examples, name))
        base = name[:-4]
        env.run("quelm", "-f", "-d", name, check=True)
        env.run("ostrin", "-f", "-z1", "-o", base + "_a", base, check=True)
        env.run("quelm", "-f", "-d", base + "_a.nrm", check=True)
        same_logic(env, base + ".ddb", base + "_a.ddb", name + " through ostrin -a")


def case_roundtrip_kvl(env):
    """ostrin's KVL text of a design brisel compiled compiles again with
    brisel to the same design: every KVL example."""
    for name in sorted(os.listdir(env.examples)):
        if not name.endswith(".kvl"):
            continue
        base = name[:-4]
        env.copy(os.path.join(env.examples, name))
        env.run("brisel", "-f", name, check=True)
        env.run("ostrin", "-f", "-p", "-o", base + "_p.kvl", base, check=True)
        env.run("brisel", "-f", base + "_p.kvl", check=True)
        same_logic(env, base + ".ddb", base + "_p.ddb", name + " through ostrin -p")


def case_simulation(env):
    """ostrin's simulation program of a design brisel compiled runs in
    dovrin to the history that brisel's own program gives."""
    found = 0
    for name in sorted(os.listdir(env.examples)):
        if not name.endswith(".kvl"):
            continue
        with open(os.path.join(env.examples, name)) as f:
            if "SIMULATION" not in f.read():
                continue
        found += 1
        base = name[:-4]
        env.copy(os.path.join(env.examples, name))
        env.run("brisel", "-f", "-s", name, check=True)
        env.run("dovrin", "-f", "-L", "simprim.lib", base + ".sim", check=True)
        env.run("ostrin", "-f", "-s", "-o", base + "_s", base, check=True)
        env.run("dovrin", "-f", "-L", "simprim.lib", base + "_s.sim", check=True)
        rows_a, _ = read_history(env.read(base + ".hst"))
        rows_b, _ = read_history(env.read(base + "_s.hst"))
        expect(len(rows_a) > 0, name + ": an empty history")
        expect(rows_a == rows_b, name + ": the histories differ")
    expect(found > 0, "no example with a SIMULATION section")


def case_fit(env):
    """NRM designs fit real parts with ferrod: the 16L8 example at its pins,
    a design without pins placed by the fitter; jedutil reads the JEDEC
    files, and the pin-assignment file of the fitted design names every pin
    of the fitter's pin list."""
    env.copy(os.path.join(env.examples, "nrm_mux16l8.nrm"))
    env.run("quelm", "-f", "-d", "nrm_mux16l8.nrm", check=True)
    env.run("ferrod", "-f", "-try", "nrm_mux16l8", check=True)
    rc, view = env.run("jedutil", "-view", "nrm_mux16l8.jed", "PAL16L8", check=True)
    for pin in (19, 18, 17, 16, 15):
        expect("/o%d =" % pin in view, "jedutil: no equation of pin %d\n%s" % (pin, view))
    env.copy(os.path.join(env.examples, "nrm_counter.nrm"))
    text = env.read("nrm_counter.nrm")
    import re
    env.write("unplaced.nrm", re.sub(r"@\d+", "", text))
    env.run("quelm", "-f", "unplaced.nrm", check=True)
    env.run("ferrod", "-f", "-try", "unplaced", check=True)
    rc, view = env.run("jedutil", "-view", "unplaced.jed", "GAL22V10", check=True)
    expect("Equations:" in view, "jedutil cannot read the JEDEC file\n" + view)
    env.run("ostrin", "-f", "-l", "unplaced.pin", "-o", "unplaced_view", "unplaced", check=True)
    pins = {}
    for line in env.read("unplaced.pin").splitlines():
        name, pin, side = [w.strip() for w in line.rstrip(";").split(",")]
        pins[name] = pin
    # The pin list: three numbers (the second the package's pin count),
    # then a line per pin, its signal last (a clock pin marked before it).
    ddp = env.read("unplaced.ddp").splitlines()
    count = int(ddp[1])
    names = [line.split()[-1] for line in ddp[3:3 + count]]
    fitted = 0
    for position, name in enumerate(names, 1):
        if name.startswith("@NC") or name in ("VCC", "GND"):
            continue
        fitted += 1
        expect(pins.get(name) == str(position), "pin %d (%s): the pin file says %s" % (position, name,
                                                                                        pins.get(name)))
    expect(fitted == 17, "fitted pins: %d" % fitted)


MUX_SIMULATION = """SIMULATION
TRACE_ON D0 D1 D2 D3 S0 S1 GN Y Q0 Q1 Q2 Q3
SETF /GN /S1 /S0 D0 /D1 /D2 /D3
CHECK /Y /Q0 Q1 Q2 Q3
SETF /D0
CHECK Y
SETF S0 D1
CHECK /Y Q0 /Q1 Q2 Q3
SETF S1 /S0 D2 /D1
CHECK /Y Q1 /Q2
SETF S0 /D2 D3
CHECK /Y Q2 /Q3
SETF GN
CHECK Y
TRACE_OFF
"""


def case_fit_simulation(env):
    """The NRM example of the PAL16L8 compiles, fits, and simulates: the KVL
    text of the fitted design (ostrin -p of the DDB file ferrod rewrote)
    with a SIMULATION section of checks at the pins runs in dovrin without
    a failed check."""
    env.copy(os.path.join(env.examples, "nrm_mux16l8.nrm"))
    env.run("quelm", "-f", "-d", "nrm_mux16l8.nrm", check=True)
    env.run("ferrod", "-f", "-try", "nrm_mux16l8", check=True)
    env.run("ostrin", "-f", "-p", "-z1", "-o", "fitted", "nrm_mux16l8", check=True)
    env.write("fitted.kvl", env.read("fitted.kvl") + MUX_SIMULATION)
    env.run("brisel", "-f", "-s", "fitted.kvl", check=True)
    rc, out = env.run("dovrin", "-f", "-L", "simprim.lib", "fitted.sim", check=True)
    expect("is not logic" not in out, "a check failed:\n" + out)
    rows, _ = read_history(env.read("fitted.hst"))
    expect(len(rows) == 6, "%d rows in the history" % len(rows))


def case_translate(env):
    """floran TRANSLATE turns an NRM design and an SMF design into KVL
    source that compiles with brisel to the design quelm compiled."""
    env.copy(os.path.join(env.examples, "nrm_counter.nrm"))
    env.run("floran", "translate", "nrm_counter.nrm", check=True)
    env.run("brisel", "-f", "-o", "translated", "nrm_counter.kvl", check=True)
    shutil.copy(env.path("nrm_counter.ddb"), env.path("quelm.ddb"))
    same_logic(env, "quelm.ddb", "translated.ddb", "TRANSLATE nrm_counter.nrm")
    found = 0
    for name in sorted(os.listdir(env.examples)):
        if not name.endswith(".smf"):
            continue
        found += 1
        base = name[:-4]
        env.copy(os.path.join(env.examples, name))
        env.run("floran", "translate", name, "-output", base + "_t.kvl", check=True)
        expect(os.path.exists(env.path(base + ".nrm")), name + ": no NRM file")
        shutil.copy(env.path(base + ".ddb"), env.path(base + "_q.ddb"))
        env.run("brisel", "-f", "-o", base + "_b", base + "_t.kvl", check=True)
        same_logic(env, base + "_q.ddb", base + "_b.ddb", "TRANSLATE " + name)
    expect(found > 0, "no SMF example")
    # A design that does not compile fails the flow and leaves no KVL text.
    env.write("broken.nrm", "PART: X\nEND$\n")
    rc, out = env.run("floran", "translate", "broken.nrm")
    expect(rc == 1, "a broken design: floran exited %d\n%s" % (rc, out))
    expect(not os.path.exists(env.path("broken.kvl")), "a broken design left broken.kvl")


# The next state of each register of the J-K designs in pin values (p[n] is
# pin n), and the states at which an S-R flip-flop is undefined.
JKFLOPS_NEXT = {
    23: lambda p: p[2] and not p[23] or not p[3] and p[23],
    22: lambda p: p[4] and not p[22] or not p[4] and p[22],
    21: lambda p: None if p[5] and p[6] else p[5] and not p[21] or not p[6] and p[21],
    20: lambda p: p[23] and not p[20] or not p[22] and p[20],
}
JK_NEXT = {
    "nrm_jkflops.nrm": JKFLOPS_NEXT,
    "nrm_jkflops.kvl": JKFLOPS_NEXT,
    "jk_tied.nrm": {
        23: lambda p: p[2] and not p[23] or p[23],
        22: lambda p: not p[22] or not p[3] and p[22],
        21: lambda p: p[4] and not p[21] or p[21],
    },
}


def case_fit_jk(env):
    """J-K and S-R flip-flops fit the 22V10, whose registers are D alone,
    from NRM through quelm and from KVL through brisel: ferrod programs the
    D form of each (also where the toggle form would need fewer terms), and
    the equations jedutil reads from the JEDEC file compute every
    register's next state."""
    import itertools
    import re
    sys.path.insert(0, os.path.join(HERE, "..", "device"))
    from device_e2e import jed_value, parse_view
    for name, nexts in JK_NEXT.items():
        src = os.path.join(env.examples if name.endswith(".nrm") and name.startswith("nrm_") else env.testdata, name)
        env.copy(src)
        base = name[:-4]
        env.run("quelm" if name.endswith(".nrm") else "brisel", "-f", name, check=True)
        env.run("ferrod", "-f", base, check=True)
        rc, view = env.run("jedutil", "-view", base + ".jed", "GAL22V10", check=True)
        kinds, eqs, oes, _ = parse_view(view)
        for pin, nxt in nexts.items():
            expect(pin in eqs and eqs[pin][1], "%s: pin %d is not registered\n%s" % (name, pin, view))
            neg, _, products = eqs[pin]
            used = sorted({pin} | {int(re.sub(r"\D", "", n)) for p in products for n, _ in p} |
                          {2, 3, 4, 5, 6, 20, 21, 22, 23})
            for bits in itertools.product((False, True), repeat=len(used)):
                pins = dict(zip(used, bits))
                want = nxt(pins)
                if want is None:
                    continue
                got = jed_value(products, pins, kinds) != neg
                expect(got == bool(want), "%s: pin %d's next state is %s at %s\n%s" % (name, pin, got, pins,
                                                                                      view))


def equation_lines(text, section):
    """The lines of the equations section of an NRM or KVL text."""
    body = text.split(section, 1)[1].split("END$", 1)[0]
    return [line.strip() for line in body.splitlines() if line.strip()]


def case_two_level(env):
    """An equation whose De Morgan form has fewer products takes it as a sum
    of products, in quelm's design (which asks for no expansion) as in
    brisel's: the NRM and KVL texts written back are two-level, with the
    one product left of (A + B) * D' * B'."""
    env.write("dm.nrm", nrm([("A", 2), ("B", 3), ("D", 4)], [("Y", 23)], "    Y = CONF(T0, VCC)\n",
                            "    T0 = D + A'*B' + B;\n"))
    env.write("dm_k.kvl", kvl([("A", 2), ("B", 3), ("D", 4), ("Y COMB", 23)], "Y = D + /A * /B + B\n"))
    env.run("quelm", "-f", "dm.nrm", check=True)
    env.run("brisel", "-f", "dm_k.kvl", check=True)
    same_logic(env, "dm.ddb", "dm_k.ddb", "T0")
    for base in ("dm", "dm_k"):
        env.run("ostrin", "-f", "-o", base + "_a.nrm", base, check=True)
        env.run("ostrin", "-f", "-p", "-o", base + "_p.kvl", base, check=True)
        nrm_eqs = equation_lines(env.read(base + "_a.nrm"), "EQUATIONS:")
        kvl_eqs = equation_lines(env.read(base + "_p.kvl"), "\nEQUATIONS\n")
        for line in nrm_eqs + kvl_eqs:
            expect("(" not in line, "%s: an equation of more than two levels: %s" % (base, line))
        expect(kvl_eqs[0] == "/Y = A * /D * /B", "%s: KVL text\n%s" % (base, "\n".join(kvl_eqs)))
    expect(equation_lines(env.read("dm_a.nrm"), "EQUATIONS:") == ["T0' = A * D' * B';"],
           env.read("dm_a.nrm"))


def case_bench_designs(env):
    """The benchmark's generated designs compile: the NRM design of
    bench/perf/gen_nrm.py with quelm, the SMF design of gen_smf.py through
    morlat and quelm, with no error."""
    gen = os.path.join(env.examples, "..", "bench", "perf")
    subprocess.run([sys.executable, os.path.join(gen, "gen_nrm.py"), env.path("big.nrm")], check=True)
    rc, out = env.run("quelm", "-f", "big.nrm", check=True)
    expect("ERROR" not in out, "gen_nrm.py's design:\n" + out)
    subprocess.run([sys.executable, os.path.join(gen, "gen_smf.py"), env.path("machines.smf")], check=True)
    env.run("morlat", "-f", "machines.smf", check=True)
    rc, out = env.run("quelm", "-f", "machines.nrm", check=True)
    expect("ERROR" not in out, "gen_smf.py's design:\n" + out)


def case_prefix(env):
    """A signal-name prefix (-z415) goes on every name of the design but the
    supplies: VCC and GND, also where a macro's DEFAULT gives them to an
    omitted argument (DEC24's enable in nrm_counter.nrm), stay the design's
    one VCC and GND, and the prefixed examples compile."""
    runs = [(ex, opts) for ex, (_, opts) in EXAMPLE_TWINS.items()] + [("nrm_counter.nrm", ["-d"])]
    for ex, opts in runs:
        name = env.copy(os.path.join(env.examples, ex))
        env.run("quelm", "-f", *opts, "-z415", "U1.", name, check=True)
        ddb = env.read(name[:-4] + ".ddb")
        for supply in ("U1.VCC", "U1.GND"):
            expect(supply not in ddb, "%s %s: %s in the design database" % (ex, " ".join(opts), supply))


CASES = {
    "fragments": case_fragments,
    "examples": case_examples,
    "macros": case_macros,
    "emulation": case_emulation,
    "sdf": case_sdf,
    "roundtrip_nrm": case_roundtrip_nrm,
    "roundtrip_kvl": case_roundtrip_kvl,
    "simulation": case_simulation,
    "fit": case_fit,
    "fit_simulation": case_fit_simulation,
    "translate": case_translate,
    "fit_jk": case_fit_jk,
    "two_level": case_two_level,
    "bench_designs": case_bench_designs,
    "prefix": case_prefix,
}

if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ["bin", "examples", "testdata", "work"], Env))
