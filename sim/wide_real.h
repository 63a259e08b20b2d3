/*
** Arithmetic on unevaluated sums of two long doubles, about 128 significand
** bits, for the few quantities of the delay law whose errors are multiplied
** by a frame count: a far delay quantile lies c = log(1 - q) / log(1 - p)
** frames out, up to 1e14 and more, so a relative error e in log(1 - p) or
** log(1 - q) moves it by c e frames, and long double alone (e = 2^-64 a
** step) would leave the request slot of the far end in doubt.
**
** Each operation is correct to a few units of 2^-120 relative, enough for
** e c < 1e-15 frames over the whole range.
*/
#ifndef RMAC_WIDE_REAL_H
#define RMAC_WIDE_REAL_H

#include <cstdint>

/* hi + lo with |lo| <= ulp(hi) / 2; both finite. */
struct wide_real {
    long double hi;
    long double lo;
};

wide_real wide_of(long double x);

wide_real wide_add(wide_real a, wide_real b);
wide_real wide_subtract(wide_real a, wide_real b);
wide_real wide_multiply(wide_real a, wide_real b);
wide_real wide_divide(wide_real a, long double b); /* b != 0 */

/* e^x for x.hi in [-11000, 11000] (beyond, the result is 0 or overflows). */
wide_real wide_exp(wide_real x);

/* log a for a > 0. */
wide_real wide_log(wide_real a);

/* log(1 - 1/m) for m >= 2. */
wide_real wide_log_slot_miss(int m);

/*
** log(1 - q) for a level 0 < q < 1 given as a double, q taken as the
** shortest decimal that reads back as that double (0.999 as 999/1000),
** as a level is written; q itself when that decimal has more than 18
** places after the point.
*/
wide_real wide_log_complement(double q);

#endif
