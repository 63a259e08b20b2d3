/*
** Component states computed ahead, many per vector instruction, and the
** batch draw on top of them.  See ran2_batch.h for the contract.
**
** Each component is an independent sequence s, A s, A^2 s, ... mod m, so the
** two are computed one after the other, each into its own array.  A vector
** of lanes holds states that lie L draws apart in total, L being the lanes
** of all its vectors together, and one multiplication by A^L mod m moves
** every lane on by a block of L.  Several vectors run side by side so that
** the multiplier's latency overlaps.  Lanes are 64 bits wide because the
** vector multiply (pmuludq) makes 64-bit products of the low 32 bits; of the
** 8 or 4 states a store writes, the even ones come from one vector and the
** odd ones from the next, so that a shift and an or put them in order.
**
** The AVX2 code is compiled for AVX2 alone, so the rest of the library stays
** baseline x86-64, and runs only where the processor reports AVX2.
*/
#include "ran2_batch.h"

#include <algorithm>
#include <cassert>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

/* Most lanes any path uses: the powers table below covers them. */
constexpr int MAX_LANES = 32;

/* A component's constants, with the powers of its multiplier that lane
   starts and jumps need. */
struct component {
    uint32_t multiplier; /* A */
    uint32_t modulus;    /* m = 2^31 - fold, prime */
    uint32_t fold;       /* 2^31 mod m = 2^31 - m: 85 or 249 */
    uint32_t powers[MAX_LANES]; /* powers[i] = A^(i+1) mod m, each below m */
};

constexpr component make_component(uint32_t a, uint32_t m)
{
    component k{a, m, (1u << 31) - m, {}};
    uint64_t p = 1;
    for (uint32_t& e : k.powers) e = static_cast<uint32_t>(p = p * a % m);
    return k;
}

constexpr component FIRST = make_component(RAN2_MULTIPLIER_1, RAN2_MODULUS_1);
constexpr component SECOND = make_component(RAN2_MULTIPLIER_2, RAN2_MODULUS_2);

/* n scalar steps from s into out[0..n-1]; returns the last state (s when n is 0). */
int32_t steps_scalar(int32_t s, const component& k, int32_t* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = s = ran2_advance(s, k.multiplier, k.modulus);
    return s;
}

/*
** Every lane s (0 <= s < 2^31) times a (a < m) mod m.  With m = 2^31 - c and
** 2^31 = c (mod m), a value x = lo + 2^31 hi is congruent to lo + c hi, where
** lo is its low 31 bits:
**   p  = s a               < 2^62, so hi(p) < 2^31 and c hi(p) < 2^39 fit;
**   x1 = lo(p) + c hi(p)   < 2^31 + c 2^31 = (c + 1) 2^31, so hi(x1) <= c;
**   x2 = lo(x1) + c hi(x1) <= 2^31 - 1 + c^2 < 2^31 + 2^16 < 2m.
** So x2 - m < m and one conditional subtraction leaves the residue.  x2 is
** below 2^32, so that subtraction is done in 32 bits: x2 - m wraps to above
** x2 exactly when x2 < m, and the unsigned minimum picks the residue.  Every
** multiplicand (s, a, hi(p), c, hi(x1)) is below 2^32 as pmuludq requires,
** and the results' upper 32 bits are 0, ready for the next step.
*/
#if defined(__x86_64__)

/* AVX2: 4 groups of 8 states, each group split into two vectors. */
constexpr int AVX2_GROUPS = 4;
constexpr int AVX2_LANES = 8 * AVX2_GROUPS;
static_assert(AVX2_LANES <= MAX_LANES);

__attribute__((target("avx2"))) inline __m256i mulmod_avx2(__m256i s, __m256i a, __m256i c,
                                                           __m256i m)
{
    const __m256i low31 = _mm256_set1_epi64x(0x7fffffff);
    __m256i p = _mm256_mul_epu32(s, a);
    __m256i x = _mm256_add_epi64(_mm256_and_si256(p, low31),
                                 _mm256_mul_epu32(_mm256_srli_epi64(p, 31), c));
    x = _mm256_add_epi64(_mm256_and_si256(x, low31), _mm256_mul_epu32(_mm256_srli_epi64(x, 31), c));
    return _mm256_min_epu32(x, _mm256_sub_epi32(x, m));
}

