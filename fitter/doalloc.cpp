// doalloc.cpp: the product-term steering allocator: requests from the
// placed cells, the split of the requests over the two rings, the bounded
// search of each ring, the failure reasons and the .alc dump.
#include "fitter/doalloc.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "fitter/fitter.h"
#include "fitter/placepin.h"
#include "platform/files.h"

namespace {

// The allocator's working record of one request.
struct AllocEquation {
    int16_t id = 0; // the request's cell; 0 = an empty slot of a group
    int16_t size = 0;
    int16_t position = 0;
    int16_t pin_id = 0; // the id when a pin user
    int16_t mc_id = 0;  // the id when a macrocell user
    int16_t placed = 0; // 1 once pre-placed
    uint8_t nu = 0, u = 0, l = 0, nl = 0;
};

// Owners of one macrocell's groups, pin and equation: a record id, 0 free,
// -1 blocked.
struct MacrocellSlot {
    int16_t up = 0, low = 0, pin = 0, eqn = 0;
    uint8_t up_fixed = 0, low_fixed = 0, pin_fixed = 0, eqn_fixed = 0;
    int16_t nptbs = 0; // the size of the EQN owner
};

// The groups a way takes, relative to macrocell j.
enum WayGroup : int { LOW_PREV, UP_J, LOW_J, UP_NEXT };
struct Way {
    int count;
    WayGroup group[4];
};

// Size priority tables, index = size 0..4; a higher value sorts first.
const int attempt_priority[3][5] = {{0, 1, 2, 3, 4}, {0, 1, 4, 2, 3}, {0, 4, 1, 2, 3}};
const int resort_priority[3][5] = {{0, 1, 2, 3, 4}, {0, 3, 2, 1, 4}, {0, 3, 1, 2, 4}};

// State of one steer_alloc call.
struct AllocRun {
    const AllocMap &map;
    std::vector<MacrocellSlot> slot; // 0..M
    int wide = 0;                    // some request has a size above 2
    int tried = 0;                   // orders tried in the current search
    bool all_free = true;            // no request has a position
};

int priority_of(const int *table, int size)
{
    return size >= 0 && size <= 4 ? table[size] : -1;
}

// The groups of way `type` for an equation of `size`; count 0 when none.
Way way_of(int size, int type)
{
    switch (size) {
    case 1:
        return type == 1 ? Way{1, {UP_J}} : Way{1, {LOW_J}};
    case 2:
        return type == 1   ? Way{2, {LOW_PREV, UP_J}}
               : type == 2 ? Way{2, {UP_J, LOW_J}}
                           : Way{2, {LOW_J, UP_NEXT}};
    case 3:
        return type == 3 ? Way{3, {LOW_PREV, UP_J, LOW_J}} : Way{3, {UP_J, LOW_J, UP_NEXT}};
    case 4:
        return Way{4, {LOW_PREV, UP_J, LOW_J, UP_NEXT}};
    default:
        return Way{0, {}};
    }
}

// The owner word and fixed flag of one group relative to macrocell j.
struct GroupRef {
    int16_t *owner;
    uint8_t *fixed;
};
GroupRef group_at(AllocRun &r, int j, WayGroup g)
{
    switch (g) {
    case LOW_PREV: {
        MacrocellSlot &s = r.slot[static_cast<size_t>(r.map.prev[j])];
        return {&s.low, &s.low_fixed};
    }
    case UP_J:
        return {&r.slot[j].up, &r.slot[j].up_fixed};
    case LOW_J:
        return {&r.slot[j].low, &r.slot[j].low_fixed};
    default: {
        MacrocellSlot &s = r.slot[static_cast<size_t>(r.map.next[j])];
        return {&s.up, &s.up_fixed};
    }
    }
}

bool way_allowed(const AllocRun &r, int size, int type)
{
    return size != 2 || type == 2 || r.wide;
}

// The macrocell may hold the record: its equation is free or is the record
// at its own fixed position, and a pin user finds its pin free or its own.
bool compatible(const AllocRun &r, const AllocEquation &e, int j)
{
    const MacrocellSlot &s = r.slot[static_cast<size_t>(j)];
    if (s.eqn != 0 && !(s.eqn == e.id && e.position == j))
        return false;
    return !e.pin_id || s.pin == 0 || s.pin == e.id;
}

bool feasible(AllocRun &r, const AllocEquation &e, int j, int type)
{
    if (!compatible(r, e, j))
        return false;
    if (e.size == 0)
        return true;
    Way w = way_of(e.size, type);
    if (w.count == 0)
        return false;
    for (int k = 0; k < w.count; ++k)
        if (*group_at(r, j, w.group[k]).owner != 0)
            return false;
    return true;
}

void set_owner(int16_t &owner, uint8_t &fixed_flag, int16_t id, int fixed)
{
    uint8_t keep = owner == id && fixed_flag;
    owner = id;
    fixed_flag = static_cast<uint8_t>(fixed || keep);
}

// Takes way `type` (any for size 0) at macrocell j with the caller's fixed flag.
void take(AllocRun &r, const AllocEquation &e, int j, int type, int fixed)
{
    MacrocellSlot &s = r.slot[static_cast<size_t>(j)];
    if (e.size > 0) {
        Way w = way_of(e.size, type);
        for (int k = 0; k < w.count; ++k) {
            GroupRef g = group_at(r, j, w.group[k]);
            set_owner(*g.owner, *g.fixed, e.id, fixed);
        }
    }
    if (e.size > 0 || e.mc_id) {
        set_owner(s.eqn, s.eqn_fixed, e.id, fixed);
        s.nptbs = e.size;
    }
    if (e.pin_id)
        set_owner(s.pin, s.pin_fixed, e.id, fixed);
}

// The ways an equation of `size` may take, in the order they are tried
// (the reverse walk tries the size-2 ways from the other side); empty for
// sizes without a way.
std::span<const int> way_types(int size, bool reverse)
{
    static const int one[] = {1, 3}, two[] = {1, 2, 3}, two_reverse[] = {3, 2, 1}, three[] = {3, 1}, four[] = {1};
    switch (size) {
    case 1:
        return one;
    case 2:
        return reverse ? std::span<const int>(two_reverse) : std::span<const int>(two);
    case 3:
        return three;
    case 4:
        return four;
    default:
        return {};
    }
}

// Places a record at macrocell j by the first way that is free.
bool place_at(AllocRun &r, const AllocEquation &e, int j, bool reverse, int fixed = 0)
{
    if (e.size == 0) {
        if (!compatible(r, e, j))
            return false;
        take(r, e, j, 0, fixed);
        return true;
    }
    for (int type : way_types(e.size, reverse))
        if (way_allowed(r, e.size, type) && feasible(r, e, j, type)) {
            take(r, e, j, type, fixed);
            return true;
        }
    return false;
}

// Ways to place a record at its own position; *way the last feasible type.
int num_ways(AllocRun &r, const AllocEquation &e, int &way)
{
    if (e.position == 0)
        return 2;
    if (e.size == 0) {
        way = 0;
        return 1;
    }
    std::span<const int> types = way_types(e.size, false);
    if (types.empty())
        return -1;
    int n = 0;
    for (int type : types)
        if (way_allowed(r, e.size, type) && feasible(r, e, e.position, type)) {
            ++n;
            way = type;
        }
    return n;
}

void clear_unfixed(AllocRun &r, int from, int to)
{
    if (from > to)
        std::swap(from, to);
    for (int j = std::max(from, 1); j <= to && j <= r.map.M; ++j) {
        MacrocellSlot &s = r.slot[static_cast<size_t>(j)];
        if (!s.up_fixed)
            s.up = 0;
        if (!s.low_fixed)
            s.low = 0;
        if (!s.pin_fixed)
            s.pin = 0;
        if (!s.eqn_fixed) {
            s.eqn = 0;
            s.nptbs = 0;
        }
    }
}

// Clears every slot, blocks the pins the device reserves and fixes the
// requests that have positions.
void init_macrocells(AllocRun &r, const std::vector<AllocEquation> &R)
{
    r.slot.assign(static_cast<size_t>(r.map.M) + 1, MacrocellSlot{});
    for (int j = 1; j <= r.map.M; ++j)
        if (r.map.pin_blocked[static_cast<size_t>(j)]) {
            r.slot[static_cast<size_t>(j)].pin = -1;
            r.slot[static_cast<size_t>(j)].pin_fixed = 1;
        }
    for (const AllocEquation &e : R) {
        if (e.size > 2)
            r.wide = 1;
        int p = e.position;
        if (p < 1 || p > r.map.M)
            continue;
        MacrocellSlot &s = r.slot[static_cast<size_t>(p)];
        if (e.mc_id) {
            s.eqn = e.id;
            s.eqn_fixed = 1;
            s.nptbs = e.size;
        }
        if (e.pin_id) {
            s.pin = e.id;
            s.pin_fixed = 1;
        }
    }
    for (int j = 1; j <= r.map.M; ++j) {
        MacrocellSlot &s = r.slot[static_cast<size_t>(j)];
        if (s.eqn != 0 && s.pin != 0 && s.eqn != s.pin)
            s.pin = s.eqn;
    }
}

// Sorts by the priority of the sizes, then each size's records with
// positions first, in ascending position. Returns whether anything moved.
bool sort_by_size(AllocEquation *R, int n, const int *priority)
{
    bool moved = false;
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (!R[i].placed && !R[j].placed &&
                priority_of(priority, R[i].size) < priority_of(priority, R[j].size)) {
                std::swap(R[i], R[j]);
                moved = true;
            }
    for (int s = 0; s <= 3; ++s)
        for (int i = 0; i < n; ++i) {
            if (R[i].placed || R[i].size != s)
                continue;
            for (int j = i + 1; j < n; ++j) {
                if (R[j].placed || R[j].size != s)
                    continue;
                bool swap = (R[i].position == 0 && R[j].position != 0) ||
                            (R[i].position != 0 && R[j].position != 0 && R[j].position < R[i].position);
                if (swap) {
                    std::swap(R[i], R[j]);
                    moved = true;
                }
            }
        }
    return moved;
}

// Moves every free record in front of the next fixed record after it.
void fixed_first(std::vector<AllocEquation> &R)
{
    for (size_t i = 0; i < R.size(); ++i) {
        if (R[i].position != 0)
            continue;
        size_t j = i + 1;
        while (j < R.size() && R[j].position == 0)
            ++j;
        if (j == R.size())
            return;
        std::swap(R[i], R[j]);
    }
}

// One group of the split: slots that may be empty (id 0).
struct Group {
    std::vector<AllocEquation> slot;
    int count = 0;
};

int group_size(const Group &g)
{
    int s = 0;
    for (const AllocEquation &e : g.slot)
        if (e.id && e.size > 0)
            s += e.size;
    return s;
}

int group_pins(const Group &g)
{
    int p = 0;
    for (const AllocEquation &e : g.slot)
        if (e.id && e.pin_id)
            ++p;
    return p;
}

void append(Group &g, const AllocEquation &e)
{
    int last = -1;
    for (int i = 0; i < static_cast<int>(g.slot.size()); ++i)
        if (g.slot[static_cast<size_t>(i)].id)
            last = i;
    size_t at = static_cast<size_t>(last + 1);
    if (at >= g.slot.size())
        for (at = 0; at < g.slot.size() && g.slot[at].id; ++at) {
        }
    if (at >= g.slot.size())
        g.slot.push_back(e);
    else
        g.slot[at] = e;
    ++g.count;
}

// One exchange or move between the groups that brings their sizes closer.
bool balance_step(Group &g1, Group &g2, int d, int h)
{
    int ad = d < 0 ? -d : d;
    for (int j = ad; j <= 4; ++j)
        for (int k = j; k >= 1; --k)
            for (AllocEquation &x : g1.slot) {
                if (x.id && x.position)
                    continue;
                for (AllocEquation &y : g2.slot) {
                    if (y.id && y.position)
                        continue;
                    int sx = x.id ? x.size : 0, sy = y.id ? y.size : 0;
                    if ((d >= 0 ? sx - sy : sy - sx) != k)
                        continue;
                    bool receiving_empty = d >= 0 ? !y.id : !x.id;
                    if (!receiving_empty) {
                        std::swap(x, y);
                        return true;
                    }
                    Group &to = d >= 0 ? g2 : g1;
                    Group &from = d >= 0 ? g1 : g2;
                    if (to.count >= h)
                        continue;
                    std::swap(x, y);
                    ++to.count;
                    --from.count;
                    return true;
                }
            }
    return false;
}

// The last free record of a group that is (or is not) a pin user.
AllocEquation *last_free(Group &g, bool pin_user)
{
    for (size_t i = g.slot.size(); i-- > 0;) {
        AllocEquation &e = g.slot[i];
        if (e.id && !e.position && (e.pin_id != 0) == pin_user)
            return &e;
    }
    return nullptr;
}

bool balance(Group &g1, Group &g2, int M, int h, const int pins[2])
{
    for (int step = 0; step < 100; ++step) {
        int s1 = group_size(g1), s2 = group_size(g2);
        if (s1 <= M && s2 <= M)
            break;
        if (!balance_step(g1, g2, (s1 - s2) / 2, h))
            return false;
    }
    // Pin users over a ring's pins: the group's last free pin user moves to
    // the other group, or, when that one has no room, changes places with
    // its last free record without pin. When both groups together hold more
    // pin users than the rings have pins no move can help, and the split
    // fails on its own check.
    if (group_pins(g1) + group_pins(g2) > pins[0] + pins[1])
        return true;
    for (int moves = 0; moves < 2 * static_cast<int>(g1.slot.size()); ++moves) {
        bool over1 = group_pins(g1) > pins[0];
        if (!over1 && group_pins(g2) <= pins[1])
            break;
        Group &from = over1 ? g1 : g2;
        Group &to = over1 ? g2 : g1;
        AllocEquation *x = last_free(from, true);
        if (!x)
            break;
        if (to.count < h) {
            append(to, *x);
            *x = AllocEquation{};
            --from.count;
        } else if (AllocEquation *y = last_free(to, false)) {
            std::swap(*x, *y);
        } else {
            break;
        }
    }
    return true;
}

std::vector<AllocEquation> compact(const Group &g)
{
    std::vector<AllocEquation> out;
    for (const AllocEquation &e : g.slot)
        if (e.id)
            out.push_back(e);
    return out;
}

// The pins of each ring that the pin users of its group may take: a
// macrocell counts when its pin is free and not reserved by the device, or
// when it holds a fixed equation that is itself a pin user (counted in the
// group); a fixed equation without pin, or a fixed pin without equation,
// takes the macrocell's pin from the others.
void ring_pins(const AllocMap &map, const std::vector<AllocEquation> &R, int pins[2])
{
    int h = map.M / 2;
    pins[0] = pins[1] = 0;
    for (int j = 1; j <= map.M; ++j) {
        const AllocEquation *fixed = nullptr;
        for (const AllocEquation &e : R)
            if (e.position == j)
                fixed = &e;
        bool available = fixed ? fixed->pin_id && fixed->mc_id : !map.pin_blocked[static_cast<size_t>(j)];
        pins[j <= h ? 0 : 1] += available ? 1 : 0;
    }
}

// Splits the records over the two rings; false when no usable split.
bool split_groups(const std::vector<AllocEquation> &R, const AllocMap &map, std::vector<AllocEquation> &G1,
                  std::vector<AllocEquation> &G2)
{
    int n = static_cast<int>(R.size()), M = map.M, h = M / 2;
    int pins[2];
    ring_pins(map, R, pins);
    Group g1, g2;
    g1.slot.assign(static_cast<size_t>(n), AllocEquation{});
    g2.slot.assign(static_cast<size_t>(n), AllocEquation{});
    for (const AllocEquation &e : R)
        if (e.mc_id && e.position)
            append(e.position > h ? g2 : g1, e);
    for (const AllocEquation &e : R) {
        if (e.position)
            continue;
        bool first = (group_size(g2) >= group_size(g1) && g1.count < h) || g2.count >= h;
        append(first ? g1 : g2, e);
    }
    if (!balance(g1, g2, M, h, pins))
        return false;
    G1 = compact(g1);
    G2 = compact(g2);
    auto usable = [&](const std::vector<AllocEquation> &G, int ring_pin_count) {
        int size = 0, users = 0;
        for (const AllocEquation &e : G) {
            size += std::max<int>(e.size, 0);
            users += e.pin_id ? 1 : 0;
        }
        return size <= M && users <= ring_pin_count;
    };
    return usable(G1, pins[0]) && usable(G2, pins[1]);
}

// Fixed records first in ascending position, then the free ones with the
// larger sizes first.
void sort_by_cell_location(std::vector<AllocEquation> &G)
{
    std::stable_partition(G.begin(), G.end(), [](const AllocEquation &e) { return e.position != 0; });
    size_t fixed = 0;
    while (fixed < G.size() && G[fixed].position)
        ++fixed;
    std::stable_sort(G.begin(), G.begin() + static_cast<long>(fixed),
                     [](const AllocEquation &a, const AllocEquation &b) { return a.position < b.position; });
    for (size_t i = fixed; i < G.size(); ++i)
        for (size_t j = i + 1; j < G.size(); ++j)
            if (G[j].size > G[i].size)
                std::swap(G[i], G[j]);
}

// Places the fixed records whose way is forced; returns how many.
int preplace(AllocRun &r, std::vector<AllocEquation> &G)
{
    std::vector<AllocEquation> placed_order;
    for (bool again = true; again;) {
        again = false;
        for (AllocEquation &e : G) {
            int p = e.position;
            if (e.placed || p < 1 || p > r.map.M || r.slot[static_cast<size_t>(p)].eqn != e.id)
                continue;
            int prev_size = r.slot[static_cast<size_t>(r.map.prev[p])].nptbs;
            int next_size = r.slot[static_cast<size_t>(r.map.next[p])].nptbs;
            int way = -1;
            if (e.size == 3 && prev_size == 3)
                way = 1;
            else if (e.size == 3 && next_size == 3)
                way = 3;
            else if (e.size == 2 && prev_size == 3 && next_size == 3)
                way = 2;
            else if (int w = 0; num_ways(r, e, w) == 1)
                way = w;
            if (way < 0 || !(e.size == 0 ? compatible(r, e, p) : feasible(r, e, p, way)))
                continue;
            take(r, e, p, way, 1);
            r.slot[static_cast<size_t>(p)].pin_fixed = 1;
            e.placed = 1;
            placed_order.push_back(e);
            again = true;
        }
    }
    std::vector<AllocEquation> rest;
    for (const AllocEquation &e : G)
        if (!e.placed)
            rest.push_back(e);
    G = placed_order;
    G.insert(G.end(), rest.begin(), rest.end());
    return static_cast<int>(placed_order.size());
}

int step_ring(const AllocRun &r, int g, bool reverse)
{
    return reverse ? r.map.prev[static_cast<size_t>(g)] : r.map.next[static_cast<size_t>(g)];
}

// Places the records in `order` from macrocell a on; true when all found a
// place (or when the search has run out of tries).
bool try_order(AllocRun &r, const std::vector<const AllocEquation *> &order, int a, int b)
{
    ++r.tried;
    bool reverse = b < a;
    clear_unfixed(r, a, b);
    bool ok = true;
    for (const AllocEquation *e : order) {
        if (e->placed)
            continue;
        if (e->position) {
            if (!place_at(r, *e, e->position, reverse)) {
                ok = false;
                break;
            }
            continue;
        }
        bool placed = false;
        int g = a;
        for (int steps = 0; steps < r.map.M && !placed; ++steps) {
            const MacrocellSlot &s = r.slot[static_cast<size_t>(g)];
            if (!(s.pin != 0 && s.eqn != 0) && place_at(r, *e, g, false))
                placed = true;
            g = step_ring(r, g, reverse);
            if (g == a || g < 1 || g > r.map.M)
                break;
        }
        if (!placed) {
            ok = false;
            break;
        }
    }
    return ok || r.tried > ALLOC_ORDERS;
}

bool permute(AllocRun &r, std::vector<AllocEquation> &G, std::vector<const AllocEquation *> &order,
             std::vector<uint8_t> &used, size_t depth, int first, int last)
{
    size_t n = G.size();
    if (depth == n) {
        if (try_order(r, order, first, last))
            return true;
        return !r.all_free && try_order(r, order, last, first);
    }
    // Free records of one size are tried once at each depth; a pin user and
    // a record without pin are not the same, a reserved pin tells them apart.
    std::vector<int> tried_here;
    for (size_t i = 0; i < n; ++i) {
        if (used[i])
            continue;
        const AllocEquation &e = G[i];
        if (!e.position) {
            int kind = 2 * e.size + (e.pin_id ? 1 : 0);
            if (std::find(tried_here.begin(), tried_here.end(), kind) != tried_here.end())
                continue;
            tried_here.push_back(kind);
        }
        used[i] = 1;
        order[depth] = &e;
        bool found = permute(r, G, order, used, depth + 1, first, last);
        used[i] = 0;
        if (found)
            return true;
    }
    return false;
}

bool search(AllocRun &r, std::vector<AllocEquation> &G, int k, int first, int last)
{
    r.tried = 0;
    std::vector<const AllocEquation *> order(G.size(), nullptr);
    std::vector<uint8_t> used(G.size(), 0);
    for (int i = 0; i < k; ++i) {
        order[static_cast<size_t>(i)] = &G[static_cast<size_t>(i)];
        used[static_cast<size_t>(i)] = 1;
    }
    return permute(r, G, order, used, static_cast<size_t>(k), first, last) && r.tried <= ALLOC_ORDERS;
}

// Fits one group into macrocells first..last of its ring.
bool fit_group(AllocRun &r, std::vector<AllocEquation> G, int first, int last)
{
    sort_by_cell_location(G);
    if (G.empty())
        return true;
    int k = preplace(r, G);
    bool fits = search(r, G, k, first, last);
    for (int j = r.all_free ? 1 : 0; j <= 2 && !fits; ++j)
        if (sort_by_size(G.data() + k, static_cast<int>(G.size()) - k, resort_priority[j]))
            fits = search(r, G, k, first, last);
    return fits;
}

// The position and groups each record received.
void copyback(AllocRun &r, std::vector<AllocEquation> &records)
{
    for (AllocEquation &e : records)
        for (int j = 1; j <= r.map.M; ++j) {
            const MacrocellSlot &s = r.slot[static_cast<size_t>(j)];
            if (s.eqn != e.id && s.pin != e.id)
                continue;
            e.position = static_cast<int16_t>(j);
            if (s.eqn == e.id) {
                e.u = s.up == e.id;
                e.l = s.low == e.id;
                e.nu = r.slot[static_cast<size_t>(r.map.next[j])].up == e.id;
                e.nl = r.slot[static_cast<size_t>(r.map.prev[j])].low == e.id;
            }
            break;
        }
}

int alloc_rings(AllocRun &r, std::vector<AllocEquation> &records, int pin_users)
{
    int M = r.map.M;
    r.wide = 0;
    r.tried = 0;
    if (M == 0)
        return ALLOC_MOVED;
    if (2 * M < pin_users)
        return ALLOC_RING_FULL;
    int total = 0;
    for (const AllocEquation &e : records)
        total += std::max<int>(e.size, 0);
    if (total > 2 * M)
        return ALLOC_OVER_BASE + std::min(total - 2 * M, ALLOC_OVER_LAST - ALLOC_OVER_BASE);
    std::vector<AllocEquation> R = records;
    int attempts = 1, u = static_cast<int>(R.size());
    if (!r.all_free) {
        attempts = 3;
        fixed_first(R);
        u = 0;
        for (const AllocEquation &e : R)
            u += e.position == 0;
    }
    int reason = ALLOC_NO_SPLIT;
    bool fits = false, have_last = false;
    int last_count = 0, last_size = 0;
    for (int k = 0; k < attempts && !fits; ++k) {
        init_macrocells(r, R);
        if (u > 0)
            sort_by_size(R.data() + (R.size() - static_cast<size_t>(u)), u, attempt_priority[k]);
        std::vector<AllocEquation> G1, G2;
        if (!split_groups(R, r.map, G1, G2)) {
            reason = ALLOC_NO_SPLIT;
            continue;
        }
        int size1 = 0;
        for (const AllocEquation &e : G1)
            size1 += std::max<int>(e.size, 0);
        if (have_last && static_cast<int>(G1.size()) == last_count && size1 == last_size) {
            reason = ALLOC_NOT_PLACED;
            continue;
        }
        have_last = true;
        last_count = static_cast<int>(G1.size());
        last_size = size1;
        clear_unfixed(r, 1, M);
        bool ring1 = fit_group(r, G1, 1, M / 2);
        bool ring2 = fit_group(r, G2, M / 2 + 1, M);
        fits = ring1 && ring2;
        reason = fits ? 0 : ALLOC_RING_FULL;
    }
    copyback(r, records);
    return reason;
}

// Prints one line of the reason lines (the texts end their lines).
template <class... A> void reason_line(int vector, MsgChecked<A...> def, const A &...args)
{
    fmsg_def(vector, def, args...);
}

} // namespace

