/*
** The fast replication.  It produces bit for bit what the event-list form in
** frame_simulation.cpp produces, from the same draws in the same order, but
** without a list, without allocation per frame or per packet, and with no
** per-frame work that grows with m when N is much smaller.  Its parts are in
** engine/: the draw source, bit selection and the free set, the slot and
** rank picks, contention, the grant order, the departure book, and the
** frame loop that composes them, all inlined into this one translation unit.
*/
#include <atomic>
#include <cassert>
#include <cmath>

#include "engine/frame_loop.h"
#include "rmacsim/frame_simulation.h"
#include "run_limits.h"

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
    replication_run<false>(r, seed, frames_done);
}

/* The same, counting the delays: a run of its own, so that the other never tests for it. */
void run_for_baseline_recorded(replication& r, int32_t seed, std::atomic<uint64_t>* frames_done)
{
    replication_run<true>(r, seed, frames_done);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define RMAC_ENGINE_AVX2 1
[[gnu::target("avx2,bmi,bmi2,popcnt")]] void run_for_avx2(replication& r, int32_t seed,
                                                          std::atomic<uint64_t>* frames_done)
{
    replication_run<false>(r, seed, frames_done);
}

[[gnu::target("avx2,bmi,bmi2,popcnt")]] void
run_for_avx2_recorded(replication& r, int32_t seed, std::atomic<uint64_t>* frames_done)
{
    replication_run<true>(r, seed, frames_done);
}
#endif

/* Runs r on the build this processor can run, recording its delays when r's book has a histogram. */
void run_on_this_processor(replication& r, int32_t seed, std::atomic<uint64_t>* frames_done)
{
    const bool record = r.book.delays != nullptr;
#if defined(RMAC_ENGINE_AVX2)
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    }();
    if (avx2 && !baseline_engine_forced.load(std::memory_order_relaxed))
        return record ? run_for_avx2_recorded(r, seed, frames_done)
                      : run_for_avx2(r, seed, frames_done);
#endif
    record ? run_for_baseline_recorded(r, seed, frames_done) : run_for_baseline(r, seed, frames_done);
}

} // namespace

replication_totals run_replication_totals(int N, int m, int k, int32_t seed,
                                          double transient_time, double simulation_time,
                                          std::optional<contention_strategy> strategy,
                                          delay_histogram* delays)
{
    assert(N >= 1 && m >= 1 && k >= 1);
    replication r;
    replication_setup(r, N, m, k, transient_time, simulation_time, strategy, delays);
    run_on_this_processor(r, seed, nullptr);
    return {std::move(r.book.delay_sum), std::move(r.book.delivered_count),
            r.offered_data_slots, r.used_data_slots, r.successful_requests,
            r.dropped_requests, r.frames, r.draws};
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

uint64_t frames_in_run(int m, int k, double simulation_time)
{
    return frame_events(frame_request_offset(m, k), simulation_time);
}

namespace {

replication_result run_and_condense(int N, int m, int k, int32_t seed, double transient_time,
                                    double simulation_time, std::atomic<uint64_t>* frames_done,
                                    delay_histogram* delays)
{
    assert(N >= 1 && m >= 1 && k >= 1);
    engine::replication r;
    engine::replication_setup(r, N, m, k, transient_time, simulation_time, {}, delays);
    engine::run_on_this_processor(r, seed, frames_done);
    double total_delay = 0.0, total_delivered = 0.0;
    for (int u = 1; u <= N; ++u) {
        total_delay += r.book.delay_sum[u];
        total_delivered += r.book.delivered_count[u];
    }
    return {r.dropped_requests / r.successful_requests, r.used_data_slots / r.offered_data_slots,
            total_delay / total_delivered, r.frames, r.draws};
}

} // namespace

replication_result run_replication_counted(int N, int m, int k, int32_t seed,
                                           double transient_time, double simulation_time,
                                           std::atomic<uint64_t>* frames_done)
{
    return run_and_condense(N, m, k, seed, transient_time, simulation_time, frames_done, nullptr);
}

replication_result run_replication_recorded(int N, int m, int k, int32_t seed,
                                            double transient_time, double simulation_time,
                                            delay_histogram* delays)
{
    assert(delays != nullptr);
    return run_and_condense(N, m, k, seed, transient_time, simulation_time, nullptr, delays);
}

replication_result run_replication(int N, int m, int k, int32_t seed, double transient_time,
                                   double simulation_time)
{
    return run_replication_counted(N, m, k, seed, transient_time, simulation_time, nullptr);
}
