/*
** Timing other than the default physical layer's.  Scaling every time by c
** scales every delay by c and leaves loss and utilization as they are, in
** the simulation, the exact model and the delay law; the fast replication
** equals, bit for bit, a slow frame-by-frame simulation written here from
** the rules alone; the delay law of a non-default grid equals direct
** summation; the frame count follows the frame length; and simulated values
** bracket the exact ones.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rmacsim/delay_distribution.h"
#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "rmacsim/ran2.h"
#include "rmacsim/tool.h"
#include "sim/run_limits.h"
#include "tests/exact_bracket.h"

namespace {

struct layout {
    int N, m, k;
};

std::string name(const layout& c)
{
    return "N=" + std::to_string(c.N) + " m=" + std::to_string(c.m) + " k=" + std::to_string(c.k);
}

frame_timing scaled(const frame_timing& t, double c)
{
    return {t.frame_length * c, t.request_slot_time * c, t.data_slot_time * c};
}

/*
** Factors and the relative tolerance of a scaled delay: powers of two scale
** every operation exactly; the others round each product and sum anew.
*/
struct factor_case {
    double c;
    double tolerance;
};
const factor_case FACTORS[] = {{2.0, 0.0}, {0.25, 0.0}, {3.0, 1e-12}, {0.5, 0.0},
                               {10.0, 1e-12}, {0.01, 1e-12}, {7.3, 1e-12}};

/* Layouts: light, dropping, many slots, and subframes longer than the frame (2 ms). */
const layout SCALED_LAYOUTS[] = {{5, 8, 3}, {40, 20, 4}, {12, 300, 6}, {6, 200, 40}};

/*
** Warm-up and end between the grid points of 0.1 us on which every frame and
** departure of the default timing lies, so that no rounding of a scaled time
** moves an event across either.
*/
constexpr double WARM_UP = 0.02000005, END = 0.35000005;

TEST(ScaledTiming, SimulatedDelaysScaleAndRatiosStay)
{
    const frame_timing base{};
    for (const layout& l : SCALED_LAYOUTS) {
        const replication_result one = run_replication(l.N, l.m, l.k, -11, WARM_UP, END);
        ASSERT_GT(one.mean_delay, 0.0);
        for (const factor_case& f : FACTORS) {
            SCOPED_TRACE(name(l) + " c=" + std::to_string(f.c));
            const replication_result r =
                run_replication(l.N, l.m, l.k, -11, WARM_UP * f.c, END * f.c, scaled(base, f.c));
            EXPECT_EQ(r.frames, one.frames);
            EXPECT_EQ(r.draws, one.draws);
            EXPECT_EQ(r.loss_ratio, one.loss_ratio);
            EXPECT_EQ(r.utilization, one.utilization);
            EXPECT_NEAR(r.mean_delay, one.mean_delay * f.c, f.tolerance * one.mean_delay * f.c);
        }
    }
}

TEST(ScaledTiming, ExactDelaysScaleAndRatiosStay)
{
    const layout layouts[] = {{5, 8, 3}, {40, 20, 4}, {200, 120, 18}, {6, 200, 40}, {1, 1, 1},
                              {3, 1, 2}};
    for (const layout& l : layouts) {
        const exact_result one = exact_model(l.N, l.m, l.k);
        for (const factor_case& f : FACTORS) {
            SCOPED_TRACE(name(l) + " c=" + std::to_string(f.c));
            const exact_result e = exact_model(l.N, l.m, l.k, scaled(frame_timing{}, f.c));
            EXPECT_TRUE(e.loss_ratio == one.loss_ratio ||
                        (std::isnan(e.loss_ratio) && std::isnan(one.loss_ratio)));
            EXPECT_EQ(e.utilization, one.utilization);
            if (std::isnan(one.mean_delay)) {
                EXPECT_TRUE(std::isnan(e.mean_delay));
                continue;
            }
            /* The exact delay is a sum of four products: allow a rounding each. */
            EXPECT_NEAR(e.mean_delay, one.mean_delay * f.c, 2e-15 * one.mean_delay * f.c);
        }
    }
}

