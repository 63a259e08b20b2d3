/*
** The sweep's work items are (point, replication) pairs.  A point is in
** rounds: its first round is handed out as the points come, one replication
** at a time; the worker that finishes a round's last replication judges the
** point and either queues its next round (ahead of fresh points, so that few
** points are open at once) or completes it.  A replication's seed follows
** from its pair alone and each keeps its own generator, so the workers share
** nothing but the queue, the counters and the slots they own.
**
** Without replications (exact-only) the work items are instead the groups
** of points that share N and m, so that each group's distributions of S are
** computed once for all its data-slot counts (exact_family): the values are
** the same bits as one point's own model.
*/
#include "runner.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "rmacsim/delay_distribution.h"
#include "rmacsim/delay_histogram.h"
#include "rmacsim/frame_simulation.h"
#include "parallel.h"
#include "run_limits.h"

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr interval NO_INTERVAL = {NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER};

/* A point between its first replication and its completion. */
struct open_point {
    std::vector<replication_result> runs; /* slot r holds replication r; size = planned count */
    /* slot r holds replication r's delay quantiles, at the plan's levels in order */
    std::vector<std::array<double, MAX_QUANTILES>> quantiles;
    std::atomic<int> outstanding{0};      /* replications of the current round not yet finished */
    exact_result exact{};                 /* valid once exact_known */
    bool exact_known = false;             /* set when the first round ends */
};

struct work_item {
    std::size_t point;
    int replication;
};

struct sweep_engine {
    const std::vector<sweep_point>& points;
    const run_parameters& parameters;
    const replication_plan& plan;
    const sweep_observer& observer;
    const std::atomic<bool>* stop;
    std::vector<point_result>* results;

    std::vector<double> unit_cost{}; /* replication_cost per point */

    std::mutex mutex{};                 /* guards the queue, the open points and point_done */
    std::condition_variable more_work{}; /* a round was queued, or the sweep ended */
    std::deque<work_item> queued{};     /* later rounds, taken before fresh points */
    std::size_t next_fresh = 0;         /* first point not yet opened */
    int next_fresh_replication = 0;     /* of next_fresh, in its first round */
    std::vector<std::unique_ptr<open_point>> open{}; /* by point; null unless open */
    std::atomic<std::size_t> completed{0};
    std::atomic<bool> abandoned{false};

    std::atomic<double> cost_done{0.0};
    std::atomic<double> cost_total{0.0};
};

void add(std::atomic<double>& total, double amount)
{
    double seen = total.load();
    while (!total.compare_exchange_weak(seen, seen + amount)) {
    }
}

int first_round(const replication_plan& plan)
{
    return plan.exact_only ? 1 : plan.replications;
}

/* The interval of one measure over the replications, and whether it rests on few deviating values. */
interval condense(const std::vector<replication_result>& runs, double replication_result::*field,
                  double confidence, bool* few)
{
    std::vector<double> samples(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) samples[r] = runs[r].*field;
    const int count = static_cast<int>(samples.size());
    *few = rests_on_few(samples.data(), count);
    return condense_samples(samples.data(), count, confidence);
}

/* The exact delay quantiles of p at the plan's levels; NaN when its timing has no grid. */
std::vector<double> exact_quantiles(const sweep_point& p, const replication_plan& plan,
                                    const frame_timing& timing)
{
    std::vector<double> exact(static_cast<std::size_t>(plan.quantiles), NOT_A_NUMBER);
    if (make_delay_grid(timing).units_per_second == 0) return exact;
    const delay_distribution law =
        make_delay_distribution(p.users, p.request_slots, p.data_slots, timing);
    for (int q = 0; q < plan.quantiles; ++q)
        exact[static_cast<std::size_t>(q)] =
            delay_quantile(law, plan.quantile_levels[static_cast<std::size_t>(q)]);
    return exact;
}

