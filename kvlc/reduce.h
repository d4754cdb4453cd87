// reduce.h: two-level reduction of the equations (the last logic phase of
// brisel and of quelm).
//
// Internal equations are substituted into the equations that read them; every
// equation then takes the form, its own or its De Morgan complement, with
// fewer product terms; emulation inputs too large in both forms are dropped;
// and every equation becomes a sum of products of signals. Beyond removing
// contradictory and repeated products and folding constants there is no
// minimisation.
#pragma once
#include <cstdint>
#include "ddb/ddb.h"
#include "kvlc/sopexpand.h"

// The bounds past which an equation is too large to reduce: the operators
// and signals that the copies of internal equations may add to one equation
// (a chain of internal equations that each read the one before more than
// once grows as a power of its length), and what the sum-of-products
// expansion of one may hold. The shipped examples and the designs that fit a
// shipped part add a few hundred, the bench's largest generated machines
// some tens of thousands.
struct ReduceBounds {
    size_t substitution = size_t(1) << 21;
    SopLimits expansion = SOP_LIMITS;
};

// How the reduction runs.
struct ReduceOptions {
    bool expand = true;          // force the sum-of-products expansion
    bool verbose = false;        // print each equation's product-term counts
    bool demorgan = true;        // allow the complement (De Morgan) form
    int16_t limit = 1000;        // the product-term limit (PARJKPTERM)
    bool user_minimized = false; // stop after the substitution
    ReduceBounds bounds{};
};

// The phase (brisel's "nrmexp" step). Returns true, or false when internal
// equations read each other in a cycle or an equation is too large to
// reduce (reported with `module`).
bool reduce_two_level(DdbObject *root, const ReduceOptions &options, const char *module);

// What became of an equation brought to a sum of products.
enum class SopResult {
    done,
    foreign_operator, // it holds an operator that is neither AND nor OR (its XORs expanded)
    too_large,        // its expansion would pass the bounds (reported as E4449 with the
                      // module word); it is left as it stood
};

// Rewrites the equation on signal `eqn` in place as a sum of products, its
// XORs and XNORs expanded first, unless it holds another operator or its
// expansion would pass `limits`.
SopResult expand_to_sop(DdbObject *eqn, const char *module, const SopLimits &limits = SOP_LIMITS);

// True when expression `expr` is a signal, an AND of signals, or an OR of
// signals and ANDs of signals.
bool is_two_level(DdbObject *expr);

// In the sum of products on `eqn`: drops the products holding a literal and
// its complement; drops a product equal to a later one.
void drop_contradictions(DdbObject *eqn);
void drop_duplicate_terms(DdbObject *eqn);

// Folds VCC and GND through every operator of the expression on `eqn`.
void fold_constants(DdbObject *eqn);

// Replaces every signal of the expression on `eqn` that is itself an equation
// by a copy of that equation's expression, to the end of every chain. Returns
// false when a chain leads back to an equation already being substituted
// (reported as E4347 with `module`); that reference is left as it stands.
// Returns false too when the copies would add more than `limit` operators
// and signals (E4448); the substitution then stops.
bool substitute_internal(DdbObject *eqn, const char *module, size_t limit = ReduceBounds{}.substitution);
