// Tests of the product-term steering allocator: agreement with a solver
// written here that tries every assignment of the groups, the failure
// reasons and their lines, and the layout of the .alc dump.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "fitter/doalloc.h"
#include "fitter/fitter.h"
#include "support/msgdb.h"
#include "tests/kit/testkit.h"

namespace {

// Two rings of M/2 macrocells each: next(j) is the following macrocell of
// its ring, the last one's next the ring's first.
AllocMap rings(int M, std::vector<int> blocked = {})
{
    AllocMap m;
    m.M = M;
    m.prev.assign(static_cast<size_t>(M) + 1, 0);
    m.next.assign(static_cast<size_t>(M) + 1, 0);
    m.pin_blocked.assign(static_cast<size_t>(M) + 1, 0);
    int h = M / 2;
    for (int j = 1; j <= M; ++j) {
        int first = j <= h ? 1 : h + 1, last = j <= h ? h : M;
        m.next[static_cast<size_t>(j)] = static_cast<int16_t>(j == last ? first : j + 1);
        m.prev[static_cast<size_t>(j)] = static_cast<int16_t>(j == first ? last : j - 1);
    }
    for (int b : blocked)
        m.pin_blocked[static_cast<size_t>(b)] = 1;
    return m;
}

// One request as the tables below write it.
struct Req {
    int size, position;
    bool pin_user = true, mc_user = true;
};

std::vector<AllocRequest> requests_of(const std::vector<Req> &rs)
{
    std::vector<AllocRequest> out;
    int cell = 3;
    for (const Req &r : rs) {
        AllocRequest q;
        q.cell = static_cast<int16_t>(cell++);
        q.size = static_cast<int16_t>(r.size);
        q.position = static_cast<int16_t>(r.position);
        q.pin_user = r.pin_user;
        q.mc_user = r.mc_user;
        out.push_back(q);
    }
    return out;
}

// The device's own rules, written apart from the allocator: an equation of
// size s at macrocell j takes one of the ways below of its ring's groups;
// no group serves two equations, no macrocell two equations or two pins,
// a fixed equation stays at its position, a pin user never takes a
// reserved pin. Groups: 0 UP, 1 LOW of a macrocell.
struct Groups {
    int count;
    int mc[4]; // 0 own, -1 prev, +1 next
    int g[4];
};
std::vector<Groups> ways_of(int size)
{
    switch (size) {
    case 0:
        return {{0, {}, {}}};
    case 1:
        return {{1, {0}, {0}}, {1, {0}, {1}}};
    case 2:
        return {{2, {-1, 0}, {1, 0}}, {2, {0, 0}, {0, 1}}, {2, {0, 1}, {1, 0}}};
    case 3:
        return {{3, {-1, 0, 0}, {1, 0, 1}}, {3, {0, 0, 1}, {0, 1, 0}}};
    case 4:
        return {{4, {-1, 0, 0, 1}, {1, 0, 1, 0}}};
    default:
        return {};
    }
}

struct Brute {
    const AllocMap &map;
    const std::vector<Req> &reqs;
    std::vector<int> eqn, pin;           // owner per macrocell
    std::vector<std::array<int, 2>> grp; // owner per macrocell and group
    long visits = 0;

