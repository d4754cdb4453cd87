// ddb.cpp: the design database object store.
//
// Owns every object of the process's one design, the name table (from name
// to object, counted in memory as 503 hash buckets), the id index (an order-4 B-tree after Wirth, whose
// walk order is the order of objects in a saved file), the link lists with
// their kind rule, the counters for generated names and ids, the memory
// counters and the status word. Object records come from slabs of the
// store's own, many records to one allocation. Deleted objects are detached
// at once but their records are kept until the store is released or a
// program reclaims them between the steps of a phase, so that a phase that
// unlinks while it walks never touches freed memory.
#include "ddb/ddb.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "ddb/probe.h"
#include "support/btree.h"

#if defined(__SANITIZE_ADDRESS__)
#define VARNEX_POISON_RECORDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNEX_POISON_RECORDS 1
#endif
#endif
#ifdef VARNEX_POISON_RECORDS
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr int NAME_BUCKETS = 503;
constexpr size_t CELL_SIZE = 2 * sizeof(void *); // one link cell: object, next
constexpr size_t ATTR_SIZE = 3 * sizeof(void *); // one attribute cell: name, value, next
constexpr size_t NAME_ENTRY_SIZE = 3 * sizeof(void *);

// The index pages are counted with the store's memory.
struct StorePageCount {
    static void made(size_t size);
    static void freed(size_t size);
};

// The name table: open addressing over a power-of-two number of slots, each
// the hash of a name beside the object of that name, at most half of them
// full, so that a lookup stays about one probe of one memory line whatever the
// design's size. It is counted in memory as a table of NAME_BUCKETS buckets,
// made at the first lookup, with one entry per name.
struct NameSlot {
    size_t hash = 0;
    DdbObject *obj = nullptr; // null: the slot is free
    explicit operator bool() const { return obj != nullptr; }
};

struct NameTable {
    std::vector<NameSlot> slots;
    size_t count = 0;     // names in the table
    size_t textBytes = 0; // the counted size of their texts
    bool counted = false; // the buckets are counted in memory
};

// The records of the objects: slabs of RECORDS_PER_SLAB records, taken in
// turn, and the reclaimed records, taken first. Under the address sanitizer
// a reclaimed record is poisoned and never taken again, so that a read
// through a pointer kept past its reclamation is reported.
constexpr size_t RECORDS_PER_SLAB = 256;

struct RecordArena {
    struct alignas(DdbObject) Slot {
        unsigned char bytes[sizeof(DdbObject)];
    };
    std::vector<std::unique_ptr<Slot[]>> slabs;
    size_t used = RECORDS_PER_SLAB; // records taken from the newest slab
    std::vector<void *> spare;      // reclaimed records
};

// A reclamation waits for this many deleted records, and for one for every
// RECLAIM_PENDING_SHARE pointers it has to look at.
constexpr size_t RECLAIM_MIN = 256;
constexpr size_t RECLAIM_PENDING_SHARE = 8;

// All state of the store; one per process.
struct DdbStore {
    BTree<DdbObjectId, DdbObject, StorePageCount> index; // the objects by id
    NameTable names;
    RecordArena records;
    std::vector<DdbObject *> graveyard; // deleted, reclaimed or freed at release
    long liveObjects = 0;
    uint32_t uniq = 0; // the generated-name counter, wide like the ids
    DdbObjectId nextId = 0;
    bool idsWrapped = false; // the id counter went past its largest value
    uint32_t allocated = 0;
    uint32_t released = 0;
    uint32_t peak = 0;
    int deleting = 0;
    int status = 0;
    uint32_t generation = 0;
};

// Never destroyed: a program ends with its design still loaded, and every
// record stays reachable until the process is gone.
DdbStore &store = *new DdbStore();

int fail(int code)
{
    store.status = code;
    return -1;
}

// Memory counting: every record, cell, text, spec, page and table entry of
// the store is counted with its size when made and when released.
void countAlloc(size_t size)
{
    store.allocated += static_cast<uint32_t>(size);
    uint32_t inUse = store.allocated - store.released;
    if (inUse > store.peak)
        store.peak = inUse;
}

void countFree(size_t size)
{
    store.released += static_cast<uint32_t>(size);
}

void StorePageCount::made(size_t size)
{
    countAlloc(size);
}

void StorePageCount::freed(size_t size)
{
    countFree(size);
}

size_t textSize(const std::string &s)
{
    return s.size() + 1;
}

size_t specTextsSize(const DdbSpec &spec)
{
    if (auto h = std::get_if<DdbHeaderSpec>(&spec))
        return textSize(h->text);
    if (auto o = std::get_if<DdbOptionSpec>(&spec))
        return textSize(o->name) + textSize(o->value);
    if (auto i = std::get_if<DdbIonameSpec>(&spec))
        return textSize(i->pin);
    if (auto p = std::get_if<DdbPartSpec>(&spec))
        return textSize(p->device);
    if (auto p = std::get_if<DdbPrimitiveSpec>(&spec))
        return textSize(p->type);
    return 0;
}

// ---- Records ----

