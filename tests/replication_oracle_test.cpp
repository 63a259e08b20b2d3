/*
** The fast replication against the plain event-list run, bit for bit: every
** per-user delay sum and delivered count, every counter, the frames and the
** draws, over parameter sets chosen for their edges, each shown to reach the
** edges it is named after.  Every contention strategy that can serve a
** parameter set runs it, and both ways of selecting bits.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/engine/frame_loop.h"
#include "tests/plain_replication.h"
#include "rmacsim/delay_histogram.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "sim/engine_switches.h"
#include "rmacsim/ran2.h"

namespace {

using engine::contention_strategy;

// The comparison is of the stored bytes, not of values: a NaN equals a NaN with the same bits,
// while 0.0 and -0.0 differ, both the opposite of what == would say.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/* The generator word after `draws` draws from `seed`. */
int32_t word_after(int32_t seed, uint64_t draws)
{
    // The seeds these tests pass are all negative, the ran2 convention for setting up the
    // generator on its first draw, so the state needs no set-up here.
    ran2_state s;
    int32_t w = seed;
    // Replays the sequence from its start, so the cost grows with the number of draws; zero draws
    // give the seed back unchanged.
    for (uint64_t i = 0; i < draws; ++i) ran2_r(&s, &w);
    return w;
}

/* The fast run's totals equal the plain run's, to the last bit. */
void expect_same_totals(const engine::replication_totals& fast, const plain_totals& plain,
                        int N, int32_t seed)
{
    // Users are numbered from 1, so N users need N + 1 entries. The loop below indexes up to N,
    // hence the fatal check; it leaves only this helper, and the caller goes on.
    ASSERT_EQ(fast.delay_sum.size(), static_cast<size_t>(N) + 1);
    int differing = 0;
    for (int u = 1; u <= N; ++u) {
        if (same_bits(fast.delay_sum[u], plain.delay_sum[u]) &&
            same_bits(fast.delivered_count[u], plain.delivered_count[u]))
            continue;
        // Prints the first three differing users and merely counts the rest, so that a wholly
        // wrong run does not bury the log; the check after the loop reports the total.
        if (++differing <= 3)
            ADD_FAILURE() << "user " << u << ": delay sum " << fast.delay_sum[u] << " vs "
                          << plain.delay_sum[u] << ", delivered " << fast.delivered_count[u]
                          << " vs " << plain.delivered_count[u];
    }
    EXPECT_EQ(differing, 0) << "users whose sums differ";
    EXPECT_TRUE(same_bits(fast.offered_data_slots, plain.offered_data_slots));
    EXPECT_TRUE(same_bits(fast.used_data_slots, plain.used_data_slots));
    EXPECT_TRUE(same_bits(fast.successful_requests, plain.successful_requests));
    EXPECT_TRUE(same_bits(fast.dropped_requests, plain.dropped_requests));
    EXPECT_EQ(fast.frames, plain.frames);
    // The two runs report their randomness differently: the fast one a count of draws, the plain
    // one its final generator word. Replaying the count from the seed makes them comparable, so
    // one draw too many or too few shows even when the sums agree.
    EXPECT_EQ(word_after(seed, fast.draws), plain.word) << "draws: " << fast.draws;
}

/* The three results agree to the last bit (NaNs by their bits too). */
void expect_same_result(const replication_result& fast, const replication_result& plain)
{
    EXPECT_TRUE(same_bits(fast.loss_ratio, plain.loss_ratio))
        << fast.loss_ratio << " vs " << plain.loss_ratio;
    EXPECT_TRUE(same_bits(fast.utilization, plain.utilization))
        << fast.utilization << " vs " << plain.utilization;
    EXPECT_TRUE(same_bits(fast.mean_delay, plain.mean_delay))
        << fast.mean_delay << " vs " << plain.mean_delay;
    EXPECT_EQ(fast.frames, plain.frames);
}

