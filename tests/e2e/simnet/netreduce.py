"""netreduce.py: shrinks a network that fails: drops steps, actions,
processes, groups and their members, traces, -U and the interposed
procedure, statements and sensitivity entries, and replaces expressions by
their operands or constants, for as long as the network still fails the
same way."""
import copy

from netforms import excluded_forms, reads_of, writes_of
from nettext import sim_program


def step_candidates(net):
    """The network without one of its later steps, or one action."""
    for i in range(len(net.steps) - 1, 0, -1):
        c = copy.deepcopy(net)
        del c.steps[i]
        # A trace of a later step moves with it; one of the last step goes.
        moved = [t[:3] + (t[3] - (t[3] > i),) for t in c.traces]
        c.traces = [t for t in moved if t[3] < len(c.steps)]
        yield c
    for i, step in enumerate(net.steps):
        for j in range(len(step)):
            c = copy.deepcopy(net)
            del c.steps[i][j]
            yield c


def part_candidates(net):
    """The network without a process, a group or a member of one, a trace,
    -U or the interposed procedure."""
    for i, p in enumerate(net.procs):
        c = copy.deepcopy(net)
        del c.procs[i]
        yield c
    for gname in list(net.groups):
        c = copy.deepcopy(net)
        drop_group(c, gname)
        yield c
        for m in range(len(net.groups[gname])):
            if len(net.groups[gname]) > 2:
                c = copy.deepcopy(net)
                del c.groups[gname][m]
                c.steps = [[a for a in st if not (a[0] == "gset" and a[1] == gname)] for st in c.steps]
                yield c
    for i in range(len(net.traces)):
        if len(net.traces) > 1:
            c = copy.deepcopy(net)
            del c.traces[i]
            yield c
    if net.async_mode:
        c = copy.deepcopy(net)
        c.async_mode = False
        yield c
    if net.ip:
        c = copy.deepcopy(net)
        c.ip = None
        c.steps = [[a for a in st if a[0] not in ("ipon", "ipoff")] for st in c.steps]
        yield c


def body_candidates(net):
    """The network with a body shrunk (the interposed procedure's or a
    process's), a sensitivity entry fewer, or a level of the stimulus 0."""
    for branch in ("one", "zero") if net.ip else ():
        for shrunk in shrink_stmts(net.ip[branch]):
            c = copy.deepcopy(net)
            c.ip[branch] = shrunk
            yield c
    for i, p in enumerate(net.procs):
        for shrunk in shrink_stmts(p.body):
            c = copy.deepcopy(net)
            c.procs[i].body = shrunk
            yield c
        for j in range(len(p.sens)):
            if len(p.sens) > 1:
                c = copy.deepcopy(net)
                del c.procs[i].sens[j]
                yield c
    for i, step in enumerate(net.steps):
        for j, a in enumerate(step):
            if a[0] == "set" and a[2] != 0:
                c = copy.deepcopy(net)
                c.steps[i][j] = ("set", a[1], 0)
                yield c


def candidates(net):
    """Smaller networks than `net`, one change each, most shrinking first."""
    yield from step_candidates(net)
    yield from part_candidates(net)
    yield from body_candidates(net)
    yield from rename_candidates(net)


def drop_group(net, gname):
    """Drops a group, its sensitivity entries (and a process left with
    none), its traces and its stimulus."""
    del net.groups[gname]
    for p in net.procs:
        p.sens = [(s, a) for s, a in p.sens if s != gname]
    net.procs = [p for p in net.procs if p.sens]
    net.traces = [t for t in net.traces if t[1] != gname]
    net.steps = [[a for a in st if len(a) < 2 or a[1] != gname] for st in net.steps]


def shrink_stmts(stmts):
    """Bodies with one statement fewer, an if replaced by a branch, or an
    expression replaced by one of its operands or a constant."""
    for i in range(len(stmts)):
        yield stmts[:i] + stmts[i + 1:]
    for i, s in enumerate(stmts):
        if s[0] == "if":
            yield stmts[:i] + s[2] + stmts[i + 1:]
            yield stmts[:i] + s[3] + stmts[i + 1:]
            for t in shrink_stmts(s[2]):
                yield stmts[:i] + [("if", s[1], t, s[3])] + stmts[i + 1:]
            for t in shrink_stmts(s[3]):
                yield stmts[:i] + [("if", s[1], s[2], t)] + stmts[i + 1:]
            for e in shrink_expr(s[1]):
                yield stmts[:i] + [("if", e, s[2], s[3])] + stmts[i + 1:]
        elif s[0] in ("set", "pset", "gset"):
            for e in shrink_expr(s[2]):
                yield stmts[:i] + [(s[0], s[1], e) + s[3:]] + stmts[i + 1:]


def shrink_expr(e):
    """Smaller expressions: an operand, a constant, or one with an operand
    shrunk."""
    if e[0] in ("not", "and", "or", "xor"):
        for a in e[1:]:
            yield a
    if e[0] != "const":
        yield ("const", 0)
        yield ("const", 1)
    if e[0] in ("and", "or", "xor"):
        for a in shrink_expr(e[1]):
            yield (e[0], a, e[2])
        for a in shrink_expr(e[2]):
            yield (e[0], e[1], a)
    if e[0] == "not":
        for a in shrink_expr(e[1]):
            yield ("not", a)


def rename_candidates(net):
    """Unused signals, nets and inputs dropped; names need not shrink."""
    used = set()
    for p in net.procs:
        used |= reads_of(p.body) | writes_of(p.body) | {s for s, _ in p.sens}
    for ms in net.groups.values():
        used |= set(ms)
    used |= {t[1] for t in net.traces}
    if net.ip:
        used |= reads_of(net.ip["one"]) | reads_of(net.ip["zero"])
    spare = [s for s in net.inputs + net.nets if s not in used]
    if spare:
        c = copy.deepcopy(net)
        c.inputs = [s for s in c.inputs if s not in spare]
        c.nets = [s for s in c.nets if s not in spare]
        c.steps = [[a for a in st if len(a) < 2 or a[1] not in spare] for st in c.steps]
        yield c


def size_of(net):
    """A network's size: its program's length."""
    return len(sim_program(net))


def reduce(net, verdict, judge_one, known=False):
    """Shrinks a failing network while it fails the same way (by
    `judge_one`, which gives a network's verdict) and shows no excluded
    form (with `known` it may show those of known faults). Gives the
    smallest network, its verdict and the tries made."""
    best, kind = net, verdict.kind
    tries = 0
    progress = True
    while progress:
        progress = False
        for c in candidates(best):
            c.steps = [st for st in c.steps if st] or [[]]
            if excluded_forms(c, known) or not c.traces:
                continue
            tries += 1
            try:
                v = judge_one(c)
            except RuntimeError:
                continue
            if v.kind == kind and size_of(c) < size_of(best):
                best, verdict = c, v
                progress = True
                break
    return best, verdict, tries
