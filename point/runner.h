/*
** Runs the replications of grid points over a pool of threads, a fixed number
** per point or, under a precision target, in rounds until the intervals are
** narrow enough.
**
** Replication r of a point uses the seed seed − SEED_STEP·r, as rmacsim does,
** so a point with six replications has exactly rmacsim's numbers.  A point's
** count, and with it every number of its row, follows from its replications'
** values alone: the result never depends on the number of threads, on their
** timing or on which other points run beside it.
**
** Entry points: evaluate_point for one point (rmacplan's verification, say),
** run_sweep for a list of them with progress, per-point completion and stop.
*/
#ifndef RMAC_SWEEP_RUNNER_H
#define RMAC_SWEEP_RUNNER_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "point/flags.h"
#include "point/grid.h"
#include "point/statistics.h"

/* The run parameters shared by all points. */
struct run_parameters {
    int32_t seed;           /* seed of replication 0, < 0; seed − SEED_STEP·(most − 1) fits in 32 bits */
    double transient_time;  /* seconds, > 0 */
    double simulation_time; /* seconds, > transient_time, < max_simulation_time(F) */
    frame_timing timing{};  /* the frame and slot times, each positive and finite */
};

/* Replications that run_sweep's default and rmacsim give a point. */
inline constexpr int DEFAULT_REPLICATIONS = 6;

/* Ceiling of --max-replications when it is not given. */
inline constexpr int DEFAULT_MAX_REPLICATIONS = 100;

/*
** Most replications one point may get: far beyond any useful precision, and
** few enough that a point's values (40 bytes each) stay small.
*/
inline constexpr int MAX_REPLICATIONS = 100000;

/* Most delay quantiles a run may ask for. */
inline constexpr int MAX_QUANTILES = 16;

/* How many replications each point gets. */
struct replication_plan {
    /* 2..MAX_REPLICATIONS: the count, or the first round under a target */
    int replications = DEFAULT_REPLICATIONS;
    /* relative half-width target in (0, 1], or 0 for exactly `replications` */
    double precision = 0.0;
    /* replications..MAX_REPLICATIONS: the ceiling under a target */
    int max_replications = DEFAULT_REPLICATIONS;
    /* no replications at all: the exact values and the frame flag only */
    bool exact_only = false;
    double confidence = DEFAULT_CONFIDENCE; /* of every interval, LOWEST_..HIGHEST_CONFIDENCE */
    /* Delay quantiles to simulate and give exactly: levels in (0, 1), distinct, in the
       order asked; none unless asked (replications then run without recording delays). */
    int quantiles = 0; /* 0..MAX_QUANTILES */
    std::array<double, MAX_QUANTILES> quantile_levels{};
};

/* The plan rmacsim follows: six replications, no target. */
inline constexpr replication_plan RMACSIM_PLAN = {DEFAULT_REPLICATIONS, 0.0, DEFAULT_REPLICATIONS,
                                                  false};

/* The most replications a plan may give a point (0 for exact-only). */
int most_replications(const replication_plan& plan);

/*
** Whether every replication seed of the plan, seed − SEED_STEP·r for
** r < most_replications(plan), fits in 32 bits (seed itself < 0 is the
** caller's check).
*/
bool seeds_fit(int32_t seed, const replication_plan& plan);

/* What one point yields. */
struct point_result {
    sweep_point point;
    interval loss_ratio;  /* share of successful requests that found no data slot; NaN when not simulated */
    interval utilization; /* share of offered data slots that carried a packet; NaN when not simulated */
    interval mean_delay;  /* of the per-replication mean access delays, seconds; NaN when not simulated */
    exact_result exact;   /* the theory for the point, NaN where undefined */
    int replications;     /* replications the intervals rest on: 0 when not simulated, else >= 2 */
    unsigned flags;       /* point_flag bits */
    /* Per quantile level of the plan, in its order (empty when it asks for none): the
       interval over the replications' own quantiles (NaN when not simulated, or when the
       layout's delays cannot be placed on the lattice) and the exact quantile, seconds. */
    std::vector<interval> delay_quantiles{};
    std::vector<double> delay_quantiles_exact{};
};

/*
** The expected cost of one replication of p, in generator draws: the frames
** of the run times the draws a frame takes (one per user, two per winner of
** a request slot, N·p winners on average).  At least 1.
*/
double replication_cost(const sweep_point& p, double simulation_time,
                        const frame_timing& timing = {});

/*
** How many of `jobs` threads may run replications of `points` under `plan`
** at once, as far as memory goes: each holds a replication of the largest
** point (replication_memory, measured against every limit as rmacsim does,
** see run_limits.h).  When fewer than `jobs` fit, `note` says how many and
** why; when not even one does (0 is returned), `message` says which point
** needs how much against which limit.  An exact-only plan needs none: `jobs`.
*/
int threads_memory_allows(const std::vector<sweep_point>& points, const replication_plan& plan,
                          int jobs, std::string* note, std::string* message);

/*
** Evaluates one point as run_sweep would: R replications (seeds seed −
** 1000·r), more in rounds under a precision target, the interval with the
** Student t factor of the count used, the exact values and the flags.  Uses
** up to `jobs` >= 1 threads; the result does not depend on `jobs`.
*/
point_result evaluate_point(const sweep_point& p, const run_parameters& parameters,
                            const replication_plan& plan, int jobs);

/* Where a sweep stands, for a progress display. */
struct sweep_progress {
    std::size_t points_done;  /* points complete */
    std::size_t points_total; /* points of the run */
    double cost_done;         /* replication_cost of the replications finished */
    double cost_total;        /* of all replications planned so far (grows under a target) */
    double elapsed;           /* seconds since the sweep started */
};

/*
** What run_sweep reports while it runs; any member may be null.
**   progress: on the calling thread about every PROGRESS_INTERVAL seconds
**     (parallel.h) and once at the end;
**   point_done: once per point as it completes, on any thread but never two
**     at a time, in no particular order; `index` is the point's position in
**     the list given to run_sweep;
**   replication_done: once per replication as it ends, on the worker that ran
**     it, several at a time, before its point is judged; `replication` is r
**     of the seed seed − SEED_STEP·r; `quantiles` holds its delay quantiles
**     at the plan's levels, in order (null when the plan asks for none).
*/
struct sweep_observer {
    void (*progress)(const sweep_progress& state, void* context);
    void (*point_done)(std::size_t index, const point_result& result, void* context);
    void* context;
    void (*replication_done)(std::size_t index, int replication, const replication_result& run,
                             const double* quantiles, void* context) = nullptr;
};

/*
** Runs all `points` under `plan` with up to `jobs` >= 1 threads and stores
** their results in the order of `points`.  When `stop` (may be null) becomes
** true, no further replication starts: the points in flight are abandoned,
** run_sweep returns false and `results` holds only the points reported to
** point_done (the others have replications 0 and NaN everywhere).
*/
bool run_sweep(const std::vector<sweep_point>& points, const run_parameters& parameters,
               const replication_plan& plan, int jobs, const sweep_observer& observer,
               const std::atomic<bool>* stop, std::vector<point_result>* results);

#endif
