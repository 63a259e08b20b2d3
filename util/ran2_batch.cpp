/*
** Component states computed ahead, many per vector instruction, and the
** batch draw on top of them.  See ran2_batch.h for the contract.
**
** Each component is an independent sequence s, A s, A^2 s, ... mod m, so the
** two are computed one after the other, each into its own array.  A vector
** of lanes holds states that lie L draws apart in total, L being the lanes
** of all its vectors together, and one multiplication by A^L mod m moves
** every lane on by a block of L.  Several vectors run side by side so that
** the multiplier's latency overlaps.  The SSE2 lanes are 64 bits wide,
** because the vector multiply (pmuludq) makes 64-bit products of the low 32
** bits: of the 4 states a store writes, the even ones come from one vector
** and the odd ones from the next, so that a shift and an or put them in
** order.  The AVX2 lanes are 32 bits wide, with a multiplication that needs
** only the low halves of products (see mulmod_quotient_avx2).
** A fill keeps both components' vectors in registers and interleaves their
** jumps with the shuffle steps of the block before, which run on a scaled
** copy of the state's table that is written back when the fill ends.
**
** The AVX2 code is compiled for AVX2 alone, so the rest of the library stays
** baseline x86-64, and runs only where the processor reports AVX2.
*/
#include "rmacsim/ran2_batch.h"
#include "util/ran2_paths.h"
#include "util/ran2_scaled.h"

#include <algorithm>
#include <cassert>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

/* Most lanes any path uses: the powers table below covers them. */
constexpr int MAX_LANES = 64;

/* A component's constants, with the powers of its multiplier that lane
   starts and jumps need. */
struct component {
    uint32_t multiplier; /* A */
    uint32_t modulus;    /* m = 2^31 - fold, prime */
    uint32_t fold;       /* 2^31 mod m = 2^31 - m: 85 or 249 */
    uint32_t powers[MAX_LANES]; /* powers[i] = A^(i+1) mod m, each below m */
    uint32_t quotients[MAX_LANES]; /* floor(powers[i] 2^32 / m), for mulmod_quotient_avx2 */
};

constexpr component make_component(uint32_t a, uint32_t m)
{
    component k{a, m, (1u << 31) - m, {}, {}};
    uint64_t p = 1;
    for (int i = 0; i < MAX_LANES; ++i) {
        k.powers[i] = static_cast<uint32_t>(p = p * a % m);
        k.quotients[i] = static_cast<uint32_t>((p << 32) / m);
    }
    return k;
}

constexpr component FIRST = make_component(RAN2_MULTIPLIER_1, RAN2_MODULUS_1);
constexpr component SECOND = make_component(RAN2_MULTIPLIER_2, RAN2_MODULUS_2);

/*
** How a block's states lie in its vector lanes: in draw order, or, for
** arrays of scaled states, each group's first half of draws in its even
** 32-bit lanes and its second half in the odd ones, so that the 64-bit
** multiplications that scale them (pmuludq, on even lanes) make the
** products in draw order, ready to store.
*/
enum class lane_order { draws, halves };

template <typename Out>
constexpr lane_order order_of = sizeof(Out) == sizeof(int64_t) ? lane_order::halves : lane_order::draws;

/* A state as a component array holds it: itself, or scaled (ran2_scaled). */
inline void put_state(int32_t* out, int32_t s) { *out = s; }
inline void put_state(int64_t* out, int32_t s) { *out = ran2_scaled(s); }

/* The state an array element holds: a scaled one is an exact multiple of the
   odd RAN2_SCALE, so its low word times the inverse gives the state back. */
inline int32_t state_of(int32_t s) { return s; }
inline int32_t state_of(int64_t scaled)
{
    return static_cast<int32_t>(static_cast<uint32_t>(scaled) * RAN2_SCALE_INVERSE);
}

/* n draws' states of both components, one step at a time, into the arrays;
   the two steps are independent and overlap. */
template <typename Out>
void steps_scalar(int32_t& w, int32_t& s2, Out* w_out, Out* s2_out, int n)
{
    for (int i = 0; i < n; ++i) {
        put_state(w_out + i, w = ran2_advance(w, RAN2_MULTIPLIER_1, RAN2_MODULUS_1));
        put_state(s2_out + i, s2 = ran2_advance(s2, RAN2_MULTIPLIER_2, RAN2_MODULUS_2));
    }
}

