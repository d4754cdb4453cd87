"""nettwin.py: a process network's Verilog twin, for Icarus Verilog, and
the history rows of what it prints.

Every signal is three registers: its value (0, 1 or x), its enable flag
and its driven flag. A process is a loop woken by the views of its inputs
(a plain signal is z while disabled; a group is 32 bits: -2 with a
disabled member, -1 with an unknown one, else its members' integer). It
runs two time units after the writes that woke it land, on copies of the
nets it writes, so that the rest of its body sees a write at once, and
hands them on with nonblocking assignments one time unit later, as the
simulator's pending levels reach the other processes after the pass. So
each pass is three time units: the writes land, the interposed procedure
runs (in -U mode, after a row), the processes woken run. An edge is
measured against the level the input had when the process last ran; a
group's against each member's level before the stimulus or the last
propagation. The operators and built-ins follow the language's own
definitions: an `if` takes its branch on anything but 0 (so also on
unknown), a disabled signal reads unknown, `:+:` is unknown with an
unknown operand.

The rows are formatted here, by the history file's layout, from the
registers each traced column prints, apart from the simulator."""
from netforms import Facts, edge_tested, members_of, prev_vars, render_stmts, writes_of


STEP_PASSES = 40  # passes the twin gives a step (the simulator stops at 33)


def vid(name):
    """A signal's name in the twin."""
    return "s_" + name.replace(".", "_")


def v_view(net, s):
    """The integer view of a watched signal or group as a Verilog
    expression of its registers: a plain signal is z while disabled; a
    group is 32 bits: -2 with a disabled member, -1 with an unknown one,
    else its members' integer."""
    if s not in net.groups:
        return f"({vid(s)}_e ? {vid(s)}_v : 1'bz)"
    ms = net.groups[s]
    ens = " & ".join(f"{vid(m)}_e" for m in ms)
    vals = ", ".join(f"{vid(m)}_v" for m in ms)
    return (f"(!({ens}) ? 32'hFFFFFFFE : ((^{{{vals}}}) === 1'bx) ? 32'hFFFFFFFF : "
            f"{{{32 - len(ms)}'b0, {vals}}})")


def v_expr(e, p, own=()):
    """An expression in Verilog; `own` names the nets the process writes,
    which its body reads from its own copies (a write in a body is seen at
    once by the rest of the body, and by the others after the pass)."""
    k = e[0]
    if k in ("sig", "unk") and e[1] in own:
        v, en = f"{p}_{vid(e[1])}_t", f"{p}_{vid(e[1])}_te"
    elif k in ("sig", "unk"):
        v, en = f"{vid(e[1])}_v", f"{vid(e[1])}_e"
    if k == "sig":
        return f"rd({v}, {en})"
    if k == "const":
        return {0: "1'b0", 1: "1'b1", -1: "1'bx"}[e[1]]
    if k == "prev":
        return f"{p}_{vid(e[1])}_prev"
    if k == "not":
        return f"(!{v_expr(e[1], p, own)})"
    if k in ("and", "or", "xor"):
        op = {"and": "&&", "or": "||", "xor": "^"}[k]
        return f"({v_expr(e[1], p, own)} {op} {v_expr(e[2], p, own)})"
    if k in ("rise", "fall"):
        return f"{p}_{vid(e[1])}_{k}"
    if k == "unk":
        return f"(({v} === 1'bx) || !{en})"
    return f"{vid(e[1])}_d"


def v_write(n, val, p, own):
    """A write of `val` into net `n`: into the process's copy when it is one
    of its nets. Writing a disabled signal enables it and ends its
    driving."""
    if n in own:
        c = f"{p}_{vid(n)}"
        return f"if (!{c}_te) {c}_u = 1'b1; {c}_t = {val}; {c}_te = 1'b1; {c}_w = 1'b1;"
    n = vid(n)
    return f"if (!{n}_e) {n}_d = 1'b0; {n}_v = {val}; {n}_e = 1'b1;"


class VerilogBody:
    """The statements of a body in Verilog: a process's (`p`) write its own
    copies of the nets `own`, the interposed procedure's the signals
    themselves; an exit leaves block `blk`."""

    pad = "  "
    if_else = "end else begin"
    if_end = "end"

    def __init__(self, p, own, blk):
        self.p, self.own = p, own
        write = lambda s: [v_write(s[1], self.expr(s[2]), p, own)]
        self.simple = {
            "set": write,
            "pset": write,
            "gset": self.group_write,
            "keep": lambda s: [f"{p}_{vid(s[1])}_prev = {vid(s[1])}_e ? {vid(s[1])}_v : 1'bx;"],
            "exit": lambda s: [f"halt = 1; disable {blk};"],
        }

    def expr(self, e):
        """An expression of the body."""
        return v_expr(e, self.p, self.own)

    def group_write(self, s):
        """A write of a group with @: member i takes bit i of the value; an
        unknown value (-1) sets every bit."""
        out = [f"gv = {self.expr(s[2])};"]
        for i, m in enumerate(reversed(s[3])):
            bit = "gv" if i == 0 else "1'b0"
            out.append(v_write(m, f"(gv === 1'bx) ? 1'b1 : {bit}", self.p, self.own))
        return out

    def if_open(self, cond):
        """The line that opens an if: its branch is taken on anything but 0."""
        return f"if ({self.expr(cond)} !== 1'b0) begin"


