/*
** The edges of the programs: arguments echoed in messages, and what the
** simulator does with runs it cannot finish or cannot hold, and with reports
** it cannot write.
*/
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "tests/cli_runner.h"
#include "cli/parallel.h"
#include "rmacsim/exact_model.h"
#include "rmacsim/frame_simulation.h"
#include "rmacsim/replication.h"
#include "sim/run_limits.h"
#include "cli/text.h"

/* AddressSanitizer and ThreadSanitizer reserve terabytes of address space at
   start, so a process under them cannot run with an address-space limit. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RMAC_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RMAC_NO_ADDRESS_LIMIT 1
#endif
#endif
#ifndef RMAC_NO_ADDRESS_LIMIT
#define RMAC_NO_ADDRESS_LIMIT 0
#endif

namespace {

TEST(MessageEscape, TeletrafficMessagesStayOnOneLine)
{
    struct echo_case {
        std::vector<std::string> args;
        std::string message;
    };
    const echo_case cases[] = {
        {{"erlang-b", "1\n2", "3"}, "teletraffic: A (offered traffic): not a number: '1\\n2'\n"},
        {{"engset", "1", "2\r\n", "3"}, "teletraffic: S (sources): not an integer: '2\\r\\n'\n"},
        {{"erlang-b-traffic", "3", "0.5\x1b[2J"},
         "teletraffic: B (blocking): not a number: '0.5\\x1b[2J'\n"},
        {{"erlang-b-servers", "\xff\xfe", "0.1"},
         "teletraffic: A (offered traffic): not a number: '\\xff\\xfe'\n"},
    };
    for (const echo_case& c : cases) {
        SCOPED_TRACE(c.message);
        cli_output got = run_cli(TELETRAFFIC_PATH, "teletraffic", c.args);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.err, c.message);
        EXPECT_EQ(got.out, "");
    }
    cli_output got = run_cli(TELETRAFFIC_PATH, "teletraffic", {"erlang\nb", "1", "2"});
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.err.substr(0, got.err.find('\n') + 1), "teletraffic: unknown command 'erlang\\nb'\n");
}

/* What standard output is when a program under test starts. */
enum class output_kind {
    full,        /* /dev/full: every write fails with ENOSPC */
    closed,      /* no descriptor 1 at all */
    broken_pipe, /* a pipe without reader, SIGPIPE ignored: EPIPE */
};

/* Address space of this process, bytes (the first figure of /proc/self/statm). */
double address_space_in_use()
{
    double pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lf", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

/* Limits this process's address space to `bytes` (ulimit -v). */
void limit_address_space(double bytes)
{
    rlimit r{};
    getrlimit(RLIMIT_AS, &r);
    r.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_AS, &r);
}

void exec_program(const std::string& path, const std::vector<std::string>& args)
{
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    setenv("LC_ALL", "C", 1);
    execv(path.c_str(), argv.data());
    _exit(127);
}

/* Runs the program with standard output of the given kind; its standard error is captured. */
cli_output run_with_output(output_kind kind, const std::string& path,
                           const std::vector<std::string>& args)
{
    return run_in_child([&] {
        if (kind == output_kind::full) {
            int fd = open("/dev/full", O_WRONLY);
            dup2(fd, STDOUT_FILENO);
            close(fd);
        } else if (kind == output_kind::closed) {
            close(STDOUT_FILENO);
        } else {
            int p[2];
            if (pipe(p) != 0) _exit(126);
            dup2(p[1], STDOUT_FILENO);
            close(p[0]);
            close(p[1]);
            std::signal(SIGPIPE, SIG_IGN);
        }
        exec_program(path, args);
    });
}

/* Runs the program with its address space limited to `kib` KiB, as after ulimit -v. */
cli_output run_with_address_limit(double kib, const std::string& path,
                                  const std::vector<std::string>& args)
{
    return run_in_child([&] {
        limit_address_space(kib * 1024);
        exec_program(path, args);
    });
}

bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(FailedWrites, AReportThatCannotBeWrittenIsAFailure)
{
    struct write_case {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* message; /* the start of standard error */
    };
    const write_case cases[] = {
        {RMACSIM_PATH, {"16", "8", "4", "-42", "0.1", "0.8"}, 255,
         "rmacsim: cannot write the report to standard output: "},
        {TELETRAFFIC_PATH, {"erlang-b", "10", "15"}, 1,
         "teletraffic: cannot write to standard output: "},
        {TELETRAFFIC_PATH, {"--help"}, 1, "teletraffic: cannot write to standard output: "},
        {RMACPLAN_PATH, {"point", "--users", "10", "--request-slots", "5", "--data-slots", "2"}, 1,
         "rmacplan: cannot write to standard output: "},
        {RMACPLAN_PATH, {"--help"}, 1, "rmacplan: cannot write to standard output: "},
        {RMACPLAN_PATH, {"best", "--help"}, 1, "rmacplan: cannot write to standard output: "},
        {RMACPLAN_PATH, {"--version"}, 1, "rmacplan: cannot write to standard output: "},
        {RMACSWEEP_PATH, {"--help"}, 1, "rmacsweep: cannot write to standard output: "},
        {RMACSWEEP_PATH, {"plot", "--help"}, 1, "rmacsweep: cannot write to standard output: "},
        {RMACSWEEP_PATH, {"--version"}, 1, "rmacsweep: cannot write to standard output: "},
        {RMACSWEEP_PATH,
         {"--users", "3", "--request-slots", "5", "--data-slots", "2", "--exact-only"},
         1,
         "rmacsweep: cannot write the CSV to standard output: "},
    };
    const std::pair<output_kind, const char*> kinds[] = {
        {output_kind::full, "No space left on device"},
        {output_kind::closed, "Bad file descriptor"},
        {output_kind::broken_pipe, "Broken pipe"},
    };
    for (const write_case& c : cases)
        for (const auto& [kind, reason] : kinds) {
            SCOPED_TRACE(std::string(c.program) + " " + c.args[0] + ", " + reason);
            cli_output got = run_with_output(kind, c.program, c.args);
            EXPECT_EQ(got.status, c.status);
            EXPECT_EQ(got.err, std::string(c.message) + reason + "\n");
        }
}

/* The plain loop of a run's frame times, the oracle of the counted one. */
uint64_t frame_events_by_loop(double first, double end)
{
    uint64_t count = 0;
    for (double t = first; t <= end; t += FRAME_LENGTH) ++count;
    return count;
}

TEST(FrameCount, EqualsThePlainLoopAcrossEveryBinade)
{
    std::vector<std::pair<double, double>> windows = {
        {0.0, 10.0}, {0.000955, 3.0}, {-0.0005, 0.0005}, {-3.7, 2.0}, {-85899.3, 5.0},
        {0.5, 0.5}, {0.5, 0.4999}, {1.0, std::nan("")}, {-1.0, -0.999},
        {MAX_SIMULATION_TIME - 40.0, std::nextafter(MAX_SIMULATION_TIME, 0.0)},
    };
    /* Windows around every power of two up to 2^43, from both sides and both signs. */
    for (int e = -11; e <= 43; ++e) {
        const double p = std::ldexp(1.0, e), w = std::min(2.0, 8 * p);
        windows.push_back({p - w / 2, p + w / 2});
        windows.push_back({p - 0.0013, p + 0.0031});
        windows.push_back({p, p + w});
        if (e <= 16) windows.push_back({-p - w / 2, -p + w / 2});
    }
    for (const auto& [first, end] : windows) {
        SCOPED_TRACE(std::to_string(first) + " .. " + std::to_string(end));
        EXPECT_EQ(frame_events(first, end), frame_events_by_loop(first, end));
    }
}

TEST(FrameCount, IsTheNumberOfFramesARunHandles)
{
    struct run_case {
        int N, m, k;
        double transient, end;
    };
    const run_case cases[] = {
        {3, 2, 1, 0.01, 0.5},     {3, 2, 1, 0.01, 1.0000001}, {5, 3, 2, 0.001, 0.002},
        {4, 10, 100, 0.01, 0.3},  {2, 400, 3, 0.05, 0.2},    {1, 1, 60, 0.5, 0.9},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + " data slots, end " + std::to_string(c.end));
        replication_result r = run_replication(c.N, c.m, c.k, -1, c.transient, c.end);
        EXPECT_EQ(frames_in_run(c.m, c.k, c.end), r.frames);
    }
}

