"""smdesign.py: random designs with state machines, truth tables, vectors
and SIMULATION control flow, for the device campaign (campaign_e2e.py),
each with its generator's own model of what the part must do.

A design holds one or two state machines (Moore or Mealy; their states in
the shortest binary code or in wider ones, one-hot among them, on state
bits active high or low; transitions whose conditions use "*", "+", "/"
and ":+:", named conditions, default branches, default outputs, machine
outputs combinatorial or registered, active high or low), truth tables and
equations on the pins left, and a SIMULATION section: inputs set one by one
and through vectors, clock pulses, preloads, and IF, WHILE and FOR on
states, on signals, on vectors and on the loop variable. While it writes
the section the generator runs the statements on its model of the machines
and the equations, taken from the design it drew and from nothing any
program wrote, and writes a CHECK of every output whose level its model
knows after each step. The branch of an IF that must not run holds a CHECK
that fails, so a branch taken wrongly shows as a warning; every WHILE ends
in the model after a few turns. The same model gives each output's logic as
a function of the pins, compared with what jedutil reads from the fuse map.

Features (campaign_e2e.py --features):
  sm           the state-machine designs instead of the equation ones
  moore mealy  machines of either kind (neither: no machine)
  widecode     codes wider than the shortest: one-hot (full or one-bit
               state codes) and one bit more than needed
  lowbits      active-low state bits where the part chooses the polarity
               (on the parts that do not, every pin is active low)
  defaults     DEFAULT_BRANCH (HOLD_STATE, NEXT_STATE, a state), "+->"
               defaults of transitions and outputs, DEFAULT_OUTPUT
  xorcond      ":+:" in the conditions of transitions and outputs
  lowout       active-low machine and truth-table outputs
  neverout     machine outputs that no state asserts, state bits that no
               state's code holds high
  regout       registered machine outputs (.OUTF :=): registers that
               nothing reads back
  ttab         truth tables, combinatorial and registered
  vector       VECTOR in the SIMULATION section: SETF, CHECK, IF, WHILE
  vecrepeat    a vector that names a member twice
  control      IF/ELSE, WHILE and FOR
  lowstatecond IF and WHILE on states whose codes hold active-low bits
  nofbload     PRELOAD of registers that nothing reads back
  unnamedflt   a DEFAULT_OUTPUT signal that no output action names
  forreuse     FOR loops that use the same variable again (else each FOR
               has one of its own)
  selfcond     IF and WHILE conditions that name a signal twice, in either
               polarity (Y * /Y)
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "kit"))
import smlogic as L  # noqa: E402
from device_e2e import PARTS  # noqa: E402
from jedview import parse_view  # noqa: E402

SM_FEATURES = ["sm", "moore", "mealy", "widecode", "lowbits", "defaults", "xorcond", "lowout", "neverout",
               "regout", "ttab", "vector", "vecrepeat", "control", "lowstatecond", "nofbload", "unnamedflt",
               "forreuse", "selfcond"]
# Features that need another to mean anything.
IMPLIES = {"neverout": ["lowout"], "vecrepeat": ["vector"], "lowstatecond": ["lowbits", "control"],
           "unnamedflt": ["defaults"], "nofbload": ["regout"], "forreuse": ["control"]}
SM_BASE = {"sm", "moore", "mealy"}
# Features whose designs the flow must refuse, each with its numbered
# message: they run on their own.
REFUSED = ["vecrepeat"]

# The product terms of each output pin (chip pins), by the part's family.
V10_TERMS = {14: 8, 15: 10, 16: 12, 17: 14, 18: 16, 19: 16, 20: 14, 21: 12, 22: 10, 23: 8}
# The turns a WHILE may take in the model.
WHILE_LIMIT = 10
# The products an expanded sum may have beyond the generator's count of
# them: the compiler does not minimise, and the order in which it expands a
# sum decides which contained products stay.
FIT_MARGIN = 2


def complete(feats):
    """The features with those they imply."""
    out = set(feats)
    for f in list(out):
        out.update(IMPLIES.get(f, []))
    return out


def pin_terms(part, pin, registered):
    """The product terms a pin's sum may have on the part."""
    if "22V10" in part:
        return V10_TERMS[pin]
    if part.startswith("GAL"):
        return 8 if part.endswith("-S") or registered else 7
    return 8 if registered else 7


class Machine:
    """A state machine as drawn: its bits and states, the transitions and
    output actions of each state, its defaults."""

    def __init__(self, index):
        self.index = index
        self.moore = False
        self.keyword = ""  # MOORE_MACHINE, MEALY_MACHINE or nothing
        self.bits = []
        self.states = []
        self.codes = {}  # state: [(bit, level)] its code's literals
        self.trans = {}  # state: [(condition, next state)]
        self.tdefault = {}  # state: the "+->" state
        self.branch = None  # DEFAULT_BRANCH: "HOLD_STATE", "NEXT_STATE" or a state
        self.outputs = []
        self.out_reg = False
        self.actions = {}  # state: ([(condition, [(output, level)])], default list or None)
        self.default_outputs = []  # [(output, "" | "/" | "%")]
        self.conditions = []  # CONDITIONS: [(name, expression)]

    def decode(self, state):
        """Whether the machine is in `state`: the literals of its code."""
        return L.and_(*[L.literal(b, lvl) for b, lvl in self.codes[state]])

    def default_next(self, state):
        """Where a state goes when none of its conditions holds: its own
        "+->", else the machine's DEFAULT_BRANCH, else the state itself."""
        if state in self.tdefault:
            return self.tdefault[state]
        if self.branch == "NEXT_STATE":
            return self.states[(self.states.index(state) + 1) % len(self.states)]
        if self.branch and self.branch != "HOLD_STATE":
            return self.branch
        return state

    def branches(self, state):
        """The transitions of a state with its default one: the default is
        taken when none of the written conditions holds."""
        conds = self.trans[state]
        default = L.neg(L.or_(*[c for c, _ in conds])) if conds else L.const(True)
        return conds + [(default, self.default_next(state))]

    def next_state(self, target):
        """When the machine enters `target` at the next clock."""
        terms = [L.and_(self.decode(s), c) for s in self.states for c, t in self.branches(s) if t == target]
        return L.or_(*terms) if terms else L.const(False)

    def bit_input(self, bit):
        """The D input of a state bit: the next-state functions of the
        states whose code holds the bit high."""
        terms = [self.next_state(s) for s in self.states if (bit, True) in self.codes[s]]
        return L.or_(*terms) if terms else L.const(False)

    def default_asserted(self, state):
        """The outputs a state's default output branch asserts: those its
        default list writes high, and the DEFAULT_OUTPUT signals written
        without "/" or "%" that the list does not name."""
        _, deflist = self.actions[state]
        deflist = deflist or []
        named = {o for o, _ in deflist}
        out = {o for o, lvl in deflist if lvl}
        out |= {o for o, mode in self.default_outputs if mode == "" and o not in named}
        return out

    def output_function(self, out):
        terms = []
        for s in self.states:
            if s not in self.actions:
                continue
            items, _ = self.actions[s]
            for cond, lits in items:
                if (out, True) in lits:
                    terms.append(L.and_(self.decode(s), cond))
            if out in self.default_asserted(s):
                default = L.neg(L.or_(*[c for c, _ in items])) if items else L.const(True)
                terms.append(L.and_(self.decode(s), default))
        return L.or_(*terms) if terms else L.const(False)

    def asserted_anywhere(self, out):
        """Whether some state asserts the output, in a list or by default."""
        for s, (items, _) in self.actions.items():
            if any((out, True) in lits for _, lits in items) or out in self.default_asserted(s):
                return True
        return False


