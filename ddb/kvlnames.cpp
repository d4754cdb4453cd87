// kvlnames.cpp: KVL naming: legal identifiers for design-database names, the
// reserved words, the STRING definitions with their recursion check, and
// small queries on signals, pin declarations and netlists.
#include "ddb/kvlnames.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ddb/nrmexp.h"
#include "ddb/parslib.h"
#include "ddb/reporter.h"
#include "support/args.h"
#include "support/msgdef.h"
#include "platform/ascii.h"

inline constexpr MsgDef MSG_KVL_STRING_RECURSION{-4408, "s"};

namespace {

constexpr size_t KVL_NAME_MAX = 32; // a legal identifier has fewer than 33 characters
constexpr size_t REWRITE_CHARS = 13;
constexpr int STRING_NEST_MAX = 100;
constexpr size_t IDENT_COPY_MAX = 32;

// In the order of their first letters; their lengths are known, so that a
// compare stops at a length that differs.
constexpr std::string_view reservedWords[] = {
    "BEGIN",
    "CHECK",
    "CHIP",
    "CLOCKF",
    "CMBFBK",
    "COMB",
    "COMBINATORIAL",
    "CONDITIONS",
    "DEFAULT_BRANCH",
    "DEFAULT_OUTPUT",
    "DO",
    "ELSE",
    "END",
    "EQUATIONS",
    "FOR",
    "GND",
    "HIGH",
    "HOLD_STATE",
    "IF",
    "INPUT",
    "LAT",
    "LATCHED",
    "LATFBK",
    "LOW",
    "MEALY_MACHINE",
    "MOORE_MACHINE",
    "NC",
    "NEXT_STATE",
    "OPTIONS",
    "OUTPUT",
    "OUTPUT_HOLD",
    "PIN",
    "PINFBK",
    "PRELOAD",
    "PRLDF",
    "REG",
    "REGFBK",
    "REGISTERED",
    "SETF",
    "SIGNATURE",
    "SIMULATION",
    "STATE",
    "STRING",
    "THEN",
    "TO",
    "TRACE_OFF",
    "TRACE_ON",
    "T_TAB",
    "VCC",
    "VECTOR",
    "WHILE",
};

// For each capital letter, the range of the reserved words that begin with
// it; a word is compared only with those of its first letter.
struct LetterWords {
    size_t begin = 0;
    size_t end = 0;
};
constexpr auto wordsByLetter = [] {
    std::array<LetterWords, 26> ranges{};
    size_t i = 0;
    for (size_t letter = 0; letter < ranges.size(); letter++) {
        ranges[letter].begin = i;
        while (i < std::size(reservedWords) && reservedWords[i][0] == static_cast<char>('A' + letter))
            i++;
        ranges[letter].end = i;
    }
    return ranges;
}();
static_assert(wordsByLetter.back().end == std::size(reservedWords), "reserved words out of letter order");

struct StringDef {
    std::string name;
    std::string text;
    bool hasText = false;
};

// Module state: the names issued so far and the STRING definitions.
struct KvlNames {
    uint32_t generation = 0;                   // of the store the names were issued for
    std::map<std::string, std::string> issued; // design name -> identifier
    std::set<std::string> taken;               // every identifier issued
    std::vector<StringDef> strings;
};

KvlNames kn;

bool staysLegal(const std::string &name)
{
    if (name.empty() || name.size() > KVL_NAME_MAX || !is_ascii_upper(static_cast<unsigned char>(name[0])))
        return false;
    for (unsigned char c : name)
        if (!is_ascii_upper(c) && !is_ascii_digit(c) && c != '_')
            return false;
    int index;
    return !kvl_is_keyword(name, index);
}

// "QX" and the first characters rewritten: a lower-case letter as '_' and
// its upper case, any other character but A-Z, 0-9 and '_' as its code.
std::string rewrite(const std::string &name)
{
    std::string out = "QX";
    for (size_t i = 0; i < name.size() && i < REWRITE_CHARS; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (is_ascii_lower(c)) {
            out += '_';
            out += upper_ascii(static_cast<char>(c));
        } else if (is_ascii_upper(c) || is_ascii_digit(c) || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += std::to_string(c);
        }
    }
    return out;
}

bool nameInUse(const std::string &id)
{
    return ddbGetObj(id) != nullptr || kn.taken.count(id) > 0;
}

const StringDef *findString(const std::string &name)
{
    for (const StringDef &d : kn.strings)
        if (d.name == name)
            return &d;
    return nullptr;
}

// Longest chain of STRING references below each name, found once per name
// by a depth-first search; a cycle counts as endless.
struct NestDepth {
    static constexpr int ENDLESS = std::numeric_limits<int>::max();
    std::unordered_map<std::string, int> depth; // done
    std::set<std::string> active;               // on the search path

