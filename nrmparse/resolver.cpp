// resolver.cpp: macro libraries and macro expansion.
//
// A macro definition is NRM text: the macro's name with its formal
// parameters in parentheses, an optional DEFAULT: list (VCC, GND or nothing
// for each formal), optional NETWORK: and EQUATIONS: sections and ENDEF.
// While a definition is read, the parse library maps every signal name:
// a formal to the call's argument, any other name to a name local to the
// instance ("M", the instance number, ".", a generated name, "." and the
// name), so two instances never share a local signal.
#include "nrmparse/resolver.h"

#include <vector>

#include "ddb/nrmexp.h"
#include "ddb/objquery.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "nrmparse/mlib.h"
#include "nrmparse/nrmtoddb.h"
#include "support/config.h"
#include "support/searchpath.h"

namespace {

inline constexpr const char *MODULE = "RESOLVER";

inline constexpr MsgDef MSG_SEEK{-4360, "s"};
inline constexpr MsgDef MSG_NOT_FOUND{-4420, "s"};
inline constexpr MsgDef MSG_ARG_COUNT{-4421, "s"};
inline constexpr MsgDef MSG_CLOSE{-4422, "s"};
inline constexpr MsgDef MSG_HEADER{-4423, "s"};
inline constexpr MsgDef MSG_FORMAL_SEP{-4424, "s"};
inline constexpr MsgDef MSG_DEFAULT{-4425, "s"};
inline constexpr MsgDef MSG_ENDEF{-4426, "s"};
inline constexpr MsgDef MSG_TOO_MANY_LIBS{-4427, "s"};
inline constexpr MsgDef MSG_NO_LIBRARY{-4428, ""};
inline constexpr MsgDef MSG_MAGIC{-4429, "s"};
inline constexpr MsgDef MSG_COUNT{-4430, "s"};
inline constexpr MsgDef MSG_EXPANSION{-4431, "ss"};
inline constexpr MsgDef MSG_DEFAULT_COUNT{-4432, "ss"};
inline constexpr MsgDef MSG_NESTED{-4433, "s"};
inline constexpr MsgDef MSG_RECURSIVE{-4434, "s"};

constexpr size_t MAX_LIBRARIES = 16;
constexpr size_t NOTE_WIDTH = 70;

// The state of one RESOLVER run.
struct Resolver {
    DdbObject *root = nullptr;
    SteeringVector channel = 0;
    bool notes = true;
    std::vector<MacroLibrary> libraries;
    bool ok = true;
    bool multilevel = false; // an expanded equation holds a parenthesised sum
};

void open_macro_library(Resolver &r, const std::string &path)
{
    MacroLibrary lib;
    switch (mlib_open(path, lib)) {
    case MLIB_OK:
        r.libraries.push_back(lib);
        break;
    case MLIB_BAD_MAGIC:
        pl_report(MSG_MAGIC, PL_ERROR, MODULE, path);
        break;
    case MLIB_BAD_COUNT:
        pl_report(MSG_COUNT, PL_ERROR, MODULE, path);
        break;
    default: // a library that cannot be opened is passed over
        break;
    }
}

bool open_macro_libraries(Resolver &r, const char *library, int slot)
{
    if (library) {
        open_macro_library(r, library);
    } else {
        for (const std::string &value : cfg_get(slot, "PLD_MLIB")) {
            std::string path;
            if (!find_file(value, nullptr, slot, path))
                continue;
            if (r.libraries.size() >= MAX_LIBRARIES) {
                pl_report(MSG_TOO_MANY_LIBS, PL_ERROR, MODULE, value);
                r.ok = false;
                continue;
            }
            open_macro_library(r, path);
        }
    }
    if (r.libraries.empty()) {
        pl_report(MSG_NO_LIBRARY, PL_ERROR, MODULE);
        return false;
    }
    return true;
}

void close_macro_libraries(Resolver &r)
{
    for (MacroLibrary &lib : r.libraries)
        mlib_close(lib);
    r.libraries.clear();
}

// The library and entry of a macro: the first library in opening order
// that holds the name.
MacroLibrary *find_macro(Resolver &r, const std::string &name, const MacroEntry *&entry)
{
    for (MacroLibrary &lib : r.libraries)
        if ((entry = mlib_find(lib, name)))
            return &lib;
    return nullptr;
}

// The expansion of one call: the call itself, its local-name records (one
// per actual argument first), and what the definition declared.
struct Expansion {
    DdbObject *call = nullptr;
    std::string macro;
    int instance = 0;
    MacroLocalTable table;
    size_t actuals = 0;
    int formals = 0;
    int defaults = 0;
};

bool header_failed(NrmParser &p)
{
    pl_report(MSG_HEADER, PL_ERROR, MODULE, nrm_token_text(p.tokens));
    return false;
}

// NAME ( formal, ... ): the k-th formal names the k-th record.
bool parse_macro_header(NrmParser &p, Expansion &x)
{
    NrmTokens &t = p.tokens;
    if (nrm_token_kind(t) != NRM_WORD)
        return header_failed(p);
    nrm_next_token(t);
    if (!nrm_char(t, '('))
        return header_failed(p);
    if (nrm_char(t, ')'))
        return true;
    for (;;) {
        if (nrm_token_kind(t) != NRM_WORD) {
            header_failed(p);
            if (!nrm_is_char(t, ')'))
                nrm_next_token(t);
            return false;
        }
        if (static_cast<size_t>(x.formals) < x.table.records.size()) {
            MacroLocalName &rec = x.table.records[x.formals];
            rec.formal = nrm_token_text(t);
            rec.formalComplement = pl_complement_name(rec.formal);
        }
        ++x.formals;
        nrm_next_token(t);
        if (nrm_char(t, ','))
            continue;
        if (nrm_char(t, ')'))
            return true;
        if (nrm_token_kind(t) == NRM_CHAR) {
            pl_report(MSG_FORMAL_SEP, PL_ERROR, MODULE, nrm_token_text(t));
            nrm_next_token(t);
            return false;
        }
        pl_report(MSG_CLOSE, PL_ERROR, MODULE, "");
        return false;
    }
}

// One DEFAULT position: VCC or GND, or nothing. An empty argument of the
// call takes it: the constant, or a fresh signal of the instance.
void apply_default(Expansion &x, int pos, const std::string &entry)
{
    if (static_cast<size_t>(pos) >= x.actuals)
        return;
    MacroLocalName &rec = x.table.records[pos];
    if (rec.generated != "@MACDEF")
        return;
    rec.generated = entry.empty() ? pl_local_name("", x.instance) : entry;
    rec.generatedComplement = pl_complement_name(rec.generated);
}

bool parse_macro_defaults(NrmParser &p, Expansion &x)
{
    NrmTokens &t = p.tokens;
    if (!nrm_keyword(t, "DEFAULT"))
        return true;
    if (!nrm_char(t, '(')) {
        pl_report(MSG_DEFAULT, PL_ERROR, MODULE, nrm_token_text(t));
        return false;
    }
    bool ok = true, reported = false;
    int pos = 0;
    for (;;) {
        std::string entry;
        if (nrm_token_kind(t) == NRM_WORD) {
            const std::string &w = nrm_token_text(t);
            if (w == "VCC" || w == "GND") {
                entry = w;
            } else {
                pl_report(MSG_DEFAULT, PL_ERROR, MODULE, w);
                reported = true;
                ok = false;
            }
            nrm_next_token(t);
        }
        apply_default(x, pos, entry);
        ++pos;
        while (!nrm_is_char(t, ',') && !nrm_is_char(t, ')') && !nrm_at_section_end(t)) {
            if (!reported)
                pl_report(MSG_DEFAULT, PL_ERROR, MODULE, nrm_token_text(t));
            reported = true;
            ok = false;
            nrm_next_token(t);
        }
        if (nrm_char(t, ','))
            continue;
        if (!nrm_char(t, ')')) {
            pl_report(MSG_CLOSE, PL_ERROR, MODULE, "");
            ok = false;
        }
        break;
    }
    x.defaults = pos;
    return ok;
}

void add_note(DdbObject *obj, int instance)
{
    pl_add_attr(obj, "note", " <macro #" + std::to_string(instance) + ">");
}

bool macro_network(NrmParser &p, Expansion &x, bool notes)
{
    bool ok = true;
    while (!nrm_at_section_end(p.tokens)) {
        size_t before = p.net->children.size();
        bool stmt_ok = nrm_parse_statement(p);
        if (p.net->children.size() == before) {
            ok = false;
            continue;
        }
        DdbObject *netlist = p.net->children.back();
        DdbObject *prim = obj_first_child(netlist, DDB_PRIMITIVE);
        if (netlist->childCount == 2) {
            // A call inside a definition: macros within macros are not
            // expanded, and one that reached the later phases would be
            // taken for a primitive.
            std::string called = nrmexp_primitive_name(netlist);
            if (called == x.macro)
                pl_report(MSG_RECURSIVE, PL_ERROR, MODULE, called);
            else
                pl_report(MSG_NESTED, PL_ERROR, MODULE, called);
            stmt_ok = false;
        } else if (notes && prim) {
            add_note(prim, x.instance);
        }
        ok = stmt_ok && ok;
    }
    return ok;
}

bool macro_equations(NrmParser &p, Expansion &x, bool notes)
{
    bool ok = true;
    while (!nrm_at_section_end(p.tokens))
        ok = nrm_parse_equation(p, p.equ, notes, x.instance) && ok;
    return ok;
}

// Removes, pass after pass, the logic of the instance that drives or reads
// a signal nothing else holds: a local signal with a single parent loses
// the equation or netlist that holds it. A local signal that only an
// expression reads (it has no driver) stays; the design checks report it.
void prune_instance(Expansion &x)
{
    DdbObject *net = ddbGetObj("@NNET");
    std::vector<std::string> names;
    for (const MacroLocalName &rec : x.table.records)
        names.push_back(rec.generated);
    bool handled = true;
    while (handled) {
        handled = false;
        for (std::string &name : names) {
            if (name.empty() || name == "VCC" || name == "GND")
                continue;
            DdbObject *sig = ddbGetObj(pl_prefixed_name(name));
            DdbObject *twin = ddbGetObj(pl_prefixed_name(pl_complement_name(name)));
            int total = (sig ? sig->parentCount : 0) + (twin ? twin->parentCount : 0);
            if (total != 1)
                continue;
            DdbObject *holder = sig && sig->parentCount == 1 ? sig : twin;
            DdbObject *parent = holder->parents.front();
            if (parent->kind == DDB_EQUATION) {
                ddbUnlink(holder, parent);
            } else if (parent->kind == DDB_ARGUMENT) {
                DdbObject *params = obj_first_parent(parent, DDB_LHS_PARAMS);
                if (!params)
                    params = obj_first_parent(parent, DDB_RHS_PARAMS);
                DdbObject *netlist = params ? obj_first_parent(params, DDB_NETLIST) : nullptr;
                if (netlist && netlist != x.call && net)
                    ddbUnlink(netlist, net);
            }
            name.clear();
            handled = true;
        }
    }
}

// Reads the definition of the call's macro into the design.
bool read_definition(Resolver &r, Expansion &x, MacroLibrary &lib, const MacroEntry &entry, bool notes)
{
    if (std::fseek(lib.file, static_cast<long>(entry.offset), SEEK_SET) != 0)
        pl_report(MSG_SEEK, PL_FATAL, MODULE, lib.path);
    pl_set_macro_name(x.macro);
    DdbObject *rhs = obj_first_child(x.call, DDB_RHS_PARAMS);
    for (DdbObject *arg : rhs ? obj_children_of_kind(rhs, DDB_ARGUMENT) : std::vector<DdbObject *>{}) {
        DdbObject *sig = obj_newest_child(arg);
        MacroLocalName *rec = pl_new_local_record(&x.table);
        rec->generated = sig ? sig->name : "@MACDEF";
        rec->generatedComplement = pl_complement_name(rec->generated);
    }
    x.actuals = x.table.records.size();
    NrmParser p;
    p.root = r.root;
    p.net = pl_new_node(r.root, "@NNET", DDB_NETWORK);
    p.equ = pl_new_node(r.root, "@NEQU", DDB_EQUATION);
    nrm_tokens_open(p.tokens, lib.file, r.channel, NRM_MODE_DECL, false);
    pl_set_macro_context(&x.table, x.instance);
    pl_set_in_macro();
    nrm_next_token(p.tokens);
    bool ok = parse_macro_header(p, x);
    ok = parse_macro_defaults(p, x) && ok;
    if (nrm_keyword(p.tokens, "NETWORK"))
        ok = macro_network(p, x, notes) && ok;
    if (nrm_keyword(p.tokens, "EQUATIONS"))
        ok = macro_equations(p, x, notes) && ok;
    if (!nrm_is_keyword(p.tokens, "ENDEF")) {
        pl_report(MSG_ENDEF, PL_ERROR, MODULE, "");
        ok = false;
    }
    pl_clear_in_macro();
    pl_set_macro_context(nullptr, 0);
    scan_close(p.tokens.scan);
    if (p.multilevel)
        r.multilevel = true;
    return ok;
}

bool expand_macro_call(Resolver &r, DdbObject *call, int instance, bool notes)
{
    Expansion x;
    x.call = call;
    x.instance = instance;
    x.macro = nrmexp_primitive_name(call);
    const MacroEntry *entry = nullptr;
    MacroLibrary *lib = find_macro(r, x.macro, entry);
    if (!lib) {
        pl_report(MSG_NOT_FOUND, PL_ERROR, MODULE, x.macro);
        return false;
    }
    if (!read_definition(r, x, *lib, *entry, notes)) {
        pl_report(MSG_EXPANSION, PL_ERROR, MODULE, x.macro, lib->path);
        return false;
    }
    if (x.defaults != x.formals) {
        pl_report(MSG_DEFAULT_COUNT, PL_ERROR, MODULE, x.macro, lib->path);
        return false;
    }
    if (static_cast<size_t>(x.formals) != x.actuals) {
        pl_report(MSG_ARG_COUNT, PL_ERROR, MODULE, x.macro);
        return false;
    }
    prune_instance(x);
    return true;
}

// The call's line of the network's note: its name and arguments, wrapped
// before the 72nd column, its own note and its instance.
void macro_call_note(DdbObject *call, std::string &text, int instance)
{
    text += "\n    " + nrmexp_primitive_name(call) + " (";
    DdbObject *rhs = obj_first_child(call, DDB_RHS_PARAMS);
    auto line_length = [&] {
        size_t nl = text.rfind('\n');
        return nl == std::string::npos ? text.size() : text.size() - nl - 1;
    };
    for (DdbObject *arg : rhs ? obj_children_of_kind(rhs, DDB_ARGUMENT) : std::vector<DdbObject *>{}) {
        DdbObject *sig = obj_newest_child(arg);
        std::string name = sig ? sig->name : "@MACDEF";
        if (name != "@MACDEF") {
            if (line_length() + name.size() >= NOTE_WIDTH + 1)
                text += "\n" + std::string(12, ' ');
            text += name;
        } else if (line_length() > NOTE_WIDTH) {
            text += "\n" + std::string(12, ' ');
        }
        text += ",";
    }
    if (!text.empty() && text.back() == ',')
        text.pop_back();
    text += ")";
    if (const char *note = ddbGetAttr(obj_first_child(call, DDB_PRIMITIVE), "note"))
        text += std::string(" note = ") + note;
    text += " <macro #" + std::to_string(instance) + ">";
}

} // namespace