class TruthTable:
    def __init__(self):
        self.inputs = []  # [(signal, written with "/")]
        self.outputs = []  # [(signal, written with "/")]
        self.registered = False
        self.rows = []  # [([0/1/None per input], [0/1/None per output])]

    def function(self, k):
        """Output k's function: the rows that give it 1, the complement when
        the output is written "/"."""
        slash = self.outputs[k][1]
        terms = []
        for ins, outs in self.rows:
            if outs[k] == 1:
                lits = [L.literal(s, (v == 1) != inv) for (s, inv), v in zip(self.inputs, ins) if v is not None]
                terms.append(L.and_(*lits) if lits else L.const(True))
        f = L.or_(*terms) if terms else L.const(False)
        return L.neg(f) if slash else f


class Design:
    def __init__(self, part):
        self.part = part
        self.inputs = []  # input names, in pin order
        self.pins = {}  # every signal's pin (chip pin)
        self.low = {}  # signal: declared active low
        self.clock = self.enable = None
        self.regs = {}  # register: its D function
        self.combs = {}  # combinatorial output: its function
        self.kind = {}  # output: "bit", "mout", "eq", "ttab"
        self.machines = []
        self.ttabs = []
        self.equations = []  # [(name, expression)] written in EQUATIONS
        self.vectors = []  # [(name, [members])]: the signals a vector's bits are
        self.vector_text = {}  # name: [the members as the VECTOR statement names them]
        # The flow's expected refusal of the design: (name, message number,
        # text).
        self.refusal = None
        self.sim = []
        self.loads = False  # the simulation preloads

    @property
    def outputs(self):
        return [n for n in self.pins if n in self.regs or n in self.combs]

    def function(self, name):
        return self.regs[name] if name in self.regs else self.combs[name]

    def fed_back(self):
        """The registers that some function reads."""
        read = set()
        for e in list(self.regs.values()) + list(self.combs.values()):
            L.support(e, read)
        return {r for r in self.regs if r in read}


# --- drawing the design ----------------------------------------------------

