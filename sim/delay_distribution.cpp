/*
** The delay law on the grid of its timing.  P(D <= x) sums, over the frames
** g that can hold x, P(G = g) times the chance that the in-frame part
** W = r a + d j is at most x - F g; the frames whose whole range of W lies
** below x add P(G <= g) at once.
**
** Whether x reaches a level q is decided on log P(D > x) =
** g_full log(1 - p) + log(1 - the share of the frames after g_full below x),
** which keeps its relative precision in both tails and resolves single
** frames where p is tiny and P(D <= x) is within one ulp of q for millions
** of frames.  A quantile starts from the frame count of the geometric part,
** c = log(1 - q) / log(1 - p), checks the frames on either side of it with
** that same decision, and bisects between them.
*/
#include "rmacsim/delay_distribution.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>

#include "rmacsim/frame_simulation.h"
#include "wide_real.h"

namespace {

/* Quantiles beyond this many units are reported as infinity: far past any
 * delay that matters, and well inside int64_t for the sums below. */
constexpr int64_t LARGEST_QUANTILE_UNITS = int64_t{1} << 62;

/* A limit is widened by this (relative) before it is taken to the grid:
 * one unit in the last place of a double, while reading a decimal is off by
 * half a unit at most and the product with 10^e, in long double, by 2^-64. */
constexpr long double GRID_WIDENING = std::numeric_limits<double>::epsilon();

/* The finest grid tried: picoseconds, 10^-12 s. */
constexpr int FINEST_GRID_EXPONENT = 12;

/* A time times 10^e this close to a whole number (relative) is that number:
 * decimal input and the product are off by a few ulps at most. */
constexpr double WHOLE_TOLERANCE = 1e-12;

/* Shortest in-frame part: the last request slot and the first data slot. */
int64_t shortest_in_frame(const delay_distribution& law)
{
    return law.grid.request_slot_units + law.grid.data_slot_units;
}

/* The last data slot a delivered packet can reach. */
int64_t last_slot(const delay_distribution& law)
{
    return static_cast<int64_t>(law.slot_cdf.size()) - 1;
}

int64_t longest_in_frame(const delay_distribution& law)
{
    return law.grid.request_slot_units * law.m + law.grid.data_slot_units * last_slot(law);
}

/* P(G > n) = (1 - p)^n for n >= 0. */
long double survival(const delay_distribution& law, int64_t n)
{
    return n == 0 ? 1.0L : std::exp(static_cast<long double>(n) * law.log_failure);
}

/* P(G <= n) for n >= 0, without cancellation when p is small. */
long double geometric_cdf(const delay_distribution& law, int64_t n)
{
    return n == 0 ? 0.0L : -std::expm1(static_cast<long double>(n) * law.log_failure);
}

/*
** P(W <= w) for the in-frame part W = r a + d j.  Data slot x leaves
** floor((w - d x) / r) request slots below w; for x = P t + c (P the period,
** P d = Q r) that is floor((w - d c) / r) - Q t, linear in t, so the slots
** that leave some but not all of the m request slots are summed per residue
** c from the prefix sums, whatever their number.  Residues are added in
** increasing order, and only those that hold such a slot.
*/
double in_frame_cdf(const delay_distribution& law, int64_t w)
{
    const int64_t m = law.m, J = last_slot(law);
    const int64_t R = law.grid.request_slot_units, D = law.grid.data_slot_units;
    const int64_t P = law.period;
    /* Slots j whose every request slot fits below w, and those with at least one. */
    int64_t all_fit = w >= R * m + D ? std::min(J, (w - R * m) / D) : 0;
    int64_t some_fit = w >= R + D ? std::min(J, (w - R) / D) : 0;
    double partial = 0.0; /* sum over the slots between of P(j = x) times the request slots left */
    auto add_residue = [&](int64_t c) {
        /* t from the first x = P t + c above all_fit to the last at most some_fit */
        int64_t above = all_fit + 1 - c;
        int64_t first = above <= 0 ? 0 : (above + P - 1) / P;
        int64_t last = some_fit >= c ? (some_fit - c) / P : -1;
        if (last < first) return;
        const std::vector<double>& mass = law.residue_mass[static_cast<size_t>(c)];
        const std::vector<double>& moment = law.residue_moment[static_cast<size_t>(c)];
        double left = static_cast<double>((w - D * c) / R);
        partial += left * (mass[static_cast<size_t>(last) + 1] - mass[static_cast<size_t>(first)]) -
                   static_cast<double>(law.period_request_slots) *
                       (moment[static_cast<size_t>(last) + 1] - moment[static_cast<size_t>(first)]);
    };
    const int64_t between = some_fit - all_fit; /* slots that leave some request slots */
    if (between >= P) {
        for (int64_t c = 0; c < P; ++c) add_residue(c);
    } else if (between > 0) {
        /* Fewer slots than residues: theirs form one run, perhaps wrapping past P - 1. */
        const int64_t from = (all_fit + 1) % P, to = some_fit % P;
        if (from <= to) {
            for (int64_t c = from; c <= to; ++c) add_residue(c);
        } else {
            for (int64_t c = 0; c <= to; ++c) add_residue(c);
            for (int64_t c = from; c < P; ++c) add_residue(c);
        }
    }
    return law.slot_cdf[static_cast<size_t>(all_fit)] + partial / static_cast<double>(m);
}

/* t 10^e as a whole number of steps, or -1 when it is none or too many. */
int64_t whole_steps(double t, double steps_per_second)
{
    const double v = t * steps_per_second, whole = std::nearbyint(v);
    if (!(whole >= 1.0 && whole <= static_cast<double>(MAX_GRID_UNITS))) return -1;
    return std::fabs(v - whole) <= WHOLE_TOLERANCE * whole ? static_cast<int64_t>(whole) : -1;
}

/*
** The frames that hold x in part: those up to g_full hold every in-frame
** delay below x, those from g_full + 1 to g_top some of them.  x is at least
** the shortest delay.
*/
struct frames_below {
    int64_t full;
    int64_t top;
};

frames_below frames_of(const delay_distribution& law, int64_t x)
{
    const int64_t longest = longest_in_frame(law), F = law.grid.frame_units;
    return {x >= longest ? (x - longest) / F : 0, (x - shortest_in_frame(law)) / F};
}

/*
** log P(D > x) - log(1 - q), given the latter: -inf when no packet waits
** longer than x.  P(D > x) = (1 - p)^g_full (1 - A), A the sum over the
** frames g_full + 1..g_top of p (1 - p)^(g - 1 - g_full) P(W <= x - g F).
** g_full log(1 - p) and log(1 - q) nearly cancel where the quantile is far,
** so their difference is formed in wide arithmetic; log(1 - A) is of the
** order of one frame's step, and long double keeps it to 2^-64 of that.
*/
long double log_survival_excess(const delay_distribution& law, int64_t x, wide_real log_level)
{
    const int64_t F = law.grid.frame_units;
    long double rest = 0.0L;
    int64_t full = 0;
    if (x >= F + shortest_in_frame(law)) {
        frames_below f = frames_of(law, x);
        long double below = 0.0L;
        for (int64_t g = f.full + 1; g <= f.top; ++g)
            below += law.success * survival(law, g - 1 - f.full) * in_frame_cdf(law, x - g * F);
        if (below >= 1.0L) return -INFINITY;
        if (f.full > 0 && law.log_failure == -INFINITY) return -INFINITY;
        rest = std::log1p(-below);
        full = f.full;
    }
    wide_real frames = full == 0 ? wide_of(0.0L)
                                 : wide_multiply({law.log_failure, law.log_failure_low},
                                                 wide_of(static_cast<long double>(full)));
    wide_real excess = wide_subtract(frames, log_level);
    return excess.hi + (excess.lo + rest);
}

/* How far log P(D > x) may lie above log(1 - q) for x to reach q. */
long double level_tolerance(const delay_distribution& law, double q)
{
    long double level = q < 0.5 ? q / (1.0L - q) : 1.0L; /* the smaller tail over P(D > x) */
    return std::min(DELAY_LEVEL_TOLERANCE * level, -DELAY_FRAME_TOLERANCE * law.log_failure);
}

/* The test of delay_reaches_units, given log(1 - q) and the tolerance of q. */
bool reaches(const delay_distribution& law, int64_t x, wide_real log_level, long double tolerance)
{
    return log_survival_excess(law, x, log_level) <= tolerance;
}

/* A search step twice as long, at most the whole range. */
int64_t doubled(int64_t step)
{
    return step > LARGEST_QUANTILE_UNITS / 2 ? LARGEST_QUANTILE_UNITS : 2 * step;
}

/* Seconds on the grid: the units at or below the widened x; x >= 0 and below 2^62 units. */
int64_t grid_units(long double units)
{
    return static_cast<int64_t>(std::floor(units * (1.0L + GRID_WIDENING)));
}

} // namespace