/* The even and odd 32-bit elements of 8, each into the low half of a 64-bit lane. */
__attribute__((target("avx2"))) inline void split_avx2(const void* from, __m256i& even, __m256i& odd)
{
    __m256i v = _mm256_loadu_si256(static_cast<const __m256i*>(from));
    even = _mm256_and_si256(v, _mm256_set1_epi64x(0xffffffff));
    odd = _mm256_srli_epi64(v, 32);
}

/* n >= AVX2_LANES states from s into out; returns the last. */
__attribute__((target("avx2"))) int32_t steps_avx2(int32_t s, const component& k, int32_t* out, int n)
{
    const __m256i c = _mm256_set1_epi64x(k.fold);
    const __m256i m = _mm256_set1_epi64x(k.modulus);
    const __m256i jump = _mm256_set1_epi64x(k.powers[AVX2_LANES - 1]);
    const __m256i start = _mm256_set1_epi64x(static_cast<uint32_t>(s));
    __m256i even[AVX2_GROUPS], odd[AVX2_GROUPS];
    for (int g = 0; g < AVX2_GROUPS; ++g) {
        __m256i pe, po;
        split_avx2(k.powers + 8 * g, pe, po);
        even[g] = mulmod_avx2(start, pe, c, m);
        odd[g] = mulmod_avx2(start, po, c, m);
    }
    int blocks = n / AVX2_LANES;
    for (int b = 0;; ++b) {
        int32_t* to = out + b * AVX2_LANES;
        for (int g = 0; g < AVX2_GROUPS; ++g)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 8 * g),
                                _mm256_or_si256(even[g], _mm256_slli_epi64(odd[g], 32)));
        if (b + 1 == blocks) break;
        for (int g = 0; g < AVX2_GROUPS; ++g) {
            even[g] = mulmod_avx2(even[g], jump, c, m);
            odd[g] = mulmod_avx2(odd[g], jump, c, m);
        }
    }
    int done = blocks * AVX2_LANES;
    return steps_scalar(out[done - 1], k, out + done, n - done);
}

/* SSE2: 4 groups of 4 states, each group split into two vectors. */
constexpr int SSE2_GROUPS = 4;
constexpr int SSE2_LANES = 4 * SSE2_GROUPS;
static_assert(SSE2_LANES <= MAX_LANES);

inline __m128i mulmod_sse2(__m128i s, __m128i a, __m128i c, __m128i m)
{
    const __m128i low31 = _mm_set1_epi64x(0x7fffffff);
    __m128i p = _mm_mul_epu32(s, a);
    __m128i x = _mm_add_epi64(_mm_and_si128(p, low31), _mm_mul_epu32(_mm_srli_epi64(p, 31), c));
    x = _mm_add_epi64(_mm_and_si128(x, low31), _mm_mul_epu32(_mm_srli_epi64(x, 31), c));
    /* No unsigned 32-bit minimum before SSE4.1: subtract in 64 bits and add m
       back where that went negative, the upper half's sign spread over the lane. */
    __m128i t = _mm_sub_epi64(x, m);
    __m128i negative = _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 3, 1, 1));
    return _mm_add_epi64(t, _mm_and_si128(negative, m));
}

inline void split_sse2(const void* from, __m128i& even, __m128i& odd)
{
    __m128i v = _mm_loadu_si128(static_cast<const __m128i*>(from));
    even = _mm_and_si128(v, _mm_set1_epi64x(0xffffffff));
    odd = _mm_srli_epi64(v, 32);
}

