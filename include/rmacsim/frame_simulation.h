/*
** One replication of the slotted, frame-based reservation access scheme.
**
** Simulated time is cut into frames of a frame length F (FRAME_LENGTH unless
** a frame_timing says otherwise).  Each frame ends with a request subframe of
** m contention slots of r each and a data subframe of k data slots of d each,
** so the data subframe ends exactly at the end of the frame.  N saturated
** users each send one request per frame in a uniformly chosen request slot; a
** request that meets no other succeeds, and the successful users get the data
** slots of the next frame in a random order.  Winners beyond the k-th slot
** lose their packet.  After the warm-up the run counts offered and used data
** slots, successful and dropped requests, and per user the access delay of
** every delivered packet.
**
** A frame event stands at the start of its frame's request subframe; a
** departure event at the end of the data slot that carries a packet.
*/
#ifndef RMAC_FRAME_SIMULATION_H
#define RMAC_FRAME_SIMULATION_H

#include <cstdint>
#include <vector>

#include "rmacsim/ran2.h"

/* The physical layer that rmacsim models, and every tool's default. */
inline constexpr double FRAME_LENGTH = 0.001;      /* seconds between frame events */
inline constexpr double REQUEST_SLOT_TIME = 2.4e-6; /* seconds per request slot */
inline constexpr double DATA_SLOT_TIME = 3.76e-5;  /* seconds per data slot */

/*
** The times of a physical layer.  Each is positive and finite; subframes
** that outlast the frame (m r + k d > F) are allowed, as with the defaults,
** and make departures queue up.
*/
struct frame_timing {
    double frame_length = FRAME_LENGTH;           /* F: seconds between frame events */
    double request_slot_time = REQUEST_SLOT_TIME; /* r: seconds per request slot */
    double data_slot_time = DATA_SLOT_TIME;       /* d: seconds per data slot */
};

/* True when every time of `timing` is the default one. */
inline bool is_default_timing(const frame_timing& timing)
{
    return timing.frame_length == FRAME_LENGTH && timing.request_slot_time == REQUEST_SLOT_TIME &&
           timing.data_slot_time == DATA_SLOT_TIME;
}

inline constexpr int DEPARTURE_EVENT = 2;
inline constexpr int FRAME_EVENT = 3;

/* Distance between the seeds of consecutive replications. */
inline constexpr int SEED_STEP = 1000;

struct packet {
    int user_id;               /* owning user, 1..N */
    int is_new;                /* 1 until first_request_time is stamped, then 0 */
    double first_request_time; /* start of the slot of the first request, seconds */
};

struct event {
    int type;     /* DEPARTURE_EVENT or FRAME_EVENT */
    double time;  /* simulated seconds */
    int user_id;  /* departing user 1..N; 0 for a frame event */
    packet* pkt;  /* departing packet, owned by the event; null for a frame event */
    event* next;  /* successor in time order; null at the end */
};

/*
** The lead-in before the request subframe, which is also the time of the
** first frame event: (F - m r) - k d, in that order of operations.
** Negative when the two subframes are longer than a frame.
*/
inline double frame_request_offset(int m, int k, const frame_timing& timing = {})
{
    return (timing.frame_length - m * timing.request_slot_time) - k * timing.data_slot_time;
}

/* The state of one run. Arrays over users have N+1 elements; element 0 is unused. */
struct mac_system {
    int num_users;                       /* N >= 1 */
    int num_request_slots;               /* m >= 1 */
    int num_data_slots;                  /* k >= 1 */
    frame_timing timing;                 /* the frame and slot times */
    double request_offset;               /* lead-in before the request subframe, seconds; may be < 0 */
    double transient_time;               /* only events strictly later are counted, seconds */
    std::vector<packet*> current_packet; /* packet each user holds, owned through this slot */
    std::vector<double> delay_sum;       /* per user: sum of access delays, seconds */
    std::vector<double> delay_square_sum; /* per user: sum of squared delays, seconds^2 */
    std::vector<double> delivered_count; /* per user: delivered packets */
    double offered_data_slots;           /* data slots offered by counted frames */
    double used_data_slots;              /* data slots that carried a packet in counted frames */
    double successful_requests;          /* collision-free requests in counted frames */
    double dropped_requests;             /* collision-free requests that found no data slot */

    mac_system(int N, int m, int k, double transient_time, const frame_timing& timing = {});
};

/* The same run, handing back result[0] = loss ratio and result[1] = utilization. */
void simulate_delay(int N, int m, int k, int seed, double transient_time, double simulation_time,
                    double* result);

/* Handles the head event (a frame or a departure) without removing it. */
void execute_event(int32_t* word, mac_system& sys, event*& head);

/* After a frame event at the head, schedules the next one a frame length later. */
void update_event_list(int32_t* word, mac_system& sys, event*& head);

/*
** Inserts e (whose next is null) keeping the list sorted by time; among equal
** times the most recently inserted event comes first.
*/
void insert_event(event* e, event*& head);

/* Fills pattern[1..n] with a uniformly random arrangement of 1..n, drawing 2n values. */
void generate_uniform_distribution_pattern(int* pattern, int32_t* word, int n);

/* Writes one line per event, head first, to standard output. */
void print_list(event* head);

/*
** The request slot (or rank) 1..n picked by a draw x in (0, 1): the ceiling of
** the single-precision product x * n, taken without a library call.  The
** product is below 2^31; above 2^24 it is already whole, below it the
** truncation is exact, so the ceiling is exact everywhere.  Even where n
** itself rounds in single precision the product never passes n, because x
** is at most 1 - 2^-23; the final guard keeps that an invariant of this
** function rather than of the generator.
*/
inline int pick_slot(float x, int n)
{
    float product = x * static_cast<float>(n);
    int s = static_cast<int>(product);
    s += static_cast<double>(s) < static_cast<double>(product);
    return s > n ? n : s;
}

#endif
