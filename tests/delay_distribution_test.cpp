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
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "rmacsim/exact_model.h"

namespace {

/* The delay law by enumeration: delay in units -> probability, given delivery. */
std::map<int64_t, double> enumerate_law(int N, int m, int k)
{
    /* first_win[a][x]: the tagged user's first request succeeds with in-frame
       offset a and data slot x <= k; first_fail[a]: it fails with offset a;
       win[x]: a later frame succeeds with data slot x <= k. */
    std::vector<std::vector<double>> first_win(m + 1, std::vector<double>(N + 2, 0.0));
    std::vector<double> first_fail(m + 1, 0.0), win(N + 2, 0.0);
    int64_t configurations = 1;
    for (int u = 0; u < N; ++u) configurations *= m;
    const double each = 1.0 / static_cast<double>(configurations);
    std::vector<int> choice(N, 0), count(m, 0);
    for (int64_t c = 0; c < configurations; ++c) {
        int64_t rest = c;
        std::fill(count.begin(), count.end(), 0);
        for (int u = 0; u < N; ++u) {
            choice[u] = static_cast<int>(rest % m);
            rest /= m;
            ++count[choice[u]];
        }
        int a = m - choice[0]; /* request slot i0 = choice + 1, offset m - i0 + 1 */
        if (count[choice[0]] != 1) {
            first_fail[a] += each;
            continue;
        }
        int winners = 0;
        for (int s = 0; s < m; ++s) winners += count[s] == 1;
        for (int x = 1; x <= winners && x <= k; ++x) {
            first_win[a][x] += each / winners;
            win[x] += each / winners;
        }
    }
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
            EXPECT_GE(delay_cdf_units(d, units), q);
            EXPECT_LT(delay_cdf_units(d, units - 1), q);
            EXPECT_GE(x, previous);
            previous = x;
        }
    }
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
