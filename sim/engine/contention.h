/*
** Contention: every user's request slot of a frame, the winners (users
** whose slot nobody else chose) in increasing slot order, and the first
** request time of each user's current packet.
**
** contend() draws the N slots (users 1..N, N draws), stamps the packets
** that had no request yet (every user's in the first frame, afterwards the
** last frame's winners', which started over with a fresh packet) and fills
** winner[1..succ].  Three strategies give the same winners from the same
** draws; which one a run uses depends on N and m alone:
**   dense      per-slot first and last requesters (m / DENSE_SLOTS_PER_USER <= N);
**   few users  at most FEW_USERS users over many slots: each user's place
**              among the others, by counting;
**   sparse     otherwise: the requests sorted by slot in O(N).
** The strategies draw nothing but the slots; their passes take chain steps
** of the draw source.
*/
#ifndef RMAC_ENGINE_CONTENTION_H
#define RMAC_ENGINE_CONTENTION_H

#include <bit>
#include <cassert>
#include <cstdint>
#include <vector>

#include "sim/engine/draw_source.h"
#include "sim/engine/picks.h"
#include "rmacsim/frame_simulation.h"
#include "sim/slot_table.h"

namespace engine {

enum class contention_strategy { dense, few_users, sparse };

namespace {

/*
** Where m / DENSE_SLOTS_PER_USER > N (integer division, that is m >= 8N + 8)
** a frame orders its N requests by slot instead of keeping per-slot arrays,
** so that no per-frame work grows with m.
*/
constexpr int DENSE_SLOTS_PER_USER = 8;

/* Frames of at most this many users over many slots find their winners by
   counting (N^2 / 8 vector steps, N^2 / 4 for slots beyond 16 bits) rather
   than by sorting. */
constexpr int FEW_USERS = 32;

/* The strategy a run of N users over m slots uses. */
inline contention_strategy contention_strategy_for(int N, int m)
{
    if (m / DENSE_SLOTS_PER_USER <= N) return contention_strategy::dense;
    return N <= FEW_USERS ? contention_strategy::few_users : contention_strategy::sparse;
}

struct contention {
    int N = 0, m = 0;          /* users >= 1, request slots >= 1 */
    contention_strategy strategy = contention_strategy::dense;
    std::vector<int32_t> chosen_slot;         /* per user 1..N: this frame's slot 1..m;
                                                 15 entries of padding past N */
    std::vector<double> first_request_time;   /* per user 1..N, seconds: start of the slot of
                                                 the current packet's first request */
    double request_slot_time = REQUEST_SLOT_TIME; /* r, seconds per request slot, > 0 */
    int fresh_winners = -1;   /* the last frame's winners, winner[1..fresh_winners], hold packets
                                 not yet requested for; -1: every user does (the first frame) */
    std::vector<int32_t> winner;  /* winners by increasing slot, 1-based; one slack entry */

