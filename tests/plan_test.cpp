/*
** Tests of rmacplan: its searches against exhaustive search over the exact
** model on small grids (each candidate evaluated on its own, without the
** shared distributions), its command line against reference outputs, and
** its output files.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli_runner.h"
#include "flags.h"
#include "plan_command.h"
#include "plan_search.h"
#include "rmacsim/delay_distribution.h"
#include "rmacsim/exact_model.h"

namespace {

namespace fs = std::filesystem;

/* ---- The slow, obvious version: every layout on its own. ---- */

struct oracle_point {
    int N, m, k;
    exact_result exact;
    double throughput;
    delay_distribution law;
    bool meets; /* of the limits last checked */
};

oracle_point oracle_evaluate(int N, int m, int k)
{
    exact_result e = exact_model(N, m, k);
    return {N, m, k, e, k * e.utilization / 0.001, make_delay_distribution(N, m, k), false};
}

/* A figure within a limit, up to the 1e-12 (relative) by which figures tie in the ranking. */
bool oracle_within(double figure, double limit)
{
    return figure <= limit || figure - limit <= 1e-12 * std::fabs(limit);
}

bool oracle_meets(const oracle_point& p, const plan_constraints& c)
{
    if (!std::isnan(c.max_loss) && !oracle_within(p.exact.loss_ratio, c.max_loss)) return false;
    if (!std::isnan(c.max_delay) && !oracle_within(p.exact.mean_delay, c.max_delay)) return false;
    for (const quantile_limit& q : c.quantiles)
        if (!(delay_quantile(p.law, q.level) <= q.seconds)) return false;
    return true;
}

bool fits(int m, int k)
{
    return 24 * m + 376 * k <= 10000;
}

/* Among the feasible points, by the documented order, ties within 1e-12. */
bool oracle_best(const std::vector<oracle_point>& all, plan_objective objective, oracle_point* best)
{
    std::vector<oracle_point> left;
    for (const oracle_point& p : all)
        if (p.meets) left.push_back(p);
    if (left.empty()) return false;
    auto delay = [](const oracle_point& p) {
        return std::isnan(p.exact.mean_delay) ? INFINITY : p.exact.mean_delay;
    };
    auto keep = [&](auto key, bool largest) {
        double target = largest ? -INFINITY : INFINITY;
        for (const oracle_point& p : left) target = largest ? std::max(target, key(p)) : std::min(target, key(p));
        std::vector<oracle_point> kept;
        for (const oracle_point& p : left)
            if (key(p) == target || std::fabs(key(p) - target) <= 1e-12 * std::fabs(target)) kept.push_back(p);
        left = kept;
    };
    auto throughput = [](const oracle_point& p) { return p.throughput; };
    if (objective == OBJECTIVE_THROUGHPUT) {
        keep(throughput, true);
        keep(delay, false);
    } else {
        keep(delay, false);
        keep(throughput, true);
    }
    *best = *std::min_element(left.begin(), left.end(), [](const oracle_point& a, const oracle_point& b) {
        if (a.m + a.k != b.m + b.k) return a.m + a.k < b.m + b.k;
        if (24 * a.m + 376 * a.k != 24 * b.m + 376 * b.k) return 24 * a.m + 376 * a.k < 24 * b.m + 376 * b.k;
        return a.m < b.m;
    });
    return true;
}

plan_constraints limits(double loss, double delay, std::vector<quantile_limit> quantiles = {})
{
    return {loss, delay, std::move(quantiles)};
}

const double NONE = std::nan("");

struct named_limits {
    const char* name;
    plan_constraints c;
};

const named_limits LIMIT_SETS[] = {
    {"none", limits(NONE, NONE)},
    {"loss 5 %", limits(0.05, NONE)},
    {"loss 0.1 %", limits(0.001, NONE)},
    {"mean 3 ms", limits(NONE, 0.003)},
    {"p99 8 ms", limits(NONE, NONE, {{0.99, 0.008}})},
    {"loss 2 %, mean 4 ms, p50 2 ms, p90 6 ms", limits(0.02, 0.004, {{0.5, 0.002}, {0.9, 0.006}})},
    {"impossible", limits(NONE, 0.0011)},
};

