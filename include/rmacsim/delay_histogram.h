/*
** The delays of the packets one replication delivers, counted on the delay
** lattice, so that its quantiles are exact and comparable with the exact
** law's (delay_distribution.h).
**
** A delivered packet waited D = G F + a r + j d: G >= 1 frames from the one
** of its first request to the one of its success, a = m - i0 + 1 request
** slots (i0 the slot of the first request) and j data slots of the frame
** after the success.  The run hands over the departure and first request
** times and j; G and a follow from them.  On the grid of the timing (for
** the default timing tenths of a microsecond) D is a whole multiple of the
** greatest common divisor of F, r and d in steps (8 steps, 0.8 us, by
** default), and D divided by it indexes the histogram's cells: a frame is
** 1250 cells by default.  The cells grow with the longest delay seen,
** densely up to DELAY_HISTOGRAM_DENSE_CELLS, and beyond that in an ordered
** map, so that memory is bounded by the distinct delays seen and never by
** the packets.  A quantile is the smallest delay x with at least q of the
** counted packets at or below it, the exact law's definition, and its value
** in seconds is computed as the exact law computes its own.
*/
#ifndef RMAC_DELAY_HISTOGRAM_H
#define RMAC_DELAY_HISTOGRAM_H

#include <cstdint>
#include <map>
#include <vector>

#include "rmacsim/delay_distribution.h"
#include "rmacsim/frame_simulation.h"

/* Most dense cells: 2^20 counters, 8 MiB, over 800 frames of delay by default. */
inline constexpr uint64_t DELAY_HISTOGRAM_DENSE_CELLS = uint64_t{1} << 20;

struct delay_histogram {
    int m = 0;          /* request slots >= 1 */
    int data_slots = 0; /* most data slots a packet can reach, >= 1 */
    frame_timing timing{}; /* of the run, seconds */
    delay_grid grid{};     /* of the timing: the exact law's steps */
    bool decodable = false; /* delays_decodable(m, timing): else nothing is counted */
    /* F, r and d in cells: their steps over the steps' greatest common divisor */
    int64_t frame_cells = 0, request_slot_cells = 0, data_slot_cells = 0;
    int64_t cell_units = 0;  /* steps of the grid per cell */
    uint64_t most_frames = 0; /* frame counts from here on are past 2^62 steps: off the lattice */
    double per_frame = 0, per_request_slot = 0; /* 1 / F and 1 / r */
    std::vector<uint64_t> dense;         /* packets by cell, from 0; grows as needed */
    std::map<uint64_t, uint64_t> beyond; /* cells at or past DELAY_HISTOGRAM_DENSE_CELLS */
    uint64_t count = 0;       /* packets counted, on the lattice */
    uint64_t off_lattice = 0; /* delays that could not be placed on it */
};

/*
** Readies h, emptied, for m request slots, packets in data slots
** 1..data_slots and the run's timing.
*/
void delay_histogram_setup(delay_histogram& h, int m, int data_slots,
                           const frame_timing& timing = {});

/*
** Whether the lattice point of every delay of m request slots can be told
** from the delay: the timing has a grid, and the a r of different frame
** counts never come within half a request slot of each other,
** (m - 1/2) r < F (m <= 417 by default).  True for every layout whose
** subframes fit the frame.
*/
bool delays_decodable(int m, const frame_timing& timing = {});

/*
** Counts the delay of a packet whose departure at `departure` seconds ended
** data slot j, its first request having started at `first_request` seconds.
** Both times carry the rounding of the run's accumulated frame times, far
** below half a request slot for any run shorter than 10^8 frames.
*/
inline void delay_histogram_add(delay_histogram& h, double departure, double first_request,
                                int j);

/* Adds the counts of `more` (of the same layout and timing) to h. */
void delay_histogram_merge(delay_histogram& h, const delay_histogram& more);

/*
** The q-quantile (0 < q < 1) of the counted delays in seconds: the smallest
** delay x with at least q of them at or below it.  NaN when nothing was
** counted, the layout's delays are not decodable or some delay fell off
** the lattice.
*/
double delay_histogram_quantile(const delay_histogram& h, double q);

/* The delay of G frames, a request slots and data slot j in seconds, as the exact law writes it. */
double lattice_delay_seconds(const delay_histogram& h, uint64_t frames, int request_slots,
                             int data_slot);

/* The delay of a cell in seconds. */
double cell_delay_seconds(const delay_histogram& h, uint64_t cell);

/* Counts a cell past the dense ones (the rare, slow part of delay_histogram_add). */
void delay_histogram_add_beyond(delay_histogram& h, uint64_t cell);

/* Grows the dense cells to hold `cell` (< DELAY_HISTOGRAM_DENSE_CELLS). */
void delay_histogram_grow(delay_histogram& h, uint64_t cell);

inline void delay_histogram_add(delay_histogram& h, double departure, double first_request, int j)
{
    if (!h.decodable) return; /* nothing could be told from the counts */
    /* y = G F + a r; G is the whole frames below y - r/2, a the request slots left.
       Products with the inverses instead of quotients: the margins are half a
       request slot, far beyond the rounding either adds. */
    const double r = h.timing.request_slot_time;
    const double y = (departure - j * h.timing.data_slot_time) - first_request;
    const double frames = static_cast<double>(static_cast<int64_t>((y - 0.5 * r) * h.per_frame));
    const int64_t a =
        static_cast<int64_t>((y - frames * h.timing.frame_length) * h.per_request_slot + 0.5);
    if (!(frames >= 1.0 && frames < static_cast<double>(h.most_frames)) || a < 1 || a > h.m ||
        j < 1 || j > h.data_slots) {
        ++h.off_lattice;
        return;
    }
    ++h.count;
    const uint64_t cell = static_cast<uint64_t>(static_cast<int64_t>(frames) * h.frame_cells +
                                                a * h.request_slot_cells + j * h.data_slot_cells);
    if (cell < h.dense.size()) {
        ++h.dense[cell];
        return;
    }
    if (cell < DELAY_HISTOGRAM_DENSE_CELLS) {
        delay_histogram_grow(h, cell);
        ++h.dense[cell];
        return;
    }
    delay_histogram_add_beyond(h, cell);
}

#endif