    slot_table slots; /* dense without SSE2, m <= SLOT_TABLE_MAX_SLOTS: slot choice by table */
    std::vector<int32_t> last_requester;  /* dense: per slot, the last user choosing it; 0: none
                                             (0 between frames) */
    std::vector<int32_t> earlier_requester; /* dense: per slot chosen this frame, the user who
                                               chose it before the last one; 0: none */
    std::vector<double> slot_start;       /* dense: per slot s, (s - 1) r, seconds */
    std::vector<uint64_t> requests;        /* sparse: slot << 32 | user, one per user */
    std::vector<uint64_t> sorted_requests; /* sparse: scratch of the counting sort */
    std::vector<uint32_t> bucket_start;    /* sparse: counting-sort buckets + 1 */
    uint64_t bucket_scale = 0;             /* sparse: bucket = (slot - 1) * scale >> 32 */
    std::vector<int32_t> winner_by_place;  /* few users: winner by place in slot order,
                                              0 between frames; a spare entry past N */
};

/* Readies c for N users over m slots of request_slot_time seconds with the given
   strategy (few users: N <= FEW_USERS). */
inline void contention_setup(contention& c, int N, int m, contention_strategy strategy,
                             double request_slot_time = REQUEST_SLOT_TIME)
{
    assert(N >= 1 && m >= 1);
    assert(strategy != contention_strategy::few_users || N <= FEW_USERS);
    c.N = N;
    c.m = m;
    c.strategy = strategy;
    c.request_slot_time = request_slot_time;
    c.fresh_winners = -1;
    const size_t users = static_cast<size_t>(N) + 1;
    c.first_request_time.assign(users, 0.0);
    /* Padding: slots are picked sixteen users at a time. */
    c.chosen_slot.assign(users + 15, 0);
    if (strategy == contention_strategy::dense) {
        /* Three more: the slot scan reads four slots at a time. */
        c.last_requester.assign(static_cast<size_t>(m) + 4, 0);
        c.earlier_requester.assign(static_cast<size_t>(m) + 4, 0);
        /* The products the stamps would form, formed once. */
        c.slot_start.assign(static_cast<size_t>(m) + 1, 0.0);
        for (int j = 1; j <= m; ++j) c.slot_start[static_cast<size_t>(j)] = (j - 1) * request_slot_time;
#if !defined(__SSE2__)
        /* Without a vector unit to pick slots in, a table does it. */
        if (m <= SLOT_TABLE_MAX_SLOTS) slot_table_build(c.slots, m);
#endif
    } else {
        c.requests.assign(static_cast<size_t>(N), 0);
        c.sorted_requests.assign(static_cast<size_t>(N), 0);
        c.winner_by_place.assign(static_cast<size_t>(N) + 1, 0);
        uint64_t buckets = std::bit_ceil(static_cast<uint64_t>(N));
        c.bucket_start.assign(buckets + 1, 0);
        /* floor(buckets * 2^32 / m): monotone in the slot and below `buckets` for slot <= m. */
        c.bucket_scale = (buckets << 32) / static_cast<uint64_t>(m);
    }
    /* One slack entry: winner collection writes one past the last winner. */
    const bool dense = strategy == contention_strategy::dense;
    c.winner.assign(static_cast<size_t>(dense ? m : N) + 2, 0);
}

/*
** Sorts the sparse strategy's requests by slot in O(N): a counting sort on
** a monotone bucket of the slot (about one request per bucket), then an
** insertion sort that only meets the few requests sharing a bucket.
*/
template <typename Draws>
RMAC_INLINE void sort_requests(contention& c, Draws& d)
{
    const int N = c.N;
    uint64_t* req = c.requests.data();
    uint64_t* out = c.sorted_requests.data();
    uint32_t* start = c.bucket_start.data();
    const uint64_t scale = c.bucket_scale;
    const int buckets = static_cast<int>(c.bucket_start.size()) - 1;
    auto bucket = [scale](uint64_t key) RMAC_BODY {
        return static_cast<uint32_t>((((key >> 32) - 1) * scale) >> 32);
    };
    pumped_for<8>(d, 0, buckets + 1, [&](int b) RMAC_BODY { start[b] = 0; });
    pumped_for<8>(d, 0, N, [&](int i) RMAC_BODY { ++start[bucket(req[i]) + 1]; });
    pumped_for<8>(d, 0, buckets, [&](int b) RMAC_BODY { start[b + 1] += start[b]; });
    pumped_for<8>(d, 0, N, [&](int i) RMAC_BODY { out[start[bucket(req[i])]++] = req[i]; });
    pumped_for<8>(d, 1, N, [&](int i) RMAC_BODY {
        uint64_t key = out[i];
        int j = i;
        for (; j > 0 && out[j - 1] > key; --j) out[j] = out[j - 1];
        out[j] = key;
    });
    pumped_for<8>(d, 0, N, [&](int i) RMAC_BODY { req[i] = out[i]; });
}

/*
** Stamps the first request of every packet that had none yet: its slot's start in
** the frame at t, t + (slot - 1) r, the product taken from `slot_start` where it is
** given (per slot 1..m).  Reads the last frame's winners, so runs before they are
** replaced.
*/
template <int PUMP_EVERY = 8, bool OFTEN_ALL = false, typename Draws>
RMAC_INLINE void stamp_fresh_packets(contention& c, Draws& d, double t,
                                     const double* slot_start = nullptr)
{
    const int32_t* chosen = c.chosen_slot.data();
    double* first_request = c.first_request_time.data();
    const double r = c.request_slot_time;
    if (c.fresh_winners < 0 || (OFTEN_ALL && c.fresh_winners == c.N)) {
        /* Every user's packet (the first frame, or every user won the last,
           which OFTEN_ALL expects often): four users at a time, each the
           same products and sums. */
        typedef int32_t i32x4 __attribute__((vector_size(16)));
        typedef double f64x4 __attribute__((vector_size(32)));
        int u = 1;
        for (; u + 3 <= c.N; u += 4) {
            i32x4 slot;
            __builtin_memcpy(&slot, chosen + u, sizeof slot);
            const f64x4 stamp = t + __builtin_convertvector(slot - 1, f64x4) * r;
            __builtin_memcpy(first_request + u, &stamp, sizeof stamp);
        }
        for (; u <= c.N; ++u) first_request[u] = t + (chosen[u] - 1) * r;
        c.fresh_winners = 0;
        return;
    }
    const int32_t* fresh = c.winner.data() + 1;
    if (slot_start != nullptr)
        pumped_for<PUMP_EVERY>(d, 0, c.fresh_winners, [&](int i) RMAC_BODY {
            int32_t u = fresh[i];
            first_request[u] = t + slot_start[chosen[u]];
        });
    else
        pumped_for<PUMP_EVERY>(d, 0, c.fresh_winners, [&](int i) RMAC_BODY {
            int32_t u = fresh[i];
            first_request[u] = t + (chosen[u] - 1) * r;
        });
}

/*
** Dense: one pass over the users records for each slot its last requester
** and the one before; a slot has exactly one requester when it has a last
** and no earlier one.  A slot chosen this frame has its earlier requester
** written this frame (0 by its first requester), so only the last
** requesters need clearing for the next.
**
** Chain steps, each build's fastest as measured: the AVX2 build's slot
** picks take none (the steps' registers made its vector loop reload its
** constants), the pass over the users one every eight, the winners' test
** one every two groups.  The baseline build, whose parts of a frame run in
** functions of their own (frame_loop.h), takes one every group of picks,
** every four users and every group tested: with fewer draws left to make
** on the spot, less of the chain's latency goes unhidden (a tenth of its
** time; bench/README.md).
*/
template <bool WIDE>
constexpr int DENSE_PICKS_PUMP = WIDE ? 0 : 1;
template <bool WIDE>
constexpr int DENSE_USERS_PUMP = WIDE ? 8 : 4;
template <bool WIDE>
constexpr int DENSE_TEST_PUMP = WIDE ? 2 : 1;

template <bool WIDE = false, typename Draws>
RMAC_INLINE int contend_dense(contention& c, Draws& d, double t)
{
    const int N = c.N;
    const int m = c.m;
    int32_t* chosen = c.chosen_slot.data();
    int32_t* win = c.winner.data();
    int32_t* last = c.last_requester.data();
    int32_t* earlier = c.earlier_requester.data();
    int succ = 0;
    draw_slots<DENSE_PICKS_PUMP<WIDE>, WIDE>(d, chosen, N, m, c.slots);
    pumped_for<DENSE_USERS_PUMP<WIDE>>(d, 1, N + 1, [&](int u) RMAC_BODY {
        const int32_t j = chosen[u];
        earlier[j] = last[j];
        last[j] = u;
    });
    stamp_fresh_packets(c, d, t, c.slot_start.data());
#if defined(__SSE2__)
    /*
    ** Slots 1..4 groups, four at a time in the vector unit, sixty-four to a
    ** word of winning bits; then the winners of the word in order.  The
    ** arrays have room for a last group that reaches past m; their entries
    ** there stay 0 and never win.  The AVX2 build clears the word's last
    ** requesters after its winners; the baseline build, where the compiler
    ** makes that loop a string store (slow to start), clears them in the
    ** test and reads the winners from a copy.
    */
    const int groups = (m - 1) / 4 + 1;
    for (int g0 = 0; g0 < groups; g0 += 16) {
        const int in_word = groups - g0 < 16 ? groups - g0 : 16;
        int32_t* word_last = last + 1 + 4 * g0;
        const int32_t* word_earlier = earlier + 1 + 4 * g0;
        uint64_t won = 0;
        [[maybe_unused]] int32_t word_copy[64]; /* baseline build: word_last as it was */
        pumped_for<DENSE_TEST_PUMP<WIDE>>(d, 0, in_word, [&](int g) RMAC_BODY {
            const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(word_last + 4 * g));
            const __m128i e =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(word_earlier + 4 * g));
            const __m128i zero = _mm_setzero_si128();
            const __m128i single = _mm_andnot_si128(_mm_cmpeq_epi32(l, zero), _mm_cmpeq_epi32(e, zero));
            won |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(single))) << (4 * g);
            if constexpr (!WIDE) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(word_copy + 4 * g), l);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(word_last + 4 * g), zero);
            }
        });
        const int32_t* requester = WIDE ? word_last : word_copy;
        for (; won != 0; won &= won - 1) win[++succ] = requester[std::countr_zero(won)];
        if constexpr (WIDE)
            for (int g = 0; g < in_word; ++g)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(word_last + 4 * g), _mm_setzero_si128());
    }
