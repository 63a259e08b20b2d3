/*
** What bounds a run before it starts: the simulated time at which the frame
** clock stops advancing, the number of frame events a run handles, and the
** memory its replications need against what this process may still take.
*/
#ifndef RMAC_RUN_LIMITS_H
#define RMAC_RUN_LIMITS_H

#include <cstdint>
#include <string>

#include "rmacsim/frame_simulation.h"

/*
** Frame times advance by adding the frame length F to a double.  From the
** power of two 2^e with 2^(e-53) >= F on, half a unit in the last place is
** at least F, so the sum may round back to the time itself and a run whose
** end lies there would never end.  Every end time below it is reached.  For
** FRAME_LENGTH that is 2^44 s.
*/
inline constexpr double MAX_SIMULATION_TIME = 17592186044416.0; /* 2^44 s */

/* That bound for a positive, finite frame length F: MAX_SIMULATION_TIME for FRAME_LENGTH. */
double max_simulation_time(double frame_length);

/*
** The number of times t the loop "for (t = first; t <= end; t += F)" visits,
** exactly, with the rounding of every addition (far from 0 a step is no
** longer F but the nearest multiple of the spacing of doubles there: above
** about 2^39 s a 1 ms step is 2^-10 s or 2^-9 s).  Needs F positive and
** finite, end < max_simulation_time(F) (or NaN, which ends the loop at once)
** and first > -2^40; takes a few hundred steps at most whatever the count.
*/
uint64_t frame_events(double first, double end, double frame_length = FRAME_LENGTH);

/*
** Bytes that one replication with N users, m request slots and k data slots
** (all >= 1) allocates before its first frame, at least: the arrays over
** users and over slots that it always sets up.  It takes more as departures
** queue up, which only matters when the two subframes outlast the frame.
*/
double replication_memory(int N, int m, int k);

/* Address space a worker thread takes besides its work: its stack and its malloc arena. */
inline constexpr double THREAD_ADDRESS_SPACE = 72.0 * 1024 * 1024;

/* How many workers the memory limits allow, and the limit that decides it. */
struct memory_plan {
    int threads;       /* 0..wanted; 0 when a single worker's memory exceeds a limit */
    double room;       /* bytes the deciding limit leaves; +inf when nothing limits */
    const char* limit; /* a few words naming that limit, e.g. "the address-space limit (ulimit -v)" */
};

/*
** How many of `wanted` workers, each holding `bytes`, fit into what this
** process may still take: the address-space and data-size limits (setrlimit)
** less what is in use, the memory the system has available with its free
** swap, and a memory cgroup's limit less its usage.  Each worker but the
** first also takes THREAD_ADDRESS_SPACE from the two resource limits; the
** first could run on the calling thread.  A limit that cannot be read limits
** nothing.
*/
memory_plan plan_memory(double bytes, int wanted);

/* "3.4 GiB", "512 MiB", "12 KiB": an amount of memory for a message, about right. */
std::string format_memory(double bytes);

/*
** From now on an allocation that cannot be served writes `message` and a
** newline on standard error and ends the process with `status`, from any
** thread, instead of throwing.  The message is copied (up to 511 bytes).
*/
void exit_when_out_of_memory(const std::string& message, int status);

#endif
