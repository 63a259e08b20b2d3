/*
** The interval of a point from any number of replications, and the rule that
** decides, under a precision target, whether a point needs more of them.
**
** The interval is mean ± t·s/√R with s the sample standard deviation of the R
** replication values and t the two-sided 95 % quantile of Student's t with
** R − 1 degrees of freedom.  For R = 6 the factor is rmacsim's 2.57 (the
** quantile to three digits; the true one is 2.5706) and the arithmetic is
** rmacsim's, operation for operation, so six replications give exactly the
** doubles rmacsim prints.
*/
#ifndef RMAC_SWEEP_STATISTICS_H
#define RMAC_SWEEP_STATISTICS_H

#include <cstddef>

/* Mean, lower and upper bound over the replications. */
struct interval {
    double mean;
    double low;
    double high;
};

/*
** The half-width factor for `replications` >= 2 samples: the two-sided 95 %
** Student t quantile with replications − 1 degrees of freedom, to about 1e-12
** relative, except for 6 samples, where it is exactly 2.57 as in rmacsim.
*/
double interval_factor(int replications);

/*
** The interval of samples[0..count-1], count >= 2, summed in index order.  A
** NaN sample makes all three bounds NaN.  With count = 6 the result equals
** calculate_confidence_interval's bit for bit.
*/
interval condense_samples(const double* samples, int count);

/*
** Relative difference below which a simulated value counts as equal to the
** exact one: 10 times the exact model's worst error (1e-9 near 1e5 users), far
** below any difference a sampled value shows, since every simulated ratio
** comes from whole counts.
*/
inline constexpr double EXACT_AGREEMENT = 1e-8;

/* Whether |a − b| <= EXACT_AGREEMENT · max(|a|, |b|) (false when either is NaN). */
bool agrees_with_exact(double simulated, double exact);

/*
** Whether an interval meets a relative precision target `precision` > 0:
**   - an undefined interval (NaN mean) is not judged: true;
**   - an interval of zero width (every replication gave the same value, as
**     with very few events) is precise only when that value agrees with the
**     exact one, since it then is the exact value; otherwise it is never
**     precise, however often it repeats;
**   - otherwise its half-width must be at most precision · |mean|, so an
**     interval around a zero mean with any width is never precise.
*/
bool interval_is_precise(const interval& i, double exact, double precision);

/*
** The replications a point should have after `done` of them gave the
** intervals i[0..count-1] (with exact values exact[0..count-1]), under the
** target `precision` and the ceiling `most`: `done` when every interval is
** precise or done >= most, else
**   min(most, max(done + 1, min(2·done, needed)))
** where `needed` is the largest count at which, with the present spread,
** each imprecise interval's half-width would shrink to the target
** (done · (half-width / target)²); a zero-width or zero-mean interval asks
** for 2·done.  Depends on the values alone, so the count never depends on
** how the replications were scheduled.
*/
int replications_needed(const interval* i, const double* exact, std::size_t count, int done,
                        double precision, int most);

#endif
