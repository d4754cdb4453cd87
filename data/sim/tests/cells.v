// cells.v: every primitive of simprim.lib written again in Verilog, port for
// port in the order the simulation program calls the model, so that the
// model check can run both on one stimulus and compare the rows. The
// behaviour is the one the library's header fixes; it is written here in
// Verilog's own terms (4-state values, tri-state wires) rather than copied.

// The storage rules shared by the cells: levels, the polarity constant,
// asynchronous reset and set, D, latch, J-K and T next states, and the output
// enable of a pin output.
`define CELL_TASKS \
  function lv(input v); lv = (v === 1'b1) ? 1'b1 : (v === 1'b0) ? 1'b0 : 1'bx; endfunction \
  function pl(input p, input v); pl = p ? ~lv(v) : lv(v); endfunction \
  function known(input v); known = (v === 1'b1) || (v === 1'b0); endfunction \
  function rising(input now, input before); rising = (now === 1'b1) && (before !== 1'b1); endfunction \
  function oeo(input oe, input v); oeo = (oe === 1'b1) ? v : (oe === 1'b0) ? 1'bz : 1'bx; endfunction \
  task async_rs(input r, input s, output acted, output v); \
    begin acted = 1'b1; v = 1'bx; \
      if (r === 1'b1) v = 1'b0; else if (r !== 1'b0) v = 1'bx; \
      else if (s === 1'b1) v = 1'b1; else if (s !== 1'b0) v = 1'bx; \
      else acted = 1'b0; end \
  endtask \
  task dreg(input r, input s, input rise, input d, inout q); \
    reg a, v; begin async_rs(r, s, a, v); if (a) q = v; else if (rise) q = lv(d); end \
  endtask \
  task dlat(input r, input s, input le, input d, inout q); \
    reg a, v; begin async_rs(r, s, a, v); if (a) q = v; \
      else if (le === 1'b1) q = lv(d); else if (le !== 1'b0) q = 1'bx; end \
  endtask \
  task jkreg(input r, input s, input rise, input j, input k, inout q); \
    reg a, v; begin async_rs(r, s, a, v); if (a) q = v; \
      else if (rise) begin \
        if (!known(j) || !known(k)) q = 1'bx; \
        else if (j && k) q = ~q; else if (j) q = 1'b1; else if (k) q = 1'b0; \
      end end \
  endtask \
  task treg(input r, input s, input rise, input t, inout q); \
    reg a, v; begin async_rs(r, s, a, v); if (a) q = v; \
      else if (rise) begin if (!known(t)) q = 1'bx; else if (t) q = ~q; end end \
  endtask

// ------------------------------------------------------------ input buffers
module INP(input pin, output o);
  `CELL_TASKS
  assign o = lv(pin);
endmodule

module LINP(input pin, input le, output reg o);
  `CELL_TASKS
  initial o = 1'bx;
  always @(pin or le) dlat(1'b0, 1'b0, le, pin, o);
endmodule

module RINP(input pin, input clk, input r, input s, output reg o);
  `CELL_TASKS
  reg pc; initial begin o = 1'bx; pc = 1'bx; end
  always @(pin or clk or r or s) begin dreg(r, s, rising(clk, pc), pin, o); pc = clk; end
endmodule

// ---------------------------------------------------------- control buffers
module CLKB(input i, output o); `CELL_TASKS assign o = lv(i); endmodule
module LINB(input i, output o); `CELL_TASKS assign o = lv(i); endmodule
module OENB(input i, output o); `CELL_TASKS assign o = lv(i); endmodule

// -------------------------------------------------- combinational macrocells
module CONF(input p, input d, input oe, output q);
  `CELL_TASKS
  assign q = oeo(oe, pl(p, d));
endmodule

module COCF(input p, input d, input oe, output q, output qf);
  `CELL_TASKS
  assign q = oeo(oe, pl(p, d));
  assign qf = pl(p, d);
endmodule

module COIF(input p, input d, input oe, output qint, output qf);
  `CELL_TASKS
  assign qint = oeo(oe, pl(p, d));
endmodule

