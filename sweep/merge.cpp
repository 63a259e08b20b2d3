/*
** Merge: each part is read line by line; a row's point is found by its three
** parameters, which are unique within a grid.
*/
#include "merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

#include "arguments.h"
#include "grid.h"
#include "csv.h"
#include "saved_results.h"

namespace {

std::string shown(const std::string& path)
{
    return quoted(path);
}

std::string point_text(const sweep_point& p)
{
    return "users " + std::to_string(p.users) + ", request slots " +
           std::to_string(p.request_slots) + ", data slots " + std::to_string(p.data_slots);
}

/* Where a row came from, for naming a repeat. */
struct row_origin {
    std::size_t part;
    // Counted from 1, so 0 marks a point that has no row yet. merge_parts relies on this to find
    // both repeated and missing points.
    std::size_t line;
};

/* Whether a row's replication count is one the run gives. */
bool replications_fit(const replication_plan& plan, int replications)
{
    // With a precision target the count may differ from point to point, so a range is accepted,
    // both ends included: for 10 replications and at most 50, the counts 10, 37 and 50 fit, 9 and
    // 51 do not.
    if (plan.exact_only) return replications == 0;
    if (plan.precision > 0)
        return replications >= plan.replications && replications <= most_replications(plan);
    return replications == plan.replications;
}

// Takes the same cases in the same order as replications_fit, so that the message states what the
// check demands; change the two together.
std::string plan_text(const replication_plan& plan)
{
    if (plan.exact_only) return "0 (exact-only)";
    if (plan.precision > 0)
        return std::to_string(plan.replications) + " to " +
               std::to_string(most_replications(plan));
    return std::to_string(plan.replications);
}

} // namespace

// Shared by merge_parts and load_journal, so a new rule here applies to merged parts and resumed
// journals alike. The checks stop at the first mismatch, and `why` is set only when the result is
// false.
bool row_of_run(const point_result& r, const run_parameters& p, const run_parameters& run,
                const replication_plan& plan, std::string* why)
{
    // The times are compared exactly, without a tolerance. This depends on a time written to a row
    // reading back as the very same double.
    if (p.seed != run.seed || p.transient_time != run.transient_time ||
        p.simulation_time != run.simulation_time) {
        *why = "point (" + point_text(r.point) + ") was run with seed " + std::to_string(p.seed) +
               ", transient " + format_default(p.transient_time) + " s and time " +
               format_default(p.simulation_time) + " s, the run with " +
               std::to_string(run.seed) + ", " + format_default(run.transient_time) + " s and " +
               format_default(run.simulation_time) + " s";
        return false;
    }
    if (r.delay_quantiles_exact.size() != static_cast<std::size_t>(plan.quantiles)) {
        *why = "point (" + point_text(r.point) + ") has " +
               std::to_string(r.delay_quantiles_exact.size()) +
               " delay quantiles, the run asks for " + std::to_string(plan.quantiles);
        return false;
    }
    if (!replications_fit(plan, r.replications)) {
        *why = "point (" + point_text(r.point) + ") has " + std::to_string(r.replications) +
               " replications, the run gives " + plan_text(plan);
        return false;
    }
    std::string problem;
    if (!values_a_sweep_writes(r.loss_ratio, r.utilization, r.mean_delay, r.exact,
                               r.replications, &problem)) {
        *why = "point (" + point_text(r.point) + ") holds values no sweep writes (" + problem + ")";
        return false;
    }
    return true;
}

