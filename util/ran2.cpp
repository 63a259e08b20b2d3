/*
** Re-initialisation of the generator and the per-thread stream.  The draw
** itself is inline in the header.
*/
#include "ran2.h"

#include <cmath>

namespace {

/* First-component results discarded before the shuffle table is filled. */
constexpr int WARMUP_DRAWS = 8;

thread_local ran2_state thread_stream;

} // namespace

void ran2_reseed(ran2_state* st, int32_t* word)
{
    int32_t w = *word;
    /* 0 and the most negative value (whose negation overflows) both start from 1. */
    w = (w == 0 || w == INT32_MIN) ? 1 : -w;
    st->second_state = w;
    for (int j = RAN2_TABLE_SIZE + WARMUP_DRAWS - 1; j >= 0; --j) {
        w = ran2_advance(w, RAN2_MULTIPLIER_1, RAN2_MODULUS_1);
        if (j < RAN2_TABLE_SIZE) st->shuffle_table[j] = w;
    }
    st->last_output = st->shuffle_table[0];
    *word = w;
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