/* A histogram's counts by delay in tenths of a microsecond, the exact law's units. */
std::map<int64_t, uint64_t> counts_by_delay(const delay_histogram& h)
{
    std::map<int64_t, uint64_t> counts;
    // Empty cells are left out because a zero entry would make this map unequal to one built from
    // the delays alone. A cell's delay is its index times cell_units: cell 3 with cell_units 10 is
    // 30 tenths, or 3 microseconds.
    for (std::size_t cell = 0; cell < h.dense.size(); ++cell)
        if (h.dense[cell] != 0) counts[static_cast<int64_t>(cell) * h.cell_units] += h.dense[cell];
    // Adds rather than assigns, so a delay already counted from the dense cells keeps that count.
    for (const auto& [cell, n] : h.beyond) counts[static_cast<int64_t>(cell) * h.cell_units] += n;
    return counts;
}

/* Every strategy that can serve N users: the one a run picks first. */
std::vector<std::optional<contention_strategy>> strategies(int N)
{
    std::vector<std::optional<contention_strategy>> s{std::nullopt, contention_strategy::dense,
                                                      contention_strategy::sparse};
    if (N <= engine::FEW_USERS) s.push_back(contention_strategy::few_users);
    return s;
}

const char* strategy_name(std::optional<contention_strategy> s)
{
    if (!s) return "its own strategy";
    // There is no default label, so a compiler that checks switches over enums can point out an
    // enumerator added later. The "?" below is reached only by a value that no case names.
    switch (*s) {
    case contention_strategy::dense: return "dense";
    case contention_strategy::few_users: return "few users";
    case contention_strategy::sparse: return "sparse";
    }
    return "?";
}

struct oracle_case {
    const char* what;
    int N, m, k, seed;
    double transient, end;
    // An initializer_list does not own its elements. The braced lists in the table below live as
    // long as the table, so a copy of a case must not outlive the table it came from.
    std::initializer_list<plain_edge> reaches; /* edges the case must meet */
};

/*
** The recording run gives the plain run's results bit for bit, and its
** histogram holds exactly the plain run's delays, each rounded to the grid.
*/
void expect_recorded_delays(const oracle_case& c, const plain_totals& plain)
{
    delay_histogram h;
    const replication_result recorded =
        run_replication_recorded(c.N, c.m, c.k, c.seed, c.transient, c.end, &h);
    expect_same_result(recorded, plain_result(plain));
    std::map<int64_t, uint64_t> want;
    // Delays are in seconds; times 1e7 they become tenths of a microsecond, rounded to the
    // nearest: 0.00012345678 s gives 1234.5678 and counts under 1235.
    for (double d : plain.delays) ++want[std::llround(d * 1e7)];
    // Whether delays can be decoded depends on m alone. When they cannot, a quantile has to be NaN
    // unless the plain run had no delays, and the exact checks below do not apply.
    if (!delays_decodable(c.m)) {
        EXPECT_TRUE(std::isnan(delay_histogram_quantile(h, 0.5)) || plain.delays.empty());
        return;
    }
    EXPECT_EQ(h.off_lattice, 0u);
    EXPECT_EQ(h.count, plain.delays.size());
    // Compares how often each delay occurs, not the order in which the delays came.
    EXPECT_EQ(counts_by_delay(h), want);
}

