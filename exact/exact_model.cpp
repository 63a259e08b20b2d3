/*
** The exact frame model: the distribution of S, the number of request slots
** chosen by exactly one of N users among m slots, and the three quantities
** that follow from it.
**
**   P(S = s) = C(m, s) N!/(N - s)! W(N - s, m - s) / m^N,
**   W(r, b)  = r! [x^r] h(x)^b,   h(x) = e^x - x,
**
** W counting the ways r users fill b slots leaving none with exactly one user.
** The textbook inclusion-exclusion for W cancels catastrophically; the
** coefficient is taken by Cauchy's formula at the saddle point instead
** (coefficient.cpp).  What remains is rounding:
** the logarithms of factorials and of h(rho)^b that cancel in P(S = s) are of
** order N log N, leaving about 1e-13 relative error at 300 and 1e-10 at 1e5.
**
** Sums over s run outward from the bulk of their own terms and stop once the
** terms have fallen below e^-CUT of the largest one, so a point costs work in
** proportion to the spread of S, not to min(N, m).
*/
#include "rmacsim/exact_model.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "exact/coefficient.h"
#include "exact/log_gamma.h"
#include "rmacsim/frame_simulation.h"

namespace {

constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

/* Terms below e^-CUT of the largest term of a sum are negligible: even 1e5 of
 * them stay below 1e-30 of the sum. */
constexpr double CUT = 80.0;

/* A sum stops after this many negligible terms in a row; the margin covers
 * the parity ripple of S when users are few and slots many. */
constexpr int NEGLIGIBLE_RUN = 4;

/* log E[S] = log N + (N - 1) log(1 - 1/m) for N >= 0 users among m >= 0 slots
 * (m >= 1 when N >= 1); kept in logs because E[S] underflows when N >> m. */
double log_mean_singletons(int N, int m)
{
    if (N == 0 || (m == 1 && N > 1)) return NEG_INF;
    if (N == 1) return 0.0;
    return std::log(static_cast<double>(N)) + (N - 1) * std::log1p(-1.0 / m);
}

/* A sum of positive terms kept as reference * sum with the reference in logs. */
struct log_sum {
    double reference = NEG_INF; /* log of the largest term so far */
    double scaled = 0.0;        /* sum of the terms divided by e^reference */
};

void add_term(log_sum& a, double log_term)
{
    if (log_term == NEG_INF) return;
    if (log_term > a.reference) {
        a.scaled = a.scaled * std::exp(a.reference - log_term) + 1.0;
        a.reference = log_term;
    } else {
        a.scaled += std::exp(log_term - a.reference);
    }
}

double log_value(const log_sum& a)
{
    return a.reference == NEG_INF ? NEG_INF : a.reference + std::log(a.scaled);
}

/*
** Walks s from `from` in steps of `step` while within [lo, hi], handing each
** log P(S = s) to `term`, which adds it to its sums and returns the log of the
** term that decides when the walk may stop.
*/
template <class F>
void walk(singleton_distribution& c, int from, int step, int lo, int hi, F term)
{
    double largest = NEG_INF;
    int negligible = 0;
    for (int s = from; s >= lo && s <= hi; s += step) {
        double t = term(s, singleton_log_pmf(c, s));
        if (t > largest) largest = t;
        negligible = (t == NEG_INF || t < largest - CUT) ? negligible + 1 : 0;
        if (negligible >= NEGLIGIBLE_RUN) break;
    }
}

/* Walks both ways from `start` over [lo, hi]. */
template <class F>
void walk_both(singleton_distribution& c, int start, int lo, int hi, F term)
{
    walk(c, start, 1, lo, hi, term);
    walk(c, start - 1, -1, lo, hi, term);
}

int clamp_round(double x, int lo, int hi)
{
    double r = std::floor(x + 0.5);
    return r < lo ? lo : (r > hi ? hi : static_cast<int>(r));
}

} // namespace

double log_singleton_pmf(int N, int m, int s)
{
    int top = N < m ? N : m;
    if (s < 0 || s > top) return NEG_INF;
    if (N == 0) return 0.0;
    int r = N - s, b = m - s;
    double coefficient = log_coefficient(r, b);
    if (coefficient == NEG_INF) return NEG_INF;
    return log_gamma(m + 1.0) - log_gamma(s + 1.0) - log_gamma(b + 1.0) +
           log_gamma(N + 1.0) + coefficient - N * std::log(static_cast<double>(m));
}

