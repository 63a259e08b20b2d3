/*
** Speed of one replication against the draw floor, and of the generator
** against its classic transcription.
**
** Every printed number depends on the exact sequence of draws, so a
** replication can never be faster than drawing its numbers: N per frame for
** the slots and 2 per winner for the grant order.  The floor is the time the
** fastest exact generator, ran2_fill(), takes for the same number of draws,
** measured right after each replication so that both see the same machine
** load.
** Figures are ratios within one run; absolute times on shared machines mean
** little.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rmacsim/delay_histogram.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "sim/engine_switches.h"
#include "rmacsim/ran2.h"
#include "rmacsim/ran2_batch.h"
#include "util/ran2_paths.h"
#include "tests/ran2_literal.h"

namespace {

using clock_type = std::chrono::steady_clock;

/* Draws per ran2_fill() call in the benchmarks: a buffer that stays in L1. */
constexpr int FILL_CHUNK = 1024;

/* `draws` draws by ran2_fill() on `path`, in chunks into one buffer; on
   the plain shuffle chain instead of the scaled one if `plain`. */
void fill_draws(ran2_path path, uint64_t draws, bool plain = false)
{
    ran2_state s;
    int32_t w = -1;
    float buffer[FILL_CHUNK];
    for (uint64_t done = 0; done < draws; done += FILL_CHUNK) {
        int n = static_cast<int>(std::min<uint64_t>(FILL_CHUNK, draws - done));
        (plain ? ran2_fill_plain_path : ran2_fill_path)(path, &s, &w, buffer, n);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}

/* Seconds the fastest exact generator takes for `draws` draws. */
double floor_seconds(uint64_t draws)
{
    auto t0 = clock_type::now();
    fill_draws(ran2_best_path(), draws);
    auto t1 = clock_type::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

struct bench_config {
    const char* name;
    int N, m, k;
    double simulation_time; /* seconds of simulated time: about a second of work */
};

/* --smoke: every configuration once, over this share of its simulated time
   after the warm-up, so that a build check runs the whole benchmark in
   moments (its figures then mean nothing). */
constexpr double SMOKE_SHARE = 1.0 / 2000;
bool smoke = false; /* --smoke or --share: one iteration of each benchmark */

/* --share=X: every configuration once, over the share X (0 < X <= 1) of its
   simulated time after the warm-up, for runs under an instruction counter
   (bench/instructions.sh), which are some fifty times as slow; 0: off. */
double share = 0;

/* The warm-up of every replication measured, seconds. */
constexpr double WARM_UP = 0.1;

const bench_config CONFIGS[] = {
    {"typical/100-50-20", 100, 50, 20, 2500},
    {"many_users/1000-400-26", 1000, 400, 26, 200},
    {"many_request_slots/20-5000-10", 20, 5000, 10, 7000},
    {"long_data_subframe/200-100-400", 200, 100, 400, 1200},
    {"many_winners/2000-2000-26", 2000, 2000, 26, 70},
    {"huge_population/10000-100-26", 10000, 100, 26, 30},
};

/* One configuration's replication; on the baseline build of the engine when
   `baseline` holds, to weigh the processor's own build against it. */
void replication(benchmark::State& state, const bench_config& c, bool baseline)
{
    force_baseline_engine(baseline);
    double floor_total = 0, run_total = 0;
    replication_result r{};
    for (auto _ : state) {
        auto t0 = clock_type::now();
        const double end = share > 0 ? WARM_UP + share * (c.simulation_time - WARM_UP)
                                     : c.simulation_time;
        r = run_replication(c.N, c.m, c.k, -1, WARM_UP, end);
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
    force_baseline_engine(false);
}

/*
** What counting the delays costs: each iteration runs the configuration
** without and with the recording run, in turn, so that both see the same
** load; `recorded_vs_plain` is the ratio of their times.  The plain run is
** the one every other benchmark and rmacsim run: the recording is compiled
** apart, so that it adds nothing to it.
*/
void recorded_replication(benchmark::State& state, const bench_config& c)
{
    double plain_total = 0, recorded_total = 0;
    delay_histogram delays;
    replication_result r{};
    const double end =
        smoke ? WARM_UP + SMOKE_SHARE * (c.simulation_time - WARM_UP) : c.simulation_time;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        r = run_replication(c.N, c.m, c.k, -1, WARM_UP, end);
        auto t1 = clock_type::now();
        replication_result recorded = run_replication_recorded(c.N, c.m, c.k, -1, WARM_UP, end,
                                                               &delays);
        auto t2 = clock_type::now();
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(recorded);
        plain_total += std::chrono::duration<double>(t1 - t0).count();
        double run = std::chrono::duration<double>(t2 - t1).count();
        recorded_total += run;
        state.SetIterationTime(run);
    }
    state.counters["packets"] = static_cast<double>(delays.count);
    state.counters["distinct_beyond_dense"] = static_cast<double>(delays.beyond.size());
    state.counters["recorded_vs_plain"] = recorded_total / plain_total;
}

/*
** The generator alone: batches on each available path (on the scaled chain,
** and on the plain one for comparison), single draws and the classic form,
** in alternating rounds so that all see the same load.
*/
void generator(benchmark::State& state)
{
    constexpr uint64_t DRAWS = 1u << 24;
    const ran2_path paths[] = {ran2_path::avx2, ran2_path::sse2, ran2_path::scalar};
    const char* path_names[] = {"avx2", "sse2", "scalar"};
    double fill_total[3] = {}, plain_total[3] = {}, single_total = 0, literal_total = 0;
    auto seconds = [](clock_type::time_point a, clock_type::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    for (auto _ : state) {
        auto start = clock_type::now();
        for (int p = 0; p < 3; ++p) {
            if (!ran2_path_available(paths[p])) continue;
            auto t0 = clock_type::now();
            fill_draws(paths[p], DRAWS);
            auto t1 = clock_type::now();
            fill_draws(paths[p], DRAWS, true);
            fill_total[p] += seconds(t0, t1);
            plain_total[p] += seconds(t1, clock_type::now());
        }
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
        single_total += seconds(t0, t1);
        literal_total += seconds(t1, t2);
        state.SetIterationTime(seconds(start, t2));
    }
    double n = static_cast<double>(DRAWS) * state.iterations();
    for (int p = 0; p < 3; ++p)
        if (fill_total[p] > 0) {
            state.counters[std::string("fill_") + path_names[p] + "_ns_per_draw"] = 1e9 * fill_total[p] / n;
            state.counters[std::string("fill_") + path_names[p] + "_vs_single"] = single_total / fill_total[p];
            state.counters[std::string("fill_") + path_names[p] + "_vs_plain"] = plain_total[p] / fill_total[p];
        }
    double best = 0;
    for (int p = 0; p < 3; ++p)
        if (paths[p] == ran2_best_path()) best = fill_total[p];
    state.counters["single_ns_per_draw"] = 1e9 * single_total / n;
    state.counters["literal_ns_per_draw"] = 1e9 * literal_total / n;
    state.counters["single_vs_literal"] = literal_total / single_total;
    state.counters["fill_vs_literal"] = literal_total / best;
}

} // namespace

int main(int argc, char** argv)
{
    /* Our own option first, out of Google Benchmark's way. */
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
            share = SMOKE_SHARE;
        } else if (std::strncmp(argv[i], "--share=", 8) == 0) {
            char* end = nullptr;
            share = std::strtod(argv[i] + 8, &end);
            if (end == argv[i] + 8 || *end != '\0' || !(share > 0 && share <= 1)) {
                std::fprintf(stderr, "rmac_bench: --share wants a number in (0, 1], not '%s'\n",
                             argv[i] + 8);
                return 2;
            }
            smoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    for (bool baseline : {false, true})
        for (const bench_config& c : CONFIGS)
            benchmark::RegisterBenchmark(
                (std::string(baseline ? "replication_baseline_build/" : "replication/") + c.name)
                    .c_str(),
                replication, c, baseline)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(smoke ? 1 : 3);
    for (const bench_config& c : CONFIGS)
        benchmark::RegisterBenchmark((std::string("replication_recorded/") + c.name).c_str(),
                                     recorded_replication, c)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(smoke ? 1 : 3);
    benchmark::RegisterBenchmark("generator/fill_vs_single_vs_literal", generator)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(smoke ? 1 : 5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
