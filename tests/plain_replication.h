/*
** The replication run literally: the event-list operations of the library in
** their calling order, one heap-allocated event at a time.  Slow and obvious,
** it is the oracle for the fast replication.  Beside the results it counts
** how often a run meets the edges the fast form treats apart, so that a test
** can show that its parameter sets reach them.
*/
#ifndef RMAC_TESTS_PLAIN_REPLICATION_H
#define RMAC_TESTS_PLAIN_REPLICATION_H

#include <cstdint>
#include <vector>

#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"

/* The time of frame event i of a run, accumulated by addition as the run does. */
inline double frame_time(int m, int k, int i)
{
    double t = frame_request_offset(m, k);
    while (i-- > 0) t += FRAME_LENGTH;
    return t;
}

/* The edges a run meets, each a count. */
enum plain_edge {
    SERVED_OVER_27,   /* counted frames serving more than 27 packets */
    WINNERS_OVER_64,  /* counted frames with more than 64 winners */
    WINNERS_OVER_1024, /* counted frames with more than 1024 winners */
    DROPPING,         /* counted frames with winners beyond the k-th data slot */
    NO_WINNER,        /* counted frames without a winner */
    INTERLEAVED,      /* departures handled after one of a later frame */
    WON_WHILE_DUE,    /* frames serving a user one of whose departures from an earlier
                         frame comes after this frame's first */
    PLAIN_EDGES
};

const char* plain_edge_name(plain_edge e);

/* Everything a plain run accumulates. */
struct plain_totals {
    std::vector<double> delay_sum, delay_square_sum, delivered_count; /* per user 1..N */
    double offered_data_slots, used_data_slots, successful_requests, dropped_requests;
    uint64_t frames;              /* frame events handled */
    int32_t word;                 /* the generator word after the run */
    uint64_t hits[PLAIN_EDGES];   /* how often each edge was met */
    std::vector<double> delays;   /* every counted delay, seconds, in the order handled */
};

plain_totals plain_replication_totals(int N, int m, int k, int32_t seed, double transient_time,
                                      double simulation_time);

/* The three results of a plain run's totals, formed as the fast run forms them. */
replication_result plain_result(const plain_totals& p);

/* The three results of a plain run. */
replication_result plain_replication(int N, int m, int k, int32_t seed, double transient_time,
                                     double simulation_time);

#endif
