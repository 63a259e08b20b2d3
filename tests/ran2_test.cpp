/*
** The generator against its reference sequences, its re-initialisation rules
** and its output bounds, its batch form against single draws on every
** vector path, and the exponential variate built on it.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "tests/cli_runner.h"
#include "rmacsim/ran2.h"
#include "util/ran2_scaled.h"
#include "rmacsim/ran2_batch.h"
#include "util/ran2_paths.h"
#include "tests/ran2_literal.h"

namespace {

struct reference_sequence {
    int32_t word;
    std::vector<std::string> values; /* printed with %.9g */
};

std::vector<reference_sequence> read_sequences(const std::string& file)
{
    std::vector<reference_sequence> seqs;
    std::istringstream in(read_file(file));
    std::string line;
    while (std::getline(in, line)) {
        long long w;
        int count;
        if (std::sscanf(line.c_str(), "### WORD COUNT: %lld %d", &w, &count) == 2)
            seqs.push_back({static_cast<int32_t>(w), {}});
        else if (!seqs.empty() && !line.empty())
            seqs.back().values.push_back(line);
    }
    return seqs;
}

std::string g9(float x)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(x));
    return buffer;
}

TEST(Ran2, ReferenceSequences)
{
    std::vector<reference_sequence> seqs = read_sequences(RMAC_GOLDEN_DIR "/ran2.txt");
    ASSERT_GE(seqs.size(), 5u);
    for (const reference_sequence& s : seqs) {
        SCOPED_TRACE("word " + std::to_string(s.word));
        int32_t w = s.word;
        for (size_t i = 0; i < s.values.size(); ++i) EXPECT_EQ(g9(ran2(&w)), s.values[i]) << i;
    }
}

/* A negative word fixes the stream whatever was drawn before, on any state. */
TEST(Ran2, NegativeWordRestartsTheStream)
{
    ran2_state a, b;
    int32_t wa = 5, wb = -99;
    for (int i = 0; i < 17; ++i) ran2_r(&a, &wa);
    ran2_r(&b, &wb);
    wa = wb = -123456;
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ran2_r(&a, &wa), ran2_r(&b, &wb));
        EXPECT_EQ(wa, wb);
        EXPECT_GE(wa, 0);
        EXPECT_LE(wa, 2147483562);
    }
}

/* 0 and the most negative word both start from 1, as -1 does. */
TEST(Ran2, EdgeWordsStartLikeMinusOne)
{
    for (int32_t edge : {0, INT32_MIN}) {
        SCOPED_TRACE(edge);
        ran2_state a, b;
        int32_t we = edge, w1 = -1;
        for (int i = 0; i < 50; ++i) ASSERT_EQ(ran2_r(&a, &we), ran2_r(&b, &w1)) << i;
    }
}

/* -2147483563 sets the first component to its modulus, i.e. to the absorbing 0;
   the word it leaves is 0, so the next draw starts over from 1. */
TEST(Ran2, ModulusWordLeavesZero)
{
    ran2_state s, t;
    int32_t w = -2147483563, w1 = -1;
    ran2_r(&s, &w);
    EXPECT_EQ(w, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ran2_r(&s, &w), ran2_r(&t, &w1));
}