/* The shuffle steps over n precomputed states of both components, on the
   plain chain. */
[[gnu::always_inline]] inline void shuffle_block(ran2_state* state, int32_t& last, const int32_t* w,
                                                 const int32_t* s2, float* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = ran2_shuffle_step(state->shuffle_table, last, w[i], s2[i]);
}

/*
** The shuffle chain on a scaled copy of a state's table, for the length of
** one fill: the copy and the slot are locals, so that they stay in the
** first-level cache and a register whatever the caller's state aliases.
*/
struct scaled_chain {
    alignas(64) int64_t entries[RAN2_SCALED_TABLE_SIZE]; /* both copies, e M for each entry e */
    int64_t slot;        /* the slot the last output picks, -32..31 */
    int32_t last_output; /* 1..2147483562, or the state's own before the first draw */

    int64_t* table() { return entries + RAN2_TABLE_SIZE; }
};

inline void scaled_open(scaled_chain& c, const ran2_state& state)
{
    c.slot = ran2_scale_table(state, c.table());
    c.last_output = state.last_output;
}

inline void scaled_close(scaled_chain& c, ran2_state& state)
{
    ran2_unscale_table(c.table(), state);
    state.last_output = c.last_output;
}

/* The scaled chain's steps over n precomputed states of both components. */
[[gnu::always_inline]] inline void shuffle_block(scaled_chain& c, const int32_t* w, const int32_t* s2,
                                                 float* out, int n)
{
    int64_t* table = c.table();
    int64_t slot = c.slot;
    int32_t last = c.last_output;
    for (int i = 0; i < n; ++i) out[i] = ran2_value(last = ran2_scaled_output(table, slot, w[i], s2[i]));
    c.slot = slot;
    c.last_output = last;
}

/*
** n single draws.  The word and the state are copied into locals first: the
** caller's could alias each other, and the stores and reloads that forces
** would put a round trip through memory on the chain.
*/
[[gnu::always_inline]] inline void single_draws(ran2_state* state, int32_t* word, float* out, int n)
{
    ran2_state s = *state;
    int32_t w = *word;
    for (int i = 0; i < n; ++i) out[i] = ran2_r(&s, &w);
    *state = s;
    *word = w;
}

#if defined(__x86_64__)

/*
** AVX2 lanes of one component: G groups of 8 consecutive states, one per
** 32-bit lane, with the constants of the jump by 8G.
*/
template <int G>
struct lanes_avx2 {
    static constexpr int count = 8 * G; /* states per block */
    __m256i states[G];
    __m256i modulus, jump, jump_quotient; /* m, a = A^(8G) mod m and floor(a 2^32 / m) */
};

/*
** s a mod m in every 32-bit lane, for s < 2^32 and a < m, given
** a' = floor(a 2^32 / m) (multiplication with a precomputed quotient):
** q = floor(s a' / 2^32) is floor(s a / m) or one less, so s a - q m lies in
** [0, 2m), below 2^32, and is exact when computed modulo 2^32 with 32-bit
** products; one conditional subtraction leaves the residue.  Eight states
** per vector, against four for the 64-bit fold of the SSE2 lanes.
*/
__attribute__((target("avx2"))) inline __m256i mulmod_quotient_avx2(__m256i s, __m256i a,
                                                                    __m256i a_quotient, __m256i m)
{
    /* The high halves of the 64-bit products s a': even lanes shifted
       down, odd lanes already in place. */
    __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(s, a_quotient), 32);
    __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(s, 32), _mm256_srli_epi64(a_quotient, 32));
    __m256i q = _mm256_blend_epi32(even, odd, 0xaa);
    __m256i r = _mm256_sub_epi32(_mm256_mullo_epi32(s, a), _mm256_mullo_epi32(q, m));
    /* r - m wraps to above r exactly when r < m: the unsigned minimum is the residue. */
    return _mm256_min_epu32(r, _mm256_sub_epi32(r, m));
}

/* The states of the 8G draws after s: in draw order, lane i holds
   A^(i+1) s mod m. */
