/*
** The teletraffic command against its reference invocations in
** golden/teletraffic.txt: standard output, standard error and exit status of
** each, byte for byte.
*/
#include <gtest/gtest.h>

#include "tests/cli_runner.h"

TEST(TeletrafficCli, MatchesGoldenInvocations)
{
    ASSERT_GE(read_cli_cases(RMAC_LOCAL_GOLDEN_DIR "/teletraffic.txt").size(), 20u);
    expect_cli_cases(RMAC_LOCAL_GOLDEN_DIR "/teletraffic.txt", TELETRAFFIC_PATH, "teletraffic");
}
