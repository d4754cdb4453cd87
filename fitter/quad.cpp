// quad.cpp: the quadrant placement of architecture 2: which cells are
// needed outside their quadrant, the order and chains in which the cells
// choose their quadrants, the choice by score, the quadrant counts and their
// test, and the swap improvement that moves cells between quadrants.
#include "fitter/quad.h"

#include <algorithm>
#include <cassert>

#include "fitter/fitter.h"

namespace {

// The quadrant limits the placement of architecture 2 is written for (the
// device builder refuses other limits for this architecture).
constexpr int GLOBAL_INPUTS = ARCH2_GLOBAL_INPUTS;
constexpr int QUAD_PLACES = ARCH2_QUAD_PLACES;
constexpr int QUAD_CELLS = ARCH2_MACROCELLS;
// A cell that feeds more cells than this is read across quadrants.
constexpr int FBK_WIDE = 11;

PinCell &cell(FitterState &fs, int i)
{
    assert(i >= 1 && static_cast<size_t>(i) < fs.cells.size());
    return fs.cells[static_cast<size_t>(i)];
}

int quad_count(const FitterState &fs)
{
    return std::min<int>(fs.dev.block.quadrants, QUAD_RECORDS - 1);
}

bool is_buffer(const PinCell &c)
{
    return c.flags & CK_BUFFER;
}

bool clock_driver(const PinCell &c)
{
    return c.drives[CTL_CLOCK] != 0;
}

int pin_quadrant(const FitterState &fs, int pin)
{
    return pin > 0 && pin <= DEV_MAX_PIN ? fs.dev.block.quadrant[pin] : -1;
}

// The quadrant a cell counts in: its pin's when it has one.
int placed_quadrant(const FitterState &fs, const PinCell &c)
{
    return c.pin > 0 ? pin_quadrant(fs, c.pin) : c.quadrant;
}

// Entries of b's fbks list that are s itself or also in s's list (both
// lists hold ascending net numbers).
int shared_fbks(const PinCell &b, const PinCell &s)
{
    int k = 0;
    size_t j = 0;
    for (int16_t x : b.fbks) {
        while (j < s.fbks.size() && s.fbks[j] < x)
            ++j;
        if (x == s.net || (j < s.fbks.size() && s.fbks[j] == x))
            ++k;
    }
    return k;
}

// Stable sort of the cell order by descending key.
void sort_by_key(FitterState &fs)
{
    std::stable_sort(fs.qp.order.begin(), fs.qp.order.end(),
                     [&](int16_t a, int16_t b) { return cell(fs, a).key > cell(fs, b).key; });
}

// The cells 3..N of the cell list (not dedicated buffers), in net order.
std::vector<int16_t> list_cells(FitterState &fs)
{
    std::vector<int16_t> out;
    for (int i = NET_FIRST; i <= fs.N; ++i)
        if (!is_buffer(cell(fs, i)))
            out.push_back(static_cast<int16_t>(i));
    return out;
}

int count_globals(FitterState &fs, int &gi, int &g)
{
    gi = g = 0;
    for (int i = fs.N; i >= NET_FIRST; --i) {
        PinCell &c = cell(fs, i);
        if (is_buffer(c))
            continue;
        if (c.fbks.size() > FBK_WIDE)
            c.global = 1;
        if (c.global)
            (c.input ? gi : g)++;
    }
    return gi + g;
}

// Step a of the repeated part of classify_globals for cell s.
void classify_by_fan_out(FitterState &fs, PinCell &s)
{
    s.mark = 0;
    int h = s.source[CTL_CLOCK];
    bool conflict = false;
    int wide = 0, covered = 0;
    for (int16_t bi : s.fbks) {
        PinCell &b = cell(fs, bi);
        int cb = b.source[CTL_CLOCK];
        if (cb && cb != h) {
            if (h)
                conflict = true;
            else
                h = cb;
        }
        if (b.global)
            continue;
        int k = shared_fbks(b, s);
        if (static_cast<int>(b.fbks.size() + s.fbks.size()) - k > FBK_WIDE)
            ++wide;
        if (k == static_cast<int>(b.fbks.size()) && b.pin == 0)
            ++covered;
    }
    if (wide > 4 || conflict || (covered > 7 && !s.buried))
        s.global = 1;
}

// Step d: a cell whose neighbourhood cannot share one quadrant.
void classify_by_neighbourhood(FitterState &fs, PinCell &p, int gi, int g)
{
    std::vector<int16_t> marked;
    auto mark = [&](int i) {
        PinCell &c = cell(fs, i);
        if (!c.mark) {
            c.mark = 1;
            marked.push_back(static_cast<int16_t>(i));
        }
    };
    mark(p.net);
    for (int16_t x : p.inputs)
        mark(x);
    for (int16_t f : p.fbks) {
        mark(f);
        for (int16_t x : cell(fs, f).inputs)
            mark(x);
    }
    int i = 0, j = 0, c = 0;
    for (int16_t x : marked) {
        PinCell &m = cell(fs, x);
        m.mark = 0;
        if (m.global)
            continue;
        if (m.input)
            ++i;
        else if (m.buried)
            ++j;
        else
            ++c;
    }
    int t = std::min(i, i + gi - fs.dev.block.quad_limit_a);
    int l = t - std::min(j, 4);
    if (c + j + std::max(l, 0) + g - 8 > 16)
        p.global = 1;
}

// The scores of one quadrant for choose_quad.
struct QuadScore {
    int score = 0, g = 0, l0 = 0;
};

// The cost swap_cost gives a move that cannot be made (a cell other than an
// input into quadrant 0, which holds only inputs): a loss, so the move is
// never tried.
constexpr int NO_MOVE_COST = -1000;

} // namespace

