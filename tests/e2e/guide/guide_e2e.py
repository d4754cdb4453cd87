#!/usr/bin/env python3
"""guide_e2e.py: every example of a chapter of the user's guide (docs/*.md),
run with the built programs as the chapter says.

Every fenced block of a chapter carries an info string whose first word
says what it is:

  kvl, nrm, smf, sim   an example: written to a file and run by the program
                       its `run=` word names (below); it must succeed
                       without an ERROR or WARNING line, and a simulation
                       of it must pass every CHECK
  console              commands as a user types them ("$ " lines) with
                       their output: each command is run in the folder of
                       the block's session and must end with status 0 (or
                       the one its "# status N" says), and every output line
                       shown must be the program's own, in that order; a
                       line "..." stands for lines left out
  text                 anything else (a table, a syntax, a listing): not run

A block without an info string, or with another first word, is a fault, so
that nothing the guide shows is left untried.

The words after the first are NAME=VALUE:
  file=NAME     the file the example is written to (else one named after
                the chapter and the line)
  run=PROG      kvl: brisel (the default: brisel, then dovrin when the
                design has a SIMULATION section) or floran (floran COMPILE);
                nrm: quelm (the default) or floran (floran TRANSLATE, then
                COMPILE of the KVL file it gives); smf: morlat (the default:
                morlat, then quelm of its NRM file) or floran (as for nrm);
                sim: dovrin (with -L simprim.lib when lib=simprim.lib)
  base=NAME     the block is the start of the examples that follow it with
                after=NAME (declarations, say); it is not run by itself
  after=NAME    the example is the block base=NAME followed by this one
  session=NAME  the block belongs to a session: a file block (an example,
                or a text block with file=) is written into the session's
                folder, and a console block runs there
  warns=N,...   the warnings of these numbers are expected
  lib=NAME      (sim) the library dovrin loads with -L
  simulation=NAME  (nrm, smf with run=floran) the block base=NAME, a KVL
                SIMULATION section, is added to the KVL file that TRANSLATE
                writes before it is compiled

A device design compiled with floran whose JEDEC file carries test vectors
is also judged by the test kit's functional tester, on the parts it models.
Every link of the chapter to a file of the guide (and to a heading of it)
must find it there.

usage: guide_e2e.py --bin DIR --kit DIR --work DIR [--jedutil PATH] CHAPTER.md
exit status 0 when every example holds, 1 otherwise."""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Failure, expect, functional_test, read_history  # noqa: E402

EXAMPLE_KINDS = ("kvl", "nrm", "smf", "sim")
KINDS = EXAMPLE_KINDS + ("console", "text")
DEFAULT_RUN = {"kvl": "brisel", "nrm": "quelm", "smf": "morlat", "sim": "dovrin"}
RUNS = {"kvl": ("brisel", "floran"), "nrm": ("quelm", "floran"), "smf": ("morlat", "floran"), "sim": ("dovrin",)}
ATTRIBUTES = ("file", "run", "base", "after", "session", "warns", "lib", "simulation")
# The parts the functional tester models.
TESTED_PARTS = {"PAL16L8", "PAL16R4", "PAL16R6", "PAL16R8", "PAL20L8", "PAL20R8", "PAL22V10", "GAL22V10",
                "GAL16V8", "GAL20V8"}


class Block:
    """A fenced block: its line in the chapter, its kind, its attributes
    and its text."""

    def __init__(self, line, kind, attrs, text):
        self.line, self.kind, self.attrs, self.text = line, kind, attrs, text

    def where(self, doc):
        return "%s:%d" % (os.path.basename(doc), self.line)


