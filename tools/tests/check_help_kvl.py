#!/usr/bin/env python3
"""Compiles the KVL examples of the shell's help sources with brisel.

In a help source the indented lines after a comment line "@; kvl" are a
design that brisel compiles as it stands; after "@; kvl in NAME" they
follow the design of the comment block "@; kvl-design NAME", whose lines
begin "@;   "; after "@; kvl -i" they are a design for no device, which
brisel compiles with -i (no device conversion). A block ends at the first line that is not indented. In a
source that has KVL examples every indented block outside the INDEX topic
is marked: "@; kvl ..." or "@; text" (a table or a command line, not
KVL), so that no fragment the help shows goes untested.

Each example is written to a file of its own and compiled; it must end
with status 0 and without an ERROR or WARNING line.

usage: check_help_kvl.py BRISEL HELP_DIR WORK_DIR; exit status 1 on a fault."""
import os
import re
import shutil
import subprocess
import sys

faults = []


def blocks(path):
    """The examples of a help source as (line number, design name or None,
    lines), the named designs as a dict, and the lines of the indented
    blocks that have no mark."""
    lines = open(path, encoding="ascii").read().split("\n")
    designs, examples, unmarked = {}, [], []
    topic, mark, i = None, None, 0
    while i < len(lines):
        line = lines[i]
        m = re.fullmatch(r"@; kvl-design (\S+)", line)
        if m:
            body = []
            i += 1
            while i < len(lines) and lines[i].startswith("@;   "):
                body.append(lines[i][5:])
                i += 1
            designs[m.group(1)] = body
            continue
        if line.startswith("@topic "):
            topic, mark = line[7:], None
        elif re.fullmatch(r"@; kvl( -i| in \S+)?|@; text", line):
            words = line.split()
            mark = (i + 1, words[1], words[3] if " in " in line else None, words[2:3] == ["-i"])
        elif line.startswith("  ") and topic != "INDEX":
            start = i
            body = []
            while i < len(lines) and lines[i].startswith("  "):
                body.append(lines[i][2:])
                i += 1
            if mark is None or mark[0] != start:
                unmarked.append(start + 1)
            elif mark[1] == "kvl":
                examples.append((start + 1, mark[2], body, mark[3]))
            mark = None
            continue
        i += 1
    return designs, examples, unmarked


def compile_example(brisel, work, name, source, no_device):
    path = os.path.join(work, name + ".kvl")
    with open(path, "w") as f:
        f.write(source)
    opts = ["-i"] if no_device else []
    r = subprocess.run([brisel, *opts, name + ".kvl"], cwd=work, capture_output=True, text=True, timeout=60)
    errors = [l for l in r.stdout.split("\n") + r.stderr.split("\n") if "ERROR" in l or "WARNING" in l]
    return r.returncode, errors


def main():
    brisel, help_dir, work = (os.path.abspath(a) for a in sys.argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    count = 0
    for name in sorted(os.listdir(help_dir)):
        if not name.endswith(".help"):
            continue
        path = os.path.join(help_dir, name)
        designs, examples, unmarked = blocks(path)
        if not examples and not designs:
            continue
        for line in unmarked:
            faults.append("%s:%d: an indented block without a mark (@; kvl or @; text)" % (path, line))
        for line, design, body, no_device in examples:
            if design is not None and design not in designs:
                faults.append("%s:%d: no design %s to follow" % (path, line, design))
                continue
            source = "\n".join((designs[design] if design else []) + body) + "\n"
            example = "%s_%d" % (name[:-5], line)
            status, errors = compile_example(brisel, work, example, source, no_device)
            count += 1
            if status != 0 or errors:
                faults.append("%s:%d: brisel refuses the example (status %d):\n    %s\n%s" %
                              (path, line, status, "\n    ".join(errors),
                               "".join("      | %s\n" % l for l in source.split("\n"))))
    if count == 0:
        faults.append("no KVL example found in " + help_dir)
    for f in faults:
        print(f)
    print("%d faults" % len(faults) if faults else "%d KVL examples compiled" % count)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
