/*
** The exact frame model: the distribution of S, the number of request slots
** chosen by exactly one of N users among m slots, and the three quantities
** that follow from it.
**
**   P(S = s) = C(m, s) N!/(N - s)! W(N - s, m - s) / m^N,
**   W(r, b)  = r! [x^r] h(x)^b,   h(x) = e^x - x,
**
** W counting the ways r users fill b slots leaving none with exactly one user.
** The textbook inclusion-exclusion for W cancels catastrophically, so the
** coefficient is taken by Cauchy's formula instead: on the circle |x| = rho,
**
**   [x^r] h^b = h(rho)^b rho^-r * (1/M) sum_k h(rho e^{i t_k})^b / h(rho)^b e^{-i r t_k}
**
** with t_k = 2 pi k / M.  Since every coefficient of h^b is nonnegative, the
** average is exactly sum_j P(T = r + jM), T being a sum of b independent
** copies of a Poisson(rho) variable conditioned to differ from 1.  Choosing
** rho at the saddle point (E[T] = r) makes P(T = r) the bulk of that sum, and
** Chernoff bounds on the other terms fix M, and a bound on |h| away from the
** real axis lets most of the circle go unvisited.  What remains is rounding:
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
#include <complex>
#include <limits>
#include <vector>

#include "rmacsim/frame_simulation.h"
#include "exact/log_gamma.h"

namespace {

using cplx = std::complex<double>;

constexpr double PI = 3.14159265358979323846;
constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

/* Terms below e^-CUT of the largest term of a sum are negligible: even 1e5 of
 * them stay below 1e-30 of the sum. */
constexpr double CUT = 80.0;

/* A sum stops after this many negligible terms in a row; the margin covers
 * the parity ripple of S when users are few and slots many. */
constexpr int NEGLIGIBLE_RUN = 4;

/* Aliased and truncated parts of a Cauchy integral must stay below this
 * fraction of its value. */
constexpr double INTEGRAL_TOLERANCE = 1e-16;

/* Below this radius h is evaluated from its power series, where e^x - 1 - x
 * would lose the leading digits. */
constexpr double SERIES_RADIUS = 0.5;

/* The series stops at the first term below this fraction of its sum, which
 * no longer moves a double (whose spacing is 2.2e-16 of it); within the
 * radius that happens before term 20, and SERIES_TERMS only caps the loop. */
constexpr double SERIES_STOP = 1e-18;
constexpr int SERIES_TERMS = 40;

/* Beyond this |log|e^z / z||, one term of h = e^z - z is at least e^0.7 (about
 * twice) the other, so log h is the dominant term's log plus log1p of a ratio
 * of modulus below 1/2, without cancellation; nearer, h is formed directly. */
constexpr double DOMINANCE = 0.7;

/* Newton's iteration for the saddle point (in log rho) converges
 * quadratically; it stops at a step below NEWTON_TOLERANCE, near double
 * precision, and NEWTON_STEPS only caps it. */
constexpr double NEWTON_TOLERANCE = 1e-14;
constexpr int NEWTON_STEPS = 100;

/* The pair bound keeps atoms within PAIR_SPREAD_SD standard deviations
 * (sqrt rho) plus PAIR_SPREAD_MIN of rho: those outside carry too little
 * weight to matter, and leaving them out only weakens the bound. */
constexpr double PAIR_SPREAD_SD = 12.0;
constexpr double PAIR_SPREAD_MIN = 30.0;

/* Any radius below rho gives a valid Chernoff bound on the lower tail; when
 * r = M the target 0 would give radius 0, so it is raised to this. */
constexpr double LOWEST_TARGET = 0.25;

/* The circle is cut where |h/h(rho)|^b falls this far (log 100, a factor of
 * 100) below the tolerance times the estimate of P(T = r). */
constexpr double CUT_MARGIN = 4.6;

/* Bisection steps for the cut: [0, pi] halved 60 times is below the spacing
 * of doubles near pi. */
constexpr int CUT_BISECTIONS = 60;