    bool solve(size_t i)
    {
        ++visits;
        if (i == reqs.size())
            return true;
        const Req &r = reqs[i];
        int id = static_cast<int>(i) + 1;
        for (int j = 1; j <= map.M; ++j) {
            if (r.position && j != r.position)
                continue;
            bool takes_eqn = r.mc_user || r.size > 0;
            if (takes_eqn && eqn[static_cast<size_t>(j)])
                continue;
            if (r.pin_user &&
                (pin[static_cast<size_t>(j)] || (!r.position && map.pin_blocked[static_cast<size_t>(j)])))
                continue;
            for (const Groups &w : ways_of(r.size)) {
                int at[4], g[4];
                bool free = true;
                for (int k = 0; k < w.count; ++k) {
                    at[k] = w.mc[k] == 0  ? j
                            : w.mc[k] < 0 ? map.prev[static_cast<size_t>(j)]
                                          : map.next[static_cast<size_t>(j)];
                    g[k] = w.g[k];
                    free = free && grp[static_cast<size_t>(at[k])][static_cast<size_t>(g[k])] == 0;
                }
                if (!free)
                    continue;
                for (int k = 0; k < w.count; ++k)
                    grp[static_cast<size_t>(at[k])][static_cast<size_t>(g[k])] = id;
                if (takes_eqn)
                    eqn[static_cast<size_t>(j)] = id;
                if (r.pin_user)
                    pin[static_cast<size_t>(j)] = id;
                if (solve(i + 1))
                    return true;
                for (int k = 0; k < w.count; ++k)
                    grp[static_cast<size_t>(at[k])][static_cast<size_t>(g[k])] = 0;
                if (takes_eqn)
                    eqn[static_cast<size_t>(j)] = 0;
                if (r.pin_user)
                    pin[static_cast<size_t>(j)] = 0;
            }
        }
        return false;
    }
};

bool brute_fits(const AllocMap &map, const std::vector<Req> &reqs)
{
    Brute b{map, reqs, {}, {}, {}};
    b.eqn.assign(static_cast<size_t>(map.M) + 1, 0);
    b.pin.assign(static_cast<size_t>(map.M) + 1, 0);
    b.grp.assign(static_cast<size_t>(map.M) + 1, {0, 0});
    return b.solve(0);
}

// The allocator's answer checked against the same rules: every request has
// a macrocell in reach of the groups it received, enough groups, and no
// group, equation or pin is given twice.
std::string check_result(const AllocMap &map, const std::vector<Req> &reqs,
                         const std::vector<AllocRequest> &got)
{
    std::vector<int> eqn(static_cast<size_t>(map.M) + 1, 0), pin(static_cast<size_t>(map.M) + 1, 0);
    std::vector<std::array<int, 2>> grp(static_cast<size_t>(map.M) + 1, {0, 0});
    std::ostringstream why;
    for (size_t i = 0; i < got.size(); ++i) {
        const AllocRequest &q = got[i];
        int j = q.position;
        if (j < 1 || j > map.M)
            return "request " + std::to_string(i) + " has no macrocell";
        if (reqs[i].position && j != reqs[i].position)
            return "request " + std::to_string(i) + " moved";
        auto claim = [&](int &owner) {
            if (owner)
                why << "request " << i << " shares with request " << owner - 1 << "; ";
            owner = static_cast<int>(i) + 1;
        };
        if (reqs[i].mc_user || reqs[i].size > 0)
            claim(eqn[static_cast<size_t>(j)]);
        if (reqs[i].pin_user) {
            if (!reqs[i].position && map.pin_blocked[static_cast<size_t>(j)])
                why << "request " << i << " on a reserved pin; ";
            claim(pin[static_cast<size_t>(j)]);
        }
        int n = 0;
        if (q.u)
            claim(grp[static_cast<size_t>(j)][0]), ++n;
        if (q.l)
            claim(grp[static_cast<size_t>(j)][1]), ++n;
        if (q.nu)
            claim(grp[static_cast<size_t>(map.next[static_cast<size_t>(j)])][0]), ++n;
        if (q.nl)
            claim(grp[static_cast<size_t>(map.prev[static_cast<size_t>(j)])][1]), ++n;
        if (n != reqs[i].size)
            why << "request " << i << " got " << n << " groups of " << reqs[i].size << "; ";
    }
    return why.str();
}

struct AllocCase {
    const char *name;
    int M;
    std::vector<Req> reqs;
    int reason; // -1: the solver decides; else the reason when none fits
    std::vector<int> blocked = {};
};

void run_case(const AllocCase &c)
{
    AllocMap map = rings(c.M, c.blocked);
    bool fits = brute_fits(map, c.reqs);
    std::vector<AllocRequest> got = requests_of(c.reqs);
    int reason = 0;
    int result = steer_alloc(map, got, reason);
    if (fits) {
        EXPECT_EQ(reason, 0) << c.name;
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(check_result(map, c.reqs, got), "") << c.name;
    } else {
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_NE(reason, 0) << c.name;
        if (c.reason >= 0) {
            EXPECT_EQ(reason, c.reason) << c.name;
        }
    }
}

TEST(SteerAlloc, TableOfSmallRings)
{
    const AllocCase cases[] = {
        {"one equation of each size, free", 8, {{4, 0}, {3, 0}, {2, 0}, {1, 0}}, -1},
        {"only sizes 1 and 2: own groups", 4, {{2, 0}, {2, 0}, {1, 0}, {2, 0}}, -1},
        {"two fixed size 3 side by side", 4, {{3, 1}, {3, 2}}, -1},
        {"fixed size 4 between two size 2: over a ring's groups", 6, {{4, 2}, {2, 1}, {2, 3}}, 6},
        {"fixed size 4 between two size 2: the split repeats", 8, {{4, 2}, {2, 1}, {2, 3}}, 9},
        {"free: a ring does not fit", 4, {{4, 0}, {4, 0}}, -1},
        {"a ring full of size 4", 4, {{4, 1}, {4, 3}}, -1},
        {"total size 2M + 3", 4, {{4, 0}, {4, 0}, {3, 0}}, 103},
        {"more pin users than twice the macrocells", 2, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 3},
        {"a fixed equation on each macrocell", 4, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}, -1},
        {"five equations on four macrocells", 4, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}, -1},
        {"a reserved pin leaves a buried macrocell",
         4,
         {{1, 0}, {1, 0}, {1, 0, false, true}, {1, 0}},
         -1,
         {2}},
        {"a pin user cannot take the reserved pin", 4, {{1, 2}}, -1, {2}},
        {"size 3 needs its neighbour's group", 6, {{3, 0}, {3, 0}, {2, 0}, {1, 0}, {1, 0}}, -1},
        {"size above 4 never fits", 4, {{5, 0}}, -1},
        {"free: over a ring's groups", 4, {{3, 0}, {3, 0}, {2, 0}}, 6},
        {"free: more pin users than a ring's pins", 4, {{2, 0}, {2, 0}, {2, 0}, {2, 0}, {0, 0}}, 6},
        {"free: more equations than a ring's macrocells",
         4,
         {{2, 0, false, true},
          {2, 0, false, true},
          {2, 0, false, true},
          {2, 0, false, true},
          {0, 0, false, true}},
         3},
        {"no macrocells", 0, {{1, 0}}, 4},
        // A ring counts the pins it has: the reserved one is not among them.
        {"the pin users leave the ring with the reserved pin", 4, {{1, 2}, {2, 0}, {2, 0}}, -1, {1}},
        // A pin user and a cell without pin of one size are tried apart.
        {"a buried cell takes the macrocell of the reserved pin",
         4,
         {{4, 0}, {2, 0, false, true}, {2, 0}},
         -1,
         {2, 4}},
        // A fixed cell without pin takes its macrocell's pin from the others.
        {"a fixed buried cell holds its macrocell", 4, {{1, 0}, {0, 2, false, true}}, -1, {1, 3}},
        // A pin user over the ring's pins changes places with a cell without pin.
        {"a pin user and a buried cell change rings",
         4,
         {{1, 0}, {0, 0, false, true}, {1, 0}, {3, 0, false, true}},
         -1,
         {2, 4}},
    };
    for (const AllocCase &c : cases)
        run_case(c);
}

