// fitrpt.h: the fit report.
//
// After the fit ferrod writes a plain-text report, <design>.rpt, through the
// report vector: the design's header and options, the fit verdict and the
// cells with their pins and macrocells.
#pragma once
#include <string>

#include "support/msgdef.h"

struct FitterState;

inline constexpr MsgDef MSG_RPT_OPTIONS{386, ""};
inline constexpr MsgDef MSG_RPT_OUTPUTS{311, ""};
inline constexpr MsgDef MSG_RPT_BURIED{312, ""};
inline constexpr MsgDef MSG_RPT_INPUTS{385, ""};

void set_report_vector(FitterState &fs, int vector);
// Writes the design's header text and options.
void write_design_section(FitterState &fs);
// Writes the verdict and the cell tables.
void write_report(FitterState &fs, int vector, int ok, const std::string &design, int reason,
                  const std::string &path);
// Writes `text`, blanks and `right` so that `right` ends in column 79.
void write_header_line(int vector, const std::string &text, const std::string &right);