DdbObject *newRecord()
{
    RecordArena &a = store.records;
    void *at;
    if (!a.spare.empty()) {
        at = a.spare.back();
        a.spare.pop_back();
    } else {
        if (a.used == RECORDS_PER_SLAB) {
            a.slabs.emplace_back(new RecordArena::Slot[RECORDS_PER_SLAB]);
            a.used = 0;
        }
        at = &a.slabs.back()[a.used++];
    }
    return new (at) DdbObject();
}

// Ends a record; its memory serves a new object.
void dropRecord(DdbObject *obj)
{
    obj->~DdbObject();
#ifdef VARNEX_POISON_RECORDS
    ASAN_POISON_MEMORY_REGION(obj, sizeof(DdbObject));
#else
    store.records.spare.push_back(obj);
#endif
}

// Gives back every slab; the records in them must have ended.
void releaseRecords()
{
    RecordArena &a = store.records;
#ifdef VARNEX_POISON_RECORDS
    for (const std::unique_ptr<RecordArena::Slot[]> &slab : a.slabs)
        ASAN_UNPOISON_MEMORY_REGION(slab.get(), RECORDS_PER_SLAB * sizeof(RecordArena::Slot));
#endif
    a.slabs.clear();
    a.spare.clear();
    a.used = RECORDS_PER_SLAB;
}

// ---- Name table ----

// FNV-1a over the name's bytes: names are short, and a hash computed inline
// costs less than a call per lookup.
size_t nameHash(std::string_view name)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 32));
}

NameTable &nameTable()
{
    if (!store.names.counted) {
        store.names.counted = true;
        countAlloc(NAME_BUCKETS * sizeof(void *));
    }
    return store.names;
}

// The slot of that name, or of the free slot where it would go.
size_t nameSlot(const NameTable &table, std::string_view name, size_t hash)
{
    // The mask reaches every slot only over a power of two of them, and the
    // probe ends only while a slot is free.
    assert(!table.slots.empty() && (table.slots.size() & (table.slots.size() - 1)) == 0);
    assert(table.count < table.slots.size());
    size_t mask = table.slots.size() - 1;
    size_t i = hash & mask;
    for (;;) {
        const NameSlot &slot = table.slots[i];
        if (!slot.obj || (slot.hash == hash && slot.obj->name == name))
            return i;
        i = (i + 1) & mask;
    }
}

// The object of that name under its hash, or null.
DdbObject *nameLookup(std::string_view name, size_t hash)
{
    NameTable &table = nameTable();
    if (table.slots.empty())
        return nullptr;
    return table.slots[nameSlot(table, name, hash)].obj;
}

DdbObject *nameLookup(std::string_view name)
{
    return nameLookup(name, nameHash(name));
}

void nameGrow(NameTable &table)
{
    std::vector<NameSlot> old = std::move(table.slots);
    table.slots.assign(old.empty() ? 1024 : 2 * old.size(), NameSlot{});
    size_t mask = table.slots.size() - 1;
    for (const NameSlot &slot : old) {
        if (!slot.obj)
            continue;
        size_t i = slot.hash & mask;
        while (table.slots[i].obj)
            i = (i + 1) & mask;
        table.slots[i] = slot;
    }
}

// Enters the object under its name, which no object has yet; hash is the
// name's.
void nameEnter(DdbObject *obj, size_t hash)
{
    NameTable &table = nameTable();
    if (2 * (table.count + 1) > table.slots.size())
        nameGrow(table);
    table.slots[nameSlot(table, obj->name, hash)] = NameSlot{hash, obj};
    table.count++;
    table.textBytes += textSize(obj->name);
    countAlloc(NAME_ENTRY_SIZE + textSize(obj->name));
}

// Removes the name and moves back the entries after it that their home slot
// would no longer reach.
void nameRemove(const std::string &name)
{
    NameTable &table = nameTable();
    if (table.slots.empty())
        return;
    size_t hole = nameSlot(table, name, nameHash(name));
    if (!table.slots[hole].obj)
        return;
    table.count--;
    table.textBytes -= textSize(name);
    countFree(NAME_ENTRY_SIZE + textSize(name));
    probeRemove(table.slots, hole, [&table](size_t j) { return table.slots[j].hash; });
}

// Empties the table and gives back its memory.
void nameRelease()
{
    NameTable &table = store.names;
    if (table.counted) {
        countFree(table.count * NAME_ENTRY_SIZE + table.textBytes);
        countFree(NAME_BUCKETS * sizeof(void *));
    }
    table = NameTable();
}

// ---- Id index ----

DdbObject *indexFind(DdbObjectId x)
{
    return store.index.find(x);
}

// 0 when inserted, -3003 when the id was present.
int indexInsert(DdbObjectId x, DdbObject *obj)
{
    return store.index.insert(x, obj) ? 0 : DDB_E_INCONSISTENT;
}

void indexDelete(DdbObjectId x)
{
    store.index.erase(x);
}

// ---- Links ----

DdbLinkList *listOf(DdbObject *obj, int which)
{
    if (which == DDB_CHILDREN)
        return &obj->children;
    if (which == DDB_PARENTS)
        return &obj->parents;
    return nullptr;
}

