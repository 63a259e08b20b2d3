/*
** Runs the replications of many grid points over a pool of threads.
**
** Every point gets the replications rmacsim runs for the same arguments
** (seed - SEED_STEP*r, r = 0..REPLICATIONS-1) and the same intervals, so its
** numbers are exactly rmacsim's.  The work items are (point, replication)
** pairs handed out in order; each result lands at its own index, so the
** outcome does not depend on the number of threads or their timing.
*/
#ifndef RMAC_SWEEP_RUNNER_H
#define RMAC_SWEEP_RUNNER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rmacsim/exact_model.h"
#include "grid.h"

/* The run parameters shared by all points, as rmacsim checks them. */
struct run_parameters {
    int32_t seed;           /* seed of replication 0, < 0, room for the others below it */
    double transient_time;  /* seconds, > 0 */
    double simulation_time; /* seconds, finite, > transient_time */
};

/* Mean, lower and upper bound over the replications, as calculate_confidence_interval gives them. */
struct interval {
    double mean;
    double low;
    double high;
};

/* What one point yields. */
struct point_result {
    sweep_point point;
    interval loss_ratio;  /* share of successful requests that found no data slot */
    interval utilization; /* share of offered data slots that carried a packet */
    interval mean_delay;  /* of the per-replication mean access delays, seconds */
    exact_result exact;   /* the theory for the point, NaN where undefined */
};

/*
** Called on the calling thread now and then while a sweep runs, and once
** more when it is over: points completed, of total, after elapsed seconds.
*/
typedef void (*progress_callback)(std::size_t done, std::size_t total, double elapsed_seconds,
                                  void* context);

/* Seconds between two progress calls. */
inline constexpr double PROGRESS_INTERVAL = 0.2;

/*
** Runs all points with `jobs` >= 1 threads (fewer when there is less work)
** and returns their results in the order of `points`.  `progress` may be
** null.
*/
std::vector<point_result> run_sweep(const std::vector<sweep_point>& points,
                                    const run_parameters& parameters, int jobs,
                                    progress_callback progress, void* progress_context);

#endif