TEST(PlanBest, MatchesExhaustiveSearch)
{
    const int users[] = {1, 3, 7, 20, 45};
    /* Lists that run past the frame: those layouts must be left out. */
    std::vector<int> ms, ks;
    for (int m = 1; m <= 24; ++m) ms.push_back(m);
    for (int m : {60, 200, 395, 401, 402}) ms.push_back(m);
    for (int k : {1, 2, 3, 5, 8, 12, 20, 26}) ks.push_back(k);
    for (int N : users) {
        std::vector<oracle_point> all;
        for (int m : ms)
            for (int k : ks)
                if (fits(m, k)) all.push_back(oracle_evaluate(N, m, k));
        for (const named_limits& l : LIMIT_SETS) {
            for (oracle_point& p : all) p.meets = oracle_meets(p, l.c);
            for (plan_objective objective : {OBJECTIVE_THROUGHPUT, OBJECTIVE_DELAY}) {
                SCOPED_TRACE("N=" + std::to_string(N) + " " + l.name +
                             (objective == OBJECTIVE_DELAY ? " delay" : " throughput"));
                plan_outcome out = plan_best(N, ms, ks, objective, l.c);
                ASSERT_EQ(out.candidates.size(), all.size());
                for (std::size_t i = 0; i < all.size(); ++i) {
                    EXPECT_EQ(out.candidates[i].request_slots, all[i].m);
                    EXPECT_EQ(out.candidates[i].data_slots, all[i].k);
                    EXPECT_EQ(out.candidates[i].meets, all[i].meets) << all[i].m << "," << all[i].k;
                }
                oracle_point best{};
                bool found = oracle_best(all, objective, &best);
                ASSERT_EQ(out.found, found) << out.reason;
                if (!found) continue;
                EXPECT_EQ(out.answer.request_slots, best.m);
                EXPECT_EQ(out.answer.data_slots, best.k);
                EXPECT_EQ(out.answer.throughput, best.throughput);
                EXPECT_EQ(out.answer.delay_mean, best.exact.mean_delay);
            }
        }
    }
}

TEST(PlanBest, WholeFrameBudgetAndTies)
{
    /* 100 users: the best layout fills the frame to the last tenth of a microsecond. */
    plan_outcome out = plan_best(100, {}, {}, OBJECTIVE_THROUGHPUT, limits(NONE, NONE));
    ASSERT_TRUE(out.found);
    EXPECT_EQ(24 * out.answer.request_slots + 376 * out.answer.data_slots, 10000);
    std::size_t fitting = 0;
    for (int m = 1; m <= 401; ++m) fitting += (10000 - 24 * m) / 376;
    EXPECT_EQ(out.candidates.size(), fitting);
    /* One user succeeds every frame whatever the layout: equal throughput, and
       the least delay and fewest slots at one request slot and one data slot. */
    out = plan_best(1, {}, {}, OBJECTIVE_THROUGHPUT, limits(NONE, NONE));
    ASSERT_TRUE(out.found);
    EXPECT_EQ(out.answer.request_slots, 1);
    EXPECT_EQ(out.answer.data_slots, 1);
    /* Three users never have more than three winners: beyond k = 3 only slots are added. */
    out = plan_best(3, {10}, {}, OBJECTIVE_THROUGHPUT, limits(NONE, NONE));
    ASSERT_TRUE(out.found);
    EXPECT_EQ(out.answer.data_slots, 3);
    out = plan_best(3, {403, 500}, {}, OBJECTIVE_THROUGHPUT, limits(NONE, NONE));
    EXPECT_FALSE(out.found);
    EXPECT_NE(out.reason.find("fits the 1 ms frame"), std::string::npos) << out.reason;
}

