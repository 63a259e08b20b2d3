/*
** The utility library's numeric helpers: integer min and max, the interval
** that condenses the six replications of a run, and the teletraffic toolbox
** (Erlang B and Engset blocking, the inverse problems of Erlang B, a relative
** convergence test and the combinatorial helpers they rest on).
**
** The toolbox computes in double precision with the textbook recurrences.
** Where those overflow although the answer is representable (combinatorial)
** the same quantity is formed in a scaled form instead; wherever the plain
** arithmetic stays finite its result is returned unchanged, bit for bit.
** Erlang_B_traffic solves for its root instead of iterating to a step size.
**
** Erlang_B, Engset_blocking and inverse_Erlang_B check their parameters: a
** negative one writes the function's message on standard output and ends the
** process with status TOOLBOX_PARAMETER_EXIT.  A NaN passes those checks.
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

/* Exit status after a toolbox parameter message: a failure, not a success. */
inline constexpr int TOOLBOX_PARAMETER_EXIT = 1;

/* x, or -1 * x when x < 0 (so -0.0 and NaN come back unchanged). */
double absolute(double x);

/* n!; 1 for n = 0, +inf from n = 171 up, NaN for n < 0. */
double fractorial(int n);

/* log10(n!) as the sum of log10(i), i = 1..n; 0 for n <= 0. */
double log_fractorial(int n);

/* n! / k! as the product of k+1..n; 1 when k >= n. */
double permute(int n, int k);

/*
** The binomial coefficient n over k: the product of n-k+1..n divided by k!.
** Finite wherever the coefficient is below DBL_MAX (combinatorial(1000, 500)
** is about 2.7029e299), +inf above.  0 when k > n; NaN when n or k is negative.
*/
double combinatorial(int n, int k);

/*
** Erlang B blocking of c servers offered A Erlangs.  1 for c = 0, 0 for A = 0
** and c >= 1.  c < 0 or A < 0 is a parameter error.
*/
double Erlang_B(double A, int c);

/*
** Engset blocking (call congestion) of c servers with S sources, each offering
** a Erlangs while idle.  0 (never -0) when c > S or c = S >= 1, 1 for c = 0.
** 1, the limit, for c < S when a (S - i) overflows (a near DBL_MAX or +inf).
** c < 0, a < 0 or S < 0 is a parameter error.
*/
double Engset_blocking(double a, int S, int c);

/*
** The offered traffic whose Erlang B blocking on c servers is B: the root,
** to 1e-9 relative or better for every c >= 1 and 0 < B < 1 (84.064 for 100
** servers at 1 %, 19998.0 for 10000 servers at 50 %, B / (1 - B) for one
** server), found by safeguarded Newton steps on its logarithm in a few
** milliseconds even for INT_MAX servers.  A root below DBL_MIN (one server
** and a subnormal B) has only the precision of a subnormal.  0 for B = 0;
** +inf for B >= 1 (only infinite traffic blocks every call); NaN for c <= 0
** (no traffic gives a blocking below 1 on no servers), for B < 0 and for a
** NaN B.
*/
double Erlang_B_traffic(int c, double B);

/*
** The smallest number of servers whose Erlang B blocking for traffic A does
** not exceed B.  0 for B >= 1, 1 for A = 0 and B < 1.  A target the recurrence
** reaches only by underflow (B = 0, A > 0) gives the count where it does.  The
** search stops at INT_MAX should the count get there.  A < 0 or B < 0 is a
** parameter error.
*/
int inverse_Erlang_B(double A, double B);

/*
** 1 when every element i = 0..n (n + 1 of them) satisfies
** |Q[i] - P[i]| / |P[i]| <= tol, else 0.  A comparison with NaN does not fail;
** so P[i] = Q[i] = 0 passes while P[i] = 0 with Q[i] != 0 fails.  n < 0
** compares nothing and gives 1.
*/
int converge(const double* P, const double* Q, int n, double tol);

#endif
