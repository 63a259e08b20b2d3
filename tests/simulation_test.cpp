/*
** One replication: the reference per-replication results to the last bit,
** the event-list rules, the random arrangement, the warm-up boundary, and the
** ratios against exact theory where theory is simple.
*/
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "tests/cli_runner.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "tests/plain_replication.h"
#include "sim/slot_table.h"
#include "rmacsim/tool.h"

namespace {

std::string g17(double x)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", x);
    return buffer;
}

TEST(Replication, ReferenceRunsToTheLastBit)
{
    int checked = 0;
    for (const reference_run& run : read_reference_runs(RMAC_GOLDEN_DIR "/runs.txt", REPLICATIONS)) {
        int N, m, k, seed;
        double transient, end;
        ASSERT_EQ(std::sscanf(run.args.c_str(), "%d %d %d %d %lf %lf", &N, &m, &k, &seed,
                              &transient, &end), 6) << run.args;
        ASSERT_EQ(run.lines.size(), static_cast<size_t>(REPLICATIONS)) << run.args;
        for (int r = 0; r < REPLICATIONS; ++r) {
            SCOPED_TRACE(run.lines[r]);
            replication_result got =
                run_replication(N, m, k, seed - SEED_STEP * r, transient, end);
            EXPECT_EQ(g17(got.loss_ratio) + " " + g17(got.utilization) + " " +
                          g17(got.mean_delay),
                      run.lines[r]);
            ++checked;
        }
    }
    EXPECT_GE(checked, 18);
}

/* The same bits written as the signature in the result pair: result[0] the loss
   ratio and result[1] the utilization, from run_replication's run; nothing
   written beside the pair.  The reference runs have loss ratios and
   utilizations that differ, so a swapped or repeated slot shows; the edge runs
   add one that counts nothing (both NaN) and one user (loss 0, utilization 1/k). */
TEST(Replication, SimulateDelayHandsBackTheRunsPair)
{
    struct run_case {
        int N, m, k, seed;
        double transient, end;
    };
    std::vector<run_case> cases;
    for (const reference_run& run : read_reference_runs(RMAC_GOLDEN_DIR "/runs.txt", REPLICATIONS)) {
        run_case c{};
        ASSERT_EQ(std::sscanf(run.args.c_str(), "%d %d %d %d %lf %lf", &c.N, &c.m, &c.k, &c.seed,
                              &c.transient, &c.end), 6) << run.args;
        for (int r = 0; r < REPLICATIONS; ++r) {
            run_case one = c;
            one.seed -= SEED_STEP * r;
            cases.push_back(one);
        }
    }
    ASSERT_GE(cases.size(), 18u);
    const double t5 = frame_time(4, 2, 5);
    cases.push_back({1, 4, 2, -3, t5, t5 + FRAME_LENGTH / 2}); /* no frame counted */
    cases.push_back({1, 3, 4, -8, 0.01, 0.05});
    cases.push_back({40, 8, 1, -2147478648, 0.01, 0.05}); /* nearly every winner dropped */
    const double untouched = -12345.5;
    for (const run_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.N << " " << c.m << " " << c.k << " " << c.seed << " "
                                        << c.transient << " " << c.end);
        double pair[4] = {untouched, untouched, untouched, untouched};
        simulate_delay(c.N, c.m, c.k, c.seed, c.transient, c.end, pair + 1);
        replication_result want = run_replication(c.N, c.m, c.k, c.seed, c.transient, c.end);
        EXPECT_EQ(g17(pair[1]), g17(want.loss_ratio));
        EXPECT_EQ(g17(pair[2]), g17(want.utilization));
        EXPECT_EQ(pair[0], untouched);
        EXPECT_EQ(pair[3], untouched);
    }
}

/* The progress count of a run ends at its frame count, in batches or not. */
TEST(Replication, ProgressCountsEveryFrame)
{
    const int m = 20, k = 5;
    for (int frames : {1, 2, 4095, 4096, 4097, 8192, 10001}) {
        SCOPED_TRACE(frames);
        std::atomic<uint64_t> done{0};
        const double end = frame_time(m, k, frames - 1) + FRAME_LENGTH / 2; /* between frames */
        replication_result r = run_replication_counted(8, m, k, -4, 0.0, end, &done);
        EXPECT_EQ(r.frames, static_cast<uint64_t>(frames));
        EXPECT_EQ(done.load(), r.frames);
        EXPECT_EQ(frames_in_run(m, k, end), r.frames);
    }
}

