#!/usr/bin/env python3
"""fitinput_e2e.py: ferrod on damaged product data and on designs that the
compilers would not write.

The chip and JEDEC defaults files are changed in a private copy of the
share folder; the designs are compiled by brisel with the product data as
built. Whatever is damaged, ferrod must refuse with a numbered message and
exit 1: no sanitizer report, no JEDEC file, the design's DDB file as it
was.

usage: fitinput_e2e.py --bin DIR --share DIR --examples DIR --work DIR CASE
"""
import os
import re
import shutil
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from e2ekit import Env, expect, run_case_main  # noqa: E402

SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|runtime error:")
DEVICE_BLOCK = 978


def share_copy(env):
    """The share folder copied, with a configuration that points at it."""
    share = env.path("share")
    shutil.rmtree(share, ignore_errors=True)
    shutil.copytree(env.share, share)
    cfg = os.path.join(share, "varnex.cfg")
    with open(cfg) as f:
        text = f.read().replace(env.share.rstrip("/"), share)
    with open(cfg, "w") as f:
        f.write(text)
    return share, cfg


def refused(env, design, cfg, message, what):
    """ferrod on `design` under `cfg`: exit 1 with `message`, no sanitizer
    report, no JEDEC file, the DDB file unchanged."""
    ddb = env.path(design + ".ddb")
    with open(ddb, "rb") as f:
        before = f.read()
    jed = env.path(design + ".jed")
    if os.path.exists(jed):
        os.remove(jed)
    rc, out = env.run("ferrod", "-f", "-try", design, cfg=cfg)
    expect(not SANITIZER.search(out), "%s: a sanitizer report\n%s" % (what, out))
    expect(rc == 1 and message in out, "%s: exit %d without %s\n%s" % (what, rc, message, out))
    expect(not os.path.exists(jed), "%s: a JEDEC file was written" % what)
    with open(ddb, "rb") as f:
        expect(f.read() == before, "%s: the DDB file was changed" % what)


def set_block_word(chp, offset, value):
    """Word `offset` (bytes) of a chip file's device block, the last section."""
    with open(chp, "rb") as f:
        data = bytearray(f.read())
    struct.pack_into("<h", data, len(data) - DEVICE_BLOCK + offset, value)
    with open(chp, "wb") as f:
        f.write(bytes(data))


# Device-block words that the fitter takes as indices, each set out of the
# range its table allows, on the pin of a cell that the example assigns
# (pin 2 of REF68 carries an output of quadrant 1).
CHIP_INDICES = [
    ("input group beyond the quadrant records", 638 + 2 * 2, 7),
    ("input group far beyond", 638 + 2 * 2, 32766),
    ("quadrant beyond the quadrant records", 496 + 2 * 2, 7),
]


def case_chip_indices(env):
    """A chip file whose per-pin tables hold indices beyond the fitter's
    tables is refused by the device setup (E304) before any placement."""
    env.compile(os.path.join(env.examples, "ref68_quads.kvl"))
    for what, offset, value in CHIP_INDICES:
        share, cfg = share_copy(env)
        set_block_word(os.path.join(share, "ref68.chp"), offset, value)
        refused(env, "ref68_quads", cfg, "E304-FERROD", what)


CASES = {
    "chip_indices": case_chip_indices,
}

if __name__ == "__main__":
    sys.exit(run_case_main(CASES, ("bin", "share", "examples", "work"), Env))