/* Takes the next item, waiting while other workers may still queue rounds; false when none remain. */
bool take_item(sweep_engine& e, work_item* item)
{
    std::unique_lock<std::mutex> lock(e.mutex);
    for (;;) {
        if (e.abandoned.load() || (e.stop != nullptr && e.stop->load())) {
            e.abandoned = true;
            e.more_work.notify_all();
            return false;
        }
        if (!e.queued.empty()) {
            *item = e.queued.front();
            e.queued.pop_front();
            return true;
        }
        if (e.next_fresh < e.points.size()) {
            std::size_t p = e.next_fresh;
            if (e.next_fresh_replication == 0) {
                auto state = std::make_unique<open_point>();
                state->runs.resize(static_cast<std::size_t>(e.plan.exact_only ? 0 : e.plan.replications));
                state->quantiles.resize(e.plan.quantiles > 0 ? state->runs.size() : 0);
                state->outstanding = first_round(e.plan);
                e.open[p] = std::move(state);
            }
            *item = {p, e.next_fresh_replication};
            if (++e.next_fresh_replication == first_round(e.plan)) {
                e.next_fresh_replication = 0;
                ++e.next_fresh;
            }
            return true;
        }
        if (e.completed.load() == e.points.size()) return false;
        e.more_work.wait(lock);
    }
}

/* Records a point's result and tells the observer. */
void complete(sweep_engine& e, std::size_t index, const point_result& result)
{
    std::lock_guard<std::mutex> lock(e.mutex);
    (*e.results)[index] = result;
    if (e.observer.point_done != nullptr)
        e.observer.point_done(index, result, e.observer.context);
    e.open[index].reset();
    e.completed.fetch_add(1);
    e.more_work.notify_all();
}

/* After a point's round: queues its next round or completes it. */
void judge(sweep_engine& e, std::size_t index, open_point& state)
{
    assert(!e.plan.exact_only);
    const sweep_point& p = e.points[index];
    if (!state.exact_known) {
        state.exact = exact_model(p.users, p.request_slots, p.data_slots, e.parameters.timing);
        state.exact_known = true;
    }
    point_result result;
    result.point = p;
    result.exact = state.exact;
    {
        const double confidence = e.plan.confidence;
        bool few[3];
        const interval measured[3] = {
            condense(state.runs, &replication_result::loss_ratio, confidence, &few[0]),
            condense(state.runs, &replication_result::utilization, confidence, &few[1]),
            condense(state.runs, &replication_result::mean_delay, confidence, &few[2])};
        const double exact[3] = {state.exact.loss_ratio, state.exact.utilization,
                                 state.exact.mean_delay};
        int done = static_cast<int>(state.runs.size());
        if (e.plan.precision > 0) {
            int wanted = replications_needed(measured, exact, 3, done, e.plan.precision,
                                             e.plan.max_replications, few);
            if (wanted > done) {
                state.runs.resize(static_cast<std::size_t>(wanted));
                if (e.plan.quantiles > 0) state.quantiles.resize(state.runs.size());
                state.outstanding = wanted - done;
                add(e.cost_total, e.unit_cost[index] * (wanted - done));
                std::lock_guard<std::mutex> lock(e.mutex);
                for (int r = done; r < wanted; ++r) e.queued.push_back({index, r});
                e.more_work.notify_all();
                return;
            }
        }
        result.loss_ratio = measured[0];
        result.utilization = measured[1];
        result.mean_delay = measured[2];
        result.replications = done;
        result.flags = simulated_flags(p, state.exact, measured, e.parameters.transient_time,
                                       e.parameters.simulation_time, e.parameters.timing);
        if (e.plan.precision > 0 && !intervals_precise(measured, exact, 3, e.plan.precision, few))
            result.flags |= FLAG_IMPRECISE;
        if (e.plan.quantiles > 0) {
            result.delay_quantiles_exact = exact_quantiles(p, e.plan, e.parameters.timing);
            std::vector<double> samples(state.quantiles.size());
            for (int q = 0; q < e.plan.quantiles; ++q) {
                for (std::size_t r = 0; r < samples.size(); ++r)
                    samples[r] = state.quantiles[r][static_cast<std::size_t>(q)];
                const interval i = condense_samples(samples.data(), done, confidence);
                result.delay_quantiles.push_back(i);
                /* A quantile's interval of zero width off the exact value is flagged as the
                   other columns' are. */
                if (i.low == i.high && !agrees_with_exact(i.mean, result.delay_quantiles_exact.back()))
                    result.flags |= FLAG_ZERO_WIDTH;
            }
        }
    }
    complete(e, index, result);
}

