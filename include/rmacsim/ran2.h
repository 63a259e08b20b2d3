/*
** The uniform generator that drives every random choice of a run, and the
** exponential variate built on it.
**
** The generator is a combined multiplicative congruential generator (two
** components, moduli 2147483563 and 2147483399) with a 32-entry shuffle
** table.  A run's results reproduce bit for bit only with exactly these
** constants and the single-precision result, so nothing here may change the
** values it returns.
**
** The caller owns the generator word; a word <= 0 asks the next draw to
** re-initialise the state from it.  ran2() uses one state per thread: callers
** on one thread share one stream, concurrent threads never share state.
** ran2_r() takes the state explicitly, for code that keeps one per run; it is
** inline because a replication spends most of its time in it.
*/
#ifndef RMAC_RAN2_H
#define RMAC_RAN2_H

#include <cstdint>

/* Shuffle table length. */
inline constexpr int RAN2_TABLE_SIZE = 32;

inline constexpr int32_t RAN2_MODULUS_1 = 2147483563;
inline constexpr int32_t RAN2_MODULUS_2 = 2147483399;
inline constexpr int32_t RAN2_MULTIPLIER_1 = 40014;
inline constexpr int32_t RAN2_MULTIPLIER_2 = 40692;

/* A combined output times this is its value in (0, 1). */
inline constexpr double RAN2_VALUE_SCALE = 1.0 / RAN2_MODULUS_1;

/* The largest value a draw returns: 1 - 1.2e-7 in single precision, which is
   1 - 2^-23; outputs rounding above it are replaced by it. */
inline constexpr float RAN2_VALUE_CAP = static_cast<float>(1.0 - 1.2e-7);

/* Maps a combined output 1..RAN2_MODULUS_1-1 onto a shuffle slot 0..31. */
inline constexpr int32_t RAN2_SHUFFLE_DIVISOR = 1 + (RAN2_MODULUS_1 - 1) / RAN2_TABLE_SIZE;

/* Everything a stream keeps between draws besides the caller's word. */
struct ran2_state {
    int32_t second_state = 123456789; /* second component, 0..2147483647 */
    int32_t last_output = 0;          /* previous combined output, 0..2147483562: picks the slot */
    int32_t shuffle_table[RAN2_TABLE_SIZE] = {}; /* first-component values, 0..2147483562 */
};


/*
** s * a mod m for s in 0..2^31-1, where m = 2^31 - c.  Since 2^31 = c (mod m),
** the 46-bit product folds to its low 31 bits plus c times the rest, which is
** below 2m, so one conditional subtraction finishes.  This is the canonical
** residue, the same value the classic remainder-quotient (Schrage) step gives
** for every input in that range.
*/
inline int32_t ran2_advance(int32_t s, uint32_t a, uint32_t m)
{
    uint64_t p = static_cast<uint64_t>(static_cast<uint32_t>(s)) * a;
    uint64_t x = (p & 0x7fffffffu) + (p >> 31) * ((1u << 31) - m);
    x -= x >= m ? m : 0;
    return static_cast<int32_t>(x);
}

/*
** Re-initialises `state` from a word <= 0 and leaves the first component's
** state in *word.  Inline, so that a caller's generator whose address never
** escapes can live in registers.
*/
inline void ran2_reseed(ran2_state* state, int32_t* word)
{
    /* First-component results discarded before the shuffle table is filled. */
    constexpr int WARMUP_DRAWS = 8;
    int32_t w = *word;
    /* 0 and the most negative value (whose negation overflows) both start from 1. */
    w = (w == 0 || w == INT32_MIN) ? 1 : -w;
    state->second_state = w;
    for (int j = RAN2_TABLE_SIZE + WARMUP_DRAWS - 1; j >= 0; --j) {
        w = ran2_advance(w, RAN2_MULTIPLIER_1, RAN2_MODULUS_1);
        if (j < RAN2_TABLE_SIZE) state->shuffle_table[j] = w;
    }
    state->last_output = state->shuffle_table[0];
    *word = w;
}

