"""ddbmodel.py: a reader of DDB text files and a model of the logic they
hold, written from the file layout and the primitives' pin roles alone, for
judging designs that quelm and brisel compiled.

The model gives, for every output pin, the functions that decide it: the
value its cell drives (combinational cells), the next state of its register
(registered cells), and its output enable, each as a function of the input
pins and of the registers' present states. Two designs are equivalent when
these functions agree on every assignment of their variables."""

import itertools
import random
import re


class DdbError(Exception):
    pass


# ---- the text file ---------------------------------------------------------

TOKEN = re.compile(r'\s*(?:(\()|(\))|"((?:[^"\\]|\\.)*)"|([^\s()"]+))', re.S)


def _tokens(text):
    pos = 0
    while True:
        m = TOKEN.match(text, pos)
        if not m or m.end() == pos:
            if text[pos:].strip():
                raise DdbError("bad text at %d" % pos)
            return
        pos = m.end()
        if m.group(1):
            yield "("
        elif m.group(2):
            yield ")"
        elif m.group(3) is not None:
            yield ("str", re.sub(r"\\(.)", r"\1", m.group(3), flags=re.S))
        else:
            yield m.group(4)


def _lists(text):
    stack = [[]]
    for tok in _tokens(text):
        if tok == "(":
            stack.append([])
        elif tok == ")":
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(tok)
    if len(stack) != 1:
        raise DdbError("unbalanced parentheses")
    return stack[0]


def _text(item):
    return item[1] if isinstance(item, tuple) else item


class Obj:
    def __init__(self, name, kind):
        self.name = name
        self.kind = kind
        self.spec = {}
        self.attrs = {}
        self.children = []
        self.parents = []


def read_ddb(path):
    """The objects of a DDB file by name, with their children in order."""
    with open(path, encoding="latin-1") as f:
        top = _lists(f.read())
    if not top or top[0][0] != "ddb":
        raise DdbError("not a DDB file")
    objs = {}
    for section in top[0][1:]:
        if not isinstance(section, list) or not section:
            continue
        if section[0] == "nodes":
            for cell in section[1:]:
                name = _text(cell[1][1])
                kind = int(cell[2][1])
                o = Obj(name, kind)
                for item in cell[3:]:
                    if item[0] == "spec":
                        o.spec[item[1]] = _text(item[2][1])
                    elif item[0] == "attr":
                        o.attrs[item[1]] = _text(item[2][1])
                objs[name] = o
        elif section[0] == "nets":
            for rel in section[1:]:
                parent = objs[_text(rel[1][1])]
                for chd in rel[2:]:
                    child = objs[_text(chd[1])]
                    parent.children.append(child)
                    child.parents.append(parent)
    return objs


# ---- the primitives --------------------------------------------------------

# Kinds of the cells by type name: the role of each input position.
COMB = "comb"
REG = "reg"
JK = "jk"
SR = "sr"
TOG = "t"
INPUT = "inp"
BUFFER = "buf"  # a control buffer: its output is its input

CELLS = {
    "INP": (INPUT, ["pin"]),
    "CLKB": (BUFFER, ["d"]),
    "LINB": (BUFFER, ["d"]),
    "OENB": (BUFFER, ["d"]),
    "CONF": (COMB, ["d", "oe"]),
    "COCF": (COMB, ["d", "oe"]),
    "COIF": (COMB, ["d", "oe"]),
    "NOCF": (COMB, ["d"]),
    "RORF": (REG, ["d", "clk", "r", "s", "oe"]),
    "ROCF": (REG, ["d", "clk", "r", "s", "oe"]),
    "ROIF": (REG, ["d", "clk", "r", "s", "oe"]),
    "RONF": (REG, ["d", "clk", "r", "s", "oe"]),
    "NORF": (REG, ["d", "clk", "r", "s"]),
    "JOJF": (JK, ["j", "clk", "k", "r", "s", "oe"]),
    "JONF": (JK, ["j", "clk", "k", "r", "s", "oe"]),
    "NOJF": (JK, ["j", "clk", "k", "r", "s"]),
    "SOSF": (SR, ["j", "clk", "k", "r", "s", "oe"]),
    "SONF": (SR, ["j", "clk", "k", "r", "s", "oe"]),
    "NOSF": (SR, ["j", "clk", "k", "r", "s"]),
    "TOTF": (TOG, ["t", "clk", "r", "s", "oe"]),
    "TONF": (TOG, ["t", "clk", "r", "s", "oe"]),
    "NOTF": (TOG, ["t", "clk", "r", "s"]),
}