// Each row is stored at its point's position in the shard's grid, so the result has grid order
// whatever the order of the parts or of the rows in them. It succeeds only if every point has
// exactly one row; after a failure `rows` and `results` may be partly filled.
bool merge_parts(const sweep_options& o, std::vector<std::string>* rows,
                 std::vector<point_result>* results, std::string* message)
{
    std::vector<sweep_point> points = shard_points(o.grid, o.shard_index, o.shard_count);
    std::map<std::tuple<int, int, int>, std::size_t> index;
    for (std::size_t i = 0; i < points.size(); ++i)
        index[{points[i].users, points[i].request_slots, points[i].data_slots}] = i;
    rows->assign(points.size(), std::string());
    results->assign(points.size(), point_result{});
    std::vector<row_origin> origin(points.size(), {0, 0});
    const std::string header = csv_header(o.plan);
    for (std::size_t part = 0; part < o.parts.size(); ++part) {
        const std::string& name = o.parts[part];
        std::FILE* in = std::fopen(name.c_str(), "rb");
        if (in == nullptr) {
            *message = "merge: cannot read " + shown(name) + ": " + std::strerror(errno);
            return false;
        }
        char* buffer = nullptr;
        std::size_t capacity = 0;
        std::size_t line_number = 0;
        bool ok = true;
        auto fail = [&](const std::string& why) {
            *message = "merge: " + shown(name) + " line " + std::to_string(line_number) + ": " + why;
            ok = false;
        };
        // Testing ok first keeps getline from reading on after a failure. The breaks leave only
        // this loop, so the buffer and the file are still released below.
        for (ssize_t n; ok && (n = getline(&buffer, &capacity, in)) >= 0;) {
            ++line_number;
            std::string line(buffer, static_cast<std::size_t>(n));
            // getline returns a last line without a newline as if it were whole. Its last number
            // might have lost digits and still parse, 0.125 as 0.12 for instance, so such a line
            // is refused before parsing.
            if (line.empty() || line.back() != '\n') {
                fail("the last line is incomplete (a part still being written, or cut short)");
                break;
            }
            line.pop_back();
            if (line_number == 1 && line == header) continue;
            point_result r;
            run_parameters p;
            std::string why;
            if (!parse_csv_row(line, &r, &p, &why)) {
                fail(line == header ? std::string("a header line amid the rows")
                                    : "not a row of rmacsweep's CSV (" + why + ")");
                break;
            }
            auto found = index.find({r.point.users, r.point.request_slots, r.point.data_slots});
            if (found == index.end()) {
                fail("point (" + point_text(r.point) + ") is not in the run's grid" +
                     (o.shard_count > 1 ? std::string(" and shard") : std::string("")));
                break;
            }
            if (!row_of_run(r, p, o.parameters, o.plan, &why)) {
                fail(why);
                break;
            }
            std::size_t i = found->second;
            // A second row for a point is refused even if it is identical to the first. The
            // message names both places and hints at the same part being given twice.
            if (origin[i].line != 0) {
                fail("point (" + point_text(r.point) + ") again, after " +
                     shown(o.parts[origin[i].part]) + " line " + std::to_string(origin[i].line) +
                     (o.parts[origin[i].part] == name ? " (a part given twice?)" : ""));
                break;
            }
            origin[i] = {part, line_number};
            (*rows)[i] = line + "\n";
            (*results)[i] = r;
        }
        // getline returns -1 both at the end of the file and on an error, and only ferror tells
        // them apart; it has to be asked before fclose. A failed line is reported first, so its
        // message is not overwritten.
        bool read_error = std::ferror(in) != 0;
        std::free(buffer);
        std::fclose(in);
        if (!ok) return false;
        if (read_error) {
            *message = "merge: cannot read " + shown(name);
            return false;
        }
    }
    std::size_t missing = 0;
    std::string first;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (origin[i].line != 0) continue;
        // Every missing point is counted, but only the first MISSING_SHOWN are named, which keeps
        // the message short when a whole part was forgotten. With 2 of 12 points lacking a row, it
        // begins "merge: 2 of 12 points are missing".
        if (missing < MISSING_SHOWN) first += (missing > 0 ? "; " : "") + point_text(points[i]);
        ++missing;
    }
    if (missing > 0) {
        *message = "merge: " + std::to_string(missing) + " of " + std::to_string(points.size()) +
                   " points are missing, the first: " + first;
        return false;
    }
    return true;
}
