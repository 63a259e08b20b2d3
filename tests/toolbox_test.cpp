/*
** The teletraffic toolbox against references computed another way: published
** Erlang B tables, the closed forms summed in long double, bisection for the
** inverse problems, Pascal's triangle; the plain recurrences only as oracles
** for the overflow-safe forms that replace them.  Parameter errors run in a
** child process so that their exit can be observed.
*/
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/cli_runner.h"
#include "rmacsim/tool.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

/* Erlang B as (A^c / c!) / sum_{i<=c} A^i / i!, the terms built in long double. */
long double erlang_b_closed(long double A, int c)
{
    long double term = 1.0L, sum = 1.0L;
    for (int i = 1; i <= c; ++i) {
        term = term * A / i;
        sum += term;
    }
    return term / sum;
}

/* Engset call congestion C(S-1, c) a^c / sum_{i<=c} C(S-1, i) a^i, c < S. */
long double engset_closed(long double a, int S, int c)
{
    long double term = 1.0L, sum = 1.0L;
    for (int i = 1; i <= c; ++i) {
        term = term * (S - i) / i * a;
        sum += term;
    }
    return term / sum;
}

/* The smallest c with closed-form blocking at most B. */
int servers_closed(double A, double B)
{
    int c = 0;
    while (erlang_b_closed(A, c) > B) ++c;
    return c;
}

/*
** The traffic whose Erlang B blocking on c servers is B, by bisection on
** ln A: slow and obvious.  The blocking E comes from the stable recursion
** 1/E_k = 1 + (k/A)/E_{k-1} in long double, as S = 1/E - 1 (S_k = (k/A)(1 +
** S_{k-1})) compared with (1 - B)/B, so that a blocking near 1 keeps its
** digits too.
*/
double traffic_by_bisection(int c, double B)
{
    auto excess = [c](long double A) {
        long double S = 0.0L;
        for (int k = 1; k <= c; ++k) S = (k / A) * (1.0L + S);
        return S;
    };
    const long double target = (1.0L - B) / B;
    long double low = -750.0L, high = std::log(c / (1.0L - B)) + 1;
    for (int step = 0; step < 80; ++step) {
        long double middle = (low + high) / 2;
        (excess(std::exp(middle)) < target ? high : low) = middle;
    }
    return static_cast<double>(std::exp((low + high) / 2));
}

/* n over k as a long double product of ratios. */
long double binomial_closed(int n, int k)
{
    long double r = 1.0L;
    for (int j = 1; j <= k; ++j) r = r * (n - k + j) / j;
    return r;
}

void expect_relative(double actual, long double expected, double tolerance)
{
    double reference = static_cast<double>(expected);
    EXPECT_NEAR(actual, reference, tolerance * std::fabs(reference));
}

void expect_plain_zero(double x)
{
    EXPECT_EQ(x, 0.0);
    EXPECT_FALSE(std::signbit(x)) << "negative zero";
}

} // namespace

TEST(ErlangB, MatchesPublishedTables)
{
    struct { double A; int c; double blocking, tolerance; } cases[] = {
        {10, 15, 0.03649, 1e-5},
        {50, 60, 0.02167, 1e-5},
        {20, 30, 0.0085, 1e-4},     /* 30 servers hold 20 Erlangs below 1 % */
        {4.46, 10, 0.01, 1e-4},     /* the 1 % column: 10, 50 and 100 servers */
        {37.90, 50, 0.01, 1e-4},
        {84.06, 100, 0.01, 1e-4},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(testing::Message() << "A=" << t.A << " c=" << t.c);
        EXPECT_NEAR(Erlang_B(t.A, t.c), t.blocking, t.tolerance);
    }
}

