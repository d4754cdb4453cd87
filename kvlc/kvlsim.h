// kvlsim.h: the reader of the KVL SIMULATION section.
//
// Stimulus statements become sim statement objects under "@NSIM" with their
// operands as children: signals, variables, numbers, variable assignments
// and relational expressions; FOR, WHILE, IF and ELSE hold their nested
// statements as children after their operands (a FOR's variable and start
// as ddb/simfor.h says).
#pragma once
#include <string>

#include "ddb/ddb.h"
#include "support/msgdef.h"

// Reads the SIMULATION section (the current token is SIMULATION) up to the
// end of the file. True when every statement was correct.
struct KvlParser;
bool kvl_read_simulation(KvlParser &p);

// Parses a relational expression under `parent`; `top` (may be null)
// receives its outermost operator.
bool kvl_parse_relation(KvlParser &p, DdbObject *parent, DdbObject **top);

// True when a number starts at the current token: "#" or a name token that
// begins with a digit.
bool kvl_sim_number_at(KvlParser &p);

// Reads a number: "#" with a base letter B, D, H or O and digits, "0X" and
// hexadecimal digits, or decimal digits. `text` receives its text.
bool kvl_read_number(KvlParser &p, std::string &text);

// True when the value of a number text read by `kvl_read_number` fits the
// simulator's 32-bit words; a longer one would be cut silently.
bool kvl_number_fits(const std::string &text);

// True when `name` may be used as a variable: not VCC or GND, and no object
// of its base name exists other than a variable.
bool kvl_is_variable_name(const std::string &name);

inline constexpr MsgDef MSG_KVL_ASSIGN_COMPLEMENT{-4307, "s"};
inline constexpr MsgDef MSG_KVL_VECTOR_NAME_USED{-4339, "s"};
inline constexpr MsgDef MSG_KVL_STATEMENT{-4480, "s"};
inline constexpr MsgDef MSG_KVL_END_MISSING{-4481, "s"};
inline constexpr MsgDef MSG_KVL_BEGIN_MISSING{-4482, "s"};
inline constexpr MsgDef MSG_KVL_DO_MISSING{-4483, "s"};
inline constexpr MsgDef MSG_KVL_BAD_NUMBER{-4484, "s"};
inline constexpr MsgDef MSG_KVL_TO_MISSING{-4485, "s"};
inline constexpr MsgDef MSG_KVL_LOOP_NAME{-4486, "s"};
inline constexpr MsgDef MSG_KVL_THEN_MISSING{-4487, "s"};
inline constexpr MsgDef MSG_KVL_BRACKET{-4488, "s"};
inline constexpr MsgDef MSG_KVL_VECTOR_REPEATED{-4476, "s"};