void quad_reset(FitterState &fs)
{
    const DeviceBlock &b = fs.dev.block;
    for (int q = 0; q <= b.quadrants && q < QUAD_RECORDS; ++q) {
        QuadRecord &r = fs.quad[q];
        int16_t group = r.input_group;
        int16_t marked = r.marked;
        r = QuadRecord{};
        r.input_group = group;
        r.marked = marked;
        r.capacity = q == 0 ? b.quad_limit_a : b.quad_limit_b;
    }
}

void classify_globals(FitterState &fs)
{
    for (int i = fs.N; i >= NET_FIRST; --i) {
        PinCell &c = cell(fs, i);
        int u = c.user_pin;
        if (u > 0 && u <= DEV_MAX_PIN && (fs.dev.work_cap[u] & CAP_OUTPUT) &&
            (c.input || (c.flags & CK_PINFBK)))
            c.global = 1;
    }
    for (int i = fs.N; i >= NET_FIRST; --i) {
        PinCell &c = cell(fs, i);
        int e = c.quadrant;
        for (int16_t fi : c.fbks) {
            int fq = cell(fs, fi).quadrant;
            if (fq < 0)
                continue;
            if (e < 0)
                e = fq;
            if (e != 0 && e != fq) {
                c.global = 1;
                break;
            }
        }
        if (c.fbks.size() > FBK_WIDE)
            c.global = 1;
    }
    int previous = -1;
    for (;;) {
        for (int i = fs.N; i >= NET_FIRST; --i) {
            PinCell &s = cell(fs, i);
            if (!s.global && !is_buffer(s))
                classify_by_fan_out(fs, s);
        }
        int gi = 0, g = 0;
        int now = count_globals(fs, gi, g);
        if (now == previous)
            break;
        previous = now;
        for (int i = fs.N; i >= NET_FIRST; --i) {
            PinCell &p = cell(fs, i);
            if (!p.global && !is_buffer(p))
                classify_by_neighbourhood(fs, p, gi, g);
        }
    }
}

void order_cells(FitterState &fs)
{
    for (int i = fs.N; i >= NET_FIRST; --i) {
        PinCell &c = cell(fs, i);
        int key = static_cast<int>(c.fbks.size()) + (c.pin > 0 ? 2000 : 0);
        if (!c.global && !c.input)
            key -= 100;
        if (!c.global && c.buried)
            key -= 200;
        if (c.global && c.buried)
            key -= 300;
        if (c.global && !c.input)
            key -= 400;
        if (!c.global && c.input)
            key -= 500;
        if (c.global && c.input)
            key -= 600;
        c.key = static_cast<int16_t>(key);
    }
    fs.qp.order = list_cells(fs);
    sort_by_key(fs);
    // Input cells beyond the global inputs that the free macrocell pins can
    // take stay local; the first ones in key order (the most read) become
    // global.
    int n = 0, c = 0;
    for (int i = fs.N; i >= NET_FIRST; --i) {
        const PinCell &x = cell(fs, i);
        if (is_buffer(x))
            continue;
        (x.input ? n : c)++;
    }
    int d = std::min(n - GLOBAL_INPUTS, QUAD_CELLS - c);
    n -= std::max(d, 0);
    for (int16_t i : fs.qp.order) {
        PinCell &x = cell(fs, i);
        if (n <= 0)
            break;
        if (x.input && x.pin == 0) {
            x.global = 1;
            --n;
        }
    }
    chain_cells(fs);
}

