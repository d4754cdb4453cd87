// rescheck.h: the resource checker.
//
// Compares what the design asks of the device with what the device block
// offers: the distinct signals driving each control kind, the product terms
// of every cell and control equation, the macrocells, the output pins and
// the clock pins. While counting it gives every distinct control signal a
// line and marks the lines each quadrant uses. resource_check_fitted adds
// the checks that need placed cells and fixes a control equation's polarity
// against the device's control line by inverting it (invert_control).
#pragma once
#include <cstdint>
#include <vector>

#include "support/msgdef.h"

struct FitterState;

// Check, report and plain messages of the resource checker.
inline constexpr MsgDef MSG_RC_LINE{305, "s"};
inline constexpr MsgDef MSG_RC_NO_PIN{315, "s"};
inline constexpr MsgDef MSG_RC_JK_TERMS{316, "s"};
inline constexpr MsgDef MSG_RC_TERMS{317, "dds"};
inline constexpr MsgDef MSG_RC_CTL_TERMS{318, "ddss"};
inline constexpr MsgDef MSG_RC_NO_CONTROL{319, "sss"};
inline constexpr MsgDef MSG_RC_OUT_OF_LINES{320, "ss"};
inline constexpr MsgDef MSG_RC_LINES{323, "d"};
inline constexpr MsgDef MSG_RC_LINES_END{324, ""};
inline constexpr MsgDef MSG_RC_CLOCK_LINES{325, ""};
inline constexpr MsgDef MSG_RC_MACROCELLS{326, ""};
inline constexpr MsgDef MSG_RC_OUTPUTS{327, "dd"};
inline constexpr MsgDef MSG_RC_OUTPUTS_END{328, ""};
inline constexpr MsgDef MSG_RC_BURIED{329, ""};
inline constexpr MsgDef MSG_RC_BURIED_COUNT{330, "ddd"};
inline constexpr MsgDef MSG_RC_BURIED_REPORT{331, "dddddd"};
inline constexpr MsgDef MSG_RC_RESULT{332, "d"};
inline constexpr MsgDef MSG_RC_INV_NO_PIN{333, "ss"};
inline constexpr MsgDef MSG_RC_PIN_SUM{334, "s"};
inline constexpr MsgDef MSG_RC_SHARED_INV{335, "ss"};
inline constexpr MsgDef MSG_RC_INV_FAILED{336, "ss"};
// control, its equation, the pin's control terms, pin name, part, control
inline constexpr MsgDef MSG_RC_CTL_INV_TERMS{414, "ssdsss"};
inline constexpr MsgDef MSG_RC_LINE_CLASH{337, "ss"};
inline constexpr MsgDef MSG_RC_LINE_SIGNAL{338, "ss"};
inline constexpr MsgDef MSG_RC_LINE_FIRST{339, "s"};
inline constexpr MsgDef MSG_RC_CLOCK_PIN{340, ""};
inline constexpr MsgDef MSG_RC_CLOCK_PIN_CELLS{341, "sss"};
inline constexpr MsgDef MSG_RC_SHARED_PIN{342, ""};
inline constexpr MsgDef MSG_RC_SHARED_PIN_CELLS{343, "sss"};
inline constexpr MsgDef MSG_RC_PIN_TAKEN{344, "ss"};
inline constexpr MsgDef MSG_RC_PIN_TAKEN_BY{345, "s"};
inline constexpr MsgDef MSG_RC_NO_QUAD{347, "s"};
inline constexpr MsgDef MSG_RC_LABEL_PIN{348, "ss"};
inline constexpr MsgDef MSG_RC_LABEL_NODE{349, "sd"};
inline constexpr MsgDef MSG_RC_LABEL_CELL{350, "s"};
inline constexpr MsgDef MSG_RC_PIN_TERMS{351, "sdd"};
inline constexpr MsgDef MSG_RC_GROUP{352, "ss"};
inline constexpr MsgDef MSG_RC_NO_DDB_INV{354, "ssss"};
inline constexpr MsgDef MSG_RC_FITTED_RESULT{378, "dd"};

int resource_check(FitterState &fs, int vector);
int resource_check_fitted(FitterState &fs, int vector, int apply);
// Sums over line slots 1..pins the clock (or OE, ILE) pins that `uses`
// cells per slot need at `divisor` cells a pin; 0 when that is above pins.
int pin_uses_sum(FitterState &fs, int vector, int &sum, int divisor, int pins, int kind,
                 const std::vector<int> &uses);
int invert_control(FitterState &fs, int vector, int apply, int net, int kind);
