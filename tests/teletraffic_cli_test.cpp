/*
** The teletraffic command against its reference invocations in
** golden/teletraffic.txt: standard output, standard error and exit status of
** each, byte for byte.
**
** The file holds one case after another: "### ARGS:" and the arguments as
** shell words (plain or in single quotes), the expected standard output,
** "### STDERR:" and the expected standard error, "### EXIT:" and the status.
*/
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

/* One reference invocation. */
struct golden_case {
    std::string args;          /* the ARGS line as written */
    std::vector<std::string> words;
    std::string out, err;
    int exit_status = -1;
};

/* Splits shell words: blanks separate, single quotes keep blanks and make ''. */
std::vector<std::string> shell_words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (char ch : line) {
        if (quoted) {
            if (ch == '\'') quoted = false;
            else word += ch;
        } else if (ch == '\'') {
            quoted = in_word = true;
        } else if (ch == ' ' || ch == '\t') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += ch;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

std::vector<golden_case> read_golden(const std::string& path)
{
    const std::string ARGS = "### ARGS:", STDERR = "### STDERR:", EXIT = "### EXIT: ";
    std::vector<golden_case> cases;
    std::ifstream in(path);
    std::string line;
    std::string* sink = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind(ARGS, 0) == 0) {
            cases.emplace_back();
            cases.back().args = line.substr(ARGS.size());
            cases.back().words = shell_words(cases.back().args);
            sink = &cases.back().out;
        } else if (line == STDERR && sink != nullptr) {
            sink = &cases.back().err;
        } else if (line.rfind(EXIT, 0) == 0 && sink != nullptr) {
            cases.back().exit_status = std::stoi(line.substr(EXIT.size()));
            sink = nullptr;
        } else if (sink != nullptr) {
            *sink += line + "\n";
        }
    }
    return cases;
}

} // namespace

TEST(TeletrafficCli, MatchesGoldenInvocations)
{
    std::vector<golden_case> cases = read_golden(RMAC_LOCAL_GOLDEN_DIR "/teletraffic.txt");
    ASSERT_GE(cases.size(), 20u);
    for (const golden_case& t : cases) {
        SCOPED_TRACE("teletraffic" + t.args);
        child_outcome outcome = run_program(TELETRAFFIC_PATH, "teletraffic", t.words);
        EXPECT_EQ(outcome.out, t.out);
        EXPECT_EQ(outcome.err, t.err);
        EXPECT_EQ(outcome.exit_status, t.exit_status);
    }
}
