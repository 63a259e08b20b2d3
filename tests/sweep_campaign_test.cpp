/*
** Tests of rmacsweep's campaign features: replications and their interval
** factor, the precision rule, exact-only grids, the flags and their
** thresholds against the simulator, and the cost-weighted time left.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/cli_runner.h"
#include "sweep/command.h"
#include "point/csv.h"
#include "point/flags.h"
#include "sweep/options.h"
#include "rmacsim/delay_distribution.h"
#include "rmacsim/delay_histogram.h"
#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "rmacsim/tool.h"
#include "point/runner.h"
#include "point/statistics.h"

namespace {

namespace fs = std::filesystem;

// Stands for a measure that counted nothing. NaN compares unequal even to itself, so results that
// may hold it are tested with std::isnan, not with EXPECT_EQ.
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// Keeps the exit status, standard output and standard error of one run apart, so a test can
// compare the rows byte for byte and the warnings on their own.
cli_output run_sweep_program(const std::vector<std::string>& args)
{
    return run_cli(RMACSWEEP_PATH, "rmacsweep", args);
}

// Splits at newlines and drops them. A final newline adds no empty entry and an empty text gives
// no lines, so the sizes asserted below are the header plus one line for each grid point.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

/* The interval by the textbook formula in long double, as an oracle for condense_samples. */
interval slow_interval(const std::vector<double>& x, long double t)
{
    long double sum = 0;
    for (double v : x) sum += v;
    // The mean has to be complete before the second pass, because the squared deviations are taken
    // from it. The long double sums keep the oracle's own rounding well below the tolerances of
    // the comparison where long double is wider than double.
    long double mean = sum / x.size(), ss = 0;
    for (double v : x) ss += (v - mean) * (v - mean);
    // The sample variance divides by n - 1 and the standard error by the root of n. At least two
    // values are needed, since one would leave 0/0; the smallest count passed in is 2.
    long double half = t * std::sqrt(ss / (x.size() - 1)) / std::sqrt((long double)x.size());
    return {static_cast<double>(mean), static_cast<double>(mean - half),
            static_cast<double>(mean + half)};
}

} // namespace

TEST(IntervalFactor, StudentQuantilesAndRmacsimsFactorForSix)
{
    /* Two-sided 95 % quantiles of Student's t, from the standard tables (9 digits). */
    struct quantile {
        int replications;
        double t;
    };
    // The quantile belongs to replications - 1 degrees of freedom, so the row for 2 is Student's t
    // with one degree. Six is left out because its factor is the rounded 2.57, which the relative
    // tolerance below would reject against 2.5706.
    const quantile table[] = {{2, 12.7062047}, {3, 4.30265273}, {4, 3.18244631},
                              {5, 2.77644511}, {7, 2.44691185}, {11, 2.22813885},
                              {21, 2.08596345}, {31, 2.04227246}, {101, 1.98397152},
                              {1001, 1.96233908}};
    for (const quantile& q : table) {
        SCOPED_TRACE(q.replications);
        // The tolerance is relative, so it suits both 12.7 and 1.96. It leaves room for the ninth
        // digit at which the table values are rounded.
        EXPECT_NEAR(interval_factor(q.replications), q.t, 2e-8 * q.t);
    }
    EXPECT_EQ(interval_factor(6), 2.57) << "rmacsim's factor, so that rows keep matching it";
    // More replications must give a smaller factor: 4.30 at 3 against 12.7 at 2. Six is held to a
    // constant bound because its value is fixed by agreement with rmacsim, and seven is compared
    // with that rounded value plus a margin of 0.2.
    for (int r = 3; r < 200; ++r) {
        SCOPED_TRACE(r);
        EXPECT_LT(interval_factor(r), r == 6 ? 2.58 : interval_factor(r - 1) + (r == 7 ? 0.2 : 0));
    }
}

TEST(IntervalFactor, OtherConfidenceLevels)
{
    /* Two-sided Student t quantiles at other levels, from the standard tables (9 digits). */
    struct quantile {
        int replications;
        double confidence, t;
    };
    // With 2 replications there is one degree of freedom, where the quantile has the closed form
    // tan(90° · confidence). At 0.9 that is tan 81° = 6.3138, which gives a quick check of such a
    // row.
    const quantile table[] = {{2, 0.99, 63.6567412}, {6, 0.99, 4.03214298},
                              {11, 0.99, 3.16927267},
                              {2, 0.9, 6.31375151},   {6, 0.9, 2.01504837},
                              {31, 0.9, 1.69726089},  {6, 0.5, 0.726686844},
                              {6, 0.999, 6.86882663}, {101, 0.999, 3.39049131}};
    for (const quantile& q : table) {
        SCOPED_TRACE(std::to_string(q.replications) + " at " + std::to_string(q.confidence));
        EXPECT_NEAR(interval_factor(q.replications, q.confidence), q.t, 2e-8 * q.t);
    }
    // The rounded 2.57 belongs to the pair of six replications and the default level. Moving the
    // level by only 1e-7 must bring back the computed quantile near 2.5706, so the special case
    // cannot leak into other levels.
    EXPECT_EQ(interval_factor(6, DEFAULT_CONFIDENCE), 2.57);
    EXPECT_NEAR(interval_factor(6, 0.9500001), 2.5706, 1e-3) << "2.57 only at the default";
    EXPECT_NE(interval_factor(6, 0.9500001), 2.57);
    // Two replications have the heaviest tail, so together with the highest accepted level they
    // ask for the largest factor. It must still be a finite number, or the bounds of a row would
    // be infinite.
    EXPECT_TRUE(std::isfinite(interval_factor(2, HIGHEST_CONFIDENCE)));
}

