"""macros.py: a design for each macro of the shipped library, with every
formal on a pin, and a reference model of what the macro is documented to
do (data/mlib/varnex/*.mac), written from those descriptions alone.

A check gets the assignment of the model's variables ("P" and an input
pin, "R" and the pin of a register) and gives the expected functions: for
a combinational output pin "<pin>.d", for a registered one "<pin>.next"."""

INPUT_PINS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13]
OUTPUT_PINS = [23, 22, 21, 20, 19, 18, 17, 16, 15, 14]


def bits(v, prefix, names):
    return sum(1 << i for i, n in enumerate(names) if v[prefix + n])


class Case:
    """One macro's design: `inputs` and `outputs` are the formals in call
    order; registered outputs are read back as R<pin>."""

    def __init__(self, macro, formals, inputs, registered=()):
        self.macro = macro
        self.formals = formals
        self.inputs = inputs
        self.registered = set(registered)
        ins = iter(INPUT_PINS[1:] if "CLK" in inputs else INPUT_PINS)
        outs = iter(OUTPUT_PINS)
        self.pin = {}
        for f in formals:
            self.pin[f] = 1 if f == "CLK" else next(ins) if f in inputs else next(outs)

    def design(self):
        ins = [f for f in self.formals if f in self.inputs]
        outs = [f for f in self.formals if f not in self.inputs]
        lines = ["Macro %s with every formal on a pin." % self.macro, "PART: G22V10",
                 "INPUTS: " + " ".join("%s@%d" % (f, self.pin[f]) for f in ins),
                 "OUTPUTS: " + " ".join("P%s@%d" % (f, self.pin[f]) for f in outs), "NETWORK:"]
        lines += ["    %s = INP(%s)" % (f, f) for f in ins]
        lines.append("    %s (%s)" % (self.macro, ", ".join(f if f in ins else "I" + f for f in self.formals)))
        lines += ["    P%s = CONF(I%s, VCC)" % (f, f) for f in outs]
        return "\n".join(lines + ["END$", ""])

    def p(self, v, f):
        return v["P%d" % self.pin[f]]

    def q(self, v, f):
        return v["R%d" % self.pin[f]]

    def key(self, f):
        return "%d.%s" % (self.pin[f], "next" if f in self.registered else "d")


def comb(case, fn):
    def check(v):
        return {case.key(f): val for f, val in fn(lambda f: case.p(v, f)).items()}
    return check


def seq(case, fn):
    def check(v):
        return {case.key(f): val
                for f, val in fn(lambda f: case.p(v, f), lambda f: case.q(v, f)).items()}
    return check


def decoder(n):
    a = ["A%d" % i for i in range(n)]
    y = ["Y%d" % i for i in range(1 << n)]
    case = Case("DEC24" if n == 2 else "DEC38", a + ["EN"] + y, a + ["EN"])
    return case, comb(case, lambda p: {y[k]: p("EN") and sum(p(x) << i for i, x in enumerate(a)) == k
                                       for k in range(1 << n)})


def mux(n):
    d = ["D%d" % i for i in range(1 << n)]
    s = ["S"] if n == 1 else ["S%d" % i for i in range(n)]
    case = Case({1: "MUX21", 2: "MUX41", 3: "MUX81"}[n], d + s + ["Y"], d + s)
    return case, comb(case, lambda p: {"Y": p(d[sum(p(x) << i for i, x in enumerate(s))])})


def cmp4(name, relation):
    a = ["A%d" % i for i in range(4)]
    b = ["B%d" % i for i in range(4)]
    out = "EQ" if name == "CMP4" else "GT"
    case = Case(name, a + b + [out], a + b)
    return case, comb(case, lambda p: {out: relation(sum(p(x) << i for i, x in enumerate(a)),
                                                     sum(p(x) << i for i, x in enumerate(b)))})


def fadd():
    case = Case("FADD", ["A", "B", "CI", "S", "CO"], ["A", "B", "CI"])
    return case, comb(case, lambda p: {"S": (p("A") + p("B") + p("CI")) % 2 == 1,
                                       "CO": p("A") + p("B") + p("CI") >= 2})


Q4 = ["Q0", "Q1", "Q2", "Q3"]


def word(fn, names):
    return sum(fn(x) << i for i, x in enumerate(names))


def unword(value, names):
    return {x: bool(value >> i & 1) for i, x in enumerate(names)}


def reg4():
    d = ["D0", "D1", "D2", "D3"]
    case = Case("REG4", d + ["CLK", "EN"] + Q4, d + ["CLK", "EN"], Q4)
    return case, seq(case, lambda p, q: {qi: p(di) if p("EN") else q(qi) for di, qi in zip(d, Q4)})


def cnt4():
    case = Case("CNT4", ["CLK", "EN", "CLR"] + Q4 + ["CO"], ["CLK", "EN", "CLR"], Q4)

    def fn(p, q):
        count = word(q, Q4)
        nxt = 0 if p("CLR") else (count + 1) % 16 if p("EN") else count
        r = unword(nxt, Q4)
        r["CO"] = p("EN") and count == 15
        return r
    return case, seq(case, fn)


def shr4():
    case = Case("SHR4", ["CLK", "SI", "CLR"] + Q4, ["CLK", "SI", "CLR"], Q4)
    return case, seq(case, lambda p, q: {qi: not p("CLR") and (p("SI") if i == 0 else q(Q4[i - 1]))
                                         for i, qi in enumerate(Q4)})


def shld4():
    d = ["D0", "D1", "D2", "D3"]
    case = Case("SHLD4", ["CLK", "LD", "SI"] + d + Q4, ["CLK", "LD", "SI"] + d, Q4)
    return case, seq(case, lambda p, q: {qi: p(d[i]) if p("LD") else (p("SI") if i == 0 else q(Q4[i - 1]))
                                         for i, qi in enumerate(Q4)})


def jkff():
    case = Case("JKFF", ["J", "K", "CLK", "Q"], ["J", "K", "CLK"], ["Q"])
    return case, seq(case, lambda p, q: {"Q": (p("J") and not q("Q")) or (not p("K") and q("Q"))})


def tff():
    case = Case("TFF", ["T", "CLK", "Q"], ["T", "CLK"], ["Q"])
    return case, seq(case, lambda p, q: {"Q": q("Q") != p("T")})


def _cases():
    made = [decoder(2), decoder(3), mux(1), mux(2), mux(3), cmp4("CMP4", lambda a, b: a == b),
            cmp4("CMPGT4", lambda a, b: a > b), fadd(), reg4(), cnt4(), shr4(), shld4(), jkff(), tff()]
    return [(case.macro, case.design(), check) for case, check in made]


MACRO_CASES = _cases()
