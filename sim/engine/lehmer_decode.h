/*
** A few steps of a Lehmer code decoded backwards.
**
** Step j = 0, 1, ... of a code takes code[j], "the code[j]-th smallest value
** not yet taken" (1 <= code[j] <= the count left).  Undone from the last step
** back, every earlier take puts its value back into the set: a value whose
** rank among those left after step i is r had the rank r + (r >= code[i])
** among those left before it, since the values left below the one step i
** took are exactly the first code[i] - 1.  So the value step j takes is
** code[j], raised in turn by steps j - 1, ..., 0, and the values of a few
** chosen steps (the tokens) follow from one backward pass over the codes up
** to the last of them, every token a 16-bit vector lane, without the set of
** untaken values that the forward order needs and its costly takes.
*/
#ifndef RMAC_ENGINE_LEHMER_DECODE_H
#define RMAC_ENGINE_LEHMER_DECODE_H

#include <cassert>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/draw_source.h"

namespace engine {
namespace {

/* Most tokens one pass decodes: eight registers of eight 16-bit lanes. */
constexpr int LEHMER_MOST_TOKENS = 64;

/* Largest value a lane holds: the codes' count must not pass it. */
constexpr int LEHMER_MOST_VALUES = INT16_MAX;

#if defined(__SSE2__)
/*
** lehmer_decode() with G registers of eight lanes, token t in lane t % 8 of
** register t / 8.  A lane waiting for its token holds INT16_MIN, which no
** code (>= 1) raises; lanes past the tokens wait for good.
*/
template <int G>
RMAC_INLINE void lehmer_decode_lanes(const int16_t* code, const int32_t* step, int tokens,
                                     int16_t* value)
{
    __m128i lane[G];
    for (int g = 0; g < G; ++g) lane[g] = _mm_set1_epi16(INT16_MIN);
    /* Raises every lane at or above the code by one. */
    auto undo = [&](int16_t c) RMAC_BODY {
        const __m128i below = _mm_set1_epi16(static_cast<int16_t>(c - 1));
        for (int g = 0; g < G; ++g) lane[g] = _mm_sub_epi16(lane[g], _mm_cmpgt_epi16(lane[g], below));
    };
    int j = step[tokens - 1];
    for (int t = tokens - 1; t >= 0; --t) {
        /* j is token t's step: it raises the later tokens, then starts t's own lane. */
        undo(code[j]);
        const __m128i start = _mm_set1_epi16(code[j]), which = _mm_set1_epi16(static_cast<int16_t>(t));
        for (int g = 0; g < G; ++g) {
            const __m128i id = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm_set1_epi16(static_cast<int16_t>(8 * g)));
            const __m128i here = _mm_cmpeq_epi16(id, which);
            lane[g] = _mm_or_si128(_mm_andnot_si128(here, lane[g]), _mm_and_si128(here, start));
        }
        const int earlier = t > 0 ? step[t - 1] : -1;
        for (--j; j > earlier; --j) undo(code[j]);
    }
    for (int g = 0; g < G; ++g) _mm_storeu_si128(reinterpret_cast<__m128i*>(value + 8 * g), lane[g]);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define RMAC_LEHMER_WIDE 1
/*
** lehmer_decode_lanes() in 32-byte registers of sixteen lanes, G of them:
** half the instructions of a step.  Only run where lehmer_wide_available().
*/
template <int G>
[[gnu::target("avx2")]] void lehmer_decode_wide_lanes(const int16_t* code, const int32_t* step,
                                                      int tokens, int16_t* value)
{
    typedef int16_t i16x16 __attribute__((vector_size(32)));
    constexpr i16x16 LANE_ID = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    i16x16 lane[G];
    for (int g = 0; g < G; ++g) lane[g] = i16x16{} + static_cast<int16_t>(INT16_MIN);
    int j = step[tokens - 1];
    for (int t = tokens - 1; t >= 0; --t) {
        const i16x16 start = i16x16{} + code[j];
        for (int g = 0; g < G; ++g) {
            lane[g] -= lane[g] > start - 1;
            const i16x16 here = LANE_ID + static_cast<int16_t>(16 * g) == static_cast<int16_t>(t);
            lane[g] = (lane[g] & ~here) | (start & here);
        }
        const int earlier = t > 0 ? step[t - 1] : -1;
        for (--j; j > earlier; --j) {
            const i16x16 below = i16x16{} + static_cast<int16_t>(code[j] - 1);
            for (int g = 0; g < G; ++g) lane[g] -= lane[g] > below;
        }
    }
    for (int g = 0; g < G; ++g) __builtin_memcpy(value + 16 * g, &lane[g], sizeof lane[g]);
}

/* Whether the processor runs lehmer_decode_wide(): AVX2.  Decided once. */
inline bool lehmer_wide_available()
{
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

/* lehmer_decode() in 32-byte registers; only where lehmer_wide_available(). */
[[gnu::noinline]] inline void lehmer_decode_wide(const int16_t* code, const int32_t* step, int tokens,
                                                 int16_t* value)
{
    assert(tokens >= 1 && tokens <= LEHMER_MOST_TOKENS);
    switch ((tokens + 15) / 16) {
    case 1: lehmer_decode_wide_lanes<1>(code, step, tokens, value); break;
    case 2: lehmer_decode_wide_lanes<2>(code, step, tokens, value); break;
    case 3: lehmer_decode_wide_lanes<3>(code, step, tokens, value); break;
    default: lehmer_decode_wide_lanes<4>(code, step, tokens, value); break;
    }
}
#endif

/* lehmer_decode() in 16-byte registers, or one token at a time without SSE2. */
[[gnu::noinline]] inline void lehmer_decode_narrow(const int16_t* code, const int32_t* step,
                                                   int tokens, int16_t* value)
{
    assert(tokens >= 1 && tokens <= LEHMER_MOST_TOKENS);
#if defined(__SSE2__)
    switch ((tokens + 7) / 8) {
    case 1: lehmer_decode_lanes<1>(code, step, tokens, value); break;
    case 2: lehmer_decode_lanes<2>(code, step, tokens, value); break;
    case 3: lehmer_decode_lanes<3>(code, step, tokens, value); break;
    case 4: lehmer_decode_lanes<4>(code, step, tokens, value); break;
    case 5: lehmer_decode_lanes<5>(code, step, tokens, value); break;
    case 6: lehmer_decode_lanes<6>(code, step, tokens, value); break;
    case 7: lehmer_decode_lanes<7>(code, step, tokens, value); break;
    default: lehmer_decode_lanes<8>(code, step, tokens, value); break;
    }
#else
    for (int t = 0; t < tokens; ++t) {
        int v = code[step[t]];
        for (int j = step[t] - 1; j >= 0; --j) v += v >= code[j];
        value[t] = static_cast<int16_t>(v);
    }
#endif
}

/*
** The values of the tokens' steps step[0] < step[1] < ... < step[tokens - 1]
** of code, into value[0..tokens-1]; 1 <= tokens <= LEHMER_MOST_TOKENS, the
** codes' count at most LEHMER_MOST_VALUES.  value has room for
** LEHMER_MOST_TOKENS entries.  Out of line, unlike the engine's other
** parts: it touches no draw source, runs once a frame, and its unrolled
** forms inlined into the run made the compiler lay out the chain steps of
** every configuration worse (typical 63 instructions a draw against 57).
** Being out of line, it picks its own instruction set: the replication's
** baseline build (force_baseline_engine) also decodes in AVX2 where the
** processor has it.
*/
inline void lehmer_decode(const int16_t* code, const int32_t* step, int tokens, int16_t* value)
{
#if defined(RMAC_LEHMER_WIDE)
    if (lehmer_wide_available()) return lehmer_decode_wide(code, step, tokens, value);
#endif
    lehmer_decode_narrow(code, step, tokens, value);
}

} // namespace
} // namespace engine

#endif