struct fixed_layout {
    int m, k;
};

TEST(PlanCapacity, MatchesExhaustiveSearch)
{
    const fixed_layout layouts[] = {{1, 1}, {2, 1}, {5, 2}, {10, 3}, {20, 5}, {40, 8}, {30, 26}};
    /* Every limit set bounds the users well below ORACLE_USERS for these m. */
    const int ORACLE_USERS = 400;
    const named_limits sets[] = {
        {"mean 20 ms", limits(NONE, 0.02)},
        {"mean 3 ms", limits(NONE, 0.003)},
        {"p99 30 ms", limits(NONE, NONE, {{0.99, 0.03}})},
        {"p50 2 ms", limits(NONE, NONE, {{0.5, 0.002}})},
        {"loss 1 %, mean 50 ms", limits(0.01, 0.05)},
        {"loss 20 %, p90 40 ms, p999 0.2 s", limits(0.2, NONE, {{0.9, 0.04}, {0.999, 0.2}})},
        {"mean 1.1 ms: not even one user", limits(NONE, 0.0011)},
    };
    for (const fixed_layout& f : layouts) {
        std::vector<oracle_point> all;
        for (int N = 1; N <= ORACLE_USERS; ++N) all.push_back(oracle_evaluate(N, f.m, f.k));
        for (const named_limits& l : sets) {
            SCOPED_TRACE("m=" + std::to_string(f.m) + " k=" + std::to_string(f.k) + " " + l.name);
            int expected = 0;
            for (const oracle_point& p : all)
                if (oracle_meets(p, l.c)) expected = p.N;
            plan_outcome out = plan_capacity(f.m, f.k, l.c);
            ASSERT_EQ(out.found, expected > 0) << out.reason;
            ASSERT_FALSE(out.candidates.empty());
            /* Counts between two evaluated ones were ruled out: each fails the limits. */
            for (std::size_t i = 1; i < out.candidates.size(); ++i)
                for (int N = out.candidates[i - 1].users + 1; N < out.candidates[i].users; ++N)
                    EXPECT_FALSE(oracle_meets(all.at(static_cast<std::size_t>(N - 1)), l.c)) << N;
            if (expected == 0) continue;
            EXPECT_EQ(out.answer.users, expected);
            EXPECT_LT(out.candidates.back().users, ORACLE_USERS) << "the oracle's range is enough";
        }
    }
}

TEST(PlanCapacity, StopsAfterItsScanLimitAndSaysWhere)
{
    /* 40 request slots, 5 data slots, loss 1 %, mean 50 ms: the answer, 5, lies far below the bracket. */
    plan_constraints c = limits(0.01, 0.05);
    plan_outcome whole = plan_capacity(40, 5, c);
    ASSERT_TRUE(whole.found);
    int open = static_cast<int>(whole.candidates.size()); /* the counts evaluated */
    ASSERT_GT(open, 2);
    plan_outcome enough = plan_capacity(40, 5, c, open);
    EXPECT_TRUE(enough.found);
    EXPECT_EQ(enough.answer.users, whole.answer.users);
    plan_outcome short_of_it = plan_capacity(40, 5, c, open - 1);
    EXPECT_FALSE(short_of_it.found);
    EXPECT_EQ(short_of_it.candidates.size(), static_cast<std::size_t>(open - 1));
    EXPECT_NE(short_of_it.reason.find("down to " + std::to_string(whole.candidates[1].users)),
              std::string::npos)
        << short_of_it.reason;
}

