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
#include <numeric>

namespace {

/* Cells the dense part starts with when it first grows: a few frames' worth. */
constexpr uint64_t FIRST_DENSE_CELLS = 8192;

/* Delays past this many steps of the grid are off the lattice, as the exact law's quantiles. */
constexpr int64_t LARGEST_STEPS = int64_t{1} << 62;

} // namespace

void delay_histogram_setup(delay_histogram& h, int m, int data_slots, const frame_timing& timing)
{
    assert(m >= 1 && data_slots >= 1);
    h.m = m;
    h.data_slots = data_slots;
    h.timing = timing;
    h.grid = make_delay_grid(timing);
    h.decodable = delays_decodable(m, timing);
    if (h.decodable) {
        h.cell_units = std::gcd(h.grid.frame_units,
                                std::gcd(h.grid.request_slot_units, h.grid.data_slot_units));
        h.frame_cells = h.grid.frame_units / h.cell_units;
        h.request_slot_cells = h.grid.request_slot_units / h.cell_units;
        h.data_slot_cells = h.grid.data_slot_units / h.cell_units;
        /* Room for the in-frame part too: m r + k d < 2^36 (m + k) steps. */
        h.most_frames = static_cast<uint64_t>(LARGEST_STEPS / 2 / h.grid.frame_units);
    }
    h.per_frame = 1.0 / timing.frame_length;
    h.per_request_slot = 1.0 / timing.request_slot_time;
    h.dense.clear();
    h.beyond.clear();
    h.count = 0;
    h.off_lattice = 0;
}

bool delays_decodable(int m, const frame_timing& timing)
{
    return make_delay_grid(timing).units_per_second > 0 &&
           (m - 0.5) * timing.request_slot_time < timing.frame_length;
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
    assert(h.m == more.m && h.data_slots == more.data_slots && h.cell_units == more.cell_units);
    if (more.dense.size() > h.dense.size()) h.dense.resize(more.dense.size(), 0);
    for (std::size_t i = 0; i < more.dense.size(); ++i) h.dense[i] += more.dense[i];
    for (const auto& [cell, n] : more.beyond) h.beyond[cell] += n;
    h.count += more.count;
    h.off_lattice += more.off_lattice;
    h.decodable = h.decodable && more.decodable;
}

double cell_delay_seconds(const delay_histogram& h, uint64_t cell)
{
    assert(h.decodable);
    if (cell >= static_cast<uint64_t>(LARGEST_STEPS / h.cell_units))
        return std::numeric_limits<double>::infinity();
    return delay_seconds(static_cast<int64_t>(cell) * h.cell_units, h.grid);
}

double lattice_delay_seconds(const delay_histogram& h, uint64_t frames, int request_slots,
                             int data_slot)
{
    if (frames >= h.most_frames) return std::numeric_limits<double>::infinity();
    return cell_delay_seconds(h, frames * static_cast<uint64_t>(h.frame_cells) +
                                     static_cast<uint64_t>(h.request_slot_cells * request_slots +
                                                           h.data_slot_cells * data_slot));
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
        if (h.dense[cell] != 0 && static_cast<double>(below) >= wanted)
            return cell_delay_seconds(h, cell);
    }
    for (const auto& [cell, n] : h.beyond) {
        below += n;
        if (static_cast<double>(below) >= wanted) return cell_delay_seconds(h, cell);
    }
    assert(false && "q < 1 is reached by the last cell");
    return std::numeric_limits<double>::quiet_NaN();
}
