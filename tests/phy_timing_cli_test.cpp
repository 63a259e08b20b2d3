/*
** rmacsweep and rmacplan with frame and slot times other than the default:
** scaling every time scales every delay they write and leaves the ratios;
** parts of other times are not merged, nor drawn under other times; the
** timing is named where it is not the default and only there; and a time
** that is no positive finite number, or that no lattice holds, is refused.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli_runner.h"
#include "point/csv.h"
#include "sweep/journal.h"
#include "sweep/options.h"
#include "sweep/plot.h"
#include "point/runner.h"

namespace {

std::string number(double x)
{
    std::ostringstream s;
    // Seventeen significant digits bring a double back unchanged when it is read again, so a
    // program gets exactly the product computed here. Equal texts thus mean equal values, and two
    // NaNs of the same sign also compare equal as text, which they would not as doubles.
    s.precision(17);
    s << x;
    return s.str();
}

/* The timing options of the default times scaled by c. */
std::vector<std::string> timing_words(double c)
{
    // All three times are scaled together, so their proportions, and with them which slots fit in
    // a frame, stay as in the default timing.
    return {"--frame-length", number(FRAME_LENGTH * c), "--request-slot-time",
            number(REQUEST_SLOT_TIME * c), "--data-slot-time", number(DATA_SLOT_TIME * c)};
}

cli_output sweep(const std::vector<std::string>& args, const std::string& directory = "")
{
    // Relative file names in the arguments resolve against the directory, which is how the merge
    // test finds its parts again.
    return run_cli(RMACSWEEP_PATH, "rmacsweep", args, {directory, ""});
}

cli_output plan(const std::vector<std::string>& args)
{
    return run_cli(RMACPLAN_PATH, "rmacplan", args);
}

/* The rows of a CSV with header. */
std::vector<point_result> rows_of(const std::string& csv)
{
    std::vector<point_result> rows;
    std::istringstream in(csv);
    std::string line;
    // Drops the header. Output without data rows gives an empty vector, so callers check the
    // number of rows before they index.
    std::getline(in, line);
    while (std::getline(in, line)) {
        point_result r;
        run_parameters p;
        std::string why;
        // A row that does not parse fails the test but is still pushed, which keeps the later rows
        // at their own positions.
        EXPECT_TRUE(parse_csv_row(line, &r, &p, &why)) << why << ": " << line;
        rows.push_back(r);
    }
    return rows;
}

/* Delays relative to c; a power of two scales them exactly. */
struct factor_case {
    // Multiplying by 2 or 0.5 changes only the exponent of a double, so those factors get
    // tolerance 0; 3 and 10 round in each product and get 1e-12, relative to the scaled value.
    double c;
    double tolerance;
};
const factor_case FACTORS[] = {{2.0, 0.0}, {0.5, 0.0}, {3.0, 1e-12}, {10.0, 1e-12}};

void expect_scaled(double scaled, double base, const factor_case& f, const char* what)
{
    // A delay that is undefined in the base run must stay undefined when scaled. EXPECT_NEAR would
    // fail on two NaNs, so they are handled first.
    if (std::isnan(base)) {
        EXPECT_TRUE(std::isnan(scaled)) << what;
        return;
    }
    // With tolerance 0 this demands equality.
    EXPECT_NEAR(scaled, base * f.c, f.tolerance * std::fabs(base * f.c)) << what;
}

/*
** Warm-up and end between the grid points of 0.1 us on which the default
** timing's events lie, so that no rounding of a scaled time moves one
** across; four layouts, the last with subframes longer than the frame.
*/
const std::vector<std::string> GRID = {"--users", "5,12", "--request-slots", "8,200",
                                       "--data-slots", "3,30"};

