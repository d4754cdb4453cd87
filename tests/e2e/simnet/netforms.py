"""netforms.py: the random process networks of simnet.py: their model
(inputs, nets, groups, processes with sensitivity lists and bodies, the
interposed procedure, traces and the stimulus steps), the forms a network
may have, and the forms left out on purpose with the rules that find them
in a network."""


# The forms a network may have; each network draws a few of them.
FORMS = {
    "comb": "combinational bodies: assignments and if/else over the three-valued operators",
    "edge": "bodies clocked by isrising/isfalling on an input of the process",
    "prev": "bodies clocked by a level kept in a .prev variable of the process",
    "gated": "clocks made by a combinational process from inputs",
    "unknown": "unknown levels in the stimulus and in expressions",
    "builtin": "isunknown and isdriven of signals in expressions",
    "group": "groups of inputs and nets, traced and watched by processes",
    "group_unknown": "groups with members left or set unknown",
    "group_disabled": "groups with disabled members, and groups disabled, enabled and driven whole",
    "group_write": "stimulus writing a group with @",
    "group_edge": "isrising/isfalling of a watched group: an edge of any member",
    "sens_twice": "a signal named twice in a sensitivity list",
    "proc_write": "a body writing a net through a procedure's reference argument",
    "group_write_body": "a body writing a group of its nets with @",
    "late_trace": "traces added after the first row, to the later rows",
    "endis": "stimulus that disables, enables and drives signals",
    "net_write": "stimulus writing a net that a process drives",
    "async": "-U: a row after every delta iteration that changed something",
    "interpose": "an interposed procedure, switched on and off between steps",
    "exit_ip": "exit in the interposed procedure",
    "exit_body": "exit in a process body",
}


# Forms left out on purpose, where the simulator's specified meaning is not
# Verilog's. Each is a rule that excluded_forms checks.
EXCLUDED = {
    # The simulator runs the processes of a pass in the walk order of its
    # process table. After each run it puts back what the run changed and
    # marks the processes that watch it, and a marked process that comes
    # later in the same walk runs at once, before the change is propagated:
    # it sees the old level of the input it was marked for, but the present
    # level of everything else, and what it writes without a pending level
    # is seen at once by the processes after it. Verilog has no such run; a
    # network where one shows has no single Verilog meaning. The generator
    # therefore names the processes so that every process comes before each
    # process that writes a signal it watches or reads; a table of up to
    # eight names is one page, walked in the names' order. Where that
    # cannot be done, and in two more forms, the order would show:
    "early_run":
        "a process that comes after, in the walk, a process that writes a signal it "
        "watches or reads (a clocked body that writes only on isrising/isfalling is "
        "spared: it sees no edge in such a run), or more than eight processes",
    "many_writers":
        "two processes write one signal: the last writer of the walk wins",
    "exit_with_others":
        "exit in a body while other processes run in the same pass: the walk stops "
        "there, so the processes before it in the walk have run and those after not",
    # Forms the generator does not make, so that each network means one
    # thing in both languages:
    "group_read":
        "a body that reads a group's value: a number beyond the logic levels",
    "clock_unwatched":
        "isrising, isfalling or a .prev level of a signal the process does not watch: "
        "the edge reference is the signal's own, kept by the processes that watch it",
    # An interposed procedure runs between two delta iterations, outside any
    # process: the next propagation sets every watched signal to its pending
    # level, which a write of the procedure did not change, so the write is
    # undone when another iteration follows and kept when none does.
    "interposed_write":
        "the interposed procedure writes a watched signal (or a member of a watched "
        "group) during a step",
    # The check after a run compares each watched signal with its level
    # before that run, and marks its processes when it changed. A group
    # whose members two processes write may change in one run and change
    # back in the next of the same pass; its processes still run, where
    # Verilog sees only the group's level when the writes have landed.
    "group_two_writers":
        "a watched group with members that two processes write",
    # The edge rule measures a change of the stimulus against the level the
    # signal had at the end of the previous step; a disabled signal's level
    # (-2) is neither low nor high, so enabling or setting it is no edge,
    # where Verilog's z to 1 is a posedge.
    "edge_after_disable":
        "the stimulus disables a signal that a body tests with isrising or isfalling",
    # Verilog has no limit on delta iterations; the simulator stops after its
    # limit with a warning and a row.
    "delta_limit":
        "a loop of combinational processes, or a clock made from a clocked net, "
        "which may run into the delta-iteration limit",
    # A preload step marks no signal driven, writes a P row with 1 and 0 for
    # the levels and runs every process whatever changed: a step of the
    # device's programming, with no Verilog counterpart. Not generated.
    "preload": "the preload step",
}