class Drawer:
    def __init__(self, part, rng, feats, enable_pin):
        self.part, self.rng, self.f = part, rng, feats
        self.p = PARTS[part]
        self.enable_pin = enable_pin
        self.d = Design(part)

    def take(self, pool, pin):
        pool.remove(pin)
        for other in (self.free_reg, self.free_comb):
            if pin in other:
                other.remove(pin)

    def reg_pin(self, big=False):
        if not self.free_reg:
            return None
        pins = sorted(self.free_reg, key=lambda pin: -pin_terms(self.part, pin, True)) if big else self.free_reg
        pin = pins[0] if big else self.rng.choice(pins)
        self.take(self.free_reg, pin)
        return pin

    def comb_pin(self):
        if not self.free_comb:
            return None
        pin = self.rng.choice(self.free_comb)
        self.take(self.free_comb, pin)
        return pin

    def add_output(self, prefix, pin, kind, feature):
        """An output of the design on `pin`, named by `prefix` and the pin,
        of `kind` ("bit", "mout", "eq", "ttab"), active low as `feature`
        allows (see polarity)."""
        d = self.d
        name = "%s%d" % (prefix, pin)
        d.pins[name], d.low[name], d.kind[name] = pin, self.polarity(feature), kind
        return name

    def polarity(self, feature):
        """Active low: always where the part fixes the polarity, else at
        random when the feature is on."""
        if not self.p["polarity"]:
            return True
        return feature in self.f and self.rng.random() < 0.5

    def draw(self, scale):
        rng, d, p = self.rng, self.d, self.p
        olmc = sorted(set(p["comb"]) | set(p["reg"]))
        self.free_reg = [pin for pin in olmc if pin in p["reg"]]
        self.free_comb = [pin for pin in olmc if pin in p["comb"]]
        machines_on = ("moore" in self.f or "mealy" in self.f) and bool(p["reg"])
        pool = list(p["inputs"])
        if machines_on:
            pool = [pin for pin in pool if pin not in (1, self.enable_pin)]
            d.clock = "CLK"
            d.enable = "OE" if self.enable_pin else None
        elif "22V10" in self.part:
            pool = [1] + pool
        elif self.enable_pin and not self.part.startswith("GAL"):
            pool = [pin for pin in pool if pin not in (1, self.enable_pin)]
        for pin in sorted(rng.sample(pool, min(len(pool), rng.randint(4, 7)))):
            d.inputs.append("I%d" % pin)
            d.pins["I%d" % pin] = pin
        if machines_on:
            self.draw_eq_register()
            for k in range(2 if len(self.free_reg) >= 5 and rng.random() < 0.35 else 1):
                self.draw_machine(k + 1, scale)
        if "ttab" in self.f:
            self.draw_ttab()
        for _ in range(rng.randint(1 if not d.machines else 0, 2)):
            self.draw_comb_equation()
        for name, e in d.equations:
            if name not in d.regs:
                d.combs[name] = e
        return d

    def condition_signals(self, count):
        """Signals a condition or equation may read: inputs and, now and
        then, a register drawn before."""
        pool = list(self.d.inputs)
        sigs = self.rng.sample(pool, min(len(pool), count))
        regs = [r for r in self.d.regs]
        if regs and self.rng.random() < 0.3:
            sigs.append(self.rng.choice(regs))
        return sigs

    def random_condition(self, sigs, xor_ok, vcc_ok=False):
        rng = self.rng
        lit = lambda: L.literal(rng.choice(sigs), rng.random() < 0.6)  # noqa: E731
        two = lambda: rng.sample(sigs, 2) if len(sigs) >= 2 else [sigs[0], sigs[0]]  # noqa: E731
        r = rng.random()
        if vcc_ok and r < 0.08:
            return L.const(True)
        if xor_ok and r < 0.35:
            a, b = two()
            x = L.xor(L.literal(a, rng.random() < 0.7), L.literal(b, rng.random() < 0.7))
            return x if rng.random() < 0.6 else L.and_(lit(), x)
        if r < 0.45:
            return lit()
        if r < 0.7:
            a, b = two()
            return L.and_(L.literal(a, rng.random() < 0.6), L.literal(b, rng.random() < 0.6))
        if r < 0.85:
            a, b = two()
            return L.or_(L.and_(L.literal(a, rng.random() < 0.6), lit()), L.literal(b, rng.random() < 0.5))
        a, b = two()
        return L.neg(L.or_(L.var(a), L.literal(b, rng.random() < 0.5)))

    def draw_eq_register(self):
        """A register of the EQUATIONS section, read back by the machine's
        conditions or by nothing."""
        if self.rng.random() < 0.4:
            return
        pin = self.reg_pin()
        if pin is None:
            return
        d = self.d
        name = self.add_output("R", pin, "eq", "lowout")
        e = self.random_condition(self.condition_signals(3), "xorcond" in self.f)
        d.regs[name] = e
        d.equations.append((name, e))

    def draw_comb_equation(self):
        pin = self.comb_pin()
        if pin is None:
            return
        d = self.d
        name = self.add_output("Y", pin, "eq", "lowout")
        sigs = self.condition_signals(3) + [b for m in d.machines for b in m.bits[:1]]
        d.equations.append((name, self.random_condition(sigs, True)))

    def draw_codes(self, m, n):
        rng = self.rng
        wide = "widecode" in self.f and rng.random() < 0.6
        kind = rng.choice(["onehot", "wider"]) if wide else "binary"
        k = max(1, math.ceil(math.log2(n))) + (1 if kind == "wider" else 0)
        if kind == "onehot":
            k = n
        if k > len(self.free_reg):
            kind, k = "binary", max(1, math.ceil(math.log2(n)))
        bits = []
        for _ in range(k):
            pin = self.reg_pin(big=True)
            if pin is None:
                return None
            bits.append(pin)
        for pin in bits:
            m.bits.append(self.add_output("Q", pin, "bit", "lowbits"))
        m.states = ["S%d%d" % (m.index, i) for i in range(n)]
        if kind == "onehot":
            partial = rng.random() < 0.4
            for i, s in enumerate(m.states):
                m.codes[s] = [(b, j == i) for j, b in enumerate(m.bits) if j == i or not partial]
        else:
            # Without the neverout feature every bit is high in some code.
            for _ in range(20):
                codes = rng.sample(range(1 << k), n)
                high = 0
                for code in codes:
                    high |= code
                if "neverout" in self.f or high == (1 << k) - 1:
                    break
            for s, code in zip(m.states, codes):
                m.codes[s] = [(b, bool(code >> (k - 1 - j) & 1)) for j, b in enumerate(m.bits)]
        return m

    def draw_machine(self, index, scale):
        rng, d = self.rng, self.d
        m = Machine(index)
        kinds = [k for k in ("moore", "mealy") if k in self.f]
        m.moore = rng.choice(kinds) == "moore"
        m.keyword = "MOORE_MACHINE" if m.moore else rng.choice(["MEALY_MACHINE", "MEALY_MACHINE", ""])
        n = rng.randint(2, max(2, min(5, int(2 + 3 * scale))))
        if not self.draw_codes(m, n):
            return
        xor_ok = "xorcond" in self.f
        sigs = self.condition_signals(rng.randint(2, 4))
        if index > 1 and rng.random() < 0.5:
            sigs.append(rng.choice(d.machines[0].bits))
        self.draw_transitions(m, sigs, xor_ok, scale)
        self.draw_outputs(m, sigs, xor_ok)
        d.machines.append(m)
        for b in m.bits:
            d.regs[b] = m.bit_input(b)
        for o in m.outputs:
            (d.regs if m.out_reg else d.combs)[o] = m.output_function(o)

    def draw_transitions(self, m, sigs, xor_ok, scale):
        rng = self.rng
        defaults = "defaults" in self.f
        if defaults and rng.random() < 0.6:
            m.branch = rng.choice(["HOLD_STATE", "NEXT_STATE", rng.choice(m.states)])
        for s in m.states:
            conds = []
            for _ in range(1 if scale < 0.5 or rng.random() < 0.5 else 2):
                conds.append((self.random_condition(sigs, xor_ok, vcc_ok=not conds), rng.choice(m.states)))
            if len(conds) == 2 and rng.random() < 0.5:
                # Most machines keep their conditions apart.
                c0, t1 = conds[0][0], conds[1][1]
                conds[1] = (L.and_(L.neg(c0), conds[1][0]) if c0[0] != "c" else conds[1][0], t1)
            m.trans[s] = conds
            if defaults and rng.random() < 0.3:
                m.tdefault[s] = rng.choice(m.states)
        if rng.random() < 0.3:
            s = rng.choice(m.states)
            cond, target = m.trans[s][0]
            if cond[0] != "c":
                name = "C%d%d" % (m.index, len(m.conditions))
                m.conditions.append((name, cond))
                m.trans[s][0] = (L.named(name, cond), target)

    def draw_machine_outputs(self, m):
        rng = self.rng
        m.out_reg = bool(self.free_reg) and (not self.free_comb or ("regout" in self.f and rng.random() < 0.4))
        count = rng.randint(1, 3)
        for _ in range(count):
            pin = self.reg_pin() if m.out_reg else self.comb_pin()
            if pin is None:
                break
            m.outputs.append(self.add_output("Y", pin, "mout", "lowout"))

    def output_list(self, outs):
        """A product of output literals over some of the outputs."""
        chosen = self.rng.sample(outs, self.rng.randint(1, len(outs)))
        return [(o, self.rng.random() < 0.6) for o in chosen]

    def draw_outputs(self, m, sigs, xor_ok):
        rng = self.rng
        self.draw_machine_outputs(m)
        if not m.outputs:
            return
        defaults = "defaults" in self.f
        unnamed = None
        if "unnamedflt" in self.f and len(m.outputs) > 1 and rng.random() < 0.6:
            unnamed = m.outputs[-1]
        listed = [o for o in m.outputs if o != unnamed]
        for s in m.states:
            if rng.random() < 0.12 and len(m.actions) < len(m.states) - 1:
                continue  # a state without output action
            conditional = not m.moore or rng.random() < 0.1
            if not conditional:
                m.actions[s] = ([], self.output_list(listed))
                continue
            items = [(self.random_condition(sigs, xor_ok), self.output_list(listed))
                     for _ in range(rng.randint(1, 2))]
            deflist = self.output_list(listed) if defaults and rng.random() < 0.4 else None
            m.actions[s] = (items, deflist)
        if not m.actions:
            m.actions[m.states[0]] = ([], self.output_list(listed))
        if defaults and rng.random() < 0.6:
            m.default_outputs = [(o, rng.choice(["", "", "/", "%"])) for o in rng.sample(listed, rng.randint(1, len(listed)))]
        if unnamed:
            m.default_outputs.append((unnamed, ""))
        self.settle_named(m, unnamed)
        self.settle_asserted(m)

    def settle_asserted(self, m):
        """Without the neverout feature every machine output is asserted in
        some list; with it, now and then one output never is."""
        never = None
        if "neverout" in self.f and len(m.outputs) > 1 and self.rng.random() < 0.6:
            never = self.rng.choice([o for o, mode in m.default_outputs if mode == ""] and [] or m.outputs[:1])
        for o in m.outputs:
            if o == never:
                m.default_outputs = [(x, "/" if x == o and mode == "" else mode) for x, mode in m.default_outputs]
                for s, (items, deflist) in m.actions.items():
                    m.actions[s] = ([(c, [(x, lvl and x != o) for x, lvl in lits]) for c, lits in items],
                                    [(x, lvl and x != o) for x, lvl in deflist] if deflist else deflist)
                if not any(o in {x for x, _ in lits} for lits in self.action_lists(m)):
                    self.action_lists(m)[0].append((o, False))  # named, so that it is an output
            elif not m.asserted_anywhere(o):
                s = self.rng.choice(list(m.actions))
                items, deflist = m.actions[s]
                lits = deflist if deflist is not None else items[0][1]
                for k, (x, lvl) in enumerate(lits):
                    if x == o:
                        lits[k] = (x, True)
                        break
                else:
                    lits.append((o, True))

    @staticmethod
    def action_lists(m):
        """Every output list of the machine's output actions."""
        out = []
        for items, deflist in m.actions.values():
            out += [lits for _, lits in items] + ([deflist] if deflist else [])
        return out

    def settle_named(self, m, unnamed):
        """Every DEFAULT_OUTPUT signal but the one drawn for the unnamedflt
        feature is named in some output action (low where it is not named
        yet, so that it asserts nothing more)."""
        for o, _ in m.default_outputs:
            if o == unnamed or any(o in {x for x, _ in lits} for lits in self.action_lists(m)):
                continue
            self.rng.choice(self.action_lists(m)).append((o, False))

    def draw_ttab(self):
        rng, d = self.rng, self.d
        t = TruthTable()
        t.registered = bool(d.clock) and bool(self.free_reg) and (not self.free_comb or rng.random() < 0.3)
        for _ in range(rng.randint(1, 2)):
            pin = self.reg_pin() if t.registered else self.comb_pin()
            if pin is None:
                break
            name = self.add_output("T", pin, "ttab", "lowout")
            # An output written "/" is the pin's own level: a part that fixes
            # the polarity takes it only where the fitter can invert the sum.
            t.outputs.append((name, self.p["polarity"] and rng.random() < 0.25))
        if not t.outputs:
            return
        srcs = self.condition_signals(rng.randint(2, 3)) + [b for m in d.machines for b in m.bits[:1]]
        srcs = list(dict.fromkeys(srcs))[:4]
        t.inputs = [(s, rng.random() < 0.2) for s in srcs]
        for _ in range(rng.randint(2, 5)):
            ins = [rng.choice([0, 1, 1, None]) if rng.random() < 0.8 else None for _ in t.inputs]
            outs = [rng.choice([0, 1, 1, None]) for _ in t.outputs]
            t.rows.append((ins, outs))
        d.ttabs.append(t)
        for k, (name, _) in enumerate(t.outputs):
            (d.regs if t.registered else d.combs)[name] = t.function(k)

    def fits(self):
        """Every output's sum, expanded as a compiler without minimisation
        writes it, within the product terms of its pin."""
        d = self.d
        for name in d.outputs:
            # The compiler writes the sum or its complement, whichever its
            # own estimate finds smaller: both must fit, with room for the
            # few products more that its order of expansion may keep.
            f = d.function(name)
            size = max(L.sop_size(f), L.sop_size(L.neg(f)))
            if size + FIT_MARGIN > pin_terms(self.part, d.pins[name], name in d.regs):
                return False
        return True


