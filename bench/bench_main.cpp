/*
** Speed of one replication against the draw floor, and of the generator
** against its classic transcription.
**
** Every printed number depends on the exact sequence of draws, so a
** replication can never be faster than drawing its numbers: N per frame for
** the slots and 2 per winner for the grant order.  The floor is the time the
** fast generator takes for the same number of draws in a tight loop, measured
** right after each replication so that both see the same machine load.
** Figures are ratios within one run; absolute times on shared machines mean
** little.
*/
#include <benchmark/benchmark.h>

#include <chrono>

#include "frame_simulation.h"
#include "ran2.h"
#include "ran2_literal.h"

namespace {

using clock_type = std::chrono::steady_clock;

/* Seconds the fast generator takes for `draws` draws in a tight loop. */
double floor_seconds(uint64_t draws)
{
    ran2_state s;
    int32_t w = -1;
    float sink = 0;
    auto t0 = clock_type::now();
    for (uint64_t i = 0; i < draws; ++i) sink += ran2_r(&s, &w);
    auto t1 = clock_type::now();
    benchmark::DoNotOptimize(sink);
    return std::chrono::duration<double>(t1 - t0).count();
}

struct bench_config {
    const char* name;
    int N, m, k;
    double simulation_time; /* seconds of simulated time: about a second of work */
};

const bench_config CONFIGS[] = {
    {"typical/100-50-20", 100, 50, 20, 2500},
    {"many_users/1000-400-26", 1000, 400, 26, 200},
    {"many_request_slots/20-5000-10", 20, 5000, 10, 7000},
    {"long_data_subframe/200-100-400", 200, 100, 400, 1200},
    {"many_winners/2000-2000-26", 2000, 2000, 26, 70},
    {"huge_population/10000-100-26", 10000, 100, 26, 30},
};

void replication(benchmark::State& state, const bench_config& c)
{
    double floor_total = 0, run_total = 0;
    replication_result r{};
    for (auto _ : state) {
        auto t0 = clock_type::now();
        r = run_replication(c.N, c.m, c.k, -1, 0.1, c.simulation_time);
        auto t1 = clock_type::now();
        double run = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(run);
        run_total += run;
        floor_total += floor_seconds(r.draws);
        benchmark::DoNotOptimize(r);
    }
    state.counters["frames"] = static_cast<double>(r.frames);
    state.counters["draws"] = static_cast<double>(r.draws);
    state.counters["ns_per_draw"] = 1e9 * run_total / (static_cast<double>(r.draws) * state.iterations());
    state.counters["floor_ratio"] = run_total / floor_total;
}

/* The generator alone: the fast form and the classic one in alternating rounds. */
void generator(benchmark::State& state)
{
    constexpr uint64_t DRAWS = 1u << 24;
    double fast_total = 0, literal_total = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        ran2_state a;
        int32_t wa = -1;
        float sa = 0;
        for (uint64_t i = 0; i < DRAWS; ++i) sa += ran2_r(&a, &wa);
        auto t1 = clock_type::now();
        int32_t wb = -1;
        float sb = 0;
        for (uint64_t i = 0; i < DRAWS; ++i) sb += ran2_literal(&wb);
        auto t2 = clock_type::now();
        benchmark::DoNotOptimize(sa);
        benchmark::DoNotOptimize(sb);
        fast_total += std::chrono::duration<double>(t1 - t0).count();
        literal_total += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    double n = static_cast<double>(DRAWS) * state.iterations();
    state.counters["fast_ns_per_draw"] = 1e9 * fast_total / n;
    state.counters["literal_ns_per_draw"] = 1e9 * literal_total / n;
    state.counters["speedup"] = literal_total / fast_total;
}

} // namespace

int main(int argc, char** argv)
{
    for (const bench_config& c : CONFIGS)
        benchmark::RegisterBenchmark((std::string("replication/") + c.name).c_str(), replication, c)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    benchmark::RegisterBenchmark("generator/fast_vs_literal", generator)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