// True when `child` is linked under `parent`. A child that never had a
// parent of the parent's kind is not linked under it: an input that every
// macro reads is no equation of "@NEQU", which holds every equation, and
// neither list needs a search. Otherwise a link stands in both lists, so
// the shorter one is searched: a signal read by thousands of statements has
// thousands of parents, a statement only a few children. (A list of many
// links finds one through its index; the object's address stands for its id,
// since the objects of a list are live and differ in both.)
bool linked(const DdbObject *child, const DdbObject *parent)
{
    uint64_t bit = ddbKindBit(parent->kind);
    if (bit && !(child->parentKinds & bit))
        return false;
    if (child->parents.size() <= parent->children.size())
        return child->parents.find(parent) != nullptr;
    return parent->children.find(child) != nullptr;
}

// The first fault of the links in one list of the object (children or
// parents), or 0: -3004 when a link lacks its other cell, stands twice in
// the list or holds a deleted object, -3005 when it breaks the kind rule.
int listFault(const DdbObject *obj, int which)
{
    bool down = which == DDB_CHILDREN;
    const DdbLinkList &list = down ? obj->children : obj->parents;
    for (DdbLinkList::const_iterator at = list.begin(); at != list.end(); ++at) {
        const DdbObject *rel = *at;
        const DdbLinkList &back = down ? rel->parents : rel->children;
        if (rel->deleted || list.find(rel) != at.cell() || !back.find(obj))
            return DDB_E_LINKS;
        if (down ? ddbKindRule(rel->kind, obj->kind) : ddbKindRule(obj->kind, rel->kind))
            return DDB_E_BAD_ARG;
    }
    return 0;
}

// The first fault of the object's links, or 0: a fault of either list, or
// -3004 when a count or the child-id sum disagrees with its list.
int linkFault(const DdbObject *obj)
{
    if (obj->parentCount != static_cast<int>(obj->parents.size()) ||
        obj->childCount != static_cast<int>(obj->children.size()))
        return DDB_E_LINKS;
    if (int rc = listFault(obj, DDB_CHILDREN))
        return rc;
    uint32_t sum = 0;
    for (const DdbObject *child : obj->children)
        sum += child->id;
    if (sum != obj->childIdSum)
        return DDB_E_LINKS;
    return listFault(obj, DDB_PARENTS);
}

// ---- The store's rules, asserted where they are stated ----
//
// These run in a build with assertions (the sanitizer build runs them on
// every test) and compile to nothing without (NDEBUG).

// A link stands in both lists or in neither, between live objects, the
// counts of both ends agree with their lists, and the child's parent kinds
// hold the parent's.
[[maybe_unused]] bool linkAgrees(const DdbObject *child, const DdbObject *parent, bool present)
{
    bool up = child->parents.find(parent) != nullptr;
    bool down = parent->children.find(child) != nullptr;
    if (up != present || down != present)
        return false;
    if (child->parentCount != static_cast<int>(child->parents.size()) ||
        parent->childCount != static_cast<int>(parent->children.size()))
        return false;
    uint64_t bit = ddbKindBit(parent->kind);
    return !present || (!child->deleted && !parent->deleted && (child->parentKinds & bit) == bit);
}

// The new child stands just before the existing one, oldest first.
[[maybe_unused]] bool standsBefore(const DdbObject *parent, const DdbObject *newChild,
                                   const DdbObject *existing)
{
    DdbLinkList::Cell at = parent->children.find(newChild);
    return at && at + 1 == parent->children.find(existing);
}

bool usable(const DdbObject *obj)
{
    return obj && !obj->deleted;
}

void addParentCell(DdbObject *child, DdbObject *parent)
{
    child->parents.push_back(parent);
    child->parentKinds |= ddbKindBit(parent->kind);
    child->parentCount++;
    assert(child->parentCount == static_cast<int>(child->parents.size()));
    countAlloc(CELL_SIZE);
}

// The cell of a new child, just before the cell at `at`, or the newest one
// when `at` is null.
void addChildCell(DdbObject *parent, DdbLinkList::Cell at, DdbObject *child)
{
    if (at)
        parent->children.insert(at, child);
    else
        parent->children.push_back(child);
    parent->childCount++;
    assert(parent->childCount == static_cast<int>(parent->children.size()));
    parent->childIdSum += child->id;
    countAlloc(CELL_SIZE);
}

void removeCell(DdbLinkList &list, DdbLinkList::Cell at, int &count)
{
    list.erase(at);
    count--;
    assert(count == static_cast<int>(list.size()));
    countFree(CELL_SIZE);
}

void releaseContents(DdbObject *obj)
{
    countFree(ddbSpecSize(obj->kind) + specTextsSize(obj->spec));
    for (const DdbAttribute &a : obj->attributes)
        countFree(ATTR_SIZE + textSize(a.name) + textSize(a.value));
    countFree(sizeof(DdbObject) + textSize(obj->name));
    obj->attributes.clear();
    obj->spec = std::monostate{};
}