def draw_design(part, rng, feats, enable_pin):
    """A design that fits the part: drawn again, smaller each time, until
    every sum fits its pin."""
    for attempt in range(40):
        drawer = Drawer(part, rng, feats, enable_pin)
        d = drawer.draw(max(0.0, 1.0 - attempt / 10.0))
        if drawer.fits() and d.outputs:
            return d
    return None


# --- the simulation --------------------------------------------------------
#
# Statements: ("setf", [item]) with items ("sig", name, level), ("vec",
# vector, value, text) and ("vecx", vector, mask, text) for V := V :+: mask;
# ("clock",); ("preload", [("state", machine, state) | ("sig", name,
# level)]); ("check", [("sig", name, level) | ("state", machine, state) |
# ("vec", vector, level)]); ("if", cond, then, else or None); ("while",
# cond, body); ("for", variable, low, high, body). Conditions: ("sig",
# name), ("state", machine, state), ("vec", vector), ("num", value, text),
# ("loop", variable), ("not", c), ("and", [c]), ("or", [c]), ("xor", [a,
# b]), ("rel", operator, a, b).

class Model:
    """The levels of the inputs and registers, and what follows from them."""

    def __init__(self, d):
        self.d = d
        self.levels = {n: None for n in d.inputs + list(d.regs)}
        self.loops = {}

    def copy(self):
        m = Model(self.d)
        m.levels = dict(self.levels)
        m.loops = dict(self.loops)
        return m

    def level(self, name):
        if name in self.levels:
            return self.levels[name]
        v = L.known_value(self.d.combs[name], self.levels)
        return None if v is None else int(v)

    def vector(self, name):
        """A vector's value: its members' levels as the design names them
        (asserted, for an active-low pin), the first member the highest
        bit."""
        members = dict(self.d.vectors)[name]
        levels = [self.level(m) for m in members]
        if None in levels:
            return None
        return sum(v << (len(levels) - 1 - i) for i, v in enumerate(levels))

    def in_state(self, m, state):
        lv = [self.level(b) for b, _ in m.codes[state]]
        if None in lv:
            return None
        return int(all(v == int(want) for v, (_, want) in zip(lv, m.codes[state])))

    def clock(self):
        new = {r: L.known_value(e, self.levels) for r, e in self.d.regs.items()}
        for r, v in new.items():
            self.levels[r] = None if v is None else int(v)


REL = {"=": lambda a, b: a == b, "<>": lambda a, b: a != b, "/=": lambda a, b: a != b,
       "<": lambda a, b: a < b, ">": lambda a, b: a > b, "<=": lambda a, b: a <= b, ">=": lambda a, b: a >= b}


