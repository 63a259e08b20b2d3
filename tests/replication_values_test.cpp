/*
** Tests of rmacsweep --replication-values: each row is the replication that
** rmacsim's library runs for that point and seed, the CSV's means are the
** means of the file's rows, an interrupted and resumed run writes the same
** bytes as an uninterrupted one, the file has its provenance, and the runs
** that cannot have the file are refused before any work.
*/
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rmacsim/delay_histogram.h"
#include "rmacsim/frame_simulation.h"
#include "tests/cli_runner.h"
#include "point/csv.h"
#include "sweep/journal.h"
#include "sweep/options.h"
#include "cli/provenance.h"
#include "point/statistics.h"

namespace {

namespace fs = std::filesystem;

cli_output sweep_in(const fs::path& directory, const std::vector<std::string>& args)
{
    return run_cli(RMACSWEEP_PATH, "rmacsweep", args, {directory.string(), ""});
}

/* The lines of a text, without their newlines. */
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

double number(const std::string& field)
{
    return std::strtod(field.c_str(), nullptr);
}

/* Bits of a double, so that a comparison is exact and NaN equals NaN. */
std::string bits(double x)
{
    return std::isnan(x) ? "nan" : format_number(x);
}

} // namespace

/*
** Every row is the library's replication for its point and seed (quantiles
** included), every point has exactly its CSV's replication count of rows, in
** replication order, and the CSV's mean of each measure is the mean of the
** rows, computed as the sweep computes it, to the bit.  Under --precision
** too, where points get different counts.
*/
TEST(ReplicationValues, AreTheLibrarysReplicationsAndGiveTheCsvMeans)
{
    const double levels[] = {0.5, 0.99};
    for (const std::vector<std::string>& plan :
         {std::vector<std::string>{"--replications", "4"},
          std::vector<std::string>{"--precision", "0.1", "--replications", "3",
                                   "--max-replications", "12"}}) {
        SCOPED_TRACE(plan[0]);
        scratch_directory dir;
        cli_output run = sweep_in(
            dir.path, with({"--users", "3,12", "--request-slots", "4,9", "--data-slots", "2",
                            "--seed", "-7", "--time", "0.3", "--quantiles", "p50,p99",
                            "--output", "out.csv", "--replication-values", "values.csv",
                            "--jobs", "3"},
                           plan));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> csv = lines_of(read_file(dir.path / "out.csv"));
        std::vector<std::string> values = lines_of(read_file(dir.path / "values.csv"));
        ASSERT_EQ(csv.size(), 5u);
        EXPECT_EQ(values.at(0), "users,request_slots,data_slots,replication,seed,loss_ratio,"
                                "utilization,mean_delay,delay_p50,delay_p99");
        std::size_t next = 1;
        bool counts_differ = false;
        int first_count = -1;
        for (std::size_t i = 1; i < csv.size(); ++i) {
            SCOPED_TRACE(csv[i]);
            std::vector<std::string> row = csv_fields(csv[i]);
            const int n = std::atoi(row[0].c_str()), m = std::atoi(row[1].c_str()),
                      k = std::atoi(row[2].c_str());
            const int replications = std::atoi(row[CSV_COLUMNS - 2].c_str());
            if (first_count < 0) first_count = replications;
            counts_differ = counts_differ || replications != first_count;
            std::vector<double> loss, utilization, delay;
            for (int r = 0; r < replications; ++r, ++next) {
                ASSERT_LT(next, values.size()) << "a row for every replication";
                std::vector<std::string> v = csv_fields(values[next]);
                ASSERT_EQ(v.size(), 10u) << values[next];
                const int32_t seed = -7 - 1000 * r;
                EXPECT_EQ(std::vector<std::string>(v.begin(), v.begin() + 5),
                          (std::vector<std::string>{row[0], row[1], row[2], std::to_string(r),
                                                    std::to_string(seed)}));
                delay_histogram delays;
                replication_result own =
                    run_replication_recorded(n, m, k, seed, 0.1, 0.3, &delays);
                EXPECT_EQ(v[5], bits(own.loss_ratio));
                EXPECT_EQ(v[6], bits(own.utilization));
                EXPECT_EQ(v[7], bits(own.mean_delay));
                for (int q = 0; q < 2; ++q)
                    EXPECT_EQ(v[8 + q], bits(delay_histogram_quantile(delays, levels[q])));
                loss.push_back(number(v[5]));
                utilization.push_back(number(v[6]));
                delay.push_back(number(v[7]));
            }
            EXPECT_EQ(row[6], bits(condense_samples(loss.data(), replications).mean));
            EXPECT_EQ(row[9], bits(condense_samples(utilization.data(), replications).mean));
            EXPECT_EQ(row[12], bits(condense_samples(delay.data(), replications).mean));
        }
        EXPECT_EQ(next, values.size()) << "no row beyond the replications";
        if (plan[0] == "--precision") {
            EXPECT_TRUE(counts_differ) << "a case with rounds";
        }

        bool present = false;
        provenance p;
        std::string message;
        ASSERT_TRUE(read_provenance_of((dir.path / "values.csv").string(), nullptr, &present, &p,
                                       &message))
            << message;
        ASSERT_TRUE(present);
        EXPECT_EQ(p.file, "rmacsweep replication values");
        EXPECT_NE(p.command.find("--replication-values values.csv"), std::string::npos);
    }
}

/* A grid of about a second on two threads, with rows of several replications. */
const std::vector<std::string> SLOW_VALUES_GRID = {
    "--users", "20:400:20", "--request-slots", "30,60", "--data-slots", "5", "--time", "12",
    "--jobs", "2", "--quantiles", "p90", "--output", "out.csv",
    "--replication-values", "values.csv"};

