/*
** The replication run literally: the event-list operations of the library in
** their calling order, one heap-allocated event at a time.  Slow and obvious,
** it is the oracle for the fast replication.
*/
#ifndef RMAC_TESTS_PLAIN_REPLICATION_H
#define RMAC_TESTS_PLAIN_REPLICATION_H

#include "rmacsim/frame_simulation.h"

/* The time of frame event i of a run, accumulated by addition as the run does. */
inline double frame_time(int m, int k, int i)
{
    double t = frame_request_offset(m, k);
    while (i-- > 0) t += FRAME_LENGTH;
    return t;
}

replication_result plain_replication(int N, int m, int k, int32_t seed, double transient_time,
                                     double simulation_time);

#endif