TEST(FrameCount, FarOutAFrameStepIsTheNearestWholeNumberOfUnits)
{
    /* From 2^40 s on, t + 1 ms rounds to t + 2^-10 s, from 2^43 s on to
       t + 2^-9 s: 1024 and 512 frames in a simulated second, not 1000. */
    struct far_case {
        double from;
        uint64_t per_second;
    };
    const far_case cases[] = {{0x1p40 + 7, 1024}, {0x1p41 + 3, 1024}, {0x1p42 + 11, 1024},
                              {0x1p43 + 5, 512},  {MAX_SIMULATION_TIME - 2, 512}};
    for (const far_case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(frames_in_run(1, 1, c.from + 1) - frames_in_run(1, 1, c.from), c.per_second);
    }
}

TEST(TimeLimit, EndsFromWhereTheClockStopsAreRefused)
{
    const double below = std::nextafter(MAX_SIMULATION_TIME, 0.0);
    /* The limit is where adding a frame first leaves the time unchanged. */
    EXPECT_EQ(MAX_SIMULATION_TIME + FRAME_LENGTH, MAX_SIMULATION_TIME);
    EXPECT_GT(below + FRAME_LENGTH, below);
    struct time_case {
        std::string text;
        bool accepted;
    };
    const time_case cases[] = {
        {"17592186044415.998", true}, {"1e13", true},       {"17592186044416", false},
        {"1.8e13", false},            {"1e17", false},      {"1e308", false},
    };
    for (const time_case& c : cases) {
        SCOPED_TRACE(c.text);
        double t = 0;
        std::string message;
        EXPECT_EQ(check_simulation_time(c.text.c_str(), 0.1, &t, &message), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(starts_with(message, "simulation time must be below 2^44 s")) << message;
        }
    }
}

TEST(MemoryLimit, ARunThatCannotFitIsRefusedBeforeAnyWork)
{
    if (RMAC_NO_ADDRESS_LIMIT) GTEST_SKIP() << "no address-space limit under this sanitizer";
    /* 10^8 users need about 2.6 GiB for one replication: refused under ulimit -v 2000000. */
    cli_output got = run_with_address_limit(2000000, RMACSIM_PATH,
                                            {"100000000", "1", "1", "-1", "0.001", "0.002"});
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(starts_with(got.err, "rmacsim: a replication with these parameters needs about "
                                     "2.6 GiB of memory, more than the address-space limit "
                                     "(ulimit -v) leaves (about 1."))
        << got.err;
    EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
}