/*
** The counts that the closed-form bound on the loss ratio rules out are
** skipped unevaluated; the answer must be the plain search's, the largest
** count that meets every limit, on layouts where the bound skips much, little
** or nothing.
*/
TEST(PlanCapacity, CountsRuledOutByTheLossBoundChangeNoAnswer)
{
    /* A mean delay of 20 ms keeps every count above about 3 m out: the oracle's range. */
    const int ORACLE_USERS = 110;
    const double losses[] = {0, 1e-4, 0.01, 0.1, 0.3, 0.6, 0.95, 1};
    for (int m : {2, 4, 8, 16, 32})
        for (int k : {1, 3, 8}) {
            std::vector<oracle_point> all;
            for (int N = 1; N <= ORACLE_USERS; ++N) all.push_back(oracle_evaluate(N, m, k));
            for (double loss : losses)
                for (bool quantile : {false, true}) {
                    plan_constraints c = quantile ? limits(loss, NONE, {{0.9, 0.03}})
                                                  : limits(loss, 0.02);
                    SCOPED_TRACE("m=" + std::to_string(m) + " k=" + std::to_string(k) +
                                 " loss " + std::to_string(loss) + (quantile ? " p90" : ""));
                    int expected = 0;
                    for (const oracle_point& p : all)
                        if (oracle_meets(p, c)) expected = p.N;
                    ASSERT_FALSE(oracle_meets(all.back(), c)) << "the oracle's range is enough";
                    plan_outcome out = plan_capacity(m, k, c);
                    ASSERT_EQ(out.found, expected > 0) << out.reason;
                    if (expected > 0) {
                        EXPECT_EQ(out.answer.users, expected);
                    }
                }
        }
    /* Many request slots: the counts between the bracket and the answer are all ruled out. */
    plan_outcome wide = plan_capacity(100000, 50, limits(0.5, 1));
    ASSERT_TRUE(wide.found) << wide.reason;
    EXPECT_EQ(wide.answer.users, 100);
    EXPECT_GT(evaluate_layout(101, 100000, 50, no_constraints()).loss, 0.5);
    EXPECT_LE(wide.candidates.size(), 3u) << "the counts in between are not evaluated";
    EXPECT_NE(wide.method.find("save the "), std::string::npos) << wide.method;
}

TEST(PlanCapacity, LossAloneDoesNotBoundTheUsers)
{
    /* Loss at 10 request slots, 2 data slots: it rises, then falls back to 0. */
    EXPECT_GT(exact_model(30, 10, 2).loss_ratio, 0.01);
    EXPECT_LT(exact_model(200, 10, 2).loss_ratio, 0.01);
    plan_outcome out = plan_capacity(10, 2, limits(0.01, NONE));
    EXPECT_FALSE(out.found);
    EXPECT_NE(out.reason.find("does not bound the users"), std::string::npos) << out.reason;
    EXPECT_TRUE(out.candidates.empty());
    out = plan_capacity(10, 2, limits(NONE, NONE));
    EXPECT_FALSE(out.found);
    EXPECT_NE(out.reason.find("no constraint bounds the users"), std::string::npos) << out.reason;
}

TEST(PlanDataSlots, MatchesExhaustiveSearch)
{
    struct users_on_slots {
        int N, m;
    };
    const users_on_slots cases[] = {{1, 1}, {4, 1}, {5, 3}, {20, 20}, {60, 40}, {200, 120}, {300, 380}, {50, 401}};
    const named_limits sets[] = {
        {"none", limits(NONE, NONE)},
        {"loss 5 %", limits(0.05, NONE)},
        {"loss 0.01 %", limits(1e-4, NONE)},
        {"loss 0", limits(0.0, NONE)},
        {"loss 10 %, mean 6 ms", limits(0.1, 0.006)},
        {"loss 1 %, p99 12 ms", limits(0.01, NONE, {{0.99, 0.012}})},
        {"mean 1.1 ms", limits(NONE, 0.0011)},
    };
    for (const users_on_slots& c : cases) {
        std::vector<oracle_point> all;
        for (int k = 1; fits(c.m, k); ++k) all.push_back(oracle_evaluate(c.N, c.m, k));
        for (const named_limits& l : sets) {
            SCOPED_TRACE("N=" + std::to_string(c.N) + " m=" + std::to_string(c.m) + " " + l.name);
            int expected = 0;
            for (const oracle_point& p : all)
                if (expected == 0 && oracle_meets(p, l.c)) expected = p.k;
            plan_outcome out = plan_data_slots(c.N, c.m, l.c);
            ASSERT_EQ(out.found, expected > 0) << out.reason;
            if (expected > 0) {
                EXPECT_EQ(out.answer.data_slots, expected);
            }
            for (std::size_t i = 1; i < out.candidates.size(); ++i)
                EXPECT_LT(out.candidates[i - 1].data_slots, out.candidates[i].data_slots);
        }
    }
    plan_outcome out = plan_data_slots(10, 402, limits(NONE, NONE));
    EXPECT_FALSE(out.found);
    EXPECT_NE(out.reason.find("no data slot fits"), std::string::npos) << out.reason;
}