TEST(ScaledTiming, DelayLawScales)
{
    const layout layouts[] = {{5, 8, 3}, {40, 20, 4}, {200, 120, 18}, {6, 200, 40}, {100, 5, 26}};
    const double levels[] = {0.01, 0.5, 0.9, 0.99, 0.999};
    for (const layout& l : layouts) {
        const delay_distribution one = make_delay_distribution(l.N, l.m, l.k);
        for (const factor_case& f : FACTORS) {
            SCOPED_TRACE(name(l) + " c=" + std::to_string(f.c));
            const frame_timing t = scaled(frame_timing{}, f.c);
            ASSERT_GT(make_delay_grid(t).units_per_second, 0.0);
            const delay_distribution d = make_delay_distribution(l.N, l.m, l.k, t);
            EXPECT_NEAR(delay_mean(d), delay_mean(one) * f.c, 1e-14 * delay_mean(one) * f.c);
            for (double q : levels) {
                SCOPED_TRACE("q=" + std::to_string(q));
                const double x = delay_quantile(one, q);
                EXPECT_NEAR(delay_quantile(d, q), x * f.c, 1e-15 * x * f.c);
                /* The same probability at the same point of the scaled lattice. */
                EXPECT_EQ(delay_cdf(d, x * f.c), delay_cdf(one, x));
            }
        }
    }
}

/* Far in the tail, past 2^53 steps, where a quantile is converted through its decimal text. */
TEST(ScaledTiming, FarQuantilesScale)
{
    const delay_distribution one = make_delay_distribution(100, 4, 1);
    const delay_distribution ten = make_delay_distribution(100, 4, 1, scaled(frame_timing{}, 10.0));
    ASSERT_EQ(ten.grid.units_per_second, 1e6);
    for (double q : {0.5, 0.999}) {
        SCOPED_TRACE(q);
        const double x = delay_quantile(one, q);
        ASSERT_GT(10 * x * 1e6, 0x1p53);
        EXPECT_EQ(delay_quantile_units(ten, q), delay_quantile_units(one, q));
        EXPECT_NEAR(delay_quantile(ten, q), 10 * x, 1e-15 * 10 * x);
    }
}

/*
** The replication from the rules, frame by frame: per frame every user
** draws a slot, a slot with one request is a success, the winners in slot
** order are arranged at random (two draws per winner, value then position,
** each the n-th still free), and winner j <= k leaves at the end of data slot
** j of the next frame's data subframe.  Departures are handled in time order,
** the most recently scheduled first among equal times, up to the end.
*/
struct slow_totals {
    double offered, used, successful, dropped;
    uint64_t frames;
    double mean_delay;
};

int nth_free(std::vector<bool>& taken, int a)
{
    for (size_t v = 1; v < taken.size(); ++v)
        if (!taken[v] && --a == 0) {
            taken[v] = true;
            return static_cast<int>(v);
        }
    return 0;
}

