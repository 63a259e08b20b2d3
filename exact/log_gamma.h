/*
** ln Γ(x), safe to call on several threads at once: the exact model's
** factorials and the incomplete beta function behind the Student t quantiles
** both need it.  Internal to the project, never installed.
*/
#ifndef RMAC_EXACT_LOG_GAMMA_H
#define RMAC_EXACT_LOG_GAMMA_H

#include <cmath>

/* ln Gamma(x) for x > 0.  std::lgamma stores the sign of Gamma in the global
   signgam, a data race when models are computed on several threads at once;
   the re-entrant form hands the sign back instead. */
inline double log_gamma(double x)
{
    int sign = 0;
    return lgamma_r(x, &sign);
}

#endif
