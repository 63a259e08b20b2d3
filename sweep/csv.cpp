/*
** CSV rows.  The column order is the header's and is relied on by scripts
** that read the file by position.
*/
#include "csv.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "flags.h"

// These twenty names must stay in step with CSV_COLUMNS, with the order in which csv_row appends
// its values, and with the fixed indices in parse_csv_row, such as f[3] for the seed, f[18] for
// the replications and f[19] for the flags.
const char* const CSV_HEADER =
    "users,request_slots,data_slots,seed,transient_time,simulation_time,"
    "loss_mean,loss_low,loss_high,utilization_mean,utilization_low,utilization_high,"
    "delay_mean,delay_low,delay_high,loss_exact,utilization_exact,delay_exact,"
    "replications,flags";

std::string quantile_label(double level)
{
    char text[32];
    // Ten significant digits drop the binary rounding of 100 * level, so 0.999 gives "p99.9" and
    // 0.5 gives "p50", without trailing zeros.
    std::snprintf(text, sizeof text, "p%.10g", 100.0 * level);
    return text;
}

std::string quantile_column(double level)
{
    std::string name = "delay_" + quantile_label(level);
    // std::remove only moves the kept characters forward and erase cuts off the rest;
    // "delay_p99.9" becomes "delay_p999".
    name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
    return name;
}

std::string csv_header(const replication_plan& plan)
{
    std::string header = CSV_HEADER;
    // The groups follow the plan's order of levels, and the four suffixes follow the order in
    // which csv_row writes a quantile's values; their number is QUANTILE_COLUMNS.
    for (int q = 0; q < plan.quantiles; ++q) {
        const std::string name = quantile_column(plan.quantile_levels[static_cast<std::size_t>(q)]);
        for (const char* part : {"_mean", "_low", "_high", "_exact"}) header += "," + name + part;
    }
    return header;
}

std::string format_number(double x)
{
    // printf may write a NaN with its sign, as "-nan". One fixed spelling lets parse_csv_row
    // compare a rewritten row with the original text.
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
            // The comma is written even when the value is left out, so an unsimulated point keeps
            // every later column in its position.
            row += ',';
            if (result.replications > 0) row += format_number(x);
        }
    for (double x : {result.exact.loss_ratio, result.exact.utilization, result.exact.mean_delay}) {
        row += ',';
        row += format_number(x);
    }
    row += ',';
    row += std::to_string(result.replications);
    row += ',';
    row += format_flags(result.flags);
    // The exact values set the number of groups, so delay_quantiles must hold at least as many
    // entries; it is indexed even when replications is 0.
    for (std::size_t q = 0; q < result.delay_quantiles_exact.size(); ++q) {
        const interval& i = result.delay_quantiles[q];
        for (double x : {i.mean, i.low, i.high}) {
            row += ',';
            if (result.replications > 0) row += format_number(x);
        }
        row += ',';
        row += format_number(result.delay_quantiles_exact[q]);
    }
    return row + "\n";
}

// A line with n commas gives n + 1 fields. Empty ones are kept: "a,,b" gives three, a trailing
// comma adds an empty last field, and an empty line gives one empty field.
std::vector<std::string> csv_fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

namespace {

/* A whole number in [low, high] written as an optional '-' and digits. */
bool read_whole(const std::string& text, long long low, long long high, long long* value)
{
    // Twenty characters hold the longest long long, -9223372036854775808 with its sign.
    if (text.empty() || text.size() > 20) return false;
    std::size_t i = text[0] == '-' ? 1 : 0;
    // A lone '-' is refused here, as are the leading blanks and '+' that strtoll would accept.
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos)
        return false;
    // strtoll reports overflow through errno but does not clear it on success, so an older error
    // would otherwise be mistaken for one of its own.
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || v < low || v > high) return false;
    *value = v;
    return true;
}

/* A number as format_number writes it; exactness is checked by writing the row again. */
bool read_number(const std::string& text, double* value)
{
    // This must come before the character test, whose set has no 'a'.
    if (text == "nan") {
        *value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // strtod would also take leading blanks and hexadecimal; the set keeps these out but lets
    // "inf" and "-inf" through.
    if (text.empty() || text.find_first_not_of("0123456789+-.einf") != std::string::npos)
        return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // Text that strtod reads only in part, such as "1e" or "1.2.3", leaves `end` before the
    // terminator and is refused.
    return *end == '\0';
}

} // namespace