void chain_cells(FitterState &fs)
{
    // Links of the chains over net numbers; 0 = none.
    std::vector<int> next(static_cast<size_t>(fs.N) + 1, 0), prev(static_cast<size_t>(fs.N) + 1, 0);
    const std::vector<int16_t> &order = fs.qp.order;
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        next[static_cast<size_t>(order[k])] = order[k + 1];
        prev[static_cast<size_t>(order[k + 1])] = order[k];
    }
    auto head_of = [&](int x) {
        for (int guard = 0; prev[static_cast<size_t>(x)] && guard <= fs.N; ++guard)
            x = prev[static_cast<size_t>(x)];
        return x;
    };
    auto tail_of = [&](int x) {
        for (int guard = 0; next[static_cast<size_t>(x)] && guard <= fs.N; ++guard)
            x = next[static_cast<size_t>(x)];
        return x;
    };
    for (int p = fs.N; p >= NET_FIRST; --p) {
        PinCell &c = cell(fs, p);
        if (is_buffer(c))
            continue;
        if (int q = prev[static_cast<size_t>(p)]) {
            next[static_cast<size_t>(q)] = 0;
            prev[static_cast<size_t>(p)] = 0;
        }
        int partner = 0, fewest = 12;
        for (int16_t x : c.inputs) {
            const PinCell &in = cell(fs, x);
            if (in.global || is_buffer(in) || head_of(x) == p)
                continue;
            if (static_cast<int>(in.fbks.size()) < fewest) {
                fewest = static_cast<int>(in.fbks.size());
                partner = x;
            }
        }
        if (!c.global) {
            int most = 0, best = 0;
            for (int16_t f : c.fbks) {
                const PinCell &fc = cell(fs, f);
                if (head_of(f) == p)
                    continue;
                if (static_cast<int>(fc.inputs.size()) > most) {
                    most = static_cast<int>(fc.inputs.size());
                    best = f;
                }
            }
            if (best)
                partner = best;
        }
        if (partner) {
            int t = tail_of(partner);
            next[static_cast<size_t>(t)] = p;
            prev[static_cast<size_t>(p)] = t;
        }
    }
    std::vector<int16_t> rebuilt;
    for (int pass = 0; pass < 2; ++pass)
        for (int h = fs.N; h >= NET_FIRST; --h) {
            if (is_buffer(cell(fs, h)) || prev[static_cast<size_t>(h)])
                continue;
            bool chain = next[static_cast<size_t>(h)] != 0;
            if (chain != (pass == 0))
                continue;
            for (int x = h, guard = 0; x && guard <= fs.N; x = next[static_cast<size_t>(x)], ++guard)
                rebuilt.push_back(static_cast<int16_t>(x));
        }
    fs.qp.order = rebuilt;
}

void count_in_quad(FitterState &fs, int i, int q, int delta)
{
    const PinCell &c = cell(fs, i);
    if (q < 0 || q >= QUAD_RECORDS || is_buffer(c))
        return;
    int16_t &counter = fs.quad[q].count.of(c.global, c.input, c.buried);
    counter = static_cast<int16_t>(counter + delta);
}