/* The figures of a layout are the exact model's, bit for bit, and its quantiles the delay law's. */
TEST(PlanPoint, FiguresAreTheExactModels)
{
    for (fixed_layout f : {fixed_layout{120, 18}, fixed_layout{1, 3}, fixed_layout{500, 30}}) {
        plan_point p = evaluate_layout(200, f.m, f.k, limits(NONE, NONE));
        exact_result e = exact_model(200, f.m, f.k);
        EXPECT_TRUE(p.loss == e.loss_ratio || (std::isnan(p.loss) && std::isnan(e.loss_ratio)));
        EXPECT_EQ(p.utilization, e.utilization);
        EXPECT_EQ(p.throughput, f.k * e.utilization / 0.001);
        delay_distribution law = make_delay_distribution(200, f.m, f.k);
        for (int i = 0; i < PLAN_QUANTILES; ++i) {
            double q = delay_quantile(law, PLAN_QUANTILE_LEVELS[i]);
            EXPECT_TRUE(p.delay_quantile[i] == q || (std::isnan(q) && std::isnan(p.delay_quantile[i])));
        }
    }
}

/*
** Limits equal to exact values, from an exact enumeration of every choice of
** slots (fractions): each is met, and the same limit a little tighter (by
** 1e-9, far beyond the model's precision) is not.  Loss ratios and mean
** delays that are short decimals, and delay quantiles that are ties (a level
** reached exactly at a lattice point).
*/
TEST(PlanLimits, ExactValuesMeetTheirLimits)
{
    struct limit_case {
        int N, m, k;
        const char* what; /* "loss", "mean" or a quantile level */
        double value;
    };
    const limit_case cases[] = {
        {2, 2, 1, "loss", 0.5},      {4, 3, 1, "loss", 0.375},     {4, 5, 2, "loss", 0.1875},
        {4, 5, 3, "loss", 0.09375},  {4, 6, 1, "loss", 0.6},       {4, 6, 3, "loss", 0.12},
        {5, 5, 3, "loss", 0.0375},   {5, 5, 4, "loss", 0.01875},   {6, 3, 1, "loss", 0.15625},
        {3, 5, 2, "loss", 0.25},     {2, 2, 1, "mean", 0.0020412}, {2, 2, 2, "mean", 0.00206},
        {3, 3, 2, "mean", 0.00229992}, {4, 5, 1, "mean", 0.001997925}, {4, 6, 4, "mean", 0.001810096},
        {6, 3, 1, "mean", 0.00763615}, {3, 6, 3, "mean", 0.00151608}, {1, 5, 1, "mean", 0.0010448},
        {3, 4, 3, "0.5", 0.0011176}, {3, 4, 9, "0.5", 0.0011176}, {2, 2, 2, "0.75", 0.00208},
        {2, 4, 1, "0.75", 0.0010472}, {3, 2, 3, "0.25", 0.0010424}, {1, 4, 2, "0.5", 0.0010424},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.N) + " " + std::to_string(c.m) + " " + std::to_string(c.k) + " " +
                     c.what);
        for (double scale : {1.0, 1.0 - 1e-9}) {
            double limit = c.value * scale;
            plan_constraints l = limits(NONE, NONE);
            if (std::string(c.what) == "loss")
                l.max_loss = limit;
            else if (std::string(c.what) == "mean")
                l.max_delay = limit;
            else
                l.quantiles.push_back({std::strtod(c.what, nullptr), limit});
            EXPECT_EQ(evaluate_layout(c.N, c.m, c.k, l).meets, scale == 1.0) << scale;
        }
    }
}

