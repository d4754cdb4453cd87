"""nettext.py: a process network as the simulation program dovrin runs:
its groups, processes, interposed procedure and traces, then each step's
stimulus followed by `simulate`."""
from netforms import render_stmts, walk_stmts


def sim_expr(e):
    """An expression in the simulation language."""
    k = e[0]
    if k == "sig":
        return e[1]
    if k == "const":
        return {0: "GND", 1: "VCC", -1: "unknown"}[e[1]]
    if k == "prev":
        return f"{e[1]}.prev"
    if k == "not":
        inner = sim_expr(e[1])
        return "!" + inner if e[1][0] in ("sig", "const", "prev") else f"!({inner})"
    if k in ("and", "or", "xor"):
        op = {"and": "&&", "or": "||", "xor": ":+:"}[k]
        return f"({sim_expr(e[1])} {op} {sim_expr(e[2])})"
    fn = {"rise": "isrising", "fall": "isfalling", "unk": "isunknown", "drv": "isdriven"}[k]
    return f"{fn}(&{e[1]})"


class SimBody:
    """The statements of a body in the simulation language; `prefix` names
    its .prev variables after the process."""

    pad = "    "
    if_else = "} else {"
    if_end = "}"

    def __init__(self, prefix):
        self.prefix = prefix
        self.simple = {
            "set": lambda s: [f"{s[1]} := {self.expr(s[2])}"],
            "pset": lambda s: [f"put(&{s[1]}, {self.expr(s[2])})"],
            "gset": lambda s: [f"@{s[1]} := {self.expr(s[2])}"],
            "keep": lambda s: [f"{prefix}{s[1]}.prev := {s[1]}"],
            "exit": lambda s: ["exit"],
        }

    def expr(self, e):
        """An expression of the body."""
        return sim_expr(local_names(e, self.prefix))

    def if_open(self, cond):
        """The line that opens an if."""
        return f"if ( {self.expr(cond)} ) {{"


def sim_stmts(stmts, indent, prefix):
    """A body's statements, `prefix` naming its .prev variables."""
    return render_stmts(stmts, SimBody(prefix), indent)


def local_names(e, prefix):
    """The expression with each .prev variable named after its process."""
    if e[0] == "prev":
        return ("prev", prefix + e[1])
    return tuple(local_names(a, prefix) if isinstance(a, tuple) else a for a in e)


def sim_program(net):
    """The network's program: a comment naming its seed and forms, the
    groups, the interposed procedure's signals, the processes, the
    procedures, then each step's traces, stimulus and `simulate`."""
    lines = [f"; simnet {net.seed}: {' '.join(sorted(net.forms))}"]
    for gname, ms in net.groups.items():
        lines.append(f"{gname} := [ {', '.join('&' + m for m in ms)} ]")
    for v in net.ip_vars:
        lines.append(f"{v} := GND")
    if any(s[0] == "pset" for p in net.procs for s in walk_stmts(p.body)):
        lines.append("proc put ( ) @$1 := $2")
    for p in net.procs:
        sens = ", ".join(("&" if amp else "") + s for s, amp in p.sens)
        lines.append(f"process {p.name} ( {sens} ) {{")
        lines += sim_stmts(p.body, 1, p.name + ".")
        lines.append("}")
    if net.ip:
        lines.append("proc ip ( ) {")
        lines.append("    if ( $1 ) {")
        lines += sim_stmts(net.ip["one"], 2, "")
        lines.append("    } else {")
        lines += sim_stmts(net.ip["zero"], 2, "")
        lines.append("    }")
        lines.append("}")
    for i, step in enumerate(net.steps):
        for pos, s, label, at in net.traces:
            if at == i:
                lines.append(f"trace &{s} " + (f'"{label}" ' if label else "") + str(pos))
        for a in step:
            lines.append(sim_action(a))
        lines.append("simulate")
    return "\n".join(lines) + "\n"


def sim_action(a):
    """A stimulus action as a statement."""
    k = a[0]
    if k == "set":
        return f"{a[1]} := {sim_expr(('const', a[2]))}"
    if k == "gset":
        return f"@{a[1]} := " + ("unknown" if a[2] < 0 else str(a[2]))
    if k in ("dis", "en", "drv"):
        return {"dis": "disable", "en": "enable", "drv": "drive"}[k] + f" &{a[1]}"
    return "interpose &ip" if k == "ipon" else "interpose 0"
