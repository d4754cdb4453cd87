// cells.v: every primitive of simprim.lib written again in Verilog, port for
// port in the order the simulation program calls the model, so that the
// model check can run both on one stimulus and compare the rows. The
// behaviour is the one the library's header fixes; it is written here in
// Verilog's own terms (4-state values, tri-state wires) rather than copied.

// The storage rules shared by the cells: levels, the mode constant (bit 0
// the data polarity, bit 1 the reset level, bit 2 a set at the clock edge),
// reset and set, D, latch, J-K and T next states, and the output enable of a
// pin output.
`define CELL_TASKS \
  function lv(input v); lv = (v === 1'b1) ? 1'b1 : (v === 1'b0) ? 1'b0 : 1'bx; endfunction \
  function pl(input [2:0] p, input v); pl = p[0] ? ~lv(v) : lv(v); endfunction \
  function known(input v); known = (v === 1'b1) || (v === 1'b0); endfunction \
  function rising(input now, input before); rising = (now === 1'b1) && (before !== 1'b1); endfunction \
  function oeo(input oe, input v); oeo = (oe === 1'b1) ? v : (oe === 1'b0) ? 1'bz : 1'bx; endfunction \
  task async_rs(input [2:0] p, input r, input s, output acted, output v); \
    begin acted = 1'b1; v = 1'bx; \
      if (r === 1'b1) v = p[1]; else if (r !== 1'b0) v = 1'bx; \
      else if (p[2]) acted = 1'b0; \
      else if (s === 1'b1) v = ~p[1]; else if (s !== 1'b0) v = 1'bx; \
      else acted = 1'b0; end \
  endtask \
  task sync_s(input [2:0] p, input s, output acted, output v); \
    begin acted = p[2] && (s !== 1'b0); v = (s === 1'b1) ? ~p[1] : 1'bx; end \
  endtask \
  task dreg(input [2:0] p, input r, input s, input rise, input d, inout q); \
    reg a, v; begin async_rs(p, r, s, a, v); if (a) q = v; \
      else if (rise) begin sync_s(p, s, a, v); q = a ? v : lv(d); end end \
  endtask \
  task dlat(input [2:0] p, input r, input s, input le, input d, inout q); \
    reg a, v; begin async_rs({1'b0, p[1:0]}, r, s, a, v); if (a) q = v; \
      else if (le === 1'b1) q = lv(d); else if (le !== 1'b0) q = 1'bx; end \
  endtask \
  task jkreg(input [2:0] p, input r, input s, input rise, input j, input k, inout q); \
    reg a, v; begin async_rs(p, r, s, a, v); if (a) q = v; \
      else if (rise) begin sync_s(p, s, a, v); \
        if (a) q = v; \
        else if (!known(j) || !known(k)) q = 1'bx; \
        else if (j && k) q = ~q; else if (j) q = 1'b1; else if (k) q = 1'b0; \
      end end \
  endtask \
  task treg(input [2:0] p, input r, input s, input rise, input t, inout q); \
    reg a, v; begin async_rs(p, r, s, a, v); if (a) q = v; \
      else if (rise) begin sync_s(p, s, a, v); \
        if (a) q = v; else if (!known(t)) q = 1'bx; else if (t) q = ~q; end end \
  endtask

// ------------------------------------------------------------ input buffers
module INP(input pin, output o);
  `CELL_TASKS
  assign o = lv(pin);
endmodule

