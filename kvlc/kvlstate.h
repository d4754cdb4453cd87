// kvlstate.h: the reader of KVL state machines (STATE sections).
//
// A STATE section becomes a machine-type object under "@NFSM" with its
// defaults, its state assignments, and its transitions and outputs as action
// objects whose conditions are "DEFCND_" placeholder signals, resolved by the
// CONDITIONS section that may follow.
#pragma once
#include "support/msgdef.h"

// Reads one STATE section (the current token is STATE). True when all of it
// was correct.
struct KvlParser;
bool kvl_read_state_machine(KvlParser &p);

inline constexpr MsgDef MSG_KVL_STATE_NOT_REGISTERED{4304, "s"};
inline constexpr MsgDef MSG_KVL_DEFAULT_BRANCH{-4460, "s"};
inline constexpr MsgDef MSG_KVL_BAD_ITEM{-4461, "s"};
inline constexpr MsgDef MSG_KVL_DEFAULT_MISSING{-4462, "s"};
inline constexpr MsgDef MSG_KVL_NEXT_STATE{-4463, "s"};
inline constexpr MsgDef MSG_KVL_BAD_OUTPUT{-4464, "s"};
inline constexpr MsgDef MSG_KVL_STATE_EQUALS{-4474, "s"};
