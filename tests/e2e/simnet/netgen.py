"""netgen.py: draws a random process network from a seed: its forms, then
its inputs and processes (combinational, clocked by edges or by .prev
levels, watching groups, ending the step), groups, the interposed
procedure, traces and stimulus, and the names that fix the processes'
walk order. A network that shows an excluded form is drawn again."""
import random

from netforms import (FORMS, KNOWN_FAULTS, Network, Proc, edge_signals, excluded_forms,
                      members_of, must_precede, reads_of, writes_of)


class Gen:
    """One network's random choices."""

    def __init__(self, seed, forms=None, known=False):
        """Draws the forms, unless `forms` names them."""
        self.rng = random.Random(seed)
        self.net = Network(seed)
        r = self.rng
        if forms is None:
            optional = [f for f in FORMS if f != "comb" and (known or f not in KNOWN_FAULTS)]
            forms = {"comb"} | {f for f in optional if r.random() < 0.4}
        self.net.forms = set(forms)
        self.on = self.net.forms.__contains__

    def expr(self, leaves, depth):
        """An expression of the three-valued operators over `leaves`, at
        most `depth` deep."""
        r = self.rng
        if depth <= 0 or r.random() < 0.3:
            return self.leaf(leaves)
        kind = r.choice(["and", "or", "xor", "not", "and", "or"])
        if kind == "not":
            return ("not", self.expr(leaves, depth - 1))
        return (kind, self.expr(leaves, depth - 1), self.expr(leaves, depth - 1))

    def leaf(self, leaves):
        """A signal of `leaves`, a constant, or with builtin isunknown or
        isdriven of a signal."""
        r = self.rng
        x = r.random()
        if x < 0.08:
            consts = [0, 1, -1] if self.on("unknown") else [0, 1]
            return ("const", r.choice(consts))
        s = r.choice(leaves)
        if self.on("builtin") and x < 0.2:
            return (r.choice(["unk", "drv"]), s)
        return ("sig", s)

    def assigns(self, outs, leaves, depth=2):
        """A combinational body writing each of `outs`, now and then under
        an if/else."""
        r = self.rng
        body = []
        for n in outs:
            if self.on("comb") and r.random() < 0.25:
                body.append(("if", self.expr(leaves, 1), [("set", n, self.expr(leaves, depth))],
                             [("set", n, self.expr(leaves, depth))] if r.random() < 0.7 else []))
            else:
                body.append(("set", n, self.expr(leaves, depth)))
        return body


def sens_list(g, reads, extra):
    """A sensitivity list of the signals a body reads and `extra`, in any
    order, some written with "&"; with sens_twice now and then one of them
    twice."""
    r = g.rng
    sens = list(dict.fromkeys(list(reads) + list(extra)))
    if not sens:
        sens = [r.choice(g.net.inputs)]
    r.shuffle(sens)
    if g.on("sens_twice") and r.random() < 0.3:
        sens.insert(r.randint(0, len(sens)), r.choice(sens))
    return [(s, r.random() < 0.3) for s in sens]


def gen_gated(g, names, procs):
    """With gated, a combinational process making a clock k0 from two
    inputs."""
    net, r = g.net, g.rng
    if not g.on("gated"):
        return []
    ins = r.sample(net.inputs, 2)
    net.nets.append("k0")
    procs.append(Proc(f"p{next(names)}", sens_list(g, ins, []), [("set", "k0", g.expr(ins, 1))]))
    return ["k0"]


def comb_process(g, names, outs, leaves):
    """A combinational process writing `outs` from some of `leaves`: set
    statements, or with group_write_body one write of its nets as a group;
    with proc_write some through a procedure."""
    net, r = g.net, g.rng
    reads = r.sample(leaves, min(len(leaves), r.randint(1, 3)))
    body = g.assigns(outs, reads)
    if g.on("group_write_body") and len(outs) > 1 and r.random() < 0.6:
        gname = f"H{len(net.groups)}"
        net.groups[gname] = outs
        body = [("gset", gname, g.expr(reads, 2), outs)]
    if g.on("proc_write"):
        body = [("pset",) + st[1:] if st[0] == "set" and r.random() < 0.5 else st for st in body]
    extra = r.sample(net.inputs, 1) if r.random() < 0.2 else []
    return Proc(f"p{next(names)}", sens_list(g, sorted(reads_of(body) - set(outs)), extra), body)