slow_totals slow_replication(int N, int m, int k, int32_t seed, double transient, double end,
                             const frame_timing& timing)
{
    struct departure {
        double time;
        uint64_t order; /* when it was scheduled */
        int user;
        double first_request;
    };
    const double F = timing.frame_length, r = timing.request_slot_time, d = timing.data_slot_time;
    slow_totals out{0, 0, 0, 0, 0, 0};
    std::vector<double> first_request(static_cast<size_t>(N) + 1, 0.0);
    std::vector<bool> fresh(static_cast<size_t>(N) + 1, true);
    std::vector<departure> departures;
    int32_t word = seed;
    for (double t = (F - m * r) - k * d; t <= end; t += F) {
        ++out.frames;
        std::vector<int> count(static_cast<size_t>(m) + 1, 0), last(static_cast<size_t>(m) + 1, 0);
        for (int u = 1; u <= N; ++u) {
            const int s = pick_slot(ran2(&word), m);
            ++count[s];
            last[s] = u;
            if (fresh[u]) first_request[u] = t + (s - 1) * r;
            fresh[u] = false;
        }
        std::vector<int> winners{0};
        for (int s = 1; s <= m; ++s)
            if (count[s] == 1) winners.push_back(last[s]);
        const int succ = static_cast<int>(winners.size()) - 1;
        if (t > transient) {
            out.offered += k;
            out.used += std::min(succ, k);
            out.successful += succ;
            out.dropped += std::max(0, succ - k);
        }
        std::vector<int> slot_of(static_cast<size_t>(succ) + 1, 0);
        std::vector<bool> value_taken(static_cast<size_t>(succ) + 1, false),
            position_taken(static_cast<size_t>(succ) + 1, false);
        for (int left = succ; left >= 1; --left) {
            const int value = nth_free(value_taken, pick_slot(ran2(&word), left));
            const int position = nth_free(position_taken, pick_slot(ran2(&word), left));
            slot_of[position] = value; /* data slot `position` goes to winner `value` */
        }
        for (int j = 1; j <= succ; ++j) {
            const int u = winners[slot_of[j]];
            if (j <= k)
                departures.push_back({((t + F) + m * r) + j * d, departures.size(), u,
                                      first_request[u]});
            fresh[u] = true;
        }
    }
    std::stable_sort(departures.begin(), departures.end(),
                     [](const departure& a, const departure& b) {
                         return a.time < b.time || (a.time == b.time && a.order > b.order);
                     });
    std::vector<double> sum(static_cast<size_t>(N) + 1, 0.0), delivered(sum);
    for (const departure& p : departures) {
        if (p.time > end) break;
        if (p.time <= transient) continue;
        sum[p.user] += p.time - p.first_request;
        delivered[p.user] += 1;
    }
    double total = 0.0, packets = 0.0;
    for (int u = 1; u <= N; ++u) {
        total += sum[u];
        packets += delivered[u];
    }
    out.mean_delay = total / packets;
    return out;
}

TEST(OtherTiming, FastReplicationEqualsTheSlowOneToTheLastBit)
{
    struct run_case {
        layout l;
        frame_timing timing;
        double transient, end;
    };
    const run_case cases[] = {
        {{5, 8, 3}, {0.002, 5e-6, 1e-4}, 0.03, 0.6},
        {{40, 20, 4}, {0.0017, 3.1e-6, 5.3e-5}, 0.01, 0.4},
        {{12, 300, 6}, {0.0005, 1e-6, 2e-5}, 0.005, 0.2},
        /* Subframes three times the frame: departures of three frames interleave. */
        {{30, 10, 30}, {0.001, 1e-5, 1e-4}, 0.01, 0.2},
        {{3, 2, 5}, {0.01, 0.004, 0.003}, 0.1, 3.0},
        {{200, 150, 30}, {0.004, 2.5e-6, 9e-5}, 0.02, 0.5},
        {{1, 1, 1}, {1.0, 0.25, 0.5}, 2.0, 400.0},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(name(c.l) + " F=" + std::to_string(c.timing.frame_length));
        for (int32_t seed : {-1, -4242}) {
            const slow_totals slow =
                slow_replication(c.l.N, c.l.m, c.l.k, seed, c.transient, c.end, c.timing);
            const replication_result fast =
                run_replication(c.l.N, c.l.m, c.l.k, seed, c.transient, c.end, c.timing);
            EXPECT_EQ(fast.frames, slow.frames);
            EXPECT_EQ(fast.frames, frames_in_run(c.l.m, c.l.k, c.end, c.timing));
            EXPECT_EQ(fast.loss_ratio, slow.dropped / slow.successful);
            EXPECT_EQ(fast.utilization, slow.used / slow.offered);
            EXPECT_EQ(fast.mean_delay, slow.mean_delay);
            EXPECT_GT(slow.used, 0.0);
        }
    }
}

