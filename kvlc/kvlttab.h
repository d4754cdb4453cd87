// kvlttab.h: the reader of KVL truth tables (T_TAB sections).
//
// A truth table becomes ordinary equations: each output gets the OR of one
// product of input literals per row that sets it to 1, or GND when no row
// does.
#pragma once
#include "support/msgdef.h"

// Reads one T_TAB section (the current token is T_TAB). True when all of it
// was correct.
struct KvlParser;
bool kvl_read_truth_table(KvlParser &p);

inline constexpr MsgDef MSG_KVL_ROW_COLON{-4317, "s"};
inline constexpr MsgDef MSG_KVL_ROW_VALUE{-4321, "s"};
inline constexpr MsgDef MSG_KVL_ROW_COUNT{-4320, "s"};