#else
    pumped_for<4>(d, 1, m + 1, [&](int j) RMAC_BODY {
        int32_t l = last[j];
        win[succ + 1] = l;
        succ += l != 0 && earlier[j] == 0;
        last[j] = 0;
    });
#endif
    return succ;
}

#if defined(__SSE2__)
/*
** For each user u of N <= 8 * GROUPS, in lower[u - 1], how many users chose
** a lower slot, and in same[u - 1] how many chose u's (u included).  Slots
** fit 16-bit lanes (m <= INT16_MAX), so eight users share a register and
** every group stays in registers while each other user is compared with
** all of them.  chosen's padding covers the last group's extra lanes.
** Returns two bits per user u, bits 2(u - 1) and 2u - 1, set where u's slot
** is u's alone (those of the extra lanes are arbitrary).
*/
template <int GROUPS, typename Draws>
RMAC_INLINE uint64_t count_places_16(Draws& d, const int32_t* chosen, int N,
                                     int16_t (&lower)[FEW_USERS], int16_t (&same)[FEW_USERS])
{
    __m128i slots[GROUPS], below[GROUPS], equal[GROUPS];
    for (int g = 0; g < GROUPS; ++g) {
        const int32_t* at = chosen + 1 + 8 * g;
        slots[g] = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4)));
        below[g] = equal[g] = _mm_setzero_si128();
    }
    pumped_for<2>(d, 1, N + 1, [&](int v) RMAC_BODY {
        const __m128i other = _mm_set1_epi16(static_cast<int16_t>(chosen[v]));
        for (int g = 0; g < GROUPS; ++g) {
            below[g] = _mm_sub_epi16(below[g], _mm_cmpgt_epi16(slots[g], other));
            equal[g] = _mm_sub_epi16(equal[g], _mm_cmpeq_epi16(slots[g], other));
        }
    });
    for (int g = 0; g < GROUPS; ++g) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + 8 * g), below[g]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(same + 8 * g), equal[g]);
    }
    uint64_t alone = 0;
    for (int g = 0; g < GROUPS; ++g)
        alone |= static_cast<uint64_t>(_mm_movemask_epi8(
                     _mm_cmpeq_epi16(equal[g], _mm_set1_epi16(1))))
                 << (16 * g);
    return alone;
}

