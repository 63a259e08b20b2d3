/*
** rmacsim: checks the six arguments, runs the six replications and prints the
** loss ratio and the utilization, each as mean, lower and upper bound.
**
** The replications run at once on up to six cores, fewer when the memory
** limits do not hold six; each has its own generator and result slot, so the
** output is the same on any number of cores.  When standard error is a
** terminal and the run takes a while, a progress line is shown there and
** erased before the report.
**
** Beyond the checks of the arguments, a run is refused (status 255, one line
** on standard error) when a single replication cannot fit into memory; an
** allocation that fails later ends it the same way, and so does a report that
** cannot be written.
*/
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "cli/arguments.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "cli/parallel.h"
#include "rmacsim/tool.h"
#include "sim/run_limits.h"

namespace {

constexpr int ARGUMENT_WORDS = 7; /* the program name and six parameters */

/* The status of every failure: main's -1. */
constexpr int FAILURE_STATUS = 255;

/* A run shorter than this shows no progress line at all. */
constexpr double PROGRESS_DELAY = 1.0;

/* Shows "rmacsim: NN% simulated" once the run has lasted PROGRESS_DELAY, and
   erases it at the end. */
struct progress_display {
    std::atomic<uint64_t> frames_done{0};
    uint64_t frames_total = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool shown = false;
};

void show_progress(progress_display& p, bool finished)
{
    if (finished) {
        if (p.shown) std::fputs("\r\033[K", stderr);
    } else {
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - p.start;
        if (elapsed.count() < PROGRESS_DELAY) return;
        double share = p.frames_total > 0 ? static_cast<double>(p.frames_done.load()) /
                                                static_cast<double>(p.frames_total)
                                          : 0.0;
        std::fprintf(stderr, "\rrmacsim: %3d%% simulated\033[K",
                     static_cast<int>(100 * std::min(share, 1.0)));
        p.shown = true;
    }
    std::fflush(stderr);
}

void print_usage(const char* program)
{
    std::cerr << "Usage: " << program
              << " N-user m-request-slot k-data-slot seed transient-time simulation-time "
              << std::endl
              << "N-user -- number of users in the system" << std::endl
              << "m-request-slot -- number of slots in a request subframe" << std::endl
              << "k-data-slot -- number of slots in a data subframe" << std::endl
              << "seed -- seed number for the simulation , must be a negative integer" << std::endl
              << "trasient-time -- in the unit of second" << std::endl
              << "simulation-time  -- in the unit of second" << std::endl;
}

/* Writes one report line; false, with errno kept, when it does not reach standard output. */
bool print_line(const char* label, const double* samples)
{
    double interval[3];
    calculate_confidence_interval(samples, interval);
    errno = 0;
    std::cout << label << interval[0] << "  " << interval[1] << "  " << interval[2] << "  "
              << std::endl;
    return static_cast<bool>(std::cout);
}

/*
** The whole report, flushed, and standard output's descriptor closed, so that
** a full disk, a closed descriptor, a reader gone away (with SIGPIPE ignored)
** or an error reported only at close is seen; false with a message on
** standard error when any of it failed.  Nothing is written to standard
** output afterwards.
*/
bool print_report(const double* loss, const double* utilization)
{
    bool written = print_line("loss prob: ", loss) && print_line("utilization: ", utilization);
    int error = errno;
    if (written && (std::fflush(stdout) != 0 || close(STDOUT_FILENO) != 0)) {
        written = false;
        error = errno;
    }
    if (!written)
        std::cerr << "rmacsim: cannot write the report to standard output"
                  << (error != 0 ? std::string(": ") + std::strerror(error) : std::string())
                  << std::endl;
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != ARGUMENT_WORDS) {
        print_usage(argc > 0 ? argv[0] : "rmacsim");
        return -1;
    }
    int N = 0, m = 0, k = 0;
    int32_t seed = 0;
    double transient_time = 0, simulation_time = 0;
    std::string message;
    if (!check_users(argv[1], &N, &message) || !check_request_slots(argv[2], &m, &message) ||
        !check_data_slots(argv[3], &k, &message) || !check_seed(argv[4], &seed, &message) ||
        !check_transient_time(argv[5], &transient_time, &message) ||
        !check_simulation_time(argv[6], transient_time, &simulation_time, &message)) {
        std::cerr << message << std::endl;
        return -1;
    }
    const double replication_bytes = replication_memory(N, m, k);
    const memory_plan plan = plan_memory(replication_bytes, std::min(usable_cores(), REPLICATIONS));
    if (plan.threads == 0) {
        std::cerr << "rmacsim: a replication with these parameters needs about "
                  << format_memory(replication_bytes) << " of memory, more than " << plan.limit
                  << " leaves (about " << format_memory(plan.room) << ")" << std::endl;
        return -1;
    }
    exit_when_out_of_memory("rmacsim: out of memory: the replications need more than could be "
                            "allocated (at least about " +
                                format_memory(replication_bytes) + " each, " +
                                std::to_string(plan.threads) + " at a time)",
                            FAILURE_STATUS);
    double loss[REPLICATIONS], utilization[REPLICATIONS];
    progress_display progress;
    progress.frames_total = REPLICATIONS * frames_in_run(m, k, simulation_time);
    const bool terminal = isatty(STDERR_FILENO) == 1;
    parallel_for(
        REPLICATIONS, plan.threads,
        [&](std::size_t r) {
            replication_result x =
                run_replication_counted(N, m, k, seed - SEED_STEP * static_cast<int>(r),
                                        transient_time, simulation_time,
                                        terminal ? &progress.frames_done : nullptr);
            loss[r] = x.loss_ratio;
            utilization[r] = x.utilization;
        },
        PROGRESS_INTERVAL,
        [&] {
            if (terminal) show_progress(progress, false);
        });
    if (terminal) show_progress(progress, true);
    return print_report(loss, utilization) ? 0 : -1;
}