TEST(SweepTiming, ScaledTimesScaleEveryDelayColumnAndLeaveTheRatios)
{
    // Both ways of producing a row are tested, since the exact values and the simulated intervals
    // are computed separately. Each pass takes one base run and compares every scaled run with it
    // row by row.
    for (bool exact_only : {false, true}) {
        SCOPED_TRACE(exact_only ? "exact only" : "simulated");
        auto run = [&](double c) {
            // In steps of 0.1 us the warm-up 0.02000005 s is 200000.5 steps, half way between two
            // grid points. Scaling by c scales the grid too, so it stays half way.
            std::vector<std::string> args =
                with(GRID, {"--transient", number(0.02000005 * c), "--time", number(0.30000005 * c)});
            args = with(args, exact_only ? std::vector<std::string>{"--exact-only"}
                                         : std::vector<std::string>{"--replications", "3"});
            // The base run gets no timing options at all, so it also shows that the built-in
            // defaults are the times that timing_words scales.
            if (c != 1.0) args = with(args, timing_words(c));
            cli_output r = sweep(args);
            EXPECT_EQ(r.status, 0) << r.err;
            return rows_of(r.out);
        };
        const std::vector<point_result> base = run(1.0);
        // Two values for each of three options give 2 * 2 * 2 = 8 rows.
        ASSERT_EQ(base.size(), 8u);
        for (const factor_case& f : FACTORS) {
            SCOPED_TRACE("c=" + number(f.c));
            const std::vector<point_result> scaled = run(f.c);
            ASSERT_EQ(scaled.size(), base.size());
            for (std::size_t i = 0; i < base.size(); ++i) {
                const point_result &a = base[i], &b = scaled[i];
                SCOPED_TRACE(i);
                EXPECT_EQ(b.replications, a.replications);
                EXPECT_EQ(b.flags, a.flags);
                // Loss and utilization carry no unit of time, so they must match to the last digit
                // even for factors 3 and 10. Comparing texts lets NaN fields match as well.
                for (const auto& [x, y] : {std::pair{a.loss_ratio, b.loss_ratio},
                                           std::pair{a.utilization, b.utilization}}) {
                    EXPECT_EQ(number(y.mean), number(x.mean));
                    EXPECT_EQ(number(y.low), number(x.low));
                    EXPECT_EQ(number(y.high), number(x.high));
                }
                EXPECT_EQ(number(b.exact.loss_ratio), number(a.exact.loss_ratio));
                EXPECT_EQ(number(b.exact.utilization), number(a.exact.utilization));
                expect_scaled(b.mean_delay.mean, a.mean_delay.mean, f, "delay mean");
                expect_scaled(b.mean_delay.low, a.mean_delay.low, f, "delay low");
                expect_scaled(b.mean_delay.high, a.mean_delay.high, f, "delay high");
                /* The exact delay: four products and sums, each rounded anew. */
                factor_case loose{f.c, std::max(f.tolerance, 2e-15)};
                // Factors 2 and 0.5 are allowed 2e-15 here instead of 0, about nine times the
                // spacing of doubles near 1; factors 3 and 10 keep their 1e-12.
                expect_scaled(b.exact.mean_delay, a.exact.mean_delay, loose, "exact delay");
            }
        }
    }
}

TEST(SweepTiming, OnlyOtherTimesEnterTheIdentityAndEveryProvenanceNamesThem)
{
    std::string message;
    sweep_options o;
    const char* const plain[] = {"rmacsweep", "--users", "3", "--request-slots", "4",
                                 "--data-slots", "2"};
    ASSERT_EQ(parse_sweep_arguments(7, plain, 1, &o, &message), PARSE_RUN) << message;
    // Under the default timing the identity must not mention the times, so it reads the same as
    // for a run that knows no timing options.
    EXPECT_EQ(run_identity(o).find("frame-length"), std::string::npos);
    const char* const other[] = {"rmacsweep", "--users", "3", "--request-slots", "4",
                                 "--data-slots", "2", "--data-slot-time", "5e-5"};
    ASSERT_EQ(parse_sweep_arguments(9, other, 1, &o, &message), PARSE_RUN) << message;
    // Only the data slot time was given, yet all three times are named. They are written with 17
    // digits, which is why 2.4e-6 appears as 2.3999999999999999e-06.
    EXPECT_NE(run_identity(o).find(" frame-length=0.001 request-slot-time=2.3999999999999999e-06 "
                                   "data-slot-time=5.0000000000000002e-05"),
              std::string::npos)
        << run_identity(o);

    scratch_directory dir;
    const std::vector<std::string> run = {"--users", "3,6", "--request-slots", "4",
                                          "--data-slots", "2", "--time", "0.3", "--replications", "2"};
    const std::vector<std::string> phy = timing_words(2.0);
    // Both shards run with doubled times and leave their CSV, with its provenance beside it, in
    // the scratch directory for the merges below.
    for (int shard = 0; shard < 2; ++shard) {
        cli_output r = sweep(with(with(run, phy), {"--shard", std::to_string(shard) + "/2",
                                                   "--output", "part-" + std::to_string(shard) + ".csv"}),
                             dir.path.string());
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // The leading newline ties the match to the start of a line. The value is the default 0.001 s
    // times 2.
    EXPECT_NE(read_file((dir.path / "part-0.csv.provenance").string()).find("\nframe-length=0.002\n"),
              std::string::npos);
    /* Merged from the provenance alone, the parts are the run with those times. */
    cli_output merged = sweep({"merge", "part-0.csv", "part-1.csv"}, dir.path.string());
    ASSERT_EQ(merged.status, 0) << merged.err;
    // The unsharded run is the reference: the merged parts must reproduce its output byte for
    // byte, row order included.
    cli_output whole = sweep(with(run, phy));
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(merged.out, whole.out);
    // Without this check the comparison above would also pass if the timing options were ignored
    // everywhere.
    EXPECT_NE(sweep(run).out, whole.out) << "the times decide the delays";
    /* Another time given is refused, naming it; so is a drawing under other times. */
    cli_output refused = sweep({"merge", "--frame-length", "0.001", "part-0.csv", "part-1.csv"},
                               dir.path.string());
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("frame-length 0.001"), std::string::npos) << refused.err;
    cli_output drawn = sweep({"plot", "part-0.csv", "--plot", "p.svg", "--data-slot-time", "1e-4"},
                             dir.path.string());
    EXPECT_EQ(drawn.status, 1);
    EXPECT_NE(drawn.err.find("--data-slot-time gives 0.0001 s"), std::string::npos) << drawn.err;
    /* A part of the default times merged as one of these: its rows name other times no more
       than they name these, but its provenance does. */
    cli_output plain_part = sweep(with(run, {"--shard", "1/2", "--output", "plain-1.csv"}),
                                  dir.path.string());
    ASSERT_EQ(plain_part.status, 0) << plain_part.err;
    cli_output mixed = sweep({"merge", "part-0.csv", "plain-1.csv"}, dir.path.string());
    EXPECT_EQ(mixed.status, 1);
    EXPECT_NE(mixed.err.find("frame-length"), std::string::npos) << mixed.err;
}