    int of(const std::string &name)
    {
        auto it = depth.find(name);
        if (it != depth.end())
            return it->second;
        const StringDef *def = findString(name);
        if (!def || !def->hasText)
            return depth[name] = 0;
        if (active.count(name))
            return ENDLESS;
        active.insert(name);
        int deepest = -1;
        const char *cursor = def->text.c_str();
        for (std::string id = kvl_next_identifier(cursor); !id.empty(); id = kvl_next_identifier(cursor)) {
            int d = of(id);
            deepest = d == ENDLESS ? ENDLESS : std::max(deepest, d);
            if (deepest == ENDLESS)
                break;
        }
        active.erase(name);
        int result = deepest == ENDLESS ? ENDLESS : deepest + 1;
        // A definition without identifiers nests no deeper than a plain word.
        if (deepest < 0)
            result = 0;
        return depth[name] = result;
    }

    // The check at a starting depth: the deepest lookup stays within 100.
    bool fits(const std::string &name, int start)
    {
        int d = of(name);
        return d != ENDLESS && static_cast<long>(start) + 1 + d <= STRING_NEST_MAX;
    }
};

// The ioname object that declares the pin of the signal's base name.
DdbObject *pinDeclaration(const std::string &signal)
{
    std::string base = kvl_base_name(signal);
    DdbObject *decl;
    if (nrmexp_find_parent(ddbGetObj(base), decl, DDB_IONAME))
        return decl;
    if (nrmexp_find_parent(ddbGetObj(pl_complement_name(base)), decl, DDB_IONAME))
        return decl;
    return nullptr;
}

// The name without its complement marker, as a view of the name.
std::string_view stripMarker(const std::string &name)
{
    std::string_view bare = name;
    if (ddbIsComplementName(name))
        bare.remove_prefix(2);
    return bare;
}

void writeOperator(GrowString &gs, DdbObject *op)
{
    auto *spec = ddbSpec<DdbOperatorSpec>(op);
    const char *sep = spec && spec->code == OP_AND ? "*" : "+";
    bool first = true;
    for (DdbObject *operand : op->children) {
        if (!first)
            pl_str_append(gs, sep);
        first = false;
        if (operand->kind == DDB_OPERATOR)
            writeOperator(gs, operand);
        else
            pl_str_append(gs, pl_display_name(operand->name, PL_NAME_SLASH));
    }
}

} // namespace

// A legal KVL identifier; the same name gets the same identifier on every
// call, and no identifier is issued for two names.
std::string kvl_legal_name(const std::string &name)
{
    if (kn.generation != ddbGeneration()) {
        kn.issued.clear();
        kn.taken.clear();
        kn.generation = ddbGeneration();
    }
    auto it = kn.issued.find(name);
    if (it != kn.issued.end())
        return it->second;
    std::string result;
    if ((name == "VCC" || name == "GND" || staysLegal(name)) && !kn.taken.count(name)) {
        result = name;
    } else {
        std::string base = rewrite(name);
        result = base;
        for (unsigned long n = 1; nameInUse(result); n++)
            result = base + std::to_string(n);
    }
    kn.issued[name] = result;
    kn.taken.insert(result);
    return result;
}

const char *kvl_keyword(int index)
{
    if (index < 0 || index >= static_cast<int>(std::size(reservedWords)))
        return nullptr;
    return reservedWords[index].data(); // each a literal, ended by its NUL
}

