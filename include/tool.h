/*
** The utility library's numeric helpers: integer min and max and the interval
** that condenses the six replications of a run.
*/
#ifndef RMAC_TOOL_H
#define RMAC_TOOL_H

/* Number of replications an interval is formed from. */
inline constexpr int REPLICATIONS = 6;

/* Half-width factor of the interval, in standard errors of the mean. */
inline constexpr double INTERVAL_FACTOR = 2.57;

int min(int a, int b);
int max(int a, int b);

/*
** From exactly REPLICATIONS samples, writes out[0] = mean, out[1] = lower
** bound, out[2] = upper bound.  `out` must not alias `samples`.  A NaN sample
** makes all three NaN.
*/
void calculate_confidence_interval(const double* samples, double* out);

#endif
