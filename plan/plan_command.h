/*
** The rmacplan program as a function: options, search, output, with the
** messages and exit statuses the user sees (those of rmacsweep).
*/
#ifndef RMAC_PLAN_COMMAND_H
#define RMAC_PLAN_COMMAND_H

#include <string>

#include "plan_options.h"
#include "plan_search.h"

/* Runs rmacplan with its command-line words; returns the exit status. */
int plan_command_main(int argc, const char* const* argv);

/* The CSV header of answers and candidates, without its newline. */
extern const char* const PLAN_CSV_HEADER;

/* The CSV row of one layout, ending in a newline. */
std::string plan_csv_row(const plan_point& p);

/* What rmacplan prints for an outcome with an answer, in the format of `o`. */
std::string format_outcome(const plan_options& o, const plan_outcome& outcome);

/* The search `o` asks for. */
plan_outcome run_plan(const plan_options& o);

#endif
