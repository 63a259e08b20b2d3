/*
** Integer helpers and the replication interval.  The interval's arithmetic
** (summation order, pow for squares and roots) is part of the printed result.
*/
#include "tool.h"

#include <cmath>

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
