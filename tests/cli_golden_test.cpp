/*
** The program's whole behaviour at the command line: for each reference case,
** standard output, standard error and exit status must match byte for byte.
*/
#include <gtest/gtest.h>

#include "cli_runner.h"

namespace {

void check_cases(const std::string& file)
{
    std::vector<cli_case> cases = read_cli_cases(file);
    ASSERT_FALSE(cases.empty()) << "no cases read from " << file;
    for (const cli_case& c : cases) {
        SCOPED_TRACE("rmacsim " + c.args);
        cli_output got = run_cli(RMACSIM_PATH, "rmacsim", split_shell_words(c.args));
        EXPECT_EQ(got.out, c.expected.out);
        EXPECT_EQ(got.err, c.expected.err);
        EXPECT_EQ(got.status, c.expected.status);
    }
}

TEST(CliGolden, ReferenceCases) { check_cases(RMAC_GOLDEN_DIR "/cli.txt"); }

/* Argument conversion edges, the rejected NaN, infinite and out-of-range values, and runs. */
TEST(CliGolden, ProjectCases) { check_cases(RMAC_LOCAL_GOLDEN_DIR "/cli_extra.txt"); }

TEST(CliGolden, UsageNamesTheProgramAsInvoked)
{
    cli_output got = run_cli(RMACSIM_PATH, "./bin/x", {"1"});
    EXPECT_EQ(got.status, 255);
    EXPECT_EQ(got.err.substr(0, got.err.find('\n')),
              "Usage: ./bin/x N-user m-request-slot k-data-slot seed transient-time "
              "simulation-time ");
    EXPECT_EQ(got.out, "");
}

TEST(CliWords, ShellQuoting)
{
    EXPECT_EQ(split_shell_words(""), std::vector<std::string>{});
    EXPECT_EQ(split_shell_words(" a  'b c' \"d\\\"e\" f\\ g ''"),
              (std::vector<std::string>{"a", "b c", "d\"e", "f g", ""}));
}

} // namespace
