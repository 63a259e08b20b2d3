/*
** The generator transcribed step by step in its classic form: process-wide
** state, one out-of-line call per draw, remainder-quotient steps and the
** branches as written.  Slow and obviously right, it is the oracle for the
** fast generator in the library and the baseline of its benchmark.  One
** stream for the whole process; not for concurrent use.
*/
#ifndef RMAC_TESTS_RAN2_LITERAL_H
#define RMAC_TESTS_RAN2_LITERAL_H

#include <cstdint>

/* One remainder-quotient step of the first or the second component. */
int32_t literal_step_1(int32_t s);
int32_t literal_step_2(int32_t s);

float ran2_literal(int32_t* idum);

#endif