bool parse_csv_row(const std::string& line, point_result* result, run_parameters* parameters,
                   std::string* why)
{
    std::vector<std::string> f = csv_fields(line);
    // The number of quantiles comes from the field count alone: 28 fields give (28 - 20) / 4 = 2.
    // With 30 fields the division also gives 2, but 20 + 4 * 2 is not 30, so the next test refuses
    // the row. The size is checked first because the unsigned subtraction would wrap on a short
    // row.
    const std::size_t quantiles =
        f.size() >= CSV_COLUMNS ? (f.size() - CSV_COLUMNS) / QUANTILE_COLUMNS : 0;
    if (f.size() < CSV_COLUMNS || f.size() != CSV_COLUMNS + QUANTILE_COLUMNS * quantiles ||
        quantiles > static_cast<std::size_t>(MAX_QUANTILES)) {
        *why = std::to_string(f.size()) + " fields where a row has " + std::to_string(CSV_COLUMNS) +
               (f.size() > CSV_COLUMNS ? " and " + std::to_string(QUANTILE_COLUMNS) +
                                             " per delay quantile"
                                       : std::string());
        return false;
    }
    point_result r{};
    run_parameters p{};
    long long n = 0, m = 0, k = 0, seed = 0, replications = 0;
    // The field count is settled by now, so the fixed indices are in range. The seed must be
    // negative. The replications are read before the measured columns because they decide whether
    // those must be empty.
    bool ok = read_whole(f[0], 1, std::numeric_limits<int>::max(), &n) &&
              read_whole(f[1], 1, std::numeric_limits<int>::max(), &m) &&
              read_whole(f[2], 1, std::numeric_limits<int>::max(), &k) &&
              read_whole(f[3], std::numeric_limits<int32_t>::min(), -1, &seed) &&
              read_number(f[4], &p.transient_time) && read_number(f[5], &p.simulation_time) &&
              read_whole(f[18], 0, MAX_REPLICATIONS, &replications) &&
              parse_flags(f[19], &r.flags);
    interval* measured[3] = {&r.loss_ratio, &r.utilization, &r.mean_delay};
    for (int q = 0; ok && q < 3; ++q) {
        double* bounds[3] = {&measured[q]->mean, &measured[q]->low, &measured[q]->high};
        for (int b = 0; ok && b < 3; ++b) {
            // The measured columns start at index 6, three to a measure: the low bound of the
            // utilization (q = 1, b = 1) is f[10].
            const std::string& text = f[6 + 3 * static_cast<std::size_t>(q) + b];
            if (replications == 0)
                *bounds[b] = std::numeric_limits<double>::quiet_NaN(), ok = text.empty();
            else
                ok = read_number(text, bounds[b]);
        }
    }
    ok = ok && read_number(f[15], &r.exact.loss_ratio) &&
         read_number(f[16], &r.exact.utilization) && read_number(f[17], &r.exact.mean_delay);
    // Both vectors get the same length before they are filled, which csv_row relies on when it
    // writes the row again.
    r.delay_quantiles.assign(quantiles, interval{});
    r.delay_quantiles_exact.assign(quantiles, 0.0);
    for (std::size_t q = 0; ok && q < quantiles; ++q) {
        // Quantile groups follow the fixed columns: the first starts at f[20], the second at
        // f[24].
        const std::size_t at = CSV_COLUMNS + QUANTILE_COLUMNS * q;
        interval& i = r.delay_quantiles[q];
        double* bounds[3] = {&i.mean, &i.low, &i.high};
        for (std::size_t b = 0; ok && b < 3; ++b) {
            if (replications == 0)
                *bounds[b] = std::numeric_limits<double>::quiet_NaN(), ok = f[at + b].empty();
            else
                ok = read_number(f[at + b], bounds[b]);
        }
        ok = ok && read_number(f[at + 3], &r.delay_quantiles_exact[q]);
    }
    if (ok) {
        r.point = {static_cast<int>(n), static_cast<int>(m), static_cast<int>(k)};
        r.replications = static_cast<int>(replications);
        p.seed = static_cast<int32_t>(seed);
        // The final test is to write the row again. It refuses spellings that read well but that
        // csv_row would not produce, such as "007" for 7 or "1.50" for 1.5. The caller's result
        // and parameters are set only after it passes.
        ok = csv_row(r, p) == line + "\n";
    }
    if (!ok) {
        *why = "not a row as rmacsweep writes it";
        return false;
    }
    *result = r;
    *parameters = p;
    return true;
}
