/* Uses the simulation core's headers: the exact model and one replication of a small system. */
#include <cstdio>

#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"

int main()
{
    exact_result exact = exact_model(10, 20, 8);
    replication_result run = run_replication(10, 20, 8, -1, 0.1, 2);
    std::printf("%.10g %.10g %.10g %llu\n", exact.loss_ratio, exact.utilization, run.loss_ratio,
                static_cast<unsigned long long>(run.frames));
    return 0;
}