TEST(MemoryLimit, SweepsAndVerificationsFitTheirThreadsOrRefuseBeforeAnyWork)
{
    if (RMAC_NO_ADDRESS_LIMIT) GTEST_SKIP() << "no address-space limit under this sanitizer";
    namespace fs = std::filesystem;
    scratch_directory dir;
    /* Runs `path` in the scratch directory under ulimit -v `kib`. */
    auto limited = [&](double kib, const std::string& path, const std::vector<std::string>& args) {
        return run_in_child([&] {
            if (chdir(dir.path.c_str()) != 0) _exit(126);
            limit_address_space(kib * 1024);
            exec_program(path, args);
        });
    };
    /*
    ** Each program in two runs: one that fits fewer threads than asked for
    ** (its output that of a free run, a note saying so) and one whose
    ** replication never fits (refused before any work, with the amount).
    */
    struct memory_case {
        const char* program;            /* its name */
        std::string path;               /* the program to run */
        std::vector<std::string> fits;  /* a run that fits under `fits_kib` with fewer threads */
        double fits_kib;
        std::string note;               /* how fitted's standard error begins */
        bool note_with_one_core;        /* the note comes on a machine of one usable core too */
        const char* output_holds;       /* a word fitted's standard output holds */
        std::vector<std::string> never; /* a run whose one replication never fits `never_kib` */
        double never_kib;
        std::string refusal;            /* how never's standard error begins */
        bool journal;                   /* never is given a journal to leave as it was */
    };
    /* rmacsweep: 3 * 10^6 users take about 80 MiB a replication: one at a time under 160
    ** MB, which leaves room for one beside what the program itself maps (more in a debug
    ** build with sanitizer runtimes), never for two; one of 2^31 - 1 users never fits.
    ** rmacplan verifies an answer the same way: the exact figures fit into 30 MB, a
    ** replication of 10^6 users (27 MiB) beside them not; it would run on every core
    ** this process may use, so its note comes when that is more than one. */
    const std::vector<std::string> big = {"--users", "3000000", "--request-slots", "10",
                                          "--data-slots", "5", "--time", "0.002",
                                          "--transient", "0.001", "--jobs", "3"};
    std::vector<std::string> huge = big;
    huge[1] = "2147483647";
    huge.insert(huge.end(), {"--output", "out.csv"});
    const std::vector<std::string> point = {"point", "--users", "1000000", "--request-slots",
                                            "10", "--data-slots", "5", "--verify", "--time",
                                            "0.002", "--transient", "0.001"};
    const memory_case cases[] = {
        {"rmacsweep", RMACSWEEP_PATH, big, 160000,
         "rmacsweep: --jobs 3: memory allows 1 of 3 threads at a time: a replication of users "
         "3000000, request slots 10, data slots 5 needs about 80 MiB of memory, and the "
         "address-space limit (ulimit -v) leaves about ",
         true, "3000000", huge, 4000000,
         "rmacsweep: a replication of users 2147483647, request slots 10, data slots 5 needs "
         "about 56 GiB of memory, more than the address-space limit (ulimit -v) leaves (about 3.",
         true},
        {"rmacplan", RMACPLAN_PATH, point, 100000, "rmacplan: --verify: memory allows 1 of ",
         false, "simulated", point, 30000,
         "rmacplan: --verify: a replication of users 1000000, request slots 10, data slots 5 "
         "needs about 27 MiB of memory, more than the address-space limit (ulimit -v) leaves "
         "(about ",
         false},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.program);
        cli_output free_run = run_cli(c.path, c.program, c.fits);
        ASSERT_EQ(free_run.status, 0) << free_run.err;
        cli_output fitted = limited(c.fits_kib, c.path, c.fits);
        EXPECT_EQ(fitted.status, 0) << fitted.err;
        EXPECT_EQ(fitted.out, free_run.out);
        EXPECT_NE(fitted.out.find(c.output_holds), std::string::npos) << fitted.out;
        if (c.note_with_one_core || usable_cores() > 1) {
            EXPECT_TRUE(starts_with(fitted.err, c.note)) << fitted.err;
        }

        const std::string journal = "rmacsweep journal 1\nrun of an earlier attempt\n";
        if (c.journal) write_file(dir.path / "out.csv.journal", journal);
        cli_output never = limited(c.never_kib, c.path, c.never);
        EXPECT_EQ(never.status, 1);
        EXPECT_TRUE(starts_with(never.err, c.refusal)) << never.err;
        EXPECT_EQ(never.out, "");
        if (c.journal) {
            EXPECT_NE(never.err.find("); the journal 'out.csv.journal' is kept for --resume\n"),
                      std::string::npos)
                << never.err;
            EXPECT_EQ(read_file(dir.path / "out.csv.journal"), journal);
            EXPECT_FALSE(fs::exists(dir.path / "out.csv"));
        }
    }
}

TEST(MemoryLimit, FewerReplicationsAtOnceWhenSixDoNotFit)
{
    if (RMAC_NO_ADDRESS_LIMIT) GTEST_SKIP() << "no address-space limit under this sanitizer";
    /* Each replication of 4 * 10^6 users takes about 150 MB: under 600 MB of
       address space two at a time fit, six do not. */
    const std::vector<std::string> args{"4000000", "2", "1", "-7", "0.001", "0.004"};
    cli_output free_run = run_cli(RMACSIM_PATH, "rmacsim", args);
    ASSERT_EQ(free_run.status, 0) << free_run.err;
    cli_output limited = run_with_address_limit(600000, RMACSIM_PATH, args);
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(limited.out, free_run.out);
    EXPECT_EQ(limited.err, "");
}

