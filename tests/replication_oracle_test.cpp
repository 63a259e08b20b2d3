/*
** The fast replication against the plain event-list run, bit for bit, over
** parameter sets chosen for their edges.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "rmacsim/frame_simulation.h"
#include "plain_replication.h"

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/* The three results agree to the last bit (NaNs by their bits too). */
void expect_same_result(const replication_result& fast, const replication_result& plain)
{
    EXPECT_TRUE(same_bits(fast.loss_ratio, plain.loss_ratio))
        << fast.loss_ratio << " vs " << plain.loss_ratio;
    EXPECT_TRUE(same_bits(fast.utilization, plain.utilization))
        << fast.utilization << " vs " << plain.utilization;
    EXPECT_TRUE(same_bits(fast.mean_delay, plain.mean_delay))
        << fast.mean_delay << " vs " << plain.mean_delay;
}

struct oracle_case {
    const char* what;
    int N, m, k, seed;
    double transient, end;
};

TEST(ReplicationOracle, FastEqualsPlainBitForBit)
{
    const oracle_case cases[] = {
        {"typical", 100, 50, 20, -1, 0.05, 0.4},
        {"one user", 1, 7, 3, -5, 0.01, 0.3},
        {"one request slot", 9, 1, 2, -6, 0.01, 0.2},
        {"one user, one slot", 1, 1, 1, -2, 0.001, 0.05},
        {"k >= N", 12, 30, 12, -7, 0.02, 0.5},
        {"N << m (sparse slots)", 20, 5000, 10, -8, 0.05, 0.5},
        {"N << m, m > 2^24 (ratios only: departures come 40 s later)", 3, 16777219, 2, -9, -40.264, -40.254},
        {"subframes longer than a frame", 200, 100, 400, -10, 0.1, 0.4},
        {"data subframe of 28 slots", 60, 40, 28, -11, 0.05, 0.5},
        {"just fitting, 27 slots", 60, 40, 27, -12, 0.05, 0.5},
        {"request subframe longer than a frame", 40, 500, 30, -13, 0.05, 0.4},
        {"few users, sparse slots, not a multiple of four", 13, 700, 5, -27, 0.02, 0.6},
        {"32 users, sparse slots", 32, 1000, 8, -28, 0.02, 0.3},
        {"few users, the most slots in 16 bits", 17, 32767, 9, -31, 0.02, 0.4},
        {"few users, slots beyond 16 bits", 25, 40000, 6, -32, 0.02, 0.4},
        {"winners again while their late departures wait", 40, 400, 40, -29, 0.02, 0.5},
        {"late departures after the next frame's early ones", 40, 2000, 40, -30, 0.02, 0.5},
        {"many winners", 2000, 2000, 26, -14, 0.01, 0.06},
        {"more than 64 winners, at most 64 carried", 1000, 400, 26, -23, 0.01, 0.1},
        {"more than 64 winners, exactly 64 carried", 500, 500, 64, -24, 0.01, 0.1},
        {"more than 1024 winners, few carried", 4000, 8000, 26, -25, 0.005, 0.012},
        {"more than 1024 winners, many carried", 4000, 8000, 100, -26, 0.005, 0.012},
        {"huge population", 10000, 100, 26, -15, 0.01, 0.05},
        {"winners beyond 64", 300, 400, 90, -16, 0.02, 0.15},
        {"warm-up between frames", 30, 20, 5, -17, 0.0123456, 0.2},
        {"warm-up on a frame", 30, 20, 5, -18, frame_time(20, 5, 37), 0.2},
        {"end on a frame", 30, 20, 5, -19, 0.01, frame_time(20, 5, 150)},
        {"nothing counted", 30, 20, 5, -20, frame_time(20, 5, 3), frame_time(20, 5, 3) + 1e-4},
        {"long data subframe, 1 user", 1, 10, 600, -21, 0.01, 0.3},
        {"long data subframe, heavy", 500, 600, 1000, -22, 0.05, 0.2},
        {"seed at the bottom", 16, 8, 4, -2147478648, 0.01, 0.2},
        {"seed that empties the first component", 16, 8, 4, -2147483563, 0.01, 0.2},
        {"seed that empties it, sparse slots", 5, 400, 4, -2147483563, 0.01, 0.2},
    };
    for (const oracle_case& c : cases) {
        replication_result plain = plain_replication(c.N, c.m, c.k, c.seed, c.transient, c.end);
        /* With the processor's bit-deposit instruction where it is fast, and without. */
        for (bool portable : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (portable ? ", portable select" : ""));
            force_portable_bit_select(portable);
            expect_same_result(run_replication(c.N, c.m, c.k, c.seed, c.transient, c.end), plain);
        }
        force_portable_bit_select(false);
    }
}

/* Many random parameter sets, for what the table does not think of. */
TEST(ReplicationOracle, RandomParameterSets)
{
    int32_t w = -2718;
    for (int i = 0; i < 80; ++i) {
        const int scale = i % 4 == 3 ? 500 : 80; /* every fourth with many winners */
        int N = pick_slot(ran2(&w), scale), m = pick_slot(ran2(&w), 3 * scale / 2);
        int k = pick_slot(ran2(&w), 100);
        double transient = 0.02 * ran2(&w), end = transient + 0.1 * ran2(&w);
        SCOPED_TRACE(testing::Message() << N << " " << m << " " << k << " " << transient << " "
                                        << end);
        expect_same_result(run_replication(N, m, k, -1 - i, transient, end),
                           plain_replication(N, m, k, -1 - i, transient, end));
    }
}

} // namespace