AllocMap alloc_map_of(const FitterState &fs)
{
    AllocMap m;
    const DeviceBlock &b = fs.dev.block;
    m.M = std::min<int>(b.macrocells, fs.dev.alc_pairs);
    m.prev.assign(static_cast<size_t>(m.M) + 1, 0);
    m.next.assign(static_cast<size_t>(m.M) + 1, 0);
    m.pin_blocked.assign(static_cast<size_t>(m.M) + 1, 0);
    for (int j = 1; j <= m.M; ++j) {
        m.prev[static_cast<size_t>(j)] = fs.dev.alc_map[static_cast<size_t>(2 * (j - 1))];
        m.next[static_cast<size_t>(j)] = fs.dev.alc_map[static_cast<size_t>(2 * (j - 1) + 1)];
    }
    // The first pin of a macrocell from the highest pin down decides.
    std::vector<uint8_t> seen(static_cast<size_t>(m.M) + 1, 0);
    for (int p = b.highest_pin; p >= 1; --p) {
        int j = b.node[p];
        if (j < 1 || j > m.M || seen[static_cast<size_t>(j)])
            continue;
        seen[static_cast<size_t>(j)] = 1;
        m.pin_blocked[static_cast<size_t>(j)] = b.capability[p] == CAP_DEDICATED_B;
    }
    return m;
}