def gen_processes(g):
    """The inputs, and the processes that make the nets: a gated clock,
    registers, combinational logic. Returns the iterator of unused process
    numbers."""
    net, r = g.net, g.rng
    net.inputs = [f"a{i}" for i in range(r.randint(2, 5))]
    names = iter(r.sample(range(100), 60))
    procs = []
    clocks = list(net.inputs) + gen_gated(g, names, procs)
    # Registers first, so that combinational bodies may read them; their
    # bodies are drawn last, from every signal.
    regs = []
    clocked = [k for k in ("edge", "prev") if g.on(k)]
    for i in range(r.randint(1, 2) if clocked else 0):
        outs = [f"q{len(regs) + j}" for j in range(r.randint(1, 2))]
        regs += outs
        net.nets += outs
        procs.append(("clocked", outs, r.choice(clocked), r.choice(clocks), next(names)))
    combs = []
    for i in range(r.randint(1, 3)):
        outs = [f"n{len(combs) + j}" for j in range(r.randint(1, 2))]
        procs.append(comb_process(g, names, outs, net.inputs + regs + combs))
        combs += outs
        net.nets += outs
    data = net.inputs + regs + combs
    net.procs = [clocked_process(g, *p, data) if isinstance(p, tuple) else p for p in procs]
    return names


def clocked_process(g, _, outs, kind, clk, num, data):
    """A register process: its nets `outs` written from `data` on a rising
    or falling edge of `clk`, tested by isrising/isfalling (kind "edge") or
    by the level and its .prev variable (kind "prev")."""
    r = g.rng
    name = f"p{num}"
    reads = r.sample(data, min(len(data), r.randint(1, 3)))
    body = []
    rising = r.random() < 0.6
    if kind == "edge":
        cond = ("rise" if rising else "fall", clk)
    else:
        level = ("sig", clk) if rising else ("not", ("sig", clk))
        prior = ("not", ("prev", clk)) if rising else ("prev", clk)
        cond = ("and", level, prior)
    inner = [("set", n, g.expr(reads, 2)) for n in outs]
    if r.random() < 0.25:
        inner = [("if", g.expr(reads, 1), inner, [])]
    body.append(("if", cond, inner, []))
    if kind == "edge" and r.random() < 0.2:
        other = ("fall" if rising else "rise", clk)
        body.append(("if", other, [("set", outs[0], g.expr(reads, 1))], []))
    if kind == "prev":
        body.append(("keep", clk))
    sens = [clk] + sorted(reads_of(body) - {clk} - set(outs)) if r.random() < 0.8 else [clk]
    if r.random() < 0.3:
        sens.append(outs[0])
    return Proc(name, sens_list(g, sens, []), body)


def gen_groups(g, names):
    """With group, one or two groups of signals, most watched by a process;
    with group_edge, a register clocked by the group's edges."""
    net, r = g.net, g.rng
    if not g.on("group"):
        return
    for i in range(r.randint(1, 2)):
        gname = f"G{i}"
        watched = r.random() < 0.8 or g.on("group_edge")
        pool = net.inputs + net.nets
        if watched:
            # The nets of a watched group come from one process (see
            # group_two_writers).
            pool = net.inputs + sorted(writes_of(r.choice(net.procs).body))
        net.groups[gname] = r.sample(pool, min(len(pool), r.randint(2, 4)))
        if watched and r.random() < 0.8:
            # A process that watches the group; its body writes a net of
            # its own from inputs it does not watch, so that the rows show
            # when it runs.
            out = f"w{i}"
            net.nets.append(out)
            extra = r.sample(net.inputs, 1) if r.random() < 0.3 else []
            body = [] if r.random() < 0.2 else [("set", out, g.expr(net.inputs, 1))]
            net.procs.append(Proc(f"p{next(names)}", sens_list(g, [gname] + extra, []), body))
        if g.on("group_edge"):
            # A register clocked by any edge of the group's members; the
            # members are watched by themselves too (by this process), so
            # that each keeps the edge reference the rule measures against.
            out = f"e{i}"
            net.nets.append(out)
            kind = r.choice(["rise", "fall"])
            body = [("if", (kind, gname), [("set", out, g.expr(net.inputs, 1))], [])]
            sens = [gname] + net.groups[gname]
            net.procs.append(Proc(f"p{next(names)}", sens_list(g, sens, []), body))


