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

/* Columns of a row. */
inline constexpr std::size_t CSV_COLUMNS = 20;

/* A double as the CSV writes it. */
std::string format_number(double x);

/* The comma-separated fields of a line (a sweep never quotes one). */
std::vector<std::string> csv_fields(const std::string& line);

/* The row of one point, ending in a newline. */
std::string csv_row(const point_result& result, const run_parameters& parameters);

/*
** Reads back a row that csv_row wrote (`line` without its newline): true only
** when csv_row of the stored result and parameters gives exactly `line` and
** a newline, so that a damaged or foreign row is never taken for a result.
** `why` says what is wrong otherwise.
*/
bool parse_csv_row(const std::string& line, point_result* result, run_parameters* parameters,
                   std::string* why);

#endif