/* The first node count: nodes about 12 standard deviations of T apart in r
 * leave aliased terms (at r +- M) negligible at the first try for all but
 * the narrowest T; the 16 covers those.  Doubling never needs 2^26. */
constexpr double NODES_PER_SD = 12.0;
constexpr int NODES_MIN = 16;
[[maybe_unused]] constexpr int NODES_MAX = 1 << 26; /* in assertions only */

/* log(1 + u) without losing the digits of a small u. */
cplx log1p_c(cplx u)
{
    double modulus_term = u.real() * (2.0 + u.real()) + u.imag() * u.imag();
    return {0.5 * std::log1p(modulus_term), std::atan2(u.imag(), 1.0 + u.real())};
}

/* log h(z), some branch; callers only raise it to integer multiples. */
cplx log_h(cplx z)
{
    double radius = std::abs(z);
    if (radius <= SERIES_RADIUS) {
        cplx term = z, u = 0.0;
        for (int n = 2; n < SERIES_TERMS; ++n) {
            term *= z / static_cast<double>(n);
            u += term;
            if (std::abs(term) <= SERIES_STOP * std::abs(u)) break;
        }
        return log1p_c(u);
    }
    /* log|e^z / z|: which of the two terms of h dominates. */
    double lead = z.real() - std::log(radius);
    if (lead > DOMINANCE) return z + log1p_c(-z * std::exp(-z));
    if (lead < -DOMINANCE) return std::log(-z) + log1p_c(-std::exp(z) / z);
    return std::log(std::exp(z) - z);
}

/* Mean and variance of a Poisson(rho) variable conditioned to differ from 1. */
struct tilted_moments {
    double mean;     /* > 0 */
    double variance; /* > 0 */
};

tilted_moments moments(double rho)
{
    double mean, factorial2; /* E[Y] and E[Y (Y - 1)] */
    if (rho <= 1.0) {
        double em1 = std::expm1(rho);
        double h = 1.0 + (em1 - rho);
        mean = rho * em1 / h;
        factorial2 = rho * rho * (1.0 + em1) / h;
    } else {
        double e = std::exp(-rho);
        double t = 1.0 - rho * e;
        mean = rho * (1.0 - e) / t;
        factorial2 = rho * rho / t;
    }
    return {mean, factorial2 + mean - mean * mean};
}

/* The radius rho at which b conditioned Poisson(rho) variables have mean sum target. */
double saddle(double target, double b)
{
    double y = target / b;
    /* Starting point: the conditioned mean is about rho^2 for small rho (the
       atom 2 dominates once 1 is excluded) and about rho for large rho. */
    double t = y <= 1.0 ? 0.5 * std::log(y) : std::log(y);
    for (int i = 0; i < NEWTON_STEPS; ++i) {
        tilted_moments mo = moments(std::exp(t));
        double step = (std::log(mo.mean) - std::log(y)) * mo.mean / mo.variance;
        t -= step;
        if (std::fabs(step) < NEWTON_TOLERANCE) break;
    }
    return std::exp(t);
}

/*
** Upper bound on exp(-b * (1 - |phi(theta)|)) >= |phi(theta)|^b, phi the
** characteristic function of the conditioned Poisson(rho) variable, as the
** exponent.  Grouping the atoms in neighbouring pairs (2,3), (4,5), ... gives
** |phi| <= 1 - deficit with a deficit that grows with |theta| on [0, pi].
*/
struct pair_bound {
    std::vector<double> p, q; /* probabilities of the atoms 2j and 2j + 1 */
};

pair_bound make_pair_bound(double rho, double log_h_rho)
{
    pair_bound pb;
    double spread = PAIR_SPREAD_SD * std::sqrt(rho) + PAIR_SPREAD_MIN;
    int top = static_cast<int>(rho + spread);
    int first = rho - spread > 2.0 ? 2 * static_cast<int>(0.5 * (rho - spread)) : 2;
    for (int n = first; n + 1 <= top; n += 2) {
        auto atom = [&](int j) {
            return std::exp(j * std::log(rho) - log_gamma(j + 1.0) - log_h_rho);
        };
        pb.p.push_back(atom(n));
        pb.q.push_back(atom(n + 1));
    }
    return pb;
}