DdbSpec newSpec(int kind)
{
    switch (kind) {
    case DDB_HEADER:
        return DdbHeaderSpec{};
    case DDB_OPTIONS:
        return DdbOptionSpec{};
    case DDB_IONAME:
        return DdbIonameSpec{};
    case DDB_PART:
        return DdbPartSpec{};
    case DDB_PRIMITIVE:
        return DdbPrimitiveSpec{};
    case DDB_OPERATOR:
        return DdbOperatorSpec{};
    case DDB_SM_TYPE:
        return DdbSmTypeSpec{};
    case DDB_SM_GLOBAL:
        return DdbSmGlobalSpec{};
    case DDB_SIM_STATEMENT:
        return DdbStatementSpec{};
    default:
        return std::monostate{};
    }
}

// Replaces a spec text, keeping the memory count exact.
void setText(std::string &field, const std::string &value)
{
    countFree(textSize(field));
    field = value;
    countAlloc(textSize(field));
}

const char *const kindNames[] = {
    "nrm",
    "header",
    "declaration",
    "options",
    "output",
    "input",
    "ioname",
    "node",
    "part",
    "network",
    "netlist",
    "LHS parameters",
    "primitive",
    "equation",
    "operator",
    "RHS parameters",
    "argument",
    "state",
    "sm type",
    "sm global",
    "state assignment",
    "state transition",
    "sm output list",
    "transition action",
    "state condition",
    "next state",
    "state output",
    "simulation",
    "sim statement",
    "variable",
    "number",
    "var assignment",
};

} // namespace

// ---- Objects ----

// Get-or-create: the object of that name whatever its kind, else a new one.
int ddbCreateObj(const std::string &name, int kind, DdbObject *&out)
{
    store.status = 0;
    out = nullptr;
    size_t hash = nameHash(name);
    if (DdbObject *found = nameLookup(name, hash)) {
        out = found;
        return 0;
    }
    DdbObject *obj = newRecord();
    obj->name = name;
    obj->kind = static_cast<int8_t>(kind);
    obj->spec = newSpec(obj->kind);
    obj->id = ddbNextId();
    countAlloc(sizeof(DdbObject) + textSize(name) + ddbSpecSize(obj->kind));
    if (indexInsert(obj->id, obj) != 0) {
        countFree(sizeof(DdbObject) + textSize(name) + ddbSpecSize(obj->kind));
        dropRecord(obj);
        return fail(DDB_E_INCONSISTENT);
    }
    nameEnter(obj, hash);
    store.liveObjects++;
    // One object to a name and to an id.
    assert(nameLookup(name, hash) == obj && indexFind(obj->id) == obj);
    out = obj;
    return 0;
}

// The object of that name; the status stays 0 when there is none.
int ddbGetObj(const std::string &name, DdbObject *&out)
{
    out = ddbGetObj(std::string_view(name));
    return out ? 0 : -1;
}

DdbObject *ddbGetObj(std::string_view name)
{
    store.status = 0;
    return nameLookup(name);
}

// Detaches the object from the index, the name table and every link; its
// children left without a parent are deleted in turn. The record stays
// allocated (marked deleted) until the store is released.
int ddbDeleteObj(DdbObject *obj)
{
    store.status = 0;
    if (!usable(obj))
        return fail(DDB_E_BAD_ARG);
    indexDelete(obj->id);
    nameRemove(obj->name);
    store.liveObjects--;
    obj->deleted = true;

    store.deleting = 1;
    while (!obj->parents.empty()) {
        DdbObject *parent = obj->parents.back();
        DdbLinkList::Cell at = parent->children.find(obj);
        assert(at); // a link stands in both lists
        if (at) {
            removeCell(parent->children, at, parent->childCount);
            parent->childIdSum -= obj->id;
        }
        removeCell(obj->parents, (obj->parents.end() - 1).cell(), obj->parentCount);
    }
    store.deleting = 0;

    while (!obj->children.empty()) {
        DdbObject *child = obj->children.back();
        removeCell(obj->children, (obj->children.end() - 1).cell(), obj->childCount);
        obj->childIdSum -= child->id;
        DdbLinkList::Cell at = child->parents.find(obj);
        assert(at);
        if (at)
            removeCell(child->parents, at, child->parentCount);
        if (child->parentCount == 0 && !store.deleting)
            ddbDeleteObj(child);
    }
    // Gone from the index, the name table and every list.
    assert(obj->childIdSum == 0 && indexFind(obj->id) != obj && nameLookup(obj->name) != obj);
    releaseContents(obj);
    obj->parents.release();
    obj->children.release();
    std::vector<DdbAttribute>().swap(obj->attributes);
    store.graveyard.push_back(obj);
    store.status = 0;
    return 0;
}

void ddbReclaimDeleted(std::span<DdbObject *> pending)
{
    size_t waiting = store.graveyard.size();
    if (waiting < RECLAIM_MIN || waiting < pending.size() / RECLAIM_PENDING_SHARE)
        return;
    for (DdbObject *&obj : pending)
        if (obj && obj->deleted)
            obj = nullptr;
    for (DdbObject *obj : store.graveyard)
        dropRecord(obj);
    store.graveyard.clear();
}