# Forms that show a fault not mended yet: drawn only when asked for
# (--known), so that the other networks judge the rest.
KNOWN_FAULTS = {}


# Expressions are tuples: ("sig", name), ("const", 0|1|-1), ("not", e),
# ("and"|"or"|"xor", l, r), ("rise"|"fall", name), ("prev", name) (the
# process's .prev variable of the signal), ("unk"|"drv", name).
# Statements: ("set", net, expr), ("pset", net, expr) (the same through a
# procedure's reference argument), ("gset", group, expr, members) (a write
# of a group with @), ("if", cond, [stmts], [stmts]),
# ("keep", name) (the .prev variable takes the signal's level), ("exit",).
# Stimulus actions: ("set", signal, 0|1|-1), ("gset", group, value),
# ("dis"|"en"|"drv", signal or group), ("ipon",), ("ipoff",).


class Proc:
    """A process: its name, its sensitivity list and its body."""

    def __init__(self, name, sens, body):
        self.name = name
        self.sens = sens  # [(signal, written with "&")]
        self.body = body


class Network:
    """A network: its signals, groups, processes, interposed procedure,
    traces and stimulus steps, and the forms it was drawn with."""

    def __init__(self, seed):
        self.seed = seed
        self.inputs = []
        self.nets = []
        self.groups = {}  # name: members as the constructor writes them (member 0 last)
        self.procs = []
        self.traces = []  # [(position, signal, label or None, step traced before)]
        self.steps = []  # [[action]]
        self.async_mode = False
        self.ip = None  # {"one": [stmts], "zero": [stmts]}
        self.ip_vars = []  # the interposed procedure's own signals, set to 0 first
        self.forms = set()


def walk_stmts(stmts):
    """Every statement of a body, those inside if/else too."""
    for s in stmts:
        yield s
        if s[0] == "if":
            yield from walk_stmts(s[2])
            yield from walk_stmts(s[3])


def walk_expr(e):
    """Every part of an expression, itself first."""
    yield e
    for a in e[1:]:
        if isinstance(a, tuple):
            yield from walk_expr(a)


WRITES = ("set", "pset", "gset")


def render_stmts(stmts, lang, indent):
    """A body as lines of a language: `lang.simple` gives the lines of each
    statement but `if` by its kind, `lang.if_open`, `lang.if_else` and
    `lang.if_end` the lines around an if's branches, `lang.pad` the indent."""
    pad = lang.pad * indent
    out = []
    for s in stmts:
        if s[0] != "if":
            out += [pad + line for line in lang.simple[s[0]](s)]
            continue
        out.append(pad + lang.if_open(s[1]))
        out += render_stmts(s[2], lang, indent + 1)
        if s[3]:
            out.append(pad + lang.if_else)
            out += render_stmts(s[3], lang, indent + 1)
        out.append(pad + lang.if_end)
    return out


def stmt_exprs(stmts):
    """The expressions of a body: the values written and the conditions."""
    for s in walk_stmts(stmts):
        if s[0] in WRITES:
            yield s[2]
        elif s[0] == "if":
            yield s[1]


def reads_of(stmts):
    """The signals a body reads (by value or by a built-in)."""
    out = set()
    for e in stmt_exprs(stmts):
        for x in walk_expr(e):
            if x[0] in ("sig", "unk", "drv", "rise", "fall"):
                out.add(x[1])
    for s in walk_stmts(stmts):
        if s[0] == "keep":
            out.add(s[1])
    return out


def edge_tested(stmts):
    """The signals a body tests with isrising or isfalling."""
    return {x[1] for e in stmt_exprs(stmts) for x in walk_expr(e) if x[0] in ("rise", "fall")}


def prev_tested(stmts):
    """The signals whose .prev variables a body reads."""
    return {x[1] for e in stmt_exprs(stmts) for x in walk_expr(e) if x[0] == "prev"}


