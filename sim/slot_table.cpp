/*
** Building the threshold table of the request-slot choice by bisection near
** each threshold's exact position.
*/
#include "sim/slot_table.h"

#include <algorithm>

#include "rmacsim/frame_simulation.h"

namespace {

int slot_of_output(int32_t out, int m)
{
    return out == 0 ? 0 : pick_slot(ran2_value(out), m);
}

} // namespace

void slot_table_build(slot_table& t, int m)
{
    constexpr int32_t TOP = RAN2_MODULUS_1 - 1;
    /* Rounding moves a threshold by at most about 2^-23 of the output range (256 outputs). */
    constexpr int64_t WINDOW = 4096;
    t.threshold.assign(static_cast<size_t>(m) + 2, TOP);
    t.threshold[0] = 0;
    for (int s = 1; s < m; ++s) {
        int64_t guess = static_cast<int64_t>(s) * RAN2_MODULUS_1 / m;
        int32_t lo = static_cast<int32_t>(std::max<int64_t>(0, guess - WINDOW));
        int32_t hi = static_cast<int32_t>(std::min<int64_t>(TOP, guess + WINDOW));
        if (slot_of_output(lo, m) > s) lo = 0;
        if (slot_of_output(hi, m) <= s) hi = TOP;
        if (slot_of_output(hi, m) <= s) continue; /* every output: stays TOP */
        while (hi - lo > 1) { /* slot(lo) <= s < slot(hi) */
            int32_t mid = lo + (hi - lo) / 2;
            (slot_of_output(mid, m) <= s ? lo : hi) = mid;
        }
        t.threshold[static_cast<size_t>(s)] = lo;
    }
}