def v_stmts(stmts, p, own, blk, indent):
    """A body in Verilog (see VerilogBody)."""
    return render_stmts(stmts, VerilogBody(p, own, blk), indent)


def column_bits(net, s):
    """The registers a row shows of a traced signal: value, enable and
    driven; of a group its driven flag and each member's value and enable."""
    if s in net.groups:
        return [f"{vid(s)}_d"] + [f"{vid(m)}_{x}" for m in net.groups[s] for x in "ve"]
    return [f"{vid(s)}_{x}" for x in "ved"]


def edged_members(net):
    """The members of the groups whose edges some body tests."""
    return sorted({m for p in net.procs for g in edge_tested(p.body) & set(net.groups)
                   for m in net.groups[g]})


def v_registers(net, watched):
    """The module's registers: each signal's three, each group's driven
    flag, each watched signal's view wire and its level at the end of the
    last step, and each edge-tested member's edge reference (its level
    before the stimulus or the last propagation) and its latest level."""
    sigs = list(dict.fromkeys(net.inputs + net.nets + net.ip_vars))
    for ms in net.groups.values():
        sigs += [m for m in ms if m not in sigs]
    L = ["  function rd(input v, input e); rd = e ? v : 1'bx; endfunction",
         "  reg halt = 0, ipon = 0, gv;"]
    for s in sigs:
        L.append(f"  reg {vid(s)}_v = 1'bx, {vid(s)}_e = 1'b1, {vid(s)}_d = 1'b0;")
    for gname in net.groups:
        L.append(f"  reg {vid(gname)}_d = 1'b0;")
    for s in watched:
        width = "[31:0] " if s in net.groups else ""
        init = "32'hFFFFFFFF" if s in net.groups else "1'bx"
        L.append(f"  wire {width}{vid(s)}_w = {v_view(net, s)};")
        L.append(f"  reg {width}{vid(s)}_end = {init};")
    L.append(f"  reg [{max(1, width_of(net, watched)) - 1}:0] snap;")
    for m in edged_members(net):
        L.append(f"  reg {vid(m)}_eref = 1'bx, {vid(m)}_last = 1'bx;")
    return L


def v_row_tasks(net, mod):
    """The tasks that print a row of the traced columns' registers: "R"
    after a step, "A" after a delta iteration of -U mode."""
    cols = [column_bits(net, t[1]) for t in net.traces]
    fmt = " ".join("%b" * len(c) for c in cols)
    args = ", ".join(["step"] + [x for c in cols for x in c])
    return ["  integer step = 0;",
            f'  task row; $display("R {mod} %0d {fmt}", {args}); endtask',
            f'  task delta_row; $display("A {mod} %0d {fmt}", {args}); endtask']


def v_start(net, watched):
    """The task that begins a step after its stimulus: a watched signal
    the stimulus changed is driven (a group always), the views are noted
    for -U, the edge references taken, and the processes an exit left
    woken are woken again."""
    L = ["  task start; begin"]
    for s in watched:
        flag = "1'b1" if s in net.groups else f"{vid(s)}_e"
        L.append(f"    if ({v_view(net, s)} !== {vid(s)}_end) {vid(s)}_d = {flag};")
    views_now = "{" + ", ".join(v_view(net, s) for s in watched) + "}" if watched else "1'b0"
    L.append(f"    snap = {views_now};")
    for m in edged_members(net):
        L.append(f"    {vid(m)}_eref = {vid(m)}_end; {vid(m)}_last = {v_view(net, m)};")
    for p in net.procs:
        L.append(f"    if (P{p.name}_again) begin P{p.name}_again = 1'b0; -> P{p.name}_ev; end")
    L.append("  end endtask")
    return L


def v_passes(net, watched):
    """The task that gives a step its passes, three time units each; in
    -U mode a row and a call of the interposed procedure after each pass
    that changed a watched view."""
    views = "{" + ", ".join(f"{vid(s)}_w" for s in watched) + "}" if watched else "1'b0"
    L = ["  task passes; begin",
         "    #1;",
         f"    repeat ({STEP_PASSES}) begin",
         "      #3;"]
    for m in edged_members(net):
        L.append(f"      {vid(m)}_eref = {vid(m)}_last; {vid(m)}_last = {vid(m)}_w;")
    if net.async_mode:
        L += [f"      if (!halt && {views} !== snap) begin",
              f"        delta_row; snap = {views};",
              "        if (ipon) ip(1);",
              "      end"]
    L += ["    end",
          "    #2;",
          "  end endtask"]
    return L


