#!/usr/bin/env python3
"""messages_e2e.py: what the programs tell a user who gets something
wrong, run as the user runs them: for each case the files, the command, the
exit status, the lines the output must hold whole (each message's number
and text) and the texts it must no longer hold.

Beside the table, two cases read what the help says: the explanation that
F10 shows for E348 in the built error help (read with the help test's own
reader, tools/tests/check_help.py), and the help's design for no device,
which the flow must compile as the help writes it.

usage: messages_e2e.py --bin DIR --share DIR --source DIR --work DIR CASE
"""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Env, expect, run_case_main  # noqa: E402

PINS_SHARED = "Two signals on one pin\nCHIP share GAL22V10\nPIN 2 A\nPIN 3 B\nPIN 11 A4\nPIN 11 A5\nPIN 23 Y\n" \
              "EQUATIONS\nY = A * B * A4 * A5\n"

COUNTER = "A counter\nCHIP cnt GAL22V10\nPIN 1 CLK\nPIN 2 CE\nPIN 23 Q0 REGISTERED\nPIN 22 Q1 REGISTERED\n" \
          "EQUATIONS\nQ0 := CE :+: Q0\nQ1 := CE * Q0 :+: Q1\nQ0.CLKF = CLK\nQ1.CLKF = CLK\nSIMULATION\n"

MACHINE = "A machine\nCHIP m GAL22V10\nPIN 1 CLK\nPIN 2 A\nPIN 14 Q0 REG\nPIN 16 X\n" \
          "STATE MOORE_MACHINE\nS0 = /Q0\nS1 = Q0\nS0 := A -> S1\nS1 := A -> S0\nS0.OUTF = X\n%s" \
          "EQUATIONS\nQ0.CLKF = CLK\n"

SMF_CLEAR = "A state named CLEAR\nPART: REF16\nINPUTS: CLK A\nOUTPUTS: Q\nMACHINE: M\nCLOCK: CLK\n" \
            "STATES: [Q]\nRUN [0]\nCLEAR [1]\nRUN: IF A THEN CLEAR\nCLEAR: IF A THEN RUN\nEND$\n"

NO_DEVICE_PINS = "PIN 2 A\nPIN 12 Y\nEQUATIONS\nY = A\n"

TRANSLATE_FIRST = "not KVL source: translate it first with floran TRANSLATE (the shell's Utilities, Translate), " \
                  "then compile the KVL file it writes"

UNDECLARED = " is not declared: it names no pin, state, VECTOR or FOR variable."

# name: (files, command, status, lines, absent, files left)
CASES = {
    "compile_nrm": (
        {"counter.nrm": "@examples/nrm_counter.nrm"}, ("floran", "compile", "-b", "counter.nrm"), 1,
        ["ERROR E4170-FLORAN:  counter.nrm is an NRM netlist, " + TRANSLATE_FIRST],
        ["CHIP line missing", "BRISEL"], None),
    "compile_smf": (
        {"detector.smf": "@examples/detector.smf"}, ("floran", "compile", "-b", "detector.smf"), 1,
        ["ERROR E4171-FLORAN:  detector.smf is an SMF state machine file, " + TRANSLATE_FIRST],
        ["CHIP line missing", "BRISEL"], None),
    "morlat_reserved_word": (
        {"m.smf": SMF_CLEAR}, ("morlat", "-f", "m.smf"), 1,
        ["ERROR MORLAT: State name CLEAR is a reserved word: CLEAR: is read as a control of machine M, not as "
         "the state's label; rename the state", "Line 11: CLEAR: IF A THEN RUN"],
        ["Unrecognized section"], ["m.smf"]),
    "output_of_no_state": (
        {"m.kvl": MACHINE % "S3.OUTF = X\n"}, ("brisel", "-f", "m.kvl"), 1,
        ["ERROR E4474-KVLSEM:  State S3 has no assignment: \"=\" is missing after the name, or no state of "
         "that name is assigned."],
        ["\"=\" missing in the assignment"], ["m.kvl"]),
    "assignment_without_equals": (
        {"m.kvl": (MACHINE % "").replace("S1 = Q0", "S1 Q0")}, ("brisel", "-f", "m.kvl"), 1,
        ["ERROR E4474-KVLTODDB:  State S1 has no assignment: \"=\" is missing after the name, or no state of "
         "that name is assigned on line 9 at \"Q0\"."],
        [], ["m.kvl"]),
    "output_name_is_an_option": (
        {"c.kvl": COUNTER}, ("brisel", "-o", "-s", "c.kvl"), 1,
        ["ERROR E4445-BRISEL:  -o takes the name of the design database file, but the word after it is the "
         "option -s: nothing is compiled."],
        ["ignored"], ["c.kvl"]),
    "part_name_is_an_option": (
        {"c.kvl": COUNTER}, ("brisel", "-f", "-p", "-s", "c.kvl"), 1,
        ["ERROR E4446-BRISEL:  -p takes a part name, but the word after it is the option -s: nothing is "
         "compiled."],
        ["ignored"], ["c.kvl"]),
    "pins_shared": (
        {"share.kvl": PINS_SHARED}, ("floran", "compile", "-b", "share.kvl"), 1,
        ["WARNING 347-FERROD:  Pins are shared by more than one signal: A4 on pin 11 with A5"],
        [], None),
    "undeclared_simulation_names": (
        {"c.kvl": COUNTER + "SETF /CLK /CE\nCLOCK CLK\nCHECK MRQ\n"}, ("brisel", "-f", "-s", "c.kvl"), 1,
        ["ERROR E4447-KVLSEM:  SETF: CLOCK" + UNDECLARED, "ERROR E4447-KVLSEM:  CHECK: MRQ" + UNDECLARED],
        ["not a vector variable", "before its VECTOR"], ["c.kvl"]),
    "pin_is_no_device": (
        {"d.kvl": "No device\nCHIP d PIN\n" + NO_DEVICE_PINS}, ("floran", "compile", "-b", "d.kvl"), 1,
        ["ERROR E4303-KVLTODDB:  Pin name missing on line 3 at \"PIN\"."], [], None),
    "chip_line_without_device": (
        {"d.kvl": "No device\nCHIP d\n" + NO_DEVICE_PINS}, ("floran", "compile", "-b", "d.kvl"), 0,
        ["INFO BRISEL:  Device conversion skipped."], ["ERROR"], None),
}


