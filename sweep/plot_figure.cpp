/*
** Deciding a picture's content from its rows.  A field that varies among
** the rows (a grid parameter other than x, a run setting, a frame or slot
** time) tells the curves apart, but for the count of replications, which a
** precision target gives each point; one that is the same for all is said
** once in the title.  Run settings of rows that hold exact values only are no
** settings of theirs: such rows neither vary in them nor put them in the
** title.
*/
#include "sweep/plot_figure.h"

#include <cassert>
#include <cfloat>
#include <cstdio>
#include <map>
#include <set>

#include "cli/text.h"
#include "figure/page.h"

namespace {

/* What a picture's rows vary in: the three grid parameters and the run's. */
enum row_field {
    // The first three stand in the order of grid_axis, since build_figure casts between the two
    // and legend_text indexes symbols by them; seed to replications must stay contiguous, as
    // run_field tests them as one range.
    FIELD_USERS, FIELD_REQUEST_SLOTS, FIELD_DATA_SLOTS, FIELD_SEED, FIELD_TRANSIENT,
    FIELD_TIME, FIELD_REPLICATIONS, FIELD_FRAME_LENGTH, FIELD_REQUEST_SLOT_TIME,
    FIELD_DATA_SLOT_TIME, FIELD_COUNT
};

/* Unicode minus sign: a negative seed set as in print. */
const char* const MINUS = "\u2212";

/* Largest delay, in seconds, still shown in ms: beyond it the digits before the point crowd the axis. */
constexpr double LARGEST_DELAY_IN_MS = 5.0;

/* NaN sorts first and equals itself, so that unrecorded values group together. */
bool value_less(double a, double b)
{
    // Two NaNs are less neither way, so a set holds them once; plain < would make NaN equivalent
    // to every number and break the ordering that sets, maps and sorting need.
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a < b;
}

// Orders curve keys element by element with value_less, because the vector's own < would compare
// NaN entries with plain <.
bool key_less(const std::vector<double>& a, const std::vector<double>& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), value_less);
}

/* The fields a simulation sets: exact values depend on none of them (but on the timing). */
bool run_field(int field) { return field >= FIELD_SEED && field <= FIELD_REPLICATIONS; }

// Gives every field as a double, so that one kind of set and one kind of key serve them all.
double field_value(const plot_row& r, int field)
{
    switch (field) {
    case FIELD_USERS: return r.point.users;
    case FIELD_REQUEST_SLOTS: return r.point.request_slots;
    case FIELD_DATA_SLOTS: return r.point.data_slots;
    case FIELD_SEED: return r.seed;
    case FIELD_TRANSIENT: return r.transient_time;
    case FIELD_TIME: return r.simulation_time;
    case FIELD_REPLICATIONS: return r.replications;
    case FIELD_FRAME_LENGTH: return r.timing.frame_length;
    case FIELD_REQUEST_SLOT_TIME: return r.timing.request_slot_time;
    case FIELD_DATA_SLOT_TIME: return r.timing.data_slot_time;
    }
    assert(false);
    return 0;
}

std::string whole_number(double x)
{
    char text[32];
    // The magnitude is printed without its sign, which the return puts in front as MINUS: -3
    // becomes that sign followed by 3.
    std::snprintf(text, sizeof text, "%.0f", std::fabs(x));
    return (x < 0 ? std::string(MINUS) : "") + text;
}

std::string counted(double count, const char* one, const char* many)
{
    return whole_number(count) + " " + (count == 1 ? one : many);
}

/* The default of a timing field; NaN for the other fields. */
double timing_default(int field)
{
    switch (field) {
    case FIELD_FRAME_LENGTH: return FRAME_LENGTH;
    case FIELD_REQUEST_SLOT_TIME: return REQUEST_SLOT_TIME;
    case FIELD_DATA_SLOT_TIME: return DATA_SLOT_TIME;
    }
    // NaN compares unequal to everything, so build_figure's test against the default lets a field
    // without one through to the title.
    return NAN;
}

/* How a value of a field reads in the title or a legend entry. */
std::string field_text(int field, double x)
{
    switch (field) {
    case FIELD_USERS: return "N = " + counted(x, "user", "users");
    case FIELD_REQUEST_SLOTS: return "m = " + counted(x, "request slot", "request slots");
    case FIELD_DATA_SLOTS: return "k = " + counted(x, "data slot", "data slots");
    case FIELD_SEED: return "seed " + whole_number(x);
    case FIELD_TRANSIENT: return "warm-up " + format_default(x) + " s";
    case FIELD_TIME: return format_default(x) + " s simulated";
    // Zero is what build_figure passes when no row was simulated, so the title says that instead
    // of a count.
    case FIELD_REPLICATIONS:
        return x == 0 ? "exact values only" : counted(x, "replication", "replications");
    case FIELD_FRAME_LENGTH: return "frame " + duration_text(x);
    case FIELD_REQUEST_SLOT_TIME: return "request slot " + duration_text(x);
    case FIELD_DATA_SLOT_TIME: return "data slot " + duration_text(x);
    }
    assert(false);
    return "";
}