def cond_value(c, model):
    """A condition's value in the model: 0/1 (an integer for vectors,
    numbers and loop variables), None when it reads an unknown level."""
    kind = c[0]
    if kind == "sig":
        return model.level(c[1])
    if kind == "state":
        return model.in_state(c[1], c[2])
    if kind == "vec":
        return model.vector(c[1])
    if kind == "num":
        return c[1]
    if kind == "loop":
        return model.loops[c[1]]
    if kind == "rel":
        a, b = cond_value(c[2], model), cond_value(c[3], model)
        return None if a is None or b is None else int(REL[c[1]](a, b))
    parts = [cond_value(x, model) for x in (c[1] if kind != "not" else [c[1]])]
    if None in parts:
        return None
    if kind == "not":
        return 1 - parts[0]
    if kind == "and":
        return int(all(parts))
    if kind == "or":
        return int(any(parts))
    return parts[0] ^ parts[1]


class Verdict(Exception):
    """The generator's own program broke its model: a fault of the
    generator, never of the programs under test."""


def execute(stmts, model, limit=WHILE_LIMIT):
    """Runs statements on the model; a CHECK that the model fails, a
    condition on an unknown level or a WHILE past its limit raises Verdict."""
    for s in stmts:
        RUN[s[0]](s, model, limit)


def run_setf(s, model, limit):
    for item in s[1]:
        set_item(item, model)


def run_clock(s, model, limit):
    model.clock()


def run_preload(s, model, limit):
    for item in s[1]:
        if item[0] == "state":
            for b, lvl in item[1].codes[item[2]]:
                model.levels[b] = int(lvl)
        else:
            model.levels[item[1]] = item[2]


def run_check(s, model, limit):
    for item in s[1]:
        if check_item(item, model) is not True:
            raise Verdict("CHECK %s fails in the model" % (item,))


def known_condition(c, model, word):
    v = cond_value(c, model)
    if v is None:
        raise Verdict("%s on an unknown level" % word)
    return v


def run_if(s, model, limit):
    execute(s[2] if known_condition(s[1], model, "IF") else (s[3] or []), model, limit)


def run_while(s, model, limit):
    turns = 0
    while known_condition(s[1], model, "WHILE"):
        turns += 1
        if turns > limit:
            raise Verdict("WHILE does not end")
        execute(s[2], model, limit)


def run_for(s, model, limit):
    for i in range(s[2], s[3] + 1):
        model.loops[s[1]] = i
        execute(s[4], model, limit)
    model.loops.pop(s[1], None)


RUN = {"setf": run_setf, "clock": run_clock, "preload": run_preload, "check": run_check, "if": run_if,
       "while": run_while, "for": run_for}


def set_item(item, model):
    d = model.d
    if item[0] == "sig":
        model.levels[item[1]] = item[2]
        return
    members = dict(d.vectors)[item[1]]
    value = item[2] if item[0] == "vec" else model.vector(item[1]) ^ item[2]
    for i, m in enumerate(members):
        model.levels[m] = value >> (len(members) - 1 - i) & 1


def check_item(item, model):
    """True when the CHECK item holds in the model, False when it fails,
    None when it reads an unknown level."""
    if item[0] == "sig":
        v = model.level(item[1])
        return None if v is None else v == item[2]
    if item[0] == "state":
        v = model.in_state(item[1], item[2])
        return None if v is None else v == 1
    v = model.vector(item[1])
    width = len(dict(model.d.vectors)[item[1]])
    return None if v is None else v == (((1 << width) - 1) if item[2] else 0)


def number_text(rng, n, width):
    """A number as KVL writes it: decimal, #B, #D, #H, #O or 0X."""
    form = rng.choice(["dec", "dec", "b", "h", "d", "o", "x"])
    if form == "b":
        return "#B" + format(n, "0%db" % width)
    if form == "h":
        return "#H%X" % n
    if form == "d":
        return "#D%d" % n
    if form == "o":
        return "#O%o" % n
    if form == "x":
        return "0X%X" % n
    return "%d" % n