int steer_alloc(const AllocMap &map, std::vector<AllocRequest> &requests, int &reason)
{
    AllocRun r{map, {}, 0, 0, true};
    if (requests.size() > static_cast<size_t>(ALLOC_RECORDS)) {
        reason = ALLOC_NO_MEMORY;
        return 0;
    }
    std::vector<AllocEquation> records;
    int pin_users = 0;
    for (const AllocRequest &q : requests) {
        AllocEquation e;
        e.id = q.cell;
        e.size = q.size;
        e.position = q.position;
        e.pin_id = q.pin_user ? q.cell : 0;
        e.mc_id = q.mc_user ? q.cell : 0;
        records.push_back(e);
        if (q.position)
            r.all_free = false;
        pin_users += q.pin_user ? 1 : 0;
    }
    int why = alloc_rings(r, records, pin_users);
    if (why && !reason)
        reason = why;
    int result = why == 0;
    for (size_t i = 0; i < requests.size(); ++i) {
        AllocRequest &q = requests[i];
        const AllocEquation &e = records[i];
        if (q.position && q.position != e.position) {
            if (!reason)
                reason = ALLOC_MOVED;
        } else {
            q.position = e.position;
        }
        if (e.position == 0) {
            if (!reason)
                reason = ALLOC_NOT_PLACED;
            result = 0;
        }
        q.nu = e.nu;
        q.u = e.u;
        q.l = e.l;
        q.nl = e.nl;
    }
    return result;
}

