/*
** rmacplan from options to output.  The destinations are checked before the
** search starts and written beside themselves, then renamed into place, with
** rmacsweep's pending files and its interruption handlers: a failed or
** interrupted run leaves any existing file as it was, and no temporary file.
*/
#include "plan/plan_command.h"
#include "cli/messages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "point/csv.h"
#include "cli/arguments.h"
#include "cli/files.h"
#include "cli/interrupt.h"
#include "point/flags.h"
#include "point/checks.h"
#include "cli/parallel.h"
#include "plan/plan_plot.h"
#include "plan/plan_provenance.h"
#include "cli/recorded_file.h"
#include "sim/run_limits.h"
#include "point/runner.h"
#include "point/flag_summary.h"
#include "cli/text.h"
#include "rmacsim/delay_distribution.h"

namespace {

/* The name every message of this program begins with. */
constexpr const char* PROGRAM = "rmacplan";

/* Names of the quantile columns and lines, at PLAN_QUANTILE_LEVELS. */
const char* const QUANTILE_LABELS[PLAN_QUANTILES] = {"p50", "p90", "p99", "p99.9"};

std::string constraints_text(const plan_constraints& c)
{
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (!std::isnan(c.max_loss)) add("loss <= " + readable_number(c.max_loss));
    if (!std::isnan(c.max_delay)) add("mean delay <= " + readable_number(c.max_delay) + " s");
    for (const quantile_limit& q : c.quantiles)
        add("P(delay <= " + readable_number(q.seconds) + " s) >= " + readable_number(q.level));
    return text;
}

// States how much of the frame the subframes take, measured in whole steps of the delay grid. A
// layout that does not fit is still described, with a warning in place of the "of the frame"
// wording, so its figures can be printed like any other.
std::string frame_text(const plan_point& p, const frame_timing& timing)
{
    const delay_grid grid = make_delay_grid(timing);
    int64_t units = subframe_units(p.request_slots, p.data_slots, grid);
    /* Steps per microsecond: 10 by default, as the figure has always been formed. */
    const double per_us = grid.units_per_second / 1e6;
    // The division is done in double so that a fraction of a microsecond survives: at 10 steps per
    // microsecond, 12345 steps read as 1234.5 us.
    std::string used = readable_number(static_cast<double>(units) / per_us) + " us";
    const std::string frame = "the " + readable_duration(timing.frame_length) + " frame";
    return layout_fits_frame(p.request_slots, p.data_slots, grid)
               ? used + " of " + frame
               : used + ": longer than " + frame + ", not a real frame layout";
}

/* The physical layer, named in an answer only when it is not the default one. */
std::string timing_text(const frame_timing& timing)
{
    return "frame " + readable_duration(timing.frame_length) + ", request slot " +
           readable_duration(timing.request_slot_time) + ", data slot " +
           readable_duration(timing.data_slot_time);
}

// Pads the label to 16 characters after two spaces, so that values line up from the 19th column; a
// longer label pushes its value to the right. Only the label passes through the fixed buffer,
// which cuts it after 29 characters; the value is appended as a string and may have any length.
std::string line(const char* label, const std::string& value)
{
    char text[32];
    std::snprintf(text, sizeof text, "  %-16s", label);
    return text + value + "\n";
}

// The block of exact figures that a text answer shows for every command. Two lines are
// conditional: the timing, present only for a non-default physical layer, and the constraints,
// present only when some limit was set. The met or NOT met verdict is p.meets as the evaluation
// left it; nothing is judged again here.
std::string figures_text(const plan_point& p, const plan_constraints& limits,
                         const frame_timing& timing)
{
    std::string t = line("users", std::to_string(p.users)) +
                    line("request slots", std::to_string(p.request_slots)) +
                    line("data slots", std::to_string(p.data_slots)) +
                    (is_default_timing(timing) ? std::string() : line("timing", timing_text(timing))) +
                    line("subframes", frame_text(p, timing)) +
                    line("loss ratio", readable_number(p.loss)) + line("utilization", readable_number(p.utilization)) +
                    line("throughput", readable_number(p.throughput) + " packets/s") +
                    line("mean delay", readable_number(p.delay_mean) + " s");
    // The temporary string behind c_str() lives until the end of the full expression, and line()
    // copies the label before returning, so the pointer stays valid for as long as it is used.
    for (int i = 0; i < PLAN_QUANTILES; ++i)
        t += line((std::string("delay ") + QUANTILE_LABELS[i]).c_str(), readable_number(p.delay_quantile[i]) + " s");
    std::string c = constraints_text(limits);
    if (!c.empty()) t += line("constraints", c + (p.meets ? ": met" : ": NOT met"));
    return t;
}

/* "1 user", "3 users". */
std::string count(int n, const char* thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

/* One simulated figure beside its exact value. */
std::string verified(const interval& simulated, double exact)
{
    std::string text = readable_number(exact) + "   simulated " + readable_number(simulated.mean) + " [" +
                       readable_number(simulated.low) + ", " + readable_number(simulated.high) + "]";
    // Both ends count as covered. A comparison with NaN is false, so an undefined figure would
    // come out as a miss; the test below therefore prints no verdict when the exact value or the
    // simulated mean is NaN.
    bool covers = simulated.low <= exact && exact <= simulated.high;
    if (!std::isnan(exact) && !std::isnan(simulated.mean)) text += covers ? " covers it" : " MISSES it";
    return text;
}

// The exact values come from the point_result itself, not from the searched answer, so each pair
// printed here belongs to the same evaluation. The confidence is named only when it differs from
// the default.
std::string verification_text(const plan_options& o, const point_result& r)
{
    const run_parameters& p = o.run;
    return "Simulated: " + std::to_string(r.replications) + " replications, seed " +
           std::to_string(p.seed) + ", transient " + format_default(p.transient_time) + " s, end " +
           format_default(p.simulation_time) + " s" +
           (o.confidence != DEFAULT_CONFIDENCE
                ? ", confidence " + readable_number(o.confidence)
                : std::string()) +
           " (exact value first)\n" +
           line("loss ratio", verified(r.loss_ratio, r.exact.loss_ratio)) +
           line("utilization", verified(r.utilization, r.exact.utilization)) +
           line("mean delay", verified(r.mean_delay, r.exact.mean_delay)) +
           line("flags", r.flags == 0 ? "none" : format_flags(r.flags));
}

/* How a simulated interval stands to an upper limit: wholly within it, across it, beyond it. */
enum limit_verdict { WITHIN_LIMIT, ACROSS_LIMIT, BEYOND_LIMIT, NOT_JUDGED };

/* The relative slack of the exact constraint tests: an interval bound equal to the limit meets it. */
constexpr double LIMIT_SLACK = 1e-12;

// Places the whole interval against the limit, testing the upper end first. For a limit of 0.01,
// [0.008, 0.0095] is within, [0.009, 0.012] lies across and [0.011, 0.013] is beyond. The slack is
// relative, so a limit of 0 gets none.
limit_verdict judge_limit(const interval& simulated, double limit)
{
    // Must come before the comparisons: with NaN bounds both of them are false, and the function
    // would answer BEYOND_LIMIT for an interval that says nothing.
    if (std::isnan(simulated.low) || std::isnan(simulated.high)) return NOT_JUDGED;
    const double slack = limit * (1 + LIMIT_SLACK);
    if (simulated.high <= slack) return WITHIN_LIMIT;
    return simulated.low <= slack ? ACROSS_LIMIT : BEYOND_LIMIT;
}

// The words of the CSV columns constraintN_simulated. The switch has no default label, so a
// compiler that warns about unhandled enumerators can point at a newly added verdict; NOT_JUDGED
// falls through to the word after the switch.
const char* verdict_word(limit_verdict v)
{
    switch (v) {
    case WITHIN_LIMIT: return "meets";
    case ACROSS_LIMIT: return "straddles";
    case BEYOND_LIMIT: return "fails";
    case NOT_JUDGED: break;
    }
    return "undecided";
}

/* One constraint judged by the simulation. */
struct constraint_check {
    std::string name;   /* "loss <= 0.01", "P(delay <= 0.01 s) >= 0.99" */
    double exact;       /* the exact figure the limit bounds: loss, mean delay or quantile */
    bool exact_meets;   /* the exact test of the search */
    interval simulated; /* its interval */
    double limit;       /* the upper limit of that figure */
};

} // namespace

// Declared between two unnamed namespaces because check_constraints() below needs it before its
// definition. Inside one of them this line would declare a different function with internal
// linkage, not the one defined further down.
replication_plan verify_plan(const plan_options& o);

namespace {

/* The constraints of o with their exact and simulated figures. */
std::vector<constraint_check> check_constraints(const plan_options& o, const plan_point& answer,
                                                const point_result& r)
{
    // The order of the entries is loss, mean delay, then the quantile limits as they stand in the
    // options. format_outcome() numbers its constraintN columns by this order, so changing it
    // changes the meaning of those columns.
    std::vector<constraint_check> checks;
    const plan_constraints& c = o.limits;
    if (!std::isnan(c.max_loss))
        checks.push_back({"loss <= " + readable_number(c.max_loss), r.exact.loss_ratio,
                          r.exact.loss_ratio <= c.max_loss * (1 + LIMIT_SLACK), r.loss_ratio,
                          c.max_loss});
    if (!std::isnan(c.max_delay))
        checks.push_back({"mean delay <= " + readable_number(c.max_delay) + " s",
                          r.exact.mean_delay, r.exact.mean_delay <= c.max_delay * (1 + LIMIT_SLACK),
                          r.mean_delay, c.max_delay});
    // verify_plan() depends on the options alone, so calling it again gives the levels in the same
    // order as in the run that produced r, and an index into them is also an index into the
    // result's quantile arrays. It lists levels only when o.check_constraints is set, so this
    // function must not be called with quantile limits otherwise.
    const replication_plan plan = verify_plan(o);
    const delay_distribution law =
        make_delay_distribution(answer.users, answer.request_slots, answer.data_slots, o.timing);
    // A limit on a probability becomes an upper limit on a quantile, so that judge_limit() can
    // treat it like the others: P(delay <= 0.01 s) >= 0.99 is judged as the 0.99 quantile against
    // 0.01 s. The exact test asks the distribution directly about the probability at q.seconds
    // instead of comparing the quantile.
    for (const quantile_limit& q : c.quantiles) {
        const auto* levels = plan.quantile_levels.data();
        // Comparing doubles for equality is sound here because the plan's levels are unmodified
        // copies of these same q.level values. A level that is absent would give the index
        // plan.quantiles, one past the filled entries.
        const std::size_t at =
            static_cast<std::size_t>(std::find(levels, levels + plan.quantiles, q.level) - levels);
        checks.push_back({"P(delay <= " + readable_number(q.seconds) + " s) >= " +
                              readable_number(q.level),
                          r.delay_quantiles_exact[at], delay_reaches(law, q.seconds, q.level),
                          r.delay_quantiles[at], q.seconds});
    }
    return checks;
}

// Gives two separate verdicts for each constraint: whether the exact figure meets the limit, and
// where the simulated interval stands to it. They can differ, for instance when the exact value
// meets the limit while the interval around it straddles it.
std::string constraints_verification_text(const plan_options& o, const plan_point& answer,
                                          const point_result& r)
{
    std::vector<constraint_check> checks = check_constraints(o, answer, r);
    if (checks.empty()) return line("constraints", "none asked");
    std::string text = "Constraints by simulation (the bounded figure, exact value first):\n";
    for (const constraint_check& k : checks) {
        const bool covers = k.simulated.low <= k.exact && k.exact <= k.simulated.high;
        const limit_verdict v = judge_limit(k.simulated, k.limit);
        text += "  " + k.name + ": exact " + readable_number(k.exact) +
                (k.exact_meets ? " meets it" : " does NOT meet it") + "; simulated [" +
                readable_number(k.simulated.low) + ", " + readable_number(k.simulated.high) +
                "] " + (covers ? "covers the exact value" : "MISSES the exact value") +
                (v == WITHIN_LIMIT   ? " and meets the limit"
                 : v == ACROSS_LIMIT ? " and straddles the limit"
                 : v == BEYOND_LIMIT ? " and does NOT meet the limit"
                                     : " and cannot be judged") +
                "\n";
    }
    return text;
}

/* The extra CSV columns of a verified answer. */
const char* const VERIFY_CSV_COLUMNS =
    ",replications,sim_loss_mean,sim_loss_low,sim_loss_high,sim_utilization_mean,"
    "sim_utilization_low,sim_utilization_high,sim_delay_mean,sim_delay_low,sim_delay_high,flags";

// The values must follow VERIFY_CSV_COLUMNS: the replication count, then mean, low and high for
// loss, utilization and delay, then the flags, 11 in all. The text starts with a comma and has no
// newline, so it can be inserted into a finished row just before its line end.
std::string verification_columns(const point_result& r)
{
    std::string row(1, ',');
    row += std::to_string(r.replications);
    for (const interval* i : {&r.loss_ratio, &r.utilization, &r.mean_delay})
        for (double x : {i->mean, i->low, i->high}) {
            row += ',';
            row += format_number(x);
        }
    row += ',';
    row += format_flags(r.flags);
    return row;
}

/* rmacsweep's summary of the flags, in rmacplan's name. */
std::string flag_lines(const point_result& r, const run_parameters& p)
{
    // Works line by line, because the summary may hold several messages that each carry the
    // prefix. A line without it passes through unchanged, and an empty summary gives an empty
    // text.
    std::string summary = flag_summary({r}, p), text;
    const std::string theirs = "rmacsweep: ";
    for (std::size_t start = 0; start < summary.size();) {
        std::size_t end = summary.find('\n', start);
        // When no newline is left, end is npos and the count is far larger than the rest of the
        // string; substr() cuts it to what remains, so an unterminated last line is taken whole
        // and gets its newline below.
        std::string one = summary.substr(start, end - start);
        if (one.compare(0, theirs.size(), theirs) == 0) one = "rmacplan: " + one.substr(theirs.size());
        text += one + "\n";
        start = end == std::string::npos ? summary.size() : end + 1;
    }
    return text;
}

// The wording follows the command, with the quantity that was searched for placed after the colon
// and the method of the search in parentheses below. The layout given to COMMAND_POINT was not
// searched for, so it has no method line.
std::string heading(const plan_options& o, const plan_outcome& out)
{
    const plan_point& a = out.answer;
    switch (o.command) {
    case COMMAND_POINT:
        return "Layout of " + count(a.users, "user") + " on " + count(a.request_slots, "request slot") +
               " and " + count(a.data_slots, "data slot") + "\n";
    case COMMAND_BEST:
        return "Best layout for " + count(a.users, "user") + ": " + count(a.request_slots, "request slot") +
               ", " + count(a.data_slots, "data slot") + "\n  (" +
               (o.objective == OBJECTIVE_THROUGHPUT ? "highest throughput" : "lowest mean delay") +
               " of " + out.method + ")\n";
    case COMMAND_CAPACITY:
        return "Capacity of " + count(a.request_slots, "request slot") + " and " +
               count(a.data_slots, "data slot") + ": " + count(a.users, "user") + "\n  (" +
               out.method + ")\n";
    case COMMAND_DATA_SLOTS:
        return "Fewest data slots for " + count(a.users, "user") + " on " +
               count(a.request_slots, "request slot") + ": " + std::to_string(a.data_slots) + "\n  (" +
               out.method + ")\n";
    case PLAN_COMMANDS:
        break;
    }
    return "";
}

/*
** Writes the picture (when asked for) and `text`, to --output or standard
** output; false with a message, leaving no file behind, on failure.  Both
** files are complete before either is put in place, and from then on SIGINT
** and SIGTERM are held back in `hold` (the caller ends it with
** end_interrupt_hold): a finished run is not undone by a late interruption.
*/
bool write_outputs(const plan_options& o, const plan_outcome& outcome, const std::string& text,
                   const std::string& command, const std::string& gnuplot, interrupt_hold* hold,
                   std::string* message)
{
    recorded_file output;
    // Starts with empty names and no descriptor, so that the failure path can tell from
    // picture.temporary whether a picture was begun and has to be discarded.
    pending_file picture{"", "", -1};
    bool ok = true;
    if (!o.plot.empty()) ok = draw_best_plot(o, outcome, gnuplot, &picture, message);
    if (ok && !o.output.empty())
        ok = open_recorded_file(o.output, "--output", &output, message) &&
             write_recorded_file(&output, text, message) &&
             close_recorded_file(&output, plan_provenance(o, command, {}), "--output", message);
    // Called on failure too, since the caller ends the hold in either case. It has to precede the
    // first commit: an interruption between the two renames could otherwise leave one new file in
    // place without the other.
    hold_interrupts(hold);
    if (ok && !o.output.empty()) ok = commit_recorded_file(&output, message);
    if (ok && !o.plot.empty()) ok = commit_pending_file(&picture, message);
    if (!ok) {
        discard_recorded_file(&output);
        if (!picture.temporary.empty()) discard_pending_file(&picture);
        return false;
    }
    // With --output the text is already in its file; otherwise it goes to standard output last,
    // after the picture has been put in place.
    return !o.output.empty() || write_standard_output(text, message);
}

} // namespace

// Carries no newline, because format_outcome() appends further column names before ending the
// line. The order is the one in which plan_csv_row() writes its values.
const char* const PLAN_CSV_HEADER =
    "users,request_slots,data_slots,loss,utilization,throughput,delay_mean,delay_p50,delay_p90,"
    "delay_p99,delay_p999";

// Writes 11 values in the order of PLAN_CSV_HEADER: three integers, four figures and the delay
// quantiles. The newline must remain the last character, as format_outcome() adds columns by
// inserting just before it.
std::string plan_csv_row(const plan_point& p)
{
    std::string row = std::to_string(p.users) + "," + std::to_string(p.request_slots) + "," +
                      std::to_string(p.data_slots);
    const double figures[] = {p.loss, p.utilization, p.throughput, p.delay_mean};
    for (double x : figures) {
        row += ',';
        row += format_number(x);
    }
    for (double x : p.delay_quantile) {
        row += ',';
        row += format_number(x);
    }
    return row + "\n";
}

/* The replications --verify runs: a fixed count, no precision target; with
   --check-constraints the delay quantiles of the constraints, each level once. */
replication_plan verify_plan(const plan_options& o)
{
    replication_plan plan{o.replications, 0.0, o.replications, false, o.confidence};
    if (o.check_constraints)
        for (const quantile_limit& q : o.limits.quantiles) {
            // Searches only the filled part of the array, then appends at the old count and raises
            // it. Limits at levels 0.9, 0.99 and 0.9 leave the two levels 0.9 and 0.99. The bound
            // MAX_QUANTILES keeps the write inside the array.
            const auto* levels = plan.quantile_levels.data();
            if (std::find(levels, levels + plan.quantiles, q.level) == levels + plan.quantiles &&
                plan.quantiles < MAX_QUANTILES)
                plan.quantile_levels[static_cast<std::size_t>(plan.quantiles++)] = q.level;
        }
    return plan;
}

// Runs the replications for the layout the search settled on. The plan is the same one that the
// memory estimate in plan_command_main() and the index lookup in check_constraints() are based on,
// so all three must keep taking it from verify_plan().
point_result verify_answer(const plan_options& o, const plan_point& answer, int jobs)
{
    sweep_point p{answer.users, answer.request_slots, answer.data_slots};
    return evaluate_point(p, o.run, verify_plan(o), jobs);
}

/*
** The progress line of a search on a terminal: drawn at its first layout and
** then about every PROGRESS_INTERVAL seconds, erased when the search ends.
*/
struct search_progress {
    // Borrowed, not copied; with_progress() is given string literals, which outlive the search.
    const char* command;
    // When the line was last drawn; it has no meaning until shown is true.
    std::chrono::steady_clock::time_point last{};
    // Set at the first drawing. It lets that drawing through without a wait and tells
    // with_progress() whether there is a line to erase.
    bool shown = false;
};

// The observer callback; context must point to the search_progress that with_progress() created.
// Reports that follow a drawing by less than PROGRESS_INTERVAL are dropped.
void show_search_progress(int evaluated, int total, void* context)
{
    search_progress& p = *static_cast<search_progress*>(context);
    auto now = std::chrono::steady_clock::now();
    if (p.shown && now - p.last < std::chrono::duration<double>(PROGRESS_INTERVAL)) return;
    p.last = now;
    p.shown = true;
    // A total that is not positive means the number of layouts is not known in advance, so only
    // the count so far is shown. In both forms the carriage return goes back to the start of the
    // line and the escape sequence clears what a longer earlier text left behind.
    if (total > 0)
        std::fprintf(stderr, "\rrmacplan: %s: %d of %d layouts evaluated\033[K", p.command,
                     evaluated, total);
    else
        std::fprintf(stderr, "\rrmacplan: %s: %d %s evaluated\033[K", p.command, evaluated,
                     evaluated == 1 ? "layout" : "layouts");
    std::fflush(stderr);
}

/* Runs `search` with a progress line on a terminal, erased before the answer. */
template <typename Search>
plan_outcome with_progress(const char* command, Search search)
{
    // The observer holds a pointer to this local object, so the search must not use it after
    // returning. The callback stays null unless standard error is a terminal, which keeps control
    // sequences out of redirected logs; shown then stays false and nothing is erased either.
    search_progress progress{command};
    search_observer observer{nullptr, &progress};
    if (isatty(STDERR_FILENO) == 1) observer.report = show_search_progress;
    plan_outcome out = search(observer);
    if (progress.shown) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    return out;
}

// Dispatches to the evaluation or search of the command. Commands that take a single slot count
// read element 0 of its list, so the list must not be empty. Only the best and capacity searches
// draw a progress line.
plan_outcome run_plan(const plan_options& o)
{
    switch (o.command) {
    case COMMAND_POINT: {
        // The outcome counts as found even when the layout misses its constraints: it was given,
        // not searched for, and the answer reports the miss in its meets field. It is also listed
        // as the only candidate, so the table format has a row to print.
        plan_outcome out{true,
                         evaluate_layout(o.users, o.request_slots[0], o.data_slots[0], o.limits,
                                         o.timing),
                         {}, "", "the layout given"};
        out.candidates.push_back(out.answer);
        return out;
    }
    case COMMAND_BEST:
        return with_progress("best", [&](const search_observer& observer) {
            return plan_best(o.users, o.request_slots, o.data_slots, o.objective, o.limits,
                             observer, o.timing);
        });
    case COMMAND_CAPACITY:
        return with_progress("capacity", [&](const search_observer& observer) {
            return plan_capacity(o.request_slots[0], o.data_slots[0], o.limits, MAX_CAPACITY_SCAN,
                                 observer, o.timing);
        });
    case COMMAND_DATA_SLOTS:
        return plan_data_slots(o.users, o.request_slots[0], o.limits, o.timing);
    case PLAN_COMMANDS:
        break;
    }
    return {false, {}, {}, "no such command", ""};
}

// A null check means that no simulation was run. The text format joins ready-made blocks. The CSV
// formats build the header line and the answer row side by side, so every column name added to one
// needs its value added to the other at the same step.
std::string format_outcome(const plan_options& o, const plan_outcome& out, const point_result* check)
{
    const bool judged = check != nullptr && o.check_constraints;
    if (o.format == FORMAT_TEXT)
        return heading(o, out) + figures_text(out.answer, o.limits, o.timing) +
               (check != nullptr ? verification_text(o, *check) : "") +
               (judged ? constraints_verification_text(o, out.answer, *check) : "");
    std::string text = PLAN_CSV_HEADER;
    std::string answer = plan_csv_row(out.answer);
    if (check != nullptr) {
        text += VERIFY_CSV_COLUMNS;
        // The position size() - 1 is that of the row's final newline, so the new columns land at
        // the end of the line and not on the next one. The later insertions do the same, which
        // keeps them in the order of the header.
        answer.insert(answer.size() - 1, verification_columns(*check));
    }
    if (judged) {
        /* Per constraint: the simulated interval's stand to the limit, and whether it covers
           the exact figure. */
        std::vector<constraint_check> checks = check_constraints(o, out.answer, *check);
        for (std::size_t i = 0; i < checks.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            text += ",constraint" + n + "_simulated,constraint" + n + "_covers_exact";
            const constraint_check& k = checks[i];
            answer.insert(answer.size() - 1,
                          std::string(",") + verdict_word(judge_limit(k.simulated, k.limit)) +
                              (k.simulated.low <= k.exact && k.exact <= k.simulated.high ? ",1"
                                                                                         : ",0"));
        }
    }
    text += "\n" + answer;
    // The table format is the CSV answer followed by an empty line and a second table of all
    // candidates. That table has its own header, because its rows carry the meets column but none
    // of the verification columns.
    if (o.format == FORMAT_TABLE) {
        text += "\n" + std::string(PLAN_CSV_HEADER) + ",meets\n";
        for (const plan_point& p : out.candidates) {
            std::string row = plan_csv_row(p);
            row.insert(row.size() - 1, p.meets ? ",1" : ",0");
            text += row;
        }
    }
    return text;
}

// Runs in a fixed order: parse, install the handlers, check the destinations, search, simulate if
// asked, write. Each failure prints one message and returns at once, so nothing reaches an output
// destination before all figures are complete.
int plan_command_main(int argc, const char* const* argv)
{
    plan_options o;
    std::string message;
    plan_parse_outcome parsed = parse_plan_arguments(argc, argv, &o, &message);
    switch (parsed) {
    case PLAN_PARSE_HELP:
        return print_help(PROGRAM, PLAN_HELP_TEXT);
    case PLAN_PARSE_VERSION:
        return print_version(PROGRAM);
    case PLAN_PARSE_MISUSE:
        return report_misuse(PROGRAM, message, PLAN_USAGE_TEXT);
    case PLAN_PARSE_BAD_VALUE:
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    case PLAN_PARSE_RUN:
        break;
    }
    install_interrupt_handlers("rmacplan"); /* from the first temporary file on */
    exit_when_out_of_memory("rmacplan: out of memory: the exact figures need more memory than "
                            "this process may take",
                            EXIT_BAD_VALUE);
    std::string gnuplot;
    // Done before the search so that an unusable destination is reported at once and not after a
    // long computation. prepare_best_plot() also fills in gnuplot, which write_outputs() needs
    // later to draw the picture.
    if ((!o.output.empty() && !probe_recorded_file(o.output, "--output", &message)) ||
        !prepare_best_plot(o, &gnuplot, &message)) {
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    }
    plan_outcome outcome = run_plan(o);
    if (!outcome.found) {
        report(PROGRAM, std::string(command_name(o.command)) + ": " + outcome.reason);
        return EXIT_BAD_VALUE;
    }
    point_result check{};
    if (o.verify) {
        const sweep_point p{outcome.answer.users, outcome.answer.request_slots,
                            outcome.answer.data_slots};
        std::string note;
        // The clamp asks for at least one thread even if the core count comes back as 0. A result
        // of 0 therefore means that memory, not the processor, rules the run out, and message says
        // why; a note reports something worth telling although the run can proceed.
        int threads = threads_memory_allows({p}, verify_plan(o),
                                            std::clamp(usable_cores(), 1, MAX_JOBS), &note,
                                            &message);
        if (threads == 0) {
            report(PROGRAM, "--verify: " + message);
            return EXIT_BAD_VALUE;
        }
        if (!note.empty()) report(PROGRAM, "--verify: " + note);
        /* The estimate is a floor: an allocation that fails later still ends with a message. */
        exit_when_out_of_memory("rmacplan: --verify: out of memory: the replications need more "
                                "than could be allocated (at least the estimate, " +
                                    std::to_string(threads) + " at a time)",
                                EXIT_BAD_VALUE);
        check = verify_answer(o, outcome.answer, threads);
    }
    interrupt_hold hold;
    // check is passed only after a verification; otherwise a null pointer keeps its zeroed figures
    // from being printed as results. The whole text is formatted before write_outputs() opens any
    // file.
    bool written = write_outputs(o, outcome, format_outcome(o, outcome, o.verify ? &check : nullptr),
                                 command_line_text(argc, argv), gnuplot, &hold, &message);
    // Ends the hold on success and on failure alike, before the result is looked at, so no return
    // path leaves the signals held back.
    end_interrupt_hold(&hold);
    if (!written) {
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    }
    // Goes to standard error, after the answer has been written, so that a CSV on standard output
    // stays free of messages and a failed write is not followed by remarks about its flags.
    if (o.verify) std::fputs(flag_lines(check, o.run).c_str(), stderr);
    return EXIT_OK;
}
