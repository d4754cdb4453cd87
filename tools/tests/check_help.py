#!/usr/bin/env python3
"""Checks the shell's built help files with a reader of its own, written
from the help-file layout alone (every byte masked with 0x5C; a base-offset
line, index lines "OFFSET LINES NAME", END, the topics at base + offset):

- every help file's index is whole and every topic reads back;
- each Help-menu INDEX entry names a topic of its file;
- the F1 help file has a topic for every help text of a form or a window
  kind (shell messages 6569 to 6590 and 6701 to 6705) and for *ERRCOMPOPTS;
- the error help file has an "ERROR E<n>" and a "WARNING <n>" topic for the
  absolute value of every message number of data/messages (the shell's
  labels 6401 to 6770 aside) and of every MsgDef the code declares, each
  with an explanation written for it;
- no message number has two explanations in the explanations source
  (help/errors.explain), which would give its topic two that may not agree.

usage: check_help.py SHARE_DIR SOURCE_ROOT; exit status 1 on a fault."""
import os
import re
import sys

MASK = 0x5C
NO_EXPLANATION = "No explanation is written for this message yet."
faults = []


def fault(text):
    faults.append(text)


def read_help(path):
    """The topics of a help file: a dict of upper-cased name to lines."""
    data = bytes(b ^ MASK for b in open(path, "rb").read())
    lines, starts, pos = [], [], 0
    while pos < len(data):
        end = data.find(b"\n", pos)
        if end < 0:
            fault(f"{path}: last line has no line end")
            end = len(data)
        starts.append(pos)
        lines.append(data[pos:end].decode("ascii"))
        pos = end + 1
    base = int(lines[0])
    topics, i = {}, 1
    while lines[i] != "END":
        m = re.fullmatch(r"(\d+) (\d+) (\*.+)", lines[i])
        if not m:
            fault(f"{path}: bad index line {lines[i]!r}")
            return topics
        offset, count, name = int(m.group(1)), int(m.group(2)), m.group(3)
        if len(name) > 63:
            fault(f"{path}: name too long: {name}")
        at = base + offset
        if at not in starts:
            fault(f"{path}: topic {name} does not begin a line")
            return topics
        first = starts.index(at)
        topics[name.upper()] = lines[first:first + count]
        if len(topics[name.upper()]) != count:
            fault(f"{path}: topic {name} cut short")
        i += 1
    return topics


def message_numbers(msg_dir):
    numbers = {}
    for name in sorted(os.listdir(msg_dir)):
        if not name.endswith(".txt"):
            continue
        for line in open(os.path.join(msg_dir, name), encoding="latin-1"):
            m = re.match(r"(-?\d+) ", line)
            if m:
                numbers[int(m.group(1))] = line[m.end():].rstrip("\n")
    return numbers


def declared_numbers(root):
    """Numbers of the MsgDef declarations of the code (tests, build trees
    and hidden folders left out, as the message check does)."""
    found = set()
    for top, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build") and d != "tests"]
        for f in files:
            if f.endswith((".h", ".cpp")):
                text = open(os.path.join(top, f), encoding="latin-1").read()
                for m in re.finditer(r"MsgDef\s+\w+\s*\{\s*(-?\d+)\s*,", text):
                    found.add(int(m.group(1)))
    return found


def explanation_ranges(path):
    """The numbers each explanation covers, with its line: (from, to, line)."""
    ranges = []
    for i, line in enumerate(open(path, encoding="ascii"), 1):
        m = re.match(r"@range (-?\d+) (-?\d+)\s*$", line) or re.match(r"@number (-?\d+)()\s*$", line)
        if m:
            a = int(m.group(1))
            ranges.append((a, int(m.group(2) or a), i))
    return ranges


def main():
    share, root = sys.argv[1], sys.argv[2]
    numbers = message_numbers(os.path.join(root, "data", "messages"))
    files = {}
    for name in sorted(os.listdir(share)):
        if name.endswith(".hlp") and name != "trazel.hlp":
            files[name] = read_help(os.path.join(share, name))
    for name, topics in files.items():
        for entry in topics.get("*INDEX", []):
            e = entry.strip()
            if e and not e.endswith(":") and "*" + e.upper() not in topics:
                fault(f"{name}: INDEX entry {e} has no topic")
    # The help files the shell's messages name.
    for n in (6403, 6404, 6405, 6406, 6407, 6409, 6411):
        if numbers.get(n) not in files:
            fault(f"message {n} names {numbers.get(n)}, which is not built")
    context = files.get(numbers.get(6411), {})
    for n in list(range(6569, 6591)) + list(range(6701, 6706)):
        if n in numbers and "*" + numbers[n].upper() not in context:
            fault(f"F1 help has no topic for message {n}: {numbers[n]}")
    if "*ERRCOMPOPTS" not in context:
        fault("F1 help has no topic *ERRCOMPOPTS")
    errors = files.get(numbers.get(6409), {})
    wanted = {n for n in set(numbers) | declared_numbers(root) if not 6401 <= n <= 6770}
    for n in sorted(wanted):
        if n == 0:
            continue
        for kind in ("ERROR E", "WARNING "):
            name = f"*{kind}{abs(n)}"
            topic = errors.get(name)
            if topic is None:
                fault(f"error help has no topic {name}")
            elif NO_EXPLANATION in topic:
                fault(f"error help: no explanation is written for message {n} (topic {name})")
    explain = os.path.join(root, "data", "help", "errors.explain")
    ranges = explanation_ranges(explain)
    for n in sorted(numbers):
        covering = [r for r in ranges if r[0] <= n <= r[1]]
        if len(covering) > 1:
            fault(f"{explain}: message {n} has {len(covering)} explanations, at lines " +
                  ", ".join(str(r[2]) for r in covering))
    for f in faults:
        print(f)
    print(f"{len(faults)} faults" if faults else "help files ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
