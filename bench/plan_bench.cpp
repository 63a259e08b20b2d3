/*
** Search times of rmacplan, and what its shortcuts buy: each benchmark runs
** the search and the plain way to the same answer in the same iteration, one
** right after the other, and reports both times and their ratio, so that both
** see the same machine load.
**
** - best: every data-slot count of one m shares one distribution of S,
**   against the exact model evaluated on its own for every layout;
** - data-slots: bisection on the loss ratio, against every k in turn;
** - capacity: bisection on the delay bounds, then the counts it leaves open,
**   against every count from 1 up to the bracket.
*/
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "plan/plan_search.h"
#include "rmacsim/delay_distribution.h"
#include "rmacsim/exact_model.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

/* Both times of an iteration into the counters: means per iteration and the ratio of the sums. */
struct paired_times {
    double fast = 0.0, plain = 0.0;
    int iterations = 0;
    void report(benchmark::State& state) const
    {
        state.counters["search_s"] = fast / iterations;
        state.counters["plain_s"] = plain / iterations;
        state.counters["plain_per_search"] = plain / fast;
    }
};

/* The whole frame budget for N users: the search the issue sets a few seconds for at N = 1000. */
void BM_BestWholeFrame(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    for (auto _ : state) {
        plan_outcome out = plan_best(N, {}, {}, OBJECTIVE_THROUGHPUT, no_constraints());
        benchmark::DoNotOptimize(out.answer.throughput);
        state.counters["candidates"] = static_cast<double>(out.candidates.size());
    }
}
BENCHMARK(BM_BestWholeFrame)->Arg(200)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(2);

/* Every fitting k of every 25th m: shared distributions against one model per layout. */
void BM_BestSharedAgainstPerLayout(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0));
    std::vector<int> ms;
    for (int m = 10; m <= 401; m += 25) ms.push_back(m);
    paired_times t;
    for (auto _ : state) {
        auto start = clock_type::now();
        plan_outcome out = plan_best(N, ms, {}, OBJECTIVE_THROUGHPUT, no_constraints());
        t.fast += seconds_since(start);
        start = clock_type::now();
        double sum = 0.0;
        for (int m : ms)
            for (int k = 1; layout_fits_frame(m, k); ++k) {
                exact_result e = exact_model(N, m, k);
                delay_distribution law = make_delay_distribution(N, m, k);
                for (double q : PLAN_QUANTILE_LEVELS) sum += delay_quantile(law, q);
                sum += e.utilization;
            }
        t.plain += seconds_since(start);
        ++t.iterations;
        benchmark::DoNotOptimize(out.answer.throughput + sum);
    }
    t.report(state);
}
BENCHMARK(BM_BestSharedAgainstPerLayout)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

/* Fewest data slots for a loss limit: bisection against a scan over k. */
void BM_DataSlotsBisectionAgainstScan(benchmark::State& state)
{
    const int N = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
    plan_constraints limits = no_constraints();
    limits.max_loss = 1e-3;
    paired_times t;
    for (auto _ : state) {
        auto start = clock_type::now();
        plan_outcome out = plan_data_slots(N, m, limits);
        t.fast += seconds_since(start);
        start = clock_type::now();
        layout_family family = make_layout_family(N, m);
        int first = 0;
        for (int k = 1; layout_fits_frame(m, k); ++k)
            if (first == 0 && evaluate_layout(family, k, limits).meets) first = k;
        t.plain += seconds_since(start);
        ++t.iterations;
        benchmark::DoNotOptimize(out.answer.data_slots + first);
    }
    t.report(state);
}
BENCHMARK(BM_DataSlotsBisectionAgainstScan)->Args({50, 100})->Args({1000, 300})->Unit(benchmark::kMillisecond);

/* Most users under a delay limit: the bracket against every count up to it. */
void BM_CapacityBracketAgainstScan(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
    plan_constraints limits = no_constraints();
    limits.max_delay = 0.05;
    limits.quantiles.push_back({0.99, 0.2});
    paired_times t;
    for (auto _ : state) {
        auto start = clock_type::now();
        plan_outcome out = plan_capacity(m, k, limits);
        t.fast += seconds_since(start);
        start = clock_type::now();
        int most = 0;
        for (int N = 1; N <= out.candidates.back().users; ++N)
            if (evaluate_layout(N, m, k, limits).meets) most = N;
        t.plain += seconds_since(start);
        ++t.iterations;
        benchmark::DoNotOptimize(out.answer.users + most);
    }
    t.report(state);
}
BENCHMARK(BM_CapacityBracketAgainstScan)->Args({100, 20})->Args({300, 10})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
