/*
** The fast replication.  It produces bit for bit what the event-list form in
** frame_simulation.cpp produces, from the same draws in the same order, but
** without a list, without allocation per frame or per packet, and with no
** per-frame work that grows with m when N is much smaller.  Its parts are in
** engine/: the draw source, bit selection and the free set, the slot and
** rank picks, contention, the grant order, the departure book, and the
** frame loop that composes them, all inlined into this one translation unit.
** The run that also counts the delays is compiled apart, in
** replication_recorded.cpp, so that this one is the same code as without it.
*/
#include <atomic>
#include <cassert>
#include <cmath>

#include "sim/engine/frame_loop.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "sim/engine_switches.h"
#include "sim/run_limits.h"

namespace engine {

namespace {

/* Set by force_baseline_engine(): tests and benchmarks compare both builds. */
std::atomic<bool> baseline_engine_forced{false};

/*
** The run compiled twice: for the target's baseline instruction set, and on
** x86-64 for AVX2 with BMI1, BMI2 and POPCNT (no FMA, so that no product
** and sum is ever fused).  The second is the same code in fewer
** instructions (three-operand vector forms, shifts that keep their source),
** which is what a run is bound by; the results are the same bit for bit.
*/
void run_for_baseline(replication& r, int32_t seed, std::atomic<uint64_t>* frames_done)
{
    replication_run<false, false>(r, seed, frames_done);
}

#if defined(RMAC_ENGINE_AVX2)
[[gnu::target("avx2,bmi,bmi2,popcnt")]] void run_for_avx2(replication& r, int32_t seed,
                                                          std::atomic<uint64_t>* frames_done)
{
    replication_run<false, true>(r, seed, frames_done);
}
#endif

/* Runs r on the build this processor can run. */
void run_on_this_processor(replication& r, int32_t seed, std::atomic<uint64_t>* frames_done)
{
#if defined(RMAC_ENGINE_AVX2)
    if (runs_avx2_engine()) return run_for_avx2(r, seed, frames_done);
#endif
    run_for_baseline(r, seed, frames_done);
}

} // namespace

bool runs_avx2_engine()
{
#if defined(RMAC_ENGINE_AVX2)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    return avx2 && !baseline_engine_forced.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

replication_totals run_replication_totals(int N, int m, int k, int32_t seed,
                                          double transient_time, double simulation_time,
                                          std::optional<contention_strategy> strategy,
                                          const frame_timing& timing)
{
    assert(N >= 1 && m >= 1 && k >= 1);
    replication r;
    replication_setup(r, N, m, k, transient_time, simulation_time, strategy, timing);
    run_on_this_processor(r, seed, nullptr);
    return replication_totals_of(r);
}

} // namespace engine

void force_portable_bit_select(bool on)
{
    engine::portable_select_forced.store(on, std::memory_order_relaxed);
}

void force_baseline_engine(bool on)
{
    engine::baseline_engine_forced.store(on, std::memory_order_relaxed);
}

uint64_t frames_in_run(int m, int k, double simulation_time, const frame_timing& timing)
{
    return frame_events(frame_request_offset(m, k, timing), simulation_time, timing.frame_length);
}

replication_result run_replication_counted(int N, int m, int k, int32_t seed,
                                           double transient_time, double simulation_time,
                                           std::atomic<uint64_t>* frames_done,
                                           const frame_timing& timing)
{
    assert(N >= 1 && m >= 1 && k >= 1);
    engine::replication r;
    engine::replication_setup(r, N, m, k, transient_time, simulation_time, {}, timing);
    engine::run_on_this_processor(r, seed, frames_done);
    return engine::replication_result_of(r);
}

replication_result run_replication(int N, int m, int k, int32_t seed, double transient_time,
                                   double simulation_time, const frame_timing& timing)
{
    return run_replication_counted(N, m, k, seed, transient_time, simulation_time, nullptr,
                                   timing);
}
