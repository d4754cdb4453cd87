// simfor.cpp: the FOR statement of a simulation section.
#include "ddb/simfor.h"

#include <vector>

#include "ddb/objquery.h"
#include "ddb/parslib.h"

namespace {

bool is_statement(DdbObject *obj, int kind)
{
    const DdbStatementSpec *s = obj->kind == DDB_SIM_STATEMENT ? ddbSpec<DdbStatementSpec>(obj) : nullptr;
    return s && s->kind == kind;
}

// The FOR statements under `parent` that hold `var` itself (the earlier
// layout), in the order written, appended to `out`.
void loops_on(DdbObject *parent, DdbObject *var, std::vector<DdbObject *> &out)
{
    for (DdbObject *c : parent->children) {
        if (c->kind != DDB_SIM_STATEMENT)
            continue;
        if (is_statement(c, SIM_FOR) && obj_first_child(c, DDB_VARIABLE) == var)
            out.push_back(c);
        loops_on(c, var, out);
    }
}

// The start of `stmt` in the earlier layout, where `var` holds the start
// numbers of its loops. When each loop added a number of its own, or all
// share one, the loop's place among them gives its start; otherwise (a
// start written again after another) which loop wrote which is not kept,
// and the first number stands, as that build read it.
DdbObject *earlier_start(DdbObject *stmt, DdbObject *var)
{
    std::vector<DdbObject *> starts = obj_children_of_kind(var, DDB_NUMBER);
    if (starts.size() < 2)
        return starts.empty() ? nullptr : starts.front();
    std::vector<DdbObject *> loops;
    if (DdbObject *sim = ddbGetObj("@NSIM"))
        loops_on(sim, var, loops);
    if (loops.size() == starts.size())
        for (size_t k = 0; k < loops.size(); ++k)
            if (loops[k] == stmt)
                return starts[k];
    return starts.front();
}

} // namespace

DdbObject *sim_new_for_start(DdbObject *stmt, const std::string &name)
{
    DdbObject *start = pl_new_node(stmt, pl_unique_name(), DDB_VAR_ASSIGNMENT);
    pl_new_variable(start, name, 0);
    return start;
}

SimForLoop sim_for_loop(DdbObject *stmt)
{
    SimForLoop loop;
    if (!stmt)
        return loop;
    loop.to = obj_first_child(stmt, DDB_NUMBER);
    if (DdbObject *start = obj_first_child(stmt, DDB_VAR_ASSIGNMENT)) {
        loop.variable = obj_first_child(start, DDB_VARIABLE);
        loop.from = obj_first_child(start, DDB_NUMBER);
    } else if ((loop.variable = obj_first_child(stmt, DDB_VARIABLE))) {
        loop.from = earlier_start(stmt, loop.variable);
    }
    return loop;
}
