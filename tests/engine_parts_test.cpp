/*
** Each part of the fast replication against its obvious version: the
** departure book against a time-ordered list, the free set against "take
** the a-th free element" on a plain array, bit selection against a loop
** over bits, the vector picks against the scalar formula, the backward
** decoding of ranks against the free set's takes, the grant order
** against the plain random arrangement, and the contention strategies
** against a per-slot count and each other on the same draws.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/engine/bit_select.h"
#include "sim/engine/contention.h"
#include "sim/engine/departure_book.h"
#include "sim/engine/draw_source.h"
#include "sim/engine/free_set.h"
#include "sim/engine/grant_order.h"
#include "sim/engine/lehmer_decode.h"
#include "sim/engine/picks.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/ran2.h"
#include "util/ran2_scaled.h"

namespace {

using namespace engine;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/* A small deterministic stream of test inputs, independent of the engine. */
struct test_stream {
    uint64_t x;
    uint64_t next()
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

/* Both ways of selecting bits where the processor has both. */
std::vector<bool> deposit_modes()
{
    if (fast_bit_deposit()) return {false, true};
    return {false};
}

/* ---------------------------------------------------------------- bit select */

int nth_set_bit(uint64_t x, int r)
{
    for (int bit = 0; bit < 64; ++bit)
        if ((x >> bit & 1) && --r == 0) return bit;
    return -1;
}

template <bool DEPOSIT>
void check_select(uint64_t x)
{
    for (int r = 1; r <= std::popcount(x); ++r) {
        const int want = nth_set_bit(x, r);
        ASSERT_EQ(select_bit<DEPOSIT>(x, r), want) << std::hex << x << std::dec << " r " << r;
        ASSERT_EQ(select_mask<DEPOSIT>(x, r), 1ull << want) << std::hex << x << " r " << r;
    }
}

TEST(BitSelect, EveryRankOfEdgeAndRandomWordsAgainstALoopOverBits)
{
    std::vector<uint64_t> words = {1, 2, 1ull << 63, ~0ull, 0x8000000000000001ull,
                                   0xff00000000000000ull, 0x00000000000000ffull,
                                   0x0101010101010101ull, 0x8080808080808080ull,
                                   0xaaaaaaaaaaaaaaaaull, 0x5555555555555555ull,
                                   0x00ff00ff00ff00ffull, 0xfffffffffffffffeull,
                                   0x7fffffffffffffffull};
    for (int i = 0; i < 256; ++i) words.push_back(static_cast<uint64_t>(i) << (8 * (i % 8)));
    test_stream s{88172645463325252ull};
    for (int i = 0; i < 3000; ++i) {
        uint64_t x = s.next();
        if (i % 3 == 1) x &= s.next(); /* sparser */
        if (i % 3 == 2) x |= s.next(); /* denser */
        if (x != 0) words.push_back(x);
    }
    for (bool deposit : deposit_modes()) {
        SCOPED_TRACE(deposit ? "bit deposit" : "portable");
        for (uint64_t x : words) {
            if (deposit)
                check_select<true>(x);
            else
                check_select<false>(x);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

/* ------------------------------------------------------------------ free set */

/* The a-th element of 1..n whose flag is clear; sets it. */
int take_nth_free(std::vector<char>& taken, int a)
{
    for (size_t v = 1; v < taken.size(); ++v)
        if (!taken[v] && --a == 0) {
            taken[v] = 1;
            return static_cast<int>(v);
        }
    return 0;
}

template <bool DEPOSIT>
void check_free_set(free_set& f, int n, test_stream& s)
{
    free_set_fill(f, n);
    std::vector<char> taken(static_cast<size_t>(n) + 1, 0);
    for (int left = n; left >= 1; --left) {
        /* The first, the last and random ranks. */
        const int a = left % 5 == 0 ? 1 : left % 5 == 1 ? left : 1 + s.below(left);
        const int want = take_nth_free(taken, a);
        ASSERT_EQ(free_set_take<DEPOSIT>(f, a), want) << "n " << n << " left " << left << " a " << a;
    }
}

TEST(FreeSet, TakesTheAthFreeElementAsAPlainArrayDoes)
{
    /* Around one word, the linear words' limit (16 words, 1024) and the tree's
       powers of two; refilled smaller and larger so that storage is reused. */
    const int sizes[] = {1, 2, 63, 64, 65, 127, 128, 129, 1000, 1023, 1024, 1025, 1088,
                         1089, 2048, 2049, 4100, 65, 3000, 1};
    for (bool deposit : deposit_modes()) {
        SCOPED_TRACE(deposit ? "bit deposit" : "portable");
        free_set f;
        test_stream s{2463534242ull};
        for (int n : sizes) {
            if (deposit)
                check_free_set<true>(f, n, s);
            else
                check_free_set<false>(f, n, s);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

/* --------------------------------------------------------------------- picks */

#if defined(__SSE2__)
const int PICK_COUNTS[] = {1, 2, 3, 7, 50, 1000, 32767, 40000, 4194303, 4194304, 4194305,
                           8388607, 8388608, 8388609, 16777215, 16777216, 16777217,
                           16777219, 100000007, 1073741824, 2147483646, 2147483647};

/*
** Combined outputs at the edges of the value range and of the cap, and on
** both sides of every slot boundary of some counts (the largest output of
** each slot and the next), up to `boundaries` per count; a multiple of
** eight of them.
*/
std::vector<int32_t> edge_outputs(int boundaries = 64)
{
    std::vector<int32_t> out = {1, 2, 3, 1000, 2147483562, 2147483561, 2147483560, 2147483400,
                                2147483307, 2147483306, 2147483305, 2147483178, 2147483177,
                                2147483050, 2147483049, 1073741781, 1073741782};
    test_stream s{7};
    for (int i = 0; i < 4000; ++i) out.push_back(1 + static_cast<int32_t>(s.next() % 2147483562u));
    for (int n : {2, 3, 7, 50, 1000, 40000, 4194304}) {
        const int step = n / boundaries + 1;
        for (int slot = 1; slot < n; slot += step) {
            /* The largest output of the slot, by bisection: the slot never
               decreases with the output. */
            int32_t lo = 1, hi = 2147483562; /* slot(lo) <= slot < slot(hi) */
            while (hi - lo > 1) {
                const int32_t mid = lo + (hi - lo) / 2;
                (pick_slot(ran2_value(mid), n) <= slot ? lo : hi) = mid;
            }
            out.insert(out.end(), {lo, hi});
        }
    }
    while (out.size() % 8 != 0) out.push_back(1);
    return out;
}

/*
** The low words the draw ring holds for the outputs: the difference of
** entry and second state either as it is (positive) or before the wrap
** that brings it into range (below 1), in turn.
*/
std::vector<int32_t> low_words_of(const std::vector<int32_t>& out)
{
    std::vector<int32_t> low(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const int32_t difference = i % 2 == 0 ? out[i] : out[i] - (RAN2_MODULUS_1 - 1);
        low[i] = static_cast<int32_t>(
            static_cast<uint32_t>(static_cast<int64_t>(difference) * RAN2_SCALE));
    }
    return low;
}

/*
** Every vector pick of the low words for count n, LANES at a time: the
** outputs, and the slot and the rank of each draw by the way for every
** count (picks[0], picks[1]) and, where n allows, by the exact-only way
** (picks[2], picks[3]; else left alone).  Forced inline, so that it
** compiles for the instruction set of its caller.
*/
template <int LANES>
RMAC_INLINE void vector_picks(const std::vector<int32_t>& low, int n, std::vector<int32_t>& outputs,
                              std::vector<int32_t> (&picks)[4])
{
    typedef pick_lanes<LANES> L;
    const typename L::f32 n_float = typename L::f32{} + static_cast<float>(n);
    for (size_t i = 0; i < low.size(); i += LANES) {
        typename L::i32 o;
        outputs_of_low<LANES>(&low[i], o);
        __builtin_memcpy(&outputs[i], &o, sizeof o);
        pick_slots<LANES, false>(&low[i], &picks[0][i], n_float, n);
        pick_ranks_less_one<LANES, false>(&low[i], &picks[1][i], n_float);
        if (n <= UNCAPPED_MOST_COUNT) {
            pick_slots<LANES, true>(&low[i], &picks[2][i], n_float, n);
            pick_ranks_less_one<LANES, true>(&low[i], &picks[3][i], n_float);
        }
    }
}

typedef void (*vector_picks_way)(const std::vector<int32_t>&, int, std::vector<int32_t>&,
                                 std::vector<int32_t> (&)[4]);

#if defined(__x86_64__) && defined(__GNUC__)
/* The same compiled as the engine's AVX2 build compiles it. */
template <int LANES>
[[gnu::target("avx2,bmi,bmi2,popcnt")]] void vector_picks_avx2(
    const std::vector<int32_t>& low, int n, std::vector<int32_t>& outputs,
    std::vector<int32_t> (&picks)[4])
{
    vector_picks<LANES>(low, n, outputs, picks);
}
#endif

/* Four and eight lanes, in each instruction set the engine is compiled for
   that this processor runs. */
std::vector<vector_picks_way> vector_pick_ways()
{
    std::vector<vector_picks_way> ways = {vector_picks<4>, vector_picks<8>};
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        ways.insert(ways.end(), {vector_picks_avx2<4>, vector_picks_avx2<8>});
#endif
    return ways;
}

TEST(Picks, ManyAtOnceEqualTheScalarFormula)
{
    const std::vector<int32_t> want_out = edge_outputs(), low = low_words_of(want_out);
    int way_number = 0;
    for (auto way : vector_pick_ways())
        for (int n : PICK_COUNTS) {
            SCOPED_TRACE(testing::Message() << "way " << way_number++ / std::size(PICK_COUNTS) << " n " << n);
            std::vector<int32_t> outputs(low.size());
            std::vector<int32_t> picks[4];
            for (auto& p : picks) p.assign(low.size(), -1);
            way(low, n, outputs, picks);
            for (size_t i = 0; i < low.size(); ++i) {
                ASSERT_EQ(ran2_output_of_low(static_cast<uint32_t>(low[i])), want_out[i]);
                ASSERT_EQ(outputs[i], want_out[i]) << "low word " << low[i];
                const int want = pick_slot(ran2_value(want_out[i]), n);
                ASSERT_EQ(picks[0][i], want) << "output " << want_out[i];
                ASSERT_EQ(picks[1][i] + 1, want) << "output " << want_out[i];
                if (n <= UNCAPPED_MOST_COUNT) {
                    ASSERT_EQ(picks[2][i], want) << "output " << want_out[i];
                    ASSERT_EQ(picks[3][i] + 1, want) << "output " << want_out[i];
                }
            }
        }
}

/* Without the cap the picks of every count up to UNCAPPED_MOST_COUNT are the
   same (the largest outputs are those the cap acts on), and of twice it not. */
TEST(Picks, TheCapChangesNoPickUpToItsBound)
{
    for (int n : {1, 2, 3, 1000, 4194303 / 3, UNCAPPED_MOST_COUNT - 1, UNCAPPED_MOST_COUNT,
                  2 * UNCAPPED_MOST_COUNT}) {
        bool differs = false;
        for (int32_t o = 2147483562; o > 2147483562 - 400; --o) {
            const float v = static_cast<float>(RAN2_VALUE_SCALE * o);
            differs |= pick_slot(v, n) != pick_slot(ran2_value(o), n);
        }
        EXPECT_EQ(differs, n > UNCAPPED_MOST_COUNT) << n;
    }
}
#endif

/* A draw source of either kind from `seed`, with what it needs kept alive. */
struct ahead_source {
    ran2_state start;
    drawn_ahead_buffers buffers;
    drawn_ahead d;
    explicit ahead_source(int32_t seed)
    {
        int32_t word = seed;
        ran2_reseed(&start, &word);
        d = drawn_ahead_open(start, word, buffers);
    }
};

/*
** Through the rare draws whose shifted slot is wrong and is repaired (the
** stream of seed -241 reaches its first at draw 9204, that of -403 at
** 11655): the source's outputs, taken in runs of every length, drawn ahead
** by loops between them and passed unread, are the scalar draws, across the
** moves of its arrays.
*/
TEST(DrawSource, DrawnAheadEqualsTheScalarDrawsThroughRepairs)
{
    for (int32_t seed : {-241, -403}) {
        SCOPED_TRACE(seed);
        ahead_source a(seed);
        ran2_state plain;
        int32_t word = seed;
        std::vector<int32_t> got(AHEAD);
        uint32_t n = 1;
        for (int drawn = 0, round = 0; drawn < 20000; ++round) {
            int sum = 0;
            pumped_for<1>(a.d, 0, round % 11, [&](int i) { sum += i; });
            if (round % 13 == 12) {
                draws_pass(a.d, 100);
                for (int i = 0; i < 100; ++i) ran2_r_output(&plain, &word);
                drawn += 100;
            }
            draws_take(a.d, got.data(), n);
            for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(got[i], ran2_r_output(&plain, &word)) << drawn + i;
            drawn += static_cast<int>(n);
            n = n % 151 + 1;
        }
    }
}

TEST(Picks, RequestSlotsOfAFrameEqualTheScalarDraws)
{
    const int users[] = {1, 3, 15, 16, 17, 31, 33, 100};
    const int slots[] = {1, 2, 50, 5000, 40000, 4194304, 4194305, 16777219};
    for (int m : slots) {
        slot_table table;
#if !defined(__SSE2__)
        if (m <= SLOT_TABLE_MAX_SLOTS) slot_table_build(table, m);
#endif
        ahead_source a(-77);
        single_draws single{ran2_state{}, -77, 0, 0, {}};
        ran2_state plain;
        int32_t word = -77;
        for (int N : users) {
            SCOPED_TRACE(testing::Message() << "N " << N << " m " << m);
            std::vector<int32_t> chosen(static_cast<size_t>(N) + 16), alone(chosen);
            /* Four lanes at a time for some user counts, eight for the others. */
            if (N % 2 == 0) {
                draw_slots<1, false>(a.d, chosen.data(), N, m, table);
                draw_slots<0, true>(single, alone.data(), N, m, table);
            } else {
                draw_slots<1, true>(a.d, chosen.data(), N, m, table);
                draw_slots<0, false>(single, alone.data(), N, m, table);
            }
            for (int u = 1; u <= N; ++u) {
                const int want = pick_slot(ran2_r(&plain, &word), m);
                ASSERT_EQ(chosen[u], want) << u;
                ASSERT_EQ(alone[u], want) << u;
            }
        }
        /* Exactly N draws each: the streams go on together. */
        const int32_t next = ran2_r_output(&plain, &word);
        EXPECT_EQ(draws_next(a.d), next);
        EXPECT_EQ(draws_next(single), next);
    }
}

/* The (n, a, b) of every step, from the engine's blocks. */
template <int PUMP, int STEPS, int PICK_PUMP, bool WIDE, typename Draws>
std::vector<int> rank_steps(Draws& d, int count)
{
    std::vector<int> steps;
    rank_pair_steps<PUMP, STEPS, PICK_PUMP, WIDE>(d, count, [&](int n, int a, int b) {
        steps.insert(steps.end(), {n, a, b});
    });
    return steps;
}

TEST(Picks, RankPairsEqualTheScalarDrawsInStreamOrder)
{
    const int counts[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 65, 200};
    ahead_source a(-5);
    single_draws single{ran2_state{}, -5, 0, 0, {}};
    ran2_state plain;
    int32_t word = -5;
    for (int count : counts)
        for (int way = 0; way < 4; ++way) {
            SCOPED_TRACE(testing::Message() << "count " << count << " way " << way);
            std::vector<int> want;
            for (int n = count; n >= 1; --n) {
                const int a = pick_slot(ran2_r(&plain, &word), n);
                const int b = pick_slot(ran2_r(&plain, &word), n);
                want.insert(want.end(), {n, a, b});
            }
            std::vector<int> got_ahead, got_single;
            if (way == 0) {
                got_ahead = rank_steps<2, 16, 0, false>(a.d, count);
                got_single = rank_steps<2, 16, 0, true>(single, count);
            } else if (way == 1) {
                got_ahead = rank_steps<2, 16, 1, true>(a.d, count);
                got_single = rank_steps<2, 16, 1, false>(single, count);
            } else if (way == 2) {
                got_ahead = rank_steps<1, 8, 1, false>(a.d, count);
                got_single = rank_steps<1, 8, 1, true>(single, count);
            } else {
                got_ahead = rank_steps<1, 8, 1, true>(a.d, count);
                got_single = rank_steps<1, 8, 1, false>(single, count);
            }
            ASSERT_EQ(got_ahead, want);
            ASSERT_EQ(got_single, want);
        }
    const int32_t next = ran2_r_output(&plain, &word);
    EXPECT_EQ(draws_next(a.d), next);
    EXPECT_EQ(draws_next(single), next);
}

/* ------------------------------------------------------------ lehmer decode */

/* Every way of decoding the processor runs. */
std::vector<void (*)(const int16_t*, const int32_t*, int, int16_t*)> lehmer_decoders()
{
    std::vector<void (*)(const int16_t*, const int32_t*, int, int16_t*)> ways = {lehmer_decode_narrow};
#if defined(RMAC_LEHMER_WIDE)
    if (lehmer_wide_available()) ways.push_back(lehmer_decode_wide);
#endif
    return ways;
}

TEST(LehmerDecode, ChosenStepsTakeWhatTheForwardTakesFromTheSetTake)
{
    test_stream s{11};
    free_set f;
    for (int n : {1, 2, 7, 8, 9, 64, 65, 300, 1000, LEHMER_MOST_VALUES})
        for (int tokens : {1, 2, 8, 9, 26, 63, LEHMER_MOST_TOKENS}) {
            if (tokens > n) continue;
            SCOPED_TRACE(testing::Message() << "n " << n << " tokens " << tokens);
            std::vector<int16_t> code(static_cast<size_t>(n));
            std::vector<int> taken(static_cast<size_t>(n));
            free_set_fill(f, n);
            for (int j = 0; j < n; ++j) {
                /* The first and the last rank often: the edges of the raise. */
                const int left = n - j, pick = s.below(4);
                code[j] = static_cast<int16_t>(pick == 0 ? 1 : pick == 1 ? left : 1 + s.below(left));
                taken[j] = free_set_take<false>(f, code[j]);
            }
            /* Distinct steps, increasing, the last step among them now and then. */
            std::vector<int32_t> step;
            for (int j = 0; j < n && static_cast<int>(step.size()) < tokens; ++j)
                if (s.below(n) < 2 * tokens || n - j <= tokens - static_cast<int>(step.size()))
                    step.push_back(j);
            for (auto decode : lehmer_decoders()) {
                int16_t value[LEHMER_MOST_TOKENS];
                decode(code.data(), step.data(), static_cast<int>(step.size()), value);
                for (size_t t = 0; t < step.size(); ++t)
                    ASSERT_EQ(value[t], taken[step[t]]) << "step " << step[t];
            }
        }
}

/* --------------------------------------------------------------- grant order */

/* The four ways take the rank picks four and eight lanes at a time, two each. */
template <bool DEPOSIT, bool FEW>
void grant_into(grant_order& g, drawn_ahead& d, const std::vector<int32_t>& win, int succ, int k)
{
    grant_order_draw<DEPOSIT, FEW, DEPOSIT != FEW>(g, d, win.data(), succ, k);
}

TEST(GrantOrder, EqualsThePlainRandomArrangement)
{
    struct sizes {
        int succ, k;
    } cases[] = {{1, 1},     {2, 1},     {5, 26},     {27, 27},    {63, 10},  {64, 64},
                 {64, 100},  {65, 1},    {65, 64},    {65, 65},    {100, 26}, {100, 100},
                 {200, 150}, {1024, 26}, {1024, 1024}, {1025, 64}, {1025, 65}, {1500, 300},
                 {3000, 3000}, {3000, 1},  {3000, 2},   {2999, 63},  {736, 26}};
    for (bool deposit : deposit_modes())
        for (bool few : {false, true}) {
            SCOPED_TRACE(std::string(deposit ? "bit deposit" : "portable") +
                         (few ? ", few draws" : ""));
            ahead_source a(-31);
            int32_t word = -31; /* the plain arrangement draws from this thread's stream */
            grant_order g;
            grant_order_setup(g, 3000);
            for (const sizes& c : cases) {
                SCOPED_TRACE(testing::Message() << "succ " << c.succ << " k " << c.k);
                std::vector<int32_t> win(static_cast<size_t>(c.succ) + 2);
                for (int i = 1; i <= c.succ; ++i) win[i] = 7 * i + 3;
                std::vector<int> order(static_cast<size_t>(c.succ) + 1);
                generate_uniform_distribution_pattern(order.data(), &word, c.succ);
                if (deposit && few) grant_into<true, true>(g, a.d, win, c.succ, c.k);
                if (deposit && !few) grant_into<true, false>(g, a.d, win, c.succ, c.k);
                if (!deposit && few) grant_into<false, true>(g, a.d, win, c.succ, c.k);
                if (!deposit && !few) grant_into<false, false>(g, a.d, win, c.succ, c.k);
                for (int j = 1; j <= std::min(c.succ, c.k); ++j)
                    ASSERT_EQ(g.granted[j], win[order[j]]) << "data slot " << j;
            }
            /* Two draws a step: the streams go on together. */
            EXPECT_EQ(ran2_value(draws_next(a.d)), ran2(&word));
        }
}

/* ---------------------------------------------------------------- contention */

/* One frame the obvious way: the slots, then a count per slot. */
struct plain_contention {
    int N, m;
    ran2_state state;
    int32_t word;
    std::vector<double> first_request;
    std::vector<int> last_winners; /* -1 entry: every user is fresh */
    std::vector<int> winners;
    std::vector<int> frame(double t)
    {
        std::vector<int> slot(static_cast<size_t>(N) + 1), count(static_cast<size_t>(m) + 1),
            last(static_cast<size_t>(m) + 1);
        for (int u = 1; u <= N; ++u) {
            slot[u] = pick_slot(ran2_r(&state, &word), m);
            ++count[slot[u]];
            last[slot[u]] = u;
        }
        const bool everyone = !last_winners.empty() && last_winners[0] == -1;
        for (int u = 1; u <= N; ++u)
            if (everyone || std::find(last_winners.begin(), last_winners.end(), u) != last_winners.end())
                first_request[u] = t + (slot[u] - 1) * REQUEST_SLOT_TIME;
        std::vector<int> win;
        for (int s = 1; s <= m; ++s)
            if (count[s] == 1) win.push_back(last[s]);
        last_winners = win;
        return win;
    }
};

TEST(Contention, StrategiesEqualAPerSlotCountOnTheSameDraws)
{
    struct sizes {
        int N, m;
    } cases[] = {{1, 1},   {1, 100},   {5, 1},      {7, 7},     {13, 700},   {16, 8},
                 {17, 32767}, {25, 40000}, {32, 1000}, {32, 33}, {33, 1000}, {100, 50},
                 {200, 5000}, {1000, 400}, {40, 16777219}};
    const contention_strategy all[] = {contention_strategy::dense, contention_strategy::few_users,
                                       contention_strategy::sparse};
    for (const sizes& c : cases)
        for (contention_strategy strategy : all) {
            if (strategy == contention_strategy::few_users && c.N > FEW_USERS) continue;
            if (strategy == contention_strategy::dense && c.m > 1000000) continue;
            SCOPED_TRACE(testing::Message() << "N " << c.N << " m " << c.m << " strategy "
                                            << static_cast<int>(strategy));
            contention fast;
            contention_setup(fast, c.N, c.m, strategy);
            ahead_source a(-9);
            plain_contention plain{c.N, c.m, ran2_state{}, -9,
                                   std::vector<double>(static_cast<size_t>(c.N) + 1), {-1}, {}};
            double t = frame_request_offset(c.m, 3);
            const int frames = c.m > 100000 ? 4 : 60; /* the plain count is O(m) a frame */
            for (int f = 0; f < frames; ++f, t += FRAME_LENGTH) {
                /* The slot picks four and eight lanes at a time, in turn. */
                const int succ = f % 2 == 0 ? contend<false>(fast, a.d, t) : contend<true>(fast, a.d, t);
                const std::vector<int> want = plain.frame(t);
                ASSERT_EQ(succ, static_cast<int>(want.size())) << "frame " << f;
                for (int i = 0; i < succ; ++i) ASSERT_EQ(fast.winner[i + 1], want[i]) << f;
                for (int u = 1; u <= c.N; ++u)
                    ASSERT_TRUE(same_bits(fast.first_request_time[u], plain.first_request[u]))
                        << "frame " << f << " user " << u;
            }
            EXPECT_EQ(draws_next(a.d), ran2_r_output(&plain.state, &plain.word));
        }
}

/* ------------------------------------------------------------ departure book */

/* Every departure handed to the book, summed the obvious way at the end. */
struct listed_departure {
    double time, first_request;
    int user;
    uint64_t created;
};

/*
** Sums the list in event-list order: by time, the most recently created
** first among equal times; counts only (transient, end].
*/
void plain_book(std::vector<listed_departure> list, int N, double transient, double end,
                std::vector<double>& delay_sum, std::vector<double>& delivered)
{
    std::sort(list.begin(), list.end(), [](const listed_departure& a, const listed_departure& b) {
        return a.time < b.time || (a.time == b.time && a.created > b.created);
    });
    delay_sum.assign(static_cast<size_t>(N) + 1, 0.0);
    delivered.assign(static_cast<size_t>(N) + 1, 0.0);
    for (const listed_departure& d : list)
        if (d.time > transient && d.time <= end) {
            delay_sum[d.user] += d.time - d.first_request;
            delivered[d.user] += 1;
        }
}

struct book_case {
    const char* what;
    int N, most_served, frames;
    double gap, slot_time; /* frame to frame, departure to departure, seconds */
    int transient_at, end_at; /* frame and slot of the departure the span starts and ends on
                                 (frame -1: before everything, frames: after everything) */
};

TEST(DepartureBook, SumsInTheEventListsOrder)
{
    /*
    ** Slots of 1/32 and frames 27 slots apart: the 28th departure of a frame
    ** falls exactly on the next frame's first, the 29th on its second, and so
    ** on, so that equal times meet the flush bound and each other (all these
    ** times are exact).  Few users, so that a user often has several.
    */
    const double s = 1.0 / 32;
    const book_case cases[] = {
        {"three users, at most three served", 3, 3, 400, 27 * s, s, 5, 390},
        {"ties, 30 users, often all served", 30, 30, 400, 27 * s, s, 5, 390},
        {"ties, 40 served at most", 40, 40, 300, 27 * s, s, 10, 290},
        {"ties, 60 served, three frames overlap", 60, 60, 300, 27 * s, s, 3, 280},
        {"ties, span ends after every departure", 45, 45, 200, 27 * s, s, -1, 200},
        {"summed at creation, 27 at most", 30, 27, 300, 27 * s, s, 4, 290},
        {"real frames and slots", 60, 60, 300, FRAME_LENGTH, DATA_SLOT_TIME, 20, 280},
        {"real, 27 at most", 50, 27, 300, FRAME_LENGTH, DATA_SLOT_TIME, 20, 280},
    };
    for (const book_case& c : cases) {
        SCOPED_TRACE(c.what);
        test_stream rs{12345};
        /* The frames: bases by addition, served counts, distinct users, and the
           first request times of their packets. */
        std::vector<double> base(static_cast<size_t>(c.frames));
        std::vector<std::vector<int32_t>> granted(static_cast<size_t>(c.frames));
        std::vector<std::vector<double>> first(static_cast<size_t>(c.frames));
        double b = 3.0;
        for (int f = 0; f < c.frames; ++f, b += c.gap) {
            base[f] = b;
            assert(c.most_served <= c.N);
            /* Mostly near the most, so that frames overlap, and now and then any. */
            const int served = f % 3 == 0 ? 1 + rs.below(c.most_served)
                                          : c.most_served - rs.below(std::min(c.most_served, 6));
            std::vector<int32_t> users(static_cast<size_t>(c.N));
            for (int u = 0; u < c.N; ++u) users[u] = u + 1;
            for (int j = 0; j < served; ++j) std::swap(users[j], users[j + rs.below(c.N - j)]);
            /* Often the user of an earlier frame's departure at the same time,
               where the slots and the frames line up. */
            const int lag = static_cast<int>(std::lround(c.gap / c.slot_time));
            for (int back = 1; f >= back && c.gap == lag * c.slot_time && back <= 2; ++back)
                for (int j = 1; j <= served; ++j) {
                    const std::vector<int32_t>& earlier = granted[f - back];
                    const int at = j + back * lag;
                    if (at >= static_cast<int>(earlier.size()) || rs.below(2) == 0) continue;
                    const auto it = std::find(users.begin(), users.end(), earlier[at]);
                    if (it - users.begin() >= served) std::swap(users[j - 1], *it);
                }
            granted[f].assign(1, 0);
            granted[f].insert(granted[f].end(), users.begin(), users.begin() + served);
            first[f].assign(static_cast<size_t>(c.N) + 1, 0.0);
            for (int u = 1; u <= c.N; ++u)
                first[f][u] = b - 0.37 * static_cast<double>(rs.next() % 1000003) / 1000003.0;
        }
        auto time_of = [&](int frame, int slot) {
            if (frame < 0) return 0.0;
            if (frame >= c.frames) return 1e6;
            return base[frame] + slot * c.slot_time;
        };
        const double transient = time_of(c.transient_at, 5), end = time_of(c.end_at, 30);
        departure_book book;
        book_setup(book, c.N, c.most_served, transient, end, c.slot_time);
        std::vector<listed_departure> list;
        single_draws d{ran2_state{}, -1, 0, 0, {}};
        uint64_t created = 0, tied = 0, bound_ties = 0;
        std::map<std::pair<double, int>, std::vector<uint64_t>> at_time; /* (time, user) */
        for (int f = 0; f < c.frames; ++f) {
            const int served = static_cast<int>(granted[f].size()) - 1;
            book_frame<false>(book, d, base[f], served, granted[f].data(), first[f].data());
            for (int j = 1; j <= served; ++j) {
                const int u = granted[f][j];
                const double t = base[f] + j * c.slot_time;
                const bool tie = !at_time[{t, u}].empty();
                tied += tie;
                bound_ties += tie && j == 1;
                at_time[{t, u}].push_back(created);
                list.push_back({t, first[f][u], u, created++});
            }
        }
        /* What waits is only what later frames can still precede: a few frames'
           worth, however long the run. */
        EXPECT_LE(book.ring.size(), 16u * static_cast<uint64_t>(c.most_served));
        book_finish<false>(book);
        std::vector<double> delay_sum, delivered;
        plain_book(list, c.N, transient, end, delay_sum, delivered);
        if (c.slot_time == s && c.most_served > IMMEDIATE_MAX_DATA_SLOTS) {
            /* The edges the case is for: one user's equal times, also on a flush bound. */
            EXPECT_GT(tied, 0u);
            EXPECT_GT(bound_ties, 0u);
        }
        EXPECT_EQ(book.immediate, c.most_served <= IMMEDIATE_MAX_DATA_SLOTS);
        for (int u = 1; u <= c.N; ++u) {
            EXPECT_TRUE(same_bits(book.delay_sum[u], delay_sum[u]))
                << "user " << u << ": " << book.delay_sum[u] << " vs " << delay_sum[u];
            EXPECT_TRUE(same_bits(book.delivered_count[u], delivered[u]))
                << "user " << u << ": " << book.delivered_count[u] << " vs " << delivered[u];
        }
    }
}

/* The ring of waiting departures makes room for every frame's and keeps every
   live entry, also when a frame needs exactly one entry more than there is. */
TEST(DepartureBook, RingMakesRoomAndKeepsTheLiveEntries)
{
    departure_book b;
    test_stream rs{99};
    uint64_t exact_fits = 0, one_over = 0;
    for (int step = 0; step < 3000; ++step) {
        const uint64_t live = b.ring_end - b.ring_begin, size = b.ring.size();
        uint64_t more = 1 + static_cast<uint64_t>(rs.below(100));
        /* Fits exactly, or one entry over, while the ring stays small. */
        if (step % 5 == 1 && size > live && size - live <= 2000) more = size - live;
        if (step % 5 == 3 && size - live < 2000) more = size - live + 1;
        exact_fits += live + more == size;
        one_over += live + more == size + 1;
        book_reserve(b, more);
        const uint64_t mask = b.ring.size() - 1;
        ASSERT_GE(b.ring.size(), live + more) << "step " << step;
        for (uint64_t p = b.ring_begin; p < b.ring_end; ++p)
            ASSERT_EQ(b.ring[p & mask].time, static_cast<double>(p)) << "step " << step;
        for (uint64_t i = 0; i < more; ++i, ++b.ring_end)
            b.ring[b.ring_end & mask] = {static_cast<double>(b.ring_end), 0.0, 1, 1};
        /* Summed from the front: most, some or none. */
        const uint64_t now_live = b.ring_end - b.ring_begin;
        b.ring_begin += step % 3 == 0 ? now_live
                                      : static_cast<uint64_t>(rs.below(static_cast<int>(now_live) + 1));
    }
    EXPECT_GT(exact_fits, 0u);
    EXPECT_GT(one_over, 0u);
}

} // namespace