const char *ddbKindName(int kind)
{
    if (kind >= 0 && kind <= DDB_VAR_ASSIGNMENT)
        return kindNames[kind];
    return "(undefined)";
}

// Which child kind may stand under which parent kind.
int ddbKindRule(int childKind, int parentKind)
{
    auto among = [parentKind](std::initializer_list<int> kinds) {
        return std::find(kinds.begin(), kinds.end(), parentKind) != kinds.end();
    };
    bool ok;
    switch (childKind) {
    case DDB_UNDEFINED:
        return 0;
    case DDB_HEADER:
    case DDB_DECLARATION:
    case DDB_NETWORK:
    case DDB_EQUATION:
    case DDB_STATE:
    case DDB_SIMULATION:
        ok = parentKind == DDB_NRM;
        break;
    case DDB_OPTIONS:
    case DDB_OUTPUT:
    case DDB_INPUT:
    case DDB_PART:
        ok = parentKind == DDB_DECLARATION;
        break;
    case DDB_IONAME:
        ok = among({4, 5});
        break;
    case DDB_NODE:
        ok = among({-1, 6, 7, 13, 14, 16, 19, 20, 23, 24, 25, 26, 28, 29, 30, 31});
        break;
    case DDB_NETLIST:
        ok = parentKind == DDB_NETWORK;
        break;
    case DDB_LHS_PARAMS:
    case DDB_PRIMITIVE:
    case DDB_RHS_PARAMS:
        ok = parentKind == DDB_NETLIST;
        break;
    case DDB_OPERATOR:
        ok = among({7, 14, 19, 26, 28, 29, 30, 31});
        break;
    case DDB_ARGUMENT:
        ok = among({11, 15});
        break;
    case DDB_SM_TYPE:
        ok = parentKind == DDB_STATE;
        break;
    case DDB_SM_GLOBAL:
    case DDB_STATE_ASSIGNMENT:
    case DDB_STATE_TRANSITION:
    case DDB_SM_OUTPUT_LIST:
        ok = parentKind == DDB_SM_TYPE;
        break;
    case DDB_TRANSITION_ACTION:
        ok = among({21, 22});
        break;
    case DDB_STATE_CONDITION:
        ok = parentKind == DDB_TRANSITION_ACTION;
        break;
    case DDB_NEXT_STATE:
    case DDB_STATE_OUTPUT:
        ok = parentKind == DDB_STATE_CONDITION;
        break;
    case DDB_SIM_STATEMENT:
        ok = among({27, 28});
        break;
    case DDB_VARIABLE:
    case DDB_NUMBER:
        ok = among({7, 14, 28, 29, 30, 31});
        break;
    case DDB_VAR_ASSIGNMENT:
        ok = parentKind == DDB_SIM_STATEMENT;
        break;
    default:
        return DDB_E_NEVER_CHILD; // kind 0 and kinds outside -1..31
    }
    return ok ? 0 : DDB_E_KIND_RULE;
}

// ---- Links ----

int ddbLink(DdbObject *child, DdbObject *parent)
{
    store.status = 0;
    if (!child || !parent)
        return fail(DDB_E_BAD_ARG);
    if (child->deleted || parent->deleted)
        return fail(DDB_E_INCONSISTENT);
    if (linked(child, parent)) {
        assert(linkAgrees(child, parent, true));
        return 0;
    }
    if (int rc = ddbKindRule(child->kind, parent->kind))
        return fail(rc);
    addParentCell(child, parent);
    addChildCell(parent, nullptr, child);
    // The newest link is the first of both lists.
    assert(linkAgrees(child, parent, true) && parent->children.back() == child &&
           child->parents.back() == parent);
    return 0;
}

// Removes the link; a child left without a parent is then deleted.
int ddbUnlink(DdbObject *child, DdbObject *parent)
{
    store.status = 0;
    if (!usable(child) || !usable(parent))
        return -1;
    DdbLinkList::Cell up = child->parents.find(parent);
    DdbLinkList::Cell down = parent->children.find(child);
    if (!up && !down)
        return -1;
    if (!up || !down)
        return fail(DDB_E_LINKS);
    removeCell(child->parents, up, child->parentCount);
    removeCell(parent->children, down, parent->childCount);
    parent->childIdSum -= child->id;
    if (child->parentCount == 0 && !store.deleting)
        ddbDeleteObj(child);
    assert(linkAgrees(child, parent, false));
    return 0;
}

namespace {

// The checks that replace and insert share: 1 when the new child is a
// child already (nothing to do), 0 with the position of the named child,
// -1 with the status set.
int placeOf(DdbObject *parent, DdbObject *named, DdbObject *newChild, DdbLinkList::Cell &at)
{
    store.status = 0;
    if (!parent || !named || !newChild)
        return fail(DDB_E_BAD_ARG);
    if (parent->deleted || newChild->deleted)
        return fail(DDB_E_INCONSISTENT);
    if (linked(newChild, parent))
        return 1;
    if (int rc = ddbKindRule(newChild->kind, parent->kind))
        return fail(rc);
    at = named->deleted ? nullptr : parent->children.find(named);
    return at ? 0 : fail(DDB_E_INCONSISTENT);
}

} // namespace