TEST(MemoryLimit, AFailedAllocationEndsWithTheMessage)
{
    if (RMAC_NO_ADDRESS_LIMIT) GTEST_SKIP() << "no address-space limit under this sanitizer";
    cli_output got = run_in_child([] {
        limit_address_space(address_space_in_use() + 64e6);
        exit_when_out_of_memory("out of memory, as promised", 255);
        std::vector<char> huge(1u << 30, 1);
        /* Escaped, so that no compiler may leave the allocation out. */
        static char* volatile escaped;
        escaped = huge.data();
        std::printf("%d", escaped[12345]);
    });
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err, "out of memory, as promised\n");
    EXPECT_EQ(got.out, "");
}

TEST(MemoryLimit, PlanNamesTheLimitAndCountsThreads)
{
    if (RMAC_NO_ADDRESS_LIMIT) GTEST_SKIP() << "no address-space limit under this sanitizer";
    cli_output got = run_in_child([] {
        const double MiB = 1024.0 * 1024;
        limit_address_space(address_space_in_use() + 1000 * MiB);
        /* One worker of 100 MiB, then 100 MiB + 72 MiB for each further one. */
        const double bytes[] = {2000 * MiB, 990 * MiB, 100 * MiB, 400 * MiB, 1 * MiB};
        for (double b : bytes) {
            memory_plan p = plan_memory(b, 6);
            std::printf("%d %s %ld\n", p.threads, p.limit, std::lround(p.room / (10 * MiB)));
        }
    });
    EXPECT_EQ(got.status, CHILD_RETURNED) << got.err;
    const char* limit = "the address-space limit (ulimit -v)";
    const std::string expected =
        std::string("0 ") + limit + " 100\n" + "1 " + limit + " 100\n" + "6 " + limit +
        " 100\n" + "2 " + limit + " 100\n" + "6 " + limit + " 100\n";
    EXPECT_EQ(got.out, expected);
}

TEST(MemoryLimit, EstimateIsWhatAReplicationTakes)
{
    if (RMAC_NO_ADDRESS_LIMIT) GTEST_SKIP() << "sanitizers add their own memory";
    struct size_case {
        int N, m, k;
    };
    /* Many users on few slots, with few winners per frame and with enough for
       queued departures.  (Slot arrays large enough to measure would take
       thousands of frames of lead-in.) */
    const size_case cases[] = {{3000000, 1, 1}, {2000000, 40, 40}, {1000000, 400, 5}};
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.N) + " users, " + std::to_string(c.m) + " slots");
        /* The peak resident size a child gains from one short replication. */
        cli_output got = run_in_child([&] {
            rusage before{}, after{};
            getrusage(RUSAGE_SELF, &before);
            replication_result r = run_replication(c.N, c.m, c.k, -3, 0.0005, 0.0011);
            getrusage(RUSAGE_SELF, &after);
            std::printf("%.0f %d", (after.ru_maxrss - before.ru_maxrss) * 1024.0,
                        static_cast<int>(r.frames));
        });
        ASSERT_EQ(got.status, CHILD_RETURNED) << got.err;
        const double taken = std::stod(got.out), estimate = replication_memory(c.N, c.m, c.k);
        /* Never more than it takes, so that nothing that fits is refused; and
           close to it, so that the thread count it gives holds. */
        EXPECT_LE(estimate, taken * 1.02) << "replication_memory must follow the replication's arrays";
        EXPECT_GE(estimate, taken * 0.75) << "replication_memory must follow the replication's arrays";
    }
}

TEST(ThreadPool, ThreadsTheSystemRefusesAreDoneWithout)
{
    if (RMAC_NO_ADDRESS_LIMIT) GTEST_SKIP() << "no address-space limit under this sanitizer";
    /* Room for a few thread stacks (8 MiB each), and for none. */
    for (double room : {40e6, 1e6}) {
        SCOPED_TRACE(room);
        cli_output got = run_in_child([&] {
            const std::size_t items = 3000;
            std::vector<std::atomic<int>> runs(items);
            std::atomic<int> watched{0};
            limit_address_space(address_space_in_use() + room);
            parallel_for(items, 1024, [&](std::size_t i) { runs[i].fetch_add(1); }, 0.001,
                         [&] { watched.fetch_add(1); });
            int wrong = 0;
            for (auto& r : runs) wrong += r.load() != 1;
            std::printf("%d %d", wrong, watched.load() >= 1);
        });
        EXPECT_EQ(got.status, CHILD_RETURNED) << got.err;
        EXPECT_EQ(got.out, "0 1");
    }
}

