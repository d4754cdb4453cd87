// objquery.h: small queries over design-database objects that the
// compilers' phases, the writers and the fitter share: children and parents
// of one kind in insertion order, and the signal leaves of an expression.
#pragma once
#include <vector>
#include "ddb/ddb.h"

// The children of `obj` of kind `kind`, oldest first; none when `obj` is
// null.
std::vector<DdbObject *> obj_children_of_kind(DdbObject *obj, int kind);

// The oldest child (parent) of that kind, or null; `obj` may be null.
DdbObject *obj_first_child(DdbObject *obj, int kind);
DdbObject *obj_first_parent(DdbObject *obj, int kind);

// The newest child of `obj` (the signal an argument holds, the expression
// of an equation's node), or null; `obj` may be null.
DdbObject *obj_newest_child(DdbObject *obj);

// The primitive-table row a netlist names, or null; `netlist` may be null.
struct PrimitiveDef;
const PrimitiveDef *obj_netlist_primitive(DdbObject *netlist);

// True when `obj` (which may be null) has a parent of that kind.
bool obj_has_parent(DdbObject *obj, int kind);

// The signal leaves of expression `e` (or `e` itself when it is a signal),
// operators descended, oldest first; appended to `out`.
void expr_leaves(DdbObject *e, std::vector<DdbObject *> &out);
