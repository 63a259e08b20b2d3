/*
** Putting the parts of a run back together: the outputs of its shards (or
** of any split of its points), with or without header lines, in any order.
**
** Every row must be a row of this run: a point of its grid (and shard, if
** the merge is given one), with the run's seed and times, and as many
** replications as the run gives (0 for exact-only; from R to M under a
** precision target).  Every point must come exactly once.
*/
#ifndef RMAC_SWEEP_MERGE_H
#define RMAC_SWEEP_MERGE_H

#include <string>
#include <vector>

#include "sweep/options.h"
#include "point/runner.h"

/* Missing points named in the message before the rest are only counted. */
inline constexpr std::size_t MISSING_SHOWN = 5;

/*
** Whether a row read back from a part or a journal, holding the seed and
** times `row_parameters`, can be a row of the run with `parameters` and
** `plan`: the same seed and times, a replication count the plan gives and
** values a sweep writes.  Else false with why, naming the point.
*/
bool row_of_run(const point_result& row, const run_parameters& row_parameters,
                const run_parameters& parameters, const replication_plan& plan,
                std::string* why);

/*
** Reads `options.parts` and stores the run's rows (csv_row's text) in grid
** order, the parsed results beside them.  False with a message naming the
** file and line for a foreign, damaged or repeated row, or naming the first
** missing points.
*/
bool merge_parts(const sweep_options& options, std::vector<std::string>* rows,
                 std::vector<point_result>* results, std::string* message);

#endif
