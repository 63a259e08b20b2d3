/*
** The generator's shuffle table kept scaled, for the fast engine's draws and
** the batch fills: an internal form of the table that rmacsim/ran2.h's
** public API never shows.  Internal to the project, never installed.
*/
#ifndef RMAC_UTIL_RAN2_SCALED_H
#define RMAC_UTIL_RAN2_SCALED_H

#include <cstdint>

#include "rmacsim/ran2.h"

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
** bound, whatever its sign.  Every wrong slot is flagged.  Y is rotated
** rather than shifted, which x86-64 with BMI2 does in one instruction that
** keeps Y: the 7 bits rotated in lie below the bound's lowest nonzero bit,
** so they never change the comparison.
*/
inline constexpr uint64_t RAN2_SCALED_SUSPECT_ROTATED = RAN2_SCALED_SUSPECT_BELOW << 7;

[[gnu::always_inline]] inline bool ran2_scaled_suspect(int64_t y,
                                                      uint64_t rotated_bound = RAN2_SCALED_SUSPECT_ROTATED)
{
    const uint64_t u = static_cast<uint64_t>(y);
    return ((u << 7) | (u >> 57)) < rotated_bound;
}

/*
** RAN2_SCALED_SUSPECT_ROTATED as a value the compiler does not know, for a
** loop of steps to hold: it keeps it in a register, or compares with its
** place in memory, where it would otherwise write the 64-bit constant out
** again in every step.
*/
[[gnu::always_inline]] inline uint64_t ran2_scaled_suspect_bound()
{
    uint64_t bound = RAN2_SCALED_SUSPECT_ROTATED;
#if defined(__GNUC__)
    __asm__("" : "+r"(bound));
#endif
    return bound;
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
** the difference's low word instead of the output; the _scaled one takes
** the components' states already scaled (ran2_scaled_components), so that
** the step multiplies nothing, and the suspect test's bound from a loop that
** holds it (ran2_scaled_suspect_bound).
*/
[[gnu::always_inline]] inline uint32_t ran2_scaled_output_low_scaled(
    int64_t* table, int64_t& slot, int64_t w_scaled, int64_t s2_scaled,
    uint64_t rotated_bound = RAN2_SCALED_SUSPECT_ROTATED)
{
    const int64_t j = slot;
    const int64_t entry = table[j];
    /* Before the stores, which could alias where s2_scaled was read from:
       so that the read can be the subtraction's operand. */
    const int64_t y = entry - s2_scaled;
    const int64_t k = j & (RAN2_TABLE_SIZE - 1);
    table[k] = w_scaled;
    table[k - RAN2_TABLE_SIZE] = w_scaled;
    slot = ran2_scaled_slot(y);
    if (ran2_scaled_suspect(y, rotated_bound)) [[unlikely]]
        slot = ran2_scaled_repair(y);
    return static_cast<uint32_t>(y);
}

[[gnu::always_inline]] inline uint32_t ran2_scaled_output_low(int64_t* table, int64_t& slot,
                                                             int32_t w, int32_t s2)
{
    return ran2_scaled_output_low_scaled(table, slot, ran2_scaled(w), ran2_scaled(s2));
}

[[gnu::always_inline]] inline int32_t ran2_scaled_output(int64_t* table, int64_t& slot, int32_t w,
                                                        int32_t s2)
{
    return ran2_output_of_low(ran2_scaled_output_low(table, slot, w, s2));
}

/*
** ran2_components() with every state written scaled, w M and s2 M, for the
** chain steps above: the multiplications are made in vector lanes, four or
** eight at a time, instead of twice in every step.  The same contract
** otherwise (int64_t arrays of n values).
*/
int ran2_scaled_components(int32_t* word, int32_t* second_state, int64_t* w_out, int64_t* s2_out,
                           int n);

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

#endif
