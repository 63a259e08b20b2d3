/*
** Tests of the simulated delay distribution: the lattice histogram's
** quantile against a sort of the delays themselves, and the quantiles of
** recorded replications against the exact law for a few layouts, with fixed
** seeds.  (That the recording run counts exactly the event-list run's
** delays is the replication oracle's test.)
*/
#include "rmacsim/delay_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rmacsim/delay_distribution.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"

namespace {

/* The delay of (G, a, j) in seconds, formed as the run forms a departure's. */
double run_delay(uint64_t g, int a, int j)
{
    return (static_cast<double>(g) * FRAME_LENGTH + a * REQUEST_SLOT_TIME) + j * DATA_SLOT_TIME;
}

struct lattice_point {
    uint64_t frames;
    int a, j;
};

/* The q-quantile of a list of lattice delays by sorting them: the slow oracle. */
double sorted_quantile(const delay_histogram& h, const std::vector<lattice_point>& points,
                       double q)
{
    std::vector<double> delays;
    for (const lattice_point& p : points)
        delays.push_back(lattice_delay_seconds(h, p.frames, p.a, p.j));
    std::sort(delays.begin(), delays.end());
    /* The smallest delay with at least q n of them at or below it: the ceil(q n)-th. */
    std::size_t rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(delays.size())));
    return delays[std::max<std::size_t>(rank, 1) - 1];
}

/* Counts p as a run 5 s in would hand it over. */
void add_point(delay_histogram& h, const lattice_point& p)
{
    const double first = 5.0 + 0.0123;
    delay_histogram_add(h, first + run_delay(p.frames, p.a, p.j), first, p.j);
}

} // namespace

TEST(DelayHistogram, QuantilesAreThoseOfTheSortedDelays)
{
    const int m = 3, slots = 2;
    int32_t w = -99;
    for (int trial = 0; trial < 25; ++trial) {
        SCOPED_TRACE(trial);
        delay_histogram h, other;
        delay_histogram_setup(h, m, slots);
        delay_histogram_setup(other, m, slots);
        std::vector<lattice_point> points;
        const int count = 1 + pick_slot(ran2(&w), 60);
        for (int i = 0; i < count; ++i) {
            /* Mostly small frame counts, with ties; every eighth far past the dense cells,
               every fifth past the first growth. */
            uint64_t g = i % 8 == 7   ? 900 + static_cast<uint64_t>(pick_slot(ran2(&w), 100000))
                         : i % 5 == 4 ? static_cast<uint64_t>(pick_slot(ran2(&w), 700))
                                      : static_cast<uint64_t>(pick_slot(ran2(&w), 3));
            lattice_point p{g, pick_slot(ran2(&w), m), pick_slot(ran2(&w), slots)};
            points.push_back(p);
            add_point(i % 2 == 0 ? h : other, p);
        }
        delay_histogram_merge(h, other);
        ASSERT_EQ(h.count, points.size());
        ASSERT_EQ(h.off_lattice, 0u);
        ASSERT_LE(h.dense.size(), DELAY_HISTOGRAM_DENSE_CELLS);
        for (double q : {0.01, 0.25, 0.5, 0.75, 0.9, 0.99, 0.999, 1.0 / 3.0, 0.5 + 1e-12})
            EXPECT_EQ(delay_histogram_quantile(h, q), sorted_quantile(h, points, q)) << q;
    }
}

TEST(DelayHistogram, EqualDelaysOfDifferentLatticePointsCountTogether)
{
    /* Three data slots are 47 request slots: (1, 48, 1) and (1, 1, 4) are both 1.1528 ms. */
    delay_histogram h;
    delay_histogram_setup(h, 50, 4);
    for (lattice_point p : {lattice_point{1, 48, 1}, {1, 1, 4}, {2, 1, 1}, {2, 2, 1}})
        add_point(h, p);
    ASSERT_EQ(lattice_delay_seconds(h, 1, 48, 1), lattice_delay_seconds(h, 1, 1, 4));
    EXPECT_EQ(lattice_delay_seconds(h, 1, 1, 4), 0.0011528);
    EXPECT_EQ(delay_histogram_quantile(h, 0.5), 0.0011528);
    EXPECT_EQ(delay_histogram_quantile(h, 0.5000001), lattice_delay_seconds(h, 2, 1, 1));
    EXPECT_EQ(delay_histogram_quantile(h, 0.75), lattice_delay_seconds(h, 2, 1, 1));
    EXPECT_EQ(delay_histogram_quantile(h, 0.99), lattice_delay_seconds(h, 2, 2, 1));
}

