// fitrpt.h: the fit report.
//
// After the fit ferrod writes a plain-text report, <design>.rpt, through
// the report vector. The driver writes the title, the tag line and the
// design (as KVL text, or the short design section); this module writes
// everything after it: the verdict, the pins that moved or are shared,
// signals on several pins, the control notes, the pin-out drawing or the
// failure reasons, the tables of the output, buried and input cells with
// the control columns the device selects, the free resources, the
// utilisation figures, the legend of the cell kinds and the interconnect
// map. The report reads the fitter's state and never changes it.
#pragma once
#include <string>

#include "support/msgdef.h"

struct FitterState;

inline constexpr MsgDef MSG_RPT_OPTIONS{386, ""};
inline constexpr MsgDef MSG_RPT_OUTPUTS{311, ""};
inline constexpr MsgDef MSG_RPT_BURIED{312, ""};
inline constexpr MsgDef MSG_RPT_INPUTS{385, ""};
inline constexpr MsgDef MSG_RPT_VERBOSE{313, "dsd"}; // ok, design, allocation reason
inline constexpr MsgDef MSG_RPT_MOVED{358, ""};
inline constexpr MsgDef MSG_RPT_MOVED_TO{359, "ss"}; // cell, pin
inline constexpr MsgDef MSG_RPT_MOVED_FROM{360, "s"};
inline constexpr MsgDef MSG_RPT_NOT_PLACED{344, "ss"}; // cell, its assigned pin
inline constexpr MsgDef MSG_RPT_SHARED{361, ""};
inline constexpr MsgDef MSG_RPT_PINS_MOVED{-346, ""};
inline constexpr MsgDef MSG_RPT_PINS_SHARED{-347, "sss"}; // cell, pin, the pin's cell
inline constexpr MsgDef MSG_RPT_MULTI_PIN{395, "s"};
inline constexpr MsgDef MSG_RPT_AND{396, ""};
inline constexpr MsgDef MSG_RPT_INVERTED{-321, "s"}; // net
inline constexpr MsgDef MSG_RPT_INVERTED_PIN{-322, "s"};
inline constexpr MsgDef MSG_RPT_INVERTED_MC{-323, "d"};
inline constexpr MsgDef MSG_RPT_BORROWED{387, "sdsd"}; // " ", terms, "prev"/"next", macrocell
inline constexpr MsgDef MSG_RPT_FREE{388, ""};
inline constexpr MsgDef MSG_RPT_UTILISATION{389, ""};
inline constexpr MsgDef MSG_RPT_MACROCELLS{390, "ddd"}; // used, all, percent
inline constexpr MsgDef MSG_RPT_USED_TERMS{391, "d"};
inline constexpr MsgDef MSG_RPT_BURIED_COUNT{392, "d"};
inline constexpr MsgDef MSG_RPT_INPUT_COUNT{393, "ddd"}; // used, all, percent
inline constexpr MsgDef MSG_RPT_DEVICE_TERMS{394, "d"};
inline constexpr MsgDef MSG_RPT_KINDS{4040, ""};

void set_report_vector(FitterState &fs, int vector);
// Writes the design's header text and options.
void write_design_section(FitterState &fs);
// Writes the report body after the design (ok: the fit succeeded; reason:
// the allocator's failure reason, 0 none).
void write_report(FitterState &fs, int vector, int ok, const std::string &design, int reason,
                  const std::string &path);
// Writes `text`, blanks and `right` so that `right` ends in column 79.
void write_header_line(int vector, const std::string &text, const std::string &right);
// Sections of the body, also written on their own.
void write_cell_table(const FitterState &fs, int vector, MsgChecked<> title, int input, int buried);
void write_multi_pin_signals(const FitterState &fs, int vector);
// The name of a cell kind as the report shows it.
const char *report_kind_name(int kind);
// 100 * part / whole in 32 bits, truncated; 0 when either is 0.
int report_percent(long part, long whole);
