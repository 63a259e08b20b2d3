/*
** The simulator against the exact model: six replications of one layout,
** whose 95 % intervals must hold the exact values.  Shared by the tests of
** the exact model under the default timing and under other frame and slot
** times.
*/
#ifndef RMAC_TESTS_EXACT_BRACKET_H
#define RMAC_TESTS_EXACT_BRACKET_H

#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"

/*
** Runs REPLICATIONS replications of (N, m, k) under `timing`, seeds -7,
** -7 - SEED_STEP, ..., warm-up `transient_time` and end `simulation_time`
** seconds, and expects the interval calculate_confidence_interval gives for
** the loss ratio, the utilization and the mean delay to hold `exact`'s
** value; where the exact loss ratio is 0, every replication's must be 0.
*/
void expect_replications_bracket(int N, int m, int k, double transient_time,
                                 double simulation_time, const frame_timing& timing,
                                 const exact_result& exact);

#endif