module LINP(input pin, input le, output reg o);
  `CELL_TASKS
  initial o = 1'bx;
  always @(pin or le) dlat(3'b0, 1'b0, 1'b0, le, pin, o);
endmodule

module RINP(input pin, input clk, input r, input s, output reg o);
  `CELL_TASKS
  reg pc; initial begin o = 1'bx; pc = 1'bx; end
  always @(pin or clk or r or s) begin dreg(3'b0, r, s, rising(clk, pc), pin, o); pc = clk; end
endmodule

// ---------------------------------------------------------- control buffers
module CLKB(input i, output o); `CELL_TASKS assign o = lv(i); endmodule
module LINB(input i, output o); `CELL_TASKS assign o = lv(i); endmodule
module OENB(input i, output o); `CELL_TASKS assign o = lv(i); endmodule

// -------------------------------------------------- combinational macrocells
module CONF(input [2:0] p, input d, input oe, output q);
  `CELL_TASKS
  assign q = oeo(oe, pl(p, d));
endmodule

module COCF(input [2:0] p, input d, input oe, output q, output qf);
  `CELL_TASKS
  assign q = oeo(oe, pl(p, d));
  assign qf = pl(p, d);
endmodule

module COIF(input [2:0] p, input d, input oe, output qint, output qf);
  `CELL_TASKS
  assign qint = oeo(oe, pl(p, d));
endmodule

module COLF(input [2:0] p, input d, input oe, input le, output q, output reg qf);
  `CELL_TASKS
  initial qf = 1'bx;
  assign q = oeo(oe, pl(p, d));
  always @(d or oe or le) dlat(3'b0, 1'b0, 1'b0, le, pl(p, d), qf);
endmodule

module CORF(input [2:0] p, input d, input clk, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, pl(p, d));
  always @(d or clk or r or s or oe) begin dreg(p, r, s, rising(clk, pc), pl(p, d), qf); pc = clk; end
endmodule

// ------------------------------------------------------ registered macrocells
// A cell whose only output is its pin keeps its state there: an unknown
// output enable leaves that state unknown.
module RONF(input [2:0] p, input d, input clk, input r, input s, input oe, output q);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(d or clk or r or s or oe) begin
    dreg(p, r, s, rising(clk, pc), pl(p, d), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module RORF(input [2:0] p, input d, input clk, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, qf);
  always @(d or clk or r or s or oe) begin dreg(p, r, s, rising(clk, pc), pl(p, d), qf); pc = clk; end
endmodule

module ROCF(input [2:0] p, input d, input clk, input r, input s, input oe, output q, output qf);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  assign qf = pl(p, d);
  always @(d or clk or r or s or oe) begin
    dreg(p, r, s, rising(clk, pc), pl(p, d), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module ROIF(input [2:0] p, input d, input clk, input r, input s, input oe, output qint, output qf);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign qint = oeo(oe, st);
  always @(d or clk or r or s or oe) begin
    dreg(p, r, s, rising(clk, pc), pl(p, d), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module ROLF(input [2:0] p, input d, input clk, input r, input s, input oe, input le, output q, output reg qf);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(d or clk or r or s or oe or le) begin
    dreg(p, r, s, rising(clk, pc), pl(p, d), st); pc = clk;
    if (!known(oe)) st = 1'bx;
    dlat(3'b0, 1'b0, 1'b0, le, pl(p, d), qf);
  end
endmodule

// --------------------------------------------------------- latched macrocells
module LONF(input [2:0] p, input d, input le, input r, input s, input oe, output q);
  `CELL_TASKS
  reg st; initial st = 1'bx;
  assign q = oeo(oe, st);
  always @(d or le or r or s or oe) begin
    dlat(p, r, s, le, pl(p, d), st);
    if (!known(oe)) st = 1'bx;
  end
endmodule

module LOLF(input [2:0] p, input d, input le, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  initial qf = 1'bx;
  assign q = oeo(oe, qf);
  always @(d or le or r or s or oe) dlat(p, r, s, le, pl(p, d), qf);
endmodule

// -------------------------------------------------------------- J-K and S-R
module JONF(input [2:0] p, input j, input clk, input k, input r, input s, input oe, output q);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(j or clk or k or r or s or oe) begin
    jkreg(p, r, s, rising(clk, pc), pl(p, j), k, st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module JOJF(input [2:0] p, input j, input clk, input k, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, qf);
  always @(j or clk or k or r or s or oe) begin jkreg(p, r, s, rising(clk, pc), pl(p, j), k, qf); pc = clk; end
endmodule

module SONF(input [2:0] p, input si, input clk, input ri, input ar, input as, input oe, output q);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(si or clk or ri or ar or as or oe) begin
    jkreg(p, ar, as, rising(clk, pc), pl(p, si), ri, st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module SOSF(input [2:0] p, input si, input clk, input ri, input ar, input as, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, qf);
  always @(si or clk or ri or ar or as or oe) begin jkreg(p, ar, as, rising(clk, pc), pl(p, si), ri, qf); pc = clk; end
endmodule

// ------------------------------------------------------------------ toggle
module TONF(input [2:0] p, input t, input clk, input r, input s, input oe, output q);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, st);
  always @(t or clk or r or s or oe) begin
    treg(p, r, s, rising(clk, pc), pl(p, t), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

module TOTF(input [2:0] p, input t, input clk, input r, input s, input oe, output q, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  assign q = oeo(oe, qf);
  always @(t or clk or r or s or oe) begin treg(p, r, s, rising(clk, pc), pl(p, t), qf); pc = clk; end
endmodule

module TOIF(input [2:0] p, input t, input clk, input r, input s, input oe, output qint, output qf);
  `CELL_TASKS
  reg st, pc; initial begin st = 1'bx; pc = 1'bx; end
  assign qint = oeo(oe, st);
  always @(t or clk or r or s or oe) begin
    treg(p, r, s, rising(clk, pc), pl(p, t), st); pc = clk;
    if (!known(oe)) st = 1'bx;
  end
endmodule

// -------------------------------------------------------- buried macrocells
module NOCF(input [2:0] p, input d, output qf);
  `CELL_TASKS
  assign qf = pl(p, d);
endmodule

module NORF(input [2:0] p, input d, input clk, input r, input s, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  always @(d or clk or r or s) begin dreg(p, r, s, rising(clk, pc), pl(p, d), qf); pc = clk; end
endmodule

module NOLF(input [2:0] p, input d, input le, input r, input s, output reg qf);
  `CELL_TASKS
  initial qf = 1'bx;
  always @(d or le or r or s) dlat(p, r, s, le, pl(p, d), qf);
endmodule

module NOJF(input [2:0] p, input j, input clk, input k, input r, input s, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  always @(j or clk or k or r or s) begin jkreg(p, r, s, rising(clk, pc), pl(p, j), k, qf); pc = clk; end
endmodule

module NOSF(input [2:0] p, input si, input clk, input ri, input ar, input as, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  always @(si or clk or ri or ar or as) begin jkreg(p, ar, as, rising(clk, pc), pl(p, si), ri, qf); pc = clk; end
endmodule

module NOTF(input [2:0] p, input t, input clk, input r, input s, output reg qf);
  `CELL_TASKS
  reg pc; initial begin qf = 1'bx; pc = 1'bx; end
  always @(t or clk or r or s) begin treg(p, r, s, rising(clk, pc), pl(p, t), qf); pc = clk; end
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
