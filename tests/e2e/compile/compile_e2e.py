#!/usr/bin/env python3
"""compile_e2e.py: `floran COMPILE` on designs that name no device, run
through the PLDFLOW compile flow with the built programs and product data:
brisel writes the design database and the simulation program, dovrin runs
it with the model library and leaves the history and trace files.

usage: compile_e2e.py --bin DIR --examples DIR --testdata DIR --work DIR CASE
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Env, expect, read_history, run_case_main  # noqa: E402


def no_device(env, name, src):
    """Copies a design with its CHIP line's device word taken out."""
    with open(os.path.join(src, name)) as f:
        text = f.read()
    text = re.sub(r"^(CHIP\s+\w+)[ \t]+[\w-]+[ \t]*$", r"\1", text, count=1, flags=re.M)
    with open(env.path(name), "w") as f:
        f.write(text)
    return "SIMULATION" in text


# ---------------------------------------------------------------- cases

def case_examples(env):
    """Every shipped example, without its device: exit 0 and the DDB; the
    ones with a SIMULATION section also leave the program, history and trace
    files, and none of their checks fails."""
    found = 0
    for name in sorted(os.listdir(env.examples)):
        if not name.endswith(".kvl"):
            continue
        found += 1
        base = name[:-4]
        has_sim = no_device(env, name, env.examples)
        rc, out = env.floran(base)
        expect(rc == 0, f"{name}: floran exited {rc}\n{out}")
        expect(env.exists(base + ".ddb"), f"{name}: no DDB file")
        if has_sim:
            for ext in ("sim", "hst", "trf"):
                expect(env.exists(f"{base}.{ext}"), f"{name}: no .{ext} file")
            hst = env.read(base + ".hst")
            expect("is not logic" not in hst and "ERROR" not in hst,
                   f"{name}: the simulation reports\n{hst}")
    expect(found > 0, "no examples found")


def case_counter(env):
    """The counter's history counts as its SIMULATION section says: clear,
    one step up per rising clock, held with CE low, then wrapping to 0."""
    env.copy(os.path.join(env.testdata, "count4.kvl"))
    rc, out = env.floran("count4.kvl")
    expect(rc == 0, f"floran exited {rc}\n{out}")
    table, comments = read_history(env.read("count4.hst"))
    expect(not comments, f"comments in the history: {comments}")
    counts = [r["CNT"] for r in table]
    # Rows: the first vector (unknown), the clearing clock, CLR released, 15
    # counting clocks, the held clock, the wrapping clock; two rows a clock.
    want = ["X", "0", "0", "0"] + [f"{n:X}" for n in range(1, 16) for _ in (0, 1)]
    want += ["F", "F", "F", "F", "0", "0"]
    expect(counts == want, f"CNT column {counts}, expected {want}")
    for r in table[1:]:
        bits = "".join("1" if r[q] == "H" else "0" for q in ("Q3", "Q2", "Q1", "Q0"))
        expect(f"{int(bits, 2):X}" == r["CNT"], f"Q columns disagree with CNT in {r}")
    expect(table[32]["CARRY"] == "H" and table[33]["CARRY"] == "H", "CARRY not high at 15")
    expect(table[3]["CLK"] == "0" and table[4]["CLK"] == "1", "stimulus not driven (1/0)")
    trf = env.read("count4.trf").splitlines()
    expect(trf[:4] == ["CCCCC", "LELNA", "K RTR", "    R"], f"trace header {trf[:6]}")
    expect(trf[6:10] == ["011XX", "11100", "01100", "01000"], f"trace rows {trf[6:10]}")


def case_pin_feedback(env):
    """An I/O pin: the cell drives it (H/L), lets it float (Z), the outside
    drives it (1/0) and the feedback follows the pin; a latch holds."""
    env.copy(os.path.join(env.testdata, "iopin.kvl"))
    rc, out = env.floran("iopin")
    expect(rc == 0, f"floran exited {rc}\n{out}")
    table, comments = read_history(env.read("iopin.hst"))
    expect(not comments, f"comments in the history: {comments}")
    io = [r["IO"] for r in table]
    f = [r["F"] for r in table]
    lat = [r["L"] for r in table]
    expect(io == ["L", "H", "Z", "1", "0", "0", "0", "0"], f"IO column {io}")
    expect(f == ["L", "H", "X", "H", "L", "L", "L", "L"], f"F column {f}")
    expect(lat == ["X", "X", "X", "X", "X", "H", "H", "H"], f"L column {lat}")


def case_failing_check(env):
    """A CHECK that fails prints its message, adds its vector, and the flow
    still succeeds."""
    env.copy(os.path.join(env.testdata, "badcheck.kvl"))
    rc, out = env.floran("badcheck")
    expect(rc == 0, f"floran exited {rc}\n{out}")
    expect("INFO SIM: Warning Y is not logic 0" in out, f"no check message\n{out}")
    hst = env.read("badcheck.hst")
    table, comments = read_history(hst)
    expect(comments == [";  INFO SIM: Warning Y is not logic 0"], f"comments {comments}")
    expect([r["Y"] for r in table] == ["H", "H", "L"], f"rows {table}")


