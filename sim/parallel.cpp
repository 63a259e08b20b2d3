/*
** A minimal pool: workers take the next item from a shared counter; the
** calling thread waits on a condition variable with a timeout so that it can
** report progress.
*/
#include "parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Counts the CPUs this process may run on, and runs a body once for each index below a count on
// several threads, returning only when every call has finished.
int usable_cores()
{
    cpu_set_t set;
    int cores = sched_getaffinity(0, sizeof set, &set) == 0
                    ? CPU_COUNT(&set)
                    : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(cores, 1);
}

void parallel_for(std::size_t count, int threads, const std::function<void(std::size_t)>& body,
                  double interval_seconds, const std::function<void()>& watch)
{
    std::atomic<std::size_t> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable finished;
    auto work = [&] {
        // Each worker overshoots once before it stops: with count 3 and two workers, next ends at
        // 5.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            body(i);
            if (done.fetch_add(1) + 1 == count) {
                // The waiter tests done under this mutex, so the notice cannot fall between its
                // test and its sleep.
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_all();
            }
        }
    };
    std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), count);
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < workers; ++t) pool.emplace_back(work);
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto period = std::chrono::duration<double>(interval_seconds);
        // A count of 0 passes at once; otherwise watch runs on the calling thread with the mutex
        // held.
        while (!finished.wait_for(lock, period, [&] { return done.load() == count; }))
            if (watch) watch();
    }
    // The workers use this frame's locals by reference, so they must end before it does.
    for (std::thread& t : pool) t.join();
    if (watch) watch();
}