module COLF(input p, input d, input oe, input le, output q, output reg qf);
  `CELL_TASKS
  initial qf = 1'bx;
  assign q = oeo(oe, pl(p, d));
  always @(d or oe or le) dlat(1'b0, 1'b0, le, pl(p, d), qf);
endmodule

module CORF(input p, input d, input clk, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, pl(p, d));
  always @(d or clk or r or s or oe) begin dreg(r, s, rising(clk, pc), pl(p, d), qf); pc = clk; end
endmodule

// ------------------------------------------------------ registered macrocells
// A cell whose only output is its pin keeps its state there: an unknown
// output enable leaves that state unknown.
module RONF(input p, input d, input clk, input r, input s, input oe, output q);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(d or clk or r or s or oe) begin
    dreg(r, s, rising(clk, pc), pl(p, d), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module RORF(input p, input d, input clk, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, qf);
  always @(d or clk or r or s or oe) begin dreg(r, s, rising(clk, pc), pl(p, d), qf); pc = clk; end
endmodule

module ROCF(input p, input d, input clk, input r, input s, input oe, output q, output qf);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  assign qf = pl(p, d);
  always @(d or clk or r or s or oe) begin
    dreg(r, s, rising(clk, pc), pl(p, d), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module ROIF(input p, input d, input clk, input r, input s, input oe, output qint, output qf);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign qint = oeo(oe, st);
  always @(d or clk or r or s or oe) begin
    dreg(r, s, rising(clk, pc), pl(p, d), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module ROLF(input p, input d, input clk, input r, input s, input oe, input le, output q, output reg qf);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(d or clk or r or s or oe or le) begin
    dreg(r, s, rising(clk, pc), pl(p, d), st); pc = clk;
    if (!known(oe)) st = 1'bx;
    dlat(1'b0, 1'b0, le, pl(p, d), qf);
  end
endmodule

// --------------------------------------------------------- latched macrocells
module LONF(input p, input d, input le, input r, input s, input oe, output q);
  `CELL_TASKS
  reg st; initial st = 1'bx;
  assign q = oeo(oe, st);
  always @(d or le or r or s or oe) begin
    dlat(r, s, le, pl(p, d), st);
    if (!known(oe)) st = 1'bx;
  end
endmodule

module LOLF(input p, input d, input le, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  initial qf = 1'bx;
  assign q = oeo(oe, qf);
  always @(d or le or r or s or oe) dlat(r, s, le, pl(p, d), qf);
endmodule

// -------------------------------------------------------------- J-K and S-R
module JONF(input p, input j, input clk, input k, input r, input s, input oe, output q);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(j or clk or k or r or s or oe) begin
    jkreg(r, s, rising(clk, pc), pl(p, j), k, st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module JOJF(input p, input j, input clk, input k, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, qf);
  always @(j or clk or k or r or s or oe) begin jkreg(r, s, rising(clk, pc), pl(p, j), k, qf); pc = clk; end
endmodule

module SONF(input p, input si, input clk, input ri, input ar, input as, input oe, output q);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(si or clk or ri or ar or as or oe) begin
    jkreg(ar, as, rising(clk, pc), pl(p, si), ri, st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module SOSF(input p, input si, input clk, input ri, input ar, input as, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, qf);
  always @(si or clk or ri or ar or as or oe) begin jkreg(ar, as, rising(clk, pc), pl(p, si), ri, qf); pc = clk; end
endmodule

// ------------------------------------------------------------------ toggle
module TONF(input p, input t, input clk, input r, input s, input oe, output q);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(t or clk or r or s or oe) begin
    treg(r, s, rising(clk, pc), pl(p, t), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module TOTF(input p, input t, input clk, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, qf);
  always @(t or clk or r or s or oe) begin treg(r, s, rising(clk, pc), pl(p, t), qf); pc = clk; end
endmodule

module TOIF(input p, input t, input clk, input r, input s, input oe, output qint, output qf);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign qint = oeo(oe, st);
  always @(t or clk or r or s or oe) begin
    treg(r, s, rising(clk, pc), pl(p, t), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

// -------------------------------------------------------- buried macrocells
module NOCF(input p, input d, output qf);
  `CELL_TASKS
  assign qf = pl(p, d);
endmodule

module NORF(input p, input d, input clk, input r, input s, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  always @(d or clk or r or s) begin dreg(r, s, rising(clk, pc), pl(p, d), qf); pc = clk; end
endmodule

module NOLF(input p, input d, input le, input r, input s, output reg qf);
  `CELL_TASKS
  initial qf = 1'bx;
  always @(d or le or r or s) dlat(r, s, le, pl(p, d), qf);
endmodule

module NOJF(input p, input j, input clk, input k, input r, input s, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  always @(j or clk or k or r or s) begin jkreg(r, s, rising(clk, pc), pl(p, j), k, qf); pc = clk; end
endmodule

module NOSF(input p, input si, input clk, input ri, input ar, input as, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  always @(si or clk or ri or ar or as) begin jkreg(ar, as, rising(clk, pc), pl(p, si), ri, qf); pc = clk; end
endmodule

module NOTF(input p, input t, input clk, input r, input s, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  always @(t or clk or r or s) begin treg(r, s, rising(clk, pc), pl(p, t), qf); pc = clk; end
endmodule

// ----------------------------------------------------------------- the pin
// The pin of a pin-feedback cell: the cell's side and the outside's driver
// meet on one tri-state wire; the feedback reads the pin, a floating pin as
// unknown.
module PINIO(input qint, input ext, output pin, output qf);
  assign pin = qint;
  assign pin = ext;
  assign qf = (pin === 1'bz) ? 1'bx : pin;
endmodule
