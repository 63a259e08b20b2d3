/*
** Exact theory of the reservation scheme, for checking simulations.
**
** Frames are independent: N users each pick one of m request slots uniformly,
** S is the number of slots chosen by exactly one user.  Then
**   utilization = E[min(S, k)] / k,
**   loss ratio  = E[max(0, S - k)] / E[S],   E[S] = N (1 - 1/m)^(N-1),
** and the mean access delay of a delivered packet (seconds) is
**   (1/p - 1) F + F + m r - ((m - 1)/2) r + d J
** with F the frame length, r the request-slot and d the data-slot time,
** p = (1 - 1/m)^(N-1) and J the mean data-slot position of a delivered winner.
** A value that is undefined for the parameters (no packet can ever be
** delivered, no request can ever succeed) is NaN.
*/
#ifndef RMAC_EXACT_MODEL_H
#define RMAC_EXACT_MODEL_H

#include <vector>

#include "rmacsim/frame_simulation.h"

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
exact_result exact_model(int N, int m, int k, const frame_timing& timing = {});

/*
** The distribution of S for one N and m, each log P(S = s) computed when it
** is first asked for: the points that share N and m (every k) share it, so
** each probability is computed once.
*/
struct singleton_distribution {
    int N;                   /* users >= 0 */
    int m;                   /* slots >= 0, and >= 1 when N >= 1 */
    int top;                 /* largest possible s: min(N, m) */
    std::vector<double> log; /* log P(S = s) for s = 0..top; NaN until computed */
};

singleton_distribution make_singleton_distribution(int N, int m);

/* log P(S = s) for 0 <= s <= top, from the cache or computed into it. */
double singleton_log_pmf(singleton_distribution& d, int s);

/*
** The values of S that carry all but a negligible share (below e^-80 of the
** most likely value, run after run) of its distribution: P(S = s) > 0 for
** s = first and s = last, and everything outside [first, last] is negligible.
*/
struct singleton_bulk {
    int first; /* 0 <= first <= last <= top */
    int last;
};

singleton_bulk find_singleton_bulk(singleton_distribution& d);

/*
** exact_model(N, m, k, timing) from the distributions of S for N users among m slots
** (`all`) and for N - 1 users among m - 1 slots (`others`, what a tagged
** winner's rivals do), for the N, m of `all`; the same bits as exact_model.
** Both are null for m = 1 with N >= 2, where no request can succeed.
*/
exact_result exact_model_of(singleton_distribution* all, singleton_distribution* others, int k,
                            const frame_timing& timing = {});

/*
** What the exact values of every k for one N and m share: the distributions
** of S for the N users among m slots and for a tagged winner's N - 1 rivals
** among m - 1, each probability computed once for all of them.  A grid of
** points over k costs about one point's work per N and m.
*/
struct exact_family {
    int N;                         /* users >= 1 */
    int m;                         /* request slots >= 1 */
    bool collides;                 /* m = 1 with N >= 2: no request can succeed */
    singleton_distribution all;    /* S: N users among m slots */
    singleton_distribution others; /* S': N - 1 users among m - 1 slots; empty when collides */
};

exact_family make_exact_family(int N, int m);

/* exact_model(N, m, k, timing) for the N and m of `family` and k >= 1: the same bits. */
exact_result exact_model_in(exact_family& family, int k, const frame_timing& timing = {});

/*
** log P(S = s) for N >= 0 users among m slots (m >= 1 when N >= 1); -inf
** where S = s is impossible (s < 0, s > min(N, m), or s = N - 1 with s < m).
*/
double log_singleton_pmf(int N, int m, int s);

#endif