/* The answers that limits at such values change. */
TEST(PlanLimits, AnswersAtTiedLimits)
{
    /* p50 of 3 users, 4 request slots, 3 data slots: P(D <= 1.1176 ms) = 1/2. */
    plan_point tied = evaluate_layout(3, 4, 3, limits(NONE, NONE));
    EXPECT_EQ(tied.delay_quantile[0], 0.0011176);
    /* The mean delay of 2 users on 2 request slots and 1 data slot is 2.0412 ms exactly. */
    plan_outcome two = plan_capacity(2, 1, limits(NONE, 0.0020412));
    ASSERT_TRUE(two.found) << two.reason;
    EXPECT_EQ(two.answer.users, 2);
    plan_outcome one = plan_capacity(2, 1, limits(NONE, 0.0020411));
    ASSERT_TRUE(one.found) << one.reason;
    EXPECT_EQ(one.answer.users, 1);
    /* At the tied median 3 users fit, one request slot's time less only 2. */
    plan_outcome at = plan_capacity(4, 3, limits(NONE, NONE, {{0.5, 0.0011176}}));
    ASSERT_TRUE(at.found) << at.reason;
    EXPECT_EQ(at.answer.users, 3);
    plan_outcome under = plan_capacity(4, 3, limits(NONE, NONE, {{0.5, 0.0011175}}));
    ASSERT_TRUE(under.found) << under.reason;
    EXPECT_EQ(under.answer.users, 2);
    /* A loss limit equal to the loss ratio 0.1875 of 4 users on 5 request slots: 2 data slots. */
    plan_outcome slots = plan_data_slots(4, 5, limits(0.1875, NONE));
    ASSERT_TRUE(slots.found) << slots.reason;
    EXPECT_EQ(slots.answer.data_slots, 2);
    /* Far in the tail, the exact frame count. */
    EXPECT_EQ(evaluate_layout(100, 4, 1, limits(NONE, NONE)).delay_quantile[3], 16153694590.41304);
}

/* ---- Verification by simulation. ---- */

TEST(PlanVerify, IntervalsCoverTheExactValuesWithAFixedSeed)
{
    struct verified_case {
        int N, m, k, replications;
        double transient, time;
    };
    const verified_case cases[] = {
        {20, 30, 5, 6, 0.1, 2.0}, {200, 103, 20, 6, 0.1, 2.0}, {100, 72, 22, 10, 0.2, 1.0}, {1, 4, 2, 6, 0.1, 1.0},
    };
    for (const verified_case& c : cases) {
        SCOPED_TRACE("N=" + std::to_string(c.N) + " m=" + std::to_string(c.m) + " k=" + std::to_string(c.k));
        plan_options o{};
        o.run = {-1, c.transient, c.time};
        o.replications = c.replications;
        plan_point answer = evaluate_layout(c.N, c.m, c.k, no_constraints());
        point_result r = verify_answer(o, answer, 4);
        EXPECT_EQ(r.replications, c.replications);
        EXPECT_EQ(r.flags, 0u) << format_flags(r.flags);
        const interval* simulated[] = {&r.loss_ratio, &r.utilization, &r.mean_delay};
        const double exact[] = {answer.loss, answer.utilization, answer.delay_mean};
        for (int i = 0; i < 3; ++i) {
            EXPECT_LE(simulated[i]->low, exact[i]) << i;
            EXPECT_GE(simulated[i]->high, exact[i]) << i;
        }
        EXPECT_EQ(r.exact.mean_delay, answer.delay_mean);
    }
}

