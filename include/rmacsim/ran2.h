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