TEST(ErlangB, AgreesWithClosedForm)
{
    for (double A : {0.1, 1.0, 5.0, 20.0, 100.0, 500.0}) {
        for (int c : {1, 2, 10, 50, 200, 1000}) {
            SCOPED_TRACE(testing::Message() << "A=" << A << " c=" << c);
            long double expected = erlang_b_closed(A, c);
            if (expected < DBL_MIN)
                EXPECT_LT(Erlang_B(A, c), 1e-300);
            else
                expect_relative(Erlang_B(A, c), expected, 1e-12);
        }
    }
}

TEST(ErlangB, Edges)
{
    for (double A : {0.0, 3.0, 1e300}) EXPECT_EQ(Erlang_B(A, 0), 1.0) << A;
    for (int c : {1, 7, 1000}) {
        expect_plain_zero(Erlang_B(0.0, c));
        expect_plain_zero(Erlang_B(-0.0, c));
    }
    EXPECT_EQ(Erlang_B(INF, 5), 1.0);
    EXPECT_TRUE(std::isnan(Erlang_B(NaN, 5))); /* NaN passes the check */
    expect_plain_zero(Erlang_B(1.0, INT_MAX)); /* underflows long before the end */
}

TEST(Engset, AgreesWithClosedForm)
{
    for (double a : {0.01, 0.1, 1.0, 3.0}) {
        for (int S : {2, 5, 20, 100}) {
            for (int c : {1, S / 2, S - 1}) {
                SCOPED_TRACE(testing::Message() << "a=" << a << " S=" << S << " c=" << c);
                expect_relative(Engset_blocking(a, S, c), engset_closed(a, S, c), 1e-12);
            }
        }
    }
}

TEST(Engset, Edges)
{
    struct { double a; int S, c; } no_blocking[] = {
        {1, 3, 3}, {1, 3, 4}, {1, 3, 5}, {0.5, 1, 2}, {1, 3, INT_MAX}, /* c >= S */
        {2, 0, 1}, {2, 0, 4},                                          /* no sources */
        {0, 5, 2}, {-0.0, 5, 1}, {-0.0, 5, 2},                         /* no traffic */
    };
    for (const auto& t : no_blocking) {
        SCOPED_TRACE(testing::Message() << "a=" << t.a << " S=" << t.S << " c=" << t.c);
        expect_plain_zero(Engset_blocking(t.a, t.S, t.c));
    }
    EXPECT_EQ(Engset_blocking(0.7, 4, 0), 1.0);
    EXPECT_EQ(Engset_blocking(0.7, 0, 0), 1.0);
    EXPECT_TRUE(std::isnan(Engset_blocking(NaN, 4, 2)));
    /* Traffic so large that a (S - i) overflows: the limit, every call blocked. */
    for (double a : {DBL_MAX, 1e307, 1e300}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(Engset_blocking(a, 100, 16), 1.0);
        EXPECT_EQ(Engset_blocking(a, 2, 1), 1.0);
        expect_plain_zero(Engset_blocking(a, 100, 100));
    }
    expect_relative(Engset_blocking(1e10, 100, 16), engset_closed(1e10, 100, 16), 1e-12);
}

TEST(ErlangBTraffic, MatchesPublishedOnePercentTable)
{
    /* Servers and the traffic they carry at 1 % blocking, to five digits. */
    struct { int c; double traffic; } table[] = {
        {1, 0.010101}, {2, 0.15259}, {5, 1.3608}, {10, 4.4612}, {20, 12.031}, {30, 20.337},
        {50, 37.901}, {100, 84.064}, {200, 179.74},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(testing::Message() << "c=" << t.c);
        expect_relative(Erlang_B_traffic(t.c, 0.01), t.traffic, 5e-5);
    }
}

