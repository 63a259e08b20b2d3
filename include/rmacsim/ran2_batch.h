/*
** The generator's draws in batches, bit for bit the values ran2_r() gives.
**
** A draw is two component steps, independent of everything but their own
** previous states, and the shuffle step, one long dependency chain.  Here the
** component states are computed ahead, many at a time: lane j of a vector
** jumps by A^L mod m where L is the number of lanes, so one vector multiply
** makes L states at once.  ran2_fill() computes one block of states while
** the shuffle chain runs through the previous one, on a scaled copy of the
** state's table (ran2_scaled_output in ran2.h, the shortest exact chain), so
** that its cost is close to that chain's latency alone; loops that have work
** of their own per draw call ran2_components() and a shuffle step
** themselves, so that their work overlaps that latency too.
**
** The vector code is chosen once at run time: AVX2 where the processor has
** it, else SSE2 on x86-64, else plain scalar steps.  All three give the same
** values; ran2_components_path() and ran2_fill_path() force one, for tests
** and benchmarks.
*/
#ifndef RMAC_RAN2_BATCH_H
#define RMAC_RAN2_BATCH_H

#include <cstdint>

#include "rmacsim/ran2.h"

/* The ways of computing component states ahead. */
enum class ran2_path {
    scalar, /* one step at a time, any processor */
    sse2,   /* 2 x 64-bit lanes, any x86-64 */
    avx2,   /* 4 x 64-bit lanes, x86-64 with AVX2 */
};

/* True when this processor can run `path`. */
bool ran2_path_available(ran2_path path);

/* The fastest available path, decided on the first call. */
ran2_path ran2_best_path();

/*
** The next n states of both components: w_out[i] and s2_out[i] are the first
** and second component's states after draw i.  *word (> 0) and *second_state
** are left at the last ones.  Returns n, except when the first component
** reaches its absorbing 0, which happens only from a word equal to its
** modulus: that 0 is the last value written and the count so far is
** returned, and since the word is then 0 the caller's next draw is a plain
** ran2_r(), which re-seeds.  n >= 0; the arrays hold n values.
*/
int ran2_components(int32_t* word, int32_t* second_state, int32_t* w_out, int32_t* s2_out, int n);

/* ran2_components() on a given path, which must be available. */
int ran2_components_path(ran2_path path, int32_t* word, int32_t* second_state, int32_t* w_out,
                         int32_t* s2_out, int n);

/*
** n draws into out[0..n-1], exactly the values and the final state that n
** calls of ran2_r(state, word) would give, re-seeds included.  The fastest
** exact way of drawing many numbers.
*/
void ran2_fill(ran2_state* state, int32_t* word, float* out, int n);

/* ran2_fill() on a given path, which must be available. */
void ran2_fill_path(ran2_path path, ran2_state* state, int32_t* word, float* out, int n);

/*
** ran2_fill_path() on the plain shuffle chain (ran2_shuffle_output) instead
** of the scaled one (ran2_scaled_output): the same values, kept as the
** reference the scaled chain is measured and checked against.
*/
void ran2_fill_plain_path(ran2_path path, ran2_state* state, int32_t* word, float* out, int n);

#endif
