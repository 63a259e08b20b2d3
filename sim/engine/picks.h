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

#include "sim/engine/draw_source.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/ran2.h"
#include "util/ran2_scaled.h"
#include "sim/slot_table.h"

namespace engine {
namespace {

#if defined(__SSE2__)
/*
** The outputs of four low words (ran2_output_of_low), in the vector unit:
** written with the compiler's vector types so that it takes one
** multiplication where the instruction set has it (SSE4.1 and later) and
** two otherwise.
*/
RMAC_INLINE __m128i outputs_of_low_4(__m128i low)
{
    typedef uint32_t u32x4 __attribute__((vector_size(16)));
    typedef int32_t i32x4 __attribute__((vector_size(16)));
    const i32x4 d = reinterpret_cast<i32x4>(reinterpret_cast<u32x4>(low) * RAN2_SCALE_INVERSE);
    const i32x4 wraps = (d - 1) >> 31;
    return reinterpret_cast<__m128i>(d + (wraps & (RAN2_MODULUS_1 - 1)));
}

/*
** The ceilings of the single-precision products of four draws' values and
** n_float, as pick_slot forms them, from the draws' low words: the output
** rounded to single precision and capped, its single-precision product
** with n, the ceiling (truncation, plus one where the truncated value is
** below the product, exact as in pick_slot).  No clamp.
*/
RMAC_INLINE __m128i ceiling_picks_4(const int32_t* low, __m128 n_float)
{
    const __m128d scale = _mm_set1_pd(RAN2_VALUE_SCALE);
    __m128i o = outputs_of_low_4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)));
    __m128d lower = _mm_mul_pd(_mm_cvtepi32_pd(o), scale);
    __m128d higher = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(o, 0x4e)), scale);
    __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(lower), _mm_cvtpd_ps(higher));
    v = _mm_min_ps(v, _mm_set1_ps(RAN2_VALUE_CAP));
    __m128 product = _mm_mul_ps(v, n_float);
    __m128i s = _mm_cvttps_epi32(product);
    return _mm_sub_epi32(s, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(s), product)));
}

/* pick_slot(ran2_value(ran2_output_of_low(low[i])), m) into slot[i], i = 0..3. */
RMAC_INLINE void pick_slots_4(const int32_t* low, int32_t* slot, __m128 m_float, __m128i m_int)
{
    __m128i s = ceiling_picks_4(low, m_float);
    __m128i above = _mm_cmpgt_epi32(s, m_int);
    s = _mm_or_si128(_mm_andnot_si128(above, s), _mm_and_si128(above, m_int));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot), s);
}

/*
** The ranks of four draws, from their low words, for counts n (n >= 1 in
** the lanes used): the ceilings alone.  The product of a capped draw and n
** never passes n (see pick_slot), so its guard would never act.
*/
RMAC_INLINE void pick_ranks_4(const int32_t* low, int32_t* rank, __m128i n)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rank), ceiling_picks_4(low, _mm_cvtepi32_ps(n)));
}
#endif

/*
** Draws every user's request slot into chosen[1..N], with a chain step
** ahead every PUMP_EVERY groups of four picks (0: none; with few users the
** ring is full anyway, and the steps would only cost).  chosen has 15
** entries of padding past N.  `slots` is the table of m's thresholds, or
** empty; it is used only without SSE2.
*/
template <int PUMP_EVERY, typename Draws>
RMAC_INLINE void draw_slots(Draws& d, int32_t* chosen, int N, int m,
                            [[maybe_unused]] const slot_table& slots)
{
    int u = 1;
#if defined(__SSE2__)
    /* Blocks of draws: the chain of one block runs while the vector unit
       picks the slots of the one before. */
    constexpr int BLOCK = 16;
    const __m128 m_float = _mm_set1_ps(static_cast<float>(m));
    const __m128i m_int = _mm_set1_epi32(m);
    /* The last block is whole too: its outputs past N stay next in line, and
       the slots picked from them land in chosen's padding. */
    for (; u <= N; u += BLOCK) {
        int32_t scratch[BLOCK];
        const int32_t* out = draws_view(d, scratch, BLOCK);
        pumped_for<PUMP_EVERY>(d, 0, BLOCK / 4, [&](int g) RMAC_BODY {
            pick_slots_4(out + 4 * g, chosen + u + 4 * g, m_float, m_int);
        });
        /* Taken only now: out may lie in the ring, where steps ahead write
           once its entries are free. */
        draws_skip(d, static_cast<uint32_t>(N - u + 1 < BLOCK ? N - u + 1 : BLOCK));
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

template <int PUMP_EVERY, int STEPS = 8, int PICK_PUMP = 1, typename Draws, typename Step,
          typename Done = never_done>
RMAC_INLINE void rank_pair_steps(Draws& d, int count, Step step, Done done = {})
{
    int32_t scratch[2 * STEPS], rank[2 * STEPS];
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
        const int32_t* out = draws_view(d, scratch, static_cast<uint32_t>(ranks));
        /* Ranks of steps top and top - 1, four at a time. */
        __m128i tops = _mm_setr_epi32(n, n, n - 1, n - 1);
        pumped_for<PICK_PUMP>(d, 0, ranks / 4, [&](int g) RMAC_BODY {
            pick_ranks_4(out + 4 * g, rank + 4 * g, tops);
            tops = _mm_sub_epi32(tops, _mm_set1_epi32(2));
        });
        /* Taken only now, as in draw_slots. */
        draws_skip(d, static_cast<uint32_t>(2 * steps));
#else
        draws_take(d, scratch, static_cast<uint32_t>(2 * steps));
        for (int i = 0; i < 2 * steps; ++i) rank[i] = pick_slot(ran2_value(scratch[i]), n - i / 2);
#endif
        pumped_for<PUMP_EVERY>(d, 0, steps,
                               [&](int j) RMAC_BODY { step(n - j, rank[2 * j], rank[2 * j + 1]); });
        n -= steps;
    }
}

} // namespace
} // namespace engine

#endif