plot_row row_of(int users, const frame_timing& timing)
{
    // An exact-only row: no replications, and NaN for the simulated intervals. The loss grows with
    // the users, 0.3 for 3 and 0.5 for 5, so two such rows give distinct points, while the timing
    // is the same for both.
    plot_row r{};
    r.point = {users, 4, 2};
    r.seed = -1;
    r.transient_time = 0.1;
    r.simulation_time = 1;
    r.replications = 0;
    r.loss_ratio = r.utilization = r.mean_delay = {NAN, NAN, NAN};
    r.exact = {0.1 * users, 0.5, 0.002};
    r.timing = timing;
    return r;
}

TEST(PlotTiming, TheTitleNamesTimesOnlyWhenTheyAreNotTheDefault)
{
    struct title_case {
        frame_timing timing;
        std::vector<std::string> named; /* parts of the title; empty: no timing at all */
    };
    const title_case cases[] = {
        {{}, {}},
        {{0.002, 5e-6, 1e-4}, {"frame 2 ms", "request slot 5 \u00b5s", "data slot 100 \u00b5s"}},
        {{2.5, 2.4e-6, 3.76e-5}, {"frame 2.5 s"}},
    };
    // Each script is built from two rows of one timing, and its whole text is searched for the
    // phrases a title would use.
    for (const title_case& c : cases) {
        SCOPED_TRACE(c.timing.frame_length);
        plot_script script;
        std::string message;
        ASSERT_TRUE(plot_script_text({row_of(3, c.timing), row_of(5, c.timing)},
                                     default_plot_style(), "out.svg", PLOT_SVG, &script, &message))
            << message;
        // The default frame is 1 ms, so a title that named it would contain "frame 1".
        if (c.named.empty()) {
            EXPECT_EQ(script.script.find("frame 1"), std::string::npos);
            EXPECT_EQ(script.script.find("request slot "), std::string::npos);
            EXPECT_EQ(script.script.find("data slot "), std::string::npos);
        }
        for (const std::string& part : c.named)
            EXPECT_NE(script.script.find(part), std::string::npos) << part << "\n" << script.script;
        // A single named part means only the frame differs from the default, so the request slot
        // must stay out of the title. That case also fixes the unit: 2.5 s, not 2500 ms.
        if (c.named.size() == 1) {
            EXPECT_EQ(script.script.find("request slot "), std::string::npos);
        }
    }
}