/*
** The same for N <= 16 * GROUPS, sixteen users a vector in the compiler's
** vector types: one register each in the AVX2 build.
*/
template <int GROUPS, typename Draws>
RMAC_INLINE uint64_t count_places_16_wide(Draws& d, const int32_t* chosen, int N,
                                          int16_t (&lower)[FEW_USERS], int16_t (&same)[FEW_USERS])
{
    typedef int16_t i16x16 __attribute__((vector_size(32)));
    typedef int32_t i32x16 __attribute__((vector_size(64)));
    static_assert(16 * GROUPS <= FEW_USERS);
    i16x16 slots[GROUPS], below[GROUPS], equal[GROUPS];
    for (int g = 0; g < GROUPS; ++g) {
        i32x16 at;
        __builtin_memcpy(&at, chosen + 1 + 16 * g, sizeof at);
        slots[g] = __builtin_convertvector(at, i16x16);
        below[g] = equal[g] = i16x16{};
    }
    pumped_for<2>(d, 1, N + 1, [&](int v) RMAC_BODY {
        const i16x16 other = i16x16{} + static_cast<int16_t>(chosen[v]);
        for (int g = 0; g < GROUPS; ++g) {
            below[g] -= slots[g] > other;
            equal[g] -= slots[g] == other;
        }
    });
    uint64_t alone = 0;
    for (int g = 0; g < GROUPS; ++g) {
        __builtin_memcpy(lower + 16 * g, &below[g], sizeof below[g]);
        __builtin_memcpy(same + 16 * g, &equal[g], sizeof equal[g]);
        const i16x16 single = equal[g] == 1;
        __m128i half[2];
        __builtin_memcpy(half, &single, sizeof half);
        alone |= (static_cast<uint64_t>(_mm_movemask_epi8(half[0])) |
                  static_cast<uint64_t>(_mm_movemask_epi8(half[1])) << 16)
                 << (32 * g);
    }
    return alone;
}
#endif