void work(sweep_engine& e)
{
    work_item item;
    while (take_item(e, &item)) {
        open_point* state;
        {
            std::lock_guard<std::mutex> lock(e.mutex);
            state = e.open[item.point].get();
        }
        const sweep_point& p = e.points[item.point];
        if (!e.plan.exact_only) {
            const run_parameters& q = e.parameters;
            replication_result& run = state->runs[static_cast<std::size_t>(item.replication)];
            const int32_t seed = q.seed - SEED_STEP * item.replication;
            const double* quantiles = nullptr;
            if (e.plan.quantiles == 0) {
                run = run_replication(p.users, p.request_slots, p.data_slots, seed,
                                      q.transient_time, q.simulation_time, q.timing);
            } else {
                /* Only runs that ask for quantiles take the recording run. */
                delay_histogram delays;
                run = run_replication_recorded(p.users, p.request_slots, p.data_slots, seed,
                                               q.transient_time, q.simulation_time, &delays,
                                               q.timing);
                auto& mine = state->quantiles[static_cast<std::size_t>(item.replication)];
                for (int l = 0; l < e.plan.quantiles; ++l)
                    mine[static_cast<std::size_t>(l)] = delay_histogram_quantile(
                        delays, e.plan.quantile_levels[static_cast<std::size_t>(l)]);
                quantiles = mine.data();
            }
            if (e.observer.replication_done != nullptr)
                e.observer.replication_done(item.point, item.replication, run, quantiles,
                                            e.observer.context);
        }
        add(e.cost_done, e.unit_cost[item.point]);
        if (state->outstanding.fetch_sub(1) == 1) judge(e, item.point, *state);
    }
}

/*
** The exact-only points by group of equal N and m, in order of each group's
** first point: `order` holds the point indices group after group, group g
** being order[start[g]] up to order[start[g + 1]].
*/
struct point_groups {
    std::vector<std::size_t> order;
    std::vector<std::size_t> start;
};

point_groups group_by_layout(const std::vector<sweep_point>& points)
{
    std::vector<std::size_t> first(points.size());
    std::map<std::pair<int, int>, std::size_t> first_of;
    for (std::size_t i = 0; i < points.size(); ++i)
        first[i] = first_of.try_emplace({points[i].users, points[i].request_slots}, i).first->second;
    point_groups g;
    g.order.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) g.order[i] = i;
    std::stable_sort(g.order.begin(), g.order.end(),
                     [&](std::size_t a, std::size_t b) { return first[a] < first[b]; });
    for (std::size_t i = 0; i < g.order.size(); ++i)
        if (i == 0 || first[g.order[i]] != first[g.order[i - 1]]) g.start.push_back(i);
    g.start.push_back(g.order.size());
    return g;
}

/* An exact-only worker: takes whole groups until none is left or a stop is asked for. */
void work_exact(sweep_engine& e, const point_groups& groups, std::atomic<std::size_t>& next_group)
{
    for (;;) {
        const std::size_t g = next_group.fetch_add(1);
        if (g + 1 >= groups.start.size()) return;
        const sweep_point& first = e.points[groups.order[groups.start[g]]];
        exact_family family = make_exact_family(first.users, first.request_slots);
        for (std::size_t i = groups.start[g]; i < groups.start[g + 1]; ++i) {
            if (e.abandoned.load() || (e.stop != nullptr && e.stop->load())) {
                e.abandoned = true;
                return;
            }
            const std::size_t index = groups.order[i];
            const sweep_point& p = e.points[index];
            point_result result;
            result.point = p;
            result.exact = exact_model_in(family, p.data_slots, e.parameters.timing);
            result.loss_ratio = result.utilization = result.mean_delay = NO_INTERVAL;
            result.replications = 0;
            result.flags = exact_only_flags(p, e.parameters.timing);
            if (e.plan.quantiles > 0) {
                result.delay_quantiles.assign(static_cast<std::size_t>(e.plan.quantiles),
                                              NO_INTERVAL);
                result.delay_quantiles_exact = exact_quantiles(p, e.plan, e.parameters.timing);
            }
            add(e.cost_done, e.unit_cost[index]);
            complete(e, index, result);
        }
    }
}

} // namespace

int most_replications(const replication_plan& plan)
{
    if (plan.exact_only) return 0;
    return plan.precision > 0 ? std::max(plan.replications, plan.max_replications)
                              : plan.replications;
}

bool seeds_fit(int32_t seed, const replication_plan& plan)
{
    int most = most_replications(plan);
    return most == 0 ||
           static_cast<int64_t>(seed) - static_cast<int64_t>(SEED_STEP) * (most - 1) >=
               std::numeric_limits<int32_t>::min();
}

