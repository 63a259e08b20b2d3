/*
** rmacsweep from options to files.  Destinations are checked before the
** sweep starts, so a long run does not end in an unwritable path; the CSV and
** the picture are written beside their destinations and put in place only
** when both are complete.
*/
#include "sweep/command.h"
#include "cli/messages.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <tuple>

#include <unistd.h>

#include "cli/arguments.h"
#include "point/csv.h"
#include "point/flag_summary.h"
#include "cli/files.h"
#include "cli/gnuplot.h"
#include "cli/interrupt.h"
#include "sweep/journal.h"
#include "sweep/merge.h"
#include "sweep/options.h"
#include "cli/parallel.h"
#include "sweep/picture_files.h"
#include "cli/provenance.h"
#include "cli/recorded_file.h"
#include "sweep/replot.h"
#include "sim/run_limits.h"
#include "sweep/run_provenance.h"
#include "sweep/saved_results.h"
#include "cli/text.h"
#include "sweep/replication_values.h"

namespace {

/* Rows formatted at a time: the CSV of a large grid is never held whole in memory. */
constexpr std::size_t ROWS_PER_WRITE = 4096;

/* Characters of the progress bar between its brackets. */
constexpr int PROGRESS_BAR_WIDTH = 30;

/* The name every message of this program begins with. */
constexpr const char* PROGRAM = "rmacsweep";

void draw_progress(const sweep_progress& state, void*)
{
    if (state.points_done == state.points_total)
        std::fputs("\r\033[K", stderr); /* erase the bar: the run is over */
    else
        std::fprintf(stderr, "\r%s\033[K", progress_line(state).c_str());
    std::fflush(stderr);
}

/* The cores this process may run on (a cpuset or Slurm allocation may hold fewer than the host). */
int default_jobs()
{
    return std::clamp(usable_cores(), 1, MAX_JOBS);
}

/* Passes the CSV, a piece at a time, to `sink`; stops at the first piece it refuses. */
template <typename Sink>
bool write_csv(const sweep_options& o, const std::vector<point_result>& results, Sink sink)
{
    std::string text = o.header ? csv_header(o.plan) + "\n" : "";
    for (std::size_t i = 0; i < results.size(); ++i) {
        text += csv_row(results[i], o.parameters);
        if ((i + 1) % ROWS_PER_WRITE == 0) {
            if (!sink(text)) return false;
            text.clear();
        }
    }
    return text.empty() || sink(text);
}

/*
** Writes the CSV, its provenance and the picture; false with a message,
** leaving no file behind, on failure.  A CSV in a regular file gets its
** provenance sidecar, put in place right after it (a crash between the two
** leaves a sidecar that no longer matches the CSV's hash, which every reader
** refuses).  From the moment the files are put in place, SIGINT and SIGTERM
** are held back in `hold` (the caller ends it with end_interrupt_hold): a
** finished run is not undone by a late interruption.
*/
bool write_outputs(const sweep_options& o, const std::vector<point_result>& results,
                   const std::vector<std::string>& values, const std::string& command,
                   const std::string& gnuplot, interrupt_hold* hold, std::string* message)
{
    recorded_file csv, replications;
    picture_files picture;
    bool ok = true;
    if (!o.output.empty())
        ok = open_recorded_file(o.output, "--output", &csv, message) &&
             write_csv(o, results,
                       [&](const std::string& t) { return write_recorded_file(&csv, t, message); }) &&
             close_recorded_file(&csv, sweep_provenance(o, command, {}), "--output", message);
    if (ok && !o.replication_values.empty()) {
        provenance how = sweep_provenance(o, command, {});
        how.file = REPLICATION_VALUES_KIND;
        ok = open_recorded_file(o.replication_values, "--replication-values", &replications,
                                message) &&
             (!o.header || write_recorded_file(
                               &replications, replication_values_header(o.plan) + "\n", message));
        std::string text;
        for (std::size_t i = 0; ok && i < values.size(); ++i) {
            text += values[i];
            if ((i + 1) % ROWS_PER_WRITE == 0 || i + 1 == values.size()) {
                ok = write_recorded_file(&replications, text, message);
                text.clear();
            }
        }
        ok = ok && close_recorded_file(&replications, how, "--replication-values", message);
    }
    if (ok && !o.plot.empty())
        ok = draw_picture_files(saved_rows(results, o.parameters), o.style, o.plot, o.format, gnuplot,
                                &picture, message);
    hold_interrupts(hold);
    if (ok && !o.output.empty()) ok = commit_recorded_file(&csv, message);
    if (ok && !o.replication_values.empty()) ok = commit_recorded_file(&replications, message);
    if (ok && !o.plot.empty()) ok = commit_picture_files(&picture, message);
    if (!ok) {
        discard_recorded_file(&csv);
        discard_recorded_file(&replications);
        discard_picture_files(&picture);
        return false;
    }
    /* The reason is taken where a piece fails: a later call may change errno. */
    std::string failure;
    auto to_stdout = [&](const std::string& t) { return write_standard_output(t, &failure); };
    if (o.output.empty() && !write_csv(o, results, to_stdout)) {
        std::size_t reason = failure.find(": ");
        *message = "cannot write the CSV to standard output" +
                   (reason == std::string::npos ? std::string() : failure.substr(reason));
        return false;
    }
    return true;
}

/* Parses the words after `base`; returns -1 to go on, else the exit status (help, misuse, bad value). */
int parse_or_exit(int argc, const char* const* argv, const std::vector<std::string>& base,
                  sweep_options* o)
{
    std::string message;
    parse_outcome status = parse_sweep_arguments(argc, argv, base, default_jobs(), o, &message);
    switch (status) {
    case PARSE_HELP:
        return print_help(PROGRAM, HELP_TEXT);
    case PARSE_VERSION:
        return print_version(PROGRAM);
    case PARSE_MISUSE:
        return report_misuse(PROGRAM, message, USAGE_TEXT);
    case PARSE_BAD_VALUE:
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    case PARSE_RUN:
        break;
    }
    return -1;
}

/* Where a merge found the run's parameters: the first part with provenance. */
struct run_source {
    std::string part;          /* empty when no part has provenance */
    parameter_list parameters; /* of that part's run */
};

/* A merge's words: its parts' provenance, which must agree save the shard; false with a message. */
bool merge_words(const sweep_words& w, std::vector<std::string>* base, run_source* source,
                 std::string* message)
{
    for (const std::string& part : w.parts) {
        bool present = false;
        provenance p;
        sweep_options run;
        if (!read_sweep_provenance(part, nullptr, &present, &p, &run, message)) {
            *message = "merge: " + *message;
            return false;
        }
        if (!present) continue;
        parameter_list list = run_parameter_list(run);
        std::string theirs, ours;
        if (source->part.empty()) {
            *source = {part, list};
        } else if (parameters_differ(source->parameters, list, false, &ours, &theirs)) {
            *message = "merge: the parts are of different runs: the provenance of " +
                       quoted(source->part) + " gives " + ours + ", that of " + quoted(part) +
                       " " + theirs;
            return false;
        }
    }
    if (source->part.empty() ||
        parameter_words(source->parameters, w.given, false, false, base, message))
        return true;
    *message = "merge: " + *message;
    return false;
}

} // namespace

