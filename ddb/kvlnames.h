// kvlnames.h: KVL naming shared by the KVL compiler and the KVL text writer:
// legal KVL identifiers for design-database names, the reserved words, the
// STRING definitions with their recursion check, and small queries on
// signals, pin declarations and netlists.
#pragma once
#include <string>

#include "ddb/ddb.h"
#include "ddb/parslib.h"

// A legal KVL identifier for the name; the same name always gives the same
// identifier and two names never share one (until kvl_reset_names).
std::string kvl_legal_name(const std::string &name);
const char *kvl_keyword(int index); // 0..50, else null
bool kvl_is_keyword(const std::string &text, int &index);

// STRING definitions.
void kvl_string_add(const std::string &name);
void kvl_string_set_text(const std::string &text);      // of the last added
const char *kvl_string_lookup(const std::string &name); // null when none or no text
std::string kvl_next_identifier(const char *&cursor);   // "" when used up
bool kvl_string_check_recursion(const std::string &name, int depth);
bool kvl_string_check_all();

// Names and pin declarations.
std::string kvl_base_name(const std::string &name);
std::string kvl_name_extension(const std::string &name);
DdbObject *kvl_find_suffixed(const std::string &name, const std::string &suffix, std::string &composed);
int kvl_is_active_high(const std::string &signal);
std::string kvl_get_pin_attr(const std::string &signal, const std::string &attr);
void kvl_set_pin_attr(const std::string &signal, const std::string &attr, const std::string &value);

// Design queries and rewrites.
void kvl_collect_signals(DdbObject *parent, DdbObject *expr);
DdbObject *kvl_find_netlist(DdbObject *network, const std::string &signal, int side);
bool kvl_is_used(const std::string &signal);
void kvl_remove_default_conditions(DdbObject *obj);
void kvl_expression_text(GrowString &gs, DdbObject *expr);

// Forgets the issued names and the STRING definitions; for a new design.
void kvl_reset_names();