// The new child takes the old child's place in the parent's list.
int ddbReplaceChild(DdbObject *parent, DdbObject *oldChild, DdbObject *newChild)
{
    DdbLinkList::Cell at;
    if (int rc = placeOf(parent, oldChild, newChild, at))
        return rc > 0 ? 0 : -1;
    parent->children.replace(at, newChild);
    addParentCell(newChild, parent);
    parent->childIdSum = parent->childIdSum - oldChild->id + newChild->id;
    DdbLinkList::Cell up = oldChild->parents.find(parent);
    assert(up); // a link stands in both lists
    if (up)
        removeCell(oldChild->parents, up, oldChild->parentCount);
    if (oldChild->parentCount == 0 && !store.deleting)
        ddbDeleteObj(oldChild);
    assert(linkAgrees(newChild, parent, true) && linkAgrees(oldChild, parent, false));
    return 0;
}

// The new child comes just before the existing child in insertion order.
int ddbInsertChild(DdbObject *parent, DdbObject *existing, DdbObject *newChild)
{
    DdbLinkList::Cell at;
    if (int rc = placeOf(parent, existing, newChild, at))
        return rc > 0 ? 0 : -1;
    addParentCell(newChild, parent);
    addChildCell(parent, at, newChild);
    assert(linkAgrees(newChild, parent, true) && standsBefore(parent, newChild, existing));
    return 0;
}

// Two children of one parent trade places in its insertion order; the
// links themselves stay as they are.
int ddbSwapChildren(DdbObject *parent, DdbObject *a, DdbObject *b)
{
    store.status = 0;
    if (!usable(parent) || !usable(a) || !usable(b))
        return fail(DDB_E_BAD_ARG);
    DdbLinkList::Cell pa = parent->children.find(a);
    DdbLinkList::Cell pb = parent->children.find(b);
    if (!pa || !pb)
        return fail(DDB_E_INCONSISTENT);
    parent->children.swap(pa, pb);
    return 0;
}

// The n-th relative, n = 1 the newest.
DdbObject *ddbGetNth(DdbObject *obj, int n, int which)
{
    store.status = 0;
    DdbLinkList *list = obj ? listOf(obj, which) : nullptr;
    if (!list) {
        fail(DDB_E_BAD_ARG);
        return nullptr;
    }
    int count = static_cast<int>(list->size());
    if (n < 1 || n > count) {
        fail(DDB_E_POSITION);
        return nullptr;
    }
    return (*list)[count - n];
}

const char *ddbGetNthName(DdbObject *obj, int n, int which)
{
    DdbObject *rel = ddbGetNth(obj, n, which);
    return rel ? rel->name.c_str() : nullptr;
}

// Calls fn for each relative, newest first, until one gives nonzero. The
// list is taken before the first call, so fn may unlink as it goes; a
// relative deleted meanwhile is skipped.
int ddbForEachRelative(DdbObject *obj, int which, const DdbVisitFn &fn)
{
    store.status = 0;
    DdbLinkList *list = obj ? listOf(obj, which) : nullptr;
    if (!list)
        return fail(DDB_E_BAD_ARG);
    std::vector<DdbObject *> snapshot(list->rbegin(), list->rend());
    for (DdbObject *rel : snapshot) {
        if (rel->deleted)
            continue;
        if (int rc = fn(rel->id, rel))
            return rc;
    }
    return 0;
}

int ddbHasRelativeNamed(DdbObject *obj, const std::string &name, int which)
{
    store.status = 0;
    DdbLinkList *list = obj ? listOf(obj, which) : nullptr;
    if (!list) {
        fail(DDB_E_BAD_ARG);
        return 0;
    }
    for (DdbObject *rel : *list)
        if (rel->name == name)
            return 1;
    return 0;
}

int ddbHasRelative(DdbObject *obj, DdbObject *other, int which)
{
    store.status = 0;
    DdbLinkList *list = obj ? listOf(obj, which) : nullptr;
    if (!list || !other) {
        fail(DDB_E_BAD_ARG);
        return 0;
    }
    return (which == DDB_CHILDREN ? linked(other, obj) : linked(obj, other)) ? 1 : 0;
}

// Every link must have both cells, pass the kind rule, and every count and
// sum must agree with its list.
int ddbCheckLinks()
{
    store.status = 0;
    int rc = ddbForEachObj([](DdbObjectId, DdbObject *obj) { return linkFault(obj); });
    store.status = rc;
    return rc;
}

// ---- Attributes ----

int ddbSetAttr(DdbObject *obj, const std::string &name, const std::string &value)
{
    store.status = 0;
    if (!usable(obj))
        return fail(DDB_E_BAD_ARG);
    for (DdbAttribute &a : obj->attributes)
        if (a.name == name) {
            setText(a.value, value);
            return 0;
        }
    obj->attributes.push_back({name, value});
    countAlloc(ATTR_SIZE + textSize(name) + textSize(value));
    return 0;
}

