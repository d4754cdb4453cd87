#!/usr/bin/env python3
"""Installs the build into an empty prefix and runs the installed floran.

`cmake --install <build> --prefix P` must give a prefix that works on its
own: P/bin holds every program, P/share/varnex every product file with a
configuration file whose paths point into P. With VARNEX set to that file,
`P/bin/floran COMPILE` compiles, fits, assembles and simulates a design for
a real part, and runs the device-less flow of another, without reading
anything of the build tree.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


# The programs of the system.
PROGRAMS = ("brisel", "dovrin", "floran", "ferrod", "quelm", "morlat", "varnex", "ostrin", "trazel",
            "tesmid", "harnol", "kessad", "plotrin", "lsmlib")


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def check_guide(prefix, docs):
    """Every file of the guide's source folder, the same, in the prefix's
    documentation folder."""
    doc = os.path.join(prefix, "share", "doc", "varnex")
    sources = [os.path.relpath(os.path.join(d, n), docs) for d, _, names in os.walk(docs) for n in names]
    if not any(n.endswith(".md") for n in sources):
        fail("no chapter of the guide in " + docs)
    for name in sorted(sources):
        installed = os.path.join(doc, name)
        if not os.path.isfile(installed):
            fail("the guide's %s is not installed in %s" % (name, doc))
        if open(installed, "rb").read() != open(os.path.join(docs, name), "rb").read():
            fail("the installed %s differs from docs/%s" % (installed, name))


def check_lsmlib(prefix):
    """The installed lister reads the installed macro library."""
    lib = os.path.join(prefix, "share", "varnex", "varnex.lib")
    r = subprocess.run([os.path.join(prefix, "bin", "lsmlib"), lib, "CNT4"], capture_output=True, text=True,
                       timeout=60)
    if r.returncode != 0 or "CNT4 (" not in r.stdout or "ENDEF" not in r.stdout:
        fail("lsmlib %s CNT4 exit %d:\n%s%s" % (lib, r.returncode, r.stdout, r.stderr))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--examples", required=True)
    ap.add_argument("--docs", required=True)
    args = ap.parse_args()

    top = tempfile.mkdtemp(prefix="varnex_install_")
    try:
        prefix = os.path.join(top, "prefix")
        r = subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix],
                           capture_output=True, text=True)
        if r.returncode != 0:
            fail("cmake --install: " + r.stdout + r.stderr)
        cfg = os.path.join(prefix, "share", "varnex", "varnex.cfg")
        if not os.path.isfile(cfg):
            fail("no configuration file in the prefix")
        text = open(cfg).read()
        if os.path.realpath(args.build) in text:
            fail("the installed configuration names the build tree:\n" + text)
        # Every path the configuration names lies in the prefix.
        settings = "".join(l for l in text.splitlines(True) if not l.startswith("#"))
        for path in re.findall(r'"([^"]*/[^"]*)"', settings):
            if not path.startswith(prefix + "/"):
                fail("the installed configuration names %s, outside the prefix:\n%s" % (path, text))
        missing = [p for p in PROGRAMS if not os.access(os.path.join(prefix, "bin", p), os.X_OK)]
        if missing:
            fail("programs not installed: " + " ".join(missing))
        # Every product file of the build's data directory, beside the
        # configuration the prefix has of its own.
        built = os.path.join(args.build, "share", "varnex")
        share = os.path.join(prefix, "share", "varnex")
        missing = [n for n in sorted(os.listdir(built))
                   if os.path.isfile(os.path.join(built, n)) and not os.path.isfile(os.path.join(share, n))]
        if missing:
            fail("product files not installed: " + " ".join(missing))
        # Only the programs: no test, builder or benchmark.
        extra = [n for n in os.listdir(os.path.join(prefix, "bin")) if "_" in n]
        if extra:
            fail("not programs, yet installed: " + " ".join(extra))

        check_guide(prefix, args.docs)
        check_lsmlib(prefix)

        env = dict(os.environ, VARNEX=cfg)
        work = os.path.join(top, "work")
        os.mkdir(work)

        # A design for a real part: compiled, fitted, assembled, simulated.
        name = "pal16r8_counter"
        shutil.copy(os.path.join(args.examples, name + ".kvl"), work)
        r = subprocess.run([os.path.join(prefix, "bin", "floran"), "COMPILE", "-banner", name + ".kvl"],
                           cwd=work, env=env, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            fail("floran COMPILE %s exit %d:\n%s%s" % (name, r.returncode, r.stdout, r.stderr))
        for ext in ("ddb", "jed", "rpt", "sim", "hst"):
            if not os.path.isfile(os.path.join(work, name + "." + ext)):
                fail("floran COMPILE left no %s.%s:\n%s" % (name, ext, r.stdout))
        jed = open(os.path.join(work, name + ".jed"), "rb").read()
        if not jed.startswith(b"\x02") or b"*\r\n" not in jed:
            fail("the JEDEC file does not look like one")

        # The device-less flow (PLDFLOW) of a design without a device.
        name = "shifter"
        lines = []
        for line in open(os.path.join(args.examples, name + ".kvl")):
            words = line.split()
            if len(words) == 3 and words[0] == "CHIP":
                line = "CHIP %s\n" % words[1]
            lines.append(line)
        open(os.path.join(work, name + ".kvl"), "w").write("".join(lines))
        r = subprocess.run([os.path.join(prefix, "bin", "floran"), "COMPILE", "-banner", name + ".kvl"],
                           cwd=work, env=env, capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            fail("floran COMPILE %s exit %d:\n%s%s" % (name, r.returncode, r.stdout, r.stderr))
        if not os.path.isfile(os.path.join(work, name + ".hst")):
            fail("no history file for " + name + ":\n" + r.stdout)
        print("installed into %s; floran COMPILE ran both flows there" % prefix)
    finally:
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
