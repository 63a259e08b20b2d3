/*
** Tests of the provenance sidecars: their line format read back, damaged and
** foreign sidecars refused, and rmacsweep's campaigns carried by them: run,
** merge and plot from the provenance alone, a disagreeing option refused,
** parts without provenance, a campaign run again from its provenance, and a
** resume that takes its options from the journal.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli_runner.h"
#include "sweep/journal.h"
#include "sweep/options.h"
#include "cli/provenance.h"
#include "rmacsim/version.h"
#include "sweep/run_provenance.h"

namespace {

namespace fs = std::filesystem;

// Runs rmacsweep with `directory` as its working directory, so the bare file names in `args` land
// there and the tests find them again under the same directory. The caller checks status, out and
// err; a failing run is not an error here.
cli_output run_in(const fs::path& directory, const std::vector<std::string>& args)
{
    return run_cli(RMACSWEEP_PATH, "rmacsweep", args, {directory.string(), ""});
}

/* A sidecar's text without its `made` line, which tells runs apart by their time only. */
std::string without_time(const std::string& text)
{
    // The leading newline ties the match to the start of a line, so a "made=" inside another value
    // is not taken for the entry.
    std::size_t at = text.find("\nmade=");
    if (at == std::string::npos) return text;
    // Keeps the newline before the entry and drops everything up to and including the one that
    // ends it. With "a\nmade=t\nb\n", `at` is 1, the first piece is "a\n", the search from 2 finds
    // the newline at 8, and the rest from 9 is "b\n". The search has to start at at + 1, or it
    // would find the same newline again.
    return text.substr(0, at + 1) + text.substr(text.find('\n', at + 1) + 1);
}

/* A sidecar's run parameters: its lines from the first parameter on. */
std::string parameters_of(const std::string& text)
{
    // Cutting at users leaves out the command, length, hash and time, which differ between a merge
    // and a direct run. Two sidecars can then be compared on the run they describe alone.
    std::size_t at = text.find("\nusers=");
    return at == std::string::npos ? "(none)" : text.substr(at);
}

/* The value of `key` in a sidecar's text, or "(none)". */
std::string entry(const std::string& text, const std::string& key)
{
    // The key must follow a newline directly, so "slots" does not match "data-slots=", and the
    // format line at the top can never match.
    std::size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "(none)";
    // Steps over the newline, the key and the equals sign: for "seed" that is 4 + 2 = 6
    // characters, the length of "\nseed=". The value is returned as it stands in the file, with
    // its escapes.
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

/* A small grid, quick on one thread, whose parts are of uneven length. */
const std::vector<std::string> GRID = {"--users", "4:16:4", "--request-slots", "5,9",
                                       "--data-slots", "3", "--seed", "-7", "--time", "0.3",
                                       "--replications", "4"};

/* Runs GRID in three shards, part-I.csv, without header lines. */
void run_shards(const fs::path& dir)
{
    // The grid has 4 user counts times 2 request slot counts, 8 points, which three shards cannot
    // share evenly. Shards are numbered from 0, so the options run from 0/3 to 2/3.
    for (int i = 0; i < 3; ++i) {
        cli_output r = run_in(dir, with(GRID, {"--shard", std::to_string(i) + "/3", "--no-header",
                                               "--output", "part-" + std::to_string(i) + ".csv"}));
        // ASSERT_EQ needs a function returning void and leaves only this helper; the test that
        // called it is marked failed but goes on with its next statement.
        ASSERT_EQ(r.status, 0) << r.err;
    }
}

// The names must match those run_shards writes. The first one also matters by itself: the refusals
// of a disagreeing option expected below name 'part-0.csv'.
const std::vector<std::string> PARTS = {"part-0.csv", "part-1.csv", "part-2.csv"};

} // namespace

// Formats a provenance built to strain the escaping, parses the text again and compares field by
// field. The "odd" value holds line ends, a tab, a backslash, control bytes, non-ASCII bytes and
// an equals sign, so a value may contain the separator itself; "empty" shows that KEY= with
// nothing after it is valid.
TEST(ProvenanceFormat, EveryValueReadsBackAsWritten)
{
    provenance p{"rmacsweep", "1.0", "2026-12-26T12:00:00Z",
                 "rmacsweep --output 'a b\\c'", "rmacsweep results", {1234, 0x0123456789abcdefu},
                 {{"users", "1,2,3"},
                  {"odd", std::string("line\nfeed\ttab\rreturn\\back\x01\x7f") + "\xc3\xa9 = ok"},
                  {"empty", ""}}};
    std::string text = format_provenance(p);
    EXPECT_EQ(text.substr(0, text.find('\n')), "rmacsim provenance 1");
    // One format line, seven fixed entries from program to fnv1a64 and three parameters make 11. A
    // line feed written raw from the "odd" value would raise the count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << "one line per entry:\n" << text;
    // The hash was chosen with a leading zero digit, so this fails if it is written without
    // padding to 16 digits.
    EXPECT_NE(text.find("\nfnv1a64=0123456789abcdef\n"), std::string::npos);
    provenance back;
    std::string message;
    ASSERT_TRUE(parse_provenance(text, "x.provenance", &back, &message)) << message;
    EXPECT_EQ(back.program, p.program);
    EXPECT_EQ(back.version, p.version);
    EXPECT_EQ(back.made, p.made);
    EXPECT_EQ(back.command, p.command);
    EXPECT_EQ(back.file, p.file);
    EXPECT_EQ(back.content.bytes, p.content.bytes);
    EXPECT_EQ(back.content.hash, p.content.hash);
    EXPECT_EQ(back.parameters, p.parameters);
}

