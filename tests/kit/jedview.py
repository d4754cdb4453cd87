"""jedview.py: reads the text of Debian's `jedutil -view FILE PART`, the
independent judge of fuse maps in the tests: each output's kind and
polarity, the equations (sums of products of jedutil's names iN, oN, rfN),
the output enables and the 22V10's preset and reset rows."""
import re


def parse_view(text):
    """(outputs {pin: (registered, active_high)}, equations {pin: (negated,
    registered, sum)}, enables {pin: text}, sections {title: sum}); a sum is
    a list of products of (name, level), "vcc" one empty product."""
    outputs = {}
    for pin, kind, pol in re.findall(r"^(\d+) \((Registered|Combinatorial)[^,]*, [^,]*, Active (\w+)\)",
                                     text, re.M):
        outputs[int(pin)] = (kind == "Registered", pol == "high")
    joined = re.sub(r"\+\s*\n\s*", "+ ", text)
    eqs, oes = {}, {}
    for neg, name, op, rhs in re.findall(r"^(/?)([a-z]+\d+) (:?=) (.*)$", joined, re.M):
        eqs[int(re.sub(r"\D", "", name))] = (neg == "/", op == ":=", sop(rhs))
    for name, rhs in re.findall(r"^([a-z]+\d+)\.oe = (.*)$", joined, re.M):
        oes[int(re.sub(r"\D", "", name))] = rhs.strip()
    sections = {}
    for title in ("Synchronous Preset", "Asynchronous Reset"):
        m = re.search(r"^%s:\s*\n\s*\n(.*?)(?:\n\s*\n|\Z)" % title, joined, re.M | re.S)
        if m:
            sections[title] = sop(m.group(1).strip())
    return outputs, eqs, oes, sections


def sop(rhs):
    """A sum as jedutil writes it ("i2 & /o17 + rf15", "vcc", "gnd")."""
    if rhs.strip() == "vcc":
        return [[]]
    if rhs.strip() == "gnd":
        return []
    out = []
    for t in rhs.split("+"):
        t = t.strip()
        if t:
            out.append([(lit.strip().lstrip("/"), not lit.strip().startswith("/")) for lit in t.split("&")])
    return out
