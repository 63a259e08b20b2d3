/*
** The CSV a sweep writes: one header line and one row per point.  Numbers are
** written with %.17g so that reading them back gives the same doubles; an
** undefined value is "nan" whatever its sign bit.  The first eighteen columns
** are those of every earlier version, in the same order; `replications` and
** `flags` follow.  A point that was not simulated (exact-only) has its nine
** simulated columns empty and replications 0.
*/
#ifndef RMAC_SWEEP_CSV_H
#define RMAC_SWEEP_CSV_H

#include <cstddef>
#include <string>
#include <vector>

#include "runner.h"

/* The header line, without its newline. */
extern const char* const CSV_HEADER;

/* Columns of a row without quantiles. */
inline constexpr std::size_t CSV_COLUMNS = 20;

/*
** Each delay quantile a run asks for adds four columns after those,
** delay_pL_mean, delay_pL_low, delay_pL_high and delay_pL_exact, L the level
** in per cent without its point (p50, p999 for 99.9 %).
*/
inline constexpr std::size_t QUANTILE_COLUMNS = 4;

/* A level's label: "p" and the per cent, "p50", "p99.9". */
std::string quantile_label(double level);

/* A level's column name without its suffix: "delay_p50", "delay_p999". */
std::string quantile_column(double level);

/* The header line of a run with the plan's quantiles, without its newline. */
std::string csv_header(const replication_plan& plan);

/* A double as the CSV writes it. */
std::string format_number(double x);

/* The comma-separated fields of a line (a sweep never quotes one). */
std::vector<std::string> csv_fields(const std::string& line);

/* The row of one point, ending in a newline. */
std::string csv_row(const point_result& result, const run_parameters& parameters);

/*
** Reads back a row that csv_row wrote (`line` without its newline), with any
** number of quantile columns: true only when csv_row of the stored result
** and parameters gives exactly `line` and a newline, so that a damaged or
** foreign row is never taken for a result.  `why` says what is wrong
** otherwise.
*/
bool parse_csv_row(const std::string& line, point_result* result, run_parameters* parameters,
                   std::string* why);

#endif