TEST(ErlangBTraffic, IsTheRootToNinePlacesForEveryBlocking)
{
    const int servers[] = {1, 2, 3, 10, 30, 100, 139, 140, 200, 1000, 10000, 100000};
    const double blockings[] = {4.9e-324, 1e-300, 1e-12, 1e-4, 0.01, 0.1,
                                0.4,      0.5,    0.9,   0.999999, 1 - 1e-12};
    for (int c : servers)
        for (double B : blockings) {
            SCOPED_TRACE(testing::Message() << "c=" << c << " B=" << B);
            const double root = traffic_by_bisection(c, B);
            if (root < DBL_MIN) continue; /* subnormal: no relative precision to compare */
            expect_relative(Erlang_B_traffic(c, B), root, 1e-9);
        }
    /* Many servers: one bisection each, 10^8 steps of the recursion. */
    for (double B : {0.01, 0.5}) {
        SCOPED_TRACE(B);
        expect_relative(Erlang_B_traffic(1000000, B), traffic_by_bisection(1000000, B), 1e-9);
    }
}

TEST(ErlangBTraffic, CasesTheFixedPointIterationGotWrong)
{
    /* It stopped where a step was small, far short of the root where the
       iteration contracts slowly. */
    expect_relative(Erlang_B_traffic(30, 0.01), 20.337285734, 1e-9);
    expect_relative(Erlang_B_traffic(10000, 0.5), 19998.000400, 1e-9);
    EXPECT_EQ(Erlang_B_traffic(1, 0.4), 0.4 / 0.6);
    EXPECT_NEAR(Erlang_B_traffic(15, 0.03649694547), 10.0, 1e-8);
    /* Most servers: the blocking halves around twice the servers' count. */
    const double A = Erlang_B_traffic(INT_MAX, 0.5);
    EXPECT_GT(A, 2.0 * INT_MAX - 10);
    EXPECT_LT(A, 2.0 * INT_MAX);
}

TEST(ErlangBTraffic, Edges)
{
    for (int c : {0, -1, INT_MIN}) EXPECT_TRUE(std::isnan(Erlang_B_traffic(c, 0.01))) << c;
    for (double B : {-0.5, NaN}) EXPECT_TRUE(std::isnan(Erlang_B_traffic(10, B))) << B;
    for (int c : {1, 10, 300}) {
        EXPECT_EQ(Erlang_B_traffic(c, 0.0), 0.0) << c;
        EXPECT_EQ(Erlang_B_traffic(c, 1.0), INF) << c;
        EXPECT_EQ(Erlang_B_traffic(c, 1.5), INF) << c;
    }
    /* Smooth in the number of servers: about one more Erlang per server at 1 %. */
    double previous = Erlang_B_traffic(135, 0.01);
    for (int c = 136; c <= 180; ++c) {
        double traffic = Erlang_B_traffic(c, 0.01);
        EXPECT_GT(traffic - previous, 0.9) << c;
        EXPECT_LT(traffic - previous, 1.0) << c;
        previous = traffic;
    }
}

TEST(InverseErlangB, AgreesWithClosedForm)
{
    EXPECT_EQ(inverse_Erlang_B(20, 0.01), 30); /* the textbook case */
    for (double A : {0.5, 5.0, 20.0, 50.0, 100.0, 300.0}) {
        for (double B : {0.001, 0.01, 0.05, 0.2}) {
            SCOPED_TRACE(testing::Message() << "A=" << A << " B=" << B);
            EXPECT_EQ(inverse_Erlang_B(A, B), servers_closed(A, B));
        }
    }
}

TEST(InverseErlangB, Edges)
{
    for (double A : {0.0, 1.0, 500.0}) {
        EXPECT_EQ(inverse_Erlang_B(A, 1.0), 0) << A;
        EXPECT_EQ(inverse_Erlang_B(A, 2.0), 0) << A;
    }
    for (double B : {0.0, 0.5, 0.999}) {
        EXPECT_EQ(inverse_Erlang_B(0.0, B), 1) << B;
        EXPECT_EQ(inverse_Erlang_B(-0.0, B), 1) << B;
    }
    /* NaN passes the check; its first step makes the blocking NaN, which ends the search. */
    EXPECT_EQ(inverse_Erlang_B(NaN, 0.1), 1);
    int c = inverse_Erlang_B(5.0, 0.0); /* reached by underflow only */
    EXPECT_GT(c, servers_closed(5.0, 1e-300));
    EXPECT_EQ(Erlang_B(5.0, c), 0.0);
}