/* Runs c every way and checks it against the plain run; the plain totals back. */
plain_totals check_case(const oracle_case& c)
{
    // Run once, since neither the switches nor the strategy is an input to it; every variant below
    // is held to this one reference.
    plain_totals plain = plain_replication_totals(c.N, c.m, c.k, c.seed, c.transient, c.end);
    const replication_result plain_results = plain_result(plain);
    // Fails when a change of parameters makes a case miss the edge it stands for, even though the
    // fast and plain runs still agree.
    for (plain_edge e : c.reaches)
        EXPECT_GT(plain.hits[e], 0u) << "never met: " << plain_edge_name(e);
    // Four combinations of build and bit selection, each with three strategies, or four when N is
    // at most FEW_USERS: 12 or 16 runs of the totals, besides one recorded and one ordinary run
    // per combination.
    for (bool baseline : {false, true})
        for (bool portable : {false, true}) {
            force_baseline_engine(baseline);
            force_portable_bit_select(portable);
            for (auto strategy : strategies(c.N)) {
                SCOPED_TRACE(std::string(strategy_name(strategy)) +
                             (portable ? ", portable select" : "") +
                             (baseline ? ", baseline build" : ""));
                expect_same_totals(engine::run_replication_totals(c.N, c.m, c.k, c.seed,
                                                                  c.transient, c.end, strategy),
                                   plain, c.N, c.seed);
            }
            {
                SCOPED_TRACE(std::string("recording") + (portable ? ", portable select" : "") +
                             (baseline ? ", baseline build" : ""));
                expect_recorded_delays(c, plain);
            }
            expect_same_result(run_replication(c.N, c.m, c.k, c.seed, c.transient, c.end),
                               plain_results);
        }
    // The switches outlast this function, so they are put back for whatever test runs next. A
    // fatal check in a helper returns only from that helper, so these lines are still reached.
    force_baseline_engine(false);
    force_portable_bit_select(false);
    return plain;
}

TEST(ReplicationOracle, FastEqualsPlainInEverything)
{
    // An empty last list claims no edge. The rows with 28 and 27 data slots share N and m and
    // stand on either side of SERVED_OVER_27. Rows calling frame_time repeat their own m and k in
    // it; change both together, or the time no longer falls on a frame. Seed -2147483563 is the
    // negated modulus of ran2's first component, whose first step then gives 40014 * 12211 - 40014
    // * 12211 = 0, and it stays at zero.
    const oracle_case cases[] = {
        {"typical", 100, 50, 20, -1, 0.05, 0.4, {DROPPING}},
        {"one user", 1, 7, 3, -5, 0.01, 0.3, {}},
        {"one request slot", 9, 1, 2, -6, 0.01, 0.2, {NO_WINNER}},
        {"one user, one slot", 1, 1, 1, -2, 0.001, 0.05, {}},
        {"k >= N", 12, 30, 12, -7, 0.02, 0.5, {}},
        {"N << m (sparse slots)", 20, 5000, 10, -8, 0.05, 0.5, {DROPPING}},
        {"N << m, m > 2^24 (ratios only: departures come 40 s later)", 3, 16777219, 2, -9,
         -40.264, -40.254, {DROPPING}},
        {"subframes longer than a frame", 200, 100, 400, -10, 0.1, 0.4, {INTERLEAVED}},
        {"data subframe of 28 slots", 40, 400, 28, -11, 0.05, 0.5,
         {SERVED_OVER_27, INTERLEAVED, WON_WHILE_DUE}},
        {"just fitting, 27 slots", 40, 400, 27, -12, 0.05, 0.5, {DROPPING}},
        {"request subframe longer than a frame", 40, 500, 30, -13, 0.05, 0.4,
         {SERVED_OVER_27, INTERLEAVED}},
        {"few users, sparse slots, not a multiple of four", 13, 700, 5, -27, 0.02, 0.6, {}},
        {"32 users, sparse slots", 32, 1000, 8, -28, 0.02, 0.3, {DROPPING}},
        {"32 users, 28 served", 32, 1000, 32, -33, 0.02, 0.3,
         {SERVED_OVER_27, INTERLEAVED, WON_WHILE_DUE}},
        {"few users, the most slots in 16 bits", 17, 32767, 9, -31, 0.02, 0.4, {DROPPING}},
        {"few users, slots beyond 16 bits", 25, 40000, 6, -32, 0.02, 0.4, {DROPPING}},
        {"winners again while their late departures wait", 40, 400, 40, -29, 0.02, 0.5,
         {SERVED_OVER_27, WON_WHILE_DUE}},
        {"late departures after the next frame's early ones", 40, 2000, 40, -30, 0.02, 0.5,
         {SERVED_OVER_27, INTERLEAVED}},
        {"many winners", 2000, 2000, 26, -14, 0.01, 0.06, {WINNERS_OVER_64}},
        {"more than 64 winners, at most 64 carried", 1000, 400, 26, -23, 0.01, 0.1,
         {WINNERS_OVER_64}},
        {"more than 64 winners, exactly 64 carried", 500, 500, 64, -24, 0.01, 0.1,
         {WINNERS_OVER_64, SERVED_OVER_27}},
        {"more than 1024 winners, few carried", 4000, 8000, 26, -25, 0.005, 0.012,
         {WINNERS_OVER_1024}},
        {"more than 1024 winners, many carried", 4000, 8000, 100, -26, 0.005, 0.012,
         {WINNERS_OVER_1024, INTERLEAVED}},
        {"huge population", 10000, 100, 26, -15, 0.01, 0.05, {NO_WINNER}},
        {"winners beyond 64", 300, 400, 90, -16, 0.02, 0.15, {WINNERS_OVER_64}},
        {"warm-up between frames", 30, 20, 5, -17, 0.0123456, 0.2, {}},
        {"warm-up on a frame", 30, 20, 5, -18, frame_time(20, 5, 37), 0.2, {}},
        {"end on a frame", 30, 20, 5, -19, 0.01, frame_time(20, 5, 150), {}},
        {"nothing counted", 30, 20, 5, -20, frame_time(20, 5, 3), frame_time(20, 5, 3) + 1e-4,
         {}},
        {"long data subframe, 1 user", 1, 10, 600, -21, 0.01, 0.3, {}},
        {"long data subframe, heavy", 500, 600, 1000, -22, 0.05, 0.2,
         {SERVED_OVER_27, INTERLEAVED, WON_WHILE_DUE}},
        {"seed at the bottom", 16, 8, 4, -2147478648, 0.01, 0.2, {}},
        {"seed that empties the first component", 16, 8, 4, -2147483563, 0.01, 0.2, {}},
        {"seed that empties it, sparse slots", 5, 400, 4, -2147483563, 0.01, 0.2, {}},
    };
    for (const oracle_case& c : cases) {
        SCOPED_TRACE(c.what);
        check_case(c);
    }
}