/*
** Few users: a user whose slot nobody else chose wins, and the number of
** requests in lower slots is its place in slot order (distinct between
** winners, and never that of a colliding group).  The counting loops never
** branch.  The passes take a chain step every two rounds, which measured
** best: with so few draws a frame the ring stays about full, and fewer
** steps leave it short.
*/
template <bool WIDE = false, typename Draws>
RMAC_INLINE int contend_few_users(contention& c, Draws& d, double t)
{
    const int N = c.N;
    assert(N <= FEW_USERS);
    [[maybe_unused]] const int m = c.m;
    int32_t* chosen = c.chosen_slot.data();
    int32_t* win = c.winner.data();
    int succ = 0;
    draw_slots<0, WIDE>(d, chosen, N, c.m, c.slots);
    stamp_fresh_packets<2, true>(c, d, t);
    int32_t* by_place = c.winner_by_place.data(); /* 0 where no winner, as left */
#if defined(__SSE2__)
    if (m <= INT16_MAX) {
        /* Eight users a register (the AVX2 build: sixteen). */
        int16_t lower[FEW_USERS], same[FEW_USERS];
        uint64_t alone;
        if constexpr (WIDE) {
            if (N <= 16)
                alone = count_places_16_wide<1>(d, chosen, N, lower, same);
            else
                alone = count_places_16_wide<2>(d, chosen, N, lower, same);
        } else {
            switch ((N + 7) / 8) {
            case 1: alone = count_places_16<1>(d, chosen, N, lower, same); break;
            case 2: alone = count_places_16<2>(d, chosen, N, lower, same); break;
            case 3: alone = count_places_16<3>(d, chosen, N, lower, same); break;
            default: alone = count_places_16<4>(d, chosen, N, lower, same); break;
            }
        }
        /* Most frames of few users over many slots have no collision at
           all: then every user wins, the places are 0..N-1, and each user
           goes straight to its own. */
        static_assert(2 * FEW_USERS <= 64, "two bits a user in one word");
        const uint64_t everyone = 2 * N == 64 ? ~0ull : (1ull << (2 * N)) - 1;
        if ((alone & everyone) == everyone) {
            pumped_for<2>(d, 1, N + 1, [&](int u) RMAC_BODY { win[lower[u - 1] + 1] = u; });
            return N;
        }
        /* Winners' places are distinct, so only stores: the others' entries
           all go to the spare by_place[N]. */
        pumped_for<2>(d, 1, N + 1, [&](int u) RMAC_BODY {
            by_place[same[u - 1] == 1 ? lower[u - 1] : N] = u;
        });
    } else {
        /* Four users at a time against every other: chosen has room for a
           last group that reaches past N, whose extra lanes are unused. */
        int32_t lower[FEW_USERS + 3], same[FEW_USERS + 3];
        uint64_t alone = 0; /* bit u - 1: u's slot is u's alone */
        for (int g = 1; g <= N; g += 4) {
            const __m128i slots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chosen + g));
            __m128i below = _mm_setzero_si128(), equal = _mm_setzero_si128();
            pumped_for<4>(d, 1, N + 1, [&](int v) RMAC_BODY {
                const __m128i other = _mm_set1_epi32(chosen[v]);
                below = _mm_sub_epi32(below, _mm_cmpgt_epi32(slots, other));
                equal = _mm_sub_epi32(equal, _mm_cmpeq_epi32(slots, other));
            });
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + g - 1), below);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(same + g - 1), equal);
            alone |= static_cast<uint64_t>(_mm_movemask_ps(
                         _mm_castsi128_ps(_mm_cmpeq_epi32(equal, _mm_set1_epi32(1)))))
                     << (g - 1);
        }
        const uint64_t everyone = (1ull << N) - 1;
        if ((alone & everyone) == everyone) {
            for (int u = 1; u <= N; ++u) win[lower[u - 1] + 1] = u;
            return N;
        }
        for (int u = 1; u <= N; ++u)
            by_place[lower[u - 1]] = same[u - 1] == 1 ? u : by_place[lower[u - 1]];
    }