namespace {

// The weights of a quadrant's score in choose_quad: the gain of the cell's
// inputs already there, less the cost of what the cell would spend there.
//
// The local cells a score counts in a quadrant: the cells fed there and the
// cell's unplaced inputs find room beside at most eight of them.
constexpr int LOCAL_ROOM = 8;
// The cost of a cell that would take a fifth global place: as much as the
// largest gain of inputs, so a quadrant with a global place left wins.
constexpr int GLOBAL_FULL_COST = 8;
// The gain of a quadrant where the cell's placed inputs would otherwise
// overfill the global places: the cell keeps them local.
constexpr int KEEP_LOCAL_GAIN = 8;
// The most the cell's inputs in a quadrant gain it.
constexpr int INPUT_GAIN_LIMIT = 8;
// The cost of bringing a new clock while quadrant 0 has no place left for
// its pin.
constexpr int NO_CLOCK_PLACE_COST = 8;
// The cost of a quadrant whose clock is another than the cell's own: a
// quadrant has one clock, so it is taken only when no other has room.
constexpr int CLOCK_CLASH_COST = 999;

// What choose_quad gathers of a cell before it scores the quadrants.
struct QuadDemand {
    int assigned[QUAD_RECORDS] = {};  // local inputs with a quadrant, by quadrant
    int tentative[QUAD_RECORDS] = {}; // local inputs with only a tentative one
    int unplaced = 0;                 // local inputs with neither
    int home = -1;                    // the quadrant of the cells it feeds
    int clk = 0;                      // its clock, or the clock of a cell it feeds
    int globalin[QUAD_RECORDS] = {};  // unplaced cells it feeds that reach q only globally
    int localin[QUAD_RECORDS] = {};   // those that reach q locally
};

// The quadrant choose_quad chose by score (-1: none had room), and whether a
// quadrant with the cell's clock decided it.
struct QuadChoice {
    int quadrant = -1;
    bool clock_matched = false;
};

// Where the inputs of cell c and the cells it feeds stand.
QuadDemand gather_demand(FitterState &fs, const PinCell &c)
{
    QuadDemand d;
    int count = quad_count(fs);
    for (int16_t x : c.inputs) {
        const PinCell &in = cell(fs, x);
        if (in.global)
            continue;
        if (in.quadrant > 0 && in.quadrant <= count)
            ++d.assigned[in.quadrant];
        else if (in.tentative_quadrant > 0 && in.tentative_quadrant <= count)
            ++d.tentative[in.tentative_quadrant];
        else
            ++d.unplaced;
    }
    d.home = c.tentative_quadrant;
    for (int16_t f : c.fbks) {
        const PinCell &fc = cell(fs, f);
        if (d.home < 0)
            d.home = fc.tentative_quadrant;
        if (fc.quadrant >= 0)
            d.home = fc.quadrant;
    }
    d.clk = c.source[CTL_CLOCK];
    for (int16_t f : c.fbks) {
        const PinCell &fc = cell(fs, f);
        if (fc.source[CTL_CLOCK])
            d.clk = fc.source[CTL_CLOCK];
        if (fc.quadrant >= 0)
            continue;
        for (int q = 0; q <= count; ++q) {
            if (fc.global || (fc.tentative_quadrant > 0 && fc.tentative_quadrant != q))
                ++d.globalin[q];
            else
                ++d.localin[q];
        }
    }
    if (fs.verbose) {
        fit_verbose(fs, "%s %2d|%2d I: ", c.name, d.home, d.unplaced);
        for (int q = 1; q <= count; ++q)
            fit_verbose(fs, "%2d", d.assigned[q] + d.tentative[q]);
        for (int q = 1; q <= count; ++q)
            fit_verbose(fs, "%2d", d.assigned[q]);
        fit_verbose(fs, " G: ");
        for (int q = 1; q <= count; ++q)
            fit_verbose(fs, "%2d ", fs.quad[q].count.globals());
        fit_verbose(fs, " V: ");
    }
    return d;
}

// The score of quadrant q for cell c (the cell out of the quadrant's
// counts); `places` is what the quadrant would hold with the cell, `extra`
// the global place the cell may take there.
int quad_score(const FitterState &fs, const PinCell &c, const QuadDemand &d, int q, int &places, int &extra)
{
    const QuadRecord &r = fs.quad[q];
    QuadCounts with = r.count;
    bool as_global = c.global || (d.home >= 0 && d.home != q);
    ++with.of(as_global, c.input, c.buried);
    // Inputs ride on the pins of buried cells left beside the global ones.
    int b = std::min(std::max(std::min<int>(with.buried, QUAD_GLOBAL_PLACES - with.global), 0),
                     with.global_inputs + with.local_inputs);
    places = with.globals() + with.locals() - b;
    int g0 = r.count.globals(), l0 = r.count.locals();
    int clock_net = r.source[CTL_CLOCK];
    bool quad0_full = fs.quad[0].capacity <= 0;
    int m = (d.localin[q] + std::min(l0, LOCAL_ROOM) > LOCAL_ROOM || places < d.localin[q] ||
             d.globalin[q] > 0 || c.global || (d.home > 0 && d.home != q) ||
             (d.clk != 0 && d.clk != clock_net && (clock_net != 0 || quad0_full)))
                ? 1
                : 0;
    if (g0 + m > QUAD_GLOBAL_PLACES)
        m += GLOBAL_FULL_COST;
    extra = m;
    int cost = std::max(std::min(l0, LOCAL_ROOM) + d.unplaced - LOCAL_ROOM, 0) + m;
    int gain = (d.assigned[q] + g0 > QUAD_GLOBAL_PLACES ? KEEP_LOCAL_GAIN : 0) +
               std::min(std::max(d.assigned[q] + d.tentative[q] - std::max(l0 - QUAD_PLACES, 0), 0),
                        INPUT_GAIN_LIMIT);
    int score = gain - cost;
    int own = c.source[CTL_CLOCK];
    if (own && clock_net && own != clock_net)
        score -= CLOCK_CLASH_COST;
    if (own && own != clock_net && quad0_full)
        score -= NO_CLOCK_PLACE_COST;
    return score;
}

// The quadrant of best score for cell c among those with room for it.
QuadChoice best_quadrant(FitterState &fs, const PinCell &c, const QuadDemand &d)
{
    QuadChoice choice;
    QuadScore best;
    bool have = false;
    for (int q = 1; q <= quad_count(fs); ++q) {
        int places = 0, m = 0;
        int score = quad_score(fs, c, d, q, places, m);
        if (fs.verbose)
            fit_verbose(fs, "%3d", score);
        if (places > QUAD_PLACES)
            continue;
        int g0 = fs.quad[q].count.globals(), l0 = fs.quad[q].count.locals();
        // A quadrant that has the cell's clock keeps the choice against later
        // ones of equal score: a clock line is not spent twice on one clock.
        bool tie = score == best.score && !choice.clock_matched;
        if (!have || score > best.score || (tie && g0 < best.g) || (tie && g0 == best.g && l0 < best.l0)) {
            best = {score, g0 + m, l0};
            choice.quadrant = q;
            have = true;
        }
        if (!choice.clock_matched && score == best.score && fs.quad[q].source[CTL_CLOCK] == d.clk) {
            choice.clock_matched = true;
            best = {score, g0 + m, l0};
            choice.quadrant = q;
        }
    }
    return choice;
}

// Puts cell i into the quadrant chosen for it (its user pin's group first):
// the cell turns global where its quadrant cannot keep it local, brings its
// clock to a quadrant without one, and draws its local inputs after it.
void commit_quad(FitterState &fs, int i, const QuadDemand &d, QuadChoice chosen)
{
    PinCell &c = cell(fs, i);
    int choice = chosen.quadrant;
    int u = c.user_pin;
    if (u > 0 && u <= DEV_MAX_PIN)
        choice = fs.dev.block.group[u];
    if (choice >= 0 && choice < QUAD_RECORDS) {
        const QuadRecord &r = fs.quad[choice];
        int clock_net = r.source[CTL_CLOCK];
        if ((c.tentative_quadrant >= 0 && c.tentative_quadrant != choice) ||
            r.count.global + d.globalin[choice] > QUAD_GLOBAL_PLACES ||
            (d.clk != 0 && clock_net != 0 && clock_net != d.clk))
            c.global = 1;
        int own = c.source[CTL_CLOCK];
        if (own && clock_net == 0) {
            fs.quad[choice].source[CTL_CLOCK] = static_cast<int16_t>(own);
            cell(fs, own).quadrant = static_cast<int16_t>(choice);
            fs.quad[0].count.global_inputs = static_cast<int16_t>(fs.quad[0].count.global_inputs + 1);
            fs.quad[0].capacity = static_cast<int16_t>(fs.quad[0].capacity - 1);
        }
    }
    if (c.global && c.input && !(u > 0) && fs.quad[0].capacity > 0)
        choice = 0;
    if (choice < 0)
        choice = 0;
    c.tentative_quadrant = c.quadrant = static_cast<int16_t>(choice);
    fs.quad[choice].capacity = static_cast<int16_t>(fs.quad[choice].capacity - 1);
    count_in_quad(fs, i, choice, +1);
    for (int16_t x : c.inputs) {
        PinCell &r = cell(fs, x);
        if (r.global)
            continue;
        if (r.tentative_quadrant < 0) {
            r.tentative_quadrant = static_cast<int16_t>(choice);
            count_in_quad(fs, x, choice, +1);
        } else if (r.tentative_quadrant != choice) {
            count_in_quad(fs, x, r.tentative_quadrant, -1);
            r.global = 1;
            if (r.quadrant >= 0)
                count_in_quad(fs, x, r.quadrant, +1);
            else
                r.tentative_quadrant = -1;
        }
    }
    if (fs.verbose) {
        fit_verbose(fs, " (%s%s) ", c.global ? "G" : "L", c.input ? "I" : "M");
        fit_verbose(fs, "%d|%d ", choice, static_cast<int>(c.tentative_quadrant));
        for (int q = 0; q <= quad_count(fs); ++q)
            fit_verbose(fs, "%d ", static_cast<int>(fs.quad[q].capacity));
        if (!chosen.clock_matched)
            fit_verbose(fs, " CLK ");
        fit_verbose(fs, "\n");
    }
}

} // namespace

