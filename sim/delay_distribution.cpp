/*
** The delay law on the grid of tenths of a microsecond.  P(D <= x) sums, over
** the frames g that can hold x, P(G = g) times the chance that the in-frame
** part W = 24 a + 376 j is at most x - 10000 g; the frames whose whole range
** of W lies below x add P(G <= g) at once.  A quantile is found by bisection
** on that nondecreasing step function, between 0 and a delay that the
** geometric part alone already reaches with probability q.
*/
#include "rmacsim/delay_distribution.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "rmacsim/frame_simulation.h"

namespace {

/* Quantiles beyond this many units are reported as infinity: far past any
 * delay that matters, and well inside int64_t for the sums below. */
constexpr int64_t LARGEST_QUANTILE_UNITS = int64_t{1} << 62;

/* A limit this close below a grid point (relative) counts as that point:
 * decimal input and the product with 1e7 are off by a few ulps at most. */
constexpr double GRID_TOLERANCE = 1e-13;

/* Shortest in-frame part: the last request slot and the first data slot. */
constexpr int64_t SHORTEST_IN_FRAME = REQUEST_SLOT_UNITS + DATA_SLOT_UNITS;

/* The last data slot a delivered packet can reach. */
int64_t last_slot(const delay_distribution& law)
{
    return static_cast<int64_t>(law.slot_cdf.size()) - 1;
}

int64_t longest_in_frame(const delay_distribution& law)
{
    return REQUEST_SLOT_UNITS * law.m + DATA_SLOT_UNITS * last_slot(law);
}

/* P(G > n) = (1 - p)^n for n >= 0. */
double survival(const delay_distribution& law, int64_t n)
{
    return n == 0 ? 1.0 : std::exp(static_cast<double>(n) * law.log_failure);
}

/* P(G <= n) for n >= 0, without cancellation when p is small. */
double geometric_cdf(const delay_distribution& law, int64_t n)
{
    return n == 0 ? 0.0 : -std::expm1(static_cast<double>(n) * law.log_failure);
}

/* Three data slots are exactly 47 request slots long: 3 * 376 = 47 * 24. */
constexpr int64_t SLOT_PERIOD = 3;
constexpr int64_t REQUEST_SLOTS_PER_PERIOD = SLOT_PERIOD * DATA_SLOT_UNITS / REQUEST_SLOT_UNITS;
static_assert(SLOT_PERIOD * DATA_SLOT_UNITS == REQUEST_SLOTS_PER_PERIOD * REQUEST_SLOT_UNITS);

/*
** P(W <= w) for the in-frame part W = 24 a + 376 j.  Data slot x leaves
** floor((w - 376 x) / 24) request slots below w; for x = 3t + r that is
** floor((w - 376 r) / 24) - 47 t, linear in t, so the slots that leave some
** but not all of the m request slots are summed per residue from the
** prefix sums, whatever their number.
*/
double in_frame_cdf(const delay_distribution& law, int64_t w)
{
    const int64_t m = law.m, J = last_slot(law);
    /* Slots j whose every request slot fits below w, and those with at least one. */
    int64_t all_fit = w >= REQUEST_SLOT_UNITS * m + DATA_SLOT_UNITS
                          ? std::min(J, (w - REQUEST_SLOT_UNITS * m) / DATA_SLOT_UNITS)
                          : 0;
    int64_t some_fit = w >= SHORTEST_IN_FRAME ? std::min(J, (w - REQUEST_SLOT_UNITS) / DATA_SLOT_UNITS)
                                              : 0;
    double partial = 0.0; /* sum over the slots between of P(j = x) times the request slots left */
    for (int64_t r = 0; r < SLOT_PERIOD; ++r) {
        /* t from the first x = 3t + r above all_fit to the last at most some_fit */
        int64_t above = all_fit + 1 - r;
        int64_t first = above <= 0 ? 0 : (above + SLOT_PERIOD - 1) / SLOT_PERIOD;
        int64_t last = some_fit >= r ? (some_fit - r) / SLOT_PERIOD : -1;
        if (last < first) continue;
        const std::vector<double>& mass = law.residue_mass[r];
        const std::vector<double>& moment = law.residue_moment[r];
        double left = static_cast<double>((w - DATA_SLOT_UNITS * r) / REQUEST_SLOT_UNITS);
        partial += left * (mass[static_cast<size_t>(last) + 1] - mass[static_cast<size_t>(first)]) -
                   static_cast<double>(REQUEST_SLOTS_PER_PERIOD) *
                       (moment[static_cast<size_t>(last) + 1] - moment[static_cast<size_t>(first)]);
    }
    return law.slot_cdf[static_cast<size_t>(all_fit)] + partial / static_cast<double>(m);
}

} // namespace