const char *ddbGetAttr(DdbObject *obj, const std::string &name)
{
    if (!obj)
        return nullptr;
    for (const DdbAttribute &a : obj->attributes)
        if (a.name == name)
            return a.value.c_str();
    return nullptr;
}

int ddbDeleteAttr(DdbObject *obj, const std::string &name)
{
    store.status = 0;
    if (!obj)
        return -1;
    for (auto it = obj->attributes.begin(); it != obj->attributes.end(); ++it)
        if (it->name == name) {
            countFree(ATTR_SIZE + textSize(it->name) + textSize(it->value));
            obj->attributes.erase(it);
            return 0;
        }
    return -1;
}

// ---- Spec records ----

namespace {

// Applies set to the object's spec of record S; -1 with -3005 when the
// object has no spec of that record.
template <class S, class F> int setSpec(DdbObject *obj, F &&set)
{
    store.status = 0;
    S *spec = usable(obj) ? std::get_if<S>(&obj->spec) : nullptr;
    if (!spec)
        return fail(DDB_E_BAD_ARG);
    set(*spec);
    return 0;
}

} // namespace

int ddbSetHeaderSpec(DdbObject *obj, const std::string &text)
{
    return setSpec<DdbHeaderSpec>(obj, [&](DdbHeaderSpec &s) { setText(s.text, text); });
}

int ddbSetOptionSpec(DdbObject *obj, const char *name, const char *value)
{
    return setSpec<DdbOptionSpec>(obj, [&](DdbOptionSpec &s) {
        if (name)
            setText(s.name, name);
        if (value)
            setText(s.value, value);
    });
}

int ddbSetIonameSpec(DdbObject *obj, const std::string &pin, int vpin)
{
    return setSpec<DdbIonameSpec>(obj, [&](DdbIonameSpec &s) {
        setText(s.pin, pin);
        s.vpin = static_cast<int16_t>(vpin);
    });
}

int ddbSetPartSpec(DdbObject *obj, const std::string &device)
{
    return setSpec<DdbPartSpec>(obj, [&](DdbPartSpec &s) { setText(s.device, device); });
}

int ddbSetPrimitiveSpec(DdbObject *obj, const std::string &type)
{
    return setSpec<DdbPrimitiveSpec>(obj, [&](DdbPrimitiveSpec &s) { setText(s.type, type); });
}

int ddbSetOperatorSpec(DdbObject *obj, int code, int invert)
{
    return setSpec<DdbOperatorSpec>(obj, [&](DdbOperatorSpec &s) {
        s.code = static_cast<int16_t>(code);
        s.invert = static_cast<int16_t>(invert);
    });
}

int ddbSetSmTypeSpec(DdbObject *obj, int type)
{
    return setSpec<DdbSmTypeSpec>(obj, [&](DdbSmTypeSpec &s) { s.type = static_cast<int16_t>(type); });
}

int ddbSetSmGlobalSpec(DdbObject *obj, int code)
{
    return setSpec<DdbSmGlobalSpec>(obj, [&](DdbSmGlobalSpec &s) { s.code = static_cast<int16_t>(code); });
}

int ddbSetStatementSpec(DdbObject *obj, int kind)
{
    return setSpec<DdbStatementSpec>(obj, [&](DdbStatementSpec &s) { s.kind = static_cast<int16_t>(kind); });
}

// The size of the kind's spec record as the store counts it: one pointer
// per text, two bytes per number.
size_t ddbSpecSize(int kind)
{
    switch (kind) {
    case DDB_HEADER:
    case DDB_PART:
    case DDB_PRIMITIVE:
        return sizeof(char *);
    case DDB_OPTIONS:
        return 2 * sizeof(char *);
    case DDB_IONAME:
        return sizeof(char *) + sizeof(void *);
    case DDB_OPERATOR:
        return 2 * sizeof(int16_t);
    case DDB_SM_TYPE:
    case DDB_SM_GLOBAL:
    case DDB_SIM_STATEMENT:
        return sizeof(int16_t);
    default:
        return 0;
    }
}

const char *ddbSpecText(DdbObject *obj)
{
    if (!obj)
        return nullptr;
    if (auto h = std::get_if<DdbHeaderSpec>(&obj->spec))
        return h->text.c_str();
    if (auto o = std::get_if<DdbOptionSpec>(&obj->spec))
        return o->name.c_str();
    if (auto i = std::get_if<DdbIonameSpec>(&obj->spec))
        return i->pin.c_str();
    if (auto p = std::get_if<DdbPartSpec>(&obj->spec))
        return p->device.c_str();
    if (auto p = std::get_if<DdbPrimitiveSpec>(&obj->spec))
        return p->type.c_str();
    return nullptr;
}

// ---- Complement twins and generated names ----

bool ddbIsComplementName(const std::string &name)
{
    return name.size() >= 2 && name[0] == '@' && name[1] == '!';
}

// The node's complement twin, found by name or created unlinked.
DdbObject *ddbGetComplementObj(DdbObject *node)
{
    store.status = 0;
    if (!usable(node) || node->kind != DDB_NODE) {
        fail(DDB_E_BAD_ARG);
        return nullptr;
    }
    std::string twin = ddbIsComplementName(node->name) ? node->name.substr(2) : "@!" + node->name;
    DdbObject *obj;
    if (ddbCreateObj(twin, DDB_NODE, obj) != 0)
        return nullptr;
    return obj;
}