void choose_quad(FitterState &fs, int i)
{
    PinCell &c = cell(fs, i);
    if (c.quadrant >= 0 || is_buffer(c) || clock_driver(c))
        return;
    QuadDemand d = gather_demand(fs, c);
    if (c.tentative_quadrant >= 0)
        count_in_quad(fs, i, c.tentative_quadrant, -1);
    commit_quad(fs, i, d, best_quadrant(fs, c, d));
}

void choose_quads(FitterState &fs)
{
    int count = quad_count(fs);
    for (int16_t i : fs.qp.order) {
        PinCell &c = cell(fs, i);
        c.quadrant = -1;
        c.placed = 0;
        if (c.pin > 0)
            choose_quad(fs, i);
    }
    for (int round = 0; round < count; ++round) {
        for (int16_t i : fs.qp.order)
            if (!cell(fs, i).input && cell(fs, i).quadrant < 0)
                choose_quad(fs, i);
        for (int i = fs.N; i >= NET_FIRST; --i) {
            PinCell &c = cell(fs, i);
            int local = 0, fewest = 16;
            for (int16_t x : c.inputs) {
                const PinCell &in = cell(fs, x);
                if (in.global)
                    continue;
                ++local;
                fewest = std::min(fewest, static_cast<int>(in.fbks.size()));
            }
            c.key = static_cast<int16_t>(8 * (local + (c.source[CTL_CLOCK] ? 2 : 0)) - std::min(16, fewest));
        }
        sort_by_key(fs);
    }
    for (int16_t i : fs.qp.order)
        if (cell(fs, i).quadrant < 0)
            choose_quad(fs, i);
    for (int q = 0; q < QUAD_RECORDS; ++q)
        fs.quad[q].cells.clear();
    for (int i = fs.N; i >= NET_FIRST; --i) {
        const PinCell &c = cell(fs, i);
        if (!is_buffer(c) && c.quadrant >= 0 && c.quadrant < QUAD_RECORDS) {
            std::vector<int16_t> &l = fs.quad[c.quadrant].cells;
            l.insert(l.begin(), static_cast<int16_t>(i));
        }
    }
}