class SimWriter:
    """Draws the SIMULATION section while running it on the model."""

    def __init__(self, d, rng, feats):
        self.d, self.rng, self.f = d, rng, feats
        self.model = Model(d)
        self.loops = 0  # the FOR statements drawn

    # the parts of a statement

    def outputs_known(self, model=None):
        model = model or self.model
        return [(o, model.level(o)) for o in self.d.outputs if model.level(o) is not None]

    def check_now(self):
        """CHECK of every output the model knows, and of a state the
        machine is in."""
        items = [("sig", o, v) for o, v in self.outputs_known()]
        for m in self.d.machines:
            inside = [s for s in m.states if self.model.in_state(m, s) == 1]
            if inside and self.rng.random() < 0.5:
                items.append(("state", m, self.rng.choice(inside)))
        for name, members in self.d.vectors:
            v = self.model.vector(name)
            width = len(members)
            if v in (0, (1 << width) - 1) and name != "VI" and self.rng.random() < 0.5:
                items.append(("vec", name, int(v != 0)))
        if not items:
            return []
        self.rng.shuffle(items)
        return [("check", items)]

    def trap(self):
        """A CHECK that fails now: the branch that must not run."""
        known = self.outputs_known()
        if not known:
            return None
        o, v = self.rng.choice(known)
        return ("check", [("sig", o, 1 - v)])

    def setf(self):
        rng, d = self.rng, self.d
        vec = [n for n, _ in d.vectors if n == "VI"]
        if vec and rng.random() < 0.4:
            width = len(dict(d.vectors)["VI"])
            n = rng.randrange(1 << width)
            return ("setf", [("vec", "VI", n, number_text(rng, n, width))])
        chosen = rng.sample(d.inputs, rng.randint(1, min(3, len(d.inputs))))
        return ("setf", [("sig", n, rng.randint(0, 1)) for n in chosen])

    def preload(self):
        rng, d = self.rng, self.d
        if d.machines and rng.random() < 0.6:
            m = rng.choice(d.machines)
            return ("preload", [("state", m, rng.choice(m.states))])
        able = self.loadable()
        if not able:
            return None
        return ("preload", [("sig", r, rng.randint(0, 1)) for r in rng.sample(able, rng.randint(1, len(able)))])

    def loadable(self):
        """The registers a PRELOAD may name: all with the nofbload feature,
        else those read back."""
        fb = self.d.fed_back()
        return [r for r in self.d.regs if "nofbload" in self.f or r in fb]

    def run(self, stmts):
        execute(stmts, self.model)
        return stmts

    # conditions

    def state_conditions(self):
        """States an IF or WHILE may test: with the lowstatecond feature
        any, else those of machines whose bits are all active high."""
        out = []
        for m in self.d.machines:
            if "lowstatecond" in self.f or not any(self.d.low[b] for b in m.bits):
                out += [("state", m, s) for s in m.states]
        return out

    def signal_conditions(self):
        rng, d = self.rng, self.d
        sigs = d.outputs + d.inputs
        out = []
        for _ in range(4):
            a, b = rng.sample(sigs, 2) if len(sigs) > 1 and "selfcond" not in self.f else (rng.choice(sigs),) * 2
            c = rng.choice([("sig", a), ("not", ("sig", a)), ("and", [("sig", a), ("not", ("sig", b))]),
                            ("or", [("sig", a), ("sig", b)]), ("xor", [("sig", a), ("sig", b)]),
                            ("rel", rng.choice(["=", "<>"]), ("sig", a), ("num", rng.randint(0, 1), None))])
            out.append(c)
        return out

    def vector_conditions(self):
        rng, out = self.rng, []
        for name, members in self.d.vectors:
            width = len(members)
            for _ in range(2):
                n = rng.randrange(1 << width)
                out.append(("rel", rng.choice(list(REL)), ("vec", name), ("num", n, number_text(rng, n, width))))
        return out

    def conditions(self):
        conds = self.signal_conditions()
        states = self.state_conditions()
        for c in self.rng.sample(states, min(3, len(states))):
            conds.append(c if self.rng.random() < 0.6 else ("not", c))
        if len(states) >= 2 and self.rng.random() < 0.3:
            conds.append(("or", self.rng.sample(states, 2)))
        conds += self.vector_conditions()
        self.rng.shuffle(conds)
        return conds

    # control statements

    def gen_if(self, depth):
        """An IF on a condition the model knows: the branch it takes holds
        further steps, the other one a CHECK that fails."""
        trap = self.trap()
        if trap is None:
            return []
        for c in self.conditions():
            v = cond_value(c, self.model)
            if v is not None:
                break
        else:
            return []
        if v:
            block = self.block(depth + 1, self.rng.randint(1, 3)) or self.run(self.check_now())
            return [("if", c, block, [trap] if self.rng.random() < 0.6 else None)]
        if self.rng.random() < 0.5:
            return [("if", c, [trap], None)]
        block = self.block(depth + 1, self.rng.randint(1, 3)) or self.run(self.check_now())
        return [("if", c, [trap], block)]

    def while_body(self):
        rng, d = self.rng, self.d
        body = []
        if rng.random() < 0.4:
            body.append(self.setf())
        if d.clock:
            body.append(("clock",))
        elif "VI" in dict(d.vectors):
            width = len(dict(d.vectors)["VI"])
            mask = rng.randrange(1, 1 << width)
            body.append(("setf", [("vecx", "VI", mask, number_text(rng, mask, width))]))
        return body

    def gen_while(self):
        body = self.while_body()
        if not body:
            return []
        for c in self.conditions():
            turns = self.turns(c, body)
            if turns is not None and (turns > 0 or self.rng.random() < 0.2):
                break
        else:
            return []
        body = body + self.invariant_checks(c, body)
        return self.run([("while", c, body)])

    def turns(self, c, body):
        """How often a WHILE turns in the model, None when it would not end
        within the limit or tests an unknown level."""
        model = self.model.copy()
        try:
            execute([("while", c, body)], model)
        except Verdict:
            return None
        model = self.model.copy()
        turns = 0
        while cond_value(c, model):
            execute(body, model)
            turns += 1
        return turns

    def invariant_checks(self, c, body):
        """A CHECK, at the end of a loop's body, of the outputs whose level
        is the same after every turn."""
        model = self.model.copy()
        seen = None
        while cond_value(c, model):
            execute(body, model)
            now = dict(self.outputs_known(model))
            seen = now if seen is None else {o: v for o, v in seen.items() if now.get(o) == v}
        if not seen:
            return []
        return [("check", [("sig", o, v) for o, v in sorted(seen.items())])]

    def gen_for(self, depth):
        rng = self.rng
        self.loops += 1
        name = rng.choice(["I", "J"]) if "forreuse" in self.f else "L%d" % self.loops
        low = rng.randint(0, 2)
        high = low + rng.randint(0, 3)
        body = []
        for _ in range(rng.randint(1, 3)):
            r = rng.random()
            if self.d.clock and r < 0.5:
                body.append(("clock",))
            elif "VI" in self.d.vector_text and r < 0.65:
                width = len(dict(self.d.vectors)["VI"])
                mask = rng.randrange(1, 1 << width)
                body.append(("setf", [("vecx", "VI", mask, number_text(rng, mask, width))]))
            elif r < 0.85 or not self.d.clock:
                body.append(self.setf())
            else:
                p = self.preload()
                if p:
                    body.append(p)
        model = self.model.copy()
        per_turn = {}
        for i in range(low, high + 1):
            model.loops[name] = i
            execute(body, model)
            per_turn[i] = dict(self.outputs_known(model))
        common = None
        for values in per_turn.values():
            common = values if common is None else {o: v for o, v in common.items() if values.get(o) == v}
        tail = [("check", [("sig", o, v) for o, v in sorted(common.items())])] if common else []
        for i in rng.sample(range(low, high + 1), min(2, high - low + 1)):
            if per_turn[i]:
                tail.append(("if", ("rel", "=", ("loop", name), ("num", i, "%d" % i)),
                             [("check", [("sig", o, v) for o, v in sorted(per_turn[i].items())])], None))
        return self.run([("for", name, low, high, body + tail)])

    # blocks

    def step(self, depth):
        rng, d = self.rng, self.d
        r = rng.random()
        control = "control" in self.f and depth < 2
        if control and r < 0.12:
            return self.gen_if(depth)
        if control and r < 0.22:
            return self.gen_while() + self.check_now()
        if control and r < 0.3:
            return self.gen_for(depth) + self.check_now()
        if d.clock and r < 0.62:
            return self.run([("clock",)]) + self.check_now()
        if d.clock and r < 0.7:
            p = self.preload()
            if p:
                return self.run([p]) + self.check_now()
        if "vector" in self.f and r < 0.76:
            return self.vector_check()
        return self.run([self.setf()]) + self.check_now()

    def vector_check(self):
        """A vector's value tested by an IF whose branch, taken only when
        the vector differs from the model's value, fails."""
        trap = self.trap()
        vecs = [(n, self.model.vector(n)) for n, _ in self.d.vectors if self.model.vector(n) is not None]
        if not trap or not vecs:
            return []
        name, v = self.rng.choice(vecs)
        width = len(dict(self.d.vectors)[name])
        return [("if", ("rel", self.rng.choice(["<>", "/="]), ("vec", name), ("num", v, number_text(self.rng, v, width))),
                 [trap], None)]

    def block(self, depth, count):
        out = []
        for _ in range(count):
            out += self.step(depth)
        return out

    # the section

    def vectors(self):
        """The VECTOR statements: of inputs, of each machine's bits (now and
        then written as a state whose code names every bit: the state
        stands for its bits, in its code's order), of outputs; with the
        vecrepeat feature a vector naming a signal twice, which the
        compiler must refuse."""
        rng, d = self.rng, self.d
        if "vector" not in self.f:
            return
        if len(d.inputs) >= 2:
            self.vector("VI", rng.sample(d.inputs, rng.randint(2, min(4, len(d.inputs)))))
        for m in d.machines:
            full = [s for s in m.states if len(m.codes[s]) == len(m.bits)]
            if full and rng.random() < 0.3:
                s = rng.choice(full)
                self.vector("VS%d" % m.index, [b for b, _ in m.codes[s]], [s])
            else:
                self.vector("VS%d" % m.index, rng.sample(m.bits, len(m.bits)))
        outs = [o for o in d.outputs if d.kind[o] != "bit"]
        if len(outs) >= 2:
            self.vector("VO", rng.sample(outs, rng.randint(2, min(3, len(outs)))))
        if "vecrepeat" in self.f:
            self.repeated_vector()

    def vector(self, name, members, written=None):
        self.d.vectors.append((name, members))
        self.d.vector_text[name] = written or members

    def repeated_vector(self):
        """A vector that names a signal twice, or a state and one of its
        bits: the flow must refuse it (E4476, naming the signal)."""
        rng, d = self.rng, self.d
        outs = [o for o in d.outputs if d.kind[o] != "bit"]
        full = [(m, s) for m in d.machines for s in m.states if m.codes[s]]
        if full and (not outs or rng.random() < 0.4):
            m, s = rng.choice(full)
            bit = rng.choice(m.codes[s])[0]
            d.vector_text["VR"] = [s, bit] if rng.random() < 0.5 else [bit, s]
        elif outs:
            members = rng.sample(outs, min(2, len(outs)))
            bit = members[0]
            d.vector_text["VR"] = members + [bit]
        else:
            return
        d.refusal = ("a signal named twice among a vector's members", "E4476",
                     r"Signal %s is named twice among the members of a vector" % bit)

    def start(self):
        """The first statements: every input set, the enable pin on, every
        register that may be loaded preloaded (a machine by a state or by
        its bits)."""
        rng, d = self.rng, self.d
        items = ([("sig", d.clock, 0)] if d.clock else []) + ([("sig", d.enable, 1)] if d.enable else [])
        items += [("sig", n, rng.randint(0, 1)) for n in d.inputs]
        out = [("setf", items)]
        self.model.levels.update({d.clock: 0} if d.clock else {})
        if d.enable:
            self.model.levels[d.enable] = 1
        if d.regs:
            loads = []
            for m in d.machines:
                if rng.random() < 0.6:
                    loads.append(("state", m, rng.choice(m.states)))
                else:
                    loads += [("sig", b, rng.randint(0, 1)) for b in m.bits]
            bits = {b for m in d.machines for b in m.bits}
            loads += [("sig", r, rng.randint(0, 1)) for r in self.loadable() if r not in bits]
            rng.shuffle(loads)
            out += [("preload", loads)] if loads else []
        return out

    def write(self):
        d = self.d
        self.vectors()
        d.sim = self.run(self.start()) + self.check_now()
        for _ in range(self.rng.randint(8, 14)):
            d.sim += self.step(0)
        d.loads = has_preload(d.sim)
        # The whole program once more on a fresh model: the generator's own
        # consistency.
        model = Model(d)
        execute(d.sim, model)


