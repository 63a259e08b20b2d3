/*
** The r-th set bit of a 64-bit word, the step every take from a set of the
** grant order makes.  Two ways, the same results: the processor's bit
** deposit (pdep) where it is fast, else a portable select by bytes'
** running popcounts and a table.  DEPOSIT = true may be used only where
** fast_bit_deposit() holds.
*/
#ifndef RMAC_ENGINE_BIT_SELECT_H
#define RMAC_ENGINE_BIT_SELECT_H

#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>

namespace engine {

/* Set by force_portable_bit_select(): tests and benchmarks compare both selects. */
inline std::atomic<bool> portable_select_forced{false};

/*
** Whether this processor deposits bits (pdep) in a few cycles: BMI2, except
** on the first two AMD Zen generations, where the instruction is microcoded
** and far slower than the portable select below.  Decided once.
*/
inline bool fast_bit_deposit()
{
    if (portable_select_forced.load(std::memory_order_relaxed)) return false;
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool fast = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") &&
               !(__builtin_cpu_is("znver1") || __builtin_cpu_is("znver2"));
    }();
    return fast;
#else
    return false;
#endif
}

namespace {

/* One in every byte: multiplying by it sums bytes into every higher byte. */
constexpr uint64_t LOW_BITS = 0x0101010101010101ull;

/* Position 0..7 of the (r+1)-th set bit of each byte value (0 where there is none). */
inline constexpr std::array<std::array<uint8_t, 8>, 256> SELECT_IN_BYTE = [] {
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int bit = 0, r = 0; bit < 8; ++bit)
            if (b >> bit & 1) t[b][r++] = static_cast<uint8_t>(bit);
    return t;
}();

/* Bit index 0..63 of the r-th (1-based) set bit of x; x has at least r set bits. */
template <bool DEPOSIT>
inline int select_bit(uint64_t x, int r);

/*
** The r-th (1-based) set bit of x alone; x has at least r set bits.  Taking
** it out of a set is then x ^ bit, one operation after the deposit on the
** set's chain of takes, with the bit's index found off that chain.
*/
template <bool DEPOSIT>
inline uint64_t select_mask(uint64_t x, int r)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if constexpr (DEPOSIT) {
        /* Only run where fast_bit_deposit() holds; written as assembly so that
           the rest of the build needs no BMI2. */
        uint64_t one = 1ull << (r - 1), deposited;
        asm("pdep %2, %1, %0" : "=r"(deposited) : "r"(one), "r"(x));
        return deposited;
    }
#endif
    return 1ull << select_bit<false>(x, r);
}

/* The index of a one-bit word's bit. */
inline int bit_index(uint64_t bit)
{
    assert(bit != 0);
    return __builtin_ctzll(bit);
}

template <bool DEPOSIT>
inline int select_bit(uint64_t x, int r)
{
    if constexpr (DEPOSIT) return bit_index(select_mask<true>(x, r));
    /* Bytes' popcounts, then their running sums in each byte. */
    uint64_t c = x - ((x >> 1) & 0x5555555555555555ull);
    c = (c & 0x3333333333333333ull) + ((c >> 2) & 0x3333333333333333ull);
    c = (c + (c >> 4)) & 0x0f0f0f0f0f0f0f0full;
    uint64_t sums = c * LOW_BITS;
    /* The first byte whose running sum reaches r: its high bit survives. */
    uint64_t reached = ((sums | (0x80 * LOW_BITS)) - static_cast<uint64_t>(r) * LOW_BITS) &
                       (0x80 * LOW_BITS);
    int byte = std::countr_zero(reached) >> 3;
    int before = static_cast<int>(((sums << 8) >> (8 * byte)) & 0xff);
    uint32_t bits = static_cast<uint32_t>(x >> (8 * byte)) & 0xff;
    return 8 * byte + SELECT_IN_BYTE[bits][r - before - 1];
}

} // namespace
} // namespace engine

#endif
