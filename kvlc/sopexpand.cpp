// sopexpand.cpp: the sum-of-products expansion of one expression.
//
// The expression's distinct signals are numbered first; a product is then
// its literal count followed by the numbers of its literals, and a list of
// products one array of such runs. The lists count what they hold in the
// expansion's state, so that a list about to grow past the bounds stops the
// whole expansion instead of growing. The walk polls for a break every few
// thousand products. Repeated products are found at the end through a hash
// of each product's sorted literals.
#include "kvlc/sopexpand.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ddb/parslib.h"
#include "support/breakh.h"

namespace {

enum LeafKind : uint8_t { LEAF_SIGNAL, LEAF_VCC, LEAF_GND };
constexpr uint32_t NO_TWIN = UINT32_MAX;
constexpr uint32_t POLL_EVERY = 4096; // products between two polls for a break

// The distinct signals of the expression, numbered in the order first met.
struct Leaves {
    std::vector<DdbObject *> objects;
    std::vector<uint32_t> twin; // the number of the complement twin, or NO_TWIN
    std::vector<LeafKind> kind;
    std::unordered_map<const DdbObject *, uint32_t> number;
};

// The state of one expansion.
struct Expansion {
    SopLimits limits;
    Leaves leaves;
    size_t bytes = 0;    // what the product lists hold
    size_t products = 0; // the products they hold
    bool too_large = false;
    uint32_t since_poll = 0;
};

// Takes `bytes` more of the expansion's memory; false (and the expansion
// stopped) when that would pass its bound.
bool take_bytes(Expansion &x, size_t bytes)
{
    if (x.too_large || x.bytes + bytes > x.limits.bytes) {
        x.too_large = true;
        return false;
    }
    x.bytes += bytes;
    return true;
}

// Counts one product made and handles a waiting break now and then.
void tick(Expansion &x)
{
    if (++x.since_poll == POLL_EVERY) {
        x.since_poll = 0;
        break_poll();
    }
}

// A list of products, each its literal count and then its leaf numbers;
// what it holds is counted in its expansion.
class ProductList {
public:
    explicit ProductList(Expansion &x) : x_(&x) {}
    ProductList(const ProductList &) = delete;
    ProductList &operator=(const ProductList &) = delete;
    ProductList &operator=(ProductList &&other) noexcept
    {
        if (this != &other) {
            release();
            words_.swap(other.words_);
            std::swap(count_, other.count_);
        }
        return *this;
    }
    ~ProductList() { release(); }

    size_t size() const { return count_; }

    // Adds the product of the literals `lits` and `extra` (none when null);
    // false when the expansion would pass its bounds.
    bool add(std::span<const uint32_t> lits, const uint32_t *extra)
    {
        size_t need = 1 + lits.size() + (extra ? 1 : 0);
        if (x_->products + 1 > x_->limits.products) {
            x_->too_large = true;
            return false;
        }
        if (!reserve(words_.size() + need))
            return false;
        words_.push_back(static_cast<uint32_t>(need - 1));
        words_.insert(words_.end(), lits.begin(), lits.end());
        if (extra)
            words_.push_back(*extra);
        ++count_;
        ++x_->products;
        return true;
    }

    size_t words() const { return words_.size(); }

    // Calls f(literals) for each product, in order, until f returns false.
    template <class F> void each(F f) const
    {
        for (size_t at = 0; at < words_.size(); at += 1 + words_[at])
            if (!f(std::span<const uint32_t>(words_.data() + at + 1, words_[at])))
                return;
    }

private:
    // Room for `words` words, taken from the expansion's memory first.
    bool reserve(size_t words)
    {
        if (words <= words_.capacity())
            return true;
        size_t grown = std::max({words, 2 * words_.capacity(), size_t(64)});
        if (!take_bytes(*x_, (grown - words_.capacity()) * sizeof(uint32_t)))
            return false;
        words_.reserve(grown);
        return true;
    }

    void release()
    {
        x_->bytes -= words_.capacity() * sizeof(uint32_t);
        x_->products -= count_;
        std::vector<uint32_t>().swap(words_);
        count_ = 0;
    }