int fail_reasons(int vector, int reason)
{
    if (vector) {
        reason_line(vector, MSG_ALC_FAILED);
        switch (reason) {
        case ALLOC_NO_MEMORY:
            reason_line(vector, MSG_ALC_NO_MEMORY);
            break;
        case 2:
            reason_line(vector, MSG_ALC_REASON2);
            break;
        case ALLOC_RING_FULL:
            reason_line(vector, MSG_ALC_RING_FULL);
            break;
        case ALLOC_MOVED:
            reason_line(vector, MSG_ALC_MOVED);
            break;
        case ALLOC_LEFT_OVER:
            reason_line(vector, MSG_ALC_LEFT_OVER);
            break;
        case ALLOC_NO_SPLIT:
            reason_line(vector, MSG_ALC_CANNOT, "assign");
            break;
        case 7:
        case 8:
        case ALLOC_NOT_PLACED:
            reason_line(vector, MSG_ALC_CANNOT, "place");
            break;
        default:
            if (reason >= 200 && reason <= 299)
                reason_line(vector, MSG_ALC_CODE2, reason - 200);
            else if (reason >= 300)
                reason_line(vector, MSG_ALC_CODE3, reason);
            else
                reason_line(vector, MSG_ALC_OTHER, reason);
        }
        if (reason == ALLOC_LEFT_OVER || reason == 7)
            reason_line(vector, MSG_ALC_HINT_TERMS);
        else if (reason == 8)
            reason_line(vector, MSG_ALC_HINT_PINS);
    }
    bool stop = reason == ALLOC_NO_MEMORY || reason == 2 || reason == 8 || reason < 1 || reason > 9;
    return stop ? PLACE_STOP : PLACE_PASS_FAILED;
}

