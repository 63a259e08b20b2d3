/*
** The questions rmacplan answers, on the exact model: the figures of one
** layout, the best layout for a number of users, the most users a layout
** carries, and the fewest data slots a number of users needs, each under
** limits on the loss ratio, the mean delay and delay quantiles.
**
** Every question takes the frame and slot times (by default 1 ms, 2.4 us and
** 37.6 us), which must have a delay grid (make_delay_grid).  Layouts the
** search chooses always fit the frame (m r + k d <= F in whole steps of the
** grid: 24 m + 376 k <= 10000 in tenths of a microsecond by default); a
** layout the user names is taken as given.
*/
#ifndef RMAC_PLAN_SEARCH_H
#define RMAC_PLAN_SEARCH_H

#include <string>
#include <vector>

#include "rmacsim/delay_distribution.h"
#include "rmacsim/exact_model.h"

/* The delay quantiles every answer reports: p50, p90, p99 and p99.9. */
inline constexpr int PLAN_QUANTILES = 4;
inline constexpr double PLAN_QUANTILE_LEVELS[PLAN_QUANTILES] = {0.5, 0.9, 0.99, 0.999};

/*
** Most users and request slots rmacplan computes, and the most users
** capacity searches: ten times the range the exact model is checked on; its
** tables grow with both.
*/
inline constexpr int MAX_PLAN_USERS = 1000000;

/*
** Most user counts capacity evaluates below its bracket: each must be
** evaluated, the loss ratio not being monotone.  A layout that fits the
** frame leaves more open only under a mean-delay limit of years.
*/
inline constexpr int MAX_CAPACITY_SCAN = 10000;

/* At least `level` of delivered packets wait at most `seconds`. */
struct quantile_limit {
    double level;   /* 0 < level < 1 */
    double seconds; /* > 0 */
};

/*
** Limits a layout must meet; a NaN limit is absent.  A loss ratio or mean
** delay within 1e-12 (relative) above its limit meets it, the precision by
** which the ranking counts figures equal, so that a limit equal to the exact
** value is met; a quantile limit is decided on the delay lattice, with the
** tolerances of delay_reaches.
*/
struct plan_constraints {
    double max_loss;  /* 0 <= max_loss <= 1, or NaN */
    double max_delay; /* mean delay, seconds > 0, or NaN */
    std::vector<quantile_limit> quantiles; /* all must hold */
};

plan_constraints no_constraints();

/* A figure for people: six significant digits, "undefined" for NaN. */
std::string readable_number(double x);

/* A time for people: seconds, milliseconds or microseconds ("1 ms", "37.6 us"). */
std::string readable_duration(double seconds);

/* True when some limit bounds the delay (mean or a quantile). */
bool bounds_delay(const plan_constraints& c);

/* The exact figures of one layout. */
struct plan_point {
    int users;         /* N >= 1 */
    int request_slots; /* m >= 1 */
    int data_slots;    /* k >= 1 */
    double loss;        /* NaN when no request can succeed */
    double utilization; /* in [0, 1] */
    double throughput;  /* delivered packets per second: k U / F */
    double delay_mean;  /* seconds; NaN when nothing is delivered, inf when out of range */
    double delay_quantile[PLAN_QUANTILES]; /* seconds, at PLAN_QUANTILE_LEVELS */
    bool meets;         /* every constraint of the search holds */
};

/*
** N users on m request slots, for any number of data slots: the
** distributions of S and S' and the delay weights, each computed once.
*/
struct layout_family {
    int N; /* >= 1 */
    int m; /* >= 1 */
    exact_family exact; /* S and S' for N and m */
    delay_slot_weights weights;
    frame_timing timing; /* the frame and slot times, with a delay grid */
};

layout_family make_layout_family(int N, int m, const frame_timing& timing = {});

/* The layout (N, m, k) of `family`, with `meets` set for `limits`. */
plan_point evaluate_layout(layout_family& family, int k, const plan_constraints& limits);

/* The same for a single layout. */
plan_point evaluate_layout(int N, int m, int k, const plan_constraints& limits,
                           const frame_timing& timing = {});

enum plan_objective {
    OBJECTIVE_THROUGHPUT, /* most throughput; then lower mean delay; then fewer slots */
    OBJECTIVE_DELAY,      /* lowest mean delay; then more throughput; then fewer slots */
};

/* What a search found. */
struct plan_outcome {
    bool found;
    plan_point answer;                  /* when found */
    std::vector<plan_point> candidates; /* every layout evaluated, in table order */
    std::string reason;                 /* when not found: why, one line */
    std::string method;                 /* how the candidates were chosen, for people */
};

/* What a long search reports as it goes, for a progress display; `report` may be null. */
struct search_observer {
    /* After each layout evaluated: how many so far, of how many (0: not known beforehand). */
    void (*report)(int evaluated, int total, void* context);
    void* context;
};

/*
** The best layout for N users among m in `request_slots` and k in
** `data_slots` (empty: every value) that fit the frame and meet `limits`.
** Candidates in order of m, then k.  Figures within 1e-12 (relative) of each
** other count as equal, as the exact model carries about that precision.
*/
plan_outcome plan_best(int N, const std::vector<int>& request_slots, const std::vector<int>& data_slots,
                       plan_objective objective, const plan_constraints& limits,
                       const search_observer& observer = {nullptr, nullptr},
                       const frame_timing& timing = {});

/*
** The most users (1..MAX_PLAN_USERS) for which m request slots and k data
** slots meet `limits`.  Only the delay limits bound it: without one there
** is no answer, nor when none of the `scan_limit` counts evaluated below
** the bracket meets them (counts the loss limit rules out in closed form are
** not evaluated, nor counted).  Candidates: the counts evaluated, in
** increasing N.
*/
plan_outcome plan_capacity(int m, int k, const plan_constraints& limits,
                           int scan_limit = MAX_CAPACITY_SCAN,
                           const search_observer& observer = {nullptr, nullptr},
                           const frame_timing& timing = {});

/*
** The fewest data slots that meet `limits` for N users on m request slots,
** among those that fit the frame with the m request slots.  Candidates in
** increasing k.
*/
plan_outcome plan_data_slots(int N, int m, const plan_constraints& limits,
                             const frame_timing& timing = {});

#endif