double log_modulus_bound(const pair_bound& pb, double b, double theta)
{
    double one_minus_cos = 2.0 * std::sin(0.5 * theta) * std::sin(0.5 * theta);
    double deficit = 0.0;
    for (size_t j = 0; j < pb.p.size(); ++j) {
        double p = pb.p[j], q = pb.q[j];
        double pair = std::sqrt(p * p + q * q + 2.0 * p * q * std::cos(theta));
        deficit += 2.0 * p * q * one_minus_cos / (p + q + pair);
    }
    return -b * deficit;
}

/* Bound on sum_{j != 0} P(T = r + jM) by Chernoff at the saddles of r +- M. */
double alias_bound(double r, double b, double rho, double log_h_rho, int M)
{
    double rho_up = saddle(r + M, b);
    double ratio_up = std::log(rho_up / rho);
    double up = std::exp(b * (log_h(rho_up).real() - log_h_rho) - (r + M) * ratio_up) /
                -std::expm1(-M * ratio_up);
    double down = 0.0;
    if (r - M >= 0) {
        double rho_down = saddle(std::fmax(r - M, LOWEST_TARGET), b);
        double ratio_down = std::log(rho / rho_down);
        down = std::exp(b * (log_h(rho_down).real() - log_h_rho) + (r - M) * ratio_down) /
               -std::expm1(-M * ratio_down);
    }
    return up + down;
}

/* P(T = r) by the trapezoidal rule with M nodes, skipping |t| > theta_cut. */
double lattice_probability(int r, int b, double rho, double log_h_rho, int M, double theta_cut)
{
    double sum = 1.0; /* the node t = 0, where the integrand is exactly 1 */
    int last = M / 2;
    if (theta_cut < PI) last = static_cast<int>(theta_cut * M / (2.0 * PI));
    for (int k = 1; k <= last; ++k) {
        double theta = 2.0 * PI * k / M;
        cplx z = std::polar(rho, theta);
        cplx e = static_cast<double>(b) * (log_h(z) - log_h_rho);
        double value = std::exp(e.real()) * std::cos(e.imag() - r * theta);
        sum += (2 * k == M) ? value : 2.0 * value;
    }
    return sum / M;
}

/* log [x^r] h(x)^b for r, b >= 0; -inf when the coefficient is 0. */
double log_coefficient(int r, int b)
{
    if (r == 0) return 0.0;
    if (b == 0 || r == 1) return NEG_INF;
    double rho = saddle(r, b);
    double log_h_rho = log_h(rho).real();
    double sigma = std::sqrt(b * moments(rho).variance);
    pair_bound pb = make_pair_bound(rho, log_h_rho);
    /* Leading-order P(T = r); the tail is cut well below it. */
    double log_estimate = -std::log(std::sqrt(2.0 * PI) * sigma + 1.0);
    double threshold = std::log(INTEGRAL_TOLERANCE) - CUT_MARGIN + log_estimate;
    double theta_cut = PI;
    if (log_modulus_bound(pb, b, PI) < threshold) {
        double lo = 0.0, hi = PI;
        for (int i = 0; i < CUT_BISECTIONS; ++i) {
            double mid = 0.5 * (lo + hi);
            (log_modulus_bound(pb, b, mid) < threshold ? hi : lo) = mid;
        }
        theta_cut = hi;
    }
    int M = static_cast<int>(NODES_PER_SD * sigma) + NODES_MIN;
    for (;; M *= 2) {
        assert(M < NODES_MAX);
        double v = lattice_probability(r, b, rho, log_h_rho, M, theta_cut);
        double truncated = theta_cut < PI ? std::exp(log_modulus_bound(pb, b, theta_cut)) : 0.0;
        if (v > 0.0 && alias_bound(r, b, rho, log_h_rho, M) + truncated <= INTEGRAL_TOLERANCE * v)
            return b * log_h_rho - r * std::log(rho) + std::log(v);
        if (truncated > INTEGRAL_TOLERANCE * v) theta_cut = PI;
    }
}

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