template <lane_order ORDER, int G>
__attribute__((target("avx2"))) inline void start_lanes(lanes_avx2<G>& v, int32_t s, const component& k)
{
    static_assert(8 * G <= MAX_LANES);
    v.modulus = _mm256_set1_epi32(static_cast<int>(k.modulus));
    v.jump = _mm256_set1_epi32(static_cast<int>(k.powers[8 * G - 1]));
    v.jump_quotient = _mm256_set1_epi32(static_cast<int>(k.quotients[8 * G - 1]));
    const __m256i start = _mm256_set1_epi32(s);
    /* Lane i takes the power of draw halves[i] of its group. */
    const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int g = 0; g < G; ++g) {
        __m256i powers = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.powers + 8 * g));
        __m256i quotients = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k.quotients + 8 * g));
        if constexpr (ORDER == lane_order::halves) {
            powers = _mm256_permutevar8x32_epi32(powers, halves);
            quotients = _mm256_permutevar8x32_epi32(quotients, halves);
        }
        v.states[g] = mulmod_quotient_avx2(start, powers, quotients, v.modulus);
    }
}

/* The 8G states in draw order. */
template <int G>
__attribute__((target("avx2"))) inline void store_lanes(const lanes_avx2<G>& v, int32_t* out)
{
    for (int g = 0; g < G; ++g)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), v.states[g]);
}

/* The 8G states, in halves order, scaled in draw order: the even lanes and
   then the odd ones multiplied by RAN2_SCALE, which fits the 32 bits
   pmuludq takes. */
template <int G>
__attribute__((target("avx2"))) inline void store_lanes(const lanes_avx2<G>& v, int64_t* out)
{
    const __m256i scale = _mm256_set1_epi64x(RAN2_SCALE);
    for (int g = 0; g < G; ++g) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g),
                            _mm256_mul_epu32(v.states[g], scale));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g + 4),
                            _mm256_mul_epu32(_mm256_srli_epi64(v.states[g], 32), scale));
    }
}

/* On to the next 8G draws. */
template <int G>
__attribute__((target("avx2"))) inline void jump_lanes(lanes_avx2<G>& v)
{
    for (int g = 0; g < G; ++g)
        v.states[g] = mulmod_quotient_avx2(v.states[g], v.jump, v.jump_quotient, v.modulus);
}

/* SSE2 lanes: as for AVX2 with groups of 4 states, each split into its even
   and odd states. */
template <int G>
struct lanes_sse2 {
    static constexpr int count = 4 * G; /* states per block */
    __m128i even[G], odd[G];
    __m128i fold, modulus, jump; /* c, m and A^(4G) mod m in every lane */
};

/*
** mulmod_sse2: every 64-bit lane s (0 <= s < 2^31) times a (a < m) mod m.
** With m = 2^31 - c and 2^31 = c (mod m), a value x = lo + 2^31 hi is
** congruent to lo + c hi, where lo is its low 31 bits:
**   p  = s a               < 2^62, so hi(p) < 2^31 and c hi(p) < 2^39 fit;
**   x1 = lo(p) + c hi(p)   < 2^31 + c 2^31 = (c + 1) 2^31, so hi(x1) <= c;
**   x2 = lo(x1) + c hi(x1) <= 2^31 - 1 + c^2 < 2^31 + 2^16 < 2m.
** So x2 - m < m and one conditional subtraction leaves the residue.  Every
** multiplicand (s, a, hi(p), c, hi(x1)) is below 2^32 as pmuludq requires,
** and the results' upper 32 bits are 0, ready for the next step.
*/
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

/* In draw order the even 64-bit lanes hold a group's draws 0 and 2, the
   odd ones 1 and 3; in halves order 0 and 1, then 2 and 3. */
template <lane_order ORDER, int G>
inline void start_lanes(lanes_sse2<G>& v, int32_t s, const component& k)
{
    static_assert(4 * G <= MAX_LANES);
    v.fold = _mm_set1_epi64x(k.fold);
    v.modulus = _mm_set1_epi64x(k.modulus);
    v.jump = _mm_set1_epi64x(k.powers[4 * G - 1]);
    const __m128i start = _mm_set1_epi64x(static_cast<uint32_t>(s));
    for (int g = 0; g < G; ++g) {
        __m128i powers = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.powers + 4 * g));
        __m128i even, odd;
        if constexpr (ORDER == lane_order::halves) {
            even = _mm_unpacklo_epi32(powers, _mm_setzero_si128());
            odd = _mm_unpackhi_epi32(powers, _mm_setzero_si128());
        } else {
            even = _mm_and_si128(powers, _mm_set1_epi64x(0xffffffff));
            odd = _mm_srli_epi64(powers, 32);
        }
        v.even[g] = mulmod_sse2(start, even, v.fold, v.modulus);
        v.odd[g] = mulmod_sse2(start, odd, v.fold, v.modulus);
    }
}

