/*
** The thread pool of a sweep.  Workers take the next (point, replication)
** index from a shared counter; the replication's seed follows from the index
** alone, and run_replication keeps its generator state per thread, so the
** workers share nothing but the counters and the result slots they own.
*/
#include "runner.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "frame_simulation.h"
#include "tool.h"

namespace {

/* State shared by the workers and the thread that waits for them. */
struct sweep_work {
    const std::vector<sweep_point>* points;
    run_parameters parameters;
    std::vector<replication_result> replications; /* index point*REPLICATIONS + r */
    std::vector<exact_result> exact;               /* index point */
    std::atomic<std::size_t> next_item{0};         /* next index to hand out */
    std::vector<std::atomic<int>> finished;        /* per point: replications done, 0..REPLICATIONS */
    std::atomic<std::size_t> done_points{0};       /* points with every replication done */
    std::mutex mutex;                              /* guards the wait for the last point */
    std::condition_variable all_done;              /* signalled when done_points reaches the total */

    explicit sweep_work(const std::vector<sweep_point>& p, const run_parameters& r)
        : points(&p), parameters(r), replications(p.size() * REPLICATIONS), exact(p.size()),
          finished(p.size())
    {
    }
};

void work(sweep_work* w)
{
    const std::size_t items = w->replications.size();
    for (;;) {
        std::size_t item = w->next_item.fetch_add(1);
        if (item >= items) return;
        std::size_t index = item / REPLICATIONS;
        int r = static_cast<int>(item % REPLICATIONS);
        const sweep_point& p = (*w->points)[index];
        const run_parameters& q = w->parameters;
        w->replications[item] = run_replication(p.users, p.request_slots, p.data_slots,
                                                q.seed - SEED_STEP * r, q.transient_time,
                                                q.simulation_time);
        if (r == 0) w->exact[index] = exact_model(p.users, p.request_slots, p.data_slots);
        if (w->finished[index].fetch_add(1) + 1 == REPLICATIONS &&
            w->done_points.fetch_add(1) + 1 == w->points->size()) {
            std::lock_guard<std::mutex> lock(w->mutex);
            w->all_done.notify_all();
        }
    }
}

interval condense(const replication_result* runs, double replication_result::*field)
{
    double samples[REPLICATIONS], out[3];
    for (int r = 0; r < REPLICATIONS; ++r) samples[r] = runs[r].*field;
    calculate_confidence_interval(samples, out);
    return {out[0], out[1], out[2]};
}

/* Waits for the workers, reporting progress every PROGRESS_INTERVAL. */
void watch(sweep_work* w, progress_callback progress, void* context)
{
    const auto start = std::chrono::steady_clock::now();
    const std::size_t total = w->points->size();
    const auto period = std::chrono::duration<double>(PROGRESS_INTERVAL);
    progress(0, total, 0.0, context);
    std::unique_lock<std::mutex> lock(w->mutex);
    for (;;) {
        bool over = w->all_done.wait_for(lock, period, [w, total] {
            return w->done_points.load() == total;
        });
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        progress(w->done_points.load(), total, elapsed.count(), context);
        if (over) return;
    }
}

} // namespace

std::vector<point_result> run_sweep(const std::vector<sweep_point>& points,
                                    const run_parameters& parameters, int jobs,
                                    progress_callback progress, void* progress_context)
{
    assert(jobs >= 1);
    sweep_work w(points, parameters);
    std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(jobs),
                                                w.replications.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work, &w);
    if (progress != nullptr && !points.empty()) watch(&w, progress, progress_context);
    for (std::thread& t : pool) t.join();

    std::vector<point_result> results(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const replication_result* runs = &w.replications[i * REPLICATIONS];
        results[i] = {points[i], condense(runs, &replication_result::loss_ratio),
                      condense(runs, &replication_result::utilization),
                      condense(runs, &replication_result::mean_delay), w.exact[i]};
    }
    return results;
}
