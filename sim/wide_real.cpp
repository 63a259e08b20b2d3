/*
** Double-long-double arithmetic: the error-free sum and product (the latter
** by Dekker's splitting, as the long double fused multiply-add is a slow
** library routine) carry the rounding error of the high parts into the low
** ones.  exp reduces by multiples of log 2 and by 2^10 and sums a
** short Taylor series; log is Newton's method on exp from the long double
** logarithm, one step doubling the bits.
*/
#include "wide_real.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

wide_real normalised(long double hi, long double lo)
{
    long double sum = hi + lo;
    return {sum, lo - (sum - hi)};
}

/* Halvings before the Taylor series of exp, squarings after it: |r| <= 3.4e-4. */
constexpr int EXP_HALVINGS = 10;

/* Terms of the series below this share of the sum are past the 128 bits. */
constexpr long double NEGLIGIBLE_TERM = 1e-40L;

/* Newton steps from the long double logarithm: one takes its 64 bits to 128. */
constexpr int LOG_STEPS = 1;

/* Most places after the point for which 10^places fits in an int64_t. */
constexpr int MOST_DECIMAL_PLACES = 18;

/* The most significant digits a double needs to read back as itself. */
constexpr int DOUBLE_DIGITS = 17;

/*
** Veltkamp's splitting constant 2^s + 1, s = ceil(digits / 2): for the x87
** 64-bit significand 2^32 + 1, for a 113-bit quadruple 2^57 + 1.
*/
static_assert(std::numeric_limits<long double>::digits == 64 ||
                  std::numeric_limits<long double>::digits == 113,
              "the splitting knows long doubles of 64 and 113 significand bits");
constexpr long double SPLITTER =
    std::numeric_limits<long double>::digits == 64 ? 4294967297.0L : 144115188075855873.0L;

/* a = high + low, each with at most half of the significand's bits. */
void split(long double a, long double* high, long double* low)
{
    long double t = SPLITTER * a;
    *high = t - (t - a);
    *low = a - *high;
}

/* The rounding error of a * b, exactly: a * b = product + error. */
long double product_error(long double a, long double b, long double product)
{
    long double ah, al, bh, bl;
    split(a, &ah, &al);
    split(b, &bh, &bl);
    return ((ah * bh - product) + ah * bl + al * bh) + al * bl;
}

wide_real log_two()
{
    static const wide_real value = [] {
        wide_real half = wide_log_slot_miss(2); /* log(1/2) */
        return wide_real{-half.hi, -half.lo};
    }();
    return value;
}

wide_real scaled(wide_real a, int exponent)
{
    return {std::ldexp(a.hi, exponent), std::ldexp(a.lo, exponent)};
}

} // namespace

wide_real wide_of(long double x)
{
    return {x, 0.0L};
}

wide_real wide_add(wide_real a, wide_real b)
{
    long double sum = a.hi + b.hi, back = sum - a.hi;
    long double error = (a.hi - (sum - back)) + (b.hi - back);
    return normalised(sum, error + a.lo + b.lo);
}

wide_real wide_subtract(wide_real a, wide_real b)
{
    return wide_add(a, {-b.hi, -b.lo});
}

wide_real wide_multiply(wide_real a, wide_real b)
{
    long double product = a.hi * b.hi;
    long double error = product_error(a.hi, b.hi, product) + (a.hi * b.lo + a.lo * b.hi);
    return normalised(product, error);
}

wide_real wide_divide(wide_real a, long double b)
{
    assert(b != 0.0L);
    long double first = a.hi / b, back = first * b;
    long double rest = (((a.hi - back) - product_error(first, b, back)) + a.lo) / b;
    return normalised(first, rest);
}

wide_real wide_exp(wide_real x)
{
    if (x.hi < -11400.0L) return {0.0L, 0.0L};
    assert(x.hi <= 11400.0L);
    const wide_real ln2 = log_two();
    long double whole = std::nearbyint(x.hi / ln2.hi);
    wide_real r = scaled(wide_subtract(x, wide_multiply(ln2, wide_of(whole))), -EXP_HALVINGS);
    wide_real sum = wide_of(1.0L), term = wide_of(1.0L);
    for (int i = 1; std::fabs(term.hi) > NEGLIGIBLE_TERM; ++i) {
        term = wide_divide(wide_multiply(term, r), static_cast<long double>(i));
        sum = wide_add(sum, term);
    }
    for (int i = 0; i < EXP_HALVINGS; ++i) sum = wide_multiply(sum, sum);
    return scaled(sum, static_cast<int>(whole));
}

wide_real wide_log(wide_real a)
{
    assert(a.hi > 0.0L);
    wide_real y = wide_of(std::log(a.hi));
    for (int step = 0; step < LOG_STEPS; ++step) {
        /* y + a e^-y - 1: the root of e^y = a, converging quadratically. */
        wide_real residual = wide_subtract(wide_multiply(a, wide_exp({-y.hi, -y.lo})), wide_of(1.0L));
        y = wide_add(y, residual);
    }
    return y;
}

wide_real wide_log_slot_miss(int m)
{
    assert(m >= 2);
    /* -2 atanh(y), y = 1 / (2m - 1): the terms y^(2i+1) / (2i+1) fall by y^2 <= 1/9. */
    const long double odd = 2.0L * m - 1.0L;
    wide_real y = wide_divide(wide_of(1.0L), odd), y2 = wide_multiply(y, y), power = y, sum = y;
    for (int i = 1; power.hi > NEGLIGIBLE_TERM * sum.hi; ++i) {
        power = wide_multiply(power, y2);
        sum = wide_add(sum, wide_divide(power, 2.0L * i + 1.0L));
    }
    return {-2.0L * sum.hi, -2.0L * sum.lo};
}

wide_real wide_log_complement(double q)
{
    assert(q > 0.0 && q < 1.0);
    /* The shortest "d.ddde-x" that reads back as q. */
    char text[40];
    int digits = 1;
    for (; digits < DOUBLE_DIGITS; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, q);
        if (std::strtod(text, nullptr) == q) break;
    }
    std::snprintf(text, sizeof text, "%.*e", digits - 1, q);
    int64_t mantissa = 0;
    const char* c = text;
    for (; *c != '\0' && *c != 'e'; ++c)
        if (*c >= '0' && *c <= '9') mantissa = 10 * mantissa + (*c - '0');
    int exponent = *c == 'e' ? static_cast<int>(std::strtol(c + 1, nullptr, 10)) : 0;
    int places = digits - 1 - exponent; /* q = mantissa / 10^places */
    if (places > MOST_DECIMAL_PLACES) return wide_log(wide_subtract(wide_of(1.0L), wide_of(q)));
    int64_t scale = 1;
    for (int i = 0; i < places; ++i) scale *= 10;
    assert(mantissa < scale);
    static const wide_real log_ten = wide_log(wide_of(10.0L));
    wide_real log_rest = wide_log(wide_of(static_cast<long double>(scale - mantissa)));
    return wide_subtract(log_rest, wide_multiply(log_ten, wide_of(static_cast<long double>(places))));
}