bool kvl_is_keyword(const std::string &text, int &index)
{
    char first = text.empty() ? '\0' : upper_ascii(text[0]);
    if (first < 'A' || first > 'Z')
        return false;
    const LetterWords &words = wordsByLetter[static_cast<size_t>(first - 'A')];
    for (size_t i = words.begin; i < words.end; i++)
        if (same_nocase(text, reservedWords[i])) {
            index = static_cast<int>(i);
            return true;
        }
    return false;
}

void kvl_string_add(const std::string &name)
{
    kn.strings.push_back({name, "", false});
}

void kvl_string_set_text(const std::string &text)
{
    if (kn.strings.empty())
        return;
    kn.strings.back().text = text;
    kn.strings.back().hasText = true;
}

const char *kvl_string_lookup(const std::string &name)
{
    const StringDef *def = findString(name);
    return def && def->hasText ? def->text.c_str() : nullptr;
}

// The next word of letters, digits and '_', at most 33 characters of it.
std::string kvl_next_identifier(const char *&cursor)
{
    std::string id;
    if (!cursor)
        return id;
    while (*cursor && !is_word_char(static_cast<unsigned char>(*cursor)))
        cursor++;
    while (*cursor && is_word_char(static_cast<unsigned char>(*cursor)) && id.size() <= IDENT_COPY_MAX)
        id += *cursor++;
    return id;
}

bool kvl_string_check_recursion(const std::string &name, int depth)
{
    NestDepth nest;
    return nest.fits(name, depth);
}

bool kvl_string_check_all()
{
    NestDepth nest;
    bool ok = true;
    for (size_t i = 0; i < kn.strings.size(); i++) {
        if (!nest.fits(kn.strings[i].name, 0)) {
            pl_report(MSG_KVL_STRING_RECURSION, PL_ERROR, "KVLTODDB", kn.strings[i].name);
            ok = false;
        }
    }
    return ok;
}

// The name without its complement marker and its extension.
std::string kvl_base_name(const std::string &name)
{
    std::string_view bare = stripMarker(name);
    return std::string(bare.substr(0, bare.find('.')));
}

