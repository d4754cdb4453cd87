// objquery.cpp: small queries over design-database objects.
#include "ddb/objquery.h"

#include "ddb/nrmexp.h"
#include "ddb/primtab.h"

std::vector<DdbObject *> obj_children_of_kind(DdbObject *obj, int kind)
{
    std::vector<DdbObject *> out;
    if (obj)
        for (DdbObject *c : obj->children)
            if (c->kind == kind)
                out.push_back(c);
    return out;
}

DdbObject *obj_first_child(DdbObject *obj, int kind)
{
    if (!obj)
        return nullptr;
    for (DdbObject *c : obj->children)
        if (c->kind == kind)
            return c;
    return nullptr;
}

DdbObject *obj_newest_child(DdbObject *obj)
{
    return obj && !obj->children.empty() ? obj->children.back() : nullptr;
}

const PrimitiveDef *obj_netlist_primitive(DdbObject *netlist)
{
    return netlist ? find_primitive(nrmexp_primitive_name(netlist)) : nullptr;
}

DdbObject *obj_first_parent(DdbObject *obj, int kind)
{
    if (!obj)
        return nullptr;
    // When the kind has a bit and the object's parentKinds mask lacks it, the scan is skipped and
    // null returned; a kind whose bit is zero always falls through to the full scan of parents.
    uint64_t bit = ddbKindBit(kind);
    if (bit && !(obj->parentKinds & bit))
        return nullptr;
    for (DdbObject *p : obj->parents)
        if (p->kind == kind)
            return p;
    return nullptr;
}

bool obj_has_parent(DdbObject *obj, int kind)
{
    return obj_first_parent(obj, kind) != nullptr;
}

void expr_leaves(DdbObject *e, std::vector<DdbObject *> &out)
{
    // Unlike the other queries, `e` must not be null: it is dereferenced here. A signal is its own
    // only leaf, so its children are not looked at.
    if (e->kind == DDB_NODE) {
        out.push_back(e);
        return;
    }
    // Children that are neither operators nor signals are skipped; descending depth-first in child
    // order keeps the leaves oldest first.
    for (DdbObject *c : e->children)
        if (c->kind == DDB_OPERATOR || c->kind == DDB_NODE)
            expr_leaves(c, out);
}
