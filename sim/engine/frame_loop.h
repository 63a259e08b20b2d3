/*
** The frame loop: one replication composed of its parts.  Each frame event
** at t = request_offset, + F, ... (accumulated by addition, F the frame length)
** while t <= simulation_time: contention (N slot draws, the winners), the
** counters, the grant order (2 draws per winner) and the departures of the
** served winners into the departure book.  The parts share nothing but
** what this loop hands from one to the next: the draw source, the winners,
** the granted users and their first request times.
**
** Why this equals the event-list run: departure events never draw and
** never touch what a frame reads, so their only effects are the per-user
** delay sums, which the departure book keeps in list order; a departure
** counts exactly when its time is <= simulation_time (and after the warm-up).
**
** RECORD compiles the run that also counts every counted delay on the delay
** lattice (the departure book's histogram); the run without it is the same
** code with the counting left out, so runs that want no quantiles pay
** nothing for them.
*/
#ifndef RMAC_ENGINE_FRAME_LOOP_H
#define RMAC_ENGINE_FRAME_LOOP_H

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/engine/bit_select.h"
#include "sim/engine/contention.h"
#include "sim/engine/departure_book.h"
#include "sim/engine/draw_source.h"
#include "sim/engine/grant_order.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "rmacsim/tool.h"

namespace engine {

/* Everything a replication accumulates, for its result and for tests. */
struct replication_totals {
    std::vector<double> delay_sum;       /* per user 1..N, seconds */
    std::vector<double> delivered_count; /* per user 1..N */
    double offered_data_slots, used_data_slots, successful_requests, dropped_requests;
    uint64_t frames, draws;
};

namespace {

/* Frames between two updates of a shared progress counter. */
constexpr uint64_t PROGRESS_BATCH = 4096;

struct replication {
    int N = 0, m = 0, k = 0;            /* users, request slots, data slots, all >= 1 */
    double transient_time = 0;          /* only frames strictly later are counted, seconds */
    double simulation_time = 0;         /* frames at or before it are handled, seconds */
    frame_timing timing;                /* the frame and slot times */
    double request_time = 0;            /* m r, the request subframe's length, seconds */
    contention slots;                   /* requests, winners, first request times */
    grant_order grants;                 /* the winners' data slots */
    departure_book book;                /* the delay sums */