double replication_cost(const sweep_point& p, double simulation_time, const frame_timing& timing)
{
    double frames = static_cast<double>(frames_in_run(p.request_slots, p.data_slots,
                                                      simulation_time, timing));
    double draws = p.users * (1.0 + 2.0 * request_success(p.users, p.request_slots));
    return std::max(frames * draws, 1.0);
}

int threads_memory_allows(const std::vector<sweep_point>& points, const replication_plan& plan,
                          int jobs, std::string* note, std::string* message)
{
    assert(jobs >= 1);
    if (plan.exact_only || points.empty()) return jobs;
    const sweep_point* largest = &points[0];
    double bytes = 0;
    for (const sweep_point& p : points) {
        double b = replication_memory(p.users, p.request_slots, p.data_slots);
        if (b > bytes) bytes = b, largest = &p;
    }
    const memory_plan fit = plan_memory(bytes, jobs);
    const std::string needs = "a replication of users " + std::to_string(largest->users) +
                              ", request slots " + std::to_string(largest->request_slots) +
                              ", data slots " + std::to_string(largest->data_slots) +
                              " needs about " + format_memory(bytes) + " of memory";
    if (fit.threads == 0)
        *message = needs + ", more than " + fit.limit + " leaves (about " +
                   format_memory(fit.room) + ")";
    else if (fit.threads < jobs)
        *note = "memory allows " + std::to_string(fit.threads) + " of " + std::to_string(jobs) +
                (jobs == 1 ? " thread" : " threads") + " at a time: " + needs + ", and " +
                fit.limit + " leaves about " + format_memory(fit.room);
    return fit.threads;
}

bool run_sweep(const std::vector<sweep_point>& points, const run_parameters& parameters,
               const replication_plan& plan, int jobs, const sweep_observer& observer,
               const std::atomic<bool>* stop, std::vector<point_result>* results)
{
    assert(jobs >= 1);
    assert(plan.exact_only || (plan.replications >= 2 && seeds_fit(parameters.seed, plan)));
    results->assign(points.size(), point_result{});
    sweep_engine e{points, parameters, plan, observer, stop, results};
    e.open.resize(points.size());
    e.unit_cost.resize(points.size());
    double total = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        /* An exact-only point costs about the same whatever its size: count points. */
        e.unit_cost[i] = plan.exact_only ? 1.0 : replication_cost(points[i], parameters.simulation_time,
                                                                       parameters.timing);
        total += e.unit_cost[i] * first_round(plan);
    }
    e.cost_total = total;

    const auto start = std::chrono::steady_clock::now();
    /* Also wakes workers waiting for rounds once a stop is asked for. */
    std::function<void()> watch = [&] {
        if (stop != nullptr && stop->load()) {
            std::lock_guard<std::mutex> lock(e.mutex);
            e.more_work.notify_all();
        }
        if (observer.progress == nullptr) return;
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        observer.progress({e.completed.load(), points.size(), e.cost_done.load(),
                           e.cost_total.load(), elapsed.count()},
                          observer.context);
    };
    watch();
    if (plan.exact_only) {
        const point_groups groups = group_by_layout(points);
        std::atomic<std::size_t> next_group{0};
        const std::size_t items = groups.start.size() - 1;
        int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs),
                                                             std::max<std::size_t>(items, 1)));
        parallel_for(static_cast<std::size_t>(workers), workers,
                     [&](std::size_t) { work_exact(e, groups, next_group); }, PROGRESS_INTERVAL,
                     watch);
        return e.completed.load() == points.size();
    }
    std::size_t items = points.size() * static_cast<std::size_t>(first_round(plan));
    int workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs),
                                                         std::max<std::size_t>(items, 1)));
    parallel_for(static_cast<std::size_t>(workers), workers, [&](std::size_t) { work(e); },
                 PROGRESS_INTERVAL, watch);
    return e.completed.load() == points.size();
}

point_result evaluate_point(const sweep_point& p, const run_parameters& parameters,
                            const replication_plan& plan, int jobs)
{
    std::vector<point_result> results;
    run_sweep({p}, parameters, plan, jobs, {nullptr, nullptr, nullptr}, nullptr, &results);
    return results[0];
}
