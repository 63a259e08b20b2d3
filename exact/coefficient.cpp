/*
** The coefficient behind the exact frame model: [x^r] h(x)^b with
** h(x) = e^x - x, the count of the ways r users fill b slots leaving none
** with exactly one user (times r!).  The textbook inclusion-exclusion
** cancels catastrophically, so the coefficient is taken by Cauchy's formula
** instead: on the circle |x| = rho,
**
**   [x^r] h^b = h(rho)^b rho^-r * (1/M) sum_k h(rho e^{i t_k})^b / h(rho)^b e^{-i r t_k}
**
** with t_k = 2 pi k / M.  Since every coefficient of h^b is nonnegative, the
** average is exactly sum_j P(T = r + jM), T being a sum of b independent
** copies of a Poisson(rho) variable conditioned to differ from 1.  Choosing
** rho at the saddle point (E[T] = r) makes P(T = r) the bulk of that sum, and
** Chernoff bounds on the other terms fix M, and a bound on |h| away from the
** real axis lets most of the circle go unvisited.
*/
#include "exact/coefficient.h"

#include <cassert>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "exact/log_gamma.h"

namespace {

using cplx = std::complex<double>;

constexpr double PI = 3.14159265358979323846;
constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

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

} // namespace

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