    Expansion *x_;
    std::vector<uint32_t> words_;
    size_t count_ = 0;
};

bool is_node(const DdbObject *o)
{
    return o && o->kind == DDB_NODE;
}

// Numbers the distinct signals below `e`, each with its kind and the
// number of its complement twin when that stands in the expression too.
void number_leaves(DdbObject *e, Leaves &leaves)
{
    if (is_node(e)) {
        if (leaves.number.emplace(e, uint32_t(leaves.objects.size())).second) {
            leaves.objects.push_back(e);
            leaves.kind.push_back(e->name == "VCC" ? LEAF_VCC : e->name == "GND" ? LEAF_GND : LEAF_SIGNAL);
        }
        return;
    }
    if (e && e->kind == DDB_OPERATOR)
        for (DdbObject *k : e->children)
            number_leaves(k, leaves);
}

void find_twins(Leaves &leaves)
{
    leaves.twin.assign(leaves.objects.size(), NO_TWIN);
    for (size_t i = 0; i < leaves.objects.size(); ++i) {
        if (leaves.kind[i] != LEAF_SIGNAL)
            continue;
        auto it = leaves.number.find(ddbGetObj(pl_complement_name(leaves.objects[i]->name)));
        if (it != leaves.number.end())
            leaves.twin[i] = it->second;
    }
}

// The products of `so_far`, each with leaf `n` added, into `out`.
void add_leaf(Expansion &x, uint32_t n, const ProductList &so_far, ProductList &out)
{
    LeafKind kind = x.leaves.kind[n];
    if (kind == LEAF_GND)
        return;
    uint32_t twin = x.leaves.twin[n];
    so_far.each([&](std::span<const uint32_t> p) {
        tick(x);
        // A product never holds a literal with its twin: one of the two ends the scan.
        const uint32_t *extra = kind == LEAF_VCC ? nullptr : &n;
        for (uint32_t l : p) {
            if (l == twin)
                return true;
            if (l == n)
                extra = nullptr;
        }
        return out.add(p, extra);
    });
}

void expand(Expansion &x, DdbObject *e, const ProductList &so_far, ProductList &out);

// An AND passes each operand's products on to the next operand.
void expand_and(Expansion &x, DdbObject *e, const ProductList &so_far, ProductList &out)
{
    const ProductList *in = &so_far;
    ProductList cur(x);
    for (DdbObject *k : e->children) {
        ProductList next(x);
        expand(x, k, *in, next);
        if (x.too_large)
            return;
        cur = std::move(next);
        in = &cur;
        if (cur.size() == 0)
            return;
    }
    if (in == &cur && out.size() == 0) {
        out = std::move(cur);
        return;
    }
    in->each([&](std::span<const uint32_t> p) { return out.add(p, nullptr); });
}

// The products of `e` continued from `so_far`, in walk order: an OR gives
// one continuation per alternative. An operator other than AND and OR has
// no products (the caller expands none that holds one).
void expand(Expansion &x, DdbObject *e, const ProductList &so_far, ProductList &out)
{
    if (is_node(e)) {
        add_leaf(x, x.leaves.number.at(e), so_far, out);
        return;
    }
    const DdbOperatorSpec *spec = e && e->kind == DDB_OPERATOR ? ddbSpec<DdbOperatorSpec>(e) : nullptr;
    if (spec && spec->code == OP_OR) {
        for (DdbObject *k : e->children) {
            expand(x, k, so_far, out);
            if (x.too_large)
                return;
        }
    } else if (spec && spec->code == OP_AND) {
        expand_and(x, e, so_far, out);
    }
}

// A hash of a product's literals, in the order given.
uint64_t hash_of(std::span<const uint32_t> lits)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t l : lits)
        h = (h ^ l) * 1099511628211ull;
    return h ^ lits.size();
}

// The products of `all` that repeat an earlier one (as sets of literals):
// marked in `repeat`. Each product's literals are sorted into a copy of the
// list, where a hash table of the products kept so far (index + 1, 0 for an
// empty slot) finds its equal. False when the copy and the table would pass
// the memory bound.
bool find_repeats(Expansion &x, const ProductList &all, std::vector<bool> &repeat)
{
    size_t n = all.size(), slots = 16;
    while (slots < 2 * n)
        slots *= 2;
    size_t bytes = (all.words() + n + slots) * sizeof(uint32_t) + n / 8;
    if (!take_bytes(x, bytes))
        return false;
    std::vector<uint32_t> sorted, start, table(slots, 0);
    sorted.reserve(all.words());
    start.reserve(n);
    repeat.assign(n, false);
    all.each([&](std::span<const uint32_t> p) {
        start.push_back(static_cast<uint32_t>(sorted.size()));
        sorted.push_back(static_cast<uint32_t>(p.size()));
        sorted.insert(sorted.end(), p.begin(), p.end());
        std::sort(sorted.end() - static_cast<std::ptrdiff_t>(p.size()), sorted.end());
        return true;
    });
    auto product = [&](uint32_t i) {
        return std::span<const uint32_t>(sorted.data() + start[i] + 1, sorted[start[i]]);
    };
    for (uint32_t i = 0; i < n; ++i) {
        tick(x);
        std::span<const uint32_t> p = product(i);
        size_t s = hash_of(p) & (slots - 1);
        while (table[s] && !std::ranges::equal(product(table[s] - 1), p))
            s = (s + 1) & (slots - 1);
        if (table[s])
            repeat[i] = true;
        else
            table[s] = i + 1;
    }
    x.bytes -= bytes;
    return true;
}

} // namespace

bool sop_products(DdbObject *e, const SopLimits &limits,
                  const std::function<void(std::span<DdbObject *const>)> &each)
{
    Expansion x{limits, {}};
    number_leaves(e, x.leaves);
    find_twins(x.leaves);
    ProductList start(x), all(x);
    if (!start.add({}, nullptr))
        return false;
    expand(x, e, start, all);
    std::vector<bool> repeat;
    if (x.too_large || !find_repeats(x, all, repeat))
        return false;
    std::vector<DdbObject *> lits;
    size_t i = 0;
    all.each([&](std::span<const uint32_t> p) {
        tick(x);
        if (!repeat[i++]) {
            lits.clear();
            for (uint32_t l : p)
                lits.push_back(x.leaves.objects[l]);
            each(lits);
        }
        return true;
    });
    return true;
}
