/*
** The searches.  `best` evaluates every candidate: the figures of all data
** slot counts of one m share one distribution of S, so that costs one
** distribution per m.  The other two use what is monotone:
**
** - in k (data-slots): the loss ratio E[(S - k)+] / E[S] never grows with k,
**   while the delay of a delivered packet never shrinks (more data slots
**   let later positions through), so the answer is the smallest k that
**   meets the loss limit, found by bisection, if it meets the delay limits;
** - in N (capacity): the loss ratio is not monotone (it falls back to 0 when
**   nearly every request collides), and the delay is not known to be: its
**   data-slot part, the mean position of a delivered winner, rises and falls
**   with the number of winners.  But the delay has bounds that only grow with N:
**   the mean is at least F/p + (m + 1) r / 2 + d, and a q-quantile at least
**   g F + r + d, g the q-quantile of G.  Bisection on those bounds gives
**   the largest N that may meet the delay limits; counts from there down
**   are evaluated one by one until one meets every limit, except the run of
**   counts whose loss ratio is bounded above the loss limit in closed form
**   (loss_bound_fails): found by bisection, skipped at once.  So the answer
**   is the largest count meeting every limit, as a scan of every count gives.
*/
#include "plan_search.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>

#include "rmacsim/frame_simulation.h"

namespace {

/* Figures this close (relative) are equal: the exact model's precision. */
constexpr double TIE_TOLERANCE = 1e-12;

/* Slack on the delay bounds of capacity, so that rounding in the bound
 * never cuts off a count that meets the limit; counts let in by it are
 * evaluated exactly like the others. */
constexpr double BOUND_SLACK = 1e-9;

/*
** Margin by which the loss bound of capacity must exceed the limit before a
** count is ruled out without evaluation: far above the exact model's error
** (1e-9) and the bound's rounding, so a count the model would let through is
** never skipped.
*/
constexpr double LOSS_BOUND_SLACK = 1e-6;

/* A count of slots in whole steps kept within what rmacplan computes. */
int slot_count(int64_t slots)
{
    return static_cast<int>(std::clamp<int64_t>(slots, -1, MAX_PLAN_USERS));
}

/* The most request slots any layout that fits the frame can have (with one data slot). */
int most_fitting_request_slots(const delay_grid& g)
{
    return slot_count((g.frame_units - g.data_slot_units) / g.request_slot_units);
}

/* The most data slots that fit the frame beside m request slots (< 1: none). */
int fitting_data_slots(int m, const delay_grid& g)
{
    return slot_count((g.frame_units - g.request_slot_units * m) / g.data_slot_units);
}

/* "the 1 ms frame", or of whatever length it has. */
std::string the_frame(const frame_timing& timing)
{
    return "the " + readable_duration(timing.frame_length) + " frame";
}

/* The frame budget in whole steps: "24 m + 376 k <= 10000". */
std::string budget_text(const delay_grid& g)
{
    return std::to_string(g.request_slot_units) + " m + " + std::to_string(g.data_slot_units) +
           " k <= " + std::to_string(g.frame_units);
}

/*
** A figure of the exact model within a limit: at most the limit, or above
** it by no more than the model's precision, as figures count equal in the
** ranking; so that a limit equal to the exact value is met.  NaN is not.
*/
bool within_limit(double figure, double limit)
{
    return figure <= limit || figure - limit <= TIE_TOLERANCE * std::fabs(limit);
}

bool meets(const plan_point& p, const delay_distribution& law, const plan_constraints& c)
{
    if (!std::isnan(c.max_loss) && !within_limit(p.loss, c.max_loss)) return false;
    if (!std::isnan(c.max_delay) && !within_limit(p.delay_mean, c.max_delay)) return false;
    for (const quantile_limit& q : c.quantiles)
        if (!delay_reaches(law, q.seconds, q.level)) return false;
    return true;
}

/* A delay for ordering: undefined counts as the longest. */
double delay_key(const plan_point& p)
{
    return std::isnan(p.delay_mean) ? INFINITY : p.delay_mean;
}

bool within(double x, double best)
{
    return x == best || std::fabs(x - best) <= TIE_TOLERANCE * std::fabs(best);
}

/* Keeps the points whose key is the largest (sign +1) or smallest (-1), up to ties. */
template <typename Key>
std::vector<plan_point> keep_extreme(const std::vector<plan_point>& points, double sign, Key key)
{
    double best = -INFINITY;
    for (const plan_point& p : points) best = std::max(best, sign * key(p));
    std::vector<plan_point> kept;
    for (const plan_point& p : points)
        if (within(sign * key(p), best)) kept.push_back(p);
    return kept;
}

/* Fewer slots in total, then less airtime, then fewer request slots. */
bool fewer_slots(const plan_point& a, const plan_point& b, const delay_grid& grid)
{
    if (a.request_slots + a.data_slots != b.request_slots + b.data_slots)
        return a.request_slots + a.data_slots < b.request_slots + b.data_slots;
    int64_t air_a = subframe_units(a.request_slots, a.data_slots, grid);
    int64_t air_b = subframe_units(b.request_slots, b.data_slots, grid);
    if (air_a != air_b) return air_a < air_b;
    return a.request_slots < b.request_slots;
}

plan_point choose(const std::vector<plan_point>& feasible, plan_objective objective,
                  const delay_grid& grid)
{
    assert(!feasible.empty());
    auto throughput = [](const plan_point& p) { return p.throughput; };
    std::vector<plan_point> kept;
    if (objective == OBJECTIVE_THROUGHPUT)
        kept = keep_extreme(keep_extreme(feasible, 1.0, throughput), -1.0, delay_key);
    else
        kept = keep_extreme(keep_extreme(feasible, -1.0, delay_key), 1.0, throughput);
    return *std::min_element(kept.begin(), kept.end(), [&](const plan_point& a, const plan_point& b) {
        return fewer_slots(a, b, grid);
    });
}

/* The values of a list that pass `keep`, in increasing order; `all` when the list is empty. */
template <typename Keep>
std::vector<int> candidates_of(const std::vector<int>& list, int all, Keep keep)
{
    std::vector<int> values;
    if (list.empty())
        for (int v = 1; v <= all; ++v) values.push_back(v);
    else
        for (int v : list)
            if (keep(v)) values.push_back(v);
    std::sort(values.begin(), values.end());
    return values;
}

std::string count_text(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

/* p = (1 - 1/m)^(N-1) and log(1 - p), as the delay law forms them. */
struct success_chance {
    double p;
    double log_failure;
};

success_chance chance(int N, int m)
{
    if (N == 1) return {1.0, -INFINITY};
    if (m == 1) return {0.0, 0.0};
    double log_p = (N - 1) * std::log1p(-1.0 / m);
    double p = std::exp(log_p);
    return {p, p < 0.5 ? std::log1p(-p) : std::log(-std::expm1(log_p))};
}

/* False only when N users on m slots cannot meet the delay limits (by the bounds above). */
bool may_meet_delay(int N, int m, const plan_constraints& c, const frame_timing& timing,
                    const delay_grid& g)
{
    success_chance s = chance(N, m);
    if (!std::isnan(c.max_delay)) {
        double least = timing.frame_length / s.p + (m + 1) / 2.0 * timing.request_slot_time +
                       timing.data_slot_time;
        if (!within_limit(least, c.max_delay * (1.0 + BOUND_SLACK))) return false;
    }
    for (const quantile_limit& q : c.quantiles) {
        /* The q-quantile of G is the ceiling of this; one frame more of slack. */
        double frames = s.p == 1.0 ? 0.0 : (s.p == 0.0 ? INFINITY : std::log1p(-q.level) / s.log_failure);
        double allowed =
            std::floor((q.seconds * g.units_per_second - (g.request_slot_units + g.data_slot_units)) /
                       g.frame_units) + 1.0;
        if (frames > allowed) return false;
    }
    return true;
}

/*
** True only when N users on m request slots and k data slots fail the loss
** limit: loss = 1 - E[min(S, k)] / E[S] >= 1 - k / E[S], with E[S] = N (1 -
** 1/m)^(N-1) in closed form.  log E[S] = log N + (N - 1) log(1 - 1/m) is
** concave in N, so the counts that fail this bound form one run.  The slack
** keeps counts near the edge, where rounding or the model's own error could
** decide, for the exact evaluation.
*/
bool loss_bound_fails(int N, int m, int k, double max_loss)
{
    if (std::isnan(max_loss) || m < 2 || max_loss + LOSS_BOUND_SLACK >= 1) return false;
    double singletons = std::exp(std::log(static_cast<double>(N)) + (N - 1) * std::log1p(-1.0 / m));
    return singletons > k / (1 - max_loss - LOSS_BOUND_SLACK);
}

} // namespace

std::string readable_number(double x)
{
    if (std::isnan(x)) return "undefined";
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

std::string readable_duration(double seconds)
{
    if (seconds >= 1) return readable_number(seconds) + " s";
    if (seconds >= 1e-3) return readable_number(seconds * 1e3) + " ms";
    return readable_number(seconds * 1e6) + " us";
}

plan_constraints no_constraints()
{
    return {std::nan(""), std::nan(""), {}};
}

bool bounds_delay(const plan_constraints& c)
{
    return !std::isnan(c.max_delay) || !c.quantiles.empty();
}

layout_family make_layout_family(int N, int m, const frame_timing& timing)
{
    assert(N >= 1 && m >= 1);
    layout_family f{N, m, make_exact_family(N, m), {}, timing};
    f.weights = make_delay_slot_weights(N, m, f.exact.collides ? nullptr : &f.exact.others);
    return f;
}

plan_point evaluate_layout(layout_family& family, int k, const plan_constraints& limits)
{
    assert(k >= 1);
    exact_result e = exact_model_in(family.exact, k, family.timing);
    delay_distribution law = make_delay_distribution(family.weights, k, family.timing);
    plan_point p{family.N, family.m, k, e.loss_ratio, e.utilization,
                 k * e.utilization / family.timing.frame_length, e.mean_delay, {}, false};
    for (int i = 0; i < PLAN_QUANTILES; ++i)
        p.delay_quantile[i] = delay_quantile(law, PLAN_QUANTILE_LEVELS[i]);
    p.meets = meets(p, law, limits);
    return p;
}

plan_point evaluate_layout(int N, int m, int k, const plan_constraints& limits,
                           const frame_timing& timing)
{
    layout_family family = make_layout_family(N, m, timing);
    return evaluate_layout(family, k, limits);
}

plan_outcome plan_best(int N, const std::vector<int>& request_slots, const std::vector<int>& data_slots,
                       plan_objective objective, const plan_constraints& limits,
                       const search_observer& observer, const frame_timing& timing)
{
    plan_outcome out{false, {}, {}, "", ""};
    const delay_grid grid = make_delay_grid(timing);
    std::vector<int> ms = candidates_of(request_slots, most_fitting_request_slots(grid),
                                        [&](int m) { return fitting_data_slots(m, grid) >= 1; });
    std::vector<std::vector<int>> ks_of(ms.size());
    int total = 0;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        const int m = ms[i];
        ks_of[i] = candidates_of(data_slots, fitting_data_slots(m, grid),
                                 [&](int k) { return layout_fits_frame(m, k, grid); });
        total += static_cast<int>(ks_of[i].size());
    }
    for (std::size_t i = 0; i < ms.size(); ++i) {
        if (ks_of[i].empty()) continue;
        layout_family family = make_layout_family(N, ms[i], timing);
        for (int k : ks_of[i]) {
            out.candidates.push_back(evaluate_layout(family, k, limits));
            if (observer.report != nullptr)
                observer.report(static_cast<int>(out.candidates.size()), total, observer.context);
        }
    }
    out.method = "every one of the " + count_text(out.candidates.size(), "layout", "layouts") +
                 " that fit " + the_frame(timing);
    if (!request_slots.empty() || !data_slots.empty()) out.method += " within the given lists";
    if (out.candidates.empty()) {
        out.reason = "no layout of the given lists fits " + the_frame(timing) + " (" +
                     budget_text(grid) + ")";
        return out;
    }
    std::vector<plan_point> feasible;
    for (const plan_point& p : out.candidates)
        if (p.meets) feasible.push_back(p);
    if (feasible.empty()) {
        out.reason = "none of the " + count_text(out.candidates.size(), "layout", "layouts") +
                     " that fit the frame meets the constraints";
        return out;
    }
    out.answer = choose(feasible, objective, grid);
    if (out.answer.throughput == 0.0) {
        out.reason = "no layout delivers a packet at a rate a double can hold: with " +
                     std::to_string(N) + " users nearly every request collides in every layout "
                     "that fits the frame";
        return out;
    }
    out.found = true;
    out.method += ", " + std::to_string(feasible.size()) + " meeting the constraints";
    return out;
}

plan_outcome plan_capacity(int m, int k, const plan_constraints& limits, int scan_limit,
                           const search_observer& observer, const frame_timing& timing)
{
    assert(scan_limit >= 1);
    const delay_grid grid = make_delay_grid(timing);
    auto may_meet = [&](int N) { return may_meet_delay(N, m, limits, timing, grid); };
    plan_outcome out{false, {}, {}, "", ""};
    if (!bounds_delay(limits)) {
        out.reason = std::isnan(limits.max_loss)
                         ? "no constraint bounds the users; give --max-delay or --max-delay-quantile"
                         : "a loss limit alone does not bound the users: the loss ratio falls back "
                           "towards 0 when nearly every request collides, so it holds again for "
                           "every large enough number of users; add --max-delay or "
                           "--max-delay-quantile";
        return out;
    }
    /* The largest N the delay bounds let through: they hold for a prefix of 1..MAX. */
    int top = 0;
    if (may_meet(1)) {
        int lo = 1, hi = MAX_PLAN_USERS; /* may_meet(lo); hi unknown */
        if (may_meet(hi)) {
            lo = hi;
        } else {
            while (hi - lo > 1) {
                int mid = lo + (hi - lo) / 2;
                (may_meet(mid) ? lo : hi) = mid;
            }
        }
        top = lo;
    }
    /* From top down, every count but those the loss bound rules out, until one meets the limits. */
    int evaluated = 0, lowest = top + 1, ruled_out = 0;
    for (int N = top; N >= 1 && evaluated < scan_limit;) {
        if (loss_bound_fails(N, m, k, limits.max_loss)) {
            /* The counts that fail the bound are one run of N (see above): skip to its start. */
            int lo = 0, hi = N; /* fails(hi); lo = 0 or does not fail */
            while (hi - lo > 1) {
                int mid = lo + (hi - lo) / 2;
                (loss_bound_fails(mid, m, k, limits.max_loss) ? hi : lo) = mid;
            }
            ruled_out += N - hi + 1;
            lowest = hi;
            N = hi - 1;
            continue;
        }
        plan_point p = evaluate_layout(N, m, k, limits, timing);
        out.candidates.push_back(p);
        ++evaluated;
        lowest = N;
        if (observer.report != nullptr) observer.report(evaluated, 0, observer.context);
        if (p.meets) {
            out.found = true;
            out.answer = p;
            break;
        }
        --N;
    }
    out.method = "at most " + std::to_string(top) +
                 " by bisection on bounds of the delay that grow with the users, then every "
                 "count from there down" +
                 (ruled_out > 0 ? " save the " + std::to_string(ruled_out) +
                                      " whose loss ratio is at least 1 - k / E[S], above the limit"
                                : std::string()) +
                 ": the loss ratio is not monotone in the users, and the exact delay is not "
                 "known to be";
    std::reverse(out.candidates.begin(), out.candidates.end());
    if (out.found && out.answer.users == MAX_PLAN_USERS) {
        out.found = false;
        out.reason = "the capacity is beyond " + std::to_string(MAX_PLAN_USERS) +
                     " users, the most this tool searches";
    } else if (!out.found && top == 0) {
        out.candidates.push_back(evaluate_layout(1, m, k, limits, timing));
        out.reason = "no number of users meets the delay limits: even a single user waits longer";
    } else if (!out.found && lowest > 1) {
        out.reason = "no count of users from " + std::to_string(top) + " down to " +
                     std::to_string(lowest) + " meets the constraints, and the search stops "
                     "after " + std::to_string(scan_limit) + " counts (the loss ratio is "
                     "not monotone in the users, so each is evaluated); a tighter delay limit "
                     "narrows the search";
    } else if (!out.found) {
        out.reason = "no number of users meets the constraints: every count up to " +
                     std::to_string(top) + " fails them, and beyond it the delay limits fail";
    }
    return out;
}

plan_outcome plan_data_slots(int N, int m, const plan_constraints& limits,
                             const frame_timing& timing)
{
    plan_outcome out{false, {}, {}, "", ""};
    int fitting = fitting_data_slots(m, make_delay_grid(timing));
    if (fitting < 1) {
        out.reason = std::to_string(m) + " request slots take " +
                     readable_number(m * timing.request_slot_time * 1e6) +
                     " us: no data slot fits beside them in " + the_frame(timing);
        return out;
    }
    /* Beyond min(N, m) data slots nothing changes: no frame has more winners. */
    int highest = std::min(fitting, std::max(1, std::min(N, m)));
    layout_family family = make_layout_family(N, m, timing);
    std::vector<plan_point> evaluated;
    auto at = [&](int k) -> const plan_point& {
        for (const plan_point& p : evaluated)
            if (p.data_slots == k) return p;
        evaluated.push_back(evaluate_layout(family, k, limits));
        return evaluated.back();
    };
    int k = 1;
    if (!std::isnan(limits.max_loss)) {
        double loss = at(highest).loss;
        if (!within_limit(loss, limits.max_loss)) {
            out.reason = std::isnan(loss) ? "the loss ratio is undefined: with one request slot every request collides"
                                          : "even " + count_text(highest, "data slot", "data slots") +
                                                ", the most that fit beside " +
                                                count_text(m, "request slot", "request slots") +
                                                ", leave a loss ratio of " + readable_number(loss) +
                                                ", above " + readable_number(limits.max_loss);
        } else {
            int lo = 0, hi = highest; /* loss(hi) <= limit; lo fails or is 0 */
            while (hi - lo > 1) {
                int mid = lo + (hi - lo) / 2;
                (within_limit(at(mid).loss, limits.max_loss) ? hi : lo) = mid;
            }
            k = hi;
        }
        out.method = "bisection on the loss ratio, which never grows with the data slots, over 1.." +
                     std::to_string(highest);
    } else {
        out.method = "no loss limit: one data slot, unless the delay limits fail";
    }
    if (out.reason.empty()) {
        plan_point p = at(k);
        if (p.meets) {
            out.found = true;
            out.answer = p;
        } else {
            out.reason = count_text(k, "data slot", "data slots") + (k == 1 ? " fails" : " fail") +
                         " the delay limits, and more data slots only lengthen the delay of "
                         "delivered packets";
        }
    }
    out.candidates = evaluated;
    std::sort(out.candidates.begin(), out.candidates.end(),
              [](const plan_point& a, const plan_point& b) { return a.data_slots < b.data_slots; });
    return out;
}