/*
** The shuffle slot of a combined output x in 0..2147483562, that is
** x / RAN2_SHUFFLE_DIVISOR with the divisor 2^26 - 2: x >> 26 is the quotient
** or one less, and adding back twice the first guess (plus 2) before the
** shift corrects it.  Three single-cycle operations on the generator's
** critical path instead of a multiply-high; unsigned, so that indexing with
** the result needs no sign extension.
*/
[[gnu::always_inline]] inline int32_t ran2_shuffle_slot(int32_t x)
{
    uint32_t u = static_cast<uint32_t>(x);
    return static_cast<int32_t>((u + 2 * (u >> 26) + 2) >> 26);
}

/*
** The shuffle half of a draw, given the components' new states w (first) and
** s2 (second): the slot chosen by the previous output gives up its entry,
** which combined with s2 is the new output 1..2147483562, and takes w.  The
** draws form one dependency chain through the slot (slot -> table load ->
** subtraction -> wrap -> next slot), so every step on it is short and free
** of branches; everything else a caller does can run alongside.  ran2_r()
** draws through it, and loops that take their component states from
** ran2_components() call it directly.  Always inlined: called out of line,
** the last output would pass through memory on every draw.
*/
[[gnu::always_inline]] inline int32_t ran2_shuffle_output(int32_t* table, int32_t& last_output,
                                                         int32_t w, int32_t s2)
{
    int32_t j = ran2_shuffle_slot(last_output);
    int32_t entry = table[j];
    table[j] = w;
    /* The difference wraps into 1..2147483562 when below 1.  Testing the
       entry against s2 rather than the difference lets the test, the
       difference and the wrapped one start together once the entry is
       loaded, and leaves one select on the chain.  The select must not
       become a branch: the wrap happens for about half the draws, so a
       branch would be mispredicted about as often, and compilers choose
       one in some loops; on x86-64 it is therefore written as cmov. */
    int32_t out = entry - s2;
    /* Only kept when entry <= s2, where it lies in range; formed in unsigned
       arithmetic because it overflows otherwise. */
    const int32_t wrapped = static_cast<int32_t>(static_cast<uint32_t>(entry) +
                                                 static_cast<uint32_t>(RAN2_MODULUS_1 - 1 - s2));
#if defined(__x86_64__) && defined(__GNUC__)
    asm("cmpl %[s2], %[entry]\n\tcmovle %[wrapped], %[out]"
        : [out] "+r"(out)
        : [entry] "r"(entry), [s2] "r"(s2), [wrapped] "r"(wrapped)
        : "cc");
#else
    out = entry <= s2 ? wrapped : out;
#endif
    last_output = out;
    return out;
}

/*
** The shuffle half of a draw on a shorter chain: slot -> table load ->
** subtraction -> shift, about two thirds of the latency of the plain one.
**
** The table keeps every entry e scaled in 64 bits, e M with
** M = RAN2_SCALE = 2^31 + 65, for which (y M) >> 57 is y / RAN2_SHUFFLE_DIVISOR
** for every 0 <= y < 2^31.  The scaled difference Y = e M - s2 M = (e - s2) M
** therefore gives the next slot with one arithmetic shift when e > s2.  When
** e <= s2 the output wraps to y = e - s2 + RAN2_MODULUS_1 - 1, and since
** (RAN2_MODULUS_1 - 1) M lies just below 2^62, Y >> 57 is that output's slot
** minus 32, in -32..-1, unless the low 57 bits of Y are below
** 2^62 - (RAN2_MODULUS_1 - 1) M.  So the table is kept twice over, entries
** -32..31 around its middle, entry i - 32 equal to entry i, and the shifted
** difference indexes it directly.  The exceptions (652 of the 4294966961
** differences an entry and a second-component state can make) are all
** flagged by ran2_scaled_suspect(), which also flags 672 positive
** differences whose shift is right; a flagged slot is recomputed exactly,
** a branch taken about 3 times in 10^7 draws.
**
** The output itself comes off the chain: Y is an exact multiple of the odd
** M, so the low 32 bits of Y times the inverse of M modulo 2^32 are the
** difference e - s2, which wraps as in ran2_shuffle_output().
*/
inline constexpr int64_t RAN2_SCALE = (int64_t{1} << 31) + 65;

