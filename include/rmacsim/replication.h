/*
** The fast replication: the same run as the event list of
** frame_simulation.h gives, bit for bit, computed frame by frame without
** events.  Programs that only want a replication's results use this.
*/
#ifndef RMAC_REPLICATION_H
#define RMAC_REPLICATION_H

#include <atomic>
#include <cstdint>

#include "rmacsim/frame_simulation.h"

struct delay_histogram; /* rmacsim/delay_histogram.h */

/* What one replication yields. */
struct replication_result {
    double loss_ratio;  /* dropped / successful requests; NaN when nothing was counted */
    double utilization; /* used / offered data slots; NaN when nothing was counted */
    double mean_delay;  /* mean access delay of delivered packets, seconds; NaN when none */
    uint64_t frames;    /* frame events handled */
    uint64_t draws;     /* generator draws made */
};

/*
** One replication with the given parameters (N, m, k >= 1, seed < 0,
** simulation_time > transient_time, simulation_time below
** max_simulation_time(timing.frame_length)).
*/
replication_result run_replication(int N, int m, int k, int32_t seed, double transient_time,
                                   double simulation_time, const frame_timing& timing = {});

/*
** run_replication, adding the number of handled frames to *frames_done every
** so often (and the remainder at the end) when frames_done is not null.
*/
replication_result run_replication_counted(int N, int m, int k, int32_t seed,
                                           double transient_time, double simulation_time,
                                           std::atomic<uint64_t>* frames_done,
                                           const frame_timing& timing = {});

/*
** run_replication that also counts the delay of every packet delivered in
** the measured span into *delays (set up afresh for the layout; see
** delay_histogram.h), from a separately compiled run: the same results bit
** for bit, and run_replication itself pays nothing for it.  Quantiles need
** delays_decodable(m, timing), true whenever the subframes fit the frame.
*/
replication_result run_replication_recorded(int N, int m, int k, int32_t seed,
                                            double transient_time, double simulation_time,
                                            delay_histogram* delays,
                                            const frame_timing& timing = {});

/*
** How many frame events a run handles, exactly; simulation_time below
** max_simulation_time(timing.frame_length).
*/
uint64_t frames_in_run(int m, int k, double simulation_time, const frame_timing& timing = {});

#endif