def blocks(doc):
    """The fenced blocks of a chapter, in order. A fence stands at the start
    of its line; one that is indented, or an unclosed block, is a fault."""
    lines = open(doc, encoding="utf-8").read().split("\n")
    found, i = [], 0
    while i < len(lines):
        m = re.match(r"^(\s*)(```+|~~~+)(.*)$", lines[i])
        if not m:
            i += 1
            continue
        expect(m.group(1) == "", "%s:%d: an indented fence" % (os.path.basename(doc), i + 1))
        fence, words, start = m.group(2), m.group(3).split(), i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].startswith(fence):
            body.append(lines[i])
            i += 1
        expect(i < len(lines), "%s:%d: a block without its closing fence" % (os.path.basename(doc), start))
        i += 1
        expect(words, "%s:%d: a block without an info string" % (os.path.basename(doc), start))
        expect(words[0] in KINDS, "%s:%d: a block of the unknown kind %s" % (os.path.basename(doc), start, words[0]))
        attrs = {}
        for w in words[1:]:
            key, eq, value = w.partition("=")
            expect(eq and key in ATTRIBUTES, "%s:%d: the word %s" % (os.path.basename(doc), start, w))
            attrs[key] = value
        found.append(Block(start, words[0], attrs, "\n".join(body) + "\n"))
    return found


