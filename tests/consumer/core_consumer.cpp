/* Uses the simulation core's headers: the exact model, the delay law and one replication of a small system. */
#include <cstdio>

#include "rmacsim/delay_distribution.h"
#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"

int main()
{
    exact_result exact = exact_model(10, 20, 8);
    double median = delay_quantile(make_delay_distribution(10, 20, 8), 0.5);
    replication_result run = run_replication(10, 20, 8, -1, 0.1, 2);
    std::printf("%.10g %.10g %.10g %.10g %llu\n", exact.loss_ratio, exact.utilization, median,
                run.loss_ratio, static_cast<unsigned long long>(run.frames));
    return 0;
}
