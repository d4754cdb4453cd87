// icmap.h: the interconnect map of the fit report.
//
// The last section of the report is a matrix that shows, for every
// feedback and every input of the fitted design, which macrocells it
// feeds and whether the device can route it there: columns are the
// macrocells' feedback signals, rows first the feedbacks, then the
// inputs. A "*" is a connection the design needs and the device can make,
// a "?" one it needs between input groups the device cannot join, "." and
// "x" the free places of the two kinds.
#pragma once
#include <string>

#include "support/msgdef.h"

struct FitterState;

inline constexpr MsgDef MSG_MAP_TITLE{382, ""};
inline constexpr MsgDef MSG_MAP_END{383, ""};
inline constexpr MsgDef MSG_MAP_LEGEND{384, ""};

// Writes the map on the report vector, with `path` in its page headers.
void wrtrdfmap(const FitterState &fs, const std::string &path);
