// ddb.h: the design database object store.
//
// The store holds one design per process: typed objects with unique names and
// 32-bit ids, kind-specific spec records, named string attributes, and parent
// and child links that obey the kind rule. Objects are found by name through a
// hash table of 503 buckets and by id through an order-4 B-tree whose walk
// order fixes the order of objects in a saved DDB file. Every operation leaves
// its outcome in the status word (ddbStatus). Saving and loading the store are
// in ddbfile.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ddb/linklist.h"

using DdbObjectId = uint32_t;

// Object kinds; ddbKindName gives the text a listing prints for each.
enum DdbObjectKind : int16_t {
    DDB_UNDEFINED = -1,
    DDB_NRM = 0, // the design root
    DDB_HEADER = 1,
    DDB_DECLARATION = 2,
    DDB_OPTIONS = 3,
    DDB_OUTPUT = 4,
    DDB_INPUT = 5,
    DDB_IONAME = 6,
    DDB_NODE = 7,
    DDB_PART = 8,
    DDB_NETWORK = 9,
    DDB_NETLIST = 10,
    DDB_LHS_PARAMS = 11,
    DDB_PRIMITIVE = 12,
    DDB_EQUATION = 13,
    DDB_OPERATOR = 14,
    DDB_RHS_PARAMS = 15,
    DDB_ARGUMENT = 16,
    DDB_STATE = 17,
    DDB_SM_TYPE = 18,
    DDB_SM_GLOBAL = 19,
    DDB_STATE_ASSIGNMENT = 20,
    DDB_STATE_TRANSITION = 21,
    DDB_SM_OUTPUT_LIST = 22,
    DDB_TRANSITION_ACTION = 23,
    DDB_STATE_CONDITION = 24,
    DDB_NEXT_STATE = 25,
    DDB_STATE_OUTPUT = 26,
    DDB_SIMULATION = 27,
    DDB_SIM_STATEMENT = 28,
    DDB_VARIABLE = 29,
    DDB_NUMBER = 30,
    DDB_VAR_ASSIGNMENT = 31,
};

// Operator codes of DdbOperatorSpec.
enum OperatorCode : int16_t {
    OP_AND = 0,
    OP_OR = 1,
    OP_EQ = 2,
    OP_XOR = 3,
    OP_NEQ = 4,
    OP_LT = 5,
    OP_GE = 6,
    OP_LE = 7,
    OP_GT = 8,
};

// Statement kinds of DdbStatementSpec.
enum SimStatementKind : int16_t {
    SIM_VECTOR = 0,
    SIM_SETF = 1,
    SIM_CLOCKF = 2,
    SIM_CHECK = 3,
    SIM_FOR = 4,
    SIM_WHILE = 5,
    SIM_PRELOAD = 6,
    SIM_TRACE_ON = 7,
    SIM_TRACE_OFF = 8,
    SIM_IF = 9,
    SIM_ELSE = 10,
};

// Machine types of DdbSmTypeSpec.
enum { SM_MOORE = 0, SM_MEALY = 1 };

// Default codes of DdbSmGlobalSpec.
enum {
    SM_DEFAULT_TRANSITION = 0,
    SM_DEFAULT_HOLD_STATE = 1,
    SM_DEFAULT_NEXT_STATE = 2,
    SM_DEFAULT_OUTPUT = 3,
    SM_DONT_CARE_OUTPUT = 4,
    SM_DEFAULT_HOLD_OUTPUT = 5,
};

// Status codes of the store (the file codes -3030.. are in ddbfile.h).
enum {
    DDB_OK = 0,
    DDB_E_NO_UNIQUE_NAME = -3001, // every value of the generated-name counter names an object
    DDB_E_NO_MEMORY = -3002,
    DDB_E_INCONSISTENT = -3003,
    DDB_E_LINKS = -3004,
    DDB_E_BAD_ARG = -3005,
    DDB_E_POSITION = -3006,
    DDB_E_NEVER_CHILD = -3007,
    DDB_E_KIND_RULE = -3008,
};

// Selectors of the relative lists.
enum { DDB_CHILDREN = 1, DDB_PARENTS = 2 };

// Kind-specific spec records; a new object's spec is all zero / empty.
struct DdbHeaderSpec {
    std::string text;
};
struct DdbOptionSpec {
    std::string name;
    std::string value;
};
struct DdbIonameSpec {
    std::string pin;
    int16_t vpin = 0;
};
struct DdbPartSpec {
    std::string device;
};
struct DdbPrimitiveSpec {
    std::string type;
};
struct DdbOperatorSpec {
    int16_t code = 0;
    int16_t invert = 0;
};
struct DdbSmTypeSpec {
    int16_t type = 0;
};
struct DdbSmGlobalSpec {
    int16_t code = 0;
};
struct DdbStatementSpec {
    int16_t kind = 0;
};

using DdbSpec =
    std::variant<std::monostate, DdbHeaderSpec, DdbOptionSpec, DdbIonameSpec, DdbPartSpec, DdbPrimitiveSpec,
                 DdbOperatorSpec, DdbSmTypeSpec, DdbSmGlobalSpec, DdbStatementSpec>;

struct DdbAttribute {
    std::string name;
    std::string value;
};

struct DdbObject;