def gen_exit(g, names):
    """With exit_body, a process that ends the step when its input x0 is
    1."""
    net, r = g.net, g.rng
    if not g.on("exit_body"):
        return
    x = "x0"
    net.inputs.append(x)
    net.procs.append(Proc(f"p{next(names)}", [(x, r.random() < 0.5)], [("if", ("sig", x), [("exit",)], [])]))


def gen_interposed(g):
    """With interpose, the interposed procedure: it toggles t0 after each
    delta iteration (and perhaps after each step), with exit_ip may end the
    step, and perhaps writes an input u0 after each step that a process
    reads."""
    net, r = g.net, g.rng
    if not g.on("interpose"):
        return
    net.ip_vars = ["t0"]
    one = [("set", "t0", ("not", ("sig", "t0")))]
    zero = [("set", "t0", ("not", ("sig", "t0")))] if r.random() < 0.5 else []
    readable = net.inputs + net.nets
    if g.on("exit_ip"):
        one.insert(r.randint(0, 1), ("if", g.expr(readable, 1), [("exit",)], []))
    if r.random() < 0.5 and not g.on("exit_body"):
        # An input only the interposed procedure writes, after each step,
        # and a process that reads it.
        net.inputs.append("u0")
        zero.append(("set", "u0", g.expr(readable, 1)))
        other = r.choice([s for s in net.inputs if s not in ("u0", "x0")])
        net.nets.append("v0")
        net.procs.append(Proc("pu", [("u0", False), (other, True)],
                              [("set", "v0", ("and", ("sig", "u0"), ("sig", other)))]))
    net.ip = {"one": one, "zero": zero}