def case_self_compare(env):
    """A relation or an exclusive or of a signal with itself keeps both
    operands: each IF takes the branch its relation gives with V = 0, and
    A :+: A is 0 in an equation as in a condition, as is A :+: /(/A)."""
    env.copy(os.path.join(env.testdata, "selfcmp.kvl"))
    rc, out = env.floran("selfcmp")
    expect(rc == 0, f"floran exited {rc}\n{out}")
    expect("is not logic" not in out, f"a wrong branch or a wrong equation\n{out}")
    sim = env.read("selfcmp.sim")
    conds = [c for c in re.findall(r"^if\s+\((.*)\)\s*\{", sim, flags=re.M) if not re.search("[YZU]", c)]
    expect(len(conds) == 9, f"conditions {conds}")
    for c in conds:
        expect(re.search(r"@?[AV]\)?\s*(==|!=|<=|>=|<|>|:\+:)\s*@?[AV]", c), f"condition {c}")
    table, comments = read_history(env.read("selfcmp.hst"))
    expect(not comments, f"comments in the history: {comments}")


def case_syntax_error(env):
    """A syntax error fails the flow with the compiler's numbered error; an
    earlier run's program and results are gone, none is simulated."""
    env.copy(os.path.join(env.testdata, "syntax.kvl"))
    for ext in ("sim", "hst", "trf"):
        with open(env.path("syntax." + ext), "w") as f:
            f.write("stale\n")
    # An earlier run's program carries the writer's closing line.
    with open(env.path("syntax.sim"), "a") as f:
        f.write("\n; Simulation program written by Varnex Release [2.0] SID [2.70]\n")
    rc, out = env.floran("syntax")
    expect(rc == 1, f"floran exited {rc}\n{out}")
    expect(re.search(r"ERROR E43\d\d-KVLTODDB:  .* on line 8 at ", out), f"no syntax error\n{out}")
    expect(re.search(r"ERROR E4162-FLORAN:  .*/brisel\n", out), f"no flow error\n{out}")
    expect("SIM:" not in out, f"dovrin ran\n{out}")
    for ext in ("ddb", "sim", "hst", "trf"):
        expect(not env.exists("syntax." + ext), f"syntax.{ext} left behind")
    expect("E4315" in env.read("syntax.err"), "error log without the compiler's error")


def case_modes(env):
    """Compile only, then simulate only; simulate only without a program."""
    env.copy(os.path.join(env.testdata, "count4.kvl"))
    with open(env.path("count4.hst"), "w") as f:
        f.write("stale\n")
    rc, out = env.floran("-sim", "count4")
    expect(rc == 0, f"compile only: floran exited {rc}\n{out}")
    expect(env.exists("count4.ddb") and env.exists("count4.sim"), "compile only: no DDB or program")
    expect(not env.exists("count4.hst"), "compile only: a history file")
    expect("SIM:" not in out, f"compile only: dovrin ran\n{out}")

    os.remove(env.path("count4.ddb"))
    rc, out = env.floran("-comp", "count4")
    expect(rc == 0, f"simulate only: floran exited {rc}\n{out}")
    expect("BRISEL" not in out and not env.exists("count4.ddb"), f"simulate only: brisel ran\n{out}")
    expect(env.exists("count4.hst") and env.exists("count4.trf"), "simulate only: no history")

    # A program that stops with a syntax error after a row: the flow fails
    # and its clean-up takes away the history cut short.
    with open(env.path("count4.sim"), "w") as f:
        f.write("trace &A 1\nA := 1\nsimulate\nA := := 2\n")
    rc, out = env.floran("-comp", "count4")
    expect(rc == 1, f"simulate only, broken program: floran exited {rc}\n{out}")
    expect("ERROR E4162-FLORAN:" in out and "near line 4" in out, out)
    expect(not env.exists("count4.hst"), "the clean-up left the history of a failed simulation")

    os.remove(env.path("count4.sim"))
    rc, out = env.floran("-comp", "count4")
    expect(rc == 1, f"simulate only without a program: floran exited {rc}\n{out}")
    expect(re.search(r"ERROR E4162-FLORAN:  .*/dovrin\n", out), f"no flow error\n{out}")
    expect(not env.exists("count4.hst") and not env.exists("count4.trf"),
           "an unfinished simulation left its history")


def case_options(env):
    """The flow's flags reach the tools' options; the error log."""
    env.copy(os.path.join(env.testdata, "count4.kvl"))
    rc, out = env.floran("-z1", "count4")
    lines = [l for l in out.splitlines() if l.startswith(": ")]
    expect(len(lines) == 2, f"-z1 lines {lines}")
    expect(lines[0].endswith("/brisel -f -i -s -e count4.err  count4 "), lines[0])
    expect(lines[1].endswith("/dovrin -f -L simprim.lib -R 32 -E count4.err  count4.sim "), lines[1])
    log = env.read("count4.err")
    expect("INFO BRISEL:  Compiling count4.kvl." in log and "DOVRIN Release" in log, log)

    os.remove(env.path("count4.err"))
    rc, out = env.floran("-z1", "-error", "-demorgan", "-min", "+async", "-threshold", "5",
                         "count4")
    lines = [l for l in out.splitlines() if l.startswith(": ")]
    expect(rc == 0 and len(lines) == 2, f"rc {rc}, -z1 lines {lines}\n{out}")
    expect(lines[0].endswith("/brisel -f -i -s -d -u  count4 "), lines[0])
    expect(lines[1].endswith("/dovrin -f -L simprim.lib -R 5 -U  count4.sim "), lines[1])
    expect(not env.exists("count4.err"), "an error log without the flag")


CASES = {
    "examples": case_examples,
    "counter": case_counter,
    "pin_feedback": case_pin_feedback,
    "failing_check": case_failing_check,
    "self_compare": case_self_compare,
    "syntax_error": case_syntax_error,
    "modes": case_modes,
    "options": case_options,
}


if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ["bin", "examples", "testdata", "work"], Env))
