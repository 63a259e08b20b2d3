/*
** Running independent work items on several threads, and watching them from
** the calling thread.  Results never depend on the number of threads: each
** item writes only its own result slot.
*/
#ifndef RMAC_PARALLEL_H
#define RMAC_PARALLEL_H

#include <cstddef>
#include <functional>

/* Seconds between two updates of every program's progress display: often
   enough to look live, rarely enough to cost nothing. */
inline constexpr double PROGRESS_INTERVAL = 0.25;

/* Most threads --jobs takes: far past any core count, short of exhausting the process. */
inline constexpr int MAX_JOBS = 1024;

/* Cores this process may run on (its CPU affinity: taskset, cpusets, Slurm), at least 1. */
int usable_cores();

/*
** Calls body(i) for every i in [0, count), handing the items out in
** increasing order to min(threads, count) threads.  While they run, the
** calling thread calls watch() about every interval_seconds, and once more
** when all are done; watch may be empty.  Threads the system refuses to make
** are done without; if it makes none, the calling thread runs the items
** itself and watches between them.
*/
void parallel_for(std::size_t count, int threads, const std::function<void(std::size_t)>& body,
                  double interval_seconds, const std::function<void()>& watch);

#endif