TEST(IntervalFactor, SixSamplesGiveRmacsimsIntervalBitForBit)
{
    std::mt19937_64 random(12345);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    for (int trial = 0; trial < 2000; ++trial) {
        double samples[REPLICATIONS], expected[3];
        // The scale runs from 1 down to 1e-11 and repeats every 12 trials. Samples of very
        // different size make a difference in the order or kind of rounding show up in the last
        // bit.
        double scale = std::pow(10.0, -static_cast<int>(trial % 12));
        for (double& x : samples) x = scale * uniform(random);
        // Every seventh trial copies a neighbour's value; trial 14, for example, sets samples[2]
        // to samples[3].
        if (trial % 7 == 0) samples[trial % 6] = samples[(trial + 1) % 6]; /* ties */
        calculate_confidence_interval(samples, expected);
        interval got = condense_samples(samples, REPLICATIONS);
        SCOPED_TRACE(trial);
        // Equality is exact on purpose: a six-replication row has to reproduce rmacsim's numbers,
        // so a mathematically equal but differently rounded formula fails here. ASSERT ends the
        // test at the first trial that differs.
        ASSERT_EQ(got.mean, expected[0]);
        ASSERT_EQ(got.low, expected[1]);
        ASSERT_EQ(got.high, expected[2]);
    }
    // One undefined replication makes the whole interval undefined. It is not left out, as that
    // would silently turn six samples into five.
    double with_nan[REPLICATIONS] = {0.1, 0.2, NAN_VALUE, 0.3, 0.4, 0.5};
    interval i = condense_samples(with_nan, REPLICATIONS);
    EXPECT_TRUE(std::isnan(i.mean) && std::isnan(i.low) && std::isnan(i.high));
}

TEST(IntervalFactor, OtherCountsMatchTheTextbookFormula)
{
    std::mt19937_64 random(777);
    std::normal_distribution<double> normal(0.3, 0.05);
    for (int count : {2, 3, 5, 7, 10, 37, 100, 1000}) {
        SCOPED_TRACE(count);
        std::vector<double> x(static_cast<std::size_t>(count));
        for (double& v : x) v = normal(random);
        interval got = condense_samples(x.data(), count);
        // The factor comes from interval_factor itself, so this test checks only the mean and the
        // spread; the factor has its own tests against the tables.
        interval want = slow_interval(x, interval_factor(count));
        // The bounds get ten times the mean's tolerance because the half-width carries the
        // rounding of the spread multiplied by the factor, which is 12.7 for two samples.
        EXPECT_NEAR(got.mean, want.mean, 1e-15);
        EXPECT_NEAR(got.low, want.low, 1e-14);
        EXPECT_NEAR(got.high, want.high, 1e-14);
    }
}

TEST(PrecisionRule, ZeroWidthAndZeroMeanAreNotPreciseUnlessExact)
{
    // One interval with the exact value it is judged against. The precision comes last with a
    // default of 1 %, so that only the cases about the limit itself need to give one.
    struct precision_case {
        const char* what;
        interval i;
        double exact;
        bool precise;
        double precision = 0.01;
    };
    // The target is relative to the mean and inclusive. The limit cases use binary fractions to be
    // free of rounding: 0.5 · 0.0078125 = 0.00390625 is exactly 0.5 - 0.49609375, so it passes,
    // while 0.0078124 gives 0.0039062 and fails. At zero width the exact value decides instead: a
    // relative difference of 1e-12 counts as agreement, one of about 6e-7 does not.
    const precision_case cases[] = {
        {"narrow", {1.0, 0.995, 1.005}, 1.0, true},
        {"half-width just at the target", {0.5, 0.49609375, 0.50390625}, 0.5, true, 0.0078125},
        {"half-width just beyond", {0.5, 0.49609375, 0.50390625}, 0.5, false, 0.0078124},
        {"too wide", {1.0, 0.98, 1.02}, 1.0, false},
        {"zero width, exact agrees", {0.25, 0.25, 0.25}, 0.25 * (1 + 1e-12), true},
        {"zero width from few events", {1.0, 1.0, 1.0}, 0.99999942, false},
        {"zero width at zero, exact zero", {0.0, 0.0, 0.0}, 0.0, true},
        {"zero width at zero, exact tiny", {0.0, 0.0, 0.0}, 7e-21, false},
        {"zero mean with width", {0.0, -0.001, 0.001}, 0.0, false},
        {"undefined is not judged", {NAN_VALUE, NAN_VALUE, NAN_VALUE}, 0.5, true},
        {"zero width, exact undefined", {0.5, 0.5, 0.5}, NAN_VALUE, false},
    };
    for (const precision_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(interval_is_precise(c.i, c.exact, c.precision), c.precise);
    }
    /* The next count: the estimate from the spread, at least one more, at most double and M. */
    const interval wide = {1.0, 0.97, 1.03}, narrow = {1.0, 0.999, 1.001};
    const interval stuck = {1.0, 1.0, 1.0};
    // The third exact value is far from the intervals around 1.0 on purpose. It does not disturb
    // the narrow ones, since the exact value matters only at zero width, but it makes the stuck
    // interval fail.
    const double exact[3] = {1.0, 1.0, 0.5};
    struct count_case {
        interval i[3];
        int done, most, expected;
    };
    // The spread shrinks with the root of the count, so the estimate is done · (half-width /
    // target)², rounded up. A half-width of 0.011 after 20 gives 20 · 1.21 = 24.2, hence 25; one
    // of 0.015 gives 45, which doubling limits to 40. The widest of the three measures sets the
    // count. A zero width offers no spread to extrapolate from, so the stuck case simply doubles.
    const count_case counts[] = {
        {{narrow, narrow, narrow}, 6, 100, 6},   /* precise: stop */
        {{wide, narrow, narrow}, 6, 100, 12},    /* needs 6·9 = 54, at most double */
        {{wide, narrow, narrow}, 40, 100, 80},   /* needs 360, at most double */
        {{wide, narrow, narrow}, 40, 50, 50},    /* the ceiling */
        {{{1.0, 0.988, 1.012}, narrow, narrow}, 40, 100, 58}, /* the estimate: 40 · 1.44 */
        {{wide, narrow, narrow}, 100, 100, 100}, /* at the ceiling: stop */
        {{{1.0, 0.985, 1.015}, narrow, narrow}, 20, 100, 40},
        {{{1.0, 0.989, 1.011}, narrow, narrow}, 20, 100, 25},
        {{{1.0, 0.9899, 1.0101}, narrow, narrow}, 98, 100, 100},
        {{narrow, narrow, stuck}, 6, 100, 12},   /* zero width missing the exact 0.5 */
    };
    for (const count_case& c : counts) {
        SCOPED_TRACE(std::to_string(c.done) + " " + std::to_string(c.i[0].high));
        EXPECT_EQ(replications_needed(c.i, exact, 3, c.done, 0.01, c.most), c.expected);
    }
}

