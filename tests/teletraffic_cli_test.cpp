/*
** The teletraffic command against its reference invocations in
** golden/teletraffic.txt: standard output, standard error and exit status of
** each, byte for byte.
*/
#include <gtest/gtest.h>

#include "cli_runner.h"

TEST(TeletrafficCli, MatchesGoldenInvocations)
{
    std::vector<cli_case> cases = read_cli_cases(RMAC_LOCAL_GOLDEN_DIR "/teletraffic.txt");
    ASSERT_GE(cases.size(), 20u);
    for (const cli_case& c : cases) {
        SCOPED_TRACE("teletraffic " + c.args);
        cli_output got = run_cli(TELETRAFFIC_PATH, "teletraffic", split_shell_words(c.args));
        EXPECT_EQ(got.out, c.expected.out);
        EXPECT_EQ(got.err, c.expected.err);
        EXPECT_EQ(got.status, c.expected.status);
    }
}
