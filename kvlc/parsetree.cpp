// parsetree.cpp: the parse-tree listing.
//
// The listing shows the expressions of equations and the start values of
// FOR variables, but does not expand a signal again where it is used inside
// an expression: a signal node or variable lists its children only while
// the expand flag, set by an equation or a FOR statement, holds.
#include "kvlc/parsetree.h"

#include "ddb/parslib.h"

namespace {

// Module state of one listing.
struct ListingState {
    // Spaces written before each listed line; list_node adds 4 before listing an object's children
    // and takes 4 back afterwards, so the children of a top-level object start at 4.
    int indent = 0;
    SteeringVector vector = 0;
};

// Shared by list_node for one listing; print_parse_tree resets it and sets the output vector
// before each listing.
ListingState g_list;

// Indexed by the operator spec's code through pick, so a code outside 0..8 lists as "bad op".
const char *const operator_names[] = {"AND", "OR", "EQ", "XOR", "NEQ", "LT", "GE", "LE", "GT"};

const char *const sm_global_names[] = {
    "default transition", "default hold state",        "default next state",
    "default output",     "don't care default output", "default hold output",
};

// The first ten entries follow the order of the statement kinds that kvl_statement_code gives (0
// for VECTOR up to 9 for IF, with PRLDF and PRELOAD both 6); "else" is index 10.
const char *const statement_names[] = {
    "vector", "setf", "clockf", "check", "for", "while", "preload", "trace on", "trace off", "if", "else",
};

// Gives `bad` for any index outside the array: with the nine operator names, index 9 or -1 gives
// the fallback instead of reading past the end.
template <std::size_t N> const char *pick(const char *const (&names)[N], int index, const char *bad)
{
    if (index < 0 || index >= static_cast<int>(N))
        return bad;
    return names[index];
}

// Appends ` name="value"` for each of the listed attributes the object has.
void append_attr_text(std::string &text, DdbObject *obj, std::initializer_list<const char *> names)
{
    // Attributes the object lacks are skipped, so an object with none adds nothing to the text.
    for (const char *name : names) {
        const char *value = ddbGetAttr(obj, name);
        if (value == nullptr)
            continue;
        text += ' ';
        text += name;
        text += "=\"";
        text += value;
        text += '"';
    }
}

// `expand` comes from the caller; an equation, or a SIMULATION statement whose spec kind is
// SIM_FOR, turns it on for everything below it.
void list_node(DdbObject *obj, bool expand)
{
    for (int i = 0; i < g_list.indent; ++i)
        fmsg(g_list.vector, " ");
    fmsg(g_list.vector, "%s -- %s\n", parse_tree_type_name(obj->kind), parse_tree_node_text(obj));
    if (obj->kind == DDB_EQUATION)
        expand = true;
    if (obj->kind == DDB_SIM_STATEMENT) {
        DdbStatementSpec *spec = ddbSpec<DdbStatementSpec>(obj);
        if (spec != nullptr && spec->kind == SIM_FOR)
            expand = true;
    }
    g_list.indent += 4;
    // A signal node or variable lists its children only when `expand` holds, and then passes false
    // to them, so a leaf found among those children is not expanded again. A variable assignment
    // also passes false, which stops a FOR statement's expansion below the assignment.
    bool leaf = obj->kind == DDB_NODE || obj->kind == DDB_VARIABLE;
    if (!leaf || expand) {
        bool child_expand = expand;
        if (leaf || obj->kind == DDB_VAR_ASSIGNMENT)
            child_expand = false;
        std::vector<DdbObject *> children = obj->children;
        for (DdbObject *child : children)
            list_node(child, child_expand);
    }
    g_list.indent -= 4;
}

} // namespace

// Kinds from 0 to DDB_VAR_ASSIGNMENT take their name from ddbKindName; anything else, -1 included,
// gives the fallback text.
const char *parse_tree_type_name(int kind)
{
    if (kind < 0 || kind > DDB_VAR_ASSIGNMENT)
        return "bad object type";
    return ddbKindName(kind);
}