def has_preload(stmts):
    for s in stmts:
        if s[0] == "preload":
            return True
        if s[0] == "if" and (has_preload(s[2]) or has_preload(s[3] or [])):
            return True
        if s[0] in ("while", "for") and has_preload(s[-1]):
            return True
    return False


def make_design(part, rng, feats, enable_pin):
    """A random design of the features for the part with its simulation,
    or None when the features leave the part nothing to draw."""
    feats = complete(feats)
    d = draw_design(part, rng, feats, enable_pin)
    if d is None:
        return None
    SimWriter(d, rng, feats).write()
    return d


# --- KVL text --------------------------------------------------------------

def kvl_lits(lits):
    return " * ".join(("" if lvl else "/") + o for o, lvl in lits)


def machine_text(m, rng):
    lines = ["STATE" + (" " + m.keyword if m.keyword else "")]
    if m.default_outputs:
        sep = rng.choice([", ", " "])
        lines.append("DEFAULT_OUTPUT " + sep.join(mode + o for o, mode in m.default_outputs))
    if m.branch or m.default_outputs:
        # The DEFAULT_OUTPUT list runs up to the next keyword: without a
        # DEFAULT_BRANCH after it, it would take the first state's name.
        # HOLD_STATE is what a machine without a default branch does.
        lines.append("DEFAULT_BRANCH " + (m.branch or "HOLD_STATE"))
    for s in m.states:
        lines.append("%s = %s" % (s, kvl_lits(m.codes[s])))
    for s in m.states:
        text = " + ".join("%s -> %s" % (L.kvl(c, 0, rng), t) for c, t in m.trans[s])
        if s in m.tdefault:
            text += " +-> " + m.tdefault[s]
        lines.append("%s := %s" % (s, text))
    assign = ":=" if m.out_reg else "="
    for s in m.states:
        if s not in m.actions:
            continue
        items, deflist = m.actions[s]
        if not items:
            lines.append("%s.OUTF %s %s" % (s, assign, kvl_lits(deflist)))
            continue
        text = " + ".join("%s -> %s" % (output_condition(c, rng), kvl_lits(lits)) for c, lits in items)
        if deflist:
            text += " +-> " + kvl_lits(deflist)
        lines.append("%s.OUTF %s %s" % (s, assign, text))
    if m.conditions:
        lines.append("CONDITIONS")
        lines += ["%s = %s" % (name, L.kvl(e, 0, rng)) for name, e in m.conditions]
    return lines


def output_condition(c, rng):
    """An output item's condition: an item that begins with "/" is an
    output list, so a condition that would begin so is put in
    parentheses."""
    text = L.kvl(c, 0, rng)
    return "(" + text + ")" if text.startswith("/") else text


def ttab_text(t):
    value = {0: "0", 1: "1", None: "x"}
    head = " ".join(("/" if inv else "") + s for s, inv in t.inputs)
    outs = " ".join(("/" if inv else "") + s for s, inv in t.outputs)
    lines = ["T_TAB ( %s %s %s )" % (head, ":>>" if t.registered else ">>", outs)]
    for ins, o in t.rows:
        lines.append("  " + " ".join(value[v] for v in ins) + " : " + " ".join(value[v] for v in o))
    return lines


def cond_text(c, top=True):
    kind = c[0]
    if kind == "sig":
        return c[1]
    if kind == "state":
        return c[2]
    if kind == "vec":
        return c[1]
    if kind == "num":
        return c[2] if c[2] else "%d" % c[1]
    if kind == "loop":
        return c[1]
    if kind == "rel":
        return "%s %s %s" % (cond_text(c[2], False), c[1], cond_text(c[3], False))
    if kind == "not":
        if c[1][0] in ("sig", "state"):
            return "/" + cond_text(c[1], False)
        return "/(" + cond_text(c[1]) + ")"
    join = {"and": " * ", "or": " + ", "xor": " :+: "}[kind]
    text = join.join(cond_text(x, False) for x in c[1])
    return text if top else "(" + text + ")"


