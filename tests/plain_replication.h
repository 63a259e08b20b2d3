/*
** The replication run literally: the event-list operations of the library in
** their calling order, one heap-allocated event at a time.  Slow and obvious,
** it is the oracle for the fast replication.
*/
#ifndef RMAC_TESTS_PLAIN_REPLICATION_H
#define RMAC_TESTS_PLAIN_REPLICATION_H

#include "frame_simulation.h"

replication_result plain_replication(int N, int m, int k, int32_t seed, double transient_time,
                                     double simulation_time);

#endif
