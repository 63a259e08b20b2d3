/*
** The CSV reader.  Fields are plain (a sweep never quotes): numbers as %.17g
** writes them, "nan", or empty where a value was not computed.
*/
#include "saved_results.h"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "arguments.h"
#include "csv.h"
#include "flags.h"

namespace {

/* The columns a picture reads, in the order a sweep writes them. */
enum column_id {
    // The order carries meaning: REQUIRED_COLUMNS is the value of COL_REPLICATIONS, read_row picks
    // its checks by comparing positions and sizes its array by COL_FLAGS, and
    // values_a_sweep_writes reaches the bounds as mean + 1 and mean + 2. Keep each mean, low, high
    // triple together and the flags last.
    COL_USERS, COL_REQUEST_SLOTS, COL_DATA_SLOTS, COL_SEED, COL_TRANSIENT, COL_TIME,
    COL_LOSS_MEAN, COL_LOSS_LOW, COL_LOSS_HIGH,
    COL_UTILIZATION_MEAN, COL_UTILIZATION_LOW, COL_UTILIZATION_HIGH,
    COL_DELAY_MEAN, COL_DELAY_LOW, COL_DELAY_HIGH,
    COL_LOSS_EXACT, COL_UTILIZATION_EXACT, COL_DELAY_EXACT,
    COL_REPLICATIONS, COL_FLAGS, COLUMN_COUNT
};

// Indexed by column_id, so both lists must change together. A name missing here would leave a null
// pointer at the end, which is_header and header_layout would then compare against.
const char* const COLUMN_NAMES[COLUMN_COUNT] = {
    "users", "request_slots", "data_slots", "seed", "transient_time", "simulation_time",
    "loss_mean", "loss_low", "loss_high",
    "utilization_mean", "utilization_low", "utilization_high",
    "delay_mean", "delay_low", "delay_high",
    "loss_exact", "utilization_exact", "delay_exact",
    "replications", "flags"};

/* Columns every file has; the two after them came later. */
constexpr int REQUIRED_COLUMNS = COL_REPLICATIONS;

/* Replications of a row from a file without the replications column: rmacsim's count. */
constexpr int OLD_REPLICATIONS = 6;

/* Where each column is in a line; -1 when the file lacks it. */
struct layout {
    // Indexed by column_id; the value is the zero-based field number in a line.
    int position[COLUMN_COUNT];
    std::size_t fields; /* fields of every line */
};

/*
** A file's first line is its header when it starts with a name, not a
** number; a later line is a header when it starts with a column's name.
*/
bool is_header(const std::string& line, bool first)
{
    // Reading line[0] relies on the caller having skipped empty lines.
    if (first) return std::isalpha(static_cast<unsigned char>(line[0])) != 0;
    // After the first line a leading letter proves nothing: under a header that puts a measure
    // first, a row may begin with "nan". Hence the whole first field must equal a column name. A
    // line without a comma is taken entire.
    std::string name = line.substr(0, line.find(','));
    for (const char* column : COLUMN_NAMES)
        if (name == column) return true;
    return false;
}

// Maps each known name to its field number, so a header may list the columns in any order. Unknown
// names are passed over, but they still count as fields of the line.
bool header_layout(const std::vector<std::string>& names, layout* l, std::string* problem)
{
    for (int& p : l->position) p = -1;
    for (std::size_t i = 0; i < names.size(); ++i)
        for (int c = 0; c < COLUMN_COUNT; ++c)
            if (names[i] == COLUMN_NAMES[c]) {
                // A position already set means the name came before; keeping either one would
                // silently pick between two columns.
                if (l->position[c] >= 0) {
                    *problem = std::string("the header names ") + COLUMN_NAMES[c] + " twice";
                    return false;
                }
                l->position[c] = static_cast<int>(i);
            }
    for (int c = 0; c < REQUIRED_COLUMNS; ++c)
        if (l->position[c] < 0) {
            *problem = std::string("the header has no column ") + COLUMN_NAMES[c];
            return false;
        }
    l->fields = names.size();
    return true;
}

/* The layout of a line without header: the sweep's own order, with or without the later columns. */
bool plain_layout(std::size_t fields, layout* l, std::string* problem)
{
    // Without names only the two complete shapes can be told apart: 18 fields, or 20 with
    // replications and flags. With 19 it would be unclear which column is absent, so that is
    // refused.
    if (fields != REQUIRED_COLUMNS && fields != COLUMN_COUNT) {
        *problem = "no header, and " + std::to_string(fields) + " fields where a sweep writes " +
                   std::to_string(REQUIRED_COLUMNS) + " or " + std::to_string(COLUMN_COUNT);
        return false;
    }
    // With 18 fields, columns 0 to 17 map to themselves and replications and flags get -1.
    for (int c = 0; c < COLUMN_COUNT; ++c)
        l->position[c] = c < static_cast<int>(fields) ? c : -1;
    l->fields = fields;
    return true;
}

/* A number as a sweep writes it; empty reads as NaN (not computed). */
bool read_number(const std::string& field, double* x)
{
    // These are the only spellings accepted for NaN. Others that strtod knows, such as "NAN",
    // parse below but are turned down by the final isnan test.
    if (field.empty() || field == "nan" || field == "-nan") {
        *x = NAN;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    *x = std::strtod(field.c_str(), &end);
    // The whole field must be consumed, so "1.5x" fails. strtod skips leading white space by
    // itself, hence the separate look at the first character, which exists because empty fields
    // have returned above.
    return end == field.c_str() + field.size() && !std::isspace(static_cast<unsigned char>(field[0])) &&
           !std::isnan(*x);
}

// Accepts a whole number from low to high, both included, in any notation strtod reads: "1e3"
// gives 1000. Empty and NaN fields, which read_number lets through, are refused here, so callers
// may cast the result to an integer type that holds the range.
bool read_whole(const std::string& field, double low, double high, double* x)
{
    return !field.empty() && read_number(field, x) && std::isfinite(*x) && *x == std::floor(*x) &&
           *x >= low && *x <= high;
}

// Needs as many fields as the layout says, since positions index `fields` unchecked;
// read_saved_results compares the counts first. The numbers are gathered by column_id, then copied
// into the row, and the row as a whole is judged last.
bool read_row(const std::vector<std::string>& fields, const layout& l, plot_row* r,
              std::string* problem)
{
    double values[COL_FLAGS];
    for (int c = 0; c < COL_FLAGS; ++c) {
        if (l.position[c] < 0) {
            values[c] = c == COL_REPLICATIONS ? OLD_REPLICATIONS : NAN;
            continue;
        }
        const std::string& field = fields[static_cast<std::size_t>(l.position[c])];
        bool ok;
        // An empty seed becomes NaN, but the text "nan" is refused there because it goes to
        // read_whole. Replications may be 0, which marks an exact-only row.
        if (c <= COL_DATA_SLOTS)
            ok = read_whole(field, 1, INT32_MAX, &values[c]);
        else if (c == COL_SEED)
            ok = field.empty() ? (values[c] = NAN, true)
                               : read_whole(field, INT32_MIN, INT32_MAX, &values[c]);
        else if (c == COL_REPLICATIONS)
            ok = read_whole(field, 0, INT32_MAX, &values[c]);
        else
            ok = read_number(field, &values[c]);
        if (!ok) {
            *problem = std::string(COLUMN_NAMES[c]) + ": not a number a sweep writes: '" +
                       escape_for_message(field) + "'";
            return false;
        }
    }
    // The casts cannot overflow: read_whole has limited these values to 1 up to INT32_MAX.
    r->point = {static_cast<int>(values[COL_USERS]), static_cast<int>(values[COL_REQUEST_SLOTS]),
                static_cast<int>(values[COL_DATA_SLOTS])};
    // Stays a double so that NaN can stand for a seed not given.
    r->seed = values[COL_SEED];
    r->transient_time = values[COL_TRANSIENT];
    r->simulation_time = values[COL_TIME];
    r->replications = static_cast<int>(values[COL_REPLICATIONS]);
    r->loss_ratio = {values[COL_LOSS_MEAN], values[COL_LOSS_LOW], values[COL_LOSS_HIGH]};
    r->utilization = {values[COL_UTILIZATION_MEAN], values[COL_UTILIZATION_LOW],
                      values[COL_UTILIZATION_HIGH]};
    r->mean_delay = {values[COL_DELAY_MEAN], values[COL_DELAY_LOW], values[COL_DELAY_HIGH]};
    r->exact = {values[COL_LOSS_EXACT], values[COL_UTILIZATION_EXACT], values[COL_DELAY_EXACT]};
    r->flags = l.position[COL_FLAGS] >= 0 ? fields[static_cast<std::size_t>(l.position[COL_FLAGS])]
                                          : "";
    // The parsed bits are dropped; only whether the text parses matters, and the row keeps the
    // text.
    unsigned bits;
    if (!parse_flags(r->flags, &bits)) {
        *problem = "flags: not a list of flags a sweep writes: '" + escape_for_message(r->flags) + "'";
        return false;
    }
    return values_a_sweep_writes(r->loss_ratio, r->utilization, r->mean_delay, r->exact,
                                 r->replications, problem);
}

/* A column and its value, for a message. */
std::string column_value(int column, double x)
{
    return std::string(COLUMN_NAMES[column]) + ": " + format_number(x);
}

} // namespace

// Checks the values against each other, which reading single fields cannot do, and stops at the
// first contradiction, described in `problem`. With zero replications every simulated value must
// be NaN; otherwise each measure is either wholly NaN or finite and ordered around its mean.
bool values_a_sweep_writes(const interval& loss_ratio, const interval& utilization,
                           const interval& mean_delay, const exact_result& exact,
                           int replications, std::string* problem)
{
    const interval* measured[3] = {&loss_ratio, &utilization, &mean_delay};
    for (int q = 0; q < 3; ++q) {
        // For q = 1 this is 6 + 3 = 9, COL_UTILIZATION_MEAN, with its low and high bounds at 10
        // and 11.
        const int mean_column = COL_LOSS_MEAN + 3 * q;
        const double values[3] = {measured[q]->mean, measured[q]->low, measured[q]->high};
        for (int b = 0; b < 3; ++b) {
            const double x = values[b];
            const int column = mean_column + b;
            if (replications == 0) {
                if (std::isnan(x)) continue;
                *problem = column_value(column, x) +
                           " is a simulated value, but replications is 0 (exact-only)";
                return false;
            }
            // A mean of NaN beside a low of 0.2 fails here, as does the reverse. For b = 0 the
            // mean meets itself and passes.
            if (std::isnan(values[0]) != std::isnan(x)) {
                *problem = column_value(column, x) + " beside " +
                           column_value(mean_column, values[0]) +
                           ": a sweep writes a mean and its bounds all defined or all nan";
                return false;
            }
            if (std::isinf(x)) {
                *problem = column_value(column, x) + " is not finite";
                return false;
            }
        }
        // Past this line all three values are finite, so the comparisons below need no care for
        // NaN.
        if (replications == 0 || std::isnan(values[0])) continue;
        // Equality is allowed, so an interval of zero width passes. When both bounds are wrong the
        // lower one is reported.
        if (values[1] > values[0] || values[2] < values[0]) {
            const int bound = values[1] > values[0] ? mean_column + 1 : mean_column + 2;
            *problem = column_value(bound, values[bound - mean_column]) +
                       (bound == mean_column + 1 ? " is above" : " is below") + " its mean " +
                       format_number(values[0]);
            return false;
        }
        // The first two measures are ratios, the third a delay without upper limit. Only the mean
        // is held to the range: a mean of 0.01 with a low bound of -0.002 passes.
        const bool ratio = q < 2;
        if (values[0] < 0 || (ratio && values[0] > 1)) {
            *problem = column_value(mean_column, values[0]) +
                       (values[0] < 0 ? (ratio ? " is a ratio below 0" : " is a negative delay")
                                      : " is a ratio above 1");
            return false;
        }
    }
    const double exact_values[3] = {exact.loss_ratio, exact.utilization, exact.mean_delay};
    for (int q = 0; q < 3; ++q) {
        const double x = exact_values[q];
        const bool ratio = q < 2;
        // NaN makes both comparisons false, so an undefined exact value passes.
        if (x < 0 || (ratio && x > 1)) {
            *problem = column_value(COL_LOSS_EXACT + q, x) +
                       (x < 0 ? (ratio ? " is a ratio below 0" : " is a negative delay")
                              : " is a ratio above 1");
            return false;
        }
    }
    return true;
}

// Appends to `rows` without clearing it; on failure the rows before the bad line stay there. The
// first non-empty line settles the layout for all that follow, and text without any lines succeeds
// with no rows.
bool read_saved_results(const std::string& text, const std::string& name,
                        std::vector<plot_row>* rows, std::string* message)
{
    layout l{};
    bool have_layout = false;
    std::string header;
    std::size_t start = 0, number = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack its newline.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines are skipped, so the number in a message matches the line in
        // the file.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string problem;
        std::vector<std::string> fields = csv_fields(line);
        bool ok = true;
        if (is_header(line, !have_layout)) {
            if (!have_layout) {
                ok = header_layout(fields, &l, &problem);
                header = line;
                have_layout = true;
            } else if (line != header) {
                ok = false;
                problem = header.empty() ? "a header after rows without one"
                                         : "a header unlike the first one";
            }
        } else {
            if (!have_layout) {
                ok = plain_layout(fields.size(), &l, &problem);
                have_layout = true;
            }
            plot_row r;
            // This guards the indexing in read_row, and it catches a line cut short or joined to
            // another.
            if (ok && fields.size() != l.fields) {
                ok = false;
                problem = std::to_string(fields.size()) + " fields where the file has " +
                          std::to_string(l.fields);
            }
            if (ok) ok = read_row(fields, l, &r, &problem);
            if (ok) rows->push_back(r);
        }
        if (!ok) {
            *message = escape_for_message(name) + ":" + std::to_string(number) + ": " + problem;
            return false;
        }
    }
    return true;
}

// Writes the results as CSV text and reads it back, so rows from a fresh sweep pass through the
// same parsing and checks as rows from a saved file.
std::vector<plot_row> saved_rows(const std::vector<point_result>& results,
                                 const run_parameters& parameters)
{
    std::string text = std::string(CSV_HEADER) + "\n";
    for (const point_result& r : results) text += csv_row(r, parameters);
    std::vector<plot_row> rows;
    std::string message;
    bool ok = read_saved_results(text, "results", &rows, &message);
    assert(ok);
    (void)ok;
    // The timing is not among the columns read, so it is taken from the parameters of the run.
    for (plot_row& r : rows) r.timing = parameters.timing;
    return rows;
}