void quad_counts(FitterState &fs)
{
    quad_reset(fs);
    for (int i = fs.N; i >= NET_FIRST; --i) {
        PinCell &c = cell(fs, i);
        if (is_buffer(c))
            continue;
        c.local = !c.buried;
        std::fill(std::begin(c.fin), std::end(c.fin), 0);
        std::fill(std::begin(c.fout), std::end(c.fout), 0);
        if (c.quadrant < 0 || c.quadrant >= QUAD_RECORDS)
            continue;
        std::vector<int16_t> &l = fs.quad[c.quadrant].cells;
        l.insert(l.begin(), static_cast<int16_t>(i));
        for (int16_t f : c.fbks) {
            int fq = cell(fs, f).quadrant;
            if (fq > 0 && fq < QUAD_RECORDS)
                ++c.fin[fq];
        }
    }
    for (int q = 0; q <= quad_count(fs); ++q)
        quad_stats(fs, q);
}

void quad_stats(FitterState &fs, int q)
{
    assert(q >= 0 && q < QUAD_RECORDS);
    QuadRecord &r = fs.quad[q];
    for (int16_t i : r.cells) {
        PinCell &c = cell(fs, i);
        c.key = static_cast<int16_t>(static_cast<int>(c.fbks.size()) - c.fin[q]);
    }
    std::stable_sort(r.cells.begin(), r.cells.end(),
                     [&](int16_t a, int16_t b) { return cell(fs, a).key > cell(fs, b).key; });
    r.source[CTL_CLOCK] = 0;
    QuadCounts counts;
    int position = 0;
    for (int16_t i : r.cells) {
        PinCell &c = cell(fs, i);
        ++position;
        if (position == QUAD_GLOBAL_PLACES)
            r.outside_inputs_4th = c.key;
        if (position == QUAD_GLOBAL_PLACES + 1)
            r.outside_inputs_5th = c.key;
        if (clock_driver(c))
            continue;
        if (c.source[CTL_CLOCK])
            r.source[CTL_CLOCK] = c.source[CTL_CLOCK];
        int fin = c.fin[q], n = static_cast<int>(c.fbks.size());
        bool global = fin > 0 && fin < n;
        c.global = global;
        ++counts.of(global, c.input, c.buried);
        uint8_t local = (!global || (position > QUAD_GLOBAL_PLACES && q != 0)) ? 1 : 0;
        if (local != c.local) {
            for (int16_t f : c.fbks) {
                int16_t &fo = cell(fs, f).fout[q];
                fo = static_cast<int16_t>(fo + (local ? 1 : -1));
            }
            c.local = local;
        }
    }
    r.count = counts;
    int G = counts.global, GI = counts.global_inputs, B = counts.buried, L = counts.local,
        LI = counts.local_inputs;
    int b = std::min(G <= QUAD_GLOBAL_PLACES ? QUAD_GLOBAL_PLACES - G : 0, B);
    r.spare = static_cast<int16_t>(b - G - GI);
    r.capacity =
        static_cast<int16_t>((q == 0 ? 4 : 0) + std::min(b, LI + GI) - G - GI - L - B - LI + QUAD_PLACES);
    int clocks = 0;
    for (int k = 1; k <= quad_count(fs); ++k)
        clocks += fs.quad[k].source[CTL_CLOCK] != 0;
    const QuadCounts &q0 = fs.quad[0].count;
    fs.quad[0].capacity = static_cast<int16_t>(GLOBAL_INPUTS - q0.global_inputs - q0.local_inputs - clocks);
}

