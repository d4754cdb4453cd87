// parsetree.h: the parse-tree listing of a design database.
//
// One line per object, indented four blanks per level, with the object's
// type name and a short text made from its spec and some attributes. The
// KVL compiler lists a design with -z504; the NRM parser and the design
// database viewer use the same listing.
#pragma once
#include <string>

#include "ddb/ddb.h"
#include "support/msgchan.h"

// Lists the subtree of `start` on the channels of `vector`.
void print_parse_tree(DdbObject *start, SteeringVector vector);

// The type name a listing prints for an object kind.
const char *parse_tree_type_name(int kind);

// The text a listing prints after the type name of `obj`.
std::string parse_tree_node_text(DdbObject *obj);
