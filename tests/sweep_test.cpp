/*
** Tests of rmacsweep: value lists and grid order, the CSV, agreement with
** rmacsim and the reference outputs, shards, the command line's messages and
** statuses, output files, plots, the progress bar, and the simulation
** against the exact model.
*/
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>


#include "tests/cli_runner.h"
#include "sweep/command.h"
#include "point/csv.h"
#include "rmacsim/exact_model.h"
#include "point/grid.h"
#include "sweep/options.h"
#include "plan/plan_options.h"
#include "sweep/plot.h"
#include "point/runner.h"
#include "rmacsim/tool.h"

namespace {

namespace fs = std::filesystem;

/*
** Runs `program` with `args` under LC_ALL=C, in `directory` when given, with
** PATH set to `path` when given.
*/
cli_output run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& directory = "", const char* path = nullptr)
{
    // The program sees its bare file name as its own name, whatever directory it was built in. A
    // null path is turned into an empty string first, because constructing a std::string from a
    // null pointer is undefined.
    return run_cli(program, fs::path(program).filename().string(), args,
                   {directory, path != nullptr ? path : ""});
}

cli_output run_sweep_program(const std::vector<std::string>& args)
{
    return run_program(RMACSWEEP_PATH, args);
}

/* A CSV as its header's column names and its rows' fields. */
struct csv_table {
    // A row's fields stand in the order of these names. Parsing does not check that a row is as
    // long as the header; number() relies on at() for that.
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;

    // The column is found by a linear search of the names. An unknown name is recorded as a
    // failure and yields 0, so the test goes on, whereas a row or field out of range throws
    // std::out_of_range. strtod also reads "nan" and "inf", so undefined ratios come back as NaN.
    double number(std::size_t row, const std::string& name) const
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return std::strtod(rows.at(row).at(i).c_str(), nullptr);
        ADD_FAILURE() << "no column " << name;
        return 0;
    }
};

// The first line is taken as the header whatever it holds, so output written with --no-header
// would lose its first row to the names; the shard test reads such files with lines_of() instead.
// Empty text gives a table with no names and no rows.
csv_table parse_csv(const std::string& text)
{
    csv_table t;
    std::istringstream in(text);
    std::string line;
    if (std::getline(in, line)) t.names = csv_fields(line);
    while (std::getline(in, line)) t.rows.push_back(csv_fields(line));
    return t;
}

/* rmacsim's report line: the label and three numbers in the stream's default format. */
std::string report_line(const char* label, double mean, double low, double high)
{
    // The default stream format keeps six significant digits, so 0.0068658009364875048 is printed
    // as 0.0068658. The two spaces before the newline belong to the compared text.
    std::ostringstream s;
    s << label << mean << "  " << low << "  " << high << "  \n";
    return s.str();
}

// Rebuilds rmacsim's two report lines from a row, loss first and then utilization; the delay
// columns take no part in it. It depends on the CSV carrying enough digits to recover the original
// doubles, since rounding an already rounded number could change a printed digit.
std::string report_of_row(const csv_table& t, std::size_t row)
{
    return report_line("loss prob: ", t.number(row, "loss_mean"), t.number(row, "loss_low"),
                       t.number(row, "loss_high")) +
           report_line("utilization: ", t.number(row, "utilization_mean"),
                       t.number(row, "utilization_low"), t.number(row, "utilization_high"));
}

// Newlines are dropped and a last line without one still counts, so a comparison of these lines
// does not tell whether the text ended in a newline. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

/* Sweep options for one rmacsim argument line "N m k seed transient time". */
std::vector<std::string> sweep_args_for(const std::vector<std::string>& rmacsim_args)
{
    // The words are taken by position and without a bounds check, so the caller must pass at least
    // six. The first three become lists of one value, which makes the sweep a single point.
    return {"--users",   rmacsim_args[0], "--request-slots", rmacsim_args[1],
            "--data-slots", rmacsim_args[2], "--seed", rmacsim_args[3],
            "--transient", rmacsim_args[4], "--time", rmacsim_args[5]};
}

} // namespace