TEST(SweepTiming, TimesThatAreNoPositiveFiniteNumberAreRefused)
{
    const char* const options[] = {"--frame-length", "--request-slot-time", "--data-slot-time"};
    // Several of these would pass a plain strtod: nan and inf parse, 1e400 overflows to infinity,
    // 2ms parses up to its suffix, and 0x1p-10 is 0.0009765625 in hexadecimal. The check must
    // therefore look at the text as well as the value.
    const char* const values[] = {"0", "-1e-3", "nan", "inf", "1e400", "2ms", "", "0x1p-10"};
    for (const char* option : options)
        for (const char* value : values) {
            SCOPED_TRACE(std::string(option) + " " + value);
            // The rest of the command line is valid, so the time alone causes the refusal. Both
            // programs must give the same sentence, with only their own name in front.
            cli_output r = sweep(with(GRID, {option, value}));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string("rmacsweep: ") + option +
                                 ": expected a positive, finite number of seconds as a decimal "
                                 "number, such as 0.002 or 5e-6: " + value + "\n");
            cli_output p = plan({"point", "--users", "3", "--request-slots", "4", "--data-slots",
                                 "2", option, value});
            EXPECT_EQ(p.status, 1);
            EXPECT_EQ(p.err, std::string("rmacplan: ") + option +
                                 ": expected a positive, finite number of seconds as a decimal "
                                 "number, such as 0.002 or 5e-6: " + value + "\n");
        }
    /* The end of a run must lie where a shorter frame still advances the clock. */
    cli_output late = sweep(with(GRID, {"--frame-length", "1e-5", "--time", "1.5e11"}));
    EXPECT_EQ(late.status, 1);
    // From 2^37 s, about 1.37e11, neighbouring doubles are 2^-15 s or 3.05e-5 s apart, so adding a
    // frame of 1e-5 s rounds back to the same time. Just below, the spacing is 1.53e-5 s and the
    // sum still moves. The end of 1.5e11 s lies beyond the limit.
    EXPECT_NE(late.err.find("--time: with a frame length of 1e-05 s the simulation time must be "
                            "below 2^37 s"),
              std::string::npos)
        << late.err;
    // A million request slots of 1e6 s make a subframe of 1e12 s, beyond both the 1 ms frame and
    // 2^39 s, about 5.5e11.
    cli_output span = sweep({"--users", "2", "--request-slots", "1000000", "--data-slots", "1",
                             "--request-slot-time", "1e6"});
    EXPECT_EQ(span.status, 1);
    EXPECT_NE(span.err.find("more than a frame and 2^39 s"), std::string::npos) << span.err;
}

/* rmacplan's CSV answer: the header and one row of numbers. */
std::vector<double> answer_of(const cli_output& r)
{
    std::vector<double> values;
    std::string row = r.out.substr(r.out.find('\n') + 1);
    std::istringstream in(row.substr(0, row.find('\n')));
    // std::stod throws on a field that does not begin with a number, so a malformed answer fails
    // the test instead of giving a wrong value.
    for (std::string field; std::getline(in, field, ',');) values.push_back(std::stod(field));
    return values;
}