TEST(Ran2, OutputStaysInsideTheOpenInterval)
{
    ran2_state s;
    int32_t w = -1;
    float lo = 1, hi = 0;
    for (int i = 0; i < 1000000; ++i) {
        float x = ran2_r(&s, &w);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    EXPECT_GT(lo, 0.0f);
    EXPECT_LT(hi, 1.0f);
}

/* The largest combined output rounds to 1.0 in single precision; it and every
   value above 1 - 1.2e-7 come back as 1 - 2^-23. */
TEST(Ran2, CapReplacesValuesNearOne)
{
    const float cap = static_cast<float>(1.0 - 1.2e-7);
    EXPECT_EQ(static_cast<double>(cap), 1.0 - std::ldexp(1.0, -23));
    /* With the second component at 1 its next state is 40692; a table entry v
       then combines to v - 40692 (+ 2147483562 when below 1). */
    struct {
        int32_t entry;
        float expected;
    } cases[] = {
        {40692, cap},                                     /* 2147483562, the largest */
        {40692 - 64, cap},                                /* rounds to 1 - 2^-24 */
        {40692 - 1000, static_cast<float>((1.0 / 2147483563.0) * 2147482562.0)},
        {40693, static_cast<float>(1.0 / 2147483563.0)},  /* the smallest, 1 */
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        ran2_state s;
        s.second_state = 1;
        for (int32_t& e : s.shuffle_table) e = c.entry;
        int32_t w = 17;
        EXPECT_EQ(ran2_r(&s, &w), c.expected);
    }
}

/* The folded product equals the remainder-quotient step over the whole word
   range (every 13th word) and at its edges. */
TEST(Ran2, ShuffleSlotIsTheQuotient)
{
    for (int32_t q = 0; q < RAN2_TABLE_SIZE; ++q)
        for (int32_t d = -40; d <= 40; ++d) {
            int64_t x = static_cast<int64_t>(q) * RAN2_SHUFFLE_DIVISOR + d;
            if (x < 0 || x > 2147483562) continue;
            ASSERT_EQ(ran2_shuffle_slot(static_cast<int32_t>(x)), x / RAN2_SHUFFLE_DIVISOR) << x;
        }
    for (int64_t x = 0; x <= 2147483562; x += 997)
        ASSERT_EQ(ran2_shuffle_slot(static_cast<int32_t>(x)), x / RAN2_SHUFFLE_DIVISOR) << x;
}

/* What one block of differences showed. */
struct difference_counts {
    uint64_t differences = 0; /* examined */
    uint64_t wrong = 0;       /* whose shifted slot is wrong */
    uint64_t flagged = 0;     /* that the suspect test flags */
    uint64_t unrepaired = 0;  /* whose slot after the test and the repair is wrong */
    uint64_t bad_values = 0;  /* whose output is wrong */
};

/*
** The differences y - wrap for y in first..last (wrap 0, or the largest
** output for those that wrap into it), all of whose outputs y have slot q.
** Free of branches, so that it runs in the vector unit.
*/
[[gnu::always_inline]] inline difference_counts count_differences(int64_t first, int64_t last,
                                                                  int64_t wrap, int64_t q)
{
    difference_counts c;
    int64_t scaled = (first - wrap) * RAN2_SCALE;
    for (int64_t y = first; y <= last; ++y, scaled += RAN2_SCALE) {
        const int64_t shifted = ran2_scaled_slot(scaled) & (RAN2_TABLE_SIZE - 1);
        const bool suspect = ran2_scaled_suspect(scaled);
        const int64_t slot = suspect ? ran2_scaled_repair(scaled) : shifted;
        c.wrong += shifted != q;
        c.flagged += suspect;
        c.unrepaired += slot != q;
        c.bad_values += ran2_scaled_value(scaled) != y;
    }
    c.differences = static_cast<uint64_t>(last - first + 1);
    return c;
}

difference_counts count_differences_plain(int64_t first, int64_t last, int64_t wrap, int64_t q)
{
    return count_differences(first, last, wrap, q);
}

#if defined(__x86_64__) && defined(__GNUC__)
/* The same compiled for AVX2, whose 64-bit compares and 32-bit multiplies
   the loop needs in the vector unit. */
__attribute__((target("avx2"))) difference_counts count_differences_avx2(int64_t first, int64_t last,
                                                                         int64_t wrap, int64_t q)
{
    return count_differences(first, last, wrap, q);
}
#else
difference_counts count_differences_avx2(int64_t first, int64_t last, int64_t wrap, int64_t q)
{
    return count_differences(first, last, wrap, q);
}
#endif

/*
** Every difference an entry (0..2147483562) and a second-component state
** (0..2147483398) can make, scaled: the shifted slot is the output's slot
** wherever the suspect test stays quiet, the repaired slot is right wherever
** it flags, and the output is the plain chain's.  The shift is wrong 652
** times and 1324 differences are flagged.  The differences are taken by
** output slot q, so that the truth is q rather than a division.
*/
TEST(Ran2Scaled, ShortcutAndRepairOverEveryDifference)
{
    constexpr int64_t TOP = RAN2_MODULUS_1 - 1; /* the largest output, and the wrap */
    constexpr int64_t LOWEST = -(RAN2_MODULUS_2 - 1);
    const bool avx2 = ran2_path_available(ran2_path::avx2);
    difference_counts total;
    for (int64_t q = 0; q < RAN2_TABLE_SIZE; ++q) {
        const int64_t first = std::max<int64_t>(q * RAN2_SHUFFLE_DIVISOR, 1);
        const int64_t last = std::min<int64_t>((q + 1) * RAN2_SHUFFLE_DIVISOR - 1, TOP);
        /* Output y comes from the difference y itself and, when y - TOP is
           not below the lowest, from y - TOP, which wraps. */
        for (int64_t wrap : {int64_t{0}, TOP}) {
            const int64_t from = wrap ? std::max(first, LOWEST + TOP) : first;
            difference_counts c = avx2 ? count_differences_avx2(from, last, wrap, q)
                                       : count_differences_plain(from, last, wrap, q);
            total.differences += c.differences;
            total.wrong += c.wrong;
            total.flagged += c.flagged;
            total.unrepaired += c.unrepaired;
            total.bad_values += c.bad_values;
        }
    }
    EXPECT_EQ(total.differences, uint64_t{TOP} - LOWEST + 1);
    EXPECT_EQ(total.unrepaired, 0u);
    EXPECT_EQ(total.bad_values, 0u);
    EXPECT_EQ(total.wrong, 652u);
    EXPECT_EQ(total.flagged, 1324u);
}

/* The scaled table holds the plain one exactly, both ways, and its slot is
   the one the last output picks. */
TEST(Ran2Scaled, TableRoundTrip)
{
    ran2_state s;
    int32_t w = -4242;
    for (int i = 0; i < 1000; ++i) ran2_r(&s, &w);
    s.shuffle_table[3] = 0;
    s.shuffle_table[4] = RAN2_MODULUS_1 - 1;
    int64_t scaled[RAN2_SCALED_TABLE_SIZE];
    EXPECT_EQ(ran2_scale_table(s, scaled + RAN2_TABLE_SIZE), s.last_output / RAN2_SHUFFLE_DIVISOR);
    for (int i = 0; i < RAN2_TABLE_SIZE; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(scaled[i], scaled[i + RAN2_TABLE_SIZE]);
        EXPECT_EQ(scaled[i], int64_t{s.shuffle_table[i]} * RAN2_SCALE);
    }
    ran2_state back;
    ran2_unscale_table(scaled + RAN2_TABLE_SIZE, back);
    EXPECT_TRUE(std::equal(s.shuffle_table, s.shuffle_table + RAN2_TABLE_SIZE, back.shuffle_table));
}

/* Single steps of the scaled chain against the plain one, from a stream's
   state and from hand-made ones whose differences are the wrong shifts'. */
TEST(Ran2Scaled, StepsMatchThePlainChain)
{
    ran2_state plain;
    int32_t w = -99;
    for (int i = 0; i < 100; ++i) ran2_r(&plain, &w);
    int64_t scaled[RAN2_SCALED_TABLE_SIZE];
    int64_t* table = scaled + RAN2_TABLE_SIZE;
    int64_t slot = ran2_scale_table(plain, table);
    int32_t s2 = plain.second_state;
    uint64_t suspects = 0;
    for (int i = 0; i < 2000000; ++i) {
        w = ran2_advance(w, RAN2_MULTIPLIER_1, RAN2_MODULUS_1);
        s2 = ran2_advance(s2, RAN2_MULTIPLIER_2, RAN2_MODULUS_2);
        /* Every 1000th step forces a difference of 0, whose shift is wrong. */
        if (i % 1000 == 999) s2 = table[slot] / RAN2_SCALE;
        int32_t last = plain.last_output;
        int32_t expected = ran2_shuffle_output(plain.shuffle_table, last, w, s2);
        plain.last_output = last;
        suspects += ran2_scaled_suspect(table[slot] - ran2_scaled(s2));
        ASSERT_EQ(ran2_scaled_output(table, slot, w, s2), expected) << i;
        ASSERT_EQ(slot & (RAN2_TABLE_SIZE - 1), ran2_shuffle_slot(expected)) << i;
    }
    EXPECT_GE(suspects, 2000u);
}

TEST(Ran2, FoldedStepMatchesTheClassicStep)
{
    uint64_t mismatches = 0;
    for (uint32_t s = 0; s <= 0x7fffffffu - 13; s += 13) {
        int32_t v = static_cast<int32_t>(s);
        mismatches += ran2_advance(v, RAN2_MULTIPLIER_1, RAN2_MODULUS_1) != literal_step_1(v);
        mismatches += ran2_advance(v, RAN2_MULTIPLIER_2, RAN2_MODULUS_2) != literal_step_2(v);
    }
    for (int32_t v : {0, 1, 53667, 53668, 2147483398, 2147483399, 2147483562, 2147483563,
                      2147483646, 2147483647}) {
        SCOPED_TRACE(v);
        EXPECT_EQ(ran2_advance(v, RAN2_MULTIPLIER_1, RAN2_MODULUS_1), literal_step_1(v));
        EXPECT_EQ(ran2_advance(v, RAN2_MULTIPLIER_2, RAN2_MODULUS_2), literal_step_2(v));
    }
    EXPECT_EQ(mismatches, 0u);
}

/* Whole streams, re-seeds in the middle included, agree with the classic form;
   a positive word continues the stream that came before it. */
TEST(Ran2, StreamsMatchTheClassicForm)
{
    ran2_state fast;
    for (int32_t seed : {-1, 0, INT32_MIN, -2147483563, -2147483647, -123456, 5, 2147483647}) {
        SCOPED_TRACE(seed);
        int32_t wf = seed, ws = seed;
        for (int i = 0; i < 200000; ++i) {
            if (i == 100000) wf = ws = -77;
            float a = ran2_r(&fast, &wf), b = ran2_literal(&ws);
            ASSERT_EQ(a, b) << i;
            ASSERT_EQ(wf, ws) << i;
        }
    }
}

/* Lengths around every vector width and batch size, and a long one. */
const int BATCH_LENGTHS[] = {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 63, 64, 65, 255, 256, 257, 100000};

/* The paths this processor runs; AVX2 is left out where it is missing. */
std::vector<ran2_path> available_paths()
{
    std::vector<ran2_path> paths;
    for (ran2_path p : {ran2_path::scalar, ran2_path::sse2, ran2_path::avx2})
        if (ran2_path_available(p)) paths.push_back(p);
    return paths;
}

std::string path_name(ran2_path p)
{
    return p == ran2_path::scalar ? "scalar" : p == ran2_path::sse2 ? "sse2" : "avx2";
}

TEST(Ran2Batch, PathsArePresent)
{
    EXPECT_TRUE(ran2_path_available(ran2_path::scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(ran2_path_available(ran2_path::sse2));
#endif
    EXPECT_TRUE(ran2_path_available(ran2_best_path()));
    if (!ran2_path_available(ran2_path::avx2)) std::printf("AVX2 missing: its path is not tested\n");
}

/* Both components, on every path and for every length, against the classic
   steps, plain and scaled; starting states include values above the moduli
   and a second component that falls into its absorbing 0. */
TEST(Ran2Batch, ComponentsMatchTheClassicSteps)
{
    struct {
        int32_t word, second;
    } starts[] = {
        {1, 123456789},          {5, 1},      {2147483562, 2147483398},
        {2147483564, 2147483399}, {2147483647, 2147483647}, {40014, 0},
        {123456, 2147483400},
    };
    for (ran2_path path : available_paths())
        for (const auto& start : starts)
            for (int n : BATCH_LENGTHS) {
                SCOPED_TRACE(path_name(path) + " word " + std::to_string(start.word) + " second " +
                             std::to_string(start.second) + " n " + std::to_string(n));
                std::vector<int32_t> w(n), s2(n);
                int32_t word = start.word, second = start.second;
                ASSERT_EQ(ran2_components_path(path, &word, &second, w.data(), s2.data(), n), n);
                int32_t rw = start.word, rs = start.second;
                for (int i = 0; i < n; ++i) {
                    rw = literal_step_1(rw);
                    rs = literal_step_2(rs);
                    ASSERT_EQ(w[i], rw) << i;
                    ASSERT_EQ(s2[i], rs) << i;
                }
                EXPECT_EQ(word, rw);
                EXPECT_EQ(second, rs);

                std::vector<int64_t> w_scaled(n), s2_scaled(n);
                word = start.word, second = start.second;
                ASSERT_EQ(ran2_scaled_components_path(path, &word, &second, w_scaled.data(),
                                                      s2_scaled.data(), n),
                          n);
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(w_scaled[i], int64_t{w[i]} * RAN2_SCALE) << i;
                    ASSERT_EQ(s2_scaled[i], int64_t{s2[i]} * RAN2_SCALE) << i;
                }
                EXPECT_EQ(word, rw);
                EXPECT_EQ(second, rs);
            }
}

/* From the first modulus the first component drops to 0: that is the last
   state written, and the word left is 0. */
TEST(Ran2Batch, ComponentsStopAtTheAbsorbingZero)
{
    for (ran2_path path : available_paths())
        for (int n : BATCH_LENGTHS) {
            SCOPED_TRACE(path_name(path) + " n " + std::to_string(n));
            std::vector<int32_t> w(n + 1, -7), s2(n + 1, -7);
            int32_t word = RAN2_MODULUS_1, second = 99;
            int expected = n == 0 ? 0 : 1;
            ASSERT_EQ(ran2_components_path(path, &word, &second, w.data(), s2.data(), n), expected);
            EXPECT_EQ(word, n == 0 ? RAN2_MODULUS_1 : 0);
            EXPECT_EQ(second, n == 0 ? 99 : literal_step_2(99));
            if (n > 0) {
                EXPECT_EQ(w[0], 0);
            }
            EXPECT_EQ(w[expected], -7);
            EXPECT_EQ(s2[expected], -7);

            std::vector<int64_t> w_scaled(n + 1, -7), s2_scaled(n + 1, -7);
            word = RAN2_MODULUS_1, second = 99;
            ASSERT_EQ(ran2_scaled_components_path(path, &word, &second, w_scaled.data(),
                                                  s2_scaled.data(), n),
                      expected);
            EXPECT_EQ(word, n == 0 ? RAN2_MODULUS_1 : 0);
            if (n > 0) {
                EXPECT_EQ(w_scaled[0], 0);
                EXPECT_EQ(s2_scaled[0], int64_t{literal_step_2(99)} * RAN2_SCALE);
            }
            EXPECT_EQ(w_scaled[expected], -7);
        }
}

bool same_state(const ran2_state& a, const ran2_state& b)
{
    return a.second_state == b.second_state && a.last_output == b.last_output &&
           std::memcmp(a.shuffle_table, b.shuffle_table, sizeof a.shuffle_table) == 0;
}

/* A batch is bit for bit the single draws it replaces, and leaves the same
   word and state: from re-seeding words (the edge ones included), and from
   positive words continuing a drawn state, the first modulus among them; on
   the scaled shuffle chain and on the plain one. */
TEST(Ran2Batch, FillMatchesSingleDraws)
{
    const int32_t words[] = {-1, 0, INT32_MIN, -2147483563, -2147483647, -123456,
                             5, 2147483563, 2147483647};
    ran2_state drawn;
    int32_t w0 = -9;
    for (int i = 0; i < 37; ++i) ran2_r(&drawn, &w0);
    for (bool plain : {false, true})
        for (ran2_path path : available_paths())
            for (int32_t start : words)
                for (int n : BATCH_LENGTHS) {
                    SCOPED_TRACE(path_name(path) + (plain ? " plain" : " scaled") + " word " +
                                 std::to_string(start) + " n " + std::to_string(n));
                    ran2_state batch = drawn, single = drawn;
                    int32_t wb = start, ws = start;
                    std::vector<float> out(n);
                    (plain ? ran2_fill_plain_path : ran2_fill_path)(path, &batch, &wb, out.data(), n);
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(ran2_r(&single, &ws)))
                            << i;
                    EXPECT_EQ(wb, ws);
                    EXPECT_TRUE(same_state(batch, single));
                }
}

/* Long streams cut into uneven batches, with re-seeds between them, against
   the classic form; the default path is the one in use. */
TEST(Ran2Batch, FillMatchesTheClassicForm)
{
    const int pieces[] = {1, 256, 257, 3, 100000, 31, 4};
    for (int32_t seed : {-1, -2147483563, INT32_MIN, -77}) {
        SCOPED_TRACE(seed);
        ran2_state s;
        int32_t wf = seed, wl = seed;
        for (int round = 0; round < 2; ++round) {
            if (round == 1) wf = wl = -31;
            for (int n : pieces) {
                std::vector<float> out(n);
                ran2_fill(&s, &wf, out.data(), n);
                for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], ran2_literal(&wl)) << n << " " << i;
                ASSERT_EQ(wf, wl);
            }
        }
    }
}

TEST(Expdev, MeanMatchesTheRate)
{
    int32_t w = -31;
    const double rate = 4.0;
    double sum = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        double x = expdev(&w, rate);
        ASSERT_GT(x, 0.0);
        sum += x;
    }
    /* Standard error of the mean is 1/(rate sqrt(n)) ~ 5.6e-4; allow 5 of them. */
    EXPECT_NEAR(sum / n, 1.0 / rate, 5 * 1.0 / (rate * std::sqrt(n)));
}

} // namespace