def prev_vars(stmts):
    """The signals whose .prev variables a body reads or keeps."""
    return prev_tested(stmts) | {s[1] for s in walk_stmts(stmts) if s[0] == "keep"}


def written_by(s):
    """The nets a write statement writes."""
    return set(s[3]) if s[0] == "gset" else {s[1]}


def writes_of(stmts):
    """The nets a body writes."""
    return {n for s in walk_stmts(stmts) if s[0] in WRITES for n in written_by(s)}


def is_clocked_cond(e):
    """A condition true only on an edge. A .prev test is not one: while its
    signal is unknown it holds at every run."""
    return any(x[0] in ("rise", "fall") for x in walk_expr(e))


def unclocked_writes(stmts, clocked=False):
    """The nets a body writes outside every clocked condition."""
    out = set()
    for s in stmts:
        if s[0] in WRITES and not clocked:
            out |= written_by(s)
        elif s[0] == "if":
            c = clocked or is_clocked_cond(s[1])
            out |= unclocked_writes(s[2], c) | unclocked_writes(s[3], clocked)
    return out


class Facts:
    """What a network's text implies: watched signals (in a sensitivity
    list), the nets written with pending levels (watched, or members of a
    watched group), each net's writers."""

    def __init__(self, net):
        self.watched = {s for p in net.procs for s, _ in p.sens}
        self.watched_groups = {g for g in net.groups if g in self.watched}
        self.plain_watched = self.watched - self.watched_groups
        members = {m for g in self.watched_groups for m in net.groups[g]}
        # The nets whose writes wait for propagation: watched, or members of
        # a watched group.
        self.deferred = (self.plain_watched | members) & set(net.nets)
        self.writers = {}
        for p in net.procs:
            for n in writes_of(p.body):
                self.writers.setdefault(n, set()).add(p.name)
        self.ip_writes = set()
        if net.ip:
            self.ip_writes = writes_of(net.ip["one"]) | writes_of(net.ip["zero"])


def members_of(net, s):
    """A group's members, or the signal itself."""
    return net.groups.get(s, [s])


def must_precede(net):
    """The pairs (p, q) of process names where p must come before q in the
    walk: q writes a signal that p watches (p's writes not all on edges) or
    that p reads, when q writes it without a pending level."""
    f = Facts(net)
    pairs = set()
    for p in net.procs:
        watched = set()
        if unclocked_writes(p.body) or prev_vars(p.body):
            for s, _ in p.sens:
                watched |= set(members_of(net, s))
        immediate = {s for s in reads_of(p.body) if s not in f.plain_watched}
        for s in watched | immediate:
            for q in f.writers.get(s, ()):
                if q != p.name:
                    pairs.add((p.name, q))
    return pairs


def early_run(net, f):
    """A process that must come before one that comes before it in the
    walk, or more than one page of processes."""
    return len(net.procs) > 8 or any(p >= q for p, q in must_precede(net))


def many_writers(net, f):
    """Two processes, or the interposed procedure and a process or the
    stimulus, write one signal."""
    if any(len(w) > 1 for w in f.writers.values()):
        return True
    stimulus = {m for st in net.steps for a in st if a[0] in ("set", "gset")
                for m in members_of(net, a[1])}
    return bool(f.ip_writes & (f.writers.keys() | stimulus))


def exit_with_others(net, f):
    """A body with exit must watch one input alone, which only it reads,
    changed in steps that change nothing else, in a network whose
    interposed procedure writes no watched signal after a step and, in -U
    mode, has no exit after a delta iteration: the processes such an exit
    leaves woken run in the next step's first pass, with the body's."""
    ip_exits = net.async_mode and net.ip and any(s[0] == "exit" for s in walk_stmts(net.ip["one"]))
    for p in net.procs:
        if not any(s[0] == "exit" for s in walk_stmts(p.body)):
            continue
        if ip_exits:
            return True
        ins = [s for s, _ in p.sens]
        if len(ins) != 1 or ins[0] not in net.inputs:
            return True
        x = ins[0]
        if any(x in {s for s, _ in q.sens} | reads_of(q.body) for q in net.procs if q is not p):
            return True
        if any(x in ms for ms in net.groups.values()) or f.ip_writes & (f.watched | f.deferred):
            return True
        if any(x in [a[1] for a in step if len(a) > 1] and len(step) != 1 for step in net.steps):
            return True
    return False