/* P(D <= x) term by term: frames g, data slots j, request slots left below x. */
double direct_cdf(const delay_distribution& law, int64_t x)
{
    const delay_grid& g = law.grid;
    const int64_t J = static_cast<int64_t>(law.slot_cdf.size()) - 1;
    double total = 0.0, reach = 1.0; /* P(G >= frames) */
    for (int64_t frames = 1; frames * g.frame_units < x && reach > 1e-300;
         ++frames, reach *= 1.0 - law.success) {
        double in_frame = 0.0;
        for (int64_t j = 1; j <= J; ++j) {
            const int64_t room = x - frames * g.frame_units - g.data_slot_units * j;
            const int64_t left = room < 0 ? 0 : std::min<int64_t>(room / g.request_slot_units, law.m);
            in_frame += (law.slot_cdf[j] - law.slot_cdf[j - 1]) * static_cast<double>(left) / law.m;
        }
        total += reach * law.success * in_frame;
    }
    return total;
}

TEST(OtherTiming, DelayLawOnItsGridEqualsDirectSummation)
{
    struct law_case {
        layout l;
        frame_timing timing;
        double units_per_second;
        int64_t period; /* data slots as long as a whole number of request slots */
    };
    const law_case cases[] = {
        {{20, 30, 5}, {0.002, 3e-6, 5e-5}, 1e6, 3},
        /* 23 and 370 tenths of a microsecond: a period of 23 slots, more than J. */
        {{20, 30, 5}, {0.001, 2.3e-6, 3.7e-5}, 1e7, 23},
        {{200, 120, 18}, {0.001, 2.3e-6, 3.7e-5}, 1e7, 23},
        {{60, 47, 40}, {0.0025, 1.25e-6, 7.5e-5}, 1e8, 1},
        /* Steps of 0.1 ns, and a period of 10000 data slots. */
        {{30, 500, 30}, {0.004, 1e-6, 1.000001e-4}, 1e10, 10000},
        {{5, 4, 3}, {1.0, 0.1, 0.3}, 10, 1},
    };
    for (const law_case& c : cases) {
        SCOPED_TRACE(name(c.l) + " F=" + std::to_string(c.timing.frame_length));
        const delay_distribution law = make_delay_distribution(c.l.N, c.l.m, c.l.k, c.timing);
        EXPECT_EQ(law.grid.units_per_second, c.units_per_second);
        EXPECT_EQ(law.period, c.period);
        const int64_t top = std::llround(delay_quantile(law, 0.999) * law.grid.units_per_second);
        const int64_t step = std::max<int64_t>(1, top / 4000);
        for (int64_t x = law.grid.frame_units; x <= top; x += step)
            ASSERT_NEAR(delay_cdf_units(law, x), direct_cdf(law, x), 1e-12) << x;
        /* Each quantile is the smallest lattice point reaching its level. */
        for (double q : {0.1, 0.5, 0.9, 0.99}) {
            const int64_t at = std::llround(delay_quantile(law, q) * law.grid.units_per_second);
            EXPECT_TRUE(delay_reaches_units(law, at, q));
            EXPECT_FALSE(delay_reaches_units(law, at - 1, q));
        }
        const double exact = exact_model(c.l.N, c.l.m, c.l.k, c.timing).mean_delay;
        EXPECT_NEAR(delay_mean(law), exact, 1e-12 * exact);
    }
}

