/*
** A minimal pool: workers take the next item from a shared counter; the
** calling thread waits on a condition variable with a timeout so that it can
** report progress.  Threads are made with pthread_create, whose failure is a
** return value: the pool then runs with the threads it got, and with none the
** calling thread does the work itself.
*/
#include "cli/parallel.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

int usable_cores()
{
    cpu_set_t set;
    int cores = sched_getaffinity(0, sizeof set, &set) == 0
                    ? CPU_COUNT(&set)
                    : static_cast<int>(std::thread::hardware_concurrency());
    return std::max(cores, 1);
}

namespace {

/* The thread function: runs the work it is handed. */
void* run_work(void* work)
{
    (*static_cast<std::function<void()>*>(work))();
    return nullptr;
}

} // namespace

void parallel_for(std::size_t count, int threads, const std::function<void(std::size_t)>& body,
                  double interval_seconds, const std::function<void()>& watch)
{
    std::atomic<std::size_t> next{0}, done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::function<void()> work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            body(i);
            if (done.fetch_add(1) + 1 == count) {
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_all();
            }
        }
    };
    const auto period = std::chrono::duration<double>(interval_seconds);
    std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), count);
    std::vector<pthread_t> pool(workers);
    std::size_t started = 0;
    while (started < workers && pthread_create(&pool[started], nullptr, run_work, &work) == 0)
        ++started;
    if (started == 0 && count > 0) {
        /* Not one thread: the items run here, watched between items. */
        auto last = std::chrono::steady_clock::now();
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            body(i);
            done.fetch_add(1);
            if (watch && std::chrono::steady_clock::now() - last >= period) {
                watch();
                last = std::chrono::steady_clock::now();
            }
        }
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished.wait_for(lock, period, [&] { return done.load() == count; }))
            if (watch) watch();
    }
    for (std::size_t t = 0; t < started; ++t) pthread_join(pool[t], nullptr);
    if (watch) watch();
}