bool like_words(const sweep_words& w, std::vector<std::string>* base, std::string* message)
{
    bool present = false;
    provenance p;
    sweep_options run;
    std::string text;
    content_digest content;
    bool ok;
    if (is_sidecar_file(w.like)) {
        present = true;
        ok = read_sidecar_text(w.like, &text, message) &&
             parse_provenance(text, w.like, &p, message) && sweep_run_of(p, w.like, &run, message);
    } else {
        ok = read_sweep_provenance(w.like, nullptr, &present, &p, &run, message) &&
             (present || digest_of_file(w.like, &content, message));
    }
    if (ok && !present)
        *message = quoted(w.like) + " has no provenance (no " +
                   quoted(provenance_path_for(w.like)) + " beside it)";
    if (ok && present) {
        parameter_list list = run_parameter_list(run); /* `run` is set only now */
        list.emplace_back("header", run.header ? "yes" : "no");
        if (parameter_words(list, w.given, true, true, base, message)) return true;
    }
    *message = "--like: " + *message;
    return false;
}

namespace {

/* The words of --resume: those of the journal's identity, when there is one; false with a message. */
bool resume_words(const sweep_words& w, std::vector<std::string>* base, std::string* message)
{
    std::string target, identity;
    bool direct = true;
    int alias = -1;
    if (w.output.empty() ||
        !resolve_destination(w.output, "--output", &target, &direct, &alias, message) || direct ||
        !read_journal_identity(journal_path_for(target), &identity) ||
        parameter_words(identity_parameters(identity), w.given, true, false, base, message))
        return true; /* without a journal to read, loading it says what is wrong */
    *message = "--resume: the journal " + quoted(journal_path_for(target)) + " " + *message;
    return false;
}

/*
** The option words that come before the user's: for a merge those of its
** parts' provenance, for --like those of that file's provenance, for
** --resume those of the journal's identity.  False with the message printed.
*/
bool provenance_words(int argc, const char* const* argv, std::vector<std::string>* base,
                      run_source* source)
{
    sweep_words w;
    scan_sweep_words(argc, argv, &w);
    auto given = [&](const char* option) {
        return std::find(w.given.begin(), w.given.end(), option) != w.given.end();
    };
    if (given("--help") || given("--version")) return true;
    std::string message;
    bool ok = w.merge           ? merge_words(w, base, source, &message)
              : !w.like.empty() ? like_words(w, base, &message)
              : given("--resume") ? resume_words(w, base, &message)
                                  : true;
    if (!ok) report(PROGRAM, message);
    return ok;
}

/* What run_command's callbacks share while the sweep runs. */
struct run_context {
    journal* log;                  /* null when the run keeps no journal */
    std::mutex mutex;              /* serialises appends and the first failure */
    std::string failure;           /* the first journal write that failed */
    std::atomic<bool> stop{false}; /* set on a failure: start nothing more */
    bool terminal;                 /* draw the progress bar */
    std::size_t points_before;     /* points already in the journal */
    std::size_t points_all;        /* points of the run */
    std::chrono::steady_clock::time_point last_sync;
    run_parameters parameters{};   /* of the rows */
    const replication_plan* plan = nullptr;
    /* With --replication-values: by point of the run's list, each replication's row
       (without newline) as it ends; emptied once the point is journaled. */
    std::vector<std::vector<std::string>> pending_values{};
    std::vector<std::string>* values = nullptr; /* by point of the shard, the file's text */
    const std::vector<std::size_t>* where = nullptr; /* shard position of each point run */
    const std::vector<sweep_point>* points_run = nullptr; /* the points given to run_sweep */
};

void on_replication_done(std::size_t index, int replication, const replication_result& run,
                         const double* quantiles, void* context)
{
    run_context& c = *static_cast<run_context*>(context);
    if (c.values == nullptr) return;
    const sweep_point& p = c.points_run->at(index);
    std::string row = replication_values_row(p, replication,
                                             c.parameters.seed - SEED_STEP * replication, run,
                                             quantiles, *c.plan);
    std::lock_guard<std::mutex> lock(c.mutex);
    std::vector<std::string>& rows = c.pending_values[index];
    if (rows.size() <= static_cast<std::size_t>(replication))
        rows.resize(static_cast<std::size_t>(replication) + 1);
    rows[static_cast<std::size_t>(replication)] = std::move(row);
}

void on_point_done(std::size_t index, const point_result& result, void* context)
{
    run_context& c = *static_cast<run_context*>(context);
    std::lock_guard<std::mutex> lock(c.mutex);
    std::string line = csv_row(result, c.parameters);
    if (c.values != nullptr) {
        /* A round may have asked for more replications than the point kept. */
        std::vector<std::string>& rows = c.pending_values[index];
        rows.resize(static_cast<std::size_t>(result.replications));
        std::string& text = (*c.values)[c.where->at(index)];
        for (const std::string& row : rows) text += row + "\n";
        line.insert(line.size() - 1, journal_values(rows));
        std::vector<std::string>().swap(rows);
    }
    if (c.log == nullptr) return;
    std::string message;
    if (c.failure.empty() && !append_journal(c.log, line, &message)) {
        c.failure = message;
        c.stop = true;
    }
}

void on_progress(const sweep_progress& state, void* context)
{
    run_context& c = *static_cast<run_context*>(context);
    auto now = std::chrono::steady_clock::now();
    if (c.log != nullptr && now - c.last_sync >= std::chrono::duration<double>(JOURNAL_SYNC_INTERVAL)) {
        c.last_sync = now;
        std::string message;
        if (!sync_journal(c.log, &message)) {
            std::lock_guard<std::mutex> lock(c.mutex);
            if (c.failure.empty()) c.failure = message;
            c.stop = true;
        }
    }
    if (c.terminal) {
        sweep_progress shown = state;
        shown.points_done += c.points_before;
        shown.points_total = c.points_all;
        draw_progress(shown, nullptr);
    }
}

/* Checks the destinations before any work; false with a message. */
bool check_destinations(const sweep_options& o, std::string* target, bool* direct,
                        std::string* message)
{
    int alias = -1;
    *direct = true;
    if (!o.output.empty() &&
        !resolve_destination(o.output, "--output", target, direct, &alias, message))
        return false;
    if (!o.output.empty() && !o.plot.empty() && same_destination(o.output, o.plot)) {
        *message = "--output and --plot name the same file: " + quoted(o.output) + " and " +
                   quoted(o.plot);
        return false;
    }
    const std::string& values = o.replication_values;
    for (const auto& [option, name] : {std::pair{"--output", o.output}, std::pair{"--plot", o.plot}})
        if (!values.empty() && !name.empty() && same_destination(values, name)) {
            *message = std::string(option) + " and --replication-values name the same file: " +
                       quoted(name) + " and " + quoted(values);
            return false;
        }
    std::vector<std::string> others; /* what a kept script or data must not replace */
    if (!o.output.empty()) others.push_back(o.output);
    if (!o.output.empty() && !*direct) others.push_back(provenance_path_for(*target));
    if (!values.empty()) others.push_back(values);
    return (o.output.empty() || probe_recorded_file(o.output, "--output", message)) &&
           (values.empty() || probe_recorded_file(values, "--replication-values", message)) &&
           (o.plot.empty() || check_picture_files(o.plot, o.style, others, message));
}

/* Opens or creates the journal beside a regular output; false with a message. */
bool open_run_journal(const sweep_options& o, const std::string& target,
                      const std::vector<sweep_point>& points, std::vector<point_result>* results,
                      std::vector<char>* done, std::vector<std::string>* values, journal* j,
                      std::string* message)
{
    std::string path = journal_path_for(target), identity = run_identity(o);
    if (!journal_exists(path)) return create_journal(path, identity, j, message);
    if (!o.resume) {
        *message = "--output: a journal of an interrupted run exists, " + quoted(path) +
                   ": add --resume to continue that run, or remove the journal to start afresh";
        return false;
    }
    std::string note;
    if (!load_journal(path, identity, o.parameters, o.plan, points, results, done, values, j,
                      &note, message))
        return false;
    if (!note.empty()) report(PROGRAM, note);
    return true;
}

/*
** Names the journal a --resume run continues to the interrupt handlers, before
** they are installed: from then on an interruption says the journal is kept,
** however early it comes.  A journal that is not there yet is named once it
** is created.
*/
void name_journal_to_resume(const sweep_options& o)
{
    std::string target, ignored;
    bool direct = true;
    int alias = -1;
    if (!o.resume || o.output.empty() ||
        !resolve_destination(o.output, "--output", &target, &direct, &alias, &ignored) || direct)
        return; /* the checks of the destination that follow say what is wrong */
    std::string path = journal_path_for(target);
    if (journal_exists(path)) track_journal(-1, path, nullptr);
}

/*
** What a run and a merge do before any work: the words, gnuplot when a
** picture is asked for, and the destinations.  -1 to go on, else the exit
** status, with the message printed.
*/
int prepare(int argc, const char* const* argv, sweep_options* o, std::string* gnuplot,
            std::string* target, bool* direct)
{
    std::vector<std::string> base;
    run_source source;
    if (!provenance_words(argc, argv, &base, &source)) return EXIT_BAD_VALUE;
    int status = parse_or_exit(argc, argv, base, o);
    if (status >= 0) return status;
    std::string ours, theirs;
    if (!source.part.empty() &&
        parameters_differ(run_parameter_list(*o), source.parameters, false, &ours, &theirs)) {
        report(PROGRAM, "merge: the options give " + ours + ", the provenance of " + quoted(source.part) +
               " " + theirs + ": leave the option out to take the provenance's");
        return EXIT_BAD_VALUE;
    }
    name_journal_to_resume(*o);
    install_interrupt_handlers("rmacsweep"); /* from the first temporary file on */
    std::string message;
    if (!o->plot.empty() && !find_on_path("gnuplot", gnuplot)) {
        report(PROGRAM, "--plot needs gnuplot, which is not on PATH (Debian: apt-get install gnuplot-nox)");
        return EXIT_BAD_VALUE;
    }
    if (!check_destinations(*o, target, direct, &message)) {
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    }
    return -1;
}

int run_command(int argc, const char* const* argv)
{
    sweep_options o;
    std::string message, gnuplot, target;
    bool direct = true;
    int status = prepare(argc, argv, &o, &gnuplot, &target, &direct);
    if (status >= 0) return status;
    if (o.resume && direct) {
        report(PROGRAM, "--resume: " + quoted(o.output) +
               " is not a regular file, so its run keeps no journal to resume from");
        return EXIT_BAD_VALUE;
    }
    std::vector<sweep_point> points = shard_points(o.grid, o.shard_index, o.shard_count);
    bool journaled = !o.output.empty() && !direct;
    /* Before the journal is touched: a run that cannot fit leaves it as it was. */
    std::string memory_note;
    int threads = threads_memory_allows(points, o.plan, o.jobs, &memory_note, &message);
    if (threads == 0) {
        std::string path = journaled ? journal_path_for(target) : "";
        report(PROGRAM, message + (journaled && journal_exists(path)
                              ? "; the journal " + quoted(path) + " is kept for --resume"
                              : std::string()));
        return EXIT_BAD_VALUE;
    }
    if (!memory_note.empty()) report(PROGRAM, "--jobs " + std::to_string(o.jobs) + ": " + memory_note);
    std::vector<point_result> results(points.size());
    std::vector<char> done(points.size(), 0);
    std::vector<std::string> values(o.replication_values.empty() ? 0 : points.size());
    journal log;
    if (journaled) {
        /* Opened and tracked as one step, so that an interruption always names it. */
        interrupt_hold hold;
        hold_interrupts(&hold);
        bool opened = open_run_journal(o, target, points, &results, &done,
                                       o.replication_values.empty() ? nullptr : &values, &log,
                                       &message);
        if (opened) track_journal(log.fd, log.path, &log.points);
        release_interrupts(&hold);
        if (!opened) {
            report(PROGRAM, message);
            return EXIT_BAD_VALUE;
        }
    }
    /* The estimate is a floor: an allocation that fails later still ends with a message. */
    exit_when_out_of_memory(
        "rmacsweep: out of memory: the replications need more than could be allocated (at least "
        "the estimate, " + std::to_string(threads) + " at a time)" +
            (journaled ? "; the finished points stay in the journal " + quoted(log.path) +
                             ": run the same command with --resume to continue"
                       : std::string()),
        EXIT_BAD_VALUE);
    std::vector<sweep_point> missing;
    std::vector<std::size_t> where;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!done[i]) {
            missing.push_back(points[i]);
            where.push_back(i);
        }
    run_context context{journaled ? &log : nullptr, {}, {}, {}, isatty(STDERR_FILENO) == 1,
                        points.size() - missing.size(), points.size(),
                        std::chrono::steady_clock::now()};
    context.parameters = o.parameters;
    context.plan = &o.plan;
    if (!o.replication_values.empty()) {
        context.values = &values;
        context.pending_values.resize(missing.size());
    }
    context.where = &where;
    context.points_run = &missing;
    std::vector<point_result> computed;
    bool complete = run_sweep(missing, o.parameters, o.plan, threads,
                              {on_progress, on_point_done, &context, on_replication_done},
                              &context.stop, &computed);
    if (complete && journaled && !sync_journal(&log, &message)) context.failure = message;
    if (!complete || !context.failure.empty()) {
        report(PROGRAM, context.failure + (journaled ? "; the finished points stay in the journal " +
                                                  quoted(log.path)
                                            : std::string()));
        return EXIT_BAD_VALUE;
    }
    for (std::size_t i = 0; i < missing.size(); ++i) results[where[i]] = computed[i];
    interrupt_hold hold;
    bool written =
        write_outputs(o, results, values, command_line_text(argc, argv), gnuplot, &hold, &message);
    if (!written) {
        report(PROGRAM, message + (journaled ? "; the results stay in the journal " +
                                          quoted(log.path) + " for --resume"
                                    : std::string()));
    } else if (journaled) {
        track_journal(-1, "", nullptr);
        remove_journal(&log);
    }
    end_interrupt_hold(&hold);
    if (!written) return EXIT_BAD_VALUE;
    std::fputs(flag_summary(results, o.parameters).c_str(), stderr);
    return EXIT_OK;
}