    /* Counters, as in mac_system (whole numbers as doubles). */
    double offered_data_slots = 0, used_data_slots = 0, successful_requests = 0,
           dropped_requests = 0;
    uint64_t frames = 0, draws = 0; /* frame events handled, generator draws made */
};

/*
** Readies r for a run; `strategy` forces a contention strategy (tests);
** `delays`, when not null, is set up to receive the delays of a RECORD run.
*/
inline void replication_setup(replication& r, int N, int m, int k, double transient_time,
                              double simulation_time,
                              std::optional<contention_strategy> strategy = {},
                              const frame_timing& timing = {},
                              delay_histogram* delays = nullptr)
{
    r.N = N;
    r.m = m;
    r.k = k;
    r.transient_time = transient_time;
    r.simulation_time = simulation_time;
    r.timing = timing;
    r.request_time = m * timing.request_slot_time;
    const int most_winners = min(N, m);
    contention_setup(r.slots, N, m, strategy ? *strategy : contention_strategy_for(N, m),
                     timing.request_slot_time);
    grant_order_setup(r.grants, most_winners);
    book_setup(r.book, N, min(k, most_winners), transient_time, simulation_time,
               timing.data_slot_time);
    r.book.delays = delays;
    if (delays != nullptr) delay_histogram_setup(*delays, m, min(k, most_winners), timing);
}

/*
** The parts of a frame, each in a function of its own, for the baseline
** build.  In line, in the run's one function, which holds more values than
** the baseline instruction set has general registers, the compiler keeps
** values the loops use (the generator's slot, the arrays' places) in the
** stack frame, and the chain steps and the loops' bodies wait on their
** stores and loads; in a function of its own, each part has the registers
** to itself, and the draw source passes through memory once a call
** (bench/README.md has the times).  The AVX2 build keeps them in line,
** where the slot stays in a register: out of line it measured no faster.
*/
template <typename Part>
[[gnu::noinline]] auto frame_part_out_of_line(const Part& part)
{
    return part();
}

/* part(): in line in the AVX2 build (WIDE), out of line in the baseline build. */
template <bool WIDE, typename Part>
RMAC_INLINE auto frame_part(const Part& part)
{
    if constexpr (WIDE)
        return part();
    else
        return frame_part_out_of_line(part);
}

template <bool DEPOSIT, bool RECORD, bool WIDE, typename Draws>
RMAC_INLINE void handle_frame(replication& r, Draws& d, double t)
{
    const int k = r.k;
    const int succ = frame_part<WIDE>([&]() RMAC_BODY { return contend<WIDE>(r.slots, d, t); });
    ++r.frames;
    r.draws += static_cast<uint64_t>(r.N) + 2 * static_cast<uint64_t>(succ);
    if (t > r.transient_time) {
        r.offered_data_slots += k;
        r.used_data_slots += min(succ, k);
        r.successful_requests += succ;
        r.dropped_requests += max(0, succ - k);
    }
    if (succ == 0) return;
    const int32_t* win = r.slots.winner.data();
    if (r.slots.strategy == contention_strategy::few_users)
        frame_part<WIDE>([&]() RMAC_BODY {
            grant_order_draw<DEPOSIT, true, WIDE>(r.grants, d, win, succ, k);
        });
    else
        frame_part<WIDE>([&]() RMAC_BODY {
            grant_order_draw<DEPOSIT, false, WIDE>(r.grants, d, win, succ, k);
        });
    const double base = (t + r.timing.frame_length) + r.request_time;
    frame_part<WIDE>([&]() RMAC_BODY {
        book_frame<RECORD, WIDE>(r.book, d, base, min(succ, k), r.grants.granted.data(),
                                 r.slots.first_request_time.data());
    });
}

template <bool DEPOSIT, bool RECORD, bool WIDE, typename Draws>
RMAC_INLINE void run_frames(replication& r, Draws& d, double request_offset,
                            std::atomic<uint64_t>* frames_done)
{
    uint64_t pending_progress = 0;
    const double frame_length = r.timing.frame_length;
    for (double t = request_offset; t <= r.simulation_time; t += frame_length) {
        handle_frame<DEPOSIT, RECORD, WIDE>(r, d, t);
        if (frames_done != nullptr && ++pending_progress == PROGRESS_BATCH) {
            frames_done->fetch_add(pending_progress, std::memory_order_relaxed);
            pending_progress = 0;
        }
    }
    if (frames_done != nullptr) frames_done->fetch_add(pending_progress, std::memory_order_relaxed);
}

/* Runs every frame of r from the seed, then closes the book.  Forced inline:
   each of replication.cpp's entries compiles the whole run for its own
   instruction set (WIDE: the AVX2 build, whose vector picks take eight lanes
   at once) and for recording the delays or not (RECORD needs r.book.delays). */
template <bool RECORD, bool WIDE>
RMAC_INLINE void replication_run(replication& r, int32_t seed, std::atomic<uint64_t>* frames_done)
{
    const double request_offset = frame_request_offset(r.m, r.k, r.timing);
    ran2_state start;
    int32_t word = seed;
    ran2_reseed(&start, &word);
    if (word != 0) {
        drawn_ahead_buffers buffers;
        drawn_ahead d = drawn_ahead_open(start, word, buffers);
        if (fast_bit_deposit())
            run_frames<true, RECORD, WIDE>(r, d, request_offset, frames_done);
        else
            run_frames<false, RECORD, WIDE>(r, d, request_offset, frames_done);
    } else {
        /* Its first draw re-seeds as the run starts. */
        single_draws d{ran2_state{}, seed, 0, 0, {}};
        run_frames<false, RECORD, WIDE>(r, d, request_offset, frames_done);
    }
    book_finish<RECORD>(r.book);
}

/* What a finished run r accumulated. */
inline replication_totals replication_totals_of(replication& r)
{
    return {std::move(r.book.delay_sum), std::move(r.book.delivered_count),
            r.offered_data_slots, r.used_data_slots, r.successful_requests,
            r.dropped_requests, r.frames, r.draws};
}

/* What a finished run r yields, its delays summed over the users in order. */
inline replication_result replication_result_of(const replication& r)
{
    double total_delay = 0.0, total_delivered = 0.0;
    for (int u = 1; u <= r.N; ++u) {
        total_delay += r.book.delay_sum[u];
        total_delivered += r.book.delivered_count[u];
    }
    return {r.dropped_requests / r.successful_requests, r.used_data_slots / r.offered_data_slots,
            total_delay / total_delivered, r.frames, r.draws};
}

} // namespace

#if defined(__x86_64__) && defined(__GNUC__)
/* The run is compiled a second time for AVX2 with BMI1, BMI2 and POPCNT. */
#define RMAC_ENGINE_AVX2 1
#endif

/*
** Whether runs take the AVX2 build: the processor has it and
** force_baseline_engine() has not ruled it out.
*/
bool runs_avx2_engine();

/*
** One whole replication's totals (the same parameters as run_replication),
** from the engine compiled for this processor (force_baseline_engine()).
*/
replication_totals run_replication_totals(int N, int m, int k, int32_t seed,
                                          double transient_time, double simulation_time,
                                          std::optional<contention_strategy> strategy = {},
                                          const frame_timing& timing = {});

/* The same from the recording run, its delays counted into *delays (not null). */
replication_totals run_replication_totals(int N, int m, int k, int32_t seed,
                                          double transient_time, double simulation_time,
                                          std::optional<contention_strategy> strategy,
                                          const frame_timing& timing, delay_histogram* delays);

} // namespace engine

#endif