int testit(FitterState &fs, int report, int strict)
{
    int ok = 1, gt = 0;
    const DeviceBlock &dev = fs.dev.block;
    for (int q = quad_count(fs); q >= 0; --q) {
        QuadRecord &r = fs.quad[q];
        int source[CONTROL_KINDS] = {};
        QuadCounts counts;
        for (int16_t i : r.cells) {
            PinCell &c = cell(fs, i);
            if (is_buffer(c) || clock_driver(c))
                continue;
            for (int k = 0; k < CONTROL_KINDS; ++k) {
                int s = c.source[k];
                if (!s)
                    continue;
                if (!source[k]) {
                    source[k] = s;
                    ++gt;
                } else if (source[k] != s) {
                    ok = 0;
                    if (report)
                        fit_verbose_msg(fs, MSG_QUAD_TWO_SOURCES, control_name(k), q);
                }
            }
            bool needs_global = false;
            for (int16_t f : c.fbks) {
                int fq = placed_quadrant(fs, cell(fs, f));
                if (fq >= 0 && fq != q) {
                    needs_global = true;
                    if (fs.verbose)
                        fit_verbose(fs, "%s in Q%d, not Q%d!\n", cell(fs, f).name, fq, q);
                    break;
                }
            }
            if (q == 0) {
                if (c.input) {
                    ++gt;
                } else {
                    ok = 0;
                    if (report)
                        fit_verbose_msg(fs, MSG_QUAD_GLOBAL_CELL, static_cast<int>(c.pin));
                }
                continue;
            }
            bool buried_here =
                c.buried && (c.pin == 0 || (c.pin <= DEV_MAX_PIN && (dev.capability[c.pin] & CAP_BURIED)));
            ++counts.of(needs_global, c.input, buried_here);
        }
        if (q == 0)
            continue;
        int G = counts.global, GI = counts.global_inputs, B = counts.buried, L = counts.local,
            LI = counts.local_inputs;
        // Buried cells beyond the quadrant's four global places need a
        // macrocell with its pin; the others lend their pins to inputs.
        int d = std::min(B, std::max(B + G - QUAD_GLOBAL_PLACES, 0));
        int Lb = L;
        L += d;
        B -= d;
        // Inputs ride on the pins of the buried cells left: the quadrant
        // needs the larger of the two counts.
        int total = G + Lb + d + std::max(B, LI + GI);
        if (report && fs.verbose)
            fit_verbose(fs, "Quad %d: %2d G, %2d L, %2d B, %2d LI, %2d GI (%2d %2d)\n", q, G, L, B, LI, GI,
                        static_cast<int>(r.capacity), total);
        if (strict && G > QUAD_GLOBAL_PLACES)
            ok = 0;
        if (total > dev.quad_limit_b)
            ok = 0;
    }
    if (report && fs.verbose)
        fit_verbose(fs, "testit %d, GI: %d\n", ok, gt);
    if (gt > dev.quad_limit_a) {
        ok = 0;
        if (report)
            fit_error(fs, MSG_QUAD_GLOBAL_INPUTS, static_cast<int>(dev.quad_limit_a), gt);
    }
    return ok;
}

void move_cell_to_quad(FitterState &fs, int i, int a)
{
    PinCell &c = cell(fs, i);
    int b = c.quadrant;
    c.quadrant = static_cast<int16_t>(a);
    for (int16_t x : c.inputs) {
        PinCell &p = cell(fs, x);
        if (b >= 0 && b < QUAD_RECORDS)
            --p.fin[b];
        if (a >= 0 && a < QUAD_RECORDS)
            ++p.fin[a];
    }
    if (c.local) {
        for (int16_t f : c.fbks)
            if (b >= 0 && b < QUAD_RECORDS)
                --cell(fs, f).fout[b];
        c.local = 0;
    }
    if (b >= 0 && b < QUAD_RECORDS) {
        std::vector<int16_t> &l = fs.quad[b].cells;
        l.erase(std::remove(l.begin(), l.end(), static_cast<int16_t>(i)), l.end());
    }
    if (a >= 0 && a < QUAD_RECORDS) {
        std::vector<int16_t> &l = fs.quad[a].cells;
        l.insert(l.begin(), static_cast<int16_t>(i));
    }
    if (b >= 0 && b < QUAD_RECORDS)
        quad_stats(fs, b);
    if (a >= 0 && a < QUAD_RECORDS)
        quad_stats(fs, a);
}

