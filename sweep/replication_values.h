/*
** The replication values a sweep writes on request: one CSV row per point
** and replication, in grid order and then replication order, for users who
** compute their own statistics.  A row holds users, request_slots,
** data_slots, replication (r), seed (seed − SEED_STEP·r), loss_ratio,
** utilization and mean_delay, then one column per delay quantile of the
** plan (delay_p50, ...).  Numbers as the main CSV writes them.
**
** While a run lasts, a point's rows ride in its journal line after its
** result row, each behind a tab (a CSV row holds none), so that one
** checksummed line holds a point and all its values: a resumed run writes
** exactly the file an uninterrupted one writes.
*/
#ifndef RMAC_SWEEP_REPLICATION_VALUES_H
#define RMAC_SWEEP_REPLICATION_VALUES_H

#include <string>
#include <vector>

#include "point/runner.h"

/* What the provenance sidecar of the file says it describes. */
extern const char* const REPLICATION_VALUES_KIND;

/* The header line of the file for the plan's quantiles, without its newline. */
std::string replication_values_header(const replication_plan& plan);

/*
** The row of replication r of p, without its newline; `quantiles` holds the
** plan's quantiles in order (null when it asks for none).
*/
std::string replication_values_row(const sweep_point& p, int replication, int32_t seed,
                                   const replication_result& run, const double* quantiles,
                                   const replication_plan& plan);

/* Separates a point's journal row from its values, and the values from each other. */
inline constexpr char VALUES_SEPARATOR = '\t';

/* A point's rows (each without newline) as they follow its row in the journal: "\trow\trow". */
std::string journal_values(const std::vector<std::string>& rows);

/*
** The file's text of a point from its journal part (journal_values'
** text): its rows each with a newline; false when the part does not hold
** exactly `replications` rows of p with `columns` fields each.
*/
bool values_of_journal(const std::string& part, const sweep_point& p, int replications,
                       std::size_t columns, std::string* text);

/* Fields of a row for the plan. */
std::size_t replication_values_columns(const replication_plan& plan);

#endif
