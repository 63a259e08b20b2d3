/*
** Integer helpers, the replication interval and the teletraffic toolbox.  The
** interval's arithmetic (summation order, pow for squares and roots) is part of
** the printed result; so is the toolbox's, which is why each recurrence keeps
** its order of operations and the overflow-safe forms only take over where the
** plain one would give inf or NaN.
*/
#include "rmacsim/tool.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

int min(int a, int b) { return a < b ? a : b; }
int max(int a, int b) { return a > b ? a : b; }

void calculate_confidence_interval(const double* samples, double* out)
{
    double sum = 0.0;
    for (int i = 0; i < REPLICATIONS; ++i) sum += samples[i];
    out[0] = sum / 6.0;
    double ss = 0.0;
    for (int i = 0; i < REPLICATIONS; ++i) ss += std::pow(samples[i] - out[0], 2.0);
    double variance = ss / 5.0;
    double half_width = (INTERVAL_FACTOR * std::pow(variance, 0.5)) / std::pow(6.0, 0.5);
    out[1] = out[0] - half_width;
    out[2] = out[0] + half_width;
}

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

/* The toolbox's way out: its message on standard output, then a failure status. */
[[noreturn]] void parameter_error(const char* message)
{
    std::fputs(message, stdout);
    std::exit(TOOLBOX_PARAMETER_EXIT);
}

/*
** n over m for 0 <= m <= n / 2 as the running product C(n-m+j, j) =
** C(n-m+j-1, j-1) / j * (n-m+j).  Every partial value lies below the result,
** so nothing overflows unless the result does; then it is +inf.
*/
double binomial_by_ratios(int n, int m)
{
    double r = 1.0;
    for (long long j = 1; j <= m && r != HUGE_VAL; ++j)
        r = (r / static_cast<double>(j)) * static_cast<double>(n - m + j);
    return r;
}

/* A series stops once what its remaining terms can add is below this share of its sum. */
constexpr double SERIES_TOLERANCE = 1e-17;

/* From this many servers on, ln c! - (c ln c - c) comes from Stirling's series. */
constexpr int STIRLING_SERVERS = 20;

/* Around x = 1, x - 1 - ln x comes from its power series within this distance. */
constexpr double SERIES_DISTANCE = 0.125;

/* x - 1 - ln x for x > 0, without the cancellation near x = 1. */
double deviation_from_one(double x)
{
    const double y = x - 1;
    if (std::fabs(y) > SERIES_DISTANCE) return y - std::log(x);
    /* y - ln(1 + y) = y^2/2 - y^3/3 + ...; |y|^k / k < 1e-17 of the sum by k = 20. */
    double sum = 0, power = y;
    for (int k = 2; k <= 22; ++k) {
        power *= -y;
        sum += power / k;
    }
    return -sum;
}

/* ln c! - (c ln c - c), for c >= 1. */
double stirling_remainder(int c)
{
    const double n = c;
    if (c < STIRLING_SERVERS) return std::log(fractorial(c)) - (n * std::log(n) - n);
    const double inverse = 1 / n, square = inverse * inverse;
    /* The series 1/(12n) - 1/(360n^3) + 1/(1260n^5) - 1/(1680n^7): the next
       term is below 1e-16 of the sum from n = 20 on. */
    const double series =
        inverse * (1.0 / 12 - square * (1.0 / 360 - square * (1.0 / 1260 - square / 1680)));
    return 0.5 * std::log(2 * std::numbers::pi * n) + series;
}

/*
** ln(1 / E), E the Erlang B blocking of c >= 1 servers offered A > 0
** (finite) Erlangs, close to full precision at every size.  With
** t_j = c (c-1) ... (c-j+1) / A^j, 1/E = sum_{j=0..c} t_j.
** - A >= c: the terms fall from t_0 = 1 and the sum is short (about
**   9 sqrt(A) terms at worst).
** - A < c: the terms rise to about 1/p first, p = e^-A A^c / c! the Poisson
**   probability of c; instead 1/E = (1 - P(X > c)) / p with
**   P(X > c) = p sum_{n>=1} A^n / ((c+1) ... (c+n)), whose terms fall, and
**   ln(1/p) = c (x - 1 - ln x) + ln c! - (c ln c - c), x = A / c, in the form
**   that loses nothing to cancellation.
** Each sum stops when a geometric bound on its remaining terms is below
** SERIES_TOLERANCE of it.
*/
double log_inverse_Erlang_B(double A, int c)
{
    const double n = c;
    if (A >= n) {
        double sum = 0, term = 1;
        for (long long j = 1; j <= c; ++j) {
            const double left = n - static_cast<double>(j - 1); /* c - j + 1 */
            term *= left / A;
            sum += term;
            /* The following ratios are at most (left - 1) / A. */
            if (term * A <= SERIES_TOLERANCE * sum * (A - left + 1)) break;
        }
        return std::log1p(sum);
    }
    double tail = 0, term = 1;
    for (long long l = 1;; ++l) {
        const double next = n + static_cast<double>(l);
        term *= A / next;
        tail += term;
        /* The following ratios are at most A / (next + 1) < 1. */
        if (term * (next + 1) <= SERIES_TOLERANCE * tail * (next + 1 - A)) break;
    }
    const double log_inverse_p = n * deviation_from_one(A / n) + stirling_remainder(c);
    return log_inverse_p + std::log1p(-tail * std::exp(-log_inverse_p));
}

/* Newton steps on ln A stop once a step is below this (relative to max(1, |ln A|)). */
constexpr double ROOT_STEP = 1e-14;

/* Bisections and Newton steps together: the bracket spans at most about 2000
   in ln A, which bisection alone narrows to ROOT_STEP in 60 halvings. */