TEST(ProvenanceFormat, DamagedAndForeignTextIsRefusedNamingTheFault)
{
    const std::string good = "rmacsim provenance 1\nprogram=rmacsweep\nversion=1\nmade=t\n"
                             "command=c\nfile=f\nbytes=12\nfnv1a64=00000000000000ff\nseed=-1\n";
    provenance p;
    std::string message;
    // The unspoiled text has to pass first; otherwise the refusals below could come from a fault
    // in this text and not from the change under test.
    ASSERT_TRUE(parse_provenance(good, "s", &p, &message)) << message;
    struct fault {
        const char* what;
        std::string text;
        const char* message;
    };
    // Cutting 3 characters leaves "seed=" without a newline: a valid empty value by its form, so
    // only the missing line end gives it away. The literal with the control byte is split after
    // \x01 because a following b would be read as another hex digit.
    const fault faults[] = {
        {"a CSV", "users,request_slots\n1,2\n",
         "the provenance 's' is not a provenance file of rmacsim's tools (its first line is not "
         "'rmacsim provenance 1')"},
        {"empty", "", "the provenance 's' is not a provenance file of rmacsim's tools (its first "
                      "line is not 'rmacsim provenance 1')"},
        {"newer", "rmacsim provenance 2\nprogram=x\n",
         "the provenance 's' is of a newer format (rmacsim provenance 2); read it with the "
         "version that wrote it"},
        {"cut short", good.substr(0, good.size() - 3),
         "the provenance 's' is cut short at line 9"},
        {"no equals sign", good + "header\n",
         "the provenance 's' is damaged at line 10 (not KEY=VALUE with an escaped value)"},
        {"a stray backslash", good + "x=a\\qb\n",
         "the provenance 's' is damaged at line 10 (not KEY=VALUE with an escaped value)"},
        {"a raw control byte", good + "x=a\x01" "b\n",
         "the provenance 's' is damaged at line 10 (not KEY=VALUE with an escaped value)"},
        {"an upper-case key", good + "Seed=1\n",
         "the provenance 's' is damaged at line 10 (not KEY=VALUE with an escaped value)"},
        {"a key twice", good + "seed=-2\n", "the provenance 's' names seed twice (line 10)"},
        {"a fixed key missing", "rmacsim provenance 1\nprogram=rmacsweep\nmade=t\n",
         "the provenance 's' is damaged: line 3 is not its version"},
        {"a hash too short", "rmacsim provenance 1\nprogram=a\nversion=1\nmade=t\ncommand=c\n"
                             "file=f\nbytes=12\nfnv1a64=ff\n",
         "the provenance 's' is damaged: its bytes or fnv1a64 is not a length and a hash"},
        {"a length with a sign", "rmacsim provenance 1\nprogram=a\nversion=1\nmade=t\ncommand=c\n"
                                 "file=f\nbytes=-12\nfnv1a64=00000000000000ff\n",
         "the provenance 's' is damaged: its bytes or fnv1a64 is not a length and a hash"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.what);
        // Emptied for each case, so a message left from the case before cannot pass for this
        // one's.
        message.clear();
        EXPECT_FALSE(parse_provenance(f.text, "s", &p, &message));
        EXPECT_EQ(message, f.message);
    }
}

// Quotes a list of words into one command line and splits it again, expecting the same words. The
// list holds what a shell would otherwise change: spaces, both kinds of quotes, an empty word, a
// variable, a wildcard, a tab, a line end and a backslash.
TEST(ProvenanceFormat, CommandLineReadsBackAsTheSameWords)
{
    const std::vector<std::string> words = {
        "rmacsweep", "--users", "10:200:10,500", "--output", "my results.csv", "it's",
        "", "a\"b", "$HOME", "*.csv", "tab\there", "new\nline", "back\\slash", "--plot=x.png"};
    // The lambda's vector is a temporary that lives until the end of this full statement, so the
    // array passed is valid throughout the call.
    std::string text = command_line_text(static_cast<int>(words.size()),
                                         std::vector<const char*>([&] {
                                             // The loop takes each word by reference: c_str() of a
                                             // copy would dangle as soon as the iteration ended,
                                             // while `words` outlives the call.
                                             std::vector<const char*> v;
                                             for (const std::string& w : words) v.push_back(w.c_str());
                                             return v;
                                         }()).data());
    EXPECT_EQ(split_shell_words(text), words) << text;
    // The first 40 characters are exactly the four words up to --output. Words with colons, commas
    // and dashes must stay unquoted, so that an ordinary command reads in the sidecar as it was
    // typed.
    EXPECT_EQ(text.substr(0, 40), "rmacsweep --users 10:200:10,500 --output") << "plain words bare";
}

