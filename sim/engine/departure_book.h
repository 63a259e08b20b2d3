/*
** The departure book: per user, the sum of the access delays of the
** packets delivered inside the measured span (transient_time,
** simulation_time], and their count, summed in the order the event list
** would handle them: by time, the most recently created first among equal
** times.  The sums are order-dependent only per user.
**
** Frames hand in their departures in frame order (book_frame): served
** departures at base + j * slot_time, j = 1..served, for bases that grow by
** more than IMMEDIATE_MAX_DATA_SLOTS - 1 slot times from frame to frame, so
** that a frame's first IMMEDIATE_MAX_DATA_SLOTS departures lie before every
** departure of later frames.  book_finish() ends the run.
** - When at most IMMEDIATE_MAX_DATA_SLOTS are ever served, list order per
**   user is creation order, and each departure is summed as it comes
**   (immediate).
** - Otherwise a frame's first IMMEDIATE_MAX_DATA_SLOTS departures are summed
**   at creation for users with none waiting; the rest wait in per-frame runs
**   (each in time order) in a ring, and a frame's arrival sums every waiting
**   departure earlier than its own first one.
** The book's functions come in two compiled variants: with RECORD the delay
** of every departure that counts also goes into the lattice histogram of
** `delays`; without it nothing of the histogram is compiled in.
*/
#ifndef RMAC_ENGINE_DEPARTURE_BOOK_H
#define RMAC_ENGINE_DEPARTURE_BOOK_H

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/engine/draw_source.h"
#include "rmacsim/delay_histogram.h"

namespace engine {
namespace {

/* Most data slots per frame for which successive frames' departures never
   interleave: 26 data slots are 0.9776 ms, less than a frame. */
constexpr int IMMEDIATE_MAX_DATA_SLOTS = 27;

/* Below this simulated time rounding of frame times is far smaller than the 22.4 us
   that separate successive frames' departures when at most 27 slots are used. */
constexpr double IMMEDIATE_MAX_TIME = 1e9;

/* A departure waiting to be summed. */
struct departure {
    double time;               /* simulated seconds, end of its data slot */
    double first_request_time; /* of the departing packet, seconds */
    int user;                  /* 1..N */
    int slot;                  /* the data slot it ends, 1..k */
};

struct departure_book {
    double transient_time = 0, simulation_time = 0; /* the measured span, seconds */
    double slot_time = 0;  /* seconds between a frame's departures */
    std::vector<double> slot_end; /* per served position j = 0..most served: j slot_time, seconds */
    bool immediate = false;      /* departures always summed at creation */
    bool early_immediate = false; /* a frame's first IMMEDIATE_MAX_DATA_SLOTS departures
                                     summed at creation for users with none waiting */

    /* Per user, 1..N. */
    std::vector<double> delay_sum;       /* seconds */
    std::vector<double> delivered_count; /* packets */

    /* Waiting departures (not immediate): a ring of per-frame runs. */
    std::vector<departure> ring; /* capacity a power of two; entry p at p & (size - 1) */
    uint64_t ring_begin = 0, ring_end = 0; /* live entries [begin, end) by creation number */
    struct run {
        uint64_t cursor, end; /* entries not yet summed, [cursor, end) */
        uint64_t stop;        /* during a flush: the first entry it leaves waiting */
    };
    std::vector<run> runs;          /* oldest first */
    std::vector<uint64_t> flushing; /* creation numbers of the departures being summed */
    std::vector<uint64_t> seen;     /* per user: last flush that met it */
    std::vector<int32_t> waiting;   /* per user: departures waiting in the ring */
    uint64_t flush_number = 0;