def run_table_case(env, name):
    files, command, status, lines, absent, left = CASES[name]
    for fname, text in files.items():
        if text.startswith("@examples/"):
            env.copy(os.path.join(env.source, "examples", text[len("@examples/"):]), fname)
        else:
            env.write(fname, text)
    rc, out = env.run(*command)
    expect(rc == status, "%s exited %d, not %d\n%s" % (" ".join(command), rc, status, out))
    got = out.splitlines()
    for line in lines:
        expect(line in got, "no line %r in\n%s" % (line, out))
    for text in absent:
        expect(text not in out, "%r still in\n%s" % (text, out))
    if left is not None:
        expect(sorted(os.listdir(env.work)) == sorted(left), "files left: %s" % sorted(os.listdir(env.work)))


def case_register_enable_explained(env):
    """F10 on E348 tells what to write for the registered mode's enable
    pin, not the fitter's remedies for a design that does not fit."""
    sys.path.insert(0, os.path.join(env.source, "tools", "tests"))
    from check_help import read_help  # noqa: E402

    topics = read_help(os.path.join(env.share, "errors.hlp"))
    topic = topics.get("*ERROR E348")
    expect(topic, "no topic *ERROR E348")
    text = "\n".join(topic)
    for line in ("  PIN 11 /OE", "  Q.TRST = OE"):
        expect(line in topic, "E348's explanation lacks %r\n%s" % (line, text))
    expect("pin 13 on the 20V8" in text and "SMF" in text, "E348's explanation\n" + text)
    expect("Typical remedies" not in text, "E348 still explained by the generic remedies\n" + text)


def case_help_design_without_device(env):
    """The help's design for no device (the "@; kvl -i" block of the KVL
    help) goes through floran COMPILE as the help writes it."""
    help_text = open(os.path.join(env.source, "data", "help", "kvl.help"), encoding="ascii").read()
    m = re.search(r"^@; kvl -i\n((?:  .*\n)+)", help_text, re.M)
    expect(m, "the KVL help has no design for no device")
    design = "".join(line[2:] + "\n" for line in m.group(1).splitlines())
    expect(re.match(r"CHIP \w+\n", design), "the help's design names a device\n" + design)
    env.write("nodev.kvl", design)
    rc, out = env.run("floran", "compile", "-b", "nodev.kvl")
    expect(rc == 0 and "ERROR" not in out, "floran COMPILE of the help's design exited %d\n%s" % (rc, out))
    expect("A design for no device writes PIN as the device" not in help_text, "the help still says so")


ALL = {name: (lambda env, n=name: run_table_case(env, n)) for name in CASES}
ALL["register_enable_explained"] = case_register_enable_explained
ALL["help_design_without_device"] = case_help_design_without_device


if __name__ == "__main__":
    sys.exit(run_case_main(ALL, ("bin", "share", "source", "work"), Env))
