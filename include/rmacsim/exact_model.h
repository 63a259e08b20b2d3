/*
** Exact theory of the reservation scheme, for checking simulations.
**
** Frames are independent: N users each pick one of m request slots uniformly,
** S is the number of slots chosen by exactly one user.  Then
**   utilization = E[min(S, k)] / k,
**   loss ratio  = E[max(0, S - k)] / E[S],   E[S] = N (1 - 1/m)^(N-1),
** and the mean access delay of a delivered packet (seconds) is
**   (1/p - 1) F + F + m r - ((m - 1)/2) r + d J
** with F = FRAME_LENGTH, r = REQUEST_SLOT_TIME, d = DATA_SLOT_TIME,
** p = (1 - 1/m)^(N-1) and J the mean data-slot position of a delivered winner.
** A value that is undefined for the parameters (no packet can ever be
** delivered, no request can ever succeed) is NaN.
*/
#ifndef RMAC_EXACT_MODEL_H
#define RMAC_EXACT_MODEL_H

struct exact_result {
    double loss_ratio;  /* NaN when E[S] = 0 */
    double utilization; /* share of offered data slots used */
    double mean_delay;  /* seconds; NaN when no packet can be delivered */
};

/*
** The exact values for N, m, k >= 1: to about 1e-12 relative for N, m up to
** 300 and 1e-9 for N, m near 1e5, where the logarithms of factorials that
** cancel are of order 1e6.  A value beyond the range of double comes out as 0 or infinity: with
** N >> m the mean delay (1/p frames) overflows and the loss ratio underflows.
*/
exact_result exact_model(int N, int m, int k);

/*
** log P(S = s) for N >= 0 users among m slots (m >= 1 when N >= 1); -inf
** where S = s is impossible (s < 0, s > min(N, m), or s = N - 1 with s < m).
*/
double log_singleton_pmf(int N, int m, int s);

#endif