singleton_distribution make_singleton_distribution(int N, int m)
{
    assert(N >= 0 && m >= 0 && (m >= 1 || N == 0));
    int top = N < m ? N : m;
    return {N, m, top, std::vector<double>(static_cast<size_t>(top) + 1, std::nan(""))};
}

double singleton_log_pmf(singleton_distribution& d, int s)
{
    assert(s >= 0 && s <= d.top);
    double& slot = d.log[static_cast<size_t>(s)];
    if (std::isnan(slot)) slot = log_singleton_pmf(d.N, d.m, s);
    return slot;
}

singleton_bulk find_singleton_bulk(singleton_distribution& d)
{
    int centre = clamp_round(std::exp(log_mean_singletons(d.N, d.m)), 0, d.top);
    singleton_bulk bulk{d.top + 1, -1};
    walk_both(d, centre, 0, d.top, [&](int s, double lp) {
        if (lp != NEG_INF) {
            if (s < bulk.first) bulk.first = s;
            if (s > bulk.last) bulk.last = s;
        }
        return lp;
    });
    return bulk;
}

exact_family make_exact_family(int N, int m)
{
    assert(N >= 1 && m >= 1);
    const bool collides = m == 1 && N >= 2;
    return {N, m, collides, make_singleton_distribution(N, m),
            collides ? make_singleton_distribution(0, 0) : make_singleton_distribution(N - 1, m - 1)};
}

exact_result exact_model_in(exact_family& family, int k, const frame_timing& timing)
{
    assert(k >= 1);
    if (family.collides) return exact_model_of(nullptr, nullptr, k, timing);
    return exact_model_of(&family.all, &family.others, k, timing);
}

exact_result exact_model(int N, int m, int k, const frame_timing& timing)
{
    exact_family family = make_exact_family(N, m);
    return exact_model_in(family, k, timing);
}

exact_result exact_model_of(singleton_distribution* all_users, singleton_distribution* others_of_one,
                            int k, const frame_timing& timing)
{
    const double nan = std::nan("");
    if (all_users == nullptr) return {nan, 0.0, nan};
    singleton_distribution& all = *all_users;
    int N = all.N, m = all.m;
    assert(others_of_one->N == N - 1 && others_of_one->m == m - 1);

    /* Loss and utilization from S. */
    double log_mean = log_mean_singletons(N, m);
    double loss = 0.0, utilization = std::exp(log_mean) / k;
    if (k < all.top) {
        int centre = clamp_round(std::exp(log_mean), 0, all.top);
        log_sum used, lost;
        walk_both(all, centre > 1 ? centre : 1, 1, all.top, [&](int s, double lp) {
            double t = lp + std::log(static_cast<double>(s < k ? s : k));
            add_term(used, t);
            return t;
        });
        walk_both(all, centre > k + 1 ? centre : k + 1, k + 1, all.top, [&](int s, double lp) {
            double t = lp + std::log(static_cast<double>(s - k));
            add_term(lost, t);
            return t;
        });
        /* Both are at most 1; rounding near 1 (P(S >= 1) for k = 1) can pass it. */
        loss = std::fmin(1.0, std::exp(log_value(lost) - log_mean));
        utilization = std::fmin(1.0, std::exp(log_value(used) - std::log(static_cast<double>(k))));
    }

    /* Delay: a tagged winner meets S' other winners among N - 1 users and m - 1 slots. */
    singleton_distribution& others = *others_of_one;
    int centre = clamp_round(std::exp(log_mean_singletons(N - 1, m - 1)), 0, others.top);
    log_sum position, delivered;
    walk_both(others, centre, 0, others.top, [&](int s, double lp) {
        double n = s + 1.0;
        double served = n < k ? n : k;
        add_term(position, lp + std::log(served * (served + 1.0) / (2.0 * n)));
        double t = lp + std::log(served / n);
        add_term(delivered, t);
        return t;
    });
    double J = std::exp(log_value(position) - log_value(delivered));
    /* 1/p - 1, overflowing to infinity once p < 1e-308 (N >> m). */
    double failed_frames = N == 1 ? 0.0 : std::expm1(-(N - 1) * std::log1p(-1.0 / m));
    const double F = timing.frame_length, r = timing.request_slot_time, d = timing.data_slot_time;
    double delay = failed_frames * F + F + m * r - ((m - 1) / 2.0) * r + d * J;
    return {loss, utilization, delay};
}