int swap_cost(FitterState &fs, int i, int a)
{
    PinCell &c = cell(fs, i);
    int b = c.quadrant;
    if (a == 0 && !c.input)
        return NO_MOVE_COST;
    if (b < 0 || b >= QUAD_RECORDS || a < 0 || a >= QUAD_RECORDS)
        return NO_MOVE_COST;
    const QuadRecord &qb = fs.quad[b], &qa = fs.quad[a];
    int n = static_cast<int>(c.fbks.size());
    int gb = qb.count.globals() - (c.global ? 1 : 0);
    bool fb = c.fin[b] > 0 && c.fin[b] != n, fa = c.fin[a] > 0 && c.fin[a] != n;
    int u = c.local ? c.fin[b] : n - qb.outside_inputs_5th;
    int v = std::max(n - qa.outside_inputs_4th, static_cast<int>(c.fin[a]));
    if (u > v)
        u = 1, v = 0;
    else if (v > u)
        v = 1, u = 0;
    u += std::max(c.fout[b] - std::max(QUAD_GLOBAL_PLACES - gb, 0), 0);
    v += c.fout[a];
    if (int clk = c.source[CTL_CLOCK]) {
        if (qb.source[CTL_CLOCK] == clk)
            u += 1;
        else if (qb.source[CTL_CLOCK])
            u -= 8;
        if (qa.source[CTL_CLOCK] == clk)
            v += 1;
        else if (qa.source[CTL_CLOCK])
            v -= 8;
    }
    if (c.input) {
        if (b == 0)
            u += 8;
        if (a == 0)
            v += 8;
        if (qa.spare > 0)
            v += qa.spare;
        if (qb.spare > 0)
            u += qb.spare;
    }
    if (qa.capacity < 0)
        v -= 8;
    if (qb.capacity < 0)
        u -= 8;
    if (clock_driver(c)) {
        if (b == 0)
            u += 12;
        if (a == 0)
            v += 12;
    }
    u *= 4;
    v *= 4;
    u -= fb ? 1 : 0;
    v -= fa ? 1 : 0;
    if (c.buried) {
        int bb = qb.count.buried + qb.count.global, ba = qa.count.buried + qa.count.global;
        if (bb < QUAD_GLOBAL_PLACES && !fb)
            u += 2;
        if (ba < QUAD_GLOBAL_PLACES && !fa)
            v += 2;
        if (bb > QUAD_GLOBAL_PLACES && fb)
            u -= 1;
        if (ba > QUAD_GLOBAL_PLACES && fa)
            v -= 1;
    }
    u *= 64;
    v *= 64;
    if (n > 0) {
        u += 8 * c.fin[b] / n;
        v += 8 * c.fin[a] / n;
    }
    for (int16_t x : c.inputs) {
        const PinCell &K = cell(fs, x);
        int kn = static_cast<int>(K.fbks.size());
        if (K.quadrant == b) {
            int M = kn - K.fin[b] + 1;
            if (M != 0)
                u += 8 / M;
        } else if (K.quadrant == a) {
            int M = kn - K.fin[a];
            if (M != 0)
                v += 8 / M;
        }
    }
    return v - u;
}

int swap_improve(FitterState &fs, int count)
{
    int tries = 0;
    int quadrants = quad_count(fs);
    while (count > 0) {
        --count;
        if (fs.verbose)
            fit_verbose(fs, "swap try #%d\n", ++tries);
        for (int i = NET_FIRST; i <= fs.N; ++i) {
            PinCell &c = cell(fs, i);
            if (c.pin > 0 || is_buffer(c))
                continue;
            int b = c.quadrant, best = b;
            for (int q = c.input ? 0 : 1; q <= quadrants; ++q) {
                if (q == b)
                    continue;
                // The cost is what the cell gains by going to q: only a
                // gain is tried.
                int e = swap_cost(fs, i, q);
                if (e <= 0)
                    continue;
                move_cell_to_quad(fs, i, q);
                if (fs.quad[q].capacity >= 0) {
                    best = q;
                    continue;
                }
                int partner = 0, highest = 0;
                if (b >= 0 && fs.quad[b].capacity > 0)
                    for (int16_t x : fs.quad[q].cells) {
                        const PinCell &p = cell(fs, x);
                        if (x == i || p.pin > 0)
                            continue;
                        int cost = swap_cost(fs, x, b);
                        if (cost < -e) {
                            partner = 0;
                            break;
                        }
                        if (cost > highest) {
                            highest = cost;
                            partner = x;
                        }
                    }
                if (partner) {
                    move_cell_to_quad(fs, partner, b);
                    best = q;
                    break;
                }
            }
            if (c.quadrant != best)
                move_cell_to_quad(fs, i, best);
        }
        int r = testit(fs, fs.verbose, 0);
        if (r != 0)
            return r;
    }
    return 0;
}