TEST(Combinatorics, BinomialAgreesWithPascalsTriangle)
{
    /* Up to 56 every entry is an integer below 2^53, so the sums are exact. */
    std::vector<double> row{1.0};
    for (int n = 0; n <= 56; ++n) {
        for (int k = 0; k <= n; ++k) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " k=" << k);
            expect_relative(combinatorial(n, k), row[k], 1e-14);
        }
        std::vector<double> next(n + 2, 1.0);
        for (int k = 1; k <= n; ++k) next[k] = row[k - 1] + row[k];
        row = next;
    }
}

TEST(Combinatorics, BinomialBeyondOverflowOfTheProduct)
{
    expect_relative(combinatorial(1000, 500), 2.7028824094543657e299L, 1e-13);
    struct { int n, k; } large[] = {
        {300, 150}, {1000, 500}, {1000, 2}, {1029, 514}, {5000, 90}, {2000, 1990},
    };
    for (const auto& t : large) {
        SCOPED_TRACE(testing::Message() << "n=" << t.n << " k=" << t.k);
        expect_relative(combinatorial(t.n, t.k), binomial_closed(t.n, t.k), 1e-12);
    }
    EXPECT_EQ(combinatorial(INT_MAX, INT_MAX - 1), static_cast<double>(INT_MAX));
    EXPECT_EQ(combinatorial(1100, 550), INF); /* about 1e330 */
    EXPECT_EQ(combinatorial(INT_MAX, INT_MAX / 2), INF);
    /* Where the product stays finite the result is the plain quotient. */
    struct { int n, k; } plain[] = {{60, 30}, {170, 85}, {200, 100}, {1000, 3}};
    for (const auto& t : plain) {
        double product = 1.0;
        for (int i = t.n - t.k + 1; i <= t.n; ++i) product = product * i;
        EXPECT_EQ(combinatorial(t.n, t.k), product / fractorial(t.k)) << t.n << " " << t.k;
    }
}

TEST(Combinatorics, Edges)
{
    for (int n : {0, 5, 170, 171, 1000}) {
        EXPECT_EQ(combinatorial(n, 0), 1.0) << n;
        EXPECT_EQ(combinatorial(n, n), 1.0) << n;
        EXPECT_EQ(permute(n, n), 1.0) << n;
    }
    expect_plain_zero(combinatorial(2, 3));
    expect_plain_zero(combinatorial(2, 4));
    expect_plain_zero(combinatorial(10, 500));
    for (auto [n, k] : {std::pair{-1, 0}, {5, -1}, {-5, -2}, {-3, 2}})
        EXPECT_TRUE(std::isnan(combinatorial(n, k))) << n << " " << k;
}

TEST(Combinatorics, FactorialsAndPermutations)
{
    EXPECT_EQ(fractorial(0), 1.0);
    EXPECT_EQ(fractorial(5), 120.0);
    EXPECT_EQ(fractorial(20), 2432902008176640000.0);
    expect_relative(fractorial(170), std::exp(std::lgamma(171.0L)), 1e-12);
    EXPECT_EQ(fractorial(171), INF);
    EXPECT_EQ(fractorial(INT_MAX), INF);
    for (int n : {-1, INT_MIN}) EXPECT_TRUE(std::isnan(fractorial(n))) << n;

    for (int n : {1, 10, 170, 1000, 100000}) {
        SCOPED_TRACE(n);
        expect_relative(log_fractorial(n), std::lgamma(n + 1.0L) / std::log(10.0L), 1e-12);
    }
    EXPECT_EQ(log_fractorial(0), 0.0);
    EXPECT_EQ(log_fractorial(-5), 0.0);

    EXPECT_EQ(permute(5, 2), 60.0);
    EXPECT_EQ(permute(10, 0), 3628800.0);
    EXPECT_EQ(permute(3, 5), 1.0);
    EXPECT_EQ(permute(300, 0), INF);
    EXPECT_EQ(permute(INT_MAX, 0), INF);
    EXPECT_EQ(permute(INT_MAX, INT_MAX - 2), (INT_MAX - 1.0) * INT_MAX);
}

