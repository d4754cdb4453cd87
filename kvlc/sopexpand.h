// sopexpand.h: the sum-of-products expansion of one expression, with the
// bounds that keep a runaway expansion from taking the machine.
//
// The expansion multiplies out every OR below an AND; a product of many wide
// sums grows as the product of their widths. It keeps its products compact
// (each a run of numbers of the expression's distinct signals), counts what
// it holds against its bounds and stops as soon as it would pass one, and
// handles a waiting break as it goes, so that neither a break nor the memory
// waits for the end of an expansion that would not end.
#pragma once
#include <cstddef>
#include <functional>
#include <span>

#include "ddb/ddb.h"

// What one expansion may hold at once: its product terms (the intermediate
// ones included) and the memory of their lists. Every shipped example and
// every design that fits a shipped part stays thousands of times below both.
struct SopLimits {
    size_t products;
    size_t bytes;
};
inline constexpr SopLimits SOP_LIMITS{size_t(1) << 24, size_t(768) << 20};

// Expands expression `e` (its inversions pushed to the leaves, its operators
// ANDs and ORs) and hands
// `each` every distinct product once, in the order the expansion first made
// it, as its literals in the order they were added; an empty product stands
// for VCC. A GND literal drops a product, a VCC literal is left out, a
// literal whose complement twin is there drops the product, a literal there
// already is not added again. Returns false, having handed over nothing, when
// the expansion would pass `limits`.
bool sop_products(DdbObject *e, const SopLimits &limits,
                  const std::function<void(std::span<DdbObject *const>)> &each);