/* Many random parameter sets, for what the table does not think of. */
TEST(ReplicationOracle, RandomParameterSets)
{
    // This generator only chooses parameters; the replications use their own seeds, -1 - i. Its
    // fixed seed gives the same 80 sets on each run, and adding or moving a draw changes all the
    // sets after it.
    int32_t w = -2718;
    for (int i = 0; i < 80; ++i) {
        // Sets 3, 7, ..., 79 use 500, which is 20 of the 80; the limit passed for m is then 750
        // instead of 120.
        const int scale = i % 4 == 3 ? 500 : 80; /* every fourth with many winners */
        int N = pick_slot(ran2(&w), scale), m = pick_slot(ran2(&w), 3 * scale / 2);
        int k = pick_slot(ran2(&w), 100);
        // The end is the warm-up plus a nonnegative span of at most 0.1, so it never comes before
        // the warm-up's end, though the span may be too short to count anything.
        double transient = 0.02 * ran2(&w), end = transient + 0.1 * ran2(&w);
        SCOPED_TRACE(testing::Message() << N << " " << m << " " << k << " " << transient << " "
                                        << end);
        plain_totals plain = plain_replication_totals(N, m, k, -1 - i, transient, end);
        /* Every other set on the baseline build, the rest on this processor's. */
        force_baseline_engine(i % 2 == 1);
        expect_same_totals(engine::run_replication_totals(N, m, k, -1 - i, transient, end),
                           plain, N, -1 - i);
        expect_same_result(run_replication(N, m, k, -1 - i, transient, end), plain_result(plain));
        // The label and edge list can stay empty because the callee reads only the parameters, the
        // seed and the two times.
        expect_recorded_delays({"", N, m, k, -1 - i, transient, end, {}}, plain);
    }
    force_baseline_engine(false);
}

} // namespace