int merge_command(int argc, const char* const* argv)
{
    sweep_options o;
    std::string message, gnuplot, target;
    bool direct = true;
    int status = prepare(argc, argv, &o, &gnuplot, &target, &direct);
    if (status >= 0) return status;
    /* The merged file and its picture never replace a part they are made from. */
    for (const std::string& part : o.parts)
        for (const auto& [option, name, what] :
             {std::tuple{"--output", o.output, "the merged file"},
              std::tuple{"--plot", o.plot, "the picture"}})
            if (!name.empty() && same_existing_file(part, name)) {
                report(PROGRAM, std::string(option) + ": " + quoted(name) +
                       " is one of the parts to merge; " + what + " needs another name");
                return EXIT_BAD_VALUE;
            }
    std::vector<std::string> rows;
    std::vector<point_result> results;
    interrupt_hold hold;
    bool ok = merge_parts(o, &rows, &results, &message);
    if (ok) {
        ok = write_outputs(o, results, {}, command_line_text(argc, argv), gnuplot, &hold, &message);
        end_interrupt_hold(&hold);
    }
    if (!ok) {
        report(PROGRAM, message);
        return EXIT_BAD_VALUE;
    }
    std::fputs(flag_summary(results, o.parameters).c_str(), stderr);
    return EXIT_OK;
}

} // namespace

std::string progress_line(const sweep_progress& state)
{
    /* Points are counted, but the time left is weighed by cost: a point of many users takes long. */
    double share = state.cost_total > 0 ? std::min(state.cost_done / state.cost_total, 1.0) : 1.0;
    int filled = static_cast<int>(PROGRESS_BAR_WIDTH * share);
    std::string line(1, '[');
    line += std::string(filled, '#') + std::string(PROGRESS_BAR_WIDTH - filled, '.') + "] " +
            std::to_string(state.points_done) + "/" + std::to_string(state.points_total) +
            " points, ";
    if (state.cost_done <= 0 || state.elapsed <= 0) return line + "time left unknown";
    double left_seconds = state.elapsed / state.cost_done * (state.cost_total - state.cost_done);
    long left = static_cast<long>(std::min(left_seconds, 3.6e8) + 0.5);
    char text[48];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld left", left / 3600, left / 60 % 60,
                  left % 60);
    return line + text;
}


int sweep_command(int argc, const char* const* argv)
{
    if (argc > 1 && std::strcmp(argv[1], "merge") == 0) return merge_command(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "plot") == 0) return plot_command(argc - 1, argv + 1);
    return run_command(argc, argv);
}