TEST(OtherTiming, GridIsTheCoarsestDecimalStep)
{
    struct grid_case {
        frame_timing timing;
        delay_grid grid;
    };
    const grid_case cases[] = {
        {{}, DEFAULT_DELAY_GRID},
        {{0.002, 5e-6, 1e-4}, {1e6, 6, 2000, 5, 100}},
        {{2.0, 1.0, 0.5}, {10, 1, 20, 10, 5}},
        {{0.001, 2e-12, 3.76e-5}, {1e12, 12, 1000000000, 2, 37600000}},
        /* Off every picosecond, or more steps than a grid may take. */
        {{0.001, 2.4e-6, 1.0 / 3e4}, {0, 0, 0, 0, 0}},
        {{0.001, 2.5e-13, 3.76e-5}, {0, 0, 0, 0, 0}},
        {{1.0, 1e-12, 1.0}, {0, 0, 0, 0, 0}},
    };
    for (const grid_case& c : cases) {
        SCOPED_TRACE(c.timing.frame_length);
        const delay_grid g = make_delay_grid(c.timing);
        EXPECT_EQ(g.units_per_second, c.grid.units_per_second);
        EXPECT_EQ(g.decimals, c.grid.decimals);
        EXPECT_EQ(g.frame_units, c.grid.frame_units);
        EXPECT_EQ(g.request_slot_units, c.grid.request_slot_units);
        EXPECT_EQ(g.data_slot_units, c.grid.data_slot_units);
    }
    /* Fitting is decided on the grid: 5 ms of subframes fit 5 ms exactly. */
    const delay_grid g = make_delay_grid({0.005, 1e-4, 3e-4});
    EXPECT_TRUE(layout_fits_frame(20, 10, g));
    EXPECT_FALSE(layout_fits_frame(21, 10, g));
}

/* The plain loop of a run's frame times, the oracle of the counted one. */
uint64_t frames_by_loop(double first, double end, double frame_length)
{
    uint64_t count = 0;
    for (double t = first; t <= end; t += frame_length) ++count;
    return count;
}

TEST(OtherTiming, FrameCountFollowsTheFrameLength)
{
    /* 3 2^-12 s is 1.5 units of the spacing from 2^41 s on: each sum is a tie. */
    for (double F : {0.002, 0.0017, 1e-5, 0.125, 3.0, 0x1p-10, 0x3p-12}) {
        SCOPED_TRACE(F);
        const double limit = max_simulation_time(F);
        /* Adding a frame first leaves a time unchanged at the limit, not below it. */
        EXPECT_GE(limit / 0x1p53, F);
        EXPECT_LT(limit / 0x1p54, F);
        const double below = std::nextafter(limit, 0.0);
        EXPECT_GT(below + F, below);
        std::vector<std::pair<double, double>> windows = {
            {0.0, 200 * F}, {-3.3 * F, 17.5 * F}, {limit - 300 * F, below}};
        if (0x1p41 + 600 * F < limit) {
            /* From an odd and from an even multiple of the spacing there, to ends
               at every multiple of it over a few steps. */
            for (double start : {0x1p41 + 0x1p-11, 0x1p41})
                for (int units = 0; units < 8; ++units)
                    windows.push_back({start, start + 300 * F + units * 0x1p-11});
        }
        for (int e = -8; e <= 60; e += 3) {
            const double p = std::ldexp(1.0, e);
            if (p + 500 * F >= limit) break;
            windows.push_back({p - 200 * F, p + 300 * F});
        }
        for (const auto& [first, end] : windows) {
            SCOPED_TRACE(std::to_string(first) + " .. " + std::to_string(end));
            EXPECT_EQ(frame_events(first, end, F), frames_by_loop(first, end, F));
        }
    }
    EXPECT_EQ(max_simulation_time(FRAME_LENGTH), MAX_SIMULATION_TIME);
}

TEST(OtherTiming, SimulationBracketsExactValues)
{
    /* A 2.5 ms frame with 5 us and 100 us slots; the second layout loses
     * winners, the third's subframes overrun the frame.  Each check is the
     * 95% interval of six replications. */
    const frame_timing timing{0.0025, 5e-6, 1e-4};
    const layout cases[] = {{3, 4, 3}, {10, 10, 2}, {8, 16, 30}};
    for (const layout& l : cases) {
        SCOPED_TRACE(name(l));
        const exact_result x = exact_model(l.N, l.m, l.k, timing);
        expect_replications_bracket(l.N, l.m, l.k, 2.5, 502.5, timing, x);
        /* The delay law's mean is the same number. */
        EXPECT_NEAR(delay_mean(make_delay_distribution(l.N, l.m, l.k, timing)), x.mean_delay,
                    1e-12 * x.mean_delay);
    }
}

} // namespace