def item_text(item):
    kind = item[0]
    if kind == "sig":
        return ("" if item[2] else "/") + item[1]
    if kind == "state":
        return item[2]
    if kind == "vecx":
        return "%s := %s :+: %s" % (item[1], item[1], item[3])
    if kind == "vec" and len(item) == 4:
        return "%s := %s" % (item[1], item[3])
    return ("" if item[2] else "/") + item[1]


def list_text(word):
    """The text of a statement that lists its items."""
    def text(s, d, rng, pad, indent):
        w = "PRLDF" if word == "PRELOAD" and rng.random() < 0.2 else word
        return [pad + w + " " + " ".join(item_text(i) for i in s[1])]
    return text


def clock_text(s, d, rng, pad, indent):
    return [pad + "CLOCKF " + d.clock]


def if_text(s, d, rng, pad, indent):
    lines = [pad + "IF %s THEN" % cond_text(s[1])] + block_text(s[2], d, rng, indent)
    if s[3] is not None:
        lines += [pad + "ELSE"] + block_text(s[3], d, rng, indent)
    return lines


def while_text(s, d, rng, pad, indent):
    return [pad + "WHILE %s DO" % cond_text(s[1])] + block_text(s[2], d, rng, indent)


def for_text(s, d, rng, pad, indent):
    return [pad + "FOR %s := %d TO %d DO" % (s[1], s[2], s[3])] + block_text(s[4], d, rng, indent)


TEXT = {"setf": list_text("SETF"), "check": list_text("CHECK"), "preload": list_text("PRELOAD"),
        "clock": clock_text, "if": if_text, "while": while_text, "for": for_text}


def sim_text(stmts, d, rng, indent=0):
    """The statements as KVL text, a block's statements indented."""
    lines = []
    for s in stmts:
        lines += TEXT[s[0]](s, d, rng, "    " * indent, indent)
    return lines


def block_text(stmts, d, rng, indent):
    pad = "    " * indent
    return [pad + "BEGIN"] + sim_text(stmts, d, rng, indent + 1) + [pad + "END"]


def write_kvl(path, d, rng, title="Random state machines with their simulation."):
    lead = PARTS[d.part].get("lead", lambda pin: pin)
    lines = [title, "CHIP SM %s" % d.part, ""]
    if d.clock:
        lines.append("PIN %d %s" % (lead(1), d.clock))
    if d.enable:
        from campaign_e2e import enable_pin
        lines.append("PIN %d /%s" % (lead(enable_pin(d.part)), d.enable))
    for n in d.inputs:
        lines.append("PIN %d %s" % (lead(d.pins[n]), n))
    for n in d.outputs:
        lines.append("PIN %d %s%s %s" % (lead(d.pins[n]), "/" if d.low[n] else "", n,
                                         "REGISTERED" if n in d.regs else "COMBINATORIAL"))
    for m in d.machines:
        lines += [""] + machine_text(m, rng)
    lines += ["", "EQUATIONS"]
    for name, e in d.equations:
        lines.append("%s %s %s" % (name, ":=" if name in d.regs else "=", L.kvl(e, 0, rng)))
    for r in d.regs:
        lines.append("%s.CLKF = %s" % (r, d.clock))
    for t in d.ttabs:
        lines += [""] + ttab_text(t)
    traced = ([d.clock] if d.clock else []) + ([d.enable] if d.enable else []) + d.inputs + d.outputs
    traced += list(d.vector_text)
    lines += ["", "SIMULATION"]
    lines += ["VECTOR %s := [%s]" % (n, ", ".join(ms)) for n, ms in d.vector_text.items()]
    lines.append("TRACE_ON " + " ".join(traced))
    lines += sim_text(d.sim, d, rng)
    lines.append("TRACE_OFF")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


# --- the fuse map against the model ------------------------------------------

def compare_view(d, view, device):
    """Each output's logic as jedutil reads it from the fuse map against the
    model's, at every level of the pins either reads: the kind, the sum and
    the enable. jedutil writes a constant sum, true or false, as nothing:
    the functional tester's reading of the fuses (`device`) tells which.
    Gives the differences as texts."""
    p = PARTS[d.part]
    kinds, eqs, oes, _ = parse_view(view)
    rf_pin = p.get("rf_pin", False)
    faults = []
    for o in d.outputs:
        pin, reg = d.pins[o], o in d.regs
        if pin not in eqs:
            faults.append("pin %d (%s): no equation in jedutil's view" % (pin, o))
            continue
        jkind = kinds.get(pin, (None, None))
        if jkind[0] != reg or (not p["polarity"] and jkind[1] == d.low[o]):
            faults.append("pin %d (%s): jedutil reads %s, the design has registered %s active %s" %
                          (pin, o, jkind, reg, "low" if d.low[o] else "high"))
        neg, _, jterms = eqs[pin]
        f = d.function(o)
        used = sorted({d.pins[s] for s in L.support(f)} | {lit_pin(n) for t in jterms for n, _ in t})
        cols, full = L.columns_of(["%d" % u for u in used])
        sig = {s: cols["%d" % d.pins[s]] ^ (full if d.low.get(s) else 0) for s in L.support(f)}
        want = L.table(f, sig, full) ^ (full if d.low[o] else 0)
        got = 0
        if not jterms and constant_true(device, pin):
            got = full
        for t in jterms:
            prod = full
            for n, pos in t:
                c = cols["%d" % lit_pin(n)]
                if n.startswith("rf") and kinds.get(lit_pin(n), (True, False))[1] and not rf_pin:
                    c ^= full
                prod &= c if pos else full ^ c
            got |= prod
        if neg:
            got ^= full
        if want != got:
            row = ((want ^ got) & -(want ^ got)).bit_length() - 1
            at = {u: row >> i & 1 for i, u in enumerate(used)}
            faults.append("pin %d (%s): the model's %s differs from jedutil's %s at pins %s" %
                          (pin, o, "D input" if reg else "function", jterms, at))
        if reg and (not p["polarity"] or p.get("reg_enable_pin")):
            continue  # the registers' enable is the part's enable pin
        if oes.get(pin, "") != "vcc":
            faults.append("pin %d (%s): output enable %r, not always on" % (pin, o, oes.get(pin, "")))
    return faults


def constant_true(device, pin):
    """True when a sum that jedutil writes as nothing has a product of no
    literals (always true) in the fuse map, as the functional tester decodes
    it; false when its products are all off."""
    cell = device.cell_at.get(pin) if device else None
    return bool(cell) and any(device.term(r) == [] for r in cell.rows)


def lit_pin(name):
    return int("".join(ch for ch in name if ch.isdigit()))
