/*
** The lattice histogram's setup, growth, merging and quantiles.  Cells are
** in delay order, so a quantile is one pass over them.
*/
#include "rmacsim/delay_histogram.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>

#include "rmacsim/delay_distribution.h"
#include "rmacsim/frame_simulation.h"

static_assert(FRAME_CELLS * DELAY_CELL_UNITS == FRAME_UNITS &&
              REQUEST_SLOT_CELLS * DELAY_CELL_UNITS == REQUEST_SLOT_UNITS &&
              DATA_SLOT_CELLS * DELAY_CELL_UNITS == DATA_SLOT_UNITS,
              "the cells are the exact law's units");

namespace {

/* Cells the dense part starts with when it first grows: a few frames' worth. */
constexpr uint64_t FIRST_DENSE_CELLS = 8192;

double cell_seconds(uint64_t cell)
{
    return static_cast<double>(static_cast<int64_t>(cell) * DELAY_CELL_UNITS) /
           DELAY_UNITS_PER_SECOND;
}

} // namespace

void delay_histogram_setup(delay_histogram& h, int m, int data_slots)
{
    assert(m >= 1 && data_slots >= 1);
    h.m = m;
    h.data_slots = data_slots;
    h.decodable = delays_decodable(m);
    h.dense.clear();
    h.beyond.clear();
    h.count = 0;
    h.off_lattice = 0;
}

bool delays_decodable(int m)
{
    return (m - 0.5) * REQUEST_SLOT_TIME < FRAME_LENGTH;
}

void delay_histogram_grow(delay_histogram& h, uint64_t cell)
{
    assert(cell < DELAY_HISTOGRAM_DENSE_CELLS);
    h.dense.resize(std::min(DELAY_HISTOGRAM_DENSE_CELLS,
                            std::bit_ceil(std::max(cell + 1, FIRST_DENSE_CELLS))),
                   0);
}

void delay_histogram_add_beyond(delay_histogram& h, uint64_t cell)
{
    ++h.beyond[cell];
}

void delay_histogram_merge(delay_histogram& h, const delay_histogram& more)
{
    assert(h.m == more.m && h.data_slots == more.data_slots);
    if (more.dense.size() > h.dense.size()) h.dense.resize(more.dense.size(), 0);
    for (std::size_t i = 0; i < more.dense.size(); ++i) h.dense[i] += more.dense[i];
    for (const auto& [cell, n] : more.beyond) h.beyond[cell] += n;
    h.count += more.count;
    h.off_lattice += more.off_lattice;
    h.decodable = h.decodable && more.decodable;
}

double lattice_delay_seconds(uint64_t frames, int request_slots, int data_slot)
{
    if (frames >= DELAY_HISTOGRAM_MOST_FRAMES) return std::numeric_limits<double>::infinity();
    return cell_seconds(frames * FRAME_CELLS +
                        static_cast<uint64_t>(REQUEST_SLOT_CELLS * request_slots +
                                              DATA_SLOT_CELLS * data_slot));
}

double delay_histogram_quantile(const delay_histogram& h, double q)
{
    assert(q > 0 && q < 1);
    if (h.count == 0 || h.off_lattice > 0 || !h.decodable)
        return std::numeric_limits<double>::quiet_NaN();
    /* The smallest x with count(D <= x) >= q n, decided in whole packets. */
    const double wanted = q * static_cast<double>(h.count);
    uint64_t below = 0;
    for (std::size_t cell = 0; cell < h.dense.size(); ++cell) {
        below += h.dense[cell];
        if (h.dense[cell] != 0 && static_cast<double>(below) >= wanted) return cell_seconds(cell);
    }
    for (const auto& [cell, n] : h.beyond) {
        below += n;
        if (static_cast<double>(below) >= wanted) return cell_seconds(cell);
    }
    assert(false && "q < 1 is reached by the last cell");
    return std::numeric_limits<double>::quiet_NaN();
}
