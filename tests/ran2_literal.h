/*
** The generator written step by step in its classic form (remainder-quotient
** steps with a branch for the modulus), slow and obviously right: the oracle
** for the fast generator in the library and the baseline of its benchmark.
*/
#ifndef RMAC_TESTS_RAN2_LITERAL_H
#define RMAC_TESTS_RAN2_LITERAL_H

#include <cstdint>

#include "ran2.h"

inline int32_t literal_step(int32_t s, int32_t a, int32_t m, int32_t q, int32_t r)
{
    int32_t k = s / q;
    s = a * (s - k * q) - k * r;
    if (s < 0) s += m;
    return s;
}

inline int32_t literal_step_1(int32_t s) { return literal_step(s, 40014, 2147483563, 53668, 12211); }
inline int32_t literal_step_2(int32_t s) { return literal_step(s, 40692, 2147483399, 52774, 3791); }

inline float ran2_literal(ran2_state* st, int32_t* idum)
{
    if (*idum <= 0) {
        if (*idum == INT32_MIN || -*idum < 1)
            *idum = 1;
        else
            *idum = -*idum;
        st->second_state = *idum;
        for (int j = 32 + 7; j >= 0; j--) {
            *idum = literal_step_1(*idum);
            if (j < 32) st->shuffle_table[j] = *idum;
        }
        st->last_output = st->shuffle_table[0];
    }
    *idum = literal_step_1(*idum);
    st->second_state = literal_step_2(st->second_state);
    int32_t j = st->last_output / 67108862;
    st->last_output = st->shuffle_table[j] - st->second_state;
    st->shuffle_table[j] = *idum;
    if (st->last_output < 1) st->last_output += 2147483562;
    float temp = static_cast<float>((1.0 / 2147483563.0) * st->last_output);
    if (static_cast<double>(temp) > 1.0 - 1.2e-7) return static_cast<float>(1.0 - 1.2e-7);
    return temp;
}

#endif
