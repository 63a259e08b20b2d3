/*
** The generator's draws in batches, bit for bit the values ran2_r() gives.
**
** A draw is two component steps, independent of everything but their own
** previous states, and the shuffle step, one long dependency chain.  Here the
** component states are computed ahead, many at a time: lane j of a vector
** jumps by A^L mod m where L is the number of lanes, so one vector multiply
** makes L states at once.  ran2_fill() computes one block of states while
** the shuffle chain runs through the previous one, on a scaled copy of the
** state's table (the scaled shuffle step, the shortest exact chain), so
** that its cost is close to that chain's latency alone; loops that have work
** of their own per draw call ran2_components() and a shuffle step
** themselves, so that their work overlaps that latency too.
**
** The vector code is chosen once at run time: AVX2 where the processor has
** it, else SSE2 on x86-64, else plain scalar steps.  All three give the same
** values.
*/
#ifndef RMAC_RAN2_BATCH_H
#define RMAC_RAN2_BATCH_H

#include <cstdint>

#include "rmacsim/ran2.h"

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

/*
** n draws into out[0..n-1], exactly the values and the final state that n
** calls of ran2_r(state, word) would give, re-seeds included.  The fastest
** exact way of drawing many numbers.
*/
void ran2_fill(ran2_state* state, int32_t* word, float* out, int n);

#endif
