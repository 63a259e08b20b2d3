/*
** Results read back from the CSV a sweep wrote, for drawing them again
** without simulating.
**
** A file either starts with the header line, whose column names say where
** each value is (columns may come in any order; others are ignored), or it
** has no header (a --no-header part of a sharded run) and its columns are in
** the order a sweep writes them.  A header repeated further down (parts
** concatenated with their headers) is skipped, as are blank lines.  Files
** written before the replications and flags columns existed are read as
** rmacsim's six replications without flags.
*/
#ifndef RMAC_SWEEP_SAVED_RESULTS_H
#define RMAC_SWEEP_SAVED_RESULTS_H

#include <string>
#include <vector>

#include "sweep/plot.h"
#include "point/runner.h"

/*
** Appends the rows of the CSV `text` to `rows`.  `name` names the file in
** messages.  False with a one-line message ("NAME:LINE: ...") on the first
** line that cannot be read or holds values no sweep writes
** (values_a_sweep_writes).
*/
bool read_saved_results(const std::string& text, const std::string& name,
                        std::vector<plot_row>* rows, std::string* message);

/*
** Whether the values of a row are ones a sweep can write: without
** replications (exact-only) no simulated value; with them, each measured
** metric either undefined in all three of its columns or finite with
** low <= mean <= high, a ratio's mean within [0, 1] and a delay's mean not
** negative; the exact ratios NaN or within [0, 1], the exact delay NaN or
** not negative (it may be infinite).  False with the problem, naming the
** column ("loss_mean: -5 is a ratio below 0").  Both the reader below and
** merge's reading of its parts ask it, so that neither takes in a row no
** sweep wrote.
*/
bool values_a_sweep_writes(const interval& loss_ratio, const interval& utilization,
                           const interval& mean_delay, const exact_result& exact,
                           int replications, std::string* problem);

/* The rows of a sweep exactly as they read back from the CSV it writes. */
std::vector<plot_row> saved_rows(const std::vector<point_result>& results,
                                 const run_parameters& parameters);

#endif
