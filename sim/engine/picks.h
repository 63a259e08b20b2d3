/*
** Slot and rank picks: pick_slot(ran2_value(out), n) for many draws at once.
** Every user's request slot of a frame (draw_slots), and the pairs of ranks
** of the grant order's steps (rank_pair_steps).  With SSE2 four picks share
** one vector register, so that the integer units stay free for the
** generator's chain; without it a table picks the request slots (m up to
** SLOT_TABLE_MAX_SLOTS) and the scalar formula does the rest.  The same
** values as the scalar formula in every case.
*/
#ifndef RMAC_ENGINE_PICKS_H
#define RMAC_ENGINE_PICKS_H

#include <cstdint>
#include <type_traits>

#include "sim/engine/draw_source.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/ran2.h"
#include "util/ran2_scaled.h"
#include "sim/slot_table.h"

namespace engine {
namespace {

#if defined(__SSE2__)
/*
** LANES picks at once in the compiler's vector types: the AVX2 build takes
** eight, one register each, the baseline build four, one SSE2 register (the
** doubles two), from the same code.  The values never cross a function's
** boundary by value, where their passing would depend on the instruction
** set.
*/
template <int LANES>
struct pick_lanes {
    typedef int32_t i32 __attribute__((vector_size(4 * LANES)));
    typedef uint32_t u32 __attribute__((vector_size(4 * LANES)));
    typedef float f32 __attribute__((vector_size(4 * LANES)));
    typedef double f64 __attribute__((vector_size(8 * LANES)));
};

/* The lanes the run's instruction set takes at once: WIDE is the AVX2 build. */
template <bool WIDE>
constexpr int PICK_LANES = WIDE ? 8 : 4;

/*
** Counts n up to this need neither the cap of ran2_value nor the clamp of
** pick_slot: the cap changes only values v of 1 - 2^-24 and 1 (to
** 1 - 2^-23), and for every v from 1 - 2^-23 to 1 the single-precision
** product v n lies above n - 1/2 and at most at n, so that its ceiling is n
** either way.
*/
constexpr int UNCAPPED_MOST_COUNT = 1 << 22;

/* The outputs of LANES low words low[0..LANES-1] (ran2_output_of_low) into out. */
template <int LANES>
RMAC_INLINE void outputs_of_low(const int32_t* low, typename pick_lanes<LANES>::i32& out)
{
    typedef pick_lanes<LANES> L;
    typename L::u32 l;
    __builtin_memcpy(&l, low, sizeof l);
    const typename L::i32 d = reinterpret_cast<typename L::i32>(l * RAN2_SCALE_INVERSE);
    out = d + (((d - 1) >> 31) & (RAN2_MODULUS_1 - 1));
}

/*
** The ceilings less one of the single-precision products of LANES draws'
** values and n_float, as pick_slot forms them, from the draws' low words:
** the output's value in double precision rounded to single, its
** single-precision product p with n, then the largest whole number below p.
** EXACT_ONLY (n <= UNCAPPED_MOST_COUNT in the lanes used): uncapped, and
** that number is the truncation of the next float below p, as p (positive)
** lies below 2^24, where whole numbers are floats.  Otherwise: capped, and
** the truncation less one unless it is below p.  No clamp.
*/
template <int LANES, bool EXACT_ONLY>
RMAC_INLINE void ceilings_less_one(const int32_t* low, const typename pick_lanes<LANES>::f32& n_float,
                                   typename pick_lanes<LANES>::i32& ceiling)
{
    typedef pick_lanes<LANES> L;
    typename L::i32 o;
    outputs_of_low<LANES>(low, o);
    const typename L::f32 v = __builtin_convertvector(
        __builtin_convertvector(o, typename L::f64) * RAN2_VALUE_SCALE, typename L::f32);
    if constexpr (EXACT_ONLY) {
        const typename L::f32 product = v * n_float;
        const typename L::f32 below = reinterpret_cast<typename L::f32>(
            reinterpret_cast<typename L::i32>(product) - 1);
        ceiling = __builtin_convertvector(below, typename L::i32);
    } else {
        const typename L::f32 cap = typename L::f32{} + RAN2_VALUE_CAP;
        const typename L::f32 product = (v < cap ? v : cap) * n_float;
        const typename L::i32 s = __builtin_convertvector(product, typename L::i32);
        ceiling = s + (__builtin_convertvector(s, typename L::f32) >= product);
    }
}

/*
** pick_slot(ran2_value(ran2_output_of_low(low[i])), m) into slot[i], i < LANES.
** EXACT_ONLY: m <= UNCAPPED_MOST_COUNT, where no clamp can act.
*/
template <int LANES, bool EXACT_ONLY>
RMAC_INLINE void pick_slots(const int32_t* low, int32_t* slot,
                            const typename pick_lanes<LANES>::f32& m_float, int m)
{
    typedef pick_lanes<LANES> L;
    typename L::i32 s;
    ceilings_less_one<LANES, EXACT_ONLY>(low, m_float, s);
    s += 1;
    if constexpr (!EXACT_ONLY) s = s > m ? typename L::i32{} + m : s;
    __builtin_memcpy(slot, &s, sizeof s);
}

/*
** The ranks less one of LANES draws, from their low words, for counts n
** (EXACT_ONLY: all n <= UNCAPPED_MOST_COUNT) into rank_less_one[0..LANES-1]:
** the ceilings alone.  The product of a capped draw and n never passes n
** (see pick_slot), so its guard would never act.  Lanes of n <= 0 are
** arbitrary.
*/
template <int LANES, bool EXACT_ONLY>
RMAC_INLINE void pick_ranks_less_one(const int32_t* low, int32_t* rank_less_one,
                                     const typename pick_lanes<LANES>::f32& n_float)
{
    typename pick_lanes<LANES>::i32 s;
    ceilings_less_one<LANES, EXACT_ONLY>(low, n_float, s);
    __builtin_memcpy(rank_less_one, &s, sizeof s);
}

/* n - i / 2 into lane i of tops, i < LANES: the counts of a block's rank pairs. */
template <int LANES, typename V>
RMAC_INLINE void pair_counts(int n, V& tops)
{
    using lane = std::remove_cvref_t<decltype(tops[0])>;
    for (int i = 0; i < LANES; ++i) tops[i] = static_cast<lane>(n - i / 2);
}
#endif

/*
** Draws every user's request slot into chosen[1..N], with a chain step
** ahead every PUMP_EVERY groups of four picks (0: none; with few users the
** ring is full anyway, and the steps would only cost).  chosen has 15
** entries of padding past N.  `slots` is the table of m's thresholds, or
** empty; it is used only without SSE2.
*/
template <int PUMP_EVERY, bool WIDE = false, typename Draws>
RMAC_INLINE void draw_slots(Draws& d, int32_t* chosen, int N, int m,
                            [[maybe_unused]] const slot_table& slots)
{
    int u = 1;
#if defined(__SSE2__)
    /* Blocks of draws: the chain of one block runs while the vector unit
       picks the slots of the one before. */
    constexpr int BLOCK = 32;
    constexpr int LANES = PICK_LANES<WIDE>;
    const typename pick_lanes<LANES>::f32 m_float =
        typename pick_lanes<LANES>::f32{} + static_cast<float>(m);
    const bool exact_only = m <= UNCAPPED_MOST_COUNT;
    /* The last block is whole groups of lanes too: its outputs past N stay
       next in line, and the slots picked from them land in chosen's padding. */
    for (; u <= N; u += BLOCK) {
        const int left = N - u + 1;
        const int picks = left < BLOCK ? (left + LANES - 1) & ~(LANES - 1) : BLOCK;
        int32_t scratch[BLOCK];
        const int32_t* out = draws_view<!WIDE>(d, scratch, static_cast<uint32_t>(picks));
        if (exact_only)
            pumped_for<PUMP_EVERY>(d, 0, picks / LANES, [&](int g) RMAC_BODY {
                pick_slots<LANES, true>(out + LANES * g, chosen + u + LANES * g, m_float, m);
            });
        else
            pumped_for<PUMP_EVERY>(d, 0, picks / LANES, [&](int g) RMAC_BODY {
                pick_slots<LANES, false>(out + LANES * g, chosen + u + LANES * g, m_float, m);
            });
        /* Taken only now: out may lie in the ring, where steps ahead write
           once its entries are free. */
        draws_skip(d, static_cast<uint32_t>(left < BLOCK ? left : BLOCK));
    }
#else
    if (!slots.threshold.empty()) {
        const int32_t* threshold = slots.threshold.data();
        for (; u <= N; ++u) chosen[u] = slot_table_pick(threshold, m, draws_next(d));
    }
#endif
    for (; u <= N; ++u) chosen[u] = pick_slot(ran2_value(draws_next(d)), m);
}

/*
** Runs step(n, a, b) for n = count down to 1, where a and b are the ranks
** pick_slot(ran2_value(x), n) of the step's two draws, taken in stream
** order.  The ranks come in blocks of up to STEPS steps: the block's draws
** first, then their ranks four at a time in the vector unit, then the
** steps, so that the steps' own chains (the sets they take from) overlap the
** generator's.  The steps take a chain step every PUMP_EVERY steps, the
** picks one every PICK_PUMP groups of four (0: none).  Once done() holds
** before a block, the later steps' draws are taken unread and no step runs.
*/
struct never_done {
    bool operator()() const { return false; }
};

template <int PUMP_EVERY, int STEPS = 8, int PICK_PUMP = 1, bool WIDE = false, typename Draws,
          typename Step, typename Done = never_done>
RMAC_INLINE void rank_pair_steps(Draws& d, int count, Step step, Done done = {})
{
    static_assert(STEPS % 4 == 0, "the ranks of whole groups of four steps");
    int32_t scratch[2 * STEPS], rank[2 * STEPS]; /* rank: each pick less one */
    for (int n = count; n >= 1;) {
        if (done()) {
            draws_pass(d, 2 * static_cast<uint64_t>(n));
            return;
        }
        const int steps = n < STEPS ? n : STEPS;
#if defined(__SSE2__)
        /* Ranks for whole groups of four steps: the outputs past them stay
           next in line, and their ranks (of n <= 0) are never used. */
        const int ranks = STEPS <= 8 ? 2 * STEPS : 8 * ((steps + 3) / 4);
        const int32_t* out = draws_view<!WIDE>(d, scratch, static_cast<uint32_t>(ranks));
        /* Ranks of steps top, top - 1, ..., a lane a rank, a pair of lanes a
           step; below UNCAPPED_MOST_COUNT the counts are exact in single
           precision. */
        constexpr int LANES = PICK_LANES<WIDE>;
        typedef pick_lanes<LANES> L;
        if (count <= UNCAPPED_MOST_COUNT) {
            typename L::f32 tops;
            pair_counts<LANES>(n, tops);
            pumped_for<PICK_PUMP>(d, 0, ranks / LANES, [&](int g) RMAC_BODY {
                pick_ranks_less_one<LANES, true>(out + LANES * g, rank + LANES * g, tops);
                tops -= LANES / 2;
            });
        } else {
            typename L::i32 tops;
            pair_counts<LANES>(n, tops);
            pumped_for<PICK_PUMP>(d, 0, ranks / LANES, [&](int g) RMAC_BODY {
                pick_ranks_less_one<LANES, false>(out + LANES * g, rank + LANES * g,
                                                  __builtin_convertvector(tops, typename L::f32));
                tops -= LANES / 2;
            });
        }
        /* Taken only now, as in draw_slots. */
        draws_skip(d, static_cast<uint32_t>(2 * steps));
#else
        draws_take(d, scratch, static_cast<uint32_t>(2 * steps));
        for (int i = 0; i < 2 * steps; ++i)
            rank[i] = pick_slot(ran2_value(scratch[i]), n - i / 2) - 1;
#endif
        pumped_for<PUMP_EVERY>(d, 0, steps,
                               [&](int j) RMAC_BODY { step(n - j, rank[2 * j] + 1, rank[2 * j + 1] + 1); });
        n -= steps;
    }
}

} // namespace
} // namespace engine

#endif
