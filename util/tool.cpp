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

/* Erlang_B_traffic stops once a step moves the traffic by at most this share. */
constexpr double TRAFFIC_TOLERANCE = 1e-4;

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

/*
** One fixed-point step of Erlang_B_traffic as the recurrence states it:
** (B * c! * sum_{i<=c} old^i / i!)^(1/c), with f = c!.  Not finite once c! or
** the sum overflows.
*/
double traffic_step_direct(int c, double B, double f, double old)
{
    double sum = 1.0, term = 1.0;
    for (long long i = 1; i <= c; ++i) {
        term = term * (old / static_cast<double>(i));
        sum = sum + term;
    }
    return std::pow((B * sum) * f, 1.0 / c);
}

/*
** The same step in logarithms.  c! * sum = old^c * I_c where I_c is one over
** the Erlang B blocking of c servers at traffic old, I_k = 1 + (k / old) I_{k-1},
** I_0 = 1; u = ln I_k is carried as softplus(u + ln(k / old)), which neither
** overflows nor loses the 1 while I_k is small.  The step is then
** old * (B * I_c)^(1/c).
*/
double traffic_step_logarithmic(int c, double B, double old)
{
    double u = 0.0;
    for (long long k = 1; k <= c; ++k) {
        double v = u + std::log(static_cast<double>(k) / old);
        u = v > 0.0 ? v + std::log1p(std::exp(-v)) : std::log1p(std::exp(v));
    }
    return old * std::exp((std::log(B) + u) / c);
}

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
        B = x / (static_cast<double>(i) + x);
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
    double old_traffic = 2.0, new_traffic = 1.0;
    const double f = fractorial(c);
    while (absolute(new_traffic - old_traffic) / old_traffic > TRAFFIC_TOLERANCE) {
        old_traffic = new_traffic;
        new_traffic = traffic_step_direct(c, B, f, old_traffic);
        if (!std::isfinite(new_traffic)) new_traffic = traffic_step_logarithmic(c, B, old_traffic);
    }
    return old_traffic;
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
