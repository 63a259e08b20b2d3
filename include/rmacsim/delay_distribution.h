/*
** The exact distribution of the access delay of a delivered packet.
**
** A packet's first request goes out in request slot i0 of some frame; the
** request succeeds G frames later counting that one (G >= 1), and the packet
** leaves at the end of data slot j of the following frame.  So
**
**   D = G F + (m - i0 + 1) r + j d,
**
** with F the frame length, r the request-slot and d the data-slot time (by
** default 1 ms, 2.4 us and 37.6 us).  G is geometric with success
** probability p = (1 - 1/m)^(N-1), i0 is uniform on 1..m, and j is uniform
** among the 1 + S' winners of the success frame, S' being the number of
** singleton slots that the other N - 1 users form on the other m - 1 slots;
** the packet is delivered when j <= k.  The three are independent, and the
** law below is conditioned on delivery.
**
** The three times are whole multiples of a decimal step (the grid, by
** default a tenth of a microsecond: F = 10000, r = 24, d = 376), so every
** delay is a whole number of steps, the law lives on the lattice of integers
** D = F G + r a + d j (a = m - i0 + 1 on 1..m), and a quantile is a lattice
** point x: the smallest delay with P(D <= x) >= q.
**
** Whether a delay x reaches a level q is decided on that lattice with a
** stated tolerance, the same for a quantile and for a limit, so that a limit
** equal to a quantile is met and a level that a lattice point reaches exactly
** (a tie, as P(D <= 1.1176 ms) = 1/2 for 3 users, 4 request slots and 3 data
** slots) gives that point: x reaches q when P(D > x) exceeds 1 - q by less
** than DELAY_LEVEL_TOLERANCE relative to the smaller of P(D <= x) and
** P(D > x), and by less than DELAY_FRAME_TOLERANCE of one frame's step,
** whichever is tighter.  The level is the decimal it is written as (0.999
** is 999/1000, not the double nearest to it).  P(D > x) is (1 - p)^g times
** a factor of one frame, and a far quantile lies c = log(1 - q) / log(1 - p)
** frames out, up to 4.6e14; so log(1 - p), log(1 - q) and their comparison
** are formed in wide arithmetic (two long doubles, about 128 bits), which
** keeps their error below 1e-15 frames over the whole range.  The in-frame
** law carries the exact model's precision (1e-12 relative for N and m up to
** 300), so between two points closer than that to a level it decides.
*/
#ifndef RMAC_DELAY_DISTRIBUTION_H
#define RMAC_DELAY_DISTRIBUTION_H

#include <cstdint>
#include <limits>
#include <vector>

#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"

/* The wide arithmetic of the far quantiles pairs two long doubles, whose
   significands together must hold a frame count of 1e14 frames and the
   fraction of a frame. */
static_assert(std::numeric_limits<long double>::digits >= 64,
              "far delay quantiles need a long double of at least 64 significand bits");

/*
** Tolerances of the decision whether a delay reaches a level (see above).
** The relative one lies above the arithmetic's error (a few 1e-16); the
** exact model's in-frame law is as precise for every layout small enough to
** have ties.  The share of a frame's step bounds it for far quantiles, where
** one frame changes P(D > x) only by the factor 1 - p, p down to 1e-14.
*/
inline constexpr double DELAY_LEVEL_TOLERANCE = 1e-13;
inline constexpr double DELAY_FRAME_TOLERANCE = 1e-9;

/*
** The grid of a timing: the coarsest step 10^-e s, e = 0..12, of which each
** of the three times is a whole multiple (to within the rounding of decimal
** input), and the times counted in steps.  A timing has none when a time
** is not a whole number of picoseconds or takes more than MAX_GRID_UNITS
** steps; then units_per_second is 0 and the delay law cannot be formed.
*/
struct delay_grid {
    double units_per_second;    /* 10^e steps per second, exactly; 0: no grid */
    int decimals;               /* e */
    int64_t frame_units;        /* F in steps, 1..MAX_GRID_UNITS */
    int64_t request_slot_units; /* r in steps, 1..MAX_GRID_UNITS */
    int64_t data_slot_units;    /* d in steps, 1..MAX_GRID_UNITS */
};

/* The most steps a time may take (2^36, some 69 ms in picoseconds): layouts of
   up to 2^24 slots then keep every in-frame sum far inside int64_t. */
inline constexpr int64_t MAX_GRID_UNITS = int64_t{1} << 36;

/* The grid of the default timing: tenths of a microsecond. */
inline constexpr double DELAY_UNITS_PER_SECOND = 1e7;
inline constexpr int64_t FRAME_UNITS = 10000;       /* FRAME_LENGTH */
inline constexpr int64_t REQUEST_SLOT_UNITS = 24;   /* REQUEST_SLOT_TIME */
inline constexpr int64_t DATA_SLOT_UNITS = 376;     /* DATA_SLOT_TIME */
inline constexpr delay_grid DEFAULT_DELAY_GRID{DELAY_UNITS_PER_SECOND, 7, FRAME_UNITS,
                                               REQUEST_SLOT_UNITS, DATA_SLOT_UNITS};

/* The grid of a timing whose times are positive and finite. */
delay_grid make_delay_grid(const frame_timing& timing);

