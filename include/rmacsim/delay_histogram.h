/*
** The delays of the packets one replication delivers, counted on the delay
** lattice, so that its quantiles are exact and comparable with the exact
** law's (delay_distribution.h).
**
** A delivered packet waited D = G F + a r + j d: G >= 1 frames from the one
** of its first request to the one of its success, a = m - i0 + 1 request
** slots (i0 the slot of the first request) and j data slots of the frame
** after the success.  The histogram counts the triples (G, a, j): densely
** for the frame counts up to a bound that keeps the array small, in an
** ordered map beyond it, so that memory is bounded by the distinct delays
** seen and never by the packets.  A quantile is the smallest delay x with
** at least q of the counted packets at or below it, the same definition as
** the exact law's, and its value in seconds is computed as the exact law
** computes its own.
*/
#ifndef RMAC_DELAY_HISTOGRAM_H
#define RMAC_DELAY_HISTOGRAM_H

#include <cstdint>
#include <map>
#include <vector>

/* A point of the delay lattice. */
struct delay_lattice_point {
    uint64_t frames; /* G >= 1 */
    int32_t request_slots; /* a, 1..m */
    int32_t data_slot;     /* j, 1..k */
    friend bool operator<(const delay_lattice_point& x, const delay_lattice_point& y)
    {
        if (x.frames != y.frames) return x.frames < y.frames;
        if (x.data_slot != y.data_slot) return x.data_slot < y.data_slot;
        return x.request_slots < y.request_slots;
    }
};

/* Most dense cells: 2^16 counters, 512 KiB, whatever the layout. */
inline constexpr uint64_t DELAY_HISTOGRAM_DENSE_CELLS = uint64_t{1} << 16;

struct delay_histogram {
    int m = 0;                /* request slots >= 1 */
    int data_slots = 0;       /* most data slots a packet can reach, >= 1 */
    uint64_t dense_frames = 0; /* frame counts 1..dense_frames are counted in `dense` */
    /* count of (G, a, j) at ((G - 1) data_slots + (j - 1)) m + (a - 1) */
    std::vector<uint64_t> dense;
    std::map<delay_lattice_point, uint64_t> beyond; /* the frame counts above dense_frames */
    uint64_t count = 0;    /* packets counted, on the lattice */
    uint64_t off_lattice = 0; /* delays that could not be placed on it */
    bool decodable = false;   /* delays_decodable for the layout: else no quantile is told */
    /* The times the delays are decoded with, seconds. */
    double frame_length = 0, request_slot_time = 0, data_slot_time = 0;
};

/*
** Readies h, emptied, for m request slots, packets in data slots 1..data_slots
** and the given times (seconds, > 0).
*/
void delay_histogram_setup(delay_histogram& h, int m, int data_slots, double frame_length,
                           double request_slot_time, double data_slot_time);

/*
** Whether the lattice point of every delay of this layout can be told from
** the delay itself: the a r of different frame counts never come within
** half a request slot of each other, (m - 1/2) r < F.  True for every
** layout whose subframes fit the frame.
*/
bool delays_decodable(int m, double frame_length, double request_slot_time);

/*
** Counts the delay of a packet whose departure at `departure` seconds ended
** data slot j, its first request having started at `first_request` seconds.
** Both times carry the rounding of the run's accumulated frame times, far
** below half a request slot for any run shorter than 10^8 s.
*/
inline void delay_histogram_add(delay_histogram& h, double departure, double first_request,
                                int j);

/* Adds the counts of `more` (of the same layout and times) to h. */
void delay_histogram_merge(delay_histogram& h, const delay_histogram& more);

/*
** The q-quantile (0 < q < 1) of the counted delays in seconds: the smallest
** delay x with at least q of them at or below it.  NaN when nothing was
** counted, the layout's delays are not decodable or some delay fell off
** the lattice.
*/
double delay_histogram_quantile(const delay_histogram& h, double q);

/* The delay of a lattice point in seconds, as the exact law writes its delays. */
double lattice_delay_seconds(const delay_lattice_point& p);

/* Counts a lattice point whose frame count lies beyond the dense ones. */
void delay_histogram_add_beyond(delay_histogram& h, const delay_lattice_point& p);

inline void delay_histogram_add(delay_histogram& h, double departure, double first_request, int j)
{
    /* y = G F + a r; G is the whole frames below y - r/2, a the request slots left. */
    const double y = (departure - j * h.data_slot_time) - first_request;
    const double frames = static_cast<double>(static_cast<int64_t>(
        (y - 0.5 * h.request_slot_time) / h.frame_length));
    const double left = (y - frames * h.frame_length) / h.request_slot_time;
    const int64_t a = static_cast<int64_t>(left + 0.5);
    if (!(frames >= 1.0) || a < 1 || a > h.m || j < 1 || j > h.data_slots) {
        ++h.off_lattice;
        return;
    }
    const uint64_t g = static_cast<uint64_t>(frames);
    ++h.count;
    if (g <= h.dense_frames)
        ++h.dense[((g - 1) * static_cast<uint64_t>(h.data_slots) + static_cast<uint64_t>(j - 1)) *
                      static_cast<uint64_t>(h.m) +
                  static_cast<uint64_t>(a - 1)];
    else
        delay_histogram_add_beyond(h, {g, static_cast<int32_t>(a), j});
}

#endif