std::string parse_tree_node_text(DdbObject *obj)
{
    std::string text;
    switch (obj->kind) {
    case DDB_HEADER: {
        DdbHeaderSpec *spec = ddbSpec<DdbHeaderSpec>(obj);
        text = "\n" + (spec ? spec->text : std::string());
        break;
    }
    case DDB_OPTIONS: {
        DdbOptionSpec *spec = ddbSpec<DdbOptionSpec>(obj);
        if (spec != nullptr)
            text = spec->name + " = " + spec->value;
        append_attr_text(text, obj, {"name", "note"});
        break;
    }
    case DDB_OUTPUT:
    case DDB_INPUT:
    case DDB_NETWORK:
    case DDB_EQUATION:
    case DDB_STATE:
    case DDB_SIMULATION:
        append_attr_text(text, obj, {"name", "note"});
        break;
    case DDB_IONAME: {
        DdbIonameSpec *spec = ddbSpec<DdbIonameSpec>(obj);
        // A missing spec or empty pin lists as "(null)"; vpin is appended after two spaces only
        // when it is not zero.
        text = (spec == nullptr || spec->pin.empty()) ? "(null)" : spec->pin;
        if (spec != nullptr && spec->vpin != 0)
            text += "  " + std::to_string(spec->vpin);
        append_attr_text(text, obj, {"assert_low", "output", "ff_type", "io_type", "fbk_type"});
        break;
    }
    case DDB_NODE:
        text = pl_display_name(obj->name, PL_NAME_PRIME);
        append_attr_text(text, obj, {"name", "note"});
        break;
    case DDB_PART: {
        DdbPartSpec *spec = ddbSpec<DdbPartSpec>(obj);
        text = spec ? spec->device : "";
        append_attr_text(text, obj, {"name", "note"});
        break;
    }
    case DDB_PRIMITIVE: {
        DdbPrimitiveSpec *spec = ddbSpec<DdbPrimitiveSpec>(obj);
        text = spec ? spec->type : "";
        append_attr_text(text, obj, {"word", "len", "load", "name", "note"});
        break;
    }
    case DDB_OPERATOR: {
        DdbOperatorSpec *spec = ddbSpec<DdbOperatorSpec>(obj);
        text = pick(operator_names, spec ? spec->code : -1, "bad op");
        if (spec != nullptr && spec->invert != 0)
            text += " ~";
        break;
    }
    case DDB_SM_TYPE: {
        DdbSmTypeSpec *spec = ddbSpec<DdbSmTypeSpec>(obj);
        int type = spec ? spec->type : -1;
        text = type == SM_MOORE ? "MOORE" : type == SM_MEALY ? "MEALY" : "bad machine";
        break;
    }
    case DDB_SM_GLOBAL: {
        DdbSmGlobalSpec *spec = ddbSpec<DdbSmGlobalSpec>(obj);
        text = pick(sm_global_names, spec ? spec->code : -1, "bad default");
        break;
    }
    case DDB_SIM_STATEMENT: {
        DdbStatementSpec *spec = ddbSpec<DdbStatementSpec>(obj);
        text = pick(statement_names, spec ? spec->kind : -1, "bad statement");
        break;
    }
    case DDB_VARIABLE:
    case DDB_NUMBER:
        text = pl_display_name(obj->name, PL_NAME_PRIME);
        break;
    default:
        // Unlike parse_tree_type_name, kind -1 is not marked bad here; it falls through with empty
        // text.
        if (obj->kind < -1 || obj->kind > DDB_VAR_ASSIGNMENT)
            text = "bad object type";
        break;
    }
    return text;
}

void print_parse_tree(DdbObject *start, SteeringVector vector)
{
    // A null start lists nothing and leaves the listing state from any earlier call as it was.
    if (start == nullptr)
        return;
    // Resets the indent so an earlier listing's state does not carry over.
    g_list = ListingState{};
    g_list.vector = vector;
    list_node(start, false);
}