#else
    pumped_for<1>(d, 1, N + 1, [&](int u) RMAC_BODY {
        const int32_t slot = chosen[u];
        int lower = 0, same = 0;
        for (int v = 1; v <= N; ++v) {
            lower += chosen[v] < slot;
            same += chosen[v] == slot;
        }
        by_place[lower] = same == 1 ? u : by_place[lower];
    });
#endif
    pumped_for<2>(d, 0, N, [&](int i) RMAC_BODY {
        win[succ + 1] = by_place[i];
        succ += by_place[i] != 0;
        by_place[i] = 0;
    });
    return succ;
}

/* Sparse: the requests sorted by slot; a request wins when neither neighbour
   in slot order shares its slot. */
template <bool WIDE = false, typename Draws>
RMAC_INLINE int contend_sparse(contention& c, Draws& d, double t)
{
    const int N = c.N;
    int32_t* chosen = c.chosen_slot.data();
    int32_t* win = c.winner.data();
    uint64_t* req = c.requests.data();
    int succ = 0;
    draw_slots<1, WIDE>(d, chosen, N, c.m, c.slots);
    pumped_for<8>(d, 1, N + 1, [&](int u) RMAC_BODY {
        req[u - 1] = static_cast<uint64_t>(chosen[u]) << 32 | static_cast<uint32_t>(u);
    });
    stamp_fresh_packets(c, d, t);
    sort_requests(c, d);
    uint64_t prev_slot = 0;
    pumped_for<8>(d, 0, N, [&](int i) RMAC_BODY {
        uint64_t slot = req[i] >> 32;
        uint64_t next_slot = i + 1 < N ? req[i + 1] >> 32 : ~0ull;
        win[succ + 1] = static_cast<int32_t>(req[i] & 0xffffffffu);
        succ += slot != prev_slot && slot != next_slot;
        prev_slot = slot;
    });
    return succ;
}

/* The frame at t: draws every user's request slot, stamps the fresh packets,
   fills winner[1..succ] by increasing slot and returns succ.  The winners'
   packets are fresh from then on. */
template <bool WIDE = false, typename Draws>
RMAC_INLINE int contend(contention& c, Draws& d, double t)
{
    int succ;
    if (c.strategy == contention_strategy::dense)
        succ = contend_dense<WIDE>(c, d, t);
    /* The bound on N written out: it shapes the compiled loops. */
    else if (c.strategy == contention_strategy::few_users && c.N <= FEW_USERS)
        succ = contend_few_users<WIDE>(c, d, t);
    else
        succ = contend_sparse<WIDE>(c, d, t);
    /* Served or dropped, every winner starts over with a fresh packet. */
    c.fresh_winners = succ;
    return succ;
}

} // namespace
} // namespace engine

#endif
