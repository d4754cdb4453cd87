// symtab.h: the simulator's symbols and its one table of names.
//
// Every name, number literal and temporary value of a simulation program is a
// SimSymbol. Named symbols live in the SymbolTable, an order-4 B-tree keyed by
// the name (byte-wise, so names are case-sensitive). The same B-tree shape,
// keyed the same way, holds the kernel's process and signal-state tables; its
// walk order (a page's items, then its leftmost subtree, then each item's
// right subtree) decides the order in which processes run.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/btree.h"

// Symbol kinds; for names the kind is also the token the lexer returns.
enum SymbolKind : int16_t {
    SK_PROC_KW = 136,
    SK_FUNC_KW = 137,
    SK_RETURN = 138,
    SK_IF = 139,
    SK_ELSE = 140,
    SK_WHILE = 141,
    SK_MESSAGE = 142,
    SK_QUERY = 143,
    SK_STRING = 144,
    SK_PARAM = 145,   // parameter reference $n (token only)
    SK_REFHOLD = 146, // reference holder: one member, the referenced symbol
    SK_VAR = 147,     // variable or signal
    SK_CONST = 148,   // unnamed number constant
    SK_PROC = 149,
    SK_FUNC = 150,
    SK_BUILTIN = 151,
    SK_LOAD = 154,
    SK_EXIT = 155,
    SK_CREATE = 157,
    SK_WRITE = 158,
    SK_CLOSE = 159,
    SK_DO = 161,
    SK_THEN = 162,
    SK_FOR = 163,
    SK_TO = 164,
    SK_DOWNTO = 165,
    SK_ENABLE = 166,
    SK_DISABLE = 167,
    SK_ARRAY = 168,
    SK_TRACE = 169,
    SK_SIMULATE = 170,
    SK_PROCESS = 171,
    SK_INTERPOSE = 172,
    SK_DRIVE = 173,
    SK_PRELOAD = 174,
    SK_INITIALIZE = 175,
};

// Built-in functions, stored in a built-in symbol's `builtin` field.
enum BuiltinId : int16_t {
    BI_NONE,
    BI_ISUNKNOWN,
    BI_ISENABLED,
    BI_ISDISABLED,
    BI_ISRISING,
    BI_ISFALLING,
    BI_ISDRIVEN,
    BI_SQRT,
    BI_ABS,
    BI_LOG,
    BI_LOG2,
    BI_LOG10,
};

struct SignalState;

// One name, constant or temporary.
struct SimSymbol {
    std::unique_ptr<std::string> name; // null for constants and temporaries
    int16_t kind = SK_VAR;
    int16_t enabled = 1;
    int16_t driven = 0;
    std::vector<SimSymbol *> elements; // array elements, index 0 first
    std::vector<SimSymbol *> members;  // group members, member 0 least significant
    float value = -1.0f;
    int32_t code = -1; // procedure, function, process: body position (-1: none)
    BuiltinId builtin = BI_NONE;
    bool temp = false;            // an argument temporary owned by the value stack
    SignalState *state = nullptr; // the kernel's state of a watched signal
    uint32_t set_mark = 0;        // the kernel's set mark when the program last set it between steps

    int member_count() const { return static_cast<int>(members.size()); }
    int array_size() const { return static_cast<int>(elements.size()); }
    bool is_group() const { return !members.empty(); }
};

// Every change of a symbol's value, enable flag or members goes through
// sym_touch first: for a watched signal it tells the kernel (which keeps the
// signal's view as it was before the change, for its snapshot).
void signal_touched(SignalState *S, bool members_change);
inline void sym_touch(SimSymbol *s, bool members_change = false)
{
    if (s->state) [[unlikely]]
        signal_touched(s->state, members_change);
}

// The simulator's names: an order-4 B-tree (support/btree.h) of records
// under their names.
template <typename T> using NameTree = BTree<std::string, T>;

// Module state: the table of names and every symbol the run has made.
struct SymbolTable {
    NameTree<SimSymbol> names;                          // in the table's walk order
    std::unordered_map<std::string, SimSymbol *> index; // the same names, for lookups
    std::unordered_set<SimSymbol *> all;                // every live symbol, for release at the end
    std::vector<SimSymbol *> spare;                     // released temporaries, ready for reuse
    // The number literals of the program, one constant per value: no
    // statement writes a literal, and each statement the program runs
    // would otherwise add its own.
    std::unordered_map<int32_t, SimSymbol *> numbers;
    int temps_out = 0; // temporaries handed out and not yet released or kept
    SimSymbol *dot = nullptr;                           // the calculator's result variable "."
    SimSymbol *alpha[2] = {nullptr, nullptr};
    // The symbols of names read lately, by a hash of the name: a program
    // names the same few signals over and over, and a named symbol lives
    // as long as the table.
    static constexpr size_t RECENT = 256;
    SimSymbol *recent[RECENT] = {};

    SymbolTable() = default;
    SymbolTable(const SymbolTable &) = delete;
    SymbolTable &operator=(const SymbolTable &) = delete;
    ~SymbolTable();
};

// Enters the keywords, the predefined names and the built-ins.
// Returns 0 or -5521.
int sym_init(SymbolTable &st);

// The named symbol, or null.
SimSymbol *sym_lookup(SymbolTable &st, const std::string &name);

// The symbol of `name`, entered with `kind` and `value` when it is not there yet.
SimSymbol *sym_enter(SymbolTable &st, const std::string &name, int kind, float value);

// The symbol of a name the lexer read, entered as a variable (value -1) when
// it is not there yet: sym_enter through the table of recent names.
SimSymbol *sym_enter_name(SymbolTable &st, std::string_view name);

// A new unnamed symbol (constant or temporary) outside the table.
SimSymbol *sym_new(SymbolTable &st, int kind, float value);
// The constant of number literal `v`.
SimSymbol *sym_number(SymbolTable &st, int32_t v);

// A temporary (an argument constant or reference holder) owned by the value
// stack: a released one is reused, so that passing arguments allocates
// nothing once the run has warmed up.
SimSymbol *sym_new_temp(SymbolTable &st, int kind, float value);

// Releases a temporary made by sym_new_temp for reuse; anything else (and a
// temporary released already) is left alone.
void sym_free(SymbolTable &st, SimSymbol *s);

// The name of `s` as errors print it: "Unknown" for a nameless symbol.
const char *sym_name(const SimSymbol *s);

// The initial value a named variable gets from `initialize`.
float sym_initial_value(const std::string &name);