template <int G>
inline void store_lanes(const lanes_sse2<G>& v, int32_t* out)
{
    for (int g = 0; g < G; ++g)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g),
                         _mm_or_si128(v.even[g], _mm_slli_epi64(v.odd[g], 32)));
}

/* Scaled, from halves order: the 64-bit lanes multiplied in place are in draw order. */
template <int G>
inline void store_lanes(const lanes_sse2<G>& v, int64_t* out)
{
    const __m128i scale = _mm_set1_epi64x(RAN2_SCALE);
    for (int g = 0; g < G; ++g) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g), _mm_mul_epu32(v.even[g], scale));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * g + 2), _mm_mul_epu32(v.odd[g], scale));
    }
}

template <int G>
inline void jump_lanes(lanes_sse2<G>& v)
{
    for (int g = 0; g < G; ++g) {
        v.even[g] = mulmod_sse2(v.even[g], v.jump, v.fold, v.modulus);
        v.odd[g] = mulmod_sse2(v.odd[g], v.jump, v.fold, v.modulus);
    }
}

/*
** Groups per component.  For states alone, enough vectors that the jumps'
** latency overlaps (8 AVX2 groups measured faster than 4); in a fill, where
** the shuffle chain sets the pace, few enough that both components' vectors
** stay in the 16 registers (one AVX2 group measured faster than two).
*/
constexpr int AVX2_GROUPS = 8, AVX2_FILL_GROUPS = 1;
constexpr int SSE2_GROUPS = 4, SSE2_FILL_GROUPS = 2;

/*
** The loops over blocks, the same for both lane types.  They are inlined
** into functions compiled for their lanes' instruction set, and the lane
** operations inlined into them there.
*/

/* n (a multiple of Lanes::count, > 0) states of one component from s into
   out, plain or scaled; returns the last. */
template <class Lanes, typename Out>
[[gnu::always_inline]] inline int32_t component_blocks(int32_t s, const component& k, Out* out, int n)
{
    Lanes v;
    start_lanes<order_of<Out>>(v, s, k);
    for (int done = 0;; done += Lanes::count) {
        store_lanes(v, out + done);
        if (done + Lanes::count == n) return state_of(out[n - 1]);
        jump_lanes(v);
    }
}

/*
** Draws n >= 0 into out from a word that cannot reach 0 on the way (not 0
** and not the first modulus), in blocks: the states of block b + 1 are
** computed while the shuffle chain runs through block b, on the scaled
** table or (Scaled false) the plain one.  The draws past the last whole
** block are single ones.
*/
template <class Lanes, bool Scaled>
[[gnu::always_inline]] inline void fill_blocks(ran2_state* state, int32_t* word, float* out, int n)
{
    constexpr int L = Lanes::count;
    int blocks = n / L;
    if (blocks > 0) {
        Lanes first, second;
        start_lanes<lane_order::draws>(first, *word, FIRST);
        start_lanes<lane_order::draws>(second, state->second_state, SECOND);
        int32_t w[L], s2[L];
        if constexpr (Scaled) {
            scaled_chain c;
            scaled_open(c, *state);
            for (int b = 0; b < blocks; ++b) {
                store_lanes(first, w);
                store_lanes(second, s2);
                jump_lanes(first);
                jump_lanes(second);
                shuffle_block(c, w, s2, out + b * L, L);
            }
            scaled_close(c, *state);
        } else {
            int32_t last = state->last_output;
            for (int b = 0; b < blocks; ++b) {
                store_lanes(first, w);
                store_lanes(second, s2);
                jump_lanes(first);
                jump_lanes(second);
                shuffle_block(state, last, w, s2, out + b * L, L);
            }
            state->last_output = last;
        }
        *word = w[L - 1];
        state->second_state = s2[L - 1];
    }
    single_draws(state, word, out + blocks * L, n - blocks * L);
}

template <typename Out>
__attribute__((target("avx2"))) int32_t blocks_avx2(int32_t s, const component& k, Out* out, int n)
{
    return component_blocks<lanes_avx2<AVX2_GROUPS>>(s, k, out, n);
}