bool layout_fits_frame(int m, int k)
{
    return subframe_units(m, k) <= FRAME_UNITS;
}

int64_t subframe_units(int m, int k)
{
    return REQUEST_SLOT_UNITS * m + DATA_SLOT_UNITS * k;
}

delay_slot_weights make_delay_slot_weights(int N, int m, singleton_distribution* others)
{
    assert(N >= 1 && m >= 1);
    delay_slot_weights w{m, 0.0, 0.0, {}};
    if (m == 1 && N >= 2) return w; /* every request collides */
    assert(others != nullptr && others->N == N - 1 && others->m == m - 1);
    double log_success = N == 1 ? 0.0 : (N - 1) * std::log1p(-1.0 / m);
    w.success = std::exp(log_success);
    /* 1 - p from whichever side keeps its digits. */
    w.log_failure = w.success < 0.5 ? std::log1p(-w.success) : std::log(-std::expm1(log_success));

    singleton_bulk bulk = find_singleton_bulk(*others);
    double reference = -INFINITY;
    for (int s = bulk.first; s <= bulk.last; ++s)
        reference = std::max(reference, singleton_log_pmf(*others, s));
    /* weight[x] for x = bulk.last + 1 down to 1: a suffix sum over s >= x - 1. */
    std::vector<double> weight(static_cast<size_t>(bulk.last) + 2, 0.0);
    double suffix = 0.0;
    for (int s = bulk.last; s >= 0; --s) {
        if (s >= bulk.first) suffix += std::exp(singleton_log_pmf(*others, s) - reference) / (s + 1.0);
        weight[static_cast<size_t>(s) + 1] = suffix;
    }
    w.cumulative.assign(weight.size(), 0.0);
    for (size_t x = 1; x < weight.size(); ++x) w.cumulative[x] = w.cumulative[x - 1] + weight[x];
    return w;
}

delay_distribution make_delay_distribution(const delay_slot_weights& weights, int k)
{
    assert(k >= 1);
    delay_distribution law{weights.m, weights.success, weights.log_failure, {}, {}, {}};
    if (weights.cumulative.empty()) return law;
    size_t J = std::min(static_cast<size_t>(k), weights.cumulative.size() - 1);
    law.slot_cdf.resize(J + 1);
    for (size_t x = 0; x < J; ++x) law.slot_cdf[x] = weights.cumulative[x] / weights.cumulative[J];
    law.slot_cdf[J] = 1.0;
    const size_t period = static_cast<size_t>(SLOT_PERIOD);
    for (size_t r = 0; r < period; ++r) {
        size_t terms = J / period + 2;
        law.residue_mass[r].assign(terms, 0.0);
        law.residue_moment[r].assign(terms, 0.0);
        for (size_t t = 0; t + 1 < terms; ++t) {
            size_t x = period * t + r;
            double p = x >= 1 && x <= J ? law.slot_cdf[x] - law.slot_cdf[x - 1] : 0.0;
            law.residue_mass[r][t + 1] = law.residue_mass[r][t] + p;
            law.residue_moment[r][t + 1] = law.residue_moment[r][t] + static_cast<double>(t) * p;
        }
    }
    return law;
}