// Checks the hash on known values, then that feeding it in pieces gives the same result as feeding
// it whole, which lets a file be digested while it is written or read in blocks.
TEST(ProvenanceFormat, DigestIsFnv1a64)
{
    /* Published test vectors of 64-bit FNV-1a. */
    struct vector {
        const char* text;
        uint64_t hash;
    };
    // The value for the empty text is the FNV offset basis, so a default content_digest must
    // already start from it and not from zero.
    const vector vectors[] = {{"", 0xcbf29ce484222325u}, {"a", 0xaf63dc4c8601ec8cu},
                              {"foobar", 0x85944171f73967e8u}};
    for (const vector& v : vectors) {
        SCOPED_TRACE(v.text);
        content_digest whole, pieces;
        add_to_digest(&whole, v.text);
        std::string t = v.text;
        // For the empty text this loop does not run at all, so `pieces` then checks the freshly
        // constructed digest.
        for (char c : t) add_to_digest(&pieces, std::string(1, c));
        EXPECT_EQ(whole.hash, v.hash);
        EXPECT_EQ(pieces.hash, v.hash) << "taken piece by piece";
        EXPECT_EQ(whole.bytes, t.size());
    }
}

// Compares a whole sidecar with the expected text, then goes through the kinds of output: a fixed
// time, standard output, a device, a symbolic link and a sidecar that cannot be written. `csv`
// from the first run is the reference for the later ones, since the same grid must give the same
// bytes each time.
TEST(SweepProvenance, SidecarDescribesTheRunAndItsFile)
{
    scratch_directory dir;
    cli_output r = run_in(dir.path, with(GRID, {"--output", "all.csv", "--jobs", "2"}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string csv = read_file(dir.path / "all.csv");
    std::string sidecar = read_file(dir.path / "all.csv.provenance");
    content_digest digest;
    add_to_digest(&digest, csv);
    // Sixteen hex digits and the terminating null.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(digest.hash));
    // The parameters are the run's complete settings, not just the options typed: ranges are
    // expanded (4:16:4 becomes 4,8,12,16) and defaults such as transient and confidence are
    // spelled out. The number of jobs appears only in the command, as it does not affect the
    // results.
    EXPECT_EQ(without_time(sidecar),
              "rmacsim provenance 1\nprogram=rmacsweep\nversion=" RMACSIM_VERSION "\n"
              "command=rmacsweep --users 4:16:4 --request-slots 5,9 --data-slots 3 --seed -7 "
              "--time 0.3 --replications 4 --output all.csv --jobs 2\n"
              "file=rmacsweep results\nbytes=" + std::to_string(csv.size()) + "\nfnv1a64=" + hash +
              "\nusers=4,8,12,16\nrequest-slots=5,9\ndata-slots=3\nseed=-7\ntransient=0.1\n"
              "time=0.3\nexact-only=no\nreplications=4\nprecision=0\nmax-replications=4\n"
              "shard=0/1\nquantiles=none\nframe-length=0.001\nrequest-slot-time=2.4e-06\n"
              "data-slot-time=3.76e-05\nconfidence=0.95\nheader=yes\n");
    std::string made = entry(sidecar, "made");
    // The form 2026-12-26T12:00:00Z has 20 characters, and the Z marks UTC.
    EXPECT_EQ(made.size(), 20u) << made;
    EXPECT_EQ(made.back(), 'Z') << made;

    /* SOURCE_DATE_EPOCH fixes the time, so that the sidecar too is reproducible. */
    setenv("SOURCE_DATE_EPOCH", "1798286400", 1);
    r = run_in(dir.path, with(GRID, {"--output", "again.csv", "--jobs", "2"}));
    // Unset before the assertion: ASSERT_EQ may leave the test, and the variable would then stay
    // set for the programs that later tests in this process start.
    unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entry(read_file(dir.path / "again.csv.provenance"), "made"), "2026-12-26T12:00:00Z");
    EXPECT_EQ(read_file(dir.path / "again.csv"), csv) << "the CSV itself holds no time";

    /* Standard output and devices are written as they are, without a sidecar. */
    r = run_in(dir.path, with(GRID, {"--output", "-"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, csv);
    r = run_in(dir.path, with(GRID, {"--output", "/dev/null"}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path))
        names.push_back(e.path().filename().string());
    // A directory_iterator gives its entries in no set order. The list compared is complete, so a
    // stray sidecar or temporary file left by any of the four runs would show up too.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"again.csv", "again.csv.provenance", "all.csv",
                                               "all.csv.provenance"}));

    /* Through a symbolic link the sidecar lies beside the file written, where readers look. */
    fs::create_directory(dir.path / "real");
    // The target is relative and thus resolved from the link's own directory; it does not exist
    // yet, so the run has to create it through the link.
    fs::create_symlink("real/target.csv", dir.path / "link.csv");
    r = run_in(dir.path, with(GRID, {"--output", "link.csv"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.csv"));
    EXPECT_TRUE(fs::exists(dir.path / "real/target.csv.provenance"));
    EXPECT_FALSE(fs::exists(dir.path / "link.csv.provenance"));
    r = run_in(dir.path, {"--like", "link.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, csv);
    fs::remove_all(dir.path / "real");
    fs::remove(dir.path / "link.csv");

    /* A sidecar that cannot be written stops the run before it starts; the CSV stays as it was. */
    fs::create_directory(dir.path / "blocked.csv.provenance");
    // A directory under the sidecar's name makes it unwritable whatever the user's permissions
    // are. The old content shows that the check comes before the CSV is opened for writing.
    write_file(dir.path / "blocked.csv", "old\n");
    r = run_in(dir.path, with(GRID, {"--output", "blocked.csv"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --output: 'blocked.csv.provenance' is a directory, not a file "
                     "name\n");
    EXPECT_EQ(read_file(dir.path / "blocked.csv"), "old\n");
}

// Merges the three shards with no grid options, so users, slots and seed can only come from the
// sidecars. The result must match a direct run byte for byte, header line included, although the
// parts were written without one.
TEST(SweepProvenance, MergeAndPlotFromTheProvenanceAlone)
{
    scratch_directory dir;
    run_shards(dir.path);
    cli_output whole = run_in(dir.path, with(GRID, {"--output", "whole.csv"}));
    ASSERT_EQ(whole.status, 0) << whole.err;

    cli_output merged = run_in(dir.path, with({"merge", "--output", "all.csv"}, PARTS));
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(read_file(dir.path / "all.csv"), read_file(dir.path / "whole.csv"));
    // The parameters must be those of a whole run: shard 0/1 instead of a part's I/3, and
    // header=yes although the parts have none.
    EXPECT_EQ(parameters_of(read_file(dir.path / "all.csv.provenance")),
              parameters_of(read_file(dir.path / "whole.csv.provenance")));
    std::string sidecar = read_file(dir.path / "all.csv.provenance");
    EXPECT_EQ(entry(sidecar, "command"),
              "rmacsweep merge --output all.csv part-0.csv part-1.csv part-2.csv");
    EXPECT_EQ(entry(sidecar, "shard"), "0/1");
    EXPECT_EQ(entry(sidecar, "replications"), "4");

    /* The options that are given and agree change nothing; a merge to standard output has no sidecar. */
    merged = run_in(dir.path, with(with({"merge"}, GRID), PARTS));
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, read_file(dir.path / "whole.csv"));
    // Options are compared by value and not by spelling: the list 4,8,12,16 agrees with the range
    // 4:16:4 of the run.
    merged = run_in(dir.path, with({"merge", "--users", "4,8,12,16", "--seed=-7"}, PARTS));
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, read_file(dir.path / "whole.csv"));

    cli_output plotted = run_in(dir.path, with({"plot", "--plot", "all.svg"}, PARTS));
    // Plotting depends on gnuplot being installed. Where the program reports that it is not, the
    // plot checks are skipped and the test still passes.
    if (plotted.err.find("needs gnuplot") == std::string::npos) {
        ASSERT_EQ(plotted.status, 0) << plotted.err;
        EXPECT_TRUE(fs::exists(dir.path / "all.svg"));
    }
}

// Gives merge one option at a time that contradicts the parts and expects the exact refusal, with
// both values and the first part's name. The earlier all.csv must survive and no sidecar may
// appear, so the comparison has to come before any output is touched.
TEST(SweepProvenance, AnOptionThatDisagreesWithTheProvenanceIsRefused)
{
    scratch_directory dir;
    run_shards(dir.path);
    write_file(dir.path / "all.csv", "earlier\n");
    struct refusal {
        const char* what;
        std::vector<std::string> options;
        const char* message;
    };
    // The messages show values in the sidecar's form, so 4:12:4 is reported as 4,8,12. The flag
    // --exact-only is compared as yes against no.
    const refusal refusals[] = {
        {"another seed", {"--seed", "-8"},
         "rmacsweep: merge: the options give seed -8, the provenance of 'part-0.csv' seed -7: "
         "leave the option out to take the provenance's\n"},
        {"a longer time", {"--time=0.5"},
         "rmacsweep: merge: the options give time 0.5, the provenance of 'part-0.csv' time 0.3: "
         "leave the option out to take the provenance's\n"},
        {"fewer users", {"--users", "4:12:4"},
         "rmacsweep: merge: the options give users 4,8,12, the provenance of 'part-0.csv' users "
         "4,8,12,16: leave the option out to take the provenance's\n"},
        {"the default replications", {"--replications", "6"},
         "rmacsweep: merge: the options give replications 6, the provenance of 'part-0.csv' "
         "replications 4: leave the option out to take the provenance's\n"},
        {"exact-only", {"--exact-only"},
         "rmacsweep: merge: the options give exact-only yes, the provenance of 'part-0.csv' "
         "exact-only no: leave the option out to take the provenance's\n"},
        {"a precision target", {"--precision", "0.1"},
         "rmacsweep: merge: the options give precision 0.1, the provenance of 'part-0.csv' "
         "precision 0: leave the option out to take the provenance's\n"},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.what);
        cli_output r = run_in(dir.path, with(with({"merge"}, c.options),
                                             with({"--output", "all.csv"}, PARTS)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        EXPECT_EQ(read_file(dir.path / "all.csv"), "earlier\n");
        EXPECT_FALSE(fs::exists(dir.path / "all.csv.provenance"));
    }

    /* Parts of two different runs. */
    cli_output r = run_in(dir.path, with(GRID, {"--seed", "-9", "--shard", "2/3", "--output",
                                                "other-2.csv"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // No options are given, so the parts can only be compared with each other. The shards 0/3, 1/3
    // and 2/3 would make a complete set; only the seed tells the runs apart. It is -9 in the last
    // part because a repeated option takes its last value.
    r = run_in(dir.path, {"merge", "part-0.csv", "part-1.csv", "other-2.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: merge: the parts are of different runs: the provenance of "
                     "'part-0.csv' gives seed -7, that of 'other-2.csv' seed -9\n");
    EXPECT_EQ(r.out, "");
}

// Without sidecars, merge depends on the command line again: it fails as a usage error (status 2)
// when the grid is missing and succeeds when it is given.
TEST(SweepProvenance, PartsWithoutProvenanceMergeWhenTheOptionsAreGiven)
{
    scratch_directory dir;
    run_shards(dir.path);
    cli_output whole = run_in(dir.path, GRID);
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const std::string& part : PARTS) fs::remove(dir.path / (part + ".provenance"));

    cli_output r = run_in(dir.path, with({"merge"}, PARTS));
    EXPECT_EQ(r.status, 2);
    // Only the first line is compared, so the usage text that may follow can change freely.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "rmacsweep: option --users is required");
    r = run_in(dir.path, with(with({"merge"}, GRID), PARTS));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, whole.out);

    /* One part with provenance carries the others. */
    r = run_in(dir.path, with(GRID, {"--shard", "1/3", "--no-header", "--output", "part-1.csv"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The part with a sidecar is the middle one, so merge must look at all its parts for a
    // provenance and not just at the first.
    r = run_in(dir.path, with({"merge"}, PARTS));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, whole.out);
}

// Covers --like: repeating a campaign from a result file or from a bare sidecar, repeating a
// single part, overriding options and the refusals. Most comparisons go back to `all`, the merged
// CSV, so a repeat has to match what the shards produced together.
TEST(SweepProvenance, RunAgainFromTheProvenanceGivesTheSameFile)
{
    scratch_directory dir;
    run_shards(dir.path);
    cli_output r = run_in(dir.path, with({"merge", "--output", "all.csv"}, PARTS));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string all = read_file(dir.path / "all.csv");

    // A different number of jobs must not change a byte of the output.
    r = run_in(dir.path, {"--like", "all.csv", "--output", "again.csv", "--jobs", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.path / "again.csv"), all);
    // The new sidecar records the command that was actually run, while its parameters are those
    // taken over from all.csv.
    EXPECT_EQ(entry(read_file(dir.path / "again.csv.provenance"), "command"),
              "rmacsweep --like all.csv --output again.csv --jobs 3");
    EXPECT_EQ(parameters_of(read_file(dir.path / "again.csv.provenance")),
              parameters_of(read_file(dir.path / "all.csv.provenance")));

    /* From the sidecar alone, once the results are gone. */
    fs::copy_file(dir.path / "all.csv.provenance", dir.path / "kept.provenance");
    r = run_in(dir.path, {"--like", "kept.provenance"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, all);
    write_file(dir.path / "kept.provenance", "rmacsim provenance 1\nprogram=rmacsweep\n");
    r = run_in(dir.path, {"--like", "kept.provenance"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --like: the provenance 'kept.provenance' is damaged: line 3 is "
                     "not its version\n");

    /* A part again: its shard and its missing header too. */
    r = run_in(dir.path, {"--like", "part-1.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(dir.path / "part-1.csv"));

    /*
    ** Options override the provenance's; --exact-only replaces its replications,
    ** and a replication option its exact-only.
    */
    std::vector<std::string> exact_grid = GRID;
    // Drops the last two words of GRID, so --replications and its value must stay at its end.
    exact_grid.resize(exact_grid.size() - 2); /* without --replications 4 */
    struct override_case {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> direct; /* the run it must equal */
    };
    // Each case pairs options added to --like with the direct run they must equal. The direct runs
    // repeat an option after GRID and rely on the last one winning. The quantiles are given in two
    // notations, 0.99 and p99, which must mean the same level.
    const override_case overrides[] = {
        {"another seed", {"--seed", "-3"}, with(GRID, {"--seed", "-3"})},
        {"one shard of it", {"--shard", "0/2"}, with(GRID, {"--shard", "0/2"})},
        {"exact-only", {"--exact-only"}, with(exact_grid, {"--exact-only"})},
        {"a precision target", {"--precision", "0.5", "--max-replications", "8"},
         with(GRID, {"--precision", "0.5", "--max-replications", "8"})},
        {"a smaller grid", {"--users", "4,8"}, with(GRID, {"--users", "4,8"})},
        {"another confidence", {"--confidence", "0.99"}, with(GRID, {"--confidence", "0.99"})},
        {"delay quantiles", {"--quantiles", "p50,0.99"}, with(GRID, {"--quantiles", "p50,p99"})},
    };
    for (const override_case& c : overrides) {
        SCOPED_TRACE(c.what);
        cli_output like = run_in(dir.path, with({"--like", "all.csv"}, c.options));
        cli_output direct = run_in(dir.path, c.direct);
        // The direct run is the reference, so its failure ends the test, while a failing --like
        // run is recorded and the next case still runs.
        ASSERT_EQ(direct.status, 0) << direct.err;
        EXPECT_EQ(like.status, 0) << like.err;
        EXPECT_EQ(like.out, direct.out);
    }
    r = run_in(dir.path, with(exact_grid, {"--exact-only", "--output", "exact.csv"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The opposite direction: the provenance says exact-only, and asking for replications has to
    // switch that off and give the full results again.
    r = run_in(dir.path, {"--like", "exact.csv", "--replications", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, all);
    r = run_in(dir.path, with(GRID, {"--confidence", "0.9", "--output", "ninety.csv"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entry(read_file(dir.path / "ninety.csv.provenance"), "confidence"), "0.9");
    r = run_in(dir.path, with(GRID, {"--quantiles", "p99.9,p10", "--output", "tail.csv"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The levels keep the order they were given in, 0.999 before 0.1, and are not sorted.
    EXPECT_EQ(entry(read_file(dir.path / "tail.csv.provenance"), "quantiles"), "0.999,0.1")
        << "each level in its shortest form";
    r = run_in(dir.path, {"--like", "tail.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(dir.path / "tail.csv"));
    r = run_in(dir.path, {"--like", "ninety.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, read_file(dir.path / "ninety.csv"));

    // whole.csv was never made in this test's scratch directory, so the missing results file is
    // reported before any question of its sidecar.
    r = run_in(dir.path, {"--like", "whole.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --like: cannot read 'whole.csv': No such file or directory\n");
    // The same bytes as all.csv under a new name: the provenance is looked up by the file's name,
    // so a plain copy has none.
    write_file(dir.path / "plain.csv", all);
    r = run_in(dir.path, {"--like", "plain.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --like: 'plain.csv' has no provenance (no "
                     "'plain.csv.provenance' beside it)\n");
    r = run_in(dir.path, {"merge", "--like", "all.csv", "part-0.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: merge: --like applies to a run; merge reads the provenance of "
                     "its parts\n");
}

// Spoils the sidecar of part-1.csv, or the part itself, in one way per case, and expects merge,
// --like and plot to refuse with the same text after their own prefix. The cases run from broken
// syntax to a well-formed sidecar that does not fit its file or gives an impossible run.
TEST(SweepProvenance, DamagedOrForeignProvenanceIsRefusedClearly)
{
    scratch_directory dir;
    run_shards(dir.path);
    const std::string sidecar = read_file(dir.path / "part-1.csv.provenance");
    const std::string part = read_file(dir.path / "part-1.csv");
    // Works on a fresh copy of the good sidecar each time, so the cases do not add up. A pattern
    // that is not found is reported by its text before replace throws on the bad position.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = sidecar;
        std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    struct fault {
        const char* what;
        std::string sidecar; /* written beside part-1.csv */
        std::string part;    /* part-1.csv */
        std::string message; /* after "rmacsweep: merge: " and "rmacsweep: --like: " */
    };
    const std::string name = "'part-1.csv.provenance'";
    const fault faults[] = {
        {"a part edited since", sidecar, std::string(part).replace(part.find(",4,"), 3, ",5,"),
         "the provenance " + name + " does not describe 'part-1.csv' as it is now"},
        {"a sidecar of other content", read_file(dir.path / "part-0.csv.provenance"), part,
         "the provenance " + name + " does not describe 'part-1.csv' as it is now"},
        {"a damaged line", replaced("\nseed=-7\n", "\nseed -7\n"), part,
         "the provenance " + name + " is damaged at line 12 (not KEY=VALUE with an escaped "
         "value)"},
        {"cut short", sidecar.substr(0, sidecar.size() - 4), part,
         "the provenance " + name + " is cut short at line 25"},
        {"not a sidecar", part, part,
         "the provenance " + name + " is not a provenance file of rmacsim's tools (its first "
         "line is not 'rmacsim provenance 1')"},
        {"another program's", replaced("program=rmacsweep", "program=rmacplan"), part,
         "the provenance " + name + " is of rmacplan's rmacsweep results, not of rmacsweep's "
         "results"},
        {"a parameter of a newer version", replaced("\nheader=", "\nwidth=3\nheader="), part,
         "the provenance " + name + " names width, which is no run parameter of this rmacsweep "
         "(written by a newer version?)"},
        {"a value no run takes", replaced("\nseed=-7\n", "\nseed=7\n"), part,
         "the provenance " + name + " gives no valid run: --seed: Seed must be a negative "
         "number"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.what);
        // Both files are written anew in each round, which also undoes the change made by the case
        // before.
        write_file(dir.path / "part-1.csv.provenance", f.sidecar);
        write_file(dir.path / "part-1.csv", f.part);
        // The full grid is given, which would be enough if the sidecar were absent. A sidecar that
        // is present but bad must still stop the merge and not be passed over.
        cli_output r = run_in(dir.path, with(with({"merge"}, GRID), PARTS));
        EXPECT_EQ(r.status, 1);
        // "rmacsweep: merge: " has 18 characters, and the prefixes of --like and plot have 19 and
        // 17. Comparing that much plus the message allows for text after it.
        EXPECT_EQ(r.err.substr(0, 18 + f.message.size()), "rmacsweep: merge: " + f.message);
        EXPECT_EQ(r.out, "");
        r = run_in(dir.path, {"--like", "part-1.csv"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, 19 + f.message.size()), "rmacsweep: --like: " + f.message);
        EXPECT_EQ(r.out, "");
        r = run_in(dir.path, with({"plot", "--plot", "p.svg"}, PARTS));
        // The plot check is the last step of the loop, so this skips nothing else when gnuplot is
        // not installed.
        if (r.err.find("needs gnuplot") != std::string::npos) continue;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, 17 + f.message.size()), "rmacsweep: plot: " + f.message);
        EXPECT_FALSE(fs::exists(dir.path / "p.svg"));
    }
    /* Without the sidecar, the part is an old part again. */
    fs::remove(dir.path / "part-1.csv.provenance");
    write_file(dir.path / "part-1.csv", part);
    // No options here: the run comes from the sidecars of the other two parts.
    cli_output r = run_in(dir.path, with({"merge"}, PARTS));
    EXPECT_EQ(r.status, 0) << r.err;
}

// Builds the journal of an interrupted run through the library instead of killing a process, then
// resumes from it. Order matters: the refused resume comes first, because the successful one
// removes the journal.
TEST(SweepProvenance, ResumeTakesTheRunFromItsJournal)
{
    scratch_directory dir;
    cli_output whole = run_in(dir.path, with(GRID, {"--output", "whole.csv"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    /* The journal of a run that was stopped before its first point. */
    sweep_options o;
    std::string message;
    // The first entry stands for the program's name, as in main; GRID's words follow it. The
    // pointers stay valid because GRID lives as long as the program.
    std::vector<const char*> argv = {"rmacsweep"};
    for (const std::string& w : GRID) argv.push_back(w.c_str());
    ASSERT_EQ(parse_sweep_arguments(static_cast<int>(argv.size()), argv.data(), 1, &o, &message),
              PARSE_RUN)
        << message;
    // Created and closed at once, the journal holds the run's identity and no finished point. Its
    // name is the output's with .journal added, which is where --resume --output out.csv looks for
    // it.
    journal j;
    ASSERT_TRUE(create_journal((dir.path / "out.csv.journal").string(), run_identity(o), &j,
                               &message))
        << message;
    close_journal(&j);

    cli_output r = run_in(dir.path, {"--resume", "--output", "out.csv", "--seed", "-8"});
    EXPECT_EQ(r.status, 1);
    // The journal's options are defaults that the command line may repeat but not contradict,
    // since points of two different seeds would otherwise end up in one file.
    EXPECT_NE(r.err.find("(its seed is -7, this run's -8)"), std::string::npos) << r.err;
    r = run_in(dir.path, {"--resume", "--output", "out.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.path / "out.csv"), read_file(dir.path / "whole.csv"));
    EXPECT_FALSE(fs::exists(dir.path / "out.csv.journal"));
    EXPECT_EQ(entry(read_file(dir.path / "out.csv.provenance"), "users"), "4,8,12,16");
    EXPECT_EQ(entry(read_file(dir.path / "out.csv.provenance"), "command"),
              "rmacsweep --resume --output out.csv");

    // With no journal beside none.csv, nothing supplies the grid, and --resume alone is a usage
    // error like any run without --users.
    r = run_in(dir.path, {"--resume", "--output", "none.csv"});
    EXPECT_EQ(r.status, 2) << "no journal: the options are needed";
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "rmacsweep: option --users is required");
}

// Asks rmacplan three kinds of question with --output and checks the sidecar's parameters in full,
// then asks again without --output and expects the same answer on standard output.
TEST(PlanProvenance, AnAnswerInAFileSaysWhatWasAsked)
{
    scratch_directory dir;
    struct question {
        std::vector<std::string> args;
        std::string parameters; /* the sidecar's from "question=" on */
    };
    // Only what applies to the question is listed: capacity has no users entry, and the seed,
    // times, replications and confidence appear only with verify=yes. Settings left out are
    // written as their defaults, such as data-slots=all, format=text or seed=-1.
    const question questions[] = {
        {{"point", "--users", "10", "--request-slots", "5", "--data-slots", "3", "--csv"},
         "question=point\nusers=10\nrequest-slots=5\ndata-slots=3\nframe-length=0.001\n"
         "request-slot-time=2.4e-06\ndata-slot-time=3.76e-05\n"
         "format=csv\nverify=no\n"},
        {{"best", "--users", "10", "--request-slots", "4,8", "--max-loss", "0.5",
          "--max-delay-quantile", "0.9:0.5", "--objective", "delay", "--table"},
         "question=best\nusers=10\nrequest-slots=4,8\ndata-slots=all\nobjective=delay\n"
         "max-loss=0.5\nmax-delay-quantile=0.9:0.5\nframe-length=0.001\n"
         "request-slot-time=2.4e-06\ndata-slot-time=3.76e-05\n"
         "format=table\nverify=no\n"},
        {{"capacity", "--request-slots", "6", "--data-slots", "2", "--max-delay", "0.01",
          "--verify", "--time", "0.3", "--replications", "3", "--confidence", "0.9"},
         "question=capacity\nrequest-slots=6\ndata-slots=2\nmax-delay=0.01\n"
         "frame-length=0.001\nrequest-slot-time=2.4e-06\ndata-slot-time=3.76e-05\n"
         "format=text\n"
         "verify=yes\nseed=-1\ntransient=0.1\ntime=0.3\nreplications=3\nconfidence=0.9\n"},
    };
    for (const question& q : questions) {
        SCOPED_TRACE(q.args[0]);
        cli_output r = run_cli(RMACPLAN_PATH, "rmacplan", with(q.args, {"--output", "a.txt"}),
                               {dir.path.string(), ""});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = read_file(dir.path / "a.txt.provenance");
        provenance p;
        std::string message;
        ASSERT_TRUE(parse_provenance(text, "a.txt.provenance", &p, &message)) << message;
        EXPECT_EQ(p.program, "rmacplan");
        EXPECT_EQ(p.file, "rmacplan answer");
        // Starts out false, so the check below passes only if the call itself reports the sidecar
        // as found.
        bool present = false;
        EXPECT_TRUE(read_provenance_of((dir.path / "a.txt").string(), nullptr, &present, &p,
                                       &message))
            << message;
        EXPECT_TRUE(present);
        // Joining with single spaces equals the recorded command only while no argument needs
        // quoting; a question with such an argument would need another comparison.
        std::string words = "rmacplan";
        for (const std::string& a : with(q.args, {"--output", "a.txt"})) words += " " + a;
        EXPECT_EQ(p.command, words);
        // The text is taken to its very end, so an extra entry after the expected ones fails as
        // well.
        EXPECT_EQ(text.substr(text.find("\nquestion=") + 1), q.parameters);
        r = run_cli(RMACPLAN_PATH, "rmacplan", q.args, {dir.path.string(), ""});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, read_file(dir.path / "a.txt")) << "the answer itself is as before";
    }
}

// Runs a grid with non-default frame and slot times and checks that merge and --like carry them
// along from the sidecars.
TEST(SweepProvenance, AnotherTimingTravelsWithTheResults)
{
    scratch_directory dir;
    // Each value is twice its default (0.001, 2.4e-06 and 3.76e-05), so a timing lost on the way
    // shows up in the results.
    const std::vector<std::string> timing = {"--frame-length", "0.002", "--request-slot-time",
                                             "4.8e-6", "--data-slot-time", "7.52e-5"};
    const std::vector<std::string> grid = with(GRID, timing);
    // Unlike run_shards, these parts keep their header lines; the merged file must still equal the
    // whole run.
    for (int i = 0; i < 2; ++i) {
        cli_output r = run_in(dir.path, with(grid, {"--shard", std::to_string(i) + "/2",
                                                    "--output", "t-" + std::to_string(i) + ".csv"}));
        ASSERT_EQ(r.status, 0) << r.err;
    }
    cli_output whole = run_in(dir.path, grid);
    ASSERT_EQ(whole.status, 0) << whole.err;
    cli_output plain = run_in(dir.path, GRID);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // A precondition of the rest: if both timings gave the same output, the comparisons below
    // could not tell whether the timing was carried over.
    ASSERT_NE(whole.out, plain.out) << "the timing changes the delays";
    std::string sidecar = read_file(dir.path / "t-0.csv.provenance");
    EXPECT_EQ(entry(sidecar, "frame-length"), "0.002");
    // Typed as 4.8e-6 and recorded as 4.8e-06: the sidecar holds the number reformatted, not the
    // word from the command line.
    EXPECT_EQ(entry(sidecar, "request-slot-time"), "4.8e-06");
    EXPECT_EQ(entry(sidecar, "data-slot-time"), "7.52e-05");

    cli_output r = run_in(dir.path, {"merge", "t-0.csv", "t-1.csv", "--output", "t.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.path / "t.csv"), whole.out);
    // 0.001 is the default frame length, yet it is refused: an option that is typed counts as
    // given even when its value is the default.
    r = run_in(dir.path, {"merge", "t-0.csv", "t-1.csv", "--frame-length", "0.001"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: merge: the options give frame-length 0.001, the provenance of "
                     "'t-0.csv' frame-length 0.002: leave the option out to take the "
                     "provenance's\n");
    r = run_in(dir.path, {"--like", "t.csv"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, whole.out);
    // All three times have to be given to get back to the default run, as each one left out would
    // be taken from the provenance.
    r = run_in(dir.path, {"--like", "t.csv", "--frame-length", "0.001", "--request-slot-time",
                          "2.4e-6", "--data-slot-time", "3.76e-5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out) << "the default timing given overrides the provenance's";
}