// Random request sets on two rings of two to four macrocells, with and
// without reserved pins (a pin no free pin user may take, as a buried node
// has none; the shapes of REF28 reserve one pin in each ring). The solver
// decides whether a fit exists. Without reserved pins the allocator finds
// every fit; with them its split of the requests over the rings, which is
// made before either ring is searched, can miss one, rarely: then only
// soundness is asked (never a claimed fit that breaks a rule, and a named
// reason for every refusal).
struct RandomRings {
    std::mt19937 rng;
    AllocMap map;
    std::vector<Req> reqs;

    void next(int reserved) // 0 none, 1 one in each ring, 2 one anywhere
    {
        int M = 2 * (2 + static_cast<int>(rng() % 3));
        int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(M + 1));
        reqs.clear();
        std::vector<int> used;
        for (int i = 0; i < n; ++i) {
            Req r{static_cast<int>(rng() % 5), 0};
            if (rng() % 3 == 0) {
                int p = 1 + static_cast<int>(rng() % static_cast<unsigned>(M));
                if (std::find(used.begin(), used.end(), p) == used.end()) {
                    r.position = p;
                    used.push_back(p);
                }
            }
            r.pin_user = rng() % 4 != 0;
            reqs.push_back(r);
        }
        std::vector<int> blocked;
        int o = static_cast<int>(rng() % static_cast<unsigned>(M / 2));
        if (reserved == 1)
            blocked = {1 + o, 1 + o + M / 2};
        if (reserved == 2)
            blocked = {1 + static_cast<int>(rng() % static_cast<unsigned>(M))};
        map = rings(M, blocked);
    }
    std::string text() const
    {
        std::ostringstream d;
        d << "M=" << map.M << " reserved:";
        for (int j = 1; j <= map.M; ++j)
            if (map.pin_blocked[static_cast<size_t>(j)])
                d << " " << j;
        d << " requests (size,position,pin user):";
        for (const Req &r : reqs)
            d << " (" << r.size << "," << r.position << "," << r.pin_user << ")";
        return d.str();
    }
};

TEST(SteerAlloc, AgreesWithTheSolverOnRandomRings)
{
    RandomRings t{std::mt19937(16), {}, {}};
    int fits = 0, none = 0;
    for (int round = 0; round < 1500; ++round) {
        t.next(0);
        bool ok = brute_fits(t.map, t.reqs);
        (ok ? fits : none)++;
        std::vector<AllocRequest> got = requests_of(t.reqs);
        int reason = 0;
        int result = steer_alloc(t.map, got, reason);
        if (ok) {
            EXPECT_EQ(reason, 0) << t.text();
            EXPECT_EQ(check_result(t.map, t.reqs, got), "") << t.text();
        } else {
            EXPECT_EQ(result, 0) << t.text();
            EXPECT_NE(reason, 0) << t.text();
        }
    }
    EXPECT_GT(fits, 100);
    EXPECT_GT(none, 100);
}

TEST(SteerAlloc, ReservedPinsNeverGiveAWrongFit)
{
    RandomRings t{std::mt19937(28), {}, {}};
    for (int round = 0; round < 1500; ++round) {
        t.next(1 + round % 2);
        bool ok = brute_fits(t.map, t.reqs);
        std::vector<AllocRequest> got = requests_of(t.reqs);
        int reason = 0;
        int result = steer_alloc(t.map, got, reason);
        if (reason == 0) {
            EXPECT_TRUE(ok) << t.text();
            EXPECT_EQ(result, 1) << t.text();
            EXPECT_EQ(check_result(t.map, t.reqs, got), "") << t.text();
        } else {
            EXPECT_EQ(result, 0) << t.text();
        }
    }
}

} // namespace