def v_finish(net, mod, watched):
    """The task that ends a step: the views saved, then its row and the
    interposed procedure's call, or "H" when an exit cut it short."""
    saves = " ".join(f"{vid(s)}_end = {vid(s)}_w;" for s in watched)
    return [f"  task save; begin {saves} end endtask",
            "  task finish; begin",
            "    save;",
            "    if (!halt) begin row; if (ipon) ip(0); end",
            f'    else $display("H {mod}");',
            "    halt = 0;",
            "  end endtask"]


def v_stimulus(net, mod):
    """The stimulus: each step's actions, its start and its passes, and
    the end of the previous step before it; "E" at the end."""
    L = ["  initial begin", "    #3;"]
    for v in net.ip_vars:
        L.append(f"    {vid(v)}_v = 1'b0;")
    for i, step in enumerate(net.steps):
        if i:
            L.append("    finish;")
            L.append(f"    step = {i};")
        for a in step:
            L += ["    " + x for x in v_action(net, a)]
        L.append("    start; passes;")
    L += ["    finish;", f'    $display("E {mod}");', "  end"]
    return L


def verilog_twin(net, mod):
    """The network's Verilog twin as module `mod`."""
    f = Facts(net)
    watched = sorted(f.watched)
    L = [f"module {mod};"] + v_registers(net, watched)
    for p in net.procs:
        L += v_process(net, p)
    L += v_interposed(net)
    L += v_row_tasks(net, mod) + v_start(net, watched) + v_passes(net, watched)
    L += v_finish(net, mod, watched) + v_stimulus(net, mod)
    L.append("endmodule")
    return "\n".join(L) + "\n"


def twin_time(net):
    """The time a twin's steps take."""
    return 3 + len(net.steps) * (3 * STEP_PASSES + 3)


def width_of(net, watched):
    """The bits of the watched signals' views together."""
    return sum(32 if s in net.groups else 1 for s in watched)


def v_process_regs(net, p, name):
    """A process's own registers: each edge-tested input's level when the
    process last ran and the edges found at a run, each group's edges,
    each .prev variable, and a copy of each net it writes (value, enable,
    written, disabled when written)."""
    L = []
    for s in sorted(edge_tested(p.body) - set(net.groups)):
        L.append(f"  reg {name}_{vid(s)}_seen = 1'bx, {name}_{vid(s)}_rise, {name}_{vid(s)}_fall;")
    for gname in sorted(edge_tested(p.body) & set(net.groups)):
        L.append(f"  reg {name}_{vid(gname)}_rise, {name}_{vid(gname)}_fall;")
    for s in sorted(prev_vars(p.body)):
        L.append(f"  reg {name}_{vid(s)}_prev = 1'bx;")
    for n in sorted(writes_of(p.body)):
        L.append(f"  reg {name}_{vid(n)}_t, {name}_{vid(n)}_te, {name}_{vid(n)}_w, {name}_{vid(n)}_u;")
    return L


def v_edges(net, p, name):
    """The edges a run finds: an input's against its level at the last
    run, a group's when any member rises or falls against its edge
    reference."""
    L = []
    for s in sorted(edge_tested(p.body) - set(net.groups)):
        n = f"{name}_{vid(s)}"
        L.append(f"    {n}_rise = {vid(s)}_w === 1'b1 && {n}_seen !== 1'b1;")
        L.append(f"    {n}_fall = {vid(s)}_w === 1'b0 && {n}_seen !== 1'b0;")
    for gname in sorted(edge_tested(p.body) & set(net.groups)):
        ms = net.groups[gname]
        n = f"{name}_{vid(gname)}"
        rise = " || ".join(f"({vid(m)}_w === 1'b1 && {vid(m)}_eref !== 1'b1)" for m in ms)
        fall = " || ".join(f"({vid(m)}_w === 1'b0 && {vid(m)}_eref !== 1'b0)" for m in ms)
        L.append(f"    {n}_rise = {rise};")
        L.append(f"    {n}_fall = {fall};")
    return L


