/*
** Running a program, or a piece of code, as a child and reading back what it
** printed and how it ended, for the command-line tests and the tests of
** errors that end the process; and reading case tables in the reference
** format:
**
**   ### ARGS: <shell words>
**   <standard output>
**   ### STDERR:
**   <standard error>
**   ### EXIT: <status>
*/
#ifndef RMAC_TESTS_CLI_RUNNER_H
#define RMAC_TESTS_CLI_RUNNER_H

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct cli_output {
    std::string out; /* everything written on standard output */
    std::string err; /* everything written on standard error */
    int status;      /* exit status 0..255, or -1 when the child did not exit normally */
};

/* Where and with what search path a child runs; empty means as the parent. */
struct cli_place {
    std::string directory;   /* working directory */
    std::string search_path; /* PATH */
};

/* Runs `path` with argv[0] = `name` and the given arguments, under LC_ALL=C. */
cli_output run_cli(const std::string& path, const std::string& name,
                   const std::vector<std::string>& args, const cli_place& place = {});

/* A command line's words followed by more words. */
inline std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* Status a child ends with when `body` returns instead of exiting. */
inline constexpr int CHILD_RETURNED = 97;

/* Runs `body` in a forked child with both streams captured. */
cli_output run_in_child(const std::function<void()>& body);

/*
** Runs `path` with argv[0] = `name` on a new pseudo-terminal, which is both
** of its output streams, under LC_ALL=C: `out` is everything the terminal
** showed (newlines as carriage return and newline), `err` stays empty.
** With `pause_seconds` > 0, once the child is at work (it has started its
** program, and runs a second thread or has used PAUSE_AFTER_CPU_TICKS of
** processor time) it is stopped (SIGSTOP) for that long at a time, with a
** short slice of running between, until it first shows something, so that
** what a program shows only after some seconds of wall time appears in a
** short run, however fast or slow the build.
*/
cli_output run_on_terminal(const std::string& path, const std::string& name,
                           const std::vector<std::string>& args, double pause_seconds = 0);

/* Processor time (clock ticks, 10 ms each) after which a child counts as at work. */
inline constexpr long PAUSE_AFTER_CPU_TICKS = 20;

struct cli_case {
    std::string args; /* the ARGS line as written */
    cli_output expected;
};

/* The cases of a reference file; an unreadable or malformed file gives none. */
std::vector<cli_case> read_cli_cases(const std::string& file);

/*
** Runs `program` as `name` on every case of the reference file and expects
** each stream and the status to match byte for byte (a GoogleTest check).
*/
void expect_cli_cases(const std::string& file, const std::string& program, const std::string& name);

/* One case of a per-replication reference file: "### ARGS: <words>", then a
   line per replication with loss ratio, utilization and mean delay (%.17g). */
struct reference_run {
    std::string args;                          /* the ARGS line as written */
    std::vector<std::string> lines;            /* per replication, as written */
    std::vector<std::array<double, 3>> values; /* the same lines as numbers */
};

/* The cases of a per-replication reference file, each with `replications` lines;
   an unreadable file gives none. */
std::vector<reference_run> read_reference_runs(const std::string& file, int replications);

/* Splits a line into words as a POSIX shell would (blanks, '...', "...", \). */
std::vector<std::string> split_shell_words(const std::string& line);

std::string read_file(const std::string& file);

/* Writes `text` to `path` as it stands, replacing what was there. */
void write_file(const std::filesystem::path& path, const std::string& text);

/* A private directory below the temporary directory, removed with all it holds at the end of the test. */
struct scratch_directory {
    std::filesystem::path path;
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
};

#endif