def twin_name(name):
    return name[2:] if name.startswith("@!") else "@!" + name


class Netlist:
    def __init__(self, obj):
        self.obj = obj
        self.outs, self.ins, self.type = [], [], None
        for c in obj.children:
            if c.kind == 11:
                self.outs = [a.children[-1] for a in c.children if a.children]
            elif c.kind == 15:
                self.ins = [a.children[-1] for a in c.children if a.children]
            elif c.kind == 12:
                self.type = c.spec.get("prim")
        self.kind, self.roles = CELLS.get(self.type, (None, []))

    def input(self, role):
        if role in self.roles:
            i = self.roles.index(role)
            if i < len(self.ins):
                return self.ins[i]
        return None


class Model:
    """The logic of one design."""

    def __init__(self, path):
        self.objs = read_ddb(path)
        self.netlists = []
        net = self.objs.get("@NNET")
        for n in net.children if net else []:
            if n.kind == 10:
                nl = Netlist(n)
                if nl.kind is None:
                    raise DdbError("netlist of primitive %s" % nl.type)
                self.netlists.append(nl)
        self.driver = {}  # signal name -> (netlist, output position)
        for nl in self.netlists:
            for i, s in enumerate(nl.outs):
                self.driver.setdefault(s.name, (nl, i))
        # The feedback names of the J-K and S-R emulation ("fbk." and the
        # middle and end of the emulation's "d." name) stand for the state of
        # the register whose emulation inputs they belong to.
        self.feedback = {}
        for nl in self.netlists:
            for s in nl.ins[len(nl.roles):]:
                if s.name.startswith("d."):
                    self.feedback["fbk." + s.name[2:]] = nl
        self.pins = {}  # signal name -> pin text
        for list_name in ("@NINPUT", "@NOUTPUT"):
            lst = self.objs.get(list_name)
            for io in lst.children if lst else []:
                if io.children and io.spec.get("pin"):
                    self.pins.setdefault(io.children[-1].name, io.spec["pin"])

    # -- the variables

    def register_id(self, nl):
        """A register is known by the pin its first output drives, else by
        the name of that output."""
        out = nl.outs[0].name if nl.outs else nl.obj.name
        return "R" + self.pins.get(out, out)

    def expression(self, name):
        """The expression an equation gives the signal, or None."""
        o = self.objs.get(name)
        if o and any(p.kind == 13 for p in o.parents) and o.children:
            return o.children[-1]
        return None

    # -- evaluation

    def value(self, name, env, depth=0):
        if depth > 200:
            raise DdbError("loop through " + name)
        if name == "VCC":
            return True
        if name == "GND":
            return False
        e = self.expression(name)
        if e is not None:
            return self.eval(e, env, depth + 1)
        t = twin_name(name)
        e = self.expression(t)
        if e is not None:
            return not self.eval(e, env, depth + 1)
        if name in self.driver:
            return self.cell_output(*self.driver[name], env, depth)
        if t in self.driver:
            return not self.cell_output(*self.driver[t], env, depth)
        if name.startswith("@!"):
            return not self.value(t, env, depth + 1)
        if name in self.feedback:
            return env[self.register_id(self.feedback[name])]
        if name in self.pins:
            return env["P" + self.pins[name]]
        raise DdbError("signal %s has no driver" % name)

    def cell_output(self, nl, position, env, depth):
        if nl.kind == INPUT:
            pin = nl.ins[0].name
            if pin not in self.pins:
                raise DdbError("input buffer of %s without a pin" % pin)
            return env["P" + self.pins[pin]]
        if nl.kind in (COMB, BUFFER):
            return self.value(nl.input("d").name, env, depth + 1)
        return env[self.register_id(nl)]

    def eval(self, e, env, depth):
        if e.kind == 7:
            return self.value(e.name, env, depth + 1)
        if e.kind == 14:
            code, neg = int(e.spec.get("type", 0)), int(e.spec.get("neg", 0))
            vals = [self.eval(c, env, depth + 1) for c in e.children]
            if code == 0:
                v = all(vals)
            elif code == 1:
                v = any(vals)
            elif code == 3:
                v = sum(vals) % 2 == 1
            else:
                raise DdbError("operator code %d" % code)
            return v != bool(neg)
        raise DdbError("object %s of kind %d in an expression" % (e.name, e.kind))

    # -- the functions of the output pins

    def next_state(self, nl, env):
        q = env[self.register_id(nl)]
        if nl.kind == REG:
            return self.value(nl.input("d").name, env)
        if nl.kind == TOG:
            return q != self.value(nl.input("t").name, env)
        j = self.value(nl.input("j").name, env)
        k = self.value(nl.input("k").name, env)
        if nl.kind == JK:
            return (j and not q) or (not k and q)
        return j or (not k and q)  # S-R; set and reset at once are not defined

    def outputs(self):
        """The output pins and, for each, its cell."""
        out = {}
        for nl in self.netlists:
            if nl.kind in (INPUT, BUFFER) or not nl.outs:
                continue
            pin = self.pins.get(nl.outs[0].name)
            if pin:
                out[pin] = nl
        return out

    def variables(self):
        inputs = set()
        for nl in self.netlists:
            if nl.kind == INPUT and nl.ins and nl.ins[0].name in self.pins:
                inputs.add("P" + self.pins[nl.ins[0].name])
        regs = {self.register_id(nl) for nl in self.netlists if nl.kind not in (INPUT, COMB, BUFFER)}
        return sorted(inputs), sorted(regs)

    def functions(self, env):
        """Every function of the output pins at one assignment."""
        f = {}
        for pin, nl in self.outputs().items():
            if nl.kind == COMB:
                f[pin + ".d"] = self.value(nl.input("d").name, env)
            else:
                f[pin + ".next"] = self.next_state(nl, env)
                f[pin + ".clk"] = self.clock_pin(nl)
                for ctl in ("r", "s"):
                    s = nl.input(ctl)
                    f[pin + "." + ctl] = self.value(s.name, env) if s else False
            oe = nl.input("oe")
            f[pin + ".oe"] = self.value(oe.name, env) if oe else True
        return f

    def clock_pin(self, nl):
        """The input pin the register's clock comes from."""
        name = nl.input("clk").name
        for _ in range(20):
            e = self.expression(name)
            if e is not None and e.kind == 7:
                name = e.name
                continue
            if e is not None and e.kind == 14 and len(e.children) == 1 and e.children[0].kind == 7:
                name = e.children[0].name
                continue
            break
        for _ in range(20):
            d = self.driver.get(name)
            if d and d[0].kind == BUFFER:
                name = d[0].input("d").name
                continue
            if d and d[0].kind == INPUT:
                return self.pins.get(d[0].ins[0].name)
            break
        return self.pins.get(name, name)


def compare(a, b, limit=16):
    """Differences between two models, as texts; empty when equivalent.
    Every assignment is tried up to `limit` variables, a sample beyond."""
    ia, ra = a.variables()
    ib, rb = b.variables()
    if set(a.outputs()) != set(b.outputs()):
        return ["output pins %s against %s" % (sorted(a.outputs()), sorted(b.outputs()))]
    if ra != rb:
        return ["registers %s against %s" % (ra, rb)]
    names = sorted(set(ia) | set(ib)) + ra
    if len(names) <= limit:
        assignments = itertools.product([False, True], repeat=len(names))
    else:
        # Too many variables to try all: a fixed sample of assignments.
        rnd = random.Random(len(names))
        assignments = [[rnd.random() < 0.5 for _ in names] for _ in range(1 << limit)]
    diffs = []
    for bits in assignments:
        env = dict(zip(names, bits))
        fa, fb = a.functions(env), b.functions(env)
        for key in sorted(set(fa) | set(fb)):
            if fa.get(key) != fb.get(key):
                diffs.append("%s at %s: %s against %s" % (key, env, fa.get(key), fb.get(key)))
                if len(diffs) > 5:
                    return diffs
    return diffs