TEST(GridParsing, AcceptsValuesAndRanges)
{
    struct good_case {
        const char* text;
        std::vector<int> values;
    };
    // A range stops at the last value not above its end: 1:10:4 gives 1, 5, 9 because 13 is past
    // 10. Leading zeros do not mean octal. In the last case the value after 2147483645 would be
    // 2147483650, which does not fit in an int, so the parser must stop without computing it as
    // one.
    const good_case cases[] = {
        {"10", {10}},
        {"10:50:10", {10, 20, 30, 40, 50}},
        {"1:10:4", {1, 5, 9}},
        {"7:7:1", {7}},
        {"500,10:30:10", {500, 10, 20, 30}},
        {"+3,007", {3, 7}},
        {"2147483640:2147483647:5", {2147483640, 2147483645}},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> values;
        std::string message;
        EXPECT_TRUE(parse_value_list(c.text, AXIS_USERS, &values, &message)) << message;
        EXPECT_EQ(values, c.values);
    }
    // The range 10:200:10 gives 20 values at indices 0 to 19, and the single 500 follows as the
    // 21st, so list items keep their order. The size is asserted first because the indexing below
    // is unchecked.
    std::vector<int> values;
    std::string message;
    ASSERT_TRUE(parse_value_list("10:200:10,500", AXIS_USERS, &values, &message));
    ASSERT_EQ(values.size(), 21u);
    EXPECT_EQ(values[19], 200);
    EXPECT_EQ(values[20], 500);
}

TEST(GridParsing, RejectsBadListsNamingTheOption)
{
    struct bad_case {
        const char* text;
        grid_axis axis;
        const char* message;
    };
    // Several texts fix which complaint wins or how far a check reaches. "5:1:1\r" runs backwards
    // and also has a bad step, and the step is what gets reported. The limit covers the list as a
    // whole: 1:999999:1 is within it, but two more items make 1000001 values. Likewise 3 is a
    // duplicate although one copy comes from an item and the other from a range.
    const bad_case cases[] = {
        {"", AXIS_USERS, "--users: empty item in the list"},
        {"1,,2", AXIS_USERS, "--users: empty item in the list"},
        {"1,", AXIS_DATA_SLOTS, "--data-slots: empty item in the list"},
        {"0", AXIS_USERS, "--users: Invalid input for total number of users:0"},
        {"-3", AXIS_REQUEST_SLOTS, "--request-slots: Invalid input for number of request slots:-3"},
        {"2147483648", AXIS_DATA_SLOTS,
         "--data-slots: Invalid input for number of data slots:2147483648"},
        {"12x", AXIS_USERS, "--users: '12x' is not a whole number"},
        {"1.5", AXIS_USERS, "--users: '1.5' is not a whole number"},
        {" 4", AXIS_USERS, "--users: ' 4' is not a whole number"},
        {"1:10", AXIS_USERS, "--users: range '1:10' is not of the form first:last:step"},
        {"1:10:2:3", AXIS_USERS, "--users: range '1:10:2:3' is not of the form first:last:step"},
        {"1:x:1", AXIS_USERS, "--users: 'x' is not a whole number"},
        {"0:5:1", AXIS_USERS, "--users: Invalid input for total number of users:0"},
        {"1:10:0", AXIS_USERS, "--users: step of range '1:10:0' is not a positive int"},
        {"1:10:-2", AXIS_USERS, "--users: step of range '1:10:-2' is not a positive int"},
        {"1:10:", AXIS_USERS, "--users: step of range '1:10:' is not a positive int"},
        {"10:1:1", AXIS_USERS, "--users: range '10:1:1' runs backwards (first greater than last)"},
        {"3,1:5:1", AXIS_USERS, "--users: 3 is listed more than once"},
        {"1:1000001:1", AXIS_USERS, "--users: more than 1000000 values"},
        {"1:999999:1,2000000,2000001", AXIS_USERS, "--users: more than 1000000 values"},
        /* Control characters are escaped, so that the message stays one line. */
        {"1\n2", AXIS_USERS, "--users: '1\\n2' is not a whole number"},
        {"1:\x1b[2J:1", AXIS_USERS, "--users: '\\x1b[2J' is not a whole number"},
        {"5:1:1\r", AXIS_USERS, "--users: step of range '5:1:1\\r' is not a positive int"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with a value that occurs in none of the bad texts, so a parser that
        // cleared it or stored the items before the error would be noticed.
        std::vector<int> values = {42};
        std::string message;
        EXPECT_FALSE(parse_value_list(c.text, c.axis, &values, &message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(values, std::vector<int>{42}) << "a failed parse leaves the list alone";
    }
}

TEST(GridOrder, UsersOutermostDataSlotsInnermostAndShardsInterleave)
{
    // The values are deliberately unsorted: the expected points below follow the order given, 5
    // before 1 and 9 before 7.
    sweep_grid grid;
    grid.values[AXIS_USERS] = {5, 1};
    grid.values[AXIS_REQUEST_SLOTS] = {3, 4};
    grid.values[AXIS_DATA_SLOTS] = {9, 8, 7};
    ASSERT_EQ(grid_size(grid), 12u);
    // Shard 0 of 1 is the whole grid, 2 * 2 * 3 = 12 points, and serves as the reference for the
    // smaller shards.
    std::vector<sweep_point> all = shard_points(grid, 0, 1);
    ASSERT_EQ(all.size(), 12u);
    const int expected[12][3] = {{5, 3, 9}, {5, 3, 8}, {5, 3, 7}, {5, 4, 9}, {5, 4, 8}, {5, 4, 7},
                                 {1, 3, 9}, {1, 3, 8}, {1, 3, 7}, {1, 4, 9}, {1, 4, 8}, {1, 4, 7}};
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].users, expected[i][0]);
        EXPECT_EQ(all[i].request_slots, expected[i][1]);
        EXPECT_EQ(all[i].data_slots, expected[i][2]);
    }
    // Shard i of n takes points i, i + n, i + 2n and so on. Shard 1 of 5 over 12 points is
    // therefore points 1, 6 and 11.
    std::vector<sweep_point> shard = shard_points(grid, 1, 5);
    ASSERT_EQ(shard.size(), 3u);
    for (std::size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const sweep_point& p = all[1 + 5 * j];
        EXPECT_EQ(shard[j].users, p.users);
        EXPECT_EQ(shard[j].request_slots, p.request_slots);
        EXPECT_EQ(shard[j].data_slots, p.data_slots);
    }
    // The first point of shard 12 would have index 12, one past the last, so the shard is empty
    // rather than an error.
    EXPECT_TRUE(shard_points(grid, 12, 13).empty());
    // The axis with the largest number of values is plotted; here data slots has three against two
    // and two.
    EXPECT_EQ(plot_axis(grid), AXIS_DATA_SLOTS);
    grid.values[AXIS_USERS] = {1, 2, 3};
    EXPECT_EQ(plot_axis(grid), AXIS_USERS) << "a tie goes to users";
}

