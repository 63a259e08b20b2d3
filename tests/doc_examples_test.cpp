/*
** The examples of the README and the guides in docs/ print what they show.
** An example is a line "$ build/PROGRAM ARGS..." (or "$ ./build/...") inside
** a fenced block, and what it shows runs up to the next "$ " line or the end
** of the block: standard output when the program succeeds, standard error
** when it fails.  Left out are examples that draw a picture or write files
** (the picture tests and the recipe tests run those), examples cut short with
** "...", commands continued on the next line and words quoted as $'...',
** which the word splitter does not read.
** The C++ examples are compiled from the documents by the build and must
** print what the documents say they print.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli_runner.h"

namespace fs = std::filesystem;

namespace {

const std::map<std::string, std::string> programs = {
    {"rmacsim", RMACSIM_PATH},
    {"rmacsweep", RMACSWEEP_PATH},
    {"rmacplan", RMACPLAN_PATH},
    {"teletraffic", TELETRAFFIC_PATH},
};

/* The README and every guide, in a fixed order. */
std::vector<fs::path> documents()
{
    std::vector<fs::path> files = {fs::path(RMAC_SOURCE_DIR) / "README.md"};
    std::vector<fs::path> guides;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(RMAC_SOURCE_DIR) / "docs"))
        if (e.path().extension() == ".md") guides.push_back(e.path());
    std::sort(guides.begin(), guides.end());
    files.insert(files.end(), guides.begin(), guides.end());
    return files;
}

struct example {
    std::string file;    /* the document's name */
    std::string program; /* a key of `programs` */
    std::string command; /* the words after the program */
    std::string shown;   /* what the document shows below the command, each line ending in '\n' */
};

/* Names an example in a failing test's parameter. */
void PrintTo(const example& e, std::ostream* out)
{
    *out << e.file << ": $ build/" << e.program << " " << e.command;
}

/* The examples of one document that can be run as they stand. */
std::vector<example> examples_in(const fs::path& file)
{
    std::vector<example> found;
    std::string text = read_file(file.string());
    bool fenced = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t line_end = text.find('\n', at);
        if (line_end == std::string::npos) line_end = text.size();
        std::string line = text.substr(at, line_end - at);
        at = line_end + 1;
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        if (!fenced || line.rfind("$ ", 0) != 0) continue;
        std::string command = line.substr(2);
        if (command.rfind("./", 0) == 0) command.erase(0, 2);
        if (command.rfind("build/", 0) != 0) continue;
        command.erase(0, 6);
        std::size_t blank = command.find(' ');
        example e{file.filename().string(), command.substr(0, blank),
                  blank == std::string::npos ? "" : command.substr(blank + 1), ""};
        std::size_t end = at;
        while (end < text.size() && text.compare(end, 2, "$ ") != 0 && text.compare(end, 3, "```") != 0) {
            std::size_t next = text.find('\n', end);
            end = next == std::string::npos ? text.size() : next + 1;
        }
        e.shown = text.substr(at, end - at);
        bool runnable = programs.count(e.program) != 0 && e.command.find("--plot") == std::string::npos &&
                        e.command.find("--output") == std::string::npos &&
                        e.command.find("$'") == std::string::npos &&
                        (e.command.empty() || e.command.back() != '\\') &&
                        e.shown.find("...\n") == std::string::npos;
        if (runnable) found.push_back(e);
    }
    return found;
}

/* Every runnable example of every document, in document order. */
std::vector<example> all_examples()
{
    std::vector<example> all;
    for (const fs::path& file : documents()) {
        std::vector<example> found = examples_in(file);
        all.insert(all.end(), found.begin(), found.end());
    }
    return all;
}

class DocExample : public testing::TestWithParam<example> {};

TEST_P(DocExample, PrintsWhatTheDocumentShows)
{
    const example& e = GetParam();
    SCOPED_TRACE(e.file + ": $ build/" + e.program + " " + e.command);
    cli_output r = run_cli(programs.at(e.program), e.program, split_shell_words(e.command));
    if (r.status == 0) EXPECT_EQ(r.out, e.shown) << r.err;
    else EXPECT_EQ(r.err, e.shown) << "status " << r.status;
}

INSTANTIATE_TEST_SUITE_P(Documents, DocExample, testing::ValuesIn(all_examples()),
                         [](const testing::TestParamInfo<example>& info) {
                             std::string name = info.param.file.substr(0, info.param.file.find('.')) + "_" +
                                                info.param.program + "_" + std::to_string(info.index);
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

/* Every program has examples that run: a reader can trust each kind. */
TEST(DocExamples, EveryProgramHasRunnableExamples)
{
    std::map<std::string, int> count;
    for (const example& e : all_examples()) ++count[e.program];
    EXPECT_GE(count["rmacsim"], 2);
    EXPECT_GE(count["rmacsweep"], 1);
    EXPECT_GE(count["rmacplan"], 4);
    EXPECT_GE(count["teletraffic"], 8);
}

/* The C++ examples, each marked "<!-- example: NAME -->" and followed by a
   line "prints `OUTPUT`", built by the build from the document. */
TEST(DocExamples, CodeExamplesPrintWhatTheDocumentsSay)
{
    const std::vector<std::pair<std::string, std::string>> code = {{"README.md", "library"},
                                                                   {"docs/library.md", "toolbox"}};
    for (const auto& [document, name] : code) {
        SCOPED_TRACE(document + ": " + name);
        std::string text = read_file(RMAC_SOURCE_DIR "/" + document);
        std::size_t at = text.find("<!-- example: " + name + " -->");
        ASSERT_NE(at, std::string::npos);
        const std::string says = "\nprints `";
        std::size_t prints = text.find(says, at);
        ASSERT_NE(prints, std::string::npos) << "the document does not say what the example prints";
        prints += says.size();
        std::string expected = text.substr(prints, text.find('`', prints) - prints) + "\n";
        cli_output r = run_cli(DOC_EXAMPLE_DIR "/doc_example_" + name, "doc_example_" + name, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
    }
}

} // namespace
