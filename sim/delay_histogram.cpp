/*
** The lattice histogram's setup, merging and quantiles.  A quantile sorts
** the distinct delays seen (a few thousand at most in practice), so it costs
** nothing beside the replication that counted them.
*/
#include "rmacsim/delay_histogram.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

#include "rmacsim/delay_distribution.h"

void delay_histogram_setup(delay_histogram& h, int m, int data_slots, double frame_length,
                           double request_slot_time, double data_slot_time)
{
    assert(m >= 1 && data_slots >= 1);
    h.m = m;
    h.data_slots = data_slots;
    const uint64_t per_frame = static_cast<uint64_t>(m) * static_cast<uint64_t>(data_slots);
    h.dense_frames = DELAY_HISTOGRAM_DENSE_CELLS / per_frame;
    h.dense.assign(h.dense_frames * per_frame, 0);
    h.beyond.clear();
    h.count = 0;
    h.off_lattice = 0;
    h.frame_length = frame_length;
    h.request_slot_time = request_slot_time;
    h.data_slot_time = data_slot_time;
    h.decodable = delays_decodable(m, frame_length, request_slot_time);
}

bool delays_decodable(int m, double frame_length, double request_slot_time)
{
    return (m - 0.5) * request_slot_time < frame_length;
}

void delay_histogram_add_beyond(delay_histogram& h, const delay_lattice_point& p)
{
    ++h.beyond[p];
}

void delay_histogram_merge(delay_histogram& h, const delay_histogram& more)
{
    assert(h.m == more.m && h.data_slots == more.data_slots && h.dense.size() == more.dense.size());
    h.decodable = h.decodable && more.decodable;
    for (std::size_t i = 0; i < h.dense.size(); ++i) h.dense[i] += more.dense[i];
    for (const auto& [point, n] : more.beyond) h.beyond[point] += n;
    h.count += more.count;
    h.off_lattice += more.off_lattice;
}

double lattice_delay_seconds(const delay_lattice_point& p)
{
    /* The exact law's units, tenths of a microsecond; past 2^62 of them, as it, infinity. */
    constexpr uint64_t LARGEST_FRAMES = (uint64_t{1} << 62) / FRAME_UNITS - 1;
    if (p.frames > LARGEST_FRAMES) return std::numeric_limits<double>::infinity();
    const int64_t units = static_cast<int64_t>(p.frames) * FRAME_UNITS +
                          REQUEST_SLOT_UNITS * p.request_slots + DATA_SLOT_UNITS * p.data_slot;
    return static_cast<double>(units) / DELAY_UNITS_PER_SECOND;
}

double delay_histogram_quantile(const delay_histogram& h, double q)
{
    assert(q > 0 && q < 1);
    if (h.count == 0 || h.off_lattice > 0 || !h.decodable) return std::numeric_limits<double>::quiet_NaN();
    std::vector<std::pair<double, uint64_t>> seen; /* delay, packets */
    const uint64_t m = static_cast<uint64_t>(h.m), slots = static_cast<uint64_t>(h.data_slots);
    for (std::size_t i = 0; i < h.dense.size(); ++i) {
        if (h.dense[i] == 0) continue;
        const uint64_t a = i % m + 1, j = i / m % slots + 1, g = i / (m * slots) + 1;
        seen.emplace_back(lattice_delay_seconds({g, static_cast<int32_t>(a), static_cast<int32_t>(j)}),
                          h.dense[i]);
    }
    for (const auto& [point, n] : h.beyond) seen.emplace_back(lattice_delay_seconds(point), n);
    std::sort(seen.begin(), seen.end());
    /* The smallest x with count(D <= x) >= q n, decided in whole packets. */
    const double wanted = q * static_cast<double>(h.count);
    uint64_t below = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        below += seen[i].second;
        /* Equal delays of different lattice points count together. */
        if (i + 1 < seen.size() && seen[i + 1].first == seen[i].first) continue;
        if (static_cast<double>(below) >= wanted) return seen[i].first;
    }
    return seen.back().first;
}