/*
** True when the two subframes fit the frame: m r + k d <= F, decided in
** whole steps of the grid so that layouts that fill the frame exactly count
** as fitting.
*/
bool layout_fits_frame(int m, int k, const delay_grid& grid = DEFAULT_DELAY_GRID);

/* Length of both subframes, m r + k d, in steps of the grid. */
int64_t subframe_units(int m, int k, const delay_grid& grid = DEFAULT_DELAY_GRID);

/*
** What the delay law needs from S' for one N and m, shared by every k:
** weight[x] is proportional to P(j = x and delivered when k >= x), that is
** the sum over s >= x - 1 of P(S' = s) / (s + 1), for x = 1..size-1
** (weight[0] = 0).  The weights are nonincreasing in x; those of positions
** no winner can reach with more than negligible probability are left out.
*/
struct delay_slot_weights {
    int m;              /* request slots >= 1 */
    long double success;     /* p, the chance that a request succeeds, in [0, 1] */
    long double log_failure; /* log(1 - p): -inf when p = 1, 0 when p is 0 */
    /* log(1 - p) - log_failure, the next 64 bits, which far quantiles need; 0 when p = 1 */
    long double log_failure_low;
    /* weight[1] + ... + weight[x] for x = 0..: [0] = 0, then increasing;
       empty when no packet can be delivered */
    std::vector<double> cumulative;
};

/*
** The weights for N >= 1 users on m >= 1 slots; `others` is the distribution
** of S for N - 1 users among m - 1 slots, null (and not needed) when m = 1
** and N >= 2.
*/
delay_slot_weights make_delay_slot_weights(int N, int m, singleton_distribution* others);

/* The delay law of one layout. */
struct delay_distribution {
    int m;              /* request slots >= 1 */
    long double success;         /* p, in [0, 1] */
    long double log_failure;     /* log(1 - p), as in delay_slot_weights */
    long double log_failure_low; /* as in delay_slot_weights */
    frame_timing timing;     /* the frame and slot times, seconds */
    delay_grid grid;         /* their grid, which every delay lies on */
    /* The shortest whole number of data slots that is also a whole number of
       request slots: period data slots are as long as period_request_slots
       request slots (3 and 47 by default); both >= 1 */
    int64_t period;
    int64_t period_request_slots;
    /* P(j <= x | delivered) for x = 0..J, J the last data slot a delivered
       packet reaches: [0] = 0, nondecreasing, [J] = 1; empty when no packet
       is ever delivered */
    std::vector<double> slot_cdf;
    /* For the slots x = P t + r of residue r = 0..min(P - 1, J), P the period:
       element t holds the sum over t' < t of P(j = P t' + r | delivered)
       (mass) and of t' times it (moment), t = 0..J/P + 1; they sum the
       in-frame counts in closed form */
    std::vector<std::vector<double>> residue_mass;
    std::vector<std::vector<double>> residue_moment;
};

/*
** The law for k data slots from the weights of its N and m, with a timing
** that has a grid (make_delay_grid).
*/
delay_distribution make_delay_distribution(const delay_slot_weights& weights, int k,
                                           const frame_timing& timing = {});

/* The law of N users on m request slots and k data slots, all computed here. */
delay_distribution make_delay_distribution(int N, int m, int k, const frame_timing& timing = {});

/*
** P(D <= x) for a delay x in steps of the law's grid; NaN when no packet is
** delivered.
*/
double delay_cdf_units(const delay_distribution& law, int64_t x);

/*
** P(D <= x seconds).  x is taken to the law's grid after widening it by one
** unit in its last place (2^-52 relative), more than the error of reading a
** decimal, so that a limit written in decimal, like 0.0102 or a quantile as
** printed, keeps the delay it names.
*/
double delay_cdf(const delay_distribution& law, double seconds);

/*
** True when a delay of x steps of the law's grid reaches level q
** (0 < q < 1): P(D <= x) >= q, with the tolerances above.  False when no
** packet is delivered.
*/
bool delay_reaches_units(const delay_distribution& law, int64_t x, double q);

/*
** The same for x seconds, taken to the grid as delay_cdf takes it: the test
** of a limit "a share q of the delivered packets waits at most x".
*/
bool delay_reaches(const delay_distribution& law, double seconds, double q);

/*
** The q-quantile in seconds for 0 < q < 1: the smallest delay x that
** reaches q (delay_reaches_units), as the double nearest to that lattice
** point.  NaN when no packet is delivered; +inf when p is 0 or the quantile
** lies beyond 2^62 steps of the grid (about 14,600 years in tenths of a
** microsecond).
*/
double delay_quantile(const delay_distribution& law, double q);

/* The q-quantile in steps of the law's grid; -1 where delay_quantile is NaN or infinite. */
int64_t delay_quantile_units(const delay_distribution& law, double q);

/* The double nearest to x steps of the grid (x >= 0), in seconds. */
double delay_seconds(int64_t x, const delay_grid& grid = DEFAULT_DELAY_GRID);

/* The mean delay in seconds from the law itself: E[G] F + E[a] r + E[j] d. */
double delay_mean(const delay_distribution& law);

#endif
