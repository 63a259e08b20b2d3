/*
** [x^r] h(x)^b for h(x) = e^x - x, in logarithms: the coefficient the exact
** frame model's distribution of singletons is made of, by Cauchy's integral
** at the saddle point.  Internal to the core library, never installed.
*/
#ifndef RMAC_EXACT_COEFFICIENT_H
#define RMAC_EXACT_COEFFICIENT_H

/* log [x^r] h(x)^b for r, b >= 0; -inf when the coefficient is 0. */
double log_coefficient(int r, int b);

#endif