std::string kvl_name_extension(const std::string &name)
{
    size_t dot = name.find('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

DdbObject *kvl_find_suffixed(const std::string &name, const std::string &suffix, std::string &composed)
{
    composed = kvl_base_name(name) + suffix;
    if (DdbObject *obj = ddbGetObj(composed))
        return obj;
    return ddbGetObj(pl_complement_name(composed));
}

int kvl_is_active_high(const std::string &signal)
{
    DdbObject *decl = pinDeclaration(signal);
    return decl && ddbGetAttr(decl, "assert_low") ? 0 : 1;
}

std::string kvl_get_pin_attr(const std::string &signal, const std::string &attr)
{
    const char *value = ddbGetAttr(pinDeclaration(signal), attr);
    return value ? value : "";
}

void kvl_set_pin_attr(const std::string &signal, const std::string &attr, const std::string &value)
{
    DdbObject *decl = pinDeclaration(signal);
    if (!decl)
        return;
    ddbDeleteAttr(decl, attr);
    pl_add_attr(decl, attr, value);
}

void kvl_collect_signals(DdbObject *parent, DdbObject *expr)
{
    if (!expr)
        return;
    if (expr->kind == DDB_NODE) {
        pl_new_signal(parent, expr->name, 0);
        return;
    }
    std::vector<DdbObject *> operands = expr->children;
    for (DdbObject *operand : operands)
        kvl_collect_signals(parent, operand);
}

// The first netlist whose child at position side has the signal as its
// first or second argument.
// A netlist of the network whose child at position side has the signal
// (without its complement marker) as its first or second argument.
static bool netlist_has_signal(DdbObject *netlist, const std::string &bare, int side)
{
    if (netlist->kind != DDB_NETLIST)
        return false;
    DdbObject *params =
        side >= 1 && side <= netlist->childCount ? ddbGetNth(netlist, side, DDB_CHILDREN) : nullptr;
    for (int a = 1; params && a <= 2; a++) {
        DdbObject *sig = nrmexp_operand(params, a);
        if (sig && stripMarker(sig->name) == bare)
            return true;
    }
    return false;
}

// The links are followed from the side with fewer of them: the network's
// netlists, or the signal's parents up to their netlists (its node and its
// complement node, the argument over each, the parameter list, the netlist).
// So a design's size or a long SIMULATION section that names the signal
// does not make each lookup a scan of the other. When several netlists
// qualify, the network's oldest is the one.
DdbObject *kvl_find_netlist(DdbObject *network, const std::string &signal, int side)
{
    if (!network)
        return nullptr;
    std::string bare(stripMarker(signal));
    DdbObject *nodes[2] = {ddbGetObj(bare), ddbGetObj("@!" + bare)};
    size_t links = 0;
    for (DdbObject *node : nodes)
        if (node && (node->parentKinds & ddbKindBit(DDB_ARGUMENT)))
            links += node->parents.size();
    if (network->children.size() <= links) {
        for (DdbObject *netlist : network->children)
            if (netlist_has_signal(netlist, bare, side))
                return netlist;
        return nullptr;
    }
    std::vector<DdbObject *> found;
    for (DdbObject *node : nodes) {
        if (!node || !(node->parentKinds & ddbKindBit(DDB_ARGUMENT)))
            continue;
        for (DdbObject *arg : node->parents) {
            if (arg->children.empty() || arg->children.back() != node)
                continue;
            for (DdbObject *params : arg->parents)
                for (DdbObject *netlist : params->parents)
                    if (ddbHasRelative(netlist, network, DDB_PARENTS) &&
                        netlist_has_signal(netlist, bare, side) &&
                        std::find(found.begin(), found.end(), netlist) == found.end())
                        found.push_back(netlist);
        }
    }
    if (found.size() <= 1)
        return found.empty() ? nullptr : found.front();
    for (DdbObject *netlist : network->children)
        if (std::find(found.begin(), found.end(), netlist) != found.end())
            return netlist;
    return nullptr;
}

bool kvl_is_used(const std::string &signal)
{
    for (const std::string &n : {signal, pl_complement_name(signal)}) {
        DdbObject *node = ddbGetObj(n);
        if (!node)
            continue;
        if (nrmexp_is_equation_signal(n))
            return true;
        for (DdbObject *p : node->parents) {
            DdbObject *rhs;
            if (p->kind == DDB_ARGUMENT && nrmexp_find_parent(p, rhs, DDB_RHS_PARAMS))
                return true;
        }
    }
    return false;
}

// Replaces each "DEFCND_" placeholder under a state condition by its
// condition when that is a constant or an expression node, and drops the
// placeholders that stand under no state condition.
void kvl_remove_default_conditions(DdbObject *obj)
{
    if (!obj)
        return;
    std::vector<DdbObject *> children = obj->children;
    for (DdbObject *ph : children) {
        if (ph->deleted || !ph->name.starts_with("DEFCND_"))
            continue;
        DdbObject *cond;
        if (!nrmexp_find_parent(ph, cond, DDB_STATE_CONDITION)) {
            ddbUnlink(ph, obj);
            continue;
        }
        DdbObject *c = ph->children.empty() ? nullptr : ph->children.back();
        bool constant = c && (c->name == "VCC" || c->name == "GND");
        bool expression = c && c->kind == DDB_NODE && !c->children.empty();
        if (constant || expression) {
            ddbReplaceChild(cond, ph, c);
            ddbUnlink(ph, obj);
        }
    }
}

void kvl_expression_text(GrowString &gs, DdbObject *expr)
{
    if (!expr)
        return;
    if (expr->children.empty()) {
        pl_str_append(gs, expr->name);
        return;
    }
    DdbObject *top = expr->children.back();
    if (top->kind == DDB_OPERATOR)
        writeOperator(gs, top);
    else
        pl_str_append(gs, pl_display_name(top->name, PL_NAME_SLASH));
}

void kvl_reset_names()
{
    kn = KvlNames();
    kn.generation = ddbGeneration();
}
