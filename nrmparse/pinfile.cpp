// pinfile.cpp: the pin-assignment file and the design statistics.
#include "nrmparse/pinfile.h"

#include <limits>
#include <string>

#include "ddb/kvlnames.h"
#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "support/args.h"

namespace {

// Writes one "name, pin, word;" line for each DDB_IONAME child of the list named `list_name`,
// taking the name from the io name's newest child; a child with no spec, an empty pin or no such
// child writes nothing, and an unknown list writes nothing at all.
void write_list(const char *list_name, const char *word, SteeringVector channel, bool kvl_names)
{
    DdbObject *list = ddbGetObj(list_name);
    if (!list)
        return;
    for (DdbObject *io : obj_children_of_kind(list, DDB_IONAME)) {
        auto *spec = ddbSpec<DdbIonameSpec>(io);
        DdbObject *signal = obj_newest_child(io);
        if (!spec || spec->pin.empty() || !signal)
            continue;
        std::string name = kvl_names ? kvl_legal_name(signal->name) : signal->name;
        fmsg(channel, "%s, %s, %s;\n", name, spec->pin, word);
    }
}

// Matched without regard to case, so "vcc" and "Gnd" count too; power nodes are never merged with
// a twin.
bool is_power(const std::string &name)
{
    return cmp_nocase(name.c_str(), "VCC") == 0 || cmp_nocase(name.c_str(), "GND") == 0;
}

// The plain twin of a complement twin, when it exists.
bool twin_exists(const std::string &name)
{
    return ddbGetObj(pl_toggle_marker(name)) != nullptr;
}

// Running figures of one block of the statistics.
struct RelativeStats {
    int which = DDB_PARENTS;
    // The sum of int32 counts is held in 64 bits so that many objects cannot overflow it.
    int64_t sum = 0;
    int32_t max = 0;
    // Starts at the largest int32 so that the first counted value always replaces it.
    int32_t min = std::numeric_limits<int32_t>::max();
};

int32_t relatives_of(DdbObject *obj, int which)
{
    // Any value of `which` but DDB_PARENTS gives the child count.
    return which == DDB_PARENTS ? obj->parentCount : obj->childCount;
}

// Counts one object; a signal together with its complement twin, the twin
// itself not again.
void relative_count(DdbObject *obj, RelativeStats &st)
{
    // For a plain signal "A" with 2 parents whose complement twin has 3, the value is 5, and the
    // twin itself returns early below, adding nothing to sum, max or min.
    int32_t value = relatives_of(obj, st.which);
    if (obj->kind == DDB_NODE && !is_power(obj->name)) {
        if (ddbIsComplementName(obj->name) && twin_exists(obj->name))
            return;
        if (!ddbIsComplementName(obj->name))
            if (DdbObject *twin = ddbGetObj(pl_toggle_marker(obj->name)))
                value += relatives_of(twin, st.which);
    }
    st.sum += value;
    if (value > st.max)
        st.max = value;
    if (value < st.min)
        st.min = value;
}

RelativeStats gather(int kind, int which)
{
    RelativeStats st;
    st.which = which;
    ddbForEachObj([&](DdbObjectId, DdbObject *obj) {
        if (obj->kind == kind)
            relative_count(obj, st);
        return 0;
    });
    return st;
}

void print_block(SteeringVector channel, const char *heading, int kind)
{
    // Uses the same twin rule as relative_count, so the averages divide merged counts by merged
    // objects; with no objects nothing is printed, which also avoids dividing by zero.
    int32_t n = count_nodes(kind);
    if (n <= 0)
        return;
    RelativeStats parents = gather(kind, DDB_PARENTS);
    fmsg(channel, heading, n);
    fmsg(channel, "    max parents = %ld\n", static_cast<long>(parents.max));
    fmsg(channel, "    min parents = %ld\n", static_cast<long>(parents.min));
    // The average is sum over n, e.g. a sum of 7 over 2 objects prints 3.5.
    fmsg(channel, "    average number of parents = %.1f\n", static_cast<double>(parents.sum) / n);
    fmsg(channel, "%s", "\n");
    RelativeStats children = gather(kind, DDB_CHILDREN);
    fmsg(channel, "    max children = %ld\n", static_cast<long>(children.max));
    fmsg(channel, "    min children = %ld\n", static_cast<long>(children.min));
    fmsg(channel, "    average number of children = %.1f\n", static_cast<double>(children.sum) / n);
    fmsg(channel, "%s", "\n");
}

std::string count_text(int kind)
{
    return std::to_string(static_cast<long>(count_nodes(kind)));
}

} // namespace

void write_pin_assignments(DdbObject *root, SteeringVector channel, bool kvl_names)
{
    // With no root nothing is written; otherwise the inputs come before the outputs.
    if (!root)
        return;
    write_list("@NINPUT", "INPUTS", channel, kvl_names);
    write_list("@NOUTPUT", "OUTPUTS", channel, kvl_names);
}

int32_t count_nodes(int kind)
{
    int32_t n = 0;
    ddbForEachObj([&](DdbObjectId, DdbObject *obj) {
        // Kind -2 counts every object in the store, whatever its kind.
        if (kind == -2)
            ++n;
        else if (obj->kind == kind &&
                 !(kind == DDB_NODE && ddbIsComplementName(obj->name) && twin_exists(obj->name)))
            ++n;
        return 0;
    });
    return n;
}

void print_node_counts(SteeringVector channel)
{
    // The total of every object, counted with kind -2.
    fmsg(channel, "total nodes = %s\n", count_text(-2));
    fmsg(channel, "primary/signal name nodes = %s\n", count_text(DDB_NODE));
    fmsg(channel, "primitive name nodes = %s\n", count_text(DDB_NETLIST));
    fmsg(channel, "operator nodes = %s\n", count_text(DDB_OPERATOR));
    fmsg(channel, "arugment nodes = %s\n", count_text(DDB_ARGUMENT));
}

void equation_statistics(SteeringVector channel)
{
    fmsg(channel, "%s", "\n\nEquation node statistics:\n");
    print_block(channel, "Operators (%d)\n", DDB_OPERATOR);
    print_block(channel, "Signal names (%d)\n", DDB_NODE);
}