/* A run depends on its seed alone, whatever the thread's stream did before. */
TEST(Replication, SameSeedSameResult)
{
    replication_result a = run_replication(16, 8, 4, -42, 0.05, 0.2);
    int32_t w = -999;
    for (int i = 0; i < 12345; ++i) ran2(&w);
    replication_result b = run_replication(16, 8, 4, -42, 0.05, 0.2);
    EXPECT_EQ(g17(a.loss_ratio), g17(b.loss_ratio));
    EXPECT_EQ(g17(a.utilization), g17(b.utilization));
    EXPECT_EQ(g17(a.mean_delay), g17(b.mean_delay));
}

/* Statistics count only what happens strictly after the warm-up time, and a
   frame exactly at the end time is still handled. */
TEST(Replication, WarmupAndEndBoundaries)
{
    const int N = 1, m = 4, k = 2;
    const double t5 = frame_time(m, k, 5), t6 = frame_time(m, k, 6);
    /* Warm-up ends on frame 5 and the run ends before frame 6: no frame counted
       (frame 4's packet departs after the warm-up and is). */
    replication_result none = run_replication(N, m, k, -3, t5, t5 + FRAME_LENGTH / 2);
    EXPECT_TRUE(std::isnan(none.loss_ratio));
    EXPECT_TRUE(std::isnan(none.utilization));
    EXPECT_GT(none.mean_delay, FRAME_LENGTH);
    /* Just below frame 5 it counts. */
    replication_result one =
        run_replication(N, m, k, -3, std::nextafter(t5, 0.0), t5 + FRAME_LENGTH / 2);
    EXPECT_EQ(one.loss_ratio, 0.0);
    EXPECT_EQ(one.utilization, 0.5);
    /* Ending exactly on frame 6 handles it; ending just before does not. */
    EXPECT_EQ(run_replication(N, m, k, -3, t5, t6).utilization, 0.5);
    EXPECT_TRUE(std::isnan(run_replication(N, m, k, -3, t5, std::nextafter(t6, 0.0)).utilization));
    /* Departures before the warm-up are not counted: frame 0's packet leaves in frame 1. */
    EXPECT_TRUE(std::isnan(run_replication(N, m, k, -3, frame_time(m, k, 1) + FRAME_LENGTH / 2,
                                           frame_time(m, k, 2) - FRAME_LENGTH / 2)
                               .mean_delay));
}

/* One user always wins: the delay is exactly the time from its slot start in
   one frame to the end of data slot 1 in the next. */
TEST(Replication, SingleUserAlwaysSucceeds)
{
    for (int m : {1, 3, 50}) {
        SCOPED_TRACE(m);
        replication_result r = run_replication(1, m, 2, -8, 0.01, 0.5);
        EXPECT_EQ(r.loss_ratio, 0.0);
        EXPECT_EQ(r.utilization, 0.5);
        double mean_slot_start = (m - 1) / 2.0 * REQUEST_SLOT_TIME;
        double expected = FRAME_LENGTH + m * REQUEST_SLOT_TIME + DATA_SLOT_TIME - mean_slot_start;
        EXPECT_NEAR(r.mean_delay, expected, m * REQUEST_SLOT_TIME / 2 + 1e-12);
    }
}

/* With k >= min(N, m) no winner is ever dropped, and the expected number of
   winners per frame is N (1 - 1/m)^(N-1). Six seeded replications must
   bracket the exact utilization with the program's own interval. */