class Runner:
    """Runs the blocks of one chapter in its work folder."""

    def __init__(self, opt, doc):
        self.bin, self.kit, self.doc = os.path.abspath(opt.bin), os.path.abspath(opt.kit), doc
        self.jedutil = opt.jedutil
        self.chapter = os.path.splitext(os.path.basename(doc))[0]
        self.work = os.path.join(os.path.abspath(opt.work), self.chapter)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.bases, self.sessions, self.count, self.waiting = {}, {}, 0, []
        self.env = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""))
        if self.jedutil:
            self.env["PATH"] = os.path.dirname(self.jedutil) + os.pathsep + self.env["PATH"]

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def run(self, folder, prog, *args):
        """A built program in the folder: its status and its output."""
        r = subprocess.run([os.path.join(self.bin, prog), *args], cwd=folder, env=self.env,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        return r.returncode, r.stdout + r.stderr

    def checked(self, block, folder, prog, *args):
        """A run that must end with status 0 and print no error, and no
        warning but those the block expects."""
        rc, out = self.run(folder, prog, *args)
        expect(rc == 0, "%s: %s %s ends with status %d\n%s" % (block.where(self.doc), prog, " ".join(args), rc, out))
        allowed = [w for w in block.attrs.get("warns", "").split(",") if w]
        for line in out.split("\n"):
            bad = "ERROR" in line or re.search(r"\bis not logic\b", line)
            warn = re.search(r"WARNING (\d+)", line)
            if warn and warn.group(1) in allowed:
                continue
            expect(not bad and "WARNING" not in line, "%s: %s %s says\n%s" % (block.where(self.doc), prog,
                                                                             " ".join(args), out))
        return out

    def history_clean(self, block, folder, hst):
        """A history whose simulation passed every CHECK: no comment line
        between its rows."""
        with open(os.path.join(folder, hst), encoding="latin-1") as f:
            rows, comments = read_history(f.read())
        expect(rows, "%s: the simulation wrote no rows" % block.where(self.doc))
        expect(not comments, "%s: the simulation says\n%s" % (block.where(self.doc), "\n".join(comments)))

    def example(self, block, waited=False):
        """Writes an example into a folder of its own (and its session's)
        and runs it; one whose simulation the chapter shows after it waits
        for that block."""
        if "base" in block.attrs:
            self.bases[block.attrs["base"]] = block.text
            return
        text = block.text
        if "after" in block.attrs:
            expect(block.attrs["after"] in self.bases, "%s: no block base=%s before it" %
                   (block.where(self.doc), block.attrs["after"]))
            text = self.bases[block.attrs["after"]] + text
        name = block.attrs.get("file", "%s_%d.%s" % (self.chapter, block.line, block.kind))
        if "session" in block.attrs and not waited:
            self.write_file(self.session(block.attrs["session"]), name, text)
        if "simulation" in block.attrs and block.attrs["simulation"] not in self.bases:
            self.waiting.append(block)
            return
        folder = self.folder("line%d" % block.line)
        self.write_file(folder, name, text)
        run = block.attrs.get("run", DEFAULT_RUN[block.kind])
        expect(run in RUNS[block.kind], "%s: a %s example run by %s" % (block.where(self.doc), block.kind, run))
        getattr(self, "run_%s_%s" % (block.kind, run))(block, folder, name, text)
        self.count += 1

    def write_file(self, folder, name, text):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    def session(self, name):
        if name not in self.sessions:
            self.sessions[name] = self.folder("session_" + name)
        return self.sessions[name]

    def run_kvl_brisel(self, block, folder, name, text):
        base = os.path.splitext(name)[0]
        simulated = re.search(r"^\s*SIMULATION\b", text, re.M | re.I)
        self.checked(block, folder, "brisel", "-f", *(["-s"] if simulated else []), name)
        if simulated:
            self.checked(block, folder, "dovrin", "-f", "-L", "simprim.lib", base + ".sim")
            self.history_clean(block, folder, base + ".hst")

    def run_kvl_floran(self, block, folder, name, text):
        base = os.path.splitext(name)[0]
        out = self.checked(block, folder, "floran", "COMPILE", "-b", name)
        if re.search(r"^\s*SIMULATION\b", text, re.M | re.I):
            self.history_clean(block, folder, base + ".hst")
        self.judge_fuse_map(block, folder, base, out)

    def judge_fuse_map(self, block, folder, base, out):
        """The functional tester on the JEDEC file of a part it models, when
        the file carries test vectors."""
        m = re.search(r"Design fits the (\S+?)\.(\s|$)", out)
        jed = os.path.join(folder, base + ".jed")
        if not m or not os.path.exists(jed):
            return
        part = m.group(1).upper()
        chip = re.sub(r"-[SCR]$", "", part)
        with open(jed, encoding="latin-1") as f:
            vectors = re.search(r"\bV\d+ ", f.read())
        if vectors and chip in TESTED_PARTS:
            try:
                functional_test(self.kit, jed, chip)
            except Failure as e:
                raise Failure("%s: %s" % (block.where(self.doc), e))

    def run_translated(self, block, folder, name):
        """floran TRANSLATE of an NRM or SMF design, then COMPILE of the KVL
        file it wrote, with the simulation the block names added to it."""
        base = os.path.splitext(name)[0]
        self.checked(block, folder, "floran", "TRANSLATE", "-b", name)
        simulation = block.attrs.get("simulation")
        if simulation:
            with open(os.path.join(folder, base + ".kvl"), "a") as f:
                f.write(self.bases[simulation])
        out = self.checked(block, folder, "floran", "COMPILE", "-b", base + ".kvl")
        if simulation:
            self.history_clean(block, folder, base + ".hst")
        self.judge_fuse_map(block, folder, base, out)

    def run_nrm_quelm(self, block, folder, name, text):
        self.checked(block, folder, "quelm", "-f", name)

    def run_nrm_floran(self, block, folder, name, text):
        self.run_translated(block, folder, name)

    def run_smf_morlat(self, block, folder, name, text):
        self.checked(block, folder, "morlat", "-f", name)
        self.checked(block, folder, "quelm", "-f", os.path.splitext(name)[0] + ".nrm")

    def run_smf_floran(self, block, folder, name, text):
        self.run_translated(block, folder, name)

    def run_sim_dovrin(self, block, folder, name, text):
        lib = block.attrs.get("lib")
        self.checked(block, folder, "dovrin", "-f", *(["-L", lib] if lib else []), name)

    def text_file(self, block):
        if "file" in block.attrs:
            expect("session" in block.attrs, "%s: a text file outside a session" % block.where(self.doc))
            self.write_file(self.session(block.attrs["session"]), block.attrs["file"], block.text)

    def console(self, block):
        """Runs the commands of a console block in its session's folder and
        compares their output with the lines the block shows."""
        expect("session" in block.attrs, "%s: a console block without a session" % block.where(self.doc))
        folder = self.session(block.attrs["session"])
        for line, command, shown in commands(block):
            status = 0
            m = re.search(r"\s+#\s*status\s+(\d+)\s*$", command)
            if m:
                status, command = int(m.group(1)), command[:m.start()]
            r = subprocess.run(["bash", "-c", command + " 2>&1"], cwd=folder, env=self.env,
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
            where = "%s:%d" % (os.path.basename(self.doc), line)
            expect(r.returncode == status, "%s: %s ends with status %d\n%s" % (where, command, r.returncode,
                                                                             r.stdout))
            same_output(where, command, shown, r.stdout)

    def chapter_run(self):
        for block in blocks(self.doc):
            if block.kind in EXAMPLE_KINDS:
                self.example(block)
            elif block.kind == "console":
                self.console(block)
            else:
                self.text_file(block)
        for block in self.waiting:
            expect(block.attrs["simulation"] in self.bases, "%s: no block base=%s" %
                   (block.where(self.doc), block.attrs["simulation"]))
            self.example(block, waited=True)
        return self.count


def commands(block):
    """The commands of a console block with their lines in the chapter and
    the output lines shown after each."""
    found = []
    for i, line in enumerate(block.text.rstrip("\n").split("\n")):
        if line.startswith("$ "):
            found.append((block.line + 1 + i, line[2:], []))
        else:
            expect(found, "%d: output before the first command" % (block.line + 1 + i))
            found[-1][2].append(line)
    return found


def same_output(where, command, shown, actual):
    """Every run of shown lines between the "..." lines stands in the
    actual output, in the order shown (trailing blanks aside)."""
    lines = [l.rstrip() for l in actual.split("\n")]
    pos = 0
    segments, current = [], []
    for l in shown:
        if l.strip() == "...":
            segments.append(current)
            current = []
        else:
            current.append(l.rstrip())
    segments.append(current)
    for seg in segments:
        if not seg:
            continue
        at = next((k for k in range(pos, len(lines) - len(seg) + 1) if lines[k:k + len(seg)] == seg), None)
        expect(at is not None, "%s: %s does not print, in this order,\n%s\nbut\n%s" %
               (where, command, "\n".join(seg), actual))
        pos = at + len(seg)


def slug(heading):
    """The anchor a Markdown renderer gives a heading: lower case, blanks
    as hyphens, punctuation other than hyphens and underscores dropped."""
    text = re.sub(r"[`*]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    """The anchors of a chapter's headings (a repeated one numbered as
    renderers do: name, name-1, ...)."""
    found, seen, fenced = set(), {}, False
    for line in open(path, encoding="utf-8"):
        if re.match(r"^(```|~~~)", line):
            fenced = not fenced
        m = None if fenced else re.match(r"^#+\s+(.*?)\s*#*\s*$", line)
        if m:
            s = slug(m.group(1))
            n = seen.get(s, 0)
            found.add(s if n == 0 else "%s-%d" % (s, n))
            seen[s] = n + 1
    return found


def check_links(doc):
    """Every link of the chapter to a file of the guide names one that is
    there, and a heading of it that is there."""
    folder = os.path.dirname(os.path.abspath(doc))
    text = re.sub(r"(?ms)^(```|~~~).*?^(```|~~~)", "", open(doc, encoding="utf-8").read())
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        path = os.path.join(folder, path) if path else os.path.abspath(doc)
        expect(os.path.exists(path), "%s: a link to %s, which is not there" % (os.path.basename(doc), target))
        if anchor:
            expect(path.endswith(".md") and anchor in anchors(path),
                   "%s: a link to %s, whose heading is not there" % (os.path.basename(doc), target))


def main():
    ap = argparse.ArgumentParser()
    for a in ("bin", "kit", "work"):
        ap.add_argument("--" + a, required=True)
    ap.add_argument("--jedutil", default="")
    ap.add_argument("chapter")
    opt = ap.parse_args()
    try:
        check_links(opt.chapter)
        count = Runner(opt, opt.chapter).chapter_run()
    except Failure as e:
        print("FAIL %s" % e)
        return 1
    print("ok %s: %d examples" % (os.path.basename(opt.chapter), count))
    return 0


if __name__ == "__main__":
    sys.exit(main())