void AllocDump(FitterState &fs, const std::string &name, const std::vector<AllocRequest> &requests)
{
    std::string path = name + ".alc";
    ReplaceFile out(path);
    FILE *f = out.stream();
    if (!f)
        fit_fatal(fs, MSG_ALC_NO_DUMP, path);
    auto put = [f](const std::string &text) { fputs(text.c_str(), f); };
    put(format_msg_args("%s %d\n", fs.part, static_cast<int>(requests.size())));
    put(format_msg_args("%21s [l,nu,u,nl]\n", " "));
    for (const AllocRequest &q : requests) {
        put(format_msg_args("%c ", q.pin_user ? 'T' : 'F'));
        put(format_msg_args("%c ", q.mc_user ? 'T' : 'F'));
        put(format_msg_args("%5d %5d %5d ", static_cast<int>(q.cell), static_cast<int>(q.size),
                            static_cast<int>(q.position)));
        put(format_msg_args("[%d,%d,%d,%d] ", q.l, q.nu, q.u, q.nl));
        put(q.cell > 0 && q.cell <= fs.N ? fs.nets[static_cast<size_t>(q.cell)].name : std::string());
        put("\n");
    }
    if (out.commit() != 0)
        fit_fatal(fs, MSG_ALC_NO_DUMP, path);
}