TEST(PrecisionRule, RareEventsMustDeviateOftenEnough)
{
    struct few_case {
        const char* what;
        std::vector<double> samples;
        bool few;
    };
    // Two different values just below 1, as a measure takes that nearly always equals 1. Having
    // two shows that deviating samples are counted together, not by distinct value.
    const double u = 0.9993, w = 0.9987;
    // What counts is the number of samples that differ from the most frequent value; fewer than
    // five is few. Six distinct values leave five beside whichever is taken as the common one, so
    // they pass. A pair among six values leaves only four and fails, while the same pair among
    // eight leaves six.
    const std::vector<few_case> cases = {
        {"all distinct: a continuous measure", {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, false},
        {"all equal: left to the zero-width rule", {1, 1, 1, 1, 1, 1}, true},
        {"one deviating", {1, 1, 1, 1, 1, u}, true},
        {"four deviating", {1, u, 1, w, 1, u, 1, w, 1, 1}, true},
        {"five deviating", {1, u, 1, w, 1, u, 1, w, 1, 1, u}, false},
        {"the common value need not be the largest", {u, u, 1, u, u, 0.5, u}, true},
        {"a pair among distinct values", {0.1, 0.2, 0.3, 0.3, 0.4, 0.5, 0.6, 0.7}, false},
        {"a pair among too few distinct values", {0.1, 0.2, 0.3, 0.3, 0.4, 0.5}, true},
        {"NaN deviates", {1, 1, 1, NAN_VALUE, NAN_VALUE, NAN_VALUE, NAN_VALUE, NAN_VALUE}, false},
    };
    for (const few_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rests_on_few(c.samples.data(), static_cast<int>(c.samples.size())), c.few);
    }
    /* Resting on few: never precise however narrow, and the count doubles. */
    const interval narrow = {0.9999, 0.99985, 0.99995};
    // The three measures are equally narrow and differ only in their mark, so whatever changes
    // below comes from the mark. One marked measure is enough to keep the whole point running.
    const interval measured[3] = {narrow, narrow, narrow};
    const double exact[3] = {0.9999, 0.9999, 0.9999};
    const bool few[3] = {false, true, false}, none[3] = {false, false, false};
    EXPECT_TRUE(interval_is_precise(narrow, exact[0], 0.01));
    EXPECT_FALSE(interval_is_precise(narrow, exact[0], 0.01, true));
    // Agreement with the exact value outranks the mark: where each replication gives the true
    // value, more of them could not bring a deviating one.
    EXPECT_TRUE(interval_is_precise({1, 1, 1}, 1.0, 0.01, true)) << "zero width at the exact value";
    // A narrow interval gives no useful estimate of the count here, so the count doubles from 6 to
    // 12. From 80 it would become 160 and is held at the ceiling of 100.
    EXPECT_EQ(replications_needed(measured, exact, 3, 6, 0.01, 100, few), 12);
    EXPECT_EQ(replications_needed(measured, exact, 3, 80, 0.01, 100, few), 100);
    EXPECT_EQ(replications_needed(measured, exact, 3, 6, 0.01, 100, none), 6);
    EXPECT_FALSE(intervals_precise(measured, exact, 3, 0.01, few));
    EXPECT_TRUE(intervals_precise(measured, exact, 3, 0.01, none));
    // Leaving out the last argument means that no measure is marked, the same as passing none.
    EXPECT_TRUE(intervals_precise(measured, exact, 3, 0.01));
}

