/*
** Tests of the exact delay law: against a brute-force enumeration of every
** choice of slots of a frame for tiny systems (which assumes nothing about
** how G, the request slot and the data slot depend on each other within the
** success frame), against the mean of the exact model, and for the shape a
** distribution must have where enumeration is out of reach.
*/
#include "rmacsim/delay_distribution.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "rmacsim/exact_model.h"
#include "exact/wide_real.h"
#include "tests/frame_choices.h"

namespace {

/* The delay law by enumeration: delay in units -> probability, given delivery. */
std::map<int64_t, double> enumerate_law(int N, int m, int k)
{
    /* first_win[a][x]: the tagged user's first request succeeds with in-frame
       offset a and data slot x <= k; first_fail[a]: it fails with offset a;
       win[x]: a later frame succeeds with data slot x <= k. */
    std::vector<std::vector<double>> first_win(m + 1, std::vector<double>(N + 2, 0.0));
    std::vector<double> first_fail(m + 1, 0.0), win(N + 2, 0.0);
    const double each = 1.0 / static_cast<double>(frame_choice_count(N, m));
    for_each_frame_choice(N, m, [&](const frame_choice& f) {
        if (!f.alone) {
            first_fail[f.offset] += each;
            return;
        }
        for (int x = 1; x <= f.winners && x <= k; ++x) {
            first_win[f.offset][x] += each / f.winners;
            win[x] += each / f.winners;
        }
    });
    double fail = 0.0, delivered_once = 0.0;
    for (double f : first_fail) fail += f;
    for (double w : win) delivered_once += w;
    std::map<int64_t, double> law;
    double delivered = 0.0;
    for (int a = 1; a <= m; ++a)
        for (int x = 1; x <= N + 1; ++x) {
            law[FRAME_UNITS + REQUEST_SLOT_UNITS * a + DATA_SLOT_UNITS * x] += first_win[a][x];
            delivered += first_win[a][x];
        }
    double reach = 1.0; /* P(frames 2..g-1 all fail) */
    for (int g = 2; fail * reach > 1e-19; ++g, reach *= fail)
        for (int a = 1; a <= m; ++a)
            for (int x = 1; x <= N + 1; ++x) {
                double p = first_fail[a] * reach * win[x];
                law[FRAME_UNITS * g + REQUEST_SLOT_UNITS * a + DATA_SLOT_UNITS * x] += p;
            }
    /* Every frame after a failed first one delivers with the same chance. */
    delivered += fail / (1.0 - fail) * delivered_once;
    for (auto& [x, p] : law) p /= delivered;
    return law;
}

struct layout {
    int N, m, k;
};

/* Small enough to enumerate; (2, 500, 2) has in-frame parts longer than a
   frame, so that consecutive frames overlap. */
const layout ENUMERATED[] = {
    {1, 1, 1}, {1, 4, 2}, {2, 2, 1}, {2, 3, 2}, {3, 3, 1}, {3, 4, 3}, {4, 3, 2},
    {5, 4, 2}, {4, 6, 4}, {6, 4, 1}, {3, 2, 5}, {7, 5, 2}, {2, 500, 2},
};

std::string name(const layout& c)
{
    return "N=" + std::to_string(c.N) + " m=" + std::to_string(c.m) + " k=" + std::to_string(c.k);
}

TEST(DelayLaw, CdfMatchesEnumerationAtEveryDelay)
{
    for (const layout& c : ENUMERATED) {
        SCOPED_TRACE(name(c));
        std::map<int64_t, double> law = enumerate_law(c.N, c.m, c.k);
        delay_distribution d = make_delay_distribution(c.N, c.m, c.k);
        double cumulative = 0.0;
        for (const auto& [x, p] : law) {
            EXPECT_NEAR(delay_cdf_units(d, x - 1), cumulative, 1e-12) << "just before " << x;
            cumulative += p;
            EXPECT_NEAR(delay_cdf_units(d, x), cumulative, 1e-12) << "at " << x;
            EXPECT_NEAR(delay_cdf(d, x / DELAY_UNITS_PER_SECOND), cumulative, 1e-12) << "at " << x;
        }
        EXPECT_EQ(delay_cdf_units(d, FRAME_UNITS + 399), 0.0);
    }
}

TEST(DelayLaw, QuantilesMatchEnumeration)
{
    const double levels[] = {1e-4, 0.01, 0.05, 0.1, 0.25, 0.37, 0.5, 0.63, 0.75,
                             0.9,  0.95, 0.99, 0.995, 0.999, 0.9999};
    for (const layout& c : ENUMERATED) {
        SCOPED_TRACE(name(c));
        std::map<int64_t, double> law = enumerate_law(c.N, c.m, c.k);
        delay_distribution d = make_delay_distribution(c.N, c.m, c.k);
        for (double q : levels) {
            SCOPED_TRACE("q=" + std::to_string(q));
            double cumulative = 0.0;
            int64_t expected = -1;
            bool tie = false;
            for (const auto& [x, p] : law) {
                tie = tie || std::fabs(cumulative - q) < 1e-9 || std::fabs(cumulative + p - q) < 1e-9;
                cumulative += p;
                if (cumulative >= q) {
                    expected = x;
                    break;
                }
            }
            if (tie) continue; /* a level on a step: rounding decides, not the law */
            ASSERT_GE(expected, 0);
            EXPECT_EQ(delay_quantile(d, q), expected / DELAY_UNITS_PER_SECOND);
        }
    }
}

/*
** Exact fractions for the enumeration below, in 128-bit integers: a result
** that does not fit is marked, and the enumeration stops before it.
*/
__extension__ typedef __int128 wide;

wide gcd(wide a, wide b)
{
    if (a < 0) a = -a;
    while (b != 0) {
        wide t = a % b;
        a = b;
        b = t;
    }
    return a;
}

struct fraction {
    wide num = 0, den = 1; /* den > 0, in lowest terms */
    bool fits = true;
};

fraction reduced(wide num, wide den, bool fits)
{
    if (!fits || den == 0) return {0, 1, false};
    wide g = gcd(num, den);
    return {num / g, den / g, true};
}

fraction operator*(const fraction& a, const fraction& b)
{
    wide g1 = gcd(a.num, b.den), g2 = gcd(b.num, a.den);
    if (g1 == 0) g1 = 1;
    if (g2 == 0) g2 = 1;
    wide num = 0, den = 1;
    bool over = __builtin_mul_overflow(a.num / g1, b.num / g2, &num) ||
                __builtin_mul_overflow(a.den / g2, b.den / g1, &den);
    return reduced(num, den, a.fits && b.fits && !over);
}

fraction operator+(const fraction& a, const fraction& b)
{
    wide g = gcd(a.den, b.den), x = 0, y = 0, num = 0, den = 1;
    bool over = __builtin_mul_overflow(a.num, b.den / g, &x) ||
                __builtin_mul_overflow(b.num, a.den / g, &y) || __builtin_add_overflow(x, y, &num) ||
                __builtin_mul_overflow(a.den / g, b.den, &den);
    return reduced(num, den, a.fits && b.fits && !over);
}

fraction ratio(int64_t num, int64_t den)
{
    return reduced(num, den, true);
}

/* a < b, both fitting; the products are checked by the caller's range. */
int compare(const fraction& a, const fraction& b)
{
    wide x = 0, y = 0;
    bool over = __builtin_mul_overflow(a.num, b.den, &x) || __builtin_mul_overflow(b.num, a.den, &y);
    if (over) return 2;
    return x < y ? -1 : (x > y ? 1 : 0);
}

/*
** The law of the delay of a delivered packet by exact enumeration, as
** enumerate_law does it but in fractions, on the grid of any timing, and
** for the first frames only, as many as fit in 128 bits: delay in units ->
** P(D = x, delivered), and P(delivered), so that P(D <= x | delivered) is
** a ratio of the two.
*/
struct exact_law {
    std::map<int64_t, fraction> mass; /* unconditioned, by delay in units */
    fraction delivered;               /* P(delivered) */
    int64_t last;                     /* every delay up to this one is in `mass` */
    fraction mean_units;              /* E[D | delivered] in units */
    fraction loss;                    /* E[(S - k)+] / E[S]; den 0 when E[S] = 0 */
};

exact_law enumerate_exact_law(int N, int m, int k, const delay_grid& grid)
{
    const int64_t F = grid.frame_units, R = grid.request_slot_units, D = grid.data_slot_units;
    std::vector<std::vector<fraction>> first_win(m + 1, std::vector<fraction>(N + 2));
    std::vector<fraction> first_fail(m + 1), win(N + 2);
    const int64_t configurations = frame_choice_count(N, m);
    fraction winners_sum, dropped_sum;
    for_each_frame_choice(N, m, [&](const frame_choice& f) {
        winners_sum = winners_sum + ratio(f.winners, configurations);
        dropped_sum = dropped_sum + ratio(std::max(0, f.winners - k), configurations);
        if (!f.alone) {
            first_fail[f.offset] = first_fail[f.offset] + ratio(1, configurations);
            return;
        }
        for (int x = 1; x <= f.winners && x <= k; ++x) {
            first_win[f.offset][x] = first_win[f.offset][x] + ratio(1, configurations * f.winners);
            win[x] = win[x] + ratio(1, configurations * f.winners);
        }
    });
    exact_law law;
    fraction fail, once, slot_mean; /* P(a frame fails), P(a frame delivers), E[j; delivered] */
    for (const fraction& f : first_fail) fail = fail + f;
    for (int x = 1; x <= N + 1; ++x) {
        once = once + win[x];
        slot_mean = slot_mean + win[x] * ratio(x, 1);
    }
    fraction success = fraction{1, 1, true} + fail * ratio(-1, 1);
    /* Delivered: the first success is delivered, whatever frame it comes in. */
    law.delivered = once * fraction{success.den, success.num, success.num != 0};
    law.loss = winners_sum.num == 0 ? fraction{0, 0, true}
                                    : dropped_sum * fraction{winners_sum.den, winners_sum.num, true};
    /* E[D | delivered] = F E[G] + r E[a] + d E[j | delivered], E[G] = 1 / p. */
    fraction mean_j = slot_mean * fraction{once.den, once.num, once.num != 0};
    law.mean_units = ratio(F, 1) * fraction{success.den, success.num, success.num != 0} +
                     ratio(R * (m + 1), 2) + ratio(D, 1) * mean_j;
    for (int a = 1; a <= m; ++a)
        for (int x = 1; x <= N + 1; ++x)
            law.mass[F + R * a + D * x] =
                law.mass[F + R * a + D * x] + first_win[a][x];
    law.last = 2 * F - 1;
    fraction reach{1, 1, true}; /* P(frames 2..g-1 all fail) */
    for (int g = 2; fail.num != 0; ++g, reach = reach * fail) {
        std::map<int64_t, fraction> next = law.mass;
        bool fits = reach.fits;
        for (int a = 1; a <= m && fits; ++a)
            for (int x = 1; x <= N + 1 && fits; ++x) {
                fraction& cell = next[F * g + R * a + D * x];
                cell = cell + first_fail[a] * reach * win[x];
                fits = cell.fits;
            }
        /* Frame g's delays lie above (g + 1) F - 1 only for in-frame parts over a frame. */
        if (!fits || g >= 40) break;
        law.mass = next;
        law.last = (g + 1) * F - 1;
    }
    return law;
}

/* A level as the decimal it is written in, and as the double the tools get. */
struct decimal_level {
    int64_t num, den;
    const char* text;
};

const decimal_level TIE_LEVELS[] = {
    {1, 10, "0.1"},   {1, 4, "0.25"},    {1, 2, "0.5"},       {3, 4, "0.75"},
    {9, 10, "0.9"},   {95, 100, "0.95"}, {99, 100, "0.99"},   {999, 1000, "0.999"},
};

/* A level that a lattice point reaches exactly, with its quantile. */
struct tie_case {
    int N, m, k;
    const char* level;
    int64_t quantile; /* units */
};

/*
** Every small layout (m^N <= 5000) and level under `timing`, against exact
** enumeration: the quantile is the exact lattice point, a limit at it is met
** and one a lattice point (or one unit) below is not; where the level is
** reached exactly (a tie), the tie gives that point.  Returns the cases
** checked and adds the ties to `ties`.
*/
int check_small_layouts(const frame_timing& timing, std::vector<tie_case>* ties)
{
    const delay_grid grid = make_delay_grid(timing);
    int checked = 0;
    for (int N = 1; N <= 6; ++N)
        for (int m = 1; m <= 6; ++m) {
            if (std::pow(m, N) > 5000 || (m == 1 && N >= 2)) continue;
            for (int k = 1; k <= std::min(N, m) + 1; ++k) {
                SCOPED_TRACE(name({N, m, k}));
                exact_law law = enumerate_exact_law(N, m, k, grid);
                EXPECT_TRUE(law.delivered.fits);
                delay_distribution d = make_delay_distribution(N, m, k, timing);
                for (const decimal_level& level : TIE_LEVELS) {
                    SCOPED_TRACE(level.text);
                    double q = std::strtod(level.text, nullptr);
                    /* P(D <= x, delivered) >= q P(delivered), exactly. */
                    fraction target = law.delivered * ratio(level.num, level.den), cumulative;
                    int64_t quantile = -1, below = 0;
                    bool tie = false, fits = true;
                    for (const auto& [x, p] : law.mass) {
                        cumulative = cumulative + p;
                        int order = cumulative.fits ? compare(cumulative, target) : 2;
                        if (order == 2) {
                            fits = false;
                            break;
                        }
                        if (order >= 0) {
                            quantile = x;
                            tie = order == 0;
                            break;
                        }
                        if (p.num != 0) below = x;
                    }
                    if (!fits || quantile < 0 || quantile > law.last) continue;
                    ++checked;
                    EXPECT_EQ(delay_quantile_units(d, q), quantile);
                    EXPECT_EQ(delay_quantile(d, q), delay_seconds(quantile, grid));
                    EXPECT_TRUE(delay_reaches(d, delay_seconds(quantile, grid), q));
                    EXPECT_TRUE(delay_reaches_units(d, quantile, q));
                    EXPECT_FALSE(delay_reaches_units(d, quantile - 1, q));
                    if (below > 0) {
                        EXPECT_FALSE(delay_reaches(d, delay_seconds(below, grid), q)) << below;
                    }
                    if (tie) ties->push_back({N, m, k, level.text, quantile});
                }
            }
        }
    return checked;
}

std::string ties_text(const std::vector<tie_case>& ties)
{
    std::string text;
    for (const tie_case& t : ties) {
        char line[80];
        std::snprintf(line, sizeof line, "{%d, %d, %d, \"%s\", %lld},\n", t.N, t.m, t.k, t.level,
                      static_cast<long long>(t.quantile));
        text += line;
    }
    return text;
}

/* The default timing: the ties found are the table. */
TEST(DelayLaw, QuantilesAndLimitsExactAtTies)
{
    const std::vector<tie_case> expected_ties = {
        {1, 2, 1, "0.5", 10400},
        {1, 2, 2, "0.5", 10400},
        {1, 4, 1, "0.25", 10400},
        {1, 4, 1, "0.5", 10424},
        {1, 4, 1, "0.75", 10448},
        {1, 4, 2, "0.25", 10400},
        {1, 4, 2, "0.5", 10424},
        {1, 4, 2, "0.75", 10448},
        {1, 6, 1, "0.5", 10448},
        {1, 6, 2, "0.5", 10448},
        {2, 2, 1, "0.25", 10400},
        {2, 2, 1, "0.5", 10424},
        {2, 2, 1, "0.75", 20424},
        {2, 2, 2, "0.25", 10424},
        {2, 2, 2, "0.5", 10800},
        {2, 2, 2, "0.75", 20800},
        {2, 2, 3, "0.25", 10424},
        {2, 2, 3, "0.5", 10800},
        {2, 2, 3, "0.75", 20800},
        {2, 4, 1, "0.75", 10472},
        {2, 4, 2, "0.75", 10848},
        {2, 4, 3, "0.75", 10848},
        {3, 2, 1, "0.25", 10424},
        {3, 2, 2, "0.25", 10424},
        {3, 2, 3, "0.25", 10424},
        {3, 4, 3, "0.5", 11176},
        {3, 4, 4, "0.5", 11176},
    };
    std::vector<tie_case> ties;
    EXPECT_GE(check_small_layouts({}, &ties), 700);
    ASSERT_EQ(ties.size(), expected_ties.size()) << ties_text(ties);
    for (std::size_t i = 0; i < ties.size(); ++i) {
        const tie_case &got = ties[i], &want = expected_ties[i];
        EXPECT_EQ(name({got.N, got.m, got.k}) + " " + got.level + " " + std::to_string(got.quantile),
                  name({want.N, want.m, want.k}) + " " + want.level + " " + std::to_string(want.quantile));
    }
}

/*
** Other timings: request and data slots of one length, where many in-frame
** delays coincide, and a frame that is not a whole number of either slot.
*/
TEST(DelayLaw, QuantilesAndLimitsExactAtTiesOfOtherTimings)
{
    const frame_timing timings[] = {{0.001, 1e-5, 1e-5}, {0.0025, 3e-5, 2e-4}};
    for (const frame_timing& timing : timings) {
        SCOPED_TRACE(std::to_string(timing.frame_length) + " " + std::to_string(timing.request_slot_time) +
                     " " + std::to_string(timing.data_slot_time));
        std::vector<tie_case> ties;
        EXPECT_GE(check_small_layouts(timing, &ties), 700);
        EXPECT_GE(ties.size(), 20u) << ties_text(ties);
    }
}

/* Layouts past enumeration, with the mean of the exact model to meet. */
const layout LARGER[] = {
    {5, 8, 3}, {20, 30, 5}, {50, 60, 10}, {200, 120, 18}, {30, 500, 30},
    {1000, 300, 20}, {1000, 401, 1}, {100, 5, 26}, {1, 7, 3},
};

TEST(DelayLaw, MeanIsTheExactModelsMean)
{
    for (const layout& c : LARGER) {
        SCOPED_TRACE(name(c));
        delay_distribution d = make_delay_distribution(c.N, c.m, c.k);
        double exact = exact_model(c.N, c.m, c.k).mean_delay;
        EXPECT_NEAR(delay_mean(d), exact, 1e-12 * exact);
    }
}

/* E[D] = sum over x >= 0 of P(D > x), in units: the whole CDF, not just its slots. */
TEST(DelayLaw, CdfIntegratesToTheExactMean)
{
    const layout cases[] = {{5, 8, 3}, {20, 30, 5}, {50, 60, 10}, {4, 430, 4}};
    for (const layout& c : cases) {
        SCOPED_TRACE(name(c));
        delay_distribution d = make_delay_distribution(c.N, c.m, c.k);
        double sum = 0.0, tail = 1.0;
        for (int64_t x = 0; tail > 1e-17 || x < 2 * FRAME_UNITS; ++x) {
            tail = 1.0 - delay_cdf_units(d, x);
            sum += tail;
        }
        double exact = exact_model(c.N, c.m, c.k).mean_delay * DELAY_UNITS_PER_SECOND;
        EXPECT_NEAR(sum, exact, 1e-9 * exact);
    }
}

/* P(D <= x) summed term by term over frames, data slots and request slots. */
double direct_cdf(const delay_distribution& d, int64_t x)
{
    const int64_t J = static_cast<int64_t>(d.slot_cdf.size()) - 1;
    double total = 0.0, reach = 1.0; /* reach = P(G >= g) */
    for (int64_t g = 1; g * FRAME_UNITS < x && reach > 1e-300; ++g, reach *= 1.0 - d.success) {
        double in_frame = 0.0;
        for (int64_t j = 1; j <= J; ++j) {
            int64_t left = (x - g * FRAME_UNITS - DATA_SLOT_UNITS * j) / REQUEST_SLOT_UNITS;
            if (x - g * FRAME_UNITS - DATA_SLOT_UNITS * j < 0) left = 0;
            in_frame += (d.slot_cdf[j] - d.slot_cdf[j - 1]) * static_cast<double>(std::min<int64_t>(left, d.m)) / d.m;
        }
        total += reach * d.success * in_frame;
    }
    return total;
}

/* Many data slots and request slots: every way the in-frame part can straddle x. */
TEST(DelayLaw, CdfMatchesDirectSummationForLargeLayouts)
{
    const layout cases[] = {{200, 120, 18}, {1000, 300, 20}, {30, 500, 30}, {300, 2000, 100}, {60, 47, 40}};
    for (const layout& c : cases) {
        SCOPED_TRACE(name(c));
        delay_distribution d = make_delay_distribution(c.N, c.m, c.k);
        int64_t top = std::llround(delay_quantile(d, 0.999) * DELAY_UNITS_PER_SECOND);
        for (int64_t x = FRAME_UNITS; x <= top; x += 7) {
            ASSERT_NEAR(delay_cdf_units(d, x), direct_cdf(d, x), 1e-12) << x;
        }
    }
}

/*
** P(D > x) in long double: the frames wholly below x by the closed form of
** the geometric law, the in-frame part of the others term by term over data
** slots and request slots.  Where p is small the double CDF is within an
** ulp of 1 - q for many frames; this keeps the relative precision.
*/
long double direct_survival(const delay_distribution& d, int64_t x)
{
    const int64_t J = static_cast<int64_t>(d.slot_cdf.size()) - 1;
    const int64_t longest = REQUEST_SLOT_UNITS * d.m + DATA_SLOT_UNITS * J;
    int64_t whole = x >= longest ? (x - longest) / FRAME_UNITS : 0; /* frames wholly below x */
    long double part = 0.0L; /* P(D <= x, G > whole) / P(G > whole) */
    for (int64_t g = whole + 1; g * FRAME_UNITS < x; ++g) {
        long double in_frame = 0.0L;
        for (int64_t j = 1; j <= J; ++j) {
            int64_t room = x - g * FRAME_UNITS - DATA_SLOT_UNITS * j;
            int64_t left = room < 0 ? 0 : std::min<int64_t>(room / REQUEST_SLOT_UNITS, d.m);
            in_frame += static_cast<long double>(d.slot_cdf[j] - d.slot_cdf[j - 1]) * left / d.m;
        }
        part += std::pow(1.0L - d.success, static_cast<long double>(g - 1 - whole)) * d.success * in_frame;
    }
    long double before = whole == 0 ? 1.0L : std::exp(static_cast<long double>(whole) * std::log1p(-d.success));
    return before * (1.0L - part);
}

TEST(DelayLaw, QuantilesAreTheSmallestDelaysReachingTheirLevel)
{
    for (const layout& c : LARGER) {
        SCOPED_TRACE(name(c));
        delay_distribution d = make_delay_distribution(c.N, c.m, c.k);
        double previous = 0.0;
        for (double q : {0.001, 0.3, 0.5, 0.9, 0.99, 0.999, 0.999999}) {
            double x = delay_quantile(d, q);
            ASSERT_TRUE(std::isfinite(x)) << q;
            int64_t units = std::llround(x * DELAY_UNITS_PER_SECOND);
            EXPECT_EQ(units / DELAY_UNITS_PER_SECOND, x);
            /* No level here is a tie: the neighbours fall on either side of 1 - q. */
            long double target = 1.0L - q;
            EXPECT_LE(direct_survival(d, units), target * (1.0L + 1e-13L)) << q;
            EXPECT_GT(direct_survival(d, units - 1), target) << q;
            EXPECT_GE(x, previous);
            previous = x;
        }
    }
}

/*
** Far quantiles, billions to hundreds of trillions of frames out, where one
** frame changes P(D <= x) by less than an ulp.  With one data slot a
** delivered packet always has data slot 1 and the in-frame part is uniform
** over the m request slots, so the quantile is g F + 24 a + 376 with
** g = ceil(c), c = log(1 - q) / log(1 - p), and a the first request slot
** with (g - 1) + log(1 - p a / m) / log(1 - p) >= c, the level q the decimal
** it is written as: values worked out in 80-digit decimal arithmetic.
** Margin: how near, in frames, the level comes to the lattice points on
** either side of the answer.  From the ninth row on, the smallest margins
** of all k = 1 layouts with m <= 10 and a quantile beyond 1e14 frames at
** the four levels rmacplan reports, then of those with m <= 40 beyond 1e13
** frames at 17 levels from 0.05 to 0.9999: where long double arithmetic
** alone misses the request slot.
*/
TEST(DelayLaw, FarQuantilesHaveTheirExactFrameCount)
{
    struct far_case {
        int N, m;
        double q;
        int64_t quantile; /* units */
        double margin;    /* frames */
    };
    const far_case cases[] = {
        {100, 4, 0.5, 16209155375040400, 0.0068},
        {100, 4, 0.9, 53845648634710448, 0.062},
        {100, 4, 0.99, 107691297269420424, 0.12},
        {100, 4, 0.999, 161536945904130400, 0.065},
        {80, 4, 0.99, 341511927600448, 0.04},
        {60, 3, 0.999, 1693250559170400, 0.13},
        {250, 8, 0.5, 1909062990907620520, 0.038},
        {45, 3, 0.9, 1288935200448, 0.07},
        {240, 8, 0.9, 1668364792546000496, 7.9e-05},
        {240, 8, 0.99, 3336729585092000424, 0.00016},
        {290, 9, 0.5, 4206340720476560400, 0.0014},
        {173, 6, 0.999, 2874162135255800472, 0.0016},
        {317, 10, 0.5, 1996146806179680424, 0.0011},
        {206, 7, 0.999, 3659559542482430544, 0.0031},
        {146, 5, 0.9, 2595180533355240472, 0.0025},
        {1158, 37, 0.7, 704722333173030952, 1.0e-07},
        {561, 17, 0.05, 284620565816970472, 1.8e-07},
        {1176, 38, 0.7, 489009079832651000, 3.0e-07},
        {379, 13, 0.995, 731499670344860448, 4.1e-07},
        {942, 29, 0.1, 230933223311670544, 7.3e-07},
        {1068, 32, 0.25, 1482560226516150640, 1.0e-06},
        {447, 16, 0.99, 145900375649400568, 1.7e-06},
        {981, 34, 0.999, 350763636964360832, 2.0e-06},
    };
    for (const far_case& c : cases) {
        SCOPED_TRACE(name({c.N, c.m, 1}) + " q=" + std::to_string(c.q) +
                     " margin=" + std::to_string(c.margin));
        delay_distribution d = make_delay_distribution(c.N, c.m, 1);
        EXPECT_EQ(delay_quantile_units(d, c.q), c.quantile);
        /* The neighbouring counts: a frame less falls short, a frame more reaches. */
        EXPECT_FALSE(delay_reaches_units(d, c.quantile - FRAME_UNITS, c.q));
        EXPECT_FALSE(delay_reaches_units(d, c.quantile - 1, c.q));
        EXPECT_TRUE(delay_reaches_units(d, c.quantile, c.q));
        EXPECT_TRUE(delay_reaches_units(d, c.quantile + FRAME_UNITS - REQUEST_SLOT_UNITS, c.q));
        /* As printed and read back, the quantile is a limit that is met. */
        double seconds = delay_quantile(d, c.q);
        EXPECT_EQ(seconds, delay_seconds(c.quantile));
        EXPECT_TRUE(delay_reaches(d, seconds, c.q));
    }
    /* The double nearest to the exact p99.9 of 100 users on 4 request slots. */
    EXPECT_EQ(delay_quantile(make_delay_distribution(100, 4, 1), 0.999), 16153694590.41304);
}

/* The wide arithmetic the far quantiles rest on, by identities to 1e-32. */
TEST(WideReal, IdentitiesHoldToItsPrecision)
{
    auto value = [](wide_real a) { return a.hi + a.lo; };
    /* Within 1e-32 of `scale`: the size of what was added or cancelled on the way. */
    auto near = [](wide_real a, wide_real b, long double scale = 0.0L) {
        wide_real d = wide_subtract(a, b);
        return std::fabs(d.hi + d.lo) <= 1e-32L * std::max(std::fabs(a.hi), scale);
    };
    const wide_real log_ten = wide_log(wide_of(10.0L));
    /* log 10^18 = 18 log 10, log 2 twice from two ways. */
    EXPECT_TRUE(near(wide_log(wide_of(1e18L)), wide_multiply(log_ten, wide_of(18.0L))));
    wide_real half = wide_log_slot_miss(2);
    EXPECT_TRUE(near(wide_log(wide_of(2.0L)), {-half.hi, -half.lo}));
    /* log(1 - 1/m) against the logarithms of m - 1 and m. */
    for (int m : {3, 7, 10, 1000, 1000000}) {
        SCOPED_TRACE(m);
        EXPECT_TRUE(near(wide_log_slot_miss(m),
                         wide_subtract(wide_log(wide_of(m - 1.0L)), wide_log(wide_of(m))),
                         std::log(static_cast<long double>(m))));
    }
    /* exp and log undo each other, and exp adds where log multiplies. */
    for (long double x : {-35.0L, -0.3L, 1e-9L, 0.7L, 12.5L}) {
        SCOPED_TRACE(static_cast<double>(x));
        wide_real w = wide_divide(wide_of(x), 3.0L); /* with low bits */
        EXPECT_TRUE(near(wide_log(wide_exp(w)), w, 1.0L));
        EXPECT_TRUE(near(wide_exp(wide_add(w, w)), wide_multiply(wide_exp(w), wide_exp(w))));
    }
    /* A level is the decimal it is written as: 1 - 0.999 is 1/1000, not 1 - the double 0.999. */
    EXPECT_TRUE(near(wide_log_complement(0.999), wide_multiply(log_ten, wide_of(-3.0L))));
    EXPECT_TRUE(near(wide_log_complement(0.5), wide_log(wide_of(0.5L))));
    EXPECT_TRUE(near(wide_log_complement(0.9), wide_multiply(log_ten, wide_of(-1.0L))));
    EXPECT_TRUE(near(wide_log_complement(0.25), wide_log(wide_of(0.75L))));
    /* More places than the decimal form takes: the double itself. */
    double fine = 1e-30;
    EXPECT_TRUE(near(wide_log_complement(fine), wide_log(wide_subtract(wide_of(1.0L), wide_of(fine)))));
    EXPECT_NEAR(static_cast<double>(value(wide_log_complement(fine))), -1e-30, 1e-45);
}

TEST(DelayLaw, UndeliverableAndUnboundedLaws)
{
    /* One request slot and two users: nothing is ever delivered. */
    delay_distribution none = make_delay_distribution(2, 1, 3);
    EXPECT_TRUE(std::isnan(delay_cdf(none, 1.0)));
    EXPECT_TRUE(std::isnan(delay_quantile(none, 0.5)));
    EXPECT_TRUE(std::isnan(delay_mean(none)));
    /* A lone user always wins at once, in data slot 1. */
    delay_distribution alone = make_delay_distribution(1, 4, 2);
    EXPECT_EQ(delay_quantile(alone, 0.999), (FRAME_UNITS + 4 * 24 + 376) / DELAY_UNITS_PER_SECOND);
    EXPECT_EQ(delay_cdf(alone, 1e300), 1.0);
    /* p = 0.99^99999 underflows: the quantile is out of reach, the CDF 0. */
    delay_distribution crowded = make_delay_distribution(100000, 100, 5);
    EXPECT_EQ(delay_quantile(crowded, 0.5), INFINITY);
    EXPECT_EQ(delay_cdf(crowded, 1e6), 0.0);
    /* p = 0.9^999 = 1.7e-46: beyond 2^62 units. */
    EXPECT_EQ(delay_quantile(make_delay_distribution(1000, 10, 5), 0.5), INFINITY);
}

TEST(DelayLaw, DecimalLimitsKeepTheDelayTheyName)
{
    delay_distribution d = make_delay_distribution(20, 30, 5);
    for (double q : {0.5, 0.9, 0.99}) {
        double x = delay_quantile(d, q);
        /* The printed quantile read back, and the same delay written in decimal. */
        EXPECT_GE(delay_cdf(d, x), q);
        EXPECT_GE(delay_cdf(d, std::strtod(std::to_string(x * 1e3).c_str(), nullptr) / 1e3), q);
        EXPECT_LT(delay_cdf(d, x - 1e-7), q);
    }
}

TEST(FrameBudget, DecidedInWholeUnits)
{
    EXPECT_TRUE(layout_fits_frame(401, 1));  /* 9624 + 376 = 10000 */
    EXPECT_FALSE(layout_fits_frame(402, 1));
    EXPECT_TRUE(layout_fits_frame(9, 26));   /* 216 + 9776 = 9992 */
    EXPECT_FALSE(layout_fits_frame(10, 26)); /* 10016 */
    EXPECT_EQ(subframe_units(100, 20), 2400 + 7520);
}

} // namespace