def v_process(net, p):
    """A process as a loop woken by its inputs' views: it runs two time
    units after the writes land, on copies of its nets, and hands what it
    wrote on one time unit later; a run while an exit holds the step is
    left for the next step."""
    name = "P" + p.name
    own = sorted(writes_of(p.body))
    wake = " or ".join(f"{vid(s)}_w" for s, _ in p.sens)
    L = v_process_regs(net, p, name)
    L += [f"  reg {name}_again = 1'b0; event {name}_ev;",
          f"  initial begin : {name}",
          "    #1;",
          f"    forever begin @({wake} or {name}_ev); #2; run_{name}; end",
          "  end",
          f"  task run_{name}; begin"]
    L += v_edges(net, p, name)
    for n in own:
        c = f"{name}_{vid(n)}"
        L.append(f"    {c}_t = {vid(n)}_v; {c}_te = {vid(n)}_e; {c}_w = 1'b0; {c}_u = 1'b0;")
    L.append(f"    if (halt) {name}_again = 1'b1;")
    L.append(f"    else begin : {name}_body")
    L += v_stmts(p.body, name, set(own), f"{name}_body", 3)
    L.append("    end")
    for n in own:
        c = f"{name}_{vid(n)}"
        L.append(f"    if ({c}_w) begin {vid(n)}_v <= #1 {c}_t; {vid(n)}_e <= #1 1'b1; end")
        L.append(f"    if ({c}_u) {vid(n)}_d <= #1 1'b0;")
    for s in sorted(edge_tested(p.body) - set(net.groups)):
        L.append(f"    {name}_{vid(s)}_seen = {vid(s)}_w;")
    L.append("  end endtask")
    return L


def v_interposed(net):
    """The interposed procedure as task ip, its argument 1 after a delta
    iteration and 0 after a step."""
    if not net.ip:
        return ["  task ip(input arg); ; endtask"]
    L = ["  task ip(input arg); begin : ipb",
         "    if (arg) begin"]
    L += v_stmts(net.ip["one"], "ip", (), "ipb", 3)
    L.append("    end else begin")
    L += v_stmts(net.ip["zero"], "ip", (), "ipb", 3)
    L.append("    end")
    L.append("  end endtask")
    return L


def v_action(net, a):
    """A stimulus action as Verilog statements on the signals' registers."""
    k = a[0]
    if k == "ipon":
        return ["ipon = 1;"]
    if k == "ipoff":
        return ["ipon = 0;"]
    if k == "set":
        n = vid(a[1])
        lv = {0: "1'b0", 1: "1'b1", -1: "1'bx"}[a[2]]
        return [f"if (!{n}_e) {n}_d = 1'b0; {n}_v = {lv}; {n}_e = 1'b1;"]
    if k == "gset":
        ms = net.groups[a[1]]
        out = []
        for i, m in enumerate(reversed(ms)):
            bit = 1 if a[2] < 0 else (a[2] >> i) & 1
            n = vid(m)
            out.append(f"if (!{n}_e) {n}_d = 1'b0; {n}_v = 1'b{bit}; {n}_e = 1'b1;")
        return out
    out = []
    for m in members_of(net, a[1]):
        n = vid(m)
        out.append({"dis": f"{n}_e = 1'b0;", "en": f"{n}_e = 1'b1; {n}_d = 1'b0;",
                    "drv": f"{n}_d = 1'b1;"}[k])
    return out


def history_row(net, step, raw):
    """A history row of step `step` from the twin's registers of each
    traced column, by the history file's layout: a blank marker, then per
    position 1 .. 64 a blank when free (or not traced yet), else the column,
    a group's after a blank of its own and a signal's after one when it
    follows a group."""
    cols = dict()
    for (pos, s, _, at), bits in zip(net.traces, raw):
        if at <= step:
            cols[pos] = (s, bits)
    out = "  "
    for pos in range(1, 65):
        if pos not in cols:
            out += " "
            continue
        s, bits = cols[pos]
        if s in net.groups:
            out += " " + group_text(len(net.groups[s]), bits)
        else:
            if pos - 1 in cols and cols[pos - 1][0] in net.groups:
                out += " "
            out += single_text(bits)
    return out


def single_text(bits):
    """A signal's column from its value, enable and driven registers: Z
    disabled and undriven, X unknown, 0/1 driven, L/H not driven."""
    v, e, d = bits
    if d != "1" and e != "1":
        return "Z"
    if v not in "01":
        return "X"
    if d == "1":
        return v
    return "H" if v == "1" else "L"


def group_text(n, bits):
    """A group's column of `n` members in hex digits, padded to the
    group's width: Z with every member disabled and the group undriven, X
    with a member unknown."""
    digits = (n + 3) // 4
    driven, pairs = bits[0], bits[1:]
    vals, ens = pairs[0::2], pairs[1::2]
    if driven != "1" and "1" not in ens:
        return "Z" + " " * (digits - 1)
    if any(v not in "01" for v in vals):
        return "X" + " " * (digits - 1)
    text = "%X" % int(vals, 2)
    return text + " " * (digits - len(text))


def twin_rows(net, lines):
    """The history rows of the twin's row lines ("R" or "A", the module,
    the step, then each traced column's registers)."""
    rows = []
    for line in lines:
        parts = line.split(" ")
        rows.append(history_row(net, int(parts[2]), parts[3:]))
    return rows