TEST(Csv, HeaderAndNumberFormat)
{
    // Column positions matter as well as names: the test of undefined ratios reads the loss,
    // utilization and delay means at indices 6, 9 and 12. A column put in before them would shift
    // those indices.
    EXPECT_STREQ(CSV_HEADER,
                 "users,request_slots,data_slots,seed,transient_time,simulation_time,"
                 "loss_mean,loss_low,loss_high,utilization_mean,utilization_low,utilization_high,"
                 "delay_mean,delay_low,delay_high,loss_exact,utilization_exact,delay_exact,"
                 "replications,flags");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN may carry a sign bit, which the usual C formatting shows as "-nan". Both signs have to
    // give the same text, or equal results could differ in the CSV.
    EXPECT_EQ(format_number(nan), "nan");
    EXPECT_EQ(format_number(-nan), "nan");
    EXPECT_EQ(format_number(std::copysign(nan, -1.0)), "nan");
    EXPECT_EQ(format_number(std::numeric_limits<double>::infinity()), "inf");
    // Seventeen significant digits are written even where fewer look nicer, because that many
    // identify a double uniquely.
    EXPECT_EQ(format_number(0.1), "0.10000000000000001");
    EXPECT_EQ(format_number(0), "0");
    // The list ends with the smallest subnormal and the largest finite double, so the round trip
    // is tried at both ends of the range. The comparison is exact on purpose, as the tests against
    // rmacsim depend on it.
    for (double x : {0.1, 1.0 / 3.0, 0.0068658009364875048, 5e-324, 1.7976931348623157e308}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(std::strtod(format_number(x).c_str(), nullptr), x);
    }
}