TEST(Replication, UtilizationMatchesTheoryWhenNothingIsDropped)
{
    struct {
        int N, m, k;
    } cases[] = {{5, 8, 5}, {20, 10, 10}, {12, 40, 12}, {3, 3, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.N << " " << c.m << " " << c.k);
        double loss[REPLICATIONS], util[REPLICATIONS];
        for (int r = 0; r < REPLICATIONS; ++r) {
            replication_result x = run_replication(c.N, c.m, c.k, -4242 - SEED_STEP * r, 0.1, 20);
            loss[r] = x.loss_ratio;
            util[r] = x.utilization;
            EXPECT_EQ(x.loss_ratio, 0.0);
        }
        double interval[3];
        calculate_confidence_interval(util, interval);
        double exact = c.N * std::pow(1.0 - 1.0 / c.m, c.N - 1) / c.k;
        EXPECT_LE(interval[1], exact);
        EXPECT_GE(interval[2], exact);
        EXPECT_NEAR(interval[0], exact, 0.01 * exact);
        (void)loss;
    }
}

TEST(EventList, EqualTimesPutTheNewestFirst)
{
    /* (time, id) in insertion order; the list must read back in `expected` order. */
    const double times[] = {2.0, 1.0, 2.0, 3.0, 1.5, 2.0, 3.0, 0.5};
    const int expected[] = {7, 1, 4, 5, 2, 0, 6, 3};
    event nodes[8];
    event* head = nullptr;
    for (int i = 0; i < 8; ++i) {
        nodes[i] = event{DEPARTURE_EVENT, times[i], i, nullptr, nullptr};
        insert_event(&nodes[i], head);
    }
    int i = 0;
    for (event* e = head; e != nullptr; e = e->next, ++i) {
        ASSERT_LT(i, 8);
        EXPECT_EQ(e->user_id, expected[i]) << "position " << i;
    }
    EXPECT_EQ(i, 8);
}

TEST(EventList, DumpFormat)
{
    event b{DEPARTURE_EVENT, 0.0011234567, 12, nullptr, nullptr};
    event a{FRAME_EVENT, -0.00125, 0, nullptr, &b};
    testing::internal::CaptureStdout();
    print_list(&a);
    print_list(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "user id=0  type=3   time= -0.00125\n"
              "user id=12  type=2   time= 0.00112346\n");
}

/* The arrangement is a permutation of 1..n that leaves element 0 alone and
   consumes exactly 2n draws of the stream. */
TEST(Arrangement, PermutationFromTwoDrawsPerElement)
{
    for (int n : {0, 1, 2, 3, 7, 64, 500}) {
        SCOPED_TRACE(n);
        std::vector<int> pattern(static_cast<size_t>(n) + 1, -1);
        int32_t w = -7;
        generate_uniform_distribution_pattern(pattern.data(), &w, n);
        float next = ran2(&w);
        int32_t after = w;
        EXPECT_EQ(pattern[0], -1);
        std::vector<int> sorted(pattern.begin() + 1, pattern.end());
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[static_cast<size_t>(i)], i + 1);
        int32_t v = -7;
        for (int i = 0; i < 2 * n; ++i) ran2(&v);
        EXPECT_EQ(ran2(&v), next);
        EXPECT_EQ(v, after);
    }
}

/* Over many draws every value lands in every position about equally often. */
TEST(Arrangement, UniformOverPositions)
{
    const int n = 4, rounds = 24000;
    int count[n + 1][n + 1] = {};
    int32_t w = -5;
    for (int i = 0; i < rounds; ++i) {
        int pattern[n + 1];
        generate_uniform_distribution_pattern(pattern, &w, n);
        for (int p = 1; p <= n; ++p) ++count[p][pattern[p]];
    }
    /* Each cell is Binomial(24000, 1/4): mean 6000, sd ~67; allow 5 sd. */
    for (int p = 1; p <= n; ++p)
        for (int v = 1; v <= n; ++v) EXPECT_NEAR(count[p][v], rounds / n, 335) << p << "," << v;
}

/* Above 2^24 the slot count itself rounds in single precision; the pick must
   still stay in 1..n, also for the largest draw. */