TEST(Absolute, SignAndSpecialValues)
{
    EXPECT_EQ(absolute(-2.5), 2.5);
    EXPECT_EQ(absolute(2.5), 2.5);
    EXPECT_EQ(absolute(-INF), INF);
    EXPECT_TRUE(std::isnan(absolute(NaN)));
}

TEST(Converge, RelativeChangeInBothDirections)
{
    struct { std::vector<double> P, Q; int n; double tol; int expected; const char* what; } cases[] = {
        {{4}, {5}, 0, 0.25, 1, "up by exactly tol"},
        {{4}, {3}, 0, 0.25, 1, "down by exactly tol"},
        {{4}, {5}, 0, 0.24, 0, "up beyond tol"},
        {{4}, {3}, 0, 0.24, 0, "down beyond tol"},
        {{-4}, {-5}, 0, 0.25, 1, "negative previous value"},
        {{-4}, {-5}, 0, 0.2, 0, "negative previous value beyond tol"},
        {{1, 1}, {1, 100}, 0, 0.1, 1, "n = 0 compares one element"},
        {{1, 1}, {1, 100}, 1, 0.1, 0, "n = 1 compares two"},
        {{1, 1, 1}, {1, 1, 1.5}, 2, 0.1, 0, "the last element counts"},
        {{1}, {100}, -1, 0.1, 1, "n < 0 compares nothing"},
        {{0}, {0}, 0, 0.0, 1, "zero to zero"},
        {{0}, {1e-300}, 0, 0.1, 0, "zero to positive"},
        {{0}, {-1}, 0, 0.1, 0, "zero to negative"},
        {{NaN}, {1}, 0, 0.1, 1, "NaN does not fail"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(converge(t.P.data(), t.Q.data(), t.n, t.tol), t.expected);
    }
}

TEST(ParameterErrors, MessageOnStandardOutputAndFailureStatus)
{
    const char* erlang = "Error in Erlang_B(): input parameters cannot be negative\n";
    const char* engset = "Error in Engset_blocking(): input parameters cannot be negative\n";
    const char* traffic = "An error has occured in function inverse_Erlang_B()\n"
                          "Error: offered traffic cannot be negative\n";
    const char* blocking = "An error has occured in function inverse_Erlang_B()\n"
                           "Error: blocking probability cannot be negative\n";
    struct { const char* call; void (*run)(); const char* message; } cases[] = {
        {"Erlang_B(-1, 3)", [] { Erlang_B(-1, 3); }, erlang},
        {"Erlang_B(1, -1)", [] { Erlang_B(1, -1); }, erlang},
        {"Engset_blocking(-1, 3, 2)", [] { Engset_blocking(-1, 3, 2); }, engset},
        {"Engset_blocking(1, -3, 2)", [] { Engset_blocking(1, -3, 2); }, engset},
        {"Engset_blocking(1, 3, -2)", [] { Engset_blocking(1, 3, -2); }, engset},
        {"Engset_blocking(-1, -3, -2)", [] { Engset_blocking(-1, -3, -2); }, engset},
        {"inverse_Erlang_B(-1, 0.1)", [] { inverse_Erlang_B(-1, 0.1); }, traffic},
        {"inverse_Erlang_B(1, -0.1)", [] { inverse_Erlang_B(1, -0.1); }, blocking},
        {"inverse_Erlang_B(-1, -0.1)", [] { inverse_Erlang_B(-1, -0.1); }, traffic},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.call);
        cli_output outcome = run_in_child(t.run);
        EXPECT_EQ(outcome.out, t.message);
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 1);
    }
}