/* A legend entry names the grid parameters by symbol only: the axis labels say the rest. */
std::string legend_text(int field, double x)
{
    static const char* const SYMBOL[] = {"N = ", "m = ", "k = "};
    if (field < GRID_AXES) return SYMBOL[field] + whole_number(x);
    return field_text(field, x);
}

} // namespace

panel_values panel_row(const plot_row& r, panel_plan* p, bool count)
{
    // Both arrays are indexed by the panel's metric, so their order must stay that of plot_metric:
    // loss ratio, utilization, mean delay.
    const interval* simulated[] = {&r.loss_ratio, &r.utilization, &r.mean_delay};
    const double exact[] = {r.exact.loss_ratio, r.exact.utilization, r.exact.mean_delay};
    const interval& s = *simulated[p->metric];
    double mean = s.mean * p->unit, low = s.low * p->unit, high = s.high * p->unit;
    double e = exact[p->metric] * p->unit;
    // Turns what cannot be drawn into NaN. It adds to the plan's counts only when the caller asked
    // for counting and the value was expected to exist, so one value is counted as undefined or as
    // not positive but never both.
    auto keep = [&](double x, bool counts) -> double {
        if (!std::isfinite(x)) {
            if (counts && count) ++p->undefined;
            return NAN;
        }
        // Zero, negative and subnormal values all fall below DBL_MIN; the test comes after
        // scaling, so it applies to the number that would be drawn.
        if (p->log && x < DBL_MIN) {
            if (counts && count) ++p->not_positive;
            return NAN;
        }
        return x;
    };
    // A row without replications has no mean to miss, so its absence is not counted.
    mean = keep(mean, r.replications > 0);
    e = keep(e, true);
    // An interval is drawn only around a mean, so it goes when the mean does. Its ends do not pass
    // through keep: on a log axis a low end may still be 0 or less, and callers must handle that.
    if (std::isnan(mean)) low = high = NAN;
    if (METRICS[p->metric].ratio) {
        // The value stays the first argument of max and min: a NaN end then comes back as NaN,
        // where the reverse order would turn it into 0 or 1.
        low = std::max(low, 0.0);
        high = std::min(high, 1.0);
    }
    bool flagged = !r.flags.empty();
    // At most one of the two marks is a number, so a row appears either filled or hollow.
    return {flagged ? NAN : mean, flagged ? mean : NAN, low, high, e};
}


std::string panel_title(const panel_plan& p)
{
    std::string label = METRICS[p.metric].label;
    if (!p.unit_name.empty()) label += " (" + p.unit_name + ")";
    return label;
}


std::vector<plot_row> filtered_rows(const std::vector<plot_row>& rows, const plot_style& style)
{
    using point_key = std::vector<double>; /* the grid values and the timing: what the exact values depend on */
    using run_key = std::vector<double>;
    auto point_of = [](const plot_row& r) -> point_key {
        return {static_cast<double>(r.point.users), static_cast<double>(r.point.request_slots),
                static_cast<double>(r.point.data_slots), r.timing.frame_length, r.timing.request_slot_time,
                r.timing.data_slot_time};
    };
    // Collected in a pass of its own, since a simulated row may come after the exact-only row it
    // makes superfluous.
    std::set<point_key> simulated;
    std::map<point_key, run_key> exact_run; /* the run of the first exact-only row of each point */
    for (const plot_row& r : rows)
        if (r.replications > 0) simulated.insert(point_of(r));
    std::vector<plot_row> kept;
    for (const plot_row& r : rows) {
        point_key point = point_of(r);
        bool drawn = true;
        if (r.replications == 0) {
            run_key run = {r.seed, r.transient_time, r.simulation_time};
            // try_emplace leaves an existing entry alone, so the first exact-only row's run
            // remains the one that later rows are compared with.
            auto [first, inserted] = exact_run.try_emplace(point, run);
            // Equality by value_less, so that two unrecorded settings, both NaN, count as the same
            // run.
            bool same_run = std::equal(run.begin(), run.end(), first->second.begin(),
                                       [](double a, double b) { return !value_less(a, b) && !value_less(b, a); });
            // With exact-only rows of one point from seeds 1, 2 and 1, the first and third are
            // kept and the second is dropped; build_figure then refuses the pair that is left.
            drawn = simulated.count(point) == 0 && (inserted || same_run);
        }
        for (int a = 0; a < GRID_AXES; ++a) {
            // An empty list admits every value; a row must pass the lists of all axes.
            const std::vector<int>& only = style.only[a];
            int value = point_value(r.point, static_cast<grid_axis>(a));
            if (!only.empty() && std::find(only.begin(), only.end(), value) == only.end()) drawn = false;
        }
        if (drawn) kept.push_back(r);
    }
    return kept;
}