template <typename Out>
int32_t blocks_sse2(int32_t s, const component& k, Out* out, int n)
{
    return component_blocks<lanes_sse2<SSE2_GROUPS>>(s, k, out, n);
}

template <bool Scaled>
__attribute__((target("avx2"))) void fill_avx2(ran2_state* state, int32_t* word, float* out, int n)
{
    fill_blocks<lanes_avx2<AVX2_FILL_GROUPS>, Scaled>(state, word, out, n);
}

template <bool Scaled>
void fill_sse2(ran2_state* state, int32_t* word, float* out, int n)
{
    fill_blocks<lanes_sse2<SSE2_FILL_GROUPS>, Scaled>(state, word, out, n);
}

#endif

/* Lanes of a block of `path` (1 for the scalar one). */
int block_lanes(ran2_path path)
{
#if defined(__x86_64__)
    if (path == ran2_path::avx2) return lanes_avx2<AVX2_GROUPS>::count;
    if (path == ran2_path::sse2) return lanes_sse2<SSE2_GROUPS>::count;
#endif
    (void)path;
    return 1;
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

namespace {

template <typename Out>
int components_on(ran2_path path, int32_t* word, int32_t* second_state, Out* w_out, Out* s2_out, int n)
{
    assert(*word > 0 && n >= 0 && ran2_path_available(path));
    /* 0 is absorbing and only the modulus itself reaches it (the multiplier
       is invertible mod the prime modulus): stop after that one draw. */
    if (*word == RAN2_MODULUS_1) n = std::min(n, 1);
    int whole = path == ran2_path::scalar ? 0 : n - n % block_lanes(path);
#if defined(__x86_64__)
    if (whole > 0) {
        auto blocks = path == ran2_path::avx2 ? blocks_avx2<Out> : blocks_sse2<Out>;
        *word = blocks(*word, FIRST, w_out, whole);
        *second_state = blocks(*second_state, SECOND, s2_out, whole);
    }
#endif
    steps_scalar(*word, *second_state, w_out + whole, s2_out + whole, n - whole);
    return n;
}

} // namespace

int ran2_components_path(ran2_path path, int32_t* word, int32_t* second_state, int32_t* w_out,
                         int32_t* s2_out, int n)
{
    return components_on(path, word, second_state, w_out, s2_out, n);
}

int ran2_scaled_components_path(ran2_path path, int32_t* word, int32_t* second_state,
                                int64_t* w_out, int64_t* s2_out, int n)
{
    return components_on(path, word, second_state, w_out, s2_out, n);
}

int ran2_scaled_components(int32_t* word, int32_t* second_state, int64_t* w_out, int64_t* s2_out,
                           int n)
{
    return components_on(ran2_best_path(), word, second_state, w_out, s2_out, n);
}

int ran2_components(int32_t* word, int32_t* second_state, int32_t* w_out, int32_t* s2_out, int n)
{
    return ran2_components_path(ran2_best_path(), word, second_state, w_out, s2_out, n);
}

namespace {

template <bool Scaled>
void fill_on(ran2_path path, ran2_state* state, int32_t* word, float* out, int n)
{
    assert(n >= 0 && ran2_path_available(path));
    /* Re-seeds, and the draw from the first modulus to 0 with the re-seed
       that follows, are single draws; after them no word reaches 0. */
    int done = 0;
    while (done < n && (*word <= 0 || *word == RAN2_MODULUS_1)) out[done++] = ran2_r(state, word);
#if defined(__x86_64__)
    if (path == ran2_path::avx2) return fill_avx2<Scaled>(state, word, out + done, n - done);
    if (path == ran2_path::sse2) return fill_sse2<Scaled>(state, word, out + done, n - done);
#endif
    /* The scalar steps gain nothing from being taken apart from the draws,
       nor from the scaled chain: one at a time, the components' own steps
       are as long as the plain chain (measured the same speed). */
    single_draws(state, word, out + done, n - done);
}

} // namespace

void ran2_fill_path(ran2_path path, ran2_state* state, int32_t* word, float* out, int n)
{
    fill_on<true>(path, state, word, out, n);
}

void ran2_fill_plain_path(ran2_path path, ran2_state* state, int32_t* word, float* out, int n)
{
    fill_on<false>(path, state, word, out, n);
}

void ran2_fill(ran2_state* state, int32_t* word, float* out, int n)
{
    ran2_fill_path(ran2_best_path(), state, word, out, n);
}
