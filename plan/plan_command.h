/*
** The rmacplan program as a function: options, search, output, with the
** messages and exit statuses the user sees (those of rmacsweep).
*/
#ifndef RMAC_PLAN_COMMAND_H
#define RMAC_PLAN_COMMAND_H

#include <string>

#include "plan/plan_options.h"
#include "plan/plan_search.h"
#include "point/runner.h"

/* Runs rmacplan with its command-line words; returns the exit status. */
int plan_command_main(int argc, const char* const* argv);

/* The CSV header of answers and candidates, without its newline. */
extern const char* const PLAN_CSV_HEADER;

/* The CSV row of one layout, ending in a newline. */
std::string plan_csv_row(const plan_point& p);

/*
** What rmacplan prints for an outcome with an answer, in the format of `o`,
** with the simulation `check` of the answer when it is not null.
*/
std::string format_outcome(const plan_options& o, const plan_outcome& outcome,
                           const point_result* check);

/*
** The answer simulated as rmacsweep simulates a point, with the replications
** and run parameters of `o`, on up to `jobs` threads: intervals, exact values
** and flags.
*/
point_result verify_answer(const plan_options& o, const plan_point& answer, int jobs);

/* The search `o` asks for. */
plan_outcome run_plan(const plan_options& o);

#endif