TEST(Flags, FrameOverrunIsDecidedInWholeTenthsOfAMicrosecond)
{
    /* 401 request slots and 1 data slot fill the frame exactly: 962.4 µs + 37.6 µs. */
    EXPECT_FALSE(frame_overrun(401, 1));
    // In tenths of a microsecond a frame holds 10000 and the subframes take 24 m + 376 k. Here
    // that is 9648 + 376 = 10024, over by one request slot, while 401 slots give exactly 10000 and
    // still fit. Whole numbers make this equality reliable, which sums of 2.4 and 37.6 in floating
    // point would not.
    EXPECT_TRUE(frame_overrun(402, 1));
    EXPECT_FALSE(frame_overrun(1, 26));
    EXPECT_TRUE(frame_overrun(1, 27));
    EXPECT_FALSE(frame_overrun(24, 25)); /* 57.6 + 940 µs */
    EXPECT_TRUE(frame_overrun(26, 25));
    // The sum is about 8.6 · 10^11, far beyond 32 bits, so it has to be formed in a wider type to
    // come out as an overrun.
    EXPECT_TRUE(frame_overrun(2147483647, 2147483647)) << "no overflow";
    // Each text must survive parsing and formatting unchanged. The flags have one fixed order, so
    // a set of flags has a single spelling and rows can be compared as text.
    for (const char* text : {"", "warmup", "window", "zero-width", "frame", "warmup;frame",
                             "warmup;window;zero-width;frame"}) {
        SCOPED_TRACE(text);
        // Starting from 99 shows that parse_flags assigns the value and does not add bits to it:
        // the empty text has to turn it into no flags.
        unsigned flags = 99;
        ASSERT_TRUE(parse_flags(text, &flags));
        EXPECT_EQ(format_flags(flags), text);
    }
    // Refused are a wrong order, a trailing or lone separator, an unknown word, a repeated flag
    // and a capital letter. Accepting one of them would give the same set a second spelling.
    for (const char* text : {"frame;warmup", "warmup;", ";", "warm", "frame;frame", "Frame"}) {
        SCOPED_TRACE(text);
        unsigned flags = 0;
        EXPECT_FALSE(parse_flags(text, &flags));
    }
}

TEST(Flags, WarmupAndWindowAtTheCasesThatShowThem)
{
    struct flag_case {
        sweep_point p;
        double transient, time;
        unsigned expected;
    };
    const flag_case cases[] = {
        /* 1/p = 500 frames against a 100-frame warm-up: the delay reads 39 % low. */
        {{60, 10, 1}, 0.1, 1.0, FLAG_WARMUP | FLAG_WINDOW},
        /* Three seconds of warm-up forget the start; the short span then does no harm. */
        {{60, 10, 1}, 3.0, 3.3, 0},
        /* A span of 1000 s dilutes the start's shortfall to 0.04 %. */
        {{60, 10, 1}, 0.1, 1000.0, FLAG_WARMUP},
        /* A delay of 23.9 s against a run of 10 s. */
        {{500, 50, 20}, 0.1, 10.0, FLAG_WARMUP | FLAG_WINDOW},
        /* Light load: a packet waits a frame or two. */
        {{10, 20, 8}, 0.1, 2.0, 0},
        /* One user never waits. */
        {{1, 5, 1}, 0.001, 0.002, 0},
        /* Subframes of 402 · 2.4 µs + 37.6 µs overrun the frame. */
        {{3, 402, 1}, 0.1, 1.0, FLAG_FRAME},
    };
    // Undefined intervals are not judged for zero width, so the flags found here come from the
    // times and the slot counts alone.
    const interval none[3] = {{NAN_VALUE, NAN_VALUE, NAN_VALUE},
                              {NAN_VALUE, NAN_VALUE, NAN_VALUE},
                              {NAN_VALUE, NAN_VALUE, NAN_VALUE}};
    for (const flag_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.users) + " " + std::to_string(c.p.request_slots) + " " +
                     std::to_string(c.p.data_slots) + " " + std::to_string(c.time));
        exact_result exact = exact_model(c.p.users, c.p.request_slots, c.p.data_slots);
        // The flags are compared as text so that a failure shows their names, not a number.
        EXPECT_EQ(format_flags(simulated_flags(c.p, exact, none, c.transient, c.time)),
                  format_flags(c.expected));
        if (c.expected & FLAG_WARMUP) {
            /* The remedy clears the flag, and nothing much shorter would. */
            double t = transient_needed(c.p, exact.mean_delay);
            // The warm-up found by transient_needed is tried slightly above and 10 % below. The
            // end time moves along with it, leaving a measured span of one second in both runs, so
            // only the warm-up differs.
            EXPECT_EQ(simulated_flags(c.p, exact, none, t * 1.001, t * 1.001 + 1) & FLAG_WARMUP, 0u);
            EXPECT_NE(simulated_flags(c.p, exact, none, t * 0.9, t * 0.9 + 1) & FLAG_WARMUP, 0u);
        }
        if (c.expected & FLAG_WINDOW) {
            double e = time_needed(c.p, exact.mean_delay, c.transient);
            EXPECT_EQ(simulated_flags(c.p, exact, none, c.transient, e * 1.001) & FLAG_WINDOW, 0u);
            // The time needed is an end time, not a length. Only the part after the warm-up is
            // measured, so that part is halved and the warm-up added back; halving the end time
            // itself could place it before the warm-up.
            EXPECT_NE(simulated_flags(c.p, exact, none, c.transient, c.transient + (e - c.transient) * 0.5) &
                          FLAG_WINDOW,
                      0u);
        }
    }
}

/*
** The shortfall the flags rest on, against the simulator: with 60
** replications the mean delay of a run from a fresh start lies where the
** model of the start puts it, and a long warm-up removes the shortfall.
*/
TEST(Flags, PredictedShortfallMatchesTheSimulatedDelay)
{
    struct shortfall_case {
        sweep_point p;
        double transient, time;
    };
    const shortfall_case cases[] = {
        {{60, 10, 1}, 0.1, 1.0}, {{60, 10, 1}, 0.5, 1.5}, {{30, 8, 2}, 0.02, 0.3},
        {{60, 10, 1}, 3.0, 3.3},
    };
    for (const shortfall_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.p.users) + " " + std::to_string(c.transient));
        exact_result exact = exact_model(c.p.users, c.p.request_slots, c.p.data_slots);
        // Filled in by delay_shortfall through its last argument; this test uses only the returned
        // value.
        double at_start = 0;
        double beta = delay_shortfall(c.p, exact.mean_delay, c.transient, c.time, &at_start);
        point_result r = evaluate_point(c.p, {-3, c.transient, c.time}, {60, 0.0, 60, false}, 8);
        // Beta is the fraction by which the measured mean delay falls short. For 60 users, 10
        // slots and a run from 0.1 to 1 s it is about 0.39, so the prediction is some 61 % of the
        // exact delay.
        double predicted = exact.mean_delay * (1.0 - beta);
        EXPECT_LE(r.mean_delay.low, predicted);
        EXPECT_GE(r.mean_delay.high, predicted);
    }
}

