"""smlogic.py: the logic expressions of the state-machine campaign's
generator (smdesign.py), kept apart from anything the compiler computes.

An expression is a tuple: ("v", name) a signal at its asserted level,
("c", bool) a constant, ("n", e) the complement, ("&", [e, ...]) and,
("|", [e, ...]) or, ("^", [a, b]) exclusive or, and ("k", name, e) a named
condition (written as its name, standing for e). Each can be written as KVL
text, evaluated on levels, evaluated on whole truth tables at once (Python
integers as bit sets), and expanded to the sum of products that a compiler
without minimisation would give (for the fit estimate).
"""


def var(name):
    return ("v", name)


def const(level):
    return ("c", bool(level))


def neg(e):
    return ("n", e)


def and_(*es):
    return ("&", list(es))


def or_(*es):
    return ("|", list(es))


def xor(a, b):
    return ("^", [a, b])


def named(name, e):
    return ("k", name, e)


def literal(name, positive):
    return var(name) if positive else neg(var(name))


def support(e, out=None):
    """The signal names the expression reads (named conditions seen
    through)."""
    out = set() if out is None else out
    kind = e[0]
    if kind == "v":
        out.add(e[1])
    elif kind == "n":
        support(e[1], out)
    elif kind == "k":
        support(e[2], out)
    elif kind in "&|^":
        for x in e[1]:
            support(x, out)
    return out


def value(e, levels):
    """The expression's level (True/False) with every signal's level in
    `levels`."""
    kind = e[0]
    if kind == "v":
        return bool(levels[e[1]])
    if kind == "c":
        return e[1]
    if kind == "n":
        return not value(e[1], levels)
    if kind == "k":
        return value(e[2], levels)
    if kind == "&":
        return all(value(x, levels) for x in e[1])
    if kind == "|":
        return any(value(x, levels) for x in e[1])
    return value(e[1][0], levels) != value(e[1][1], levels)


def known_value(e, levels):
    """The level, or None when a signal the expression reads is unknown
    (None): a simulator may keep any function of an unknown level unknown,
    so only a level fixed by known signals alone is ever checked."""
    if any(levels.get(s) is None for s in support(e)):
        return None
    return value(e, levels)


def table(e, columns, full):
    """The expression's truth table as a bit set: `columns` gives each
    signal's column (the bit set of the rows where it is high), `full` the
    set of all rows."""
    kind = e[0]
    if kind == "v":
        return columns[e[1]]
    if kind == "c":
        return full if e[1] else 0
    if kind == "n":
        return full ^ table(e[1], columns, full)
    if kind == "k":
        return table(e[2], columns, full)
    parts = [table(x, columns, full) for x in e[1]]
    if kind == "&":
        acc = full
        for p in parts:
            acc &= p
        return acc
    if kind == "|":
        acc = 0
        for p in parts:
            acc |= p
        return acc
    return parts[0] ^ parts[1]


def columns_of(names):
    """The columns of a truth table over `names` (row r has signal i at bit
    i of r) and the full set of rows."""
    rows = 1 << len(names)
    full = (1 << rows) - 1
    cols = {}
    for i, name in enumerate(names):
        pattern = ((1 << (1 << i)) - 1) << (1 << i)  # rows with bit i set, one period
        length = 2 << i
        while length < rows:
            pattern |= pattern << length
            length *= 2
        cols[name] = pattern & full
    return cols, full


# --- text -----------------------------------------------------------------

# How tightly each operator binds in KVL: "*" over ":+:" over "+".
_PREC = {"|": 1, "^": 2, "&": 3}
_JOIN = {"|": " + ", "^": " :+: ", "&": " * "}


def kvl(e, outer=0, rng=None):
    """The expression as KVL text; with `rng`, now and then parentheses
    where none are needed, as a designer may write them."""
    kind = e[0]
    if kind == "v":
        return e[1]
    if kind == "k":
        return e[1]
    if kind == "c":
        return "VCC" if e[1] else "GND"
    if kind == "n":
        inner = e[1]
        if inner[0] in "vk":
            return "/" + inner[1]
        return "/(" + kvl(inner, 0, rng) + ")"
    prec = _PREC[kind]
    text = _JOIN[kind].join(kvl(x, prec + (1 if kind == "^" else 0), rng) for x in e[1])
    if outer > prec or (rng is not None and outer > 0 and rng.random() < 0.15):
        return "(" + text + ")"
    return text


# --- sums of products -----------------------------------------------------

def sop(e, positive=True, limit=64):
    """The sum of products (a list of frozensets of (name, level)) of the
    expression or of its complement, as a compiler that expands and drops
    only contradictory and repeated products gives it; past `limit`
    products the list is one longer than the limit."""
    kind = e[0]
    if kind == "v":
        return [frozenset([(e[1], positive)])]
    if kind == "c":
        return [frozenset()] if e[1] == positive else []
    if kind == "n":
        return sop(e[1], not positive, limit)
    if kind == "k":
        return sop(e[2], positive, limit)
    if kind == "^":
        a, b = e[1]
        # a xor b = a/b + /ab; its complement ab + /a/b
        if positive:
            return sop(or_(and_(a, neg(b)), and_(neg(a), b)), True, limit)
        return sop(or_(and_(a, b), and_(neg(a), neg(b))), True, limit)
    is_or = (kind == "|") == positive
    if is_or:
        out = []
        for x in e[1]:
            out += sop(x, positive, limit)
        return _absorb(out, limit)
    acc = [frozenset()]
    for x in e[1]:
        terms = sop(x, positive, limit)
        acc = _absorb([a | t for a in acc for t in terms if not _clash(a | t)], limit)
    return acc


def _clash(product):
    names = {}
    for name, level in product:
        if names.setdefault(name, level) != level:
            return True
    return False


def _absorb(products, limit):
    """Drops repeated products, as the compiler does (a product inside
    another stays); past `limit` products the sum is marked too large."""
    if len(products) > limit:
        return [frozenset([("@many", True)])] * (limit + 1)
    return list(dict.fromkeys(products))


def sop_size(e, limit=64):
    """The products of the expanded sum."""
    return len(sop(e, True, limit))