TEST(PlanVerify, FlagsOfTheCampaignApply)
{
    /* Sixty users on ten request slots wait half a second: 0.1 s of warm-up is short. */
    plan_options o{};
    o.run = {-1, 0.1, 1.0};
    o.replications = 6;
    point_result r = verify_answer(o, evaluate_layout(60, 10, 1, no_constraints()), 2);
    EXPECT_EQ(format_flags(r.flags), "warmup;window");
}

/* ---- The program. ---- */

cli_output run_plan_program(const std::vector<std::string>& args)
{
    return run_cli(RMACPLAN_PATH, "rmacplan", args);
}

TEST(PlanCommandLine, MessagesAndOutputsMatchTheReference)
{
    const char* file = RMAC_LOCAL_GOLDEN_DIR "/plan_cli.txt";
    ASSERT_GE(read_cli_cases(file).size(), 30u);
    expect_cli_cases(file, RMACPLAN_PATH, "rmacplan");
}

TEST(PlanCommandLine, OutputFileIsReplacedOnlyByAnAnswer)
{
    scratch_directory dir;
    fs::path output = dir.path / "answer.csv";
    std::ofstream(output) << "old\n";
    const std::vector<std::string> question = {"data-slots", "--users", "200", "--request-slots", "120",
                                               "--csv", "--output", output.string()};
    std::vector<std::string> impossible = question;
    impossible.insert(impossible.end(), {"--max-delay", "0.001"});
    cli_output r = run_plan_program(impossible);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(output.string()), "old\n");

    std::vector<std::string> into_directory = question;
    into_directory.back() = dir.path.string();
    r = run_plan_program(into_directory);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;

    r = run_plan_program(question);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    cli_output to_stdout = run_plan_program(std::vector<std::string>(question.begin(), question.end() - 2));
    EXPECT_EQ(read_file(output.string()), to_stdout.out);
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"answer.csv", "answer.csv.provenance"})) << "no temporary file is left behind";
}

TEST(PlanCommandLine, SearchProgressOnATerminalIsErasedBeforeTheAnswer)
{
    struct progress_case {
        std::vector<std::string> args;
        const char* first_line; /* drawn at the first layout */
    };
    const progress_case cases[] = {
        {{"capacity", "--request-slots", "40", "--data-slots", "5", "--max-loss", "0.01",
          "--max-delay", "0.05"},
         "\rrmacplan: capacity: 1 layout evaluated\033[K"},
        {{"best", "--users", "30", "--request-slots", "5,10", "--data-slots", "2,3"},
         "\rrmacplan: best: 1 of 4 layouts evaluated\033[K"},
    };
    for (const progress_case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        cli_output plain = run_cli(RMACPLAN_PATH, "rmacplan", c.args);
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.err, "") << "no progress where standard error is no terminal";
        cli_output terminal = run_on_terminal(RMACPLAN_PATH, "rmacplan", c.args);
        EXPECT_EQ(terminal.status, 0) << terminal.out;
        const std::string& seen = terminal.out;
        EXPECT_EQ(seen.find(c.first_line), 0u) << seen;
        /* The terminal turns each newline into a carriage return and a newline. */
        std::string report;
        for (char ch : plain.out) report += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
        ASSERT_GE(seen.size(), report.size() + 4);
        EXPECT_EQ(seen.substr(seen.size() - report.size() - 4), "\r\033[K" + report);
    }
}

TEST(PlanCommandLine, FullStandardOutputIsAFailure)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    cli_output r = run_in_child([] {
        if (!std::freopen("/dev/full", "w", stdout)) std::_Exit(98);
        const char* argv[] = {"rmacplan", "point", "--users", "3", "--request-slots", "4", "--data-slots", "2"};
        std::_Exit(plan_command_main(8, argv));
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacplan: cannot write to standard output: No space left on device\n");
}

} // namespace