delay_distribution make_delay_distribution(int N, int m, int k)
{
    if (m == 1 && N >= 2) return make_delay_distribution(make_delay_slot_weights(N, m, nullptr), k);
    singleton_distribution others = make_singleton_distribution(N - 1, m - 1);
    return make_delay_distribution(make_delay_slot_weights(N, m, &others), k);
}

double delay_cdf_units(const delay_distribution& law, int64_t x)
{
    if (law.slot_cdf.empty()) return std::nan("");
    const int64_t shortest = SHORTEST_IN_FRAME, longest = longest_in_frame(law);
    if (x < FRAME_UNITS + shortest) return 0.0;
    /* Frames g <= g_full hold all of W below x; frames up to g_top hold some of it. */
    int64_t g_full = x >= longest ? (x - longest) / FRAME_UNITS : 0;
    int64_t g_top = (x - shortest) / FRAME_UNITS;
    double total = geometric_cdf(law, g_full);
    for (int64_t g = g_full + 1; g <= g_top; ++g)
        total += law.success * survival(law, g - 1) * in_frame_cdf(law, x - g * FRAME_UNITS);
    return std::min(total, 1.0);
}

double delay_cdf(const delay_distribution& law, double seconds)
{
    if (law.slot_cdf.empty() || std::isnan(seconds)) return std::nan("");
    double v = seconds * DELAY_UNITS_PER_SECOND;
    if (v < 0.0) return 0.0;
    if (v >= static_cast<double>(LARGEST_QUANTILE_UNITS))
        return law.success > 0.0 ? -std::expm1(v / FRAME_UNITS * law.log_failure) : 0.0;
    double whole = std::floor(v);
    if (v - whole >= 1.0 - GRID_TOLERANCE * std::max(1.0, v)) whole += 1.0;
    return delay_cdf_units(law, static_cast<int64_t>(whole));
}

double delay_quantile(const delay_distribution& law, double q)
{
    assert(q > 0.0 && q < 1.0);
    if (law.slot_cdf.empty()) return std::nan("");
    if (law.success == 0.0) return INFINITY;
    const int64_t longest = longest_in_frame(law);
    const int64_t most_frames = (LARGEST_QUANTILE_UNITS - longest) / FRAME_UNITS;
    /* The smallest g with P(G <= g) >= q: the ceiling of log(1 - q) / log(1 - p),
       then corrected by the same arithmetic the sums use. */
    int64_t g = 1;
    if (law.log_failure != -INFINITY) {
        double estimate = std::ceil(std::log1p(-q) / law.log_failure);
        if (!(estimate < static_cast<double>(most_frames))) return INFINITY;
        g = std::max<int64_t>(1, static_cast<int64_t>(estimate));
        while (g > 1 && geometric_cdf(law, g - 1) >= q) --g;
        while (geometric_cdf(law, g) < q) {
            if (++g > most_frames) return INFINITY;
        }
    }
    /* P(D <= lo) < q <= P(D <= hi). */
    int64_t lo = 0, hi = g * FRAME_UNITS + longest;
    while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        (delay_cdf_units(law, mid) >= q ? hi : lo) = mid;
    }
    return static_cast<double>(hi) / DELAY_UNITS_PER_SECOND;
}

double delay_mean(const delay_distribution& law)
{
    if (law.slot_cdf.empty()) return std::nan("");
    double slot = 0.0; /* E[j] = sum over x >= 0 of P(j > x) */
    for (size_t x = 0; x + 1 < law.slot_cdf.size(); ++x) slot += 1.0 - law.slot_cdf[x];
    return FRAME_LENGTH / law.success + (law.m + 1) / 2.0 * REQUEST_SLOT_TIME + slot * DATA_SLOT_TIME;
}
