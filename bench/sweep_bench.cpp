/*
** rmacsweep's campaign costs: what the journal adds to a run (each point's
** row written as it finishes, synced once a second), measured against the
** same run without it in the same iteration, one right after the other, so
** that both see the same machine load; and the time of an exact-only grid.
*/
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "point/csv.h"
#include "point/grid.h"
#include "sweep/journal.h"
#include "cli/parallel.h"
#include "point/runner.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

/* The journal as rmacsweep keeps it: appended per point, synced in batches. */
struct journal_context {
    journal log;
    std::mutex mutex;
    run_parameters parameters;
    clock_type::time_point last_sync;
};

void append_row(std::size_t, const point_result& r, void* context)
{
    journal_context& c = *static_cast<journal_context*>(context);
    std::lock_guard<std::mutex> lock(c.mutex);
    std::string message;
    append_journal(&c.log, csv_row(r, c.parameters), &message);
}

void sync_now_and_then(const sweep_progress&, void* context)
{
    journal_context& c = *static_cast<journal_context*>(context);
    if (seconds_since(c.last_sync) < JOURNAL_SYNC_INTERVAL) return;
    c.last_sync = clock_type::now();
    std::string message;
    sync_journal(&c.log, &message);
}

std::vector<sweep_point> grid_of(int users_last, int users_step, std::vector<int> request_slots,
                                 int data_slots)
{
    sweep_grid g;
    for (int n = users_step; n <= users_last; n += users_step) g.values[AXIS_USERS].push_back(n);
    g.values[AXIS_REQUEST_SLOTS] = request_slots;
    g.values[AXIS_DATA_SLOTS] = {data_slots};
    return shard_points(g, 0, 1);
}

/*
** Arg 0: 800 points of about half a millisecond each (1..400 users, 0.2 s);
** arg 1: 40 points of tens of milliseconds (10..400 users, 20 s).  Two threads.
*/
void BM_JournalOverhead(benchmark::State& state)
{
    const bool light = state.range(0) == 0;
    std::vector<sweep_point> points = light ? grid_of(400, 1, {10, 20}, 5)
                                            : grid_of(400, 20, {30, 60}, 5);
    const run_parameters parameters = {-1, 0.1, light ? 0.2 : 20.0};
    std::string directory = "/tmp/rmac-sweep-bench-XXXXXX";
    if (mkdtemp(directory.data()) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    double plain = 0, journaled = 0;
    int iterations = 0;
    for (auto _ : state) {
        std::vector<point_result> results;
        auto start = clock_type::now();
        run_sweep(points, parameters, RMACSIM_PLAN, 2, {nullptr, nullptr, nullptr}, nullptr,
                  &results);
        plain += seconds_since(start);

        journal_context c;
        c.parameters = parameters;
        std::string path = directory + "/bench.journal", message;
        create_journal(path, "bench", &c.log, &message);
        c.last_sync = clock_type::now();
        start = clock_type::now();
        run_sweep(points, parameters, RMACSIM_PLAN, 2, {sync_now_and_then, append_row, &c},
                  nullptr, &results);
        sync_journal(&c.log, &message);
        journaled += seconds_since(start);
        remove_journal(&c.log);
        ++iterations;
    }
    rmdir(directory.c_str());
    state.counters["plain_s"] = plain / iterations;
    state.counters["journaled_s"] = journaled / iterations;
    state.counters["journaled_per_plain"] = journaled / plain;
    state.counters["us_per_point"] = 1e6 * (journaled - plain) / iterations /
                                     static_cast<double>(points.size());
}
BENCHMARK(BM_JournalOverhead)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(5);

/* An exact-only grid of 2,000 points, up to 400 users and 500 request slots, on every core. */
void BM_ExactOnlyGrid(benchmark::State& state)
{
    std::vector<sweep_point> points;
    for (int n = 10; n <= 400; n += 10)
        for (int m = 10; m <= 500; m += 10) points.push_back({n, m, 5});
    const replication_plan exact_only = {DEFAULT_REPLICATIONS, 0.0, DEFAULT_REPLICATIONS, true};
    for (auto _ : state) {
        std::vector<point_result> results;
        run_sweep(points, {-1, 0.1, 1.0}, exact_only, usable_cores(), {nullptr, nullptr, nullptr},
                  nullptr, &results);
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["points"] = static_cast<double>(points.size());
    state.counters["cores"] = usable_cores();
}
BENCHMARK(BM_ExactOnlyGrid)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