TEST(DelayHistogram, NothingToTellGivesNaN)
{
    delay_histogram h;
    delay_histogram_setup(h, 4, 2);
    EXPECT_TRUE(std::isnan(delay_histogram_quantile(h, 0.5))) << "nothing counted";
    add_point(h, {1, 5, 1}); /* a = 5 > m */
    EXPECT_EQ(h.off_lattice, 1u);
    add_point(h, {1, 2, 3}); /* j = 3 > 2 */
    EXPECT_EQ(h.off_lattice, 2u);
    add_point(h, {1, 2, 1});
    EXPECT_EQ(h.count, 1u);
    EXPECT_TRUE(std::isnan(delay_histogram_quantile(h, 0.5))) << "delays off the lattice";
    /* Request subframes that reach half a slot into the next frame cannot be told apart:
       416.5 r < 1 ms < 417.5 r. */
    EXPECT_TRUE(delays_decodable(417));
    EXPECT_FALSE(delays_decodable(418));
    delay_histogram far;
    delay_histogram_setup(far, 418, 1);
    add_point(far, {1, 2, 1});
    EXPECT_TRUE(std::isnan(delay_histogram_quantile(far, 0.5)));
    /* Far delays go to the map, and the dense cells stay bounded. */
    delay_histogram wide;
    delay_histogram_setup(wide, 400, 26);
    add_point(wide, {40000, 400, 26});
    add_point(wide, {2, 400, 26});
    EXPECT_EQ(wide.beyond.size(), 1u);
    EXPECT_LE(wide.dense.size(), DELAY_HISTOGRAM_DENSE_CELLS);
    EXPECT_EQ(delay_histogram_quantile(wide, 0.5), lattice_delay_seconds(wide, 2, 400, 26));
    EXPECT_EQ(delay_histogram_quantile(wide, 0.51), lattice_delay_seconds(wide, 40000, 400, 26));
}

TEST(SimulatedDelays, QuantilesAgreeWithTheExactLaw)
{
    /*
    ** Each layout's replications, pooled, against the exact law: at the simulated
    ** q-quantile x the exact P(D <= x) reaches q, and just below it, at the lattice
    ** point before x, it has not passed q, each within a few standard errors of an
    ** empirical distribution function of that many packets (packets of one frame
    ** share it, so the tolerance allows for some dependence).  The warm-up is long
    ** enough that the first packets measured are stationary.
    */
    struct layout {
        int N, m, k;
        double transient, time;
        frame_timing timing = {};
    };
    const layout layouts[] = {{3, 4, 2, 0.1, 3.0},
                              {20, 30, 5, 0.2, 2.0},
                              {60, 20, 5, 1.0, 3.0},
                              {5, 8, 1, 0.2, 3.0},
                              {200, 103, 20, 0.5, 1.0},
                              {20, 30, 5, 0.4, 4.0, {0.002, 5e-6, 5e-5}},
                              {12, 10, 3, 0.1, 2.0, {0.00125, 1.5e-6, 2.25e-5}}};
    for (const layout& c : layouts) {
        SCOPED_TRACE(std::to_string(c.N) + " " + std::to_string(c.m) + " " + std::to_string(c.k) +
                     " F=" + std::to_string(c.timing.frame_length));
        delay_histogram pooled, one;
        for (int r = 0; r < 4; ++r) {
            run_replication_recorded(c.N, c.m, c.k, -7 - SEED_STEP * r, c.transient, c.time, &one,
                                     c.timing);
            if (r == 0) pooled = one;
            else delay_histogram_merge(pooled, one);
        }
        ASSERT_GT(pooled.count, 10000u);
        const delay_distribution law = make_delay_distribution(c.N, c.m, c.k, c.timing);
        const double tolerance = 6.0 / std::sqrt(static_cast<double>(pooled.count));
        for (double q : {0.1, 0.5, 0.9, 0.99, 0.999}) {
            SCOPED_TRACE(q);
            const double x = delay_histogram_quantile(pooled, q);
            ASSERT_TRUE(std::isfinite(x));
            EXPECT_GE(delay_cdf(law, x), q - tolerance);
            /* The grid point below x: one step of the grid less. */
            EXPECT_LE(delay_cdf(law, x - 1.0 / law.grid.units_per_second), q + tolerance);
            /* So x lies between the exact quantiles of the levels around q. */
            EXPECT_GE(x, delay_quantile(law, q - tolerance));
            EXPECT_LE(x, delay_quantile(law, std::min(q + tolerance, 0.9999999)));
        }
    }
}