/* Entries of a scaled table: both copies. */
inline constexpr int RAN2_SCALED_TABLE_SIZE = 2 * RAN2_TABLE_SIZE;

/* The inverse of RAN2_SCALE modulo 2^32, by Newton's iteration (each step
   doubles the bits that are right; an odd number is its own inverse to 3). */
inline constexpr uint32_t RAN2_SCALE_INVERSE = [] {
    uint32_t m = static_cast<uint32_t>(RAN2_SCALE), x = m;
    for (int i = 0; i < 4; ++i) x *= 2 - m * x;
    return x;
}();
static_assert(static_cast<uint32_t>(RAN2_SCALE) * RAN2_SCALE_INVERSE == 1);

/* The wrapped output's scaled offset, and the low bits of Y below which its
   shifted slot can be one too small: 2^62 - (RAN2_MODULUS_1 - 1) M. */
inline constexpr int64_t RAN2_SCALED_WRAP = int64_t{RAN2_MODULUS_1 - 1} * RAN2_SCALE;
inline constexpr uint64_t RAN2_SCALED_SUSPECT_BELOW = (uint64_t{1} << 62) - RAN2_SCALED_WRAP;

/*
** x M, the scaled form of a value 0..2^31-1, as one multiplication: left to
** itself, the compiler spells the constant out as two shifts and two
** additions, more work for the chain steps, whose loops are bound by the
** instructions they issue more than by the chain's latency (measured 7 %
** of a replication's time).
*/
[[gnu::always_inline]] inline int64_t ran2_scaled(int32_t x)
{
    int64_t scale = RAN2_SCALE;
#if defined(__GNUC__)
    __asm__("" : "+r"(scale));
#endif
    return static_cast<int64_t>(static_cast<uint32_t>(x)) * scale;
}

/* The slot a scaled difference Y picks, in -32..31, right unless suspect. */
[[gnu::always_inline]] inline int64_t ran2_scaled_slot(int64_t y)
{
    return y >> 57;
}

/*
** True when ran2_scaled_slot(Y) may be wrong: the low 57 bits of Y below the
** bound, whatever its sign (a shift and a compare).  Every wrong slot is
** flagged.
*/
[[gnu::always_inline]] inline bool ran2_scaled_suspect(int64_t y)
{
    return (static_cast<uint64_t>(y) << 7) < (RAN2_SCALED_SUSPECT_BELOW << 7);
}

/* The exact slot, 0..31, of the output a scaled difference makes. */
[[gnu::always_inline]] inline int64_t ran2_scaled_repair(int64_t y)
{
    return (y > 0 ? y : y + RAN2_SCALED_WRAP) >> 57;
}

/*
** The combined output 1..2147483562 of a scaled difference, from the
** difference's low 32 bits alone (its low word): a chain step can leave the
** multiplication to a later vector loop, four outputs at a time.
*/
[[gnu::always_inline]] inline int32_t ran2_output_of_low(uint32_t low)
{
    int32_t d = static_cast<int32_t>(low * RAN2_SCALE_INVERSE);
    /* All ones when d < 1: arithmetic, so that no compiler makes it a
       branch that would be mispredicted for half the draws. */
    int32_t wraps = (d - 1) >> 31;
    return d + (wraps & (RAN2_MODULUS_1 - 1));
}

[[gnu::always_inline]] inline int32_t ran2_scaled_value(int64_t y)
{
    return ran2_output_of_low(static_cast<uint32_t>(y));
}

/* A low word that makes `output`, 1..2147483562: the output's own scaled form's. */
[[gnu::always_inline]] inline uint32_t ran2_low_of_output(int32_t output)
{
    return static_cast<uint32_t>(output) * static_cast<uint32_t>(RAN2_SCALE);
}

