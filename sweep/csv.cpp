/*
** CSV rows.  The column order is the header's and is relied on by scripts
** that read the file by position.
*/
#include "csv.h"

#include <cmath>
#include <cstdio>

const char* const CSV_HEADER =
    "users,request_slots,data_slots,seed,transient_time,simulation_time,"
    "loss_mean,loss_low,loss_high,utilization_mean,utilization_low,utilization_high,"
    "delay_mean,delay_low,delay_high,loss_exact,utilization_exact,delay_exact,"
    "replications,flags";

std::string format_number(double x)
{
    if (std::isnan(x)) return "nan";
    char text[32]; /* "%.17g" of a double needs at most 24 characters */
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

std::string csv_row(const point_result& result, const run_parameters& parameters)
{
    const sweep_point& p = result.point;
    std::string row = std::to_string(p.users) + "," + std::to_string(p.request_slots) + "," +
                      std::to_string(p.data_slots) + "," + std::to_string(parameters.seed) + "," +
                      format_number(parameters.transient_time) + "," +
                      format_number(parameters.simulation_time);
    const interval* measured[3] = {&result.loss_ratio, &result.utilization, &result.mean_delay};
    for (const interval* i : measured)
        for (double x : {i->mean, i->low, i->high}) {
            row += ',';
            if (result.replications > 0) row += format_number(x);
        }
    for (double x : {result.exact.loss_ratio, result.exact.utilization, result.exact.mean_delay}) {
        row += ',';
        row += format_number(x);
    }
    return row + "," + std::to_string(result.replications) + "," + format_flags(result.flags) +
           "\n";
}
