/*
** Tests of the exact frame model against three independent references:
** enumeration of every choice of slots for tiny systems, inclusion-exclusion
** in exact integer arithmetic up to 300 users and slots, closed forms and
** moments for 1e5, and the simulator itself for the delay constants.
*/
#include "rmacsim/exact_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "rmacsim/tool.h"
#include "tests/exact_bracket.h"
#include "tests/frame_choices.h"

namespace {

/* ---- A small unsigned big integer, enough for inclusion-exclusion. ---- */

struct big {
    std::vector<uint32_t> limb; /* little-endian base 2^32; no leading zero limbs */
};

void trim(big& a)
{
    while (!a.limb.empty() && a.limb.back() == 0) a.limb.pop_back();
}

big from_small(uint32_t v)
{
    big a;
    if (v != 0) a.limb.push_back(v);
    return a;
}

void mul_small(big& a, uint32_t v)
{
    uint64_t carry = 0;
    for (uint32_t& l : a.limb) {
        uint64_t t = uint64_t(l) * v + carry;
        l = uint32_t(t);
        carry = t >> 32;
    }
    if (carry) a.limb.push_back(uint32_t(carry));
    trim(a);
}

/* a /= v, exactly divisible. */
void div_small(big& a, uint32_t v)
{
    uint64_t rest = 0;
    for (size_t i = a.limb.size(); i-- > 0;) {
        uint64_t t = (rest << 32) | a.limb[i];
        a.limb[i] = uint32_t(t / v);
        rest = t % v;
    }
    EXPECT_EQ(rest, 0u);
    trim(a);
}

void add(big& a, const big& b)
{
    if (a.limb.size() < b.limb.size()) a.limb.resize(b.limb.size(), 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < a.limb.size(); ++i) {
        uint64_t t = uint64_t(a.limb[i]) + (i < b.limb.size() ? b.limb[i] : 0) + carry;
        a.limb[i] = uint32_t(t);
        carry = t >> 32;
    }
    if (carry) a.limb.push_back(uint32_t(carry));
}

/* a -= b, requiring a >= b. */
void sub(big& a, const big& b)
{
    int64_t borrow = 0;
    for (size_t i = 0; i < a.limb.size(); ++i) {
        int64_t t = int64_t(a.limb[i]) - (i < b.limb.size() ? b.limb[i] : 0) - borrow;
        borrow = t < 0;
        a.limb[i] = uint32_t(t + (borrow << 32));
    }
    EXPECT_EQ(borrow, 0);
    trim(a);
}

big mul(const big& a, const big& b)
{
    big c;
    c.limb.assign(a.limb.size() + b.limb.size(), 0);
    for (size_t i = 0; i < a.limb.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.limb.size(); ++j) {
            uint64_t t = uint64_t(a.limb[i]) * b.limb[j] + c.limb[i + j] + carry;
            c.limb[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        c.limb[i + b.limb.size()] = uint32_t(carry);
    }
    trim(c);
    return c;
}

/* a / b to long double precision (relative error below 2^-60). */
long double ratio(const big& a, const big& b)
{
    auto split = [](const big& x, int& exponent) {
        long double top = 0.0L;
        size_t n = x.limb.size(), used = n < 3 ? n : 3;
        for (size_t i = 0; i < used; ++i) top = top * 4294967296.0L + x.limb[n - 1 - i];
        exponent = int(32 * (n - used));
        return top;
    };
    if (a.limb.empty()) return 0.0L;
    int ea, eb;
    long double ta = split(a, ea), tb = split(b, eb);
    return std::ldexp(ta / tb, ea - eb);
}

/*
** The number of the m^N choices with S = s, for s = 0..min(N, m), by
** inclusion-exclusion over the factorial moments
**   E_j = C(m, j) N!/(N - j)! (m - j)^(N - j),  count(s) = sum_j (-1)^(j-s) C(j, s) E_j.
*/
std::vector<big> singleton_counts(int N, int m)
{
    int top = N < m ? N : m;
    std::vector<big> moment(static_cast<size_t>(top) + 1);
    big choose_falling = from_small(1); /* C(m, j) N!/(N - j)! */
    for (int j = 0; j <= top; ++j) {
        big e = choose_falling;
        for (int i = 0; i < N - j; ++i) mul_small(e, uint32_t(m - j));
        moment[j] = e;
        mul_small(choose_falling, uint32_t((m - j) * (N - j)));
        div_small(choose_falling, uint32_t(j + 1));
    }
    std::vector<big> count(static_cast<size_t>(top) + 1);
    for (int s = 0; s <= top; ++s) {
        big plus, minus, binomial = from_small(1); /* C(j, s) */
        for (int j = s; j <= top; ++j) {
            add((j - s) % 2 == 0 ? plus : minus, mul(binomial, moment[j]));
            mul_small(binomial, uint32_t(j + 1));
            div_small(binomial, uint32_t(j + 1 - s));
        }
        sub(plus, minus);
        count[s] = plus;
    }
    return count;
}

big power(int base, int exponent)
{
    big a = from_small(1);
    for (int i = 0; i < exponent; ++i) mul_small(a, uint32_t(base));
    return a;
}

/* P(S = s) in long double from the exact counts. */
std::vector<long double> singleton_pmf(int N, int m)
{
    std::vector<big> count = singleton_counts(N, m);
    big total = power(m, N);
    std::vector<long double> p;
    for (const big& c : count) p.push_back(ratio(c, total));
    return p;
}

constexpr double F = FRAME_LENGTH, R = REQUEST_SLOT_TIME, D = DATA_SLOT_TIME;

/*
** The three values from the distributions of S and S' as written in the
** model, in long double.  Every sum has positive terms, so the oracle is as
** accurate as its exact counts rounded once: about 1e-17 relative.
*/
exact_result oracle(int N, int m, int k)
{
    std::vector<long double> p = singleton_pmf(N, m), q = singleton_pmf(N - 1, m - 1);
    long double mean = 0, used = 0, lost = 0;
    for (size_t s = 0; s < p.size(); ++s) {
        mean += s * p[s];
        used += (int(s) < k ? s : k) * p[s];
        lost += (int(s) > k ? int(s) - k : 0) * p[s];
    }
    long double position = 0, delivered = 0;
    for (size_t s = 0; s < q.size(); ++s) {
        int n = int(s) + 1;
        int served = n < k ? n : k;
        for (int j = 1; j <= served; ++j) position += (long double)j / n * q[s];
        delivered += (long double)served / n * q[s];
    }
    long double success = std::pow(1.0L - 1.0L / m, N - 1);
    long double delay = (1 / success - 1) * F + F + m * R - ((m - 1) / 2.0L) * R +
                        D * (position / delivered);
    return {double(lost / mean), double(used / k), double(delay)};
}

void expect_relative(double expected, double actual, double tolerance, const char* what)
{
    SCOPED_TRACE(what);
    if (expected == 0.0) {
        EXPECT_LE(std::fabs(actual), 1e-300);
    } else {
        EXPECT_NEAR(actual / expected, 1.0, tolerance) << expected << " vs " << actual;
    }
}

/*
** Every one of the m^N choices of slots: the distribution of S, and the
** tagged user 1's success and delivered positions counted directly.
*/
struct enumeration {
    std::vector<long long> count_of_s; /* choices with S = s */
    exact_result values;
};

enumeration enumerate(int N, int m, int k)
{
    const long long total = frame_choice_count(N, m);
    enumeration e;
    e.count_of_s.assign(size_t(N < m ? N : m) + 1, 0);
    long double used = 0, lost = 0, singletons = 0, wins = 0, position = 0, delivered = 0;
    for_each_frame_choice(N, m, [&](const frame_choice& f) {
        const int S = f.winners;
        ++e.count_of_s[size_t(S)];
        singletons += S;
        used += S < k ? S : k;
        lost += S > k ? S - k : 0;
        if (f.alone) {
            wins += 1;
            for (int j = 1; j <= S && j <= k; ++j) {
                position += (long double)j / S;
                delivered += 1.0L / S;
            }
        }
    });
    long double success = wins / total;
    long double delay = (1 / success - 1) * F + F + m * R - ((m - 1) / 2.0L) * R +
                        D * (position / delivered);
    e.values = {double(lost / singletons), double(used / total / k), double(delay)};
    return e;
}

TEST(ExactModelTest, MatchesEnumerationOfEveryChoice)
{
    for (int N = 1; N <= 6; ++N)
        for (int m = 2; m <= 6; ++m)
            for (int k = 1; k <= N + 1; ++k) {
                SCOPED_TRACE(testing::Message() << "N=" << N << " m=" << m << " k=" << k);
                enumeration e = enumerate(N, m, k);
                exact_result x = exact_model(N, m, k);
                expect_relative(e.values.loss_ratio, x.loss_ratio, 1e-12, "loss");
                expect_relative(e.values.utilization, x.utilization, 1e-12, "utilization");
                expect_relative(e.values.mean_delay, x.mean_delay, 1e-12, "delay");
                std::vector<big> counts = singleton_counts(N, m);
                for (size_t s = 0; s < counts.size(); ++s) {
                    SCOPED_TRACE(testing::Message() << "s=" << s);
                    big expected = from_small(uint32_t(e.count_of_s[s]));
                    EXPECT_EQ(counts[s].limb, expected.limb);
                }
            }
}

TEST(ExactModelTest, SingleUserOrSingleSlot)
{
    for (int k : {1, 2, 7}) {
        SCOPED_TRACE(testing::Message() << "k=" << k);
        for (int m : {1, 2, 50}) {
            exact_result one = exact_model(1, m, k);
            EXPECT_EQ(one.loss_ratio, 0.0);
            EXPECT_DOUBLE_EQ(one.utilization, 1.0 / k);
            EXPECT_DOUBLE_EQ(one.mean_delay, F + m * R - ((m - 1) / 2.0) * R + D);
        }
        for (int N : {2, 3, 1000}) {
            /* Every request collides: nothing is ever delivered. */
            exact_result x = exact_model(N, 1, k);
            EXPECT_TRUE(std::isnan(x.loss_ratio));
            EXPECT_EQ(x.utilization, 0.0);
            EXPECT_TRUE(std::isnan(x.mean_delay));
        }
    }
}

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

/* One family for every k, asked in an order that fills its distributions
   from the far ends first: each k gets the bits of a model of its own. */
TEST(ExactModelTest, AFamilyGivesEveryKTheBitsOfItsOwnModel)
{
    struct family_case {
        int N, m;
    } cases[] = {{1, 1}, {1, 9}, {2, 1}, {40, 1}, {10, 3}, {30, 100}, {100, 37}, {500, 200}};
    for (const family_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "N=" << c.N << " m=" << c.m);
        exact_family family = make_exact_family(c.N, c.m);
        const int top = std::min(c.N, c.m) + 3;
        std::vector<int> ks;
        for (int lo = 1, hi = top; lo <= hi; ++lo, --hi) {
            ks.push_back(hi);
            if (lo != hi) ks.push_back(lo);
        }
        for (int k : ks) {
            SCOPED_TRACE(testing::Message() << "k=" << k);
            const exact_result shared = exact_model_in(family, k), own = exact_model(c.N, c.m, k);
            EXPECT_TRUE(same_bits(shared.loss_ratio, own.loss_ratio));
            EXPECT_TRUE(same_bits(shared.utilization, own.utilization));
            EXPECT_TRUE(same_bits(shared.mean_delay, own.mean_delay));
        }
    }
}

TEST(ExactModelTest, MatchesExactArithmeticUpTo300)
{
    struct size_case {
        int N, m;
    };
    const size_case sizes[] = {{300, 300}, {300, 50}, {50, 300}, {2, 300}, {300, 2}, {3, 300},
                               {150, 211}, {299, 300}, {17, 5}, {120, 40}, {200, 100}, {64, 256}};
    for (size_case c : sizes) {
        int top = c.N < c.m ? c.N : c.m;
        double mean = c.N * std::pow(1.0 - 1.0 / c.m, c.N - 1);
        const int ks[] = {1, 2, int(mean), int(mean) + 1, (int(mean) + top) / 2, top - 1, top};
        for (int k : ks) {
            if (k < 1) continue;
            SCOPED_TRACE(testing::Message() << "N=" << c.N << " m=" << c.m << " k=" << k);
            exact_result o = oracle(c.N, c.m, k), x = exact_model(c.N, c.m, k);
            expect_relative(o.loss_ratio, x.loss_ratio, 1e-9, "loss");
            expect_relative(o.utilization, x.utilization, 1e-9, "utilization");
            expect_relative(o.mean_delay, x.mean_delay, 1e-9, "delay");
        }
        std::vector<long double> p = singleton_pmf(c.N, c.m);
        for (int s = 0; s <= top; ++s) {
            SCOPED_TRACE(testing::Message() << "N=" << c.N << " m=" << c.m << " s=" << s);
            double lp = log_singleton_pmf(c.N, c.m, s);
            if (p[size_t(s)] == 0)
                EXPECT_EQ(lp, -INFINITY);
            else
                EXPECT_NEAR(lp, double(std::log(p[size_t(s)])), 1e-9);
        }
    }
}

/* log of a sum of e^terms. */
double log_sum_exp(const std::vector<double>& terms)
{
    double top = -INFINITY;
    for (double t : terms) top = std::fmax(top, t);
    double sum = 0.0;
    for (double t : terms) sum += std::exp(t - top);
    return top + std::log(sum);
}

TEST(ExactModelTest, LargeDistributionsHaveTheirMoments)
{
    struct size_case {
        int N, m;
    };
    const size_case sizes[] = {{100000, 100000}, {100000, 100}, {100, 100000}, {100000, 10000}};
    for (size_case c : sizes) {
        SCOPED_TRACE(testing::Message() << "N=" << c.N << " m=" << c.m);
        /* Factorial moments in closed form: E[S] and E[S (S - 1)]. */
        double log_mean = std::log(double(c.N)) + (c.N - 1) * std::log1p(-1.0 / c.m);
        double log_second = std::log(double(c.N) * (c.N - 1)) + std::log1p(-1.0 / c.m) +
                            (c.N - 2) * std::log1p(-2.0 / c.m);
        double mean = std::exp(log_mean);
        double sd = std::sqrt(std::fmax(std::exp(log_second) + mean - mean * mean, 1.0));
        int top = c.N < c.m ? c.N : c.m;
        int lo = int(std::fmax(0.0, mean - 40 * sd)), hi = int(std::fmin(top, mean + 40 * sd));
        std::vector<double> mass, first, second;
        for (int s = lo; s <= hi; ++s) {
            double lp = log_singleton_pmf(c.N, c.m, s);
            ASSERT_FALSE(std::isnan(lp)) << s;
            mass.push_back(lp);
            if (s >= 1) first.push_back(lp + std::log(double(s)));
            if (s >= 2) second.push_back(lp + std::log(double(s) * (s - 1)));
        }
        EXPECT_NEAR(log_sum_exp(mass), 0.0, 1e-9);
        EXPECT_NEAR(log_sum_exp(first), log_mean, 1e-9);
        EXPECT_NEAR(log_sum_exp(second), log_second, 1e-9);
        for (int k : {1, int(mean) + 1, top}) {
            SCOPED_TRACE(testing::Message() << "k=" << k);
            exact_result x = exact_model(c.N, c.m, k);
            EXPECT_GE(x.loss_ratio, 0.0);
            EXPECT_LE(x.loss_ratio, 1.0);
            EXPECT_GE(x.utilization, 0.0);
            EXPECT_LE(x.utilization, 1.0);
            EXPECT_GT(x.mean_delay, F);
        }
    }
}

TEST(ExactModelTest, LargeCasesMatchClosedForms)
{
    /* 100 users, 1e5 slots: S = 100 when all choose apart, and S = 99 is impossible. */
    const int N = 100, m = 100000;
    double all_apart = 0.0; /* log P(S = N) = sum log(1 - i/m) */
    for (int i = 1; i < N; ++i) all_apart += std::log1p(-double(i) / m);
    double mean = N * std::pow(1.0 - 1.0 / m, N - 1);
    EXPECT_NEAR(log_singleton_pmf(N, m, N), all_apart, 1e-9);
    EXPECT_EQ(log_singleton_pmf(N, m, N - 1), -INFINITY);
    expect_relative(std::exp(all_apart) / mean, exact_model(N, m, N - 1).loss_ratio, 1e-9, "k=99");
    expect_relative(2 * std::exp(all_apart) / mean, exact_model(N, m, N - 2).loss_ratio, 1e-9,
                    "k=98");

    /* 1e5 users, 1e5 slots: S is nearly normal, so with k at the mean the lost
     * winners per frame are sd/sqrt(2 pi). */
    const int n = 100000;
    double mu = n * std::pow(1.0 - 1.0 / n, n - 1);
    double second = double(n) * (n - 1) * (1.0 - 1.0 / n) * std::pow(1.0 - 2.0 / n, n - 2);
    double sd = std::sqrt(second + mu - mu * mu);
    exact_result x = exact_model(n, n, int(std::round(mu)));
    EXPECT_NEAR(x.loss_ratio * mu / (sd / std::sqrt(2 * M_PI)), 1.0, 0.01);

    /* 1e5 users, 100 slots: a winner is so rare (p ~ 1e-437) that the delay
     * overflows and the ratios underflow. */
    exact_result crowded = exact_model(n, 100, 1);
    EXPECT_EQ(crowded.loss_ratio, 0.0);
    EXPECT_EQ(crowded.utilization, 0.0);
    EXPECT_EQ(crowded.mean_delay, INFINITY);
    EXPECT_NEAR(log_singleton_pmf(n, 100, 0), 0.0, 1e-9);
}

TEST(ExactModelTest, SimulationBracketsExactValues)
{
    struct sim_case {
        int N, m, k;
    };
    /* The second and third lose winners; the first never does.  Each check is
     * the 95% interval of six replications (2.57 is Student's t for five
     * degrees of freedom), so the runs are long enough to catch an error of
     * one request slot in the delay. */
    const sim_case cases[] = {{3, 4, 3}, {10, 10, 2}, {8, 16, 3}};
    for (sim_case c : cases) {
        SCOPED_TRACE(testing::Message() << "N=" << c.N << " m=" << c.m << " k=" << c.k);
        expect_replications_bracket(c.N, c.m, c.k, 1.0, 301.0, {}, exact_model(c.N, c.m, c.k));
    }
}

} // namespace
