/*
** The interval of a point from any number of replications, and the rule that
** decides, under a precision target, whether a point needs more of them.
**
** The interval is mean ± t·s/√R with s the sample standard deviation of the R
** replication values and t the two-sided quantile of Student's t with R − 1
** degrees of freedom at the confidence level asked for (95 % by default).  For R = 6 the factor is rmacsim's 2.57 (the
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

/* The confidence level of an interval unless another is asked for: rmacsim's. */
inline constexpr double DEFAULT_CONFIDENCE = 0.95;

/* Confidence levels an interval may be asked for: far enough from 0 and 1 that
   the t quantile is found to full precision and stays finite. */
inline constexpr double LOWEST_CONFIDENCE = 0.5;
inline constexpr double HIGHEST_CONFIDENCE = 0.999999;

/*
** The half-width factor for `replications` >= 2 samples: the two-sided
** Student t quantile at `confidence` (LOWEST_CONFIDENCE..HIGHEST_CONFIDENCE)
** with replications − 1 degrees of freedom, to about 1e-12 relative, except
** for 6 samples at DEFAULT_CONFIDENCE, where it is exactly 2.57 as in rmacsim.
*/
double interval_factor(int replications, double confidence = DEFAULT_CONFIDENCE);

/*
** The interval of samples[0..count-1], count >= 2, summed in index order, at
** `confidence`.  A NaN sample makes all three bounds NaN.  With count = 6 at
** DEFAULT_CONFIDENCE the result equals calculate_confidence_interval's bit
** for bit.
*/
interval condense_samples(const double* samples, int count,
                          double confidence = DEFAULT_CONFIDENCE);

/*
** Fewest replications that must deviate from a value shared by several
** before an interval of nonzero width is trusted under a precision target.
** A rare event (a frame short of winners near full utilization, say) makes
** most replications give one value and a few another: the spread then rests
** on a handful of values and the t interval under-covers (utilization of
** 20 and 30 users on 40 request and 5 data slots over 0.3 s, stopping at
** the first deviating value: 0.90 for a nominal 0.95).  Asking for five
** brings both back to 0.95 (0.953 and 0.944 over 1000 campaigns), and more
** gain nothing measurable but cost replications.
*/
inline constexpr int MIN_DEVIATING = 5;

/*
** Whether samples[0..count-1] rest on few deviating values: some value is
** shared by two or more samples, and fewer than MIN_DEVIATING samples
** differ from the most common one.  Samples that all differ (a continuous
** measure) never do; NaN samples count as deviating.
*/
bool rests_on_few(const double* samples, int count);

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
**   - an interval whose replications rest on few deviating values (`few`,
**     see rests_on_few) is never precise: its width is not yet to be
**     trusted;
**   - otherwise its half-width must be at most precision · |mean|, so an
**     interval around a zero mean with any width is never precise.
*/
bool interval_is_precise(const interval& i, double exact, double precision, bool few = false);

/*
** The replications a point should have after `done` of them gave the
** intervals i[0..count-1] (with exact values exact[0..count-1] and
** few[0..count-1] from rests_on_few; null: none rests on few),
** under the target `precision` and the ceiling `most`: `done` when every
** interval is precise or done >= most, else
**   min(most, max(done + 1, min(2·done, needed)))
** where `needed` is the largest count at which, with the present spread,
** each imprecise interval's half-width would shrink to the target
** (done · (half-width / target)²); a zero-width or zero-mean interval, or
** one that rests on few deviating values, asks for 2·done.  Depends on
** the values alone, so the count never depends on how the replications
** were scheduled.
*/
int replications_needed(const interval* i, const double* exact, std::size_t count, int done,
                        double precision, int most, const bool* few = nullptr);

/* Whether every interval i[0..count-1] is precise (as interval_is_precise). */
bool intervals_precise(const interval* i, const double* exact, std::size_t count,
                       double precision, const bool* few = nullptr);

#endif