// Needs a fresh figure: curves, panels and notes are appended and `simulated` is only ever raised.
// The curves point into `rows`, so that vector must outlive the figure and stay unchanged. After a
// false return the figure may be partly filled.
bool build_figure(const std::vector<plot_row>& rows, const plot_style& style, plot_figure* f,
                  std::string* message)
{
    if (rows.empty()) {
        *message = "there are no results to draw";
        return false;
    }
    // One set per field, indexed by it. Run settings come from simulated rows only, so their sets
    // are empty when nothing was simulated.
    std::vector<std::set<double, bool (*)(double, double)>> distinct;
    for (int field = 0; field < FIELD_COUNT; ++field) {
        distinct.emplace_back(value_less);
        for (const plot_row& r : rows)
            if (!run_field(field) || r.replications > 0) distinct[field].insert(field_value(r, field));
    }
    int x = style.x;
    // A negative x leaves the choice open: the grid parameter with the most distinct values is
    // taken, the earlier one on a tie. With 3, 5 and 5 values of N, m and k, x is m.
    if (x < 0) {
        x = FIELD_USERS;
        for (int a = 1; a < GRID_AXES; ++a)
            if (distinct[a].size() > distinct[x].size()) x = a;
    }
    f->x = static_cast<grid_axis>(x);
    for (const plot_row& r : rows) f->simulated = f->simulated || r.replications > 0;

    std::vector<int> varying;
    std::vector<std::string> fixed;
    for (int field = 0; field < FIELD_COUNT; ++field) {
        if (field == x) continue;
        if (distinct[field].empty()) { /* a run setting, and no row simulated */
            if (field == FIELD_REPLICATIONS) fixed.push_back(field_text(field, 0));
            continue;
        }
        // Safe to dereference because empty sets were passed over above; it is the field's sole
        // value when the set has one element.
        double only = *distinct[field].begin();
        if (field == FIELD_REPLICATIONS && distinct[field].size() > 1) {
            /* Counts that vary are what a precision target gave each point, not a parameter. */
            const std::set<double, bool (*)(double, double)>& counts = distinct[field];
            // The set is sorted, so its ends are the extremes: counts of 10, 25 and 40 read "10 to
            // 40 replications".
            fixed.push_back(whole_number(*counts.begin()) + " to " + whole_number(*counts.rbegin()) +
                            " replications");
        } else if (distinct[field].size() > 1) {
            varying.push_back(field);
        } else if (!std::isnan(only) && only != timing_default(field)) {
            /* The default physical layer goes without saying. */
            fixed.push_back(field_text(field, only));
        }
    }
    if (f->simulated) fixed.push_back("95 % intervals");
    f->title = fixed;

    // The map's order becomes the order of the curves and so of their blocks in the data file; NaN
    // sorts first, which puts exact-only rows ahead where the fields before are equal.
    std::map<std::vector<double>, plot_curve, bool (*)(const std::vector<double>&,
                                                  const std::vector<double>&)>
        curves(key_less);
    for (const plot_row& r : rows) {
        std::vector<double> key;
        // Exact values do not depend on run settings, so exact-only rows get NaN there and gather
        // in one curve instead of splitting by seed or duration.
        for (int field : varying)
            key.push_back(run_field(field) && r.replications == 0 ? NAN : field_value(r, field));
        auto [at, inserted] = curves.try_emplace(key);
        if (inserted) {
            std::vector<std::string> parts;
            bool exact_only = false;
            for (std::size_t i = 0; i < varying.size(); ++i) {
                if (run_field(varying[i]) && std::isnan(key[i])) exact_only = true;
                else parts.push_back(legend_text(varying[i], key[i]));
            }
            // Added once, however many run settings are NaN in the key: with k and the seed
            // varying, such a curve reads "k = 3, exact values".
            if (exact_only) parts.push_back("exact values");
            for (std::size_t i = 0; i < parts.size(); ++i)
                at->second.label += (i > 0 ? ", " : "") + parts[i];
        }
        at->second.rows.push_back(&r);
    }
    for (auto& [key, c] : curves) {
        std::stable_sort(c.rows.begin(), c.rows.end(), [x](const plot_row* a, const plot_row* b) {
            return field_value(*a, x) < field_value(*b, x);
        });
        // After sorting, equal x values are neighbours, so comparing each row with the one before
        // finds every duplicate. Rows that differ only in their replications are duplicates too,
        // as that field is never part of the key.
        for (std::size_t i = 1; i < c.rows.size(); ++i)
            if (field_value(*c.rows[i], x) == field_value(*c.rows[i - 1], x)) {
                const sweep_point& p = c.rows[i]->point;
                *message = "the results hold N = " + std::to_string(p.users) +
                           ", m = " + std::to_string(p.request_slots) +
                           ", k = " + std::to_string(p.data_slots) +
                           " twice for the same run";
                return false;
            }
        f->curves.push_back(c);
    }

    std::map<std::string, long> flags;
    for (const plot_row& r : rows) {
        std::size_t start = 0;
        // Splits the flags at semicolons, skipping empty pieces. For "a;b" the pieces start at 0
        // and 2; the next start, 4, exceeds the length 3 and ends the loop. Without the empty
        // test, a row with no flags would enter it once for nothing.
        while (!r.flags.empty() && start <= r.flags.size()) {
            std::size_t end = std::min(r.flags.find(';', start), r.flags.size());
            if (end > start) ++flags[r.flags.substr(start, end - start)];
            start = end + 1;
        }
    }
    if (!flags.empty()) {
        std::string note = "Hollow marks: flagged points (";
        bool first = true;
        for (const auto& [name, count] : flags) {
            note += (first ? "" : ", ") + std::to_string(count) + " " + name;
            first = false;
        }
        f->notes.push_back(note + "; see the flags column).");
    }

    for (plot_metric m : style.metrics) {
        panel_plan p{m, style.log_y[m], 1.0, "", {}, {}, style.y[m], 0, 0};
        if (m == METRIC_DELAY) {
            // The unit is chosen from values still in seconds, before panel_row scales anything;
            // interval ends count too, as they are drawn.
            value_range seconds;
            for (const plot_row& r : rows) {
                seconds.add(r.mean_delay.high);
                seconds.add(r.mean_delay.mean);
                seconds.add(r.exact.mean_delay);
            }
            if (p.given.given) seconds = {p.given.low, p.given.high};
            // A largest delay of 0.012 s gives a panel in ms reaching 12, one of 6 s stays in
            // seconds; a range the user gave decides instead of the data, and with no finite delay
            // ms is used.
            bool in_ms = seconds.empty() || seconds.high <= LARGEST_DELAY_IN_MS;
            p.unit = in_ms ? 1000.0 : 1.0;
            p.unit_name = in_ms ? "ms" : "s";
            // The user's limits are in seconds until here and must follow the unit, since they are
            // later held against scaled values.
            p.given.low *= p.unit;
            p.given.high *= p.unit;
        }
        for (const plot_row& r : rows) {
            // This is the pass that counts what is left out, once per row; the counts must be
            // complete before the note below is made.
            panel_values v = panel_row(r, &p, true);
            // On a log axis the test keeps out an interval end at 0, which panel_row lets through,
            // and NaN, which fails any comparison.
            for (double y : {v.filled, v.hollow, v.low, v.high, v.exact})
                if (!p.log || y > 0) p.values.add(y);
            for (double y : {v.filled, v.hollow, v.low, v.high})
                if (!p.log || y > 0) p.simulated.add(y);
        }
        std::string name = METRICS[m].label;
        // One undefined value and two zeros on a log axis give "1 undefined value and 2 zeros left
        // out (log scale)." after the metric's label.
        if (p.undefined > 0 || p.not_positive > 0) {
            std::string note = name + ": ";
            if (p.undefined > 0)
                note += std::to_string(p.undefined) + " undefined value" +
                        (p.undefined > 1 ? "s" : "");
            if (p.undefined > 0 && p.not_positive > 0) note += " and ";
            if (p.not_positive > 0)
                note += std::to_string(p.not_positive) + (p.not_positive > 1 ? " zeros" : " zero");
            f->notes.push_back(note + (p.not_positive > 0 ? " left out (log scale)." : " left out."));
        }
        f->panels.push_back(p);
    }
    bool exact = false;
    for (const plot_row& r : rows)
        for (plot_metric m : style.metrics) {
            const double values[] = {r.exact.loss_ratio, r.exact.utilization, r.exact.mean_delay};
            // Lines are explained only if some metric actually shown has a finite exact value;
            // exact values of metrics without a panel do not count.
            exact = exact || std::isfinite(values[m]);
        }
    std::string how = f->simulated ? "Marks: simulated means with their 95 % intervals" : "";
    if (exact) how += how.empty() ? "Lines: the exact model" : "; lines: the exact model";
    // Inserted at the front, so that the key to marks and lines comes before the notes on flags
    // and omissions gathered above.
    if (!how.empty()) f->notes.insert(f->notes.begin(), how + ".");
    return true;
}