delay_grid make_delay_grid(const frame_timing& timing)
{
    assert(timing.frame_length > 0 && timing.request_slot_time > 0 && timing.data_slot_time > 0);
    double steps_per_second = 1.0;
    for (int e = 0; e <= FINEST_GRID_EXPONENT; ++e, steps_per_second *= 10.0) {
        int64_t f = whole_steps(timing.frame_length, steps_per_second),
                r = whole_steps(timing.request_slot_time, steps_per_second),
                d = whole_steps(timing.data_slot_time, steps_per_second);
        if (f > 0 && r > 0 && d > 0) return {steps_per_second, e, f, r, d};
    }
    return {0.0, 0, 0, 0, 0};
}

bool layout_fits_frame(int m, int k, const delay_grid& grid)
{
    return subframe_units(m, k, grid) <= grid.frame_units;
}

int64_t subframe_units(int m, int k, const delay_grid& grid)
{
    return grid.request_slot_units * m + grid.data_slot_units * k;
}

delay_slot_weights make_delay_slot_weights(int N, int m, singleton_distribution* others)
{
    assert(N >= 1 && m >= 1);
    delay_slot_weights w{m, 0.0L, 0.0L, 0.0L, {}};
    if (m == 1 && N >= 2) return w; /* every request collides */
    assert(others != nullptr && others->N == N - 1 && others->m == m - 1);
    if (N == 1) {
        w.success = 1.0L;
        w.log_failure = -INFINITY;
    } else {
        /* p = (1 - 1/m)^(N-1) and log(1 - p), both in wide arithmetic. */
        wide_real p = wide_exp(wide_multiply(wide_log_slot_miss(m), wide_of(N - 1.0L)));
        w.success = p.hi;
        wide_real log_failure = wide_log(wide_subtract(wide_of(1.0L), p));
        w.log_failure = log_failure.hi;
        w.log_failure_low = log_failure.lo;
    }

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

delay_distribution make_delay_distribution(const delay_slot_weights& weights, int k,
                                           const frame_timing& timing)
{
    assert(k >= 1);
    delay_distribution law{weights.m, weights.success, weights.log_failure, weights.log_failure_low,
                           timing, make_delay_grid(timing), 1, 1, {}, {}, {}};
    assert(law.grid.units_per_second > 0);
    const int64_t g = std::gcd(law.grid.request_slot_units, law.grid.data_slot_units);
    law.period = law.grid.request_slot_units / g;
    law.period_request_slots = law.grid.data_slot_units / g;
    if (weights.cumulative.empty()) return law;
    size_t J = std::min(static_cast<size_t>(k), weights.cumulative.size() - 1);
    law.slot_cdf.resize(J + 1);
    for (size_t x = 0; x < J; ++x) law.slot_cdf[x] = weights.cumulative[x] / weights.cumulative[J];
    law.slot_cdf[J] = 1.0;
    const size_t period = static_cast<size_t>(law.period);
    /* Residues beyond J hold no slot. */
    const size_t residues = std::min(period, J + 1);
    law.residue_mass.resize(residues);
    law.residue_moment.resize(residues);
    for (size_t r = 0; r < residues; ++r) {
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

delay_distribution make_delay_distribution(int N, int m, int k, const frame_timing& timing)
{
    if (m == 1 && N >= 2)
        return make_delay_distribution(make_delay_slot_weights(N, m, nullptr), k, timing);
    singleton_distribution others = make_singleton_distribution(N - 1, m - 1);
    return make_delay_distribution(make_delay_slot_weights(N, m, &others), k, timing);
}

double delay_cdf_units(const delay_distribution& law, int64_t x)
{
    if (law.slot_cdf.empty()) return std::nan("");
    const int64_t F = law.grid.frame_units;
    if (x < F + shortest_in_frame(law)) return 0.0;
    frames_below f = frames_of(law, x);
    long double total = geometric_cdf(law, f.full);
    for (int64_t g = f.full + 1; g <= f.top; ++g)
        total += law.success * survival(law, g - 1) * in_frame_cdf(law, x - g * F);
    return static_cast<double>(std::min(total, 1.0L));
}

double delay_cdf(const delay_distribution& law, double seconds)
{
    if (law.slot_cdf.empty() || std::isnan(seconds)) return std::nan("");
    long double v = static_cast<long double>(seconds) * law.grid.units_per_second;
    if (v < 0.0L) return 0.0;
    if (v >= static_cast<long double>(LARGEST_QUANTILE_UNITS))
        return law.success > 0.0L
                   ? static_cast<double>(-std::expm1(v / law.grid.frame_units * law.log_failure))
                   : 0.0;
    return delay_cdf_units(law, grid_units(v));
}

bool delay_reaches_units(const delay_distribution& law, int64_t x, double q)
{
    assert(q > 0.0 && q < 1.0);
    if (law.slot_cdf.empty()) return false;
    return reaches(law, x, wide_log_complement(q), level_tolerance(law, q));
}

bool delay_reaches(const delay_distribution& law, double seconds, double q)
{
    assert(q > 0.0 && q < 1.0);
    if (law.slot_cdf.empty() || std::isnan(seconds)) return false;
    long double v = static_cast<long double>(seconds) * law.grid.units_per_second;
    if (v < 0.0L) return false;
    if (v >= static_cast<long double>(LARGEST_QUANTILE_UNITS)) {
        /* Past every finite quantile: reached unless the geometric part alone falls short. */
        long double frames = std::floor(v / law.grid.frame_units) - 1.0L;
        return law.success > 0.0L && frames * law.log_failure <= std::log1p(-static_cast<long double>(q));
    }
    return delay_reaches_units(law, grid_units(v), q);
}

double delay_seconds(int64_t x, const delay_grid& grid)
{
    assert(x >= 0 && grid.units_per_second > 0);
    /* Below 2^53 both operands are exact and the quotient is rounded once;
       above, the decimal text is, by strtod. */
    if (x < (int64_t{1} << 53)) return static_cast<double>(x) / grid.units_per_second;
    char text[40];
    std::snprintf(text, sizeof text, "%llde-%d", static_cast<long long>(x), grid.decimals);
    return std::strtod(text, nullptr);
}

int64_t delay_quantile_units(const delay_distribution& law, double q)
{
    assert(q > 0.0 && q < 1.0);
    if (law.slot_cdf.empty() || law.success == 0.0L) return -1;
    const int64_t longest = longest_in_frame(law);
    const int64_t F = law.grid.frame_units;
    const int64_t most_frames = (LARGEST_QUANTILE_UNITS - longest) / F - 1;
    const long double tolerance = level_tolerance(law, q);
    const wide_real level = wide_log_complement(q);
    /* The frame count of the geometric part's q-quantile: the ceiling of c. */
    int64_t g = 1;
    if (law.log_failure != -INFINITY) {
        long double c = level.hi / law.log_failure;
        if (!(c < static_cast<long double>(most_frames))) return -1;
        g = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(c)));
    }
    /* Frame g's last delay reaches q and frame g - 1's does not, unless the
       in-frame part or the tolerance moves the answer a frame: the
       neighbouring counts are checked, and a bound that does not hold is
       moved by a frame, then by steps that double, so that no inconsistency
       of the arithmetic can make the search long. */
    int64_t hi = g * F + longest, lo = -1;
    for (int64_t step = F; !reaches(law, hi, level, tolerance); step = doubled(step)) {
        lo = hi;
        if (hi > LARGEST_QUANTILE_UNITS - step) return -1;
        hi += step;
    }
    if (lo < 0) {
        lo = hi - F;
        for (int64_t step = F; lo > 0 && reaches(law, lo, level, tolerance); step = doubled(step)) {
            hi = lo;
            lo = std::max<int64_t>(0, lo - step);
        }
    }
    /* lo does not reach q (no delay is 0), hi does. */
    while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        (reaches(law, mid, level, tolerance) ? hi : lo) = mid;
    }
    return hi;
}

double delay_quantile(const delay_distribution& law, double q)
{
    assert(q > 0.0 && q < 1.0);
    if (law.slot_cdf.empty()) return std::nan("");
    int64_t x = delay_quantile_units(law, q);
    return x < 0 ? INFINITY : delay_seconds(x, law.grid);
}

double delay_mean(const delay_distribution& law)
{
    if (law.slot_cdf.empty()) return std::nan("");
    double slot = 0.0; /* E[j] = sum over x >= 0 of P(j > x) */
    for (size_t x = 0; x + 1 < law.slot_cdf.size(); ++x) slot += 1.0 - law.slot_cdf[x];
    const frame_timing& t = law.timing;
    return static_cast<double>(t.frame_length / law.success) +
           (law.m + 1) / 2.0 * t.request_slot_time + slot * t.data_slot_time;
}