TEST(Replications, CountsOtherThanSixAreTheSeedsOfRmacsimsScheme)
{
    const sweep_point p = {12, 6, 3};
    const run_parameters run = {-11, 0.05, 0.4};
    struct count_case {
        int count;
        double confidence;
    };
    // Two is the smallest count with an interval. Six at 0.99 checks that a level other than the
    // default reaches the factor even at the count that has a fixed one.
    for (const count_case& c : {count_case{2, 0.95}, count_case{9, 0.95}, count_case{6, 0.99},
                                count_case{9, 0.8}}) {
        const int count = c.count;
        SCOPED_TRACE(std::to_string(count) + " at " + std::to_string(c.confidence));
        point_result r = evaluate_point(p, run, {count, 0.0, count, false, c.confidence}, 3);
        EXPECT_EQ(r.replications, count);
        std::vector<double> loss, use, delay;
        // Rebuilds the samples one by one with single runs. The seeds go down by 1000 from the
        // given one: -11, -1011, -2011 and so on to -8011 for nine replications.
        for (int i = 0; i < count; ++i) {
            replication_result one =
                run_replication(p.users, p.request_slots, p.data_slots, run.seed - 1000 * i,
                                run.transient_time, run.simulation_time);
            loss.push_back(one.loss_ratio);
            use.push_back(one.utilization);
            delay.push_back(one.mean_delay);
        }
        interval want[3] = {condense_samples(loss.data(), count, c.confidence),
                            condense_samples(use.data(), count, c.confidence),
                            condense_samples(delay.data(), count, c.confidence)};
        const interval got[3] = {r.loss_ratio, r.utilization, r.mean_delay};
        for (int q = 0; q < 3; ++q) {
            // Exact equality also fixes the order of the samples. A floating-point sum depends on
            // its order, so results must be condensed in seed order and not in the order in which
            // they happen to finish.
            EXPECT_EQ(got[q].mean, want[q].mean);
            EXPECT_EQ(got[q].low, want[q].low);
            EXPECT_EQ(got[q].high, want[q].high);
        }
    }
}

TEST(Replications, PrecisionRunsDoNotDependOnThreadsAndMeetTheTarget)
{
    const std::vector<std::string> args = {"--users", "5:40:5", "--request-slots", "8,16",
                                           "--data-slots", "3", "--time", "0.3",
                                           "--precision", "0.02", "--max-replications", "60"};
    auto with_jobs = [&](const char* jobs) {
        std::vector<std::string> a = args;
        a.insert(a.end(), {"--jobs", jobs});
        return run_sweep_program(a);
    };
    cli_output one = with_jobs("1"), many = with_jobs("7");
    ASSERT_EQ(one.status, 0) << one.err;
    // The output must be the same bytes for 1 and 7 jobs. The number of replications may therefore
    // depend only on the results of a point, not on which of them were ready first.
    EXPECT_EQ(many.out, one.out);
    std::vector<std::string> lines = lines_of(one.out);
    // Eight user counts times two request slot counts give 16 points, and the header is one line
    // more.
    ASSERT_EQ(lines.size(), 17u);
    int added = 0;
    for (std::size_t row = 1; row < lines.size(); ++row) {
        SCOPED_TRACE(lines[row]);
        std::vector<std::string> f = csv_fields(lines[row]);
        ASSERT_EQ(f.size(), CSV_COLUMNS);
        // Column 18 holds the number of replications used. The three simulated measures start at
        // column 6, each as mean, low and high.
        int count = std::stoi(f[18]);
        EXPECT_GE(count, 6);
        EXPECT_LE(count, 60);
        if (count > 6) ++added;
        if (count == 60) continue; /* the ceiling, whatever the width */
        for (int q = 0; q < 3; ++q) {
            double mean = std::stod(f[6 + 3 * q]), low = std::stod(f[7 + 3 * q]),
                   high = std::stod(f[8 + 3 * q]);
            // The target is checked on the numbers as printed. The factor 1 + 1e-12 absorbs the
            // rounding of the subtraction, which could push a width exactly at the target just
            // over it.
            EXPECT_LE((high - low) / 2, 0.02 * std::fabs(mean) * (1 + 1e-12)) << q;
        }
    }
    // Without this the test would also pass if each point stopped after its first six replications
    // and the precision rule never came into play.
    EXPECT_GT(added, 0) << "some points needed more than the first round";
}