/* Runs rmacsweep in `directory` and kills it (-9) after `milliseconds`; whether the kill ended it. */
bool killed_after(const fs::path& directory, const std::vector<std::string>& args, int milliseconds)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<const char*> argv = {"rmacsweep"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(RMACSWEEP_PATH, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFSIGNALED(status);
}

/*
** Killed with -9 (so the journal is as the kill left it, points in flight
** lost) twice and resumed: the CSV and the values are the bytes of an
** uninterrupted run, and the journal is gone.
*/
TEST(ReplicationValues, SurviveKillsAndResumeToTheSameBytes)
{
    scratch_directory whole, dir;
    cli_output once = sweep_in(whole.path, SLOW_VALUES_GRID);
    ASSERT_EQ(once.status, 0) << once.err;
    const std::string expected_csv = read_file(whole.path / "out.csv");
    const std::string expected_values = read_file(whole.path / "values.csv");
    ASSERT_EQ(lines_of(expected_values).size(), 1u + 40u * 6u);

    bool resumed = false;
    for (int round = 0; round < 2; ++round) {
        const bool killed =
            killed_after(dir.path, round == 0 ? SLOW_VALUES_GRID : with(SLOW_VALUES_GRID, {"--resume"}),
                         round == 0 ? 400 : 200);
        resumed = resumed || (killed && fs::exists(dir.path / "out.csv.journal"));
        if (!fs::exists(dir.path / "out.csv.journal")) break;
    }
    EXPECT_TRUE(resumed) << "a kill left a journal to resume from";
    cli_output last = sweep_in(dir.path, with(SLOW_VALUES_GRID, {"--resume"}));
    if (!fs::exists(dir.path / "values.csv")) {
        /* Not resumed: the kill came after the files were in place; they must be whole. */
        last = sweep_in(dir.path, SLOW_VALUES_GRID);
    }
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(read_file(dir.path / "out.csv"), expected_csv);
    EXPECT_EQ(read_file(dir.path / "values.csv"), expected_values);
    EXPECT_FALSE(fs::exists(dir.path / "out.csv.journal"));
    EXPECT_TRUE(fs::exists(dir.path / "values.csv.provenance"));
}

/*
** A journal whose rows carry no values (its run began without the option)
** cannot give the file: --resume with it is refused, and the journal is
** kept; resuming without the option still works.
*/
TEST(ReplicationValues, AJournalWithoutValuesIsRefusedAndKept)
{
    scratch_directory dir;
    const std::vector<std::string> run = {"--users", "3,4", "--request-slots", "4",
                                          "--data-slots", "2", "--time", "0.3",
                                          "--output", "out.csv"};
    std::vector<const char*> argv = {"rmacsweep"};
    for (const std::string& a : run) argv.push_back(a.c_str());
    sweep_options o;
    std::string message;
    ASSERT_EQ(parse_sweep_arguments(static_cast<int>(argv.size()), argv.data(), 1, &o, &message),
              PARSE_RUN)
        << message;
    const std::string path = (dir.path / "out.csv.journal").string();
    journal j;
    ASSERT_TRUE(create_journal(path, run_identity(o), &j, &message)) << message;
    const point_result first =
        evaluate_point(sweep_point{3, 4, 2},
                       o.parameters, o.plan, 1);
    ASSERT_TRUE(append_journal(&j, csv_row(first, o.parameters), &message)) << message;
    ASSERT_TRUE(sync_journal(&j, &message)) << message;
    close_journal(&j);
    const std::string kept = read_file(path);

    cli_output refused =
        sweep_in(dir.path, with(run, {"--resume", "--replication-values", "values.csv"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("replication values are not kept"), std::string::npos)
        << refused.err;
    EXPECT_EQ(read_file(path), kept);
    EXPECT_FALSE(fs::exists(dir.path / "values.csv"));
    cli_output plain = sweep_in(dir.path, with(run, {"--resume"}));
    EXPECT_EQ(plain.status, 0) << plain.err;
}

/* Runs that cannot have the file are refused at once (status 1), leaving nothing behind. */
TEST(ReplicationValues, RunsThatCannotHaveTheFileAreRefusedBeforeAnyWork)
{
    struct refusal {
        std::vector<std::string> extra;
        std::string message;
    };
    const std::string long_name(300, 'v');
    const refusal cases[] = {
        {{"--exact-only", "--replication-values", "v.csv"}, "--exact-only: runs no replications"},
        {{"--replication-values", ""}, "--replication-values: the file name is empty"},
        {{"--replication-values", "-"}, "--replication-values: needs a file"},
        {{"--output", "same.csv", "--replication-values", "same.csv"},
         "--output and --replication-values name the same file"},
        {{"--replication-values", "no/such/dir/v.csv"}, "--replication-values"},
        {{"--replication-values", long_name + ".csv"}, "--replication-values"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.message);
        scratch_directory dir;
        /* A grid that would take minutes: a refusal comes before any point. */
        cli_output out = sweep_in(dir.path, with({"--users", "1000:2000:10", "--request-slots", "50",
                                                  "--data-slots", "5", "--time", "100"},
                                                 c.extra));
        EXPECT_EQ(out.status, 1) << out.err;
        EXPECT_EQ(out.err.rfind("rmacsweep: " + c.message, 0), 0u) << out.err;
        EXPECT_TRUE(fs::is_empty(dir.path));
    }
    scratch_directory dir;
    cli_output merge = sweep_in(dir.path, {"merge", "--users", "3", "--request-slots", "4",
                                           "--data-slots", "2", "--replication-values", "v.csv",
                                           "part.csv"});
    EXPECT_EQ(merge.status, 1);
    EXPECT_NE(merge.err.find("merge: --replication-values applies to a run"), std::string::npos)
        << merge.err;
}