constexpr int ROOT_ITERATIONS = 200;

} // namespace

double absolute(double x) { return x < 0 ? -1 * x : x; }

double fractorial(int n)
{
    if (n < 0) return NOT_A_NUMBER;
    /* The recursion n * (n-1)! unrolled from the bottom, in its order; once
       +inf the product stays there. */
    double r = 1.0;
    for (int i = 1; i <= n && r != HUGE_VAL; ++i) r = (1.0 * i) * r;
    return r;
}

double log_fractorial(int n)
{
    double sum = 0.0;
    for (long long i = 1; i <= n; ++i) sum = sum + std::log10(static_cast<double>(i));
    return sum;
}

double permute(int n, int k)
{
    double r = 1.0;
    for (long long i = static_cast<long long>(k) + 1; i <= n; ++i) {
        r = r * static_cast<double>(i);
        /* From i = 1 on the factors are positive: inf, zero and NaN stay. */
        if (i >= 1 && (std::isinf(r) || r == 0.0 || std::isnan(r))) break;
    }
    return r;
}

double combinatorial(int n, int k)
{
    if (n < 0 || k < 0) return NOT_A_NUMBER;
    if (k > n) return 0.0;
    double product = 1.0;
    for (long long i = static_cast<long long>(n) - k + 1; i <= n && product != HUGE_VAL; ++i)
        product = product * static_cast<double>(i);
    /* The product is at least k!, so a finite product means a finite divisor. */
    if (product != HUGE_VAL) return product / fractorial(k);
    return binomial_by_ratios(n, k < n - k ? k : n - k);
}

double Erlang_B(double A, int c)
{
    if (c < 0 || A < 0) parameter_error("Error in Erlang_B(): input parameters cannot be negative\n");
    double B = 1.0;
    for (long long i = 1; i <= c; ++i) {
        B = 1.0 / (1.0 + static_cast<double>(i) / (A * B));
        /* Zero stays zero (i / 0 is +inf); A = -0 would make it -0. */
        if (B == 0.0) return 0.0;
    }
    return B;
}

double Engset_blocking(double a, int S, int c)
{
    if (c < 0 || a < 0 || S < 0)
        parameter_error("Error in Engset_blocking(): input parameters cannot be negative\n");
    /* At i = S the factor S - i makes the blocking 0, and later steps only
       change its sign, so the recurrence stops there. */
    const int steps = c < S ? c : S;
    double B = 1.0;
    for (long long i = 1; i <= steps; ++i) {
        double x = (a * static_cast<double>(S - i)) * B;
        /* x beyond DBL_MAX: the step's value x / (i + x) is 1 to far more
           than double precision, where inf / inf would be NaN. */
        B = x == HUGE_VAL ? 1.0 : x / (static_cast<double>(i) + x);
    }
    if (std::isnan(B)) return B;
    if (c > S || B == 0.0) return 0.0; /* c > S = 0 included; never -0 */
    return B;
}

double Erlang_B_traffic(int c, double B)
{
    if (c <= 0 || !(B >= 0.0)) return NOT_A_NUMBER;
    if (B == 0.0) return 0.0;
    if (B >= 1.0) return HUGE_VAL;
    if (c == 1) return B / (1 - B); /* E = A / (1 + A) */
    /*
    ** Solve g(u) = ln(1/E(e^u, c)) - ln(1/B) = 0 for u = ln A.  g falls from
    ** +inf to 0 with slope g'(u) = -(c - A (1 - E)), the carried traffic
    ** below c.  Since A (1 - E) < c, E > 1 - c/A: at A = c / (1 - B) the
    ** blocking is above B, an upper end; the lower end is found stepping
    ** down.  Newton steps inside the bracket, bisection where a step would
    ** leave it.
    */
    const double target = -std::log(B);
    auto g = [&](double u, double* slope) {
        const double A = std::exp(u), L = log_inverse_Erlang_B(A, c);
        *slope = -(c - A * -std::expm1(-L));
        return L - target;
    };
    double hi = std::log(c / (1 - B)), lo = hi - 1, slope = 0;
    for (double step = 1; g(lo, &slope) < 0; step *= 2) {
        hi = lo;
        lo -= step;
    }
    double u = hi, value = g(u, &slope);
    for (int i = 0; i < ROOT_ITERATIONS && value != 0; ++i) {
        if (value > 0)
            lo = u;
        else
            hi = u;
        double next = slope < 0 ? u - value / slope : NOT_A_NUMBER;
        if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
        const bool small = std::fabs(next - u) <= ROOT_STEP * std::max(1.0, std::fabs(u));
        u = next;
        value = g(u, &slope);
        if (small || hi - lo <= ROOT_STEP * std::max(1.0, std::fabs(u))) break;
    }
    return std::exp(u);
}

int inverse_Erlang_B(double A, double B)
{
    if (A < 0)
        parameter_error("An error has occured in function inverse_Erlang_B()\n"
                        "Error: offered traffic cannot be negative\n");
    if (B < 0)
        parameter_error("An error has occured in function inverse_Erlang_B()\n"
                        "Error: blocking probability cannot be negative\n");
    int c = 0;
    double blocking = 1.0;
    while (blocking > B && c < INT_MAX) {
        double x = A * blocking;
        blocking = x / ((x + c) + 1.0);
        c = c + 1;
    }
    return c;
}

int converge(const double* P, const double* Q, int n, double tol)
{
    for (long long i = 0; i <= n; ++i) {
        if ((Q[i] - P[i]) / P[i] > tol) return 0;
        if ((P[i] - Q[i]) / P[i] > tol) return 0;
    }
    return 1;
}
