// symtab.cpp: the simulator's symbols, keywords, predefined names and built-ins.
#include "sim/symtab.h"
#include "platform/ascii.h"

#include <cctype>

namespace {

// A reserved word and the token the lexer returns for it. "begin" and "end" map to the brace
// characters, so both spellings lex the same, and "exit" and "quit" share one token.
struct KeywordDef {
    const char *word;
    int token;
};

// sym_init enters each word twice, as written and as upper_text gives it, so "while" and "WHILE"
// are keywords but "While" is not.
const KeywordDef keyword_table[] = {
    {"proc", SK_PROC_KW},
    {"func", SK_FUNC_KW},
    {"if", SK_IF},
    {"enable", SK_ENABLE},
    {"disable", SK_DISABLE},
    {"drive", SK_DRIVE},
    {"else", SK_ELSE},
    {"while", SK_WHILE},
    {"begin", '{'},
    {"end", '}'},
    {"for", SK_FOR},
    {"to", SK_TO},
    {"downto", SK_DOWNTO},
    {"return", SK_RETURN},
    {"simulate", SK_SIMULATE},
    {"preload", SK_PRELOAD},
    {"process", SK_PROCESS},
    {"trace", SK_TRACE},
    {"interpose", SK_INTERPOSE},
    {"do", SK_DO},
    {"array", SK_ARRAY},
    {"message", SK_MESSAGE},
    {"create", SK_CREATE},
    {"write", SK_WRITE},
    {"close", SK_CLOSE},
    {"query", SK_QUERY},
    {"load", SK_LOAD},
    {"exit", SK_EXIT},
    {"quit", SK_EXIT},
    {"initialize", SK_INITIALIZE},
    {"then", SK_THEN},
};

struct PredefDef {
    const char *name;
    float value;
};

// These values agree with sym_initial_value for the same names, so `initialize` sets each
// predefined name back to the value it starts with.
const PredefDef predef_table[] = {
    {"alpha", 0.0f}, {"vcc", 1.0f}, {"gnd", 0.0f}, {"race", -2.0f}, {"unknown", -1.0f},
};

struct BuiltinDef {
    const char *name;
    BuiltinId id;
};

const BuiltinDef builtin_table[] = {
    {"isunknown", BI_ISUNKNOWN},
    {"isenabled", BI_ISENABLED},
    {"isdisabled", BI_ISDISABLED},
    {"isrising", BI_ISRISING},
    {"isfalling", BI_ISFALLING},
    {"isdriven", BI_ISDRIVEN},
    {"sqrt", BI_SQRT},
    {"abs", BI_ABS},
    {"log", BI_LOG},
    {"log2", BI_LOG2},
    {"log10", BI_LOG10},
};

} // namespace

// Deletes every symbol in `all`: named, constant and temporary, including spare ones. The pointers
// left in names, index, numbers, recent and spare dangle after this.
SymbolTable::~SymbolTable()
{
    for (SimSymbol *s : all)
        delete s;
}

// Looks the name up exactly and case-sensitively through the hash index, not by walking the
// B-tree.
SimSymbol *sym_lookup(SymbolTable &st, const std::string &name)
{
    auto it = st.index.find(name);
    return it == st.index.end() ? nullptr : it->second;
}

// An existing symbol is returned untouched and `kind` and `value` are ignored. A new one is put in
// all three containers: `all` for release, `names` for walk order, and `index` for lookup.
SimSymbol *sym_enter(SymbolTable &st, const std::string &name, int kind, float value)
{
    if (SimSymbol *s = sym_lookup(st, name))
        return s;
    auto *s = new SimSymbol;
    s->name = std::make_unique<std::string>(name);
    s->kind = static_cast<int16_t>(kind);
    s->value = value;
    st.all.insert(s);
    st.names.insert(name, s);
    st.index.emplace(name, s);
    return s;
}

