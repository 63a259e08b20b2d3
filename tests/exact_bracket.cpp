/*
** The replications and their intervals for expect_replications_bracket.
*/
#include "tests/exact_bracket.h"

#include <gtest/gtest.h>

#include "rmacsim/replication.h"
#include "rmacsim/tool.h"

namespace {

/* The interval of six samples holds `exact`. */
void expect_bracket(const double* samples, double exact, const char* what)
{
    // The trace puts the name of the quantity in the message when either bound fails.
    SCOPED_TRACE(what);
    double interval[3];
    // Only elements 1 and 2, the lower and upper bound, are read here.
    calculate_confidence_interval(samples, interval);
    EXPECT_LE(interval[1], exact);
    EXPECT_GE(interval[2], exact);
}

} // namespace

void expect_replications_bracket(int N, int m, int k, double transient_time,
                                 double simulation_time, const frame_timing& timing,
                                 const exact_result& exact)
{
    double loss[REPLICATIONS], utilization[REPLICATIONS], delay[REPLICATIONS];
    for (int i = 0; i < REPLICATIONS; ++i) {
        // SEED_STEP separates the starting seeds, so each replication runs from its own seed: -7,
        // then -7 - SEED_STEP.
        replication_result r = run_replication(N, m, k, -7 - SEED_STEP * i, transient_time,
                                               simulation_time, timing);
        loss[i] = r.loss_ratio;
        utilization[i] = r.utilization;
        delay[i] = r.mean_delay;
    }
    // An exact loss of 0, as with 3 users and 3 data slots, leaves no room for sampling error, so
    // a single lost winner must fail.
    if (exact.loss_ratio > 0.0)
        expect_bracket(loss, exact.loss_ratio, "loss");
    else
        for (double v : loss) EXPECT_EQ(v, 0.0);
    expect_bracket(utilization, exact.utilization, "utilization");
    expect_bracket(delay, exact.mean_delay, "delay");
}
