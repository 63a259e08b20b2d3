/*
** Tests of what rmacsweep does with files: the journal and --resume under
** real kills at random moments, merge of shard outputs with missing,
** repeated and foreign rows, destinations that are not regular files
** (devices, FIFOs, links, standard output), and interruption while the
** picture is drawn or the moment the interrupt handlers are in place.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/cli_runner.h"
#include "point/csv.h"
#include "sweep/command.h"
#include "sweep/journal.h"
#include "cli/provenance.h"

/*
** A seam for interrupting a run at a known step without timing: this test
** program is linked with --wrap of install_interrupt_handlers (see
** tests/CMakeLists.txt), so the library's every call of it comes here, and a
** run in a child can ask for a signal the moment its handlers are in place,
** before any other work.
*/
namespace {
// The wrapper below reads it on each call. Zero is the resting state, so the wrapper is a plain
// pass-through for callers that never set it.
int signal_once_installed = 0; /* raised right after the handlers are installed; 0 for none */
}
// With --wrap, the linker sends calls of a symbol to __wrap_ plus its name and binds __real_ plus
// its name to the library's function. The symbol here is the mangled form of
// install_interrupt_handlers(const char*), so both names are spelled out by hand. extern "C" keeps
// the compiler from mangling them again, and a change of the function's signature changes the name
// to wrap.
extern "C" void __real__Z26install_interrupt_handlersPKc(const char* program);
extern "C" void __wrap__Z26install_interrupt_handlersPKc(const char* program)
{
    __real__Z26install_interrupt_handlersPKc(program);
    // raise returns only after the handler has run, so the signal takes effect before the caller
    // of the installation gets control back. Raising it before the real call would end the process
    // by the signal's default action instead.
    if (signal_once_installed != 0) raise(signal_once_installed);
}

