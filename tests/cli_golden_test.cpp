/*
** The program's whole behaviour at the command line: for each reference case,
** standard output, standard error and exit status must match byte for byte.
*/
#include <gtest/gtest.h>

#include "tests/cli_runner.h"

namespace {

TEST(CliGolden, ReferenceCases)
{
    expect_cli_cases(RMAC_GOLDEN_DIR "/cli.txt", RMACSIM_PATH, "rmacsim");
}

/* Argument conversion edges, the rejected NaN, infinite and out-of-range values, and runs. */
TEST(CliGolden, ProjectCases)
{
    expect_cli_cases(RMAC_LOCAL_GOLDEN_DIR "/cli_extra.txt", RMACSIM_PATH, "rmacsim");
}

TEST(CliGolden, UsageNamesTheProgramAsInvoked)
{
    cli_output got = run_cli(RMACSIM_PATH, "./bin/x", {"1"});
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err.substr(0, got.err.find('\n')),
              "Usage: ./bin/x N-user m-request-slot k-data-slot seed transient-time "
              "simulation-time ");
    EXPECT_EQ(got.out, "");
}

/* On a terminal a run that lasts past the one-second delay shows its progress
   on standard error and erases it before the report, which is the same as
   without a terminal.  The run is short (a fraction of a second on six
   threads in a release build); it is made to last by stopping it for a
   while once it is at work, again until it shows something, so that it
   stays short under every sanitizer. */
TEST(CliProgress, ShownOnATerminalAndErased)
{
    const std::vector<std::string> args{"100", "50", "20", "-1", "0.1", "30"};
    cli_output plain = run_cli(RMACSIM_PATH, "rmacsim", args);
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");

    /* A busy machine can keep this process from seeing the child at work before its
       short run is over, and then nothing stops it: such a try is made again. */
    cli_output terminal{"", "", -1};
    for (int attempt = 0; attempt < 3; ++attempt) {
        terminal = run_on_terminal(RMACSIM_PATH, "rmacsim", args, 1.5);
        if (terminal.out.find("% simulated") != std::string::npos) break;
    }
    EXPECT_EQ(terminal.status, 0);
    const std::string& seen = terminal.out;
    EXPECT_NE(seen.find("rmacsim: "), std::string::npos) << seen;
    EXPECT_NE(seen.find("% simulated"), std::string::npos) << seen;
    /* The terminal turns each newline into a carriage return and a newline. */
    std::string report;
    for (char c : plain.out) report += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_GE(seen.size(), report.size() + 4);
    EXPECT_EQ(seen.substr(seen.size() - report.size() - 4), "\r\033[K" + report);
}

TEST(CliWords, ShellQuoting)
{
    EXPECT_EQ(split_shell_words(""), std::vector<std::string>{});
    EXPECT_EQ(split_shell_words(" a  'b c' \"d\\\"e\" f\\ g ''"),
              (std::vector<std::string>{"a", "b c", "d\"e", "f g", ""}));
}

} // namespace