def group_read(net, f):
    """A body that reads a group's level or tests it with a built-in."""
    return any(x[0] in ("sig", "unk", "drv") and x[1] in net.groups
               for p in net.procs for e in stmt_exprs(p.body) for x in walk_expr(e))


def clock_unwatched(net, f):
    """An edge or .prev test of a signal the process does not watch, or an
    edge of a group with a member no process watches by itself."""
    for p in net.procs:
        listed = {x for x, _ in p.sens}
        if (edge_tested(p.body) | prev_tested(p.body)) - listed:
            return True
        if any(set(net.groups[g]) - f.plain_watched for g in edge_tested(p.body) & set(net.groups)):
            return True
    return False


def interposed_write(net, f):
    """The interposed procedure writes a watched or pending signal."""
    return bool(net.ip and writes_of(net.ip["one"]) & (f.watched | f.deferred))


def group_two_writers(net, f):
    """A watched group with members that two processes write."""
    return any(len({w for m in net.groups[g] for w in f.writers.get(m, ())}) > 1
               for g in f.watched_groups)


def disabled_by_stimulus(net):
    """The signals the stimulus disables (a group's members)."""
    return {m for step in net.steps for a in step if a[0] == "dis" for m in members_of(net, a[1])}


def edge_after_disable(net, f):
    """The stimulus disables a signal whose edges a body tests."""
    return bool(disabled_by_stimulus(net) & edge_signals(net))


def preload(net, f):
    """Never: the generator makes no preload step."""
    return False  # no network has a preload step


def excluded_forms(net, known=False):
    """The excluded forms (EXCLUDED's names) that the network shows, and
    unless `known` the forms of known faults (KNOWN_FAULTS's)."""
    f = Facts(net)
    rules = RULES if known else {**RULES, **KNOWN_RULES}
    return {name for name, rule in rules.items() if rule(net, f)}


def edge_signals(net):
    """The signals whose edges some body tests (a group's members)."""
    tested = set()
    for p in net.procs:
        for s in edge_tested(p.body):
            tested |= set(members_of(net, s))
    return tested


def unclocked_drives(net):
    """Each net a body writes outside its clocked conditions, with the
    signals that wake its writer."""
    drives = {}
    for p in net.procs:
        wake = set()
        for s, _ in p.sens:
            wake |= set(members_of(net, s))
        for n in unclocked_writes(p.body):
            drives.setdefault(n, set()).update(wake)
    return drives


def has_loop(drives):
    """Whether the graph of drives (net: the nets it depends on) has a
    cycle, found by a depth-first walk."""
    state = {}  # net: 1 while on the walk's path, 2 when done

    def loops(n):
        """Whether a cycle passes through n."""
        if state.get(n) == 1:
            return True
        if state.get(n) == 2:
            return False
        state[n] = 1
        if any(loops(m) for m in drives.get(n, ())):
            return True
        state[n] = 2
        return False

    return any(loops(n) for n in list(drives))


def depends_on(n, targets, drives, seen):
    """Whether net n is one of targets or is driven, through unclocked
    writes, from one of them."""
    if n in targets:
        return True
    if n in seen:
        return False
    seen.add(n)
    return any(depends_on(m, targets, drives, seen) for m in drives.get(n, ()))


def delta_limit(net, f):
    """A loop through processes whose writes are not all on edges, or a
    clock that depends on a net written on edges."""
    drives = unclocked_drives(net)
    if has_loop(drives):
        return True
    clocked = set()
    for p in net.procs:
        clocked |= writes_of(p.body) - unclocked_writes(p.body)
    return any(depends_on(c, clocked, drives, set())
               for p in net.procs for c in edge_tested(p.body) | prev_tested(p.body))


# The rule of each excluded form.
RULES = {
    "early_run": early_run,
    "many_writers": many_writers,
    "exit_with_others": exit_with_others,
    "group_read": group_read,
    "clock_unwatched": clock_unwatched,
    "interposed_write": interposed_write,
    "group_two_writers": group_two_writers,
    "edge_after_disable": edge_after_disable,
    "delta_limit": delta_limit,
    "preload": preload,
}
assert RULES.keys() == EXCLUDED.keys()

# The rule of each known fault's form.
KNOWN_RULES = {}
assert KNOWN_RULES.keys() == KNOWN_FAULTS.keys()