TEST(ThreadPool, SweepWithMoreThreadsThanTheMemoryHolds)
{
    if (RMAC_NO_ADDRESS_LIMIT) GTEST_SKIP() << "no address-space limit under this sanitizer";
    const std::vector<std::string> grid{"--users", "1:200:1", "--request-slots", "5",
                                        "--data-slots", "2", "--time", "0.2"};
    std::vector<std::string> one = grid, many = grid;
    one.insert(one.end(), {"--jobs", "1"});
    many.insert(many.end(), {"--jobs", "1024"});
    cli_output expected = run_cli(RMACSWEEP_PATH, "rmacsweep", one);
    ASSERT_EQ(expected.status, 0) << expected.err;
    for (double kib : {300000.0, 1000000.0}) {
        SCOPED_TRACE(kib);
        cli_output got = run_with_address_limit(kib, RMACSWEEP_PATH, many);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, expected.out);
    }
}

/* The exact model computed on several threads at once gives what it gives
   alone (and, under ThreadSanitizer, shares nothing). */
TEST(ThreadPool, ExactModelsAtOnceAgreeWithOneAtATime)
{
    const int sizes[][3] = {{10, 20, 8}, {300, 100, 30}, {5000, 4000, 100}, {64, 64, 64},
                            {2, 1, 1},   {1000, 30, 5},  {100000, 100, 10}, {7, 9000, 3}};
    const std::size_t count = sizeof sizes / sizeof sizes[0];
    std::vector<exact_result> together(count);
    parallel_for(count, 4,
                 [&](std::size_t i) { together[i] = exact_model(sizes[i][0], sizes[i][1], sizes[i][2]); },
                 0.01, {});
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        exact_result alone = exact_model(sizes[i][0], sizes[i][1], sizes[i][2]);
        for (auto field : {&exact_result::loss_ratio, &exact_result::utilization,
                           &exact_result::mean_delay}) {
            if (std::isnan(alone.*field))
                EXPECT_TRUE(std::isnan(together[i].*field));
            else
                EXPECT_EQ(together[i].*field, alone.*field);
        }
    }
}

TEST(MessageEscape, ControlsAndBrokenTextBecomeVisibleEscapes)
{
    struct escape_case {
        std::string text, expected;
    };
    const escape_case cases[] = {
        {"", ""},
        {"plain words 1.5e3 -_+,:'\"", "plain words 1.5e3 -_+,:'\""},
        {"a\nb", "a\\nb"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"\x1f \x20", "\\x1f  "},
        /* Well-formed UTF-8 stays: two, three and four bytes. */
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x88", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x88"},
        /* C1 controls (NEL included) and the line and paragraph separators. */
        {"\xc2\x85|\xc2\x9b|\xc2\xa0", "\\xc2\\x85|\\xc2\\x9b|\xc2\xa0"},
        {"\xc2\x80\xc2\x9f\xc2\xbf", "\\xc2\\x80\\xc2\\x9f\xc2\xbf"},
        {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7", "\\xe2\\x80\\xa8\\xe2\\x80\\xa9\xe2\x80\xa7"},
        /* Broken sequences: a lone continuation, a truncated lead, overlong
           forms, a surrogate, beyond U+10FFFF, bytes never used. */
        {"\x80", "\\x80"},
        {"\xc3", "\\xc3"},
        {"\xe2\x82", "\\xe2\\x82"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        {"\xfe\xff", "\\xfe\\xff"},
        {"\xe2\x82z", "\\xe2\\x82z"},
    };
    for (const escape_case& c : cases) {
        SCOPED_TRACE("text: " + c.expected);
        EXPECT_EQ(escape_for_message(c.text), c.expected);
    }
}

TEST(MessageEscape, EveryByteOutsidePrintableAsciiIsEscapedAlone)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string escaped = escape_for_message(std::string(1, static_cast<char>(b)));
        for (char c : escaped) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << escaped;
        if (b >= 0x20 && b < 0x7f && b != '\\')
            EXPECT_EQ(escaped, std::string(1, static_cast<char>(b)));
        else
            EXPECT_EQ(escaped.front(), '\\');
    }
}

} // namespace