TEST(Replications, MissedPrecisionIsFlaggedImpreciseAndCounted)
{
    /* A target of 1 % that 200 replications of 2 s do not reach (1.78 %).  Then,
       near full utilization (20 users) the rare shortfalls need more deviating
       replications than 12 give, although the interval is far narrower than 5 %. */
    cli_output r = run_sweep_program({"--users", "60", "--request-slots", "20",
                                      "--data-slots", "5", "--time", "2", "--precision", "0.01",
                                      "--max-replications", "200"});
    // A missed target is a warning: the status stays 0 and the row is still written, with the flag
    // in column 19.
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 2u);
    std::vector<std::string> f = csv_fields(lines[1]);
    EXPECT_EQ(f[18], "200");
    EXPECT_EQ(f[19], "imprecise");
    // Standard error is compared as a whole, so this also shows that no other flag was summed up
    // for the point.
    EXPECT_EQ(r.err, "rmacsweep: imprecise: 1 of 1 points: the --precision target was not "
                     "reached within --max-replications; a larger --max-replications or a "
                     "longer --time\n");
    r = run_sweep_program({"--users", "20,5", "--request-slots", "40", "--data-slots", "5",
                           "--time", "0.3", "--precision", "0.05", "--max-replications", "12"});
    ASSERT_EQ(r.status, 0) << r.err;
    lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u);
    // Rows follow the order in which the values were given, so 20 users come before 5 although the
    // number is larger.
    EXPECT_EQ(csv_fields(lines[1])[19], "imprecise") << lines[1]; /* 20 users: rare shortfalls */
    EXPECT_EQ(csv_fields(lines[2])[19], "") << lines[2];          /* 5 users: reached */
    EXPECT_NE(r.err.find("imprecise: 1 of 2 points"), std::string::npos) << r.err;
    /* A fixed count has no target to miss. */
    r = run_sweep_program({"--users", "60", "--request-slots", "20", "--data-slots", "5",
                           "--time", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(csv_fields(lines_of(r.out)[1])[19], "");
    EXPECT_EQ(r.err, "");
}

TEST(Replications, ConfidenceWidensTheIntervalAndTheDefaultChangesNothing)
{
    const std::vector<std::string> grid = {"--users", "12", "--request-slots", "6",
                                           "--data-slots", "3", "--time", "0.4"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = grid;
        a.insert(a.end(), extra.begin(), extra.end());
        return run_sweep_program(a);
    };
    // The value is accepted both as a separate argument and after an equals sign; one run uses
    // each form. Giving the default level explicitly must leave the output unchanged to the byte.
    cli_output plain = with({}), same = with({"--confidence", "0.95"}),
               wide = with({"--confidence=0.99"});
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(same.out, plain.out);
    std::vector<std::string> p = csv_fields(lines_of(plain.out)[1]),
                             w = csv_fields(lines_of(wide.out)[1]);
    for (int q = 0; q < 3; ++q) {
        SCOPED_TRACE(q);
        double mean = std::stod(p[6 + 3 * q]);
        EXPECT_EQ(w[6 + 3 * q], p[6 + 3 * q]);
        // Mean and spread are the same in both runs, so in the quotient of the upper half-widths
        // only the factors remain: 4.0321 / 2.57, about 1.569.
        double ratio = (std::stod(w[8 + 3 * q]) - mean) / (std::stod(p[8 + 3 * q]) - mean);
        EXPECT_NEAR(ratio, interval_factor(6, 0.99) / 2.57, 1e-9);
    }
    // Covers trailing characters, values just outside both ends, a percentage in place of a
    // fraction, the empty text and NaN. A level of 1 would need an infinite factor.
    for (const char* bad : {"0.95x", "1", "0.49", "95", "", "nan", "0.9999999"}) {
        SCOPED_TRACE(bad);
        cli_output r = with({"--confidence", bad});
        EXPECT_EQ(r.status, 1);
        // A search backwards that may start only at position 0 finds the text just when the
        // message begins with it, so the wording after the range stays free.
        EXPECT_EQ(r.err.rfind("rmacsweep: --confidence: expected a level from 0.5 to 0.999999", 0),
                  0u)
            << r.err;
    }
    cli_output r = run_sweep_program({"--users", "3", "--request-slots", "4", "--data-slots",
                                      "1", "--exact-only", "--confidence", "0.9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --exact-only: runs no replications, so no interval takes "
                     "--confidence\n");
}

TEST(Replications, ExactOnlyLeavesTheSimulatedColumnsEmpty)
{
    const std::vector<std::string> grid = {"--users", "1,7,300", "--request-slots", "5,400",
                                           "--data-slots", "2,30", "--time", "0.2"};
    std::vector<std::string> exact_args = grid;
    exact_args.push_back("--exact-only");
    cli_output exact = run_sweep_program(exact_args), full = run_sweep_program(grid);
    ASSERT_EQ(exact.status, 0) << exact.err;
    ASSERT_EQ(full.status, 0) << full.err;
    std::vector<std::string> e = lines_of(exact.out), f = lines_of(full.out);
    // Three user counts, two request slot counts and two data slot counts make 12 points, plus the
    // header.
    ASSERT_EQ(e.size(), 13u);
    ASSERT_EQ(f.size(), e.size());
    EXPECT_EQ(e[0], f[0]);
    for (std::size_t row = 1; row < e.size(); ++row) {
        SCOPED_TRACE(e[row]);
        std::vector<std::string> ef = csv_fields(e[row]), ff = csv_fields(f[row]);
        ASSERT_EQ(ef.size(), CSV_COLUMNS);
        // Columns 0 to 5 and the exact values in 15 to 17 do not depend on a simulation and must
        // agree with the full run as text. Only 6 to 14, the simulated intervals, are empty.
        for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(ef[c], ff[c]);
        for (std::size_t c = 6; c < 15; ++c) EXPECT_EQ(ef[c], "");
        for (std::size_t c = 15; c < 18; ++c) EXPECT_EQ(ef[c], ff[c]);
        EXPECT_EQ(ef[18], "0");
        EXPECT_EQ(ff[18], "6");
        /* Only the frame flag says anything without a simulation. */
        unsigned flags = 0;
        ASSERT_TRUE(parse_flags(ff[19], &flags));
        // An overrun follows from the slot counts alone, so that bit is kept. The other bits of
        // the full run are masked out before the comparison.
        EXPECT_EQ(ef[19], format_flags(flags & FLAG_FRAME));
    }
}

TEST(Replications, ZeroWidthIsFlaggedAndSummed)
{
    /* 500 users on 10 slots: every request collides, utilization is [0, 0] against 7e-21. */
    cli_output r = run_sweep_program({"--users", "500,3", "--request-slots", "10,402",
                                      "--data-slots", "1", "--time", "0.3"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 5u);
    // The last option of the grid varies fastest, so the two request slot counts for 500 users
    // come first. A request is alone in its slot with probability 0.9^499, about 1.5e-23; times
    // 500 users this is the exact utilization of 7e-21, which a simulation shows as plain zero.
    EXPECT_EQ(csv_fields(lines[1])[19], "warmup;window;zero-width"); /* 500 10 1 */
    EXPECT_EQ(csv_fields(lines[2])[19], "frame");                    /* 500 402 1: [1, 1] is exact */
    EXPECT_EQ(csv_fields(lines[3])[19], "");                         /* 3 10 1 */
    /* 3 users on 402 slots: utilization [1, 1] against 0.99999381. */
    EXPECT_EQ(csv_fields(lines[4])[19], "zero-width;frame");
    EXPECT_EQ(r.err,
              "rmacsweep: warmup: 1 of 4 points: the warm-up is short against the time the "
              "system needs to forget its start, so the first delays measured are low; for 1 of "
              "them no run of sensible length would do (over 10^6 s)\n"
              "rmacsweep: window: 1 of 4 points: the measured span is too short for the delay, "
              "whose column is expected more than 1 % low; for 1 of them no run of sensible "
              "length would do (over 10^6 s)\n"
              "rmacsweep: zero-width: 2 of 4 points: an interval of zero width misses the exact "
              "value (too few events); more replications (--replications, --precision) or a "
              "longer --time\n"
              "rmacsweep: frame: 2 of 4 points: the subframes are longer than the 1 ms frame "
              "(24 m + 376 k > 10000): simulated as given, but not a real frame layout\n");
    /* A remedy within reach is named, rounded up. */
    r = run_sweep_program({"--users", "60", "--request-slots", "10", "--data-slots", "1"});
    // Both remedies lie below the 10^6 s from which the message gives up, so each line names an
    // option with a value instead.
    EXPECT_EQ(r.err,
              "rmacsweep: warmup: 1 of 1 points: the warm-up is short against the time the "
              "system needs to forget its start, so the first delays measured are low; "
              "--transient 2.31 clears them\n"
              "rmacsweep: window: 1 of 1 points: the measured span is too short for the delay, "
              "whose column is expected more than 1 % low; --time 41.2 (or a longer --transient) "
              "clears them\n");
}

TEST(Quantiles, IntervalsOverTheReplicationsQuantilesBesideTheExactOnes)
{
    const sweep_point p = {20, 30, 5};
    const run_parameters run = {-3, 0.2, 1.2, {}};
    replication_plan plan = {6, 0.0, 6, false};
    // The word default stands for the four levels listed further down. The message pointer may be
    // null here because the list is accepted and there is nothing to report.
    ASSERT_TRUE(check_quantiles("--quantiles", "default", &plan, nullptr));
    ASSERT_EQ(plan.quantiles, 4);
    point_result r = evaluate_point(p, run, plan, 3);
    ASSERT_EQ(r.delay_quantiles.size(), 4u);
    ASSERT_EQ(r.delay_quantiles_exact.size(), 4u);
    const delay_distribution law = make_delay_distribution(p.users, p.request_slots, p.data_slots);
    std::vector<std::vector<double>> samples(4);
    for (int i = 0; i < 6; ++i) {
        delay_histogram h;
        // The recorded run must draw and count exactly as the plain one does; equal mean delays
        // show that filling the histogram does not disturb the simulation.
        replication_result one = run_replication_recorded(p.users, p.request_slots, p.data_slots,
                                                          run.seed - 1000 * i, run.transient_time,
                                                          run.simulation_time, &h);
        EXPECT_EQ(one.mean_delay,
                  run_replication(p.users, p.request_slots, p.data_slots, run.seed - 1000 * i,
                                  run.transient_time, run.simulation_time)
                      .mean_delay);
        // One quantile is taken from each replication's own histogram, and those six are then
        // condensed like any other measure. Pooling the delays first would give a single value and
        // no spread to build an interval from.
        for (int q = 0; q < 4; ++q)
            samples[static_cast<std::size_t>(q)].push_back(
                delay_histogram_quantile(h, plan.quantile_levels[static_cast<std::size_t>(q)]));
    }
    const double levels[4] = {0.5, 0.9, 0.99, 0.999};
    for (std::size_t q = 0; q < 4; ++q) {
        SCOPED_TRACE(levels[q]);
        EXPECT_EQ(plan.quantile_levels[q], levels[q]);
        interval want = condense_samples(samples[q].data(), 6);
        EXPECT_EQ(r.delay_quantiles[q].mean, want.mean);
        EXPECT_EQ(r.delay_quantiles[q].low, want.low);
        EXPECT_EQ(r.delay_quantiles[q].high, want.high);
        EXPECT_EQ(r.delay_quantiles_exact[q], delay_quantile(law, levels[q]));
        /* With a fixed seed these intervals cover the exact quantiles. */
        EXPECT_LE(r.delay_quantiles[q].low, r.delay_quantiles_exact[q]);
        EXPECT_GE(r.delay_quantiles[q].high, r.delay_quantiles_exact[q]);
    }
    /* Asking for quantiles changes nothing else of the row. */
    point_result plain = evaluate_point(p, run, {6, 0.0, 6, false}, 3);
    EXPECT_EQ(plain.mean_delay.mean, r.mean_delay.mean);
    EXPECT_EQ(plain.loss_ratio.high, r.loss_ratio.high);
    // Flags are compared too: an interval of a quantile must not raise or clear a flag of the row.
    EXPECT_EQ(plain.flags, r.flags);
    EXPECT_TRUE(plain.delay_quantiles.empty());
}

TEST(Quantiles, ColumnsComeAfterTheOthersAndSurviveShardsAndMerge)
{
    scratch_directory dir;
    const std::vector<std::string> grid = {"--users", "4:20:8", "--request-slots", "6,30",
                                           "--data-slots", "2", "--seed", "-17",
                                           "--time", "0.4", "--quantiles", "p50,0.999"};
    // Puts the grid in front and the extra arguments behind it. The merge below relies on this
    // order, since the part files have to follow the options.
    auto with = [&grid](std::vector<std::string> extra) {
        extra.insert(extra.begin(), grid.begin(), grid.end());
        return extra;
    };
    cli_output whole = run_sweep_program(with({}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> rows = lines_of(whole.out);
    // The range 4:20:8 gives 4, 12 and 20 users; with two request slot counts that is six rows and
    // the header.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], std::string(CSV_HEADER) +
                           ",delay_p50_mean,delay_p50_low,delay_p50_high,delay_p50_exact,"
                           "delay_p999_mean,delay_p999_low,delay_p999_high,delay_p999_exact");
    /* The first 20 columns are those of a run without quantiles. */
    cli_output plain = run_sweep_program(std::vector<std::string>(grid.begin(), grid.end() - 2));
    std::vector<std::string> plain_rows = lines_of(plain.out);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        std::vector<std::string> f = csv_fields(rows[i]), g = csv_fields(plain_rows[i]);
        ASSERT_EQ(f.size(), CSV_COLUMNS + 8);
        EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + CSV_COLUMNS), g);
    }
    std::vector<std::string> parts;
    // The two shards are numbered from 0. Each writes its own file with the same grid options, and
    // the list keeps the files in shard order for the merge.
    for (int i = 0; i < 2; ++i) {
        fs::path part = dir.path / ("part-" + std::to_string(i) + ".csv");
        cli_output r = run_sweep_program(
            with({"--shard", std::to_string(i) + "/2", "--output", part.string()}));
        ASSERT_EQ(r.status, 0) << r.err;
        parts.push_back(part.string());
    }
    std::vector<std::string> merge_args = {"merge"};
    for (const std::string& w : with(parts)) merge_args.push_back(w);
    cli_output merged = run_sweep_program(merge_args);
    ASSERT_EQ(merged.status, 0) << merged.err;
    // Merging must give the bytes of the undivided run, header and quantile columns included.
    EXPECT_EQ(merged.out, whole.out);
    /* Parts must have the quantiles the run asks for. */
    std::vector<std::string> fewer = merge_args;
    // The arguments end with the value of --quantiles and the two part files, so the value is
    // third from the end. Asking for p50 alone no longer matches the eight extra columns in the
    // files.
    fewer[fewer.size() - 3] = "p50"; /* the value of --quantiles */
    cli_output refused = run_sweep_program(fewer);
    EXPECT_EQ(refused.status, 1) << refused.err;
    /* Exact-only rows hold the exact quantiles and leave the simulated ones empty. */
    cli_output exact = run_sweep_program(with({"--exact-only"}));
    ASSERT_EQ(exact.status, 0) << exact.err;
    std::vector<std::string> e = csv_fields(lines_of(exact.out)[1]), w = csv_fields(rows[1]);
    // Each level has four columns: mean, low, high and exact. The remainder 3 picks the exact one,
    // which must equal the text of the simulated run; the other three are empty.
    for (std::size_t c = CSV_COLUMNS; c < CSV_COLUMNS + 8; ++c)
        EXPECT_EQ(e[c], (c - CSV_COLUMNS) % 4 == 3 ? w[c] : "") << c;
}

TEST(Quantiles, ListsAreCheckedAndNamed)
{
    // The label is the level in percent, and the column name drops its decimal point. 0.0001 is
    // p0.01, which becomes delay_p001.
    EXPECT_EQ(quantile_label(0.999), "p99.9");
    EXPECT_EQ(quantile_label(0.5), "p50");
    EXPECT_EQ(quantile_column(0.999), "delay_p999");
    EXPECT_EQ(quantile_column(0.0001), "delay_p001");
    replication_plan plan{6, 0.0, 6, false};
    std::string message;
    // Percentiles and fractions can be mixed, and the given order is kept without sorting. The
    // percent form has to yield exactly the double written as a fraction, as p99.99 does for
    // 0.9999.
    ASSERT_TRUE(check_quantiles("--quantiles", "p99.99,0.25,p1", &plan, &message)) << message;
    EXPECT_EQ(plan.quantiles, 3);
    EXPECT_EQ(plan.quantile_levels[0], 0.9999);
    EXPECT_EQ(plan.quantile_levels[1], 0.25);
    EXPECT_EQ(plan.quantile_levels[2], 0.01);
    // Both ends of the range are excluded, and so are empty entries. A level may not come twice
    // even in two spellings, as in 0.5 and p50. The levels p9.99 and p99.9 differ, but both would
    // name their column delay_p999, so the pair is refused.
    for (const char* bad : {"", "p0", "p100", "1", "0", "-0.5", "p50,", ",p50", "p50,p50",
                            "0.5,p50", "p9.99,p99.9", "median", "p50x", "0.5e", "p+50"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(check_quantiles("--quantiles", bad, &plan, &message));
        EXPECT_EQ(message.rfind("--quantiles: ", 0), 0u) << message;
    }
    // Builds p1 to p17, seventeen different levels with different column names, so only their
    // number can be the reason for the refusal.
    std::string many = "p1";
    for (int i = 2; i <= 17; ++i) many += ",p" + std::to_string(i);
    EXPECT_FALSE(check_quantiles("--quantiles", many.c_str(), &plan, &message));
}
