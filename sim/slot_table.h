/*
** The request slot of a draw from its combined output, without floating
** point.  The slot pick_slot(ran2_value(out), m) is non-decreasing in out, so
** it is the number of thresholds below out, threshold[s] being the largest
** output whose slot is at most s.  For m <= SLOT_TABLE_MAX_SLOTS the
** single-precision slot is within one of the exact ratio out * m /
** 2147483563, so the two thresholds after the exact quotient's floor decide
** it: an integer multiply, two loads and two comparisons, instead of the
** conversions and the ceiling.  Only builds without SSE2 pick request slots
** this way (on x86-64, which always has it, only the portable test build
** does): with a vector unit four slots are picked at once in it.
*/
#ifndef RMAC_SLOT_TABLE_H
#define RMAC_SLOT_TABLE_H

#include <cstdint>
#include <vector>

#include "rmacsim/ran2.h"

/* Largest slot count a table serves: the rounding error stays below one slot. */
inline constexpr int SLOT_TABLE_MAX_SLOTS = 1 << 22;

struct slot_table {
    std::vector<int32_t> threshold; /* 0..m+1: threshold[0] = 0; from m on 2147483562 */
};

/* The table for m request slots, 1 <= m <= SLOT_TABLE_MAX_SLOTS. */
void slot_table_build(slot_table& t, int m);

/* The slot 1..m of a combined output 1..2147483562, from the table's thresholds. */
inline int slot_table_pick(const int32_t* threshold, int m, int32_t out)
{
    uint32_t base = static_cast<uint32_t>(static_cast<uint64_t>(out) * static_cast<uint32_t>(m) /
                                          static_cast<uint32_t>(RAN2_MODULUS_1));
    return static_cast<int>(base) + (threshold[base] < out) + (threshold[base + 1] < out);
}

#endif
