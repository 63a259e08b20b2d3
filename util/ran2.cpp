/*
** The combined generator: first component modulus 2147483563, second
** 2147483399, both advanced with Schrage's method so that 32-bit signed
** arithmetic never overflows, combined through a Bays-Durham shuffle.
*/
#include "ran2.h"

#include <cmath>

namespace {

/* Component constants: modulus, multiplier, quotient (M / A), remainder (M % A). */
constexpr int32_t M1 = 2147483563, A1 = 40014, Q1 = 53668, R1 = 12211;
constexpr int32_t M2 = 2147483399, A2 = 40692, Q2 = 52774, R2 = 3791;

/* Maps a combined output 1..M1-1 onto a shuffle slot 0..31. */
constexpr int32_t SHUFFLE_DIVISOR = 1 + (M1 - 1) / RAN2_TABLE_SIZE;

/* Discarded first-component results before the table is filled. */
constexpr int WARMUP_DRAWS = 8;

constexpr double OUTPUT_SCALE = 1.0 / 2147483563.0;

/* Largest value returned: keeps the result strictly below 1. */
constexpr double OUTPUT_CAP = 1.0 - 1.2e-7;

inline int32_t advance(int32_t s, int32_t a, int32_t m, int32_t q, int32_t r)
{
    int32_t k = s / q;
    s = a * (s - k * q) - k * r;
    if (s < 0) s += m;
    return s;
}

thread_local ran2_state thread_stream;

} // namespace

float ran2_r(ran2_state* st, int32_t* word)
{
    int32_t w = *word;
    if (w <= 0) {
        /* 0 and the most negative value (whose negation overflows) both start from 1. */
        w = (w == 0 || w == INT32_MIN) ? 1 : -w;
        st->second_state = w;
        for (int j = RAN2_TABLE_SIZE + WARMUP_DRAWS - 1; j >= 0; --j) {
            w = advance(w, A1, M1, Q1, R1);
            if (j < RAN2_TABLE_SIZE) st->shuffle_table[j] = w;
        }
        st->last_output = st->shuffle_table[0];
    }
    w = advance(w, A1, M1, Q1, R1);
    st->second_state = advance(st->second_state, A2, M2, Q2, R2);
    int32_t j = st->last_output / SHUFFLE_DIVISOR;
    st->last_output = st->shuffle_table[j] - st->second_state;
    st->shuffle_table[j] = w;
    if (st->last_output < 1) st->last_output += M1 - 1;
    *word = w;
    float v = static_cast<float>(OUTPUT_SCALE * st->last_output);
    if (static_cast<double>(v) > OUTPUT_CAP) return static_cast<float>(OUTPUT_CAP);
    return v;
}

float ran2(int32_t* word)
{
    return ran2_r(&thread_stream, word);
}

double expdev(int32_t* word, double rate)
{
    float u;
    do {
        u = ran2(word);
    } while (static_cast<double>(u) == 0.0);
    return -std::log(static_cast<double>(u)) / rate;
}