bool RESOLVER(DdbObject *root, SteeringVector channel, bool notes, const char *library, int slot,
              bool &multilevel)
{
    Resolver r;
    r.root = root;
    r.channel = channel;
    r.notes = notes;
    // Without a library every call is still visited, so that each missing
    // macro is named.
    if (!open_macro_libraries(r, library, slot))
        r.ok = false;
    DdbObject *net = root ? ddbGetObj("@NNET") : nullptr;
    std::string calls;
    int instance = 0;
    if (net) {
        std::vector<DdbObject *> existing = obj_children_of_kind(net, DDB_NETLIST);
        for (size_t i = 0; i < existing.size(); ++i) {
            DdbObject *netlist = existing[i];
            if (!netlist || netlist->childCount != 2)
                continue;
            ++instance;
            if (notes)
                macro_call_note(netlist, calls, instance);
            if (!expand_macro_call(r, netlist, instance, notes))
                r.ok = false;
            ddbUnlink(netlist, net);
            // What an expansion prunes is gone for good: its records serve
            // the calls still to come.
            ddbReclaimDeleted(std::span(existing).subspan(i + 1));
        }
        if (notes && instance > 0)
            ddbSetAttr(net, "note", calls + "\n");
    }
    close_macro_libraries(r);
    if (r.multilevel)
        multilevel = true;
    return r.ok;
}
