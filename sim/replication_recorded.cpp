/*
** The replication that also counts every counted delay on the delay
** lattice: the engine's run with RECORD, compiled in a translation unit of
** its own, for the baseline instruction set and for AVX2 as the plain run
** is (replication.cpp), so that the plain run is the same code whether or
** not this one exists.
*/
#include <atomic>
#include <cassert>

#include "sim/engine/frame_loop.h"
#include "rmacsim/delay_histogram.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"

namespace engine {

namespace {

void run_recorded_for_baseline(replication& r, int32_t seed)
{
    replication_run<true, false>(r, seed, nullptr);
}

#if defined(RMAC_ENGINE_AVX2)
[[gnu::target("avx2,bmi,bmi2,popcnt")]] void run_recorded_for_avx2(replication& r, int32_t seed)
{
    replication_run<true, true>(r, seed, nullptr);
}
#endif

/* Runs r, whose book has a histogram, on the build this processor can run. */
void run_recorded_on_this_processor(replication& r, int32_t seed)
{
    assert(r.book.delays != nullptr);
#if defined(RMAC_ENGINE_AVX2)
    if (runs_avx2_engine()) return run_recorded_for_avx2(r, seed);
#endif
    run_recorded_for_baseline(r, seed);
}

} // namespace

replication_totals run_replication_totals(int N, int m, int k, int32_t seed,
                                          double transient_time, double simulation_time,
                                          std::optional<contention_strategy> strategy,
                                          const frame_timing& timing, delay_histogram* delays)
{
    assert(N >= 1 && m >= 1 && k >= 1);
    replication r;
    replication_setup(r, N, m, k, transient_time, simulation_time, strategy, timing, delays);
    run_recorded_on_this_processor(r, seed);
    return replication_totals_of(r);
}

} // namespace engine

replication_result run_replication_recorded(int N, int m, int k, int32_t seed,
                                            double transient_time, double simulation_time,
                                            delay_histogram* delays, const frame_timing& timing)
{
    assert(N >= 1 && m >= 1 && k >= 1 && delays != nullptr);
    engine::replication r;
    engine::replication_setup(r, N, m, k, transient_time, simulation_time, {}, timing, delays);
    engine::run_recorded_on_this_processor(r, seed);
    return engine::replication_result_of(r);
}