/* n >= SSE2_LANES states from s into out; returns the last. */
int32_t steps_sse2(int32_t s, const component& k, int32_t* out, int n)
{
    const __m128i c = _mm_set1_epi64x(k.fold);
    const __m128i m = _mm_set1_epi64x(k.modulus);
    const __m128i jump = _mm_set1_epi64x(k.powers[SSE2_LANES - 1]);
    const __m128i start = _mm_set1_epi64x(static_cast<uint32_t>(s));
    __m128i even[SSE2_GROUPS], odd[SSE2_GROUPS];
    for (int g = 0; g < SSE2_GROUPS; ++g) {
        __m128i pe, po;
        split_sse2(k.powers + 4 * g, pe, po);
        even[g] = mulmod_sse2(start, pe, c, m);
        odd[g] = mulmod_sse2(start, po, c, m);
    }
    int blocks = n / SSE2_LANES;
    for (int b = 0;; ++b) {
        int32_t* to = out + b * SSE2_LANES;
        for (int g = 0; g < SSE2_GROUPS; ++g)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4 * g),
                             _mm_or_si128(even[g], _mm_slli_epi64(odd[g], 32)));
        if (b + 1 == blocks) break;
        for (int g = 0; g < SSE2_GROUPS; ++g) {
            even[g] = mulmod_sse2(even[g], jump, c, m);
            odd[g] = mulmod_sse2(odd[g], jump, c, m);
        }
    }
    int done = blocks * SSE2_LANES;
    return steps_scalar(out[done - 1], k, out + done, n - done);
}

#endif

/* n states of one component from s into out on `path`; returns the last. */
int32_t steps(ran2_path path, int32_t s, const component& k, int32_t* out, int n)
{
#if defined(__x86_64__)
    if (path == ran2_path::avx2 && n >= AVX2_LANES) return steps_avx2(s, k, out, n);
    if (path != ran2_path::scalar && n >= SSE2_LANES) return steps_sse2(s, k, out, n);
#else
    (void)path;
#endif
    return steps_scalar(s, k, out, n);
}

} // namespace

bool ran2_path_available(ran2_path path)
{
#if defined(__x86_64__)
    if (path == ran2_path::avx2) {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }
    return true;
#else
    return path == ran2_path::scalar;
#endif
}

ran2_path ran2_best_path()
{
    static const ran2_path best = ran2_path_available(ran2_path::avx2)   ? ran2_path::avx2
                                  : ran2_path_available(ran2_path::sse2) ? ran2_path::sse2
                                                                         : ran2_path::scalar;
    return best;
}

int ran2_components_path(ran2_path path, int32_t* word, int32_t* second_state, int32_t* w_out,
                         int32_t* s2_out, int n)
{
    assert(*word > 0 && n >= 0 && ran2_path_available(path));
    /* 0 is absorbing and only the modulus itself reaches it (the multiplier
       is invertible mod the prime modulus): stop after that one draw. */
    if (*word == RAN2_MODULUS_1) n = std::min(n, 1);
    if (n == 0) return 0;
    *word = steps(path, *word, FIRST, w_out, n);
    *second_state = steps(path, *second_state, SECOND, s2_out, n);
    return n;
}

int ran2_components(int32_t* word, int32_t* second_state, int32_t* w_out, int32_t* s2_out, int n)
{
    return ran2_components_path(ran2_best_path(), word, second_state, w_out, s2_out, n);
}

void ran2_fill_path(ran2_path path, ran2_state* state, int32_t* word, float* out, int n)
{
    /* Component states per batch: large enough that the vector code runs in
       long blocks, small enough to stay on the stack and in L1. */
    constexpr int BATCH = 256;
    int32_t w[BATCH], s2[BATCH];
    assert(n >= 0);
    int done = 0;
    while (done < n) {
        if (*word <= 0) [[unlikely]] {
            out[done++] = ran2_r(state, word);
            continue;
        }
        int got = ran2_components_path(path, word, &state->second_state, w, s2,
                                       std::min(BATCH, n - done));
        int32_t last = state->last_output;
        float* to = out + done;
        for (int i = 0; i < got; ++i) to[i] = ran2_shuffle_step(state->shuffle_table, last, w[i], s2[i]);
        state->last_output = last;
        done += got;
    }
}

void ran2_fill(ran2_state* state, int32_t* word, float* out, int n)
{
    ran2_fill_path(ran2_best_path(), state, word, out, n);
}
