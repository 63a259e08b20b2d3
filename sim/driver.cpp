/*
** rmacsim: checks the six arguments, runs the six replications and prints the
** loss ratio and the utilization, each as mean, lower and upper bound.
*/
#include <cstdint>
#include <iostream>
#include <string>

#include "arguments.h"
#include "frame_simulation.h"
#include "tool.h"

namespace {

constexpr int ARGUMENT_WORDS = 7; /* the program name and six parameters */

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

void print_line(const char* label, const double* samples)
{
    double interval[3];
    calculate_confidence_interval(samples, interval);
    std::cout << label << interval[0] << "  " << interval[1] << "  " << interval[2] << "  "
              << std::endl;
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
    double loss[REPLICATIONS], utilization[REPLICATIONS];
    for (int r = 0; r < REPLICATIONS; ++r) {
        double result[2];
        simulate_delay(N, m, k, seed - SEED_STEP * r, transient_time, simulation_time, result);
        loss[r] = result[0];
        utilization[r] = result[1];
    }
    print_line("loss prob: ", loss);
    print_line("utilization: ", utilization);
    return 0;
}