/*
** ran2_shuffle_output() on a scaled table: `table` points at the middle of
** RAN2_SCALED_TABLE_SIZE entries, so that it is indexed -32..31, and `slot`
** is the slot, -32..31, the previous output picks.  Entry slot gives up its
** value to the output and, in both copies, takes w.  The _low form returns
** the difference's low word instead of the output.
*/
[[gnu::always_inline]] inline uint32_t ran2_scaled_output_low(int64_t* table, int64_t& slot,
                                                             int32_t w, int32_t s2)
{
    const int64_t j = slot;
    const int64_t entry = table[j];
    const int64_t k = j & (RAN2_TABLE_SIZE - 1);
    const int64_t w_scaled = ran2_scaled(w);
    table[k] = w_scaled;
    table[k - RAN2_TABLE_SIZE] = w_scaled;
    const int64_t y = entry - ran2_scaled(s2);
    slot = ran2_scaled_slot(y);
    if (ran2_scaled_suspect(y)) [[unlikely]]
        slot = ran2_scaled_repair(y);
    return static_cast<uint32_t>(y);
}

[[gnu::always_inline]] inline int32_t ran2_scaled_output(int64_t* table, int64_t& slot, int32_t w,
                                                        int32_t s2)
{
    return ran2_output_of_low(ran2_scaled_output_low(table, slot, w, s2));
}

/*
** A scaled table around `table` (its middle, as above) from a state's plain
** one, and the slot its last output picks; ran2_unscale_table() writes the
** plain entries back.
*/
inline int64_t ran2_scale_table(const ran2_state& state, int64_t* table)
{
    for (int i = 0; i < RAN2_TABLE_SIZE; ++i)
        table[i] = table[i - RAN2_TABLE_SIZE] = ran2_scaled(state.shuffle_table[i]);
    return ran2_shuffle_slot(state.last_output);
}

inline void ran2_unscale_table(const int64_t* table, ran2_state& state)
{
    for (int i = 0; i < RAN2_TABLE_SIZE; ++i)
        state.shuffle_table[i] = static_cast<int32_t>(static_cast<uint32_t>(table[i]) * RAN2_SCALE_INVERSE);
}

/* The value in (0, 1) of a combined output 1..2147483562. */
inline float ran2_value(int32_t output)
{
    /* The cap is exactly the float minimum of the two. */
    float v = static_cast<float>(RAN2_VALUE_SCALE * output);
    return v < RAN2_VALUE_CAP ? v : RAN2_VALUE_CAP;
}

/* ran2_shuffle_output scaled into (0, 1). */
inline float ran2_shuffle_step(int32_t* table, int32_t& last_output, int32_t w, int32_t s2)
{
    return ran2_value(ran2_shuffle_output(table, last_output, w, s2));
}

/*
** One draw from `state`, advancing the word `*word`, as the combined output
** 1..2147483562 before it is scaled to (0, 1).
*/
inline int32_t ran2_r_output(ran2_state* state, int32_t* word)
{
    if (*word <= 0) [[unlikely]]
        ran2_reseed(state, word);
    int32_t w = ran2_advance(*word, RAN2_MULTIPLIER_1, RAN2_MODULUS_1);
    *word = w;
    int32_t s2 = ran2_advance(state->second_state, RAN2_MULTIPLIER_2, RAN2_MODULUS_2);
    state->second_state = s2;
    return ran2_shuffle_output(state->shuffle_table, state->last_output, w, s2);
}

/* One draw from `state`, advancing the word `*word`: a value in (0, 1). */
inline float ran2_r(ran2_state* state, int32_t* word)
{
    return ran2_value(ran2_r_output(state, word));
}

/* One draw from this thread's stream. */
float ran2(int32_t* word);

/* An exponential variate of the given rate (1/mean), from this thread's stream. */
double expdev(int32_t* word, double rate);

#endif