TEST(Csv, UndefinedRatiosAreWrittenAsNan)
{
    /* With one request slot every request collides: loss and delay are 0/0. */
    cli_output r = run_sweep_program(
        {"--users", "2,3", "--request-slots", "1", "--data-slots", "1", "--time", "0.2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The loop below looks at the means alone; this search of the whole output also covers the
    // interval ends.
    EXPECT_EQ(r.out.find("-nan"), std::string::npos) << r.out;
    csv_table t = parse_csv(r.out);
    ASSERT_EQ(t.rows.size(), 2u);
    for (std::size_t row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        // The field count is asserted before the fields are indexed directly.
        ASSERT_EQ(t.rows[row].size(), t.names.size());
        EXPECT_EQ(t.rows[row][6], "nan");
        // Utilization is a true zero and not undefined: no request gets through, so the data slots
        // simply stay unused.
        EXPECT_EQ(t.rows[row][9], "0");
        EXPECT_EQ(t.rows[row][12], "nan");
    }
}

TEST(SweepVsRmacsim, RowsPrintExactlyAsRmacsimDoes)
{
    // The three lists make 3 * 2 * 2 = 12 points, shared among four jobs. The seed also shows that
    // a value starting with a dash is taken as the option's value.
    cli_output sweep = run_sweep_program({"--users", "3,10,16", "--request-slots", "5,8",
                                              "--data-slots", "3,4", "--seed", "-42",
                                              "--transient", "0.1", "--time", "0.8", "--jobs", "4"});
    ASSERT_EQ(sweep.status, 0) << sweep.err;
    csv_table t = parse_csv(sweep.out);
    ASSERT_EQ(t.rows.size(), 12u);
    for (std::size_t row = 0; row < t.rows.size(); ++row) {
        // The arguments come from the row's own first three columns, so a row that was written in
        // the wrong place still has to agree with the layout it names.
        std::vector<std::string> args = {t.rows[row][0], t.rows[row][1], t.rows[row][2],
                                         "-42", "0.1", "0.8"};
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
        cli_output sim = run_program(RMACSIM_PATH, args);
        ASSERT_EQ(sim.status, 0);
        EXPECT_EQ(report_of_row(t, row), sim.out);
    }
}

TEST(SweepVsRmacsim, RowsMatchTheReferenceOutputs)
{
    // Counts the cases really compared, so that a reference file that is empty or holds nothing
    // but failures cannot let the test pass.
    int compared = 0;
    for (const cli_case& c : read_cli_cases(RMAC_GOLDEN_DIR "/cli.txt")) {
        // A case that fails in rmacsim has no report to rebuild from a row.
        if (c.expected.status != 0) continue;
        SCOPED_TRACE(c.args);
        cli_output r = run_sweep_program(sweep_args_for(split_shell_words(c.args)));
        ASSERT_EQ(r.status, 0) << r.err;
        csv_table t = parse_csv(r.out);
        ASSERT_EQ(t.rows.size(), 1u);
        EXPECT_EQ(report_of_row(t, 0), c.expected.out);
        ++compared;
    }
    EXPECT_GE(compared, 3);
}

TEST(SweepVsRmacsim, IntervalsAreThoseOfTheReferenceReplications)
{
    int compared = 0;
    for (const reference_run& run : read_reference_runs(RMAC_GOLDEN_DIR "/runs.txt", REPLICATIONS)) {
        const std::string& args = run.args;
        SCOPED_TRACE(args);
        // This must hold before the copy below, which indexes exactly REPLICATIONS entries into a
        // fixed array.
        ASSERT_EQ(run.values.size(), static_cast<size_t>(REPLICATIONS));
        // The reference file groups values by replication, while the interval function wants the
        // samples of one quantity side by side, so the indices are swapped in the copy.
        double samples[3][REPLICATIONS];
        for (int r = 0; r < REPLICATIONS; ++r)
            for (int q = 0; q < 3; ++q) samples[q][r] = run.values[r][q];
        cli_output r = run_sweep_program(sweep_args_for(split_shell_words(args)));
        ASSERT_EQ(r.status, 0) << r.err;
        csv_table t = parse_csv(r.out);
        ASSERT_EQ(t.rows.size(), 1u);
        // The order must be that of the three values in a reference run, since q indexes both.
        const char* names[3] = {"loss", "utilization", "delay"};
        for (int q = 0; q < 3; ++q) {
            double expected[3];
            // The results arrive as mean, low end, high end.
            calculate_confidence_interval(samples[q], expected);
            SCOPED_TRACE(names[q]);
            // Doubles are compared exactly, which works because the CSV's digits restore the same
            // value. A NaN would fail here even if both sides had it, so these reference runs need
            // defined ratios.
            EXPECT_EQ(t.number(0, std::string(names[q]) + "_mean"), expected[0]);
            EXPECT_EQ(t.number(0, std::string(names[q]) + "_low"), expected[1]);
            EXPECT_EQ(t.number(0, std::string(names[q]) + "_high"), expected[2]);
        }
        ++compared;
    }
    EXPECT_GE(compared, 2);
}

TEST(Shards, UnionIsTheWholeRunWhateverTheThreads)
{
    scratch_directory dir;
    const std::vector<std::string> grid = {"--users", "4:20:4", "--request-slots", "3,6",
                                           "--data-slots", "2,5", "--seed", "-17",
                                           "--time", "0.4"};
    // Puts the shared grid in front of the extra options. The argument is taken by value, so the
    // insertion changes a private copy and the grid can be used again.
    auto with = [&grid](std::vector<std::string> extra) {
        extra.insert(extra.begin(), grid.begin(), grid.end());
        return extra;
    };
    cli_output whole = run_sweep_program(with({"--jobs", "1"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::vector<std::string> rows = lines_of(whole.out);
    // Five user counts, two request slot counts and two data slot counts make 20 rows, and the
    // header is the 21st line.
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0], CSV_HEADER);
    cli_output parallel = run_sweep_program(with({"--jobs", "7"}));
    // The whole text is compared, so neither the order of the rows nor a single digit may depend
    // on which thread finishes first.
    EXPECT_EQ(parallel.out, whole.out);

    const std::size_t shards = 3;
    // One place for each data row, without the header. The places are filled in shard order, not
    // row order.
    std::vector<std::string> merged(rows.size() - 1);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < shards; ++i) {
        SCOPED_TRACE(i);
        fs::path part = dir.path / ("part-" + std::to_string(i) + ".csv");
        std::string shard = std::to_string(i) + "/" + std::to_string(shards);
        // With a header in the file, line j would no longer be the shard's point j and the merge
        // below would be off by one.
        cli_output r = run_sweep_program(
            with({"--shard", shard, "--no-header", "--output", part.string()}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        std::vector<std::string> lines = lines_of(read_file(part));
        for (std::size_t j = 0; j < lines.size(); ++j) merged.at(i + shards * j) = lines[j];
        seen += lines.size();
    }
    // The 20 rows split into 7, 7 and 6. The sum is checked apart from the contents, so that a
    // missing row shows up as a wrong count.
    EXPECT_EQ(seen, merged.size());
    EXPECT_EQ(merged, std::vector<std::string>(rows.begin() + 1, rows.end()));

    // The grid has points 0 to 19, so shard 24 of 30 has none. That is a successful run whose
    // output is the header alone, which lets a script use more shards than points.
    cli_output empty = run_sweep_program(with({"--shard", "24/30"}));
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, std::string(CSV_HEADER) + "\n");
}

TEST(CommandLine, MessagesAndStatusesMatchTheReference)
{
    std::vector<cli_case> cases =
        read_cli_cases(RMAC_LOCAL_GOLDEN_DIR "/sweep_cli.txt");
    // A lower bound on the number of cases, so that a truncated reference file does not pass as a
    // short one.
    ASSERT_GE(cases.size(), 20u);
    for (const cli_case& c : cases) {
        SCOPED_TRACE(c.args);
        cli_output r = run_sweep_program(split_shell_words(c.args));
        EXPECT_EQ(r.out, c.expected.out);
        EXPECT_EQ(r.err, c.expected.err);
        EXPECT_EQ(r.status, c.expected.status);
    }
}

/*
** The seed room: the last replication's seed, seed - 1000 (R - 1) with R the
** most replications the run may make, must still fit in 32 bits.  Each bound
** is taken at the seed that makes that last seed exactly INT32_MIN (valid)
** and one below it (refused with the bound named), for a fixed R and for
** --max-replications under --precision, whose bound is set by M and not by
** the first round.
*/
TEST(CommandLine, SeedRoomAtBothSidesOfTheBound)
{
    struct seed_case {
        std::vector<std::string> plan; /* replication options */
        std::string seed;
        bool valid;
        std::string bound; /* named in the message when refused */
    };
    const std::vector<std::string> six{}, ten{"--replications", "10"},
        precise{"--precision", "0.5", "--max-replications", "7"},
        precise_first_round{"--precision", "0.5", "--replications", "3", "--max-replications", "7"};
    // The bound is INT32_MIN + 1000 (R - 1). Six replications give -2147483648 + 5000 =
    // -2147478648, ten give -2147474648, and a maximum of seven gives -2147477648. In the last
    // pair a first round of three would need room for 2000 and no more, yet the bound stays that
    // of seven.
    const seed_case cases[] = {
        {six, "-2147478648", true, ""},
        {six, "-2147478649", false, "with 6 replications the seed must be at least -2147478648"},
        {ten, "-2147474648", true, ""},
        {ten, "-2147474649", false, "with 10 replications the seed must be at least -2147474648"},
        {precise, "-2147477648", true, ""},
        {precise, "-2147477649", false, "with 7 replications the seed must be at least -2147477648"},
        {precise_first_round, "-2147477648", true, ""},
        {precise_first_round, "-2147477649", false,
         "with 7 replications the seed must be at least -2147477648"},
    };
    for (const seed_case& c : cases) {
        std::vector<std::string> args{"rmacsweep", "--users", "3", "--request-slots", "4",
                                      "--data-slots", "2", "--seed", c.seed};
        args.insert(args.end(), c.plan.begin(), c.plan.end());
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        // The pointers refer to the strings in args, so args must not be changed once they are
        // collected. No null pointer ends the array; the parser gets the length instead.
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        sweep_options o;
        std::string message;
        parse_outcome got = parse_sweep_arguments(static_cast<int>(argv.size()), argv.data(), 1, &o, &message);
        if (c.valid) {
            EXPECT_EQ(got, PARSE_RUN) << message;
        } else {
            EXPECT_EQ(got, PARSE_BAD_VALUE);
            // The message is searched for the bound and not compared whole, so its wording around
            // that part is free to change.
            EXPECT_NE(message.find(c.bound), std::string::npos) << message;
        }
    }
    /* At the bound the run is made, its last replication on seed INT32_MIN. */
    cli_output edge = run_sweep_program({"--users", "3", "--request-slots", "4", "--data-slots", "2",
                                         "--seed", "-2147478648", "--transient", "0.001", "--time",
                                         "0.01"});
    EXPECT_EQ(edge.status, 0) << edge.err;
    csv_table t = parse_csv(edge.out);
    ASSERT_EQ(t.rows.size(), 1u);
    // A double holds a 32-bit integer exactly, so reading the seed through number() loses nothing
    // and equality is a fair test.
    EXPECT_EQ(t.number(0, "seed"), -2147478648.0);
    EXPECT_EQ(t.number(0, "replications"), 6.0);
}

TEST(CommandLine, OutputAppearsOnlyWhenTheRunCompletes)
{
    scratch_directory dir;
    fs::path output = dir.path / "out.csv";
    // The old content is the marker: as long as it can be read back, the failed runs have not
    // touched the file.
    write_file(output, "old\n");
    const std::vector<std::string> good = {"--users", "3", "--request-slots", "4",
                                           "--data-slots", "2", "--time", "0.3",
                                           "--output", output.string()};
    std::vector<std::string> bad = good;
    // Index 7 is the value after --time, so the order of the words in the list above matters. With
    // this time the program ends with status 1.
    bad[7] = "0.1";
    cli_output r = run_sweep_program(bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(output), "old\n");

    std::vector<std::string> no_gnuplot = good;
    no_gnuplot.insert(no_gnuplot.end(), {"--plot", (dir.path / "p.png").string()});
    // PATH is the scratch directory alone, which holds no gnuplot, so the search fails even on a
    // machine that has it installed.
    r = run_program(RMACSWEEP_PATH, no_gnuplot, "", dir.path.c_str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --plot needs gnuplot, which is not on PATH (Debian: apt-get "
                     "install gnuplot-nox)\n");
    // The lack of gnuplot must be noticed before the results replace the file, or a refused run
    // would have destroyed the old ones.
    EXPECT_EQ(read_file(output), "old\n");

    r = run_sweep_program(good);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(parse_csv(read_file(output)).rows.size(), 1u);
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path))
        left.push_back(e.path().filename().string());
    // A directory iterator gives its entries in no particular order, so they are sorted before the
    // comparison.
    std::sort(left.begin(), left.end());
    // A successful run also leaves a provenance file beside its output. The exact list shows as
    // well that the refused plot created no p.png.
    EXPECT_EQ(left, (std::vector<std::string>{"out.csv", "out.csv.provenance"}))
        << "no temporary file is left behind";
}

TEST(Plot, RendersPngAndSvgWithoutReadingNamesAsCommands)
{
    std::string gnuplot;
    // The plots need the real gnuplot, so a machine without it skips the test rather than failing
    // it.
    if (!find_on_path("gnuplot", &gnuplot)) GTEST_SKIP() << "gnuplot is not installed";
    scratch_directory dir;
    const std::vector<std::string> grid = {"--users", "2:20:2", "--request-slots", "5,10",
                                           "--data-slots", "3", "--time", "0.5"};
    std::vector<std::string> args = grid;
    // Both names are relative and the program runs in the scratch directory, so the files land
    // there. The space in the plot's name checks that it reaches gnuplot as one name.
    args.insert(args.end(), {"--plot", "sweep plot.png", "--output", "s.csv"});
    cli_output r = run_program(RMACSWEEP_PATH, args, dir.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string png = read_file(dir.path / "sweep plot.png");
    // These are the eight bytes that open every PNG file.
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_GT(png.size(), 20000u) << "three panels with axes, points and keys";

    /* gnuplot reads an output name starting with '|' as a command to pipe into. */
    args = grid;
    // The format follows the extension, so this run also covers SVG.
    args.insert(args.end(), {"--plot", "|touch injected.svg"});
    r = run_program(RMACSWEEP_PATH, args, dir.path.string());
    ASSERT_EQ(r.status, 0) << r.err;
    // Had the name been run as a command, touch would have created this file in the working
    // directory.
    EXPECT_FALSE(fs::exists(dir.path / "injected.svg"));
    // The plot has to exist under the literal name, bar and space included.
    std::string svg = read_file(dir.path / "|touch injected.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_GT(svg.size(), 20000u);
}

TEST(Progress, BarOnATerminalIsErasedAtTheEnd)
{
    scratch_directory dir;
    fs::path output = dir.path / "out.csv";
    cli_output terminal = run_on_terminal(
        RMACSWEEP_PATH, "rmacsweep",
        {"--users", "20:200:20", "--request-slots", "10", "--data-slots", "5", "--time", "1.5",
         "--jobs", "2", "--output", output.string()});
    const std::string& seen = terminal.out;
    EXPECT_EQ(terminal.status, 0) << seen;
    // 20:200:20 is ten points, hence the total shown in the bar.
    EXPECT_NE(seen.find("/10 points, "), std::string::npos) << seen;
    /* The bar is erased; only the flag summary's lines may follow. */
    std::size_t erased = seen.rfind("\r\033[K");
    // The last erase sequence is the one that counts, as earlier ones may belong to redraws of the
    // bar.
    ASSERT_NE(erased, std::string::npos) << seen;
    // The sequence is four bytes long: carriage return, escape, '[' and 'K'.
    std::string after = seen.substr(erased + 4);
    EXPECT_TRUE(after.empty() || after.rfind("rmacsweep: ", 0) == 0) << after;
    EXPECT_EQ(after.find('['), std::string::npos) << after;
    EXPECT_EQ(parse_csv(read_file(output)).rows.size(), 10u);
    // The fields are points done, points in total, cost done, total cost and seconds elapsed. Time
    // left is elapsed * (total - done) / done in cost: 60 * 50 / 50 = 60 seconds. The 30 cells
    // follow cost too: in the last case below, 10 of 100 fills 3 cells, where 3 of 10 points would
    // fill 9, and 2 * 90 / 10 gives 18 seconds.
    EXPECT_EQ(progress_line({5, 10, 50.0, 100.0, 60.0}),
              "[###############...............] 5/10 points, 0:01:00 left");
    // With no cost done yet the estimate would divide by zero, so the time is given as unknown
    // even though three seconds have passed.
    EXPECT_EQ(progress_line({0, 10, 0.0, 100.0, 3.0}),
              "[..............................] 0/10 points, time left unknown");
    /* Weighed by cost: the first three points were cheap, the seven left are dear. */
    EXPECT_EQ(progress_line({3, 10, 10.0, 100.0, 2.0}),
              "[###...........................] 3/10 points, 0:00:18 left");
}

/*
** The intervals are rmacsim's (2.57 standard errors of six replications);
** with this seed every one of them covers the theory.  Points with zero
** spread (N = 1) meet the theory only to rounding, hence the tolerance.
*/
TEST(ExactModel, SimulationIntervalsCoverTheExactValues)
{
    sweep_grid grid;
    grid.values[AXIS_USERS] = {1, 3, 6, 12};
    grid.values[AXIS_REQUEST_SLOTS] = {1, 4, 8};
    grid.values[AXIS_DATA_SLOTS] = {1, 3};
    std::vector<point_result> results;
    // The fixed seed makes the outcome repeatable. Another seed, time or grid could leave some
    // exact value just outside its interval without anything being wrong.
    ASSERT_TRUE(run_sweep(shard_points(grid, 0, 1), {-7, 0.1, 2.0}, RMACSIM_PLAN, 4, {}, nullptr,
                          &results));
    const double tolerance = 1e-9; /* relative */
    for (const point_result& r : results) {
        const sweep_point& p = r.point;
        const interval measured[3] = {r.loss_ratio, r.utilization, r.mean_delay};
        const double exact[3] = {r.exact.loss_ratio, r.exact.utilization, r.exact.mean_delay};
        const char* names[3] = {"loss", "utilization", "delay"};
        for (int q = 0; q < 3; ++q) {
            SCOPED_TRACE(std::to_string(p.users) + " " + std::to_string(p.request_slots) + " " +
                         std::to_string(p.data_slots) + " " + names[q]);
            // NaN compares false with everything, so the bounds below would fail for it; an
            // undefined exact value asks for an undefined measurement instead. The reverse case
            // needs no branch: a NaN measured against a defined value fails both bounds.
            if (std::isnan(exact[q])) {
                EXPECT_TRUE(std::isnan(measured[q].mean)) << "undefined in theory only";
                continue;
            }
            // The slack scales with the exact value, so an exact value of zero gets none and must
            // lie within the interval as it stands.
            double slack = tolerance * std::fabs(exact[q]);
            EXPECT_LE(measured[q].low - slack, exact[q]);
            EXPECT_GE(measured[q].high + slack, exact[q]);
        }
    }
}

/*
** Exact-only points are worked out a group of equal users and request slots
** at a time; in any order of the points, interleaved groups and repeated
** layouts included, every point gets the bits of its own model and the
** flags and empty intervals of an unsimulated point.
*/
TEST(ExactModel, ExactOnlyPointsInAnyOrderHaveTheirOwnModelsBits)
{
    // The points with 30 users and 7 request slots stand at indices 0, 2 and 5, with other groups
    // between them. The point with 30 users and 8 request slots shares just the user count, so
    // grouping by users alone would give it the wrong model.
    const sweep_point order[] = {{30, 7, 3},  {5, 1, 2},  {30, 7, 1},  {12, 40, 9}, {5, 1, 1},
                                 {30, 7, 30}, {12, 40, 1}, {1, 1, 1},  {30, 8, 3},  {12, 40, 200}};
    std::vector<sweep_point> points(std::begin(order), std::end(order));
    const replication_plan exact_only = {DEFAULT_REPLICATIONS, 0.0, DEFAULT_REPLICATIONS, true};
    // Comparing bytes lets a NaN equal a NaN with the same bits and tells 0 from -0, neither of
    // which == does.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // One job and then three, so that the grouping is tried both in sequence and divided among
    // threads.
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        std::vector<point_result> results;
        ASSERT_TRUE(run_sweep(points, {-1, 0.1, 1.0}, exact_only, jobs, {}, nullptr, &results));
        ASSERT_EQ(results.size(), points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            const sweep_point& p = points[i];
            SCOPED_TRACE(std::to_string(p.users) + " " + std::to_string(p.request_slots) + " " +
                         std::to_string(p.data_slots));
            // The reference is worked out for this point by itself, without any group.
            const exact_result own = exact_model(p.users, p.request_slots, p.data_slots);
            // Results must come back in the order of the input, whatever order the groups were
            // worked out in.
            EXPECT_EQ(results[i].point.data_slots, p.data_slots);
            EXPECT_TRUE(same(results[i].exact.loss_ratio, own.loss_ratio));
            EXPECT_TRUE(same(results[i].exact.utilization, own.utilization));
            EXPECT_TRUE(same(results[i].exact.mean_delay, own.mean_delay));
            EXPECT_EQ(results[i].replications, 0);
            EXPECT_EQ(results[i].flags, exact_only_flags(p));
            // An unsimulated point has no measurements, so its mean is NaN; a zero could be taken
            // for a real delay.
            EXPECT_TRUE(std::isnan(results[i].mean_delay.mean));
        }
    }
}

/* The option words of both tools: each misuse and its message, the cases where they differ included. */
TEST(CommandLine, OptionWordsMisuseAndItsMessage)
{
    struct word_case {
        bool plan;                      /* rmacplan's words, else rmacsweep's */
        std::vector<std::string> words; /* after the program's name */
        std::string message;
    };
    // A complete and valid grid comes first, so the word added after it is the one thing wrong
    // with the line.
    const std::vector<std::string> grid{"--users", "3", "--request-slots", "4", "--data-slots", "2"};
    auto with_grid = [&](std::vector<std::string> tail) {
        std::vector<std::string> w = grid;
        w.insert(w.end(), tail.begin(), tail.end());
        return w;
    };
    // A lone dash is a stray argument to rmacsweep but an unknown option to rmacplan. An unknown
    // option is quoted together with its value, and the tab in a stray word is shown as \t, which
    // keeps the message on one line.
    const word_case cases[] = {
        {false, with_grid({"-"}), "unexpected argument '-'"},
        {false, with_grid({"stray"}), "unexpected argument 'stray'"},
        {false, with_grid({"--bogus=1"}), "unknown option '--bogus=1'"},
        {false, with_grid({"--exact-only=yes"}), "option --exact-only takes no value"},
        {false, with_grid({"--seed"}), "option --seed needs a value"},
        {true, {"point", "-"}, "unknown option '-'"},
        {true, {"point", "stray\t"}, "unexpected argument 'stray\\t'"},
        {true, {"point", "--plot"}, "option --plot does not apply to point"},
        {true, {"point", "--csv=1"}, "option --csv takes no value"},
        {true, {"point", "--users"}, "option --users needs a value"},
    };
    for (const word_case& c : cases) {
        std::vector<std::string> args{c.plan ? "rmacplan" : "rmacsweep"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        std::string message;
        // The two parsers fill different option types and return different outcome types, so each
        // needs its own call and its own expected value.
        if (c.plan) {
            plan_options o;
            EXPECT_EQ(parse_plan_arguments(static_cast<int>(argv.size()), argv.data(), &o, &message),
                      PLAN_PARSE_MISUSE);
        } else {
            sweep_options o;
            EXPECT_EQ(parse_sweep_arguments(static_cast<int>(argv.size()), argv.data(), 1, &o, &message),
                      PARSE_MISUSE);
        }
        // The parsers give the bare message; the program's name in front of it, as seen in the
        // gnuplot test, is not part of this text.
        EXPECT_EQ(message, c.message);
    }
}
