/*
** A sweep's work items are its (point, replication) pairs, run on a pool.
** The replication's seed follows from the item alone and every replication
** keeps its own generator, so the workers share nothing but the counters and
** the result slots they own.
*/
#include "runner.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <functional>

#include "rmacsim/frame_simulation.h"
#include "parallel.h"
#include "rmacsim/tool.h"

namespace {

interval condense(const replication_result* runs, double replication_result::*field)
{
    double samples[REPLICATIONS], out[3];
    for (int r = 0; r < REPLICATIONS; ++r) samples[r] = runs[r].*field;
    calculate_confidence_interval(samples, out);
    return {out[0], out[1], out[2]};
}

} // namespace

std::vector<point_result> run_sweep(const std::vector<sweep_point>& points,
                                    const run_parameters& parameters, int jobs,
                                    progress_callback progress, void* progress_context)
{
    assert(jobs >= 1);
    const std::size_t total = points.size();
    std::vector<replication_result> replications(total * REPLICATIONS); /* point*REPLICATIONS + r */
    std::vector<exact_result> exact(total);
    std::vector<std::atomic<int>> finished(total); /* per point: replications done */
    std::atomic<std::size_t> done_points{0};
    auto work = [&](std::size_t item) {
        std::size_t index = item / REPLICATIONS;
        int r = static_cast<int>(item % REPLICATIONS);
        const sweep_point& p = points[index];
        replications[item] = run_replication(p.users, p.request_slots, p.data_slots,
                                             parameters.seed - SEED_STEP * r,
                                             parameters.transient_time, parameters.simulation_time);
        if (r == 0) exact[index] = exact_model(p.users, p.request_slots, p.data_slots);
        if (finished[index].fetch_add(1) + 1 == REPLICATIONS) done_points.fetch_add(1);
    };
    const auto start = std::chrono::steady_clock::now();
    std::function<void()> watch;
    if (progress != nullptr && total > 0) {
        progress(0, total, 0.0, progress_context);
        watch = [&] {
            std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            progress(done_points.load(), total, elapsed.count(), progress_context);
        };
    }
    parallel_for(replications.size(), jobs, work, PROGRESS_INTERVAL, watch);

    std::vector<point_result> results(total);
    for (std::size_t i = 0; i < total; ++i) {
        const replication_result* runs = &replications[i * REPLICATIONS];
        results[i] = {points[i], condense(runs, &replication_result::loss_ratio),
                      condense(runs, &replication_result::utilization),
                      condense(runs, &replication_result::mean_delay), exact[i]};
    }
    return results;
}