// The counter goes past taken names for good, so that the names a run makes
// cost their number of lookups in all; only when every value of the counter
// names an object is there no name to give.
int ddbMakeUniqueName(std::string &out)
{
    store.status = 0;
    uint32_t start = store.uniq;
    char name[2 + 10] = {'@', 'N'};
    do {
        char *end = std::to_chars(name + 2, name + sizeof name, store.uniq).ptr;
        std::string_view text(name, static_cast<size_t>(end - name));
        store.uniq++;
        if (!nameLookup(text)) {
            out.assign(text);
            return 0;
        }
    } while (store.uniq != start);
    return fail(DDB_E_NO_UNIQUE_NAME);
}

void ddbSetUniq(uint32_t value)
{
    store.uniq = value;
}

uint32_t ddbGetUniq()
{
    return store.uniq;
}

// The current id counter value that no live object holds.
DdbObjectId ddbNextId()
{
    // Every id comes from this counter: until it wraps, no live object holds
    // its value.
    if (store.idsWrapped)
        while (indexFind(store.nextId))
            store.nextId++;
    DdbObjectId id = store.nextId++;
    if (store.nextId == 0)
        store.idsWrapped = true;
    return id;
}

// ---- Walks, status, memory ----

// Calls fn for every object in index walk order until one gives nonzero.
// The order is taken before the first call, so fn may delete objects; an
// object deleted meanwhile is skipped.
int ddbForEachObj(const DdbVisitFn &fn)
{
    std::vector<DdbObject *> order;
    order.reserve(static_cast<size_t>(store.liveObjects));
    store.index.walk([&order](DdbObject *obj) {
        order.push_back(obj);
        return 0;
    });
    for (DdbObject *obj : order) {
        if (obj->deleted)
            continue;
        if (int rc = fn(obj->id, obj))
            return rc;
    }
    return 0;
}

long ddbObjCount()
{
    return store.liveObjects;
}

int ddbStatus()
{
    return store.status;
}

void ddbSetStatus(int status)
{
    store.status = status;
}

long ddbMemInUse()
{
    return static_cast<long>(store.allocated - store.released);
}

long ddbMemPeak()
{
    return static_cast<long>(store.peak);
}

void *ddbAlloc(size_t size)
{
    void *block = std::malloc(size ? size : 1);
    if (!block) {
        store.status = DDB_E_NO_MEMORY;
        return nullptr;
    }
    countAlloc(size);
    return block;
}

void ddbFree(void *block, size_t size)
{
    if (!block)
        return;
    std::free(block);
    countFree(size);
}

void ddbDumpIndex(FILE *f)
{
    store.index.visit_pages(
        [f](DdbObjectId key, const DdbObject *obj, int depth) {
            for (int d = 0; d < depth; d++)
                fputs("  ", f);
            fprintf(f, "[K]%ld\t\t[D]%s\n", static_cast<long>(key), obj ? "(valid)" : "(null)");
        },
        [f](int) { fputs("\n", f); });
}

#ifdef NDEBUG
void ddbAssertStore() {}
#else
namespace {

// The rules of one live object: found under its name and its id, and every
// link of it whole.
bool objectAgrees(const DdbObject *obj)
{
    if (obj->deleted || indexFind(obj->id) != obj || nameLookup(obj->name) != obj || linkFault(obj))
        return false;
    for (const DdbObject *parent : obj->parents) {
        uint64_t bit = ddbKindBit(parent->kind);
        if ((obj->parentKinds & bit) != bit)
            return false;
    }
    return true;
}

} // namespace

void ddbAssertStore()
{
    long walked = 0;
    store.index.walk([&walked](DdbObject *obj) {
        assert(objectAgrees(obj));
        walked++;
        return 0;
    });
    // As many names and ids as live objects.
    assert(walked == store.liveObjects && store.index.size() == walked &&
           store.names.count == static_cast<size_t>(walked));
    for (const DdbObject *obj : store.graveyard)
        assert(obj->deleted && obj->parents.empty() && obj->children.empty());
}
#endif

// Frees every object (live and deleted), the index pages and the name table.
void ddbReleaseStore()
{
    ddbAssertStore();
    store.index.walk([](DdbObject *obj) {
        countFree(CELL_SIZE * (obj->parents.size() + obj->children.size()));
        releaseContents(obj);
        obj->~DdbObject();
        return 0;
    });
    for (DdbObject *obj : store.graveyard)
        obj->~DdbObject();
    store.graveyard.clear();
    releaseRecords();
    store.index.clear();
    nameRelease();
    store.liveObjects = 0;
    store.deleting = 0;
    store.generation++;
}

void ddbResetStore()
{
    ddbReleaseStore();
    uint32_t generation = store.generation;
    store = DdbStore();
    store.generation = generation;
}

uint32_t ddbGeneration()
{
    return store.generation;
}