TEST(PlanTiming, ScaledTimesScaleTheDelaysAndTheFrameRateOfEveryAnswer)
{
    /* Columns: users, m, k, loss, utilization, throughput, mean delay, p50, p90, p99, p99.9. */
    struct question {
        std::vector<std::string> args;
        // Either empty, or the option and its seconds, or the option, a prefix and its seconds.
        // The prefix holds the probability of a quantile, which must not be scaled.
        std::vector<std::string> delay_limits; /* seconds of the default timing, scaled with it */
    };
    const question questions[] = {
        {{"point", "--users", "200", "--request-slots", "120", "--data-slots", "18"}, {}},
        {{"point", "--users", "30", "--request-slots", "500", "--data-slots", "30"}, {}},
        {{"best", "--users", "60", "--request-slots", "10:100:15", "--max-loss", "0.05"}, {}},
        {{"capacity", "--request-slots", "40", "--data-slots", "8"}, {"--max-delay", "0.004"}},
        {{"data-slots", "--users", "100", "--request-slots", "60", "--max-loss", "0.05"},
         {"--max-delay-quantile", "0.9:", "0.02"}},
    };
    for (const question& q : questions) {
        // The third word tells the two point questions apart: 200 users and 30 users.
        SCOPED_TRACE(q.args[0] + " " + q.args[2]);
        auto ask = [&](double c) {
            std::vector<std::string> args = with(q.args, {"--csv"});
            if (q.delay_limits.size() == 2)
                args = with(args, {q.delay_limits[0], number(std::stod(q.delay_limits[1]) * c)});
            // The prefix and the scaled limit form one argument: for c = 2, "0.9:" is followed by
            // the text of 0.04.
            if (q.delay_limits.size() == 3)
                args = with(args, {q.delay_limits[0],
                                   q.delay_limits[1] + number(std::stod(q.delay_limits[2]) * c)});
            if (c != 1.0) args = with(args, timing_words(c));
            cli_output r = plan(args);
            EXPECT_EQ(r.status, 0) << r.err;
            return answer_of(r);
        };
        const std::vector<double> base = ask(1.0);
        ASSERT_EQ(base.size(), 11u);
        for (const factor_case& f : FACTORS) {
            SCOPED_TRACE("c=" + number(f.c));
            const std::vector<double> scaled = ask(f.c);
            ASSERT_EQ(scaled.size(), base.size());
            // The chosen layout, loss and utilization must be identical for every factor. A search
            // whose delay limit scales with the times faces the same decisions, so it has to pick
            // the same layout.
            for (int i = 0; i < 5; ++i) EXPECT_EQ(scaled[i], base[i]) << "column " << i;
            // Throughput is a rate per second, so it is divided by the factor: times twice as long
            // halve it.
            EXPECT_NEAR(scaled[5], base[5] / f.c, std::max(f.tolerance, 1e-15) * base[5] / f.c);
            // The mean delay and the four quantiles are times and grow with the factor. The floor
            // of 2e-15 leaves room for rounding where the factor itself is exact.
            for (int i = 6; i < 11; ++i)
                EXPECT_NEAR(scaled[i], base[i] * f.c, std::max(f.tolerance, 2e-15) * base[i] * f.c)
                    << "column " << i;
        }
    }
}

TEST(PlanTiming, AnswersNameOtherTimesAndRefuseThoseNoLatticeHolds)
{
    const std::vector<std::string> point = {"point", "--users", "20", "--request-slots", "30",
                                            "--data-slots", "5"};
    cli_output plain = plan(point);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // With the default times the answer has no timing line, though it still states the frame it
    // was planned for.
    EXPECT_EQ(plain.out.find("timing"), std::string::npos);
    EXPECT_NE(plain.out.find("of the 1 ms frame"), std::string::npos);
    cli_output other = plan(with(point, {"--frame-length", "0.0025", "--data-slot-time", "1e-4"}));
    ASSERT_EQ(other.status, 0) << other.err;
    // The request slot was not given but is listed with its default of 2.4 us, so a reader sees
    // the complete timing.
    EXPECT_NE(other.out.find("  timing          frame 2.5 ms, request slot 2.4 us, data slot 100 us\n"),
              std::string::npos)
        << other.out;
    // 30 request slots of 2.4 us take 72 us and 5 data slots of 100 us take 500 us, together 572
    // us.
    EXPECT_NE(other.out.find("  subframes       572 us of the 2.5 ms frame\n"), std::string::npos)
        << other.out;
    /* The budget is the frame given. */
    cli_output none = plan({"data-slots", "--users", "1", "--request-slots", "400", "--frame-length",
                            "0.002", "--request-slot-time", "5e-6", "--data-slot-time", "1e-4"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "rmacplan: data-slots: 400 request slots take 2000 us: no data slot fits "
                        "beside them in the 2 ms frame\n");
    cli_output best = plan({"best", "--users", "10", "--request-slots", "360,380,400", "--data-slots",
                            "1:3:1", "--frame-length", "0.002", "--request-slot-time", "5e-6",
                            "--data-slot-time", "1e-4"});
    EXPECT_EQ(best.status, 0) << best.err;
    // Of the nine combinations, 360 request slots take 1800 us and leave room for 1 or 2 data
    // slots, 380 take 1900 us and leave room for 1, and 400 leave none: three layouts. Two of them
    // fill the frame exactly and still count as fitting.
    EXPECT_NE(best.out.find("of every one of the 3 layouts that fit the 2 ms frame"),
              std::string::npos)
        << best.out;
    // Both times are positive and finite, so only the delay law can refuse them. Written as whole
    // numbers of decimal steps they need steps of 1e-19 s and 1e-14 s, which would divide the 1 ms
    // frame into 1e16 and 1e11 steps.
    for (const char* time : {"3.33333333333333e-5", "2.5e-13"}) {
        SCOPED_TRACE(time);
        cli_output r = plan(with(point, {"--data-slot-time", time}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("the exact delay law needs times that are whole numbers of a common "
                             "decimal step"),
                  std::string::npos)
            << r.err;
    }
}

} // namespace