int doalloc(FitterState &fs, int M, int t, int &reason, const FitterOptions &opt)
{
    std::vector<AllocRequest> requests;
    const DeviceBlock &b = fs.dev.block;
    for (int i = fs.N; i >= NET_FIRST; --i) {
        const PinCell &c = fs.cells[static_cast<size_t>(i)];
        if (c.flags & CK_BUFFER)
            continue;
        int p = c.pin > 0 && c.pin <= DEV_MAX_PIN ? c.pin : 0;
        bool mc_user = !(c.flags & (CK_INPUT | CK_CLOCKSEL));
        bool on_macrocell = p && b.node[p] > 0 && !c.drives[CTL_CLOCK];
        if (!mc_user && !on_macrocell)
            continue;
        AllocRequest q;
        q.cell = static_cast<int16_t>(i);
        q.size = static_cast<int16_t>(c.sop_terms > 0 ? (c.sop_terms + t - 1) / t : 0);
        q.position = p ? b.node[p] : 0;
        q.pin_user = (c.flags & (CK_OUTPUT | CK_INPUT)) ? 1 : 0;
        q.mc_user = mc_user ? 1 : 0;
        requests.push_back(q);
    }
    if (static_cast<int>(requests.size()) > 2 * M) {
        AllocDump(fs, fs.design, requests);
        fit_fatal(fs, MSG_ALC_TOO_MANY, 2 * M, static_cast<int>(requests.size()));
    }
    if (opt.dump_alc_design)
        AllocDump(fs, fs.design, requests);
    reason = 0;
    AllocMap map = alloc_map_of(fs);
    map.M = std::min(map.M, M);
    if (!requests.empty())
        steer_alloc(map, requests, reason);
    if (opt.dump_alc_fixed)
        AllocDump(fs, "alc", requests);
    if (reason)
        return fail_reasons(0, reason);
    for (const AllocRequest &q : requests) {
        int p = q.position;
        if (!p)
            continue;
        PinCell &c = fs.cells[static_cast<size_t>(q.cell)];
        c.pin = static_cast<int16_t>(pin_of_macrocell(fs, p));
        int h = c.sop_terms;
        if (!c.pin || h <= 0)
            continue;
        c.sop_terms = 0;
        c.group_flags = 0;
        struct {
            uint8_t taken;
            int16_t flag;
            int neighbour; // macrocell whose pin's capacity drops
        } groups[4] = {{q.l, 1, map.next[static_cast<size_t>(p)]},
                       {q.u, 4, map.prev[static_cast<size_t>(p)]},
                       {q.nl, 8, map.prev[static_cast<size_t>(p)]},
                       {q.nu, 2, map.next[static_cast<size_t>(p)]}};
        for (auto &g : groups) {
            if (!g.taken)
                continue;
            int m = std::min(t, h);
            c.sop_terms = static_cast<int16_t>(c.sop_terms + m);
            h -= m;
            c.group_flags = static_cast<int16_t>(c.group_flags | g.flag);
            if (g.flag == 8)
                c.low_borrow = static_cast<int16_t>(c.low_borrow + m);
            if (g.flag == 2)
                c.up_borrow = static_cast<int16_t>(c.up_borrow + m);
            int np = pin_of_macrocell(fs, g.neighbour);
            if (np > 0 && np <= DEV_MAX_PIN)
                fs.dev.work_sop[np] = static_cast<int16_t>(fs.dev.work_sop[np] - t);
        }
        if (h > 0)
            fit_error(fs, MSG_ALC_TERMS_LEFT, c.name);
    }
    if (fs.verbose)
        trace_cells(fs, 1, fs.N);
    return PLACE_FITTED;
}