    delay_histogram* delays = nullptr; /* RECORD: where counted delays go; else unused */
};

/*
** Readies b for N users, frames serving at most most_served packets, a
** measured span (transient_time, simulation_time] and departures slot_time
** apart.
*/
inline void book_setup(departure_book& b, int N, int most_served, double transient_time,
                       double simulation_time, double slot_time)
{
    const size_t users = static_cast<size_t>(N) + 1;
    b.transient_time = transient_time;
    b.simulation_time = simulation_time;
    b.slot_time = slot_time;
    /* The products the departures' times would form, formed once. */
    b.slot_end.assign(static_cast<size_t>(most_served) + 1, 0.0);
    for (int j = 1; j <= most_served; ++j) b.slot_end[static_cast<size_t>(j)] = j * slot_time;
    b.early_immediate = simulation_time < IMMEDIATE_MAX_TIME;
    b.immediate = most_served <= IMMEDIATE_MAX_DATA_SLOTS && b.early_immediate;
    b.delay_sum.assign(users, 0.0);
    b.delivered_count.assign(users, 0.0);
    if (!b.immediate) {
        b.seen.assign(users, 0);
        b.waiting.assign(users, 0);
    }
}

template <bool RECORD>
inline void book_sum(departure_book& b, double time, double first_request, int user, int slot)
{
    if (time <= b.simulation_time && time > b.transient_time) {
        b.delay_sum[user] += time - first_request;
        b.delivered_count[user] += 1;
        if constexpr (RECORD) delay_histogram_add(*b.delays, time, first_request, slot);
    }
}

/* Makes room in the ring for `more` departures beyond the live ones. */
inline void book_reserve(departure_book& b, uint64_t more)
{
    uint64_t live = b.ring_end - b.ring_begin;
    if (live + more <= b.ring.size()) return;
    std::vector<departure> bigger(std::bit_ceil(std::max<uint64_t>(64, 2 * (live + more))));
    for (uint64_t p = b.ring_begin; p < b.ring_end; ++p)
        bigger[p & (bigger.size() - 1)] = b.ring[p & (b.ring.size() - 1)];
    b.ring.swap(bigger);
}

/*
** Sums every waiting departure earlier than `bound`, each user's in list
** order.  Users rarely meet twice in one flush; when one does, the flush is
** put in list order (time, newest first on ties) before summing.
*/
template <bool RECORD>
inline void book_flush(departure_book& b, double bound)
{
    const departure* ring = b.ring.data();
    const uint64_t mask = b.ring.size() - 1;
    ++b.flush_number;
    bool met_twice = false;
    /* First pass: how far each run goes, and whether a user comes twice. */
    for (auto& run : b.runs) {
        run.stop = run.cursor;
        while (run.stop < run.end && ring[run.stop & mask].time < bound) {
            int u = ring[run.stop & mask].user;
            met_twice |= b.seen[u] == b.flush_number;
            b.seen[u] = b.flush_number;
            ++run.stop;
        }
    }
    if (!met_twice) {
        for (auto& run : b.runs)
            for (; run.cursor < run.stop; ++run.cursor) {
                const departure& d = ring[run.cursor & mask];
                book_sum<RECORD>(b, d.time, d.first_request_time, d.user, d.slot);
                --b.waiting[d.user];
            }
    } else {
        b.flushing.clear();
        for (auto& run : b.runs)
            for (; run.cursor < run.stop; ++run.cursor) b.flushing.push_back(run.cursor);
        std::sort(b.flushing.begin(), b.flushing.end(), [&](uint64_t x, uint64_t y) {
            double tx = ring[x & mask].time, ty = ring[y & mask].time;
            return tx < ty || (tx == ty && x > y);
        });
        for (uint64_t p : b.flushing) {
            const departure& d = ring[p & mask];
            book_sum<RECORD>(b, d.time, d.first_request_time, d.user, d.slot);
            --b.waiting[d.user];
        }
    }
    size_t done = 0;
    while (done < b.runs.size() && b.runs[done].cursor == b.runs[done].end) ++done;
    b.runs.erase(b.runs.begin(), b.runs.begin() + static_cast<long>(done));
    b.ring_begin = b.runs.empty() ? b.ring_end : b.runs.front().cursor;
}

/*
** A frame's served departures: user granted[j] at base + j * slot_time, for
** j = 1..served (served >= 1, at most the most served of book_setup), with
** the first request times of their packets in first_request[user].
** Where every departure counts at once, a chain step every four departures
** in the AVX2 build and every one in the baseline build (WIDE false), each
** build's fastest (see contend_dense).
*/
template <bool RECORD, bool WIDE = false, typename Draws>
RMAC_INLINE void book_frame(departure_book& b, Draws& d, double base, int served,
                            const int32_t* granted, const double* first_request)
{
    const double* slot_end = b.slot_end.data();
    assert(served < static_cast<int>(b.slot_end.size()));
    if (!b.immediate) {
        if (!b.runs.empty() || b.ring_end != b.ring_begin)
            book_flush<RECORD>(b, base + slot_end[1]);
        /* The first departures precede every later frame's, so one whose user
           has none waiting is summed now; the rest wait, in time order, as
           this frame's run. */
        const int early = b.early_immediate ? std::min(served, IMMEDIATE_MAX_DATA_SLOTS) : 0;
        book_reserve(b, static_cast<uint64_t>(served));
        departure* ring = b.ring.data();
        const uint64_t mask = b.ring.size() - 1;
        const uint64_t run_begin = b.ring_end;
        int32_t* waiting = b.waiting.data();
        pumped_for<8>(d, 1, served + 1, [&](int j) RMAC_BODY {
            const int u = granted[j];
            const double time = base + slot_end[j];
            if (j <= early && waiting[u] == 0) {
                book_sum<RECORD>(b, time, first_request[u], u, j);
            } else {
                ring[b.ring_end++ & mask] = {time, first_request[u], u, j};
                ++waiting[u];
            }
        });
        if (b.ring_end != run_begin) b.runs.push_back({run_begin, b.ring_end, run_begin});
    } else if (base + slot_end[1] > b.transient_time &&
               base + slot_end[served] <= b.simulation_time) {
        /* The times grow with j (rounding is monotone), so when the first
           and the last departure count, all do. */
        double* delay_sum = b.delay_sum.data();
        double* delivered = b.delivered_count.data();
        constexpr int PUMP_EVERY = WIDE ? 4 : 1;
        pumped_for<PUMP_EVERY>(d, 1, served + 1, [&](int j) RMAC_BODY {
            const int u = granted[j];
            const double time = base + slot_end[j];
            delay_sum[u] += time - first_request[u];
            delivered[u] += 1;
            if constexpr (RECORD) delay_histogram_add(*b.delays, time, first_request[u], j);
        });
    } else {
        pumped_for<4>(d, 1, served + 1, [&](int j) RMAC_BODY {
            int u = granted[j];
            book_sum<RECORD>(b, base + slot_end[j], first_request[u], u, j);
        });
    }
}

/* Sums what still waits at the end of the run. */
template <bool RECORD>
inline void book_finish(departure_book& b)
{
    if (!b.immediate) book_flush<RECORD>(b, INFINITY);
}

} // namespace
} // namespace engine

#endif
