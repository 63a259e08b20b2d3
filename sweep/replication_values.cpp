/*
** Rows of the replication values, and their round trip through the journal.
*/
#include "sweep/replication_values.h"

#include "point/csv.h"

// Builds the header and the rows of the replication values, joins a point's rows into one string
// for its journal line, and later splits and checks that string before giving it back as file
// text. Header, row and column count all follow the plan's number of quantiles. The check compares
// the fields of each row with the column count, so a column added to one of the three must be
// added to the others.
const char* const REPLICATION_VALUES_KIND = "rmacsweep replication values";

namespace {

/* The fields before the quantiles: the point, r, its seed and the three measures. */
constexpr std::size_t FIXED_COLUMNS = 8;

} // namespace

std::string replication_values_header(const replication_plan& plan)
{
    std::string text = "users,request_slots,data_slots,replication,seed,loss_ratio,utilization,"
                       "mean_delay";
    for (int q = 0; q < plan.quantiles; ++q) {
        text += ',';
        text += quantile_column(plan.quantile_levels[static_cast<std::size_t>(q)]);
    }
    return text;
}

std::size_t replication_values_columns(const replication_plan& plan)
{
    // With three quantiles a row has 8 + 3 = 11 fields.
    return FIXED_COLUMNS + static_cast<std::size_t>(plan.quantiles);
}

std::string replication_values_row(const sweep_point& p, int replication, int32_t seed,
                                   const replication_result& run, const double* quantiles,
                                   const replication_plan& plan)
{
    std::string row = std::to_string(p.users) + "," + std::to_string(p.request_slots) + "," +
                      std::to_string(p.data_slots) + "," + std::to_string(replication) + "," +
                      std::to_string(seed) + "," + format_number(run.loss_ratio) + "," +
                      format_number(run.utilization) + "," + format_number(run.mean_delay);
    for (int q = 0; q < plan.quantiles; ++q) {
        row += ',';
        row += format_number(quantiles[q]);
    }
    return row;
}

std::string journal_values(const std::vector<std::string>& rows)
{
    std::string text;
    for (const std::string& row : rows) {
        // The separator leads each row, so the text can follow the result row directly, and no
        // rows give an empty text.
        text += VALUES_SEPARATOR;
        text += row;
    }
    return text;
}

bool values_of_journal(const std::string& part, const sweep_point& p, int replications,
                       std::size_t columns, std::string* text)
{
    text->clear();
    // The closing comma keeps data_slots 5 from matching a row that has 50.
    const std::string prefix = std::to_string(p.users) + "," + std::to_string(p.request_slots) +
                               "," + std::to_string(p.data_slots) + ",";
    int count = 0;
    for (std::size_t at = 0; at < part.size();) {
        if (part[at] != VALUES_SEPARATOR) return false;
        std::size_t end = part.find(VALUES_SEPARATOR, at + 1);
        if (end == std::string::npos) end = part.size();
        std::string row = part.substr(at + 1, end - at - 1);
        std::vector<std::string> fields = csv_fields(row);
        // The count is checked before fields[3] is read. Replications must run 0, 1, 2 and so on,
        // so a gap, a repeat or a swap fails.
        if (fields.size() != columns || row.compare(0, prefix.size(), prefix) != 0 ||
            fields[3] != std::to_string(count))
            return false;
        *text += row + "\n";
        ++count;
        // For "\ta\tb" `at` goes 0, 2, 4.
        at = end;
    }
    return count == replications;
}
