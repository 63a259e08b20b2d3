/*
** Student t quantiles from the regularized incomplete beta function, which
** gives the t distribution's two-sided tail:  P(|T| > t) = I_x(ν/2, 1/2) with
** x = ν / (ν + t²).  The quantile is found by bisection on x, where I is
** increasing, so it cannot fail to converge.
*/
#include "point/statistics.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

#include "rmacsim/tool.h"
#include "exact/log_gamma.h"

namespace {

/* Terms of the continued fraction before giving up; it needs a few dozen at most here. */
constexpr int MAX_FRACTION_TERMS = 1000;

/* Relative change at which the continued fraction has converged. */
constexpr double FRACTION_EPSILON = 1e-16;

/* Keeps the fraction's denominators away from zero. */
constexpr double TINY = 1e-300;

/* The continued fraction of I_x(a, b), by the modified Lentz method; best for x < (a+1)/(a+b+2). */
double beta_fraction(double a, double b, double x)
{
    double c = 1.0, d = 1.0 - (a + b) * x / (a + 1.0);
    if (std::fabs(d) < TINY) d = TINY;
    d = 1.0 / d;
    double h = d;
    for (int n = 1; n <= MAX_FRACTION_TERMS; ++n) {
        double m2 = 2.0 * n;
        double even = n * (b - n) * x / ((a + m2 - 1.0) * (a + m2));
        d = 1.0 + even * d;
        c = 1.0 + even / c;
        if (std::fabs(d) < TINY) d = TINY;
        if (std::fabs(c) < TINY) c = TINY;
        d = 1.0 / d;
        h *= d * c;
        double odd = -(a + n) * (a + b + n) * x / ((a + m2) * (a + m2 + 1.0));
        d = 1.0 + odd * d;
        c = 1.0 + odd / c;
        if (std::fabs(d) < TINY) d = TINY;
        if (std::fabs(c) < TINY) c = TINY;
        d = 1.0 / d;
        double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < FRACTION_EPSILON) break;
    }
    return h;
}

/* The regularized incomplete beta function I_x(a, b) for 0 <= x <= 1, a, b > 0. */
double incomplete_beta(double a, double b, double x)
{
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    double front = std::exp(log_gamma(a + b) - log_gamma(a) - log_gamma(b) + a * std::log(x) +
                            b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
    return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

} // namespace

double interval_factor(int replications, double confidence)
{
    assert(replications >= 2);
    assert(confidence >= LOWEST_CONFIDENCE && confidence <= HIGHEST_CONFIDENCE);
    if (replications == REPLICATIONS && confidence == DEFAULT_CONFIDENCE) return INTERVAL_FACTOR;
    const double nu = replications - 1;
    const double tail = 1.0 - confidence; /* two-sided tail probability */
    /* I_x(ν/2, 1/2) rises from 0 at x = 0 to 1 at x = 1; find where it is TAIL. */
    double low = 0.0, high = 1.0;
    for (;;) {
        double middle = 0.5 * (low + high);
        if (middle <= low || middle >= high) break;
        (incomplete_beta(nu / 2.0, 0.5, middle) < tail ? low : high) = middle;
    }
    double x = 0.5 * (low + high);
    return std::sqrt(nu * (1.0 - x) / x);
}

interval condense_samples(const double* samples, int count, double confidence)
{
    assert(count >= 2);
    /* The operations of calculate_confidence_interval, with the count in place of 6. */
    const double n = count;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += samples[i];
    double mean = sum / n;
    double ss = 0.0;
    for (int i = 0; i < count; ++i) ss += std::pow(samples[i] - mean, 2.0);
    double variance = ss / (n - 1.0);
    double half_width = (interval_factor(count, confidence) * std::pow(variance, 0.5)) / std::pow(n, 0.5);
    return {mean, mean - half_width, mean + half_width};
}

bool agrees_with_exact(double simulated, double exact)
{
    if (simulated == exact) return true; /* also equal infinities */
    return std::fabs(simulated - exact) <=
           EXACT_AGREEMENT * std::max(std::fabs(simulated), std::fabs(exact));
}

bool rests_on_few(const double* samples, int count)
{
    std::vector<double> sorted(samples, samples + count);
    std::erase_if(sorted, [](double x) { return std::isnan(x); });
    std::sort(sorted.begin(), sorted.end());
    std::size_t most = 0;
    for (std::size_t start = 0; start < sorted.size();) {
        std::size_t end = start + 1;
        while (end < sorted.size() && sorted[end] == sorted[start]) ++end;
        most = std::max(most, end - start);
        start = end;
    }
    return most >= 2 && static_cast<std::size_t>(count) - most < MIN_DEVIATING;
}

bool interval_is_precise(const interval& i, double exact, double precision, bool few)
{
    if (std::isnan(i.mean)) return true;
    if (i.low == i.high) return agrees_with_exact(i.mean, exact);
    if (few) return false;
    return (i.high - i.low) / 2.0 <= precision * std::fabs(i.mean);
}

bool intervals_precise(const interval* i, const double* exact, std::size_t count,
                       double precision, const bool* few)
{
    for (std::size_t q = 0; q < count; ++q)
        if (!interval_is_precise(i[q], exact[q], precision, few != nullptr && few[q]))
            return false;
    return true;
}

int replications_needed(const interval* i, const double* exact, std::size_t count, int done,
                        double precision, int most, const bool* few)
{
    assert(done >= 2 && precision > 0);
    if (done >= most) return done;
    double needed = done;
    bool all_precise = true;
    for (std::size_t q = 0; q < count; ++q) {
        const bool rests = few != nullptr && few[q];
        if (interval_is_precise(i[q], exact[q], precision, rests)) continue;
        all_precise = false;
        double target = precision * std::fabs(i[q].mean);
        double half_width = (i[q].high - i[q].low) / 2.0;
        double want = (i[q].low == i[q].high || target == 0.0 || rests)
                          ? 2.0 * done
                          : std::ceil(done * (half_width / target) * (half_width / target));
        needed = std::max(needed, want);
    }
    if (all_precise) return done;
    double next = std::min(std::max(static_cast<double>(done) + 1.0,
                                    std::min(2.0 * done, needed)),
                           static_cast<double>(most));
    return static_cast<int>(next);
}
