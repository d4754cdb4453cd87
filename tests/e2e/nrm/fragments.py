"""fragments.py: small designs written twice, in NRM and in KVL, one for each
kind of NRM statement and each class of primitive. Each entry: a name, the
NRM text, the KVL text and quelm's options."""


def nrm(inputs, outputs, network, equations=""):
    ins = " ".join("%s@%d" % (n, p) for n, p in inputs)
    outs = " ".join("%s@%d" % (n, p) for n, p in outputs)
    bufs = "".join("    %s = INP(%s)\n" % (n, n) for n, _ in inputs)
    eqs = "EQUATIONS:\n" + equations if equations else ""
    return ("A fragment.\nPART: P22V10\nINPUTS: %s\nOUTPUTS: %s\nNETWORK:\n%s%s%sEND$\n"
            % (ins, outs, bufs, network, eqs))


def kvl(pins, equations):
    return "A fragment.\nCHIP F P22V10\n%s\nEQUATIONS\n%s" % (
        "".join("PIN %d %s\n" % (p, n) for n, p in pins), equations)


IN3 = [("A", 2), ("B", 3), ("C", 4)]
CLOCKED = [("CLK", 1), ("A", 2), ("B", 3), ("C", 4), ("OE", 5)]

FRAGMENTS = [
    ("gates_and_or",
     nrm(IN3, [("Y", 23), ("Z", 22)],
         "    Y = CONF(G1, VCC)\n    Z = CONF(G2, VCC)\n    G1 = AND(A, B, C)\n    G2 = OR(A, G1)\n"),
     kvl(IN3 + [("Y COMB", 23), ("Z COMB", 22)], "Y = A * B * C\nZ = A + A * B * C\n"), []),
    ("gates_inverting",
     nrm(IN3, [("Y", 23), ("Z", 22), ("W", 21)],
         "    Y = CONF(G1, VCC)\n    Z = CONF(G2, VCC)\n    W = CONF(G3, VCC)\n"
         "    G1 = NAND(A, B)\n    G2 = NOR(B, C)\n    G3 = NOT(G1)\n"),
     kvl(IN3 + [("Y COMB", 23), ("Z COMB", 22), ("W COMB", 21)], "Y = /(A * B)\nZ = /(B + C)\nW = A * B\n"), []),
    ("gates_bubbled",
     nrm(IN3, [("Y", 23), ("Z", 22), ("W", 21), ("V", 20)],
         "    Y = CONF(G1, VCC)\n    Z = CONF(G2, VCC)\n    W = CONF(G3, VCC)\n    V = CONF(G4, VCC)\n"
         "    G1 = BAND(A, B)\n    G2 = BOR(B, C)\n    G3 = BNAND(A, C)\n    G4 = BNOR(A, B, C)\n"),
     kvl(IN3 + [("Y COMB", 23), ("Z COMB", 22), ("W COMB", 21), ("V COMB", 20)],
         "Y = /A * /B\nZ = /B + /C\nW = A + C\nV = A * B * C\n"), []),
    ("gates_xor_buffer",
     nrm(IN3, [("Y", 23), ("Z", 22), ("W", 21)],
         "    Y = CONF(G1, VCC)\n    Z = CONF(G2, VCC)\n    W = CONF(G3, VCC)\n"
         "    G1 = XOR(A, B)\n    G2 = XNOR(B, C)\n    G3 = BBUF(C)\n"),
     kvl(IN3 + [("Y COMB", 23), ("Z COMB", 22), ("W COMB", 21)], "Y = A :+: B\nZ = /(B :+: C)\nW = /C\n"), []),
    ("equations_multilevel",
     nrm(IN3, [("Y", 23), ("Z", 22)], "    Y = CONF(YC, VCC)\n    Z = CONF(ZC, A)\n",
         "    YC' = (A + B) * C' # A & (B + C)';\n    ZC = !(A * B) * C;\n"),
     kvl(IN3 + [("Y COMB", 23), ("Z COMB", 22)],
         "/Y = (A + B) * /C + A * /(B + C)\nZ = /(A * B) * C\nZ.TRST = A\n"), []),
    ("truth_table",
     nrm(IN3, [("Y", 23), ("Z", 22)], "    Y = CONF(YC, VCC)\n    Z = CONF(ZC, VCC)\n")
     .replace("END$", "T_TAB:\n A B C : YC ZC' ;\n 0 0 x : 1 0 ;\n 1 x 1 : 1 1 ;\n 1 1 0 : 0 1 ;\nEND$"),
     kvl(IN3 + [("Y COMB", 23), ("Z COMB", 22)], "Y = /A * /B + A * C\nZ = /(A * C + A * B * /C)\n"), []),
    ("registered",
     nrm(CLOCKED, [("Y", 23), ("Z", 22)],
         "    Y, YF = RORF(YD, CLK, B, , OE)\n    ZQ = NORF(ZD, CLK, , C)\n    Z = CONF(ZQ, VCC)\n",
         "    YD = A * YF' + C;\n    ZD = YF * ZQ';\n"),
     kvl(CLOCKED + [("Y REG", 23), ("Z REG", 22)],
         "Y := A * /Y + C\nY.CLKF = CLK\nY.RSTF = B\nY.TRST = OE\nZ := Y * /Z\nZ.CLKF = CLK\nZ.SETF = C\n"), []),
    ("combinational_feedback",
     nrm(IN3, [("Y", 23), ("Z", 22)], "    Y, YF = COCF(YC, VCC)\n    Z = CONF(ZC, VCC)\n",
         "    YC = A * B;\n    ZC = YF + C;\n"),
     kvl(IN3 + [("Y COMB", 23), ("Z COMB", 22)], "Y = A * B\nZ = Y + C\n"), []),
    ("buried_combinational",
     nrm(IN3, [("Y", 23)], "    N = NOCF(NC)\n    Y = CONF(N, B)\n", "    NC = A * C';\n"),
     kvl(IN3 + [("Y COMB", 23)], "Y = A * /C\nY.TRST = B\n"), []),
    ("toggle",
     nrm(CLOCKED, [("Y", 23)], "    Y, YF = TOTF(A, CLK, , , VCC)\n"),
     kvl(CLOCKED + [("Y REG", 23)], "Y.T := A\nY.CLKF = CLK\n"), []),
    ("jk_and_sr",
     nrm(CLOCKED, [("Y", 23), ("Z", 22)], "    Y, YF = JOJF(A, CLK, B, , , VCC)\n    Z = SONF(B, CLK, C, , , VCC)\n"),
     kvl(CLOCKED + [("Y REG", 23), ("Z REG", 22)], "Y.J := A\nY.K := B\nY.CLKF = CLK\nZ.S := B\nZ.R := C\nZ.CLKF = CLK\n"),
     []),
    ("macro_call",
     nrm(IN3 + [("S0", 5), ("S1", 6)], [("Y", 23)], "    MUX41 (A, B, C, , S0, S1, YC)\n    Y = CONF(YC, VCC)\n"),
     kvl(IN3 + [("S0", 5), ("S1", 6), ("Y COMB", 23)],
         "Y = A * /S1 * /S0 + B * /S1 * S0 + C * S1 * /S0\n"), []),
    ("no_demorgan",
     nrm(IN3, [("Y", 23)], "    Y = CONF(YC, VCC)\n", "    YC' = A * B * C;\n"),
     kvl(IN3 + [("Y COMB", 23)], "/Y = A * B * C\n"), ["-d"]),
]