def gen_traces(g):
    """The traces: some of the signals and groups, at packed or scattered
    positions, a few with labels of their own."""
    net, r = g.net, g.rng
    sigs = net.inputs + net.nets + net.ip_vars + list(net.groups)
    chosen = r.sample(sigs, min(len(sigs), r.randint(max(1, len(sigs) // 2), len(sigs))))
    positions = sorted(r.sample(range(1, 65), len(chosen)))
    if r.random() < 0.5:
        positions = list(range(1, len(chosen) + 1))
    net.traces = [(pos, s, None if r.random() < 0.8 else f"l_{s}", 0) for pos, s in zip(positions, chosen)]


def late_traces(g):
    """With late_trace, some traces move to a later step: the rows before
    it lack their columns."""
    net, r = g.net, g.rng
    if not g.on("late_trace") or len(net.steps) < 2:
        return
    net.traces = [t[:3] + (r.randrange(1, len(net.steps)),) if i and r.random() < 0.3 else t
                  for i, t in enumerate(net.traces)]


def level(g):
    """A level for the stimulus: 0 or 1, with unknown now and then -1."""
    r = g.rng
    if g.on("unknown") and r.random() < 0.12:
        return -1
    return r.choice([0, 1])


class StepDraw:
    """The drawing of one stimulus step: its actions and the signals they
    touch."""

    def __init__(self, g, plain_in):
        self.g, self.plain_in = g, plain_in
        self.actions, self.used = [], set()

    def free(self, s):
        """Whether s (a signal or a group) may be written in this step; now
        and then a signal is written twice in a step, or through a group
        and by itself."""
        ms = set(members_of(self.g.net, s))
        if ms & self.used and self.g.rng.random() < 0.8:
            return False
        self.used.update(ms)
        return True

    def add(self, s, action):
        """Adds the action on s when s is free."""
        if self.free(s):
            self.actions.append(action)


def act_input(d):
    """Sets an input."""
    s = d.g.rng.choice(d.plain_in)
    d.add(s, ("set", s, level(d.g)))


def act_net(d):
    """Sets a net, which a process drives too."""
    s = d.g.rng.choice(d.g.net.nets)
    d.add(s, ("set", s, level(d.g)))


def act_endis(d):
    """Disables, enables or drives a signal or a group; never disables a
    signal whose edges a body tests."""
    g, r = d.g, d.g.rng
    pool = d.plain_in + g.net.nets if g.on("endis") else []
    if g.on("group_disabled"):
        pool += list(g.net.groups)
    if not pool:
        return
    s = r.choice(pool)
    kind = r.choice(["dis", "en", "drv"])
    if kind == "dis" and set(members_of(g.net, s)) & edge_signals(g.net):
        return
    d.add(s, (kind, s))


def act_group(d):
    """Writes a group with @: a number, or with group_unknown -1."""
    g, r = d.g, d.g.rng
    s = r.choice(list(g.net.groups))
    n = len(g.net.groups[s])
    v = -1 if g.on("group_unknown") and r.random() < 0.3 else r.randrange(1 << n)
    d.add(s, ("gset", s, v))


def act_interposed(d):
    """Now and then switches the interposed procedure on or off."""
    r = d.g.rng
    if r.random() < 0.4:
        d.actions.append(r.choice([("ipon",), ("ipoff",)]))


# The kinds of stimulus action: a draw below the bound takes the first kind
# whose forms the network has.
STEP_ACTIONS = [
    (0.5, lambda g: True, act_input),
    (0.6, lambda g: g.on("net_write") and g.net.nets, act_net),
    (0.75, lambda g: g.on("endis") or g.on("group_disabled"), act_endis),
    (0.85, lambda g: g.net.groups and (g.on("group_write") or g.on("group_unknown")), act_group),
    (0.9, lambda g: g.net.ip, act_interposed),
]


def gen_steps(g):
    """The stimulus: a first step setting most inputs, then 4 to 14 steps
    of one to three actions each; with exit_body some steps set x0 alone;
    with group_unknown a member of each group is left unknown at first."""
    net, r = g.net, g.rng
    plain_in = [s for s in net.inputs if s not in ("x0", "u0")]
    first = [("set", s, level(g)) for s in plain_in if r.random() < 0.85]
    if net.ip:
        first.append(("ipon",))
    net.steps.append(first)
    for i in range(r.randint(4, 14)):
        d = StepDraw(g, plain_in)
        for _ in range(r.randint(1, 3)):
            x = r.random()
            act = next((a for bound, ok, a in STEP_ACTIONS if x < bound and ok(g)), None)
            if act:
                act(d)
        step = d.actions
        if "x0" in net.inputs and r.random() < 0.3:
            step = [("set", "x0", r.choice([0, 1]))]
        if step:
            net.steps.append(step)
    if g.on("group_unknown"):
        for gname in net.groups:
            m = r.choice(net.groups[gname])
            net.steps[0] = [a for a in net.steps[0] if len(a) < 2 or a[1] != m]


def name_processes(g):
    """Names the processes so that their walk order (the names' order)
    puts every process before those that must come after it."""
    net, r = g.net, g.rng
    pairs = must_precede(net)
    by_name = {p.name: p for p in net.procs}
    before = {p.name: {a for a, b in pairs if b == p.name} for p in net.procs}
    order = []
    while before:
        ready = sorted(n for n, b in before.items() if not b)
        if not ready:
            return
        n = r.choice(ready)
        order.append(by_name[n])
        del before[n]
        for b in before.values():
            b.discard(n)
    for p, num in zip(order, sorted(r.sample(range(10, 100), len(order)))):
        p.name = f"p{num}"


def generate(seed, forms=None, known=False):
    """The network of `seed`: its forms drawn (or `forms`; with `known`
    also those of KNOWN_FAULTS), then its processes, groups, traces and
    stimulus; a network that shows an excluded form is drawn again from the
    next sub-seed."""
    for attempt in range(50):
        g = Gen(f"{seed}/{attempt}", forms, known)
        g.net.seed = seed
        names = gen_processes(g)
        gen_groups(g, names)
        gen_exit(g, names)
        gen_interposed(g)
        gen_traces(g)
        gen_steps(g)
        late_traces(g)
        g.net.async_mode = g.on("async")
        name_processes(g)
        if not excluded_forms(g.net, known):
            return g.net
    raise RuntimeError(f"seed {seed}: no network without an excluded form")