TEST(Slots, PickStaysInRange)
{
    const float largest = static_cast<float>(1.0 - 1.2e-7), smallest = 1.0f / 2147483563.0f;
    std::vector<int> counts{1, 2, 5, 1 << 24, INT32_MAX, INT32_MAX - 64, (1 << 30) - 1};
    for (int n = (1 << 24) - 1000; n < (1 << 24) + 100000; ++n) counts.push_back(n);
    for (int n = (1 << 25) - 1000; n < (1 << 25) + 1000; ++n) counts.push_back(n);
    for (int n : counts) {
        SCOPED_TRACE(n);
        for (float x : {smallest, 0.5f, std::nextafter(largest, 0.0f), largest}) {
            int s = pick_slot(x, n);
            ASSERT_GE(s, 1);
            ASSERT_LE(s, n);
        }
    }
    EXPECT_EQ(pick_slot(smallest, 7), 1);
    EXPECT_EQ(pick_slot(largest, 7), 7);
    EXPECT_EQ(pick_slot(0.25f, 8), 2);
    EXPECT_EQ(pick_slot(0.2500001f, 8), 3);
}

/* The threshold table gives the slot of the floating-point formula at every
   threshold and its neighbours, and at random outputs. */
TEST(Slots, TableAgreesWithTheFormula)
{
    int32_t w = -99;
    for (int m : {1, 2, 3, 7, 50, 400, 2000, 65536, 1000003, SLOT_TABLE_MAX_SLOTS}) {
        SCOPED_TRACE(m);
        slot_table t;
        slot_table_build(t, m);
        auto check = [&](int64_t out) {
            if (out < 1 || out > 2147483562) return;
            int32_t o = static_cast<int32_t>(out);
            ASSERT_EQ(slot_table_pick(t.threshold.data(), m, o), pick_slot(ran2_value(o), m)) << o;
        };
        const int step = m > 5000 ? m / 4999 : 1;
        for (int s = 0; s <= m; s += step)
            for (int d = -2; d <= 2; ++d) check(static_cast<int64_t>(t.threshold[static_cast<size_t>(s)]) + d);
        for (int i = 0; i < 20000; ++i) check(static_cast<int64_t>(ran2(&w) * 2147483562.0) + 1);
        check(1);
        check(2147483562);
    }
}

TEST(Interval, MeanAndBounds)
{
    const double nan = std::nan("");
    struct {
        double samples[6];
        double mean, low, high;
    } cases[] = {
        {{0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, 0.5, 0.5, 0.5},
        {{1, 2, 3, 4, 5, 6}, 3.5, 3.5 - 2.57 * std::sqrt(3.5) / std::sqrt(6.0),
         3.5 + 2.57 * std::sqrt(3.5) / std::sqrt(6.0)},
        {{1, 2, nan, 4, 5, 6}, nan, nan, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mean);
        double out[3];
        calculate_confidence_interval(c.samples, out);
        const double want[3] = {c.mean, c.low, c.high};
        for (int i = 0; i < 3; ++i) {
            if (std::isnan(want[i]))
                EXPECT_TRUE(std::isnan(out[i])) << i;
            else
                EXPECT_DOUBLE_EQ(out[i], want[i]) << i;
        }
    }
}

/* Each step rounded as written: the mean a quotient by 6 (not a product with
   its reciprocal), the spread from pow, the half width a quotient by pow(6, 0.5).
   Samples for which the reciprocal's product differs in the last bit. */
TEST(Interval, EachStepRoundedAsWritten)
{
    const double cases[][6] = {
        {0.13436424411240122, 0.8474337369372327, 0.763774618976614, 0.2550690257394217,
         0.49543508709194095, 0.4494910647887381},
        {0.1, 0.2, 0.3, 0.4, 0.5, 0.7},
        {1e-3, 2e-3, 7e-3, 1.1e-2, 1.3e-2, 1.7e-2},
    };
    int reciprocal_differs = 0;
    for (const auto& samples : cases) {
        double sum = 0.0;
        for (double x : samples) sum += x;
        const double mean = sum / 6.0;
        reciprocal_differs += mean != sum * (1.0 / 6.0);
        double ss = 0.0;
        for (double x : samples) ss += std::pow(x - mean, 2.0);
        const double half = (2.57 * std::pow(ss / 5.0, 0.5)) / std::pow(6.0, 0.5);
        double out[3];
        calculate_confidence_interval(samples, out);
        EXPECT_EQ(out[0], mean);
        EXPECT_EQ(out[1], mean - half);
        EXPECT_EQ(out[2], mean + half);
    }
    EXPECT_GT(reciprocal_differs, 0); /* the cases tell the two apart */
}

} // namespace
