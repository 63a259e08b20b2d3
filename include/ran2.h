/*
** The uniform generator that drives every random choice of a run, and the
** exponential variate built on it.
**
** The generator is a combined multiplicative congruential generator (two
** components, Schrage's method) with a 32-entry shuffle table.  A run's results
** reproduce bit for bit only with exactly these constants and the
** single-precision result, so nothing here may change its arithmetic.
**
** The caller owns the generator word; a word <= 0 asks the next draw to
** re-initialise the state from it.  ran2() uses one state per thread: callers
** on one thread share one stream, concurrent threads never share state.
** ran2_r() takes the state explicitly, for code that keeps one per run.
*/
#ifndef RMAC_RAN2_H
#define RMAC_RAN2_H

#include <cstdint>

/* Shuffle table length. */
inline constexpr int RAN2_TABLE_SIZE = 32;

/* Everything a stream keeps between draws besides the caller's word. */
struct ran2_state {
    int32_t second_state = 123456789;      /* second component, 1..2147483398 */
    int32_t last_output = 0;               /* previous combined output, picks the shuffle slot */
    int32_t shuffle_table[RAN2_TABLE_SIZE] = {}; /* first-component values, 0..2147483562 */
};

/* One draw from `state`, advancing the word `*word`: a value in (0, 1). */
float ran2_r(ran2_state* state, int32_t* word);

/* One draw from this thread's stream. */
float ran2(int32_t* word);

/* An exponential variate of the given rate (1/mean), from this thread's stream. */
double expdev(int32_t* word, double rate);

#endif
