/*
 * Each draw advances two multiplicative generators. The previous output picks a table entry, the
 * second state is subtracted from it, and the first state refills it. A word of zero or below
 * reseeds everything.
 */
#include "tests/ran2_literal.h"

namespace {

constexpr int32_t IM1 = 2147483563, IM2 = 2147483399;
constexpr int32_t IA1 = 40014, IA2 = 40692, IQ1 = 53668, IQ2 = 52774, IR1 = 12211, IR2 = 3791;
constexpr int32_t NTAB = 32, NDIV = 1 + (IM1 - 1) / NTAB;
constexpr double AM = 1.0 / IM1, RNMX = 1.0 - 1.2e-7;

int32_t idum2 = 123456789;
int32_t iy = 0;
int32_t iv[NTAB];

int32_t step(int32_t s, int32_t a, int32_t m, int32_t q, int32_t r)
{
    int32_t k = s / q;
    // With q = m / a and r = m % a, no product overflows: for IA1, 53668 gives -12211, then
    // 2147471352.
    s = a * (s - k * q) - k * r;
    if (s < 0) s += m;
    return s;
}

} // namespace

int32_t literal_step_1(int32_t s) { return step(s, IA1, IM1, IQ1, IR1); }
int32_t literal_step_2(int32_t s) { return step(s, IA2, IM2, IQ2, IR2); }

[[gnu::noinline]] float ran2_literal(int32_t* idum)
{
    if (*idum <= 0) {
        // INT32_MIN is tested first because negating it overflows.
        if (*idum == INT32_MIN || -*idum < 1)
            *idum = 1;
        else
            *idum = -*idum;
        idum2 = *idum;
        for (int j = NTAB + 7; j >= 0; j--) {
            *idum = literal_step_1(*idum);
            if (j < NTAB) iv[j] = *idum;
        }
        iy = iv[0];
    }
    *idum = literal_step_1(*idum);
    idum2 = literal_step_2(idum2);
    int32_t j = iy / NDIV;
    iy = iv[j] - idum2;
    iv[j] = *idum;
    // Wraps iy into 1..IM1 - 1, keeping the next j below NTAB.
    if (iy < 1) iy += IM1 - 1;
    float temp = static_cast<float>(AM * iy);
    if (static_cast<double>(temp) > RNMX) return static_cast<float>(RNMX);
    return temp;
}