// One object of the store. The relative lists hold the oldest link first:
// position n of ddbGetNth (n = 1 the newest) is element count - n. Read the
// fields; change them only through the functions below.
struct DdbObject {
    DdbObjectId id = 0;
    int16_t kind = DDB_UNDEFINED;
    bool deleted = false; // detached; reclaimed or freed when the store is released
    std::string name;
    std::vector<DdbAttribute> attributes; // in the order first set
    DdbSpec spec;
    int parentCount = 0;
    int childCount = 0;
    uint32_t childIdSum = 0; // sum of the children's ids, mod 2^32
    DdbLinkList parents;     // oldest first
    DdbLinkList children;    // oldest first
    // One bit per kind (bit kind + 1) of every parent the object has had, so
    // that "has a parent of this kind" is answered at once when the bit is
    // clear. A link taken away leaves its bit, which only costs a scan.
    uint64_t parentKinds = 0;
};

// The bit of a kind in parentKinds.
inline uint64_t ddbKindBit(int kind)
{
    return kind >= -1 && kind < 63 ? uint64_t{1} << (kind + 1) : 0;
}

// Typed view of an object's spec: null when the object has no spec of that record.
template <class S> S *ddbSpec(DdbObject *obj)
{
    return obj ? std::get_if<S>(&obj->spec) : nullptr;
}

using DdbVisitFn = std::function<int(DdbObjectId, DdbObject *)>;

// Objects.
int ddbCreateObj(const std::string &name, int kind, DdbObject *&out);
int ddbGetObj(const std::string &name, DdbObject *&out);
DdbObject *ddbGetObj(std::string_view name); // null when absent
int ddbDeleteObj(DdbObject *obj);
// The records of deleted objects serve new objects, once enough of them
// wait; until then a deleted object stays readable (marked deleted). Only
// where no pointer to a deleted object is kept but those in `pending` (the
// objects a step has still to visit), which are set to null.
void ddbReclaimDeleted(std::span<DdbObject *> pending = {});
const char *ddbKindName(int kind);              // "(undefined)" outside -1..31
int ddbKindRule(int childKind, int parentKind); // 0, -3007 or -3008

// Links.
int ddbLink(DdbObject *child, DdbObject *parent);
int ddbUnlink(DdbObject *child, DdbObject *parent);
int ddbReplaceChild(DdbObject *parent, DdbObject *oldChild, DdbObject *newChild);
int ddbInsertChild(DdbObject *parent, DdbObject *existing, DdbObject *newChild);
int ddbSwapChildren(DdbObject *parent, DdbObject *a, DdbObject *b);
DdbObject *ddbGetNth(DdbObject *obj, int n, int which);
const char *ddbGetNthName(DdbObject *obj, int n, int which);
int ddbForEachRelative(DdbObject *obj, int which, const DdbVisitFn &fn);
int ddbHasRelativeNamed(DdbObject *obj, const std::string &name, int which);
int ddbHasRelative(DdbObject *obj, DdbObject *other, int which);
int ddbCheckLinks();
// Asserts every rule of the store: each live object found under its name
// and its id, as many names and ids as objects, every link whole (both
// cells, once each, within the kind rule, counts and sums agreeing), no
// deleted object linked. A build without assertions (NDEBUG) checks
// nothing; the design file's writer and the store's release call it.
void ddbAssertStore();

// Attributes.
int ddbSetAttr(DdbObject *obj, const std::string &name, const std::string &value);
const char *ddbGetAttr(DdbObject *obj, const std::string &name); // null when absent
int ddbDeleteAttr(DdbObject *obj, const std::string &name);

// Spec setters: 0, or -1 with -3005 when the object has no spec of that record.
int ddbSetHeaderSpec(DdbObject *obj, const std::string &text);
int ddbSetOptionSpec(DdbObject *obj, const char *name, const char *value); // null: unchanged
int ddbSetIonameSpec(DdbObject *obj, const std::string &pin, int vpin);
int ddbSetPartSpec(DdbObject *obj, const std::string &device);
int ddbSetPrimitiveSpec(DdbObject *obj, const std::string &type);
int ddbSetOperatorSpec(DdbObject *obj, int code, int invert);
int ddbSetSmTypeSpec(DdbObject *obj, int type);
int ddbSetSmGlobalSpec(DdbObject *obj, int code);
int ddbSetStatementSpec(DdbObject *obj, int kind);
size_t ddbSpecSize(int kind);
const char *ddbSpecText(DdbObject *obj); // the spec's first text, or null when it has none

// Complement twins and generated names.
bool ddbIsComplementName(const std::string &name);
DdbObject *ddbGetComplementObj(DdbObject *node);
int ddbMakeUniqueName(std::string &out);
void ddbSetUniq(uint32_t value);
uint32_t ddbGetUniq();
// The generated-name counter wraps at its width: after the name for this
// value comes the name for 0 again.
inline constexpr uint32_t DDB_UNIQ_MAX = 4294967295u;
DdbObjectId ddbNextId();

// Walks, status, memory.
int ddbForEachObj(const DdbVisitFn &fn);
long ddbObjCount();
int ddbStatus();
void ddbSetStatus(int status); // for the file module, which shares the word
long ddbMemInUse();
long ddbMemPeak();
void *ddbAlloc(size_t size);
void ddbFree(void *block, size_t size);
void ddbDumpIndex(FILE *f);

// Releases every object, the index and the name table; the counters go on.
void ddbReleaseStore();
// Counts the releases, so that modules keeping names per design can tell a
// new design from the old one.
uint32_t ddbGeneration();
// A fresh store as at process start (counters zero too); for tests.
void ddbResetStore();
