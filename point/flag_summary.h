/*
** What the flags of a run's points say to the user: one line per flag raised,
** for standard error, with what would clear it.
*/
#ifndef RMAC_POINT_FLAG_SUMMARY_H
#define RMAC_POINT_FLAG_SUMMARY_H

#include <string>
#include <vector>

#include "point/runner.h"

/*
** The lines for standard error that sum up the flags of `results`: one per
** flag raised, with how many points and what to change; "" when none.
*/
std::string flag_summary(const std::vector<point_result>& results,
                         const run_parameters& parameters);

#endif
