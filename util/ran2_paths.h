/*
** The batch draws on a path chosen by the caller rather than by the
** processor, and on the plain shuffle chain: for tests and benchmarks, which
** compare every path on one machine.  All give the values ran2_fill() and
** ran2_components() give.  Internal to the project, never installed.
*/
#ifndef RMAC_UTIL_RAN2_PATHS_H
#define RMAC_UTIL_RAN2_PATHS_H

#include <cstdint>

#include "rmacsim/ran2_batch.h"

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

/* ran2_components() on a given path, which must be available. */
int ran2_components_path(ran2_path path, int32_t* word, int32_t* second_state, int32_t* w_out,
                         int32_t* s2_out, int n);

/* ran2_scaled_components() on a given path, which must be available. */
int ran2_scaled_components_path(ran2_path path, int32_t* word, int32_t* second_state,
                                int64_t* w_out, int64_t* s2_out, int n);

/* ran2_fill() on a given path, which must be available. */
void ran2_fill_path(ran2_path path, ran2_state* state, int32_t* word, float* out, int n);

/*
** ran2_fill_path() on the plain shuffle chain (ran2_shuffle_output) instead
** of the scaled one (ran2_scaled_output): the same values, kept as the
** reference the scaled chain is measured and checked against.
*/
void ran2_fill_plain_path(ran2_path path, ran2_state* state, int32_t* word, float* out, int n);

#endif