namespace {

namespace fs = std::filesystem;

/* The names in a directory, sorted. */
std::vector<std::string> names_in(const fs::path& directory)
{
    // Everything but '.' and '..' is listed, hidden names too, so a leftover temporary file shows
    // up in the tests that compare the whole list.
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(directory))
        names.push_back(e.path().filename().string());
    // The order of directory iteration is unspecified; sorting lets the tests compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

/* A run of rmacsweep in the background, its standard error in a file. */
struct background_run {
    // The process to signal and to reap. It is reaped once, either by finish or by finish_within.
    pid_t pid = -1;
    // It lies in the run's own directory, so a test removes it before it compares that directory's
    // names.
    fs::path err;
};

// Forks and returns at once, without waiting for the program to start; the caller signals the run
// through its pid and collects it with finish or finish_within. An empty path_variable or tmpdir
// leaves the inherited variable alone. The directory must be an absolute path, because the child
// opens the error file under it after its chdir.
background_run start_sweep(const std::vector<std::string>& args, const fs::path& directory,
                           const std::string& path_variable = "",
                           const std::string& tmpdir = "")
{
    background_run run;
    // The number keeps the error files of several runs in one directory apart.
    run.err = directory / ("stderr-" + std::to_string(std::rand()) + ".txt");
    run.pid = fork();
    if (run.pid == 0) {
        // _exit, not exit: the child is a copy of the test program and must not flush its buffers
        // or run its exit handlers. 126 and 127 are statuses that no test here expects, so a
        // failed start shows as a mismatch.
        if (chdir(directory.c_str()) != 0) _exit(126);
        int out = open("/dev/null", O_WRONLY);
        int err = open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // What a background run writes to standard output is dropped; the tests look at its files
        // and its standard error.
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // System error texts appear in messages, so the locale is fixed to keep them untranslated.
        setenv("LC_ALL", "C", 1);
        if (!path_variable.empty()) setenv("PATH", path_variable.c_str(), 1);
        if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
        // The pointers refer to the strings in args, which live on in the child until execv
        // replaces it. execv needs the null pointer at the end of the list.
        std::vector<const char*> argv = {"rmacsweep"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        // The program is started by its path, so a changed PATH affects only what the run itself
        // looks up, such as gnuplot.
        execv(RMACSWEEP_PATH, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    return run;
}

/*
** Waits for the run; its exit status, or 128 + the signal that ended it.
** `signalled`, when given, tells the two apart: a signal that arrives
** before the handlers are installed ends the process itself.
*/
int finish(const background_run& run, bool* signalled = nullptr)
{
    int status = 0;
    // waitpid can fail because a signal interrupted it; the loop then waits again. A run already
    // reaped must not be passed here, since its waitpid would go on failing.
    while (waitpid(run.pid, &status, 0) < 0) {
    }
    // The returned number alone is ambiguous: 143 comes both from a run that handled SIGTERM and
    // exited with 143 and from one that SIGTERM killed (128 + 15).
    if (signalled) *signalled = WIFSIGNALED(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

/*
** finish, for a run that must end soon: -1 when it still runs after
** `seconds` (it is then killed), so that a hang fails the test instead of
** stalling it.
*/
int finish_within(const background_run& run, int seconds)
{
    // Polls every 10 ms, a hundred times per second asked for: 10 seconds are 1000 polls. The work
    // between the sleeps makes the real limit slightly longer.
    for (int i = 0; i < seconds * 100; ++i) {
        int status = 0;
        // With WNOHANG waitpid gives 0 while the run is still going and the pid once it has ended,
        // which also reaps it.
        if (waitpid(run.pid, &status, WNOHANG) == run.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(run.pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait ends soon; it reaps the process so that none is left
    // behind.
    finish(run);
    return -1;
}

// The foreground counterpart of start_sweep: it waits for the run and gives its status, output and
// errors together. The tests name files relative to the directory, and the expected messages quote
// those names as given.
cli_output run_in(const fs::path& directory, const std::vector<std::string>& args)
{
    return run_cli(RMACSWEEP_PATH, "rmacsweep", args, {directory.string(), ""});
}

/* A row (with its newline) with one field replaced. */
std::string with_field(const std::string& row, std::size_t field, const std::string& value)
{
    // The row must end in its newline, which is cut off before the split and put back at the end.
    // Fields count from 0: in "15,10,3,-1,..." field 3 is the seed. A number beyond the last field
    // makes at() throw.
    std::vector<std::string> fields = csv_fields(row.substr(0, row.size() - 1));
    fields.at(field) = value;
    std::string text;
    // Empty text stands for "no field yet", so the first field must not be empty; it is the number
    // of users in these rows.
    for (const std::string& f : fields) text += (text.empty() ? "" : ",") + f;
    return text + "\n";
}

/* A grid of about a second on two threads. */
const std::vector<std::string> SLOW_GRID = {"--users", "20:400:20", "--request-slots", "30,60",
                                            "--data-slots", "5", "--time", "12", "--jobs", "2"};

} // namespace

// An uninterrupted run gives the expected bytes. The same grid is then interrupted up to four
// times in a row, each round going on from what the last one left, and one last resume must reach
// the same bytes whatever state the rounds ended in.
TEST(Resume, KilledAtRandomMomentsStillEndsInTheSameFile)
{
    scratch_directory dir;
    cli_output whole = run_in(dir.path, with(SLOW_GRID, {"--output", "whole.csv"}));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string expected = read_file(dir.path / "whole.csv");
    // The header and the 40 rows of the grid.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 41);

    std::random_device device;
    unsigned seed = device();
    // A failure prints the seed, which allows the same delays to be drawn again.
    SCOPED_TRACE("moments drawn with seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const std::vector<std::string> run = with(SLOW_GRID, {"--output", "out.csv"});
    /* Kill -9 twice, then SIGINT and SIGTERM, each at a random moment, resuming each time. */
    const int signals[] = {SIGKILL, SIGKILL, SIGINT, SIGTERM};
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        // The first round has no journal to continue. The later ones pass --resume, which is also
        // accepted when no journal is there.
        std::vector<std::string> args = round == 0 ? run : with(run, {"--resume"});
        background_run r = start_sweep(args, dir.path);
        // Between 0 and 499 ms, so the signal can hit program start, the computation or the final
        // writing. The later rounds have fewer points left and may end first.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 500));
        kill(r.pid, signals[round]);
        bool signalled = false;
        int status = finish(r, &signalled);
        std::string err = read_file(r.err);
        // Removed in each round, because the list of names at the end allows no extra file.
        fs::remove(r.err);
        // The whole grid is meant to take longer than the longest delay; a first round that ends
        // with 0 would mean that nothing was interrupted.
        if (round == 0) {
            EXPECT_NE(status, 0) << "the first run ends before its signal";
        }
        if (status == 0) {
            /* It finished first: its file is complete, and the next round starts afresh. */
            EXPECT_EQ(read_file(dir.path / "out.csv"), expected);
            // The output and its provenance go together, so the next round, finding neither
            // journal nor output, computes the whole grid again.
            fs::remove(dir.path / "out.csv");
            fs::remove(dir.path / "out.csv.provenance");
            continue;
        }
        // Holds for both ways to end: 137 for SIGKILL, where finish adds the 128, and 130 or 143
        // for SIGINT and SIGTERM, whether the run exits with that status or dies of the signal.
        EXPECT_EQ(status, 128 + signals[round]) << err;
        // The message is checked only when the run could write one: SIGKILL leaves no chance to,
        // and without a journal there is nothing to name.
        if (signals[round] != SIGKILL && !signalled && fs::exists(dir.path / "out.csv.journal")) {
            /*
            ** One line that names the journal.  A signal that came before the
            ** handlers were installed (a slow start under a sanitizer) ends the
            ** process silently, and the journal is the earlier rounds'.
            */
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_NE(err.find("kept in the journal 'out.csv.journal': run the same command "
                               "with --resume"),
                      std::string::npos)
                << err;
        }
        if (fs::exists(dir.path / "out.csv")) {
            /* Only a kill -9 between putting the file in place and removing the journal. */
            EXPECT_EQ(signals[round], SIGKILL);
            EXPECT_EQ(read_file(dir.path / "out.csv"), expected) << "complete, if there";
        }
    }
    // After the last round there may be a journal, a complete file or neither; the resumed run has
    // to cope with each.
    cli_output last = run_in(dir.path, with(run, {"--resume"}));
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(read_file(dir.path / "out.csv"), expected);
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"out.csv", "out.csv.provenance",
                                                            "whole.csv", "whole.csv.provenance"}))
        << "the journal and every temporary file are gone";
    bool present = false;
    provenance p;
    std::string message;
    EXPECT_TRUE(read_provenance_of((dir.path / "out.csv").string(), nullptr, &present, &p,
                                   &message))
        << message;
    EXPECT_TRUE(present);
}

// One killed long run supplies a real journal. It is first offered to runs with other options,
// which must refuse it and leave it alone; its first lines then serve as the head of journals put
// together by hand, with known damage at known places.
TEST(Resume, RefusesAnotherRunsJournalAndCutsATornLine)
{
    scratch_directory dir;
    const std::vector<std::string> grid = {"--users", "5:60:5", "--request-slots", "10",
                                           "--data-slots", "3", "--time", "0.5"};
    ASSERT_EQ(run_in(dir.path, with(grid, {"--output", "whole.csv"})).status, 0);
    const std::string expected = read_file(dir.path / "whole.csv");
    // One row for each of the 12 points in grid order, so rows[i] has 5 * (i + 1) users: rows[2]
    // has 15, rows[4] has 25 and rows[7] has 40. The messages below name these numbers.
    std::vector<std::string> rows;
    {
        std::istringstream in(expected);
        std::string line;
        // Drops the header line. The rows get their newline back, which with_field and
        // journal_line expect.
        std::getline(in, line);
        while (std::getline(in, line)) rows.push_back(line + "\n");
    }
    ASSERT_EQ(rows.size(), 12u);
    /* A long run killed soon after its journal exists. */
    background_run r = start_sweep(with(grid, {"--output", "out.csv", "--jobs", "1",
                                               "--time", "400"}),
                                   dir.path);
    while (!fs::exists(dir.path / "out.csv.journal"))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A file's name can appear before its contents do; the pause gives the first lines time to be
    // written.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(r.pid, SIGKILL);
    finish(r);
    fs::remove(r.err);
    const std::string header_of_long_run = read_file(dir.path / "out.csv.journal");

    // The extra options are appended to the grid's, and the message is the whole of standard
    // error.
    struct refusal {
        const char* what;
        std::vector<std::string> extra;
        const char* message;
    };
    // The first case has the journal's own options and lacks only --resume. Each of the others
    // asks to resume with one option changed, and the message must name that option with both
    // values. The seed -1 and the 6 replications are what the run uses when those options are not
    // given.
    const refusal refusals[] = {
        {"no --resume", {"--time", "400"},
         "rmacsweep: --output: a journal of an interrupted run exists, 'out.csv.journal': add "
         "--resume to continue that run, or remove the journal to start afresh\n"},
        {"another time", {"--time", "0.5", "--resume"},
         "rmacsweep: --resume: the journal 'out.csv.journal' belongs to a run with other options "
         "(its time is 400, this run's 0.5): run that command with --resume, or remove the "
         "journal to start afresh\n"},
        {"another seed", {"--time", "400", "--seed", "-9", "--resume"},
         "rmacsweep: --resume: the journal 'out.csv.journal' belongs to a run with other options "
         "(its seed is -1, this run's -9): run that command with --resume, or remove the "
         "journal to start afresh\n"},
        {"another grid", {"--time", "400", "--users", "5:55:5", "--resume"},
         "rmacsweep: --resume: the journal 'out.csv.journal' belongs to a run with other options "
         "(its users is 5,10,15,20,25,30,35,40,45,50,55,60, this run's "
         "5,10,15,20,25,30,35,40,45,50,55): run that command with --resume, or remove the "
         "journal to start afresh\n"},
        {"more replications", {"--time", "400", "--replications", "7", "--resume"},
         "rmacsweep: --resume: the journal 'out.csv.journal' belongs to a run with other options "
         "(its replications is 6, this run's 7): run that command with --resume, or remove the "
         "journal to start afresh\n"},
    };
    for (const refusal& c : refusals) {
        SCOPED_TRACE(c.what);
        // The extra options come last, so they replace the grid's values for the same option, such
        // as its --time 0.5.
        cli_output out = run_in(dir.path, with(with(grid, {"--output", "out.csv"}), c.extra));
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.err, c.message);
        // Since a refused run leaves the journal byte for byte as it was, every case starts from
        // the same one and their order does not matter.
        EXPECT_EQ(read_file(dir.path / "out.csv.journal"), header_of_long_run) << "untouched";
        EXPECT_FALSE(fs::exists(dir.path / "out.csv"));
    }
    fs::remove(dir.path / "out.csv.journal");

    /*
    ** Journals written by hand from the rows: some rows, then damage.  The
    ** identity line is taken from a journal of this very run.
    */
    std::string header = header_of_long_run.substr(0, header_of_long_run.find('\n', 20) + 1);
    std::string::size_type t = header.find("time=400");
    ASSERT_NE(t, std::string::npos);
    // Both texts are 8 characters long. With its time changed to 0.5, the identity matches the
    // plain grid, whose rows are at hand.
    header.replace(t, 8, "time=0.5");
    // Computes the checksum here instead of asking the library, so the test pins the file format
    // itself. It is 32-bit FNV-1a over the row without its newline, written as eight hex digits
    // and a space; the prefix thus takes 9 bytes. The multiplication is meant to wrap around,
    // hence the unsigned type.
    auto journal_line = [&](const std::string& row) {
        unsigned h = 2166136261u;
        // Taken as unsigned char, a byte above 127 enters the hash as itself and not
        // sign-extended.
        for (unsigned char ch : row.substr(0, row.size() - 1)) h = (h ^ ch) * 16777619u;
        char sum[16];
        std::snprintf(sum, sizeof sum, "%08x ", h);
        return sum + row;
    };
    // Users 40 before users 15: the rows of a journal need not be in grid order, while the
    // finished file must be.
    std::string good = header + journal_line(rows[7]) + journal_line(rows[2]);
    // An accepted journal must lead to the complete file, with the note ahead of the run's usual
    // messages. A refused one must give status 1, with the note as the only message.
    struct damage {
        const char* what;
        std::string journal;
        bool accepted;
        std::string note;
    };
    const damage damages[] = {
        {"clean", good, true, ""},
        {"torn last line", good + journal_line(rows[4]).substr(0, 40), true,
         "rmacsweep: ignored the damaged end of the journal 'out.csv.journal' from line 5 (40 "
         "bytes, a line cut short by the interruption)\n"},
        {"zeros of a power cut", good + std::string(4096, '\0'), true,
         "rmacsweep: ignored the damaged end of the journal 'out.csv.journal' from line 5 (4096 "
         "bytes, a line cut short by the interruption)\n"},
        {"wrong checksum at the end", good + "00000000 " + rows[4], true,
         "rmacsweep: ignored the damaged end of the journal 'out.csv.journal' from line 5 (" +
             std::to_string(9 + rows[4].size()) +
             " bytes, a line cut short by the interruption)\n"},
        {"header cut short", header.substr(0, 30), true, ""},
        {"damage before good rows",
         header + journal_line(rows[7]) + "garbage\n" + journal_line(rows[2]) +
             journal_line(rows[4]),
         true,
         "rmacsweep: the journal 'out.csv.journal' is damaged at line 4: kept the 1 row before "
         "it, dropped the 2 rows after it (their points are computed again)\n"},
        {"not a journal", "users,request_slots\n", false,
         "rmacsweep: --resume: the journal 'out.csv.journal' is not a journal of rmacsweep; "
         "remove it or choose another --output\n"},
        {"a newer version", "rmacsweep journal 2\nrun future\n", false,
         "rmacsweep: --resume: the journal 'out.csv.journal' was written by a newer rmacsweep: "
         "journal version 2: resume it with that rmacsweep, or remove the journal to start "
         "afresh\n"},
        {"an unknown version", "rmacsweep journal x1\n", false,
         "rmacsweep: --resume: the journal 'out.csv.journal' has an unknown journal version "
         "'x1': remove it or choose another --output\n"},
        /* Rows of other runs spliced in, with their checksums made right. */
        {"a row of another seed",
         header + journal_line(rows[7]) + journal_line(with_field(rows[2], 3, "-9")), false,
         "rmacsweep: --resume: the journal 'out.csv.journal' line 4: point (users 15, request "
         "slots 10, data slots 3) was run with seed -9, transient 0.1 s and time 0.5 s, the run "
         "with -1, 0.1 s and 0.5 s: remove the journal to start afresh\n"},
        {"a row of another time", header + journal_line(with_field(rows[7], 5, "0.25")), false,
         "rmacsweep: --resume: the journal 'out.csv.journal' line 3: point (users 40, request "
         "slots 10, data slots 3) was run with seed -1, transient 0.1 s and time 0.25 s, the "
         "run with -1, 0.1 s and 0.5 s: remove the journal to start afresh\n"},
        {"a row of more replications", header + journal_line(with_field(rows[7], 18, "7")),
         false,
         "rmacsweep: --resume: the journal 'out.csv.journal' line 3: point (users 40, request "
         "slots 10, data slots 3) has 7 replications, the run gives 6: remove the journal to "
         "start afresh\n"},
        {"a row no sweep writes", header + journal_line(with_field(rows[7], 7, "nan")), false,
         "rmacsweep: --resume: the journal 'out.csv.journal' line 3: point (users 40, request "
         "slots 10, data slots 3) holds values no sweep writes (loss_low: nan beside loss_mean: "
         "0.00062189054726368158: a sweep writes a mean and its bounds all defined or all "
         "nan): remove the journal to start afresh\n"},
    };
    for (const damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each case writes its own journal, as an accepted one is gone after the run.
        write_file(dir.path / "out.csv.journal", d.journal);
        cli_output out = run_in(dir.path, with(grid, {"--output", "out.csv", "--resume"}));
        if (d.accepted) {
            EXPECT_EQ(out.status, 0) << out.err;
            // A run that computes goes on to print a line about the warmup, which is not under
            // test here; the text before it must be exactly the note. Where no such line is found,
            // the whole text is compared.
            std::string err = out.err.substr(0, out.err.find("rmacsweep: warmup"));
            EXPECT_EQ(err, d.note);
            EXPECT_EQ(read_file(dir.path / "out.csv"), expected);
            EXPECT_FALSE(fs::exists(dir.path / "out.csv.journal"));
        } else {
            EXPECT_EQ(out.status, 1);
            EXPECT_EQ(out.err, d.note);
            // A refused journal is left for the user to deal with, unchanged.
            EXPECT_EQ(read_file(dir.path / "out.csv.journal"), d.journal);
        }
        // Either file may already be gone; fs::remove does not treat that as an error. Both must
        // be gone before the next case, which would otherwise meet this one's result.
        fs::remove(dir.path / "out.csv");
        fs::remove(dir.path / "out.csv.journal");
    }
    /* --resume without a journal is a plain run. */
    cli_output fresh = run_in(dir.path, with(grid, {"--output", "out.csv", "--resume"}));
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(read_file(dir.path / "out.csv"), expected);
}

// First a FIFO and then a directory takes the journal's place; in both cases the run must end with
// status 1, name the kind of file and create nothing.
TEST(Resume, AJournalThatIsNoRegularFileIsRefusedAtOnce)
{
    scratch_directory dir;
    const std::vector<std::string> run = {"--users", "5", "--request-slots", "3", "--data-slots",
                                          "2", "--time", "0.3", "--output", "out.csv",
                                          "--resume"};
    /* A FIFO without a writer: opening it to read would wait for ever, past SIGINT and SIGTERM. */
    ASSERT_EQ(mkfifo((dir.path / "out.csv.journal").c_str(), 0644), 0);
    // Run in the background so that a blocked open shows as -1 from finish_within instead of
    // stopping the whole test program.
    background_run r = start_sweep(run, dir.path);
    EXPECT_EQ(finish_within(r, 60), 1) << "refused, not blocked";
    EXPECT_EQ(read_file(r.err),
              "rmacsweep: --resume: the journal 'out.csv.journal' is not a regular file but a "
              "FIFO: remove it or choose another --output\n");
    fs::remove(r.err);
    fs::remove(dir.path / "out.csv.journal");
    fs::create_directory(dir.path / "out.csv.journal");
    cli_output directory = run_in(dir.path, run);
    EXPECT_EQ(directory.status, 1);
    EXPECT_EQ(directory.err,
              "rmacsweep: --resume: the journal 'out.csv.journal' is not a regular file but a "
              "directory: remove it or choose another --output\n");
    // Only the directory made above is left: neither an output nor a temporary file was begun.
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"out.csv.journal"});
}

// Four shards are merged in mixed order and must give the bytes of the single run. A merge into a
// file then leaves an output that each faulty merge after it must not touch.
TEST(Merge, PartsInAnyOrderMakeTheWholeRunAndEveryFaultIsNamed)
{
    scratch_directory dir;
    const std::vector<std::string> grid = {"--users", "4:40:4", "--request-slots", "6,12",
                                           "--data-slots", "3", "--seed", "-5", "--time", "0.4"};
    ASSERT_EQ(run_in(dir.path, with(grid, {"--output", "whole.csv"})).status, 0);
    const std::string whole = read_file(dir.path / "whole.csv");
    for (int i = 0; i < 4; ++i) {
        std::vector<std::string> extra = {"--shard", std::to_string(i) + "/4", "--output",
                                          "part-" + std::to_string(i) + ".csv"};
        if (i % 2 == 1) extra.push_back("--no-header"); /* with and without header */
        ASSERT_EQ(run_in(dir.path, with(grid, extra)).status, 0);
    }
    // The parts are given out of order, and the result must still be in grid order with a single
    // header.
    cli_output merged = run_in(dir.path, with(with({"merge"}, grid),
                                              {"part-2.csv", "part-0.csv", "part-3.csv",
                                               "part-1.csv"}));
    ASSERT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, whole);
    cli_output to_file = run_in(dir.path, with(with({"merge"}, grid),
                                               {"--output", "merged.csv", "--no-header",
                                                "part-0.csv", "part-1.csv", "part-2.csv",
                                                "part-3.csv"}));
    ASSERT_EQ(to_file.status, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    // With --no-header, the file is the whole run's text from its second line on.
    EXPECT_EQ(read_file(dir.path / "merged.csv"), whole.substr(whole.find('\n') + 1));

    /*
    ** Parts with faults.  Their rows are checked against the options as they
    ** stand: the parts are without provenance, as earlier versions wrote them.
    */
    for (int i = 0; i < 4; ++i)
        fs::remove(dir.path / ("part-" + std::to_string(i) + ".csv.provenance"));
    std::string part1 = read_file(dir.path / "part-1.csv");
    write_file(dir.path / "torn.csv", part1.substr(0, part1.size() - 7));
    // Replaces the one character at index 40, inside the first row, and leaves the length as it
    // was.
    write_file(dir.path / "edited.csv", part1.substr(0, 40) + "9" + part1.substr(41));
    write_file(dir.path / "header-inside.csv", part1 + std::string(CSV_HEADER) + "\n");
    /* Rows of the run with values no sweep writes. */
    const std::string row1 = part1.substr(0, part1.find('\n') + 1);
    // Field 8 is the upper bound of the loss; its mean and lower bound stay numbers, and that
    // mixture is the fault.
    write_file(dir.path / "nan-bound.csv", with_field(row1, 8, "nan"));
    // Field 6 is the mean and field 7 its lower bound. With -6 below -5 the two stay in order, so
    // the negative mean itself is what gets reported.
    write_file(dir.path / "negative-loss.csv", with_field(with_field(row1, 7, "-6"), 6, "-5"));
    // The options describe the run the parts are held against, and the parts are listed in the
    // order they are read.
    struct fault {
        const char* what;
        std::vector<std::string> options;
        std::vector<std::string> parts;
        const char* message;
    };
    const fault faults[] = {
        {"a part missing", grid, {"part-0.csv", "part-2.csv", "part-3.csv"},
         "rmacsweep: merge: 5 of 20 points are missing, the first: users 4, request slots 12, "
         "data slots 3; users 12, request slots 12, data slots 3; users 20, request slots 12, "
         "data slots 3; users 28, request slots 12, data slots 3; users 36, request slots 12, "
         "data slots 3\n"},
        {"a part twice", grid, {"part-0.csv", "part-1.csv", "part-2.csv", "part-3.csv", "part-1.csv"},
         "rmacsweep: merge: 'part-1.csv' line 1: point (users 4, request slots 12, data slots 3) "
         "again, after 'part-1.csv' line 1 (a part given twice?)\n"},
        {"a foreign point", {"--users", "4:36:4", "--request-slots", "6,12", "--data-slots", "3",
                             "--seed", "-5", "--time", "0.4"},
         {"part-0.csv", "part-1.csv", "part-2.csv", "part-3.csv"},
         "rmacsweep: merge: 'part-2.csv' line 6: point (users 40, request slots 6, data slots 3) "
         "is not in the run's grid\n"},
        {"another seed", with(grid, {"--seed", "-6"}),
         {"part-0.csv", "part-1.csv", "part-2.csv", "part-3.csv"},
         "rmacsweep: merge: 'part-0.csv' line 2: point (users 4, request slots 6, data slots 3) "
         "was run with seed -5, transient 0.1 s and time 0.4 s, the run with -6, 0.1 s and "
         "0.4 s\n"},
        {"other replications", with(grid, {"--replications", "8"}),
         {"part-0.csv", "part-1.csv", "part-2.csv", "part-3.csv"},
         "rmacsweep: merge: 'part-0.csv' line 2: point (users 4, request slots 6, data slots 3) "
         "has 6 replications, the run gives 8\n"},
        {"exact-only against simulated", with(grid, {"--exact-only"}),
         {"part-0.csv", "part-1.csv", "part-2.csv", "part-3.csv"},
         "rmacsweep: merge: 'part-0.csv' line 2: point (users 4, request slots 6, data slots 3) "
         "has 6 replications, the run gives 0 (exact-only)\n"},
        {"a torn part", grid, {"part-0.csv", "torn.csv"},
         "rmacsweep: merge: 'torn.csv' line 5: the last line is incomplete (a part still being "
         "written, or cut short)\n"},
        {"an edited number", grid, {"edited.csv"},
         "rmacsweep: merge: 'edited.csv' line 1: not a row of rmacsweep's CSV (not a row as "
         "rmacsweep writes it)\n"},
        {"a header amid rows", grid, {"header-inside.csv"},
         "rmacsweep: merge: 'header-inside.csv' line 6: a header line amid the rows\n"},
        {"no such part", grid, {"part-9.csv"},
         "rmacsweep: merge: cannot read 'part-9.csv': No such file or directory\n"},
        {"a nan bound", grid, {"nan-bound.csv"},
         "rmacsweep: merge: 'nan-bound.csv' line 1: point (users 4, request slots 12, data "
         "slots 3) holds values no sweep writes (loss_high: nan beside loss_mean: "
         "0.18741205461377275: a sweep writes a mean and its bounds all defined or all "
         "nan)\n"},
        {"a negative loss", grid, {"negative-loss.csv"},
         "rmacsweep: merge: 'negative-loss.csv' line 1: point (users 4, request slots 12, data "
         "slots 3) holds values no sweep writes (loss_mean: -5 is a ratio below 0)\n"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.what);
        std::vector<std::string> args = with(with({"merge"}, f.options),
                                             {"--output", "merged.csv"});
        cli_output r = run_in(dir.path, with(args, f.parts));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, f.message);
        EXPECT_EQ(r.out, "");
        // This is the file from the successful merge above, which is why the comparison leaves out
        // the header.
        EXPECT_EQ(read_file(dir.path / "merged.csv"), whole.substr(whole.find('\n') + 1))
            << "the earlier output stays";
    }

    /* The merged file or its picture in place of a part, by its name or through a link. */
    const std::string part0 = read_file(dir.path / "part-0.csv");
    // The same rows under a picture's ending, so that --plot can name a file that is also a part.
    write_file(dir.path / "part-0.svg", part0);
    fs::create_symlink("part-0.csv", dir.path / "link.csv");
    fs::create_symlink("part-0.svg", dir.path / "link.svg");
    // The name is what the option is given and the part is the file it leads to; they differ in
    // the cases with a link.
    struct overwrite {
        const char* option;
        const char* name;
        const char* part;
        const char* what;
    };
    const overwrite overwrites[] = {{"--output", "part-0.csv", "part-0.csv", "the merged file"},
                                    {"--output", "link.csv", "part-0.csv", "the merged file"},
                                    {"--plot", "part-0.svg", "part-0.svg", "the picture"},
                                    {"--plot", "link.svg", "part-0.svg", "the picture"}};
    for (const overwrite& o : overwrites) {
        SCOPED_TRACE(std::string(o.option) + " " + o.name);
        cli_output r = run_in(dir.path, with(with({"merge"}, grid),
                                             {o.option, o.name, o.part, "part-1.csv",
                                              "part-2.csv", "part-3.csv"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("rmacsweep: ") + o.option + ": '" + o.name +
                             "' is one of the parts to merge; " + o.what + " needs another name\n");
        // Read after the refusal: the part must not have been emptied or replaced.
        EXPECT_EQ(read_file(dir.path / o.part), part0);
    }
    // The links must still be links, not files put in their place.
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.csv"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.svg"));
}

// The rows that a run prints to standard output are the reference, and the same grid is then sent
// to one kind of destination after another. Each check looks both at the bytes that arrive and at
// what the destination is afterwards.
TEST(Destinations, DevicesFifosLinksAndStandardOutputAreWrittenNotReplaced)
{
    scratch_directory dir;
    const std::vector<std::string> grid = {"--users", "3,6", "--request-slots", "5",
                                           "--data-slots", "2", "--time", "0.3"};
    cli_output plain = run_in(dir.path, grid);
    ASSERT_EQ(plain.status, 0);

    /* A device stays the device. */
    cli_output r = run_in(dir.path, with(grid, {"--output", "/dev/null"}));
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    // A run that moved a finished temporary file onto this name would leave a regular file here,
    // given the right to do so.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Linux fails every write to /dev/full for want of space, so this shows that a write error
    // reaches the message and the exit status.
    r = run_in(dir.path, with(grid, {"--output", "/dev/full"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: cannot write '/dev/full': No space left on device\n");
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    /* Standard output by name and as '-'. */
    r = run_in(dir.path, with(grid, {"--output", "/dev/stdout"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);
    r = run_in(dir.path, with(grid, {"--output", "-"}));
    EXPECT_EQ(r.out, plain.out);
    r = run_in(dir.path, with(grid, {"--output", "/dev/fd/1"}));
    EXPECT_EQ(r.out, plain.out);

    /* A FIFO is written into and stays a FIFO. */
    fs::path fifo = dir.path / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string through_fifo;
    // Opening a FIFO waits for the other end, so the reader must run beside the sweep. Its read
    // ends when the run closes the FIFO.
    std::thread reader([&] { through_fifo = read_file(fifo); });
    r = run_in(dir.path, with(grid, {"--output", "pipe"}));
    // The text is complete, and may be read from this thread, only after the join.
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(through_fifo, plain.out);
    // lstat looks at the name itself and does not follow a link.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    /* A link stays a link; its target is replaced and keeps its permissions. */
    write_file(dir.path / "target.csv", "old\n");
    // Set with chmod because the umask does not affect it; the mode is compared exactly below.
    ASSERT_EQ(chmod((dir.path / "target.csv").c_str(), 0640), 0);
    fs::create_directory(dir.path / "sub");
    // A relative link counts from its own directory, so this one leads to target.csv beside sub,
    // not to a file above the directory the run starts in.
    fs::create_symlink("../target.csv", dir.path / "sub" / "link.csv");
    r = run_in(dir.path, with(grid, {"--output", "sub/link.csv"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.path / "sub" / "link.csv"));
    EXPECT_EQ(read_file(dir.path / "target.csv"), plain.out);
    ASSERT_EQ(stat((dir.path / "target.csv").c_str(), &st), 0);
    // The mask drops the bits for the kind of file and keeps the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file stays behind beside the link.
    EXPECT_EQ(names_in(dir.path / "sub"), std::vector<std::string>{"link.csv"});

    /* A link loop is refused before any work. */
    fs::create_symlink("loop-b", dir.path / "loop-a");
    fs::create_symlink("loop-a", dir.path / "loop-b");
    r = run_in(dir.path, with(grid, {"--output", "loop-a"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --output: cannot follow 'loop-a': Too many levels of symbolic "
                     "links\n");

    /* --resume needs a journal, which a device cannot have. */
    r = run_in(dir.path, with(grid, {"--output", "/dev/null", "--resume"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "rmacsweep: --resume: '/dev/null' is not a regular file, so its run keeps "
                     "no journal to resume from\n");
}

// Two options that lead to one file are refused however the names are spelled. Names at the limit
// of 255 bytes and one byte beyond it are tried after that.
TEST(Destinations, OutputAndPlotNamingOneFileAreRefusedAndLongNamesWork)
{
    scratch_directory dir;
    const std::vector<std::string> grid = {"--users", "3,6", "--request-slots", "5",
                                           "--data-slots", "2", "--time", "0.3"};
    write_file(dir.path / "a.png", "precious\n");
    fs::create_symlink("a.png", dir.path / "b.png");
    // The pairs reach one file by another spelling, through a link, and by way of the parent
    // directory. In the last pair the file does not exist yet, so the names have to be matched
    // without one.
    for (const std::vector<std::string>& pair :
         {std::vector<std::string>{"a.png", "./a.png"}, {"b.png", "a.png"},
          {"new.svg", "../" + dir.path.filename().string() + "/new.svg"}}) {
        SCOPED_TRACE(pair[0] + " " + pair[1]);
        cli_output r = run_in(dir.path, with(grid, {"--output", pair[0], "--plot", pair[1]}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "rmacsweep: --output and --plot name the same file: '" + pair[0] +
                             "' and '" + pair[1] + "'\n");
        // In the first two pairs this is the file that a late check would have overwritten.
        EXPECT_EQ(read_file(dir.path / "a.png"), "precious\n");
        EXPECT_FALSE(fs::exists(dir.path / "new.svg"));
    }

    /* A name beyond the limit is refused before any point is computed, leaving nothing. */
    for (const char* option : {"--output", "--plot"}) {
        SCOPED_TRACE(option);
        // 252 + 4 = 256 bytes, one too many. The third character of the option, 'o' or 'p', tells
        // --output from --plot and so picks the ending.
        std::string too_long = std::string(252, 'n') + (option[2] == 'o' ? ".csv" : ".svg");
        cli_output refused = run_in(dir.path, {"--users", "20:400:20", "--request-slots", "30",
                                               "--data-slots", "5", "--time", "20", option,
                                               too_long});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, std::string("rmacsweep: ") + option + ": cannot create '" +
                                   too_long + "': File name too long (names in its directory "
                                   "take up to 255 bytes)\n");
        // Only the two files made above are there.
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"a.png", "b.png"}));
    }

    /* A name of 255 bytes, the limit: its temporary file and journal get shortened names. */
    std::string name = std::string(251, 'n') + ".csv";
    cli_output r = run_in(dir.path, with(grid, {"--output", name}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir.path / name), run_in(dir.path, grid).out);
    background_run slow = start_sweep({"--users", "20:400:20", "--request-slots", "30",
                                       "--data-slots", "5", "--time", "50", "--jobs", "1",
                                       "--output", name},
                                      dir.path);
    std::string journal;
    // The shortened name is not known beforehand, so the loop looks for any name with the
    // 8-character ending, about once per millisecond for at most 2000 rounds. If none turns up,
    // the text stays empty.
    for (int i = 0; i < 2000 && journal.empty(); ++i) {
        for (const std::string& n : names_in(dir.path))
            if (n.size() > 8 && n.compare(n.size() - 8, 8, ".journal") == 0) journal = n;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The run is stopped and reaped before the assertion on the name, which would otherwise leave
    // the test with the run still going.
    kill(slow.pid, SIGTERM);
    EXPECT_EQ(finish(slow), 143);
    fs::remove(slow.err);
    ASSERT_FALSE(journal.empty());
    // Shortened just to the limit, no further than needed.
    EXPECT_EQ(journal.size(), 255u);
    EXPECT_TRUE(fs::exists(dir.path / journal)) << "kept for --resume";
}

/*
** SIGTERM while gnuplot draws: a stand-in gnuplot that records its process
** id and waits shows that the interruption kills it, removes its folder and
** the pending CSV, and keeps only the journal.
*/
TEST(Interruption, WhilePlottingLeavesNoTemporaryFileAndNoGnuplot)
{
    scratch_directory dir;
    fs::create_directory(dir.path / "bin");
    fs::create_directory(dir.path / "tmp");
    fs::create_directory(dir.path / "work");
    // exec makes sleep take over the shell's process, so the recorded id is that of the process
    // that waits. Without it, a kill of the shell could leave the sleep running.
    write_file(dir.path / "bin" / "gnuplot",
               "#!/bin/sh\necho $$ > \"" + (dir.path / "gnuplot.pid").string() +
                   "\"\nexec sleep 30\n");
    ASSERT_EQ(chmod((dir.path / "bin" / "gnuplot").c_str(), 0755), 0);
    std::string path = (dir.path / "bin").string() + ":/usr/bin:/bin";
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        // An id left from the first signal would end the wait below too early and name the wrong
        // process.
        fs::remove(dir.path / "gnuplot.pid");
        background_run r = start_sweep({"--users", "3,6", "--request-slots", "5", "--data-slots",
                                        "2", "--time", "0.3", "--output", "out.csv", "--plot",
                                        "out.png"},
                                       dir.path / "work", path, (dir.path / "tmp").string());
        std::string pid_text;
        for (int i = 0; i < 5000 && pid_text.empty(); ++i) {
            pid_text = read_file(dir.path / "gnuplot.pid");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(pid_text.empty()) << read_file(r.err);
        pid_t gnuplot = std::atoi(pid_text.c_str());
        kill(r.pid, sig);
        /* At once: the stand-in would wait 30 s, and the run must not wait for it. */
        EXPECT_EQ(finish_within(r, 10), 128 + sig);
        // Signal 0 sends nothing and only asks whether the process exists. A killed process that
        // nobody has reaped still exists in this sense.
        EXPECT_NE(kill(gnuplot, 0), 0) << "gnuplot is gone";
        kill(gnuplot, SIGKILL);
        std::string err = read_file(r.err);
        fs::remove(r.err);
        // Users 3 and 6 make two points, both finished before the drawing starts, so the count is
        // exact.
        EXPECT_EQ(err, std::string("rmacsweep: interrupted (") +
                           (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                           "); 2 finished points are kept in the journal 'out.csv.journal': run "
                           "the same command with --resume to continue\n");
        EXPECT_EQ(names_in(dir.path / "work"), std::vector<std::string>{"out.csv.journal"});
        // TMPDIR pointed here, so a folder left from the drawing would be seen.
        EXPECT_TRUE(names_in(dir.path / "tmp").empty());
        // The next round runs without --resume and would be refused if this journal were still
        // there.
        fs::remove(dir.path / "work" / "out.csv.journal");
    }
}

/*
** A --resume run interrupted as early as its handlers can see the signal
** names the journal it would continue (its rows not counted yet), leaves it
** as it was, and writes nothing else; with no journal there, it claims
** none.
*/
TEST(Interruption, AsSoonAsTheHandlersAreInPlaceAResumedRunNamesItsJournal)
{
    scratch_directory dir;
    const std::vector<std::string> args = {"--users", "3,6", "--request-slots", "5",
                                           "--data-slots", "2", "--time", "0.3",
                                           "--output", "out.csv", "--resume"};
    // Calls sweep_command inside this test program instead of starting rmacsweep, because only
    // this program is linked with the wrapper that raises the signal. The variable is set in the
    // child, so the runs started elsewhere are not affected.
    auto interrupted = [&](int sig) {
        return run_in_child([&] {
            if (chdir(dir.path.c_str()) != 0) return;
            std::vector<const char*> argv = {"rmacsweep"};
            for (const std::string& a : args) argv.push_back(a.c_str());
            signal_once_installed = sig;
            sweep_command(static_cast<int>(argv.size()), argv.data());
        });
    };
    cli_output none = interrupted(SIGTERM);
    EXPECT_EQ(none.status, 143);
    EXPECT_EQ(none.err, "rmacsweep: interrupted (SIGTERM); no output was written\n");
    EXPECT_TRUE(names_in(dir.path).empty());

    /* The journal an earlier run of these options left before any point finished. */
    std::vector<const char*> argv = {"rmacsweep"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    // The arguments go through the program's own parser, so run_identity gives the identity that
    // the interrupted run will compute for itself.
    sweep_options o;
    std::string message;
    ASSERT_EQ(parse_sweep_arguments(static_cast<int>(argv.size()), argv.data(), 1, &o, &message),
              PARSE_RUN)
        << message;
    journal earlier;
    ASSERT_TRUE(create_journal((dir.path / "out.csv.journal").string(), run_identity(o), &earlier,
                               &message))
        << message;
    // Closing leaves the file in place, with its first lines and no row.
    close_journal(&earlier);
    const std::string kept = read_file(dir.path / "out.csv.journal");
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        cli_output r = interrupted(sig);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(r.err, std::string("rmacsweep: interrupted (") +
                             (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                             "); the finished points are kept in the journal 'out.csv.journal': "
                             "run the same command with --resume to continue\n");
        EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"out.csv.journal"});
        // The journal is compared byte for byte, so the second signal meets the same file as the
        // first.
        EXPECT_EQ(read_file(dir.path / "out.csv.journal"), kept);
    }
    // A journal without rows can still be resumed: the run computes both points and then removes
    // it.
    cli_output resumed = run_in(dir.path, args);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"out.csv", "out.csv.provenance"}));
}

// Works on the journal functions directly: write one row, add a torn line, load, append another
// row and load again. The second load shows whether the appended row began on a line of its own.
TEST(Journal, ADamagedEndIsCutOffBeforeNewRowsAreAppended)
{
    scratch_directory dir;
    const std::string path = (dir.path / "j.journal").string();
    std::vector<sweep_point> points = {{3, 4, 2}, {5, 4, 2}, {7, 4, 2}};
    // Builds a row that passes the checks made on loading: each mean of 0.5 lies between its
    // bounds, and there are 6 replications. The seed -1, transient 0.1 s and time 1.0 s must be
    // the same here and in the calls of load_journal.
    auto row_of = [](const sweep_point& p) {
        point_result r{};
        r.point = p;
        r.loss_ratio = r.utilization = r.mean_delay = {0.5, 0.25, 0.75};
        r.exact = {0.5, 0.5, 0.001};
        r.replications = 6;
        return csv_row(r, {-1, 0.1, 1.0});
    };
    std::string message;
    {
        journal j;
        ASSERT_TRUE(create_journal(path, "identity of the run", &j, &message)) << message;
        // The middle point is written, so a loader that filled the results from the front would
        // mark the wrong one as done.
        ASSERT_TRUE(append_journal(&j, row_of(points[1]), &message)) << message;
        ASSERT_TRUE(sync_journal(&j, &message)) << message;
        close_journal(&j);
    }
    const std::string good = read_file(path);
    write_file(path, good + "0123abcd 7,4,2,-1,0.1000");
    journal j;
    // One result and one mark per point, matched by index; the load fills those whose rows it
    // finds.
    std::vector<point_result> results(points.size());
    std::vector<char> done(points.size(), 0);
    std::string note;
    ASSERT_TRUE(load_journal(path, "identity of the run", {-1, 0.1, 1.0}, RMACSIM_PLAN, points, &results, &done, nullptr, &j, &note,
                             &message))
        << message;
    EXPECT_EQ(done, (std::vector<char>{0, 1, 0}));
    EXPECT_EQ(j.points.load(), 1u);
    // The numbers read back must print as the very same text; otherwise a resumed run could differ
    // from an uninterrupted one.
    EXPECT_EQ(csv_row(results[1], {-1, 0.1, 1.0}), row_of(points[1]));
    EXPECT_EQ(read_file(path), good) << "the torn line is gone before anything is appended";
    EXPECT_NE(note.find("from line 4"), std::string::npos) << note;
    // Appended through the journal that load_journal opened. Had the torn text stayed, this row
    // would have been joined to it and lost.
    ASSERT_TRUE(append_journal(&j, row_of(points[2]), &message));
    close_journal(&j);
    journal again;
    // Clears what the first load left, so the marks and the note below come from the second load
    // alone.
    std::fill(done.begin(), done.end(), 0);
    note.clear();
    ASSERT_TRUE(load_journal(path, "identity of the run", {-1, 0.1, 1.0}, RMACSIM_PLAN, points, &results, &done, nullptr, &again, &note,
                             &message))
        << message;
    EXPECT_EQ(done, (std::vector<char>{0, 1, 1}));
    EXPECT_EQ(note, "");
    remove_journal(&again);
    EXPECT_FALSE(fs::exists(path));
    // With the file gone, loading must report failure and not pass for an empty journal.
    EXPECT_FALSE(load_journal(path, "identity of the run", {-1, 0.1, 1.0}, RMACSIM_PLAN, points, &results, &done, nullptr, &again, &note,
                              &message));
}