SimSymbol *sym_enter_name(SymbolTable &st, std::string_view name)
{
    // FNV-1a over the bytes. Two names can land in the same one of the 256 slots, so a hit also
    // needs the name to compare equal.
    uint32_t h = 2166136261u; // FNV-1a
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    // A reference into the cache, so the assignment on a miss replaces whatever name held the
    // slot. Named symbols live as long as the table, so a cached pointer never dangles.
    SimSymbol *&slot = st.recent[h % SymbolTable::RECENT];
    if (slot && *slot->name == name)
        return slot;
    // On a miss the slot gets sym_enter's result, which may be an existing keyword or built-in
    // rather than a new variable.
    slot = sym_enter(st, std::string(name), SK_VAR, -1.0f);
    return slot;
}

// Only `all` holds it: it has no name, so lookups never find it, and the destructor still frees
// it.
SimSymbol *sym_new(SymbolTable &st, int kind, float value)
{
    auto *s = new SimSymbol;
    s->kind = static_cast<int16_t>(kind);
    s->value = value;
    st.all.insert(s);
    return s;
}

// One constant per literal value: writing 5 twice in a program yields the same symbol.
SimSymbol *sym_number(SymbolTable &st, int32_t v)
{
    SimSymbol *&s = st.numbers[v];
    if (!s)
        s = sym_new(st, SK_CONST, static_cast<float>(v));
    return s;
}

// Every field a statement reads is reset here, because a reused spare still holds the last
// caller's kind, flags, members and value. With no spare, a fresh symbol is pushed and popped at
// once.
SimSymbol *sym_new_temp(SymbolTable &st, int kind, float value)
{
    if (st.spare.empty())
        st.spare.push_back(sym_new(st, kind, value));
    SimSymbol *s = st.spare.back();
    st.spare.pop_back();
    s->kind = static_cast<int16_t>(kind);
    s->enabled = 1;
    s->driven = 0;
    s->members.clear();
    s->value = value;
    s->temp = true;
    st.temps_out++;
    return s;
}

void sym_free(SymbolTable &st, SimSymbol *s)
{
    // Rejects null, named symbols and non-temporaries. Clearing `temp` makes a second release a
    // no-op, so a symbol never enters `spare` twice and `temps_out` never drops twice for it.
    if (!s || s->name || !s->temp)
        return;
    s->temp = false;
    st.temps_out--;
    st.spare.push_back(s);
}

const char *sym_name(const SimSymbol *s)
{
    return s && s->name ? s->name->c_str() : "Unknown";
}

// Only the all-lower and all-upper spellings match. "Vcc", for example, gets -1.
float sym_initial_value(const std::string &name)
{
    if (name == "vcc" || name == "VCC")
        return 1.0f;
    if (name == "gnd" || name == "GND" || name == "alpha" || name == "ALPHA")
        return 0.0f;
    if (name == "race" || name == "RACE")
        return -2.0f;
    return -1.0f;
}

// Keywords are entered first. Because sym_enter keeps the first entry for a name, a later
// predefined or built-in name equal to a keyword would stay a keyword.
int sym_init(SymbolTable &st)
{
    try {
        for (const KeywordDef &k : keyword_table) {
            sym_enter(st, k.word, k.token, 0.0f);
            sym_enter(st, upper_text(k.word), k.token, 0.0f);
        }
        st.dot = sym_enter(st, ".", SK_VAR, 0.0f);
        for (const PredefDef &p : predef_table) {
            sym_enter(st, p.name, SK_VAR, p.value);
            sym_enter(st, upper_text(p.name), SK_VAR, p.value);
        }
        st.alpha[0] = sym_lookup(st, "alpha");
        st.alpha[1] = sym_lookup(st, "ALPHA");
        for (const BuiltinDef &b : builtin_table) {
            // The built-in id is set on whatever symbol sym_enter returns, for both spellings.
            sym_enter(st, b.name, SK_BUILTIN, 0.0f)->builtin = b.id;
            sym_enter(st, upper_text(b.name), SK_BUILTIN, 0.0f)->builtin = b.id;
        }
    } catch (const std::bad_alloc &) {
        return -5521;
    }
    return 0;
}
